// Spawning: thousands of map units over kit definitions (slots, handles,
// map rebuilds, scripts bound to the model's pieces), the limits, slot
// reuse, "SetMaxReloadTime", the binding cases, and the reset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datakit/q3m.h"
#include "datakit/qsb_program.h"
#include "datakit/uvd.h"
#include "support/kit_world.h"
#include "support/mount_game.h"
#include "units/mesh.h"
#include "units/qsb_vm.h"
#include "units/script_effects.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_grid.h"
#include "units/unit_table.h"

namespace {

KitFile Bytes(const std::string &path, std::vector<uint8_t> data) { return {path, std::move(data)}; }
KitFile Text(const std::string &path, const std::string &t) { return {path, {t.begin(), t.end()}}; }

std::vector<uint8_t> Script(const std::string &source)
{
    std::string s = source;
    for (char &c : s)
        if (c == '|') c = '\n';
    return KitQsb_Write(KitQsb_MustAssemble(s));
}

KitUvd Def(const std::string &name, const std::string &object)
{
    KitUvd u = KitUvd_Preset(KitUvdKind::Melee, name, "SELVANE");
    KitUvd_Set(u, "objectname", object);
    return u;
}

KitQ3mNode ThreeNodes()
{
    KitQ3mNode root;
    root.name = "base";
    KitQ3mNode arm;
    arm.name = "arm";
    KitQ3mNode head;
    head.name = "head";
    root.children = {arm, head};
    return root;
}

// A Create that sets port 5 and starts "walk", which loops for ever.
const char *kWalker = "script Create:|push #5|push #1|set-unit-value|start-script walk 0|return|"
                      "script walk:|loop:|sleep-0|jump loop";

class Spawning : public ::testing::Test {
protected:
    void SetUp() override { Units_Reset(); }
    void TearDown() override
    {
        Units_Reset();
        Units_FreeDefs();
        g_World = nullptr;
    }
};

}  // namespace

TEST_F(Spawning, SevenThousandMapUnitsForTwoSeats)
{
    std::string walker = std::string(kWalker);
    walker.replace(walker.find("sleep-0"), 7, "push #100|sleep");
    KitUvd stat = Def("TOWER", "tower");
    KitUvd_Set(stat, "maxvelocity", "0");
    KitUvd_Set(stat, "bmcode", "0");
    MountedGame game({
        Text("units/walker.uvd", KitUvd_Text(Def("WALKER", "walker"))),
        Text("units/rider.uvd", KitUvd_Text(Def("RIDER", "walker"))),
        Text("units/tower.uvd", KitUvd_Text(stat)),
        Bytes("scripts/walker.qsb", Script(walker)),
        Bytes("scripts/rider.qsb", Script(walker)),
        Bytes("objects3d/walker.q3m", KitQ3m_Write(ThreeNodes())),
    });
    ASSERT_TRUE(game.ok());
    ASSERT_EQ(Units_LoadDefs(0), 3);
    int rider = Units_FindDefByName("RIDER"), walkerDef = Units_FindDefByName("WALKER");
    ASSERT_EQ(rider, 0);
    ASSERT_EQ(walkerDef, 2);

    // The world's limit of 2000 does not bind map units.
    KitWorld world(KitFlatMap(8, 8));
    ASSERT_TRUE(world.ok());
    world->lineup.unitLimit = 2000;
    g_World = world.get();

    for (int i = 0; i < 7000; i++) {
        int seat = 1 + i % 2;
        int slot = Units_SpawnUncapped(i % 3 == 0 ? rider : walkerDef, seat, unsigned(seat), 32 * (i % 50), 32 * (i / 50));
        ASSERT_EQ(slot, i);
        ASSERT_EQ(Units_GetHandle(slot), uint32_t(i + 1));
    }
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    EXPECT_EQ(count, 7000);
    EXPECT_EQ(Units_GetNextHandle(), 7001);
    EXPECT_EQ(world->seatTallies[1].unitsBuilt, 3500);
    EXPECT_EQ(world->seatTallies[2].unitsBuilt, 3500);
    EXPECT_EQ(Units_GetSpawnFailures(), 0);
    EXPECT_EQ(UnitHandleMap_Count(), 7000);  // rebuilt from the live slots past 6144
    for (int s = 0; s < count; s++) {
        ASSERT_EQ(Units_FindByHandle(units[s].handle), s);
        const Unit &u = units[s];
        EXPECT_EQ(u.buildReady, 1) << s;
        ASSERT_NE(u.script, nullptr) << s;
        EXPECT_EQ(u.script->nodeCount, 3);
        bool walking = false;
        for (int t = 0; t < QSB_THREADS; t++)
            walking = walking || (Qsb_IsThreadActive(u.script, t) && Qsb_ThreadInScript(u.script, t, "walk"));
        EXPECT_TRUE(walking) << s;
        if (!walking || !u.buildReady) break;
    }
    ASSERT_NE(Units_GetDef(walkerDef)->bakedMeshes[1], nullptr);
    EXPECT_EQ(Units_GetDef(walkerDef)->bakedMeshes[1]->pieceCount, 3);
    EXPECT_EQ(units[1].colour, 2);
    EXPECT_EQ(units[1].owner, 2);
    EXPECT_FLOAT_EQ(units[0].heading, 3.1415927f);

    Units_SetTick(500);
    g_killCause = 5;
    g_EffectsRandomSeed = 99;
    Units_Reset();
    Units_GetTable(&count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Units_GetNextHandle(), 1);
    EXPECT_EQ(Units_GetTick(), 0);
    EXPECT_EQ(Units_GetSpawnFailures(), 0);
    EXPECT_EQ(UnitHandleMap_Count(), 0);
    EXPECT_EQ(Units_GridPendingCount(), 0);
    EXPECT_EQ(Units_GridOverflowed(), 0);
    EXPECT_EQ(Qsb_GetClock(), 1);
    EXPECT_EQ(g_EffectsRandomSeed, 1u);
    EXPECT_EQ(g_killCause, 0);
    EXPECT_EQ(Units_FindByHandle(1), -1);
}
