// The end screen that replaces a finished battle: the local side's victory
// dialog or the defeat dialog, one row of statistics per player that built
// units, who won (in a "Winner" label, when the dialog has one), and buttons
// back to the menu, to the skirmish setup or on through the campaign. A
// battle that could not be set up shows the defeat dialog titled with its
// outcome word ("Setup Error") and the reason in the "Winner" label.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/appcontext.h"

struct GameWorld;

constexpr int END_SCREEN_ROWS = 8;
constexpr int END_SCREEN_ROW_FIELDS = 7;  // Logo, PlayerName, UnitsBuilt, Kills, Losses, Time, Score

int EndScreen_Open(AppContext *app, GameWorld *world);  // 0, or -1 when the dialog cannot be loaded
int EndScreen_IsOpen(void);
// The next screen: 3 to stay, 0 main menu, 1 skirmish setup, 4 movie
// screen, 6 campaign screen.
ScreenId EndScreen_Frame(AppContext *app, GameWorld *world);
ScreenId EndScreen_Press(const char *buttonName);
void EndScreen_Close(void);

// What tests read back.
struct EndScreenRowView {
    int shown;
    const char *name;
    const char *values[5];  // units built, kills, losses, time, score
    int logoW, logoH;
};
const char *EndScreen_DialogPath(void);  // for tests
int EndScreen_GetRow(int row, EndScreenRowView *out);  // for tests
const char *EndScreen_EnterButton(void);  // for tests
const char *EndScreen_EscapeButton(void);  // for tests
const char *EndScreen_LastSound(void);  // for tests
// The help text of a widget of the dialog ("" when none).
const char *EndScreen_WidgetHelp(const char *name);  // for tests
// The key state the screen reads (SDL's by default); NULL restores it.
void EndScreen_SetKeyReader(int (*isDown)(int scancode));  // for tests
