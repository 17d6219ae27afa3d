// Generated maps for the route layers' tests and benchmarks: an open field,
// a corridor maze, islands in water, a forest of blocking features and a base
// of gated buildings, at any size up to the TRQ cap, as a TRQ description
// (heights, sea level, feature layer and names) plus the definitions of the
// features it names and the buildings a test stamps.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "datakit/features.h"
#include "datakit/trq.h"

enum class KitMapKind { OpenField, CorridorMaze, Islands, Forest, GatedBase };

// One building of the gated base: a 4 x 4 yardmap whose 'c' cells are a gate
// while the yard is closed.
struct KitMapBuilding {
    int x, z;           // 16-unit cells, the footprint's corner
    int w, h;
    std::string yard;   // yardmap text
    int gate;
};

struct KitGeneratedMap {
    KitTrqDesc trq;
    std::vector<KitFeatureDef> featureDefs;   // one section per feature name
    std::vector<KitMapBuilding> buildings;    // GatedBase only
};

// Deterministic for a kind, side (cells, 8 to TRQ_MAX_SIDE) and seed. Feature
// names: "kit_tree" (1 x 1) and "kit_rock" (2 x 2), both blocking.
KitGeneratedMap KitMap_Generate(KitMapKind kind, uint32_t side, uint32_t seed);
// Its name for traces and benchmark labels.
const char *KitMap_KindName(KitMapKind kind);
