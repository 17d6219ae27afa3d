// Texture atlases of unit and effect art.
// Stand-in until the rendering module is built: only its teardown.
// The units layer reaches the atlas's texture lookup only through
// Obj3D_SetTextureLookup (units/obj3d.h): the atlas registers
// TexAtlas_GetTexture there when it starts; until then nothing is found.
#pragma once

struct AppContext;

// Frees every atlas with its textures, entries, animations and palettes.
void TexAtlas_FreeAll(AppContext *app);
