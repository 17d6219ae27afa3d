// The campaign mission record held in the GameWorld and the map script.
// Stand-in until the mission module is built: the record's fields that the
// world Parts read, and its teardown.
#pragma once
#include <cstdint>

struct MissionState {
    int32_t loaded;      // a mission header was loaded
    int32_t maxUnits;    // unit limit when above 0
    char aiProfile[64];  // the computer players' profile; empty: "default"
};

// Frees the record's conditions, placements and allowed-unit list and zeroes it.
void Mission_Free(MissionState *mission);
// Frees the map script's engine and program and clears its state.
void Mission_ResetMapScript();
