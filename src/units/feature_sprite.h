// Sprites of features (trees, rocks, wreckage) and a few unit decorations:
// a sequence is loaded once, every frame decoded to 32-bit pixels, and kept so
// that drawing can ask for it by name every frame. A failed load stays as a
// failure. Emptied with the battle's definitions: the key leaves out the
// palette, which changes with the terrain world.
#pragma once
#include <cstdint>

struct PxaFile;

constexpr int FEATURE_SPRITE_MAX = 256;
constexpr int FEATURE_SPRITE_KEY = 40;  // 39 characters kept

struct FeatureSprite {
    char fileKey[FEATURE_SPRITE_KEY];      // "*name" for named sprites
    char sequenceKey[FEATURE_SPRITE_KEY];
    PxaFile *file;                         // kept open
    int32_t frameCount;
    uint32_t **frames;                     // NULL for a frame that cannot be read
    int32_t *widths, *heights, *xOffsets, *yOffsets;
    uint16_t *durations;                   // file-and-sequence sprites only
    int32_t loaded;
};

// The sequence of "data/anims/<file>.pxa" decoded with the palette (256
// ARGB entries), or NULL.
FeatureSprite *FeatureSprite_Get(const char *file, const char *sequence, const uint32_t *palette);
// The effect art named so (16-bit files first), decoded with the map
// palette, or NULL.
FeatureSprite *FeatureSprite_GetNamed(const char *name);
int FeatureSprite_Count();
// Frees every entry.
void FeatureSprite_Clear();
