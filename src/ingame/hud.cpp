// Stand-in until the battle HUD is built: it lays out the built-in 640x480
// rectangles over the canvas (no HUD dialog, no panels drawn) and keeps the
// text lines of a frame without drawing them.
#include "ingame/hud.h"

#include <SDL.h>

#include "base/appcontext.h"
#include "base/canvas_scale.h"
#include "base/platform.h"
#include "base/view_geometry.h"
#include "core/text.h"
#include "data/canvas.h"
#include "world/world.h"

static int s_scrollSpeed;
static int s_shiftFactor;
static int s_edgeMargin;
static int s_loaded;
static HudLayout s_layout;
static char s_lines[4][128];

void HUD_InitScrollSettings(void)
{
    s_scrollSpeed = 1200;
    s_shiftFactor = 3;
    s_edgeMargin = 16;
}

int HUD_GetScrollSpeed(void) { return s_scrollSpeed; }
int HUD_GetShiftFactor(void) { return s_shiftFactor; }
int HUD_GetEdgeMargin(void) { return s_edgeMargin; }

void HUD_GetScreenArea(int *x, int *y, int *w, int *h)
{
    SDL_Surface *canvas = UI_GetCanvasSurface();
    if (x) *x = 0;
    if (y) *y = 0;
    if (w) *w = canvas ? canvas->w : 640;
    if (h) *h = canvas ? canvas->h : 480;
}

void HUD_Load(AppContext *app, GameWorld *world, int side, int canvasW, int canvasH)
{
    (void)side;
    HUD_ComputeLayout(nullptr, canvasW, canvasH, &s_layout);
    s_loaded = 1;
    CanvasRect window{};
    if (world && HUD_GetViewWindowRect(app, &window)) {
        world->viewWidth = window.w;
        world->viewHeight = window.h;
    }
}

int HUD_GetViewRect(CanvasRect *out)
{
    if (!s_loaded) return 0;
    if (out) *out = CanvasRect{s_layout.view.x, s_layout.view.y, s_layout.view.w, s_layout.view.h};
    return 1;
}

static int ToWindow(AppContext *app, const HudRect &r, CanvasRect *out)
{
    if (!s_loaded) return 0;
    const int ww = app && app->windowW > 0 ? app->windowW : s_layout.canvasW;
    const int wh = app && app->windowH > 0 ? app->windowH : s_layout.canvasH;
    CanvasRect scaled{};
    Rect_ScaleRoundUp(ww, wh, s_layout.canvasW, s_layout.canvasH, r.x, r.y, r.w, r.h, &scaled);
    if (out) *out = scaled;
    return 1;
}

int HUD_GetViewWindowRect(AppContext *app, CanvasRect *out) { return ToWindow(app, s_layout.view, out); }
int HUD_GetMinimapWindowRect(AppContext *app, CanvasRect *out) { return ToWindow(app, s_layout.minimap, out); }

void HUD_SetView3D(int, HudViewportHook) {}

void HUD_Draw(AppContext *)
{
    for (auto &line : s_lines) line[0] = 0;
}

void HUD_DrawTextLine(AppContext *, int line, const char *text)
{
    if (line < 0 || line >= 4) return;
    Text_Copy(s_lines[line], sizeof s_lines[line], text ? text : "");
}

const char *HUD_GetTextLine(int line) { return line >= 0 && line < 4 ? s_lines[line] : ""; }

void HUD_Unload(void)
{
    s_loaded = 0;
    s_layout = HudLayout{};
    for (auto &line : s_lines) line[0] = 0;
}
