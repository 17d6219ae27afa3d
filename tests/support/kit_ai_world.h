// Test helper for the computer player: the kit's AI tech tree mounted and
// loaded into the real definition table, a flat kit map (or a given kit
// terrain) as the current world (its movement classes read from the kit's
// moveinfo), and units placed in the real unit table by name with chosen
// fields. The builders' lists come from the tree's canbuild relation, named
// through the loaded definitions (AI_SetBuildablesSource). Everything is
// reset around the helper's life.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ai/ai.h"
#include "datakit/ai_tree.h"
#include "support/kit_world.h"
#include "support/mount_game.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/moveclass.h"

class KitAIWorld {
public:
    // A map of side x side cells of 16 units; seats 1..8 left empty.
    explicit KitAIWorld(uint32_t side = 128) : KitAIWorld(KitFlatMap(side, side)) {}
    // The same on the given kit terrain.
    explicit KitAIWorld(const KitTrqDesc &map)
    {
        Units_Reset();
        KitFileList files;
        KitAITree_AddFiles(files, true);
        game_ = std::make_unique<MountedGame>(files);
        ok_ = game_->ok() && Units_LoadDefs(0) > 0;
        world_ = std::make_unique<KitWorld>(map);
        ok_ = ok_ && world_->ok() &&
              MoveClass_LoadTable(&world_->get()->moveClasses, "gamedata/moveinfo.kvt") == 0;
        world_->get()->lineup.unitLimit = 2000;
        Occupancy_Init(world_->get());
        g_World = world_->get();
        AI_SetBuildablesSource(TreeList, TreeList);
        AI_Reset(0);
        AI_LoadProfile();  // no profile file: weight 50 and no limit for all
    }
    ~KitAIWorld()
    {
        for (auto it = widened_.rbegin(); it != widened_.rend(); ++it) {
            it->def->footprintx = it->x;
            it->def->footprintz = it->z;
            it->def->yardmap = it->yard;
        }
        AI_SetBuildablesSource(nullptr, nullptr);
        AI_Reset(0);
        Fog_Free(world_->get());
        Units_Reset();
        g_World = nullptr;
        world_.reset();
        Features_FreeDefs();
        Units_FreeDefs();
        game_.reset();
    }
    KitAIWorld(const KitAIWorld &) = delete;
    KitAIWorld &operator=(const KitAIWorld &) = delete;

    bool ok() const { return ok_; }
    GameWorld *get() const { return world_->get(); }
    GameWorld *operator->() const { return world_->get(); }

    void Seat(int seat, int kind, int team = 0)
    {
        world_->get()->lineup.slots[seat - 1].kind = kind;
        world_->get()->lineup.slots[seat - 1].team = team;
    }
    // The fighting tests' start: seat 1 a computer player with its home at
    // (x, z), seat 2 a human, and a fresh influence map with every value 0.
    void SeatComputerAtHome(int32_t x, int32_t z)
    {
        Seat(1, LINEUP_COMPUTER);
        Seat(2, LINEUP_HUMAN);
        AIPlayer &p = g_AIPlayers[1];
        p.homeValid = 1;
        p.homeX = x;
        p.homeZ = z;
        AI_RebuildInfluence(get());
        memset(g_AIInfluence, 0, sizeof g_AIInfluence);
    }
    static int Def(const char *name) { return Units_FindDefByName(name); }
    static Unit &U(int slot) { return *Units_GetRecord(slot); }
    // A finished, alive unit of the named def; the tweak sets further fields.
    static int Place(const char *def, int owner, int x, int z, const std::function<void(Unit &)> &tweak = {})
    {
        const int slot = Units_SpawnUncapped(Def(def), owner, unsigned(owner), x, z);
        EXPECT_GE(slot, 0) << def;
        if (slot >= 0 && tweak) tweak(U(slot));
        return slot;
    }
    // A feature standing at a 16-unit cell, of a definition added by hand.
    void AddFeature(const FeatureDef &def, int cellX, int cellZ)
    {
        GameWorld *w = world_->get();
        const int index = KitAddFeatureDef(def);
        const size_t bytes = size_t(w->featureCount + 1) * sizeof(FeatureInstance);
        w->features = (FeatureInstance *)Mem_Realloc(w->features, bytes);
        w->featureCapacity = w->featureCount + 1;
        FeatureInstance &f = w->features[w->featureCount++];
        std::memset(&f, 0, sizeof f);
        f.nameSlot = FEATURE_PLACED_SLOT;
        f.cellX = uint16_t(cellX);
        f.cellZ = uint16_t(cellZ);
        f.definition = index;
        f.x = cellX * 16 + 8;
        f.z = cellZ * 16 + 8;
        f.colour = -1;
        f.decayCountdown = -1;
    }
    // Line of sight on, with every seat's fog dark but for the given cells.
    void DarkFog()
    {
        GameWorld *w = world_->get();
        w->lineup.lineOfSight = 1;
        ASSERT_EQ(Fog_Init(w), 0);
        const size_t cells = size_t(w->fogWidth) * size_t(w->fogHeight);
        for (int s = 1; s <= 8; s++) std::memset(w->fogMaps[s], 0, cells);
    }
    // Lets the seat see the fog cell holding the point.
    void Reveal(int seat, int x, int z)
    {
        GameWorld *w = world_->get();
        w->fogMaps[seat][size_t(z / w->fogCellSize) * size_t(w->fogWidth) + size_t(x / w->fogCellSize)] = FOG_IN_SIGHT;
    }

    // Gives the named def a square footprint of side cells without its yard
    // map (made for the old size); both come back with the helper's end.
    void Widen(const char *name, int side)
    {
        UnitDef &d = *Units_GetDef(Def(name));
        widened_.push_back({&d, d.footprintx, d.footprintz, d.yardmap});
        d.footprintx = d.footprintz = side;
        d.yardmap = nullptr;
    }

    // The tree's lists through the loaded definitions.
    static int TreeList(int def, int32_t *out, int max)
    {
        const UnitDef *d = Units_GetDef(def);
        if (!d) return 0;
        int n = 0;
        for (const auto &[builder, unit] : KitAITree_CanBuild())
            if (n < max && builder == d->unitname) out[n++] = Def(unit.c_str());
        return n;
    }

private:
    struct Widened {
        UnitDef *def;
        int32_t x, z;
        uint8_t *yard;
    };
    std::vector<Widened> widened_;
    std::unique_ptr<MountedGame> game_;
    std::unique_ptr<KitWorld> world_;
    bool ok_ = false;
};

// The production and siting tests' start: the kit AI world, seat 1 a
// computer player, seat 2 a human, and a fresh think (no path cells spent
// yet). A fixture that adds to SetUp calls this one first and stops on its
// fatal failure.
class KitAIComputerSeat : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world_.ok());
        world_.Seat(1, LINEUP_COMPUTER);
        world_.Seat(2, LINEUP_HUMAN);
        g_AIThinkSerial++;
    }
    static void Home(int seat, int32_t x, int32_t z)
    {
        g_AIPlayers[seat].homeValid = 1;
        g_AIPlayers[seat].homeX = x;
        g_AIPlayers[seat].homeZ = z;
    }
    // A pen of cells 40..50 walled by corners of 250: a walker inside
    // reaches nothing outside it.
    void Pen()
    {
        TRQMap &m = world_->terrainMap;
        for (int z = 0; z < m.cornerHeight; z++)
            for (int x = 0; x < m.cornerWidth; x++) {
                const bool wall = ((x == 40 || x == 50) && z >= 40 && z <= 50) || ((z == 40 || z == 50) && x >= 40 && x <= 50);
                m.cornerHeights[size_t(z) * m.cornerWidth + x] = uint8_t(wall ? 250 : 40);
            }
    }
    KitAIWorld world_;
};
