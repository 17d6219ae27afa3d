// "ai_land" and "ai_islands": two computer seats and no person, loaded
// through the whole loading sequence on the computer player's kit maps,
// a builder, two swordsmen and an archer beside each monarch; nobody gives
// an order but the computer players. The land battle runs 3,600 ticks, the
// islands (where the seats are cut off from each other) 1,200. "ai_build":
// one computer seat with its monarch and starting mana beside a seat
// nobody plays, building its base on the land map for 7,200 ticks.
#include <set>

#include "battle/loading.h"
#include "core/text.h"
#include "datakit/ai_maps.h"
#include "datakit/ai_tree.h"
#include "datakit/battle_map.h"
#include "datakit/qar_writer.h"
#include "determinism/ai_battles.h"
#include "determinism/scenarios.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/world.h"

KitFileList DetAI_Files()
{
    KitFileList files = KitBattle_Files();
    KitAIMaps_AddFiles(files);
    KitAITree_AddFiles(files, true);
    // The battle reads its classes from here: the tree's land class and boats.
    files.push_back({"data/gamedata/moveinfo.kvt", Kit_Bytes(KitAITree_MoveInfo())});
    // Later files win: keep the last of each path, in the order they came.
    std::set<std::string> seen;
    KitFileList out;
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        std::string key;
        for (char c : it->path) key += char(Text_FoldChar(c));
        if (seen.insert(key).second) out.push_back(std::move(*it));
    }
    return KitFileList(out.rbegin(), out.rend());
}

int DetAI_Start(const char *map, uint32_t seed, int kind1, int kind2, std::string *err, int side2)
{
    BattleLineup lineup;
    Lineup_SetDefaults(&lineup);
    lineup.seed = seed;
    lineup.unitLimit = 500;
    Text_Copy(lineup.mapName, sizeof lineup.mapName, map);
    for (int i = 0; i < LINEUP_SEATS; ++i) lineup.slots[i].kind = LINEUP_EMPTY;
    lineup.slots[0].kind = kind1;
    lineup.slots[1].kind = kind2;
    for (int i = 0; i < 2; ++i) lineup.slots[i].colour = i;
    lineup.slots[0].side = 0;
    lineup.slots[1].side = side2;
    if (World_Create(nullptr, &lineup, map, KIT_BATTLE_WORLD) != 0) {
        *err = "The world could not be created.";
        return -1;
    }
    Loading_ResetState();
    Loading_RunAll(nullptr);
    const GameWorld *w = World_Get();
    if (w && w->ready && !w->battleOver) return 0;
    *err = std::string("The map ") + map + " did not load into a battle.";
    return -1;
}

int DetAI_AddStartArmies(std::string *err)
{
    static const char *const kinds[] = {"BUILDER", "SWORD", "SWORD", "ARCHER"};
    for (int seat = 1; seat <= 2; ++seat) {
        const Unit *monarch = Units_GetRecord(seat - 1);
        for (int k = 0; k < 4 && monarch; ++k) {
            const std::string name = std::string(seat == 1 ? "SEL" : "VRN") + kinds[k];
            if (Units_Spawn(Units_FindDefByName(name.c_str()), seat, unsigned(seat - 1), monarch->x + 40 * (k + 1),
                            monarch->z + 32) < 0) {
                *err = "A kit unit could not be spawned.";
                return -1;
            }
        }
    }
    return 0;
}

static int Play(const char *map, int ticks, DetChain *chain, std::string *err)
{
    DetGame game(DetAI_Files());
    if (!game.ok()) {
        *err = "The kit game folder could not be mounted.";
        return -1;
    }
    int rc = DetAI_Start(map, 4711, LINEUP_COMPUTER, LINEUP_COMPUTER, err);
    if (rc == 0) rc = DetAI_AddStartArmies(err);
    if (rc == 0) Det_RunTicks(ticks, nullptr, chain);
    World_Destroy(nullptr);
    return rc;
}

static int Land(DetChain *chain, std::string *err) { return Play(KIT_AI_LAND_MAP, 3600, chain, err); }
static int Islands(DetChain *chain, std::string *err) { return Play(KIT_AI_ISLAND_MAP, 1200, chain, err); }

static int Build(DetChain *chain, std::string *err)
{
    DetGame game(DetAI_Files());
    if (!game.ok()) {
        *err = "The kit game folder could not be mounted.";
        return -1;
    }
    const int rc = DetAI_Start(KIT_AI_LAND_MAP, 4711, LINEUP_COMPUTER, LINEUP_HUMAN, err);
    if (rc == 0) Det_RunTicks(7200, nullptr, chain);
    World_Destroy(nullptr);
    return rc;
}

static const int landRegistered = Det_Register({"ai_land", "two computer seats on the land map", Land});
static const int islandsRegistered = Det_Register({"ai_islands", "two computer seats cut off on two islands", Islands});
static const int buildRegistered =
    Det_Register({"ai_build", "one computer seat building its base on the land map", Build});
