/*
 * Runs the menu over the battle. A frame turns a click or a key into a button name, and
 * InGameMenu_Press acts on it and returns the screen to go to, SCREEN_IN_GAME meaning stay.
 * Options, game information and the save browser run inside the menu: a flag in the menu state
 * sends the frame to them until they finish. A restart or a chosen save leaves its setup in a
 * separate record, which outlives the menu and is taken once through InGameMenu_TakePendingLoad.
 * Outside a lockstep match the battle is paused while the menu is open, and closing restores the
 * earlier pause state.
 */
#include "screens/ingame_menu.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "base/platform.h"
#include "battle/battle_save.h"
#include "core/text.h"
#include "data/canvas.h"
#include "data/font.h"
#include "gui/dialog.h"
#include "gui/pointer.h"
#include "gui/runtime.h"
#include "ingame/hud.h"
#include "ingame/ingame.h"
#include "ingame/ingame_links.h"
#include "ingame/replay_control.h"
#include "media/soundclass.h"
#include "screens/gameinfo.h"
#include "screens/loading_screen.h"
#include "screens/options_screen.h"
#include "screens/save_browser.h"
#include "world/world.h"

namespace {

constexpr const char *kHelpFont = "data/fonts/b_times new roman (100b)";
// Indexed by the menu kind, so the order has to follow the INGAME_MENU_ values.
constexpr const char *kMenuFiles[3] = {"data/guis/f2menusingleplayer.gui", "data/guis/f2menuskirmish.gui",
                                       "data/guis/f2menumultiplayer.gui"};

enum { SUB_NONE = 0, SUB_OPTIONS = 1, SUB_GAMEINFO = 2, SUB_BROWSER = 3 };

struct MenuState {
    int open;
    AppContext *app;
    GUIDialog dialog;
    GUIRuntime *runtime;
    int originX, originY;
    char path[128];
    Font *helpFont;
    char enterButton[32], escapeButton[32];
    int enterHeld, escapeHeld;
    int pausedBefore;
    int options, gameInfo, browser;
    // The left button's press seen by the menu: one held when the menu
    // opened (its key pressed during a click) is let go of over it in vain.
    PointerHold left;
};

// Kept apart from MenuState because InGameMenu_Close resets that before the loading screen is
// reached.
struct PendingLoad {
    int pending;
    BattleLineup lineup;
    char mapName[96];
    char worldName[32];
};

MenuState s_menu;
PendingLoad s_pending;

// Keys come from the frame's input record, as every screen reads them.
int (*s_isDown)(int) = Platform_KeyHeld;

bool InMatch() { return InGame_Links().lockstepActive() != 0; }
bool Watching() { return InGame_Links().lockstepWatching() != 0; }

void FreeDialog()
{
    if (s_menu.runtime) GUIRuntime_Free(s_menu.runtime);
    s_menu.runtime = nullptr;
    GUIDialog_Free(&s_menu.dialog);
}

// The root panel's sound entry holds "#"-separated pairs of a key name and
// the button it presses.
void ReadKeyButtons()
{
    // Buttons of the previous dialog are forgotten first, so a key its successor does not name
    // does nothing. For example, "#Enter#Resume#Esc#Exit" splits into Enter, Resume, Esc, Exit and
    // gives two pairs.
    s_menu.enterButton[0] = s_menu.escapeButton[0] = 0;
    char copy[GUI_NAME_SIZE];
    Text_Copy(copy, sizeof copy, s_menu.dialog.root.sound);
    // Pointers into copy, where each "#" becomes a terminator; the names are copied out before it
    // goes out of scope.
    char *fields[GUI_NAME_SIZE / 2];
    int count = 0;
    char *p = copy;
    while (*p == '#') ++p;
    while (*p && count < int(sizeof fields / sizeof fields[0])) {
        fields[count++] = p;
        char *mark = std::strchr(p, '#');
        if (!mark) break;
        *mark = 0;
        p = mark + 1;
    }
    // A last name without a partner is ignored.
    for (int i = 0; i + 1 < count; i += 2) {
        if (Text_EqualNoCase(fields[i], "Enter"))
            Text_Copy(s_menu.enterButton, sizeof s_menu.enterButton, fields[i + 1]);
        else if (Text_EqualNoCase(fields[i], "Esc"))
            Text_Copy(s_menu.escapeButton, sizeof s_menu.escapeButton, fields[i + 1]);
    }
}

// Restarting means loading the same lineup, map and terrain world again, so they are copied while
// the world is at hand.
void FillPendingFromWorld(const GameWorld *world)
{
    s_pending = PendingLoad{};
    s_pending.pending = 1;
    s_pending.lineup = world->lineup;
    Text_Copy(s_pending.mapName, sizeof s_pending.mapName, world->mapName);
    Text_Copy(s_pending.worldName, sizeof s_pending.worldName, world->terrainWorldName);
}

// The first opening of the menu: its dialog, the help font and the pause.
int OpenMenu(AppContext *app)
{
    if (s_menu.open) return 0;
    s_menu = MenuState{};
    s_menu.app = app;
    if (InGameMenu_Load(InGameMenu_MenuFile(InGameMenu_Kind())) != 0) {
        FreeDialog();
        // A failed opening leaves the menu closed and the battle's pause untouched.
        s_menu = MenuState{};
        return -1;
    }
    if (const SDL_PixelFormat *format = UI_GetPixelFormat()) s_menu.helpFont = Font_Load(kHelpFont, format);
    s_menu.open = 1;
    // A lockstep match runs on under the menu. Elsewhere the earlier state is remembered, so a
    // battle that was already paused stays paused after the menu closes.
    if (InGameMenu_Kind() != INGAME_MENU_MATCH) {
        s_menu.pausedBefore = InGame_IsPaused();
        InGame_SetPaused(1);
    }
    return 0;
}

void CloseBrowser()
{
    SaveBrowser_Close();
    s_menu.browser = 0;
}

// The browser's non-zero result: a save opened for loading leaves the battle.
ScreenId TakeBrowserResult(int result)
{
    // Only result 3 can bring a save. With a setup it passes to the loading screen, and the menu
    // closes; a save without one is freed here, and the menu stays up.
    if (result == 3) {
        BattleSave *save = SaveBrowser_TakeLoadedSave();
        const BattleSaveSummary *summary = save ? BattleSave_GetSetup(save) : nullptr;
        if (summary) {
            s_pending = PendingLoad{};
            s_pending.pending = 1;
            // The setup is read before the save it came from is handed on.
            s_pending.lineup = summary->setup;
            Text_Copy(s_pending.mapName, sizeof s_pending.mapName, summary->mapName);
            Text_Copy(s_pending.worldName, sizeof s_pending.worldName, summary->terrainWorldName);
            Loading_SetPendingSave(save);
            CloseBrowser();
            InGameMenu_Close();
            return SCREEN_LOADING;
        }
        if (save) BattleSave_Free(save);
    }
    CloseBrowser();
    return SCREEN_IN_GAME;
}

void DrawMenu(int x, int y)
{
    GUIRuntime_Draw(s_menu.runtime);
    const GUIWidget *hovered = GUIRuntime_GetHovered(s_menu.runtime);
    SDL_Surface *canvas = UI_GetCanvasSurface();
    if (!hovered || !hovered->help[0] || !s_menu.helpFont || !canvas) return;
    const GUIWidget *box = GUIDialog_FindWidget(&s_menu.dialog, "HelpText");
    if (!box) return;
    // The box is in dialog coordinates, so the origin is added, in 64 bits so that the sum cannot
    // overflow before the clamp.
    const GUIRect rect = {GUIDialog_ClampCoord(int64_t(s_menu.originX) + box->x),
                          GUIDialog_ClampCoord(int64_t(s_menu.originY) + box->y), box->w, box->h};
    GUIRuntime_DrawHelpLine(canvas, s_menu.helpFont, rect, hovered->help);
    (void)x;
    (void)y;
}

}  // namespace

// The match test comes first, so a match never gets a single-player menu whatever its map holds.
// Otherwise one condition or one placement is enough to make a mission; no world counts as a
// skirmish.
int InGameMenu_Kind(void)
{
    if (InMatch()) return INGAME_MENU_MATCH;
    const GameWorld *world = World_Get();
    if (!world || (world->mission.conditionCount == 0 && world->mission.placementCount == 0))
        return INGAME_MENU_SKIRMISH;
    return INGAME_MENU_MISSION;
}

const char *InGameMenu_MenuFile(int kind)
{
    // Kinds outside 0..2 get the skirmish menu, which keeps the index within the table.
    return kind >= 0 && kind <= 2 ? kMenuFiles[kind] : kMenuFiles[INGAME_MENU_SKIRMISH];
}

void InGameMenu_Centre(void)
{
    int ax = 0, ay = 0, aw = 640, ah = 480;
    HUD_GetScreenArea(&ax, &ay, &aw, &ah);
    GUIDialog_CentreIn(&s_menu.dialog, ax, ay, aw, ah, &s_menu.originX, &s_menu.originY);
    GUIRuntime_SetOrigin(s_menu.runtime, s_menu.originX, s_menu.originY);
}

int InGameMenu_Load(const char *path)
{
    // The new dialog is made before the old one goes, so a menu whose
    // next dialog will not load keeps the one it shows.
    GUIDialog next{};
    GUIRuntime *runtime = nullptr;
    // The tests run left to right, so a runtime is made only from a dialog that loaded. A dialog
    // whose runtime fails is freed below.
    if (!path || GUIDialog_Load(&next, path) != 0 || !(runtime = GUIRuntime_Create(&next))) {
        std::fprintf(stderr, "InGameMenu: failed to load %s\n", path ? path : "");
        GUIDialog_Free(&next);
        return -1;
    }
    FreeDialog();
    // A plain copy: the dialog's contents now belong to s_menu, so next must not be freed after
    // this.
    s_menu.dialog = next;
    // The runtime points at the dialog record it was made for.
    runtime->dialog = &s_menu.dialog;
    s_menu.runtime = runtime;
    Text_Copy(s_menu.path, sizeof s_menu.path, path);
    // Reads the new root's sound entry, so it has to follow the copy of the dialog.
    ReadKeyButtons();
    InGameMenu_Centre();
    // The key that brought this dialog up (Escape on the exit menu's Cancel)
    // counts in it only from its next press.
    s_menu.enterHeld = s_menu.escapeHeld = 1;
    return 0;
}

int InGameMenu_Open(AppContext *app)
{
    if (s_menu.open) return 0;
    return OpenMenu(app);
}

// Opens the menu if need be and presses its button, so the same rules apply as for a click. Saving
// is refused while watching or during a replay; loading is not refused for a replay.
int InGameMenu_OpenSaveLoad(int load)
{
    if (InMatch()) return -1;
    if (!load && InGame_Links().lockstepWatching()) return -1;
    if (!load && Replay_IsPlaying()) return -1;
    if (!s_menu.open && OpenMenu(nullptr) != 0) return -1;
    InGameMenu_Press(load ? "LoadGame" : "SaveGame");
    // The press returns SCREEN_IN_GAME whether or not it worked, so the browser flag tells. On
    // failure the whole menu closes, also one that was open before the call.
    if (!s_menu.browser) {
        InGameMenu_Close();
        return -1;
    }
    return 0;
}

int InGameMenu_IsOpen(void) { return s_menu.open; }

ScreenId InGameMenu_Press(const char *name)
{
    // Only widgets of the dialog now shown can be pressed; a name from another dialog does
    // nothing.
    const GUIWidget *widget = name && s_menu.open ? GUIDialog_FindWidget(&s_menu.dialog, name) : nullptr;
    if (!widget) return SCREEN_IN_GAME;
    // Played before the action, since Resume, Exit and others free the widget that holds the sound
    // name.
    if (widget->sound[0]) Sound_PlayNameDefault(widget->sound);
    const bool watcher = Watching();
    if (Text_EqualNoCase(name, "Resume")) {
        InGameMenu_Close();
        return SCREEN_IN_GAME;
    }
    if (Text_EqualNoCase(name, "Exit")) {
        // Replaces the menu by the exit dialog in place, without touching the pause; its Cancel
        // loads the regular menu again. If the load fails, the current dialog stays.
        InGameMenu_Load(InMatch() ? "data/guis/multiplayerexitmenu.gui" : "data/guis/singleplayerexitmenu.gui");
        return SCREEN_IN_GAME;
    }
    if (Text_EqualNoCase(name, "Options")) {
        // Over the battle: no main-menu backdrop, and closing leads back here.
        Options_SetReturnScreen(SCREEN_IN_GAME);
        // The flag is set only after a successful start, so a failed one leaves the menu in
        // control. The browser and the game information follow the same rule.
        if (Options_Init(s_menu.app) == 0) s_menu.options = 1;
        return SCREEN_IN_GAME;
    }
    if (Text_EqualNoCase(name, "Cancel")) {
        InGameMenu_Load(InGameMenu_MenuFile(InGameMenu_Kind()));
        return SCREEN_IN_GAME;
    }
    if (Text_EqualNoCase(name, "ExitToWindows")) {
        InGameMenu_Close();
        return SCREEN_EXIT;
    }
    if (Text_EqualNoCase(name, "ExitToMainMenu")) {
        InGameMenu_Close();
        return SCREEN_MAIN_MENU;
    }
    // Someone watching may not restart, save or load; the buttons make their sound and do nothing
    // else.
    if (watcher && (Text_EqualNoCase(name, "Restart") || Text_EqualNoCase(name, "SaveGame") ||
                    Text_EqualNoCase(name, "LoadGame")))
        return SCREEN_IN_GAME;
    if (Text_EqualNoCase(name, "Restart")) {
        // A replay is asked to restart itself and leaves no pending load. A battle records its
        // setup before the menu closes.
        if (Replay_IsPlaying()) {
            Replay_RequestRestart();
        } else {
            const GameWorld *world = World_Get();
            if (!world) return SCREEN_IN_GAME;
            FillPendingFromWorld(world);
        }
        InGameMenu_Close();
        return SCREEN_LOADING;
    }
    if (Text_EqualNoCase(name, "SaveGame")) {
        if (!Replay_IsPlaying() && SaveBrowser_Open(SAVE_BROWSER_SAVE) == 0) s_menu.browser = 1;
        return SCREEN_IN_GAME;
    }
    if (Text_EqualNoCase(name, "LoadGame")) {
        if (SaveBrowser_Open(SAVE_BROWSER_LOAD) == 0) s_menu.browser = 1;
        return SCREEN_IN_GAME;
    }
    if (Text_EqualNoCase(name, "GameInfo")) {
        if (GameInfo_Open(World_Get()) == 0) s_menu.gameInfo = 1;
        return SCREEN_IN_GAME;
    }
    return SCREEN_IN_GAME;
}

ScreenId InGameMenu_Frame(AppContext *app)
{
    if (!s_menu.open || !s_menu.runtime) return SCREEN_IN_GAME;
    if (app) s_menu.app = app;
    // Read before the keys, so a key pressed in a sub-screen is not also taken as a button of the
    // menu beneath.
    const bool sub = s_menu.browser || s_menu.gameInfo || s_menu.options;
    if (!s_menu.browser && !s_menu.gameInfo) InGameMenu_Centre();
    const bool focused = app && app->focused;
    const bool enter = focused && (s_isDown(SDL_SCANCODE_RETURN) || s_isDown(SDL_SCANCODE_KP_ENTER));
    const bool escape = focused && s_isDown(SDL_SCANCODE_ESCAPE);
    const char *keyButton = nullptr;
    if (!sub) {
        // Only the frame in which a key goes down counts. With both keys at once Escape wins, as
        // it is tested last.
        if (enter && !s_menu.enterHeld && s_menu.enterButton[0]) keyButton = s_menu.enterButton;
        if (escape && !s_menu.escapeHeld && s_menu.escapeButton[0]) keyButton = s_menu.escapeButton;
    }
    // Updated under a sub-screen too: the Escape that closes one is then still marked as held when
    // the menu takes keys again.
    s_menu.enterHeld = enter;
    s_menu.escapeHeld = escape;

    if (s_menu.browser) {
        // The menu is drawn first so that the sub-screen lies over it; it gets no clicks
        // meanwhile.
        GUIRuntime_Draw(s_menu.runtime);
        const int result = SaveBrowser_Frame(app);
        return result ? TakeBrowserResult(result) : SCREEN_IN_GAME;
    }
    if (s_menu.gameInfo) {
        GUIRuntime_Draw(s_menu.runtime);
        // The second test also ends the sub-screen when the dialog was closed from elsewhere.
        if (GameInfo_Frame(app) || !GameInfo_IsOpen()) s_menu.gameInfo = 0;
        return SCREEN_IN_GAME;
    }
    if (s_menu.options) {
        GUIRuntime_Draw(s_menu.runtime);
        // Any screen other than SCREEN_OPTIONS means the options are done; the value itself is not
        // passed on, so the battle goes on with the menu showing.
        if (Options_Frame(app, 0.0f) != SCREEN_OPTIONS) {
            Options_Close();
            s_menu.options = 0;
        }
        return SCREEN_IN_GAME;
    }
    int x = -1, y = -1;
    // Without focus no app is handed over.
    const int down = Pointer_DialogButton(focused ? app : nullptr, &s_menu.left, &x, &y);
    char clicked[GUI_NAME_SIZE] = "";
    GUIRuntime_Click(s_menu.runtime, x, y, down, clicked, sizeof clicked);
    // Drawn before the press is handled, because that may free the runtime and the dialog.
    DrawMenu(x, y);
    // A click goes before a key pressed in the same frame.
    if (clicked[0]) return InGameMenu_Press(clicked);
    if (keyButton) {
        char button[32];
        // keyButton points into s_menu, which a new dialog or a close overwrites while
        // InGameMenu_Press is still comparing the name.
        Text_Copy(button, sizeof button, keyButton);
        return InGameMenu_Press(button);
    }
    return SCREEN_IN_GAME;
}

void InGameMenu_Close(void)
{
    // Both are read before the state is reset below.
    const int wasOpen = s_menu.open;
    const int pausedBefore = s_menu.pausedBefore;
    if (s_menu.options) Options_Close();
    if (s_menu.gameInfo) GameInfo_Close();
    if (s_menu.browser) SaveBrowser_Close();
    FreeDialog();
    Font_Free(s_menu.helpFont);
    s_menu = MenuState{};
    // Closing a menu that was not open leaves the pause alone, and so does a match, which the menu
    // never paused. The pending load survives the close.
    if (wasOpen && !InMatch()) InGame_SetPaused(pausedBefore);
}

// Hands the setup out once: a second call returns 0 until another restart or load. Null outputs
// are skipped, but their values are cleared with the rest.
int InGameMenu_TakePendingLoad(BattleLineup *lineup, char *mapName, size_t mapNameSize, char *worldName,
                               size_t worldNameSize)
{
    if (!s_pending.pending) return 0;
    if (lineup) *lineup = s_pending.lineup;
    if (mapName && mapNameSize) Text_Copy(mapName, mapNameSize, s_pending.mapName);
    if (worldName && worldNameSize) Text_Copy(worldName, worldNameSize, s_pending.worldName);
    s_pending = PendingLoad{};
    return 1;
}

const char *InGameMenu_CurrentPath(void) { return s_menu.open ? s_menu.path : ""; }
const char *InGameMenu_EscapeButton(void) { return s_menu.escapeButton; }

int InGameMenu_SubScreenOpen(void)
{
    if (s_menu.options) return SUB_OPTIONS;
    if (s_menu.gameInfo) return SUB_GAMEINFO;
    if (s_menu.browser) return SUB_BROWSER;
    return SUB_NONE;
}

// Null puts the platform's reader back, so the pointer can be called without a test.
void InGameMenu_SetKeyReader(int (*isDown)(int scancode)) { s_isDown = isDown ? isDown : Platform_KeyHeld; }
