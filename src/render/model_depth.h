// The depth-tested model path: when the renderer runs on OpenGL, projected
// model vertices go to GL3D's classic batch with a depth per vertex, each
// instance in its own slice of the depth range (later instances nearer), so
// the triangles of one model sort themselves. Any failure leaves the
// drawing to the sorted paths.
#pragma once
#include <cstdint>

struct AppContext;
struct BakedMesh;
struct GpuTexture;

// Ten floats a vertex: x, y, depth, u, v, r, g, b, a, shade row.
struct DepthVertex {
    float x, y, depth, u, v, r, g, b, a, shadeRow;
};

constexpr int DEPTH_SUBLEVELS = 16384;

int Units_ModelDepthAvailable(AppContext *app);
// The number of instances drawn: all of them, some (the batch could not
// reopen; the caller draws the rest, from instance `drawn`, on a sorted
// path) or 0 (the caller draws them all on a sorted path). translucent
// instances go one at a time with a depth-only pass first.
int Mesh_DrawDepthTested(AppContext *app, const BakedMesh *mesh, int instances, int vertexTotal, int translucent);
int Mesh_EnsureDepthBuffers(int vertices, int indices, int instances);
void Mesh_SubmitDepthBatch(const GpuTexture *texture, int vertexTotal, int indexCount, int vertexBase,
                           int verticesPerInstance, int firstInstance, int instanceCount, int firstSlice, int pass);
// Closes an open batch (every SDL drawing of the classic view calls this
// first); harmless when none is open.
void ModelDepth_CloseBatch();
// The object pass starts each frame's slices afresh.
void ModelDepth_ResetPosition();
void ModelDepth_FreeBuffers();
// Forgets the availability decision: the next question decides again.
void ModelDepth_Forget();  // for tests and benchmarks
// The depth of a vertex: its height above its instance's lowest visible
// vertex, in 1/25.6 steps, within the instance's slice.
float ModelDepth_Value(float height, float lowest, int slice, int budget);
// For tests: the state of the batch.
struct DepthBatchInfo {
    int32_t availability, open, position, budget, clears;
};
DepthBatchInfo ModelDepth_Info();  // for tests
// Test seam: asked before every GL3D_BeginClassic; -1 refuses the batch.
void ModelDepth_SetBeginHook(int (*begin)(void *renderer, int clearDepth));
