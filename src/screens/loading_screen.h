// The loading screen (screen 2): runs the world-loading sequence one step a
// frame over a backdrop with a progress bar, then applies a pending save or
// match snapshot and hands a match over to the lockstep before the battle
// (screen 3) starts. In a match it reports its progress to the relay.
#pragma once
#include "base/appcontext.h"

struct BattleSave;

constexpr const char *LOADING_SCREEN_GUI = "data/guis/loadscreen.gui";
constexpr const char *LOADING_SCREEN_MOVIE = "Movies/Gui/Loadscreen.bik";

// Always 0: a missing dialog or movie only makes the screen plainer.
int Loading_Init(AppContext *app);
// The next screen: 2 to stay, 0 main menu, 3 battle, 8 Select Game.
ScreenId Loading_Frame(AppContext *app, float seconds);
void Loading_Shutdown(void);
// The save or match snapshot to apply once the world is loaded; a different
// earlier one is freed, the same one kept.
void Loading_SetPendingSave(BattleSave *save);
int Loading_HasPendingSave(void);

// Whether a key (an SDL scancode) is down now; the message dialog's confirm
// and cancel keys are read through it. NULL restores SDL's keyboard state.
void Loading_SetKeyReader(int (*isDown)(int scancode));  // for tests
// The backdrop movie and the dialog's runtime, NULL without them (tests
// follow the movie's frames and the dialog's texts).
struct BinkPlayerState;
struct GUIRuntime;
const BinkPlayerState *Loading_GetBackdropMovie(void);  // for tests
GUIRuntime *Loading_GetDialog(void);  // for tests
