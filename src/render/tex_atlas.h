// Texture atlases of the unit model textures ("textures/*.pxa"): every file
// becomes one group, its named sequences packed onto a 1024-wide page of
// palette indices, animated sequences laid out frame by frame, team-coloured
// sequences kept per team colour. Textures are made lazily, per group and
// team colour. Faces are lit either from bands (copies of the page, each in
// one row of the palette's shade ramp) or, in GPU shading, by a shader that
// looks each texel's index up in the ramp. Also keeps the palette cache with
// shade tables and the clocks of animated textures.
#pragma once
#include <cstdint>

#include "units/mesh.h"

struct AppContext;
struct GpuTexture;
struct GL3DTexture;

constexpr int TEXATLAS_PAGE_SIDE = 1024;
constexpr int TEXATLAS_MAX_SEQUENCE_SIDE = 512;
constexpr int TEXATLAS_TEAM_COLOURS = 10;
constexpr int TEXATLAS_MAX_PALETTES = 16;
constexpr int TEXATLAS_MAX_BANDS = 9;
constexpr int TEXATLAS_RAMP_BYTES = TEXATLAS_SHADE_ROWS * 256;
constexpr uint16_t TEXATLAS_CLEAR_INDEX = 256;

struct TexAtlasPalette {
    char name[64];
    uint32_t colours[256];  // bytes R, G, B, A in memory
    uint32_t shade[TEXATLAS_SHADE_ROWS][256];
    uint8_t ramp[TEXATLAS_SHADE_ROWS][256];
    uint8_t key[256];
    uint8_t hasRamp, loaded;
    GL3DTexture *rampTexture;
};

struct TexAtlasSequence {
    char name[32];
    int32_t width, height;
    int32_t frameCount;
    int32_t fileOffset;
    uint16_t *pixels;  // owned; 256 transparent
};

struct TexAtlasAnim {
    int32_t frameCount;
    float frameWidth;  // texture units
    float offset;      // texture units
    uint16_t *durations;
};

struct TexAtlasEntry {
    char name[32];
    int32_t group;
    float left, top, right, bottom;
    int32_t anim;  // 1-based, 0 none
};

struct TexAtlasPlacement {
    int32_t x, y, width, height;
};

struct TexAtlasGroup {
    uint16_t *page;
    int32_t rows, bands, textureHeight;
    int32_t highestShadeRow;
    TexAtlasPalette *palette;
    TexAtlasBandInfo bandInfo;
    uint8_t teamColour;
    char name[160];
    TexAtlasPlacement *placements;
    uint8_t *teamFlags;
    int32_t entryCount;
    GpuTexture *textures[TEXATLAS_TEAM_COLOURS];
    GL3DTexture *indexTextures[TEXATLAS_TEAM_COLOURS];
};

// Loading and freeing. LoadAll: 0, or -1 (no app, no world palette, no
// texture file, nothing built); 0 at once when already loaded.
int TexAtlas_LoadAll(AppContext *app);
void TexAtlas_FreeAll(AppContext *app);
// The "GpuShading" option (default 1), handed over by the program at start.
void TexAtlas_SetGpuShadingOption(int asked);
// Registers the atlas's calls with the mesh baker and the model tree dump.
void TexAtlas_Register();
// For tests.
int TexAtlas_IsLoaded();
int TexAtlas_GpuShading();  // for tests

// Lookups.
GpuTexture *TexAtlas_GetTexture(const char *name, int colour, float outRegion[4]);
const TexAtlasEntry *TexAtlas_FindEntry(const char *name);
int TexAtlas_FindAnim(const char *name);
float TexAtlas_AnimOffset(int anim);
void TexAtlas_TickAnims(uint32_t clock);
int TexAtlas_GroupForTexture(const GpuTexture *texture, TexAtlasBandInfo *out);
float TexAtlas_BandOffset(const TexAtlasBandInfo *info, int shadeRow);
int TexAtlas_GpuShadeTextures(const GpuTexture *texture, GL3DTexture **outIndex, GL3DTexture **outRamp);

// Palettes: a cache of 16 names (failures included) under "data/palettes/".
const uint32_t (*TexAtlas_PaletteColors(const char *name))[256];
TexAtlasPalette *TexAtlas_LoadPalette(const char *name);
// Empties the palette cache (tests and the fuzzer: each input its own ramp).
void TexAtlas_ForgetPalettes();

// Shade bands: rows noted as used, trimmed once before any texture exists.
void TexAtlas_NoteShadeUse(const char *name, int shadeRow);
int TexAtlas_NeedsBandTrim();
void TexAtlas_TrimShadeBands();
void Units_NoteModelShadeUse(const char *modelName, int shadeRow);

// The parts, open for tests and the fuzzer.
int TexAtlas_BuildGroup(const char *path);
// Sequences of the file at frame f (outside the file's frames: skipped when
// strict, else frame 0). Free with TexAtlas_FreeSequences. -1 when the file
// cannot be opened.
int TexAtlas_DecodeSequences(const char *path, const TexAtlasPalette *palette, int frame, int strict,
                             TexAtlasSequence **out, int *outCount);
void TexAtlas_FreeSequences(TexAtlasSequence *sequences, int count);
// Shelf packing on the 1024-square page, tallest first: rows used, or -1
// when a sequence does not fit. widths/heights in, placements out (by input
// position).
int TexAtlas_PackShelves(const int32_t *widths, const int32_t *heights, int count, TexAtlasPlacement *out);
void TexAtlas_BuildBandInfo(const uint32_t colours[256], const uint8_t (*ramp)[256], int bands, float bandHeight,
                            TexAtlasBandInfo *out);
void TexAtlas_BuildShadeTable(TexAtlasPalette *palette, const char *name);
int TexAtlas_LoadShadeRamp(const char *name, uint8_t out[TEXATLAS_SHADE_ROWS][256]);
double TexAtlas_MegabytesPerColour();
// Read-only views for tests.
int TexAtlas_GroupCount();
const TexAtlasGroup *TexAtlas_Group(int index);  // for tests
int TexAtlas_EntryCount();  // for fuzzers
const TexAtlasEntry *TexAtlas_Entry(int index);  // for fuzzers
// The default band info: one band of height 0, every row in band 0 at 255.
void TexAtlas_DefaultBandInfo(TexAtlasBandInfo *out);
