// Influence maps over the real unit table and the kit's AI tech tree: the
// grid and kernel edge cases as one table, the unit valuations, what each
// layer takes from friends, enemies, the unseen and the sacred sites, and
// the intruder search.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "ai/ai.h"
#include "support/kit_ai_world.h"

namespace {

constexpr int kSeat = 1;

// A grid for a map of the given world units, with no units.
void Grid(GameWorld *w, int width, int height)
{
    w->mapWidth = width;
    w->mapHeight = height;
    AI_RebuildInfluence(w);
}

// Reads the cells from and to inclusive, so 2 to 6 gives five values.
std::vector<int32_t> Row(int seat, int layer, int cz, int from, int to)
{
    std::vector<int32_t> out;
    for (int cx = from; cx <= to; cx++) out.push_back(AI_InfluenceAtCell(seat, layer, cx, cz));
    return out;
}

class Influence : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(world_.ok()); }
    KitAIWorld world_;
};

}  // namespace

TEST_F(Influence, GridAndKernelEdgeCases)
{
    struct Case {
        const char *name;
        std::function<void()> check;
    };
    GameWorld *w = world_.get();
    const std::vector<Case> cases = {
        {"no grid before a rebuild", [] {
             // The 9s make sure that the zeros checked below were really written by the call.
             int cw = 9, ch = 9;
             AI_InfluenceSize(&cw, &ch);
             EXPECT_EQ(cw, 0);
             EXPECT_EQ(ch, 0);
             EXPECT_EQ(AI_InfluenceCellOf(10, 10, nullptr, nullptr), 0);
             // A stamp made without a grid is discarded, and reading the point gives 0.
             AI_StampInfluence(kSeat, INF_OWN_STRENGTH, 0, 0, 50);
             EXPECT_EQ(AI_InfluenceAt(kSeat, INF_OWN_STRENGTH, 10, 10), 0);
         }},
        {"300 units make 2 cells; points clamp", [w] {
             // 300 / 256 is rounded up to 2 cells. The other side would need 390625 cells and is
             // held to 128.
             Grid(w, 300, 100000000);
             int cw = 0, ch = 0, cx = -1, cz = -1;
             AI_InfluenceSize(&cw, &ch);
             EXPECT_EQ(cw, 2);
             EXPECT_EQ(ch, 128) << "held to 128";
             // Points off the map go to the nearest edge cell: -40 to cell 0, and 100000, which
             // would be cell 390, to 127.
             ASSERT_EQ(AI_InfluenceCellOf(-40, 100000, &cx, &cz), 1);
             EXPECT_EQ(cx, 0);
             EXPECT_EQ(cz, 127);
             // Either output may be null when the caller wants just one of them.
             ASSERT_EQ(AI_InfluenceCellOf(100000, INT32_MIN, &cx, nullptr), 1);
             EXPECT_EQ(cx, 1);
         }},
        {"a value of 3: 3, 1, 0", [w] {
             Grid(w, 2048, 2048);
             AI_StampInfluence(kSeat, INF_OWN_STRENGTH, 4, 4, 3);
             // The centre takes the full value, the next ring half and the outer ring a quarter,
             // each rounded down: 3, 3 >> 1 = 1 and 3 >> 2 = 0.
             EXPECT_EQ(Row(kSeat, INF_OWN_STRENGTH, 4, 2, 6), (std::vector<int32_t>{0, 1, 3, 1, 0}));
             EXPECT_EQ(Row(kSeat, INF_OWN_STRENGTH, 2, 2, 6), (std::vector<int32_t>{0, 0, 0, 0, 0}));
         }},
        {"kernel rings, negative values shift arithmetically", [w] {
             Grid(w, 2048, 2048);
             AI_StampInfluence(kSeat, INF_ECONOMY, 4, 4, -20);
             EXPECT_EQ(Row(kSeat, INF_ECONOMY, 4, 1, 7), (std::vector<int32_t>{0, -5, -10, -20, -10, -5, 0}));
             // A ring is set by the larger of the two axis distances, so the kernel is square. Two
             // rows up, all five cells are in the outer ring and take -20 >> 2 = -5.
             EXPECT_EQ(Row(kSeat, INF_ECONOMY, 2, 1, 7), (std::vector<int32_t>{0, -5, -5, -5, -5, -5, 0}));
             EXPECT_EQ(Row(kSeat, INF_ECONOMY, 3, 1, 7), (std::vector<int32_t>{0, -5, -10, -10, -10, -5, 0}));
         }},
        {"a corner stamp touches 9 cells only", [w] {
             Grid(w, 2048, 2048);
             // At the corner only a 3 by 3 part of the 5 by 5 kernel is on the grid: one cell of
             // 8, three of 4 and five of 2, 30 in all. The rest is cut off, not moved to the edge.
             AI_StampInfluence(kSeat, INF_OWN_ASSETS, 0, 0, 8);
             int64_t sum = 0, touched = 0;
             for (int z = 0; z < 8; z++)
                 for (int x = 0; x < 8; x++) {
                     int32_t v = AI_InfluenceAtCell(kSeat, INF_OWN_ASSETS, x, z);
                     sum += v;
                     touched += v != 0;
                 }
             EXPECT_EQ(touched, 9);
             EXPECT_EQ(sum, 8 + 3 * 4 + 5 * 2);
         }},
        {"cells saturate", [w] {
             Grid(w, 2048, 2048);
             AI_StampInfluence(kSeat, INF_ENEMY_ASSETS, 3, 3, INT32_MAX);
             // The second stamp would overflow 32 bits if simply added; the cell must stay at the
             // maximum and not turn negative.
             AI_StampInfluence(kSeat, INF_ENEMY_ASSETS, 3, 3, INT32_MAX);
             EXPECT_EQ(AI_InfluenceAtCell(kSeat, INF_ENEMY_ASSETS, 3, 3), INT32_MAX);
             AI_StampInfluence(kSeat, INF_ENEMY_STRENGTH, 3, 3, 5);
             // The soft spot is enemy assets less enemy strength, here the saturated maximum less
             // 5.
             EXPECT_EQ(AI_SoftSpotAt(kSeat, 3 * 256, 3 * 256), INT32_MAX - 5);
         }},
        {"bad seats, layers and cells read 0; seat 0 is never written", [w] {
             Grid(w, 2048, 2048);
             AI_StampInfluence(0, INF_OWN_STRENGTH, 1, 1, 9);
             AI_StampInfluence(9, INF_OWN_STRENGTH, 1, 1, 9);
             AI_StampInfluence(kSeat, 5, 1, 1, 9);
             // Looks at the array itself, because the reading function returns 0 for seat 0
             // whatever is stored there.
             EXPECT_EQ(g_AIInfluence[0][INF_OWN_STRENGTH][1][1], 0);
             AI_StampInfluence(kSeat, INF_OWN_STRENGTH, 1, 1, 9);
             EXPECT_EQ(AI_InfluenceAtCell(kSeat, INF_OWN_STRENGTH, 1, 1), 9);
             EXPECT_EQ(AI_InfluenceAtCell(0, INF_OWN_STRENGTH, 1, 1), 0);
             EXPECT_EQ(AI_InfluenceAtCell(kSeat, -1, 1, 1), 0);
             EXPECT_EQ(AI_InfluenceAtCell(kSeat, 5, 1, 1), 0);
             // 2048 units make cells 0 to 7. A cell index out of range reads 0 and, unlike a world
             // point, is not clamped to the edge.
             EXPECT_EQ(AI_InfluenceAtCell(kSeat, INF_OWN_STRENGTH, 8, 1), 0);
             EXPECT_EQ(AI_InfluenceAtCell(kSeat, INF_OWN_STRENGTH, 1, -1), 0);
             EXPECT_EQ(AI_InfluenceAt(9, INF_OWN_STRENGTH, 256, 256), 0);
         }},
        {"danger needs assets and the enemy ahead", [w] {
             Grid(w, 2048, 2048);
             AI_StampInfluence(kSeat, INF_ENEMY_STRENGTH, 2, 2, 40);
             EXPECT_EQ(AI_DangerAt(kSeat, 512, 512), 0) << "no assets";
             AI_StampInfluence(kSeat, INF_OWN_ASSETS, 2, 2, 7);
             AI_StampInfluence(kSeat, INF_OWN_STRENGTH, 2, 2, 30);
             // The point (600, 700) lies in cell (2, 2). Danger is own assets plus the enemy's
             // lead in strength, 7 + 40 - 30 = 17.
             EXPECT_EQ(AI_DangerAt(kSeat, 600, 700), 7 + 40 - 30);
             // Stamps add up, so own strength is now 30 + 10 = 40 and equals the enemy's. Danger
             // then drops to 0 although the assets remain.
             AI_StampInfluence(kSeat, INF_OWN_STRENGTH, 2, 2, 10);
             EXPECT_EQ(AI_DangerAt(kSeat, 600, 700), 0) << "even strength";
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Wipes the layers before each case, so no stamp carries over from the one before.
        AI_ClearInfluence();
        c.check();
    }
}

TEST_F(Influence, WeaponAndAssetValues)
{
    const UnitDef *sword = Units_GetDef(KitAIWorld::Def("SELSWORD"));
    const UnitDef *archer = Units_GetDef(KitAIWorld::Def("SELARCHER"));
    const UnitDef *tower = Units_GetDef(KitAIWorld::Def("SELTOWER"));
    const UnitDef *lode = Units_GetDef(KitAIWorld::Def("SELLODE"));
    const UnitDef *barracks = Units_GetDef(KitAIWorld::Def("SELBARRACKS"));
    ASSERT_TRUE(sword && archer && tower && lode && barracks);
    // Range 24, damage 60: 1 + (0 + 1 + 5).
    EXPECT_EQ(AI_WeaponValue(sword), 7);
    // Ranges 400 and 300, damage 30 (under 40, worth nothing): 1 + (4 + 5) + (3 + 5).
    EXPECT_EQ(AI_WeaponValue(archer), 18);
    EXPECT_EQ(AI_WeaponValue(tower), 28) << "stationary: 10 more for the same weapons";
    EXPECT_EQ(AI_WeaponValue(lode), 1) << "unarmed";
    EXPECT_EQ(AI_WeaponValue(nullptr), 0);

    // Works on a copy, since the kit's own archer is needed unchanged by other tests.
    UnitDef big = *archer;
    big.weapons[0].range = 100000;
    big.weapons[0].defaultDamage = 4000;
    EXPECT_EQ(AI_WeaponValue(&big), 100) << "capped";
    // An extreme negative range outweighs the high damage still set, and the result is raised to
    // the floor of 1.
    big.weapons[0].range = INT32_MIN;
    EXPECT_EQ(AI_WeaponValue(&big), 1) << "held to 1..100";

    EXPECT_EQ(AI_AssetValue(sword, 0), 0) << "fighters are no assets";
    EXPECT_EQ(AI_AssetValue(lode, 0), 3);
    EXPECT_EQ(AI_AssetValue(barracks, 0), 6);
    EXPECT_EQ(AI_AssetValue(nullptr, 0), 0);
    UnitDef cheap = *lode;
    // A negative cost would push the value below zero; an asset still counts for at least 1.
    cheap.buildcost = -100;
    EXPECT_EQ(AI_AssetValue(&cheap, 0), 1);

    UnitDef monarch = *sword;  // mobile, armed, no builder
    monarch.buildcost = 500;
    std::strcpy(monarch.category, "LAND Monarch");
    // The second argument decides how much the monarch's own loss weighs: 70 in all when it is 0,
    // 30 when it is 1.
    EXPECT_EQ(AI_AssetValue(&monarch, 0), 10 + 60) << "death is fatal";
    EXPECT_EQ(AI_AssetValue(&monarch, 1), 10 + 20) << "expendable";
    std::strcpy(monarch.category, "LAND MONARCH");
    // Without a matching category word the copy is judged as the plain sword it was made from,
    // which is worth 0.
    EXPECT_EQ(AI_AssetValue(&monarch, 0), 0) << "the word is case-sensitive";
}

TEST_F(Influence, LayersFromFriendsEnemiesAndSites)
{
    // Seats 1 and 3 face seats 2 and 4. One computer on each side lets the same units be read as
    // friends in one map and enemies in the other.
    world_.Seat(1, LINEUP_COMPUTER, 1);
    world_.Seat(2, LINEUP_HUMAN, 2);
    world_.Seat(3, LINEUP_HUMAN, 1);  // seat 1's teammate
    world_.Seat(4, LINEUP_COMPUTER, 2);
    FeatureDef site = KitDef("SHRINESITE", 2, 2);
    site.sacredSite = 0.5f;
    // An influence cell is 16 map squares wide, so square 16 * 6 + 3 = 99 falls in cell 6.
    world_.AddFeature(site, 16 * 6 + 3, 16 * 6 + 3);  // influence cell (6, 6)

    // Gives the middle of a cell in world units, so units stay clear of the cell borders.
    auto cellOf = [](int c) { return c * 256 + 128; };
    KitAIWorld::Place("SELARCHER", 1, cellOf(1), cellOf(1));  // strength 18, no asset
    KitAIWorld::Place("SELTOWER", 3, cellOf(3), cellOf(1));   // teammate: 28 and asset 4
    KitAIWorld::Place("SELLODE", 2, cellOf(5), cellOf(5));    // enemy economy: 3
    KitAIWorld::Place("SELSWORD", 2, cellOf(1), cellOf(5), [](Unit &u) { u.cloaked = 1; });
    KitAIWorld::Place("SELBARRACKS", 2, cellOf(3), cellOf(5), [](Unit &u) { u.underConstruction = 1; });
    KitAIWorld::Place("SELLODE", 1, cellOf(7), cellOf(7), [](Unit &u) { u.underConstruction = 1; });
    KitAIWorld::Place("SELSWORD", 2, cellOf(7), cellOf(3), [](Unit &u) { u.state = UNIT_CARRIED; });
    AI_RebuildInfluence(world_.get());

    // The tower is two cells away and adds 28 >> 2 = 7 to the archer's 18.
    EXPECT_EQ(AI_InfluenceAtCell(1, INF_OWN_STRENGTH, 1, 1), 18 + 7) << "with the tower's outer ring";
    // Cell 2 lies one step from both units and takes half of each, 18 >> 1 = 9 and 28 >> 1 = 14.
    EXPECT_EQ(AI_InfluenceAtCell(1, INF_OWN_STRENGTH, 2, 1), 9 + 14);
    EXPECT_EQ(AI_InfluenceAtCell(1, INF_OWN_STRENGTH, 3, 1), 4 + 28);
    EXPECT_EQ(AI_InfluenceAtCell(1, INF_OWN_ASSETS, 3, 1), 4) << "the teammate's tower";
    EXPECT_EQ(AI_InfluenceAtCell(1, INF_OWN_ASSETS, 1, 1), 1) << "the tower's outer ring; the archer is worth 0";
    EXPECT_EQ(AI_InfluenceAtCell(1, INF_ENEMY_ASSETS, 5, 5), 3);
    EXPECT_EQ(AI_InfluenceAtCell(1, INF_ENEMY_STRENGTH, 5, 5), 1) << "unarmed counts 1";
    EXPECT_EQ(AI_InfluenceAtCell(1, INF_ENEMY_STRENGTH, 1, 5), 0) << "cloaked";
    EXPECT_EQ(AI_InfluenceAtCell(1, INF_ENEMY_STRENGTH, 3, 5), 0) << "a nanoframe has no strength";
    EXPECT_EQ(AI_InfluenceAtCell(1, INF_ENEMY_ASSETS, 3, 5), 3) << "half of 6";
    EXPECT_EQ(AI_InfluenceAtCell(1, INF_ENEMY_STRENGTH, 7, 3), 0) << "carried units are not alive";
    // The sacred site (5) and the enemy's lode (3) share the economy layer;
    // the own lode under construction is worth half of 3.
    EXPECT_EQ(AI_InfluenceAtCell(1, INF_ECONOMY, 6, 6), 5 + 1 + 0);
    // The lode's own 3 plus half of the neighbouring site, 5 >> 1 = 2. The own frame two cells
    // away rounds down to nothing.
    EXPECT_EQ(AI_InfluenceAtCell(1, INF_ECONOMY, 5, 5), 3 + 2);
    EXPECT_EQ(AI_InfluenceAtCell(1, INF_ECONOMY, 7, 7), 1 + 2);
    EXPECT_EQ(AI_InfluenceAtCell(4, INF_ECONOMY, 6, 6), 5 + 1 + 0) << "every computer seat gets the site";
    EXPECT_EQ(AI_InfluenceAtCell(4, INF_OWN_ASSETS, 5, 5), 3) << "seat 2 is seat 4's teammate";
    EXPECT_EQ(AI_InfluenceAtCell(4, INF_ENEMY_STRENGTH, 1, 1), 18 + 7) << "the archer and the tower's ring";
    // Only computer seats get maps, so every layer of a person's seat must stay empty, even where
    // its units stand.
    for (int seat : {2, 3})
        for (int layer = 0; layer < AI_INF_LAYERS; layer++)
            for (int z = 0; z < 8; z++)
                for (int x = 0; x < 8; x++)
                    ASSERT_EQ(AI_InfluenceAtCell(seat, layer, x, z), 0) << "people's seats have no maps";

    // In the dark, only what the seat sees counts; a rebuild clears first.
    world_.DarkFog();
    // Only seat 1 is given sight, and only at the enemy lode. Seat 4 stays blind, and the
    // nanoframe in cell (3, 5) stays dark for both.
    world_.Reveal(1, cellOf(5), cellOf(5));
    AI_RebuildInfluence(world_.get());
    // The value is 3 as before; a rebuild that failed to clear would have added up to 6.
    EXPECT_EQ(AI_InfluenceAtCell(1, INF_ENEMY_ASSETS, 5, 5), 3);
    EXPECT_EQ(AI_InfluenceAtCell(1, INF_ENEMY_ASSETS, 3, 5), 0) << "the unseen nanoframe";
    EXPECT_EQ(AI_InfluenceAtCell(4, INF_ENEMY_STRENGTH, 1, 1), 0) << "seat 4 sees nothing";
    EXPECT_EQ(AI_InfluenceAtCell(1, INF_OWN_STRENGTH, 1, 1), 18 + 7) << "friends need no sight";
}

TEST_F(Influence, IntruderSearch)
{
    world_.Seat(1, LINEUP_COMPUTER, 1);
    world_.Seat(2, LINEUP_HUMAN, 2);
    world_.Seat(3, LINEUP_HUMAN, 1);
    auto at = [](int c) { return c * 256 + 40; };
    // Rebuilds the maps before searching, since units placed or moved since the last rebuild are
    // not in them yet. The 100 is the tick that a found intruder is stamped with.
    auto search = [&] {
        AI_RebuildInfluence(world_.get());
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        return AI_FindThreatInBase(world_.get(), units, count, 1, 100);
    };
    EXPECT_EQ(search(), 0) << "no danger anywhere";

    // A lode (asset 3, strength 1) in each of two cells, a sword (7) of a
    // seat that takes no part in the battle on each: danger 9 in both.
    KitAIWorld::Place("SELLODE", 1, at(5), at(2));
    KitAIWorld::Place("SELLODE", 1, at(1), at(6));
    KitAIWorld::Place("SELSWORD", 5, at(1), at(6));
    KitAIWorld::Place("SELSWORD", 5, at(5), at(2));
    EXPECT_EQ(AI_DangerAt(1, 0, 0), 0);
    // A marker value that a failed search must leave alone.
    g_AIPlayers[1].attackerSlot = 77;
    // The danger is there, but the swords belong to a seat that is not in the battle, so there is
    // nobody to name.
    EXPECT_EQ(search(), 0) << "seat 5's slot is empty";
    EXPECT_EQ(AI_DangerAt(1, at(5), at(2)), 9);
    EXPECT_EQ(g_AIPlayers[1].attackerSlot, 77) << "record untouched";

    // Seat 2's units in both cells; in the lower row first a cloaked one and
    // a teammate's, then the one the search must take.
    const int other = KitAIWorld::Place("SELSWORD", 2, at(1), at(6));
    // The cloaked unit shares the cell but adds no strength and must not be named.
    KitAIWorld::Place("SELSWORD", 2, at(5) + 8, at(2), [](Unit &u) { u.cloaked = 1; });
    KitAIWorld::Place("SELSWORD", 3, at(5) + 9, at(2));
    const int taken = KitAIWorld::Place("SELSWORD", 2, at(5) + 10, at(2) + 20);
    // Both cells now: 3 + 7 + 7 - 1, the teammate's 7 in the lower row.
    ASSERT_EQ(search(), 1);
    // The upper-numbered row has 3 + 7 + 7 - 1 = 16. In the other the teammate's sword raises own
    // strength to 8, leaving 3 + 14 - 8 = 9.
    EXPECT_EQ(AI_DangerAt(1, at(1), at(6)), 16);
    EXPECT_EQ(AI_DangerAt(1, at(5), at(2)), 9) << "the teammate's sword answers some";
    EXPECT_EQ(g_AIPlayers[1].attackerSlot, other) << "the greater danger wins";

    // With equal danger the lower row wins.
    Units_GetRecord(taken)->x = at(5);
    // This brings the cell down from 16 to 9, level with the other one, so only the order of rows
    // can decide: 2 comes before 6.
    KitAIWorld::Place("SELSWORD", 3, at(1), at(6));
    ASSERT_EQ(search(), 1);
    EXPECT_EQ(AI_DangerAt(1, at(1), at(6)), AI_DangerAt(1, at(5), at(2)));
    const AIPlayer &p = g_AIPlayers[1];
    // The cell also holds a cloaked enemy, a teammate and a unit of the empty seat, all placed
    // earlier, and the search must pass over all three.
    EXPECT_EQ(p.attackerSlot, taken);
    EXPECT_EQ(p.attackerPlayer, 2);
    EXPECT_EQ(p.attackerHandle, int32_t(Units_GetHandle(taken)));
    EXPECT_EQ(p.attackerX, at(5));
    EXPECT_EQ(p.attackerZ, at(2) + 20);
    EXPECT_EQ(p.attackerTick, 100);
    // Marks the record as coming from this search.
    EXPECT_EQ(p.attackerFromScan, 1);

    // Line of sight on and the cell unseen: no intruder is named.
    world_.DarkFog();
    g_AIPlayers[1].attackerSlot = 77;
    EXPECT_EQ(search(), 0);
    EXPECT_EQ(g_AIPlayers[1].attackerSlot, 77);
}
