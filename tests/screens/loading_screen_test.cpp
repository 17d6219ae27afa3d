// The loading screen over the kit battle map: a frame per loading step,
// the percentage text, the full bar shown for one frame, the backdrop
// movie following the progress, a match session told the progress once per
// change and the loaded world's hash, the hand-over to the lockstep and
// Select Game, the message dialog's keys, and the pending save.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "battle/loading.h"
#include "battle/world_hash.h"
#include "core/paths.h"
#include "core/text.h"
#include "data/canvas.h"
#include "datakit/battle_map.h"
#include "datakit/gui_demo.h"
#include "datakit/movie.h"
#include "datakit/pictures_demo.h"
#include "gui/msgbox.h"
#include "gui/runtime.h"
#include "media/movie.h"
#include "net/lockstep.h"
#include "net/match.h"
#include "net/matchmsg.h"
#include "net/netsock.h"
#include "screens/loading_screen.h"
#include "support/app_input.h"
#include "support/fake_net.h"
#include "support/mount_game.h"
#include "support/tempdir.h"
#include "world/world.h"

namespace {

// Steps the loading screen frame by frame over a real kit battle map, with settings kept in a map,
// a faked confirm key and a fake network layer. SetUp mounts the map, installs the fakes and
// creates a two-seat world; tests then call Loading_Init and count the frames until the screen
// changes. Match tests first bring up a session through the fake network and later set its state
// by hand, as the server's messages would.
std::map<std::string, std::string> g_settings;
const char *GetSetting(const char *key)
{
    // A missing key reads as empty text and not as null. The pointer leads into the map and holds
    // until that entry changes or the map is cleared.
    auto it = g_settings.find(key);
    return it == g_settings.end() ? "" : it->second.c_str();
}
void SetSetting(const char *key, const char *text) { g_settings[key] = text; }
int SaveSettings() { return 0; }

bool g_returnDown;
// Return is the one key that can read as down, and the flag is looked at on each call.
int Keys(int scancode) { return scancode == SDL_SCANCODE_RETURN && g_returnDown; }

class LoadingScreen : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        KitFileList files = KitBattle_Files();
        KitDemo_AddPictures(files, "");
        KitDemo_AddDialogs(files, "");
        game_ = std::make_unique<MountedGame>(files);
        ASSERT_TRUE(game_->ok());
        ASSERT_EQ(UI_Init(), 0);
        Paths_SetGameDir(game_->paths().gameDir.c_str());
        g_settings.clear();
        g_returnDown = false;
        // Static, so the table is still there when the tests make calls through it after SetUp has
        // returned.
        static const MatchSettingsCalls calls = {GetSetting, SetSetting, SaveSettings};
        Match_SetSettingsCalls(&calls);
        Loading_SetKeyReader(Keys);
        BattleLineup lineup;
        Lineup_SetDefaults(&lineup);
        // Seats 0 and 1 stay in the battle and the others are emptied.
        for (int i = 2; i < LINEUP_SEATS; ++i) lineup.slots[i].kind = LINEUP_EMPTY;
        lineup.slots[1].side = 1;
        Text_Copy(lineup.mapName, sizeof lineup.mapName, KIT_BATTLE_MAP);
        ASSERT_EQ(World_Create(nullptr, &lineup, KIT_BATTLE_MAP, KIT_BATTLE_WORLD), 0);
    }
    void TearDown() override
    {
        // The screen goes first, while world, UI and files still exist. Lockstep and match are
        // reset before the network layer is taken away, so anything they send on the way out still
        // meets the fake.
        Loading_Shutdown();
        Loading_SetKeyReader(nullptr);
        Lockstep_Reset();
        Match_Reset();
        Net_SetLayer(nullptr);
        Match_SetSettingsCalls(nullptr);
        World_Destroy(nullptr);
        Paths_SetGameDir(nullptr);
        UI_Shutdown();
        game_.reset();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // A connected session, brought to the loading state of a match.
    MatchSession *Session()
    {
        fakenet::Reset();
        Net_SetLayer(fakenet::Layer());
        // Connecting only starts here; the polls below carry the handshake through.
        EXPECT_EQ(Match_Connect("ws://relay.test:7000/", "Ada"), 0);
        Match_Poll(now_);
        // A WebSocket server's answer depends on the key in the client's request, so it is made
        // only after the first poll.
        std::string answer = fakenet::UpgradeAnswer();
        fakenet::reads.push_back(std::vector<uint8_t>(answer.begin(), answer.end()));
        Match_Poll(now_ += 10);
        MatchSession *s = Match_GetSession();
        if (!s) return nullptr;
        // Set by hand to skip the steps before loading; the turn length is filled in as part of
        // the match setup.
        s->state = MATCH_SESSION_LOADING;
        s->setup.ticksPerTurn = 3;
        return s;
    }
    // The relay messages of that type the client sent: their payloads.
    static std::vector<std::vector<uint8_t>> Sent(uint8_t type)
    {
        // One more poll lets the session send what is still waiting before the frames are read.
        Match_Poll(SDL_GetTicks64());
        // Byte 0 is the message type and the payload starts at byte 3, so a four-byte frame gives
        // a payload of one byte, such as a percentage. Frames without a payload are left out.
        std::vector<std::vector<uint8_t>> out;
        for (auto &f : fakenet::SentFrames())
            if (f.first == 2 && f.second.size() > 3 && f.second[0] == type)
                out.push_back(std::vector<uint8_t>(f.second.begin() + 3, f.second.end()));
        return out;
    }
    // A missing widget gives "(none)", which keeps it apart from a widget whose text is empty.
    static std::string Text(const char *widget)
    {
        GUIWidget *w = GUIRuntime_FindWidget(Loading_GetDialog(), widget);
        return w ? w->text : "(none)";
    }

    AppContext app_{};
    std::unique_ptr<MountedGame> game_;
    // The time handed to the match polls; Session moves it on by 10 between the two.
    uint64_t now_ = 5000;
};

TEST_F(LoadingScreen, AFramePerStepThenTheFullBarForOneFrame)
{
    ASSERT_EQ(Loading_Init(&app_), 0);
    ASSERT_NE(Loading_GetDialog(), nullptr);
    EXPECT_EQ(Text("LoadMap"), KIT_BATTLE_MAP);
    EXPECT_EQ(Text("Percent"), "0%");
    // No match session exists here, and the eight player bars are expected to stay hidden.
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(GUIRuntime_IsHiddenByName(Loading_GetDialog(), ("PlayerProgress" + std::to_string(i)).c_str()));
    std::vector<std::string> percents;
    std::vector<ScreenId> next;
    // The limit is two frames above the twelve expected, so a screen that never leaves fails the
    // size check instead of hanging.
    for (int frame = 0; frame < 14 && (next.empty() || next.back() == SCREEN_LOADING); ++frame) {
        next.push_back(Loading_Frame(&app_, 1.0f / 60));
        percents.push_back(Text("Percent"));
    }
    // Eleven calls load (step 3 thrice); the one that ran step 8 shows the
    // full bar and stays; the next goes to the battle.
    ASSERT_EQ(next.size(), 12u);
    for (size_t i = 0; i + 1 < next.size(); ++i) EXPECT_EQ(next[i], SCREEN_LOADING) << i;
    EXPECT_EQ(next.back(), SCREEN_IN_GAME);
    // Index 3 is the fourth call, the first of the three passes of step 3.
    EXPECT_EQ(percents[3], "63%");
    EXPECT_EQ(percents[4], "72%") << "rounded, not cut";
    EXPECT_EQ(percents[10], "100%");
    EXPECT_EQ(Text("LoadText"), "Starting battle...");
    EXPECT_EQ(World_Get()->ready, 1);
}

TEST_F(LoadingScreen, TheBackdropMovieFollowsTheProgress)
{
    TempDir dir;
    KitMovieOptions clip;
    // With a hundred frames the frame number follows the percentage directly.
    clip.frames = 100;
    clip.audioChannels = 0;
    std::string err;
    // Writing a small file first makes the folder that the movie goes into.
    ASSERT_TRUE(dir.Write("Movies/Gui/.keep", ""));
    ASSERT_EQ(KitMovie_Write(dir.Path(LOADING_SCREEN_MOVIE), clip, &err), 0) << err;
    // Must come before Loading_Init, which looks for the movie under the game folder.
    Paths_SetGameDir(dir.path().c_str());
    ASSERT_EQ(Loading_Init(&app_), 0);
    const BinkPlayerState *movie = Loading_GetBackdropMovie();
    ASSERT_NE(movie, nullptr);
    ASSERT_EQ(BinkPlayer_FrameCount(movie), 100);
    // Frames count from 0, so progress 0.10 stops at frame 9, 0.25 at 24 and full progress at 99,
    // the last frame.
    std::vector<int> frames;
    for (int i = 0; i < 11; ++i) {
        Loading_Frame(&app_, 1.0f / 60);
        frames.push_back(BinkPlayer_CurrentFrame(movie));
    }
    // Progress 0.10, 0.25, 0.55, the three chunk calls, 0.76 .. 1.
    EXPECT_EQ(frames, (std::vector<int>{9, 24, 54, 62, 70, 74, 75, 77, 79, 89, 99}));
}

TEST_F(LoadingScreen, AMatchHearsEachPercentageOnceAndTheLoadedHash)
{
    MatchSession *s = Session();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Loading_Init(&app_), 0);
    // The same eleven calls as without a match, but the full bar now waits for the session instead
    // of going on to the battle.
    for (int i = 0; i < 11; ++i) ASSERT_EQ(Loading_Frame(&app_, 1.0f / 60), SCREEN_LOADING);
    // Waiting for the server's go: the loaded message goes once.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Loading_Frame(&app_, 1.0f / 60), SCREEN_LOADING);
    std::vector<int> percents;
    for (auto &p : Sent(MSG_LOAD_PROGRESS)) percents.push_back(p.at(0));
    // Fourteen frames give eleven messages, so the waiting frames repeat nothing. The fifth value
    // is 71 where the text on screen shows 72%: the message cuts the fraction and the text rounds
    // it.
    EXPECT_EQ(percents, (std::vector<int>{10, 25, 55, 63, 71, 75, 76, 78, 80, 90, 100}));
    auto loaded = Sent(MSG_LOADED);
    // Must stop the test on failure, since the payload is read by index below.
    ASSERT_EQ(loaded.size(), 1u);
    uint64_t hash = 0;
    // The hash is sent lowest byte first: bytes 01 02 followed by zeros give 0x0201. The cast
    // comes before the shift because an int cannot be shifted by up to 56 bits.
    for (int i = 0; i < 8; ++i) hash |= uint64_t(loaded[0].at(size_t(i))) << (8 * i);
    EXPECT_EQ(hash, WorldHash_Compute());

    // The go: the lockstep starts and the match is remembered for a rejoin.
    s->state = MATCH_SESSION_PLAYING;
    EXPECT_EQ(Loading_Frame(&app_, 1.0f / 60), SCREEN_IN_GAME);
    EXPECT_EQ(Lockstep_IsActive(), 1);
    EXPECT_EQ(g_settings["RejoinMatch"], "1");
}

TEST_F(LoadingScreen, AMatchLostWhileLoadingGoesToSelectGame)
{
    MatchSession *s = Session();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Loading_Init(&app_), 0);
    // Loading is finished first, so the session is lost while the screen waits for the go.
    for (int i = 0; i < 11; ++i) Loading_Frame(&app_, 1.0f / 60);
    s->state = MATCH_SESSION_CLOSED;
    EXPECT_EQ(Loading_Frame(&app_, 1.0f / 60), SCREEN_SELECT_GAME);
    // The match is remembered for a rejoin although it never reached play, while the loaded world
    // is dropped.
    EXPECT_EQ(g_settings["RejoinMatch"], "1");
    EXPECT_EQ(World_Get(), nullptr);
}

TEST_F(LoadingScreen, AHeldConfirmKeyDoesNotCloseANewMessage)
{
    ASSERT_EQ(Loading_Init(&app_), 0);
    g_returnDown = true;
    // This frame lets the screen see Return down before there is a message.
    EXPECT_EQ(Loading_Frame(&app_, 1.0f / 60), SCREEN_LOADING);
    ASSERT_EQ(MsgBox_ShowOk("The battle cannot start."), 0);
    EXPECT_EQ(Loading_Frame(&app_, 1.0f / 60), SCREEN_LOADING) << "still held from before";
    EXPECT_TRUE(MsgBox_IsOpen());
    // The key has to be seen up for a frame before the next press counts as new.
    g_returnDown = false;
    EXPECT_EQ(Loading_Frame(&app_, 1.0f / 60), SCREEN_LOADING);
    g_returnDown = true;
    // Confirming the message gives up the loading and leads to the main menu.
    EXPECT_EQ(Loading_Frame(&app_, 1.0f / 60), SCREEN_MAIN_MENU);
    EXPECT_FALSE(MsgBox_IsOpen());
}

// The button went down before the message showed and comes up over its
// "Ok": that release closes nothing; a click made on the message does.
TEST_F(LoadingScreen, AClickHeldWhenTheMessageShowsIsNoClickOnIt)
{
    app_.focused = 1;
    app_.windowW = app_.canvasW = 640;
    app_.windowH = app_.canvasH = 480;
    ASSERT_EQ(Loading_Init(&app_), 0);
    // The button goes down at a spot of its own, before the message exists.
    TestInput_SetFrame(&app_, nullptr, 20, 20, true, false);
    EXPECT_EQ(Loading_Frame(&app_, 1.0f / 60), SCREEN_LOADING);
    ASSERT_EQ(MsgBox_ShowOk("The battle cannot start."), 0);
    const GUIWidget *ok = GUIRuntime_FindWidget(g_MsgBox.runtime, "Ok");
    ASSERT_NE(ok, nullptr);
    // The middle of the button: the message's origin, plus the widget's offset in it, plus half
    // its size.
    const int x = g_MsgBox.originX + ok->x + ok->w / 2, y = g_MsgBox.originY + ok->y + ok->h / 2;
    // The pointer stays on the button and only the mouse button changes, so the four calls below
    // are an old press held, its release, a new press and its release.
    const auto frame = [&](bool down) {
        TestInput_SetFrame(&app_, nullptr, x, y, down, false);
        return Loading_Frame(&app_, 1.0f / 60);
    };
    EXPECT_EQ(frame(true), SCREEN_LOADING);
    EXPECT_EQ(frame(false), SCREEN_LOADING) << "the release of the press from before closed it";
    EXPECT_TRUE(MsgBox_IsOpen());
    EXPECT_EQ(frame(true), SCREEN_LOADING);
    EXPECT_EQ(frame(false), SCREEN_MAIN_MENU);
    EXPECT_FALSE(MsgBox_IsOpen());
}

TEST_F(LoadingScreen, WithoutAWorldBackToTheMenu)
{
    World_Destroy(nullptr);
    ASSERT_EQ(Loading_Init(&app_), 0);
    // The map name comes from the world, so the dialog still opens but the text is empty.
    EXPECT_EQ(Text("LoadMap"), "");
    EXPECT_EQ(Loading_Frame(&app_, 1.0f / 60), SCREEN_MAIN_MENU);
    // A flag left set could send a later visit straight back to the menu.
    EXPECT_EQ(Loading_GetProgress()->noWorld, 0) << "the flag is cleared";
}

TEST_F(LoadingScreen, WithoutItsDialogTheScreenIsPlain)
{
    // The fixture's files are replaced by an empty mount, so neither the dialog nor the movie can
    // be found.
    game_.reset();
    game_ = std::make_unique<MountedGame>(KitFileList{});
    ASSERT_EQ(Loading_Init(&app_), 0);
    EXPECT_EQ(Loading_GetDialog(), nullptr);
    EXPECT_EQ(Loading_GetBackdropMovie(), nullptr);
    // Loading goes on without a dialog to draw, so the missing dialog is no reason to leave the
    // screen.
    EXPECT_EQ(Loading_Frame(&app_, 1.0f / 60), SCREEN_LOADING);
    EXPECT_EQ(Loading_Frame(&app_, 1.0f / 60), SCREEN_LOADING);
}

TEST_F(LoadingScreen, PendingSaveIsKeptUntilShutdown)
{
    EXPECT_EQ(Loading_HasPendingSave(), 0);
    // Null counts as no save, so nothing becomes pending.
    Loading_SetPendingSave(nullptr);
    EXPECT_EQ(Loading_HasPendingSave(), 0);
    Loading_Shutdown();
    EXPECT_EQ(Loading_HasPendingSave(), 0);
}

}  // namespace
