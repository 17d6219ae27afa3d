/*
 * Keeps the list of scenarios, runs one by name and supplies the steps they share. Each scenario
 * adds itself during static initialisation; Det_Run then looks it up, registers the hooks and
 * calls its function. That function mounts a DetGame, creates and loads a world, and hands it to
 * Det_RunTicks, which collects the hashes into the caller's chain. The helpers work on the one
 * current world, so they must be called in that order and one battle at a time.
 */
#include "determinism/scenarios.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "ai/ai.h"
#include "battle/battle_tick.h"
#include "battle/mission_script.h"
#include "battle/scenario.h"
#include "ingame/ingame.h"
#include "units/unit_queries.h"
#include "world/unit_facts.h"
#include "data/vfs.h"
#include "datakit/game_folder.h"

// A static inside a function is built on the first call. Scenarios register from other files,
// whose static initialisation order is not fixed, so a plain global might not exist yet.
static std::vector<DetScenario> &Registry()
{
    static std::vector<DetScenario> scenarios;
    return scenarios;
}

// The return value exists so that the call can initialise a static variable, which makes it run
// before main.
int Det_Register(const DetScenario &scenario)
{
    Registry().push_back(scenario);
    return 1;
}

std::vector<DetScenario> Det_Scenarios()
{
    // Sorts a copy, as the registry's own order depends on static initialisation. The names become
    // strings because comparing the pointers would order them by address.
    std::vector<DetScenario> all = Registry();
    std::sort(all.begin(), all.end(), [](const DetScenario &a, const DetScenario &b) {
        return std::string(a.name) < std::string(b.name);
    });
    return all;
}

// The first match wins if a name is registered twice. The pointer leads into the registry's
// vector, so a later Det_Register can invalidate it.
const DetScenario *Det_Find(const std::string &name)
{
    for (const DetScenario &s : Registry())
        if (name == s.name) return &s;
    return nullptr;
}

void Det_RegisterStartupHooks()
{
    Battle_RegisterHooks();
}

int Det_Run(const std::string &name, DetChain *chain, std::string *err)
{
    // Cleared before the lookup, so an unknown name leaves an empty chain and not the samples of
    // an earlier run.
    chain->clear();
    const DetScenario *s = Det_Find(name);
    if (!s) {
        *err = "There is no scenario named \"" + name + "\".";
        return -1;
    }
    // Registered anew for each run, since the unit queries are taken back below, whether the
    // scenario succeeded or not.
    Det_RegisterStartupHooks();
    const int rc = s->run(chain, err);
    World_SetUnitQueries(nullptr);
    return rc;
}

std::string Det_Format(const DetChain &chain)
{
    std::string out;
    // The longest line is 10 digits, a space, 8 hex digits and a newline, 21 bytes with the
    // terminator.
    char line[32];
    for (const DetSample &s : chain) {
        std::snprintf(line, sizeof line, "%u %08x\n", s.tick, s.hash);
        out += line;
    }
    return out;
}

DetGame::DetGame(const KitFileList &files)
{
    const char *base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qvdet-XXXXXX";
    // mkdtemp fills in the name in place. On failure dir_ stays empty and ok_ false, which tells
    // the destructor that there is nothing to remove.
    if (!mkdtemp(tmpl.data())) return;
    // Set before anything is written, so a folder that fails halfway is removed as well.
    dir_ = tmpl;
    KitGameFolder layout;
    layout.archives.push_back({"data.qar", KitQar_FromFiles(files, KIT_QAR_RAW), {}, {}});
    KitGamePaths paths;
    VFS_SetModList(nullptr, 0);
    VFS_SetReceivedMapDir(nullptr);
    ok_ = KitGame_Write(dir_, layout, &paths) == 0 && VFS_Init(paths.gameDir.c_str()) == 0;
}

DetGame::~DetGame()
{
    // Unmounts before the files are deleted. The error code overload keeps a failed removal from
    // throwing out of the destructor.
    VFS_Shutdown();
    if (dir_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

// The tick hooks are plain function pointers and cannot capture, so the chain reaches them through
// this global, which is set only while Det_RunTicks runs.
static DetChain *g_Chain;

void Det_RunTicks(int ticks, void (*orders)(int tick), DetChain *chain)
{
    g_Chain = chain;
    BattleTickHooks hooks = {};
    hooks.wantsHash = [](uint32_t t) { return int(t % BATTLE_HASH_INTERVAL == 0); };
    hooks.syncPoint = [](uint32_t t, uint32_t hash, int hashed) {
        if (hashed) g_Chain->push_back({t, hash});
    };
    // A headless battle ends as a played one.
    hooks.endRules = InGame_RunEndRules;
    hooks.holdEndScreen = InGame_ContinueAfterDefeat;
    Battle_SetTickHooks(&hooks);
    for (int t = 0; t < ticks; ++t) {
        // t starts at 0 on each call and is not read from the world, so a second call on the same
        // battle repeats the script from its start.
        if (orders) orders(t);
        Battle_RunTick();
    }
    Battle_SetTickHooks(nullptr);
    g_Chain = nullptr;
}

#include "battle/orders.h"
#include "units/unit_table.h"
#include "world/world.h"

void Det_ScriptedOrders(int tick, int n)
{
    // Acts at ticks 5, 35, 65 and so on. With n = 4, tick 35 gives the turn to seat 2 and picks an
    // attack by its unit 3 on seat 1's unit 1, both counted from 0.
    if (tick % 30 != 5 || n <= 0) return;
    const GameWorld *w = World_Get();
    if (!w) return;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    // Gives the slot of the seat's k-th live unit in table order, or -1 when fewer are alive; seen
    // advances only on a match.
    auto nth = [&](int seat, int k) {
        for (int s = 0, seen = 0; s < count; s++)
            if (units[s].state == UNIT_ALIVE && units[s].owner == seat && seen++ == k) return s;
        return -1;
    };
    // Seats alternate while the order kinds cycle through five, so within 300 ticks each seat has
    // had a turn at every kind.
    const int seat = 1 + (tick / 30) % 2;
    Units_SetLocalPlayer(seat);
    const int a = nth(seat, tick % n), enemy = nth(3 - seat, (tick / 7) % n);
    const int32_t mx = w->mapWidth > 0 ? w->mapWidth : 1, mz = w->mapHeight > 0 ? w->mapHeight : 1;
    // Keeps targets 64 from the edges: on a map 4096 wide x lies in 64 to 4031. Sizes of 128 or
    // less all give 64, as the divisor is held at 1 or more.
    const int32_t x = 64 + (tick * 37) % std::max(1, mx - 128), z = 64 + (tick * 53) % std::max(1, mz - 128);
    // Without a unit the whole turn is skipped, even the mana gift, which names none.
    if (a < 0) return;
    switch ((tick / 30) % 5) {
    case 0: Orders_IssueToUnit(ORDER_MOVE, a, x, z, -1, 0, 0); break;
    case 1:
        if (enemy >= 0) Orders_IssueToUnit(ORDER_ATTACK, a, 0, 0, enemy, 0, ORDER_ARG_APPEND);
        break;
    case 2: Orders_IssueToUnit(ORDER_PATROL, a, mx - x, mz - z, -1, 0, ORDER_ARG_INSERT_FIRST); break;
    case 3: Orders_IssueSeatOrder(ORDER_MANA_GIFT, 2 * 65536, 0, uint16_t(3 - seat)); break;
    default: Orders_IssueToUnit(ORDER_SET_AGGRO, a, 0, 0, -1, 0, uint16_t(tick % 3)); break;
    }
}

#include "core/text.h"
#include "datakit/battle_map.h"

int Det_CreateKitBattle(uint32_t seed, int unitLimit, std::string *err)
{
    BattleLineup lineup;
    Lineup_SetDefaults(&lineup);
    lineup.seed = seed;
    lineup.unitLimit = unitLimit;
    Text_Copy(lineup.mapName, sizeof lineup.mapName, KIT_BATTLE_MAP);
    for (int i = 0; i < LINEUP_SEATS; ++i) lineup.slots[i].kind = i < 2 ? LINEUP_HUMAN : LINEUP_EMPTY;
    for (int i = 0; i < 2; ++i) lineup.slots[i].side = lineup.slots[i].colour = i;
    if (World_Create(nullptr, &lineup, KIT_BATTLE_MAP, KIT_BATTLE_WORLD) == 0) return 0;
    *err = "The world could not be created.";
    return -1;
}

#include "battle/loading.h"

// After a failed load the created world still exists, so callers run World_Destroy whatever this
// returns.
int Det_LoadLineup(const BattleLineup &lineup, const char *world, std::string *err)
{
    if (World_Create(nullptr, &lineup, lineup.mapName, world) != 0) {
        *err = "The world could not be created.";
        return -1;
    }
    Loading_ResetState();
    Loading_RunAll(nullptr);
    const GameWorld *w = World_Get();
    if (w && w->ready && !w->battleOver) return 0;
    *err = std::string("The map \"") + lineup.mapName + "\" did not load into a battle.";
    return -1;
}

int Det_StartTwoSeats(const char *map, uint32_t seed, int kind1, int kind2, int side2, std::string *err)
{
    BattleLineup lineup;
    Lineup_SetDefaults(&lineup);  // seats 1 and 2 on teams 1 and 2, colours 0 and 1
    lineup.seed = seed;
    lineup.unitLimit = 500;
    Text_Copy(lineup.mapName, sizeof lineup.mapName, map);
    for (int i = 0; i < LINEUP_SEATS; ++i) lineup.slots[i].kind = LINEUP_EMPTY;
    lineup.slots[0].kind = kind1;
    lineup.slots[1].kind = kind2;
    lineup.slots[0].side = 0;
    lineup.slots[1].side = side2;
    return Det_LoadLineup(lineup, KIT_BATTLE_WORLD, err);
}

#include "units/unit_defs.h"
#include "world/fog.h"
#include "world/maplist.h"
#include "world/wind.h"

int Det_LoadKitBattleWorld(std::string *err)
{
    GameWorld *w = World_Get();
    char path[256];
    static const uint32_t palette[256] = {};
    if (!w || Maps_GetPartPath(KIT_BATTLE_MAP, "trq", path, sizeof path) != 0 ||
        TRQ_Load(&w->terrainMap, path, palette) != 0 || Units_LoadDefs(0) <= 0) {
        *err = "The kit battle map or its units could not be loaded.";
        return -1;
    }
    // The measures come from the terrain just loaded, so they must follow TRQ_Load.
    w->mapWidth = w->terrainMap.width * 16;
    w->mapHeight = w->terrainMap.height * 16;
    w->seaLevel = w->terrainMap.seaLevel;
    w->viewWidth = 640;
    w->viewHeight = 480;
    Wind_Init(w, 100, 2000);
    Fog_Init(w);
    return 0;
}
