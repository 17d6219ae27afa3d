// The battle HUD's start-up settings and screen area.
#pragma once

// Battle scroll defaults: 1200 pixels a second, Shift triples, 16-pixel edge.
void HUD_InitScrollSettings(void);
// The canvas area in which dialogs centre themselves.
void HUD_GetScreenArea(int *x, int *y, int *w, int *h);
