// The palette of a side's models: the side named by its prefix (else the
// first), its palette file taken as a ".pcx", read through the atlas.
#include <gtest/gtest.h>

#include <string>

#include "data/canvas.h"
#include "datakit/sides.h"
#include "support/mount_game.h"
#include "units/housekeeping.h"
#include "units/mesh.h"
#include "world/sides.h"

namespace {

// The palette lookup is tried as the things it depends on are added and taken away: game folder,
// canvas, atlas calls. FakePalette plays the atlas, keeping the requested name in g_Asked and
// returning g_Colours, so the test sees both the file asked for and that the atlas's pointer comes
// back unchanged.
std::string g_Asked;
uint32_t g_Colours[32 * 256];

const uint32_t *FakePalette(const char *name)
{
    g_Asked = name;
    return g_Colours;
}

TEST(SidePalette, TheSidesModelPaletteAsAPcxThroughTheAtlas)
{
    EXPECT_EQ(Mesh_GetSidePalette("VRN"), nullptr) << "no game folder yet";
    const std::string text = KitSides_Text({KitSide_Make("SELVANE", "SEL", "SELMONARCH"),
                                            KitSide_Make("VORNHOLD", "VRN", "VRNMONARCH")});
    MountedGame game({{"gamedata/sidedata.kvt", {text.begin(), text.end()}}});
    ASSERT_TRUE(game.ok());
    Sides_Load();
    MeshAtlasCalls calls{};
    calls.paletteColors = FakePalette;
    Mesh_SetAtlasCalls(&calls);
    EXPECT_EQ(Mesh_GetSidePalette("VRN"), nullptr) << "no canvas yet";
    ASSERT_EQ(UI_Init(), 0);
    EXPECT_EQ(Mesh_GetSidePalette("VRN"), g_Colours);
    EXPECT_EQ(g_Asked, "VRN.pcx");
    // An unknown name and a null one both fall back to SEL, the first side listed.
    EXPECT_EQ(Mesh_GetSidePalette("nobody"), g_Colours);
    EXPECT_EQ(g_Asked, "SEL.pcx");
    EXPECT_EQ(Mesh_GetSidePalette(nullptr), g_Colours);
    EXPECT_EQ(g_Asked, "SEL.pcx");
    // The canvas is still up, so only the missing atlas can explain the null that follows.
    Mesh_SetAtlasCalls(nullptr);
    EXPECT_EQ(Mesh_GetSidePalette("VRN"), nullptr) << "no atlas";
    UI_Shutdown();
}

}  // namespace
