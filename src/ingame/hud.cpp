// Stand-in until the battle HUD is built: it keeps the scroll defaults and
// answers the whole canvas as the screen area.
#include "ingame/hud.h"
#include <SDL.h>
#include "data/canvas.h"

static int s_scrollSpeed;
static int s_shiftFactor;
static int s_edgeMargin;

void HUD_InitScrollSettings(void)
{
    s_scrollSpeed = 1200;
    s_shiftFactor = 3;
    s_edgeMargin = 16;
}

void HUD_GetScreenArea(int *x, int *y, int *w, int *h)
{
    SDL_Surface *canvas = UI_GetCanvasSurface();
    if (x) *x = 0;
    if (y) *y = 0;
    if (w) *w = canvas ? canvas->w : 640;
    if (h) *h = canvas ? canvas->h : 480;
}
