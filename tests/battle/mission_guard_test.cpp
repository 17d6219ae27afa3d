// The demo mission's guard, played by the battle tick after the loading
// sequence: his orders are "o 0, w 6, m 12 8". He belongs to the computer's
// seat, yet while his orders run he is theirs alone: he keeps his post for
// the whole six-second wait, though the hero walks into his sight; then his
// orders send him to (12, 8), and with them done he hunts as any unit of
// the computer's does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "battle/battle_tick.h"
#include "battle/loading.h"
#include "battle/mission_script.h"
#include "datakit/mission.h"
#include "datakit/units_demo.h"
#include "support/mount_game.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/lineup.h"
#include "world/unit_facts.h"
#include "world/world.h"

namespace {

constexpr int kWaitTicks = 6 * 60;
// The ordered cell (12, 8) as a point: 16 world units a cell.
constexpr int kOrderedX = 12 * 16, kOrderedZ = 8 * 16;

class MissionGuard : public ::testing::Test {
protected:
    void TearDown() override
    {
        World_Destroy(nullptr);
        World_SetUnitQueries(nullptr);
    }
};

TEST_F(MissionGuard, KeepsHisPostUntilHisWaitEnds)
{
    Battle_RegisterHooks();
    KitFileList files;
    KitDemo_AddUnits(files, "");
    KitMission_AddDemo(files);
    MountedGame game(files);
    ASSERT_TRUE(game.ok());
    // As the program starts the mission: the player on seat 1, the
    // computer on seat 2.
    BattleLineup lineup;
    Lineup_SetDefaults(&lineup);
    for (LineupSlot &slot : lineup.slots) slot.kind = LINEUP_EMPTY;
    lineup.slots[0].kind = LINEUP_HUMAN;
    lineup.slots[1].kind = LINEUP_COMPUTER;
    std::strcpy(lineup.mapName, "kitmission");
    ASSERT_EQ(World_Create(nullptr, &lineup, lineup.mapName, ""), 0);
    Loading_ResetState();
    Loading_RunAll(nullptr);
    ASSERT_TRUE(World_Get() && World_Get()->ready);

    const int guard = Mission_GetNamedUnitSlot(Mission_FindNamedUnit("Guard", 0));
    const int hero = Mission_GetNamedUnitSlot(Mission_FindNamedUnit("Hero", 0));
    ASSERT_GE(guard, 0);
    ASSERT_GE(hero, 0);
    const Unit *g = Units_GetRecord(guard);
    const uint32_t handle = g->handle;
    const int postX = g->x, postZ = g->z;
    ASSERT_EQ(g->owner, 2);

    int closest = 1 << 30;  // the hero's nearest approach during the wait
    for (int tick = 1; tick <= kWaitTicks; ++tick) {
        Battle_RunTick();
        g = Units_GetRecord(guard);
        ASSERT_TRUE(g && g->state == UNIT_ALIVE && g->handle == handle) << "tick " << tick;
        ASSERT_EQ(g->x, postX) << "the guard left his post at tick " << tick << " (mission " << g->missionKind
                               << ", goal " << g->goalX << ", " << g->goalZ << ")";
        ASSERT_EQ(g->z, postZ) << "the guard left his post at tick " << tick;
        const Unit *h = Units_GetRecord(hero);
        const int dx = h->x - postX, dz = h->z - postZ;
        closest = std::min(closest, dx * dx + dz * dz);
    }
    // The hero came within the guard's sight while he waited.
    const UnitDef *gd = Units_GetDef(g->defIndex);
    ASSERT_NE(gd, nullptr);
    EXPECT_LT(closest, gd->sightdistance * gd->sightdistance);

    // The wait ends on its last tick and his orders send him to (12, 8).
    // The walk is short: the archer the hero's trigger made at his post
    // stands in his first step, and a walker held up that near its goal
    // counts as there. His orders done, he is the computer's again, and only
    // now does he go for the hero.
    EXPECT_EQ(g->goalX, kOrderedX);
    EXPECT_EQ(g->goalZ, kOrderedZ);
    int left = -1;
    for (int tick = kWaitTicks + 1; tick <= kWaitTicks + 120 && left < 0; ++tick) {
        Battle_RunTick();
        g = Units_GetRecord(guard);
        ASSERT_TRUE(g && g->state == UNIT_ALIVE && g->handle == handle) << "tick " << tick;
        EXPECT_EQ(Mission_UnitHasOrders(guard), 0) << "tick " << tick;
        if (g->x != postX || g->z != postZ) left = tick;
    }
    EXPECT_GT(left, kWaitTicks) << "the guard stays at his post with his orders done";
}

}  // namespace
