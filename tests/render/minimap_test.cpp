/*
 * Draws the minimap over a tiny one-colour picture and checks the result pixel by pixel, along
 * with the arithmetic that fits the picture, turns screen points into world points and picks
 * units. The fixture first sets the picture, its palette entry and the HUD callbacks; the drawing
 * tests then call Minimap_Init, fill the fog, place units and draw. Afterwards the fixture frees
 * the minimap and puts the world's picture fields back, since they point at memory it owns. The
 * blip tests swap in callbacks that lay the minimap over the battle view.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/platform.h"
#include "datakit/radar_pictures.h"
#include "render/minimap.h"
#include "render/view_fixture.h"
#include "units/unit_api.h"

TEST(MinimapFit, PictureFittedWholeAndCentred)
{
    // The scale is the smaller of the two ratios, and the space left over is halved. In the second
    // case 256 x 128 becomes 100 x 50, and y is 20 + (300 - 50) / 2 = 145. The third shows that a
    // small picture is enlarged to fill its area.
    struct Case {
        SDL_Rect area;
        int pw, ph;
        SDL_Rect want;
    } cases[] = {
        {{0, 0, 200, 200}, 256, 128, {0, 50, 200, 100}},
        {{10, 20, 100, 300}, 256, 128, {10, 145, 100, 50}},
        {{5, 5, 100, 100}, 4, 4, {5, 5, 100, 100}},
        {{0, 0, 300, 100}, 128, 256, {125, 0, 50, 100}},
    };
    for (const Case &c : cases) {
        SDL_Rect got;
        Minimap_FitPicture(c.area, c.pw, c.ph, &got);
        EXPECT_EQ(got.x, c.want.x);
        EXPECT_EQ(got.y, c.want.y);
        EXPECT_EQ(got.w, c.want.w);
        EXPECT_EQ(got.h, c.want.h);
    }
}

namespace {
// The square picture fills this box, covering pixels 10 to 109 on both axes. Screen positions in
// the tests are therefore 10 plus a picture pixel, and one picture pixel is 10.24 units of a
// 1024-unit map.
CanvasRect g_MinimapBox{10, 10, 100, 100};
int MinimapBox(AppContext *, CanvasRect *out)
{
    *out = g_MinimapBox;
    return 1;
}
const MinimapHudCalls kHud = {MinimapBox, nullptr, nullptr};
}  // namespace

class MinimapTest : public ClassicViewTest {
protected:
    void SetUp() override
    {
        ClassicViewTest::SetUp();
        // Sixteen pixels, 4 x 4, all of palette index 7.
        bg_.assign(16, 7);
        savedBg_ = world()->terrainMap.minimapBg;
        savedW_ = world()->terrainMap.minimapBgWidth;
        savedH_ = world()->terrainMap.minimapBgHeight;
        world()->terrainMap.minimapBg = bg_.data();
        world()->terrainMap.minimapBgWidth = 4;
        world()->terrainMap.minimapBgHeight = 4;
        // The three channels differ, so a swapped byte order would show in any pixel check.
        world()->terrainPalette.entries[7][0] = 200;
        world()->terrainPalette.entries[7][1] = 100;
        world()->terrainPalette.entries[7][2] = 50;
        world()->ready = 1;
        Minimap_SetHudCalls(&kHud);
    }
    void TearDown() override
    {
        // The minimap is freed while the app is still up, and the world stops pointing at bg_
        // before the fixture destroys it.
        Minimap_Free(&app);
        world()->terrainMap.minimapBg = savedBg_;
        world()->terrainMap.minimapBgWidth = savedW_;
        world()->terrainMap.minimapBgHeight = savedH_;
        ClassicViewTest::TearDown();
    }
    std::vector<uint8_t> bg_;
    const uint8_t *savedBg_ = nullptr;
    int32_t savedW_ = 0, savedH_ = 0;
};

TEST_F(MinimapTest, PictureIsThePaletteInRedGreenBlueOrder)
{
    ASSERT_EQ(Minimap_Init(&app), 0);
    FillFog(1, FOG_IN_SIGHT);
    Minimap_Draw(&app);
    // Red stays red: the picture's bytes are R, G, B, 255.
    EXPECT_TRUE(PixelIs(30, 30, {200, 100, 50, 255}));
    Minimap_Free(&app);
    // A picture without width cannot be drawn, so Init has to report failure.
    world()->terrainMap.minimapBgWidth = 0;
    EXPECT_EQ(Minimap_Init(&app), -1);
}

TEST_F(MinimapTest, FogVeilDarkensExploredAndBlacksOutUnseen)
{
    ASSERT_EQ(Minimap_Init(&app), 0);
    FillFog(1, FOG_EXPLORED);
    Minimap_Draw(&app);
    // Explored at alpha 120 over (200, 100, 50); the map's 1024 units fill
    // the 100-pixel picture.
    const Rgba p = Pixel(30, 30);
    // What remains is 255 - 120 = 135 parts of 255, so red is 200 * 135 / 255 = 105. The tolerance
    // of 2 leaves room for the renderer's rounding.
    EXPECT_NEAR(p[0], 200 * 135 / 255, 2);
    FillFog(1, FOG_UNSEEN);
    // The fog changed without a new Minimap_Init, so drawing again has to pick up the change by
    // itself.
    Minimap_Draw(&app);
    EXPECT_TRUE(PixelIs(30, 30, {0, 0, 0, 255}));
    world()->lineup.lineOfSight = 0;
    FillFog(1, FOG_EXPLORED);
    Minimap_Draw(&app);
    // Without line of sight explored ground is not veiled.
    EXPECT_TRUE(PixelIs(30, 30, {200, 100, 50, 255}));
}

TEST_F(MinimapTest, PointerToWorldAndForce)
{
    ASSERT_EQ(Minimap_Init(&app), 0);
    int x = -1, z = -1;
    ASSERT_EQ(Minimap_ScreenToWorld(&app, 60, 35, 0, &x, &z), 1);
    // The box starts at 10, so screen (60, 35) is picture pixel (50, 25) of 100.
    EXPECT_EQ(x, world()->mapWidth * 50 / 100);
    EXPECT_EQ(z, world()->mapHeight * 25 / 100);
    // One pixel right of the picture.
    EXPECT_EQ(Minimap_ScreenToWorld(&app, 110, 35, 0, &x, &z), 0);
    // With force set, a point outside is moved to the nearest picture pixel: 110 becomes pixel 99,
    // the last one, and not 100, which would be the map's far edge. In the same way (-500, 900)
    // becomes pixel (0, 99).
    ASSERT_EQ(Minimap_ScreenToWorld(&app, 110, 35, 1, &x, &z), 1);
    EXPECT_EQ(x, world()->mapWidth * 99 / 100);
    ASSERT_EQ(Minimap_ScreenToWorld(&app, -500, 900, 1, &x, &z), 1);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(z, world()->mapHeight * 99 / 100);
}

TEST_F(MinimapTest, PickingPrefersTheLowerSlotOnATie)
{
    ASSERT_EQ(Minimap_Init(&app), 0);
    FillFog(1, FOG_IN_SIGHT);
    // Dot centres at picture x 51 and 49 (world 1024 wide in 100 pixels).
    const int right = Spawn("FIGHTER", 1, 530, 512);
    const int left = Spawn("FIGHTER", 1, 502, 512);
    ASSERT_LT(right, left);
    // The dots are at screen x 61 and 59, so 60 is one pixel from both. The unit spawned first has
    // the lower slot and wins, although it is the one on the right.
    EXPECT_EQ(Minimap_PickUnit(&app, 60, 60), right);
    EXPECT_EQ(Minimap_PickUnit(&app, 59, 60), left);
    EXPECT_EQ(Minimap_PickUnit(&app, 90, 90), -1);
    // An enemy out of sight is not shown, so never picked.
    FillFog(1, FOG_EXPLORED);
    const int enemy = Spawn("FIGHTER", 2, 900, 900);
    ASSERT_GE(enemy, 0);
    // The pointer is exactly on the enemy's dot, at 10 + 87 = 97 on both axes, so the miss comes
    // from the fog and not from distance.
    EXPECT_EQ(Minimap_PickUnit(&app, 10 + 100 * 900 / 1024, 10 + 100 * 900 / 1024), -1);
}

TEST_F(MinimapTest, ViewFrameIsAtLeastEightPixels)
{
    ASSERT_EQ(Minimap_Init(&app), 0);
    FillFog(1, FOG_IN_SIGHT);
    world()->viewWidth = 16;  // 1.5 pixels on the picture
    world()->viewHeight = 16;
    world()->cameraX = 512;
    world()->cameraZ = 512;
    Minimap_Draw(&app);
    // The camera's 512 falls on screen pixel 10 + 50 = 60, and the frame runs right from there.
    // Pixels 60 to 67 are the eight it must cover, and 69 lies beyond it.
    const Rgba frame = Pixel(60, 60);
    EXPECT_NE(frame, (Rgba{200, 100, 50, 255}));
    EXPECT_NE(Pixel(67, 60), (Rgba{200, 100, 50, 255}));
    EXPECT_TRUE(PixelIs(69, 60, {200, 100, 50, 255}));
}

TEST_F(MinimapTest, ThumbnailBytes)
{
    // A 2048 x 1024 map.
    Fog_Free(world());
    // The fog is made for one map size, so it is freed before the size changes and set up again
    // after.
    world()->mapWidth = 2048;
    world()->mapHeight = 1024;
    ASSERT_EQ(Fog_Init(world()), 0);
    FillFog(1, FOG_IN_SIGHT);
    uint8_t *fog = world()->fogMaps[1];
    const int fw = world()->fogWidth;
    // The thumbnail stretches the map to a square: a pixel is 2048 / 128 = 16 units wide but 1024
    // / 128 = 8 units high. Pixel (10, 10) is thus world (160, 80), in fog column 5, row 2.
    fog[2 * fw + 5] = FOG_EXPLORED;  // thumbnail pixel (10, 10)
    fog[5 * fw + 10] = FOG_UNSEEN;   // thumbnail pixel (20, 20)
    const int unit = Spawn("FIGHTER", 1, 1024, 512);
    ASSERT_GE(unit, 0);
    // Three bytes a pixel, row after row, with no alpha.
    std::vector<uint8_t> out(128 * 128 * 3);
    ASSERT_EQ(Minimap_RenderThumbnail(out.data(), 128, 128), 0);
    auto px = [&](int x, int y) {
        const uint8_t *p = &out[(size_t(y) * 128 + x) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(px(0, 0), (std::array<int, 3>{200, 100, 50}));
    // The veil is plain integer arithmetic here, giving (105, 52, 26), so the match is exact,
    // unlike the drawn minimap.
    EXPECT_EQ(px(10, 10), (std::array<int, 3>{200 * 135 / 255, 100 * 135 / 255, 50 * 135 / 255}));
    EXPECT_EQ(px(20, 20), (std::array<int, 3>{0, 0, 0}));
    const uint32_t c = Units_GetColourARGB(Units_GetRecord(unit)->colour);
    // Red is in the low byte of the colour word, which matches the order of the thumbnail's bytes.
    const std::array<int, 3> team{int(c & 255), int((c >> 8) & 255), int((c >> 16) & 255)};
    // The unit is at the map's middle, pixel (64, 64), and its dot is 2 x 2. Looking one pixel
    // further on each side shows that the dot is no larger.
    for (int y = 63; y <= 66; ++y)
        for (int x = 63; x <= 66; ++x)
            EXPECT_EQ(px(x, y) == team, x >= 64 && x <= 65 && y >= 64 && y <= 65) << x << "," << y;
    world()->lineup.lineOfSight = 0;
    ASSERT_EQ(Minimap_RenderThumbnail(out.data(), 128, 128), 0);
    EXPECT_EQ(px(10, 10), (std::array<int, 3>{200, 100, 50}));
    EXPECT_EQ(Minimap_RenderThumbnail(nullptr, 128, 128), -1);
}

namespace {
// The window is twice the canvas, so one canvas pixel covers 2 x 2 on the surface. The map's 1024
// units fill 200 pixels, which puts a unit at 512 on pixel 100.
CanvasRect g_ViewWindow{0, 0, 200, 200}, g_ViewCanvas{0, 0, 100, 100};
int ViewWindow(AppContext *, CanvasRect *out)
{
    *out = g_ViewWindow;
    return 1;
}
int ViewCanvas(CanvasRect *out)
{
    *out = g_ViewCanvas;
    return 1;
}
const MinimapHudCalls kBlipHud = {MinimapBox, ViewWindow, ViewCanvas};

// Makes a definition one of the minimap's five kinds.
void MakeKind(UnitDef *def, int kind)
{
    // Each field is written for every kind, so nothing stays from the kind before. Kind 1 is what
    // is left when nothing is set: no speed, no flight, no floating, no building.
    def->maxvelocity = (kind == 0 || kind == 2 || kind == 4) ? 1.0f : 0.0f;
    def->canfly = kind == 4;
    def->floater = kind == 2;
    // Only the build bit changes; the other capabilities are kept.
    def->capabilities = kind == 3 ? (def->capabilities | UNITCAP_BUILD) : (def->capabilities & ~UNITCAP_BUILD);
}

int Distance2(const Rgba &p, uint32_t argb)
{
    // The squared distance is enough for comparing and keeps the arithmetic in whole numbers.
    const int dr = p[0] - int(argb & 255), dg = p[1] - int((argb >> 8) & 255), db = p[2] - int((argb >> 16) & 255);
    return dr * dr + dg * dg + db * db;
}

// The engine's team colour (0..9) nearest to a pixel.
int NearestTeam(const Rgba &p)
{
    int best = 0;
    // The comparison is strict, so on a tie the lower colour number stays.
    for (int c = 1; c < 10; ++c)
        if (Distance2(p, Units_GetColourARGB(c)) < Distance2(p, Units_GetColourARGB(best))) best = c;
    return best;
}
}  // namespace

TEST_F(MinimapTest, BlipsByKindAndTeamOverTheBattleView)
{
    Minimap_SetHudCalls(&kBlipHud);
    ASSERT_EQ(Minimap_Init(&app), 0);
    FillFog(1, FOG_IN_SIGHT);
    const int s = Spawn("FIGHTER", 1, 512, 512);
    const int lost = Spawn("FIGHTER", 1, 256, 256);
    U(lost).colour = 10;  // no blip for team colour 10
    Minimap_SetBlipMode(1);
    EXPECT_EQ(Minimap_IsBlipMode(), 1);
    Minimap_Draw(&app);
    ASSERT_EQ(Minimap_BlipsLoaded(), 1);
    EXPECT_EQ(Minimap_HasBlip(Minimap_BlipKind(Units_GetDef(U(s).defIndex)), U(s).colour), 1);
    // The picture fills the 200 x 200 view; the blip (a few canvas pixels,
    // drawn at twice that) sits on the unit's point at (100, 100).
    const KitPalette pal = Kit_DefaultPalette();
    // The expected colour is the palette entry the blip pictures are made with, which need not
    // equal the engine's team colour.
    const uint8_t idx = KitBlipIndex(U(s).colour);
    EXPECT_TRUE(PixelIs(100, 100, {pal.rgb[idx][0], pal.rgb[idx][1], pal.rgb[idx][2], 255}));
    EXPECT_TRUE(PixelIs(50, 50, {200, 100, 50, 255}));
    // A new renderer: the blips load again, once.
    OpenSurface(320, 240);
    Minimap_Free(nullptr);
    ASSERT_EQ(Minimap_Init(&app), 0);
    // Minimap_Free also turns blip mode off, as the last check shows, so it has to be set again
    // after each new start.
    Minimap_SetBlipMode(1);
    Minimap_LoadBlips(&app);
    EXPECT_EQ(Minimap_BlipsLoaded(), 1);
    EXPECT_EQ(Minimap_HasBlip(0, 0), 1);
    Minimap_Free(&app);
    EXPECT_EQ(Minimap_IsBlipMode(), 0);
}

// A unit at the map's middle, made each kind in turn and given each team
// colour: its blip, centred on (100, 100), shows the kind's shape pixel for
// pixel, its inside in one colour that reads as its own team's (the nearest
// of the engine's ten), its ring black, the picture around it untouched;
// and no two kinds share a shape.
TEST_F(MinimapTest, BlipsEachKindItsShapeEachTeamItsColour)
{
    Minimap_SetHudCalls(&kBlipHud);
    ASSERT_EQ(Minimap_Init(&app), 0);
    FillFog(1, FOG_IN_SIGHT);
    const int s = Spawn("FIGHTER", 1, 512, 512);
    ASSERT_GE(s, 0);
    UnitDef *def = Units_GetDef(U(s).defIndex);
    ASSERT_NE(def, nullptr);
    // The loop rewrites the unit's own definition, so a copy is kept and put back at the end.
    const UnitDef saved = *def;
    Minimap_SetBlipMode(1);
    std::vector<std::string> masks;
    for (int kind = 0; kind < MINIMAP_BLIP_KINDS; ++kind) {
        MakeKind(def, kind);
        ASSERT_EQ(Minimap_BlipKind(def), kind);
        const std::vector<const char *> &rows = KitBlipShape(kind);
        const int w = int(std::strlen(rows[0])), h = int(rows.size());
        std::string mask;
        // The slash marks the row ends. Without it, shapes of different widths could give the same
        // text: "xx" twice and "xxxx" once.
        for (const char *row : rows) mask += std::string(row) + "/";
        masks.push_back(mask);
        for (int colour = 0; colour < 10; ++colour) {
            SCOPED_TRACE("kind " + std::to_string(kind) + ", colour " + std::to_string(colour));
            U(s).colour = uint8_t(colour);
            Clear();
            Minimap_Draw(&app);
            // Each shape pixel is two surface pixels. For a shape 7 wide, x0 is 100 - 2 * 3 = 94,
            // so its middle column covers 100 and 101.
            const int x0 = 100 - 2 * (w / 2), y0 = 100 - 2 * (h / 2);
            Rgba inside{};
            bool first = true;
            int wrong = 0;
            // The scan goes two surface pixels, one shape pixel, past each side, where the picture
            // must show unchanged.
            for (int y = y0 - 2; y < y0 + 2 * h + 2; ++y)
                for (int x = x0 - 2; x < x0 + 2 * w + 2; ++x) {
                    // The shift rounds down, so x0 - 1 gives -1 and counts as outside. Dividing by
                    // 2 would give 0 and take it for the first column.
                    const int tx = (x - x0) >> 1, ty = (y - y0) >> 1;
                    const char c = (tx >= 0 && tx < w && ty >= 0 && ty < h) ? rows[size_t(ty)][tx] : '.';
                    const Rgba p = Pixel(x, y);
                    // The first inside pixel becomes the reference that the rest must equal;
                    // whether it suits the team is judged after the scan.
                    if (c == 'x' && first) inside = p, first = false;
                    const bool ok = c == 'x'   ? p == inside
                                    : c == 'o' ? p == Rgba{0, 0, 0, 255}
                                               : p == Rgba{200, 100, 50, 255};
                    // Every wrong pixel is counted, but only the first is printed, so a misplaced
                    // blip does not flood the log.
                    if (!ok && wrong++ == 0) ADD_FAILURE() << "pixel (" << x << ", " << y << ") for '" << c << "'";
                }
            EXPECT_EQ(wrong, 0);
            // Blip colours come from a palette and need not equal the engine's, so the test asks
            // for the nearest team instead of an exact match.
            EXPECT_EQ(NearestTeam(inside), colour)
                << "inside (" << int(inside[0]) << ", " << int(inside[1]) << ", " << int(inside[2]) << ")";
        }
    }
    *def = saved;
    for (size_t a = 0; a < masks.size(); ++a)
        for (size_t b = 0; b < a; ++b) EXPECT_NE(masks[a], masks[b]) << "kinds " << b << " and " << a;
}
