// The battle tick: its hooks in their order, the sync point's ticks, the
// battle clocks and the end screen's delay, and the determinism proof: a
// two-seat battle with scripted player orders gives the same hash chain
// twice in one process and once in a fresh process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ai/ai.h"
#include "battle/battle_tick.h"
#include "battle/mission_script.h"
#include "battle/orders.h"
#include "battle/scenario.h"
#include "battle/world_hash.h"
#include "data/palette.h"
#include "datakit/units_demo.h"
#include "datakit/world_demo.h"
#include "support/child.h"
#include "support/demo_battle.h"
#include "support/mount_game.h"
#include "support/tempdir.h"
#include "units/spawn.h"
#include "units/unit_queries.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/lineup.h"
#include "world/maplist.h"
#include "world/mana.h"
#include "world/occupancy.h"
#include "world/unit_facts.h"
#include "world/world.h"

namespace {

std::vector<std::string> g_calls;
std::vector<uint32_t> g_chain;
std::vector<uint32_t> g_syncTicks;

const BattleTickHooks kRecordingHooks = {
    [] { g_calls.push_back("start"); },
    [] { g_calls.push_back("feed"); },
    [](GameWorld *) { g_calls.push_back("seats"); },
    [](uint32_t t) { return int(t % BATTLE_HASH_INTERVAL == 0); },
    [](uint32_t t, uint32_t hash, int hashed) {
        g_calls.push_back("sync");
        g_syncTicks.push_back(t);
        if (hashed) g_chain.push_back(hash);
    },
    [](GameWorld *, int) { g_calls.push_back("end rules"); },
    nullptr,
    [] { g_calls.push_back("tick end"); },
    [] { g_calls.push_back("sim start"); },
};

// The demo map Greenvale with two seats, loaded as far as a battle without
// a loading screen needs: terrain, unit definitions, occupancy, fog, mana,
// and each seat's demo units at its start position.
class BattleRun {
public:
    explicit BattleRun(uint32_t seed)
    {
        // What start-up registers before any battle.
        Battle_RegisterHooks();
        KitFileList files;
        KitDemo_AddWorld(files, "");
        KitDemo_AddUnits(files, "");
        game_ = std::make_unique<MountedGame>(files);
        ok_ = game_->ok() && Build(seed);
    }
    ~BattleRun()
    {
        Battle_SetTickHooks(nullptr);
        Orders_SetObserver(nullptr, nullptr);
        World_Destroy(nullptr);
        World_SetUnitQueries(nullptr);
    }
    bool ok() const { return ok_; }

    // Runs the ticks with the scripted orders; the hash of every 60th tick.
    std::vector<uint32_t> Play(int ticks)
    {
        g_chain.clear();
        Battle_SetTickHooks(&kRecordingHooks);
        const int sword = Units_FindDefByName("SELSWORD");
        for (int i = 0; i < ticks; ++i) {
            // Seat 1 marches on seat 2 and back, seat 2 patrols and stops.
            if (i % 400 == 10) Issue(1, ORDER_MOVE, 0, 54 * 16, 50 * 16);
            if (i % 400 == 210) Issue(1, ORDER_MOVE, 1, 10 * 16, 12 * 16);
            if (i % 300 == 20) Issue(2, ORDER_PATROL, 0, 30 * 16, 30 * 16);
            if (i % 300 == 150) Issue(2, ORDER_STOP, 1, 0, 0);
            if (i == 500) {
                Units_SetLocalPlayer(2);
                Orders_IssueOrder(ORDER_FACTORY_ENQUEUE, 0, 0, 0, uint16_t(sword), 2);
            }
            Battle_RunTick();
        }
        return g_chain;
    }
    int ordersRun = 0;

private:
    void Issue(int seat, int kind, int nth, int32_t x, int32_t z)
    {
        Units_SetLocalPlayer(seat);
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        for (int slot = 0, seen = 0; slot < count; ++slot)
            if (units[slot].state == UNIT_ALIVE && units[slot].owner == seat && seen++ == nth) {
                ASSERT_EQ(Orders_IssueToUnit(kind, slot, x, z, -1, 0, 0), 0);
                return;
            }
        // The demo's soldiers fight: a seat that has lost that unit gives
        // no order (the chain still shows every tick alike).
    }
    bool Build(uint32_t seed)
    {
        BattleLineup lineup;
        Lineup_SetDefaults(&lineup);
        std::strcpy(lineup.mapName, "Greenvale");
        lineup.seed = seed;
        if (World_Create(nullptr, &lineup, lineup.mapName, "selvane") != 0) return false;
        GameWorld *w = World_Get();
        if (!DemoBattle_LoadTerrain(w)) return false;
        const int starts[2][2] = {{8, 8}, {54, 54}};
        for (int seat = 1; seat <= 2; ++seat) {
            if (!DemoBattle_SpawnSeat(w, seat, starts[seat - 1][0], starts[seat - 1][1])) return false;
        }
        Orders_SetObserver([](const Order *, void *user) { ++static_cast<BattleRun *>(user)->ordersRun; }, this);
        World_MarkReady();
        return true;
    }

    std::unique_ptr<MountedGame> game_;
    bool ok_ = false;
};

constexpr int kTicks = 3000;
constexpr uint32_t kSeed = 4242;
const char *const kChainEnv = "QV_BATTLE_CHAIN_OUT";

}  // namespace

TEST(BattleTick, RunsItsStepsInOrderWithTheSyncPointAfterTheOrders)
{
    BattleRun run(kSeed);
    ASSERT_TRUE(run.ok());
    g_calls.clear();
    g_syncTicks.clear();
    Battle_SetTickHooks(&kRecordingHooks);
    // The steps as they finish, among the hooks: the simulation's start
    // (the probe's tick time) falls after the scenario rules and before the
    // computer players.
    Battle_SetStepProbe([](int step) { g_calls.push_back(Battle_TickStepName(step)); });
    for (int i = 0; i < 3; ++i) Battle_RunTick();
    Battle_SetStepProbe(nullptr);
    const std::vector<std::string> once = {"start",    "feed", "seats", "orders", "sync", "sync",
                                           "scenario", "sim start", "ai", "mission", "units", "mana",
                                           "fog",      "end rules", "end", "stats", "tick end"};
    ASSERT_EQ(g_calls.size(), 3 * once.size());
    EXPECT_EQ(std::vector<std::string>(g_calls.begin(), g_calls.begin() + long(once.size())), once);
    // The queue's tick has advanced past the orders run when the sync point
    // sees it.
    EXPECT_EQ(g_syncTicks, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(World_Get()->skirmishTick, 3);
    EXPECT_EQ(World_Get()->missionTick, 0);
    EXPECT_EQ(Units_GetTick(), 3);

    // Without hooks the tick still runs, and without a world nothing does.
    Battle_SetTickHooks(nullptr);
    g_calls.clear();
    Battle_RunTick();
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(World_Get()->skirmishTick, 4);
    World_Destroy(nullptr);
    Battle_RunTick();
    EXPECT_EQ(Orders_GetTick(), 0u);
}

TEST(BattleTick, EndScreenFollowsTheEndAfterItsDelay)
{
    struct Case {
        int ticksAfterEnd;
        bool hold;
        int shows;
    };
    const Case cases[] = {{BATTLE_END_SCREEN_DELAY - 1, false, 0}, {BATTLE_END_SCREEN_DELAY, false, 1},
                          {BATTLE_END_SCREEN_DELAY + 40, true, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ticksAfterEnd);
        BattleRun run(kSeed);
        ASSERT_TRUE(run.ok());
        static bool hold;
        hold = c.hold;
        BattleTickHooks hooks{};
        hooks.holdEndScreen = [](GameWorld *) { return int(hold); };
        Battle_SetTickHooks(&hooks);
        GameWorld *w = World_Get();
        w->battleOver = 1;
        w->endTick = 0;
        for (int i = 0; i < c.ticksAfterEnd; ++i) Battle_RunTick();
        EXPECT_EQ(w->showEndScreen, c.shows);
    }
}

TEST(BattleTick, HashChainsAreEqualInOneProcessAndAcross)
{
    std::vector<uint32_t> first, second;
    int ordersRun = 0;
    {
        BattleRun run(kSeed);
        ASSERT_TRUE(run.ok());
        first = run.Play(kTicks);
        ordersRun = run.ordersRun;
    }
    {
        BattleRun run(kSeed);
        ASSERT_TRUE(run.ok());
        second = run.Play(kTicks);
    }
    ASSERT_EQ(first.size(), size_t(kTicks / 60));
    EXPECT_GT(ordersRun, 20);
    EXPECT_EQ(first, second);
    // The battle moves: the hash is not the same every second.
    EXPECT_NE(first.front(), first.back());

    // A fresh process of this program runs the same battle.
    TempDir dir;
    const std::string out = dir.path() + "/chain.txt";
    ChildResult child = RunInChild(
        [&] {
            setenv(kChainEnv, out.c_str(), 1);
            const char *argv[] = {"battle_tick_test", "--gtest_filter=BattleTickChild.WritesItsChain", nullptr};
            execv("/proc/self/exe", const_cast<char *const *>(argv));
            _exit(127);
        },
        110);
    ASSERT_TRUE(child.exited) << child.err;
    ASSERT_EQ(child.exitCode, 0) << child.out << child.err;
    std::ifstream in(out);
    std::vector<uint32_t> third;
    for (uint32_t h; in >> h;) third.push_back(h);
    EXPECT_EQ(first, third);

    // Another seed is another battle.
    BattleRun other(kSeed + 1);
    ASSERT_TRUE(other.ok());
    EXPECT_NE(other.Play(120), std::vector<uint32_t>(first.begin(), first.begin() + 2));
}

// Run only by the test above, in a process of its own.
TEST(BattleTickChild, WritesItsChain)
{
    const char *out = std::getenv(kChainEnv);
    if (!out) GTEST_SKIP() << "run by BattleTick.HashChainsAreEqualInOneProcessAndAcross";
    BattleRun run(kSeed);
    ASSERT_TRUE(run.ok());
    std::ofstream file(out);
    for (uint32_t h : run.Play(kTicks)) file << h << "\n";
}

TEST(BattleTick, AProbeSeesEveryStepOnceInOrder)
{
    BattleRun run(kSeed);
    ASSERT_TRUE(run.ok());
    static std::vector<int> steps;
    steps.clear();
    Battle_SetStepProbe([](int step) { steps.push_back(step); });
    Battle_RunTick();
    Battle_RunTick();
    Battle_SetStepProbe(nullptr);
    std::vector<int> expected;
    for (int tick = 0; tick < 2; ++tick)
        for (int s = 0; s < BATTLE_STEP_COUNT; ++s) expected.push_back(s);
    EXPECT_EQ(steps, expected);
    EXPECT_STREQ(Battle_TickStepName(BATTLE_STEP_UNITS), "units");
    EXPECT_STREQ(Battle_TickStepName(BATTLE_STEP_COUNT), "");
}
