// Stand-in until the route modules are built: there is no cache yet, and
// area updates are only recorded.
#include "world/route_layers.h"

#include <vector>


static std::vector<RouteAreaRecord> g_RouteAreas;

void Route_FreeLayers() {}

void Route_UpdateArea(GameWorld *world, int x0, int z0, int x1, int z1)
{
    (void)world;
    // A long battle must not grow the record without bound.
    if (g_RouteAreas.size() >= 65536) g_RouteAreas.erase(g_RouteAreas.begin(), g_RouteAreas.begin() + 32768);
    g_RouteAreas.push_back({x0, z0, x1, z1});
}

int RouteStandIn_AreaCount() { return (int)g_RouteAreas.size(); }
const RouteAreaRecord *RouteStandIn_Areas() { return g_RouteAreas.data(); }
void RouteStandIn_ClearAreas() { g_RouteAreas.clear(); }
