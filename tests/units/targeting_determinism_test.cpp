// What targeting and footprints change in the simulation, as chains of
// hashes over a hundred ticks: the occupancy grid, the units' claims and
// parked marks, the structures' stamps and gates, the weighted choices and
// the generator's state. Two runs from one seed give the same chain; another
// seed gives another.
#include <gtest/gtest.h>

#include <vector>

#include "core/rng.h"
#include "targeting_fixture.h"
#include "units/footprints.h"
#include "world/occupancy.h"

namespace {

uint64_t Mix(uint64_t h, uint64_t v)
{
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h * 0x100000001B3ull;
}

class TargetingDeterminism : public TargetingTest {
protected:
    std::vector<uint64_t> Chain(uint32_t seed)
    {
        Units_Reset();
        GameWorld *w = World();
        Rng_Seed(seed);
        const char *kinds[] = {"WILD", "SWORDSMAN", "TANK", "ARCHER"};
        for (int i = 0; i < 30; ++i)
            Spawn(kinds[Rng_Below(4)], 1 + i % 2, 64 + Rng_Below(896), 64 + Rng_Below(896));
        Spawn("BARRACKS", 1, 512, 512);
        Spawn("GATE", 2, 256, 768);
        std::vector<uint64_t> chain;
        uint64_t h = 0;
        int32_t count = 0;
        Unit *units = Units_GetTable(&count);
        for (int tick = 0; tick < 100; ++tick) {
            Units_SetTick(tick);
            Units_RebuildGrid();
            Units_RecountByPlayer();
            // Mobile units wander a little, drawing from the generator.
            for (int s = 0; s < count; ++s) {
                const UnitDef *d = Units_GetDef(units[s].defIndex);
                if (!(d->maxvelocity > 0) || Rng_Below(3) != 0) continue;
                units[s].x += Rng_Below(17) - 8;
                units[s].z += Rng_Below(17) - 8;
                units[s].speed = Rng_Below(2) * 30;
            }
            Units_TickFootprints();
            for (int s = 0; s < count; ++s) {
                const UnitDef *d = Units_GetDef(units[s].defIndex);
                if (d->weaponCount == 0 || !Units_TargetScanDue(&units[s])) continue;
                h = Mix(h, uint64_t(uint32_t(Units_SearchTarget(&units[s], s, d, 0))));
            }
            for (int s = 0; s < count; ++s) {
                const Unit &u = units[s];
                h = Mix(h, uint64_t(uint32_t(u.claimedX)) << 32 | uint32_t(u.claimedZ));
                h = Mix(h, uint64_t(u.standCounter) << 24 | uint64_t(u.openMark) << 16 | uint64_t(u.footprintMarked) << 8 |
                               uint64_t(u.footprintConflict) << 4 | u.activated);
            }
            for (int i = 0; i < w->occupancyWidth * w->occupancyHeight; ++i) {
                const OccupancyCell &c = w->occupancyCells[i];
                h = Mix(h, uint64_t(c.object) << 16 | uint64_t(c.player) << 8 | c.flags);
            }
            h = Mix(h, Rng_GetState());
            chain.push_back(h);
        }
        return chain;
    }
};

}  // namespace

TEST_F(TargetingDeterminism, SameSeedSameChain)
{
    std::vector<uint64_t> a = Chain(77), b = Chain(77), c = Chain(78);
    ASSERT_EQ(a.size(), 100u);
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "tick " << i;
    EXPECT_NE(a.back(), c.back());
}
