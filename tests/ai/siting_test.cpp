// Structure siting over the kit's AI tree on a flat kit map: the block grid,
// sampling around home against rings around the builder, the ring sizes,
// rejected spots and recent sites, the shore search's wave-target rule, and
// the path searches a site search may spend, however many a think ran.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "ai/ai.h"
#include "support/kit_ai_world.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"

namespace {

uint32_t Step(uint32_t s) { return s * 1664525u + 1013904223u; }
Unit &U(int slot) { return KitAIWorld::U(slot); }
int Def(const char *name) { return KitAIWorld::Def(name); }

class AISiting : public KitAIComputerSeat {
protected:
    static const Unit *Table()
    {
        int32_t count = 0;
        return Units_GetTable(&count);
    }
    static int Count()
    {
        int32_t count = 0;
        Units_GetTable(&count);
        return count;
    }
};

}  // namespace

TEST(AIBaseGrid, PeriodsAndOffsetsPerSeedAndSeat)
{
    // Hand-worked values pin the unsigned arithmetic and its wrap-around.
    struct Case {
        uint32_t seed;
        int seat, water;
        AIBaseGrid want;
    };
    const Case cases[] = {{4711, 1, 0, {21, 16, -6, -2, 6}},
                          {4711, 2, 0, {15, 16, -6, -3, 6}},
                          {4711, 1, 1, {26, 17, 9, -7, 9}},
                          {0xFFFFFFFFu, 3, 0, {18, 16, 1, -8, 6}}};
    GameWorld world{};
    for (const Case &c : cases) {
        world.lineup.seed = c.seed;
        AIBaseGrid g{};
        AI_BaseGrid(&world, c.seat, c.water, &g);
        EXPECT_EQ(g.periodX, c.want.periodX) << c.seed << " " << c.seat;
        EXPECT_EQ(g.periodZ, c.want.periodZ) << c.seed << " " << c.seat;
        EXPECT_EQ(g.offsetX, c.want.offsetX) << c.seed << " " << c.seat;
        EXPECT_EQ(g.offsetZ, c.want.offsetZ) << c.seed << " " << c.seat;
        EXPECT_EQ(g.gap, c.want.gap);
    }
    AIBaseGrid none{};
    AI_BaseGrid(nullptr, 8, 1, &none);  // no world: seed 0
    EXPECT_EQ(none.periodX, 32);
    EXPECT_EQ(none.offsetX, 12);

    // Every seed and seat within the ranges; equal inputs, equal grids;
    // another seed moves some seat's blocks.
    int moved = 0;
    for (uint32_t seed = 1; seed < 4000; seed += 37)
        for (int seat = 1; seat <= 8; seat++)
            for (int water = 0; water <= 1; water++) {
                world.lineup.seed = seed;
                AIBaseGrid a{}, b{}, other{};
                AI_BaseGrid(&world, seat, water, &a);
                AI_BaseGrid(&world, seat, water, &b);
                EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
                EXPECT_GE(a.periodX, water ? 17 : 14);
                EXPECT_LE(a.periodX, water ? 36 : 23);
                EXPECT_GE(a.periodZ, water ? 17 : 14);
                EXPECT_LE(a.periodZ, water ? 19 : 16);
                EXPECT_GE(a.offsetX, -a.periodX / 2);
                EXPECT_LE(a.offsetX, a.periodX - 1 - a.periodX / 2);
                EXPECT_GE(a.offsetZ, -a.periodZ / 2);
                EXPECT_LE(a.offsetZ, a.periodZ - 1 - a.periodZ / 2);
                world.lineup.seed = seed + 1;
                AI_BaseGrid(&world, seat, water, &other);
                moved += std::memcmp(&a, &other, sizeof a) != 0;
            }
    EXPECT_GT(moved, 800);
}

TEST(AISqrt, ExactOverTheWholeRange)
{
    const int64_t cases[][2] = {{-5, 0},
                                {0, 0},
                                {1, 1},
                                {3, 1},
                                {4, 2},
                                {99, 9},
                                {100, 10},
                                {(int64_t(1) << 62) - 1, (int64_t(1) << 31) - 1},
                                {int64_t(1) << 62, int64_t(1) << 31},
                                {INT64_MAX, 3037000499}};
    for (const auto &c : cases) EXPECT_EQ(AI_ISqrt64(c[0]), c[1]) << c[0];
}

TEST_F(AISiting, SamplingCirclesHomeWhileTheRingsCircleTheBuilder)
{
    // The spot a builder's search finds equals what the sampling alone
    // finds from the same generator state around the given centre.
    const auto sampledAround = [&](int builder, int32_t cx, int32_t cz, int32_t *x, int32_t *z) {
        AISiteSearch search;
        AI_BeginSiteSearch(&search, Table(), Count(), builder, Def("SELLODE"));
        AI_CollectObstacles(&search, world_.get());
        search.budget = 4;
        return AI_SampleSites(&search, cx, cz, 560, x, z);
    };
    // A builder 1000 from home samples around home.
    Home(1, 1024, 1024);
    const int builder = KitAIWorld::Place("SELBUILDER", 1, 1024 + 600, 1024 + 800);
    int32_t x = 0, z = 0, sx = 0, sz = 0;
    uint32_t state = g_AIRandState;
    ASSERT_EQ(AI_FindBuildSite(Table(), builder, Def("SELLODE"), &x, &z), 1);
    g_AIRandState = state;
    ASSERT_EQ(sampledAround(builder, 1024, 1024, &sx, &sz), 1);
    EXPECT_EQ(x, sx);
    EXPECT_EQ(z, sz);

    // A builder far from home samples around itself.
    Home(1, 1900, 200);
    ASSERT_EQ(AI_IsFarFromHome(1, U(builder).x, U(builder).z), 1);
    state = g_AIRandState;
    ASSERT_EQ(AI_FindBuildSite(Table(), builder, Def("SELLODE"), &x, &z), 1);
    g_AIRandState = state;
    ASSERT_EQ(sampledAround(builder, U(builder).x, U(builder).z, &sx, &sz), 1);
    EXPECT_EQ(x, sx);
    EXPECT_EQ(z, sz);

    // Home off the map: no sample stands there, and the first ring around
    // the builder (half-size 2 x 8 + 16) gives the spot.
    Home(1, 2048 + 700, 2048 + 300);
    U(builder).x = 1800;
    U(builder).z = 1800;
    ASSERT_EQ(AI_IsFarFromHome(1, 1800, 1800), 0);
    ASSERT_EQ(AI_FindBuildSite(Table(), builder, Def("SELLODE"), &x, &z), 1);
    EXPECT_EQ(x, 1800 - 32);
    EXPECT_EQ(z, 1800 - 32);
}

TEST_F(AISiting, RingsStartOutsideTheFootprintAndStopAt768)
{
    // Defence mode skips the sampling; a structure builds without a path.
    const int factory = KitAIWorld::Place("SELBARRACKS", 1, 1900, 200);
    world_.Widen("SELTOWER", 48);  // 48 x 8 + 16 = 400
    g_AIDefenceSiting = 1;
    g_AISiteCentreX = g_AISiteCentreZ = 1024;
    int32_t x = 0, z = 0;
    const uint32_t state = g_AIRandState;
    EXPECT_EQ(AI_FindBuildSite(Table(), factory, Def("SELTOWER"), &x, &z), 1);
    EXPECT_EQ(x, 1024 - 400);
    EXPECT_EQ(z, 1024 - 400);
    EXPECT_EQ(g_AIRandState, state) << "no draw without the sampling";
    world_.Widen("SELTOWER", 95);  // 776: no ring at all
    EXPECT_EQ(AI_FindBuildSite(Table(), factory, Def("SELTOWER"), &x, &z), 0);
    g_AIDefenceSiting = 0;
}

TEST_F(AISiting, RadiusOneDrawsNoDistance)
{
    const int factory = KitAIWorld::Place("SELBARRACKS", 1, 200, 200);
    AISiteSearch search;
    AIBaseGrid grid{};
    AI_BaseGrid(world_.get(), 1, 0, &grid);
    // Off the map nothing is placeable: all 30 candidates are tried. With
    // radius 1 each takes the angle and the two offsets (3 draws), with
    // radius 2 the distance too.
    const int offsets = (grid.periodX - grid.gap - 2 >= 2) + (grid.periodZ - grid.gap - 2 >= 2);
    for (const int radius : {1, 2}) {
        AI_BeginSiteSearch(&search, Table(), Count(), factory, Def("SELLODE"));
        uint32_t want = g_AIRandState;
        const int draws = 30 * ((radius >= 2) + 1 + offsets);
        for (int i = 0; i < draws; i++) want = Step(want);
        int32_t x = 0, z = 0;
        EXPECT_EQ(AI_SampleSites(&search, -5000, -5000, radius, &x, &z), 0);
        EXPECT_EQ(g_AIRandState, want) << radius;
    }
    // On the map with radius 1 the spot lies in the centre's block.
    AI_BeginSiteSearch(&search, Table(), Count(), factory, Def("SELLODE"));
    int32_t x = 0, z = 0;
    ASSERT_EQ(AI_SampleSites(&search, 1024, 1024, 1, &x, &z), 1);
    const int cellX = (x - 16) / 16, blockX = (1024 - 16 + 8) / 16 / grid.periodX * grid.periodX + grid.offsetX;
    EXPECT_GE(cellX, blockX);
    EXPECT_LT(cellX, blockX + grid.periodX - grid.gap - 2);
}

TEST_F(AISiting, RejectedSpotsAndRecentSites)
{
    const int factory = KitAIWorld::Place("SELBARRACKS", 1, 200, 200);
    AISiteSearch search;
    AI_BeginSiteSearch(&search, Table(), Count(), factory, Def("SELLODE"));
    search.rejected[search.rejectedCount++] = {1000, 1000};
    int32_t x = 0, z = 0;
    EXPECT_EQ(AI_TrySite(&search, 1030, 1030, &x, &z), 0);  // 1800
    EXPECT_EQ(AI_TrySite(&search, 1048, 1000, &x, &z), 0);  // 2304
    EXPECT_EQ(AI_TrySite(&search, 1049, 1000, &x, &z), 1);
    EXPECT_EQ(x, 1049);

    // A site recorded at tick 100 blocks spots within 128 up to tick 3699.
    AI_RecordBuildSite(1, 1500, 1500, 100);
    AI_BeginSiteSearch(&search, Table(), Count(), factory, Def("SELLODE"));
    search.tick = 3699;
    EXPECT_EQ(AI_TrySite(&search, 1600, 1500, &x, &z), 0);
    search.tick = 3700;
    EXPECT_EQ(AI_TrySite(&search, 1600, 1500, &x, &z), 1);
    // A spent budget answers -1 and tests nothing.
    search.budget = 0;
    EXPECT_EQ(AI_TrySite(&search, 1600, 1500, &x, &z), -1);
}

TEST_F(AISiting, SpacingKeepsLanesAndRecordsNearMisses)
{
    const int factory = KitAIWorld::Place("SELBARRACKS", 1, 1000, 1000);  // half-widths 32
    AISiteSearch search;
    AI_BeginSiteSearch(&search, Table(), Count(), factory, Def("SELLODE"));  // half-widths 16
    AI_CollectObstacles(&search, world_.get());
    search.nearMiss = 1;
    int32_t x = 0, z = 0;
    EXPECT_EQ(AI_TrySite(&search, 1000 + 32 + 16 + 47, 1000, &x, &z), 0);
    ASSERT_EQ(search.nearMissCount, 1);
    EXPECT_EQ(search.nearMisses[0].x, 1000 + 95);
    EXPECT_EQ(AI_TrySite(&search, 1000 + 32 + 16 + 48, 1000, &x, &z), 1);
}

TEST_F(AISiting, NoShipyardWithoutAWaveTarget)
{
    Home(1, 500, 500);
    const int wright = KitAIWorld::Place("SELWRIGHT", 1, 500, 500);
    g_AIPlayers[1].waveTargetSlot = -1;
    int32_t x = 0, z = 0;
    EXPECT_EQ(AI_FindShipyardSite(Table(), wright, 1, Def("SELYARD"), Def("SELFERRY"), &x, &z), 0);
}

TEST_F(AISiting, AtMostTwelvePathSearchesASearchHoweverManyTheThinkRan)
{
    Pen();
    // A lodestone too wide for the pen: every placeable spot lies outside.
    world_.Widen("SELLODE", 12);
    const int builder = KitAIWorld::Place("SELBUILDER", 1, 720, 720);
    // One think, search after search: each spends its own twelve, none is
    // cut short by what the others spent.
    for (int round = 0; round < 4; round++) {
        const int32_t before = g_AIPathSearches;
        int32_t x = 0, z = 0;
        EXPECT_EQ(AI_FindBuildSite(Table(), builder, Def("SELLODE"), &x, &z), 0) << round;
        EXPECT_EQ(g_AIPathSearches - before, AI_SITE_PATH_TRIES) << round;
    }
    // Its tries spent, a search tests nothing more.
    AISiteSearch search;
    AI_BeginSiteSearch(&search, Table(), Count(), builder, Def("SELLODE"));
    search.budget = 0;
    int32_t x = 0, z = 0;
    EXPECT_EQ(AI_TrySite(&search, 1500, 1500, &x, &z), -1);
    // A factory needs no path: its structures are sited.
    const int factory = KitAIWorld::Place("SELBARRACKS", 1, 1500, 1500);
    EXPECT_EQ(AI_FindBuildSite(Table(), factory, Def("SELTOWER"), &x, &z), 1);
}

TEST_F(AISiting, PlacementAnswersKeptInAThinkUntilAUnitIsAdded)
{
    // Defence siting from a factory: rings around a set centre, no draws and
    // no path searches, so the spot depends on the placement test alone.
    const int factory = KitAIWorld::Place("SELBARRACKS", 1, 400, 400);
    g_AIDefenceSiting = 1;
    g_AISiteCentreX = g_AISiteCentreZ = 1000;
    const auto find = [&](int32_t *x, int32_t *z) { return AI_FindBuildSite(Table(), factory, Def("SELTOWER"), x, z); };
    int32_t px = 0, pz = 0, x = 0, z = 0;
    ASSERT_EQ(find(&px, &pz), 1);  // outside a think: the plain test

    g_AICheckIndexes = 1;  // every kept answer is also tested afresh
    AI_OpenThinkCaches(Table(), Count(), 1);
    ASSERT_EQ(find(&x, &z), 1);
    EXPECT_EQ(x, px);
    EXPECT_EQ(z, pz);
    // A centre off the cell grid asks about the same snapped spots.
    g_AISiteCentreX = 1000 + 7;
    g_AISiteCentreZ = 1000 - 5;
    ASSERT_EQ(find(&x, &z), 1);
    // A unit standing on the spot (as a nanoframe placed at once would): only
    // the placement test sees a walker, so a kept answer would give the spot
    // again.
    g_AISiteCentreX = g_AISiteCentreZ = 1000;
    KitAIWorld::Place("SELSWORD", 2, px, pz);
    ASSERT_EQ(find(&x, &z), 1);
    EXPECT_FALSE(x == px && z == pz);
    AI_CloseThinkCaches();
    int32_t plainX = 0, plainZ = 0;
    ASSERT_EQ(find(&plainX, &plainZ), 1);
    EXPECT_EQ(x, plainX);
    EXPECT_EQ(z, plainZ);
    g_AICheckIndexes = -1;
    g_AIDefenceSiting = 0;
}
