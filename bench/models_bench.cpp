// The classic view's model drawing, without a renderer (the draw calls go
// to a table that only counts them): a chunk of 100 small units projected,
// shaded and drawn height-sorted; one building of 12 boxes ordered by its
// overlaps, cold (a new cache entry each time) and cached (nothing moved);
// and the atlas's shelf packing of 200 sequences with the band table of a
// ramp. A frame holds a few chunks and a few dozen buildings: the cached
// building should cost microseconds, the cold one well under a millisecond.
#include <benchmark/benchmark.h>

#include <vector>

#include "data/texture.h"
#include "datakit/pcx.h"
#include "datakit/textures.h"
#include "render/model_order.h"
#include "render/model_raster.h"
#include "render/tex_atlas.h"
#include "units/obj3d.h"

namespace {

int g_Draws;
int CountDraw(AppContext *, const GpuTexture *, const float *, const uint8_t *, const float *, int, const uint16_t *,
              int)
{
    g_Draws++;
    return 0;
}

struct NoRenderer {
    GpuOps ops;
    const GpuOps *old;
    NoRenderer() : ops(*GPU_SdlOps()), old(nullptr)
    {
        ops.drawGeometryRaw = CountDraw;
        old = GPU_SetOps(&ops);
    }
    ~NoRenderer() { GPU_SetOps(old); }
};

BakedMesh *Bake(const KitQ3mNode &root)
{
    std::vector<uint8_t> bytes = KitQ3m_Write(root);
    Q3MNode *node = Obj3D_ParseNode(bytes.data(), uint32_t(bytes.size()), 0);
    BakedMesh *mesh = node ? Mesh_Bake(node, nullptr, 0, nullptr) : nullptr;
    Obj3D_FreeNode(node);
    return mesh;
}

// Twelve boxes of a town hall, crossing and standing on each other.
KitQ3mNode TownHall()
{
    const int32_t u = 65536;
    KitQ3mNode root = KitQ3m_ViewBox("hall", 24 * u, 6 * u, 12 * u, "", KIT_PAL_BLUE);
    for (int i = 0; i < 11; i++) {
        KitQ3mNode b = KitQ3m_ViewBox("part" + std::to_string(i), (4 + i % 4) * u, (3 + i % 5) * u, (6 + i % 3) * u, "",
                                      uint8_t(16 + i));
        b.x = (i * 7 % 40 - 20) * u;
        b.z = (i * 11 % 20 - 10) * u;
        b.y = (i % 3) * 4 * u;
        root.children.push_back(std::move(b));
    }
    return root;
}

void Project(const BakedMesh *m, int instances)
{
    ModelDrawBuffers *b = Mesh_DrawBuffers();
    Mesh_ComputePieceTransforms(m, nullptr, b->nodes);
    for (int k = 0; k < instances; k++) {
        Mesh_ShadeFaces(m, b->nodes, nullptr, 0, 0.1f * float(k), 0, 0, &kShadeFull);
        ModelPlacement p{};
        p.x = float(20 * (k % 10));
        p.z = float(20 * (k / 10));
        p.heading = 0.1f * float(k);
        p.alphaFactor = 255;
        Mesh_ProjectPlaced(m, &p, 1.0f, k * m->vertexCount);
    }
}

void BM_ChunkSortedByHeight(benchmark::State &state)
{
    NoRenderer none;
    BakedMesh *m = Bake(KitQ3m_TwoPieceCube(8, ""));
    const int n = 100;
    Mesh_PrepareChunk(m, n);
    for (auto _ : state) {
        Project(m, n);
        Mesh_DrawSortedByHeight(nullptr, m, n, n * m->vertexCount);
    }
    state.counters["triangles"] = double(m->triangleCount * n);
    Mesh_Free(m);
    Units_FreeDrawBuffers();
}
BENCHMARK(BM_ChunkSortedByHeight)->Unit(benchmark::kMicrosecond);

void BM_OrderBuilding(benchmark::State &state)
{
    const bool cached = state.range(0) != 0;
    BakedMesh *m = Bake(TownHall());
    Mesh_PrepareChunk(m, 1);
    Project(m, 1);
    ModelDrawBuffers *b = Mesh_DrawBuffers();
    int key = 0, count = 0;
    for (auto _ : state) {
        OrderContext ctx = {cached ? 0 : key++ % ORDER_CACHE_ENTRIES, 0, 0, 0, 0, 0, 0};
        ModelOrder_SetContext(&ctx);
        count = Mesh_BuildTriangleList(m, 0, 1);
        Mesh_OrderTriangles(m, b->triangles, count);
        if (!cached) {
            // The next use of this key starts afresh.
            state.PauseTiming();
            ModelOrder_FreeAll();
            state.ResumeTiming();
        }
    }
    ModelOrder_SetContext(nullptr);
    state.counters["triangles"] = double(count);
    state.counters["pair tests"] = double(ModelOrder_TakePairTests()) / double(state.iterations());
    Mesh_Free(m);
    Units_FreeDrawBuffers();
}
BENCHMARK(BM_OrderBuilding)->Arg(0)->Arg(1)->ArgNames({"cached"})->Unit(benchmark::kMicrosecond);

void BM_AtlasPackAndBands(benchmark::State &state)
{
    std::vector<int32_t> w(200), h(200);
    for (int i = 0; i < 200; i++) {
        w[size_t(i)] = 8 + (i * 37) % 57;
        h[size_t(i)] = 8 + (i * 53) % 41;
    }
    std::vector<TexAtlasPlacement> out(200);
    const KitPalette pal = Kit_DefaultPalette();
    std::vector<uint8_t> ramp = KitShd_Ramp(pal);
    uint32_t colours[256];
    for (int i = 0; i < 256; i++) colours[i] = pal.rgb[i][0] | pal.rgb[i][1] << 8 | pal.rgb[i][2] << 16 | 0xFF000000u;
    TexAtlasBandInfo info;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TexAtlas_PackShelves(w.data(), h.data(), 200, out.data()));
        TexAtlas_BuildBandInfo(colours, reinterpret_cast<const uint8_t(*)[256]>(ramp.data()), 9, 1.0f / 9, &info);
        benchmark::DoNotOptimize(info);
    }
}
BENCHMARK(BM_AtlasPackAndBands)->Unit(benchmark::kMicrosecond);

}  // namespace
