// Effect animations: one sequence of a sprite file in "data/anims/", shown by
// particles, shots, beams and ground decals. Each (file, sequence) pair is
// registered once and named by a small index everywhere else. Frame counts and
// durations are read from the file without decoding pixels (the simulation
// times effects by them); pixels are decoded into one RGBA strip on the
// first draw.
#pragma once
#include <cstdint>

struct AppContext;
struct GpuTexture;
struct PxaFile;
struct SDL_Renderer;

constexpr int FXANIM_MAX = 160;
constexpr int FXANIM_NAME = 40;  // 39 characters kept
constexpr int FXANIM_MAX_DURATIONS = 64;
// A strip above this many bytes is refused.
constexpr uint64_t FXANIM_MAX_STRIP_BYTES = 64ull << 20;

struct FxAnim {
    char file[FXANIM_NAME];
    char sequence[FXANIM_NAME];
    int32_t frameCount;  // decoded frames; 0 until loaded
    int32_t cellWidth, cellHeight;
    int32_t *frameWidths, *frameHeights, *frameXOffsets, *frameYOffsets;
    uint32_t *strip;  // frameCount cells of cellWidth, cellHeight rows
    GpuTexture *texture;
    SDL_Renderer *textureRenderer;
    int32_t textureSerial, textureGeneration;
    uint8_t loaded;  // loading was tried (also after a failure)
    uint8_t fxPalette;
    uint8_t translucent;
    uint8_t alpha;  // 255, or 80
    uint8_t additive;
    uint8_t glow;
    GpuTexture *glowTexture;  // owned by the drawing code
    uint8_t glowFailed;
    int32_t cachedFrameCount;  // 0 not read, -1 no art
    uint8_t durationsRead;
    int32_t durationCount;
    uint16_t durations[FXANIM_MAX_DURATIONS];
};

// Index of the (file, sequence) entry, added when absent; NULL or "" sequence
// means the file name. -1 for an empty or unsafe file name or a full table.
int FxAnim_Register(const char *file, const char *sequence);
// The entry, or NULL for an invalid index.
FxAnim *FxAnim_Get(int index);
// Marks the entry as effects art: its 8-bit frames decode in the effects
// palette, at alpha 80, or additive when `translucent` is set too. Set before
// the art is first drawn; does nothing for an invalid index.
void FxAnim_UseEffectsPalette(int index, int translucent);
int FxAnim_Count();  // for tests, benchmarks and fuzzers
// Opens the entry's art (16-bit files first); the sequence offset or -1.
// *outFile is released by the caller with Pxa_Close.
int32_t FxAnim_OpenArt(const FxAnim *entry, PxaFile **outFile, int *out16Bit);
int FxAnim_FrameCount(int index);
int FxAnim_DurationCount(int index);
int FxAnim_FrameDuration(int index, int frame);
// Length in ticks: each frame lasts 2 x max(duration, 1).
int FxAnim_GetDuration(int index);
// Frame to show at an age in ticks, the duration count once run out.
int FxAnim_FrameAt(int index, int age);
int FxAnim_LoadArt(FxAnim *entry);
// What a view needs to draw an entry's frames itself: the strip (frameCount
// cells of cellWidth x cellHeight, R, G, B, A), its texture when one is made,
// and per frame the size and offsets (owned by the entry).
struct FxAnimFrames {
    const uint32_t *strip;
    GpuTexture *texture;
    int32_t frameCount, cellWidth, cellHeight;
    const int32_t *widths, *heights, *xOffsets, *yOffsets;
};
// Loads the entry's art when needed and fills *out: the frame count, or 0
// for a NULL output, an index outside the table or art that fails to load.
int FxAnim_GetFrames(int index, FxAnimFrames *out);  // for tests
int FxAnim_EnsureTexture(AppContext *app, int index);

// Art generation: raised at every battle reset so that textures and strips
// decoded with an earlier battle's palette are made again.
int32_t FxAnim_ArtGeneration();
// The battle reset: frees pixels and textures, clears their loaded flags and
// raises the art generation (old textures are dropped at their next use).
// Registrations and timings stay.
void FxAnim_ResetArt();
// Forgets every entry (tests and shutdown).
void FxAnim_Shutdown(AppContext *app);
