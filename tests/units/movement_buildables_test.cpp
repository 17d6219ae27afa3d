// Builders' lists and build placement on the movement kit.
#include <cmath>
#include <string>

#include "core/mathx.h"
#include "datakit/canbuild.h"
#include "movement_fixture.h"
#include "support/tempdir.h"
#include "units/buildables.h"

namespace {

std::vector<int32_t> List(int builder, int bans, int capacity = BUILDABLE_MAX)
{
    std::vector<int32_t> out(size_t(std::max(capacity, 1)), -1);
    out.resize(size_t(Units_GetBuildables(builder, out.data(), capacity, bans)));
    return out;
}

}  // namespace

TEST_F(MovementTest, BuildablesTiesGoByDefIndexAndBadFilesAreSkipped)
{
    // The folder is named after the builder "SHIPYARD"; its own list is replaced.
    KitCanbuild c{"SHIPYARD", {{"SHIPYARD", 0}, {"SLOWPOKE", 3}, {"SOLDIER", 1}, {"SHIP", 1}}};
    c.damage = KitCanbuildDamage::NoMenu;  // SHIPYARD's file: no MENU, priority 99
    KitFileList extra = KitCanbuild_Files(c);
    KitCanbuild nodef{"SHIPYARD", {}};
    nodef.damage = KitCanbuildDamage::NoDef;
    for (const KitFile &f : KitCanbuild_Files(nodef)) extra.push_back(f);
    Mount(extra);
    const int ship = Def("SHIP"), soldier = Def("SOLDIER");
    const int first = std::min(ship, soldier), second = std::max(ship, soldier);
    EXPECT_EQ(List(Def("SHIPYARD"), 0), (std::vector<int32_t>{first, second, Def("SLOWPOKE"), Def("SHIPYARD")}));
    // Answered from the cache the second time, the same.
    EXPECT_EQ(List(Def("SHIPYARD"), 0), (std::vector<int32_t>{first, second, Def("SLOWPOKE"), Def("SHIPYARD")}));
    EXPECT_TRUE(Units_CanBuild(Def("SHIPYARD"), Def("SLOWPOKE")));
    EXPECT_FALSE(Units_CanBuild(Def("SHIPYARD"), Def("BUILDER")));
}

TEST_F(MovementTest, BansLeaveTheBarredDefOutAndTheNextOnesFillTheCapacity)
{
    const int b = Def("BUILDER");
    Units_GetDef(Def("SOLDIER"))->barredByMission = 1;
    EXPECT_EQ(List(b, 1, 1), (std::vector<int32_t>{Def("SHIPYARD")}));
    EXPECT_EQ(List(b, 0, 1), (std::vector<int32_t>{Def("SOLDIER")}));  // the cache keeps it
    EXPECT_FALSE(Units_CanBuild(b, Def("SOLDIER")));
}

TEST_F(MovementTest, AnEmptyDataFolderFallsBackToTheOldFolder)
{
    KitCanbuild c{"SOLDIER", {{"SHIP", 5}}};
    c.damage = KitCanbuildDamage::EmptyFolder;
    Mount(KitCanbuild_Files(c));
    EXPECT_EQ(List(Def("SOLDIER"), 0), (std::vector<int32_t>{Def("SHIP")}));
}

TEST_F(MovementTest, BadArgumentsAndUnsafeNamesGiveEmptyLists)
{
    int32_t out[4];
    EXPECT_EQ(Units_GetBuildables(Def("BUILDER"), nullptr, 4, 0), 0);
    EXPECT_EQ(Units_GetBuildables(Def("BUILDER"), out, 0, 0), 0);
    EXPECT_EQ(Units_GetBuildables(-1, out, 4, 0), 0);
    EXPECT_EQ(Units_GetBuildables(Units_GetDefCount(), out, 4, 0), 0);
    const int slow = Def("SLOWPOKE");
    for (const char *name : {"*", "../builder", "a/b", "a\\b", "c:x", "bu?lder"}) {
        UnitDef *d = Units_GetDef(slow);
        snprintf(d->unitname, sizeof d->unitname, "%s", name);
        Units_ForgetBuildables();
        EXPECT_EQ(Units_GetBuildables(slow, out, 4, 0), 0) << name;
    }
}

TEST_F(MovementTest, SiteClearTouchingEdgesAndOneUnitOfOverlap)
{
    const int soldier = Def("SOLDIER");  // one cell: 8 each side
    Spawn("SOLDIER", 1, 200, 200);
    struct Case {
        int x, z, clear;
    } cases[] = {{216, 200, 1}, {215, 200, 0}, {200, 184, 1}, {200, 185, 0}, {184, 216, 1}};
    for (const Case &c : cases) EXPECT_EQ(Build_SiteClear(soldier, c.x, c.z, 0, -1), c.clear) << c.x << "," << c.z;
    EXPECT_EQ(Build_SiteClear(soldier, 215, 200, 1, -1), 1);  // moving units ignored
    EXPECT_EQ(Build_SiteClear(soldier, 215, 200, 0, 0), 1);   // the ignored slot
    // A 4 x 4 def keeps 16 + 32 from the west edge.
    const int yard = Def("SHIPYARD");
    EXPECT_EQ(Build_SiteClear(yard, 48, 300, 0, -1), 1);
    EXPECT_EQ(Build_SiteClear(yard, 47, 300, 0, -1), 0);
}

TEST_F(MovementTest, FreeSpotTriesTwelvePointsAtRadius32TowardTheTargetFirst)
{
    const int soldier = Def("SOLDIER");
    int x = 0, z = 0;
    ASSERT_EQ(Build_FindFreeSpot(soldier, -1, 150, 300, 32, 32, 250, 300, &x, &z), 1);
    EXPECT_EQ(x, 182);
    EXPECT_EQ(z, 300);
    // Blocking points one by one walks the angles 30 degrees apart (twelve
    // points, not eight), right of the target direction first, then left.
    std::vector<float> seen;
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(Build_FindFreeSpot(soldier, -1, 150, 300, 32, 32, 250, 300, &x, &z), 1) << i;
        seen.push_back(Math_Atan2(float(z - 300), float(x - 150)));
        Spawn("SLOWPOKE", 1, x, z);
    }
    const float step = 6.2831855f / 12;
    EXPECT_NEAR(seen[0], 0, 0.05f);
    EXPECT_NEAR(seen[1], -step, 0.05f);
    EXPECT_NEAR(seen[2], step, 0.05f);
    // A moving unit's goal claims a spot.
    Units_Reset();
    const int mover = Spawn("SOLDIER", 1, 600, 600);
    U(mover)->missionKind = 1;
    U(mover)->goalX = 182;
    U(mover)->goalZ = 300;
    ASSERT_EQ(Build_FindFreeSpot(soldier, -1, 150, 300, 32, 32, 250, 300, &x, &z), 1);
    EXPECT_NE(x, 182);
}

TEST_F(MovementTest, FreeSpotRadiusIsCappedAtTheMapDiagonal)
{
    int x = 0, z = 0;
    EXPECT_EQ(Build_FindFreeSpot(Def("SOLDIER"), -1, -100000, -100000, 0, INT32_MAX - 16, 0, 0, &x, &z), 0);
}

TEST_F(MovementTest, ApproachPointIsOnTheBuildersSideAndOnLand)
{
    const int b = Spawn("BUILDER", 1, 100, 300);
    Build_ApproachPoint(U(b), Def("SHIPYARD"), 300, 300);
    // Half the 4 x 4 diagonal (45) + 12, toward the builder.
    EXPECT_EQ(U(b)->buildApproachX, 300 - 57);
    EXPECT_EQ(U(b)->buildApproachZ, 300);
    // From the water side the first land point is further out... the builder
    // on the basin's edge side gets a walkable point.
    const int w = Spawn("BUILDER", 1, 700, 300);
    Build_ApproachPoint(U(w), Def("SHIPYARD"), 560, 300);
    EXPECT_LT(U(w)->buildApproachX, 560 + 57 + 16 * 9);
}

TEST_F(MovementTest, QueryBuildInfoGivesThePiecesPointAndRefusesBadPieces)
{
    const int y = Spawn("SHIPYARD", 1, 400, 400);
    ASSERT_NE(U(y)->script, nullptr);
    int x = 0, z = 0;
    ASSERT_EQ(Units_QueryBuildInfo(U(y), &x, &z), 1);
    EXPECT_NEAR(x, 400, 48);
    EXPECT_NEAR(z, 400, 48);
    EXPECT_EQ(Units_QueryBuildInfo(nullptr, &x, &z), 0);
}

TEST_F(MovementTest, SpawnRotatedKeepsTheRotationOnlyForTurnableStructures)
{
    const int y = Units_SpawnRotated(Def("SHIPYARD"), 1, 1, 400, 400, 5);
    ASSERT_GE(y, 0);
    EXPECT_EQ(U(y)->rotation, 1);
    const int s = Units_SpawnRotated(Def("SOLDIER"), 1, 1, 200, 200, 3);
    ASSERT_GE(s, 0);
    EXPECT_EQ(U(s)->rotation, 0);
}
