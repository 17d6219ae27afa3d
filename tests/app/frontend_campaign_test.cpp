// A campaign mission photographed from the command line on the demo folder
// (support/frontend_walk.h).
#include <gtest/gtest.h>

#include <string>

#include "datakit/campaign_kit.h"
#include "support/frontend_walk.h"
#include "support/tempdir.h"

namespace {

// The battle frames a run may take before it counts as held for ever.
constexpr int kBattleFrameLimit = 600;

// Counts the frames drawn on the battle screen and fails past the limit: a
// run that waits for a tick which never comes ends as a failure, not a hang.
FrontendWalk::Step BattleFramesAtMost(int limit)
{
    return [limit, frames = 0](FrontendWalk &w, std::string &why) mutable {
        if (w.App()->screen == SCREEN_IN_GAME && ++frames > limit) {
            why = "the battle is still running after " + std::to_string(limit) + " frames";
            return -1;
        }
        return 0;
    };
}

}  // namespace

TEST(FrontendCampaign, AMissionScreenshotIsNotHeldByItsBriefing)
{
    // The first mission opens with its briefing, which pauses the battle
    // until someone closes it; the screenshot run has nobody to do that.
    TempDir out;
    const std::string shot = out.Path("mission.bmp");
    FrontendWalk walk;
    walk.Then("the picture before the frame limit", BattleFramesAtMost(kBattleFrameLimit), 100);
    WalkResult r = walk.Run({"--mission", std::string(KIT_FIRST_MISSION) + ".mqh", "--screenshot", shot,
                             "--screenshot-tick", "20"});
    EXPECT_TRUE(r.failure.find("WALK FAILED: step") == std::string::npos) << r.failure << "\n" << r.err;
    EXPECT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Screenshot: " + shot + "\n"), std::string::npos) << r.err;
    EXPECT_TRUE(out.Exists("mission.bmp"));
}
