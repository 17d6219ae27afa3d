/*
 * Stands in for the GL3D table with handlers that draw nothing: each handler that stands for a
 * drawing, state or resource call appends one GL3DCall to the active recorder, while the two
 * queries just answer from its settings. The handlers are static and find their recorder through
 * s_active, so a GL3D call needs a living recorder. Create calls hand out small heap records and
 * count them, and the matching free calls delete them and count down. Tests then read the list
 * through Ops() and Of().
 */
#include "support/gl3d_recorder.h"

#include <cstring>

namespace {

GL3DRecorder *s_active;
char s_fakeContext;  // marks the textures the recorder made

}  // namespace

struct GL3DRecorderOps {
    // The returned reference points into calls_ and holds only until the next Add, which may move
    // the vector. A handler must finish filling its entry before anything else is recorded.
    // GL3DCall{} also nulls object and texture, which have no default of their own.
    static GL3DCall &Add(GL3DOp op)
    {
        s_active->calls_.push_back(GL3DCall{});
        GL3DCall &c = s_active->calls_.back();
        c.op = op;
        return c;
    }
    // The attempt is recorded and counted even when SetReady(false) makes it fail with -1, so
    // Inits() counts tries, not successes.
    static int Init(SDL_Window *, SDL_Renderer *)
    {
        Add(GL3D_OP_INIT);
        ++s_active->inits_;
        return s_active->ready_ ? 0 : -1;
    }
    static void Shutdown() { Add(GL3D_OP_SHUTDOWN); }
    static int IsReady() { return s_active->ready_ ? 1 : 0; }
    static int NodesPerDraw() { return s_active->nodesPerDraw_; }
    static void Begin(SDL_Renderer *, int width, int height, const SDL_Rect *, float, float, float)
    {
        GL3DCall &c = Add(GL3D_OP_BEGIN);
        c.width = width;
        c.height = height;
    }
    static void End() { Add(GL3D_OP_END); }
    static void Camera(const float matrix[16], const float *, const float *)
    {
        // The camera matrix is kept in the entry's model field; a test reads it from there.
        std::memcpy(Add(GL3D_OP_CAMERA).model, matrix, 16 * sizeof(float));
    }
    static void Time(float) { Add(GL3D_OP_TIME); }
    static void Tint(const float colour[3], float mix)
    {
        GL3DCall &c = Add(GL3D_OP_TINT);
        // A null colour leaves the entry's tint at 0, 0, 0, while mix is still stored.
        if (colour) std::memcpy(c.tint, colour, sizeof c.tint);
        c.mix = mix;
    }
    static void Fog(GL3DTexture *texture, float, float) { Add(GL3D_OP_FOG).texture = texture; }
    static void ColourWrites(int flag) { Add(GL3D_OP_COLOUR_WRITES).flag = flag; }
    static void DepthWrites(int flag) { Add(GL3D_OP_DEPTH_WRITES).flag = flag; }
    static void Terrain(const GL3DMesh *mesh, const GL3DTexture *texture, int first, int count)
    {
        GL3DCall &c = Add(GL3D_OP_TERRAIN);
        c.object = mesh;
        c.texture = texture;
        c.firstIndex = first;
        c.indexCount = count;
    }
    static void Model(const GL3DMesh *mesh, const float model[16], const float *nodes, const uint8_t *hidden,
                      int nodeCount, const GL3DDrawRun *runs, int runCount, float alpha)
    {
        GL3DCall &c = Add(GL3D_OP_MODEL);
        c.object = mesh;
        std::memcpy(c.model, model, sizeof c.model);
        c.nodeCount = nodeCount;
        c.runCount = runCount;
        c.alpha = alpha;
        // The model matrix and the counts above are kept in either case; only the arrays depend on
        // KeepGeometry. A node is 12 floats, so nodeCount 2 copies 24 floats and 2 hidden flags.
        if (s_active->keepGeometry_) {
            c.nodes.assign(nodes, nodes + 12 * nodeCount);
            c.hidden.assign(hidden, hidden + nodeCount);
            c.runs.assign(runs, runs + runCount);
        }
    }
    static void Effects(const float *vertices, int vertexCount, const uint16_t *indices, int indexCount,
                        const GL3DTexture *texture, int alphaCut, int blend)
    {
        GL3DCall &c = Add(GL3D_OP_EFFECTS);
        c.vertexCount = vertexCount;
        c.indexCount = indexCount;
        c.texture = texture;
        c.alphaCut = alphaCut;
        c.blend = blend;
        if (s_active->keepGeometry_) {
            // An effect vertex is 9 floats: 4 vertices copy 36.
            c.vertices.assign(vertices, vertices + 9 * vertexCount);
            c.indices.assign(indices, indices + indexCount);
        }
    }
    static GL3DMesh *CreateMesh(int layout, const float *vertices, int vertexCount, const uint16_t *indices,
                                int indexCount)
    {
        GL3DCall &c = Add(GL3D_OP_CREATE_MESH);
        c.layout = layout;
        c.vertexCount = vertexCount;
        c.indexCount = indexCount;
        // A refused create stays in the list with its sizes but a null object and no geometry, and
        // the live count does not move.
        if (s_active->failCreates_) return nullptr;
        if (s_active->keepGeometry_) {
            // The floats per vertex depend on the layout. The cast comes first so that the product
            // is formed in size_t rather than int.
            c.vertices.assign(vertices, vertices + size_t(GL3D_LayoutFloats(layout)) * vertexCount);
            c.indices.assign(indices, indices + indexCount);
        }
        auto *mesh = new GL3DMesh{};
        mesh->layout = layout;
        mesh->vertexCount = vertexCount;
        mesh->indexCount = indexCount;
        c.object = mesh;
        ++s_active->liveMeshes_;
        return mesh;
    }
    // A null mesh is recorded but not counted down. After the delete the recorded pointer serves
    // for comparison only, and a later mesh may get the same address.
    static void FreeMesh(GL3DMesh *mesh)
    {
        Add(GL3D_OP_FREE_MESH).object = mesh;
        if (!mesh) return;
        delete mesh;
        --s_active->liveMeshes_;
    }
    // Shared by both texture creates, which record the same op. The layout tells them apart: 4
    // from CreateRGBA, 1 from CreateL8. The pixels themselves are not kept.
    static GL3DTexture *NewTexture(int width, int height, int layout)
    {
        GL3DCall &c = Add(GL3D_OP_CREATE_TEXTURE);
        c.width = width;
        c.height = height;
        c.layout = layout;
        if (s_active->failCreates_) return nullptr;
        auto *texture = new GL3DTexture{};
        texture->width = width;
        texture->height = height;
        texture->context = &s_fakeContext;
        c.object = texture;
        ++s_active->liveTextures_;
        return texture;
    }
    static GL3DTexture *CreateRGBA(const void *, int width, int height, int, int) { return NewTexture(width, height, 4); }
    static GL3DTexture *CreateL8(const uint8_t *, int width, int height) { return NewTexture(width, height, 1); }
    static void UpdateL8(GL3DTexture *texture, const uint8_t *bytes, int width, int height)
    {
        GL3DCall &c = Add(GL3D_OP_UPDATE_TEXTURE);
        c.object = texture;
        c.width = width;
        c.height = height;
        // The new pixels go into the vertices list, one float a byte: a 2 x 2 update adds 4
        // entries, and a byte of 255 becomes 255.0.
        if (s_active->keepGeometry_ && bytes)
            for (int i = 0; i < width * height; ++i) c.vertices.push_back(float(bytes[i]));
    }
    static void FreeTexture(GL3DTexture *texture)
    {
        Add(GL3D_OP_FREE_TEXTURE).object = texture;
        // Only textures that carry the recorder's mark were allocated by NewTexture, so only those
        // may be deleted and counted down. Others are just recorded.
        if (!texture || texture->context != &s_fakeContext) return;
        delete texture;
        --s_active->liveTextures_;
    }
};

namespace {

// The entries fill GL3DOps by position. Some neighbours share a signature, such as ColourWrites
// and DepthWrites, so swapping them would still compile and record the wrong op.
const GL3DOps kRecorderOps = {
    GL3DRecorderOps::Init,         GL3DRecorderOps::Shutdown,     GL3DRecorderOps::IsReady,
    GL3DRecorderOps::NodesPerDraw, GL3DRecorderOps::Begin,        GL3DRecorderOps::End,
    GL3DRecorderOps::Camera,       GL3DRecorderOps::Time,         GL3DRecorderOps::Tint,
    GL3DRecorderOps::Fog,          GL3DRecorderOps::ColourWrites, GL3DRecorderOps::DepthWrites,
    GL3DRecorderOps::Terrain,      GL3DRecorderOps::Model,        GL3DRecorderOps::Effects,
    GL3DRecorderOps::CreateMesh,   GL3DRecorderOps::FreeMesh,     GL3DRecorderOps::CreateRGBA,
    GL3DRecorderOps::CreateL8,     GL3DRecorderOps::UpdateL8,     GL3DRecorderOps::FreeTexture,
};

}  // namespace

GL3DRecorder::GL3DRecorder(int nodesPerDraw) : nodesPerDraw_(nodesPerDraw)
{
    // Set before the table goes in, so that a handler finds its recorder from the first call on.
    s_active = this;
    previous_ = GL3D_SetOps(&kRecorderOps);
}

GL3DRecorder::~GL3DRecorder()
{
    // The old table goes back first; after that no call through it needs s_active, which can then
    // be cleared.
    GL3D_SetOps(previous_);
    s_active = nullptr;
}

std::vector<GL3DOp> GL3DRecorder::Ops() const
{
    std::vector<GL3DOp> ops;
    for (const GL3DCall &c : calls_) ops.push_back(c.op);
    return ops;
}

// The pointers lead into calls_, so they hold only until the next recorded call or Clear().
std::vector<const GL3DCall *> GL3DRecorder::Of(GL3DOp op) const
{
    std::vector<const GL3DCall *> out;
    for (const GL3DCall &c : calls_)
        if (c.op == op) out.push_back(&c);
    return out;
}
