// The window layer: what stands over the canvas in window pixels, one to
// one, however the canvas is stretched: the HUD's frames as filled
// rectangles, its texts and the battle's cursor as small textures at their
// own size. Only what is on it is drawn, so an empty layer costs nothing and
// a full one a few small copies.
//
// What is added goes to the next frame's layer. WindowLayer_Show (the
// canvas upload's) makes it the layer every present draws over the canvas
// until the next show, and drops what showed before.
#pragma once
#include <cstdint>

struct AppContext;
struct SDL_Rect;
struct SDL_Surface;
struct SDL_Texture;

// Items a layer holds; what comes past them is not drawn.
constexpr int WINDOW_LAYER_ITEMS = 128;

// Rectangles filled with a colour (alpha-blended below 255).
void WindowLayer_Fill(AppContext *app, const SDL_Rect *rects, int count, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// A texture of the app's renderer, drawn at dest as it is set up (blend,
// scale). The layer does not own it: its owner calls WindowLayer_Forget
// before destroying it (GPU_DestroyTexture does).
void WindowLayer_Texture(AppContext *app, SDL_Texture *texture, const SDL_Rect *dest);
// A copy of a 32-bit ABGR8888 surface as a texture of its own, its top left
// at (x, y), alpha-blended and never smoothed. 0 or -1.
int WindowLayer_Surface(AppContext *app, SDL_Surface *surface, int x, int y);
// Drops what was added since the last show (a dialog drawn over the canvas
// afterwards covers it).
void WindowLayer_Drop(void);
// What was added since the last show becomes what the presents draw.
void WindowLayer_Show(void);
// Draws what shows over the app's renderer (Platform_ComposeWindow).
void WindowLayer_Draw(AppContext *app);
// A texture about to be destroyed leaves both layers.
void WindowLayer_Forget(SDL_Texture *texture);
// The renderer goes: its textures leave the layers, the layer's own
// destroyed while the renderer stands.
void WindowLayer_Release(AppContext *app);
// For tests: items of the layer that shows, and the window
// pixels they cover (overlaps counted twice).
int WindowLayer_ShownItems(int64_t *outArea);
