/*
 * Tests how features take damage, burn, spread fire and leave remains, and how the wind changes,
 * under two rule sets: the classic one and the battlefield one, chosen by the second argument of
 * KitWorld. Small tests place a few features on a flat map and look at single rules, while the
 * forest tests run a whole fire and judge it by a hash or by allocator counts. Wind and random
 * draws feed into the fire, so the seed, the wind setup and the order of placing and ticking are
 * part of the expected results. Cells are 16 units wide, and blasts are given in units.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/rng.h"
#include "datakit/features.h"
#include "datakit/qar_writer.h"
#include "support/kit_world.h"
#include "support/mount_game.h"
#include "world/features.h"
#include "world/lineup.h"
#include "world/terrain.h"
#include "world/wind.h"

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

// Trees that die, burn with flames and spread; bushes that burn without
// flames; rocks; walls that leave rubble; a model wreck.
KitFileList FireFiles()
{
    std::vector<KitFeatureDef> defs = {
        {"tree", Keys{{"filename", "trees"}, {"seqnamedie", "die"}, {"seqnameburn", "burn"},
                      {"seqnamefrontflame", "flamea"}, {"seqnamebackflame", "flameb"}, {"flamable", "1"},
                      {"spreadchance", "60"}, {"sparktime", "2"}, {"damage", "100"}, {"height", "30"},
                      {"featuredead", "tree_dead"}, {"featureburnt", "tree_burnt"}, {"reclaimable", "1"}}},
        {"tree_dead", Keys{{"decomposetime", "10"}, {"reclaimable", "1"}, {"damage", "20"}}},
        {"tree_burnt", Keys{{"decomposetime", "5"}, {"reclaimable", "1"}}},
        {"bush", Keys{{"filename", "trees"}, {"seqnameburn", "longburn"}, {"flamable", "1"}, {"spreadchance", "40"},
                      {"sparktime", "1"}, {"damage", "10"}, {"featureburnt", "tree_burnt"}}},
        {"rock", Keys{{"category", "rocks"}, {"indestructible", "1"}, {"blocking", "1"}, {"height", "20"}}},
        {"wall", Keys{{"category", "walls"}, {"blocking", "1"}, {"footprintx", "3"}, {"damage", "300"},
                      {"featuredead", "rubble"}, {"height", "40"}}},
        {"rubble", Keys{{"footprintx", "3"}, {"reclaimable", "1"}}},
        {"wreck", Keys{{"object", "wreckmodel"}, {"damage", "500"}, {"footprintx", "2"}, {"footprintz", "2"},
                       {"featuredead", "tree_burnt"}}},
        {"spark10", Keys{{"filename", "trees"}, {"seqnameburn", "burn"}, {"flamable", "1"}, {"spreadchance", "40"},
                         {"sparktime", "10"}}},
    };
    // At 5 ticks a frame this lasts 500 ticks, against 12 for "burn", so a bush is still alight
    // when the spread and unit damage tests look at it.
    std::vector<uint32_t> longBurn(100, 5);
    return {
        {"features/w/fire.kvt", Kit_Bytes(KitFeatures_Text(defs))},
        {"data/anims/trees.pxa", KitAnim_Write({{"die", {4, 4, 4}}, {"burn", {3, 3, 3, 3}}, {"longburn", longBurn}})},
        {"data/anims/flamea_4444.pxb", KitAnim_Write({{"flamea", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5}}}, true)},
        {"data/anims/flameb_4444.pxb", KitAnim_Write({{"flameb", {6, 6, 6, 6, 6, 6, 6, 6}}}, true)},
    };
}

// The constructor mounts the files before SetUp loads from them, and TearDown drops the
// definitions while the mount still exists.
class FeatureFire : public ::testing::Test {
protected:
    FeatureFire() : game_(FireFiles()) {}
    void SetUp() override
    {
        ASSERT_TRUE(game_.ok());
        ASSERT_EQ(Features_LoadAll(), 9);
        Rng_Seed(4242);
        // The hook is global and not tied to a world, so it is cleared on both sides of a test.
        Features_SetUnitDamageHook(nullptr);
    }
    void TearDown() override
    {
        Features_SetUnitDamageHook(nullptr);
        Features_FreeDefs();
    }
    static int Def(const char *name) { return Features_FindDef(name); }
    // Centres the footprint over the cells that start at cx, cz. A wall of three cells at cx = 4
    // gets x = (8 + 3) * 8 = 88, which is 64 plus half of its 48 units. The name has to be one the
    // fixture loaded. Returns the new feature's index.
    static int Place(KitWorld &w, const char *name, int cx, int cz)
    {
        int d = Def(name), fw, fh;
        const FeatureDef *def = Features_GetDef(d);
        fw = std::max(1, def->footprintX);
        fh = std::max(1, def->footprintZ);
        return Features_Place(w.get(), d, cx, cz, (2 * cx + fw) * 8, (2 * cz + fh) * 8, 0, -1, 0);
    }
    MountedGame game_;
};

TEST(Wind, FixedPointSineAndCosine)
{
    // A full turn is 0x10000, so 0x4000 is a quarter and -0x4000 the same angle as 0xC000. The
    // second argument is the length the result is scaled to.
    EXPECT_EQ(Wind_Sin(0x4000, 1000), 1000);
    EXPECT_EQ(Wind_Cos(0x8000, 1000), -1000);
    EXPECT_EQ(Wind_Sin(0, 1000), 0);
    EXPECT_EQ(Wind_Cos(0, 1000), 1000);
    EXPECT_EQ(Wind_Sin(0xC000, 2000), -2000);
    EXPECT_EQ(Wind_Sin(-0x4000, 2000), -2000);
    EXPECT_EQ(Wind_Sin(0x2000, 8192), 5793);  // the table's middle entry
    EXPECT_EQ(Wind_Sin(0x6000, 8192), 5793);  // mirrored in the second quarter
    EXPECT_EQ(Wind_Sin(0xA000, 8192), -5793);
}

TEST(Wind, FirstChangeAtTheFirstTickThenOnSchedule)
{
    KitWorld w(KitFlatMap(8, 8));
    Rng_Seed(99);
    Wind_Init(w.get(), 100, 2000);
    EXPECT_EQ(w->wind.scheduleSeed, WIND_SCHEDULE_SEED);
    std::vector<uint32_t> changes;
    for (int t = 1; t <= 4000; ++t) {
        Features_Tick(w.get());
        if (w->wind.changed) {
            changes.push_back(w->wind.featureTick);
            EXPECT_GE(w->wind.speed, 100);
            EXPECT_LT(w->wind.speed, 2000);
        }
    }
    // Even with the longest accepted gap of 421 ticks, the tenth change falls at 1 + 9 * 421 =
    // 3790, inside the 4000 ticks.
    ASSERT_GE(changes.size(), 10u);
    EXPECT_EQ(changes[0], 1u);
    for (size_t i = 1; i < changes.size(); ++i) {
        // The two accepted ranges overlap, so together they take any gap from 91 to 421.
        const uint32_t gap = changes[i] - changes[i - 1];
        // A change happens one tick after the scheduled one.
        EXPECT_TRUE((gap >= 91 && gap <= 241) || (gap >= 151 && gap <= 421)) << gap;
    }
}

TEST_F(FeatureFire, DamageRulesOfStandingDyingAndBurningFeatures)
{
    KitWorld w(KitFlatMap(32, 32));
    ASSERT_EQ(Place(w, "tree", 5, 5), 0);
    ASSERT_EQ(Place(w, "tree", 10, 5), 1);
    ASSERT_EQ(Place(w, "rock", 15, 5), 2);
    // A radius of 0 still hits the feature on the impact cell.
    Features_DamageInRadius(w.get(), 5 * 16 + 3, 5 * 16 + 3, 0.0f, 0, 40, 0);
    EXPECT_EQ(w->features[0].damageTaken, 40);
    EXPECT_EQ(w->features[1].damageTaken, 0);
    // 40 + 59 leaves the tree one point short of its 100, so the single point that follows is what
    // fells it.
    Features_ApplyDamage(w.get(), 0, 59, 0);
    EXPECT_EQ(w->features[0].damageTaken, 99);
    EXPECT_EQ(w->features[0].state, FEATURE_STANDING);
    Features_ApplyDamage(w.get(), 0, 1, 0);
    EXPECT_EQ(w->features[0].state, FEATURE_DYING);
    EXPECT_EQ(w->features[0].sequence, 1);
    Features_ApplyDamage(w.get(), 0, 1000, 1);  // dying ignores hits
    EXPECT_EQ(w->features[0].state, FEATURE_DYING);
    // Fire ignites a standing flammable tree; a burning one takes nothing more.
    Features_ApplyDamage(w.get(), 1, 10, 1);
    EXPECT_EQ(w->features[1].state, FEATURE_BURNING);
    EXPECT_EQ(w->features[1].sequence, 2);
    EXPECT_EQ(w->features[1].spreadRetries, 0);
    Features_ApplyDamage(w.get(), 1, 5000, 0);
    Features_ApplyDamage(w.get(), 1, 5000, 1);
    EXPECT_EQ(w->features[1].state, FEATURE_BURNING);
    // The 10 points of the hit that lit the tree are not counted either: igniting takes the place
    // of damage.
    EXPECT_EQ(w->features[1].damageTaken, 0);
    // Without the battlefield rules an indestructible rock ignores everything.
    Features_ApplyDamage(w.get(), 2, 60000, 1);
    EXPECT_EQ(w->featureCount, 3);
    EXPECT_EQ(w->features[2].damageTaken, 0);
}

TEST_F(FeatureFire, RocksBreakAfter3000UnderTheBattlefieldRules)
{
    KitWorld w(KitFlatMap(32, 32), 1);
    ASSERT_EQ(Place(w, "rock", 15, 5), 0);
    // The battlefield rules give an indestructible rock a limit of 3000 points, so this hit stops
    // one short of it.
    Features_ApplyDamage(w.get(), 0, 2999, 0);
    EXPECT_EQ(w->features[0].damageTaken, 2999);
    Features_ApplyDamage(w.get(), 0, 1, 0);
    EXPECT_EQ(w->featureCount, 0);  // no dead feature: removed
}

TEST_F(FeatureFire, ModelFeaturesOnlyTakeDamageAndDie)
{
    KitWorld w(KitFlatMap(32, 32));
    ASSERT_EQ(Place(w, "wreck", 4, 4), 0);
    // The last argument marks fire, but a feature with an object does not ignite and just adds the
    // points up towards its 500.
    Features_ApplyDamage(w.get(), 0, 499, 1);
    EXPECT_EQ(w->features[0].state, FEATURE_STANDING);
    EXPECT_EQ(w->features[0].damageTaken, 499);
    Features_ApplyDamage(w.get(), 0, 1, 1);
    EXPECT_EQ(w->features[0].definition, Def("tree_burnt"));
    // The two-cell wreck was centred at (8 + 2) * 8 = 80; the one-cell feature that replaces it
    // sits at 72, so the position is worked out anew.
    EXPECT_EQ(w->features[0].x, (2 * 4 + 1) * 8);  // now a sprite feature: the new footprint's centre
}

TEST_F(FeatureFire, AFeatureIsHitOncePerBlastHoweverManyCellsItCovers)
{
    KitWorld w(KitFlatMap(64, 64));
    // A crowd of more than 64 features, then a wall of three cells.
    for (int z = 0; z < 9; ++z)
        for (int x = 0; x < 9; ++x) ASSERT_GE(Place(w, "tree_dead", 20 + x, 20 + z), 0);
    // The wall covers cells 24 to 26, well within the radius. A hit per cell would add up to 300
    // and break it, where a single hit takes 100.
    ASSERT_GE(Place(w, "wall", 24, 30), 0);
    // The dead trees break and go during the pass; the wall takes one hit.
    Features_DamageInRadius(w.get(), 25 * 16, 26 * 16, 0.0f, 200, 100, 0);
    // Found again by its cell: the 81 removals leave one feature in the array, so the index that
    // Place returned no longer holds.
    const int wall = Features_FindByOriginCell(w.get(), 24, 30);
    ASSERT_GE(wall, 0);
    EXPECT_EQ(w->features[wall].damageTaken, 100);
    EXPECT_EQ(w->features[wall].definition, Def("wall"));
    EXPECT_EQ(w->featureCount, 1);
    Features_DamageInRadius(w.get(), 25 * 16, 26 * 16, 0.0f, 200, 100, 0);
    EXPECT_EQ(w->features[Features_FindByOriginCell(w.get(), 24, 30)].damageTaken, 200);
}

TEST_F(FeatureFire, WallsLeaveBlockingRubbleUnderTheBattlefieldRules)
{
    KitWorld w(KitFlatMap(32, 32), 1);
    ASSERT_EQ(Place(w, "wall", 4, 4), 0);
    Features_DamageInRadius(w.get(), 5 * 16, 4 * 16 + 8, 0.0f, 16, 300, 0);
    ASSERT_EQ(w->featureCount, 1);
    EXPECT_EQ(w->features[0].definition, Def("rubble"));
    EXPECT_EQ(w->features[0].rubble, 1);
    // The rubble definition has no blocking key, yet cell 6, the last of the wall's three, stays
    // closed under these rules.
    EXPECT_EQ(Terrain_IsWalkable(w.get(), 6 * 16 + 4, 4 * 16 + 4, 255), 0);
}

TEST_F(FeatureFire, SparkTimersOfBothRuleSets)
{
    for (int rules = 0; rules <= 1; ++rules) {
        KitWorld w(KitFlatMap(32, 32), rules);
        ASSERT_EQ(Place(w, "spark10", 3, 3), 0);
        EXPECT_EQ(Features_GetDef(Def("spark10"))->sparkTime, 300);  // s = 150
        for (int k = 0; k < 50; ++k) {
            // Back to standing, so that Ignite can light the same feature again and set a new
            // timer.
            w->features[0].state = FEATURE_STANDING;
            Features_Ignite(w.get(), 0);
            const int t = w->features[0].sparkTimer;
            // With s = 150 the shortest timer is 150 in the classic rules and 187, a quarter more
            // rounded down, in the wide ones. Neither goes past 255.
            EXPECT_GE(t, rules ? 187 : 150);
            EXPECT_LE(t, 255);
            EXPECT_EQ(w->features[0].spreadRetries, rules ? 3 : 0);
        }
    }
}

// Spread attempts of one burning bush: a spark timer that reaches 1 (wide)
// or 0 (classic) and leaves it again.
int SpreadAttempts(KitWorld &w, int ticks)
{
    int attempts = 0;
    uint8_t last = w->features[0].sparkTimer;
    for (int t = 0; t < ticks && w->features[0].state == FEATURE_BURNING; ++t) {
        Features_Tick(w.get());
        const uint8_t now = w->features[0].sparkTimer;
        // In the wide rules a spent timer can be set again for a retry, so any step away from 1
        // marks an attempt; in the classic rules it drops to 0.
        if (w->lineup.battlefieldRules ? (last == 1 && now != 1) : (last == 1 && now == 0)) ++attempts;
        last = now;
    }
    return attempts;
}

TEST_F(FeatureFire, SpreadAttemptsClassicOnceWideFourTimes)
{
    for (int rules = 0; rules <= 1; ++rules) {
        KitWorld w(KitFlatMap(32, 32), rules);
        Wind_Init(w.get(), 0, 0);
        ASSERT_EQ(Place(w, "bush", 10, 10), 0);
        ASSERT_EQ(Place(w, "rock", 11, 10), 1);
        Features_Ignite(w.get(), 0);
        ASSERT_EQ(w->features[0].state, FEATURE_BURNING);
        // One try, plus the three retries that igniting grants under the battlefield rules. 1000
        // ticks outlast the bush's 500, and the rock beside it cannot catch fire.
        EXPECT_EQ(SpreadAttempts(w, 1000), rules ? 4 : 1);
    }
}

TEST_F(FeatureFire, WideSpreadWithoutWindOrFuelDrawsNothing)
{
    KitWorld w(KitFlatMap(40, 40), 1);
    ASSERT_EQ(Place(w, "rock", 10, 10), 0);
    ASSERT_EQ(Place(w, "tree", 17, 10), 1);  // flammable, but 7 cells away
    ASSERT_EQ(Place(w, "tree_dead", 12, 12), 2);
    // The random state is shared, so a draw spent with nothing to light would shift the results
    // that come after it.
    const uint32_t before = Rng_GetState();
    EXPECT_EQ(Features_SpreadFireWide(w.get(), 10, 10, 0), 0);
    EXPECT_EQ(Rng_GetState(), before);
    EXPECT_EQ(w->features[1].state, FEATURE_STANDING);
    // With wind toward it the far tree is in reach.
    w->wind.windX = 2000;
    // Lighting the tree is a matter of chance, so up to 40 tries are allowed and the loop ends
    // with the first that succeeds.
    for (int k = 0; k < 40 && w->features[1].state == FEATURE_STANDING; ++k) Features_SpreadFireWide(w.get(), 10, 10, 0);
    EXPECT_EQ(w->features[1].state, FEATURE_BURNING);
}

TEST_F(FeatureFire, AtMostFourIgnitionsPerTick)
{
    // Raised from 60 so that the cap rather than luck decides the count. This writes into the
    // global definitions; TearDown frees them and the next SetUp loads the file's value again.
    g_FeatureDefs.defs[Def("tree")].spreadChance = 100;
    KitWorld w(KitFlatMap(48, 48), 1);
    Wind_Init(w.get(), 0, 0);
    for (int z = 5; z < 40; ++z)
        for (int x = 5; x < 40; ++x) ASSERT_GE(Place(w, "tree", x, z), 0);
    // Ten burning trees, all about to spark.
    for (int k = 0; k < 10; ++k) {
        const int i = Features_FindByOriginCell(w.get(), 8 + 3 * k, 20);
        Features_Ignite(w.get(), i);
        // A timer of 1 runs out on the next tick, so the ten trees spark together.
        w->features[i].sparkTimer = 1;
    }
    auto burning = [&]() {
        int n = 0;
        for (int i = 0; i < w->featureCount; ++i) n += w->features[i].state == FEATURE_BURNING;
        return n;
    };
    Features_Tick(w.get());
    // Ten sparks in one tick give four new fires, so the limit counts for the whole map and not
    // for a single burning tree.
    EXPECT_EQ(burning(), 10 + 4);
    int held = 0;
    for (int i = 0; i < w->featureCount; ++i) held += w->features[i].state == FEATURE_BURNING && w->features[i].sparkTimer == 1;
    EXPECT_GT(held, 0);  // stopped by the cap: they try again next time
}

// Holds four numbers per call in a row: x, z, radius, damage. The hook has no argument through
// which a test could pass its own vector, hence the global.
std::vector<int> g_UnitHits;
void RecordUnitDamage(int x, int z, int radius, int damage) { g_UnitHits.insert(g_UnitHits.end(), {x, z, radius, damage}); }

TEST_F(FeatureFire, BurningHurtsUnitsOnlyUnderTheBattlefieldRules)
{
    for (int rules = 0; rules <= 1; ++rules) {
        g_UnitHits.clear();
        Features_SetUnitDamageHook(RecordUnitDamage);
        KitWorld w(KitFlatMap(32, 32), rules);
        ASSERT_EQ(Place(w, "bush", 6, 7), 0);
        Features_Ignite(w.get(), 0);
        for (int t = 0; t < 60; ++t) Features_Tick(w.get());
        if (!rules) {
            EXPECT_TRUE(g_UnitHits.empty());
            continue;
        }
        // 60 ticks make 4 calls of 4 numbers, 16 in total. The first call names the centre of cell
        // 6, 7, at 104 and 120.
        ASSERT_EQ(g_UnitHits.size(), 4u * 4);  // every 15th feature tick
        EXPECT_EQ(g_UnitHits[0], 6 * 16 + 8);
        EXPECT_EQ(g_UnitHits[1], 7 * 16 + 8);
        EXPECT_EQ(g_UnitHits[2], 32);
        EXPECT_EQ(g_UnitHits[3], 25);
    }
}

}  // namespace

// ---- A forest fire, twice from one seed, under each rule set ----

namespace {

// FNV-1a steps: xor in a byte, multiply by the 64-bit prime and let the product wrap. Passing the
// last result in as h chains several blocks into one hash; with n = 0 it comes back unchanged.
uint64_t Fnv(uint64_t h, const void *p, size_t n)
{
    const uint8_t *b = (const uint8_t *)p;
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

uint64_t HashState(const GameWorld *w)
{
    uint64_t h = 1469598103934665603ull;
    h = Fnv(h, &w->featureCount, sizeof w->featureCount);
    // Takes the raw bytes of the live entries, so a changed FeatureInstance layout changes the
    // hash even when the fire runs the same.
    h = Fnv(h, w->features, (size_t)w->featureCount * sizeof(FeatureInstance));
    const WindState &s = w->wind;
    // The wind is widened field by field, which keeps the layout of WindState out of the hash. The
    // order of this list is part of it.
    const int64_t fields[] = {s.featureTick, s.sequence, s.minSpeed, s.maxSpeed, s.speed, s.direction,
                              s.windX,       s.windZ,    s.nextChange, s.changed, s.scheduleSeed};
    h = Fnv(h, fields, sizeof fields);
    // Reveals an extra or missing draw even before it has changed any feature.
    const uint32_t rng = Rng_GetState();
    return Fnv(h, &rng, sizeof rng);
}

struct ForestRun {
    uint64_t hash;
    int burnt, rubble;
};

// Trees and bushes over the middle of a 64 x 64 map, a row of walls, rocks
// and a wreck.
void PlantForest(GameWorld *w)
{
    // Puts x and z at the centre of the origin cell whatever the footprint, unlike Place above.
    // The positions are hashed, so the golden values depend on this.
    auto place = [&](const char *name, int cx, int cz) {
        const int d = Features_FindDef(name);
        return Features_Place(w, d, cx, cz, cx * 16 + 8, cz * 16 + 8, 0, -1, 0);
    };
    for (int z = 8; z < 56; ++z)
        for (int x = 8; x < 56; ++x) {
            // Remainders 0 to 4 give a tree, 5 a bush and the rest bare ground. Cell 8, 8 gives
            // 160 % 10 = 0, a tree; cell 9, 8 gives 167 % 10 = 7 and stays bare. As 7 and 10 share
            // no factor, any ten neighbouring cells of a row get five trees and one bush.
            const int v = (x * 7 + z * 13) % 10;
            if (v < 6) place(v == 5 ? "bush" : "tree", x, z);
        }
    // The step of 3 matches the wall's footprint, so the 14 walls meet end to end from cell 10 to
    // cell 51.
    for (int x = 10; x < 52; x += 3) place("wall", x, 30);
    for (int k = 0; k < 12; ++k) place("rock", 12 + 3 * k, 44 - k);
    place("wreck", 40, 12);
    Features_CellHeightAt(w, 0, 0);
}

ForestRun BurnForest(int rules, bool checkGrids)
{
    KitWorld w(KitFlatMap(64, 64), rules);
    Rng_Seed(20261214);
    Wind_Init(w.get(), 100, 2000);
    PlantForest(w.get());
    // The answer is dropped. Asking before the fire puts the walk grid in place, so the run has to
    // patch it, and the check at the end compares that with a fresh build.
    Terrain_IsWalkable(w.get(), 1, 1, 255);

    ForestRun r{};
    for (int tick = 1; tick <= 2000; ++tick) {
        // The blasts come before the feature tick of the same pass; moving them behind it would
        // change the hash. The one at 300 deals 400 points, more than a wall's 300, to make
        // rubble.
        if (tick == 2) Features_DamageInRadius(w.get(), 20 * 16, 20 * 16, 30.0f, 40, 10, 1);
        if (tick == 300) Features_DamageInRadius(w.get(), 30 * 16, 30 * 16 + 8, 10.0f, 60, 400, 0);
        if (tick == 900) Features_DamageInRadius(w.get(), 44 * 16, 44 * 16, 0.0f, 48, 3500, 1);
        // Features tick on even passes only, which makes 1000 feature ticks against 2000 decay
        // ticks.
        if (tick % 2 == 0) Features_Tick(w.get());
        Features_TickDecay(w.get());
    }
    // Hashed before the grid check, so rebuilding the grids cannot alter what is compared.
    r.hash = HashState(w.get());
    for (int i = 0; i < w->featureCount; ++i) {
        r.burnt += w->features[i].definition == Features_FindDef("tree_burnt");
        r.rubble += w->features[i].rubble;
    }
    if (checkGrids) {
        // The patched grids equal builds from scratch.
        std::vector<int> walk;
        for (int z = 0; z < 64; ++z)
            for (int x = 0; x < 64; ++x) walk.push_back(Terrain_IsWalkable(w.get(), x * 16 + 8, z * 16 + 8, 255));
        EXPECT_TRUE(Features_CellMapValid(w.get()));
        // Copied because the rebuild writes into the same map. The walk answers, too, are
        // collected before the cache is dropped.
        std::vector<uint16_t> cells(w->featureCellMap.cells, w->featureCellMap.cells + 64 * 64);
        Terrain_DropFeatureCache();
        Features_BuildCellMap(w.get());
        EXPECT_TRUE(std::equal(cells.begin(), cells.end(), w->featureCellMap.cells));
        for (int z = 0; z < 64; ++z)
            for (int x = 0; x < 64; ++x)
                EXPECT_EQ(Terrain_IsWalkable(w.get(), x * 16 + 8, z * 16 + 8, 255), walk[(size_t)z * 64 + x]);
    }
    return r;
}

// The fire fixture, named for the run below.
class ForestFire : public FeatureFire {};

TEST_F(ForestFire, ForestBurnsAlikeEveryTimeUnderEachRuleSet)
{
    // Any change to these is a change of the simulation: every build must agree.
    const uint64_t golden[2] = {0xb25870aa395e31f8ull, 0xf5290ff3d303faabull};
    for (int rules = 0; rules <= 1; ++rules) {
        SCOPED_TRACE(rules);
        const ForestRun a = BurnForest(rules, true);
        // Skips the grid check, so equal hashes also show that neither the check nor the first run
        // leaves anything behind that changes a later one.
        const ForestRun b = BurnForest(rules, false);
        EXPECT_EQ(a.hash, b.hash);
        EXPECT_GT(a.burnt, 20);
        if (rules) {
            EXPECT_GT(a.rubble, 0);
        }
        EXPECT_EQ(a.hash, golden[rules]) << std::hex << "0x" << a.hash;
    }
}

int Burning(const GameWorld *w)
{
    int n = 0;
    for (int i = 0; i < w->featureCount; ++i) n += w->features[i].state == FEATURE_BURNING;
    return n;
}

}  // namespace

// The fire's blocks are the allocator's: the wide spread's grid of the map
// counts in its live bytes, a burning forest's passes and blasts keep their
// blocks from one to the next instead of taking new ones every tick, and
// the battle's teardown gives every one back.
TEST_F(ForestFire, TheFireKeepsItsBlocksFromTheAllocatorUntilTheBattleEnds)
{
    // The definitions' animation tables are built on first use and go with
    // the definitions, not the battle.
    for (int d = 0; d < Features_GetDefCount(); ++d) Features_GetAnimSet(d);
    MemStats start{}, planted{}, burning{}, later{}, end{};
    // Taken after the animation sets are built; otherwise their blocks, which outlive the battle,
    // would look at the end as if they had not been given back.
    Mem_GetStats(&start);
    BattleLineup lineup;
    Lineup_SetDefaults(&lineup);
    lineup.battlefieldRules = 1;
    ASSERT_EQ(World_Create(nullptr, &lineup, "Forest", nullptr), 0);
    GameWorld *w = World_Get();
    w->mapWidth = w->mapHeight = 64 * 16;
    Wind_Init(w, 100, 2000);
    Rng_Seed(20261214);
    PlantForest(w);
    Mem_GetStats(&planted);

    // A fire blast lights the forest, a wide one scorches it; the fire spreads.
    Features_DamageInRadius(w, 20 * 16, 20 * 16, 30.0f, 40, 10, 1);
    // Covers much of the forest with a single point of damage, too little to fell a fresh tree.
    // The blasts in the measured loop have the same sizes, so the blocks they need are already
    // there.
    Features_DamageInRadius(w, 32 * 16, 32 * 16, 0.0f, 600, 1, 0);
    for (int tick = 0; tick < 60; ++tick) Features_Tick(w);
    Mem_GetStats(&burning);
    // One int32_t per cell is 64 * 64 * 4 = 16384 bytes, the least by which the live total must
    // have grown.
    EXPECT_GE(burning.liveBytes - planted.liveBytes, 64u * 64u * sizeof(int32_t)) << "the grid is not the allocator's";
    for (int tick = 0; tick < 240; ++tick) {
        Features_Tick(w);
        // True at 0, 60, 120 and 180: four rounds of two blasts.
        if (tick % 60 == 0) {
            Features_DamageInRadius(w, 40 * 16, 20 * 16, 30.0f, 40, 10, 1);
            Features_DamageInRadius(w, 32 * 16, 32 * 16, 0.0f, 600, 1, 0);
        }
    }
    // With the fire out, equal counts below would say nothing about spreading.
    ASSERT_GT(Burning(w), 0) << "the fire went out";
    Mem_GetStats(&later);
    EXPECT_EQ(later.allocations, burning.allocations) << "240 fire ticks and 8 blasts took new blocks";

    World_Destroy(nullptr);
    Mem_GetStats(&end);
    EXPECT_EQ(end.liveBlocks, start.liveBlocks);
    EXPECT_EQ(end.liveBytes, start.liveBytes);
}
