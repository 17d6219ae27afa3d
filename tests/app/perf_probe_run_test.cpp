// The performance probe played by the program on the demo folder, with a
// spike threshold every tick passes: each tick's spike line holds the tick
// time the probe was handed ("sim", from just before the computer players'
// tick to just after the statistics) inside the whole tick ("whole", from the
// probe's own start of the tick), also on the crowd's first tick, which
// spawns three hundred units before the simulation starts.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "support/frontend_walk.h"
#include "support/program_run.h"

TEST(PerfProbeRun, EverySpikeLineTimesTheSimulationInsideTheWholeTick)
{
    const std::string &game = Walk_DemoFolder();
    ASSERT_FALSE(game.empty());
    ProgramRun run;
    run.SetEnv("VGR_PERF_SPIKE", "0.000001");
    const RunResult r = run.Run(
        {"--game-dir", game, "--skip-logo", "--sw-renderer", "--perf-probe", "crowd", "--perf-ticks", "60"}, nullptr,
        240);
    ASSERT_TRUE(r.exited) << r.err.substr(0, 4000);
    EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 4000);
    ASSERT_NE(r.out.find("perf-probe crowd done tick=60"), std::string::npos) << r.out;
    std::istringstream lines(r.out);
    std::string line;
    int spikes = 0, nextTick = 0;
    while (std::getline(lines, line)) {
        int tick = -1;
        double whole = -1, sim = -1;
        if (std::sscanf(line.c_str(), "perf-probe crowd spike tick=%d whole=%lf sim=%lf", &tick, &whole, &sim) != 3)
            continue;
        ++spikes;
        EXPECT_EQ(tick, nextTick++) << line;
        EXPECT_GE(sim, 0.0) << line;
        EXPECT_LE(sim, whole) << line;
    }
    EXPECT_EQ(spikes, 60) << r.out;
}
