// Weapon targets and firing.
#include "units/combat.h"

#include <cstdlib>

#include "core/mathx.h"
#include "units/aiming.h"
#include "units/flight.h"
#include "units/hostility.h"
#include "units/movement.h"
#include "units/orders.h"
#include "units/ownership.h"
#include "units/qsb_vm.h"
#include "units/targeting.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "units/weapon_rules.h"
#include "units/weapon_firing.h"
#include "units/weapon_scripts.h"
#include "world/mana.h"
#include "world/world.h"

namespace {

// A null def counts as immobile, so callers that test only this also stop on a missing def.
bool Mobile(const UnitDef *d) { return d && d->maxvelocity > 0.0f; }

// True for a unit that must fight from where it stands: an immobile one, or one with standing
// order 1 outside patrol and move missions. Units_CanEngage then asks for present weapon reach
// instead of the distance the unit could walk.
bool HoldsGround(const Unit *u, const UnitDef *d)
{
    return !Mobile(d) ||
           (u->standingOrder == 1 && u->missionKind != MISSION_PATROL && u->missionKind != MISSION_MOVE);
}

// Guards only the three array entries, not weaponCount, so a non-null result does not prove that
// the def really uses that weapon.
const WeaponDef *Weapon(const UnitDef *d, int k) { return d && k >= 0 && k < 3 ? &d->weapons[k] : nullptr; }

// Called after the first shot has left, so a burst of 3 stores 2 remaining shots, which
// Units_TickWeaponTimers then fires. A burst of 1 or less leaves the burst fields untouched.
void StartBurst(WeaponState &s, const WeaponDef *w, int target)
{
    if (w->burst <= 1) return;
    s.burstTarget = int16_t(target);
    // The counter is 16 bits wide, so a larger burst is capped instead of wrapping to a negative
    // count, which would end it at once.
    s.burstShotsLeft = int16_t(w->burst - 1 > INT16_MAX ? INT16_MAX : w->burst - 1);
    s.burstTimer = w->burstRateTicks > 0 ? w->burstRateTicks : 1;
}

// The shot a capture order would fire takes the target over instead; done,
// the order ends (the old slot is free and may be taken by a new unit). A
// take-over the table has no room for is tried again after the reload.
void TakeOver(Unit *u, int t, const WeaponDef *w, WeaponState *s)
{
    s->reloadTimer = w->reloadTicks;
    s->aimTarget = -1;
    if (!Units_MayBeTakenOver(t, u->owner) || Units_TransferOwnership(t, u->owner) < 0) return;
    u->targetSlot = -1;
    u->missionKind = MISSION_NONE;
    Units_ResetRouteState(u);
}

}  // namespace

// The fallback to 0 keeps the result usable as an index into the def's weapons, but a def with no
// weapons gets 0 too. Callers have to test for weapons separately.
int Units_CurrentWeaponSlot(const Unit *u, const UnitDef *d)
{
    return u && d && u->weaponSlot < d->weaponCount ? u->weaponSlot : 0;
}

// The stored handle counts only in a move mission or while attacking an enemy. After a change of
// mission it is ignored here even before Units_UpdateOpportunityTarget clears it.
int Units_GetOpportunityTarget(const Unit *u)
{
    if (!u || !u->attackMoveHandle) return -1;
    if (u->missionKind != MISSION_MOVE && !Units_IsAttackingEnemy(u)) return -1;
    return Units_FindByHandle(u->attackMoveHandle);
}

// An opportunity target takes precedence over the ordered one, whose slot stays untouched and
// applies again once the opportunity target is gone.
int Units_GetCurrentTarget(const Unit *u)
{
    if (!u) return -1;
    const int o = Units_GetOpportunityTarget(u);
    return o >= 0 ? o : u->targetSlot;
}

// The current weapon follows the unit's current target. Another weapon has a target of its own
// only when the def has several weapons that work side by side; with UNITCAP_WEAPONSWITCH the
// answer for it is -1.
int Units_GetWeaponTarget(const Unit *u, const UnitDef *d, int k)
{
    if (!u) return -1;
    if (k == Units_CurrentWeaponSlot(u, d)) return Units_GetCurrentTarget(u);
    if (!d || k < 0 || k > 2) return -1;
    const uint32_t h = u->weaponTargetHandles[k];
    if (h && d->weaponCount > 1 && !(d->capabilities & UNITCAP_WEAPONSWITCH)) return Units_FindByHandle(h);
    return -1;
}

// Keeps or drops the held handle first and searches for a new one last. A search happens only on a
// move with no target set; during an attack a held target can be kept or dropped here, but none is
// looked for.
void Units_UpdateOpportunityTarget(Unit *u, int slot, const UnitDef *d)
{
    if (!u || !d) return;
    const int w = Units_CurrentWeaponSlot(u, d);
    const Unit *mt = Units_GetRecord(u->targetSlot);
    const bool attacking = mt && (u->missionKind == MISSION_ATTACK || u->missionKind == MISSION_PATROL) &&
                           Units_AreEnemies(u->owner, mt->owner);
    const bool moving = u->missionKind == MISSION_MOVE;
    if (!((moving || attacking) && Units_DefHasWeapons(d) && u->standingOrder != 0)) {
        u->attackMoveHandle = 0;
        return;
    }
    if (u->attackMoveHandle) {
        const int o = (moving || Units_IsAttackingEnemy(u)) ? Units_FindByHandle(u->attackMoveHandle) : -1;
        const Unit *ou = Units_GetRecord(o);
        if (!ou || !Units_WeaponCanAttack(u, d, w, ou)) u->attackMoveHandle = 0;
    }
    if (attacking) {
        // The ordered target comes first again as soon as the current weapon reaches it. Without
        // this the opportunity target would go on hiding it from Units_GetCurrentTarget.
        if (u->attackMoveHandle && Units_WeaponSlotInRange(u, d, w, mt)) u->attackMoveHandle = 0;
        return;
    }
    if (u->attackMoveHandle || u->targetSlot >= 0) return;
    if (d->weapons[w].dropped || !Units_TargetScanDue(u)) return;
    const int found = Units_SearchTarget(u, slot, d, w);
    if (found >= 0) u->attackMoveHandle = Units_GetHandle(found);
}

void Units_UpdateSecondaryTargets(Unit *u, int slot, const UnitDef *d)
{
    if (!u || !d) return;
    const int n = d->weaponCount, w = Units_CurrentWeaponSlot(u, d);
    const Unit *mt = Units_GetRecord(u->targetSlot);
    // A structure attacking a target hands that target to its other weapons as well. With standing
    // order 0 this is the one case that keeps them active, and only if attackOrigin is not 0.
    const bool structureAttack = d->bmcode == 0 && u->missionKind == MISSION_ATTACK && mt;
    const bool active = n > 1 && !(d->capabilities & UNITCAP_WEAPONSWITCH) &&
                        (u->standingOrder != 0 || (structureAttack && u->attackOrigin != 0));
    if (!active) {
        for (uint32_t &h : u->weaponTargetHandles) h = 0;
        return;
    }
    const int16_t m = u->missionKind;
    // The handle spreads the range check over the ticks: a unit with handle 7 is checked at ticks
    // 23, 53 and so on. In between, a target out of range may stay stored, so whoever fires has to
    // test the range again.
    const bool recheck = (m == MISSION_NONE || m == MISSION_BUILD || m == MISSION_REPAIR || m == MISSION_RECLAIM ||
                          d->bmcode == 0) &&
                         (uint32_t(Units_GetTick()) + u->handle) % 30u == 0;
    int scanDue = -1;
    for (int k = 0; k < 3; ++k) {
        uint32_t &h = u->weaponTargetHandles[k];
        // The current weapon takes its target from Units_GetCurrentTarget, so its own entry stays
        // empty, as do entries beyond the weapon count.
        if (k == w || k >= n) {
            h = 0;
            continue;
        }
        if (h) {
            const Unit *t = Units_GetRecord(Units_FindByHandle(h));
            if (!t || !Units_WeaponCanAttack(u, d, k, t) || (recheck && !Units_WeaponSlotInRange(u, d, k, t))) h = 0;
        }
        // The structure's main target replaces even a valid target the weapon already holds. A
        // weapon that cannot attack it falls through to the ordinary rules below.
        if (structureAttack && Units_WeaponCanAttack(u, d, k, mt)) {
            h = mt->handle;
        } else if (u->standingOrder == 0) {
            h = 0;
        } else if (!h && !d->weapons[k].dropped && u->activity != 3) {
            // Asked at most once per call, and only when a weapon needs a target; the remaining
            // weapons share the answer.
            if (scanDue < 0) scanDue = Units_TargetScanDue(u) ? 1 : 0;
            if (scanDue) {
                const int found = Units_SearchTarget(u, slot, d, k);
                if (found >= 0) h = Units_GetHandle(found);
            }
        }
    }
}

// The tests run from strict to lenient: the weapon must affect the target, a unit holding its
// ground needs it within reach, a roaming one accepts it at once, and the others need it in range
// or within walking distance of the leash.
int Units_CanEngage(const Unit *u, const UnitDef *d, const Unit *t)
{
    if (!u || !d || !t) return 0;
    const WeaponDef *w = &d->weapons[Units_CurrentWeaponSlot(u, d)];
    if (!Weapon_CanAffect(w, t)) return 0;
    // One that holds its ground answers what its weapon can strike from
    // where it stands: the firing test's own reach, so a blade answers a
    // mobile attacker whose footprint touches, however far the centres.
    if (HoldsGround(u, d)) return Units_WeaponSlotInRange(u, d, Units_CurrentWeaponSlot(u, d), t);
    if (d->roams) return 1;
    const int64_t r = Weapon_Range(w);
    if (r > 0 && Units_TargetDistanceSq(u, t) <= r * r) return 1;
    const int64_t a = std::llabs(int64_t(t->x) - u->x), b = std::llabs(int64_t(t->z) - u->z);
    // Estimates the distance without a root, as the longer side plus a quarter of the shorter.
    // Offsets of 400 and 200 give 450. With a leash of 500 the limit is 450, so a melee unit
    // refuses, while a weapon range of 100 raises the limit to 550 and the unit engages.
    const int64_t g = (a > b ? a : b) + ((a < b ? a : b) >> 2);
    int64_t limit = int64_t(d->maneuverleashlength) * 9 / 10;
    if (!Units_WeaponIsMelee(w)) limit += w->range;
    return g < limit ? 1 : 0;
}

int Units_MayChaseTarget(const Unit *u, const UnitDef *d)
{
    if (!u || !d || !Units_DefHasWeapons(d) || !Mobile(d) || d->canfly) return 0;
    if (u->missionKind != MISSION_ATTACK && u->missionKind != MISSION_PATROL) return 0;
    if (Units_WeaponIsMelee(&d->weapons[Units_CurrentWeaponSlot(u, d)])) return 0;
    // A target with a non-zero origin may be chased under any standing order. For origin 0,
    // standing order 1 forbids the chase in an attack mission but not on patrol.
    if (u->attackOrigin != 0) return 1;
    return u->standingOrder == 1 && u->missionKind == MISSION_ATTACK ? 0 : 1;
}

void Units_AnchorLeash(Unit *u, const UnitDef *d)
{
    // A patrol's side task (state 2) is no leash: it may be anchored.
    if (!u || !d || u->leashState == 1 || !Mobile(d) || d->canfly) return;
    if (u->missionKind != MISSION_PATROL && (d->roams || u->standingOrder != 2)) return;
    // The anchor is set once and then kept, because state 1 returns early above. Moving it on
    // later calls would let the leash creep along with the unit.
    u->leashX = u->x;
    u->leashZ = u->z;
    u->leashState = 1;
    u->leashLength = uint16_t(d->maneuverleashlength);
}

// Distance is measured from the anchor to the target, not from the unit. With a leash of 300,
// offsets of 180 and 240 lie exactly on the limit and fail the strict test, so the target is
// allowed only if the weapon reaches it from where the unit stands.
int Units_LeashAllows(const Unit *u, const UnitDef *d, const Unit *t)
{
    if (!u || !t) return 0;
    if (u->leashState != 1 || u->leashLength == 0) return 1;
    const int64_t dx = int64_t(t->x) - u->leashX, dz = int64_t(t->z) - u->leashZ;
    if (dx * dx + dz * dz < int64_t(u->leashLength) * u->leashLength) return 1;
    if (d && Units_DefHasWeapons(d)) return Units_WeaponSlotInRange(u, d, Units_CurrentWeaponSlot(u, d), t);
    return 0;
}

// The checks run in order and mana comes last, so an attempt refused for facing, aim or reload
// costs none. A script-fired shot is only requested here; Units_FireScriptShot pays for it and
// fires it later.
void Units_TryFireWeapon(Unit *u, int slot, const UnitDef *d, int k, int t, int atGround)
{
    const WeaponDef *w = Weapon(d, k);
    if (!u || !w) return;
    const Unit *tu = atGround ? nullptr : Units_GetRecord(t);
    if (atGround) t = SCRIPT_TARGET_GROUND;
    // Without a target the aim point is the unit's own position, which makes the facing test below
    // skip itself.
    int32_t tx = u->x, tz = u->z;
    if (atGround) {
        tx = u->goalX;
        tz = u->goalZ;
    } else if (tu) {
        tx = tu->x;
        tz = tu->z;
    }
    // 2. Fliers fire only in flight, at their altitude.
    if (d->canfly && (!u->airborne || u->lift < Units_FlightAltitude(u, d))) return;
    // 3. The weapon must suit the unit it aims at.
    if (tu && !Weapon_CanAffect(w, tu)) return;
    // 4. Facing, for units that turn to fire. The aim reuses the angle.
    float a = 0.0f;
    const float *along = nullptr;
    if (Mobile(d) && ((d->canfly && d->hoverattack) || (!d->canfly && d->turninplacerate > 0.0f)) &&
        (tx != u->x || tz != u->z)) {
        a = Math_Atan2(float(int64_t(tx) - u->x), -float(int64_t(tz) - u->z));
        along = &a;
        const int32_t hu = int32_t(u->heading * 65536.0f / 6.2831855f), au = int32_t(a * 65536.0f / 6.2831855f);
        // Angles are 65536 to the turn, and the 16-bit cast picks the shorter way round. Heading
        // 65000 against aim 500 differs by 64500, which wraps to -1036. The tolerance is at least
        // 512, about 2.8 degrees.
        const int32_t diff = int16_t(uint16_t(uint32_t(hu) - uint32_t(au)));
        const int64_t tol = int64_t(w->aimtolerance) > 512 ? int64_t(w->aimtolerance) : 512;
        if (std::llabs(int64_t(diff)) > tol) return;
    }
    WeaponState &s = u->weapons[k];
    // Aiming is called before the reload timer is looked at, so it goes on while the weapon
    // reloads. Swapping the two would stop it until the reload ended.
    if (!Units_AimWeapon(u, k, tu ? t : SCRIPT_TARGET_GROUND, tx, tz, &s, along) || s.reloadTimer != 0) return;
    if (tu && t == u->targetSlot && u->missionKind == MISSION_ATTACK && u->attackOrigin == ATTACK_ORIGIN_CAPTURE) {
        TakeOver(u, t, w, &s);
        return;
    }
    const bool scriptShot = d->scriptFiresOwnShots && u->script && (atGround || t >= 0);
    // 7. Mana.
    const int32_t c = w->manapershot;
    if (c > 0) {
        if (d->maxmana > 0) {
            if (float(c) > u->mana) {
                s.reloadTimer = 30;
                return;
            }
            if (!scriptShot) u->mana -= float(c);
        } else {
            GameWorld *world = World_Get();
            // A script shot only compares the pool with the cost, since the mana is taken on
            // release. Spending here too would charge it twice.
            if (!world || (scriptShot && Mana_Get(world->manaPools, u->owner) < c) ||
                (!scriptShot && !Mana_SpendExact(world->manaPools, u->owner, c))) {
                s.reloadTimer = 30;
                return;
            }
        }
    }
    // For a script shot the reload runs from the request, not from the release.
    s.reloadTimer = w->reloadTicks;
    if (u->attackRunState >= 1 && u->attackRunState <= 5) u->attackRunFlags |= 0x01;
    if (scriptShot) {
        Units_StartFireScript(u, k);
        s.aimState = SCRIPT_SHOT_REQUESTED;
        s.scriptTarget = int16_t(atGround ? SCRIPT_TARGET_GROUND : t);
        return;
    }
    s.aimTarget = -1;
    if (atGround) {
        Units_FireWeaponAtGround(u, slot, k, w, 1);
        return;
    }
    Units_FireWeaponAt(u, slot, k, w, t, 0, 1);
    if (t >= 0) StartBurst(u->weapons[k], w, t);
}

void Units_FireCurrentWeapon(Unit *u, int slot, const UnitDef *d)
{
    if (!u || !d || !Units_DefHasWeapons(d)) return;
    Units_TryFireWeapon(u, slot, d, Units_CurrentWeaponSlot(u, d), Units_GetCurrentTarget(u),
                        u->missionKind == MISSION_SUPPRESS);
}

// Called again on later ticks while a request is pending. The target is checked on each of them,
// so a request can be cancelled before the script releases it.
void Units_FireScriptShot(Unit *u, int slot, int k, const UnitDef *d, WeaponState *s)
{
    if (!u || !s || s->aimState == SCRIPT_SHOT_IDLE || s->aimState == SCRIPT_SHOT_CLEARED) return;
    const WeaponDef *w = Weapon(d, k);
    const int T = s->scriptTarget;
    bool valid = false;
    if (T == SCRIPT_TARGET_GROUND) {
        const int64_t r = Weapon_Range(w);
        const int64_t dx = int64_t(u->goalX) - u->x, dz = int64_t(u->goalZ) - u->z;
        valid = u->missionKind == MISSION_SUPPRESS && w && r > 0 && dx * dx + dz * dz <= r * r;
    } else if (T >= 0) {
        const Unit *t = Units_GetRecord(T);
        // The target must still be the one this weapon would choose now, so an opportunity target
        // that takes over cancels a shot requested at the ordered one.
        valid = t && T == Units_GetWeaponTarget(u, d, k) && t->state == UNIT_ALIVE &&
                !(t->cloaked && Units_AreEnemies(u->owner, t->owner));
    }
    if (!valid) {
        // The cleared state makes the next call return at the top, so the script is told only once
        // per request.
        s->aimState = SCRIPT_SHOT_CLEARED;
        s->scriptTarget = -1;
        if (u->script) {
            const int32_t arg = k;
            Qsb_StartScript(u->script, "TargetCleared", &arg, 1);
        }
        return;
    }
    if (s->aimState != SCRIPT_SHOT_RELEASED) return;
    // Reset before the shot goes out, so one release yields one shot.
    s->aimState = SCRIPT_SHOT_IDLE;
    s->scriptTarget = -1;
    s->aimTarget = -1;
    const int32_t c = w->manapershot;
    if (c > 0) {
        if (d->maxmana > 0) {
            if (u->mana >= float(c)) u->mana -= float(c);
        } else if (GameWorld *world = World_Get()) {
            Mana_SpendExact(world->manaPools, u->owner, c);
        }
    }
    if (T == SCRIPT_TARGET_GROUND) {
        Units_FireWeaponAtGround(u, slot, k, w, 0);
        return;
    }
    // A blow whose target has stepped out of reach is lost, though its mana has already been
    // charged above.
    if (Units_WeaponIsMelee(w) && !Units_WeaponSlotInRange(u, d, k, Units_GetRecord(T))) return;
    Units_FireWeaponAt(u, slot, k, w, T, 0, 0);
    StartBurst(u->weapons[k], w, T);
}
