// Unit orders: the queue modes against idle, busy and automatically
// attacking units, factory rallies and waypoints, the refusals of attack
// and guard, build orders, markers and the mission status texts.
#include <gtest/gtest.h>

#include <string>

#include "api_fixture.h"
#include "units/orders.h"
#include "units/placement.h"
#include "units/unit_api.h"
#include "units/construction.h"

namespace {

// Gives orders to units spawned by the fixture and reads the result straight from their records.
// Most go through Units_QueueOrder, where the mode and what the unit is doing decide whether an
// order starts at once, waits in the queue or is refused. No simulation ticks run: where a test
// needs a mission to end or an automatic attack to be under way, it writes the record fields
// itself and calls Units_PopQueuedOrders when the queue should move on. Markers and status texts
// are checked as views of the same records.
UnitOrder Order(int type, int x, int z, uint32_t target = 0)
{
    // Zeroing leaves repeat, rotation, group and facing off, so a test sets only the fields it is
    // about.
    UnitOrder o{};
    o.type = uint8_t(type);
    o.x = x;
    o.z = z;
    o.targetHandle = target;
    return o;
}

class Orders : public UnitApiTest {};

}  // namespace

TEST_F(Orders, AppendToIdleStartsBusyQueuesThe33rdIsRefused)
{
    const int u = Spawn("FIGHTER", 1, 100, 100);
    UnitOrder move = Order(UNIT_ORDER_MOVE, 300, 320);
    // Any nonzero value counts as a flag: the 7 shows up as 1 in arrivalFacingState, and the 3 on
    // the queued orders is stored as 1.
    move.faceOnArrival = 7;
    move.matchSpeed = 9;
    move.moveGroup = 5;
    ASSERT_EQ(Units_QueueOrder(u, &move, QUEUE_APPEND), 1);
    EXPECT_EQ(U(u).missionKind, MISSION_MOVE);  // idle with an empty queue: starts at once
    EXPECT_EQ(U(u).goalX, 300);
    EXPECT_EQ(U(u).moveGroup, 5);
    EXPECT_EQ(U(u).arrivalFacingState, 1);
    EXPECT_EQ(U(u).orderCount, 0);
    // The running move does not take up a queue entry, so 32 more orders fit behind it and only
    // the next one is refused.
    for (int i = 0; i < 32; i++) {
        UnitOrder o = Order(UNIT_ORDER_MOVE, i, i);
        o.faceOnArrival = 3;
        // Build fields on a move are junk on purpose; the queue has to store them as 0.
        o.defIndex = 4;
        o.rotation = 2;
        ASSERT_EQ(Units_QueueOrder(u, &o, QUEUE_APPEND), 1) << i;
    }
    EXPECT_EQ(U(u).orderCount, 32);
    EXPECT_EQ(U(u).orders[5].faceOnArrival, 1);  // normalised
    EXPECT_EQ(U(u).orders[5].defIndex, 0);       // build fields cleared
    EXPECT_EQ(U(u).orders[5].rotation, 0);
    UnitOrder extra = Order(UNIT_ORDER_MOVE, 1, 1);
    EXPECT_EQ(Units_QueueOrder(u, &extra, QUEUE_APPEND), 0);
    EXPECT_EQ(U(u).orderCount, 32);
    EXPECT_EQ(U(u).goalX, 300);  // the current move is untouched
}

TEST_F(Orders, AutomaticAttackGivesWayToAnAppendedOrder)
{
    const int u = Spawn("FIGHTER", 1, 100, 100);
    const int enemy = Spawn("FIGHTER", 2, 130, 100);
    U(u).missionKind = MISSION_ATTACK;
    // Origin 0 marks an attack that nobody ordered. Such a unit counts as idle for an append, so
    // the move starts at once and nothing is queued.
    U(u).attackOrigin = 0;
    U(u).targetSlot = int16_t(enemy);
    UnitOrder move = Order(UNIT_ORDER_MOVE, 400, 400);
    ASSERT_EQ(Units_QueueOrder(u, &move, QUEUE_APPEND), 1);
    EXPECT_EQ(U(u).missionKind, MISSION_MOVE);
    EXPECT_EQ(U(u).orderCount, 0);
    // An ordered attack is busy: the move waits.
    ASSERT_EQ(Units_OrderAttack(u, enemy), 1);
    // The same append now waits, because this time the attack came from Units_OrderAttack.
    ASSERT_EQ(Units_QueueOrder(u, &move, QUEUE_APPEND), 1);
    EXPECT_EQ(U(u).missionKind, MISSION_ATTACK);
    EXPECT_EQ(U(u).orderCount, 1);
}

TEST_F(Orders, InterruptPutsTheMoveBackInFront)
{
    const int u = Spawn("FIGHTER", 1, 100, 100);
    const int enemy = Spawn("FIGHTER", 2, 130, 100);
    ASSERT_EQ(Units_OrderMove(u, 500, 520), 1);
    // Set after the order so that the test can see the group saved along with the interrupted
    // move.
    U(u).moveGroup = 9;
    UnitOrder later = Order(UNIT_ORDER_PATROL, 50, 60);
    ASSERT_EQ(Units_QueueOrder(u, &later, QUEUE_APPEND), 1);
    UnitOrder attack = Order(UNIT_ORDER_ATTACK, 0, 0, U(enemy).handle);
    // The running move is pushed in front of the waiting patrol, so the queue goes from one entry
    // to two: the move to 500,520, then the patrol.
    ASSERT_EQ(Units_QueueOrder(u, &attack, QUEUE_INTERRUPT), 1);
    EXPECT_EQ(U(u).missionKind, MISSION_ATTACK);
    EXPECT_EQ(U(u).targetSlot, enemy);
    ASSERT_EQ(U(u).orderCount, 2);
    EXPECT_EQ(U(u).orders[0].type, UNIT_ORDER_MOVE);  // the interrupted move, first
    EXPECT_EQ(U(u).orders[0].x, 500);
    EXPECT_EQ(U(u).orders[0].moveGroup, 9);
    EXPECT_EQ(U(u).orders[1].type, UNIT_ORDER_PATROL);

    // When the attack ends the move resumes, then the patrol.
    U(u).missionKind = MISSION_NONE;
    // The pop works on a unit without a mission, hence the line before it. It takes the front
    // entry and starts it, which brings the count from 2 to 1.
    Units_PopQueuedOrders(&U(u), u);
    EXPECT_EQ(U(u).missionKind, MISSION_MOVE);
    EXPECT_EQ(U(u).goalZ, 520);
    EXPECT_EQ(U(u).orderCount, 1);
}

TEST_F(Orders, InterruptWithAFullQueueIsRefused)
{
    const int u = Spawn("FIGHTER", 1, 100, 100);
    const int enemy = Spawn("FIGHTER", 2, 130, 100);
    ASSERT_EQ(Units_OrderMove(u, 500, 520), 1);
    for (int i = 0; i < 32; i++) {
        UnitOrder o = Order(UNIT_ORDER_MOVE, i, i);
        ASSERT_EQ(Units_QueueOrder(u, &o, QUEUE_APPEND), 1);
    }
    UnitOrder attack = Order(UNIT_ORDER_ATTACK, 0, 0, U(enemy).handle);
    // An interrupt needs a free entry to save the current move in. With all 32 taken it is refused
    // as a whole, and the move goes on instead of being lost.
    EXPECT_EQ(Units_QueueOrder(u, &attack, QUEUE_INTERRUPT), 0);
    EXPECT_EQ(U(u).missionKind, MISSION_MOVE);
    EXPECT_EQ(U(u).orderCount, 32);
    // Replace empties the queue; keep starts now and keeps it.
    UnitOrder move = Order(UNIT_ORDER_MOVE, 7, 7);
    // Keep does not save the running move, so it needs no free entry and works on a full queue.
    // The goal changes to 7 and the old move is dropped.
    ASSERT_EQ(Units_QueueOrder(u, &move, QUEUE_KEEP), 1);
    EXPECT_EQ(U(u).orderCount, 32);
    EXPECT_EQ(U(u).goalX, 7);
    ASSERT_EQ(Units_QueueOrder(u, &move, QUEUE_REPLACE), 1);
    EXPECT_EQ(U(u).orderCount, 0);
}

TEST_F(Orders, QueueRefusals)
{
    const int u = Spawn("FIGHTER", 1, 100, 100);
    const int tower = Spawn("TOWER", 1, 300, 300);
    // Every refusal here uses replace, so neither a busy unit nor a full queue can be the cause.
    UnitOrder bad = Order(14, 0, 0);
    EXPECT_EQ(Units_QueueOrder(u, &bad, QUEUE_REPLACE), 0);
    EXPECT_EQ(Units_QueueOrder(u, nullptr, QUEUE_REPLACE), 0);
    UnitOrder unload = Order(UNIT_ORDER_UNLOAD, 1, 1);
    EXPECT_EQ(Units_QueueOrder(u, &unload, QUEUE_REPLACE), 0);  // not a transport
    UnitOrder move = Order(UNIT_ORDER_MOVE, 1, 1);
    EXPECT_EQ(Units_QueueOrder(tower, &move, QUEUE_REPLACE), 0);  // neither moves nor builds
    UnitOrder gone = Order(UNIT_ORDER_ATTACK, 0, 0, 0xDEAD);
    EXPECT_EQ(Units_QueueOrder(u, &gone, QUEUE_REPLACE), 0);  // the handle resolves to nothing
}

TEST_F(Orders, FactoryRallyWaypointsAndStop)
{
    const int f = Spawn("FACTORY", 1, 300, 300);
    // A move given to a factory sets its rally point and leaves it without a mission. Later
    // appended moves become waypoints in the order queue.
    ASSERT_EQ(Units_OrderMove(f, 400, 410), 1);
    EXPECT_EQ(U(f).rallyKind, 1);
    EXPECT_EQ(U(f).missionKind, MISSION_NONE);
    UnitOrder wp = Order(UNIT_ORDER_MOVE, 500, 510);
    ASSERT_EQ(Units_QueueOrder(f, &wp, QUEUE_APPEND), 1);
    ASSERT_EQ(Units_QueueOrder(f, &wp, QUEUE_INTERRUPT), 1);  // counts as append
    EXPECT_EQ(U(f).orderCount, 2);
    UnitOrder guard = Order(UNIT_ORDER_GUARD, 0, 0, U(f).handle);
    EXPECT_EQ(Units_QueueOrder(f, &guard, QUEUE_APPEND), 0);

    UnitOrderMarker m[8];
    // One marker for the rally point and two for the waypoints. Only the waypoints count as
    // queued.
    ASSERT_EQ(Units_GetOrderMarkers(f, m, 8), 3);
    EXPECT_EQ(m[0].type, UNIT_ORDER_MOVE);
    EXPECT_EQ(m[0].queued, 0);
    EXPECT_EQ(m[0].rallyMarker, 1);
    EXPECT_EQ(m[2].queued, 1);
    EXPECT_EQ(m[2].x, 500);

    // A patrol rally replaces the point and, unless kept, the waypoints.
    UnitOrder patrol = Order(UNIT_ORDER_PATROL, 600, 600);
    ASSERT_EQ(Units_QueueOrder(f, &patrol, QUEUE_KEEP), 1);
    EXPECT_EQ(U(f).rallyKind, 2);
    EXPECT_EQ(U(f).orderCount, 2);
    // The return value is the full number of markers even when the buffer is smaller. Here there
    // is room for one, yet 3 is returned, so callers must not read that many entries without
    // comparing it to their buffer size.
    ASSERT_EQ(Units_GetOrderMarkers(f, m, 1), 3);  // counted, one written
    EXPECT_EQ(m[0].type, UNIT_ORDER_PATROL);
    ASSERT_EQ(Units_OrderStop(f), 1);
    EXPECT_EQ(U(f).rallyKind, 0);
    EXPECT_EQ(U(f).orderCount, 0);
    EXPECT_EQ(Units_GetOrderMarkers(f, nullptr, 0), 0);
    // Popping never moves a factory by its waypoints.
    ASSERT_EQ(Units_QueueOrder(f, &wp, QUEUE_REPLACE), 1);
    ASSERT_EQ(Units_QueueOrder(f, &wp, QUEUE_APPEND), 1);
    // The replace set the rally point and the append added one waypoint. An ordinary unit would
    // take that waypoint as its next move, while the factory keeps it and stays without a mission.
    Units_PopQueuedOrders(&U(f), f);
    EXPECT_EQ(U(f).orderCount, 1);
    EXPECT_EQ(U(f).missionKind, MISSION_NONE);
}

TEST_F(Orders, AttackAndGuardRefusals)
{
    GameWorld *w = world();
    // The alliance table is indexed by player number, but the lineup slots start at 0, so slots[2]
    // on the next line is player 3.
    w->alliance[1][3] = w->alliance[3][1] = 1;
    w->lineup.slots[2].kind = LINEUP_COMPUTER;
    const int u = Spawn("FIGHTER", 1, 100, 100);
    const int enemy = Spawn("FIGHTER", 2, 130, 100);
    const int cloaked = Spawn("CLOAKER", 2, 140, 100);
    const int own = Spawn("FIGHTER", 1, 150, 100);
    const int ally = Spawn("FIGHTER", 3, 160, 100);
    U(cloaked).cloaked = 1;
    // The last two columns are the expected return values of the attack and the guard order. An
    // ally or a unit of the same player can be guarded but not attacked, an enemy the other way
    // round, and the unit itself neither.
    struct Case {
        const char *what;
        int target, attack, guard;
    } cases[] = {
        {"cloaked enemy", cloaked, 0, 0}, {"own unit", own, 0, 1}, {"ally", ally, 0, 1},
        {"itself", u, 0, 0},              {"enemy", enemy, 1, 0},  {"no unit", -1, 0, 0},
    };
    for (const Case &c : cases) {
        // Stopping before each order clears what the case before left behind, so a refused order
        // must show as no mission at all.
        ASSERT_EQ(Units_OrderStop(u), 1);
        EXPECT_EQ(Units_OrderAttack(u, c.target), c.attack) << c.what;
        EXPECT_EQ(U(u).missionKind, c.attack ? MISSION_ATTACK : MISSION_NONE) << c.what;
        ASSERT_EQ(Units_OrderStop(u), 1);
        EXPECT_EQ(Units_OrderGuard(u, c.target), c.guard) << c.what;
        EXPECT_EQ(U(u).missionKind, c.guard ? MISSION_GUARD : MISSION_NONE) << c.what;
    }
    EXPECT_EQ(Units_OrderScriptedAttack(u, enemy), 1);
    // The origin tells the attacks apart: 2 for a scripted one and 1 for one given by the computer
    // player, against 0 for an automatic one.
    EXPECT_EQ(U(u).attackOrigin, 2);
    EXPECT_EQ(Units_OrderCapture(u, enemy), 0);  // the fighter cannot capture
    const int archer = Spawn("ARCHER", 1, 100, 100);
    // The fixture gives the archer the cancapture key, which the fighter lacks.
    EXPECT_EQ(Units_OrderCapture(archer, enemy), 1);
    EXPECT_EQ(Units_AiOrderAttack(u, cloaked), 0);
    EXPECT_EQ(Units_AiOrderAttack(u, enemy), 1);
    EXPECT_EQ(U(u).attackOrigin, 1);
}

TEST_F(Orders, AppendingBehindAPendingOrQueuedBuildIsRefused)
{
    const int b = Spawn("BUILDER", 1, 200, 200);
    const int tower = Def("TOWER"), fighter = Def("FIGHTER");
    UnitOrder build = Order(UNIT_ORDER_BUILD, 400, 408);
    build.defIndex = int16_t(tower);
    ASSERT_EQ(Units_QueueOrder(b, &build, QUEUE_APPEND), 1);  // idle: starts at once
    EXPECT_EQ(U(b).missionKind, MISSION_BUILD);
    UnitOrder second = build;
    second.x = 600;
    ASSERT_EQ(Units_QueueOrder(b, &second, QUEUE_APPEND), 1);  // queued
    EXPECT_EQ(U(b).orderCount, 1);
    // The count takes in the build that is running as well as the queued one, so one of each gives
    // 2.
    EXPECT_EQ(Units_CountQueuedBuilds(b, tower), 2);
    UnitOrder third = build;
    third.x = 800;
    EXPECT_EQ(Units_QueueOrder(b, &third, QUEUE_APPEND), 0);  // a queued build is pending
    UnitOrder move = Order(UNIT_ORDER_MOVE, 10, 10);
    // Once a build waits in the queue nothing more can be appended, not even a move. The running
    // build alone did not block, as the second order got in behind it.
    EXPECT_EQ(Units_QueueOrder(b, &move, QUEUE_APPEND), 0);
    EXPECT_EQ(U(b).orderCount, 1);

    // A repeating build of a mobile def is pending itself.
    UnitOrder repeat = Order(UNIT_ORDER_BUILD, 300, 300);
    repeat.defIndex = int16_t(fighter);
    repeat.repeat = 1;
    ASSERT_EQ(Units_QueueOrder(b, &repeat, QUEUE_REPLACE), 1);
    EXPECT_EQ(U(b).buildRepeat, 1);
    // The replace emptied the queue, so this refusal comes from the running repeat build and not
    // from a queued one.
    EXPECT_EQ(Units_QueueOrder(b, &move, QUEUE_APPEND), 0);
}

TEST_F(Orders, BuildOrdersReachConstructionAtTheSnappedPoint)
{
    const int b = Spawn("BUILDER", 1, 200, 200);
    const int tower = Def("TOWER");
    int x = 403, z = 395;
    // Moves x and z in place, so the same pair can be compared with the goal afterwards.
    Units_SnapBuildPosition(tower, 0, &x, &z);
    ASSERT_EQ(Units_OrderBuild(b, tower, x, z, 1, 0), 1);
    EXPECT_EQ(U(b).missionKind, MISSION_BUILD);
    EXPECT_EQ(U(b).buildSiteDef, tower);
    // For a builder the site is only noted as pending. The factory further down has its nanoframe
    // in buildTargetSlot as soon as the order returns.
    EXPECT_EQ(U(b).buildSitePending, 1);
    EXPECT_EQ(U(b).buildSiteRotation, 1);
    EXPECT_EQ(U(b).goalX, x);
    EXPECT_EQ(U(b).goalZ, z);

    UnitOrderMarker m[4];
    ASSERT_EQ(Units_GetOrderMarkers(b, m, 4), 1);
    EXPECT_EQ(m[0].type, UNIT_ORDER_BUILD);
    EXPECT_EQ(m[0].defIndex, tower);
    EXPECT_EQ(m[0].rotation, 1);

    // Refusals: off the map, on a unit, a def that is not there, no builder.
    EXPECT_EQ(Units_OrderBuild(b, tower, 8, 8, 0, 0), 0);
    Spawn("TOWER", 2, 700, 700);
    // The tower just spawned stands on this point. Its owner is player 2, so units of other
    // players block a site too.
    EXPECT_EQ(Units_OrderBuild(b, tower, 700, 700, 0, 0), 0);
    EXPECT_EQ(Units_OrderBuild(b, 999, x, z, 0, 0), 0);
    EXPECT_EQ(Units_OrderBuild(Spawn("FIGHTER", 1, 50, 50), tower, x, z, 0, 0), 0);
    // None of the refused orders may have disturbed the build already under way.
    EXPECT_EQ(U(b).goalX, x);

    // A factory places the nanoframe itself.
    const int f = Spawn("FACTORY", 1, 800, 200);
    ASSERT_EQ(Units_OrderBuild(f, Def("FIGHTER"), 800, 200, 0, 0), 1);
    ASSERT_GE(U(f).buildTargetSlot, 0);
    EXPECT_EQ(U(U(f).buildTargetSlot).underConstruction, 1);
    EXPECT_EQ(U(f).missionKind, MISSION_BUILD);
}

TEST_F(Orders, MarkersOfQueuedOrdersAndThePatrolReturnLeg)
{
    const int u = Spawn("FIGHTER", 1, 100, 120);
    const int friendUnit = Spawn("FIGHTER", 1, 200, 200);
    // The patrol remembers where the unit stood when it was ordered, 100,120, and that point comes
    // back as the return leg.
    ASSERT_EQ(Units_OrderPatrol(u, 300, 320), 1);
    UnitOrder guard = Order(UNIT_ORDER_GUARD, 0, 0, U(friendUnit).handle);
    UnitOrder move = Order(UNIT_ORDER_MOVE, 40, 50);
    move.moveGroup = 3;
    move.faceOnArrival = 1;
    move.arrivalFacing = 16384;
    ASSERT_EQ(Units_QueueOrder(u, &guard, QUEUE_APPEND), 1);
    ASSERT_EQ(Units_QueueOrder(u, &move, QUEUE_APPEND), 1);
    UnitOrderMarker m[8];
    // The patrol, the guard and the move make three, and the return leg is added after the queued
    // orders as the fourth.
    ASSERT_EQ(Units_GetOrderMarkers(u, m, 8), 4);
    EXPECT_EQ(m[0].type, UNIT_ORDER_PATROL);
    EXPECT_EQ(m[0].queued, 0);
    EXPECT_EQ(m[0].x, 300);
    EXPECT_EQ(m[1].type, UNIT_ORDER_GUARD);
    EXPECT_EQ(m[1].targetSlot, friendUnit);
    EXPECT_EQ(m[1].queued, 1);
    // Any nonzero moveGroup sets this flag; the move was given group 3.
    EXPECT_EQ(m[2].grouped, 1);
    EXPECT_EQ(m[2].faceOnArrival, 1);
    EXPECT_EQ(m[2].arrivalFacing, 16384);
    // Orders that build nothing carry -1, since 0 could be a real def index.
    EXPECT_EQ(m[2].defIndex, -1);
    EXPECT_EQ(m[3].returnLeg, 1);
    EXPECT_EQ(m[3].queued, 1);
    EXPECT_EQ(m[3].x, 100);
    EXPECT_EQ(m[3].z, 120);
    // A slot that does not exist gives -1, which keeps it apart from a unit with no markers, which
    // gives 0.
    EXPECT_EQ(Units_GetOrderMarkers(-1, m, 8), -1);

    // An automatic attack has no marker; an ordered one points at the target.
    const int enemy = Spawn("FIGHTER", 2, 250, 260);
    const int v = Spawn("FIGHTER", 1, 10, 10);
    U(v).missionKind = MISSION_ATTACK;
    U(v).targetSlot = int16_t(enemy);
    EXPECT_EQ(Units_GetOrderMarkers(v, m, 8), 0);
    ASSERT_EQ(Units_OrderAttack(v, enemy), 1);
    ASSERT_EQ(Units_GetOrderMarkers(v, m, 8), 1);
    // The marker takes its position from the target's place, as the attack order itself has no
    // point.
    EXPECT_EQ(m[0].x, 250);
    EXPECT_EQ(m[0].targetSlot, enemy);
}

TEST_F(Orders, SetAggroWeaponAndCloak)
{
    const int u = Spawn("ARCHER", 1, 100, 100);
    const int enemy = Spawn("FIGHTER", 2, 130, 100);
    // Both sides of the range are tried: 3 and -1 are refused, and 0 is taken below.
    EXPECT_EQ(Units_SetAggro(u, 3), 0);
    EXPECT_EQ(Units_SetAggro(u, -1), 0);
    // A target and an attack-move handle are planted on a unit without a mission, to see standing
    // order 0 drop both.
    U(u).targetSlot = int16_t(enemy);
    U(u).attackMoveHandle = 77;
    ASSERT_EQ(Units_SetAggro(u, 0), 1);
    EXPECT_EQ(U(u).standingOrder, 0);
    EXPECT_EQ(U(u).targetSlot, -1);  // idle: the target is dropped
    EXPECT_EQ(U(u).attackMoveHandle, 0u);

    EXPECT_EQ(Units_SetWeapon(u, 1), 1);
    EXPECT_EQ(U(u).weaponSlot, 1);
    // Weapon slots count from 0, so two weapons allow 0 and 1 only.
    EXPECT_EQ(Units_SetWeapon(u, 2), 0);  // the archer has two weapons
    EXPECT_EQ(Units_SetCloak(u, 1), 0);   // no cloak cost
    const int c = Spawn("CLOAKER", 1, 10, 10);
    EXPECT_EQ(Units_SetCloak(c, 1), 1);
    EXPECT_EQ(U(c).cloakWanted, 1);
    // Asking again for a state already wanted still reports success.
    EXPECT_EQ(Units_SetCloak(c, 1), 1);
}

TEST_F(Orders, SweepWithNothingToClearSaysWhere)
{
    const int b = Spawn("BUILDER", 1, 100, 100);
    // The message goes to stderr, so the capture has to start before the order and is ended by
    // reading it.
    testing::internal::CaptureStderr();
    // The -1 stands for no unit under the point, unlike the second sweep, which names the tower.
    EXPECT_EQ(Units_OrderSweep(b, 123, 456, -1), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Sweep: nothing to clear at 123,456"), std::string::npos) << err;
    // A structure of the same owner is reclaimed instead.
    const int tower = Spawn("TOWER", 1, 300, 300);
    EXPECT_EQ(Units_OrderSweep(b, 123, 456, tower), 1);
    EXPECT_EQ(U(b).missionKind, MISSION_RECLAIM);
    EXPECT_EQ(U(b).targetSlot, tower);
}

TEST_F(Orders, LoadOrders)
{
    const int carrier = Spawn("CARRIER", 1, 100, 100);
    const int a = Spawn("FIGHTER", 1, 120, 100);
    const int b = Spawn("FIGHTER", 1, 140, 100);
    const int32_t list[] = {a, b};
    // Returns how many units were listed and sets up both sides: the carrier heads for the first
    // unit, while the units themselves seek the carrier.
    ASSERT_EQ(Units_OrderLoadUnits(carrier, list, 2, 0), 2);
    EXPECT_EQ(U(carrier).missionKind, MISSION_LOAD);
    EXPECT_EQ(U(carrier).loadListCount, 2);
    EXPECT_EQ(U(carrier).targetSlot, a);
    EXPECT_EQ(U(a).missionKind, MISSION_SEEK_TRANSPORT);
    EXPECT_EQ(U(a).targetSlot, carrier);
    UnitOrderMarker m[4];
    ASSERT_EQ(Units_GetOrderMarkers(carrier, m, 4), 2);
    EXPECT_EQ(m[1].type, UNIT_ORDER_MARKER_LOAD);
    EXPECT_EQ(m[1].targetSlot, b);
    EXPECT_EQ(Transport_QueuePickup(carrier, a, 1), 0);  // already listed
    // Loading a unit with its transport selected: the transport picks it up,
    // replacing its list unless queued.
    const int c = Spawn("FIGHTER", 1, 160, 100);
    const int d = Spawn("FIGHTER", 1, 170, 100);
    const int32_t sel[] = {c, carrier};
    // The selection holds the unit to be loaded as well as the carrier, and only the carrier takes
    // the order. The last argument 0 replaces its list, so the count falls from 2 to 1.
    EXPECT_EQ(Units_OrderLoad(sel, 2, c, 0), 1);
    EXPECT_EQ(U(carrier).loadListCount, 1);
    const int32_t sel2[] = {carrier};
    // With 1 as the last argument the unit is added behind c, and the list is back at 2.
    EXPECT_EQ(Units_OrderLoad(sel2, 1, d, 1), 1);
    EXPECT_EQ(U(carrier).loadListCount, 2);
    EXPECT_EQ(Units_OrderLoad(sel2, 1, d, 1), 0);  // already listed
    const int foreign = Spawn("FIGHTER", 2, 170, 100);
    EXPECT_EQ(Units_OrderLoad(sel2, 1, foreign, 1), 0);
    UnitMissionStatus st{};
    // Unit a is still seeking transport here, although the carrier's list was replaced after a was
    // ordered aboard.
    Units_GetMissionStatus(&st, &U(a));
    EXPECT_STREQ(st.code, "UNITMISSIONCODE_SEEKTRANSPORT");
    EXPECT_STREQ(st.text, "Seeking transport");
}

TEST_F(Orders, MissionStatusTexts)
{
    const int u = Spawn("FIGHTER", 1, 100, 100);
    const int f = Spawn("FLIER", 1, 100, 100);
    // Activity matters in the cases without a mission, where it picks the text. A flier has its
    // own wording for an attack, and an unknown mission such as 40 falls back to standby.
    struct Case {
        int unit, mission, activity, raiseMode;
        const char *code, *text;
    } cases[] = {
        {u, MISSION_MOVE, 0, 0, "UNITMISSIONCODE_MOVE", "Moving"},
        {u, MISSION_ATTACK, 0, 0, "UNITMISSIONCODE_ATTACK", "Attacking"},
        {f, MISSION_ATTACK, 0, 0, "UNITMISSIONCODE_AIRATTACK", "Engaging target"},
        {u, MISSION_BUILD, 0, 0, "UNITMISSIONCODE_BUILD", "Conjuring"},
        {u, MISSION_RECLAIM, 0, 0, "UNITMISSIONCODE_RECLAIM", "Clearing"},
        {u, MISSION_SUPPRESS, 0, 0, "UNITMISSIONCODE_SUPPRESS", "Suppressing fire"},
        {u, MISSION_RAISE, 0, 1, nullptr, "Animating"},
        {u, MISSION_RAISE, 0, 0, "UNITMISSIONCODE_RESURRECT", "Raising Dead"},
        {u, MISSION_NONE, 1, 0, "UNITMISSIONCODE_MOVE", "Moving"},
        {f, MISSION_NONE, 2, 0, "UNITMISSIONCODE_AIRATTACK", "Engaging target"},
        {u, MISSION_NONE, 4, 0, nullptr, "Dying"},
        {u, 40, 0, 0, "UNITMISSIONCODE_STANDBY", "Standby"},
    };
    for (const Case &c : cases) {
        U(c.unit).missionKind = int16_t(c.mission);
        U(c.unit).activity = uint8_t(c.activity);
        U(c.unit).raiseMode = uint8_t(c.raiseMode);
        UnitMissionStatus st{};
        Units_GetMissionStatus(&st, &U(c.unit));
        EXPECT_STREQ(st.text, c.text) << c.mission << "/" << c.activity;
        if (c.code) EXPECT_STREQ(st.code, c.code) << c.mission;
        else EXPECT_EQ(st.code, nullptr) << c.mission;
    }
    // The unit still has mission 40 from the last case, which read as standby. Being under
    // construction takes precedence over it.
    U(u).underConstruction = 1;
    UnitMissionStatus st{};
    Units_GetMissionStatus(&st, &U(u));
    EXPECT_STREQ(st.text, "Intangible Mass");
}
