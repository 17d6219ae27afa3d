// The battle HUD: its layout over the canvas, the rectangles the views and
// overlays use, and the text lines over the battle view.
#pragma once
#include <cstdint>

struct AppContext;
struct CanvasRect;
struct GameWorld;

// Battle scroll defaults: 1200 pixels a second, Shift triples, 16-pixel edge.
void HUD_InitScrollSettings(void);
int HUD_GetScrollSpeed(void);
int HUD_GetShiftFactor(void);
int HUD_GetEdgeMargin(void);
// The canvas area in which dialogs centre themselves.
void HUD_GetScreenArea(int *x, int *y, int *w, int *h);
// Lays the HUD out for the local player's side over a canvas of this size
// and stores the battle view's size in window pixels as the world's view
// size.
void HUD_Load(AppContext *app, GameWorld *world, int side, int canvasW, int canvasH);
// 1 and the battle view in canvas pixels, or 0 without a HUD.
int HUD_GetViewRect(CanvasRect *out);
// 1 and the battle view, or the minimap box, in window pixels, or 0.
int HUD_GetViewWindowRect(AppContext *app, CanvasRect *out);
int HUD_GetMinimapWindowRect(AppContext *app, CanvasRect *out);
// The 3D view's viewport hook while it is on, NULL off.
using HudViewportHook = void (*)(int x, int y, int w, int h);
void HUD_SetView3D(int on, HudViewportHook hook);
void HUD_Draw(AppContext *app);
// Text line n over the battle view (8 pixels in, 8 + 18 x n down).
void HUD_DrawTextLine(AppContext *app, int line, const char *text);
// The line last drawn at n this frame ("" none); lines are forgotten when
// HUD_Draw starts a frame.
const char *HUD_GetTextLine(int line);
void HUD_Unload(void);
