#include "data/surface.h"

#include <SDL2/SDL.h>

#include <algorithm>

namespace {

// Locks when the surface needs it; unlocks on leaving.
struct SurfaceLock {
    SDL_Surface *surface;
    bool ok;
    explicit SurfaceLock(SDL_Surface *s) : surface(s), ok(SDL_LockSurface(s) == 0) {}
    ~SurfaceLock()
    {
        if (ok)
            SDL_UnlockSurface(surface);
    }
};

inline uint32_t *RowOf(SDL_Surface *s, int y) { return (uint32_t *)((uint8_t *)s->pixels + (size_t)y * s->pitch); }

}  // namespace

void Surface_BlitPixels(SDL_Surface *surface, int x, int y, const uint32_t *pixels, int width, int height)
{
    if (!surface || !pixels || width <= 0 || height <= 0 || surface->format->BytesPerPixel != 4)
        return;
    // Clip the source rectangle to the surface on all four sides, in 64 bits
    // so that far-off positions cannot overflow.
    const int64_t x0 = x > 0 ? x : 0, y0 = y > 0 ? y : 0;
    const int64_t x1 = std::min<int64_t>((int64_t)x + width, surface->w);
    const int64_t y1 = std::min<int64_t>((int64_t)y + height, surface->h);
    if (x1 <= x0 || y1 <= y0)
        return;
    const int sx = (int)(x0 - x), sy = (int)(y0 - y), w = (int)(x1 - x0), h = (int)(y1 - y0);
    x = (int)x0;
    y = (int)y0;
    SurfaceLock lock(surface);
    if (!lock.ok)
        return;
    const uint32_t amask = surface->format->Amask;
    for (int j = 0; j < h; j++) {
        const uint32_t *src = pixels + (size_t)(sy + j) * width + sx;
        uint32_t *dst = RowOf(surface, y + j) + x;
        if (!amask) {
            SDL_memcpy(dst, src, (size_t)w * 4);
            continue;
        }
        // A select rather than a branch, so that the loop vectorises.
        for (int i = 0; i < w; i++)
            dst[i] = (src[i] & amask) ? src[i] : dst[i];
    }
}

void Surface_BlitPixelsScaled(SDL_Surface *surface, const SDL_Rect *dest, const uint32_t *pixels, int width,
                              int height)
{
    if (dest)
        Surface_BlitPixelsScaledColumns(surface, dest, pixels, width, height, dest->w);
}

void Surface_BlitPixelsScaledColumns(SDL_Surface *surface, const SDL_Rect *dest, const uint32_t *pixels, int width,
                                     int height, int columnLimit)
{
    if (!surface || !dest || !pixels || width <= 0 || height <= 0)
        return;
    if (dest->w == width && dest->h == height && columnLimit >= dest->w) {
        Surface_BlitPixels(surface, dest->x, dest->y, pixels, width, height);
        return;
    }
    if (surface->format->BytesPerPixel != 4 || dest->w <= 0 || dest->h <= 0 || columnLimit <= 0)
        return;
    SurfaceLock lock(surface);
    if (!lock.ok)
        return;
    const uint32_t amask = surface->format->Amask;
    const uint32_t test = amask ? amask : 0xFFFFFFFFu;
    // Only the rows and columns of the rectangle that land on the surface are
    // visited: a rectangle stretched far past it costs no more than the surface.
    const int columns = std::min(columnLimit, dest->w);
    const int i0 = (int)std::clamp<int64_t>(-(int64_t)dest->y, 0, dest->h);
    const int i1 = (int)std::clamp<int64_t>((int64_t)surface->h - dest->y, 0, dest->h);
    const int j0 = (int)std::clamp<int64_t>(-(int64_t)dest->x, 0, columns);
    const int j1 = (int)std::clamp<int64_t>((int64_t)surface->w - dest->x, 0, columns);
    for (int i = i0; i < i1; i++) {
        const uint32_t *src = pixels + (size_t)((int64_t)height * i / dest->h) * width;
        uint32_t *dst = RowOf(surface, dest->y + i);
        for (int j = j0; j < j1; j++) {
            uint32_t p = src[(int64_t)width * j / dest->w];
            if (p & test)
                dst[dest->x + j] = p;
        }
    }
}
