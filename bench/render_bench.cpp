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
#include "data/texture.h"
#include "render/classic_view.h"
#include "render/fog_clouds.h"
#include "render/model_depth.h"
#include "render/world_pass.h"
#include "units/draw_hooks.h"
#include "world/sides.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrames = 120;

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

}  // namespace

int main()
{
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "0");  // passes pay for their own drawing
    SDL_SetMainReady();
    for (const ViewSize &view : kViewSizes) RunAt(view, false);
    RunAt({1280, 1024}, true);
    return 0;
}
