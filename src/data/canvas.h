// The UI canvas: one 32-bit ABGR8888 software surface (640 x 480 until
// resized) that screens draw into and the platform uploads once a frame.
#pragma once
#include <cstdint>

struct SDL_Surface;
struct SDL_PixelFormat;
struct AppContext;
struct PxaFile;

constexpr int UI_CANVAS_WIDTH = 640;
constexpr int UI_CANVAS_HEIGHT = 480;
// Palettes mapped for the canvas treat this index as transparent.
constexpr int UI_TRANSPARENT_INDEX = 9;

// Creates the 640 x 480 canvas; 0 at once when it exists. 0 or -1.
int UI_Init();
void UI_Shutdown();
SDL_Surface *UI_GetCanvasSurface();
const SDL_PixelFormat *UI_GetPixelFormat();
// Hands the canvas to the platform's canvas upload.
void UI_PresentCanvasSurface(AppContext *app);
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
