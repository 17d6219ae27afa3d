// Radar coverage: what one player's radar towers show (jammers, cloak,
// allies, own units), when the picture is reused or rebuilt, and the demo's
// radar tower per side.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/text.h"
#include "datakit/units_demo.h"
#include "targeting_fixture.h"
#include "units/radar.h"
#include "world/fog.h"

namespace {

// Reads one bit of the picture as it stands, without bringing it up to date as Units_IsOnRadar
// does. Slot 10 is bit 2 of byte 1. The slot is not checked, so it must be a valid one.
bool OnPicture(int slot) { return (Units_GetRadarMap()->bits[slot >> 3] >> (slot & 7)) & 1; }

class TargetingRadar : public TargetingTest {
protected:
    void TearDown() override
    {
        // The viewing seat test ends with everything revealed and seat 2 local, which must not
        // carry over into the next test.
        Fog_SetRevealAll(0);
        Fog_SetLocalSeat(1);
        TargetingTest::TearDown();
    }
};

}  // namespace

TEST_F(TargetingRadar, WhatTheTowerShows)
{
    // Unchanged, the scene is the jammed one: the target is 550 from the tower, within its 600,
    // and 50 from the jammer, within its 300. Most cases move the jammer 2000 away first, so that
    // jamming cannot decide the answer.
    struct Case {
        const char *what;
        std::function<void(Unit *jammer, Unit *target)> set;
        bool shown;
    } cases[] = {
        {"enemy in range, no jammer near", [](Unit *j, Unit *) { j->x += 2000; }, true},
        {"enemy inside an enemy jammer", [](Unit *, Unit *) {}, false},
        {"jammer switched off", [](Unit *j, Unit *) { j->activated = 0; }, true},
        {"jammer under construction", [](Unit *j, Unit *) { j->underConstruction = 1; }, true},
        {"jammer of the viewer's own", [](Unit *j, Unit *) { j->owner = 1; }, true},
        {"enemy beyond the radar", [](Unit *j, Unit *t) { j->x += 2000; t->x += 1000; }, false},
        {"cloaked enemy", [](Unit *j, Unit *t) { j->x += 2000; t->cloaked = 1; }, false},
        {"ally in range", [](Unit *j, Unit *t) { j->x += 2000; t->owner = 3; }, true},
        {"own unit", [](Unit *j, Unit *t) { j->x += 2000; t->owner = 1; }, false},
        {"dying enemy", [](Unit *j, Unit *t) { j->x += 2000; t->state = UNIT_DYING; }, false},
        {"tower under construction", [](Unit *j, Unit *) { j->x += 2000; Units_GetRecord(0)->underConstruction = 1; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Units_Reset();
        GameWorld *w = World(128, 128);
        w->alliance[1][3] = w->alliance[3][1] = 1;
        int tower = -1, target = -1;
        Spawn("RADAR", 1, 400, 400, &tower);  // radar 600
        // The case with the unfinished tower reaches it through record 0, so the tower has to be
        // spawned first after the reset.
        ASSERT_EQ(tower, 0);
        Unit *j = Spawn("JAMMER", 2, 900, 400);  // jams 300
        j->activated = 1;
        Unit *t = Spawn("SWORDSMAN", 2, 950, 400, &target);
        c.set(j, t);
        // Comes after the case's changes, since some of them move units and the grid lists units
        // by where they stood at the rebuild.
        Units_RebuildGrid();
        Units_UpdateRadarMap(1);
        EXPECT_EQ(OnPicture(target), c.shown);
        // The tower is the viewer's own unit, so it stays off the picture in every case.
        EXPECT_FALSE(OnPicture(tower));
        Units_SetGridEnabled(0);  // the same picture from a scan of every slot
        Units_UpdateRadarMap(1);
        EXPECT_EQ(OnPicture(target), c.shown);
        // Turned on again so that the next case's first picture comes from the grid.
        Units_SetGridEnabled(1);
    }
}

TEST_F(TargetingRadar, PictureReuseAndTheViewingSeat)
{
    World(128, 128);
    Fog_SetLocalSeat(1);
    Spawn("RADAR", 1, 400, 400);
    int target = -1;
    Unit *t = Spawn("SWORDSMAN", 2, 600, 400, &target);
    Units_RebuildGrid();
    Units_SetTick(100);
    // The query builds the picture itself when it has no usable one, and stamps it with the
    // current tick.
    EXPECT_EQ(Units_IsOnRadar(target), 1);
    EXPECT_EQ(Units_GetRadarMap()->tick, 100);
    t->x = 5000;  // gone from the radar, but the picture is kept for 11 ticks
    Units_SetTick(111);
    EXPECT_EQ(Units_IsOnRadar(target), 1);
    // 112 - 100 = 12 is past the limit, so the picture is rebuilt. The grid is not, so the unit's
    // present x has to rule it out.
    Units_SetTick(112);
    EXPECT_EQ(Units_IsOnRadar(target), 0);
    EXPECT_EQ(Units_GetRadarMap()->tick, 112);
    t->x = 600;
    Units_SetTick(50);  // a picture from a later tick is stale
    EXPECT_EQ(Units_IsOnRadar(target), 1);
    // The tick stays at 50, so age alone would keep the picture and the move below would go
    // unnoticed.
    Units_InvalidateRadar();
    t->x = 5000;
    EXPECT_EQ(Units_IsOnRadar(target), 0);

    // Another viewing seat gets its own picture; everything revealed shows
    // nothing.
    t->x = 600;
    Units_InvalidateRadar();
    EXPECT_EQ(Units_IsOnRadar(target), 1);
    Fog_SetLocalSeat(2);
    // No invalidation is needed here, as the change of seat forces a new picture. The target
    // belongs to seat 2, and own units are not shown.
    EXPECT_EQ(Units_IsOnRadar(target), 0);
    EXPECT_EQ(Units_GetRadarMap()->player, 2);
    Fog_SetRevealAll(1);
    EXPECT_EQ(Units_IsOnRadar(target), 0);
    // With everything revealed the picture is marked as player 0's, not the local seat's.
    EXPECT_EQ(Units_GetRadarMap()->player, 0);
    EXPECT_EQ(Units_IsOnRadar(-1), 0);
    EXPECT_EQ(Units_IsOnRadar(UNIT_MAX), 0);
}

TEST(TargetingDemo, EachSideHasARadarTower)
{
    KitFileList files;
    KitDemo_AddUnits(files, "");
    MountedGame game(files);
    ASSERT_TRUE(game.ok());
    ASSERT_GT(Units_LoadDefs(0), 0);
    std::set<std::string> sides;
    for (int d = 0; d < Units_GetDefCount(); ++d) {
        const UnitDef *def = Units_GetDef(d);
        // A tower counts for its side only if its definition also has a script.
        if (def->radardistance > 0 && def->script) sides.insert(def->side);
    }
    // Comparing whole sets fails on a side without a tower and also on a tower under some other
    // side.
    EXPECT_EQ(sides, (std::set<std::string>{"SEL", "GVD"}));
    Units_FreeDefs();
}
