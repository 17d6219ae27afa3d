// The effects unit scripts make: smoke, damage flames, magic, debris and
// exploding pieces. Presentation only: made only for units the viewing seat
// sees, chances from g_EffectsRandomSeed, and only the first 1536 particle
// slots while a script asks.
#include "units/script_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/mathx.h"
#include "core/text.h"
#include "units/effects.h"
#include "units/fx_anim.h"
#include "units/fx_attached.h"
#include "units/hostility.h"
#include "units/mesh.h"
#include "units/unit_defs.h"
#include "units/unit_ground.h"
#include "units/unit_table.h"
#include "units/unit_utility.h"
#include "world/world.h"

namespace {

constexpr int kFlamesPerUnit = 40;
constexpr int kSmokePerUnit = 10;
constexpr int kDebrisPerUnit = 100;
constexpr int32_t kSmokeRise = 16310;      // 16.16, about a quarter unit a tick
constexpr int32_t kDebrisSpeed = 16384;    // 16.16, a quarter unit a tick
constexpr uint32_t kDebrisColour = 0xFF29DEDE;
// The blast strength of the first four EXPLODE bits.
constexpr int kBlastStrength[4] = {12, 16, 21, 28};

// Lends the particle table's first slots only while a script's effect runs.
struct ScriptEffectScope {
    // Both host calls hold this as a local, so the setting goes back to 0 by whatever path they
    // are left.
    ScriptEffectScope() { Particles_SetScriptEffects(1); }
    ~ScriptEffectScope() { Particles_SetScriptEffects(0); }
};

// A pick among n entries with the effects generator.
int Pick(int n) { return int((int64_t(Effects_Random()) * n) >> 15); }

// Effect animations looked up once (-2 until then), and again when the
// table was emptied since (tests, shutdown) and the index names another.
int Lookup(int &cached, const char *file, const char *sequence)
{
    const FxAnim *a = FxAnim_Get(cached);
    if (cached == -2 || !a || !Text_EqualNoCase(a->file, file) || !Text_EqualNoCase(a->sequence, sequence))
        cached = FxAnim_Register(file, sequence);
    return cached;
}

// Each kind has its own owner field in the particle, which keeps the limits per unit apart.
enum class Owner { Flame, Smoke, Debris };

// Walks the used part of the particle table at each call and counts the live particles whose owner
// field for this kind holds the handle.
int CountOwned(Owner kind, uint32_t handle)
{
    const ParticleTable *t = Particles_Table();
    int n = 0;
    for (int i = 0; i < t->count && i < PARTICLE_MAX; i++) {
        const Particle &p = t->slots[i];
        if (!p.inUse) continue;
        const uint32_t owner = kind == Owner::Flame ? p.pieceOwner : kind == Owner::Smoke ? p.smokeOwner : p.sparkOwner;
        if (owner == handle) n++;
    }
    return n;
}

// Gives -1 for a pointer below the table or past UNIT_MAX records. QsbHost_Explode has no other
// test for a null host, and indexes g_Blasts with the result.
int SlotOf(const Unit *unit)
{
    int32_t count = 0;
    const Unit *table = Units_GetTable(&count);
    const intptr_t i = unit - table;
    return unit >= table && i < UNIT_MAX ? int(i) : -1;
}

// The size picks one of the flame lists and must be 0..2, which the caller gets from types
// 260..262.
void DamageFlame(Unit *unit, int piece, int size)
{
    MeshPiecePlace place = {piece, 0, 0, 0};
    if (!Mesh_PlaceAtUnitPiece(&place, unit)) return;
    if (CountOwned(Owner::Flame, unit->handle) >= kFlamesPerUnit) return;
    Particles_LoadDamageFlames();
    const DamageFlameLists *lists = Particles_DamageFlames();
    // The count is held to the array's length, and an empty or missing list ends here, before Pick
    // would choose among nothing.
    const int n = lists ? std::min(lists->counts[size], DAMAGE_FLAME_MAX) : 0;
    if (n <= 0) return;
    Particle *p = Particles_SpawnSprite(lists->anims[size][Pick(n)], place.x, place.z, place.height, 0);
    if (!p) return;
    p->lifetime = std::min<uint16_t>(p->lifetime, 30);
    p->unitSlot = int16_t(SlotOf(unit));
    // CountOwned finds the flame by this handle, so the limit of 40 depends on it.
    p->pieceOwner = unit->handle;
    p->pieceNode = int16_t(piece);
}

// Unlike flames, smoke and debris, magic has no limit per unit.
void Magic(Unit *unit, int piece, bool pillar)
{
    static int s_Pillar = -2;
    const int anim = pillar ? Lookup(s_Pillar, "pillaroflight", "pillaroflight") : Units_DeathMagicAnim();
    MeshPiecePlace place = {piece, 0, 0, 0};
    if (anim < 0 || !Mesh_PlaceAtUnitPiece(&place, unit)) return;
    if (Particle *p = Particles_SpawnSprite(anim, place.x, place.z, place.height, 0)) p->unitSlot = int16_t(SlotOf(unit));
}

}  // namespace

int Units_DeathMagicAnim()
{
    static int s_Death = -2;
    // Set at every call: a table emptied since may hand out the same index
    // to a fresh entry.
    FxAnim_UseEffectsPalette(Lookup(s_Death, "deathmagic", "PurpleDeath"), 1);
    return s_Death;
}

int Units_ScriptEffectsShown(const Unit *unit)
{
    if (!unit) return 0;
    if (!World_Get()) return 1;
    return Units_IsVisibleToLocal(unit);
}

// Turns down an unknown kind, a piece that cannot be placed and a unit at its limit before it
// draws a chance or takes a particle.
void Particles_EmitSmoke(Unit *unit, int piece, int kind)
{
    if (!unit || kind < 0 || kind > 2) return;
    MeshPiecePlace place = {piece, 0, 0, 0};
    if (!Mesh_PlaceAtUnitPiece(&place, unit)) return;
    if (CountOwned(Owner::Smoke, unit->handle) >= kSmokePerUnit) return;
    static int s_Anims[3] = {-2, -2, -2};
    static const char *const kNames[3][2] = {{"bigsmoke", "bigsmoke"}, {"smoke", "Smoke01"}, {"steam", "steam"}};
    // All three are looked up whatever the kind, so that s_Anims[1] is set for the palette call
    // below even when big smoke or steam is asked for.
    for (int k = 0; k < 3; k++) Lookup(s_Anims[k], kNames[k][0], kNames[k][1]);
    // Plain smoke is effects art drawn see-through (alpha 80).
    FxAnim_UseEffectsPalette(s_Anims[1], 0);
    const int anim = s_Anims[kind];
    const int F = FxAnim_FrameCount(anim);
    // Drawn before the spawn, so the generator moves on even when no particle is to be had.
    const int v = Effects_Random();
    Particle *p = Particles_SpawnSprite(anim, place.x, place.z, place.height, kSmokeRise);
    if (!p) return;
    p->unitSlot = int16_t(SlotOf(unit));
    p->smokeOwner = unit->handle;
    p->lifetime = 0;
    p->stopHeight = INT32_MAX;
    // A random number of frames from 2 up to F - 2: with 10 frames, v = 0 gives 2, 16384 gives 5
    // and 32767 gives 8. The outer bounds serve short animations, where F - 3 is negative, and the
    // field holds at most 255.
    const int64_t shown = std::min<int64_t>(F, std::max<int64_t>(1, 2 + int64_t(F - 3) * v / 32768));
    p->driftStepLimit = uint8_t(std::min<int64_t>(shown, 255));
    p->driftTimer = 16;
}

// Places the piece's first two points in the world and sends a spark from near one of them towards
// the other, at the same speed however far apart they are.
void Particles_EmitPieceDebris(Unit *unit, int piece, int kind)
{
    if (!unit || kind < 2 || kind > 5) return;
    const UnitDef *d = Units_GetDef(unit->defIndex);
    if (!d) return;
    // Static, so each call overwrites the transforms of the one before; nothing may keep a pointer
    // into them.
    static PieceTransform transforms[MESH_MAX_PIECES];
    const BakedMesh *mesh = Mesh_GetPieceTransforms(unit, transforms);
    if (!mesh || mesh->pieceCount > MESH_MAX_PIECES || piece < 0 || piece >= mesh->pieceCount) return;
    const MeshPiece &mp = mesh->pieces[piece];
    // The direction needs two points, so a piece with fewer throws no debris.
    if (mp.pointCount < 2) return;
    if (CountOwned(Owner::Debris, unit->handle) >= kDebrisPerUnit) return;
    float a[3], b[3];
    if (Units_PiecePointToWorld(unit, &transforms[piece], mp.points[0], a) != 0 ||
        Units_PiecePointToWorld(unit, &transforms[piece], mp.points[1], b) != 0)
        return;
    // Kinds 4 and 5 swap the ends, so the spark flies from the second point to the first.
    const float *from = kind >= 4 ? b : a, *to = kind >= 4 ? a : b;
    const float dx = to[0] - from[0], dy = to[1] - from[1], dz = to[2] - from[2];
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Keeps the divisions below from a zero length; written this way round it turns away a NaN as
    // well.
    if (!(length > 0.0f)) return;
    const int vx = Effects_Random(), vy = Effects_Random(), vz = Effects_Random();
    // Maps 0..32767 to whole steps from -3 to 3: 0 gives -3, 16384 gives 0, 32767 gives 3. It
    // scatters the start point only, not the direction.
    auto jitter = [](int v) { return ((v * 7) >> 15) - 3; };
    Particle *p = Particles_Alloc();
    if (!p) return;
    // Floor and the arithmetic shift keep the fraction positive below zero too: -0.25 becomes
    // -16384, which splits into -1 and 49152, that is -1 + 0.75.
    const int64_t fx = int64_t(std::floor((from[0] + float(jitter(vx))) * 65536.0f));
    const int64_t fy = int64_t(std::floor((from[1] + float(jitter(vy))) * 65536.0f));
    const int64_t fz = int64_t(std::floor((from[2] + float(jitter(vz))) * 65536.0f));
    p->x = int32_t(fx >> 16);
    p->xFraction = int32_t(fx & 0xFFFF);
    p->z = int32_t(fz >> 16);
    p->zFraction = int32_t(fz & 0xFFFF);
    p->height = int32_t(fy >> 16);
    p->height16 = int32_t(fy);
    // The direction is scaled to length 1 first: a line of (3, 0, 4) gives speeds of 9830, 0 and
    // 13107.
    p->xSpeed = int32_t(dx / length * float(kDebrisSpeed));
    p->verticalSpeed = int32_t(dy / length * float(kDebrisSpeed));
    p->zSpeed = int32_t(dz / length * float(kDebrisSpeed));
    p->anim = -1;
    p->colour = kDebrisColour;
    // Kinds 2 and 4 get twice the life of 3 and 5. Period and timer start out equal.
    const uint8_t life = kind == 2 || kind == 4 ? 32 : 16;
    p->rampPeriod = life;
    p->rampTimer = life;
    p->unitSlot = int16_t(SlotOf(unit));
    p->sparkOwner = unit->handle;
    // CountOwned passes over slots without this mark, so the limit of 100 sparks depends on it.
    p->inUse = 1;
}

// Checks the unit, the piece and the visibility once for all types, then hands on to the function
// for the effect. Unknown types do nothing.
void QsbHost_EmitSfx(void *host, int32_t piece, int32_t type)
{
    Unit *unit = static_cast<Unit *>(host);
    if (!unit || (unit->state != UNIT_ALIVE && unit->state != UNIT_DYING) || unit->underConstruction) return;
    // Only the general bound on pieces is tested here; Particles_EmitPieceDebris compares with the
    // mesh's own piece count before it indexes.
    if (piece < 0 || piece >= MESH_MAX_PIECES || !Units_ScriptEffectsShown(unit)) return;
    ScriptEffectScope scope;
    switch (type) {
    case 2: case 3: case 4: case 5: Particles_EmitPieceDebris(unit, piece, type); break;
    case 257: Particles_EmitSmoke(unit, piece, 0); break;
    case 258: Particles_EmitSmoke(unit, piece, 1); break;
    case 265: Particles_EmitSmoke(unit, piece, 2); break;
    case 260: case 261: case 262: DamageFlame(unit, piece, type - 260); break;
    case 263: Magic(unit, piece, false); break;
    case 264: Magic(unit, piece, true); break;
    default: break;
    }
}

namespace {
// The last blast of each slot: one a unit a tick.
struct BlastMemory {
    // Kept beside the tick, so that a unit with another handle in the same slot is not refused its
    // blast.
    uint32_t handle;
    int32_t tick;
};
BlastMemory g_Blasts[UNIT_MAX];
}  // namespace

void Effects_ForgetBlasts() { std::memset(g_Blasts, 0, sizeof g_Blasts); }

// Spawns one animation for each explosion class asked for, then at most one flash, sized by the
// strongest class and the unit's extent on screen. Every path answers 0.
int32_t QsbHost_Explode(void *host, int32_t piece, int32_t how)
{
    Unit *unit = static_cast<Unit *>(host);
    const int slot = SlotOf(unit);
    GameWorld *world = World_Get();
    // Bit 8 of how becomes bit 0: 0x500 gives 5, which asks for script classes 0 and 2.
    const int bits = (how >> 8) & 0x1FF;
    if (slot < 0 || piece < 0 || piece > 127 || bits == 0 || !world || !Units_ScriptEffectsShown(unit)) return 0;
    static PieceTransform transforms[MESH_MAX_PIECES];
    const BakedMesh *mesh = Mesh_GetPieceTransforms(unit, transforms);
    if (!mesh || piece >= mesh->pieceCount) return 0;
    ScriptEffectScope scope;
    const float *t = transforms[piece].translation;
    const float s = Math_Sin(unit->heading), c = Math_Cos(unit->heading);
    // Turns the piece's 16.16 offset by the unit's heading into whole world units. With heading 0
    // a translation of (65536, 0, 131072) gives dx = -1 and dz = 2.
    const int dx = int(-(t[2] * s + t[0] * c) / 65536.0f);
    const int dz = int(-(t[0] * s - t[2] * c) / 65536.0f);
    const int dy = int(t[1] / 65536.0f);
    const int base = int(Units_SurfaceHeight(world, unit));
    Projectiles_LoadExplosionClasses();
    const ExplosionClassTable *classes = Projectiles_ExplosionClasses();
    int strength = 0;
    for (int i = 0; i < EXPLOSION_SCRIPT_CLASSES && classes; i++) {
        if (!(bits & (1 << i))) continue;
        const int k = classes->scriptClasses[i];
        // A script class may stand for no entry in the table; such a bit is skipped and the others
        // still show.
        if (k < 0 || k >= classes->count || k >= EXPLOSION_CLASS_MAX) continue;
        const ExplosionClass &ec = classes->classes[k];
        if (ec.layerCount < 1) continue;
        const int layer = ec.layers[Pick(std::min(ec.layerCount, EXPLOSION_LAYERS))];
        Particle *p = Particles_SpawnAnim(layer, unit->x + dx, unit->z + dz, base + dy);
        // Only custom classes of the first four bits whose particle was spawned add to the blast,
        // and the strongest wins: bits 0 and 2 together give 21, not 33.
        if (p && ec.custom && i < 4) strength = std::max(strength, kBlastStrength[i]);
    }
    BlastMemory &memory = g_Blasts[slot];
    const int32_t tick = Units_GetTick();
    // Limits the flash alone; the animations above appear at every call. The note is written only
    // when a flash is due, so a weak call does not use up the tick's blast.
    if (strength > 0 && !(memory.handle == unit->handle && memory.tick == tick)) {
        memory = {unit->handle, tick};
        MeshExtent e{};
        Mesh_ProjectedExtent(mesh, transforms, unit->heading, Units_GetHeightScale(), &e);
        // Strength 16 gives 52 by 42, strength 28 gives 91 by 73.
        int W = strength * 52 / 16, H = W * 13 / 16;
        // Large units widen the flash and small ones only set a least size. The growth starts from
        // nothing at the threshold, as 41 * 6 is 246 and 40 * 26 is 1040: a half width of 56 adds
        // 26, a half height of 57 adds 6.
        if (e.halfHeight > 41) H += (e.halfHeight * 6 - 246) / 16;
        else H = std::max(H, int(e.halfHeight));
        if (e.halfWidth > 40) W += (e.halfWidth * 26 - 1040) / 16;
        else W = std::max(W, int(e.halfWidth));
        // The caps hold however large the unit: strength 28 with a half width of 56 just reaches
        // 91 + 26 = 117.
        Particles_SpawnFlash(std::min(W, 117), std::min(H, 101), strength, e.halfWidth > 40 ? 1 : 0,
                             unit->x + e.centreU, unit->z + e.centreV - 22, base);
    }
    return 0;
}
