// The classic battle view drawing a view full of kit objects at 1280 x 720
// and at 1280 x 1024: 300 units of about 300 triangles (20 of them
// buildings), 150 trees, 1,000 particles, 60 shots in flight, shadows on,
// the fog over a third of the view; then the same scene in a forest (a tree
// on every other cell) at 1280 x 1024. Frames are timed on the software
// renderer and, when a GL window can be had (run it under xvfb-run), on
// OpenGL with the depth path on and off. Our own work is the same frame
// with the GPU_* calls recorded only (the renderer's direct calls still
// run). Prints the median and 99th percentile against 16.7 ms and the share
// of each pass.
//
// Then the present of a battle frame at 1280 x 1024 and 1920 x 1080, the
// canvas the window's size ("original" scale, the HUD opaque round a clear
// view): the canvas upload and its copy over the window alone, against the
// same with the window layer holding the armed order's yellow frame and one
// text line, on the software renderer and on OpenGL. Prints both medians
// and the layer's share of the present. "render_bench layer" runs only that.
#include <SDL2/SDL.h>

#include <algorithm>
#include <ctime>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit_view_scene.h"
#include "base/appcontext.h"
#include "base/platform.h"
#include "base/window_layer.h"
#include "data/canvas.h"
#include "data/font.h"
#include "data/texture.h"
#include "datakit/font.h"
#include "render/classic_view.h"
#include "render/fog_clouds.h"
#include "render/model_depth.h"
#include "render/world_pass.h"
#include "units/draw_hooks.h"
#include "world/sides.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrames = 120;
constexpr int kLayerFrames = 400;  // each kind of present

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Lands what the renderer queued and waits for it (one pixel read back).
void Finish(AppContext *app)
{
    SDL_RenderFlush(app->renderer);
    uint32_t px;
    SDL_Rect one{0, 0, 1, 1};
    SDL_RenderReadPixels(app->renderer, &one, SDL_PIXELFORMAT_ABGR8888, &px, 4);
}

struct Passes {
    double features = 0, objects = 0, fog = 0, finish = 0;
};

// The whole process's CPU time: the software rasteriser of OpenGL draws on
// threads of its own.
double ProcessCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// One frame in the classic view's order, timing each pass; *cpuMs the
// process's CPU time in it.
double Frame(AppContext *app, Passes *p, double *cpuMs = nullptr)
{
    GameWorld *w = World_Get();
    const double c0 = ProcessCpuMs();
    const auto t0 = Clock::now();
    SDL_SetRenderDrawColor(app->renderer, 90, 110, 70, 255);
    SDL_RenderClear(app->renderer);
    Units_DrawFeatures(w, app);
    const auto t1 = Clock::now();
    Fog_DrawOverlay(w, app);
    Units_DrawWorld(w, app);
    const auto t2 = Clock::now();
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(app->renderer, &info);
    if (!(info.flags & SDL_RENDERER_SOFTWARE)) {
        static const uint8_t white[3] = {255, 255, 255};
        FogClouds_Draw(w, app, ClassicView_FogClock(1, Units_GetTick()), Sides_Get(0), white);
    } else {
        Fog_DrawDimmed(w, app);
    }
    const auto t3 = Clock::now();
    Finish(app);
    const auto t4 = Clock::now();
    if (cpuMs) *cpuMs = ProcessCpuMs() - c0;
    p->features += Ms(t0, t1);
    p->objects += Ms(t1, t2);
    p->fog += Ms(t2, t3);
    p->finish += Ms(t3, t4);
    return Ms(t0, t4);
}

void Report(const char *name, AppContext *app, ViewSize view, const char *scene)
{
    Passes p;
    for (int k = 0; k < 5; ++k) Frame(app, &p);  // caches warm
    p = Passes{};
    std::vector<double> times, cpu;
    for (int k = 0; k < kFrames; ++k) {
        double c = 0;
        times.push_back(Frame(app, &p, &c));
        cpu.push_back(c);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    const double median = times[times.size() / 2], p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    const double total = p.features + p.objects + p.fog + p.finish;
    std::printf("%4dx%-4d %-6s %-30s median %6.2f ms  p99 %6.2f ms  (%s 16.7 ms)  cpu median %6.2f ms  features "
                "%4.1f%%  objects %4.1f%%  fog %4.1f%%  renderer finish %4.1f%%\n",
                view.w, view.h, scene, name, median, p99, p99 < 16.7 ? "under" : "OVER", cpu[cpu.size() / 2],
                100 * p.features / total, 100 * p.objects / total, 100 * p.fog / total, 100 * p.finish / total);
}

// The GPU_* table doing nothing: our own work alone.
int NoGeometry(AppContext *, const GpuTexture *, const float *, const uint8_t *, const float *, int, const uint16_t *,
               int)
{
    return 0;
}
void NoTexture(AppContext *, const GpuTexture *, const SDL_Rect *, const SDL_Rect *) {}

// The software renderer and our own work, then OpenGL when a window can
// be had (false when it cannot).
bool RunAt(ViewSize view, bool forest)
{
    const int kW = view.w, kH = view.h;
    const char *label = forest ? "forest" : "battle";
    Scene scene(view, {}, forest);

    SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_ABGR8888);
    AppContext soft{};
    soft.renderer = SDL_CreateSoftwareRenderer(surface);
    soft.rendererGeneration = 1;
    soft.canvasW = soft.windowW = kW;
    soft.canvasH = soft.windowH = kH;
    soft.scale = 1;
    Report("software", &soft, view, label);
    {
        GpuOps ops = *GPU_SdlOps();
        ops.drawGeometryRaw = NoGeometry;
        ops.drawTexture = NoTexture;
        const GpuOps *old = GPU_SetOps(&ops);
        Report("own work (GPU calls recorded)", &soft, view, label);
        GPU_SetOps(old);
    }
    Units_ReleaseDrawCaches();
    SDL_DestroyRenderer(soft.renderer);
    SDL_FreeSurface(surface);

    AppContext gl;
    if (!OpenGlView(view, "render_bench", &gl)) return false;
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(gl.renderer, &info);
    ModelDepth_Forget();
    unsetenv("VGR_MODEL_DEPTH");
    char name[64];
    std::snprintf(name, sizeof name, "%s, depth path on", info.name);
    Report(name, &gl, view, label);
    setenv("VGR_MODEL_DEPTH", "0", 1);
    ModelDepth_Forget();
    std::snprintf(name, sizeof name, "%s, depth path off", info.name);
    Report(name, &gl, view, label);
    unsetenv("VGR_MODEL_DEPTH");
    ModelDepth_Forget();
    Units_ReleaseDrawCaches();
    FogClouds_Free(&gl);
    SDL_DestroyRenderer(gl.renderer);
    SDL_DestroyWindow(gl.window);
    return true;
}

// ---- The window layer in the present ----

// What the HUD puts on the window layer with an armed order and a status
// line: the frame 2 pixels round the order's button, one pixel wide, and
// the text 8 pixels in from the view's corner.
void ArmedOrderAndText(AppContext *app, const Font *font, ViewSize view)
{
    const SDL_Rect button{view.w - 128 + 20, view.h / 2, 40, 32};
    const SDL_Rect r{button.x - 2, button.y - 2, button.w + 4, button.h + 4};
    const SDL_Rect sides[4] = {{r.x, r.y, r.w, 1}, {r.x, r.y + r.h - 1, r.w, 1}, {r.x, r.y, 1, r.h},
                               {r.x + r.w - 1, r.y, 1, r.h}};
    WindowLayer_Fill(app, sides, 4, 240, 220, 90, 255);
    UI_WindowLayerText(app, font, 8, 8, "3D view, experimental. Press V for the classic view.");
}

// One present as the battle frame makes it: the renderer cleared (the view
// would draw there), the layer's items when asked, the canvas uploaded with
// the layer shown, both put over the window and the drawing landed.
double Present(AppContext *app, const Font *font, ViewSize view, bool layer, double *cpuMs)
{
    const double c0 = ProcessCpuMs();
    const auto t0 = Clock::now();
    Platform_Clear(app);
    if (layer) ArmedOrderAndText(app, font, view);
    UI_PresentCanvasSurface(app);
    Platform_ComposeWindow(app);
    Finish(app);
    const auto t1 = Clock::now();
    *cpuMs = ProcessCpuMs() - c0;
    return Ms(t0, t1);
}

void ReportLayer(const char *name, AppContext *app, const Font *font, ViewSize view)
{
    // The canvas of the window's size: clear over the view, the HUD's side
    // panel and bottom bar opaque.
    app->canvasW = app->canvasH = 0;
    app->canvasTexture = nullptr;
    UI_SetCanvasSize(app, view.w, view.h);
    SDL_Surface *canvas = UI_GetCanvasSurface();
    SDL_FillRect(canvas, nullptr, 0);
    const SDL_Rect panel{view.w - 128, 0, 128, view.h}, bar{0, view.h - 48, view.w, 48};
    SDL_FillRect(canvas, &panel, SDL_MapRGBA(canvas->format, 60, 50, 40, 255));
    SDL_FillRect(canvas, &bar, SDL_MapRGBA(canvas->format, 60, 50, 40, 255));
    // The two kinds of present take turns, so a busy machine slows both
    // alike.
    std::vector<double> times[2], cpu[2];
    for (int k = 0; k < 10 + 2 * kLayerFrames; ++k) {
        const int layer = (k + k / 2) % 2;
        double c = 0;
        const double t = Present(app, font, view, layer != 0, &c);
        if (k < 10) continue;  // caches warm
        times[layer].push_back(t);
        cpu[layer].push_back(c);
    }
    double median[2] = {}, cpuMedian[2] = {};
    for (int layer = 0; layer < 2; ++layer) {
        std::sort(times[layer].begin(), times[layer].end());
        std::sort(cpu[layer].begin(), cpu[layer].end());
        median[layer] = times[layer][times[layer].size() / 2];
        cpuMedian[layer] = cpu[layer][cpu[layer].size() / 2];
    }
    UI_DropWindowLayer();
    UI_PresentCanvasSurface(app);  // shows an empty layer: its textures go
    std::printf("%4dx%-4d %-26s present median %6.3f ms (cpu %6.3f), with an armed order and a text line %6.3f ms "
                "(cpu %6.3f): the layer's share %5.1f%%\n",
                view.w, view.h, name, median[0], cpuMedian[0], median[1], cpuMedian[1],
                median[1] > 0 ? 100 * (median[1] - median[0]) / median[1] : 0.0);
    if (app->canvasTexture) SDL_DestroyTexture(app->canvasTexture);
    app->canvasTexture = nullptr;
}

void RunWindowLayer()
{
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");  // as the program draws
    char tmpl[] = "/tmp/qv_layer_bench_XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    const std::string dir = tmpl;
    KitFileList files;
    Kit_AddFont(files, "data/anims/font12", KitFontDesc{});
    KitGameFolder layout;
    layout.archives.push_back({"data.qar", KitQar_FromFiles(files, KIT_QAR_RAW), {}, {}});
    KitGamePaths paths;
    if (KitGame_Write(dir, layout, &paths) != 0 || VFS_Init(paths.gameDir.c_str()) != 0 || UI_Init() != 0) abort();
    Font *font = Font_Load("data/anims/font12", UI_GetPixelFormat());
    if (!font) abort();
    int32_t generation = 100;
    for (const ViewSize view : {ViewSize{1280, 1024}, ViewSize{1920, 1080}}) {
        SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, view.w, view.h, 32, SDL_PIXELFORMAT_ABGR8888);
        AppContext soft{};
        soft.renderer = SDL_CreateSoftwareRenderer(surface);
        soft.rendererGeneration = ++generation;
        soft.windowW = view.w;
        soft.windowH = view.h;
        soft.scale = 1;
        ReportLayer("software", &soft, font, view);
        SDL_DestroyRenderer(soft.renderer);
        SDL_FreeSurface(surface);

        AppContext gl;
        if (!OpenGlView(view, "render_bench", &gl)) continue;
        gl.rendererGeneration = ++generation;
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(gl.renderer, &info);
        ReportLayer(info.name, &gl, font, view);
        SDL_DestroyRenderer(gl.renderer);
        SDL_DestroyWindow(gl.window);
    }
    Font_Free(font);
    UI_Shutdown();
    VFS_Shutdown();
    std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char **argv)
{
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "0");  // passes pay for their own drawing
    SDL_SetMainReady();
    const bool layerOnly = argc > 1 && std::strcmp(argv[1], "layer") == 0;
    if (!layerOnly) {
        for (const ViewSize &view : kViewSizes) RunAt(view, false);
        RunAt({1280, 1024}, true);
    }
    RunWindowLayer();
    return 0;
}
