// Who is hostile to whom and who sees which unit: the rules every unit
// module asks about two owners or an owner and a unit. Owners are players
// 1..8 of the battle setup and, in a campaign mission, the mission seats
// 9 and 10 (with player 1's seat roles for 2..10).
#pragma once
#include <cstdint>

struct GameWorld;
struct Unit;

// A mission seat's role as the mission header gives it.
enum : uint8_t { MISSION_SEAT_NEUTRAL = 0, MISSION_SEAT_ALLY = 1, MISSION_SEAT_OPPONENT = 2 };

struct UnitMissionSeat {
    uint8_t present;   // the header gave the seat a role (seat 1 always)
    uint8_t computer;  // a "strategic" role
    uint8_t relation;  // MISSION_SEAT_*
    int32_t colour;    // -1 when not given
};

// The mission code lies above the units; it registers how to read its seat
// records. The function answers 1 and fills out when a mission is loaded and
// the seat (1..10) is in range, else 0. Without one (or with NULL) no
// mission is loaded.
using UnitsMissionSeatFn = int (*)(int seat, UnitMissionSeat *out);
void Units_SetMissionSeatSource(UnitsMissionSeatFn fn);
// 1 and the record when a mission is loaded and seat 1..10 is present.
int Units_GetMissionSeat(int seat, UnitMissionSeat *out);

// 1 when owners a and b are hostile: never to oneself; a present mission
// ally seat is friendly to player 1 only; players 1..8 allied both ways are
// friends; else by team, where a team number of 0 or less is hostile to all.
int Units_AreEnemies(int a, int b);
// Players 1..8 with a world: 0 for an empty setup slot, the slot's team
// when above 0, else p + 16 (a team of its own that no mission seat shares);
// anything else, or no world: p itself.
int Units_GetPlayerTeam(int p);
// 1 when b (2..10) is a present, neutral mission seat other than a.
int Units_IsUncontrolledSeat(int a, int b);
// 1 when the player's fog accepts the unit's centre or, for a def with a
// footprint, one of its four corners; 1 without a world, 0 for no unit.
int Units_IsSeenBy(GameWorld *world, int player, const Unit *unit);
// For mission scripts: own units 1, a foreign cloaked one 0, else
// Units_IsSeenBy when the battle has line of sight, else 1. 0 for a slot
// outside the table or a free one.
int Units_IsVisibleToPlayer(int player, int slot);
// What the local screen may show: 0 for no unit, 1 without a world or for
// the local player's own; a cloaked unit only to its own viewing seat or
// when everything is revealed; else Units_IsSeenBy for the viewing seat.
int Units_IsVisibleToLocal(const Unit *unit);
