/*
 * Draws shadows and white or patterned glows through two offscreen textures the size of the
 * output. Shapes go into a layer at full strength and the layer is blended onto the picture once,
 * so overlapping shadows do not darken twice. Shadow drawing runs between ShadowLayer_Begin and
 * ShadowLayer_End, while glows collect between LightLayer_Begin and LightLayer_Flush. Meshes are
 * projected into the shared Mesh_DrawBuffers first and drawn from there, so each must be drawn
 * before the next projection replaces it. Both layers remember the area they last used, which is
 * what the next Begin wipes.
 */
#include "render/shadow_layers.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/appcontext.h"
#include "core/mathx.h"
#include "data/texture.h"
#include "render/fx_draw.h"
#include "render/model_depth.h"
#include "render/model_raster.h"
#include "units/fx_anim.h"
#include "units/mesh.h"
#include "units/qsb_vm.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// serial is the renderer generation the texture was made under, and prev the area holding old
// pixels that the next ClearLayer must wipe.
struct Layer {
    GpuTexture tex;  // the target texture (handle NULL: none)
    SDL_Renderer *renderer;
    int32_t serial, w, h;
    SDL_Rect prev;
};

// One batch of glows, open while active is set. Strength and palette belong to the whole batch,
// not to a mesh; a null palette leaves it white. The saved fields hold the renderer's state from
// LightLayer_Begin until LightLayer_Flush puts it back.
struct LightState {
    Layer layer;
    int active;
    SDL_Rect dirty;
    int alpha;
    const uint32_t *palette;
    SDL_Texture *savedTarget;
    SDL_BlendMode savedBlend;
    uint8_t savedColour[4];
    int composites;
};

// An animated pattern texture, found by its palette's address. stamp tells which animation step
// the pixels show, with 0 for none yet.
struct PatternEntry {
    const uint32_t *palette;
    GpuTexture tex;
    SDL_Renderer *renderer;
    int32_t serial, stamp;
};

Layer g_Shadow;
LightState g_Light;
PatternEntry g_Patterns[16];
int g_PatternCount;
uint32_t g_PatternPixels[256 * 256];

}  // namespace

// Tests for exactly zero; a negative size does not count as empty, so ShadowLayer_End checks for
// that itself after clipping.
static bool Empty(const SDL_Rect &r) { return r.w == 0 || r.h == 0; }

void Rect_UnionFloat(SDL_Rect *r, float x0, float y0, float x1, float y1)
{
    // The casts drop the fraction, and the margins of one pixel before and two after make up for
    // it. From 10.4 to 20.6 an empty rectangle gets x = 9 and w = 13, covering pixels 9 to 21.
    const int ix0 = int(x0), iy0 = int(y0), ix1 = int(x1), iy1 = int(y1);
    if (Empty(*r)) {
        *r = {ix0 - 1, iy0 - 1, ix1 - ix0 + 3, iy1 - iy0 + 3};
        return;
    }
    if (ix0 - 1 < r->x) {
        // The width grows by as much as the left edge moves, before x is overwritten, so the right
        // edge stays in place.
        r->w += r->x - (ix0 - 1);
        r->x = ix0 - 1;
    }
    if (iy0 - 1 < r->y) {
        r->h += r->y - (iy0 - 1);
        r->y = iy0 - 1;
    }
    if (r->x + r->w < ix1 + 2) r->w = ix1 - r->x + 2;
    if (r->y + r->h < iy1 + 2) r->h = iy1 - r->y + 2;
}

// Keeps, destroys or forgets the layer's texture and makes one of the
// output size: 0, or -1.
static int EnsureLayer(AppContext *app, Layer &l, Uint32 format)
{
    // Gives 0 when the old texture still fits, 1 when a new one was made and has to be cleared
    // whole, and -1 on failure.
    int w = 0, h = 0;
    if (!app->renderer || app->rendererGeneration == 0) return -1;
    if (SDL_GetRendererOutputSize(app->renderer, &w, &h) != 0 || w <= 0 || h <= 0) return -1;
    const bool same = l.renderer == app->renderer && l.serial == app->rendererGeneration;
    if (l.tex.handle && same && l.w == w && l.h == h) return 0;
    // A texture from another renderer or generation is forgotten, not destroyed: SDL frees
    // textures along with their renderer, so the handle may already be dead.
    if (l.tex.handle && same) SDL_DestroyTexture(l.tex.handle);
    l = Layer{};
    l.tex.handle = SDL_CreateTexture(app->renderer, format, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!l.tex.handle) return -1;
    SDL_SetTextureBlendMode(l.tex.handle, SDL_BLENDMODE_BLEND);
    l.tex.width = l.w = w;
    l.tex.height = l.h = h;
    l.renderer = app->renderer;
    l.serial = app->rendererGeneration;
    return 1;  // new
}

static void ClearLayer(SDL_Renderer *r, const Layer &l, int fresh)
{
    // Blending must be off, since a fill with alpha 0 would otherwise change nothing.
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 0);
    // Clears everything for a new texture or when the old area spans the layer; otherwise wiping
    // the old area is enough.
    if (fresh || (l.prev.x <= 0 && l.prev.y <= 0 && l.prev.x + l.prev.w >= l.w && l.prev.y + l.prev.h >= l.h))
        SDL_RenderClear(r);
    else if (!Empty(l.prev))
        SDL_RenderFillRect(r, &l.prev);
}

// After a result of 0 the layer is the render target, and the caller must hand *outSaved to
// ShadowLayer_End to get the old one back.
int ShadowLayer_Begin(AppContext *app, SDL_Texture **outSaved)
{
    ModelDepth_CloseBatch();
    const int made = EnsureLayer(app, g_Shadow, SDL_PIXELFORMAT_ABGR8888);
    if (made < 0) return -1;
    *outSaved = SDL_GetRenderTarget(app->renderer);
    if (SDL_SetRenderTarget(app->renderer, g_Shadow.tex.handle) != 0) return -1;
    ClearLayer(app->renderer, g_Shadow, made);
    SDL_SetRenderDrawBlendMode(app->renderer, SDL_BLENDMODE_BLEND);
    return 0;
}

void ShadowLayer_End(AppContext *app, SDL_Texture *saved, const SDL_Rect *rect)
{
    // The old target has to return first, because the layer is then drawn onto it.
    SDL_SetRenderTarget(app->renderer, saved);
    g_Shadow.prev = SDL_Rect{};
    if (!g_Shadow.tex.handle || !rect || Empty(*rect)) return;
    SDL_Rect r = *rect;
    // Clips to the layer: x = -10 with w = 50 becomes x = 0 with w = 40, keeping the right edge.
    if (r.x < 0) {
        r.w += r.x;
        r.x = 0;
    }
    if (r.y < 0) {
        r.h += r.y;
        r.y = 0;
    }
    r.w = std::min(r.w, g_Shadow.w - r.x);
    r.h = std::min(r.h, g_Shadow.h - r.y);
    if (r.w <= 0 || r.h <= 0) return;
    // The next ClearLayer wipes this area alone, so rect must cover all that was drawn or old
    // shadows would linger.
    g_Shadow.prev = r;
    // The shadow's strength is applied here, once for the whole layer. Source and destination are
    // equal because layer and output have the same size.
    GPU_SetTextureColorMod(&g_Shadow.tex, 255, 255, 255, SHADOW_ALPHA);
    GPU_DrawTexture(app, &g_Shadow.tex, &r, &r);
}

// ---- Unit and feature shadows ----

static void ProjectFlat(const BakedMesh *mesh, float x, float z, float cameraX, float cameraY, float base,
                        float heading, float pitch, float roll, float scale, int baseVertex, int posed)
{
    // Flattens a mesh onto the ground as screen points, writing from baseVertex on. The piece
    // transforms must already be in the shared nodes. posed is for features, which have pitch and
    // roll; base is the ground's offset up the screen.
    ModelDrawBuffers *b = Mesh_DrawBuffers();
    const float ch = Math_Cos(heading), sh = Math_Sin(heading);
    const float cp = Math_Cos(pitch), sp = Math_Sin(pitch), cr = Math_Cos(roll), sr = Math_Sin(roll);
    const int pieces = std::clamp(mesh->pieceCount, 0, MESH_MAX_PIECES);
    for (int i = 0; i < mesh->vertexCount; ++i) {
        const int o = baseVertex + i;
        const int node = mesh->vertexPieces[i] < pieces ? mesh->vertexPieces[i] : -1;
        // Vertices of hidden or unknown pieces collapse to one transparent point, which keeps the
        // vertex numbering intact for the index lists. A piece's noShadow flag counts for unposed
        // meshes alone.
        if (node < 0 || b->nodes[node].hidden || (!posed && b->nodes[node].noShadow)) {
            b->screen[2 * o] = b->screen[2 * o + 1] = 0;
            b->colour[o] = 0;
            b->uv[2 * o] = b->uv[2 * o + 1] = 0;
            continue;
        }
        const PieceTransform &m = b->nodes[node];
        const float *v = &mesh->positions[3 * i];
        float X = m.rotation[0] * v[0] + m.rotation[1] * v[1] + m.rotation[2] * v[2] + m.translation[0];
        float H = m.rotation[3] * v[0] + m.rotation[4] * v[1] + m.rotation[5] * v[2] + m.translation[1];
        float Z = m.rotation[6] * v[0] + m.rotation[7] * v[1] + m.rotation[8] * v[2] + m.translation[2];
        if (posed) {
            // Roll turns X against height, then pitch turns the new height against Z. Heading
            // follows in the screen formulas below.
            const float X1 = X * cr - H * sr, H1 = X * sr + H * cr;
            const float Z1 = H1 * sp + Z * cp, H2 = H1 * cp - Z * sp;
            X = X1;
            Z = Z1;
            H = H2;
        }
        // Height slants the shadow by a quarter: a vertex 40 units up, stored as 40 * 65536, lands
        // 10 pixels further right and 10 further up at scale 1. scale changes this slant, not the
        // outline's size.
        const float u = H * scale / 65536.0f * 0.25f;
        b->screen[2 * o] = x - cameraX + 5 - (Z * sh + X * ch) / 65536.0f + u;
        b->screen[2 * o + 1] = z - cameraY - base - (X * sh - Z * ch) / 65536.0f - u;
        // Opaque black, so overlaps inside the layer stay equally dark.
        b->colour[o] = 0xFF000000u;
        b->uv[2 * o] = mesh->texcoords[2 * i];
        b->uv[2 * o + 1] = mesh->texcoords[2 * i + 1];
    }
}

void Mesh_ProjectUnitShadow(const BakedMesh *mesh, GameWorld *world, const Unit *unit, float scale, int base)
{
    const QsbEngine *script = unit->script;
    // Fills the shared nodes that ProjectFlat reads, so it has to run again for each unit. A unit
    // without a script passes no piece states.
    Mesh_ComputePieceTransforms(mesh, script ? script->pieces : nullptr, Mesh_DrawBuffers()->nodes);
    const int g = Terrain_GetHeight(world, unit->x, unit->z);
    // The shadow falls on the sea where that is higher than the ground: ground 30 and sea 50 give
    // 50 >> 1 = 25 pixels up. The base parameter is the first vertex to write, not a height.
    const int lifted = std::max(g, int(world->seaLevel)) >> 1;
    ProjectFlat(mesh, float(unit->x), float(unit->z), float(world->cameraX), float(world->cameraZ), float(lifted),
                unit->heading, 0, 0, scale, base, 0);
}

void Mesh_DrawShadowTriangles(AppContext *app, const BakedMesh *mesh, int instances, SDL_Rect *rect)
{
    // Draws all instances of a batch in one call. Instance j's vertices must already be projected
    // at j times the vertex count, and since indices are stored in 16 bits the instances together
    // may use at most 65536 vertices.
    ModelDrawBuffers *b = Mesh_DrawBuffers();
    const int vc = mesh->vertexCount;
    for (int gi = 0; gi < mesh->batchCount; ++gi) {
        const MeshBatch &grp = mesh->batches[gi];
        if (grp.indexCount <= 0) continue;
        int n = 0;
        for (int j = 0; j < instances; ++j) {
            // Stops at a trailing partial triangle, and leaves out those that would overrun the
            // index buffer.
            for (int i = grp.firstIndex; i + 2 < grp.firstIndex + grp.indexCount && n + 3 <= b->indexCapacity;
                 i += 3) {
                const int a = mesh->indices[i] + j * vc, bb = mesh->indices[i + 1] + j * vc,
                          c = mesh->indices[i + 2] + j * vc;
                if (!Mesh_IsFrontFacing(a, bb, c)) continue;
                b->indices[n++] = uint16_t(a);
                b->indices[n++] = uint16_t(bb);
                b->indices[n++] = uint16_t(c);
                const float xs[3] = {b->screen[2 * a], b->screen[2 * bb], b->screen[2 * c]};
                const float ys[3] = {b->screen[2 * a + 1], b->screen[2 * bb + 1], b->screen[2 * c + 1]};
                // rect grows by the triangles really drawn, and ShadowLayer_End later composites
                // and remembers just that area.
                Rect_UnionFloat(rect, std::min({xs[0], xs[1], xs[2]}), std::min({ys[0], ys[1], ys[2]}),
                                std::max({xs[0], xs[1], xs[2]}), std::max({ys[0], ys[1], ys[2]}));
            }
        }
        if (n > 0)
            GPU_DrawGeometryRaw(app, grp.texture, b->screen, reinterpret_cast<const uint8_t *>(b->colour), b->uv,
                                vc * instances, b->indices, n);
    }
}

// airborne must be 0 or 1: defs with isfeature set belong to pass 1 and the others to pass 0, so
// no unit is drawn in both. noshadow is obeyed in pass 0 alone.
static int CastsShadow(const UnitDef *def, const Unit *u, int airborne)
{
    if (!def || def->floater || u->underConstruction) return 0;
    if (def->noshadow && !def->isfeature) return 0;
    return (def->isfeature ? 1 : 0) == airborne;
}

void Units_DrawSpriteShadow(AppContext *app, GameWorld *world, const Unit *unit, SDL_Rect *rect)
{
    const UnitDef *def = Units_GetDef(unit->defIndex);
    const int anim = def ? FxAnim_Register(def->shadowpxa, def->shadowart) : -1;
    if (anim < 0 || FxAnim_EnsureTexture(app, anim) != 0) return;
    FxAnim *a = FxAnim_Get(anim);
    if (!a || a->frameCount <= 0 || !a->texture) return;
    int frame = 0;
    const int d = FxAnim_GetDuration(anim);
    // The shadow animates while the unit moves and otherwise holds frame 0. The test on d also
    // keeps the modulo from dividing by zero.
    if (a->frameCount > 1 && unit->speed != 0 && d > 0) frame = FxAnim_FrameAt(anim, Units_GetTick() % d);
    if (frame < 0 || frame >= a->frameCount) frame = 0;
    const int g = Terrain_GetHeight(world, unit->x, unit->z);
    const int x = unit->x - world->cameraX + 5;
    // The same 5 pixel shift and halved ground height as for mesh shadows.
    const int y = unit->z - world->cameraZ - (std::max(g, int(world->seaLevel)) >> 1);
    // Modulating by black turns the sprite into a silhouette. The colour is reset afterwards
    // because the texture belongs to the animation, not to this shadow.
    GPU_SetTextureColorMod(a->texture, 0, 0, 0, 255);
    FxAnim_DrawFrame(app, anim, frame, x, y);
    GPU_SetTextureColorMod(a->texture, 255, 255, 255, 255);
    const float fx = float(x - a->frameXOffsets[frame]), fy = float(y - a->frameYOffsets[frame]);
    Rect_UnionFloat(rect, fx, fy, fx + a->frameWidths[frame], fy + a->frameHeights[frame]);
}

void Units_DrawShadows(GameWorld *world, AppContext *app, const int32_t *slots, int count, int airborne)
{
    if (!world || !app || !app->renderer || !Units_GetDrawShadows()) return;
    int32_t tableCount = 0;
    Unit *table = Units_GetTable(&tableCount);
    // Looks for a caster first, so that a pass with nothing to draw neither switches the target
    // nor clears the layer.
    bool any = false;
    for (int k = 0; k < count && !any; ++k)
        any = CastsShadow(Units_GetDef(table[slots[k]].defIndex), &table[slots[k]], airborne) != 0;
    if (!any && !airborne) any = Projectiles_HaveShadows(world) != 0;
    SDL_Texture *saved = nullptr;
    if (!any || ShadowLayer_Begin(app, &saved) != 0) return;
    SDL_Rect rect{};
    // The header has no increment: each path through the body moves k on itself, by one or by a
    // whole run.
    for (int k = 0; k < count;) {
        const Unit *u = &table[slots[k]];
        UnitDef *def = Units_GetDef(u->defIndex);
        if (!CastsShadow(def, u, airborne)) {
            ++k;
            continue;
        }
        if (def->shadowpxa[0] && def->shadowart[0]) {
            Units_DrawSpriteShadow(app, world, u, &rect);
            ++k;
            continue;
        }
        // Neighbouring slots with the same def and colour share a mesh and are drawn together, so
        // the order of slots decides how well they batch.
        int run = 1;
        while (k + run < count) {
            const Unit *j = &table[slots[k + run]];
            if (j->defIndex != u->defIndex || j->colour != u->colour || !CastsShadow(def, j, airborne)) break;
            ++run;
        }
        const int colour = u->colour > 11 ? 0 : u->colour;
        const BakedMesh *mesh = ensure_mesh_baked(def, colour) == 0 ? def->bakedMeshes[colour] : nullptr;
        if (mesh && mesh->vertexCount > 0) {
            const int per = Mesh_ChunkInstances(mesh);
            // A run of 10 with 4 instances per chunk is drawn as 4, 4 and 2. A chunk that can't be
            // prepared is left out and the rest go on.
            for (int first = 0; first < run; first += per) {
                const int chunk = std::min(per, run - first);
                if (Mesh_PrepareChunk(mesh, chunk) != 0) continue;
                for (int m = 0; m < chunk; ++m)
                    Mesh_ProjectUnitShadow(mesh, world, &table[slots[k + first + m]], 1.0f, m * mesh->vertexCount);
                Mesh_DrawShadowTriangles(app, mesh, chunk, &rect);
            }
        }
        // Passes over the whole run even when it had no mesh.
        k += run;
    }
    // Projectile shadows go into the same layer, so they must be drawn before it is composited.
    if (!airborne) Projectiles_DrawShadows(app, world, &rect);
    ShadowLayer_End(app, saved, &rect);
}

// A full turn is 65536 steps: 16384 gives a quarter turn, pi / 2.
static float FeatureAngle(uint16_t a) { return float(a) * float(2 * M_PI / 65536.0); }

void Features_DrawModelShadows(GameWorld *world, AppContext *app)
{
    if (!world || !app || !app->renderer || !world->features || !Units_GetDrawShadows()) return;
    SDL_Texture *saved = nullptr;
    bool begun = false;
    SDL_Rect rect{};
    for (int i = 0; i < world->featureCount; ++i) {
        const FeatureInstance &f = world->features[i];
        const FeatureDef *def = Features_GetDef(f.definition);
        if (!def || !def->object[0] || def->noShadow) continue;
        // The margin of 256 keeps shadows of features standing just outside the view that reach
        // into it.
        if (f.x < world->cameraX - 256 || f.x > world->cameraX + world->viewWidth + 256) continue;
        if (f.z < world->cameraZ - 256 || f.z > world->cameraZ + world->viewHeight + 256) continue;
        if (!Features_IsShownToViewer(world, i)) continue;
        const int colour = (f.colour < 0 || f.colour > 11) ? 0 : f.colour;
        const BakedMesh *mesh = Corpses_GetMesh(f.definition, colour);
        if (!mesh || mesh->vertexCount <= 0 || Mesh_PrepareChunk(mesh, 1) != 0) continue;
        // The layer is opened at the first feature that really draws, so a view without any costs
        // no target switch.
        if (!begun) {
            if (ShadowLayer_Begin(app, &saved) != 0) return;
            begun = true;
        }
        Mesh_ComputePieceTransforms(mesh, nullptr, Mesh_DrawBuffers()->nodes);
        const int base = std::max(Terrain_GetHeight(world, f.x, f.z), int(world->seaLevel));
        // The three angles are passed as heading, pitch and roll. The height is halved as for
        // units.
        ProjectFlat(mesh, float(f.x), float(f.z), float(world->cameraX), float(world->cameraZ), float(base >> 1),
                    FeatureAngle(f.angles[0]), FeatureAngle(f.angles[1]), FeatureAngle(f.angles[2]), 1.0f, 0, 1);
        Mesh_DrawShadowTriangles(app, mesh, 1, &rect);
    }
    if (begun) ShadowLayer_End(app, saved, &rect);
}

// ---- The light layer ----

int LightLayer_CompositeCount() { return g_Light.composites; }

int LightLayer_Begin(AppContext *app)
{
    // A failed start leaves active at 0 and the old target in place, so callers can take another
    // way.
    ModelDepth_CloseBatch();
    const int made = EnsureLayer(app, g_Light.layer, SDL_PIXELFORMAT_ARGB8888);
    if (made < 0) return -1;
    SDL_Renderer *r = app->renderer;
    // Colour and blend mode must be saved before ClearLayer changes them.
    SDL_GetRenderDrawBlendMode(r, &g_Light.savedBlend);
    uint8_t *c = g_Light.savedColour;
    SDL_GetRenderDrawColor(r, &c[0], &c[1], &c[2], &c[3]);
    g_Light.savedTarget = SDL_GetRenderTarget(r);
    if (SDL_SetRenderTarget(r, g_Light.layer.tex.handle) != 0) return -1;
    ClearLayer(r, g_Light.layer, made);
    g_Light.layer.prev = SDL_Rect{};
    g_Light.dirty = SDL_Rect{};
    g_Light.active = 1;
    return 0;
}

void LightLayer_Add(AppContext *app, const BakedMesh *mesh, int vertexTotal, const int rect[4])
{
    // A mesh wholly off the layer draws nothing. Otherwise its bounds, cut to the layer, join the
    // dirty area that LightLayer_Flush colours and composites.
    const SDL_Rect model{rect[0], rect[1], rect[2], rect[3]}, whole{0, 0, g_Light.layer.w, g_Light.layer.h};
    SDL_Rect cut;
    if (!SDL_IntersectRect(&model, &whole, &cut)) return;
    Mesh_DrawTrianglesToLayer(app, mesh, vertexTotal, 1);
    if (Empty(g_Light.dirty))
        g_Light.dirty = cut;
    else
        SDL_UnionRect(&g_Light.dirty, &cut, &g_Light.dirty);
}

static const int32_t *PatternSine()
{
    static int32_t s[256];
    static bool made;
    if (!made) {
        // One turn in 256 steps, rounded to whole numbers: entry 0 is 0, entry 64 is 56 and entry
        // 192 is -56.
        for (int i = 0; i < 256; ++i) s[i] = int32_t(std::floor(std::sin(i * 2 * M_PI / 256) * 56 + 0.5));
        made = true;
    }
    return s;
}

void LightPattern_Generate(uint32_t *out, const uint32_t *palette, int phase)
{
    // Adds a wavy term, a diagonal one and the phase to pick a palette entry. The masks wrap
    // negative sums too, -56 & 255 being 200, and the last one means the palette needs 128
    // entries. Rows and columns step by 3, and 3 * 256 is a whole number of turns, so the image
    // tiles without seams.
    const int32_t *S = PatternSine();
    const int b = (phase >> 2) & 255;
    for (int j = 0; j < 256; ++j) {
        const int i = (3 * j) & 255, c = S[i];
        for (int x = 0; x < 256; ++x) {
            const int d = S[(i + S[(3 * x + 3 * (phase >> 1)) & 255]) & 255];
            const int e = S[(c + 3 * x) & 255];
            out[j * 256 + x] = palette[(d + b + e) & 127];
        }
    }
}

static GpuTexture *PatternTexture(AppContext *app, const uint32_t *palette)
{
    // Entries are matched by the palette's address, not its contents, and are never given up. With
    // 16 in use a new palette gets null, and LightLayer_Flush then leaves the glow white.
    PatternEntry *e = nullptr;
    for (int k = 0; k < g_PatternCount; ++k)
        if (g_Patterns[k].palette == palette) e = &g_Patterns[k];
    if (!e) {
        if (g_PatternCount >= 16) return nullptr;
        e = &g_Patterns[g_PatternCount++];
        *e = PatternEntry{};
        e->palette = palette;
    }
    if (app->rendererGeneration == 0) return nullptr;
    if (!e->tex.handle || e->renderer != app->renderer || e->serial != app->rendererGeneration) {
        // As in EnsureLayer, a texture of another renderer or generation is dropped without being
        // destroyed.
        if (e->tex.handle && e->renderer == app->renderer) SDL_DestroyTexture(e->tex.handle);
        e->tex = GpuTexture{};
        e->tex.handle =
            SDL_CreateTexture(app->renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, 256, 256);
        if (!e->tex.handle) return nullptr;
        e->tex.width = e->tex.height = 256;
        e->renderer = app->renderer;
        e->serial = app->rendererGeneration;
        e->stamp = 0;
    }
    // Changes every second tick: ticks 6 and 7 both give 4. The added 1 keeps it apart from the 0
    // of a new texture, even at tick 0.
    const int32_t want = (Units_GetTick() >> 1) + 1;
    if (e->stamp != want) {
        // The palette is red in the low byte: bytes R, G, B, A as stored.
        LightPattern_Generate(g_PatternPixels, palette, Units_GetTick() >> 1);
        // 1024 is the length of a row in bytes, 256 pixels of 4 bytes.
        SDL_UpdateTexture(e->tex.handle, nullptr, g_PatternPixels, 1024);
        e->stamp = want;
    }
    return &e->tex;
}

void LightLayer_Flush(AppContext *app)
{
    // With no batch open this does nothing, so callers need not check first.
    if (!g_Light.active) return;
    g_Light.active = 0;
    SDL_Renderer *r = app->renderer;
    const SDL_Rect d = g_Light.dirty;
    if (!Empty(d)) {
        // Adding white saturates the colour but leaves the layer's alpha alone, so the shapes keep
        // their outline and all turn white.
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_ADD);
        SDL_SetRenderDrawColor(r, 255, 255, 255, 255);
        SDL_RenderFillRect(r, &d);
        GpuTexture *pattern = g_Light.palette ? PatternTexture(app, g_Light.palette) : nullptr;
        if (pattern) {
            // Modulating white yields the pattern's own colours, and again the alpha is untouched.
            SDL_SetTextureBlendMode(pattern->handle, SDL_BLENDMODE_MOD);
            for (int ty = 0; ty < d.h; ty += 256)
                for (int tx = 0; tx < d.w; tx += 256) {
                    // The last tile is cut to fit: a width of 600 is covered by 256, 256 and 88.
                    const int w = std::min(256, d.w - tx), h = std::min(256, d.h - ty);
                    const SDL_Rect src{0, 0, w, h}, dst{d.x + tx, d.y + ty, w, h};
                    GPU_DrawTexture(app, pattern, &src, &dst);
                }
        }
    }
    // The caller's target must be back before the layer is drawn, or the layer would be drawn onto
    // itself.
    SDL_SetRenderTarget(r, g_Light.savedTarget);
    SDL_SetRenderDrawBlendMode(r, g_Light.savedBlend);
    const uint8_t *c = g_Light.savedColour;
    SDL_SetRenderDrawColor(r, c[0], c[1], c[2], c[3]);
    if (!Empty(d)) {
        // One strength for the whole batch, so overlapping meshes do not add up.
        GPU_SetTextureColorMod(&g_Light.layer.tex, 255, 255, 255, g_Light.alpha);
        GPU_DrawTexture(app, &g_Light.layer.tex, &d, &d);
        g_Light.layer.prev = d;
        g_Light.composites++;
    }
}

void Units_DrawWhiteout(AppContext *app, const BakedMesh *mesh, const Unit *unit, int vertexTotal)
{
    const UnitDef *def = Units_GetDef(unit->defIndex);
    const int A = unit->cloaked || (def && def->ghost) ? 128 : 255;
    // Full strength is reached at a timer of 68; 34 gives 127, or 64 for a cloaked or ghost unit.
    const int b = unit->whiteoutTimer * A / 68;
    int rect[4];
    if (b <= 0 || Mesh_WhiteBounds(mesh, vertexTotal, rect) != 0) return;
    // An open batch can take this mesh only if it is white and of the same strength, as both apply
    // to the whole layer.
    if (g_Light.active && (g_Light.palette || g_Light.alpha != b)) LightLayer_Flush(app);
    if (!g_Light.active && LightLayer_Begin(app) != 0) {
        ModelDrawBuffers *buf = Mesh_DrawBuffers();
        // Without a layer the mesh is whitened directly in the shared colours, each vertex scaled
        // by its own alpha: strength 127 on alpha 128 gives 63.
        for (int v = 0; v < vertexTotal; ++v)
            buf->colour[v] = 0x00FFFFFFu | (uint32_t(b) * (buf->colour[v] >> 24) / 255) << 24;
        const int old = GPU_SetDrawBlendMode(app, GPU_BLEND_ALPHA);
        Mesh_DrawTrianglesToLayer(app, mesh, vertexTotal, 0);
        GPU_SetDrawBlendMode(app, old);
        return;
    }
    // Set after the flush above, which still needs the old strength. The batch stays open for
    // further units, and until LightLayer_Flush runs the layer remains the render target.
    g_Light.alpha = b;
    g_Light.palette = nullptr;
    LightLayer_Add(app, mesh, vertexTotal, rect);
}

void Units_DrawBuildGlow(AppContext *app, const BakedMesh *mesh, int vertexTotal, int alpha, const uint32_t *palette)
{
    int rect[4];
    if (Mesh_WhiteBounds(mesh, vertexTotal, rect) != 0) return;
    // An open batch must be finished first: LightLayer_Begin would otherwise save the layer itself
    // as the target to return to.
    LightLayer_Flush(app);
    if (LightLayer_Begin(app) != 0) return;
    g_Light.alpha = alpha;
    g_Light.palette = palette;
    LightLayer_Add(app, mesh, vertexTotal, rect);
    // Flushed at once, so each glow is a batch of its own with its own palette and strength.
    LightLayer_Flush(app);
}
