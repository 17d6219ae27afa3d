// One computer seat with its monarch (who brings the starting mana) beside
// a seat nobody plays, on the land map through the battle tick: within ten
// minutes of game time it finishes an economy building, finishes a shrine
// on a sacred site, finishes a factory and trains three fighters; the
// battle stops as soon as all four are seen. One seed gives the same sites
// and world-hash chain twice, another seed puts the base elsewhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/ai.h"
#include "datakit/ai_maps.h"
#include "determinism/ai_battles.h"
#include "determinism/scenarios.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/lineup.h"
#include "world/unit_facts.h"
#include "world/world.h"

namespace {

struct Site {
    int def;
    int32_t x, z;
    bool operator==(const Site &) const = default;
};

struct Progress {
    bool economy = false, sacred = false, factory = false;
    int fighters = 0;
    std::vector<Site> sites;  // seat 1's structures, in slot order
    bool Done() const { return economy && sacred && factory && fighters >= 3; }
};

Progress Look()
{
    Progress p;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; s++) {
        const Unit &u = units[s];
        const UnitDef *d = Units_GetDef(u.defIndex);
        if (u.state != UNIT_ALIVE || u.owner != 1 || !d) continue;
        const bool finished = !u.underConstruction;
        if (d->maxvelocity <= 0) p.sites.push_back({u.defIndex, u.x, u.z});
        if (AI_IsSiteBoundDef(d) && finished) p.sacred = true;
        if (AI_IsEconomyDef(d) && !AI_IsSiteBoundDef(d) && finished) p.economy = true;
        if (AI_IsFactoryDef(u.defIndex) && finished) p.factory = true;
        if (AI_IsFighterDef(d) && !(d->capabilities & UNITCAP_BUILD) && finished) p.fighters++;
    }
    return p;
}

// Plays the land map with the seed until the seat is done or the ticks run
// out, in steps of a second; the chain, what was seen, and the tick.
Progress Play(uint32_t seed, int ticks, bool untilDone, DetChain *chain, int *played)
{
    Progress seen;
    *played = 0;
    DetGame game(DetAI_Files());
    EXPECT_TRUE(game.ok());
    Det_RegisterStartupHooks();
    std::string err;
    EXPECT_EQ(DetAI_Start(KIT_AI_LAND_MAP, seed, LINEUP_COMPUTER, LINEUP_HUMAN, &err), 0) << err;
    while (*played < ticks) {
        Det_RunTicks(60, nullptr, chain);
        *played += 60;
        seen = Look();
        if (untilDone && seen.Done()) break;
    }
    World_Destroy(nullptr);
    World_SetUnitQueries(nullptr);
    return seen;
}

}  // namespace

TEST(AIBuildBattle, AComputerSeatBuildsItsBaseAndTrainsAnArmy)
{
    DetChain first, second, other;
    int ticks = 0, again = 0, elsewhere = 0;
    const Progress a = Play(4711, 36000, true, &first, &ticks);
    EXPECT_TRUE(a.economy);
    EXPECT_TRUE(a.sacred);
    EXPECT_TRUE(a.factory);
    EXPECT_GE(a.fighters, 3);
    ASSERT_FALSE(a.sites.empty());
    // The same seed: the same sites and chain, tick for tick.
    const Progress b = Play(4711, ticks, false, &second, &again);
    EXPECT_EQ(again, ticks);
    EXPECT_EQ(a.sites, b.sites);
    EXPECT_EQ(first, second);
    // Another seed: the base blocks lie elsewhere.
    const Progress c = Play(4712, ticks, false, &other, &elsewhere);
    ASSERT_FALSE(c.sites.empty());
    EXPECT_NE(a.sites, c.sites);
}
