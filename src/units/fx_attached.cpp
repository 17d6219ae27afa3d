// Effects that hang on units.
#include "units/fx_attached.h"

#include "core/mathx.h"
#include "units/mesh.h"
#include "units/particles.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// The height a unit's pieces stand on: the ground, or the water for what
// floats or flies over it, plus the unit's lift.
float UnitBaseHeight(const Unit *unit)
{
    GameWorld *world = World_Get();
    if (!world) return 0.0f;
    int h = Terrain_GetHeight(world, unit->x, unit->z);
    const UnitDef *d = Units_GetDef(unit->defIndex);
    bool overWater = d && (d->floater || d->floatingStructure || d->canfly || (d->canhover && !d->upright));
    if (overWater && h < world->seaLevel) h = world->seaLevel;
    return float(h) + unit->lift;
}

}  // namespace

int Units_PiecePointToWorld(const Unit *unit, const PieceTransform *transform, const float point[3], float out[3])
{
    if (!unit || !transform || !point || !out) return -1;
    const float *m = transform->rotation;
    const float *t = transform->translation;
    float mx = m[0] * point[0] + m[1] * point[1] + m[2] * point[2] + t[0];
    float my = m[3] * point[0] + m[4] * point[1] + m[5] * point[2] + t[1];
    float mz = m[6] * point[0] + m[7] * point[1] + m[8] * point[2] + t[2];
    float s = Math_Sin(unit->heading), c = Math_Cos(unit->heading);
    out[0] = float(unit->x) - (s * mz + c * mx) / 65536.0f;
    out[1] = my / 65536.0f + UnitBaseHeight(unit);
    out[2] = float(unit->z) - (s * mx - c * mz) / 65536.0f;
    return 0;
}

void Particles_UpdateAttached()
{
    ParticleTable *table = Particles_Table();
    static PieceTransform transforms[MESH_MAX_PIECES];
    const BakedMesh *mesh = nullptr;
    uint32_t posedHandle = 0;  // the unit whose transforms are in the buffer
    for (int i = 0; i < table->count; ++i) {
        Particle &p = table->slots[i];
        if (!p.inUse) continue;
        uint32_t owner = p.pieceOwner ? p.pieceOwner : p.smokeOwner ? p.smokeOwner : p.sparkOwner;
        if (!owner) {
            posedHandle = 0;
            continue;
        }
        const Unit *u = Units_GetRecord(p.unitSlot);
        bool kept = u && u->handle == owner && (u->state == UNIT_ALIVE || u->state == UNIT_DYING);
        if (kept && p.pieceOwner) {
            // Pose once for each run of particles of the same unit.
            if (posedHandle != owner) {
                mesh = Mesh_GetPieceTransforms(u, transforms);
                posedHandle = owner;
            }
            MeshPiecePlace place = {p.pieceNode, 0, 0, 0};
            kept = Mesh_PlaceAtPiece(&place, u, mesh, transforms) != 0;
            if (kept) {
                p.x = place.x;
                p.z = place.z;
                p.height = place.height;
            }
        } else {
            posedHandle = 0;
        }
        if (!kept) Particles_Free(&p);
    }
}
