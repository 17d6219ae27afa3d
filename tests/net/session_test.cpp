// The match session fed encoded relay frames: the dispatcher's states, the
// turn ring, snapshot and map transfers, queues and events.
#include <gtest/gtest.h>

#include "session_support.h"

using namespace sessiontest;

namespace {

// Builds a room of eight slots with the host, client 9, in slot 0 and a chosen client in slot 1.
// The default of 5 is the client id the session tests take as their own; passing 0 gives a room in
// which client 5 has no seat.
RelayRoomState Room(uint32_t id, uint32_t revision, uint32_t ownClientSlot1 = 5)
{
    RelayRoomState room;
    room.roomId = id;
    room.revision = revision;
    room.code = "ABCDEF";
    room.name = "Game";
    room.mapName = "Kit Field";
    room.hostId = 9;
    room.slots.resize(8);
    // The ninth value is the client id. It is 9 here, equal to hostId, so the host is a seated
    // player and not just an id.
    room.slots[0] = {1, 0, 0, 0, 1, 0, 2, 0, 9, "Host"};
    room.slots[1] = {1, 0, 1, 0, 0, 0, 0, 0, ownClientSlot1, "Ada"};
    return room;
}

}  // namespace

// Each message that moves the state, from each state that matters.
TEST(Session, DispatcherStateTable)
{
    MatchSession *s = NewSession();
    const struct {
        const char *what;
        // The numbers are session states, readable from the row names: 1 saying hello, 2 lobby, 3
        // room, 4 loading, 5 in the match, 7 lost. State 6 is where a refused hello and a match
        // that let this client go end up.
        int from;
        // Put into the stored setup before the frame is fed. Bit 1 marks a late join and decides
        // what notice 3 with detail 1 does while loading: with the bit the session goes back to
        // the lobby (2), without it the session ends (6).
        uint8_t setupFlags;
        RelayBytes frame;
        int to;
        int event;  // 0 none
    } rows[] = {
        {"welcome", 1, 0, RelayCodec_Welcome(5, "r", "m"), 2, MATCH_EVENT_WELCOME},
        {"refusal while saying hello", 1, 0, RelayCodec_Notice(21, 0, ""), 6, MATCH_EVENT_NOTICE},
        {"a notice in the lobby", 2, 0, RelayCodec_Notice(22, 0, ""), 2, MATCH_EVENT_NOTICE},
        {"room state in the lobby", 2, 0, RelayCodec_RoomState(Room(3, 1)), 3, MATCH_EVENT_ROOM_STATE},
        {"room state while loading", 4, 0, RelayCodec_RoomState(Room(3, 1)), 4, MATCH_EVENT_ROOM_STATE},
        {"room state in the match", 5, 0, RelayCodec_RoomState(Room(3, 1)), 5, MATCH_EVENT_ROOM_STATE},
        {"match setup in a room", 3, 0, RelayCodec_MatchSetup(MatchSetupFor(1)), 4, MATCH_EVENT_MATCH_SETUP},
        {"go while loading", 4, 0, RelayCodec_Go(0), 5, MATCH_EVENT_GO},
        {"game under way while loading a late join", 4, 1, RelayCodec_Notice(3, 1, ""), 2, MATCH_EVENT_NOTICE},
        {"game under way while loading", 4, 0, RelayCodec_Notice(3, 1, ""), 6, MATCH_EVENT_NOTICE},
        {"let go in the match", 5, 0, RelayCodec_Notice(3, 1, ""), 6, MATCH_EVENT_NOTICE},
        {"reason 3 detail 0 in the match", 5, 0, RelayCodec_Notice(3, 0, ""), 5, MATCH_EVENT_NOTICE},
        {"a refused start in a room", 3, 0, RelayCodec_Notice(26, 0, ""), 3, MATCH_EVENT_NOTICE},
        {"the maker left the room", 3, 0, RelayCodec_Notice(10, 0, ""), 2, MATCH_EVENT_NOTICE},
        {"the maker left the match", 5, 0, RelayCodec_Notice(10, 0, ""), 5, MATCH_EVENT_NOTICE},
        {"nothing read once lost", 7, 0, RelayCodec_Welcome(5, "r", "m"), 7, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // One session serves the whole table, so it is cleared first and the starting state set
        // after; in the other order the clear would undo the row's own values.
        MatchSession_Clear(s);
        s->state = row.from;
        // Client 5 sits in slot 1 of the rooms from Room(), so a room state finds a seat for this
        // session.
        s->ownClientId = 5;
        s->setup.flags = row.setupFlags;
        int rc = Feed(s, row.frame);
        // Even a notice that ends the session returns 0, because it was read and handled. A lost
        // session returns -1 and queues no event, though the welcome it is fed is well formed.
        EXPECT_EQ(rc, row.from == 7 ? -1 : 0);
        EXPECT_EQ(s->state, row.to);
        int32_t e = 0;
        EXPECT_EQ(MatchSession_PopEvent(s, &e), row.event ? 1 : 0);
        if (row.event) {
            EXPECT_EQ(e, row.event);
        }
    }
}

TEST(Session, StartKeepsTheTrimmedNameAndQueuesTheHello)
{
    MatchSession *s = NewSession();
    // Spaces and tabs go from both ends while the space inside stays: " \tAda Lo \t" becomes "Ada
    // Lo".
    HelloRecord hello = Hello(" \tAda Lo \t");
    MatchSession_Start(s, &hello);
    EXPECT_EQ(s->state, MATCH_SESSION_HELLO);
    EXPECT_STREQ(s->ownName, "Ada Lo");
    // 255 means no slot. Both places that hold the slot must start there, since 0 would name a
    // real seat.
    EXPECT_EQ(s->ownSlot, 255);
    EXPECT_EQ(s->matchStatus.slot, 255);
    auto sent = Sent(s);
    ASSERT_EQ(sent.size(), 1u);
    // A frame is one type byte, a two-byte length with the low byte first, then the payload, so
    // index 0 is the message type and index 3 the first payload byte.
    EXPECT_EQ(sent[0][0], MSG_HELLO);
}

TEST(Session, RoomStatesByRevisionAndOwnSlot)
{
    MatchSession *s = NewSession();
    s->state = MATCH_SESSION_LOBBY;
    s->ownClientId = 5;
    ASSERT_EQ(Feed(s, RelayCodec_RoomState(Room(3, 4))), 0);
    // The own slot is found by looking for ownClientId among the room's slots; client 5 is in slot
    // 1.
    EXPECT_EQ(s->ownSlot, 1);
    EXPECT_EQ(s->room.revision, 4u);
    // A lower revision of the same room is ignored; the same one is taken.
    ASSERT_EQ(Feed(s, RelayCodec_RoomState(Room(3, 3, 0))), 0);
    EXPECT_EQ(s->room.revision, 4u);
    // The ignored record had client 0 in slot 1, so taking any of it would have turned the own
    // slot to 255.
    EXPECT_EQ(s->ownSlot, 1);
    ASSERT_EQ(Feed(s, RelayCodec_RoomState(Room(3, 4, 0))), 0);
    // The same revision is taken again, and in this record client 5 holds no seat.
    EXPECT_EQ(s->ownSlot, 255);
    int32_t e, events = 0;
    while (MatchSession_PopEvent(s, &e)) events++;
    // Three frames were fed but two events came: a room state dropped for its revision is not
    // announced.
    EXPECT_EQ(events, 2);
    // While loading the record is stored but the slot and state stay.
    s->state = MATCH_SESSION_LOADING;
    // Slot 2 differs from the 1 that a search for client 5 would give, so a slot worked out anew
    // while loading would show.
    s->ownSlot = 2;
    // Revision 1 is below the stored 4 and is still taken, because revisions are compared only
    // within one room id and this is room 4, not 3.
    ASSERT_EQ(Feed(s, RelayCodec_RoomState(Room(4, 1))), 0);
    EXPECT_EQ(s->room.roomId, 4u);
    EXPECT_EQ(s->ownSlot, 2);
    EXPECT_EQ(s->state, MATCH_SESSION_LOADING);
}

// Slots 8 and above in the setup all become 255, the one watching value.
TEST(Session, SetupSlotOfEightOrMoreMeansWatching)
{
    // 7 is the last real slot and 8 the first value past it; 200 and 255 show that the whole upper
    // range is folded, not just the edge.
    for (uint8_t slot : {uint8_t(7), uint8_t(8), uint8_t(200), uint8_t(255)}) {
        MatchSession *s = NewSession();
        s->state = MATCH_SESSION_ROOM;
        ASSERT_EQ(Feed(s, RelayCodec_MatchSetup(MatchSetupFor(slot))), 0);
        EXPECT_EQ(s->ownSlot, slot < 8 ? slot : 255);
        // The stored setup is corrected along with the session's own slot, so code reading either
        // one sees the same value.
        EXPECT_EQ(s->setup.ownSlot, slot < 8 ? slot : 255);
    }
}

TEST(Session, PingPongAndQuiet)
{
    MatchSession *s = NewSession();
    ToMatch(s);
    ASSERT_EQ(Feed(s, RelayCodec_Ping(MSG_PING, 7, 123456), 5000), 0);
    auto pongs = SentOfType(s, MSG_PONG);
    ASSERT_EQ(pongs.size(), 1u);
    // The pong repeats the ping's id and time unchanged. Payloads are compared because the type
    // byte differs between the two frames.
    EXPECT_EQ(Payload(pongs[0]), Payload(RelayCodec_Ping(MSG_PONG, 7, 123456)));
    ASSERT_EQ(Feed(s, RelayCodec_Ping(MSG_PONG, 1, 4990), 5000), 0);
    // The ping time is the time of arrival less the time carried in the pong: 5000 - 4990 = 10.
    EXPECT_EQ(s->pingMs, 10u);
    ASSERT_EQ(Feed(s, RelayCodec_Ping(MSG_PONG, 1, 1000), 100000), 0);
    // 100000 - 1000 is 99000, which is held at 65535.
    EXPECT_EQ(s->pingMs, 65535u);
    ASSERT_EQ(Feed(s, RelayCodec_Ping(MSG_PONG, 1, 7000), 7000), 0);
    // A pong arriving in the same millisecond gives 0, which is raised to 1.
    EXPECT_EQ(s->pingMs, 1u);
    // Quiet is measured from the last frame fed, here at 7000, even though an earlier one was fed
    // at 100000. At 9999 ms without a frame the line is not yet quiet; at 10000 ms it is.
    EXPECT_FALSE(MatchSession_IsQuiet(s, 7000 + 9999));
    EXPECT_TRUE(MatchSession_IsQuiet(s, 7000 + 10000));
    // Pings every 2 s.
    MatchSession_Ping(s, 20000);
    // 1999 ms after the last ping, so this call queues nothing; the calls at 20000 and 22000 make
    // the two counted below.
    MatchSession_Ping(s, 21999);
    MatchSession_Ping(s, 22000);
    EXPECT_EQ(SentOfType(s, MSG_PING).size(), 2u);
}

TEST(Session, SeventeenEventsKeepTheLastSixteen)
{
    MatchSession *s = NewSession();
    for (int i = 1; i <= 17; i++) MatchSession_PushEvent(s, i);
    int32_t e;
    // The seventeenth push drops event 1, the oldest, and the other sixteen come out in the order
    // they went in.
    for (int want = 2; want <= 17; want++) {
        ASSERT_EQ(MatchSession_PopEvent(s, &e), 1);
        EXPECT_EQ(e, want);
    }
    EXPECT_EQ(MatchSession_PopEvent(s, &e), 0);
}

// A catch-up in one read: the setup, the go and twenty turns. The setup's
// event is pushed out, and the count of setups still says one came: taken
// before the events popped, once; with its event still queued, it waits
// for that event.
TEST(Session, ASetupWhoseEventWasPushedOutIsStillTaken)
{
    MatchSession *s = NewSession();
    HelloRecord hello = Hello("Ada");
    MatchSession_Start(s, &hello);
    ASSERT_EQ(Feed(s, RelayCodec_Welcome(5, "relay", "hi")), 0);
    // The caller's own count of the setups it has taken. MatchSession_TakeSetup compares it with
    // the session's setupsTaken and moves it on when it answers 1, which is why a setup is handed
    // out once.
    uint32_t seen = 0;
    ASSERT_EQ(Feed(s, RelayCodec_MatchSetup(MatchSetupFor(1, 3, 1))), 0);
    // The last argument tells whether the caller is at the setup's event: 0 when it asks before
    // popping events, 1 when that event was just popped.
    EXPECT_EQ(MatchSession_TakeSetup(s, &seen, 0), 0);  // its event is queued: taken in its turn
    ASSERT_EQ(Feed(s, RelayCodec_Go(0)), 0);
    for (uint32_t turn = 0; turn < 20; turn++) ASSERT_EQ(Feed(s, RelayCodec_TurnBundle(turn, 1, {})), 0);
    ASSERT_EQ(s->eventCount, MATCH_EVENTS);
    // The queue is full at this point, so a scan from index 0 covers each live event wherever the
    // head of the ring stands. The welcome, setup and go came first and were pushed out by the
    // turns' events.
    for (int i = 0; i < s->eventCount; i++) ASSERT_NE(s->events[i], MATCH_EVENT_MATCH_SETUP);
    EXPECT_EQ(MatchSession_TakeSetup(s, &seen, 0), 1);
    EXPECT_EQ(seen, 1u);
    EXPECT_EQ(MatchSession_TakeSetup(s, &seen, 0), 0);
    // Asking as if at the event gives nothing either, because seen already equals the session's
    // count.
    EXPECT_EQ(MatchSession_TakeSetup(s, &seen, 1), 0);

    // A second setup whose event is still queued: at its event, once.
    ASSERT_EQ(Feed(s, RelayCodec_MatchSetup(MatchSetupFor(1))), 0);
    EXPECT_EQ(MatchSession_TakeSetup(s, &seen, 0), 0);
    EXPECT_EQ(MatchSession_TakeSetup(s, &seen, 1), 1);
    EXPECT_EQ(MatchSession_TakeSetup(s, &seen, 1), 0);
    // A new connection counts from nothing again.
    MatchSession_Start(s, &hello);
    // The session's count is back at 0; seen belongs to the caller and is out of reach of
    // MatchSession_Start.
    EXPECT_EQ(s->setupsTaken, 0u);
}

// A ping whose pong finds the send queue full: the peer stopped reading,
// which is not a message this end could not read.
TEST(Session, APongThatFindsTheQueueFullSaysSo)
{
    MatchSession *s = NewSession();
    s->state = MATCH_SESSION_PLAYING;
    // The byte count is set by hand to stand for a nearly full queue without filling it. With 14
    // bytes free the pong is refused; with 15 it fits exactly, so a frame may end right at the
    // limit.
    s->outgoingBytes = MATCH_OUT_BYTES - 14;  // a pong is 15 bytes
    // -2 means the frame was understood but the answer could not be queued; -1 below means the
    // frame itself could not be read. A caller can tell a stalled peer from a bad message by this.
    EXPECT_EQ(Feed(s, RelayCodec_Ping(MSG_PING, 7, 123456)), -2);
    s->outgoingBytes = MATCH_OUT_BYTES - 15;
    EXPECT_EQ(Feed(s, RelayCodec_Ping(MSG_PING, 7, 123456)), 0);
    EXPECT_EQ(Feed(s, RelayBytes{MSG_PING, 1, 0, 0}), -1);  // a ping that cannot be read
}

TEST(Session, ChatRingDropsTheOldest)
{
    MatchSession *s = NewSession();
    s->state = MATCH_SESSION_ROOM;
    for (int i = 0; i < 9; i++) ASSERT_EQ(Feed(s, RelayCodec_Chat(0, 1, "Bo", "line " + std::to_string(i))), 0);
    EXPECT_STREQ(s->lastChat.text, "line 8");
    ChatLine line;
    ASSERT_EQ(MatchSession_PopChat(s, &line), 1);
    EXPECT_STREQ(line.text, "line 1");
    int rest = 0;
    while (MatchSession_PopChat(s, &line)) rest++;
    EXPECT_EQ(rest, 7);
}

TEST(Session, MapRequestsOnceEachAtMostThirtyTwo)
{
    MatchSession *s = NewSession();
    s->state = MATCH_SESSION_ROOM;
    // Requests are queued only when the own client id equals the room's hostId, so both are set to
    // 9.
    s->ownClientId = 9;
    s->room.hostId = 9;
    uint8_t fp[32] = {1};
    ASSERT_EQ(Feed(s, RelayCodec_MapRequest(4, fp, 0)), 0);
    // Same client, fingerprint and offset as the request before: it succeeds but takes no second
    // place in the queue.
    ASSERT_EQ(Feed(s, RelayCodec_MapRequest(4, fp, 0)), 0);
    EXPECT_EQ(s->mapRequestCount, 1);
    // 39 further offsets make 40 different requests. Those past the thirty-second are dropped, and
    // the feed still returns 0, so a flood of requests does not end the session.
    for (uint32_t i = 1; i < 40; i++) ASSERT_EQ(Feed(s, RelayCodec_MapRequest(4, fp, i * MATCHMSG_CHUNK)), 0);
    EXPECT_EQ(s->mapRequestCount, 32);
    MapRequestRecord r;
    ASSERT_EQ(MatchSession_PopMapRequest(s, &r), 1);
    EXPECT_EQ(r.offset, 0u);
    ASSERT_EQ(MatchSession_PopMapRequest(s, &r), 1);
    EXPECT_EQ(r.offset, MATCHMSG_CHUNK);
    // Not the host: nothing is queued.
    s->room.hostId = 10;
    // 30 requests are still queued after the two pops. Emptying the count makes the check below
    // speak for the next frame alone.
    s->mapRequestCount = 0;
    ASSERT_EQ(Feed(s, RelayCodec_MapRequest(4, fp, 0)), 0);
    EXPECT_EQ(s->mapRequestCount, 0);
}

TEST(Session, MapReception)
{
    MatchSession *s = NewSession();
    s->state = MATCH_SESSION_ROOM;
    uint8_t fp[32] = {7, 7}, other[32] = {8};
    // The last argument is the time the wait begins. A time of 0 is stored as 1, as the next check
    // shows.
    MatchSession_ExpectMap(s, fp, 0);
    EXPECT_EQ(s->mapLastChunkAt, 1u);
    RelayBytes block(MATCHMSG_CHUNK, 0xAB), tail(100, 0xCD);
    uint32_t total = MATCHMSG_CHUNK + 100;
    // A chunk with another map's fingerprint is ignored before any memory is taken for it.
    ASSERT_EQ(Feed(s, RelayCodec_MapChunk(0, other, total, 0, block)), 0);
    EXPECT_EQ(s->mapBlob, nullptr);
    // The last block comes first: unlike snapshot chunks, map blocks are taken in any order and
    // put at their own offset.
    ASSERT_EQ(Feed(s, RelayCodec_MapChunk(0, fp, total, MATCHMSG_CHUNK, tail), 2000), 0);
    EXPECT_EQ(s->mapReceived, 100u);
    // Blocks are asked for by byte offset, not by index.
    EXPECT_EQ(MatchSession_MapBlockReceived(s, MATCHMSG_CHUNK), 1);
    EXPECT_EQ(MatchSession_MapBlockReceived(s, 0), 0);
    ASSERT_EQ(Feed(s, RelayCodec_MapChunk(0, fp, total, MATCHMSG_CHUNK, tail), 2000), 0);  // again: ignored
    // Had the repeated block been counted, this would be 200 and the transfer would look complete
    // while the first block was still missing.
    EXPECT_EQ(s->mapReceived, 100u);
    ASSERT_EQ(Feed(s, RelayCodec_MapChunk(0, fp, total, 0, block), 2500), 0);
    EXPECT_EQ(s->mapReceived, total);
    EXPECT_EQ(s->mapBlob[0], 0xAB);
    EXPECT_EQ(s->mapBlob[total - 1], 0xCD);
    EXPECT_EQ(s->mapLastChunkAt, 2500u);
    // Another total fails the transfer; a total of 0 says nothing comes.
    ASSERT_EQ(Feed(s, RelayCodec_MapChunk(0, fp, total + 1, 0, block)), 0);
    EXPECT_EQ(s->mapFailed, 1);
    // Expecting the map again starts a new transfer after the failed one.
    MatchSession_ExpectMap(s, fp, 10);
    ASSERT_EQ(Feed(s, RelayCodec_MapChunk(0, fp, 0, 0, {})), 0);
    EXPECT_EQ(s->mapNothingSent, 1);
    MatchSession_ResetMapTransfer(s);
}

// Bulk senders stop 16451 bytes short of 128 KiB; order bundles go on.
TEST(Session, MapChunksHeldNearHalfTheQueueWhileBundlesGo)
{
    MatchSession *s = NewSession();
    s->state = MATCH_SESSION_ROOM;
    RelayBytes filler = RelayCodec_Chat(0, 1, "Bo", std::string(200, 'x'));
    // Fills until one more chat frame would leave less than 16451 bytes below the bulk limit. That
    // is one block of 16384 plus 67 bytes, so exactly one map chunk can still go.
    while (s->outgoingBytes + filler.size() + 16451 <= MATCH_BULK_BYTES)
        ASSERT_EQ(MatchSession_Queue(s, filler.data(), filler.size()), 0);
    ASSERT_EQ(MatchSession_CanSendMapChunk(s), 1);
    static uint8_t data[MATCHMSG_CHUNK];
    MapChunkRecord chunk{};
    chunk.total = MATCHMSG_CHUNK;
    chunk.length = MATCHMSG_CHUNK;
    chunk.data = data;
    ASSERT_EQ(MatchSession_SendMapChunk(s, &chunk), 0);
    // Less than one chat frame and the few bytes of slack are left after that chunk, far too
    // little for another.
    EXPECT_EQ(MatchSession_CanSendMapChunk(s), 0);
    uint64_t before = s->outgoingBytes;
    EXPECT_EQ(MatchSession_SendMapChunk(s, &chunk), -1);
    // A refused chunk adds no bytes, so no part of a frame can reach the peer.
    EXPECT_EQ(s->outgoingBytes, before);
    // In the match the same fill leaves room for order bundles up to 256 KiB.
    s->state = MATCH_SESSION_PLAYING;
    uint8_t order[1000] = {1};
    const uint8_t *orders[1] = {order};
    uint16_t lengths[1] = {1000};
    int bundles = 0;
    while (MatchSession_SendOrders(s, orders, lengths, 1) == 0) bundles++;
    // About 128 KiB lies between the bulk limit and the full queue, and each bundle takes a little
    // over 1000 bytes, so well over a hundred fit.
    EXPECT_GT(bundles, 100);
    EXPECT_LE(s->outgoingBytes, MATCH_OUT_BYTES);
    // The refused last bundle used up no sequence number; the numbers sent have no gap.
    EXPECT_EQ(s->orderSequence, uint32_t(bundles));
}

TEST(Session, SendersRefuseTheWrongStateAndLeaveNothing)
{
    MatchSession *s = NewSession();
    s->state = MATCH_SESSION_LOBBY;
    EXPECT_EQ(MatchSession_SendStart(s), -1);
    EXPECT_EQ(MatchSession_SendSync(s, 0, 0, 0), -1);
    EXPECT_EQ(MatchSession_SendSlotAction(s, 8, 1, 0), -1);
    RoomActionRecord a{};
    a.action = 6;
    s->state = MATCH_SESSION_ROOM;
    s->ownSlot = 255;
    EXPECT_EQ(MatchSession_SendRoomAction(s, &a), -1);
    EXPECT_EQ(MatchSession_SendSlotAction(s, 2, 4, 0), -1);
    // Refusals happen before anything is queued, so five refused calls leave the count at 0.
    EXPECT_EQ(s->outgoingBytes, 0u);
    s->ownSlot = 3;
    // Asks for slot 0 although the own slot is 3, to show that the sender puts in its own seat.
    a.slot = 0;
    ASSERT_EQ(MatchSession_SendRoomAction(s, &a), 0);
    auto sent = Sent(s);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][3], 6);
    EXPECT_EQ(sent[0][4], 3);  // the own slot, whatever was asked
}

TEST(Session, LeaveClearsTheRoomAndTheRing)
{
    MatchSession *s = NewSession();
    ToMatch(s, 1);
    ASSERT_EQ(Feed(s, RelayCodec_TurnBundle(0, 4, {})), 0);
    ASSERT_EQ(MatchSession_Leave(s), 0);
    EXPECT_EQ(s->state, MATCH_SESSION_LOBBY);
    EXPECT_EQ(s->ownSlot, 255);
    EXPECT_EQ(MatchSession_TurnsBuffered(s), 0u);
    // Events from the match may still be queued ahead, so the queue is drained and the last one
    // compared.
    int32_t e = 0, last = 0;
    while (MatchSession_PopEvent(s, &e)) last = e;
    EXPECT_EQ(last, MATCH_EVENT_LEFT_ROOM);
    EXPECT_EQ(SentOfType(s, MSG_LEAVE).size(), 1u);
}

// The relay closes a room whose maker left and lets the others go: the
// session forgets the room as when leaving it, and sends nothing.
TEST(Session, TheMakerLeavingEndsTheRoomHere)
{
    MatchSession *s = NewSession();
    s->state = MATCH_SESSION_LOBBY;
    s->ownClientId = 5;
    ASSERT_EQ(Feed(s, RelayCodec_RoomState(Room(3, 1))), 0);
    ASSERT_EQ(s->ownSlot, 1);
    ASSERT_EQ(Feed(s, RelayCodec_Notice(10, 0, "")), 0);
    EXPECT_EQ(s->state, MATCH_SESSION_LOBBY);
    EXPECT_EQ(s->ownSlot, 255);
    EXPECT_EQ(s->room.roomId, 0u);
    EXPECT_EQ(s->room.slots[0].kind, 0);
    // The notice is kept when the room is cleared, so the reason can still be read afterwards.
    EXPECT_EQ(s->notice.reason, 10);
    EXPECT_TRUE(SentOfType(s, MSG_LEAVE).empty());
    EXPECT_EQ(MatchSession_SendStart(s), -1);  // no room to start
}

TEST(Session, ResignOncePerSetup)
{
    MatchSession *s = NewSession();
    ToMatch(s, 2);
    EXPECT_EQ(MatchSession_SendResign(s), 0);
    // A repeated resign reports success but queues nothing, so a caller need not remember that it
    // already resigned.
    EXPECT_EQ(MatchSession_SendResign(s), 0);
    auto sent = SentOfType(s, MSG_ROOM_ACTION);
    ASSERT_EQ(sent.size(), 1u);
    // The payload is the action 5, then the own slot 2, then the value 1.
    EXPECT_EQ(sent[0][3], 5);
    EXPECT_EQ(sent[0][4], 2);
    EXPECT_EQ(sent[0][5], 1);
    // A new setup allows one resign again.
    ToMatch(s, 2);
    EXPECT_EQ(MatchSession_SendResign(s), 0);
    EXPECT_EQ(SentOfType(s, MSG_ROOM_ACTION).size(), 1u);
}

// ---- the turn ring ----

TEST(SessionTurns, FiveEmptyTurnsThenARealOne)
{
    MatchSession *s = NewSession();
    ToMatch(s);
    ASSERT_EQ(Feed(s, RelayCodec_TurnBundle(0, 5, {})), 0);
    ASSERT_EQ(Feed(s, RelayCodec_TurnBundle(5, 1, {{1, {{9, 9, 9}}}})), 0);
    // Counts turns, not bundles: the run of 5 and the single turn make 6.
    EXPECT_EQ(MatchSession_TurnsBuffered(s), 6u);
    // 0 means the next turn is there and empty, while -1, seen at the end, means no turn has come.
    // Mixing them up would make an idle turn look like a stall.
    EXPECT_EQ(MatchSession_HeadTurnOrderCount(s), 0);
    static TurnBundle t;
    // A run stored as one bundle is handed out one turn at a time, each with its own number.
    for (uint32_t want = 0; want < 5; want++) {
        ASSERT_EQ(MatchSession_PopTurn(s, &t), 1);
        EXPECT_EQ(t.turn, want);
        EXPECT_EQ(t.entryCount, 0);
        // startTurn moves with each pop and names the next turn to be taken.
        EXPECT_EQ(s->startTurn, want + 1);
    }
    EXPECT_EQ(MatchSession_HeadTurnOrderCount(s), 1);
    ASSERT_EQ(MatchSession_PopTurn(s, &t), 1);
    EXPECT_EQ(t.turn, 5u);
    ASSERT_EQ(t.entryCount, 1);
    EXPECT_EQ(t.entries[0].slot, 1);
    ASSERT_EQ(t.entries[0].orderCount, 1);
    EXPECT_EQ(RelayBytes(t.entries[0].orders[0], t.entries[0].orders[0] + t.entries[0].lengths[0]), RelayBytes({9, 9, 9}));
    EXPECT_EQ(MatchSession_PopTurn(s, &t), 0);
    EXPECT_EQ(MatchSession_HeadTurnOrderCount(s), -1);
    EXPECT_EQ(s->ring.bytesUsed, 0u);
}

// More than the 4 MiB byte store passes through, turn by turn, compacting
// under the turns still held; the bytes come out as they went in.
TEST(SessionTurns, OverFourMegabytesThroughCompaction)
{
    MatchSession *s = NewSession();
    ToMatch(s);
    static TurnBundle t;
    uint32_t stored = 0, popped = 0;
    uint64_t bytesThrough = 0;
    auto turnBytes = [](uint32_t turn) {
        std::vector<RelayTurnEntry> entries;
        for (uint8_t slot = 0; slot < 4; slot++) {
            RelayTurnEntry e{slot, {}};
            // The fill byte depends on turn, slot and place in the list, so bytes moved to the
            // wrong turn show. Turn 40, slot 1, order 2 gives 280 + 3 + 2 = 285, stored as 29.
            for (int k = 0; k < 8; k++) e.orders.push_back(RelayBytes(1000, uint8_t(turn * 7 + slot * 3 + k)));
            entries.push_back(e);
        }
        return entries;
    };
    // 12 MiB is three times the byte store, so the space must be used again several times.
    while (bytesThrough < 12u << 20) {
        // Keep about 40 turns buffered so compaction has to move live data.
        while (stored - popped < 40) {
            ASSERT_EQ(Feed(s, RelayCodec_TurnBundle(stored, 1, turnBytes(stored))), 0) << stored;
            stored++;
            // Four slots with eight orders of 1000 bytes; forty such turns keep about 1.28 MB
            // live.
            bytesThrough += 32000;
        }
        ASSERT_EQ(MatchSession_PopTurn(s, &t), 1);
        ASSERT_EQ(t.turn, popped);
        ASSERT_EQ(t.entryCount, 4);
        for (int i = 0; i < 4; i++)
            for (int k = 0; k < 8; k++) {
                ASSERT_EQ(t.entries[i].lengths[k], 1000);
                // The expected byte is worked out again from the turn number. Looking at the last
                // of the 1000 bytes also catches an order that was cut short or shifted.
                ASSERT_EQ(t.entries[i].orders[k][999], uint8_t(popped * 7 + i * 3 + k));
            }
        popped++;
    }
    EXPECT_LE(s->ring.bytesUsed, MATCH_RING_BYTES);
}

TEST(SessionTurns, OverflowFailsTheDispatch)
{
    MatchSession *s = NewSession();
    ToMatch(s);
    std::vector<RelayTurnEntry> entries;
    for (uint8_t slot = 0; slot < 8; slot++) {
        RelayTurnEntry e{slot, {}};
        for (int k = 0; k < 4; k++) e.orders.push_back(RelayBytes(1000, 1));
        entries.push_back(e);
    }
    uint32_t turn = 0;
    int rc = 0;
    while ((rc = Feed(s, RelayCodec_TurnBundle(turn, 1, entries))) == 0) turn++;
    EXPECT_EQ(rc, -1);
    // Each turn holds 8 x 4 x 1000 = 32000 bytes, and 4194304 / 32000 is 131 whole turns. The next
    // one fails.
    EXPECT_EQ(turn, (4u << 20) / 32000);
    // The turn that did not fit leaves no trace, and those already held stay.
    EXPECT_EQ(MatchSession_TurnsBuffered(s), turn);
    // The header ring has its own limit: 16384 runs of empty turns.
    MatchSession_Clear(s);
    ToMatch(s);
    // These turns carry no order bytes, so the byte store cannot be what runs out. Each run of two
    // takes one header, and the full ring holds 32768 turns in 16384 headers.
    for (uint32_t i = 0; i < MATCH_RING_TURNS; i++) ASSERT_EQ(Feed(s, RelayCodec_TurnBundle(i * 2, 2, {})), 0);
    EXPECT_EQ(Feed(s, RelayCodec_TurnBundle(MATCH_RING_TURNS * 2, 2, {})), -1);
    EXPECT_EQ(MatchSession_TurnsBuffered(s), MATCH_RING_TURNS * 2);
}

TEST(SessionTurns, OnlyWhileLoadingOrPlaying)
{
    MatchSession *s = NewSession();
    s->state = MATCH_SESSION_ROOM;
    // A bundle outside loading and playing is dropped without an error, so one arriving late in a
    // room does not end the session.
    ASSERT_EQ(Feed(s, RelayCodec_TurnBundle(0, 3, {})), 0);
    EXPECT_EQ(MatchSession_TurnsBuffered(s), 0u);
    s->state = MATCH_SESSION_LOADING;
    ASSERT_EQ(Feed(s, RelayCodec_TurnBundle(0, 3, {})), 0);
    EXPECT_EQ(MatchSession_TurnsBuffered(s), 3u);
}

// ---- snapshots ----

TEST(SessionSnapshots, DownloadInOrderOnlyAndOfOneId)
{
    MatchSession *s = NewSession();
    ToMatch(s);
    // The two chunks hold different bytes, so the last byte of the finished download tells that
    // the second one landed in its place.
    RelayBytes a(MATCHMSG_CHUNK, 1), b(500, 2);
    uint32_t total = MATCHMSG_CHUNK + 500;
    // A chunk at 16384 of an id not being received is ignored.
    ASSERT_EQ(Feed(s, RelayCodec_SnapshotChunk({4, 300, total, MATCHMSG_CHUNK, b})), 0);
    EXPECT_EQ(s->downloadBytes, nullptr);
    ASSERT_EQ(Feed(s, RelayCodec_SnapshotNotice(4, 1)), 0);
    // The second value of the notice is the direction: 1 means a snapshot is on its way to this
    // client, 0 that one is asked from it.
    EXPECT_EQ(s->snapshotComing, 1);
    ASSERT_EQ(Feed(s, RelayCodec_SnapshotChunk({4, 300, total, 0, a})), 0);
    EXPECT_EQ(s->downloadReceived, MATCHMSG_CHUNK);
    // Another id at an offset above 0 drops the download.
    ASSERT_EQ(Feed(s, RelayCodec_SnapshotChunk({5, 300, total, MATCHMSG_CHUNK, b})), 0);
    EXPECT_EQ(s->downloadBytes, nullptr);
    EXPECT_EQ(s->downloadTotal, 0u);
    // Out of order drops it too, without an ack.
    ASSERT_EQ(Feed(s, RelayCodec_SnapshotChunk({4, 300, total, 0, a})), 0);
    ASSERT_EQ(Feed(s, RelayCodec_SnapshotChunk({4, 300, total, 0, a})), 0);  // offset 0 again: starts afresh
    EXPECT_EQ(s->downloadReceived, MATCHMSG_CHUNK);
    ASSERT_EQ(Feed(s, RelayCodec_SnapshotChunk({4, 301, total, MATCHMSG_CHUNK, b})), 0);  // another tick
    // Id and offset were right here; the tick alone differs from the first chunk's, and that is
    // enough to drop the download.
    EXPECT_EQ(s->downloadBytes, nullptr);
    EXPECT_TRUE(SentOfType(s, MSG_SNAPSHOT_ACK).empty());
    // Whole and in order.
    ASSERT_EQ(Feed(s, RelayCodec_SnapshotChunk({4, 300, total, 0, a})), 0);
    ASSERT_EQ(Feed(s, RelayCodec_SnapshotChunk({4, 300, total, MATCHMSG_CHUNK, b})), 0);
    EXPECT_EQ(s->downloadComplete, 1);
    EXPECT_EQ(s->downloadBytes[total - 1], 2);
}

TEST(SessionSnapshots, GoInTheMatchDropsASnapshotOfAnotherTick)
{
    MatchSession *s = NewSession();
    ToMatch(s);
    ASSERT_EQ(Feed(s, RelayCodec_SnapshotChunk({4, 300, 2 * MATCHMSG_CHUNK, 0, RelayBytes(MATCHMSG_CHUNK, 1)})), 0);
    ASSERT_EQ(Feed(s, RelayCodec_Go(100)), 0);  // 3 x 100 = 300: kept
    EXPECT_EQ(s->downloadTotal, 2 * MATCHMSG_CHUNK);
    EXPECT_EQ(s->resumed, 1);
    // 3 x 101 = 303 is not the snapshot's tick 300, so the half-received download is dropped and
    // the match starts at turn 101 without it.
    ASSERT_EQ(Feed(s, RelayCodec_Go(101)), 0);
    EXPECT_EQ(s->downloadTotal, 0u);
    EXPECT_EQ(s->startTurn, 101u);
}

TEST(SessionSnapshots, UploadInChunksWithinTheBulkLimit)
{
    MatchSession *s = NewSession();
    ToMatch(s);
    // The upload takes over this buffer, refused or not. The caller must not free or reuse it
    // after the call, which is why a new one is allocated below.
    uint8_t *bytes = static_cast<uint8_t *>(Mem_Alloc(100000));
    memset(bytes, 3, 100000);
    // No request: refused, bytes freed.
    EXPECT_EQ(MatchSession_StartSnapshotUpload(s, bytes, 100000, 600), -1);
    ASSERT_EQ(Feed(s, RelayCodec_SnapshotNotice(9, 0)), 0);
    bytes = static_cast<uint8_t *>(Mem_Alloc(100000));
    memset(bytes, 3, 100000);
    ASSERT_EQ(MatchSession_StartSnapshotUpload(s, bytes, 100000, 600), 0);
    // Starting the upload uses up the request; another upload needs a new notice.
    EXPECT_EQ(s->uploadRequestId, 0u);
    uint32_t queued = MatchSession_PumpSnapshotUpload(s, MATCHMSG_CHUNK);
    // The result counts whole frames with their headers, so it exceeds the 16384 snapshot bytes
    // that uploadSent counts.
    EXPECT_GT(queued, MATCHMSG_CHUNK);
    EXPECT_EQ(s->uploadSent, MATCHMSG_CHUNK);
    while (MatchSession_PumpSnapshotUpload(s, 1u << 20) > 0) EXPECT_LE(s->outgoingBytes, MATCH_BULK_BYTES);
    // The buffer is let go once the last chunk is queued, before the peer has taken it.
    EXPECT_EQ(s->uploadBytes, nullptr);
    auto chunks = SentOfType(s, MSG_SNAPSHOT_CHUNK);
    // Six full chunks carry 98304 bytes and the seventh the remaining 1696.
    ASSERT_EQ(chunks.size(), 7u);
    // A request answered without a snapshot: one empty chunk says none comes.
    ASSERT_EQ(Feed(s, RelayCodec_SnapshotNotice(10, 0)), 0);
    ASSERT_EQ(MatchSession_StartSnapshotUpload(s, nullptr, 0, 0), 0);
    chunks = SentOfType(s, MSG_SNAPSHOT_CHUNK);
    // One and not eight, because SentOfType took the earlier chunks off the queue.
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(Payload(chunks[0]), Payload(RelayCodec_SnapshotChunk({10, 0, 0, 0, {}})));
}

TEST(SessionQueue, WholeFramesOnlyAndTheLimit)
{
    MatchSession *s = NewSession();
    uint8_t frame[3] = {MSG_START, 0, 0};
    EXPECT_EQ(MatchSession_Queue(s, frame, 0), -1);
    ASSERT_EQ(MatchSession_Queue(s, frame, 3), 0);
    uint8_t small[2];
    EXPECT_EQ(MatchSession_PopOutgoing(s, small, sizeof small), 0u);  // does not fit: kept
    EXPECT_EQ(s->outgoingBytes, 3u);
    // Two bytes are less than a frame's header. MatchSession_Queue takes them without looking
    // inside; the damage is noticed when they reach the head of the queue.
    uint8_t broken[2] = {MSG_START, 9};
    ASSERT_EQ(MatchSession_Queue(s, broken, 2), 0);
    uint8_t out[16];
    // The whole frame ahead of the broken one still comes out intact.
    EXPECT_EQ(MatchSession_PopOutgoing(s, out, sizeof out), 3u);
    EXPECT_EQ(MatchSession_PopOutgoing(s, out, sizeof out), 0u);  // a broken head empties the queue
    EXPECT_EQ(s->outgoingBytes, 0u);
    static uint8_t big[MATCH_OUT_BYTES];
    // A queue filled exactly to its limit is accepted; it must be empty beforehand for this to
    // fit.
    EXPECT_EQ(MatchSession_Queue(s, big, MATCH_OUT_BYTES), 0);
    EXPECT_EQ(MatchSession_Queue(s, frame, 3), -1);
}
