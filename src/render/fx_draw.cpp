/*
 * Draws the moving and lying things of the battle: effect animations, particles, flashes, corpses,
 * projectiles, beams and their shadows. The effect paths turn a table slot into a screen position,
 * where height lifts an image by half its value, and then copy an animation frame or a generated
 * texture. Corpses and projectile models are gathered and grouped by mesh and colour, so that
 * Mesh_DrawPosed takes many poses in one call. Glow strips, radial textures and projectile meshes
 * are built on first use and kept. Textures are shared between draws, so code that changes a blend
 * mode or tint on an animation sets it back.
 */
#include "render/fx_draw.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/appcontext.h"
#include "core/mem.h"
#include "data/texture.h"
#include "render/model_raster.h"
#include "render/shadow_layers.h"
#include "render/world_pass.h"
#include "units/draw_queries.h"
#include "units/fx_anim.h"
#include "units/housekeeping.h"
#include "units/mesh.h"
#include "units/obj3d.h"
#include "units/particles.h"
#include "units/projectiles.h"
#include "units/unit_defs.h"
#include "world/features.h"
#include "world/terrain.h"
#include "world/world.h"

// ---- Effect animation frames ----

void FxAnim_DrawFrame(AppContext *app, int anim, int frame, int x, int y)
{
    // Frames lie side by side in the strip, each in a cell of cellWidth, though a frame may be
    // narrower than its cell. The frame's offsets mark the point of the picture that lands on (x,
    // y).
    const FxAnim *a = FxAnim_Get(anim);
    if (!a || !a->texture || frame < 0 || frame >= a->frameCount) return;
    const int w = a->frameWidths[frame], h = a->frameHeights[frame];
    if (w < 1 || h < 1) return;
    const SDL_Rect src{frame * a->cellWidth, 0, w, h};
    const SDL_Rect dst{x - a->frameXOffsets[frame], y - a->frameYOffsets[frame], w, h};
    GPU_DrawTexture(app, a->texture, &src, &dst);
}

void FxAnim_SampleBilinear(const FxAnim *a, int frame, float x, float y, float out[3])
{
    // Colours are weighted by alpha as well as by distance, so clear texels add nothing. Whole
    // coordinates fall on texel centres.
    out[0] = out[1] = out[2] = 0;
    if (!a || !a->strip || frame < 0 || frame >= a->frameCount) return;
    const int w = a->frameWidths[frame], h = a->frameHeights[frame];
    const float x0 = std::floor(x), y0 = std::floor(y), fx = x - x0, fy = y - y0;
    const int ix = int(x0), iy = int(y0);
    const float weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    const int dx[4] = {0, 1, 0, 1}, dy[4] = {0, 0, 1, 1};
    const int stride = a->frameCount * a->cellWidth;
    for (int k = 0; k < 4; ++k) {
        const int tx = ix + dx[k], ty = iy + dy[k];
        // Texels outside the frame count as black, which fades the edge and keeps the neighbouring
        // frame of the strip from bleeding in.
        if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
        const uint32_t p = a->strip[size_t(ty) * stride + size_t(frame) * a->cellWidth + tx];
        const float alpha = float(p >> 24) / 255.0f, f = weights[k] * alpha;
        out[0] += float(p & 255) * f;
        out[1] += float((p >> 8) & 255) * f;
        out[2] += float((p >> 16) & 255) * f;
    }
}

namespace {
// The glow's rectangles of every frame (parallel to the animation table).
struct GlowFrames {
    // Drawing compares the frame with this count before it reads rect, so the two must be replaced
    // together.
    int32_t count;
    int32_t *rect;  // x, y, w, h, hot x, hot y per frame
};
GlowFrames g_Glow[FXANIM_MAX];
}  // namespace

// Room needed on one side of the hot spot when the picture is enlarged by 28/16, rounded up, plus
// one pixel. A side of 16 gives 28 + 1 = 29.
static int GlowSize(int a) { return a < 1 ? 1 : (28 * a + 15) / 16 + 1; }

int FxAnim_BuildGlow(AppContext *app, int anim)
{
    // The first loop measures the frames and the second renders them into one strip of equal
    // cells, A wide and B high, then trims each rectangle to what was lit. A failure returns -1,
    // and Particles_DrawSprite remembers it so that the work is not repeated for every particle.
    FxAnim *a = FxAnim_Get(anim);
    if (!a || a->frameCount <= 0 || !a->strip) return -1;
    const int n = a->frameCount;
    GlowFrames &g = g_Glow[anim];
    Mem_FreeIfSet(g.rect);
    g.rect = static_cast<int32_t *>(Mem_Calloc(size_t(n) * 6, sizeof(int32_t)));
    if (!g.rect) return -1;
    g.count = n;
    // Starting at 1 keeps the strip from having no size when all frames are empty.
    int A = 1, B = 1;
    for (int k = 0; k < n; ++k) {
        const int w = a->frameWidths[k], h = a->frameHeights[k], hx = a->frameXOffsets[k], hy = a->frameYOffsets[k];
        const int gx = GlowSize(hx), gy = GlowSize(hy);
        // The two sides of the hot spot are sized separately, so an off-centre picture still grows
        // around its hot spot.
        const int gw = w >= 1 ? gx + GlowSize(w - hx) : 0, gh = h >= 1 ? gy + GlowSize(h - hy) : 0;
        int32_t *r = g.rect + 6 * k;
        r[2] = gw;
        r[3] = gh;
        r[4] = gx;
        r[5] = gy;
        A = std::max(A, gw);
        B = std::max(B, gh);
    }
    // Sized in 64 bits: a strip past the limit fails and the frames draw
    // additively instead.
    const uint64_t bytes = uint64_t(n) * uint64_t(A) * uint64_t(B) * 4u;
    if (bytes > FXANIM_MAX_STRIP_BYTES) return -1;
    uint8_t *buf = static_cast<uint8_t *>(Mem_Calloc(size_t(bytes), 1));
    if (!buf) return -1;
    const size_t stride = size_t(n) * A;
    for (int k = 0; k < n; ++k) {
        int32_t *r = g.rect + 6 * k;
        const int gw = r[2], gh = r[3], ghx = r[4], ghy = r[5];
        const float hx = float(a->frameXOffsets[k]), hy = float(a->frameYOffsets[k]);
        int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
        for (int row = 0; row < gh; ++row)
            for (int col = 0; col < gw; ++col) {
                // Positions are measured from the hot spot to the pixel's centre, so both samples
                // below are aligned on the same point.
                const float px = col + 0.5f - ghx, py = row + 0.5f - ghy;
                float nearC[3], farC[3];
                // The first sample is the picture at its own size; the second steps by 16/28 and
                // so spreads it 1.75 times as wide. Taking off 0.5 turns pixel positions into the
                // sampler's texel-centre positions.
                FxAnim_SampleBilinear(a, k, px + hx - 0.5f, py + hy - 0.5f, nearC);
                FxAnim_SampleBilinear(a, k, px * 16 / 28 + hx - 0.5f, py * 16 / 28 + hy - 0.5f, farC);
                uint8_t c[3];
                // The wide copy adds at most 20 to a channel: near 100 and far 255 give 120. The
                // sum stops at 255 so that it cannot wrap in the byte.
                for (int ch = 0; ch < 3; ++ch) c[ch] = uint8_t(std::min(255, int(farC[ch] * 20 / 255 + nearC[ch] + 0.5f)));
                // Black adds nothing in additive drawing, so such pixels stay clear and do not
                // widen the trimmed rectangle.
                if (!c[0] && !c[1] && !c[2]) continue;
                uint8_t *p = buf + (size_t(row) * stride + size_t(k) * A + col) * 4;
                p[0] = c[0];
                p[1] = c[1];
                p[2] = c[2];
                p[3] = 255;
                left = std::min(left, col);
                right = std::max(right, col);
                top = std::min(top, row);
                bottom = std::max(bottom, row);
            }
        if (right < 0) {
            r[0] = r[1] = r[2] = r[3] = 0;
        } else {
            // The hot spot moves with the trimmed corner, so the frame lands where it did before:
            // hot x 29 with 5 empty columns becomes 24.
            r[4] -= left;
            r[5] -= top;
            r[0] = k * A + left;
            r[1] = top;
            r[2] = right - left + 1;
            r[3] = bottom - top + 1;
        }
    }
    a->glowTexture = GPU_UploadRGBA(app, buf, int(stride), B);
    Mem_Free(buf);
    if (!a->glowTexture) return -1;
    GPU_SetTextureBlendMode(a->glowTexture, GPU_BLEND_ADD);
    return 0;
}

// ---- Radial textures ----

namespace {
// One texture per kind, valid for a single renderer. Both the generation and the pointer are kept
// to notice a change.
struct RadialSet {
    GpuTexture *tex[3];
    int32_t serial;
    SDL_Renderer *renderer;
};
RadialSet g_Radial;
}  // namespace

static float HaloAlpha(float x)
{
    // The polynomial is the start of the series for exp(-x), and its 16th power comes close to
    // exp(-16x). Callers therefore pass a sixteenth of the exponent they want.
    const float base = 1 - x + x * x / 2 - x * x * x / 6;
    return base > 0 ? std::pow(base, 16.0f) : 0.0f;
}

GpuTexture *Units_RadialTexture(AppContext *app, int kind)
{
    // Returns a cached 64 x 64 white texture whose alpha holds the shape; callers give it colour
    // by modulation. Null comes back for a kind outside 0..2, for no renderer or when the upload
    // fails, and a failed upload is tried again on the next call.
    if (!app || app->rendererGeneration == 0 || !app->renderer || kind < 0 || kind > 2) return nullptr;
    if (g_Radial.serial != app->rendererGeneration || g_Radial.renderer != app->renderer) {
        for (GpuTexture *t : g_Radial.tex) Mem_FreeIfSet(t);  // the old renderer took the textures along
        g_Radial = RadialSet{};
        g_Radial.serial = app->rendererGeneration;
        g_Radial.renderer = app->renderer;
    }
    if (g_Radial.tex[kind]) return g_Radial.tex[kind];
    // The pixel buffer is static and shared by all kinds, so two calls must not run at the same
    // time.
    static uint8_t px[64 * 64 * 4];
    for (int j = 0; j < 64; ++j)
        for (int i = 0; i < 64; ++i) {
            // d is the distance from the middle, 1 at the edge of the inscribed circle. r reaches
            // 1 at d = 0.8, which is why Particles_FlashShape makes the halo 1.25 times the flash
            // size.
            const float dx = (i + 0.5f) / 32 - 1, dy = (j + 0.5f) / 32 - 1, d = std::sqrt(dx * dx + dy * dy);
            const float r = 1.25f * d;
            float a = 0;
            // Kind 1 is a disc, solid up to 0.85 and then falling to 0 at the rim, so d = 0.925
            // gives one half. The other kinds are halos: both have about a tenth of full alpha at
            // r = 1, and the cubed one is flatter in the middle and steeper outside.
            if (kind == 1)
                a = d < 0.85f ? 1.0f : (d < 1 ? (1 - d) / 0.15f : 0.0f);
            else if (d < 1)
                a = HaloAlpha((kind == 0 ? r * r : r * r * r) * 2.3026f * 0.0625f);
            uint8_t *p = px + (j * 64 + i) * 4;
            p[0] = p[1] = p[2] = 255;
            p[3] = uint8_t(int(a * 255 + 0.5f));
        }
    GpuTexture *t = GPU_UploadRGBA(app, px, 64, 64);
    if (!t) return nullptr;
    GPU_SetTextureScaleMode(t, 1);
    GPU_SetTextureBlendMode(t, GPU_BLEND_ADD);
    g_Radial.tex[kind] = t;
    return t;
}

// ---- Particles ----

int Particles_AttachedToUnit(const Particle *p) { return p->unitSlot >= 0 && p->drawnWithUnit; }

int Particles_InLayer(const Particle *p, int layer)
{
    // Ground decals belong to no layer because Particles_DrawGroundDecals draws them. Any other
    // particle is either free or attached, and an attached one goes to its own unit's layer or to
    // the unshown layer, so it is not drawn twice.
    if (p->groundDecal) return 0;
    // Only the particles drawn with their unit go with it; the rest of a
    // unit's particles (smoke, flames, sparkles in front) draw over everything.
    const int attached = Particles_AttachedToUnit(p);
    if (layer == PARTICLE_LAYER_FREE) return !attached;
    if (!attached) return 0;
    // The slot is checked against 8191 before the lookup; a larger one counts as not shown.
    const int shown = p->unitSlot <= 8191 && Units_HasParticlesThisFrame(p->unitSlot);
    if (layer == PARTICLE_LAYER_UNSHOWN) return !shown;
    return shown && p->unitSlot == layer;
}

// Thins out glowing particles by position. The hash mixes x and z, and its low four bits pass for
// 0 to 9 of 16 values, about 62 percent. A particle that stays in place gets the same answer each
// frame and so does not flicker.
int Particles_GlowShows(int32_t x, int32_t z)
{
    uint32_t h = (uint32_t(z) * 0x85EBCA77u) ^ (uint32_t(x) * 0x9E3779B1u);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 13;
    return (h & 15) < 10;
}

// A height of 40 raises the point by 20 pixels, since the view shows height at half scale.
static void ScreenOf(GameWorld *w, const Particle *p, int *x, int *y)
{
    *x = p->x - w->cameraX;
    *y = p->z - int(p->height * 0.5f) - w->cameraZ;
}

void Particles_DrawSprite(AppContext *app, GameWorld *world, const Particle *p)
{
    // The texture is made sure of first, because the blend and tint calls below use it without
    // another check.
    if (FxAnim_EnsureTexture(app, p->anim) != 0) return;
    FxAnim *a = FxAnim_Get(p->anim);
    if (!a) return;
    int frame = Particles_GetFrame(p);
    if (frame >= a->frameCount) {
        // An animation that has run out is not drawn unless the particle loops. The count is
        // tested before the remainder so that an empty animation cannot divide by zero.
        if (!p->loop || a->frameCount <= 0) return;
        frame %= a->frameCount;
    }
    // The two screen offsets have opposite senses: a positive X moves the sprite right, a positive
    // Y moves it up.
    const int sx = p->x - world->cameraX + p->screenOffsetX;
    const int sy = p->z - int(p->height * 0.5f) - p->screenOffsetY - world->cameraZ;
    if (a->glow) {
        if (!Particles_GlowShows(p->x, p->z)) return;
        // The glow strip is built when the first such particle is drawn. glowFailed limits a
        // failing build to one attempt.
        if (!a->glowTexture && !a->glowFailed && FxAnim_BuildGlow(app, p->anim) != 0) a->glowFailed = 1;
        if (a->glowTexture) {
            const GlowFrames &g = g_Glow[p->anim];
            if (frame < g.count) {
                const int32_t *r = g.rect + 6 * frame;
                // A frame without a lit pixel was given size 0 by FxAnim_BuildGlow and is left
                // out.
                if (r[2] > 0 && r[3] > 0) {
                    const SDL_Rect src{r[0], r[1], r[2], r[3]}, dst{sx - r[4], sy - r[5], r[2], r[3]};
                    GPU_DrawTexture(app, a->glowTexture, &src, &dst);
                }
            }
        } else {
            // Without a glow strip the plain frame is added to the picture instead. The mode goes
            // back to alpha because other draws use the same texture.
            GPU_SetTextureBlendMode(a->texture, GPU_BLEND_ADD);
            FxAnim_DrawFrame(app, p->anim, frame, sx, sy);
            GPU_SetTextureBlendMode(a->texture, GPU_BLEND_ALPHA);
        }
        return;
    }
    // A particle on a unit's piece is half transparent.
    const int half = p->pieceOwner != 0;
    // Half transparency wins over additive blending, so a particle on a piece is blended by alpha
    // even if it or its animation is additive.
    const int additive = !half && (p->additive || a->additive);
    GPU_SetTextureBlendMode(a->texture, additive ? GPU_BLEND_ADD : GPU_BLEND_ALPHA);
    GPU_SetTextureColorMod(a->texture, 255, 255, 255, half ? 128 : a->alpha);
    FxAnim_DrawFrame(app, p->anim, frame, sx, sy);
    // Mode and tint stay with the texture, so both are set back for the next user of this
    // animation.
    GPU_SetTextureBlendMode(a->texture, GPU_BLEND_ALPHA);
    GPU_SetTextureColorMod(a->texture, 255, 255, 255, 255);
}

int Particles_FlashShape(const Particle *p, int32_t *outI, int32_t *hw, int32_t *hh, int32_t *core)
{
    // Works out brightness, halo half sizes and core radius from the age alone. Steps last two
    // ages, and the flash is over at age 48. It returns 0, with the outputs untouched, when there
    // is nothing to draw.
    const int t = p->age, f = t / 2;
    if (f >= 24) return 0;
    int I;
    // After a start at 152 the brightness jumps to 182 at step 1, falls to 124 at step 14 and then
    // runs down to 12 at step 23. Both formulas give 124 at step 14, so there is no jump between
    // them.
    if (t < 2)
        I = 152;
    else if (f <= 14)
        I = (58 - 58 * f) / 13 + 182;
    else
        I = (24 - f) * 124 / 10;
    // A strength of 16 leaves the value as it is, and 8 halves it.
    I = I * p->flashStrength / 16;
    if (I <= 0) return 0;
    // The sizes are in 256ths. They start slightly enlarged, stand at 256 in step 1 and then
    // shrink by 10 a step across and 8 a step down, but not below 80, so the halo becomes flatter
    // with time.
    const int W = t < 2 ? 276 : std::max(80, 256 - 10 * (f - 1));
    const int H = t < 2 ? 268 : std::max(80, 256 - 8 * (f - 1));
    *outI = I;
    *hw = int(p->flashWidth * 1.25f * W / 256);
    *hh = int(p->flashHeight * 1.25f * H / 256);
    // The core holds full size up to step 8 and is gone by step 21. At strength 16 its full radius
    // is 9.6, cut to 9.
    const int T = t < 2 ? 170 : (f <= 8 ? 256 : std::max(0, 256 + (8 - f) * 256 / 13));
    *core = int(p->flashStrength * 9.6f * 0.0625f * T / 256);
    return 1;
}

void Particles_DrawFlash(AppContext *app, GameWorld *world, const Particle *p)
{
    int32_t I, hw, hh, core;
    // The outputs are read only after a result of 1, because the shape function leaves them unset
    // otherwise.
    if (!Particles_FlashShape(p, &I, &hw, &hh, &core)) return;
    int sx, sy;
    ScreenOf(world, p, &sx, &sy);
    if (GpuTexture *halo = Units_RadialTexture(app, p->flashKind ? 2 : 0)) {
        // The halo texture is shared by all flashes and keeps its last tint, so each flash sets
        // its own. Brightness is scaled so that 233 is full: 182 gives 199.
        GPU_SetTextureColorMod(halo, 243, 205, 252, std::min(255, I * 255 / 233));
        const SDL_Rect d{sx - hw, sy - hh, 2 * hw, 2 * hh};
        GPU_DrawTexture(app, halo, nullptr, &d);
    }
    // The white core is drawn after the halo so that it lies on top. In the last steps its radius
    // is 0 and just the halo is left.
    if (core > 0)
        if (GpuTexture *disc = Units_RadialTexture(app, 1)) {
            GPU_SetTextureColorMod(disc, 255, 255, 255, 255);
            const SDL_Rect d{sx - core, sy - core, 2 * core, 2 * core};
            GPU_DrawTexture(app, disc, nullptr, &d);
        }
}

void Particles_Draw(GameWorld *world, AppContext *app, int layer)
{
    if (!world || !app || !app->renderer) return;
    ParticleTable *t = Particles_Table();
    // The count is limited to PARTICLE_MAX, so a larger one cannot lead the loops past that bound.
    const int n = std::min<int>(t->count, PARTICLE_MAX);
    // The first pass takes the particles marked drawnEarly and the second the rest, so the marked
    // ones lie underneath. Within a pass the slot order decides.
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < n; ++k) {
            const Particle *p = &t->slots[k];
            if (!p->inUse || p->delay || p->flashWidth || (p->drawnEarly != 0) != (pass == 0)) continue;
            if (!Particles_InLayer(p, layer) || !Particles_IsVisible(world, p)) continue;
            // A spark is a single pixel in its own colour, with alpha in the top byte followed by
            // red, green and blue.
            if (p->sparkOwner) {
                int x, y;
                ScreenOf(world, p, &x, &y);
                const uint32_t c = p->colour;
                SDL_SetRenderDrawColor(app->renderer, (c >> 16) & 255, (c >> 8) & 255, c & 255, c >> 24);
                SDL_RenderDrawPoint(app->renderer, x, y);
            } else {
                Particles_DrawSprite(app, world, p);
            }
        }
    }
    // Flashes come last, in a loop of their own, so that they brighten the sprites already drawn.
    for (int k = 0; k < n; ++k) {
        const Particle *p = &t->slots[k];
        if (p->inUse && !p->delay && p->flashWidth && Particles_InLayer(p, layer) && Particles_IsVisible(world, p))
            Particles_DrawFlash(app, world, p);
    }
}

void Particles_DrawGroundDecals(GameWorld *world, AppContext *app)
{
    // This runs over the whole table without layers, since Particles_InLayer turns decals away.
    ParticleTable *t = Particles_Table();
    const int n = std::min<int>(t->count, PARTICLE_MAX);
    for (int k = 0; k < n; ++k) {
        const Particle *p = &t->slots[k];
        if (!p->inUse || !p->groundDecal || !Particles_IsVisible(world, p)) continue;
        if (FxAnim_EnsureTexture(app, p->anim) != 0) continue;
        FxAnim *a = FxAnim_Get(p->anim);
        const int frame = Particles_GetFrame(p);
        // A decal whose animation has run out is skipped; the loop flag is not consulted here as
        // it is in Particles_DrawSprite.
        if (!a || frame >= a->frameCount) continue;
        int x, y;
        ScreenOf(world, p, &x, &y);
        GPU_SetTextureBlendMode(a->texture, GPU_BLEND_ADD);
        GPU_SetTextureColorMod(a->texture, 255, 255, 255, 255);
        FxAnim_DrawFrame(app, p->anim, frame, x, y);
        GPU_SetTextureBlendMode(a->texture, GPU_BLEND_ALPHA);
    }
}

// ---- Corpses ----

namespace {
// index is the slot in the source table, and key joins the model and colour that decide which mesh
// is used.
struct GroupEntry {
    int32_t index, key;
};
// Both arrays are scratch space shared by the corpse and projectile drawing, so these must not run
// nested or at the same time. Each pass takes at most 4096 items, and the rest are left out of
// that frame.
GroupEntry g_Group[4096];
ModelPose g_Poses[4096];
}  // namespace

void Corpses_DrawModels(AppContext *app, GameWorld *world)
{
    // First collects the visible features that have a model, then handles one key at a time,
    // gathering the poses of all entries with that key for a single draw.
    if (!app || !world || !world->features) return;
    int n = 0;
    for (int i = 0; i < world->featureCount && n < 4096; ++i) {
        const FeatureInstance &f = world->features[i];
        const FeatureDef *def = Features_GetDef(f.definition);
        if (!def || !def->object[0]) continue;
        // The margin of 256 keeps a model whose position is just off screen but whose body reaches
        // into the view.
        if (f.x < world->cameraX - 256 || f.x > world->cameraX + world->viewWidth + 256) continue;
        if (f.z < world->cameraZ - 256 || f.z > world->cameraZ + world->viewHeight + 256) continue;
        if (!Features_IsShownToViewer(world, i)) continue;
        const int colour = (f.colour < 0 || f.colour > 11) ? 0 : f.colour;
        // There are twelve colours, so definition 3 with colour 5 gives 41, and 41 / 12 and 41 %
        // 12 give both back. The colour must be in 0..11 or it would spill into the next
        // definition.
        g_Group[n++] = {i, f.definition * 12 + colour};
    }
    static uint8_t used[4096];
    // Just the first n marks are cleared, since the loops below do not look beyond them.
    std::memset(used, 0, size_t(n));
    for (int first = 0; first < n; ++first) {
        if (used[first]) continue;
        const int key = g_Group[first].key;
        const int defIndex = key / 12;
        const FeatureDef *def = Features_GetDef(defIndex);
        const BakedMesh *mesh = Corpses_GetMesh(defIndex, key % 12);
        int count = 0;
        for (int k = first; k < n; ++k) {
            // Entries taken by an earlier group are marked, so each is drawn once although the
            // scan starts again for every new key.
            if (used[k] || g_Group[k].key != key) continue;
            used[k] = 1;
            const FeatureInstance &f = world->features[g_Group[k].index];
            // The stored angles divide a full turn into 65536 parts, so 16384 becomes a quarter
            // turn in radians.
            const float angle = float(2 * M_PI / 65536.0);
            ModelPose &pose = g_Poses[count++];
            pose.x = float(f.x);
            pose.z = float(f.z);
            // A fading corpse sinks: its fade counter is the sink counter.
            const float sink = f.fade > 0 ? float(f.fade - 1) * 0.0625f : 0.0f;
            // A corpse rests on the ground or on the sea, whichever is higher. A fade counter of
            // 17 lowers it by (17 - 1) / 16 = 1.
            pose.baseHeight = float(std::max(Terrain_GetHeight(world, f.x, f.z), int(world->seaLevel))) - sink;
            pose.heading = f.angles[0] * angle;
            pose.pitch = f.angles[1] * angle;
            pose.roll = f.angles[2] * angle;
        }
        // The group is already marked here, so a missing mesh leaves out all its corpses without
        // another lookup in this frame.
        if (!mesh || count == 0) continue;
        const ShadeParams params{1.0f, def && (def->isStone || def->isFrozen) ? 18 : 16, 5};
        Mesh_DrawPosed(app, world, mesh, g_Poses, count, &params);
    }
}

// ---- Projectiles ----

namespace {

// The projectiles the views show: in flight (a shot that hit is freed at
// once, so nothing in use is finished), not beams.
bool InFlight(const Projectile &p) { return p.inUse && !p.beam; }

// The frame of a projectile's animation at its age.
int AgeFrame(const FxAnim *a, int age)
{
    // Each frame lasts two ages and the animation repeats: with 4 frames, age 7 shows frame 3 and
    // age 8 shows frame 0 again. Negative ages count as 0.
    if (!a || a->frameCount < 2) return 0;
    return (std::max(age, 0) / 2) % a->frameCount;
}

// Fills the square of half size n around (cx, cy) with one colour.
void FillSquare(AppContext *app, int cx, int cy, int n, const uint8_t rgba[4])
{
    // The square is 2n wide and reaches from cx - n to cx + n, so n = 1 covers 2 x 2 pixels.
    const float x0 = float(cx - n), y0 = float(cy - n), x1 = float(cx + n), y1 = float(cy + n);
    const float positions[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
    uint8_t colours[16];
    for (int k = 0; k < 4; ++k) std::memcpy(colours + 4 * k, rgba, 4);
    static const float tex[8] = {};
    static const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    GPU_DrawGeometryRaw(app, nullptr, positions, colours, tex, 4, indices, 6);
}

struct ShapeStyle {
    uint8_t glow[3];
    int glowHalf;
    uint8_t core[3];
    int coreHalf;
};

const ShapeStyle &ShapeOf(int kind)
{
    static const ShapeStyle kStyles[4] = {
        {{230, 230, 210}, 8, {245, 245, 225}, 2},
        {{255, 130, 60}, 16, {245, 90, 35}, 5},
        {{110, 190, 255}, 18, {80, 235, 255}, 5},
        {{255, 220, 90}, 14, {255, 180, 40}, 4},
    };
    // Kinds 1 to 3 use the first three rows, and any other kind falls back to the fourth, so the
    // index stays within the table.
    return kStyles[kind >= 1 && kind <= 3 ? kind - 1 : 3];
}

void DrawShape(AppContext *app, int cx, int cy, int kind)
{
    const ShapeStyle &st = ShapeOf(kind);
    const uint8_t glow[4] = {st.glow[0], st.glow[1], st.glow[2], 80};
    // Faint squares are stacked from large to small, so the glow gets denser inwards: a half size
    // of 16 gives squares of 16, 12 and 8. The solid core comes afterwards and covers the middle.
    for (int n = st.glowHalf; n > 5; n -= 4) FillSquare(app, cx, cy, n, glow);
    const uint8_t core[4] = {st.core[0], st.core[1], st.core[2], 255};
    FillSquare(app, cx, cy, st.coreHalf, core);
    // The 2 x 2 centre from (cx - 1, cy - 1).
    const uint8_t centre[4] = {255, 240, 180, 255};
    FillSquare(app, cx, cy, 1, centre);
}

// The height a beam starts at: its launch height when one was stored,
// else the ground where it was fired plus 12.
float BeamStartHeight(const Projectile &p)
{
    // A stored launch height counts only where it is above that base: with ground 40, a launch
    // height of 30 still starts the beam at 52.
    const float base = float(p.spawnGround) + 12.0f;
    return p.launchHeight > 0 ? std::max(p.launchHeight, base) : base;
}

// A shot's mesh per model entry and colour, baked on first use; a failed
// one is not tried again. Forgotten when the definitions are reloaded
// (model entries are renumbered then).
struct ProjectileMeshes {
    // The name tells which model the cached meshes belong to, and a change of name empties the
    // entry. The meshes are owned here and freed with Mesh_Free.
    char name[32];
    BakedMesh *mesh[12];
    uint8_t failed[12];
};
ProjectileMeshes g_ProjectileMeshes[PROJECTILE_MODEL_MAX];
int32_t g_ProjectileMeshGeneration = -1;

void ForgetProjectileMeshes()
{
    for (ProjectileMeshes &m : g_ProjectileMeshes) {
        for (BakedMesh *&mesh : m.mesh) {
            if (mesh) Mesh_Free(mesh);
            mesh = nullptr;
        }
        m = ProjectileMeshes{};
    }
}

const BakedMesh *ProjectileMesh(int model, int colour)
{
    // The generation is compared before anything is read from the cache, since after a reload the
    // same index may stand for another model. The colour is used as an index unchecked, so callers
    // must pass 0..11.
    if (g_ProjectileMeshGeneration != Units_GetDefGeneration()) {
        ForgetProjectileMeshes();
        g_ProjectileMeshGeneration = Units_GetDefGeneration();
    }
    const ProjectileModelEntry *e = Projectiles_GetModelEntry(model);
    if (!e || model >= PROJECTILE_MODEL_MAX) return nullptr;
    ProjectileMeshes &m = g_ProjectileMeshes[model];
    // The entry at this index now has another name, so the old meshes are freed and earlier
    // failures forgotten before the new name is stored.
    if (std::strncmp(m.name, e->name, sizeof m.name) != 0) {
        for (BakedMesh *&mesh : m.mesh) {
            if (mesh) Mesh_Free(mesh);
            mesh = nullptr;
        }
        std::memset(m.failed, 0, sizeof m.failed);
        std::snprintf(m.name, sizeof m.name, "%s", e->name);
    }
    if (m.failed[colour]) return nullptr;
    if (m.mesh[colour]) return m.mesh[colour];
    char path[64];
    Q3MModel *loaded = nullptr;
    if (Mesh_LoadNamedModel(e->name, &loaded, path, sizeof path) != 0 || !loaded) {
        // The failure is remembered per colour, which stops the file from being loaded and the
        // message printed again on every frame.
        m.failed[colour] = 1;
        std::fprintf(stderr, "Projectiles: no model %s\n", path);
        return nullptr;
    }
    m.mesh[colour] = Mesh_Bake(loaded->root, Mesh_GetSidePalette(nullptr), colour, nullptr);
    // The loaded model is needed only for baking and is freed whether or not that worked.
    Obj3D_Free(loaded);
    if (!m.mesh[colour]) {
        m.failed[colour] = 1;
        return nullptr;
    }
    std::fprintf(stderr, "Projectiles: %s color=%d -> %d verts, %d tris\n", e->name, colour,
                 int(m.mesh[colour]->vertexCount), int(m.mesh[colour]->triangleCount));
    return m.mesh[colour];
}

}  // namespace

void Projectiles_DrawModel(AppContext *app, GameWorld *world, int model, int colour, const int *slots, int count)
{
    // slots holds projectile table indices, and those that no longer yield a projectile are
    // skipped. The poses overwrite g_Poses, so nothing there survives this call.
    const BakedMesh *mesh = ProjectileMesh(model, colour);
    if (!mesh || count < 1) return;
    int n = 0;
    for (int k = 0; k < count && n < 4096; ++k) {
        const Projectile *p = Projectiles_Get(slots[k]);
        if (!p) continue;
        g_Poses[n++] = {float(p->x), float(p->z), p->height, p->yaw, p->pitch, p->roll};
    }
    const ShadeParams params{1.0f, 16, 5};
    if (n > 0) Mesh_DrawPosed(app, world, mesh, g_Poses, n, &params);
}

void Projectiles_DrawModels(AppContext *app, GameWorld *world)
{
    if (!app || !world) return;
    // Handles just projectiles with artKind 1, grouped as the corpses are. Projectiles_DrawEffects
    // draws artKind 2 and Projectiles_DrawShapes those with neither.
    const ProjectileTable *t = Projectiles_GetTable();
    int n = 0;
    for (int i = 0; i < t->count && n < 4096; ++i) {
        const Projectile &p = t->slots[i];
        if (!InFlight(p) || p.artKind != 1 || p.art < 0 || !Projectiles_IsVisible(world, &p)) continue;
        if (p.x < world->cameraX - 256 || p.x > world->cameraX + world->viewWidth + 256) continue;
        if (p.z < world->cameraZ - 256 || p.z > world->cameraZ + world->viewHeight + 256) continue;
        g_Group[n++] = {i, p.art * 12 + (p.colour > 11 ? 0 : p.colour)};
    }
    static uint8_t used[4096];
    // The slots of a group need an array of their own, because g_Group is still being walked while
    // Projectiles_DrawModel fills g_Poses.
    static int slots[4096];
    std::memset(used, 0, size_t(n));
    for (int first = 0; first < n; ++first) {
        if (used[first]) continue;
        const int key = g_Group[first].key;
        int count = 0;
        for (int k = first; k < n; ++k) {
            if (used[k] || g_Group[k].key != key) continue;
            used[k] = 1;
            slots[count++] = g_Group[k].index;
        }
        Projectiles_DrawModel(app, world, key / 12, key % 12, slots, count);
    }
}

void Projectiles_DrawEffects(GameWorld *world, AppContext *app)
{
    if (!world || !app) return;
    const ProjectileTable *t = Projectiles_GetTable();
    for (int i = 0; i < t->count; ++i) {
        const Projectile &p = t->slots[i];
        if (!InFlight(p) || p.artKind != 2 || p.art < 0 || !Projectiles_IsVisible(world, &p)) continue;
        // The texture may be made during this call, so the animation is fetched and checked
        // afterwards.
        if (FxAnim_EnsureTexture(app, p.art) != 0) continue;
        const FxAnim *a = FxAnim_Get(p.art);
        if (!a || !a->texture) continue;
        const int x = p.x - world->cameraX, y = p.z - int(0.5f * p.height) - world->cameraZ;
        // A texture copy blends by the texture's own mode, not the draw mode.
        if (a->additive) GPU_SetTextureBlendMode(a->texture, GPU_BLEND_ADD);
        FxAnim_DrawFrame(app, p.art, AgeFrame(a, p.age), x, y);
        if (a->additive) GPU_SetTextureBlendMode(a->texture, GPU_BLEND_ALPHA);
    }
}

uint32_t Projectiles_BeamJitterHash(uint32_t seed, uint32_t frame, uint32_t k)
{
    // The result depends only on the three inputs, so a beam's shape can be repeated for a given
    // frame without any stored random state. The unsigned arithmetic wraps on overflow.
    const uint32_t h0 = seed * 1664525u + 1013904223u;
    const uint32_t h1 = ((h0 >> 2) + frame + seed * 106529600u - 1175170695u) ^ h0;
    const uint32_t h2 = ((h1 << 13) + k + (h1 >> 7) + 0x85EBCA6Bu) ^ h1;
    uint32_t h3 = h2 ^ (h2 >> 16);
    h3 *= 0x7FEB352Du;
    h3 ^= h3 >> 15;
    h3 *= 0x846CA68Bu;
    h3 ^= h3 >> 16;
    return h3;
}

int Projectiles_BeamPassAlpha(int first, int last, int pass)
{
    static const int kFall[17] = {217, 120, 89, 74, 65, 60, 52, 45, 39, 33, 29, 23, 18, 14, 11, 9, 6};
    // pass is the distance in pixels from the beam's core, and anything outside 0..16 is
    // invisible.
    if (pass < 0 || pass > 16) return 0;
    // A first below 2 selects 154, 2 and 3 select 205, and from 4 on it is 256, which changes
    // nothing.
    const int f2 = first < 4 ? first / 2 : 2;
    const int width = f2 <= 0 ? 154 : f2 == 1 ? 205 : 256;
    // The outer passes fade by the beam's own weight; the three nearest the
    // core less so.
    const int64_t span = (int64_t(last) - first + 1) / 2;
    int c = Projectiles_GetBeamFade(first, last);
    if (pass >= 1 && pass <= 3 && span >= 1 && span <= 3) c = span == 1 ? 146 : span == 2 ? 166 : 207;
    int d = c * kFall[pass] / 256;
    // The core and its nearest neighbour skip this factor. For pass 2 with span 2 the value is 166
    // x 89 / 256 = 57, and a first of 0 lowers it to 57 x 154 / 256 = 34.
    if (pass >= 2) d = d * width / 256;
    return d;
}

void Projectiles_DrawBeam(GameWorld *world, AppContext *app, const Projectile *p, uint32_t seed, int first, int last)
{
    if (!world || !app || !app->renderer || !p) return;
    // Both ends are raised by half their height like other projectiles, but the start takes its
    // height from BeamStartHeight because p holds just the far end's.
    const float sx = float(p->originX - world->cameraX), sy = float(p->originZ - world->cameraZ - int(BeamStartHeight(*p) * 0.5f));
    const float ex = float(p->x - world->cameraX), ey = float(p->z - world->cameraZ - int(p->height * 0.5f));
    const float dx = ex - sx, dy = ey - sy, len = std::sqrt(dx * dx + dy * dy);
    // This is the unit vector across the beam, along which the points are shifted. A beam of
    // almost no length gets 0, which avoids dividing by zero.
    const float px = len > 0.001f ? -dy / len : 0.0f, py = len > 0.001f ? dx / len : 0.0f;
    const uint32_t frame = WorldPass_FrameCounter();
    int pts[11][2];
    for (int k = 0; k <= 10; ++k) {
        float w = 0;
        // The low 16 bits of the hash become a shift of -6 to 6 pixels. The first and last points
        // stay put so that the beam still meets its source and its target.
        if (k > 0 && k < 10) w = float(Projectiles_BeamJitterHash(seed, frame, uint32_t(k)) & 0xFFFF) / 65535.0f * 12 - 6;
        pts[k][0] = int(sx + float(k) / 10 * dx + w * px);
        pts[k][1] = int(sy + float(k) / 10 * dy + w * py);
    }
    // The flag speaks of the copies' direction and not the beam's: a mostly level beam is
    // thickened up and down, a steep one sideways.
    const bool vertical = std::fabs(dx) >= std::fabs(dy);
    // The faint outer lines are drawn first and the bright core last, so the core is not covered.
    for (int pass = 16; pass >= 0; --pass) {
        const int d = Projectiles_BeamPassAlpha(first, last, pass);
        if (d <= 0) continue;
        SDL_SetRenderDrawColor(app->renderer, p->innerColour[0], p->innerColour[1], p->innerColour[2],
                               uint8_t(std::min(d, 255)));
        // The core is a single line, while every other pass draws one line on each side. Offsets
        // up to 16 make at most 33 lines side by side.
        for (int sgn = (pass == 0 ? 1 : -1); sgn <= 1; sgn += 2) {
            const int ox = vertical ? 0 : pass * sgn, oy = vertical ? pass * sgn : 0;
            for (int k = 0; k < 10; ++k)
                SDL_RenderDrawLine(app->renderer, pts[k][0] + ox, pts[k][1] + oy, pts[k + 1][0] + ox, pts[k + 1][1] + oy);
        }
    }
}

void Projectiles_DrawShapes(GameWorld *world, AppContext *app)
{
    if (!world || !app) return;
    // The glow squares and beam lines rely on alpha blending for their soft edges. The caller's
    // mode is put back at the end.
    const int saved = GPU_SetDrawBlendMode(app, GPU_BLEND_ALPHA);
    const ProjectileTable *t = Projectiles_GetTable();
    for (int i = 0; i < t->count; ++i) {
        const Projectile &p = t->slots[i];
        // Projectiles with artKind 1 or 2 are drawn by the model and effect functions, and kind 4
        // gets no shape at all.
        if (!InFlight(p) || p.artKind == 1 || p.artKind == 2 || p.kind == 4 || !Projectiles_IsVisible(world, &p))
            continue;
        DrawShape(app, p.x - world->cameraX, p.z - int(0.5f * p.height) - world->cameraZ, p.kind);
    }
    const int beams = Projectiles_CountBeams();
    for (int b = 0; b < beams; ++b) {
        int first = 0, last = 0;
        const Projectile *e = Projectiles_GetBeam(b, &first, &last);
        if (!e || !Projectiles_IsVisible(world, e)) continue;
        // The seed comes from the beam's own position, so beams in different places bend
        // differently within one frame, while the frame counter changes the bends from frame to
        // frame.
        Projectiles_DrawBeam(world, app, e, uint32_t(e->originX) * 31u + uint32_t(e->z), first, last);
    }
    GPU_SetDrawBlendMode(app, saved);
}

int Projectiles_HaveShadows(GameWorld *world)
{
    if (!world) return 0;
    const ProjectileTable *t = Projectiles_GetTable();
    for (int i = 0; i < t->count; ++i) {
        const Projectile &p = t->slots[i];
        // This is the same test with which Projectiles_DrawShadows begins, so a 0 means that it
        // would draw nothing. A 1 is no promise, since the texture may still be unavailable.
        if (InFlight(p) && p.shadow >= 0 && Projectiles_IsVisible(world, &p)) return 1;
    }
    return 0;
}

void Projectiles_DrawShadows(AppContext *app, GameWorld *world, SDL_Rect *rect)
{
    if (!app || !world) return;
    const ProjectileTable *t = Projectiles_GetTable();
    for (int i = 0; i < t->count; ++i) {
        const Projectile &p = t->slots[i];
        if (!InFlight(p) || p.shadow < 0 || !Projectiles_IsVisible(world, &p)) continue;
        if (FxAnim_EnsureTexture(app, p.shadow) != 0) continue;
        const FxAnim *a = FxAnim_Get(p.shadow);
        if (!a || !a->texture || a->frameCount < 1) continue;
        const int frame = AgeFrame(a, p.age);
        // The shadow lies on the ground below the projectile, so the terrain's height is used here
        // in place of the projectile's own.
        const int x = p.x - world->cameraX, y = p.z - world->cameraZ - int(Terrain_GetHeight(world, p.x, p.z) * 0.5f);
        // Tinting with black keeps just the picture's alpha and so turns it into a silhouette. The
        // tint is taken back because the animation may also be drawn in colour.
        GPU_SetTextureColorMod(a->texture, 0, 0, 0, 255);
        FxAnim_DrawFrame(app, p.shadow, frame, x, y);
        GPU_SetTextureColorMod(a->texture, 255, 255, 255, 255);
        const float fx = float(x - a->frameXOffsets[frame]), fy = float(y - a->frameYOffsets[frame]);
        // The caller's rectangle grows to take in each shadow drawn. It is not reset here, and it
        // may be null when the extent is not needed.
        if (rect) Rect_UnionFloat(rect, fx, fy, fx + a->frameWidths[frame], fy + a->frameHeights[frame]);
    }
}
