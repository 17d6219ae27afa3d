// Test helper of the targeting tests: a mounted game of kit units (fighters
// of two reaches, a tank, structures with yardmaps, a radar tower, a jammer,
// a gate, the weapon kinds, an aimer with the kit's weapon scripts), their
// defs loaded, and a flat kit world of the given size made current.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "datakit/q3m.h"
#include "datakit/qsb_program.h"
#include "datakit/targeting_units.h"
#include "datakit/uvd.h"
#include "support/kit_world.h"
#include "support/mount_game.h"
#include "support/qsb_rig.h"
#include "units/spawn.h"
#include "units/targeting.h"
#include "units/unit_defs.h"
#include "units/unit_grid.h"
#include "units/unit_table.h"

// Copies the characters of the text into the file's contents, with no terminator added.
inline KitFile TargetingText(const std::string &path, const std::string &t) { return {path, {t.begin(), t.end()}}; }

// The kit game of the targeting tests.
inline KitFileList TargetingGameFiles()
{
    // Starts from a preset and drops the keys for the model and the movement class. The only model
    // in the returned list is the aimer's, so a unit built here names none.
    auto mobile = [](KitUvdKind kind, const char *name) {
        KitUvd u = KitUvd_Preset(kind, name, "SELVANE");
        KitUvd_Remove(u, "objectname");
        KitUvd_Remove(u, "movementclass");
        return u;
    };
    // Ranged kit units shoot 400 with their first weapon and 300 with their
    // second, 100 damage to all but "naval".
    auto ranged = [&](const char *name) {
        KitUvd u = mobile(KitUvdKind::Ranged, name);
        KitKvtNode first = KitTarget_Weapon("WEAPON1", "bow", KitTargetWeapon::Plain);
        // Rewrites the range before the section is copied into the unit below. WEAPON2 keeps the
        // range that KitTarget_Weapon gave it, which is what sets the two reaches apart.
        for (KitKvtNode &k : first.children)
            if (k.name == "range") k.value = "400";
        u.sections = {first, KitTarget_Weapon("WEAPON2", "volley", KitTargetWeapon::Plain)};
        return u;
    };
    KitUvd archer = ranged("ARCHER");
    KitUvd sword = mobile(KitUvdKind::Melee, "SWORDSMAN");
    sword.sections = {KitTarget_Weapon("WEAPON1", "blade", KitTargetWeapon::MeleeWord)};
    KitUvd tank = ranged("TANK");
    // Three cells a side, so a tank centred at 16 * 10 + 8 covers cells 9 to 11. The footprint
    // tests count on this size, and on the speed below for their 20 tick parking limit.
    KitUvd_Set(tank, "footprintx", "3");
    KitUvd_Set(tank, "footprintz", "3");
    KitUvd_Set(tank, "maxvelocity", "3");
    KitUvd_Set(tank, "damagecategory", "armour");
    KitUvd giant = ranged("GIANT");
    KitUvd_Set(giant, "footprintx", "8");
    KitUvd_Set(giant, "footprintz", "8");
    KitUvd flier = ranged("FLIER");
    KitUvd_Set(flier, "canfly", "1");
    KitUvd boat = ranged("BOAT");
    KitUvd_Set(boat, "damagecategory", "naval");
    KitUvd_Set(boat, "floater", "1");
    KitUvd wild = ranged("WILD");
    KitUvd_Set(wild, "fireatwillrandom", "1");
    KitUvd_Set(wild, "turnrate", "1000");  // no turn cost in the weighted choice
    // Not built with mobile(), because this unit has to keep its objectname: its model is added at
    // the end of the list.
    KitUvd aimer = KitUvd_Preset(KitUvdKind::Ranged, "AIMER", "SELVANE");
    KitUvd_Remove(aimer, "movementclass");
    aimer.sections = {KitTarget_Weapon("WEAPON1", "aimed", KitTargetWeapon::Plain),
                      KitTarget_Weapon("WEAPON2", "second", KitTargetWeapon::Plain)};
    KitUvd plain = KitUvd_Preset(KitUvdKind::Ranged, "PLAINAIM", "SELVANE");
    // Shares the aimer's model, so one model file serves two units that have different scripts.
    KitUvd_Set(plain, "objectname", "aimer");
    KitUvd_Remove(plain, "movementclass");
    KitUvd kinds[3];
    // The order matters, since unit k takes entries 3 * k to 3 * k + 2. KINDS2, with k = 1, gets
    // entries 3 to 5: NoAir, MindControl and TurnToStone.
    const KitTargetWeapon all[9] = {KitTargetWeapon::MeleeWord,   KitTargetWeapon::MeleePrefix, KitTargetWeapon::ToAir,
                                  KitTargetWeapon::NoAir,       KitTargetWeapon::MindControl, KitTargetWeapon::TurnToStone,
                                  KitTargetWeapon::TurnToFrozen, KitTargetWeapon::Paralyzer,  KitTargetWeapon::Plain};
    for (int k = 0; k < 3; ++k) {
        kinds[k] = mobile(KitUvdKind::Builder, ("KINDS" + std::to_string(k + 1)).c_str());
        for (int w = 0; w < 3; ++w)
            kinds[k].sections.push_back(KitTarget_Weapon("WEAPON" + std::to_string(w + 1),
                                                         "kind" + std::to_string(3 * k + w), all[3 * k + w]));
    }
    KitUvd noCapture = mobile(KitUvdKind::Melee, "PROUD");
    KitUvd_Set(noCapture, "cantbecaptured", "1");
    KitUvd_Set(noCapture, "cantbestoned", "1");
    KitUvd_Set(noCapture, "cantbefrozen", "1");
    KitUvd_Set(noCapture, "immunetoparalyzer", "1");
    KitUvd factory = KitUvd_Preset(KitUvdKind::Factory, "BARRACKS", "SELVANE");
    KitUvd_Remove(factory, "objectname");
    KitUvd wide = KitTarget_EveryLetter("WIDEWALL", "SELVANE");
    // One cell more than the 64 that the stand mask test names as its limit, so a narrower wall
    // would no longer reach that case.
    KitUvd_Set(wide, "footprintx", "65");
    KitUvd_Set(wide, "footprintz", "1");
    KitUvd_Set(wide, "yardmap", "o");
    KitFileList files;
    // Takes the unit by value, so removing the key leaves the caller's copy alone. The file name
    // is given apart from the unit's own name.
    auto add = [&](const char *file, KitUvd u) {
        KitUvd_Remove(u, "objectname");
        files.push_back(TargetingText(std::string("units/") + file + ".uvd", KitUvd_Text(u)));
    };
    for (auto *p : {&archer, &sword, &tank, &giant, &flier, &boat, &wild, &noCapture, &kinds[0], &kinds[1], &kinds[2]}) {
        std::string file;
        // Relies on the first unitinfo entry holding the unit's name. Adding 32 lowers an ASCII
        // capital, so ARCHER is written to units/archer.uvd.
        for (char c : p->unitinfo[0].value) file += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        files.push_back(TargetingText("units/" + file + ".uvd", KitUvd_Text(*p)));
    }
    add("barracks", factory);
    add("widewall", wide);
    add("radar", KitTarget_RadarTower("RADAR", "SELVANE"));
    add("jammer", KitTarget_Jammer("JAMMER", "SELVANE"));
    add("gate", KitTarget_Gate("GATE", "SELVANE"));
    add("letters", KitTarget_EveryLetter("LETTERS", "SELVANE"));
    KitUvd hut = KitTarget_EveryLetter("HUT", "SELVANE");
    KitUvd_Set(hut, "footprintx", "3");
    KitUvd_Set(hut, "footprintz", "2");
    KitUvd_Set(hut, "yardmap", "o");
    add("hut", hut);
    // Two cells against four: on a 2 x 2 site the first shrine covers only half, the second the
    // whole. The yardmap has one letter for each cell.
    add("shrine2", KitTarget_SacredBuilding("SHRINE2", "SELVANE", 2, 1, "SS"));
    add("shrine4", KitTarget_SacredBuilding("SHRINE4", "SELVANE", 2, 2, "SSSS"));
    // These two bypass add(), which would strip the objectname they need.
    files.push_back(TargetingText("units/aimer.uvd", KitUvd_Text(aimer)));
    files.push_back(TargetingText("units/plainaim.uvd", KitUvd_Text(plain)));
    files.push_back({"scripts/aimer.qsb", KitQsb_Write(KitQsb_MustAssemble(KitTarget_WeaponScript()))});
    files.push_back({"scripts/plainaim.qsb", KitQsb_Write(KitQsb_MustAssemble(KitTarget_PlainAimScript()))});
    files.push_back({"objects3d/aimer.q3m", KitQ3m_Write(KitQ3m_UnitModel(8, ""))});
    return files;
}

// Each test mounts its own game and loads its defs, but no world exists until the test calls
// World(). The unit table and g_World are global, so TearDown has to clear them for the next test.
class TargetingTest : public ::testing::Test {
protected:
    // The files must be mounted before the defs can be read from them. A failed ASSERT here skips
    // the test body, yet TearDown still runs.
    void SetUp() override
    {
        game_ = std::make_unique<MountedGame>(TargetingGameFiles());
        ASSERT_TRUE(game_->ok());
        Units_Reset();
        ASSERT_GT(Units_LoadDefs(0), 0);
    }
    // Units go before the defs they index. g_World points into world_, so it is cleared once that
    // is gone, and a subclass that needs the world for its own cleanup must do that before calling
    // this.
    void TearDown() override
    {
        Units_Reset();
        Units_FreeDefs();
        world_.reset();
        g_World = nullptr;
        game_.reset();
    }
    // A flat world of w x h cells, current from now on.
    GameWorld *World(uint32_t w = 64, uint32_t h = 64)
    {
        // A second call destroys the former world, so pointers taken from it, including an earlier
        // return value, are dead afterwards.
        world_ = std::make_unique<KitWorld>(KitFlatMap(w, h));
        EXPECT_TRUE(world_->ok());
        g_World = world_->get();
        // Makes all eight player slots human, so tests can spawn for any player from 0 to 7.
        for (int p = 0; p < 8; ++p) g_World->lineup.slots[p].kind = LINEUP_HUMAN;
        g_World->lineup.unitLimit = 2000;
        return g_World;
    }
    int Def(const char *name)
    {
        int d = Units_FindDefByName(name);
        // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT. An
        // unknown name is reported and the negative index is still returned.
        EXPECT_GE(d, 0) << name;
        return d;
    }
    // Spawns a finished unit; its record.
    Unit *Spawn(const char *def, int player, int x, int z, int *outSlot = nullptr)
    {
        // Positions are in world units, 16 to a cell, so 16 * 5 is the corner where cell 5 begins.
        // The slot is handed out even when the spawn failed, after the failure is recorded.
        int slot = Units_SpawnUncapped(Def(def), player, unsigned(player), x, z);
        EXPECT_GE(slot, 0) << def;
        if (outSlot) *outSlot = slot;
        return Units_GetRecord(slot);
    }
    std::unique_ptr<MountedGame> game_;
    std::unique_ptr<KitWorld> world_;
};
