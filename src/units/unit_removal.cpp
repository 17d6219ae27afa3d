// Removal, elimination, death weapons, slot reuse and corpses.
#include "units/unit_removal.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/text.h"
#include "units/ai_hooks.h"
#include "units/footprints.h"
#include "units/movement.h"
#include "units/orders.h"
#include "units/particles.h"
#include "units/projectiles.h"
#include "units/qsb_vm.h"
#include "units/screen_shake.h"
#include "units/selection.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// Takes units out of the table and settles what they leave behind. Units_Remove tells the hooks,
// clears the selection, frees the footprint or fires the death weapon, and then resets the record;
// the monarch check runs it over the other units of one owner. Freeing a slot does not touch the
// records that still name it, so Units_ForgetSlot has to run before the slot holds a new unit.
// Death weapons go off through a temporary projectile, and corpses become world features.
UnitsGoneHooks g_Gone;

int SlotCount()
{
    int32_t count = 0;
    Units_GetTable(&count);
    return count;
}

// Decides whether a death blast is lifted to the sea surface. Hovering counts only without the
// upright flag, and a null def gives false.
bool FloatsOnWater(const UnitDef *d)
{
    return d && (d->floater || d->floatingStructure || d->canfly || (d->canhover && !d->upright));
}

// The 16-unit cell of a coordinate, rounding down, over the 64-bit sums.
int64_t CellOf(int64_t v) { return v >= 0 ? v / 16 : -((-v + 15) / 16); }

// Turns radians into 65536 steps per full turn. The floor brings negative angles into range:
// -1.5708 is -0.25 turns, leaves a fraction of 0.75 and gives 49152. A fraction that rounds up to
// 1 wraps to 0 through the mask, and NaN or infinity gives 0 because converting them to an integer
// is undefined.
uint16_t Angle16(float radians)
{
    const double turns = double(radians) / 6.2831855;
    const double frac = turns - std::floor(turns);
    return std::isfinite(frac) ? uint16_t(uint32_t(frac * 65536.0) & 0xFFFF) : 0;
}

}  // namespace

// The hooks are copied, so the caller's struct need not outlive the call; null clears both
// entries.
void Units_SetGoneHooks(const UnitsGoneHooks *hooks) { g_Gone = hooks ? *hooks : UnitsGoneHooks{}; }

// Reads the owner and def index from the record, so it has to run while they still describe the
// departing unit. The mission hook needs a valid def for its name, while the scenario hook gets
// the bare index either way.
void Units_NoteUnitGone(const Unit *u)
{
    if (!u) return;
    const UnitDef *d = Units_GetDef(u->defIndex);
    GameWorld *world = World_Get();
    if (world && d && world->mission.conditionCount > 0 && g_Gone.missionDeath)
        g_Gone.missionDeath(d->unitname, u->owner);
    if (g_Gone.scenarioLost) g_Gone.scenarioLost(u->owner, u->defIndex);
}

// The hooks and the death weapon run while the record still holds its old state, and the slot
// turns free only afterwards. A slot that is already free is left alone, so a second call does
// nothing.
void Units_Remove(int slot)
{
    Unit *u = Units_GetRecord(slot);
    if (!u || u->state == UNIT_FREE) return;
    Units_NoteUnitGone(u);
    Units_RemoveFromSelection(slot);
    if (u->state == UNIT_ALIVE) {
        if (u->footprintMarked) Units_UnmarkFootprint(slot);
    } else if (u->state == UNIT_DYING) {
        Units_FireDeathWeapon(u, slot);
    }
    // Drops a request that was never fired, as with a living unit, so it cannot pass to the slot's
    // next user.
    u->deathWeaponRequest = 0;
    if (u->script) {
        // Threads stop before their engine is deleted, and the pointer is cleared so nobody
        // reaches the freed engine through this record.
        Qsb_StopAllThreads(u->script);
        Qsb_EngineDelete(u->script);
        u->script = nullptr;
    }
    u->state = UNIT_FREE;
    u->carrierSlot = -1;
    u->transportSlot = -1;
    u->targetSlot = -1;
    u->missionKind = MISSION_NONE;
    u->loadListCount = 0;
    Units_ResetRouteState(u);
}

// The slot must be the unit's own, since cargo is found by records whose carrierSlot names it. The
// cargo count spares most calls the table scan, and cargo of cargo is not searched.
int Units_IsOrCarriesMonarch(const Unit *u, int slot)
{
    if (!u) return 0;
    const UnitDef *d = Units_GetDef(u->defIndex);
    if (d && d->commander) return 1;
    if (u->cargoCount <= 0) return 0;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; s++)
        if (units[s].state == UNIT_CARRIED && units[s].carrierSlot == slot) {
            const UnitDef *c = Units_GetDef(units[s].defIndex);
            if (c && c->commander) return 1;
        }
    return 0;
}

void Units_CheckMonarchElimination(const Unit *u, int slot)
{
    GameWorld *world = World_Get();
    if (!u || !world || world->lineup.noMonarchDeath) return;
    if (world->mission.conditionCount > 0 || world->mission.placementCount > 0) return;
    const int p = u->owner;
    // Owners count from 1 and lineup slots from 0, so owner 3 reads slots[2]; seatTallies below is
    // indexed by the owner itself.
    if (p < 1 || p > 8) return;
    const int32_t kind = world->lineup.slots[p - 1].kind;
    if (kind != LINEUP_HUMAN && kind != LINEUP_COMPUTER) return;
    // Removals may run scripts and hooks: the count is read again each time.
    for (int s = 0; s < SlotCount(); ++s) {
        const Unit *o = Units_GetRecord(s);
        // The fallen unit's own slot is skipped and stays with the caller. Units already dying are
        // removed too, which fires any death weapon they still have pending.
        if (s != slot && o && o->state != UNIT_FREE && o->owner == p) Units_Remove(s);
    }
    world->seatTallies[p].defeated = 1;
    if (p == Units_GetLocalPlayer()) Units_ClearSelection();
    fprintf(stderr, "Units: player %d eliminated\n", p);
}

// Request 1 picks weapons[3] and needs bit 1 of deathWeaponBits; request 2 picks weapons[4] and
// needs bit 2.
void Units_FireDeathWeapon(Unit *u, int slot)
{
    (void)slot;
    if (!u) return;
    const int r = u->deathWeaponRequest;
    // Cleared before the checks and the damage, so a refused request is used up as well and a
    // nested call for this unit cannot fire it again.
    u->deathWeaponRequest = 0;
    const UnitDef *d = Units_GetDef(u->defIndex);
    GameWorld *world = World_Get();
    if ((r != 1 && r != 2) || !d || !(d->deathWeaponBits & (1 << (r - 1))) || !world) return;
    const WeaponDef &w = d->weapons[r == 1 ? 3 : 4];
    // This shot stays a local record outside the projectile table; it only carries the weapon's
    // values into the impact calls below.
    Projectile p{};
    p.x = u->x;
    p.z = u->z;
    float ground = float(Terrain_GetHeight(world, u->x, u->z));
    // With ground at 20 and the sea at 50, a floating unit without lift explodes at 50, any other
    // at 20.
    if (FloatsOnWater(d) && ground < float(world->seaLevel)) ground = float(world->seaLevel);
    p.height = ground + u->lift;
    p.damage = w.defaultDamage;
    p.area = w.areaofeffect;
    p.edge = w.edgeeffectiveness > 1.0f ? 1.0f : w.edgeeffectiveness >= 0.0f ? w.edgeeffectiveness : 0.0f;
    // The count is held between 0 and the array size so the copy below cannot run past either
    // array.
    const int n = w.damageCount < 0 ? 0 : w.damageCount > WEAPON_DAMAGE_ENTRIES ? WEAPON_DAMAGE_ENTRIES : w.damageCount;
    p.damageCount = n;
    memcpy(p.damageEntries, w.damage, sizeof(WeaponDamageEntry) * size_t(n));
    p.owner = u->owner;
    p.shooter = -1;
    p.target = -2;
    p.untargeted = 1;  // a death weapon hurts every owner
    p.firedByWeapon = 1;
    p.explosionClass = w.explosionClassIndex;
    p.secondaryTarget = -1;
    Text_Copy(p.hitClassSound, sizeof p.hitClassSound, w.soundhitclass);
    Text_Copy(p.hitSound, sizeof p.hitSound, w.soundhit);
    Text_Copy(p.waterSound, sizeof p.waterSound, w.soundwater);
    p.hitFlags = uint8_t((w.unitsonly ? PROJECTILE_HIT_UNITS_ONLY : 0) | (w.firestarter ? PROJECTILE_HIT_FIRE_STARTER : 0) |
                         (w.paralyzer ? PROJECTILE_HIT_PARALYZER : 0));
    p.inUse = 1;
    Projectiles_PlayImpactSound(&p, -1);
    ScreenShake_AddAt(p.x, p.z, w.shakemagnitude, w.shakeduration);
    Explosions_Spawn(p.explosionClass, p.x, p.z, int(p.height));
    Explosions_SpawnLightFlash(w.lightMapSize, p.x, p.z);
    Projectiles_ApplyAreaDamage(&p, -1);
    Projectiles_DamageFeatures(&p);
}

// Needs the old record still in place, because shots in flight take their last target position
// from it.
void Units_ForgetSlot(int v)
{
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; s++) {
        if (s == v) continue;
        Unit &u = units[s];
        if (u.targetSlot == v) {
            u.targetSlot = -1;
            // These missions make no sense without their target, so they end and their route is
            // reset; other kinds lose only the target.
            switch (u.missionKind) {
            case MISSION_ATTACK:
            case MISSION_GUARD:
            case MISSION_REPAIR:
            case MISSION_RECLAIM:
            case MISSION_LOAD:
            case MISSION_SEEK_TRANSPORT:
                u.missionKind = MISSION_NONE;
                Units_ResetRouteState(&u);
                break;
            default: break;
            }
        }
        if (u.buildTargetSlot == v) u.buildTargetSlot = -1;
        if (u.carrierSlot == v) u.carrierSlot = -1;
        if (u.transportSlot == v) u.transportSlot = -1;
        int kept = 0;
        // Closes the gaps in place and keeps the order: 5, 9, 7 without slot 9 becomes 5, 7 with a
        // count of 2.
        for (int i = 0; i < u.loadListCount && i < UNIT_LOAD_LIST_MAX; i++)
            if (u.loadList[i] != v) u.loadList[kept++] = u.loadList[i];
        u.loadListCount = uint8_t(kept);
        for (WeaponState &w : u.weapons) {
            if (w.burstTarget == v) w.burstTarget = -1;
            if (w.aimTarget == v) w.aimTarget = -1;
            if (w.scriptTarget == v) w.scriptTarget = -1;
        }
    }
    const Unit *old = Units_GetRecord(v);
    ProjectileTable *t = Projectiles_GetTable();
    for (int i = 0; i < t->count; ++i) {
        Projectile &p = t->slots[i];
        if (p.target == v) {
            if (old) {
                // The shot keeps the unit's last position as its target point instead of following
                // whatever takes the slot next.
                p.targetX = old->x;
                p.targetZ = old->z;
            }
            p.target = -1;
        }
        if (p.secondaryTarget == v) p.secondaryTarget = -1;
        if (p.shooter == v) p.shooter = -1;
    }
    BeamList *beams = Projectiles_Beams();
    for (int i = 0; i < beams->count && i < BEAM_MAX; ++i)
        if (beams->entries[i].shot.shooter == v) beams->entries[i].shot.shooter = -1;
    Units_RemoveFromSelection(v);
    Units_DropFromGroups(v);
    Units_AiForgetUnit(v);
}

// Stage 0 leaves nothing, stage 1 the def's own corpse, and stage 3 the feature two deadFeature
// links further on. A chain that ends too early gives -1, and then no corpse is placed.
void Corpses_LeaveForDeath(const Unit *u)
{
    if (!u) return;
    const UnitDef *d = Units_GetDef(u->defIndex);
    int n = u->corpseLevel;
    if (!d || n == 0 || !d->corpse[0]) return;
    int f = Features_FindDef(d->corpse);
    while (n > 1 && f >= 0) {
        const FeatureDef *fd = Features_GetDef(f);
        f = fd && fd->deadFeature[0] ? Features_FindDef(fd->deadFeature) : -1;
        --n;
    }
    Corpses_Leave(u, d, f);
}

void Corpses_Leave(const Unit *u, const UnitDef *d, int f)
{
    GameWorld *world = World_Get();
    if (!u || !d || !world || f < 0) return;
    const int64_t fx = d->footprintx > 0 ? d->footprintx : 1, fz = d->footprintz > 0 ? d->footprintz : 1;
    const int r = u->rotation & 3;
    int64_t cx, cz;
    if (r == 0) {
        // Unturned, the corpse starts at the unit's footprint corner: x 100 with a width of 2
        // gives 84, cell 5, before the adjustment.
        cx = CellOf(u->x - 8 * fx) + d->corpseadjustx;
        cz = CellOf(u->z - 8 * fz) + d->corpseadjustz;
    } else {
        const FeatureDef *fd = Features_GetDef(f);
        const int64_t w = fd && fd->footprintX > 0 ? fd->footprintX : 1, h = fd && fd->footprintZ > 0 ? fd->footprintZ : 1;
        // Offset from the unit's centre to the corpse's centre, in half cells of 8 units so odd
        // sizes stay exact. A unit 4 wide with a corpse 2 wide and no adjustment gives -16; each
        // quarter turn then maps (dx, dz) to (-dz, dx).
        int64_t dx = (2 * int64_t(d->corpseadjustx) - fx + w) * 8, dz = (2 * int64_t(d->corpseadjustz) - fz + h) * 8;
        for (int i = 0; i < r; ++i) {
            const int64_t t = dx;
            dx = -dz;
            dz = t;
        }
        // Steps back from the centre by half the corpse's size; odd quarter turns swap its width
        // and depth.
        cx = CellOf(u->x + dx - 8 * ((r & 1) ? h : w));
        cz = CellOf(u->z + dz - 8 * ((r & 1) ? w : h));
    }
    if (cx < 0 || cz < 0 || cx > INT32_MAX || cz > INT32_MAX) return;
    const int index = Features_Place(world, f, int(cx), int(cz), u->x, u->z, Angle16(u->heading), u->colour, r);
    if (index < 0 || index >= world->featureCount) return;
    world->features[index].angles[1] = Angle16(u->pitch);
    world->features[index].angles[2] = Angle16(u->roll);
    const FeatureDef *fd = Features_GetDef(f);
    fprintf(stderr, "Corpse: %s left %s at cell %d,%d\n", d->unitname, fd ? fd->name : "?", int(cx), int(cz));
}
