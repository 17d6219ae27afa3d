/*
 * Draws the minimap and translates between its pixels and the world. Minimap_Init uploads the
 * terrain picture, which Minimap_Draw needs before it shows anything; each draw then layers the
 * fog veil, the units and the view frame on top. One global state holds the textures, each group
 * with the renderer generation it was made on, so that textures of a lost renderer are dropped and
 * not destroyed. Where the picture lies is worked out again for each use from rectangles the HUD
 * supplies through callbacks. The thumbnail is a separate path that writes plain RGB bytes and
 * needs no renderer.
 */
#include "render/minimap.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "base/appcontext.h"
#include "base/platform.h"
#include "core/mem.h"
#include "data/palette.h"
#include "data/sprite.h"
#include "data/texture.h"
#include "units/hostility.h"
#include "units/radar.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/world.h"

namespace {
// The generation fields copy the app's rendererGeneration at creation time; a texture may be used
// or destroyed only while the two are equal.
struct MinimapState {
    GpuTexture *picture;
    int32_t pictureWidth, pictureHeight;
    int32_t pictureGeneration;
    // Held by value with a handle made directly by SDL, unlike the picture and blips, which are
    // pointers to allocated records. It is therefore released differently, in FreeFog.
    GpuTexture fog;  // streaming; handle NULL when none
    int32_t fogGeneration;
    int32_t fogWidth, fogHeight;
    // Four bytes per fog cell, kept between frames beside the texture so that a draw only refills
    // them.
    uint8_t *fogPixels;
    int32_t blipMode;
    // Null where no frame was loaded; such units are skipped in blip mode.
    GpuTexture *blips[MINIMAP_BLIP_KINDS][MINIMAP_BLIP_COLOURS];
    // Size and offset are kept per kind, not per colour, so the colours of a kind are taken to
    // share them.
    int32_t blipW[MINIMAP_BLIP_KINDS], blipH[MINIMAP_BLIP_KINDS];
    int32_t blipX[MINIMAP_BLIP_KINDS], blipY[MINIMAP_BLIP_KINDS];
    int32_t blipGeneration;
    // Means that loading was tried on this generation, not that it worked.
    int32_t blipsLoaded;
};
MinimapState g_Minimap;
// Only the pointer is kept, so the table must outlive its use here. It may be null, as may single
// entries; the rectangle then counts as unavailable.
const MinimapHudCalls *g_Hud;
}  // namespace

void Minimap_SetHudCalls(const MinimapHudCalls *calls) { g_Hud = calls; }
void Minimap_SetBlipMode(int flag) { g_Minimap.blipMode = flag != 0; }
int Minimap_IsBlipMode() { return g_Minimap.blipMode; }
int Minimap_BlipsLoaded() { return g_Minimap.blipsLoaded; }
// Answers 0 for indices out of range as well as for blips that are not loaded.
int Minimap_HasBlip(int kind, int colour)
{
    if (kind < 0 || kind >= MINIMAP_BLIP_KINDS || colour < 0 || colour >= MINIMAP_BLIP_COLOURS) return 0;
    return g_Minimap.blips[kind][colour] != nullptr;
}

// Takes r by reference on purpose. In the calls below the callback fills r while the arguments are
// being evaluated, and a copy might be made before that. When ok is 0, out is left untouched.
static int ToSdl(int ok, const CanvasRect &r, SDL_Rect *out)
{
    if (ok) *out = {r.x, r.y, r.w, r.h};
    return ok ? 1 : 0;
}

static int ViewWindow(AppContext *app, SDL_Rect *out)
{
    CanvasRect r{};
    return ToSdl(g_Hud && g_Hud->viewWindowRect && g_Hud->viewWindowRect(app, &r), r, out);
}

static int ViewCanvas(SDL_Rect *out)
{
    CanvasRect r{};
    return ToSdl(g_Hud && g_Hud->viewCanvasRect && g_Hud->viewCanvasRect(&r), r, out);
}

// The area the picture is fitted into: the battle view in blip mode, else
// the HUD's minimap box.
static int Area(AppContext *app, SDL_Rect *out)
{
    if (g_Minimap.blipMode) return ViewWindow(app, out);
    CanvasRect r{};
    return ToSdl(g_Hud && g_Hud->minimapWindowRect && g_Hud->minimapWindowRect(app, &r), r, out);
}

// Gives the first index into the blips table, so its results must stay below MINIMAP_BLIP_KINDS.
// Movers are 4 if they fly, else 2 if they float, else 0; things that cannot move are 3 if they
// can build, else 1. A missing definition counts as 0.
int Minimap_BlipKind(const UnitDef *def)
{
    if (!def) return 0;
    if (def->maxvelocity > 0) {
        if (def->canfly) return 4;
        if (def->floater) return 2;
        return 0;
    }
    return (def->capabilities & UNITCAP_BUILD) ? 3 : 1;
}

// The one visibility rule for drawing, picking and the thumbnail. A unit shows if it is in state 1
// and the local seat is revealed, sees it, or has it on radar. The pointer must lie inside the
// unit table, as the radar test gets its index by subtraction.
static int UnitShown(GameWorld *world, const Unit *u)
{
    if (u->state != 1) return 0;
    const int local = Units_GetLocalPlayer();
    // The range test guards the index, since the local player may be outside seats 1 to 8.
    if (world && local >= 1 && local <= 8 && world->seatRevealed[local]) return 1;
    if (Units_IsVisibleToLocal(u)) return 1;
    int32_t count = 0;
    Unit *table = Units_GetTable(&count);
    return Units_IsOnRadar(int(u - table));
}

// A picture made on a renderer that is gone is forgotten and made again.
static void ForgetStalePicture(AppContext *app)
{
    if (g_Minimap.picture && app && app->rendererGeneration != g_Minimap.pictureGeneration) {
        // Frees the record only; the texture behind it went with its renderer.
        Mem_Free(g_Minimap.picture);
        g_Minimap.picture = nullptr;
        g_Minimap.pictureWidth = g_Minimap.pictureHeight = 0;
    }
}

// Returns 0 at once if a current picture exists, without looking at the world. After a change of
// world Minimap_Free has to run first, or the old terrain stays.
int Minimap_Init(AppContext *app)
{
    ForgetStalePicture(app);
    if (g_Minimap.picture) return 0;
    GameWorld *world = World_Get();
    const TRQMap *map = world ? &world->terrainMap : nullptr;
    if (!map || !map->minimapBg || map->minimapBgWidth <= 0 || map->minimapBgHeight <= 0) {
        fprintf(stderr, "Minimap_Init: no ingame_minimap_bg on loaded world\n");
        return -1;
    }
    const int w = map->minimapBgWidth, h = map->minimapBgHeight;
    // Computed in size_t from the first factor on, so a large picture does not overflow int.
    uint8_t *pixels = static_cast<uint8_t *>(Mem_Alloc(size_t(w) * h * 4));
    if (!pixels) {
        fprintf(stderr, "Minimap_Init: GPU_UploadRGBA failed\n");
        return -1;
    }
    // The upload reads bytes R, G, B, A: the palette's entries as they are.
    for (size_t k = 0; k < size_t(w) * h; ++k) {
        // Each background byte is an index into the world's terrain palette.
        const uint8_t *e = world->terrainPalette.entries[map->minimapBg[k]];
        pixels[k * 4] = e[0];
        pixels[k * 4 + 1] = e[1];
        pixels[k * 4 + 2] = e[2];
        pixels[k * 4 + 3] = 255;
    }
    g_Minimap.picture = GPU_UploadRGBA(app, pixels, w, h);
    Mem_Free(pixels);
    if (!g_Minimap.picture) {
        fprintf(stderr, "Minimap_Init: GPU_UploadRGBA failed\n");
        return -1;
    }
    GPU_SetTextureScaleMode(g_Minimap.picture, 1);
    g_Minimap.pictureWidth = w;
    g_Minimap.pictureHeight = h;
    // Recorded last, with the size: a failed upload leaves no picture for them to describe.
    g_Minimap.pictureGeneration = app->rendererGeneration;
    fprintf(stderr, "Minimap_Init: %dx%d uploaded\n", w, h);
    return 0;
}

// Centres the largest rectangle of the picture's proportions in the area. A 128 x 128 picture in a
// 200 x 100 area first gets height 200, which is too tall, so it becomes 100 x 100 and starts 50
// pixels in. pw and ph must be positive, as both are divided by.
void Minimap_FitPicture(const SDL_Rect &area, int pw, int ph, SDL_Rect *out)
{
    int h = int(double(area.w) * ph / pw + 0.5), w = area.w;
    if (area.h < h) {
        w = int(double(area.h) * pw / ph + 0.5);
        h = area.h;
    }
    *out = {area.x + (area.w - w) / 2, area.y + (area.h - h) / 2, w, h};
}

// Computed afresh on each call, so it follows window changes and the blip mode. Returns 0, with
// out untouched, when there is no picture or no area.
int Minimap_GetPictureRect(AppContext *app, SDL_Rect *out)
{
    if (!g_Minimap.picture || g_Minimap.pictureWidth <= 0 || g_Minimap.pictureHeight <= 0) return 0;
    SDL_Rect area;
    if (!Area(app, &area) || area.w <= 0 || area.h <= 0) return 0;
    Minimap_FitPicture(area, g_Minimap.pictureWidth, g_Minimap.pictureHeight, out);
    return 1;
}

// Pass destroy only when the blips belong to the app's current renderer. With 0 just the records
// are freed.
static void ForgetBlips(AppContext *app, int destroy)
{
    for (auto &kind : g_Minimap.blips)
        for (auto &t : kind) {
            if (t && destroy)
                GPU_DestroyTexture(app, t);
            else if (t)
                Mem_Free(t);  // its renderer is gone: the record only
            t = nullptr;
        }
    std::memset(g_Minimap.blipW, 0, sizeof g_Minimap.blipW);
    std::memset(g_Minimap.blipH, 0, sizeof g_Minimap.blipH);
    std::memset(g_Minimap.blipX, 0, sizeof g_Minimap.blipX);
    std::memset(g_Minimap.blipY, 0, sizeof g_Minimap.blipY);
}

// Textures die with their renderer: only those of the app's renderer are
// destroyed, the others forgotten.
static bool SameRenderer(const AppContext *app, int32_t generation)
{
    return app && app->renderer && app->rendererGeneration == generation;
}

static void FreeFog(AppContext *app)
{
    // SDL destroys a renderer's textures along with it, so a handle from another generation must
    // only be dropped.
    if (g_Minimap.fog.handle && SameRenderer(app, g_Minimap.fogGeneration)) SDL_DestroyTexture(g_Minimap.fog.handle);
    g_Minimap.fog = GpuTexture{};
    Mem_FreeIfSet(g_Minimap.fogPixels);
    g_Minimap.fogPixels = nullptr;
    // A size of 0 makes DrawFogVeil build the texture anew the next time it runs.
    g_Minimap.fogWidth = g_Minimap.fogHeight = 0;
}

// Releases everything made for a world and leaves blip mode. The HUD callbacks stay registered.
void Minimap_Free(AppContext *app)
{
    g_Minimap.blipMode = 0;
    // Generation 0 is also the reset value of blipGeneration, so equality at 0 says nothing about
    // a real renderer.
    const int same = app && g_Minimap.blipGeneration == app->rendererGeneration && app->rendererGeneration != 0;
    ForgetBlips(app, same);
    g_Minimap.blipGeneration = 0;
    g_Minimap.blipsLoaded = 0;
    FreeFog(app);
    if (g_Minimap.picture) {
        if (SameRenderer(app, g_Minimap.pictureGeneration))
            GPU_DestroyTexture(app, g_Minimap.picture);
        else
            Mem_Free(g_Minimap.picture);
        g_Minimap.picture = nullptr;
    }
    g_Minimap.pictureWidth = g_Minimap.pictureHeight = 0;
}

// Makes one attempt per renderer generation; drawing calls it each frame and normally returns at
// the second test.
void Minimap_LoadBlips(AppContext *app)
{
    if (!app) return;
    if (g_Minimap.blipGeneration == app->rendererGeneration) {
        if (g_Minimap.blipsLoaded) return;
        ForgetBlips(app, 1);
    } else {
        ForgetBlips(app, 0);  // their renderer is gone
    }
    // Set before any file is opened. If the palette or the sprites are missing, the early returns
    // below leave the blips null and the files are not tried again each frame.
    g_Minimap.blipsLoaded = 1;
    g_Minimap.blipGeneration = app->rendererGeneration;
    Palette palette;
    PxaFile *file = nullptr;
    if (Palette_LoadPcx(&palette, "data/palettes/fx.pcx") != 0) return;
    if (Pxa_Open(&file, "data/anims/blips.pxa") != 0 || !file) return;
    SDL_PixelFormat *format = SDL_AllocFormat(SDL_PIXELFORMAT_ABGR8888);
    if (!format) {
        Pxa_Close(file);
        return;
    }
    uint32_t colours[256];
    Palette_MapToFormat(&palette, format, colours, 9);
    SDL_FreeFormat(format);
    for (int k = 0; k < MINIMAP_BLIP_KINDS; ++k) {
        char name[24];
        // Sequence names count from 1: kind 0 reads radblips01 and kind 4 reads radblips05.
        snprintf(name, sizeof name, "radblips0%d", k + 1);
        const int32_t seq = Pxa_FindSequence(file, name);
        if (seq < 0) continue;
        for (int f = 0; f < MINIMAP_BLIP_COLOURS; ++f) {
            PxaFrame frame;
            // The frame number is the unit colour. The first frame that cannot be fetched ends the
            // kind, while one that fails to decode or upload leaves only its own colour empty.
            if (Pxa_GetFrame(file, seq, f, &frame) != 0) break;
            uint32_t *pixels = Pxa_DecodeFrameRGBA(file, &frame, colours);
            if (!pixels) continue;
            GpuTexture *t = GPU_UploadRGBA(app, pixels, frame.width, frame.height);
            Mem_Free(pixels);
            if (!t) continue;
            GPU_SetTextureScaleMode(t, 0);
            GPU_SetTextureBlendMode(t, GPU_BLEND_ALPHA);
            g_Minimap.blips[k][f] = t;
            // Written again for every colour, so the last frame loaded sets the values for the
            // whole kind.
            g_Minimap.blipW[k] = frame.width;
            g_Minimap.blipH[k] = frame.height;
            g_Minimap.blipX[k] = frame.xOffset;
            g_Minimap.blipY[k] = frame.yOffset;
        }
    }
    Pxa_Close(file);
}

// Restores the renderer's clip as it was when constructed.
struct ClipGuard {
    SDL_Renderer *r;
    SDL_bool was;
    SDL_Rect old{};
    explicit ClipGuard(SDL_Renderer *renderer) : r(renderer)
    {
        // Both values must be read before the caller sets its own clip, so the guard is built
        // first.
        was = SDL_RenderIsClipEnabled(r);
        SDL_RenderGetClipRect(r, &old);
    }
    // Null turns clipping off. Putting back the saved rectangle alone could not tell "no clip"
    // from an empty one.
    ~ClipGuard() { SDL_RenderSetClipRect(r, was ? &old : nullptr); }
};

// Needs positive map sizes, which Minimap_Draw has tested. A unit's place is its share of the map
// times the picture size: x 2000 on a map 8000 wide lands 100 pixels into a 400-pixel picture.
static void DrawBlips(AppContext *app, GameWorld *world, const SDL_Rect &pic)
{
    int32_t count = 0;
    Unit *table = Units_GetTable(&count);
    if (!table) return;
    Minimap_LoadBlips(app);
    float scale = 1.0f;
    SDL_Rect vw, vc;
    // Sprites grow with the battle view: a window 1920 wide over a canvas of 960 gives 2. Without
    // both rectangles the scale stays 1.
    if (ViewWindow(app, &vw) && ViewCanvas(&vc) && vc.w > 0)
        scale = float(vw.w) / float(vc.w);
    ClipGuard clip(app->renderer);
    // Blips near the border reach past the picture and are cut here.
    SDL_RenderSetClipRect(app->renderer, &pic);
    for (int32_t s = 0; s < count; ++s) {
        const Unit *u = &table[s];
        if (!UnitShown(world, u)) continue;
        const int kind = Minimap_BlipKind(Units_GetDef(u->defIndex));
        // The colour is checked before it is used as an index, and blips that never loaded are
        // passed over.
        if (u->colour >= MINIMAP_BLIP_COLOURS || !g_Minimap.blips[kind][u->colour]) continue;
        SDL_Rect d;
        // The sprite's own offset, scaled like its size, is taken off so that its anchor point
        // sits on the unit.
        d.x = pic.x + int(int64_t(pic.w) * u->x / world->mapWidth) - int(g_Minimap.blipX[kind] * scale);
        d.y = pic.y + int(int64_t(pic.h) * u->z / world->mapHeight) - int(g_Minimap.blipY[kind] * scale);
        d.w = int(g_Minimap.blipW[kind] * scale + 0.5f);
        d.h = int(g_Minimap.blipH[kind] * scale + 0.5f);
        GPU_DrawTexture(app, g_Minimap.blips[kind][u->colour], nullptr, &d);
    }
}

// Lays one black texel per fog cell over the picture, with the cell's state as its alpha. The
// texture is kept and refilled each draw, and rebuilt only when the grid size or the renderer
// changes.
static void DrawFogVeil(AppContext *app, GameWorld *world, const SDL_Rect &pic)
{
    const int seat = Fog_GetViewerSeat();
    const uint8_t *map = (seat >= 1 && seat <= 8) ? world->fogMaps[seat] : nullptr;
    const int fw = world->fogWidth, fh = world->fogHeight;
    if (!map || fw <= 0 || fh <= 0 || world->mapWidth <= 0 || world->mapHeight <= 0) return;
    if (g_Minimap.fogWidth != fw || g_Minimap.fogHeight != fh || !g_Minimap.fog.handle ||
        g_Minimap.fogGeneration != app->rendererGeneration) {
        FreeFog(app);
        g_Minimap.fogPixels = static_cast<uint8_t *>(Mem_Alloc(size_t(fw) * fh * 4));
        g_Minimap.fog.handle =
            SDL_CreateTexture(app->renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, fw, fh);
        // Set before the check below. If only the pixel buffer failed, FreeFog has to recognise
        // the new texture as this renderer's to destroy it.
        g_Minimap.fogGeneration = app->rendererGeneration;
        if (!g_Minimap.fogPixels || !g_Minimap.fog.handle) {
            FreeFog(app);
            return;
        }
        SDL_SetTextureBlendMode(g_Minimap.fog.handle, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(g_Minimap.fog.handle, SDL_ScaleModeNearest);
        g_Minimap.fog.width = fw;
        g_Minimap.fog.height = fh;
        // Stored only on success, so a failed build is tried again at the next draw.
        g_Minimap.fogWidth = fw;
        g_Minimap.fogHeight = fh;
    }
    // Cells seen before but not now are dimmed only when the line-of-sight rule is on; otherwise
    // they look the same as cells in sight.
    const uint8_t explored = world->lineup.lineOfSight ? 120 : 0;
    for (size_t k = 0; k < size_t(fw) * fh; ++k) {
        uint8_t *px = g_Minimap.fogPixels + k * 4;
        px[0] = px[1] = px[2] = 0;
        px[3] = map[k] == FOG_UNSEEN ? 255 : (map[k] == FOG_IN_SIGHT ? 0 : explored);
    }
    SDL_UpdateTexture(g_Minimap.fog.handle, nullptr, g_Minimap.fogPixels, fw * 4);
    const int cell = world->fogCellSize > 0 ? world->fogCellSize : FOG_CELL_SIZE;
    // Sized by the world length the grid covers, which can exceed the map. Ten cells of 32 on a
    // map 300 wide, in a picture of 150, give 160 pixels, and the clip cuts the last 10.
    // Stretching the veil to the picture would shift the cells.
    SDL_Rect d{pic.x, pic.y, int(int64_t(cell) * fw * pic.w / world->mapWidth),
               int(int64_t(cell) * fh * pic.h / world->mapHeight)};
    ClipGuard clip(app->renderer);
    SDL_RenderSetClipRect(app->renderer, &pic);
    GPU_DrawTexture(app, &g_Minimap.fog, nullptr, &d);
}

// Outlines the part of the world the camera shows. It changes the renderer's blend mode and leaves
// restoring it to Minimap_Draw.
static void DrawViewFrame(AppContext *app, GameWorld *world, const SDL_Rect &pic)
{
    const int64_t mw = world->mapWidth, mh = world->mapHeight;
    int x0 = pic.x + int(pic.w * int64_t(world->cameraX) / mw);
    int y0 = pic.y + int(pic.h * int64_t(world->cameraZ) / mh);
    int w = int(pic.w * int64_t(world->viewWidth) / mw), h = int(pic.h * int64_t(world->viewHeight) / mh);
    // Keeps the frame visible on large maps, where the true size could shrink to a pixel or two.
    // It grows right and down from the camera's corner.
    if (w < 8) w = 8;
    if (h < 8) h = 8;
    // Cuts one axis to the range from lo to lo + extent. With lo 100 and extent 50, a start of 90
    // and size 30 become 100 and 20, and a start of 140 and size 30 keep the start and get size
    // 10.
    auto cut = [](int start, int size, int lo, int extent, int *outStart, int *outSize) {
        *outStart = start > lo ? start : lo;
        if (start + size > lo + extent)
            *outSize = lo + extent - *outStart;
        else if (start < lo)
            *outSize = size - (lo - start);
        else
            *outSize = size;
    };
    SDL_Rect r;
    cut(x0, w, pic.x, pic.w, &r.x, &r.w);
    cut(y0, h, pic.y, pic.h, &r.y, &r.h);
    // A frame wholly beside the picture comes out of the cut with a size of zero or less.
    if (r.w <= 0 || r.h <= 0) return;
    SDL_SetRenderDrawBlendMode(app->renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(app->renderer, 230, 220, 120, 200);
    SDL_RenderDrawRect(app->renderer, &r);
}

// The layers go from back to front, so the order of the calls matters: units lie above the veil
// and the view frame above the units.
void Minimap_Draw(AppContext *app)
{
    if (!app || !app->renderer || !g_Minimap.picture) return;
    // After a renderer change Minimap_Init drops the stale picture and uploads it again; the draw
    // goes on only if that worked.
    if (app->rendererGeneration != g_Minimap.pictureGeneration && Minimap_Init(app) != 0) return;
    SDL_Rect area, pic;
    if (!Area(app, &area) || !Minimap_GetPictureRect(app, &pic)) return;
    SDL_BlendMode oldBlend;
    // Saved before the first change and put back twice: after the fill, so that the return without
    // a world leaves it right, and at the end.
    SDL_GetRenderDrawBlendMode(app->renderer, &oldBlend);
    SDL_SetRenderDrawBlendMode(app->renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(app->renderer, 0, 0, 0, 255);
    // Blackens the whole area, as the fitted picture may leave bars at two sides.
    SDL_RenderFillRect(app->renderer, &area);
    SDL_SetRenderDrawBlendMode(app->renderer, oldBlend);
    GPU_DrawTexture(app, g_Minimap.picture, nullptr, &pic);
    GameWorld *world = World_Get();
    if (!world) {
        fprintf(stderr, "Minimap_Draw: no GameWorld available\n");
        return;
    }
    // The helpers below divide by these sizes.
    if (world->mapWidth <= 0 || world->mapHeight <= 0) return;
    DrawFogVeil(app, world, pic);
    if (g_Minimap.blipMode) {
        DrawBlips(app, world, pic);
    } else {
        int32_t count = 0;
        Unit *table = Units_GetTable(&count);
        SDL_SetRenderDrawBlendMode(app->renderer, SDL_BLENDMODE_NONE);
        for (int32_t s = 0; table && s < count; ++s) {
            const Unit *u = &table[s];
            if (!UnitShown(world, u)) continue;
            // A square of 4 pixels that begins one pixel up and left of the unit's point.
            SDL_Rect dot{pic.x + int(int64_t(pic.w) * u->x / world->mapWidth) - 1,
                         pic.y + int(int64_t(pic.h) * u->z / world->mapHeight) - 1, 4, 4};
            SDL_Rect cut;
            // Dots are cut by intersection, so this branch needs no renderer clip.
            if (!SDL_IntersectRect(&dot, &pic, &cut)) continue;
            const uint32_t c = Units_GetColourARGB(u->colour);
            // The lowest byte goes to red, the next to green and the third to blue: 0xFF8040 draws
            // red 64, green 128, blue 255. The thumbnail unpacks it the same way.
            SDL_SetRenderDrawColor(app->renderer, c & 255, (c >> 8) & 255, (c >> 16) & 255, 255);
            SDL_RenderFillRect(app->renderer, &cut);
        }
    }
    DrawViewFrame(app, world, pic);
    SDL_SetRenderDrawBlendMode(app->renderer, oldBlend);
}

// Returns 1 and a world point, or 0 with both outputs untouched. With force a point outside is
// accepted and pulled to the nearest edge, as when a drag leaves the map.
int Minimap_ScreenToWorld(AppContext *app, int x, int y, int force, int *outX, int *outZ)
{
    GameWorld *world = World_Get();
    if (!app || !outX || !outZ || !g_Minimap.picture || !world || !world->ready) return 0;
    SDL_Rect pic;
    if (!Minimap_GetPictureRect(app, &pic) || pic.w <= 0 || pic.h <= 0) return 0;
    SDL_Rect sensitive = pic;
    // In blip mode the whole battle view reacts, so a click on the bars beside the picture counts
    // as its edge.
    if (g_Minimap.blipMode && !ViewWindow(app, &sensitive)) return 0;
    const SDL_Point p{x, y};
    if (!SDL_PointInRect(&p, &sensitive) && !force) return 0;
    if (x < pic.x) x = pic.x;
    // The last pixel is pic.w - 1, which keeps the result below the map width: in a picture 200
    // wide on a map of 8000 the right edge gives 199 x 8000 / 200 = 7960.
    if (x > pic.x + pic.w - 1) x = pic.x + pic.w - 1;
    if (y < pic.y) y = pic.y;
    if (y > pic.y + pic.h - 1) y = pic.y + pic.h - 1;
    *outX = int(int64_t(world->mapWidth) * (x - pic.x) / pic.w);
    *outZ = int(int64_t(world->mapHeight) * (y - pic.y) / pic.h);
    return 1;
}

// Returns the table index of the shown unit nearest to the screen point, or -1.
int Minimap_PickUnit(AppContext *app, int x, int y)
{
    GameWorld *world = World_Get();
    if (!app || !world || !world->ready || world->mapWidth <= 0 || world->mapHeight <= 0 || !g_Minimap.picture)
        return -1;
    SDL_Rect pic;
    if (!Minimap_GetPictureRect(app, &pic)) return -1;
    int32_t count = 0;
    Unit *table = Units_GetTable(&count);
    if (!table) return -1;
    const float s = app->scale > 0 ? app->scale : 1.0f;
    // The reach is 2 pixels times the app scale, compared squared to avoid a root. At scale 1 the
    // limit is 4: a unit one pixel off on both axes has 2 and is hit, one two pixels off has 4 and
    // is missed.
    float best = (2 * s) * (2 * s);
    int found = -1;
    for (int32_t k = 0; k < count; ++k) {
        const Unit *u = &table[k];
        if (!UnitShown(world, u)) continue;
        const int cx = pic.x + int(int64_t(pic.w) * u->x / world->mapWidth);
        const int cy = pic.y + int(int64_t(pic.h) * u->z / world->mapHeight);
        const float dx = float(cx - x), dy = float(cy - y), d = dx * dx + dy * dy;
        // Strictly less, so of two units at equal distance the one earlier in the table is kept.
        if (d < best) {
            best = d;
            found = k;
        }
    }
    return found;
}

// Fills width x height x 3 bytes, rows from the top without padding; the caller provides the
// buffer. Returns -1 before writing anything if the world or its background is missing. Without
// fog or units it still returns 0 with what it has.
int Minimap_RenderThumbnail(uint8_t *out, int width, int height)
{
    GameWorld *world = World_Get();
    if (!out || width <= 0 || height <= 0 || !world) return -1;
    const TRQMap &map = world->terrainMap;
    const int bw = map.minimapBgWidth, bh = map.minimapBgHeight;
    if (!map.minimapBg || bw <= 0 || bh <= 0) return -1;
    for (int i = 0; i < height; ++i) {
        for (int j = 0; j < width; ++j) {
            // Takes the nearest source pixel without smoothing: column 10 of 64 from a background
            // 256 wide reads column 40.
            int sx = int(int64_t(bw) * j / width), sy = int(int64_t(bh) * i / height);
            if (sx >= bw) sx = bw - 1;
            if (sy >= bh) sy = bh - 1;
            const uint8_t *e = world->terrainPalette.entries[map.minimapBg[size_t(sy) * bw + sx]];
            uint8_t *px = out + (size_t(i) * width + j) * 3;
            px[0] = e[0];
            px[1] = e[1];
            px[2] = e[2];
        }
    }
    const int seat = Fog_GetViewerSeat();
    const uint8_t *fog = (seat >= 1 && seat <= 8) ? world->fogMaps[seat] : nullptr;
    const int cell = world->fogCellSize > 0 ? world->fogCellSize : FOG_CELL_SIZE;
    if (fog && world->mapWidth > 0 && world->mapHeight > 0 && world->fogWidth > 0 && world->fogHeight > 0) {
        for (int i = 0; i < height; ++i) {
            // Goes from pixel to world to fog cell. Row 64 of 128 on a map 4096 high is world
            // 2048, which is cell 64 when cells are 32.
            int cz = int(int64_t(world->mapHeight) * i / height) / cell;
            // Holds the index inside the grid when the cells do not reach the map's far edge.
            if (cz >= world->fogHeight) cz = world->fogHeight - 1;
            for (int j = 0; j < width; ++j) {
                int cx = int(int64_t(world->mapWidth) * j / width) / cell;
                if (cx >= world->fogWidth) cx = world->fogWidth - 1;
                const uint8_t v = fog[size_t(cz) * world->fogWidth + cx];
                uint8_t *px = out + (size_t(i) * width + j) * 3;
                if (v == FOG_UNSEEN) {
                    px[0] = px[1] = px[2] = 0;
                } else if (v == FOG_EXPLORED && world->lineup.lineOfSight) {
                    // Keeps 135 of 255 parts, which is what black at alpha 120 leaves in
                    // DrawFogVeil, so both views dim alike: 200 becomes 105.
                    for (int c = 0; c < 3; ++c) px[c] = uint8_t(px[c] * 135 / 255);
                }
            }
        }
    }
    int32_t count = 0;
    Unit *table = Units_GetTable(&count);
    if (!table || world->mapWidth <= 0 || world->mapHeight <= 0) return 0;
    for (int32_t k = 0; k < count; ++k) {
        const Unit *u = &table[k];
        if (!UnitShown(world, u)) continue;
        const int x = int(int64_t(width) * u->x / world->mapWidth), y = int(int64_t(height) * u->z / world->mapHeight);
        const uint32_t c = Units_GetColourARGB(u->colour);
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) {
                // Each of the four pixels is tested by itself, so a unit at the border keeps the
                // part of its dot that fits and nothing is written outside the buffer.
                if (x + dx < 0 || y + dy < 0 || x + dx >= width || y + dy >= height) continue;
                uint8_t *px = out + (size_t(y + dy) * width + x + dx) * 3;
                px[0] = uint8_t(c);
                px[1] = uint8_t(c >> 8);
                px[2] = uint8_t(c >> 16);
            }
    }
    return 0;
}

// Ties Minimap_Free to the world's own steps. Once it has run, the next Minimap_Init no longer
// finds a picture and builds one from the world then loaded.
WORLD_STEP_REGISTRAR(kMinimapStep, WORLD_STEP_MINIMAP_FREE, [](GameWorld *, AppContext *app) { Minimap_Free(app); });
