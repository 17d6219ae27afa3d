// The demo folder carries the effect art the engine names: script smoke,
// steam, magic and pillars, reclaim and raise magic, and each side's build
// sparkles and build palette; every unit its side and weapons that hurt.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "data/vfs.h"
#include "datakit/demo.h"
#include "support/tempdir.h"
#include "units/draw_queries.h"
#include "units/fx_anim.h"
#include "units/particles.h"
#include "units/unit_defs.h"
#include "units/weapon_defs.h"
#include "world/sides.h"

TEST(DemoEffectArt, EveryNamedEffectAndSideArtLoads)
{
    TempDir dir;
    std::string err;
    ASSERT_EQ(KitDemo_Make(dir.path(), &err), 0) << err;
    VFS_SetModList(nullptr, 0);
    VFS_SetReceivedMapDir(nullptr);
    ASSERT_EQ(VFS_Init(dir.path().c_str()), 0);
    Sides_Reset();

    const char *const named[][2] = {
        {"bigsmoke", "bigsmoke"},         {"smoke", "Smoke01"},         {"steam", "steam"},
        {"deathmagic", "purpledeath"},    {"deathmagic", "PurpleDeath"}, {"deathmagic", "Death01"},
        {"pillaroflight", "pillaroflight"},
    };
    for (const auto &n : named) {
        const int a = FxAnim_Register(n[0], n[1]);
        FxAnimFrames frames{};
        EXPECT_GT(FxAnim_GetFrames(a, &frames), 0) << n[0] << "/" << n[1];
    }
    ASSERT_EQ(Sides_GetCount(), 4);
    for (int s = 0; s < Sides_GetCount(); s++) {
        const SideRecord *side = Sides_Get(s);
        SCOPED_TRACE(side->name);
        EXPECT_NE(Units_GetSidePalette(side->namePrefix), nullptr);
        // The sparkles the construction code shows for a unit of the side;
        // the side data names none (nothing would read it).
        EXPECT_STREQ(side->buildSparkleAnim, "");
        EXPECT_STREQ(side->resurrectSparkleAnim, "");
        UnitDef def{};
        std::snprintf(def.side, sizeof def.side, "%s", side->namePrefix);
        FxAnimFrames frames{};
        EXPECT_EQ(FxAnim_GetFrames(Sides_BuildAnim(&def), &frames), 3);
    }
    // A unit names its side by the side's name prefix: each finds its side
    // and the build palette it glows in while built.
    ASSERT_GT(Units_LoadDefs(0), 0);
    for (int d = 0; d < Units_GetDefCount(); d++) {
        const UnitDef *def = Units_GetDef(d);
        SCOPED_TRACE(def->unitname);
        EXPECT_GE(Sides_FindByPrefix(def->side), 0) << def->side;
        EXPECT_NE(Units_GetSidePalette(def->side), nullptr) << def->side;
        // And its weapons hurt: a demo battle can be won.
        for (int w = 0; w < def->weaponCount; w++)
            EXPECT_GT(Weapon_DamageFor(&def->weapons[w], def), 0) << def->weapons[w].name;
    }
    Units_FreeDefs();
    FxAnim_Shutdown(nullptr);
    Sides_Reset();
    VFS_Shutdown();
}
