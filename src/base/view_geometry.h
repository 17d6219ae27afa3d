// Pure geometry shared by the classic view, picking and the HUD: heights on
// screen, the ground under a screen point, the ray-against-box test of 3D
// picking, and the HUD's 640x480 rectangles grown to a larger canvas.
#pragma once
#include <cstdint>

struct CanvasRect;

// x + w and y + h.
void Rect_GetEnd(int32_t x, int32_t y, int32_t w, int32_t h, int32_t *outRight, int32_t *outBottom);  // for tests

// The classic view draws a point of height h at map y - trunc(h x factor).
int32_t View2D_HeightToScreenY(int32_t mapY, int32_t height, float factor);
// Ground height (0..255) at a map point.
using View2DHeightFn = int32_t (*)(void *context, int32_t x, int32_t y);
// The map point whose ground is drawn at screen point (x, y): x stays, y is
// the nearest row below whose raised ground reaches the point; the screen y
// when none does.
void View2D_ScreenToGround(int32_t x, int32_t y, float factor, View2DHeightFn height, void *context, int32_t *outX,
                           int32_t *outY);

// Slab test: 1 and the entry distance (0 from inside or on a face) when the
// ray meets the box, else 0.
int Math_RayHitsBox(const float origin[3], const float direction[3], const float boxMin[3], const float boxMax[3],
                    float *outDistance);

struct HudRect {
    int32_t x, y, w, h;
};

// The HUD's rectangles as its dialog lays them out for 640x480.
struct HudBaseRects {
    HudRect sidePanel;  // right of the battle view, under the minimap
    HudRect bottomBar;  // under the battle view
    HudRect innerBar;   // part of the bottom bar kept centred as it grows
    int32_t hasInnerBar;
};

struct HudLayout {
    int32_t canvasW, canvasH;
    HudRect view;
    HudRect minimap;
    HudRect sidePanel;
    HudRect bottomBar;
    int32_t growX, growY;
    int32_t bottomShift;  // equal to growY
    int32_t innerShift;
};

void HUD_DefaultBaseRects(HudBaseRects *out);
// base NULL: the built-in rectangles. Canvases below 640x480 lay out as
// 640x480.
void HUD_ComputeLayout(const HudBaseRects *base, int32_t canvasW, int32_t canvasH, HudLayout *out);
// Where a widget rectangle of the 640x480 HUD dialog stands in the layout;
// also written to *out when out is given.
HudRect HUD_RelayoutRect(HudRect *out, const HudBaseRects *base, const HudLayout *layout, HudRect rect);

enum : int32_t { HUD_INFO_NONE = 0, HUD_INFO_UNIT = 1, HUD_INFO_FEATURE = 2 };
// What the information panel shows: the hovered unit, else the hovered
// feature, else the one selected unit; kind HUD_INFO_* and its id (-1 none).
int32_t HUD_ChooseInfoSubject(int32_t hoveredUnit, int32_t hoveredFeature, const int32_t *selection,
                              int32_t selectionCount, int32_t *outId);
