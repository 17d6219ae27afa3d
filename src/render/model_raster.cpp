// The model rasteriser: buffers, face shading, projection, triangle lists,
// the water line and indexed drawing.
#include "render/model_raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/mathx.h"
#include "core/mem.h"
#include "data/texture.h"
#include "render/model_depth.h"
#include "render/model_order.h"
#include "render/tex_atlas.h"
#include "units/placement.h"
#include "units/qsb_vm.h"
#include "units/script_events.h"
#include "units/render_facts.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// Turns baked meshes into screen-space vertices and draws them as indexed triangles. One shared
// buffer set carries a model through the steps: piece transforms, face shading, projection,
// triangle list, water-line split, indexed draw. Shading results are kept per mesh vertex and
// overwritten by the next call, while projection writes to a range starting at a base vertex, so
// each instance must be shaded and then projected before the next one. Shading and projection
// don't check capacity, so the buffers have to be grown beforehand.
ModelDrawBuffers g_Buf;

// Packing of the vertices one indexed draw uses.
struct PackBuffers {
    // Vertices that screen, uv and colour can hold. It is kept apart from stampCapacity because
    // either group can fail to grow while the other has succeeded.
    int32_t capacity = 0;
    // A vertex is already packed for the current draw when its entry equals stamp; slot holds a
    // meaningful position only then. This saves clearing the array before each draw.
    uint32_t *stamps = nullptr;  // by source vertex
    uint16_t *slot = nullptr;
    int32_t stampCapacity = 0;
    uint32_t stamp = 0;
    float *screen = nullptr, *uv = nullptr;
    uint32_t *colour = nullptr;
    uint16_t *indices = nullptr;
    int32_t indexCapacity = 0;
};
PackBuffers g_Pack;

// Asks for at least one element, so a count of zero or less still makes a valid request. The
// result can be null and callers test it.
template <typename T>
T *AllocArray(int64_t count)
{
    return static_cast<T *>(Mem_Alloc(size_t(std::max<int64_t>(count, 1)) * sizeof(T)));
}

// Leaves indices, triangles and nodes alone, so Mesh_EnsureBuffers can use it both for a
// half-allocated new set and for the old set being replaced.
void FreeVertexArrays(ModelDrawBuffers &b)
{
    Mem_FreeIfSet(b.screen);
    Mem_FreeIfSet(b.colour);
    Mem_FreeIfSet(b.uv);
    Mem_FreeIfSet(b.height);
    Mem_FreeIfSet(b.depthKey);
    Mem_FreeIfSet(b.underWater);
    Mem_FreeIfSet(b.shadeRow);
    Mem_FreeIfSet(b.shadedColour);
    Mem_FreeIfSet(b.vOffset);
    Mem_FreeIfSet(b.uOffset);
    Mem_FreeIfSet(b.shadedRow);
}

// Resetting the struct also zeroes the capacities, which makes the next EnsurePack allocate again
// instead of trusting freed arrays.
void FreePack()
{
    Mem_FreeIfSet(g_Pack.stamps);
    Mem_FreeIfSet(g_Pack.slot);
    Mem_FreeIfSet(g_Pack.screen);
    Mem_FreeIfSet(g_Pack.uv);
    Mem_FreeIfSet(g_Pack.colour);
    Mem_FreeIfSet(g_Pack.indices);
    g_Pack = {};
}

// Grows the packing buffers to twice the request; 0 or -1.
int EnsurePack(int vertices, int indices)
{
    // The new arrays are obtained before the old ones are freed, so a failure leaves the old pair
    // usable. Nothing is copied over, because each draw refills what it needs. A request for 100
    // vertices gives room for 200.
    if (vertices > g_Pack.stampCapacity) {
        int cap = vertices * 2;
        auto *st = AllocArray<uint32_t>(cap);
        auto *sl = AllocArray<uint16_t>(cap);
        if (!st || !sl) {
            Mem_FreeIfSet(st);
            Mem_FreeIfSet(sl);
            return -1;
        }
        Mem_FreeIfSet(g_Pack.stamps);
        Mem_FreeIfSet(g_Pack.slot);
        // Cleared stamps go with a counter of 0: Mesh_DrawIndexed raises the counter to 1 before
        // comparing, so no vertex looks packed already.
        memset(st, 0, size_t(cap) * sizeof(uint32_t));
        g_Pack.stamps = st;
        g_Pack.slot = sl;
        g_Pack.stampCapacity = cap;
        g_Pack.stamp = 0;
    }
    if (vertices > g_Pack.capacity) {
        int cap = vertices * 2;
        auto *sc = AllocArray<float>(int64_t(cap) * 2);
        auto *uv = AllocArray<float>(int64_t(cap) * 2);
        auto *co = AllocArray<uint32_t>(cap);
        if (!sc || !uv || !co) {
            Mem_FreeIfSet(sc);
            Mem_FreeIfSet(uv);
            Mem_FreeIfSet(co);
            return -1;
        }
        Mem_FreeIfSet(g_Pack.screen);
        Mem_FreeIfSet(g_Pack.uv);
        Mem_FreeIfSet(g_Pack.colour);
        g_Pack.screen = sc;
        g_Pack.uv = uv;
        g_Pack.colour = co;
        g_Pack.capacity = cap;
    }
    if (indices > g_Pack.indexCapacity) {
        int cap = indices * 2;
        auto *ix = AllocArray<uint16_t>(cap);
        if (!ix) return -1;
        Mem_FreeIfSet(g_Pack.indices);
        g_Pack.indices = ix;
        g_Pack.indexCapacity = cap;
    }
    return 0;
}

// Positions are interleaved: axis 0 is x and axis 1 is y, so vertex 3 occupies elements 6 and 7.
float Screen(int v, int axis) { return g_Buf.screen[2 * v + axis]; }

}  // namespace

// The struct stays in place, but the arrays inside it are replaced when Mesh_EnsureBuffers grows
// them, so don't hold on to an array pointer across that call.
ModelDrawBuffers *Mesh_DrawBuffers() { return &g_Buf; }

// Passes this module's release and draw functions to the units code as callbacks.
void Models_RegisterWithUnits()
{
    TexAtlas_Register();
    Units_SetDrawBufferRelease(Units_FreeDrawBuffers);
    Units_SetModelDrawer(Units_DrawModelAt);
}

// Returns 0, or -1 when memory runs out. Growing discards the old contents, so call it before
// shading or projecting, not between those steps and the draw. Vertices and indices grow
// independently; a failure in one group leaves that group's old arrays and capacity as they were.
int Mesh_EnsureBuffers(int vertexCount, int indexCount)
{
    ModelDrawBuffers &b = g_Buf;
    // Allocated once at the largest piece count, so later calls never need to resize it.
    if (!b.nodes) {
        b.nodes = static_cast<PieceTransform *>(Mem_Calloc(MESH_MAX_PIECES, sizeof(PieceTransform)));
        if (!b.nodes) return -1;
    }
    if (vertexCount > b.vertexCapacity) {
        // Doubles until the request fits: from a capacity of 1000, a request for 3500 goes through
        // 2000 to 4000. The 64-bit type keeps the doubling from overflowing.
        int64_t cap = b.vertexCapacity > 0 ? int64_t(b.vertexCapacity) * 2 : MODEL_FIRST_VERTEX_CAPACITY;
        while (cap < vertexCount) cap *= 2;
        // The replacements are collected in a local set and moved over after each pointer has been
        // checked, so the shared arrays never have mixed sizes.
        ModelDrawBuffers n{};
        n.screen = AllocArray<float>(cap * 2);
        n.colour = AllocArray<uint32_t>(cap);
        n.uv = AllocArray<float>(cap * 2);
        n.height = AllocArray<float>(cap);
        n.depthKey = AllocArray<float>(cap);
        n.underWater = AllocArray<uint8_t>(cap);
        n.shadeRow = AllocArray<uint8_t>(cap);
        n.shadedColour = AllocArray<uint32_t>(cap);
        n.vOffset = AllocArray<float>(cap);
        n.uOffset = AllocArray<float>(cap);
        n.shadedRow = AllocArray<uint8_t>(cap);
        if (!n.screen || !n.colour || !n.uv || !n.height || !n.depthKey || !n.underWater || !n.shadeRow ||
            !n.shadedColour || !n.vOffset || !n.uOffset || !n.shadedRow) {
            FreeVertexArrays(n);
            return -1;
        }
        FreeVertexArrays(b);
        b.screen = n.screen;
        b.colour = n.colour;
        b.uv = n.uv;
        b.height = n.height;
        b.depthKey = n.depthKey;
        b.underWater = n.underWater;
        b.shadeRow = n.shadeRow;
        b.shadedColour = n.shadedColour;
        b.vOffset = n.vOffset;
        b.uOffset = n.uOffset;
        b.shadedRow = n.shadedRow;
        b.vertexCapacity = int32_t(cap);
    }
    if (indexCount > b.indexCapacity) {
        int64_t cap = b.indexCapacity > 0 ? int64_t(b.indexCapacity) * 2 : MODEL_FIRST_INDEX_CAPACITY;
        while (cap < indexCount) cap *= 2;
        auto *ix = AllocArray<uint16_t>(cap);
        // One record per three indices, plus one for the rounding: 3000 indices give 1001 records.
        auto *tr = AllocArray<TriangleRecord>(cap / 3 + 1);
        if (!ix || !tr) {
            Mem_FreeIfSet(ix);
            Mem_FreeIfSet(tr);
            return -1;
        }
        Mem_FreeIfSet(b.indices);
        Mem_FreeIfSet(b.triangles);
        b.indices = ix;
        b.triangles = tr;
        b.indexCapacity = int32_t(cap);
        b.triangleCapacity = int32_t(cap / 3 + 1);
    }
    return 0;
}

// Also releases the packing, depth and ordering storage. Zeroing g_Buf resets the capacities and
// the water level, so the next Mesh_EnsureBuffers starts again from the first sizes.
void Units_FreeDrawBuffers()
{
    FreeVertexArrays(g_Buf);
    Mem_FreeIfSet(g_Buf.indices);
    Mem_FreeIfSet(g_Buf.triangles);
    Mem_FreeIfSet(g_Buf.nodes);
    g_Buf = {};
    FreePack();
    ModelDepth_FreeBuffers();
    ModelOrder_FreeAll();
}

// Rounds the scaled dot product of normal and light to the nearest integer, adds the bias and
// clamps to the existing rows. The light must be in the same space as the face normal. Flat faces
// skip this and take the neutral row.
int Units_FaceShadeLevel(const MeshPrim *face, const float light[3], int flat, const ShadeParams *params)
{
    if (flat) return MODEL_NEUTRAL_SHADE_ROW;
    const float dot = face->normal[0] * light[0] + face->normal[1] * light[1] + face->normal[2] * light[2];
    const int a = int(std::floor(dot * float(params->scale) + 0.5f));
    const int c = std::clamp(a + params->bias, 0, TEXATLAS_SHADE_ROWS - 1);
    // A contrast below 1 pulls the row towards neutral. At 0.5, a row 6 above neutral ends 3
    // above, and one 5 below ends 2 below, since halves round up.
    if (params->contrast < 1.0f)
        return int(std::floor(float(c - MODEL_NEUTRAL_SHADE_ROW) * params->contrast + 0.5f)) + MODEL_NEUTRAL_SHADE_ROW;
    return c;
}

// Fills one colour, texture offset pair and row per mesh vertex, starting at 0 whatever the
// instance, for Mesh_ProjectPlaced to read. Needs the piece transforms of the same mesh. Instead
// of turning each normal, it turns the light backwards into model space and then into each piece's
// space.
void Mesh_ShadeFaces(const BakedMesh *mesh, const PieceTransform *nodes, const QsbPieceState *states, int pieceCount,
                     float heading, float pitch, float roll, const ShadeParams *params)
{
    ModelDrawBuffers &b = g_Buf;
    const int n = mesh->vertexCount;
    // A mesh without face data keeps its baked colours. The offsets and rows still have to be
    // written, because projection reads them and they may hold another mesh's values.
    if (mesh->primCount <= 0 || !mesh->prims) {
        for (int v = 0; v < n; v++) {
            b.shadedColour[v] = mesh->colours[v];
            b.uOffset[v] = b.vOffset[v] = 0;
            b.shadedRow[v] = MODEL_NEUTRAL_SHADE_ROW;
        }
        return;
    }
    const float c1 = Math_Cos(heading), s1 = Math_Sin(heading);
    const float c2 = Math_Cos(pitch), s2 = Math_Sin(pitch);
    const float c3 = Math_Cos(roll), s3 = Math_Sin(roll);
    // Undoes heading, then pitch, then roll, the reverse of the turns in Mesh_ProjectPlaced; a
    // change to the order there must be mirrored here. With all angles 0 the light is (0.4718717,
    // 0.78778577, 0.39589235), which has length 1.
    const float p = 0.39589235f * c1 + 0.4718717f * s1;
    const float q = 0.4718717f * c1 - 0.39589235f * s1;
    const float r = p * s2 + 0.78778577f * c2;
    const float light[3] = {r * s3 + q * c3, r * c3 - q * s3, p * c2 - 0.78778577f * s2};
    float nodeLight[MESH_MAX_PIECES][3];
    const int pieces = std::clamp(mesh->pieceCount, 0, MESH_MAX_PIECES);
    for (int i = 0; i < pieces; i++)
        for (int k = 0; k < 3; k++) {
            const float *m = nodes[i].rotation;
            // Multiplies by the transposed rotation, which is the inverse of a pure rotation, so
            // normals can stay in the piece's own space.
            nodeLight[i][k] = light[0] * m[k] + light[1] * m[3 + k] + light[2] * m[6 + k];
        }
    for (int f = 0; f < mesh->primCount; f++) {
        const MeshPrim &face = mesh->prims[f];
        // A face with a piece number outside the mesh is lit with the model-space light, as if its
        // piece were not turned.
        const int node = face.piece >= 0 && face.piece < pieces ? face.piece : -1;
        // The script's piece count may differ from the mesh's, so states has its own bounds test.
        // A piece the script marks noShade gets the neutral row.
        const int flat = states && face.piece >= 0 && face.piece < pieceCount && states[face.piece].noShade ? 1 : 0;
        const int row = Units_FaceShadeLevel(&face, node >= 0 ? nodeLight[node] : light, flat, params);
        const MeshBatch *group = face.batch < mesh->batchCount ? &mesh->batches[face.batch] : nullptr;
        uint32_t rgb;
        int band = 0;
        float vOff = 0;
        if (!group || !group->texture) {
            // The palette holds 256 colours per shade row, so colour 5 in row 2 is entry 517.
            // Without a palette the face takes the baked colour of its first vertex, or white if
            // it has none.
            if (mesh->shadedPalette)
                rgb = mesh->shadedPalette[face.colour + row * 256];
            else
                rgb = face.vertexCount > 0 ? mesh->colours[face.firstVertex] : 0xFFFFFFFFu;
            // Alpha is dropped here because the vertex loop below puts back each vertex's own
            // baked alpha.
            rgb &= 0x00FFFFFFu;
        } else {
            // Textured faces get a grey that multiplies the texture: level 0x80 becomes 0x808080.
            const uint32_t l = group->group.brightness[row];
            rgb = l | l << 8 | l << 16;
            // The row's own band, not clamped to the bands kept: in GPU
            // shading (one band) the shader picks the ramp row from it.
            band = group->group.band[row];
            vOff = TexAtlas_BandOffset(&group->group, row);
        }
        const float uOff = TexAtlas_AnimOffset(face.anim);
        // The range is cut to the mesh's vertices at both ends, so a bad face record can't write
        // outside them.
        const int end = std::min(face.firstVertex + face.vertexCount, n);
        for (int v = std::max(face.firstVertex, 0); v < end; v++) {
            b.shadedColour[v] = (mesh->colours[v] & 0xFF000000u) | rgb;
            b.vOffset[v] = vOff;
            b.uOffset[v] = uOff;
            // Band 0 is stored as the neutral row, the same value that untextured faces and meshes
            // without face data get.
            b.shadedRow[v] = uint8_t(MODEL_NEUTRAL_SHADE_ROW + band);
        }
    }
}

// Darkens red most and blue least, and keeps alpha. White becomes red 144, green 184, blue 188:
// 255 * 145 is 36975, and shifted right by 8 that is 144.
uint32_t Mesh_UnderWaterTint(uint32_t c)
{
    const uint32_t r = ((c & 0xFF) * 145) >> 8, g = (((c >> 8) & 0xFF) * 185) >> 8, bl = (((c >> 16) & 0xFF) * 189) >> 8;
    return (c & 0xFF000000u) | r | g << 8 | bl << 16;
}

// Applies the piece transform, then roll, pitch and heading, and writes screen position, height,
// sort key, colour and texture coordinates from vertex base onwards. Needs transforms and shading
// of the same mesh, and room for base plus the vertex count. Model coordinates are in 65536ths of
// a world unit; scale stretches the height axis alone.
void Mesh_ProjectPlaced(const BakedMesh *mesh, const ModelPlacement *pl, float scale, int base)
{
    ModelDrawBuffers &b = g_Buf;
    const float ch = Math_Cos(pl->heading), sh = Math_Sin(pl->heading);
    const float cp = Math_Cos(pl->pitch), sp = Math_Sin(pl->pitch);
    const float cr = Math_Cos(pl->roll), sr = Math_Sin(pl->roll);
    const int pieces = std::clamp(mesh->pieceCount, 0, MESH_MAX_PIECES);
    for (int i = 0; i < mesh->vertexCount; i++) {
        const int o = base + i;
        const int node = mesh->vertexPieces[i] < pieces ? mesh->vertexPieces[i] : -1;
        // Vertices of a hidden piece all collapse to one point with zero colour, so its triangles
        // cover nothing. They keep their places because the mesh indices count on them.
        if (node < 0 || b.nodes[node].hidden) {
            b.screen[2 * o] = b.screen[2 * o + 1] = 0;
            b.height[o] = b.depthKey[o] = 0;
            b.underWater[o] = 0;
            b.colour[o] = 0;
            b.uv[2 * o] = b.uv[2 * o + 1] = 0;
            b.shadeRow[o] = b.shadedRow[i];
            continue;
        }
        const PieceTransform &m = b.nodes[node];
        const float *v = &mesh->positions[3 * i];
        const float X = m.rotation[0] * v[0] + m.rotation[1] * v[1] + m.rotation[2] * v[2] + m.translation[0];
        const float H = (m.rotation[3] * v[0] + m.rotation[4] * v[1] + m.rotation[5] * v[2] + m.translation[1]) * scale;
        const float Z = m.rotation[6] * v[0] + m.rotation[7] * v[1] + m.rotation[8] * v[2] + m.translation[2];
        const float X1 = X * cr - H * sr, H1 = X * sr + H * cr;
        const float Z1 = H1 * sp + Z * cp, H2 = H1 * cp - Z * sp;
        const float h = H2 / 65536.0f + pl->base;
        b.screen[2 * o] = pl->x - pl->cameraX - (Z1 * sh + X1 * ch) / 65536.0f;
        // Height shows at half size, upwards: a point 10 units higher lands 5 pixels further up.
        b.screen[2 * o + 1] = pl->z - pl->cameraY - (X1 * sh - Z1 * ch) / 65536.0f - h * 0.5f;
        b.height[o] = h;
        // The sort key is the height before roll and pitch, floored to whole units: 2.7 gives 2
        // and -0.3 gives -1. Tilting a model therefore doesn't reorder its triangles, and small
        // height differences fall to the face order.
        b.depthKey[o] = std::floor(H / 65536.0f);
        // A vertex exactly at sea level counts as under water. Mesh_EmitTriangleClipped uses these
        // flags to find triangles that cross the surface.
        b.underWater[o] = pl->underWater && h <= pl->seaLevel ? 1 : 0;
        uint32_t c = b.shadedColour[i];
        // Scales the baked alpha instead of replacing it: with a factor of 128, alpha 255 becomes
        // 128 and alpha 128 becomes 64.
        if (pl->alphaFactor != 255) c = (c & 0x00FFFFFFu) | (((c >> 24) * uint32_t(pl->alphaFactor) / 255) << 24);
        if (b.underWater[o]) c = Mesh_UnderWaterTint(c);
        b.colour[o] = c;
        b.uv[2 * o] = mesh->texcoords[2 * i] + b.uOffset[i];
        b.uv[2 * o + 1] = mesh->texcoords[2 * i + 1] + b.vOffset[i];
        b.shadeRow[o] = b.shadedRow[i];
    }
}

// A null unit or one without a definition gets the full shading parameters.
ShadeParams Units_ShadeParamsFor(const Unit *unit)
{
    const UnitDef *def = unit ? Units_GetDef(unit->defIndex) : nullptr;
    return def && def->bmcode != 0 ? kShadeMobile : kShadeFull;
}

// Runs transforms, shading and projection for one unit and leaves the result at vertex base, ready
// to draw. The unit must not be null, and the buffers must already have room. A null world means
// ground, sea and camera at 0.
void Mesh_ProjectUnitModel(const BakedMesh *mesh, GameWorld *world, const Unit *unit, float scale, int base)
{
    const UnitDef *def = Units_GetDef(unit->defIndex);
    const QsbEngine *script = unit->script;
    const QsbPieceState *states = script ? script->pieces : nullptr;
    // Has to come first: shading reads the rotations, and projection reads the rotations and the
    // hidden flags.
    Mesh_ComputePieceTransforms(mesh, states, g_Buf.nodes);
    const ShadeParams params = Units_ShadeParamsFor(unit);
    Mesh_ShadeFaces(mesh, g_Buf.nodes, states, script ? script->nodeCount : 0, unit->heading, unit->pitch, unit->roll,
                    &params);
    ModelPlacement pl{};
    const float ground = world ? float(Terrain_GetHeight(world, unit->x, unit->z)) : 0.0f;
    const float lift = Units_GetLift(world, unit);
    pl.x = float(unit->x);
    pl.z = float(unit->z);
    pl.base = ground + lift;
    pl.heading = unit->heading;
    pl.pitch = unit->pitch;
    pl.roll = unit->roll;
    pl.alphaFactor = unit->cloaked || (def && def->ghost) ? 128 : 255;
    pl.seaLevel = world ? float(world->seaLevel) : 0.0f;
    // Decided from the unit's base height, so a unit standing at or above sea level is neither
    // tinted nor split.
    pl.underWater = world && world->seaLevel >= 1 && ground + lift < pl.seaLevel ? 1 : 0;
    // There is one level for the whole buffer, read later when triangles are split. Dry units
    // leave it alone, so they can't disturb wet ones projected into the same batch.
    if (pl.underWater) g_Buf.waterLevel = pl.seaLevel;
    pl.cameraX = world ? float(world->cameraX) : 0.0f;
    pl.cameraY = world ? float(world->cameraZ) : 0.0f;
    Mesh_ProjectPlaced(mesh, &pl, scale, base);
}

// The sign of the screen-space cross product gives the winding. Corners (0,0), (10,0), (10,10)
// give 100 and face the viewer; swapping the last two gives -100. A triangle with no area counts
// as front facing.
int Mesh_IsFrontFacing(int a, int b, int c)
{
    const float v = (Screen(a, 1) - Screen(b, 1)) * (Screen(c, 0) - Screen(b, 0)) -
                    (Screen(c, 1) - Screen(b, 1)) * (Screen(a, 0) - Screen(b, 0));
    return v >= 0 ? 1 : 0;
}

// Writes one record per index triple in batch order, with base added to each corner, and returns
// the count. It stops early when the record array is full. Cull may be set only if the projected
// vertices at base are those that will be drawn.
int Mesh_BuildTriangleList(const BakedMesh *mesh, int base, int cull)
{
    ModelDrawBuffers &b = g_Buf;
    int count = 0;
    for (int gi = 0; gi < mesh->batchCount; gi++) {
        const MeshBatch &grp = mesh->batches[gi];
        for (int i = grp.firstIndex; i + 2 < grp.firstIndex + grp.indexCount; i += 3) {
            if (count >= b.triangleCapacity) return count;
            const int a = mesh->indices[i] + base, bb = mesh->indices[i + 1] + base, c = mesh->indices[i + 2] + base;
            if (cull && !Mesh_IsFrontFacing(a, bb, c)) continue;
            TriangleRecord &t = b.triangles[count++];
            // The highest corner decides, so a triangle reaching up is drawn after the ones lying
            // wholly beneath it.
            t.key = std::max({b.depthKey[a], b.depthKey[bb], b.depthKey[c]});
            t.face = mesh->triangleKeys ? int32_t(mesh->triangleKeys[i / 3]) : i / 3;
            // Corners are stored in 16 bits, so base plus the vertex count must stay within that
            // range; Mesh_PrepareChunk enforces this for its chunks.
            t.a = uint16_t(a);
            t.b = uint16_t(bb);
            t.c = uint16_t(c);
            t.group = uint16_t(gi);
        }
    }
    return count;
}

// Lower triangles come first and are painted over by higher ones. Equal heights go by face number,
// and the stable sort keeps build order if that ties too, so the picture doesn't flicker between
// frames.
void Mesh_SortTriangles(TriangleRecord *records, int count)
{
    std::stable_sort(records, records + count, [](const TriangleRecord &x, const TriangleRecord &y) {
        if (x.key != y.key) return x.key < y.key;
        return x.face < y.face;
    });
}

// Writes vertex nv at fraction t of the way between two others and returns nv. Colour is passed in
// because each side of the water line needs its own. The caller must have checked that nv fits.
int Mesh_LerpVertex(int nv, int from, int to, float t, uint32_t colour)
{
    ModelDrawBuffers &b = g_Buf;
    for (int k = 0; k < 2; k++) {
        b.screen[2 * nv + k] = b.screen[2 * from + k] + (b.screen[2 * to + k] - b.screen[2 * from + k]) * t;
        b.uv[2 * nv + k] = b.uv[2 * from + k] + (b.uv[2 * to + k] - b.uv[2 * from + k]) * t;
    }
    b.height[nv] = b.height[from] + (b.height[to] - b.height[from]) * t;
    b.depthKey[nv] = b.depthKey[from];
    b.underWater[nv] = 0;
    b.shadeRow[nv] = b.shadeRow[from];
    b.colour[nv] = colour;
    return nv;
}

// Appends a triangle at indexPos and returns the new end. One that crosses the water becomes three
// triangles with four new vertices taken from vertexPos, so tinted and plain colours meet in a
// sharp line.
int Mesh_EmitTriangleClipped(int a, int b, int c, int indexPos, int *vertexPos)
{
    ModelDrawBuffers &buf = g_Buf;
    const int s = buf.underWater[a] + buf.underWater[b] + buf.underWater[c];
    const int e = *vertexPos;
    // One or two corners under water means the surface is crossed. If the new vertices or nine
    // indices don't fit, the triangle goes out whole below, with its colours blended across the
    // water line.
    if ((s == 1 || s == 2) && e + 4 <= 65535 && e + 4 <= buf.vertexCapacity && indexPos + 9 <= buf.indexCapacity) {
        const int v[3] = {a, b, c};
        // Finds P, the corner alone on its side. Going on cyclically to Q and R keeps the winding:
        // if just c is under water, P is c, Q is a and R is b.
        const uint8_t odd = s == 2 ? 0 : 1;
        int k = 0;
        while (buf.underWater[v[k]] != odd) k++;
        const int P = v[k], Q = v[(k + 1) % 3], R = v[(k + 2) % 3];
        uint32_t o, t;
        // Projection has already tinted submerged corners, and that can't be undone exactly, so
        // the plain colour is taken from a dry corner and tinted afresh. Here o belongs to P's
        // side and t to the other.
        if (buf.underWater[P]) {
            t = buf.colour[Q];
            o = Mesh_UnderWaterTint(t);
        } else {
            o = buf.colour[P];
            t = Mesh_UnderWaterTint(o);
        }
        const float W = buf.waterLevel, hp = buf.height[P];
        const float dq = buf.height[Q] - hp, dr = buf.height[R] - hp;
        // Fractions along the two edges leaving P. With P at height 4, Q at 12 and the water at 6,
        // the cut is at 2 / 8 = 0.25. The zero tests avoid dividing on a level edge.
        const float l = dq != 0 ? (W - hp) / dq : 0.0f, f = dr != 0 ? (W - hp) / dr : 0.0f;
        // Each cut point is made twice, in both colours; a shared vertex would smear the tint over
        // the neighbouring triangles.
        const int e0 = Mesh_LerpVertex(e, P, Q, l, o), e1 = Mesh_LerpVertex(e + 1, P, R, f, o);
        const int e2 = Mesh_LerpVertex(e + 2, P, Q, l, t), e3 = Mesh_LerpVertex(e + 3, P, R, f, t);
        *vertexPos = e + 4;
        // First the tip at P, then the four-sided remainder as two triangles, with the original
        // winding.
        const int tri[9] = {P, e0, e1, e2, Q, R, e2, R, e3};
        for (int i = 0; i < 9; i++) buf.indices[indexPos + i] = uint16_t(tri[i]);
        return indexPos + 9;
    }
    // With the index buffer full, the triangle is left out and the position stays unchanged.
    if (indexPos + 3 > buf.indexCapacity) return indexPos;
    buf.indices[indexPos] = uint16_t(a);
    buf.indices[indexPos + 1] = uint16_t(b);
    buf.indices[indexPos + 2] = uint16_t(c);
    return indexPos + 3;
}

// Copies just the vertices this draw refers to into the packing buffers and renumbers the indices,
// so a short run doesn't send the whole vertex array. Indices 7, 3, 7, 9 become 0, 1, 0, 2 with
// three packed vertices.
void Mesh_DrawIndexed(AppContext *app, const GpuTexture *texture, int vertexTotal, int indexCount)
{
    ModelDepth_CloseBatch();
    if (indexCount <= 0) return;
    ModelDrawBuffers &b = g_Buf;
    // Without packing memory the unpacked arrays are sent instead, which costs more but gives the
    // same triangles.
    if (EnsurePack(vertexTotal, indexCount) != 0) {
        GPU_DrawGeometryRaw(app, texture, b.screen, reinterpret_cast<const uint8_t *>(b.colour), b.uv, vertexTotal,
                            b.indices, indexCount);
        return;
    }
    // When the counter wraps to 0, old stamps could match again, so they are cleared and counting
    // restarts at 1.
    if (++g_Pack.stamp == 0) {
        memset(g_Pack.stamps, 0, size_t(g_Pack.stampCapacity) * sizeof(uint32_t));
        g_Pack.stamp = 1;
    }
    int packed = 0;
    for (int i = 0; i < indexCount; i++) {
        const int v = b.indices[i];
        if (v >= vertexTotal) continue;
        if (g_Pack.stamps[v] != g_Pack.stamp) {
            g_Pack.stamps[v] = g_Pack.stamp;
            g_Pack.slot[v] = uint16_t(packed);
            g_Pack.screen[2 * packed] = b.screen[2 * v];
            g_Pack.screen[2 * packed + 1] = b.screen[2 * v + 1];
            g_Pack.uv[2 * packed] = b.uv[2 * v];
            g_Pack.uv[2 * packed + 1] = b.uv[2 * v + 1];
            g_Pack.colour[packed] = b.colour[v];
            packed++;
        }
        g_Pack.indices[i] = g_Pack.slot[v];
    }
    GPU_DrawGeometryRaw(app, texture, g_Pack.screen, reinterpret_cast<const uint8_t *>(g_Pack.colour), g_Pack.uv,
                        packed, g_Pack.indices, indexCount);
}

// A mesh larger than a whole chunk still gets one instance, and a vertex count of 0 doesn't divide
// by zero.
int Mesh_ChunkInstances(const BakedMesh *mesh)
{
    return std::max(1, MODEL_CHUNK_VERTICES / std::max(mesh->vertexCount, 1));
}

// Returns -1 if the chunk can't be indexed or allocated. For 4 instances of 1000 vertices and 500
// triangles it reserves 6000 vertices and 18000 indices.
int Mesh_PrepareChunk(const BakedMesh *mesh, int instances)
{
    const int64_t vertices = int64_t(mesh->vertexCount) * instances;
    // Room behind the instances for the vertices of water-line splits.
    const int64_t room = std::min<int64_t>(65536, vertices + 4 * int64_t(mesh->triangleCount));
    // Nine indices per triangle covers the case where each one is split at the water line.
    const int64_t indices = 9 * int64_t(mesh->triangleCount) * instances;
    if (vertices > 65535 || indices > (int64_t(1) << 28)) return -1;
    return Mesh_EnsureBuffers(int(std::max(room, vertices)), int(indices));
}

// Painter's drawing: the list is built once from the instance at base 0 and reused for the others
// by adding an offset to the corners. Culling while building is limited to a single instance,
// since others may be turned differently and show other faces.
void Mesh_DrawSortedByHeight(AppContext *app, const BakedMesh *mesh, int instances, int vertexTotal)
{
    ModelDrawBuffers &b = g_Buf;
    const int n = mesh->vertexCount;
    const int count = Mesh_BuildTriangleList(mesh, 0, instances == 1);
    Mesh_SortTriangles(b.triangles, count);
    int start = 0;
    while (start < count) {
        // Only neighbours in sorted order are joined, because merging further would break the
        // depth order. Groups 0, 0, 1, 0 need three draws.
        int end = start;
        while (end < count && b.triangles[end].group == b.triangles[start].group) end++;
        // Split vertices go behind the projected ones, and each run starts there again and reuses
        // the space.
        int indexPos = 0, vertexPos = vertexTotal;
        for (int k = 0; k < instances; k++) {
            const int off = k * n;
            for (int t = start; t < end; t++) {
                const TriangleRecord &r = b.triangles[t];
                if (!Mesh_IsFrontFacing(r.a + off, r.b + off, r.c + off)) continue;
                indexPos = Mesh_EmitTriangleClipped(r.a + off, r.b + off, r.c + off, indexPos, &vertexPos);
            }
        }
        const MeshBatch &grp = mesh->batches[b.triangles[start].group];
        Mesh_DrawIndexed(app, grp.texture, vertexPos, indexPos);
        start = end;
    }
}

// Draws resting models in chunks, trying the depth-tested path first and sorting whatever
// instances it leaves over. A chunk that can't be prepared is skipped and the next one is still
// tried.
void Mesh_DrawPosed(AppContext *app, GameWorld *world, const BakedMesh *mesh, const ModelPose *poses, int count,
                    const ShadeParams *params)
{
    if (!mesh || mesh->vertexCount <= 0 || count <= 0) return;
    if (Mesh_EnsureBuffers(mesh->vertexCount, 3) != 0) return;
    const int per = Mesh_ChunkInstances(mesh);
    for (int first = 0; first < count; first += per) {
        const int k = std::min(per, count - first);
        if (Mesh_PrepareChunk(mesh, k) != 0) continue;
        // The transforms are the rest pose for every instance.
        Mesh_ComputePieceTransforms(mesh, nullptr, g_Buf.nodes);
        for (int j = 0; j < k; j++) {
            const ModelPose &p = poses[first + j];
            // Shading is redone per instance because the light depends on its angles, and must be
            // projected before the next pass overwrites it.
            Mesh_ShadeFaces(mesh, g_Buf.nodes, nullptr, 0, p.heading, p.pitch, p.roll, params);
            ModelPlacement pl{};
            pl.x = p.x;
            pl.z = p.z;
            pl.base = p.baseHeight;
            pl.heading = p.heading;
            pl.pitch = p.pitch;
            pl.roll = p.roll;
            pl.alphaFactor = 255;
            pl.cameraX = world ? float(world->cameraX) : 0.0f;
            pl.cameraY = world ? float(world->cameraZ) : 0.0f;
            Mesh_ProjectPlaced(mesh, &pl, 1.0f, j * mesh->vertexCount);
        }
        const int total = k * mesh->vertexCount;
        const int drawn = Mesh_DrawDepthTested(app, mesh, k, total, 0);
        if (drawn < k) Mesh_DrawSortedFrom(app, mesh, drawn, k, total);
    }
    ModelDepth_CloseBatch();
}

// Draws the instances from firstInstance onwards. It overwrites the projected vertices at the
// front of the buffers, so those of the earlier instances are lost afterwards.
void Mesh_DrawSortedFrom(AppContext *app, const BakedMesh *mesh, int firstInstance, int instances, int vertexTotal)
{
    if (firstInstance <= 0) {
        Mesh_DrawSortedByHeight(app, mesh, instances, vertexTotal);
        return;
    }
    // The instances before firstInstance were drawn already: shift the rest
    // down so that the triangle list of the first one stays at base 0.
    ModelDrawBuffers &b = g_Buf;
    const int n = mesh->vertexCount;
    const int rest = instances - firstInstance;
    // With 5 instances of 100 vertices and 2 already drawn, 300 vertices move from 200 to 0.
    // Source and target overlap, hence memmove.
    const size_t from = size_t(firstInstance) * n, count = size_t(rest) * n;
    memmove(b.screen, b.screen + 2 * from, count * 2 * sizeof(float));
    memmove(b.uv, b.uv + 2 * from, count * 2 * sizeof(float));
    memmove(b.colour, b.colour + from, count * sizeof(uint32_t));
    memmove(b.height, b.height + from, count * sizeof(float));
    memmove(b.depthKey, b.depthKey + from, count * sizeof(float));
    memmove(b.underWater, b.underWater + from, count);
    memmove(b.shadeRow, b.shadeRow + from, count);
    Mesh_DrawSortedByHeight(app, mesh, rest, rest * n);
}

// Draws one model by definition instead of by unit, for instance as a tinted placement ghost. Any
// step that fails, from the definition to the buffers, ends the call with nothing drawn.
void Units_DrawModelAt(AppContext *app, GameWorld *world, int defIndex, int colour, int x, int z, int alpha, int mode,
                       int rotation, int snap)
{
    if (colour > 11 || colour < 0) colour = 0;
    UnitDef *def = Units_GetDef(defIndex);
    if (!def || ensure_mesh_baked(def, colour) != 0) return;
    const BakedMesh *mesh = def->bakedMeshes[colour];
    if (!mesh || mesh->vertexCount <= 0 || Mesh_PrepareChunk(mesh, 1) != 0) return;
    const int r = Units_DefRotation(defIndex, rotation);
    const float heading = Units_DefRotationHeading(defIndex, r);
    // Snapping changes x and z, so it must come before the ground height is read.
    if (snap) Units_SnapBuildPosition(defIndex, r, &x, &z);
    const float ground = world ? float(Terrain_GetHeight(world, x, z)) : 0.0f;
    float base = ground;
    const float sea = world ? float(world->seaLevel) : 0.0f;
    // Raises a floating structure to its waterline but never lowers it. With sea 50, waterline 5
    // and ground 30, the lift is 15 and the base 45; with ground at 48 the lift is 0.
    if (def->floatingStructure && sea > 0 && (!def->upright || def->canhover))
        base += std::max(0.0f, (sea - float(def->waterline)) - ground);
    int busy = 0;
    const QsbEngine *preview =
        Units_GetPreviewScript(def, defIndex, colour, r, mesh, mode == MODEL_GHOST_PLAIN ? 1 : 0, &busy);
    if (busy) return;
    const QsbPieceState *states = preview ? preview->pieces : nullptr;
    Mesh_ComputePieceTransforms(mesh, states, g_Buf.nodes);
    const ShadeParams params = def->bmcode != 0 ? kShadeMobile : kShadeFull;
    Mesh_ShadeFaces(mesh, g_Buf.nodes, states, preview ? preview->nodeCount : 0, heading, 0, 0, &params);
    // The under-water flag stays 0, so the model is neither tinted nor split, even below sea
    // level.
    ModelPlacement pl{};
    pl.x = float(x);
    pl.z = float(z);
    pl.base = base;
    pl.heading = heading;
    pl.alphaFactor = 255;
    pl.cameraX = world ? float(world->cameraX) : 0.0f;
    pl.cameraY = world ? float(world->cameraZ) : 0.0f;
    g_Buf.waterLevel = 0;
    Mesh_ProjectPlaced(mesh, &pl, 1.0f, 0);
    static const int tints[2][3] = {{200, 60, 60}, {60, 220, 90}};
    const uint32_t a = uint32_t(std::clamp(alpha, 0, 255));
    for (int v = 0; v < mesh->vertexCount; v++) {
        uint32_t c = g_Buf.colour[v];
        if (c == 0) continue;  // a hidden piece stays invisible
        if (mode != MODEL_GHOST_PLAIN) {
            const int *t = tints[mode == MODEL_GHOST_VALID ? 1 : 0];
            uint32_t rgb = 0;
            // Averages each channel with the tint: 100 with 200 gives 150. The shading stays
            // visible through the colour.
            for (int k = 0; k < 3; k++) rgb |= ((((c >> (8 * k)) & 0xFF) + uint32_t(t[k])) >> 1) << (8 * k);
            c = (c & 0xFF000000u) | rgb;
        }
        // Multiplies the requested alpha with the vertex's own, so parts that were already
        // translucent stay more so.
        g_Buf.colour[v] = (c & 0x00FFFFFFu) | ((a * (c >> 24) / 255) << 24);
    }
    if (Mesh_DrawDepthTested(app, mesh, 1, mesh->vertexCount, alpha != 255) < 1)
        Mesh_DrawSortedByHeight(app, mesh, 1, mesh->vertexCount);
    ModelDepth_CloseBatch();
}

// Turns the projected vertices white, keeping their baked alpha, and returns their bounds as x, y,
// width and height with a small margin. For x from 10.4 to 20.2 it gives x 9 and width 14. The
// result is -1 if no piece is visible.
int Mesh_WhiteBounds(const BakedMesh *mesh, int vertexTotal, int outRect[4])
{
    ModelDrawBuffers &b = g_Buf;
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    const int n = std::max(mesh->vertexCount, 1);
    const int pieces = std::clamp(mesh->pieceCount, 0, MESH_MAX_PIECES);
    for (int v = 0; v < vertexTotal; v++) {
        // Instances lie one after another, so the remainder gives the mesh vertex.
        const int i = v % n;
        b.colour[v] = (mesh->colours[i] & 0xFF000000u) | 0x00FFFFFFu;
        const int node = mesh->vertexPieces[i];
        // Hidden vertices were projected to (0, 0) and would stretch the rectangle to that corner.
        if (node >= pieces || b.nodes[node].hidden) continue;
        minX = std::min(minX, Screen(v, 0));
        maxX = std::max(maxX, Screen(v, 0));
        minY = std::min(minY, Screen(v, 1));
        maxY = std::max(maxY, Screen(v, 1));
    }
    if (minX > maxX) return -1;
    const float fx = std::floor(minX), fy = std::floor(minY);
    outRect[0] = int(fx) - 1;
    outRect[1] = int(fy) - 1;
    outRect[2] = int(std::ceil(maxX) - fx) + 3;
    outRect[3] = int(std::ceil(maxY) - fy) + 3;
    return 0;
}

// Draws the front faces of the instance at base 0 in plain mesh order, one draw per batch, with no
// depth sorting and no water split. Triangles that no longer fit the index buffer are left out.
void Mesh_DrawTrianglesToLayer(AppContext *app, const BakedMesh *mesh, int vertexTotal, int textured)
{
    ModelDrawBuffers &b = g_Buf;
    for (int gi = 0; gi < mesh->batchCount; gi++) {
        const MeshBatch &grp = mesh->batches[gi];
        int indexPos = 0;
        for (int i = grp.firstIndex; i + 2 < grp.firstIndex + grp.indexCount && indexPos + 3 <= b.indexCapacity;
             i += 3) {
            const int a = mesh->indices[i], bb = mesh->indices[i + 1], c = mesh->indices[i + 2];
            if (!Mesh_IsFrontFacing(a, bb, c)) continue;
            b.indices[indexPos++] = uint16_t(a);
            b.indices[indexPos++] = uint16_t(bb);
            b.indices[indexPos++] = uint16_t(c);
        }
        Mesh_DrawIndexed(app, textured ? grp.texture : nullptr, vertexTotal, indexPos);
    }
}
