// Battle report events (start, end, error) for an installed callback.
#pragma once
#include <cstdint>

struct BattleLineup;

struct BattleResultRecord {
    int32_t battleOver;
    int32_t outcome;  // +1 won, -1 lost, 0 undecided
    int32_t missionVictory;
    int32_t missionDefeat;
    int32_t tickCount;
};

void Report_SetMode(const char *mode, const char *subMode);
void Report_Start(const BattleLineup *lineup, const char *mapName, int localPlayer, int match, int replay,
                  const char *modSetName);
void Report_End(const BattleResultRecord *result, const char *reason);
void Report_Error(const char *text);
