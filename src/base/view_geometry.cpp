/*
 * Stateless arithmetic on its arguments; results go through out pointers that may be null. The
 * view half converts between map rows and screen rows, and View2D_ScreenToGround inverts
 * View2D_HeightToScreenY by searching. The HUD half works in two steps: HUD_ComputeLayout turns
 * the 640x480 rectangles and a canvas size into a HudLayout, then HUD_RelayoutRect moves single
 * widget rectangles by the shifts stored there. Both steps need the same base rectangles, because
 * the shifts were derived from them.
 */
#include "base/view_geometry.h"

#include <algorithm>
#include <cstdint>

void Rect_GetEnd(int32_t x, int32_t y, int32_t w, int32_t h, int32_t *outRight, int32_t *outBottom)
{
    if (outRight) *outRight = x + w;
    if (outBottom) *outBottom = y + h;
}

int32_t View2D_HeightToScreenY(int32_t mapY, int32_t height, float factor)
{
    // The cast drops the fraction: height 51 at factor 0.5 gives 25, so map row 100 is drawn at
    // 75.
    return mapY - int32_t(float(height) * factor);
}

void View2D_ScreenToGround(int32_t x, int32_t y, float factor, View2DHeightFn height, void *context, int32_t *outX,
                           int32_t *outY)
{
    if (outX) *outX = x;
    if (outY) *outY = y;
    if (!height) return;
    // Heights run 0..255: no ground further down than that can rise to y.
    for (int32_t i = y + int32_t(255.0f * factor) + 2; i > y; --i) {
        // Rows are tried from the furthest down upward, so the largest matching row wins. With y
        // 100, factor 0.5 and flat ground of height 20 the scan starts at row 229 and stops at
        // 110, drawn at 100.
        if (View2D_HeightToScreenY(i, height(context, x, i), factor) <= y) {
            if (outY) *outY = i;
            return;
        }
    }
}

int Math_RayHitsBox(const float origin[3], const float direction[3], const float boxMin[3], const float boxMax[3],
                    float *outDistance)
{
    // Starting entry at 0 rejects a box wholly behind the origin, whose exit is negative.
    float entry = 0.0f, exit = 3e38f;
    for (int a = 0; a < 3; ++a) {
        // A ray parallel to this pair of faces would divide by zero; it passes only if the origin
        // lies between them or on one.
        if (direction[a] == 0.0f) {
            if (origin[a] < boxMin[a] || origin[a] > boxMax[a]) return 0;
            continue;
        }
        float nearT = (boxMin[a] - origin[a]) / direction[a];
        float farT = (boxMax[a] - origin[a]) / direction[a];
        // A negative direction meets the upper face first: origin 10, direction -2 and box 0..4
        // give 5 and 3, swapped to 3 and 5.
        if (nearT > farT) std::swap(nearT, farT);
        entry = std::max(entry, nearT);
        exit = std::min(exit, farT);
        if (entry > exit) return 0;
    }
    if (outDistance) *outDistance = entry;
    return 1;
}

void HUD_DefaultBaseRects(HudBaseRects *out)
{
    if (!out) return;
    *out = HudBaseRects{{512, 128, 128, 352}, {0, 431, 512, 49}, {59, 431, 453, 49}, 1};
}

// Dialog rectangles come from mods: every sum is taken in 64 bits and kept
// in the int range, where a clamped position is off any canvas anyway.
static int32_t Sat32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

void HUD_ComputeLayout(const HudBaseRects *base, int32_t canvasW, int32_t canvasH, HudLayout *out)
{
    if (!out) return;
    HudBaseRects builtIn;
    if (!base) {
        HUD_DefaultBaseRects(&builtIn);
        base = &builtIn;
    }
    const int32_t w = std::max(canvasW, 640), h = std::max(canvasH, 480);
    const int64_t dx = int64_t(w) - 640, dy = int64_t(h) - 480;
    const HudRect &side = base->sidePanel, &bar = base->bottomBar;
    HudLayout l{};
    l.canvasW = w;
    l.canvasH = h;
    // At 800x600 the built-in rectangles give a view of 672x552, one row into the bottom bar,
    // which starts at 551.
    l.view = {0, 0, Sat32(side.x + dx), Sat32(bar.y + dy + 1)};
    l.minimap = {Sat32(side.x + dx), 0, Sat32(640 - int64_t(side.x)), side.y};
    l.sidePanel = {Sat32(side.x + dx), Sat32(side.y + dy), side.w, side.h};
    l.bottomBar = {bar.x, Sat32(bar.y + dy), Sat32(bar.w + dx), bar.h};
    l.growX = int32_t(dx);
    l.growY = int32_t(dy);
    l.bottomShift = int32_t(dy);
    if (base->hasInnerBar && w > 640) {
        // At 800x600 the built-in bar is 672 wide, so the inner bar centres at 109 and shifts by
        // 50 from 59. It never shifts left.
        const int64_t centred = bar.x + (bar.w + dx - base->innerBar.w) / 2;
        l.innerShift = Sat32(std::max<int64_t>(centred - base->innerBar.x, 0));
    }
    *out = l;
}

static bool Inside(const HudRect &r, const HudRect &box)
{
    return r.x >= box.x && r.y >= box.y && int64_t(r.x) + r.w <= int64_t(box.x) + box.w &&
           int64_t(r.y) + r.h <= int64_t(box.y) + box.h;
}

HudRect HUD_RelayoutRect(HudRect *out, const HudBaseRects *base, const HudLayout *layout, HudRect rect)
{
    HudBaseRects builtIn;
    if (!base) {
        HUD_DefaultBaseRects(&builtIn);
        base = &builtIn;
    }
    HudRect r = rect;
    if (layout) {
        const HudRect &bar = base->bottomBar;
        // The order matters: panel widgets move right and down, others in the right column only
        // right, and the exact bar rectangle stretches before the test for widgets inside it.
        if (Inside(rect, base->sidePanel)) {
            r.x = Sat32(int64_t(r.x) + layout->growX);
            r.y = Sat32(int64_t(r.y) + layout->growY);
        } else if (rect.x >= base->sidePanel.x && Inside(rect, HudRect{0, 0, 640, 480})) {
            r.x = Sat32(int64_t(r.x) + layout->growX);
        } else if (rect.x == bar.x && rect.y == bar.y && rect.w == bar.w && rect.h == bar.h) {
            r = layout->bottomBar;
        } else if (Inside(rect, bar)) {
            r.y = Sat32(int64_t(r.y) + layout->bottomShift);
            if (base->hasInnerBar && Inside(rect, base->innerBar)) r.x = Sat32(int64_t(r.x) + layout->innerShift);
        }
    }
    if (out) *out = r;
    return r;
}

int32_t HUD_ChooseInfoSubject(int32_t hoveredUnit, int32_t hoveredFeature, const int32_t *selection,
                              int32_t selectionCount, int32_t *outId)
{
    int32_t kind = HUD_INFO_NONE, id = -1;
    if (hoveredUnit >= 0) {
        kind = HUD_INFO_UNIT;
        id = hoveredUnit;
    } else if (hoveredFeature >= 0) {
        kind = HUD_INFO_FEATURE;
        id = hoveredFeature;
    } else if (selection && selectionCount == 1) {
        // Two or more selected units leave the kind at none and the id at -1.
        kind = HUD_INFO_UNIT;
        id = selection[0];
    }
    if (outId) *outId = id;
    return kind;
}
