// Effects that hang on units.
#include "units/fx_attached.h"

#include <cmath>

#include "core/mathx.h"
#include "units/mesh.h"
#include "units/particles.h"
#include "units/unit_defs.h"
#include "units/unit_ground.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/terrain.h"
#include "world/world.h"

// Places effects on units and sizes the ones spawned around them. Units_PiecePointToWorld turns a
// point on a piece into a world position: mesh units are 1/65536 of a world unit, and at sine 0,
// cosine 1 the x axis is mirrored while z is not. Particles_UpdateAttached moves or frees
// particles tied to a unit. Units_SpawnRaiseEffect takes its spread and particle limit from
// Units_EffectVolume, whose mesh boxes are cached by address, so Units_ForgetEffectVolumes must
// run before a freed mesh's address is used again.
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
    // Without a world the base is 0, lift and all.
    GameWorld *world = World_Get();
    out[1] = my / 65536.0f + (world ? Units_SurfaceHeight(world, unit) : 0.0f);
    out[2] = float(unit->z) - (s * mx - c * mz) / 65536.0f;
    return 0;
}

void Particles_UpdateAttached()
{
    ParticleTable *table = Particles_Table();
    // Static, so the function must not run twice at once; its contents are good only for the unit
    // in posedHandle.
    static PieceTransform transforms[MESH_MAX_PIECES];
    const BakedMesh *mesh = nullptr;
    uint32_t posedHandle = 0;  // the unit whose transforms are in the buffer
    for (int i = 0; i < table->count; ++i) {
        Particle &p = table->slots[i];
        if (!p.inUse) continue;
        // The first owner set wins, in the order piece, smoke, spark. Only a piece owner makes the
        // particle follow the unit; the other two just tie its life to it.
        uint32_t owner = p.pieceOwner ? p.pieceOwner : p.smokeOwner ? p.smokeOwner : p.sparkOwner;
        if (!owner) {
            posedHandle = 0;
            continue;
        }
        const Unit *u = Units_GetRecord(p.unitSlot);
        // A slot can pass to another unit, so the handle must match too. Dying units keep their
        // effects.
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
        // Reached when the owner is gone or its piece gives no place; particles without an owner
        // were skipped above.
        if (!kept) Particles_Free(&p);
    }
}

namespace {

// While null, no piece is left out of the bounds as a ground piece.
MeshGroundPieceMarker g_GroundPieceMarker = nullptr;

constexpr int kVolumeCacheSize = 64;
struct VolumeEntry {
    const BakedMesh *mesh;
    float min[3], max[3];
};
VolumeEntry g_Volumes[kVolumeCacheSize];
int g_VolumeCount = 0;

const VolumeEntry *VolumeOf(const BakedMesh *mesh)
{
    for (int i = 0; i < g_VolumeCount; ++i)
        if (g_Volumes[i].mesh == mesh) return &g_Volumes[i];
    // The 65th mesh overwrites entry 0 and the other 63 are forgotten, so a returned pointer
    // should not be kept across calls.
    if (g_VolumeCount == kVolumeCacheSize) g_VolumeCount = 0;  // full: start again
    VolumeEntry &e = g_Volumes[g_VolumeCount++];
    e.mesh = mesh;
    // When no vertex counts, for instance with all pieces hidden, the mesh's stored bounds are
    // used; the mesh must not be null.
    if (!Mesh_UprightBounds(mesh, e.min, e.max))
        for (int k = 0; k < 3; ++k) {
            e.min[k] = mesh->boundsMin[k];
            e.max[k] = mesh->boundsMax[k];
        }
    return &e;
}

}  // namespace

// Boxes already cached keep the old marker's result until Units_ForgetEffectVolumes.
void Mesh_SetGroundPieceMarker(MeshGroundPieceMarker marker) { g_GroundPieceMarker = marker; }

// Boxes the vertices of pieces that are neither hidden nor marked as ground. On 0 the outputs are
// untouched, which lets VolumeOf fill in its own.
int Mesh_UprightBounds(const BakedMesh *mesh, float outMin[3], float outMax[3])
{
    if (!mesh || !outMin || !outMax || mesh->pieceCount > MESH_MAX_PIECES) return 0;
    uint8_t ground[MESH_MAX_PIECES] = {};
    if (g_GroundPieceMarker) g_GroundPieceMarker(mesh, ground);
    PieceTransform t[MESH_MAX_PIECES];
    Mesh_ComputePieceTransforms(mesh, nullptr, t);
    int counted = 0;
    for (int v = 0; v < mesh->vertexCount; ++v) {
        // A mesh without a piece list counts as one piece, number 0.
        int piece = mesh->vertexPieces ? mesh->vertexPieces[v] : 0;
        if (piece >= mesh->pieceCount || t[piece].hidden || ground[piece]) continue;
        const float *p = mesh->positions + 3 * v;
        const float *m = t[piece].rotation;
        for (int r = 0; r < 3; ++r) {
            float w = m[3 * r] * p[0] + m[3 * r + 1] * p[1] + m[3 * r + 2] * p[2] + t[piece].translation[r];
            // The first counted vertex sets both ends, so the outputs need no starting values.
            if (!counted || w < outMin[r]) outMin[r] = w;
            if (!counted || w > outMax[r]) outMax[r] = w;
        }
        counted = 1;
    }
    return counted;
}

void Units_EffectVolume(const UnitDef *def, int *outRadius, int *outCount, int *outHeight)
{
    // Used without a def: the radius is the root of 8 x 8 + 8 x 8, cut to 11, with height 32.
    double hx = 8, hz = 8, height = 32;
    const BakedMesh *mesh = nullptr;
    if (def)
        for (const BakedMesh *m : def->bakedMeshes)
            if (m) {
                mesh = m;
                break;
            }
    if (mesh) {
        const VolumeEntry *e = VolumeOf(mesh);
        hx = (double(e->max[0]) - e->min[0]) / 2 / 65536;
        hz = (double(e->max[2]) - e->min[2]) / 2 / 65536;
        height = (double(e->max[1]) - e->min[1]) / 65536;
    } else if (def) {
        // Half of 16 world units per cell: a 3 x 2 footprint gives 24 and 16, so a radius of 28.
        hx = double(def->footprintx > 1 ? def->footprintx : 1) * 8;
        hz = double(def->footprintz > 1 ? def->footprintz : 1) * 8;
    }
    int radius = int(std::sqrt(hx * hx + hz * hz));
    if (radius < 1) radius = 1;
    if (outRadius) *outRadius = radius;
    // For bmcode 1 a radius of 28 gives 7, and a radius below 4 gives 0, which stops
    // Units_SpawnRaiseEffect from adding particles around the unit.
    if (outCount) *outCount = def && def->bmcode == 1 ? radius / 4 : radius;
    if (outHeight) *outHeight = int(height);
}

void Units_ForgetEffectVolumes() { g_VolumeCount = 0; }

namespace {


// Never below sea level, so effects over water start at its surface.
int GroundAt(GameWorld *world, int x, int z)
{
    int h = Terrain_GetHeight(world, x, z);
    return h > world->seaLevel ? h : world->seaLevel;
}

}  // namespace

void Units_SpawnRaiseEffect(const Unit *unit, int countingSlot, const UnitDef *def, GameWorld *world, int featureIndex)
{
    int e = Sides_BuildAnim(def);
    if (e < 0 || !unit || !world || featureIndex < 0 || featureIndex >= world->featureCount) return;
    const uint32_t H = unit->handle;
    const uint32_t C = uint32_t(unit->featureMissionCounters[1]);
    // The scatter is hashed from the unit's handle and a mission counter, so the same two values
    // give the same seed.
    uint32_t s = H * 1664525u + 1013904223u;
    uint32_t h = ((s >> 2) + H * 106529600u + C + 0xB9F45179u) ^ s;
    h = ((h << 13) + 0x863E6BC9u + (h >> 7)) ^ h;
    h = Effects_HashFinish(h);

    int radius = 1, count = 1, height = 32;
    Units_EffectVolume(def, &radius, &count, &height);
    const ParticleTable *table = Particles_Table();
    int looping = 0;
    for (int i = 0; i < table->count; ++i) {
        const Particle &p = table->slots[i];
        if (p.inUse && p.loop && p.unitSlot == countingSlot) ++looping;
    }
    // At most one particle is added around the unit per call, so the cloud builds up over several
    // calls until `count` are looping.
    if (looping < count) {
        int ground = int(float(GroundAt(world, unit->x, unit->z)) + unit->lift);
        Particle *p = Particles_SpawnScattered(e, unit->x, unit->z, ground, radius, height, 0, h);
        // This tag is what the count above finds on later calls; without it the limit would not
        // hold.
        if (p) p->unitSlot = int16_t(countingSlot);
    }

    const FeatureInstance &f = world->features[featureIndex];
    const FeatureDef *fd = Features_GetDef(f.definition);
    if (!fd || !(fd->resurrectable || fd->animatable)) return;
    // Chained from the first hash, so the feature's particle scatters differently from the unit's.
    s = h * 1664525u + 1013904223u;
    uint32_t g = ((s >> 2) + h * 106529600u + 0xB9F4EFB0u) ^ s;
    g = ((g << 13) + H + (g >> 7) + 0x85EBCA6Bu) ^ g;
    g = Effects_HashFinish(g);
    // Bit 0 of the flags picks the Z side; a side of 2 gives a radius of 16.
    int footprint = (f.flags & 1) ? fd->footprintZ : fd->footprintX;
    if (footprint < 1) footprint = 1;
    int featureHeight = fd->height > 0 ? fd->height : 32;
    // Not limited by the count above: each call that gets this far asks for one.
    Particles_SpawnScattered(e, f.x, f.z, GroundAt(world, f.x, f.z), footprint * 8, featureHeight, 1, g);
}
