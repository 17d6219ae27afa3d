// The SDL platform layer: the one window, its renderer, the canvas texture the
// screens' offscreen canvas is uploaded into, and each frame's input.
#pragma once
#include <cstdint>

struct SDL_Surface;
struct AppContext;

// Display settings built at start-up from defaults, settings and the command
// line, and handed to VGR_Platform_Init.
struct DisplayConfig {
    int32_t windowW;
    int32_t windowH;
    int32_t canvasW;
    int32_t canvasH;
    int32_t fullscreen;
    int32_t vsync;
    int32_t integerScaling;
    int32_t softwareRenderer;
    const char *rendererName;  // SDL render driver; NULL for SDL's choice
    int32_t battleScale;       // 1 "original", 0 "fit"
    int32_t pixelSize;
};

// One entry of the display-mode list the options screen offers.
struct DisplayModeEntry {
    int32_t width;
    int32_t height;
    int32_t value;
};

struct CanvasRect {
    int32_t x, y, w, h;
};

void Platform_DefaultConfig(DisplayConfig *config);
int VGR_Platform_Init(AppContext *app, const DisplayConfig *config);  // 0 / -1
void Platform_Shutdown(AppContext *app);
int Platform_PumpEvents(AppContext *app);  // 0 when the user asked to quit
// 1 while the key (SDL scancode) is held in the frame last pumped; for code
// that is handed no application record.
int Platform_KeyHeld(int scancode);
void Platform_Clear(AppContext *app);
void Platform_Present(AppContext *app);
int Platform_GetWindowSize(AppContext *app, int *outW, int *outH);  // returns the height (for tests)
int Platform_WindowToCanvas(AppContext *app, int x, int y, int *outX, int *outY);
int Platform_GetMouse(AppContext *app, int *outX, int *outY);  // 1 while the left button is down
// The window point of this frame's edge of a button (INPUT_LEFT..): its press
// or its release, else the pointer's when the button did not change. 1 when
// that point lies in the window; a press dropped by focus loss lies nowhere.
int Platform_ButtonPoint(const AppContext *app, int button, int *outX, int *outY);
void Platform_CanvasRectToWindow(CanvasRect *out, AppContext *app, CanvasRect rect);
void Platform_BattleViewSize(AppContext *app, int *outW, int *outH);
void Platform_SetCanvasSize(AppContext *app, int w, int h);
void Platform_UploadCanvas(AppContext *app, SDL_Surface *surface);
// The canvas over the whole window, then the window layer over it
// (base/window_layer.h): what a present shows.
void Platform_ComposeWindow(AppContext *app);
void Platform_SetBattleScale(AppContext *app, int original, int pixelSize);
int Platform_ApplyResolution(AppContext *app, int w, int h);  // 0 / -1
int Platform_ListDisplayModes(AppContext *app, DisplayModeEntry *out, int capacity);
int Platform_AddDisplayMode(DisplayModeEntry *entries, int count, int capacity, int w, int h, int value);
void Platform_UpdateScale(AppContext *app);
void Platform_UpdateCanvasFilter(AppContext *app);
int Platform_UiScale(void);  // for tests
// Puts a text on the system clipboard; 0 / -1.
int Platform_SetClipboardText(const char *text);
