// The classic view's tests: the unit API's kit units (boxes facing the view), plus a
// unit whose model has 2,000 vertices ("BIGBOX") and a tree sprite
// with a shadow ("data/anims/viewtree.pxa"), the kit's shot model, a flat 64 x 64-cell map as the current world
// with seats 1 and 2 human and fog maps, drawn by a software renderer over
// a surface of the test's own.
#pragma once
#include <SDL2/SDL.h>

#include <cstring>
#include <memory>

#include "base/appcontext.h"
#include "datakit/pcx.h"
#include "datakit/pxa.h"
#include "datakit/textures.h"
#include "datakit/view_art.h"
#include "render/minimap.h"
#include "support/pixels.h"
#include "units/api_fixture.h"
#include "units/draw_hooks.h"
#include "units/feature_sprite.h"
#include "world/fog.h"

// 500 separate quads, 2,000 vertices.
inline KitFile ViewBigModel()
{
    KitQ3mNode n;
    n.name = "base";
    for (int q = 0; q < 500; ++q) {
        const int32_t x = (q % 25 - 12) * 65536, z = (q / 25 - 10) * 65536, y = 4 * 65536;
        const uint16_t v = uint16_t(n.vertices.size());
        n.vertices.push_back({x, y, z});
        n.vertices.push_back({x + 65536, y, z});
        n.vertices.push_back({x + 65536, y, z + 65536});
        n.vertices.push_back({x, y, z + 65536});
        n.prims.push_back({4, "", {v, uint16_t(v + 3), uint16_t(v + 2), uint16_t(v + 1)}});
    }
    return {"objects3d/bigbox.q3m", KitQ3m_Write(n)};
}

constexpr uint8_t VIEW_TREE_INDEX = 5;

// The unit API's box models face away from the classic view; these boxes
// (16 high, the same footprints) face it.
inline void ViewFacingModels(KitFileList &files)
{
    const int32_t u = 65536;
    for (KitFile &f : files) {
        if (f.path.rfind("objects3d/", 0) != 0) continue;
        const int half = f.path == "objects3d/factory.q3m" ? 32 : (f.path == "objects3d/tower.q3m" ? 24 : 16);
        const int halfZ = f.path == "objects3d/tower.q3m" ? 16 : half;
        f.data = KitQ3m_Write(KitQ3m_ViewBox("base", half * u, 8 * u, halfZ * u, "", KIT_PAL_BLUE));
    }
}

inline KitFileList ViewKitFiles()
{
    KitFileList files = ApiKitUnits();
    ViewFacingModels(files);
    KitUvd big = KitUvd_Preset(KitUvdKind::Melee, "BIGBOX", "SELVANE");
    files.push_back(ApiUvd("bigbox", big));
    files.push_back(ViewBigModel());
    KitPxaSequence tree{"viewtree", {Kit_PxaSolidFrame(24, 40, VIEW_TREE_INDEX)}};
    tree.frames[0].xOffset = 12;
    tree.frames[0].yOffset = 36;
    tree.frames[0].transparentIndex = 0;
    // Its shadow lies up and left of the trunk, clear of the tree and of a
    // unit just behind it.
    KitPxaSequence shadow{"viewtreeshad", {Kit_PxaSolidFrame(28, 8, VIEW_TREE_INDEX)}};
    shadow.frames[0].xOffset = 26;
    shadow.frames[0].yOffset = 40;
    files.push_back({"data/anims/viewtree.pxa", Kit_WritePxa({tree, shadow})});
    files.push_back({std::string("objects3d/") + KIT_SHOT_MODEL + ".q3m", KitViewArt_ShotModel()});
    files.push_back({"data/anims/blips.pxa", KitViewArt_Blips()});
    files.push_back({"data/anims/unitshadows.pxa", KitViewArt_UnitShadows()});
    files.push_back({"data/palettes/fx.pcx", Kit_WritePcxPalette(Kit_DefaultPalette())});
    return files;
}

// The kit world of the view tests as the current world: seats 1 and 2
// human, seat 1 local, fog maps of a 320 x 240 view, shadows and health
// bars off. Everything is reset when it goes.
class ViewWorld {
public:
    // extra: more files for the game folder (their unit definitions count).
    explicit ViewWorld(const KitFileList &extra = {})
    {
        Units_Reset();
        KitFileList files = ViewKitFiles();
        files.insert(files.end(), extra.begin(), extra.end());
        for (const KitFile &f : extra) wantDefs_ += f.path.rfind("units/", 0) == 0;
        game_ = std::make_unique<MountedGame>(files);
        defs_ = game_->ok() ? Units_LoadDefs(0) : -1;
        world_ = std::make_unique<KitWorld>(KitFlatMap(64, 64));
        GameWorld *w = world_->get();
        w->lineup.unitLimit = 2000;
        for (int i = 0; i < 2; i++) {
            w->lineup.slots[i].kind = LINEUP_HUMAN;
            w->lineup.slots[i].colour = i;
        }
        g_World = w;
        Units_SetLocalPlayer(1);
        Fog_SetLocalSeat(1);
        Units_ClearSelection();
        w->viewWidth = 320;
        w->viewHeight = 240;
        w->lineup.lineOfSight = 1;
        fog_ = Fog_Init(w);
        Units_SetDrawShadows(0);
        Units_SetDamageBarsShown(0);
    }
    ~ViewWorld()
    {
        Minimap_SetHudCalls(nullptr);
        Fog_SetRevealAll(0);
        Fog_Free(world_->get());
        Units_Reset();
        g_World = nullptr;
        world_.reset();
        Units_FreeDefs();
        FeatureSprite_Clear();
        game_.reset();
    }
    ViewWorld(const ViewWorld &) = delete;
    ViewWorld &operator=(const ViewWorld &) = delete;

    bool ok() const { return game_->ok() && defs_ == wantDefs_ && world_->ok() && fog_ == 0; }
    GameWorld *world() const { return world_->get(); }
    void FillFog(int seat, uint8_t value) const
    {
        std::memset(world()->fogMaps[seat], value, size_t(world()->fogWidth) * world()->fogHeight);
    }
    static int Def(const char *name) { return Units_FindDefByName(name); }
    static int Spawn(const char *def, int player, int x, int z)
    {
        return Units_SpawnUncapped(Def(def), player, unsigned(player), x, z);
    }

private:
    std::unique_ptr<MountedGame> game_;
    std::unique_ptr<KitWorld> world_;
    int defs_ = -1, fog_ = -1;
    int wantDefs_ = 11;  // the kit's own and the extra ones
};

class ClassicViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view_ = std::make_unique<ViewWorld>();
        ASSERT_TRUE(view_->ok());
        OpenSurface(320, 240);
    }
    void TearDown() override
    {
        Units_ReleaseDrawCaches();
        CloseSurface();
        view_.reset();
    }

    GameWorld *world() const { return view_->world(); }
    const ViewWorld &View() const { return *view_; }
    static int Def(const char *name) { return ViewWorld::Def(name); }
    static int Spawn(const char *def, int player, int x, int z)
    {
        const int slot = ViewWorld::Spawn(def, player, x, z);
        EXPECT_GE(slot, 0) << def;
        return slot;
    }
    static Unit &U(int slot) { return *Units_GetRecord(slot); }
    void FillFog(int seat, uint8_t value) { view_->FillFog(seat, value); }

    void OpenSurface(int w, int h)
    {
        CloseSurface();
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
        ASSERT_NE(surface_, nullptr);
        app.renderer = SDL_CreateSoftwareRenderer(surface_);
        ASSERT_NE(app.renderer, nullptr);
        static int32_t generation = 5000;
        app.rendererGeneration = generation++;
        app.windowW = app.canvasW = w;
        app.windowH = app.canvasH = h;
        app.scale = 1.0f;
        Clear();
    }
    void CloseSurface()
    {
        if (app.renderer) SDL_DestroyRenderer(app.renderer);
        if (surface_) SDL_FreeSurface(surface_);
        app.renderer = nullptr;
        surface_ = nullptr;
    }
    void Clear(uint8_t r = 0, uint8_t g = 0, uint8_t b = 0)
    {
        SDL_SetRenderDrawBlendMode(app.renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(app.renderer, r, g, b, 255);
        SDL_RenderClear(app.renderer);
    }
    Rgba Pixel(int x, int y)
    {
        SDL_RenderFlush(app.renderer);
        return PixelAt(surface_, x, y);
    }
    testing::AssertionResult PixelIs(int x, int y, Rgba want, int tolerance = 0)
    {
        SDL_RenderFlush(app.renderer);
        return ::PixelIs(surface_, x, y, want, tolerance);
    }

    AppContext app{};
    SDL_Surface *surface_ = nullptr;

    // The battle: tests may end it and start another over the same renderer.
    std::unique_ptr<ViewWorld> view_;
};
