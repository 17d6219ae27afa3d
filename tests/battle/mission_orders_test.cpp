// Scripted unit orders: the text grammar, compiled steps, and programs run
// against the kit's units.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "battle/mission.h"
#include "battle/mission_fixture.h"
#include "core/mem.h"
#include "units/factory.h"
#include "units/orders.h"
#include "units/projectiles.h"
#include "units/tick_engines.h"
#include "units/unit_api.h"

namespace {

// Tests scripted unit orders from their text to their effect on units. Parsed holds the steps the
// parser reads from a text; the compile test turns such steps into the form the runtime keeps, and
// the other tests give whole texts to Mission_SetUnitOrders and run the mission tick. That tick
// hands orders out but moves nobody, so the tests play the rest of the battle by writing unit
// fields, such as clearing missionKind for a finished job. What is left to do lives in the shared
// g_MapScript, in a table of programs that point into one pool of steps.
struct Parsed {
    std::vector<MissionParsedOrder> steps;
    explicit Parsed(const char *text)
    {
        MissionParsedOrder *out = nullptr;
        // Starts at -1 so that a parser that forgets to write the count is noticed.
        int32_t n = -1;
        EXPECT_EQ(Mission_ParseOrders(text, &out, &n), 0);
        // The array belongs to the caller. It is copied before it is freed, and a text without
        // steps gives no array at all.
        steps.assign(out, out + n);
        Mem_FreeIfSet(out);
    }
};

}  // namespace

TEST(MissionOrderText, Grammar)
{
    struct Want {
        int kind;
        const char *name;
        int a, b, c;
    };
    // A comma or semicolon ends a step, while blanks just part its words, so "m10,20" is a move
    // with x 10 and no z, followed by an unknown order whose letter is 2 and whose name is 0. A
    // letter needs no blank before its number. Missing numbers are 0, and so is a word in a
    // number's place, as in "M1x 2". An optional second number is taken only if it is one: in "w
    // 30 x" the x starts a step of its own.
    struct Case {
        const char *text;
        std::vector<Want> steps;
    } cases[] = {
        {"m 10 20, w 5", {{MO_MOVE, "", 10, 20, 0}, {MO_WAIT, "", 5, 0, 0}}},
        {"w 30 8", {{MO_WAIT, "", 30, 8, 0}}},
        {"w 30 -8", {{MO_WAIT, "", 30, -8, 0}}},
        {"w 30 x", {{MO_WAIT, "", 30, 0, 0}, {MO_NONE, "", 0, 0, 0}}},
        {"wa", {{MO_WAIT_DAMAGED, "", 0, 0, 0}}},
        {"WA Bridge1", {{MO_WAIT_DAMAGED, "Bridge1", 0, 0, 0}}},
        {"wa, m 1 2", {{MO_WAIT_DAMAGED, "", 0, 0, 0}, {MO_MOVE, "", 1, 2, 0}}},
        {"a TESTUNIT", {{MO_ATTACK, "TESTUNIT", 0, 0, 0}}},
        {"a -3 +4", {{MO_ATTACK, "", -3, 4, 0}}},
        {"b SELSWORD 3;p 1 2", {{MO_BUILD, "SELSWORD", 3, 0, 0}, {MO_PATROL, "", 1, 2, 0}}},
        {"i Ferry o 2 c d s u 4 5", {{MO_BOARD, "Ferry", 0, 0, 0}, {MO_AGGRESSION, "", 2, 0, 0}, {MO_CLOAK, "", 0, 0, 0},
                                      {MO_DESTROY, "", 0, 0, 0}, {MO_RELEASE, "", 0, 0, 0}, {MO_UNLOAD, "", 4, 5, 0}}},
        {"M1x 2", {{MO_MOVE, "", 0, 2, 0}}},
        {"m 99999999999 -99999999999", {{MO_MOVE, "", INT32_MAX, INT32_MIN, 0}}},
        {"z foo", {{MO_NONE, "foo", 0, 0, 0}}},
        {"m10,20", {{MO_MOVE, "", 10, 0, 0}, {MO_NONE, "0", 0, 0, 0}}},
        {" ,; ", {}},
    };
    for (const Case &c : cases) {
        Parsed p(c.text);
        ASSERT_EQ(p.steps.size(), c.steps.size()) << c.text;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(p.steps[i].kind, c.steps[i].kind) << c.text << " #" << i;
            EXPECT_STREQ(p.steps[i].name, c.steps[i].name) << c.text << " #" << i;
            EXPECT_EQ(p.steps[i].a, c.steps[i].a) << c.text << " #" << i;
            EXPECT_EQ(p.steps[i].b, c.steps[i].b) << c.text << " #" << i;
        }
    }
    Parsed v("v 1.5");
    ASSERT_EQ(v.steps.size(), 1u);
    EXPECT_FLOAT_EQ(v.steps[0].value, 1.5f);
    // The name field holds 63 characters and the end mark, and a longer name is cut there.
    std::string long_name = "i " + std::string(200, 'N');
    Parsed l(long_name.c_str());
    EXPECT_EQ(std::string(l.steps[0].name), std::string(63, 'N'));

    MissionParsedOrder *out = nullptr;
    int32_t n = 7;
    // No text is not an error: it gives success and no steps, and the 7 must be overwritten. A
    // missing place for the result is an error.
    EXPECT_EQ(Mission_ParseOrders(nullptr, &out, &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(Mission_ParseOrders("", &out, &n), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Mission_ParseOrders("m 1 1", nullptr, &n), -1);
    EXPECT_EQ(Mission_ParseOrders("m 1 1", &out, nullptr), -1);
}

TEST_F(MissionTest, CompiledSteps)
{
    // A name after "a" decides the kind of attack: a known unit type attacks that type, another
    // name means a named unit, and no name means the ground. A build of an unknown type has no
    // such second reading and does nothing. ref holds the type's index, the named unit's index, or
    // -1.
    struct Case {
        const char *text;
        int kind;
        bool namedRef;
        int defRef;
    } cases[] = {
        {"w 1", MS_WAIT, false, -1},          {"wa", MS_WAIT_DAMAGED, false, -1},
        {"wa Bridge1", MS_WAIT_DAMAGED, true, -1}, {"m 1 1", MS_MOVE, false, -1},
        {"p 1 1", MS_PATROL, false, -1},      {"a fighter", MS_ATTACK_TYPE, false, Def("FIGHTER")},
        {"a Bridge1", MS_ATTACK_NAMED, true, -1}, {"a 3 4", MS_ATTACK_GROUND, false, -1},
        {"b TOWER 2", MS_BUILD, false, Def("TOWER")}, {"b NOSUCH", MS_NOTHING, false, -1},
        {"i Ferry", MS_BOARD, true, -1},      {"c", MS_CLOAK, false, -1},
        {"d", MS_DESTROY, false, -1},         {"s", MS_RELEASE, false, -1},
        {"u 1 1", MS_UNLOAD, false, -1},      {"v 3", MS_NOTHING, false, -1},
        {"q", MS_NOTHING, false, -1},
    };
    for (const Case &c : cases) {
        Parsed p(c.text);
        MissionOrderStep s;
        Mission_CompileOrderStep(&p.steps[0], &s);
        EXPECT_EQ(s.kind, c.kind) << c.text;
        // The 0 makes this a lookup that adds nothing, so the index it finds is the one the
        // compile step has entered.
        const int want = c.namedRef ? Mission_FindNamedUnit(p.steps[0].name, 0) : c.defRef;
        EXPECT_EQ(s.ref, want) << c.text;
    }
    // Bridge1 appears in two cases but gets one entry, with Ferry as the second.
    EXPECT_EQ(g_MapScript.namedCount, 2) << "names that orders refer to are added unbound";
    EXPECT_EQ(g_MapScript.named[0].slot, -1);
    // Compiled steps hold their numbers in 16 bits and stop at the ends of that range.
    Parsed big("m 40000 -40000");
    MissionOrderStep s;
    Mission_CompileOrderStep(&big.steps[0], &s);
    EXPECT_EQ(s.a, 32767);
    EXPECT_EQ(s.b, -32768);
}

TEST_F(MissionTest, MoveThenWait)
{
    int u = Spawn("FIGHTER", 1, 64, 64);
    // Returns the number of steps stored, not a success code.
    EXPECT_EQ(Mission_SetUnitOrders(u, "m 10 20, w 5"), 2);
    EXPECT_EQ(Mission_UnitHasOrders(u), 1);
    Ticks(1);
    EXPECT_EQ(U(u).missionKind, 1);
    // Orders are in cells of 16 world units: 10 * 16 = 160 and 20 * 16 = 320.
    EXPECT_EQ(U(u).goalX, 160);
    EXPECT_EQ(U(u).goalZ, 320);
    Ticks(5);
    EXPECT_EQ(g_MapScript.stepsCompleted, 0) << "still moving";
    U(u).missionKind = 0;  // arrived
    Ticks(1);
    EXPECT_EQ(g_MapScript.stepsCompleted, 1);
    ASSERT_NE(ProgramOf(u), nullptr);
    // Five seconds are 5 * 60 = 300 ticks, and the tick that ended the move has already used one.
    // The 298 below leave 1, and the tick after them ends the program.
    EXPECT_EQ(ProgramOf(u)->countdown, 299) << "the wait starts in the tick the move ended";
    Ticks(298);
    EXPECT_NE(ProgramOf(u), nullptr);
    Ticks(1);
    EXPECT_EQ(ProgramOf(u), nullptr);
    EXPECT_EQ(g_MapScript.stepsCompleted, 2);
    EXPECT_EQ(Mission_UnitHasOrders(u), 0);
}

TEST_F(MissionTest, WaitEndsEarlyForAVisibleEnemyInReach)
{
    int u = Spawn("FIGHTER", 1, 256, 256);
    Spawn("FIGHTER", 2, 256 + 200, 256);
    // Waits at most 30 seconds, or until an enemy is within 8 cells, which is 8 * 16 = 128 units.
    Mission_SetUnitOrders(u, "w 30 8");
    Ticks(16);
    ASSERT_NE(ProgramOf(u), nullptr) << "200 units away is beyond 8 cells";
    // Offsets of 100 and 60 make a distance of about 117, inside the 128.
    int near = Spawn("FIGHTER", 2, 256 + 100, 256 + 60);
    // The search does not run each tick, so the wait may end a little after the enemy appears.
    // Eight ticks in all hold one search wherever the cycle stands.
    Ticks(7);
    int done = ProgramOf(u) == nullptr;
    Ticks(1);
    EXPECT_TRUE(done || ProgramOf(u) == nullptr) << "tested every 8 ticks";
    EXPECT_EQ(ProgramOf(u), nullptr);
    (void)near;
}

TEST_F(MissionTest, PatrolRunRepeatsForEver)
{
    int u = Spawn("FIGHTER", 1, 64, 64);
    Mission_SetUnitOrders(u, "p 10 10 p 20 10 p 20 20");
    const int points[3][2] = {{160, 160}, {320, 160}, {320, 320}};
    for (int lap = 0; lap < 7; ++lap) {
        // The leg after the last point leads back to the first: on lap 2 the unit heads for point
        // 2 with point 0 queued behind it.
        const int *at = points[lap % 3], *next = points[(lap + 1) % 3];
        Ticks(1);
        ASSERT_NE(ProgramOf(u), nullptr) << lap;
        EXPECT_EQ(U(u).missionKind, 4) << lap;
        EXPECT_EQ(U(u).goalX, at[0]) << lap;
        ASSERT_GE(U(u).orderCount, 1) << lap;
        // The next point is queued behind the current one, so the unit has somewhere to go on to
        // when it arrives.
        EXPECT_EQ(U(u).orders[U(u).orderCount - 1].type, 3);
        EXPECT_EQ(U(u).orders[U(u).orderCount - 1].x, next[0]);
        EXPECT_EQ(U(u).orders[U(u).orderCount - 1].z, next[1]);
        // Plays the arrival: 40 off on both axes is about 57 units from the point, near enough to
        // count as reached.
        U(u).orderCount = 0;
        U(u).x = at[0] + 40;  // within 64 of the point
        U(u).z = at[1] + 40;
        Ticks(1);
        EXPECT_EQ(ProgramOf(u)->currentStep, (lap + 1) % 3) << lap;
    }
    EXPECT_EQ(g_MapScript.stepsCompleted, 0) << "patrol legs are no completed steps";
    EXPECT_EQ(Mission_UnitHasOrders(u), 1);

    int v = Spawn("FIGHTER", 1, 64, 64);
    // One patrol point has no other to alternate with, so the unit gets its patrol mission and the
    // program ends there, taking the move behind it along.
    Mission_SetUnitOrders(v, "p 10 10 m 5 5");
    Ticks(1);
    EXPECT_EQ(ProgramOf(v), nullptr) << "a lone patrol ends the program";
    EXPECT_EQ(U(v).missionKind, 4);
    U(v).missionKind = 0;
    Ticks(2);
    EXPECT_EQ(U(v).missionKind, 0) << "the move after it never runs";
    EXPECT_EQ(Mission_UnitHasOrders(v), 1) << "a patrol holds the unit for good";
    // Such a hold outlasts the program, so it takes an order of its own to hand the unit back.
    Mission_SetUnitOrders(v, "s");
    Ticks(1);
    EXPECT_EQ(Mission_UnitHasOrders(v), 0) << "released";
}

TEST_F(MissionTest, AggressionAlone)
{
    int u = Spawn("FIGHTER", 1, 64, 64);
    // An aggression order is carried out while the text is being set and takes no step. Alone it
    // returns 0 and leaves no program, and "o 0 w 1" counts one step.
    EXPECT_EQ(Mission_SetUnitOrders(u, "o 2"), 0);
    EXPECT_EQ(U(u).standingOrder, 2);
    EXPECT_EQ(ProgramOf(u), nullptr);
    EXPECT_EQ(Mission_SetUnitOrders(u, "o 1 o 7"), 0);
    EXPECT_EQ(U(u).standingOrder, 1) << "o 7 does nothing, the last valid one wins";
    EXPECT_EQ(Mission_SetUnitOrders(u, "o 0 w 1"), 1);
    EXPECT_EQ(U(u).standingOrder, 0);
}

TEST_F(MissionTest, AttackByTypeThenByIdent)
{
    int u = Spawn("FIGHTER", 1, 64, 64);
    // The far archer is spawned first, so a search that took the first match instead of the
    // nearest would pick it and fail.
    int far = Spawn("ARCHER", 2, 64 + 400, 64);
    int near = Spawn("ARCHER", 2, 64 + 100, 64 + 100);
    Spawn("ARCHER", 1, 70, 70);  // own units are never targets
    Mission_SetUnitOrders(u, "a ARCHER");
    Ticks(1);
    EXPECT_EQ(U(u).missionKind, 2);
    EXPECT_EQ(U(u).targetSlot, near);
    Ticks(3);
    EXPECT_EQ(U(u).targetSlot, near) << "busy: no new search";
    // The step looks for a new target once the unit is idle again, so both the death and the end
    // of the attack have to be played.
    U(near).state = UNIT_DYING;
    U(u).missionKind = 0;
    Ticks(1);
    EXPECT_EQ(U(u).targetSlot, far);
    U(far).state = UNIT_DYING;
    U(u).missionKind = 0;
    Ticks(1);
    EXPECT_EQ(ProgramOf(u), nullptr) << "none left";

    int bridge = Spawn("TOWER", 2, 512, 512);
    // The name is bound before the orders are set, and the order finds it in another case.
    Mission_BindNamedUnit("Bridge1", bridge);
    Mission_SetUnitOrders(u, "a bridge1");
    Ticks(1);
    EXPECT_EQ(U(u).targetSlot, bridge);
    // The attack has stopped while the tower still stands, so the step must give it again instead
    // of counting as done.
    U(u).missionKind = 0;
    Ticks(1);
    EXPECT_NE(ProgramOf(u), nullptr) << "attacks again until it dies";
    U(bridge).state = UNIT_DYING;
    Ticks(1);
    EXPECT_EQ(ProgramOf(u), nullptr);
}

// An attack step without a name is an attack on the ground: the archer
// fires at the point from where it stands, again and again, and the step
// holds it for good.
TEST_F(MissionTest, AnAttackWithoutANameFiresAtTheGround)
{
    const int u = Spawn("ARCHER", 1, 64, 64);
    ASSERT_EQ(Mission_SetUnitOrders(u, "a 20 4"), 1);  // (320, 64), in reach of its 400
    int shots = 0, arrows = 0;
    for (int tick = 0; tick < 400; ++tick) {
        // The mission tick hands out the order and the engines then carry it out, so both run in
        // each round, in this order.
        Ticks(1);
        // Read between the two ticks. The timer runs down while the archer reloads, so a rise
        // across the engines' tick means a shot.
        const int reload = U(u).weapons[0].reloadTimer;
        Units_TickEngines();
        if (U(u).weapons[0].reloadTimer > reload) ++shots;
        for (int p = 0; p < PROJECTILE_MAX; ++p) {
            const Projectile *arrow = Projectiles_Get(p);
            if (!arrow || arrow->shooter != u) continue;
            // Counts an arrow again in each tick it is in flight, so this shows that arrows were
            // seen, not how many were fired.
            ++arrows;
            // The shot has a point and no unit as its target, which is why the arrow carries the
            // ground position.
            EXPECT_EQ(arrow->target, -1);
            EXPECT_EQ(arrow->targetX, 320);
            EXPECT_EQ(arrow->targetZ, 64);
        }
    }
    EXPECT_GE(shots, 3);
    EXPECT_GT(arrows, 0);
    EXPECT_EQ(U(u).x, 64) << "it walked though the point was in reach";
    EXPECT_EQ(U(u).missionKind, MISSION_SUPPRESS);
    EXPECT_EQ(Mission_UnitHasOrders(u), 1);
}

TEST_F(MissionTest, FactoryAndBuilder)
{
    int f = Spawn("FACTORY", 1, 256, 256);
    // The count of copies belongs to the one step: three fighters are a single build order.
    EXPECT_EQ(Mission_SetUnitOrders(f, "b FIGHTER 3"), 1);
    Ticks(1);
    EXPECT_EQ(Units_FactoryCountQueued(f, Def("FIGHTER")), 3);
    Ticks(2);
    EXPECT_NE(ProgramOf(f), nullptr);
    // The step lasts until the factory is empty, and its work sits in two places: the waiting
    // entries are cleared here, the copy being built is cancelled below.
    U(f).buildQueueCount = 0;
    EXPECT_EQ(Units_FactoryCancel(f), 0) << "the copy in progress";
    Ticks(1);
    EXPECT_EQ(ProgramOf(f), nullptr);

    int b = Spawn("BUILDER", 1, 64, 64);
    // The 3 is the count, not part of a cell.
    Mission_SetUnitOrders(b, "b TOWER 3");
    Ticks(1);
    EXPECT_EQ(U(b).missionKind, 0) << "b and c missing: cell (0, 0), where no tower may stand";
    EXPECT_EQ(ProgramOf(b), nullptr) << "a refused build completes its step";
    // Now the cell (20, 20) is given and the builder takes the job. The step holds until the
    // builder is idle again.
    Mission_SetUnitOrders(b, "b TOWER 1 20 20");
    Ticks(1);
    EXPECT_EQ(U(b).missionKind, 3);
    EXPECT_NE(ProgramOf(b), nullptr);
    U(b).missionKind = 0;
    Ticks(1);
    EXPECT_EQ(ProgramOf(b), nullptr);

    int c = Spawn("FIGHTER", 1, 64, 64);
    // The name Ferry is entered by the order itself but bound to no unit, so there is nothing to
    // board, and the move begins in the same tick.
    Mission_SetUnitOrders(c, "i Ferry, m 2 2");
    Ticks(1);
    EXPECT_EQ(U(c).missionKind, 1) << "an unbound transport completes at once";
}

TEST_F(MissionTest, CarriedUnitWaitsForUnloading)
{
    int carrier = Spawn("CARRIER", 1, 64, 64);
    // Spawned one cell off the carrier on each axis, near enough to be on board after the first
    // tick.
    int u = Spawn("FIGHTER", 1, 80, 80);
    Mission_BindNamedUnit("Ferry", carrier);
    Mission_SetUnitOrders(u, "i Ferry, m 9 9");
    Ticks(1);
    ASSERT_EQ(U(u).state, UNIT_CARRIED);
    EXPECT_EQ(U(u).missionKind, 0) << "the move waits while carried";
    Ticks(5);
    EXPECT_EQ(U(u).missionKind, 0);
    EXPECT_EQ(Mission_UnitHasOrders(u), 1);
    // Back on the ground the unit can take orders again, and the waiting move to 9 * 16 = 144
    // starts on the next tick.
    U(u).state = UNIT_ALIVE;  // set down
    Ticks(1);
    EXPECT_EQ(U(u).missionKind, 1);
    EXPECT_EQ(U(u).goalX, 144);
}

TEST_F(MissionTest, ProgramTableAndStepPoolRunOut)
{
    std::vector<int> units;
    // One unit more than the program table holds, laid out in rows of 32 at one cell apart.
    for (int i = 0; i < 1025; ++i) units.push_back(Spawn("FIGHTER", 1, 64 + (i % 32) * 16, 64 + (i / 32) * 16));
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(Mission_SetUnitOrders(units[i], "w 100"), 1) << i;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Mission_SetUnitOrders(units[1024], "w 100 o 2"), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Mission: no room for the orders of unit " + std::to_string(units[1024])), std::string::npos);
    // The text is refused as a whole. Its "o 2" needs no step and could have been applied, but the
    // unit keeps its standing order of 1.
    EXPECT_EQ(U(units[1024]).standingOrder, 1) << "no aggression either";

    // Starting the runtime anew empties the programs and the pool while the units stay, so the
    // same units can be used to fill the pool.
    Mission_ResetMapScript();
    Mission_LoadMapScript(nullptr, 1, 0);
    std::string text;
    for (int i = 0; i < 1024; ++i) text += "w 9 ";
    // Sixteen programs of 1024 steps make 16384, which is exactly the pool.
    for (int i = 0; i < 16; ++i) ASSERT_EQ(Mission_SetUnitOrders(units[i], text.c_str()), 1024) << i;
    EXPECT_EQ(g_MapScript.stepsInUse, MISSION_STEP_POOL);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Mission_SetUnitOrders(units[16], "w 1"), 0) << "the 16385th step";
    testing::internal::GetCapturedStderr();
    // The pool is full at this point, so the unit's old steps have to go before the new ones are
    // stored, or even two steps would find no room.
    EXPECT_EQ(Mission_SetUnitOrders(units[3], "w 1 w 2"), 2) << "the old program goes and the pool is compacted";
    EXPECT_EQ(g_MapScript.stepsInUse, 15 * 1024 + 2);
    const MissionOrderProgram *p = ProgramOf(units[15]);
    ASSERT_NE(p, nullptr);
    // The last program began at 15 * 1024. With the 1024 steps of unit 3 gone, what lay behind
    // them moves down by that much, so firstStep has to be corrected along with the steps.
    EXPECT_EQ(p->firstStep, 14 * 1024) << "programs keep their order in the pool";
    // Steps move when the pool is compacted, so they are reached through the program's firstStep
    // and not by a remembered position.
    EXPECT_EQ(g_MapScript.steps[ProgramOf(units[3])->firstStep + 1].a, 2);
    EXPECT_EQ(Mission_SetUnitOrders(units[16], "w 1"), 1);
}

TEST_F(MissionTest, SharedIdentsAndNames)
{
    int a = Spawn("FIGHTER", 1, 64, 64);
    int b = Spawn("FIGHTER", 1, 96, 64);
    Mission_BindNamedUnit("Hero", a);
    // Differs from the first in case alone, which makes it the same name.
    Mission_BindNamedUnit("HERO", b);
    int index = Mission_FindNamedUnit("hero", 0);
    ASSERT_GE(index, 0);
    EXPECT_EQ(Mission_GetNamedUnitSlot(index), a) << "the first spawned keeps the name";
    U(a).state = UNIT_DYING;
    // The name stays in the table after its unit dies but no longer leads to a slot, which could
    // by then belong to another unit.
    EXPECT_EQ(Mission_GetNamedUnitSlot(index), -1);
    EXPECT_EQ(Mission_GetNamedUnitSlot(index + 5), -1);
    // Neither an empty nor a null name makes an entry, even when adding is asked for.
    EXPECT_EQ(Mission_FindNamedUnit("", 1), -1);
    EXPECT_EQ(Mission_FindNamedUnit(nullptr, 1), -1);
    // Fills what is left of the table with names of their own, so that the next new name finds it
    // full.
    for (int i = g_MapScript.namedCount; i < MISSION_NAMED_UNITS; ++i)
        EXPECT_GE(Mission_FindNamedUnit(("n" + std::to_string(i)).c_str(), 1), 0);
    EXPECT_EQ(Mission_FindNamedUnit("onemore", 1), -1);
    std::string longName(40, 'x');
    EXPECT_EQ(Mission_FindNamedUnit(longName.c_str(), 0), -1);

    // Orders need an active runtime and a live unit.
    Mission_ResetMapScript();
    EXPECT_EQ(Mission_SetUnitOrders(b, "m 1 1"), 0);
    EXPECT_EQ(Mission_UnitHasOrders(b), 0);
    Mission_LoadMapScript(nullptr, 1, 0);
    EXPECT_EQ(Mission_SetUnitOrders(a, "m 1 1"), 0) << "dead";
    // Slots outside the table are refused before a unit is looked up, at both ends.
    EXPECT_EQ(Mission_SetUnitOrders(-1, "m 1 1"), 0);
    EXPECT_EQ(Mission_SetUnitOrders(UNIT_MAX, "m 1 1"), 0);
    EXPECT_EQ(Mission_SetUnitOrders(b, "m 1 1"), 1);
    EXPECT_EQ(Mission_SetUnitOrders(b, ""), 0);
    EXPECT_EQ(ProgramOf(b), nullptr) << "an empty text clears the orders";
}

TEST_F(MissionTest, DestroyAndWaitUntilDamaged)
{
    int u = Spawn("SCRIPTED", 1, 64, 64);  // a unit with a Killed script to run
    Mission_SetUnitOrders(u, "wa, d");
    Ticks(3);
    EXPECT_NE(ProgramOf(u), nullptr);
    // The step compares with the highest hit points seen. After 10 up and 5 down the unit has more
    // than it started with, yet it is below the mark and counts as damaged.
    U(u).hp += 10;  // healing raises the mark
    Ticks(1);
    U(u).hp -= 5;
    Ticks(1);
    // The wait ends and the destroy order behind it runs in one tick, so both effects are there
    // together.
    EXPECT_EQ(ProgramOf(u), nullptr);
    EXPECT_NE(U(u).state, UNIT_ALIVE) << "destroyed";
}

TEST_F(MissionTest, Placements)
{
    // The section is named after the x cell, so a log line can be matched to its placement: x 3
    // gives unit3.
    auto placement = [](const char *type, int player, int x, int z) {
        MissionPlacement p{};
        std::snprintf(p.section, sizeof p.section, "unit%d", x);
        std::snprintf(p.unitType, sizeof p.unitType, "%s", type);
        p.player = player;
        p.x = x;
        p.z = z;
        p.healthPercent = 50;
        p.manaPercent = 100;
        return p;
    };
    // A placement counts players from 1, as seats do, and gives its cell: (12, 7) is the point
    // (192, 112).
    MissionPlacement good = placement("FIGHTER", 9, 12, 7);
    good.angle = 90;
    std::snprintf(good.ident, sizeof good.ident, "Bridge1");
    std::snprintf(good.initialOrders, sizeof good.initialOrders, "w 3");
    int slot = Mission_SpawnPlacement(&good);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(U(slot).owner, 9);
    EXPECT_NEAR(U(slot).x, 192, 16);
    EXPECT_NEAR(U(slot).z, 112, 16);
    // The header's angle is turned into a heading on the way: 90 degrees becomes 270, which is 3
    // pi / 2.
    EXPECT_NEAR(U(slot).heading, 3 * 3.14159265f / 2, 1e-4);
    EXPECT_EQ(U(slot).hp, U(slot).maxHp / 2);
    // One call does it all: it spawns the unit, sets its health, binds its ident and sets its
    // first orders.
    EXPECT_EQ(Mission_GetNamedUnitSlot(Mission_FindNamedUnit("bridge1", 0)), slot);
    EXPECT_NE(ProgramOf(slot), nullptr);

    // The map is 64 cells wide, so 63 is the last valid column. Each faulty placement gives -1 and
    // a log line with its reason, and INT32_MAX must be refused as a cell before it is multiplied
    // into world units.
    struct Bad {
        MissionPlacement p;
        const char *log;
    } bad[] = {
        {placement("FIGHTER", 11, 3, 3), "is for player 11; skipping"},
        {placement("FIGHTER", 0, 3, 3), "is for player 0; skipping"},
        {placement("FIGHTER", 1, 64, 3), "lies off the map at cell (64, 3); skipping"},
        {placement("FIGHTER", 1, 3, -1), "lies off the map at cell (3, -1); skipping"},
        {placement("FIGHTER", 1, INT32_MAX, 3), "lies off the map"},
        {placement("NOSUCH", 1, 3, 3), "missing mission unit def 'NOSUCH' in unit3; skipping"},
    };
    for (const Bad &b : bad) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(Mission_SpawnPlacement(&b.p), -1) << b.log;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(b.log), std::string::npos) << err;
    }
    EXPECT_EQ(Mission_SpawnPlacement(nullptr), -1);
}
