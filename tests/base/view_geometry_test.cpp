// The view and canvas geometry as one table of its edge cases: canvas size,
// the battle scale texts, window to canvas, rectangle scaling, heights on
// screen and the ground under a point, the ray against a box, the HUD
// layout grown past 640x480 and the information subject.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/battle_scale.h"
#include "base/canvas_scale.h"
#include "base/platform.h"
#include "base/view_geometry.h"

namespace {

// One row of the table. Whatever a function returns is packed into a list of ints, so that quite
// different functions can share one loop and one comparison. The call waits in run until the test
// asks for it.
struct Case {
    const char *what;
    std::function<std::vector<int>()> run;
    std::vector<int> expected;
};

// Both sizes start at -1, so an output that was not written would show in the result.
std::vector<int> Canvas(int mode, int w, int h)
{
    int cw = -1, ch = -1;
    InGame_ChooseCanvasSize(mode, w, h, &cw, &ch);
    return {cw, ch};
}

// The outputs start at -7, so a refused point gives 0, -7, -7 and shows that nothing was written.
std::vector<int> ToCanvas(int ww, int wh, int cw, int ch, int x, int y)
{
    int ox = -7, oy = -7;
    const int inside = Canvas_WindowToCanvas(ww, wh, cw, ch, x, y, &ox, &oy);
    return {inside, ox, oy};
}

// At 800x600 the rectangle 1,1,1,1 runs from 1.25 to 2.5, which round up to 2 and 3: it moves to 2
// and stays 1 wide.
std::vector<int> Scaled(int dw, int dh, int sw, int sh, int x, int y, int w, int h)
{
    CanvasRect r{};
    Rect_ScaleRoundUp(dw, dh, sw, sh, x, y, w, h, &r);
    return {r.x, r.y, r.w, r.h};
}

// Casts a ray at a box from 0 to 10 on each axis; both vectors need three values. The distance
// comes back in thousandths, so 5 reads as 5000, and a miss leaves the starting -1, read as -1000.
std::vector<int> Ray(std::vector<float> o, std::vector<float> d)
{
    const float lo[3] = {0, 0, 0}, hi[3] = {10, 10, 10};
    float t = -1.0f;
    const int hit = Math_RayHitsBox(o.data(), d.data(), lo, hi, &t);
    return {hit, int(t * 1000.0f)};
}

// A slope rising one height unit a row from row 100 on, flat 0 above.
int32_t Slope(void *, int32_t, int32_t y) { return y < 100 ? 0 : std::min(255, y - 100); }
// The same height everywhere, read through the context pointer, which must point to an int32_t.
int32_t Flat(void *context, int32_t, int32_t) { return *static_cast<int32_t *>(context); }

// x is fixed at 33 and must come back unchanged. flat is passed by address as the context, which
// is enough for the length of the call. On a plateau of 40 at factor 0.5 the ground is drawn 20
// rows higher, so row 70 shows at 50. At height 255 and factor 0.1 the 25.5 is cut to 25, and row
// 35 shows at 10.
std::vector<int> Ground(int y, float factor, View2DHeightFn fn, int32_t flat = 0)
{
    int32_t ox = -1, oy = -1;
    View2D_ScreenToGround(33, y, factor, fn, &flat, &ox, &oy);
    return {ox, oy};
}

std::vector<int> Rect(HudRect r) { return {r.x, r.y, r.w, r.h}; }

// The canvas is 160 wider and 120 higher than 640x480, so the view grows from 512x432 to 672x552.
// Cases 0 to 4 pick the part of the layout to compare, since one row holds one list.
std::vector<int> Layout800(int which)
{
    HudLayout l{};
    HUD_ComputeLayout(nullptr, 800, 600, &l);
    switch (which) {
    case 0: return {l.canvasW, l.canvasH, l.view.x, l.view.y, l.view.w, l.view.h};
    case 1: return Rect(l.minimap);
    case 2: return Rect(l.sidePanel);
    case 3: return Rect(l.bottomBar);
    default: return {l.growX, l.growY, l.bottomShift, l.innerShift};
    }
}

// Also checks that the returned rectangle and the written one agree. At 800x600 a rectangle in the
// side panel moves by the whole growth, from 520,200 to 680,320, while one beside the minimap
// moves only to the right. One in the inner bar moves by innerShift, from 100 to 150, and down by
// 120.
std::vector<int> Relaid(int canvasW, int canvasH, HudRect r)
{
    HudLayout l{};
    HUD_ComputeLayout(nullptr, canvasW, canvasH, &l);
    HudRect out{};
    const HudRect back = HUD_RelayoutRect(&out, nullptr, &l, r);
    EXPECT_EQ(Rect(back), Rect(out));
    return Rect(out);
}

// An id of -1 means that nothing is hovered. A hovered unit comes before a hovered feature, and
// the selection counts only when it holds exactly one unit. id starts at 99 to show that it is set
// to -1 when there is no subject.
std::vector<int> Subject(int unit, int feature, std::vector<int32_t> selection)
{
    int32_t id = 99;
    const int kind = HUD_ChooseInfoSubject(unit, feature, selection.data(), int32_t(selection.size()), &id);
    return {kind, id};
}

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const std::vector<Case> &Cases()
{
    static const std::vector<Case> cases = {
        {"original 1000x700", [] { return Canvas(1, 1000, 700); }, {1000, 700}},
        {"original, too narrow", [] { return Canvas(1, 600, 700); }, {640, 480}},
        {"original, too low", [] { return Canvas(1, 800, 479); }, {640, 480}},
        {"fit is always 640x480", [] { return Canvas(0, 1920, 1080); }, {640, 480}},
        {"FIT", [] { return std::vector<int>{BattleScale_ParseArg("FIT")}; }, {0}},
        {"Fit", [] { return std::vector<int>{BattleScale_ParseArg("Fit")}; }, {0}},
        {"fitted", [] { return std::vector<int>{BattleScale_ParseArg("fitted")}; }, {1}},
        {"empty flag", [] { return std::vector<int>{BattleScale_ParseArg("")}; }, {1}},
        {"no flag", [] { return std::vector<int>{BattleScale_ParseArg(nullptr)}; }, {1}},
        {"option fit", [] { return std::vector<int>{BattleScale_ParseOption("fit", 0)}; }, {0}},
        {"option empty, old settings", [] { return std::vector<int>{BattleScale_ParseOption("", 1)}; }, {0}},
        {"option empty, first run", [] { return std::vector<int>{BattleScale_ParseOption("", 0)}; }, {1}},
        {"names", [] { return std::vector<int>{BattleScale_Name(1)[0], BattleScale_Name(0)[0]}; }, {'o', 'f'}},
        {"last window column", [] { return ToCanvas(1280, 960, 640, 480, 1279, 959); }, {1, 639, 479}},
        {"window width is outside", [] { return ToCanvas(1280, 960, 640, 480, 1280, 0); }, {0, -7, -7}},
        {"negative point", [] { return ToCanvas(1280, 960, 640, 480, 0, -1); }, {0, -7, -7}},
        {"zero canvas", [] { return ToCanvas(1280, 960, 0, 480, 1, 1); }, {0, -7, -7}},
        {"scale 1,1,1,1 to 1280x960", [] { return Scaled(1280, 960, 640, 480, 1, 1, 1, 1); }, {2, 2, 2, 2}},
        {"scale 1,1,1,1 to 800x600", [] { return Scaled(800, 600, 640, 480, 1, 1, 1, 1); }, {2, 2, 1, 1}},
        {"no source size keeps it", [] { return Scaled(800, 600, 0, 0, 1, 2, 3, 4); }, {1, 2, 3, 4}},
        {"rect end",
         [] {
             int32_t r = 0, b = 0;
             Rect_GetEnd(5, 6, 10, 20, &r, &b);
             // The end is the start plus the size: 5 + 10 = 15 and 6 + 20 = 26.
             return std::vector<int>{r, b};
         },
         {15, 26}},
        {"height to screen", [] { return std::vector<int>{View2D_HeightToScreenY(200, 100, 0.5f)}; }, {150}},
        {"height truncates", [] { return std::vector<int>{View2D_HeightToScreenY(200, 3, 0.5f)}; }, {199}},
        // Flat ground at 0 is drawn where it lies: no row below qualifies.
        {"ground on flat 0, y stays", [] { return Ground(50, 0.5f, Flat, 0); }, {33, 50}},
        {"ground on a plateau", [] { return Ground(50, 0.5f, Flat, 40); }, {33, 70}},
        // Rows 100 + k stand k/2 higher: row 140 shows at 120.
        {"ground on a slope", [] { return Ground(120, 0.5f, Slope); }, {33, 140}},
        {"no height function", [] { return Ground(50, 0.5f, nullptr); }, {33, 50}},
        // The search starts 255 x factor + 2 rows down: the lowest row that
        // reaches the point wins.
        {"highest ground, first row from the bottom", [] { return Ground(10, 0.1f, Flat, 255); }, {33, 35}},
        {"ray on a face, inward", [] { return Ray({0, 5, 5}, {1, 0, 0}); }, {1, 0}},
        {"ray from outside", [] { return Ray({-5, 5, 5}, {1, 0, 0}); }, {1, 5000}},
        {"ray away from the box", [] { return Ray({-5, 5, 5}, {-1, 0, 0}); }, {0, -1000}},
        {"zero component outside its range", [] { return Ray({-5, 11, 5}, {1, 0, 0}); }, {0, -1000}},
        {"zero component on the edge", [] { return Ray({-5, 10, 5}, {1, 0, 0}); }, {1, 5000}},
        {"ray from inside", [] { return Ray({5, 5, 5}, {0, 0, -1}); }, {1, 0}},
        {"layout 640x480 view", [] { HudLayout l{}; HUD_ComputeLayout(nullptr, 640, 480, &l); return Rect(l.view); },
         {0, 0, 512, 432}},
        {"layout below 640x480", [] { HudLayout l{}; HUD_ComputeLayout(nullptr, 320, 200, &l); return std::vector<int>{l.canvasW, l.canvasH, l.innerShift}; },
         {640, 480, 0}},
        {"layout 800x600 view", [] { return Layout800(0); }, {800, 600, 0, 0, 672, 552}},
        {"layout 800x600 minimap", [] { return Layout800(1); }, {672, 0, 128, 128}},
        {"layout 800x600 side panel", [] { return Layout800(2); }, {672, 248, 128, 352}},
        {"layout 800x600 bottom bar", [] { return Layout800(3); }, {0, 551, 672, 49}},
        {"layout 800x600 growth", [] { return Layout800(4); }, {160, 120, 120, 50}},
        {"layout without inner bar",
         [] {
             HudBaseRects b{};
             HUD_DefaultBaseRects(&b);
             // The only change from the default rectangles. At this canvas size they give an
             // innerShift of 50, and without the inner bar it must be 0.
             b.hasInnerBar = 0;
             HudLayout l{};
             HUD_ComputeLayout(&b, 800, 600, &l);
             return std::vector<int>{l.innerShift};
         },
         {0}},
        {"relayout in the side panel", [] { return Relaid(800, 600, {520, 200, 40, 20}); }, {680, 320, 40, 20}},
        {"relayout in the minimap column", [] { return Relaid(800, 600, {520, 10, 40, 20}); }, {680, 10, 40, 20}},
        {"relayout the bottom bar", [] { return Relaid(800, 600, {0, 431, 512, 49}); }, {0, 551, 672, 49}},
        {"relayout in the inner bar", [] { return Relaid(800, 600, {100, 440, 30, 20}); }, {150, 560, 30, 20}},
        {"relayout in the bar, left of the inner bar", [] { return Relaid(800, 600, {10, 440, 30, 20}); },
         {10, 560, 30, 20}},
        {"relayout elsewhere stays", [] { return Relaid(800, 600, {100, 100, 30, 20}); }, {100, 100, 30, 20}},
        {"relayout without a layout stays",
         [] { return Rect(HUD_RelayoutRect(nullptr, nullptr, nullptr, HudRect{520, 200, 40, 20})); },
         {520, 200, 40, 20}},
        {"subject: hovered unit", [] { return Subject(4, 7, {1}); }, {HUD_INFO_UNIT, 4}},
        {"subject: hovered feature", [] { return Subject(-1, 7, {1}); }, {HUD_INFO_FEATURE, 7}},
        {"subject: one selected", [] { return Subject(-1, -1, {9}); }, {HUD_INFO_UNIT, 9}},
        {"subject: two selected", [] { return Subject(-1, -1, {9, 3}); }, {HUD_INFO_NONE, -1}},
        {"subject: nothing", [] { return Subject(-1, -1, {}); }, {HUD_INFO_NONE, -1}},
    };
    return cases;
}

TEST(ViewGeometry, EdgeCases)
{
    // EXPECT goes on after a failed row, and the row's text tells which one it was.
    for (const Case &c : Cases()) EXPECT_EQ(c.run(), c.expected) << c.what;
}

}  // namespace
