/*
 * GoogleTest cases that pin down the byte form of an order, the names of its kinds, and the queue
 * that runs orders tick by tick. The codec tests encode an order, decode it again and compare the
 * whole struct. The queue tests put orders in as local, remote or restored ones, then call
 * Orders_RunDue, which runs what is due and moves the tick on by one. The queue, observer, block
 * flag and unit table are state shared across tests, so the fixture resets the queue side around
 * each test and the builder test undoes its own extra settings.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "battle/orders.h"
#include "units/unit_table.h"

namespace {

std::unique_ptr<Order> MakeOrder(int kind, int units, int32_t x = 0, int32_t z = 0)
{
    auto o = std::make_unique<Order>();
    // Clears padding as well as fields, because the round-trip test compares whole structs with
    // memcmp and stray padding bytes would make equal orders differ.
    std::memset(o.get(), 0, sizeof(Order));
    o->kind = uint8_t(kind);
    o->unitCount = uint16_t(units);
    o->x = x;
    o->z = z;
    o->target = 0xA1B2C3D4u;
    o->type = 0x1234;
    o->argument = 0x8801;
    // The count written above may exceed the array on purpose, as in the 257-unit case; the second
    // condition keeps the fill inside units while unitCount still holds the excessive value.
    for (int i = 0; i < units && i < ORDER_MAX_UNITS; i++) {
        o->units[i] = uint32_t(1000 + i);
        if (kind == ORDER_MOVE_FORMATION) {
            // Offsets cover both signs to exercise signed 16-bit coding: dx runs from 0 down to
            // -765 at i = 255, and dz from -700 up to 575.
            o->formationDx[i] = int16_t(-i * 3);
            o->formationDz[i] = int16_t(i * 5 - 700);
        }
    }
    return o;
}

TEST(OrderCodec, RoundTripsAndRefusals)
{
    struct Case {
        const char *what;
        int kind, units;
        int32_t x, z;
        int encodes;
        // Expected size: 19 bytes of head, 4 per unit handle, and 4 more per unit for a
        // formation's dx and dz pair. So 256 units take 19 + 1024 = 1043 bytes as a move and 19 +
        // 2048 = 2067 as a formation. A refused order expects 0.
        size_t length;
    } cases[] = {
        {"move, no units", ORDER_MOVE, 0, 100, 200, 1, 19},
        {"move, one unit", ORDER_MOVE, 1, 5, 6, 1, 23},
        {"move, 256 units", ORDER_MOVE, 256, 1, 1, 1, 1043},
        {"formation, 256 units", ORDER_MOVE_FORMATION, 256, -16, 32, 1, 2067},
        {"formation, one unit", ORDER_MOVE_FORMATION, 1, 0, 0, 1, 27},
        {"seat kind", ORDER_ALLIANCE, 0, 0, 0, 1, 19},
        {"power code", ORDER_POWER_CODE, 0, -65536, 0, 1, 19},
        {"cloak", ORDER_CLOAK, 3, 0, 0, 1, 31},
        {"negative point", ORDER_ATTACK_GROUND, 2, -123456, -7, 1, 27},
        {"257 units", ORDER_MOVE, 257, 0, 0, 0, 0},
        {"kind 0", ORDER_NONE, 1, 0, 0, 0, 0},
        {"kind 37", 37, 1, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto in = MakeOrder(c.kind, c.units, c.x, c.z);
        std::vector<uint8_t> buf(4096, 0xEE);
        // Starts at a value no case expects, so a refusal passes only if the encoder really writes
        // 0 here.
        size_t length = 99;
        ASSERT_EQ(Order_Encode(in.get(), buf.data(), buf.size(), &length), c.encodes ? 0 : -1);
        EXPECT_EQ(length, c.length);
        if (!c.encodes) continue;
        // Trailing bytes belong to the frame: they are allowed and left.
        auto out = MakeOrder(ORDER_STOP, 0);
        size_t used = 0;
        ASSERT_EQ(Order_Decode(out.get(), buf.data(), length + 5, &used), 0);
        EXPECT_EQ(used, length);
        // The comparison expects a decoded order to have seat and tick at 0. It also covers unused
        // unit slots and the target, type and argument that out was filled with beforehand.
        in->seat = 0;
        in->tick = 0;
        EXPECT_EQ(std::memcmp(in.get(), out.get(), sizeof(Order)), 0);
        // Every shorter payload is refused.
        for (size_t cut : {size_t(0), size_t(18), length - 1}) {
            if (cut >= length) continue;
            EXPECT_EQ(Order_Decode(out.get(), buf.data(), cut, &used), -1) << cut;
            EXPECT_EQ(used, 0u);
        }
    }
}

// Lack of room differs from a refused order: both return -1, but here length gives the size
// needed, 19 + 2 * 4 = 27. A null buffer of size 0 therefore works as a size query.
TEST(OrderCodec, ShortBufferReportsNeededLength)
{
    auto in = MakeOrder(ORDER_MOVE, 2);
    uint8_t small[10];
    size_t length = 0;
    EXPECT_EQ(Order_Encode(in.get(), small, sizeof small, &length), -1);
    EXPECT_EQ(length, 27u);
    EXPECT_EQ(Order_Encode(in.get(), nullptr, 0, &length), -1);
    EXPECT_EQ(length, 27u);
}

TEST(OrderCodec, DecodeRefusesBadHeadsAndReadsPairsOnlyForFormations)
{
    uint8_t bytes[64] = {};
    auto out = MakeOrder(ORDER_STOP, 0);
    size_t used = 1;
    bytes[0] = 0;  // kind 0
    EXPECT_EQ(Order_Decode(out.get(), bytes, 19, &used), -1);
    bytes[0] = 37;
    EXPECT_EQ(Order_Decode(out.get(), bytes, 19, &used), -1);
    bytes[0] = ORDER_MOVE;
    // The count sits in bytes 1 and 2, low byte first: 1 + 1 * 256 = 257, one above the largest
    // count that encodes.
    bytes[1] = 0x01, bytes[2] = 0x01;  // 257 units
    EXPECT_EQ(Order_Decode(out.get(), bytes, sizeof bytes, &used), -1);
    bytes[1] = 3, bytes[2] = 0;  // three units, two handles present
    EXPECT_EQ(Order_Decode(out.get(), bytes, 19 + 8, &used), -1);
    // Byte 2 is still 0, so the count is now 1 and a plain move uses 19 + 4 = 23 bytes, leaving
    // the rest of the buffer unread.
    bytes[1] = 1;
    ASSERT_EQ(Order_Decode(out.get(), bytes, sizeof bytes, &used), 0);
    EXPECT_EQ(used, 23u);
    EXPECT_EQ(out->formationDx[0], 0);
    bytes[0] = ORDER_MOVE_FORMATION;
    // The pair follows the single handle, which ends at byte 22. Low byte first, FE FF is -2 as a
    // signed 16-bit value; byte 26 is still 0, so dz is 7. The order now needs 27 bytes, which is
    // why 26 is refused below.
    bytes[23] = 0xFE, bytes[24] = 0xFF, bytes[25] = 7;  // dx -2, dz 7
    ASSERT_EQ(Order_Decode(out.get(), bytes, sizeof bytes, &used), 0);
    EXPECT_EQ(used, 27u);
    EXPECT_EQ(out->formationDx[0], -2);
    EXPECT_EQ(out->formationDz[0], 7);
    EXPECT_EQ(Order_Decode(out.get(), bytes, 26, &used), -1);
    EXPECT_EQ(Order_Decode(nullptr, bytes, 26, &used), -1);
    EXPECT_EQ(Order_Decode(out.get(), nullptr, 26, &used), -1);
}

// The names the logs print, and a kind outside the table.
TEST(OrderKinds, NamesForTheLog)
{
    // Kind 36 is the last with a name, matching the limit the codec and queue tests enforce. Kind
    // 0 has a name too, although both of those refuse it.
    EXPECT_STREQ(Order_KindName(36), "cloak");
    EXPECT_STREQ(Order_KindName(0), "none");
    EXPECT_STREQ(Order_KindName(33), "move-formation");
    EXPECT_STREQ(Order_KindName(37), "?");
    EXPECT_STREQ(Order_KindName(-1), "?");
}

// ---- The queue ----

struct Seen {
    // Kept in the order the observer is called, so a test can check the running order and not just
    // the number run.
    std::vector<std::pair<int, uint32_t>> runs;  // seat, target
};

void Observe(const Order *o, void *user) { static_cast<Seen *>(user)->runs.push_back({o->seat, o->target}); }

class OrderQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Orders_Reset(0);
        // Hands the queue a pointer to a fixture member, so TearDown has to detach it before the
        // fixture is destroyed.
        Orders_SetObserver(Observe, &seen);
        Orders_SetBlocked(0);
    }
    void TearDown() override
    {
        Orders_SetObserver(nullptr, nullptr);
        Orders_Reset(0);
    }
    // The target serves as a tag by which tests recognise an order later. Orders_QueueLocal
    // replaces the seat and tick given here, while the remote path keeps the seat and only raises
    // a tick that is already past.
    std::unique_ptr<Order> Remote(int seat, uint32_t tick, uint32_t target)
    {
        auto o = MakeOrder(ORDER_STOP, 0);
        o->seat = uint8_t(seat);
        o->tick = tick;
        o->target = target;
        return o;
    }
    Seen seen;
};

TEST_F(OrderQueueTest, RunsBySeatThenSequence)
{
    // Sets the current tick to 10 and the next sequence to 9, so the remote order below gets 9
    // while the restored ones bring their own 5 and 3.
    Orders_ResetAt(10, 0, 9);
    // Seat 2 with sequence 5 still runs after seat 1 with sequence 9.
    ASSERT_EQ(Orders_RestoreSlot(Remote(2, 10, 25).get(), 5), 0);
    ASSERT_EQ(Orders_QueueRemote(Remote(1, 10, 19).get()), 0);  // sequence 9, slot 1
    // Seat 1 sequence 3 sits in the highest slot yet runs before sequence 9.
    ASSERT_EQ(Orders_RestoreSlot(Remote(1, 10, 13).get(), 3), 0);
    ASSERT_EQ(Orders_QueueRemote(Remote(1, 11, 111).get()), 0);
    // Runs the three orders for tick 10 and moves to 11; the order for tick 11 waits for the next
    // call.
    EXPECT_EQ(Orders_RunDue(), 3);
    std::vector<std::pair<int, uint32_t>> want = {{1, 13}, {1, 19}, {2, 25}};
    EXPECT_EQ(seen.runs, want);
    EXPECT_EQ(Orders_GetTick(), 11u);
    EXPECT_EQ(Orders_PendingCount(), 1);
    EXPECT_EQ(Orders_RunDue(), 1);
    EXPECT_EQ(Orders_RunDue(), 0);  // nothing due still advances
    EXPECT_EQ(Orders_GetTick(), 13u);
}

TEST_F(OrderQueueTest, LateRemoteOrdersRunNowAndLocalOrdersGetTheDelay)
{
    Orders_ResetAt(120, 0, 0);
    ASSERT_EQ(Orders_QueueRemote(Remote(3, 100, 1).get()), 0);
    ASSERT_EQ(Orders_QueueRemote(Remote(3, 130, 2).get()), 0);
    Order got;
    ASSERT_EQ(Orders_GetSlot(0, &got, nullptr), 1);
    // Tick 100 is already past at 120, so the order is raised to the current tick; 130 lies ahead
    // and stays as it is.
    EXPECT_EQ(got.tick, 120u);
    ASSERT_EQ(Orders_GetSlot(1, &got, nullptr), 1);
    EXPECT_EQ(got.tick, 130u);
    EXPECT_EQ(Orders_RunDue(), 1);

    // Drops the order still waiting for tick 130, returns to tick 0 and sets a delay of 2 for
    // local orders. The order queued next is thus due at 0 + 2 = 2, so the calls for ticks 0 and 1
    // run nothing and the third runs it.
    Orders_Reset(2);
    ASSERT_EQ(Orders_QueueLocal(4, Remote(1, 0, 7).get()), 0);
    ASSERT_EQ(Orders_GetSlot(0, &got, nullptr), 1);
    EXPECT_EQ(got.tick, 2u);
    EXPECT_EQ(got.seat, 4);
    EXPECT_EQ(Orders_RunDue() + Orders_RunDue(), 0);
    EXPECT_EQ(Orders_RunDue(), 1);
}

TEST_F(OrderQueueTest, RefusalsChangeNothing)
{
    auto bad = Remote(1, 0, 0);
    struct Case {
        const char *what;
        int seat, kind, units;
    } cases[] = {{"seat 0", 0, ORDER_STOP, 0}, {"seat 9", 9, ORDER_STOP, 0},   {"kind 0", 1, 0, 0},
                 {"kind 37", 1, 37, 0},        {"257 units", 1, ORDER_MOVE, 257}};
    // The last kind is still one.
    auto last = Remote(1, 0, 0);
    last->kind = 36;
    EXPECT_EQ(Orders_QueueRemote(last.get()), 0);
    // Empties the queue and returns the sequence to 0 after the accepted order, since the loop
    // checks for exactly those values.
    Orders_Reset(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bad->seat = uint8_t(c.seat);
        bad->kind = uint8_t(c.kind);
        bad->unitCount = uint16_t(c.units);
        EXPECT_EQ(Orders_QueueRemote(bad.get()), -1);
        EXPECT_EQ(Orders_RestoreSlot(bad.get(), 4), -1);
        EXPECT_EQ(Orders_PendingCount(), 0);
        // A refused order must not use up a sequence number, or later orders would be numbered
        // differently.
        EXPECT_EQ(Orders_GetNextSequence(), 0u);
    }
    EXPECT_EQ(Orders_QueueRemote(nullptr), -1);
    EXPECT_EQ(Orders_QueueLocal(1, nullptr), -1);
    EXPECT_EQ(Orders_GetSlot(-1, nullptr, nullptr), 0);
    EXPECT_EQ(Orders_GetSlot(512, nullptr, nullptr), 0);
}

TEST_F(OrderQueueTest, FullQueueOverwritesNothing)
{
    // Filling from a fresh reset makes slot, sequence and target all equal i, so the loop at the
    // end can spot any overwritten entry. Seats cycle through 1 to 8.
    for (int i = 0; i < ORDER_QUEUE_SLOTS; i++) ASSERT_EQ(Orders_QueueRemote(Remote(1 + i % 8, 5, uint32_t(i)).get()), 0);
    EXPECT_EQ(Orders_QueueRemote(Remote(1, 0, 9999).get()), -1);
    EXPECT_EQ(Orders_QueueLocal(1, Remote(1, 0, 9999).get()), -1);
    EXPECT_EQ(Orders_RestoreSlot(Remote(1, 0, 9999).get(), 1), -1);
    EXPECT_EQ(Orders_PendingCount(), ORDER_QUEUE_SLOTS);
    for (int i = 0; i < ORDER_QUEUE_SLOTS; i++) {
        Order o;
        uint32_t seq = 0;
        ASSERT_EQ(Orders_GetSlot(i, &o, &seq), 1);
        EXPECT_EQ(o.target, uint32_t(i));
        EXPECT_EQ(seq, uint32_t(i));
    }
}

TEST_F(OrderQueueTest, ResetAtSetsTickAndSequence)
{
    Orders_ResetAt(600, 0, 37);
    ASSERT_EQ(Orders_QueueLocal(1, Remote(1, 0, 1).get()), 0);
    uint32_t seq = 0;
    ASSERT_EQ(Orders_GetSlot(0, nullptr, &seq), 1);
    EXPECT_EQ(seq, 37u);
    EXPECT_EQ(Orders_GetNextSequence(), 38u);
    EXPECT_EQ(Orders_RunDue(), 1);
    EXPECT_EQ(Orders_GetTick(), 601u);
}

int g_UplinkCalls;
int g_MatchActive;
int MatchActive() { return g_MatchActive; }
// Stands in for sending: it counts the call and reports success with 0.
int Uplink(const Order *)
{
    g_UplinkCalls++;
    return 0;
}

TEST_F(OrderQueueTest, BuildersRouteToQueueOrUplinkAndRefuseWhileBlocked)
{
    // Orders built by the issue functions carry the local player's seat, so those checked below
    // expect seat 3.
    Units_SetLocalPlayer(3);
    ASSERT_EQ(Orders_IssueSeatOrder(ORDER_MANA_GIFT, 65536, 0, 2), 0);
    Order got;
    ASSERT_EQ(Orders_GetSlot(0, &got, nullptr), 1);
    EXPECT_EQ(got.seat, 3);
    EXPECT_EQ(got.kind, ORDER_MANA_GIFT);
    EXPECT_EQ(got.x, 65536);
    EXPECT_EQ(got.unitCount, 0);
    ASSERT_EQ(Orders_IssueOrder(ORDER_POWER_CODE, 1, 2, 5, 0, 16), 0);
    ASSERT_EQ(Orders_GetSlot(1, &got, nullptr), 1);
    EXPECT_EQ(got.target, 5u);  // a seat number, not a slot
    // Slots become handles; a unit of another seat is ordered all the same.
    ASSERT_EQ(Units_ResetTable(3, 100), 0);
    Unit *unit = Units_GetRecord(1), *target = Units_GetRecord(2);
    unit->state = target->state = UNIT_ALIVE;
    unit->handle = 77;
    unit->owner = 5;
    target->handle = 88;
    ASSERT_EQ(Orders_IssueToUnit(ORDER_ATTACK, 1, -3, 4, 2, 0, ORDER_ARG_APPEND), 0);
    ASSERT_EQ(Orders_GetSlot(2, &got, nullptr), 1);
    EXPECT_EQ(got.seat, 3);
    EXPECT_EQ(got.unitCount, 1);
    EXPECT_EQ(got.units[0], 77u);
    EXPECT_EQ(got.units[1], 0u);
    EXPECT_EQ(got.target, 88u);
    EXPECT_EQ(got.x, -3);
    EXPECT_EQ(got.argument, ORDER_ARG_APPEND);
    // A slot without a unit has no handle.
    EXPECT_EQ(Orders_IssueToUnit(ORDER_STOP, -1, 0, 0, -1, 0, 0), -1);
    EXPECT_EQ(Orders_IssueToUnit(ORDER_STOP, 0, 0, 0, -1, 0, 0), -1);
    EXPECT_EQ(Orders_IssueToUnit(ORDER_STOP, 5000, 0, 0, -1, 0, 0), -1);
    Units_Reset();

    Orders_SetBlocked(1);
    EXPECT_EQ(Orders_IssueSeatOrder(ORDER_RESIGN, 0, 0, 0), -1);
    EXPECT_EQ(Orders_IssueOrder(ORDER_RESIGN, 0, 0, 0, 0, 0), -1);
    Orders_SetBlocked(0);
    // Still the three orders issued above: neither the bad slots nor the blocked calls added one.
    EXPECT_EQ(Orders_PendingCount(), 3);

    g_MatchActive = 1;
    Orders_SetMatchUplink(MatchActive, Uplink);
    EXPECT_EQ(Orders_IssueSeatOrder(ORDER_RESIGN, 0, 0, 0), 0);
    EXPECT_EQ(g_UplinkCalls, 1);
    EXPECT_EQ(Orders_PendingCount(), 3);
    // The uplink stays installed, but with no active match the order goes to the local queue
    // again, raising the count from 3 to 4.
    g_MatchActive = 0;
    EXPECT_EQ(Orders_IssueSeatOrder(ORDER_RESIGN, 0, 0, 0), 0);
    EXPECT_EQ(Orders_PendingCount(), 4);
    // The fixture resets neither the uplink nor the local player, so without these two calls they
    // would carry over into later tests.
    Orders_SetMatchUplink(nullptr, nullptr);
    Units_SetLocalPlayer(1);
}

}  // namespace
