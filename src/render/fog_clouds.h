// The fog of war of the classic view as drifting, breathing clouds: three
// layers of one tileable noise picture, tinted with the viewing side's fog
// colour and faded in by a smoothed not-in-sight density of the viewing
// seat's fog map. Never-explored ground is then covered by the plain fog.
// Every failure falls back to the dimmed cell fog for that frame.
#pragma once
#include <cstdint>

struct AppContext;
struct GameWorld;
struct GpuTexture;
struct SideRecord;

constexpr int FOGCLOUD_TEXTURE_SIZE = 512;
constexpr int FOGCLOUD_MAX_QUADS = 16383;  // keeps every index below 65536

struct FogCloudStyle {
    const char *side;
    float opacity, brightness, contrast;
};
// The style of a side record (NULL: the default one).
const FogCloudStyle *FogClouds_StyleFor(const SideRecord *side);

struct FogCloudBatch {
    AppContext *app;
    const GpuTexture *texture;
    int32_t quads;
    float *positions;   // 8 a quad
    uint8_t *colours;   // 16 a quad
    float *uv;          // 8 a quad
    uint16_t *indices;  // 6 a quad, filled once
};

// t: the cloud clock in milliseconds; colour: three bytes R, G, B.
void FogClouds_Draw(GameWorld *world, AppContext *app, uint32_t t, const SideRecord *side, const uint8_t *colour);
// Frees the texture (destroyed only on the renderer it was made on), the
// batch and the grids. app may be NULL.
void FogClouds_Free(AppContext *app);
void FogClouds_FreeBatch();
// The 512 x 512 R, G, B, A noise picture of brightness a and contrast b.
void FogClouds_MakeTexture(uint8_t *pixels, float a, float b);
// One strip 32 high at screen (x, y), w wide, corner alphas top-left,
// top-right, bottom-right, bottom-left, cut where its texture span crosses
// texel 512. A full batch is drawn and emptied first.
void FogClouds_AddQuad(FogCloudBatch *batch, float x, float y, float w, const float corners[4], float su, float sv,
                       float s, const uint8_t colour[3]);
// Draws what the batch holds and empties it.
void FogClouds_FlushBatch(FogCloudBatch *batch);
// The shared batch (allocated on first use; NULL when that fails).
FogCloudBatch *FogClouds_Batch();

// The window of fog cells a view needs and its smoothed grids: density
// G (0..256) and unexplored flags U over (rows + 4) x (cols + 4) cells, the
// cell (i, j) centred at world ((c0 + j) x 32 - 16, (r0 + i) x 32 - 16).
struct FogCloudWindow {
    int32_t c0, r0, cols, rows;  // D and N
};
FogCloudWindow FogClouds_Window(int scrollX, int scrollY, int viewWidth, int viewHeight);
// Fills the grids for the fog map (fw x fh cells); 0, or -1 when they
// cannot be allocated (the capacity is then 0).
int FogClouds_ComputeGrids(const uint8_t *map, int fw, int fh, const FogCloudWindow &win);
const uint16_t *FogClouds_Density();  // for tests
const uint8_t *FogClouds_Unexplored();  // for tests
// The breathing of the layers at t: J in 0.15..0.70.
float FogClouds_Breath(uint32_t t);
// The three layer alphas for an opacity at t.
void FogClouds_LayerAlphas(float opacity, uint32_t t, float out[3]);
