// The projectile table, its side columns and beams, and the spawn of a shot
// with its flight shape.
#include "units/projectiles.h"

#include <cmath>
#include <cstring>

#include "core/mathx.h"
#include "core/text.h"
#include "units/aiming.h"
#include "units/fx_anim.h"
#include "units/mesh.h"
#include "units/qsb.h"
#include "units/qsb_vm.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "units/weapon_scripts.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// Spawns shots into a fixed slot table and fills everything their later flight, impact and drawing
// read. A spawn takes a slot, copies what the weapon gives, may move the launch point onto the
// firing piece, then works out speed, climb and lifetime from the resulting distance and height,
// so those steps depend on their order. Side columns indexed by the same slot number remember the
// shooter and its weapon. For drawing, standalone beams and beam-like shots from the table are
// presented as one numbered list.
ProjectileTable g_Table;
ProjectileShooterColumns g_Columns;
ProjectileModelEntry g_Models[PROJECTILE_MODEL_MAX];
int g_ModelCount;
BeamList g_Beams;
ShotAccounting g_Accounting;

// Zero is a valid unit def, weapon slot and piece, so "none" needs its own marks here, and a plain
// memset of the columns would not do.
void ClearColumn(int slot)
{
    g_Columns.def[slot] = -1;
    g_Columns.weaponSlot[slot] = 255;
    g_Columns.handle[slot] = 0;
    g_Columns.piece[slot] = -1;
    g_Columns.shakeMagnitude[slot] = 0;
    g_Columns.shakeDuration[slot] = 0.0f;
    g_Columns.flameAim[slot][0] = g_Columns.flameAim[slot][1] = g_Columns.flameAim[slot][2] = 0;
}

void ClearColumns()
{
    for (int i = 0; i < PROJECTILE_MAX; ++i) ClearColumn(i);
}

// Looks the name up ignoring case and appends it when new, so the returned index stays valid for
// stored shots until Projectiles_Clear empties the list.
int FindModel(const char *name)
{
    if (!name || !name[0]) return -1;
    for (int i = 0; i < g_ModelCount; ++i)
        if (Text_EqualNoCase(g_Models[i].name, name)) return i;
    if (g_ModelCount >= PROJECTILE_MODEL_MAX) return -1;
    Text_Copy(g_Models[g_ModelCount].name, sizeof g_Models[0].name, name);
    return g_ModelCount++;
}

// Reuses the lowest free slot before growing count. Freeing a shot does not lower count, so loops
// over the table must still test inUse below it.
int FreeSlot()
{
    for (int i = 0; i < g_Table.count; ++i)
        if (!g_Table.slots[i].inUse) return i;
    if (g_Table.count >= PROJECTILE_MAX) return -1;
    return g_Table.count++;
}

const BakedMesh *FirstMesh(const UnitDef *d)
{
    if (!d) return nullptr;
    for (BakedMesh *m : d->bakedMeshes)
        if (m) return m;
    return nullptr;
}

// Direction and yaw from the current point to the target point.
void Aim(Projectile &p)
{
    const float dx = float(p.targetX - (p.x + p.fracX)), dz = float(p.targetZ - (p.z + p.fracZ));
    const float d = std::sqrt(dx * dx + dz * dz);
    // With the target practically on top of the point, the old direction is kept rather than
    // dividing by a distance near zero.
    if (d >= 0.001f) {
        p.dirX = dx / d;
        p.dirZ = dz / d;
    }
    p.yaw = Math_Atan2(dx, -dz);
}

// Finds the index by pointer position, so w must point into this def's own weapons array; a weapon
// from elsewhere gives -1.
int WeaponIndexInDef(const UnitDef *d, const WeaponDef *w)
{
    if (!d || !w || w < d->weapons || w >= d->weapons + UNITDEF_WEAPON_SLOTS) return -1;
    return int(w - d->weapons);
}

bool FloatsOnWater(const UnitDef *d)
{
    return d && (d->floater || d->floatingStructure || d->canfly);
}

// Moves the launch point onto the script's firing piece.
void LaunchFromPiece(Projectile &p, int slot, const Unit *u, const UnitDef *d, int weaponIndex, GameWorld *world)
{
    // Every early return below comes before the first write to p, so a failed lookup leaves the
    // default launch point intact and fromPiece at 0.
    int32_t piece = -1;
    if (weaponIndex < 0 || !Units_QueryWeapon(u, weaponIndex, &piece)) return;
    if (!u->script || !u->script->program || !u->script->pieceMap) return;
    const BakedMesh *mesh = FirstMesh(d);
    if (!mesh || mesh->pieceCount > MESH_MAX_PIECES) return;
    if (piece < 0 || piece >= int32_t(u->script->program->pieceCount)) return;
    // The script numbers pieces its own way; pieceMap turns that number into a mesh node, which
    // needs its own range check.
    const int node = u->script->pieceMap[piece];
    if (node < 0 || node >= mesh->pieceCount) return;
    // One static buffer is shared by all calls, so this function must not run on two threads at
    // once.
    static PieceTransform transforms[MESH_MAX_PIECES];
    // The node was checked against the first mesh, so transforms belonging to a different mesh are
    // refused.
    if (Mesh_GetPieceTransforms(u, transforms) != mesh) return;
    const float *t = transforms[node].translation;
    const float c = Math_Cos(u->heading), s = Math_Sin(u->heading);
    // Turns the piece's 16.16 offset by the unit's heading, with x mirrored. At cosine 1 and sine
    // 0, an offset of 4 in x and 2 in z moves the point to x - 4, z + 2.
    const double nx = double(p.x) - (t[0] * c + t[2] * s) / 65536.0;
    const double nz = double(p.z) + (t[2] * c - t[0] * s) / 65536.0;
    // Floor, not truncation, keeps the fraction in [0, 1) for negative positions too: -0.25
    // becomes cell -1 with fraction 0.75.
    const double fx = std::floor(nx), fz = std::floor(nz);
    // Uses the ground under the original point, so this must be read before spawnGround is sampled
    // again at the piece's position.
    float base = float(p.spawnGround);
    if (FloatsOnWater(d) && base < float(world->seaLevel)) base = float(world->seaLevel);
    p.x = Math_SaturateToInt32(fx);
    p.z = Math_SaturateToInt32(fz);
    p.fracX = float(nx - fx);
    p.fracZ = float(nz - fz);
    // Narrowing to float can round a fraction just below 1 up to 1.0; that, and NaN, become 0.
    if (!(p.fracX >= 0.0f && p.fracX < 1.0f)) p.fracX = 0.0f;
    if (!(p.fracZ >= 0.0f && p.fracZ < 1.0f)) p.fracZ = 0.0f;
    p.height = base + t[1] / 65536.0f;
    p.spawnGround = Terrain_GetHeight(world, p.x, p.z);
    p.fromPiece = 1;
    g_Columns.piece[slot] = piece;
    p.originX = p.x;
    p.originZ = p.z;
    Aim(p);
}

// Ticks from a float count: clamped before the conversion.
int32_t TruncTicks(double v, int32_t lo, int32_t hi)
{
    // Written as a negated comparison so that NaN also ends at lo instead of reaching the integer
    // conversion.
    if (!(v >= double(lo))) return lo;
    if (v >= double(hi)) return hi;
    return int32_t(v);
}

}  // namespace

ProjectileTable *Projectiles_GetTable() { return &g_Table; }
ProjectileShooterColumns *Projectiles_GetShooterColumns() { return &g_Columns; }
ShotAccounting *Projectiles_Accounting() { return &g_Accounting; }

Projectile *Projectiles_Get(int slot)
{
    if (slot < 0 || slot >= g_Table.count || !g_Table.slots[slot].inUse) return nullptr;
    return &g_Table.slots[slot];
}

const ProjectileModelEntry *Projectiles_GetModelEntry(int index)
{
    return index >= 0 && index < g_ModelCount ? &g_Models[index] : nullptr;
}

int Projectiles_FindModel(const char *name) { return FindModel(name); }

void Projectiles_Clear()
{
    memset(&g_Table, 0, sizeof g_Table);
    ClearColumns();
    memset(g_Models, 0, sizeof g_Models);
    g_ModelCount = 0;
    memset(&g_Accounting, 0, sizeof g_Accounting);
    // Slot 0 is a real unit, so the zeroed record needs -1 to mean no shooter.
    g_Accounting.shooter = -1;
    Projectiles_ClearBeams();
}

int Projectiles_ResetTable(int32_t count)
{
    // Checked before anything is touched, so a bad count leaves the current battle as it was. The
    // model list is not emptied here, unlike in Projectiles_Clear.
    if (count < 0 || count > PROJECTILE_MAX) return -1;
    memset(&g_Table, 0, sizeof g_Table);
    ClearColumns();
    g_Table.count = count;
    memset(&g_Accounting, 0, sizeof g_Accounting);
    g_Accounting.shooter = -1;
    Projectiles_ClearBeams();
    return 0;
}

void Projectiles_Free(int slot)
{
    if (slot >= 0 && slot < PROJECTILE_MAX) g_Table.slots[slot].inUse = 0;
}

BeamList *Projectiles_Beams() { return &g_Beams; }
void Projectiles_ClearBeams() { memset(&g_Beams, 0, sizeof g_Beams); }
// A bolt a unit's weapon fires is drawn from the beam list (Beams_Add); its
// shot, still in the table while it emits, must not draw it a second time.
static bool DrawnAsBeam(int slot)
{
    // Spawn leaves beam at 0, so a shot counts here only once other code has set it. A def of -1
    // means no shooting unit was recorded, which leaves out bolts already in the beam list.
    const Projectile &p = g_Table.slots[slot];
    return p.inUse && !p.emitterDone && p.beam && p.kind != PROJECTILE_KIND_FLAME_BEAM &&
           !(p.artKind == 1 && p.art >= 0) && g_Columns.def[slot] < 0;
}

static int StandaloneBeams() { return g_Beams.count < BEAM_MAX ? g_Beams.count : BEAM_MAX; }

int Projectiles_CountBeams()
{
    int n = StandaloneBeams();
    for (int i = 0; i < g_Table.count; ++i) n += DrawnAsBeam(i);
    return n;
}

// Walks the table with the same test and order as Projectiles_CountBeams, so indices from 0 up to
// that count match. With 2 standalone beams, index 3 gives k = 1: the first beam-drawn shot is
// passed over and the second returned.
const Projectile *Projectiles_GetBeam(int index, int *first, int *last)
{
    int a = 0, b = 0;
    const Projectile *found = nullptr;
    if (index >= 0 && index < StandaloneBeams()) {
        const BeamEntry &e = g_Beams.entries[index];
        found = &e.shot;
        a = e.age;
        b = e.lifetime;
    } else if (index >= 0) {
        int k = index - StandaloneBeams();
        for (int i = 0; i < g_Table.count && !found; ++i) {
            const Projectile &p = g_Table.slots[i];
            // The order of the two tests matters: k goes down only for shots that are drawn as
            // beams.
            if (!DrawnAsBeam(i) || k-- > 0) continue;
            found = &p;
            a = p.age;
            b = p.age + p.ticksLeft;
        }
    }
    if (first) *first = found ? a : 0;
    if (last) *last = found ? b : 0;
    return found;
}

const WeaponDef *Projectiles_FiringWeapon(int slot)
{
    if (slot < 0 || slot >= PROJECTILE_MAX) return nullptr;
    const UnitDef *d = Units_GetDef(g_Columns.def[slot]);
    const int w = g_Columns.weaponSlot[slot];
    // The 255 mark fails w < 3, so a shot from an unlisted weapon gives NULL. The result points
    // into the unit def and is not a copy.
    return d && w < 3 ? &d->weapons[w] : nullptr;
}

int Projectiles_ShooterPresent(const Projectile *p)
{
    if (!p) return 0;
    const Unit *u = Units_GetRecord(p->shooter);
    return u && (u->state == UNIT_ALIVE || u->state == UNIT_CARRIED);
}

int Projectiles_Spawn(int x, int z, int targetX, int targetZ, float speedPerSecond, int32_t damage, int32_t area,
                      float edge, const WeaponDef *w, uint8_t kind, int16_t targetSlot, int32_t shooterSlot,
                      uint8_t owner, uint8_t colour)
{
    const int slot = FreeSlot();
    if (slot < 0) return -1;
    Projectile &p = g_Table.slots[slot];
    // Wipes what the slot's previous shot left behind; fields not set below rely on being zero.
    memset(&p, 0, sizeof p);
    GameWorld *world = World_Get();

    // 1. Position, direction and the stored values.
    p.x = x;
    p.z = z;
    p.targetX = targetX;
    p.targetZ = targetZ;
    // The subtraction is done in 64 bits because two far apart int coordinates could overflow an
    // int.
    const float dx = float(int64_t(targetX) - x), dz = float(int64_t(targetZ) - z);
    float d = std::sqrt(dx * dx + dz * dz);
    if (d >= 0.001f) {
        p.dirX = dx / d;
        p.dirZ = dz / d;
    } else {
        p.dirX = 0.0f;
        // A shot at its own position still gets a direction of length 1.
        p.dirZ = 1.0f;
    }
    // A tick is a sixtieth of a second: 300 a second becomes 5 a tick.
    p.speed = speedPerSecond / 60.0f;
    p.damage = damage;
    p.area = area;
    // Clamps to 0..1; NaN fails both comparisons and becomes 0.
    p.edge = edge > 1.0f ? 1.0f : edge >= 0.0f ? edge : 0.0f;
    p.originX = x;
    p.originZ = z;
    p.untargeted = targetSlot < 0 ? 1 : 0;
    p.target = targetSlot;
    p.secondaryTarget = -1;
    p.kind = kind;

    // 2, 3. What the weapon gives the shot.
    const bool traced = w && !w->remoteOrWandering;
    if (w) {
        p.special = w->specialEffect;
        Text_Copy(p.hitClassSound, sizeof p.hitClassSound, w->soundhitclass);
        Text_Copy(p.hitSound, sizeof p.hitSound, w->soundhit);
        Text_Copy(p.waterSound, sizeof p.waterSound, w->soundwater);
        // Bounds the count to the array before it sizes the memcpy.
        int n = w->damageCount < 0 ? 0 : w->damageCount > WEAPON_DAMAGE_ENTRIES ? WEAPON_DAMAGE_ENTRIES : w->damageCount;
        p.damageCount = n;
        memcpy(p.damageEntries, w->damage, sizeof(WeaponDamageEntry) * size_t(n));
        if (traced)
            p.flightFlags = uint8_t(PROJECTILE_FLIGHT_TRACED | (w->unitsonly ? PROJECTILE_FLIGHT_UNITS_ONLY : 0) |
                                    (w->groundbounce ? PROJECTILE_FLIGHT_GROUND_BOUNCE : 0) |
                                    ((w->waterweapon & 1) ? PROJECTILE_FLIGHT_WATER : 0));
        p.hitFlags = uint8_t((w->unitsonly ? PROJECTILE_HIT_UNITS_ONLY : 0) |
                             (w->firestarter ? PROJECTILE_HIT_FIRE_STARTER : 0) |
                             (w->paralyzer ? PROJECTILE_HIT_PARALYZER : 0));
        p.turnRate = w->guidedTurnRate;
        memcpy(p.innerColour, w->innerColour, 3);
        memcpy(p.middleColour, w->middleColour, 3);
        memcpy(p.outerColour, w->outerColour, 3);
        p.translucent = w->effectTranslucent;
    }

    // 4, 5. Orientation and height.
    p.yaw = Math_Atan2(dx, -dz);
    p.spawnGround = world ? Terrain_GetHeight(world, x, z) : 0;
    p.height = float(p.spawnGround) + 12.0f;

    // 6..8. The shooter columns, the launch piece and the lift.
    ClearColumn(slot);
    const Unit *u = shooterSlot >= 0 ? Units_GetRecord(shooterSlot) : nullptr;
    if (u && u->state == UNIT_FREE) u = nullptr;
    const UnitDef *ud = u ? Units_GetDef(u->defIndex) : nullptr;
    if (u) {
        g_Columns.def[slot] = int16_t(u->defIndex);
        const int wi = WeaponIndexInDef(ud, w);
        if (wi >= 0 && wi < 3) g_Columns.weaponSlot[slot] = uint8_t(wi);
        g_Columns.handle[slot] = u->handle;
        if (traced && world) LaunchFromPiece(p, slot, u, ud, wi, world);
        // Added after LaunchFromPiece, which sets the height outright and would discard an earlier
        // lift.
        p.height += u->lift;
        // LaunchFromPiece has already raised flyers to sea level, so this covers only the default
        // launch point. With ground at 20 and sea at 50, the default height 32 gains 30 and
        // becomes 62, plus the lift.
        if (!p.fromPiece && ud && ud->canfly && world) {
            const int g = Terrain_GetHeight(world, u->x, u->z);
            if (world->seaLevel > g) p.height += float(world->seaLevel - g);
        }
    }
    p.launchHeight = p.height;
    // The distance from the (launch) point to the target point.
    {
        const float ex = float(double(targetX) - (double(p.x) + p.fracX));
        const float ez = float(double(targetZ) - (double(p.z) + p.fracZ));
        // Only a moved launch point changes the distance; the flight shape and lifetime below use
        // this d.
        if (p.fromPiece) d = std::sqrt(ex * ex + ez * ez);
    }

    // 9. Art.
    p.art = -1;
    // These are indices, so -1 has to replace the zero left by the memset, which would name a real
    // entry.
    p.explosionClass = -1;
    p.shadow = -1;
    if (w) {
        p.artKind = w->artKind;
        if (w->artKind == 1) {
            const char *name = w->artName;
            if (w->veteranModel[0] && u && Units_GetVeteranLevel(u) >= w->veteranlevel) name = w->veteranModel;
            p.art = int16_t(FindModel(name));
        } else if (w->artKind == 2 && w->artName[0]) {
            p.art = int16_t(FxAnim_Register(w->artName, w->artName));
        }
        p.explosionClass = w->explosionClassIndex;
        p.shadow = w->shadowAnim;
        g_Columns.shakeMagnitude[slot] = w->shakemagnitude;
        g_Columns.shakeDuration[slot] = w->shakeduration;
        // Weapon spin units become radians a tick: 1024 gives 1024 * pi / 65536, about 0.049.
        const float k = 3.14159265f / 65536.0f;
        p.spinPitch = float(w->spinpitch) * k;
        p.spinHeading = float(w->spinheading) * k;
        p.spinRoll = float(w->spinroll) * k;
    }
    p.colour = colour;

    // 10. The flight shape.
    int32_t drops = 0;
    if (w && w->droppedSubtype && world) {
        p.gravity = w->gravityadjustment * 0.031108856f;
        const float fall = p.height - Units_GetSweetSpot(world, targetX, targetZ, targetSlot);
        // Half the fall time, from fall = gravity * t * t / 2 with t = 2n. A fall of 100 at
        // gravity 0.5 gives n = 10, so 20 ticks to land.
        double n = fall > 0.0f && p.gravity > 0.0f ? std::sqrt(double(fall) / (2.0 * p.gravity)) : 0.0;
        drops = TruncTicks(n, 0, 32000);
        // At least 1, because the speed below divides by it.
        if (drops < 1) drops = 1;
        p.verticalSpeed = 0.0f;
        p.pitch = -1.5707964f;
        // Spreads the distance over the whole fall: 240 in 20 ticks is 12 a tick, so the shot
        // arrives overhead as it lands.
        p.speed = d / float(2 * drops);
    } else if (w && w->ballistic && p.speed > 0.0f) {
        p.gravity = w->gravityadjustment * 0.031108856f;
        const float rise = world ? Units_GetSweetSpot(world, targetX, targetZ, targetSlot) - p.height : 0.0f;
        float angle = 0.0f;
        if (d >= 0.001f && p.gravity > 0.0f) {
            // Solves the throwing parabola for the tangent of the launch angle. Speed 10, gravity
            // 0.5, distance 100 and no rise give r = 2 and q = 3, so the roots are 0.268 (15
            // degrees) and 3.732 (75 degrees); lobpreferred picks the steep one. A negative q
            // means the target is out of reach, and the angle stays 0.
            const float r = p.speed * p.speed / (p.gravity * d);
            const float q = r * r - 2.0f * rise * r / d - 1.0f;
            if (q >= 0.0f) angle = Math_AtanF(w->lobpreferred ? r + std::sqrt(q) : r - std::sqrt(q));
        }
        p.pitch = angle;
        // Taken from the full speed, so it must precede the line that reduces speed to its
        // horizontal part.
        p.verticalSpeed = Math_Sin(angle) * p.speed;
        const float c = Math_Cos(angle);
        // The floor of 0.05 keeps a near-vertical lob moving forward and the flight time below
        // bounded.
        p.speed = (c > 0.05f ? c : 0.05f) * p.speed;
    } else if (traced && world && p.speed > 0.0f && (d >= 1.0f || w->beamKind == 2)) {
        const float rise = Units_GetSweetSpot(world, targetX, targetZ, targetSlot) - p.height;
        const float l = std::sqrt(rise * rise + d * d);
        // Here the weapon's speed holds along the slanted path: distance 30, rise 40 and speed 10
        // split into 6 forward and 8 up. In the other branch the forward speed stays 10 and the
        // climb becomes 13.3. Both lines lead to the target.
        if ((p.special || w->beamKind == 2) && l >= 1.0f) {
            const float old = p.speed;
            p.speed = old * d / l;
            p.verticalSpeed = rise * old / l;
        } else if (d >= 1.0f) {
            p.verticalSpeed = rise * p.speed / d;
        }
        // A shot that spins about any axis starts level instead of being tilted along its path.
        if (p.spinPitch == 0.0f && p.spinHeading == 0.0f && p.spinRoll == 0.0f)
            p.pitch = Math_Atan2(p.verticalSpeed, p.speed);
    }

    // 11. Flight time.
    const float sp = p.speed > 0.0f ? p.speed : 1.0f;
    // Allows half as much again as the trip needs: distance 600 at 5 a tick takes 120 ticks and
    // gets 180.
    int32_t ticks = TruncTicks(1.5 * double(d) / double(sp), 30, 1200);
    // A high drop over a short distance would otherwise expire in the air; 3 * drops is one and a
    // half fall times.
    if (ticks < 3 * drops) ticks = 3 * drops;
    if (w && p.special && p.speed > 0.0f) {
        const int32_t m = TruncTicks(double(w->range) / (2.0 * double(p.speed)), 0, 32000);
        // Special shots live by weapon range, not target distance, replacing the limits above:
        // range 900 at 5 a tick gives m = 90 and 183 ticks. The test on m keeps the result within
        // 32000.
        ticks = m + 1 >= 16000 ? 32000 : 2 * m + 3;
    }
    // 3 * drops can reach 96000, which would not fit the 16-bit field.
    p.ticksLeft = int16_t(ticks > 32000 ? 32000 : ticks);

    // 12. Live.
    p.owner = owner;
    // Checked against the slot range before narrowing, so an out-of-range number becomes -1 rather
    // than wrapping onto another unit.
    p.shooter = int16_t(shooterSlot >= -1 && shooterSlot < UNIT_MAX ? shooterSlot : -1);
    for (int16_t &a : p.wanderAnims) a = -1;
    p.wanderRemaining = -1;
    // Set last, so Projectiles_Get and the beam list do not offer a half-filled shot.
    p.inUse = 1;
    return slot;
}
