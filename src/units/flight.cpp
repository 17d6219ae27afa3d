// Flight states and air attack patterns. Simulation: runs inside the tick,
// draws only from Rng_Below, takes its trigonometry from Math_*.
#include "units/flight.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/mathx.h"
#include "core/rng.h"
#include "units/combat_upkeep.h"
#include "units/footprints.h"
#include "units/movement.h"
#include "units/orders.h"
#include "units/script_events.h"
#include "units/targeting.h"
#include "units/unit_approach.h"
#include "units/unit_defs.h"
#include "units/unit_ground.h"
#include "units/unit_table.h"
#include "units/weapon_rules.h"
#include "world/fog.h"
#include "world/occupancy.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// Steers aircraft in two layers that share the unit's record. The flight layer lifts and lowers
// the unit, finds landing places and turns away from crowds by setting a flight goal, which
// overrides the mission's goal while it lasts. The attack layer works on attackRunState: a
// hovering attack keeps its distance around the target, and an attack run flies across it, turns
// aside and comes back. The attack steering sets goals each time it is called but advances its
// pattern on even ticks only. Random draws are part of the simulation, so their number and order
// must stay the same.
constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 2.0f * kPi;

// A full turn is 65536, and the cast keeps the low 16 bits, so sums of angles wrap by themselves.
// Both 49152 and -16384 give minus a quarter turn.
float Radians(int32_t a16)
{
    float a = float(uint16_t(a16)) * kTwoPi / 65536.0f;
    if (a > kPi) a -= kTwoPi;
    return a;
}

// Rounds to the nearest step and does not wrap: minus a quarter turn gives -16384, which Radians
// takes as it is.
int Angle16(float radians) { return int(std::floor(radians * 65536.0f / kTwoPi + 0.5f)); }

// Works in 64 bits, as the square of a distance of 50000 no longer fits in 32.
int64_t DistSq(int64_t ax, int64_t az, int64_t bx, int64_t bz)
{
    return (ax - bx) * (ax - bx) + (az - bz) * (az - bz);
}

// Float to integer, clamped first so that a far point cannot overflow.
int32_t ToInt(float v)
{
    // The negated test also catches a value that is not a number, which becomes 0.
    if (!(v > -2.0e9f)) return v != v ? 0 : -2000000000;
    if (v > 2.0e9f) return 2000000000;
    return int32_t(v);
}

int Side(uint8_t cells) { return cells ? cells : 1; }

// The air timers count on these ticks only, so a timer of 15 lasts about 30 ticks.
bool EvenTick() { return (Units_GetTick() & 1) == 0; }

// A map of 64 or less has no room between the two margins of 32, so clamping is skipped there.
bool BigMap(const GameWorld *w) { return w && w->mapWidth > 64 && w->mapHeight > 64; }

void ClampToMap(int32_t *x, int32_t *z)
{
    const GameWorld *w = World_Get();
    if (!BigMap(w)) return;
    *x = std::clamp<int32_t>(*x, 32, w->mapWidth - 32);
    *z = std::clamp<int32_t>(*z, 32, w->mapHeight - 32);
}

bool Busy(const Unit *u) { return u->missionKind != MISSION_NONE || u->targetSlot >= 0; }

int SlotOf(const Unit *u)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    return u >= units && u < units + count ? int(u - units) : -1;
}

// The weapon's own distance wins, and 0 means that it has none.
int HoverDistance(const UnitDef *d, const WeaponDef *w)
{
    return w && w->hoverattackdistance ? w->hoverattackdistance : d->hoverattackdistance;
}

// Measures from unit to unit when there is a target unit; for an attack on a point it keeps the
// distance given.
int64_t TargetDistance(const Unit *u, int target, int64_t d2)
{
    const Unit *t = Units_GetRecord(target);
    return target >= 0 && t ? Units_TargetDistanceSq(u, t) : d2;
}

// r and m are distances but g is a squared one, and both ends are included: with r = 200 and m =
// 50, g may run from 2500 to 40000. A range of 0 or less reaches nothing.
int InRange(int64_t r, int64_t m, int64_t g) { return !(r <= 0 || r * r < g || (m > 0 && g < m * m)); }

// State 0 makes the steering functions start their pattern afresh.
void ClearAirRecord(Unit *u)
{
    u->attackRunState = 0;
    u->airTimer = 0;
    u->airPassCount = 0;
    u->attackRunFlags = 0;
    u->airWaypointX = u->airWaypointZ = 0;
}

// A crowded attacker of its own accord may turn to the nearest other target.
bool TryOtherTarget(Unit *u, int slot, const UnitDef *def)
{
    // The draw stands last in the chain, so it is taken only when the other conditions hold.
    // Moving it would shift all later random numbers.
    if (u->attackOrigin != 0 || u->standingOrder != 2 || u->missionKind == MISSION_SUPPRESS || Rng_Below(2) != 0)
        return false;
    const int c = Units_FindNearestTarget(u, slot, Units_EngageRadius(u, def), Units_CurrentWeapon(u, def));
    if (c < 0 || c == u->targetSlot) return false;
    u->targetSlot = int16_t(c);
    ClearAirRecord(u);
    return true;
}

void EvadeCrowd(Unit *u, int slot)
{
    // Three separate draws keep their order fixed. Draws of 4, 5 and 6 with a footprint of 2 give
    // 17 * 16 = 272.
    const int a = Rng_Below(10);
    const int b = Rng_Below(10);
    const int c = Rng_Below(10);
    Units_FlierEvade(u, slot, (a + b + c + Side(u->footprintW)) * 16);
}

}  // namespace

// ---- Flight states ----

float Units_FlightAltitude(const Unit *u, const UnitDef *d)
{
    if (!u || !d) return 0.0f;
    // The approach to a hovering attack still flies at cruise altitude; only the two states near
    // the target use the hover altitude, with the weapon's value first.
    if (u->attackRunState == AIR_HOVER_REPLACE || u->attackRunState == AIR_HOVER_CIRCLE) {
        const WeaponDef *w = Units_CurrentWeapon(u, d);
        if (w && w->hoverattackaltitude != 0) return float(w->hoverattackaltitude);
        return float(d->hoverattackaltitude);
    }
    return float(d->cruisealt);
}

int Units_FlierIsMoving(const Unit *u, const UnitDef *d)
{
    if (!u || !d || !(d->maxvelocity > 0.0f)) return 0;
    // Speed as a percentage of half the top speed. With a maxvelocity of 10 the unit counts as
    // moving from 0.55 per tick.
    const float ratio = u->speedPerTick * 100.0f / (d->maxvelocity * 0.5f);
    return ratio >= 11.0f;
}

void Units_BeginFlight(Unit *u, const UnitDef *d, GameWorld *world)
{
    if (!u || !d || !d->canfly) return;
    // Takes off as soon as there is something to do. airborne is set before the occupancy update,
    // so that the update meets the new state.
    if (!u->airborne && (u->activity == 1 || Busy(u))) {
        u->airborne = 1;
        Units_StartScript(u, "BeginFlight", nullptr, 0);
        Units_UpdateMobileOccupancy(SlotOf(u));
    }
    float target = 0.0f;
    int32_t occupy = 1;
    if (u->airborne) {
        target = Units_FlightAltitude(u, d);
        occupy = 5;
    } else if (u->lift > 0.0f) {
        occupy = 5;
    } else if (world && world->seaLevel > 0) {
        const int ground = Terrain_GetHeight(world, u->x, u->z);
        if (ground < world->seaLevel) occupy = 4;
        else if (ground + d->waterline == world->seaLevel) occupy = 2;
    }
    // The script runs only when the code changes, not on each call.
    if (occupy != u->sfxOccupancy) {
        u->sfxOccupancy = uint8_t(occupy);
        Units_StartScript(u, "setSFXoccupy", &occupy, 1);
    }
    // Half of maxvelocity per call and at least 0.5: a maxvelocity of 8 climbs by 4. The min and
    // max below stop exactly at the target, so a landing ends at a lift of 0.
    const float step = std::max(0.5f, d->maxvelocity * 30.0f / 60.0f);
    if (u->lift < target) u->lift = std::min(target, u->lift + step);
    else if (u->lift > target) u->lift = std::max(target, u->lift - step);
}

// Returns 1 and overwrites the goal while a flight goal is active. On 0 the outputs are untouched
// and the mission's own goal stands.
int Units_SteerAir(Unit *u, int slot, const UnitDef *d, int *hasGoal, int32_t *goalX, int32_t *goalZ)
{
    if (!u || !d || !d->canfly) return 0;
    const bool even = EvenTick();
    if (even && u->scatterLimit > 0) u->scatterLimit--;
    if (!u->airborne) {
        u->flightState = FLIGHT_NONE;
        return 0;
    }
    const int64_t r = u->arrivalRadius;
    const bool arrived = DistSq(u->x, u->z, u->flightGoalX, u->flightGoalZ) <= r * r;
    uint8_t st = u->flightState;
    // An evasion runs until it arrives, even when orders come in. A landing flight is dropped for
    // new work, and clearing landingRetries makes the next search start from a new anchor.
    if (st == FLIGHT_EVADING) {
        if (arrived) st = FLIGHT_NONE;
    } else if (st >= FLIGHT_TO_SPOT && Busy(u)) {
        st = FLIGHT_NONE;
        u->landingRetries = 0;
    }
    if (st == FLIGHT_BRAKING && !Units_FlierIsMoving(u, d)) st = FLIGHT_NONE;
    if ((st == FLIGHT_TO_SPOT || st == FLIGHT_SEARCHING) && arrived) st = FLIGHT_AT_SPOT;
    u->flightState = st;

    if (st == FLIGHT_NONE || st == FLIGHT_AT_SPOT) {
        if (even) {
            const bool idle = !(hasGoal && *hasGoal) && !Busy(u);
            // The crowding a mission puts up with: 7 for work at a fixed place, 4 for the others
            // listed. For a mission in neither group, -1 turns evasion off.
            int limit = -1;
            switch (u->missionKind) {
            case MISSION_BUILD:
            case MISSION_REPAIR:
            case MISSION_RECLAIM:
            case MISSION_RAISE: limit = 7; break;
            case MISSION_NONE:
            case MISSION_MOVE:
            case MISSION_ATTACK:
            case MISSION_PATROL:
            case MISSION_GUARD:
            case MISSION_SUPPRESS: limit = 4; break;
            default: break;
            }
            // An attack may be interrupted for crowding only before it starts, or in a hovering
            // attack still flagged as far from its target.
            const bool attackAllows = u->attackRunState == 0 ||
                                      (u->attackRunState < AIR_RUN_APPROACH && (u->attackRunFlags & AIR_FLAG_FAR));
            if (limit >= 0 && u->airCrowding > limit && attackAllows) {
                Units_FlierEvade(u, slot, (Rng_Below(15) + Side(u->footprintW)) * 16);
            } else if (idle && u->scatterLimit == 0) {
                // A unit still moving first brakes toward a point 32 ahead. One that is slow, or
                // has reached its landing spot, tries to land.
                if (u->flightState == FLIGHT_NONE && Units_FlierIsMoving(u, d)) {
                    Units_SetFlightGoal(u, FLIGHT_BRAKING, u->x + ToInt(32.0f * Math_Sin(u->heading)),
                                        u->z - ToInt(32.0f * Math_Cos(u->heading)), 8);
                } else {
                    u->flightState = FLIGHT_NONE;
                    Units_EndFlight(u, slot, d);
                }
            }
        }
    }
    // Read again, because the evasion, braking or landing search above may have just set a goal,
    // which then applies in this same tick.
    if (u->flightState == FLIGHT_NONE || u->flightState == FLIGHT_AT_SPOT) return 0;
    if (hasGoal) *hasGoal = 1;
    if (goalX) *goalX = u->flightGoalX;
    if (goalZ) *goalZ = u->flightGoalZ;
    return 1;
}

// Tries the present place, then twelve random spots, then a wider search. If the unit can land,
// only its state changes here; Units_BeginFlight lowers it over the following calls.
void Units_EndFlight(Unit *u, int slot, const UnitDef *d)
{
    if (!u || !d) return;
    GameWorld *world = World_Get();
    if (Units_CanLandAt(world, u, slot, d, u->x, u->z)) {
        u->airborne = 0;
        u->flightState = FLIGHT_NONE;
        u->landingRetries = 0;
        if (d->capabilities & UNITCAP_TRANSPORT) Units_StartScript(u, "EndTransport", nullptr, 0);
        Units_StartScript(u, "BeginLanding", nullptr, 0);
        Units_UpdateMobileOccupancy(slot);
        return;
    }
    const int fx = Side(u->footprintW), fz = Side(u->footprintH);
    // The square of candidates widens with each try: the offset before snapping runs from -56 to
    // 72 at first and from -232 to 248 at the last. The cell arithmetic lines the footprint up
    // with the grid.
    for (int i = 0; i < 12; i++) {
        const int dx = Rng_Below(129 + 32 * i);
        const int dz = Rng_Below(129 + 32 * i);
        const int sx = 8 * fx + 16 * Map_CellOf(u->x + dx - 8 * fx - 16 * i - 56);
        const int sz = 8 * fz + 16 * Map_CellOf(u->z + dz - 8 * fz - 16 * i - 56);
        if (Units_CanLandAt(world, u, slot, d, sx, sz)) {
            Units_SetFlightGoal(u, FLIGHT_TO_SPOT, sx, sz, 8);
            return;
        }
    }
    // The first failure fixes an anchor and a random direction. Each later one turns by a third of
    // a circle (65536 / 3 is about 21845), so the search visits three points 160 from the anchor
    // instead of drifting away.
    if (u->landingRetries == 0) {
        u->searchAnchorX = u->x;
        u->searchAnchorZ = u->z;
        u->searchAngle = uint16_t(Rng_Below(65536));
    } else {
        u->searchAngle = uint16_t(u->searchAngle - 21845);
    }
    // Stops at 255, since falling back to 0 would pick a new anchor.
    if (u->landingRetries < 255) u->landingRetries++;
    const float a = Radians(u->searchAngle);
    Units_SetFlightGoal(u, FLIGHT_SEARCHING, u->searchAnchorX + ToInt(160.0f * Math_Sin(a)),
                        u->searchAnchorZ - ToInt(160.0f * Math_Cos(a)), 64);
}

int Units_CanLandAt(GameWorld *world, const Unit *u, int slot, const UnitDef *d, int x, int z)
{
    if (!world) return 1;
    if (!u || !d) return 0;
    const int w = Side(u->footprintW), h = Side(u->footprintH);
    const int cx = Map_CellOf(x - 8 * w + 8), cz = Map_CellOf(z - 8 * h + 8);
    // The footprint must end short of the map's last row and column of cells.
    if (cx < 0 || cz < 0 || cx + w >= world->mapWidth / 16 || cz + h >= world->mapHeight / 16) return 0;
    // Ground its owner has never seen is taken on trust.
    if (Fog_GetCell(world, u->owner, (cx / 2 + w / 4) * 32, (cz / 2 + h / 4) * 32) == 0) return 1;

    int minDepth = 0, maxDepth = 0;
    Units_DefWaterDepths(world, d, &minDepth, &maxDepth);
    const int sea = world->seaLevel;
    // Depth limits turned into ground heights. With the sea at 75, an amphibious unit with a
    // maximum depth of 20 may stand on ground down to 55.
    const int lowest = !d->amphibious && maxDepth > 0 ? sea : sea - maxDepth;
    const int slope = Units_DefSlopeLimit(world, d);
    for (int row = 0; row < h; row++)
        for (int col = 0; col < w; col++) {
            const int x0 = (cx + col) * 16, z0 = (cz + row) * 16;
            // The definition's slope limit is not applied here but to the four corners below.
            if (!Terrain_IsWalkable(world, x0 + 8, z0 + 8, 255)) return 0;
            const int c[4] = {Terrain_GetHeight(world, x0, z0), Terrain_GetHeight(world, x0 + 16, z0),
                              Terrain_GetHeight(world, x0, z0 + 16), Terrain_GetHeight(world, x0 + 16, z0 + 16)};
            // Within each cell the difference between the highest and lowest corner is the slope,
            // while the two extremes are held against the depth limits.
            const int lo = *std::min_element(c, c + 4), hi = *std::max_element(c, c + 4);
            if (lo < lowest || hi > sea - minDepth || hi - lo > slope) return 0;
        }
    // These cells are rounded down, without the half cell added above. For spots from
    // Units_EndFlight, which lie on the grid, both ways give the same cell.
    const int ox = Map_CellOf(x - 8 * w), oz = Map_CellOf(z - 8 * h);
    if (ox < 0 || oz < 0) return 0;
    if (world->occupancyCells)
        for (int row = 0; row < h; row++)
            for (int col = 0; col < w; col++)
                if (Occupancy_TestCell(world, ox + col, oz + row, u->owner, slot + 1) != 0) return 0;
    return Units_ListAircraftInRect(slot, ox, oz, w, h, nullptr, 0) == 0;
}

// Scores eight directions, an eighth of a turn apart from the heading, and flies toward the one
// with the lowest weight. v is the distance wanted; the callers here pass at least 16, so the
// quarters drawn from it are not zero.
void Units_FlierEvade(Unit *u, int slot, int v)
{
    if (!u) return;
    // Favours the two forward diagonals and puts straight back last. The draw stays below 80 and
    // the steps are 100, so with no neighbours one of those diagonals wins.
    static const int kBias[8] = {100, 0, 100, 200, 300, 200, 100, 0};
    int weight[8];
    for (int j = 0; j < 8; j++) weight[j] = Rng_Below(80) + kBias[j];
    const int h16 = Angle16(u->heading);
    const int w = Side(u->footprintW), h = Side(u->footprintH);
    int16_t near[7];
    const int n = Units_ListAircraftInRect(slot, Map_CellOf(u->x - 8 * w), Map_CellOf(u->z - 8 * h), w, h, near, 7);
    // When more aircraft are found than the list holds, it is not used, and the choice rests on
    // the bias and the draws.
    if (n >= 1 && n <= 7)
        for (int i = 0; i < n; i++) {
            const Unit *o = Units_GetRecord(near[i]);
            if (!o) continue;
            const float nx = float(o->x - u->x), nz = float(o->z - u->z);
            for (int j = 0; j < 8; j++) {
                const float a = Radians(h16 + 8192 * j);
                // The dot product is not negative when the neighbour lies on that side, which
                // makes the direction dearer. A neighbour at the same point raises all eight
                // alike.
                if (nx * Math_Sin(a) - nz * Math_Cos(a) >= 0.0f) weight[j] += 100;
            }
        }
    int dir = 0;
    for (int j = 1; j < 8; j++)
        if (weight[j] < weight[dir]) dir = j;
    // The distance varies by just under a quarter either way: v = 320 gives 241 to 399.
    const int less = Rng_Below(v / 4);
    const int more = Rng_Below(v / 4);
    const int d = v - less + more;
    // Adds up to half an eighth of a turn to either side, so that aircraft making the same choice
    // still spread out.
    const float a = Radians(dir * 8192 + h16 + Rng_Below(8192) - 4096);
    const int radius = (Rng_Below(5) + 5) * 16;
    Units_SetFlightGoal(u, FLIGHT_EVADING, u->x + ToInt(float(d) * Math_Sin(a)), u->z + ToInt(-float(d) * Math_Cos(a)),
                        radius);
}

// ---- Air attack patterns ----

void Units_SetAirWaypoint(Unit *u, int x, int z, int a16, int r)
{
    const float a = Radians(a16);
    u->airWaypointX = x + ToInt(float(r) * Math_Sin(a));
    u->airWaypointZ = z + ToInt(-float(r) * Math_Cos(a));
    // A new waypoint cannot have been reached yet, so that flag goes; the other bits are kept.
    u->attackRunFlags = uint8_t((u->attackRunFlags & ~(AIR_FLAG_WAYPOINT | AIR_FLAG_REACHED)) | AIR_FLAG_WAYPOINT);
}

namespace {

// The direction from the point to the unit, where 0 points toward smaller z. A unit straight
// toward larger x gives 16384.
int AngleFrom(int x, int z, const Unit *u) { return Angle16(Math_Atan2(float(u->x - x), float(-(u->z - z)))); }

// Only the copy is kept inside the map; the stored waypoint stays as it was.
void HoverWaypoint(const Unit *u, int32_t *x, int32_t *z)
{
    *x = u->airWaypointX;
    *z = u->airWaypointZ;
    ClampToMap(x, z);
}

}  // namespace

// Turns the hover state into a goal for movement. hasGoal becomes 2 when the unit is at its
// waypoint and only has to face the target, and 0 when the attack has been given up or moved to
// another target.
void Units_SteerHoverAttack(Unit *u, int slot, const UnitDef *d, int target, int x, int z, int *hasGoal,
                            int32_t *goalX, int32_t *goalZ, int *inRange)
{
    if (!u || !d) return;
    if (u->attackRunState == 0) {
        ClearAirRecord(u);
        u->attackRunState = AIR_HOVER_APPROACH;
    }
    if (EvenTick()) Units_HoverAttackStep(u, slot, d, target, x, z);
    if (u->attackRunState == 0) {
        if (hasGoal) *hasGoal = 0;
        return;
    }
    const WeaponDef *w = Units_CurrentWeapon(u, d);
    const int64_t d2 = DistSq(u->x, u->z, x, z);
    // Until the approach has come near enough, inRange keeps the value the caller gave it.
    if ((u->attackRunFlags & AIR_FLAG_IN_RANGE) && inRange)
        *inRange = InRange(Weapon_Range(w), Weapon_MinRange(w), TargetDistance(u, target, d2));
    const int64_t hd = HoverDistance(d, w);
    if (u->attackRunState == AIR_HOVER_APPROACH) {
        if (hasGoal) *hasGoal = 1;
        // Closer than this the goal outputs are left alone.
        if (d2 > (hd + 144) * (hd + 144)) {
            if (goalX) *goalX = x;
            if (goalZ) *goalZ = z;
        }
        return;
    }
    int32_t wx, wz;
    HoverWaypoint(u, &wx, &wz);
    if (DistSq(u->x, u->z, wx, wz) < 64) {
        if (hasGoal) *hasGoal = 2;
        Units_TurnInPlaceToward(u, d, float(x - u->x), float(z - u->z));
    } else {
        if (hasGoal) *hasGoal = 1;
        if (goalX) *goalX = wx;
        if (goalZ) *goalZ = wz;
    }
}

// Does nothing during an evasion, so the timer stands still too and the pattern resumes where it
// was.
void Units_HoverAttackStep(Unit *u, int slot, const UnitDef *d, int, int x, int z)
{
    if (!u || !d || u->flightState == FLIGHT_EVADING) return;
    if (u->airTimer > 0) u->airTimer--;
    if (u->attackRunFlags & AIR_FLAG_WAYPOINT) {
        int32_t wx, wz;
        HoverWaypoint(u, &wx, &wz);
        if (DistSq(u->x, u->z, wx, wz) < 64)
            u->attackRunFlags = uint8_t((u->attackRunFlags & ~(AIR_FLAG_WAYPOINT | AIR_FLAG_REACHED)) | AIR_FLAG_REACHED);
    }
    const int64_t hd = HoverDistance(d, Units_CurrentWeapon(u, d));
    switch (u->attackRunState) {
    case AIR_HOVER_APPROACH: {
        const int64_t g = DistSq(u->x, u->z, x, z);
        // While the timer runs, only the nearer limit ends the approach; once it is out, the wider
        // one will do. With a hover distance of 100 these are 244 and 260.
        if (u->airTimer > 0 && g > (hd + 144) * (hd + 144)) return;
        u->attackRunFlags &= uint8_t(~(AIR_FLAG_FAR | AIR_FLAG_IN_RANGE));
        if (g > (hd + 160) * (hd + 160)) {
            u->airTimer = 15;
            u->attackRunFlags |= AIR_FLAG_FAR;
            return;
        }
        u->attackRunFlags |= AIR_FLAG_IN_RANGE;
        Units_HoverReplace(u, d, x, z);
        return;
    }
    case AIR_HOVER_REPLACE:
        if (u->airTimer == 0) Units_HoverReplace(u, d, x, z);
        return;
    case AIR_HOVER_CIRCLE:
        // Waits for the timer unless one of the three low flag bits calls for a decision sooner.
        if (u->airTimer > 0 && !(u->attackRunFlags & 7)) return;
        u->attackRunFlags &= uint8_t(~7);
        if (u->airCrowding >= 5) {
            Units_HoverCrowded(u, slot, d);
        } else {
            // A timer of 1 runs out on the next step, which then picks a new waypoint.
            u->attackRunState = AIR_HOVER_REPLACE;
            u->airTimer = 1;
        }
        return;
    default: return;
    }
}

void Units_HoverReplace(Unit *u, const UnitDef *d, int x, int z)
{
    if (!u || !d) return;
    int a16 = AngleFrom(x, z, u);
    // Normally keeps its present bearing from the target; about once in a hundred calls it shifts
    // by less than 2048, a thirty-second of a turn.
    if (Rng_Below(100) == 0) {
        const int s = Rng_Below(2);
        const int k = Rng_Below(2048);
        a16 += s == 1 ? -k : k;
    }
    const int hd = HoverDistance(d, Units_CurrentWeapon(u, d));
    int r = int(Units_ISqrt(uint64_t(DistSq(u->x, u->z, x, z))));
    // A distance within 16 of the wanted one is kept. Otherwise it becomes the wanted distance
    // with -3 to +4 added: 100 gives 97 to 104.
    if (std::abs(r - hd) > 16 || Rng_Below(100) == 0) r = std::abs(3 - hd - Rng_Below(8));
    Units_SetAirWaypoint(u, x, z, a16, r);
    u->attackRunState = AIR_HOVER_CIRCLE;
    u->airTimer = uint8_t(Rng_Below(15) + 15);
}

void Units_HoverCrowded(Unit *u, int slot, const UnitDef *d)
{
    if (!u || !d) return;
    if (u->airPassCount < 255) u->airPassCount++;
    if (TryOtherTarget(u, slot, d)) return;
    EvadeCrowd(u, slot);
    const int e = Rng_Below(5);
    const int f = Rng_Below(5);
    // The sum runs from 1 to 9, so the first crowded pass does not give up and the tenth surely
    // does.
    if (e + f + 1 < u->airPassCount) {
        ClearAirRecord(u);
        u->targetSlot = -1;
        // Only the attack missions end here. Others, such as a patrol, go on without the target.
        if (u->missionKind == MISSION_ATTACK || u->missionKind == MISSION_SUPPRESS) u->missionKind = MISSION_NONE;
        u->attackOrigin = 0;
        Units_ResetRouteState(u);
    } else {
        u->attackRunState = AIR_HOVER_APPROACH;
        u->airTimer = 1;
    }
}

void Units_AirWaypoint(const Unit *u, const UnitDef *d, int32_t *outX, int32_t *outZ)
{
    int32_t x = u ? u->airWaypointX : 0, z = u ? u->airWaypointZ : 0;
    const GameWorld *w = World_Get();
    if (u && d && BigMap(w)) {
        // The radius of the turning circle: distance per tick times ticks per turn, divided by two
        // pi. A speed of 10 and a turnrate of 400 give 260, so the margin is 292.
        int32_t turn = 0;
        if (d->maxvelocity > 0.0f && d->turnrate > 0.0f)
            turn = ToInt(d->maxvelocity * 65536.0f / (d->turnrate * kTwoPi));
        // Capped at a quarter of the map, which keeps the lower bound below the upper one; a map
        // 1024 wide allows 256.
        const int32_t mx = std::min(32 + turn, w->mapWidth / 4), mz = std::min(32 + turn, w->mapHeight / 4);
        x = std::clamp(x, mx, w->mapWidth - mx);
        z = std::clamp(z, mz, w->mapHeight - mz);
    }
    if (outX) *outX = x;
    if (outZ) *outZ = z;
}

void Units_SteerAttackRun(Unit *u, int slot, const UnitDef *d, int target, int x, int z, int *hasGoal,
                          int32_t *goalX, int32_t *goalZ, int *inRange)
{
    if (!u || !d) return;
    // State 0 and the hover states lie below the run states, so a unit coming from either starts a
    // new run aimed at the target.
    if (u->attackRunState < AIR_RUN_APPROACH) {
        u->attackRunState = AIR_RUN_APPROACH;
        u->airTimer = 15;
        u->airPassCount = 0;
        u->attackRunFlags = 0;
        u->airWaypointX = x;
        u->airWaypointZ = z;
    }
    if (EvenTick()) Units_AttackRunStep(u, slot, d, x, z);
    if (u->attackRunState == 0) {
        if (hasGoal) *hasGoal = 0;
        return;
    }
    // A melee weapon reaches 40 at most and has no minimum range.
    const WeaponDef *w = Units_CurrentWeapon(u, d);
    const int64_t g = TargetDistance(u, target, DistSq(u->x, u->z, x, z));
    // Set in each phase of the run, unlike in the hovering attack.
    if (inRange) *inRange = InRange(Weapon_Range(w), Weapon_MinRange(w), g);
    if (hasGoal) *hasGoal = 1;
    int32_t wx, wz;
    Units_AirWaypoint(u, d, &wx, &wz);
    if (goalX) *goalX = wx;
    if (goalZ) *goalZ = wz;
}

void Units_AttackRunStep(Unit *u, int slot, const UnitDef *d, int x, int z)
{
    if (!u || !d || u->flightState == FLIGHT_EVADING) return;
    if (u->airTimer > 0) u->airTimer--;
    int32_t wx, wz;
    Units_AirWaypoint(u, d, &wx, &wz);
    const int64_t f = DistSq(u->x, u->z, wx, wz);
    // Aims at the target's present place again, so the approach follows one that moves.
    auto approachAgain = [&](uint8_t passes) {
        u->attackRunState = AIR_RUN_APPROACH;
        u->airTimer = 15;
        u->airPassCount = passes;
        u->attackRunFlags = 0;
        u->airWaypointX = x;
        u->airWaypointZ = z;
    };
    switch (u->attackRunState) {
    case AIR_RUN_APPROACH: {
        const int64_t length = d->attackrunlength ? d->attackrunlength : Weapon_Range(Units_CurrentWeapon(u, d));
        // The pass starts within half the run length: 300 for a length of 600.
        if (f <= (length / 2) * (length / 2)) {
            Units_BeginPass(u, d, x, z);
            return;
        }
        // The approach is renewed each time the timer runs out, and crowding is looked at only
        // then.
        if (u->airTimer > 0) return;
        if (u->airCrowding >= 5) {
            if (TryOtherTarget(u, slot, d)) return;
            EvadeCrowd(u, slot);
        }
        approachAgain(u->airPassCount);
        return;
    }
    case AIR_RUN_PASS: {
        // Here the low seven bits of the flags hold a random number instead, which makes the
        // arrival distance 128 to 255.
        const int64_t g = (u->attackRunFlags & 0x7F) + 128;
        // With the waypoint flag the pass is still being lined up and is aimed again when the
        // timer ends. Without it, reaching the waypoint ends the pass.
        if (u->attackRunFlags & AIR_FLAG_WAYPOINT) {
            if (u->airTimer > 0 && f > g * g) return;
            Units_BeginPass(u, d, x, z);
        } else if (f <= g * g) {
            Units_BreakOff(u, d);
        }
        return;
    }
    case AIR_RUN_TURN: {
        const int64_t g = (u->attackRunFlags & 0x7F) + 64;
        // Coming back with a pass count of 1 means that the next pass is not lined up again.
        if (f <= g * g) approachAgain(1);
        return;
    }
    default: return;
    }
}

namespace {

// A weapon without a name counts as having no range.
int64_t PassRange(const WeaponDef *w) { return w && w->name[0] ? Weapon_Range(w) : 0; }

}  // namespace

// Puts the waypoint on the far side of the target, half a turn from where the unit is now, so the
// unit flies across it. A run length of 300 and a draw of 50 put it 478 beyond.
void Units_BeginPass(Unit *u, const UnitDef *d, int x, int z)
{
    if (!u || !d) return;
    const int64_t range = PassRange(Units_CurrentWeapon(u, d));
    const int a16 = AngleFrom(x, z, u);
    const int g = Rng_Below(128);
    const int64_t distance = d->attackrunlength > 0 ? Rng_Below(128) + d->attackrunlength + 128 : 3 * range;
    Units_SetAirWaypoint(u, x, z, a16 + 32768, int(distance));
    u->attackRunState = AIR_RUN_PASS;
    u->airTimer = 0;
    // Must follow Units_SetAirWaypoint, whose flag it overwrites; the flag is set again below only
    // for a first pass.
    u->attackRunFlags = uint8_t(g);
    if (u->airPassCount == 0) {
        // Beyond half the range a first pass is flagged to be aimed again. Nearer than that, the
        // count becomes 1 and the line is kept.
        if (DistSq(u->x, u->z, x, z) > (range / 2) * (range / 2)) {
            u->attackRunFlags |= AIR_FLAG_WAYPOINT;
            u->airTimer = 15;
        } else {
            u->airPassCount = 1;
        }
    }
}

// Leaves the pass by a quarter turn to a random side, measured from the unit's own place and
// heading, not from the target. A run length of 300 and a draw of 50 give a distance of 200.
void Units_BreakOff(Unit *u, const UnitDef *d)
{
    if (!u || !d) return;
    const int64_t range = PassRange(Units_CurrentWeapon(u, d));
    const int s = Rng_Below(2);
    const int64_t r = d->attackrunlength > 0 ? Rng_Below(128) + d->attackrunlength / 2 : range;
    const int g = Rng_Below(128);
    Units_SetAirWaypoint(u, u->x, u->z, Angle16(u->heading) + (s == 1 ? 16384 : -16384), int(r));
    u->attackRunState = AIR_RUN_TURN;
    u->airTimer = 0;
    u->attackRunFlags = uint8_t(g);
}
