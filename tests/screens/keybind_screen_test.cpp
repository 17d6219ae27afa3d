// The key bindings screen over the kit's dialog, driven frame by frame with
// synthetic key arrays and the pointer: the conflict prompt, the alternate
// that takes the primary's key, refused keys, Escape while capturing, the
// right click and the custom mark, the summary, the cell text, a short list.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/canvas.h"
#include "datakit/frontend_kit.h"
#include "datakit/gui_demo.h"
#include "datakit/pictures_demo.h"
#include "gui/msgbox.h"
#include "ingame/keys.h"
#include "screens/keybind_screen.h"
#include "support/app_input.h"
#include "support/mount_game.h"

namespace {

// Feeds the key bindings screen one synthetic frame at a time and checks the outcome in the global
// key tables. SetUp resets those tables and mounts a dialog with seven rows; a test opens the
// screen, then sends keys through Tap and pointer clicks through ClickCell, which both go through
// Frame. Frame keeps the previous key array, so a press shows up as a change between two frames.
// The bindings outlive the screen, so they are reset again at the end.
class KeyScreen : public testing::Test {
public:
    void SetUp() override
    {
        Keys_SetScheme(0);
        Keys_ClearAllCustom();
        Keys_SetCustomOn(1);
        Mount(7);
        // Window and canvas have the same size, so a cell's rectangle can be used directly as a
        // pointer position.
        app.windowW = app.canvasW = 640;
        app.windowH = app.canvasH = 480;
        app.focused = 1;
    }
    void TearDown() override
    {
        // Screen and message box are closed while the UI and the mounted files still exist.
        KeyScreen_Close();
        MsgBox_Close();
        Keys_ClearAllCustom();
        Keys_SetScheme(0);
        UI_Shutdown();
        game.reset();
    }
    // Can be called again inside a test to change the number of rows; the UI goes down first and
    // comes back over the new files.
    void Mount(int rows)
    {
        UI_Shutdown();
        KitFileList files;
        KitDemo_AddPictures(files, "");
        KitDemo_AddDialogs(files, "");
        KitFront_Add(files, rows);
        // The old mount is dropped first, because make_unique would otherwise build the new one
        // while the old one still exists.
        game.reset();
        game = std::make_unique<MountedGame>(files);
        ASSERT_TRUE(game->ok());
        ASSERT_EQ(UI_Init(), 0);
    }
    // One frame: the keys held (the rest up), the pointer and its buttons.
    int Frame(std::vector<SDL_Scancode> held = {}, int x = -1, int y = -1, bool left = false, bool right = false)
    {
        FrameInputRecord &in = app.input;
        // The last frame's keys must be saved before the array is cleared, or a held key would
        // look newly pressed.
        std::memcpy(in.previousKeys, in.keys, sizeof in.keys);
        std::memset(in.keys, 0, sizeof in.keys);
        for (SDL_Scancode k : held) in.keys[k] = 1;
        TestInput_Pointer(&app, x, y, left, right);
        return KeyScreen_Frame(&app);
    }
    // The second frame releases the keys, so the same key can be tapped again as a new press.
    void Tap(std::vector<SDL_Scancode> held)
    {
        Frame(held);
        Frame();
    }
    // Clicks the cell (slot 0, 1; -1 the mark) of a shown row.
    void ClickCell(int row, int slot, bool right = false)
    {
        // Stays unset if the row is not shown, so the check on the next line has to stop the
        // click.
        int x, y, w, h;
        ASSERT_EQ(KeyScreen_CellRect(row, slot, &x, &y, &w, &h), 1);
        // Press and release fall on the same spot, two pixels inside the cell, with exactly one
        // button down.
        Frame({}, x + 2, y + 2, !right, right);
        Frame({}, x + 2, y + 2);
    }
    void Open()
    {
        ASSERT_EQ(KeyScreen_Open(), 0);
        Frame();  // the opening press's release
    }

    std::unique_ptr<MountedGame> game;
    AppContext app = {};
};

// A binding without modifier bits, to compare with one masked by KEY_SCANCODE_MASK.
KeyBinding Key(SDL_Scancode code) { return KeyBinding(code); }

}  // namespace

TEST_F(KeyScreen, TheEdgeCasesOfBinding)
{
    // Each case starts on the Orders page of the standard scheme, row 0 is Move.
    const struct {
        const char *name;
        // The lambdas capture nothing, so the fixture is handed to them.
        std::function<void(KeyScreen *t)> run;
    } cases[] = {
        {"a conflict answered yes takes the key from the other action",
         [](KeyScreen *t) {
             // Slot 0 is the primary key and slot 1 the alternate.
             t->ClickCell(0, 0);
             ASSERT_TRUE(KeyScreen_IsCapturing());
             // S already belongs to another action in this scheme, so it raises the prompt instead
             // of binding at once.
             t->Tap({SDL_SCANCODE_S});
             ASSERT_EQ(KeyScreen_PromptKind(), 1);
             EXPECT_NE(std::string(g_MsgBox.message).find("S is already bound to"), std::string::npos)
                 << g_MsgBox.message;
             EXPECT_NE(std::string(g_MsgBox.message).find("Change its binding to Move?"), std::string::npos);
             t->Tap({SDL_SCANCODE_RETURN});
             EXPECT_EQ(KeyScreen_PromptKind(), 0);
             EXPECT_EQ(Keys_GetBinding(KEY_MOVE, 0) & KEY_SCANCODE_MASK, KeyBinding(SDL_SCANCODE_S));
             int slot = 0;
             // A negative answer means no other action holds the key, so S was moved and not
             // merely copied.
             EXPECT_LT(Keys_FindConflict(KEY_MOVE, Keys_GetBinding(KEY_MOVE, 0), &slot), 0);
         }},
        {"a conflict answered no changes nothing",
         [](KeyScreen *t) {
             const KeyBinding before = Keys_GetBinding(KEY_MOVE, 0);
             // Overrides start switched off, so answering no must also leave that switch as it was
             // and store no override.
             Keys_SetCustomOn(0);
             t->ClickCell(0, 0);
             t->Tap({SDL_SCANCODE_S});
             ASSERT_EQ(KeyScreen_PromptKind(), 1);
             t->Tap({SDL_SCANCODE_ESCAPE});
             EXPECT_EQ(Keys_GetBinding(KEY_MOVE, 0), before);
             EXPECT_EQ(Keys_GetCustomOn(), 0);
             EXPECT_EQ(Keys_CountCustom(), 0);
         }},
        {"the alternate that takes the primary's key empties the primary",
         [](KeyScreen *t) {
             t->ClickCell(0, 0);
             t->Tap({SDL_SCANCODE_J});
             EXPECT_EQ(Keys_GetBinding(KEY_MOVE, 0) & KEY_SCANCODE_MASK, Key(SDL_SCANCODE_J));
             // The same key goes to the other slot of the same action. No prompt is answered here:
             // the key just moves from slot 0 to slot 1, and a masked 0 means an empty slot.
             t->ClickCell(0, 1);
             t->Tap({SDL_SCANCODE_J});
             EXPECT_EQ(Keys_GetBinding(KEY_MOVE, 1) & KEY_SCANCODE_MASK, Key(SDL_SCANCODE_J));
             EXPECT_EQ(Keys_GetBinding(KEY_MOVE, 0) & KEY_SCANCODE_MASK, 0u);
         }},
        {"a digit is refused with its reason, then a letter binds",
         [](KeyScreen *t) {
             t->ClickCell(0, 1);
             // The refused digit does not end the capture, so the letter below binds without
             // another click on the cell.
             t->Frame({SDL_SCANCODE_5});
             EXPECT_TRUE(KeyScreen_IsCapturing());
             t->Frame();
             EXPECT_EQ(std::string(KeyScreen_HelpText()), "The digits are reserved for groups\nEsc discards changes");
             t->Tap({SDL_SCANCODE_J});
             EXPECT_FALSE(KeyScreen_IsCapturing());
             EXPECT_EQ(Keys_GetBinding(KEY_MOVE, 1) & KEY_SCANCODE_MASK, Key(SDL_SCANCODE_J));
         }},
        {"Escape while capturing ends the capture; a second leaves and puts the keys back",
         [](KeyScreen *t) {
             const KeyBinding before = Keys_GetBinding(KEY_ATTACK, 1);
             // Set after the screen opened, so it counts as a change of this visit that leaving by
             // Escape has to undo.
             Keys_SetCustom(KEY_ATTACK, 1, Key(SDL_SCANCODE_J));
             t->ClickCell(0, 0);
             t->Tap({SDL_SCANCODE_ESCAPE});
             EXPECT_FALSE(KeyScreen_IsCapturing());
             EXPECT_TRUE(KeyScreen_IsOpen());
             t->Frame({SDL_SCANCODE_ESCAPE});
             EXPECT_FALSE(KeyScreen_IsOpen());
             EXPECT_EQ(KeyScreen_HasSaved(), 0);
             EXPECT_EQ(Keys_GetBinding(KEY_ATTACK, 1), before);
         }},
        {"a right click empties the scheme's key; the mark column puts it back",
         [](KeyScreen *t) {
             const KeyBinding before = Keys_GetBinding(KEY_ATTACK, 0);
             // The scheme must give Attack a key here, or emptying the slot would show nothing.
             ASSERT_NE(before & KEY_SCANCODE_MASK, 0u);
             t->ClickCell(1, 0, true);
             EXPECT_EQ(Keys_GetBinding(KEY_ATTACK, 0) & KEY_SCANCODE_MASK, 0u);
             // An emptied slot is itself an override, unlike an action that simply follows the
             // scheme.
             EXPECT_TRUE(Keys_IsCustom(KEY_ATTACK));
             // Slot -1 clicks the mark, which drops the override and lets the scheme's key show
             // again.
             t->ClickCell(1, -1);
             EXPECT_FALSE(Keys_IsCustom(KEY_ATTACK));
             EXPECT_EQ(Keys_GetBinding(KEY_ATTACK, 0), before);
         }},
        {"another scheme with overrides asks to reset; no keeps them",
         [](KeyScreen *t) {
             // One override is needed for the question to come up when the scheme changes.
             Keys_SetCustom(KEY_MOVE, 1, Key(SDL_SCANCODE_J));
             int x, y, w, h;
             ASSERT_EQ(KeyScreen_CellRect(KeyScreen_RowCount() - 1, 0, &x, &y, &w, &h), 1);
             // The second radio button: right of the first, under the rows.
             const int bottom = y + h;
             for (int px = x - 180; px < x + 200 && KeyScreen_PromptKind() == 0; px += 6) {
                 t->Frame({}, px, bottom + 18, true);
                 t->Frame({}, px, bottom + 18);
                 if (Keys_GetScheme() != 0) break;
             }
             ASSERT_EQ(Keys_GetScheme(), 1);
             ASSERT_EQ(KeyScreen_PromptKind(), 2);
             EXPECT_NE(std::string(g_MsgBox.message).find("is now the default.\nReset to default?"),
                       std::string::npos);
             // Escape answers no, so the override stays in force under the new scheme.
             t->Tap({SDL_SCANCODE_ESCAPE});
             EXPECT_EQ(Keys_GetBinding(KEY_MOVE, 1) & KEY_SCANCODE_MASK, Key(SDL_SCANCODE_J));
         }},
    };
    // The cases share one fixture, so keys are reset before each. A failed ASSERT leaves only the
    // lambda, so the closing calls still run and the next case starts clean.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Keys_SetScheme(0);
        Keys_ClearAllCustom();
        Keys_SetCustomOn(1);
        Open();
        c.run(this);
        KeyScreen_Close();
        MsgBox_Close();
    }
}

TEST_F(KeyScreen, OkKeepsTheChangesAndPagesFollowTheKeyboard)
{
    Open();
    EXPECT_EQ(KeyScreen_Page(), 0);
    Tap({SDL_SCANCODE_TAB});
    EXPECT_EQ(KeyScreen_Page(), 1);
    // From page 1 the two steps back go to 0 and then wrap round to 6, the last of seven; the Tab
    // after them wraps forward to 0.
    Tap({SDL_SCANCODE_LSHIFT, SDL_SCANCODE_TAB});
    Tap({SDL_SCANCODE_LSHIFT, SDL_SCANCODE_TAB});
    EXPECT_EQ(KeyScreen_Page(), 6);
    Tap({SDL_SCANCODE_TAB});
    // Keyboard mode: Down, Right, Space captures the selected slot, Delete empties.
    Tap({SDL_SCANCODE_DOWN});
    Tap({SDL_SCANCODE_RIGHT});
    Tap({SDL_SCANCODE_SPACE});
    EXPECT_TRUE(KeyScreen_IsCapturing());
    Tap({SDL_SCANCODE_J});
    // Down moved from row 0 to row 1 and Right from slot 0 to slot 1, which is the alternate of
    // Attack.
    EXPECT_EQ(Keys_GetBinding(KEY_ATTACK, 1) & KEY_SCANCODE_MASK, Key(SDL_SCANCODE_J));
    Tap({SDL_SCANCODE_DELETE});
    EXPECT_EQ(Keys_GetBinding(KEY_ATTACK, 1) & KEY_SCANCODE_MASK, 0u);
    Tap({SDL_SCANCODE_UP});
    Tap({SDL_SCANCODE_SPACE});
    // J binds to Move without a prompt because Delete has just taken it from Attack. Up kept the
    // selection in the alternate column.
    Tap({SDL_SCANCODE_J});
    EXPECT_EQ(Keys_GetBinding(KEY_MOVE, 1) & KEY_SCANCODE_MASK, Key(SDL_SCANCODE_J));
    // Return saves and leaves within this one frame, and the changed binding is still there
    // afterwards.
    Frame({SDL_SCANCODE_RETURN});
    EXPECT_FALSE(KeyScreen_IsOpen());
    EXPECT_EQ(KeyScreen_HasSaved(), 1);
    EXPECT_EQ(Keys_GetBinding(KEY_MOVE, 1) & KEY_SCANCODE_MASK, Key(SDL_SCANCODE_J));
}

TEST_F(KeyScreen, AShortListScrollsAndPagesByItsRows)
{
    Mount(5);
    Open();
    EXPECT_EQ(KeyScreen_RowCount(), 5);
    Tap({SDL_SCANCODE_DOWN});
    EXPECT_EQ(KeyScreen_SelectedRow(), 1);
    // A page is the five shown rows: the selection goes from 1 to 6, and the first row becomes 6 -
    // 4 = 2.
    Tap({SDL_SCANCODE_PAGEDOWN});
    EXPECT_EQ(KeyScreen_SelectedRow(), 6);
    EXPECT_EQ(KeyScreen_FirstRow(), 2);  // the selection is the last shown row
    Tap({SDL_SCANCODE_PAGEDOWN});
    // The step before reached 11; this one would reach 16 and is held at the last row, so the
    // first shown row is 11 - 4 = 7.
    Tap({SDL_SCANCODE_PAGEDOWN});
    EXPECT_EQ(KeyScreen_SelectedRow(), 11);  // the Orders page holds 12
    EXPECT_EQ(KeyScreen_FirstRow(), 7);
}

// Uses no dialog and so no fixture, which means it has to reset the global key tables itself.
TEST(KeyScreenText, SummaryPagesAndRefusals)
{
    Keys_SetScheme(0);
    Keys_ClearAllCustom();
    char text[128];
    KeyScreen_Summary(text, sizeof text);
    EXPECT_STREQ(text, "Standard: Quorvane' default");
    Keys_SetCustom(KEY_MOVE, 1, Key(SDL_SCANCODE_J));
    Keys_SetCustom(KEY_ATTACK, 1, Key(SDL_SCANCODE_K));
    Keys_SetCustom(KEY_GUARD, 1, Key(SDL_SCANCODE_L));
    // Switched off, the overrides are still counted and the text only gains its ending.
    Keys_SetCustomOn(0);
    KeyScreen_Summary(text, sizeof text);
    EXPECT_STREQ(text, "3 keys override Standard, off");
    Keys_ClearAllCustom();
    Keys_SetScheme(2);
    Keys_SetCustom(KEY_MOVE, 1, Key(SDL_SCANCODE_J));
    Keys_SetCustomOn(1);
    KeyScreen_Summary(text, sizeof text);
    EXPECT_STREQ(text, "1 key overrides Grid");
    Keys_ClearAllCustom();
    Keys_SetScheme(0);

    // The sizes add up to 61. An action added without a place on a page makes the total fall short
    // of KEY_ACTION_COUNT.
    const int sizes[7] = {12, 12, 3, 11, 8, 13, 2};
    int total = 0;
    for (int p = 0; p < 7; ++p) {
        // A null list of size 0 asks for the count alone.
        EXPECT_EQ(KeyScreen_PageActions(p, nullptr, 0), sizes[p]) << p;
        total += sizes[p];
    }
    EXPECT_EQ(total, KEY_ACTION_COUNT);
    EXPECT_EQ(KeyScreen_PageOf(KEY_BOOKMARK_STORE1), 4);
    EXPECT_EQ(KeyScreen_PageOf(KEY_CAMERA_RESET), 3);

    // The previous keys are all up, so a key set in the other array reads as a fresh press.
    uint8_t keys[512] = {}, prev[512] = {};
    keys[SDL_SCANCODE_5] = 1;
    EXPECT_STREQ(KeyScreen_RefusalText(keys, prev), "The digits are reserved for groups");
    keys[SDL_SCANCODE_5] = 0;
    keys[SDL_SCANCODE_KP_ENTER] = 1;
    EXPECT_STREQ(KeyScreen_RefusalText(keys, prev), "Enter is reserved for chat");
    // Keypad Enter is still down here, so this also checks that Alt's reason comes before Enter's.
    keys[SDL_SCANCODE_LALT] = 1;
    EXPECT_STREQ(KeyScreen_RefusalText(keys, prev), "Alt is reserved for debug tools");
    std::memset(keys, 0, sizeof keys);
    EXPECT_STREQ(KeyScreen_RefusalText(keys, prev), "That key cannot be bound");

    // Keypad keys get a short name in the cell, so the longer word must not appear even with two
    // modifiers in front.
    KeyScreen_KeyText(KEY_CTRL | KEY_SHIFT | KeyBinding(SDL_SCANCODE_KP_PLUS), text, sizeof text);
    EXPECT_NE(std::string(text).find("Num +"), std::string::npos) << text;
    EXPECT_EQ(std::string(text).find("Keypad"), std::string::npos) << text;
}
