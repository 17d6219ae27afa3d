// Stand-in until the mission module is built: the record owns nothing yet.
#include "battle/mission.h"
#include <cstring>

void Mission_Free(MissionState *mission)
{
    if (mission) std::memset(mission, 0, sizeof *mission);
}

void Mission_ResetMapScript() {}
