/*
 * Paints shapes into an RGB buffer and converts the result to palette indices. The shapes draw
 * through Put, which clips, so they may hang over the edges. Later shapes cover earlier ones.
 * Stored channels may leave 0..255, and are clamped when the picture is read by At or Frame.
 */
#include "datakit/painting.h"

#include <algorithm>

#include "datakit/pcx.h"

void KitPainting::Put(int x, int y, KitPaintColour c)
{
    if (x >= 0 && y >= 0 && x < W && y < H) rgb[size_t(y) * W + x] = c;
}

void KitPainting::Gradient(int y0, int y1, KitPaintColour a, KitPaintColour b)
{
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < W; ++x) {
            KitPaintColour c{};
            // The last row, y1 - 1, gets b exactly: over rows 0 to 4, a channel from 0 to 100 goes
            // 0, 25, 50, 75, 100. The max keeps a band of one row from dividing by 0.
            for (int k = 0; k < 3; ++k) c[k] = a[k] + (b[k] - a[k]) * (y - y0) / std::max(1, y1 - y0 - 1);
            Put(x, y, c);
        }
}

void KitPainting::Land(const std::vector<std::array<int, 2>> &points, KitPaintColour c)
{
    for (int x = 0; x < W; ++x) {
        // Finds the segment that holds x, so at least two points are needed. Left of the first
        // point or right of the last, the end segment's slope simply continues.
        size_t i = 1;
        while (i + 1 < points.size() && points[i][0] < x) ++i;
        const auto &p = points[i - 1], &q = points[i];
        const int top = p[1] + (q[1] - p[1]) * (x - p[0]) / std::max(1, q[0] - p[0]);
        // Shading counts from the true top even when that lies above the picture; 24 rows down,
        // red and green lose 4 and blue 3.
        for (int y = std::max(0, top); y < H; ++y)
            Put(x, y, {c[0] - (y - top) / 6, c[1] - (y - top) / 6, c[2] - (y - top) / 8});
    }
}

void KitPainting::Rect(int x0, int y0, int w, int h, KitPaintColour c)
{
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) Put(x, y, c);
}

void KitPainting::Disc(int cx, int cy, int r, KitPaintColour c)
{
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) Put(x, y, c);
}

void KitPainting::Tree(int x, int y, int h, KitPaintColour c)
{
    Rect(x - 1, y - h / 5, 2, h / 5, {60, 40, 24});
    for (int k = 0; k < h - h / 5; ++k) {
        // For h = 30 the trunk takes 6 rows and the crown 24, widening from 3 pixels to 21.
        const int half = 1 + k * h / (3 * (h - h / 5));
        for (int dx = -half; dx <= half; ++dx) Put(x + dx, y - h + k, c);
    }
}

KitPaintColour KitPainting::At(int x, int y) const
{
    if (x < 0 || y < 0 || x >= W || y >= H) return {0, 0, 0};
    KitPaintColour c = rgb[size_t(y) * W + x];
    for (int &v : c) v = std::clamp(v, 0, 255);
    return c;
}

KitPxaFrame KitPainting::Frame() const
{
    static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    KitPxaFrame f = Kit_PxaSolidFrame(W, H, KIT_PAL_BLACK);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int level[3];
            for (int k = 0; k < 3; ++k) {
                const int v = std::clamp(rgb[size_t(y) * W + x][k], 0, 255);
                // Adds a threshold of 0 to 15 sixteenths of a step before rounding down. A value
                // of 128 is about 2.5 steps of 51, so half the cells of each 4 x 4 tile get level
                // 3 and half level 2. Exact multiples of 51 stay flat.
                level[k] = std::min(5, (v * 16 + kBayer[y & 3][x & 3] * 51) / (51 * 16));
            }
            f.indices[size_t(y) * W + x] = uint8_t(16 + 36 * level[0] + 6 * level[1] + level[2]);
        }
    return f;
}
