// Drawing of the fog and the jam mist in the classic view: SDL triangle
// geometry blended over what the view drew before. A world point (x, z) is
// drawn at canvas (x - camera x, z - camera z - 64).
#include <SDL.h>

#include "base/appcontext.h"
#include "core/mathx.h"
#include "core/mem.h"
#include "world/fog.h"
#include "world/unit_facts.h"
#include "world/world.h"

namespace {

// Shared buffers: 4 vertices and 6 indices a quad. They only grow.
SDL_Vertex *g_Vertices = nullptr;
// Room for 6 indices in each of the g_Capacity quads.
int *g_Indices = nullptr;
// Counted in quads, and raised only once both buffers have the new size, so a failed growth is
// tried again by the next call.
int g_Capacity = 0;

// Fog_ReserveGeometry allocates 80 bytes a quad, four vertices of 20 bytes, so a vertex of another
// size would break its arithmetic.
static_assert(sizeof(SDL_Vertex) == 20, "SDL_Vertex is two floats, four colour bytes and two floats");

// Limit of discs in one draw; jamming units in later slots get no mist once it is reached.
constexpr int kMistMax = 256;
constexpr SDL_Color kMistColour = {196, 208, 240, 0};

// Opacity of the black over one cell, 0 clear to 255 solid. Cells outside the map count as never
// seen, so the fog runs on past the map's edge.
int CellAlpha(const GameWorld *w, const uint8_t *map, int col, int row, int exploredAlpha)
{
    if (col < 0 || row < 0 || col >= w->fogWidth || row >= w->fogHeight) return 255;
    switch (map[(size_t)row * w->fogWidth + col]) {
    case FOG_UNSEEN:
        return 255;
    case FOG_EXPLORED:
        return w->lineup.lineOfSight ? exploredAlpha : 0;
    default:
        return 0;
    }
}

// Null when the viewing seat is 0, as with everything revealed; callers then draw no fog.
const uint8_t *ViewerMap(GameWorld *w)
{
    const int v = Fog_GetViewerSeat();
    return w && v >= 1 && v <= 8 ? w->fogMaps[v] : nullptr;
}

// Runs a drawing with alpha blending, restoring the renderer's mode after.
template <typename Draw>
void WithAlphaBlend(SDL_Renderer *r, Draw draw)
{
    SDL_BlendMode saved = SDL_BLENDMODE_NONE;
    SDL_GetRenderDrawBlendMode(r, &saved);
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    draw();
    SDL_SetRenderDrawBlendMode(r, saved);
}

}  // namespace

// Doubles from 1024 until the request fits, so 1500 quads give 2048. Growth can move both buffers,
// so g_Vertices and g_Indices must be read after this call.
int Fog_ReserveGeometry(int quads)
{
    if (quads <= g_Capacity) return 1;
    int64_t capacity = g_Capacity ? g_Capacity : 1024;
    while (capacity < quads) capacity *= 2;
    // Keeps the vertex block's byte size within int32. The largest capacity that passes is
    // 16777216 quads, since the next doubling exceeds 26843545.
    if (capacity > INT32_MAX / 80) return 0;
    SDL_Vertex *vertices = (SDL_Vertex *)Mem_Realloc(g_Vertices, (size_t)capacity * 80);
    if (!vertices) return 0;
    // Stored before the indices grow, because the reallocation has already given up the old block.
    g_Vertices = vertices;
    int *indices = (int *)Mem_Realloc(g_Indices, (size_t)capacity * 24);
    if (!indices) return 0;  // the vertices may keep their larger block
    g_Indices = indices;
    g_Capacity = (int)capacity;
    return 1;
}

const SDL_Vertex *Fog_GeometryVertices() { return g_Vertices; }
const int *Fog_GeometryIndices() { return g_Indices; }

// Each quad joins the centres of four neighbouring cells and takes their opacities at its corners,
// so the fog fades between cells instead of ending in steps. Returns 0 without a map to draw and
// -1 when the buffers cannot grow.
int Fog_BuildCellGeometry(GameWorld *world, int exploredAlpha)
{
    const uint8_t *map = ViewerMap(world);
    if (!map) return 0;
    const int camX = world->cameraX, camZ = world->cameraZ;
    // One column is added on either side because the division truncates toward 0. With camera x 0
    // and a view 640 wide the columns are -1 to 21, and quad -1 covers canvas x -16 to 16.
    const int c0 = (camX - 16) / 32 - 1, c1 = (camX + world->viewWidth + 16) / 32 + 1;
    // The canvas top shows z = camera z + 64, so 48 and 80 are 64 less and plus the half cell of
    // 16.
    const int r0 = (camZ + 48) / 32 - 1, r1 = (camZ + world->viewHeight + 80) / 32 + 1;
    if (c1 < c0 || r1 < r0) return 0;
    const int64_t quads = (int64_t)(r1 - r0 + 1) * (c1 - c0 + 1);
    if (quads > INT32_MAX || !Fog_ReserveGeometry((int)quads)) return -1;
    int made = 0;
    for (int i = r0; i <= r1; ++i) {
        for (int j = c0; j <= c1; ++j) {
            const int a[4] = {CellAlpha(world, map, j, i, exploredAlpha), CellAlpha(world, map, j + 1, i, exploredAlpha),
                              CellAlpha(world, map, j + 1, i + 1, exploredAlpha),
                              CellAlpha(world, map, j, i + 1, exploredAlpha)};
            // Fully clear quads are left out, so the count returned can be below the number
            // reserved.
            if (!a[0] && !a[1] && !a[2] && !a[3]) continue;
            const float left = (float)(32 * j + 16 - camX), right = left + 32.0f;
            const float top = (float)(32 * i + 16 - camZ - 64), bottom = top + 32.0f;
            const float xs[4] = {left, right, right, left}, ys[4] = {top, top, bottom, bottom};
            SDL_Vertex *v = g_Vertices + 4 * made;
            for (int k = 0; k < 4; ++k) v[k] = {{xs[k], ys[k]}, {0, 0, 0, (Uint8)a[k]}, {0.0f, 0.0f}};
            const int b = 4 * made;
            int *ix = g_Indices + 6 * made;
            // Two triangles sharing the diagonal from top left to bottom right.
            ix[0] = b, ix[1] = b + 1, ix[2] = b + 2, ix[3] = b, ix[4] = b + 2, ix[5] = b + 3;
            ++made;
        }
    }
    return made;
}

void Fog_DrawCells(GameWorld *world, AppContext *app, int exploredAlpha)
{
    if (!world || !app || !app->renderer || !ViewerMap(world)) return;
    WithAlphaBlend(app->renderer, [&] {
        const int quads = Fog_BuildCellGeometry(world, exploredAlpha);
        // The test skips both an empty result and the -1 of a failed reservation.
        if (quads > 0) SDL_RenderGeometry(app->renderer, nullptr, g_Vertices, 4 * quads, g_Indices, 6 * quads);
    });
}

// An opacity of 120 out of 255 covers explored ground with a little under half black.
void Fog_DrawDimmed(GameWorld *world, AppContext *app) { Fog_DrawCells(world, app, 120); }
void Fog_DrawUnexplored(GameWorld *world, AppContext *app) { Fog_DrawCells(world, app, 0); }

// Flat at 0.16 up to 0.84 of the radius, rising to 0.34 at 0.94, then falling to 0 at the rim.
// Halfway up the rise, at 0.89, it gives 0.05 * 0.18 / 0.10 + 0.16 = 0.25.
float Fog_EdgeAlpha(float f)
{
    if (f >= 1.0f) return 0.0f;
    if (f >= 0.94f) {
        const float span = 1.0f - 0.94f;
        return (1.0f - f) * 0.34f / span;
    }
    if (f >= 0.84f) {
        const float span = 0.94f - 0.84f;
        return (f - 0.84f) * 0.18f / span + 0.16f;
    }
    return 0.16f;
}

int Fog_CollectJamCircles(GameWorld *world, FogJamCircle *out, int max)
{
    if (!world || !world->lineup.lineOfSight || !out) return 0;
    const WorldUnitQueries *q = World_GetUnitQueries();
    const int v = Fog_GetViewerSeat();
    const int count = q->count();
    int taken = 0;
    for (int slot = 0; slot < count && taken < max; ++slot) {
        WorldUnitFacts u;
        if (!q->facts(slot, &u) || !u.hasDef || u.sightDistanceJam <= 0 || u.state != 1 || u.underConstruction)
            continue;
        // A unit that can be switched on and off jams only while switched on; for others the
        // activated flag does not matter.
        if (!u.activated && u.onOffable) continue;
        // Seat 0 skips the enemy test, so every side's circles are taken.
        if (v >= 1 && q->areEnemies(v, u.owner)) continue;
        out[taken++] = {u.x, u.z, u.sightDistanceJam};
    }
    return taken;
}

// Writes a centre and three rings of 64 points, 1 + 3 * 64 = 193 vertices, and 64 * 3 + 2 * 64 * 6
// = 960 indices. The caller's arrays must hold that many.
void Fog_BuildMistGeometry(float sx, float sy, int radius, SDL_Vertex *vertices, int *indices)
{
    static const float kRing[3] = {0.84f, 0.94f, 1.0f};
    const float J = (float)radius;
    SDL_Color c = kMistColour;
    // Equals the inner ring's value, 0.16 * 255 = 40.8 cut to 40, so the disc is even out to 0.84
    // of the radius.
    c.a = 40;
    vertices[0] = {{sx, sy}, c, {0.0f, 0.0f}};
    for (int e = 0; e < 3; ++e) {
        c.a = (Uint8)(int)(Fog_EdgeAlpha(kRing[e]) * 255.0f);
        for (int k = 0; k < 64; ++k) {
            // One 64th of a full turn a step, so k = 16 is a quarter turn.
            const float a = (float)k * 0.015625f * 6.2831855f;
            const float x = sx + Math_Cos(a) * J * kRing[e];
            const float y = sy + Math_Sin(a) * J * kRing[e];
            vertices[1 + 64 * e + k] = {{x, y}, c, {0.0f, 0.0f}};
        }
    }
    int n = 0;
    for (int k = 0; k < 64; ++k) {
        indices[n++] = 0;
        indices[n++] = 1 + k;
        // The modulo joins the last point back to the first and closes the ring.
        indices[n++] = 1 + (k + 1) % 64;
    }
    for (int e = 0; e < 2; ++e) {
        for (int k = 0; k < 64; ++k) {
            const int k2 = (k + 1) % 64;
            indices[n++] = 1 + 64 * e + k;
            // Index 65 is the first point of the second ring, so each step here joins a ring to
            // the next one outward with two triangles.
            indices[n++] = 65 + 64 * e + k;
            indices[n++] = 65 + 64 * e + k2;
            indices[n++] = 1 + 64 * e + k;
            indices[n++] = 65 + 64 * e + k2;
            indices[n++] = 1 + 64 * e + k2;
        }
    }
}

void Fog_DrawJamMist(GameWorld *world, AppContext *app)
{
    if (!world || !app || !app->renderer || !world->lineup.lineOfSight) return;
    FogJamCircle circles[kMistMax];
    const int count = Fog_CollectJamCircles(world, circles, kMistMax);
    // 209 quads give 836 vertices and 1254 indices, enough for one disc. SDL copies the geometry
    // when it is drawn, so the discs can reuse the same space in turn.
    if (count <= 0 || !Fog_ReserveGeometry(209)) return;
    WithAlphaBlend(app->renderer, [&] {
        for (int i = 0; i < count; ++i) {
            const float sx = (float)(circles[i].x - world->cameraX);
            const float sy = (float)(circles[i].z - world->cameraZ - 64);
            const float J = (float)circles[i].radius;
            // Skips discs whose bounding square lies wholly outside the view.
            if (sx + J < 0 || sy + J < 0 || sx - J > (float)world->viewWidth || sy - J > (float)world->viewHeight) continue;
            Fog_BuildMistGeometry(sx, sy, circles[i].radius, g_Vertices, g_Indices);
            SDL_RenderGeometry(app->renderer, nullptr, g_Vertices, FOG_MIST_VERTICES, g_Indices, FOG_MIST_INDICES);
        }
    });
}

void Fog_DrawOverlay(GameWorld *world, AppContext *app) { Fog_DrawJamMist(world, app); }
