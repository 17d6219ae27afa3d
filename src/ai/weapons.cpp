// Weapon switching: a computer unit that may switch weapons takes the one its
// situation wants, as the arms mode says; splash and special weapons stay
// away from targets they cannot affect and from targets among friends.
#include <algorithm>
#include <cstdio>

#include "ai/ai.h"
#include "ai/unit_terms.h"
#include "units/hostility.h"
#include "units/orders.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_grid.h"
#include "units/unit_table.h"
#include "units/unit_utility.h"
#include "world/fog.h"
#include "world/mana.h"
#include "world/world.h"

using namespace aiterms;

namespace {

// Decides which of a unit's first three weapons it should hold. AI_ChooseWeapon finds the target,
// gathers facts about it and the weapon in hand, passes them to AI_PlanArms and turns the returned
// mode into a slot for Units_SetWeapon. The facts on the second and third weapons come from
// AI_WeaponSlotUsable, which for splash weighs the friends and foes that CountAround finds near
// the target.
bool SameTeam(int a, int b)
{
    const int ta = Units_GetPlayerTeam(a);
    // A team of zero or less is no team, so two seats without one are not friends.
    return ta > 0 && ta == Units_GetPlayerTeam(b);
}

// Whether the seat may count the unit at all: its own, or seen and uncloaked.
bool Counts(GameWorld *world, int seat, const Unit &v)
{
    // Tested before the cloak, so the seat's own cloaked units still count as friends at risk.
    if (v.owner == seat) return true;
    if (v.cloaked) return false;
    return !world || !world->lineup.lineOfSight || Fog_IsVisible(world, seat, v.x, v.z);
}

// Friends and foes around the target within a (the target counted a foe).
void CountAround(GameWorld *world, const Unit *units, int count, int seat, int target, int64_t a, int64_t *friends,
                 int64_t *foes)
{
    *friends = 0;
    *foes = 1;
    const Unit &t = units[target];
    // Shared by all calls, so this must not run on two threads at once.
    static int32_t found[UNIT_MAX];
    // Keeps the corners within int range however large the area or position.
    const int64_t lo = -int64_t(1) << 30, hi = int64_t(1) << 30;
    int n = Units_GridQueryRect(int(std::clamp<int64_t>(t.x - a, lo, hi)), int(std::clamp<int64_t>(t.z - a, lo, hi)),
                                int(std::clamp<int64_t>(t.x + a, lo, hi)), int(std::clamp<int64_t>(t.z + a, lo, hi)),
                                found, UNIT_MAX);
    // A negative result means the grid gave no list; every slot is then tried, and i itself is the
    // slot.
    const bool scan = n < 0;
    if (scan) n = count;
    for (int i = 0; i < n; i++) {
        const int s = scan ? i : found[i];
        // Only the target is skipped: the firing unit counts as a friend when it stands inside the
        // radius.
        if (s == target || s < 0 || s >= count) continue;
        const Unit &v = units[s];
        // The query covers a square, so its corners are cut off here to leave a circle.
        if (v.state != UNIT_ALIVE || v.underConstruction || SqDist(v.x, v.z, t.x, t.z) > a * a) continue;
        if (!Counts(world, seat, v)) continue;
        if (v.owner == seat || SameTeam(v.owner, seat)) {
            (*friends)++;
        } else if (Units_AreEnemies(seat, v.owner) && !Units_IsUncontrolledSeat(seat, v.owner)) {
            const UnitDef *vd = DefOf(v);
            if (vd && !vd->isfeature) (*foes)++;
        }
    }
}

// The limit of 199 sits just under the 200 at which AI_WeaponSlotUsable starts to ask for three
// foes.
bool Everyday(const WeaponDef &w) { return w.specialEffect == 0 && w.areaofeffect <= 199; }

}  // namespace

int AI_WeaponSlotUsable(GameWorld *world, const Unit *units, int count, int slot, int seat, const UnitDef *def,
                        int k, int target, int desperate)
{
    if (!units || !def || k < 0 || k >= std::min(def->weaponCount, int32_t(3))) return 0;
    if (slot < 0 || slot >= count || target < 0 || target >= count) return 0;
    const WeaponDef &w = def->weapons[k];
    const Unit &u = units[slot], &t = units[target];
    if (w.manapershot > 0) {
        // A unit whose definition has no mana of its own pays from the seat's pool, which counts
        // as empty without a world.
        const int64_t held = def->maxmana <= 0 ? (world ? Mana_Get(world->manaPools, seat) : 0) : int64_t(u.mana);
        if (held < w.manapershot) return 0;
    }
    if (t.airborne) {
        if (w.noairweapon || Units_DefWeaponIsMelee(u.defIndex, k)) return 0;
    } else if (w.toairweapon) {
        return 0;
    }
    const UnitDef *td = DefOf(t);
    if (td) {
        if (Units_GetWeaponDamage(&w, td->damagecategory) < 1) return 0;
        if ((w.specialEffect == 1 && td->cantbecaptured) || (w.specialEffect == 2 && td->cantbestoned) ||
            (w.specialEffect == 3 && td->cantbefrozen))
            return 0;
    }
    if (w.paralyzer && (t.stunTimer != 0 || (td && td->immunetoparalyzer))) return 0;
    const int64_t a = w.areaofeffect;
    // Small areas skip the count around the target altogether.
    if (a <= 50) return 1;
    int64_t friends = 0, foes = 1;
    CountAround(world, units, count, seat, target, a, &friends, &foes);
    if (a >= 200) {
        // The target is one of the three, so two more foes must stand near it. Desperation does
        // not lift this.
        if (foes < 3) return 0;
        friends *= 3;
    } else {
        friends *= 5;
    }
    // Friends are weighted by now: one friend needs six foes below an area of 200, and four from
    // 200 up. A desperate unit ignores its friends.
    return friends < foes || desperate ? 1 : 0;
}

void AI_ChooseWeapon(GameWorld *world, const Unit *units, int count, int slot, int seat, const UnitDef *def)
{
    if (!units || !def || slot < 0 || slot >= count) return;
    const int weapons = std::min(def->weaponCount, int32_t(3));
    if (weapons <= 1 || !(def->capabilities & UNITCAP_WEAPONSWITCH)) return;
    const Unit &u = units[slot];
    int target = u.targetSlot;
    // A unit on an attack-move may have no target slot yet, so the handle it was sent against
    // stands in.
    if (target < 0 && u.missionKind == MISSION_MOVE && u.attackMoveHandle != 0)
        target = Units_FindByHandle(u.attackMoveHandle);
    const int mission = u.missionKind;
    // The range test relies on the order of the mission values from MISSION_GUARD to MISSION_LOAD.
    const bool busy = (mission >= MISSION_GUARD && mission <= MISSION_LOAD) || mission == MISSION_SEEK_TRANSPORT;
    bool hasTarget = false;
    if (target >= 0 && target < count && !busy) {
        const Unit &t = units[target];
        hasTarget = t.state == UNIT_ALIVE && !t.underConstruction && AI_IsHostile(seat, t.owner);
    }
    // A slot beyond the usable weapons is read as the first.
    const int hand = u.weaponSlot < weapons ? u.weaponSlot : 0;
    int32_t facts[AI_ARMS_VARS] = {};
    facts[0] = hasTarget;
    facts[1] = hand;
    if (hasTarget) {
        const Unit &t = units[target];
        const int desperate = (def->commander || AI_IsMonarchDef(def)) && int64_t(u.hp) < u.maxHp / 3;
        facts[3] = AI_WeaponSlotUsable(world, units, count, slot, seat, def, 1, target, desperate);
        facts[4] = AI_WeaponSlotUsable(world, units, count, slot, seat, def, 2, target, desperate);
        // Filled in only when one shot of the first weapon takes at least half the target's
        // remaining health, such as 150 damage against 300; otherwise both facts stay 0.
        if (hand == 0 && def->weapons[0].defaultDamage >= t.hp / 2) {
            facts[5] = Everyday(def->weapons[1]);
            facts[6] = weapons >= 3 && Everyday(def->weapons[2]);
        }
    } else {
        const WeaponDef &w = def->weapons[hand];
        // With no target, asks whether the weapon in hand is cheap enough to keep: with 200
        // maximum mana, a shot may cost up to a tenth, 20.
        facts[2] = Everyday(w) && !w.paralyzer && 0.1f * u.maxMana >= float(w.manapershot);
    }
    const char *reason = nullptr;
    const int mode = AI_PlanArms(facts, &reason);
    int chosen = -1;
    switch (mode) {
    case MODE_PRIMARY: chosen = 0; break;
    case MODE_SECONDARY: chosen = 1; break;
    case MODE_SPECIAL: chosen = 2; break;
    case MODE_LET_GO:
        // Goes back to the first weapon only on a draw of 0; any other draw keeps the present one.
        if (AI_NextRandom(10) == 0) chosen = 0;
        break;
    default: break;
    }
    // A mode without a choice leaves -1 and changes nothing, and a third weapon is refused to a
    // unit that has two.
    if (chosen < 0 || chosen == hand || chosen >= weapons || !Units_SetWeapon(slot, chosen)) return;
    if (AI_TraceEnabled())
        fprintf(stderr, "AI %d: %s takes %s, %s\n", seat, def->unitname, def->weapons[chosen].name,
                reason ? reason : "");
}
