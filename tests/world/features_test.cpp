/*
 * Checks how map features are placed, replaced, removed, aged and queried, and whether the grids
 * derived from them stay in step. The fixture registers six definitions; each test places
 * instances on a small flat KitWorld, then compares the instance list and the query results with
 * worked values. An instance is known by its index in that list, which closes up on removal, so
 * the expected indices depend on the order of the earlier calls. Definitions and route layers live
 * outside the world and are freed separately from it. The last tests turn to the blocking grid,
 * the cell map and the route layer, which must follow a change without being rebuilt.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "support/kit_world.h"
#include "world/features.h"
#include "world/fog.h"
#include "world/route_layers.h"
#include "world/terrain.h"

namespace {

class Features : public ::testing::Test {
protected:
    void SetUp() override
    {
        FeatureDef tree = KitDef("tree");
        tree.reclaimable = 1;
        tree.height = 40;
        tree_ = KitAddFeatureDef(tree);
        FeatureDef rock = KitDef("rock");
        std::strcpy(rock.category, "Rocks");
        rock.indestructible = 1;
        rock.blocking = 1;
        rock_ = KitAddFeatureDef(rock);
        // The unequal sides, 2 wide and 3 deep, make a swap of width and depth visible in the
        // footprint, centre and lookup tests.
        FeatureDef corpse = KitDef("corpse", 2, 3);
        corpse.reclaimable = 1;
        // Once placed, the corpse is expected to hold a decayCountdown of 120, two ticks for each
        // unit of this value.
        corpse.decomposeTime = 60;  // 2 seconds
        corpse.height = 0x1FF;       // only the low 8 bits count
        corpse_ = KitAddFeatureDef(corpse);
        FeatureDef wall = KitDef("wall", 3, 1);
        std::strcpy(wall.category, "walls");
        wall.blocking = 1;
        wall.damage = 500;
        wall_ = KitAddFeatureDef(wall);
        // It has the wall's 3 x 1 footprint but sets no blocking here, so turning a wall into
        // rubble changes what blocks and not which cells are covered.
        rubble_ = KitAddFeatureDef(KitDef("rubble", 3, 1));
        FeatureDef shrine = KitDef("shrine", 2, 2);
        shrine.sacredSite = 1.0f;
        shrine_ = KitAddFeatureDef(shrine);
    }
    // The call takes no world: definitions outlive the KitWorld of a test and have to be released
    // on their own.
    void TearDown() override { Features_FreeDefs(); }
    int tree_ = -1, rock_ = -1, corpse_ = -1, wall_ = -1, rubble_ = -1, shrine_ = -1;
};

// A new feature clears the removable ones under its footprint, while one indestructible feature
// there refuses the whole placement. The return value is the new index, or -1 on refusal.
TEST_F(Features, PlacementRemovesWhatItCoversButNotIndestructibles)
{
    KitWorld w(KitFlatMap(32, 32));
    ASSERT_EQ(Features_Place(w.get(), tree_, 10, 10, 168, 168, 0, -1, 0), 0);
    ASSERT_EQ(Features_Place(w.get(), tree_, 11, 12, 184, 200, 0, -1, 0), 1);
    ASSERT_EQ(Features_Place(w.get(), tree_, 20, 20, 328, 328, 0, -1, 0), 2);
    ASSERT_EQ(Features_Place(w.get(), rock_, 5, 5, 88, 88, 0, -1, 0), 3);
    // The corpse covers cells 10..11 x 10..12, which takes in the trees at (10, 10) and (11, 12).
    // With both gone the far tree drops from index 2 to 0 and the rock from 3 to 1, so the corpse
    // is appended at 2.
    const int corpse = Features_Place(w.get(), corpse_, 10, 10, 170, 180, 0x4000, 3, 0);
    EXPECT_EQ(corpse, 2);  // the two trees went, the far tree and the rock stay
    ASSERT_EQ(w->featureCount, 3);
    EXPECT_EQ(w->features[0].cellX, 20);
    EXPECT_EQ(w->features[1].definition, rock_);
    const FeatureInstance &c = w->features[2];
    EXPECT_EQ(c.nameSlot, FEATURE_PLACED_SLOT);
    EXPECT_EQ(c.x, 170);
    EXPECT_EQ(c.angles[0], 0x4000);
    EXPECT_EQ(c.colour, 3);
    EXPECT_EQ(c.decayCountdown, 120);
    // Over the rock: refused, nothing removed.
    EXPECT_EQ(Features_Place(w.get(), corpse_, 4, 4, 0, 0, 0, -1, 0), -1);
    EXPECT_EQ(w->featureCount, 3);
    // Outside the map or the 16-bit cell range.
    EXPECT_EQ(Features_Place(w.get(), corpse_, 31, 0, 0, 0, 0, -1, 0), -1);
    EXPECT_EQ(Features_Place(w.get(), tree_, -1, 0, 0, 0, 0, -1, 0), -1);
    EXPECT_EQ(Features_Place(w.get(), tree_, 70000, 0, 0, 0, 0, -1, 0), -1);
    // No definition has the id 99, so nothing can be placed.
    EXPECT_EQ(Features_Place(w.get(), 99, 0, 0, 0, 0, 0, -1, 0), -1);
    // The placement itself succeeds; the colour 12 is out of range and is stored as -1.
    EXPECT_EQ(Features_Place(w.get(), tree_, 0, 0, 0, 0, 0, 12, 0), 3);
    EXPECT_EQ(w->features[3].colour, -1);
}

TEST_F(Features, RotatedFootprintAndCentre)
{
    KitWorld w(KitFlatMap(32, 32));
    // Of the flag bits passed in, 4 is not kept. Rotation turns the 2 x 3 footprint into 3 x 2.
    ASSERT_EQ(Features_Place(w.get(), corpse_, 10, 20, 0, 0, 0, -1, FEATURE_FLAG_ROTATED | 2 | 4), 0);
    EXPECT_EQ(w->features[0].flags, FEATURE_FLAG_ROTATED | 2);
    int fw = 0, fh = 0, cx = 0, cz = 0;
    Features_GetFootprint(w.get(), 0, &fw, &fh);
    EXPECT_EQ(fw, 3);
    EXPECT_EQ(fh, 2);
    ASSERT_EQ(Features_GetCentre(w.get(), 0, &cx, &cz), 0);
    // The centre is (2 * cell + size) * 8: (2 * 10 + 3) * 8 = 184, and (2 * 20 + 2) * 8 = 336 for
    // z.
    EXPECT_EQ(cx, 184);
    EXPECT_EQ(cz, 336);
    // The loop goes one cell beyond the footprint on each side. A covered cell reads 0x100, one
    // more than the height's low byte 0xFF, and a free cell reads 0.
    for (int z = 19; z <= 22; ++z)
        for (int x = 9; x <= 13; ++x)
            EXPECT_EQ(Features_CellHeightAt(w.get(), x, z), (x >= 10 && x <= 12 && z >= 20 && z <= 21) ? 0x100 : 0)
                << x << "," << z;
    // For an index that does not exist the footprint falls back to 1 x 1, whereas the centre
    // reports failure.
    Features_GetFootprint(w.get(), 5, &fw, &fh);
    EXPECT_EQ(fw * fh, 1);
    EXPECT_EQ(Features_GetCentre(w.get(), 5, &cx, &cz), -1);
}

// A caller that removes features while walking a list of indices registers that list as a pass,
// and each removal then corrects it.
TEST_F(Features, RemovalKeepsOrderAndFixesThePass)
{
    KitWorld w(KitFlatMap(32, 32));
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Features_Place(w.get(), tree_, 2 * i, 0, 0, 0, 0, -1, 0), i);
    // Removing index 3 moves feature 4 down to 3, marks the removed entry as -1 and leaves 0 as it
    // was: {4, 3, 0} becomes {3, -1, 0}.
    const int held[] = {4, 3, 0};
    Features_PassBegin(held, 3);
    ASSERT_EQ(Features_Remove(w.get(), 3), 0);
    int n = 0;
    const int *pass = Features_PassIndices(&n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(pass[0], 3);
    EXPECT_EQ(pass[1], -1);
    EXPECT_EQ(pass[2], 0);
    Features_PassEnd();
    EXPECT_EQ(Features_PassIndices(&n), nullptr);
    ASSERT_EQ(w->featureCount, 4);
    const int cells[] = {0, 2, 4, 8};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w->features[i].cellX, cells[i]);
    // Four features remain, so index 4 is now one past the end.
    EXPECT_EQ(Features_Remove(w.get(), 4), -1);
    EXPECT_EQ(Features_Remove(nullptr, 0), -1);
}

TEST_F(Features, FindAtNearestWithoutFadingCorpses)
{
    KitWorld w(KitFlatMap(32, 32));
    ASSERT_EQ(Features_Place(w.get(), corpse_, 4, 4, 0, 0, 0, -1, 0), 0);  // cells 4..5 x 4..6
    ASSERT_EQ(Features_Place(w.get(), tree_, 8, 8, 0, 0, 0, -1, 0), 1);
    // World position (67, 111) lies in cell (4, 6), the last row of the corpse. The next line asks
    // at x = 96, which is cell 6 and just past its right edge.
    EXPECT_EQ(Features_FindReclaimableAt(w.get(), 4 * 16 + 3, 6 * 16 + 15), 0);
    EXPECT_EQ(Features_FindReclaimableAt(w.get(), 6 * 16, 5 * 16), -1);
    EXPECT_EQ(Features_FindResurrectableAt(w.get(), 4 * 16 + 3, 4 * 16 + 3), -1);
    EXPECT_EQ(Features_FindInfoAt(w.get(), 8 * 16 + 1, 8 * 16 + 1), 1);
    // A fading corpse can no longer be reclaimed, but the info lookup still finds it.
    w->features[0].fade = 5;
    EXPECT_EQ(Features_FindReclaimableAt(w.get(), 4 * 16 + 3, 4 * 16 + 3), -1);
    EXPECT_EQ(Features_FindInfoAt(w.get(), 4 * 16 + 3, 4 * 16 + 3), 0);  // fading ones included
    EXPECT_EQ(Features_GetFade(w.get(), 0), 5);
    EXPECT_EQ(Features_GetFade(w.get(), 9), 0);
}

TEST_F(Features, DecayFadesAt120AndRemovesAt239)
{
    KitWorld w(KitFlatMap(32, 32));
    ASSERT_EQ(Features_Place(w.get(), corpse_, 4, 4, 0, 0, 0, -1, 0), 0);
    ASSERT_EQ(Features_Place(w.get(), tree_, 9, 9, 0, 0, 0, -1, 0), 1);
    int fadeStart = 0, removed = 0;
    // The bound of 300 ends the loop even if the corpse is never removed, in which case removed
    // stays 0 and the check below fails.
    for (int tick = 1; tick <= 300 && !removed; ++tick) {
        Features_TickDecay(w.get());
        // The definition is compared because the tree moves into slot 0 once the corpse is gone.
        if (!fadeStart && w->features[0].definition == corpse_ && w->features[0].fade > 0) fadeStart = tick;
        if (w->featureCount == 1) removed = tick;
    }
    EXPECT_EQ(fadeStart, 120);
    // The countdown takes 120 ticks to reach the fade, and the fade takes 119 more until removal.
    EXPECT_EQ(removed, 239);
    EXPECT_EQ(w->features[0].definition, tree_);
    // The tree does not decay: a countdown of -1 means that none is running, and the ticks leave
    // it alone.
    EXPECT_EQ(w->features[0].decayCountdown, -1);
    // Reclaiming starts the countdown again, unless the corpse already fades.
    ASSERT_EQ(Features_Place(w.get(), corpse_, 4, 4, 0, 0, 0, -1, 0), 1);
    w->features[1].decayCountdown = -1;
    Features_StartDecay(w.get(), 1);
    EXPECT_EQ(w->features[1].decayCountdown, 120);
    w->features[1].decayCountdown = -1;
    w->features[1].fade = 3;
    Features_StartDecay(w.get(), 1);
    EXPECT_EQ(w->features[1].decayCountdown, -1);
}

TEST_F(Features, HealthOfRocksUnderEitherRules)
{
    for (int rules = 0; rules <= 1; ++rules) {
        KitWorld w(KitFlatMap(16, 16), rules);
        ASSERT_EQ(Features_Place(w.get(), rock_, 1, 1, 0, 0, 0, -1, 0), 0);
        ASSERT_EQ(Features_Place(w.get(), wall_, 4, 4, 0, 0, 0, -1, 0), 1);
        int left = -1, max = -1;
        // The rock is indestructible. Under rules 0 it has no health and the call returns 0; under
        // rules 1 it returns 1 with a maximum of 3000. The loop variable thus serves as the
        // expected result.
        EXPECT_EQ(Features_GetHealth(w.get(), 0, &left, &max), rules);
        EXPECT_EQ(max, rules ? 3000 : 0);
        w->features[1].damageTaken = 120;
        EXPECT_EQ(Features_GetHealth(w.get(), 1, &left, &max), 1);
        EXPECT_EQ(left, 380);
        EXPECT_EQ(max, 500);
        // Damage beyond the wall's 500 leaves 0, not a negative remainder.
        w->features[1].damageTaken = 900;
        EXPECT_EQ(Features_GetHealth(w.get(), 1, &left, &max), 1);
        EXPECT_EQ(left, 0);
    }
    FeatureDef grass = KitDef("grass");
    std::strcpy(grass.category, "GRASSES");
    EXPECT_EQ(Features_BattlefieldHealth(&grass), 200);
    // Damage set on the definition replaces the category's 200, and just its low 16 bits count:
    // 0x10007 gives 7.
    grass.damage = 0x10007;
    EXPECT_EQ(Features_BattlefieldHealth(&grass), 7);
    // A sacred site has no battlefield health, whatever its damage says. Nor has the category
    // "trees" below, although the damage is still set.
    grass.sacredSite = 0.5f;
    EXPECT_EQ(Features_BattlefieldHealth(&grass), 0);
    std::strcpy(grass.category, "trees");
    grass.sacredSite = 0;
    EXPECT_EQ(Features_BattlefieldHealth(&grass), 0);
    EXPECT_EQ(Features_BattlefieldHealth(nullptr), 0);
}

TEST_F(Features, ShownToViewerAsksTheFogAtTheRightPoint)
{
    KitWorld w(KitFlatMap(16, 16));
    // The position (999, 777) is off this 256 x 256 map, so a lookup that used it instead of the
    // footprint centre would miss the fog cell set below.
    ASSERT_EQ(Features_Place(w.get(), corpse_, 2, 3, 999, 777, 0, -1, 0), 0);
    ASSERT_EQ(Fog_Init(w.get()), 0);
    Fog_SetRevealAll(0);
    Fog_SetLocalSeat(1);
    w->lineup.lineOfSight = 1;
    // A sprite feature is judged at its footprint centre (48, 72): fog cell (1, 2).
    uint8_t &cell = w->fogMaps[1][2 * w->fogWidth + 1];
    cell = FOG_EXPLORED;
    EXPECT_EQ(Features_IsShownToViewer(w.get(), 0), 1);
    cell = FOG_UNSEEN;
    EXPECT_EQ(Features_IsShownToViewer(w.get(), 0), 0);
    EXPECT_EQ(Features_IsShownToViewer(w.get(), 4), 0);
    Fog_Free(w.get());
}

// Rules 0 let the successor's own definition decide what blocks. Rules 1 mark it as rubble, and it
// goes on blocking.
TEST_F(Features, ReplacementLeavesRubbleUnderTheBattlefieldRules)
{
    for (int rules = 0; rules <= 1; ++rules) {
        KitWorld w(KitFlatMap(16, 16), rules);
        ASSERT_EQ(Features_Place(w.get(), wall_, 4, 4, 0, 0, 0, -1, 0), 0);
        ASSERT_EQ(Features_Place(w.get(), tree_, 1, 1, 0, 0, 0, -1, 0), 1);
        EXPECT_EQ(Terrain_IsWalkable(w.get(), 5 * 16, 4 * 16, 255), 0);
        // Damage and a dying state are set first, so the checks can tell that the replacement
        // starts fresh.
        w->features[0].damageTaken = 77;
        w->features[0].state = FEATURE_DYING;
        // The layer is built while the wall still stands, so it has to be updated by the
        // replacement itself.
        const int layer = Route_GetLayer(w.get(), 8, 8, nullptr, 255, 1, 1);
        ASSERT_EQ(layer, 0);
        Features_Replace(w.get(), 0, rubble_, FEATURE_EVENT_DESTROYED);
        const FeatureInstance &f = w->features[0];
        EXPECT_EQ(f.definition, rubble_);
        EXPECT_EQ(f.rubble, rules);
        EXPECT_EQ(f.damageTaken, 0);
        EXPECT_EQ(f.state, FEATURE_STANDING);
        // The wall was placed with x = 0; the successor is centred on its footprint, at 88.
        EXPECT_EQ(f.x, (2 * 4 + 3) * 8);
        EXPECT_EQ(Terrain_IsWalkable(w.get(), 5 * 16, 4 * 16, 255), rules ? 0 : 1);
        // The route layer saw the change.
        EXPECT_EQ(g_RouteLayers.layers[layer].walkable[4 * 16 + 5], rules ? 0 : 1);
        char error[160];
        EXPECT_EQ(Route_VerifyLayer(layer, error, sizeof error), 0) << error;
        // Layers are freed in each round, before this world goes out of scope, and the next round
        // again expects layer 0.
        Route_FreeLayers();
        // An invalid successor removes it.
        Features_Replace(w.get(), 0, -1, FEATURE_EVENT_BURNT);
        EXPECT_EQ(w->featureCount, 1);
    }
}

TEST_F(Features, GenerationRisesOnEveryChangeWithoutDroppingTheGrid)
{
    KitWorld w(KitFlatMap(16, 16));
    ASSERT_EQ(Features_Place(w.get(), wall_, 1, 1, 0, 0, 0, -1, 0), 0);
    // This query makes sure the blocking grid exists before its build count is read; otherwise a
    // first build would look like a rebuild.
    EXPECT_EQ(Terrain_IsWalkable(w.get(), 20, 20, 255), 0);
    const uint64_t builds = Terrain_BlockingGridBuilds();
    uint32_t g = Features_GetGeneration();
    ASSERT_EQ(Features_Place(w.get(), tree_, 8, 8, 0, 0, 0, -1, 0), 1);
    EXPECT_GT(Features_GetGeneration(), g);
    g = Features_GetGeneration();
    Features_Replace(w.get(), 1, corpse_, FEATURE_EVENT_DYING_DONE);
    EXPECT_GT(Features_GetGeneration(), g);
    g = Features_GetGeneration();
    ASSERT_EQ(Features_Remove(w.get(), 1), 0);
    EXPECT_GT(Features_GetGeneration(), g);
    EXPECT_EQ(Terrain_IsWalkable(w.get(), 20, 20, 255), 0);
    // The tree and the corpse came and went without a rebuild, and the wall is still in the grid.
    EXPECT_EQ(Terrain_BlockingGridBuilds(), builds);
    // A sacred site drops the grid, as a reset does.
    ASSERT_EQ(Features_Place(w.get(), shrine_, 10, 10, 0, 0, 0, -1, 0), 1);
    EXPECT_EQ(Terrain_IsWalkable(w.get(), 20, 20, 255), 0);
    EXPECT_EQ(Terrain_BlockingGridBuilds(), builds + 1);
    Features_ResetCellMap(w.get());
    EXPECT_FALSE(Features_CellMapValid(w.get()));
    EXPECT_EQ(Terrain_IsWalkable(w.get(), 20, 20, 255), 0);
    EXPECT_EQ(Terrain_BlockingGridBuilds(), builds + 2);
}

// Random placements, removals and replacements: after each step the blocking
// grid, the cell map and a route layer equal builds from scratch.
TEST_F(Features, RandomChangesKeepDerivedGridsExact)
{
    const int kSide = 24;
    KitWorld w(KitFlatMap(kSide, kSide), 1);
    std::mt19937 rng(20261214);
    const int defs[] = {tree_, rock_, corpse_, wall_, rubble_};
    // Works out the blocked cells from the instance list alone, as the reference for the grid. The
    // bounds in the loops clip a footprint that reaches past the map's edge.
    auto blockingRaster = [&]() {
        std::vector<uint8_t> r((size_t)kSide * kSide, 0);
        for (int i = 0; i < w->featureCount; ++i) {
            if (!Features_Blocks(w.get(), i)) continue;
            int fw, fh;
            Features_GetFootprint(w.get(), i, &fw, &fh);
            for (int z = w->features[i].cellZ; z < w->features[i].cellZ + fh && z < kSide; ++z)
                for (int x = w->features[i].cellX; x < w->features[i].cellX + fw && x < kSide; ++x) r[z * kSide + x] = 1;
        }
        return r;
    };
    // One feature and one query of each kind bring the cell map, the blocking grid and the route
    // layer into being, so the steps below exercise their updates and not a first build.
    ASSERT_EQ(Features_Place(w.get(), wall_, 0, 0, 0, 0, 0, -1, 0), 0);
    Features_CellHeightAt(w.get(), 0, 0);
    Terrain_IsWalkable(w.get(), 8, 8, 255);
    ASSERT_EQ(Route_GetLayer(w.get(), kSide / 2, kSide / 2, nullptr, 255, 2, 1), 0);
    int placed = 0;
    const uint64_t builds = Terrain_BlockingGridBuilds();
    for (int step = 0; step < 600; ++step) {
        SCOPED_TRACE(step);
        const int op = (int)(rng() % 3);
        // An empty list forces a placement, which also keeps the other branches from taking a
        // remainder by zero.
        if (op == 0 || w->featureCount == 0) {
            const int d = defs[rng() % 5];
            placed += Features_Place(w.get(), d, (int)(rng() % kSide), (int)(rng() % kSide), 0, 0, 0, -1,
                                     (int)(rng() % 2)) >= 0;
        } else if (op == 1) {
            Features_Remove(w.get(), (int)(rng() % w->featureCount));
        } else {
            const int i = (int)(rng() % w->featureCount);
            // About one successor in six is invalid, which makes the replacement a removal.
            const int d = rng() % 6 == 0 ? -1 : defs[rng() % 5];
            // Some features are thus already rubble when their successor arrives, and the grids
            // must still match afterwards.
            if (rng() % 4 == 0) w->features[i].rubble = 1;
            Features_Replace(w.get(), i, d, FEATURE_EVENT_DESTROYED);
        }
        const std::vector<uint8_t> after = blockingRaster();
        for (int z = 0; z < kSide; ++z)
            for (int x = 0; x < kSide; ++x) {
                ASSERT_EQ(Terrain_IsWalkable(w.get(), x * 16 + 8, z * 16 + 8, 255), after[z * kSide + x] ? 0 : 1)
                    << x << "," << z;
            }
        char error[160];
        ASSERT_EQ(Route_VerifyLayer(0, error, sizeof error), 0) << error;
        ASSERT_TRUE(Features_CellMapValid(w.get()));
        // The map is copied first because the build overwrites the same cells.
        std::vector<uint16_t> kept(w->featureCellMap.cells, w->featureCellMap.cells + kSide * kSide);
        Features_BuildCellMap(w.get());
        ASSERT_TRUE(std::equal(kept.begin(), kept.end(), w->featureCellMap.cells));
    }
    // An unchanged count shows that the grid matched through updates, not through rebuilding.
    EXPECT_EQ(Terrain_BlockingGridBuilds(), builds);
    // Guards against a run in which nearly all placements were refused and little was tested.
    EXPECT_GT(placed, 100);
    Route_FreeLayers();
}

}  // namespace
