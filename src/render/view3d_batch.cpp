// The 3D view's state record and the batches every sprite, beam and marker
// pass builds in the two shared scratch arrays.
#include <algorithm>
#include <cstring>

#include "core/mem.h"
#include "render/view3d_internal.h"

// Collects triangles in scratch arrays shared through the state record and sends them to
// GL3D_DrawEffects in pieces small enough for 16-bit indices. A caller begins a batch, asks for
// room item by item, fills the returned pointers and ends the batch. Every batch writes from the
// start of the same arrays, so two must not be open at once.
View3DState g_View3D;
View3DGhostRequest g_View3DGhost;

int View3D_ReserveScratch(int vertices, int indices)
{
    View3DState &v = g_View3D;
    if (vertices < 0 || indices < 0) return -1;
    if (vertices > v.scratchVertexCapacity) {
        // Doubling keeps regrowth rare: a first request for 1500 vertices goes from 1024 to 2048.
        // Pointer and capacity change after a successful allocation, so a failure leaves the
        // recorded pair as it was.
        int capacity = v.scratchVertexCapacity > 0 ? v.scratchVertexCapacity : 1024;
        while (capacity < vertices) capacity *= 2;
        // Contents are kept: a batch may grow the arrays in the middle of a piece.
        float *grown =
            static_cast<float *>(Mem_Realloc(v.scratchVertices, size_t(capacity) * VIEW3D_BATCH_FLOATS * sizeof(float)));
        if (!grown) return -1;
        v.scratchVertices = grown;
        v.scratchVertexCapacity = capacity;
    }
    if (indices > v.scratchIndexCapacity) {
        int capacity = v.scratchIndexCapacity > 0 ? v.scratchIndexCapacity : 2048;
        while (capacity < indices) capacity *= 2;
        uint16_t *grown = static_cast<uint16_t *>(Mem_Realloc(v.scratchIndices, size_t(capacity) * sizeof(uint16_t)));
        if (!grown) return -1;
        v.scratchIndices = grown;
        v.scratchIndexCapacity = capacity;
    }
    return 0;
}

void View3D_FreeScratch(void)
{
    View3DState &v = g_View3D;
    Mem_FreeIfSet(v.scratchVertices);
    Mem_FreeIfSet(v.scratchIndices);
    v.scratchVertices = nullptr;
    v.scratchIndices = nullptr;
    v.scratchVertexCapacity = v.scratchIndexCapacity = 0;
}

void View3D_PutVertex(float *out, float x, float y, float z, float u, float v, float r, float g, float b, float a)
{
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = u;
    out[4] = v;
    out[5] = r;
    out[6] = g;
    out[7] = b;
    out[8] = a;
}

void View3D_BatchBegin(View3DBatch *batch, const GL3DTexture *texture, int alphaCut, int blend)
{
    batch->texture = texture;
    batch->alphaCut = alphaCut;
    batch->blend = blend;
    batch->vertexCount = batch->indexCount = 0;
    batch->failed = 0;
}

static void DrawPiece(View3DBatch *batch)
{
    if (batch->vertexCount > 0 && batch->indexCount > 0)
        GL3D_DrawEffects(g_View3D.scratchVertices, batch->vertexCount, g_View3D.scratchIndices, batch->indexCount,
                         batch->texture, batch->alphaCut, batch->blend);
    // Indices count from the start of a piece, so the next item gets base 0 again.
    batch->vertexCount = batch->indexCount = 0;
}

int View3D_BatchItem(View3DBatch *batch, int n, int m, float **outVertices, uint16_t **outIndices)
{
    // A bad size drops this item alone, while a failed batch refuses items until the next begin.
    if (batch->failed || n < 1 || m < 0 || n > VIEW3D_PIECE_VERTICES) return -1;
    // With 65500 vertices waiting, an item of 54 would reach 65554, so the waiting ones are drawn
    // first.
    if (batch->vertexCount + n > VIEW3D_PIECE_VERTICES) DrawPiece(batch);
    // Growing may move the arrays, so pointers from an earlier item must not be used after this
    // call.
    if (View3D_ReserveScratch(batch->vertexCount + n, batch->indexCount + m) != 0) {
        batch->failed = 1;
        batch->vertexCount = batch->indexCount = 0;
        return -1;
    }
    const int first = batch->vertexCount;
    *outVertices = g_View3D.scratchVertices + size_t(first) * VIEW3D_BATCH_FLOATS;
    *outIndices = g_View3D.scratchIndices + batch->indexCount;
    batch->vertexCount += n;
    batch->indexCount += m;
    return first;
}

void View3D_BatchEnd(View3DBatch *batch)
{
    if (!batch->failed) DrawPiece(batch);
    batch->vertexCount = batch->indexCount = 0;
}
