// A recorded battle plays back alike: orders given through the builders over
// some hundred ticks are written with the world hash of every 60th tick,
// and the file, read back and queued into a freshly created world, gives
// the same hash at every sync record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "battle/battle_tick.h"
#include "battle/orders.h"
#include "battle/replay.h"
#include "core/rng.h"
#include "support/tempdir.h"
#include "units/api_fixture.h"
#include "world/mana.h"

namespace {

struct Recording {
    ReplayWriter *writer = nullptr;
    std::vector<uint32_t> hashes;
};
Recording g_rec;

struct Playback {
    std::vector<Order> orders;  // in file order
    size_t next = 0;
    std::vector<std::pair<uint32_t, uint32_t>> syncs;  // tick, hash from the file
    std::vector<std::pair<uint32_t, uint32_t>> seen;   // tick, hash computed
};
Playback g_play;

int WantsHash(uint32_t t) { return int(t % BATTLE_HASH_INTERVAL == 0); }

const BattleTickHooks kRecordHooks = {
    nullptr,
    nullptr,
    nullptr,
    WantsHash,
    [](uint32_t t, uint32_t hash, int hashed) {
        if (!hashed) return;
        g_rec.hashes.push_back(hash);
        ASSERT_EQ(ReplayFile_WriteSync(g_rec.writer, t, hash), 0);
    },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

const BattleTickHooks kPlayHooks = {
    nullptr,
    // The recorded orders of this tick go into the queue as a remote
    // player's would.
    [] {
        while (g_play.next < g_play.orders.size() && g_play.orders[g_play.next].tick <= Orders_GetTick())
            ASSERT_EQ(Orders_QueueRemote(&g_play.orders[g_play.next++]), 0);
    },
    nullptr,
    WantsHash,
    [](uint32_t t, uint32_t hash, int hashed) {
        if (hashed) g_play.seen.push_back({t, hash});
    },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

class ReplayBattleTest : public UnitApiTest {
protected:
    void TearDown() override
    {
        Battle_SetTickHooks(nullptr);
        Orders_SetObserver(nullptr, nullptr);
        Orders_SetBlocked(0);
        Orders_Reset(0);
        UnitApiTest::TearDown();
    }
    // A fresh world with the same start: three fighters and a builder each.
    void Fresh()
    {
        UnitApiTest::TearDown();
        UnitApiTest::SetUp();
        Orders_Reset(0);
        Rng_Seed(world()->lineup.seed = 777);
        Mana_Init(world()->manaPools);
        for (int seat = 1; seat <= 2; seat++) {
            Mana_AddStorage(world()->manaPools, seat, 1000, 5.0f);
            for (int i = 0; i < 3; i++) Spawn("FIGHTER", seat, 200 + 48 * i, seat == 1 ? 200 : 700);
            Spawn("BUILDER", seat, 400, seat == 1 ? 260 : 640);
        }
    }
    static ReplayHeader Header(const GameWorld *w)
    {
        ReplayHeader h;
        std::memset(&h, 0, sizeof h);
        h.engineBuild = REPLAY_ENGINE_BUILD;
        h.flags = REPLAY_FLAG_NO_MAP_FINGERPRINT;
        h.localSeat = 1;
        h.recordTime = 951782400;
        std::strcpy(h.terrainWorld, "flat");
        h.setup = w->lineup;
        std::strcpy(h.setup.mapName, "Flat");
        return h;
    }
    // Orders of both seats through the builders, as input would give them.
    static void GiveOrders(int tick)
    {
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        auto nth = [&](int seat, int n) {
            for (int s = 0, seen = 0; s < count; s++)
                if (units[s].state == UNIT_ALIVE && units[s].owner == seat && seen++ == n) return s;
            return -1;
        };
        const int seat = 1 + (tick / 30) % 2;
        Units_SetLocalPlayer(seat);
        const int a = nth(seat, tick % 3), enemy = nth(3 - seat, (tick / 7) % 3);
        switch ((tick / 30) % 5) {
        case 0: ASSERT_EQ(Orders_IssueToUnit(ORDER_MOVE, a, 150 + tick % 400, 300 + tick % 200, -1, 0, 0), 0); break;
        case 1: ASSERT_EQ(Orders_IssueToUnit(ORDER_ATTACK, a, 0, 0, enemy, 0, ORDER_ARG_APPEND), 0); break;
        case 2: ASSERT_EQ(Orders_IssueToUnit(ORDER_PATROL, a, 500, 450, -1, 0, ORDER_ARG_INSERT_FIRST), 0); break;
        case 3: ASSERT_EQ(Orders_IssueSeatOrder(ORDER_MANA_GIFT, 2 * 65536, 0, uint16_t(3 - seat)), 0); break;
        default: ASSERT_EQ(Orders_IssueToUnit(ORDER_SET_AGGRO, a, 0, 0, -1, 0, uint16_t(tick % 3)), 0); break;
        }
    }
};

constexpr int kTicks = 600;

TEST_F(ReplayBattleTest, PlaybackMeetsEveryRecordedHash)
{
    TempDir dir;
    const std::string path = dir.path() + "/battle.qvreplay";
    char err[256] = "";

    Fresh();
    ReplayHeader header = Header(world());
    g_rec = {};
    g_rec.writer = ReplayFile_CreateNew(path.c_str(), &header, err, sizeof err);
    ASSERT_NE(g_rec.writer, nullptr) << err;
    Orders_SetObserver([](const Order *o, void *) { ASSERT_EQ(ReplayFile_WriteOrder(g_rec.writer, o), 0); }, nullptr);
    Battle_SetTickHooks(&kRecordHooks);
    for (int t = 0; t < kTicks; t++) {
        if (t % 30 == 5) GiveOrders(t);
        Battle_RunTick();
    }
    ASSERT_EQ(ReplayFile_Finish(g_rec.writer, Orders_GetTick()), 0);
    Battle_SetTickHooks(nullptr);
    Orders_SetObserver(nullptr, nullptr);
    ASSERT_EQ(g_rec.hashes.size(), size_t(kTicks / BATTLE_HASH_INTERVAL));

    ReplayHeader got;
    uint32_t playable = 0;
    ReplayReader *reader = ReplayFile_OpenReader(path.c_str(), &got, &playable, err, sizeof err);
    ASSERT_NE(reader, nullptr) << err;
    g_play = {};
    ReplayRecord r;
    while (ReplayFile_NextRecord(reader, &r) == 1) {
        if (r.type == REPLAY_RECORD_ORDER) g_play.orders.push_back(*r.order);
        if (r.type == REPLAY_RECORD_SYNC) g_play.syncs.push_back({r.tick, r.worldHash});
    }
    ReplayFile_Close(reader);
    ASSERT_EQ(g_play.orders.size(), size_t(kTicks / 30));
    ASSERT_EQ(g_play.syncs.size(), g_rec.hashes.size());

    // The viewer gives no orders while the file plays.
    Fresh();
    Orders_SetBlocked(1);
    Battle_SetTickHooks(&kPlayHooks);
    for (uint32_t t = 0; t < playable; t++) Battle_RunTick();
    EXPECT_EQ(g_play.next, g_play.orders.size());
    EXPECT_EQ(g_play.seen, g_play.syncs);
    // The battle did change between the syncs.
    EXPECT_NE(g_play.syncs.front().second, g_play.syncs.back().second);
}

}  // namespace
