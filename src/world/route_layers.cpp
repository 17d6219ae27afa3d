/*
 * Keeps, for each combination of world, movement class, slope limit and footprint, the precomputed
 * grids that route searches read, and repairs them when the map changes. A layer is made with its
 * placement masks, walkable cells and cell costs; clearance, region labels and links are added
 * when asked for. A map change refills walkable cells and masks at once but only marks clearance
 * as dirty and drops labels, so both must be asked for again before use. Layers live in one shared
 * cache and are named by index, and an index is good only until the cache is next emptied.
 */
#include "world/route_layers.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/mem.h"
#include "world/landmarks.h"
#include "world/moveclass.h"
#include "world/occupancy.h"
#include "world/route_fields.h"
#include "world/route_search.h"
#include "world/terrain.h"
#include "world/world.h"

RouteLayerCache g_RouteLayers;
RouteCounters g_RouteCounters;

namespace {

// Null until a clock is set; Route_ClockNow then gives 0 and the build times add up to nothing.
uint64_t (*g_Clock)() = nullptr;

// Rounds toward minus infinity for a positive b, where plain division rounds toward zero.
// FloorDiv(-8, 16) is -((8 + 15) / 16) = -1, not 0; footprints that hang over the map's low edge
// get their negative start cell this way, and the bounds tests then refuse them.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// count x elemSize bytes from the allocator, refused past its limit.
void *AllocArray(int64_t count, size_t elemSize, bool zero)
{
    // Comparing the count with the divided limit means the product is formed only once it is known
    // to fit. A count of zero or less gives null as well, so callers treat an empty grid as a
    // failed allocation.
    if (count <= 0 || count > (int64_t)(MEM_MAX_SIZE / elemSize)) return nullptr;
    return zero ? Mem_Calloc((size_t)count, elemSize) : Mem_Alloc((size_t)count * elemSize);
}

template <typename T>
void FreeArray(T *&p)
{
    // The pointer must end as null, because a null array is how a layer says that a part is not
    // built.
    Mem_FreeIfSet(p);
    p = nullptr;
}

// Rounds up, so a partial cell at the map's edge still belongs to the grid; the sum is taken in 64
// bits so that it cannot overflow.
int FineAcross(const GameWorld *w) { return (int)(((int64_t)w->mapWidth + ROUTE_FINE_SIZE - 1) / ROUTE_FINE_SIZE); }
int FineDown(const GameWorld *w) { return (int)(((int64_t)w->mapHeight + ROUTE_FINE_SIZE - 1) / ROUTE_FINE_SIZE); }
int CoarseAcross(const GameWorld *w) { return (int)(((int64_t)w->mapWidth + ROUTE_COARSE_SIZE - 1) / ROUTE_COARSE_SIZE); }
int CoarseDown(const GameWorld *w) { return (int)(((int64_t)w->mapHeight + ROUTE_COARSE_SIZE - 1) / ROUTE_COARSE_SIZE); }

// The slope limit the walkable cells are filled with.
int WalkLimit(const RouteLayer &L)
{
    // Route_CellMask and Route_CountBlockedCells repeat this rule for the case without a layer;
    // change all three together, or a mask worked out directly will differ from a stored one.
    return L.moveClass && L.moveClass->MaxSlope >= 1 ? L.moveClass->MaxSlope : L.slopeLimit;
}

// Terrain_GetHeight at the fine cell's centre, read from its four corners in
// the same integer steps (the water tests ask it for every cell).
int CentreHeight(GameWorld *w, int fx, int fz)
{
    const TRQMap &map = w->terrainMap;
    // Cells that lack a full set of four corners, such as those past the last corner column, go to
    // the general height function.
    if (!map.cornerHeights || fx < 0 || fz < 0 || fx > map.cornerWidth - 2 || fz > map.cornerHeight - 2)
        return Terrain_GetHeight(w, 16 * fx + 8, 16 * fz + 8);
    const uint8_t *row0 = map.cornerHeights + (size_t)fz * map.cornerWidth + fx;
    const uint8_t *row1 = row0 + map.cornerWidth;
    // Each step truncates toward zero, so this must not be simplified to an average of the
    // corners. Corners 10 and 13 give 10 + 24 / 16 = 11, while 13 and 10 give 13 - 24 / 16 = 12.
    const int top = row0[0] + (row0[1] - row0[0]) * 8 / 16;
    const int bottom = row1[0] + (row1[1] - row1[0]) * 8 / 16;
    return top + (bottom - top) * 8 / 16;
}

int DepthAt(GameWorld *w, int fx, int fz) { return MoveClass_WaterDepth(w->seaLevel, CentreHeight(w, fx, fz)); }

bool WaterOk(GameWorld *w, const MoveClass *mc, int fx, int fz)
{
    // Without a class or without a sea there is no water rule, and the cell passes.
    if (!mc || w->seaLevel <= 0) return true;
    return MoveClass_PassesWater(mc, w->seaLevel, DepthAt(w, fx, fz)) != 0;
}

// A fine cell judged from the terrain directly (no walkable grid).
bool TerrainCellWalkable(GameWorld *w, const MoveClass *mc, int limit, int fx, int fz)
{
    // The cell is judged at its centre, which must lie on the map: on a map 40 wide, cell 2 has
    // its centre at 40 and is refused.
    const int x = 16 * fx + 8, z = 16 * fz + 8;
    if (fx < 0 || fz < 0 || x >= w->mapWidth || z >= w->mapHeight) return false;
    return Terrain_IsWalkable(w, x, z, limit) && WaterOk(w, mc, fx, fz);
}

void FillWalkable(RouteLayer &L, int x0, int z0, int x1, int z1)
{
    GameWorld *w = L.world;
    // The slope fill comes first and water then only takes cells away, so the order cannot be
    // swapped. The rectangle includes x1 and z1.
    Terrain_FillPassabilityRect(w, WalkLimit(L), L.walkable, L.fineWidth, L.fineHeight, x0, z0, x1, z1);
    if (!L.moveClass || w->seaLevel <= 0) return;
    for (int z = std::max(z0, 0); z <= std::min(z1, L.fineHeight - 1); ++z)
        for (int x = std::max(x0, 0); x <= std::min(x1, L.fineWidth - 1); ++x) {
            uint8_t &c = L.walkable[(size_t)z * L.fineWidth + x];
            if (c && !WaterOk(w, L.moveClass, x, z)) c = 0;
        }
}

// What MaskOf needs to judge a placement, taken from a layer or put together by Route_CellMask
// when there is none. If walkable is set, its rows must be gridW long, since FootprintWalkable
// indexes it with that width.
struct KeyView {
    GameWorld *world;
    const MoveClass *mc;
    int limit;  // for the terrain test
    int fw, fh;
    const uint8_t *walkable;  // NULL: the terrain directly
    int gridW, gridH;         // fine grid
};

KeyView ViewOf(const RouteLayer &L)
{
    return {L.world, L.moveClass, WalkLimit(L), L.fw, L.fh, L.walkable, FineAcross(L.world), FineDown(L.world)};
}

bool FootprintWalkable(const KeyView &k, int x, int z)
{
    // Tested before the loops so that the grid is not indexed outside its bounds; a footprint
    // partly off the grid does not fit at all.
    if (x < 0 || z < 0 || x + k.fw > k.gridW || z + k.fh > k.gridH) return false;
    for (int j = z; j < z + k.fh; ++j)
        for (int i = x; i < x + k.fw; ++i) {
            const bool ok = k.walkable ? k.walkable[(size_t)j * k.gridW + i] != 0
                                       : TerrainCellWalkable(k.world, k.mc, k.limit, i, j);
            if (!ok) return false;
        }
    return true;
}

// Bit p is set when the whole footprint at placement p is walkable, so 5 means that placements 0
// and 2 fit, and 0 means that the coarse cell is closed. The occupancy grid is not consulted here;
// clearance and Route_CellMask bring it in.
uint8_t MaskOf(const KeyView &k, int cx, int cz)
{
    uint8_t mask = 0;
    for (int p = 0; p < 4; ++p) {
        int x, z;
        Route_PlacementCell(cx, cz, p, k.fw, k.fh, &x, &z);
        if (FootprintWalkable(k, x, z)) mask |= (uint8_t)(1 << p);
    }
    return mask;
}

// ---- Cell costs ----

struct CostRules {
    GameWorld *world;
    const MoveClass *mc;
    int limit;
    int gridW, gridH;
};

CostRules CostRulesOf(const RouteLayer &L)
{
    // This limit follows the key's slope limit, with the terrain default when that is not above 0,
    // and so differs from WalkLimit, which asks the class first.
    return {L.world, L.moveClass, L.slopeLimit > 0 ? L.slopeLimit : TERRAIN_DEFAULT_SLOPE, FineAcross(L.world),
            FineDown(L.world)};
}

// Bit 0 passable, bit 1 good.
int ClassifyCell(const CostRules &r, int fx, int fz)
{
    if (fx < 0 || fz < 0 || fx >= r.gridW || fz >= r.gridH) return 0;
    GameWorld *w = r.world;
    const TRQMap &map = w->terrainMap;
    int slope = 0;
    if (map.cornerHeights && map.cornerWidth > 1 && map.cornerHeight > 1) {
        // Grid cells beyond the last corner pair borrow the slope of the nearest cell that has all
        // four corners.
        const int cx = std::min(fx, map.cornerWidth - 2), cz = std::min(fz, map.cornerHeight - 2);
        const uint8_t *row0 = map.cornerHeights + (size_t)cz * map.cornerWidth + cx;
        const uint8_t *row1 = row0 + map.cornerWidth;
        // The slope is the spread between the highest and lowest corner: 10, 12, 11 and 17 give 7.
        slope = std::max({row0[0], row0[1], row1[0], row1[1]}) - std::min({row0[0], row0[1], row1[0], row1[1]});
    }
    if (slope > r.limit) return 0;
    const bool water = r.mc && w->seaLevel > 0;
    int depth = 0, ground = 0;
    if (water) {
        ground = CentreHeight(w, fx, fz);
        depth = MoveClass_WaterDepth(w->seaLevel, ground);
        if (!MoveClass_PassesWater(r.mc, w->seaLevel, depth)) return 0;
    }
    // Without a class, slopes up to half the limit are good: with a limit of 20, a slope of 10 is
    // good and 11 to 20 merely passable.
    int bad = r.limit / 2;
    // Ground below sea level is held to the class's water slope, dry ground to its land slope. The
    // ground height is known here only because the water branch above has filled it in.
    if (r.mc) bad = w->seaLevel > 0 && ground < w->seaLevel ? r.mc->BadWaterSlope : r.mc->BadSlope;
    if (r.mc && w->seaLevel <= 0) bad = r.mc->BadSlope;
    const bool good = slope <= bad && (!water || MoveClass_IsGoodWater(r.mc, w->seaLevel, depth));
    // The result is 0, 1 or 3: a cell that fails returned earlier, so a good cell is passable too.
    return 1 | (good ? 2 : 0);
}

// Counts of cells that are not passable / not good over rectangles.
struct CellCounter {
    // Both kinds of counter give the same counts for rectangles inside the grid, with x + w and z
    // + h left out. TableCounter does no bounds check, so callers must keep rectangles inside, as
    // CoarseCost does.
    virtual int NotPassable(int x, int z, int w, int h) const = 0;
    virtual int NotGood(int x, int z, int w, int h) const = 0;
    virtual ~CellCounter() = default;
};

// Classifies each cell again at every call. It needs no memory, which suits a single coarse cell
// and stands in when the tables cannot be allocated.
struct DirectCounter : CellCounter {
    explicit DirectCounter(const CostRules &r) : rules(r) {}
    int Count(int x, int z, int w, int h, int bit) const
    {
        int n = 0;
        for (int j = z; j < z + h; ++j)
            for (int i = x; i < x + w; ++i) n += (ClassifyCell(rules, i, j) & bit) ? 0 : 1;
        return n;
    }
    int NotPassable(int x, int z, int w, int h) const override { return Count(x, z, w, h, 1); }
    int NotGood(int x, int z, int w, int h) const override { return Count(x, z, w, h, 2); }
    CostRules rules;
};

// Two summed-area tables of (gridW + 1) x (gridH + 1) sums.
struct TableCounter : CellCounter {
    int32_t *notPass = nullptr, *notGood = nullptr;
    int stride = 0;
    // On false one of the tables may still have been allocated; the destructor frees whatever is
    // held, and the object must not be asked for counts.
    bool Build(const CostRules &r)
    {
        // One column and one row more than the grid: they stay zero, and Sum then needs no special
        // case at x 0 or z 0.
        stride = r.gridW + 1;
        const int64_t n = (int64_t)stride * (r.gridH + 1);
        // The zero fill matters, as the loops below do not write row 0 or column 0.
        notPass = (int32_t *)AllocArray(n, sizeof(int32_t), true);
        notGood = (int32_t *)AllocArray(n, sizeof(int32_t), true);
        if (!notPass || !notGood) return false;
        for (int z = 0; z < r.gridH; ++z) {
            int32_t rowPass = 0, rowGood = 0;
            for (int x = 0; x < r.gridW; ++x) {
                const int c = ClassifyCell(r, x, z);
                rowPass += (c & 1) ? 0 : 1;
                rowGood += (c & 2) ? 0 : 1;
                // An entry holds the failing cells above and to the left of its corner: the entry
                // one row up plus this row's running count.
                const size_t at = (size_t)(z + 1) * stride + x + 1, up = (size_t)z * stride + x + 1;
                notPass[at] = notPass[up] + rowPass;
                notGood[at] = notGood[up] + rowGood;
            }
        }
        return true;
    }
    int Sum(const int32_t *t, int x, int z, int w, int h) const
    {
        // With x 2, z 1, w 3 and h 2 this is T(row 3, column 5) - T(3, 2) - T(1, 5) + T(1, 2); the
        // last term puts back the corner that was subtracted twice.
        const size_t a = (size_t)z * stride + x, b = (size_t)(z + h) * stride + x;
        return t[b + w] - t[b] - t[a + w] + t[a];
    }
    int NotPassable(int x, int z, int w, int h) const override { return Sum(notPass, x, z, w, h); }
    int NotGood(int x, int z, int w, int h) const override { return Sum(notGood, x, z, w, h); }
    ~TableCounter() override
    {
        Mem_FreeIfSet(notPass);
        Mem_FreeIfSet(notGood);
    }
};

// Gives 0 when some placement is good with a margin around it, 3 when placements are passable but
// none is that good. A cell with no passable placement gives 0 as well, so the cost alone does not
// tell whether a cell is open; the mask does.
uint8_t CoarseCost(const CellCounter &c, int gridW, int gridH, int fw, int fh, int cx, int cz)
{
    bool anyPassable = false;
    for (int p = 0; p < 4; ++p) {
        int x, z;
        Route_PlacementCell(cx, cz, p, fw, fh, &x, &z);
        if (x < 0 || z < 0 || x + fw > gridW || z + fh > gridH || c.NotPassable(x, z, fw, fh) != 0) continue;
        anyPassable = true;
        // The margin is one cell on each side: a 2 by 2 footprint at (5, 7) looks at the 4 by 4
        // cells from (4, 6). A placement that touches the grid's edge has no full margin and
        // cannot earn the 0.
        if (x >= 1 && z >= 1 && x + fw + 1 <= gridW && z + fh + 1 <= gridH && c.NotGood(x - 1, z - 1, fw + 2, fh + 2) == 0)
            return 0;
    }
    return anyPassable ? 3 : 0;
}

void FillCosts(const RouteLayer &L, uint8_t *costs)
{
    const CostRules r = CostRulesOf(L);
    TableCounter tables;
    // Failing to get the tables is no error: the direct counter gives the same costs more slowly.
    const bool haveTables = tables.Build(r);
    DirectCounter direct(r);
    const CellCounter &counter = haveTables ? (const CellCounter &)tables : (const CellCounter &)direct;
    for (int cz = 0; cz < L.coarseHeight; ++cz)
        for (int cx = 0; cx < L.coarseWidth; ++cx)
            costs[(size_t)cz * L.coarseWidth + cx] = CoarseCost(counter, r.gridW, r.gridH, L.fw, L.fh, cx, cz);
}

// ---- Clearance ----

bool FineFree(const RouteLayer &L, int x, int z)
{
    // Requires the walkable grid and a cell inside it; both callers of ComputeClearance see to
    // that first.
    if (!L.walkable[(size_t)z * L.fineWidth + x]) return false;
    const GameWorld *w = L.world;
    // Cells outside the occupancy grid hold nothing that could block.
    if (!w->occupancyCells || x >= w->occupancyWidth || z >= w->occupancyHeight) return true;
    const OccupancyCell &c = w->occupancyCells[(size_t)z * w->occupancyWidth + x];
    // A building cell blocks unless it is a gate.
    return c.object == 0 || (c.flags & (OCCUPANCY_UNIT | OCCUPANCY_GATE)) != 0;
}

void ComputeClearance(const RouteLayer &L, uint8_t *clearance, int x0, int z0, int x1, int z1)
{
    const int W = L.fineWidth, H = L.fineHeight;
    // Goes from the far corner back, because each cell is worked out from its right, lower and
    // diagonal neighbours. When only a part is redone, the values just beyond x1 and z1 must
    // already be right.
    for (int z = z1; z >= z0; --z)
        for (int x = x1; x >= x0; --x) {
            uint8_t v = 0;
            if (FineFree(L, x, z)) {
                const int right = x + 1 < W ? clearance[(size_t)z * W + x + 1] : 0;
                const int down = z + 1 < H ? clearance[(size_t)(z + 1) * W + x] : 0;
                const int diag = x + 1 < W && z + 1 < H ? clearance[(size_t)(z + 1) * W + x + 1] : 0;
                // The value is the side of the largest free square that has this cell as its low
                // corner. Neighbours 3, 2 and 4 give 1 + 2 = 3; at the grid's edge the missing
                // neighbours count as 0 and give 1. It stops at 255 to fit the byte, which also
                // bounds how far a change can reach.
                v = (uint8_t)std::min(255, 1 + std::min({right, down, diag}));
            }
            clearance[(size_t)z * W + x] = v;
        }
}

// ---- Region labels ----

uint16_t *ComputeLabels(const RouteLayer &L)
{
    // Numbers the open coarse cells by connected area, from 1 up; closed cells keep 0. Start cells
    // are taken in index order, so equal masks give equal labels, which Route_VerifyLayer relies
    // on.
    const int W = L.coarseWidth, H = L.coarseHeight;
    const int64_t n = (int64_t)W * H;
    uint16_t *labels = (uint16_t *)AllocArray(n, sizeof(uint16_t), true);
    int32_t *stack = (int32_t *)AllocArray(n, sizeof(int32_t), false);
    if (!labels || !stack) {
        Mem_FreeIfSet(labels);
        Mem_FreeIfSet(stack);
        return nullptr;
    }
    int next = 0;
    // Labels end at 65535. Areas found after that keep 0, which Route_SameRegion takes as unknown
    // and not as separate.
    for (int64_t start = 0; start < n && next < 65535; ++start) {
        if (labels[start] || !L.masks[start]) continue;
        const uint16_t label = (uint16_t)++next;
        int64_t top = 0;
        stack[top++] = (int32_t)start;
        // Marked when pushed, not when popped, so a cell enters the stack at most once and n
        // entries are enough.
        labels[start] = label;
        while (top > 0) {
            const int32_t c = stack[--top];
            const int cx = c % W, cz = c / W;
            // Side steps are enough: a diagonal link needs both side cells to hold placements, so
            // it cannot join areas that these steps leave apart. Placements are not matched here,
            // so one label does not prove a route, while two labels rule one out.
            const int nb[4][2] = {{cx + 1, cz}, {cx - 1, cz}, {cx, cz + 1}, {cx, cz - 1}};
            for (const auto &q : nb) {
                if (q[0] < 0 || q[1] < 0 || q[0] >= W || q[1] >= H) continue;
                const size_t i = (size_t)q[1] * W + q[0];
                if (labels[i] || !L.masks[i]) continue;
                labels[i] = label;
                stack[top++] = (int32_t)i;
            }
        }
    }
    Mem_Free(stack);
    return labels;
}

// Forgets the links of the coarse cells cx0..cx1 by cz0..cz1 and of the
// cells around them (a cell's links read its neighbours' masks).
void ForgetLinks(RouteLayer &L, int cx0, int cz0, int cx1, int cz1)
{
    // An entry of 0 means that the links are not known, since known ones carry ROUTE_LINKS_KNOWN
    // even when no step is possible.
    if (!L.links) return;
    cx0 = std::max(cx0 - 1, 0), cz0 = std::max(cz0 - 1, 0);
    cx1 = std::min(cx1 + 1, L.coarseWidth - 1), cz1 = std::min(cz1 + 1, L.coarseHeight - 1);
    // The range may be empty after clamping; without this test the length would turn negative and
    // become a huge size.
    for (int cz = cz0; cz <= cz1; ++cz)
        if (cx0 <= cx1)
            std::memset(L.links + (size_t)cz * L.coarseWidth + cx0, 0, (size_t)(cx1 - cx0 + 1) * sizeof *L.links);
}

// As ForgetLinks, for the coarse cells whose placements start at a fine
// cell of x0..x1 by z0..z1 (where the clearance was recomputed).
void ForgetLinksOverFine(RouteLayer &L, int x0, int z0, int x1, int z1)
{
    // Placement 0 of cell cx starts at fine x 2 cx + ox, the others one
    // cell lower at most.
    const int ox = FloorDiv(24 - 8 * L.fw, 16), oz = FloorDiv(24 - 8 * L.fh, 16);
    // With a footprint of 2, ox is 0, and a change at fine x 5 gives coarse cells 2 to 3. Cell 3
    // starts at 6 or 5 and is the one touched; cell 2 is forgotten needlessly, which costs just a
    // new computation.
    ForgetLinks(L, FloorDiv(x0 - ox, 2), FloorDiv(z0 - oz, 2), FloorDiv(x1 - ox + 1, 2), FloorDiv(z1 - oz + 1, 2));
}

void FreeLayerArrays(RouteLayer &L)
{
    // The landmark arrays are not freed below, so they depend on this call. The sizes and key stay
    // in the layer, and a cache slot is zeroed by the caller afterwards.
    Landmark_DropLayer(&L);
    FreeArray(L.changes);
    L.changeCapacity = 0;
    FreeArray(L.masks);
    FreeArray(L.walkable);
    FreeArray(L.clearance);
    FreeArray(L.costs);
    FreeArray(L.labels);
    FreeArray(L.searchKeep);
    FreeArray(L.searchMoves);
    FreeArray(L.links);
}

// The layer for a key, made whole: masks, walkable grid and costs.
int MakeLayer(RouteLayer &L, GameWorld *world, int cw, int ch, const MoveClass *mc, int slope, int fw, int fh)
{
    // The slot or local variable may hold anything before this, and FreeLayerArrays must find null
    // pointers if the build stops early.
    std::memset(&L, 0, sizeof L);
    L.world = world;
    L.moveClass = mc;
    L.slopeLimit = slope;
    L.fw = fw;
    L.fh = fh;
    L.coarseWidth = cw;
    L.coarseHeight = ch;
    L.baseCell = -1;
    for (int32_t &c : L.landmarkCells) c = -1;
    const int64_t coarseCells = (int64_t)cw * ch;
    L.masks = (uint8_t *)AllocArray(coarseCells, 1, false);
    // Masks are the one part a layer cannot do without. Failing to get the walkable grid or the
    // costs still leaves a usable layer, whose readers compute the values directly.
    if (!L.masks) return -1;
    const int fineW = FineAcross(world), fineH = FineDown(world);
    L.walkable = (uint8_t *)AllocArray((int64_t)fineW * fineH, 1, false);
    // The fine sizes stay 0 without the grid, and that is what makes Route_UpdateClearance and
    // Route_UpdateArea see that it is missing.
    if (L.walkable) {
        L.fineWidth = fineW;
        L.fineHeight = fineH;
        FillWalkable(L, 0, 0, fineW - 1, fineH - 1);
    }
    // Taken after the walkable grid is filled, because the masks are read from it; with a null
    // grid the view judges the terrain cell by cell.
    const KeyView k = ViewOf(L);
    for (int cz = 0; cz < ch; ++cz)
        for (int cx = 0; cx < cw; ++cx) L.masks[(size_t)cz * cw + cx] = MaskOf(k, cx, cz);
    L.costs = (uint8_t *)AllocArray(coarseCells, 1, false);
    if (L.costs) FillCosts(L, L.costs);
    return 0;
}

bool KeyMatches(const RouteLayer &L, const GameWorld *world, int cw, int ch, const MoveClass *mc, int slope, int fw,
                int fh)
{
    return L.world == world && L.moveClass == mc && L.slopeLimit == slope && L.fw == fw && L.fh == fh &&
           L.coarseWidth == cw && L.coarseHeight == ch;
}

int FindLayer(const GameWorld *world, int cw, int ch, const MoveClass *mc, int slope, int fw, int fh)
{
    for (int i = 0; i < g_RouteLayers.count; ++i)
        if (KeyMatches(g_RouteLayers.layers[i], world, cw, ch, mc, slope, fw, fh)) return i;
    return -1;
}

void NoteBuild(uint64_t since)
{
    // Counts layers, clearance passes and label passes alike.
    ++g_RouteCounters.builds;
    g_RouteCounters.buildTime += (int64_t)(Route_ClockNow() - since);
}

bool WorldHasMap(const GameWorld *w) { return w && w->mapWidth > 0 && w->mapHeight > 0; }

// The layer for a query's key, made when missing.
int QueryLayer(GameWorld *world, const MoveClass *mc, int slopeLimit, int fw, int fh, int *outFw, int *outFh)
{
    int slope;
    Route_DeriveKey(mc, slopeLimit, &fw, &fh, &slope);
    // The derived footprint is written before the layer is sought, since Route_CountBlockedCells
    // goes on with it even when no layer could be made.
    if (outFw) *outFw = fw;
    if (outFh) *outFh = fh;
    return Route_GetLayer(world, CoarseAcross(world), CoarseDown(world), mc, slope, fw, fh);
}

void AppendChange(RouteLayer &L, int32_t cell)
{
    // Without the copy of passability there is nothing to bring up to date. A cell that opens and
    // closes again is listed twice.
    if (!L.passCopy) return;
    if (L.changeCount == L.changeCapacity) {
        const int64_t grown = L.changeCapacity ? (int64_t)L.changeCapacity * 2 : ROUTE_CHANGE_LIST_FIRST;
        const int64_t quarter = (int64_t)L.coarseWidth * L.coarseHeight / 4;
        void *block = nullptr;
        // The first list is granted whatever the grid's size; growing stops at a quarter of the
        // coarse cells. On a 100 by 100 grid the bound is 2500, so a list of 1024 may double to
        // 2048 but not to 4096.
        if (L.changeCapacity == 0 || grown <= quarter) block = AllocArray(grown, sizeof(int32_t), false);
        if (block && L.changes) std::memcpy(block, L.changes, (size_t)L.changeCount * sizeof(int32_t));
        if (!block) {
            // When the list cannot grow, the landmarks are given up instead of being kept with a
            // change missing.
            Landmark_DropLayer(&L);
            return;
        }
        Mem_FreeIfSet(L.changes);
        L.changes = (int32_t *)block;
        L.changeCapacity = (int32_t)grown;
    }
    L.changes[L.changeCount++] = cell;
}

void Say(char *error, size_t size, const char *format, ...)
{
    // A caller that wants no text passes null or a size of 0; longer messages are cut to fit.
    if (!error || size == 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(error, size, format, args);
    va_end(args);
}

template <typename T>
int FirstDifference(const T *a, const T *b, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return (int)i;
    return -1;
}

}  // namespace

void Route_PlacementCell(int cx, int cz, int p, int fw, int fh, int *outFx, int *outFz)
{
    // This is the footprint centred on the coarse cell's middle, 32 * cx + 16, with its start
    // rounded to the nearest fine cell. For cx 3 and fw 2 it is (96 - 16 + 24) / 16 = 6. Bit 0 of
    // p moves the start one cell lower in x, here to 5, and bit 1 does the same in z.
    const int px = FloorDiv(32 * cx - 8 * fw + 24, 16), pz = FloorDiv(32 * cz - 8 * fh + 24, 16);
    if (outFx) *outFx = px - (p & 1);
    if (outFz) *outFz = pz - (p >> 1);
}

void Route_DeriveKey(const MoveClass *mc, int slopeLimit, int *fw, int *fh, int *outSlope)
{
    // A class with its own slope overrides the caller's limit, so requests that differ in that
    // limit alone share one layer.
    if (outSlope) *outSlope = mc && mc->MaxSlope > 0 ? mc->MaxSlope : slopeLimit;
    // Both sides are replaced when either is missing: 3 by 0 becomes the class's footprint, not 3
    // by the class's depth.
    if (*fw <= 0 || *fh <= 0) {
        *fw = mc && mc->FootprintX > 0 ? mc->FootprintX : 1;
        *fh = mc && mc->FootprintZ > 0 ? mc->FootprintZ : 1;
    }
}

int Route_GetLayer(GameWorld *world, int coarseWidth, int coarseHeight, const MoveClass *moveClass, int slopeLimit,
                   int fw, int fh)
{
    if (!WorldHasMap(world) || coarseWidth <= 0 || coarseHeight <= 0 || fw <= 0 || fh <= 0) return -1;
    if (fw > ROUTE_MAX_FOOTPRINT || fh > ROUTE_MAX_FOOTPRINT) return -1;
    const int found = FindLayer(world, coarseWidth, coarseHeight, moveClass, slopeLimit, fw, fh);
    if (found >= 0) return found;
    // A full cache is emptied as a whole, so an index or layer pointer obtained before this call
    // may no longer hold.
    if (g_RouteLayers.count >= ROUTE_MAX_LAYERS) Route_FreeLayers();
    const uint64_t since = Route_ClockNow();
    RouteLayer &L = g_RouteLayers.layers[g_RouteLayers.count];
    if (MakeLayer(L, world, coarseWidth, coarseHeight, moveClass, slopeLimit, fw, fh) != 0) {
        // Gives back what was built before the failure and leaves the slot blank; the count has
        // not moved, so the cache is as it was.
        FreeLayerArrays(L);
        std::memset(&L, 0, sizeof L);
        return -1;
    }
    NoteBuild(since);
    // The count rises once the layer is complete, so a search through the cache cannot meet a
    // half-made one.
    return g_RouteLayers.count++;
}

int Route_PrebuildLayer(GameWorld *world, const MoveClass *moveClass, int slopeLimit, int fw, int fh)
{
    if (!WorldHasMap(world)) return -1;
    int slope;
    Route_DeriveKey(moveClass, slopeLimit, &fw, &fh, &slope);
    if (fw > ROUTE_MAX_FOOTPRINT || fh > ROUTE_MAX_FOOTPRINT) return -1;
    const int cw = CoarseAcross(world), ch = CoarseDown(world);
    // The limit holds back new layers alone; one that exists already still gets its landmarks,
    // clearance and labels.
    if (FindLayer(world, cw, ch, moveClass, slope, fw, fh) < 0 && g_RouteLayers.count >= ROUTE_PREBUILD_LIMIT)
        return -1;
    const int i = Route_GetLayer(world, cw, ch, moveClass, slope, fw, fh);
    if (i < 0) return -1;
    Landmark_Ensure(i);
    Route_UpdateClearance(i);
    Route_BuildRegions(i);
    return i;
}

void Route_FreeLayers()
{
    for (int i = 0; i < g_RouteLayers.count; ++i) FreeLayerArrays(g_RouteLayers.layers[i]);
    // Resets the count together with the slots, after their arrays are freed, since this loses the
    // last pointers to them.
    std::memset(&g_RouteLayers, 0, sizeof g_RouteLayers);
    RouteField_FreeMemory();
    Route_FreeSearchPool();
    Landmark_FreeScratch();
}

// The rectangle is in fine cells and includes x1 and z1. It must cover each cell whose terrain
// result may have changed, because nothing outside it is refilled here.
void Route_UpdateArea(GameWorld *world, int x0, int z0, int x1, int z1)
{
    // Goal fields go even when the rectangle turns out to lie off the map or no layer belongs to
    // this world.
    RouteField_FreeAll();
    for (int i = 0; i < g_RouteLayers.count; ++i) {
        RouteLayer &L = g_RouteLayers.layers[i];
        if (L.world != world) continue;
        if (!L.walkable || !L.masks || L.fineWidth <= 0 || L.fineHeight <= 0) {
            // A layer without its walkable grid cannot be repaired in part. Freeing the cache
            // removes all layers, this one included, so the loop cannot continue.
            Route_FreeLayers();
            return;
        }
        const int ax0 = std::max(x0, 0), az0 = std::max(z0, 0);
        const int ax1 = std::min(x1, L.fineWidth - 1), az1 = std::min(z1, L.fineHeight - 1);
        if (ax1 < ax0 || az1 < az0) continue;
        ++L.revision;
        FillWalkable(L, ax0, az0, ax1, az1);

        // The lowest coarse cell whose placements could reach fine cell v, with some to spare. For
        // v 20 and a footprint of 2 it gives 16 / 2 - 1 = 7, though cell 10 is the one that covers
        // 20. Extra cells merely get the same mask again; one too few would leave a stale mask.
        auto low = [](int v, int f) {
            const int q = (v - f - 2) / 2;
            return q <= 0 ? 0 : q - 1;
        };
        const int cx0 = low(ax0, L.fw), cz0 = low(az0, L.fh);
        const int cx1 = std::min(L.coarseWidth - 1, (ax1 + L.fw + 2) / 2 + 1);
        const int cz1 = std::min(L.coarseHeight - 1, (az1 + L.fh + 2) / 2 + 1);
        const KeyView k = ViewOf(L);
        bool openingChanged = false;
        // (The clearance's repair of the dirty rectangle forgets these too;
        // a layer without clearance has only this.)
        ForgetLinks(L, cx0, cz0, cx1, cz1);
        for (int cz = cz0; cz <= cz1; ++cz)
            for (int cx = cx0; cx <= cx1; ++cx) {
                const size_t at = (size_t)cz * L.coarseWidth + cx;
                const uint8_t before = L.masks[at];
                L.masks[at] = MaskOf(k, cx, cz);
                // Labels and landmarks depend on whether a cell is open at all, so a mask going
                // from 5 to 1 does not count as a change for them.
                if ((before == 0) != (L.masks[at] == 0)) {
                    openingChanged = true;
                    AppendChange(L, (int32_t)at);
                }
            }
        // Without clearance there is nothing to repair, as the first request computes the whole
        // grid.
        if (L.clearance) {
            if (!L.dirty) {
                L.dirtyX0 = ax0, L.dirtyZ0 = az0, L.dirtyX1 = ax1, L.dirtyZ1 = az1;
            } else {
                // Several changes are gathered in one box around them all: x 2 to 4 and then 10 to
                // 12 becomes 2 to 12.
                L.dirtyX0 = std::min(L.dirtyX0, ax0), L.dirtyZ0 = std::min(L.dirtyZ0, az0);
                L.dirtyX1 = std::max(L.dirtyX1, ax1), L.dirtyZ1 = std::max(L.dirtyZ1, az1);
            }
            L.dirty = 1;
        }
        if (openingChanged) {
            // Route_BuildRegions takes existing labels as current, so they must go here as soon as
            // a cell opens or closes.
            FreeArray(L.labels);
            // With no passability copy the changes could not be listed above, so the landmarks
            // cannot be updated step by step.
            if (L.landmarksRequested && !L.passCopy) Landmark_DropLayer(&L);
        }
    }
}

// Brings the clearance up to date from two sources: terrain changes kept in the dirty box, and
// occupancy changes since clearanceStamp. Call it before reading clearance; it returns without a
// word when the memory for a first build is lacking.
void Route_UpdateClearance(int layer)
{
    if (layer < 0 || layer >= g_RouteLayers.count) return;
    RouteLayer &L = g_RouteLayers.layers[layer];
    if (!L.walkable || L.fineWidth <= 0 || L.fineHeight <= 0) return;
    const int32_t now = L.world->occupancyChangeSequence;
    if (L.clearance && !L.dirty && L.clearanceStamp == now) return;
    const uint64_t since = Route_ClockNow();
    int x0 = 0, z0 = 0, x1 = L.fineWidth - 1, z1 = L.fineHeight - 1;
    if (!L.clearance) {
        L.clearance = (uint8_t *)AllocArray((int64_t)L.fineWidth * L.fineHeight, 1, false);
        if (!L.clearance) return;
    } else {
        bool whole = false;
        int rx0 = 0, rz0 = 0, rx1 = -1, rz1 = -1;
        // When the occupancy can no longer tell what changed since the stamp, the whole grid is
        // computed again.
        if (L.clearanceStamp != now && !Occupancy_ChangedSince(L.world, L.clearanceStamp, &rx0, &rz0, &rx1, &rz1))
            whole = true;
        if (!whole) {
            if (L.dirty) {
                // An empty box must be replaced, not merged: joining (0, 0) to (-1, -1) with the
                // dirty box would stretch it to the map's corner.
                if (rx1 < rx0 || rz1 < rz0) {
                    rx0 = L.dirtyX0, rz0 = L.dirtyZ0, rx1 = L.dirtyX1, rz1 = L.dirtyZ1;
                } else {
                    rx0 = std::min(rx0, L.dirtyX0), rz0 = std::min(rz0, L.dirtyZ0);
                    rx1 = std::max(rx1, L.dirtyX1), rz1 = std::max(rz1, L.dirtyZ1);
                }
            }
            x0 = std::max(rx0, 0), z0 = std::max(rz0, 0);
            x1 = std::min(rx1, L.fineWidth - 1), z1 = std::min(rz1, L.fineHeight - 1);
            // A change shrinks the squares that start up to 255 cells before it.
            x0 = std::max(0, x0 - 255);
            // The far sides need no such growth, because a cell's value does not depend on cells
            // before it.
            z0 = std::max(0, z0 - 255);
        }
    }
    // The box is still empty if the occupancy's changes touched nothing and the layer was not
    // dirty; the stamp then moves on without any work.
    if (x0 <= x1 && z0 <= z1) {
        ComputeClearance(L, L.clearance, x0, z0, x1, z1);
        // Uses the widened box, since the placement starts whose clearance may have changed reach
        // that far back.
        ForgetLinksOverFine(L, x0, z0, x1, z1);
    }
    ++L.revision;
    NoteBuild(since);
    L.clearanceStamp = now;
    L.dirty = 0;
}

uint16_t *Route_LayerLinks(int layer)
{
    if (layer < 0 || layer >= g_RouteLayers.count) return nullptr;
    RouteLayer &L = g_RouteLayers.layers[layer];
    // The zero fill marks each entry as unknown. The array stays the layer's property and may not
    // be kept beyond Route_FreeLayers; null means a bad index or no memory.
    if (!L.links) L.links = (uint16_t *)AllocArray((int64_t)L.coarseWidth * L.coarseHeight, sizeof(uint16_t), true);
    return L.links;
}

// The masks are indexed by z and then x, with the cell itself in the middle. The result holds one
// bit for each of the eight steps, and bits in the same order must be expected by whoever reads
// the links.
uint16_t Route_LinksFromMasks(const int masks[3][3])
{
    // The placement pairs of each step written out as bit tests: along x
    // 0 -> 1 or 2 -> 3 (and back), along z 0 -> 2 or 1 -> 3; a diagonal
    // from the corner toward it to the opposite corner, both side cells
    // holding the placements next to the corner. An empty mask fails
    // every test, so no test of emptiness is needed.
    const int F = masks[1][1];
    const int E = masks[1][2], W = masks[1][0], S = masks[2][1], N = masks[0][1];
    const int SE = masks[2][2], SW = masks[2][0], NE = masks[0][2], NW = masks[0][0];
    int bits = 0;
    // Placement 1 of the cell to the right starts one fine cell after placement 0 of this one, so
    // this pair is a single fine step. With F 1 and E 2, E >> 1 is 1 and 1 & 1 & 5 sets the bit.
    // The 5 keeps placements 0 and 2, whose partners are 1 and 3.
    bits |= ((F & (E >> 1) & 5) != 0) << 0;
    bits |= (((F >> 1) & W & 5) != 0) << 1;
    bits |= ((F & (S >> 2) & 3) != 0) << 2;
    bits |= (((F >> 2) & N & 3) != 0) << 3;
    // From placement 0 the target starts one fine cell further in both x and z, which is placement
    // 3 of the diagonal cell. Placement 1 on the right and placement 2 below are the two positions
    // beside that step, so corners are not cut.
    bits |= ((F & 1) && (SE & 8) && (E & 2) && (S & 4)) << 4;
    bits |= ((F & 2) && (SW & 4) && (W & 1) && (S & 8)) << 5;
    bits |= ((F & 4) && (NE & 2) && (E & 8) && (N & 1)) << 6;
    bits |= ((F & 8) && (NW & 1) && (W & 4) && (N & 2)) << 7;
    return (uint16_t)(ROUTE_LINKS_KNOWN | bits);
}

int Route_BuildRegions(int layer)
{
    if (layer < 0 || layer >= g_RouteLayers.count) return -1;
    RouteLayer &L = g_RouteLayers.layers[layer];
    // Existing labels are still right, because Route_UpdateArea drops them when an opening
    // changes.
    if (L.labels) return 0;
    if (!L.masks) return -1;
    const uint64_t since = Route_ClockNow();
    L.labels = ComputeLabels(L);
    if (!L.labels) return -1;
    NoteBuild(since);
    return 0;
}

int Route_RegionNear(int layer, int cx, int cz)
{
    if (layer < 0 || layer >= g_RouteLayers.count) return 0;
    const RouteLayer &L = g_RouteLayers.layers[layer];
    if (!L.labels) return 0;
    auto at = [&](int x, int z) -> int {
        if (x < 0 || z < 0 || x >= L.coarseWidth || z >= L.coarseHeight) return 0;
        return L.labels[(size_t)z * L.coarseWidth + x];
    };
    if (const int own = at(cx, cz)) return own;
    // A point in a closed cell takes the label of a neighbour up to two cells away. The nearer
    // ring goes first, and within a ring the first labelled cell in row order wins, even if
    // another is closer in a straight line.
    for (int ring = 1; ring <= 2; ++ring)
        for (int z = cz - ring; z <= cz + ring; ++z)
            for (int x = cx - ring; x <= cx + ring; ++x) {
                if (std::max(std::abs(x - cx), std::abs(z - cz)) != ring) continue;
                if (const int label = at(x, z)) return label;
            }
    return 0;
}

int Route_CellMask(const RouteLayerView *view, int cx, int cz, int checkOccupancy)
{
    // Cells off the grid give an empty mask, so callers may ask for neighbours of edge cells
    // without a test.
    if (!view || !view->world || cx < 0 || cz < 0 || cx >= view->coarseWidth || cz >= view->coarseHeight) return 0;
    GameWorld *w = view->world;
    const RouteLayer *L = view->layer >= 0 && view->layer < g_RouteLayers.count ? &g_RouteLayers.layers[view->layer]
                                                                               : nullptr;
    const int fw = view->fw, fh = view->fh;
    uint8_t stored;
    if (L) {
        stored = L->masks[(size_t)cz * L->coarseWidth + cx];
    } else {
        const int limit = view->moveClass && view->moveClass->MaxSlope >= 1 ? view->moveClass->MaxSlope
                                                                            : view->slopeLimit;
        const KeyView k{w, view->moveClass, limit, fw, fh, nullptr, FineAcross(w), FineDown(w)};
        stored = MaskOf(k, cx, cz);
    }
    // Clearance measures squares, so a footprint of 2 by 4 needs a free square of 4 and may be
    // refused where it would just fit.
    const int side = std::max(fw, fh);
    const bool occupancy = checkOccupancy && w->occupancyCells;
    uint8_t mask = 0;
    for (int p = 0; p < 4; ++p) {
        if (!(stored & (1 << p))) continue;
        int x, z;
        Route_PlacementCell(cx, cz, p, fw, fh, &x, &z);
        // Divides rounding down, unlike the grid's own width, so a partial cell at the map's edge
        // cannot carry a footprint here.
        if (x < 0 || z < 0 || x + fw > w->mapWidth / 16 || z + fh > w->mapHeight / 16) continue;
        if (L && L->clearance) {
            if (x >= L->fineWidth || z >= L->fineHeight || L->clearance[(size_t)z * L->fineWidth + x] < side) continue;
        }
        bool free = true;
        // Without the occupancy check the loop does not run and the placement stands. Otherwise
        // the first cell that returns exactly 1 ends it; other results let the footprint through.
        for (int j = z; occupancy && free && j < z + fh; ++j)
            for (int i = x; free && i < x + fw; ++i)
                free = Occupancy_BlocksRoute(w, i, j, view->player, view->own) != 1;
        if (free) mask |= (uint8_t)(1 << p);
    }
    return mask;
}

int Route_CellCost(const RouteLayerView *view, int cx, int cz)
{
    if (!view || !view->world || cx < 0 || cz < 0 || cx >= view->coarseWidth || cz >= view->coarseHeight) return 0;
    if (view->layer >= 0 && view->layer < g_RouteLayers.count) {
        const RouteLayer &L = g_RouteLayers.layers[view->layer];
        if (L.costs) return L.costs[(size_t)cz * L.coarseWidth + cx];
    }
    // Just the three members that CostRulesOf reads are filled in; the rest stay zero. This path
    // gives the cost for a view with no layer or a layer that has no cost grid.
    RouteLayer key{};
    key.world = view->world;
    key.moveClass = view->moveClass;
    key.slopeLimit = view->slopeLimit;
    const CostRules r = CostRulesOf(key);
    return CoarseCost(DirectCounter(r), r.gridW, r.gridH, view->fw, view->fh, cx, cz);
}

int Route_FirstPlacement(const RouteLayerView *view, int cx, int cz, int checkOccupancy, int *outFx, int *outFz)
{
    const int mask = Route_CellMask(view, cx, cz, checkOccupancy);
    // The lowest placement number wins, and the outputs are left untouched when nothing fits.
    for (int p = 0; p < 4; ++p)
        if (mask & (1 << p)) {
            Route_PlacementCell(cx, cz, p, view->fw, view->fh, outFx, outFz);
            return p;
        }
    return -1;
}

int Route_SameRegion(GameWorld *world, const MoveClass *moveClass, int slopeLimit, int x1, int z1, int x2, int z2)
{
    // The answer is 0 only when the two points are shown to lie apart; bad input, missing labels
    // or no memory give 1, so that a search is still tried.
    if (!WorldHasMap(world) || x1 < 0 || z1 < 0 || x2 < 0 || z2 < 0) return 1;
    // A footprint of 0 by 0 asks for the class's own, or 1 by 1 without a class.
    const int i = QueryLayer(world, moveClass, slopeLimit, 0, 0, nullptr, nullptr);
    if (i < 0 || Route_BuildRegions(i) != 0) return 1;
    const RouteLayer &L = g_RouteLayers.layers[i];
    const int c1x = x1 / 32, c1z = z1 / 32, c2x = x2 / 32, c2z = z2 / 32;
    if (c1x >= L.coarseWidth || c1z >= L.coarseHeight || c2x >= L.coarseWidth || c2z >= L.coarseHeight) return 1;
    const int a = Route_RegionNear(i, c1x, c1z), b = Route_RegionNear(i, c2x, c2z);
    // A label of 0 on either side means that no area was found near the point, which proves
    // nothing.
    return a != 0 && b != 0 && a != b ? 0 : 1;
}

int Route_IsPassable(GameWorld *world, const MoveClass *moveClass, int slopeLimit, int fx, int fz)
{
    if (!WorldHasMap(world)) return 0;
    const int i = QueryLayer(world, moveClass, slopeLimit, 0, 0, nullptr, nullptr);
    if (i < 0) return 0;
    Route_UpdateClearance(i);
    const RouteLayer &L = g_RouteLayers.layers[i];
    if (!L.clearance || fx < 0 || fz < 0 || fx >= L.fineWidth || fz >= L.fineHeight) return 0;
    // More than a yes or no: this is the side of the largest free square starting at the cell, up
    // to 255, so a caller can compare it with a footprint.
    return L.clearance[(size_t)fz * L.fineWidth + fx];
}

int Route_CountBlockedCells(GameWorld *world, const MoveClass *moveClass, int slopeLimit, int fw, int fh, int fx,
                            int fz)
{
    if (!WorldHasMap(world)) return 0;
    const int i = QueryLayer(world, moveClass, slopeLimit, fw, fh, &fw, &fh);
    const RouteLayer *L = i >= 0 ? &g_RouteLayers.layers[i] : nullptr;
    int slope;
    // Any positive footprint will do here, as the call is wanted for its slope alone and must
    // leave fw and fh as derived above.
    int ignoredW = 1, ignoredH = 1;
    Route_DeriveKey(moveClass, slopeLimit, &ignoredW, &ignoredH, &slope);
    const int limit = moveClass && moveClass->MaxSlope >= 1 ? moveClass->MaxSlope : slope;
    int blocked = 0;
    for (int z = fz; z < fz + fh; ++z)
        for (int x = fx; x < fx + fw; ++x) {
            bool bad;
            // Cells off the map count as blocked, so a footprint of 2 by 2 hanging half over the
            // edge gives at least 2.
            if (x < 0 || z < 0 || x >= world->mapWidth / 16 || z >= world->mapHeight / 16)
                bad = true;
            else if (L && L->walkable)
                bad = x >= L->fineWidth || z >= L->fineHeight || !L->walkable[(size_t)z * L->fineWidth + x];
            else
                bad = !TerrainCellWalkable(world, moveClass, limit, x, z);
            blocked += bad ? 1 : 0;
        }
    return blocked;
}

void Route_SetClock(uint64_t (*clock)()) { g_Clock = clock; }

uint64_t Route_ClockNow() { return g_Clock ? g_Clock() : 0; }

void Route_GetStats(RouteStats *out)
{
    if (!out) return;
    uint64_t bytes = 0;
    for (int i = 0; i < g_RouteLayers.count; ++i) {
        const RouteLayer &L = g_RouteLayers.layers[i];
        const uint64_t coarse = (uint64_t)L.coarseWidth * L.coarseHeight;
        const uint64_t fine = (uint64_t)L.fineWidth * L.fineHeight;
        if (L.masks) bytes += coarse;
        if (L.walkable) bytes += fine;
        if (L.clearance) bytes += fine;
        if (L.costs) bytes += coarse;
        if (L.labels) bytes += 2 * coarse;
        if (L.searchKeep) bytes += coarse;
        if (L.searchMoves) bytes += 2 * coarse;
        if (L.links) bytes += 2 * coarse;
        if (L.baseField) bytes += 4 * coarse;
        // The packed array holds LANDMARK_COUNT values a cell and a short tail, so that
        // LANDMARK_LANES values can be read from the last cell's start as well.
        if (L.landmarkPacked) bytes += 4 * (LANDMARK_COUNT * coarse + LANDMARK_LANES - LANDMARK_COUNT);
        for (int32_t *f : L.landmarkFields)
            if (f) bytes += 4 * coarse;
    }
    const uint64_t pool = Route_SearchPoolBytes();
    out->searches = g_RouteCounters.searches;
    out->nodesExpanded = g_RouteCounters.nodesExpanded;
    out->builds = g_RouteCounters.builds;
    out->buildTime = g_RouteCounters.buildTime;
    // Capped at the largest 32-bit value, where a plain cast would wrap to a small number.
    out->layerBytes = (uint32_t)std::min<uint64_t>(bytes, UINT32_MAX);
    out->poolBytes = (uint32_t)std::min<uint64_t>(pool, UINT32_MAX);
}

int Route_GetLastSearchNodes() { return g_RouteCounters.lastSearchNodes; }
int Route_GetFieldBuildCount() { return g_RouteCounters.fieldBuilds; }
int64_t Route_GetFieldBuildTime() { return g_RouteCounters.fieldTime; }

// Builds the same layer again outside the cache and compares part by part, giving 0 when they
// agree. Parts that either side lacks are passed over. The layer is not brought up to date first,
// so clearance still waiting for Route_UpdateClearance may be reported as a difference.
int Route_VerifyLayer(int layer, char *error, size_t errorSize)
{
    if (layer < 0 || layer >= g_RouteLayers.count) {
        Say(error, errorSize, "There is no route layer %d.", layer);
        return -1;
    }
    // Put back at the end, so that whatever the comparison build adds to the counters does not
    // show in the statistics.
    const RouteCounters counters = g_RouteCounters;
    const RouteLayer &L = g_RouteLayers.layers[layer];
    RouteLayer fresh;
    int result = 0;
    // Each later comparison runs only while the result is 0, so the message names the first
    // difference found.
    auto differ = [&](const char *what, int at) {
        Say(error, errorSize, "Route layer %d differs from a fresh build in its %s at cell %d.", layer, what, at);
        result = -1;
    };
    if (MakeLayer(fresh, L.world, L.coarseWidth, L.coarseHeight, L.moveClass, L.slopeLimit, L.fw, L.fh) != 0) {
        Say(error, errorSize, "Route layer %d could not be built again to compare.", layer);
        result = -1;
    }
    const int64_t coarse = (int64_t)L.coarseWidth * L.coarseHeight;
    const int64_t fine = (int64_t)L.fineWidth * L.fineHeight;
    int at;
    if (result == 0 && (at = FirstDifference(L.masks, fresh.masks, coarse)) >= 0) differ("placement masks", at);
    if (result == 0 && L.walkable && fresh.walkable && (at = FirstDifference(L.walkable, fresh.walkable, fine)) >= 0)
        differ("walkable cells", at);
    if (result == 0 && L.costs && fresh.costs && (at = FirstDifference(L.costs, fresh.costs, coarse)) >= 0)
        differ("cell costs", at);
    if (result == 0 && L.clearance) {
        fresh.clearance = (uint8_t *)AllocArray(fine, 1, false);
        if (fresh.clearance) {
            ComputeClearance(fresh, fresh.clearance, 0, 0, fresh.fineWidth - 1, fresh.fineHeight - 1);
            if ((at = FirstDifference(L.clearance, fresh.clearance, fine)) >= 0) differ("clearance", at);
        }
    }
    if (result == 0 && L.links) {
        // Every link known must be what the cells' placements give now.
        const RouteLayerView view{L.world, L.moveClass, L.slopeLimit, L.fw, L.fh, L.coarseWidth, L.coarseHeight,
                                  layer, 0, 0};
        for (int64_t c = 0; c < coarse && result == 0; ++c) {
            // Links not yet worked out hold 0 and have nothing to compare.
            if (!L.links[c]) continue;
            const int cx = (int)(c % L.coarseWidth), cz = (int)(c / L.coarseWidth);
            int masks[3][3];
            for (int dz = -1; dz <= 1; ++dz)
                for (int dx = -1; dx <= 1; ++dx)
                    masks[1 + dz][1 + dx] = Route_UsableMask(Route_CellMask(&view, cx + dx, cz + dz, 0));
            if (Route_LinksFromMasks(masks) != L.links[c]) differ("links", (int)c);
        }
    }
    if (result == 0 && L.labels) {
        fresh.labels = ComputeLabels(fresh);
        if (fresh.labels && (at = FirstDifference(L.labels, fresh.labels, coarse)) >= 0) differ("region labels", at);
    }
    if (result == 0 && L.landmarksRequested && L.landmarkCount > 0) {
        Landmark_BuildLayer(&fresh);
        // Changes that wait in the list mean that the landmarks still describe the older map, so
        // comparing their fields would be pointless.
        if (L.changeCount != 0) {
            differ("pending landmark changes", L.changes[0]);
        } else if (fresh.landmarkCount != L.landmarkCount) {
            Say(error, errorSize, "Route layer %d has %d landmarks where a fresh build has %d.", layer, L.landmarkCount,
                fresh.landmarkCount);
            result = -1;
        } else if (fresh.baseCell != L.baseCell) {
            differ("landmark base cell", L.baseCell);
        } else if (fresh.baseField && L.baseField && (at = FirstDifference(L.baseField, fresh.baseField, coarse)) >= 0) {
            differ("landmark base field", at);
        } else if (L.passCopy && fresh.passCopy && (at = FirstDifference(L.passCopy, fresh.passCopy, coarse)) >= 0) {
            differ("landmark passability copy", at);
        } else {
            for (int k = 0; k < L.landmarkCount && result == 0; ++k) {
                if (L.landmarkCells[k] != fresh.landmarkCells[k])
                    differ("landmark cells", L.landmarkCells[k]);
                else if ((at = FirstDifference(L.landmarkFields[k], fresh.landmarkFields[k], coarse)) >= 0)
                    differ(k == 0 ? "first landmark field" : k == 1 ? "second landmark field" : "third landmark field",
                           at);
            }
            if (result == 0 && L.landmarkPacked && fresh.landmarkPacked &&
                (at = FirstDifference(L.landmarkPacked, fresh.landmarkPacked,
                                      coarse * LANDMARK_COUNT + LANDMARK_LANES - LANDMARK_COUNT)) >= 0)
                differ("packed landmark fields", at / LANDMARK_COUNT);
        }
    }
    // Works after a failed build too, since MakeLayer has cleared the pointers by then.
    FreeLayerArrays(fresh);
    g_RouteCounters = counters;
    return result;
}
