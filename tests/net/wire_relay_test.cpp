// The test relay: its own codec against the golden frames, and its lobby and
// room rules played by scripted clients on 127.0.0.1.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <string>
#include <vector>

#include "datakit/relay_frames.h"
#include "net/matchmsg.h"
#include "relay/relay.h"
#include "relay/relay_client.h"
#include "relay/relay_codec.h"
#include "support/dirs.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Strips the three header bytes: one type byte and a 16-bit length, low byte first. The decoders
// below take the payload alone, while the relay's encoders return whole frames. The frame must
// hold at least three bytes, or the range would start past its end.
Bytes Payload(const Bytes &frame) { return Bytes(frame.begin() + 3, frame.end()); }

// ---- the relay's codec, both directions ----

TEST(RelayCodec, DecodesTheGoldenClientFrames)
{
    RelayHello h;
    ASSERT_TRUE(RelayCodec_DecodeHello(Payload(KitRelay_Frame("c01-hello")), &h));
    EXPECT_EQ(h.protocol, 11);
    EXPECT_EQ(h.build, 96u);
    EXPECT_EQ(h.kind, 2);
    // Index 6 is the last of the seven data fingerprints, so a wrong element width or count before
    // it would show here, as well as in the token and the names behind it.
    EXPECT_EQ(h.fingerprint[6], 0x0102030405060706ull);
    EXPECT_EQ(h.token[15], 0xAF);
    EXPECT_EQ(h.name, "Aldric");
    EXPECT_EQ(h.modSetName, "Fine Pack");
    EXPECT_EQ(h.modSetVersion, "1.2");
    RelayCreate c;
    ASSERT_TRUE(RelayCodec_DecodeCreate(Payload(KitRelay_Frame("c18-create-game")), &c));
    EXPECT_EQ(c.gameName, "Evening Skirmish");
    EXPECT_EQ(c.mapName, "Twin Rivers");
    // The fingerprint bytes rise by one from 0x30, so the last one is 0x30 + 31 = 0x4F. Checking
    // index 31 proves that all 32 bytes were taken.
    EXPECT_EQ(c.mapFingerprint[31], 0x30 + 31);
    EXPECT_EQ(c.optionBits, 0x105u);
    EXPECT_EQ(c.unitLimit, 1500);
    RelayJoin j;
    ASSERT_TRUE(RelayCodec_DecodeJoin(Payload(KitRelay_Frame("c19-join")), &j));
    EXPECT_EQ(j.code, "QX7K2M");
    EXPECT_EQ(j.watch, 1);
    RelayRoomAction a;
    ASSERT_TRUE(RelayCodec_DecodeRoomAction(Payload(KitRelay_Frame("c21-room-action")), &a));
    EXPECT_EQ(a.action, 32);
    // A negative value shows that the field is read as signed.
    EXPECT_EQ(a.value, -2);
    EXPECT_EQ(a.text, "Twin Rivers");
    RelayChat chat;
    ASSERT_TRUE(RelayCodec_DecodeChat(Payload(KitRelay_Frame("c23-chat")), &chat));
    EXPECT_EQ(chat.slot, 2);
    EXPECT_EQ(chat.text, "good luck");
    RelayPing p;
    ASSERT_TRUE(RelayCodec_DecodePing(Payload(KitRelay_Frame("c04-ping")), &p));
    // The value needs more than 32 bits, so a decoder that cut it to a 32-bit number would fail
    // here.
    EXPECT_EQ(p.millis, 0x123456789ull);
    EXPECT_TRUE(RelayCodec_CheckMapRequest(Payload(KitRelay_Frame("c25-map-request"))));
    EXPECT_TRUE(RelayCodec_CheckMapChunk(Payload(KitRelay_Frame("c26-map-chunk"))));
    for (const KitRelayFrame &f : KitRelay_GoldenFrames()) {
        if (!f.fromClient) continue;
        // A negative size stands for a message without a fixed payload size. Such a frame skips
        // the size comparison and is held only to the frame size check below it.
        int size = RelayCodec_ClientPayloadSize(f.bytes[0]);
        if (size >= 0) {
            EXPECT_EQ(size_t(size), f.bytes.size() - 3) << f.name;
        }
        // Given one complete frame, the size read from its header must be the whole buffer, header
        // included.
        EXPECT_EQ(RelayCodec_FrameSize(f.bytes.data(), f.bytes.size()), f.bytes.size()) << f.name;
    }
    uint8_t percent = 0;
    ASSERT_TRUE(RelayCodec_DecodeLoadProgress(Payload(KitRelay_Frame("c33-load-progress")), &percent));
    EXPECT_EQ(percent, 42);
    uint64_t hash = 0;
    ASSERT_TRUE(RelayCodec_DecodeLoaded(Payload(KitRelay_Frame("c35-loaded")), &hash));
    EXPECT_EQ(hash, 0xDEADBEEFull);
    RelayOrderBundle bundle;
    ASSERT_TRUE(RelayCodec_DecodeOrderBundle(Payload(KitRelay_Frame("c48-order-bundle")), &bundle));
    EXPECT_EQ(bundle.sequence, 3u);
    // An assertion that ends the test, because the lines after it index both orders.
    ASSERT_EQ(bundle.orders.size(), 2u);
    EXPECT_EQ(bundle.orders[0], Bytes({1, 2, 3}));
    EXPECT_EQ(bundle.orders[1], Bytes({9}));
    RelaySync sync;
    ASSERT_TRUE(RelayCodec_DecodeSync(Payload(KitRelay_Frame("c50-sync")), &sync));
    EXPECT_EQ(sync.lastTurn, 41u);
    EXPECT_EQ(sync.hashTick, 120u);
    EXPECT_EQ(sync.hash, 0x1122334455667788ull);
    RelaySnapshotChunk snap;
    ASSERT_TRUE(RelayCodec_DecodeSnapshotChunk(Payload(KitRelay_Frame("c54-snapshot-chunk")), &snap));
    EXPECT_EQ(snap.tick, 300u);
    EXPECT_EQ(snap.data, Bytes({'W', 'X', 'Y', 'Z'}));
    uint32_t ackId = 0;
    uint8_t received = 0;
    ASSERT_TRUE(RelayCodec_DecodeSnapshotAck(Payload(KitRelay_Frame("c55-snapshot-ack")), &ackId, &received));
    EXPECT_EQ(ackId, 5u);
    EXPECT_EQ(received, 1);
    RelayResult result;
    ASSERT_TRUE(RelayCodec_DecodeResult(Payload(KitRelay_Frame("c64-result")), &result));
    EXPECT_EQ(result.matchId, 77u);
    ASSERT_EQ(result.seats.size(), 2u);
    EXPECT_EQ(result.seats[1].defeated, 1);
    EXPECT_EQ(result.seats[1].lastTick, 4321u);

    Bytes shortHello = Payload(KitRelay_Frame("c01-hello"));
    // One byte short must be refused, so the hello decoder may not accept a payload that ends
    // early. The record h is reused because its fields are no longer read after this.
    shortHello.pop_back();
    EXPECT_FALSE(RelayCodec_DecodeHello(shortHello, &h));
}

// The opposite direction: the encoders return complete frames, so they are compared byte for byte
// with the golden ones and no header is stripped. Messages without a golden frame of the wanted
// shape are read back with the engine's own decoder instead.
TEST(RelayCodec, EncodesTheGoldenServerFrames)
{
    EXPECT_EQ(RelayCodec_Welcome(42, "Test relay", "Welcome"), KitRelay_Frame("s02-welcome"));
    EXPECT_EQ(RelayCodec_Notice(16, 2, "Units differ"), KitRelay_Frame("s03-notice"));
    EXPECT_EQ(RelayCodec_Ping(4, 1, 5000), KitRelay_Frame("s04-ping"));
    EXPECT_EQ(RelayCodec_Ping(5, 7, 0x123456789ull), KitRelay_Frame("s05-pong"));
    RelayGameEntry g;
    g.id = 5;
    g.code = "QX7K2M";
    g.name = "Evening Skirmish";
    g.hostName = "Aldric";
    g.mapName = "Twin Rivers";
    g.players = 2, g.seats = 8, g.watchers = 1, g.status = 0, g.flags = 12, g.optionBits = 0x105, g.joinReason = 16;
    g.figure = 1234;
    g.modSetName = "Fine Pack";
    g.modSetVersion = "1.2";
    g.modSetFingerprint = 0x0F1E2D3C4B5A6978ull;
    Bytes list = KitRelay_Frame("s17-game-list");
    // Byte 3 is the first byte after the header. The golden list is patched there to match the
    // flags value 1 given to the encoder in the next line; everything else must match as it
    // stands.
    list[3] = 1;  // list flags
    Bytes encoded = RelayCodec_GameList(1, {g}, 3);
    EXPECT_EQ(encoded, list);

    RelayRoomState r;
    r.roomId = 5, r.revision = 3, r.code = "QX7K2M", r.name = "Evening Skirmish", r.mapName = "Twin Rivers";
    // The same rising pattern as in the client's create frame, 0x30 up to 0x4F, so a shifted or
    // shortened copy cannot match by chance.
    for (int i = 0; i < 32; i++) r.mapFingerprint[i] = uint8_t(0x30 + i);
    r.hostId = 42, r.optionBits = 0x105, r.unitLimit = 1500, r.mapClass = 3;
    RelaySlot a;
    a.kind = 1, a.side = 2, a.colour = 3, a.team = 1, a.ready = 1, a.pingShown = 1, a.flags = 2, a.ping = 25, a.clientId = 42;
    a.name = "Aldric", a.startPosition = 1, a.progress = 100;
    RelaySlot b;
    b.kind = 2, b.side = 1, b.colour = 5, b.team = 2, b.name = "Computer", b.startPosition = 4, b.progress = 37;
    // The slot order is the seat order on the wire: the first slot is a person with a client id,
    // the second the computer, which leaves its client id at the default.
    r.slots = {a, b};
    r.watchers = {"Birgit"};
    EXPECT_EQ(RelayCodec_RoomState(r), KitRelay_Frame("s22-room-state"));
    // Nine watchers: no names, the count stands for itself.
    r.watchers.assign(9, "w");
    r.tails = 3;
    // The room state is decoded by the engine's side here, which checks that both ends agree on
    // the count without names and on the tails behind it. The three header bytes are skipped by
    // hand.
    Bytes nine = RelayCodec_RoomState(r);
    static RoomStateRecord rs;
    ASSERT_EQ(MatchMsg_DecodeRoomState(&rs, nine.data() + 3, nine.size() - 3), 0);
    EXPECT_EQ(rs.watcherCount, 9);
    EXPECT_EQ(rs.tailParts, 3);

    EXPECT_EQ(RelayCodec_Chat(0, 1, "", "hello"), KitRelay_Frame("s23-chat"));
    RelayMatchSetup s;
    s.matchId = 77, s.seed = 0xC0FFEE, s.ownSlot = 1, s.ticksPerTurn = 3, s.mapName = "Twin Rivers";
    s.optionBits = 0x105, s.unitLimit = 1500, s.withStarts = true;
    // The braces fill the slot in order: kind, side, colour, team, name. A change to the order of
    // the members of this struct would silently change the values sent.
    s.slots[0] = {1, 2, 3, 1, "Aldric"};
    s.slots[1] = {1, 1, 4, 2, "Birgit"};
    s.slots[2] = {2, 1, 5, 2, "Computer"};
    s.starts[0] = 1, s.starts[1] = 2, s.starts[2] = 3;
    EXPECT_EQ(RelayCodec_MatchSetup(s), KitRelay_Frame("s32-match-setup"));
    EXPECT_EQ(RelayCodec_Go(100), KitRelay_Frame("s36-go"));
    uint8_t fp[32];
    for (int i = 0; i < 32; i++) fp[i] = uint8_t(0x30 + i);
    EXPECT_EQ(RelayCodec_MapRequest(9, fp, 0), KitRelay_Frame("s25-map-request"));
    EXPECT_EQ(RelayCodec_MapChunk(9, fp, 5, 0, Bytes({'A', 'B', 'C', 'D', 'E'})), KitRelay_Frame("s26-map-chunk"));
    // Two entries of three values each; the second repeats 9 so that only its slot number 7 stands
    // apart.
    EXPECT_EQ(RelayCodec_SlotList({{0, 1, 2}, {7, 9, 9}}), KitRelay_Frame("s34-slot-list"));
    std::vector<RelayTurnEntry> entries(2);
    entries[0].slot = 1;
    entries[0].orders = {{5, 6}};
    // Slot 255 belongs to no seat: rooms here have eight slots. An entry with it must pass through
    // the encoder unchanged.
    entries[1].slot = 255;
    entries[1].orders = {{1, 2, 1}};
    // The arguments are the turn, the length of the run and the entries. Turn 12 with a run of 1
    // is an ordinary single turn with orders.
    EXPECT_EQ(RelayCodec_TurnBundle(12, 1, entries), KitRelay_Frame("s49-turn-bundle"));
    EXPECT_EQ(RelayCodec_MatchStatus(1, 3, 2), KitRelay_Frame("s51-match-status"));
    EXPECT_EQ(RelayCodec_SeatStatus(2, 2, 15), KitRelay_Frame("s52-seat-status"));
    EXPECT_EQ(RelayCodec_SnapshotNotice(9, 1), KitRelay_Frame("s53-snapshot-notice"));
    RelaySnapshotChunk chunk;
    // The piece ends exactly at the total: offset 2 plus 4 data bytes makes 6.
    chunk.id = 5, chunk.tick = 300, chunk.total = 6, chunk.offset = 2, chunk.data = {'W', 'X', 'Y', 'Z'};
    EXPECT_EQ(RelayCodec_SnapshotChunk(chunk), KitRelay_Frame("s54-snapshot-chunk"));
    // An empty run of five turns.
    Bytes run = RelayCodec_TurnBundle(40, 5, {});
    static TurnBundle tb;
    ASSERT_EQ(MatchMsg_DecodeTurnBundle(&tb, run.data() + 3, run.size() - 3), 0);
    EXPECT_EQ(tb.repeat, 5);
    EXPECT_EQ(tb.entryCount, 0);
}

// The relay refuses client bundles the engine would never send.
TEST(RelayCodec, OrderBundleRules)
{
    // Builds a payload by hand, so that it can break the rules an encoder would keep: a four-byte
    // sequence of 1, one count byte, then for each order a 16-bit length, low byte first, and that
    // many bytes of 0x42. For lengths {3} that is 5 + 2 + 3 = 10 bytes.
    auto bundle = [](const std::vector<uint16_t> &lengths) {
        Bytes p = {1, 0, 0, 0, uint8_t(lengths.size())};
        for (uint16_t n : lengths) {
            p.push_back(uint8_t(n));
            p.push_back(uint8_t(n >> 8));
            p.insert(p.end(), n, 0x42);
        }
        return p;
    };
    RelayOrderBundle b;
    // The count limit from both sides: 64 orders of one byte pass, 65 do not, though 65 bytes of
    // orders are far below the byte limit.
    EXPECT_TRUE(RelayCodec_DecodeOrderBundle(bundle(std::vector<uint16_t>(64, 1)), &b));
    EXPECT_FALSE(RelayCodec_DecodeOrderBundle(bundle(std::vector<uint16_t>(65, 1)), &b));
    // The byte limit covers the sum of the order lengths, without their length fields: 4095 + 1 =
    // 4096 is the most that passes.
    EXPECT_TRUE(RelayCodec_DecodeOrderBundle(bundle({4095, 1}), &b));
    EXPECT_FALSE(RelayCodec_DecodeOrderBundle(bundle({4096, 1}), &b)) << "4097 order bytes";
    // An order of length zero is refused even next to a valid one.
    EXPECT_FALSE(RelayCodec_DecodeOrderBundle(bundle({3, 0}), &b));
    // The order still claims three bytes, but only two are left, so the decoder has to compare the
    // length with what remains.
    Bytes cut = bundle({3});
    cut.pop_back();
    EXPECT_FALSE(RelayCodec_DecodeOrderBundle(cut, &b));
}

// ---- the lobby and the rooms, by scripted clients ----

HelloRecord Hello(const char *name)
{
    // A hello the relay accepts. Zeroing the record first leaves the fields not set here at zero.
    // Every caller gets the same data fingerprints, 100 to 106, so scripted clients can share a
    // room unless a test alters one of them.
    HelloRecord h{};
    h.protocolVersion = MATCHMSG_PROTOCOL;
    h.buildNumber = MATCHMSG_BUILD;
    h.clientKind = MatchMsg_ClientKind();
    for (int i = 0; i < 7; i++) h.dataFingerprint[i] = 100 + uint64_t(i);
    snprintf(h.playerName, sizeof h.playerName, "%s", name);
    return h;
}

// For encoders that need nothing but the buffer. The parameter is a plain function pointer, so a
// lambda may be passed only if it captures nothing; Build takes the others. The buffer is static
// and overwritten by the next call, which is why the frame is copied out.
Bytes Encode(size_t (*encode)(uint8_t *, size_t))
{
    static uint8_t buf[MATCHMSG_MAX_FRAME];
    size_t n = encode(buf, sizeof buf);
    return Bytes(buf, buf + n);
}

// Like Encode, but for any callable, so the lambda can capture the record it encodes. Each lambda
// type gets its own instance of the function and with it its own static buffer; the returned copy
// stays valid after later calls.
template <typename Fn>
Bytes Build(Fn fn)
{
    static uint8_t buf[MATCHMSG_MAX_FRAME];
    size_t n = fn(buf, sizeof buf);
    return Bytes(buf, buf + n);
}

// Gives each test its own relay and a list of scripted clients, named by their index. The helpers
// either build a frame or exchange one for a client, so a test reads as a sequence of sends and
// expected answers. Each test starts with a new fixture object and therefore with empty lists.
class RelayRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        // The options are handed over here, so a test that changes them has to stop the relay and
        // start it again.
        relay = Relay_Start(options, &error);
        ASSERT_NE(relay, nullptr) << error;
    }
    void TearDown() override
    {
        // The clients close before the relay stops, so that it still runs while their connections
        // end.
        for (RelayClient &c : clients) RelayClient_Close(&c);
        Relay_Stop(relay);
    }

    // A client that said hello; returns its index. Its client id in ids.
    int Join(const HelloRecord &hello)
    {
        // Adding a client may move the vector's storage, so a reference to an earlier client must
        // not be used after another Join.
        clients.emplace_back();
        RelayClient &c = clients.back();
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot
        // be used in a function that returns an int.
        EXPECT_EQ(RelayClient_Connect(&c, Relay_Port(relay)), 0);
        RelayClient_Send(&c, Build([&](uint8_t *b, size_t n) { return MatchMsg_EncodeHello(&hello, b, n); }));
        // Waiting for the welcome means that the relay has handled this hello before the next
        // client connects, which keeps the order of connections and log entries fixed.
        Bytes w = RelayClient_Expect(&c, MSG_WELCOME);
        WelcomeRecord rec{};
        if (!w.empty()) MatchMsg_DecodeWelcome(&rec, w.data() + 3, w.size() - 3);
        // Pushed even when no welcome came, as 0, so that ids and clients keep the same indexes.
        ids.push_back(rec.clientId);
        return int(clients.size()) - 1;
    }
    int Join(const char *name) { return Join(Hello(name)); }

    // The ASSERT leaves only this helper, not the calling test; the failure is recorded and the
    // test runs on.
    void Send(int who, const Bytes &frame) { ASSERT_EQ(RelayClient_Send(&clients[size_t(who)], frame), 0); }

    // Waits for the next room state of one client. All calls share one static record and return a
    // reference to it, so the next call for whichever client overwrites what an earlier reference
    // shows. Copy a value that must outlive the next call.
    RoomStateRecord &Room(int who)
    {
        static RoomStateRecord rec;
        Bytes f = RelayClient_Expect(&clients[size_t(who)], MSG_ROOM_STATE);
        // Cleared before decoding, so a missing frame leaves room id 0 and not the previous
        // answer. RoomWhere relies on this.
        rec = {};
        EXPECT_FALSE(f.empty()) << "a room state for client " << who;
        if (!f.empty()) {
            EXPECT_EQ(MatchMsg_DecodeRoomState(&rec, f.data() + 3, f.size() - 3), 0);
        }
        return rec;
    }

    // Room states until one shows what the test waits for: the relay serves
    // each connection in its own order, so a host's start must wait for the
    // guests' actions to be seen.
    template <typename Pred>
    void RoomWhere(int who, Pred pred)
    {
        // Older states may still be queued ahead of the awaited one, so up to 32 are read and
        // tested in turn.
        for (int i = 0; i < 32; i++) {
            RoomStateRecord &r = Room(who);
            // Room id 0 means that no state came, which Room has already reported; returning here
            // avoids a second failure and further waits.
            if (r.roomId == 0 || pred(r)) return;
        }
        ADD_FAILURE() << "the room never showed it";
    }

    // Returns the reason of the next notice, or -1 when none comes or it cannot be read, so a
    // comparison with an expected reason then fails. The detail is written only on success and
    // keeps its old value otherwise.
    int NoticeReason(int who, uint8_t *detail = nullptr)
    {
        Bytes f = RelayClient_Expect(&clients[size_t(who)], MSG_NOTICE);
        NoticeRecord n{};
        if (f.empty() || MatchMsg_DecodeNotice(&n, f.data() + 3, f.size() - 3) != 0) return -1;
        if (detail) *detail = n.detail;
        return n.reason;
    }

    // Builds the create frame but does not send it. The map fingerprint is the bytes 0 to 31; a
    // guest that claims to have the map must send the same bytes, as the start test does.
    Bytes Create(int who, const char *name = "Evening")
    {
        HostGameRequest r{};
        snprintf(r.gameName, sizeof r.gameName, "%s", name);
        snprintf(r.mapName, sizeof r.mapName, "Twin Rivers");
        for (int i = 0; i < 32; i++) r.mapFingerprint[i] = uint8_t(i);
        r.unitLimit = 1000;
        return Build([&](uint8_t *b, size_t n) { return MatchMsg_EncodeCreateGame(&r, b, n); });
    }
    // Builds a join by room id or by code: tests pass an id with an empty code, or id 0 with a
    // code. A watch value of 1 asks for a watcher's place and not a seat.
    Bytes JoinBy(uint32_t id, const char *code, uint8_t watch = 0)
    {
        JoinRequest r{};
        r.gameId = id;
        snprintf(r.gameCode, sizeof r.gameCode, "%s", code);
        r.watch = watch;
        return Build([&](uint8_t *b, size_t n) { return MatchMsg_EncodeJoin(&r, b, n); });
    }
    // Builds a room action with the sender's claimed slot, which the relay checks. If fp is given
    // it must point to 32 bytes; without it the fingerprint stays zero.
    Bytes Action(uint8_t action, uint8_t slot, int32_t value, const uint8_t *fp = nullptr)
    {
        RoomActionRecord r{};
        r.action = action;
        r.slot = slot;
        r.value = value;
        if (fp) memcpy(r.mapFingerprint, fp, 32);
        return Build([&](uint8_t *b, size_t n) { return MatchMsg_EncodeRoomAction(&r, b, n); });
    }

    // Read when the relay starts; later changes have no effect on a running relay.
    RelayOptions options;
    RelayServer *relay = nullptr;
    std::vector<RelayClient> clients;
    // Client ids given by the relay, at the same index as in clients as long as each client is
    // added through Join. Tests that add a connection by hand do so after their last Join.
    std::vector<uint32_t> ids;
};

TEST_F(RelayRules, HelloGivesUniqueIdsOrAVersionNotice)
{
    int a = Join("Aldric"), b = Join("Birgit");
    EXPECT_NE(ids[size_t(a)], 0u);
    EXPECT_NE(ids[size_t(b)], 0u);
    EXPECT_NE(ids[size_t(a)], ids[size_t(b)]);

    // Connected by hand, because Join expects a welcome and this client must be refused.
    clients.emplace_back();
    RelayClient &old = clients.back();
    ASSERT_EQ(RelayClient_Connect(&old, Relay_Port(relay)), 0);
    HelloRecord h = Hello("Old");
    // The golden hello carries protocol 11, so 10 stands for an older client. It must first get a
    // notice of reason 21 and then be disconnected.
    h.protocolVersion = 10;
    Send(int(clients.size()) - 1, Build([&](uint8_t *buf, size_t n) { return MatchMsg_EncodeHello(&h, buf, n); }));
    EXPECT_EQ(NoticeReason(int(clients.size()) - 1), 21);
    EXPECT_TRUE(RelayClient_Closed(&old));

    // Pings are answered in kind; every client frame is in the log.
    PingRecord ping{9, 1234};
    Send(a, Build([&](uint8_t *buf, size_t n) { return MatchMsg_EncodePing(MSG_PING, &ping, buf, n); }));
    Bytes pong = RelayClient_Expect(&clients[size_t(a)], MSG_PONG);
    PingRecord back{};
    ASSERT_FALSE(pong.empty());
    ASSERT_EQ(MatchMsg_DecodePing(&back, pong.data() + 3, pong.size() - 3), 0);
    EXPECT_EQ(back.sequence, 9u);
    EXPECT_EQ(back.millis, 1234u);
    auto log = Relay_Log(relay);
    // Three hellos, the refused one among them, and then the ping, which is why the ping is entry
    // 3.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3].frame[0], MSG_PING);
    EXPECT_EQ(log[3].clientId, ids[size_t(a)]);
}

TEST_F(RelayRules, CreateJoinAndTheGameList)
{
    int host = Join("Aldric"), guest = Join("Birgit");
    HelloRecord other = Hello("Cara");
    // Flips the lowest bit of one fingerprint, 104 to 105, and leaves the other six equal, so only
    // this group can be the reason for a refusal.
    other.dataFingerprint[4] ^= 1;  // features differ
    int stranger = Join(other);
    Send(host, Create(host));
    RoomStateRecord &r1 = Room(host);
    EXPECT_EQ(r1.hostId, ids[size_t(host)]);
    EXPECT_EQ(r1.slots[0].clientId, ids[size_t(host)]);
    EXPECT_EQ(r1.slotCount, 8);
    EXPECT_EQ(r1.tailParts, 3);
    EXPECT_EQ(strlen(r1.gameCode), 6u);
    // Copied out now, because r1 refers to the shared record that the next Room call overwrites.
    std::string code = r1.gameCode;
    uint32_t room = r1.roomId, revision = r1.revision;

    // The list is made for the client that asks: the same room carries join reason 16 for the
    // stranger and 0 for the guest below. A room that cannot be joined is still listed.
    Send(stranger, Encode(MatchMsg_EncodeGameListRequest));
    Bytes listFrame = RelayClient_Expect(&clients[size_t(stranger)], MSG_GAME_LIST);
    static GameListRecord list;
    ASSERT_EQ(MatchMsg_DecodeGameList(&list, listFrame.data() + 3, listFrame.size() - 3), 0);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.tailParts, 2) << "with the mod-set tail";
    EXPECT_EQ(list.games[0].joinReason, 16) << "the stranger's data differs";
    EXPECT_STREQ(list.games[0].hostName, "Aldric");
    Send(guest, Encode(MatchMsg_EncodeGameListRequest));
    listFrame = RelayClient_Expect(&clients[size_t(guest)], MSG_GAME_LIST);
    ASSERT_EQ(MatchMsg_DecodeGameList(&list, listFrame.data() + 3, listFrame.size() - 3), 0);
    EXPECT_EQ(list.games[0].joinReason, 0);

    uint8_t detail = 0;
    // The refusal on joining must agree with the list, reason 16 again, and its detail names the
    // group.
    Send(stranger, JoinBy(room, ""));
    EXPECT_EQ(NoticeReason(stranger, &detail), 16);
    EXPECT_EQ(detail, 2) << "the first group that differs: features";
    // A code of the right length that names no room gives reason 22 and not the data mismatch.
    Send(stranger, JoinBy(0, "ZZZZZZ"));
    EXPECT_EQ(NoticeReason(stranger), 22);

    // Id 0 leaves the code to find the room, which covers the other way in besides the id.
    Send(guest, JoinBy(0, code.c_str()));
    RoomStateRecord &r2 = Room(guest);
    EXPECT_GT(r2.revision, revision);
    EXPECT_EQ(r2.slots[1].clientId, ids[size_t(guest)]);
    EXPECT_STREQ(r2.slots[1].name, "Birgit");
    EXPECT_EQ(Room(host).revision, r2.revision) << "everyone in the room hears of it";

    int watcher = Join("Dana");
    Send(watcher, JoinBy(room, "", 1));
    RoomStateRecord &r3 = Room(watcher);
    EXPECT_EQ(r3.watcherCount, 1);
    EXPECT_STREQ(r3.watcherNames[0], "Dana");

    // An empty name is good enough for a welcome; it is refused only on joining, with reason 23.
    int nameless = Join("");
    Send(nameless, JoinBy(room, ""));
    EXPECT_EQ(NoticeReason(nameless), 23);
}

TEST_F(RelayRules, FullRoomsAndWatchingNotAllowed)
{
    // The fixture has already started a relay with watching allowed. It is stopped and started
    // anew with the changed options, and the lists are emptied so that indexes begin at 0 again
    // and the closed clients are not closed a second time.
    TearDown();
    options.allowWatching = false;
    SetUp();
    clients.clear();
    ids.clear();
    int host = Join("Host");
    Send(host, Create(host));
    uint32_t room = Room(host).roomId;
    // Seven guests and the host fill the eight slots. Reading the room state after each join makes
    // sure that the seat is taken before the next client tries.
    for (int i = 1; i < 8; i++) {
        int c = Join(("P" + std::to_string(i)).c_str());
        Send(c, JoinBy(room, ""));
        Room(c);
    }
    int late = Join("Late");
    Send(late, JoinBy(room, ""));
    EXPECT_EQ(NoticeReason(late), 5);
    // The same client in the same full room gets another reason for watching: 9 says that watching
    // is off, while 5 says that no seat is left.
    Send(late, JoinBy(room, "", 1));
    EXPECT_EQ(NoticeReason(late), 9);
}

TEST_F(RelayRules, RoomActionsChatAndMapTransfer)
{
    int host = Join("Aldric"), guest = Join("Birgit"), third = Join("Cara");
    Send(host, Create(host));
    uint32_t room = Room(host).roomId;
    Send(guest, JoinBy(room, ""));
    // Each join sends a state to everyone in the room. These reads use up the states of both
    // joins, so that the host's last read gives the current revision and later reads do not return
    // old states.
    Room(guest);
    Room(host);
    Send(third, JoinBy(room, ""));
    Room(third);
    Room(guest);
    uint32_t revision = Room(host).revision;

    // A player's own slot is the relay's record, whatever slot the action names.
    Send(guest, Action(3, 0, 2));
    EXPECT_EQ(NoticeReason(guest), 25) << "another player's slot";
    Send(guest, Action(3, 1, 2));
    RoomStateRecord &r = Room(host);
    EXPECT_GT(r.revision, revision);
    EXPECT_EQ(r.slots[1].team, 2);
    Send(guest, Action(33, 0, 5));
    EXPECT_EQ(NoticeReason(guest), 25) << "option bits are the host's";
    // The same action as the guest's refused one. Only the sender differs, so the refusal came
    // from the role and not from the value.
    Send(host, Action(33, 0, 5));
    EXPECT_EQ(Room(host).optionBits, 5u);

    // Chat carries the sender's true slot.
    ChatLine line{};
    line.slot = 6;  // a lie
    snprintf(line.text, sizeof line.text, "ready?");
    Send(third, Build([&](uint8_t *b, size_t n) { return MatchMsg_EncodeChat(&line, b, n); }));
    Bytes chat = RelayClient_Expect(&clients[size_t(host)], MSG_CHAT);
    ChatLine got{};
    ASSERT_FALSE(chat.empty());
    ASSERT_EQ(MatchMsg_DecodeChat(&got, chat.data() + 3, chat.size() - 3), 0);
    // The host has slot 0, the guest 1 and the third client 2, so 2 must replace the claimed 6.
    EXPECT_EQ(got.slot, 2);
    EXPECT_STREQ(got.text, "ready?");

    // A map request reaches the host with the requester's id; the chunk goes to that requester only.
    MapRequestRecord req{};
    // A made-up id that the relay must overwrite with the sender's own; otherwise a client could
    // direct a map to somebody else.
    req.requesterId = 999;
    Send(third, Build([&](uint8_t *b, size_t n) { return MatchMsg_EncodeMapRequest(&req, b, n); }));
    Bytes reqFrame = RelayClient_Expect(&clients[size_t(host)], MSG_MAP_REQUEST);
    MapRequestRecord atHost{};
    ASSERT_FALSE(reqFrame.empty());
    ASSERT_EQ(MatchMsg_DecodeMapRequest(&atHost, reqFrame.data() + 3, reqFrame.size() - 3), 0);
    EXPECT_EQ(atHost.requesterId, ids[size_t(third)]);
    MapChunkRecord chunk{};
    // The host answers with the id it received, and the relay uses it to find the one client that
    // gets the chunk.
    chunk.requesterId = atHost.requesterId;
    chunk.total = 3;
    chunk.length = 3;
    // The record only points to the bytes, so they must live until the frame is encoded; a string
    // literal does. Length 3 leaves out its terminating zero.
    chunk.data = reinterpret_cast<const uint8_t *>("map");
    Send(host, Build([&](uint8_t *b, size_t n) { return MatchMsg_EncodeMapChunk(&chunk, b, n); }));
    Bytes chunkFrame = RelayClient_Expect(&clients[size_t(third)], MSG_MAP_CHUNK);
    ASSERT_FALSE(chunkFrame.empty());
    // The data is the last part of the chunk frame, so its final three bytes are the map's.
    EXPECT_EQ(std::string(chunkFrame.end() - 3, chunkFrame.end()), "map");
    // That nothing arrives can be shown only by waiting, so a limit of its own is given here in
    // place of the default.
    EXPECT_TRUE(RelayClient_Expect(&clients[size_t(guest)], MSG_MAP_CHUNK, 200).empty());
}

// Walks through the refusals one by one. Each step removes the cause of the last refusal, so the
// next reason can show: alone in the room 27, guest not ready 26, map not confirmed 29, all on one
// team 28. The order matters, since several causes hold at the same time in the beginning.
TEST_F(RelayRules, StartRefusalsThenTheMatchSetup)
{
    int host = Join("Aldric");
    Send(host, Create(host));
    uint32_t room = Room(host).roomId;
    Send(host, Encode([](uint8_t *b, size_t n) { return MatchMsg_EncodeEmpty(MSG_START, b, n); }));
    EXPECT_EQ(NoticeReason(host), 27);
    int guest = Join("Birgit"), watcher = Join("Dana");
    Send(guest, JoinBy(room, ""));
    Room(guest);
    Send(watcher, JoinBy(room, "", 1));
    Room(watcher);
    Bytes start = Encode([](uint8_t *b, size_t n) { return MatchMsg_EncodeEmpty(MSG_START, b, n); });
    Send(guest, start);
    EXPECT_EQ(NoticeReason(guest), 25) << "only the host starts";
    Send(host, start);
    EXPECT_EQ(NoticeReason(host), 26);
    Send(guest, Action(6, 1, 1));
    // Guest and host have separate connections, so the host's start could overtake the guest's
    // action. The host waits until it sees the guest ready.
    RoomWhere(host, [](const RoomStateRecord &r) { return r.slots[1].ready == 1; });
    Send(host, start);
    EXPECT_EQ(NoticeReason(host), 29);
    uint8_t fp[32];
    // The bytes 0 to 31 again, the fingerprint that Create gave the room. Action 7 with a matching
    // fingerprint sets flag 2 on the guest's slot, which the wait below looks for.
    for (int i = 0; i < 32; i++) fp[i] = uint8_t(i);
    Send(guest, Action(7, 1, 0, fp));
    // Both players go to team 1 on purpose, so that with everything else in order only the missing
    // opponent stops the start.
    Send(host, Action(3, 0, 1));
    Send(guest, Action(3, 1, 1));
    RoomWhere(host, [](const RoomStateRecord &r) { return (r.slots[1].flags & 2) && r.slots[0].team == 1 && r.slots[1].team == 1; });
    Send(host, start);
    EXPECT_EQ(NoticeReason(host), 28);
    Send(guest, Action(3, 1, 2));
    RoomWhere(host, [](const RoomStateRecord &r) { return r.slots[1].team == 2; });
    Send(host, start);
    // Each member gets the same setup except for its own slot. The watcher has no seat and gets
    // 255.
    const struct {
        int who;
        uint8_t slot;
    } members[] = {{host, 0}, {guest, 1}, {watcher, 255}};
    for (auto m : members) {
        Bytes f = RelayClient_Expect(&clients[size_t(m.who)], MSG_MATCH_SETUP);
        MatchSetupRecord setup{};
        ASSERT_FALSE(f.empty());
        ASSERT_EQ(MatchMsg_DecodeMatchSetup(&setup, f.data() + 3, f.size() - 3), 0);
        EXPECT_EQ(setup.ownSlot, m.slot);
        EXPECT_STREQ(setup.slots[1].name, "Birgit");
        EXPECT_STREQ(setup.mapName, "Twin Rivers");
    }
}

TEST_F(RelayRules, HostLeavingEndsTheRoom)
{
    int host = Join("Aldric"), guest = Join("Birgit");
    Send(host, Create(host));
    uint32_t room = Room(host).roomId;
    Send(guest, JoinBy(room, ""));
    Room(guest);
    Send(host, Encode([](uint8_t *b, size_t n) { return MatchMsg_EncodeEmpty(MSG_LEAVE, b, n); }));
    // The guest did not ask to leave, yet it gets reason 10, and its connection stays usable for
    // the list request that follows.
    EXPECT_EQ(NoticeReason(guest), 10);
    Send(guest, Encode(MatchMsg_EncodeGameListRequest));
    Bytes listFrame = RelayClient_Expect(&clients[size_t(guest)], MSG_GAME_LIST);
    ASSERT_FALSE(listFrame.empty());
    // Behind the three header bytes come the list flags at index 3 and then the number of games at
    // index 4.
    EXPECT_EQ(listFrame[4], 0) << "no games left";
}

TEST_F(RelayRules, FaultsOfOneConnection)
{
    int a = Join("Aldric");
    RelayFaults f;
    f.duplicate = true;
    // Connections are numbered from 1 in the order in which they came, so 1 is Aldric and 2,
    // further down, is Birgit.
    Relay_SetFaults(relay, 1, f);
    Send(a, Encode(MatchMsg_EncodeGameListRequest));
    // One request was sent, so the second list can only be the duplicate.
    EXPECT_FALSE(RelayClient_Expect(&clients[size_t(a)], MSG_GAME_LIST).empty());
    EXPECT_FALSE(RelayClient_Expect(&clients[size_t(a)], MSG_GAME_LIST).empty());
    // Resetting the faults first switches duplication off; otherwise both faults would act
    // together.
    f = {};
    f.wrongLength = true;
    Relay_SetFaults(relay, 1, f);
    Send(a, Encode(MatchMsg_EncodeGameListRequest));
    Bytes bad = RelayClient_Expect(&clients[size_t(a)], MSG_GAME_LIST);
    ASSERT_FALSE(bad.empty());
    MatchMessage m;
    // The WebSocket message itself arrives whole. Only the length inside the relay frame is wrong,
    // and the engine's parser must answer -1.
    EXPECT_EQ(MatchMsg_ParseFrame(bad.data(), bad.size(), &m), -1);
    // An oversized client frame drops the connection.
    Bytes huge(70000, 0);
    // RFC 6455 requires a mask on each frame a client sends. A fixed one will do here, and opcode
    // 2 below marks a binary message.
    static const uint8_t kMask[4] = {1, 2, 3, 4};
    RelayClient_SendRaw(&clients[size_t(a)], RelayWs_Frame(2, huge.data(), huge.size(), kMask));
    EXPECT_TRUE(RelayClient_Closed(&clients[size_t(a)]));

    // More than 1 MiB unsent to one connection drops it.
    int b = Join("Birgit");
    // One byte above the limit, queued in a single call, so the connection goes over it at once
    // however fast the client reads.
    Relay_SendRaw(relay, 2, Bytes(RELAY_UNSENT_LIMIT + 1, 0));
    EXPECT_TRUE(RelayClient_Closed(&clients[size_t(b)]));
    // An upgrade request past 8 KiB without its end drops it too.
    clients.emplace_back();
    RelayClient &c = clients.back();
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(Relay_Port(relay));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
    // A bare socket without a handshake is put into the client record, so the client functions
    // work on it and TearDown closes it.
    c.fd = fd;
    // No empty line ever ends this header. It grows to at least 9000 bytes, above the 8192 the
    // relay accepts before it gives up.
    std::string header = "GET / HTTP/1.1\r\n";
    while (header.size() < 9000) header += "X-Filler: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";
    RelayClient_SendRaw(&c, Bytes(header.begin(), header.end()));
    EXPECT_TRUE(RelayClient_Closed(&c));
}

// ---- the relay as a WebSocket server ----

// A plain TCP connection to the relay and everything it says until it closes.
struct RawPeer {
    // The socket this object closes when it is destroyed; -1 means none. Tests that lend it a
    // client's socket must set it back to -1 before the end of the scope, or the socket would be
    // closed twice. For the same reason the object must not be copied.
    int fd = -1;
    RawPeer() = default;
    explicit RawPeer(uint16_t port)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed connect closes the socket at once and leaves -1, which the tests check before
        // they send.
        if (connect(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0) close(fd), fd = -1;
    }
    ~RawPeer()
    {
        if (fd >= 0) close(fd);
    }
    // MSG_NOSIGNAL turns a write to a closed connection into an error and not a SIGPIPE, which
    // would end the whole test program. The result is dropped because the relay's answer is what
    // the tests judge.
    void Send(const std::string &text) { (void)!send(fd, text.data(), text.size(), MSG_NOSIGNAL); }
    void Send(const Bytes &bytes) { (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Collects bytes until the relay closes the connection, an error occurs or 20 seconds pass
    // without data. In each case it returns what came so far, so a failed comparison still shows
    // the partial answer.
    std::string UntilClosed()
    {
        std::string all;
        timeval limit{20, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char buf[4096];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0) all.append(buf, size_t(n));
        return all;
    }
};

// What the opening handshake must hold, and the answer to each fault.
TEST(RelayWebSocket, TheOpeningHandshakeIsChecked)
{
    // The sample key of RFC 6455, for which the RFC also gives the accept value that is expected
    // below.
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    // Apart from the two that must succeed, each row breaks one thing in an otherwise correct
    // request, so the status can be traced to that thing. A wrong or missing version gives 426,
    // the other faults 400.
    const struct {
        const char *what;
        std::string request;
        const char *status;
    } rows[] = {
        {"right", "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                      "\r\nSec-WebSocket-Version: 13\r\n\r\n", "HTTP/1.1 101 "},
        {"tokens in lists, any case", "GET / HTTP/1.1\r\nHost: h\r\nupgrade: WebSocket\r\nconnection: keep-alive, upgrade\r\n"
                      "Sec-WebSocket-Key: " + key + "\r\nSec-WebSocket-Version: 13\r\n\r\n", "HTTP/1.1 101 "},
        {"POST", "POST / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                     "\r\nSec-WebSocket-Version: 13\r\n\r\n", "HTTP/1.1 400 "},
        {"HTTP/1.0", "GET / HTTP/1.0\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                         "\r\nSec-WebSocket-Version: 13\r\n\r\n", "HTTP/1.1 400 "},
        {"no Connection", "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nSec-WebSocket-Key: " + key +
                              "\r\nSec-WebSocket-Version: 13\r\n\r\n", "HTTP/1.1 400 "},
        {"no Host", "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                        "\r\nSec-WebSocket-Version: 13\r\n\r\n", "HTTP/1.1 400 "},
        {"a key of 15 bytes", "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25j\r\nSec-WebSocket-Version: 13\r\n\r\n", "HTTP/1.1 400 "},
        {"version 8", "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                          "\r\nSec-WebSocket-Version: 8\r\n\r\n", "HTTP/1.1 426 "},
        {"no version", "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                           "\r\n\r\n", "HTTP/1.1 426 "},
    };
    std::string error;
    RelayServer *relay = Relay_Start(RelayOptions{}, &error);
    ASSERT_NE(relay, nullptr) << error;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        RawPeer peer(Relay_Port(relay));
        ASSERT_GE(peer.fd, 0);
        peer.Send(row.request);
        if (std::string(row.status) == "HTTP/1.1 101 ") {
            // After a 101 the connection stays open, so waiting for its end would only run into
            // the time limit. One read with room for 300 bytes takes the answer instead.
            std::string answer(300, '\0');
            timeval limit{20, 0};
            setsockopt(peer.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            ssize_t n = recv(peer.fd, answer.data(), answer.size(), 0);
            answer.resize(n > 0 ? size_t(n) : 0);
            // Searching backwards from position 0 can match only at the start, so this asks
            // whether the answer begins with the status.
            EXPECT_EQ(answer.rfind(row.status, 0), 0u) << answer;
            EXPECT_NE(answer.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos) << answer;
            continue;
        }
        std::string answer = peer.UntilClosed();
        EXPECT_EQ(answer.rfind(row.status, 0), 0u) << answer;
        // A refusal for the version must also name the version the relay does speak.
        if (std::string(row.status) == "HTTP/1.1 426 ") {
            EXPECT_NE(answer.find("Sec-WebSocket-Version: 13\r\n"), std::string::npos) << answer;
        }
    }
    Relay_Stop(relay);
}

// After its Close the relay sends nothing: a hello behind the client's
// Close is not welcomed, and the answer echoes the code.
TEST(RelayWebSocket, NothingFollowsItsClose)
{
    std::string error;
    RelayServer *relay = Relay_Start(RelayOptions{}, &error);
    ASSERT_NE(relay, nullptr) << error;
    RelayClient c;
    ASSERT_EQ(RelayClient_Connect(&c, Relay_Port(relay)), 0);
    static const uint8_t kMask[4] = {9, 8, 7, 6};
    // The status code comes first in a Close, high byte first: 0x0FA1 is 15 * 256 + 161 = 4001.
    const uint8_t status[2] = {0x0F, 0xA1};  // 4001
    Bytes bytes = RelayWs_Frame(8, status, 2, kMask);
    Bytes hello = KitRelay_Frame("c01-hello");
    Bytes helloFrame = RelayWs_Frame(2, hello.data(), hello.size(), kMask);
    // Both frames go out in one piece, so the hello is already waiting when the relay reads the
    // Close.
    bytes.insert(bytes.end(), helloFrame.begin(), helloFrame.end());
    RelayClient_SendRaw(&c, bytes);
    // The contents of c.in go first and the bytes from the socket after them, so the comparison
    // covers the full answer in its order.
    std::string rest(c.in.begin(), c.in.end());
    RawPeer peer;  // reads on the client's socket
    peer.fd = c.fd;
    rest += peer.UntilClosed();
    // Gives the socket back to the client, which closes it below; otherwise the destructor of peer
    // would close it too.
    peer.fd = -1;
    // 0x88 is a final frame with opcode 8, 0x02 an unmasked payload of two bytes, then the echoed
    // 4001. Comparing the whole string also shows that no welcome came before or after it.
    EXPECT_EQ(rest, std::string("\x88\x02\x0F\xA1", 4));
    EXPECT_TRUE(Relay_Log(relay).empty()) << "the hello after the Close was not read";
    RelayClient_Close(&c);
    Relay_Stop(relay);
}

// The program itself: started on port 0, it prints its port and serves.
TEST(RelayProgram, ServesOnThePortItPrints)
{
    std::string exe = std::string(QV_BINARY_DIR) + "/tools/qv-relay";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child's standard output becomes the pipe, so the parent can read the line with the
        // port. Port 0 lets the system choose a free one, and tests running side by side do not
        // collide.
        dup2(out[1], 1);
        close(out[0]);
        execl(exe.c_str(), "qv-relay", "--port", "0", (char *)nullptr);
        // Reached only when the program could not be started. _exit leaves without running the
        // exit handlers and buffers copied from the test process.
        _exit(127);
    }
    // The parent must drop its own write end. Otherwise fgets would wait forever if the child
    // ended without printing a line, because the pipe would never report its end.
    close(out[1]);
    FILE *p = fdopen(out[0], "r");
    char line[128] = {};
    bool got = fgets(line, sizeof line, p) != nullptr;
    unsigned port = 0;
    if (got) {
        EXPECT_EQ(sscanf(line, "qv-relay listening on ws://127.0.0.1:%u/", &port), 1) << line;
    }
    // Without a port there is nothing to connect to, but the child must still be stopped and
    // collected below, so the test goes on.
    if (port != 0) {
        RelayClient c;
        ASSERT_EQ(RelayClient_Connect(&c, uint16_t(port)), 0);
        HelloRecord h = Hello("Aldric");
        RelayClient_Send(&c, Build([&](uint8_t *b, size_t n) { return MatchMsg_EncodeHello(&h, b, n); }));
        EXPECT_FALSE(RelayClient_Expect(&c, MSG_WELCOME).empty());
        HostGameRequest r{};
        snprintf(r.gameName, sizeof r.gameName, "By hand");
        RelayClient_Send(&c, Build([&](uint8_t *b, size_t n) { return MatchMsg_EncodeCreateGame(&r, b, n); }));
        EXPECT_FALSE(RelayClient_Expect(&c, MSG_ROOM_STATE).empty());
        RelayClient_Close(&c);
    }
    // It stops on a terminate signal, with success.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // Closed only after the child has ended, so that a late line of output cannot hit a pipe
    // without a reader.
    fclose(p);
    EXPECT_TRUE(got);
    // A process killed by the signal does not count as exited, so this demands that the relay
    // catches SIGTERM and returns 0 by itself.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A watcher's chat flood: past its share the flooder gets a Close of 1008
// and goes; the players keep their connections, get at most that share of
// its lines, and still chat and are answered.
TEST_F(RelayRules, AChatFloodClosesTheFlooderAndNobodyElse)
{
    // The three join in this order; the flooder later enters as a watcher, so it takes no seat and
    // the two players fill slots 0 and 1.
    int host = Join("Aldric"), guest = Join("Birgit"), flooder = Join("Flood");
    Send(host, Create(host));
    uint32_t room = Room(host).roomId;
    Send(guest, JoinBy(room, ""));
    Room(guest);
    Send(flooder, JoinBy(room, "", 1));
    Room(flooder);
    ChatLine line{};
    snprintf(line.text, sizeof line.text, "spam");
    static const uint8_t kMask[4] = {1, 2, 3, 4};
    const Bytes chat = Build([&](uint8_t *b, size_t n) { return MatchMsg_EncodeChat(&line, b, n); });
    const Bytes one = RelayWs_Frame(2, chat.data(), chat.size(), kMask);
    Bytes burst;
    // 2000 finished frames in one buffer, so the flood arrives as fast as the socket allows and
    // not one line per call.
    for (int i = 0; i < 2000; i++) burst.insert(burst.end(), one.begin(), one.end());
    // The reference stays valid because no client is added after this point.
    RelayClient &f = clients[size_t(flooder)];
    (void)RelayClient_SendRaw(&f, burst);  // may fail part-way once the relay closes it
    std::string rest(f.in.begin(), f.in.end());
    RawPeer reader;
    reader.fd = f.fd;
    rest += reader.UntilClosed();
    reader.fd = -1;
    // The Close is searched for and not compared with the whole answer, because room traffic may
    // stand before it. Its code 0x03F0 is 3 * 256 + 240 = 1008.
    EXPECT_NE(rest.find(std::string("\x88\x02\x03\xF0", 4)), std::string::npos) << "the flooder hears 1008";

    // The others: their share of the flood, then a line of their own.
    snprintf(line.text, sizeof line.text, "still here");
    Send(guest, Build([&](uint8_t *b, size_t n) { return MatchMsg_EncodeChat(&line, b, n); }));
    for (int who : {host, guest}) {
        int spam = 0;
        bool heard = false;
        // Reads chat until the guest's own line comes or nothing more arrives. The guest's line
        // was sent after the flood, so the spam that got through is counted before it. The sender
        // hears its own line as well.
        for (Bytes c; !heard && !(c = RelayClient_Expect(&clients[size_t(who)], MSG_CHAT)).empty();) {
            ChatLine got{};
            ASSERT_EQ(MatchMsg_DecodeChat(&got, c.data() + 3, c.size() - 3), 0);
            if (std::string(got.text) == "spam") spam++;
            heard = std::string(got.text) == "still here";
        }
        EXPECT_TRUE(heard) << "client " << who;
        // At most one line more than the burst is tolerated; without a limit up to 2000 would get
        // through.
        EXPECT_LE(spam, RELAY_CHAT_BURST + 1) << "client " << who;
    }
    // Once the flooder's line is closed it is out of the room; the players are in.
    RelayClient_Close(&f);
    static GameListRecord list;
    // The relay notices the closed connection in its own time, so the list is asked for up to 100
    // times, 50 ms apart, until no watcher is left.
    for (int i = 0; i < 100; i++) {
        Send(host, Encode(MatchMsg_EncodeGameListRequest));
        Bytes listFrame = RelayClient_Expect(&clients[size_t(host)], MSG_GAME_LIST);
        ASSERT_FALSE(listFrame.empty());
        ASSERT_EQ(MatchMsg_DecodeGameList(&list, listFrame.data() + 3, listFrame.size() - 3), 0);
        ASSERT_EQ(list.count, 1);
        if (list.games[0].watchers == 0) break;
        usleep(50000);
    }
    EXPECT_EQ(list.games[0].players, 2);
    EXPECT_EQ(list.games[0].watchers, 0) << "the flooder went";
}

// Join codes: random unless the relay has a seed, then the same in every run.
TEST(RelayCodes, RandomUnlessSeeded)
{
    // Runs a fresh relay with the given seed, lets three hosts open a game one after the other and
    // returns the codes. A failure leaves fewer than three, so check the size before indexing.
    auto firstCodes = [](uint32_t seed) {
        RelayOptions options;
        options.matchSeed = seed;
        std::string error;
        RelayServer *relay = Relay_Start(options, &error);
        EXPECT_NE(relay, nullptr) << error;
        std::vector<std::string> codes;
        // The EXPECT above does not end the function, so a relay that failed to start has to be
        // caught here before it is used.
        if (!relay) return codes;
        for (int i = 0; i < 3; i++) {
            RelayClient c;
            EXPECT_EQ(RelayClient_Connect(&c, Relay_Port(relay)), 0);
            HelloRecord h = Hello(("Host" + std::to_string(i)).c_str());
            RelayClient_Send(&c, Build([&](uint8_t *b, size_t n) { return MatchMsg_EncodeHello(&h, b, n); }));
            RelayClient_Expect(&c, MSG_WELCOME);
            HostGameRequest r{};
            snprintf(r.gameName, sizeof r.gameName, "Game");
            RelayClient_Send(&c, Build([&](uint8_t *b, size_t n) { return MatchMsg_EncodeCreateGame(&r, b, n); }));
            Bytes f = RelayClient_Expect(&c, MSG_ROOM_STATE);
            static RoomStateRecord rs;
            if (!f.empty() && MatchMsg_DecodeRoomState(&rs, f.data() + 3, f.size() - 3) == 0) codes.push_back(rs.gameCode);
            RelayClient_Close(&c);
        }
        Relay_Stop(relay);
        return codes;
    };
    // Seed 0 means no seed. Each run starts and stops its own relay, so equal codes in c and d can
    // come only from the seed and not from shared state.
    const std::vector<std::string> a = firstCodes(0), b = firstCodes(0), c = firstCodes(5), d = firstCodes(5);
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_NE(a[0], b[0]) << "two runs without a seed";
    EXPECT_EQ(c, d) << "the same seed";
    EXPECT_NE(c[0], c[1]);
    // The alphabet leaves out I, O, 0 and 1, which are easily confused when a code is read aloud
    // or typed.
    for (const std::string &code : a) EXPECT_EQ(code.find_first_not_of("ABCDEFGHJKLMNPQRSTUVWXYZ23456789"), std::string::npos) << code;
}

// A message the relay cannot read (empty, or no relay frame, before and
// after the hello) gets a Close of 1008 and nothing more, as the engine's
// end does it.
TEST(RelayWebSocket, AnUnreadableMessageGetsACloseOf1008)
{
    std::string error;
    RelayServer *relay = Relay_Start(RelayOptions{}, &error);
    ASSERT_NE(relay, nullptr) << error;
    static const uint8_t kMask[4] = {9, 8, 7, 6};
    const Bytes hello = KitRelay_Frame("c01-hello");
    // Each row is sent as a well-formed WebSocket message, so only its content is at fault. In the
    // fourth the header promises 9 payload bytes while 4 follow.
    const struct {
        const char *what;
        bool welcomed;
        Bytes message;
    } rows[] = {
        {"empty, first", false, {}},
        {"empty, after the hello", true, {}},
        {"no relay frame", false, {1, 2}},
        {"a length that is not the message's", true, {16, 9, 0, 0, 0, 0, 0}},
        {"a chat one byte short", true, Bytes(282, 0)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // A new connection for each row, because the relay closes it every time. The relay itself
        // is shared, so a bad message must not keep it from serving the next client.
        RelayClient c;
        ASSERT_EQ(RelayClient_Connect(&c, Relay_Port(relay)), 0);
        if (row.welcomed) {
            RelayClient_Send(&c, hello);
            ASSERT_FALSE(RelayClient_Expect(&c, MSG_WELCOME).empty());
        }
        Bytes message = row.message;
        // The row holds only zeros, so the header is filled in here: 23 + 1 * 256 = 279, and with
        // three header bytes that gives the 282. The length agrees with the message, so only the
        // check of the chat's fixed size can refuse it.
        if (message.size() == 282) message[0] = MSG_CHAT, message[1] = 23, message[2] = 1;  // 279 of 280 bytes
        RelayClient_SendRaw(&c, RelayWs_Frame(2, message.data(), message.size(), kMask));
        std::string rest(c.in.begin(), c.in.end());
        RawPeer peer;
        peer.fd = c.fd;
        rest += peer.UntilClosed();
        peer.fd = -1;
        // Equality with the four bytes of the Close, 0x03F0 = 1008, rules out a notice or another
        // answer beside it.
        EXPECT_EQ(rest, std::string("\x88\x02\x03\xF0", 4));
        RelayClient_Close(&c);
    }
    Relay_Stop(relay);
}

}  // namespace
