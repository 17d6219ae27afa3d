// Model measures of defs: extents, the ground plate, ship hulls and
// category words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "datakit/q3m.h"
#include "datakit/uvd.h"
#include "support/kit_world.h"
#include "support/mount_game.h"
#include "units/unit_defs.h"
#include "units/unit_measures.h"

namespace {

// One model unit in the 16.16 fixed-point numbers of the models: a vertex at 12 * U is read back
// below as an extent of 12.
constexpr int32_t U = 65536;

KitFile Text(const std::string &path, const std::string &t) { return {path, {t.begin(), t.end()}}; }

// Starts from the melee preset, so a test names just the keys it cares about.
KitUvd Def(const std::string &name, std::vector<std::pair<std::string, std::string>> keys)
{
    KitUvd u = KitUvd_Preset(KitUvdKind::Melee, name, "SELVANE");
    for (auto &[k, v] : keys) KitUvd_Set(u, k, v);
    return u;
}

// A hull 30 units back and 10 forward, 6 wide each side, 4 deep and 12 high,
// with a 3-corner selection prim on the root.
KitQ3mNode Hull()
{
    KitQ3mNode root;
    root.name = "hull";
    // Each axis feeds a different check: y gives the extent -4 to 12, z the hull's 30 back and 10
    // front, x the half width of 6.
    root.vertices = {{-6 * U, -4 * U, -30 * U}, {6 * U, -4 * U, -30 * U}, {6 * U, 12 * U, 10 * U}, {-6 * U, 0, 10 * U}};
    root.prims = {{0, "", {0, 1, 2}}, {0, "", {0, 1, 2, 3}}};
    root.selectionPrim = 0;
    return root;
}

// A tower whose plate comes from a four-corner selection prim; a child node
// 50 units up carries the top.
KitQ3mNode Tower()
{
    KitQ3mNode root;
    root.name = "base";
    root.vertices = {{-U, 0, -U}, {U, 0, -U}, {U, 0, U}, {-U, 0, U}};
    // Prim 1 repeats three of the plate's corners, so the base still counts in the bounds when the
    // selection prim is left out.
    root.prims = {{0, "", {0, 1, 2, 3}}, {0, "", {0, 1, 2}}};
    root.selectionPrim = 0;
    KitQ3mNode top;
    top.name = "top";
    top.y = 50 * U;
    // The highest vertex lies at 50.5 units, offset included, which reads back as 50 in whole
    // units.
    top.vertices = {{0, 0, 0}, {U, U / 2, 0}, {0, 0, U}};
    top.prims = {{0, "", {0, 1, 2}}};
    root.children = {top};
    return root;
}

class Measures : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so neither the defs nor the world pointer reach the next
    // test.
    void TearDown() override
    {
        Units_FreeDefs();
        g_World = nullptr;
    }
};

}  // namespace

TEST_F(Measures, ExtentsPlatesHullsAndCategories)
{
    KitUvd none = Def("NOMODEL", {{"footprintx", "2"}, {"footprintz", "3"}});
    // With the key removed the def names no model and must fall back on defaults.
    KitUvd_Remove(none, "objectname");
    MountedGame game({
        Text("units/a.uvd", KitUvd_Text(Def("BOAT", {{"objectname", "boat"}, {"movementclass", "SEA"},
                                                      {"category", "SHIPS VEHICLE"}}))),
        Text("units/b.uvd", KitUvd_Text(Def("LANDER", {{"objectname", "boat"}, {"movementclass", "LAND"}}))),
        Text("units/c.uvd", KitUvd_Text(none)),
        Text("units/d.uvd", KitUvd_Text(Def("TOWER", {{"objectname", "tower"}}))),
        {"objects3d/boat.q3m", KitQ3m_Write(Hull())},
        {"objects3d/tower.q3m", KitQ3m_Write(Tower())},
    });
    ASSERT_TRUE(game.ok());
    ASSERT_EQ(Units_LoadDefs(0), 4);
    // Looked up by name, so the checks don't depend on the order in which the files are read.
    const int boat = Units_FindDefByName("BOAT"), lander = Units_FindDefByName("LANDER"),
              noModel = Units_FindDefByName("NOMODEL"), tower = Units_FindDefByName("TOWER");

    int bottom = -1, top = -1;
    Units_GetModelExtent(noModel, &bottom, &top);
    EXPECT_EQ(bottom, 0);
    EXPECT_EQ(top, 32);
    const UnitDef *nm = Units_GetDef(noModel);
    // A footprint cell counts 8 units to each side of the centre: 2 by 3 cells give x of -16 to 16
    // and z of -24 to 24. Corner 0 is at -x, +z and corner 2 lies opposite.
    EXPECT_EQ(nm->groundPlate[0][0], -2 * 8 * U);
    EXPECT_EQ(nm->groundPlate[0][1], 3 * 8 * U);
    EXPECT_EQ(nm->groundPlate[2][0], 2 * 8 * U);
    EXPECT_EQ(nm->groundPlate[2][1], -3 * 8 * U);
    Units_GetModelExtent(99, &bottom, &top);
    EXPECT_EQ(bottom * 100 + top, 32);

    // The selection prim of 3 corners keeps the footprint plate, not valid;
    // it is also left out of the bounds (its vertices are in prim 1 too).
    Units_GetModelExtent(boat, &bottom, &top);
    EXPECT_EQ(bottom, -4);
    EXPECT_EQ(top, 12);
    const UnitDef *b = Units_GetDef(boat);
    EXPECT_EQ(b->groundPlateValid, 0);
    // The expected plate counts a footprint below 1 as one cell.
    EXPECT_EQ(b->groundPlate[1][0], std::max(1, b->footprintx) * 8 * U);
    EXPECT_EQ(b->modelMinZ, -30);
    EXPECT_EQ(b->modelMaxZ, 10);

    Units_GetModelExtent(tower, &bottom, &top);
    EXPECT_EQ(bottom, 0);
    EXPECT_EQ(top, 50);
    const UnitDef *t = Units_GetDef(tower);
    EXPECT_EQ(t->groundPlateValid, 1);
    // Plate corner 0 is the prim's vertex 3 and plate corner 3 its vertex 0, which starts the
    // plate at -x, +z like the footprint plate above.
    EXPECT_EQ(t->groundPlate[0][0], -U);  // corner 3 first
    EXPECT_EQ(t->groundPlate[0][1], U);
    EXPECT_EQ(t->groundPlate[3][0], -U);
    EXPECT_EQ(t->groundPlate[3][1], -U);

    // Hulls need movement classes: nothing is stored before.
    EXPECT_EQ(Units_GetCollisionDef(boat), nullptr);
    // State 0 means nothing was decided, so the same query can succeed once the classes exist.
    EXPECT_EQ(Units_GetDef(boat)->collisionState, 0);
    KitWorld world(KitFlatMap(4, 4));
    WorldInUse inUse(world.get());
    MoveClassTable &mc = world->moveClasses;
    mc.count = 2;
    strcpy(mc.classes[0].Name, "SEA");
    // BOAT and LANDER share one model; their movement classes decide which of them gets a hull.
    mc.classes[0].MinWaterDepth = 10;
    strcpy(mc.classes[1].Name, "LAND");
    EXPECT_EQ(Units_GetCollisionDef(boat), Units_GetDef(boat));
    int back = 0, front = 0, half = 0;
    EXPECT_EQ(Units_GetDefCollisionSize(boat, &back, &front, &half), 1);
    EXPECT_EQ(back, 30);
    EXPECT_EQ(front, 10);
    EXPECT_EQ(half, 6);
    EXPECT_EQ(Units_GetCollisionDef(lander), nullptr);
    // Unlike the early query, a refusal made with the classes present is stored, as state 2.
    EXPECT_EQ(Units_GetDef(lander)->collisionState, 2);
    EXPECT_EQ(Units_GetDefCollisionSize(lander, &back, &front, &half), 0);
    // The three still hold 30, 10 and 6 from the boat, so a sum of 0 shows that the refused call
    // clears them.
    EXPECT_EQ(back + front + half, 0);

    // Words match whole and without regard to case: "ship" is just a part of SHIPS, while
    // "vehicle" matches VEHICLE.
    EXPECT_EQ(Units_DefHasCategory(boat, "ship"), 0);
    EXPECT_EQ(Units_DefHasCategory(boat, "vehicle"), 1);
    EXPECT_EQ(Units_DefHasCategory(boat, "SHIPS"), 1);
    EXPECT_EQ(Units_DefHasCategory(boat, ""), 0);
    EXPECT_EQ(Units_DefHasCategory(99, "ships"), 0);
}
