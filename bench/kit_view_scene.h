// The kit battle scene the view benchmarks draw at 1280 x 720 (or another
// view size, the objects spread over it the same way): 300 units of about
// 300 triangles (20 of them buildings), 150 trees with shadows, 1,000
// particles, 60 shots in flight (models, effect art and shapes), shadows on,
// the right third of the view explored only; a forest adds a tree on every
// other cell of the view. Mounts its own game folder in a temporary folder
// and makes the world current.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <SDL2/SDL.h>

#include "../tests/support/kit_world.h"
#include "base/appcontext.h"
#include "data/vfs.h"
#include "datakit/effects.h"
#include "datakit/game_folder.h"
#include "datakit/pxa.h"
#include "datakit/q3m.h"
#include "datakit/qar_writer.h"
#include "datakit/textures.h"
#include "datakit/uvd.h"
#include "datakit/view_art.h"
#include "render/classic_view.h"
#include "render/world_pass.h"
#include "units/feature_sprite.h"
#include "units/fx_anim.h"
#include "units/particles.h"
#include "units/projectiles.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/fog.h"

namespace {

// The view sizes the benchmarks draw at.
struct ViewSize {
    int w, h;
};
constexpr ViewSize kViewSizes[] = {{1280, 720}, {1280, 1024}};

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

// A hidden OpenGL window and renderer of the view's size in *gl (true), or
// a line saying why there is none (false, nothing left open).
inline bool OpenGlView(ViewSize view, const char *title, AppContext *gl)
{
    *gl = AppContext{};
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::printf("llvmpipe: no video (%s)\n", SDL_GetError());
        return false;
    }
    gl->window = SDL_CreateWindow(title, 0, 0, view.w, view.h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    gl->renderer = gl->window ? SDL_CreateRenderer(gl->window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    if (!gl->renderer) {
        std::printf("llvmpipe: no GL renderer (%s)\n", SDL_GetError());
        if (gl->window) SDL_DestroyWindow(gl->window);
        gl->window = nullptr;
        return false;
    }
    gl->rendererGeneration = 2;
    gl->canvasW = gl->windowW = view.w;
    gl->canvasH = gl->windowH = view.h;
    gl->scale = 1;
    return true;
}

struct Scene {
    std::string dir;
    KitWorld *kit = nullptr;

    // extra: more files for the game folder; forest: the trees on every
    // other cell.
    explicit Scene(ViewSize view, const KitFileList &extra = {}, bool forest = false)
    {
        const int kW = view.w, kH = view.h;
        char tmpl[] = "/tmp/qv_render_bench_XXXXXX";
        if (!mkdtemp(tmpl)) abort();
        dir = tmpl;
        KitFileList files;
        KitEffects_AddDemo(files);
        files.insert(files.end(), extra.begin(), extra.end());
        files.push_back(Uvd("troop", KitUvd_Preset(KitUvdKind::Melee, "TROOP", "SELVANE")));
        files.push_back(Uvd("hall", KitUvd_Preset(KitUvdKind::Factory, "HALL", "SELVANE")));
        files.push_back({"objects3d/troop.q3m", KitQ3m_Write(Model(30, 8))});
        files.push_back({"objects3d/hall.q3m", KitQ3m_Write(Model(30, 28))});
        KitViewArt_AddScenePieces(files);
        KitGameFolder layout;
        layout.archives.push_back({"data.qar", KitQar_FromFiles(files, KIT_QAR_RAW), {}, {}});
        KitGamePaths paths;
        if (KitGame_Write(dir, layout, &paths) != 0 || VFS_Init(paths.gameDir.c_str()) != 0) abort();
        Units_Reset();
        if (Units_LoadDefs(0) < 2) abort();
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
        std::snprintf(tree.spriteFile, sizeof tree.spriteFile, "viewtrees");
        std::snprintf(tree.sequence, sizeof tree.sequence, "tree02");
        std::snprintf(tree.shadowSequence, sizeof tree.shadowSequence, "tree02shad");
        tree.shadowTransparency = 1;
        tree.height = 30;
        const int def = KitAddFeatureDef(tree);
        for (int k = 0; k < 150; ++k) {
            const int cx = 2 + (k * 37) % 76, cz = 2 + (k * 23) % 44;
            Features_Place(w, def, cx, cz, cx * 16 + 8, cz * 16 + 8, 0, -1, 0);
        }
        if (forest)
            for (int cz = 1; cz < kH / 16 && cz < 64; cz += 2)
                for (int cx = (cz / 2) % 2; cx < kW / 16 && cx < 128; cx += 2)
                    Features_Place(w, def, cx, cz, cx * 16 + 8, cz * 16 + 8, 0, -1, 0);
        const int smoke = FxAnim_Register("smoke", "smoke");
        for (int k = 0; k < 1000; ++k) {
            Particle *p = Particles_SpawnAnim(smoke, (k * 131) % kW, (k * 71) % kH, 10);
            if (p) p->lifetime = 0, p->loop = 1;
        }
        // Shots in flight: a third the kit's shot model, a third effect art,
        // a third plain shapes of each kind.
        WeaponDef model{}, art{};
        model.artKind = 1;
        std::snprintf(model.artName, sizeof model.artName, "%s", KIT_SHOT_MODEL);
        art.artKind = 2;
        std::snprintf(art.artName, sizeof art.artName, "explode");
        for (int k = 0; k < 60; ++k) {
            const int x = 60 + (k * 211) % (kW - 120), z = 60 + (k * 89) % (kH - 120);
            const WeaponDef *wd = k % 3 == 0 ? &model : k % 3 == 1 ? &art : nullptr;
            Projectiles_Spawn(x, z, x + 300, z + 100, 240.0f, 0, 0, 0.0f, wd, uint8_t(1 + k % 3), -1, -1,
                              uint8_t(1 + k % 2), uint8_t(k % 2));
        }
        Units_SetDrawShadows(1);
        Units_SetDamageBarsShown(1);
        ClassicView_Register();
    }
    ~Scene()
    {
        Particles_Clear();
        Projectiles_Clear();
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

}  // namespace
