// The loading screen as a player meets it on the demo folder, through the
// real program: a battle started from the skirmish lobby's Play, from the
// campaign's book and from a saved battle loaded in the lobby's browser.
// Every frame the loading screen presents hides what the screen before left
// on the canvas, and its map name, status line and percentage each read as
// one text (support/walk_loading.h). A match rejoin's loading screen is
// watched the same way in app_frontend_multiplayer_test's rejoin walks.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/frontend_walk.h"
#include "support/walk_battle.h"
#include "support/walk_loading.h"

namespace {

// The main menu's adventure button and the book's Play (canvas pixels; the
// skirmish's are support/walk_battle.h's).
constexpr int kAdventureX = 320, kAdventureY = 301, kBookPlayX = 320, kBookPlayY = 342;

struct LoadingWay {
    const char *name;
    // The walk from the main menu to the step that starts the battle.
    std::function<void(FrontendWalk &)> walk;
};
void PrintTo(const LoadingWay &w, std::ostream *os) { *os << w.name; }

class LoadingScreenWalk : public ::testing::TestWithParam<LoadingWay> {};

TEST_P(LoadingScreenWalk, EveryFrameHidesTheScreenBeforeAndReadsOneTextAPlace)
{
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_MAIN_MENU);
    GetParam().walk(walk);
    walk.CloseWindow();
    const WalkResult r = walk.Run({}, 200);
    if (r.skipped) GTEST_SKIP() << r.skipReason;
    ExpectPassed(r);
}

const LoadingWay kWays[] = {
    {"LobbyPlay",
     [](FrontendWalk &walk) {
         walk.Click(kWalkMachineX, kWalkMachineY)
             .WaitScreen(SCREEN_SKIRMISH_LOBBY)
             .Then("Play, and the loading screen", LoadingScreenIsClean(ClickActions(kWalkLobbyPlayX, kWalkLobbyButtonY)),
                   60);
     }},
    {"Campaign",
     [](FrontendWalk &walk) {
         walk.Click(kAdventureX, kAdventureY)
             .WaitScreen(SCREEN_CAMPAIGN, 30)
             .Then("the book's Play, and the loading screen", LoadingScreenIsClean(ClickActions(kBookPlayX, kBookPlayY)),
                   60);
     }},
    {"LoadedSave",
     [](FrontendWalk &walk) {
         PlaySkirmishUntil(walk, "a second of battle", 60).Then("save the battle", SaveTheBattle());
         LeaveBattle(walk);
         OpenTheLobbysLoad(walk).Then("Enter loads it, and the loading screen",
                                      LoadingScreenIsClean(KeyActions(SDL_SCANCODE_RETURN)), 60);
     }},
};

INSTANTIATE_TEST_SUITE_P(Ways, LoadingScreenWalk, ::testing::ValuesIn(kWays),
                         [](const ::testing::TestParamInfo<LoadingWay> &p) { return std::string(p.param.name); });

}  // namespace
