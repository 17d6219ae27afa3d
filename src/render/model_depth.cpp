// The depth-tested model path over GL3D's classic batch.
#include "render/model_depth.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/appcontext.h"
#include "core/mem.h"
#include "data/texture.h"
#include "render/gl3d.h"
#include "render/model_raster.h"
#include "render/tex_atlas.h"

namespace {

// Draws instances of a baked mesh through GL3D's classic batch, turning vertex heights into
// depths. Mesh_DrawDepthTested opens the batch when needed, reserves a slice per instance, finds
// lowest heights, emits triangles per texture group and hands them to Mesh_SubmitDepthBatch, which
// packs the vertices they use. The state in g_State outlives a call, so the batch stays open
// across meshes until ModelDepth_CloseBatch, and slices go on from where the last mesh stopped.
// The scratch arrays in g_Depth are shared by these steps, so they must be sized before they are
// filled.
struct DepthBatchState {
    int32_t availability = 0;  // -1 off, 0 undecided, 1 on
    int32_t rendererSerial = -1;
    int32_t open = 0;
    int32_t position = 0;
    int32_t budget = 0;
    int32_t clears = 0;
};
DepthBatchState g_State;

// Scratch arrays that grow on demand. vertices, stamps and remap share vertexCapacity; remap[v] is
// valid only while stamps[v] equals stamp, which saves clearing it for each submission.
struct DepthBuffers {
    int32_t vertexCapacity = 0;
    DepthVertex *vertices = nullptr;
    uint32_t *stamps = nullptr;
    uint16_t *remap = nullptr;
    uint32_t stamp = 0;
    int32_t indexCapacity = 0;
    uint16_t *indices = nullptr;
    int32_t instanceCapacity = 0;
    float *lowest = nullptr;
    // Per instance, the index its clipped vertices start at; Mesh_SubmitDepthBatch uses it to find
    // the owner of a vertex past the projected ones.
    int32_t *splitStart = nullptr;
};
DepthBuffers g_Depth;

int (*g_BeginHook)(void *renderer, int clearDepth);

// A nonzero answer from the hook counts as a failed begin, and GL3D is then not touched.
int Begin(SDL_Renderer *renderer, int clear)
{
    if (g_BeginHook && g_BeginHook(renderer, clear) != 0) return -1;
    return GL3D_BeginClassic(renderer, clear);
}

// The triangles of one instance in the order the path emits them: with a
// face map, runs of equal piece from the last run to the first, each run
// in index order (so later pieces are drawn first and earlier ones win
// ties of equal depth); else index order.
int EmitInstance(const BakedMesh *mesh, const MeshBatch &grp, int offset, int indexPos, int *vertexPos)
{
    const int first = grp.firstIndex / 3, end = (grp.firstIndex + grp.indexCount) / 3;
    auto emit = [&](int t) {
        const int a = mesh->indices[3 * t] + offset, b = mesh->indices[3 * t + 1] + offset,
                  c = mesh->indices[3 * t + 2] + offset;
        // Clipping may append vertices, so indexPos and vertexPos both carry over to the next
        // triangle.
        if (Mesh_IsFrontFacing(a, b, c)) indexPos = Mesh_EmitTriangleClipped(a, b, c, indexPos, vertexPos);
    };
    if (!mesh->triangleKeys) {
        for (int t = first; t < end; t++) emit(t);
        return indexPos;
    }
    int runEnd = end;
    while (runEnd > first) {
        int runStart = runEnd - 1;
        // The piece is the key without its low 12 bits. For triangles of pieces 0, 0, 1, 1, 1 the
        // loop emits 2, 3, 4 and then 0, 1.
        const uint32_t piece = mesh->triangleKeys[runStart] >> 12;
        while (runStart > first && (mesh->triangleKeys[runStart - 1] >> 12) == piece) runStart--;
        for (int t = runStart; t < runEnd; t++) emit(t);
        runEnd = runStart;
    }
    return indexPos;
}

}  // namespace

void ModelDepth_SetBeginHook(int (*begin)(void *renderer, int clearDepth)) { g_BeginHook = begin; }

DepthBatchInfo ModelDepth_Info()
{
    return {g_State.availability, g_State.open, g_State.position, g_State.budget, g_State.clears};
}

// Answers from the cached decision where it can. A yes is checked again against GL3D's current
// renderer; a no holds until the renderer generation changes or ModelDepth_Forget runs.
int Units_ModelDepthAvailable(AppContext *app)
{
    if (!app) return 0;
    if (app->rendererGeneration != g_State.rendererSerial) {
        g_State.rendererSerial = app->rendererGeneration;
        g_State.availability = 0;
    }
    if (g_State.availability == -1) return 0;
    if (g_State.availability == 1 && GL3D_IsReady() && GL3D_GetRenderer() == app->renderer) return 1;
    // Recorded as off first, so that each early return below leaves a lasting no.
    g_State.availability = -1;
    const char *env = getenv("VGR_MODEL_DEPTH");
    if (env && env[0] == '0') return 0;
    if (!app->renderer) return 0;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(app->renderer, &info) != 0 || !info.name || strncmp(info.name, "opengl", 6) != 0) return 0;
    if (GL3D_Init(app->window, app->renderer) != 0 || GL3D_GetRenderer() != app->renderer) return 0;
    g_State.availability = 1;
    return 1;
}

// Keeps position, so a later batch can go on in the unused slices without clearing depth.
void ModelDepth_CloseBatch()
{
    if (!g_State.open) return;
    GL3D_EndClassic();
    g_State.open = 0;
}

// With no batch open, position 0 makes the next begin clear the depth buffer.
void ModelDepth_ResetPosition() { g_State.position = 0; }

void ModelDepth_Forget()
{
    // Must come before the reset, which would wipe the open flag and leave GL3D's batch without
    // its end call.
    ModelDepth_CloseBatch();
    g_State = DepthBatchState{};
}

void ModelDepth_FreeBuffers()
{
    Mem_FreeIfSet(g_Depth.vertices);
    Mem_FreeIfSet(g_Depth.stamps);
    Mem_FreeIfSet(g_Depth.remap);
    Mem_FreeIfSet(g_Depth.indices);
    Mem_FreeIfSet(g_Depth.lowest);
    Mem_FreeIfSet(g_Depth.splitStart);
    g_Depth = {};
}

// Returns 0, or -1 when memory runs out. New arrays are allocated before the old ones are freed,
// so a failed group keeps its former arrays. Growth does not copy contents.
int Mesh_EnsureDepthBuffers(int vertices, int indices, int instances)
{
    DepthBuffers &d = g_Depth;
    if (vertices > d.vertexCapacity) {
        const int cap = vertices * 2;
        auto *v = static_cast<DepthVertex *>(Mem_Alloc(size_t(cap) * sizeof(DepthVertex)));
        // Zeroed because stamp restarts at 0 and is raised before use, so no entry matches by
        // chance.
        auto *s = static_cast<uint32_t *>(Mem_Calloc(size_t(cap), sizeof(uint32_t)));
        auto *r = static_cast<uint16_t *>(Mem_Alloc(size_t(cap) * sizeof(uint16_t)));
        if (!v || !s || !r) {
            Mem_FreeIfSet(v);
            Mem_FreeIfSet(s);
            Mem_FreeIfSet(r);
            return -1;
        }
        Mem_FreeIfSet(d.vertices);
        Mem_FreeIfSet(d.stamps);
        Mem_FreeIfSet(d.remap);
        d.vertices = v;
        d.stamps = s;
        d.remap = r;
        d.vertexCapacity = cap;
        d.stamp = 0;
    }
    if (indices > d.indexCapacity) {
        const int cap = indices * 2;
        auto *ix = static_cast<uint16_t *>(Mem_Alloc(size_t(cap) * sizeof(uint16_t)));
        if (!ix) return -1;
        Mem_FreeIfSet(d.indices);
        d.indices = ix;
        d.indexCapacity = cap;
    }
    // Growing here drops lowest and splitStart. Mesh_DrawDepthTested therefore sizes them before
    // filling, and the later call with the same instance count leaves them in place.
    if (instances + 1 > d.instanceCapacity) {
        const int cap = instances + 1;
        auto *lo = static_cast<float *>(Mem_Alloc(size_t(cap) * sizeof(float)));
        auto *ss = static_cast<int32_t *>(Mem_Alloc(size_t(cap) * sizeof(int32_t)));
        if (!lo || !ss) {
            Mem_FreeIfSet(lo);
            Mem_FreeIfSet(ss);
            return -1;
        }
        Mem_FreeIfSet(d.lowest);
        Mem_FreeIfSet(d.splitStart);
        d.lowest = lo;
        d.splitStart = ss;
        d.instanceCapacity = cap;
    }
    return 0;
}

float ModelDepth_Value(float height, float lowest, int slice, int budget)
{
    const double t = std::floor(double(height - lowest) * 25.6);
    // Sub-levels start at 1 and stop at 16383, reached about 640 height units up. With height 1
    // above lowest, slice 2 and budget 4, t is 25, v is 26 and the depth is (32768 + 26) / 65536,
    // about 0.5004.
    int64_t v = (t >= 0 && t < 2147483647.0) ? int64_t(t) + 1 : 1;
    v = std::min<int64_t>(v, DEPTH_SUBLEVELS - 1);
    const double slices = double(std::max(budget, 1)) * DEPTH_SUBLEVELS;
    return float((double(slice) * DEPTH_SUBLEVELS + double(v)) / slices);
}

void Mesh_SubmitDepthBatch(const GpuTexture *texture, int vertexTotal, int indexCount, int vertexBase,
                           int verticesPerInstance, int firstInstance, int instanceCount, int firstSlice, int pass)
{
    const ModelDrawBuffers *b = Mesh_DrawBuffers();
    if (Mesh_EnsureDepthBuffers(b->vertexCapacity, indexCount, instanceCount) != 0) return;
    DepthBuffers &d = g_Depth;
    // After the counter wraps to 0, old stamps could match again, so they are cleared and counting
    // restarts at 1.
    if (++d.stamp == 0) {
        memset(d.stamps, 0, size_t(d.vertexCapacity) * sizeof(uint32_t));
        d.stamp = 1;
    }
    const int n = std::max(verticesPerInstance, 1);
    int packed = 0;
    for (int i = 0; i < indexCount; i++) {
        const int v = b->indices[i];
        if (d.stamps[v] != d.stamp) {
            d.stamps[v] = d.stamp;
            int j;
            if (v < vertexTotal) {
                // A projected vertex gives its instance by division: with 100 vertices each, base
                // 0 and firstInstance 1, vertex 250 belongs to 2 - 1 = 1.
                j = (v - vertexBase) / n - firstInstance;
            } else {
                // A clipped vertex belongs to the last instance starting at or before it.
                // Instances that added none share a start with their successor, which rightly
                // wins.
                j = 0;
                for (int k = 0; k < instanceCount; k++)
                    if (d.splitStart[k] <= v) j = k;
            }
            j = std::clamp(j, 0, std::max(instanceCount - 1, 0));
            DepthVertex &o = d.vertices[packed];
            o.x = b->screen[2 * v];
            o.y = b->screen[2 * v + 1];
            o.depth = ModelDepth_Value(b->height[v], d.lowest[j], firstSlice + j, g_State.budget);
            o.u = b->uv[2 * v];
            o.v = b->uv[2 * v + 1];
            const uint32_t c = b->colour[v];
            o.r = float(c & 0xFF) / 255.0f;
            o.g = float((c >> 8) & 0xFF) / 255.0f;
            o.b = float((c >> 16) & 0xFF) / 255.0f;
            o.a = float(c >> 24) / 255.0f;
            o.shadeRow = float(b->shadeRow[v]);
            d.remap[v] = uint16_t(packed++);
        }
        d.indices[i] = d.remap[v];
    }
    GL3DTexture *indexTexture = nullptr, *rampTexture = nullptr;
    TexAtlas_GpuShadeTextures(texture, &indexTexture, &rampTexture);
    GL3D_DrawClassic(texture ? GPU_GetSdlTexture(texture) : nullptr, indexTexture, rampTexture,
                     reinterpret_cast<const float *>(d.vertices), packed, d.indices, indexCount, pass);
}

int Mesh_DrawDepthTested(AppContext *app, const BakedMesh *mesh, int instances, int vertexTotal, int translucent)
{
    const int n = mesh->vertexCount;
    int done = 0;
    ModelDrawBuffers *b = Mesh_DrawBuffers();
    while (done < instances) {
        // A full batch is closed here so that the next one starts with cleared depth. Later
        // instances lie nearer anyway, so the clear does not change who covers whom.
        if (g_State.open && g_State.position >= g_State.budget) ModelDepth_CloseBatch();
        if (!g_State.open) {
            if (!Units_ModelDepthAvailable(app)) return done;
            const int clear = !(g_State.position != 0 && g_State.position < g_State.budget);
            if (Begin(app->renderer, clear) != 0) {
                const int bits = GL3D_GetClassicDepthBits();
                // Too few depth bits turn the path off; other begin failures leave the decision
                // alone, so a later call may try again.
                if (bits >= 1 && bits <= 15) g_State.availability = -1;
                return done;
            }
            const int bits = GL3D_GetClassicDepthBits();
            // A slice needs 14 bits, and the rest count slices: 16 bits give 4, 24 bits give 1024,
            // which is also the limit.
            g_State.budget = bits > 15 ? 1 << std::min(bits - 14, 10) : 0;
            if (clear) {
                g_State.position = 0;
                g_State.clears++;
            }
            // Set before the budget check, since ModelDepth_CloseBatch does nothing while open is
            // 0.
            g_State.open = 1;
            if (g_State.budget <= 0) {
                ModelDepth_CloseBatch();
                return done;
            }
        }
        // With budget 4 and position 0, ten opaque instances go as 4, 4 and 2.
        const int k = std::min(translucent ? 1 : instances - done, g_State.budget - g_State.position);
        if (Mesh_EnsureDepthBuffers(b->vertexCapacity, 3, k) != 0) return done;
        for (int j = 0; j < k; j++) {
            float lowest = 1e30f;
            const int off = (done + j) * n;
            // Vertices of colour 0 do not count towards the lowest; an instance without others
            // uses 0.
            for (int v = 0; v < n; v++)
                if (b->colour[off + v] != 0) lowest = std::min(lowest, b->height[off + v]);
            g_Depth.lowest[j] = lowest > 1e29f ? 0.0f : lowest;
        }
        const int firstSlice = g_State.position;
        g_State.position += k;
        const int passes[2] = {translucent ? GL3D_PASS_DEPTH_ONLY : GL3D_PASS_OPAQUE, GL3D_PASS_TRANSLUCENT};
        // Passes are the outer loop, so a translucent instance has the depth of its texture groups
        // laid down before the colour pass begins.
        for (int p = 0; p < (translucent ? 2 : 1); p++)
            for (int gi = 0; gi < mesh->batchCount; gi++) {
                const MeshBatch &grp = mesh->batches[gi];
                // Clipped vertices restart at vertexTotal for each group, which works because the
                // previous group has already been submitted.
                int indexPos = 0, vertexPos = vertexTotal;
                for (int j = 0; j < k; j++) {
                    g_Depth.splitStart[j] = vertexPos;
                    indexPos = EmitInstance(mesh, grp, (done + j) * n, indexPos, &vertexPos);
                }
                if (indexPos > 0)
                    Mesh_SubmitDepthBatch(grp.texture, vertexTotal, indexPos, 0, n, done, k, firstSlice, passes[p]);
            }
        done += k;
    }
    return done;
}
