/*
 * Converts points from window to canvas pixels and rectangles the other way, each axis scaled
 * separately in integers, and picks the battle canvas size.
 */
#include "base/canvas_scale.h"
#include <cstdint>
#include "base/platform.h"

int Canvas_WindowToCanvas(int windowW, int windowH, int canvasW, int canvasH, int x, int y, int *outX, int *outY)
{
    if (windowW <= 0 || windowH <= 0 || canvasW <= 0 || canvasH <= 0) return 0;
    // Negative points must stop here, before the unsigned casts; division rounds down, so x 1279
    // of 1280 gives 639 on a 640 canvas.
    if (x < 0 || x >= windowW || y < 0 || y >= windowH) return 0;
    // 64-bit products: a large canvas times a large coordinate overflows 32 bits.
    if (outX) *outX = int(uint64_t(canvasW) * uint64_t(x) / uint64_t(windowW));
    if (outY) *outY = int(uint64_t(canvasH) * uint64_t(y) / uint64_t(windowH));
    return 1;
}

// Exact ceiling of a / b for b > 0, for either sign of a.
static int64_t CeilDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

void Rect_ScaleRoundUp(int windowW, int windowH, int canvasW, int canvasH, int x, int y, int w, int h,
                       CanvasRect *out)
{
    if (!out) return;
    if (canvasW <= 0 || canvasH <= 0) {
        *out = CanvasRect{x, y, w, h};
        return;
    }
    int left = int(CeilDiv(int64_t(x) * windowW, canvasW));
    int top = int(CeilDiv(int64_t(y) * windowH, canvasH));
    out->x = left;
    out->y = top;
    // Rounding the far edge, not the width, keeps adjoining rectangles free of gaps: from 640 to
    // 1000, x 1 w 1 spans 2 to 4, and x 2 starts at 4.
    out->w = int(CeilDiv((int64_t(x) + w) * windowW, canvasW)) - left;
    out->h = int(CeilDiv((int64_t(y) + h) * windowH, canvasH)) - top;
}

void InGame_ChooseCanvasSize(int battleScale, int windowW, int windowH, int *outW, int *outH)
{
    int w = 640, h = 480;
    // Both sides must be large enough: a 1920x400 window still gets 640x480.
    if (battleScale == 1 && windowW >= 640 && windowH >= 480) {
        w = windowW;
        h = windowH;
    }
    if (outW) *outW = w;
    if (outH) *outH = h;
}
