// A newcomer's first skirmish: the program's default one (--skirmish: the
// default lineup, a player and one computer, on the lobby's first map),
// played by the program on the demo folder while the player does nothing.
// The computer's first unit must not reach the player's base before four
// game minutes, so a newcomer has time to build, and it must come at last:
// the battle is no standstill. Over a table of seeds, since the computer's
// sites and choices hang on the draw.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "support/frontend_walk.h"
#include "units/unit_table.h"
#include "world/world.h"

namespace {

constexpr int kTicksPerMinute = 60 * 60;
// Four minutes to build before the first enemy arrives...
constexpr int kEarliest = 4 * kTicksPerMinute;
// ...and the enemy comes within ten.
constexpr int kLatest = 10 * kTicksPerMinute;
// The player's base: this far around the player's start (world units, 48
// cells).
constexpr int kBaseRadius = 768;

constexpr int kPlayerSeat = 1, kComputerSeat = 2;

// The player's start in world units; false before the battle dealt it.
bool PlayerStart(const GameWorld *w, int *x, int *z)
{
    for (int k = 0; k < w->startPositionCount; ++k)
        if (w->startPositions[k].number == kPlayerSeat) {
            *x = w->startPositions[k].x * 16 + 8;
            *z = w->startPositions[k].z * 16 + 8;
            return true;
        }
    return false;
}

// A step, done at the first tick a unit of the computer stands in the
// player's base; it prints that tick (and the unit) for the test to read.
int ComputerReachesTheBase(FrontendWalk &, std::string &why)
{
    const GameWorld *w = World_Get();
    int bx = 0, bz = 0;
    if (!w || !w->ready || !PlayerStart(w, &bx, &bz)) return 0;
    why = "tick " + std::to_string(w->skirmishTick);
    if (w->skirmishTick > kLatest) {
        why = "no unit of the computer came near the player's base in " + std::to_string(kLatest) + " ticks";
        return -1;
    }
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; ++s) {
        const Unit &u = units[s];
        if (u.state != UNIT_ALIVE || u.owner != kComputerSeat) continue;
        const int64_t dx = u.x - bx, dz = u.z - bz;
        if (dx * dx + dz * dz > int64_t(kBaseRadius) * kBaseRadius) continue;
        std::fprintf(stderr, "FIRST ARRIVAL tick %d unit %d at (%d, %d)\n", int(w->skirmishTick), s, int(u.x), int(u.z));
        return 1;
    }
    return 0;
}

class FirstSkirmish : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(FirstSkirmish, TheComputersFirstUnitReachesTheBaseAfterFourMinutes)
{
    FrontendWalk w;
    w.WaitScreen(SCREEN_IN_GAME, 60)
        .Then("a unit of the computer reaches the player's base", ComputerReachesTheBase, 500)
        .CloseWindow();
    const WalkResult r = w.Run({"--skirmish", "--fast", "--seed", std::to_string(GetParam())}, 560);
    ASSERT_TRUE(r.passed) << r.failure << "\n" << r.err.substr(0, 4000);
    int tick = -1, slot = -1, x = 0, z = 0;
    const size_t at = r.err.find("FIRST ARRIVAL ");
    ASSERT_NE(at, std::string::npos) << r.err.substr(0, 4000);
    ASSERT_EQ(std::sscanf(r.err.c_str() + at, "FIRST ARRIVAL tick %d unit %d at (%d, %d)", &tick, &slot, &x, &z), 4);
    char clock[16];
    std::snprintf(clock, sizeof clock, "%d:%02d", tick / kTicksPerMinute, tick / 60 % 60);
    EXPECT_GE(tick, kEarliest) << "the computer's unit in slot " << slot << " stood at (" << x << ", " << z
                               << ") in the player's base at " << clock;
}

INSTANTIATE_TEST_SUITE_P(Seeds, FirstSkirmish, ::testing::Values(1, 2, 3, 7, 9));
