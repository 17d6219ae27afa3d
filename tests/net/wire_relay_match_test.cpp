// The test relay's match half, driven by scripted clients: the go after the
// loaded hashes, turns in real time and as fast as the slowest seat, the
// seat statuses, the relay's events, hash checks and results.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "net/matchmsg.h"
#include "relay/relay.h"
#include "relay/relay_client.h"
#include "session_support.h"
#include "support/dirs.h"
#include "support/relay_program.h"

namespace {

RelayBytes Frame(size_t n, const uint8_t *buf) { return RelayBytes(buf, buf + n); }

// Waits until the relay has taken n frames of that type from its clients
// (it handles each under its lock before the log shows it), so a frame sent
// after is handled after them whatever connection it comes by.
bool RelayTook(RelayServer *relay, uint8_t type, size_t n)
{
    for (int i = 0; i < 6000; i++) {
        size_t have = 0;
        for (const RelayLogEntry &e : Relay_Log(relay)) have += !e.frame.empty() && e.frame[0] == type;
        if (have >= n) return true;
        usleep(5000);
    }
    return false;
}

struct Player {
    RelayClient c;
    uint8_t buf[32768];
    void Send(size_t n) { ASSERT_EQ(RelayClient_Send(&c, Frame(n, buf)), 0); }
    void Hello(uint16_t port, const char *name, uint8_t token = 0)
    {
        ASSERT_EQ(RelayClient_Connect(&c, port), 0);
        HelloRecord h{};
        h.protocolVersion = MATCHMSG_PROTOCOL;
        h.buildNumber = MATCHMSG_BUILD;
        h.clientKind = 2;
        h.flags = 2;
        memset(h.deviceToken, token, sizeof h.deviceToken);
        strcpy(h.playerName, name);
        Send(MatchMsg_EncodeHello(&h, buf, sizeof buf));
        ASSERT_FALSE(RelayClient_Expect(&c, MSG_WELCOME).empty());
    }
    void Action(uint8_t action, int32_t value, const uint8_t *fingerprint = nullptr)
    {
        RoomActionRecord a{};
        a.action = action;
        a.slot = 255;
        a.value = value;
        if (fingerprint) memcpy(a.mapFingerprint, fingerprint, 32);
        Send(MatchMsg_EncodeRoomAction(&a, buf, sizeof buf));
    }
    void Loaded(uint64_t hash) { Send(MatchMsg_EncodeLoaded(hash, buf, sizeof buf)); }
    void Sync(uint32_t lastTurn, uint32_t tick = 0xFFFFFFFFu, uint64_t hash = 0)
    {
        SyncRecord s = {lastTurn, tick, hash};
        Send(MatchMsg_EncodeSync(&s, buf, sizeof buf));
    }
    void Orders(uint32_t sequence, int count, uint8_t fill)
    {
        static uint8_t order[40];
        memset(order, fill, sizeof order);
        OrderBundle b{};
        b.sequence = sequence;
        b.count = uint8_t(count);
        for (int i = 0; i < count; i++) {
            b.orders[i] = order;
            b.lengths[i] = 40;
        }
        Send(MatchMsg_EncodeOrderBundle(&b, buf, sizeof buf));
    }
    // The next turn bundle, decoded into t (false when none came). The
    // limit only ends a wait that failed; a check that none comes gives one.
    bool Turn(TurnBundle *t, int timeoutMs = 30000)
    {
        last = RelayClient_Expect(&c, MSG_TURN_BUNDLE, timeoutMs);
        return !last.empty() && MatchMsg_DecodeTurnBundle(t, last.data() + 3, last.size() - 3) == 0;
    }
    RelayBytes last;
};

class RelayMatch : public ::testing::Test {
protected:
    void Start(bool fast, int players = 2, bool watcher = false, bool resync = false)
    {
        RelayOptions options;
        options.fastTurns = fast;
        options.matchSeed = 99;
        options.resyncOnDesync = resync;
        options.silenceLimitMs = silenceLimitMs;
        options.rejoinWindowMs = rejoinWindowMs;
        std::string error;
        relay = Relay_Start(options, &error);
        ASSERT_NE(relay, nullptr) << error;
        uint16_t port = Relay_Port(relay);
        const char *names[] = {"Ada", "Bo", "Cy"};
        for (int i = 0; i < players; i++) p[i].Hello(port, names[i], uint8_t(0x10 + i));
        HostGameRequest host = sessiontest::KitHostRequest("M", 1);
        p[0].Send(MatchMsg_EncodeCreateGame(&host, p[0].buf, sizeof p[0].buf));
        RelayBytes room = RelayClient_Expect(&p[0].c, MSG_ROOM_STATE);
        ASSERT_FALSE(room.empty());
        ASSERT_EQ(MatchMsg_DecodeRoomState(&rs, room.data() + 3, room.size() - 3), 0);
        for (int i = 1; i < players + (watcher ? 1 : 0); i++) {
            if (i == players) w.Hello(port, "Wat");
            Player &q = i == players ? w : p[i];
            JoinRequest j{};
            j.gameId = rs.roomId;
            j.watch = i == players;
            q.Send(MatchMsg_EncodeJoin(&j, q.buf, sizeof q.buf));
            ASSERT_FALSE(RelayClient_Expect(&q.c, MSG_ROOM_STATE).empty());
            if (i == players) continue;
            q.Action(6, 1);
            q.Action(7, 0, host.mapFingerprint);
        }
        // Let the relay take the actions before the start.
        for (int i = 1; i < players; i++) {
            for (int k = 0; k < 20; k++) {
                RelayBytes f = RelayClient_Expect(&p[0].c, MSG_ROOM_STATE);
                ASSERT_FALSE(f.empty());
                ASSERT_EQ(MatchMsg_DecodeRoomState(&rs, f.data() + 3, f.size() - 3), 0);
                if (rs.slots[i].ready && (rs.slots[i].flags & 2)) break;
            }
        }
        p[0].Send(MatchMsg_EncodeEmpty(MSG_START, p[0].buf, sizeof p[0].buf));
        for (int i = 0; i < players; i++) {
            RelayBytes setup = RelayClient_Expect(&p[i].c, MSG_MATCH_SETUP);
            ASSERT_FALSE(setup.empty());
            static MatchSetupRecord s;
            ASSERT_EQ(MatchMsg_DecodeMatchSetup(&s, setup.data() + 3, setup.size() - 3), 0);
            EXPECT_EQ(s.seed, 99u);
            EXPECT_EQ(s.ownSlot, i);
            matchId = s.matchId;
        }
        if (watcher) {
            ASSERT_FALSE(RelayClient_Expect(&w.c, MSG_MATCH_SETUP).empty());
        }
        count = players;
    }
    void Go(uint64_t hashB = 7)
    {
        for (int i = 0; i < count; i++) p[i].Loaded(i == 1 ? hashB : 7);
        for (int i = 0; i < count; i++) ASSERT_FALSE(RelayClient_Expect(&p[i].c, MSG_GO).empty());
    }
    void TearDown() override
    {
        for (Player &q : p) RelayClient_Close(&q.c);
        RelayClient_Close(&w.c);
        if (relay) Relay_Stop(relay);
    }
    RelayServer *relay = nullptr;
    int silenceLimitMs = 30000, rejoinWindowMs = 300000;
    RoomStateRecord rs{};
    Player p[3], w;
    int count = 0;
    uint32_t matchId = 0;
    TurnBundle t;
};

TEST_F(RelayMatch, DifferentLoadedWorldsAreADesyncThenGo)
{
    Start(true);
    p[0].Loaded(7);
    p[1].Loaded(8);
    RelayBytes status = RelayClient_Expect(&p[0].c, MSG_MATCH_STATUS);
    ASSERT_FALSE(status.empty());
    MatchStatusRecord ms;
    ASSERT_EQ(MatchMsg_DecodeMatchStatus(&ms, status.data() + 3, status.size() - 3), 0);
    EXPECT_EQ(ms.kind, MATCH_STATUS_DESYNC);
    EXPECT_FALSE(RelayClient_Expect(&p[0].c, MSG_GO).empty());
}

// Fast turns: the first eight come with the go, then turn T + 8 once every
// seat took T.
TEST_F(RelayMatch, FastTurnsFollowTheSlowestSeat)
{
    Start(true);
    Go();
    ASSERT_TRUE(p[0].Turn(&t));
    EXPECT_EQ(t.turn, 0u);
    EXPECT_EQ(t.repeat, 8);
    p[0].Sync(5);
    EXPECT_FALSE(p[0].Turn(&t, 200));  // the other seat took nothing yet
    p[1].Sync(3);
    ASSERT_TRUE(p[0].Turn(&t));
    EXPECT_EQ(t.turn, 8u);
    EXPECT_EQ(t.repeat, 4);  // up to 3 + 8
}

TEST_F(RelayMatch, TurnsOrderSeatsAndKeepTheLimits)
{
    Start(true, 3, true);
    Go();
    ASSERT_TRUE(p[0].Turn(&t));  // turns 0..7
    p[2].Orders(1, 10, 0xC2);
    p[0].Orders(1, 40, 0xA0);
    p[0].Orders(2, 40, 0xA1);
    w.Orders(1, 5, 0xEE);  // a watcher's bundle counts for nothing
    p[1].Action(5, 1);     // the resign
    p[1].Action(5, 1);     // once
    usleep(100000);
    for (int i = 0; i < 3; i++) p[i].Sync(7);
    ASSERT_TRUE(p[0].Turn(&t));
    EXPECT_EQ(t.turn, 8u);
    ASSERT_EQ(t.entryCount, 3);
    EXPECT_EQ(t.entries[0].slot, 0);
    EXPECT_EQ(t.entries[0].orderCount, 64);
    EXPECT_EQ(t.entries[1].slot, 2);
    EXPECT_EQ(t.entries[1].orderCount, 10);
    EXPECT_EQ(t.entries[2].slot, 255);
    ASSERT_EQ(t.entries[2].orderCount, 1);
    ServerEvent ev;
    ASSERT_EQ(MatchMsg_DecodeServerEvent(&ev, t.entries[2].orders[0], t.entries[2].lengths[0]), 0);
    EXPECT_EQ(ev.kind, 1);
    EXPECT_EQ(ev.slot, 1);
    EXPECT_EQ(ev.value, 1);
    ASSERT_TRUE(p[0].Turn(&t));
    EXPECT_EQ(t.turn, 9u);
    ASSERT_EQ(t.entryCount, 1);
    EXPECT_EQ(t.entries[0].orderCount, 16);
    EXPECT_EQ(t.entries[0].orders[15][0], 0xA1);
    // The watcher sees the same turns.
    ASSERT_TRUE(w.Turn(&t));
    EXPECT_EQ(t.turn, 0u);
    ASSERT_TRUE(p[0].Turn(&t));
    EXPECT_EQ(t.turn, 10u);
    EXPECT_EQ(t.repeat, 6);  // the empty rest up to 7 + 8 as one bundle
    // A seat's connection going: the computer takes over (value 0). The
    // resigned seat still counts for the pace.
    RelayClient_Close(&p[2].c);
    usleep(100000);
    p[0].Sync(15);
    p[1].Sync(15);
    ASSERT_TRUE(p[0].Turn(&t));
    EXPECT_EQ(t.turn, 16u);
    ASSERT_EQ(t.entryCount, 1);
    ASSERT_EQ(MatchMsg_DecodeServerEvent(&ev, t.entries[0].orders[0], t.entries[0].lengths[0]), 0);
    EXPECT_EQ(ev.slot, 2);
    EXPECT_EQ(ev.value, 0);
    EXPECT_EQ(Relay_TurnLog(relay).size(), 6u);  // 0..7, 8, 9, 10..15, 16, 17..23
}

TEST_F(RelayMatch, HashesComparedAndResultsChecked)
{
    Start(true);
    Go();
    p[0].Sync(0, 60, 111);
    p[1].Sync(0, 60, 111);
    p[0].Sync(0, 120, 222);
    // The relay names the seat whose hash disagrees with the first it got for
    // that tick; the two seats' connections race, so seat 0's goes first.
    ASSERT_TRUE(RelayTook(relay, MSG_SYNC, 3));
    p[1].Sync(0, 120, 223);
    RelayBytes status = RelayClient_Expect(&p[0].c, MSG_MATCH_STATUS);
    ASSERT_FALSE(status.empty());
    MatchStatusRecord ms;
    ASSERT_EQ(MatchMsg_DecodeMatchStatus(&ms, status.data() + 3, status.size() - 3), 0);
    EXPECT_EQ(ms.kind, MATCH_STATUS_DESYNC);
    EXPECT_EQ(ms.slot, 1);
    MatchResult r{};
    r.matchId = matchId + 1;
    r.endTick = 900;
    p[0].Send(MatchMsg_EncodeResult(&r, p[0].buf, sizeof p[0].buf));
    r.matchId = matchId;
    p[0].Send(MatchMsg_EncodeResult(&r, p[0].buf, sizeof p[0].buf));
    for (int i = 0; i < 2000 && Relay_Results(relay).empty(); i++) usleep(5000);  // up to 10 s on a loaded machine
    auto results = Relay_Results(relay);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].matchId, matchId);
}

// Real time: a turn every 50 ms; a seat whose syncs lag is first reported
// slowing, then waited for, and the turns stop until it catches up.
TEST_F(RelayMatch, RealTimeTurnsSlowingAndWaiting)
{
    Start(false);
    Go();
    uint32_t newest = 0;
    int bundles = 0;
    bool slowing = false, waiting = false;
    for (int i = 0; i < 400 && !waiting; i++) {
        RelayBytes f = RelayClient_Receive(&p[0].c, 100);
        if (f.empty()) continue;
        if (f[0] == MSG_TURN_BUNDLE) {
            ASSERT_EQ(MatchMsg_DecodeTurnBundle(&t, f.data() + 3, f.size() - 3), 0);
            newest = t.turn + t.repeat - 1;
            bundles++;
            p[0].Sync(newest);  // only the host keeps up
        } else if (f[0] == MSG_SEAT_STATUS) {
            SeatStatusRecord ss;
            ASSERT_EQ(MatchMsg_DecodeSeatStatus(&ss, f.data() + 3, f.size() - 3), 0);
            EXPECT_EQ(ss.slot, 1);
            if (ss.status == 1) slowing = true;
            if (ss.status == 2) waiting = true;
        }
    }
    EXPECT_TRUE(slowing);
    ASSERT_TRUE(waiting);
    EXPECT_GE(newest, 60u);
    EXPECT_LE(newest, 75u);
    // While waiting no turn comes; the lagging seat catching up starts them again.
    EXPECT_FALSE(p[0].Turn(&t, 300));
    p[1].Sync(newest);
    ASSERT_TRUE(p[0].Turn(&t));
    EXPECT_EQ(t.turn, newest + 1);
}

// ---- catching up with a running match ----

// A snapshot notice: id and direction.
std::pair<uint32_t, int> Notice53(const RelayBytes &f)
{
    if (f.size() != 8) return {0, -1};
    return {uint32_t(f[3] | f[4] << 8 | f[5] << 16 | uint32_t(f[6]) << 24), f[7]};
}

uint32_t GoTurn(const RelayBytes &f)
{
    return f.size() == 7 ? uint32_t(f[3] | f[4] << 8 | f[5] << 16 | uint32_t(f[6]) << 24) : 0xFFFFFFFFu;
}

void SendChunk(Player &q, uint32_t id, uint32_t tick, uint32_t total, uint32_t offset, uint16_t length)
{
    static uint8_t data[MATCHMSG_CHUNK];
    memset(data, uint8_t(offset / MATCHMSG_CHUNK + 1), sizeof data);
    SnapshotChunkRecord c{id, tick, total, offset, length, length ? data : nullptr};
    q.Send(MatchMsg_EncodeSnapshotChunk(&c, q.buf, sizeof q.buf));
}

void SendAck(Player &q, uint32_t id, int received) { q.Send(MatchMsg_EncodeSnapshotAck(id, uint8_t(received), q.buf, sizeof q.buf)); }

// Plays the two seats to turn 40 (fast turns, every turn synced).
void PlayTo(Player *p, TurnBundle *t, uint32_t upTo)
{
    uint32_t have = 0;
    while (have < upTo) {
        for (int i = 0; i < 2; i++) p[i].Sync(have);
        ASSERT_TRUE(p[0].Turn(t));
        have = t->turn + t->repeat - 1;
    }
}

}  // namespace

// A match's turns are kept for whoever comes back to its room, and go when
// the room goes: a relay that serves round after round does not grow.
TEST_F(RelayMatch, AClosedRoomsTurnsGoWithIt)
{
    Start(true);
    Go();
    p[0].Orders(1, 2, 0xA0);
    PlayTo(p, &t, 200);
    EXPECT_GT(Relay_TurnLog(relay).size(), 2u);
    // Both players go, as their programs end: nobody is left in the room.
    RelayClient_Close(&p[0].c);
    RelayClient_Close(&p[1].c);
    size_t held = 0;
    for (int i = 0; i < 500 && (held = Relay_TurnLog(relay).size()) != 0; i++) usleep(10000);
    EXPECT_EQ(held, 0u) << "turns of a room nobody is in";
    // The room itself is gone.
    Player eve;
    eve.Hello(Relay_Port(relay), "Eve", 0x30);
    eve.Send(MatchMsg_EncodeGameListRequest(eve.buf, sizeof eve.buf));
    RelayBytes listFrame = RelayClient_Expect(&eve.c, MSG_GAME_LIST);
    ASSERT_FALSE(listFrame.empty());
    static GameListRecord list;
    ASSERT_EQ(MatchMsg_DecodeGameList(&list, listFrame.data() + 3, listFrame.size() - 3), 0);
    EXPECT_EQ(list.count, 0);
    RelayClient_Close(&eve.c);
}

namespace {

// A player back by its device token: after the welcome (and any room
// states) comes the setup of the match under way, with its old seat.
void ExpectSeatBack(Player &q, int slot)
{
    RelayBytes first = RelayClient_Receive(&q.c);
    while (!first.empty() && first[0] == MSG_ROOM_STATE) first = RelayClient_Receive(&q.c);
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(first[0], MSG_MATCH_SETUP);
    MatchSetupRecord s{};
    ASSERT_EQ(MatchMsg_DecodeMatchSetup(&s, first.data() + 3, first.size() - 3), 0);
    EXPECT_EQ(s.ownSlot, slot);
    EXPECT_EQ(s.flags & 1, 1);
}

class RelayCatchUp : public RelayMatch {
protected:
    // A late watcher joining by the room's id: its setup (under way, no slot)
    // and its snapshot notice.
    uint32_t Watch()
    {
        w.Hello(Relay_Port(relay), "Wat");
        JoinRequest j{};
        j.gameId = rs.roomId;
        j.watch = 1;
        w.Send(MatchMsg_EncodeJoin(&j, w.buf, sizeof w.buf));
        RelayBytes setup = RelayClient_Expect(&w.c, MSG_MATCH_SETUP);
        EXPECT_FALSE(setup.empty());
        MatchSetupRecord s{};
        if (setup.empty() || MatchMsg_DecodeMatchSetup(&s, setup.data() + 3, setup.size() - 3) != 0) return 0;
        EXPECT_EQ(s.flags & 1, 1);
        EXPECT_EQ(s.ownSlot, 255);
        auto [id, direction] = Notice53(RelayClient_Expect(&w.c, MSG_SNAPSHOT_NOTICE));
        EXPECT_EQ(direction, 1);
        return id;
    }
};

TEST_F(RelayCatchUp, WatcherGetsTheSnapshotThenTheGoOfItsTurnAndTheTurnsFromThere)
{
    Start(true);
    Go();
    PlayTo(p, &t, 40);
    const uint32_t id = Watch();
    ASSERT_NE(id, 0u);
    // The lowest present seat is asked to upload.
    auto [upId, direction] = Notice53(RelayClient_Expect(&p[0].c, MSG_SNAPSHOT_NOTICE));
    EXPECT_EQ(upId, id);
    EXPECT_EQ(direction, 0);
    SendChunk(p[0], id, 90, MATCHMSG_CHUNK + 10, 0, MATCHMSG_CHUNK);
    SendChunk(p[0], id, 90, MATCHMSG_CHUNK + 10, MATCHMSG_CHUNK, 10);
    for (uint32_t offset : {0u, uint32_t(MATCHMSG_CHUNK)}) {
        RelayBytes f = RelayClient_Expect(&w.c, MSG_SNAPSHOT_CHUNK);
        ASSERT_FALSE(f.empty());
        SnapshotChunkRecord c{};
        ASSERT_EQ(MatchMsg_DecodeSnapshotChunk(&c, f.data() + 3, f.size() - 3), 0);
        EXPECT_EQ(c.offset, offset);
        EXPECT_EQ(c.tick, 90u);
    }
    // No go before the ack.
    EXPECT_TRUE(RelayClient_Expect(&w.c, MSG_GO, 200).empty());
    SendAck(w, id, 1);
    EXPECT_EQ(GoTurn(RelayClient_Expect(&w.c, MSG_GO)), 30u);
    ASSERT_TRUE(w.Turn(&t));
    EXPECT_EQ(t.turn, 30u);  // a run of empty turns cut where the go starts
}

// The uploader leaves (a peer that ended its run) before the watcher's ack:
// once its last chunk went on, the watcher keeps its catch-up and gets the go
// of the snapshot's turn; an uploader gone mid-way brings the go of turn 0.
TEST_F(RelayCatchUp, AnUploaderLeavingAfterItsLastChunkCostsTheWatcherNothing)
{
    Start(true);
    Go();
    PlayTo(p, &t, 40);
    const uint32_t id = Watch();
    ASSERT_FALSE(RelayClient_Expect(&p[0].c, MSG_SNAPSHOT_NOTICE).empty());
    SendChunk(p[0], id, 90, MATCHMSG_CHUNK + 10, 0, MATCHMSG_CHUNK);
    ASSERT_FALSE(RelayClient_Expect(&w.c, MSG_SNAPSHOT_CHUNK).empty());
    SendChunk(p[0], id, 90, MATCHMSG_CHUNK + 10, MATCHMSG_CHUNK, 10);
    ASSERT_FALSE(RelayClient_Expect(&w.c, MSG_SNAPSHOT_CHUNK).empty());
    RelayClient_Close(&p[0].c);
    EXPECT_TRUE(RelayClient_Expect(&w.c, MSG_GO, 300).empty());
    SendAck(w, id, 1);
    EXPECT_EQ(GoTurn(RelayClient_Expect(&w.c, MSG_GO)), 30u);

    // Mid-way: the next seat uploads half and leaves.
    RelayClient_Close(&w.c);
    const uint32_t again = Watch();
    ASSERT_NE(again, 0u);
    ASSERT_FALSE(RelayClient_Expect(&p[1].c, MSG_SNAPSHOT_NOTICE).empty());
    SendChunk(p[1], again, 90, MATCHMSG_CHUNK + 10, 0, MATCHMSG_CHUNK);
    ASSERT_FALSE(RelayClient_Expect(&w.c, MSG_SNAPSHOT_CHUNK).empty());
    RelayClient_Close(&p[1].c);
    EXPECT_EQ(GoTurn(RelayClient_Expect(&w.c, MSG_GO)), 0u);
}

TEST_F(RelayCatchUp, AckZeroOrNoSnapshotBringsTheWholeLog)
{
    Start(true);
    Go();
    p[0].Orders(1, 1, 0xA0);
    PlayTo(p, &t, 40);
    const uint32_t id = Watch();
    ASSERT_FALSE(RelayClient_Expect(&p[0].c, MSG_SNAPSHOT_NOTICE).empty());
    SendChunk(p[0], id, 90, 10, 0, 10);
    ASSERT_FALSE(RelayClient_Expect(&w.c, MSG_SNAPSHOT_CHUNK).empty());
    SendAck(w, id, 0);
    EXPECT_EQ(GoTurn(RelayClient_Expect(&w.c, MSG_GO)), 0u);
    const std::vector<RelayBytes> log = Relay_TurnLog(relay);
    for (const RelayBytes &want : log) EXPECT_EQ(RelayClient_Expect(&w.c, MSG_TURN_BUNDLE), want);
    // An uploader that has no snapshot: the go of turn 0 at once.
    RelayClient_Close(&w.c);
    const uint32_t again = Watch();
    ASSERT_NE(again, 0u);
    ASSERT_FALSE(RelayClient_Expect(&p[0].c, MSG_SNAPSHOT_NOTICE).empty());
    SendChunk(p[0], again, 0, 0, 0, 0);
    EXPECT_EQ(GoTurn(RelayClient_Expect(&w.c, MSG_GO)), 0u);
}

TEST_F(RelayCatchUp, DroppedPlayerTakesItsSeatBackByItsDeviceToken)
{
    Start(true);
    Go();
    PlayTo(p, &t, 20);
    RelayClient_Close(&p[1].c);
    p[1] = Player{};
    usleep(100000);
    do {  // the computer takes the seat over
        p[0].Sync(t.turn + t.repeat - 1);
        ASSERT_TRUE(p[0].Turn(&t));
    } while (t.entryCount == 0);
    ServerEvent ev;
    ASSERT_EQ(t.entryCount, 1);
    ASSERT_EQ(MatchMsg_DecodeServerEvent(&ev, t.entries[0].orders[0], t.entries[0].lengths[0]), 0);
    EXPECT_EQ(ev.kind, 1);
    // Back with the same token: the setup right after the welcome.
    p[1].Hello(Relay_Port(relay), "Bo", 0x11);
    ExpectSeatBack(p[1], 1);
    auto [id, direction] = Notice53(RelayClient_Expect(&p[1].c, MSG_SNAPSHOT_NOTICE));
    EXPECT_EQ(direction, 1);
    ASSERT_FALSE(RelayClient_Expect(&p[0].c, MSG_SNAPSHOT_NOTICE).empty());
    SendChunk(p[0], id, 0, 0, 0, 0);  // none: the log
    EXPECT_EQ(GoTurn(RelayClient_Expect(&p[1].c, MSG_GO)), 0u);
    // At its go the seat returns from the computer (event kind 2).
    bool returned = false;
    for (int k = 0; k < 40 && !returned; k++) {
        p[0].Sync(t.turn + t.repeat - 1);
        p[1].Sync(t.turn + t.repeat - 1);
        ASSERT_TRUE(p[0].Turn(&t));
        for (int e = 0; e < t.entryCount; e++) {
            if (t.entries[e].slot != 255) continue;
            ASSERT_EQ(MatchMsg_DecodeServerEvent(&ev, t.entries[e].orders[0], t.entries[e].lengths[0]), 0);
            returned = ev.kind == 2 && ev.slot == 1;
        }
    }
    EXPECT_TRUE(returned);
    // Another token gets no seat.
    w.Hello(Relay_Port(relay), "Eve", 0x55);
    EXPECT_TRUE(RelayClient_Expect(&w.c, MSG_MATCH_SETUP, 300).empty());
}

// The device's old connection hangs and is the match's last one: the new
// connection lets it go and still finds the match and its seat.
TEST_F(RelayCatchUp, HungLastConnectionIsLetGoAndTheNewOneTakesTheSeat)
{
    Start(true);
    Go();
    PlayTo(p, &t, 20);
    RelayClient_Close(&p[0].c);  // the other player leaves; Bo's line hangs
    p[0] = Player{};
    usleep(100000);
    Player again;
    again.Hello(Relay_Port(relay), "Bo", 0x11);
    ExpectSeatBack(again, 1);
    RelayClient_Close(&again.c);
}

TEST_F(RelayCatchUp, DesyncStopsTheTurns)
{
    Start(true);
    Go();
    ASSERT_TRUE(p[0].Turn(&t));
    p[0].Sync(7, 60, 1);
    usleep(50000);
    p[1].Sync(7, 60, 2);
    for (Player *q : {&p[0], &p[1]}) {
        RelayBytes status = RelayClient_Expect(&q->c, MSG_MATCH_STATUS);
        MatchStatusRecord ms;
        ASSERT_EQ(MatchMsg_DecodeMatchStatus(&ms, status.data() + 3, status.size() - 3), 0);
        EXPECT_EQ(ms.kind, MATCH_STATUS_DESYNC);
    }
    EXPECT_FALSE(p[0].Turn(&t, 300));
}

TEST_F(RelayCatchUp, ResyncRebuildsTheMinorityFromAMajoritySnapshot)
{
    Start(true, 3, false, true);
    Go();
    ASSERT_TRUE(p[0].Turn(&t));
    for (int i = 0; i < 3; i++) p[i].Sync(7, 60, i == 2 ? 9 : 5);
    auto [id, direction] = Notice53(RelayClient_Expect(&p[2].c, MSG_SNAPSHOT_NOTICE));
    EXPECT_EQ(direction, 1);
    auto [upId, upDirection] = Notice53(RelayClient_Expect(&p[0].c, MSG_SNAPSHOT_NOTICE));
    EXPECT_EQ(upId, id);
    EXPECT_EQ(upDirection, 0);
    EXPECT_TRUE(RelayClient_Expect(&p[0].c, MSG_MATCH_STATUS, 200).empty());  // no stop
    SendChunk(p[0], id, 60, 10, 0, 10);
    ASSERT_FALSE(RelayClient_Expect(&p[2].c, MSG_SNAPSHOT_CHUNK).empty());
    SendAck(p[2], id, 1);
    EXPECT_EQ(GoTurn(RelayClient_Expect(&p[2].c, MSG_GO)), 20u);
}

// Two seats disagree, one vote each: the lowest slot's hash stands whoever
// reported first, so the seat off it (slot 1) is the one rebuilt and slot 0
// uploads; never the other way round.
class RelayResyncTie : public RelayCatchUp, public ::testing::WithParamInterface<bool> {};

TEST_P(RelayResyncTie, RebuildsTheSeatOffTheLowestSlotsHash)
{
    const bool higherFirst = GetParam();
    Start(true, 2, false, true);
    Go();
    ASSERT_TRUE(p[0].Turn(&t));
    Player &first = p[higherFirst ? 1 : 0], &second = p[higherFirst ? 0 : 1];
    first.Sync(7, 60, higherFirst ? 9 : 5);
    ASSERT_TRUE(RelayTook(relay, MSG_SYNC, 1));
    second.Sync(7, 60, higherFirst ? 5 : 9);
    auto [id, direction] = Notice53(RelayClient_Expect(&p[1].c, MSG_SNAPSHOT_NOTICE));
    EXPECT_NE(id, 0u);
    EXPECT_EQ(direction, 1);
    auto [upId, upDirection] = Notice53(RelayClient_Expect(&p[0].c, MSG_SNAPSHOT_NOTICE));
    EXPECT_EQ(upId, id);
    EXPECT_EQ(upDirection, 0);
    EXPECT_TRUE(RelayClient_Expect(&p[1].c, MSG_SNAPSHOT_NOTICE, 200).empty());
    EXPECT_TRUE(RelayClient_Expect(&p[0].c, MSG_MATCH_STATUS, 200).empty());  // no stop
}

INSTANTIATE_TEST_SUITE_P(ReportOrder, RelayResyncTie, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &info) {
    return std::string(info.param ? "HigherSlotFirst" : "LowerSlotFirst");
});

TEST_F(RelayCatchUp, DroppedOrderReachesOnlyTheOthers)
{
    Start(true);
    Go();
    ASSERT_TRUE(p[0].Turn(&t));
    ASSERT_TRUE(p[1].Turn(&t));
    Relay_DropOrdersFor(relay, 1, 1);
    p[0].Orders(1, 2, 0xA0);
    usleep(50000);
    p[0].Sync(7);
    p[1].Sync(7);
    ASSERT_TRUE(p[0].Turn(&t));
    EXPECT_EQ(t.entries[0].orderCount, 2);
    ASSERT_TRUE(p[1].Turn(&t));
    EXPECT_EQ(t.entries[0].orderCount, 1);
    const std::vector<RelayBytes> log = Relay_TurnLog(relay);
    EXPECT_NE(std::find(log.begin(), log.end(), p[0].last), log.end());  // the log keeps the order
}

// ---- a connection that goes silent ----

// The WebSocket frames a client that never answers gets until the relay
// closes its line: (opcode, payload).
std::vector<std::pair<int, RelayBytes>> FramesUntilClosed(RelayClient &c, int timeoutMs)
{
    RelayBytes all = c.in;
    c.in.clear();
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(c.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    uint8_t buf[4096];
    for (ssize_t n; (n = recv(c.fd, buf, sizeof buf, 0)) > 0;) all.insert(all.end(), buf, buf + n);
    std::vector<std::pair<int, RelayBytes>> frames;
    for (size_t at = 0; at + 2 <= all.size();) {
        size_t length = all[at + 1] & 127, header = 2;
        if (length == 126) length = size_t(all[at + 2]) << 8 | all[at + 3], header = 4;
        if (at + header + length > all.size()) break;
        frames.push_back({all[at] & 15, RelayBytes(all.begin() + long(at + header), all.begin() + long(at + header + length))});
        at += header + length;
    }
    return frames;
}

// Real time: Bo's program stops answering. The others are told to wait for
// it, the relay pings it, and at the silence limit it lets it go with a
// Close of 1001: the wait ends (seat status 0), the computer takes the seat
// (event kind 1, value 0) and the turns go on.
TEST_F(RelayCatchUp, ASilentSeatIsPingedThenLetGoAndTheMatchGoesOn)
{
    silenceLimitMs = 4500;
    Start(false);
    Go();
    uint32_t newest = 0;
    bool waited = false, waitEnded = false, computer = false;
    uint32_t turnsAfter = 0;
    for (int i = 0; i < 1500 && turnsAfter < 20; i++) {
        RelayBytes f = RelayClient_Receive(&p[0].c, 100);
        if (f.empty()) continue;
        if (f[0] == MSG_SEAT_STATUS) {
            SeatStatusRecord ss;
            ASSERT_EQ(MatchMsg_DecodeSeatStatus(&ss, f.data() + 3, f.size() - 3), 0);
            EXPECT_EQ(ss.slot, 1);
            waited |= ss.status == 2;
            waitEnded |= waited && ss.status == 0;
        } else if (f[0] == MSG_TURN_BUNDLE) {
            ASSERT_EQ(MatchMsg_DecodeTurnBundle(&t, f.data() + 3, f.size() - 3), 0);
            newest = t.turn + t.repeat - 1;
            p[0].Sync(newest);
            if (computer) turnsAfter += t.repeat;
            for (int e = 0; e < t.entryCount; e++) {
                ServerEvent ev;
                if (t.entries[e].slot != 255) continue;
                ASSERT_EQ(MatchMsg_DecodeServerEvent(&ev, t.entries[e].orders[0], t.entries[e].lengths[0]), 0);
                computer |= ev.kind == 1 && ev.slot == 1 && ev.value == 0;
            }
        }
    }
    EXPECT_TRUE(waited) << "the others were told to wait first";
    EXPECT_TRUE(waitEnded) << "and then that the wait is over";
    EXPECT_TRUE(computer);
    EXPECT_GE(turnsAfter, 20u) << "the turns go on without the silent seat";
    // Bo's line: pings that nobody answered, then the Close, then the end.
    const auto frames = FramesUntilClosed(p[1].c, 2000);
    int pings = 0;
    for (const auto &[opcode, payload] : frames) pings += opcode == 9;
    EXPECT_GE(pings, 1);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().first, 8);
    EXPECT_EQ(frames.back().second, RelayBytes({0x03, 0xE9}));
}

// A client that answers the relay's pings (and says nothing else) is kept
// past the silence limit.
TEST_F(RelayCatchUp, AClientThatAnswersPingsIsKept)
{
    silenceLimitMs = 600;
    Start(true);
    // A watcher outside any room sends nothing; reading answers the pings.
    w.Hello(Relay_Port(relay), "Wat");
    EXPECT_TRUE(RelayClient_Receive(&w.c, 2500).empty()) << "nothing but pings came";
    w.Send(MatchMsg_EncodeGameListRequest(w.buf, sizeof w.buf));
    EXPECT_FALSE(RelayClient_Expect(&w.c, MSG_GAME_LIST).empty()) << "still connected";
}

// The other player left and Bo's program hung: the relay lets Bo's line go,
// and the match, with nobody in it, waits for Bo to come back with its
// device token: the setup of its seat, then (nobody to upload a snapshot)
// the go of turn 0 and the whole log. Past the rejoin window the match is
// gone.
TEST_F(RelayCatchUp, AMatchWhoseLastLineWasLetGoWaitsForItsPlayer)
{
    for (const bool windowPasses : {false, true}) {
        SCOPED_TRACE(windowPasses ? "the window passes" : "back in time");
        silenceLimitMs = 800;
        rejoinWindowMs = windowPasses ? 300 : 300000;
        Start(true);
        Go();
        PlayTo(p, &t, 20);
        RelayClient_Close(&p[0].c);  // Ada leaves
        p[0] = Player{};
        // Bo's program says nothing more: let go.
        const auto frames = FramesUntilClosed(p[1].c, 5000);
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back().first, 8);
        RelayClient_Close(&p[1].c);
        p[1] = Player{};
        if (windowPasses) usleep(600000);
        Player eve;
        eve.Hello(Relay_Port(relay), "Eve", 0x55);
        eve.Send(MatchMsg_EncodeGameListRequest(eve.buf, sizeof eve.buf));
        RelayBytes listFrame = RelayClient_Expect(&eve.c, MSG_GAME_LIST);
        static GameListRecord list;
        ASSERT_FALSE(listFrame.empty());
        ASSERT_EQ(MatchMsg_DecodeGameList(&list, listFrame.data() + 3, listFrame.size() - 3), 0);
        RelayClient_Close(&eve.c);
        Player again;
        again.Hello(Relay_Port(relay), "Bo", 0x11);
        if (windowPasses) {
            EXPECT_EQ(list.count, 0);
            EXPECT_TRUE(RelayClient_Expect(&again.c, MSG_MATCH_SETUP, 500).empty());
        } else {
            EXPECT_EQ(list.count, 1);
            ExpectSeatBack(again, 1);
            EXPECT_EQ(GoTurn(RelayClient_Expect(&again.c, MSG_GO)), 0u);
            const std::vector<RelayBytes> log = Relay_TurnLog(relay);
            ASSERT_FALSE(log.empty());
            for (const RelayBytes &want : log) EXPECT_EQ(RelayClient_Expect(&again.c, MSG_TURN_BUNDLE), want);
        }
        RelayClient_Close(&again.c);
        Relay_Stop(relay);
        relay = nullptr;
    }
}

}  // namespace

namespace {

// A round as players play it: Ada makes a game, Bo joins, and they play the
// turns with orders from both every turn; then both programs end.
void PlayARound(uint16_t port, uint32_t turns)
{
    Player p[2];
    p[0].Hello(port, "Ada", 0x10);
    p[1].Hello(port, "Bo", 0x11);
    HostGameRequest host = sessiontest::KitHostRequest("M", 1);
    p[0].Send(MatchMsg_EncodeCreateGame(&host, p[0].buf, sizeof p[0].buf));
    RelayBytes room = RelayClient_Expect(&p[0].c, MSG_ROOM_STATE);
    ASSERT_FALSE(room.empty());
    static RoomStateRecord rs;
    ASSERT_EQ(MatchMsg_DecodeRoomState(&rs, room.data() + 3, room.size() - 3), 0);
    JoinRequest j{};
    j.gameId = rs.roomId;
    p[1].Send(MatchMsg_EncodeJoin(&j, p[1].buf, sizeof p[1].buf));
    ASSERT_FALSE(RelayClient_Expect(&p[1].c, MSG_ROOM_STATE).empty());
    p[1].Action(6, 1);
    p[1].Action(7, 0, host.mapFingerprint);
    for (int k = 0; k < 20 && !(rs.slots[1].ready && (rs.slots[1].flags & 2)); k++) {
        room = RelayClient_Expect(&p[0].c, MSG_ROOM_STATE);
        ASSERT_FALSE(room.empty());
        ASSERT_EQ(MatchMsg_DecodeRoomState(&rs, room.data() + 3, room.size() - 3), 0);
    }
    p[0].Send(MatchMsg_EncodeEmpty(MSG_START, p[0].buf, sizeof p[0].buf));
    for (Player &q : p) ASSERT_FALSE(RelayClient_Expect(&q.c, MSG_MATCH_SETUP).empty());
    for (Player &q : p) q.Loaded(7);
    for (Player &q : p) ASSERT_FALSE(RelayClient_Expect(&q.c, MSG_GO).empty());
    TurnBundle t;
    uint32_t have = 0, sequence = 1;
    while (have < turns) {
        for (Player &q : p) q.Orders(sequence, 8, uint8_t(sequence));
        ++sequence;
        for (Player &q : p) q.Sync(have);
        ASSERT_TRUE(p[0].Turn(&t));
        have = t.turn + t.repeat - 1;
        ASSERT_TRUE(p[1].Turn(&t));
    }
    for (Player &q : p) RelayClient_Close(&q.c);
}

}  // namespace

// qv-relay serving round after round: once the players of a round have gone,
// nothing of their match stays, so its memory does not grow from round to
// round. A round kept whole costs about 2.5 MB here; the allocator's own
// settling, on a busy machine, about 1 MB over the rounds measured.
TEST(RelayProgramRounds, NothingOfAGoneRoundStays)
{
    RelayProgram relay({"--fast-turns"});
    ASSERT_NE(relay.port, 0) << "qv-relay did not start";
    // The first round fills the allocator's pools.
    PlayARound(relay.port, 2000);
    usleep(300000);
    const long first = relay.ResidentKb();
    for (int round = 0; round < 4; round++) PlayARound(relay.port, 2000);
    usleep(300000);
    const long last = relay.ResidentKb();
    ASSERT_GT(first, 0);
    EXPECT_LT(last - first, 4096) << "KiB after the first round " << first << ", after the fifth " << last;
}
