// The demo game folder's units read back through the VFS: each definition,
// its script and its model.
#include <gtest/gtest.h>

#include <string>

#include "core/kvt.h"
#include "data/kvt_open.h"
#include "core/mem.h"
#include "core/text.h"
#include "data/vfs.h"
#include "datakit/demo.h"
#include "datakit/units_demo.h"
#include "support/tempdir.h"
#include "units/obj3d.h"
#include "units/qsb.h"
#include "units/unit_defs.h"

// Writes the demo game folder to a temporary directory, mounts it and reads its units back with
// the engine's own loaders. The side data is read first, because the units are checked against its
// commander and name prefix. Then each demo unit goes through its definition, its script and its
// model, and the lower-case unit name ties the three together. What a definition must hold depends
// on the unit's kind.
TEST(DemoUnits, DefinitionsScriptsAndModelsReadBack)
{
    TempDir dir;
    std::string err;
    ASSERT_EQ(KitDemo_Make(dir.path(), &err), 0) << err;
    VFS_SetModList(nullptr, 0);
    ASSERT_EQ(VFS_Init(dir.path().c_str()), 0);

    // The monarch is the first side's commander.
    KvtReader *sides = Kvt_Open("gamedata/sidedata.kvt");
    ASSERT_NE(sides, nullptr);
    ASSERT_EQ(Kvt_Parse(sides), 0);
    ASSERT_EQ(Kvt_Enter(sides, "SIDE0"), 0);
    // Copied into strings of the test's own, so they stay usable after the reader is closed.
    std::string commander = Kvt_GetString(sides, "commander", "");
    std::string prefix = Kvt_GetString(sides, "nameprefix", "");
    Kvt_Close(sides);

    int kinds = 0;
    for (const KitDemoUnit &u : KitDemo_Units()) {
        SCOPED_TRACE(u.unitname);
        std::string lower;
        // The files are named in lower case while unitname keeps its own case.
        for (const char *c = u.unitname; *c; ++c) lower += char(Text_FoldChar(*c));
        UnitDef d;
        // A warning from the parser fails the test too, even when it returns 0.
        testing::internal::CaptureStderr();
        ASSERT_EQ(Units_ParseDef(("units/" + lower + ".uvd").c_str(), &d), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_STREQ(d.unitname, u.unitname);
        EXPECT_STREQ(d.side, prefix.c_str());
        EXPECT_GT(d.maxdamage, 0);
        EXPECT_GT(d.buildcost, 0);
        switch (u.kind) {
        case KitUvdKind::Monarch:
            EXPECT_EQ(commander, u.unitname);
            EXPECT_EQ(d.commander, 1);
            EXPECT_EQ(d.totalallowed, 1);
            EXPECT_EQ(d.weaponCount, 1);
            EXPECT_EQ(d.deathWeaponBits, 1);
            EXPECT_FLOAT_EQ(d.armourAura.Adjustment, 0.8f);
            break;
        case KitUvdKind::Builder:
            // Masks the three bits and compares the whole mask, so one missing capability is
            // enough to fail while other bits are ignored.
            EXPECT_EQ(d.capabilities & (UNITCAP_BUILD | UNITCAP_REPAIR | UNITCAP_RECLAIM),
                      UNITCAP_BUILD | UNITCAP_REPAIR | UNITCAP_RECLAIM);
            EXPECT_EQ(d.weaponCount, 0);
            break;
        case KitUvdKind::Melee:
            EXPECT_EQ(d.weaponCount, 1);
            EXPECT_STREQ(d.weapons[0].type, "melee");
            EXPECT_EQ(d.buildcost, 75);
            break;
        case KitUvdKind::Ranged:
            EXPECT_EQ(d.weaponCount, 2);
            EXPECT_STREQ(d.weapons[1].name, "selarcher_volley");
            break;
        case KitUvdKind::Factory:
            EXPECT_EQ(d.bmcode, 0);
            // Must hold before the cells below are read.
            ASSERT_NE(d.yardmap, nullptr);
            EXPECT_EQ(d.yardmap[15], 0x2F);
            EXPECT_EQ(d.yardmap[9], 0x2D);  // a land yard's door
            EXPECT_FLOAT_EQ(d.maxvelocity, 0.0f);
            break;
        }
        // The factory is the one kind that stands still; the other kinds must have a speed above
        // zero.
        EXPECT_EQ(d.maxvelocity > 0, u.kind != KitUvdKind::Factory);
        ++kinds;

        QsbProgram *script = nullptr;
        ASSERT_EQ(Qsb_Load(&script, ("scripts/" + lower + ".qsb").c_str()), 0);
        for (const char *name : {"Create", "walk", "StartMoving", "StopMoving", "AimWeapon1", "FireWeapon1"})
            EXPECT_GE(Qsb_FindScript(script, name), 0) << name;
        // Checked both ways: the factory must have the script and the others must lack it.
        EXPECT_EQ(Qsb_FindScript(script, "QueryBuildInfo") >= 0, u.kind == KitUvdKind::Factory);
        const bool soldier = u.kind == KitUvdKind::Melee || u.kind == KitUvdKind::Ranged;
        // The two soldier kinds carry death scripts; monarch, builder and factory must not.
        for (const char *name : {"Killed", "Dying"}) EXPECT_EQ(Qsb_FindScript(script, name) >= 0, soldier) << name;
        ASSERT_EQ(script->pieceCount, 4);
        EXPECT_STREQ(script->pieceNames[2], "barrel");
        EXPECT_EQ(script->staticCount, 2u);
        Qsb_Free(script);

        Q3MModel *model = nullptr;
        ASSERT_EQ(Obj3D_Load(&model, ("objects3d/" + std::string(d.objectname) + ".q3m").c_str()), 0);
        const Q3MNode *base = model->root;
        EXPECT_STREQ(base->name, "base");
        ASSERT_NE(base->firstChild, nullptr);
        EXPECT_STREQ(base->firstChild->name, "turret");
        ASSERT_NE(base->firstChild->firstChild, nullptr);
        EXPECT_STREQ(base->firstChild->firstChild->name, "barrel");
        EXPECT_STREQ(base->prims[1].texture, ("sel_" + lower).c_str());
        // The bounds start inside out, so the first vertex replaces both ends.
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        Units_ModelBounds(base, 0, 0, 0, lo, hi);
        EXPECT_GT(hi[1], 0.0f);
        // The model's lowest point is exactly at height zero, so it stands on the ground rather
        // than in or above it.
        EXPECT_EQ(lo[1], 0.0f);
        Obj3D_Free(model);
        // This def was parsed on its own and is not in the def table, so Units_FreeDefs would not
        // release its yard map.
        Mem_Free(d.yardmap);
    }
    // Guards against a short or empty unit list, which would let the loop pass without checking
    // much.
    EXPECT_EQ(kinds, 5);
    VFS_Shutdown();
}
