// A kit skirmish recorded while it is played through the battle frame with
// scripted input, then played back through the loading screen and the
// battle frame to its end tick with the same hash at every sync; a copy
// whose sync hashes differ from one tick on, as another version of the
// engine would have recorded them, stops there with one sentence on the
// screen and plays on or stops as the player chooses; and a battle whose
// second seat is wiped out ends on the victory screen.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "base/platform.h"
#include "battle/battle_tick.h"
#include "battle/replay.h"
#include "data/canvas.h"
#include "datakit/replay.h"
#include "drawn_text.h"
#include "ingame/end_screen.h"
#include "ingame/hud.h"
#include "ingame/ingame_fixture.h"
#include "ingame/replay_control.h"
#include "net/mapfp.h"
#include "screens/loading_screen.h"
#include "support/app_input.h"
#include "support/tempdir.h"
#include "units/selection.h"

namespace {

std::string g_saves;

InGameLinks RecordingLinks()
{
    InGameLinks l = FakeLinks();
    l.savesFolder = [] { return g_saves.c_str(); };
    l.dataFingerprint = [](ReplayFingerprint *out, uint64_t *models) {
        *out = ReplayFingerprint{4, 0x51, 1, 2, 3, 4, 5};
        *models = 0;
        return 0;
    };
    l.mapFingerprint = MapFingerprint_Compute;
    return l;
}

class ReplayBattle : public ::testing::Test {
protected:
    void SetUp() override
    {
        DisplayConfig config;
        Platform_DefaultConfig(&config);
        config.windowW = 640;
        config.windowH = 480;
        config.battleScale = 1;
        config.rendererName = nullptr;
        ASSERT_EQ(VGR_Platform_Init(&app_, &config), 0);
        ASSERT_EQ(UI_Init(), 0);
        g_saves = saves_.path() + "/";
        Replay_SetClock([] { return int64_t(1765000000); });
    }
    void TearDown() override
    {
        Replay_SetClock(nullptr);
        UI_Shutdown();
        Platform_Shutdown(&app_);
    }
    // The loading screen builds the created world, a step a frame, and the
    // battle screen opens on it.
    void LoadAndOpen()
    {
        ASSERT_EQ(Loading_Init(&app_), 0);
        ScreenId next = SCREEN_LOADING;
        for (int frame = 0; frame < 100 && next == SCREEN_LOADING; ++frame) next = Loading_Frame(&app_, 0.016f);
        Loading_Shutdown();
        ASSERT_EQ(next, SCREEN_IN_GAME);
        ASSERT_TRUE(World_Get() && World_Get()->ready);
        ASSERT_EQ(InGame_Init(&app_), 0);
        SimClock_Init(&clock_);
    }
    // Frames of up to three ticks until the tick or until the gate shuts.
    void PlayTo(uint32_t tick, void (*input)(uint32_t) = nullptr)
    {
        for (int frames = 0; Orders_GetTick() < tick && frames < 2000; ++frames) {
            if (input) input(Orders_GetTick());
            const uint32_t before = Orders_GetTick();
            Grant(&clock_, int(std::min<uint32_t>(3, tick - Orders_GetTick())));
            ASSERT_EQ(InGame(&app_, &clock_), SCREEN_IN_GAME);
            if (Orders_GetTick() == before && !Replay_MayStep()) break;
        }
    }
    std::vector<std::string> Replays()
    {
        std::vector<ReplayListEntry> list(REPLAY_LIST_MAX);
        const int n = Replay_ListFolder(g_saves.c_str(), list.data(), REPLAY_LIST_MAX);
        std::vector<std::string> paths;
        for (int i = 0; i < n; ++i) paths.push_back(list[i].path);
        return paths;
    }
    // Opens a replay and plays it through the loading screen and the battle
    // frame until its gate shuts; what it printed.
    std::string PlayBack(const std::string &path)
    {
        char err[256] = "";
        EXPECT_EQ(Replay_Open(path.c_str(), err, sizeof err), 0) << err;
        EXPECT_EQ(Replay_StartPlayback(&app_), 0);
        testing::internal::CaptureStderr();
        LoadAndOpen();
        EXPECT_TRUE(Replay_IsPlaying());
        EXPECT_TRUE(Orders_IsBlocked()) << "no orders of the player's own during playback";
        PlayTo(UINT32_MAX);
        return testing::internal::GetCapturedStderr();
    }

    // One frame granting a tick, with the key held down in it.
    void PressKey(SDL_Scancode key)
    {
        for (bool down : {true, false}) {
            app_.input.inWindow = 1;
            app_.input.keys[key] = down;
            Grant(&clock_, 1);
            ASSERT_EQ(InGame(&app_, &clock_), SCREEN_IN_GAME);
        }
    }
    AppContext app_{};
    SimClock clock_{};
    TempDir saves_;
};

// The player's scripted input: every 150 ticks the first unit of seat 1 is
// selected and sent somewhere new through the order builders.
void ScriptedInput(uint32_t tick)
{
    static uint32_t last = UINT32_MAX;
    if (tick == 0) last = UINT32_MAX;
    if (tick / 150 == last || tick % 150 > 2) return;
    last = tick / 150;
    const int unit = KitBattle::FirstUnitOf(1);
    if (unit < 0) return;
    Units_SelectOne(unit);
    const int step = int(last);
    Orders_IssueToSelection(ORDER_MOVE, (10 + 6 * (step % 5)) * 16, (12 + 5 * (step % 4)) * 16, -1, 0, 0);
}

TEST_F(ReplayBattle, RecordedSkirmishPlaysBackAlikeAndShowsADrift)
{
    MapBattle battle(&app_, false);
    ASSERT_TRUE(battle.ok());
    InGameLinks links = RecordingLinks();
    InGame_SetLinks(&links);
    LoadAndOpen();
    Replay_BeginRecording();
    ASSERT_TRUE(Replay_IsRecording());
    PlayTo(1200, ScriptedInput);
    ASSERT_EQ(Orders_GetTick(), 1200u);
    InGame_Shutdown();  // the battle screen closes: the recording is finished
    const std::vector<std::string> replays = Replays();
    ASSERT_EQ(replays.size(), 1u);
    ReplayHeader header{};
    char err[256] = "";
    ASSERT_EQ(ReplayFile_ReadHeader(replays[0].c_str(), &header, err, sizeof err), 0) << err;
    EXPECT_EQ(header.endTick, 1200u);
    EXPECT_GE(header.orderCount, 8u);
    EXPECT_FALSE(header.flags & REPLAY_FLAG_NO_MAP_FINGERPRINT);

    std::string out = PlayBack(replays[0]);
    EXPECT_EQ(Orders_GetTick(), 1200u);
    EXPECT_EQ(Replay_DriftTick(), 0u);
    EXPECT_EQ(out.find("Replay: drifted"), std::string::npos) << out;
    EXPECT_EQ(out.find("Replay: the queue refused"), std::string::npos) << out;
    char line[128];
    ASSERT_TRUE(Replay_StatusText(line, sizeof line));
    EXPECT_STREQ(line, "Replay ended at 00:00:20.");
    InGame_Shutdown();
    EXPECT_FALSE(Replay_IsPlaying());
    EXPECT_EQ(Replays().size(), 1u) << "playback records nothing";

    // Every sync from tick 600 on recorded by another simulation: playback
    // stops at the first, and the frame says where and why.
    std::string bytes = ReadWholeFile(replays[0]);
    std::vector<uint8_t> patched(bytes.begin(), bytes.end());
    for (uint32_t tick = 600; tick <= 1200; tick += 60)
        ASSERT_EQ(KitReplay_PatchSyncHash(patched, tick, 0x600000u + tick), 0) << tick;
    ASSERT_TRUE(saves_.Write("drifted.qvreplay", std::string(patched.begin(), patched.end())));
    const char *sentence = "Recorded by another version, this replay no longer matches from 00:00:10.";
    for (const bool playOn : {true, false}) {
        SCOPED_TRACE(playOn ? "played on" : "stopped");
        out = PlayBack(saves_.Path("drifted.qvreplay"));
        EXPECT_NE(out.find("Replay: drifted at tick 600: recorded 00600258, now "), std::string::npos) << out;
        EXPECT_EQ(Replay_DriftTick(), 600u);
        const uint32_t stoppedAt = Orders_GetTick();
        EXPECT_EQ(stoppedAt, 600u) << "the battle stops at the tick that drifted";
        {
            drawntext::Recorder drawn;
            PlayTo(UINT32_MAX);
            EXPECT_EQ(Orders_GetTick(), stoppedAt) << "it waits for the player";
            const drawntext::Drawn *line = drawn.Find(sentence);
            ASSERT_NE(line, nullptr) << "the sentence is drawn";
            CanvasRect view{};
            ASSERT_TRUE(HUD_GetViewRect(&view));
            EXPECT_TRUE(drawntext::Inside(line->ink, {view.x, view.y, view.w, view.h}))
                << drawntext::Show(line->ink) << " leaves the battle view";
            EXPECT_NE(drawn.Find("Replay paused at 00:00:10 of 00:00:20. Space plays on, Esc stops."), nullptr);
        }
        PressKey(playOn ? SDL_SCANCODE_SPACE : SDL_SCANCODE_ESCAPE);
        if (HasFatalFailure()) return;
        testing::internal::CaptureStderr();
        drawntext::Recorder drawn;
        PlayTo(UINT32_MAX);
        out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out.find("Replay: drifted"), std::string::npos) << "reported once: " << out;
        EXPECT_EQ(Orders_GetTick(), playOn ? 1200u : stoppedAt);
        EXPECT_NE(drawn.Find(sentence), nullptr) << "the sentence stays";
        EXPECT_NE(drawn.Find(playOn ? "Replay ended at 00:00:20." : "Replay ended at 00:00:10."), nullptr);
        InGame_Shutdown();
    }
}

TEST_F(ReplayBattle, SeatTwoWipedOutEndsOnTheVictoryScreen)
{
    MapBattle battle(&app_, false);
    ASSERT_TRUE(battle.ok());
    LoadAndOpen();
    const Order out = SeatOut(2, 90);
    ASSERT_EQ(Orders_QueueRemote(&out), 0);
    GameWorld *w = World_Get();
    for (int frames = 0; !EndScreen_IsOpen() && frames < 400; ++frames) {
        Grant(&clock_, 3);
        ASSERT_EQ(InGame(&app_, &clock_), SCREEN_IN_GAME);
    }
    ASSERT_TRUE(EndScreen_IsOpen());
    EXPECT_EQ(w->outcome, 1);
    EXPECT_STREQ(EndScreen_DialogPath(), "data/guis/victorysel.gui");
    for (int n = 0; n < END_SCREEN_ROWS; ++n) {
        EndScreenRowView row{};
        ASSERT_EQ(EndScreen_GetRow(n, &row), 0);
        EXPECT_EQ(row.shown != 0, n < 2) << n;
        if (n < 2) {
            EXPECT_STREQ(row.name, w->lineup.slots[n].name);
        }
    }
    // "MainMenu" clicked: pressed, then released over it.
    TestInput_SetFrame(&app_, app_.window, 450, 410, true, false);
    Grant(&clock_, 1);
    EXPECT_EQ(InGame(&app_, &clock_), SCREEN_IN_GAME);
    TestInput_SetFrame(&app_, app_.window, 450, 410, false, false);
    EXPECT_EQ(InGame(&app_, &clock_), SCREEN_MAIN_MENU);
    EXPECT_EQ(EndScreen_Press("MainMenu"), SCREEN_MAIN_MENU);
}

}  // namespace
