// A soldier standing beside a 2 x 2 building and ordered past it walks
// around the building through the whole unit tick: it never stands pressed
// against the building's side.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/mathx.h"
#include "datakit/moveclass.h"
#include "datakit/q3m.h"
#include "datakit/qar_writer.h"
#include "datakit/units_demo.h"
#include "datakit/uvd.h"
#include "support/kit_world.h"
#include "support/mount_game.h"
#include "units/orders.h"
#include "units/spawn.h"
#include "units/tick_engines.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/moveclass.h"
#include "world/occupancy.h"

namespace {

// The demo's foot soldier (a one-cell walker with the demo's speeds) and its
// mana well.
KitFileList CornerFiles()
{
    KitUvd soldier = KitUvd_Preset(KitUvdKind::Melee, "SOLDIER", "SEL");
    KitUvd well = KitDemo_ManaWell("WELL", "SEL");
    // A long cart, six cells by one, that stands parked.
    KitUvd cart = KitUvd_Preset(KitUvdKind::Melee, "CART", "SEL");
    KitUvd_Set(cart, "footprintx", "6");
    KitUvd_Set(cart, "footprintz", "1");
    KitUvd_Remove(cart, "movementclass");
    return {
        {"units/cart.uvd", Kit_Bytes(KitUvd_Text(cart))},
        {"objects3d/cart.q3m", KitQ3m_Write(KitQ3m_UnitModel(6, "cart"))},
        {"gamedata/moveinfo.kvt", Kit_Bytes(KitMoveClass_Text({KitMoveClass_Make("CLASS0", "KBOT1", 1, 24, -10000, 12)}))},
        {"units/soldier.uvd", Kit_Bytes(KitUvd_Text(soldier))},
        {"units/well.uvd", Kit_Bytes(KitUvd_Text(well))},
        {"objects3d/soldier.q3m", KitQ3m_Write(KitQ3m_UnitModel(6, "soldier"))},
        {"objects3d/well.q3m", KitQ3m_Write(KitQ3m_UnitModel(24, "well"))},
    };
}

struct CornerCase {
    const char *name;
    int x, z;    // where the soldier stands
    int gx, gz;  // where it is sent
};

void PrintTo(const CornerCase &c, std::ostream *os) { *os << c.name; }

// The well stands at (320, 288): its cells cover x 304..335 and z 272..303.
const CornerCase kCases[] = {
    {"west of the lower row, east past the lower corner", 311, 306, 420, 300},
    {"far west, east along the line just below the well", 200, 306, 420, 306},
    {"far west, east along the line a cell below the well", 200, 310, 420, 310},
    {"far east, west along the line just below the well", 440, 306, 200, 306},
    {"far south, north along the line just beside the well", 298, 420, 298, 200},
    {"far north, south along the line just beside the well", 339, 200, 339, 420},
    {"west of the lower row, north-east past the upper corner", 311, 306, 420, 230},
    {"west of the upper row, east", 296, 278, 420, 282},
    {"south of the west column, north", 318, 318, 318, 200},
    {"south of the east column, north-west", 330, 318, 220, 220},
    {"east of the upper row, west", 344, 280, 200, 286},
    {"north of the east column, south-west", 326, 262, 230, 360},
};

class MovementCorner : public ::testing::TestWithParam<CornerCase> {
protected:
    void SetUp() override
    {
        Units_Reset();
        game_ = std::make_unique<MountedGame>(CornerFiles());
        ASSERT_TRUE(game_->ok());
        world_ = std::make_unique<KitWorld>(KitFlatMap(64, 64));
        ASSERT_TRUE(world_->ok());
        g_World = world_->get();
        g_World->lineup.unitLimit = 2000;
        for (int p = 0; p < 2; ++p) g_World->lineup.slots[p].kind = LINEUP_HUMAN;
        ASSERT_EQ(MoveClass_LoadTable(&g_World->moveClasses, "gamedata/moveinfo.kvt"), 0);
        ASSERT_EQ(Units_LoadDefs(0), 3);
    }
    void TearDown() override
    {
        Units_Reset();
        Units_FreeDefs();
        g_World = nullptr;
        world_.reset();
        game_.reset();
    }
    std::unique_ptr<MountedGame> game_;
    std::unique_ptr<KitWorld> world_;
};

TEST_P(MovementCorner, SoldierWalksAroundTheWellToItsGoal)
{
    const CornerCase &c = GetParam();
    ASSERT_GE(Units_SpawnUncapped(Units_FindDefByName("WELL"), 1, 1, 320, 288), 0);
    const int s = Units_SpawnUncapped(Units_FindDefByName("SOLDIER"), 1, 1, c.x, c.z);
    ASSERT_GE(s, 0);
    Unit *u = Units_GetRecord(s);
    ASSERT_EQ(u->footprintW, 1);
    u->heading = Math_Atan2(float(c.gx - c.x), -float(c.gz - c.z));
    ASSERT_EQ(Units_OrderMove(s, c.gx, c.gz), 1);
    // About 160 units to walk at 36 a second: a few seconds, with a detour.
    int arrivedAt = -1, stillFor = 0, longestStill = 0;
    int lastX = u->x, lastZ = u->z;
    for (int t = 1; t <= 900 && arrivedAt < 0; ++t) {
        Units_TickEngines();
        if (u->x == lastX && u->z == lastZ) {
            longestStill = std::max(longestStill, ++stillFor);
        } else {
            stillFor = 0;
        }
        lastX = u->x;
        lastZ = u->z;
        if (u->missionKind == 0) arrivedAt = t;
    }
    EXPECT_GT(arrivedAt, 0) << c.name << ": stands at (" << u->x << ", " << u->z << ")";
    EXPECT_LE((u->x - c.gx) * (u->x - c.gx) + (u->z - c.gz) * (u->z - c.gz), 64) << c.name;
    EXPECT_LT(longestStill, 60) << c.name;
}

// Soldiers one behind the other on the line just below the well, as a squad
// marches, each sent 30 short of the one ahead. A follower that runs into
// the one ahead near its own goal stops short there (crowded near the goal),
// so not every soldier comes past the well; but every one ends its move
// within the give-up radius of its goal (96 for a soldier, which has no
// hull), none walks or waits for ever, and none is left at the well's far
// corner.
TEST_F(MovementCorner, SoldiersInLinePastTheWellEndTheirMovesNearTheirGoals)
{
    constexpr int64_t kGiveUp = 96;
    for (int count : {2, 3, 4}) {
        SCOPED_TRACE(std::to_string(count) + " in line");
        Units_Reset();
        ASSERT_GE(Units_SpawnUncapped(Units_FindDefByName("WELL"), 1, 1, 320, 288), 0);
        std::vector<int> line;
        for (int i = 0; i < count; ++i) {
            const int s = Units_SpawnUncapped(Units_FindDefByName("SOLDIER"), 1, 1, 230 - 30 * i, 306);
            ASSERT_GE(s, 0);
            Units_GetRecord(s)->heading = Math_Atan2(1.0f, 0.0f);
            ASSERT_EQ(Units_OrderMove(s, 440 - 30 * i, 306), 1);
            line.push_back(s);
        }
        auto allStopped = [&] {
            for (int s : line)
                if (Units_GetRecord(s)->missionKind != 0) return false;
            return true;
        };
        int t = 0;
        for (; t < 1500 && !allStopped(); ++t) Units_TickEngines();
        for (int i = 0; i < count; ++i) {
            const Unit *u = Units_GetRecord(line[i]);
            const int64_t dx = u->x - (440 - 30 * i), dz = u->z - 306;
            EXPECT_EQ(u->missionKind, 0) << "soldier " << i << " still on its way at (" << u->x << ", " << u->z
                                         << ") after " << t << " ticks";
            EXPECT_LE(dx * dx + dz * dz, kGiveUp * kGiveUp) << "soldier " << i << " ends at (" << u->x << ", "
                                                            << u->z << ")";
            // The well's cells end at x 335 and z 303: its far lower corner.
            const bool atFarCorner = u->x >= 336 && u->x < 352 && u->z >= 288 && u->z < 320;
            EXPECT_FALSE(atFarCorner) << "soldier " << i << " left at (" << u->x << ", " << u->z << ")";
        }
    }
}

// Soldiers in file along an obstacle's side, on lines where the route and
// the grid count a soldier's cell half a cell apart: beside the well's wall,
// and beside a long cart standing parked level with the well's lower row
// (its cells stop a route as the well's do). The line just below the lower
// edge (the route counts the soldiers a row lower than the grid does), and
// lines in the cart's own row marching west into it: one where the route
// counts the soldiers inside the cart's row while the grid has them above
// it, and one both count inside it. Two, and five, all come past the
// obstacle and end their moves beyond it.
TEST_F(MovementCorner, SoldiersInFileComePastAWallAndAParkedUnit)
{
    struct Case {
        bool parked;  // a parked cart, else the well
        int count;
        int z;      // the line the file marches on
        bool east;  // else west
    } cases[] = {
        {false, 2, 306, true}, {false, 5, 306, true}, {true, 2, 306, true}, {true, 5, 306, true},
        {false, 2, 311, true}, {false, 5, 311, true}, {true, 2, 311, true}, {true, 5, 311, true},
        {false, 2, 290, false}, {false, 5, 290, false}, {true, 2, 290, false}, {true, 5, 290, false},
        {false, 2, 300, false}, {false, 5, 300, false}, {true, 2, 300, false}, {true, 5, 300, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.parked ? "parked cart" : "wall") + ", " + std::to_string(k.count) + " in file " +
                     (k.east ? "east" : "west") + " along z " + std::to_string(k.z));
        Units_Reset();
        const int obstacle = k.parked ? Units_SpawnUncapped(Units_FindDefByName("CART"), 1, 1, 320, 296)
                                      : Units_SpawnUncapped(Units_FindDefByName("WELL"), 1, 1, 320, 288);
        ASSERT_GE(obstacle, 0);
        std::vector<int> file;
        for (int i = 0; i < k.count; ++i) {
            const int x = k.east ? 230 - 30 * i : 410 + 30 * i;
            const int s = Units_SpawnUncapped(Units_FindDefByName("SOLDIER"), 1, 1, x, k.z);
            ASSERT_GE(s, 0);
            Units_GetRecord(s)->heading = Math_Atan2(k.east ? 1.0f : -1.0f, 0.0f);
            ASSERT_EQ(Units_OrderMove(s, k.east ? 600 - 30 * i : 40 + 30 * i, k.z), 1);
            file.push_back(s);
        }
        auto allStopped = [&] {
            for (int s : file)
                if (Units_GetRecord(s)->missionKind != 0) return false;
            return true;
        };
        // About 370 units to walk at 36 a second: ten seconds.
        for (int t = 0; t < 1500 && !allStopped(); ++t) Units_TickEngines();
        for (int i = 0; i < k.count; ++i) {
            const Unit *u = Units_GetRecord(file[i]);
            EXPECT_EQ(u->missionKind, 0) << "soldier " << i << " stands at (" << u->x << ", " << u->z << ")";
            if (k.east)
                EXPECT_GT(u->x, 420) << "soldier " << i << " came past";
            else
                EXPECT_LT(u->x, 220) << "soldier " << i << " came past";
        }
        const Unit *o = Units_GetRecord(obstacle);
        EXPECT_EQ(o->x * 10000 + o->z, k.parked ? 320 * 10000 + 296 : 320 * 10000 + 288) << "the obstacle stayed";
        if (k.parked) {
            const OccupancyCell &c = g_World->occupancyCells[18 * g_World->occupancyWidth + 20];
            EXPECT_EQ(c.object, obstacle + 1);
            EXPECT_TRUE(c.flags & OCCUPANCY_PARKED) << "the cart stands parked";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MovementCorner, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CornerCase> &i) { return std::to_string(i.index); });

}  // namespace
