// The 3D view picks what it draws under the pointer, in both battle scales
// and in a 4:3 and a wider window: the table of view_pick_fixture.h on the
// program's own GL window. Where a point is drawn comes from the camera's
// view and projection matrix over the viewport the view drew into.
#include <gtest/gtest.h>

#include "ingame/view_pick_fixture.h"
#include "render/orbit_camera.h"
#include "render/view3d.h"
#include "render/view3d_internal.h"
#include "support/gl_window.h"

namespace {

class Projection3D : public ViewProjection {
public:
    void Ground(int x, int z, float *wx, float *wy) const override
    {
        Project(float(x), float(Terrain_GetHeight(World_Get(), x, z)), float(z), wx, wy);
    }
    // A point inside the unit's pick box, just above where it stands.
    void Unit(int slot, float *wx, float *wy) const override
    {
        GameWorld *world = World_Get();
        const ::Unit *u = Units_GetRecord(slot);
        const float base = float(Terrain_GetHeight(world, u->x, u->z)) + Units_GetLift(world, u);
        Project(float(u->x), base + 3.0f, float(u->z), wx, wy);
    }

private:
    static void Project(float x, float y, float z, float *wx, float *wy)
    {
        const View3DState &v = g_View3D;
        float m[16];
        OrbitCam_ViewProjection(&v.camera, m);
        const float cx = m[0] * x + m[4] * y + m[8] * z + m[12];
        const float cy = m[1] * x + m[5] * y + m[9] * z + m[13];
        const float cw = m[3] * x + m[7] * y + m[11] * z + m[15];
        *wx = float(v.viewX) + (cx / cw + 1.0f) * 0.5f * float(v.viewWidth);
        *wy = float(v.viewY) + (1.0f - cy / cw) * 0.5f * float(v.viewHeight);
    }
};

// The ghost the frame asked the 3D view to draw (it draws it next frame).
GhostRecord Ghost3D()
{
    const View3DGhostRequest &g = g_View3DGhost;
    return {g.pending, g.def, g.x, g.z, g.valid, g.rotation};
}

class View3DPick : public GlWindowTest, public testing::WithParamInterface<PickCase> {
protected:
    View3DPick()
    {
        windowW = GetParam().windowW;
        windowH = GetParam().windowH;
    }
};

TEST_P(View3DPick, TheClickPicksWhatIsDrawnUnderThePointer)
{
    const PickCase &c = GetParam();
    ASSERT_EQ(app.windowW, c.windowW);
    ASSERT_EQ(app.windowH, c.windowH);
    PickBattle battle(&app, c.original);
    ASSERT_TRUE(battle.ok());
    PickUnits units;
    ASSERT_TRUE(SpawnPickUnits(World_Get(), &units));
    battle.Move(150, 500);
    ASSERT_EQ(app.canvasW, c.original ? c.windowW : 640);
    ASSERT_EQ(InGame_SetView3D(1), 1);
    ASSERT_TRUE(InGame_Is3DView());
    battle.Frame();
    RunPickScript(battle, c, Projection3D(), units, Ghost3D);
}

INSTANTIATE_TEST_SUITE_P(Table, View3DPick,
                         testing::Values(PickCase{"Fit1280x1024", 1, 0, 1280, 1024},
                                         PickCase{"Original1280x1024", 1, 1, 1280, 1024},
                                         PickCase{"Fit1000x700", 1, 0, 1000, 700},
                                         PickCase{"Original1000x700", 1, 1, 1000, 700}),
                         PickCaseName);

}  // namespace
