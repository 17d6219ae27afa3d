// The classic view picks what it draws under the pointer, in both battle
// scales and in a 4:3 and a wider window: the table of view_pick_fixture.h
// on the program's window under the dummy video driver. In the fit scale
// the HUD's 640x480 canvas is stretched over the window while the
// battlefield is drawn in window pixels, so a pick from the pointer's canvas
// pixel lands elsewhere.
#include <gtest/gtest.h>

#include "ingame/view_pick_fixture.h"
#include "base/view_geometry.h"

namespace {

// The classic view: a world point at (x - camera x, y - camera z), a ground
// point raised by half its height.
class ClassicProjection : public ViewProjection {
public:
    void Ground(int x, int z, float *wx, float *wy) const override
    {
        GameWorld *world = World_Get();
        *wx = float(x - world->cameraX) + 0.5f;
        *wy = float(View2D_HeightToScreenY(z, Terrain_GetHeight(world, x, z), 0.5f) - world->cameraZ) + 0.5f;
    }
    void Unit(int slot, float *wx, float *wy) const override
    {
        int x = 0, y = 0;
        Units_GetDrawnPoint(slot, &x, &y);
        *wx = float(x - World_Get()->cameraX) + 0.5f;
        *wy = float(y - World_Get()->cameraZ) + 0.5f;
    }
};

GhostRecord ClassicGhost() { return g_GhostRecord; }

class ClassicViewPick : public testing::TestWithParam<PickCase> {
protected:
    void SetUp() override
    {
        const PickCase &c = GetParam();
        ASSERT_EQ(OpenPickWindow(&app_, c.windowW, c.windowH, c.original), 0) << SDL_GetError();
        ASSERT_EQ(app_.windowW, c.windowW);
        ASSERT_EQ(app_.windowH, c.windowH);
    }
    void TearDown() override { Platform_Shutdown(&app_); }
    AppContext app_{};
};

TEST_P(ClassicViewPick, TheClickPicksWhatIsDrawnUnderThePointer)
{
    const PickCase &c = GetParam();
    PickBattle battle(&app_, c.original);
    ASSERT_TRUE(battle.ok());
    PickUnits units;
    ASSERT_TRUE(SpawnPickUnits(World_Get(), &units));
    battle.Move(150, 500);
    ASSERT_FALSE(InGame_Is3DView());
    // The canvas the scale gives: the window, or 640x480 in fit.
    ASSERT_EQ(app_.canvasW, c.original ? c.windowW : 640);
    RunPickScript(battle, c, ClassicProjection(), units, ClassicGhost);
}

INSTANTIATE_TEST_SUITE_P(Table, ClassicViewPick,
                         testing::Values(PickCase{"Fit1280x1024", 0, 0, 1280, 1024},
                                         PickCase{"Original1280x1024", 0, 1, 1280, 1024},
                                         PickCase{"Fit1000x700", 0, 0, 1000, 700},
                                         PickCase{"Original1000x700", 0, 1, 1000, 700}),
                         PickCaseName);

}  // namespace
