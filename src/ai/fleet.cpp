// Fleets: a cut-off seat's warships fight at sea. Once a think the fleet
// is measured against the hostile ships and shore structures it can reach
// and given one mode (hunt, shell, escort a crossing ferry, or stand); the
// unit walk then orders every fleet ship by it.
#include <algorithm>
#include <cstdio>

#include "ai/ai.h"
#include "ai/fight_terms.h"
#include "units/orders.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/route_layers.h"
#include "world/world.h"

using namespace aiterms;
using namespace aifight;

// Measures a cut-off seat's fleet against what it can reach and turns the result into orders for
// each ship. AI_AssessFleet goes first: it fills a FleetPlan with slots and points and lets
// AI_PlanFleet choose the mode from a row of numbers. Mode and plan then reach AI_OrderFleetShip
// through AI_FighterStep's context, once for each fleet ship. The plan names units by slot, with
// -1 for none, so the slots are tested again before use. Both halves leave out hurt ships and
// ships without a reachable landing spot, and those tests must stay in step.
int32_t AI_MaxWeaponRange(const UnitDef *def)
{
    int32_t r = 0;
    if (!def) return 0;
    for (int i = 0; i < std::clamp(def->weaponCount, 0, int(UNITDEF_WEAPON_SLOTS)); i++)
        r = std::max(r, def->weapons[i].range);
    return r;
}

// A naval ship counts only where its landing spot near the wave target lies
// in its own water.
static int LandingSpotInReach(GameWorld *world, int seat, const Unit &u, const UnitDef *d)
{
    int32_t x = 0, z = 0;
    if (!AI_FindLandingSpot(world, seat, u.defIndex, &x, &z)) return 0;
    return Route_SameRegion(world, AI_DefMoveClass(world, d), d->maxslope, u.x, u.z, x, z);
}

static int IsPresentHostile(GameWorld *world, const Unit &u, int seat)
{
    if (u.state != UNIT_ALIVE || u.underConstruction || u.owner < 1 || u.owner > 8) return 0;
    if (!AI_IsSeatInPlay(world, u.owner) || !AI_IsHostile(seat, u.owner)) return 0;
    const UnitDef *d = DefOf(u);
    return d && !d->isfeature;
}

// The plan is cleared into out first, so a caller that gets an early MODE_STAND finds no targets
// in it, not even a ferry that was found before the return.
int AI_AssessFleet(GameWorld *world, const Unit *units, int count, int seat, FleetPlan *out)
{
    FleetPlan plan{-1, -1, 0, 0, -1, -1};
    if (out) *out = plan;
    if (!units || seat < 1 || seat > 8 || !g_AICutOff[seat]) return MODE_STAND;
    count = std::clamp(count, 0, UNIT_MAX);
    const AIPlayer &p = g_AIPlayers[seat];
    for (const AIFerry &f : g_AIFerries[seat]) {
        // Takes the first ferry that is sailing or unloading with no rider handle set. The handle
        // test below rejects a slot that has since passed to another unit.
        if (f.riderHandle != 0 || (f.state != FERRY_SAILING && f.state != FERRY_UNLOADING)) continue;
        if (f.transport < 0 || f.transport >= count) continue;
        const Unit &t = units[f.transport];
        if (t.state != UNIT_ALIVE || t.handle != f.transportHandle || !AI_IsNavalDef(DefOf(t))) continue;
        plan.ferryShip = f.transport;
        break;
    }
    // AI_PlanFleet reads these by position: own ships and their worth, enemy ships and their
    // worth, enemy ship within 1536 of home, shore target found, ferry to escort.
    int32_t situation[AI_FLEET_VARS] = {};
    int64_t sumX = 0, sumZ = 0;
    int ref = -1;
    int32_t refRange = 0;
    for (int s = 0; s < count; s++) {
        const Unit &u = units[s];
        if (u.state != UNIT_ALIVE || u.owner != seat || !AI_IsFleetShip(seat, s, &u) || Hurt(u)) continue;
        const UnitDef *d = DefOf(u);
        if (AI_IsNavalDef(d) && !LandingSpotInReach(world, seat, u, d)) continue;
        situation[0]++;
        situation[1] += AI_WeaponValue(d);
        sumX += u.x;
        sumZ += u.z;
        const int32_t r = AI_MaxWeaponRange(d);
        // The ship with the shortest range becomes the reference. A firing point chosen for its
        // range also suits the longer-ranged ships, and its position and movement class decide
        // which water counts as reachable.
        if (ref < 0 || r < refRange) {
            ref = s;
            refRange = r;
        }
    }
    if (ref < 0) return MODE_STAND;
    // A reference ship means at least one ship was counted, so the division cannot be by zero.
    const int64_t cx = sumX / situation[0], cz = sumZ / situation[0];
    const Unit &ru = units[ref];
    const UnitDef *rd = DefOf(ru);
    const MoveClass *mc = AI_DefMoveClass(world, rd);
    const int slope = rd->maxslope;
    const int fx = mc && mc->FootprintX > 0 ? mc->FootprintX + 4 : 6;
    const int fz = mc && mc->FootprintZ > 0 ? mc->FootprintZ : 2;
    const int lineOfSight = world && world->lineup.lineOfSight;
    const int expendable = world && world->lineup.noMonarchDeath != 0;
    int64_t nearestShip = INT64_MAX, nearestThreat = INT64_MAX, shoreD = INT64_MAX;
    for (int s = 0; s < count; s++) {
        const Unit &e = units[s];
        if (!IsPresentHostile(world, e, seat)) continue;
        const UnitDef *d = DefOf(e);
        const int64_t dist = SqDist(e.x, e.z, cx, cz);
        if (AI_IsNavalDef(d)) {
            if (e.cloaked && e.owner != seat) continue;
            if (lineOfSight && !Fog_IsVisible(world, seat, e.x, e.z)) continue;
            if (!Route_SameRegion(world, mc, slope, ru.x, ru.z, e.x, e.z)) continue;
            if (plan.ferryShip >= 0) {
                const int64_t fd = SqDist(e.x, e.z, units[plan.ferryShip].x, units[plan.ferryShip].z);
                // The threat is the enemy ship nearest to the ferry, and only within 768 of it.
                if (fd <= 589824 && fd < nearestThreat) {
                    nearestThreat = fd;
                    plan.ferryThreat = s;
                }
            }
            situation[2]++;
            situation[3] += AI_WeaponValue(d);
            if (p.homeValid && SqDist(e.x, e.z, p.homeX, p.homeZ) <= 2359296) situation[4] = 1;
            if (dist < nearestShip) {
                nearestShip = dist;
                plan.nearestEnemyShip = s;
            }
            continue;
        }
        // Structures no nearer than the best so far are skipped before the costly ring search. One
        // without a usable firing point leaves shoreD alone, so a farther one can still be chosen.
        if (IsMobile(d) || dist >= shoreD || AI_AssetValue(d, expendable) <= 0) continue;
        // Two thirds of the range is tried before one third: with a range of 600 the rings lie at
        // 400 and 200. The first direction that fits ends the search.
        for (const int64_t ring : {2 * int64_t(refRange) / 3, int64_t(refRange) / 3}) {
            int found = 0;
            for (const auto &dir : kRingDirs) {
                const int64_t px = int64_t(e.x) + ring * dir[0], pz = int64_t(e.z) + ring * dir[1];
                if (px < 0 || pz < 0 || px > INT32_MAX || pz > INT32_MAX) continue;
                if (px / 16 - fx / 2 < 0 || pz / 16 - (fz + 4) / 2 < 0) continue;
                // The same clearance rule as HasMooringRoom: fx by fz + 4 cells, centred on the
                // point.
                const int v = Route_IsPassable(world, mc, slope, int(px / 16 - fx / 2), int(pz / 16 - (fz + 4) / 2));
                if (v < fx || v < fz + 4) continue;
                if (!Route_SameRegion(world, mc, slope, ru.x, ru.z, int(px), int(pz))) continue;
                plan.shoreTarget = s;
                plan.shoreX = int32_t(Align16(px));
                plan.shoreZ = int32_t(Align16(pz));
                shoreD = dist;
                found = 1;
                break;
            }
            if (found) break;
        }
    }
    situation[5] = plan.shoreTarget >= 0;
    situation[6] = plan.ferryShip >= 0;
    const char *reason = nullptr;
    const int mode = AI_PlanFleet(situation, &reason);
    if (AI_TraceEnabled())
        fprintf(stderr, "AI %d: fleet %d worth %d against %d worth %d -> %s (%s)\n", seat, situation[0], situation[1],
                situation[2], situation[3], AI_ModeName(mode), reason ? reason : "");
    if (out) *out = plan;
    return mode;
}

// Counts an order on every call, so callers first check that the ship is not already attacking
// this target.
static void Attack(const Unit *units, int slot, int seat, int target)
{
    Aggro2(slot, units[slot]);
    Units_AiOrderAttack(slot, target);
    CountOrder(seat, units[target].owner, 1);
}

// Returns 0 on every path; the result says nothing about whether an order was given.
int AI_OrderFleetShip(GameWorld *world, const Unit *units, int count, int slot, int seat, const UnitDef *def, int mode,
                      const FleetPlan *plan)
{
    if (!units || !def || slot < 0 || slot >= count || seat < 1 || seat > 8) return 0;
    const Unit &u = units[slot];
    const int idle = u.missionKind == MISSION_NONE;
    const int attacking = u.missionKind == MISSION_ATTACK;
    if (Hurt(u)) {
        // A hurt ship breaks off its attack, or leaves a poor berth when idle. One already moving
        // is left to arrive.
        if (attacking || (idle && !AI_IsGoodParkingSpot(world, units, count, seat, slot)))
            AI_MoveToParkingSpot(world, units, count, seat, slot, -1);
        return 0;
    }
    const FleetPlan none{-1, -1, 0, 0, -1, -1};
    if (!plan) plan = &none;
    // A ship the assessment did not count must not follow the fleet's mode, since the plan's
    // points may lie in other water.
    if (AI_IsNavalDef(def) && !LandingSpotInReach(world, seat, u, def)) mode = MODE_STAND;
    auto valid = [&](int s) { return s >= 0 && s < count && units[s].state == UNIT_ALIVE; };
    if (mode == MODE_ESCORT && valid(plan->ferryShip)) {
        const Unit &f = units[plan->ferryShip];
        if (!valid(plan->ferryThreat)) {
            // Within 576 of the ferry is close enough, and so is a move whose goal lies that near.
            // Other missions, apart from an attack, are left to finish.
            if (SqDist(u.x, u.z, f.x, f.z) <= 331776) return 0;
            if (u.missionKind == MISSION_MOVE && SqDist(u.goalX, u.goalZ, f.x, f.z) <= 331776) return 0;
            if (!idle && u.missionKind != MISSION_MOVE && !attacking) return 0;
            const int64_t dx = int64_t(u.x) - f.x, dz = int64_t(u.z) - f.z;
            const int64_t d = AI_ApproxDistance(dx, dz);
            // The post is about 448 from the ferry on the ship's own side. With dx 1000, dz 0 and
            // d 1000 it is f.x + 448. That is well inside 576, so a ship that arrives is not
            // ordered again while the ferry stays near.
            const int64_t x = d == 0 ? f.x : f.x + dx * 448 / d, z = d == 0 ? f.z : f.z + dz * 448 / d;
            Aggro2(slot, u);
            Units_AiOrderMove(slot, int(Align16(x)), int(Align16(z)));
        } else if (!(attacking && u.targetSlot == plan->ferryThreat)) {
            Attack(units, slot, seat, plan->ferryThreat);
        }
        return 0;
    }
    if (mode == MODE_HUNT && valid(plan->nearestEnemyShip)) {
        if (!(attacking && u.targetSlot == plan->nearestEnemyShip)) Attack(units, slot, seat, plan->nearestEnemyShip);
        return 0;
    }
    // Escorting and hunting may replace a target, so they come above this line; shelling and
    // standing let a running attack continue.
    if (attacking) return 0;
    if (mode == MODE_SHELL && valid(plan->shoreTarget)) {
        const Unit &t = units[plan->shoreTarget];
        const int64_t r = AI_MaxWeaponRange(def);
        // Each ship uses its own longest range here, so one already in range fires from where it
        // is, even while moving. Only idle ships are sent to the firing point.
        if (r * r >= SqDist(u.x, u.z, t.x, t.z)) {
            Attack(units, slot, seat, plan->shoreTarget);
        } else if (idle) {
            Aggro2(slot, u);
            Units_AiOrderMove(slot, plan->shoreX, plan->shoreZ);
        }
        return 0;
    }
    // Also reached when the chosen mode's target has died, so such a ship goes to a mooring once
    // it is idle.
    if (idle && !AI_IsGoodParkingSpot(world, units, count, seat, slot))
        AI_MoveToParkingSpot(world, units, count, seat, slot, -1);
    return 0;
}
