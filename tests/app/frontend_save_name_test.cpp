// The save browser's name box through the real program, with SDL's own
// events: Backspace tapped faster than the frames come takes a letter a
// tap, and saving under the name of a listed save asks first: No leaves the
// file as it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "battle/battle_save.h"
#include "gui/msgbox.h"
#include "screens/save_browser.h"
#include "support/frontend_walk.h"
#include "support/tempdir.h"
#include "support/walk_battle.h"

namespace {

// Backspace down and up between two frames: the frame never sees it held.
FrontendWalk::Step QuickBackspace()
{
    return [](FrontendWalk &w, std::string &) {
        w.KeyNow(SDL_SCANCODE_BACKSPACE, true);
        w.KeyNow(SDL_SCANCODE_BACKSPACE, false);
        return 1;
    };
}

FrontendWalk::Step TypedNameIs(const std::string &want)
{
    return [want](FrontendWalk &, std::string &why) {
        why = std::string("typed \"") + SaveBrowser_TypedName() + "\", wanted \"" + want + "\"";
        return want == SaveBrowser_TypedName() ? 1 : 0;
    };
}

}  // namespace

TEST(FrontendSaveName, QuickBackspaceTapsCountAndASaveIsNotReplacedUnasked)
{
    FrontendWalk walk;
    auto before = std::make_shared<std::string>();
    const std::string path = walk.ConfigDir() + "/saves/First.qvsave";
    walk.WaitScreen(SCREEN_MAIN_MENU);
    PlaySkirmishUntil(walk, "a second of battle", 60)
        .Then("a save on disk", [path, before](FrontendWalk &, std::string &why) {
            char err[256] = "";
            if (BattleSave_SaveFile(path.c_str(), err, sizeof err) != 0) {
                why = err;
                return 2;
            }
            *before = ReadWholeFile(path);
            return 1;
        });
    PressGameMenuKey(walk);
    walk.Frames(2);
    ClickMenuButton(walk, "SaveGame");
    walk.Then("the browser opens on the save",
              Until([] { return SaveBrowser_IsOpen() && SaveBrowser_Count() == 1; }), 5)
        .Then("its name is typed in", TypedNameIs("First"), 5);
    for (int i = 0; i < 3; ++i) walk.Then("tap Backspace", QuickBackspace()).Frames(2);
    walk.Then("each tap took a letter", TypedNameIs("Fi"), 5)
        .Type("rst")
        .Then("the name again", TypedNameIs("First"), 5)
        .Key(SDL_SCANCODE_RETURN)
        .Then("the browser asks before replacing it", Until([] {
                  return MsgBox_IsOpen() && std::string(g_MsgBox.message) == "Replace 'First'?";
              }),
              5)
        .Then("the file is as it was", Check([path, before](std::string &why) {
                  why = "the save was written before the answer";
                  return ReadWholeFile(path) == *before;
              }));
    ClickMessageBoxButton(walk, "No");
    walk.Then("the question is gone, the browser stays",
              Until([] { return !MsgBox_IsOpen() && SaveBrowser_IsOpen(); }), 5)
        .Frames(5)
        .Then("No left the file as it was", Check([path, before](std::string &why) {
                  why = "the save was replaced";
                  return ReadWholeFile(path) == *before;
              }))
        .CloseWindow();
    ExpectPassed(walk.Run({}, 200));
}
