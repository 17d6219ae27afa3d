/*
 * Steps a single unit's fighting state: cloak, weapon choice and timers, the validity of its
 * mission, its reactions, its search for targets and the approach to them. The functions
 * communicate through fields of the unit, mainly targetSlot, missionKind, attackOrigin, the leash
 * and meleeFlags. Cleanup empties a target slot that no longer holds; the idle search fills an
 * empty one and anchors the leash that cleanup later measures against. The retarget timer and the
 * reposition step move a ranged unit through phases that make a change of target likelier and can
 * start a charge, which the approach carries out or ends. Where a target or goal is replaced, the
 * route state is reset so that the old path is not followed.
 */
#include "units/combat_upkeep.h"

#include <algorithm>
#include <cmath>

#include "core/mathx.h"
#include "core/rng.h"
#include "units/buildables.h"
#include "units/combat.h"
#include "units/aiming.h"
#include "units/auras.h"
#include "units/hits.h"
#include "units/projectiles.h"
#include "units/shot_trace.h"
#include "units/unit_removal.h"
#include "units/unit_approach.h"
#include "units/weapon_firing.h"
#include "units/flight.h"
#include "units/hostility.h"
#include "units/movement.h"
#include "units/orders.h"
#include "units/targeting.h"
#include "units/transport.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_grid.h"
#include "units/unit_missions.h"
#include "units/ai_hooks.h"
#include "units/unit_ground.h"
#include "units/unit_queries.h"
#include "units/unit_table.h"
#include "units/weapon_rules.h"
#include "world/mana.h"
#include "world/world.h"

namespace {

constexpr int CLOAK_BLOCK_TICKS = 180;

Unit *LiveAt(int slot) { return Units_AliveAt(slot); }

int64_t DistSq(int64_t ax, int64_t az, int64_t bx, int64_t bz) { return Units_PointDistSq(ax, az, bx, bz); }

bool HasWeapons(const UnitDef *d) { return d && d->weaponCount > 0; }

bool Hostile(const Unit *u, const Unit *t) { return Units_AreEnemies(u->owner, t->owner) != 0; }

// Whether the unit may follow a target away from where it stands.
bool CanChase(const Unit *u, const UnitDef *d)
{
    // Standing order 1 pins the unit to its place except in missions 1 and 4. The speed test comes
    // first, so an immobile unit never chases.
    return d->maxvelocity > 0 && !(u->standingOrder == 1 && u->missionKind != 1 && u->missionKind != 4);
}

// A target chosen by the unit itself (or by the computer player for it).
bool RetargetsItself(const Unit *u)
{
    return u->attackOrigin == 0 || u->attackOrigin == 3 || (u->attackOrigin == 1 && !Players_IsHuman(u->owner));
}

// Leaves targetSlot alone; the caller empties it first.
void EndMission(Unit *u)
{
    u->missionKind = 0;
    Units_ResetRouteState(u);
}

// Gives an even number from 6 to 16, each equally likely.
int RetargetRanged() { return 6 + 2 * Rng_Below(6); }

// Adds two draws of 0 to 4, so the result runs from 8 to 24 in steps of 2 and gathers around 16,
// which 5 of the 25 pairs produce.
int RetargetMelee()
{
    const int a = Rng_Below(5);
    const int b = Rng_Below(5);
    return 8 + 2 * (a + b);
}

// Takes an automatically found target, with a leash for units that guard a
// place.
void TakeTarget(Unit *u, int target)
{
    u->targetSlot = int16_t(target);
    u->attackOrigin = 0;
    // Mission 4 is kept, so the unit goes on with it when the target is gone: Units_MissionCleanup
    // ends mission 2 but only empties the slot in mission 4.
    if (u->missionKind != 4) u->missionKind = 2;
    Units_ResetRouteState(u);
}

}  // namespace

// A record that exists but is not alive counts as no unit, so callers need only a null test.
Unit *Units_AliveAt(int slot)
{
    Unit *t = Units_GetRecord(slot);
    return t && t->state == UNIT_ALIVE ? t : nullptr;
}

// Works in 64 bits because a distance of 50000 squares to 2.5 billion, more than a signed 32-bit
// value can hold.
int64_t Units_PointDistSq(int64_t ax, int64_t az, int64_t bx, int64_t bz)
{
    const int64_t dx = ax - bx, dz = az - bz;
    return dx * dx + dz * dz;
}

int Units_MeleePhase(const Unit *u) { return (u->meleeFlags >> MELEE_PHASE_SHIFT) & 7; }

// Replaces only the three phase bits, so the charging flag in the same byte survives. Phases
// outside 0 to 7 are cut to their low three bits.
void Units_SetMeleePhase(Unit *u, int phase)
{
    u->meleeFlags = uint8_t((u->meleeFlags & ~(7 << MELEE_PHASE_SHIFT)) | ((phase & 7) << MELEE_PHASE_SHIFT));
}

const WeaponDef *Units_CurrentWeapon(const Unit *u, const UnitDef *d)
{
    return HasWeapons(d) ? &d->weapons[Units_CurrentWeaponSlot(u, d)] : nullptr;
}

// ---- Upkeep ----

void Units_UpkeepCloak(Unit *u, const UnitDef *d)
{
    // The cloaked test matters after cloaking is switched off: one more pass has to run to clear
    // the flag.
    if (!u->cloakWanted && !u->cloaked && !u->cloakCooldown) return;
    if (u->cloakCooldown > 0) --u->cloakCooldown;
    // Starts at 0 on each pass and becomes 1 only once the pass has been paid for, so the cloak
    // drops as soon as a payment or the cooldown fails.
    uint8_t cloaked = 0;
    const bool cloaks = d->cloakcost > 0 || d->init_cloaked;
    if (u->cloakWanted) {
        // An enemy nearby sets the cooldown back to 180 on every pass, so the block counts from
        // the last sighting. A longer cooldown is not shortened.
        if (Units_EnemyNearForCloak(u, d) && cloaks && u->cloakCooldown < CLOAK_BLOCK_TICKS)
            u->cloakCooldown = CLOAK_BLOCK_TICKS;
        if (u->cloakCooldown == 0) {
            const bool moving = u->speed != 0 || u->speedPerTick > 0;
            // The def's cost is spread over 60 ticks: a cost of 120 takes 2 mana per pass.
            const float cost = (moving ? d->cloakcostmoving : d->cloakcost) / 60.0f;
            if (u->mana >= cost) {
                u->mana -= cost;
                cloaked = 1;
            } else if (cloaks) {
                // Running short of mana blocks the cloak for the same time as an enemy does, so it
                // does not flicker on and off as mana trickles in.
                u->cloakCooldown = CLOAK_BLOCK_TICKS;
            }
        }
    }
    u->cloaked = cloaked;
}

int Units_EnemyNearForCloak(const Unit *u, const UnitDef *d)
{
    const int32_t r = d->mincloakdistance;
    if (r <= 0) return 0;
    // Static storage is shared between calls, so this function must not run on two threads at
    // once.
    static int32_t slots[UNIT_MAX];
    int n = Units_GridQueryRect(u->x - r, u->z - r, u->x + r, u->z + r, slots, UNIT_MAX);
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    // A negative count means the grid gave no list. The whole unit table is walked instead, and i
    // itself is then the slot.
    const bool scan = n < 0;
    if (scan) n = count;
    GameWorld *world = World_Get();
    const bool los = world && world->lineup.lineOfSight;
    for (int i = 0; i < n; ++i) {
        const int s = scan ? i : slots[i];
        if (s < 0 || s >= count) continue;
        const Unit &c = units[s];
        if (c.state != UNIT_ALIVE || c.underConstruction || c.cloaked) continue;
        if (!Units_AreEnemies(u->owner, c.owner) || Units_IsUncontrolledSeat(u->owner, c.owner)) continue;
        // The query covers a square, so its corners must be cut off: with a radius of 100, a unit
        // at offsets 80 and 80 is in the square, but 12800 exceeds 10000.
        if (DistSq(c.x, c.z, u->x, u->z) > int64_t(r) * r) continue;
        // With line of sight in play, an enemy that the unit's owner cannot see does not disturb
        // the cloak.
        if (!los || Units_IsSeenBy(world, u->owner, &c)) return 1;
    }
    return 0;
}

// Steps down from the current slot to the first weapon that is free or affordable, and accepts
// slot 0 whatever it costs. With 30 mana and costs of 50 in slot 2 and 20 in slot 1, slot 2 gives
// way to slot 1. It does not step up again when mana returns.
void Units_ChooseWeaponByMana(Unit *u, const UnitDef *d)
{
    if (d->weaponCount < 2) return;
    int i = u->weaponSlot;
    if (i >= d->weaponCount) i = 0;
    bool read = false;
    float mana = 0;
    while (i > 0 && d->weapons[i].manapershot > 0) {
        if (!read) {
            GameWorld *world = World_Get();
            if (d->maxmana >= 1) mana = u->mana;
            else mana = world ? float(Mana_Get(world->manaPools, u->owner)) : 0.0f;
            read = true;
        }
        if (float(d->weapons[i].manapershot) <= mana) break;
        --i;
    }
    if (i != u->weaponSlot) {
        u->weaponSlot = uint8_t(i);
        // The switch delay replaces whatever reload time the new weapon had left.
        if (d->capabilities & UNITCAP_WEAPONSWITCH) u->weapons[i].reloadTimer = d->weapons[i].switchReloadTicks;
    }
}

// Per weapon the order is reload, burst, then script shot. A script shot released here may start a
// burst, whose timer first counts on the next call because the burst step has already passed.
void Units_TickWeaponTimers(Unit *u, int slot, const UnitDef *d)
{
    const int n = std::min(d->weaponCount, UNIT_WEAPONS);
    for (int w = 0; w < n; ++w) {
        WeaponState &s = u->weapons[w];
        if (s.reloadTimer > 0) --s.reloadTimer;
        if (s.burstShotsLeft > 0) {
            if (u->state != UNIT_ALIVE) {
                // A shot of its own killed the unit earlier in this loop.
                s.burstShotsLeft = 0;
            } else if (s.burstTimer >= 1) {
                --s.burstTimer;
            } else {
                const int t = s.burstTarget;
                const Unit *target = LiveAt(t);
                // An enemy that cloaks ends the rest of the burst; the shots left are not kept for
                // later.
                if (!target || (target->cloaked && Hostile(u, target))) {
                    s.burstShotsLeft = 0;
                    s.burstTarget = -1;
                } else {
                    Units_FireWeaponAt(u, slot, w, &d->weapons[w], t, s.burstShotsLeft,
                                       d->scriptFiresOwnShots ? 0 : 1);
                    --s.burstShotsLeft;
                    if (s.burstShotsLeft <= 0) {
                        s.burstShotsLeft = 0;
                        s.burstTarget = -1;
                    } else {
                        s.burstTimer = std::max(1, d->weapons[w].burstRateTicks);
                    }
                }
            }
        }
        // Most weapons have no script shot pending: asked here, not called.
        if (s.aimState != SCRIPT_SHOT_IDLE && s.aimState != SCRIPT_SHOT_CLEARED) Units_FireScriptShot(u, slot, w, d, &s);
    }
}

// ---- Mission rules ----

void Units_MissionCleanup(Unit *u, int slot, const UnitDef *d)
{
    (void)slot;
    // Ends charges and leashes that the mission no longer supports, then tests the target. The
    // first failed test empties the slot, and what follows depends on the mission.
    const int m = u->missionKind;
    if (m != 2 && m != 4) Units_EndCharge(u);
    // A leash in state 1 survives missions 0 and 4, and mission 2 when the origin is 0 or 3.
    // Attacks with another origin drop it, so they are not bound to the old anchor.
    if (u->leashState == 1 && m != 0 && m != 4 && !(m == 2 && (u->attackOrigin == 0 || u->attackOrigin == 3)))
        u->leashState = 0;
    if (u->leashState == 2 && m != 0 && m != 3 && m != 6) u->leashState = 0;
    if (u->targetSlot < 0) return;

    const Unit *t = Units_GetRecord(u->targetSlot);
    const bool hostile = t && Hostile(u, t);
    const bool friendly = t && !hostile;
    const WeaponDef *w = Units_CurrentWeapon(u, d);
    bool kindOk = true;
    // In missions 5, 6, 7, 8 and 12 the weapon does not have to suit the target, and neither does
    // it for a unit without weapons.
    if (m != 5 && m != 6 && m != 7 && m != 8 && m != 12 && w) kindOk = t && Weapon_CanAffect(w, t);
    // Catches a target that changed sides during the mission: an attack on what is now a friend,
    // or missions 5, 6, 8 and 12 on what is now an enemy.
    const bool mismatch = (m == 2 && friendly) || ((m == 5 || m == 6 || m == 8 || m == 12) && (!t || hostile));
    bool outOfReach = false;
    if (t && w && hostile && (m == 2 || m == 4)) {
        // A unit that cannot chase keeps what its weapon still reaches (the
        // firing test's reach: a blade keeps a foe whose footprint touches).
        if (!CanChase(u, d) && u->attackOrigin == 0)
            outOfReach = !Units_WeaponSlotInRange(u, d, Units_CurrentWeaponSlot(u, d), t);
        if (!outOfReach && u->leashState == 1 && (u->attackOrigin == 0 || u->attackOrigin == 3) &&
            u->leashLength != 0) {
            const int64_t l2 = int64_t(u->leashLength) * u->leashLength;
            // The leash breaks only when both the unit and its target are at or beyond its length,
            // and even then a target the weapon reaches is kept. A unit outside the circle may
            // still finish a foe that is inside it.
            if (DistSq(u->x, u->z, u->leashX, u->leashZ) >= l2 && DistSq(t->x, t->z, u->leashX, u->leashZ) >= l2)
                outOfReach = !Units_WeaponSlotInRange(u, d, Units_CurrentWeaponSlot(u, d), t);
        }
    }
    const bool live = t && t->state == UNIT_ALIVE;
    if (live && !mismatch && kindOk && !outOfReach && !(t->cloaked && hostile)) return;

    u->targetSlot = -1;
    // A transport goes on with its target list instead of ending the mission. Mission 4 matches
    // neither branch and simply continues without a target.
    if (m == 8) {
        if (d->capabilities & UNITCAP_TRANSPORT) Units_PopTargetList(u);
        else EndMission(u);
    } else if (m == 2 || m == 5 || m == 6 || m == 7 || m == 12) {
        EndMission(u);
    }
}

void Units_GuardReactions(Unit *u, int slot, const UnitDef *d)
{
    // A full queue rules out a reaction, because the guard order needs a free place to be put back
    // into.
    if (u->missionKind != 5 || u->orderCount >= UNIT_ORDER_MAX) return;
    const int g = u->targetSlot;
    const Unit *guarded = LiveAt(g);
    if (!guarded) return;
    // Taken now because the order calls below can change what this unit is targeting, while the
    // guard order must still name the same unit.
    const uint32_t guardedHandle = guarded->handle;
    // Stays set across the order calls and is cleared on the last line. A return added in between
    // would leave it set for later orders.
    UnitQueueKeepFlag = 1;
    int ordered = 0;
    const WeaponDef *w = Units_CurrentWeapon(u, d);
    // Only a fresh blow counts: one struck at tick 99 still gets an answer at tick 100, but not at
    // 101. Fighting back comes first, and the repair choices are tried only when no attack was
    // ordered.
    if (guarded->lastAttackerHandle && guarded->lastAttackedTick + 1 >= uint32_t(Units_GetTick()) && w) {
        const int a = Units_FindByHandle(guarded->lastAttackerHandle);
        const Unit *attacker = LiveAt(a);
        if (attacker && Hostile(u, attacker) && Weapon_CanAffect(w, attacker)) ordered = Units_OrderAttack(slot, a);
    }
    if (!ordered && d->maxvelocity > 0) {
        const bool canRepair = (d->capabilities & UNITCAP_REPAIR) || ((d->capabilities & UNITCAP_BUILD) && d->workertime > 0);
        // Repairs the guarded unit itself only while it stands still on the ground. Failing that,
        // the guard helps with its unfinished frame, then with what it is building, then with what
        // it is repairing.
        if (g != slot && !guarded->underConstruction && guarded->hp < guarded->maxHp && !guarded->airborne &&
            guarded->speed == 0 && !Hostile(u, guarded) && canRepair) {
            ordered = Units_OrderRepair(slot, g);
        } else if (guarded->underConstruction && guarded->owner == u->owner && (d->capabilities & UNITCAP_BUILD) &&
                   (!d->builderlimited || Units_CanBuild(u->defIndex, guarded->defIndex))) {
            ordered = Units_OrderRepair(slot, g);
        } else if (guarded->missionKind == 3 && Units_CanAssistBuild(slot, guarded->buildTargetSlot)) {
            ordered = Units_OrderRepair(slot, guarded->buildTargetSlot);
        } else if (guarded->missionKind == 6 && Units_CanRepairTarget(u, d, slot, guarded->targetSlot)) {
            ordered = Units_OrderRepair(slot, guarded->targetSlot);
        }
    }
    // The reaction replaced the guard mission, so the guard order goes to the head of the queue to
    // be resumed next. The count is tested again because the order call may have changed it.
    if (ordered && u->orderCount < UNIT_ORDER_MAX) {
        // Runs from the back, so no order is overwritten before it has been moved.
        for (int i = u->orderCount; i > 0; --i) u->orders[i] = u->orders[i - 1];
        u->orders[0] = UnitOrder{};
        u->orders[0].type = UNIT_ORDER_GUARD;
        u->orders[0].targetHandle = guardedHandle;
        ++u->orderCount;
    }
    UnitQueueKeepFlag = 0;
}

// Counts down to 1 and acts there only if the target is out of range, then draws a new delay. A
// drawn 6 reaches 1 on the fifth call. A unit that is not chasing holds 0, and a chase starting
// from 0 first draws a delay without acting.
void Units_RetargetTimer(Unit *u, int slot, const UnitDef *d)
{
    const Unit *t = LiveAt(u->targetSlot);
    const bool chasing = t && RetargetsItself(u) && (u->missionKind == 2 || u->missionKind == 4) && HasWeapons(d) &&
                         d->maxvelocity > 0 && !d->canfly && u->standingOrder == 2 && d->sightdistance > 0;
    if (!chasing) {
        u->retargetTimer = 0;
        return;
    }
    const WeaponDef *w = Units_CurrentWeapon(u, d);
    const bool melee = Units_WeaponIsMelee(w);
    int timer = u->retargetTimer;
    if (timer >= 2) --timer;
    const bool inRange = Units_WeaponSlotInRange(u, d, Units_CurrentWeaponSlot(u, d), t) != 0;
    if (timer == 1 && !inRange) {
        if (!melee) {
            // The phase belongs to one target. A different handle starts again at phase 0 and
            // drops a running charge.
            if (u->meleeTargetHandle != t->handle) {
                u->meleeTargetHandle = t->handle;
                u->meleeFlags = 0;
            }
            int p = Units_MeleePhase(u);
            // Phase 0 can never retarget, because Units_AutoRetarget then draws from a single
            // value and refuses. This coin toss is what lets a ranged unit leave it here.
            if (p == 0 && Rng_Below(2) == 1) {
                p = 1;
                Units_SetMeleePhase(u, p);
            }
            Units_AutoRetarget(u, d, p);
            timer = RetargetRanged();
        } else {
            if (Rng_Below(2) == 0 && Units_EngageRadius(u, d) > 0) {
                const int c = Units_FindCandidate(u, slot, d, Units_EngageRadius(u, d));
                // A melee unit changes over rarely: even with a nearer foe at hand, the two draws
                // together let it through once in 20 times.
                if (c >= 0 && c != u->targetSlot && Units_IsBetterTarget(u, d, c) && Rng_Below(10) == 0) {
                    u->targetSlot = int16_t(c);
                    u->attackOrigin = 0;
                    Units_ResetRouteState(u);
                }
            }
            timer = RetargetMelee();
        }
    } else if (timer == 0 || timer == 1) {
        timer = melee ? RetargetMelee() : RetargetRanged();
    }
    u->retargetTimer = uint8_t(timer);
}

// Judges by weapon 0 even when another weapon is selected. The def decides between a weighted pick
// and the nearest target.
int Units_FindCandidate(const Unit *u, int slot, const UnitDef *d, int64_t radius)
{
    const WeaponDef *w0 = HasWeapons(d) ? &d->weapons[0] : nullptr;
    return d->fireatwillrandom ? Units_PickTargetWeighted(u, slot, radius, w0)
                               : Units_FindNearestTarget(u, slot, radius, w0);
}

namespace {

// The radius an idle unit looks for a target in; 0 when it does not look.
int64_t AcquireRadius(const Unit *u, const UnitDef *d)
{
    if (u->targetSlot >= 0 || (u->missionKind != 0 && u->missionKind != 4) || !HasWeapons(d) ||
        u->standingOrder == 0 || d->sightdistance <= 0)
        return 0;
    const int64_t r = Units_EngageRadius(u, d);
    return r > 0 ? r : 0;
}

// Takes candidate c as the idle unit's target if it may; false when the
// unit is left as it was.
bool AcquireCandidate(Unit *u, const UnitDef *d, int c)
{
    const Unit *t = LiveAt(c);
    if (!t) return false;
    // A unit already on a leash takes only what lies inside it or within reach of its weapon.
    // Otherwise a mobile ground unit that guards a place gets its anchor here, before the target
    // is taken and it starts to move.
    if (u->leashState == 1) {
        const bool within = u->leashLength == 0 ||
                            DistSq(t->x, t->z, u->leashX, u->leashZ) < int64_t(u->leashLength) * u->leashLength ||
                            Units_WeaponSlotInRange(u, d, Units_CurrentWeaponSlot(u, d), t);
        if (!within) return false;
    } else if (d->maxvelocity > 0 && !d->canfly &&
               (u->missionKind == 4 || (!d->roams && u->standingOrder == 2))) {
        u->leashX = u->x;
        u->leashZ = u->z;
        u->leashState = 1;
        u->leashLength = uint16_t(d->maneuverleashlength);
    }
    TakeTarget(u, c);
    return true;
}

// The radius Units_HuntIdle searches with; 0 when it does not.
int HuntRadius(const Unit *u, int slot, const UnitDef *d)
{
    if (u->targetSlot >= 0 || u->missionKind != 0 || u->leashState != 0 || !(d->maxvelocity > 0)) return 0;
    GameWorld *world = World_Get();
    const bool human = world && u->owner >= 1 && u->owner <= 8 &&
                       world->lineup.slots[u->owner - 1].kind == LINEUP_HUMAN;
    // Units of human players never wander off by themselves, and neither does a unit with orders
    // waiting.
    if (human || Units_MissionUnitHasOrders(slot)) return 0;
    const int32_t r0 = HasWeapons(d) ? Weapon_Range(&d->weapons[0]) : 0;
    int difficulty = 1;
    // Owners 1 to 8 map to lineup slots 0 to 7. An owner who is not a computer player keeps
    // difficulty 1.
    if (world && u->owner >= 1 && u->owner <= 8 && world->lineup.slots[u->owner - 1].kind == LINEUP_COMPUTER)
        difficulty = std::clamp(world->lineup.slots[u->owner - 1].difficulty, 0, 3);
    const int r = Units_AiScaleByDifficulty(d->sightdistance, r0, difficulty);
    return r > 0 ? r : 0;
}

// Sends the idle unit towards the enemy c, if there is one.
void HuntCandidate(Unit *u, int c)
{
    const Unit *t = LiveAt(c);
    if (!t) return;
    // Walks to where the enemy stands now. No target is stored, so the goal does not follow an
    // enemy that moves away.
    u->missionKind = 1;
    u->goalX = t->x;
    u->goalZ = t->z;
    Units_ResetRouteState(u);
}

}  // namespace

void Units_HuntIdle(Unit *u, int slot, const UnitDef *d)
{
    const int r = HuntRadius(u, slot, d);
    if (r > 0) HuntCandidate(u, Units_FindNearestTarget(u, slot, r, nullptr));
}

void Units_AcquireOrHuntIdle(Unit *u, int slot, const UnitDef *d)
{
    // A unit that takes no target leaves everything as it was, so the hunt
    // that follows searches the same world: both searches share one walk.
    const int64_t ra = AcquireRadius(u, d);
    // One shared walk is possible only for the nearest-target search, since a weighted pick works
    // differently. A hunt radius of 0 leads to the separate search below.
    const int rh = ra > 0 && !d->fireatwillrandom ? HuntRadius(u, slot, d) : 0;
    if (rh > 0) {
        int acquired = -1, hunted = -1;
        Units_FindNearestTargets(u, slot, ra, &d->weapons[0], rh, nullptr, &acquired, &hunted);
        if (!AcquireCandidate(u, d, acquired)) HuntCandidate(u, hunted);
        return;
    }
    if (ra > 0) {
        AcquireCandidate(u, d, Units_FindCandidate(u, slot, d, ra));
        // A hunt radius of 0 stays 0 whether or not a target was taken
        // (taking one rules the hunt out), so it is not asked again.
        if (!d->fireatwillrandom) return;
    }
    // After a successful weighted pick this does nothing, because HuntRadius returns 0 once a
    // target slot is set.
    Units_HuntIdle(u, slot, d);
}

// Fires at the targets that Units_UpdateSecondaryTargets stored. Range is tested here because
// those handles may outlive it, and the loop stops when the unit is no longer alive, as one of its
// own shots may kill it.
void Units_FireSecondaryWeapons(Unit *u, int slot, const UnitDef *d)
{
    if (d->weaponCount < 2 || (d->capabilities & UNITCAP_WEAPONSWITCH)) return;
    const int cur = Units_CurrentWeaponSlot(u, d);
    const int n = std::min(d->weaponCount, UNIT_WEAPONS);
    for (int w = 0; w < n && u->state == UNIT_ALIVE; ++w) {
        if (w == cur || !u->weaponTargetHandles[w]) continue;
        const int t = Units_FindByHandle(u->weaponTargetHandles[w]);
        const Unit *target = LiveAt(t);
        if (target && Units_WeaponSlotInRange(u, d, w, target)) Units_TryFireWeapon(u, slot, d, w, t, 0);
    }
}

// ---- The approach to a target ----

void Units_ApproachTarget(Unit *u, int slot, const UnitDef *d, int ts, UnitApproach *out)
{
    // The caller must have cleared the result beforehand: a dead target leaves it untouched, and
    // the later branches set only the fields they need. Result 1 asks for movement to x and z;
    // result 2 means the weapon can work from here.
    const Unit *t = LiveAt(ts);
    if (!t) return;
    const WeaponDef *w = Units_CurrentWeapon(u, d);
    const UnitDef *td = Units_GetDef(t->defIndex);
    if (d->canfly && w && !w->dropped && u->airborne && Weapon_CanAffect(w, t)) {
        if (Units_SteerAirAttack(u, slot, d, ts, t->x, t->z, Weapon_Range(w) > 0 && !(td && td->canfly), out)) return;
    }

    int64_t d2 = Units_TargetDistanceSq(u, t);
    const bool melee = Units_WeaponIsMelee(w);
    // Large bodies can touch while their centres lie beyond a blade's range, so contact counts as
    // distance 0.
    if (melee && Units_FootprintGapSq(u, t) == 0) d2 = 0;
    const int64_t r = Weapon_Range(w), m = Weapon_MinRange(w);
    // Too far and too near both send the unit towards the target's position, as does having no
    // usable weapon.
    if (!w || r < 1 || d2 > r * r || (m > 0 && d2 < m * m)) {
        out->result = 1;
        out->x = t->x;
        out->z = t->z;
        // On the way, an opportunity target in range may still be fired at.
        if (u->attackMoveHandle &&
            (u->missionKind == 1 || ((u->missionKind == 2 || u->missionKind == 4) && Hostile(u, t)))) {
            const Unit *o = LiveAt(Units_FindByHandle(u->attackMoveHandle));
            if (o && Units_WeaponSlotInRange(u, d, Units_CurrentWeaponSlot(u, d), o)) out->fire = 1;
        }
        return;
    }
    out->result = 2;
    out->inPosition = 1;
    // A unit in range moves on only while charging. The charge ends when the target, the mission
    // or the weapon no longer fits it, and the unit then stands and turns to the target.
    if (u->meleeFlags & MELEE_CHARGING) {
        const bool end = u->meleeTargetHandle != t->handle || !(d->maxvelocity > 0) || d->canfly ||
                         (u->missionKind != 2 && u->missionKind != 4) || melee ||
                         (u->attackOrigin == 0 && !CanChase(u, d));
        const int p = Units_MeleePhase(u);
        if (end) {
            Units_EndCharge(u);
        } else if (p == 5) {
            const int64_t reach = Weapon_Range(w);
            // The flank point was chosen around the target's earlier position. If the target has
            // since moved more than the weapon's range from it, going there would be pointless.
            if (DistSq(u->goalX, u->goalZ, t->x, t->z) > reach * reach) {
                Units_EndCharge(u);
            } else {
                out->result = 1;
                out->charge = 1;
                out->x = u->goalX;
                out->z = u->goalZ;
            }
        } else if (p == 2 || p == 3) {
            const int64_t s = Units_MeleeStandOff(w, p);
            if (d2 > s * s) {
                out->result = 1;
                out->charge = 1;
                out->x = t->x;
                out->z = t->z;
            } else {
                Units_EndCharge(u);
            }
        } else {
            Units_EndCharge(u);
        }
    }
    if (out->inPosition && !out->charge) Units_TurnInPlaceToward(u, d, float(t->x - u->x), float(t->z - u->z));
}

// The chance argument is a phase, and a draw refuses one time in chance + 1: always at 0, half the
// time at 1, one time in five at 4. A candidate must also be nearer than the present target.
int Units_AutoRetarget(Unit *u, const UnitDef *d, int chance)
{
    if (!RetargetsItself(u)) return 0;
    if (u->standingOrder != 2 || d->sightdistance <= 0) return 0;
    if (Rng_Below(chance + 1) == 0) return 0;
    const int64_t r = Units_EngageRadius(u, d);
    if (r <= 0) return 0;
    // The slot is worked out from the pointer, so the unit must be a record inside the unit table
    // and not a copy.
    const int c = Units_FindCandidate(u, int(u - Units_GetTable(nullptr)), d, r);
    if (c < 0 || c == u->targetSlot || !Units_IsBetterTarget(u, d, c)) return 0;
    u->targetSlot = int16_t(c);
    u->attackOrigin = 0;
    Units_ResetRouteState(u);
    return 1;
}

// Phase 2 stops a third of the band inside maximum range, other phases an eighth above the
// minimum. With ranges of 100 to 400 that is 300 and 137. The floor of 40 applies to both.
int32_t Units_MeleeStandOff(const WeaponDef *w, int phase)
{
    const int32_t r = Weapon_Range(w);
    const int32_t m = Weapon_MinRange(w);
    const int32_t d = r - m;
    const int32_t s = phase == 2 ? r - d / 3 : m + d / 8;
    return std::max(s, 40);
}

void Units_PickFlankPoint(Unit *u, const WeaponDef *w, const Unit *t)
{
    const int32_t r = Weapon_Range(w), m = Weapon_MinRange(w);
    const int32_t d = std::max(r - m, 0);
    const float base = Math_Atan2(float(u->x - t->x), -float(u->z - t->z));
    // Starts from the target's direction to the unit and turns by up to 10922 steps of 1/65536
    // turn, about 60 degrees to either side, so the point stays on the unit's own side of the
    // target.
    const float angle = base + float(Rng_Below(0x5555) - 10922) * 9.58738e-05f;
    int32_t k;
    // Favours the near half of the range band: half the draws fall there outright, a quarter
    // anywhere and a quarter in the far half, so about 5 in 8 end up near.
    if (Rng_Below(2) == 0) {
        k = Rng_Below(d / 2);
    } else if (Rng_Below(2) == 0) {
        k = Rng_Below(d);
    } else {
        k = Rng_Below(d / 2) + d / 2;
    }
    const float s = float(m + k);
    int64_t gx = int64_t(t->x) + int64_t(std::floor(double(Math_Sin(angle) * s)));
    int64_t gz = int64_t(t->z) - int64_t(std::floor(double(Math_Cos(angle) * s)));
    if (GameWorld *world = World_Get()) {
        // Keeps the goal 16 units inside the map. The inner max keeps the upper bound from falling
        // below the lower on a tiny map, which std::clamp does not permit.
        gx = std::clamp<int64_t>(gx, 16, std::max<int64_t>(16, world->mapWidth - 16));
        gz = std::clamp<int64_t>(gz, 16, std::max<int64_t>(16, world->mapHeight - 16));
    }
    u->goalX = int32_t(gx);
    u->goalZ = int32_t(gz);
}

int Units_StepMeleePhase(Unit *u, const UnitDef *d, const Unit *t)
{
    if (!u || !d || !t) return 0;
    int p = Units_MeleePhase(u);
    // Up to four random steps per call, at odds of 1/2, 2/3, 2/3 and 1/2, none going past phase 4.
    // A unit already in phase 5 stays there.
    if (Rng_Below(2) == 1 && p < 4) ++p;
    const int a = Rng_Below(3);
    if (a != 0 && p <= 3) ++p;
    const int b = Rng_Below(3);
    if (b != 0 && p <= 3) ++p;
    const int c = Rng_Below(2);
    if (c != 0 && p <= 3) ++p;
    Units_SetMeleePhase(u, p);
    if (Units_AutoRetarget(u, d, p)) return 1;
    const WeaponDef *w = Units_CurrentWeapon(u, d);
    if (p == 2 || p == 3) {
        const int64_t s = Units_MeleeStandOff(w, p);
        // Already closer than the stand-off distance, a charge would gain nothing, so two times in
        // three the unit passes on to the next phase.
        if (Units_TargetDistanceSq(u, t) <= s * s) {
            if (Rng_Below(3) != 0) Units_SetMeleePhase(u, p + 1);
        } else {
            u->meleeFlags |= MELEE_CHARGING;
            Units_ResetRouteState(u);
        }
        return 0;
    }
    // Overwrites the unit's goal, which is done only in mission 2. Phase 5 records that a flank
    // point has been chosen, and Units_ApproachTarget heads for that goal while the charge lasts.
    if (p == 4 && u->missionKind == 2) {
        Units_PickFlankPoint(u, w, t);
        Units_SetMeleePhase(u, 5);
        u->meleeFlags |= MELEE_CHARGING;
        Units_ResetRouteState(u);
    }
    return 0;
}

int Units_TryRepositionForShot(Unit *u, int slot, const UnitDef *d)
{
    (void)slot;
    const Unit *t = u ? LiveAt(u->targetSlot) : nullptr;
    return t ? Units_StepMeleePhase(u, d, t) : 0;
}

void Units_EndCharge(Unit *u)
{
    u->meleeFlags &= uint8_t(~MELEE_CHARGING);
    // Going back to 4 lets a later step pick a new flank point; in phase 5 no branch of
    // Units_StepMeleePhase would start another charge.
    if (Units_MeleePhase(u) == 5) Units_SetMeleePhase(u, 4);
}

// Better means strictly nearer, so a tie keeps the present target and the unit does not swing
// between two equal foes. Without a live target, any live candidate wins.
int Units_IsBetterTarget(const Unit *u, const UnitDef *d, int candidate)
{
    (void)d;
    const Unit *c = LiveAt(candidate);
    if (!c) return 0;
    const Unit *t = LiveAt(u->targetSlot);
    if (!t) return 1;
    return Units_TargetDistanceSq(u, c) < Units_TargetDistanceSq(u, t) ? 1 : 0;
}
