// A settings folder the program cannot write, walked through the real
// program: the screen that saves says so over itself, closes only once the
// player has read it, and what was set stays in force for the run. The
// files are folders here: no rename replaces a folder, whoever runs it
// (the tests run as root, where a read-only folder would still be written).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "gui/msgbox.h"
#include "ingame/keys.h"
#include "media/music.h"
#include "screens/drawn_text.h"
#include "screens/keybind_screen.h"
#include "screens/options_screen.h"
#include "support/frontend_walk.h"
#include "support/walk_battle.h"

namespace {

// The kit's main menu and options dialog (canvas pixels), as the other walks
// use them.
constexpr int kOptionsX = 553, kOptionsY = 434;
constexpr int kTabY = 62;
int TabX(int tab) { return 170 + 102 * tab; }
constexpr int kOkX = 470, kOkY = 412;
constexpr int kMusicIncX = 392, kMusicIncY = 156;

// The text drawn since the recorder started.
drawntext::Recorder *g_drawn;

bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// A box over the named screen tells the player the save failed, naming the
// file(s); the screen is still open behind it.
FrontendWalk::Step TheBoxSays(const std::string &files, bool keyScreen)
{
    return [files, keyScreen](FrontendWalk &w, std::string &why) {
        const std::string message = g_MsgBox.message;
        why = "box open " + std::to_string(MsgBox_IsOpen()) + " \"" + message + "\", screen " +
              std::to_string(w.App()->screen) + ", key screen " + std::to_string(KeyScreen_IsOpen());
        if (!MsgBox_IsOpen() || w.App()->screen != SCREEN_OPTIONS || !Options_IsOpen()) return 0;
        if (keyScreen != (KeyScreen_IsOpen() != 0)) return 0;
        return Has(message, "could not be saved and hold only until you quit: " + files + " in ") ? 1 : 0;
    };
}

// Forgets the text drawn so far.
FrontendWalk::Step ForgetDrawn()
{
    return [](FrontendWalk &, std::string &) {
        g_drawn->Clear();
        return 1;
    };
}

int MusicPercent() { return Options_VolumeToPercent(Music_GetVolume()); }

}  // namespace

TEST(FrontendSettings, AFolderThatCannotBeWrittenIsToldOnTheScreenThatSaves)
{
    FrontendWalk walk;
    // options.cfg and keys.cfg are folders, each with a file in it.
    for (const char *name : {"options.cfg", "keys.cfg"}) {
        const std::string dir = walk.ConfigDir() + "/" + name;
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0) << dir;
        FILE *f = std::fopen((dir + "/keep").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    auto drawnSays = [](const std::string &words) {
        return [words](FrontendWalk &, std::string &why) {
            const std::string text = g_drawn->Joined();
            why = "drawn: " + text.substr(0, 400);
            return Has(text, words) ? 1 : 0;
        };
    };
    walk.Then("record the text drawn",
              [](FrontendWalk &, std::string &) {
                  if (!g_drawn) g_drawn = new drawntext::Recorder;
                  return 1;
              })
        .WaitScreen(SCREEN_MAIN_MENU)
        .Click(kOptionsX, kOptionsY)
        .WaitScreen(SCREEN_OPTIONS)
        .Click(TabX(OPTIONS_TAB_MUSIC), kTabY)
        .Frames(1);
    for (int i = 0; i < 3; ++i) walk.Click(kMusicIncX, kMusicIncY);
    walk.Then("the music is at 53 %", Until([] { return MusicPercent() == 53; }), 5)
        .Click(kOkX, kOkY)
        // Ok: the options stay open under a box that names the file.
        .Then("the options say options.cfg could not be saved", TheBoxSays("options.cfg", false), 5)
        .Then("forget the text drawn so far", ForgetDrawn())
        .Frames(2)
        .Then("the box is drawn", drawnSays("Your settings could not be saved"), 5)
        .Frames(2)
        .Then("still open: nothing closed the screen behind the box", TheBoxSays("options.cfg", false), 1)
        .Key(SDL_SCANCODE_RETURN)
        .WaitScreen(SCREEN_MAIN_MENU)
        .Then("the music stays at 53 % for this run", Check([](std::string &why) {
                  why = std::to_string(MusicPercent()) + " %";
                  return MusicPercent() == 53 && !MsgBox_IsOpen();
              }))
        // Key Binds: Move's alternate to J, then Ok (Enter).
        .Click(kOptionsX, kOptionsY)
        .WaitScreen(SCREEN_OPTIONS);
    BindMoveAlternateToJ(OpenKeyBinds(walk))
        .Frames(2)
        .Key(SDL_SCANCODE_RETURN)
        .Then("the key screen says neither file could be saved", TheBoxSays("keys.cfg and options.cfg", true), 5)
        .Then("forget the text drawn so far", ForgetDrawn())
        .Frames(2)
        .Then("the box is drawn", drawnSays("Your keys could not be saved"), 5)
        .Key(SDL_SCANCODE_RETURN)
        .Then("the key screen closes with its keys kept",
              Until([] { return !KeyScreen_IsOpen() && KeyScreen_HasSaved() && Options_IsOpen() && !MsgBox_IsOpen(); }),
              5)
        .Then("J is bound for this run", Check([](std::string &why) {
                  why = "Move alternate " + std::to_string(Keys_GetBinding(KEY_MOVE, 1));
                  return MoveAltIsJ();
              }))
        .Frames(2)
        // Cancel after kept keys saves the key options: that fails too.
        .Key(SDL_SCANCODE_ESCAPE)
        .Then("the options say options.cfg could not be saved", TheBoxSays("options.cfg", false), 5)
        .Key(SDL_SCANCODE_ESCAPE)
        .WaitScreen(SCREEN_MAIN_MENU)
        .Then("the keys and the music hold", Check([](std::string &why) {
                  why = std::to_string(MusicPercent()) + " %, Move alternate " +
                        std::to_string(Keys_GetBinding(KEY_MOVE, 1));
                  return MoveAltIsJ() && MusicPercent() == 53;
              }))
        .CloseWindow();
    WalkResult r = walk.Run();
    ExpectPassed(r);
    // The log names each file and the reason.
    const std::string options = walk.ConfigDir() + "/options.cfg", keys = walk.ConfigDir() + "/keys.cfg";
    EXPECT_NE(r.err.find("Config: the settings could not be saved to " + options + ": Is a directory\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Keys: the key bindings could not be saved to " + keys + ": Is a directory\n"),
              std::string::npos)
        << r.err;
}
