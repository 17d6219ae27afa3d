// The UI canvas: one 32-bit ABGR8888 software surface (640 x 480 until
// resized) that screens draw into and the platform uploads once a frame.
#pragma once
#include <cstdint>

struct SDL_Surface;
struct SDL_PixelFormat;
struct AppContext;
struct PxaFile;
struct Font;

constexpr int UI_CANVAS_WIDTH = 640;
constexpr int UI_CANVAS_HEIGHT = 480;
// Palettes mapped for the canvas treat this index as transparent.
constexpr int UI_TRANSPARENT_INDEX = 9;

// Creates the 640 x 480 canvas; 0 at once when it exists. 0 or -1.
int UI_Init();
void UI_Shutdown();
SDL_Surface *UI_GetCanvasSurface();
const SDL_PixelFormat *UI_GetPixelFormat();
// Hands the canvas to the platform's canvas upload, and shows what was put
// on the window layer (base/window_layer.h) since the last present.
void UI_PresentCanvasSurface(AppContext *app);
// A text on the window layer: drawn at the window point (x, y) in the
// font's own size, however the canvas is stretched, on a texture of its own
// just big enough for its ink in the window. 0 (nothing inked in the window
// included) or -1.
int UI_WindowLayerText(AppContext *app, const Font *font, int x, int y, const char *text);
// What was put on the window layer since the last present is not shown
// (a dialog drawn over the canvas afterwards covers it).
void UI_DropWindowLayer();
// Recreates the canvas at a new size (kept when the size is the same) and
// asks the platform to recreate its canvas texture. 0 when a canvas exists.
int UI_SetCanvasSize(AppContext *app, int width, int height);

// Opens a sprite file and a palette mapped to the canvas format (index 9
// transparent); falls back to the palette named by the sprite's file name
// under data/palettes/, then to a grey ramp. 0 or -1.
int UI_LoadPXAWithPalette(const char *spritePath, const char *palettePath, PxaFile **outFile,
                          uint32_t outPalette[256]);
// Pixels of frame 0 of the sequence at that position of the file's table, or
// NULL. Each out pointer may be NULL. Free with Mem_Free.
uint32_t *UI_PxaFirstFrameRGBA(const PxaFile *file, int sequenceIndex, const uint32_t palette[256], int *outWidth,
                               int *outHeight, int *outXOffset, int *outYOffset);
// Pixels of one frame of the sequence at that offset, or NULL.
uint32_t *UI_PxaFrameRGBA(const PxaFile *file, int32_t sequenceOffset, int frameIndex, const uint32_t palette[256],
                          int *outWidth, int *outHeight);

// Decoded UI art lives as long as its font, cursor set or dialog, so what one
// such file may ask for is bounded: a frame (a glyph, a cursor frame, a
// widget frame) of at most four canvases in area, and all frames of one font,
// cursor set or dialog together at most 32 canvases (39 MB). No art of the
// game comes near either; past one, the art counts as missing.
constexpr uint64_t UI_ART_MAX_FRAME_PIXELS = 4ull * UI_CANVAS_WIDTH * UI_CANVAS_HEIGHT;
constexpr uint64_t UI_ART_MAX_TOTAL_PIXELS = 32ull * UI_CANVAS_WIDTH * UI_CANVAS_HEIGHT;

struct UIArtBudget {
    uint64_t pixelsLeft;
    const char *who;  // starts every line, e.g. "Font_Load"
    char owner[128];  // the file the art belongs to, cut when longer
    int spent;        // the total was passed: nothing more is taken
};

void UI_ArtBudgetInit(UIArtBudget *budget, const char *who, const char *owner);
// 0 when a frame of that size may be decoded (its area is taken from the
// budget); -1 when it counts as missing, after one line on standard error
// naming the item ("glyph 65"). Once the total is passed, later frames are
// refused without further lines.
int UI_ArtBudgetTake(UIArtBudget *budget, int width, int height, const char *item);
