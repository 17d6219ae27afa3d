/*
 * Sets up and tears down an SDL software renderer over a memory surface, and reads pixels back
 * from it. Open fills the AppContext that drawing code uses, with canvas and window the same size
 * at scale 1; the pixel probes flush before they read.
 */
#include "support/soft_renderer.h"

#include <SDL2/SDL.h>

// Far above the platform's own counter, so a cache never mistakes a test
// renderer for the program's.
static int32_t s_nextGeneration = 1000;

void SoftRendererTest::Open(int width, int height)
{
    Close();
    target = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ABGR8888);
    ASSERT_NE(target, nullptr) << SDL_GetError();
    app.renderer = SDL_CreateSoftwareRenderer(target);
    ASSERT_NE(app.renderer, nullptr) << SDL_GetError();
    app.rendererGeneration = s_nextGeneration++;
    app.windowW = app.canvasW = width;
    app.windowH = app.canvasH = height;
    app.scale = 1.0f;
    SDL_SetRenderDrawColor(app.renderer, 0, 0, 0, 255);
    SDL_RenderClear(app.renderer);
}

void SoftRendererTest::Close()
{
    // The renderer goes before the surface it draws into.
    if (app.renderer) SDL_DestroyRenderer(app.renderer);
    if (target) SDL_FreeSurface(target);
    // Cleared so that a repeated Close, as from Open or TearDown, frees nothing twice.
    app.renderer = nullptr;
    target = nullptr;
}

void SoftRendererTest::Flush()
{
    if (app.renderer) SDL_RenderFlush(app.renderer);
}

Rgba SoftRendererTest::Pixel(int x, int y)
{
    Flush();
    return PixelAt(target, x, y);
}

testing::AssertionResult SoftRendererTest::PixelIs(int x, int y, Rgba want, int tolerance)
{
    Flush();
    return ::PixelIs(target, x, y, want, tolerance);
}
