// Test helper of the combat tests: the kit's combat units
// (datakit/combat_units.h) mounted and loaded, a flat world (or the water
// map) made current with the corpse features, and a small tick of the
// combat passes in the engine's order (the engines tick is not built yet).
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/rng.h"
#include "datakit/combat_units.h"
#include "datakit/q3m.h"
#include "datakit/qsb_program.h"
#include "support/kit_world.h"
#include "support/mount_game.h"
#include "units/auras.h"
#include "units/combat.h"
#include "units/projectiles.h"
#include "units/qsb_vm.h"
#include "units/shot_trace.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_grid.h"
#include "units/unit_removal.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/lineup.h"

// Supplies the combat tests with a small game of their own: unit definitions, models and one
// script are built in memory, mounted and loaded before each test. A test calls World first, which
// points g_World at a fresh map, then places units with Spawn and reads or changes them through U.
// It can call a single pass of the units code directly or let Tick run the passes in order. The
// units, the world and the random generator are global state, so SetUp starts them afresh and
// TearDown takes them down again.
inline KitFileList CombatGameFiles()
{
    KitFileList files;
    auto add = [&](const std::string &file, const std::string &text) {
        files.push_back({file, {text.begin(), text.end()}});
    };
    // The change callback runs before the text is written, so its edits reach the definition file.
    // It is a plain function pointer, so a lambda passed here must capture nothing.
    auto unit = [&](const char *name, KitCombatWeapon w, void (*change)(KitUvd &) = nullptr) {
        KitUvd u = KitCombat_Unit(name, w);
        if (change) change(u);
        std::string file;
        // Adds 32 to ASCII capitals, so 'G' (71) becomes 'g' (103) and GUNNER gives gunner. The
        // definition, its objectname and the model must share this one spelling.
        for (const char *c = name; *c; ++c) file += char(*c >= 'A' && *c <= 'Z' ? *c + 32 : *c);
        KitUvd_Set(u, "objectname", file);
        add("units/" + file + ".uvd", KitUvd_Text(u));
        files.push_back({"objects3d/" + file + ".q3m", KitQ3m_Write(KitQ3m_UnitModel(8, ""))});
        return file;
    };
    // Only the gunner's file name is kept, because its script has to be stored under the same
    // name. The other units get no script file here.
    const std::string gunner = unit("GUNNER", KitCombatWeapon::Straight);
    files.push_back({"scripts/" + gunner + ".qsb", KitQsb_Write(KitQsb_MustAssemble(KitCombat_Script()))});
    unit("SHOOTER", KitCombatWeapon::Straight);
    unit("LOBBER", KitCombatWeapon::Lob);
    unit("BALLIST", KitCombatWeapon::Ballistic);
    unit("DROPPER", KitCombatWeapon::Dropped);
    unit("HOMER", KitCombatWeapon::Guided);
    unit("WANDERER", KitCombatWeapon::Wandering);
    unit("MINDER", KitCombatWeapon::MindControl);
    unit("STONER", KitCombatWeapon::Stone);
    unit("FREEZER", KitCombatWeapon::Frozen);
    unit("PARA", KitCombatWeapon::Paralyzer);
    unit("BLASTER", KitCombatWeapon::Area);
    unit("BOUNCER", KitCombatWeapon::Bounce);
    // A hovering attacker.
    unit("ZAPPER", KitCombatWeapon::Lightning, [](KitUvd &u) {
        // Only the first entry spells out std::pair. The list's type is deduced from it, which
        // lets the others be plain braces.
        for (auto [k, v] : {std::pair{"canfly", "1"}, {"maxvelocity", "4"}, {"cruisealt", "80"}, {"hoverattack", "1"},
                            {"hoverattackdistance", "120"}, {"hoverattackaltitude", "40"}, {"footprintx", "1"},
                            {"footprintz", "1"}})
            KitUvd_Set(u, k, v);
    });
    unit("VICTIM", KitCombatWeapon::Straight, [](KitUvd &u) {
        KitUvd_Set(u, "stone", "statue");
        KitUvd_Set(u, "frozen", "icicle");
        KitUvd_Set(u, "healtime", "10");
        KitUvd_Set(u, "buildtime", "10");
    });
    // Adjustment 1.5, radius 200, and a quarter of the effect at the source: a unit on the same
    // spot gets 1 + 0.5 x 0.25 = 1.125, one 200 away the full 1.5.
    unit("ARMOURER", KitCombatWeapon::Straight,
         [](KitUvd &u) { KitCombat_AddAura(u, "AdjustArmor", 1.5f, 200, 0.25f, false); });
    unit("RALLIER", KitCombatWeapon::Straight,
         [](KitUvd &u) { KitCombat_AddAura(u, "AdjustAttack", 2.0f, 200, 1.0f, false); });
    unit("HEALER", KitCombatWeapon::Straight,
         [](KitUvd &u) { KitCombat_AddAura(u, "AdjustJoy", 1.0f, 200, 1.0f, false); });
    unit("BOMB", KitCombatWeapon::Straight, [](KitUvd &u) {
        u.sections.push_back(KitCombat_DeathWeapon("EXPLODEAS", "blast"));
        u.sections.push_back(KitCombat_DeathWeapon("SELFDESTRUCTAS", "big blast"));
    });
    unit("SAPPER", KitCombatWeapon::Straight,
         [](KitUvd &u) { u.sections.push_back(KitCombat_DeathWeapon("SELFDESTRUCTAS", "sap", true)); });
    unit("KING", KitCombatWeapon::Straight, [](KitUvd &u) { KitUvd_Set(u, "commander", "1"); });
    unit("TOWER", KitCombatWeapon::Straight, [](KitUvd &u) {
        KitUvd_Set(u, "maxvelocity", "0");
        KitUvd_Set(u, "bmcode", "0");
    });
    return files;
}

class CombatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The files must be mounted before Units_LoadDefs can find them. If an ASSERT here fails,
        // gtest skips the test body but still runs TearDown, so world_ may be null there.
        game_ = std::make_unique<MountedGame>(CombatGameFiles());
        ASSERT_TRUE(game_->ok());
        Units_Reset();
        ASSERT_GT(Units_LoadDefs(0), 0);
        // A fixed seed gives each test the same sequence of draws, so tests that repeat a chancy
        // action until it succeeds behave the same on each run.
        Rng_Seed(12345);
    }
    void TearDown() override
    {
        // Units go first, while their definitions and the world still exist. g_World was taken
        // from world_, so it is cleared right after the reset, and the mounted files go last.
        Units_Reset();
        Units_FreeDefs();
        world_.reset();
        g_World = nullptr;
        Features_FreeDefs();
        game_.reset();
    }
    GameWorld *World(const KitTrqDesc &desc)
    {
        // A second call replaces the world but leaves the unit table alone, so a test that builds
        // another world calls Units_Reset before it.
        world_ = std::make_unique<KitWorld>(desc);
        EXPECT_TRUE(world_->ok());
        g_World = world_->get();
        for (int p = 0; p < 8; ++p) {
            // Each slot gets a team of its own, slot 0 team 1 up to slot 7 team 8, so no two
            // players are allied.
            g_World->lineup.slots[p].kind = LINEUP_HUMAN;
            g_World->lineup.slots[p].team = p + 1;
        }
        g_World->lineup.unitLimit = 2000;
        for (const KitFeatureDef &f : KitCombat_CorpseFeatures()) {
            FeatureDef d = KitDef(f.name.c_str());
            // Only these three keys are carried over; others are ignored. The name copy stops one
            // byte short of the field, which leaves room for the terminating zero.
            for (const auto &[k, v] : f.keys) {
                if (k == "featuredead") std::strncpy(d.deadFeature, v.c_str(), sizeof d.deadFeature - 1);
                if (k == "footprintx") d.footprintX = std::stoi(v);
                if (k == "footprintz") d.footprintZ = std::stoi(v);
            }
            d.blocking = 0;
            KitAddFeatureDef(d);
        }
        return g_World;
    }
    GameWorld *World(uint32_t w = 64, uint32_t h = 64) { return World(KitFlatMap(w, h)); }
    int Def(const char *name)
    {
        const int d = Units_FindDefByName(name);
        // A gtest ASSERT needs a function returning void, so a missing name is only reported here
        // and the negative index is still returned. Spawn does the same with its slot.
        EXPECT_GE(d, 0) << name;
        return d;
    }
    int Spawn(const char *def, int player, int x, int z)
    {
        const int slot = Units_SpawnUncapped(Def(def), player, unsigned(player), x, z);
        EXPECT_GE(slot, 0) << def;
        return slot;
    }
    // Refers to the record in the table itself: writes change the simulation, and a slot's state
    // can still be read after its unit is gone.
    static Unit &U(int slot) { return *Units_GetRecord(slot); }

    // One tick of what the combat tests need, in the engines tick's order:
    // clocks, grid and fliers, auras, each unit's targets, script shots and
    // firing, projectiles, frames, scripts, then dying units finished.
    void Tick()
    {
        const int32_t tick = Units_GetTick() + 1;
        Units_SetTick(tick);
        Qsb_SetClock(tick);
        // Tests move units by writing x and z directly, so the lookup structures are rebuilt from
        // the records before the passes below run.
        Units_RebuildGrid();
        Units_RebuildFlyerList();
        Units_ApplyAuras();
        int32_t count = 0;
        Unit *units = Units_GetTable(&count);
        for (int s = 0; s < count; ++s) {
            Unit &u = units[s];
            const UnitDef *d = Units_GetDef(u.defIndex);
            if (u.state != UNIT_ALIVE || !d) continue;
            Units_SelfHeal(&u, d);
            // Timers count down before firing, so a weapon that stood at 1 is ready in this same
            // tick.
            for (WeaponState &w : u.weapons)
                if (w.reloadTimer > 0) --w.reloadTimer;
            Units_UpdateOpportunityTarget(&u, s, d);
            Units_UpdateSecondaryTargets(&u, s, d);
            // Scripts run later in the tick, so a shot they release is fired here one tick later.
            // The state is tested again before each weapon, so a unit that stops being alive
            // during its own step fires nothing more.
            for (int k = 0; k < 3 && u.state == UNIT_ALIVE; ++k) Units_FireScriptShot(&u, s, k, d, &u.weapons[k]);
            if (u.state == UNIT_ALIVE && u.targetSlot >= 0) Units_FireCurrentWeapon(&u, s, d);
        }
        Projectiles_Tick();
        Units_TrackBuildTargets();
        for (int s = 0; s < count; ++s) {
            Unit &u = units[s];
            if ((u.state == UNIT_ALIVE || u.state == UNIT_DYING) && u.script) {
                Qsb_StepPieces(u.script);
                // The script is tested again because stepping the pieces may have cleared it.
                if (u.script) Qsb_Tick(u.script);
            }
            // The death weapon and the corpse still need the record, so the slot is freed last. If
            // the blast leaves others dying, those in higher slots are finished in this same loop
            // and those in lower slots in the next tick.
            if (u.state == UNIT_DYING) {
                Units_FireDeathWeapon(&u, s);
                Corpses_LeaveForDeath(&u);
                if (u.script) Qsb_EngineDelete(u.script);
                u.script = nullptr;
                Units_NoteUnitGone(&u);
                u.state = UNIT_FREE;
            }
        }
        // Between ticks the script clock stands one ahead: after tick 5 it reads 6, the value the
        // next Tick will set. A script that a test steps by hand therefore runs at that time.
        Qsb_SetClock(tick + 1);
    }

    // Members are destroyed in reverse order, so the world goes before the mounted files, as in
    // TearDown.
    std::unique_ptr<MountedGame> game_;
    std::unique_ptr<KitWorld> world_;
};
