/*
 * Checks the battle statistics: shot and damage counters, units built, kill and elimination
 * events, the best unit, and the sampled history behind the graphs. The fixture makes a fresh
 * world per test, and the tests call the Stats functions and read the results straight from that
 * world's playerStats, events and stats. Time moves only when a test sets skirmishTick by hand and
 * calls Stats_Tick. Seats count from 1 while lineup slots and mana pools count from 0, so slot 0
 * and pool 0 belong to seat 1.
 */
#include <gtest/gtest.h>

#include <climits>

#include "support/fake_units.h"
#include "world/stats.h"
#include "world/world.h"

namespace {

// Builds a world with one human and two computer seats, plus two unit types: a plain one and a
// commander. The world must exist before FakeUnits attaches to it, and it must be marked ready or
// Stats_Tick records nothing.
class Stats : public ::testing::Test {
protected:
    void SetUp() override
    {
        BattleLineup lineup;
        Lineup_SetDefaults(&lineup);
        // The defaults may fill slots, so all are emptied first. That leaves exactly seats 1 to 3
        // in play, and seat 4 serves as an empty one.
        for (LineupSlot &s : lineup.slots) s.kind = LINEUP_EMPTY;
        lineup.slots[0].kind = LINEUP_HUMAN;
        lineup.slots[1].kind = LINEUP_COMPUTER;
        lineup.slots[2].kind = LINEUP_COMPUTER;
        ASSERT_EQ(World_Create(nullptr, &lineup, "statsmap", nullptr), 0);
        w = World_Get();
        World_MarkReady();
        units = new FakeUnits(w);
        tank = units->AddDef({});
        FakeUnitDef boss;
        boss.commander = 1;
        boss.buildcost = 5000;
        commander = units->AddDef(boss);
    }
    void TearDown() override
    {
        // The units go before the world they were built on. TearDown also runs when an ASSERT
        // stops SetUp early, and deleting the null pointer is then harmless.
        delete units;
        World_Destroy(nullptr);
    }
    GameWorld *w = nullptr;
    FakeUnits *units = nullptr;
    int tank = 0, commander = 0;
};

TEST_F(Stats, CountersSaturateAndIgnoreSelfDamage)
{
    // Starts one below the limit: the first shot reaches INT32_MAX and the second must leave it
    // there.
    w->playerStats[1].shotsFired = INT32_MAX - 1;
    Stats_CountShot(1);
    Stats_CountShot(1);
    EXPECT_EQ(w->playerStats[1].shotsFired, INT32_MAX);
    Stats_CountShot(0);
    Stats_CountShot(9);
    EXPECT_EQ(w->playerStats[0].shotsFired, 0);

    // Of these five calls only the first may count. Damage from seat 0 is not booked as taken
    // either, so seat 2 ends at 40 and not 80.
    Stats_AddDamage(1, 2, 40);
    Stats_AddDamage(1, 1, 40);  // own units
    Stats_AddDamage(0, 2, 40);  // no attacking seat
    Stats_AddDamage(1, 0, 40);
    Stats_AddDamage(1, 2, -5);
    EXPECT_EQ(w->playerStats[1].damageDealt, 40);
    EXPECT_EQ(w->playerStats[2].damageTaken, 40);
    EXPECT_EQ(w->playerStats[1].damageTaken, 0);
    // 40 is already booked on both sides, so a plain addition would overflow here.
    Stats_AddDamage(1, 2, INT_MAX);
    EXPECT_EQ(w->playerStats[1].damageDealt, INT32_MAX);
    EXPECT_EQ(w->playerStats[2].damageTaken, INT32_MAX);
}

TEST_F(Stats, BuiltUnitsByKindAndType)
{
    FakeUnitDef wall;
    // A bmcode of 0 makes the unit a structure for the statistics.
    wall.bmcode = 0;
    const int wallDef = units->AddDef(wall);
    FakeUnitDef rock;
    rock.isfeature = 1;
    const int rockDef = units->AddDef(rock);
    Stats_CountUnitBuilt(units->Add(tank, 1, 0, 0));
    Stats_CountUnitBuilt(units->Add(tank, 1, 0, 0));
    Stats_CountUnitBuilt(units->Add(wallDef, 1, 0, 0));
    // A feature is neither mobile nor a structure and gets no type entry, which is why the type
    // count below is 2 and not 3.
    Stats_CountUnitBuilt(units->Add(rockDef, 1, 0, 0));
    Stats_CountUnitBuilt(units->Add(tank, 0, 0, 0));  // no seat
    Stats_CountUnitBuilt(-1);
    // This is a reference, so the checks further down see the counters as they change.
    const PlayerStats &s = w->playerStats[1];
    EXPECT_EQ(s.mobileBuilt, 2);
    EXPECT_EQ(s.structuresBuilt, 1);
    ASSERT_EQ(s.builtTypeCount, 2);
    EXPECT_EQ(s.built[0].def, tank);
    EXPECT_EQ(s.built[0].count, 2);
    EXPECT_EQ(s.built[1].def, wallDef);

    // The 49th type is counted in the totals but gets no entry; counts stop at 32767.
    for (int i = 0; i < 47; ++i) Stats_CountUnitBuilt(units->Add(units->AddDef({}), 1, 0, 0));
    EXPECT_EQ(s.builtTypeCount, 48);
    const int extra = units->AddDef({});
    Stats_CountUnitBuilt(units->Add(extra, 1, 0, 0));
    EXPECT_EQ(s.builtTypeCount, 48);
    EXPECT_EQ(s.mobileBuilt, 2 + 47 + 1);
    // The count is set by hand next to its limit. The tank still owns entry 0, so one more tank
    // would push it over.
    w->playerStats[1].built[0].count = 32767;
    Stats_CountUnitBuilt(units->Add(tank, 1, 0, 0));
    EXPECT_EQ(s.built[0].count, 32767);
}

TEST_F(Stats, KillEventsAndTheBestUnit)
{
    w->skirmishTick = 77;
    const int hunter = units->Add(tank, 1, 0, 0);
    (*units)[hunter].killCount = 3;
    (*units)[hunter].experience = 10;
    // Two kills give a single event, because the first kill is noted once. It names the killer as
    // player and the victim as otherPlayer.
    Stats_RecordKill(1, hunter, units->Add(tank, 2, 0, 0));
    Stats_RecordKill(1, hunter, units->Add(tank, 2, 0, 0));
    ASSERT_EQ(w->stats.eventCount, 1);
    const BattleEvent first = w->events[0];
    EXPECT_EQ(first.tick, 77);
    EXPECT_EQ(first.kind, BATTLE_EVENT_FIRST_KILL);
    EXPECT_EQ(first.player, 1);
    EXPECT_EQ(first.otherPlayer, 2);
    EXPECT_EQ(first.unitTypeA, tank);
    EXPECT_EQ(first.unitTypeB, tank);

    // For a commander the roles are the other way round: player is the seat that lost it. The
    // killing unit is unknown (-1), so its type is -1 as well. These are also seat 2's first
    // kills, yet no second first-kill event appears.
    for (int i = 0; i < 3; ++i) Stats_RecordKill(2, -1, units->Add(commander, 3, 0, 0));
    ASSERT_EQ(w->stats.eventCount, 4);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(w->events[i].kind, BATTLE_EVENT_COMMANDER_KILLED);
        EXPECT_EQ(w->events[i].player, 3);
        EXPECT_EQ(w->events[i].otherPlayer, 2);
        EXPECT_EQ(w->events[i].unitTypeA, commander);
        EXPECT_EQ(w->events[i].unitTypeB, -1);
    }
    // 4 events plus 70 would make 74, but the list holds 64 and drops the rest.
    for (int i = 0; i < 70; ++i) Stats_RecordKill(2, -1, units->Add(commander, 3, 0, 0));
    EXPECT_EQ(w->stats.eventCount, 64);
    Stats_RecordKill(9, hunter, units->Add(commander, 3, 0, 0));  // no such killer seat
    EXPECT_EQ(w->stats.eventCount, 64);

    // Best unit: more kills win, equal kills go by experience, the same unit always updates.
    PlayerStats &s = w->playerStats[1];
    // The best unit is remembered by its handle, while Add returns an index, hence the lookup.
    EXPECT_EQ(s.bestUnitHandle, (*units)[hunter].handle);
    EXPECT_EQ(s.bestUnitKills, 3);
    const int rival = units->Add(tank, 1, 0, 0);
    (*units)[rival].killCount = 3;
    (*units)[rival].experience = 10;
    // Rival and hunter are level on kills and experience, and a full tie keeps the earlier holder.
    // One more point of experience then decides it.
    Stats_RecordKill(1, rival, units->Add(tank, 2, 0, 0));
    EXPECT_EQ(s.bestUnitHandle, (*units)[hunter].handle);
    (*units)[rival].experience = 11;
    Stats_RecordKill(1, rival, units->Add(tank, 2, 0, 0));
    EXPECT_EQ(s.bestUnitHandle, (*units)[rival].handle);
    (*units)[rival].killCount = 1;
    (*units)[rival].experience = 0;
    // The holder's own figures are replaced even when they fall, so the record can go down from 3
    // kills to 1.
    Stats_RecordKill(1, rival, units->Add(tank, 2, 0, 0));
    EXPECT_EQ(s.bestUnitKills, 1);
    EXPECT_EQ(s.bestUnitExperience, 0);
    (*units)[hunter].killCount = 32767;
    Stats_RecordKill(1, hunter, units->Add(tank, 2, 0, 0));
    EXPECT_EQ(s.bestUnitKills, 32767);
}

TEST_F(Stats, EliminationsAreReportedOnceForSeatsThatWereAlive)
{
    const int a = units->Add(tank, 1, 0, 0);
    units->Add(tank, 2, 0, 0);
    const int c = units->Add(tank, 3, 0, 0);
    units->Add(tank, 4, 0, 0);  // seat 4's slot is empty
    w->skirmishTick = 10;
    // This first tick is needed to note who is alive; later ticks report the seats that drop out
    // of that set.
    Stats_Tick(w);
    // Bit n stands for seat n, giving 2 + 4 + 8 = 14. Seat 4 owns a unit but is left out.
    EXPECT_EQ(w->stats.aliveSeats, (1 << 1) | (1 << 2) | (1 << 3));

    units->Remove(a);
    (*units)[c].state = 2;  // a dying unit still counts as present
    w->seatOut[2] = 1;      // seat 2 resigned
    w->skirmishTick = 1000;
    // Seat 1 has lost its last unit. Seat 2 still has one but is marked out, which gives a
    // different event kind. Seat 3 survives on its dying unit.
    Stats_Tick(w);
    ASSERT_EQ(w->stats.eventCount, 2);
    EXPECT_EQ(w->events[0].kind, BATTLE_EVENT_ELIMINATED);
    EXPECT_EQ(w->events[0].player, 1);
    EXPECT_EQ(w->events[0].tick, 1000);
    EXPECT_EQ(w->events[0].unitTypeA, -1);
    EXPECT_EQ(w->events[1].kind, BATTLE_EVENT_ELIMINATED_OUT);
    EXPECT_EQ(w->events[1].player, 2);
    EXPECT_EQ(w->playerStats[1].eliminatedAtTick, 1000);
    EXPECT_EQ(w->stats.aliveSeats, 1 << 3);

    w->skirmishTick = 1001;
    // The two seats were cleared from aliveSeats, so another tick has nothing new to report.
    Stats_Tick(w);
    EXPECT_EQ(w->stats.eventCount, 2);
}

TEST_F(Stats, GatheredFigures)
{
    FakeUnitDef mine;
    mine.bmcode = 0;
    mine.vethriteincome = 1.5f;
    const int mineDef = units->AddDef(mine);
    mine.capabilities = 0x80;  // a builder does not count as income
    const int factoryDef = units->AddDef(mine);
    FakeUnitDef soldier;
    // Two finished soldiers are worth 4,000,000,000 together, more than an int32 can hold, so the
    // army value must saturate.
    soldier.buildcost = 2000000000;
    const int soldierDef = units->AddDef(soldier);
    units->Add(soldierDef, 1, 0, 0);
    // The carried soldier still counts: with the other soldier and the commander it makes the 3
    // mobile units expected below.
    const int carried = units->Add(soldierDef, 1, 0, 0);
    (*units)[carried].state = 3;
    units->Add(commander, 1, 0, 0);
    const int frame = units->Add(soldierDef, 1, 0, 0);
    (*units)[frame].underConstruction = 1;
    units->Add(mineDef, 1, 0, 0);
    units->Add(factoryDef, 1, 0, 0);
    // Fractions are cut, so 12.9 is reported as 12. The totals are held to the range 0..INT32_MAX,
    // so 1e12 and -3 land on its two ends.
    w->manaPools[0].mana = 12.9f;
    w->manaPools[0].totalProduced = 1e12;
    w->manaPools[0].totalSpent = -3.0;
    w->seatTallies[1].kills = 4;

    // Left unset on purpose: Stats_Gather has to fill the table itself, including row 0, which
    // stands for no seat and must come out as zeros.
    int32_t f[9][9];
    Stats_Gather(w, f);
    EXPECT_EQ(f[1][STAT_MOBILE_UNITS], 3);  // the commander counts, the nanoframe not
    EXPECT_EQ(f[1][STAT_ARMY_VALUE], INT32_MAX);
    EXPECT_EQ(f[1][STAT_MANA_HELD], 12);
    EXPECT_EQ(f[1][STAT_MANA_PRODUCED], INT32_MAX);
    EXPECT_EQ(f[1][STAT_MANA_SPENT], 0);
    EXPECT_EQ(f[1][STAT_KILLS], 4);
    EXPECT_EQ(f[1][STAT_INCOME_STRUCTURES], 1);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(f[0][i], 0);
}

TEST_F(Stats, SeriesHalveSeamlessly)
{
    EXPECT_EQ(Stats_GetSeries(9, 0), nullptr);
    EXPECT_EQ(Stats_GetSeries(0, 9), nullptr);
    EXPECT_EQ(Stats_GetSeries(-1, 0), nullptr);
    // The mana held figure carries the tick, so each sample tells when it was taken.
    const int last = 512 * 300;
    for (int t = 0; t <= last; ++t) {
        w->skirmishTick = t;
        w->manaPools[0].mana = (float)t;
        Stats_Tick(w);
        if (t == last - 1) {
            ASSERT_EQ(w->stats.samplesTaken, 512);
            EXPECT_EQ(w->stats.sampleInterval, 300);
        }
    }
    EXPECT_EQ(w->stats.samplesTaken, 257);
    EXPECT_EQ(w->stats.sampleInterval, 600);
    const uint32_t *series = Stats_GetSeries(1, STAT_MANA_HELD);
    for (int j = 0; j < 257; ++j) ASSERT_EQ(series[j], (uint32_t)(600 * j)) << j;
    // The next sample is due one doubled interval later, at 154200, and joins the series without a
    // gap.
    w->skirmishTick = last + 600;
    w->manaPools[0].mana = (float)w->skirmishTick;
    Stats_Tick(w);
    EXPECT_EQ(w->stats.samplesTaken, 258);
    EXPECT_EQ(series[257], (uint32_t)(600 * 257));

    // An interval past 0x3FFFFFFF stops the sampling.
    w->stats.samplesTaken = 512;
    // Doubling this interval would give 0x80000000, past INT32_MAX. The full series is therefore
    // left as it is.
    w->stats.sampleInterval = 0x40000000;
    Stats_TakeSample(w, &w->stats);
    EXPECT_EQ(w->stats.samplesTaken, 512);
}

TEST_F(Stats, NothingBeforeTheWorldIsReady)
{
    // Takes back what the fixture set. The unit on seat 1 would otherwise make it count as alive.
    w->ready = 0;
    units->Add(tank, 1, 0, 0);
    Stats_Tick(w);
    EXPECT_EQ(w->stats.samplesTaken, 0);
    EXPECT_EQ(w->stats.aliveSeats, 0);
    Stats_Tick(nullptr);
}

}  // namespace
