// Attack groups and waves: the seat's eight groups and the units' group
// tags, the once-per-think update (membership, stragglers, census, the
// course of every group, new members), the course decision of a launched
// group, and the wave step of the think that launches waves, air strikes,
// raids and ferry landings and pulls a worn army back.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ai/ai.h"
#include "ai/fight_terms.h"
#include "units/orders.h"
#include "units/placement.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/world.h"

using namespace aiterms;
using namespace aifight;

// One census serves all seats. TakeCensus overwrites it whole, so a seat's figures are gone once
// the next seat is counted; read it through CensusOf, which checks the stamp.
AIGroupCensus g_AIGroupCensus;

// Limits just the opening of new groups. The update loops run over all AI_GROUPS, so a group in
// the upper half keeps being steered after the seat is no longer cut off.
static int UsableGroups(int seat) { return g_AICutOff[seat] ? AI_GROUPS : 4; }

static int FirstFreeGroup(int seat)
{
    for (int g = 0; g < UsableGroups(seat); g++)
        if (g_AIGroups[seat][g].state == GROUP_FREE) return g;
    return -1;
}

// The census entry of the seat's group, or NULL when the census was taken
// for another seat or in another think.
static const AIGroupCensusEntry *CensusOf(int seat, int g)
{
    const AIGroupCensus &c = g_AIGroupCensus;
    if (c.seat != seat || c.serial != g_AIThinkSerial || g < 0 || g >= AI_GROUPS) return nullptr;
    return &c.groups[g];
}

static int CensusCount(int seat, int g)
{
    const AIGroupCensusEntry *e = CensusOf(seat, g);
    return e ? e->count : 0;
}

// Gives the mean position of the counted members. On 0 the outputs are left untouched, so callers
// preset them or test the result.
int AI_GroupCentre(int seat, int g, int32_t *x, int32_t *z)
{
    const AIGroupCensusEntry *e = CensusOf(seat, g);
    if (!e || e->count < 1) return 0;
    *x = int32_t(e->sumX / e->count);
    *z = int32_t(e->sumZ / e->count);
    return 1;
}

// Tags hold the group index plus one, so 0 means no group. Carried units still belong, which keeps
// a landing group's passengers in the census; code that needs a unit on the map tests UNIT_ALIVE
// as well.
static int IsTaggedTo(const Unit &u, int slot, int seat, int g)
{
    return slot < AI_UNIT_SLOTS && u.owner == seat && g_AIUnitGroup[slot] == g + 1 &&
           (u.state == UNIT_ALIVE || u.state == UNIT_CARRIED);
}

// Clears tags by owner and tag without asking for the unit's state, so dead slots are released
// too. With null units only the record is reset; tags still pointing at a freed group are dropped
// by CheckMembership in the next update.
void AI_DisbandGroup(const Unit *units, int count, int seat, int g)
{
    if (seat < 0 || seat >= AI_SEATS || g < 0 || g >= AI_GROUPS) return;
    if (units)
        for (int s = 0; s < std::min(count, int(AI_UNIT_SLOTS)); s++)
            if (units[s].owner == seat && g_AIUnitGroup[s] == g + 1) g_AIUnitGroup[s] = 0;
    g_AIGroups[seat][g] = {};
}

// Tells whether a unit may be recruited: alive, finished, unhurt, idle, near home, without a tag,
// and not claimed by a mission, ferry, transport reserve or fleet. Tagging a unit makes this false
// at once, so the recruiting loops can ask again for each slot.
int AI_IsFreeFighter(const AIPlayer *p, const Unit *units, int slot, int seat)
{
    if (!p || !units || slot < 0 || slot >= AI_UNIT_SLOTS) return 0;
    const Unit &u = units[slot];
    if (u.state != UNIT_ALIVE || u.owner != seat || AI_RunsMissionOrders(World_Get(), slot)) return 0;
    if (AI_IsFerryShip(seat, slot) || AI_IsReservedTransport(seat, slot, &u) || AI_IsFleetShip(seat, slot, &u)) return 0;
    if (g_AIUnitGroup[slot] != 0 || u.underConstruction || u.missionKind != MISSION_NONE || Hurt(u)) return 0;
    return IsFighter(DefOf(u)) && AtHome(*p, u.x, u.z);
}

// Drops the farthest member, recomputes the centre from the running sums and repeats until the
// rest are close enough. The members argument must equal the number of tagged units, because it
// divides those sums. Returns the number dropped, and the last member stays.
int AI_TrimStragglers(const Unit *units, int count, int seat, int g, int members)
{
    count = std::min(count, int(AI_UNIT_SLOTS));
    int64_t sumX = 0, sumZ = 0;
    for (int s = 0; s < count; s++)
        if (IsTaggedTo(units[s], s, seat, g)) {
            sumX += units[s].x;
            sumZ += units[s].z;
        }
    // Squared distance allowed per member. A wave of 5 may stretch to 5 * 200000 = 1000000, that
    // is 1000 from the centre; a raid of 2 gets the same reach from 2 * 500000.
    const int64_t spread = g_AIGroups[seat][g].kind == GROUP_RAID ? 500000 : 200000;
    int dropped = 0;
    while (members > 1) {
        const int64_t cx = sumX / members, cz = sumZ / members;
        int far = -1;
        int64_t farD = -1;
        for (int s = 0; s < count; s++) {
            if (!IsTaggedTo(units[s], s, seat, g)) continue;
            const int64_t d = SqDist(units[s].x, units[s].z, cx, cz);
            if (d > farD) {
                farD = d;
                far = s;
            }
        }
        // The limit shrinks with the group: after one of 5 wave members goes, the other 4 are held
        // to 800000, about 894 from their new centre.
        if (far < 0 || farD < members * spread) break;
        g_AIUnitGroup[far] = 0;
        AI_SendHome(units, far, seat);
        sumX -= units[far].x;
        sumZ -= units[far].z;
        members--;
        dropped++;
    }
    return dropped;
}

namespace {
// A wave or escort out in the field (under way or falling back): the groups
// that can take new members or be joined on the way.
bool IsMovingWaveOrEscort(const AIGroup &grp)
{
    return (grp.state == GROUP_UNDER_WAY || grp.state == GROUP_FALLING_BACK) &&
           (grp.kind == GROUP_WAVE || grp.kind == GROUP_ESCORT);
}
}  // namespace

// Picks the moving wave or escort nearest home that has lost members since its size was set, or
// -1. It relies on the current census for the centres, so it must run after TakeCensus in the same
// think.
int AI_PickGroupToReinforce(int seat, const int32_t members[AI_GROUPS])
{
    const AIPlayer &p = g_AIPlayers[seat];
    if (!p.homeValid) return -1;
    int best = -1;
    int64_t bestD = 0;
    for (int g = 0; g < AI_GROUPS; g++) {
        const AIGroup &grp = g_AIGroups[seat][g];
        if (!IsMovingWaveOrEscort(grp)) continue;
        // Empty groups and groups at full size need no reinforcement; of equal distances the lower
        // index wins.
        if (members[g] <= 0 || members[g] >= grp.size) continue;
        int32_t cx = 0, cz = 0;
        if (!AI_GroupCentre(seat, g, &cx, &cz)) continue;
        const int64_t d = SqDist(cx, cz, p.homeX, p.homeZ);
        if (best < 0 || d < bestD) {
            best = g;
            bestD = d;
        }
    }
    return best;
}

// Finds the closest moving group that a unit at the point could join, or -1. The caller's radius
// matters for escorts and groups falling back, where a value below 1 means no limit; advancing
// waves use a limit from their own size.
int AI_FindNearbyGroup(int seat, int32_t x, int32_t z, int32_t radius)
{
    if (seat < 1 || seat > 8) return -1;
    int best = -1;
    int64_t bestD = 0;
    for (int g = 0; g < AI_GROUPS; g++) {
        const AIGroup &grp = g_AIGroups[seat][g];
        if (!IsMovingWaveOrEscort(grp)) continue;
        const int n = CensusCount(seat, g);
        int32_t cx = 0, cz = 0;
        if (n <= 0 || !AI_GroupCentre(seat, g, &cx, &cz)) continue;
        const int64_t d = SqDist(cx, cz, x, z);
        if (grp.state == GROUP_FALLING_BACK || grp.kind == GROUP_ESCORT) {
            if (radius >= 1 && d > int64_t(radius) * radius) continue;
        } else if (d >= int64_t(n + 1) * 200000) {
            continue;
        }
        if (best < 0 || d < bestD) {
            best = g;
            bestD = d;
        }
    }
    return best;
}

// Sends the group under way as a wave at the unit.
static void Aim(AIGroup &g, int32_t player, int32_t slot, int32_t handle, int32_t x, int32_t z)
{
    g.state = GROUP_UNDER_WAY;
    g.kind = GROUP_WAVE;
    g.targetPlayer = player;
    g.targetSlot = slot;
    g.targetHandle = handle;
    g.targetX = x;
    g.targetZ = z;
}

// The handle must match as well as the slot, so another unit that has taken over the slot does not
// pass for the old target. A slot of -1 simply fails.
static int TargetCounts(const Unit *units, int count, int slot, int32_t handle)
{
    return slot >= 0 && slot < count && units[slot].state == UNIT_ALIVE && int32_t(units[slot].handle) == handle;
}

// Gathers the facts about one group, lets AI_PlanGroup choose a mode and carries that mode out.
// With review the group may get a new target or be sent back; defend permits turning it on the
// seat's known attacker. Without a current census entry for the group nothing happens.
void AI_SteerGroup(GameWorld *world, const Unit *units, int count, int seat, int g, int32_t now, int review,
                   int defend)
{
    const int n = CensusCount(seat, g);
    int32_t cx = 0, cz = 0;
    if (n < 1 || !AI_GroupCentre(seat, g, &cx, &cz)) return;
    AIPlayer &p = g_AIPlayers[seat];
    AIGroup &grp = g_AIGroups[seat][g];
    // The attacker must still be alive under the remembered handle, or the group would be aimed at
    // a slot that no longer holds it.
    const int defendHome = defend && p.attackerTick >= 0 && TargetCounts(units, count, p.attackerSlot, p.attackerHandle);
    int found = 0, target = -1;
    if (!defendHome && review) {
        // The search starts from a randomly drawn living member as well as from the centre. The
        // draw runs over the census count, which includes carried units, while the loop counts
        // living ones, so the centre preset in fx and fz stands in when the draw is not met.
        const int32_t r = AI_NextRandom(n);
        int32_t samples[AI_MOVER_SAMPLES];
        int32_t sampleCount = 0;
        int32_t fx = cx, fz = cz;
        for (int s = 0, k = 0; s < std::min(count, int(AI_UNIT_SLOTS)); s++) {
            if (!IsTaggedTo(units[s], s, seat, g) || units[s].state != UNIT_ALIVE) continue;
            AI_AddMoverSample(units, s, DefOf(units[s]), samples, &sampleCount);
            if (k++ == r) {
                fx = units[s].x;
                fz = units[s].z;
            }
        }
        int32_t reachable = 0;
        target = AI_ChooseTarget(world, units, count, seat, cx, cz, fx, fz, samples, sampleCount, &reachable);
        found = target >= 0 && reachable;
    }
    int visible = 0;
    int32_t enemy = 0;
    if (found) {
        const Unit &t = units[target];
        visible = (!t.cloaked || t.owner == seat) &&
                  (!(world && world->lineup.lineOfSight) || Fog_IsVisible(world, seat, t.x, t.z));
        enemy = AI_InfluenceAt(seat, INF_ENEMY_STRENGTH, t.x, t.z);
        // Uses a remembered strength for this same target for 3600 ticks if it exceeds the
        // influence map: with 40 on the map and 90 remembered 3000 ticks ago, the group reckons
        // with 90.
        if (p.targetStrengthHandle == int32_t(t.handle) && p.targetStrengthTick >= 0 &&
            int64_t(now) - p.targetStrengthTick <= 3600)
            enemy = std::max(enemy, p.targetStrength);
    }
    const AIGroupCensusEntry *e = CensusOf(seat, g);
    // The planner reads these by position, so the order must match its variables. The seventh fact
    // holds only in thinks that fall a whole multiple of 5400 ticks after the seat's think slot.
    const int32_t facts[AI_GROUP_VARS] = {grp.kind == GROUP_ESCORT && grp.state == GROUP_UNDER_WAY,
                                          review,
                                          found,
                                          found && visible,
                                          e ? e->worth : 0,
                                          enemy,
                                          (int64_t(now) - AI_GetThinkSlot(world, seat)) % 5400 == 0,
                                          defendHome};
    const char *reason = nullptr;
    const int mode = AI_PlanGroup(facts, &reason);
    // Comes before the review test, so a call with review 0 can still turn a group to defence,
    // which is how AI_UpdateGroups diverts escorts and waves.
    if (mode == MODE_DEFEND) {
        Aim(grp, p.attackerPlayer, p.attackerSlot, p.attackerHandle, p.attackerX, p.attackerZ);
        return;
    }
    if (mode == MODE_ESCORT || !review) return;
    if (mode == MODE_STRIKE && found) {
        const Unit &t = units[target];
        Aim(grp, t.owner, target, int32_t(t.handle), t.x, t.z);
        return;
    }
    // Within 1536 of home (1536 squared is 2359296) there is no way back to make; disbanding frees
    // the members for the next massing group.
    if (p.homeValid && SqDist(cx, cz, p.homeX, p.homeZ) <= 2359296) {
        AI_DisbandGroup(units, count, seat, g);
        return;
    }
    // Keeps the rally point of the first retreat; otherwise it would shift with the centre in
    // every think.
    if (grp.state == GROUP_FALLING_BACK) return;
    // The group gathers where it stands, on a 16-aligned point, while an escort keeps the point it
    // was guarding. This test must precede the change of kind to GROUP_WAVE below.
    if (grp.kind != GROUP_ESCORT) {
        grp.targetX = int32_t(Align16(cx));
        grp.targetZ = int32_t(Align16(cz));
    }
    grp.state = GROUP_FALLING_BACK;
    grp.targetSlot = -1;
    grp.targetHandle = 0;
    grp.kind = GROUP_WAVE;
}

// The seat's members: a member that is not a fighter any more, hurt past
// its draw, or in a freed group loses its tag.
static void CheckMembership(GameWorld *world, const Unit *units, int count, int seat, int32_t members[AI_GROUPS])
{
    for (int s = 0; s < count; s++) {
        const Unit &u = units[s];
        const int t = g_AIUnitGroup[s];
        if (t == 0 || u.owner != seat) continue;
        // The range first: a tag past the table names no group.
        const int inRange = t <= AI_GROUPS;
        // A carried unit keeps its tag only in a landing group; a passenger from another kind of
        // group is dropped by the next test.
        const int aboard = u.state == UNIT_CARRIED && inRange && g_AIGroups[seat][t - 1].kind == GROUP_LANDING;
        if (!aboard && u.state != UNIT_ALIVE) {
            g_AIUnitGroup[s] = 0;
            continue;
        }
        const int keep = !u.underConstruction && inRange && g_AIGroups[seat][t - 1].state != GROUP_FREE &&
                         IsFighter(DefOf(u)) && !AI_RunsMissionOrders(world, s) &&
                         !AI_IsReservedTransport(seat, s, &u) && !AI_IsFleetShip(seat, s, &u);
        int member = 0;
        if (keep) {
            if (aboard || u.maxHp <= 0 || int64_t(u.hp) * 3 >= u.maxHp)
                member = 1;
            else
                member = u.hp >= u.maxHp / (AI_NextRandom(3) + 3);
        }
        if (member)
            members[t - 1]++;
        else
            g_AIUnitGroup[s] = 0;
    }
}

// Must run after membership and trimming, so that dropped units do not pull on the centre or add
// to the worth. The stamp with seat and think serial is what lets CensusOf accept it.
static void TakeCensus(const Unit *units, int count, int seat)
{
    AIGroupCensus &c = g_AIGroupCensus;
    memset(&c, 0, sizeof c);
    c.seat = seat;
    c.serial = g_AIThinkSerial;
    for (int s = 0; s < count; s++) {
        const int t = g_AIUnitGroup[s];
        if (t == 0 || t > AI_GROUPS || !IsTaggedTo(units[s], s, seat, t - 1)) continue;
        AIGroupCensusEntry &e = c.groups[t - 1];
        e.sumX += units[s].x;
        e.sumZ += units[s].z;
        e.count++;
        e.worth += AI_WeaponValue(DefOf(units[s]));
    }
}

// The wave's members that cannot get to its target across the water leave
// it when the seat is cut off from there; 1 when the group emptied.
static int DropNonCrossers(GameWorld *world, const Unit *units, int count, int seat, int g, int32_t *members)
{
    AIGroup &grp = g_AIGroups[seat][g];
    const Unit &t = units[grp.targetSlot];
    int tested = 0, cutOff = 0;
    for (int s = 0; s < count; s++) {
        const Unit &u = units[s];
        if (!IsTaggedTo(u, s, seat, g) || u.state != UNIT_ALIVE) continue;
        const UnitDef *d = DefOf(u);
        if (!d || d->canfly) continue;
        int cannot;
        if (AI_IsNavalDef(d))
            cannot = !Units_CanStandAt(s, grp.targetX, grp.targetZ);
        else
            cannot = !AI_CanReachPoint(world, AI_DefMoveClass(world, d), d->maxslope, s, u.x, u.z, t.x, t.z);
        if (!cannot) continue;
        // The cut-off question is asked once, for the first member that cannot cross. If the seat
        // is not cut off there, the group stays whole and the normal reach test in AI_UpdateGroups
        // decides.
        if (!tested) {
            tested = 1;
            cutOff = AI_IsCutOff(world, units, count, seat, grp.targetX, grp.targetZ);
            if (!cutOff) return 0;
        }
        g_AIUnitGroup[s] = 0;
        (*members)--;
    }
    if (*members > 0) return 0;
    AI_DisbandGroup(units, count, seat, g);
    return 1;
}

// Returns the index of the massing group, or -1 if there is none or the arguments are bad. The
// order is fixed by data: membership gives the counts, trimming corrects them, the census builds
// on both, steering needs the census, and recruits come last so they do not distort this think's
// centres.
int AI_UpdateGroups(GameWorld *world, const Unit *units, int count, int seat, int32_t tick, int crossingAllowed)
{
    if (!units || seat < 1 || seat > 8) return -1;
    count = std::clamp(count, 0, int(AI_UNIT_SLOTS));
    AIPlayer &p = g_AIPlayers[seat];
    int32_t members[AI_GROUPS] = {};
    CheckMembership(world, units, count, seat, members);
    for (int g = 0; g < AI_GROUPS; g++) {
        const AIGroup &grp = g_AIGroups[seat][g];
        if (grp.state == GROUP_FREE || grp.state == GROUP_FALLING_BACK) continue;
        if ((grp.kind == GROUP_WAVE || grp.kind == GROUP_RAID) && members[g] > 1)
            members[g] -= AI_TrimStragglers(units, count, seat, g, members[g]);
    }
    TakeCensus(units, count, seat);
    // An attacker within 1536 of home is a threat; it counts as an attack only when it was not
    // merely found by a scan. Groups already looking for a new course react to the threat, while
    // those with a valid task are diverted only by the attack.
    const int underThreat = p.attackerTick >= 0 && p.homeValid &&
                            SqDist(p.attackerX, p.attackerZ, p.homeX, p.homeZ) <= 2359296;
    const int underAttack = underThreat && !p.attackerFromScan;
    int massing = -1;
    for (int g = 0; g < AI_GROUPS; g++) {
        AIGroup &grp = g_AIGroups[seat][g];
        if (grp.state == GROUP_FREE) continue;
        if (grp.state == GROUP_MASSING) {
            if (members[g] == 0)
                grp = {};
            else
                massing = g;
            continue;
        }
        // A landing group is not steered here, just released when its last member is gone.
        if (grp.kind == GROUP_LANDING) {
            if (members[g] == 0) AI_DisbandGroup(units, count, seat, g);
            continue;
        }
        int32_t cx = 0, cz = 0;
        const int hasCentre = AI_GroupCentre(seat, g, &cx, &cz);
        // Worn out means a third of the launch size or less: of 9, 4 left give 9 < 12 and the
        // group goes on, 3 left give 9 >= 9. Survivors rally only if they are no raid, farther
        // than 1280 from home and on ground without enemy strength; otherwise the group is
        // disbanded.
        if (members[g] == 0 || int64_t(grp.size) >= 3 * int64_t(members[g])) {
            if (members[g] > 0 && grp.kind != GROUP_RAID && hasCentre && p.homeValid &&
                SqDist(cx, cz, p.homeX, p.homeZ) > 1638400 && AI_InfluenceAt(seat, INF_ENEMY_STRENGTH, cx, cz) < 1) {
                if (grp.state != GROUP_FALLING_BACK) {
                    grp.state = GROUP_FALLING_BACK;
                    grp.kind = GROUP_WAVE;
                    grp.targetSlot = -1;
                    grp.targetHandle = 0;
                    grp.targetX = int32_t(Align16(cx));
                    grp.targetZ = int32_t(Align16(cz));
                }
            } else {
                AI_DisbandGroup(units, count, seat, g);
                continue;
            }
        }
        // A group set to fall back just above is caught here too, so it can get a new target in
        // the same think.
        if (grp.state == GROUP_FALLING_BACK) {
            const int nearAttacker = p.attackerTick >= 0 && hasCentre &&
                                     SqDist(cx, cz, p.attackerX, p.attackerZ) <= 2359296;
            AI_SteerGroup(world, units, count, seat, g, tick, 1, underThreat || nearAttacker);
            continue;
        }
        const int targetCounts = TargetCounts(units, count, grp.targetSlot, grp.targetHandle);
        if (grp.kind == GROUP_ESCORT) {
            // While the escorted unit is still building, the group stays with it and leaves only
            // for an attack on home; review 0 prevents a search for other targets.
            if (targetCounts && units[grp.targetSlot].missionKind == MISSION_BUILD) {
                if (underAttack) AI_SteerGroup(world, units, count, seat, g, tick, 0, 1);
            } else {
                AI_SteerGroup(world, units, count, seat, g, tick, 1, underAttack);
            }
            continue;
        }
        // Raids keep the point they were launched at, so no target is checked for them.
        if (grp.kind == GROUP_RAID) continue;
        if (!targetCounts) {
            AI_SteerGroup(world, units, count, seat, g, tick, 1, underThreat);
            continue;
        }
        if (crossingAllowed && DropNonCrossers(world, units, count, seat, g, &members[g])) continue;
        // One living member able to reach the target is enough to go on. If none can, a new course
        // is sought; a cut-off seat skips this, as its crossing is handled separately.
        if (!g_AICutOff[seat]) {
            int any = 0, can = 0;
            for (int s = 0; s < count && !can; s++) {
                if (!IsTaggedTo(units[s], s, seat, g) || units[s].state != UNIT_ALIVE) continue;
                any = 1;
                can = AI_CanReachTarget(world, units, s, DefOf(units[s]), &units[grp.targetSlot]);
            }
            if (any && !can) {
                AI_SteerGroup(world, units, count, seat, g, tick, 1, underThreat);
                continue;
            }
        }
        const Unit &t = units[grp.targetSlot];
        // Follows a moving target, so the group does not march to the place where it was first
        // seen.
        grp.targetX = t.x;
        grp.targetZ = t.z;
        // Only a group closer to home than its target turns back; one that is already past that
        // distance carries on with its attack.
        if (underAttack && hasCentre &&
            SqDist(cx, cz, p.homeX, p.homeZ) < SqDist(t.x, t.z, p.homeX, p.homeZ))
            AI_SteerGroup(world, units, count, seat, g, tick, 0, 1);
    }

    // New members.
    int freeFighters = 0;
    for (int s = 0; s < count; s++) freeFighters += AI_IsFreeFighter(&p, units, s, seat);
    if (freeFighters == 0) return massing;
    // In about one think of ten the whole batch of free fighters goes to a worn group in the field
    // instead of massing.
    if (AI_NextRandom(10) == 0) {
        const int worn = AI_PickGroupToReinforce(seat, members);
        if (worn >= 0) {
            for (int s = 0; s < count; s++)
                if (AI_IsFreeFighter(&p, units, s, seat)) g_AIUnitGroup[s] = uint8_t(worn + 1);
            return massing;
        }
    }
    int asked = 0, nearby = -1;
    for (int s = 0; s < count; s++) {
        if (!AI_IsFreeFighter(&p, units, s, seat)) continue;
        // Opens a massing group at the first recruit if none exists. When no group is free, the
        // nearest moving one is looked up once and shared by the remaining recruits; radius 0
        // lifts the limit for escorts and groups falling back.
        if (massing < 0 && !asked) {
            const int g = FirstFreeGroup(seat);
            if (g >= 0) {
                g_AIGroups[seat][g] = {GROUP_MASSING, GROUP_WAVE, 0, 0, -1, 0, 0, 0, tick};
                massing = g;
            } else {
                asked = 1;
                nearby = AI_FindNearbyGroup(seat, p.homeX, p.homeZ, 0);
            }
        }
        const int into = massing >= 0 ? massing : nearby;
        if (into >= 0) g_AIUnitGroup[s] = uint8_t(into + 1);
    }
    return massing;
}

// ---------------------------------------------------------------------------
// The wave step

static int Label(int seat, int g)
{
    if (g < 0) return 0;
    const int kind = g_AIGroups[seat][g].kind;
    return kind == GROUP_ESCORT ? g * 2 + 2 : kind == GROUP_RAID ? g * 2 + 51 : g * 2 + 21;
}

static int PlanLists(const AIArmyPlan &plan, int mode)
{
    for (int i = 0; i < std::min(plan.modeCount, 4); i++)
        if (plan.modes[i] == mode) return 1;
    return 0;
}

static int IsGroundFighter(const UnitDef *d) { return IsFighter(d) && !d->canfly && !AI_IsNavalDef(d); }

// Updates the groups, measures the army, asks AI_PlanArmy for modes and launches what they call
// for, then checks who should break off. The outputs are reset before the arguments are tested, so
// they are valid even on -1; otherwise the result is the massing group from the update, which may
// have been launched since.
int AI_WaveStep(GameWorld *world, const Unit *units, int count, int seat, int32_t tick, const AIGoalInputs *in,
                AIArmyFacts *facts, AIArmyPicks *picks, AIArmyPlan *plan, int *brokeOff)
{
    *facts = {};
    *picks = {-1, {-1, -1}, 0, 0, 0};
    *plan = {};
    *brokeOff = 0;
    if (!units || seat < 1 || seat > 8) return -1;
    count = std::clamp(count, 0, int(AI_UNIT_SLOTS));
    AIPlayer &p = g_AIPlayers[seat];
    const int cutOff = in && in->cutOff;
    const int massing = AI_UpdateGroups(world, units, count, seat, tick, cutOff && g_AICrossingReady[seat]);
    AI_MeasureArmy(world, units, count, seat, tick, massing, facts, picks);
    // Cleared in each think, so a landing target from earlier does not outlive the cut-off that
    // called for it.
    g_AILandingTargets[seat].slot = -1;

    AIArmyFacts fliers{};
    int flierCount = 0;
    if (cutOff) {
        AI_PickLandingTarget(world, units, count, seat);
        int total = 0, atHome = 0;
        for (int s = 0; s < count; s++) {
            const Unit &u = units[s];
            if (u.state != UNIT_ALIVE || u.owner != seat || u.underConstruction || !IsGroundFighter(DefOf(u)))
                continue;
            total++;
            if (AtHome(p, u.x, u.z) || (u.missionKind == MISSION_MOVE && AtHome(p, u.goalX, u.goalZ))) atHome++;
        }
        int busy = 0, inUse = 0;
        for (const AIFerry &f : g_AIFerries[seat]) {
            inUse += f.state != FERRY_FREE;
            busy += f.state != FERRY_FREE && f.riderHandle == 0;
        }
        int ferryUnit = -1, crossing = g_AICrossingReady[seat];
        // One ferry loads at a time for up to 29 fighters at home, two from 30 and three from 60,
        // and no more than three ferry records may be in use. The first record holds the waiting
        // time for the whole seat.
        if (busy < std::min(atHome / 30 + 1, 3) && inUse < 3 && tick >= g_AIFerries[seat][0].nextFerryTick) {
            ferryUnit = AI_PickFerryTransport(world, units, count, seat);
            crossing = ferryUnit >= 0 || g_AICrossingReady[seat];
        }
        if (total == 0) crossing = 0;
        facts->cutOff = 1;
        facts->ferryReady = ferryUnit >= 0;
        facts->crossingPossible = crossing;
        if (crossing) {
            // Fliers need no ship, so they are planned separately as an ordinary wave. The copy
            // must be taken before the lines below replace the wave's figures with those of the
            // landing.
            fliers = *facts;
            fliers.gathered = fliers.gatheredStrength = 0;
            fliers.cutOff = fliers.ferryReady = fliers.crossingPossible = 0;
            const UnitDef *fd = ferryUnit >= 0 ? DefOf(units[ferryUnit]) : nullptr;
            facts->ferryLoad = fd ? fd->transportcapacity : facts->waveSize;
            // Never asks for more than are at home, nor for less than one: a ship for 12 with 7
            // fighters at home waits for 7.
            facts->ferryLoad = std::min(std::max(1, atHome), facts->ferryLoad);
            facts->waveSize = std::min(std::max(1, atHome), facts->waveSize);
            facts->targetStrength = g_AILandingTargets[seat].threat;
            facts->gathered = facts->gatheredStrength = 0;
            if (massing >= 0)
                for (int s = 0; s < count; s++) {
                    const Unit &u = units[s];
                    const UnitDef *d = DefOf(u);
                    if (u.state != UNIT_ALIVE || !IsTaggedTo(u, s, seat, massing) || u.missionKind != MISSION_NONE ||
                        !d || AI_IsNavalDef(d) || !AtHome(p, u.x, u.z))
                        continue;
                    if (d->canfly) {
                        fliers.gathered++;
                        fliers.gatheredStrength += AI_WeaponValue(d);
                        flierCount++;
                    } else {
                        // Strength is summed for the first shipload only, since no more can land
                        // together, while the count goes on over all idle members.
                        if (facts->gathered < facts->ferryLoad) facts->gatheredStrength += AI_WeaponValue(d);
                        facts->gathered++;
                    }
                }
        }
    }
    AI_PlanArmy(facts, plan);

    if (massing >= 0) {
        int ferry = 0;
        for (int i = 0; i < std::min(plan->modeCount, 4); i++)
            if (plan->modes[i] == MODE_FERRY) {
                ferry = 1;
                AI_StartFerry(world, units, count, seat, massing, tick);
            }
        // Fliers leave by themselves only if no ferry was called for in this think, and they need
        // a wave target of their own.
        if (flierCount > 0 && !ferry && p.waveTargetSlot >= 0) {
            AIArmyPlan air{};
            AI_PlanArmy(&fliers, &air);
            const int g = air.modeCount > 0 && air.modes[0] == MODE_STRIKE ? FirstFreeGroup(seat) : -1;
            if (g >= 0) {
                g_AIGroups[seat][g] = {GROUP_UNDER_WAY, GROUP_WAVE, flierCount, p.waveTargetPlayer, p.waveTargetSlot,
                                       p.waveTargetHandle, p.waveTargetX, p.waveTargetZ, tick};
                for (int s = 0; s < count; s++) {
                    const Unit &u = units[s];
                    const UnitDef *d = DefOf(u);
                    // The same conditions as in the count above, so the number moved agrees with
                    // the size given to the new group.
                    if (u.state != UNIT_ALIVE || !IsTaggedTo(u, s, seat, massing) || !d || !d->canfly ||
                        u.missionKind != MISSION_NONE || !AtHome(p, u.x, u.z))
                        continue;
                    g_AIUnitGroup[s] = uint8_t(g + 1);
                    Aggro2(s, u);
                }
            }
        }
        AIGroup &m = g_AIGroups[seat][massing];
        // The state is checked again because the ferry step above was handed this same group.
        if (PlanLists(*plan, MODE_STRIKE) && p.waveTargetSlot >= 0 && m.state == GROUP_MASSING) {
            int n = 0;
            for (int s = 0; s < count; s++)
                if (IsTaggedTo(units[s], s, seat, massing)) {
                    Aggro2(s, units[s]);
                    n++;
                }
            // The launch size is the yardstick for later wear and reinforcement, so it is set from
            // the members actually tagged now.
            m.size = n;
            Aim(m, p.waveTargetPlayer, p.waveTargetSlot, p.waveTargetHandle, p.waveTargetX, p.waveTargetZ);
        } else if (PlanLists(*plan, MODE_RAID)) {
            const int g = FirstFreeGroup(seat);
            if (g >= 0) {
                // A raid heads for a point, not a unit, hence slot -1. Its one or two fastest
                // fighters are taken over by overwriting their tags.
                g_AIGroups[seat][g] = {GROUP_UNDER_WAY, GROUP_RAID, picks->fastCount, p.waveTargetPlayer, -1, 0,
                                       picks->raidX, picks->raidZ, tick};
                for (int k = 0; k < std::min(picks->fastCount, 2); k++) {
                    const int s = picks->fastest[k];
                    if (s < 0 || s >= count) continue;
                    g_AIUnitGroup[s] = uint8_t(g + 1);
                    Aggro2(s, units[s]);
                }
            }
        }
    }

    // Break-off: the groupless fighters, then every launched group.
    for (int k = -1; k < AI_GROUPS; k++) {
        if (k >= 0 && g_AIGroups[seat][k].state != GROUP_UNDER_WAY && g_AIGroups[seat][k].state != GROUP_FALLING_BACK)
            continue;
        // Fresh facts with no massing figures, so the verdict rests on the strengths around this
        // group. Index -1 stands for fighters without a group, which have nothing to disband.
        AIArmyFacts f{};
        f.hasTarget = 1;
        f.beat90 = facts->beat90;
        AI_GroupCellStrength(units, count, seat, k, &f);
        AIArmyPlan fp{};
        AI_PlanArmy(&f, &fp);
        if (fp.modeCount < 1 || fp.modes[0] != MODE_FALL_BACK) continue;
        *brokeOff = 1;
        if (AI_TraceEnabled())
            fprintf(stderr, "AI %d: group %d breaks off, %d in the field worth %d against %d\n", seat, Label(seat, k),
                    f.groupAway, f.groupOwnStrength, f.groupEnemyStrength);
        if (k >= 0) AI_DisbandGroup(units, count, seat, k);
    }
    return massing;
}

void AI_TraceWave(int seat, const AIArmyFacts *facts, const AIArmyPicks *picks, const AIArmyPlan *plan)
{
    if (!AI_TraceEnabled() || seat < 1 || seat > 8 || !facts || !plan) return;
    const AIPlayer &p = g_AIPlayers[seat];
    fprintf(stderr, "AI %d: wave %d/%d massed of %d, value %d against %d, field %d value %d against %d -> %s (%s)\n",
            seat, facts->gathered, facts->waveSize, facts->fighters, facts->gatheredStrength, facts->targetStrength,
            facts->groupAway, facts->groupOwnStrength, facts->groupEnemyStrength,
            AI_ModeName(plan->modeCount > 0 ? plan->modes[0] : 0), plan->reason ? plan->reason : "");
    // Count, worth and place come from the census taken during the update, but state and target
    // are current. A group opened later in the same think has no members there and is usually left
    // out until the next one.
    for (int g = 0; g < AI_GROUPS; g++) {
        const AIGroup &grp = g_AIGroups[seat][g];
        const AIGroupCensusEntry *e = CensusOf(seat, g);
        int32_t cx = 0, cz = 0;
        if (grp.state == GROUP_FREE || !e || e->count < 1 || !AI_GroupCentre(seat, g, &cx, &cz)) continue;
        fprintf(stderr, "AI %d: group %d mode %d kind %d with %d worth %d at (%d,%d) for (%d,%d) target %d threat %d\n",
                seat, Label(seat, g), grp.state, grp.kind, e->count, e->worth, cx, cz, grp.targetX, grp.targetZ,
                grp.targetSlot, p.attackerTick >= 0 ? 1 : 0);
    }
    if (facts->raidTarget && picks)
        fprintf(stderr, "AI %d: soft corner at (%d,%d), weakness %d\n", seat, picks->raidX, picks->raidZ,
                AI_SoftSpotAt(seat, picks->raidX, picks->raidZ));
}
