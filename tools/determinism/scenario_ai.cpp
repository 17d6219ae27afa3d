// "ai_land" and "ai_islands": two computer seats and no person, loaded
// through the whole loading sequence on the computer player's kit maps,
// a builder, two swordsmen and an archer beside each monarch; nobody gives
// an order but the computer players. The land battle runs 3,600 ticks, the
// islands (where the seats are cut off from each other) 1,200. "ai_build":
// one computer seat with its monarch and starting mana beside a seat
// nobody plays, building its base on the land map for 7,200 ticks.
// "ai_battle": the AI's land battle test's start, its first 12,000 ticks;
// "ai_battle_end": the same battle played until a seat is defeated.
#include <set>
#include <string>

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
    return Det_StartTwoSeats(map, seed, kind1, kind2, side2, err);
}

int DetAI_StartLandBattle(std::string *err)
{
    return DetAI_Start(KIT_AI_LAND_MAP, 4711, LINEUP_COMPUTER, LINEUP_COMPUTER, err, 0);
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

// Two computer seats with their start armies.
static int StartWithArmies(const char *map, std::string *err)
{
    const int rc = DetAI_Start(map, 4711, LINEUP_COMPUTER, LINEUP_COMPUTER, err);
    return rc == 0 ? DetAI_AddStartArmies(err) : rc;
}

// Mounts the AI game folder, starts the battle and plays its ticks.
static int Play(int (*start)(std::string *err), int ticks, DetChain *chain, std::string *err)
{
    DetGame game(DetAI_Files());
    if (!game.ok()) {
        *err = "The kit game folder could not be mounted.";
        return -1;
    }
    const int rc = start(err);
    if (rc == 0) Det_RunTicks(ticks, nullptr, chain);
    World_Destroy(nullptr);
    return rc;
}

static int Land(DetChain *chain, std::string *err)
{
    return Play([](std::string *e) { return StartWithArmies(KIT_AI_LAND_MAP, e); }, 3600, chain, err);
}

static int Islands(DetChain *chain, std::string *err)
{
    return Play([](std::string *e) { return StartWithArmies(KIT_AI_ISLAND_MAP, e); }, 1200, chain, err);
}

static int StartBuilding(std::string *err)
{
    return DetAI_Start(KIT_AI_LAND_MAP, 4711, LINEUP_COMPUTER, LINEUP_HUMAN, err);
}

static int Build(DetChain *chain, std::string *err) { return Play(StartBuilding, 7200, chain, err); }

// The land battle's first part; the battle test plays all twenty minutes.
static int LandBattle(DetChain *chain, std::string *err)
{
    return Play(DetAI_StartLandBattle, DETAI_BATTLE_TICKS, chain, err);
}

int DetAI_PlayToEnd(int limit, void (*perTick)(int tick), void (*after)(int played), DetChain *chain,
                    DetBattleEnd *end)
{
    int played = 0;
    const GameWorld *w = World_Get();
    while (played < limit && w && !w->battleOver) {
        Det_RunTicks(60, perTick, chain);
        played += 60;
        if (after) after(played);
    }
    if (end) *end = w && w->battleOver ? DetBattleEnd{w->endTick, w->winnerTeam} : DetBattleEnd{};
    return played;
}

// The land battle to its end, which must come within its twenty minutes.
static int LandBattleToEnd(DetChain *chain, std::string *err)
{
    DetGame game(DetAI_Files());
    if (!game.ok()) {
        *err = "The kit game folder could not be mounted.";
        return -1;
    }
    int rc = DetAI_StartLandBattle(err);
    if (rc == 0) {
        DetBattleEnd end;
        DetAI_PlayToEnd(DETAI_BATTLE_LIMIT, nullptr, nullptr, chain, &end);
        if (end.tick == 0) {
            *err = "The land battle did not end within " + std::to_string(DETAI_BATTLE_LIMIT) + " ticks.";
            rc = -1;
        }
    }
    World_Destroy(nullptr);
    return rc;
}

static const int battleEndRegistered = Det_Register(
    {"ai_battle_end", "the land battle of two computer seats, until a seat is defeated", LandBattleToEnd, true});
static const int battleRegistered =
    Det_Register({"ai_battle", "the land battle of two computer seats of one side", LandBattle});
static const int landRegistered = Det_Register({"ai_land", "two computer seats on the land map", Land});
static const int islandsRegistered = Det_Register({"ai_islands", "two computer seats cut off on two islands", Islands});
static const int buildRegistered =
    Det_Register({"ai_build", "one computer seat building its base on the land map", Build});
