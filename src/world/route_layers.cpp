// Stand-in until the route modules are built: there is no cache yet.
#include "world/route_layers.h"
#include "world/trace.h"

void Route_FreeLayers() { WorldTrace_Note("Route_FreeLayers"); }
