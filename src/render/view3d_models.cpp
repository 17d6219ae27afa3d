// Posed models in the 3D view: one routine for every model instance, the
// two unit passes, the nanoframe glow, the build ghost, and the building
// pads (flat ground pieces drawn first and lifted to lie on the terrain).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/view3d_internal.h"
#include "units/draw_queries.h"
#include "units/hostility.h"
#include "units/placement.h"
#include "units/qsb_vm.h"
#include "units/script_events.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// Static scratch: the pose of the model being drawn.
float s_matrices[MESH_MAX_PIECES * 12];
// These arrays are overwritten for each model posed, so their contents hold for one draw and the
// drawing code cannot be re-entered.
uint8_t s_hidden[MESH_MAX_PIECES];
// Script states put into the order of a glTF model's pieces, used when the model does not share
// the script's own numbering.
QsbPieceState s_remapped[MESH_MAX_PIECES];
// Both posing for a draw and measuring a pad's lift write here. Code that reads it must run
// directly after the Mesh_ComputePieceTransforms call it depends on.
PieceTransform s_transforms[MESH_MAX_PIECES];

constexpr int kWhiteoutTicks = 68;

// Chooses the models whose ground pieces are split off as pads. A maximum speed of zero or less
// counts as standing still, but floating structures are left out, so their ground pieces are drawn
// with the body.
int Stationary(const UnitDef *def) { return !(def->maxvelocity > 0.0f) && !def->floatingStructure; }

float DrawAlpha(const Unit &unit)
{
    float alpha = float(Units_GetDrawAlpha(&unit)) / 255.0f;
    // While the whiteout runs, the timer scales the opacity: a unit at 255 with 17 ticks on the
    // timer is drawn at 17 / 68 = 0.25.
    if (unit.whiteout) alpha *= float(unit.whiteoutTimer) / float(kWhiteoutTicks);
    return alpha;
}

const QsbPieceState *UnitStates(const Unit &unit, int *count)
{
    *count = unit.script ? unit.script->nodeCount : 0;
    // The states still belong to the script. A unit without one yields null and a count of 0,
    // which poses the model without script states.
    return unit.script ? unit.script->pieces : nullptr;
}

// The terrain on the triangulated height grid.
float LiftSample(GameWorld *world, float x, float z)
{
    const TRQMap &map = world->terrainMap;
    // Without corner heights the terrain counts as flat at 0.
    if (!map.cornerHeights || map.cornerWidth < 1 || map.cornerHeight < 1) return 0.0f;
    const float gx = std::floor(x / 16.0f), gz = std::floor(z / 16.0f);
    const float fx = x / 16.0f - gx, fz = z / 16.0f - gz;
    auto h = [&](int cx, int cz) {
        // Points beyond the grid take the height of the nearest edge corner.
        cx = std::clamp(cx, 0, map.cornerWidth - 1);
        cz = std::clamp(cz, 0, map.cornerHeight - 1);
        return float(map.cornerHeights[size_t(cz) * map.cornerWidth + cx]);
    };
    const int cx = int(gx), cz = int(gz);
    const float h00 = h(cx, cz), h10 = h(cx + 1, cz), h01 = h(cx, cz + 1), h11 = h(cx + 1, cz + 1);
    // The cell is split along the diagonal from h10 to h01. With h00 = 0, h10 = 8, h01 = 16, fx =
    // 0.25 and fz = 0.5, the first triangle gives 0 + 2 + 8 = 10. On the diagonal both formulas
    // give the same height, so the surface has no step.
    if (fx + fz <= 1.0f) return h00 + (h10 - h00) * fx + (h01 - h00) * fz;
    return h11 + (h01 - h11) * (1.0f - fx) + (h10 - h11) * (1.0f - fz);
}

// Keeps the greatest height by which the terrain stands above a pad, once over all samples and
// once over those inside the footprint rectangle.
struct LiftTally {
    GameWorld *world;
    float rect[4];  // x0, z0, x1, z1, widened
    int samples;
    float largest, largestInside;
    int inside;
    void Sample(float x, float y, float z)
    {
        const float d = LiftSample(world, x, z) - y;
        // The first sample is taken whatever its sign, so a pad that lies wholly above the terrain
        // gets a negative maximum instead of the initial 0.
        if (samples++ == 0 || d > largest) largest = d;
        if (x >= rect[0] && x <= rect[2] && z >= rect[1] && z <= rect[3]) {
            if (inside++ == 0 || d > largestInside) largestInside = d;
        }
    }
};

// Samples one placed ground triangle: its corners, where its edges cross the
// 16-unit lines of x, z and x + z, and the grid points inside it.
void LiftTriangle(LiftTally &t, const float *a, const float *b, const float *c)
{
    const float *p[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) t.Sample(p[i][0], p[i][1], p[i][2]);
    // Between the grid lines and cell diagonals the terrain is flat, so its gap to a flat triangle
    // changes linearly there. The largest gap must then lie at a corner, at an edge crossing or at
    // a grid point, and sampling these finds it exactly.
    for (int e = 0; e < 3; ++e) {
        const float *s = p[e], *d = p[(e + 1) % 3];
        auto crossings = [&](float u0, float u1) {
            // An edge running parallel to these lines has no single crossing and would divide by
            // zero below.
            if (u0 == u1) return;
            const float low = std::min(u0, u1), high = std::max(u0, u1);
            for (float line = std::ceil(low / 16.0f) * 16.0f; line <= high; line += 16.0f) {
                const float f = (line - u0) / (u1 - u0);
                // The ends of the edge were already sampled as corners.
                if (f <= 0.0f || f >= 1.0f) continue;
                t.Sample(s[0] + (d[0] - s[0]) * f, s[1] + (d[1] - s[1]) * f, s[2] + (d[2] - s[2]) * f);
            }
        };
        crossings(s[0], d[0]);
        crossings(s[2], d[2]);
        // Lines where x + z is a multiple of 16 are the diagonals along which LiftSample splits
        // its cells.
        crossings(s[0] + s[2], d[0] + d[2]);
    }
    const float area = (b[0] - a[0]) * (c[2] - a[2]) - (c[0] - a[0]) * (b[2] - a[2]);
    // Seen from above, such a triangle is a line or a point. It covers no grid points, and the
    // division by its area would fail.
    if (std::fabs(area) < 1e-6f) return;
    const float x0 = std::min({a[0], b[0], c[0]}), x1 = std::max({a[0], b[0], c[0]});
    const float z0 = std::min({a[2], b[2], c[2]}), z1 = std::max({a[2], b[2], c[2]});
    for (float gz = std::ceil(z0 / 16.0f) * 16.0f; gz <= z1; gz += 16.0f)
        for (float gx = std::ceil(x0 / 16.0f) * 16.0f; gx <= x1; gx += 16.0f) {
            // These are the weights of corners b and c at the grid point. The area is signed like
            // the numerators, so either winding works, and a negative weight or a sum above 1
            // means the point lies outside.
            const float wb = ((gx - a[0]) * (c[2] - a[2]) - (c[0] - a[0]) * (gz - a[2])) / area;
            const float wc = ((b[0] - a[0]) * (gz - a[2]) - (gx - a[0]) * (b[2] - a[2])) / area;
            if (wb < 0.0f || wc < 0.0f || wb + wc > 1.0f) continue;
            t.Sample(gx, a[1] + (b[1] - a[1]) * wb + (c[1] - a[1]) * wc, gz);
        }
}

// A vertex of the mesh placed by its piece's rest matrix and the model matrix.
void PlaceVertex(const BakedMesh *mesh, int v, const float model[16], float out[3])
{
    const int p = mesh->vertexPieces ? mesh->vertexPieces[v] : 0;
    const float *q = mesh->positions + 3 * v;
    float local[3] = {q[0], q[1], q[2]};
    // Reads s_transforms, so the caller must have computed this mesh's transforms first. A piece
    // number past the table leaves the vertex where the mesh has it.
    if (p < MESH_MAX_PIECES) {
        const PieceTransform &t = s_transforms[p];
        for (int r = 0; r < 3; ++r)
            local[r] = t.rotation[3 * r] * q[0] + t.rotation[3 * r + 1] * q[1] + t.rotation[3 * r + 2] * q[2] +
                       t.translation[r];
    }
    for (int r = 0; r < 3; ++r)
        out[r] = model[r] * local[0] + model[4 + r] * local[1] + model[8 + r] * local[2] + model[12 + r];
}

}  // namespace

// Writes the matrix by columns: three scaled axes, then the position. With all angles zero the
// diagonal is -s, s, s, so the model's x axis is mirrored; a change of sign here would also change
// the winding of the triangles.
void View3D_ModelMatrix(float out[16], float x, float y, float z, float yaw, float pitch, float roll, float s)
{
    const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    const float cr = std::cos(roll), sr = std::sin(roll);
    const float m[16] = {s * -(sr * sp * sy + cr * cy), s * sr * cp, s * -(cr * sy - sr * sp * cy), 0,
                         s * -(cr * sp * sy - sr * cy), s * cr * cp, s * (sr * sy + cr * sp * cy),  0,
                         s * -(cp * sy),                s * -sp,     s * (cp * cy),                  0,
                         x,                             y,           z,                              1};
    std::memcpy(out, m, sizeof m);
}

int View3D_PoseModelPieces(const ModelStoreEntry *entry, const QsbPieceState *states, int stateCount, float *matrices,
                           uint8_t *hidden)
{
    const BakedMesh *mesh = entry->mesh;
    const int n = std::min<int>(mesh->pieceCount, MESH_MAX_PIECES);
    const QsbPieceState *use = states;
    if (entry->fromGltf && states) {
        // With fewer states than the script's pieces the map could point past the end, so the
        // model is posed without states.
        if (entry->scriptPieceCount <= 0 || stateCount < entry->scriptPieceCount) {
            use = nullptr;
        } else {
            for (int i = 0; i < n; ++i) {
                // A piece with no script counterpart gets an all-zero state, which also clears
                // what an earlier model left in this slot.
                const int j = entry->pieceMap[i];
                if (j >= 0 && j < stateCount)
                    s_remapped[i] = states[j];
                else
                    std::memset(&s_remapped[i], 0, sizeof s_remapped[i]);
            }
            use = s_remapped;
        }
    } else if (states && stateCount < n) {
        // A script with fewer states than pieces would be read past its end.
        use = nullptr;
    }
    Mesh_ComputePieceTransforms(mesh, use, s_transforms);
    for (int i = 0; i < n; ++i) {
        // Each piece takes 12 floats, nine of rotation followed by three of translation.
        // View3D_DrawModel relies on this layout when it raises element 10, the y translation.
        std::memcpy(matrices + 12 * i, s_transforms[i].rotation, 9 * sizeof(float));
        std::memcpy(matrices + 12 * i + 9, s_transforms[i].translation, 3 * sizeof(float));
        hidden[i] = s_transforms[i].hidden;
    }
    return n;
}

void View3D_DrawModel(const ModelStoreEntry *entry, const QsbPieceState *states, int stateCount, float x, float y,
                      float z, float yaw, float pitch, float roll, float alpha, int pieceMode, float lift)
{
    // A missing entry, mesh or GPU mesh draws nothing, so callers need not test for it.
    if (!entry || !entry->mesh || !entry->gpuMesh || entry->runCount < 1) return;
    const int n = View3D_PoseModelPieces(entry, states, stateCount, s_matrices, s_hidden);
    if (n < 1) return;
    const float scale = Units_GetModelScale();
    float model[16];
    View3D_ModelMatrix(model, x, y, z, yaw, pitch, roll, scale);
    // Mode 2 draws just the ground pieces, raised by the lift; mode 1 draws everything else; mode
    // 0 draws the whole model. Pieces the script has hidden stay hidden in each mode.
    if (pieceMode == 2) {
        // The model matrix scales this offset again, so it is divided by the scale first: a lift
        // of 4 at scale 0.5 is stored as 8 and comes out as 4.
        const float m = lift / scale;
        for (int i = 0; i < n; ++i) {
            if (entry->groundFlags[i])
                s_matrices[12 * i + 10] += m;
            else
                s_hidden[i] = 1;
        }
    } else if (pieceMode == 1) {
        for (int i = 0; i < n; ++i)
            if (entry->groundFlags[i]) s_hidden[i] = 1;
    }
    GL3D_DrawModel(entry->gpuMesh, model, s_matrices, s_hidden, n, entry->runs, entry->runCount, alpha);
}

// Draws the model once more in a flat side colour, with the glow as its opacity. Piece mode and
// lift must match those of the body pass so that both land on the same surface.
static void DrawNanoGlow(const ModelStoreEntry *entry, const Unit &unit, const UnitDef *def, float y, int glow,
                         int pieceMode, float lift)
{
    const uint32_t *palette = Units_GetSidePalette(def->side);
    if (!palette) return;
    uint32_t sum[3] = {0, 0, 0};
    for (int i = 0; i < 128; ++i)
        for (int k = 0; k < 3; ++k) sum[k] += (palette[i] >> (8 * k)) & 0xFF;
    // The sum covers 128 entries of at most 255, and 128 x 255 = 32640, so each channel of the
    // average lies between 0 and 1. The lowest byte of an entry is the first channel.
    const float tint[3] = {float(sum[0]) / 32640.0f, float(sum[1]) / 32640.0f, float(sum[2]) / 32640.0f};
    GL3D_SetTint(tint, 1.0f);
    int count = 0;
    const QsbPieceState *states = UnitStates(unit, &count);
    View3D_DrawModel(entry, states, count, float(unit.x), y, float(unit.z), unit.heading, unit.pitch, unit.roll,
                     float(glow) / 255.0f, pieceMode, lift);
    // The tint stays set between draws and would colour the next model if it were not cleared.
    GL3D_SetTint(nullptr, 0.0f);
}

void View3D_DrawUnits(GameWorld *world, const Frustum *frustum, int pass)
{
    if (!world) return;
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    for (int slot = 0; slot < count; ++slot) {
        const Unit &unit = units[slot];
        if (unit.state != 1 && unit.state != 2) continue;
        const int a = Units_GetDrawAlpha(&unit);
        // Pass 0 takes units with a draw alpha of exactly 255 and any other pass takes the rest,
        // so each unit belongs to one of the two.
        if ((pass == 0) != (a == 255)) continue;
        const int halfBuilt = Units_IsHalfBuilt(&unit), glow = Units_GetNanoframeGlow(&unit);
        if ((!halfBuilt && glow == 0) || !Units_IsVisibleToLocal(&unit)) continue;
        const UnitDef *def = Units_GetDef(unit.defIndex);
        const ModelStoreEntry *entry = def ? ModelStore_Get(def->objectname, unit.colour) : nullptr;
        if (!entry) continue;
        const float y = float(Terrain_GetHeight(world, unit.x, unit.z)) + Units_GetLift(world, &unit);
        const float centre[3] = {float(unit.x), y + entry->height * 0.5f, float(unit.z)};
        if (frustum && !Frustum_SphereVisible(frustum, centre, entry->radius)) continue;
        float alpha = DrawAlpha(unit);
        // The pads of stationary models are left to View3D_DrawBuildingPads, which lifts them onto
        // the terrain.
        const int mode = entry->groundPieceCount > 0 && Stationary(def) ? 1 : 0;
        // A unit that has just its glow to show is drawn first without colour, at full opacity, so
        // that the body leaves depth alone. Colour writes must be back on before the glow is
        // drawn.
        if (!halfBuilt) {
            GL3D_SetColourWrites(0);
            alpha = 1.0f;
        }
        int stateCount = 0;
        const QsbPieceState *states = UnitStates(unit, &stateCount);
        View3D_DrawModel(entry, states, stateCount, float(unit.x), y, float(unit.z), unit.heading, unit.pitch,
                         unit.roll, alpha, mode, 0.0f);
        if (!halfBuilt) GL3D_SetColourWrites(1);
        if (glow > 0) DrawNanoGlow(entry, unit, def, y, glow, mode, 0.0f);
    }
}

float View3D_GroundPieceLift(View3DLiftCacheEntry *cache, GameWorld *world, const ModelStoreEntry *entry, int def,
                             int rotation, int x, int z, float ground, float yaw, float pitch, float roll)
{
    // A hit needs the same model, definition, rotation, position and yaw, and skips the walk over
    // all triangles.
    if (cache && cache->entry == entry && cache->def == def && cache->rotation == rotation && cache->x == x &&
        cache->z == z && cache->yaw == yaw)
        return cache->result;
    const BakedMesh *mesh = entry ? entry->mesh : nullptr;
    float result = 0.0f;
    if (mesh && world) {
        // Null states mean the lift is measured on the unanimated pose, so script movement does
        // not change it. This overwrites the shared transforms, which View3D_DrawModel computes
        // again for its own pose.
        Mesh_ComputePieceTransforms(mesh, nullptr, s_transforms);
        float model[16];
        View3D_ModelMatrix(model, float(x), ground, float(z), yaw, pitch, roll, Units_GetModelScale());
        int w = 0, h = 0;
        // An unusable footprint falls back to one cell by one.
        if (Units_GetDefFootprintRaw(def, rotation, &w, &h) != 0 || w < 1 || h < 1) w = h = 1;
        // Steps from the centre to the first cell of the footprint: x = 200 with w = 4 gives (200
        // - 32) / 16 = 10, so the rectangle spans 160 to 224. The 0.01 margin keeps samples on its
        // border inside despite rounding.
        const int cx = (x - 8 * w) / 16, cz = (z - 8 * h) / 16;
        LiftTally tally{world, {16.0f * cx - 0.01f, 16.0f * cz - 0.01f, 16.0f * (cx + w) + 0.01f,
                                16.0f * (cz + h) + 0.01f},
                        0, 0.0f, 0.0f, 0};
        const int n = std::min<int>(mesh->pieceCount, MESH_MAX_PIECES);
        for (int t = 0; t < mesh->triangleCount; ++t) {
            const uint16_t *tri = mesh->indices + 3 * t;
            // Triangles that point past the vertex array are skipped before anything is read
            // through them.
            if (tri[0] >= mesh->vertexCount || tri[1] >= mesh->vertexCount || tri[2] >= mesh->vertexCount) continue;
            const int p = mesh->vertexPieces ? mesh->vertexPieces[tri[0]] : 0;
            // The first corner's piece decides for the whole triangle.
            if (p >= n || !entry->groundFlags[p] || s_transforms[p].hidden) continue;
            float a[3], b[3], c[3];
            PlaceVertex(mesh, tri[0], model, a);
            PlaceVertex(mesh, tri[1], model, b);
            PlaceVertex(mesh, tri[2], model, c);
            LiftTriangle(tally, a, b, c);
        }
        // Ground outside the footprint can raise the pad by at most 8 units over what the inside
        // needs. With a largest gap of 20 overall and 5 inside, the result is min(20, 13) + 0.5 =
        // 13.5. The final half unit keeps the pad just above the terrain.
        if (tally.samples > 0)
            result = std::min(tally.largest, (tally.inside > 0 ? tally.largestInside : 0.0f) + 8.0f) + 0.5f;
    }
    if (cache) *cache = {entry, def, rotation, x, z, yaw, result};
    return result;
}

// The cache keys hold no terrain heights, so a stored lift stays in use after the ground changes
// until it is cleared here. A zeroed slot has a null entry and cannot match a real model.
void View3D_ClearLiftCaches(void) { std::memset(g_View3D.lifts, 0, sizeof g_View3D.lifts); }

void View3D_DrawBuildingPads(GameWorld *world, const Frustum *frustum)
{
    if (!world) return;
    // Pads lie almost on the terrain, and without depth writes they cannot hide what is drawn
    // after them. Every exit past this point must switch the writes back on.
    GL3D_SetDepthWrites(0);
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    for (int slot = 0; slot < count; ++slot) {
        const Unit &unit = units[slot];
        if (unit.state != 1 && unit.state != 2) continue;
        const int halfBuilt = Units_IsHalfBuilt(&unit), glow = Units_GetNanoframeGlow(&unit);
        if ((!halfBuilt && glow == 0) || !Units_IsVisibleToLocal(&unit)) continue;
        const UnitDef *def = Units_GetDef(unit.defIndex);
        const ModelStoreEntry *entry = def ? ModelStore_Get(def->objectname, unit.colour) : nullptr;
        if (!entry || entry->groundPieceCount < 1 || !Stationary(def)) continue;
        const float ground = float(Terrain_GetHeight(world, unit.x, unit.z));
        // Slots 1024 apart share a cache entry. The key check then forces a new calculation, so
        // sharing costs time but does not give a wrong lift.
        const float lift = View3D_GroundPieceLift(&g_View3D.lifts[slot % VIEW3D_LIFT_CACHE], world, entry,
                                                  unit.defIndex, unit.rotation & 1, unit.x, unit.z, ground,
                                                  unit.heading, unit.pitch, unit.roll);
        const float centre[3] = {float(unit.x), ground + lift, float(unit.z)};
        if (frustum && !Frustum_SphereVisible(frustum, centre, entry->radius)) continue;
        const float alpha = DrawAlpha(unit);
        int stateCount = 0;
        const QsbPieceState *states = UnitStates(unit, &stateCount);
        // A unit that has just its glow left skips the plain pad. The depth-only draw of
        // View3D_DrawUnits would have no effect here with depth writes off.
        if (halfBuilt)
            View3D_DrawModel(entry, states, stateCount, float(unit.x), ground, float(unit.z), unit.heading,
                             unit.pitch, unit.roll, alpha, 2, lift);
        if (glow > 0) DrawNanoGlow(entry, unit, def, ground, glow, 2, lift);
    }
    GL3D_SetDepthWrites(1);
}

void View3D_DrawBuildGhost(GameWorld *world)
{
    if (!g_View3DGhost.pending) return;
    const View3DGhostRequest request = g_View3DGhost;
    // Cleared before the checks below, so a request is used up even when its model cannot be
    // drawn, and the ghost shows again only if it is requested again.
    g_View3DGhost.pending = 0;
    UnitDef *def = Units_GetDef(request.def);
    const ModelStoreEntry *entry = def ? ModelStore_Get(def->objectname, request.colour) : nullptr;
    if (!world || !entry) return;
    const float y = Units_GetDefGroundHeight(world, request.def, request.x, request.z);
    // The preview script poses the def's own (Q3M) pieces; glTF models map them.
    const int colour = request.colour >= 0 && request.colour < 12 ? request.colour : 0;
    // The colour was limited to 0 to 11 to index the baked meshes. If baking fails, there is no
    // preview script and the ghost is drawn without script states.
    const BakedMesh *scriptMesh = ensure_mesh_baked(def, colour) == 0 ? def->bakedMeshes[colour] : nullptr;
    int busy = 0;
    const QsbEngine *preview = scriptMesh ? Units_GetPreviewScript(def, request.def, colour, request.rotation,
                                                                   scriptMesh, 1, &busy)
                                          : nullptr;
    const QsbPieceState *states = preview ? preview->pieces : nullptr;
    const int stateCount = preview ? preview->nodeCount : 0;
    const float yaw = Units_DefRotationHeading(request.def, request.rotation);
    // Greenish for a valid place and reddish for an invalid one.
    const float tint[3] = {request.valid ? 60.0f / 255.0f : 200.0f / 255.0f,
                           request.valid ? 220.0f / 255.0f : 60.0f / 255.0f,
                           request.valid ? 90.0f / 255.0f : 60.0f / 255.0f};
    GL3D_SetTint(tint, 0.5f);
    const float alpha = 140.0f / 255.0f, x = float(request.x), z = float(request.z);
    if (entry->groundPieceCount > 0 && Stationary(def)) {
        // The extra slot at the end lies outside the range that unit slots map to, so a moving
        // ghost does not evict a building's stored lift.
        const float lift = View3D_GroundPieceLift(&g_View3D.lifts[VIEW3D_LIFT_CACHE], world, entry, request.def,
                                                  request.rotation, request.x, request.z, y, yaw, 0.0f, 0.0f);
        // The pad goes first without depth writes, then the rest of the model with them, so the
        // standing pieces are not hidden by the raised pad.
        GL3D_SetDepthWrites(0);
        View3D_DrawModel(entry, states, stateCount, x, y, z, yaw, 0.0f, 0.0f, alpha, 2, lift);
        GL3D_SetDepthWrites(1);
        View3D_DrawModel(entry, states, stateCount, x, y, z, yaw, 0.0f, 0.0f, alpha, 1, 0.0f);
    } else {
        View3D_DrawModel(entry, states, stateCount, x, y, z, yaw, 0.0f, 0.0f, alpha, 0, 0.0f);
    }
    GL3D_SetTint(nullptr, 0.0f);
}
