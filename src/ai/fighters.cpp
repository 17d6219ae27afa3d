// Fighter orders: the fighter branch of the think's unit walk (defending
// home, joining groups or walking home, engaging the nearest enemy, moving
// with the group) and the small tests and order routines the group, fleet,
// ferry and builder code share. Orders go straight to the unit actions.
#include <algorithm>
#include <cstdio>

#include "ai/ai.h"
#include "ai/fight_terms.h"
#include "core/mathx.h"
#include "core/text.h"
#include "units/orders.h"
#include "units/placement.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_grid.h"
#include "units/unit_missions.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/route_layers.h"
#include "world/world.h"

using namespace aiterms;
using namespace aifight;

// Chooses and issues the orders of one computer seat's fighters, one unit at a time.
// AI_FighterStep is the way in: it hands reserved transports and fleet ships to their own
// routines, then tries defending home, joining a group or walking home, engaging the nearest
// enemy, and last the group's own movement. A stage that settles the unit ends the step, so the
// order of stages is their priority. The stages share the per-seat records and g_AIUnitGroup,
// which holds a unit's group index plus one, with 0 for none. Distances are compared squared, so
// 2359296 stands for 1536.
int AI_IsFerryShip(int seat, int slot)
{
    if (seat < 1 || seat > 8 || slot < 0) return 0;
    for (const AIFerry &f : g_AIFerries[seat])
        if (f.state != FERRY_FREE && f.transport == slot) return 1;
    return 0;
}

// Reserved only for a seat with g_AICutOff set and a def with the ferry flag. A loaded transport,
// or one that is no warship, counts at once; an empty one carrying both flags counts only if its
// slot is in the seat's reserved list.
int AI_IsReservedTransport(int seat, int slot, const Unit *u)
{
    if (seat < 1 || seat > 8 || !u || !g_AICutOff[seat] || !AI_DefHasCensusFlag(u->defIndex, CENSUS_FERRY)) return 0;
    if (u->cargoCount > 0 || !AI_DefHasCensusFlag(u->defIndex, CENSUS_WARSHIP)) return 1;
    const AIReservedTransports &r = g_AIReservedTransports[seat];
    // At most three entries are read, even when count is larger.
    for (int i = 0; i < std::min(r.count, 3); i++)
        if (r.slots[i] == slot) return 1;
    return 0;
}

// A finished, empty warship of a cut-off seat that neither works a ferry slot nor is reserved. A
// def with both flags therefore moves between fleet and reserve as the reserved list changes.
int AI_IsFleetShip(int seat, int slot, const Unit *u)
{
    if (seat < 1 || seat > 8 || !u || !g_AICutOff[seat] || u->underConstruction || u->cargoCount > 0) return 0;
    if (!AI_DefHasCensusFlag(u->defIndex, CENSUS_WARSHIP)) return 0;
    return !AI_IsFerryShip(seat, slot) && !AI_IsReservedTransport(seat, slot, u);
}

// The bounds are tested first, so -1 may be passed for no unit. Alive says nothing about whether
// the slot still holds the same unit as before.
static int ValidSlot(const Unit *units, int count, int slot)
{
    return slot >= 0 && slot < count && units[slot].state == UNIT_ALIVE;
}

// A mobile ground unit reaches the point only inside its region.
static int RegionHolds(GameWorld *world, const Unit &u, const UnitDef *def, int32_t x, int32_t z)
{
    // Fliers and immobile units are not bound to a region and pass without asking the route
    // layers.
    if (!IsMobile(def) || def->canfly) return 1;
    return Route_SameRegion(world, AI_DefMoveClass(world, def), def->maxslope, u.x, u.z, x, z);
}

// Returns 1 when the defence has settled the unit, so the caller stops there, and 0 when the unit
// is free for the later stages.
int AI_DefendHome(GameWorld *world, const Unit *units, int count, int slot, int seat, const AIPlayer *rec, int ally)
{
    if (!units || !rec || seat < 1 || seat > 8 || slot < 0 || slot >= count) return 0;
    const AIPlayer &p = g_AIPlayers[seat];
    const Unit &u = units[slot];
    if (!p.homeValid) return 0;
    // The unit is released only when it is more than 1536 from home and also more than 1536 from
    // the attacker's recorded position; being near either one is enough to respond.
    if (SqDist(u.x, u.z, p.homeX, p.homeZ) > 2359296 && SqDist(u.x, u.z, rec->attackerX, rec->attackerZ) > 2359296)
        return 0;
    // A unit already attacking keeps its target, whatever it is, and still counts as settled.
    if (u.missionKind == MISSION_ATTACK) return 1;
    // With the ally flag set only idle units answer, so marching ones are not pulled out of their
    // moves.
    if (ally && u.missionKind != MISSION_NONE) return 0;
    const int a = rec->attackerSlot;
    const int valid = ValidSlot(units, count, a);
    // If the attacker's slot is no longer alive the reach test is skipped, and the unit goes to
    // look at the recorded position instead.
    if (valid && !AI_CanReachTarget(world, units, slot, DefOf(u), &units[a])) return 0;
    Aggro2(slot, u);
    if (valid && AI_CanSeeTarget(world, seat, &units[a]) && Units_HasWeaponFor(slot, a)) {
        Units_AiOrderAttack(slot, a);
        CountOrder(seat, rec->attackerPlayer, 1);
    } else {
        // A unit already walking to that exact point keeps its order, so the move is neither
        // reissued nor counted again on the next think.
        if (u.missionKind == MISSION_MOVE && u.goalX == rec->attackerX && u.goalZ == rec->attackerZ) return 1;
        Units_AiOrderMove(slot, rec->attackerX, rec->attackerZ);
        CountOrder(seat, rec->attackerPlayer, 0);
    }
    g_AIOrdersGiven[seat]++;
    return 1;
}

// Attacks the target if it is seen and a weapon fits it, otherwise walks to x, z. The region and
// reach tests come first and apply to both cases; failing either leaves the unit's present mission
// untouched.
void AI_AttackOrApproach(GameWorld *world, const Unit *units, int count, int slot, int seat, const UnitDef *def,
                         int targetSeat, int targetSlot, int32_t x, int32_t z)
{
    if (!units || !def || slot < 0 || slot >= count || targetSlot < 0 || targetSlot >= count) return;
    const Unit &u = units[slot];
    if (!RegionHolds(world, u, def, x, z)) return;
    if (!AI_CanReachTarget(world, units, slot, def, &units[targetSlot])) return;
    Aggro2(slot, u);
    if (AI_CanSeeTarget(world, seat, &units[targetSlot]) && Units_HasWeaponFor(slot, targetSlot)) {
        Units_AiOrderAttack(slot, targetSlot);
        CountOrder(seat, targetSeat, 1);
    } else {
        Units_AiOrderMove(slot, x, z);
        CountOrder(seat, targetSeat, 0);
    }
}

// When the lineup sets noMonarchDeath no unit counts as a monarch here, which lifts the chase
// limits in AI_EngageNearest.
static int IsMonarchUnit(const GameWorld *world, const Unit &u, const UnitDef *def)
{
    const int expendable = world && world->lineup.noMonarchDeath != 0;
    return (def->commander || AI_IsMonarchDef(def)) && !expendable && u.owner >= 1 && u.owner <= 8;
}

// Looks at the first three weapons only, unlike AI_MaxWeaponRange, which goes over every slot.
// Without a def or weapons the result is 0.
int32_t AI_LongestOfFirstWeapons(const UnitDef *def)
{
    int32_t r = 0;
    if (!def) return 0;
    for (int i = 0; i < std::min(def->weaponCount, 3); i++) r = std::max(r, def->weapons[i].range);
    return r;
}

// Finds the nearest hostile unit that passes every test and gives a leashed attack order on it.
// Returns 1 only if that order was accepted.
int AI_EngageNearest(GameWorld *world, const Unit *units, int count, int slot, const UnitDef *def)
{
    if (!units || !def || slot < 0 || slot >= count) return 0;
    const Unit &u = units[slot];
    // Relies on the order of the mission values: anything numbered above MISSION_MOVE is left
    // alone. Idle and moving units may engage unless their standing order is 0.
    if (u.missionKind > MISSION_MOVE || u.standingOrder == 0) return 0;
    int64_t reach = def->sightdistance;
    for (int i = 0; i < std::min(def->weaponCount, int(UNITDEF_WEAPON_SLOTS)); i++)
        reach = std::max<int64_t>(reach, def->weapons[i].range);
    // The margin is added to the longer of sight and weapon range. With a reach of 300 a fighter
    // searches 1100 and a builder 700, but either one below a quarter of its hit points only 460.
    int64_t radius = reach + (IsBuilder(def) ? 400 : 800);
    if (u.maxHp > 0 && u.hp < u.maxHp / 4) radius = reach + 160;
    const int monarch = IsMonarchUnit(world, u, def);
    const int64_t longest = AI_LongestOfFirstWeapons(def);
    const int lineOfSight = world && world->lineup.lineOfSight;
    const int owner = u.owner;
    const AIPlayer &home = g_AIPlayers[owner < AI_SEATS ? owner : 0];
    // One static buffer serves all calls, so the function must not be entered again while a search
    // is running.
    static int32_t found[UNIT_MAX];
    // The radius and the corners are held inside the 32-bit range because the grid query takes
    // plain ints; the sums before that are done in 64 bits.
    const int64_t r = std::min<int64_t>(radius, INT32_MAX / 2);
    int n = Units_GridQueryRect(int(std::max<int64_t>(u.x - r, INT32_MIN)), int(std::max<int64_t>(u.z - r, INT32_MIN)),
                                int(std::min<int64_t>(u.x + r, INT32_MAX)), int(std::min<int64_t>(u.z + r, INT32_MAX)),
                                found, UNIT_MAX);
    // A negative result from the grid makes the loop walk the whole unit table, with the loop
    // index itself as the candidate slot.
    const bool scan = n < 0;
    if (scan) n = count;
    // Starting one above the squared radius with best at -1 admits targets exactly on the radius
    // and nothing beyond. This also trims the corners of the square the grid returned.
    int64_t bestD = radius * radius + 1;
    int best = -1;
    for (int i = 0; i < n; i++) {
        const int c = scan ? i : found[i];
        if (c == slot || c < 0 || c >= count) continue;
        const Unit &t = units[c];
        if (t.state != UNIT_ALIVE || t.owner < 1 || t.owner > 8) continue;
        if (!AI_IsSeatInPlay(world, t.owner) || !AI_IsHostile(owner, t.owner)) continue;
        const int64_t d = SqDist(u.x, u.z, t.x, t.z);
        // On equal distance the lower slot wins, so the result does not depend on the order in
        // which the grid lists units. Testing distance here also spares farther candidates the
        // sight, weapon and reach tests below.
        if (d > bestD || (d == bestD && c > best)) continue;
        if (t.cloaked && t.owner != owner) continue;
        if (lineOfSight && !Fog_IsVisible(world, owner, t.x, t.z)) continue;
        if (!Units_HasWeaponFor(slot, c) || !Units_IsTargetWithinLeash(slot, c)) continue;
        // A monarch may leave its weapon range only for a target near home, by a limit of 1280, or
        // 480 under g_AINarrowChase. If that target is also more than 480 from home, or no home is
        // known, its own influence there must at least equal the enemy's.
        if (monarch && d > longest * longest) {
            if (!AI_IsNearHome(owner, t.x, t.z, g_AINarrowChase ? 480 : 1280)) continue;
            if ((!home.homeValid || SqDist(t.x, t.z, home.homeX, home.homeZ) > 230400) &&
                AI_InfluenceAt(owner, INF_OWN_STRENGTH, t.x, t.z) < AI_InfluenceAt(owner, INF_ENEMY_STRENGTH, t.x, t.z))
                continue;
        }
        if (!AI_CanReachTarget(world, units, slot, def, &t)) continue;
        bestD = d;
        best = c;
    }
    // A refused order returns 0 as well, so AI_FighterStep carries on with the unit's group
    // orders.
    if (best < 0 || !Units_AiOrderAttackLeashed(slot, best)) return 0;
    CountOrder(owner, units[best].owner, 1);
    return 1;
}

// Sends ships to a mooring and other units to a random spot near home, or to the home point itself
// when no spot is found.
void AI_SendHome(const Unit *units, int slot, int seat)
{
    if (!units || seat < 1 || seat > 8 || slot < 0) return;
    const AIPlayer &p = g_AIPlayers[seat];
    if (!p.homeValid) return;
    const Unit &u = units[slot];
    // Coordinates are whole numbers, so this means a goal within 800 of home. Without it a unit on
    // its way would be given a new random spot each time.
    if (u.missionKind == MISSION_MOVE && SqDist(u.goalX, u.goalZ, p.homeX, p.homeZ) < 640001) return;
    GameWorld *world = World_Get();
    int32_t x = p.homeX, z = p.homeZ;
    int32_t count = 0;
    Units_GetTable(&count);
    if (world && AI_IsNavalDef(DefOf(u))) {
        // Ships get the wider limit of 2048 because AI_FindParkingSpot may place a mooring that
        // far from home.
        if (u.missionKind == MISSION_MOVE && SqDist(u.goalX, u.goalZ, p.homeX, p.homeZ) <= 4194304) return;
        if (SqDist(u.x, u.z, p.homeX, p.homeZ) <= 4194304 && AI_IsGoodParkingSpot(world, units, count, seat, slot))
            return;
        // If no mooring is found the ship gets no order; the home point is no substitute for a
        // ship.
        if (AI_FindParkingSpot(world, units, count, seat, slot, -1, &x, &z)) Units_AiOrderMove(slot, x, z);
        return;
    }
    // Fliers always take this fallback, since AI_PickSpotNearHome refuses them, and so fly to the
    // exact home point.
    if (!AI_PickSpotNearHome(world, units, slot, seat, &x, &z)) {
        x = p.homeX;
        z = p.homeZ;
    }
    Units_AiOrderMove(slot, x, z);
}

// Returns 1 while the builder is fleeing or already on its way home, and 0 when it may go on
// working.
int AI_BuilderFlee(const Unit *units, int slot, int seat, const UnitDef *def)
{
    if (!units || !def || seat < 1 || seat > 8 || slot < 0) return 0;
    const AIPlayer &p = g_AIPlayers[seat];
    const Unit &u = units[slot];
    if (!p.homeValid || u.maxHp <= 0) return 0;
    // A builder whose first weapon has its mana ready holds out longer. With 400 maximum hit
    // points it flees below 50 when ready and below 100 otherwise; at half mana or less these
    // become 100 and 200. The 0.01 allows for mana a rounding error short of the cost.
    const int divisor = def->weaponCount > 0 && u.mana + 0.01f >= float(def->weapons[0].manapershot) ? 8 : 4;
    int64_t limit = u.maxHp;
    if (u.maxMana > 0 && u.maxMana >= 2 * u.mana) limit *= 2;
    if (u.hp >= limit / divisor) return 0;
    // Low health alone is not enough: there must be enemy strength where it stands, and it must be
    // more than 320 from home.
    if (AI_InfluenceAt(seat, INF_ENEMY_STRENGTH, u.x, u.z) <= 0) return 0;
    if (SqDist(u.x, u.z, p.homeX, p.homeZ) <= 102400) return 0;
    if (u.missionKind == MISSION_MOVE && SqDist(u.goalX, u.goalZ, p.homeX, p.homeZ) <= 102400) return 1;
    if (u.missionKind == MISSION_BUILD) {
        // The pending build is asked for before the mission is cleared, because it is read from
        // the unit. Dropping such a build also resets the count cache's owner to -1.
        if (AI_PendingBuildDef(&u) >= 0) g_AICountCache.builtFor = -1;
        Units_ClearMission(slot);
    }
    AI_MoveNearHome(slot, seat);
    return 1;
}

// A move to within 160 of home on each axis: two draws of the generator.
void AI_MoveNearHome(int slot, int seat)
{
    // Nothing is checked here: the caller must pass a seat within the table whose home is known,
    // as AI_BuilderFlee does.
    const AIPlayer &p = g_AIPlayers[seat];
    g_AIRandState = g_AIRandState * 1664525u + 1013904223u;
    const int32_t a = int32_t(g_AIRandState >> 8);
    g_AIRandState = g_AIRandState * 1664525u + 1013904223u;
    const int32_t b = int32_t(g_AIRandState >> 8);
    // The remainder runs from 0 to 640, so 0 gives -160, 320 gives 0 and 640 gives 160. The first
    // draw is used for x and the second for z; swapping them changes the spot for the same
    // generator state.
    Units_AiOrderMove(slot, p.homeX + (a % 641 - 320) / 2, p.homeZ + (b % 641 - 320) / 2);
}

// Tagged, alive units of the seat in the group.
static int CountMembers(const Unit *units, int count, int seat, int group)
{
    // The walk stops at AI_UNIT_SLOTS because group tags are kept only for those slots.
    int n = 0;
    for (int s = 0; s < std::min(count, int(AI_UNIT_SLOTS)); s++)
        if (units[s].state == UNIT_ALIVE && units[s].owner == seat && g_AIUnitGroup[s] == group + 1) n++;
    return n;
}

// Turns a massing group into the escort of a builder that is putting up a site-bound building far
// from home. If any condition fails the group stays as it is. The members start walking when
// AI_FighterStep next sees them idle.
void AI_StartEscort(const Unit *units, int count, int seat, int builder, int group, int32_t tick)
{
    if (!units || seat < 1 || seat > 8 || builder < 0 || builder >= count) return;
    const AIPlayer &p = g_AIPlayers[seat];
    const Unit &b = units[builder];
    // The building is taken from g_AILastBuildDef and not from the builder, so this must be called
    // while that global still names this builder's order.
    if (!p.homeValid || b.missionKind != MISSION_BUILD || !AI_IsSiteBoundDef(Units_GetDef(g_AILastBuildDef))) return;
    if (group < 0 || group >= AI_GROUPS || g_AIGroups[seat][group].state != GROUP_MASSING) return;
    if (!AI_IsFarFromHome(seat, b.goalX, b.goalZ)) return;
    const int members = CountMembers(units, count, seat, group);
    if (members < 2) return;
    for (int s = 0; s < std::min(count, int(AI_UNIT_SLOTS)); s++)
        if (units[s].state == UNIT_ALIVE && units[s].owner == seat && g_AIUnitGroup[s] == group + 1)
            Aggro2(s, units[s]);
    AIGroup &g = g_AIGroups[seat][group];
    g.targetSlot = builder;
    g.size = members;
    g.state = GROUP_UNDER_WAY;
    g.kind = GROUP_ESCORT;
    g.targetPlayer = seat;
    g.targetHandle = int32_t(b.handle);
    g.tick = tick;
    // At least 1, so a site on the home point does not divide by zero below.
    const int64_t d = std::max<int64_t>(1, AI_ApproxDistance(int64_t(b.goalX) - p.homeX, int64_t(b.goalZ) - p.homeZ));
    const GameWorld *world = World_Get();
    auto place = [&](int64_t site, int64_t home, int64_t side) {
        // The post lies about 160 beyond the site, on the side away from home. With home at 1000,
        // the site at 3000 and d at 2000, v is 3160, which aligns down to 3152. The result is kept
        // 32 inside the map, and the lower bound wins if the two conflict.
        int64_t v = site + (site - home) * 160 / d;
        if (world) v = std::min(v, side - 32);
        return int32_t(v < 32 ? 32 : Align16(v));
    };
    g.targetX = place(b.goalX, p.homeX, world ? world->mapWidth : 0);
    g.targetZ = place(b.goalZ, p.homeZ, world ? world->mapHeight : 0);
}

// Footprint cells of a unit's movement class: (footprint x, else 2 / the def's).
static int ClassFootprint(const MoveClass *mc, const UnitDef *def)
{
    if (mc && mc->FootprintX > 0) return mc->FootprintX;
    return def->footprintx > 0 ? def->footprintx : 2;
}

// Makes up to ten random tries for a spot the unit can stand on and walk to. The outputs are
// written only on success, so a caller needs its own fallback.
int AI_PickSpotNearHome(GameWorld *world, const Unit *units, int slot, int seat, int32_t *outX, int32_t *outZ)
{
    if (!world || !units || slot < 0 || seat < 1 || seat > 8) return 0;
    const Unit &u = units[slot];
    const UnitDef *def = DefOf(u);
    if (!def || def->canfly) return 0;
    const AIPlayer &p = g_AIPlayers[seat];
    int32_t r = def->commander ? 400 : IsBuilder(def) ? 560 : 800;
    // Below a quarter of its hit points a unit stays closer. A fifth of 400, 560 or 800 is never
    // above 160, so all three radii end at 160.
    if (u.maxHp > 0 && int64_t(u.hp) * 4 < u.maxHp) r = std::max(160, r / 5);
    const MoveClass *mc = AI_DefMoveClass(world, def);
    const int fp = ClassFootprint(mc, def);
    for (int tries = 0; tries < 10; tries++) {
        const int32_t distance = AI_NextRandom(r);
        g_AIRandState = g_AIRandState * 1664525u + 1013904223u;
        // Sixteen bits times this factor cover one full turn, from 0 to about 6.283. Every try
        // draws a distance and an angle even if the spot is then rejected, so failed tries move
        // the generator on too.
        const float angle = float((g_AIRandState >> 8) & 0xFFFF) * 9.58738e-5f;
        const int64_t x = Align16(int64_t(p.homeX) - int64_t(Math_Sin(angle) * float(distance)));
        const int64_t z = Align16(int64_t(p.homeZ) - int64_t(Math_Cos(angle) * float(distance)));
        if (x < 32 || z < 32 || x > INT32_MAX || z > INT32_MAX) continue;
        if (x / 16 < fp / 2 || z / 16 < fp / 2) continue;
        // The test starts at the footprint's low corner: for x 800 and a footprint of 3 that is
        // cell 50 - 1 = 49. The value returned must be at least the footprint's width.
        if (Route_IsPassable(world, mc, def->maxslope, int(x / 16 - fp / 2), int(z / 16 - fp / 2)) < fp) continue;
        if (!Route_SameRegion(world, mc, def->maxslope, u.x, u.z, int(x), int(z))) continue;
        *outX = int32_t(x);
        *outZ = int32_t(z);
        return 1;
    }
    return 0;
}

// Room for a boat at the point: fx x (fz + 4) passable cells around it.
static int HasMooringRoom(GameWorld *world, const MoveClass *mc, int slope, int64_t px, int64_t pz)
{
    // Only fx includes the margin of 4 already; fz gets it where it is used. Without a class both
    // sides come to 6 cells. A 4 by 6 class needs 8 by 10.
    const int fx = mc && mc->FootprintX > 0 ? mc->FootprintX + 4 : 6;
    const int fz = mc && mc->FootprintZ > 0 ? mc->FootprintZ : 2;
    if (px / 16 < fx / 2 || pz / 16 < (fz + 4) / 2) return 0;
    const int v = Route_IsPassable(world, mc, slope, int(px / 16 - fx / 2), int(pz / 16 - (fz + 4) / 2));
    // One clearance value is held against both sides, so the longer side decides.
    return v >= fx && v >= fz + 4;
}

// Searches square rings around home, 128 apart and out to 2048, and takes the first spot that
// passes, which favours the nearer rings. With avoid at -1 no unit is kept clear of; the outputs
// are written only on success.
int AI_FindParkingSpot(GameWorld *world, const Unit *units, int count, int seat, int slot, int avoid, int32_t *outX,
                       int32_t *outZ)
{
    if (!units || seat < 1 || seat > 8 || slot < 0 || slot >= count) return 0;
    const Unit &u = units[slot];
    const UnitDef *def = DefOf(u);
    const AIPlayer &p = g_AIPlayers[seat];
    if (!def || !p.homeValid) return 0;
    const MoveClass *mc = AI_DefMoveClass(world, def);
    const int slope = def->maxslope;
    const int hasAvoid = avoid >= 0 && avoid < count;
    // The first pass wants 20 by 20 open cells. Only when no ring offers that does the second pass
    // settle for bare mooring room.
    for (int pass = 1; pass >= 0; pass--)
        for (int64_t ring = 128; ring <= 2048; ring += 128)
            for (int64_t o = -ring; o <= ring; o += 128) {
                // The four candidates are the points at offset o on the top, bottom, left and
                // right sides of the ring.
                const int64_t cands[4][2] = {{p.homeX + o, p.homeZ - ring},
                                             {p.homeX + o, p.homeZ + ring},
                                             {p.homeX - ring, p.homeZ + o},
                                             {p.homeX + ring, p.homeZ + o}};
                for (const auto &c : cands) {
                    const int64_t px = Align16(c[0]), pz = Align16(c[1]);
                    if (SqDist(px, pz, p.homeX, p.homeZ) > 4194304) continue;
                    if (px < 0 || pz < 0 || px > INT32_MAX || pz > INT32_MAX) continue;
                    if (pass == 1) {
                        if (px / 16 - 10 < 0 || pz / 16 - 10 < 0) continue;
                        if (Route_IsPassable(world, mc, slope, int(px / 16 - 10), int(pz / 16 - 10)) < 20) continue;
                    } else if (!HasMooringRoom(world, mc, slope, px, pz)) {
                        continue;
                    }
                    // The spot must be more than 768 from the avoided unit and, further down, more
                    // than 160 from the ship itself, so that the order really moves it away.
                    if (hasAvoid && SqDist(px, pz, units[avoid].x, units[avoid].z) <= 589824) continue;
                    if (!Route_SameRegion(world, mc, slope, u.x, u.z, int(px), int(pz))) continue;
                    if (AI_IsMooringCrowded(units, count, slot, int32_t(px), int32_t(pz))) continue;
                    if (hasAvoid && SqDist(px, pz, u.x, u.z) <= 25600) continue;
                    *outX = int32_t(px);
                    *outZ = int32_t(pz);
                    return 1;
                }
            }
    return 0;
}

// Judges the place where the ship lies now: it needs mooring room and no yard near, with 384
// squared as the limit.
int AI_IsGoodParkingSpot(GameWorld *world, const Unit *units, int count, int seat, int slot)
{
    if (!units || slot < 0 || slot >= count) return 0;
    const Unit &u = units[slot];
    const UnitDef *def = DefOf(u);
    if (!def || !HasMooringRoom(world, AI_DefMoveClass(world, def), def->maxslope, u.x, u.z)) return 0;
    return !AI_YardNear(units, count, seat, u.x, u.z, 147456);
}

void AI_MoveToParkingSpot(GameWorld *world, const Unit *units, int count, int seat, int slot, int avoid)
{
    int32_t x = 0, z = 0;
    if (AI_FindParkingSpot(world, units, count, seat, slot, avoid, &x, &z)) Units_AiOrderMove(slot, x, z);
}

// ---------------------------------------------------------------------------
// The fighter branch of the unit walk

static int MissionBlocksFighter(int kind)
{
    // These are work and transport jobs that a fighter order would break off.
    switch (kind) {
    case MISSION_BUILD: case MISSION_REPAIR: case MISSION_RECLAIM:
    case MISSION_LOAD: case MISSION_UNLOAD: case MISSION_SEEK_TRANSPORT: return 1;
    default: return 0;
    }
}

static int PlanLists(const AIArmyPlan *plan, int mode)
{
    if (!plan) return 0;
    for (int i = 0; i < std::min(plan->modeCount, 4); i++)
        if (plan->modes[i] == mode) return 1;
    return 0;
}

// Keeps an empty, finished transport waiting near home. Only idle and attacking ones are touched,
// so a move under way is completed first.
static void ReservedTransportStep(GameWorld *world, const Unit *units, int count, int slot, int seat,
                                  const UnitDef *def)
{
    const AIPlayer &p = g_AIPlayers[seat];
    const Unit &u = units[slot];
    if (!p.homeValid || u.cargoCount > 0 || u.underConstruction) return;
    if (u.missionKind != MISSION_NONE && u.missionKind != MISSION_ATTACK) return;
    const int64_t d = SqDist(u.x, u.z, p.homeX, p.homeZ);
    // An attack is allowed to run within 2048 of home; beyond that the transport is called back.
    if (u.missionKind == MISSION_ATTACK && d <= 4194304) return;
    if (def->canfly && d >= 36865) {
        Units_AiOrderMove(slot, p.homeX, p.homeZ);
        return;
    }
    if (d <= 4194304 && AI_IsGoodParkingSpot(world, units, count, seat, slot)) return;
    AI_MoveToParkingSpot(world, units, count, seat, slot, -1);
}

void AI_FighterStep(GameWorld *world, const Unit *units, int count, int slot, int seat, const UnitDef *def,
                    const AIFighterContext *ctx)
{
    if (!units || !def || !ctx || seat < 1 || seat > 8 || slot < 0 || slot >= count) return;
    const Unit &u = units[slot];
    if (IsBuilder(def) || MissionBlocksFighter(u.missionKind)) return;
    const AIPlayer &p = g_AIPlayers[seat];
    // Both ship tests come before the weapon test below, so an unarmed transport still gets its
    // waiting orders.
    if (AI_IsReservedTransport(seat, slot, &u)) {
        ReservedTransportStep(world, units, count, slot, seat, def);
        return;
    }
    if (AI_IsFleetShip(seat, slot, &u)) {
        AI_OrderFleetShip(world, units, count, slot, seat, def, ctx->fleetMode, ctx->fleet);
        return;
    }
    if (!IsMobile(def) || def->weaponCount <= 0) return;
    // An attack on a target out of reach must be stopped before the defence is tried, because
    // AI_DefendHome takes any attacking unit as settled.
    if (u.missionKind == MISSION_ATTACK && ValidSlot(units, count, u.targetSlot) &&
        !AI_CanReachTarget(world, units, slot, def, &units[u.targetSlot]))
        Units_OrderStop(slot);
    if (ctx->attacker && AI_DefendHome(world, units, count, slot, seat, ctx->attacker, ctx->allyAttacker)) return;
    int g = slot < AI_UNIT_SLOTS ? g_AIUnitGroup[slot] - 1 : -1;
    if (g < 0 && !AtHome(p, u.x, u.z)) {
        // A unit away from home without a group goes back if the attack was broken off or it is
        // hurt. Otherwise only an idle one is handled: it joins a group found within 1536, or goes
        // home.
        if (ctx->brokeOff || Hurt(u)) {
            AI_SendHome(units, slot, seat);
            return;
        }
        if (u.missionKind == MISSION_NONE) {
            g = AI_FindNearbyGroup(seat, u.x, u.z, 1536);
            if (g < 0) {
                AI_SendHome(units, slot, seat);
                return;
            }
            g_AIUnitGroup[slot] = uint8_t(g + 1);
        }
    }
    if (u.missionKind == MISSION_ATTACK) return;
    // This comes before the idle test because moving units may engage too, which lets a marching
    // fighter turn on an enemy it passes.
    if (AI_EngageNearest(world, units, count, slot, def)) return;
    if (AI_HoldBackLeader(units, count, slot, seat, g)) return;
    if (u.missionKind != MISSION_NONE) return;
    // Fleet ships have already left the step, so this concerns other armed naval units of a
    // cut-off seat. They wait at a mooring until their group is past massing.
    if (g_AICutOff[seat] && AI_IsNavalDef(def) && (g < 0 || g_AIGroups[seat][g].state == GROUP_MASSING)) {
        if (!AI_IsGoodParkingSpot(world, units, count, seat, slot)) {
            AI_MoveToParkingSpot(world, units, count, seat, slot, -1);
            return;
        }
    }
    // On the hold step fighters within 1536 of home stay put; those farther out still follow their
    // group.
    if (ctx->armyStep == GACT_HOLD + 1 && p.homeValid && SqDist(u.x, u.z, p.homeX, p.homeZ) <= 2359296) return;
    if (g < 0) return;
    const AIGroup &grp = g_AIGroups[seat][g];
    if (grp.state == GROUP_MASSING) {
        int role = 0;
        // A raid plan gives role 2 to the two fastest picks, and other plans give role 1 to the
        // nearest pick. While the group masses, only a unit whose role yields scout mode is sent
        // at the wave target.
        if (PlanLists(ctx->plan, MODE_RAID))
            role = ctx->picks && (ctx->picks->fastest[0] == slot || ctx->picks->fastest[1] == slot) ? 2 : 0;
        else
            role = ctx->picks && ctx->picks->nearest == slot ? 1 : 0;
        if (AI_UnitModeFromPlan(ctx->plan, role, AtHome(p, u.x, u.z)) == MODE_SCOUT)
            AI_AttackOrApproach(world, units, count, slot, seat, def, p.waveTargetPlayer, p.waveTargetSlot,
                                p.waveTargetX, p.waveTargetZ);
        return;
    }
    if (grp.kind == GROUP_RAID) {
        if (SqDist(u.x, u.z, grp.targetX, grp.targetZ) > 9216) {
            if (!RegionHolds(world, u, def, grp.targetX, grp.targetZ)) return;
            Aggro2(slot, u);
            Units_AiOrderMove(slot, grp.targetX, grp.targetZ);
            CountOrder(seat, grp.targetPlayer, 0);
        } else {
            // Within 96 of the raid's target the unit leaves the group, so the next think treats
            // it as ungrouped.
            g_AIUnitGroup[slot] = 0;
        }
        return;
    }
    if (grp.kind == GROUP_LANDING) return;
    if (grp.kind == GROUP_WAVE && grp.state == GROUP_UNDER_WAY) {
        AI_AttackOrApproach(world, units, count, slot, seat, def, grp.targetPlayer, grp.targetSlot, grp.targetX,
                            grp.targetZ);
        return;
    }
    // What remains, such as an escort, closes up to within 192 of the group's point. These moves
    // are not entered in the tally against other seats.
    if (SqDist(u.x, u.z, grp.targetX, grp.targetZ) > 36864 && RegionHolds(world, u, def, grp.targetX, grp.targetZ)) {
        Aggro2(slot, u);
        Units_AiOrderMove(slot, grp.targetX, grp.targetZ);
    }
}
