// Stand-in until the route search is built: there is no pool to free.
#include "world/route_search.h"

void Route_FreeSearchPool() {}

uint64_t Route_SearchPoolBytes() { return 0; }
