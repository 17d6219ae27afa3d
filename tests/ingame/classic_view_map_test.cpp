// The kit battle map, loaded by the world-loading sequence, drawn through
// the classic backend on the software renderer: a selected unit of the
// local seat shows its health bar, and drawing changes neither the world
// nor the generator and gives the same pixels twice.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "battle/world_hash.h"
#include "core/rng.h"
#include "ingame/ingame_fixture.h"
#include "render/classic_view.h"
#include "render/world_pass.h"
#include "support/soft_renderer.h"
#include "units/draw_hooks.h"
#include "units/selection.h"
#include "units/unit_table.h"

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
};

TEST_F(ClassicViewMap, SelectedUnitsBarAndNoChangeToTheBattle)
{
    MapBattle battle(&app);
    ASSERT_TRUE(battle.ok());
    GameWorld *w = World_Get();
    w->viewWidth = 640;
    w->viewHeight = 480;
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
    if (bar.fillWidth > 1)
        EXPECT_TRUE(PixelIs(bar.x + bar.fillWidth, bar.y + 2, {bar.r, bar.g, bar.b, 255}));
    EXPECT_TRUE(PixelIs(bar.x, bar.y + 2, {0, 0, 0, 255}));
    for (int k = 0; k < 9; ++k) Draw(w);
    EXPECT_EQ(Draw(w), first);
    EXPECT_EQ(WorldHash_Compute(), hash);
    EXPECT_EQ(Rng_GetState(), rng);
    Units_ClearSelection();
    Units_ReleaseDrawCaches();
}

}  // namespace
