// Two computer players fight a skirmish on each demo map through the
// program's own start-up (--skirmish --computers), to the end screen with a
// winner, twice: the same winner, end tick and world-hash chain each time;
// at no frame does a building of theirs stand in water deeper than a ford.
// The sanitizer suite plays the three quickest maps; QV_LONG_PROOFS=1 plays
// every demo map with two or more starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/frontend_walk.h"
#include "support/long_proofs.h"
#include "support/tempdir.h"
#include "support/water_depth.h"
#include "world/world.h"

namespace {

// Twenty game minutes: every demo skirmish of two computers ends well before;
// on Cinder Ring, whose cliffs make every wave walk the map four times (a
// newcomer's first skirmish there leaves time to build), thirty.
int TickLimit(const std::string &map) { return (map == "Cinder Ring" ? 30 : 20) * 60 * 60; }

struct SkirmishRun {
    WalkResult walk;
    std::string log;  // the hash log: "<tick> <hash>" lines and the end line
    int endTick = -1, winner = -1;
};

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

SkirmishRun Play(const std::string &map, const std::string &logPath)
{
    // The program leaves by itself once the end screen of a battle with a
    // hash log is up (often within the frame the battle ends in).
    FrontendWalk w;
    w.WaitScreen(SCREEN_IN_GAME, 60).Watch("no building stands in deep water", NoBuildingInDeepWater);
    SkirmishRun run;
    run.walk = w.Run({"--skirmish", "--computers", "--fast", "--map", map, "--seed", "7", "--hash-log", logPath}, 400);
    run.log = ReadFile(logPath);
    const size_t at = run.log.rfind("end ");
    if (at != std::string::npos) std::sscanf(run.log.c_str() + at, "end %d winner_team=%d", &run.endTick, &run.winner);
    return run;
}

class SkirmishEnd : public ::testing::TestWithParam<const char *> {};

}  // namespace

TEST_P(SkirmishEnd, TwoComputersFightToAWinnerTheSameWayTwice)
{
    const std::string map = GetParam();
    const bool quick = map == "Kingsfield" || map == "Mirrow Fen" || map == "TwinFords";
    if (!quick && !Qv_LongProofs()) GTEST_SKIP() << "played in full with QV_LONG_PROOFS=1";
    TempDir dir;
    SkirmishRun first = Play(map, dir.Path("first.log"));
    ASSERT_TRUE(first.walk.passed) << first.walk.failure << "\n" << first.walk.err.substr(0, 4000);
    EXPECT_TRUE(first.walk.exited);
    EXPECT_EQ(first.walk.exitCode, 0);
    // Both computers raised a base and trained an army of their side.
    EXPECT_NE(first.walk.err.find("Build: SELBARRACKS complete"), std::string::npos);
    EXPECT_NE(first.walk.err.find("Build: VRNBARRACKS complete"), std::string::npos);
    EXPECT_NE(first.walk.err.find("Skirmish ended: winner_team="), std::string::npos);
    ASSERT_GT(first.endTick, 0) << first.log;
    EXPECT_LE(first.endTick, TickLimit(map)) << map << " took longer than " << TickLimit(map) / 3600 << " game minutes";
    EXPECT_TRUE(first.winner == 1 || first.winner == 2) << first.log;
    // The chain has a hash for every 600th tick before the end.
    EXPECT_GE(std::count(first.log.begin(), first.log.end(), '\n'), first.endTick / 600) << first.log;

    SkirmishRun second = Play(map, dir.Path("second.log"));
    ASSERT_TRUE(second.walk.passed) << second.walk.failure;
    EXPECT_EQ(second.log, first.log) << "the same battle played twice differs";
}

INSTANTIATE_TEST_SUITE_P(DemoMaps, SkirmishEnd,
                         ::testing::Values("Greenvale", "TwinFords", "Ironmarch", "Kingsfield", "Thornmoor", "Mirrow Fen",
                                           "Gulvardian Plain", "Pale Mere", "Cinder Ring"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             std::string name;
                             for (const char *c = info.param; *c; ++c)
                                 if (*c != ' ') name += *c;
                             return name;
                         });
