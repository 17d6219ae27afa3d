// The kit battle map, loaded by the world-loading sequence, drawn through
// the classic backend on the software renderer: a selected unit of the
// local seat shows its health bar, and drawing changes neither the world
// nor the generator and gives the same pixels twice; a tree in front of a
// unit covers it and casts its shadow, a shot model and a glowing sparkle
// show their colours, explored ground is dimmed and unseen ground black.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "battle/orders.h"
#include "battle/world_hash.h"
#include "core/rng.h"
#include "data/palette.h"
#include "datakit/view_art.h"
#include "ingame/ingame.h"
#include "ingame/ingame_fixture.h"
#include "render/classic_view.h"
#include "render/fx_draw.h"
#include "render/world_pass.h"
#include "support/soft_renderer.h"
#include "units/draw_hooks.h"
#include "units/fx_anim.h"
#include "units/particles.h"
#include "units/projectiles.h"
#include "units/selection.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/fog.h"

namespace {

class ClassicViewMap : public SoftRendererTest {
protected:
    void SetUp() override { Open(640, 480); }
    std::vector<uint8_t> Draw(GameWorld *w)
    {
        SDL_SetRenderDrawColor(app.renderer, 0, 0, 0, 255);
        SDL_RenderClear(app.renderer);
        ClassicView_GetBackend()->draw(w, &app, nullptr);
        Flush();
        const uint8_t *p = static_cast<const uint8_t *>(target->pixels);
        return std::vector<uint8_t>(p, p + size_t(target->pitch) * target->h);
    }
    Rgba At(const std::vector<uint8_t> &frame, int x, int y) const
    {
        const uint8_t *p = frame.data() + size_t(y) * target->pitch + 4 * size_t(x);
        return {p[0], p[1], p[2], p[3]};
    }
    static bool Inside(int x, int y) { return x >= 0 && y >= 0 && x < 640 && y < 480; }
    // The battle's world, its view the size of the surface.
    static GameWorld *SizedWorld()
    {
        GameWorld *w = World_Get();
        w->viewWidth = 640;
        w->viewHeight = 480;
        return w;
    }
};

int Brightness(Rgba c) { return c[0] + c[1] + c[2]; }

TEST_F(ClassicViewMap, SelectedUnitsBarAndNoChangeToTheBattle)
{
    MapBattle battle(&app);
    ASSERT_TRUE(battle.ok());
    GameWorld *w = SizedWorld();
    Units_SetDamageBarsShown(1);
    Units_SetDrawShadows(1);
    // The first unit of the local seat that stands in the view.
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    int own = -1;
    HealthBar bar{};
    for (int s = 0; s < count && own < 0; ++s)
        if (units[s].state == 1 && units[s].owner == Units_GetLocalPlayer() && Units_HealthBarFor(w, s, &bar))
            own = s;
    ASSERT_GE(own, 0) << "no unit of the local seat in view";
    Units_SelectOne(own);
    const uint32_t hash = WorldHash_Compute();
    const uint32_t rng = Rng_GetState();
    const std::vector<uint8_t> first = Draw(w);
    if (bar.fillWidth > 1) {
        EXPECT_TRUE(PixelIs(bar.x + bar.fillWidth, bar.y + 2, {bar.r, bar.g, bar.b, 255}));
    }
    EXPECT_TRUE(PixelIs(bar.x, bar.y + 2, {0, 0, 0, 255}));
    for (int k = 0; k < 9; ++k) Draw(w);
    EXPECT_EQ(Draw(w), first);
    EXPECT_EQ(WorldHash_Compute(), hash);
    EXPECT_EQ(Rng_GetState(), rng);
    Units_ClearSelection();
    Units_ReleaseDrawCaches();
}

TEST_F(ClassicViewMap, TreeShadowShotModelGlowAndFogShowOverTheBattle)
{
    MapBattle battle(&app);
    ASSERT_TRUE(battle.ok());
    GameWorld *w = SizedWorld();
    w->lineup.lineOfSight = 1;
    Units_SetDrawShadows(1);
    Units_SetDamageBarsShown(0);
    ClassicView_Register();  // the feature pass, as the program's start-up does
    const int seat = Fog_GetViewerSeat();
    ASSERT_NE(w->fogMaps[seat], nullptr);
    // Everything in sight to start with: the baseline frame.
    std::fill_n(w->fogMaps[seat], size_t(w->fogWidth) * w->fogHeight, uint8_t(FOG_IN_SIGHT));

    // A unit of the local seat in the view, and a pixel of it: one that
    // changes when the unit is off the table.
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    int own = -1;
    HealthBar bar{};
    for (int s = 0; s < count && own < 0; ++s)
        if (units[s].state == 1 && units[s].owner == Units_GetLocalPlayer() && Units_HealthBarFor(w, s, &bar) &&
            units[s].x - w->cameraX > 64 && units[s].x - w->cameraX < 560 && units[s].z - w->cameraZ > 96 &&
            units[s].z - w->cameraZ < 400)
            own = s;
    ASSERT_GE(own, 0) << "no unit of the local seat in view";
    Unit &u = units[own];
    const std::vector<uint8_t> withUnit = Draw(w);
    const uint8_t state = u.state;
    u.state = UNIT_FREE;
    const std::vector<uint8_t> withoutUnit = Draw(w);
    u.state = state;
    const int ux = u.x - w->cameraX, uz = u.z - w->cameraZ;

    // The shaded tree a row or two in front of the unit, over a pixel that
    // the unit draws (one that changes when the unit is gone).
    const int treeDef = Features_FindDef(KIT_SHADED_TREE);
    ASSERT_GE(treeDef, 0);
    int tree = -1, tx = 0, ty = 0, px = -1, py = -1;
    for (int row = u.z / 16 + 1; row <= u.z / 16 + 3 && tree < 0; ++row) {
        const int cx = u.x / 16;
        const int index = Features_Place(w, treeDef, cx, row, cx * 16 + 8, row * 16 + 8, 0, -1, 0);
        ASSERT_GE(index, 0);
        if (Features_ScreenPosition(w, index, &tx, &ty))
            for (int y = ty - 44; y < ty && px < 0; ++y)
                for (int x = tx - 6; x <= tx + 6 && px < 0; ++x)
                    if (Inside(x, y) && !(At(withUnit, x, y) == At(withoutUnit, x, y))) px = x, py = y;
        if (px >= 0) tree = index;
        else Features_Remove(w, index);
    }
    ASSERT_GE(tree, 0) << "no row puts the tree over the unit at " << ux << "," << uz;

    // A shot with the kit's model and a glowing build sparkle, each on
    // ground the tree and the unit leave alone.
    WeaponDef shell{};
    shell.artKind = 1;
    std::snprintf(shell.artName, sizeof shell.artName, "%s", KIT_SHOT_MODEL);
    const int sx = w->cameraX + (ux < 320 ? 480 : 140), sz = w->cameraZ + 200;
    const int shot = Projectiles_Spawn(sx, sz, sx + 200, sz, 60.0f, 0, 0, 0.0f, &shell, 0, -1, -1,
                                       uint8_t(Units_GetLocalPlayer()), 0);
    ASSERT_GE(shot, 0);
    const int sparkleArt = FxAnim_Register("fx", "SELbuild");
    ASSERT_GT(FxAnim_FrameCount(sparkleArt), 0);
    FxAnim_Get(sparkleArt)->glow = 1;  // as the construction code marks a side's sparkles
    int gx = sx, gz = sz + 120;
    while (!Particles_GlowShows(gx, gz)) gx += 3;
    Particle *sparkle = Particles_SpawnAnim(sparkleArt, gx, gz, 40);
    ASSERT_NE(sparkle, nullptr);
    sparkle->lifetime = 0;
    sparkle->loop = 1;

    const uint32_t hash = WorldHash_Compute();
    const uint32_t rng = Rng_GetState();
    const std::vector<uint8_t> scene = Draw(w);

    uint32_t pal[256];
    Palette_ToArgb(&w->featurePalette, pal, nullptr);
    const uint32_t green = pal[KIT_SHADED_TREE_INDEX];
    const Rgba treeColour{int(green & 0xFF), int((green >> 8) & 0xFF), int((green >> 16) & 0xFF), 255};
    EXPECT_TRUE(At(scene, px, py) == treeColour) << "the tree covers the unit behind it";
    // Its shadow right of the trunk: translucent black over the ground.
    int shadowPixels = 0;
    for (int y = ty - 3; y <= ty + 2; ++y)
        for (int x = tx + 12; x < tx + 20; ++x) {
            if (!Inside(x, y)) continue;
            const Rgba before = At(withUnit, x, y), after = At(scene, x, y);
            // The unit and its own shadow are drawn after the ground's.
            if (Brightness(before) < 60 || !(before == At(withoutUnit, x, y))) continue;
            ++shadowPixels;
            EXPECT_NEAR(after[0], before[0] * 140 / 255, 2) << x << "," << y;
            EXPECT_NEAR(after[1], before[1] * 140 / 255, 2) << x << "," << y;
        }
    EXPECT_GT(shadowPixels, 10);

    // The shot's red box somewhere around its point.
    int red = 0;
    for (int y = sz - w->cameraZ - 48; y < sz - w->cameraZ + 8; ++y)
        for (int x = sx - w->cameraX - 8; x <= sx - w->cameraX + 8; ++x) {
            const Rgba c = At(scene, x, y), b = At(withUnit, x, y);
            red += c[0] > c[1] + 60 && c[0] > c[2] + 60 && !(c == b);
        }
    EXPECT_GT(red, 4) << "the shot model draws in its colour";
    // The sparkle adds light around its point.
    int brighter = 0;
    for (int y = gz - w->cameraZ - 40; y < gz - w->cameraZ + 12; ++y)
        for (int x = gx - w->cameraX - 10; x <= gx - w->cameraX + 10; ++x)
            brighter += Inside(x, y) && Brightness(At(scene, x, y)) > Brightness(At(withUnit, x, y)) + 30;
    EXPECT_GT(brighter, 4) << "the glowing sparkle draws";

    // Fog: a block explored only and a block never seen, far from the
    // unit, the tree and the effects.
    auto block = [&](int col, int row, uint8_t value) {
        for (int r = row; r < row + 4; ++r)
            for (int c = col; c < col + 4; ++c) w->fogMaps[seat][size_t(r) * w->fogWidth + c] = value;
    };
    // (The camera may stand off the map's corner.)
    const int camCol = std::max(0, w->cameraX / 32 + 1), camRow = std::max(0, w->cameraZ / 32 + 1);
    const int dimCol = camCol + (ux < 320 ? 10 : 1), unseenCol = dimCol + 5, fogRow = camRow + 10;
    EXPECT_EQ(WorldHash_Compute(), hash) << "drawing changed the battle";
    block(dimCol, fogRow, FOG_EXPLORED);
    block(unseenCol, fogRow, FOG_UNSEEN);
    const uint32_t foggedHash = WorldHash_Compute();
    const std::vector<uint8_t> fogged = Draw(w);
    const int cy = 32 * (fogRow + 1) + 32 - w->cameraZ - 64;
    const int dx = 32 * (dimCol + 1) + 32 - w->cameraX, ex = 32 * (unseenCol + 1) + 32 - w->cameraX;
    const Rgba lit = At(scene, dx, cy), dimmed = At(fogged, dx, cy);
    EXPECT_NEAR(dimmed[0], lit[0] * 135 / 255, 2);
    EXPECT_NEAR(dimmed[1], lit[1] * 135 / 255, 2);
    EXPECT_NEAR(dimmed[2], lit[2] * 135 / 255, 2);
    EXPECT_TRUE((At(fogged, ex, cy) == Rgba{0, 0, 0, 255})) << "never seen";

    EXPECT_EQ(Draw(w), fogged) << "the same pixels twice";
    for (int k = 0; k < 8; ++k) Draw(w);
    EXPECT_EQ(WorldHash_Compute(), foggedHash);
    EXPECT_EQ(Rng_GetState(), rng);
    Particles_Clear();
    Units_ReleaseDrawCaches();
}



// After the local seat is beaten, the player watches the whole map: no fog
// covers the ground any more, so every block of it must be drawn. The map's
// later chunk pictures are half the standard size and its blocks name tiles
// across the whole standard picture; no block of the view may be a hole.
TEST_F(ClassicViewMap, TheWatchedWholeMapHasNoHolesInTheGround)
{
    MapBattle battle(&app);
    ASSERT_TRUE(battle.ok());
    ASSERT_EQ(InGame_Init(&app), 0);
    GameWorld *w = SizedWorld();  // the whole surface, not the HUD's view
    w->lineup.lineOfSight = 1;
    ClassicView_Register();
    // The view over the half-size chunks (block rows from 14 on).
    w->cameraX = 0;
    w->cameraZ = 320;
    ASSERT_GE(w->mapHeight, w->cameraZ + 480);
    InGame_GiveUpSeat(Orders_GetTick());  // what the defeat of the local seat does when others fight on
    ASSERT_TRUE(Fog_IsRevealAll());
    char lines[4][128];
    ASSERT_GE(InGame_ComposeStatusLines(lines, 4), 1);
    EXPECT_STREQ(lines[0], "Watching the whole map. Tab shows each player's view.");
    const std::vector<uint8_t> frame = Draw(w);
    int holes = 0, blocks = 0;
    for (int by = 0; by < 480 / 32; ++by)
        for (int bx = 0; bx < 640 / 32; ++bx) {
            int black = 0;
            for (int y = 32 * by; y < 32 * by + 32; ++y)
                for (int x = 32 * bx; x < 32 * bx + 32; ++x) black += Brightness(At(frame, x, y)) == 0;
            ++blocks;
            if (black > 32 * 32 / 2) {
                ++holes;
                ADD_FAILURE() << "a hole in the ground at block " << bx << "," << by + w->cameraZ / 32;
            }
        }
    EXPECT_EQ(holes, 0) << "of " << blocks << " blocks";
    Units_ReleaseDrawCaches();
}

}  // namespace
