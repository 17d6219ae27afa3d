// The demo scenario map played for ten seconds: two seats with the scenario
// option, its start units, the greeting, the spawns of every pass, the first
// player's win, equal hash chains from two runs, and its state round trip.
// The loading sequence is not built yet: BuildBattle does the steps of it
// that a scenario needs, in their order; the ticks are the battle's own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "battle/battle_tick.h"
#include "battle/scenario.h"
#include "battle/world_hash.h"
#include "core/kvt.h"
#include "data/kvt_open.h"
#include "data/palette.h"
#include "datakit/scenario.h"
#include "datakit/units_demo.h"
#include "datakit/world_demo.h"
#include "support/mount_game.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/lineup.h"
#include "world/maplist.h"
#include "world/occupancy.h"
#include "world/world.h"

namespace {

struct Heard {
    int seat, from;
    std::string text;
    int tick;
};
std::vector<Heard> g_heard;
std::vector<std::pair<int, int>> g_spawns;  // tick, slot

// World loading as far as a scenario needs it: terrain and map size, unit
// definitions, the start positions dealt to the seats, occupancy, then the
// scenario in place of the ordinary start units.
int BuildBattle(const BattleLineup &lineup)
{
    if (World_Create(nullptr, &lineup, lineup.mapName, "selvane") != 0) return -1;
    GameWorld *w = World_Get();
    char path[128];
    if (Maps_GetPartPath(w->mapName, "trq", path, sizeof path) != 0) return -1;
    Palette_GreyRamp(&w->terrainPalette);
    uint32_t pixels[256];
    Palette_ToArgb(&w->terrainPalette, pixels, nullptr);
    if (TRQ_Load(&w->terrainMap, path, pixels) != 0) return -1;
    w->mapWidth = w->terrainMap.width * 16;
    w->mapHeight = w->terrainMap.height * 16;
    if (Units_LoadDefs(0) <= 0) return -1;

    std::vector<MapStartPosition> starts;
    if (Maps_GetPartPath(w->mapName, "mqh", path, sizeof path) != 0) return -1;
    KvtReader *r = Kvt_Open(path);
    if (!r || Kvt_Parse(r) != 0 || Kvt_Enter(r, "GlobalHeader") != 0 || Kvt_Enter(r, "Map Data") != 0 ||
        Kvt_Enter(r, "specials") != 0) {
        Kvt_Close(r);
        return -1;
    }
    for (int i = 0; Kvt_EnterIndex(r, i) == 0; ++i) {
        const char *what = Kvt_GetString(r, "specialwhat", "");
        if (std::strncmp(what, "StartPos", 8) == 0) starts.push_back({what[8] - '0', Kvt_GetInt(r, "XPos", 0), Kvt_GetInt(r, "ZPos", 0)});
        Kvt_Leave(r);
    }
    Kvt_Close(r);
    int dealt[LINEUP_SEATS];
    Lineup_AssignStartPositions(&w->lineup, int(starts.size()), dealt);
    for (int seat = 1; seat <= LINEUP_SEATS; ++seat)
        if (dealt[seat - 1] >= 0)
            w->startPositions[w->startPositionCount++] = {seat, starts[size_t(dealt[seat - 1])].x,
                                                          starts[size_t(dealt[seat - 1])].z};
    if (Occupancy_Init(w) != 1) return -1;

    Scenario_SetMessageHook([](int seat, int from, const char *text) {
        g_heard.push_back({seat, from, text, int(g_Scenario.tickCounter)});
    });
    Scenario_SetSpawnHook([](int slot) { g_spawns.push_back({int(g_Scenario.tickCounter), slot}); });
    if (!w->lineup.scenario || Scenario_Load(w->mapName) != 1) return -1;
    Scenario_Start();
    World_MarkReady();
    return 0;
}

// The end rules as the battle frame will read them: the battle is over once
// a seat in play has won while the scenario runs.
bool BattleOver()
{
    const GameWorld *w = World_Get();
    if (!Scenario_IsActive()) return false;
    for (int seat = 1; seat <= 8; ++seat)
        if (Scenario_SeatInPlay(seat) && w->scenarioResult[seat] > 0) return true;
    return false;
}

class ScenarioE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        KitDemo_AddWorld(files_, "");
        KitDemo_AddUnits(files_, "");
        KitDemo_AddScenarioMap(files_, "");
        game_ = std::make_unique<MountedGame>(files_);
        ASSERT_TRUE(game_->ok());
        Lineup_SetDefaults(&lineup_);
        std::strcpy(lineup_.mapName, "Kingsfield");
        lineup_.scenario = 1;
        lineup_.seed = 9001;
    }
    void TearDown() override
    {
        World_Destroy(nullptr);
        Scenario_SetMessageHook(nullptr);
        Scenario_SetSpawnHook(nullptr);
    }
    // Plays up to 600 ticks or until the battle ends; the hash chain of every
    // 60th tick.
    std::vector<uint32_t> Play(int *endTick)
    {
        g_heard.clear();
        g_spawns.clear();
        std::vector<uint32_t> chain;
        *endTick = -1;
        for (int tick = 1; tick <= 600; ++tick) {
            Battle_RunTick();
            if (tick % 60 == 0) chain.push_back(WorldHash_Compute());
            if (BattleOver()) {
                *endTick = tick;
                break;
            }
        }
        return chain;
    }
    KitFileList files_;
    std::unique_ptr<MountedGame> game_;
    BattleLineup lineup_;
};

}  // namespace

TEST_F(ScenarioE2e, DemoMapPlaysToItsWin)
{
    ASSERT_EQ(BuildBattle(lineup_), 0);
    GameWorld *w = World_Get();
    const int sword = Units_FindDefByName("SELSWORD");
    ASSERT_GE(sword, 0);

    // Start units at their cells (plus half the footprint), with the type's
    // armour times their own and their own level.
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    ASSERT_EQ(count, 3);
    const UnitDef *def = Units_GetDef(sword);
    const int half = def->footprintx * 8;
    EXPECT_EQ(units[0].owner, 1);
    EXPECT_EQ(units[0].x, 6 * 16 + half);
    EXPECT_EQ(units[0].hp, def->maxdamage * 80 / 100);
    EXPECT_EQ(units[0].armorPercent, 150);
    EXPECT_EQ(units[0].attackPercent, 120);
    EXPECT_EQ(units[1].owner, 1);
    EXPECT_EQ(units[2].owner, 2);
    EXPECT_EQ(units[2].x, 56 * 16 + half);
    EXPECT_EQ(g_spawns.size(), 3u);
    // The greeting of the start pass reaches both seats from both seats.
    ASSERT_EQ(g_heard.size(), 4u);
    EXPECT_EQ(g_heard[0].seat, 1);
    EXPECT_EQ(g_heard[0].from, 1);
    EXPECT_EQ(g_heard[0].text, "The realm awaits.");
    EXPECT_EQ(g_heard[3].seat, 2);
    EXPECT_EQ(g_heard[3].from, 2);
    EXPECT_EQ(Scenario_ShowsGameClock(), 1);

    g_spawns.clear();
    int endTick = 0;
    std::vector<uint32_t> chain = Play(&endTick);
    // The first player's spawn on every pass, and its win at the eighth.
    std::vector<int> spawnTicks;
    for (auto &[tick, slot] : g_spawns) {
        spawnTicks.push_back(tick);
        EXPECT_EQ(Units_GetRecord(slot)->owner, 1);
        EXPECT_TRUE(Scenario_UnitInArea(slot, Scenario_FindArea("Spawn field")));
        EXPECT_EQ(Units_GetRecord(slot)->armorPercent, 150);
    }
    EXPECT_EQ(spawnTicks, (std::vector<int>{60, 120, 180, 240, 300, 360, 420, 480}));
    EXPECT_EQ(endTick, 480);
    EXPECT_EQ(w->scenarioResult[1], 1);
    EXPECT_EQ(w->scenarioResult[2], 0);
    ASSERT_FALSE(g_heard.empty());
    EXPECT_EQ(g_heard.back().text, "Victory is near.");
    EXPECT_EQ(g_heard.back().tick, 480);
    EXPECT_EQ(chain.size(), 8u);

    // The state round-trips byte for byte.
    std::vector<uint8_t> first(Scenario_StateSize()), second(first.size());
    Scenario_WriteState(first.data());
    ASSERT_EQ(Scenario_ReadState(first.data(), first.size()), 0);
    Scenario_WriteState(second.data());
    EXPECT_EQ(first, second);
}

TEST_F(ScenarioE2e, TwoRunsGiveEqualHashChains)
{
    std::vector<uint32_t> chains[2];
    for (auto &chain : chains) {
        ASSERT_EQ(BuildBattle(lineup_), 0);
        int endTick = 0;
        chain = Play(&endTick);
        EXPECT_EQ(endTick, 480);
        World_Destroy(nullptr);
        EXPECT_EQ(Scenario_IsActive(), 0);
    }
    EXPECT_EQ(chains[0], chains[1]);
}

TEST_F(ScenarioE2e, WithoutTheOptionNoScenarioRuns)
{
    lineup_.scenario = 0;
    EXPECT_EQ(BuildBattle(lineup_), -1);
    EXPECT_EQ(Scenario_IsActive(), 0);
    EXPECT_EQ(Scenario_MapHasScenario("Kingsfield"), 1);
    EXPECT_EQ(Scenario_MapHasScenario("Greenvale"), 0);
}
