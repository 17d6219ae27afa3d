// The battle frame's gates and match steps with a fake match and a test
// clock: shut gates drop the granted ticks, catch-up keeps to its budgets,
// the rejoin limiter and the take-over line.
#include <gtest/gtest.h>

#include <SDL.h>

#include "ingame/end_screen.h"
#include "ingame/ingame_fixture.h"
#include "ingame/ingame_state.h"
#include "render/classic_view.h"
#include "support/child.h"
#include "units/unit_table.h"

namespace {

class InGameFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(battle_.ok());
        app_.windowW = app_.canvasW = 640;
        app_.windowH = app_.canvasH = 480;
        app_.battleScale = 1;
        ASSERT_EQ(InGame_Init(&app_), 0);
        SimClock_Init(&clock_);
    }
    // One frame granting n ticks; the ticks it ran.
    uint32_t Frame(int n, ScreenId expected = SCREEN_IN_GAME)
    {
        const uint32_t before = Orders_GetTick();
        Grant(&clock_, n);
        EXPECT_EQ(InGame(&app_, &clock_), expected);
        return Orders_GetTick() - before;
    }

    KitBattle battle_;
    AppContext app_{};
    SimClock clock_{};
};

TEST_F(InGameFrame, ShutGatesRunNoTickAndDropTheGrantedOnes)
{
    struct Case {
        const char *what;
        void (*shut)(GameWorld *);
        void (*open)(GameWorld *);
    };
    const Case cases[] = {
        {"paused", [](GameWorld *) { InGame_SetPaused(1); }, [](GameWorld *) { InGame_SetPaused(0); }},
        {"lockstep may not step", [](GameWorld *) { g_FakeMatch.mayStep = 0; },
         [](GameWorld *) { g_FakeMatch.mayStep = 1; }},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Frame(3), 3u) << c.what;
        c.shut(battle_.world());
        EXPECT_EQ(Frame(4), 0u) << c.what;
        c.open(battle_.world());
        // The four granted while shut are gone.
        EXPECT_EQ(Frame(0), 0u) << c.what;
        EXPECT_EQ(Frame(2), 2u) << c.what;
    }
}

TEST_F(InGameFrame, ShowingEndScreenRunsNoTick)
{
    battle_.world()->showEndScreen = 1;
    EXPECT_EQ(Frame(4), 0u);
    EXPECT_TRUE(EndScreen_IsOpen());
    EXPECT_STREQ(EndScreen_DialogPath(), "data/guis/defeat.gui");
    EXPECT_EQ(Frame(0), 0u);
    EXPECT_TRUE(EndScreen_IsOpen());
}

TEST_F(InGameFrame, CatchUpKeepsToItsBudget)
{
    g_FakeMatch.active = 1;
    g_TestClockStep = 1;  // every read of the clock is one millisecond later
    struct Case {
        bool afterRebuild;
        uint32_t budgetMs;
    };
    for (const Case c : {Case{false, 12}, Case{true, 50}}) {
        g_FakeMatch.buffered = 500;
        if (c.afterRebuild) InGame_BeginCatchUp(Orders_GetTick() + 1000);
        const uint32_t ran = Frame(0);
        EXPECT_GT(ran, c.budgetMs / 2) << c.budgetMs;
        EXPECT_LE(ran, c.budgetMs) << c.budgetMs;
        EXPECT_EQ(g_FakeMatch.buffered, 500 - ran);
    }
    // A rebuild shows the rejoin line until the target tick is reached.
    char lines[3][128];
    ASSERT_GE(InGame_ComposeStatusLines(lines, 3), 1);
    EXPECT_STREQ(lines[0], "Catching up with the game...");

    // Within 60 buffered ticks and no rebuild there is no catch-up.
    InGame_Shutdown();
    ASSERT_EQ(InGame_Init(&app_), 0);
    g_FakeMatch.buffered = 60;
    EXPECT_EQ(Frame(2), 2u);
    // The turn gate shut: no tick beyond what the lockstep allows.
    g_FakeMatch.buffered = 1;
    EXPECT_EQ(Frame(4), 1u);
}

// A fake briefing that every battle has.
bool g_BriefingOpen = false;
int g_BriefingsShown = 0;

TEST_F(InGameFrame, TheBriefingShowsAtTheStartNotOnAResumedBattle)
{
    InGameLinks links = FakeLinks();
    links.briefingIsOpen = [] { return int(g_BriefingOpen); };
    links.briefingClose = [] { g_BriefingOpen = false; };
    links.briefingShow = [] {
        g_BriefingOpen = true;
        ++g_BriefingsShown;
    };
    g_BriefingOpen = false;
    g_BriefingsShown = 0;
    InGame_Shutdown();
    InGame_SetLinks(&links);
    ASSERT_EQ(InGame_Init(&app_), 0);
    EXPECT_EQ(g_BriefingsShown, 1) << "a fresh battle";
    EXPECT_TRUE(InGame_IsPaused());
    InGame_DismissMissionBriefing();
    EXPECT_EQ(Frame(30), 30u);

    // The screen opens again on the same battle at tick 30, as after a load.
    InGame_Shutdown();
    ASSERT_EQ(InGame_Init(&app_), 0);
    EXPECT_EQ(g_BriefingsShown, 1) << "a battle resumed at its tick";
    EXPECT_FALSE(g_BriefingOpen);
    EXPECT_FALSE(InGame_IsPaused());
    EXPECT_EQ(Frame(2), 2u);
    InGame_Shutdown();
    InGame_SetLinks(&FakeLinks());
    ASSERT_EQ(InGame_Init(&app_), 0);
}

// The briefing's "continue" keys reach it wherever the pointer rests: a
// player who left the pointer beside the window still goes on with Return.
FrameInput g_BriefingInput;
void BriefingInput(AppContext *, FrameInput *out) { *out = g_BriefingInput; }

TEST_F(InGameFrame, TheBriefingsKeysWorkWithThePointerOutsideTheWindow)
{
    InGameLinks links = FakeLinks();
    links.briefingIsOpen = [] { return int(g_BriefingOpen); };
    links.briefingClose = [] { g_BriefingOpen = false; };
    links.briefingShow = [] { g_BriefingOpen = true; };
    links.briefingFrame = [](int, int, int, int close) {
        if (close) g_BriefingOpen = false;
        return close;
    };
    InGame_Shutdown();
    InGame_SetLinks(&links);
    for (SDL_Scancode key : {SDL_SCANCODE_RETURN, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_SPACE, SDL_SCANCODE_PAUSE}) {
        SCOPED_TRACE(SDL_GetScancodeName(key));
        g_BriefingOpen = false;
        Orders_Reset(0);  // a fresh battle opens with its briefing
        ASSERT_EQ(InGame_Init(&app_), 0);
        ASSERT_TRUE(g_BriefingOpen);
        ASSERT_TRUE(InGame_IsPaused());
        g_BriefingInput = FrameInput{};
        g_BriefingInput.inWindow = 0;
        InGame_SetInputSource(BriefingInput);
        EXPECT_EQ(Frame(1), 0u);
        EXPECT_TRUE(g_BriefingOpen) << "no key yet";
        g_BriefingInput.keys[key] = 1;
        EXPECT_EQ(Frame(1), 0u);
        EXPECT_FALSE(g_BriefingOpen) << "the key went down outside the window";
        EXPECT_FALSE(InGame_IsPaused());
        g_BriefingInput.keys[key] = 0;
        EXPECT_EQ(Frame(1), 1u) << "the battle runs on";
        InGame_SetInputSource(nullptr);
        InGame_Shutdown();
    }
    InGame_SetLinks(&FakeLinks());
    ASSERT_EQ(InGame_Init(&app_), 0);
}

TEST_F(InGameFrame, FourLossesWithinFiveMinutesRejoinThreeTimes)
{
    // The frames catch up thousands of ticks, in which the computer seat's
    // soldiers would win the battle, and a battle over is not rejoined:
    // nobody may fall.
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; s++) units[s].hp = units[s].maxHp = 1000000000;
    g_FakeMatch.active = 1;
    g_FakeMatch.buffered = 100000;
    g_FakeMatch.connectionLost = 1;
    g_RejoinTimes[0] = g_RejoinTimes[1] = g_RejoinTimes[2] = 0;
    const ScreenId expected[] = {SCREEN_SELECT_GAME, SCREEN_SELECT_GAME, SCREEN_SELECT_GAME, SCREEN_IN_GAME};
    for (ScreenId e : expected) {
        g_TestNow += 1000;
        Grant(&clock_, 0);
        EXPECT_EQ(InGame(&app_, &clock_), e);
        EXPECT_EQ(InGame_TakeRejoinRequest(), e == SCREEN_SELECT_GAME ? 1 : 0);
        EXPECT_EQ(InGame_TakeRejoinRequest(), 0);  // one-shot
    }
    // Five minutes after the first, one more is allowed.
    g_TestNow += 300000 - 3000;
    Grant(&clock_, 0);
    EXPECT_EQ(InGame(&app_, &clock_), SCREEN_SELECT_GAME);
    g_RejoinTimes[0] = g_RejoinTimes[1] = g_RejoinTimes[2] = 0;
}

TEST_F(InGameFrame, TakeOverLineShowsForThreeHundredTicks)
{
    EXPECT_EQ(Frame(1), 1u);  // the seat kinds are known from the first tick on
    battle_.world()->lineup.slots[0].kind = LINEUP_COMPUTER;
    EXPECT_EQ(Frame(1), 1u);
    const uint32_t written = Orders_GetTick();
    char lines[3][128];
    ASSERT_EQ(InGame_ComposeStatusLines(lines, 3), 1);
    EXPECT_STREQ(lines[0], "The computer takes over from Lord1.");
    while (Orders_GetTick() < written + 300) Frame(4);
    EXPECT_EQ(Orders_GetTick(), written + 300);
    EXPECT_EQ(InGame_ComposeStatusLines(lines, 3), 1);
    Frame(1);
    EXPECT_EQ(InGame_ComposeStatusLines(lines, 3), 0);
    // And back: a person takes the seat again.
    battle_.world()->lineup.slots[0].kind = LINEUP_HUMAN;
    Frame(1);
    ASSERT_EQ(InGame_ComposeStatusLines(lines, 3), 1);
    // Outside a match only the computer's hand-over names the setup slot.
    EXPECT_STREQ(lines[0], "A player takes over from the computer.");
}

// A view whose drawing wrongly changes the simulation.
const ViewBackend kMeddling = {
    "3d",
    [](AppContext *) { return 0; },
    [](AppContext *) {},
    [](GameWorld *world, AppContext *, const CanvasRect *) { world->manaPools[0].mana += 1.0f; },
    [](GameWorld *, AppContext *, int, int, int32_t *, int32_t *) { return 0; },
    [](GameWorld *, AppContext *, int, int) { return -1; },
    [](GameWorld *, int, int) {},
};

TEST_F(InGameFrame, FrameHashCheckStopsWhenDrawingChangesTheWorld)
{
    InGame_SetFrameHashCheck(1);
    battle_.world()->cameraX += 7;  // the view may move: the camera is not hashed
    EXPECT_EQ(Frame(2), 2u);
    InGame_SetView3DBackend(&kMeddling);
    const ChildResult r = RunInChild([&] {
        InGame_SetView3D(1);
        Frame(1);
    });
    EXPECT_NE(r.signal, 0);
    EXPECT_NE(r.err.find("InGame: drawing or input changed the world"), std::string::npos) << r.err;
}

TEST_F(InGameFrame, NoWorldOrNoClockLeavesTheBattle)
{
    EXPECT_EQ(InGame(&app_, nullptr), SCREEN_MAIN_MENU);
    battle_.world()->ready = 0;
    EXPECT_EQ(InGame(&app_, &clock_), SCREEN_MAIN_MENU);
    battle_.world()->ready = 1;
    InGame_Shutdown();
    EXPECT_EQ(InGame(&app_, &clock_), SCREEN_MAIN_MENU);
}

}  // namespace
