// Cached route layers, one per movement class, slope limit and footprint.
// Stand-in until the route modules are built: only the cache teardown.
#pragma once

// Frees every layer, goal field and search pool and empties the cache.
void Route_FreeLayers();
