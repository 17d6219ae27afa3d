// What every layer needs from the program: the application record each
// screen receives, the screen ids and the operations of one screen. The
// program itself (start-up, the frame loop) lives in app/.
#pragma once
#include <cstdint>
#include "core/clock.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

using ScreenId = int32_t;
enum : ScreenId {
    SCREEN_EXIT = -1,
    SCREEN_MAIN_MENU = 0,
    SCREEN_SKIRMISH_LOBBY = 1,
    SCREEN_LOADING = 2,
    SCREEN_IN_GAME = 3,
    SCREEN_MOVIE = 4,
    SCREEN_OPTIONS = 5,
    SCREEN_CAMPAIGN = 6,
    SCREEN_MULTIPLAYER = 7,
    SCREEN_SELECT_GAME = 8,
    SCREEN_COUNT = 9
};

// What the player did, as the platform saw it in one frame's events. Screens
// read input only from here (never SDL's own keyboard or mouse state), so a
// script that posts events drives them like a person would.
struct FrameInputRecord {
    uint8_t keys[512];          // by SDL scancode, nonzero while held this frame
    uint8_t previousKeys[512];  // the frame before's copy
    int32_t windowX, windowY;   // pointer in window pixels
    int32_t pointerX, pointerY; // pointer in canvas pixels, -1 outside the canvas
    int32_t inWindow;           // the window has the pointer
    // Left, right, middle as this frame shows them. A frame shows at most
    // one edge of any button: presses and releases the platform received
    // are shown one a frame in the order they came over all buttons, so a
    // press and release inside one frame show as down now and up in the
    // next, two quick clicks stay two clicks, and a left click finished
    // before a right press shows finished before it. A reader that acts on
    // each change against the frame before sees every press and release
    // once, in order.
    uint8_t buttons[3];
    uint8_t previousButtons[3];
    // Where this frame's edge of each button happened, in window pixels:
    // the press of a button that went down, the release of one that came
    // up. The pointer otherwise. Acting on the edge here, not on the
    // pointer, keeps a quick click where it was made when the pointer moves
    // on in the same frame.
    int32_t edgeX[3], edgeY[3];
    uint8_t edgeInWindow[3];
    // The button shows up this frame because the window lost the focus
    // while it was held: the press was never finished, and there is no
    // release to act on.
    uint8_t abandoned[3];
    int32_t wheel;              // steps this frame, positive away from the user
    char text[64];              // printable ASCII typed this frame
    int32_t focused;
};

enum { INPUT_LEFT = 0, INPUT_RIGHT = 1, INPUT_MIDDLE = 2 };

struct AppContext {
    // Platform part (window .. dpiMode): cleared by VGR_Platform_Init and
    // Platform_Shutdown.
    SDL_Window *window;
    SDL_Renderer *renderer;
    int32_t rendererGeneration;  // 1 for the first renderer of the run
    // Input of the current frame, cleared by every Platform_PumpEvents.
    uint8_t enterPressed;        // auto-repeat ignored
    uint8_t escapePressed;
    uint8_t backspacePressed;
    uint8_t upCount;             // key-downs incl. repeats, saturating at 255
    uint8_t downCount;
    uint8_t pageUpCount;
    uint8_t pageDownCount;
    uint8_t homeCount;
    uint8_t endCount;
    int32_t wheel;               // steps this frame, positive away from the user
    SDL_Texture *canvasTexture;  // streaming ABGR8888
    int32_t windowW, windowH;
    int32_t canvasW, canvasH;
    float scale;                 // canvas-to-window
    int32_t offsetX, offsetY;    // window position of the canvas's top-left
    char text[64];               // printable ASCII typed this frame
    int32_t textLen;
    uint8_t textDropped;         // typed letters outside printable ASCII were left out
    int32_t fullscreen;
    int32_t focused;
    int32_t softwareRenderer;
    int32_t integerScaling;
    int32_t vsync;
    int32_t battleScale;         // 1 "original", 0 "fit"
    int32_t pixelSize;
    int32_t dpiMode;             // the battle scale the window was created with
    FrameInputRecord input;      // this frame's keys, pointer and buttons
    // Whole-run part.
    SimClock clock;
    ScreenId screen;
    // One flag per screen, set while it is open.
    int32_t initMainMenu;
    int32_t initSkirmishLobby;
    int32_t initOptions;
    int32_t initLoading;
    int32_t initMovie;
    int32_t initCampaign;
    int32_t initMultiplayer;
    int32_t initSelectGame;
    int32_t initInGame;
    int32_t quit;
};

// The three operations of one screen. Init returns 0 on success; Frame gets
// the last real frame time and returns the next screen (its own id to stay).
struct ScreenOps {
    int (*init)(AppContext *app);
    ScreenId (*frame)(AppContext *app, float seconds);
    void (*close)(void);
};
