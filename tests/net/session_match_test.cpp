// A whole match in process: the engine's front end, session and lockstep
// against the test relay on 127.0.0.1 and a scripted second seat, the kit
// world ticking through battle frames with a stepped clock. The relay's turn
// log, played into a fresh kit world at turn x ticks-per-turn, must give
// every hash the engine sent.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "battle/orders.h"
#include "core/clock.h"
#include "net/lockstep.h"
#include "net/match.h"
#include "relay/relay.h"
#include "relay/relay_client.h"
#include "session_support.h"
#include "support/kit_world.h"

namespace {

// Until the world hash and the order executors are built, the kit world's
// state is what its executed orders made of it: a digest folded in order.
struct KitMatchState {
    uint64_t digest = 0xcbf29ce484222325ull;
    std::vector<Order> seatControls;
};
KitMatchState *g_state;

void Fold(uint64_t *h, uint64_t v)
{
    for (int i = 0; i < 8; i++) {
        *h ^= (v >> (8 * i)) & 0xFF;
        *h *= 0x100000001b3ull;
    }
}

void ObserveOrder(const Order *o, void *)
{
    Fold(&g_state->digest, uint64_t(o->seat) << 40 | uint64_t(o->kind) << 32 | o->tick);
    Fold(&g_state->digest, uint64_t(uint32_t(o->x)) << 32 | uint32_t(o->z));
    Fold(&g_state->digest, uint64_t(o->target) << 32 | uint64_t(o->type) << 16 | o->argument);
    for (int i = 0; i < o->unitCount; i++) Fold(&g_state->digest, o->units[i]);
    if (o->kind == ORDER_SEAT_CONTROL) g_state->seatControls.push_back(*o);
}

uint64_t KitHash(const GameWorld *world, uint32_t tick)
{
    uint64_t h = g_state->digest;
    Fold(&h, tick);
    Fold(&h, uint64_t(world->mapWidth) << 32 | uint32_t(world->mapHeight));
    return h & 0xFFFFFFFFu;  // the world hash is 32 bits
}

RelayBytes Bytes(const uint8_t *p, size_t n) { return RelayBytes(p, p + n); }

// The scripted second seat: takes every turn at once, syncs its last turn
// and sends an order now and then.
struct ScriptedSeat {
    RelayClient client;
    int64_t lastTurn = -1;
    uint32_t sequence = 0;
    int turnsSeen = 0;

    void Send(const RelayBytes &frame) { ASSERT_EQ(RelayClient_Send(&client, frame), 0); }
    void Pump()
    {
        for (;;) {
            RelayBytes f = RelayClient_Receive(&client, 1);
            if (f.empty()) return;
            if (f[0] != MSG_TURN_BUNDLE) continue;
            static TurnBundle t;
            ASSERT_EQ(MatchMsg_DecodeTurnBundle(&t, f.data() + 3, f.size() - 3), 0);
            lastTurn = int64_t(t.turn) + t.repeat - 1;
            if (++turnsSeen % 5 == 0) SendOrder();
            SyncRecord sync = {uint32_t(lastTurn), 0xFFFFFFFFu, 0};
            uint8_t buf[64];
            Send(Bytes(buf, MatchMsg_EncodeSync(&sync, buf, sizeof buf)));
        }
    }
    void SendOrder()
    {
        static Order o;
        memset(&o, 0, sizeof o);
        o.kind = ORDER_MOVE;
        o.x = 100 + turnsSeen;
        o.z = 200;
        o.unitCount = 1;
        o.units[0] = 0x20001;
        uint8_t order[64];
        size_t n = 0;
        ASSERT_EQ(Order_Encode(&o, order, sizeof order, &n), 0);
        OrderBundle b{};
        b.sequence = ++sequence;
        b.count = 1;
        b.orders[0] = order;
        b.lengths[0] = uint16_t(n);
        uint8_t buf[256];
        Send(Bytes(buf, MatchMsg_EncodeOrderBundle(&b, buf, sizeof buf)));
    }
};

class Match : public ::testing::Test {
protected:
    void SetUp() override
    {
        RelayOptions options;
        options.fastTurns = true;
        options.matchSeed = 4242;
        std::string error;
        relay = Relay_Start(options, &error);
        ASSERT_NE(relay, nullptr) << error;
        address = "ws://127.0.0.1:" + std::to_string(Relay_Port(relay)) + "/";
        Lockstep_Reset();
        Orders_Reset(0);
        Orders_SetMatchUplink(Lockstep_IsActive, Lockstep_QueueUplink);
    }
    void TearDown() override
    {
        Orders_SetObserver(nullptr, nullptr);
        Orders_SetMatchUplink(nullptr, nullptr);
        Lockstep_Reset();
        Orders_Reset(0);
        Match_Reset();
        RelayClient_Close(&seat.client);
        Relay_Stop(relay);
    }
    // Polls the engine (and the seat) until the condition holds; 30 s of
    // real time at most, a bound that only ends a wait that failed.
    template <typename Cond>
    bool PollUntil(Cond cond)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < limit) {
            Match_Poll(now += 2);
            seat.Pump();
            if (cond()) return true;
            usleep(2000);
        }
        return false;
    }
    // One battle frame: the connection, the turns, the ticks the clock grants
    // while the turn gate is open, a sync each tick and a hash each 60th.
    void Frame(GameWorld *world)
    {
        counter += 16666667;
        SimClock_AdvanceAt(&clock, counter);
        Match_Poll(now += 17);
        Lockstep_Pump();
        while (SimClock_TakeTick(&clock)) {
            if (!Lockstep_MayStep()) continue;  // a tick the gate refuses is dropped
            Orders_RunDue();
            uint32_t t = Orders_GetTick();
            uint64_t hash = Lockstep_IsSyncTick(t) ? KitHash(world, t) : 0;
            if (Lockstep_IsSyncTick(t)) sent[t] = hash;
            Lockstep_SendSync(t, hash);
            Lockstep_Pump();
        }
    }

    RelayServer *relay = nullptr;
    std::string address;
    ScriptedSeat seat;
    uint64_t now = 100000;
    uint64_t counter = 1000000000;
    SimClock clock{};
    std::map<uint32_t, uint64_t> sent;
};

TEST_F(Match, TurnLogReproducesEveryHash)
{
    // Lobby: the engine hosts, the scripted seat joins, readies and has the map.
    ASSERT_EQ(Match_Connect(address.c_str(), "Ada"), 0);
    ASSERT_TRUE(PollUntil([] { return Match_GetConnectState() == MATCH_CONNECT_CONNECTED; })) << Match_GetErrorText();
    MatchSession *s = Match_GetSession();
    HostGameRequest host = sessiontest::KitHostRequest("Kit Field", 0x5A);
    ASSERT_EQ(MatchSession_SendCreateGame(s, &host), 0);
    ASSERT_TRUE(PollUntil([&] { return s->state == MATCH_SESSION_ROOM; }));

    ASSERT_EQ(RelayClient_Connect(&seat.client, Relay_Port(relay)), 0);
    static HelloRecord hello;
    Match_BuildHello(&hello, "Bo");
    uint8_t buf[1024];
    seat.Send(Bytes(buf, MatchMsg_EncodeHello(&hello, buf, sizeof buf)));
    ASSERT_FALSE(RelayClient_Expect(&seat.client, MSG_WELCOME).empty());
    JoinRequest join{};
    memcpy(join.gameCode, s->room.gameCode, 7);
    seat.Send(Bytes(buf, MatchMsg_EncodeJoin(&join, buf, sizeof buf)));
    RoomActionRecord ready{};
    ready.action = 6;
    ready.slot = 255;  // its own slot
    ready.value = 1;
    seat.Send(Bytes(buf, MatchMsg_EncodeRoomAction(&ready, buf, sizeof buf)));
    RoomActionRecord hasMap{};
    hasMap.action = 7;
    hasMap.slot = 255;
    memcpy(hasMap.mapFingerprint, host.mapFingerprint, 32);
    seat.Send(Bytes(buf, MatchMsg_EncodeRoomAction(&hasMap, buf, sizeof buf)));
    ASSERT_TRUE(PollUntil([&] { return s->room.slots[1].ready && (s->room.slots[1].flags & 2); }));

    // The setup, the loaded worlds and the go.
    ASSERT_EQ(MatchSession_SendStart(s), 0);
    ASSERT_TRUE(PollUntil([&] { return s->state == MATCH_SESSION_LOADING; })) << int(s->notice.reason);
    EXPECT_EQ(s->setup.seed, 4242u);
    EXPECT_EQ(s->ownSlot, 0);
    KitMatchState state;
    g_state = &state;
    Orders_SetObserver(ObserveOrder, nullptr);
    KitWorld world(KitFlatMap(32, 32));
    ASSERT_TRUE(world.ok());
    uint64_t loaded = KitHash(world.get(), 0);
    ASSERT_EQ(MatchSession_SendLoaded(s, loaded), 0);
    uint8_t loadedFrame[16];
    seat.Send(Bytes(loadedFrame, MatchMsg_EncodeLoaded(loaded, loadedFrame, sizeof loadedFrame)));
    ASSERT_TRUE(PollUntil([&] { return s->state == MATCH_SESSION_PLAYING; }));
    Lockstep_Start(s, s->ownSlot, s->setup.ticksPerTurn, s->startTurn);
    SimClock_Init(&clock);
    SimClock_SetSpeed(&clock, 4.0);
    SimClock_AdvanceAt(&clock, counter);

    // The battle: the engine's player gives orders through the builders.
    int frames = 0;
    while (Orders_GetTick() < 600 && frames++ < 20000) {
        if (frames % 7 == 0) {
            ASSERT_EQ(Orders_IssueOrder(ORDER_ALLIANCE, 2, 0, 0, 0, uint16_t(frames & 1)), 0);
        }
        Frame(world.get());
        seat.Pump();
        if (!Lockstep_MayStep()) usleep(500);  // the relay's thread has the next turn
    }
    ASSERT_GE(Orders_GetTick(), 600u) << "the turns stopped coming";
    EXPECT_EQ(Match_GetConnectState(), MATCH_CONNECT_CONNECTED);

    // The second seat drops: the relay's event gives its seat to the computer.
    RelayClient_Close(&seat.client);
    uint32_t dropTick = Orders_GetTick();
    // The lockstep takes turns up to 128 ahead of its tick, so the event
    // comes in a turn some ticks after the drop.
    while ((Orders_GetTick() < 900 || state.seatControls.empty()) && Orders_GetTick() < 3000 && frames++ < 60000) {
        Frame(world.get());
        if (!Lockstep_MayStep()) usleep(500);
    }
    ASSERT_GE(Orders_GetTick(), 900u);
    ASSERT_LT(Orders_GetTick(), 3000u) << "the seat's event never came";
    ASSERT_EQ(state.seatControls.size(), 1u);
    EXPECT_EQ(state.seatControls[0].seat, 2);
    EXPECT_EQ(state.seatControls[0].argument, 0);  // the computer takes over
    EXPECT_GE(state.seatControls[0].tick, dropTick);
    const uint32_t finalTick = Orders_GetTick();
    char status[128];
    EXPECT_EQ(Lockstep_StatusText(status, sizeof status), 0) << status;
    Orders_SetObserver(nullptr, nullptr);

    // The hashes the engine sent are those the relay logged.
    auto loggedHashes = [&] {
        std::map<uint32_t, uint64_t> logged;
        for (const RelayLogEntry &e : Relay_Log(relay)) {
            if (e.connection != 1 || e.frame[0] != MSG_SYNC || e.frame.size() != 19) continue;
            uint32_t tick = uint32_t(e.frame[7] | e.frame[8] << 8 | e.frame[9] << 16 | uint32_t(e.frame[10]) << 24);
            uint64_t hash;
            memcpy(&hash, &e.frame[11], 8);
            if (tick != 0xFFFFFFFFu) logged[tick] = hash;
        }
        return logged;
    };
    // The last syncs may still be on their way.
    std::map<uint32_t, uint64_t> logged;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((logged = loggedHashes()).count(sent.rbegin()->first) == 0 && std::chrono::steady_clock::now() < limit) {
        Match_Poll(now += 2);
        usleep(2000);
    }
    ASSERT_GE(sent.size(), 15u);
    for (auto [tick, hash] : sent) EXPECT_EQ(logged[tick], hash) << "tick " << tick;

    // The relay's turn log into a fresh kit world: every turn at turn x p, for
    // seat = slot + 1, the relay's events as seat-control orders.
    KitMatchState replay;
    g_state = &replay;
    Orders_Reset(0);
    Orders_SetObserver(ObserveOrder, nullptr);
    KitWorld fresh(KitFlatMap(32, 32));
    const uint32_t p = s->setup.ticksPerTurn ? s->setup.ticksPerTurn : 3;
    std::vector<RelayBytes> log = Relay_TurnLog(relay);
    ASSERT_FALSE(log.empty());
    uint32_t expectTurn = 0;
    static TurnBundle t;
    static Order o;
    std::map<uint32_t, uint64_t> replayed;
    size_t next = 0;
    const uint32_t endTick = finalTick;
    while (Orders_GetTick() < endTick) {
        // Queue every turn that begins by the next tick.
        while (next < log.size() && expectTurn * p <= Orders_GetTick()) {
            ASSERT_EQ(MatchMsg_DecodeTurnBundle(&t, log[next].data() + 3, log[next].size() - 3), 0);
            ASSERT_EQ(t.turn, expectTurn) << "the log has a gap";
            for (int e = 0; e < t.entryCount; e++) {
                for (int k = 0; k < t.entries[e].orderCount; k++) {
                    const uint8_t *bytes = t.entries[e].orders[k];
                    uint16_t n = t.entries[e].lengths[k];
                    if (t.entries[e].slot == MATCHMSG_SERVER_SLOT) {
                        ServerEvent ev;
                        ASSERT_EQ(MatchMsg_DecodeServerEvent(&ev, bytes, n), 0);
                        memset(&o, 0, sizeof o);
                        o.kind = ORDER_SEAT_CONTROL;
                        o.seat = uint8_t(ev.slot + 1);
                        o.argument = ev.value == 0 ? 0 : ev.value == 1 ? 2 : 3;
                    } else {
                        size_t used = 0;
                        ASSERT_EQ(Order_Decode(&o, bytes, n, &used), 0);
                        o.seat = uint8_t(t.entries[e].slot + 1);
                    }
                    o.tick = t.turn * p;
                    ASSERT_EQ(Orders_QueueRemote(&o), 0);
                }
            }
            expectTurn = t.turn + t.repeat;
            next++;
        }
        ASSERT_LT(Orders_GetTick(), expectTurn * p) << "the log ends before the engine's last tick";
        Orders_RunDue();
        uint32_t tick = Orders_GetTick();
        if (tick % 60 == 0) {
            replayed[tick] = KitHash(fresh.get(), tick);
        }
    }
    for (auto [tick, hash] : sent) EXPECT_EQ(replayed[tick], hash) << "tick " << tick;
    EXPECT_EQ(replay.seatControls.size(), 1u);
    g_state = nullptr;
}

}  // namespace
