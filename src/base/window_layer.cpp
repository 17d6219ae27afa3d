/*
 * Collects rectangles and textures in s_next and paints those in s_shown, two fixed arrays shared
 * by all functions here. WindowLayer_Show hands the first to the second, and with it the duty to
 * destroy owned textures. Each item remembers its renderer, which decides what WindowLayer_Draw
 * paints and what WindowLayer_Release removes. No lock guards the arrays, so calls must not
 * overlap on different threads.
 */
#include "base/window_layer.h"

#include <SDL.h>

#include <initializer_list>

#include "base/appcontext.h"

namespace {

struct LayerItem {
    SDL_Renderer *renderer;  // the one its texture belongs to and it is drawn on
    SDL_Texture *texture;    // NULL: a filled rectangle
    SDL_Rect rect;
    uint8_t r, g, b, a;
    bool owned;  // the layer destroys the texture
};

struct Layer {
    LayerItem items[WINDOW_LAYER_ITEMS];
    int count;
};

// The layer being drawn for the next show, and the one the presents draw.
Layer s_next, s_shown;

// Destroys only owned textures; borrowed ones are merely dropped from the list.
void Empty(Layer &layer)
{
    for (int i = 0; i < layer.count; ++i)
        if (layer.items[i].owned && layer.items[i].texture) SDL_DestroyTexture(layer.items[i].texture);
    layer.count = 0;
}

// Returns null when the app has no renderer or the layer is full. The slot is reset because it may
// still hold an earlier frame's texture and owned flag.
LayerItem *Add(AppContext *app)
{
    if (!app || !app->renderer || s_next.count >= WINDOW_LAYER_ITEMS) return nullptr;
    LayerItem &item = s_next.items[s_next.count++];
    item = LayerItem{};
    item.renderer = app->renderer;
    return &item;
}

// Keeps the items that pass, in order.
template <typename Keep>
void Filter(Layer &layer, Keep keep)
{
    // Compacts in place: kept never passes i, so no item is overwritten before it is tested.
    // Dropped textures are not destroyed here.
    int kept = 0;
    for (int i = 0; i < layer.count; ++i)
        if (keep(layer.items[i])) layer.items[kept++] = layer.items[i];
    layer.count = kept;
}

}  // namespace

void WindowLayer_Fill(AppContext *app, const SDL_Rect *rects, int count, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    for (int i = 0; rects && i < count; ++i) {
        // Empty rectangles are skipped before Add, so they use up no slot.
        if (rects[i].w <= 0 || rects[i].h <= 0) continue;
        LayerItem *item = Add(app);
        if (!item) return;
        item->rect = rects[i];
        item->r = r, item->g = g, item->b = b, item->a = a;
    }
}

void WindowLayer_Texture(AppContext *app, SDL_Texture *texture, const SDL_Rect *dest)
{
    if (!texture || !dest || dest->w <= 0 || dest->h <= 0) return;
    if (LayerItem *item = Add(app)) {
        item->texture = texture;
        item->rect = *dest;
    }
}

int WindowLayer_Surface(AppContext *app, SDL_Surface *surface, int x, int y)
{
    // The conditions under which Add refuses are tested here first, so no texture is created that
    // could not be stored.
    if (!app || !app->renderer || !surface || surface->w <= 0 || surface->h <= 0 ||
        surface->format->format != SDL_PIXELFORMAT_ABGR8888 || s_next.count >= WINDOW_LAYER_ITEMS)
        return -1;
    SDL_Texture *texture =
        SDL_CreateTexture(app->renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, surface->w, surface->h);
    if (!texture) return -1;
    if (SDL_LockSurface(surface) != 0 || SDL_UpdateTexture(texture, nullptr, surface->pixels, surface->pitch) != 0) {
        SDL_UnlockSurface(surface);
        SDL_DestroyTexture(texture);
        return -1;
    }
    SDL_UnlockSurface(surface);
    // Texts are drawn pixel for pixel, never smoothed.
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    // Not null: the renderer and a free slot were checked above, and nothing since has added an
    // item.
    LayerItem *item = Add(app);
    item->texture = texture;
    item->rect = SDL_Rect{x, y, surface->w, surface->h};
    // From here Empty or WindowLayer_Release destroys the texture.
    item->owned = true;
    return 0;
}

void WindowLayer_Drop(void) { Empty(s_next); }

void WindowLayer_Show(void)
{
    Empty(s_shown);
    // The copy moves ownership of the textures. s_next then only has its count reset, because
    // Empty would destroy textures that are now showing.
    s_shown = s_next;
    s_next.count = 0;
}

void WindowLayer_Draw(AppContext *app)
{
    if (!app || !app->renderer || s_shown.count == 0) return;
    SDL_Renderer *renderer = app->renderer;
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    // The renderer's blend mode is saved here and put back after the loop, so other drawing keeps
    // its own.
    SDL_GetRenderDrawBlendMode(renderer, &blend);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    for (int i = 0; i < s_shown.count; ++i) {
        const LayerItem &item = s_shown.items[i];
        // A texture can be drawn only by the renderer that created it.
        if (item.renderer != renderer) continue;
        if (item.texture) {
            SDL_RenderCopy(renderer, item.texture, nullptr, &item.rect);
        } else {
            SDL_SetRenderDrawColor(renderer, item.r, item.g, item.b, item.a);
            SDL_RenderFillRect(renderer, &item.rect);
        }
    }
    SDL_SetRenderDrawBlendMode(renderer, blend);
}

void WindowLayer_Forget(SDL_Texture *texture)
{
    // Filled rectangles have a null texture, so filtering on null would remove them all.
    if (!texture) return;
    auto other = [texture](const LayerItem &item) { return item.texture != texture; };
    Filter(s_next, other);
    Filter(s_shown, other);
}

void WindowLayer_Release(AppContext *app)
{
    if (!app || !app->renderer) return;
    SDL_Renderer *renderer = app->renderer;
    for (Layer *layer : {&s_next, &s_shown}) {
        for (int i = 0; i < layer->count; ++i) {
            LayerItem &item = layer->items[i];
            // Destroying comes before the filter, which would lose the pointers.
            if (item.renderer == renderer && item.owned && item.texture) SDL_DestroyTexture(item.texture);
        }
        Filter(*layer, [renderer](const LayerItem &item) { return item.renderer != renderer; });
    }
}

int WindowLayer_ShownItems(int64_t *outArea)
{
    int64_t area = 0;
    // Widened before multiplying, so large rectangles do not overflow 32 bits.
    for (int i = 0; i < s_shown.count; ++i) area += int64_t(s_shown.items[i].rect.w) * s_shown.items[i].rect.h;
    if (outArea) *outArea = area;
    return s_shown.count;
}
