// "mission": the demo mission loaded through the loading sequence and played
// by its map script and orders until well past its victory; the enemies
// fall by Det_MissionKills, the last before its archer has worn the hero down.
// "scenario_map": the demo scenario map "Kingsfield" with the scenario option
// for two seats, played for 600 ticks (its rules end it at tick 480).
#include "battle/mission_script.h"
#include "core/text.h"
#include "datakit/mission.h"
#include "datakit/scenario.h"
#include "datakit/units_demo.h"
#include "datakit/world_demo.h"
#include "determinism/scenarios.h"
#include "units/unit_api.h"
#include "units/unit_table.h"
#include "world/world.h"

int Det_StartMission(const char *map, std::string *err)
{
    BattleLineup lineup;
    Lineup_SetDefaults(&lineup);
    for (LineupSlot &slot : lineup.slots) slot.kind = LINEUP_EMPTY;
    lineup.slots[0].kind = LINEUP_HUMAN;
    lineup.slots[1].kind = LINEUP_COMPUTER;
    lineup.unitLimit = 200;
    Text_Copy(lineup.mapName, sizeof lineup.mapName, map);
    return Det_LoadLineup(lineup, "", err);
}

int Det_StartDemoMission(std::string *err) { return Det_StartMission("kitmission", err); }

int Det_StartScenarioMap(uint32_t seed, int scenarioOption, std::string *err)
{
    BattleLineup lineup;
    Lineup_SetDefaults(&lineup);
    Text_Copy(lineup.mapName, sizeof lineup.mapName, "Kingsfield");
    lineup.scenario = scenarioOption ? 1 : 0;
    lineup.seed = seed;
    return Det_LoadLineup(lineup, "selvane", err);
}

void Det_MissionKills(int tick)
{
    if (tick == 450) Units_KillNow(Mission_GetNamedUnitSlot(Mission_FindNamedUnit("Guard", 0)));
    if (tick != 500) return;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int slot = 0; slot < count; ++slot)
        if (units[slot].state == UNIT_ALIVE && units[slot].owner == 2) Units_KillNow(slot);
}

static int RunMission(DetChain *chain, std::string *err)
{
    KitFileList files;
    KitDemo_AddUnits(files, "");
    KitMission_AddDemo(files);
    DetGame game(files);
    if (!game.ok()) {
        *err = "The demo mission's folder could not be mounted.";
        return -1;
    }
    int rc = Det_StartDemoMission(err);
    if (rc == 0) Det_RunTicks(1200, Det_MissionKills, chain);
    World_Destroy(nullptr);
    return rc;
}

static int RunScenarioMap(DetChain *chain, std::string *err)
{
    KitFileList files;
    KitDemo_AddWorld(files, "");
    KitDemo_AddUnits(files, "");
    KitDemo_AddScenarioMap(files, "");
    DetGame game(files);
    if (!game.ok()) {
        *err = "The demo scenario map's folder could not be mounted.";
        return -1;
    }
    int rc = Det_StartScenarioMap(9001, 1, err);
    if (rc == 0) Det_RunTicks(600, nullptr, chain);
    World_Destroy(nullptr);
    return rc;
}

static const int registeredMission = Det_Register({"mission", "the demo mission to its victory", RunMission});
static const int registeredScenario =
    Det_Register({"scenario_map", "the demo scenario map Kingsfield with its rules", RunScenarioMap});
