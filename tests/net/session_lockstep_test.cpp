// The lockstep over the real order queue, fed turns through the session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle/orders.h"
#include "net/lockstep.h"
#include "session_support.h"

using namespace sessiontest;

namespace {

// One executed order as the observer saw it, cut down to the fields the tests compare. The list
// keeps the order in which they ran.
struct Ran {
    uint8_t seat, kind;
    uint32_t tick;
    uint16_t argument;
};
std::vector<Ran> g_ran;

void Observe(const Order *o, void *) { g_ran.push_back({o->seat, o->kind, o->tick, o->argument}); }

// The one scratch order (they are big); callers copy what they keep.
Order &MakeOrder(uint8_t kind, int units, int32_t x = 100)
{
    static Order o;
    // Clears what the previous call left, including the units of a larger order. The returned
    // reference changes with the next call, so a test that needs two orders at once copies or
    // encodes the first.
    memset(&o, 0, sizeof o);
    o.kind = kind;
    o.x = x;
    o.z = 50;
    o.unitCount = uint16_t(units);
    for (int i = 0; i < units; i++) o.units[i] = uint32_t(0x10000 + i);
    return o;
}

RelayBytes Encode(const Order &o)
{
    uint8_t buf[ORDER_PAYLOAD_MAX];
    size_t n = 0;
    EXPECT_EQ(Order_Encode(&o, buf, sizeof buf, &n), 0);
    return RelayBytes(buf, buf + n);
}

// Turns come in through Feed, Lockstep_Pump moves them from the session into the order queue, and
// RunTicks executes them into g_ran. The player's own orders take the other way, from
// Lockstep_QueueUplink through a pump into bundles that Bundles decodes. The lockstep and the
// order queue are global, so they are reset before and after each test.
class Lockstep : public ::testing::Test {
protected:
    void SetUp() override
    {
        s = NewSession();
        Lockstep_Reset();
        Orders_Reset(0);
        g_ran.clear();
        Orders_SetObserver(Observe, nullptr);
    }
    void TearDown() override
    {
        Orders_SetObserver(nullptr, nullptr);
        Lockstep_Reset();
        Orders_Reset(0);
    }
    void Begin(uint8_t slot = 0, uint32_t startTurn = 0, uint8_t p = 3)
    {
        // The session must be in its match first, because Lockstep_Start takes the slot, the ticks
        // per turn and the start turn from it.
        ToMatch(s, slot, startTurn, p);
        Lockstep_Start(s, s->ownSlot, s->setup.ticksPerTurn, s->startTurn);
    }
    // Runs ticks while the gate allows; returns how many ran.
    int RunTicks(int most = 100000)
    {
        int n = 0;
        // The gate is asked again before each tick. The cap ends the loop should the gate never
        // close.
        while (n < most && Lockstep_MayStep()) {
            Orders_RunDue();
            n++;
        }
        return n;
    }
    // The order bundles sent so far, as order counts.
    std::vector<RelayOrderBundle> Bundles()
    {
        // A later call returns just the bundles sent since the earlier one: the test with 25
        // orders sees sequence 1 and then sequence 2 alone.
        std::vector<RelayOrderBundle> out;
        for (auto &f : SentOfType(s, MSG_ORDER_BUNDLE)) {
            RelayOrderBundle b;
            EXPECT_TRUE(RelayCodec_DecodeOrderBundle(Payload(f), &b));
            out.push_back(b);
        }
        return out;
    }
    MatchSession *s = nullptr;
};

TEST_F(Lockstep, TurnsZeroToFourRunTicksZeroToFourteen)
{
    Begin();
    EXPECT_EQ(Lockstep_MayStep(), 0);  // no tick before turn 0
    EXPECT_EQ(Lockstep_Pump(), 0);
    // One bundle stands for five empty turns starting at turn 0. With three ticks a turn they
    // cover ticks 0 to 14, and the gate shuts at tick 15, where turn 5 would begin.
    ASSERT_EQ(Feed(s, RelayCodec_TurnBundle(0, 5, {})), 0);
    // Turns still waiting in the session count as buffered, so the number is right before the
    // pump.
    EXPECT_EQ(Lockstep_GetTicksBuffered(), 15u);
    EXPECT_EQ(Lockstep_Pump(), 5);
    EXPECT_EQ(Lockstep_GetTurnEndTick(), 15u);
    EXPECT_EQ(RunTicks(), 15);
    EXPECT_EQ(Orders_GetTick(), 15u);
    EXPECT_EQ(Lockstep_MayStep(), 0);
    EXPECT_EQ(Lockstep_GetState()->lastTurn, 4u);
}

TEST_F(Lockstep, StartTurnHundredQueuesAtTickThreeHundred)
{
    // Starting at turn 100 with three ticks a turn sets the order tick to 300. The order below
    // comes from slot 2 and runs as seat 3, since a seat is its slot plus one.
    Begin(1, 100);
    EXPECT_EQ(Orders_GetTick(), 300u);
    EXPECT_EQ(Lockstep_MayStep(), 0);
    ASSERT_EQ(Feed(s, RelayCodec_TurnBundle(100, 1, {{2, {Encode(MakeOrder(ORDER_MOVE, 1))}}})), 0);
    EXPECT_EQ(Lockstep_Pump(), 1);
    EXPECT_EQ(RunTicks(), 3);
    ASSERT_EQ(g_ran.size(), 1u);
    EXPECT_EQ(g_ran[0].tick, 300u);
    EXPECT_EQ(g_ran[0].seat, 3);
}

TEST_F(Lockstep, TwentyFiveOrdersGoAsTwentyThenFive)
{
    Begin();
    // The x value numbers the orders 0 to 24, so that the last check can tell which one opens the
    // second bundle.
    for (int i = 0; i < 25; i++) ASSERT_EQ(Lockstep_QueueUplink(&MakeOrder(ORDER_MOVE, 1, i)), 0);
    Lockstep_Pump();
    Lockstep_Pump();  // the same turn: nothing more goes
    auto b = Bundles();
    ASSERT_EQ(b.size(), 1u);
    // One bundle goes up per turn and holds at most 20 orders here. The other five wait until the
    // turn has moved on.
    EXPECT_EQ(b[0].orders.size(), 20u);
    EXPECT_EQ(b[0].sequence, 1u);
    ASSERT_EQ(Feed(s, RelayCodec_TurnBundle(0, 1, {})), 0);
    Lockstep_Pump();  // takes turn 0: the uplink now counts for turn 1
    Lockstep_Pump();
    b = Bundles();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].orders.size(), 5u);
    EXPECT_EQ(b[0].sequence, 2u);
    // The orders went up in the order they were given.
    Order o;
    size_t used;
    ASSERT_EQ(Order_Decode(&o, b[0].orders[0].data(), b[0].orders[0].size(), &used), 0);
    EXPECT_EQ(o.x, 20);
}

TEST_F(Lockstep, AnOrderOverTheByteAllowanceGoesAlone)
{
    Begin();
    // This has to be a copy, because the MakeOrder call for the stop order overwrites the scratch
    // one.
    Order big = MakeOrder(ORDER_MOVE_FORMATION, 185);
    ASSERT_EQ(Encode(big).size(), 1499u);
    ASSERT_EQ(Lockstep_QueueUplink(&big), 0);
    ASSERT_EQ(Lockstep_QueueUplink(&MakeOrder(ORDER_STOP, 1)), 0);
    Lockstep_Pump();
    auto b = Bundles();
    ASSERT_EQ(b.size(), 1u);
    // An order too large for the allowance still goes, in a bundle of its own, or it would block
    // the queue for good. The small stop order behind it waits.
    EXPECT_EQ(b[0].orders.size(), 1u);
    EXPECT_EQ(b[0].orders[0].size(), 1499u);
    EXPECT_EQ(Lockstep_GetState()->uplinkOrders, 1u);
}

TEST_F(Lockstep, AFullOutgoingQueueKeepsTheOrders)
{
    Begin();
    // At most 40 bytes stay free, too few for a bundle of three orders.
    static uint8_t filler[MATCH_OUT_BYTES - 40] = {};
    ASSERT_EQ(MatchSession_Queue(s, filler, sizeof filler), 0);
    for (int i = 0; i < 3; i++) ASSERT_EQ(Lockstep_QueueUplink(&MakeOrder(ORDER_MOVE, 1, i)), 0);
    Lockstep_Pump();
    EXPECT_EQ(Lockstep_GetState()->uplinkOrders, 3u);
    // The failed attempt is not charged to the turn's allowance, so the second pump can send the
    // three orders within the same turn.
    EXPECT_EQ(Lockstep_GetState()->accountOrders, 0u);
    s->outgoingBytes = 0;
    Lockstep_Pump();
    auto b = Bundles();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].orders.size(), 3u);
    EXPECT_EQ(Lockstep_GetState()->uplinkOrders, 0u);
}

TEST_F(Lockstep, UplinkRefusals)
{
    Order move = MakeOrder(ORDER_MOVE, 1);
    EXPECT_EQ(Lockstep_QueueUplink(&move), -1);  // not active
    // Slot 255 means watching: the lockstep is active but takes no orders.
    Begin(255);
    EXPECT_EQ(Lockstep_IsWatching(), 1);
    EXPECT_EQ(Lockstep_QueueUplink(&move), -1);  // watching
    Lockstep_Reset();
    Begin(0);
    EXPECT_EQ(Lockstep_QueueUplink(nullptr), -1);
    // An unknown kind is refused when it is queued, before it can reach the relay.
    Order bad = MakeOrder(99, 1);
    EXPECT_EQ(Lockstep_QueueUplink(&bad), -1);
    Lockstep_Resign();
    EXPECT_EQ(Lockstep_QueueUplink(&move), -1);  // resigned
    EXPECT_EQ(SentOfType(s, MSG_ROOM_ACTION).size(), 1u);
    // Resigning again is harmless: the room action goes out just the first time.
    Lockstep_Resign();
    EXPECT_EQ(SentOfType(s, MSG_ROOM_ACTION).size(), 0u);
}

// The order builders send through the lockstep once it is registered and active.
TEST_F(Lockstep, BuildersGoThroughTheUplink)
{
    Orders_SetMatchUplink(Lockstep_IsActive, Lockstep_QueueUplink);
    Begin(0);
    EXPECT_EQ(Orders_IssueOrder(ORDER_ALLIANCE, 2, 0, 0, 0, 1), 0);
    // The order is not queued locally. It waits in the uplink and runs when a turn brings it back,
    // at the same tick for each player.
    EXPECT_EQ(Orders_PendingCount(), 0);
    EXPECT_EQ(Lockstep_GetState()->uplinkOrders, 1u);
    // TearDown does not touch the uplink, so without this line the order builders of later tests
    // would still go through the lockstep.
    Orders_SetMatchUplink(nullptr, nullptr);
}

TEST_F(Lockstep, ServerEventsBecomeSeatControlOrders)
{
    Begin();
    // For kind 1 the value picks the argument: 0 gives 0, 1 gives 2 and the 7 here gives 3. Kinds
    // 2 and 4 give 1 whatever the slot, and kind 3 gives no order. Slot 8 lies past the last of
    // the eight slots, 0 to 7, and is dropped.
    const struct {
        uint8_t kind, slot, value;
        int argument;  // -1 no order
    } rows[] = {
        {1, 2, 7, 3}, {1, 4, 0, 0}, {1, 5, 1, 2}, {2, 6, 0, 1}, {4, 7, 0, 1}, {3, 0, 9, -1}, {1, 8, 0, -1},
    };
    // Entries under slot 255 are read as server events, not as encoded player orders.
    RelayTurnEntry events{255, {}};
    for (auto &r : rows) events.orders.push_back(EventBytes(r.kind, r.slot, r.value));
    events.orders.push_back({9, 9});  // not an event: skipped
    ASSERT_EQ(Feed(s, RelayCodec_TurnBundle(0, 1, {events})), 0);
    ASSERT_EQ(Lockstep_Pump(), 1);
    RunTicks();
    std::vector<Ran> want;
    for (auto &r : rows)
        if (r.argument >= 0) want.push_back({uint8_t(r.slot + 1), ORDER_SEAT_CONTROL, 0, uint16_t(r.argument)});
    ASSERT_EQ(g_ran.size(), want.size());
    // The queue runs seat 1 to 8: compare by seat.
    for (auto &w : want) {
        bool found = false;
        for (auto &g : g_ran) found |= g.seat == w.seat && g.kind == w.kind && g.argument == w.argument && g.tick == 0;
        EXPECT_TRUE(found) << "seat " << int(w.seat) << " argument " << w.argument;
    }
}

TEST_F(Lockstep, ForbiddenKindsFromPlayersAreDropped)
{
    Begin();
    // Seat control may come from server events alone; sent by a player it is dropped.
    Order seat = MakeOrder(ORDER_SEAT_CONTROL, 0);
    Order reveal = MakeOrder(ORDER_POWER_CODE, 0);
    // The high byte is set as well, so a check that compared the whole argument with 17 would let
    // this one through.
    reveal.argument = 0x0111;  // code 17 in the low byte
    Order code3 = MakeOrder(ORDER_POWER_CODE, 0);
    code3.argument = 3;
    RelayBytes broken = Encode(MakeOrder(ORDER_MOVE, 2));
    // One byte short, the order does not decode. The next one decodes but leaves a byte unused,
    // which is refused too.
    broken.pop_back();
    RelayBytes longer = Encode(MakeOrder(ORDER_MOVE, 1));
    longer.push_back(0);
    ASSERT_EQ(Feed(s, RelayCodec_TurnBundle(0, 1,
                                            {{1, {Encode(seat), Encode(reveal), Encode(code3), broken, longer,
                                                  Encode(MakeOrder(ORDER_STOP, 1))}}})),
              0);
    Lockstep_Pump();
    RunTicks();
    ASSERT_EQ(g_ran.size(), 2u);
    EXPECT_EQ(g_ran[0].kind, ORDER_POWER_CODE);
    EXPECT_EQ(g_ran[0].argument, 3);
    EXPECT_EQ(g_ran[1].kind, ORDER_STOP);
    EXPECT_EQ(g_ran[1].seat, 2);
}

TEST_F(Lockstep, ARepeatIsDroppedAndAGapLosesTheMatch)
{
    Begin();
    ASSERT_EQ(Feed(s, RelayCodec_TurnBundle(0, 2, {})), 0);
    // The repeated turn carries an order so that a second intake would show up in g_ran. The pump
    // below returns 3, not 4, because repeats are not counted.
    ASSERT_EQ(Feed(s, RelayCodec_TurnBundle(1, 1, {{0, {Encode(MakeOrder(ORDER_STOP, 1))}}})), 0);  // turn 1 again
    ASSERT_EQ(Feed(s, RelayCodec_TurnBundle(2, 1, {})), 0);
    EXPECT_EQ(Lockstep_Pump(), 3);
    RunTicks();
    EXPECT_TRUE(g_ran.empty());
    EXPECT_EQ(Lockstep_GetState()->nextTurn, 3u);
    // A skipped turn cannot be made up for, since its orders would be missing from this battle
    // alone. The session is closed and nextTurn stays at 3.
    ASSERT_EQ(Feed(s, RelayCodec_TurnBundle(5, 1, {})), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Lockstep_Pump(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Match: turn 5 came while 3 was due\n");
    EXPECT_EQ(s->state, MATCH_SESSION_CLOSED);
    EXPECT_EQ(Lockstep_GetState()->nextTurn, 3u);
    char text[128];
    EXPECT_EQ(Lockstep_StatusText(text, sizeof text), 3);
    EXPECT_STREQ(text, "The connection to the game server was lost.");
}

// Runs of turns already played are dropped a pump's share at a time.
TEST_F(Lockstep, LongRunsOfRepeatsAreDroppedInShares)
{
    Begin(0, 200000);
    // Each bundle covers turns 100 to 60099, far below the start turn. Together they make 180000
    // repeats.
    for (int i = 0; i < 3; i++) ASSERT_EQ(Feed(s, RelayCodec_TurnBundle(100, 60000, {})), 0);
    ASSERT_EQ(Feed(s, RelayCodec_TurnBundle(200000, 1, {})), 0);
    EXPECT_EQ(Lockstep_Pump(), 0);
    // The turns left are the 180000 repeats and the one real turn, less one share. Even a pump
    // that takes in no turn makes progress this way.
    EXPECT_EQ(MatchSession_TurnsBuffered(s), 3u * 60000 + 1 - LOCKSTEP_REPEATS_A_PUMP);
    EXPECT_EQ(Lockstep_Pump(), 0);
    // The third pump clears the last repeats and goes on to turn 200000 in the same call.
    EXPECT_EQ(Lockstep_Pump(), 1);
    EXPECT_EQ(Lockstep_GetState()->nextTurn, 200001u);
    EXPECT_EQ(s->state, MATCH_SESSION_PLAYING);
}

TEST_F(Lockstep, IntakeStopsAheadAndWhenTheQueueIsFull)
{
    Begin();
    ASSERT_EQ(Feed(s, RelayCodec_TurnBundle(0, 300, {})), 0);
    // Intake stops 128 turns ahead of the current tick, and the other 172 stay in the session. The
    // 900 buffered ticks count both parts, 384 and 516.
    EXPECT_EQ(Lockstep_Pump(), 128);
    EXPECT_EQ(MatchSession_TurnsBuffered(s), 172u);
    EXPECT_EQ(Lockstep_GetTicksBuffered(), 900u);
    // 64 orders a seat, 8 seats: 512 fill the queue; the next turn waits.
    Lockstep_Reset();
    Orders_Reset(0);
    Begin();
    std::vector<RelayTurnEntry> full;
    for (uint8_t slot = 0; slot < 8; slot++) full.push_back({slot, std::vector<RelayBytes>(64, Encode(MakeOrder(ORDER_STOP, 1)))});
    ASSERT_EQ(Feed(s, RelayCodec_TurnBundle(0, 1, full)), 0);
    ASSERT_EQ(Feed(s, RelayCodec_TurnBundle(1, 1, {{0, {Encode(MakeOrder(ORDER_STOP, 1))}}})), 0);
    EXPECT_EQ(Lockstep_Pump(), 1);
    EXPECT_EQ(Orders_PendingCount(), 512);
    // The queue has no room for the order in turn 1, so the whole turn stays in the session. Once
    // the ticks have run and emptied the queue, the next pump takes it.
    EXPECT_EQ(Lockstep_Pump(), 0);
    RunTicks();
    EXPECT_EQ(Lockstep_Pump(), 1);
}

TEST_F(Lockstep, SyncEveryTickHashEverySixtieth)
{
    Begin();
    Lockstep_SendSync(59, 0);
    Lockstep_SendSync(60, 0xABCDEF);
    auto syncs = SentOfType(s, MSG_SYNC);
    ASSERT_EQ(syncs.size(), 2u);
    RelaySync a, b;
    ASSERT_TRUE(RelayCodec_DecodeSync(Payload(syncs[0]), &a));
    ASSERT_TRUE(RelayCodec_DecodeSync(Payload(syncs[1]), &b));
    // A sync goes out for each tick given, but a tick that is not a multiple of 60 carries
    // 0xFFFFFFFF in place of a hash tick, which marks that there is no hash.
    EXPECT_EQ(a.hashTick, 0xFFFFFFFFu);
    EXPECT_EQ(a.hash, 0u);
    EXPECT_EQ(b.hashTick, 60u);
    EXPECT_EQ(b.hash, 0xABCDEFu);
    EXPECT_EQ(Lockstep_IsSyncTick(120), 1);
    EXPECT_EQ(Lockstep_IsSyncTick(121), 0);
}

TEST_F(Lockstep, ResultOnceWithTheMatchId)
{
    Begin();
    MatchResult r{};
    r.endTick = 900;
    r.seatCount = 1;
    EXPECT_EQ(Lockstep_SendResult(&r), 0);
    // The caller left the id at 0. Lockstep_SendResult writes the match's id into the caller's own
    // record before sending.
    EXPECT_EQ(r.matchId, 77u);
    EXPECT_EQ(Lockstep_ResultSent(), 1);
    EXPECT_EQ(Lockstep_SendResult(&r), -1);
    EXPECT_EQ(SentOfType(s, MSG_RESULT).size(), 1u);
}

TEST_F(Lockstep, ChatEchoes)
{
    // A player: its own line back is dropped, watchers' named lines too.
    Begin(1);
    ASSERT_EQ(Feed(s, RelayCodec_Chat(1, 1, "Ada", "mine")), 0);
    ASSERT_EQ(Feed(s, RelayCodec_Chat(1, 255, "Eve", "a watcher")), 0);
    // The server shares slot 255 with the watchers, and the empty name is what tells them apart.
    ASSERT_EQ(Feed(s, RelayCodec_Chat(1, 255, "", "the server")), 0);
    ASSERT_EQ(Feed(s, RelayCodec_Chat(1, 0, "Bo", "hello")), 0);
    ChatLine line;
    ASSERT_EQ(Lockstep_PopChat(&line), 1);
    EXPECT_STREQ(line.text, "the server");
    ASSERT_EQ(Lockstep_PopChat(&line), 1);
    EXPECT_STREQ(line.text, "hello");
    EXPECT_EQ(Lockstep_PopChat(&line), 0);

    // A watcher sees another watcher's line, and its own line once.
    Lockstep_Reset();
    // Watchers share one slot, so a watcher's own echo cannot be known by its slot. The line it
    // sent is matched by name and text instead, and one sent line cancels one echo: the first
    // "Ada" line below is dropped and the second is shown.
    Begin(255);
    ChatLine out{};
    out.kind = 1;
    out.slot = 255;
    strcpy(out.senderName, "Ada");
    strcpy(out.text, "gg");
    uint8_t frame[512];
    size_t n = MatchMsg_EncodeChat(&out, frame, sizeof frame);
    ASSERT_EQ(Lockstep_SendChat(frame, n), 0);
    // A frame cut short by a byte is refused and nothing is sent.
    EXPECT_EQ(Lockstep_SendChat(frame, n - 1), -1);
    EXPECT_EQ(SentOfType(s, MSG_CHAT).size(), 1u);
    ASSERT_EQ(Feed(s, RelayCodec_Chat(1, 255, "Ada", "gg")), 0);
    ASSERT_EQ(Feed(s, RelayCodec_Chat(1, 255, "Eve", "gg")), 0);
    ASSERT_EQ(Feed(s, RelayCodec_Chat(1, 255, "Ada", "gg")), 0);
    ASSERT_EQ(Lockstep_PopChat(&line), 1);
    EXPECT_STREQ(line.senderName, "Eve");
    ASSERT_EQ(Lockstep_PopChat(&line), 1);
    EXPECT_STREQ(line.senderName, "Ada");
    EXPECT_EQ(Lockstep_PopChat(&line), 0);
}

TEST_F(Lockstep, StatusTexts)
{
    Begin(0);
    char text[64];
    // The return value ranks the text: 0 for none, 1 for waiting, 2 for slowing down and 3 for a
    // match that is over.
    EXPECT_EQ(Lockstep_StatusText(text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    // Slot 2 has an empty name in the setup.
    ASSERT_EQ(Feed(s, RelayCodec_SeatStatus(2, 2, 17)), 0);
    EXPECT_EQ(Lockstep_StatusText(text, sizeof text), 1);
    EXPECT_STREQ(text, "Waiting for a player, 17 s");
    ASSERT_EQ(Feed(s, RelayCodec_SeatStatus(2, 0, 0)), 0);
    ASSERT_EQ(Feed(s, RelayCodec_MatchStatus(1, 3, 1)), 0);
    EXPECT_EQ(Lockstep_StatusText(text, sizeof text), 1);
    EXPECT_STREQ(text, "Waiting for Bo");
    // Slowing: the match status's slot first, then the slowing slots.
    strcpy(s->setup.slots[3].name, "Cy");
    strcpy(s->setup.slots[4].name, "Di");
    ASSERT_EQ(Feed(s, RelayCodec_MatchStatus(0, 3, 1)), 0);
    // Slot 0 is the player's own and is left out of the text. Bo comes first through the match
    // status although slot 1 has no slowing status.
    for (uint8_t slot : {0, 3, 4}) ASSERT_EQ(Feed(s, RelayCodec_SeatStatus(slot, 1, 0)), 0);
    EXPECT_EQ(Lockstep_StatusText(text, sizeof text), 2);
    EXPECT_STREQ(text, "Slowing down to wait for Bo, Cy and Di");
    // Room for 29 characters and the closing zero: the text is cut mid-list, right after the blank
    // that follows "Bo,", and the return value stays the same.
    char small[30];
    EXPECT_EQ(Lockstep_StatusText(small, sizeof small), 2);
    EXPECT_STREQ(small, "Slowing down to wait for Bo, ");
    ASSERT_EQ(Feed(s, RelayCodec_MatchStatus(0, 4, 0)), 0);
    EXPECT_EQ(Lockstep_StatusText(text, sizeof text), 3);
    EXPECT_STREQ(text, "The game stopped: the players' battles no longer agree.");
    // The server's notice takes the place of the earlier text about the battles, although that
    // state still holds.
    ASSERT_EQ(Feed(s, RelayCodec_Notice(3, 1, "")), 0);
    EXPECT_EQ(Lockstep_StatusText(text, sizeof text), 3);
    EXPECT_STREQ(text, "The game server let this game go.");
}

TEST_F(Lockstep, WatcherTexts)
{
    Begin(255);
    RelayRoomState room;
    room.roomId = 3;
    room.revision = 1;
    room.slots.resize(8);
    // The player's own name and the empty one give no line. Names need not be unique, so two
    // watchers called Eve give two lines.
    room.watchers = {"Ada", "Eve", "Eve", ""};
    ASSERT_EQ(Feed(s, RelayCodec_RoomState(room)), 0);
    char text[64];
    std::vector<std::string> lines;
    while (Lockstep_WatcherText("Ada", text, sizeof text)) lines.push_back(text);
    EXPECT_EQ(lines, (std::vector<std::string>{"Eve is watching.", "Eve is watching."}));
    room.revision = 2;
    // The lists are compared by how often a name occurs: Eve goes from two to one, which gives one
    // line for leaving. Arrivals are told before departures.
    room.watchers = {"Ada", "Eve", "Fay"};
    ASSERT_EQ(Feed(s, RelayCodec_RoomState(room)), 0);
    lines.clear();
    while (Lockstep_WatcherText("Ada", text, sizeof text)) lines.push_back(text);
    EXPECT_EQ(lines, (std::vector<std::string>{"Fay is watching.", "Eve stopped watching."}));
}

}  // namespace
