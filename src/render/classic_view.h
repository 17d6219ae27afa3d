// The classic 2D battle view, and the table through which the battle screen
// draws, picks and scrolls whichever view is current.
#pragma once
#include <cstdint>

struct AppContext;
struct CanvasRect;
struct GameWorld;

// One constant table per view; the battle screen keeps a pointer to the
// current one.
struct ViewBackend {
    const char *name;  // "classic" or "3d"
    int (*init)(AppContext *app);  // 0 usable
    void (*shutdown)(AppContext *app);
    // Draws one frame into the renderer's current target; view is the window
    // rectangle the HUD leaves to the battle (already clipped to), or NULL.
    void (*draw)(GameWorld *world, AppContext *app, const CanvasRect *view);
    // Window point to world point: 1, or 0 when there is none. The views
    // draw in window pixels, so the point is the window's, not the canvas's
    // (the two differ where the canvas is stretched over the window).
    int (*screen_to_world)(GameWorld *world, AppContext *app, int x, int y, int32_t *outX, int32_t *outZ);
    // Unit slot under the window point, or -1.
    int (*pick_unit)(GameWorld *world, AppContext *app, int x, int y);
    // Moves the view by a canvas-pixel delta.
    void (*scroll)(GameWorld *world, int dx, int dy);
};

const ViewBackend *ClassicView_GetBackend(void);

// Any nonzero flag stores 1.
void ClassicView_SetFogClouds(int flag);
// Fog clouds drift by simulation ticks instead of wall-clock time.
void ClassicView_SetFogSimClock(int flag);
void ClassicView_SetOverlays(int flag);
// The unit (or -1) the overlays treat like a selected one.
void ClassicView_SetHoverUnit(int slot);

int ClassicView_GetFogClouds();  // for tests
int ClassicView_GetOverlays();
int ClassicView_GetHoverUnit();

void ClassicView_Shutdown(AppContext *app);
void ClassicView_Draw(GameWorld *world, AppContext *app, const CanvasRect *view);
int ClassicView_ScreenToWorld(GameWorld *world, AppContext *app, int x, int y, int32_t *outX, int32_t *outZ);
int ClassicView_PickUnit(GameWorld *world, AppContext *app, int x, int y);
void ClassicView_Scroll(GameWorld *world, int dx, int dy);
// One axis of the scroll position kept in 0..max(0, map - view).
int32_t ClassicView_ClampScroll(int32_t value, int32_t map, int32_t view);
// The cloud clock of a frame in milliseconds: tick x 1000 / 60 on the
// simulation clock, else the SDL tick count.
uint32_t ClassicView_FogClock(int simClock, int32_t tick);
