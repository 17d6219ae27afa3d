// "ai_land" and "ai_islands": two computer seats and no person, loaded
// through the whole loading sequence on the computer player's kit maps,
// a builder, two swordsmen and an archer beside each monarch; nobody gives
// an order but the computer players. The land battle runs 3,600 ticks, the
// islands (where the seats are cut off from each other) 1,200.
#include "battle/loading.h"
#include "core/text.h"
#include "datakit/ai_maps.h"
#include "datakit/battle_map.h"
#include "determinism/scenarios.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/world.h"

static int Play(const char *map, int ticks, DetChain *chain, std::string *err)
{
    KitFileList files = KitBattle_Files();
    KitAIMaps_AddFiles(files);
    DetGame game(files);
    if (!game.ok()) {
        *err = "The kit game folder could not be mounted.";
        return -1;
    }
    BattleLineup lineup;
    Lineup_SetDefaults(&lineup);
    lineup.seed = 4711;
    lineup.unitLimit = 500;
    Text_Copy(lineup.mapName, sizeof lineup.mapName, map);
    for (int i = 0; i < LINEUP_SEATS; ++i) lineup.slots[i].kind = i < 2 ? LINEUP_COMPUTER : LINEUP_EMPTY;
    for (int i = 0; i < 2; ++i) {
        lineup.slots[i].side = i;
        lineup.slots[i].colour = i;
    }
    if (World_Create(nullptr, &lineup, map, KIT_BATTLE_WORLD) != 0) {
        *err = "The world could not be created.";
        return -1;
    }
    Loading_ResetState();
    Loading_RunAll(nullptr);
    GameWorld *w = World_Get();
    int rc = w && w->ready && !w->battleOver ? 0 : -1;
    if (rc != 0) *err = std::string("The map ") + map + " did not load into a battle.";
    static const char *const kinds[] = {"BUILDER", "SWORD", "SWORD", "ARCHER"};
    for (int seat = 1; seat <= 2 && rc == 0; ++seat) {
        const Unit *monarch = Units_GetRecord(seat - 1);
        for (int k = 0; k < 4 && monarch; ++k) {
            const std::string name = std::string(seat == 1 ? "SEL" : "VRN") + kinds[k];
            if (Units_Spawn(Units_FindDefByName(name.c_str()), seat, unsigned(seat - 1), monarch->x + 40 * (k + 1),
                            monarch->z + 32) < 0) {
                *err = "A kit unit could not be spawned.";
                rc = -1;
            }
        }
    }
    if (rc == 0) Det_RunTicks(ticks, nullptr, chain);
    World_Destroy(nullptr);
    return rc;
}

static int Land(DetChain *chain, std::string *err) { return Play(KIT_AI_LAND_MAP, 3600, chain, err); }
static int Islands(DetChain *chain, std::string *err) { return Play(KIT_AI_ISLAND_MAP, 1200, chain, err); }

static const int landRegistered = Det_Register({"ai_land", "two computer seats on the land map", Land});
static const int islandsRegistered = Det_Register({"ai_islands", "two computer seats cut off on two islands", Islands});
