// The 3D view picks what it draws under the pointer, in both battle scales
// and in a 4:3 and a wider window: the table of view_pick_fixture.h on the
// program's own GL window. Where a point is drawn comes from the camera's
// view and projection matrix over the viewport the view drew into.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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

// Under the marquee (white at alpha 220 on the canvas, the canvas blended
// over the view) no channel stays below 190; the kit's ground and swords
// have a dark channel.
bool Whitened(const SDL_Surface *s, int x, int y)
{
    if (x < 0 || y < 0 || x >= s->w || y >= s->h) return false;
    const Rgba p = PixelAt(s, x, y);
    return p[0] >= 185 && p[1] >= 185 && p[2] >= 185;
}

class View3DMarquee : public GlWindowTest, public testing::WithParamInterface<ScaleCase> {
protected:
    View3DMarquee()
    {
        windowW = GetParam().windowW;
        windowH = GetParam().windowH;
    }
};

// While the 3D view scrolls under a drag, the box drawn keeps its corner on
// the ground the press was made on, so it covers what the release selects:
// two swords the scrolling brought into the box, not the third below it.
TEST_P(View3DMarquee, AScrolledDragDrawsTheBoxThatSelects)
{
    const ScaleCase &c = GetParam();
    PickBattle battle(&app, c.original);
    ASSERT_TRUE(battle.ok());
    PickUnits units;
    ASSERT_TRUE(SpawnPickUnits(World_Get(), &units));
    GameWorld *world = World_Get();
    battle.Move(150, 500);
    ASSERT_EQ(InGame_SetView3D(1), 1);
    battle.Frame();
    const Projection3D view{};
    CanvasRect shown{};
    ASSERT_NE(HUD_GetViewWindowRect(&app, &shown), 0);
    const auto inView = [&](float x, float y) {
        return x >= float(shown.x) + 4 && y >= float(shown.y) + 4 && x < float(shown.x + shown.w) - 4 &&
               y < float(shown.y + shown.h) - 4;
    };
    // Swords 0 and 1 stand side by side, sword 2 three cells below sword 0.
    const ::Unit *first = Units_GetRecord(units.swords[0]);
    ASSERT_NE(first, nullptr);
    // Pressed on the ground left of the swords and above them, dragged to
    // the ground left of them and below: the box holds no sword yet.
    float pressX = 0, pressY = 0, toX = 0, toY = 0;
    view.Ground(first->x - 100, first->z - 24, &pressX, &pressY);
    view.Ground(first->x - 30, first->z + 24, &toX, &toY);
    const int px = int(pressX), py = int(pressY), qx = int(toX), qy = int(toY);
    battle.Move(px, py);
    battle.Button(px, py, true);
    battle.Move((px + qx) / 2, (py + qy) / 2);
    battle.Move(qx, qy);
    // The view scrolls 100 world units east under the held button.
    world->cameraX += 100;
    battle.Frame();
    float cornerX = 0, cornerY = 0;
    view.Ground(first->x - 100, first->z - 24, &cornerX, &cornerY);
    std::fprintf(stderr, "%s: pressed at (%d, %d), drawn at (%.1f, %.1f) once scrolled, pointer (%d, %d)\n", c.name,
                 px, py, cornerX, cornerY, qx, qy);
    ASSERT_TRUE(inView(cornerX - 6, cornerY) && inView(float(qx) + 6, float(qy)))
        << "the box lies in the view (" << shown.x << ", " << shown.y << ", " << shown.w << ", " << shown.h << ")";
    ASSERT_LT(cornerX, float(px) - 20) << "the press's ground went left on the screen";
    SDL_Surface *shot = ComposedWindow(&app);
    ASSERT_NE(shot, nullptr);
    const int midY = int((cornerY + float(qy)) / 2);
    const int topY = int(cornerY) + 3;
    EXPECT_FALSE(Whitened(shot, int(cornerX) - 4, topY)) << "left of the press's ground";
    EXPECT_TRUE(Whitened(shot, int(cornerX) + 4, topY)) << "inside, by the press's ground";
    EXPECT_TRUE(Whitened(shot, int(cornerX) + 4, midY)) << "inside, by the press's ground";
    EXPECT_FALSE(Whitened(shot, qx + 4, midY)) << "right of the pointer";
    EXPECT_TRUE(Whitened(shot, qx - 4, midY)) << "inside, by the pointer";
    // The box drawn: its corners are the press's ground and the pointer.
    const float left = std::min(cornerX, float(qx)), right = std::max(cornerX, float(qx));
    const float top = std::min(cornerY, float(qy)), bottom = std::max(cornerY, float(qy));
    std::vector<int> covered;
    for (int slot : units.swords) {
        float ux = 0, uy = 0;
        view.Unit(slot, &ux, &uy);
        if (ux > left && ux < right && uy > top && uy < bottom) {
            covered.push_back(slot);
            EXPECT_TRUE(Whitened(shot, int(ux), int(uy))) << "the box is drawn over sword " << slot;
        }
    }
    SDL_FreeSurface(shot);
    battle.Button(qx, qy, false);
    EXPECT_EQ(SelectedUnits(), covered) << c.name << ": the box drawn covers what it selects";
    EXPECT_EQ(SelectedUnits(), (std::vector<int>{units.swords[0], units.swords[1]}))
        << c.name << ": the two swords the scrolling brought into the box";
}

INSTANTIATE_TEST_SUITE_P(Table, View3DMarquee,
                         testing::Values(ScaleCase{"Fit1280x1024", 0, 1280, 1024},
                                         ScaleCase{"Original1000x700", 1, 1000, 700}),
                         ScaleCaseName);

}  // namespace
