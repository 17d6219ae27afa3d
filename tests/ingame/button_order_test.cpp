// Clicks of both buttons act in the order they were made, also when they
// land in one frame, as they do at a big battle's low frame rate: the kit
// battle on the program's window, driven by mouse events queued in SDL and
// read by the platform's own pump. With a sword selected, a click on open
// ground moves it and a right click after it lets the selection go, whether
// a frame lies between them or not.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ingame/view_pick_fixture.h"

namespace {

class ButtonOrder : public PickWindowTest<testing::Test> {
protected:
    void SetUp() override { OpenBattle(1280, 1024, 0); }
};

TEST_F(ButtonOrder, AClickThenARightClickInOneFrameOrdersAsAFrameApart)
{
    // Open ground: where the clicks go.
    const int gx = 420, gy = 330;
    ASSERT_LT(ClassicView_PickUnit(World_Get(), &app_, gx, gy), 0) << "no unit at (" << gx << ", " << gy << ")";
    const int sword = units_.swords[1];

    // Which frames each press and release comes before: frame 0 is the
    // first after the pointer came to rest.
    struct Row {
        const char *what;
        int leftDown, leftUp, rightDown, rightUp;
    };
    const Row rows[] = {
        {"a frame apart", 0, 1, 2, 3},
        {"the click and the right press in one frame", 0, 0, 0, 1},
        {"both clicks in one frame", 0, 0, 0, 0},
        {"the right click in the frame of the release", 0, 1, 1, 1},
    };
    std::pair<int, int> moveTo{-1, -1};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Units_SelectOne(sword);
        battle_->Move(gx, gy);
        g_CapturedOrders.clear();
        for (int frame = 0; frame < 8; ++frame) {
            if (row.leftDown == frame) battle_->PushButton(gx, gy, true);
            if (row.leftUp == frame) battle_->PushButton(gx, gy, false);
            if (row.rightDown == frame) battle_->PushButton(gx, gy, true, SDL_BUTTON_RIGHT);
            if (row.rightUp == frame) battle_->PushButton(gx, gy, false, SDL_BUTTON_RIGHT);
            battle_->Frame();
        }
        // The click moved the sword; the right click after it let the
        // selection go.
        ASSERT_EQ(g_CapturedOrders.size(), 1u) << "orders given";
        EXPECT_EQ(g_CapturedOrders[0].kind, ORDER_MOVE);
        ASSERT_EQ(g_CapturedOrders[0].unitCount, 1);
        EXPECT_EQ(g_CapturedOrders[0].units[0], Units_GetHandle(sword));
        const std::pair<int, int> to{g_CapturedOrders[0].x, g_CapturedOrders[0].z};
        if (moveTo.first < 0) moveTo = to;
        EXPECT_EQ(to, moveTo) << "the move goes elsewhere than a frame apart's";
        EXPECT_TRUE(SelectedUnits().empty());
    }
}

}  // namespace
