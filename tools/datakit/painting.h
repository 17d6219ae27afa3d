// A picture painted in RGB and written in the kit palette's colour cube,
// with an ordered dither so that skies and grounds shade smoothly: the
// campaign's chapter pictures and the loading screen's backdrop.
#pragma once
#include <array>
#include <vector>

#include "datakit/pxa.h"

using KitPaintColour = std::array<int, 3>;

struct KitPainting {
    int W, H;
    std::vector<KitPaintColour> rgb;

    KitPainting(int width, int height) : W(width), H(height), rgb(size_t(width) * height) {}

    void Put(int x, int y, KitPaintColour c);
    // From colour a at row y0 to colour b at row y1, across the whole width.
    void Gradient(int y0, int y1, KitPaintColour a, KitPaintColour b);
    // Everything below the line through the points (x ascending), darker
    // further down.
    void Land(const std::vector<std::array<int, 2>> &points, KitPaintColour c);
    void Rect(int x0, int y0, int w, int h, KitPaintColour c);
    void Disc(int cx, int cy, int r, KitPaintColour c);
    // A fir: a triangle on a short trunk, its foot at (x, y).
    void Tree(int x, int y, int h, KitPaintColour c);
    // The colour at a point, each channel in 0..255 (black outside).
    KitPaintColour At(int x, int y) const;

    // The picture in the colour cube's indices (16 + 36 r + 6 g + b).
    KitPxaFrame Frame() const;
};
