// The mission runtime state and the map script host.
#include <cstring>

#include "battle/mission_script.h"
#include "units/unit_defs.h"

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

void Mission_RegisterHooks() { Units_SetMissionUnitTest(AllowsUnit); }
