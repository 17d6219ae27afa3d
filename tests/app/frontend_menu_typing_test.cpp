// What the player types goes to one place, through the real program
// (support/frontend_walk.h): a name typed into the game menu's save dialog
// and the Enter that saves go to the dialog alone, never to the battle's
// chat line behind it; and the game menu does not open over a chat line
// being typed, so one Escape closes one of them. The match's side of it is
// in frontend_multiplayer_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "ingame/messages.h"
#include "screens/ingame_menu.h"
#include "screens/save_browser.h"
#include "support/frontend_walk.h"
#include "support/walk_battle.h"

namespace {

// The game menu's save dialog, opened by a click on the menu's Save, with
// the name it offers (the newest save's, or none).
FrontendWalk &OpenTheSaveDialog(FrontendWalk &walk, const std::string &offered)
{
    ClickMenuButton(walk, "SaveGame");
    return walk.Then("the save dialog offers \"" + offered + "\"", [offered](FrontendWalk &, std::string &why) {
        why = std::string("it offers \"") + (SaveBrowser_IsOpen() ? SaveBrowser_TypedName() : "(closed)") + "\"";
        return SaveBrowser_IsOpen() && offered == SaveBrowser_TypedName() ? 1 : 0;
    }, 5);
}

// Types into the open save dialog and presses Enter: the dialog saves under
// the name and gives way to the menu; the chat line stays closed and sends
// nothing.
FrontendWalk &TypeAndSave(FrontendWalk &walk, const std::string &typed, const std::string &name)
{
    return walk.Type(typed)
        .Frames(1)
        .Key(SDL_SCANCODE_RETURN)
        .Then("the dialog closes onto the menu", Until([] { return !SaveBrowser_IsOpen() && InGameMenu_IsOpen(); }), 5)
        .Then("the battle is saved as \"" + name + "\"",
              [name](FrontendWalk &w, std::string &why) {
                  const std::string path = w.ConfigDir() + "/saves/" + name + ".qvsave";
                  why = path + " is not there";
                  return ReadWholeFile(path).empty() ? -1 : 1;
              })
        .Frames(2)
        .Then("the chat stays closed", ChatStaysClosed("typing \"" + typed + "\" and Enter in the save dialog"));
}

}  // namespace

// A skirmish: a line typed into the chat keeps the menu's key (the menu
// does not open over it) and Escape closes the line alone. Then the menu's
// Save, "q7" and Enter saves "q7"; Save again, "x" and Enter saves "q7x"
// (the dialog offers the newest name). Neither Enter opens or sends the
// chat, and Escape then closes the menu, with the chat still closed.
TEST(FrontendMenuTyping, TheSaveDialogsTypingStaysOutOfTheChat)
{
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_MAIN_MENU);
    PlaySkirmishUntil(walk, "a second of battle", 60)
        .Key(SDL_SCANCODE_RETURN)
        .Then("the chat line opens", Until([] { return Chat_IsOpen() != 0; }), 5)
        .Type("hi")
        .Frames(1);
    PressGameMenuKey(walk);
    walk.Frames(2)
        .Then("the chat keeps the menu's key", Check([](std::string &why) {
                  int caret = 0;
                  const std::string text = Chat_GetText(&caret);
                  why = std::string("menu ") + (InGameMenu_IsOpen() ? "open" : "closed") + ", chat line \"" + text + "\"";
                  return !InGameMenu_IsOpen() && Chat_IsOpen() && text == "hi";
              }))
        .Key(SDL_SCANCODE_ESCAPE)
        .Frames(1)
        .Then("Escape closes the chat line alone", ChatStaysClosed("Escape in the chat line"))
        .Then("and no menu", Check([](std::string &why) {
                  why = "the menu is open";
                  return !InGameMenu_IsOpen();
              }));
    PressGameMenuKey(walk);
    walk.Frames(2);
    OpenTheSaveDialog(walk, "");
    TypeAndSave(walk, "q7", "q7");
    OpenTheSaveDialog(walk, "q7");
    TypeAndSave(walk, "x", "q7x")
        .Key(SDL_SCANCODE_ESCAPE)
        .Then("Escape closes the menu", Until([] { return !InGameMenu_IsOpen(); }), 5)
        .Frames(2)
        .Then("the chat is still closed", ChatStaysClosed("Escape in the menu"))
        .CloseWindow();
    ExpectPassed(walk.Run({}, 200));
}
