// The front end walked end to end: the real program on the demo folder,
// driven by posted SDL events frame by frame (support/frontend_walk.h).
#include <gtest/gtest.h>

#include "battle/replay.h"
#include "core/text.h"
#include "datakit/main_menu_kit.h"
#include "datakit/pcx.h"
#include "datakit/qar_writer.h"
#include "datakit/skirmish_kit.h"
#include "support/frontend_walk.h"
#include "gui/dialog.h"
#include "ingame/hud.h"
#include "ingame/keys.h"
#include "ingame/replay_control.h"
#include "media/music.h"
#include "screens/ingame_menu.h"
#include "screens/battle_setup.h"
#include "screens/drawn_text.h"
#include "screens/keybind_screen.h"
#include "screens/map_list.h"
#include "screens/options_screen.h"
#include "screens/save_browser.h"
#include "support/program_run.h"
#include "support/walk_battle.h"
#include "support/walk_build.h"
#include "support/walk_drawn.h"
#include "units/unit_table.h"
#include "world/lineup.h"
#include "world/world.h"

namespace {

// Centres of the main menu's regions (canvas pixels).
constexpr int kExitX = 87, kExitY = 432;
constexpr int kOptionsX = 553, kOptionsY = 434;
constexpr int kReplaysX = 149, kReplaysY = 420;
constexpr int kMachineX = 121, kMachineY = 298;
constexpr int kCreditsX = 159, kCreditsY = 107;
// The kit's options dialog, centred: tab buttons and Ok.
constexpr int kTabY = 62;
int TabX(int tab) { return 170 + 102 * tab; }
constexpr int kOkX = 470, kOkY = 412;
constexpr int kMusicIncX = 392, kMusicIncY = 156;
// The kit lobby's buttons.
constexpr int kLobbyOptionsX = 226, kLobbyLoadX = 336, kLobbyPlayX = 524, kLobbyButtonY = 428;

// The kit palette's colour of one index.
void KitColour(uint8_t index, uint8_t *r, uint8_t *g, uint8_t *b)
{
    KitPalette pal = Kit_DefaultPalette();
    *r = pal.rgb[index][0];
    *g = pal.rgb[index][1];
    *b = pal.rgb[index][2];
}

// From the main menu: "Replays", the one recording in the browser, Enter,
// and the replay's battle opens.
FrontendWalk &WatchTheReplay(FrontendWalk &walk)
{
    return walk.Click(kReplaysX, kReplaysY)
        .Then("the browser lists the replay", Until([] { return SaveBrowser_IsOpen() && SaveBrowser_Count() == 1; }), 5)
        .Frames(2)
        .Key(SDL_SCANCODE_RETURN)
        .WaitScreen(SCREEN_IN_GAME, 60);
}

// From the main menu: Play the Machine, the lobby's Load, the one save in
// the browser, Enter, and the saved battle opens.
FrontendWalk &LoadFromTheLobby(FrontendWalk &walk)
{
    return OpenTheLobbysLoad(walk).Key(SDL_SCANCODE_RETURN).WaitScreen(SCREEN_IN_GAME, 60);
}

}  // namespace

TEST(FrontendWalk, MainMenuDrawsAndExitEndsWithZero)
{
    uint8_t r, g, b, gr, gg, gb;
    KitColour(KIT_PAL_BLUE, &r, &g, &b);
    KitColour(KIT_PAL_GREEN, &gr, &gg, &gb);
    FrontendWalk walk;
    walk.MoveTo(630, 5)
        .WaitScreen(SCREEN_MAIN_MENU)
        .ExpectPixel(KIT_MENU_SKY_X, KIT_MENU_SKY_Y, r, g, b)
        .ExpectPixel(KIT_MENU_GROUND_X, KIT_MENU_GROUND_Y, gr, gg, gb)
        .GoldenCanvas("main_menu")
        .Click(kExitX, kExitY);
    ExpectPassed(walk.Run());
}

TEST(FrontendWalk, ClosingTheWindowAtTheMenuEndsWithZero)
{
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_MAIN_MENU).CloseWindow();
    ExpectPassed(walk.Run());
}

TEST(FrontendWalk, AMenuThatCannotOpenEndsWithOne)
{
    // A game folder whose archive holds no menu art: the program has no
    // first screen to show.
    ProgramRun run;
    TempDir game;
    ASSERT_EQ(KitQar_Write(game.Path("data.qar"), KitQar_FromFiles({{"gamedata/readme.txt", Kit_Bytes("kit\n")}}, KIT_QAR_RAW)), 0);
    RunResult r = run.Run({"--game-dir", game.path(), "--skip-logo"});
    EXPECT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("Failed to initialize main menu"), std::string::npos) << r.err;
}

TEST(FrontendWalk, OptionsTabsKeyBindsAndCreditsReturnToTheMenu)
{
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_MAIN_MENU).Click(kOptionsX, kOptionsY).WaitScreen(SCREEN_OPTIONS);
    for (int tab : {1, 2, 3, 0}) {
        walk.Click(TabX(tab), kTabY)
            .Frames(1)
            .Then("tab " + std::to_string(tab) + " open", Check([tab](std::string &why) {
                      why = "tab " + std::to_string(Options_CurrentTab());
                      return Options_CurrentTab() == tab;
                  }));
    }
    // The options draw over the painted main screen.
    uint8_t r, g, b;
    KitColour(KIT_PAL_BLUE, &r, &g, &b);
    walk.ExpectPixel(KIT_MENU_SKY_X, 5, r, g, b);
    OpenKeyBinds(walk)
        .MoveTo(630, 470)
        .Frames(2)
        .GoldenCanvas("keys_orders")
        .Key(SDL_SCANCODE_ESCAPE)
        .Then("the key screen closes, the options stay", Until([] { return !KeyScreen_IsOpen() && Options_IsOpen(); }), 5)
        .Frames(2)
        .Key(SDL_SCANCODE_ESCAPE)
        .WaitScreen(SCREEN_MAIN_MENU)
        .Click(kCreditsX, kCreditsY)
        .WaitScreen(SCREEN_MOVIE)
        .WaitScreen(SCREEN_MAIN_MENU)
        .Click(kExitX, kExitY);
    ExpectPassed(walk.Run());
}

TEST(FrontendWalk, ReplaysWithoutRecordingsCloseWithTheMessage)
{
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_MAIN_MENU)
        .Click(kReplaysX, kReplaysY)
        .Then("the browser opens", Until([] { return SaveBrowser_IsOpen() != 0; }), 5)
        .Frames(2)
        .Key(SDL_SCANCODE_RETURN)
        .Then("the browser closes", Until([] { return !SaveBrowser_IsOpen(); }), 5)
        .WaitScreen(SCREEN_MAIN_MENU)
        .Key(SDL_SCANCODE_ESCAPE)
        .Frames(3)
        .Click(kExitX, kExitY);
    ExpectPassed(walk.Run());
}

TEST(FrontendWalk, TheLobbysOverlaysReturnToTheLobby)
{
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_MAIN_MENU)
        .Click(kMachineX, kMachineY)
        .WaitScreen(SCREEN_SKIRMISH_LOBBY)
        .Click(kLobbyOptionsX, kLobbyButtonY)
        .Then("the options open over the lobby", Until([] { return Options_IsOpen() != 0; }), 5)
        .Frames(2)
        .Key(SDL_SCANCODE_ESCAPE, 4)
        .Frames(3)
        .Then("the Escape that closed the options stays there", Check([](std::string &why) {
                  why = "options open " + std::to_string(Options_IsOpen());
                  return !Options_IsOpen();
              }))
        .WaitScreen(SCREEN_SKIRMISH_LOBBY)
        .Click(kLobbyLoadX, kLobbyButtonY)
        .Then("the load browser opens", Until([] { return SaveBrowser_IsOpen() != 0; }), 5)
        .Frames(2)
        .Key(SDL_SCANCODE_RETURN)
        .Then("no saves: it closes with its message", Until([] { return !SaveBrowser_IsOpen(); }), 5)
        .WaitScreen(SCREEN_SKIRMISH_LOBBY)
        .Key(SDL_SCANCODE_ESCAPE)
        .WaitScreen(SCREEN_MAIN_MENU)
        .Click(kExitX, kExitY);
    ExpectPassed(walk.Run());
}

// The new player's trial: change the music volume and a key, quit, start
// again and find both kept; play a short skirmish and watch its replay from
// "Replays" to its end.
TEST(FrontendWalk, ANewPlayersSettingsSkirmishReplayAndLoad)
{
    FrontendWalk first;
    first.WaitScreen(SCREEN_MAIN_MENU)
        .Click(kOptionsX, kOptionsY)
        .WaitScreen(SCREEN_OPTIONS)
        .Click(TabX(OPTIONS_TAB_MUSIC), kTabY)
        .Frames(1);
    for (int i = 0; i < 3; ++i) first.Click(kMusicIncX, kMusicIncY);
    first.Then("the music is at 53 %", Check([](std::string &why) {
              why = std::to_string(Options_VolumeToPercent(Music_GetVolume()));
              return Options_VolumeToPercent(Music_GetVolume()) == 53;
          }))
        .Click(TabX(OPTIONS_TAB_INTERFACE), kTabY);
    BindMoveAlternateToJ(OpenKeyBinds(first))
        .Frames(2)
        .Key(SDL_SCANCODE_RETURN)
        .Then("the keys are kept", Until([] { return !KeyScreen_IsOpen() && KeyScreen_HasSaved(); }), 5)
        .Frames(2)
        .Click(kOkX, kOkY)
        .WaitScreen(SCREEN_MAIN_MENU)
        .Click(kExitX, kExitY);
    ExpectPassed(first.Run());

    FrontendWalk second(first.ConfigDir());
    second.WaitScreen(SCREEN_MAIN_MENU)
        .Then("both are kept after the restart", Check([](std::string &why) {
                  why = "music " + std::to_string(Options_VolumeToPercent(Music_GetVolume())) + ", Move alternate " +
                        std::to_string(Keys_GetBinding(KEY_MOVE, 1));
                  return Options_VolumeToPercent(Music_GetVolume()) == 53 &&
                         (Keys_GetBinding(KEY_MOVE, 1) & KEY_SCANCODE_MASK) == KeyBinding(SDL_SCANCODE_J);
              }));
    PlaySkirmishUntil(second, "a few seconds of battle", 240);
    LeaveBattle(second);
    WatchTheReplay(second)
        .Then("the replay plays to its end", Until([] {
                  const ReplayHeader *h = Replay_GetInfo();
                  const GameWorld *w = World_Get();
                  return Replay_IsPlaying() && h && w && uint32_t(w->skirmishTick) >= h->endTick && !Replay_MayStep();
              }), 90)
        .Then("without drifting", Check([](std::string &why) {
                  why = "drift at tick " + std::to_string(Replay_DriftTick());
                  return Replay_DriftTick() == 0;
              }));
    LeaveBattle(second);
    second.Click(kExitX, kExitY);
    ExpectPassed(second.Run({}, 240));
}

// A battle saved on the way loads from the lobby's browser into the battle.
TEST(FrontendWalk, TheLobbyLoadsASavedSkirmish)
{
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_MAIN_MENU);
    PlaySkirmishUntil(walk, "a few seconds of battle", 240).Then("save the battle", SaveTheBattle());
    LeaveBattle(walk);
    LoadFromTheLobby(walk)
        .Then("the loaded battle goes on from its tick", Until([] {
                  const GameWorld *w = World_Get();
                  return w && w->skirmishTick > 250;
              }), 30);
    LeaveBattle(walk);
    walk.Click(kExitX, kExitY);
    WalkResult r = walk.Run({}, 200);
    if (r.skipped) GTEST_SKIP() << r.skipReason;
    ExpectPassed(r);
}

// A skirmish the computers fight alone (--skirmish --computers) records no
// replay, which would part from the battle once the player's seat fell: the
// log says so, and "Replays" afterwards finds none.
TEST(FrontendWalk, ABattleOfComputersAloneLeavesNoReplay)
{
    FrontendWalk walk;
    // The pointer rests over the battle, where the player watches it.
    walk.WaitScreen(SCREEN_IN_GAME, 60).MoveTo(320, 200).Then("a few seconds of battle", BattleReaches(240), 60);
    LeaveBattle(walk);
    walk.Click(kReplaysX, kReplaysY)
        .Then("the browser finds no replay", Until([] { return MsgBox_IsOpen() != 0; }), 5)
        .Then("and says so", Check([](std::string &why) {
                  why = std::string("the message reads \"") + g_MsgBox.message + "\"";
                  return std::string(g_MsgBox.message) == "No replays yet. Play a skirmish to record one.";
              }))
        .Key(SDL_SCANCODE_RETURN)
        .Frames(2)
        .Click(kExitX, kExitY);
    const WalkResult r = walk.Run({"--skirmish", "--computers", "--map", "Kingsfield", "--seed", "7"}, 200);
    ExpectPassed(r);
    EXPECT_NE(r.err.find("Replay: not recording: the computer plays every seat (--computers), which a replay cannot "
                         "play back."),
              std::string::npos)
        << r.err.substr(0, 4000);
}

// A new player's first skirmish: from the program's start (logo included)
// to the lobby, a map picked from the list by a click on its row and then by
// the search line, Play, and a battle that really runs on that map: both
// players' units stand on it and the ticks go on.
TEST(FrontendWalk, ANewPlayerPicksAMapAndPlays)
{
    constexpr int kListX = 300, kListY = 275, kRowH = 22;
    std::string picked;
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_MAIN_MENU, 60)
        .Click(kMachineX, kMachineY)
        .WaitScreen(SCREEN_SKIRMISH_LOBBY)
        .Then("the lobby lists maps and has one chosen", Check([](std::string &why) {
                  const MapList *list = BattleSetup_GetMapList();
                  why = "maps " + std::to_string(list ? list->visibleCount : -1) + ", selected " +
                        std::to_string(BattleSetup_SelectedEntry());
                  return list && list->visibleCount >= 2 && BattleSetup_SelectedEntry() >= 0 &&
                         BattleSetup_GetLineup()->mapName[0] != '\0';
              }))
        .Click(kListX, kListY + kRowH + kRowH / 2)
        .Frames(1)
        .Then("a click on the second row chooses its map", Check([](std::string &why) {
                  const MapList *list = BattleSetup_GetMapList();
                  const int want = list->visible[1];
                  why = "selected " + std::to_string(BattleSetup_SelectedEntry()) + ", wanted " + std::to_string(want);
                  return BattleSetup_SelectedEntry() == want &&
                         std::string(BattleSetup_GetLineup()->mapName) == list->entries[want].mapName;
              }))
        .Type("mirrow")
        .Frames(2)
        .Then("the search leaves the one map", Check([](std::string &why) {
                  const MapList *list = BattleSetup_GetMapList();
                  why = "visible " + std::to_string(list->visibleCount);
                  if (list->visibleCount >= 1) why += std::string(", the first \"") + list->entries[list->visible[0]].mapName + "\"";
                  return list->visibleCount == 1 && Text_EqualNoCase(list->entries[list->visible[0]].mapName, "Mirrow Fen");
              }))
        .Click(kListX, kListY + kRowH / 2)
        .Frames(1)
        .Then("its row chooses it", Check([&picked](std::string &why) {
                  picked = BattleSetup_GetLineup()->mapName;
                  why = "chosen \"" + picked + "\"";
                  return Text_EqualNoCase(picked.c_str(), "Mirrow Fen");
              }))
        .Click(kLobbyPlayX, kLobbyButtonY)
        .WaitScreen(SCREEN_IN_GAME, 60)
        .Then("the battle is on the chosen map with both players' units", Check([&picked](std::string &why) {
                  const GameWorld *w = World_Get();
                  if (!w) {
                      why = "no world";
                      return false;
                  }
                  int32_t count = 0;
                  const Unit *table = Units_GetTable(&count);
                  int perOwner[9] = {};
                  for (int i = 0; i < count; ++i)
                      if (Units_GetAliveRecord(i) && table[i].owner >= 1 && table[i].owner <= 8) ++perOwner[table[i].owner];
                  why = std::string("map \"") + w->mapName + "\", units of player 1: " + std::to_string(perOwner[1]) +
                        ", of player 2: " + std::to_string(perOwner[2]);
                  return Text_EqualNoCase(w->mapName, picked.c_str()) && perOwner[1] > 0 && perOwner[2] > 0;
              }))
        .Then("the ticks go on", BattleReaches(300), 60);
    LeaveBattle(walk);
    walk.Click(kExitX, kExitY);
    ExpectPassed(walk.Run({}, 240, false));
}

// ---- A lobby that cannot seat everyone says so ----

namespace {

// The kit lobby's row buttons (canvas pixels): a row's name button, which
// seats a computer player in an empty row and empties a taken one, and
// row 0's team button.
constexpr int kRowNameX = 128, kRow0TeamX = 345;
int RowY(int row) { return 61 + 22 * row + 10; }
constexpr const char *kPlayHelp = "Start the battle";

// The seats the lobby's lineup takes.
int Seated()
{
    int seated = 0;
    for (const LineupSlot &slot : BattleSetup_GetLineup()->slots) seated += slot.kind != LINEUP_EMPTY;
    return seated;
}

// A click on Play that is refused: with the pointer still on Play, the help
// line shows the sentence and not Play's own hover text over it, and no
// battle is made.
void PlayIsRefused(FrontendWalk &walk, const std::string &sentence, const std::shared_ptr<drawntext::Recorder> &drawn)
{
    ClickThenRecordAnew(walk, kWalkLobbyPlayX, kWalkLobbyButtonY, drawn)
        .Then("\"" + sentence + "\" shows at once, and no battle is made", [drawn, sentence](FrontendWalk &w, std::string &why) {
            const bool said = drawn->Find(sentence), covered = drawn->Find(kPlayHelp);
            why = "screen " + std::to_string(w.App()->screen) + (World_Get() ? ", a world" : ", no world") + "; drew:";
            for (const drawntext::Drawn &d : drawn->lines) why += " \"" + d.text + "\"";
            return said && !covered && w.App()->screen == SCREEN_SKIRMISH_LOBBY && !World_Get() ? 1 : -1;
        });
}

}  // namespace

// Green Vale has two start positions. Play refuses a lineup of one team and
// one of four seats there, each sentence shown at once while the pointer is
// still on Play; with two seats on two teams it starts the battle, which has
// both players.
TEST(FrontendWalk, TheLobbyRefusesMorePlayersThanTheMapHasStarts)
{
    constexpr int kListX = 300, kListY = 275;
    auto drawn = std::make_shared<drawntext::Recorder>();  // the walk's program is a fork: it records too
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_MAIN_MENU)
        .Click(kMachineX, kMachineY)
        .WaitScreen(SCREEN_SKIRMISH_LOBBY)
        .Type("green vale")
        .Frames(2)
        .Click(kListX, kListY + 11)
        .Frames(1)
        .Then("Green Vale is chosen, with the player and one computer", Check([](std::string &why) {
                  why = std::string("map \"") + BattleSetup_GetLineup()->mapName + "\", " + std::to_string(Seated()) +
                        " seats";
                  return Text_EqualNoCase(BattleSetup_GetLineup()->mapName, "Greenvale") && Seated() == 2;
              }))
        .Click(kRow0TeamX, RowY(0))
        .Frames(1)
        .Then("both on team 2", Check([](std::string &why) {
                  const BattleLineup *l = BattleSetup_GetLineup();
                  why = "teams " + std::to_string(l->slots[0].team) + " and " + std::to_string(l->slots[1].team);
                  return l->slots[0].team == 2 && l->slots[1].team == 2;
              }));
    PlayIsRefused(walk, "Not everyone can be on one team.", drawn);
    walk.Click(kRow0TeamX, RowY(0)).Click(kRowNameX, RowY(2)).Click(kRowNameX, RowY(3)).Frames(1)
        .Then("four seats on two teams", Check([](std::string &why) {
                  why = std::to_string(Seated()) + " seats, row 0 on team " +
                        std::to_string(BattleSetup_GetLineup()->slots[0].team);
                  return Seated() == 4 && BattleSetup_GetLineup()->slots[0].team == 3;
              }));
    PlayIsRefused(walk, "This map takes at most 2 players.", drawn);
    walk.Click(kRowNameX, RowY(3)).Click(kRowNameX, RowY(2)).Frames(1)
        .Then("two seats again", Check([](std::string &why) {
                  why = std::to_string(Seated()) + " seats";
                  return Seated() == 2;
              }))
        .Click(kWalkLobbyPlayX, kWalkLobbyButtonY)
        .WaitScreen(SCREEN_IN_GAME, 60)
        .Then("the battle is on Green Vale with both players", Check([](std::string &why) {
                  const GameWorld *w = World_Get();
                  int seats = 0;
                  for (const LineupSlot &slot : w->lineup.slots) seats += slot.kind != LINEUP_EMPTY;
                  why = std::string("map \"") + w->mapName + "\", " + std::to_string(seats) + " seats";
                  return Text_EqualNoCase(w->mapName, "Greenvale") && seats == 2;
              }));
    LeaveBattle(walk);
    walk.Click(kExitX, kExitY);
    ExpectPassed(walk.Run({}, 110));
}

// A command-line skirmish on a map of one start position: its two seats do
// not fit, so no battle begins, standard error says why, and the run ends
// with the autostart's failure code.
TEST(FrontendWalk, ASkirmishOnTheCommandLineRefusesMorePlayersThanStarts)
{
    TempDir dir;
    const std::string game = dir.Path("game");
    std::string err;
    ASSERT_EQ(KitDemo_Make(game, &err), 0) << err;
    KitFileList extra;
    KitSkirmish_AddProbeMap(extra, KitProbeMap{"Lone Rock", 128, 128, "gulvard", 1}, "lone rock");
    ASSERT_EQ(KitQar_Write(game + "/extra.qub", KitQar_FromFiles(extra, KIT_QAR_RAW)), 0);
    FrontendWalk walk;
    walk.UseGameDir(game);
    walk.Watch("no battle begins", [](std::string &why) {
        why = World_Get() ? "a world was made" : "";
        return !World_Get();
    });
    const WalkResult r = walk.Run({"--skirmish", "--map", "lone rock"}, 60);
    ExpectPassed(r, 3);
    EXPECT_NE(r.err.find("BattleSetup: map \"lone rock\": This map takes at most 1 player.\n"), std::string::npos) << r.err;
}

// ---- Every battle opens with nothing armed ----

namespace {

// From the battle, the game menu's Restart: the same battle again, from its
// start.
void RestartFromTheMenu(FrontendWalk &walk)
{
    PressGameMenuKey(walk);
    walk.Frames(2);
    ClickMenuButton(walk, "Restart");
    walk.Then("the battle is left", [](FrontendWalk &w, std::string &) { return w.App()->screen != SCREEN_IN_GAME; })
        .WaitScreen(SCREEN_IN_GAME, 60);
}

void PlayAMoment(FrontendWalk &walk) { PlaySkirmishUntil(walk, "the battle runs", 30); }
void PlayAndSave(FrontendWalk &walk)
{
    PlaySkirmishUntil(walk, "a few seconds of battle", 240).Then("save the battle", SaveTheBattle());
}
// A battle shorter than a replay's first hash leaves no recording.
void PlayAReplaysWorth(FrontendWalk &walk)
{
    PlaySkirmishUntil(walk, "two seconds of battle", 2 * REPLAY_SYNC_INTERVAL);
}
void PlayThenWatchItsReplay(FrontendWalk &walk)
{
    PlayAReplaysWorth(walk);
    LeaveBattle(walk);
    WatchTheReplay(walk);
}
void ExitThenPlayAgain(FrontendWalk &walk)
{
    LeaveBattle(walk);
    PlaySkirmishUntil(walk, "the next battle runs", 1);
}
void ExitThenLoad(FrontendWalk &walk)
{
    LeaveBattle(walk);
    LoadFromTheLobby(walk);
}
void ExitThenWatchTheReplay(FrontendWalk &walk)
{
    LeaveBattle(walk);
    WatchTheReplay(walk);
}

// One way from a battle to the next.
struct NextBattleCase {
    const char *name;
    void (*first)(FrontendWalk &walk);  // from the main menu into the battle the well is armed in
    void (*next)(FrontendWalk &walk);   // from that battle into the next
    bool replay;                        // the next battle is a replay: it runs on, and takes no orders
};

class NextBattle : public ::testing::TestWithParam<NextBattleCase> {};

}  // namespace

// The player arms the monarch's Mana Well in one battle (its ghost follows
// the pointer over the ground) and, without placing it, starts another
// battle. The next battle opens with nothing armed: resting the pointer on
// open ground where a well would fit draws no ghost, and a click there with
// the monarch selected is an ordinary click, a move, and orders no building.
TEST_P(NextBattle, OpensWithNothingArmed)
{
    const NextBattleCase &c = GetParam();
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_MAIN_MENU);
    c.first(walk);
    ArmTheWell(walk);
    RestOnOpenGround(walk, true);
    c.next(walk);
    // The pause key pauses no replay.
    if (!c.replay) PauseBattle(walk, true);
    SelectTheMonarch(walk);
    RestOnOpenGround(walk, false);
    ClickWhereItRests(walk, c.replay ? ClickOrders::Replay : ClickOrders::Paused).CloseWindow();
    const WalkResult r = walk.Run({}, 110);
    if (r.skipped) GTEST_SKIP() << r.skipReason;
    ExpectPassed(r);
    ExpectAnUnarmedClick(r);
}

INSTANTIATE_TEST_SUITE_P(Ways, NextBattle,
                         ::testing::Values(NextBattleCase{"Restart", PlayAMoment, RestartFromTheMenu, false},
                                           NextBattleCase{"ExitThenPlayAgain", PlayAMoment, ExitThenPlayAgain, false},
                                           NextBattleCase{"LoadFromTheLobby", PlayAndSave, ExitThenLoad, false},
                                           NextBattleCase{"WatchTheReplay", PlayAReplaysWorth, ExitThenWatchTheReplay, true},
                                           NextBattleCase{"RestartTheReplay", PlayThenWatchItsReplay, RestartFromTheMenu,
                                                          true}),
                         [](const ::testing::TestParamInfo<NextBattleCase> &p) { return std::string(p.param.name); });
