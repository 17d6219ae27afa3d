#include "data/surface.h"

#include <SDL2/SDL.h>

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
    // Clip the source rectangle to the surface on all four sides.
    int sx = 0, sy = 0, w = width, h = height;
    if (x < 0) {
        sx = -x;
        w += x;
        x = 0;
    }
    if (y < 0) {
        sy = -y;
        h += y;
        y = 0;
    }
    if (x + w > surface->w)
        w = surface->w - x;
    if (y + h > surface->h)
        h = surface->h - y;
    if (w <= 0 || h <= 0)
        return;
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
    if (!surface || !dest || !pixels || width <= 0 || height <= 0)
        return;
    if (dest->w == width && dest->h == height) {
        Surface_BlitPixels(surface, dest->x, dest->y, pixels, width, height);
        return;
    }
    if (surface->format->BytesPerPixel != 4 || dest->w <= 0 || dest->h <= 0)
        return;
    SurfaceLock lock(surface);
    if (!lock.ok)
        return;
    const uint32_t amask = surface->format->Amask;
    const uint32_t test = amask ? amask : 0xFFFFFFFFu;
    int i0 = dest->y < 0 ? -dest->y : 0;
    int i1 = dest->h < surface->h - dest->y ? dest->h : surface->h - dest->y;
    int j0 = dest->x < 0 ? -dest->x : 0;
    int j1 = dest->w < surface->w - dest->x ? dest->w : surface->w - dest->x;
    for (int i = i0; i < i1; i++) {
        const uint32_t *src = pixels + (size_t)((int64_t)height * i / dest->h) * width;
        uint32_t *dst = RowOf(surface, dest->y + i) + dest->x;
        for (int j = j0; j < j1; j++) {
            uint32_t p = src[(int64_t)width * j / dest->w];
            if (p & test)
                dst[j] = p;
        }
    }
}
