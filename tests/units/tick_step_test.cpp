// The unit step's rules, case by case: turn directions, melee stand-off,
// weapon choice by mana, the guard's follow distance, stun, leashes,
// self-destruct and aircraft crowding.
#include <gtest/gtest.h>

#include <cmath>

#include "api_fixture.h"
#include "units/combat_upkeep.h"
#include "units/death.h"
#include "units/orders.h"
#include "units/script_events.h"
#include "units/unit_approach.h"
#include "units/unit_grid.h"
#include "units/unit_missions.h"
#include "units/weapon_defs.h"

namespace {

// The start value 99 shows that the argument is written in the straight band too: 0.008 gives
// direction 0 and argument 0, while 0.01 already gives 1 and 1.
TEST(TickStep, TurnDirectionBands)
{
    struct Case {
        float turn;
        int dir, arg;
    } cases[] = {{0.02f, 1, 1}, {0.01f, 1, 1}, {0.008f, 0, 0}, {-0.02f, -1, -1}, {0.1f, 1, 5}, {0.0f, 0, 0}};
    for (const Case &c : cases) {
        int32_t arg = 99;
        EXPECT_EQ(Units_TurnDirectionOf(c.turn, &arg), c.dir) << c.turn;
        EXPECT_EQ(arg, c.arg) << c.turn;
    }
}

TEST(TickStep, TurnDirectionBandAgreesWithTheDivision)
{
    // Every float across both edges of the straight band and of the quick
    // answer's limits, then a table of the rest.
    auto same = [](float turn) {
        ASSERT_EQ(Units_TurnDirectionBand(turn), Units_TurnDirectionOf(turn, nullptr)) << turn;
        ASSERT_EQ(Units_TurnDirectionBand(-turn), Units_TurnDirectionOf(-turn, nullptr)) << -turn;
    };
    // nextafter steps to the next representable float, so nothing between the ends is skipped:
    // some 430,000 values here and about 330 around 1000. A failed ASSERT leaves just the lambda,
    // so the loop goes on to the next value.
    for (float t = 0.0085f; t <= 0.0089f; t = std::nextafter(t, 1.0f)) same(t);
    for (float t = 999.99f; t <= 1000.01f; t = std::nextafter(t, 2000.0f)) same(t);
    for (float t : {0.0f, -0.0f, 1e-40f, 1e-10f, 0.5f, 3.1415927f, 6.2831855f, 100.0f, 1500.0f, 200000.0f}) same(t);
}

// Melee stands off at 40 in each phase tried. The ranged weapon, 60 to 300, gives 220 in phase 2
// and 90 in phase 3, both inside its limits, and a ranged weapon of 50 gives 40 in both.
TEST(TickStep, MeleeStandOffTable)
{
    WeaponDef melee{}, ranged{}, shortRanged{};
    std::snprintf(melee.type, sizeof melee.type, "melee");
    melee.range = 100;
    std::snprintf(ranged.type, sizeof ranged.type, "ballistic");
    ranged.range = 300;
    ranged.minrange = 60;
    std::snprintf(shortRanged.type, sizeof shortRanged.type, "ballistic");
    shortRanged.range = 50;
    struct Case {
        const WeaponDef *w;
        int phase, want;
    } cases[] = {{&melee, 2, 40}, {&melee, 3, 40}, {&melee, 4, 40}, {&ranged, 2, 220},
                 {&ranged, 3, 90}, {&shortRanged, 2, 40}, {&shortRanged, 3, 40}};
    for (const Case &c : cases) EXPECT_EQ(Units_MeleeStandOff(c.w, c.phase), c.want) << c.w->range << " " << c.phase;
}

class TickStepUnits : public UnitApiTest {};

// Costs rise 0, 30, 60 by slot. With 40 mana slot 2 is too dear and slot 1 is taken; exactly 30
// pays for slot 1, and 29 drops to slot 0, which costs nothing and ends the descent. With 100 mana
// slot 0 is kept, as the choice does not climb.
TEST_F(TickStepUnits, WeaponChoiceByManaStepsDownOnly)
{
    const int s = Spawn("ARCHER", 1, 300, 300);
    UnitDef *d = Units_GetDef(U(s).defIndex);
    ASSERT_NE(d, nullptr);
    d->weaponCount = 3;
    d->maxmana = 100;
    d->capabilities &= ~UNITCAP_WEAPONSWITCH;
    d->weapons[0].manapershot = 0;
    d->weapons[1].manapershot = 30;
    d->weapons[2].manapershot = 60;
    struct Case {
        float mana;
        int from, want;
    } cases[] = {{40, 2, 1}, {10, 2, 0}, {100, 0, 0}, {100, 2, 2}, {30, 1, 1}, {29, 1, 0}};
    for (const Case &c : cases) {
        U(s).mana = c.mana;
        U(s).weaponSlot = uint8_t(c.from);
        Units_ChooseWeaponByMana(&U(s), d);
        EXPECT_EQ(U(s).weaponSlot, c.want) << c.mana << " from " << c.from;
    }
}

TEST_F(TickStepUnits, GuardFollowsAt200AndStandsAt140)
{
    const int g = Spawn("FIGHTER", 1, 400, 400);
    for (int distance : {200, 140}) {
        const int s = Spawn("FIGHTER", 1, 400 + distance, 400);
        Unit &u = U(s);
        // Sizes are fixed by hand so the outcome at 200 and 140 does not hang on the definition's
        // footprint.
        u.footprintW = 2;
        U(g).footprintW = U(g).footprintH = 2;
        u.missionKind = MISSION_GUARD;
        u.targetSlot = int16_t(g);
        UnitApproach a;
        Units_ComputeApproach(&u, s, Units_GetDef(u.defIndex), &a);
        EXPECT_EQ(a.result, distance == 200 ? 1 : 0) << distance;
        if (distance == 200) {
            EXPECT_EQ(a.x, U(g).x);
            EXPECT_EQ(u.goalX, U(g).x);
        }
    }
}

TEST_F(TickStepUnits, StunEndsMovingWithOneStopMoving)
{
    const int s = Spawn("SCRIPTED", 1, 500, 500);
    Unit &u = U(s);
    ASSERT_NE(u.script, nullptr);
    Units_OnActivityChange(&u, 1);
    u.speed = 30;
    u.speedPerTick = 0.5f;
    // Four steps count the stun from 5 down to 1, so the unit is stunned throughout; the event
    // counter must still rise by one, not once per step.
    u.stunTimer = 5;
    const int16_t before = u.eventCounts[3];
    for (int t = 0; t < 4; ++t) {
        Units_StepUnits();
        EXPECT_EQ(u.speed, 0);
        EXPECT_EQ(u.speedPerTick, 0.0f);
    }
    EXPECT_EQ(u.eventCounts[3], before + 1);
    EXPECT_EQ(u.activity, 0);
    EXPECT_EQ(u.stunTimer, 1);
}

// Spawns one unit from inside the unit step, while slot 1 asks whether it
// has mission orders; the spawned unit's mission timer tells whether the
// step reached it in the same tick.
int g_MidStepDef = -1;
int g_MidStepSlot = -1;
// The check g_MidStepSlot < 0 limits it to one spawn per case. The timer of 5 is the marker: a
// step in the same tick makes it 4. Answering 1 tells the step that the slot has orders.
int SpawnWhileSteppingSlotOne(int slot)
{
    if (slot == 1 && g_MidStepSlot < 0) {
        g_MidStepSlot = Units_SpawnUncapped(g_MidStepDef, 3, 3u, 900, 900);
        if (Unit *u = Units_GetRecord(g_MidStepSlot)) u->missionTimer = 5;
    }
    return 1;
}

TEST_F(TickStepUnits, UnitSpawnedAboveTheCurrentSlotIsSteppedThisTick)
{
    // Seat 3 is a computer's, so its idle units ask the mission hook.
    world()->lineup.slots[2].kind = LINEUP_COMPUTER;
    struct Case {
        bool freeSlotZero;
        int slot, timerAfterTick;
    } cases[] = {{false, 2, 4}, {true, 0, 5}};
    // With slots 0 and 1 taken the new unit lands in 2, which the step has yet to reach, so 5
    // becomes 4. With slot 0 freed it lands there, behind the step, and keeps 5 until the next
    // tick.
    for (const Case &c : cases) {
        Units_Reset();
        ASSERT_EQ(Spawn("FIGHTER", 3, 300, 300), 0);
        ASSERT_EQ(Spawn("FIGHTER", 3, 600, 300), 1);
        if (c.freeSlotZero) U(0).state = UNIT_FREE;
        g_MidStepDef = Def("FIGHTER");
        g_MidStepSlot = -1;
        Units_SetMissionOrdersTest(SpawnWhileSteppingSlotOne);
        Units_StepUnits();
        Units_SetMissionOrdersTest(nullptr);
        ASSERT_EQ(g_MidStepSlot, c.slot);
        EXPECT_EQ(U(c.slot).missionTimer, c.timerAfterTick) << c.slot;
        Units_StepUnits();
        EXPECT_EQ(U(c.slot).missionTimer, c.timerAfterTick - 1) << c.slot;
    }
}

// The enemy is 500 from the anchor, past the leash of 300, in both halves. At first it is also
// past the weapon's 400 and is left alone though within sight; once the unit stands at 400 it is
// 300 away and is taken.
TEST_F(TickStepUnits, LeashTakesFarEnemyOnlyInWeaponRange)
{
    const int s = Spawn("ARCHER", 1, 1000, 200);
    const int e = Spawn("FIGHTER", 2, 1000, 700);
    UnitDef *d = Units_GetDef(U(s).defIndex);
    d->sightdistance = 1000;
    d->weapons[0].range = 400;
    d->weapons[0].defaultDamage = 50;
    Unit &u = U(s);
    u.standingOrder = 2;
    u.leashState = 1;
    u.leashLength = 300;
    u.leashX = 1000;
    u.leashZ = 200;
    Units_RebuildGrid();
    Units_AcquireOrHuntIdle(&u, s, d);
    EXPECT_EQ(u.targetSlot, -1) << "500 from the anchor and out of range";
    u.z = 400;  // the enemy is now 300 away: within the weapon's 400
    // u.z was written directly, so the grid has to be rebuilt before the next search.
    Units_RebuildGrid();
    Units_AcquireOrHuntIdle(&u, s, d);
    EXPECT_EQ(u.targetSlot, e);
    EXPECT_EQ(u.missionKind, MISSION_ATTACK);
    EXPECT_EQ(u.leashX, 1000);
    EXPECT_EQ(u.leashZ, 200);
}

TEST_F(TickStepUnits, SelfDestructRunsOnlyDying)
{
    const int s = Spawn("SCRIPTED", 1, 600, 600);
    U(s).selfDestructCountdown = 1;
    Units_StepUnits();
    EXPECT_EQ(U(s).state, UNIT_DYING);
    EXPECT_EQ(U(s).killedThread, UNIT_NO_THREAD) << "a self-destruct runs no Killed";
    EXPECT_EQ(g_killCause, 0);
}

// Losses are compared with the count taken before, and the second Units_Kill meets a record
// already free, so it must add nothing.
TEST_F(TickStepUnits, KillOfScriptlessUnitFreesAtOnceAndOnlyOnce)
{
    const int s = Spawn("FIGHTER", 1, 700, 700);
    ASSERT_EQ(U(s).script, nullptr);
    const int lost = world()->seatTallies[1].losses;
    Units_Kill(&U(s), s, 1);
    EXPECT_EQ(U(s).state, UNIT_FREE);
    Units_Kill(&U(s), s, 1);
    EXPECT_EQ(world()->seatTallies[1].losses, lost + 1);
}

// The units a and b share a point and rise by one per call, 1 then 2. The unit c overlaps nobody
// and falls from 3 to 1 to 0.
TEST_F(TickStepUnits, AirCrowdingRatesOverlapsAndDecays)
{
    const int a = Spawn("FLIER", 1, 800, 800);
    const int b = Spawn("FLIER", 1, 800, 800);
    const int c = Spawn("FLIER", 1, 1600, 1600);
    for (int s : {a, b, c}) {
        U(s).airborne = 1;
        U(s).footprintW = U(s).footprintH = 2;
    }
    U(c).airCrowding = 3;
    Units_RateAirCrowding();
    EXPECT_EQ(U(a).airCrowding, 1);
    EXPECT_EQ(U(b).airCrowding, 1);
    EXPECT_EQ(U(c).airCrowding, 1);
    Units_RateAirCrowding();
    EXPECT_EQ(U(a).airCrowding, 2);
    EXPECT_EQ(U(c).airCrowding, 0);
}

// Both coordinates are held 32 inside the edge: 5 becomes 32, and 5000 becomes mapHeight - 32.
TEST_F(TickStepUnits, FlightGoalKeepsInsideTheMap)
{
    const int s = Spawn("FLIER", 1, 300, 300);
    Units_SetFlightGoal(&U(s), 2, 5, 5000, 8);
    EXPECT_EQ(U(s).flightGoalX, 32);
    EXPECT_EQ(U(s).flightGoalZ, world()->mapHeight - 32);
}

}  // namespace
