// Selection and control groups: own against foreign units, the cap of 100,
// group recall with dead and carried members, drawn points of fliers, the
// HUD's questions; and picking: the smaller box, radius 0, cloaked units.
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "units/orders.h"
#include "units/picking.h"
#include "units/selection.h"
#include "units/unit_api.h"

namespace {

// Checks which units end up selected, grouped or picked, by spawning units at known places and
// comparing slot numbers in exact order. Units of owner 1 are the player's own and those of owner
// 2 foreign. Box and point tests work on drawn positions, which lie above the ground position by
// half of the ground height plus lift, so a unit on ground 40 appears 20 rows higher. Later checks
// in a test start from the selection that earlier ones left.
class Selection : public UnitApiTest {
protected:
    // Copies the list out, so that a result already taken does not change when a later call alters
    // the selection.
    static std::vector<int> Selected()
    {
        int n = 0;
        const int32_t *s = Units_GetSelection(&n);
        return std::vector<int>(s, s + n);
    }
};

}  // namespace

TEST_F(Selection, OwnAndForeignUnits)
{
    const int a = Spawn("FIGHTER", 1, 10, 10), b = Spawn("FIGHTER", 1, 20, 20), c = Spawn("FIGHTER", 1, 30, 30);
    const int e1 = Spawn("FIGHTER", 2, 40, 40), e2 = Spawn("FIGHTER", 2, 50, 50);
    for (int s : {a, b, c}) Units_AddToSelection(s);
    Units_AddToSelection(e1);  // own units selected: a foreign one is not added
    EXPECT_EQ(Selected(), (std::vector<int>{a, b, c}));
    Units_AddToSelection(a);  // no doubles
    EXPECT_EQ(Selected().size(), 3u);

    Units_ClearSelection();
    Units_AddToSelection(e1);
    Units_AddToSelection(e2);
    EXPECT_EQ(Selected(), (std::vector<int>{e1, e2}));
    Units_AddToSelection(b);  // an own unit drops the foreign ones
    EXPECT_EQ(Selected(), (std::vector<int>{b}));

    // The selection grows from b to b, a, c. Taking b out moves the last entry, c, into its place,
    // so the order becomes c, a and is not kept.
    Units_ToggleSelected(a);
    Units_ToggleSelected(c);
    Units_ToggleSelected(b);  // the last entry takes its place
    EXPECT_EQ(Selected(), (std::vector<int>{c, a}));

    Units_SetSpawnNanoframe(1);
    const int frame = Spawn("FIGHTER", 1, 60, 60);
    Units_SetSpawnNanoframe(0);
    Units_AddToSelection(frame);
    // Selecting an unfinished unit still clears what was selected before: c and a are gone and
    // nothing replaces them.
    Units_SelectOne(frame);
    EXPECT_TRUE(Selected().empty());
    Units_SelectOne(a);
    EXPECT_EQ(Selected(), std::vector<int>{a});
    Units_Reset();  // a new battle starts with nothing selected
    EXPECT_TRUE(Selected().empty());
}

TEST_F(Selection, AtMostAHundred)
{
    for (int i = 0; i < 150; i++) Spawn("FIGHTER", 1, 10 + i, 10);
    Spawn("FIGHTER", 2, 5, 5);
    EXPECT_EQ(Units_SelectAllOwn(), 100);
    std::vector<int> s = Selected();
    EXPECT_EQ(s.front(), 0);
    EXPECT_EQ(s.back(), 99);
    Units_AddToSelection(120);
    EXPECT_EQ(Selected().size(), 100u);
    // The box starts at -100 because these units are drawn at 10 - 20 = -10; one starting at 0
    // would miss them all.
    EXPECT_EQ(Units_SelectInBox(0, -100, 2000, 2000, 0), 100);
}

TEST_F(Selection, GroupsRecallSurvivorsAndKeepCarriedMembers)
{
    const int a = Spawn("FIGHTER", 1, 10, 10), b = Spawn("FIGHTER", 1, 20, 20), c = Spawn("FIGHTER", 1, 30, 30);
    const int carrier = Spawn("CARRIER", 1, 40, 40);
    const int foreign = Spawn("FIGHTER", 2, 50, 50);
    for (int s : {a, b, c}) Units_AddToSelection(s);
    Units_StoreGroup(3);
    ASSERT_EQ(Transport_LoadUnit(c, carrier), 1);
    U(b).state = UNIT_DYING;
    Units_SelectOne(carrier);
    // Recall replaces the selected carrier with the members that can be selected, here a alone. It
    // also drops the dying b from the stored group, which is why two members are left below.
    EXPECT_EQ(Units_SelectGroup(3), 1);
    EXPECT_EQ(Selected(), std::vector<int>{a});
    int n = 0;
    const int32_t *g = Units_GetGroup(3, &n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(g[0], a);
    EXPECT_EQ(g[1], c);  // carried: kept, not selected
    Units_SelectOne(carrier);
    // The count returned is that of the whole selection, the carrier plus a, and not the number of
    // units added.
    EXPECT_EQ(Units_AddGroupToSelection(3), 2);

    // Group numbers outside 0..9, negative ones included, change nothing.
    for (int bad : {-1, 10, -2147483647 - 1}) {
        Units_StoreGroup(bad);
        // The 2 is the size of the unchanged selection. The last bad number is INT_MIN, written as
        // a subtraction because its digits alone do not fit an int.
        EXPECT_EQ(Units_RecallGroup(bad, 0), 2);
        EXPECT_EQ(Units_GetGroup(bad, &n), nullptr);
        EXPECT_EQ(n, 0);
    }
    // A stored group keeps only the local player's units.
    Units_ClearSelection();
    Units_AddToSelection(foreign);
    Units_StoreGroup(4);
    Units_GetGroup(4, &n);
    EXPECT_EQ(n, 0);
}

TEST_F(Selection, BoxCatchesAFlierAtItsDrawnPoint)
{
    const int flier = Spawn("FLIER", 1, 300, 300);
    U(flier).lift = 60;  // ground 40: drawn at z - (40 + 60) / 2 = 250
    const int walker = Spawn("FIGHTER", 1, 400, 400);  // drawn at 380
    int x = 0, y = 0;
    Units_GetDrawnPoint(flier, &x, &y);
    EXPECT_EQ(y, 250);
    EXPECT_EQ(Units_SelectInBox(290, 240, 310, 260, 0), 1);
    EXPECT_EQ(Selected(), std::vector<int>{flier});
    EXPECT_EQ(Units_SelectInBox(310, 310, 290, 290, 0), 0);  // its ground position
    EXPECT_EQ(Units_SelectInBox(500, 500, 0, 0, 0), 2);     // bounds in either order
    // The same area catches two units in the line above, so both are left out here by the
    // category.
    EXPECT_EQ(Units_SelectInBoxExcept(0, 0, 500, 500, 0, "MELEE"), 0);
    EXPECT_EQ(Units_SelectInBoxExcept(0, 0, 500, 500, 0, ""), 2);
    (void)walker;
}

TEST_F(Selection, KindsSameTypeAndCategory)
{
    const int f1 = Spawn("FIGHTER", 1, 10, 10);
    Spawn("FIGHTER", 1, 20, 20);
    Spawn("ARCHER", 1, 30, 30);
    Spawn("FIGHTER", 2, 40, 40);
    const int carried = Spawn("FIGHTER", 1, 50, 50);
    U(carried).state = UNIT_CARRIED;
    Units_SelectOne(f1);
    EXPECT_EQ(Units_SelectSameType(), 2);
    EXPECT_EQ(Units_SelectByCategory("ranged", 0), 1);
    // The three are the archer and two fighters; the carried fighter and the foreign one stay out.
    EXPECT_EQ(Units_SelectByCategory("LAND", 1), 3);
}

TEST_F(Selection, HudQuestions)
{
    const int c1 = Spawn("CLOAKER", 1, 10, 10), c2 = Spawn("CLOAKER", 1, 20, 20);
    const int f = Spawn("FIGHTER", 1, 30, 30);
    Units_SelectOne(f);
    // -1 means that no selected unit can cloak. Once the cloakers join, the fighter is ignored:
    // one of two wanting the cloak gives 2 for mixed, and both give 1.
    EXPECT_EQ(Units_GetSelectionCloakState(), -1);
    Units_AddToSelection(c1);
    Units_AddToSelection(c2);
    U(c1).cloakWanted = 1;
    EXPECT_EQ(Units_GetSelectionCloakState(), 2);
    U(c2).cloakWanted = 1;
    EXPECT_EQ(Units_GetSelectionCloakState(), 1);
    EXPECT_EQ(Units_CountSelectedOwn(), 3);
    EXPECT_EQ(Units_GetSelectedAggro(), U(f).standingOrder);
    EXPECT_STREQ(Units_GetSelectedMissionText(), "Standby");
    ASSERT_EQ(Units_OrderMove(f, 300, 300), 1);
    EXPECT_STREQ(Units_GetSelectedMissionCode(), "UNITMISSIONCODE_MOVE");
    EXPECT_EQ(Units_GetSelectedDef(), Units_GetDef(Def("FIGHTER")));

    const int t1 = Spawn("CARRIER", 1, 40, 40), t2 = Spawn("CARRIER", 1, 50, 50);
    Units_SelectOne(t1);
    EXPECT_EQ(Units_GetSelectedTransport(), t1);
    Units_AddToSelection(t2);
    EXPECT_EQ(Units_GetSelectedTransport(), -1);  // two transports
    ASSERT_EQ(Transport_LoadUnit(f, t1), 1);
    EXPECT_EQ(Units_CountSelectedCargo(), 1);

    const int fac = Spawn("FACTORY", 1, 300, 300);
    Units_SelectOne(fac);
    EXPECT_EQ(Units_GetSelectionOnOffState(), 0);
    U(fac).activated = 1;
    EXPECT_EQ(Units_GetSelectionOnOffState(), 1);
}

TEST_F(Selection, CanAttackRepairAndLoad)
{
    const int archer = Spawn("ARCHER", 1, 10, 10), builder = Spawn("BUILDER", 1, 20, 20);
    const int enemy = Spawn("FIGHTER", 2, 300, 300);
    Units_GetDef(Def("ARCHER"))->weapons[0].defaultDamage = 10;
    Units_SelectOne(archer);
    Units_AddToSelection(builder);
    int armed = -1;
    // The return value counts units able to attack this target, while armed counts those with a
    // usable weapon whatever the target. That is why armed stays 1 when the target is -1.
    EXPECT_EQ(Units_CountSelectedCanAttack(enemy, &armed), 1);
    EXPECT_EQ(armed, 1);
    EXPECT_EQ(Units_CountSelectedCanAttack(-1, &armed), 0);
    EXPECT_EQ(armed, 1);

    const int hurt = Spawn("FIGHTER", 1, 40, 40);
    EXPECT_EQ(Units_SelectionCanRepair(hurt), 0);  // not damaged
    U(hurt).hp = 10;
    EXPECT_EQ(Units_SelectionCanRepair(hurt), 1);
    EXPECT_EQ(Units_SelectionCanRepair(enemy), 0);

    const int carrier = Spawn("CARRIER", 1, 200, 200);
    int32_t out[8];
    // Units are matched by drawn point: the archer at 10 - 20 = -10, the builder at 0 and the hurt
    // fighter at 20. A top edge of 0 therefore loses the archer but keeps the builder.
    EXPECT_EQ(Units_FindLoadableInRect(0, -100, 100, 100, carrier, out, 8), 3);  // archer, builder, hurt
    EXPECT_EQ(Units_FindLoadableInRect(0, -100, 100, 100, carrier, out, 1), 1);
    EXPECT_EQ(Units_FindLoadableInRect(0, 0, 100, 100, carrier, out, 8), 2);  // the archer is drawn above 0
}

TEST_F(Selection, PickTheSmallerBoxRadiusAndCloak)
{
    GameWorld *w = world();
    // Ground 40: drawn 20 rows up.
    const int tower = Spawn("TOWER", 2, 300, 320);     // 24 x 16
    const int fighter = Spawn("FIGHTER", 2, 310, 320); // 16 x 16, in a higher slot
    // The sizes reach out to both sides of the centre: the tower covers x 276..324 and the fighter
    // 294..326, so 312 is in both and 280 in the tower alone.
    EXPECT_EQ(Units_PickAt(312, 300, 0), fighter);     // inside both: the smaller box
    EXPECT_EQ(Units_PickAt(280, 300, 0), tower);
    EXPECT_EQ(Units_PickAt(500, 300, 0), -1);           // radius 0, between units
    EXPECT_EQ(Units_PickAt(360, 300, 0), -1);
    // From x 360 the fighter's drawn point is 50 away and the tower's 60, so a radius of 55
    // reaches the fighter alone and 10 reaches neither.
    EXPECT_EQ(Units_PickAt(360, 300, 55), fighter);     // nearest drawn point within it
    EXPECT_EQ(Units_PickAt(360, 300, 10), -1);

    const int flier = Spawn("FLIER", 1, 600, 600);
    U(flier).lift = 80;  // drawn at 600 - 60 = 540
    EXPECT_EQ(Units_PickAt(600, 540, 0), flier);
    EXPECT_EQ(Units_PickAt(600, 600, 0), -1);

    const int cloaked = Spawn("CLOAKER", 2, 800, 800);
    U(cloaked).cloaked = 1;
    // With line of sight off, fog cannot hide the unit, so the first miss is due to the cloak. The
    // reveal is switched off again before the owner changes, so that ownership alone explains the
    // last hit.
    w->lineup.lineOfSight = 0;
    EXPECT_EQ(Units_PickAt(800, 780, 50), -1);
    Fog_SetRevealAll(1);
    EXPECT_EQ(Units_PickAt(800, 780, 0), cloaked);
    Fog_SetRevealAll(0);
    U(cloaked).owner = 1;
    EXPECT_EQ(Units_PickAt(800, 780, 0), cloaked);
}

TEST_F(Selection, PickByRayAndMarkerGeometry)
{
    const int tower = Spawn("TOWER", 2, 300, 300);
    const int fighter = Spawn("FIGHTER", 2, 310, 300);
    const float down[3] = {0, -1, 0};
    const float above[3] = {312, 500, 300};
    EXPECT_EQ(Units_PickByRay(above, down), fighter);  // both boxes: the smaller one
    const float aside[3] = {280, 500, 300};
    EXPECT_EQ(Units_PickByRay(aside, down), tower);
    const float nowhere[3] = {900, 500, 900};
    EXPECT_EQ(Units_PickByRay(nowhere, down), -1);
    EXPECT_EQ(Units_PickByRay(nullptr, down), -1);

    UnitSelectionBox box{};
    EXPECT_EQ(Units_GetSelectionBox(fighter, &box), 0);  // not selected
    Units_SelectOne(fighter);
    ASSERT_EQ(Units_GetSelectionBox(fighter, &box), 1);
    EXPECT_NEAR(box.cx, 0.0f, 0.01f);
    EXPECT_NEAR(box.hx, 16 * 1.2f, 0.01f);
    float px = 0, py = 0;
    // The point (0, 0) lands on the edge of the box, 16 x 1.2 = 19.2 to the negative side of the
    // centre.
    Units_ProjectModelPoint(&box, 0.0f, 0.0f, &px, &py);
    EXPECT_NEAR(px, -box.hx, 0.01f);  // heading 0, angle 0: straight across
    EXPECT_NEAR(py, 0.0f, 0.01f);
}
