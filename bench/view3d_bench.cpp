// The 3D view drawing the kit battle scene of the view benchmarks at
// 1280 x 720 and at 1280 x 1024 from a fixed camera: 300 units of about 300 triangles (half of
// the troops with a glTF model, the 20 halls on flat pads), 150 sprite
// trees, 1,000 particles, 60 projectiles, 20 beams and 30 selected units.
// Frames are timed under OpenGL (llvmpipe under xvfb-run), and our own CPU
// work (posing, culling, geometry, lifts; the terrain build apart) over the
// recording GL3D layer. Prints the median and 99th percentile.
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "kit_view_scene.h"
#include "base/appcontext.h"
#include "datakit/gltf.h"
#include "render/view3d.h"
#include "render/view3d_internal.h"
#include "support/gl3d_recorder.h"
#include "units/projectiles.h"
#include "units/selection.h"
#include "world/terrain.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrames = 120;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

KitFileList Extra()
{
    KitFileList files;
    files.push_back(Uvd("gtroop", KitUvd_Preset(KitUvdKind::Melee, "GTROOP", "SELVANE")));
    files.push_back({"objects3d/gtroop.q3m", KitQ3m_Write(Model(30, 8))});
    files.push_back({"models3d/gtroop.glb", KitGltf_DemoUnit()});
    return files;
}

// Flat pads under the halls, beams, shots in flight, a selection.
void Dress(GameWorld *w)
{
    w->ready = 1;
    w->terrainGrid = TerrainGrid_Init(&w->terrainMap);
    const int gtroop = Units_FindDefByName("GTROOP"), troop = Units_FindDefByName("TROOP");
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    int swapped = 0, selected = 0;
    for (int s = 0; s < count; ++s) {
        if (units[s].state != UNIT_ALIVE) continue;
        if (units[s].defIndex == troop && (swapped++ % 2) == 0) units[s].defIndex = uint16_t(gtroop);
        if (selected < 30 && units[s].owner == 1) {
            Units_AddToSelection(s);
            ++selected;
        }
    }
    for (int k = 0; k < 60; ++k)
        Projectiles_Spawn(100 + k * 19, 200 + (k % 7) * 40, 900, 400, 300.0f, 10, 0, 0.0f, nullptr, 1, -1, -1, 1, 0);
    BeamList *beams = Projectiles_Beams();
    for (int k = 0; k < 20; ++k) {
        BeamEntry &e = beams->entries[beams->count++];
        e = BeamEntry{};
        e.shot.originX = 100 + k * 50;
        e.shot.originZ = 600;
        e.shot.x = 150 + k * 50;
        e.shot.z = 300;
        e.shot.owner = 1;
        e.shot.innerColour[2] = 255;
        e.lifetime = 20;
    }
}

void Report(ViewSize view, const char *name, const std::vector<double> &times)
{
    std::vector<double> t = times;
    std::sort(t.begin(), t.end());
    const double median = t[t.size() / 2], p99 = t[std::min(t.size() - 1, t.size() * 99 / 100)];
    std::printf("%4dx%-4d %-36s median %6.2f ms  p99 %6.2f ms\n", view.w, view.h, name, median, p99);
}

void PlaceCamera(GameWorld *w)
{
    View3D_ResetCamera(w);
    OrbitCamera *cam = View3D_GetCamera();
    cam->targetX = 640.0f;
    cam->targetZ = 360.0f;
    cam->yaw = 0.3f;
    cam->pitch = 0.9f;
    cam->distance = 900.0f;
}

std::vector<double> Frames(GameWorld *w, AppContext *app, bool finish)
{
    std::vector<double> times;
    for (int k = 0; k < 5 + kFrames; ++k) {
        const auto t0 = Clock::now();
        View3D_Draw(w, app, nullptr);
        if (finish) {
            uint32_t px;
            SDL_Rect one{0, 0, 1, 1};
            SDL_RenderReadPixels(app->renderer, &one, SDL_PIXELFORMAT_ABGR8888, &px, 4);
        }
        if (k >= 5) times.push_back(Ms(t0, Clock::now()));
    }
    return times;
}

// Our own work over the recording layer, then OpenGL when a window can be
// had (false when it cannot).
bool RunAt(ViewSize view)
{
    const int kW = view.w, kH = view.h;
    // The same scene and camera at every size: only the frame grows.
    Scene scene(kViewSizes[0], Extra());
    GameWorld *w = scene.kit->get();
    w->viewWidth = kW;
    w->viewHeight = kH;
    Dress(w);
    {
        GL3DRecorder recorder(64);
        recorder.KeepGeometry(false);
        AppContext app{};
        app.window = reinterpret_cast<SDL_Window *>(&app);
        app.renderer = reinterpret_cast<SDL_Renderer *>(&app);
        app.windowW = app.canvasW = kW;
        app.windowH = app.canvasH = kH;
        app.scale = 1;
        if (View3D_Init(&app) != 0) return false;
        const auto b0 = Clock::now();
        View3D_Draw(w, &app, nullptr);  // builds the terrain
        std::printf("%4dx%-4d terrain build (recorded)             %6.2f ms\n", kW, kH, Ms(b0, Clock::now()));
        PlaceCamera(w);
        std::vector<double> times;
        for (int k = 0; k < 5 + kFrames; ++k) {
            recorder.Clear();
            const auto t0 = Clock::now();
            View3D_Draw(w, &app, nullptr);
            if (k >= 5) times.push_back(Ms(t0, Clock::now()));
        }
        Report(view, "own work (GL3D calls recorded)", times);
        std::printf("  a frame: %zu model draws, %zu batches, %zu terrain runs\n", recorder.Of(GL3D_OP_MODEL).size(),
                    recorder.Of(GL3D_OP_EFFECTS).size(), recorder.Of(GL3D_OP_TERRAIN).size());
        View3D_Shutdown(&app);
    }
    bool ran = false;
    AppContext gl;
    if (OpenGlView(view, "view3d_bench", &gl)) {
        if (View3D_Init(&gl) == 0) {
            View3D_Draw(w, &gl, nullptr);
            PlaceCamera(w);
            Report(view, "OpenGL frame (llvmpipe)", Frames(w, &gl, true));
            View3D_Shutdown(&gl);
            ran = true;
        }
        SDL_DestroyRenderer(gl.renderer);
        SDL_DestroyWindow(gl.window);
    }
    Units_ClearSelection();
    Projectiles_ClearBeams();
    Terrain_FreeChunks(w->terrainGrid, nullptr);
    w->terrainGrid = nullptr;
    return ran;
}

}  // namespace

int main()
{
    SDL_SetMainReady();
    for (const ViewSize &view : kViewSizes) RunAt(view);
    return 0;
}
