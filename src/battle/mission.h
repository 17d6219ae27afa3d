// Campaign missions: the header reader that fills the world's MissionState,
// the victory and defeat conditions, and the vision and colour rules a
// mission sets on the battle setup. The map script, scripted unit orders and
// their saved state are in battle/mission_script.h.
#pragma once
#include <cstdint>

#include "world/mission_record.h"

struct BattleLineup;

// Zeroes the record and fills it from the mission header at path. -1 for a
// null argument (record untouched), a missing or unparsable header, one
// without "GlobalHeader", or no memory; the record is then zero again.
int Mission_Load(const char *path, MissionState *mission);
// Releases what the record holds and zeroes it; null is ignored.
void Mission_Free(MissionState *mission);
// Reads a condition value: up to four tokens (unit type or ANYTYPE, numbers).
void Mission_ParseConditionValue(MissionCondition *condition, const char *value);
// Line of sight on; the map starts explored unless mapping is 1.
void Mission_ApplyVisionRules(const MissionState *mission, BattleLineup *lineup);
// Player k's logo (0..9) becomes seat k's colour: player 1 always, players
// 2..8 when they take part.
void Mission_ApplyPlayerColours(const MissionState *mission, BattleLineup *lineup);
// Header degrees (clockwise) to a unit heading in radians, 0..2 pi.
float Mission_AngleToHeading(int32_t degrees);

// Spawns one placement of the record at the start of the battle: its unit
// type for its player at its cell, heading, health and mana, its ident and
// its initial orders (the runtime must be active for those). The slot, or
// -1 with a line on standard error for an unknown type, a player outside
// 1..10 or a cell off the map; -1 also when the unit table refuses.
int Mission_SpawnPlacement(const MissionPlacement *placement);

// ---- Conditions ----

// One unit table slot as the conditions see it; built in slot order for
// every slot below the high-water count, free and dead slots included.
struct MissionUnitView {
    char typeName[32];
    int32_t owner;
    int32_t x, z;      // cells of 16 world units, truncated towards zero
    int32_t alive;     // alive or carried
    int32_t carried;
    int32_t mobile;
    int32_t commander;
};

// The condition keys in the order the header is searched.
struct MissionConditionKey {
    const char *key;
    int32_t kind;
    int32_t defeat;
};
extern const MissionConditionKey MissionConditionKinds[MISSION_MAX_CONDITIONS];

// 1 when the condition holds now for the seat (below 1 taken as 1).
int Mission_EvalCondition(const MissionCondition *condition, const MissionUnitView *views, int32_t count,
                          int32_t seat, int32_t elapsedSeconds);
// Counts one death of a unit of the type owned by the seat.
void Mission_CountUnitDeath(MissionState *mission, const char *typeName, int32_t owner);
// 1 when a met condition of this kind stays met.
int Mission_ConditionLatches(int32_t kind);
// which 0: every victory condition met (and one exists); 1: some defeat
// condition met. metFlags holds one byte per condition.
int Mission_CheckOutcome(const MissionState *mission, const uint8_t *metFlags, int32_t which);

// Frees the map script's engine and program and clears its state.
void Mission_ResetMapScript();
