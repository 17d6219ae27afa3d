// Feature instances and the feature cell map of a battle.
// Stand-in until the feature module is built: only the records the world
// holds and the calls the world's lifecycle makes.
#pragma once
#include <cstdint>

struct GameWorld;

// One placed feature of the map (64 bytes, saved with battles).
struct FeatureInstance {
    uint16_t nameSlot;        // TRQ name-table index, 0xFFFF when placed in battle
    uint16_t cellX, cellZ;
    uint16_t reserved0;
    int32_t definition;       // -1 when the name was not found
    int32_t x, z;             // world units, footprint centre
    uint16_t angles[3];
    int16_t colour;           // -1 none
    int32_t decayCountdown;   // -1 none
    int16_t fade;
    uint8_t flags;            // bit 0 rotated, bit 1 kept from placement
    uint8_t reserved1;
    uint16_t damageTaken;
    uint8_t state;            // 0 standing, 1 dying, 2 burning
    uint8_t sparkTimer;
    uint8_t channelActive[3];
    uint8_t reserved2;
    struct { uint16_t frame; int16_t delay; } channel[3];
    int32_t sequence;
    uint8_t rubble;
    uint8_t spreadRetries;
    uint8_t reserved3[2];
};
static_assert(sizeof(FeatureInstance) == 64, "FeatureInstance is a 64-byte record");

// Per 16-unit cell the height of the tallest feature on it (+1, 0 none).
struct FeatureCellMap {
    uint16_t *cells;
    int32_t width, height;
    int32_t valid;
    int32_t builtCount;
    const FeatureInstance *builtArray;
    int32_t largestSide;
};

// Generation of the feature set: + 1 on every change of the array.
void Features_BumpGeneration();
uint32_t Features_GetGeneration();

// A feature definition (one section of a features file). Added early for the
// ambient sounds; the feature module fills the table when it is built.
struct FeatureDef {
    char name[40];
    char description[40];
    uint8_t noDisplayInfo;
    char world[16];
    char category[24];
    char spriteFile[40];
    char sequence[40];
    char shadowSequence[40];
    int32_t shadowTransparency;
    int32_t noShadow;
    int32_t noDrawUnderGrey;
    char object[40];
    int32_t footprintX, footprintZ;   // 16-unit cells; below 1 counts as 1
    int32_t height;
    int32_t blocking;
    int32_t reclaimable;
    int32_t indestructible;
    int32_t damage;
    float sacredSite;
    float energy;
    int32_t autoReclaimable;
    int32_t decomposeTime;
    int32_t resurrectable;
    int32_t animatable;
    int32_t isBuilding;
    uint8_t isStone, isFrozen;
    char deadFeature[40];
    char soundClass[24];              // empty when the sound delay is below 1
    int32_t soundDelay;               // ticks
    int32_t soundVariance;            // ticks, 0 when none
    char burntFeature[40];
    char dieSequence[40], dieShadowSequence[40];
    char burnSequence[40], burnShadowSequence[40];
    char frontFlameSequence[40], backFlameSequence[40];
    int32_t flammable;
    int32_t spreadChance;
    int32_t sparkTime;
};

struct FeatureDefTable {
    FeatureDef *defs;
    int32_t count;
    int32_t capacity;
};
extern FeatureDefTable g_FeatureDefs;

// The definition at index, or NULL; the number of definitions.
const FeatureDef *Features_GetDef(int index);
int Features_GetDefCount();
// Footprint of feature `index` of the world in 16-unit cells (swapped when
// rotated); 1 x 1 for a bad index or definition.
void Features_GetFootprint(GameWorld *world, int index, int *outWidth, int *outHeight);
