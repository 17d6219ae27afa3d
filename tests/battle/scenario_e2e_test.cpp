// The demo scenario map played for ten seconds through the loading sequence,
// the battle tick and the battle screen's end rules (the determinism
// runner's "scenario_map"): two seats with the scenario option, its start
// units, the greeting, the spawns of every pass, the first player's win,
// equal hash chains from two runs, and its state round trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "battle/loading.h"
#include "battle/scenario.h"
#include "battle/world_hash.h"
#include "datakit/scenario.h"
#include "datakit/units_demo.h"
#include "datakit/world_demo.h"
#include "determinism/scenarios.h"
#include "support/mount_game.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/unit_facts.h"
#include "world/world.h"

namespace {

struct Heard {
    int seat;
    std::string line;  // "<sender's name>> <text>"
    int tick;
};
std::vector<Heard> g_heard;
struct Spawned {
    int tick, slot;
    int cellX, cellZ;  // its low corner cell: the area's cell it was given
};
std::vector<Spawned> g_spawns;
int32_t g_slotsSeen;

// The scenario's messages reach the screen through the loading sequence's
// message hook, for the local seat only.
void ShowMessage(int seat, const char *line) { g_heard.push_back({seat, line, int(g_Scenario.tickCounter)}); }

// Between ticks: a slot beyond those seen before is a unit of that tick.
void NoteSpawns(int tick)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int32_t slot = g_slotsSeen; slot < count; ++slot)
        if (const UnitDef *d = units[slot].state == UNIT_ALIVE ? Units_GetDef(units[slot].defIndex) : nullptr)
            g_spawns.push_back({tick, slot, (units[slot].x - d->footprintx * 8) / 16,
                                (units[slot].z - d->footprintz * 8) / 16});
    g_slotsSeen = std::max(g_slotsSeen, count);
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
        Det_RegisterStartupHooks();
        LoadingHooks hooks = {};
        hooks.showScenarioMessage = ShowMessage;
        Loading_SetHooks(&hooks);
        g_heard.clear();
        g_spawns.clear();
        g_slotsSeen = 0;
    }
    void TearDown() override
    {
        World_Destroy(nullptr);
        Loading_SetHooks(nullptr);
        World_SetUnitQueries(nullptr);
    }
    int Start(int scenarioOption, std::string *err)
    {
        return Det_StartScenarioMap(9001, scenarioOption, err);
    }
    // Plays 600 ticks; the hash chain of every 60th tick.
    DetChain Play()
    {
        DetChain chain;
        NoteSpawns(0);
        g_spawns.clear();
        Det_RunTicks(600, NoteSpawns, &chain);
        NoteSpawns(600);
        return chain;
    }
    KitFileList files_;
    std::unique_ptr<MountedGame> game_;
};

}  // namespace

TEST_F(ScenarioE2e, DemoMapPlaysToItsWin)
{
    std::string err;
    ASSERT_EQ(Start(1, &err), 0) << err;
    GameWorld *w = World_Get();
    const int sword = Units_FindDefByName("SELSWORD");
    ASSERT_GE(sword, 0);
    ASSERT_EQ(Scenario_IsActive(), 1);
    EXPECT_EQ(Units_GetLocalPlayer(), 1);

    // Start units at their cells (plus half the footprint), with the type's
    // armour times their own and their own level; no monarchs.
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    ASSERT_EQ(count, 3);
    const UnitDef *def = Units_GetDef(sword);
    const int half = def->footprintx * 8;
    for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(units[slot].defIndex, sword);
    EXPECT_EQ(units[0].owner, 1);
    EXPECT_EQ(units[0].x, 6 * 16 + half);
    EXPECT_EQ(units[0].hp, def->maxdamage * 80 / 100);
    EXPECT_EQ(units[0].armorPercent, 150);
    EXPECT_EQ(units[0].attackPercent, 120);
    EXPECT_EQ(units[1].owner, 1);
    EXPECT_EQ(units[1].x, 8 * 16 + half);
    EXPECT_EQ(units[2].owner, 2);
    EXPECT_EQ(units[2].x, 56 * 16 + half);
    EXPECT_EQ(units[2].z, 56 * 16 + half);
    // The greeting of the start pass reaches the local seat from both seats,
    // each line with its sender's name.
    ASSERT_EQ(g_heard.size(), 2u);
    EXPECT_EQ(g_heard[0].seat, 1);
    EXPECT_EQ(g_heard[0].line, std::string(w->lineup.slots[0].name) + "> The realm awaits.");
    EXPECT_EQ(g_heard[1].seat, 1);
    EXPECT_EQ(g_heard[1].line, std::string(w->lineup.slots[1].name) + "> The realm awaits.");
    EXPECT_STRNE(w->lineup.slots[0].name, w->lineup.slots[1].name);
    EXPECT_EQ(Scenario_ShowsGameClock(), 1);

    DetChain chain = Play();
    // The first player's spawn on every pass, before and after its win at
    // the eighth.
    std::vector<int> spawnTicks;
    // Each comes on the first free cell of "Spawn field" (28..35 both ways),
    // its footprint reaching beyond the area from the last column.
    for (auto &[tick, slot, cellX, cellZ] : g_spawns) {
        spawnTicks.push_back(tick);
        EXPECT_TRUE(cellX >= 28 && cellX <= 35 && cellZ >= 28 && cellZ <= 35) << tick << ": " << cellX << ", " << cellZ;
        EXPECT_EQ(Units_GetRecord(slot)->owner, 1);
        EXPECT_EQ(Units_GetRecord(slot)->defIndex, sword);
        EXPECT_EQ(Units_GetRecord(slot)->armorPercent, 150);
    }
    EXPECT_EQ(spawnTicks, (std::vector<int>{60, 120, 180, 240, 300, 360, 420, 480, 540, 600}));
    // The win decides the seats' outcomes and the end rules end the battle.
    EXPECT_EQ(w->scenarioResult[1], 1);
    EXPECT_EQ(w->scenarioResult[2], 0);
    EXPECT_EQ(w->battleOver, 1);
    EXPECT_EQ(w->endTick, 480);
    EXPECT_EQ(w->outcome, 1);
    EXPECT_STREQ(w->outcomeText, "Victory");
    // The win's rule holds on every later pass, and so its message comes again.
    ASSERT_EQ(g_heard.size(), 5u);
    EXPECT_EQ(g_heard[2].tick, 480);
    EXPECT_EQ(g_heard[2].line, g_heard.back().line);
    EXPECT_EQ(g_heard.back().line, std::string(w->lineup.slots[0].name) + "> Victory is near.");
    EXPECT_EQ(g_heard.back().tick, 600);
    EXPECT_EQ(chain.size(), 10u);

    // The state round-trips byte for byte and leaves the hash as it was.
    const uint32_t hash = WorldHash_Compute();
    std::vector<uint8_t> first(Scenario_StateSize()), second(first.size());
    Scenario_WriteState(first.data());
    ASSERT_EQ(Scenario_ReadState(first.data(), first.size()), 0);
    Scenario_WriteState(second.data());
    EXPECT_EQ(first, second);
    EXPECT_EQ(WorldHash_Compute(), hash);
}

TEST_F(ScenarioE2e, TwoRunsGiveEqualHashChains)
{
    DetChain chains[2];
    for (auto &chain : chains) {
        std::string err;
        ASSERT_EQ(Start(1, &err), 0) << err;
        chain = Play();
        EXPECT_EQ(World_Get()->endTick, 480);
        World_Destroy(nullptr);
        EXPECT_EQ(Scenario_IsActive(), 0);
    }
    EXPECT_EQ(chains[0].size(), 10u);
    EXPECT_EQ(chains[0], chains[1]);
}

TEST_F(ScenarioE2e, WithoutTheOptionNoScenarioRuns)
{
    // The ordinary start instead: the monarchs, of which the demo units have
    // only the first side's, so the battle starts as a setup error.
    std::string err;
    EXPECT_EQ(Start(0, &err), -1);
    EXPECT_EQ(Scenario_IsActive(), 0);
    EXPECT_TRUE(g_heard.empty());
    EXPECT_STREQ(World_Get()->outcomeText, "Setup Error");
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(units[0].defIndex, Units_FindDefByName("SELMONARCH"));
    EXPECT_EQ(Scenario_MapHasScenario("Kingsfield"), 1);
    EXPECT_EQ(Scenario_MapHasScenario("Greenvale"), 0);
}
