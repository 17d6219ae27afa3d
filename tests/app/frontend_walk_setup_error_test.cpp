// A battle that could not be set up, as a player meets it through the real
// program: a campaign mission named on the command line whose file does not
// exist, a skirmish started from the lobby with the only opponent removed
// (and the player on no team, so that the lobby lets it start), and a
// skirmish from the command line with a mod whose monarch cannot be read
// (one of a short name, one of 81 characters).
// The battle shows "Setup Error" as its word; its end screen says it is a
// setup error and why, naming the file at fault where there is one, and is
// not the defeat screen; and no replay of it is left among the saves.
#include <gtest/gtest.h>

#include <dirent.h>

#include <functional>
#include <string_view>
#include <memory>
#include <string>
#include <vector>

#include "datakit/mods.h"
#include "ingame/end_screen.h"
#include "ingame/ingame.h"
#include "screens/battle_setup.h"
#include "screens/drawn_text.h"
#include "support/frontend_walk.h"
#include "support/tempdir.h"
#include "support/walk_battle.h"
#include "world/world.h"

namespace {

// The replays the saves folder holds.
std::vector<std::string> Replays(const std::string &folder)
{
    std::vector<std::string> found;
    if (DIR *dir = opendir(folder.c_str())) {
        while (const dirent *e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.size() > 9 && name.compare(name.size() - 9, 9, ".qvreplay") == 0) found.push_back(name);
        }
        closedir(dir);
    }
    return found;
}


struct SetupErrorCase {
    const char *what, *snapshot;
    std::vector<std::string> args;
    // The steps from the first screen into the battle.
    std::function<void(FrontendWalk &)> start;
    // The reason the end screen gives, for the battle's map.
    std::function<std::string(const std::string &map)> reason;
};

// The kit lobby's name button of row 1, which takes the computer player
// out, and the team button of row 0 (canvas pixels).
constexpr int kRow1NameX = 128, kRow1NameY = 93, kRow0TeamX = 345, kRow0TeamY = 71;
// The end screen's panels span these canvas columns.
constexpr int kPanelLeft = 40, kPanelRight = 600;

// Clicks the player's team round to "no team": the lobby starts no battle
// of one team.
int TakeNoTeam(FrontendWalk &w, std::string &why, int &frame)
{
    if (BattleSetup_GetLineup()->slots[0].team == 0) return 1;
    if (frame >= 3 * 5) {
        why = "the team stays " + std::to_string(BattleSetup_GetLineup()->slots[0].team);
        return -1;
    }
    switch (frame++ % 3) {
    case 0: w.PointAt(kRow0TeamX, kRow0TeamY); break;
    case 1: w.ButtonNow(true); break;
    default: w.ButtonNow(false); break;
    }
    return 0;
}

// A mod folder's name of 81 characters (its id keeps the first 63).
constexpr const char *kLongModName =
    "Junk Monarch Of The Eastern Marches And Every Hill Fort Between The Two Red Fords";
static_assert(std::char_traits<char>::length(kLongModName) == 81);

// A mod root of its own holding a mod whose monarch's definition cannot be
// read, made once; the demo folder stays as it is.
const std::string &BrokenMonarchMods()
{
    static TempDir dir;
    static bool made = false;
    if (!made) {
        made = true;
        std::string err;
        for (const char *folder : {"Junk Monarch", kLongModName})
            if (KitMod_MakeBroken(dir.path(), folder, "monarch.qar", KitModFault::JunkMonarch, &err) != 0)
                ADD_FAILURE() << err;
    }
    return dir.path();
}

// A skirmish from the command line with a mod whose monarch does not read:
// the reason names the definition and its mod.
SetupErrorCase BrokenMonarch(const char *what, const char *snapshot, const char *id, const char *folder)
{
    return {what,
            snapshot,
            {"--mod-root", BrokenMonarchMods(), "--mods", id, "--skirmish", "--map", "Greenvale"},
            [](FrontendWalk &) {},
            [folder](const std::string &) {
                return std::string("The definition units/selmonarch.uvd of the mod archive '") + folder +
                       "/monarch.qar' could not be read";
            }};
}

// Made when the test runs: the mods' folder is made then.
const std::vector<SetupErrorCase> &Cases()
{
    static const std::vector<SetupErrorCase> cases = {
    {"a mission whose map does not exist", "setup_error_mission",
     {"--mission", "nosuch.mqh"},
     [](FrontendWalk &) {},
     // The mission file itself is named: the terrain it never got to is not the cause.
     [](const std::string &map) { return "The file '" + map + ".mqh' could not be read"; }},
    {"a skirmish with one player", "setup_error_skirmish",
     {},
     [](FrontendWalk &walk) {
         walk.WaitScreen(SCREEN_MAIN_MENU)
             .Click(kWalkMachineX, kWalkMachineY)
             .WaitScreen(SCREEN_SKIRMISH_LOBBY)
             .Then("the lobby seats the player and one computer", Check([](std::string &why) {
                       const BattleLineup *l = BattleSetup_GetLineup();
                       int seated = 0;
                       for (const LineupSlot &slot : l->slots) seated += slot.kind != LINEUP_EMPTY;
                       why = std::to_string(seated) + " seats taken";
                       return seated == 2 && l->slots[0].kind == LINEUP_HUMAN && l->slots[1].kind == LINEUP_COMPUTER;
                   }))
             .Click(kRow1NameX, kRow1NameY)
             .Frames(2)
             .Then("the computer has left", Check([](std::string &why) {
                       why = "row 1 is still taken";
                       return BattleSetup_GetLineup()->slots[1].kind == LINEUP_EMPTY;
                   }))
             .Then("the player takes no team",
                   [frame = 0](FrontendWalk &w, std::string &why) mutable { return TakeNoTeam(w, why, frame); })
             .Click(kWalkLobbyPlayX, kWalkLobbyButtonY);
     },
     [](const std::string &map) { return "Fewer than two monarchs could be placed on map '" + map + "'"; }},
    BrokenMonarch("a mod whose monarch is junk", "setup_error_monarch_junk", "junk-monarch", "Junk Monarch"),
    // A mod of an 81-character name: the reason takes lines of its own.
    BrokenMonarch("a mod of a long name whose monarch is junk", "setup_error_monarch_long_name",
                  "junk-monarch-of-the-eastern-marches-and-every-hill-fort-between", kLongModName),
    };
    return cases;
}

}  // namespace

class FrontendWalkSetupError : public testing::TestWithParam<int> {};

TEST_P(FrontendWalkSetupError, TheEndScreenSaysWhyAndNoReplayIsLeft)
{
    const SetupErrorCase &c = Cases()[size_t(GetParam())];
    SCOPED_TRACE(c.what);
    auto drawn = std::make_shared<drawntext::Recorder>();  // the walk's program is a fork: it records too
    auto map = std::make_shared<std::string>();
    FrontendWalk walk;
    c.start(walk);
    walk.WaitScreen(SCREEN_IN_GAME, 60)
        .Then("the battle's word is \"Setup Error\"", [map](FrontendWalk &, std::string &why) {
            const GameWorld *w = World_Get();
            const char *word = InGame_GetBigWord();
            if (!w || !word) return 0;
            *map = w->mapName;
            why = std::string("the word is \"") + word + "\"";
            return std::string(word) == "Setup Error" ? 1 : -1;
        })
        .Then("the end screen opens", Until([] { return EndScreen_IsOpen() != 0; }), 30)
        .Then("clear what was drawn", [drawn](FrontendWalk &, std::string &) {
            drawn->Clear();
            return 1;
        })
        .Frames(2)
        .Then("it says it is a setup error, and why", [drawn, map, c](FrontendWalk &, std::string &why) {
            // The reason may take several lines: read whole across them,
            // blanks aside, every line within the panels' width.
            auto blankless = [](std::string text) {
                std::erase(text, ' ');
                return text;
            };
            const std::string reason = c.reason(*map);
            std::string all;
            bool within = true;
            for (const drawntext::Drawn &d : drawn->lines) {
                all += blankless(d.text);
                within = within && d.ink.x >= kPanelLeft && d.ink.x + d.ink.w <= kPanelRight;
            }
            const bool title = drawn->Find("Setup Error"), said = all.find(blankless(reason)) != std::string::npos,
                       defeat = drawn->Find("Defeat") || drawn->Find("Victory");
            why = "wanted \"Setup Error\" and \"" + reason + "\" whole within the panels and no \"Defeat\"; drew:";
            for (const drawntext::Drawn &d : drawn->lines) why += " \"" + d.text + "\" " + drawntext::Show(d.ink);
            return title && said && within && !defeat ? 1 : -1;
        })
        .Then("snapshot", SaveFrame(c.snapshot))
        .Key(SDL_SCANCODE_ESCAPE)
        .WaitScreen(SCREEN_MAIN_MENU)
        .CloseWindow();
    ExpectPassed(walk.Run(c.args));
    EXPECT_EQ(Replays(walk.ConfigDir() + "/saves"), std::vector<std::string>{});
}

std::string CaseName(const testing::TestParamInfo<int> &info)
{
    static const char *const kNames[] = {"MissingMission", "OnePlayer", "JunkMonarch", "JunkMonarchOfALongName"};
    return kNames[info.param];
}

// A case a process: each plays the program to its end screen.
INSTANTIATE_TEST_SUITE_P(Cases, FrontendWalkSetupError, testing::Range(0, 4), CaseName);
