// Two computer seats on the two islands, through the battle tick, over a
// table of seeds: seat 1, cut off, builds a yard and a transport, ferries
// fighters over the sound and sets them down on seat 2's island, and a
// landed rider hurts an enemy. The riders come down one by one on a drop
// site no unit stands on; where the defenders hold it the ferry gives the
// landing up after its limit and sets the rest down elsewhere. The play stops
// as soon as all of that was seen (the short form) or when the battle ends
// (the full form, QV_LONG_PROOFS=1, in which a seat must be defeated), and a
// second, quiet run of as many ticks gives the same world-hash chain.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "ai/ai.h"
#include "datakit/ai_maps.h"
#include "determinism/ai_battles.h"
#include "determinism/scenarios.h"
#include "support/long_proofs.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/lineup.h"
#include "world/route_layers.h"
#include "world/unit_facts.h"
#include "world/world.h"

namespace {

constexpr int kStep = 60;

// The short form stops once a sail has landed its riders and they fought; the
// long one plays on until a seat is defeated, which takes longer when the
// landings come piecemeal.
int TickLimit() { return Qv_ProofLength(50000, 120000); }

// A sail's riders are set down one by one, each on the drop site once no
// unit stands on it. The defenders, going for the transport off their beach,
// may hold the site: the ferry then leaves its unload running for three
// minutes before it lands the rest elsewhere, within a game minute.
constexpr int kUnloadLimit = 10800;
constexpr int kAllDownWithin = 3600;

struct CrossingSeen {
    bool yard = false, transport = false, sailed = false, landed = false, fought = false;
    bool battleOver = false;
    std::set<uint32_t> carried;  // seat 1's units seen aboard a transport
    int firstLanding = 0;        // tick a rider was first seen on the other island
    int allDown = 0;             // tick no rider was aboard any more after that
    int landingFailed = 0;       // tick the ferry first gave up a landing after that
    std::map<uint64_t, int32_t> targetHp;  // (landed rider, its target) -> the target's hit points
    bool All() const { return yard && transport && sailed && landed && allDown && fought; }
};

// A ground unit stands on seat 2's island: its land region is the one of
// seat 2's start and not the one of seat 1's.
bool OnTheOtherIsland(const Unit &u, const UnitDef *d)
{
    GameWorld *w = World_Get();
    const MoveClass *mc = AI_DefMoveClass(w, d);
    const std::vector<KitStartPos> starts = KitAIMaps_IslandHeader().starts;
    auto region = [&](const KitStartPos &p) { return Route_SameRegion(w, mc, d->maxslope, u.x, u.z, p.x * 16, p.z * 16); };
    return region(starts[1]) && !region(starts[0]);
}

void Look(CrossingSeen &seen, int tick)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    bool aboard = false;
    for (int s = 0; s < count; s++) {
        const Unit &u = units[s];
        const UnitDef *d = Units_GetDef(u.defIndex);
        if (u.owner != 1 || !d) continue;
        if (u.state == UNIT_CARRIED) {
            seen.carried.insert(u.handle);
            aboard = true;
        }
        if (u.state != UNIT_ALIVE || u.underConstruction) continue;
        seen.yard = seen.yard || AI_DefHasCensusFlag(u.defIndex, CENSUS_FERRY_YARD);
        seen.transport = seen.transport || AI_DefHasCensusFlag(u.defIndex, CENSUS_FERRY);
        if (d->canfly || AI_IsNavalDef(d) || !seen.carried.count(u.handle) || !OnTheOtherIsland(u, d)) continue;
        if (!seen.landed) seen.firstLanding = tick;
        seen.landed = true;
        // A landed rider fights: the enemy it attacks loses hit points.
        const Unit *t = u.missionKind == 2 && u.targetSlot >= 0 ? Units_GetRecord(u.targetSlot) : nullptr;
        if (!t || t->state != UNIT_ALIVE || t->owner != 2) continue;
        const uint64_t key = uint64_t(u.handle) << 32 | t->handle;
        const auto before = seen.targetHp.find(key);
        if (before != seen.targetHp.end() && t->hp < before->second) seen.fought = true;
        seen.targetHp[key] = t->hp;
    }
    if (seen.landed && !aboard && !seen.allDown) seen.allDown = tick;
}

// Plays the islands with the scenarios' start armies: until everything of
// the crossing was seen (seen given, the trace on) or for ticks ticks.
int Play(uint32_t seed, int ticks, DetChain *chain, CrossingSeen *seen, int *played)
{
    DetGame game(DetAI_Files());
    if (!game.ok()) return -1;
    Det_RegisterStartupHooks();
    std::string err;
    if (DetAI_Start(KIT_AI_ISLAND_MAP, seed, LINEUP_COMPUTER, LINEUP_COMPUTER, &err) != 0 ||
        DetAI_AddStartArmies(&err) != 0) {
        ADD_FAILURE() << err;
        World_Destroy(nullptr);
        World_SetUnitQueries(nullptr);
        return -1;
    }
    const int32_t traced = g_AITraceOn;
    g_AITraceOn = seen != nullptr;
    int t = 0;
    const GameWorld *w = World_Get();
    const bool toTheEnd = Qv_LongProofs();
    for (; t < ticks && !(seen && seen->All() && !toTheEnd) && !w->battleOver; t += kStep) {
        if (seen) ::testing::internal::CaptureStderr();
        Det_RunTicks(kStep, nullptr, chain);
        if (!seen) continue;
        const std::string trace = ::testing::internal::GetCapturedStderr();
        seen->sailed = seen->sailed || trace.find("AI 1: ferry sails with") != std::string::npos;
        if (seen->landed && !seen->allDown && !seen->landingFailed &&
            trace.find("AI 1: ferry landing") != std::string::npos)
            seen->landingFailed = t + kStep;
        Look(*seen, t + kStep);
    }
    if (seen) seen->battleOver = w->battleOver != 0;
    g_AITraceOn = traced;
    *played = t;
    World_Destroy(nullptr);
    World_SetUnitQueries(nullptr);
    return 0;
}

}  // namespace

class AIBattleFerry : public ::testing::TestWithParam<uint32_t> {};

TEST_P(AIBattleFerry, TheCutOffSeatFerriesFightersToTheOtherIslandAndRepeatsItsChain)
{
    const uint32_t seed = GetParam();
    DetChain first, second;
    CrossingSeen seen;
    int played = 0, again = 0;
    ASSERT_EQ(Play(seed, TickLimit(), &first, &seen, &played), 0);
    EXPECT_TRUE(seen.yard);
    EXPECT_TRUE(seen.transport);
    EXPECT_TRUE(seen.sailed);
    EXPECT_FALSE(seen.carried.empty());
    EXPECT_TRUE(seen.landed) << "after " << played << " ticks";
    // The last rider comes down, or the battle is won with some still aboard.
    const int down = seen.allDown ? seen.allDown : seen.battleOver ? played : 0;
    ASSERT_GT(down, 0) << "riders stayed aboard";
    if (!seen.landingFailed) {
        EXPECT_LE(down - seen.firstLanding, kUnloadLimit)
            << "riders were first set down on tick " << seen.firstLanding << ", the last on tick " << down;
    } else {
        // The limit runs from the unload order, the trace comes at a think.
        EXPECT_LE(seen.landingFailed - seen.firstLanding, kUnloadLimit + 2 * kStep)
            << "riders were first set down on tick " << seen.firstLanding << ", the landing given up on tick "
            << seen.landingFailed;
        EXPECT_LE(down - seen.landingFailed, kAllDownWithin)
            << "the landing was given up on tick " << seen.landingFailed << ", the last rider set down on tick "
            << down;
    }
    EXPECT_TRUE(seen.fought) << "no landed rider hurt an enemy";
    if (Qv_LongProofs()) {
        EXPECT_TRUE(seen.battleOver) << "no seat was defeated within " << TickLimit() << " ticks";
    }
    RecordProperty("ticks", played);
    ASSERT_EQ(first.size(), size_t(played / kStep));
    ASSERT_EQ(Play(seed, played, &second, nullptr, &again), 0);
    EXPECT_EQ(first, second);
}

// Where the first buildings go, and so when and where the crossings come,
// hangs on the battle's seed.
INSTANTIATE_TEST_SUITE_P(Seeds, AIBattleFerry, ::testing::Values(4711u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u),
                         [](const ::testing::TestParamInfo<uint32_t> &i) { return std::to_string(i.param); });
