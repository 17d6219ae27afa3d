// The route layers built before a battle: a footprint layer and a
// footprint-free layer for each distinct walker (the same layer when its
// movement class gives the footprint), none for fliers and buildings,
// nothing without a world.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "datakit/moveclass.h"
#include "datakit/uvd.h"
#include "support/kit_world.h"
#include "support/mount_game.h"
#include "units/path_prebuild.h"
#include "units/unit_defs.h"
#include "world/route_layers.h"

namespace {

KitFile Uvd(const std::string &name, const KitUvd &u)
{
    return {"units/" + name + ".uvd", Kit_Bytes(KitUvd_Text(u))};
}

TEST(PathPrebuild, AFootprintAndAFreeLayerPerKindOfWalker)
{
    KitFileList files = {{"data/gamedata/moveinfo.kvt",
                          Kit_Bytes(KitMoveClass_Text({KitMoveClass_Make("CLASS0", "KBOT1", 2, 24, 0, 12)}))}};
    // Twenty walkers of one class and slope limit.
    for (int i = 0; i < 20; ++i) {
        KitUvd u = KitUvd_Preset(KitUvdKind::Melee, "WALKER" + std::to_string(i), "SELVANE");
        KitUvd_Set(u, "objectname", "");
        files.push_back(Uvd("walker" + std::to_string(i), u));
    }
    // A walker without a class: its own 2 x 2 footprint, and 1 x 1.
    KitUvd loner = KitUvd_Preset(KitUvdKind::Melee, "LONER", "SELVANE");
    KitUvd_Remove(loner, "movementclass");
    KitUvd_Set(loner, "objectname", "");
    files.push_back(Uvd("loner", loner));
    KitUvd flier = KitUvd_Preset(KitUvdKind::Melee, "FLIER", "SELVANE");
    KitUvd_Set(flier, "canfly", "1");
    KitUvd_Set(flier, "objectname", "");
    files.push_back(Uvd("flier", flier));
    KitUvd tower = KitUvd_Preset(KitUvdKind::Factory, "TOWER", "SELVANE");
    KitUvd_Set(tower, "maxvelocity", "0");
    KitUvd_Set(tower, "objectname", "");
    files.push_back(Uvd("tower", tower));
    MountedGame game(files);
    ASSERT_TRUE(game.ok());
    ASSERT_EQ(Units_LoadDefs(0), 23);
    KitWorld world(KitFlatMap(32, 32));
    ASSERT_TRUE(world.ok());
    ASSERT_EQ(MoveClass_LoadTable(&world->moveClasses, "data/gamedata/moveinfo.kvt"), 0);

    Route_FreeLayers();
    Units_PrebuildPathLayers(nullptr);
    EXPECT_EQ(g_RouteLayers.count, 0);
    Units_PrebuildPathLayers(world.get());
    ASSERT_EQ(g_RouteLayers.count, 3);
    EXPECT_EQ(g_RouteLayers.layers[0].fw, 2) << "the twenty walkers' class";
    // A second call finds them made.
    Units_PrebuildPathLayers(world.get());
    EXPECT_EQ(g_RouteLayers.count, 3);
    Route_FreeLayers();
    Units_FreeDefs();
}

}  // namespace
