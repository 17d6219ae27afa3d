// Two computer seats fight it out on the land map through the battle tick:
// both build their economy and factories, train fighters, send waves at
// each other and lose units to them, and one seat is defeated well inside
// twenty minutes of game time (72,000 ticks). Over the whole battle no
// attack mission stands still: a unit attacking a target moves, changes its
// target or hurts it at least once a game minute. Three runs give one
// world-hash chain every 60 ticks and the same end: two in this process
// (the second writes the AI state half way, resets the AI and reads it
// back) and one in a fresh process with the AI trace on and the spatial
// grid off. The determinism runner's "ai_battle" scenario, which
// scripts/determinism plays in two builds, gives the first part of the same
// chain, and its "ai_battle_end" the whole of it.
//
// The short form (the sanitizer suite) plays the first 18,000 ticks; the
// full form (QV_LONG_PROOFS=1) plays to the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ai/ai.h"
#include "determinism/ai_battles.h"
#include "determinism/scenarios.h"
#include "support/child.h"
#include "support/det_runner.h"
#include "support/long_proofs.h"
#include "support/tempdir.h"
#include "units/hostility.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/unit_facts.h"
#include "world/world.h"

namespace {

constexpr int kShortTicks = 18000;
// The end must come well inside the twenty minutes.
constexpr int kEndBy = DETAI_BATTLE_LIMIT * 9 / 10;
// An attack mission may go this long without progress (a game minute).
constexpr int kStandStill = 3600;
constexpr const char *kChainEnv = "QV_AI_BATTLE_CHAIN";

int Ticks() { return Qv_ProofLength(kShortTicks, DETAI_BATTLE_LIMIT); }

struct SeatSeen {
    bool economy = false, factory = false;
    int fighters = 0;            // finished fighters seen at once, at most
    std::set<uint32_t> handles;  // every unit of the seat seen alive
    int lost = 0;                // of those, gone or dying at the end
    int alive = 0;               // alive at the end
};

SeatSeen *g_Seen = nullptr;

void Look(int)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    int fighters[3] = {};
    for (int s = 0; s < count; s++) {
        const Unit &u = units[s];
        const UnitDef *d = Units_GetDef(u.defIndex);
        if (u.state != UNIT_ALIVE || u.owner < 1 || u.owner > 2 || !d) continue;
        SeatSeen &k = g_Seen[u.owner];
        k.handles.insert(u.handle);
        if (u.underConstruction) continue;
        if (AI_IsEconomyDef(d) && !AI_IsSiteBoundDef(d)) k.economy = true;
        if (AI_IsFactoryDef(u.defIndex)) k.factory = true;
        if (AI_IsFighterDef(d) && !(d->capabilities & UNITCAP_BUILD)) fighters[u.owner]++;
    }
    for (int p = 1; p <= 2; p++) g_Seen[p].fighters = std::max(g_Seen[p].fighters, fighters[p]);
}

// Every tick, every unit in an attack mission against a live target: when
// it has neither moved, nor changed its target, nor seen the target lose
// hit points for kStandStill ticks, the proof fails once for it.
struct Attack {
    uint32_t target = 0;
    int32_t x = 0, z = 0, targetHp = 0;
    int since = 0;
    bool reported = false;
};
std::map<uint32_t, Attack> g_Attacks;
int g_Stalls = 0;

std::string Describe(const Unit &u, int slot)
{
    const UnitDef *d = Units_GetDef(u.defIndex);
    return "slot " + std::to_string(slot) + " (" + (d ? d->unitname : "?") + " of seat " + std::to_string(u.owner) +
           " at " + std::to_string(u.x) + "," + std::to_string(u.z) + ", " + std::to_string(u.hp) + " hit points)";
}

void WatchAttacks(int)
{
    const int tick = Units_GetTick();
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    std::set<uint32_t> attacking;
    for (int s = 0; s < count; s++) {
        const Unit &u = units[s];
        const Unit *t = u.targetSlot >= 0 && u.targetSlot < count ? &units[u.targetSlot] : nullptr;
        if (u.state != UNIT_ALIVE || u.missionKind != 2 || !t || t->state != UNIT_ALIVE) continue;
        attacking.insert(u.handle);
        Attack &a = g_Attacks[u.handle];
        if (a.target != t->handle || a.x != u.x || a.z != u.z || t->hp < a.targetHp || a.since == 0) {
            a = Attack{t->handle, u.x, u.z, t->hp, tick, false};
            continue;
        }
        a.targetHp = t->hp;
        if (a.reported || tick - a.since <= kStandStill) continue;
        a.reported = true;
        g_Stalls++;
        ADD_FAILURE() << "tick " << tick << ": " << Describe(u, s) << " has attacked " << Describe(*t, u.targetSlot)
                      << " from " << int(std::hypot(double(t->x - u.x), double(t->z - u.z))) << " away since tick "
                      << a.since
                      << " without moving, changing its target or hurting it";
    }
    for (auto it = g_Attacks.begin(); it != g_Attacks.end();)
        it = attacking.count(it->first) ? std::next(it) : g_Attacks.erase(it);
}

struct Played {
    DetChain chain;
    DetBattleEnd end;
    int ticks = 0;
    int orders[3] = {};
};

// Plays the land battle until it ends or for the proof's length, watching
// the attacks; seen (when not NULL) records the seats. restoreAt > 0 writes
// the AI state there, resets the AI and reads the state back.
int Play(int restoreAt, Played *out, SeatSeen seen[3])
{
    DetGame game(DetAI_Files());
    if (!game.ok()) return -1;
    Det_RegisterStartupHooks();
    std::string err;
    if (DetAI_StartLandBattle(&err) != 0) {
        ADD_FAILURE() << err;
        return -1;
    }
    g_Attacks.clear();
    g_Seen = seen;
    static int s_RestoreAt;
    s_RestoreAt = restoreAt;
    out->ticks = DetAI_PlayToEnd(Ticks(), WatchAttacks,
                                 [](int played) {
                                     if (g_Seen) Look(played);
                                     if (played != s_RestoreAt) return;
                                     std::vector<uint8_t> state(AI_STATE_SIZE);
                                     EXPECT_EQ(AI_WriteState(state.data(), state.size()), 0);
                                     AI_Reset(12345);
                                     EXPECT_EQ(AI_ReadState(state.data(), uint32_t(state.size())), 0);
                                 },
                                 &out->chain, &out->end);
    out->orders[1] = AI_GetOrdersAgainst(1, 2, 0);
    out->orders[2] = AI_GetOrdersAgainst(2, 1, 0);
    if (seen)
        for (int p = 1; p <= 2; p++)
            for (uint32_t h : seen[p].handles) {
                const Unit *u = Units_GetRecord(Units_FindByHandle(h));
                const bool gone = !u || u->state == UNIT_DYING || u->state == UNIT_FREE;
                seen[p].lost += gone;
                seen[p].alive += !gone && u->state == UNIT_ALIVE;
            }
    g_Seen = nullptr;
    World_Destroy(nullptr);
    World_SetUnitQueries(nullptr);
    return 0;
}

int RestoreAt() { return Qv_ProofLength(kShortTicks / 2, DETAI_BATTLE_LIMIT / 3); }

}  // namespace

TEST(AIBattle, TwoComputerSeatsFightToADefeatAndRepeatTheirChainThreeWays)
{
    Played first, restored;
    SeatSeen seen[3];
    g_Stalls = 0;
    ASSERT_EQ(Play(0, &first, seen), 0);
    EXPECT_EQ(g_Stalls, 0) << "attack missions stood still";
    ASSERT_EQ(first.chain.size(), size_t(first.ticks / 60));
    RecordProperty("ticks", first.ticks);
    RecordProperty("end_tick", first.end.tick);
    for (int p = 1; p <= 2; p++) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(seen[p].economy);
        EXPECT_TRUE(seen[p].factory);
        EXPECT_GE(seen[p].fighters, 3);
        EXPECT_GT(first.orders[p], 0);
        EXPECT_GT(seen[p].lost, 0);
    }
    if (Qv_LongProofs()) {
        // One seat is defeated: nothing of it is left, and the other wins.
        ASSERT_GT(first.end.tick, 0) << "no seat was defeated within " << DETAI_BATTLE_LIMIT << " ticks";
        EXPECT_LE(first.end.tick, kEndBy);
        const int loser = seen[1].alive == 0 ? 1 : 2, winner = 3 - loser;
        EXPECT_EQ(seen[loser].alive, 0);
        EXPECT_GT(seen[winner].alive, 0);
        EXPECT_EQ(first.end.winnerTeam, Units_GetPlayerTeam(winner));
        EXPECT_LT(seen[winner].lost, seen[loser].lost);
    } else {
        EXPECT_EQ(first.end.tick, 0) << "the short form ends before the battle does";
    }

    ASSERT_EQ(Play(RestoreAt(), &restored, nullptr), 0);
    EXPECT_EQ(first.chain, restored.chain);
    EXPECT_EQ(first.end, restored.end);

    // The scenarios' parts, played by the runner.
    const DetChain part(first.chain.begin(), first.chain.begin() + DETAI_BATTLE_TICKS / 60);
    EXPECT_EQ(DetRunnerOutput("ai_battle"), Det_Format(part));
    if (Qv_LongProofs()) {
        EXPECT_EQ(DetRunnerOutput("ai_battle_end"), Det_Format(first.chain));
    }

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
    DetBattleEnd end;
    in >> end.tick >> end.winnerTeam;
    DetChain third;
    for (DetSample s; in >> s.tick >> s.hash;) third.push_back(s);
    EXPECT_EQ(first.chain, third);
    EXPECT_EQ(first.end, end);
}

// Run only by the test above, in a process of its own.
TEST(AIBattleChild, WritesItsChain)
{
    const char *out = std::getenv(kChainEnv);
    if (!out) GTEST_SKIP() << "run by AIBattle.TwoComputerSeatsFightToADefeatAndRepeatTheirChainThreeWays";
    Units_SetGridEnabled(0);
    Played played;
    ASSERT_EQ(Play(0, &played, nullptr), 0);
    std::ofstream file(out);
    file << played.end.tick << ' ' << played.end.winnerTeam << '\n';
    for (const DetSample &s : played.chain) file << s.tick << ' ' << s.hash << '\n';
}
