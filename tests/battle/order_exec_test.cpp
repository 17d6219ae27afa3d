// Order execution over the unit API's kit world: each kind reaches the unit
// or seat action it names, refusals change nothing, and the same orders
// from the same start give the same battle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "battle/orders.h"
#include "core/rng.h"
#include "units/api_fixture.h"
#include "units/orders.h"
#include "units/player_order_units.h"
#include "units/tick_engines.h"
#include "units/unit_api.h"
#include "world/mana.h"

namespace {

class OrderExecTest : public UnitApiTest {
protected:
    // The base class must come first, since it sets up the world that the lines below change. The
    // fixed random seed gives each test the same start.
    void SetUp() override
    {
        UnitApiTest::SetUp();
        Orders_Reset(0);
        Rng_Seed(1234);
        Mana_Init(world()->manaPools);
        // Seats count from 1 and pools from 0, hence the minus one. Without storage the mana that
        // tests add or fill up would have no room.
        for (int seat = 1; seat <= 3; seat++) world()->manaPools[seat - 1].storage = 1000;
        // Slot 2 of the lineup is seat 3, which the seat and power code tests need as a human
        // player.
        world()->lineup.slots[2].kind = LINEUP_HUMAN;
        world()->lineup.slots[2].colour = 2;
    }
    void TearDown() override
    {
        // Orders left in the queue must not reach the next test, so it is emptied while the world
        // still stands.
        Orders_Reset(0);
        UnitApiTest::TearDown();
    }
    // An order of the seat for the slots' handles; a target slot below 0 is
    // no target.
    static std::unique_ptr<Order> Make(int kind, int seat, std::initializer_list<int> slots, int x = 0, int z = 0,
                                       int targetSlot = -1, int type = 0, int argument = 0)
    {
        auto o = std::make_unique<Order>();
        std::memset(o.get(), 0, sizeof(Order));
        o->kind = uint8_t(kind);
        o->seat = uint8_t(seat);
        o->x = x;
        o->z = z;
        // The handle is looked up when the order is made, not when it runs. A target killed in
        // between leaves the order with an old handle, which some tests rely on.
        o->target = targetSlot >= 0 ? Units_GetHandle(targetSlot) : 0;
        o->type = uint16_t(type);
        o->argument = uint16_t(argument);
        // Units go in the order given, which matters to the load, formation and build tests. An
        // entry below 0 goes in as a raw handle with its absolute value, so -5 would list handle
        // 5.
        for (int s : slots) o->units[o->unitCount++] = s >= 0 ? Units_GetHandle(s) : uint32_t(-s);
        return o;
    }
    static int Run(const std::unique_ptr<Order> &o) { return Order_Execute(o.get()); }
};

TEST_F(OrderExecTest, EachUnitKindReachesItsAction)
{
    // One row is one order to a fresh unit. The enemy flag wins over the own flag, and with
    // neither set the order has no target. The check is null where the result alone matters.
    struct Case {
        const char *what;
        const char *def;
        int kind;
        int x, z;
        bool enemyTarget, ownTarget;
        int type, argument;
        int result;
        std::function<void(const Unit &u, int target)> check;
    };
    // Looked up before the table, because the factory rows need the type number both as an order
    // field and in a captured check.
    const int fighter = Def("FIGHTER");
    const Case cases[] = {
        {"move", "FIGHTER", ORDER_MOVE, 600, 700, false, false, 0, 0, 1,
         [](const Unit &u, int) {
             EXPECT_EQ(u.missionKind, MISSION_MOVE);
             EXPECT_EQ(u.goalX, 600);
             EXPECT_EQ(u.goalZ, 700);
         }},
        {"attack", "FIGHTER", ORDER_ATTACK, 0, 0, true, false, 0, 0, 1,
         [](const Unit &u, int t) {
             EXPECT_EQ(u.missionKind, MISSION_ATTACK);
             EXPECT_EQ(u.targetSlot, t);
         }},
        {"attack without target", "FIGHTER", ORDER_ATTACK, 0, 0, false, false, 0, 0, 0,
         [](const Unit &u, int) { EXPECT_EQ(u.missionKind, MISSION_NONE); }},
        {"stop", "FIGHTER", ORDER_STOP, 0, 0, false, false, 0, 0, 1,
         [](const Unit &u, int) { EXPECT_EQ(u.missionKind, MISSION_NONE); }},
        {"patrol", "FIGHTER", ORDER_PATROL, 500, 500, false, false, 0, 0, 1,
         [](const Unit &u, int) { EXPECT_EQ(u.missionKind, MISSION_PATROL); }},
        {"guard", "FIGHTER", ORDER_GUARD, 0, 0, false, true, 0, 0, 1,
         [](const Unit &u, int t) {
             EXPECT_EQ(u.missionKind, MISSION_GUARD);
             EXPECT_EQ(u.targetSlot, t);
         }},
        {"repair", "BUILDER", ORDER_REPAIR, 0, 0, false, true, 0, 0, 1,
         [](const Unit &u, int) { EXPECT_EQ(u.missionKind, MISSION_REPAIR); }},
        {"reclaim", "BUILDER", ORDER_RECLAIM, 0, 0, false, true, 0, 0, 1,
         [](const Unit &u, int) { EXPECT_EQ(u.missionKind, MISSION_RECLAIM); }},
        {"capture", "ARCHER", ORDER_CAPTURE, 0, 0, true, false, 0, 0, 1,
         [](const Unit &u, int t) { EXPECT_EQ(u.targetSlot, t); }},
        {"unload", "CARRIER", ORDER_UNLOAD, 640, 320, false, false, 0, 0, 1,
         [](const Unit &u, int) { EXPECT_EQ(u.missionKind, MISSION_UNLOAD); }},
        {"wait", "FIGHTER", ORDER_WAIT, 0, 0, false, false, 0, 0, 0,
         [](const Unit &u, int) { EXPECT_EQ(u.missionKind, MISSION_NONE); }},
        {"set-aggro", "FIGHTER", ORDER_SET_AGGRO, 0, 0, false, false, 0, 2, 1,
         [](const Unit &u, int) { EXPECT_EQ(u.standingOrder, 2); }},
        {"set-aggro out of range", "FIGHTER", ORDER_SET_AGGRO, 0, 0, false, false, 0, 3, 0, nullptr},
        {"set-weapon", "FIGHTER", ORDER_SET_WEAPON, 0, 0, false, false, 0, 0, 1,
         [](const Unit &u, int) { EXPECT_EQ(u.weaponSlot, 0); }},
        {"factory-enqueue five", "FACTORY", ORDER_FACTORY_ENQUEUE, 0, 0, false, false, fighter, 5, 1,
         [fighter](const Unit &u, int) {
             // The first copy starts at once; four more wait, stored as 3.
             EXPECT_GE(u.buildTargetSlot, 0);
             // Four waiting copies make one queue entry and not four. Its stored count is one less
             // than the number waiting, so 5 ordered, 1 started and 4 waiting gives 3.
             ASSERT_EQ(u.buildQueueCount, 1);
             EXPECT_EQ(u.buildQueueDefs[0], fighter);
             EXPECT_EQ(u.buildQueueCounts[0], 3);
         }},
        {"factory-enqueue 0 is one", "FACTORY", ORDER_FACTORY_ENQUEUE, 0, 0, false, false, fighter, 0, 1,
         [](const Unit &u, int) {
             // The single copy starts at once, so nothing is left to wait and the queue stays
             // empty.
             EXPECT_GE(u.buildTargetSlot, 0);
             EXPECT_EQ(u.buildQueueCount, 0);
         }},
        {"factory-enqueue repeat", "FACTORY", ORDER_FACTORY_ENQUEUE, 0, 0, false, false, fighter, 0x3fff, 1,
         [](const Unit &u, int) { EXPECT_EQ(u.buildQueueCounts[0], -1); }},
        {"factory-enqueue to a fighter", "FIGHTER", ORDER_FACTORY_ENQUEUE, 0, 0, false, false, fighter, 1, 0, nullptr},
        {"factory-dequeue of nothing", "FACTORY", ORDER_FACTORY_DEQUEUE, 0, 0, false, false, fighter, 1, 0, nullptr},
        {"factory-cancel without nanoframe", "FACTORY", ORDER_FACTORY_CANCEL, 0, 0, false, false, 0, 0, 0, nullptr},
        {"rally", "FACTORY", ORDER_RALLY, 720, 360, false, false, 0, 0, 1,
         [](const Unit &u, int) {
             EXPECT_EQ(u.rallyKind, 1);
             EXPECT_EQ(u.rallyX, 720);
             EXPECT_EQ(u.rallyZ, 360);
         }},
        {"gate on a unit without one", "FIGHTER", ORDER_GATE, 0, 0, false, false, 0, 1, 0, nullptr},
        {"attack-ground", "ARCHER", ORDER_ATTACK_GROUND, 400, 400, false, false, 0, 0, 1,
         [](const Unit &u, int) { EXPECT_EQ(u.missionKind, MISSION_SUPPRESS); }},
        {"special-weapon at a point moves", "FIGHTER", ORDER_SPECIAL_WEAPON, 450, 460, false, false, 0, 0, 1,
         [](const Unit &u, int) {
             EXPECT_EQ(u.missionKind, MISSION_MOVE);
             EXPECT_EQ(u.goalX, 450);
         }},
        {"special-weapon at a target attacks", "FIGHTER", ORDER_SPECIAL_WEAPON, 0, 0, true, false, 0, 0, 1,
         [](const Unit &u, int t) { EXPECT_EQ(u.targetSlot, t); }},
        {"reclaim-feature area form queues", "BUILDER", ORDER_RECLAIM_FEATURE, 300, 300, false, false, 4 + 256 * 5,
         0x1000 | ORDER_ARG_APPEND, 1,
         [](const Unit &u, int) {
             // The packed type value, 4 + 256 * 5 = 1284, must arrive unchanged in the queue
             // entry, which keeps it in the facing field.
             ASSERT_EQ(u.orderCount, 1);
             EXPECT_EQ(u.orders[0].type, UNIT_ORDER_RECLAIM_AREA);
             EXPECT_EQ(u.orders[0].arrivalFacing, 4 + 256 * 5);
         }},
        {"resurrect where nothing lies", "BUILDER", ORDER_RESURRECT_FEATURE, 300, 300, false, false, 0, 0, 0, nullptr},
        {"cloak", "CLOAKER", ORDER_CLOAK, 0, 0, false, false, 0, 1, 1,
         [](const Unit &u, int) { EXPECT_EQ(u.cloakWanted, 1); }},
        {"self-destruct", "FIGHTER", ORDER_SELF_DESTRUCT, 0, 0, false, false, 0, 0, 1,
         [](const Unit &u, int) { EXPECT_GT(u.selfDestructCountdown, 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The reset drops the units of the previous row, so no mission, queue or blocked spot
        // carries over to the next one.
        Units_Reset();
        const int unit = Spawn(c.def, 1, 320, 320);
        const int enemy = Spawn("FIGHTER", 2, 360, 320);
        const int own = Spawn("FIGHTER", 1, 320, 360);
        const int target = c.enemyTarget ? enemy : c.ownTarget ? own : -1;
        // Busy, so that queued orders wait instead of starting at once.
        if (c.argument & ORDER_ARG_APPEND) {
            // The unit needs a mission first, since an idle one would take the appended order at
            // once and the queue check would find nothing.
            ASSERT_EQ(Run(Make(ORDER_MOVE, 1, {unit}, 900, 900)), 1);
        }
        // The result is the number of units that took the order, so with one unit listed it is 1
        // or 0.
        EXPECT_EQ(Run(Make(c.kind, 1, {unit}, c.x, c.z, target, c.type, c.argument)), c.result);
        if (c.check) c.check(U(unit), target);
        // Never the other seat's unit.
        EXPECT_EQ(U(enemy).missionKind, MISSION_NONE);
    }
}

TEST_F(OrderExecTest, QueueBitsChooseTheMode)
{
    const int unit = Spawn("FIGHTER", 1, 320, 320);
    const int enemy = Spawn("FIGHTER", 2, 360, 320);
    // Append: the mission stays, the move waits in the queue.
    ASSERT_EQ(Run(Make(ORDER_ATTACK, 1, {unit}, 0, 0, enemy)), 1);
    // The append bit leaves the attack running, so the move can be seen only in the queue.
    ASSERT_EQ(Run(Make(ORDER_MOVE, 1, {unit}, 500, 500, -1, 0, ORDER_ARG_APPEND)), 1);
    EXPECT_EQ(U(unit).missionKind, MISSION_ATTACK);
    ASSERT_EQ(U(unit).orderCount, 1);
    EXPECT_EQ(U(unit).orders[0].type, UNIT_ORDER_MOVE);
    EXPECT_EQ(U(unit).orders[0].x, 500);
    // Keep the queue: the mission changes, the queued move stays.
    ASSERT_EQ(Run(Make(ORDER_MOVE, 1, {unit}, 600, 600, -1, 0, ORDER_ARG_KEEP_QUEUE)), 1);
    EXPECT_EQ(U(unit).missionKind, MISSION_MOVE);
    // The one entry is still the move to 500, 500 from the append above. The new move to 600, 600
    // replaced the attack without being queued itself.
    EXPECT_EQ(U(unit).orderCount, 1);
    // Insert first (with the append bit): runs now, the attack it
    // interrupted goes to the front of the queue.
    ASSERT_EQ(Run(Make(ORDER_ATTACK, 1, {unit}, 0, 0, enemy)), 1);
    EXPECT_EQ(U(unit).orderCount, 0);  // no bits: mission and queue replaced
    ASSERT_EQ(Run(Make(ORDER_MOVE, 1, {unit}, 700, 700, -1, 0, ORDER_ARG_APPEND | ORDER_ARG_INSERT_FIRST)), 1);
    EXPECT_EQ(U(unit).missionKind, MISSION_MOVE);
    EXPECT_EQ(U(unit).goalX, 700);
    ASSERT_EQ(U(unit).orderCount, 1);
    EXPECT_EQ(U(unit).orders[0].type, UNIT_ORDER_ATTACK);
    // The queue keeps the target's handle and not its slot, so an entry can tell a dead target
    // from a new unit in the same slot.
    EXPECT_EQ(U(unit).orders[0].targetHandle, Units_GetHandle(enemy));
    // Stop is never queued, whatever the bits.
    ASSERT_EQ(Run(Make(ORDER_STOP, 1, {unit}, 0, 0, -1, 0, 0x8800)), 1);
    EXPECT_EQ(U(unit).missionKind, MISSION_NONE);
}

TEST_F(OrderExecTest, OnlyTheSeatsLiveUnitsAreOrdered)
{
    const int a = Spawn("FIGHTER", 1, 320, 320);
    const int b = Spawn("FIGHTER", 1, 360, 320);
    const int foreign = Spawn("FIGHTER", 2, 400, 320);
    const int dead = Spawn("FIGHTER", 1, 440, 320);
    // The handle has to be read while the unit lives, so that the order below can carry one that
    // has gone out of date.
    const uint32_t deadHandle = Units_GetHandle(dead);
    ASSERT_EQ(Units_KillNow(dead), 1);
    // The foreign unit stands between the two own ones to show that a skipped entry does not end
    // the list.
    auto o = Make(ORDER_MOVE, 1, {a, foreign, b}, 800, 800);
    o->units[o->unitCount++] = deadHandle;
    o->units[o->unitCount++] = 0x7fff1234u;  // never handed out
    // Five handles are listed and two are obeyed: the foreign, the dead and the unknown one are
    // passed over without failing the whole order.
    EXPECT_EQ(Run(o), 2);
    EXPECT_EQ(U(a).goalX, 800);
    EXPECT_EQ(U(b).goalX, 800);
    EXPECT_EQ(U(foreign).missionKind, MISSION_NONE);
    // Units that all died, or belong to someone else: nothing at all.
    EXPECT_EQ(Run(Make(ORDER_MOVE, 2, {a, b}, 10, 10)), 0);
    EXPECT_EQ(U(a).goalX, 800);
    // An attack whose target died before the tick does nothing.
    const int victim = Spawn("FIGHTER", 2, 500, 320);
    // The target is alive when the order is made and dead when it runs, so the order holds a
    // handle that no longer fits.
    auto attack = Make(ORDER_ATTACK, 1, {a}, 0, 0, victim);
    ASSERT_EQ(Units_KillNow(victim), 1);
    EXPECT_EQ(Run(attack), 0);
    EXPECT_EQ(U(a).missionKind, MISSION_MOVE);
    // Refused outright.
    EXPECT_EQ(Order_Execute(nullptr), 0);
    auto bad = Make(ORDER_MOVE, 1, {a}, 1, 1);
    // Seats run from 1 to 8, and these are the values just outside.
    for (int seat : {0, 9}) {
        bad->seat = uint8_t(seat);
        EXPECT_EQ(Order_Execute(bad.get()), 0) << seat;
    }
    // The seat is made valid again, so that in the next loop the kind alone can be the reason for
    // the refusal.
    bad->seat = 1;
    for (int kind : {0, 37, 255}) {
        bad->kind = uint8_t(kind);
        EXPECT_EQ(Order_Execute(bad.get()), 0) << kind;
    }
    bad->kind = ORDER_MOVE;
    // The list itself has one real unit. The count is what must be refused, and before the list is
    // walked that far.
    bad->unitCount = 257;
    EXPECT_EQ(Order_Execute(bad.get()), 0);
    EXPECT_EQ(U(a).goalX, 800);
}

TEST_F(OrderExecTest, SeatOrdersChangeOnlyTheDecidingRow)
{
    GameWorld *w = world();
    // The argument packs two values: the low byte is the other seat and the high byte the setting.
    // So 0x0105 means seat 5, on. The units row sends 2 and expects 1, so a setting above 0 is
    // stored as 1.
    struct Case {
        const char *what;
        int kind, seat, argument;
        int result;
        SeatMatrix GameWorld::*matrix;
        int row, col, want;
    } cases[] = {
        {"alliance on", ORDER_ALLIANCE, 3, 0x0105, 1, &GameWorld::alliance, 3, 5, 1},
        {"not mirrored", ORDER_ALLIANCE, 3, 0x0105, 1, &GameWorld::alliance, 5, 3, 0},
        {"alliance off", ORDER_ALLIANCE, 3, 0x0005, 1, &GameWorld::alliance, 3, 5, 0},
        {"with itself", ORDER_ALLIANCE, 3, 0x0103, 0, &GameWorld::alliance, 3, 3, 0},
        {"seat 9", ORDER_ALLIANCE, 3, 0x0109, 0, &GameWorld::alliance, 3, 0, 0},
        {"vision", ORDER_SHARE_VISION, 2, 0x0101, 1, &GameWorld::shareVision, 2, 1, 1},
        {"units", ORDER_SHARE_UNITS, 2, 0x0201, 1, &GameWorld::shareUnits, 2, 1, 1},
        {"mana", ORDER_SHARE_MANA, 1, 0x0102, 1, &GameWorld::shareMana, 1, 2, 1},
    };
    // The rows share one world and their order counts: the row that switches the alliance off
    // needs the one that switched it on before it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run(Make(c.kind, c.seat, {}, 0, 0, -1, 0, c.argument)), c.result);
        // The member pointer picks the matrix that the row is about. The row for seat 9 looks at
        // column 0, which must stay untouched.
        EXPECT_EQ((w->*c.matrix)[c.row][c.col], c.want);
    }
    // A seat order that lists units orders none of them.
    const int listed = Spawn("FIGHTER", 1, 320, 320);
    // The goal is read before the order, since a fresh unit's goal need not be zero.
    const int32_t goalX = U(listed).goalX;
    EXPECT_EQ(Run(Make(ORDER_SHARE_VISION, 1, {listed}, 700, 700, -1, 0, 0x0102)), 1);
    EXPECT_EQ(U(listed).goalX, goalX);
    EXPECT_EQ(U(listed).missionKind, MISSION_NONE);

    // A gift carries its amount in x with 16 fraction bits, so 65536 is one mana and 100 * 65536
    // is a hundred. Of the 300 added here, seat 1 keeps 200.
    Mana_Add(w->manaPools, 1, 300.0f);
    EXPECT_EQ(Run(Make(ORDER_MANA_GIFT, 1, {}, 0, 0, -1, 0, 2)), 0);           // nothing
    EXPECT_EQ(Run(Make(ORDER_MANA_GIFT, 1, {}, 65536, 0, -1, 0, 1)), 0);       // to itself
    EXPECT_EQ(Run(Make(ORDER_MANA_GIFT, 1, {}, -65536, 0, -1, 0, 2)), 0);      // negative
    EXPECT_EQ(Run(Make(ORDER_MANA_GIFT, 1, {}, 100 * 65536, 0, -1, 0, 2)), 1);
    EXPECT_EQ(Mana_Get(w->manaPools, 1), 200);
    EXPECT_EQ(Mana_Get(w->manaPools, 2), 100);
    EXPECT_EQ(Run(Make(ORDER_MANA_GIFT, 3, {}, 100 * 65536, 0, -1, 0, 2)), 0);  // 3 has none

    // A resigned seat gives no more orders, but seat control still reaches it.
    const int unit = Spawn("FIGHTER", 1, 320, 320);
    // Resigning works once. The second try and later orders of the seat are refused, while its
    // units keep their owner.
    EXPECT_EQ(Run(Make(ORDER_RESIGN, 1, {})), 1);
    EXPECT_EQ(w->seatOut[1], 1);
    EXPECT_EQ(Units_GetOwner(unit), 1);  // its units stay on the field
    EXPECT_EQ(Run(Make(ORDER_RESIGN, 1, {})), 0);
    EXPECT_EQ(Run(Make(ORDER_MOVE, 1, {unit}, 700, 700)), 0);
    EXPECT_EQ(Run(Make(ORDER_ALLIANCE, 1, {}, 0, 0, -1, 0, 0x0102)), 0);
    // Seat 1 is made a computer seat by hand, so that the change to human below shows.
    w->lineup.slots[0].kind = LINEUP_COMPUTER;
    EXPECT_EQ(Run(Make(ORDER_SEAT_CONTROL, 1, {}, 0, 0, -1, 0, 1)), 1);
    EXPECT_EQ(w->lineup.slots[0].kind, LINEUP_HUMAN);
    EXPECT_EQ(Run(Make(ORDER_SEAT_CONTROL, 1, {}, 0, 0, -1, 0, 0)), 0);  // out: not to the computer
    // Seat 2 is still in the battle, so the same argument that was refused for seat 1 works here.
    // Argument 4 is out of range.
    EXPECT_EQ(Run(Make(ORDER_SEAT_CONTROL, 2, {}, 0, 0, -1, 0, 0)), 1);
    EXPECT_EQ(w->lineup.slots[1].kind, LINEUP_COMPUTER);
    EXPECT_EQ(Run(Make(ORDER_SEAT_CONTROL, 2, {}, 0, 0, -1, 0, 4)), 0);
    EXPECT_EQ(Run(Make(ORDER_SEAT_CONTROL, 3, {}, 0, 0, -1, 0, 3)), 1);
    EXPECT_EQ(w->seatOut[3], 1);
    EXPECT_EQ(Run(Make(ORDER_SEAT_CONTROL, 3, {}, 0, 0, -1, 0, 3)), 0);
    const int victim = Spawn("FIGHTER", 2, 500, 320);
    // Argument 2 defeats the seat and takes its units off the field, so the owner of the slot
    // reads 0. Argument 3 above just marks the seat as out.
    EXPECT_EQ(Run(Make(ORDER_SEAT_CONTROL, 2, {}, 0, 0, -1, 0, 2)), 1);
    EXPECT_EQ(Units_GetOwner(victim), 0);
    EXPECT_EQ(w->seatTallies[2].defeated, 1);
    EXPECT_EQ(w->seatOut[2], 1);
}

TEST_F(OrderExecTest, PowerCodesRespectTheCheatSwitch)
{
    GameWorld *w = world();
    // The code goes in the low byte of the argument and its parameter in the high byte, so code 17
    // for seat 2 is 17 + 512 = 529. Amounts travel in x with 16 fraction bits.
    auto code = [](int seat, int c, int p = 0, int x = 0) {
        return Make(ORDER_POWER_CODE, seat, {}, x, 0, -1, 0, c | (p << 8));
    };
    w->lineup.cheatCodesAllowed = 0;
    EXPECT_EQ(Run(code(1, 1)), 0);
    EXPECT_EQ(Mana_Get(w->manaPools, 1), 0);
    // 32768 of 65536 is one half. The highest accepted rate is 65536, or 1.0, and one more is
    // refused with the old rate left in place.
    EXPECT_EQ(Run(code(1, 14, 0, 32768)), 1);  // sharing settings run in any battle
    EXPECT_FLOAT_EQ(w->shareThreshold[1], 0.5f);
    EXPECT_EQ(Run(code(1, 15, 0, 65536)), 1);
    EXPECT_FLOAT_EQ(w->shareRate[1], 1.0f);
    EXPECT_EQ(Run(code(1, 15, 0, 65537)), 0);
    EXPECT_FLOAT_EQ(w->shareRate[1], 1.0f);
    EXPECT_EQ(Run(code(2, 17, 2)), 0);  // seat control by code is a cheat too
    EXPECT_EQ(w->lineup.slots[1].kind, LINEUP_HUMAN);

    w->lineup.cheatCodesAllowed = 1;
    // Codes run from 1 to 17. Cheats are on by now, so 0 and 18 fail for their number and not for
    // the switch.
    EXPECT_EQ(Run(code(1, 0)), 0);
    EXPECT_EQ(Run(code(1, 18)), 0);
    EXPECT_EQ(Run(code(1, 1)), 1);
    // The code fills the pool up to its storage, which the fixture set to 1000.
    EXPECT_EQ(Mana_Get(w->manaPools, 1), 1000);
    EXPECT_EQ(Run(code(1, 2)), 1);
    EXPECT_EQ(w->seatRevealed[1], 1);
    EXPECT_EQ(Run(code(1, 3, 2)), 1);
    EXPECT_EQ(w->watchedSeat[1], 2);
    // Watching the own seat ends the watching, which is stored as 0.
    EXPECT_EQ(Run(code(1, 3, 1)), 1);
    EXPECT_EQ(w->watchedSeat[1], 0);
    EXPECT_EQ(Run(code(1, 3, 5)), 0);  // an empty seat
    // Codes 6 and 7 exclude each other, since setting one clears the other. Going 6, 7, 6 checks
    // both directions.
    EXPECT_EQ(Run(code(1, 6)), 1);
    EXPECT_EQ(Run(code(1, 7)), 1);
    EXPECT_EQ(w->doubleDamage, 0);
    EXPECT_EQ(w->halfDamage, 1);
    EXPECT_EQ(Run(code(1, 6)), 1);
    EXPECT_EQ(w->doubleDamage, 1);
    EXPECT_EQ(w->halfDamage, 0);
    EXPECT_EQ(Run(code(1, 4, 2)), 1);
    EXPECT_EQ(w->lineup.lineOfSight, 1);
    EXPECT_EQ(Run(code(1, 8)), 1);
    EXPECT_EQ(w->lineup.lineOfSight, 0);
    EXPECT_EQ(w->lineup.noMapping, 1);

    const int mine = Spawn("CLOAKER", 1, 320, 320);
    // The mana limit is set by hand and the unit emptied, so that a fill from 0 to 40 can be told
    // from no change.
    U(mine).maxMana = 40.0f;
    Units_SetMana(mine, 0.0f);
    // Code 9 works on the listed units. The helper above lists none, so this order is put together
    // directly.
    auto fill = Make(ORDER_POWER_CODE, 1, {mine}, 0, 0, -1, 0, 9);
    EXPECT_EQ(Run(fill), 1);
    float mana = 0, maxMana = 0;
    ASSERT_EQ(Units_GetMana(mine, &mana, &maxMana), 1);
    EXPECT_EQ(mana, maxMana);

    // Code 17 flips the seat named in its parameter, whoever sends it: seat 2 turns itself over to
    // the computer, then seat 1 turns it back to human.
    EXPECT_EQ(Run(code(2, 17, 2)), 1);
    EXPECT_EQ(w->lineup.slots[1].kind, LINEUP_COMPUTER);
    EXPECT_EQ(Run(code(1, 17, 2)), 1);
    EXPECT_EQ(w->lineup.slots[1].kind, LINEUP_HUMAN);
    EXPECT_EQ(Run(code(1, 17, 6)), 0);

    // The codes that end a seat come last, because the earlier checks need seats that are still
    // playing. Code 11 wins for its sender and removes the enemy's units.
    const int enemy = Spawn("FIGHTER", 2, 500, 320);
    EXPECT_EQ(Run(code(1, 11)), 1);
    EXPECT_EQ(Units_GetOwner(enemy), 0);
    EXPECT_EQ(w->seatTallies[2].defeated, 1);
    EXPECT_EQ(w->scenarioResult[1], 1);
    // Code 12 loses for its sender: the result is -1 and the seat counts as defeated.
    EXPECT_EQ(Run(code(3, 12)), 1);
    EXPECT_EQ(w->scenarioResult[3], -1);
    EXPECT_EQ(w->seatTallies[3].defeated, 1);
    EXPECT_EQ(Run(code(1, 13)), 1);
    // Code 13 takes the sender's own units off the field, so the unit from the mana check above
    // has no owner any more.
    EXPECT_EQ(Units_GetOwner(mine), 0);
}

TEST_F(OrderExecTest, SpawnCodeLaysOutASquareGrid)
{
    world()->lineup.cheatCodesAllowed = 1;
    const int fighter = Def("FIGHTER");
    // Code 16 names the owning seat in the target field.
    auto spawn = [&](int owner, int n, int x, int z) {
        auto o = Make(ORDER_POWER_CODE, 1, {}, x, z, -1, fighter, 16 | (n << 8));
        // The seat number is written straight into the target field. Passing it to Make would look
        // it up as a slot and store that unit's handle instead.
        o->target = uint32_t(owner);
        return o;
    };
    EXPECT_EQ(Run(spawn(2, 5, 512, 512)), 1);
    EXPECT_EQ(Units_CountOf(2, fighter), 5);
    int32_t count = 0;
    // The table also holds free slots, so the state has to be checked along with the owner.
    Unit *table = Units_GetTable(&count);
    std::vector<int> xs, zs;
    for (int i = 0; i < count; i++)
        if (table[i].state == UNIT_ALIVE && table[i].owner == 2) {
            xs.push_back(table[i].x);
            zs.push_back(table[i].z);
        }
    // Five units take two rows of a three-column square around the point.
    std::sort(xs.begin(), xs.end());
    std::sort(zs.begin(), zs.end());
    // The sort has to come first, because unique drops just neighbouring duplicates. What is left
    // is one value for each column and each row.
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    zs.erase(std::unique(zs.begin(), zs.end()), zs.end());
    // Three is the smallest square side that holds five units. The first row takes three of them
    // and the second takes the other two.
    EXPECT_EQ(xs.size(), 3u);
    EXPECT_EQ(zs.size(), 2u);

    // The number to spawn also goes in the high byte, and 101 is more than one order may ask for.
    EXPECT_EQ(Run(spawn(2, 101, 512, 512)), 0);
    EXPECT_EQ(Run(spawn(5, 1, 512, 512)), 0);  // an empty seat
    EXPECT_EQ(Run(spawn(9, 1, 512, 512)), 0);
    auto badDef = spawn(2, 1, 512, 512);
    badDef->type = 999;
    EXPECT_EQ(Run(badDef), 0);
    // The count is still five, so none of the refused orders placed even one unit.
    EXPECT_EQ(Units_CountOf(2, fighter), 5);
    world()->lineup.cheatCodesAllowed = 0;
    EXPECT_EQ(Run(spawn(2, 1, 512, 512)), 0);
}

TEST_F(OrderExecTest, BuildGoesToBuildersBeforeFactories)
{
    const int tower = Def("TOWER"), fighter = Def("FIGHTER");
    const int builder = Spawn("BUILDER", 1, 320, 320);
    const int factory1 = Spawn("FACTORY", 1, 640, 640);
    const int factory2 = Spawn("FACTORY", 1, 900, 640);
    // A queued build reaches the builder only: the factory waits its turn.
    ASSERT_EQ(Run(Make(ORDER_MOVE, 1, {builder}, 900, 900)), 1);
    // The factory is listed first, yet the builder gets the order, so the choice goes by the type
    // of unit and not by its place in the list. The low bits of the argument carry the rotation,
    // here 1.
    EXPECT_EQ(Run(Make(ORDER_BUILD, 1, {factory1, builder}, 400, 400, -1, tower, ORDER_ARG_APPEND | 1)), 1);
    ASSERT_EQ(U(builder).orderCount, 1);
    EXPECT_EQ(U(builder).orders[0].type, UNIT_ORDER_BUILD);
    EXPECT_EQ(U(builder).orders[0].defIndex, tower);
    EXPECT_EQ(U(builder).orders[0].rotation, 1);
    EXPECT_EQ(U(factory1).orderCount, 0);
    // Without a builder one factory at most takes it.
    const int result = Run(Make(ORDER_BUILD, 1, {factory1, factory2}, 640, 700, -1, fighter, ORDER_ARG_APPEND));
    // Whether the first factory takes the build is left open. What must hold is that the second
    // one never gets it, and that the result agrees with the queue of the first.
    EXPECT_LE(result, 1);
    EXPECT_EQ(U(factory2).orderCount, 0);
    EXPECT_EQ(U(factory1).orderCount, result);
}

TEST_F(OrderExecTest, GiveLoadAndFormation)
{
    const int a = Spawn("FIGHTER", 1, 320, 320);
    const int b = Spawn("FIGHTER", 1, 360, 320);
    EXPECT_EQ(Run(Make(ORDER_GIVE_UNITS, 1, {a}, 0, 0, -1, 0, 1)), 0);  // to itself
    EXPECT_EQ(Run(Make(ORDER_GIVE_UNITS, 1, {a}, 0, 0, -1, 0, 9)), 0);
    EXPECT_EQ(Run(Make(ORDER_GIVE_UNITS, 1, {a}, 0, 0, -1, 0, 2)), 1);
    EXPECT_EQ(Units_GetOwner(a), 2);

    // Formation offsets that would leave the map end at its edge.
    const int W = world()->mapWidth, H = world()->mapHeight;
    const int c = Spawn("FIGHTER", 1, 400, 320);
    auto f = Make(ORDER_MOVE_FORMATION, 1, {a, b, c}, W - 10, 20, -1, 0, 0);
    // The offsets go by place in the order's list and not by unit slot. Place 0 belongs to a,
    // which is no longer obeyed, but the places of b and c do not move up.
    f->formationDx[1] = 100;  // b
    f->formationDz[1] = -50;
    f->formationDx[2] = -30;  // c
    f->formationDz[2] = 5;
    f->target = 7;
    EXPECT_EQ(Run(f), 2);  // a is seat 2's now
    // W - 10 + 100 lies past the right edge and is cut to the last column, W - 1. In the same way
    // 20 - 50 is cut to 0.
    EXPECT_EQ(U(b).goalX, W - 1);
    EXPECT_EQ(U(b).goalZ, 0);
    // This goal stays on the map, so the offsets apply in full: W - 10 - 30 is W - 40, and 20 + 5
    // is 25.
    EXPECT_EQ(U(c).goalX, W - 40);
    EXPECT_EQ(U(c).goalZ, 25);
    // The group number sent in the target field is kept in the low bits, with bit 24 set on top.
    // For 7 that gives 16777223.
    EXPECT_EQ(U(b).moveGroup, 7 | (1 << 24));
    (void)H;

    // Load-units: the transport must be the first own unit listed.
    const int carrier = Spawn("CARRIER", 1, 500, 500);
    EXPECT_EQ(Run(Make(ORDER_LOAD_UNITS, 1, {b, carrier})), 0);
    // A transport with no passenger of its own seat is refused. When it works, the result counts
    // the passengers without the transport, here two.
    EXPECT_EQ(Run(Make(ORDER_LOAD_UNITS, 1, {carrier})), 0);
    EXPECT_EQ(Run(Make(ORDER_LOAD_UNITS, 1, {carrier, a})), 0);  // a is not seat 1's
    EXPECT_EQ(Run(Make(ORDER_LOAD_UNITS, 1, {carrier, b, c})), 2);
}

// A hash of what orders change: the unit table's order state and the seats.
uint32_t StateHash(const GameWorld *w)
{
    uint32_t h = 2166136261u;
    // The FNV-1a hash over raw bytes. The order of the calls is part of the result, so equal
    // states must be fed in the same order.
    auto mix = [&h](const void *p, size_t n) {
        const uint8_t *b = static_cast<const uint8_t *>(p);
        for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 16777619u;
    };
    int32_t count = 0;
    const Unit *t = Units_GetTable(&count);
    for (int i = 0; i < count; i++) {
        const Unit &u = t[i];
        // The fields are copied into an array of plain 32-bit numbers, because hashing the struct
        // itself would take in padding bytes that may differ between equal units.
        const int32_t v[] = {int32_t(u.handle), u.state,          u.owner,       u.x,
                             u.z,                u.goalX,          u.goalZ,       u.missionKind,
                             u.targetSlot,       u.standingOrder,  u.orderCount,  u.selfDestructCountdown,
                             u.buildQueueCount,  u.rallyKind,      u.rallyX,      u.moveGroup};
        mix(v, sizeof v);
        // The walk stops at the order count, since entries past it may hold leftovers that mean
        // nothing.
        for (int k = 0; k < u.orderCount; k++) {
            const int32_t o[] = {u.orders[k].x, u.orders[k].z, u.orders[k].type, int32_t(u.orders[k].targetHandle)};
            mix(o, sizeof o);
        }
    }
    for (int s = 1; s <= 8; s++) {
        const int32_t m[] = {Mana_Get(w->manaPools, s), w->seatOut[s], w->lineup.slots[s - 1].kind};
        mix(m, sizeof m);
    }
    mix(w->alliance, sizeof w->alliance);
    // The random generator's state is included so that one extra draw shows up even if no unit or
    // seat has changed yet.
    mix(&g_SimRandom, sizeof g_SimRandom);
    return h;
}

TEST_F(OrderExecTest, SameOrdersSameBattle)
{
    auto play = [&]() {
        // Units, orders, random seed, mana and alliances all go back to a fixed start, because the
        // second run uses the world that the first one has changed.
        Units_Reset();
        Orders_Reset(0);
        Rng_Seed(99);
        Mana_Init(world()->manaPools);
        for (int seat = 1; seat <= 2; seat++) Mana_AddStorage(world()->manaPools, seat, 1000, 0.0f);
        std::memset(world()->alliance, 0, sizeof world()->alliance);
        world()->lineup.cheatCodesAllowed = 1;
        std::vector<int> mine, theirs;
        for (int i = 0; i < 6; i++) {
            mine.push_back(Spawn("FIGHTER", 1, 200 + 40 * i, 300));
            theirs.push_back(Spawn("FIGHTER", 2, 200 + 40 * i, 600));
        }
        std::vector<uint32_t> chain;
        for (int tick = 0; tick < 120; tick++) {
            // Multiplying by 5 walks the six enemy units backwards: 0, 5, 4, 3, 2, 1. The two
            // sides therefore meet in changing pairs.
            const int a = mine[tick % 6], b = theirs[(tick * 5) % 6];
            std::unique_ptr<Order> o;
            // Seven kinds against six units share no factor, so each kind reaches each unit of a
            // side within 42 ticks. Some orders also list a unit of the other seat or one that may
            // have died, and those must be skipped alike in both runs.
            switch (tick % 7) {
            case 0: o = Make(ORDER_MOVE, 1, {a, mine[(tick + 1) % 6]}, 100 + tick * 3, 200 + tick, -1, 0, 0); break;
            case 1: o = Make(ORDER_ATTACK, 2, {b}, 0, 0, a, 0, ORDER_ARG_APPEND); break;
            case 2: o = Make(ORDER_SELF_DESTRUCT, 1, {a}); break;
            case 3: o = Make(ORDER_PATROL, 2, {b, a}, 500, 500, -1, 0, ORDER_ARG_INSERT_FIRST); break;
            case 4: o = Make(ORDER_POWER_CODE, 1, {}, 0, 0, -1, 0, 1); break;
            case 5: o = Make(ORDER_ALLIANCE, 2, {}, 0, 0, -1, 0, 0x0101); break;
            default: o = Make(ORDER_MANA_GIFT, 1, {}, 3 * 65536, 0, -1, 0, 2); break;
            }
            // The order is stamped with the tick it is to run in, and one call of the runner
            // follows for that tick. Without the stamp it would be due at tick 0.
            o->tick = uint32_t(tick);
            EXPECT_EQ(Orders_QueueRemote(o.get()), 0);
            Orders_RunDue();
            // One hash per tick is kept and not just the last, so the first place where the two
            // runs differ names the tick.
            chain.push_back(StateHash(world()));
        }
        return chain;
    };
    const std::vector<uint32_t> first = play();
    const std::vector<uint32_t> second = play();
    EXPECT_EQ(first, second);
    // Guards against a hash that stays the same whatever the orders do, which would pass the
    // comparison above.
    EXPECT_NE(first.front(), first.back());
}

}  // namespace

namespace {

// Keeps slot 0, which is the first unit spawned in the test below. The second argument is the
// target slot and plays no part here.
int KeepFirstSlotOnly(int unit, int) { return unit == 0; }

TEST_F(OrderExecTest, SelectionBuildersListOwnUnitsInSelectionOrder)
{
    const int a = Spawn("FIGHTER", 1, 320, 320);
    const int b = Spawn("FIGHTER", 1, 360, 320);
    const int enemy = Spawn("FIGHTER", 2, 400, 320);
    // A selected enemy unit can be looked at but not ordered, so nothing is left to list and no
    // order may enter the queue.
    Units_AddToSelection(enemy);
    EXPECT_EQ(Orders_IssueToSelection(ORDER_STOP, 0, 0, -1, 0, 0), -1);  // only another seat's unit
    EXPECT_EQ(Orders_PendingCount(), 0);
    Units_ClearSelection();
    // The later unit is selected first, so that the order of selection differs from the order of
    // slots and the check below can tell them apart.
    Units_AddToSelection(b);
    Units_AddToSelection(a);
    ASSERT_EQ(Orders_IssueToSelection(ORDER_ATTACK, 5, 6, enemy, 0, ORDER_ARG_APPEND), 0);
    Order got;
    // The order is copied out while it still waits in the queue, which is why this comes before
    // the run.
    ASSERT_EQ(Orders_GetSlot(0, &got, nullptr), 1);
    EXPECT_EQ(got.seat, 1);
    EXPECT_EQ(got.kind, ORDER_ATTACK);
    ASSERT_EQ(got.unitCount, 2);
    EXPECT_EQ(got.units[0], Units_GetHandle(b));
    EXPECT_EQ(got.units[1], Units_GetHandle(a));
    EXPECT_EQ(got.target, Units_GetHandle(enemy));
    // The filter sees each unit with the target slot.
    ASSERT_EQ(Orders_IssueToSelectionFiltered(ORDER_STOP, 0, 0, -1, 0, 0, KeepFirstSlotOnly), 0);
    ASSERT_EQ(Orders_GetSlot(1, &got, nullptr), 1);
    ASSERT_EQ(got.unitCount, 1);
    EXPECT_EQ(got.units[0], Units_GetHandle(a));
    // Both waiting orders run in the order they were issued. The result counts orders here, not
    // units.
    EXPECT_EQ(Orders_RunDue(), 2);
    EXPECT_EQ(U(a).missionKind, MISSION_NONE);  // the stop came after the attack
    EXPECT_EQ(U(b).missionKind, MISSION_ATTACK);

    // While issuing is blocked both builders refuse and nothing is queued. The block is lifted
    // again, so that it does not outlast the test.
    Orders_SetBlocked(1);
    EXPECT_EQ(Orders_IssueToSelection(ORDER_STOP, 0, 0, -1, 0, 0), -1);
    EXPECT_EQ(Orders_IssueLoadArea(0, 0, 4000, 4000, 0), -1);  // no transport either way
    Orders_SetBlocked(0);
    EXPECT_EQ(Orders_PendingCount(), 0);
}

// What a refused order must leave alone.
struct OrderState {
    int16_t mission, target;
    int32_t goalX, goalZ, moveGroup;
    uint8_t orders, facing, lead, leash, flight, sitePending, repeat;
    int16_t siteDef;
    // The default comparison covers all the fields, so one added later is compared without further
    // work here.
    bool operator==(const OrderState &) const = default;
};
// The values are matched to the struct's fields by position alone. A field added or moved there
// has to be added or moved here at the same place.
OrderState StateOf(const Unit &u)
{
    return {u.missionKind, u.targetSlot, u.goalX,     u.goalZ,      u.moveGroup,       u.orderCount,
            u.arrivalFacingState, u.moveGroupLead, u.leashState, u.flightState, u.buildSitePending, u.buildRepeat,
            u.buildSiteDef};
}

// An attack on a cloaked enemy is refused, whatever the queue bits: the unit
// keeps its move, its queue, its group and leash, and a builder on its way
// to a site keeps its build.
TEST_F(OrderExecTest, ARefusedOrderLeavesTheUnitAsItWas)
{
    const int unit = Spawn("FIGHTER", 1, 320, 320);
    const int builder = Spawn("BUILDER", 1, 200, 200);
    const int cloaked = Spawn("CLOAKER", 2, 360, 320);
    U(cloaked).cloaked = 1;
    ASSERT_EQ(Run(Make(ORDER_MOVE, 1, {unit}, 500, 500)), 1);
    ASSERT_EQ(Run(Make(ORDER_PATROL, 1, {unit}, 600, 640, -1, 0, ORDER_ARG_APPEND)), 1);
    // These are set by hand to values other than zero, so that a refused order that clears them is
    // noticed.
    U(unit).moveGroup = 7;
    U(unit).arrivalFacingState = 1;
    U(unit).moveGroupLead = 1;
    U(unit).leashState = 1;
    ASSERT_EQ(Run(Make(ORDER_BUILD, 1, {builder}, 480, 480, -1, Def("TOWER"), 0)), 1);
    ASSERT_EQ(U(builder).buildSitePending, 1);
    // The snapshots are taken after the last change to either unit, so a difference later can come
    // from the refused order alone.
    const OrderState unitBefore = StateOf(U(unit)), builderBefore = StateOf(U(builder));
    // No bits would replace mission and queue, the second would replace the mission, and the third
    // would push the mission into the queue. These are the three ways in which an order could do
    // harm before its refusal.
    for (uint16_t bits : {uint16_t(0), ORDER_ARG_KEEP_QUEUE, uint16_t(ORDER_ARG_APPEND | ORDER_ARG_INSERT_FIRST)}) {
        SCOPED_TRACE(bits);
        EXPECT_EQ(Run(Make(ORDER_ATTACK, 1, {unit, builder}, 0, 0, cloaked, 0, bits)), 0);
        EXPECT_EQ(StateOf(U(unit)), unitBefore);
        EXPECT_EQ(StateOf(U(builder)), builderBefore);
    }
    EXPECT_EQ(U(builder).missionKind, MISSION_BUILD);
}

// A ctrl+shift order given to a patrolling unit runs first; when it is done
// the unit walks its beat again between the same two points. A loading
// transport likewise goes back to picking up its passengers.
TEST_F(OrderExecTest, AnInterruptedPatrolOrLoadResumes)
{
    const int unit = Spawn("FIGHTER", 1, 320, 320);
    ASSERT_EQ(Run(Make(ORDER_PATROL, 1, {unit}, 640, 320)), 1);
    // Both bits together mean to run now and put the interrupted mission at the front of the
    // queue.
    const uint16_t insert = ORDER_ARG_APPEND | ORDER_ARG_INSERT_FIRST;
    ASSERT_EQ(Run(Make(ORDER_MOVE, 1, {unit}, 330, 600, -1, 0, insert)), 1);
    EXPECT_EQ(U(unit).missionKind, MISSION_MOVE);
    ASSERT_EQ(U(unit).orderCount, 1);
    // Until the move is done and the next tick has worked the queue off.
    int t = 0;
    while (t < 3000 && U(unit).missionKind == MISSION_MOVE) ++t, Units_TickEngines();
    // The move ends in one tick and the queue is worked off in the next, so one more step is
    // needed before the patrol is back.
    Units_TickEngines();
    EXPECT_LT(t, 3000) << "the move never ends";
    EXPECT_EQ(U(unit).missionKind, MISSION_PATROL) << "the unit stands idle after the interruption";
    // Both ends of the beat must survive the queue. If the start were taken from where the move
    // ended, the unit would patrol from about 330, 600 and not from 320, 320.
    EXPECT_EQ(U(unit).goalX, 640);
    EXPECT_EQ(U(unit).goalZ, 320);
    EXPECT_EQ(U(unit).patrolFromX, 320);
    EXPECT_EQ(U(unit).patrolFromZ, 320);
    EXPECT_EQ(U(unit).orderCount, 0);

    const int carrier = Spawn("CARRIER", 1, 800, 800);
    const int a = Spawn("FIGHTER", 1, 200, 800);
    const int b = Spawn("FIGHTER", 1, 240, 800);
    // The result counts the two passengers. The transport is listed first, as this order demands.
    ASSERT_EQ(Run(Make(ORDER_LOAD_UNITS, 1, {carrier, a, b})), 2);
    ASSERT_EQ(U(carrier).missionKind, MISSION_LOAD);
    ASSERT_EQ(Run(Make(ORDER_MOVE, 1, {carrier}, 900, 900, -1, 0, insert)), 1);
    EXPECT_EQ(U(carrier).missionKind, MISSION_MOVE);
    for (t = 0; t < 3000 && U(carrier).missionKind == MISSION_MOVE; ++t) Units_TickEngines();
    Units_TickEngines();
    // The loop also stops at its limit, so the counter tells a finished move from one that never
    // ends.
    EXPECT_LT(t, 3000) << "the move never ends";
    EXPECT_EQ(U(carrier).missionKind, MISSION_LOAD) << "the transport stands idle after the interruption";
    // The passenger list must outlive the interruption, and the passengers must still be heading
    // for this transport.
    EXPECT_EQ(U(carrier).loadListCount, 2);
    EXPECT_EQ(U(a).missionKind, MISSION_SEEK_TRANSPORT);
    EXPECT_EQ(U(a).targetSlot, carrier);
}

TEST_F(OrderExecTest, LoadAreaNamesTheTransportFirst)
{
    const int carrier = Spawn("CARRIER", 1, 500, 500);
    const int a = Spawn("FIGHTER", 1, 520, 520);
    const int b = Spawn("FIGHTER", 1, 560, 520);
    Spawn("FIGHTER", 1, 900, 900);  // outside the rectangle
    Spawn("FIGHTER", 2, 540, 520);  // another seat's
    EXPECT_EQ(Orders_IssueLoadArea(400, 400, 700, 700, 1), -1);  // nothing selected
    Units_AddToSelection(carrier);
    // A transport is selected but nobody stands in the rectangle, so the answer is 0 and nothing
    // is queued. The -1 above means that no transport was found.
    EXPECT_EQ(Orders_IssueLoadArea(1000, 1000, 1100, 1100, 1), 0);
    EXPECT_EQ(Orders_PendingCount(), 0);
    // The result counts the passengers, while the order lists three units because the transport is
    // one of them.
    EXPECT_EQ(Orders_IssueLoadArea(400, 400, 700, 700, 1), 2);
    Order got;
    ASSERT_EQ(Orders_GetSlot(0, &got, nullptr), 1);
    EXPECT_EQ(got.kind, ORDER_LOAD_UNITS);
    EXPECT_EQ(got.argument, 1);
    ASSERT_EQ(got.unitCount, 3);
    EXPECT_EQ(got.units[0], Units_GetHandle(carrier));
    EXPECT_EQ(got.units[1], Units_GetHandle(a));
    EXPECT_EQ(got.units[2], Units_GetHandle(b));
    // One order ran, though it concerns three units. Its two passengers then show up in the
    // transport's list.
    EXPECT_EQ(Orders_RunDue(), 1);
    EXPECT_EQ(U(carrier).loadListCount, 2);
    // Two transports selected: none is the one.
    const int second = Spawn("CARRIER", 1, 600, 600);
    // The transport has to be unmistakable, so a second one in the selection makes the call
    // refuse.
    Units_AddToSelection(second);
    EXPECT_EQ(Orders_IssueLoadArea(400, 400, 700, 700, 0), -1);
}

}  // namespace

namespace {

// The unit API's kit with a ranged unit that carries a third weapon, its
// special one.
class SpecialWeaponOrders : public OrderExecTest {
protected:
    KitFileList KitFiles() const override
    {
        // The mage is added after the base kit's files. It needs both a model and a unit
        // definition, and the two share the name mage.
        KitFileList files = ApiKitUnits();
        KitUvd mage = ApiPreset(KitUvdKind::Ranged, "MAGE");
        mage.sections.push_back(
            KitUvd_Weapon("WEAPON3", "mage_bolt", "line of sight", {KitKvtNode::Key("range", "350")}));
        files.push_back(ApiBoxModel("mage", 16, 16));
        files.push_back(ApiUvd("mage", mage));
        return files;
    }
    // The count includes the mage, so it has to change along with the list of files above.
    int KitDefCount() const override { return 11; }
};

// A special-weapon order queued behind a move, at an enemy that has cloaked
// by the time the unit step pops it: the attack is refused, but the special
// weapon is in hand, as when the order is given directly.
TEST_F(SpecialWeaponOrders, AQueuedOrderTakesItsWeaponEvenWhenRefused)
{
    const int mage = Spawn("MAGE", 1, 320, 320);
    const int enemy = Spawn("CLOAKER", 2, 600, 320);
    U(enemy).standingOrder = 0;
    // Three weapons mean slots 0 to 2, so the special one is slot 2 in the checks below.
    ASSERT_EQ(Units_GetDef(U(mage).defIndex)->weaponCount, 3);
    ASSERT_EQ(Run(Make(ORDER_MOVE, 1, {mage}, 320, 380)), 1);
    ASSERT_EQ(Run(Make(ORDER_SPECIAL_WEAPON, 1, {mage}, 0, 0, enemy, 0, ORDER_ARG_APPEND)), 1);
    ASSERT_EQ(U(mage).orderCount, 1);
    // Queueing alone must not switch weapons, because the move is still running with the first one
    // in hand.
    EXPECT_EQ(U(mage).weaponSlot, 0);
    int tick = 0;
    // The loop stops as soon as the move is over, with the attack still in the queue. That leaves
    // room to cloak the enemy before the next step takes the attack out.
    while (tick < 600 && U(mage).missionKind != MISSION_NONE) {
        Units_TickEngines();
        ++tick;
    }
    ASSERT_EQ(U(mage).missionKind, MISSION_NONE) << "never arrived";
    // Cloaked when the mage's next step (the lower slot, first) pops the order.
    U(enemy).cloaked = 1;
    Units_TickEngines();
    ASSERT_EQ(U(mage).orderCount, 0) << "not popped";
    // The target was refused and yet the slot is 2 in the next check, so the weapon is chosen
    // before the attack is tried.
    EXPECT_NE(U(mage).targetSlot, enemy);
    EXPECT_EQ(U(mage).weaponSlot, 2);
    // The direct order at the same cloaked enemy: refused, weapon in hand.
    ASSERT_EQ(Units_SelectWeaponSlot(mage, 0), 1);
    U(enemy).cloaked = 1;
    // The result is 0 although the weapon has changed: it reports whether the attack was taken up,
    // not whether the unit was left untouched.
    EXPECT_EQ(Run(Make(ORDER_SPECIAL_WEAPON, 1, {mage}, 0, 0, enemy)), 0);
    EXPECT_EQ(U(mage).weaponSlot, 2);
}

}  // namespace
