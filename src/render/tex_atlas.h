// Texture atlases of unit and effect art.
// Stand-in until the rendering module is built: only its teardown.
#pragma once

struct AppContext;

// Frees every atlas with its textures, entries, animations and palettes.
void TexAtlas_FreeAll(AppContext *app);
