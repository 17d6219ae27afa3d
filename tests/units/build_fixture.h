// Test helper for construction and factories: the unit API's kit units with
// a slow builder (workertime 1), a keep (maxdamage 1000, buildtime 600,
// buildcost 300), a free wall (no buildtime), a factory whose script
// answers "QueryBuildInfo" and counts its "Activate" and "Deactivate" calls
// in statics 0 and 1, and an ore feature (damage 120, energy 60), on the
// API's flat world with full mana pools.
#pragma once
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "datakit/features.h"
#include "units/construction.h"
#include "units/factory.h"
#include "units/qsb_vm.h"
#include "units/tick_engines.h"
#include "world/features.h"
#include "world/mana.h"

inline KitFileList BuildKitFiles()
{
    KitFileList files = ApiKitUnits();
    KitUvd slow = KitUvd_Preset(KitUvdKind::Builder, "SLOWBUILDER", "SELVANE");
    KitUvd_Set(slow, "workertime", "1");
    KitUvd_Set(slow, "objectname", "builder");
    KitUvd keep = KitUvd_Preset(KitUvdKind::Factory, "KEEP", "SELVANE");
    KitUvd_Set(keep, "builder", "0");
    KitUvd_Set(keep, "maxdamage", "1000");
    KitUvd_Set(keep, "buildtime", "600");
    KitUvd_Set(keep, "buildcost", "300");
    KitUvd_Set(keep, "objectname", "factory");
    KitUvd wall = KitUvd_Preset(KitUvdKind::Factory, "WALL", "SELVANE");
    KitUvd_Set(wall, "builder", "0");
    KitUvd_Set(wall, "buildtime", "0");
    KitUvd_Set(wall, "buildcost", "0");
    KitUvd_Set(wall, "maxdamage", "600");
    KitUvd_Set(wall, "objectname", "factory");
    KitUvd works = KitUvd_Preset(KitUvdKind::Factory, "WORKS", "SELVANE");
    KitUvd_Set(works, "activatewhenbuilt", "0");
    KitUvd_Set(works, "onoffable", "0");
    KitUvd_Set(works, "objectname", "factory");
    const std::vector<uint8_t> script = KitQsb_Write(KitQsb_MustAssemble(
        ".statics 2\n.piece base\n"
        "script Create:\nreturn\n"
        "script Activate:\npush static[0]\npush #1\nadd\npop static[0]\npush #5\npush #1\nset-unit-value\nreturn\n"
        "script Deactivate:\npush static[1]\npush #1\nadd\npop static[1]\npush #5\npush #0\nset-unit-value\nreturn\n"
        "script QueryBuildInfo:\npush #0\npop local[0]\nreturn\n"));
    KitFeatureDef ore;
    ore.name = "ORE";
    ore.keys = {{"footprintx", "1"}, {"footprintz", "1"}, {"reclaimable", "1"}, {"damage", "120"}, {"energy", "60"}};
    const std::string features = KitFeatures_Text({ore});
    for (KitFile f : {ApiUvd("slowbuilder", slow), ApiUvd("keep", keep), ApiUvd("wall", wall), ApiUvd("works", works),
                      KitFile{"scripts/works.qsb", script},
                      KitFile{"features/build/build.kvt", {features.begin(), features.end()}}})
        files.push_back(f);
    return files;
}

class BuildTest : public UnitApiTest {
protected:
    void SetUp() override
    {
        UnitApiTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_GE(Features_LoadAll(), 1);
        Mana_Init(world()->manaPools);
        for (int seat = 0; seat < 2; seat++) {
            world()->manaPools[seat].storage = 1000000;
            world()->manaPools[seat].mana = 1000000.0f;
        }
    }
    void TearDown() override
    {
        Features_FreeDefs();
        UnitApiTest::TearDown();
    }
    KitFileList KitFiles() const override { return BuildKitFiles(); }
    int KitDefCount() const override { return 14; }

    static const UnitDef *D(int slot) { return Units_GetDef(U(slot).defIndex); }
    static void Ticks(int n)
    {
        for (int i = 0; i < n; i++) Units_TickEngines();
    }
    static int Static(int slot, int index)
    {
        const QsbEngine *e = U(slot).script;
        return e && e->statics ? e->statics[index] : -1;
    }
};
