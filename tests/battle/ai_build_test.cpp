// One computer seat with its monarch (who brings the starting mana) beside
// a seat nobody plays, on the land map through the battle tick: within ten
// minutes of game time it finishes an economy building, finishes a shrine
// on a sacred site, finishes a factory and trains three fighters; the
// battle stops as soon as all four are seen. One seed gives the same sites
// and world-hash chain twice, another seed puts the base elsewhere. With the
// demo's units and its home on a lake's shore, it builds only ashore.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/ai.h"
#include "datakit/ai_maps.h"
#include "datakit/demo.h"
#include "datakit/ground_pictures.h"
#include "datakit/maps.h"
#include "datakit/trq.h"
#include "determinism/ai_battles.h"
#include "determinism/scenarios.h"
#include "support/tempdir.h"
#include "support/water_depth.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "core/text.h"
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

namespace {

// A map of the demo's: rolling ground on the west, and from column 32 east
// a lake 12 deep, which the demo's foot classes wade. The computer's home
// lies eight cells from its shore, the other seat's far away.
constexpr const char *kShoreMap = "Shore";

void AddShoreMap(KitFileList &files)
{
    KitTrqDesc t;
    t.width = t.height = 64;
    t.seaLevel = 24;
    for (uint32_t z = 0; z < t.height; ++z)
        for (uint32_t x = 0; x < t.width; ++x)
            t.heights.push_back(uint8_t(x >= 32 ? 12 : x >= 30 ? 30 : 44 + (x * 7 + z * 5) % 23 / 8));
    t.featureLayer.assign(size_t(t.width) * t.height, 0xFFFF);
    KitTrq_PaintMinimaps(t);
    KitGround_AddPictures(files, t);
    KitMapHeader h;
    h.missionName = kShoreMap;
    h.description = "A realm on a lake's shore.";
    h.width = h.height = 64;
    h.numPlayers = "2";
    h.dominion = "gulvard";
    h.starts = {{1, 22, 32}, {2, 6, 6}};
    KitMap_Add(files, "maps/", kShoreMap, h, KitTrq_Build(t));
}

}  // namespace

// The computer player sites its buildings through the placement test, so
// the demo's buildings keep it out of the lake: over six game minutes with
// its home on the shore it raises a well and a barracks, and at no time does
// a building of its stand in water deeper than a ford, though its builders
// wade deeper.
TEST(AIBuildBattle, TheDemosComputerBuildsOnlyAshore)
{
    TempDir scratch;
    KitFileList files;
    std::string err;
    ASSERT_EQ(KitDemo_Files(files, scratch.Path("demo"), &err), 0) << err;
    AddShoreMap(files);
    DetGame game(files);
    ASSERT_TRUE(game.ok());
    Det_RegisterStartupHooks();
    BattleLineup lineup;
    Lineup_SetDefaults(&lineup);
    lineup.seed = 7;
    Text_Copy(lineup.mapName, sizeof lineup.mapName, kShoreMap);
    for (LineupSlot &slot : lineup.slots) slot.kind = LINEUP_EMPTY;
    lineup.slots[0].kind = LINEUP_COMPUTER;
    lineup.slots[1].kind = LINEUP_HUMAN;
    ASSERT_EQ(Det_LoadLineup(lineup, "gulvard", &err), 0) << err;
    DetChain chain;
    bool well = false, barracks = false;
    std::string wrong;
    for (int tick = 0; tick < 6 * 3600 && wrong.empty(); tick += 60) {
        Det_RunTicks(60, nullptr, &chain);
        NoBuildingInDeepWater(wrong);
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        for (int s = 0; s < count; ++s) {
            const UnitDef *d = Units_GetDef(units[s].defIndex);
            if (units[s].state != UNIT_ALIVE || units[s].owner != 1 || units[s].underConstruction || !d) continue;
            well = well || std::string(d->unitname) == "SELWELL";
            barracks = barracks || std::string(d->unitname) == "SELBARRACKS";
        }
    }
    World_Destroy(nullptr);
    World_SetUnitQueries(nullptr);
    EXPECT_EQ(wrong, "");
    EXPECT_TRUE(well) << "no well finished";
    EXPECT_TRUE(barracks) << "no barracks finished";
}
