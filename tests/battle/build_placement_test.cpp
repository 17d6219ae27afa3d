// Build sites on the demo map TwinFords (rolling ground, a river below the
// sea): a player's build order goes through the battle's orders to the
// builder, and a frame rises where the site takes the building. A yard with
// land and water footings stands only where its water footings lie no higher
// than its land floor; the kit's barracks, a land yard, stands on rolling
// ground.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "battle/battle_tick.h"
#include "battle/orders.h"
#include "core/text.h"
#include "datakit/canbuild.h"
#include "datakit/q3m.h"
#include "datakit/qar_writer.h"
#include "datakit/qsbasm.h"
#include "datakit/units_demo.h"
#include "datakit/uvd.h"
#include "datakit/world_demo.h"
#include "support/demo_battle.h"
#include "support/mount_game.h"
#include "units/orders.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/lineup.h"
#include "world/mana.h"
#include "world/unit_facts.h"
#include "world/world.h"

namespace {

// A 4 x 4 yard, land footings in its two west columns and water footings in
// its two east ones.
constexpr const char *kDockYard = "ooCC ooCC ooCC ooCC";

// A factory preset of the demo's side with the given yard; the demo builder
// may raise it.
void AddYard(KitFileList &files, const std::string &unitname, const char *yard)
{
    std::string lower;
    for (char c : unitname) lower += char(Text_FoldChar(c));
    KitUvd u = KitUvd_Preset(KitUvdKind::Factory, unitname, "SEL");
    KitUvd_Set(u, "yardmap", yard);
    files.push_back({"units/" + lower + ".uvd", Kit_Bytes(KitUvd_Text(u))});
    files.push_back({"scripts/" + lower + ".qsb", KitQsb_Write(KitQsb_MustAssemble(KitDemo_UnitScript(KitUvdKind::Factory)))});
    files.push_back({"objects3d/" + lower + ".q3m", KitQ3m_Write(KitQ3m_UnitModel(24, ""))});
    for (const KitFile &f : KitCanbuild_Files({"SELBUILDER", {{unitname, 3}}})) files.push_back(f);
}

class BuildPlacement : public ::testing::Test {
protected:
    void SetUp() override
    {
        Battle_RegisterHooks();
        KitFileList files;
        KitDemo_AddWorld(files, "");
        KitDemo_AddUnits(files, "");
        AddYard(files, "SELDOCK", kDockYard);
        // The barracks as it was with water footings for its door cells.
        AddYard(files, "SELWETYARD", "oooo oooo oCCo oCCo");
        game_ = std::make_unique<MountedGame>(files);
        ASSERT_TRUE(game_->ok());
        BattleLineup lineup;
        Lineup_SetDefaults(&lineup);
        lineup.slots[1].kind = LINEUP_EMPTY;
        std::strcpy(lineup.mapName, "TwinFords");
        lineup.seed = 77;
        ASSERT_EQ(World_Create(nullptr, &lineup, lineup.mapName, "selvane"), 0);
        GameWorld *w = World_Get();
        ASSERT_TRUE(DemoBattle_LoadTerrain(w));
        ASSERT_EQ(w->seaLevel, 30);
        Mana_AddStorage(w->manaPools, 1, 5000, 100.0f);
        World_MarkReady();
    }
    void TearDown() override
    {
        Battle_SetTickHooks(nullptr);
        World_Destroy(nullptr);
        World_SetUnitQueries(nullptr);
    }
    // The unit of the def standing at (x, z), or -1.
    static int UnitAt(int def, int x, int z)
    {
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        for (int slot = 0; slot < count; ++slot)
            if (units[slot].state == UNIT_ALIVE && units[slot].defIndex == def && units[slot].x == x && units[slot].z == z)
                return slot;
        return -1;
    }
    std::unique_ptr<MountedGame> game_;
};

}  // namespace

TEST_F(BuildPlacement, AYardStandsWhereItsWaterFootingsLieNoHigherThanItsFloor)
{
    // Sites by their first cell; the river's cells are columns 45..51, the
    // sea's edge (height 30) its columns 45 and 51, its bed 18 at column 48.
    struct Case {
        const char *what;
        const char *def;
        int cellX, cellZ;
        int builderCellX;
        bool placed;
        int builder = -1, startX = 0, startZ = 0;
    } cases[] = {
        {"the kit's barracks on rolling ground", "SELBARRACKS", 38, 4, 34, true},
        {"the barracks with water doors on rolling ground", "SELWETYARD", 38, 40, 34, false},
        {"a dock on rolling ground above the sea", "SELDOCK", 38, 16, 34, false},
        {"the dock on the west bank, its water footings in the river", "SELDOCK", 44, 28, 40, true},
        {"the dock on the east bank, its water footings on the bank", "SELDOCK", 50, 40, 57, false},
    };
    const int builderDef = Units_FindDefByName("SELBUILDER");
    ASSERT_GE(builderDef, 0);
    for (Case &c : cases) {
        c.builder = Units_Spawn(builderDef, 1, 0, c.builderCellX * 16 + 8, c.cellZ * 16 + 32);
        ASSERT_GE(c.builder, 0) << c.what;
    }
    // The builders' sight uncovers their sites before they are given orders.
    for (int t = 0; t < 5; ++t) Battle_RunTick();
    Units_SetLocalPlayer(1);
    for (Case &c : cases) {
        const int def = Units_FindDefByName(c.def);
        ASSERT_GE(def, 0) << c.def;
        c.startX = Units_GetRecord(c.builder)->x;
        c.startZ = Units_GetRecord(c.builder)->z;
        ASSERT_EQ(Orders_IssueToUnit(ORDER_BUILD, c.builder, c.cellX * 16 + 32, c.cellZ * 16 + 32, -1, uint16_t(def), 0),
                  0)
            << c.what;
    }
    auto frameOf = [](const Case &c) { return UnitAt(Units_FindDefByName(c.def), c.cellX * 16 + 32, c.cellZ * 16 + 32); };
    auto framesUp = [&] {
        for (const Case &c : cases)
            if (c.placed && frameOf(c) < 0) return false;
        return true;
    };
    for (int t = 0; t < 1200 && !framesUp(); ++t) Battle_RunTick();
    for (const Case &c : cases) {
        const int frame = frameOf(c);
        EXPECT_EQ(frame >= 0, c.placed) << c.what;
        if (c.placed) {
            if (frame >= 0) {
                EXPECT_EQ(Units_GetRecord(frame)->owner, 1) << c.what;
            }
            continue;
        }
        // A refused order: the builder never set out.
        const Unit &b = *Units_GetRecord(c.builder);
        EXPECT_NE(b.missionKind, MISSION_BUILD) << c.what;
        EXPECT_EQ(b.x, c.startX) << c.what;
        EXPECT_EQ(b.z, c.startZ) << c.what;
    }
}
