// The kit battle map loaded by the world-loading sequence and played through
// the battle screen: the frames give the same hash chain as the battle tick
// run directly. (The whole battle through the loading screen is
// tests/screens/ingame_battle_test.cpp.)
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

}  // namespace
