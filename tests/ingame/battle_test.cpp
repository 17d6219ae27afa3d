// The kit battle map loaded by the world-loading sequence and played through
// the battle screen: the frames give the same hash chain as the battle tick
// run directly, and a battle ends, shows its word and hands over to the end
// screen on a 640x480 canvas.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/platform.h"
#include "battle/battle_tick.h"
#include "battle/loading.h"
#include "core/text.h"
#include "data/canvas.h"
#include "datakit/battle_map.h"
#include "ingame/hud.h"
#include "ingame/ingame_fixture.h"
#include "ingame/ingame_state.h"

namespace {

// The kit battle map with two seats, loaded as the loading screen loads it.
class MapBattle {
public:
    explicit MapBattle(AppContext *app) : app_(app)
    {
        RegisterStartUpHooks();
        InGame_RegisterLoadingHooks();
        KitFileList files = KitBattle_Files();
        KitDemo_AddBattleScreen(files, "");
        game_ = std::make_unique<MountedGame>(files);
        UseFakeMatchAndClock();
        BattleLineup lineup;
        Lineup_SetDefaults(&lineup);
        lineup.seed = 11;
        Text_Copy(lineup.mapName, sizeof lineup.mapName, KIT_BATTLE_MAP);
        for (int i = 0; i < LINEUP_SEATS; ++i) lineup.slots[i].kind = LINEUP_EMPTY;
        for (int i = 0; i < 2; ++i) {
            lineup.slots[i] = {};
            lineup.slots[i].kind = i == 0 ? LINEUP_HUMAN : LINEUP_COMPUTER;
            lineup.slots[i].side = i;
            lineup.slots[i].team = i + 1;
            lineup.slots[i].colour = i + 3;
            std::snprintf(lineup.slots[i].name, sizeof lineup.slots[i].name, "Ruler%d", i + 1);
        }
        ok_ = game_->ok() && World_Create(app, &lineup, KIT_BATTLE_MAP, KIT_BATTLE_WORLD) == 0;
        if (!ok_) return;
        Loading_ResetState();
        Loading_RunAll(app);
        ok_ = World_Get() && World_Get()->ready && !World_Get()->battleOver;
    }
    ~MapBattle()
    {
        InGame_Shutdown();
        InGame_SetLinks(nullptr);
        InGame_SetClock(nullptr);
        Loading_SetHooks(nullptr);
        World_Destroy(app_);
        World_SetUnitQueries(nullptr);
    }
    bool ok() const { return ok_; }

private:
    AppContext *app_;
    std::unique_ptr<MountedGame> game_;
    bool ok_ = false;
};

Order UnitOrder(int seat, uint32_t tick, int kind, int nth, int32_t x, int32_t z)
{
    Order o{};
    o.seat = uint8_t(seat);
    o.tick = tick;
    o.kind = uint8_t(kind);
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int slot = 0, seen = 0; slot < count; ++slot)
        if (units[slot].state == UNIT_ALIVE && units[slot].owner == seat && seen++ == nth) {
            o.units[0] = Units_GetHandle(slot);
            o.unitCount = 1;
            break;
        }
    o.x = x;
    o.z = z;
    return o;
}

Order SeatOut(int seat, uint32_t tick)
{
    Order o{};
    o.seat = uint8_t(seat);
    o.tick = tick;
    o.kind = ORDER_SEAT_CONTROL;
    o.argument = 2;  // every unit destroyed, the seat out
    return o;
}

// The same orders for both runs, queued with their ticks before the first.
void QueueOrders(uint32_t seatOutTick)
{
    const std::vector<Order> orders = {
        UnitOrder(1, 10, ORDER_MOVE, 0, 50 * 16, 40 * 16),     UnitOrder(1, 40, ORDER_MOVE, 1, 30 * 16, 30 * 16),
        UnitOrder(2, 25, ORDER_PATROL, 0, 60 * 16, 50 * 16),   UnitOrder(2, 130, ORDER_STOP, 0, 0, 0),
        UnitOrder(1, 200, ORDER_MOVE, 2, 20 * 16, 60 * 16),
    };
    for (const Order &o : orders) ASSERT_EQ(Orders_QueueRemote(&o), 0);
    if (seatOutTick) {
        const Order out = SeatOut(2, seatOutTick);
        ASSERT_EQ(Orders_QueueRemote(&out), 0);
    }
}

constexpr uint32_t kTicks = 420;
constexpr uint32_t kSeatOut = 240;

std::vector<uint32_t> RunDirect()
{
    AppContext app{};
    MapBattle battle(&app);
    EXPECT_TRUE(battle.ok());
    if (!battle.ok()) return {};
    EXPECT_EQ(InGame_Init(&app), 0);
    QueueOrders(kSeatOut);
    while (Orders_GetTick() < kTicks) Battle_RunTick();
    return g_FakeMatch.syncHashes;
}

std::vector<uint32_t> RunFrames(uint32_t seed)
{
    AppContext app{};
    MapBattle battle(&app);
    EXPECT_TRUE(battle.ok());
    if (!battle.ok()) return {};
    EXPECT_EQ(InGame_Init(&app), 0);
    InGame_SetFrameHashCheck(1);
    QueueOrders(kSeatOut);
    SimClock clock{};
    SimClock_Init(&clock);
    std::mt19937 grants(seed);
    while (Orders_GetTick() < kTicks) {
        const int n = std::min<int>(int(grants() % 5), int(kTicks - Orders_GetTick()));
        Grant(&clock, n);
        EXPECT_EQ(InGame(&app, &clock), SCREEN_IN_GAME);
    }
    return g_FakeMatch.syncHashes;
}

TEST(InGameBattle, FramesGiveTheHashChainOfTheTickRunDirectly)
{
    testing::internal::CaptureStderr();
    const std::vector<uint32_t> direct = RunDirect();
    const std::vector<uint32_t> frames = RunFrames(20261214);
    const std::vector<uint32_t> again = RunFrames(7);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(direct.size(), kTicks / 60);
    EXPECT_EQ(frames, direct);
    EXPECT_EQ(again, direct);
    // The battle ended inside the chain, so the end rules ran alike: the
    // order of queue tick 240 runs in the battle's 241st tick.
    EXPECT_NE(err.find("Skirmish ended: winner_team=1 tick=" + std::to_string(kSeatOut + 1)), std::string::npos) << err;
}

// A canvas pixel that is not transparent black: only the big word draws on
// the battle canvas while the HUD and the view draw nothing.
int InkedPixels(const CanvasRect &r)
{
    SDL_Surface *canvas = UI_GetCanvasSurface();
    if (!canvas) return 0;
    int n = 0;
    SDL_LockSurface(canvas);
    for (int y = r.y; y < r.y + r.h && y < canvas->h; ++y) {
        const uint32_t *row = reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(canvas->pixels) +
                                                                 size_t(y) * size_t(canvas->pitch));
        for (int x = r.x; x < r.x + r.w && x < canvas->w; ++x) n += row[x] != 0;
    }
    SDL_UnlockSurface(canvas);
    return n;
}

TEST(InGameBattle, SeatTwoFallsTheWordShowsAndTheEndScreenFollows)
{
    AppContext app{};
    DisplayConfig config;
    Platform_DefaultConfig(&config);
    config.windowW = 1000;
    config.windowH = 700;
    config.battleScale = 1;
    config.rendererName = nullptr;
    testing::internal::CaptureStderr();
    ASSERT_EQ(VGR_Platform_Init(&app, &config), 0) << testing::internal::GetCapturedStderr();
    ASSERT_EQ(UI_Init(), 0);
    {
        MapBattle battle(&app);
        ASSERT_TRUE(battle.ok());
        ASSERT_EQ(InGame_Init(&app), 0);
        const Order out = SeatOut(2, 90);
        ASSERT_EQ(Orders_QueueRemote(&out), 0);
        SimClock clock{};
        SimClock_Init(&clock);
        GameWorld *w = World_Get();
        int frames = 0;
        while (!w->battleOver && frames++ < 200) {
            Grant(&clock, 3);
            ASSERT_EQ(InGame(&app, &clock), SCREEN_IN_GAME);
        }
        ASSERT_EQ(w->battleOver, 1);
        const int32_t T = w->endTick;
        // The battle canvas is the window's size in the original scale.
        EXPECT_EQ(UI_GetCanvasSurface()->w, 1000);
        EXPECT_EQ(UI_GetCanvasSurface()->h, 700);
        EXPECT_STREQ(InGame_GetBigWord(), KIT_VICTORY_WORD);
        Grant(&clock, 0);
        ASSERT_EQ(InGame(&app, &clock), SCREEN_IN_GAME);
        CanvasRect view{};
        ASSERT_TRUE(HUD_GetViewRect(&view));
        EXPECT_GT(InkedPixels(view), 50) << "the big word is drawn in the battle view";

        while (w->skirmishTick < T + BATTLE_END_SCREEN_DELAY - 1) {
            Grant(&clock, std::min(4, T + BATTLE_END_SCREEN_DELAY - 1 - w->skirmishTick));
            ASSERT_EQ(InGame(&app, &clock), SCREEN_IN_GAME);
        }
        EXPECT_EQ(w->showEndScreen, 0);
        EXPECT_EQ(UI_GetCanvasSurface()->w, 1000);
        Grant(&clock, 1);
        ASSERT_EQ(InGame(&app, &clock), SCREEN_IN_GAME);
        EXPECT_EQ(w->skirmishTick, T + BATTLE_END_SCREEN_DELAY);
        EXPECT_EQ(w->showEndScreen, 1);
        EXPECT_EQ(InGame_GetBigWord(), nullptr);
        for (int i = 0; i < 5; ++i) {
            Grant(&clock, 2);
            ASSERT_EQ(InGame(&app, &clock), SCREEN_IN_GAME);
        }
        EXPECT_EQ(w->skirmishTick, T + BATTLE_END_SCREEN_DELAY);
        EXPECT_EQ(UI_GetCanvasSurface()->w, 640);
        EXPECT_EQ(UI_GetCanvasSurface()->h, 480);
        EXPECT_EQ(app.canvasW, 640);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Skirmish ended: winner_team=1 tick=" + std::to_string(T) + "\n"), std::string::npos) << err;
        const size_t opened = err.find("EndScreen: opened");
        EXPECT_NE(opened, std::string::npos) << err;
        EXPECT_EQ(opened, err.rfind("EndScreen: opened")) << err;
    }
    UI_Shutdown();
    Platform_Shutdown(&app);
}

}  // namespace
