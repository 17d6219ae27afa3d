// The mesh baker, piece transforms and piece positions.
#include "units/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mathx.h"
#include "core/mem.h"
#include "core/text.h"
#include "data/texture.h"
#include "units/feature_sprite.h"
#include "units/housekeeping.h"
#include "units/obj3d.h"
#include "units/qsb_vm.h"
#include "units/unit_defs.h"
#include "units/unit_ground.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/world.h"

namespace {

// A copy of the registered calls. Members may be NULL, so each use in the bake tests its own
// pointer first.
MeshAtlasCalls g_Atlas;

// One entry per feature definition with a slot for each of the 12 colours; a failed flag stops a
// broken model from being loaded again on each request.
struct CorpseEntry {
    BakedMesh *meshes[12];
    uint8_t failed[12];
};
CorpseEntry *g_Corpses;
int g_CorpseCount;
// One table shared by all meshes baked without a palette: they keep a pointer to it, so a later
// bake of that kind refills the colours they see too.
uint32_t g_TerrainColours[256];

// Serves both passes: CountNodes adds up the totals, Mesh_Bake turns them into start cursors, and
// BakePrim moves the cursors on as it writes.
struct BatchCount {
    GpuTexture *texture;
    float halfTexel;
    int32_t vertices, triangles, prims;
    int32_t vertexCursor, indexCursor;
};

struct BakeState {
    const char *override;
    int colour;
    BatchCount batches[MESH_MAX_BATCHES];
    int batchCount;
    BakedMesh *mesh;
    int primCursor;
    bool truncationReported;
};

// The first prim is left out when the node names a selection prim, and fewer than three corners
// make no triangle. Both passes and CountVertices must use this same test, or the counted array
// sizes would not match what is written.
bool Bakeable(const Q3MNode *node, int k)
{
    if (k == 0 && node->selectionPrim != -1) return false;
    return node->prims[k].indexCount >= 3;
}

const char *TextureName(const BakeState &s, const Q3MPrim &p)
{
    return s.override && s.override[0] ? s.override : p.texture;
}

// The region is zeroed first so that it is defined even when the prim has no name or no atlas is
// registered.
GpuTexture *Lookup(const BakeState &s, const Q3MPrim &p, float region[4])
{
    region[0] = region[1] = region[2] = region[3] = 0;
    const char *name = TextureName(s, p);
    if (!name[0] || !g_Atlas.getTexture) return nullptr;
    return g_Atlas.getTexture(name, s.colour, region);
}

// The prim's batch, opening one while fewer than 32 exist; -1 leaves the
// prim out.
int BatchFor(BakeState &s, GpuTexture *texture, bool open)
{
    // Batches are told apart by texture pointer alone, so all prims without a texture share the
    // NULL batch. The second pass calls with open false and finds the batches the first pass made;
    // a prim refused there for lack of room is refused again here.
    for (int b = 0; b < s.batchCount; b++)
        if (s.batches[b].texture == texture) return b;
    if (!open || s.batchCount >= MESH_MAX_BATCHES) return -1;
    BatchCount &nb = s.batches[s.batchCount];
    nb = {};
    nb.texture = texture;
    int w = 0, h = 0;
    // Half a texel in texture coordinates, for example 0.5 / 256 = 0.00195 for a height of 256. It
    // stays 0 when the size cannot be read.
    if (texture && GPU_GetTextureSize(texture, &w, &h) == 0 && h > 0) nb.halfTexel = 0.5f / float(h);
    return s.batchCount++;
}

// Every bakeable prim's vertices, before batches form: textures never
// decide whether a model bakes.
int64_t CountVertices(const Q3MNode *node)
{
    // Siblings are walked by the loop and children by recursion. The 64-bit sum lets the caller
    // compare an oversized model with the limit before anything is narrowed.
    int64_t total = 0;
    for (; node; node = node->nextSibling) {
        for (int k = 0; k < node->primCount; k++)
            if (Bakeable(node, k)) total += node->prims[k].indexCount;
        total += CountVertices(node->firstChild);
    }
    return total;
}

void CountNodes(BakeState &s, const Q3MNode *node)
{
    for (; node; node = node->nextSibling) {
        for (int k = 0; k < node->primCount; k++) {
            if (!Bakeable(node, k)) continue;
            float region[4];
            int b = BatchFor(s, Lookup(s, node->prims[k], region), true);
            if (b < 0) continue;
            s.batches[b].vertices += node->prims[k].indexCount;
            // A fan over n corners has n - 2 triangles, so a five-cornered polygon adds 5 vertices
            // and 3 triangles.
            s.batches[b].triangles += node->prims[k].indexCount - 2;
            s.batches[b].prims++;
        }
        CountNodes(s, node->firstChild);
    }
}

// An index outside the node's vertices gives the piece's own origin instead of reading past the
// array.
void Vertex(const Q3MNode *node, int index, float out[3])
{
    if (index >= 0 && index < node->vertexCount) {
        memcpy(out, &node->vertices[3 * index], 3 * sizeof(float));
    } else {
        out[0] = out[1] = out[2] = 0;
    }
}

// Second pass for one polygon: writes its record, vertices and triangle fan at the cursors of its
// batch. The arrays were sized by CountNodes, so whatever is skipped or added here must be skipped
// or added there as well.
void BakePrim(BakeState &s, const Q3MNode *node, const Q3MPrim &p, int piece, const float acc[3], int *triNumber)
{
    BakedMesh *m = s.mesh;
    float region[4];
    GpuTexture *texture = Lookup(s, p, region);
    int b = BatchFor(s, texture, false);
    if (b < 0) return;
    BatchCount &bc = s.batches[b];
    const int n = p.indexCount, first = bc.vertexCursor;
    const bool textured = TextureName(s, p)[0] != 0 && texture;
    // A node past the piece limit has no piece of its own, so its polygons are tied to piece 0.
    const int pieceIndex = piece < 0 ? 0 : piece;

    MeshPrim &rec = m->prims[s.primCursor++];
    float p0[3], p1[3], p2[3];
    Vertex(node, p.indices[0], p0);
    Vertex(node, p.indices[1], p1);
    Vertex(node, p.indices[2], p2);
    // The face normal is the normalised cross product of the first two edges. Corners (0,0,0),
    // (1,0,0), (0,1,0) give (0,0,1); corners on one line have length 0 and get a zero normal
    // instead of a division by zero.
    float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]}, e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    float nx = e1[1] * e2[2] - e1[2] * e2[1], ny = e1[2] * e2[0] - e1[0] * e2[2], nz = e1[0] * e2[1] - e1[1] * e2[0];
    float len = std::sqrt(nx * nx + ny * ny + nz * nz);
    rec.normal[0] = len > 0 ? nx / len : 0;
    rec.normal[1] = len > 0 ? ny / len : 0;
    rec.normal[2] = len > 0 ? nz / len : 0;
    rec.firstVertex = first;
    rec.vertexCount = n;
    rec.piece = int16_t(pieceIndex);
    rec.batch = uint8_t(b);
    rec.colour = uint8_t(p.colour & 0xFF);
    rec.anim = int16_t(TextureName(s, p)[0] && g_Atlas.findAnim ? g_Atlas.findAnim(TextureName(s, p)) : 0);

    // Textured vertices stay white. A prim whose texture was not found falls back to its palette
    // colour, or to white when there is no palette at all.
    uint32_t colour = textured || !m->palette ? 0xFFFFFFFFu : m->palette[p.colour & 0xFF];
    static const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < n; k++) {
        int v = first + k;
        float *pos = &m->positions[3 * v];
        Vertex(node, p.indices[k], pos);
        if (p.indices[k] < node->vertexCount)
            for (int a = 0; a < 3; a++) {
                // The bounds add the summed rest offsets of the node and its ancestors, while the
                // stored position stays local to the piece.
                m->boundsMin[a] = std::min(m->boundsMin[a], pos[a] + acc[a]);
                m->boundsMax[a] = std::max(m->boundsMax[a], pos[a] + acc[a]);
            }
        m->vertexPieces[v] = uint16_t(pieceIndex);
        m->colours[v] = colour;
        float *uv = &m->texcoords[2 * v];
        if (textured) {
            // The first four corners map to the four corners of the region; a polygon with more
            // corners gives the rest the third one, (1,1).
            const float *c = corners[k < 4 ? k : 2];
            float hn = bc.halfTexel;
            // The region is drawn in at each edge so that sampling does not pick up neighbouring
            // atlas entries. A region starting at 0.25 and 0.125 wide runs from 0.25049 to
            // 0.37451. The clamp keeps a very narrow region from turning inside out.
            uv[0] = region[0] + 1.0f / 2048 + std::max(0.0f, region[2] - 1.0f / 1024) * c[0];
            uv[1] = region[1] + hn + std::max(0.0f, region[3] - 2 * hn) * c[1];
        } else {
            uv[0] = uv[1] = 0;
        }
    }
    for (int l = 1; l <= n - 2; l++) {
        // Each batch's index cursor starts at a multiple of three, so this is the triangle's
        // number in the whole mesh, not in the batch.
        int t = bc.indexCursor / 3;
        // Each triangle starts at the polygon's first vertex: four corners give (0,1,2) and
        // (0,2,3). The 16-bit indices hold because Mesh_Bake refuses more than 65535 vertices.
        m->indices[bc.indexCursor++] = uint16_t(first);
        m->indices[bc.indexCursor++] = uint16_t(first + l);
        m->indices[bc.indexCursor++] = uint16_t(first + l + 1);
        // The piece fills the high part, with earlier pieces larger, and the triangle's number
        // within its node the low 12 bits. Piece 2, triangle 5 gives 125 * 4096 + 5 = 512005.
        // Capping the number at 4095 keeps it from spilling into the piece part.
        m->triangleKeys[t] = uint32_t(127 - pieceIndex) * 4096u + uint32_t(std::min(*triNumber, MESH_MAX_TRIANGLE_NUMBER));
        ++*triNumber;
    }
    bc.vertexCursor += n;
}

// Numbers the pieces depth first, so a parent has a lower index than its children;
// Mesh_ComputePieceTransformsRaw relies on that to pose all pieces in one pass. Past the limit a
// node gets no piece, yet its polygons are still baked and its children are recorded without a
// parent.
void BakeNodes(BakeState &s, const Q3MNode *node, const float parentAcc[3], int parent)
{
    BakedMesh *m = s.mesh;
    for (; node; node = node->nextSibling) {
        int piece = -1;
        if (m->pieceCount < MESH_MAX_PIECES) {
            piece = m->pieceCount++;
            MeshPiece &mp = m->pieces[piece];
            Text_Copy(mp.name, sizeof mp.name, node->name);
            mp.parent = int16_t(parent);
            mp.pointCount = uint8_t(std::min(2, node->vertexCount));
            mp.offset[0] = node->x;
            mp.offset[1] = node->y;
            mp.offset[2] = node->z;
            for (int k = 0; k < mp.pointCount; k++) memcpy(mp.points[k], &node->vertices[3 * k], 3 * sizeof(float));
        } else if (!s.truncationReported) {
            s.truncationReported = true;
            fprintf(stderr, "Mesh_Bake: node count exceeds %d, truncating\n", MESH_MAX_PIECES);
        }
        float acc[3] = {parentAcc[0] + float(node->x), parentAcc[1] + float(node->y), parentAcc[2] + float(node->z)};
        int triNumber = 0;
        for (int k = 0; k < node->primCount; k++)
            if (Bakeable(node, k)) BakePrim(s, node, node->prims[k], piece, acc, &triNumber);
        BakeNodes(s, node->firstChild, acc, piece);
    }
}

const uint32_t *TerrainColours()
{
    GameWorld *world = World_Get();
    if (!world) return nullptr;
    for (int i = 0; i < 256; i++) {
        const uint8_t *e = world->terrainPalette.entries[i];
        // Packs the first byte lowest and sets the top byte to opaque: bytes 1, 2, 3 become
        // 0xFF030201.
        g_TerrainColours[i] = uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16 | 0xFF000000u;
    }
    return g_TerrainColours;
}

}  // namespace

void Mesh_SetAtlasCalls(const MeshAtlasCalls *calls) { g_Atlas = calls ? *calls : MeshAtlasCalls{}; }
const MeshAtlasCalls *Mesh_AtlasCalls() { return &g_Atlas; }

// Counts first and writes second: CountNodes forms the batches and their sizes, the arrays are
// allocated to fit, then BakeNodes fills them. The palette pointer is kept, not copied, so the
// table must outlive the mesh. Nothing of the model tree is kept, so callers may free it
// afterwards.
BakedMesh *Mesh_Bake(const Q3MNode *root, const uint32_t *palette, int colour, const char *textureOverride)
{
    if (!root) return nullptr;
    int64_t all = CountVertices(root);
    if (all > MESH_MAX_VERTICES) {
        fprintf(stderr, "Mesh_Bake: %lld verts exceeds uint16 index range\n", (long long)all);
        return nullptr;
    }
    // One state shared by all calls and cleared for each, so two bakes must not run at the same
    // time.
    static BakeState s;
    s = {};
    s.override = textureOverride;
    s.colour = colour;
    CountNodes(s, root);
    if (s.batchCount == 0) return nullptr;
    int32_t vertices = 0, indices = 0, prims = 0;
    for (int b = 0; b < s.batchCount; b++) {
        // Batches lie one after another in the shared arrays: with 10 and 6 vertices they start at
        // 0 and 10. Each batch's indices are therefore contiguous and can be drawn as one range.
        s.batches[b].vertexCursor = vertices;
        s.batches[b].indexCursor = indices;
        vertices += s.batches[b].vertices;
        indices += 3 * s.batches[b].triangles;
        prims += s.batches[b].prims;
    }
    if (vertices == 0 || indices == 0) return nullptr;

    // Zeroed memory matters here: Mesh_Free can clean up after a partial allocation, and BakeNodes
    // counts the pieces up from 0.
    BakedMesh *m = static_cast<BakedMesh *>(Mem_Calloc(1, sizeof(BakedMesh)));
    if (!m) return nullptr;
    m->positions = static_cast<float *>(Mem_Calloc(size_t(vertices) * 3, sizeof(float)));
    m->texcoords = static_cast<float *>(Mem_Calloc(size_t(vertices) * 2, sizeof(float)));
    m->colours = static_cast<uint32_t *>(Mem_Calloc(size_t(vertices), sizeof(uint32_t)));
    m->indices = static_cast<uint16_t *>(Mem_Calloc(size_t(indices), sizeof(uint16_t)));
    m->vertexPieces = static_cast<uint16_t *>(Mem_Calloc(size_t(vertices), sizeof(uint16_t)));
    m->triangleKeys = static_cast<uint32_t *>(Mem_Calloc(size_t(indices / 3), sizeof(uint32_t)));
    m->prims = static_cast<MeshPrim *>(Mem_Calloc(size_t(prims), sizeof(MeshPrim)));
    m->pieces = static_cast<MeshPiece *>(Mem_Calloc(MESH_MAX_PIECES, sizeof(MeshPiece)));
    if (!m->positions || !m->texcoords || !m->colours || !m->indices || !m->vertexPieces || !m->triangleKeys ||
        !m->prims || !m->pieces) {
        Mesh_Free(m);
        return nullptr;
    }
    m->palette = palette ? palette : TerrainColours();
    m->shadedPalette = palette && g_Atlas.paletteShadeRows ? g_Atlas.paletteShadeRows(palette) : nullptr;
    for (int a = 0; a < 3; a++) {
        // The box starts inside out so that the first vertex sets both ends; it stays that way if
        // no vertex counts.
        m->boundsMin[a] = 1e30f;
        m->boundsMax[a] = -1e30f;
    }
    s.mesh = m;
    const float origin[3] = {0, 0, 0};
    BakeNodes(s, root, origin, -1);
    m->vertexCount = vertices;
    m->triangleCount = indices / 3;
    m->primCount = prims;
    m->batchCount = s.batchCount;
    for (int b = 0; b < s.batchCount; b++) {
        MeshBatch &mb = m->batches[b];
        mb.texture = s.batches[b].texture;
        // The cursor now stands at the batch's end, so the start is found by going back: an end of
        // 42 with 4 triangles gives 42 - 12 = 30.
        mb.firstIndex = s.batches[b].indexCursor - 3 * s.batches[b].triangles;
        mb.indexCount = 3 * s.batches[b].triangles;
        if (mb.texture && g_Atlas.groupForTexture) g_Atlas.groupForTexture(mb.texture, &mb.group);
    }
    return m;
}

// Frees only the mesh's own arrays. Textures and both palettes belong to others and are left
// alone.
void Mesh_Free(BakedMesh *m)
{
    if (!m) return;
    Mem_FreeIfSet(m->positions);
    Mem_FreeIfSet(m->texcoords);
    Mem_FreeIfSet(m->colours);
    Mem_FreeIfSet(m->indices);
    Mem_FreeIfSet(m->vertexPieces);
    Mem_FreeIfSet(m->triangleKeys);
    Mem_FreeIfSet(m->extraA);
    Mem_FreeIfSet(m->extraB);
    Mem_FreeIfSet(m->prims);
    Mem_FreeIfSet(m->pieces);
    Mem_Free(m);
}

// "objects3d/<name>.q3m" with the name lower-cased and cut to maxChars.
static int LoadModel(const char *name, int maxChars, Q3MModel **out, char *path, int pathSize)
{
    *out = nullptr;
    // Emptied before the name is checked, so a caller that prints the path after a failure has a
    // valid string.
    if (pathSize > 0) path[0] = 0;
    if (!name || !name[0]) return -1;
    snprintf(path, size_t(pathSize), "objects3d/%.*s.q3m", maxChars, name);
    for (char *p = path; *p; p++)
        if (*p >= 'A' && *p <= 'Z') *p = char(*p + 32);
    return Obj3D_Load(out, path) == 0 ? 0 : -1;
}

int Mesh_LoadNamedModel(const char *objectname, Q3MModel **out, char *path, int pathSize)
{
    // With 31 characters the longest path is 10 + 31 + 4 plus the terminator, 46 bytes, which fits
    // the callers' 64.
    return LoadModel(objectname, 31, out, path, pathSize);
}

BakedMesh *Mesh_BakeModelRetextured(const char *name, int colour, const char *texture)
{
    Q3MModel *model = nullptr;
    char path[64];
    if (Mesh_LoadNamedModel(name, &model, path, sizeof path) != 0) return nullptr;
    // A model without a side wears the first side's colours.
    BakedMesh *mesh =
        Mesh_Bake(model->root, Mesh_GetSidePalette(nullptr), colour >= 12 || colour < 0 ? 0 : colour, texture);
    Obj3D_Free(model);
    return mesh;
}

BakedMesh *Mesh_BakeModelFile(const char *name, int colour) { return Mesh_BakeModelRetextured(name, colour, nullptr); }

// Returns the cached result when there is one, otherwise loads, bakes and stores the mesh in the
// def, which then holds it. A def without an object name answers -1 without a message and without
// a failure mark.
int ensure_mesh_baked(UnitDef *def, int colour)
{
    if (!def) return -1;
    if (colour < 0 || colour > 11) colour = 0;
    if (def->bakedMeshes[colour]) return 0;
    if (!def->objectname[0]) return -1;
    // Spawns, ownership changes and every drawn frame ask again: a model
    // that is not there stays missing until the defs are read anew, so it
    // is looked for (and reported) once.
    const uint16_t bit = uint16_t(1u << colour);
    if (def->bakeFailed & bit) return -1;
    char path[64];
    Q3MModel *model = nullptr;
    if (Mesh_LoadNamedModel(def->objectname, &model, path, sizeof path) != 0) {
        fprintf(stderr, "ensure_mesh_baked: Obj3D_Load failed for %s\n", path);
        def->bakeFailed |= bit;
        return -1;
    }
    // With this environment variable set to a unit's name, the model tree is printed before that
    // unit is baked.
    const char *probe = getenv("VGR_PRIM_PROBE");
    if (probe && Text_EqualNoCase(probe, def->unitname)) {
        fprintf(stderr, "----- %s prim probe (color=%d) -----\n", def->unitname, colour);
        Obj3D_DumpTree(model->root, 0, colour);
        fprintf(stderr, "----- end %s probe -----\n", def->unitname);
    }
    BakedMesh *mesh = Mesh_Bake(model->root, Mesh_GetSidePalette(def->side), colour, nullptr);
    Obj3D_Free(model);
    if (!mesh) {
        fprintf(stderr, "ensure_mesh_baked: Mesh_Bake failed for %s\n", def->unitname);
        def->bakeFailed |= bit;
        return -1;
    }
    def->bakedMeshes[colour] = mesh;
    fprintf(stderr, "Mesh_Bake: %s color=%d -> %d verts, %d tris, %d batches\n", def->unitname, colour,
            mesh->vertexCount, mesh->triangleCount, mesh->batchCount);
    return 0;
}

int Units_BakeMonarchMeshes()
{
    static const struct {
        const char *name;
        int colour;
    } kMonarchs[4] = {{"SLVKING", 0}, {"GVDNECRO", 1}, {"OBRMAGE", 2}, {"IXTHUNT", 3}};
    int baked = 0;
    for (const auto &m : kMonarchs) {
        int def = Units_FindDefByName(m.name);
        // A def that is not found is passed over, so fewer than four baked is reported in the
        // count and not treated as an error.
        if (def >= 0 && ensure_mesh_baked(Units_GetDef(def), m.colour) == 0) baked++;
    }
    fprintf(stderr, "Units_BakeMonarchMeshes: %d/4 monarch meshes pre-baked\n", baked);
    return baked;
}

// Poses each piece from its script state and then applies its parent's finished transform. The
// caller provides room for pieceCount transforms, and states, when given, must have as many
// entries.
void Mesh_ComputePieceTransformsRaw(const BakedMesh *mesh, const QsbPieceState *states, PieceTransform *out)
{
    for (int i = 0; i < mesh->pieceCount; i++) {
        const MeshPiece &p = mesh->pieces[i];
        PieceTransform &t = out[i];
        float ax = 0, ay = 0, az = 0, mx = 0, my = 0, mz = 0;
        t.hidden = t.noShadow = 0;
        if (states) {
            const QsbPieceState &st = states[i];
            // Converts script angles with the sign reversed: 16384 becomes about -1.5708.
            // Positions are reversed on x and z but not on y.
            ax = float(st.angle[0]) * -9.58738e-5f;
            ay = float(st.angle[1]) * -9.58738e-5f;
            az = float(st.angle[2]) * -9.58738e-5f;
            mx = -float(st.position[0]);
            my = float(st.position[1]);
            mz = -float(st.position[2]);
            t.hidden = st.hidden;
            t.noShadow = st.noShadow;
        }
        float cx = Math_Cos(ax), sx = Math_Sin(ax), cy = Math_Cos(ay), sy = Math_Sin(ay), cz = Math_Cos(az),
              sz = Math_Sin(az);
        // Row-major product of the three turns: a point is turned about z first, then x, then y.
        const float local[9] = {sy * sx * sz + cz * cy, sy * sx * cz - sz * cy, sy * cx,
                                sz * cx,                cz * cx,                -sx,
                                cy * sx * sz - cz * sy, cy * sx * cz + sz * sy, cy * cx};
        const float tl[3] = {mx + float(p.offset[0]), my + float(p.offset[1]), mz + float(p.offset[2])};
        // A parent that does not come earlier has no finished transform yet, so such a piece is
        // placed like a root.
        if (p.parent < 0 || p.parent >= i) {
            memcpy(t.rotation, local, sizeof local);
            memcpy(t.translation, tl, sizeof tl);
            continue;
        }
        const PieceTransform &pt = out[p.parent];
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 3; c++)
                t.rotation[3 * r + c] = pt.rotation[3 * r] * local[c] + pt.rotation[3 * r + 1] * local[3 + c] +
                                        pt.rotation[3 * r + 2] * local[6 + c];
            // The parent's rotation also turns the child's offset, so a child swings round its
            // parent's origin.
            t.translation[r] = pt.rotation[3 * r] * tl[0] + pt.rotation[3 * r + 1] * tl[1] +
                               pt.rotation[3 * r + 2] * tl[2] + pt.translation[r];
        }
    }
}

void Mesh_ComputePieceTransforms(const BakedMesh *mesh, const QsbPieceState *states, PieceTransform *out)
{
    if (mesh && out) Mesh_ComputePieceTransformsRaw(mesh, states, out);
}

const BakedMesh *Mesh_GetPieceTransforms(const Unit *unit, PieceTransform *out)
{
    const UnitDef *d = unit ? Units_GetDef(unit->defIndex) : nullptr;
    if (!d || !out) return nullptr;
    // Any colour will do for posing, because all colours are baked from the same model and have
    // the same pieces.
    for (const BakedMesh *m : d->bakedMeshes) {
        if (!m) continue;
        if (m->pieceCount > MESH_MAX_PIECES) return nullptr;
        const QsbEngine *e = unit->script;
        // States are per node of the instance; a shorter binding cannot pose this mesh.
        const QsbPieceState *states = e && e->pieces && e->nodeCount >= m->pieceCount ? e->pieces : nullptr;
        Mesh_ComputePieceTransformsRaw(m, states, out);
        return m;
    }
    return nullptr;
}

// The caller sets the piece index beforehand; on a bad index or a NULL argument the result is 0
// and the position is left as it was.
int Mesh_PlaceAtPiece(MeshPiecePlace *place, const Unit *unit, const BakedMesh *mesh, const PieceTransform *transforms)
{
    if (!place || !unit || !mesh || !transforms || place->piece < 0 || place->piece >= mesh->pieceCount) return 0;
    const float *t = transforms[place->piece].translation;
    float s = Math_Sin(unit->heading), c = Math_Cos(unit->heading);
    // Turns the piece's offset by the heading and scales it to world units. At heading 0, an
    // offset of 196608 on x moves the place 3 units towards lower x. The cast drops the fraction
    // towards zero.
    place->x = unit->x - int32_t((s * t[2] + c * t[0]) / 65536.0f);
    place->z = unit->z - int32_t((s * t[0] - c * t[2]) / 65536.0f);
    // The surface the unit stands on: a ship's or a flier's effects start
    // on the water, not on the sea floor.
    place->height = int32_t(Units_SurfaceHeight(World_Get(), unit) + t[1] / 65536.0f);
    return 1;
}

int Mesh_PlaceAtUnitPiece(MeshPiecePlace *place, const Unit *unit)
{
    // A shared buffer that each call overwrites, so calls must not overlap. A unit without a mesh
    // gives NULL, which Mesh_PlaceAtPiece turns into 0.
    static PieceTransform transforms[MESH_MAX_PIECES];
    const BakedMesh *mesh = Mesh_GetPieceTransforms(unit, transforms);
    return Mesh_PlaceAtPiece(place, unit, mesh, transforms);
}

// Also forgets the failure marks, so missing models are looked for again. Mesh pointers handed out
// by Corpses_GetMesh are invalid afterwards.
void Corpses_FreeMeshes()
{
    for (int i = 0; i < g_CorpseCount; i++)
        for (BakedMesh *&m : g_Corpses[i].meshes) {
            Mesh_Free(m);
            m = nullptr;
        }
    Mem_FreeIfSet(g_Corpses);
    g_Corpses = nullptr;
    g_CorpseCount = 0;
}

BakedMesh *Corpses_GetMesh(int featureDef, int colour)
{
    const FeatureDef *fd = Features_GetDef(featureDef);
    if (!fd || !fd->object[0]) return nullptr;
    int defs = Features_GetDefCount();
    // Entries are indexed by definition number, so a changed number of definitions throws the
    // whole cache away. Callers should not hold a returned mesh across such a change.
    if (defs != g_CorpseCount) {
        Corpses_FreeMeshes();
        // At least one entry is requested, so that NULL means a failed allocation even when there
        // are no definitions.
        int n = std::max(1, defs);
        g_Corpses = static_cast<CorpseEntry *>(Mem_Calloc(size_t(n), sizeof(CorpseEntry)));
        if (!g_Corpses) return nullptr;
        g_CorpseCount = defs;
    }
    if (featureDef < 0 || featureDef >= g_CorpseCount) return nullptr;
    if (colour < 0 || colour > 11) colour = 0;
    CorpseEntry &e = g_Corpses[featureDef];
    if (e.meshes[colour]) return e.meshes[colour];
    if (e.failed[colour]) return nullptr;
    char path[72];
    Q3MModel *model = nullptr;
    // Feature names may run to 47 characters, making the longest path 62 bytes with its
    // terminator, within the 72 here.
    if (LoadModel(fd->object, 47, &model, path, sizeof path) != 0) {
        e.failed[colour] = 1;
        fprintf(stderr, "Corpses: no model %s\n", path);
        return nullptr;
    }
    // A petrified or frozen corpse wears its side's stone or frozen art.
    e.meshes[colour] = Mesh_Bake(model->root, Mesh_GetSidePalette(nullptr), colour, Features_GetPetrifiedArt(fd));
    Obj3D_Free(model);
    if (!e.meshes[colour]) e.failed[colour] = 1;
    return e.meshes[colour];
}
