// Orders and housekeeping: the patrol cycle, area reclaim, the order test,
// popping the queue and the pickup list, factory queue edits, name compare.
#include "missions_fixture.h"

#include <vector>

#include "units/death.h"
#include "units/housekeeping.h"
#include "units/orders.h"
#include "units/unit_grid.h"
#include "units/unit_removal.h"

namespace {

// Order and upkeep functions are called one at a time on units whose queue, lists, health or
// timers were set by hand, and the unit record is read back. Orders name their targets by handle,
// while missions hold slots, so cases convert with U(slot).handle when they build an order.
// Table-driven cases reset the units between rows or rewrite the fields they use, because slots
// and leftovers would otherwise carry over. Where a function searches for units near a builder,
// the grid is rebuilt first.
class Housekeeping : public MissionTestBase {};

// Fields not given here stay zero, and a target handle of 0 stands for no target. Area orders need
// arrivalFacing set afterwards, as it holds their extent.
UnitOrder Order(uint8_t type, int x, int z, uint32_t target = 0)
{
    UnitOrder o{};
    o.type = type;
    o.x = x;
    o.z = z;
    o.targetHandle = target;
    return o;
}

TEST_F(Housekeeping, PatrolCyclesThroughQueuedPointsElseGoesBackAndForth)
{
    struct Case {
        std::vector<std::pair<int, int>> queued;
        std::vector<std::pair<int, int>> legs;  // goals after each arrival
    };
    // A is where the unit spawns and B the point of the patrol order; C and D are queued behind
    // it. The unit starts out toward B, so the first leg listed is the one after B.
    const std::pair<int, int> A{100, 100}, B{300, 100}, C{300, 300}, D{100, 300};
    // With points queued, the start A joins the round: C, D, A, B and again. With none, it swaps
    // between A and B.
    const Case cases[] = {
        {{C, D}, {C, D, A, B, C, D, A}},
        {{}, {A, B, A, B}},
        {{C}, {C, A, B, C, A}},
    };
    for (const Case &c : cases) {
        Units_Reset();
        const int s = Spawn("FIGHTER", 1, A.first, A.second);
        ASSERT_EQ(Units_OrderPatrol(s, B.first, B.second), 1);
        for (auto [x, z] : c.queued) {
            const UnitOrder o = Order(UNIT_ORDER_PATROL, x, z);
            ASSERT_EQ(Units_QueueOrder(s, &o, QUEUE_APPEND), 1);
        }
        std::vector<std::pair<int, int>> seen;
        for (size_t i = 0; i < c.legs.size(); i++) {
            // Each call stands for one arrival. The unit is not moved, so the next leg follows
            // from the stored points and not from where it stands.
            Units_NextPatrolLeg(&U(s));
            seen.push_back({U(s).goalX, U(s).goalZ});
        }
        EXPECT_EQ(seen, c.legs) << c.queued.size() << " queued";
        // The queue is as long after the legs as before, so a patrol does not run dry however
        // often it goes round.
        EXPECT_EQ(U(s).orderCount, c.queued.size());
    }
}

TEST_F(Housekeeping, AreaReclaimStartsTheNearestAndIsNotRequeuedForTheSameFeature)
{
    const int b = Spawn("BUILDER", 1, 200, 200);
    const int near = PlaceFeature("boulder", 260, 200), far = PlaceFeature("boulder", 400, 200);
    ASSERT_GE(near, 0);
    ASSERT_GE(far, 0);
    UnitOrder sweep = Order(UNIT_ORDER_RECLAIM_AREA, 300, 200);
    // Both extents share one field, x in the high byte and z in the low one. At 16 units a cell,
    // 10 cells reach from x 140 to 460 and take in both boulders, so the choice between them is by
    // distance: 60 against 200.
    sweep.arrivalFacing = (10 << 8) | 4;  // 10 cells each side along x, 4 along z
    ASSERT_EQ(Units_RunQueuedOrder(b, &sweep), 1);
    EXPECT_EQ(U(b).missionKind, MISSION_RECLAIM);
    EXPECT_EQ(U(b).featureTarget, world()->features[near].cellX);
    // The sweep goes back into the queue while the first boulder is being worked on, so that it
    // can look for another one afterwards.
    ASSERT_EQ(U(b).orderCount, 1);
    // The id has the top bit set, then the cell's x from bit 12 up and its z below: cell (16, 12)
    // would give 0x8001000C. The requeued sweep remembers by it which feature it started last.
    const uint32_t id = 0x80000000u | (uint32_t(world()->features[near].cellX) << 12) | world()->features[near].cellZ;
    EXPECT_EQ(U(b).orders[0].targetHandle, id);
    EXPECT_EQ(U(b).orders[0].type, UNIT_ORDER_RECLAIM_AREA);

    // The same feature again: nothing started, nothing put back.
    UnitOrder again = U(b).orders[0];
    // The queue is emptied first, so that an order put back by the call would show as a count of
    // 1.
    U(b).orderCount = 0;
    EXPECT_EQ(Units_SweepNext(b, &again), 0);
    EXPECT_EQ(U(b).orderCount, 0);

    // An area that misses both features finds nothing.
    UnitOrder empty = Order(UNIT_ORDER_RECLAIM_AREA, 900, 900);
    // The extent is left at 0 here, and the centre is far from both boulders.
    EXPECT_EQ(Units_SweepNext(b, &empty), 0);
}

TEST_F(Housekeeping, AreaReclaimWithAFullQueueStartsButIsNotPutBack)
{
    const int b = Spawn("BUILDER", 1, 200, 200);
    PlaceFeature("boulder", 260, 200);
    // Filled to the limit with moves, so that a requeued sweep would have to push one out or write
    // past the end.
    for (int i = 0; i < UNIT_ORDER_MAX; i++) U(b).orders[i] = Order(UNIT_ORDER_MOVE, 10 * i, 10);
    U(b).orderCount = UNIT_ORDER_MAX;
    UnitOrder sweep = Order(UNIT_ORDER_RECLAIM_AREA, 260, 200);
    sweep.arrivalFacing = (2 << 8) | 2;
    ASSERT_EQ(Units_RunQueuedOrder(b, &sweep), 1);
    EXPECT_EQ(U(b).missionKind, MISSION_RECLAIM);
    EXPECT_EQ(U(b).orderCount, UNIT_ORDER_MAX);
    // The reclaim starts, but the sweep is dropped after this one feature rather than taking the
    // place of a waiting order.
    EXPECT_EQ(U(b).orders[0].type, UNIT_ORDER_MOVE);
}

TEST_F(Housekeeping, OrderAppliesByTypeUnitAndTarget)
{
    // The two FRAME targets are towers still under construction, which repair treats differently
    // from finished units.
    enum Target { NONE, SELF, ENEMY, ALLY, ENEMY_FRAME, OWN_FRAME };
    struct Case {
        const char *unit;
        uint8_t type;
        Target target;
        int applies;
    };
    // The answer depends on what the unit can do as well as on the target: a factory takes move
    // and patrol but not guard, a tower takes no move. The last two rows use type numbers with no
    // order behind them, which must be refused and not read as some other type.
    const Case cases[] = {
        {"FIGHTER", UNIT_ORDER_MOVE, NONE, 1},         {"FACTORY", UNIT_ORDER_MOVE, NONE, 1},
        {"TOWER", UNIT_ORDER_MOVE, NONE, 0},           {"FACTORY", UNIT_ORDER_PATROL, NONE, 1},
        {"FACTORY", UNIT_ORDER_GUARD, ALLY, 0},        {"FIGHTER", UNIT_ORDER_GUARD, ALLY, 1},
        {"FIGHTER", UNIT_ORDER_GUARD, ENEMY, 0},       {"FIGHTER", UNIT_ORDER_GUARD, SELF, 0},
        {"FIGHTER", UNIT_ORDER_ATTACK, ENEMY, 1},      {"FIGHTER", UNIT_ORDER_ATTACK, ALLY, 0},
        {"FIGHTER", UNIT_ORDER_ATTACK, NONE, 0},       {"FIGHTER", UNIT_ORDER_ATTACK, SELF, 0},
        {"FIGHTER", UNIT_ORDER_ATTACK_GROUND, NONE, 1}, {"BUILDER", UNIT_ORDER_ATTACK_GROUND, NONE, 0},
        {"BUILDER", UNIT_ORDER_REPAIR, ALLY, 1},       {"BUILDER", UNIT_ORDER_REPAIR, ENEMY, 0},
        {"BUILDER", UNIT_ORDER_REPAIR, OWN_FRAME, 1},  {"BUILDER", UNIT_ORDER_REPAIR, ENEMY_FRAME, 0},
        {"FIGHTER", UNIT_ORDER_REPAIR, ALLY, 0},       {"BUILDER", UNIT_ORDER_RECLAIM, ENEMY, 1},
        {"FIGHTER", UNIT_ORDER_RECLAIM, ENEMY, 0},     {"BUILDER", UNIT_ORDER_SWEEP, NONE, 1},
        {"BUILDER", UNIT_ORDER_RECLAIM_AREA, NONE, 1}, {"FIGHTER", UNIT_ORDER_SWEEP, NONE, 0},
        {"FIGHTER", UNIT_ORDER_RAISE, NONE, 1},        {"TOWER", UNIT_ORDER_RAISE, NONE, 0},
        {"ARCHER", UNIT_ORDER_CAPTURE, ENEMY, 1},      {"ARCHER", UNIT_ORDER_CAPTURE, ALLY, 0},
        {"FIGHTER", UNIT_ORDER_CAPTURE, ENEMY, 0},     {"HAULER", UNIT_ORDER_UNLOAD, NONE, 1},
        {"FIGHTER", UNIT_ORDER_UNLOAD, NONE, 0},       {"FIGHTER", UNIT_ORDER_SPECIAL_WEAPON, NONE, 1},
        {"TOWER", UNIT_ORDER_SPECIAL_WEAPON, NONE, 1}, {"FIGHTER", 14, NONE, 0},
        {"FIGHTER", 255, ENEMY, 0},
    };
    for (const Case &c : cases) {
        Units_Reset();
        const int s = Spawn(c.unit, 1, 200, 200);
        int t = -1;
        switch (c.target) {
        case NONE: break;
        case SELF: t = s; break;
        case ENEMY: t = Spawn("FIGHTER", 2, 300, 200); break;
        case ALLY: t = Spawn("FIGHTER", 1, 300, 200); break;
        case ENEMY_FRAME:
        case OWN_FRAME:
            t = Spawn("TOWER", c.target == OWN_FRAME ? 1 : 2, 400, 400);
            U(t).underConstruction = 1;
            break;
        }
        // The finished targets are put at half health so that a repair has something to mend; at
        // full health a refusal would say nothing about the side they are on.
        if (t >= 0 && c.target != SELF && c.target != ENEMY_FRAME && c.target != OWN_FRAME) U(t).hp = U(t).maxHp / 2;
        const UnitOrder o = Order(c.type, 250, 250, t >= 0 ? U(t).handle : 0);
        EXPECT_EQ(Units_OrderApplies(&U(s), &o), c.applies) << c.unit << " type " << int(c.type) << " target " << c.target;
    }
}

TEST_F(Housekeeping, AnAttackOnADeadUnitAndAMoveArePoppedInOneTick)
{
    const int s = Spawn("FIGHTER", 1, 200, 200);
    const int enemy = Spawn("FIGHTER", 2, 260, 200);
    // The handle is taken while the enemy is alive. After Units_Remove the order still carries it,
    // as a real queue would.
    const UnitOrder attack = Order(UNIT_ORDER_ATTACK, 0, 0, U(enemy).handle), move = Order(UNIT_ORDER_MOVE, 500, 400);
    U(s).orders[0] = attack;
    U(s).orders[1] = move;
    U(s).orderCount = 2;
    Units_Remove(enemy);
    // One call drops the attack that has lost its target and goes straight on to the move, so the
    // unit does not idle for a tick.
    Units_PopQueuedOrders(&U(s), s);
    EXPECT_EQ(U(s).missionKind, MISSION_MOVE);
    EXPECT_EQ(U(s).goalX, 500);
    EXPECT_EQ(U(s).goalZ, 400);
    EXPECT_EQ(U(s).orderCount, 0);
    // This flag is global, so a value left set here would outlast the call.
    EXPECT_EQ(UnitQueueKeepFlag, 0);
}

TEST_F(Housekeeping, PoppingThePickupList)
{
    const int t = Spawn("HAULER", 1, 200, 200);
    struct Case {
        std::vector<int16_t> list;
        int mission, target, count;
    };
    // The front entry is the current target. From 7, 9, 11 the 7 goes, 9 becomes the target and
    // two remain. A single entry leaves nothing and ends the mission, and so does an empty list,
    // whose unsigned count has to stay 0 and not wrap to 255.
    const Case cases[] = {
        {{}, MISSION_NONE, -1, 0},
        {{7}, MISSION_NONE, -1, 0},
        {{7, 9, 11}, MISSION_LOAD, 9, 2},
    };
    for (const Case &c : cases) {
        Unit &u = U(t);
        u.missionKind = MISSION_LOAD;
        u.loadListCount = uint8_t(c.list.size());
        for (size_t i = 0; i < c.list.size(); i++) u.loadList[i] = c.list[i];
        u.targetSlot = c.list.empty() ? -1 : c.list[0];
        // These start at values other than their cleared ones, so the checks below prove that the
        // pop resets them even when another pickup follows.
        u.transportSlot = 5;
        u.loadDelay = 12;
        u.loadWait = 3;
        Units_PopTargetList(&u);
        EXPECT_EQ(u.missionKind, c.mission);
        EXPECT_EQ(u.targetSlot, c.target);
        EXPECT_EQ(u.loadListCount, c.count);
        EXPECT_EQ(u.transportSlot, -1);
        EXPECT_EQ(u.loadDelay, 0);
        EXPECT_EQ(u.loadWait, 0);
    }
}

TEST_F(Housekeeping, FactoryQueueEntryRemoval)
{
    const int f = Spawn("FACTORY", 1, 300, 300);
    Unit &u = U(f);
    const int16_t defs[] = {4, 5, 6};
    for (int i = 0; i < 3; i++) {
        u.buildQueueDefs[i] = defs[i];
        u.buildQueueCounts[i] = int16_t(i + 1);
    }
    u.buildQueueCount = 3;
    // One below the start, the first index past the end and one far beyond: all are ignored.
    for (int bad : {-1, 3, 40}) {
        Units_RemoveQueueEntry(&u, bad);
        EXPECT_EQ(u.buildQueueCount, 3) << bad;
    }
    Units_RemoveQueueEntry(&u, 0);
    EXPECT_EQ(u.buildQueueCount, 2);
    // Defs and counts move down together: entry 1 now holds the count 3 that stood at entry 2, and
    // the vacated last entry is cleared to 0 in both arrays.
    EXPECT_EQ(u.buildQueueDefs[0], 5);
    EXPECT_EQ(u.buildQueueCounts[1], 3);
    EXPECT_EQ(u.buildQueueDefs[2], 0);
    EXPECT_EQ(u.buildQueueCounts[2], 0);
}

TEST_F(Housekeeping, SingleTransportAndAccessors)
{
    const int a = Spawn("HAULER", 1, 200, 200), b = Spawn("HAULER", 1, 300, 200), f = Spawn("FIGHTER", 1, 400, 200);
    // The lists hold slots. Units that are no transports are skipped, two different transports
    // give -1, and the same slot listed twice still counts as one.
    const int32_t one[] = {f, a}, two[] = {a, f, b}, none[] = {f}, twice[] = {a, a};
    EXPECT_EQ(Units_SingleTransport(one, 2), a);
    EXPECT_EQ(Units_SingleTransport(two, 3), -1);
    EXPECT_EQ(Units_SingleTransport(none, 1), -1);
    EXPECT_EQ(Units_SingleTransport(twice, 2), a);
    // A transport under construction does not count, so the list that was ambiguous before now has
    // one answer.
    U(b).underConstruction = 1;
    EXPECT_EQ(Units_SingleTransport(two, 3), a);
    EXPECT_EQ(Units_GetFinishedUnit(b), nullptr);
    EXPECT_EQ(Units_GetFinishedUnit(a), &U(a));
    EXPECT_EQ(Units_GetDefIndex(f), Def("FIGHTER"));
    EXPECT_EQ(Units_GetDefIndex(-1), -1);
    // UNIT_MAX is the first slot number past the table, so both ends of the range are covered.
    EXPECT_EQ(Units_GetDefIndex(UNIT_MAX), -1);
}

TEST_F(Housekeeping, NamesCompareWithLettersFoldedToCapitals)
{
    struct Case {
        const char *a, *b;
        int sign;
    };
    const Case cases[] = {{"Trooper", "TROOPER", 0}, {"a", "b", -1}, {"ab", "a", 1},
                          {"_", "a", 1},  // '_' stands above 'A' once letters are capitals
                          {"", "", 0}};
    for (const Case &c : cases) {
        // Reduced to its sign, because the size of the result differs from pair to pair.
        const int r = Units_CompareNames(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
    // The result is the difference of the first characters that differ, after folding: 95 - 65 =
    // 30. Folding to small letters would give 95 - 97 and turn the order round.
    EXPECT_EQ(Units_CompareNames("_", "a"), '_' - 'A');
}

TEST_F(Housekeeping, PatrolHelpOfHumanAndComputerRepairers)
{
    // A human's repairer helps damaged units; a computer's only structures.
    for (int human : {1, 0}) {
        Units_Reset();
        // Lineup slot 0 belongs to player 1, the owner of the units below.
        world()->lineup.slots[0].kind = human ? LINEUP_HUMAN : LINEUP_COMPUTER;
        const int b = Spawn("BUILDER", 1, 300, 300);
        const int hurt = Spawn("FIGHTER", 1, 340, 300);
        U(hurt).hp = 10;
        ASSERT_EQ(Units_OrderPatrol(b, 600, 300), 1);
        // Rebuilt after the spawns, so that the assist can find units placed since the last time.
        Units_RebuildGrid();
        Units_PatrolAssist(&U(b), b, D(b));
        if (human) {
            EXPECT_EQ(U(b).missionKind, MISSION_REPAIR);
            EXPECT_EQ(U(b).targetSlot, hurt);
            EXPECT_EQ(U(b).leashState, 2);
            // The repair takes over the mission, and the patrol's goal of x = 600 is kept in the
            // leash.
            EXPECT_EQ(U(b).leashX, 600);
        } else {
            EXPECT_EQ(U(b).missionKind, MISSION_PATROL);
        }
        const int tower = Spawn("TOWER", 1, 300, 360);
        U(tower).hp = 10;
        // In the human round the builder is on a repair by now, so it needs a new patrol before it
        // can be asked again.
        ASSERT_EQ(Units_OrderPatrol(b, 600, 300), 1);
        // The fighter is healed so that the tower is the one damaged unit left, and both kinds of
        // player must pick it.
        U(hurt).hp = U(hurt).maxHp;
        Units_RebuildGrid();
        Units_PatrolAssist(&U(b), b, D(b));
        EXPECT_EQ(U(b).targetSlot, tower) << human;
    }
}

}  // namespace

namespace {

TEST_F(Housekeeping, AWhiteoutOfThreeTicksFreesTheSlotOnTheThird)
{
    const int s = Spawn("FIGHTER", 1, 300, 300);
    U(s).state = UNIT_DYING;
    U(s).whiteout = 1;
    U(s).whiteoutTimer = 3;
    // The despawn is reported on stderr. The capture has to start before the calls, and is read
    // back before the checks so that their own output does not end up in it.
    testing::internal::CaptureStderr();
    for (int tick = 1; tick <= 2; tick++) {
        Units_FinishWhiteout(&U(s), s);
        EXPECT_EQ(U(s).state, UNIT_DYING) << tick;
    }
    // The timer started at 3, so the two calls above leave the unit dying and this one frees the
    // slot and lets go of its script.
    Units_FinishWhiteout(&U(s), s);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(U(s).state, UNIT_FREE);
    EXPECT_EQ(U(s).script, nullptr);
    EXPECT_NE(log.find("Units_TickEngines: unit " + std::to_string(s) + " despawned (whiteout done)"), std::string::npos)
        << log;
}

}  // namespace
