#include <gtest/gtest.h>

#include "render/classic_view.h"
#include "render/overlays.h"
#include "render/view_fixture.h"
#include "world/world.h"

// The switches hold their range (any nonzero overlay value is on) and the
// clouds' clock follows the simulation ticks, not the frames.
TEST(ClassicViewBackend, SwitchesAndTheCloudClock)
{
    ClassicView_SetOverlays(7);
    EXPECT_EQ(ClassicView_GetOverlays(), 1);
    ClassicView_SetOverlays(0);
    EXPECT_EQ(ClassicView_GetOverlays(), 0);
    ClassicView_SetFogClouds(0);
    EXPECT_EQ(ClassicView_GetFogClouds(), 0);
    ClassicView_SetFogClouds(1);
    EXPECT_EQ(ClassicView_GetFogClouds(), 1);
    // tick x 1000 / 60 ms.
    EXPECT_EQ(ClassicView_FogClock(1, 61), 1016u);
    EXPECT_EQ(ClassicView_FogClock(1, 0), 0u);
}

TEST(ClassicViewBackend, NoWorld)
{
    const ViewBackend *b = ClassicView_GetBackend();
    EXPECT_EQ(b->init(nullptr), 0);
    int32_t x = 77, z = 88;
    EXPECT_EQ(b->screen_to_world(nullptr, nullptr, 1, 2, &x, &z), 0);
    EXPECT_EQ(x, 77);
    EXPECT_EQ(b->pick_unit(nullptr, nullptr, 1, 2), -1);
    b->scroll(nullptr, 5, 5);  // harmless
}

TEST(ClassicViewBackend, ScreenToWorldIsShiftedByTheScroll)
{
    GameWorld w{};
    w.cameraX = 100;
    w.cameraZ = 40;
    int32_t x = 0, z = 0;
    EXPECT_EQ(ClassicView_ScreenToWorld(&w, nullptr, -5, 300, &x, &z), 1);
    EXPECT_EQ(x, 95);
    EXPECT_EQ(z, 340);
    EXPECT_EQ(ClassicView_ScreenToWorld(&w, nullptr, 3, 4, nullptr, &z), 1);
    EXPECT_EQ(z, 44);
}

TEST(ClassicViewBackend, ScrollClampsEachAxis)
{
    struct Case {
        int mapW, viewW, from, dx, want;
    } cases[] = {
        {1024, 640, 20, -50, 0},      // below 0
        {1024, 640, 384, 50, 384},    // held at map - view
        {1024, 640, 100, 30, 130},
        {400, 640, 0, 10, 0},         // a map narrower than the view stays at 0
        {400, 640, 0, -10, 0},
    };
    for (const Case &c : cases) {
        GameWorld w{};
        w.mapWidth = c.mapW;
        w.viewWidth = c.viewW;
        w.mapHeight = 2000;
        w.viewHeight = 100;
        w.cameraX = c.from;
        w.cameraZ = 50;
        ClassicView_Scroll(&w, c.dx, 0);
        EXPECT_EQ(w.cameraX, c.want) << c.mapW << " " << c.from << " " << c.dx;
        EXPECT_EQ(w.cameraZ, 50);
    }
    GameWorld w{};
    w.mapWidth = 100;
    w.viewWidth = 50;
    w.cameraX = -30;  // outside the range: a zero delta leaves it alone
    ClassicView_Scroll(&w, 0, 0);
    EXPECT_EQ(w.cameraX, -30);
}
