// The 3D view backend: its slots, the order of one frame, the camera
// controls and the ties that keep the camera over the classic scroll position.
#include "render/view3d.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/appcontext.h"
#include "base/platform.h"
#include "base/view_geometry.h"
#include "render/classic_view.h"
#include "render/view3d_internal.h"
#include "units/housekeeping.h"
#include "units/picking.h"
#include "units/script_events.h"
#include "units/unit_table.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// The divisor is the vector's own length, sqrt(0.1225 + 0.64 + 0.2304) = 0.9964436, so the
// direction handed to the renderer has length 1. Changing one component means recomputing the
// divisor.
constexpr float kLight[3] = {-0.35f / 0.9964436f, 0.80f / 0.9964436f, 0.48f / 0.9964436f};

int WorldReady(const GameWorld *world) { return world && world->ready; }

// Drops what was built for one world but leaves the GL context, the scratch buffers and the camera
// alone, so View3D_Draw can call it and rebuild at once. At shutdown it has to run before
// GL3D_Shutdown.
void FreeEverythingBuilt()
{
    View3D_FreeTerrain();
    ModelStore_FreeAll();
    View3D_ClearLiftCaches();
    View3D_FreeFxSheets();
}

// The right and bottom edges are exclusive: with viewX 100 and width 800, x from 100 to 899
// passes. A viewport of zero size contains no point.
int InViewport(int x, int y)
{
    const View3DState &v = g_View3D;
    return x >= v.viewX && x < v.viewX + v.viewWidth && y >= v.viewY && y < v.viewY + v.viewHeight;
}

void Clamp(GameWorld *world)
{
    OrbitCam_Clamp(&g_View3D.camera, float(world->mapWidth), float(world->mapHeight), View3D_GroundHeight, world);
}

void LogCamera()
{
    std::fprintf(stderr, "View3D: camera over (%.0f, %.0f)\n", double(g_View3D.camera.targetX),
                 double(g_View3D.camera.targetZ));
}

}  // namespace

// The untyped world pointer lets this serve as the height callback of OrbitCam_Clamp and
// OrbitCam_MarchToGround; callers must pass a GameWorld. Coordinates are truncated toward zero, so
// 12.9 reads the height at 12.
float View3D_GroundHeight(void *world, float x, float z)
{
    return float(Terrain_GetHeight(static_cast<GameWorld *>(world), int(x), int(z)));
}

OrbitCamera *View3D_GetCamera(void) { return &g_View3D.camera; }
int View3D_IsReady(void) { return g_View3D.ready; }

// Calling it again while ready returns 0 and changes nothing. On failure it returns -1 with ready
// still 0, which makes the draw, pick and scroll calls do nothing.
int View3D_Init(AppContext *app)
{
    View3DState &v = g_View3D;
    if (v.ready) return 0;
    if (!app || !app->window || !app->renderer) return -1;
    if (GL3D_Init(app->window, app->renderer) != 0) {
        std::fprintf(stderr, "View3D: no usable GL context, staying classic\n");
        return -1;
    }
    v.glStarted = 1;
    v.app = app;
    std::memcpy(v.light, kLight, sizeof v.light);
    // The 16 by 9 shape only gives the camera a valid aspect until View3D_Draw sets the real one
    // from the viewport.
    OrbitCam_Init(&v.camera, 0.0f, 0.0f, 16, 9);
    v.ready = 1;
    return 0;
}

// Tests glStarted, not ready, because that flag records that GL has to be closed. GL objects are
// freed while the context still exists, and clearing the state last makes a second call return at
// once.
void View3D_Shutdown(AppContext *)
{
    View3DState &v = g_View3D;
    if (!v.glStarted) return;
    FreeEverythingBuilt();
    View3D_FreeScratch();
    GL3D_Shutdown();
    std::memset(&v, 0, sizeof v);
    std::memset(&g_View3DGhost, 0, sizeof g_View3DGhost);
}

// Puts the camera target at the centre of the classic view: a scroll of 100 with a view width of
// 800 gives a target x of 500. Only the target moves; the rest of the camera stays as it was.
void View3D_CameraFromClassic(GameWorld *world, int log)
{
    if (!world) return;
    View3DState &v = g_View3D;
    v.camera.targetX = float(world->viewWidth / 2 + world->cameraX);
    v.camera.targetZ = float(world->viewHeight / 2 + world->cameraZ);
    // The synced pair is the scroll position last agreed between both views. View3D_Draw and
    // View3D_ControlCamera take any difference from it as a scroll made elsewhere and move the
    // camera there.
    v.syncedX = world->cameraX;
    v.syncedZ = world->cameraZ;
    if (log) LogCamera();
}

// The reverse of View3D_CameraFromClassic. The clamped scroll is what gets remembered, not the one
// asked for; otherwise a target near the map edge would look like an outside scroll on the next
// frame and the camera would be pulled away.
void View3D_SyncClassicScroll(GameWorld *world)
{
    if (!world) return;
    View3DState &v = g_View3D;
    const int32_t x = int32_t(v.camera.targetX) - world->viewWidth / 2;
    const int32_t z = int32_t(v.camera.targetZ) - world->viewHeight / 2;
    world->cameraX = ClassicView_ClampScroll(x, world->mapWidth, world->viewWidth);
    world->cameraZ = ClassicView_ClampScroll(z, world->mapHeight, world->viewHeight);
    v.syncedX = world->cameraX;
    v.syncedZ = world->cameraZ;
}

// Sets the camera up anew through OrbitCam_Init instead of only moving its target. A view size not
// yet known falls back to 16 by 9, and dragging is cleared so that the next middle-button press
// starts from its own mouse position.
void View3D_ResetCamera(GameWorld *world)
{
    if (!world) return;
    View3DState &v = g_View3D;
    const int w = world->viewWidth > 0 ? world->viewWidth : 16;
    const int h = world->viewHeight > 0 ? world->viewHeight : 9;
    OrbitCam_Init(&v.camera, float(world->cameraX + w / 2), float(world->cameraZ + h / 2), w, h);
    v.syncedX = world->cameraX;
    v.syncedZ = world->cameraZ;
    v.dragging = 0;
    LogCamera();
}

void View3D_LeaveToClassic(GameWorld *world) { View3D_SyncClassicScroll(world); }

void View3D_SetBuildGhost(int def, int colour, int x, int z, int valid, int rotation)
{
    g_View3DGhost = {1, def, colour, x, z, valid ? 1 : 0, rotation};
}

void View3D_Draw(GameWorld *world, AppContext *app, const CanvasRect *view)
{
    View3DState &v = g_View3D;
    if (!v.ready || !WorldReady(world) || !app) return;
    const uint64_t started = SDL_GetPerformanceCounter();
    // Everything built is freed before the rebuild, so nothing made for the previous world
    // remains. If the build fails, the frame ends before any GL drawing, and the next call tests
    // again.
    if (!View3D_TerrainCurrent(world)) {
        FreeEverythingBuilt();
        if (View3D_BuildTerrain(world) != 0) return;
        View3D_CameraFromClassic(world, 1);
    }
    if (world->cameraX != v.syncedX || world->cameraZ != v.syncedZ) View3D_CameraFromClassic(world, 1);
    if (view) {
        v.viewX = view->x;
        v.viewY = view->y;
        v.viewWidth = view->w;
        v.viewHeight = view->h;
    } else {
        v.viewX = v.viewY = 0;
        v.viewWidth = app->windowW;
        v.viewHeight = app->windowH;
    }
    // At least one pixel each way keeps the aspect below, and later divisions by the viewport
    // size, from dividing by zero.
    v.viewWidth = std::max(v.viewWidth, 1);
    v.viewHeight = std::max(v.viewHeight, 1);
    v.camera.aspect = float(v.viewWidth) / float(v.viewHeight);
    // The clamp comes before the matrix, eye and frustum are taken, so all three describe the same
    // camera.
    Clamp(world);
    float matrix[16], eye[3];
    OrbitCam_ViewProjection(&v.camera, matrix);
    OrbitCam_GetEye(&v.camera, eye);
    Frustum_FromMatrix(matrix, &v.frustum);
    const Frustum *frustum = &v.frustum;
    View3D_RefreshFog(world);
    // One preview budget a frame, as the classic overlays have.
    Units_ResetPreviewBudget();

    const SDL_Rect rect{v.viewX, v.viewY, v.viewWidth, v.viewHeight};
    GL3D_BeginFrame3D(app->renderer, app->windowW, app->windowH, &rect, 0.55f, 0.68f, 0.86f);
    GL3D_SetCamera(matrix, eye, v.light);
    GL3D_SetFogTexture(v.fogTexture, v.mapWidth, v.mapHeight);
    GL3D_SetTime(float(SDL_GetTicks()) / 1000.0f);

    // Units are drawn in two passes, 0 before the sea sheet and 1 after it. Moving the sheet
    // changes what it covers.
    View3D_DrawTerrainRuns(frustum);
    View3D_DrawMapSkirt(world);
    View3D_DrawBuildingPads(world, frustum);
    View3D_DrawFeatures(world, frustum);
    View3D_DrawSelectionRings(world);
    View3D_DrawCloakRanges(world);
    View3D_DrawUnits(world, frustum, 0);
    View3D_DrawBuildGhost(world);
    View3D_DrawProjectilesAndParticles(world, frustum);
    View3D_DrawParticleDots(world, frustum);
    View3D_DrawBeams(world);
    // The sea is one flat quad over the whole map at sea level, split into two triangles along the
    // diagonal from corner 0 to corner 2. A level of 0 or less draws none.
    if (world->seaLevel > 0) {
        const float level = float(world->seaLevel), W = float(world->mapWidth), H = float(world->mapHeight);
        float quad[4 * VIEW3D_BATCH_FLOATS];
        const float corners[4][2] = {{0, 0}, {W, 0}, {W, H}, {0, H}};
        for (int i = 0; i < 4; ++i)
            View3D_PutVertex(quad + VIEW3D_BATCH_FLOATS * i, corners[i][0], level, corners[i][1], 0, 0, 0.16f, 0.36f,
                             0.62f, 0.55f);
        static const uint16_t kQuad[6] = {0, 1, 2, 0, 2, 3};
        GL3D_DrawEffects(quad, 4, kQuad, 6, nullptr, 0, 1);
    }
    View3D_DrawJamCircles(world, frustum);
    View3D_DrawUnits(world, frustum, 1);
    GL3D_EndFrame3D();

    const uint64_t now = SDL_GetPerformanceCounter();
    const double frequency = double(SDL_GetPerformanceFrequency());
    // Two measures run over 300 drawn frames: renderMs sums only the time inside this function,
    // while the window also counts the time between frames. 1200 ms summed over a 5 second window
    // prints 4.00 ms and 60 frames per second.
    if (v.frames == 0) v.windowStart = started;
    v.renderMs += double(now - started) * 1000.0 / frequency;
    if (++v.frames >= 300) {
        const double seconds = double(now - v.windowStart) / frequency;
        std::fprintf(stderr, "View3D: %d frames, render %.2f ms average, %.0f frames per second\n", v.frames,
                     v.renderMs / v.frames, seconds > 0.0 ? v.frames / seconds : 0.0);
        v.frames = 0;
        v.renderMs = 0.0;
    }
}

// The ray through a window point: 1 when the point lies in the last viewport.
static int RayAt(GameWorld *world, AppContext *, int x, int y, float origin[3], float direction[3])
{
    const View3DState &v = g_View3D;
    if (!v.ready || !WorldReady(world)) return 0;
    if (!InViewport(x, y)) return 0;
    // The ray is cast in viewport pixels, so the viewport's corner is subtracted: window x 250
    // with viewX 200 becomes 50.
    OrbitCam_PickRay(&v.camera, v.viewWidth, v.viewHeight, float(x - v.viewX), float(y - v.viewY), origin,
                     direction);
    return 1;
}

// Follows the pixel's ray to the ground, no farther than the far clip distance. A miss or a hit
// outside the map returns 0 and leaves the outputs untouched; either output may be null.
int View3D_ScreenToWorld(GameWorld *world, AppContext *app, int x, int y, int32_t *outX, int32_t *outZ)
{
    float origin[3], direction[3], hx = 0.0f, hz = 0.0f;
    if (!RayAt(world, app, x, y, origin, direction)) return 0;
    if (!OrbitCam_MarchToGround(origin, direction, g_View3D.camera.farClip, View3D_GroundHeight, world, &hx, &hz))
        return 0;
    if (hx < 0.0f || hz < 0.0f || hx >= float(world->mapWidth) || hz >= float(world->mapHeight)) return 0;
    // This height is taken out of z again: a hit at z 500 on ground 40 high, with a height scale
    // of 0.5, is reported as 480.
    const float h = float(Terrain_GetHeight(world, int(hx), int(hz)));
    if (outX) *outX = int32_t(hx);
    // The height folded back as the classic view expresses ground points.
    if (outZ) *outZ = int32_t(hz - h * Units_GetHeightScale());
    return 1;
}

// Recovers the real ground point, then projects it by hand with the column-major matrix. The
// camera is read as it stands now, the viewport as the last draw left it.
int View3D_WorldToScreen(GameWorld *world, int32_t x, int32_t z, float *outX, float *outY)
{
    const View3DState &v = g_View3D;
    if (!v.ready || !WorldReady(world)) return 0;
    // Unfold the height the classic form took out of z.
    int32_t gx = x, gz = z;
    View2D_ScreenToGround(x, z, Units_GetHeightScale(), Units_GroundHeightCallback, world, &gx, &gz);
    const float p[3] = {float(gx), float(Terrain_GetHeight(world, gx, gz)), float(gz)};
    float m[16];
    OrbitCam_ViewProjection(&v.camera, m);
    const float cx = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    const float cy = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    const float cw = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
    // Rejects points behind the eye or almost level with it before the division; written as a
    // negation, it also rejects NaN.
    if (!(cw > 1e-3f)) return 0;
    // Maps -1..1 onto the viewport: 0.5 in a view 800 wide lands 600 pixels from its left edge.
    // The y line is flipped because window y grows downward.
    if (outX) *outX = float(v.viewX) + (cx / cw + 1.0f) * 0.5f * float(v.viewWidth);
    if (outY) *outY = float(v.viewY) + (1.0f - cy / cw) * 0.5f * float(v.viewHeight);
    return 1;
}

// Returns -1 when no ray can be cast; otherwise the answer is that of Units_PickByRay.
int View3D_PickUnit(GameWorld *world, AppContext *app, int x, int y)
{
    float origin[3], direction[3];
    if (!RayAt(world, app, x, y, origin, direction)) return -1;
    return Units_PickByRay(origin, direction);
}

void View3D_Scroll(GameWorld *world, int dx, int dy)
{
    View3DState &v = g_View3D;
    if (!v.ready || !world || (dx == 0 && dy == 0) || !View3D_TerrainCurrent(world)) return;
    // Panning speeds up with camera distance: at 2000 a step counts double, and below 250 the
    // factor stays at 0.25 so that close views still move.
    const float speed = std::max(0.25f, v.camera.distance / 1000.0f);
    OrbitCam_Pan(&v.camera, float(dx) * speed, -float(dy) * speed);
    Clamp(world);
    View3D_SyncClassicScroll(world);
}

void View3D_ControlCamera(GameWorld *world, AppContext *, const View3DCameraKeys *keys, float seconds, int mouseX,
                          int mouseY, int middleButton, int wheel)
{
    View3DState &v = g_View3D;
    if (!v.ready || !world || !View3D_TerrainCurrent(world)) return;
    static const View3DCameraKeys kNone = {};
    if (!keys) keys = &kNone;
    // An outside scroll has to be taken over before the input is applied, because the sync at the
    // end overwrites the classic scroll.
    if (world->cameraX != v.syncedX || world->cameraZ != v.syncedZ) View3D_CameraFromClassic(world, 0);
    const float yawSpeed = seconds * 1.7f, pitchSpeed = seconds * 1.1f;
    float yawStep = 0.0f, pitchStep = 0.0f;
    if (keys->held[VIEW3D_TURN_LEFT]) yawStep += yawSpeed;
    if (keys->held[VIEW3D_TURN_RIGHT]) yawStep -= yawSpeed;
    if (keys->held[VIEW3D_TILT_DOWN]) pitchStep += pitchSpeed;
    if (keys->held[VIEW3D_TILT_UP]) pitchStep -= pitchSpeed;
    float factor = 1.0f;
    // Raising to the power of the elapsed time makes zoom independent of frame rate: two
    // half-second frames multiply to the same 0.35 as one full second. The zoom-out base is 1 /
    // 0.35, so holding both keys cancels out.
    if (keys->held[VIEW3D_ZOOM_IN]) factor = std::pow(0.35f, seconds);
    if (keys->held[VIEW3D_ZOOM_OUT]) factor *= std::pow(2.857143f, seconds);
    if (wheel != 0) factor *= std::pow(0.82f, float(wheel));
    if (middleButton) {
        // The first frame of a press only records the mouse position, so the camera does not jump.
        // After that, 10 pixels of movement turn it by 0.06.
        if (v.dragging) {
            pitchStep += float(mouseY - v.dragY) * 0.006f;
            yawStep -= float(mouseX - v.dragX) * 0.006f;
        }
        v.dragging = 1;
        v.dragX = mouseX;
        v.dragY = mouseY;
    } else {
        v.dragging = 0;
    }
    // Keeps the target and sets up the rest again. It precedes the rotation and zoom, so input
    // from the same frame still applies on top.
    if (keys->pressed[VIEW3D_CAMERA_RESET])
        OrbitCam_Init(&v.camera, v.camera.targetX, v.camera.targetZ, std::max(v.viewWidth, 1),
                      std::max(v.viewHeight, 1));
    OrbitCam_Rotate(&v.camera, yawStep, pitchStep);
    OrbitCam_Zoom(&v.camera, factor);
    Clamp(world);
    View3D_SyncClassicScroll(world);
}

static void BackendShutdown(AppContext *app) { View3D_Shutdown(app); }

// The entries are positional and must follow the field order of ViewBackend.
static const ViewBackend k3D = {
    "3d", View3D_Init, BackendShutdown, View3D_Draw, View3D_ScreenToWorld, View3D_PickUnit, View3D_Scroll,
};

const ViewBackend *View3D_GetBackend(void) { return &k3D; }
