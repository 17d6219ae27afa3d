// Hostility and visibility between owners and units. Part of the
// simulation: the same world gives the same answers on every machine.
#include "units/hostility.h"

#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/world.h"

namespace {

// Answers who is hostile to whom and who sees what, from the battle setup, the alliance table, the
// fog and the mission seats read through this registered function. Hostility asks mission seats
// first, then alliances, then teams, and the first rule that applies decides. Visibility settles
// ownership and cloaking before it asks the fog. Nothing is cached, so a changed alliance or seat
// counts from the next call.
UnitsMissionSeatFn g_MissionSeats;

}  // namespace

void Units_SetMissionSeatSource(UnitsMissionSeatFn fn) { g_MissionSeats = fn; }

int Units_GetMissionSeat(int seat, UnitMissionSeat *out)
{
    if (!g_MissionSeats || seat < 1 || seat > 10 || !World_Get()) return 0;
    UnitMissionSeat s{};
    if (!g_MissionSeats(seat, &s)) return 0;
    if (seat == 1) s.present = 1;
    if (!s.present) return 0;
    if (out) *out = s;
    return 1;
}

namespace {

// Player 3 without a team number gets 19, so two such players are hostile to each other.
int TeamOf(const GameWorld *world, int p)
{
    if (!world || p < 1 || p > 8) return p;
    const LineupSlot &slot = world->lineup.slots[p - 1];
    if (slot.kind == LINEUP_EMPTY) return 0;
    return slot.team > 0 ? slot.team : p + 16;
}

}  // namespace

int Units_GetPlayerTeam(int p) { return TeamOf(World_Get(), p); }

int Units_AreEnemies(int a, int b)
{
    if (a == b) return 0;
    GameWorld *world = World_Get();
    if (world) {
        UnitMissionSeat s{};
        // The ally role counts only towards player 1, so two ally seats are still compared by
        // alliance and team below.
        if (b == 1 && a >= 2 && a <= 10 && Units_GetMissionSeat(a, &s) && s.relation == MISSION_SEAT_ALLY) return 0;
        if (a == 1 && b >= 2 && b <= 10 && Units_GetMissionSeat(b, &s) && s.relation == MISSION_SEAT_ALLY) return 0;
        // Both directions must be set; a one-sided alliance falls through to the teams.
        if (a >= 1 && a <= 8 && b >= 1 && b <= 8 && world->alliance[a][b] && world->alliance[b][a]) return 0;
    }
    const int ta = TeamOf(world, a), tb = TeamOf(world, b);
    if (ta > 0 && tb > 0) return ta != tb;
    return 1;
}

int Units_IsUncontrolledSeat(int a, int b)
{
    UnitMissionSeat s{};
    return a != b && b >= 2 && b <= 10 && Units_GetMissionSeat(b, &s) && s.relation == MISSION_SEAT_NEUTRAL;
}

int Units_IsSeenBy(GameWorld *world, int player, const Unit *unit)
{
    if (!world) return 1;
    if (!unit) return 0;
    if (Fog_IsSeenBy(world, player, unit->x, unit->z)) return 1;
    int hx = 0, hz = 0;
    // Eight units are half a footprint cell, so 2 by 4 cells reach 16 and 32 from the centre. An
    // odd rotation swaps them below.
    if (const UnitDef *d = Units_GetDef(unit->defIndex)) {
        hx = d->footprintx > 0 ? 8 * d->footprintx : 0;
        hz = d->footprintz > 0 ? 8 * d->footprintz : 0;
    }
    if (unit->rotation & 1) {
        const int t = hx;
        hx = hz;
        hz = t;
    }
    if (!hx && !hz) return 0;
    static const int kCorners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (const auto &c : kCorners)
        if (Fog_IsSeenBy(world, player, unit->x + c[0] * hx, unit->z + c[1] * hz)) return 1;
    return 0;
}

int Units_IsVisibleToPlayer(int player, int slot)
{
    const Unit *u = Units_GetRecord(slot);
    if (!u || u->state == UNIT_FREE) return 0;
    if (u->owner == player) return 1;
    if (u->cloaked) return 0;
    GameWorld *world = World_Get();
    if (world && world->lineup.lineOfSight) return Units_IsSeenBy(world, player, u);
    return 1;
}

int Units_IsVisibleToLocal(const Unit *unit)
{
    if (!unit) return 0;
    GameWorld *world = World_Get();
    if (!world) return 1;
    if (unit->owner == Units_GetLocalPlayer()) return 1;
    const int viewer = Fog_GetViewerSeat();
    // Revealing everything lifts the cloak rule, but the fog test below still runs.
    if (unit->cloaked && !Fog_IsRevealAll()) return unit->owner == viewer;
    return Units_IsSeenBy(world, viewer, unit);
}
