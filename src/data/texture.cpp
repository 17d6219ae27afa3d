/*
 * Draws textures and raw geometry through a replaceable table of functions, and turns JPEG data
 * into pixels ready for upload. The GPU_* drawing calls forward to the table s_ops points at,
 * which is the SDL one until GPU_SetOps swaps it, while the handle and size accessors read the
 * GpuTexture directly. JPG_DecodeRGBA gives R, G, B, A bytes, the layout GPU_UploadRGBA takes. The
 * pixels and the texture are separate allocations, released with Mem_Free and GPU_DestroyTexture.
 */
#include "data/texture.h"

#include <SDL2/SDL.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/appcontext.h"
#include "base/window_layer.h"
#include "core/mem.h"

namespace {

// A number other than the two named modes ends as no blending: mode 7 gives SDL_BLENDMODE_NONE.
SDL_BlendMode ToSdlBlend(int mode)
{
    if (mode == GPU_BLEND_ALPHA)
        return SDL_BLENDMODE_BLEND;
    if (mode == GPU_BLEND_ADD)
        return SDL_BLENDMODE_ADD;
    return SDL_BLENDMODE_NONE;
}

// Reverses ToSdlBlend for the three modes it can produce. An SDL mode without a number here, such
// as SDL_BLENDMODE_MOD, is reported as GPU_BLEND_NONE.
int FromSdlBlend(SDL_BlendMode mode)
{
    if (mode == SDL_BLENDMODE_BLEND)
        return GPU_BLEND_ALPHA;
    if (mode == SDL_BLENDMODE_ADD)
        return GPU_BLEND_ADD;
    return GPU_BLEND_NONE;
}

GpuTexture *SdlUploadRGBA(AppContext *app, const void *pixels, int width, int height)
{
    if (!app || !app->renderer || !pixels || width <= 0 || height <= 0)
        return nullptr;
    GpuTexture *texture = (GpuTexture *)Mem_Calloc(1, sizeof(GpuTexture));
    if (!texture)
        return nullptr;
    texture->width = width;
    texture->height = height;
    // SDL names this format by its packed 32-bit value; on a little-endian machine the bytes in
    // memory then run R, G, B, A.
    texture->handle =
        SDL_CreateTexture(app->renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, width, height);
    if (!texture->handle) {
        Mem_Free(texture);
        return nullptr;
    }
    // The last argument is the byte length of a row. Rows must be packed without padding: 100
    // pixels wide means 400 bytes.
    if (SDL_UpdateTexture(texture->handle, nullptr, pixels, width * 4) != 0) {
        // Printed before the clean-up, as SDL_GetError holds only the latest message.
        fprintf(stderr, "VGR GPU: failed to update GPU texture: %s\n", SDL_GetError());
        SDL_DestroyTexture(texture->handle);
        Mem_Free(texture);
        return nullptr;
    }
    return texture;
}

// The window layer has to let go of the handle before SDL destroys it. The struct is freed too, so
// the caller's pointer is dead afterwards.
void SdlDestroyTexture(AppContext *app, GpuTexture *texture)
{
    // A cursor frame may still stand on the window layer.
    if (texture)
        WindowLayer_Forget(texture->handle);
    if (!app || !texture || !texture->handle)
        return;
    SDL_DestroyTexture(texture->handle);
    texture->handle = nullptr;
    Mem_Free(texture);
}

int SdlDrawGeometryRaw(AppContext *app, const GpuTexture *texture, const float *positions, const uint8_t *colours,
                        const float *texCoords, int vertexCount, const uint16_t *indices, int indexCount)
{
    if (!app || !app->renderer || !positions || !colours || !texCoords || !indices || vertexCount <= 0 ||
        indexCount <= 0)
        return -1;
    // No texture is allowed: the triangles are then filled with the vertex colours alone.
    SDL_Texture *handle = texture ? texture->handle : nullptr;
    // The strides are 8 bytes a position, 4 a colour and 8 a texture coordinate, so each array
    // must be tightly packed. The final 2 is the byte size of one index.
    int rc = SDL_RenderGeometryRaw(app->renderer, handle, positions, 2 * sizeof(float),
                                   (const SDL_Color *)colours, 4, texCoords, 2 * sizeof(float), vertexCount,
                                   indices, indexCount, 2);
    if (rc != 0)
        fprintf(stderr, "GPU_DrawGeometryRaw: %s\n", SDL_GetError());
    return rc;
}

void SdlDrawTexture(AppContext *app, const GpuTexture *texture, const SDL_Rect *source, const SDL_Rect *dest)
{
    if (!app || !app->renderer || !texture || !texture->handle)
        return;
    // SDL takes a null source as the whole texture and a null dest as the whole render target.
    SDL_RenderCopy(app->renderer, texture->handle, source, dest);
}

// Hands back the old mode as a GPU_BLEND_* number, so a caller can pass it in again to restore it.
int SdlSetDrawBlendMode(AppContext *app, int mode)
{
    if (!app || !app->renderer)
        return 0;
    // Preset so that a failed query still returns a defined mode.
    SDL_BlendMode previous = SDL_BLENDMODE_NONE;
    SDL_GetRenderDrawBlendMode(app->renderer, &previous);
    SDL_SetRenderDrawBlendMode(app->renderer, ToSdlBlend(mode));
    return FromSdlBlend(previous);
}

void SdlSetTextureBlendMode(GpuTexture *texture, int mode)
{
    if (texture && texture->handle)
        SDL_SetTextureBlendMode(texture->handle, ToSdlBlend(mode));
}

int SdlSetTextureScaleMode(GpuTexture *texture, int linear)
{
    // Without a texture nothing was set: that is a failure, whatever the flag.
    if (!texture || !texture->handle)
        return -1;
    return SDL_SetTextureScaleMode(texture->handle, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

void SdlSetTextureColorMod(GpuTexture *texture, int red, int green, int blue, int alpha)
{
    if (!texture || !texture->handle)
        return;
    // A bare cast would wrap, turning 300 into 44; clamped, it becomes 255, and -5 becomes 0.
    auto clamp = [](int v) { return (Uint8)std::clamp(v, 0, 255); };
    // SDL stores both values in the texture, so they affect later draws until they are set again.
    SDL_SetTextureColorMod(texture->handle, clamp(red), clamp(green), clamp(blue));
    SDL_SetTextureAlphaMod(texture->handle, clamp(alpha));
}

// Filled by position, so the order must follow the members of GpuOps.
const GpuOps kSdlOps = {SdlUploadRGBA,       SdlDestroyTexture,      SdlDrawGeometryRaw,     SdlDrawTexture,
                         SdlSetDrawBlendMode, SdlSetTextureBlendMode, SdlSetTextureScaleMode, SdlSetTextureColorMod};
// Never null: it starts at the SDL table and GPU_SetOps replaces null with that table, which is
// why the forwarding calls don't test it.
const GpuOps *s_ops = &kSdlOps;

}  // namespace

const GpuOps *GPU_SdlOps(void) { return &kSdlOps; }

// Only the pointer is kept, so the table must outlive its use, with a function in each member a
// caller reaches. Passing the returned table back in undoes the swap.
const GpuOps *GPU_SetOps(const GpuOps *ops)
{
    const GpuOps *previous = s_ops;
    s_ops = ops ? ops : &kSdlOps;
    return previous;
}

GpuTexture *GPU_UploadRGBA(AppContext *app, const void *pixels, int width, int height)
{
    return s_ops->uploadRGBA(app, pixels, width, height);
}

void GPU_DestroyTexture(AppContext *app, GpuTexture *texture) { s_ops->destroyTexture(app, texture); }

int GPU_DrawGeometryRaw(AppContext *app, const GpuTexture *texture, const float *positions, const uint8_t *colours,
                        const float *texCoords, int vertexCount, const uint16_t *indices, int indexCount)
{
    return s_ops->drawGeometryRaw(app, texture, positions, colours, texCoords, vertexCount, indices, indexCount);
}

void GPU_DrawTexture(AppContext *app, const GpuTexture *texture, const SDL_Rect *source, const SDL_Rect *dest)
{
    s_ops->drawTexture(app, texture, source, dest);
}

int GPU_SetDrawBlendMode(AppContext *app, int mode) { return s_ops->setDrawBlendMode(app, mode); }
void GPU_SetTextureBlendMode(GpuTexture *texture, int mode) { s_ops->setTextureBlendMode(texture, mode); }
int GPU_SetTextureScaleMode(GpuTexture *texture, int linear) { return s_ops->setTextureScaleMode(texture, linear); }

void GPU_SetTextureColorMod(GpuTexture *texture, int red, int green, int blue, int alpha)
{
    s_ops->setTextureColorMod(texture, red, green, blue, alpha);
}

SDL_Texture *GPU_GetSdlTexture(const GpuTexture *texture) { return texture ? texture->handle : nullptr; }

// Either output may be null. On failure the outputs are left as they were.
int GPU_GetTextureSize(const GpuTexture *texture, int *outWidth, int *outHeight)
{
    if (!texture || !texture->handle)
        return -1;
    if (outWidth)
        *outWidth = texture->width;
    if (outHeight)
        *outHeight = texture->height;
    return 0;
}

int JPG_DecodeRGBA(const uint8_t *bytes, size_t length, uint8_t **outPixels, int *outWidth, int *outHeight)
{
    if (outPixels)
        *outPixels = nullptr;
    if (outWidth)
        *outWidth = 0;
    if (outHeight)
        *outHeight = 0;
    // The upper bound lets the length fit unsigned long even where that type has 32 bits.
    if (!bytes || length == 0 || !outPixels || !outWidth || !outHeight || length > 0x7FFFFFFF)
        return -1;
    // Only JPEG takes part.
    if (length < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return -1;
    tjhandle tj = tjInitDecompress();
    if (!tj)
        return -1;
    // The picture size comes from the header alone, and a size past the
    // limit is refused before anything is allocated for the pixels.
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    uint8_t *pixels = nullptr;
    // The size is judged only after the header was read. At the limit the block is 2048 x 2048 x 4
    // = 16777216 bytes.
    if (tjDecompressHeader3(tj, bytes, (unsigned long)length, &width, &height, &subsampling, &colourspace) == 0 &&
        width > 0 && height > 0 && width <= JPG_MAX_SIDE && height <= JPG_MAX_SIDE)
        pixels = (uint8_t *)Mem_Alloc((size_t)width * height * 4);
    // A damaged stream may still decode with a warning (the missing part
    // grey), as other decoders show such files; an error fails. The scan
    // limit stops progressive files built to take minutes.
    if (pixels && tjDecompress2(tj, bytes, (unsigned long)length, pixels, width, 0, height, TJPF_RGBA,
                                TJFLAG_LIMITSCANS) != 0 &&
        tjGetErrorCode(tj) != TJERR_WARNING) {
        Mem_Free(pixels);
        pixels = nullptr;
    }
    // Success and failure both pass here, after the error code has been read from tj.
    tjDestroy(tj);
    if (!pixels)
        return -1;
    *outPixels = pixels;
    *outWidth = width;
    *outHeight = height;
    return 0;
}

// JPG_MAX_SIDE is not applied: a 4000 x 3000 picture reports its size here, yet JPG_DecodeRGBA
// refuses it.
int JPG_ReadSize(const uint8_t *bytes, size_t length, int *outWidth, int *outHeight)
{
    if (!outWidth || !outHeight) return -1;
    *outWidth = 0;
    *outHeight = 0;
    if (!bytes || length < 2 || length > 0x7FFFFFFF || bytes[0] != 0xFF || bytes[1] != 0xD8) return -1;
    tjhandle tj = tjInitDecompress();
    if (!tj) return -1;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    const int read = tjDecompressHeader3(tj, bytes, (unsigned long)length, &width, &height, &subsampling, &colourspace);
    tjDestroy(tj);
    if (read != 0 || width <= 0 || height <= 0) return -1;
    *outWidth = width;
    *outHeight = height;
    return 0;
}
