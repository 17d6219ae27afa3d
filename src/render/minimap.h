// The battle minimap.
// Stand-in until the rendering module is built: only its teardown.
#pragma once

struct AppContext;

// Frees the minimap's textures and blip frames; harmless when none is loaded.
void Minimap_Free(AppContext *app);
