// The small unit queries: water clipping, picking with and without a mesh, piece offsets and the model
// box, the hit quad's edges, counting, repair targets and the walk starter.
#include <gtest/gtest.h>

#include "targeting_fixture.h"
#include "units/qsb_vm.h"
#include "units/unit_queries.h"
#include "units/weapon_scripts.h"
#include "world/fog.h"

namespace {

class TargetingQueries : public TargetingTest {
protected:
    // The damage bar switch, the revealed map and the local seat are set through free functions
    // and do not belong to the fixture, so they are put back before the base class tears down the
    // rest.
    void TearDown() override
    {
        Units_SetDamageBarsShown(0);
        Fog_SetRevealAll(0);
        Fog_SetLocalSeat(1);
        TargetingTest::TearDown();
    }
};

}  // namespace

TEST_F(TargetingQueries, WaterClippingAndPicking)
{
    World();
    Unit *barracks = Spawn("BARRACKS", 1, 300, 300);
    Unit *boat = Spawn("BOAT", 1, 500, 300);
    Unit *archer = Spawn("ARCHER", 1, 700, 300);
    EXPECT_EQ(Units_IsWaterClipped(barracks), 1);
    EXPECT_EQ(Units_IsWaterClipped(boat), 1);
    EXPECT_EQ(Units_IsWaterClipped(archer), 0);
    // The flag goes into the loaded definition, which other boats share, not into this one unit.
    Units_GetDef(boat->defIndex)->canhover = 1;
    EXPECT_EQ(Units_IsWaterClipped(boat), 0);

    // Without a mesh: the footprint, 8 a cell from the centre.
    UnitDef small = *Units_GetDef(archer->defIndex);
    // Changed on a copy, so the loaded ARCHER definition keeps its own footprint.
    small.footprintx = small.footprintz = 1;
    int64_t area = 0;
    // One cell reaches 8 each way, and the edge counts: (8, -8) is a corner and hits, while 9
    // misses. The area is the product of the two reaches, 8 * 8 = 64.
    EXPECT_EQ(Units_PickHitTest(archer, &small, 8, -8, &area), 1);
    EXPECT_EQ(area, 64);
    EXPECT_EQ(Units_PickHitTest(archer, &small, 9, 0, &area), 0);
    // Without a definition the reach here is 16 each way, so the corner (16, 16) still hits and
    // the area is 16 * 16 = 256.
    EXPECT_EQ(Units_PickHitTest(archer, nullptr, 16, 16, &area), 1);
    EXPECT_EQ(area, 256);

    // With a mesh 8 across and 16 along (the barrel), turned a quarter turn
    // the long side lies along x.
    Unit *aimer = Spawn("AIMER", 1, 900, 300);
    const UnitDef *ad = Units_GetDef(aimer->defIndex);
    aimer->heading = 0;
    // At heading 0 the long side lies along z: 15 is within its 16, but 15 along x is past the 8
    // across.
    EXPECT_EQ(Units_PickHitTest(aimer, ad, 0, 15, &area), 1);
    EXPECT_EQ(Units_PickHitTest(aimer, ad, 15, 0, &area), 0);
    EXPECT_EQ(area, 8 * 16);
    aimer->heading = 1.5707964f;
    EXPECT_EQ(Units_PickHitTest(aimer, ad, 15, 0, &area), 1);
    EXPECT_EQ(Units_PickHitTest(aimer, ad, 0, 15, &area), 0);
}

TEST_F(TargetingQueries, PieceOffsetsBoxAndHitQuad)
{
    World();
    Unit *u = Spawn("AIMER", 1, 500, 500);
    ASSERT_NE(u->script, nullptr);
    u->heading = 0;
    // Starting from -1 lets a written zero be told from a value left untouched.
    float dx = -1, dy = -1, dz = -1;
    ASSERT_EQ(Units_PieceOffset(u, 2, &dx, &dy, &dz), 1);  // the barrel
    EXPECT_NEAR(dx, 0, 1e-4);
    EXPECT_NEAR(dy, 6, 1e-4);
    EXPECT_NEAR(dz, 8, 1e-4);
    u->heading = 1.5707964f;
    // The barrel's offset at heading 0 is (0, 6, 8). A quarter turn carries the 8 along z over to
    // x with its sign changed.
    ASSERT_EQ(Units_PieceOffset(u, 2, &dx, &dy, &dz), 1);
    EXPECT_NEAR(dx, -8, 1e-3);
    EXPECT_NEAR(dz, 0, 1e-3);
    EXPECT_EQ(Units_PieceOffset(u, 4, &dx, &dy, &dz), 0);  // beyond the program's pieces
    EXPECT_EQ(Units_PieceOffset(u, -1, &dx, &dy, &dz), 0);
    Unit *archer = Spawn("ARCHER", 1, 700, 500);
    EXPECT_EQ(Units_PieceOffset(archer, 0, &dx, &dy, &dz), 0);

    int32_t lo[3], hi[3];
    u->heading = 0;
    // The box is in world coordinates: the unit's position plus the model's extents, so the far z
    // is 500 + 16 = 516. The 40 is the height added to the model's bottom and top.
    Units_GetBoundingBox(u, lo, hi);
    const UnitDef *d = Units_GetDef(u->defIndex);
    EXPECT_EQ(lo[0], 500 - 8);
    EXPECT_EQ(hi[0], 500 + 8);
    EXPECT_EQ(lo[2], 500 + d->modelMinZ);
    EXPECT_EQ(hi[2], 500 + 16);
    EXPECT_EQ(lo[1], 40 + d->modelBottom);
    EXPECT_EQ(hi[1], 40 + d->modelTop);

    // The base's ground quad, 8 each way: a point on an edge is outside.
    ASSERT_EQ(d->groundPlateValid, 1);
    EXPECT_EQ(Units_PointInHitQuad(u, 500, 500), 1);
    EXPECT_EQ(Units_PointInHitQuad(u, 507, 493), 1);
    EXPECT_EQ(Units_PointInHitQuad(u, 508, 500), 0);
    EXPECT_EQ(Units_PointInHitQuad(u, 500, 492), 0);
    EXPECT_EQ(Units_PointInHitQuad(u, 509, 500), 0);
    u->heading = 0.7853982f;  // an eighth turn: the corners reach about 11
    // The corners lie 8 * 1.414 = 11.3 out along the axes, so 10 along x is inside. (7, 7) is 9.9
    // out on the diagonal, where the turned quad's side is just 8 away.
    EXPECT_EQ(Units_PointInHitQuad(u, 510, 500), 1);
    EXPECT_EQ(Units_PointInHitQuad(u, 507, 507), 0);
}

TEST_F(TargetingQueries, CountingRepairAndWalking)
{
    World();
    Spawn("ARCHER", 3, 100, 100);
    Unit *carried = Spawn("ARCHER", 3, 200, 100);
    carried->state = UNIT_CARRIED;
    Unit *dying = Spawn("ARCHER", 3, 300, 100);
    dying->state = UNIT_DYING;
    Spawn("SWORDSMAN", 3, 400, 100);
    // A definition of -1 counts all kinds. The carried archer counts and the dying one does not:
    // two archers and a swordsman make 3.
    EXPECT_EQ(Units_CountOf(3, -1), 3);
    EXPECT_EQ(Units_CountOf(3, Def("ARCHER")), 2);
    EXPECT_EQ(Units_CountOf(2, -1), 0);

    int me = -1, t = -1;
    Unit *builder = Spawn("KINDS1", 1, 500, 500, &me);  // a mobile builder
    const UnitDef *bd = Units_GetDef(builder->defIndex);
    Unit *hurt = Spawn("ARCHER", 1, 550, 500, &t);
    hurt->hp = hurt->maxHp / 2;
    EXPECT_EQ(Units_CanRepairTarget(builder, bd, me, t), 1);
    // Each case changes one thing about a target that could be repaired a moment before, so the
    // answer hangs on that change alone.
    struct Case {
        const char *what;
        void (*set)(Unit *);
        int ok;
    } cases[] = {
        {"whole", [](Unit *u) { u->hp = u->maxHp; }, 0},
        {"in flight", [](Unit *u) { u->airborne = 1; }, 0},
        {"moving", [](Unit *u) { u->speed = 20; }, 0},
        {"unfinished", [](Unit *u) { u->underConstruction = 1; }, 0},
        {"an enemy's", [](Unit *u) { u->owner = 2; }, 0},
        {"an ally's", [](Unit *u) { u->owner = 3; }, 1},
        {"dying", [](Unit *u) { u->state = UNIT_DYING; }, 0},
    };
    // Set in both directions, because Units_AreEnemies still reports enemies when just one side
    // has the entry.
    World_Get()->alliance[1][3] = World_Get()->alliance[3][1] = 1;
    for (const Case &c : cases) {
        // The whole record is saved and put back, or the full health of the first case would make
        // the later ones fail for the wrong reason.
        Unit saved = *hurt;
        c.set(hurt);
        EXPECT_EQ(Units_CanRepairTarget(builder, bd, me, t), c.ok) << c.what;
        *hurt = saved;
    }
    EXPECT_EQ(Units_CanRepairTarget(builder, bd, me, me), 0);
    // No unit was spawned in slot 9000, so such a slot number must be refused.
    EXPECT_EQ(Units_CanRepairTarget(builder, bd, me, 9000), 0);
    EXPECT_EQ(Units_CanRepairTarget(hurt, Units_GetDef(hurt->defIndex), t, me), 0);  // no repair ability

    Unit *walker = Spawn("AIMER", 1, 700, 700);
    ASSERT_NE(walker->script, nullptr);
    EXPECT_EQ(Units_IsWalking(walker), 0);
    walker->underConstruction = 1;
    // An unfinished unit ignores the request. The same call takes effect once the flag is cleared.
    Units_StartWalk(walker);
    EXPECT_EQ(Units_IsWalking(walker), 0);
    walker->underConstruction = 0;
    Units_StartWalk(walker);
    EXPECT_EQ(Units_IsWalking(walker), 1);
    const uint8_t thread = walker->walkThread;
    // A second start while the walk runs must leave the running thread alone.
    Units_StartWalk(walker);
    EXPECT_EQ(walker->walkThread, thread);
    int walks = 0;
    // An unchanged walkThread would not reveal a second copy of the script, so the threads inside
    // "walk" are counted over all thread slots.
    for (int i = 0; i < QSB_THREADS; ++i) walks += Qsb_ThreadInScript(walker->script, i, "walk");
    EXPECT_EQ(walks, 1);
}
