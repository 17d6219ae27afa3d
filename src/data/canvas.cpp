/*
 * Owns the single offscreen surface that the UI draws into, and turns sprite files into pixels
 * that match it. UI_Init creates the surface, UI_SetCanvasSize may replace it,
 * UI_PresentCanvasSurface uploads it together with the window layer, and UI_Shutdown frees it.
 * Text for the window layer bypasses the canvas and gets a temporary surface of its own. The
 * sprite functions open a file with a mapped palette and decode frames from it, and the art budget
 * limits how many pixels a loader may decode.
 */
#include "data/canvas.h"

#include <SDL2/SDL.h>

#include <cstdio>

#include "base/appcontext.h"
#include "base/platform.h"
#include "base/window_layer.h"
#include "core/mem.h"
#include "core/text.h"
#include "data/font.h"
#include "data/palette.h"
#include "data/sprite.h"

namespace {
// NULL before UI_Init and after UI_Shutdown. UI_GetCanvasSurface and UI_GetPixelFormat hand out
// pointers into it, which go stale when it is freed or replaced.
SDL_Surface *g_Canvas = nullptr;

SDL_Surface *NewCanvasSurface(int width, int height)
{
    return SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ABGR8888);
}
}  // namespace

int UI_Init()
{
    if (g_Canvas)
        return 0;
    g_Canvas = NewCanvasSurface(UI_CANVAS_WIDTH, UI_CANVAS_HEIGHT);
    if (!g_Canvas) {
        fprintf(stderr, "UI_Init: failed to create offscreen surface: %s\n", SDL_GetError());
        return -1;
    }
    return 0;
}

void UI_Shutdown()
{
    if (g_Canvas)
        SDL_FreeSurface(g_Canvas);
    g_Canvas = nullptr;
    WindowLayer_Drop();
}

SDL_Surface *UI_GetCanvasSurface() { return g_Canvas; }

const SDL_PixelFormat *UI_GetPixelFormat() { return g_Canvas ? g_Canvas->format : nullptr; }

void UI_PresentCanvasSurface(AppContext *app)
{
    if (g_Canvas && app) {
        Platform_UploadCanvas(app, g_Canvas);
        WindowLayer_Show();
    } else {
        // Without a canvas or app nothing is shown, so the layer is emptied here; otherwise its
        // old texts would turn up at a later present.
        WindowLayer_Drop();
    }
}

int UI_WindowLayerText(AppContext *app, const Font *font, int x, int y, const char *text)
{
    SDL_Rect ink{};
    if (!app || !font || !text || app->windowW <= 0 || app->windowH <= 0)
        return -1;
    // No ink means there is nothing to show, which counts as success.
    if (Font_InkBox(font, text, x, y, &ink) != 0)
        return 0;
    // Only the part in the window: a text run far off it makes no large
    // texture.
    const SDL_Rect window{0, 0, app->windowW, app->windowH};
    SDL_Rect part{};
    if (!SDL_IntersectRect(&ink, &window, &part)) {
        // With no surface nothing is drawn, but a draw recorder still gets the lines of text that
        // lies outside the window.
        Font_DrawTextOn(font, nullptr, 0, 0, x, y, text);
        return 0;
    }
    SDL_Surface *surface = NewCanvasSurface(part.w, part.h);
    if (!surface)
        return -1;
    // Zero is alpha 0 in ABGR8888, so the area between the glyphs starts out transparent.
    SDL_FillRect(surface, nullptr, 0);
    // The surface's corner stands for window point (part.x, part.y). Text at x = -5 has part.x =
    // 0, so its pen starts at -5 and the surface cuts off the left edge.
    Font_DrawTextOn(font, surface, part.x, part.y, x, y, text);
    const int result = WindowLayer_Surface(app, surface, part.x, part.y);
    SDL_FreeSurface(surface);
    return result;
}

void UI_DropWindowLayer() { WindowLayer_Drop(); }

int UI_SetCanvasSize(AppContext *app, int width, int height)
{
    if (width <= 0 || height <= 0)
        return -1;
    // Only an existing canvas is replaced. Before UI_Init none is made here, and the result is -1.
    if (g_Canvas && (g_Canvas->w != width || g_Canvas->h != height)) {
        // The new surface is made before the old one is freed, so a failure leaves the old canvas
        // usable. The new one starts without the old picture.
        SDL_Surface *next = NewCanvasSurface(width, height);
        if (!next) {
            fprintf(stderr, "UI_SetCanvasSize: %dx%d failed: %s\n", width, height, SDL_GetError());
            return -1;
        }
        SDL_FreeSurface(g_Canvas);
        g_Canvas = next;
    }
    if (app)
        Platform_SetCanvasSize(app, width, height);
    return g_Canvas ? 0 : -1;
}

int UI_LoadPXAWithPalette(const char *spritePath, const char *palettePath, PxaFile **outFile, uint32_t outPalette[256])
{
    // Cleared before the argument checks, so the caller sees NULL after any failure. On success
    // the opened file is handed to the caller.
    if (outFile)
        *outFile = nullptr;
    if (!spritePath || !outFile || !outPalette)
        return -1;
    PxaFile *file = nullptr;
    if (Pxa_Open(&file, spritePath) != 0) {
        fprintf(stderr, "UI_LoadPXAWithPalette: failed to open %s\n", spritePath);
        return -1;
    }
    Palette pal;
    // A NULL or unreadable palettePath is no error: the lookup by sprite name comes next, then the
    // grey ramp, so pal is filled either way.
    bool loaded = palettePath && Palette_LoadPcx(&pal, palettePath) == 0;
    if (!loaded) {
        const char *name = Pxa_PaletteFor(spritePath);
        if (name) {
            char lookup[256];
            snprintf(lookup, sizeof lookup, "data/palettes/%s", name);
            if (Palette_LoadPcx(&pal, lookup) == 0) {
                loaded = true;
                fprintf(stderr, "UI_LoadPXAWithPalette: %s -> %s (lookup)\n", spritePath, lookup);
            }
        }
    }
    if (!loaded) {
        fprintf(stderr, "UI_LoadPXAWithPalette: failed to load palette %s (using greyscale ramp)\n",
                palettePath ? palettePath : "(none)");
        Palette_GreyRamp(&pal);
    }
    // Without a canvas the palette is mapped for the canvas's own layout.
    SDL_PixelFormat *own = nullptr;
    const SDL_PixelFormat *format = UI_GetPixelFormat();
    if (!format)
        format = own = SDL_AllocFormat(SDL_PIXELFORMAT_ABGR8888);
    Palette_MapToFormat(&pal, format, outPalette, UI_TRANSPARENT_INDEX);
    if (own)
        SDL_FreeFormat(own);
    *outFile = file;
    return 0;
}

uint32_t *UI_PxaFrameRGBA(const PxaFile *file, int32_t sequenceOffset, int frameIndex, const uint32_t palette[256],
                          int *outWidth, int *outHeight)
{
    PxaFrame frame;
    if (Pxa_GetFrame(file, sequenceOffset, frameIndex, &frame) != 0)
        return nullptr;
    uint32_t *pixels = Pxa_DecodeFrameRGBA(file, &frame, palette);
    // The sizes are written only when decoding worked; on failure the caller's variables keep
    // their old values.
    if (pixels) {
        if (outWidth)
            *outWidth = frame.width;
        if (outHeight)
            *outHeight = frame.height;
    }
    return pixels;
}

uint32_t *UI_PxaFirstFrameRGBA(const PxaFile *file, int sequenceIndex, const uint32_t palette[256], int *outWidth,
                               int *outHeight, int *outXOffset, int *outYOffset)
{
    // A missing sequence (-1) has no frames, so getting its frame fails.
    PxaFrame frame;
    if (Pxa_GetFrame(file, Pxa_SequenceAt(file, sequenceIndex), 0, &frame) != 0)
        return nullptr;
    uint32_t *pixels = Pxa_DecodeFrameRGBA(file, &frame, palette);
    if (pixels) {
        if (outWidth)
            *outWidth = frame.width;
        if (outHeight)
            *outHeight = frame.height;
        if (outXOffset)
            *outXOffset = frame.xOffset;
        if (outYOffset)
            *outYOffset = frame.yOffset;
    }
    return pixels;
}

void UI_ArtBudgetInit(UIArtBudget *budget, const char *who, const char *owner)
{
    if (!budget)
        return;
    budget->pixelsLeft = UI_ART_MAX_TOTAL_PIXELS;
    // who is kept as a pointer and must outlive the budget, while owner is copied and may be a
    // temporary buffer.
    budget->who = who ? who : "UI";
    Text_Copy(budget->owner, sizeof budget->owner, owner ? owner : "(unnamed)");
    budget->spent = 0;
}

int UI_ArtBudgetTake(UIArtBudget *budget, int width, int height, const char *item)
{
    if (!budget || width < 0 || height < 0)
        return -1;
    if (!item)
        item = "a frame";
    // Widened before multiplying, since the product of two large ints would overflow an int.
    const uint64_t area = (uint64_t)width * (uint64_t)height;
    // The frame limit is 4 x 640 x 480 = 1228800 pixels, so 1280 x 960 just fits. A larger frame
    // is refused alone: it takes nothing and does not set spent.
    if (area > UI_ART_MAX_FRAME_PIXELS) {
        fprintf(stderr, "%s: %s of %s is %d x %d pixels, more than the %llu a frame may have; left out\n",
                budget->who, item, budget->owner, width, height, (unsigned long long)UI_ART_MAX_FRAME_PIXELS);
        return -1;
    }
    if (budget->spent)
        return -1;
    // The total is 9830400 pixels, enough for eight frames of 1280 x 960. The first frame that
    // does not fit sets spent, so a smaller one after it is refused too, even if it would fit.
    if (area > budget->pixelsLeft) {
        budget->spent = 1;
        fprintf(stderr, "%s: the art of %s passes %llu pixels at %s; it and the art after it are left out\n",
                budget->who, budget->owner, (unsigned long long)UI_ART_MAX_TOTAL_PIXELS, item);
        return -1;
    }
    budget->pixelsLeft -= area;
    return 0;
}
