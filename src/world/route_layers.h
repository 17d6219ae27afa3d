// Cached route layers, one per movement class, slope limit and footprint.
// Stand-in until the route modules are built: the cache teardown, and a
// record of the rectangles the feature code reports as changed.
#pragma once

struct GameWorld;

// Frees every layer, goal field and search pool and empties the cache.
void Route_FreeLayers();
// The fine cells x0..x1, z0..z1 (inclusive) may have changed walkability.
void Route_UpdateArea(GameWorld *world, int x0, int z0, int x1, int z1);

// Stand-in record of Route_UpdateArea calls, for tests.
struct RouteAreaRecord {
    int x0, z0, x1, z1;
};
int RouteStandIn_AreaCount();
const RouteAreaRecord *RouteStandIn_Areas();
void RouteStandIn_ClearAreas();
