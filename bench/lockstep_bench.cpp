// A match at full load through the test relay on 127.0.0.1 with its turns
// as fast as the slowest player: the engine's front end, session and
// lockstep in one seat, seven scripted seats on threads of their own, every
// seat sending a full turn (20 orders, 1,260 bytes) for each turn it gets.
// Prints the turns a second the engine takes (real play: 20) and the time
// from Lockstep_QueueUplink to the order standing in the engine's order
// queue (median, 99th percentile). In this mode no turn waits for the clock,
// so that time is the round trip through the relay and the turn's assembly;
// the engine's own part of it (from the poll that brought the turn to the
// order in the queue) is printed beside it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

#include "battle/orders.h"
#include "net/lockstep.h"
#include "net/match.h"
#include "relay/relay.h"
#include "relay/relay_client.h"

namespace {

constexpr int kSeats = 8;
constexpr int kOrdersPerTurn = 20;
constexpr int kUnitsPerOrder = 11;  // 63 bytes: 20 make 1,260
constexpr double kSeconds = 5.0;

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

RelayBytes Bytes(const uint8_t *p, size_t n) { return RelayBytes(p, p + n); }

// The front end's clock: milliseconds of the steady clock.
uint64_t NowMs() { return uint64_t(Ms(Clock::now().time_since_epoch())); }

Order MakeOrder(int32_t id)
{
    Order o{};
    o.kind = ORDER_MOVE;
    o.x = id;
    o.z = 7;
    o.unitCount = kUnitsPerOrder;
    for (int i = 0; i < kUnitsPerOrder; i++) o.units[i] = uint32_t(0x10000 + i);
    return o;
}

// One full turn of orders as an order bundle frame.
RelayBytes FullBundle(uint32_t sequence)
{
    static uint8_t orders[kOrdersPerTurn][128];
    OrderBundle b{};
    b.sequence = sequence;
    b.count = kOrdersPerTurn;
    for (int i = 0; i < kOrdersPerTurn; i++) {
        Order o = MakeOrder(i);
        size_t n = 0;
        Order_Encode(&o, orders[i], sizeof orders[i], &n);
        b.orders[i] = orders[i];
        b.lengths[i] = uint16_t(n);
    }
    uint8_t buf[4096];
    return Bytes(buf, MatchMsg_EncodeOrderBundle(&b, buf, sizeof buf));
}

bool Wait(uint64_t *now, bool (*cond)())
{
    for (int i = 0; i < 5000; i++) {
        Match_Poll(*now = NowMs());
        if (cond()) return true;
        usleep(1000);
    }
    return false;
}

}  // namespace

int main()
{
    RelayOptions options;
    options.fastTurns = true;
    std::string error;
    RelayServer *relay = Relay_Start(options, &error);
    if (!relay) {
        fprintf(stderr, "lockstep_bench: %s\n", error.c_str());
        return 1;
    }
    uint16_t port = Relay_Port(relay);
    char address[64];
    snprintf(address, sizeof address, "ws://127.0.0.1:%u/", unsigned(port));
    Orders_Reset(0);
    uint64_t now = NowMs();
    if (Match_Connect(address, "Engine") != 0 ||
        !Wait(&now, [] { return Match_GetConnectState() == MATCH_CONNECT_CONNECTED; })) {
        fprintf(stderr, "lockstep_bench: no connection: %s\n", Match_GetErrorText());
        return 1;
    }
    MatchSession *s = Match_GetSession();
    static HostGameRequest host{};
    strcpy(host.gameName, "Bench");
    strcpy(host.mapName, "Kit Field");
    host.mapFingerprint[0] = 1;
    host.always102 = 102;
    host.maxPlayers = 8;
    host.always60 = 60;
    MatchSession_SendCreateGame(s, &host);
    if (!Wait(&now, [] { return Match_GetSession()->state == MATCH_SESSION_ROOM; })) return 1;

    // Seven scripted seats join, get ready and have the map.
    std::vector<RelayClient> seats(kSeats - 1);
    uint8_t buf[4096];
    for (int i = 0; i < kSeats - 1; i++) {
        RelayClient &c = seats[size_t(i)];
        if (RelayClient_Connect(&c, port) != 0) return 1;
        static HelloRecord hello;
        Match_BuildHello(&hello, "Seat");
        RelayClient_Send(&c, Bytes(buf, MatchMsg_EncodeHello(&hello, buf, sizeof buf)));
        if (RelayClient_Expect(&c, MSG_WELCOME).empty()) return 1;
        JoinRequest join{};
        join.gameId = s->room.roomId;
        RelayClient_Send(&c, Bytes(buf, MatchMsg_EncodeJoin(&join, buf, sizeof buf)));
        RoomActionRecord a{};
        a.slot = 255;
        a.action = 6;
        a.value = 1;
        RelayClient_Send(&c, Bytes(buf, MatchMsg_EncodeRoomAction(&a, buf, sizeof buf)));
        a.action = 7;
        memcpy(a.mapFingerprint, host.mapFingerprint, 32);
        RelayClient_Send(&c, Bytes(buf, MatchMsg_EncodeRoomAction(&a, buf, sizeof buf)));
    }
    auto allReady = [] {
        const RoomStateRecord &room = Match_GetSession()->room;
        for (int i = 1; i < kSeats; i++)
            if (!room.slots[i].ready || !(room.slots[i].flags & 2)) return false;
        return true;
    };
    for (int i = 0; i < 5000 && !allReady(); i++) {
        Match_Poll(now = NowMs());
        usleep(1000);
    }
    MatchSession_SendStart(s);
    if (!Wait(&now, [] { return Match_GetSession()->state == MATCH_SESSION_LOADING; })) return 1;
    MatchSession_SendLoaded(s, 1);
    for (RelayClient &c : seats) RelayClient_Send(&c, Bytes(buf, MatchMsg_EncodeLoaded(1, buf, sizeof buf)));
    if (!Wait(&now, [] { return Match_GetSession()->state == MATCH_SESSION_PLAYING; })) return 1;
    Orders_SetMatchUplink(Lockstep_IsActive, Lockstep_QueueUplink);
    Lockstep_Start(s, s->ownSlot, s->setup.ticksPerTurn, s->startTurn);

    // The scripted seats: a full turn and a sync for every bundle they get.
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (RelayClient &c : seats) {
        threads.emplace_back([&c, &stop] {
            uint32_t sequence = 0;
            uint8_t out[64];
            static thread_local TurnBundle t;
            while (!stop) {
                RelayBytes f = RelayClient_Receive(&c, 20);
                if (f.empty() || f[0] != MSG_TURN_BUNDLE) continue;
                if (MatchMsg_DecodeTurnBundle(&t, f.data() + 3, f.size() - 3) != 0) continue;
                RelayClient_Send(&c, FullBundle(++sequence));
                SyncRecord sync = {t.turn + t.repeat - 1, 0xFFFFFFFFu, 0};
                RelayClient_Send(&c, Bytes(out, MatchMsg_EncodeSync(&sync, out, sizeof out)));
            }
        });
    }

    // The engine: a full turn queued for each turn it takes; ticks as fast as
    // the turns allow. Own orders are found in the queue by their x.
    std::vector<Clock::time_point> queuedAt;
    std::vector<double> latency;
    std::vector<double> engineShare;  // from the poll that brought the turn to the order in the queue
    std::vector<bool> seen;
    int32_t nextId = 0;
    uint32_t lastQueuedTurn = UINT32_MAX;
    auto start = Clock::now();
    uint32_t startTurn = Lockstep_GetState()->nextTurn;
    while (Ms(Clock::now() - start) < kSeconds * 1000) {
        if (Lockstep_GetState()->nextTurn != lastQueuedTurn && Lockstep_GetState()->uplinkOrders == 0) {
            lastQueuedTurn = Lockstep_GetState()->nextTurn;
            for (int i = 0; i < kOrdersPerTurn; i++) {
                Order o = MakeOrder(nextId++);
                queuedAt.push_back(Clock::now());
                seen.push_back(false);
                Lockstep_QueueUplink(&o);
            }
        }
        uint32_t before = MatchSession_TurnsBuffered(s);
        Match_Poll(now = NowMs());
        auto arrived = Clock::now();
        bool fresh = MatchSession_TurnsBuffered(s) != before;
        int taken = Lockstep_Pump();
        if (taken > 0) {
            auto at = Clock::now();
            for (int slot = 0; slot < ORDER_QUEUE_SLOTS; slot++) {
                static Order o;
                if (!Orders_GetSlot(slot, &o, nullptr) || o.seat != 1) continue;
                if (o.x >= 0 && size_t(o.x) < seen.size() && !seen[size_t(o.x)]) {
                    seen[size_t(o.x)] = true;
                    latency.push_back(Ms(at - queuedAt[size_t(o.x)]));
                    if (fresh) engineShare.push_back(Ms(at - arrived));
                }
            }
        }
        while (Lockstep_MayStep()) {
            Orders_RunDue();
            Lockstep_SendSync(Orders_GetTick(), 0);
        }
        if (Match_GetConnectState() != MATCH_CONNECT_CONNECTED) {
            fprintf(stderr, "lockstep_bench: the connection failed: %s\n", Match_GetErrorText());
            break;
        }
    }
    double seconds = Ms(Clock::now() - start) / 1000;
    uint32_t turns = Lockstep_GetState()->nextTurn - startTurn;
    stop = true;
    for (std::thread &t : threads) t.join();
    std::sort(latency.begin(), latency.end());
    std::sort(engineShare.begin(), engineShare.end());
    auto pctOf = [](const std::vector<double> &v, double p) { return v.empty() ? 0.0 : v[size_t(p * double(v.size() - 1))]; };
    auto pct = [&](double p) { return pctOf(latency, p); };
    printf("lockstep_bench: %d seats, %d orders a turn each, turns as fast as the slowest seat\n", kSeats, kOrdersPerTurn);
    printf("  turns a second: %.0f (%u turns in %.1f s; real play takes 20)\n", turns / seconds, turns, seconds);
    printf("  uplink to order queue: median %.3f ms, p99 %.3f ms, max %.3f ms over %zu orders\n", pct(0.5), pct(0.99),
           latency.empty() ? 0.0 : latency.back(), latency.size());
    printf("  of which the engine's part (turn arrived to order queued): median %.3f ms, p99 %.3f ms\n",
           pctOf(engineShare, 0.5), pctOf(engineShare, 0.99));
    Lockstep_Reset();
    Match_Reset();
    for (RelayClient &c : seats) RelayClient_Close(&c);
    Relay_Stop(relay);
    return 0;
}
