// What the views read of the unit engines: beam fades, particle frames, the
// sides' build palettes.
#include <gtest/gtest.h>

#include <string>

#include "datakit/pcx.h"
#include "datakit/sides.h"
#include "support/mount_game.h"
#include "units/draw_queries.h"
#include "units/particles.h"
#include "units/projectiles.h"
#include "world/sides.h"

namespace {

TEST(ViewAccessors, BeamFadeByTheTicksOfEachSide)
{
    struct Case {
        int first, last, want;
    };
    const Case cases[] = {{10, 10, 256}, {10, 11, 84},  {10, 12, 84},   {10, 13, 108}, {10, 15, 169},
                          {10, 17, 256}, {13, 10, 256}};
    for (const Case &c : cases) EXPECT_EQ(Projectiles_GetBeamFade(c.first, c.last), c.want) << c.first << ".." << c.last;
}

TEST(ViewAccessors, ParticleFramesByTheirRule)
{
    Particle p{};
    p.anim = -1;
    p.lifetime = 1;
    p.age = 7;
    EXPECT_EQ(Particles_GetFrame(&p), 0) << "a lifetime of one shows frame 0";
    p.lifetime = 0;
    p.ticksPerFrame = 0;
    EXPECT_EQ(Particles_GetFrame(&p), 3) << "two ticks a frame when unset";
    p.ticksPerFrame = 4;
    EXPECT_EQ(Particles_GetFrame(&p), 1);
    EXPECT_EQ(Particles_GetFrame(nullptr), 0);
}

KitFileList SideFiles(uint8_t red)
{
    const std::string text = KitSides_Text({KitSide_Make("SELVANE", "SEL", "SELMONARCH"),
                                            KitSide_Make("VORNHOLD", "VRN", "VRNMONARCH")});
    KitPalette pal = Kit_DefaultPalette();
    pal.rgb[5][0] = red;
    KitFileList files = {{"gamedata/sidedata.kvt", {text.begin(), text.end()}}};
    for (const char *prefix : {"SEL", "VRN"})
        files.push_back({std::string("palettes/") + prefix + "build.pal", Kit_WritePcxPalette(pal)});
    return files;
}

TEST(ViewAccessors, SidePalettesFollowTheMountedGameAndMakeRoom)
{
    {
        MountedGame game(SideFiles(200));
        ASSERT_TRUE(game.ok());
        Sides_Load();
        const uint32_t *sel = Units_GetSidePalette("SEL");
        ASSERT_NE(sel, nullptr);
        EXPECT_EQ(sel[5] & 0xFF, 200u) << "red in the low byte";
        EXPECT_EQ(Units_GetSidePalette("SEL"), sel) << "kept";
        EXPECT_EQ(Units_GetSidePalette(""), nullptr);
        EXPECT_EQ(Units_GetSidePalette("NOBODYKNOWSTHISSIDE"), nullptr);
        EXPECT_EQ(Units_GetSidePalette("NOBODYKNOWSTHISSIDE"), nullptr) << "a long prefix finds its own entry";
        // Sixteen more prefixes: the oldest entries make room, never a
        // permanent refusal.
        for (int i = 0; i < 16; i++) Units_GetSidePalette(("X" + std::to_string(i)).c_str());
        ASSERT_NE(Units_GetSidePalette("VRN"), nullptr);
    }
    // A new mod set: the colours come from its files.
    MountedGame game(SideFiles(90));
    ASSERT_TRUE(game.ok());
    Sides_Load();
    const uint32_t *vrn = Units_GetSidePalette("VRN");
    ASSERT_NE(vrn, nullptr);
    EXPECT_EQ(vrn[5] & 0xFF, 90u);
}

}  // namespace
