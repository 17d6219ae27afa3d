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

// Builds the set of files and the fixture that the construction and factory tests run on.
// BuildKitFiles extends the API's kit, and BuildTest supplies it through KitFiles and KitDefCount,
// which a derived fixture has to override together when it adds a unit. SetUp then loads the
// feature defs and fills the pools of both seats, so mana holds work back only where a test lowers
// it. The static helpers reach units by their slot.
inline KitFileList BuildKitFiles()
{
    KitFileList files = ApiKitUnits();
    using K = KitUvdKind;
    KitUvd slow = ApiPreset(K::Builder, "SLOWBUILDER", {{"workertime", "1"}, {"objectname", "builder"}});
    KitUvd keep = ApiPreset(K::Factory, "KEEP",
                            {{"builder", "0"}, {"maxdamage", "1000"}, {"buildtime", "600"}, {"buildcost", "300"},
                             {"objectname", "factory"}});
    KitUvd wall = ApiPreset(K::Factory, "WALL",
                            {{"builder", "0"}, {"buildtime", "0"}, {"buildcost", "0"}, {"maxdamage", "600"},
                             {"objectname", "factory"}});
    KitUvd works =
        ApiPreset(K::Factory, "WORKS", {{"activatewhenbuilt", "0"}, {"onoffable", "0"}, {"objectname", "factory"}});
    // QueryBuildInfo answers through local[0] with 0, the index of base, the script's only piece.
    const std::vector<uint8_t> script = KitQsb_Write(KitQsb_MustAssemble(
        ".statics 2\n.piece base\n"
        "script Create:\nreturn\n"
        "script Activate:\npush static[0]\npush #1\nadd\npop static[0]\npush #5\npush #1\nset-unit-value\nreturn\n"
        "script Deactivate:\npush static[1]\npush #1\nadd\npop static[1]\npush #5\npush #0\nset-unit-value\nreturn\n"
        "script QueryBuildInfo:\npush #0\npop local[0]\nreturn\n"));
    KitFeatureDef ore;
    ore.name = "ORE";
    // The reclaim test's numbers hang on these: damage sets how much work the ore takes, energy
    // what it pays in total.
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
        // A fatal assert in the base SetUp returns from that function only, so without this check
        // the lines below would run on a half-made world.
        if (HasFatalFailure()) return;
        ASSERT_GE(Features_LoadAll(), 1);
        // Comes before the loop so that the amounts written there are the ones that stay. Pool 0
        // is seat 1's.
        Mana_Init(world()->manaPools);
        for (int seat = 0; seat < 2; seat++) {
            world()->manaPools[seat].storage = 1000000;
            world()->manaPools[seat].mana = 1000000.0f;
        }
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the feature defs go before the base takes down the rest.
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
    // Gives -1 for a unit without a script or statics, so that a missing script is not taken for
    // zero calls. The index must be below the script's .statics count.
    static int Static(int slot, int index)
    {
        const QsbEngine *e = U(slot).script;
        return e && e->statics ? e->statics[index] : -1;
    }
};
