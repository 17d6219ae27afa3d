// Route search over the layers: the program-wide search pool.
// Stand-in until the route search is built: there is no pool yet.
#pragma once
#include <cstdint>

// Frees the search pool (Route_FreeLayers does).
void Route_FreeSearchPool();
// Bytes the search pool holds.
uint64_t Route_SearchPoolBytes();
