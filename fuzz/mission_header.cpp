// A mission header and the unit list beside it (two files joined by the
// kit's file mark), read through the VFS, then every query of the record.
#include <cstdint>

#include "battle/mission.h"
#include "support/fuzz_game.h"
#include "world/lineup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    std::vector<std::vector<uint8_t>> parts = Fuzz_Files(data, size, 2);
    FuzzGame_Put("missions/missions/fuzz.mqh", parts[0]);
    if (parts.size() > 1) FuzzGame_Put("missions/missions/fuzz.kvt", parts[1]);
    MissionState m;
    if (Mission_Load("missions/missions/fuzz.mqh", &m) == 0) {
        BattleLineup lineup{};
        Mission_ApplyVisionRules(&m, &lineup);
        Mission_ApplyPlayerColours(&m, &lineup);
        Mission_IsUnitAllowed(&m, "SELSWORD");
        uint8_t met[MISSION_MAX_CONDITIONS] = {1, 0, 1, 0, 1};
        Mission_CheckOutcome(&m, met, 0);
        Mission_CheckOutcome(&m, met, 1);
        MissionUnitView views[2] = {{"SELSWORD", 1, 3, 4, 1, 0, 1, 0}, {"SELARCHER", 2, 9, 9, 0, 0, 1, 1}};
        for (int i = 0; i < m.conditionCount; ++i) {
            Mission_EvalCondition(&m.conditions[i], views, 2, 1, 100);
            Mission_CountUnitDeath(&m, m.conditions[i].unitType[0] ? m.conditions[i].unitType : "X", 2);
        }
        for (int i = 0; i < m.placementCount; ++i) Mission_AngleToHeading(m.placements[i].angle);
    }
    Mission_Free(&m);
    FuzzGame_Clear();
    return 0;
}
