// The campaign walked end to end on the demo folder (support/frontend_walk.h):
// from the main menu through the intro and the book to the first mission and
// its movies; the briefing, the game menu's information, options and save;
// the won mission, its after-movie and the next chapter kept in options.cfg;
// the save loaded from the book at its tick and world hash. Also a new
// player's round: save, leave, load from the book and win; a mission
// photographed from the command line; the view every chapter and mission
// opens on; the briefing each chapter opens with; the later chapters won as
// their briefings tell; and the last chapter's fire burning on the
// battlefield. A won chapter whose progress cannot be written is told in a
// box over the book and holds for the run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "battle/orders.h"
#include "battle/world_hash.h"
#include "core/mem.h"
#include "core/text.h"
#include "data/canvas.h"
#include "data/palette.h"
#include "data/vfs.h"
#include "datakit/campaign_kit.h"
#include "datakit/trq.h"
#include "gui/msgbox.h"
#include "gui/runtime.h"
#include "ingame/end_screen.h"
#include "ingame/hud.h"
#include "ingame/ingame.h"
#include "render/classic_view.h"
#include "render/world_pass.h"
#include "screens/briefing.h"
#include "screens/drawn_text.h"
#include "screens/gameinfo.h"
#include "screens/options_screen.h"
#include "screens/save_browser.h"
#include "screens/story.h"
#include "support/frontend_walk.h"
#include "support/tempdir.h"
#include "support/walk_battle.h"
#include "units/hostility.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// The main menu's "Play the Adventure" and the kit book's buttons (the book
// dialog fills the canvas).
constexpr int kAdventureX = 320, kAdventureY = 301;
constexpr int kPlayX = 320, kPlayY = 342;
constexpr int kLoadX = 320, kLoadY = 382;
constexpr int kMainMenuExitX = 87, kMainMenuExitY = 432;
constexpr int kNextPageX = 540, kNextPageY = 342;
// Typed on the book, it opens every chapter for the visit.
constexpr const char *kEveryChapterWord = "plumbo";

// The battle frames a run may take before it counts as held for ever.
constexpr int kBattleFrameLimit = 600;

// What the walk notes at the save, to compare after loading it.
struct Noted {
    uint32_t tick = 0;
    uint32_t hash = 0;
};
Noted g_saved;

uint32_t BattleTick()
{
    const GameWorld *w = World_Get();
    return w ? uint32_t(w->missionTick + w->skirmishTick) : 0;
}

int FirstUnitOf(int seat)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int slot = 0; slot < count; ++slot)
        if (units[slot].state == UNIT_ALIVE && units[slot].owner == seat) return slot;
    return -1;
}

bool OnScreen(FrontendWalk &w, ScreenId screen) { return w.App()->screen == screen; }

// The briefing the mission opens with pauses the battle; a click closes it
// and the battle runs.
void CloseTheBriefing(FrontendWalk &walk)
{
    walk.Then("the briefing shows over the paused battle",
              Until([] { return Briefing_IsShown() && InGame_IsPaused(); }), 10)
        .Frames(2)
        .Click(320, 240)
        .Then("a click closes it and the battle runs",
              Until([] { return !Briefing_IsShown() && !InGame_IsPaused(); }), 5);
}

// From the main menu straight into the first chapter, its briefing closed.
void StartTheFirstChapter(FrontendWalk &walk)
{
    walk.WaitScreen(SCREEN_MAIN_MENU)
        .Click(kAdventureX, kAdventureY)
        .WaitScreen(SCREEN_CAMPAIGN, 30)
        .Click(kPlayX, kPlayY)
        .WaitScreen(SCREEN_IN_GAME, 60);
    CloseTheBriefing(walk);
}

// The scripted order: the hero marches on the swordsman at the ford and
// strikes first, and the mission ends won on the end screen; Proceed plays
// the after-movie and opens the book.
void WinAndProceed(FrontendWalk &walk)
{
    walk.Then("the hero attacks the swordsman at the ford",
              [](FrontendWalk &, std::string &why) {
                  const int hero = FirstUnitOf(1), foe = FirstUnitOf(2);
                  if (hero < 0 || foe < 0) {
                      why = "no hero or no enemy";
                      return -1;
                  }
                  return Orders_IssueToUnit(ORDER_ATTACK, hero, 0, 0, foe, 0, 0) == 0 ? 1 : -1;
              })
        .Then("the mission is won", Until([] { return EndScreen_IsOpen() != 0; }), 90)
        .Then("as a victory", Check([](std::string &why) {
                  const GameWorld *w = World_Get();
                  why = "outcome " + std::to_string(w ? w->outcome : 0);
                  return w && w->outcome == 1;
              }))
        .Frames(2)
        .Key(SDL_SCANCODE_RETURN)
        .Then("the after-movie plays", [](FrontendWalk &w, std::string &) { return OnScreen(w, SCREEN_MOVIE); })
        .WaitScreen(SCREEN_CAMPAIGN, 30);
}

// The book turned to the second chapter, its mark kept in options.cfg.
FrontendWalk::Step OnChapterTwoWithItsMark()
{
    return [](FrontendWalk &w, std::string &why) {
        char key[128];
        Story_ProgressKey(Story_PlayerName(), "book of hollows", key, sizeof key);
        const std::string cfg = ReadWholeFile(w.ConfigDir() + "/options.cfg");
        why = "chapter " + std::to_string(Story_CurrentChapter() + 1) + ", options.cfg:\n" + cfg;
        return Story_CurrentChapter() == 1 && cfg.find(std::string(key) + "=1\n") != std::string::npos ? 1 : -1;
    };
}

// Saves under `name` from the open game menu and notes the tick and hash.
void SaveFromTheMenu(FrontendWalk &walk, const std::string &name)
{
    ClickMenuButton(walk, "SaveGame");
    walk.Then("the save browser opens", Until([] { return SaveBrowser_IsOpen() != 0; }), 5)
        .Frames(2)
        .Type(name)
        .Frames(2)
        .Key(SDL_SCANCODE_RETURN)
        .Then("saved, the menu shows again",
              [name](FrontendWalk &w, std::string &) {
                  if (SaveBrowser_IsOpen() || !InGameMenu_IsOpen()) return 0;
                  if (!ReadWholeFile(w.ConfigDir() + "/saves/" + name + ".qvsave").size()) return 0;
                  g_saved.tick = BattleTick();
                  g_saved.hash = WorldHash_Compute();
                  return 1;
              },
              10);
}

// Loads the only save from the book; the battle opens at the saved tick
// with the saved world hash, before its first tick runs.
void LoadFromTheBook(FrontendWalk &walk)
{
    walk.Click(kLoadX, kLoadY)
        .Then("the browser lists the save", Until([] { return SaveBrowser_IsOpen() && SaveBrowser_Count() == 1; }),
              5)
        .Frames(2)
        .Key(SDL_SCANCODE_RETURN)
        .Then("the saved battle opens at its tick with its hash",
              [](FrontendWalk &w, std::string &why) {
                  const GameWorld *world = World_Get();
                  if (!OnScreen(w, SCREEN_IN_GAME) || !world || !world->ready) return 0;
                  const uint32_t hash = WorldHash_Compute();
                  why = "tick " + std::to_string(BattleTick()) + " hash " + std::to_string(hash) + ", saved tick " +
                        std::to_string(g_saved.tick) + " hash " + std::to_string(g_saved.hash);
                  return BattleTick() == g_saved.tick && hash == g_saved.hash && g_saved.tick > 0 ? 1 : -1;
              },
              60);
}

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

// The movies the run played, in order, from its log.
std::string MoviesPlayed(const std::string &err)
{
    std::string movies;
    const std::string mark = "Credits: playing ";
    for (size_t at = err.find(mark); at != std::string::npos; at = err.find(mark, at + 1)) {
        const size_t start = at + mark.size();
        movies += err.substr(start, err.find(' ', start) - start) + "\n";
    }
    return movies;
}

// Every mission the demo offers, as the program finds them: each chapter of
// each book the campaign screen lists, then every other mission header in
// the folder that "--mission" starts from. Files with their ".mqh".
struct Offered {
    std::vector<std::string> files;
    int chapters = 0;
};

Offered OfferedMissions()
{
    Offered out;
    auto add = [&out](const std::string &file) {
        for (const std::string &f : out.files)
            if (Text_EqualNoCase(f.c_str(), file.c_str())) return;
        out.files.push_back(file);
    };
    VFS_SetModList(nullptr, 0);
    VFS_SetReceivedMapDir(nullptr);
    if (VFS_Init(Walk_DemoFolder().c_str()) != 0) return out;
    Story_ForgetBooks();
    for (int b = 0; b < Story_BookCount(); ++b)
        for (int c = 0; c < Story_Book(b)->chapterCount; ++c, ++out.chapters) add(Story_Book(b)->chapters[c].missionFile);
    const std::string folder = "missions/missions/";
    char **names = nullptr;
    int count = 0;
    if (VFS_ListFiles((folder + "*.mqh").c_str(), &names, &count) == 0) {
        for (int i = 0; i < count; ++i) {
            const std::string path = names[i];
            Mem_Free(names[i]);
            add(path.rfind(folder, 0) == 0 ? path.substr(folder.size()) : path);
        }
        Mem_Free(names);
    }
    Story_ForgetBooks();
    VFS_Shutdown();
    return out;
}

// On the first frame the battle screen draws, the local seat's first unit
// (the hero the mission places) stands inside the battle view, at least a
// cell from its edges, where the classic view draws his feet.
FrontendWalk::Step FirstFrameShowsTheHero()
{
    return [](FrontendWalk &w, std::string &why) {
        constexpr int kMargin = 16;
        if (w.App()->screen != SCREEN_IN_GAME || !w.App()->initInGame) return 0;
        GameWorld *world = World_Get();
        const int slot = FirstUnitOf(Units_GetLocalPlayer());
        CanvasRect view{};
        if (!world || slot < 0 || !HUD_GetViewWindowRect(w.App(), &view)) {
            why = "no battle, no unit of the local seat or no battle view";
            return -1;
        }
        const Unit *hero = Units_GetRecord(slot);
        int32_t left = 0, top = 0, right = 0, bottom = 0;
        const ViewBackend *classic = ClassicView_GetBackend();
        classic->screen_to_world(world, w.App(), 0, 0, &left, &top);
        classic->screen_to_world(world, w.App(), view.w, view.h, &right, &bottom);
        // The classic view lifts the ground by half its height.
        const int x = hero->x, y = hero->z - Terrain_GetHeight(world, hero->x, hero->z) / 2;
        why = "the hero's feet at (" + std::to_string(x) + ", " + std::to_string(y) + "), the view shows (" +
              std::to_string(left) + ", " + std::to_string(top) + ") to (" + std::to_string(right) + ", " +
              std::to_string(bottom) + ") on a map of " + std::to_string(world->mapWidth) + " x " +
              std::to_string(world->mapHeight);
        return x - left >= kMargin && right - x >= kMargin && y - top >= kMargin && bottom - y >= kMargin ? 1 : -1;
    };
}

// A text as it reads: its words, one space between them.
std::string Words(const std::string &text)
{
    std::string out;
    bool gap = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            gap = !out.empty();
            continue;
        }
        if (gap) out += ' ';
        gap = false;
        out += c;
    }
    return out;
}

// From the main menu to the book opened at chapter `chapter` (0 the
// first), every chapter opened for the visit by the typed word, and Play.
void PlayChapterFromTheBook(FrontendWalk &walk, int chapter)
{
    walk.WaitScreen(SCREEN_MAIN_MENU)
        .Click(kAdventureX, kAdventureY)
        .WaitScreen(SCREEN_CAMPAIGN, 30)
        .Type(kEveryChapterWord)
        .Frames(2);
    for (int page = 0; page < chapter; ++page) walk.Click(kNextPageX, kNextPageY).Frames(2);
    walk.Then("the book shows chapter " + std::to_string(chapter + 1), Check([chapter](std::string &why) {
                  why = "chapter " + std::to_string(Story_CurrentChapter() + 1);
                  return Story_CurrentChapter() == chapter;
              }))
        .Click(kPlayX, kPlayY);
}

// The first battle frame shows the chapter's briefing over the paused
// battle: "Chapter N", the chapter's title, then its own text, whole.
FrontendWalk::Step FirstFrameShowsTheBriefing(int chapter)
{
    return [chapter](FrontendWalk &w, std::string &why) {
        if (w.App()->screen != SCREEN_IN_GAME || !w.App()->initInGame) return 0;
        std::string text;
        for (int i = 2; i < 8; ++i) text += std::string(Briefing_LineText(i)) + " ";
        why = std::string(Briefing_IsShown() ? "shown" : "not shown") + (InGame_IsPaused() ? ", paused" : "") +
              ": \"" + Briefing_LineText(0) + "\" / \"" + Briefing_LineText(1) + "\" / \"" + Words(text) + "\"";
        char title[128] = "", number[128] = "";
        const bool found = Story_FindChapter(World_Get()->mapName, number, sizeof number, title, sizeof title);
        return found && Briefing_IsShown() && InGame_IsPaused() &&
                       std::string(Briefing_LineText(0)) == "Chapter " + std::to_string(chapter + 1) &&
                       std::string(Briefing_LineText(1)) == title &&
                       Words(text) == Words(KIT_CHAPTER_BRIEFINGS[chapter])
                   ? 1
                   : -1;
    };
}

// The attack order a player's click on the foe gives, as the first chapter's
// walks give it.
int Attack(int target, std::string &why)
{
    const int hero = FirstUnitOf(1);
    if (hero < 0 || target < 0) {
        why = "no hero or no enemy";
        return -1;
    }
    return Orders_IssueToUnit(ORDER_ATTACK, hero, 0, 0, target, 0, 0) == 0 ? 1 : -1;
}

// The enemy's units still standing.
int WatchLeft()
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    int n = 0;
    for (int slot = 0; slot < count; ++slot) n += units[slot].state == UNIT_ALIVE && units[slot].owner == 2;
    return n;
}

// The battle's tally gives the player's seat that many kills.
FrontendWalk::Step HeroKills(int kills)
{
    return Check([kills](std::string &why) {
        const GameWorld *w = World_Get();
        why = "seat 1 kills " + std::to_string(w ? w->seatTallies[1].kills : -1);
        return w && w->seatTallies[1].kills == kills;
    });
}

// The mission ends on the end screen as a victory, with the hero standing.
void WonWithTheHeroStanding(FrontendWalk &walk)
{
    walk.Then("the mission is won", Until([] { return EndScreen_IsOpen() != 0; }), 90)
        .Then("as a victory, the hero standing", Check([](std::string &why) {
                  const GameWorld *w = World_Get();
                  why = "outcome " + std::to_string(w ? w->outcome : 0) + ", hero slot " + std::to_string(FirstUnitOf(1));
                  return w && w->outcome == 1 && FirstUnitOf(1) >= 0;
              }));
}

// The third chapter from the book, its briefing closed, and the hero sent
// to the fire at once.
void SendTheHeroToTheLastHollowsFire(FrontendWalk &walk)
{
    PlayChapterFromTheBook(walk, 2);
    walk.WaitScreen(SCREEN_IN_GAME, 60);
    CloseTheBriefing(walk);
    walk.Then("the hero runs to the fire", [](FrontendWalk &, std::string &why) {
        const int hero = FirstUnitOf(1);
        if (hero < 0) {
            why = "no hero";
            return -1;
        }
        return Orders_IssueToUnit(ORDER_MOVE, hero, 16 * KIT_HOLLOW_FIRE_X + 8, 16 * KIT_HOLLOW_FIRE_Z + 8, -1, 0, 0) == 0
                   ? 1
                   : -1;
    });
}

struct WindowCase {
    const char *name;
    std::vector<std::string> args;  // the window's size and scale mode
};
void PrintTo(const WindowCase &c, std::ostream *os) { *os << c.name; }

}  // namespace

TEST(FrontendCampaign, TheFirstChapterPlayedSavedWonAndLoaded)
{
    g_saved = Noted{};
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_MAIN_MENU)
        .Click(kAdventureX, kAdventureY)
        .Then("the intro plays", [](FrontendWalk &w, std::string &) { return OnScreen(w, SCREEN_MOVIE); })
        .WaitScreen(SCREEN_CAMPAIGN, 30)
        .Then("the book opens at its first chapter", Check([](std::string &why) {
                  why = std::to_string(Story_BookCount()) + " books, chapter " +
                        std::to_string(Story_CurrentChapter() + 1);
                  return Story_BookCount() == 1 && Story_CurrentChapter() == 0;
              }))
        .Click(kPlayX, kPlayY)
        .Then("the movies play", [](FrontendWalk &w, std::string &) { return OnScreen(w, SCREEN_MOVIE); })
        .Then("then the loading screen",
              [](FrontendWalk &w, std::string &) { return OnScreen(w, SCREEN_LOADING); }, 30)
        .WaitScreen(SCREEN_IN_GAME, 60);
    CloseTheBriefing(walk);
    // A save made before the first tick would open with its briefing again,
    // so let the battle run a moment first.
    walk.Then("a moment of battle", Until([] { return BattleTick() >= 30; }), 20);

    // The game menu: the information on its briefing page, the options, and
    // a save; each closes back to the menu, Escape resumes the battle.
    PressGameMenuKey(walk);
    walk.Then("the menu opens over the paused battle",
              Until([] { return InGameMenu_IsOpen() && InGame_IsPaused(); }), 5)
        .Frames(2);
    ClickMenuButton(walk, "GameInfo");
    walk.Then("the information shows the briefing page", Until([] {
                  return GameInfo_IsOpen() && std::string(GameInfo_PageName()) == "Briefing";
              }), 5)
        .Frames(2)
        .Key(SDL_SCANCODE_ESCAPE)
        .Then("it closes back to the menu", Until([] { return !GameInfo_IsOpen() && InGameMenu_IsOpen(); }), 5)
        .Frames(2);
    ClickMenuButton(walk, "Options");
    walk.Then("the options open over the battle", Until([] { return Options_IsOpen() != 0; }), 5)
        .Frames(2)
        .Key(SDL_SCANCODE_ESCAPE)
        .Then("they close back to the menu", Until([] { return !Options_IsOpen() && InGameMenu_IsOpen(); }), 5)
        .Frames(2);
    SaveFromTheMenu(walk, "first");
    walk.Frames(2)
        .Key(SDL_SCANCODE_ESCAPE)
        .Then("Escape resumes the battle", Until([] { return !InGameMenu_IsOpen() && !InGame_IsPaused(); }), 5);

    WinAndProceed(walk);
    walk.Then("the second chapter, its mark in options.cfg", OnChapterTwoWithItsMark());
    LoadFromTheBook(walk);
    walk.Frames(2).CloseWindow();

    WalkResult r = walk.Run({"--fast"}, 240);
    ExpectPassed(r);
    EXPECT_EQ(MoviesPlayed(r.err), "Movies/intro.bik\nMovies/SELVANE.bik\nMovies/" + std::string(KIT_FIRST_MISSION) +
                                       ".bik\nMovies/Post" + KIT_FIRST_MISSION + ".bik\n")
        << r.err;
}

// As a new player would: start the first mission, save from the game menu,
// leave to the main menu, load the save from the book and win.
TEST(FrontendCampaign, ANewPlayerSavesLeavesLoadsAndWins)
{
    g_saved = Noted{};
    FrontendWalk walk;
    StartTheFirstChapter(walk);
    walk.Then("a moment of battle", Until([] { return BattleTick() >= 30; }), 20);
    PressGameMenuKey(walk);
    walk.Then("the menu opens", Until([] { return InGameMenu_IsOpen() != 0; }), 5).Frames(2);
    SaveFromTheMenu(walk, "mine");
    walk.Frames(2).Key(SDL_SCANCODE_ESCAPE).Then("back in the battle", Until([] { return !InGameMenu_IsOpen(); }), 5);
    LeaveBattle(walk);
    walk.Click(kAdventureX, kAdventureY).WaitScreen(SCREEN_CAMPAIGN, 30);
    LoadFromTheBook(walk);
    // The briefing belongs to the mission's start: the loaded battle goes
    // straight on from its tick.
    walk.Then("no briefing over the loaded battle", Check([](std::string &why) {
                  why = Briefing_IsShown() ? "the briefing shows again" : "the battle is paused";
                  return !Briefing_IsShown() && !InGame_IsPaused();
              }))
        .Then("it runs on from the saved tick", Until([] { return BattleTick() > g_saved.tick; }), 10);
    WinAndProceed(walk);
    walk.Then("the second chapter, its mark in options.cfg", OnChapterTwoWithItsMark())
        .Key(SDL_SCANCODE_ESCAPE)
        .WaitScreen(SCREEN_MAIN_MENU)
        .Click(kMainMenuExitX, kMainMenuExitY);
    ExpectPassed(walk.Run({"--fast"}, 240));
}

// The briefing says to strike the lone swordsman down: an attack order, with
// no step toward the ford, wins the chapter.
TEST(FrontendCampaign, TheFirstChapterIsWonByStrikingTheSwordsmanDown)
{
    FrontendWalk walk;
    StartTheFirstChapter(walk);
    walk.Then("the hero attacks the swordsman",
              [](FrontendWalk &, std::string &why) {
                  const int hero = FirstUnitOf(1), foe = FirstUnitOf(2);
                  if (hero < 0 || foe < 0) {
                      why = "no hero or no enemy";
                      return -1;
                  }
                  return Orders_IssueToUnit(ORDER_ATTACK, hero, 0, 0, foe, 0, 0) == 0 ? 1 : -1;
              })
        .Then("the swordsman falls", Until([] { return FirstUnitOf(2) < 0; }), 90)
        .Then("the mission is won", Until([] { return EndScreen_IsOpen() != 0; }), 60)
        .Then("as a victory", Check([](std::string &why) {
                  const GameWorld *w = World_Get();
                  why = "outcome " + std::to_string(w ? w->outcome : 0);
                  return w && w->outcome == 1;
              }))
        .Then("the hero's blade struck him down", HeroKills(1))
        .CloseWindow();
    ExpectPassed(walk.Run({"--fast"}, 110));
}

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

// A newcomer need not scroll to find his hero: every chapter and mission the
// demo offers, started as the program starts it, opens with the local seat's
// first unit in view, at each window shape and scale.
class FrontendCampaignView : public testing::TestWithParam<WindowCase> {};

TEST_P(FrontendCampaignView, EveryChapterAndMissionOpensOnTheHero)
{
    const Offered offered = OfferedMissions();
    ASSERT_GT(offered.chapters, 0) << "the campaign screen lists no chapter";
    ASSERT_GT(offered.files.size(), size_t(offered.chapters)) << "no mission beside the chapters";
    for (const std::string &file : offered.files) {
        SCOPED_TRACE(file);
        FrontendWalk walk;
        walk.Then("the first battle frame shows the hero", FirstFrameShowsTheHero(), 60).CloseWindow();
        std::vector<std::string> args = {"--mission", file};
        args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
        ExpectPassed(walk.Run(args));
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, FrontendCampaignView,
                         testing::Values(WindowCase{"Small", {}},
                                         WindowCase{"Large", {"--width", "1280", "--height", "1024"}},
                                         WindowCase{"LargeFit", {"--scale", "fit", "--width", "1280", "--height", "1024"}}),
                         [](const testing::TestParamInfo<WindowCase> &info) { return info.param.name; });

// Each chapter of the book, played from it, opens on its own briefing.
class FrontendCampaignBriefing : public testing::TestWithParam<int> {};

TEST_P(FrontendCampaignBriefing, EveryChapterOpensOnABriefingOfItsOwn)
{
    const int chapter = GetParam();
    for (int other = 0; other < KIT_BOOK_CHAPTERS; ++other) {
        if (other == chapter) continue;
        EXPECT_NE(Words(KIT_CHAPTER_BRIEFINGS[other]), Words(KIT_CHAPTER_BRIEFINGS[chapter])) << other + 1;
    }
    FrontendWalk walk;
    PlayChapterFromTheBook(walk, chapter);
    walk.Then("the first battle frame shows the chapter's own briefing", FirstFrameShowsTheBriefing(chapter), 60)
        .CloseWindow();
    ExpectPassed(walk.Run({"--fast"}));
}

INSTANTIATE_TEST_SUITE_P(Chapters, FrontendCampaignBriefing, testing::Range(0, KIT_BOOK_CHAPTERS),
                         [](const testing::TestParamInfo<int> &info) { return "Chapter" + std::to_string(info.param + 1); });

// The second chapter as its briefing tells it: the swordsman on the path
// first, then the one by the watch fire; both down by the hero's blade, the
// chapter is won.
TEST(FrontendCampaign, TheWatchOnTheRidgeIsTakenOneAfterTheOther)
{
    FrontendWalk walk;
    PlayChapterFromTheBook(walk, 1);
    walk.WaitScreen(SCREEN_IN_GAME, 60);
    CloseTheBriefing(walk);
    walk.Then("the hero attacks the swordsman on the path",
              [](FrontendWalk &, std::string &why) { return Attack(FirstUnitOf(2), why); })
        .Then("he falls, one of the watch is left", Until([] { return WatchLeft() == 1; }), 90)
        .Then("the hero attacks the one by the fire",
              [](FrontendWalk &, std::string &why) { return Attack(FirstUnitOf(2), why); });
    WonWithTheHeroStanding(walk);
    walk.Then("both fell to the hero", HeroKills(2))
        .CloseWindow();
    ExpectPassed(walk.Run({"--fast"}, 110));
}

// The third chapter as its briefing tells it: the hero sent to the fire at
// once gets there before the torchbearer (at the battle's own pace: the
// race is a matter of seconds).
TEST(FrontendCampaign, TheLastHollowIsReachedBeforeTheTorch)
{
    FrontendWalk walk;
    SendTheHeroToTheLastHollowsFire(walk);
    WonWithTheHeroStanding(walk);
    walk.Then("the hero stands by the fire", Check([](std::string &why) {
                  const Unit *hero = Units_GetRecord(FirstUnitOf(1));
                  const int dx = hero->x / 16 - KIT_HOLLOW_FIRE_X, dz = hero->z / 16 - KIT_HOLLOW_FIRE_Z;
                  why = "the hero at cell (" + std::to_string(hero->x / 16) + ", " + std::to_string(hero->z / 16) + ")";
                  return dx * dx + dz * dz <= KIT_HOLLOW_FIRE_RADIUS * KIT_HOLLOW_FIRE_RADIUS;
              }))
        .CloseWindow();
    ExpectPassed(walk.Run({}, 110));
}

namespace {

// A flame's colour as the frame shows it: red to yellow, with little blue.
bool Flame(uint8_t r, uint8_t g, uint8_t b) { return r >= 190 && g >= 40 && b <= 110 && r > g + 30; }

// The flame pixels the presented frame shows in a box of the battle view,
// its corners in canvas pixels of the view.
int FlamePixels(AppContext *app, SDL_Surface *frame, int x0, int y0, int x1, int y1)
{
    CanvasRect view{}, window{};
    if (!HUD_GetViewRect(&view) || !HUD_GetViewWindowRect(app, &window) || view.w <= 0 || view.h <= 0) return -1;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            uint8_t r, g, b;
            FrontendWalk::Pixel(frame, window.x + int((x + 0.5) * window.w / view.w),
                                window.y + int((y + 0.5) * window.h / view.h), &r, &g, &b);
            n += Flame(r, g, b);
        }
    return n;
}

}  // namespace

// The third chapter's fire stands on the battlefield where the briefing
// sends the hero: with the view on it, the frame shows it burning over its
// cells, and the same box of ground beside it shows no flame.
TEST(FrontendCampaign, TheLastHollowsFireBurnsOnTheBattlefield)
{
    FrontendWalk walk;
    PlayChapterFromTheBook(walk, 2);
    walk.WaitScreen(SCREEN_IN_GAME, 60);
    CloseTheBriefing(walk);
    auto fire = std::make_shared<int>(-1);
    walk.Then("the view on the fire", [fire](FrontendWalk &, std::string &why) {
        GameWorld *world = World_Get();
        for (int i = 0; world && i < world->featureCount; ++i) {
            const FeatureDef *def = Features_GetDef(world->features[i].definition);
            if (def && std::string(def->name) == KIT_CAMPFIRE) *fire = i;
        }
        if (*fire < 0) {
            why = "no fire on the battlefield";
            return -1;
        }
        const FeatureInstance &f = world->features[*fire];
        why = "the fire at (" + std::to_string(f.x) + ", " + std::to_string(f.z) + ")";
        if (f.x / 16 != KIT_HOLLOW_FIRE_X || f.z / 16 != KIT_HOLLOW_FIRE_Z) return -1;
        world->cameraX = ClassicView_ClampScroll(f.x - world->viewWidth / 2, world->mapWidth, world->viewWidth);
        world->cameraZ = ClassicView_ClampScroll(f.z - world->viewHeight / 2, world->mapHeight, world->viewHeight);
        return 1;
    });
    walk.Frames(3).Then("it burns there, and not on the ground beside it", [fire](FrontendWalk &w, std::string &why) {
        int sx = 0, sy = 0;
        if (!Features_ScreenPosition(World_Get(), *fire, &sx, &sy)) {
            why = "the fire is not in the view";
            return -1;
        }
        SDL_Surface *frame = ReadPresentedFrame(w.App());
        if (!frame) {
            why = SDL_GetError();
            return -1;
        }
        // Its 2 x 2 cells and the flames above them; the ground four cells north.
        const int at = FlamePixels(w.App(), frame, sx - 16, sy - 28, sx + 16, sy + 12);
        const int beside = FlamePixels(w.App(), frame, sx - 16, sy - 28 - 64, sx + 16, sy + 12 - 64);
        SDL_FreeSurface(frame);
        why = std::to_string(at) + " flame pixels on the fire at (" + std::to_string(sx) + ", " + std::to_string(sy) +
              "), " + std::to_string(beside) + " on the ground north of it";
        return at >= 40 && beside == 0 ? 1 : -1;
    });
    walk.CloseWindow();
    ExpectPassed(walk.Run({"--fast"}, 110));
}

namespace {

// The text drawn since the recorder started.
drawntext::Recorder *g_drawn;

bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The selected book's mark, 1-based (0 with no book).
int MarkChapter()
{
    const CampaignBook *book = Story_Book(Story_SelectedBook());
    return book ? book->highWater + 1 : 0;
}

// The book is open on this chapter (1-based), the mark at it, and no box.
FrontendWalk::Step OnChapterWithNoBox(int chapter)
{
    return [chapter](FrontendWalk &w, std::string &why) {
        why = "screen " + std::to_string(w.App()->screen) + ", chapter " + std::to_string(Story_CurrentChapter() + 1) +
              ", mark " + std::to_string(MarkChapter()) + ", box \"" + g_MsgBox.message + "\"";
        return w.App()->screen == SCREEN_CAMPAIGN && Story_CurrentChapter() + 1 == chapter &&
                       MarkChapter() == chapter && !MsgBox_IsOpen()
                   ? 1
                   : -1;
    };
}

enum Answer { NO_BOX, ENTER, CLICK_OK };

struct ProgressCase {
    const char *name;
    Answer answer;  // how the box is answered; NO_BOX for a writable folder
    bool longFolder = false;  // a settings folder of 150 characters
};

// A settings folder of 150 characters under a folder of the run's own.
std::string LongSettingsFolder()
{
    static TempDir base;
    std::string folder = base.path();
    while (folder.size() < 150) {
        const size_t room = std::min<size_t>(150 - folder.size() - 1, 40);
        folder += "/" + std::string(room, 'f');
        mkdir(folder.c_str(), 0755);
    }
    return folder;
}
void PrintTo(const ProgressCase &c, std::ostream *os) { *os << c.name; }

class FrontendCampaignProgress : public testing::TestWithParam<ProgressCase> {};

}  // namespace

// The first chapter won, then the program started again on the same
// settings folder. A folder whose options.cfg cannot be written (a folder
// holding a file, which no rename replaces even for root) gets a box over
// the book naming the file; the second chapter stays open for the run and
// is gone at the next start. A writable folder shows no box and keeps it.
TEST_P(FrontendCampaignProgress, AWonChapterIsKeptOrToldOverTheBook)
{
    const ProgressCase c = GetParam();
    const bool writable = c.answer == NO_BOX;
    FrontendWalk walk(c.longFolder ? LongSettingsFolder() : "");
    ASSERT_TRUE(!c.longFolder || walk.ConfigDir().size() == 150) << walk.ConfigDir();
    const std::string options = walk.ConfigDir() + "/options.cfg";
    if (!writable) {
        ASSERT_EQ(mkdir(options.c_str(), 0755), 0) << options;
        FILE *f = std::fopen((options + "/keep").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    walk.Then("record the text drawn", [](FrontendWalk &, std::string &) {
        if (!g_drawn) g_drawn = new drawntext::Recorder;
        return 1;
    });
    StartTheFirstChapter(walk);
    WinAndProceed(walk);
    if (writable) {
        walk.Frames(5).Then("the second chapter is open with no box", OnChapterWithNoBox(2));
    } else {
        const std::string folder = walk.ConfigDir();
        walk.Then("a box over the book names the file",
                  [folder](FrontendWalk &w, std::string &why) {
                      const std::string message = g_MsgBox.message;
                      why = "box open " + std::to_string(MsgBox_IsOpen()) + " \"" + message + "\", screen " +
                            std::to_string(w.App()->screen);
                      return w.App()->screen == SCREEN_CAMPAIGN && MsgBox_IsOpen() &&
                                     message == "Your progress to chapter 2 could not be saved and holds only until "
                                                "you quit: options.cfg in " +
                                                    folder + "/ could not be written."
                                 ? 1
                                 : -1;
                  })
            .Then("forget the text drawn so far",
                  [](FrontendWalk &, std::string &) {
                      g_drawn->Clear();
                      return 1;
                  })
            .Frames(2)
            .Then("the box's words are drawn, whole and within the box", Check([](std::string &why) {
                      // Lines broken inside the folder's name have no blank
                      // between them: compare without blanks.
                      auto blankless = [](std::string text) {
                          std::erase(text, ' ');
                          return text;
                      };
                      const std::string text = g_drawn->Joined();
                      const GUIWidget &root = g_MsgBox.dialog.root;
                      const int64_t left = g_MsgBox.originX + root.x, top = g_MsgBox.originY + root.y;
                      // The box's own lines (the book drawn behind it aside).
                      const std::string message = blankless(g_MsgBox.message);
                      bool within = true;
                      for (const drawntext::Drawn &d : g_drawn->lines)
                          if (d.ink.y >= top && d.ink.y < top + root.h && d.text.size() >= 8 &&
                              Has(message, blankless(d.text)))
                              within = within && d.ink.x >= left && d.ink.x + d.ink.w <= left + root.w;
                      why = "drawn: " + text.substr(0, 600);
                      return Has(blankless(text), message) && within;
                  }))
            .Frames(2)
            .Then("it stays until answered", Check([](std::string &why) {
                      why = "the box closed by itself";
                      return MsgBox_IsOpen() != 0;
                  }));
        if (c.answer == ENTER) {
            walk.Key(SDL_SCANCODE_RETURN);
        } else {
            ClickMessageBoxButton(walk, "Ok");
        }
        // The answer goes to the box alone: no mission starts from it, no
        // page turns.
        walk.Frames(5)
            .Then("answered, the second chapter is open for this run", OnChapterWithNoBox(2));
    }
    // Out to the menu and back: the book keeps the mark, with no box again.
    walk.Key(SDL_SCANCODE_ESCAPE)
        .WaitScreen(SCREEN_MAIN_MENU)
        .Click(kAdventureX, kAdventureY)
        .WaitScreen(SCREEN_CAMPAIGN, 30)
        .Frames(3)
        .Then("the book opens at the second chapter again", OnChapterWithNoBox(2))
        .CloseWindow();
    WalkResult r = walk.Run({"--fast"}, 110);
    ExpectPassed(r);
    const std::string told = "Config: the settings could not be saved to " + options + ": Is a directory\n";
    const std::string story = "Story: chapter 2 is open only until quitting: its progress was not saved\n";
    if (writable) EXPECT_EQ(r.err.find(told), std::string::npos) << r.err;
    // The win's own save names the file and why, and the campaign what it cost.
    else EXPECT_NE(r.err.find(told + story), std::string::npos) << r.err;

    // The next start, on the same settings folder.
    FrontendWalk again(walk.ConfigDir());
    const int opensAt = writable ? 2 : 1;
    again.WaitScreen(SCREEN_MAIN_MENU)
        .Click(kAdventureX, kAdventureY)
        .WaitScreen(SCREEN_CAMPAIGN, 30)
        .Frames(3)
        .Then(writable ? "the book opens at the kept second chapter" : "the book opens at the first chapter",
              OnChapterWithNoBox(opensAt))
        .CloseWindow();
    ExpectPassed(again.Run({"--fast"}, 60));
}

INSTANTIATE_TEST_SUITE_P(Folders, FrontendCampaignProgress,
                         testing::Values(ProgressCase{"Writable", NO_BOX}, ProgressCase{"UnwritableEnter", ENTER},
                                         ProgressCase{"UnwritableClick", CLICK_OK},
                                         ProgressCase{"UnwritableLongFolder", ENTER, true}),
                         [](const testing::TestParamInfo<ProgressCase> &info) { return info.param.name; });

namespace {

// The chapters' terrain world has its palettes: a chapter's load opens
// both and logs no missing file.
void ExpectTheChaptersPalette(const std::string &err)
{
    EXPECT_EQ(err.find("Error opening data/palettes/greenworld"), std::string::npos) << err;
    EXPECT_NE(err.find("LS_LOAD_PALETTE: dominion=greenworld\n"), std::string::npos) << err;
    EXPECT_NE(err.find("LS_LOAD_PALETTE: features dominion=greenworld\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("LS_LOAD_PALETTE: fell back to gameart.pcx"), std::string::npos) << err;
}

// Water as the battle view paints it: blue well above red and green.
bool Water(uint8_t r, uint8_t g, uint8_t b) { return b >= r + 40 && b >= g + 10; }

// The pixels of the presented frame in a box of the battle view (corners in
// canvas pixels of the view) that pass the test.
int ViewPixels(AppContext *app, SDL_Surface *frame, int x0, int y0, int x1, int y1, bool (*test)(uint8_t, uint8_t, uint8_t))
{
    CanvasRect view{}, window{};
    if (!HUD_GetViewRect(&view) || !HUD_GetViewWindowRect(app, &window) || view.w <= 0 || view.h <= 0) return -1;
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, view.h); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, view.w); ++x) {
            uint8_t r, g, b;
            FrontendWalk::Pixel(frame, window.x + int((x + 0.5) * window.w / view.w),
                                window.y + int((y + 0.5) * window.h / view.h), &r, &g, &b);
            n += test(r, g, b);
        }
    return n;
}

// Where the classic view draws a world point, in canvas pixels of the view.
void ViewPoint(GameWorld *world, int x, int z, int *sx, int *sy)
{
    *sx = x - world->cameraX;
    *sy = z - Terrain_GetHeight(world, x, z) / 2 - world->cameraZ;
}

// The torch's flame: orange to yellow, unlike the red of a seat's colours.
bool TorchFlame(uint8_t r, uint8_t g, uint8_t b) { return r >= 180 && g >= 100 && b <= 90 && r > b + 120; }

}  // namespace

// The first chapter as its briefing and picture tell it: a river runs across
// the valley before the foe, blue on the minimap from edge to edge, and the
// ford he keeps shows as water on the battlefield, where the meadow beside
// it shows none.
TEST(FrontendCampaign, TheFirstChaptersFordShowsOnTheFieldAndTheMinimap)
{
    FrontendWalk walk;
    PlayChapterFromTheBook(walk, 0);
    walk.WaitScreen(SCREEN_IN_GAME, 60);
    CloseTheBriefing(walk);
    walk.Then("the minimap shows the river across the valley", Check([](std::string &why) {
        GameWorld *w = World_Get();
        const SDL_PixelFormat *format = UI_GetPixelFormat();
        if (!w || !format || !w->terrainMap.minimap || w->seaLevel <= 0) {
            why = "no minimap, or a valley without water (sea " + std::to_string(w ? w->seaLevel : -1) + ")";
            return false;
        }
        const int index = KitTrq_MinimapIndex(KitMinimapGround::Water);
        const uint8_t *colour = w->terrainPalette.entries[index];
        uint32_t pixels[256];
        Palette_MapToFormat(&w->terrainPalette, format, pixels, -1);
        int rows = 0, meadow = 0;
        for (int z = 0; z < KIT_MISSION_MAP_H; ++z) {
            const uint32_t *row = w->terrainMap.minimap + size_t(z) * w->terrainMap.minimapWidth;
            rows += row[KIT_MISSION_RIVER_X] == pixels[index];
            meadow += row[KIT_MISSION_HERO_X] == pixels[index] || row[KIT_MISSION_FOE_X] == pixels[index];
        }
        why = std::to_string(rows) + " of " + std::to_string(KIT_MISSION_MAP_H) + " rows show water on the river, " +
              std::to_string(meadow) + " on the meadow; water is (" + std::to_string(colour[0]) + ", " +
              std::to_string(colour[1]) + ", " + std::to_string(colour[2]) + ")";
        return rows == KIT_MISSION_MAP_H && meadow == 0 && Water(colour[0], colour[1], colour[2]);
    }));
    walk.Then("the view on the ford", [](FrontendWalk &, std::string &) {
        GameWorld *w = World_Get();
        const int x = 16 * KIT_MISSION_RIVER_X + 8, z = 16 * KIT_MISSION_FORD_Z + 8;
        w->cameraX = ClassicView_ClampScroll(x - w->viewWidth / 2, w->mapWidth, w->viewWidth);
        w->cameraZ = ClassicView_ClampScroll(z - w->viewHeight / 2, w->mapHeight, w->viewHeight);
        return 1;
    });
    walk.Frames(3).Then("the ford shows as water, the meadow west of it does not", [](FrontendWalk &fw, std::string &why) {
        GameWorld *w = World_Get();
        int sx = 0, sy = 0, mx = 0, my = 0;
        ViewPoint(w, 16 * KIT_MISSION_RIVER_X + 8, 16 * KIT_MISSION_FORD_Z + 8, &sx, &sy);
        ViewPoint(w, 16 * (KIT_MISSION_RIVER_X - 8) + 8, 16 * KIT_MISSION_FORD_Z + 8, &mx, &my);
        SDL_Surface *frame = ReadPresentedFrame(fw.App());
        if (!frame) {
            why = SDL_GetError();
            return -1;
        }
        const int ford = ViewPixels(fw.App(), frame, sx - 16, sy - 16, sx + 16, sy + 16, Water);
        const int meadow = ViewPixels(fw.App(), frame, mx - 16, my - 16, mx + 16, my + 16, Water);
        SDL_FreeSurface(frame);
        why = std::to_string(ford) + " water pixels on the ford at (" + std::to_string(sx) + ", " + std::to_string(sy) +
              "), " + std::to_string(meadow) + " on the meadow at (" + std::to_string(mx) + ", " + std::to_string(my) + ")";
        return ford >= 32 * 32 / 2 && meadow == 0 ? 1 : -1;
    });
    walk.CloseWindow();
    WalkResult r = walk.Run({"--fast"}, 110);
    ExpectPassed(r);
    ExpectTheChaptersPalette(r.err);
}

// The last chapter's race as a player who does as told sees it: the view
// the chapter opens on (the player never scrolls) shows the torchbearer
// far down the hollow from the first frames, his torch burning, and shows
// him coming up towards the fire while the hero runs there; the hero wins.
TEST(FrontendCampaign, TheTorchbearerIsSeenComingWithHisTorchWhileTheHeroRuns)
{
    struct Seen {
        int frames = 0, torchFrames = 0, firstZ = -1, lastZ = -1;
        uint32_t firstTick = 0, lastTick = 0;
        std::string where;
    };
    auto seen = std::make_shared<Seen>();
    FrontendWalk walk;
    SendTheHeroToTheLastHollowsFire(walk);
    // Every frame of the race: is he in sight and in the view, his torch burning?
    walk.Then("the race is run, the torchbearer watched", [seen](FrontendWalk &fw, std::string &why) {
        GameWorld *w = World_Get();
        if (!w) return 0;
        if (EndScreen_IsOpen() || w->battleOver) return 1;
        const int torch = FirstUnitOf(2);
        const Unit *u = torch >= 0 ? Units_GetRecord(torch) : nullptr;
        if (!u) {
            why = "no torchbearer";
            return -1;
        }
        int sx = 0, sy = 0;
        ViewPoint(w, u->x, u->z, &sx, &sy);
        const bool inView = sx >= 16 && sx <= w->viewWidth - 16 && sy >= 32 && sy <= w->viewHeight - 16;
        if (!Units_IsVisibleToLocal(u) || !inView) return 0;
        ++seen->frames;
        if (seen->firstZ < 0) seen->firstZ = u->z, seen->firstTick = BattleTick();
        seen->lastZ = u->z;
        seen->lastTick = BattleTick();
        SDL_Surface *frame = ReadPresentedFrame(fw.App());
        if (frame) {
            // The flame is held up beside him, above his feet.
            seen->torchFrames += ViewPixels(fw.App(), frame, sx - 8, sy - 48, sx + 32, sy + 4, TorchFlame) >= 6;
            SDL_FreeSurface(frame);
        }
        seen->where = "at (" + std::to_string(sx) + ", " + std::to_string(sy) + ") of the view";
        return 0;
    }, 60);
    WonWithTheHeroStanding(walk);
    walk.Then("he was seen coming with his torch all the while", Check([seen](std::string &why) {
        const GameWorld *w = World_Get();
        const int end = w ? int(w->endTick) : 0;
        why = std::to_string(seen->frames) + " frames in sight and in view, " + std::to_string(seen->torchFrames) +
              " with his torch burning, from tick " + std::to_string(seen->firstTick) + " at z " +
              std::to_string(seen->firstZ) + " to tick " + std::to_string(seen->lastTick) + " at z " +
              std::to_string(seen->lastZ) + " (the race won at tick " + std::to_string(end) + "), last " + seen->where;
        return seen->frames >= 5 && seen->torchFrames >= seen->frames * 3 / 4 && seen->firstTick <= 60 &&
               int(seen->lastTick) + 30 >= end && seen->firstZ - seen->lastZ >= 24;
    }));
    walk.CloseWindow();
    WalkResult r = walk.Run({}, 110);
    ExpectPassed(r);
    ExpectTheChaptersPalette(r.err);
}
