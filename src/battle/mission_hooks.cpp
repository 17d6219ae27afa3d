// What the mission hands to the modules below it at start-up. A file of its
// own, so that only the start-up pulls these registrations into a program.
#include "ai/ai.h"
#include "battle/mission_script.h"
#include "units/hostility.h"
#include "units/unit_defs.h"
#include "units/unit_missions.h"
#include "world/world.h"

static int AllowsUnit(const void *mission, const char *unitName)
{
    return Mission_IsUnitAllowed(static_cast<const MissionState *>(mission), unitName);
}

// The loaded mission's seat table as the unit code's hostility rules read it.
static int MissionSeat(int seat, UnitMissionSeat *out)
{
    const GameWorld *w = World_Get();
    if (!w || !Mission_IsLoaded(&w->mission) || seat < 1 || seat > MISSION_PLAYERS || !out) return 0;
    const MissionPlayerRole &r = w->mission.roles[seat];
    out->present = r.takesPart;
    out->computer = r.computer;
    out->relation = r.relation;
    // Colours are 0..9 as in the setup; a header's logo beyond them is none.
    out->colour = r.logo >= 0 && r.logo <= 9 ? r.logo : -1;
    return 1;
}

void Mission_RegisterHooks()
{
    Units_SetMissionUnitTest(AllowsUnit);
    Units_SetMissionSeatSource(MissionSeat);
    // Units under mission orders keep to them: neither the computer player
    // nor the unit step's hunt takes them over.
    AI_SetMissionOrdersTest(Mission_UnitHasOrders);
    Units_SetMissionOrdersTest(Mission_UnitHasOrders);
}
