// Unit missions: the kinds a unit's mission takes, and ending one.
// Stand-in until the per-tick unit step is built: only the kinds and
// Units_ClearMission.
#pragma once
#include <cstdint>

enum UnitMissionKind : int16_t {
    MISSION_NONE = 0,
    MISSION_MOVE = 1,
    MISSION_ATTACK = 2,
    MISSION_BUILD = 3,
    MISSION_PATROL = 4,
    MISSION_GUARD = 5,
    MISSION_REPAIR = 6,
    MISSION_RECLAIM = 7,
    MISSION_LOAD = 8,
    MISSION_UNLOAD = 9,
    MISSION_ATTACK_GROUND = 10,
    MISSION_SEEK_TRANSPORT = 12,
};

// Ends a live unit's mission without a result: no target, nothing being
// built, the goal where it stands, no speed, the route forgotten. Other
// slots are left alone.
void Units_ClearMission(int slot);
