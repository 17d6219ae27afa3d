// Cached route layers: the map as one kind of walker sees it (a movement
// class with one slope limit and one footprint size), shared by every search,
// unit and computer player. A layer holds the walkable 16-unit fine cells,
// the free square beginning at each (clearance, repaired from the occupancy
// ring), and per 32-unit coarse cell the four footprint placements that fit
// and the ground's extra cost; region labels and landmarks come on demand.
// The content of every layer is a pure function of the terrain, features,
// occupancy and class, so every machine of a match finds the same routes.
#pragma once
#include <cstddef>
#include <cstdint>

struct GameWorld;
struct MoveClass;

constexpr int ROUTE_MAX_LAYERS = 16;
constexpr int ROUTE_PREBUILD_LIMIT = 12;   // the rest stay for layers made on demand
constexpr int ROUTE_FINE_SIZE = 16;        // world units a fine cell
constexpr int ROUTE_COARSE_SIZE = 32;      // world units a coarse cell
constexpr int ROUTE_CHANGE_LIST_FIRST = 256;
// The widest footprint side in fine cells a layer is made for: a search packs
// the blocked cells of one footprint row plus one into a 32-bit word.
constexpr int ROUTE_MAX_FOOTPRINT = 31;
constexpr int LANDMARK_COUNT = 3;
constexpr int LANDMARK_LANES = 4;  // lanes of the searches' vector read: the fields and one more

struct RouteLayer {
    // The key.
    GameWorld *world;
    const MoveClass *moveClass;    // NULL: none
    int32_t slopeLimit;
    int32_t fw, fh;                // footprint in fine cells, at least 1
    int32_t coarseWidth, coarseHeight;

    uint8_t *masks;                // per coarse cell: placements on walkable cells (terrain only)
    uint8_t *walkable;             // per fine cell 0/1; NULL when it could not be made
    int32_t fineWidth, fineHeight; // 0 without the walkable grid
    uint8_t *clearance;            // per fine cell, side of the free square starting there
    int32_t clearanceStamp;        // occupancy change sequence it is current for
    int32_t dirty;                 // walkability changed over the dirty rectangle
    int32_t dirtyX0, dirtyZ0, dirtyX1, dirtyZ1;
    uint8_t *costs;                // per coarse cell 0 or 3; NULL: computed on request
    uint16_t *labels;              // per coarse cell region, 0 none
    int32_t revision;              // moves whenever masks or clearance change
    // The searches' cache of each coarse cell's placements that fit the
    // map and the clearance (occupancy aside), 255 not yet known; filled
    // lazily, emptied when revision has moved since searchKeepRevision.
    uint8_t *searchKeep;
    int32_t searchKeepRevision;
    // The searches' cache of each coarse cell's moves (a bit a step) by
    // those placements, as they stand where no object is near: 0 not yet
    // known, 0x100 with the bits, or 0x200 for a cell that always goes the
    // search's long way (on the border, or its occupancy block reaching past
    // the occupancy grid). Emptied as searchKeep is.
    uint16_t *searchMoves;
    int32_t searchMovesRevision;
    // Each coarse cell's links (Route_LayerLinks), filled lazily, forgotten
    // where the masks or the clearance are repaired.
    uint16_t *links;

    // Landmarks (see landmarks.h).
    int32_t baseCell;
    int32_t *baseField;
    int32_t landmarkCells[LANDMARK_COUNT];
    int32_t *landmarkFields[LANDMARK_COUNT];
    // The fields again side by side, LANDMARK_COUNT values a cell and one
    // more at the end, so that a search's estimate reads a cell's distances
    // in one vector of LANDMARK_LANES (the last lane, the next cell's first
    // value, unused); NULL when it could not be had.
    int32_t *landmarkPacked;
    int32_t landmarkCount;
    int32_t landmarksRequested;
    uint8_t *passCopy;             // per coarse cell, 1 where the mask was not empty
    int32_t *changes;              // coarse cells whose mask turned empty or not since
    int32_t changeCount, changeCapacity;
};

struct RouteLayerCache {
    int32_t count;
    RouteLayer layers[ROUTE_MAX_LAYERS];
};
// Entries 0..count-1 in the order they were made; an index is stable until
// the cache is freed.
extern RouteLayerCache g_RouteLayers;

// One searcher's view of the ground: its key (so that cells can be read from
// the terrain when no layer could be made: layer -1), its seat and its own
// object as the occupancy grid stores it (unit slot + 1, 0 none).
struct RouteLayerView {
    GameWorld *world;
    const MoveClass *moveClass;
    int32_t slopeLimit;
    int32_t fw, fh;
    int32_t coarseWidth, coarseHeight;
    int32_t layer;
    int32_t player;
    int32_t own;
};

// Program-wide counters, read by the performance probe. The search and
// goal-field code add theirs here.
struct RouteStats {
    int32_t searches;
    int64_t nodesExpanded;
    int32_t builds;            // layers, clearance updates, region labels, landmark sets
    int64_t buildTime;         // clock units
    uint32_t layerBytes;       // estimate, saturating
    uint32_t poolBytes;        // the search pool
};
struct RouteCounters {
    int32_t searches;
    int64_t nodesExpanded;
    int32_t lastSearchNodes;
    int32_t builds;
    int64_t buildTime;
    int32_t fieldBuilds;
    int64_t fieldTime;
};
extern RouteCounters g_RouteCounters;

// ---- Cache ----

// The layer for the key, made when missing (a 17th key flushes the cache
// first); -1 when a footprint side is above ROUTE_MAX_FOOTPRINT or the
// placement masks cannot be allocated.
int Route_GetLayer(GameWorld *world, int coarseWidth, int coarseHeight, const MoveClass *moveClass, int slopeLimit,
                   int fw, int fh);
// Makes a layer ready for the first searches: landmarks, clearance and region
// labels. A new key is not made once 12 layers exist. Returns the layer, or -1
// when none was made: no map, the prebuild limit, a footprint side above
// ROUTE_MAX_FOOTPRINT (after the class's is taken for 0 x 0), or no memory.
int Route_PrebuildLayer(GameWorld *world, const MoveClass *moveClass, int slopeLimit, int fw, int fh);
// Frees every layer, goal field and search pool and empties the cache.
void Route_FreeLayers();
// The fine cells x0..x1, z0..z1 (inclusive) may have changed walkability.
void Route_UpdateArea(GameWorld *world, int x0, int z0, int x1, int z1);
// Brings the layer's clearance up to date with the occupancy grid.
void Route_UpdateClearance(int layer);
// Builds the layer's region labels when missing: 0, or -1 without them.
int Route_BuildRegions(int layer);
// The label of the coarse cell, or of the nearest labelled cell within two rings.
int Route_RegionNear(int layer, int cx, int cz);

// The key as every query derives it: the class's slope limit and footprint
// where it has them (footprint sizes not above 0 are taken from the class,
// then 1).
void Route_DeriveKey(const MoveClass *moveClass, int slopeLimit, int *fw, int *fh, int *outSlope);

// ---- Cell reads of the searches ----

// Free placements of a coarse cell (0 outside the coarse grid).
int Route_CellMask(const RouteLayerView *view, int cx, int cz, int checkOccupancy);
// 0 or 3.
int Route_CellCost(const RouteLayerView *view, int cx, int cz);
// The first free placement (0 to 3) with its top-left fine cell, or -1.
int Route_FirstPlacement(const RouteLayerView *view, int cx, int cz, int checkOccupancy, int *outFx, int *outFz);
// Top-left fine cell of placement p of a coarse cell.
void Route_PlacementCell(int cx, int cz, int p, int fw, int fh, int *outFx, int *outFz);

// ---- Links ----

// A cell's links: bit d set when a walker can step between the cell and its
// neighbour in direction d (ROUTE_DIRECTIONS) by the placements that fit the
// map and the clearance, occupancy aside: both cells usable, for a diagonal
// both side cells usable too, and a pair of placements the step allows. The
// placement rules are symmetric, so the step back is allowed as well.
// 0: not yet known; else ROUTE_LINKS_KNOWN with the bits.
constexpr uint16_t ROUTE_LINKS_KNOWN = 0x100;
// The layer's links, one a coarse cell, filled by the reader on first use
// (Route_LinksFromMasks, from masks read with the clearance brought up to
// date) and forgotten around the cells whose masks or clearance a repair
// recomputes; NULL when there is no such layer or no memory for them.
uint16_t *Route_LayerLinks(int layer);
// The links of a cell (with ROUTE_LINKS_KNOWN) from the usable masks of
// the 3 x 3 cells around it, masks[1 + dz][1 + dx] (0 outside the grid).
uint16_t Route_LinksFromMasks(const int masks[3][3]);

// ---- Queries ----

// 0 when both points lie in labelled regions that differ, else 1.
int Route_SameRegion(GameWorld *world, const MoveClass *moveClass, int slopeLimit, int x1, int z1, int x2, int z2);
// The clearance byte of the fine cell (0 blocked).
int Route_IsPassable(GameWorld *world, const MoveClass *moveClass, int slopeLimit, int fx, int fz);
// Fine cells of the fw x fh block at (fx, fz) the class cannot stand on.
int Route_CountBlockedCells(GameWorld *world, const MoveClass *moveClass, int slopeLimit, int fw, int fh, int fx,
                            int fz);

// ---- Counters ----

// The clock that times builds (any monotonic 64-bit counter); NULL: none,
// every time stays 0. Statistics only: nothing in a layer depends on it.
void Route_SetClock(uint64_t (*clock)());
uint64_t Route_ClockNow();
void Route_GetStats(RouteStats *out);
int Route_GetLastSearchNodes();
int Route_GetFieldBuildCount();
int64_t Route_GetFieldBuildTime();

// ---- Checking ----

// Builds the layer's key from scratch (every array it holds, with its
// landmark cells and fields) and compares: 0 when equal, else -1 with a
// sentence naming the first difference. The layer's clearance and landmarks
// must have been brought up to date first.
// For tests.
int Route_VerifyLayer(int layer, char *error, size_t errorSize);
