// The demo's radar blips as the minimap draws them in blip mode: each of the
// five kinds in its own shape, ringed in black, each team colour's frame in
// that team's colour.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/platform.h"
#include "datakit/radar_pictures.h"
#include "render/minimap.h"
#include "render/view_fixture.h"
#include "units/unit_api.h"

namespace {
// The picture fills the 200 x 200 view window; the view's canvas is half
// that, so a blip's pixel is drawn 2 x 2.
int ViewWindow(AppContext *, CanvasRect *out)
{
    *out = {0, 0, 200, 200};
    return 1;
}
int ViewCanvas(CanvasRect *out)
{
    *out = {0, 0, 100, 100};
    return 1;
}
const MinimapHudCalls kHud = {nullptr, ViewWindow, ViewCanvas};

// Makes a definition one of the minimap's five kinds.
void MakeKind(UnitDef *def, int kind)
{
    def->maxvelocity = (kind == 0 || kind == 2 || kind == 4) ? 1.0f : 0.0f;
    def->canfly = kind == 4;
    def->floater = kind == 2;
    def->capabilities = kind == 3 ? (def->capabilities | UNITCAP_BUILD) : (def->capabilities & ~UNITCAP_BUILD);
}

int Distance2(const Rgba &p, uint32_t argb)
{
    const int dr = p[0] - int(argb & 255), dg = p[1] - int((argb >> 8) & 255), db = p[2] - int((argb >> 16) & 255);
    return dr * dr + dg * dg + db * db;
}

// The engine's team colour (0..9) nearest to a pixel.
int NearestTeam(const Rgba &p)
{
    int best = 0;
    for (int c = 1; c < 10; ++c)
        if (Distance2(p, Units_GetColourARGB(c)) < Distance2(p, Units_GetColourARGB(best))) best = c;
    return best;
}
}  // namespace

class MinimapBlipKinds : public ClassicViewTest {
protected:
    void SetUp() override
    {
        ClassicViewTest::SetUp();
        bg_.assign(16, 7);
        world()->terrainMap.minimapBg = bg_.data();
        world()->terrainMap.minimapBgWidth = 4;
        world()->terrainMap.minimapBgHeight = 4;
        world()->terrainPalette.entries[7][0] = 200;
        world()->terrainPalette.entries[7][1] = 100;
        world()->terrainPalette.entries[7][2] = 50;
        world()->ready = 1;
        Minimap_SetHudCalls(&kHud);
    }
    void TearDown() override
    {
        Minimap_Free(&app);
        world()->terrainMap.minimapBg = nullptr;
        world()->terrainMap.minimapBgWidth = world()->terrainMap.minimapBgHeight = 0;
        ClassicViewTest::TearDown();
    }
    std::vector<uint8_t> bg_;
};

// A unit at the map's middle, made each kind in turn and given each team
// colour: its blip, centred on (100, 100), shows the kind's shape pixel for
// pixel, its inside in one colour that reads as its own team's (the nearest
// of the engine's ten), its ring black, the picture around it untouched;
// and no two kinds share a shape.
TEST_F(MinimapBlipKinds, EachKindItsShapeEachTeamItsColour)
{
    ASSERT_EQ(Minimap_Init(&app), 0);
    FillFog(1, FOG_IN_SIGHT);
    const int s = Spawn("FIGHTER", 1, 512, 512);
    ASSERT_GE(s, 0);
    UnitDef *def = Units_GetDef(U(s).defIndex);
    ASSERT_NE(def, nullptr);
    const UnitDef saved = *def;
    Minimap_SetBlipMode(1);
    std::vector<std::string> masks;
    for (int kind = 0; kind < MINIMAP_BLIP_KINDS; ++kind) {
        MakeKind(def, kind);
        ASSERT_EQ(Minimap_BlipKind(def), kind);
        const std::vector<const char *> &rows = KitBlipShape(kind);
        const int w = int(std::strlen(rows[0])), h = int(rows.size());
        std::string mask;
        for (const char *row : rows) mask += std::string(row) + "/";
        masks.push_back(mask);
        for (int colour = 0; colour < 10; ++colour) {
            SCOPED_TRACE("kind " + std::to_string(kind) + ", colour " + std::to_string(colour));
            U(s).colour = uint8_t(colour);
            Clear();
            Minimap_Draw(&app);
            const int x0 = 100 - 2 * (w / 2), y0 = 100 - 2 * (h / 2);
            Rgba inside{};
            bool first = true;
            int wrong = 0;
            for (int y = y0 - 2; y < y0 + 2 * h + 2; ++y)
                for (int x = x0 - 2; x < x0 + 2 * w + 2; ++x) {
                    const int tx = (x - x0) >> 1, ty = (y - y0) >> 1;
                    const char c = (tx >= 0 && tx < w && ty >= 0 && ty < h) ? rows[size_t(ty)][tx] : '.';
                    const Rgba p = Pixel(x, y);
                    if (c == 'x' && first) inside = p, first = false;
                    const bool ok = c == 'x'   ? p == inside
                                    : c == 'o' ? p == Rgba{0, 0, 0, 255}
                                               : p == Rgba{200, 100, 50, 255};
                    if (!ok && wrong++ == 0) ADD_FAILURE() << "pixel (" << x << ", " << y << ") for '" << c << "'";
                }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(NearestTeam(inside), colour)
                << "inside (" << int(inside[0]) << ", " << int(inside[1]) << ", " << int(inside[2]) << ")";
        }
    }
    *def = saved;
    for (size_t a = 0; a < masks.size(); ++a)
        for (size_t b = 0; b < a; ++b) EXPECT_NE(masks[a], masks[b]) << "kinds " << b << " and " << a;
}
