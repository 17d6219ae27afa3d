// The classic view's order overlays (while Shift is held): the order path
// of every selected own unit and of the own unit under the pointer, with a
// marker per point telling the order's kind, and ghosts of planned
// buildings.
#pragma once
#include <cstdint>

struct AppContext;
struct GameWorld;
struct SDL_Renderer;
struct Unit;

enum : uint8_t {
    OVERLAY_CLOSE = 0,
    OVERLAY_MOVE = 1,
    OVERLAY_ATTACK = 2,
    OVERLAY_PATROL = 3,
    OVERLAY_RALLY = 4,
    OVERLAY_BUILD = 5,
    OVERLAY_GUARD = 6,
    OVERLAY_RECLAIM = 7,
    OVERLAY_OTHER = 8,
};  // OverlayKind

constexpr int OVERLAY_MAX_ITEMS = 64;
constexpr int OVERLAY_MAX_GHOSTS = 64;

struct OverlayItem {
    uint8_t kind;
    uint8_t queued;
    uint8_t ghost;
    uint8_t rotation;
    int16_t def;
    int32_t x, z;
    int32_t target;
};

struct OverlayPass {
    GameWorld *world;
    AppContext *app;
    Unit *units;
    int32_t unitCount;
    float heightScale;
    int32_t ghosts;
    int32_t segments;
    OverlayItem items[OVERLAY_MAX_ITEMS];
};

// Segments drawn (0 when nothing was).
int ClassicView_DrawOverlays(GameWorld *world, AppContext *app);
void Overlay_DrawUnitPath(OverlayPass *pass, int slot, int withLines);
// The path's points (at most max written, out may be NULL): their number.
int Overlay_BuildPath(int slot, OverlayItem *out, int max);
uint8_t Overlay_KindOf(int orderType);
void Overlay_KindColour(int kind, uint8_t out[3]);
void Overlay_DrawMarker(SDL_Renderer *renderer, const OverlayItem *item, int x, int y, const Unit *target);
void Overlay_DrawDiamond(SDL_Renderer *renderer, int x, int y, int r);
void Overlay_DrawBrackets(SDL_Renderer *renderer, int x, int y, int h);
float Overlay_BracketHalfSize(const Unit *unit);
