// The campaign mission record that lives inside the GameWorld for a whole
// battle: seat roles, unit limit, placements, conditions and the allowed
// unit list. Filled and freed by the battle code (battle/mission.h); read
// here by the units, the computer player and the battle rules.
#pragma once
#include <cstdint>

#include "core/str.h"

constexpr int MISSION_PLAYERS = 10;         // players 1..10; index 0 is no player
constexpr int MISSION_MAX_CONDITIONS = 18;  // one per condition key

enum MissionRelation : uint8_t { MISSION_NEUTRAL = 0, MISSION_ALLY = 1, MISSION_OPPONENT = 2 };

struct MissionPlayerRole {
    uint8_t takesPart;
    uint8_t computer;  // played by the computer player
    uint8_t relation;  // MissionRelation, relative to player 1
    uint8_t pad;
    int32_t logo;      // colour index, -1 when none is given
};

// One parsed step of a scripted order text.
struct MissionParsedOrder {
    int32_t kind;     // 0..13
    char letter;      // as written
    char name[64];
    int32_t a, b, c;
    float value;      // "v" only
};

// One unit placed at the start.
struct MissionPlacement {
    char section[32];
    char unitType[32];
    char ident[64];
    int32_t player;   // -1 when missing
    int32_t x, y, z;  // 16-unit cells; y is read and unused
    int32_t angle;    // degrees
    int32_t healthPercent;
    int32_t manaPercent;
    char initialOrders[256];
    MissionParsedOrder *parsedOrders;  // owned
    int32_t parsedCount;
};

enum MissionConditionKind : int32_t {
    MC_ALL_UNITS_KILLED = 1,
    MC_ALL_UNITS_KILLED_OF_TYPE = 2,
    MC_COMMANDER_KILLED = 3,
    MC_DEATH_TIMER = 4,
    MC_DESTROY_ALL_UNITS = 5,
    MC_KILL_ALL_MOBILE = 6,
    MC_KILL_ALL_OF_TYPE = 7,
    MC_KILL_ENEMY_COMMANDER = 8,
    MC_KILL_UNIT_TYPE = 9,
    MC_MOVE_UNIT_TO_RADIUS = 10,
    MC_UNIT_TYPE_KILLED = 11,
    MC_UNIT_TYPE_PASSES_X = 12,
    MC_UNIT_TYPE_PASSES_Z = 13,
    MC_VICTORY_TIMER = 14,
    MC_BUILD_UNIT_TYPE = 15,
    MC_CAPTURE_UNIT_TYPE = 16,
    MC_ANY_UNIT_PASSES_X = 17,
    MC_ANY_UNIT_PASSES_Z = 18,
};

struct MissionCondition {
    int32_t kind;     // MissionConditionKind
    int32_t defeat;   // 0 victory, 1 defeat
    char name[32];    // the key that made it
    char unitType[64];  // empty: any type
    int32_t num1, num2, num3;
    int32_t counter;  // deaths counted (kinds 9 and 11)
};

// All zero when no mission is loaded; an empty path means none is.
struct MissionState {
    char path[256];
    char missionName[96];
    char dominion[32];
    char playerText[MISSION_PLAYERS + 1][96];
    MissionPlayerRole roles[MISSION_PLAYERS + 1];
    int32_t width, height;
    int32_t mapping;
    char aiProfile[32];
    int32_t maxUnits;  // 20..500
    MissionPlacement *placements;  // owned
    int32_t placementCount, placementCapacity;
    MissionCondition *conditions;  // owned
    int32_t conditionCount, conditionCapacity;
    int32_t victoryCount, defeatCount;
    int32_t hasAllowedList;
    char (*allowed)[32];  // owned
    int32_t allowedCount, allowedCapacity;
};

inline bool Mission_IsLoaded(const MissionState *mission) { return mission && mission->path[0] != 0; }

// 1 when the record is null or has no allowed list; otherwise 1 only for a
// name on the list (ASCII case folded), 0 for a null or empty name.
// (Inline: the battle code calls it from above the world's library.)
inline int Mission_IsUnitAllowed(const MissionState *mission, const char *unitName)
{
    if (!mission || !mission->hasAllowedList) return 1;
    if (!unitName || !unitName[0]) return 0;
    for (int i = 0; i < mission->allowedCount; ++i)
        if (Str_CaseCompare(mission->allowed[i], unitName) == 0) return 1;
    return 0;
}
