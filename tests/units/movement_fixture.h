// Test helper of the movement tests: the kit's movement game mounted (with
// extra files when a test wants them), its defs loaded, and the kit's 64 x 64
// map with a wall and a water basin as the current world, with its movement
// classes.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

#include "datakit/movement_kit.h"
#include "support/kit_world.h"
#include "support/mount_game.h"
#include "units/capsules.h"
#include "units/footprints.h"
#include "units/movement.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/moveclass.h"

class MovementTest : public ::testing::Test {
protected:
    void SetUp() override { Mount({}); }
    void TearDown() override
    {
        Units_Reset();
        Units_FreeDefs();
        world_.reset();
        g_World = nullptr;
        game_.reset();
    }
    // Mounts the kit game with the extra files and makes the map current.
    void Mount(const KitFileList &extra)
    {
        if (game_) TearDown();
        KitFileList files = KitMove_GameFiles();
        files.insert(files.end(), extra.begin(), extra.end());
        game_ = std::make_unique<MountedGame>(files);
        ASSERT_TRUE(game_->ok());
        world_ = std::make_unique<KitWorld>(KitMove_Map());
        ASSERT_TRUE(world_->ok());
        g_World = world_->get();
        for (int p = 0; p < 8; ++p) g_World->lineup.slots[p].kind = LINEUP_HUMAN;
        g_World->lineup.unitLimit = 2000;
        ASSERT_EQ(MoveClass_LoadTable(&g_World->moveClasses, "gamedata/moveinfo.kvt"), 0);
        Units_Reset();
        ASSERT_GT(Units_LoadDefs(0), 0);
    }
    int Def(const char *name)
    {
        int d = Units_FindDefByName(name);
        EXPECT_GE(d, 0) << name;
        return d;
    }
    // A finished unit; its slot.
    int Spawn(const char *def, int player, int x, int z, float heading = 0)
    {
        int slot = Units_SpawnUncapped(Def(def), player, unsigned(player), x, z);
        EXPECT_GE(slot, 0) << def;
        if (slot >= 0) {
            Units_GetRecord(slot)->heading = heading;
            Units_ResetRouteState(Units_GetRecord(slot));
            Units_UpdateMobileOccupancy(slot);
        }
        Units_RebuildCollisionList();
        return slot;
    }
    Unit *U(int slot) { return Units_GetRecord(slot); }
    // One tick of the movement of these units, in slot order, as the tick
    // engine runs it: the route budget, the hull list, each unit's step.
    void Tick(std::initializer_list<int> slots, int gx, int gz, int *arrived = nullptr)
    {
        Units_BeginRouteBudget();
        Units_RebuildCollisionList();
        int i = 0;
        for (int s : slots) {
            Unit *u = U(s);
            const int done = Units_StepMoveTo(u, Units_GetDef(u->defIndex), gx, gz);
            if (arrived) arrived[i] |= done;
            i++;
        }
    }
    // A route of one waypoint the unit follows without planning again.
    void ForceRoute(int slot, int gx, int gz, int wx, int wz)
    {
        Unit *u = U(slot);
        Units_ResetRouteState(u);
        u->missionKind = 1;
        u->goalX = gx;
        u->goalZ = gz;
        u->route.goalX = gx;
        u->route.goalZ = gz;
        u->route.generation = 1;
        u->route.waypointCount = 1;
        u->route.x[0] = wx;
        u->route.z[0] = wz;
    }
    std::unique_ptr<MountedGame> game_;
    std::unique_ptr<KitWorld> world_;
};
