// Sprites of features (trees, rocks, wreckage) and a few unit decorations:
// a sequence is loaded once, every frame decoded to 32-bit pixels, and kept so
// that drawing can ask for it by name every frame. A failed load stays as a
// failure. Emptied with the battle's definitions: the key leaves out the
// palette, which changes with the terrain world.
#pragma once
#include <cstdint>

struct AppContext;
struct GpuTexture;
struct PxaFile;
struct SDL_Renderer;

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
    // Textures of the frames for one renderer (FeatureSprite_GetFrame).
    GpuTexture **textures;
    AppContext *textureApp;
    SDL_Renderer *textureRenderer;
    int32_t textureGeneration;
};

// The sequence of "data/anims/<file>.pxa" decoded with the palette (256
// ARGB entries), or NULL.
FeatureSprite *FeatureSprite_Get(const char *file, const char *sequence, const uint32_t *palette);
// The effect art named so (16-bit files first), decoded with the map
// palette, or NULL.
FeatureSprite *FeatureSprite_GetNamed(const char *name);
int FeatureSprite_Count();  // for tests

// One decoded frame for drawings that upload pixels themselves (the 3D
// view): pixels R, G, B, A, width x height, owned by the cache.
struct FeatureSpriteFrame {
    const uint32_t *pixels;
    int32_t width, height, xOffset, yOffset;
    int32_t frameCount;  // of the sequence
};
struct FeatureDef;
constexpr int FEATURE_SPRITE_DIE = 0;
constexpr int FEATURE_SPRITE_BURN = 1;
constexpr int FEATURE_SPRITE_BACK_FLAME = 2;
constexpr int FEATURE_SPRITE_FRONT_FLAME = 3;
// Frame `frame` of the definition's own sequence: 1, or 0 when the frame
// cannot be had (no sequence, a frame past the end or not decoded).
int FeatureSprite_GetFramePixels(const FeatureDef *def, const uint32_t *palette, int frame, FeatureSpriteFrame *out);
// The same for the dying, burning and flame sequences (FEATURE_SPRITE_*).
int FeatureSprite_GetStateFramePixels(const FeatureDef *def, int kind, const uint32_t *palette, int frame,
                                      FeatureSpriteFrame *out);
// Frame `frame` of the definition's own sequence as a texture of the app's
// renderer (made at first use, kept with the sprite; frame 0 for a frame
// outside the sequence): the sequence's frame count, or 0 for a missing
// definition, renderer or sprite. The outputs may be NULL; on 0 they are
// cleared.
// For tests.
int FeatureSprite_GetFrame(const FeatureDef *def, AppContext *app, int frame, GpuTexture **texture, int *width,
                           int *height, int *xOffset, int *yOffset);
// The states of FeatureSprite_GetStateFrame.
constexpr int FEATURE_STATE_NORMAL = 0;
constexpr int FEATURE_STATE_BURNT = 1;
constexpr int FEATURE_STATE_STONE = 2;
constexpr int FEATURE_STATE_FROZEN = 3;
// The same for a state: the normal and burnt sequences of the sprite file,
// the stone and frozen animations by name (of the side Features_GetPetrifiedArt
// picks). A frame outside the sequence gives its last frame; 0 for a model
// feature, another state or missing art.
// For tests.
int FeatureSprite_GetStateFrame(const FeatureDef *def, int state, AppContext *app, int frame, GpuTexture **texture,
                                int *width, int *height, int *xOffset, int *yOffset);
// The texture override of a petrified (else frozen) model feature: the stone
// (frozen) animation of the side named by the first three letters of its
// model name (side 0 when none is), or NULL when it is neither or the side
// has no such animation.
const char *Features_GetPetrifiedArt(const FeatureDef *def);
// Frees every entry.
void FeatureSprite_Clear();
