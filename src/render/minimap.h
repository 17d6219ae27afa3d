// The battle minimap: the map's minimap art darkened by the viewing seat's
// fog, a dot for every unit the local player may see and a frame around
// the battle view; in blip mode the picture covers the battle view and
// shows radar blips. Also the pointer's world point and unit on it, and
// the save browser's thumbnails. Window pixels throughout.
#pragma once
#include <cstdint>

struct AppContext;
struct CanvasRect;
struct SDL_Rect;

// The HUD's rectangles in window pixels (the battle view also in canvas
// pixels); the in-game screen registers them, tests their own. Each
// answers 1 and the rectangle, or 0.
struct MinimapHudCalls {
    int (*minimapWindowRect)(AppContext *app, CanvasRect *out);
    int (*viewWindowRect)(AppContext *app, CanvasRect *out);
    int (*viewCanvasRect)(CanvasRect *out);
};
// NULL: no HUD (the minimap has no area).
void Minimap_SetHudCalls(const MinimapHudCalls *calls);

constexpr int MINIMAP_BLIP_KINDS = 5;
constexpr int MINIMAP_BLIP_COLOURS = 10;

// 0 when the picture exists or was made; -1 and a message otherwise.
int Minimap_Init(AppContext *app);
void Minimap_Draw(AppContext *app);
// 1 and the world point under the window point; 0 off the minimap unless
// force maps it to the nearest border.
int Minimap_ScreenToWorld(AppContext *app, int x, int y, int force, int *outX, int *outZ);
int Minimap_PickUnit(AppContext *app, int x, int y);
// width x height x 3 bytes R, G, B; 0, or -1 without a world or art.
int Minimap_RenderThumbnail(uint8_t *out, int width, int height);
void Minimap_SetBlipMode(int flag);
int Minimap_IsBlipMode();
// Frees the minimap's textures and blip frames; harmless when none is loaded.
void Minimap_Free(AppContext *app);
int Minimap_GetPictureRect(AppContext *app, SDL_Rect *out);
void Minimap_LoadBlips(AppContext *app);
// The picture fitted whole and centred in the area.
void Minimap_FitPicture(const SDL_Rect &area, int pictureWidth, int pictureHeight, SDL_Rect *out);
// The blip kind 0..4 of a definition (NULL: 0).
struct UnitDef;
int Minimap_BlipKind(const UnitDef *def);
// Whether the blips are loaded, and a kind's colour texture (tests).
int Minimap_BlipsLoaded();
int Minimap_HasBlip(int kind, int colour);  // for tests
