// What the route searches learn of each coarse cell of a layer, kept from
// one search to the next: the cell's usable mask as it stands with every
// building and parked unit blocking, and the moves those masks allow out of
// it. Both are exact for any searcher away from its own parked cells and
// from gates (which block by seat); the search reads its own there. Entries
// are dropped where the occupancy's block-change log says a cell under them
// changed, and all at once when the layer's revision moves or the log
// cannot tell, so a search reads exactly what it would compute.
#pragma once
#include <cstdint>

struct GameWorld;
struct RouteSearchContext;

constexpr uint8_t ROUTE_MEMO_UNKNOWN = 255;
constexpr uint8_t ROUTE_MEMO_GATE = 254;   // a gate cell lies under the placements
constexpr uint16_t ROUTE_MEMO_KEPT = 0x100;     // with the steps in bits 0 to 7
constexpr uint16_t ROUTE_MEMO_LONG_WAY = 0x200; // on the border or by a gate

struct RouteMemo {
    // The key: a layer as it stood.
    const GameWorld *world;
    const uint8_t *layerMasks;
    int32_t revision;
    int32_t coarseWidth, coarseHeight;
    int32_t fw, fh, placementX, placementZ;
    uint64_t since;      // the occupancy block changes taken in
    int64_t cells;       // the arrays' size
    uint8_t *mask;       // per coarse cell, ROUTE_MEMO_UNKNOWN not yet known
    uint16_t *moves;     // per coarse cell, 0 not yet known
};

// The memo of the context's layer, made when missing and brought up to date
// with the occupancy; NULL when the context has no such layer, the world no
// block bitmap, or memory is short.
RouteMemo *RouteMemo_Get(const RouteSearchContext *ctx);
// Frees every memo.
void RouteMemo_Free();
// The bytes the memos hold.
uint64_t RouteMemo_Bytes();
// Whether searches use memos (1, the default); 0 lets tests compare. The
// memos stay, to be brought up to date when next used.
void RouteMemo_SetEnabled(int on);
int RouteMemo_Enabled();
// The coarse cells whose placements' occupancy block (fw + 1 by fh + 1 cells
// from (2 c + placement - 1)) meets the occupancy cells x0..x1 on one axis.
void RouteMemo_CellsOver(int x0, int x1, int fw, int placement, int *c0, int *c1);
