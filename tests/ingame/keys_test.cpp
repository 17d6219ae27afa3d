// Key bindings: matching under the modifiers, consuming, capturing,
// conflicts, the binding text both ways, overrides, the three built-in
// schemes, and keys.cfg read, written and removed.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ingame/ingame_links.h"
#include "ingame/keys.h"
#include "support/tempdir.h"

namespace {

// One frame of keyboard as the key functions take it: the keys now and the keys one frame earlier,
// indexed by scancode. 512 entries cover SDL's whole scancode range. Both setters return the
// object, so a test can chain them.
struct KeyState {
    uint8_t keys[512] = {};
    uint8_t previous[512] = {};
    // Held since the last frame (in both arrays).
    KeyState &Held(SDL_Scancode code)
    {
        // Set in both arrays, the key counts as held but not as newly pressed, which is how
        // modifiers and leftover keys are modelled.
        keys[code] = previous[code] = 1;
        return *this;
    }
    // Went down this frame.
    KeyState &Down(SDL_Scancode code)
    {
        // The previous array is left alone, so this makes a fresh press only for a key that was
        // not given to Held before.
        keys[code] = 1;
        return *this;
    }
};

// The bindings, the scheme and the custom switch are shared by the whole process, so they are put
// back both before and after a test. Without that, a test that leaves another scheme or an
// override behind would change the results of the next one.
class KeysTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override
    {
        Reset();
        // KeysFileTest inherits this step and installs callbacks that work on this file's globals.
        // They are taken out again so that no later test reads or writes settings through them.
        InGame_SetLinks(nullptr);
    }
    static void Reset()
    {
        Keys_EnsureDefaults();
        Keys_ClearAllCustom();
        Keys_SetScheme(0);
        // Some tests end with custom keys switched off. Overrides would then be stored but not
        // answer, so the switch has to be part of the reset.
        Keys_SetCustomOn(1);
    }
};

TEST_F(KeysTest, MatchingUnderTheModifiers)
{
    constexpr SDL_Scancode LSHIFT = SDL_SCANCODE_LSHIFT, LCTRL = SDL_SCANCODE_LCTRL, LALT = SDL_SCANCODE_LALT,
                           LGUI = SDL_SCANCODE_LGUI;
    // One row is a keyboard state and the slot expected to answer: 0 for the primary binding, 1
    // for the alternate, -1 for neither. Whether an extra modifier spoils a match depends on the
    // binding: Shift does not stop Move, but it does stop TurnBuilding, whose R then belongs to
    // TurnBuildingBack.
    struct Case {
        const char *what;
        int action;
        std::vector<SDL_Scancode> held, down;
        int slot;  // -1 no match
    } cases[] = {
        {"Move by M", KEY_MOVE, {}, {SDL_SCANCODE_M}, 0},
        {"Move with Shift held (Shift either)", KEY_MOVE, {LSHIFT}, {SDL_SCANCODE_M}, 0},
        {"Move with Ctrl held (no Ctrl either)", KEY_MOVE, {LCTRL}, {SDL_SCANCODE_M}, -1},
        {"Move with Alt held", KEY_MOVE, {LALT}, {SDL_SCANCODE_M}, -1},
        {"Move with GUI held", KEY_MOVE, {LGUI}, {SDL_SCANCODE_M}, -1},
        {"Move held from the frame before", KEY_MOVE, {SDL_SCANCODE_M}, {}, -1},
        {"SelectBoats Ctrl+N", KEY_SELECT_BOATS, {LCTRL}, {SDL_SCANCODE_N}, 0},
        {"SelectBoats not with Ctrl+Shift", KEY_SELECT_BOATS, {LCTRL, LSHIFT}, {SDL_SCANCODE_N}, -1},
        {"SelectBoats answers with GUI held", KEY_SELECT_BOATS, {LCTRL, LGUI}, {SDL_SCANCODE_N}, 0},
        {"SelectBoats needs Ctrl", KEY_SELECT_BOATS, {}, {SDL_SCANCODE_N}, -1},
        {"PanLeft's alternate", KEY_PAN_LEFT, {}, {SDL_SCANCODE_A}, 1},
        {"PanLeft with Alt (rules 13)", KEY_PAN_LEFT, {LALT, LCTRL}, {SDL_SCANCODE_LEFT}, 0},
        {"TurnBuildingBack needs Shift", KEY_TURN_BUILDING_BACK, {}, {SDL_SCANCODE_R}, -1},
        {"TurnBuildingBack Shift+R", KEY_TURN_BUILDING_BACK, {SDL_SCANCODE_RSHIFT}, {SDL_SCANCODE_R}, 0},
        {"TurnBuilding plain R not with Shift", KEY_TURN_BUILDING, {LSHIFT}, {SDL_SCANCODE_R}, -1},
        {"SpeedUp on keypad plus", KEY_SPEED_UP, {LCTRL}, {SDL_SCANCODE_KP_PLUS}, 1},
        {"an action outside the table", 61, {}, {SDL_SCANCODE_M}, -1},
    };
    for (const Case &c : cases) {
        // A new state per row keeps one row's keys from leaking into the next.
        KeyState k;
        for (SDL_Scancode code : c.held) k.Held(code);
        for (SDL_Scancode code : c.down) k.Down(code);
        EXPECT_EQ(Keys_MatchAction(c.action, k.keys, k.previous), c.slot) << c.what;
    }
    // The state that gives no match in the table, M down in both frames, still counts as held,
    // because holding is judged from the current array alone.
    KeyState held;
    held.Held(SDL_SCANCODE_M);
    EXPECT_TRUE(Keys_IsHeld(KEY_MOVE, held.keys));
    EXPECT_FALSE(Keys_IsPressed(KEY_MOVE, held.keys, nullptr));  // no previous array: never pressed
    // Null arrays are accepted and read as no key pressed.
    EXPECT_EQ(Keys_MatchAction(KEY_MOVE, nullptr, nullptr), -1);
}

TEST_F(KeysTest, ConsumingClearsOnlyThatActionsKeys)
{
    KeyState k;
    k.Down(SDL_SCANCODE_R).Down(SDL_SCANCODE_M);
    ASSERT_TRUE(Keys_IsPressed(KEY_TURN_BUILDING, k.keys, k.previous));
    // Consuming clears the action's key in the current array, so a later question in the same
    // frame no longer sees it. M went down in the same frame and must survive.
    Keys_ConsumeAction(KEY_TURN_BUILDING, k.keys);
    EXPECT_FALSE(Keys_IsPressed(KEY_TURN_BUILDING, k.keys, k.previous));
    EXPECT_TRUE(Keys_IsPressed(KEY_MOVE, k.keys, k.previous));
}

TEST_F(KeysTest, CapturingANewKey)
{
    char text[64];
    // The result is 1 for a captured binding, 0 while only a modifier is down, and -1 for a key or
    // modifier that is refused. The form captured depends on the action: K with Shift held becomes
    // (Shift)+K for Move, while F1 with Ctrl held becomes a strict Ctrl+F1 for the primary weapon.
    struct Case {
        int action;
        std::vector<SDL_Scancode> held;
        SDL_Scancode down;
        int result;
        const char *binding;  // marked text
    } cases[] = {
        {KEY_MOVE, {SDL_SCANCODE_LSHIFT}, SDL_SCANCODE_K, 1, "(Shift)+K"},
        {KEY_SPEED_UP, {SDL_SCANCODE_LCTRL}, SDL_SCANCODE_EQUALS, 1, "(Ctrl)+(Shift)+="},
        {KEY_WEAPON_PRIMARY, {SDL_SCANCODE_LCTRL}, SDL_SCANCODE_F1, 1, "Ctrl+F1"},
        {KEY_MOVE, {}, SDL_SCANCODE_LSHIFT, 0, ""},  // a modifier alone waits
        {KEY_MOVE, {}, SDL_SCANCODE_5, -1, ""},
        {KEY_MOVE, {SDL_SCANCODE_LALT}, SDL_SCANCODE_K, -1, ""},
        {KEY_MOVE, {SDL_SCANCODE_LGUI}, SDL_SCANCODE_K, -1, ""},
        {KEY_SELECT_BOATS, {SDL_SCANCODE_LGUI}, SDL_SCANCODE_K, 1, "K"},
        // The scheme's own key gives the scheme's exact binding back.
        {KEY_MOVE, {SDL_SCANCODE_LSHIFT}, SDL_SCANCODE_M, 1, "(Shift)+M"},
    };
    for (const Case &c : cases) {
        KeyState k;
        for (SDL_Scancode code : c.held) k.Held(code);
        k.Down(c.down);
        KeyBinding b = 0;
        EXPECT_EQ(Keys_CaptureKey(c.action, k.keys, k.previous, &b), c.result) << c.binding;
        // The binding is compared only after a capture. In the other rows the empty text serves
        // just as the failure message.
        if (c.result == 1) {
            EXPECT_STREQ(Keys_FormatBinding(b, 1, text, sizeof text), c.binding);
        }
    }
}

TEST_F(KeysTest, ConflictsInTheStandardScheme)
{
    int slot = -1;
    // An action does not clash with its own key. TurnBuilding answers to plain R as well, yet it
    // is not reported here, so these two actions may share the key. An unrelated action asking for
    // R, as on the next line, is told about the camera.
    EXPECT_EQ(Keys_FindConflict(KEY_CAMERA_TILT_UP, SDL_SCANCODE_R, &slot), -1);
    EXPECT_EQ(Keys_FindConflict(KEY_SAVE_GAME, SDL_SCANCODE_R, &slot), KEY_CAMERA_TILT_UP);
    EXPECT_EQ(slot, 0);
    // Binding 0 means no key and clashes with nothing, even though many alternates are empty. The
    // slot output may be null.
    EXPECT_EQ(Keys_FindConflict(KEY_MOVE, 0, nullptr), -1);
    EXPECT_EQ(Keys_FindConflict(KEY_MOVE, KEY_CTRL | SDL_SCANCODE_N, nullptr), KEY_SELECT_BOATS);
}

TEST_F(KeysTest, BindingTextsBothWays)
{
    KeyBinding b = 0;
    // Blanks around the text and the case of the names do not matter.
    EXPECT_EQ(Keys_ParseBinding("  ctrl+shift+a \t", &b), 0);
    EXPECT_EQ(b, KEY_CTRL | KEY_SHIFT | SDL_SCANCODE_A);
    // When a modifier is written both plain and in brackets, the bracketed form wins. The next
    // pair has them in the opposite order, so the result does not depend on which comes first.
    EXPECT_EQ(Keys_ParseBinding("(Shift)+Shift+Tab", &b), 0);
    EXPECT_EQ(b, KEY_SHIFT_EITHER | SDL_SCANCODE_TAB);
    EXPECT_EQ(Keys_ParseBinding("Ctrl+(Ctrl)+A", &b), 0);
    EXPECT_EQ(b, KEY_CTRL_EITHER | SDL_SCANCODE_A);
    // Empty text is a valid binding meaning no key. The settings file relies on this to take a key
    // away from an action.
    EXPECT_EQ(Keys_ParseBinding("", &b), 0);
    EXPECT_EQ(b, 0u);
    // A modifier with no key after it is an error, unlike empty text.
    EXPECT_EQ(Keys_ParseBinding("Ctrl+", &b), -1);
    // A name SDL knows is not enough: the keypad Enter key is refused as a binding.
    EXPECT_EQ(Keys_ParseBinding(SDL_GetScancodeName(SDL_SCANCODE_KP_ENTER), &b), -1);
    // The output was 0 before the two failed calls, so this shows that no half-read value, such as
    // the Ctrl flag alone, was written to it.
    EXPECT_EQ(b, 0u);
    // A trailing remark is not stripped but taken as part of the key name, which then matches
    // nothing.
    EXPECT_EQ(Keys_ParseBinding("M # a comment", &b), -1);
    EXPECT_EQ(Keys_ParseBinding(nullptr, &b), -1);

    char text[64];
    const KeyBinding left = KEY_CTRL_EITHER | KEY_SHIFT_EITHER | SDL_SCANCODE_LEFT;
    // With the second argument 1, modifiers that may be held or not are shown in brackets. With 0
    // they are left out, and the same binding reads just Left.
    EXPECT_STREQ(Keys_FormatBinding(left, 1, text, sizeof text), "(Ctrl)+(Shift)+Left");
    EXPECT_STREQ(Keys_FormatBinding(left, 0, text, sizeof text), "Left");
    EXPECT_STREQ(Keys_FormatBinding(0, 1, text, sizeof text), "");
    // Eight bytes hold seven characters and the terminator, so Ctrl+Shift+F1 is cut after Ctrl+Sh.
    EXPECT_STREQ(Keys_FormatBinding(KEY_CTRL | KEY_SHIFT | SDL_SCANCODE_F1, 0, text, 8), "Ctrl+Sh");
}

TEST_F(KeysTest, OverridesDropWhenTheyEqualTheScheme)
{
    // Stop's alternate is already empty: nothing overridden, custom keys on.
    Keys_SetCustomOn(0);
    Keys_SetCustom(KEY_STOP, 1, 0);
    EXPECT_FALSE(Keys_IsCustom(KEY_STOP));
    EXPECT_EQ(Keys_GetCustomOn(), 1);

    Keys_SetCustom(KEY_MOVE, 0, SDL_SCANCODE_K);
    EXPECT_TRUE(Keys_IsCustom(KEY_MOVE));
    EXPECT_EQ(Keys_GetBinding(KEY_MOVE, 0), KeyBinding(SDL_SCANCODE_K));
    EXPECT_EQ(Keys_CountCustom(), 1);
    Keys_SetCustomOn(0);  // overrides kept but not in force
    // With the switch off the scheme's own binding answers, although the override for K is still
    // stored.
    EXPECT_EQ(Keys_GetBinding(KEY_MOVE, 0), KEY_SHIFT_EITHER | SDL_SCANCODE_M);
    Keys_SetCustomOn(1);
    // Capturing the scheme's own Shift+M drops the override again.
    KeyState k;
    k.Held(SDL_SCANCODE_LSHIFT).Down(SDL_SCANCODE_M);
    KeyBinding b = 0;
    // The capture must return the scheme's either-Shift form here. A strict Shift+M would differ
    // from the scheme and be kept as an override below.
    ASSERT_EQ(Keys_CaptureKey(KEY_MOVE, k.keys, k.previous, &b), 1);
    Keys_SetCustom(KEY_MOVE, 0, b);
    EXPECT_FALSE(Keys_IsCustom(KEY_MOVE));

    KeyBindingState saved;
    Keys_SetCustom(KEY_ATTACK, 1, SDL_SCANCODE_X);
    Keys_ExportState(&saved);
    // Both the overrides and the scheme are changed after the export, so the import has to restore
    // each of them for the checks to pass.
    Keys_ClearAllCustom();
    Keys_SetScheme(2);
    Keys_ImportState(&saved);
    EXPECT_EQ(Keys_GetScheme(), 0);
    EXPECT_EQ(Keys_GetBinding(KEY_ATTACK, 1), KeyBinding(SDL_SCANCODE_X));
    // The saved state still holds the Attack override. Its absence after the import shows that a
    // bad scheme number stops the overrides too, not just the scheme.
    saved.scheme = 3;  // refused whole
    Keys_ClearAllCustom();
    Keys_ImportState(&saved);
    EXPECT_FALSE(Keys_IsCustom(KEY_ATTACK));
    // A slot past the alternate reads as no key, and an action past the table gives a null
    // pointer.
    EXPECT_EQ(Keys_GetBinding(KEY_MOVE, 2), 0u);
    EXPECT_EQ(Keys_GetAction(61), nullptr);
}

// The 183 built-in bindings: none clashes with another action's, and each
// one's keys.cfg text reads back to it.
TEST_F(KeysTest, TheBuiltInSchemesAreConsistent)
{
    for (int scheme = 0; scheme < KEY_SCHEME_COUNT; ++scheme) {
        Keys_SetScheme(scheme);
        for (int action = 0; action < KEY_ACTION_COUNT; ++action) {
            // The message looks up only the primary binding, so a -1 in it means the clash lies in
            // the alternate.
            EXPECT_FALSE(Keys_ActionHasConflict(action))
                << Keys_SchemeName(scheme) << " " << Keys_GetAction(action)->name << " clashes with "
                << Keys_FindConflict(action, Keys_GetBinding(action, 0), nullptr);
            for (int slot = 0; slot < 2; ++slot) {
                const KeyBinding b = Keys_GetBinding(action, slot);
                char text[64];
                Keys_FormatBinding(b, 1, text, sizeof text);
                // Many alternates are empty and read back as 0. Starting from a different value
                // proves that the parser writes its output for those as well.
                KeyBinding back = 0xFFFFFFFF;
                EXPECT_EQ(Keys_ParseBinding(text, &back), 0) << text;
                EXPECT_EQ(back, b) << Keys_GetAction(action)->name << " " << text;
                // Only the primary has to be bound; an alternate may be empty.
                if (slot == 0) {
                    EXPECT_NE(b, 0u) << Keys_GetAction(action)->name;
                }
            }
        }
    }
}

TEST_F(KeysTest, TheBattlesQuestions)
{
    KeyState k;
    k.Held(SDL_SCANCODE_LCTRL).Down(SDL_SCANCODE_F6);
    // Starts at a value the call does not produce here, so an output left unwritten would show.
    // With Ctrl held, F6 gives bookmark 1 and sets store to 1.
    int store = -1;
    EXPECT_EQ(Keys_BookmarkPressed(k.keys, k.previous, &store), 1);
    EXPECT_EQ(store, 1);
    KeyState select;
    select.Held(SDL_SCANCODE_LCTRL).Held(SDL_SCANCODE_LSHIFT).Down(SDL_SCANCODE_B);
    const SelectKeyHit hit = Keys_SelectKeyPressed(select.keys, select.previous);
    EXPECT_EQ(hit.kind, 4);
    EXPECT_STREQ(hit.category, "BUILDER");
    EXPECT_EQ(hit.add, 1);
    KeyState pan;
    // Up and Down cancel each other to 0, while Left alone gives -1. The starting 9s show that
    // both outputs are written, the zero included.
    pan.Held(SDL_SCANCODE_LEFT).Held(SDL_SCANCODE_DOWN).Held(SDL_SCANCODE_UP);
    int dx = 9, dy = 9;
    Keys_PanDirection(pan.keys, &dx, &dy);
    EXPECT_EQ(dx, -1);
    EXPECT_EQ(dy, 0);
    KeyState stop;
    stop.Down(SDL_SCANCODE_N);
    EXPECT_EQ(Keys_OrderKeyPressed(stop.keys, stop.previous), 9);
    KeyState move;
    move.Held(SDL_SCANCODE_M).Held(SDL_SCANCODE_LGUI);
    EXPECT_TRUE(Keys_MoveHeld(move.keys));  // GUI keys left out
    KeyState turn;
    turn.Down(SDL_SCANCODE_R);
    // The same press of R is tried twice and only the last argument differs: with 0 it is not
    // taken as turning a building, with 1 it is.
    EXPECT_EQ(Keys_TurnBuildingPressed(turn.keys, turn.previous, 0), 0);
    EXPECT_EQ(Keys_TurnBuildingPressed(turn.keys, turn.previous, 1), 1);

    // Seats 2 and 5 are set. Stepping goes 0, 2, 5 and back to 0, so 0 is a stop of its own after
    // the last seat. From 9, which is not in the mask, the walk starts over at 2.
    const uint32_t mask = 1u << 2 | 1u << 5;
    EXPECT_EQ(Keys_NextSeatInMask(mask, 0), 2);
    EXPECT_EQ(Keys_NextSeatInMask(mask, 2), 5);
    EXPECT_EQ(Keys_NextSeatInMask(mask, 5), 0);
    EXPECT_EQ(Keys_NextSeatInMask(mask, 9), 2);
}

// ---- keys.cfg ----

std::map<std::string, std::string> g_Strings;
std::map<std::string, int> g_Ints;
std::string g_ConfigDir;

// A settings store kept in memory. The callbacks capture nothing, so their data lives in globals
// that SetUp clears.
InGameLinks SettingsLinks()
{
    InGameLinks links{};
    links.getSetting = [](const char *key, const char *fallback) {
        auto it = g_Strings.find(key);
        // The pointer leads into the map's own string and holds only until that key is set again
        // or the map is cleared.
        return it == g_Strings.end() ? fallback : it->second.c_str();
    };
    links.setSetting = [](const char *key, const char *text) { g_Strings[key] = text; };
    links.getSettingInt = [](const char *key, int fallback) {
        auto it = g_Ints.find(key);
        return it == g_Ints.end() ? fallback : it->second;
    };
    links.setSettingInt = [](const char *key, int value) { g_Ints[key] = value; };
    links.configDir = [] { return g_ConfigDir.c_str(); };
    return links;
}

class KeysFileTest : public KeysTest {
protected:
    void SetUp() override
    {
        KeysTest::SetUp();
        g_Strings.clear();
        g_Ints.clear();
        // The folder text carries its trailing slash, as the bad folder in the last test does too.
        g_ConfigDir = dir_.path() + "/";
        links_ = SettingsLinks();
        InGame_SetLinks(&links_);
    }
    // The stream is a temporary, so it is flushed and closed at the end of the statement, and the
    // text is on disk before the next load. An existing file is replaced.
    void Write(const std::string &text) { std::ofstream(dir_.Path("keys.cfg")) << text; }
    std::string Read() { return ReadWholeFile(dir_.Path("keys.cfg")); }
    bool Exists() { return std::ifstream(dir_.Path("keys.cfg")).good(); }

    TempDir dir_;
    InGameLinks links_{};
};

TEST_F(KeysFileTest, EdgeLines)
{
    // Names match in either case, and blanks around them are skipped. Refused are a doubled .alt,
    // the digit 1, a remark after a key, an unknown action and a line without an equals sign. The
    // last line must be split at its first equals sign, since the final one is the key itself.
    Write("# only comments\n"
          "attack.ALT = x\n"
          "Move.alt.alt=K\n"
          "Guard=1\n"
          "Patrol=M # no\n"
          "Stop=\n"
          "\t  Heal = Ctrl+H\n"
          "Nobody=K\n"
          "Load\n"
          "SpeedUp=(Ctrl)+(Shift)+=\n");
    Keys_LoadSettings();
    EXPECT_EQ(Keys_GetBinding(KEY_ATTACK, 1), KeyBinding(SDL_SCANCODE_X));
    EXPECT_EQ(Keys_GetBinding(KEY_ATTACK, 0), KEY_SHIFT_EITHER | SDL_SCANCODE_B);  // the scheme's primary
    EXPECT_FALSE(Keys_IsCustom(KEY_MOVE));
    EXPECT_FALSE(Keys_IsCustom(KEY_GUARD));
    EXPECT_FALSE(Keys_IsCustom(KEY_PATROL));
    EXPECT_TRUE(Keys_IsCustom(KEY_STOP));
    EXPECT_EQ(Keys_GetBinding(KEY_STOP, 0), 0u);
    EXPECT_EQ(Keys_GetBinding(KEY_HEAL, 0), KEY_CTRL | SDL_SCANCODE_H);
    // Equal to the scheme, but read from the file: it stays an override.
    EXPECT_TRUE(Keys_IsCustom(KEY_SPEED_UP));
    // Attack, Stop, Heal and SpeedUp; the refused lines left nothing behind.
    EXPECT_EQ(Keys_CountCustom(), 4);

    Write("# Your own keys\n");
    // A load replaces the overrides instead of adding to them, so a file of comments alone empties
    // the set.
    Keys_LoadSettings();
    EXPECT_EQ(Keys_CountCustom(), 0);
    Write(std::string(300, 'M') + "=K\nMove=K\n");  // an overlong line is read in pieces
    Keys_LoadSettings();
    EXPECT_EQ(Keys_GetBinding(KEY_MOVE, 0), KeyBinding(SDL_SCANCODE_K));
    // The K read just above is still in force here, so the count of 0 below shows that a failed
    // load clears it.
    EXPECT_EQ(Keys_LoadCustomFile(dir_.Path("missing.cfg").c_str()), -1);
    EXPECT_EQ(Keys_CountCustom(), 0);  // cleared even so
}

TEST_F(KeysFileTest, SaveLoadRoundTripAndRemovalAfterTheLastOverride)
{
    Keys_SetScheme(2);
    Keys_SetCustom(KEY_SPEED_UP, 0, KEY_CTRL_EITHER | KEY_SHIFT_EITHER | SDL_SCANCODE_EQUALS);
    Keys_SetCustom(KEY_SPEED_UP, 1, 0);
    // Only the alternate is set, yet the file below also lists Move's primary, (Shift)+Q from the
    // scheme. An overridden action is written with both slots.
    Keys_SetCustom(KEY_MOVE, 1, KEY_CTRL | SDL_SCANCODE_F9);
    // Has to follow the calls above, because setting a custom key switches custom keys on.
    Keys_SetCustomOn(0);
    ASSERT_EQ(Keys_SaveSettings(), 0);
    // The scheme's name and the switch go to the settings store, the overrides to keys.cfg.
    EXPECT_EQ(g_Strings["KeyScheme"], "grid");
    EXPECT_EQ(g_Ints["KeysCustom"], 0);
    const std::string text = Read();
    // SpeedUp was set first but Move is written first, so the order in the file does not follow
    // the order of the calls.
    EXPECT_EQ(text,
              "# Your own keys, over the scheme the options name.\n"
              "# Action=key, and Action.alt for a second key.\n"
              "# Ctrl+ and Shift+ go before a key. In brackets, (Shift)+, the\n"
              "# key answers with it held or not. Nothing after = is no key.\n"
              "Move=(Shift)+Q\nMove.alt=Ctrl+F9\n"
              "SpeedUp=(Ctrl)+(Shift)+=\nSpeedUp.alt=\n");
    EXPECT_FALSE(std::ifstream(dir_.Path("keys.cfg.tmp")).good());

    // Different bytes beforehand, as two stack records hold: an export must
    // write every byte of the record, or equal states compare unequal.
    KeyBindingState before, after;
    std::memset(&before, 0xA5, sizeof before);
    std::memset(&after, 0x5A, sizeof after);
    Keys_ExportState(&before);
    // Back to the first scheme with no overrides, so what the second export holds can only come
    // from the store and the file.
    Reset();
    Keys_LoadSettings();
    Keys_ExportState(&after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(Keys_GetCustomOn(), 0);  // overrides loaded, not in force
    EXPECT_EQ(Keys_GetBinding(KEY_MOVE, 1), 0u);

    Keys_ClearAllCustom();
    // With no override left, saving removes keys.cfg but still writes the scheme to the settings.
    ASSERT_EQ(Keys_SaveSettings(), 0);
    EXPECT_FALSE(Exists());
    EXPECT_EQ(g_Strings["KeyScheme"], "grid");
    EXPECT_EQ(Keys_SaveSettings(), 0);  // no file is no error
}

TEST_F(KeysFileTest, SchemeOptionAndAFolderThatCannotBeWritten)
{
    g_Strings["KeyScheme"] = "GRID";
    Keys_LoadSettings();
    EXPECT_EQ(Keys_GetScheme(), 2);
    // Scheme 2 is in force at this point, so the 0 below shows that an unknown name falls back to
    // the first scheme instead of keeping the current one.
    g_Strings["KeyScheme"] = "qwerty";
    Keys_LoadSettings();
    EXPECT_EQ(Keys_GetScheme(), 0);
    EXPECT_STREQ(Keys_SchemeLabel(7), "Standard");

    // A keys.cfg that cannot be created leaves the old file whole.
    Write("Move=K\n");
    // The callback returns the current text of this global, so changing it is enough to send the
    // save elsewhere.
    g_ConfigDir = dir_.Path("no-such-folder/");
    // An override is needed for the failure to show: with none, saving only removes the file, and
    // a file that is not there is no error.
    Keys_SetCustom(KEY_ATTACK, 0, SDL_SCANCODE_J);
    EXPECT_EQ(Keys_SaveSettings(), -1);
    EXPECT_EQ(Keys_SaveCustomFile(nullptr), -1);
    EXPECT_EQ(Read(), "Move=K\n");
}

}  // namespace
