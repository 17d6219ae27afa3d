// The unit table: handle lookups through the map (0, dead and reused slots,
// the rebuild), the table reset bounds and the check of records from outside.
#include <gtest/gtest.h>

#include <cstring>

#include "units/unit_queries.h"
#include "units/unit_table.h"
#include "world/unit_facts.h"

namespace {

// Occupies a slot the way the spawn does, without a definition.
int Occupy(int slot, uint8_t state = UNIT_ALIVE)
{
    int32_t count = 0;
    Units_GetTable(&count);
    // The count has to be raised first, because Units_GetRecord returns null for a slot at or
    // above it.
    if (slot >= count) Units_SetHighWater(slot + 1);
    Unit *u = Units_GetRecord(slot);
    memset(u, 0, sizeof *u);
    u->handle = Units_TakeNextHandle();
    u->state = state;
    // The key of the slot's former unit is not removed, which is the state the lookup tests need.
    UnitHandleMap_Insert(u->handle, slot);
    return slot;
}

// Resets the table on both sides of each test, so handles start at 1 and nothing leaks into the
// next one.
class UnitTable : public ::testing::Test {
protected:
    void SetUp() override { Units_Reset(); }
    void TearDown() override { Units_Reset(); }
};

}  // namespace

TEST_F(UnitTable, LookupsRejectZeroDeadAndReusedSlots)
{
    EXPECT_EQ(Units_FindByHandle(0), -1);
    Occupy(0);
    Occupy(1);
    uint32_t first = Units_GetHandle(0);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(Units_FindByHandle(first), 0);
    EXPECT_EQ(Units_FindByHandle(2), 1);

    // Dying units keep their handle; a freed slot's key stays in the map.
    Units_GetRecord(0)->state = UNIT_DYING;
    EXPECT_EQ(Units_GetHandle(0), first);
    EXPECT_EQ(Units_FindByHandle(first), 0);
    // The record still holds its handle, but Units_GetHandle answers 0 for a free slot, and the
    // lookup has to check the state as well as the map.
    Units_GetRecord(0)->state = UNIT_FREE;
    EXPECT_EQ(Units_GetHandle(0), 0u);
    EXPECT_EQ(Units_FindByHandle(first), -1);
    EXPECT_NE(Units_GetRecord(0), nullptr);  // a free slot below the count

    // The slot reused by another unit: the old handle still finds nothing.
    Occupy(0);
    EXPECT_EQ(Units_FindByHandle(first), -1);
    EXPECT_EQ(Units_FindByHandle(Units_GetHandle(0)), 0);
    EXPECT_EQ(Units_GetRecord(2), nullptr);
    EXPECT_EQ(Units_GetRecord(-1), nullptr);
    EXPECT_EQ(Units_GetHandle(5000), 0u);
}

TEST_F(UnitTable, RebuildKeepsEveryLiveUnitFindable)
{
    for (int s = 0; s < 7000; s++) Occupy(s);
    EXPECT_EQ(UnitHandleMap_Count(), 7000);
    // Frees slots 0, 3, 6 up to 6999, which is 2334 of them. The rebuild has to drop their keys
    // and leave 4666.
    for (int s = 0; s < 7000; s += 3) Units_GetRecord(s)->state = UNIT_FREE;
    UnitHandleMap_Rebuild();
    int live = 0;
    for (int s = 0; s < 7000; s++) {
        // Read from the record itself, since Units_GetHandle would give 0 for the freed slots and
        // hide a stale key.
        uint32_t h = Units_GetRecord(s)->handle;
        if (s % 3 == 0) {
            EXPECT_EQ(Units_FindByHandle(h), -1);
        } else {
            ASSERT_EQ(Units_FindByHandle(h), s);
            live++;
        }
    }
    EXPECT_EQ(UnitHandleMap_Count(), live);
}

TEST_F(UnitTable, NextHandleSkipsZero)
{
    ASSERT_EQ(Units_ResetTable(0, 0xFFFFFFFFu), 0);
    EXPECT_EQ(Units_TakeNextHandle(), 0xFFFFFFFFu);
    EXPECT_EQ(Units_TakeNextHandle(), 1u);
}

TEST_F(UnitTable, ResetTableBounds)
{
    Occupy(0);
    Occupy(1);
    // A marker that shows whether a refused reset has touched anything.
    Units_SetTick(77);
    // One more than the largest table, and then a negative count: both are refused and leave
    // units, tick and map as they were.
    EXPECT_EQ(Units_ResetTable(8193, 5), -1);
    EXPECT_EQ(Units_ResetTable(-1, 5), -1);
    int32_t count = 0;
    Units_GetTable(&count);
    EXPECT_EQ(count, 2);  // unchanged
    EXPECT_EQ(Units_GetTick(), 77);
    EXPECT_EQ(Units_FindByHandle(1), 0);

    // A next handle of 0 is raised to 1. The ten slots are empty, so handle 1, valid a moment ago,
    // finds nothing.
    EXPECT_EQ(Units_ResetTable(10, 0), 0);
    Units_GetTable(&count);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(Units_GetNextHandle(), 1);
    EXPECT_EQ(Units_GetTick(), 0);
    EXPECT_EQ(Units_FindByHandle(1), -1);
    EXPECT_EQ(Units_ResetTable(8192, 40), 0);
    EXPECT_EQ(Units_GetNextHandle(), 40);
}

// 0 and 9 are ignored and the last valid choice, 3, stays in force; 1 is accepted.
TEST_F(UnitTable, LocalPlayerIgnoresOutOfRange)
{
    Units_SetLocalPlayer(3);
    Units_SetLocalPlayer(0);
    Units_SetLocalPlayer(9);
    EXPECT_EQ(Units_GetLocalPlayer(), 3);
    Units_SetLocalPlayer(1);
    EXPECT_EQ(Units_GetLocalPlayer(), 1);
}

// Needs no fixture, because the records are locals and the def count, 5, is passed in. Each case
// spoils a record that has passed the check, so a refusal can come only from that change.
TEST(UnitRecordCheck, RefusesEachOutOfRangeField)
{
    struct Case {
        const char *label;
        void (*spoil)(Unit &);
    };
    // The lambdas capture nothing, which is what lets them be stored as plain function pointers.
    const Case cases[] = {
        {"route 97", [](Unit &u) { u.route.waypointCount = 97; }},
        {"orders 33", [](Unit &u) { u.orderCount = 33; }},
        {"queue 33", [](Unit &u) { u.buildQueueCount = 33; }},
        {"load list 33", [](Unit &u) { u.loadListCount = 33; }},
        {"def 5 of 5", [](Unit &u) { u.defIndex = 5; }},
        {"target 8192", [](Unit &u) { u.targetSlot = 8192; }},
        {"carrier -2", [](Unit &u) { u.carrierSlot = -2; }},
        {"load entry 9000", [](Unit &u) { u.loadListCount = 1; u.loadList[0] = 9000; }},
        {"state 4", [](Unit &u) { u.state = 4; }},
        {"weapon slot 3", [](Unit &u) { u.weaponSlot = 3; }},
        {"colour 12", [](Unit &u) { u.colour = 12; }},
        {"aim target -5", [](Unit &u) { u.weapons[1].aimTarget = -5; }},
    };
    Unit good{};
    // The fields sit at the edge of their ranges: 96 waypoints, 32 orders, colour 11, def 4 of 5.
    // Accepting this record shows that the limits themselves are allowed, and several cases go
    // just one step further.
    good.state = UNIT_ALIVE;
    good.defIndex = 4;
    good.route.waypointCount = 96;
    good.orderCount = 32;
    good.loadListCount = 32;
    good.colour = 11;
    good.weaponSlot = 2;
    good.targetSlot = good.buildTargetSlot = good.carrierSlot = -1;
    // Replaces the -1 from the line above with the last slot, 8191; the other two keep "none".
    good.targetSlot = 8191;
    for (auto &w : good.weapons) w.burstTarget = w.aimTarget = w.scriptTarget = -1;
    char err[128];
    ASSERT_EQ(Units_CheckRecord(&good, 5, err, sizeof err), 0) << err;
    EXPECT_STREQ(err, "");
    for (const Case &c : cases) {
        // A fresh copy each time, so that one case's damage does not carry over into the next.
        Unit u = good;
        c.spoil(u);
        EXPECT_EQ(Units_CheckRecord(&u, 5, err, sizeof err), -1) << c.label;
        EXPECT_NE(strstr(err, "The unit record is refused: "), nullptr) << c.label;
    }
    // A null record is refused even when there is no buffer for the message.
    EXPECT_EQ(Units_CheckRecord(nullptr, 5, nullptr, 0), -1);
}

TEST_F(UnitTable, WorldReadsTheTableThroughItsQueries)
{
    Units_RegisterWorldFacts();
    const WorldUnitQueries *q = World_GetUnitQueries();
    Occupy(0);
    Occupy(1, UNIT_CARRIED);
    Occupy(2, UNIT_DYING);
    Units_GetRecord(0)->owner = 3;
    Units_GetRecord(1)->owner = 5;
    Units_GetRecord(2)->owner = 7;
    Units_GetRecord(1)->x = 99;
    EXPECT_EQ(q->count(), 3);
    WorldUnitFacts f;
    ASSERT_EQ(q->facts(1, &f), 1);
    EXPECT_EQ(f.handle, 2u);
    EXPECT_EQ(f.x, 99);
    EXPECT_EQ(f.state, UNIT_CARRIED);
    // No definitions are loaded, so the record's defIndex of 0 is reported as -1.
    EXPECT_EQ(f.hasDef, 0);
    EXPECT_EQ(f.defIndex, -1);
    EXPECT_EQ(q->facts(3, &f), 0);
    // One bit per owner: 8 for owner 3 and 32 for owner 5, whose unit is carried. Owner 7 is
    // missing because its unit is dying.
    EXPECT_EQ(q->playersWithUnits(), (1u << 3) | (1u << 5));
    // The statistics' owners present count the dying too, and no free slot.
    Occupy(3, UNIT_FREE);
    Units_GetRecord(3)->owner = 9;
    EXPECT_EQ(q->ownersPresent(), (1u << 3) | (1u << 5) | (1u << 7));
    Units_GetRecord(2)->state = UNIT_FREE;
    EXPECT_EQ(q->ownersPresent(), (1u << 3) | (1u << 5));
    // The fog's sight key tells what the facts tell, slot by slot.
    Units_GetRecord(0)->underConstruction = 1;
    // Runs from one below the first slot to one past the last, with two free slots between, so
    // both queries have to agree on what they refuse as well.
    for (int slot = -1; slot <= 4; ++slot) {
        WorldUnitSightKey k;
        const int found = q->sightKey(slot, &k);
        ASSERT_EQ(found, q->facts(slot, &f)) << slot;
        // Neither struct is compared when the slot was refused, as there are no facts to match.
        if (!found) continue;
        EXPECT_EQ(k.state, f.state) << slot;
        EXPECT_EQ(k.owner, f.owner) << slot;
        EXPECT_EQ(k.underConstruction, f.underConstruction) << slot;
        EXPECT_EQ(k.jams, f.hasDef && f.sightDistanceJam > 0) << slot;
    }
    // Takes the table's queries out again, so later tests do not find them registered.
    World_SetUnitQueries(nullptr);
}
