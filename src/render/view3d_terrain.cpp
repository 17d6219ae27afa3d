// The 3D view's ground: static meshes of 3 x 3 height corners a 32-unit
// block, grouped into runs of one chunk picture inside 16 x 16-block tiles,
// the black skirt around the map, and the fog texture every pass darkens by.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "data/texture.h"
#include "data/vfs.h"
#include "render/orbit_camera.h"
#include "render/view3d.h"
#include "render/view3d_internal.h"
#include "units/obj3d.h"
#include "world/fog.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

struct BlockKey {
    int32_t chunk, tile, column, row;
};

int CompareBlocks(const void *a, const void *b)
{
    const BlockKey &x = *static_cast<const BlockKey *>(a), &y = *static_cast<const BlockKey *>(b);
    if (x.tile != y.tile) return x.tile < y.tile ? -1 : 1;
    if (x.chunk != y.chunk) return x.chunk < y.chunk ? -1 : 1;
    if (x.row != y.row) return x.row < y.row ? -1 : 1;
    if (x.column != y.column) return x.column < y.column ? -1 : 1;
    return 0;
}

struct HeightGrid {
    const uint8_t *bytes;
    int width, height;
    float At(int cx, int cz) const
    {
        cx = std::clamp(cx, 0, width - 1);
        cz = std::clamp(cz, 0, height - 1);
        return float(bytes[size_t(cz) * width + cx]);
    }
};

// The picture sizes a chunk's texture coordinates are laid on: the decoded
// picture's when there is one, else what the grid knows, else 512.
struct ChunkSize {
    int width, height;
};

void WriteBlock(float *v, uint16_t *idx, int first, const HeightGrid &h, int c, int r, int cellColumn, int cellRow,
                ChunkSize size)
{
    const float W = float(size.width > 0 ? size.width : 512), H = float(size.height > 0 ? size.height : 512);
    // A tile past a smaller picture's edge is one of the tiles it holds, as
    // the classic view draws it.
    if (int(W) >= 32) cellColumn %= int(W) / 32;
    if (int(H) >= 32) cellRow %= int(H) / 32;
    const float u0 = (32.0f * cellColumn + 0.5f) / W, u1 = (32.0f * cellColumn + 31.5f) / W;
    const float v0 = (32.0f * cellRow + 0.5f) / H, v1 = (32.0f * cellRow + 31.5f) / H;
    for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < 3; ++k) {
            const int cx = 2 * c + k, cz = 2 * r + j;
            float *p = v + 8 * (3 * j + k);
            p[0] = float(32 * c + 16 * k);
            p[1] = h.At(cx, cz);
            p[2] = float(32 * r + 16 * j);
            const float sx = -(h.At(cx + 1, cz) - h.At(cx - 1, cz)) / 32.0f;
            const float sz = -(h.At(cx, cz + 1) - h.At(cx, cz - 1)) / 32.0f;
            const float length = std::sqrt(sx * sx + 1.0f + sz * sz);
            p[3] = sx / length;
            p[4] = 1.0f / length;
            p[5] = sz / length;
            p[6] = u0 + (u1 - u0) * float(k) / 2.0f;
            p[7] = v0 + (v1 - v0) * float(j) / 2.0f;
        }
    }
    static const uint8_t kTriangles[24] = {0, 3, 1, 1, 3, 4, 1, 4, 2, 2, 4, 5, 3, 6, 4, 4, 6, 7, 4, 7, 5, 5, 7, 8};
    for (int i = 0; i < 24; ++i) idx[i] = uint16_t(first + kTriangles[i]);
}

void SetSphere(View3DTerrainRun &run, const float *vertices, int firstVertex, int count)
{
    float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
    for (int i = firstVertex; i < firstVertex + count; ++i)
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], vertices[8 * i + a]);
            high[a] = std::max(high[a], vertices[8 * i + a]);
        }
    float d2 = 0.0f;
    for (int a = 0; a < 3; ++a) {
        run.centre[a] = (low[a] + high[a]) * 0.5f;
        d2 += (high[a] - low[a]) * (high[a] - low[a]);
    }
    run.radius = 0.5f * std::sqrt(d2);
}

}  // namespace

int View3D_TerrainCurrent(GameWorld *world)
{
    View3DState &v = g_View3D;
    return world && v.builtWorld == world && v.builtGrid == world->terrainGrid &&
                   v.builtSource == Obj3D_PrefersLooseFiles()
               ? 1
               : 0;
}

void View3D_FreeTerrain(void)
{
    View3DState &v = g_View3D;
    for (int i = 0; i < v.meshCount; ++i)
        if (v.meshes[i]) GL3D_FreeMesh(v.meshes[i]);
    std::memset(v.meshes, 0, sizeof v.meshes);
    v.meshCount = 0;
    Mem_FreeIfSet(v.runs);
    v.runs = nullptr;
    v.runCount = 0;
    for (int i = 0; i < v.chunkCount; ++i)
        if (v.chunkTextures && v.chunkTextures[i]) GL3D_FreeTexture(v.chunkTextures[i]);
    Mem_FreeIfSet(v.chunkTextures);
    v.chunkTextures = nullptr;
    v.chunkCount = 0;
    if (v.fogTexture) GL3D_FreeTexture(v.fogTexture);
    v.fogTexture = nullptr;
    Mem_FreeIfSet(v.fogBytes);
    v.fogBytes = nullptr;
    v.fogWidth = v.fogHeight = v.fogCounter = 0;
    View3D_FreeFeatureCaches();
    v.builtWorld = nullptr;
    v.builtGrid = nullptr;
}

int View3D_BuildTerrain(GameWorld *world)
{
    View3DState &v = g_View3D;
    if (!world || !world->terrainGrid) return -1;
    const TerrainGrid *grid = world->terrainGrid;
    const TRQMap &map = world->terrainMap;
    if (!grid->blocks || grid->blocksAcross < 1 || grid->blocksDown < 1 || !grid->chunks || grid->chunkCount < 1 ||
        !map.cornerHeights || map.cornerWidth < 1 || map.cornerHeight < 1)
        return -1;
    View3D_FreeTerrain();
    v.mapWidth = float(world->mapWidth);
    v.mapHeight = float(world->mapHeight);
    const int columns = grid->blocksAcross, rows = grid->blocksDown;
    const int blockCount = columns * rows;

    // Chunk pictures.
    ChunkSize *sizes = static_cast<ChunkSize *>(Mem_Calloc(size_t(grid->chunkCount), sizeof(ChunkSize)));
    if (!sizes) return -1;
    v.chunkTextures = static_cast<GL3DTexture **>(Mem_Calloc(size_t(grid->chunkCount), sizeof(GL3DTexture *)));
    v.chunkCount = v.chunkTextures ? grid->chunkCount : 0;
    for (int i = 0; i < grid->chunkCount; ++i) {
        sizes[i].width = grid->chunks[i].width;
        sizes[i].height = grid->chunks[i].height;
        if (!v.chunkTextures) continue;
        char path[32];
        std::snprintf(path, sizeof path, "terrain/%08x.jpg", grid->chunks[i].id);
        uint8_t *bytes = nullptr;
        uint32_t length = 0;
        if (VFS_ReadFile(path, &bytes, &length) != 0) continue;
        uint8_t *pixels = nullptr;
        int w = 0, h = 0;
        if (JPG_DecodeRGBA(bytes, length, &pixels, &w, &h) == 0) {
            v.chunkTextures[i] = GL3D_CreateTextureRGBA(pixels, w, h, 1, 1);
            sizes[i].width = w;
            sizes[i].height = h;
            Mem_Free(pixels);
        }
        Mem_Free(bytes);
    }

    // Blocks sorted by tile, chunk, row, column.
    BlockKey *keys = static_cast<BlockKey *>(Mem_Alloc(size_t(blockCount) * sizeof(BlockKey)));
    float *vertices = static_cast<float *>(Mem_Alloc(size_t(VIEW3D_BLOCKS_PER_MESH) * 9 * 8 * sizeof(float)));
    uint16_t *indices = static_cast<uint16_t *>(Mem_Alloc(size_t(VIEW3D_BLOCKS_PER_MESH) * 24 * sizeof(uint16_t)));
    v.runs = static_cast<View3DTerrainRun *>(Mem_Calloc(size_t(blockCount), sizeof(View3DTerrainRun)));
    if (!keys || !vertices || !indices || !v.runs) {
        Mem_FreeIfSet(keys);
        Mem_FreeIfSet(vertices);
        Mem_FreeIfSet(indices);
        Mem_FreeIfSet(sizes);
        View3D_FreeTerrain();
        return -1;
    }
    const int tilesAcross = (columns + 15) / 16;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            keys[r * columns + c] = {grid->blocks[r * columns + c].chunk, tilesAcross * (r / 16) + c / 16, c, r};
    std::qsort(keys, size_t(blockCount), sizeof(BlockKey), CompareBlocks);

    const HeightGrid heights{map.cornerHeights, map.cornerWidth, map.cornerHeight};
    int inMesh = 0;
    int full = 0;
    auto closeMesh = [&]() {
        if (inMesh > 0 && v.meshCount < VIEW3D_MAX_TERRAIN_MESHES)
            v.meshes[v.meshCount++] =
                GL3D_CreateMesh(GL3D_LAYOUT_TERRAIN, vertices, 9 * inMesh, indices, 24 * inMesh);
        inMesh = 0;
    };
    for (int i = 0; i < blockCount && !full;) {
        int groupEnd = i;
        while (groupEnd < blockCount && keys[groupEnd].tile == keys[i].tile && keys[groupEnd].chunk == keys[i].chunk)
            ++groupEnd;
        while (i < groupEnd) {
            if (inMesh >= VIEW3D_BLOCKS_PER_MESH) closeMesh();
            if (v.meshCount >= VIEW3D_MAX_TERRAIN_MESHES) {
                full = 1;
                break;
            }
            const int take = std::min(VIEW3D_BLOCKS_PER_MESH - inMesh, groupEnd - i);
            View3DTerrainRun &run = v.runs[v.runCount++];
            run.mesh = v.meshCount;
            run.firstIndex = 24 * inMesh;
            run.indexCount = 24 * take;
            run.chunk = keys[i].chunk;
            for (int b = 0; b < take; ++b) {
                const BlockKey &key = keys[i + b];
                const TerrainBlock &block = grid->blocks[key.row * columns + key.column];
                const ChunkSize size = key.chunk < grid->chunkCount ? sizes[key.chunk] : ChunkSize{0, 0};
                WriteBlock(vertices + size_t(inMesh + b) * 72, indices + size_t(inMesh + b) * 24, 9 * (inMesh + b),
                           heights, key.column, key.row, block.column, block.row, size);
            }
            SetSphere(run, vertices, 9 * inMesh, 9 * take);
            inMesh += take;
            i += take;
        }
        i = full ? blockCount : groupEnd;
    }
    closeMesh();
    Mem_Free(keys);
    Mem_Free(vertices);
    Mem_Free(indices);
    Mem_Free(sizes);

    // Fog: all in sight until the first refresh.
    if (world->fogWidth > 0 && world->fogHeight > 0) {
        v.fogBytes = static_cast<uint8_t *>(Mem_Alloc(size_t(world->fogWidth) * size_t(world->fogHeight)));
        if (v.fogBytes) {
            std::memset(v.fogBytes, 255, size_t(world->fogWidth) * size_t(world->fogHeight));
            v.fogWidth = world->fogWidth;
            v.fogHeight = world->fogHeight;
            v.fogTexture = GL3D_CreateTextureL8(v.fogBytes, v.fogWidth, v.fogHeight);
            v.fogCounter = VIEW3D_FOG_REFRESH;
        }
    }
    v.builtWorld = world;
    v.builtGrid = grid;
    v.builtSource = Obj3D_PrefersLooseFiles();
    int textured = 0;
    for (int i = 0; i < v.chunkCount; ++i) textured += v.chunkTextures[i] ? 1 : 0;
    std::fprintf(stderr, "View3D: terrain %d blocks, %d meshes, %d runs, %d chunk textures\n", blockCount, v.meshCount,
                 v.runCount, textured);
    return 0;
}

void View3D_RefreshFog(GameWorld *world)
{
    View3DState &v = g_View3D;
    if (!world || !v.fogTexture || !v.fogBytes) return;
    if (++v.fogCounter < VIEW3D_FOG_REFRESH) return;
    v.fogCounter = 0;
    const int m = world->fogCellSize > 0 ? world->fogCellSize : 16;
    for (int row = 0; row < v.fogHeight; ++row)
        for (int column = 0; column < v.fogWidth; ++column) {
            const int x = column * m + m / 2, z = row * m + m / 2;
            uint8_t value = 0;
            if (Fog_GetViewerCell(world, x, z) != 0) value = Fog_IsSeenByViewer(world, x, z) ? 255 : 128;
            v.fogBytes[size_t(row) * v.fogWidth + column] = value;
        }
    GL3D_UpdateTextureL8(v.fogTexture, v.fogBytes, v.fogWidth, v.fogHeight);
}

void View3D_DrawTerrainRuns(const Frustum *frustum)
{
    const View3DState &v = g_View3D;
    for (int i = 0; i < v.runCount; ++i) {
        const View3DTerrainRun &run = v.runs[i];
        if (run.mesh < 0 || run.mesh >= v.meshCount || !v.meshes[run.mesh]) continue;
        if (frustum && !Frustum_SphereVisible(frustum, run.centre, run.radius)) continue;
        const GL3DTexture *texture =
            v.chunkTextures && run.chunk >= 0 && run.chunk < v.chunkCount ? v.chunkTextures[run.chunk] : nullptr;
        GL3D_DrawTerrain(v.meshes[run.mesh], texture, run.firstIndex, run.indexCount);
    }
}

int View3D_ApronRings(float reach, float *outer)
{
    // Each ring reaches twice as far as the one inside it: near the map the
    // pieces are small, far out a few large ones cover the distance.
    int n = 0;
    float r = 0.0f;
    while (r < reach && n < VIEW3D_APRON_RINGS) {
        r = std::min(reach, std::max(VIEW3D_APRON_FIRST, 2.0f * r));
        if (n == VIEW3D_APRON_RINGS - 1) r = reach;
        outer[n++] = r;
    }
    return n;
}

int View3D_ClipGroundPiece(const float (*in)[2], int count, const float plane[4], float (*out)[2])
{
    // Where a point of the apron's plane y = -1 stands against the plane.
    auto side = [&](const float *p) { return plane[0] * p[0] - plane[1] + plane[2] * p[1] + plane[3]; };
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const float *a = in[i], *b = in[(i + 1) % count];
        const float da = side(a), db = side(b);
        if (da >= 0.0f) {
            out[n][0] = a[0];
            out[n][1] = a[1];
            ++n;
        }
        if ((da >= 0.0f) != (db >= 0.0f)) {
            const float t = da / (da - db);
            out[n][0] = a[0] + t * (b[0] - a[0]);
            out[n][1] = a[1] + t * (b[1] - a[1]);
            ++n;
        }
    }
    return n;
}

void View3D_DrawMapSkirt(GameWorld *world)
{
    if (!world || !world->terrainMap.cornerHeights) return;
    const TRQMap &map = world->terrainMap;
    const HeightGrid heights{map.cornerHeights, map.cornerWidth, map.cornerHeight};
    const int cx = std::max(1, int(float(world->mapWidth) * 0.0625f));
    const int cz = std::max(1, int(float(world->mapHeight) * 0.0625f));
    const int64_t corners = 2 * int64_t(cx + cz);
    if (4 * int64_t(cx + cz) + 8 > 65535) return;
    const OrbitCamera &camera = g_View3D.camera;
    float rings[VIEW3D_APRON_RINGS];
    const int ringCount = View3D_ApronRings(camera.farClip, rings);
    const float W = float(world->mapWidth), H = float(world->mapHeight);
    // Each side of a ring in pieces about as long as the ring is wide; each
    // piece cut to the view keeps at most ten corners (eight triangles).
    int segments[VIEW3D_APRON_RINGS][2];
    int pieces = 0;
    for (int ring = 0; ring < ringCount; ++ring) {
        const float width = rings[ring] - (ring > 0 ? rings[ring - 1] : 0.0f);
        for (int axis = 0; axis < 2; ++axis) {
            const float length = (axis == 0 ? W : H) + 2.0f * rings[ring];
            segments[ring][axis] = std::clamp(int(std::ceil(length / std::max(width, 1.0f))), 1, VIEW3D_APRON_SEGMENTS);
            pieces += 2 * segments[ring][axis];
        }
    }
    const int wallVertices = int(2 * corners), apronVertices = VIEW3D_APRON_PIECE_CORNERS * pieces;
    const int vertexCount = wallVertices + apronVertices;
    const int indexCount = int(6 * corners) + 3 * (VIEW3D_APRON_PIECE_CORNERS - 2) * pieces;
    if (View3D_ReserveScratch(vertexCount, indexCount) != 0) return;
    float *out = g_View3D.scratchVertices;
    uint16_t *idx = g_View3D.scratchIndices;
    int n = 0;
    auto corner = [&](int x, int z) {
        const float top = heights.At(x, z);
        View3D_PutVertex(out + VIEW3D_BATCH_FLOATS * (2 * n), 16.0f * x, top, 16.0f * z, 0, 0, 0, 0, 0, 1);
        View3D_PutVertex(out + VIEW3D_BATCH_FLOATS * (2 * n + 1), 16.0f * x, -1.0f, 16.0f * z, 0, 0, 0, 0, 0, 1);
        ++n;
    };
    for (int x = 0; x < cx; ++x) corner(x, 0);
    for (int z = 0; z < cz; ++z) corner(cx, z);
    for (int x = cx; x >= 1; --x) corner(x, cz);
    for (int z = cz; z >= 1; --z) corner(0, z);
    int k = 0;
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        const uint16_t ti = uint16_t(2 * i), bi = uint16_t(2 * i + 1), tj = uint16_t(2 * j), bj = uint16_t(2 * j + 1);
        const uint16_t tri[6] = {ti, bi, tj, bi, bj, tj};
        std::memcpy(idx + k, tri, sizeof tri);
        k += 6;
    }
    // The apron, black ground out to the far distance at height -1: rings
    // round the map, each a frame of four sides between corners pushed out
    // diagonally. Software GL drew long triangles out there, and those it
    // had to cut at the eye or the view's sides, over the whole view, sky
    // and map alike: so each side goes in pieces about as long as the ring
    // is wide, and each piece is cut to the view here. A map whose wall
    // fills the 16-bit indices draws its apron apart.
    int used = wallVertices;
    if (vertexCount > 65536) {
        GL3D_DrawEffects(out, wallVertices, idx, k, nullptr, 0, 0);
        used = k = 0;
    }
    float matrix[16];
    Frustum frustum;
    OrbitCam_ViewProjection(&camera, matrix);
    Frustum_FromMatrix(matrix, &frustum);
    float inside = 0.0f;
    for (int ring = 0; ring < ringCount; ++ring) {
        const float g = rings[ring], e = inside;
        const float inner[4][2] = {{-e, -e}, {W + e, -e}, {W + e, H + e}, {-e, H + e}};
        const float outer[4][2] = {{-g, -g}, {W + g, -g}, {W + g, H + g}, {-g, H + g}};
        for (int i = 0; i < 4; ++i) {
            const int j = (i + 1) % 4, count = segments[ring][i % 2];
            for (int s = 0; s < count; ++s) {
                const float t0 = float(s) / float(count), t1 = float(s + 1) / float(count);
                auto lerp = [](const float *a, const float *b, float t, float *out) {
                    out[0] = a[0] + (b[0] - a[0]) * t;
                    out[1] = a[1] + (b[1] - a[1]) * t;
                };
                float piece[4][2];
                lerp(inner[i], inner[j], t0, piece[0]);
                lerp(outer[i], outer[j], t0, piece[1]);
                lerp(outer[i], outer[j], t1, piece[2]);
                lerp(inner[i], inner[j], t1, piece[3]);
                // Cut to the view, each of the six planes adding a corner at most.
                float kept[VIEW3D_APRON_PIECE_CORNERS][2], next[VIEW3D_APRON_PIECE_CORNERS][2];
                std::memcpy(kept, piece, sizeof piece);
                int m = 4;
                for (int p = 0; p < 6 && m > 0; ++p) {
                    m = View3D_ClipGroundPiece(kept, m, frustum.planes[p], next);
                    std::memcpy(kept, next, sizeof(float) * 2 * size_t(m));
                }
                for (int c = 0; c < m; ++c)
                    View3D_PutVertex(out + VIEW3D_BATCH_FLOATS * (used + c), kept[c][0], -1.0f, kept[c][1], 0, 0, 0, 0,
                                     0, 1);
                for (int c = 1; c + 1 < m; ++c) {
                    const uint16_t tri[3] = {uint16_t(used), uint16_t(used + c), uint16_t(used + c + 1)};
                    std::memcpy(idx + k, tri, sizeof tri);
                    k += 3;
                }
                used += m;
            }
        }
        inside = g;
    }
    GL3D_DrawEffects(out, used, idx, k, nullptr, 0, 0);
}
