// Test helper for the unit API tests: kit unit definitions (builder,
// factory, fighter, archer, transport, cloaker, flier, ship, a
// 3 x 2-cell tower, and a unit with a script but no model), a flat
// generated map as the current world with seats 1 and 2 human, and spawning
// by def name. Everything is reset around each test.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "datakit/q3m.h"
#include "datakit/qsb_program.h"
#include "datakit/uvd.h"
#include "support/qsb_rig.h"
#include "support/kit_world.h"
#include "support/mount_game.h"
#include "units/hostility.h"
#include "units/selection.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/fog.h"

// A kit preset of the Selvane side with keys set in order; a null value
// takes the key out.
inline KitUvd ApiPreset(KitUvdKind kind, const std::string &unitname,
                        std::initializer_list<std::pair<const char *, const char *>> keys = {})
{
    KitUvd u = KitUvd_Preset(kind, unitname, "SELVANE");
    for (const auto &[key, value] : keys) {
        if (value)
            KitUvd_Set(u, key, value);
        else
            KitUvd_Remove(u, key);
    }
    return u;
}

inline KitFile ApiUvd(const std::string &name, const KitUvd &u)
{
    std::string text = KitUvd_Text(u);
    return {"units/" + name + ".uvd", {text.begin(), text.end()}};
}

// A flat box model hx across and hz along (world units), 16 high.
inline KitFile ApiBoxModel(const std::string &object, int hx, int hz)
{
    const int32_t x = hx * 65536, z = hz * 65536, y = 16 * 65536;
    KitQ3mNode n;
    n.name = "base";
    n.vertices = {{-x, 0, -z}, {x, 0, -z}, {x, 0, z}, {-x, 0, z}, {-x, y, -z}, {x, y, -z}, {x, y, z}, {-x, y, z}};
    n.prims = {{4, "", {0, 1, 2, 3}}, {4, "", {4, 5, 6, 7}}};
    return {"objects3d/" + object + ".q3m", KitQ3m_Write(n)};
}

inline KitFileList ApiKitUnits()
{
    using K = KitUvdKind;
    KitUvd builder = ApiPreset(K::Builder, "BUILDER", {{"canrepair", "1"}});
    KitUvd factory = ApiPreset(K::Factory, "FACTORY");
    KitUvd fighter = ApiPreset(K::Melee, "FIGHTER");
    KitUvd archer = ApiPreset(K::Ranged, "ARCHER", {{"cancapture", "1"}});
    KitUvd carrier = ApiPreset(K::Builder, "CARRIER",
                               {{"builder", "0"}, {"canreclaim", "0"}, {"cantransport", "1"},
                                {"transportcapacity", "4"}, {"transportsize", "4"}, {"transportsizecapacity", "16"}});
    KitUvd cloaker = ApiPreset(K::Melee, "CLOAKER", {{"cloakcost", "5"}, {"cancloak", "1"}});
    KitUvd flier = ApiPreset(K::Melee, "FLIER", {{"canfly", "1"}, {"movementclass", nullptr}});
    KitUvd ship =
        ApiPreset(K::Melee, "SHIP", {{"movementclass", nullptr}, {"minwaterdepth", "20"}, {"maxwaterdepth", "255"}});
    KitUvd tower = ApiPreset(K::Factory, "TOWER",
                             {{"builder", "0"}, {"footprintx", "3"}, {"footprintz", "2"}, {"yardmap", nullptr}});
    KitUvd scripted = ApiPreset(K::Melee, "SCRIPTED", {{"objectname", ""}});
    std::vector<uint8_t> script = KitQsb_Write(KitQsb_MustAssemble(
        QsbRig_Source(".piece hull|script Create:|start-script walk 0|return|script walk:|loop:|push #100|sleep|jump loop")));
    KitFileList files = {ApiBoxModel("builder", 16, 16), ApiBoxModel("factory", 32, 32), ApiBoxModel("fighter", 16, 16),
                         ApiBoxModel("archer", 16, 16),  ApiBoxModel("carrier", 16, 16), ApiBoxModel("cloaker", 16, 16),
                         ApiBoxModel("flier", 16, 16),   ApiBoxModel("ship", 16, 16),    ApiBoxModel("tower", 24, 16)};
    KitFileList defs = {{"scripts/scripted.qsb", script}, ApiUvd("scripted", scripted),
            ApiUvd("builder", builder), ApiUvd("factory", factory), ApiUvd("fighter", fighter),
            ApiUvd("archer", archer),   ApiUvd("carrier", carrier), ApiUvd("cloaker", cloaker),
            ApiUvd("flier", flier),     ApiUvd("ship", ship),       ApiUvd("tower", tower)};
    files.insert(files.end(), defs.begin(), defs.end());
    return files;
}

// Seats 1 and 2 human, in colours 0 and 1, with room for the unit limit.
inline void ApiHumanSeats(GameWorld *w, int unitLimit)
{
    w->lineup.unitLimit = unitLimit;
    for (int i = 0; i < 2; i++) {
        w->lineup.slots[i].kind = LINEUP_HUMAN;
        w->lineup.slots[i].colour = i;
    }
}

class UnitApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Units_Reset();
        game_ = std::make_unique<MountedGame>(KitFiles());
        ASSERT_TRUE(game_->ok());
        ASSERT_EQ(Units_LoadDefs(0), KitDefCount());
        world_ = std::make_unique<KitWorld>(KitFlatMap(64, 64));
        ASSERT_TRUE(world_->ok());
        GameWorld *w = world_->get();
        ApiHumanSeats(w, 2000);
        g_World = w;
        Units_SetLocalPlayer(1);
        Fog_SetLocalSeat(1);
        Units_ClearSelection();
    }
    void TearDown() override
    {
        Units_SetMissionSeatSource(nullptr);
        Fog_SetRevealAll(0);
        if (world_) Fog_Free(world_->get());
        Units_Reset();
        g_World = nullptr;
        world_.reset();
        Units_FreeDefs();
        game_.reset();
    }

    // The kit a fixture built on this one mounts, and its number of units.
    virtual KitFileList KitFiles() const { return ApiKitUnits(); }
    virtual int KitDefCount() const { return 10; }

    GameWorld *world() const { return world_->get(); }
    static int Def(const char *name) { return Units_FindDefByName(name); }
    // An alive, finished unit of the def for the player.
    static int Spawn(const char *def, int player, int x, int z)
    {
        int slot = Units_SpawnUncapped(Def(def), player, unsigned(player), x, z);
        EXPECT_GE(slot, 0) << def;
        return slot;
    }
    static Unit &U(int slot) { return *Units_GetRecord(slot); }

private:
    std::unique_ptr<MountedGame> game_;
    std::unique_ptr<KitWorld> world_;
};
