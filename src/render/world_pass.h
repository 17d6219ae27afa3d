// The classic view's object pass: shadows, corpses, ground decals,
// particles, the units in depth order with the feature sprites that stand
// in front of them drawn again over them, projectiles, health bars and the
// free particles on top. A painter's order without a depth buffer: units
// sorted by ground row, equal neighbours drawn as one batch.
#pragma once
#include <cstdint>

struct AppContext;
struct BakedMesh;
struct FeatureSprite;
struct GameWorld;
struct SDL_Rect;
struct SDL_Renderer;
struct SDL_Texture;
struct Unit;

constexpr int WORLDPASS_MAX_UNITS = 8192;
constexpr int WORLDPASS_SPRITE_CACHE = 128;

// Registers the feature drawing and the cache release with the units.
void ClassicView_Register();

void Units_DrawWorld(GameWorld *world, AppContext *app);
// Fills the visible list in depth order; its count.
int Units_CollectVisible(GameWorld *world);
const int32_t *Units_VisibleUnits(int *outCount);  // for tests
void Units_DrawSorted(AppContext *app, GameWorld *world, int count);
void Units_DrawBatch(AppContext *app, GameWorld *world, int defIndex, int colour, const int32_t *slots, int count);
// The glow of a frame under construction: 0 at the start, 255 half built,
// 0 complete.
int Units_BuildGlowAlpha(int hp, int maxHp);
// Depth row of a unit: its cell row, the largest value in flight.
int32_t Units_DrawDepth(const Unit *u);

void Features_BuildDeferredSprites(GameWorld *world);
void Units_DrawDeferredSprites(AppContext *app, int depth);
void Features_DrawSprites(GameWorld *world, AppContext *app);
int Features_ScreenPosition(GameWorld *world, int index, int *outX, int *outY);
SDL_Texture *Units_SpriteTexture(SDL_Renderer *renderer, const FeatureSprite *sprite, int frame);
void Units_ReleaseSpriteTextures();
void Sprite_DrawFrameOnce(SDL_Renderer *renderer, const FeatureSprite *sprite, int frame, int x, int y, int shadow);
void Mesh_AddScreenBounds(const BakedMesh *mesh, int base);
int Units_DrawRectCount();  // for tests

void Units_DrawSelectionMarkers(GameWorld *world, AppContext *app);

// A unit's health bar: 1 and its black back and coloured fill (fill width
// 0 when nothing is left to show), 0 when it shows none.
struct HealthBar {
    int32_t x, y, fillWidth;
    uint8_t r, g, b;
};
int Units_HealthBarFor(GameWorld *world, int slot, HealthBar *out);
void Units_DrawHealthBars(GameWorld *world, AppContext *app);
void Units_ToggleDamageBars();
// Whether the viewer may see a unit that is not the local player's (the
// cloak and fog test of the visible list).
int Units_ViewerSees(GameWorld *world, const Unit *u);

// Per-frame facts of the pass for the effect and shadow layers.
int Units_HasParticlesThisFrame(int slot);
uint32_t WorldPass_FrameCounter();
