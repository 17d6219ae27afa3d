/*
 * Installs a GpuOps table whose handlers append a GpuCall to the active recorder's list. In
 * kPassThrough they then forward to the SDL table and return its answer; in kOnly they answer by
 * themselves, and a texture is just a small heap record. The handlers are static and reach the
 * recorder through s_active, so they need one to be alive.
 */
#include "support/gpu_recorder.h"

#include "core/mem.h"

namespace {

GpuRecorder *s_active = nullptr;

// In kOnly mode textures carry this zeroed block as their handle: not null,
// so the accessors work, and SDL refuses it rather than crashing.
alignas(16) unsigned char s_fakeHandle[512];

}  // namespace

struct GpuRecorderOps {
    // call{} zeroes the plain fields, so what a handler does not set reads as 0. The returned
    // reference holds only until the next Add.
    static GpuCall &Add(GpuOp op, const GpuTexture *texture)
    {
        GpuCall call{};
        call.op = op;
        call.texture = texture;
        s_active->calls_.push_back(std::move(call));
        return s_active->calls_.back();
    }
    // Forwarding goes to the SDL table, not to previous_, so a table that was installed before the
    // recorder is not called.
    static const GpuOps &Next() { return *GPU_SdlOps(); }
    static bool Only() { return s_active->mode_ == GpuRecorder::kOnly; }

    // Recorded after the work, unlike the other calls, because the entry names the texture just
    // made. A failed upload is recorded with a null texture; in kOnly that includes null pixels or
    // a size below 1.
    static GpuTexture *Upload(AppContext *app, const void *pixels, int width, int height)
    {
        GpuTexture *texture = nullptr;
        if (!Only()) {
            texture = Next().uploadRGBA(app, pixels, width, height);
        } else if (pixels && width > 0 && height > 0) {
            texture = static_cast<GpuTexture *>(Mem_Calloc(1, sizeof(GpuTexture)));
            if (texture) {
                texture->handle = reinterpret_cast<SDL_Texture *>(s_fakeHandle);
                texture->width = width;
                texture->height = height;
            }
        }
        Add(GPU_OP_UPLOAD, texture);
        return texture;
    }
    static void Destroy(AppContext *app, GpuTexture *texture)
    {
        // Recorded while the texture still exists; afterwards the pointer in the entry is good for
        // comparison only.
        Add(GPU_OP_DESTROY, texture);
        // In kOnly just the record from Upload is freed. Its handle is the shared static block,
        // which must never reach SDL's destroy call.
        if (!Only())
            Next().destroyTexture(app, texture);
        else if (texture)
            Mem_Free(texture);
    }
    static int Geometry(AppContext *app, const GpuTexture *texture, const float *positions, const uint8_t *colours,
                        const float *texCoords, int vertexCount, const uint16_t *indices, int indexCount)
    {
        GpuCall &call = Add(GPU_OP_GEOMETRY, texture);
        call.vertexCount = vertexCount;
        call.indexCount = indexCount;
        // Two floats and four bytes a vertex: 3 vertices copy 6 floats and 12 colour bytes.
        // Texture coordinates and indices are not kept, only their counts.
        if (s_active->keepGeometry_ && vertexCount > 0) {
            if (positions) call.positions.assign(positions, positions + 2 * size_t(vertexCount));
            if (colours) call.colours.assign(colours, colours + 4 * size_t(vertexCount));
        }
        // Succeeds only with all four arrays and positive counts. The texture is not checked, so
        // an untextured draw passes.
        if (Only()) return positions && colours && texCoords && indices && vertexCount > 0 && indexCount > 0 ? 0 : -1;
        return Next().drawGeometryRaw(app, texture, positions, colours, texCoords, vertexCount, indices, indexCount);
    }
    static void Texture(AppContext *app, const GpuTexture *texture, const SDL_Rect *source, const SDL_Rect *dest)
    {
        GpuCall &call = Add(GPU_OP_TEXTURE, texture);
        // A null rectangle leaves zeros in the entry, but the original pointer is what gets
        // forwarded.
        if (source) call.source = *source;
        if (dest) call.dest = *dest;
        if (!Only()) Next().drawTexture(app, texture, source, dest);
    }
    static int Blend(AppContext *app, int mode)
    {
        Add(GPU_OP_BLEND, nullptr).mode = mode;
        if (!Only()) return Next().setDrawBlendMode(app, mode);
        // The previous draw blend mode, as the renderer would answer.
        int previous = GPU_BLEND_NONE;
        // The newest entry is this very call, so the search starts one before it. If mode 1 is set
        // and then mode 2, the second call returns 1. With no earlier blend call, or after
        // Clear(), the answer is GPU_BLEND_NONE.
        for (auto it = s_active->calls_.rbegin() + 1; it != s_active->calls_.rend(); ++it)
            if (it->op == GPU_OP_BLEND) {
                previous = it->mode;
                break;
            }
        return previous;
    }
    static void TextureBlend(GpuTexture *texture, int mode)
    {
        Add(GPU_OP_TEXTURE_BLEND, texture).mode = mode;
        if (!Only()) Next().setTextureBlendMode(texture, mode);
    }
    static int ScaleMode(GpuTexture *texture, int linear)
    {
        Add(GPU_OP_SCALE_MODE, texture).mode = linear;
        if (!Only()) return Next().setTextureScaleMode(texture, linear);
        // A null texture gives -1, yet the call is still in the list.
        return texture ? 0 : -1;
    }
    static void ColourMod(GpuTexture *texture, int red, int green, int blue, int alpha)
    {
        GpuCall &call = Add(GPU_OP_COLOUR_MOD, texture);
        call.colour[0] = red, call.colour[1] = green, call.colour[2] = blue, call.colour[3] = alpha;
        if (!Only()) Next().setTextureColorMod(texture, red, green, blue, alpha);
    }
};

namespace {

const GpuOps kRecorderOps = {GpuRecorderOps::Upload,       GpuRecorderOps::Destroy,
                             GpuRecorderOps::Geometry,     GpuRecorderOps::Texture,
                             GpuRecorderOps::Blend,        GpuRecorderOps::TextureBlend,
                             GpuRecorderOps::ScaleMode,    GpuRecorderOps::ColourMod};

}  // namespace

GpuRecorder::GpuRecorder(Mode mode) : mode_(mode)
{
    previous_ = GPU_SetOps(&kRecorderOps);
    s_active = this;
}

GpuRecorder::~GpuRecorder()
{
    // If the recorder's own table was already installed at construction, null is passed instead:
    // putting that table back would leave handlers in place that need s_active, which is cleared
    // next.
    GPU_SetOps(previous_ == &kRecorderOps ? nullptr : previous_);
    s_active = nullptr;
}

std::vector<GpuOp> GpuRecorder::Ops() const
{
    std::vector<GpuOp> ops;
    for (const GpuCall &call : calls_) ops.push_back(call.op);
    return ops;
}

// The pointers lead into calls_, so read them before more calls are recorded or Clear() runs.
std::vector<const GpuCall *> GpuRecorder::Of(GpuOp op) const
{
    std::vector<const GpuCall *> found;
    for (const GpuCall &call : calls_)
        if (call.op == op) found.push_back(&call);
    return found;
}
