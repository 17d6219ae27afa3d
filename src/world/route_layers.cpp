// Stand-in until the route modules are built: there is no cache yet.
#include "world/route_layers.h"

void Route_FreeLayers() {}
