// Movement classes: what ground a kind of unit can cross. The table lives
// inside the GameWorld with room for exactly 64 classes and never moves or
// grows during a battle: route layers key on pointers to its records.
#pragma once
#include <cstdint>

constexpr int MOVECLASS_MAX = 64;

struct MoveClass {
    char Name[32];
    int32_t FootprintX;
    int32_t FootprintZ;
    int32_t MinWaterDepth;
    int32_t MaxWaterDepth;
    int32_t BadMinWaterDepth;
    int32_t BadMaxWaterDepth;
    int32_t MaxSlope;
    int32_t BadSlope;
    int32_t MaxWaterSlope;
    int32_t BadWaterSlope;
};

struct MoveClassTable {
    int32_t count;
    MoveClass classes[MOVECLASS_MAX];
};

// 0 when at least one class was read, -1 otherwise (the table is then empty).
int MoveClass_LoadTable(MoveClassTable *table, const char *path);
const MoveClass *MoveClass_Find(const MoveClassTable *table, const char *name);
