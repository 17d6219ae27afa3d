// The battle minimap.
// Stand-in until the rendering module is built: it draws nothing.
#pragma once

struct AppContext;

void Minimap_Init(AppContext *app);
void Minimap_Draw(AppContext *app);
// The full-screen radar.
int Minimap_IsBlipMode(void);
// Frees the minimap's textures and blip frames; harmless when none is loaded.
void Minimap_Free(AppContext *app);
