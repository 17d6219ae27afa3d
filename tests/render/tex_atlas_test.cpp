/*
 * Builds texture atlases from small generated game files and checks packing, shade bands,
 * animation, team colours and log messages. The plain tests call the shelf packer and band tables
 * directly. The fixture tests mount a file list, run TexAtlas_LoadAll on a software renderer, then
 * look at entries, groups, captured stderr or drawn pixels. They share the global world, whose
 * palette is filled before any load, and the atlas tables, which must be freed before a second
 * load in the same test.
 */
#include "render/tex_atlas.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/mem.h"
#include "data/texture.h"
#include "datakit/pcx.h"
#include "datakit/pxa.h"
#include "datakit/textures.h"
#include "support/mount_game.h"
#include "support/soft_renderer.h"
#include "world/world.h"

namespace {

// Three sequences of 512 x 300: two on the first shelf, one on the second.
std::vector<uint8_t> SixHundredRows()
{
    std::vector<KitPxaSequence> seqs;
    // Two frames of 512 fill a 1024-wide shelf exactly, so the third opens a shelf at row 300 and
    // the group needs 600 rows.
    for (int i = 0; i < 3; i++) seqs.push_back({"tall" + std::to_string(i), {Kit_PxaSolidFrame(512, 300, 30)}});
    return Kit_WritePxa(seqs);
}

// One sequence of 512 x 400: 400 rows, room for nine bands.
std::vector<uint8_t> FourHundredRows() { return Kit_WritePxa({{"short", {Kit_PxaSolidFrame(512, 400, 31)}}}); }

// A side's texture files. Palettes stay cached by name for the process:
// a test that looks at a palette's loading uses a prefix of its own.
KitFileList SideFiles(const std::string &p = "slv", bool cutRamp = false)
{
    const KitPalette pal = Kit_DefaultPalette();
    KitFileList files;
    files.push_back({"textures/" + p + "_models.pxa", KitTex_Models()});
    files.push_back({"textures/" + p + "_logo.pxa", KitTex_TeamLogo()});
    files.push_back({"data/palettes/" + p + "_textures.pcx", Kit_WritePcxPalette(pal)});
    // The ramp comes from the same palette as the .pcx, so its bytes index the colours the atlas
    // draws with. The damaged variant keeps the file present but too short.
    files.push_back({"data/palettes/" + p + "_textures.shd",
                     cutRamp ? KitShd_Damaged(pal, KitShdDamage::CutShort) : KitShd_Ramp(pal)});
    return files;
}

// Gives each test a zeroed world with the default palette and a software renderer. The test body
// chooses the files and calls Load.
class AtlasTest : public SoftRendererTest {
protected:
    void SetUp() override
    {
        SoftRendererTest::SetUp();
        world = static_cast<GameWorld *>(Mem_Calloc(1, sizeof(GameWorld)));
        const KitPalette pal = Kit_DefaultPalette();
        for (int i = 0; i < 256; i++)
            for (int c = 0; c < 3; c++) world->terrainPalette.entries[i][c] = pal.rgb[i][c];
        g_World = world;
        // Turns GPU shading off so that shades are laid out as bands in the textures, which these
        // tests measure. The option outlives a test, so TearDown sets it back to 1.
        TexAtlas_SetGpuShadingOption(0);
    }
    // The order matters: the atlas is freed while the renderer behind app still exists, and
    // g_World is cleared before its memory goes, so the global never points at freed memory.
    void TearDown() override
    {
        TexAtlas_FreeAll(&app);
        game.reset();
        g_World = nullptr;
        Mem_Free(world);
        TexAtlas_SetGpuShadingOption(1);
        SoftRendererTest::TearDown();
    }
    // Mounts the files and loads the atlas; the load's messages in *err.
    int Load(const KitFileList &files, std::string *err = nullptr)
    {
        // The old mount is dropped first; assigning the new one directly would construct it while
        // the old one was still alive.
        game.reset();
        game = std::make_unique<MountedGame>(files);
        EXPECT_TRUE(game->ok());
        // Capture starts after mounting, so the text holds the load's own messages. Googletest
        // allows one stderr capture at a time, so a caller must not have one open.
        testing::internal::CaptureStderr();
        int rc = TexAtlas_LoadAll(&app);
        std::string text = testing::internal::GetCapturedStderr();
        if (err) *err = text;
        return rc;
    }
    // Null when no entry has that name, which is also what a skipped file's sequences give.
    const TexAtlasGroup *GroupOf(const char *entry)
    {
        const TexAtlasEntry *e = TexAtlas_FindEntry(entry);
        return e ? TexAtlas_Group(e->group) : nullptr;
    }

    GameWorld *world = nullptr;
    std::unique_ptr<MountedGame> game;
};

}  // namespace

TEST(AtlasPacker, ShelvesTallestFirst)
{
    struct Case {
        std::vector<int32_t> w, h;
        int rows;
        std::vector<TexAtlasPlacement> at;
    };
    // Each case lists widths, heights, the expected row count and the placements. In the first,
    // 600 + 500 exceeds 1024, so the second box opens a shelf at y = 300; the third fits beside it
    // at x = 500, and 300 + 250 gives 550 rows. A result of -1 means the boxes do not fit, and its
    // empty placement list skips the position checks.
    const Case cases[] = {
        {{600, 500, 300}, {300, 250, 200}, 550, {{0, 0, 600, 300}, {0, 300, 500, 250}, {500, 300, 300, 200}}},
        // Input order does not matter: the tallest goes first.
        {{300, 500, 600}, {200, 250, 300}, 550, {{500, 300, 300, 200}, {0, 300, 500, 250}, {0, 0, 600, 300}}},
        {{1025}, {10}, -1, {}},
        {{10}, {1025}, -1, {}},
        {{1024, 1024}, {512, 512}, 1024, {{0, 0, 1024, 512}, {0, 512, 1024, 512}}},
        // Ten of 300 x 300: three a shelf, a fourth shelf ends at 1200.
        {std::vector<int32_t>(10, 300), std::vector<int32_t>(10, 300), -1, {}},
    };
    for (const Case &c : cases) {
        std::vector<TexAtlasPlacement> out(c.w.size());
        EXPECT_EQ(TexAtlas_PackShelves(c.w.data(), c.h.data(), int(c.w.size()), out.data()), c.rows);
        for (size_t i = 0; i < c.at.size(); i++) {
            EXPECT_EQ(out[i].x, c.at[i].x) << i;
            EXPECT_EQ(out[i].y, c.at[i].y) << i;
        }
    }
}

TEST(AtlasBands, OffsetsAndDefault)
{
    TexAtlasBandInfo info;
    TexAtlas_DefaultBandInfo(&info);
    EXPECT_EQ(info.bandCount, 1);
    EXPECT_EQ(TexAtlas_BandOffset(&info, 30), 0.0f);
    // With neither colours nor ramp, the band count is kept and the brightness checked stays full.
    TexAtlas_BuildBandInfo(nullptr, nullptr, 6, 0.25f, &info);
    EXPECT_EQ(info.bandCount, 6);
    EXPECT_EQ(info.brightness[3], 255);
    info.band[30] = 5;
    info.band[3] = 0;
    EXPECT_EQ(TexAtlas_BandOffset(&info, 3), 0.0f);
    // The offset is the band number times the band height, here 1.25.
    EXPECT_FLOAT_EQ(TexAtlas_BandOffset(&info, 30), 5 * 0.25f);
    info.bandCount = 2;  // a trimmed group draws its last band for higher rows
    EXPECT_FLOAT_EQ(TexAtlas_BandOffset(&info, 30), 0.25f);
}

// Ramp rows up to 15 share band 0 and differ by brightness. Above that, row r takes band r - 15,
// limited to the last one: row 16 gives 1, while row 30 would give 15 and is held at 5.
TEST(AtlasBands, RampRowsMapToBands)
{
    const KitPalette pal = Kit_DefaultPalette();
    std::vector<uint8_t> ramp = KitShd_Ramp(pal);
    uint32_t colours[256];
    // Packs red in the lowest byte and full alpha in the highest.
    for (int i = 0; i < 256; i++) colours[i] = pal.rgb[i][0] | pal.rgb[i][1] << 8 | pal.rgb[i][2] << 16 | 0xFF000000u;
    TexAtlasBandInfo info;
    TexAtlas_BuildBandInfo(colours, reinterpret_cast<const uint8_t(*)[256]>(ramp.data()), 6, 1.0f / 6, &info);
    EXPECT_EQ(info.band[3], 0);
    EXPECT_EQ(info.band[15], 0);
    EXPECT_EQ(info.band[16], 1);
    EXPECT_EQ(info.band[30], 5);  // past the last band
    EXPECT_EQ(info.brightness[15], 255);
    EXPECT_EQ(info.brightness[16], 255);
    EXPECT_LT(info.brightness[3], info.brightness[10]);  // darker rows of band 0
    EXPECT_LT(info.brightness[10], 255);
}

TEST_F(AtlasTest, LoadLineCountsOnlyFilesThatMadeAGroup)
{
    // This prefix is used by no other test, so the palette is really read here and its log line
    // appears.
    KitFileList files = SideFiles("ixt");
    files.push_back({"textures/ixt_broken.pxa", KitTex_Damaged()});
    files.push_back({"textures/ixt_pile.pxa", KitTex_Pile()});
    files.push_back({"textures/ixt_wide.pxa", KitTex_TooWide()});
    std::string err;
    ASSERT_EQ(Load(files, &err), 0);
    // The escapes spell a dash in UTF-8. The space after the last one ends it, since a hex escape
    // takes in every hex digit that follows.
    EXPECT_NE(err.find("TexAtlas: textures/ixt_pile.pxa didn't fit in 1024x1024 atlas (10 entries) \xe2\x80\x94 skipped\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("TexAtlas: loaded palette ixt_textures.pcx with its shade ramp\n"), std::string::npos) << err;
    // Five files are the two good ones from SideFiles plus three that fail; a failed file does not
    // make the load fail as long as some group was built.
    EXPECT_NE(err.find("TexAtlas_LoadAll: 2/5 PXAs built, 3 entries registered, 2 groups, "), std::string::npos)
        << err;
    EXPECT_NE(err.find(" MB a colour, 1 played by time, band shading\n"), std::string::npos) << err;
    EXPECT_EQ(TexAtlas_GroupCount(), 2);
    // Names are found in any case; a long name matches on its first 31.
    EXPECT_EQ(TexAtlas_FindEntry("KIT_PLAIN"), TexAtlas_FindEntry("kit_plain"));
    EXPECT_NE(TexAtlas_FindEntry("kit_plain"), nullptr);
    EXPECT_EQ(TexAtlas_FindEntry("pile0"), nullptr);
}

TEST_F(AtlasTest, NothingBuiltIsAFailure)
{
    std::string err;
    EXPECT_EQ(Load({{"textures/prn_broken.pxa", KitTex_Damaged()}}, &err), -1);
    EXPECT_NE(err.find("TexAtlas_LoadAll: 0/1 PXAs built"), std::string::npos) << err;
    // Load replaces the mounted files but does not free the atlas, so the test does it between
    // loads.
    TexAtlas_FreeAll(&app);
    EXPECT_EQ(Load({{"data/palettes/x.pcx", Kit_WritePcxPalette(Kit_DefaultPalette())}}, &err), -1);
    // Compares the whole text: with no textures found, nothing else is logged.
    EXPECT_EQ(err, "TexAtlas_LoadAll: no textures/*.pxa found\n");
}

TEST_F(AtlasTest, BandsFromTheRampAndItsAbsence)
{
    KitFileList files = SideFiles();
    files.push_back({"textures/slv_tall.pxa", SixHundredRows()});
    ASSERT_EQ(Load(files), 0);
    const TexAtlasGroup *tall = GroupOf("tall0");
    ASSERT_NE(tall, nullptr);
    EXPECT_EQ(tall->rows, 600);
    // The band count is 4096 / 600 rounded down, which is 6 and under the limit of 9. The texture
    // is then 6 x 600 = 3600 rows high, and one band is a sixth of it.
    EXPECT_EQ(tall->bands, 6);
    EXPECT_EQ(tall->textureHeight, 3600);
    EXPECT_FLOAT_EQ(tall->bandInfo.bandHeight, 1.0f / 6);
    TexAtlas_FreeAll(&app);

    // A ramp cut short is no ramp: one band.
    files = SideFiles("tsl", true);
    files.push_back({"textures/tsl_tall.pxa", SixHundredRows()});
    std::string err;
    ASSERT_EQ(Load(files, &err), 0);
    // The newline straight after the file name matters: a usable ramp would add "with its shade
    // ramp" there. The separate prefix keeps a cached palette from hiding the damaged file.
    EXPECT_NE(err.find("TexAtlas: loaded palette tsl_textures.pcx\n"), std::string::npos) << err;
    EXPECT_EQ(GroupOf("tall0")->bands, 1);
}

TEST_F(AtlasTest, TrimKeepsTheBandsOfTheRowsUsed)
{
    KitFileList files = SideFiles();
    files.push_back({"textures/slv_short.pxa", FourHundredRows()});
    ASSERT_EQ(Load(files), 0);
    const TexAtlasGroup *g = GroupOf("short");
    ASSERT_NE(g, nullptr);
    // 4096 / 400 would allow ten bands, so the limit of nine decides.
    ASSERT_EQ(g->bands, 9);
    // Copied before the trim, because trimming rewrites these coordinates in the entry.
    const float top = TexAtlas_FindEntry("short")->top, bottom = TexAtlas_FindEntry("short")->bottom;
    EXPECT_EQ(TexAtlas_NeedsBandTrim(), 1);
    // Shade row 20 falls in band 20 - 15 = 5, so bands 0 to 5 must stay: six bands, or 2400 rows.
    // The name is given in capitals to show that case is ignored here too.
    TexAtlas_NoteShadeUse("SHORT", 20);
    testing::internal::CaptureStderr();
    TexAtlas_TrimShadeBands();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(TexAtlas_NeedsBandTrim(), 0);
    EXPECT_EQ(g->bands, 6);
    EXPECT_EQ(g->textureHeight, 2400);
    // The entry keeps its pixel rows while the texture shrinks from 3600 to 2400, so its relative
    // coordinates grow by 3600 / 2400 = 1.5.
    EXPECT_FLOAT_EQ(TexAtlas_FindEntry("short")->top, top * 1.5f);
    EXPECT_FLOAT_EQ(TexAtlas_FindEntry("short")->bottom, bottom * 1.5f);
    // The models' group was never noted: one band.
    EXPECT_EQ(GroupOf("kit_plain")->bands, 1);
    // The two groups at one band are the models and the logo; the one at six is the noted group.
    EXPECT_NE(err.find("atlases by copies: 2 at 1 1 at 6\n"), std::string::npos) << err;
}

TEST_F(AtlasTest, AnimationClocks)
{
    ASSERT_EQ(Load(SideFiles()), 0);
    const int anim = TexAtlas_FindAnim("kit_anim");
    ASSERT_EQ(anim, 1);
    EXPECT_EQ(TexAtlas_FindAnim("kit_plain"), 0);
    const float frame = 16.0f / 1024;
    // The frames last 2, 4 and 6 ticks, a cycle of 12. Clock 14 is therefore tick 2 of the second
    // round and shows frame 1 again.
    const int want[] = {0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 0, 0, 1};
    for (uint32_t clock = 0; clock < 15; clock++) {
        TexAtlas_TickAnims(clock);
        EXPECT_FLOAT_EQ(TexAtlas_AnimOffset(anim), float(want[clock]) * frame) << clock;
    }
    // Handle 0 stands for no animation and 2 is past the only one loaded; both leave the
    // coordinates unshifted.
    EXPECT_EQ(TexAtlas_AnimOffset(0), 0.0f);
    EXPECT_EQ(TexAtlas_AnimOffset(2), 0.0f);
    // The strip holds the frames side by side: its entry is one frame wide.
    const TexAtlasEntry *e = TexAtlas_FindEntry("kit_anim");
    EXPECT_FLOAT_EQ(e->right - e->left, frame);
}

TEST_F(AtlasTest, TeamTextureNHoldsFrameN)
{
    ASSERT_EQ(Load(SideFiles()), 0);
    const KitPalette pal = Kit_DefaultPalette();
    for (int n : {0, 3, 9, 12}) {
        float region[4];
        testing::internal::CaptureStderr();
        GpuTexture *t = TexAtlas_GetTexture("kit_logo", n, region);
        // Ends the capture before the assertion can leave the test, so that none stays open for a
        // later one.
        testing::internal::GetCapturedStderr();
        ASSERT_NE(t, nullptr) << n;
        const int frame = n < 10 ? n : 0;  // 10 and above draw colour 0
        // The region is relative to the texture, so it is scaled by the 1024 width and by the real
        // height, which includes the bands. Its top lies in band 0, where colours are unshaded.
        SDL_Rect src = {int(region[0] * 1024), int(region[1] * t->height), 16, 8};
        SDL_Rect dst = {0, 0, 16, 8};
        GPU_DrawTexture(&app, t, &src, &dst);
        Flush();
        const uint8_t *c = pal.rgb[16 + frame];
        EXPECT_TRUE(PixelIs(4, 4, {c[0], c[1], c[2], 255})) << n;
    }
    // Groups without team colour share one texture for all colours.
    GpuTexture *a = TexAtlas_GetTexture("kit_plain", 0, nullptr);
    EXPECT_EQ(TexAtlas_GetTexture("kit_plain", 7, nullptr), a);
    TexAtlasBandInfo info;
    EXPECT_EQ(TexAtlas_GroupForTexture(a, &info), 0);
    EXPECT_EQ(TexAtlas_GroupForTexture(nullptr, &info), -1);
    // The models' group has nine bands when untrimmed, so a count of 1 shows that the call with a
    // null texture filled in the default info.
    EXPECT_EQ(info.bandCount, 1);
}

TEST_F(AtlasTest, BandsAreShadeRowsOfTheRamp)
{
    KitFileList files = SideFiles();
    ASSERT_EQ(Load(files), 0);
    // No trim: the models' 32 rows get min(4096 / 32, 9) = 9 bands.
    float region[4];
    testing::internal::CaptureStderr();
    GpuTexture *t = TexAtlas_GetTexture("kit_plain", 0, region);
    testing::internal::GetCapturedStderr();
    ASSERT_NE(t, nullptr);
    const TexAtlasGroup *g = GroupOf("kit_plain");
    ASSERT_EQ(g->bands, 9);
    const KitPalette pal = Kit_DefaultPalette();
    std::vector<uint8_t> ramp = KitShd_Ramp(pal);
    for (int band : {0, 4}) {
        // Bands are stacked copies of the group's rows, so band 4 begins 4 x 32 = 128 rows below
        // the entry in band 0.
        SDL_Rect src = {int(region[0] * 1024), int(region[1] * t->height) + band * g->rows, 8, 8};
        SDL_Rect dst = {band * 8, 0, 8, 8};
        GPU_DrawTexture(&app, t, &src, &dst);
        Flush();
        // Band b shows ramp row 15 + b. That row turns the frame's palette index into another
        // index, and the palette gives the expected colour.
        const uint8_t *c = pal.rgb[ramp[size_t(15 + band) * 256 + KIT_TEX_PLAIN_INDEX]];
        EXPECT_TRUE(PixelIs(band * 8 + 4, 4, {c[0], c[1], c[2], 255})) << band;
    }
}
