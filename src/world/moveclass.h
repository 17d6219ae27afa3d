// Movement classes: what ground a kind of unit can cross. The table lives
// inside the GameWorld with room for exactly 64 classes and never moves or
// grows during a battle: route layers key on pointers to its records.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int MOVECLASS_MAX = 64;

// Depths and slopes are in the terrain's height units (one-byte corner heights).
struct MoveClass {
    char Name[32];
    int32_t FootprintX;        // 16-unit cells, 0: not given
    int32_t FootprintZ;
    int32_t MinWaterDepth;     // 0 or less: no lower bound
    int32_t MaxWaterDepth;
    int32_t BadMinWaterDepth;  // 0 or less: none
    int32_t BadMaxWaterDepth;
    int32_t MaxSlope;
    int32_t BadSlope;
    int32_t MaxWaterSlope;     // only lowers MaxSlope
    int32_t BadWaterSlope;
};
static_assert(sizeof(MoveClass) == 72, "MoveClass is a name and ten 32-bit integers");
static_assert(offsetof(MoveClass, FootprintX) == 32 && offsetof(MoveClass, MinWaterDepth) == 40 &&
                  offsetof(MoveClass, BadMinWaterDepth) == 48 && offsetof(MoveClass, MaxSlope) == 56 &&
                  offsetof(MoveClass, BadWaterSlope) == 68,
              "MoveClass fields lie in file-key order");

struct MoveClassTable {
    int32_t count;
    MoveClass classes[MOVECLASS_MAX];
};

// 0 when at least one class was read, -1 otherwise (the table is then empty).
// A NULL table or path gives -1 and touches nothing.
int MoveClass_LoadTable(MoveClassTable *table, const char *path);
// The first valid class whose Name equals name, folding only A-Z; NULL for
// none, a NULL or empty name, or a NULL table.
const MoveClass *MoveClass_Find(const MoveClassTable *table, const char *name);

// The water rule every route user applies. Depth at a point is the sea level
// minus the ground height, 0 when negative; a map whose sea level is 0 or less
// applies no water bound, so both tests then pass; so does a NULL class.
int MoveClass_WaterDepth(int seaLevel, int groundHeight);
// 1 when the depth lies within the class's passable water bounds.
int MoveClass_PassesWater(const MoveClass *mc, int seaLevel, int depth);
// 1 when the depth passes and is also within the good (not bad) bounds.
int MoveClass_IsGoodWater(const MoveClass *mc, int seaLevel, int depth);
