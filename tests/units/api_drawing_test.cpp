// The views' model drawing entry points (through the registered drawer) and
// the shade-band planning (through the registered atlas calls).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api_fixture.h"
#include "units/mesh.h"
#include "units/render_facts.h"
#include "units/unit_drawing.h"

namespace {

// Records what the unit code sends through its registered callbacks, so that drawing and
// shade-band planning can be checked without a renderer. The callbacks are a plain function and
// lambdas without captures, which is why their results go into globals that SetUp clears before
// each test. Both tests call the entry point once before registering anything, then again with the
// callbacks in place.
struct DrawCall {
    int def, colour, x, z, alpha, mode, rotation, snap;
};
std::vector<DrawCall> g_Draws;
std::vector<std::string> g_Notes;
int g_NeedsTrim, g_Trims;

class UnitDrawing : public UnitApiTest {
protected:
    void SetUp() override
    {
        UnitApiTest::SetUp();
        g_Draws.clear();
        g_Notes.clear();
        g_NeedsTrim = 1;
        g_Trims = 0;
    }
    void TearDown() override
    {
        // Registrations are not tied to the fixture object, so they are taken back here before the
        // base class frees the world and the defs.
        Units_SetModelDrawer(nullptr);
        Mesh_SetAtlasCalls(nullptr);
        UnitApiTest::TearDown();
    }
};

void Drawer(AppContext *, GameWorld *, int def, int colour, int x, int z, int alpha, int mode, int rotation, int snap)
{
    g_Draws.push_back({def, colour, x, z, alpha, mode, rotation, snap});
}

}  // namespace

TEST_F(UnitDrawing, GhostsThroughTheRegisteredDrawer)
{
    const int tower = Def("TOWER"), fighter = Def("FIGHTER");
    Units_DrawDefModel(nullptr, world(), tower, 2, 100, 100, 140, 1, 1);
    EXPECT_TRUE(g_Draws.empty());  // nothing registered: nothing drawn
    Units_SetModelDrawer(Drawer);
    Units_DrawDefModel(nullptr, world(), tower, 2, 100, 100, 140, 1, 1);
    Units_DrawDefModelSnapped(nullptr, world(), tower, 3, 100, 100, 110, 2, 0);
    Units_DrawDefModel(nullptr, world(), fighter, 0, 50, 60, 255, 0, 3);  // not rotatable
    Units_DrawDefModel(nullptr, world(), 999, 0, 50, 60, 255, 0, 0);
    ASSERT_EQ(g_Draws.size(), 3u);
    EXPECT_EQ(g_Draws[0].x, 100);  // unsnapped
    EXPECT_EQ(g_Draws[0].alpha, 140);
    // Cells are 16 units, so the tower reaches 24 units across and 16 along from its centre. Its
    // edges land on cell lines: 104 - 24 = 80 and 96 - 16 = 80.
    EXPECT_EQ(g_Draws[1].x, 104);  // snapped: 3 x 2 cells
    EXPECT_EQ(g_Draws[1].z, 96);
    EXPECT_EQ(g_Draws[1].mode, 2);
    EXPECT_EQ(g_Draws[2].rotation, 0);
}

TEST_F(UnitDrawing, ShadeBandsNoteEveryModelOnce)
{
    MeshAtlasCalls calls{};
    calls.needsBandTrim = [] { return g_NeedsTrim; };
    calls.noteModelShadeUse = [](const char *model, int row) { g_Notes.push_back(std::string(model) + "@" + std::to_string(row)); };
    calls.trimShadeBands = [] { g_Trims++; };
    // g_NeedsTrim is already 1 from SetUp, so only the missing registration can hold the trim
    // back.
    Units_PlanShadeBands();  // no calls registered yet
    EXPECT_EQ(g_Trims, 0);
    Mesh_SetAtlasCalls(&calls);
    g_NeedsTrim = 0;
    Units_PlanShadeBands();
    EXPECT_EQ(g_Trims, 0);
    g_NeedsTrim = 1;
    Units_PlanShadeBands();
    EXPECT_EQ(g_Trims, 1);
    auto noted = [](const std::string &s) { return std::find(g_Notes.begin(), g_Notes.end(), s) != g_Notes.end(); };
    EXPECT_TRUE(noted("fighter@16"));  // a mobile unit
    EXPECT_TRUE(noted("tower@21"));    // a structure
    EXPECT_FALSE(noted("@16"));        // the def without a model is skipped
    // Ten defs less the one with an empty objectname. The list is not cleared in between, so this
    // also shows that the two earlier calls noted nothing.
    EXPECT_EQ(g_Notes.size(), 9u);     // nine kit units with models
}
