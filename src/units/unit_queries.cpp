/*
 * Answers questions about a single unit from its record, its def and its model: whether a point
 * hits it, where a piece or its box lies, what it earns and whether it can repair another. Model
 * coordinates are in 1/65536 world units and are divided down before they meet positions.
 * Questions that use measured def fields first call Units_GetModelExtent, which fills them. Two
 * functions act instead of answering: Units_StartWalk starts the walk script and records its
 * thread, and Units_RegisterWorldHooks connects the units to the feature code.
 */
#include "units/unit_queries.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/mathx.h"
#include "core/text.h"
#include "units/footprints.h"
#include "units/hostility.h"
#include "units/mesh.h"
#include "units/qsb.h"
#include "units/targeting.h"
#include "units/unit_api.h"
#include "units/qsb_vm.h"
#include "units/script_events.h"
#include "units/unit_defs.h"
#include "units/unit_ground.h"
#include "units/unit_measures.h"
#include "units/unit_table.h"
#include "units/weapon_scripts.h"
#include "world/features.h"
#include "world/fog.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// Null entries are skipped, so the result is the lowest-numbered mesh present, or null when there
// is none.
const BakedMesh *FirstMesh(const UnitDef *d)
{
    if (!d) return nullptr;
    for (const BakedMesh *m : d->bakedMeshes)
        if (m) return m;
    return nullptr;
}

// The larger magnitude of an extent in whole world units.
float HalfSpan(float lo, float hi)
{
    // An inverted extent, or one that is not a number, counts as no size at all.
    if (!(lo <= hi)) return 0;
    return std::max(std::fabs(lo), std::fabs(hi)) / 65536.0f;
}

}  // namespace

int Units_IsWaterClipped(const Unit *u)
{
    const UnitDef *d = u ? Units_GetDef(u->defIndex) : nullptr;
    if (!d) return 0;
    // Anything immobile counts as clipped; of the mobile units only naval floaters that cannot
    // hover do.
    if (!(d->maxvelocity > 0)) return 1;
    return d->floater && !d->canhover && Text_EqualNoCase(d->damagecategory, "naval") ? 1 : 0;
}

int Units_PickHitTest(const Unit *u, const UnitDef *def, int32_t dx, int32_t dz, int64_t *outArea)
{
    if (!u) return 0;
    if (const BakedMesh *m = FirstMesh(def)) {
        // The half sizes are at least 4 units, so that a tiny model can still be picked. Taking
        // the larger magnitude centres the box on the unit: a model from -3 to 5 is tested as -5
        // to 5.
        float X = std::max(4.0f, HalfSpan(m->boundsMin[0], m->boundsMax[0]));
        float Z = std::max(4.0f, HalfSpan(m->boundsMin[2], m->boundsMax[2]));
        float c = Math_Cos(u->heading), s = Math_Sin(u->heading);
        // The product of the half sizes is a quarter of the box's area, and the footprint branch
        // reports the same measure, so areas from both can be compared. It is written even when
        // the test misses.
        if (outArea) *outArea = int64_t(X * Z);
        // The offset is projected onto the unit's own axes, which turns the point instead of the
        // box.
        return std::fabs(float(dx) * c + float(dz) * s) <= X && std::fabs(float(dx) * s - float(dz) * c) <= Z ? 1 : 0;
    }
    int64_t X = 16, Z = 16;
    if (def) {
        X = def->footprintx > 0 ? 8 * int64_t(def->footprintx) : 16;
        Z = def->footprintz > 0 ? 8 * int64_t(def->footprintz) : 16;
        // An odd rotation exchanges width and depth: a 2 by 4 footprint is tested with half sizes
        // 32 and 16.
        if (u->rotation & 1) std::swap(X, Z);
    }
    if (outArea) *outArea = X * Z;
    return dx >= -X && dx <= X && dz >= -Z && dz <= Z ? 1 : 0;
}

int Units_PieceOffset(const Unit *u, int32_t piece, float *outDx, float *outDy, float *outDz)
{
    if (!u || !u->script || !u->script->program || !u->script->pieceMap) return 0;
    const BakedMesh *first = FirstMesh(Units_GetDef(u->defIndex));
    // The static array below holds MESH_MAX_PIECES entries, so a larger mesh is refused before it
    // is filled.
    if (!first || first->pieceCount > MESH_MAX_PIECES) return 0;
    if (piece < 0 || piece >= int32_t(u->script->program->pieceCount)) return 0;
    // Scripts number pieces their own way; the map gives the mesh node, and both numbers are
    // checked before use as an index.
    int node = u->script->pieceMap[piece];
    if (node < 0 || node >= first->pieceCount) return 0;
    // Shared by all calls, so each one overwrites the last and two threads must not run this at
    // once.
    static PieceTransform transforms[MESH_MAX_PIECES];
    const BakedMesh *mesh = Mesh_GetPieceTransforms(u, transforms);
    // The node was checked against the first mesh; if the transforms belong to another, it could
    // name a different piece.
    if (mesh != first) return 0;
    const float *t = transforms[node].translation;
    float c = Math_Cos(u->heading), s = Math_Sin(u->heading);
    // At heading 0 this leaves z as it is and mirrors x: a translation of 2 units in x and z gives
    // dx = -2 and dz = 2. The outputs are untouched when the function returns 0.
    if (outDx) *outDx = -(s * t[2] + c * t[0]) / 65536.0f;
    if (outDz) *outDz = -(s * t[0] - c * t[2]) / 65536.0f;
    if (outDy) *outDy = t[1] / 65536.0f;
    return 1;
}

void Units_GetBoundingBox(const Unit *u, int32_t low[3], int32_t high[3])
{
    if (!low || !high) return;
    if (!u) {
        for (int a = 0; a < 3; ++a) low[a] = high[a] = 0;
        return;
    }
    int bottom = 0, top = 32;
    // Must run before the def's x and z bounds are read, as it fills them on first use. The box
    // keeps the model's unturned bounds, whatever the heading.
    Units_GetModelExtent(u->defIndex, &bottom, &top);
    const UnitDef *d = Units_GetDef(u->defIndex);
    int32_t h = Math_SaturateToInt32(std::floor(double(Units_SurfaceHeight(World_Get(), u))));
    low[0] = u->x + (d ? d->modelMinX : 0);
    low[1] = h + bottom;
    low[2] = u->z + (d ? d->modelMinZ : 0);
    high[0] = u->x + (d ? d->modelMaxX : 0);
    high[1] = h + top;
    high[2] = u->z + (d ? d->modelMaxZ : 0);
}

int Units_PointInHitQuad(const Unit *u, int32_t px, int32_t pz)
{
    if (!u) return 0;
    Units_GetModelExtent(u->defIndex, nullptr, nullptr);  // measures the quad once
    const UnitDef *d = Units_GetDef(u->defIndex);
    if (!d || !d->groundPlateValid) return 0;
    // Turns radians into 65536 steps to a turn, negated; narrowing to 16 bits wraps whole turns
    // away. Step 0 skips the trigonometry and keeps the corners exact.
    int16_t a = int16_t(Math_SaturateToInt32(double(-u->heading * 10430.378f)));
    double c = 1, s = 0;
    if (a != 0) {
        c = Math_Cos(float(a) * 9.58738e-5f);
        s = Math_Sin(float(a) * 9.58738e-5f);
    }
    int64_t x[4], z[4];
    for (int k = 0; k < 4; ++k) {
        double qx = d->groundPlate[k][0], qz = d->groundPlate[k][1];
        // Rounds to the nearest 1/65536 and then down to whole units, so corners at 1.5 and -1.5
        // become 1 and -2.
        x[k] = u->x + int64_t(std::floor(std::floor(qx * c - qz * s + 0.5) / 65536.0));
        z[k] = u->z + int64_t(std::floor(std::floor(qx * s + qz * c + 0.5) / 65536.0));
    }
    for (int i = 0; i < 4; ++i) {
        int j = (i + 1) & 3;
        // A point must lie strictly inside all four edges. For a square of half size 16 the first
        // edge runs from (-16, 16) to (16, 16), and pz = 16 gives 0 >= 0, a miss.
        if ((x[j] - x[i]) * (pz - z[i]) >= (z[j] - z[i]) * (px - x[i])) return 0;
    }
    return 1;
}

float Units_FeatureIncome(GameWorld *world, const Unit *u, const UnitDef *def)
{
    if (!u || !def) return 0;
    float income = def->vethriteincome;
    if (!(income > 0)) return 0;
    // Rotatable defs earn their full income anywhere; only the others depend on a sacred site.
    if (!def->notRotatable) return income;
    if (!world) return 0;
    int fx = std::max(1, def->footprintx), fz = std::max(1, def->footprintz);
    int found = -1, n = 0;
    for (int i = 0; i < fz; ++i)
        for (int j = 0; j < fx; ++j) {
            // The centre of each footprint cell: 3 cells at x = 100 are probed at 84, 100 and 116.
            int64_t x = int64_t(u->x) - 8 * fx + 8 + 16 * j, z = int64_t(u->z) - 8 * fz + 8 + 16 * i;
            if (x < 0 || z < 0 || x > INT32_MAX || z > INT32_MAX) continue;
            int site = Units_SacredSiteAt(world, int(x), int(z));
            if (site < 0) continue;
            found = site;
            ++n;
        }
    if (found < 0) return 0;
    const FeatureDef *fd = Features_GetDef(world->features[found].definition);
    if (!fd) return 0;
    // The number of cells on a site must reach the area of the site found last, so a 2 by 2 site
    // needs 4. Partial cover earns nothing.
    if (n < std::max(1, fd->footprintX) * std::max(1, fd->footprintZ)) return 0;
    return income * fd->sacredSite;
}

int Units_CanRepairTarget(const Unit *u, const UnitDef *def, int own, int t)
{
    const Unit *target = Units_GetRecord(t);
    if (!u || !def || !target || t == own) return 0;
    if (target->state != UNIT_ALIVE || target->underConstruction || target->hp >= target->maxHp) return 0;
    if (target->airborne || target->speed != 0) return 0;
    if (!(def->maxvelocity > 0)) return 0;
    // A builder without the repair capability still repairs if it has work time.
    bool repairs = (def->capabilities & UNITCAP_REPAIR) || ((def->capabilities & UNITCAP_BUILD) && def->workertime > 0);
    if (!repairs) return 0;
    return Units_AreEnemies(u->owner, target->owner) ? 0 : 1;
}

void Units_StartWalk(Unit *u)
{
    if (!u || !u->script || u->underConstruction || Units_IsWalking(u)) return;
    const UnitDef *d = Units_GetDef(u->defIndex);
    // A second walk thread would run beside the one such a script starts itself.
    if (d && d->scriptStartsOwnWalk) return;
    int thread = Units_StartScript(u, "walk", nullptr, 0);
    // A failed start returns a number outside the thread range, which must not be squeezed into
    // the byte as if it were a thread.
    u->walkThread = thread >= 0 && thread < QSB_THREADS ? uint8_t(thread) : UNIT_NO_THREAD;
}

void Units_RegisterWorldHooks()
{
    // Features reach the units' damage code through this hook, so it must be set before they are
    // to hurt units.
    Features_SetUnitDamageHook(Units_DamageInRadius);
    Units_RegisterWorldFacts();
}

