/*
 * Covers ground out of sight with cloud strips whose opacity follows a blurred copy of the seat's
 * fog map. For each frame FogClouds_Draw makes sure of the noise texture, the grids and the quad
 * batch, then walks the grid once per layer, joins equal cells into strips and hands them to
 * FogClouds_AddQuad. The texture, grids and batch live in one shared state and are kept between
 * frames, so this code serves one view at a time. Texture coordinates come from world positions,
 * which keeps the clouds fixed to the ground while the camera scrolls.
 */
#include "render/fog_clouds.h"

#include <cmath>

#include "base/appcontext.h"
#include "core/mem.h"
#include "core/str.h"
#include "data/texture.h"
#include "world/fog.h"
#include "world/sides.h"
#include "world/world.h"

// The first two rows are matched by side name; the last is the fallback and is not compared, so it
// must stay at index 2.
static const FogCloudStyle kStyles[3] = {
    {"SELVANE", 0.60f, 0.50f, 0.45f},
    {"GULVARD", 0.54f, 0.44f, 0.61f},
    {"", 0.535f, 0.58f, 0.30f},
};

namespace {
// The texture is valid just for the renderer generation and the a and b stored beside it;
// EnsureTexture compares all three before using it again.
struct CloudState {
    GpuTexture *texture;
    int32_t textureGeneration;
    float a, b;
    int64_t capacity;  // cells of each grid
    uint8_t *notInSight;
    uint16_t *rowSums;
    uint16_t *density;
    uint8_t *unexplored;
    FogCloudBatch batch;
};
CloudState g_FogClouds;
}  // namespace

const FogCloudStyle *FogClouds_StyleFor(const SideRecord *side)
{
    if (side) {
        for (int k = 0; k < 2; ++k)
            if (Str_CaseCompare(side->name, kStyles[k].side) == 0) return &kStyles[k];
    }
    return &kStyles[2];
}

// Pointers and capacity are cleared together, because EnsureGrids trusts the capacity alone when
// it decides whether the grids can be reused.
static void FreeGrids()
{
    Mem_FreeIfSet(g_FogClouds.notInSight);
    Mem_FreeIfSet(g_FogClouds.rowSums);
    Mem_FreeIfSet(g_FogClouds.density);
    Mem_FreeIfSet(g_FogClouds.unexplored);
    g_FogClouds.notInSight = nullptr;
    g_FogClouds.rowSums = nullptr;
    g_FogClouds.density = nullptr;
    g_FogClouds.unexplored = nullptr;
    g_FogClouds.capacity = 0;
}

void FogClouds_FreeBatch()
{
    FogCloudBatch &b = g_FogClouds.batch;
    Mem_FreeIfSet(b.positions);
    Mem_FreeIfSet(b.colours);
    Mem_FreeIfSet(b.uv);
    Mem_FreeIfSet(b.indices);
    b = FogCloudBatch{};
}

void FogClouds_Free(AppContext *app)
{
    if (g_FogClouds.texture) {
        if (app && app->rendererGeneration == g_FogClouds.textureGeneration)
            GPU_DestroyTexture(app, g_FogClouds.texture);
        else
            Mem_Free(g_FogClouds.texture);  // its renderer is gone: the record only
        g_FogClouds.texture = nullptr;
    }
    FogClouds_FreeBatch();
    FreeGrids();
}

FogCloudBatch *FogClouds_Batch()
{
    FogCloudBatch &b = g_FogClouds.batch;
    // The index pointer doubles as the mark of a complete batch. It is stored last, after all four
    // allocations worked, so a half-built batch is not taken for a ready one.
    if (b.indices) return &b;
    constexpr size_t q = FOGCLOUD_MAX_QUADS;
    b.positions = static_cast<float *>(Mem_Alloc(q * 8 * sizeof(float)));
    b.colours = static_cast<uint8_t *>(Mem_Alloc(q * 16));
    b.uv = static_cast<float *>(Mem_Alloc(q * 8 * sizeof(float)));
    uint16_t *indices = static_cast<uint16_t *>(Mem_Alloc(q * 6 * sizeof(uint16_t)));
    if (!b.positions || !b.colours || !b.uv || !indices) {
        Mem_FreeIfSet(indices);
        FogClouds_FreeBatch();
        return nullptr;
    }
    for (size_t k = 0; k < q; ++k) {
        // The last quad, 16382, uses vertices 65528 to 65531, which still fit 16 bits. Both
        // triangles share the corner v and the diagonal from v to v + 2.
        uint16_t v = uint16_t(4 * k);
        uint16_t *i = indices + 6 * k;
        i[0] = v;
        i[1] = uint16_t(v + 1);
        i[2] = uint16_t(v + 2);
        i[3] = v;
        i[4] = uint16_t(v + 2);
        i[5] = uint16_t(v + 3);
    }
    b.indices = indices;
    b.quads = 0;
    return &b;
}

void FogClouds_FlushBatch(FogCloudBatch *batch)
{
    if (!batch || batch->quads <= 0) return;
    // Without an app nothing is drawn, but the batch is still emptied so that FogClouds_AddQuad
    // can go on.
    if (batch->app)
        GPU_DrawGeometryRaw(batch->app, batch->texture, batch->positions, batch->colours, batch->uv, 4 * batch->quads,
                            batch->indices, 6 * batch->quads);
    batch->quads = 0;
}

static float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

void FogClouds_AddQuad(FogCloudBatch *batch, float x, float y, float w, const float corners[4], float su, float sv,
                       float s, const uint8_t colour[3])
{
    // s is the number of screen pixels per texel. With w 64, s 6.6 and su 510 the strip would end
    // near texel 519.7, so it is cut at (512 - 510) x 6.6 = 13.2 pixels and the second piece
    // starts again at texel 0. One cut per axis is enough only while su and sv are below 512 and
    // the span is at most 512 texels.
    float cols[3] = {0.0f, w, w};
    int colCount = 1;
    if (w / s + su > 512.0f) {
        cols[1] = (512.0f - su) * s;
        colCount = 2;
    }
    float rows[3] = {0.0f, 32.0f, 32.0f};
    int rowCount = 1;
    if (32.0f / s + sv > 512.0f) {
        rows[1] = (512.0f - sv) * s;
        rowCount = 2;
    }
    const float tl = corners[0], tr = corners[1], br = corners[2], bl = corners[3];
    for (int r = 0; r < rowCount; ++r) {
        for (int c = 0; c < colCount; ++c) {
            // The test sits inside the loops because a strip cut on both axes adds four quads, and
            // the batch may fill up between them.
            if (batch->quads >= FOGCLOUD_MAX_QUADS) FogClouds_FlushBatch(batch);
            const float px[4] = {cols[c], cols[c + 1], cols[c + 1], cols[c]};
            const float py[4] = {rows[r], rows[r], rows[r + 1], rows[r + 1]};
            const float cu = c == 1 ? 512.0f : 0.0f, cv = r == 1 ? 512.0f : 0.0f;
            const int q = batch->quads;
            for (int v = 0; v < 4; ++v) {
                // Alpha is interpolated over the whole strip and not over the piece, so a cut
                // leaves no step in the fade.
                float fx = px[v] / w, fy = py[v] / 32.0f;
                float top = tl + (tr - tl) * fx, bottom = bl + (br - bl) * fx;
                batch->positions[q * 8 + v * 2] = x + px[v];
                batch->positions[q * 8 + v * 2 + 1] = y + py[v];
                uint8_t *rgba = batch->colours + q * 16 + v * 4;
                rgba[0] = colour[0];
                rgba[1] = colour[1];
                rgba[2] = colour[2];
                rgba[3] = uint8_t(int(top + (bottom - top) * fy + 0.5f));
                // The clamp absorbs rounding at the cut, where a coordinate could otherwise land
                // just outside 0..1.
                batch->uv[q * 8 + v * 2] = Clamp01((px[v] / s + su - cu) / 512.0f);
                batch->uv[q * 8 + v * 2 + 1] = Clamp01((py[v] / s + sv - cv) / 512.0f);
            }
            batch->quads = q + 1;
        }
    }
}

static float Lattice(uint32_t m, uint32_t k2, uint32_t seed)
{
    // Hashes a lattice point to a fixed value in 0..1. The same point and seed give the same
    // value, which is what lets the picture tile once the callers have wrapped the coordinates.
    uint32_t h = (m * 0xd8163841u) ^ (k2 * 0x8da6b343u);
    uint32_t w = (h ^ ((h ^ seed) >> 13) ^ seed) * 0x5bd1e995u;
    return float((w ^ (w >> 15)) & 0xFFFFu) / 65535.0f;
}

void FogClouds_MakeTexture(uint8_t *pixels, float a, float b)
{
    constexpr int n = FOGCLOUD_TEXTURE_SIZE;
    for (int r = 0; r < n; ++r) {
        float p = (r + 0.5f) / n;
        for (int c = 0; c < n; ++c) {
            float q = (c + 0.5f) / n;
            float total = 0.0f;
            float weight = 0.5f;
            // Five octaves with 8, 16, 32, 64 and 128 lattice cells across the picture, each at
            // half the weight of the one before.
            for (int k = 1; k <= 5; ++k, weight *= 0.5f) {
                const uint32_t period = 4u << k;
                const uint32_t seed = uint32_t(k) * 0xcb1ab31fu;
                float xp = p * period, yq = q * period;
                uint32_t e = uint32_t(xp), f = uint32_t(yq);
                float fp = xp - e, fq = yq - f;
                float sp = (3.0f - 2.0f * fp) * fp * fp, sq = (3.0f - 2.0f * fq) * fq * fq;
                // Wrapping the right and lower neighbours to cell 0 makes opposite edges meet
                // without a seam.
                uint32_t r0 = e % period, r1 = (e + 1) % period, c0 = f % period, c1 = (f + 1) % period;
                float top = Lattice(r0, c0, seed) + (Lattice(r0, c1, seed) - Lattice(r0, c0, seed)) * sq;
                float bottom = Lattice(r1, c0, seed) + (Lattice(r1, c1, seed) - Lattice(r1, c0, seed)) * sq;
                total += (top + (bottom - top) * sp) * weight;
            }
            // The weights add up to 0.96875, so the division brings the sum to 0..1. The range
            // 0.28..0.72 is then stretched to the full range: 0.5 stays 0.5 and gives exactly
            // brightness a, while the extremes give a - b and a + b before clamping.
            float t = Clamp01((total / 0.96875f - 0.28f) / 0.44f);
            float v = Clamp01((2.0f * t - 1.0f) * b + a);
            uint8_t g = uint8_t(int(v * 255.0f + 0.5f));
            uint8_t *px = pixels + (size_t(r) * n + c) * 4;
            px[0] = px[1] = px[2] = g;
            px[3] = 255;
        }
    }
    // The first texel is overwritten with the plain brightness because the flat bottom layer of
    // FogClouds_Draw samples just this one.
    uint8_t g0 = uint8_t(int(a * 255.0f + 0.5f));
    pixels[0] = pixels[1] = pixels[2] = g0;
    pixels[3] = 255;
}

// The rows are taken 64 lower than the columns' rule would give, to match the 64 pixels by which
// FogClouds_Draw lifts the clouds. At scroll 0, 0 with a 640 x 480 view this gives c0 0, r0 1, 20
// columns and 16 rows.
FogCloudWindow FogClouds_Window(int sx, int sy, int vw, int vh)
{
    FogCloudWindow w;
    w.c0 = (sx - 16) / 32;
    w.r0 = (sy + 48) / 32;
    w.cols = (sx + 16 + vw) / 32 - w.c0;
    w.rows = (sy + 80 + vh) / 32 - w.r0;
    return w;
}

// Grids grow and are not shrunk, so a smaller window reuses them. The old ones are freed before
// the new size is tried, and a failure leaves no grid at all.
static int EnsureGrids(int64_t cells)
{
    if (cells <= g_FogClouds.capacity) return 0;
    FreeGrids();
    if (cells <= 0 || cells > (int64_t(1) << 28)) return -1;
    g_FogClouds.notInSight = static_cast<uint8_t *>(Mem_Alloc(size_t(cells)));
    g_FogClouds.rowSums = static_cast<uint16_t *>(Mem_Alloc(size_t(cells) * 2));
    g_FogClouds.density = static_cast<uint16_t *>(Mem_Alloc(size_t(cells) * 2));
    g_FogClouds.unexplored = static_cast<uint8_t *>(Mem_Alloc(size_t(cells)));
    if (!g_FogClouds.notInSight || !g_FogClouds.rowSums || !g_FogClouds.density || !g_FogClouds.unexplored) {
        FreeGrids();
        return -1;
    }
    g_FogClouds.capacity = cells;
    return 0;
}

int FogClouds_ComputeGrids(const uint8_t *map, int fw, int fh, const FogCloudWindow &win)
{
    // Blurs the not-in-sight flags with weights 1-2-1 across and then down, so the sum s runs from
    // 0 to 16. E and R are D + 6 wide and G and U are D + 4 wide, since each blur needs a
    // neighbour on both sides; mixing up ew and gw would shear the grids.
    const int D = win.cols, N = win.rows;
    if (D < 0 || N < 0) return -1;
    const int64_t cells = int64_t(N + 6) * (D + 6);
    if (EnsureGrids(cells) != 0) return -1;
    const int ew = D + 6, gw = D + 4;
    uint8_t *E = g_FogClouds.notInSight;
    uint16_t *R = g_FogClouds.rowSums;
    uint16_t *G = g_FogClouds.density;
    uint8_t *U = g_FogClouds.unexplored;
    auto cell = [&](int cx, int cz) -> int {
        // Cells off the map read as -1, which counts as out of sight and unexplored, so the clouds
        // do not thin out at the map's edge.
        if (cx < 0 || cz < 0 || cx >= fw || cz >= fh) return -1;
        return map[size_t(cz) * fw + cx];
    };
    for (int i = 0; i < N + 6; ++i)
        for (int j = 0; j < D + 6; ++j) E[i * ew + j] = cell(win.c0 + j - 2, win.r0 + i - 2) == FOG_IN_SIGHT ? 0 : 1;
    for (int i = 0; i < N + 6; ++i)
        for (int j = 0; j < D + 4; ++j)
            R[i * ew + j] = uint16_t(E[i * ew + j] + 2 * E[i * ew + j + 1] + E[i * ew + j + 2]);
    for (int i = 0; i < N + 4; ++i) {
        for (int j = 0; j < D + 4; ++j) {
            int s = R[i * ew + j] + 2 * R[(i + 1) * ew + j] + R[(i + 2) * ew + j];
            // Sums up to 10 give 0, 11 gives 28, 12 gives 73 and 16 gives (65536 - 42496) / 90 =
            // 256. The clouds thus begin only where most of the neighbourhood is hidden.
            int g = (s * 4096 - 42496) / 90;
            G[i * gw + j] = uint16_t(g < 0 ? 0 : (g > 256 ? 256 : g));
            // The offset is one cell here against two for E, because the middle of the 3 x 3 blur
            // lies one cell further in.
            int v = cell(win.c0 + j - 1, win.r0 + i - 1);
            U[i * gw + j] = (v < 0 || v == FOG_UNSEEN) ? 1 : 0;
        }
    }
    return 0;
}

const uint16_t *FogClouds_Density() { return g_FogClouds.density; }
const uint8_t *FogClouds_Unexplored() { return g_FogClouds.unexplored; }

float FogClouds_Breath(uint32_t t)
{
    // One breath lasts 10250 ms. It starts at 0.15, reaches 0.70 at 5125 ms and returns.
    double phase = double(t % 10250u) / 10250.0;
    return float(0.15 + 0.55 * (0.5 - 0.5 * std::cos(2.0 * M_PI * phase)));
}

void FogClouds_LayerAlphas(float opacity, uint32_t t, float out[3])
{
    // The exponents 1 - j, 0.6j and 0.4j add up to 1, so the three transparencies multiply to the
    // same rest at every moment. Breathing moves the cover between the flat sheet and the noise
    // layers and leaves the total nearly steady. The factor 255/256 makes a density of 256 come
    // out at no more than 255.
    const double j = FogClouds_Breath(t), rest = 1.0 - opacity;
    out[0] = float((1.0 - std::pow(rest, 1.0 - j)) * 255.0 / 256.0);
    out[1] = float((1.0 - std::pow(rest, 0.6 * j)) * 255.0 / 256.0);
    out[2] = float((1.0 - std::pow(rest, 0.4 * j)) * 255.0 / 256.0);
}

// A signed 64-bit remainder brought into 0..modulus-1.
static double DriftOffset(int64_t factor, uint32_t t, int64_t modulus, double divisor)
{
    // The work is done in integers so that a large clock value loses no precision. The modulus
    // over the divisor is one texture width, 3379200 / 6600 = 512, so the wrap does not show. The
    // factor is the speed in pixels a second: 13000 / 6600 texels x 6.6 = 13.
    int64_t r = (factor * int64_t(t)) % modulus;
    if (r < 0) r += modulus;
    return double(r) / divisor;
}

static int EnsureTexture(AppContext *app, const FogCloudStyle *style)
{
    CloudState &st = g_FogClouds;
    // The generation is compared before the style, so that a texture from an earlier renderer is
    // not passed to GPU_DestroyTexture. A change of style on the same renderer rebuilds the
    // picture.
    if (st.texture && st.textureGeneration != app->rendererGeneration) {
        Mem_Free(st.texture);  // made on a renderer that is gone
        st.texture = nullptr;
    } else if (st.texture && (st.a != style->brightness || st.b != style->contrast)) {
        GPU_DestroyTexture(app, st.texture);
        st.texture = nullptr;
    }
    if (st.texture) return 0;
    constexpr size_t bytes = size_t(FOGCLOUD_TEXTURE_SIZE) * FOGCLOUD_TEXTURE_SIZE * 4;
    uint8_t *pixels = static_cast<uint8_t *>(Mem_Alloc(bytes));
    if (!pixels) return -1;
    FogClouds_MakeTexture(pixels, style->brightness, style->contrast);
    st.texture = GPU_UploadRGBA(app, pixels, FOGCLOUD_TEXTURE_SIZE, FOGCLOUD_TEXTURE_SIZE);
    Mem_Free(pixels);
    if (!st.texture) return -1;
    GPU_SetTextureBlendMode(st.texture, GPU_BLEND_ALPHA);
    GPU_SetTextureScaleMode(st.texture, 1);
    st.textureGeneration = app->rendererGeneration;
    st.a = style->brightness;
    st.b = style->contrast;
    return 0;
}

void FogClouds_Draw(GameWorld *world, AppContext *app, uint32_t t, const SideRecord *side, const uint8_t *colour)
{
    if (!world || !app || !app->renderer || !colour) return;
    const int seat = Fog_GetViewerSeat();
    if (seat < 1 || seat > 8 || !world->fogMaps[seat]) return;
    // With line of sight off there is no ground that is explored but hidden, so just the
    // unexplored cover is drawn.
    if (!world->lineup.lineOfSight) {
        Fog_DrawUnexplored(world, app);
        return;
    }
    if (app->rendererGeneration == 0) {
        Fog_DrawDimmed(world, app);
        return;
    }
    const FogCloudStyle *style = FogClouds_StyleFor(side);
    const int sx = world->cameraX, sy = world->cameraZ;
    const FogCloudWindow win = FogClouds_Window(sx, sy, world->viewWidth, world->viewHeight);
    FogCloudBatch *batch = nullptr;
    // The steps stop at the first failure, and the dimmed fog then stands in before any cloud has
    // been queued.
    if (EnsureTexture(app, style) != 0 ||
        FogClouds_ComputeGrids(world->fogMaps[seat], world->fogWidth, world->fogHeight, win) != 0 ||
        !(batch = FogClouds_Batch())) {
        Fog_DrawDimmed(world, app);
        return;
    }
    batch->app = app;
    batch->texture = g_FogClouds.texture;
    batch->quads = 0;

    float alphas[3];
    FogClouds_LayerAlphas(style->opacity, t, alphas);
    const int D = win.cols, N = win.rows, gw = D + 4;
    const uint16_t *G = g_FogClouds.density;
    const uint8_t *U = g_FogClouds.unexplored;
    struct Layer {
        double s, uOff, vOff;
        int runLimit;
    };
    // The first layer's huge scale holds every strip at texel 0.5, the centre of the plain first
    // texel, so it is a flat sheet. The run limits keep a strip within one texture width: 105 x 32
    // / 6.6 = 509 texels and 83 x 32 / 5.2 = 511, where one more cell would pass 512.
    const Layer layers[3] = {
        {1e9, 0.5, 0.5, D + 4},
        {6.6, DriftOffset(-13, t, 3379200, 6600.0), DriftOffset(11, t, 3379200, 6600.0), 105},
        {5.2, DriftOffset(14, t, 2662400, 5200.0) + 171.0, DriftOffset(-14, t, 2662400, 5200.0) + 97.0, 83},
    };
    for (int l = 0; l < 3; ++l) {
        const Layer &layer = layers[l];
        const float A = alphas[l];
        // A quad spans four neighbouring cell centres, so the last row and column of the grid
        // serve just as far corners.
        for (int i = 0; i <= N + 2; ++i) {
            const uint16_t *g0 = G + i * gw, *g1 = G + (i + 1) * gw;
            const uint8_t *u0 = U + i * gw, *u1 = U + (i + 1) * gw;
            int j = 0;
            while (j + 1 < D + 4) {
                const int tl = g0[j], tr = g0[j + 1], bl = g1[j], br = g1[j + 1];
                auto allUnexplored = [&](int c) { return u0[c] && u0[c + 1] && u1[c] && u1[c + 1]; };
                // Clear quads would be invisible, and wholly unexplored ones are covered by the
                // plain fog at the end.
                if ((tl == 0 && tr == 0 && bl == 0 && br == 0) || allUnexplored(j)) {
                    ++j;
                    continue;
                }
                int k = 1;
                // Cells are joined only when all their corners share one density, so the strip has
                // the same alpha as the separate quads would have. Sloping edges stay one cell
                // wide.
                if (tl == tr && tl == bl && tl == br) {
                    while (k < layer.runLimit && j + k + 1 < D + 4 && g0[j + k] == tl && g0[j + k + 1] == tl &&
                           g1[j + k] == tl && g1[j + k + 1] == tl && !allUnexplored(j + k))
                        ++k;
                }
                const int x0 = (win.c0 + j) * 32 - 16, y0 = (win.r0 + i) * 32 - 16;
                const float corners[4] = {g0[j] * A, g0[j + k] * A, g1[j + k] * A, g1[j] * A};
                double su = std::fmod(x0 / layer.s + layer.uOff, 512.0);
                double sv = std::fmod(y0 / layer.s + layer.vOff, 512.0);
                // fmod keeps the sign, and x0 is -16 at the map's left edge, but FogClouds_AddQuad
                // needs offsets in 0..512.
                if (su < 0) su += 512.0;
                if (sv < 0) sv += 512.0;
                FogClouds_AddQuad(batch, float(x0 - sx), float(y0 - sy - 64), float(32 * k), corners, float(su),
                                  float(sv), float(layer.s), colour);
                j += k;
            }
        }
    }
    // The queued clouds must be drawn before the unexplored fog, which has to lie on top of them.
    FogClouds_FlushBatch(batch);
    Fog_DrawUnexplored(world, app);
}
