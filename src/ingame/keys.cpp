// Stand-in until key bindings are built: the arrow keys pan, Escape and F10
// open the game menu; no file is read.
#include "ingame/keys.h"

#include <SDL.h>

#include <initializer_list>

void Keys_LoadSettings(void) {}

void Keys_PanDirection(const uint8_t *keys, int *outDx, int *outDy)
{
    int dx = 0, dy = 0;
    if (keys) {
        dx = int(keys[SDL_SCANCODE_RIGHT] != 0) - int(keys[SDL_SCANCODE_LEFT] != 0);
        dy = int(keys[SDL_SCANCODE_DOWN] != 0) - int(keys[SDL_SCANCODE_UP] != 0);
    }
    if (outDx) *outDx = dx;
    if (outDy) *outDy = dy;
}

int Keys_MenuPressed(const uint8_t *keys, const uint8_t *previous)
{
    if (!keys || !previous) return 0;
    for (SDL_Scancode code : {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_F10})
        if (keys[code] && !previous[code]) return 1;
    return 0;
}
