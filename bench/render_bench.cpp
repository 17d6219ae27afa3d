// The classic battle view drawing a 1280 x 720 view full of kit objects:
// 300 units of about 300 triangles (20 of them buildings), 150 trees, 1,000
// particles, shadows on, the fog over a third of the view. Frames are timed
// on the software renderer and, when a GL window can be had (run it under
// xvfb-run), on OpenGL with the depth path on and off. Our own work is the
// same frame with the GPU_* calls recorded only (the renderer's direct
// calls still run). Prints the median and 99th percentile against 16.7 ms
// and the share of each pass. Projectiles are not in flight yet.
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/support/kit_world.h"
#include "base/appcontext.h"
#include "data/texture.h"
#include "data/vfs.h"
#include "datakit/effects.h"
#include "datakit/game_folder.h"
#include "datakit/pxa.h"
#include "datakit/q3m.h"
#include "datakit/qar_writer.h"
#include "datakit/textures.h"
#include "datakit/uvd.h"
#include "render/classic_view.h"
#include "render/fog_clouds.h"
#include "render/model_depth.h"
#include "render/world_pass.h"
#include "units/draw_hooks.h"
#include "units/feature_sprite.h"
#include "units/fx_anim.h"
#include "units/particles.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/sides.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kW = 1280, kH = 720, kFrames = 120;

// About 300 triangles: 30 view boxes of 10 triangles side by side.
KitQ3mNode Model(int parts, int half)
{
    const int32_t u = 65536;
    KitQ3mNode root = KitQ3m_ViewBox("base", half * u, 4 * u, half * u, "", KIT_PAL_BLUE);
    KitQ3mNode *at = &root;
    for (int i = 1; i < parts; ++i) {
        KitQ3mNode b = KitQ3m_ViewBox("p" + std::to_string(i), 2 * u, 2 * u, 2 * u, "", uint8_t(16 + i % 8));
        b.x = ((i % 6) - 3) * 3 * u;
        b.z = ((i / 6) - 2) * 3 * u;
        b.y = 8 * u;
        root.children.push_back(b);
    }
    (void)at;
    return root;
}

KitFile Uvd(const std::string &name, const KitUvd &u)
{
    std::string text = KitUvd_Text(u);
    return {"units/" + name + ".uvd", {text.begin(), text.end()}};
}

struct Scene {
    std::string dir;
    KitWorld *kit = nullptr;

    Scene()
    {
        char tmpl[] = "/tmp/qv_render_bench_XXXXXX";
        if (!mkdtemp(tmpl)) abort();
        dir = tmpl;
        KitFileList files;
        KitEffects_AddDemo(files);
        files.push_back(Uvd("troop", KitUvd_Preset(KitUvdKind::Melee, "TROOP", "SELVANE")));
        files.push_back(Uvd("hall", KitUvd_Preset(KitUvdKind::Factory, "HALL", "SELVANE")));
        files.push_back({"objects3d/troop.q3m", KitQ3m_Write(Model(30, 8))});
        files.push_back({"objects3d/hall.q3m", KitQ3m_Write(Model(30, 28))});
        KitPxaSequence treeArt{"tree", {Kit_PxaSolidFrame(32, 56, 5)}};
        treeArt.frames[0].xOffset = 16;
        treeArt.frames[0].yOffset = 50;
        files.push_back({"data/anims/benchtree.pxa", Kit_WritePxa({treeArt})});
        KitGameFolder layout;
        layout.archives.push_back({"data.qar", KitQar_FromFiles(files, KIT_QAR_RAW), {}, {}});
        KitGamePaths paths;
        if (KitGame_Write(dir, layout, &paths) != 0 || VFS_Init(paths.gameDir.c_str()) != 0) abort();
        Units_Reset();
        if (Units_LoadDefs(0) != 2) abort();
        kit = new KitWorld(KitFlatMap(128, 64));
        GameWorld *w = kit->get();
        w->viewWidth = kW;
        w->viewHeight = kH;
        w->cameraX = w->cameraZ = 0;
        w->lineup.unitLimit = 5000;
        w->lineup.lineOfSight = 1;
        for (int i = 0; i < 2; i++) {
            w->lineup.slots[i].kind = LINEUP_HUMAN;
            w->lineup.slots[i].colour = i;
        }
        for (int k = 0; k < 256; ++k) w->terrainPalette.entries[k][0] = w->terrainPalette.entries[k][1] = uint8_t(k);
        w->featurePalette.entries[5][1] = 160;
        g_World = w;
        Units_SetLocalPlayer(1);
        Fog_SetLocalSeat(1);
        if (Fog_Init(w) != 0) abort();
        // The right third of the view explored only.
        for (int cz = 0; cz < w->fogHeight; ++cz)
            for (int cx = 0; cx < w->fogWidth; ++cx)
                w->fogMaps[1][cz * w->fogWidth + cx] = cx * 32 < kW * 2 / 3 ? FOG_IN_SIGHT : FOG_EXPLORED;
        const int troop = Units_FindDefByName("TROOP"), hall = Units_FindDefByName("HALL");
        for (int k = 0; k < 20; ++k) Units_SpawnUncapped(hall, 1, 1, 100 + (k % 5) * 260, 120 + (k / 5) * 160);
        for (int k = 0; k < 280; ++k)
            Units_SpawnUncapped(troop, 1 + k % 2, unsigned(1 + k % 2), 40 + (k * 97) % (kW - 80), 40 + (k * 53) % (kH - 40));
        FeatureDef tree = KitDef("BENCHTREE");
        std::snprintf(tree.spriteFile, sizeof tree.spriteFile, "benchtree");
        std::snprintf(tree.sequence, sizeof tree.sequence, "tree");
        tree.height = 30;
        const int def = KitAddFeatureDef(tree);
        for (int k = 0; k < 150; ++k) {
            const int cx = 2 + (k * 37) % 76, cz = 2 + (k * 23) % 44;
            Features_Place(w, def, cx, cz, cx * 16 + 8, cz * 16 + 8, 0, -1, 0);
        }
        const int smoke = FxAnim_Register("smoke", "smoke");
        for (int k = 0; k < 1000; ++k) {
            Particle *p = Particles_SpawnAnim(smoke, (k * 131) % kW, (k * 71) % kH, 10);
            if (p) p->lifetime = 0, p->loop = 1;
        }
        Units_SetDrawShadows(1);
        Units_SetDamageBarsShown(1);
        ClassicView_Register();
    }
    ~Scene()
    {
        Particles_Clear();
        Fog_Free(kit->get());
        Units_Reset();
        g_World = nullptr;
        delete kit;
        Features_FreeDefs();
        Units_FreeDefs();
        FeatureSprite_Clear();
        VFS_Shutdown();
        std::filesystem::remove_all(dir);
    }
};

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

// One frame in the classic view's order, timing each pass.
double Frame(AppContext *app, Passes *p)
{
    GameWorld *w = World_Get();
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
    p->features += Ms(t0, t1);
    p->objects += Ms(t1, t2);
    p->fog += Ms(t2, t3);
    p->finish += Ms(t3, t4);
    return Ms(t0, t4);
}

void Report(const char *name, AppContext *app)
{
    Passes p;
    for (int k = 0; k < 5; ++k) Frame(app, &p);  // caches warm
    p = Passes{};
    std::vector<double> times;
    for (int k = 0; k < kFrames; ++k) times.push_back(Frame(app, &p));
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2], p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    const double total = p.features + p.objects + p.fog + p.finish;
    std::printf("%-28s median %6.2f ms  p99 %6.2f ms  (%s 16.7 ms)  features %4.1f%%  objects %4.1f%%  fog %4.1f%%  "
                "renderer finish %4.1f%%\n",
                name, median, p99, p99 < 16.7 ? "under" : "OVER", 100 * p.features / total, 100 * p.objects / total,
                100 * p.fog / total, 100 * p.finish / total);
}

// The GPU_* table doing nothing: our own work alone.
int NoGeometry(AppContext *, const GpuTexture *, const float *, const uint8_t *, const float *, int, const uint16_t *,
               int)
{
    return 0;
}
void NoTexture(AppContext *, const GpuTexture *, const SDL_Rect *, const SDL_Rect *) {}

}  // namespace

int main()
{
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "0");  // passes pay for their own drawing
    SDL_SetMainReady();
    Scene scene;

    SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_ABGR8888);
    AppContext soft{};
    soft.renderer = SDL_CreateSoftwareRenderer(surface);
    soft.rendererGeneration = 1;
    soft.canvasW = soft.windowW = kW;
    soft.canvasH = soft.windowH = kH;
    soft.scale = 1;
    Report("software", &soft);
    {
        GpuOps ops = *GPU_SdlOps();
        ops.drawGeometryRaw = NoGeometry;
        ops.drawTexture = NoTexture;
        const GpuOps *old = GPU_SetOps(&ops);
        Report("own work (GPU calls recorded)", &soft);
        GPU_SetOps(old);
    }
    Units_ReleaseDrawCaches();
    SDL_DestroyRenderer(soft.renderer);
    SDL_FreeSurface(surface);

    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::printf("llvmpipe: no video (%s)\n", SDL_GetError());
        return 0;
    }
    AppContext gl{};
    gl.window = SDL_CreateWindow("render_bench", 0, 0, kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    gl.renderer = gl.window ? SDL_CreateRenderer(gl.window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    if (!gl.renderer) {
        std::printf("llvmpipe: no GL renderer (%s)\n", SDL_GetError());
        return 0;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(gl.renderer, &info);
    gl.rendererGeneration = 2;
    gl.canvasW = gl.windowW = kW;
    gl.canvasH = gl.windowH = kH;
    gl.scale = 1;
    ModelDepth_Forget();
    char name[64];
    std::snprintf(name, sizeof name, "%s, depth path on", info.name);
    Report(name, &gl);
    setenv("VGR_MODEL_DEPTH", "0", 1);
    ModelDepth_Forget();
    std::snprintf(name, sizeof name, "%s, depth path off", info.name);
    Report(name, &gl);
    Units_ReleaseDrawCaches();
    FogClouds_Free(&gl);
    SDL_DestroyRenderer(gl.renderer);
    SDL_DestroyWindow(gl.window);
    return 0;
}
