// The mission runtime state and the map script host.
#include <cstring>

#include "battle/mission_script.h"
#include "units/hostility.h"
#include "units/unit_defs.h"
#include "world/world.h"

MapScriptState g_MapScript;

namespace {

void ClearState()
{
    std::memset(&g_MapScript, 0, sizeof g_MapScript);
    for (MissionOrderProgram &p : g_MapScript.programs) p.unitSlot = -1;
    for (int16_t &d : g_MapScript.trackedDef) d = -1;
}

}  // namespace

void Mission_ResetMapScript()
{
    if (g_MapScript.engine.program) Qsb_EngineFree(&g_MapScript.engine);
    if (g_MapScript.ownsProgram && g_MapScript.program) Qsb_Free(g_MapScript.program);
    ClearState();
}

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
}
