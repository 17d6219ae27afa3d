// What a screen that is not built yet shows once it has been entered: a
// cleared canvas with a line saying so and a line on how to go back, so that
// the previous screen's picture does not stay up as if the program had hung.
#pragma once

struct AppContext;

// Draws the two lines centred on the canvas and presents it. The font is
// loaded on first use; without it the canvas is only cleared.
void StandIn_DrawNotice(AppContext *app, const char *line, const char *hint);
// Frees the font; the next notice loads it again.
void StandIn_Release(void);
