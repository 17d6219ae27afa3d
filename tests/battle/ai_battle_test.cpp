// Two computer seats fight it out on the land map for twenty minutes of
// game time (72,000 ticks) through the battle tick: both build their
// economy and factories, train fighters, send waves at each other and lose
// units to them. Three runs give one world-hash chain every 60 ticks: two
// in this process (the second writes the AI state at tick 36,000, resets
// the AI and reads it back) and one in a fresh process with the AI trace on
// and the spatial grid off. The determinism runner's "ai_battle" scenario,
// which scripts/determinism plays in two builds, gives the first part of
// the same chain.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "ai/ai.h"
#include "determinism/ai_battles.h"
#include "determinism/scenarios.h"
#include "support/child.h"
#include "support/det_runner.h"
#include "support/tempdir.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/unit_facts.h"
#include "world/world.h"

namespace {

constexpr int kTicks = 72000, kRestoreAt = 36000;
constexpr const char *kChainEnv = "QV_AI_BATTLE_CHAIN";

struct SeatSeen {
    bool economy = false, factory = false;
    int fighters = 0;            // finished fighters seen at once, at most
    std::set<uint32_t> handles;  // every unit of the seat seen alive
    int lost = 0;                // of those, gone or dying at the end
};

void Look(SeatSeen seen[3])
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    int fighters[3] = {};
    for (int s = 0; s < count; s++) {
        const Unit &u = units[s];
        const UnitDef *d = Units_GetDef(u.defIndex);
        if (u.state != UNIT_ALIVE || u.owner < 1 || u.owner > 2 || !d) continue;
        SeatSeen &k = seen[u.owner];
        k.handles.insert(u.handle);
        if (u.underConstruction) continue;
        if (AI_IsEconomyDef(d) && !AI_IsSiteBoundDef(d)) k.economy = true;
        if (AI_IsFactoryDef(u.defIndex)) k.factory = true;
        if (AI_IsFighterDef(d) && !(d->capabilities & UNITCAP_BUILD)) fighters[u.owner]++;
    }
    for (int p = 1; p <= 2; p++) seen[p].fighters = std::max(seen[p].fighters, fighters[p]);
}

// Plays the land battle; restoreAt > 0 writes the AI state there, resets
// the AI and reads the state back.
int Play(int ticks, int restoreAt, DetChain *chain, SeatSeen seen[3], int orders[3])
{
    DetGame game(DetAI_Files());
    if (!game.ok()) return -1;
    Det_RegisterStartupHooks();
    std::string err;
    if (DetAI_StartLandBattle(&err) != 0) {
        ADD_FAILURE() << err;
        return -1;
    }
    std::vector<uint8_t> state(AI_STATE_SIZE);
    for (int played = 0; played < ticks; played += 60) {
        Det_RunTicks(60, nullptr, chain);
        if (seen) Look(seen);
        if (played + 60 == restoreAt) {
            EXPECT_EQ(AI_WriteState(state.data(), state.size()), 0);
            AI_Reset(12345);
            EXPECT_EQ(AI_ReadState(state.data(), uint32_t(state.size())), 0);
        }
    }
    if (orders) {
        orders[1] = AI_GetOrdersAgainst(1, 2, 0);
        orders[2] = AI_GetOrdersAgainst(2, 1, 0);
    }
    if (seen)
        for (int p = 1; p <= 2; p++)
            for (uint32_t h : seen[p].handles) {
                const Unit *u = Units_GetRecord(Units_FindByHandle(h));
                seen[p].lost += !u || u->state == UNIT_DYING;
            }
    World_Destroy(nullptr);
    World_SetUnitQueries(nullptr);
    return 0;
}

}  // namespace

TEST(AIBattle, TwoComputerSeatsFightAndRepeatTheirChainThreeWays)
{
    DetChain first, restored;
    SeatSeen seen[3];
    int orders[3] = {};
    ASSERT_EQ(Play(kTicks, 0, &first, seen, orders), 0);
    ASSERT_EQ(first.size(), size_t(kTicks / 60));
    for (int p = 1; p <= 2; p++) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(seen[p].economy);
        EXPECT_TRUE(seen[p].factory);
        EXPECT_GE(seen[p].fighters, 3);
        EXPECT_GT(orders[p], 0);
        EXPECT_GT(seen[p].lost, 0);
    }
    ASSERT_EQ(Play(kTicks, kRestoreAt, &restored, nullptr, nullptr), 0);
    EXPECT_EQ(first, restored);

    // The scenario's part, played by the runner.
    const DetChain part(first.begin(), first.begin() + DETAI_BATTLE_TICKS / 60);
    EXPECT_EQ(DetRunnerOutput("ai_battle"), Det_Format(part));

    // A fresh process of this program, tracing, with the spatial grid off.
    TempDir dir;
    const std::string out = dir.path() + "/chain.txt";
    const ChildResult child = RunInChild(
        [&] {
            setenv(kChainEnv, out.c_str(), 1);
            setenv("VGR_AI_TRACE", "1", 1);
            const char *argv[] = {"ai_battle_test", "--gtest_filter=AIBattleChild.WritesItsChain", nullptr};
            execv("/proc/self/exe", const_cast<char *const *>(argv));
            _exit(127);
        },
        1400);
    ASSERT_TRUE(child.exited) << child.err.substr(0, 2000);
    ASSERT_EQ(child.exitCode, 0) << child.out.substr(0, 2000);
    EXPECT_NE(child.err.find("AI 1: "), std::string::npos);
    std::ifstream in(out);
    DetChain third;
    for (DetSample s; in >> s.tick >> s.hash;) third.push_back(s);
    EXPECT_EQ(first, third);
}

// Run only by the test above, in a process of its own.
TEST(AIBattleChild, WritesItsChain)
{
    const char *out = std::getenv(kChainEnv);
    if (!out) GTEST_SKIP() << "run by AIBattle.TwoComputerSeatsFightAndRepeatTheirChainThreeWays";
    Units_SetGridEnabled(0);
    DetChain chain;
    ASSERT_EQ(Play(kTicks, 0, &chain, nullptr, nullptr), 0);
    std::ofstream file(out);
    for (const DetSample &s : chain) file << s.tick << ' ' << s.hash << '\n';
}
