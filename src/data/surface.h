// Copying 32-bit pixel blocks into 32-bit software surfaces (the UI canvas).
#pragma once
#include <cstdint>

struct SDL_Surface;
struct SDL_Rect;

// Clipped copy of width x height pixels with the top-left at (x, y). With an
// alpha mask in the surface format only pixels nonzero under it are written
// (they replace the destination); without one every pixel is copied.
void Surface_BlitPixels(SDL_Surface *surface, int x, int y, const uint32_t *pixels, int width, int height);
// Nearest-neighbour scaled copy into the destination rectangle.
// For tests.
void Surface_BlitPixelsScaled(SDL_Surface *surface, const SDL_Rect *dest, const uint32_t *pixels, int width,
                              int height);
// The same, drawing only the rectangle's first columnLimit columns (a bar
// filled part way); columnLimit >= dest->w draws them all, <= 0 nothing.
void Surface_BlitPixelsScaledColumns(SDL_Surface *surface, const SDL_Rect *dest, const uint32_t *pixels, int width,
                                     int height, int columnLimit);
