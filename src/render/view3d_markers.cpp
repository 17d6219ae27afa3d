// Geometry the 3D view makes up from numbers: jittering beam ribbons, the
// mist over jammed areas, the turning rings under selected units and the
// cloak ranges of the player's cloaked units.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/view3d_internal.h"
#include "units/hostility.h"
#include "units/projectiles.h"
#include "units/selection.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// Builds coloured, untextured geometry for beams, jammed areas, selection rings and cloak ranges.
// Each pass reads world or unit state, reserves a fixed block of vertices and indices per item
// from the batch builder, fills it and lets the batch draw. The item sizes must match the loops
// that fill them exactly. Apart from the beams, everything takes its height from the higher of
// ground and water, plus a small offset.
constexpr float kPi = 3.14159265f;

void PutIndices(uint16_t *out, int base, std::initializer_list<int> local)
{
    int i = 0;
    // The sum fits 16 bits because the batch builder keeps a whole item inside one piece of 65536
    // vertices.
    for (int k : local) out[i++] = uint16_t(base + k);
}

}  // namespace

float View3D_SurfaceHeight(GameWorld *world, float x, float z)
{
    // Coordinates are truncated to whole units, so x = 12.9 reads the height at 12.
    const float ground = float(Terrain_GetHeight(world, int(x), int(z)));
    const float water = float(world->seaLevel);
    return water > 0.0f && water > ground ? water : ground;
}

void View3D_DrawBeams(GameWorld *world)
{
    const int n = Projectiles_CountBeams();
    if (!world || n < 1) return;
    // Stepping the counter on each call gives every beam a new shape each time the beams are
    // drawn.
    const uint32_t counter = ++g_View3D.beamCounter;
    // This horizontal unit vector, turned with the camera's yaw, is the direction in which ribbons
    // are widened and jittered.
    const float yaw = g_View3D.camera.yaw, rx = std::cos(yaw), rz = -std::sin(yaw);
    // The layers run from a wide, faint one to a narrow, nearly solid one, and the blending stacks
    // them into a bright core with a soft edge.
    static const float kHalfWidth[3] = {12.0f, 2.5f, 0.75f};
    static const float kAlpha[3] = {0.12f, 0.3f, 0.85f};
    View3DBatch batch;
    View3D_BatchBegin(&batch, nullptr, 0, 1);
    for (int i = 0; i < n; ++i) {
        int first = 0, last = 0;
        const Projectile *beam = Projectiles_GetBeam(i, &first, &last);
        if (!beam || !Projectiles_IsVisible(world, beam)) continue;
        const Projectile &p = *beam;
        const float fade = float(Projectiles_GetBeamFade(first, last)) / 256.0f;
        const float S[3] = {float(p.originX), Projectiles_GetDrawHeight(&p), float(p.originZ)};
        const float E[3] = {float(p.x), p.height + 8.0f, float(p.z)};
        // The jitter has its own counter: drawing never draws from the simulation's generator.
        uint32_t g = (counter * 0x9E3779B1u) ^ (uint32_t(i) * 40503u);
        g ^= g >> 13;
        // Entries 0 and 8 stay zero, which pins both ends of the beam to its origin and its
        // target.
        float offset[9] = {};
        for (int k = 1; k <= 7; ++k) {
            const uint32_t c = (g ^ (97u * uint32_t(k))) * 0x5BD1E995u;
            // The remainder 0 to 999 becomes an offset from -5 to just under 5 units; 750, for
            // example, gives 2.5. All three layers use the same offsets and so stay centred on
            // each other.
            offset[k] = (float((c ^ (c >> 15)) % 1000u) / 1000.0f - 0.5f) * 10.0f;
        }
        float *out;
        uint16_t *idx;
        // Three layers of nine points with two sides each make 54 vertices, and three layers of
        // eight quads with six indices each make 144.
        const int base = View3D_BatchItem(&batch, 54, 144, &out, &idx);
        // The size is always valid, so -1 here means the scratch arrays could not grow and later
        // beams would be refused too.
        if (base < 0) break;
        const float r = p.innerColour[0] / 255.0f, gr = p.innerColour[1] / 255.0f, b = p.innerColour[2] / 255.0f;
        for (int layer = 0; layer < 3; ++layer) {
            const float w = kHalfWidth[layer], a = fade * kAlpha[layer];
            for (int k = 0; k <= 8; ++k) {
                const float t = float(k) / 8.0f;
                const float px = S[0] + (E[0] - S[0]) * t + offset[k] * rx;
                const float py = S[1] + (E[1] - S[1]) * t;
                const float pz = S[2] + (E[2] - S[2]) * t + offset[k] * rz;
                // Each layer takes 18 vertices, so layer 2 at point 8 writes numbers 52 and 53,
                // the last of the item.
                float *v = out + VIEW3D_BATCH_FLOATS * (18 * layer + 2 * k);
                View3D_PutVertex(v, px - w * rx, py, pz - w * rz, 0, 0, r, gr, b, a);
                View3D_PutVertex(v + VIEW3D_BATCH_FLOATS, px + w * rx, py, pz + w * rz, 0, 0, r, gr, b, a);
            }
            for (int k = 0; k < 8; ++k) {
                const int v0 = base + 18 * layer + 2 * k;
                // Two triangles share the edge between corners 1 and 2. Corner 0 and 1 are the two
                // sides at this point, 2 and 3 those at the next.
                PutIndices(idx + 48 * layer + 6 * k, v0, {0, 1, 2, 1, 3, 2});
            }
        }
    }
    View3D_BatchEnd(&batch);
}

void View3D_DrawJamCircle(GameWorld *world, int x, int z, int radius)
{
    const float W = float(world->mapWidth), H = float(world->mapHeight);
    // A radius of 280 gives 10 rings, 12 rows and 70 segments, so 840 vertices. The upper limits
    // give 64 rows of 256, or 16384 vertices, which still fits one piece. At least two rings are
    // needed because the row spacing divides by rings - 1.
    const int rings = std::clamp(radius / 28, 2, 62), rows = rings + 2, s = std::clamp(radius / 4, 48, 256);
    View3DBatch batch;
    View3D_BatchBegin(&batch, nullptr, 0, 1);
    float *out;
    uint16_t *idx;
    const int base = View3D_BatchItem(&batch, rows * s, (6 * rows - 6) * s, &out, &idx);
    if (base < 0) return;
    for (int j = 0; j < rows; ++j) {
        // The inner rows spread evenly from the centre to 0.84 of the radius, and two more at 0.94
        // and 1.0 carry the edge. Row 0 puts all its vertices on the centre point.
        const float f = j < rings ? 0.84f * float(j) / float(rings - 1) : j == rings ? 0.94f : 1.0f;
        const float alpha = Fog_EdgeAlpha(f);
        for (int k = 0; k < s; ++k) {
            const float angle = 2.0f * kPi * float(k) / float(s);
            // Squeezed onto the map's edge rather than cut.
            const float px = std::clamp(float(x) + float(radius) * f * std::cos(angle), 0.0f, W);
            const float pz = std::clamp(float(z) + float(radius) * f * std::sin(angle), 0.0f, H);
            View3D_PutVertex(out + VIEW3D_BATCH_FLOATS * (j * s + k), px, View3D_SurfaceHeight(world, px, pz) + 4.0f,
                             pz, 0, 0, 196.0f / 255.0f, 208.0f / 255.0f, 240.0f / 255.0f, alpha);
        }
    }
    int m = 0;
    for (int j = 0; j + 1 < rows; ++j)
        for (int k = 0; k < s; ++k) {
            // The last segment joins back to vertex 0 of its row, so no seam vertices are stored.
            const int k2 = (k + 1) % s;
            PutIndices(idx + m, base, {j * s + k, (j + 1) * s + k, (j + 1) * s + k2, j * s + k, (j + 1) * s + k2,
                                       j * s + k2});
            m += 6;
        }
    View3D_BatchEnd(&batch);
}

void View3D_DrawJamCircles(GameWorld *world, const Frustum *frustum)
{
    if (!world) return;
    FogJamCircle circles[256];
    const int count = Fog_CollectJamCircles(world, circles, 256);
    const float water = float(world->seaLevel);
    for (int i = 0; i < count; ++i) {
        const FogJamCircle &c = circles[i];
        const float centre[3] = {float(c.x), water, float(c.z)};
        // The test sphere sits at sea level, and the extra 256 units leave room for mist that lies
        // on higher or lower ground.
        if (frustum && !Frustum_SphereVisible(frustum, centre, float(c.radius) + 256.0f)) continue;
        View3D_DrawJamCircle(world, c.x, c.z, c.radius);
    }
}

void View3D_DrawSelectionRings(GameWorld *world)
{
    if (!world) return;
    int count = 0;
    const int32_t *selection = Units_GetSelection(&count);
    if (!selection || count < 1) return;
    const int local = Units_GetLocalPlayer();
    const uint32_t tick = uint32_t(Units_GetTick());
    // About 18 degrees, the length of one arc.
    constexpr float kArc = 0.31408256f;
    View3DBatch batch;
    View3D_BatchBegin(&batch, nullptr, 0, 0);
    for (int i = 0; i < count; ++i) {
        const Unit *unit = Units_GetRecord(selection[i]);
        if (!unit || unit->state != 1) continue;
        const UnitDef *def = Units_GetDef(unit->defIndex);
        const ModelStoreEntry *entry = def ? ModelStore_Get(def->objectname, unit->colour) : nullptr;
        // The ring clears the model by 4 units; without a model it falls back to a radius of 24.
        const float radius = entry ? entry->horizontalExtent + 4.0f : 24.0f;
        const int own = unit->owner == local;
        const float r = own ? 0.2f : 1.0f, g = own ? 1.0f : 0.3f, b = own ? 0.2f : 0.2f;
        const float ux = float(unit->x), uz = float(unit->z);
        const float o = View3D_SurfaceHeight(world, ux, uz);
        // One step is 1.5 degrees, so a full turn takes 240 ticks. The handle shifts the phase: at
        // tick 0, handle 30 starts at step 60, which is 90 degrees.
        const float spin = float((tick + 2u * unit->handle) % 240u) * 0.02617994f;
        float *out;
        uint16_t *idx;
        // Twelve arcs of one quad each: 48 vertices and 72 indices.
        const int base = View3D_BatchItem(&batch, 48, 72, &out, &idx);
        if (base < 0) break;
        for (int j = 0; j < 12; ++j) {
            float first, second;
            // Six arcs 60 degrees apart turn one way, and the other six are their mirror image
            // turning the other way.
            if (j < 6) {
                first = float(j) * kPi / 3.0f + spin;
                second = first - kArc;
            } else {
                first = -spin - float(j - 6) * kPi / 3.0f;
                second = first + kArc;
            }
            const float angles[4] = {first, first, second, second};
            const float radii[4] = {radius, radius + 1.5f, radius, radius + 1.5f};
            for (int q = 0; q < 4; ++q) {
                const float x = ux + radii[q] * std::cos(angles[q]), z = uz + radii[q] * std::sin(angles[q]);
                // Corners follow the surface but stay within half a radius of the height at the
                // unit, so a cliff beside it cannot stretch an arc. With radius 24 the limit is 12
                // units up or down.
                const float y = std::clamp(View3D_SurfaceHeight(world, x, z), o - radius / 2, o + radius / 2) + 1.5f;
                View3D_PutVertex(out + VIEW3D_BATCH_FLOATS * (4 * j + q), x, y, z, 0, 0, r, g, b, 1);
            }
            PutIndices(idx + 6 * j, base + 4 * j, {0, 1, 2, 1, 3, 2});
        }
    }
    View3D_BatchEnd(&batch);
}

void View3D_DrawCloakRanges(GameWorld *world)
{
    if (!world) return;
    int count = 0;
    const int32_t *selection = Units_GetSelection(&count);
    if (!selection || count < 1) return;
    const int local = Units_GetLocalPlayer();
    View3DBatch batch;
    View3D_BatchBegin(&batch, nullptr, 0, 0);
    for (int i = 0; i < count; ++i) {
        const Unit *unit = Units_GetRecord(selection[i]);
        // Other players' units can be in the selection, but a range is drawn just for the local
        // player's cloaked ones.
        if (!unit || unit->state != 1 || !unit->cloaked || unit->owner != local) continue;
        const UnitDef *def = Units_GetDef(unit->defIndex);
        if (!def || def->mincloakdistance <= 0) continue;
        const float d = float(def->mincloakdistance);
        float *out;
        uint16_t *idx;
        // The ring has 48 segments with an inner and an outer vertex each, and six indices per
        // segment.
        const int base = View3D_BatchItem(&batch, 96, 288, &out, &idx);
        if (base < 0) break;
        for (int k = 0; k < 48; ++k) {
            const float angle = 2.0f * kPi * float(k) / 48.0f, ca = std::cos(angle), sa = std::sin(angle);
            const float xi = float(unit->x) + d * ca, zi = float(unit->z) + d * sa;
            const float xo = float(unit->x) + (d + 1.5f) * ca, zo = float(unit->z) + (d + 1.5f) * sa;
            View3D_PutVertex(out + VIEW3D_BATCH_FLOATS * (2 * k), xi, View3D_SurfaceHeight(world, xi, zi) + 1.5f, zi, 0,
                             0, 1, 1, 1, 1);
            View3D_PutVertex(out + VIEW3D_BATCH_FLOATS * (2 * k + 1), xo, View3D_SurfaceHeight(world, xo, zo) + 1.5f,
                             zo, 0, 0, 1, 1, 1, 1);
            // Segment 47 connects to segment 0 and closes the ring.
            const int k2 = (k + 1) % 48;
            PutIndices(idx + 6 * k, base, {2 * k, 2 * k + 1, 2 * k2, 2 * k + 1, 2 * k2 + 1, 2 * k2});
        }
    }
    View3D_BatchEnd(&batch);
}
