// Shadows and the light layer of the classic view. Shadows go as opaque
// black shapes into an offscreen layer that is laid over the scene once at
// alpha 115, so overlapping shadows never darken twice. The light layer
// turns a model into a flat silhouette: white for a unit in whiteout, the
// side palette's moving pattern for a building under construction.
#pragma once
#include <cstdint>

struct AppContext;
struct BakedMesh;
struct GameWorld;
struct SDL_Rect;
struct SDL_Texture;
struct Unit;

constexpr int SHADOW_ALPHA = 115;

// Grows the rectangle (empty: width or height 0) by float corners.
void Rect_UnionFloat(SDL_Rect *rect, float x0, float y0, float x1, float y1);

int ShadowLayer_Begin(AppContext *app, SDL_Texture **outSaved);
void ShadowLayer_End(AppContext *app, SDL_Texture *saved, const SDL_Rect *rect);
void Units_DrawShadows(GameWorld *world, AppContext *app, const int32_t *slots, int count, int airborne);
void Features_DrawModelShadows(GameWorld *world, AppContext *app);
void Mesh_ProjectUnitShadow(const BakedMesh *mesh, GameWorld *world, const Unit *unit, float scale, int base);
void Mesh_DrawShadowTriangles(AppContext *app, const BakedMesh *mesh, int instances, SDL_Rect *rect);
void Units_DrawSpriteShadow(AppContext *app, GameWorld *world, const Unit *unit, SDL_Rect *rect);

int LightLayer_Begin(AppContext *app);
void LightLayer_Add(AppContext *app, const BakedMesh *mesh, int vertexTotal, const int rect[4]);
void LightLayer_Flush(AppContext *app);
// How many flushes composited something (tests).
int LightLayer_CompositeCount();
void Units_DrawWhiteout(AppContext *app, const BakedMesh *mesh, const Unit *unit, int vertexTotal);
// The build glow over the chunk's projected vertices.
void Units_DrawBuildGlow(AppContext *app, const BakedMesh *mesh, int vertexTotal, int alpha, const uint32_t *palette);
// 256 x 256 colours of the palette's pattern at a phase.
void LightPattern_Generate(uint32_t *out, const uint32_t *palette, int phase);
