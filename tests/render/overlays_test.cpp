/*
 * Queues orders on spawned units and compares the overlay items built from them: kind, end point,
 * target and ghost mark, in path order. Most fixture tests go through Path, which turns one unit's
 * orders into a list, with Order filling in the orders to append. The first order usually comes
 * from a direct Units_Order call and later ones from Units_QueueOrder, so list positions follow
 * queue positions. One test draws instead, and reads the returned count under the overlay switch,
 * selection and hover.
 */
#include <gtest/gtest.h>

#include <vector>

#include "render/classic_view.h"
#include "render/overlays.h"
#include "render/view_fixture.h"
#include "units/orders.h"
#include "units/player_order_units.h"
#include "units/selection.h"

TEST(OverlayKinds, OrderTypesToKinds)
{
    // The index is the order type, so several types share a kind: types 4 and 5 both give 6.
    const uint8_t want[15] = {1, 2, 2, 3, 6, 6, 7, 7, 8, 2, 8, 5, 2, 7, 8};
    for (int t = 0; t < 15; ++t) EXPECT_EQ(Overlay_KindOf(t), want[t]) << t;
    uint8_t c[3];
    Overlay_KindColour(12, c);  // above 8: the colour of kind 0
    EXPECT_EQ(c[0], 80);
    EXPECT_EQ(c[2], 255);
}

using OverlayTest = ClassicViewTest;

// Fills a buffer of full capacity, then shrinks it to the returned count; a negative count becomes
// an empty list.
static std::vector<OverlayItem> Path(int slot)
{
    std::vector<OverlayItem> items(OVERLAY_MAX_ITEMS);
    const int n = Overlay_BuildPath(slot, items.data(), OVERLAY_MAX_ITEMS);
    items.resize(size_t(std::max(n, 0)));
    return items;
}

static UnitOrder Order(int type, int x, int z)
{
    UnitOrder o{};
    o.type = uint8_t(type);
    o.x = x;
    o.z = z;
    // An order that builds must replace this -1 with a definition index, as the ghost test does.
    o.defIndex = -1;
    return o;
}

// Three points are given but four patrol items come back: the last, (100, 100), is where the unit
// stood when the patrol was ordered. The fifth item has kind 0 and repeats the first point, (200,
// 100).
TEST_F(OverlayTest, LoopingPatrolClosesBackToItsFirstPoint)
{
    const int s = Spawn("FIGHTER", 1, 100, 100);
    ASSERT_EQ(Units_OrderPatrol(s, 200, 100), 1);
    UnitOrder b = Order(UNIT_ORDER_PATROL, 200, 200), c = Order(UNIT_ORDER_PATROL, 100, 200);
    ASSERT_EQ(Units_QueueOrder(s, &b, QUEUE_APPEND), 1);
    ASSERT_EQ(Units_QueueOrder(s, &c, QUEUE_APPEND), 1);
    const auto items = Path(s);
    ASSERT_EQ(items.size(), 5u);
    const int kinds[5] = {3, 3, 3, 3, 0};
    const int xs[5] = {200, 200, 100, 100, 200}, zs[5] = {100, 200, 200, 100, 100};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(items[k].kind, kinds[k]) << k;
        EXPECT_EQ(items[k].x, xs[k]) << k;
        EXPECT_EQ(items[k].z, zs[k]) << k;
    }
}

// The loop closes at (300, 100), the move's end, and not at the first patrol point, (300, 300).
TEST_F(OverlayTest, PatrolAfterAMoveClosesToThePointBeforeIt)
{
    const int s = Spawn("FIGHTER", 1, 100, 100);
    ASSERT_EQ(Units_OrderMove(s, 300, 100), 1);
    UnitOrder p1 = Order(UNIT_ORDER_PATROL, 300, 300), p2 = Order(UNIT_ORDER_PATROL, 100, 300);
    ASSERT_EQ(Units_QueueOrder(s, &p1, QUEUE_APPEND), 1);
    ASSERT_EQ(Units_QueueOrder(s, &p2, QUEUE_APPEND), 1);
    const auto items = Path(s);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].kind, OVERLAY_MOVE);
    EXPECT_EQ(items[3].kind, OVERLAY_CLOSE);
    EXPECT_EQ(items[3].x, 300);
    EXPECT_EQ(items[3].z, 100);
}

TEST_F(OverlayTest, FactoryRallyIsAFlag)
{
    const int f = Spawn("FACTORY", 1, 200, 200);
    Units_SetRally(f, 400, 260);
    const auto items = Path(f);
    ASSERT_GE(items.size(), 1u);
    EXPECT_EQ(items[0].kind, OVERLAY_RALLY);
    EXPECT_EQ(items[0].x, 400);
}

TEST_F(OverlayTest, AttackOnAnUnseenUnit)
{
    FillFog(1, FOG_EXPLORED);  // the enemy stands out of sight
    const int s = Spawn("FIGHTER", 1, 100, 100);
    const int enemy = Spawn("FIGHTER", 2, 500, 500);
    ASSERT_EQ(Units_OrderAttack(s, enemy), 1);
    // The current attack is not drawn at all.
    EXPECT_TRUE(Path(s).empty());
    // The stored point differs from the enemy's real place at (500, 500), so x alone tells which
    // of the two the item used.
    UnitOrder queued = Order(UNIT_ORDER_ATTACK, 480, 470);
    queued.targetHandle = U(enemy).handle;
    ASSERT_EQ(Units_QueueOrder(s, &queued, QUEUE_APPEND), 1);
    auto items = Path(s);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, OVERLAY_ATTACK);
    EXPECT_EQ(items[0].x, 480);  // its stored point, no target
    EXPECT_EQ(items[0].target, -1);
    // Seen, the attack ends on the target itself.
    FillFog(1, FOG_IN_SIGHT);
    items = Path(s);
    // Both attacks now appear, so index 0 is the current one, which was left out before.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].target, enemy);
    EXPECT_EQ(items[0].x, 500);
}

TEST_F(OverlayTest, BuildGhostsAndTheirLimit)
{
    FillFog(1, FOG_IN_SIGHT);
    const int builder = Spawn("BUILDER", 1, 100, 100);
    ASSERT_EQ(Units_OrderBuild(builder, Def("TOWER"), 200, 200, 0, 0), 1);
    UnitOrder q = Order(UNIT_ORDER_BUILD, 300, 200);
    // Order leaves defIndex at -1; the queued build needs the tower's index for its item to report
    // it.
    q.defIndex = int16_t(Def("TOWER"));
    ASSERT_EQ(Units_QueueOrder(builder, &q, QUEUE_APPEND), 1);
    const auto items = Path(builder);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].kind, OVERLAY_BUILD);
    EXPECT_EQ(items[0].ghost, 1);  // no frame yet
    EXPECT_EQ(items[1].ghost, 1);
    EXPECT_EQ(items[1].def, Def("TOWER"));
}

TEST_F(OverlayTest, OverlaysOffOrEnemySelectedDrawNothing)
{
    FillFog(1, FOG_IN_SIGHT);
    const int own = Spawn("FIGHTER", 1, 100, 100);
    const int enemy = Spawn("FIGHTER", 2, 140, 100);
    ASSERT_EQ(Units_OrderMove(own, 200, 100), 1);
    // The enemy has a visible order too, so a count of 0 for it later is not for want of a path.
    ASSERT_EQ(Units_OrderMove(enemy, 200, 150), 1);
    Units_SelectOne(own);
    ClassicView_SetOverlays(0);
    EXPECT_EQ(ClassicView_DrawOverlays(world(), &app), 0);
    ClassicView_SetOverlays(1);
    EXPECT_EQ(ClassicView_DrawOverlays(world(), &app), 1);
    // Hovering the selected unit draws it once.
    ClassicView_SetHoverUnit(own);
    EXPECT_EQ(ClassicView_DrawOverlays(world(), &app), 1);
    Units_ClearSelection();
    Units_SelectOne(enemy);
    // Hover still points at the player's own unit; clearing it makes the count depend on the
    // selected enemy alone.
    ClassicView_SetHoverUnit(-1);
    EXPECT_EQ(ClassicView_DrawOverlays(world(), &app), 0);
    ClassicView_SetOverlays(0);
}

TEST(OverlayBrackets, HalfSizeFromTheFootprint)
{
    // Without a definition the half size falls back to 12.
    EXPECT_FLOAT_EQ(Overlay_BracketHalfSize(nullptr), 12.0f);
}
