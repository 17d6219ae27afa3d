/*
 * Draws the world's units, feature sprites, selection markers and health bars through SDL.
 * Units_DrawWorld runs a frame: it gathers the units in view into g_Pass.visible, marks the ones
 * that carry particles, then has Units_DrawSorted walk that list in depth order. Tall sprite
 * features are queued beside it and merged in as the walk passes their row, repainted only where
 * they overlap rectangles recorded for unit models. The steps hand their results on through
 * g_Pass, so collection must precede the particle marks, and the marks the sorted walk. g_Pass
 * also holds a texture cache for sprite frames, which works only once a renderer serial has been
 * stored.
 */
#include "render/world_pass.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/appcontext.h"
#include "core/mathx.h"
#include "core/mem.h"
#include "core/str.h"
#include "data/palette.h"
#include "data/sprite.h"
#include "render/fx_draw.h"
#include "render/model_depth.h"
#include "render/model_order.h"
#include "render/model_raster.h"
#include "render/shadow_layers.h"
#include "units/draw_hooks.h"
#include "units/draw_queries.h"
#include "units/feature_sprite.h"
#include "units/fx_anim.h"
#include "units/hostility.h"
#include "units/mesh.h"
#include "units/particles.h"
#include "units/picking.h"
#include "units/selection.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/sides.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// depth is the feature's cell row, the same scale as a grounded unit's z >> 4, so the two compare
// directly. dest is in screen pixels with the frame's offsets already taken off, so an entry holds
// only for the camera position it was built with.
struct DeferredSprite {
    int32_t depth, feature, x, y, frame;
    const FeatureSprite *sprite;
    SDL_Rect dest;
};

// An entry counts only while renderer, serial and generation all match the present ones. stamp is
// the moment of last use, drawn from PassState::stamp; the lowest is evicted first.
struct SpriteCacheEntry {
    const FeatureSprite *sprite;
    int32_t frame;
    const uint32_t *pixels;  // the frame's pixels it was made from: a sprite decoded again makes it again
    SDL_Texture *texture;
    SDL_Renderer *renderer;
    int32_t serial, generation, stamp;
};

struct PassState {
    // Unit slots in draw order: grounded units by rising z, then airborne ones.
    int32_t visible[WORLDPASS_MAX_UNITS];
    int32_t visibleCount;
    // shown and hasParticles are indexed by unit slot, not by position in visible.
    uint8_t shown[WORLDPASS_MAX_UNITS];
    uint8_t hasParticles[WORLDPASS_MAX_UNITS];
    // Grown on demand and kept from frame to frame; only deferredCount goes back to zero.
    DeferredSprite *deferred;
    // cursor is the first queued sprite not yet dealt with. It only moves forward until the next
    // build resets it.
    int32_t deferredCount, deferredCapacity, cursor;
    // Screen bounds of the grounded models projected so far in this walk, the only places where a
    // queued sprite is repainted.
    SDL_Rect drawRects[WORLDPASS_MAX_UNITS];
    int32_t drawRectCount;
    uint32_t frameCounter;
    // Zero means no renderer, and Units_SpriteTexture then refuses to cache anything.
    int32_t rendererSerial;
    SDL_Renderer *renderer;
    SpriteCacheEntry cache[WORLDPASS_SPRITE_CACHE];
    int32_t stamp;
};
PassState g_Pass;

}  // namespace

int Units_HasParticlesThisFrame(int slot)
{
    return slot >= 0 && slot < WORLDPASS_MAX_UNITS && g_Pass.hasParticles[slot];
}
uint32_t WorldPass_FrameCounter() { return g_Pass.frameCounter; }
int Units_DrawRectCount() { return g_Pass.drawRectCount; }

// The array belongs to the pass and is overwritten by the next Units_CollectVisible, so callers
// must not hold on to its contents across frames.
const int32_t *Units_VisibleUnits(int *outCount)
{
    if (outCount) *outCount = g_Pass.visibleCount;
    return g_Pass.visible;
}

// ---- Visible units ----

int Units_ViewerSees(GameWorld *world, const Unit *u)
{
    const int viewer = Fog_GetViewerSeat();
    // Cloaking is tested before sight: another seat's cloaked unit stays hidden even on ground the
    // viewer sees, unless everything is revealed.
    if (u->cloaked && !Fog_IsRevealAll() && u->owner != viewer) return 0;
    return Units_IsSeenBy(world, viewer, u) ? 1 : 0;
}

int Units_CollectVisible(GameWorld *world)
{
    // Cleared before the null test, so a missing world leaves an empty list and not the last
    // frame's units.
    g_Pass.visibleCount = 0;
    if (!world) return 0;
    int32_t count = 0;
    Unit *table = Units_GetTable(&count);
    // The per-slot arrays end here, so units in higher slots are not drawn.
    if (count > WORLDPASS_MAX_UNITS) count = WORLDPASS_MAX_UNITS;
    const int local = Units_GetLocalPlayer();
    // The margin of 256 keeps units whose origin lies just outside the view but whose model
    // reaches into it. The sums are 64-bit so that a camera near the integer limit can't wrap.
    const int64_t x0 = int64_t(world->cameraX) - 256, x1 = int64_t(world->cameraX) + world->viewWidth + 256;
    const int64_t z0 = int64_t(world->cameraZ) - 256, z1 = int64_t(world->cameraZ) + world->viewHeight + 256;
    // Runs parallel to g_Pass.visible; the insertion below must shift both together.
    static int64_t keys[WORLDPASS_MAX_UNITS];
    int n = 0;
    for (int32_t s = 0; s < count; ++s) {
        const Unit *u = &table[s];
        if (u->state != 1 && u->state != 2) continue;
        if (u->owner != local && !Units_ViewerSees(world, u)) continue;
        if (u->x < x0 || u->x > x1 || u->z < z0 || u->z > z1) continue;
        // Adding 2^32 puts airborne units behind all grounded ones while keeping them sorted by z
        // among themselves. A grounded unit at z 5000 has key 5000, an airborne one at z 10 has
        // 4294967306 and is drawn later.
        const int64_t key = int64_t(u->z) + (u->airborne ? (int64_t(1) << 32) : 0);
        // Stable insertion: equal keys keep slot order.
        int k = n;
        while (k > 0 && keys[k - 1] > key) {
            keys[k] = keys[k - 1];
            g_Pass.visible[k] = g_Pass.visible[k - 1];
            --k;
        }
        keys[k] = key;
        g_Pass.visible[k] = s;
        ++n;
    }
    g_Pass.visibleCount = n;
    return n;
}

// Turns world z into a cell row of 16 units, so z 330 gives row 20. Airborne units get the largest
// depth, which makes every queued sprite due before them.
int32_t Units_DrawDepth(const Unit *u) { return u->airborne ? INT32_MAX : (u->z >> 4); }

// ---- Feature sprites ----

static void FeaturePaletteArgb(GameWorld *world, uint32_t out[256])
{
    Palette_ToArgb(&world->featurePalette, out, nullptr);
}

// Projects the centre of the feature's footprint to the screen. A feature at cellX 10 that is 2
// cells wide has its centre at 160 + 16 = 176. outX and outY are written only when 1 is returned.
int Features_ScreenPosition(GameWorld *world, int index, int *outX, int *outY)
{
    if (!world || index < 0 || index >= world->featureCount) return 0;
    const FeatureInstance &f = world->features[index];
    int w = 0, h = 0;
    Features_GetFootprint(world, index, &w, &h);
    // Without a usable footprint the feature counts as one cell, which puts its anchor 8 units in
    // from the cell's corner.
    if (w <= 0 || h <= 0) w = h = 1;
    const int ax = f.cellX * 16 + w * 8, az = f.cellZ * 16 + h * 8;
    const int g = Terrain_GetHeight(world, ax, az);
    // Ground height lifts a point by half its value: a height of 40 moves the sprite up 20 pixels.
    const int sx = ax - world->cameraX, sy = az - int(g * 0.5f) - world->cameraZ;
    if (sx < -128 || sy < -128 || sx > world->viewWidth + 128 || sy > world->viewHeight + 128) return 0;
    if (!Features_IsShownToViewer(world, index)) return 0;
    *outX = sx;
    *outY = sy;
    return 1;
}

// The tick is the only changing input, so a sprite's first drawing and its deferred repaint ask
// for the same frame within one tick. Halving it lets the frame change at most every second tick.
// A pick out of range falls back to frame 0, so callers may index with the result once frameCount
// is above zero.
static int PickFrame(const FeatureSprite *s)
{
    if (!s->durations) return 0;
    int frame = Math_WeightedPick(s->durations, s->frameCount, uint32_t(Units_GetTick()) >> 1);
    return frame < 0 || frame >= s->frameCount ? 0 : frame;
}

// x and y are the sprite's anchor, not its corner: with x 100 and an x offset of 12 the frame
// starts at 88. Frames that are missing, empty or out of range draw nothing.
void Sprite_DrawFrameOnce(SDL_Renderer *r, const FeatureSprite *s, int frame, int x, int y, int shadow)
{
    if (!r || !s || frame < 0 || frame >= s->frameCount || !s->frames || !s->frames[frame]) return;
    const int w = s->widths[frame], h = s->heights[frame];
    if (w <= 0 || h <= 0) return;
    // A forest is a few frames drawn a thousand times: the texture is kept
    // across frames when the pass knows its renderer, else made for this
    // one drawing.
    SDL_Texture *kept = Units_SpriteTexture(r, s, frame);
    SDL_Texture *t = kept ? kept : SDL_CreateTexture(r, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (!t) return;
    if (!kept) {
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        // The pitch is w * 4 because rows are packed, four bytes to a pixel.
        SDL_UpdateTexture(t, nullptr, s->frames[frame], w * 4);
    }
    if (shadow) {
        // Multiplying the colour by zero leaves a black silhouette shaped by the frame's own
        // alpha, which SHADOW_ALPHA then scales.
        SDL_SetTextureColorMod(t, 0, 0, 0);
        SDL_SetTextureAlphaMod(t, SHADOW_ALPHA);
    }
    const SDL_Rect d{x - s->xOffsets[frame], y - s->yOffsets[frame], w, h};
    SDL_RenderCopy(r, t, nullptr, &d);
    if (!kept) {
        SDL_DestroyTexture(t);
    } else if (shadow) {
        // A kept texture is shared: back to no tint for its next drawing.
        SDL_SetTextureColorMod(t, 255, 255, 255);
        SDL_SetTextureAlphaMod(t, 255);
    }
}

// Layers go from back to front: shadow, back flame, body, front flame. Channel 0 drives body and
// shadow together, channel 1 the front flame and channel 2 the back flame. A feature that is dying
// but not burning has no flames.
static void DrawDyingSprite(SDL_Renderer *r, const FeatureDef *def, const FeatureInstance &f, const uint32_t *pal,
                            int x, int y)
{
    const int burning = f.state == FEATURE_BURNING;
    // Holds the last frame once the channel has run past the end. The sprite must have at least
    // one frame, else this gives -1; both uses check that first.
    auto frameOf = [](const FeatureSprite *s, int n) { return n >= s->frameCount ? s->frameCount - 1 : n; };
    const char *shad = burning ? def->burnShadowSequence : def->dieShadowSequence;
    if (Units_GetDrawShadows() && !def->noShadow && shad[0]) {
        const FeatureSprite *s = FeatureSprite_Get(def->spriteFile, shad, pal);
        if (s && s->frameCount > 0)
            Sprite_DrawFrameOnce(r, s, frameOf(s, f.channel[0].frame), x, y, def->shadowTransparency != 0);
    }
    if (burning && f.channelActive[2] && def->backFlameSequence[0]) {
        const FeatureSprite *s = FeatureSprite_GetNamed(def->backFlameSequence);
        // Unlike the body, a flame is not held on its last frame: it disappears when its channel
        // runs past the end.
        if (s && f.channel[2].frame < s->frameCount) Sprite_DrawFrameOnce(r, s, f.channel[2].frame, x, y, 0);
    }
    const FeatureSprite *body = FeatureSprite_Get(def->spriteFile, burning ? def->burnSequence : def->dieSequence, pal);
    if (body && body->frameCount > 0) Sprite_DrawFrameOnce(r, body, frameOf(body, f.channel[0].frame), x, y, 0);
    if (burning && f.channelActive[1] && def->frontFlameSequence[0]) {
        const FeatureSprite *s = FeatureSprite_GetNamed(def->frontFlameSequence);
        if (s && f.channel[1].frame < s->frameCount) Sprite_DrawFrameOnce(r, s, f.channel[1].frame, x, y, 0);
    }
}

static void FillSquare(SDL_Renderer *r, int x, int y, int size, uint8_t cr, uint8_t cg, uint8_t cb)
{
    SDL_SetRenderDrawColor(r, cr, cg, cb, 255);
    const SDL_Rect q{x, y, size, size};
    SDL_RenderFillRect(r, &q);
}

// Draws the features that have no model, in array order. Where no sprite can be had, a coloured
// square marks the place.
void Features_DrawSprites(GameWorld *world, AppContext *app)
{
    if (!world || !app || !app->renderer || !world->features) return;
    SDL_Renderer *r = app->renderer;
    // Everything below draws straight through SDL, so a model batch still open has to end first to
    // keep the drawing order.
    ModelDepth_CloseBatch();
    // Converted once for the whole loop and handed to each sprite lookup.
    uint32_t pal[256];
    FeaturePaletteArgb(world, pal);
    for (int i = 0; i < world->featureCount; ++i) {
        const FeatureInstance &f = world->features[i];
        const FeatureDef *def = Features_GetDef(f.definition);
        if (def && def->object[0]) continue;  // drawn as a model
        int x, y;
        if (!Features_ScreenPosition(world, i, &x, &y)) continue;
        if (!def) {
            FillSquare(r, x - 3, y - 3, 6, 220, 50, 50);
            continue;
        }
        const FeatureSprite *s = FeatureSprite_Get(def->spriteFile, def->sequence, pal);
        if (s && s->frameCount > 0 && (f.state == FEATURE_DYING || f.state == FEATURE_BURNING)) {
            DrawDyingSprite(r, def, f, pal, x, y);
        } else if (s && s->frameCount > 0) {
            const int frame = PickFrame(s);
            if (Units_GetDrawShadows() && def->shadowSequence[0] && !def->noShadow) {
                const FeatureSprite *sh = FeatureSprite_Get(def->spriteFile, def->shadowSequence, pal);
                // The shadow sequence may be shorter than the body's; its first frame then stands
                // in.
                if (sh && sh->frameCount > 0)
                    Sprite_DrawFrameOnce(r, sh, frame < sh->frameCount ? frame : 0, x, y,
                                         def->shadowTransparency != 0);
            }
            Sprite_DrawFrameOnce(r, s, frame, x, y, 0);
        } else if (Str_CaseCompare(def->category, "mana") == 0) {
            // No usable sprite from here on: the colour of the square tells the category.
            FillSquare(r, x - 4, y - 4, 8, 90, 230, 255);
        } else if (Str_CaseCompare(def->category, "rocks") == 0) {
            FillSquare(r, x - 4, y - 4, 8, 200, 140, 80);
        } else if (Str_CaseCompare(def->category, "trees") == 0) {
            FillSquare(r, x - 4, y - 4, 8, 80, 180, 80);
        } else {
            FillSquare(r, x - 4, y - 4, 8, 140, 140, 140);
        }
    }
}

// Has to run before any cached sprite is drawn, because cache entries are judged against the
// serial and renderer kept here.
static void StoreSerial(AppContext *app)
{
    g_Pass.rendererSerial = app->renderer ? app->rendererGeneration : 0;
    g_Pass.renderer = app->renderer;
}

// Stores the renderer itself, so the sprite cache works even when this hook runs ahead of
// Units_DrawWorld.
static void DrawFeaturesHook(GameWorld *world, AppContext *app)
{
    StoreSerial(app);
    Features_DrawSprites(world, app);
}

// Queues the standing sprites that may hide units, for repainting during the sorted walk. It also
// clears the recorded model rectangles, and does all clearing before the early return so that an
// absent world leaves nothing pending.
void Features_BuildDeferredSprites(GameWorld *world)
{
    g_Pass.cursor = 0;
    g_Pass.deferredCount = 0;
    g_Pass.drawRectCount = 0;
    if (!world || !world->features) return;
    uint32_t pal[256];
    FeaturePaletteArgb(world, pal);
    bool grown = true;
    for (int i = 0; i < world->featureCount; ++i) {
        const FeatureInstance &f = world->features[i];
        const int fx = f.cellX * 16, fz = f.cellZ * 16;
        // A coarse test on cell coordinates that spares distant features the definition, terrain
        // and visibility lookups. Features_ScreenPosition then applies the tighter limit.
        if (fx < world->cameraX - 384 || fx > world->cameraX + world->viewWidth + 384) continue;
        if (fz < world->cameraZ - 384 || fz > world->cameraZ + world->viewHeight + 384) continue;
        const FeatureDef *def = Features_GetDef(f.definition);
        // Features lower than 10 are not repainted, so units standing behind them stay on top. The
        // cast reads the height as unsigned, so large values don't turn negative and drop out.
        if (!def || def->object[0] || uint8_t(def->height) < 10) continue;
        // These are drawn in several layers by DrawDyingSprite, which a single queued frame can't
        // reproduce.
        if (f.state == FEATURE_DYING || f.state == FEATURE_BURNING) continue;
        int x, y;
        if (!Features_ScreenPosition(world, i, &x, &y)) continue;
        const FeatureSprite *s = FeatureSprite_Get(def->spriteFile, def->sequence, pal);
        if (!s || s->frameCount < 1) continue;
        const int frame = PickFrame(s);
        if (!s->frames || !s->frames[frame]) continue;
        if (g_Pass.deferredCount >= g_Pass.deferredCapacity) {
            // Capacity doubles from 256 to 512, 1024 and so on, so reallocations soon become rare.
            const int32_t cap = g_Pass.deferredCapacity ? g_Pass.deferredCapacity * 2 : 256;
            void *p = Mem_Realloc(g_Pass.deferred, size_t(cap) * sizeof(DeferredSprite));
            if (!p) {
                grown = false;
                break;
            }
            g_Pass.deferred = static_cast<DeferredSprite *>(p);
            g_Pass.deferredCapacity = cap;
        }
        DeferredSprite &d = g_Pass.deferred[g_Pass.deferredCount++];
        d.depth = f.cellZ;
        d.feature = i;
        d.x = x;
        d.y = y;
        d.frame = frame;
        d.sprite = s;
        d.dest = {x - s->xOffsets[frame], y - s->yOffsets[frame], s->widths[frame], s->heights[frame]};
    }
    if (grown && g_Pass.deferredCount >= 2)
        std::stable_sort(g_Pass.deferred, g_Pass.deferred + g_Pass.deferredCount,
                         [](const DeferredSprite &a, const DeferredSprite &b) {
                             // Within a row the feature index decides, which matches the order
                             // Features_DrawSprites paints them in.
                             return a.depth != b.depth ? a.depth < b.depth : a.feature < b.feature;
                         });
}

// Looks only at the entry under the cursor and so relies on ascending depth. The comparison is
// strict: a sprite in row 20 is not due before a unit in row 20, so it is painted after that unit
// and covers it.
static int PendingBelow(int32_t depth)
{
    return g_Pass.cursor < g_Pass.deferredCount && g_Pass.deferred[g_Pass.cursor].depth < depth;
}

// Finds or makes the texture for one sprite frame. The cache keeps ownership: callers must not
// destroy the result and must undo any tint they set on it. Null means no stored serial, no such
// frame or a failed creation.
SDL_Texture *Units_SpriteTexture(SDL_Renderer *renderer, const FeatureSprite *sprite, int frame)
{
    if (!renderer || g_Pass.rendererSerial == 0 || !sprite || frame < 0 || frame >= sprite->frameCount ||
        !sprite->frames || !sprite->frames[frame])
        return nullptr;
    const int32_t gen = FxAnim_ArtGeneration();
    SpriteCacheEntry *empty = nullptr, *oldest = nullptr;
    // The scan does the housekeeping as well: stale entries met before a hit are cleared, and the
    // first cleared or unused one is remembered for reuse.
    for (SpriteCacheEntry &e : g_Pass.cache) {
        const bool valid = e.texture && e.renderer == renderer && e.serial == g_Pass.rendererSerial &&
                           e.generation == gen;
        if (valid && e.sprite == sprite && e.frame == frame && e.pixels != sprite->frames[frame]) {
            SDL_DestroyTexture(e.texture);  // the sprite was decoded again since
            e = SpriteCacheEntry{};
            if (!empty) empty = &e;
            continue;
        }
        if (!valid) {
            // Forgotten: its renderer or art is gone. A texture of the live
            // renderer (only the art changed) is still the renderer's to free.
            if (e.texture && e.renderer == renderer && e.serial == g_Pass.rendererSerial)
                SDL_DestroyTexture(e.texture);
            e = SpriteCacheEntry{};
            if (!empty) empty = &e;
            continue;
        }
        if (e.sprite == sprite && e.frame == frame) {
            // Marks the entry as the most recently used.
            e.stamp = ++g_Pass.stamp;
            return e.texture;
        }
        if (!oldest || e.stamp < oldest->stamp) oldest = &e;
    }
    // Eviction happens only when the scan found no free entry, that is, when all are valid and
    // hold other frames.
    SpriteCacheEntry *e = empty ? empty : oldest;
    if (!e) return nullptr;
    if (!empty) SDL_DestroyTexture(e->texture);
    *e = SpriteCacheEntry{};
    const int w = sprite->widths[frame], h = sprite->heights[frame];
    SDL_Texture *t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
    // The entry was emptied beforehand, so a failure here leaves it free and not pointing at a
    // destroyed texture.
    if (!t) return nullptr;
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_UpdateTexture(t, nullptr, sprite->frames[frame], w * 4);
    *e = {sprite, frame, sprite->frames[frame], t, renderer, g_Pass.rendererSerial, gen, ++g_Pass.stamp};
    return t;
}

// Empties the whole cache. Entries of another renderer or serial are merely forgotten, since SDL
// frees a renderer's textures along with it.
void Units_ReleaseSpriteTextures()
{
    for (SpriteCacheEntry &e : g_Pass.cache) {
        // Only textures of the renderer the pass last drew with are alive.
        if (e.texture && e.renderer == g_Pass.renderer && e.serial == g_Pass.rendererSerial)
            SDL_DestroyTexture(e.texture);
        e = SpriteCacheEntry{};
    }
}

static void ReleaseDrawCaches() { Units_ReleaseSpriteTextures(); }

// Repaints the queued sprites in rows before depth, but only inside the rectangles of models
// already recorded. This lets a tree cover a unit that was drawn after the tree's first painting.
void Units_DrawDeferredSprites(AppContext *app, int depth)
{
    if (!PendingBelow(depth)) return;
    ModelDepth_CloseBatch();
    SDL_Renderer *r = app->renderer;
    // The caller's clip is saved because each piece below sets its own.
    const SDL_bool clipping = SDL_RenderIsClipEnabled(r);
    SDL_Rect clip{};
    SDL_RenderGetClipRect(r, &clip);
    bool drew = false;
    while (PendingBelow(depth)) {
        const DeferredSprite &d = g_Pass.deferred[g_Pass.cursor];
        // Each overlap is drawn as the full sprite under a narrow clip. A sprite from x 100, 40
        // wide, against a model from x 120, 50 wide, is repainted only from 120 to 139.
        for (int k = 0; k < g_Pass.drawRectCount; ++k) {
            SDL_Rect c;
            if (!SDL_IntersectRect(&d.dest, &g_Pass.drawRects[k], &c)) continue;
            // The piece must also stay within the caller's clip, which it would otherwise replace.
            if (clipping) {
                SDL_Rect cc;
                if (!SDL_IntersectRect(&c, &clip, &cc)) continue;
                c = cc;
            }
            SDL_Texture *t = Units_SpriteTexture(r, d.sprite, d.frame);
            if (!t) continue;
            SDL_RenderSetClipRect(r, &c);
            SDL_RenderCopy(r, t, nullptr, &d.dest);
            drew = true;
        }
        // Moves on even when nothing overlapped: the sprite's earlier drawing then stands as it
        // is.
        g_Pass.cursor++;
    }
    if (drew) SDL_RenderSetClipRect(r, clipping ? &clip : nullptr);
}

// Records the screen rectangle of one projected model. base is the index of the instance's first
// vertex in the shared buffer, so Mesh_ProjectUnitModel must have filled that range already.
void Mesh_AddScreenBounds(const BakedMesh *mesh, int base)
{
    // With no sprite left to repaint the rectangle would serve nothing. When the array is full,
    // further models go without one.
    if (g_Pass.cursor >= g_Pass.deferredCount || g_Pass.drawRectCount >= WORLDPASS_MAX_UNITS) return;
    const ModelDrawBuffers *b = Mesh_DrawBuffers();
    const int pieces = std::clamp(mesh->pieceCount, 0, MESH_MAX_PIECES);
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool any = false;
    for (int i = 0; i < mesh->vertexCount; ++i) {
        // Vertices of hidden pieces, or of pieces beyond the clamped count, must not widen the
        // rectangle.
        const int node = mesh->vertexPieces[i] < pieces ? mesh->vertexPieces[i] : -1;
        if (node < 0 || b->nodes[node].hidden) continue;
        const float x = b->screen[2 * (base + i)], y = b->screen[2 * (base + i) + 1];
        if (!any) {
            minX = maxX = x;
            minY = maxY = y;
            any = true;
        } else {
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    if (!any) return;
    const int x0 = int(std::floor(minX)), y0 = int(std::floor(minY));
    // The extra 1 takes in the last pixel column and row: x from 10.2 to 14.6 gives a start of 10
    // and a width of 6, covering pixels 10 to 15.
    g_Pass.drawRects[g_Pass.drawRectCount++] = {x0, y0, int(std::ceil(maxX)) - x0 + 1, int(std::ceil(maxY)) - y0 + 1};
}

// ---- Units ----

int Units_BuildGlowAlpha(int hp, int maxHp)
{
    if (maxHp <= 0) return 0;
    // The glow climbs to its peak at half health and fades out again by full health. With maxHp
    // 200, 50 hp gives 127, 100 gives 255, 150 gives 127 and 200 gives 0. Clamping hp first keeps
    // the result within 0 to 255.
    const int64_t p = std::clamp(hp, 0, maxHp), half = int64_t(maxHp) * 50;
    return int(p * 100 <= half ? p * 25500 / half : (maxHp - p) * 25500 / half);
}

static int IsNaval(const UnitDef *def)
{
    return def->floater && !def->canhover && Str_CaseCompare(def->damagecategory, "naval") == 0;
}

// Draws units that share one definition and colour, in chunks sized to the mesh. The first unit of
// a chunk decides about whiteout and construction for all of it, which holds because
// Units_DrawSorted gives such units a batch of their own. Other callers must keep to that.
void Units_DrawBatch(AppContext *app, GameWorld *world, int defIndex, int colour, const int32_t *slots, int count)
{
    UnitDef *def = Units_GetDef(defIndex);
    if (!def || count <= 0) return;
    // Colours outside 0 to 11 fall back to 0, which keeps the index into bakedMeshes in range.
    if (colour > 11 || colour < 0) colour = 0;
    if (ensure_mesh_baked(def, colour) != 0) return;
    const BakedMesh *mesh = def->bakedMeshes[colour];
    if (!mesh || mesh->vertexCount <= 0) return;
    int32_t tableCount = 0;
    Unit *table = Units_GetTable(&tableCount);
    const int k = Mesh_ChunkInstances(mesh);
    for (int first = 0; first < count; first += k) {
        const int chunk = std::min(k, count - first);
        if (Mesh_PrepareChunk(mesh, chunk) != 0) continue;
        Mesh_DrawBuffers()->waterLevel = 0;
        bool translucent = false;
        for (int m = 0; m < chunk; ++m) {
            const Unit *u = &table[slots[first + m]];
            // Instances lie one after another in the buffer: for a mesh of 200 vertices the third
            // one starts at vertex 400.
            Mesh_ProjectUnitModel(mesh, world, u, 1.0f, m * mesh->vertexCount);
            // Airborne models leave no rectangle, so ground sprites are never repainted over them.
            if (!u->airborne) Mesh_AddScreenBounds(mesh, m * mesh->vertexCount);
            // One such unit is enough to have the whole chunk drawn as translucent.
            if (u->whiteout || u->cloaked || def->ghost) translucent = true;
        }
        const Unit *f = &table[slots[first]];
        const int vertexTotal = chunk * mesh->vertexCount;
        // Exactly half still counts: 100 of 200 hp compares 10000 with 10000. That is also where
        // the glow peaks, so the model first appears under the strongest glow.
        if (f->underConstruction && f->maxHp > 0 && int64_t(f->hp) * 100 <= int64_t(f->maxHp) * 50) {
            // less than half built: only the glow shows
        } else if (f->whiteout) {
            ModelDepth_CloseBatch();
            Units_DrawWhiteout(app, mesh, f, vertexTotal);
        } else {
            // The result is the number of instances drawn. If it stops partway, the rest is drawn
            // sorted from there; at zero or below, the whole chunk takes one of the sorted paths.
            const int drawn = Mesh_DrawDepthTested(app, mesh, chunk, vertexTotal, translucent ? 1 : 0);
            if (drawn > 0 && drawn < chunk) {
                Mesh_DrawSortedFrom(app, mesh, drawn, chunk, vertexTotal);
            } else if (drawn <= 0) {
                // Immobile and naval units try a prepared order first. If the preparation fails,
                // they are sorted by height like the others.
                if ((def->maxvelocity <= 0 || IsNaval(def)) &&
                    Units_PrepareOrderedBatch(world, mesh, slots + first, chunk) == 0)
                    Units_DrawOrderedBatch(app, mesh, chunk, vertexTotal);
                else
                    Mesh_DrawSortedByHeight(app, mesh, chunk, vertexTotal);
            }
        }
        // Comes after the model so that the glow lies on top of it.
        if (f->underConstruction && f->maxHp > 0 && app->renderer) {
            const int alpha = Units_BuildGlowAlpha(f->hp, f->maxHp);
            const uint32_t *pal = alpha > 0 ? Units_GetSidePalette(def->side) : nullptr;
            if (pal) Units_DrawBuildGlow(app, mesh, vertexTotal, alpha, pal);
        }
    }
}

// Walks the first count entries of g_Pass.visible, so Units_CollectVisible and the particle flags
// must be done for this frame. Each turn paints the sprites due before a unit, then the unit
// together with as many like it as can share a batch.
void Units_DrawSorted(AppContext *app, GameWorld *world, int count)
{
    if (!app || !app->renderer || !world || count < 1) return;
    ModelOrder_CountSortPass();
    // Must precede the first batch, since Mesh_AddScreenBounds and PendingBelow both read the
    // queue and cursor set up here.
    Features_BuildDeferredSprites(world);
    int32_t tableCount = 0;
    Unit *table = Units_GetTable(&tableCount);
    int i = 0;
    while (i < count) {
        const int s = g_Pass.visible[i];
        const Unit *u = &table[s];
        const int32_t depth = Units_DrawDepth(u);
        // This flush is held back only when the next unit is a whiteout one and no sprite is due
        // before it.
        if (!u->whiteout || PendingBelow(depth)) LightLayer_Flush(app);
        Units_DrawDeferredSprites(app, depth);
        const UnitDef *def = Units_GetDef(u->defIndex);
        const int particles = Units_HasParticlesThisFrame(s);
        int batch = 1;
        // The shadow is laid down right before its own model, over whatever earlier units painted,
        // so such a unit is drawn alone.
        if (def && def->isfeature && !def->floater && !u->underConstruction) {
            LightLayer_Flush(app);
            Units_DrawShadows(world, app, &g_Pass.visible[i], 1, 1);
        } else {
            while (i + batch < count) {
                const Unit *j = &table[g_Pass.visible[i + batch]];
                // A batch may not run past a queued sprite. With units in rows 20, 20 and 22 and a
                // sprite in row 21, it ends after two units, and the sprite is painted before the
                // third. Units with particles, whiteout or construction also stay single, as each
                // needs steps of its own.
                if (PendingBelow(Units_DrawDepth(j)) || j->defIndex != u->defIndex || j->colour != u->colour ||
                    u->whiteout || j->whiteout || u->underConstruction || j->underConstruction || particles ||
                    Units_HasParticlesThisFrame(g_Pass.visible[i + batch]))
                    break;
                ++batch;
            }
        }
        // Particles go under the model they belong to. The light layer and the open batch are
        // finished first so that earlier drawing stays beneath them.
        if (particles) {
            LightLayer_Flush(app);
            ModelDepth_CloseBatch();
            Particles_Draw(world, app, s);
        }
        Units_DrawBatch(app, world, u->defIndex, u->colour, &g_Pass.visible[i], batch);
        i += batch;
    }
    LightLayer_Flush(app);
    // Sprites in rows at or beyond the last grounded unit are still waiting and are painted now.
    Units_DrawDeferredSprites(app, INT32_MAX);
    ModelDepth_CloseBatch();
}

// ---- Selection markers and health bars ----

void Units_DrawSelectionMarkers(GameWorld *world, AppContext *app)
{
    if (!world || !app || !app->renderer) return;
    int n = 0;
    const int32_t *sel = Units_GetSelection(&n);
    if (!sel) return;
    int32_t count = 0;
    Unit *table = Units_GetTable(&count);
    SDL_Renderer *r = app->renderer;
    const int local = Units_GetLocalPlayer();
    for (int k = 0; k < n; ++k) {
        UnitSelectionBox box;
        if (sel[k] < 0 || sel[k] >= count || !Units_GetSelectionBox(sel[k], &box)) continue;
        const Unit *u = &table[sel[k]];
        // Maps health to 0 to 510 for a fade from red over yellow to green: a quarter gives 127
        // and colour (255, 127, 0), half gives yellow, full gives (0, 255, 0). The divisor is at
        // least 1, so a maxHp of zero can't divide by zero.
        const int64_t f0 = int64_t(u->hp) * 510 / std::max(u->maxHp, 1);
        const int f = int(std::clamp<int64_t>(f0, 0, 510));
        SDL_SetRenderDrawColor(r, uint8_t(f < 255 ? 255 : 510 - f), uint8_t(f < 255 ? f : 255), 0, 255);
        const float cx = float(u->x - world->cameraX);
        const float cy = float(u->z - world->cameraZ) -
                         (float(Terrain_GetHeight(world, u->x, u->z)) + Units_GetLift(world, u)) * 0.5f;
        // A full turn takes 240 ticks. The handle shifts the phase so that selected units don't
        // spin in step: handles 10 and 40 are 60 ticks, a quarter turn, apart.
        const float w = float((int64_t(Units_GetTick()) + 2 * int64_t(u->handle)) % 240) * float(2 * M_PI / 240);
        for (int j = 0; j < 6; ++j) {
            const float a = float(j * M_PI / 3);
            // Two sets of six dashes, each about 18 degrees long, turning in opposite directions.
            const float angles[2][2] = {{a + w, a + w - 0.31408256f}, {-w - a, -w - a + 0.31408256f}};
            for (const auto &pair : angles) {
                float x0, y0, x1, y1;
                Units_ProjectModelPoint(&box, u->heading, pair[0], &x0, &y0);
                Units_ProjectModelPoint(&box, u->heading, pair[1], &x1, &y1);
                SDL_RenderDrawLineF(r, cx + x0, cy + y0, cx + x1, cy + y1);
            }
        }
        const UnitDef *def = Units_GetDef(u->defIndex);
        if (u->cloaked && u->owner == local && def && def->mincloakdistance > 0) {
            const float rad = float(def->mincloakdistance);
            // 48 segments need 49 points, the last repeating the first to close the circle.
            SDL_FPoint pts[49];
            for (int p = 0; p <= 48; ++p)
                pts[p] = {cx + rad * std::cos(float(p * 2 * M_PI / 48)), cy + rad * std::sin(float(p * 2 * M_PI / 48))};
            SDL_SetRenderDrawColor(r, 255, 255, 255, 255);
            SDL_RenderDrawLinesF(r, pts, 49);
        }
    }
}

// Works out the bar for one unit without drawing it. When it returns 0, out is left untouched.
int Units_HealthBarFor(GameWorld *world, int slot, HealthBar *out)
{
    int32_t count = 0;
    Unit *table = Units_GetTable(&count);
    if (!world || slot < 0 || slot >= count) return 0;
    const Unit *u = &table[slot];
    if (u->state != 1 || u->hp <= 0) return 0;
    // Bars of other players' units appear only if the game allows cheats and the viewer sees the
    // unit.
    if (u->owner != Units_GetLocalPlayer() && !(world->lineup.cheatCodesAllowed && Units_ViewerSees(world, u)))
        return 0;
    const int x = int(float(u->x - world->cameraX)) - 16;
    const int y = int(float(u->z - world->cameraZ) -
                      (float(Terrain_GetHeight(world, u->x, u->z)) + Units_GetLift(world, u)) * 0.5f) +
                  8;
    if (x + 32 < 0 || x > world->viewWidth || y + 5 < 0 || y > world->viewHeight) return 0;
    // The fill is at most 30 of the bar's 32 pixels, leaving a black pixel at each end. Below 10
    // it is red, from 10 to 19 yellow, from 20 green: 45 of 100 hp gives 13, a yellow bar. A
    // nearly dead unit can round down to 0 and show only the black back.
    const int n = int(std::clamp<int64_t>(int64_t(u->hp) * 30 / std::max(u->maxHp, 1), 0, 30));
    out->x = x;
    out->y = y;
    out->fillWidth = n;
    out->r = n < 20 ? 255 : 0;
    out->g = n < 10 ? 0 : 255;
    out->b = 0;
    return 1;
}

void Units_DrawHealthBars(GameWorld *world, AppContext *app)
{
    if (!world || !app || !app->renderer) return;
    int32_t count = 0;
    Units_GetTable(&count);
    SDL_Renderer *r = app->renderer;
    for (int s = 0; s < count; ++s) {
        HealthBar bar;
        if (!Units_HealthBarFor(world, s, &bar)) continue;
        const SDL_Rect back{bar.x, bar.y, 32, 5};
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderFillRect(r, &back);
        if (bar.fillWidth > 0) {
            const SDL_Rect fill{bar.x + 1, bar.y, bar.fillWidth, 5};
            SDL_SetRenderDrawColor(r, bar.r, bar.g, bar.b, 255);
            SDL_RenderFillRect(r, &fill);
        }
    }
}

void Units_ToggleDamageBars() { Units_SetDamageBarsShown(Units_GetDamageBars() ? 0 : 1); }

// ---- The pass ----

void Units_DrawWorld(GameWorld *world, AppContext *app)
{
    if (!world || !app) return;
    // Done before any drawing, so the sprite cache is judged against the present renderer.
    StoreSerial(app);
    ModelDepth_ResetPosition();
    // Drawn ahead of the models, so units cover their own markers.
    Units_DrawSelectionMarkers(world, app);
    Features_DrawModelShadows(world, app);
    Corpses_DrawModels(app, world);
    const int count = Units_CollectVisible(world);
    Units_DrawShadows(world, app, g_Pass.visible, count, 0);
    if (app->renderer) Particles_DrawGroundDecals(world, app);
    // Both flag arrays start afresh, or units that have left the view would keep last frame's
    // marks.
    std::memset(g_Pass.shown, 0, sizeof g_Pass.shown);
    std::memset(g_Pass.hasParticles, 0, sizeof g_Pass.hasParticles);
    for (int k = 0; k < count; ++k)
        if (g_Pass.visible[k] < WORLDPASS_MAX_UNITS) g_Pass.shown[g_Pass.visible[k]] = 1;
    const ParticleTable *pt = Particles_Table();
    for (int k = 0; k < pt->count && k < PARTICLE_MAX; ++k) {
        const Particle &p = pt->slots[k];
        // Only units in the visible list are flagged, as those are the ones Units_DrawSorted
        // visits to draw particles by slot.
        if (p.inUse && Particles_AttachedToUnit(&p) && p.unitSlot < WORLDPASS_MAX_UNITS && g_Pass.shown[p.unitSlot])
            g_Pass.hasParticles[p.unitSlot] = 1;
    }
    Particles_Draw(world, app, PARTICLE_LAYER_UNSHOWN);
    Units_DrawSorted(app, world, count);
    Projectiles_DrawModels(app, world);
    // Bars follow the sorted walk and the projectile models so that no model hides them; effects
    // and free particles may still cover them.
    if (Units_GetDamageBars() && app->renderer) Units_DrawHealthBars(world, app);
    if (app->renderer) Projectiles_DrawEffects(world, app);
    Projectiles_DrawShapes(world, app);
    Particles_Draw(world, app, PARTICLE_LAYER_FREE);
    // Counts only frames drawn with a renderer present.
    if (app->renderer) g_Pass.frameCounter++;
}

// Installs the two hooks through which feature drawing and cache release reach this pass; neither
// works through them until this has run.
void ClassicView_Register()
{
    Units_SetFeatureDrawer(DrawFeaturesHook);
    Units_SetDrawCacheRelease(ReleaseDrawCaches);
}
