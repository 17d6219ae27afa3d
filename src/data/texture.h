// A thin layer over the platform renderer: static 32-bit textures, raw
// geometry, blend/scale/colour settings; and JPEG decoding.
#pragma once
#include <cstddef>
#include <cstdint>

struct SDL_Texture;
struct SDL_Rect;
struct AppContext;

// Blend modes as the views name them.
constexpr int GPU_BLEND_NONE = 0;
constexpr int GPU_BLEND_ALPHA = 1;
constexpr int GPU_BLEND_ADD = 2;

struct GpuTexture {
    SDL_Texture *handle;
    int32_t width;
    int32_t height;
};

// A static ABGR8888 texture from width x height pixels (bytes R, G, B, A),
// rows top to bottom. NULL on failure. Release with GPU_DestroyTexture.
GpuTexture *GPU_UploadRGBA(AppContext *app, const void *pixels, int width, int height);
void GPU_DestroyTexture(AppContext *app, GpuTexture *texture);
// positions: 2 floats a vertex; colours: 4 bytes R, G, B, A; texture
// coordinates: 2 floats (required even without a texture). 0, -1 when
// nothing was drawn for bad arguments, or the renderer's error code.
int GPU_DrawGeometryRaw(AppContext *app, const GpuTexture *texture, const float *positions, const uint8_t *colours,
                        const float *texCoords, int vertexCount, const uint16_t *indices, int indexCount);
void GPU_DrawTexture(AppContext *app, const GpuTexture *texture, const SDL_Rect *source, const SDL_Rect *dest);
// Sets the draw blend mode (other than 1 or 2: none); returns the previous one.
int GPU_SetDrawBlendMode(AppContext *app, int mode);
void GPU_SetTextureBlendMode(GpuTexture *texture, int mode);
// Nonzero flag: linear filtering, else nearest. The renderer's result.
int GPU_SetTextureScaleMode(GpuTexture *texture, int linear);
void GPU_SetTextureColorMod(GpuTexture *texture, int red, int green, int blue, int alpha);
SDL_Texture *GPU_GetSdlTexture(const GpuTexture *texture);
int GPU_GetTextureSize(const GpuTexture *texture, int *outWidth, int *outHeight);

// Largest JPEG side decoded; terrain chunks and portraits from map packs
// and mods stay far below it.
constexpr int JPG_MAX_SIDE = 2048;

// The drawing operations behind the GPU_* calls above (the accessors are not
// among them). The SDL renderer's table is the default; tests and benchmarks
// swap in one that records the calls.
struct GpuOps {
    GpuTexture *(*uploadRGBA)(AppContext *app, const void *pixels, int width, int height);
    void (*destroyTexture)(AppContext *app, GpuTexture *texture);
    int (*drawGeometryRaw)(AppContext *app, const GpuTexture *texture, const float *positions, const uint8_t *colours,
                           const float *texCoords, int vertexCount, const uint16_t *indices, int indexCount);
    void (*drawTexture)(AppContext *app, const GpuTexture *texture, const SDL_Rect *source, const SDL_Rect *dest);
    int (*setDrawBlendMode)(AppContext *app, int mode);
    void (*setTextureBlendMode)(GpuTexture *texture, int mode);
    int (*setTextureScaleMode)(GpuTexture *texture, int linear);
    void (*setTextureColorMod)(GpuTexture *texture, int red, int green, int blue, int alpha);
};
const GpuOps *GPU_SdlOps(void);  // for tests and benchmarks
// Replaces the table (NULL: the SDL renderer's); returns the one it replaced.
const GpuOps *GPU_SetOps(const GpuOps *ops);  // for tests and benchmarks

// Decodes a JPEG held in memory into width x height x 4 bytes R, G, B, A
// (alpha 255) from the engine allocator (free with Mem_Free). Only JPEG is
// accepted, and only up to JPG_MAX_SIDE pixels a side (read from the header
// before anything is allocated). 0 or -1; on failure the outputs are NULL,
// 0, 0.
int JPG_DecodeRGBA(const uint8_t *bytes, size_t length, uint8_t **outPixels, int *outWidth, int *outHeight);
// The JPEG's size from its header alone: 0, or -1 (the outputs then 0, 0).
int JPG_ReadSize(const uint8_t *bytes, size_t length, int *outWidth, int *outHeight);
