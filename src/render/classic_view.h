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
    // Draws one frame; view is the window rectangle the HUD leaves to the
    // battle (already clipped to), or NULL.
    void (*draw)(GameWorld *world, AppContext *app, const CanvasRect *view);
    int (*screenToWorld)(GameWorld *world, AppContext *app, int x, int y, int32_t *outX, int32_t *outZ);
    int (*pickUnit)(GameWorld *world, AppContext *app, int x, int y);
    void (*scroll)(GameWorld *world, int dx, int dy);
};

const ViewBackend *ClassicView_GetBackend(void);
void ClassicView_SetFogClouds(int flag);
// Fog clouds drift by simulation ticks instead of wall-clock time.
void ClassicView_SetFogSimClock(int flag);
void ClassicView_SetOverlays(int flag);
void ClassicView_SetHoverUnit(int slot);
