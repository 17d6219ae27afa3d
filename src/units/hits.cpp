// Hits and reactions to attack.
#include "units/hits.h"

#include <climits>

#include "core/clock.h"
#include "core/rng.h"
#include "media/soundclass.h"
#include "units/ai_hooks.h"
#include "units/combat.h"
#include "units/death.h"
#include "units/footprints.h"
#include "units/hostility.h"
#include "units/kill_credit.h"
#include "units/movement.h"
#include "units/orders.h"
#include "units/projectiles.h"
#include "units/qsb_vm.h"
#include "units/targeting.h"
#include "units/unit_api.h"
#include "units/construction.h"
#include "units/unit_defs.h"
#include "units/unit_grid.h"
#include "units/unit_measures.h"
#include "units/unit_removal.h"
#include "units/unit_table.h"
#include "units/weapon_rules.h"
#include "world/features.h"
#include "world/sides.h"
#include "world/stats.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// Works out what a hit does and who reacts to it. Units_ComputeDamage gives the signed amount that
// both Units_ApplyDamage and Units_ApplyParalysis use, while Units_TryPetrify rolls for an instant
// kill instead. Paralysis itself goes on to the alarm and to Units_OnDamaged; plain damage changes
// only hit points and counters. Units_OnDamaged records the attacker, then may retarget the
// victim's weapons, call helpers through Units_CallAirDefence or pass the choice to
// Units_ConsiderAttacker. The two alarm times are the state kept here between calls, and they
// follow g_Clock, not the simulation tick.
uint64_t SystemClock() { return uint64_t(Time_NowMs()); }

UnitsAlarmClockFn g_Clock = SystemClock;
uint64_t g_MonarchAlarmAt;
uint64_t g_SideAlarmAt;

Unit *ValidUnit(int slot)
{
    Unit *u = Units_GetRecord(slot);
    return u && u->state != UNIT_FREE ? u : nullptr;
}

// The unit must lie inside the unit table, because its slot is its distance from the table's
// start.
int SlotOf(const Unit *u)
{
    int32_t count = 0;
    const Unit *table = Units_GetTable(&count);
    return u ? int(u - table) : -1;
}

// The attacker's owner comes from the caller rather than from the attacker's record. Healing and
// zero damage are not counted, nor are hits by anyone but the shooter being accounted.
void Account(int attacker, const Unit *victim, int owner, int64_t d)
{
    ShotAccounting *a = Projectiles_Accounting();
    if (d <= 0 || !a->active || a->shooter != attacker) return;
    if (victim->owner == owner) a->ownDamage += d;
    else a->otherDamage += d;
}

bool Reaches(const Unit *u, const UnitDef *d, int k, const Unit *t)
{
    return Units_WeaponCanAttack(u, d, k, t) && Units_WeaponSlotInRange(u, d, k, t);
}

}  // namespace

void Units_SetAlarmClock(UnitsAlarmClockFn fn) { g_Clock = fn ? fn : SystemClock; }

void Units_ResetAlarms() { g_MonarchAlarmAt = g_SideAlarmAt = 0; }

void Units_GetAlarmTimes(uint64_t *monarch, uint64_t *side)
{
    if (monarch) *monarch = g_MonarchAlarmAt;
    if (side) *side = g_SideAlarmAt;
}

// Percentages and veterancy come first, then auras, then the power codes. A free attacker slot or
// a NULL victim counts as 100 percent and level 0. Healing (a negative result) skips the auras and
// codes.
int32_t Units_ComputeDamage(int a, const Unit *victim, int32_t c)
{
    const Unit *au = ValidUnit(a);
    const int A = au ? au->attackPercent : 100, Va = au ? Units_GetVeteranLevel(au) : 0;
    const int B = victim ? victim->armorPercent : 100, Vb = victim ? Units_GetVeteranLevel(victim) : 0;
    int64_t g = Units_ScaleDamage(A, B, Va, Vb, c);
    float h = 1.0f;
    // The attacker's aura multiplies only while it is alive, and the victim's aura divides: 1.5
    // against 2.0 gives 0.75, so 100 damage becomes 75. A factor of exactly 1 skips the float
    // step, which would round large values.
    if (au && au->state == UNIT_ALIVE && au->auraA > 0.0f) h = au->auraA;
    if (victim && victim->auraB > 0.0f) h /= victim->auraB;
    if (h != 1.0f && g > 0) {
        const float v = float(g) * h;
        // 2147483520 is the largest float below 2^31, so this value and everything above it become
        // INT32_MAX and the last cast stays in range. A positive hit weakened below 1 still does
        // 1.
        if (!(v < 2147483520.0f)) g = INT32_MAX;  // NaN counts as the top too
        else g = int64_t(v) < 1 ? 1 : int64_t(v);
    }
    GameWorld *world = World_Get();
    if (world && g > 0) {
        // Doubling wins when both codes are set. The largest value doubled is 2^30 - 1, giving
        // 2147483646; anything above is clamped. Halving rounds down, so 1 becomes 0.
        if (world->doubleDamage) g = g > (int64_t(1) << 30) - 1 ? INT32_MAX : 2 * g;
        else if (world->halfDamage) g /= 2;
    }
    return int32_t(g);
}

void Units_ApplyDamage(Unit *v, int a, int b, int32_t c)
{
    if (!v) return;
    const int64_t d = Units_ComputeDamage(a, v, c);
    Account(a, v, b, d);
    // Only hit points the victim still had are counted: 80 damage on a unit with 50 left adds 50.
    // This must run before hp is overwritten below.
    if (d > 0 && v->hp > 0) Stats_AddDamage(b, v->owner, int(d < v->hp ? d : v->hp));
    // The 64-bit sum cannot wrap. With a maximum of 100, healing 30 takes a unit from 90 to 100,
    // while one at 120 stays at 120.
    int64_t hp = int64_t(v->hp) - d;
    // Healing never lifts a unit above its maximum (nor lowers one already above).
    if (d < 0 && hp > v->maxHp) hp = v->hp > v->maxHp ? v->hp : v->maxHp;
    v->hp = int32_t(hp < INT32_MIN ? INT32_MIN : hp > INT32_MAX ? INT32_MAX : hp);
}

// The amount is accounted like damage, but no hit points are taken. Alarm and reaction come before
// the immunity test, so an immune unit still answers its attacker.
void Units_ApplyParalysis(Unit *v, int a, int b, int32_t c)
{
    if (!v || v->state != UNIT_ALIVE) return;
    const int64_t d = Units_ComputeDamage(a, v, c);
    Account(a, v, b, d);
    Units_PlayAlarm(v, a);
    Units_OnDamaged(v, a);
    const UnitDef *def = Units_GetDef(v->defIndex);
    // The state is tested again because the reaction above runs other unit code that may have
    // ended the unit.
    if (d <= 0 || v->state != UNIT_ALIVE || (def && def->immunetoparalyzer)) return;
    const int old = v->stunTimer;
    // New stun adds to what is left, two for each point of damage: 100 left and 50 damage make
    // 200. The cap of 3600 also keeps the sum within int16_t.
    const int64_t stun = int64_t(old > 0 ? old : 0) + 2 * d;
    v->stunTimer = int16_t(stun > 3600 ? 3600 : stun);
    // Weapons are reset only when the stun begins; later hits just lengthen it.
    if (old != 0 || !def) return;
    const int n = def->weaponCount < 3 ? def->weaponCount : 3;
    for (int i = 0; i < n; ++i) {
        WeaponState &s = v->weapons[i];
        // This must be read before the fields below are overwritten, since it decides whether the
        // script is told that its target is gone.
        const bool busy = s.aimTarget != -1 || s.aimThread < 128 || s.aimState != SCRIPT_SHOT_IDLE;
        s.aimThread = UNIT_NO_THREAD;
        s.aimWait = 0;
        s.aimTarget = -1;
        s.burstShotsLeft = 0;
        s.burstTarget = -1;
        s.burstTimer = 0;
        if (s.aimState != SCRIPT_SHOT_IDLE) {
            s.aimState = SCRIPT_SHOT_CLEARED;
            s.scriptTarget = -1;
        }
        if (busy && v->script) {
            const int32_t arg = i;
            Qsb_StartScript(v->script, "TargetCleared", &arg, 1);
        }
    }
}

void Units_TryPetrify(const Projectile *p, int vs, int strength)
{
    if (!p || (p->special != PROJECTILE_SPECIAL_STONE && p->special != PROJECTILE_SPECIAL_FROZEN)) return;
    Unit *v = ValidUnit(vs);
    if (!v || v->state != UNIT_ALIVE || v->owner == p->owner || v->underConstruction) return;
    const UnitDef *def = Units_GetDef(v->defIndex);
    const bool stone = p->special == PROJECTILE_SPECIAL_STONE;
    if (!def || def->bmcode == 0 || def->commander || (stone ? def->cantbestoned : def->cantbefrozen)) return;
    ShotAccounting *acc = Projectiles_Accounting();
    // Counted before the roll, so a shot that fails to petrify still registers as 1 damage to
    // another owner.
    if (acc->active && acc->shooter == p->shooter) acc->otherDamage += 1;
    const int lvl = Units_GetVeteranLevel(v);
    const int e = 5 * lvl + 80 < 99 ? 5 * lvl + 80 : 99;
    // For a level 0 victim e is 80, so strength 50 gives 40 and rolls below 40 succeed. The draw
    // comes after all the exclusions above; moving a check across it would change the random
    // sequence for everything that follows.
    if (Rng_Below(100) >= strength * e / 100) return;
    // The kill is credited while the victim's record is still that of a living unit.
    Units_CreditKill(p->shooter, p->owner, vs);
    if (v->state != UNIT_ALIVE) return;
    // Units_Kill runs with the cause set, and it goes back to 0 at once so that the next death
    // does not inherit it.
    g_killCause = stone ? DEATH_CAUSE_STONE : DEATH_CAUSE_FROZEN;
    Units_Kill(v, vs, 0);
    g_killCause = 0;
    if (v->state == UNIT_ALIVE) return;
    if (v->state == UNIT_DYING) {
        // No dying phase: the slot is freed at once.
        if (v->script) {
            // Threads are stopped before their engine is deleted, and the pointer is cleared so
            // that nothing reaches the deleted script through this slot.
            Qsb_StopAllThreads(v->script);
            Qsb_EngineDelete(v->script);
            v->script = nullptr;
        }
        Units_NoteUnitGone(v);
        // The statue takes the unit's place: its cells are not the unit's any more.
        if (v->footprintMarked) Units_UnmarkFootprint(vs);
        v->state = UNIT_FREE;
    }
    // Also reached when Units_Kill has already freed the slot. An empty name leaves nothing
    // behind.
    const char *name = stone ? def->stone : def->frozen;
    if (name[0]) Corpses_Leave(v, def, Features_FindDef(name));
}

// Hits from allies, from dead attackers or on a victim without hit points cause no reaction and do
// not replace the remembered attacker.
void Units_OnDamaged(Unit *v, int a)
{
    if (!v || v->state != UNIT_ALIVE || v->hp <= 0) return;
    Unit *au = ValidUnit(a);
    if (!au || au->state != UNIT_ALIVE || !Units_AreEnemies(v->owner, au->owner)) return;
    const int vs = SlotOf(v);
    v->lastAttackerHandle = au->handle;
    v->lastAttackedTick = uint32_t(Units_GetTick());
    if (v->gaveUpHandle == au->handle) {
        v->gaveUpHandle = 0;
        v->gaveUpUntil = 0;
    }
    Units_AiUnitDamaged(vs, a);
    if (v->state != UNIT_ALIVE) return;
    UnitMissionSeat seat{};
    // A computer mission seat hit by a neutral seat records the attacker and informs the AI, but
    // its unit does not pick a target here.
    if (Units_IsUncontrolledSeat(v->owner, au->owner) && v->owner >= 2 && v->owner <= 10 &&
        Units_GetMissionSeat(v->owner, &seat) && seat.computer)
        return;
    const UnitDef *d = Units_GetDef(v->defIndex);
    if (!d) return;
    const int cw = Units_CurrentWeaponSlot(v, d);
    // Secondary weapons pick targets of their own. The current slot is left to the main target,
    // and a weapon that can still reach its present target keeps it.
    if (d->weaponCount > 1 && !(d->capabilities & UNITCAP_WEAPONSWITCH) && v->standingOrder != 0) {
        const int n = d->weaponCount < 3 ? d->weaponCount : 3;
        for (int i = 0; i < n; ++i) {
            if (i == cw || !Reaches(v, d, i, au)) continue;
            const Unit *cur = ValidUnit(Units_FindByHandle(v->weaponTargetHandles[i]));
            if (v->weaponTargetHandles[i] && cur && Reaches(v, d, i, cur)) continue;
            v->weaponTargetHandles[i] = au->handle;
        }
    }
    if (au->airborne && !v->airborne) Units_CallAirDefence(v, a);
    if (v->missionKind == MISSION_MOVE) {
        Units_ConsiderAttacker(v, a);
    } else if (v->targetSlot < 0) {
        // A unit without a target takes the attacker as its own only when idle or patrolling. The
        // patrol keeps its mission kind, so it is still a patrol after the fight.
        if ((v->missionKind == MISSION_NONE || v->missionKind == MISSION_PATROL) && Units_MayAutoEngage(v, au) &&
            Units_LeashAllows(v, d, au)) {
            Units_AnchorLeash(v, d);
            v->targetSlot = int16_t(a);
            v->attackOrigin = 0;
            if (v->missionKind != MISSION_PATROL) v->missionKind = MISSION_ATTACK;
            Units_ResetRouteState(v);
        }
    } else if (Units_IsAttackingEnemy(v)) {
        Units_ConsiderAttacker(v, a);
    }
}

// Only suggests the attacker through attackMoveHandle; targetSlot stays as it is. The suggestion
// is made when the attacker is in range while neither the main target nor an opportunity target
// can be fired at.
void Units_ConsiderAttacker(Unit *u, int a)
{
    const Unit *au = ValidUnit(a);
    const UnitDef *d = u ? Units_GetDef(u->defIndex) : nullptr;
    if (!au || !d || !Units_DefHasWeapons(d) || u->standingOrder == 0) return;
    // A target that is not an attacked enemy belongs to some other task, which a hit must not
    // interrupt.
    if (u->targetSlot >= 0 && !Units_IsAttackingEnemy(u)) return;
    const int cw = Units_CurrentWeaponSlot(u, d);
    if (!Weapon_CanAffect(&d->weapons[cw], au) || !Units_WeaponSlotInRange(u, d, cw, au)) return;
    const Unit *mt = ValidUnit(u->targetSlot);
    if (mt && Units_WeaponSlotInRange(u, d, cw, mt)) return;
    const Unit *o = ValidUnit(Units_GetOpportunityTarget(u));
    if (o && Reaches(u, d, cw, o)) return;
    u->attackMoveHandle = au->handle;
}

void Units_CallAirDefence(Unit *v, int a)
{
    const Unit *au = ValidUnit(a);
    if (!v || !au) return;
    int32_t count = 0;
    Unit *table = Units_GetTable(&count);
    static int32_t found[512];
    // The search is centred on the attacker, not the victim. A negative answer makes the loop walk
    // the whole table instead. The buffer is static, so nothing called from the loop may enter
    // this function again.
    int n = Units_GridQueryRect(au->x - 640, au->z - 640, au->x + 640, au->z + 640, found, 512);
    const bool all = n < 0;
    if (all) n = count;
    for (int i = 0; i < n; ++i) {
        const int es = all ? i : found[i];
        if (es < 0 || es >= count) continue;
        Unit *e = &table[es];
        const int64_t dx = int64_t(e->x) - au->x, dz = int64_t(e->z) - au->z;
        // 409600 is 640 squared, which cuts the square query down to a circle.
        if (dx * dx + dz * dz > 409600 || e == v || e->state != UNIT_ALIVE || e->underConstruction ||
            e->standingOrder == 0)
            continue;
        if (!Units_MayAutoRetarget(e)) continue;
        const Unit *et = ValidUnit(e->targetSlot);
        // Only units already fighting an enemy on the ground are switched; idle ones and those
        // firing at aircraft are left alone.
        if (!et || (e->missionKind != MISSION_ATTACK && e->missionKind != MISSION_PATROL) ||
            !Units_AreEnemies(e->owner, et->owner) || et->airborne || e->targetSlot == a)
            continue;
        if (Units_AreEnemies(e->owner, v->owner) || !Units_AreEnemies(e->owner, au->owner)) continue;
        const UnitDef *d = Units_GetDef(e->defIndex);
        if (!d || !Units_DefHasWeapons(d)) continue;
        const int cw = Units_CurrentWeaponSlot(e, d);
        if (Units_WeaponIsMelee(&d->weapons[cw]) || !Reaches(e, d, cw, au)) continue;
        e->targetSlot = int16_t(a);
        e->attackOrigin = 0;
        e->attackMoveHandle = 0;
        Units_AnchorLeash(e, d);
        Units_ResetRouteState(e);
    }
}

// Higher ground moves a unit up the screen: z 1000, height 40 and a scale of 0.5 give 980.
int32_t Units_ScreenBaseY(GameWorld *world, const Unit *u)
{
    if (!u) return 0;
    const float h = float(Terrain_GetHeight(world, u->x, u->z)) + Units_GetLift(world, u);
    return int32_t(int64_t(u->z) - int64_t(h * Units_GetHeightScale()));
}

// Any attacker with another owner counts here, hostile or not.
void Units_PlayAlarm(const Unit *v, int a)
{
    const Unit *au = ValidUnit(a);
    if (!v || !au || v->owner != Units_GetLocalPlayer() || au->owner == v->owner) return;
    const uint64_t now = g_Clock();
    const UnitDef *d = Units_GetDef(v->defIndex);
    if (d && d->commander) {
        // At most one alarm in 15 seconds. A commander never falls through to the side alarm, even
        // while its own is waiting.
        if (now >= g_MonarchAlarmAt) {
            g_MonarchAlarmAt = now + 15000;
            Sound_PlayNameDefault("AlarmMon");
        }
        return;
    }
    GameWorld *world = World_Get();
    if (world && d) {
        const int64_t y = Units_ScreenBaseY(world, v);
        int bottom = 0, top = 32;
        Units_GetModelExtent(v->defIndex, &bottom, &top);
        const float f = Units_GetHeightScale();
        const int64_t x = v->x;
        // The model's box is compared with the camera view. Its top edge is raised by the model's
        // height and its bottom edge by the model's base, so a tall unit whose top alone shows
        // counts as seen and stays silent.
        if (x + d->modelMinX <= int64_t(world->cameraX) + world->viewWidth && x + d->modelMaxX >= world->cameraX &&
            d->modelMinZ - int64_t(float(top) * f) + y <= int64_t(world->cameraZ) + world->viewHeight &&
            d->modelMaxZ - int64_t(float(bottom) * f) + y >= world->cameraZ)
            return;
    }
    if (!d) return;
    const SideRecord *side = Sides_Get(Sides_FindByPrefix(d->side));
    if (!side || !side->underAttackSound[0] || now < g_SideAlarmAt) return;
    // The side's delay is in seconds and is rounded to milliseconds: 2.5 becomes 2500.
    g_SideAlarmAt = now + uint64_t(double(side->underAttackDelay) * 1000.0 + 0.5);
    Sound_PlayNameDefault(side->underAttackSound);
}
