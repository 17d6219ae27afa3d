// Stand-in until the combat services are built: the least the unit tick
// needs of them. Engine-aimed weapons fire when reloaded and in reach and
// every shot is an instant hit; hits take plain hit points and only note
// the attacker; auras, healing, abandoned frames, death weapons, the
// projectile tick, the flier list and mission bookkeeping do nothing; a
// corpse is placed on the unit's corner cell.
#include "units/tick_standins.h"

#include <algorithm>
#include <cmath>

#include "units/combat.h"
#include "units/combat_upkeep.h"
#include "units/death.h"
#include "units/hostility.h"
#include "units/kill_credit.h"
#include "units/targeting.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "units/weapon_defs.h"
#include "units/weapon_firing.h"
#include "units/weapon_rules.h"
#include "world/features.h"
#include "world/occupancy.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// Carries one shot from the decision to fire to its result within a single call.
// Units_FireCurrentWeapon picks the slot, Units_TryFireWeapon checks reload and range, and
// Units_FireWeaponAt deals the damage at once and either notes the attacker or credits and carries
// out the kill. Targets are passed as table slots and resolved through LiveAt again at each stage,
// so a slot whose unit is no longer alive ends the chain quietly.
Unit *LiveAt(int slot) { return Units_AliveAt(slot); }

}  // namespace

void Units_UpdateOpportunityTarget(Unit *u, int, const UnitDef *) { u->attackMoveHandle = 0; }

void Units_UpdateSecondaryTargets(Unit *u, int, const UnitDef *)
{
    for (uint32_t &h : u->weaponTargetHandles) h = 0;
}

int Units_LeashAllows(const Unit *u, const UnitDef *d, const Unit *t)
{
    // A leash state other than 1, or a zero length, sets no limit.
    if (u->leashState != 1 || u->leashLength == 0) return 1;
    const int64_t dx = int64_t(t->x) - u->leashX, dz = int64_t(t->z) - u->leashZ;
    // The squares are taken in 64 bits so that distances across a large map cannot overflow. A
    // target exactly at the leash length counts as outside and passes only when the current weapon
    // already reaches it.
    if (dx * dx + dz * dz < int64_t(u->leashLength) * u->leashLength) return 1;
    return d->weaponCount > 0 && Units_WeaponSlotInRange(u, d, Units_CurrentWeaponSlot(u, d), t);
}

void Units_TryFireWeapon(Unit *u, int slot, const UnitDef *d, int k, int t, int atGround)
{
    if (atGround || k < 0 || k >= d->weaponCount) return;
    const Unit *target = LiveAt(t);
    WeaponState &s = u->weapons[k];
    const WeaponDef *w = &d->weapons[k];
    if (!target || s.reloadTimer != 0 || !Units_WeaponSlotInRange(u, d, k, target)) return;
    // The reload starts before the shot is resolved, so the weapon counts as spent whatever the
    // hit does.
    s.reloadTimer = w->reloadTicks;
    Units_FireWeaponAt(u, slot, k, w, t, 0, 1);
    // The shot just fired is the first of the burst: a burst of 3 leaves 2 in burstShotsLeft. The
    // timer is at least 1, even when the weapon names no rate.
    if (std::max(w->burst, 1) > 1 && u->state == UNIT_ALIVE) {
        s.burstTarget = int16_t(t);
        s.burstShotsLeft = int16_t(w->burst - 1);
        s.burstTimer = w->burstRateTicks > 0 ? w->burstRateTicks : 1;
    }
}

void Units_FireCurrentWeapon(Unit *u, int slot, const UnitDef *d)
{
    if (d->weaponCount <= 0) return;
    Units_TryFireWeapon(u, slot, d, Units_CurrentWeaponSlot(u, d), u->targetSlot, u->missionKind == 10);
}

void Units_FireScriptShot(Unit *, int, int, const UnitDef *, WeaponState *) {}

void Units_ApplyDamage(Unit *v, int, int, int damage)
{
    // Hit points may end at or below zero here; the caller decides about death afterwards. The
    // 64-bit difference is clamped, so a huge hit cannot wrap round to a healthy value.
    const int64_t hp = int64_t(v->hp) - damage;
    v->hp = int32_t(std::clamp<int64_t>(hp, INT32_MIN, INT32_MAX));
}

void Units_ApplyParalysis(Unit *v, int, int, int damage)
{
    // Each point adds two ticks to the stun still running, up to 3600: 100 ticks left and 50
    // damage give 200.
    if (damage > 0) v->stunTimer = int16_t(std::min(v->stunTimer + 2 * damage, 3600));
}

void Units_PlayAlarm(Unit *, int) {}

void Units_OnDamaged(Unit *v, int a)
{
    const Unit *attacker = LiveAt(a);
    if (!attacker || v->state != UNIT_ALIVE || !Units_AreEnemies(v->owner, attacker->owner)) return;
    v->lastAttackerHandle = attacker->handle;
    v->lastAttackedTick = uint32_t(Units_GetTick());
}

void Units_ApplyAuras() {}
void Units_SelfHeal(Unit *, const UnitDef *) {}
void Units_TrackBuildTargets() {}

void Units_FireDeathWeapon(Unit *u, int) { u->deathWeaponRequest = 0; }

void Corpses_Leave(Unit *u, const UnitDef *d, int feature)
{
    GameWorld *world = World_Get();
    if (!world || !d || feature < 0) return;
    const int fx = d->footprintx > 0 ? d->footprintx : 1, fz = d->footprintz > 0 ? d->footprintz : 1;
    // Steps back from the unit's centre by half its footprint, 8 per cell: a width of 3 moves 24
    // towards the corner.
    const int cx = Map_CellOf(u->x - 8 * fx), cz = Map_CellOf(u->z - 8 * fz);
    if (cx < 0 || cz < 0) return;
    double turns = double(u->heading) / 6.2831855;
    // Dropping the whole turns leaves a fraction from 0 up, for negative headings too: a quarter
    // turn backwards becomes 0.75, about 49152 of 65536. The mask folds a fraction that rounds up
    // to a full turn back to 0.
    turns -= std::floor(turns);
    Features_Place(world, feature, cx, cz, u->x, u->z, int(turns * 65536.0) & 0xFFFF, u->colour, u->rotation & 3);
}

void Units_NoteUnitGone(Unit *) {}

void Units_RebuildFlyerList() {}
void Projectiles_Tick() {}

float Units_GetSweetSpot(GameWorld *world, int x, int z, int)
{
    return world ? float(std::max(Terrain_GetHeight(world, x, z), world->seaLevel)) : 0.0f;
}

void Units_FireWeaponAt(Unit *u, int slot, int, const WeaponDef *w, int t, int, int)
{
    Unit *target = LiveAt(t);
    if (!w || !target || u->state != UNIT_ALIVE) return;
    const int damage = Weapon_DamageFor(w, Units_GetDef(target->defIndex));
    // A paralyzing weapon adds stun and leaves hit points alone, so it can never reach the kill
    // below.
    if (w->paralyzer) {
        Units_ApplyParalysis(target, slot, u->owner, damage);
        return;
    }
    Units_ApplyDamage(target, slot, u->owner, damage);
    if (target->hp > 0) {
        Units_OnDamaged(target, slot);
        return;
    }
    // The kill is credited before Units_Kill changes the victim.
    Units_CreditKill(slot, u->owner, t);
    Units_Kill(target, t, 1);
    // The shooter lets go of the dead target; a mission of kind 2 ends with it, while other kinds
    // run on without a target.
    if (u->targetSlot == t) {
        u->targetSlot = -1;
        if (u->missionKind == 2) u->missionKind = 0;
    }
}

void Units_FireWeaponAtGround(Unit *, int, int, const WeaponDef *, int) {}
