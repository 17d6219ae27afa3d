/*
 * Lists saved games or replays in a dialog and lets the player save, load, delete or open one.
 * SaveBrowser_Open loads the dialog and fills the list, then SaveBrowser_Frame is called each
 * frame and returns 0 to stay open or a SAVE_BROWSER_ code saying how it ended. Buttons and the
 * Enter and Escape keys meet in Press, which hands on to Save, OpenSelected or Delete. The state
 * lives in one global, b, so only one browser exists at a time. While a message box is open a
 * frame serves only that box, and flags in b say what its closing means. A loaded save must be
 * taken with SaveBrowser_TakeLoadedSave before SaveBrowser_Close, which frees what is left in b.
 */
#include "screens/save_browser.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/platform.h"
#include "battle/battle_save.h"
#include "battle/save_list.h"
#include "core/mem.h"
#include "core/text.h"
#include "data/canvas.h"
#include "data/font.h"
#include "gui/dialog.h"
#include "gui/msgbox.h"
#include "gui/pointer.h"
#include "gui/runtime.h"
#include "gui/translate.h"
#include "ingame/hud.h"
#include "ingame/ingame_links.h"
#include "ingame/replay_control.h"
#include "media/soundclass.h"
#include "platform/fs.h"
#include "render/minimap.h"
#include "world/lineup.h"

namespace {

// Longest typed name in bytes; Browser::name adds one for the terminator.
constexpr int kMaxName = 48;
// Caps the replay list only; the list of saves comes back with a count of its own.
constexpr int kMaxEntries = 256;
constexpr uint32_t kDoubleClickMs = 400;
constexpr const char *kNoReplays = "No replays yet. Play a skirmish to record one.";
// What a save's name may hold: the letters the keyboard can give that the
// file name takes.
constexpr const char *kNameLetters = "A name may hold the letters A to Z, digits, spaces and punctuation other than "
                                     "< > : \" / \\ | ? *, no \"..\", and may not end in a space or a dot.";
constexpr const char *kTypedLetters = "Only the letters A to Z, digits, spaces and punctuation can be typed.";

// One line of the list, from a save or a replay.
struct Entry {
    char name[64];
    char path[1200];
    char mapName[96];
    char sideName[64];
    char gameTime[32];
    // For a save, its file could be read; for a replay, it can be played. When 0, OpenSelected
    // shows reason instead of opening the entry.
    int valid;
    char reason[256];
    // Filled for replays only: date, map and players, shown as the help line while the entry is
    // selected.
    char summary[224];
};

// Zeroing this struct is how the browser resets, so a new field has to mean "nothing" when it is
// 0, or be set in SaveBrowser_Open as selected and lastRow are.
struct Browser {
    int open;
    int mode;
    GUIDialog dialog;
    int dialogLoaded;
    GUIRuntime *runtime;
    int originX, originY;
    // Widget names that Enter and Escape press, read from the dialog by ReadKeyPairs. An empty one
    // makes its key do nothing.
    char enterButton[32], escapeButton[32];
    Font *listFont, *helpFont;
    Entry *entries;
    int count;
    // Index into entries, or -1 for none.
    int selected;
    // Index of the entry in the top visible row; ClampFirst keeps it in range after each change.
    int first;
    char name[kMaxName + 1];
    // Widget indexes looked up once at opening, -1 for a widget the dialog lacks.
    int list, slider, knob, inc, dec, radar;
    // The selected save's picture, already in the canvas pixel format; owned here and released by
    // FreeThumb.
    uint32_t *thumb;
    int thumbW, thumbH;
    // knobDrag is 1 while the knob is held; grab is how far below the knob's top edge it was
    // taken.
    int knobDrag, grab;
    int prevEnter, prevEscape, prevBackspace;
    PointerHold left;  // a release acts here only after a press made here
    int lastRow;
    uint32_t lastClick;
    // Owned here until SaveBrowser_TakeLoadedSave hands it over.
    BattleSave *loaded;
    // Set once a replay was opened, so that closing can stop it if it is not playing by then.
    int replayOpened;
    int closeWithMessage;  // the message shown closes the browser
    int askingReplace;     // the message is the question before replacing a save
    int lettersDropped;    // typed letters a name cannot hold were left out
    int textInput;
};

Browser b;
// Kept outside b so that a clock set by a test survives opening and closing.
uint32_t (*s_clock)(void) = SDL_GetTicks;

// Searches from the last widget back, so of two widgets with the same name the later one wins.
// Letter case is ignored; -1 means not found.
int Find(const char *name)
{
    for (int i = b.dialog.count - 1; i >= 0; --i)
        if (Text_EqualNoCase(b.dialog.widgets[i].name, name)) return i;
    return -1;
}

// Turns the -1 of a missing widget into a null pointer. The upper bound is not checked, so pass
// only indexes that came from Find.
GUIWidget *W(int index) { return index >= 0 ? &b.dialog.widgets[index] : nullptr; }

struct Box {
    int x, y, w, h;
};

// The right and bottom edges are outside: a box at x 10 with width 5 holds 10 to 14. An empty box
// therefore holds no point.
bool In(const Box &r, int x, int y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

// Widgets are placed relative to the dialog; adding the origin gives canvas coordinates, the ones
// the mouse uses. A missing widget gives an empty box.
Box RectOf(int index)
{
    const GUIWidget *w = W(index);
    return w ? Box{w->x + b.originX, w->y + b.originY, w->w, w->h} : Box{0, 0, 0, 0};
}

// Falls back to a fixed box when the dialog has no GameList. If the slider starts inside the list,
// the width stops there, so a click on the slider is not taken for a row: a list at x 58 and 179
// wide with a slider at x 220 becomes 162 wide.
Box ListBox()
{
    Box r = b.list >= 0 ? RectOf(b.list) : Box{58 + b.originX, 152 + b.originY, 179, 129};
    if (const GUIWidget *s = W(b.slider)) {
        const int sx = s->x + b.originX;
        if (sx > r.x && sx < r.x + r.w) r.w = sx - r.x;
    }
    return r;
}

// The template widget sets the row height. A missing or zero height gives 19, which also keeps the
// divisions by this value from dividing by zero.
int RowHeight()
{
    const int t = Find("GameNameTemplate");
    return t >= 0 && b.dialog.widgets[t].h > 0 ? b.dialog.widgets[t].h : 19;
}

// Counts whole rows only: 129 pixels at 19 a row give 6. At least 1 is returned, so paging always
// moves.
int VisibleRows() { return std::max(1, ListBox().h / RowHeight()); }

// The last page stays full: 10 entries with 6 visible rows allow 0 to 4. A list shorter than the
// page is held at 0.
void ClampFirst() { b.first = std::clamp(b.first, 0, std::max(0, b.count - VisibleRows())); }

// The key pairs of the root panel: "#Enter#SaveGame#Esc#Cancel".
void ReadKeyPairs()
{
    // The pairs may stand in either field; sound is read only when help is empty.
    const char *fields = b.dialog.root.help[0] ? b.dialog.root.help : b.dialog.root.sound;
    char copy[GUI_HELP_SIZE];
    Text_Copy(copy, sizeof copy, fields);
    char *words[GUI_HELP_SIZE / 2];
    int n = 0;
    char *p = copy;
    while (*p == '#') ++p;
    // Splits the copy in place by turning each "#" into a terminator. The example above gives the
    // words Enter, SaveGame, Esc and Cancel, which the next loop reads two at a time; a last word
    // without a partner is ignored.
    while (p && *p && n < int(std::size(words))) {
        words[n++] = p;
        char *mark = std::strchr(p, '#');
        if (mark) *mark = '\0';
        p = mark ? mark + 1 : nullptr;
    }
    for (int i = 0; i + 1 < n; i += 2) {
        if (Text_EqualNoCase(words[i], "Enter")) Text_Copy(b.enterButton, sizeof b.enterButton, words[i + 1]);
        else if (Text_EqualNoCase(words[i], "Esc")) Text_Copy(b.escapeButton, sizeof b.escapeButton, words[i + 1]);
    }
}

void ShowMessage(const char *text, int closes = 0)
{
    // Written on each message, so the closing flag of an earlier one cannot carry over to this
    // one.
    b.closeWithMessage = closes;
    MsgBox_ShowOk(text);
}

void ShowTranslated(const char *message, int closes = 0)
{
    char text[256];
    Translate_Message(message, text, sizeof text);
    ShowMessage(text, closes);
}

void FreeThumb()
{
    Mem_Free(b.thumb);
    b.thumb = nullptr;
    b.thumbW = b.thumbH = 0;
}

// Shows the selected entry's texts, or blanks them when nothing is selected. For a readable save
// it also loads the whole file to get at the thumbnail, so each change of selection costs a file
// read. Replays have no picture here.
void ShowDetails()
{
    const Entry *e = b.selected >= 0 && b.selected < b.count ? &b.entries[b.selected] : nullptr;
    if (b.runtime) {
        GUIRuntime_SetTextByName(b.runtime, "Side", e ? e->sideName : "");
        GUIRuntime_SetTextByName(b.runtime, "Map", e ? e->mapName : "");
        GUIRuntime_SetTextByName(b.runtime, "GameTime", e ? e->gameTime : "");
        GUIRuntime_SetTextByName(b.runtime, "FileName", "");
    }
    // The old picture goes before the early returns below, so an entry without one does not show
    // its predecessor's.
    FreeThumb();
    if (b.mode == SAVE_BROWSER_REPLAYS || b.radar < 0 || !e || !e->valid) return;
    char err[256];
    BattleSave *save = BattleSave_LoadFile(e->path, err, sizeof err);
    if (!save) return;
    int w = 0, h = 0;
    const uint8_t *rgb = BattleSave_GetThumbnail(save, &w, &h);
    const SDL_PixelFormat *format = UI_GetPixelFormat();
    if (rgb && w > 0 && h > 0 && format) {
        b.thumb = static_cast<uint32_t *>(Mem_Alloc(size_t(w) * size_t(h) * 4));
        if (b.thumb) {
            // Three bytes a pixel become one canvas pixel, fully opaque. This runs before the save
            // is freed, since the pixels were obtained from it.
            for (size_t i = 0; i < size_t(w) * size_t(h); ++i)
                b.thumb[i] = SDL_MapRGBA(format, rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2], 255);
            b.thumbW = w;
            b.thumbH = h;
        }
    }
    BattleSave_Free(save);
}

// When saving, picking an entry also puts its name in the name field, ready to be replaced or
// edited. An index of -1 clears the selection but leaves the typed name alone.
void Select(int index)
{
    b.selected = index;
    if (b.mode == SAVE_BROWSER_SAVE && index >= 0 && index < b.count)
        Text_Copy(b.name, sizeof b.name, b.entries[index].name);
    ShowDetails();
}

// Rebuilds entries from the files. The selection is kept by index, not by name, so after a file
// appears or goes it may rest on another entry. A failed allocation gives an empty list. The typed
// name stays as it is, because this calls ShowDetails and not Select.
void Refresh()
{
    Mem_Free(b.entries);
    b.entries = nullptr;
    b.count = 0;
    if (b.mode == SAVE_BROWSER_REPLAYS) {
        auto *list = static_cast<ReplayListEntry *>(Mem_Alloc(sizeof(ReplayListEntry) * kMaxEntries));
        int n = list ? std::max(0, Replay_ListFiles(list, kMaxEntries)) : 0;
        b.entries = n > 0 ? static_cast<Entry *>(Mem_Alloc(sizeof(Entry) * size_t(n))) : nullptr;
        for (int i = 0; b.entries && i < n; ++i) {
            const ReplayListEntry &r = list[i];
            Entry &e = b.entries[i];
            e = {};
            // The shown name is the file name without folder or last extension: "a/b/one.two.ext"
            // becomes "one.two".
            const char *slash = std::strrchr(r.path, '/');
            Text_Copy(e.name, sizeof e.name, slash ? slash + 1 : r.path);
            if (char *dot = std::strrchr(e.name, '.')) *dot = '\0';
            Text_Copy(e.path, sizeof e.path, r.path);
            Text_Copy(e.mapName, sizeof e.mapName, r.mapName);
            Text_Copy(e.sideName, sizeof e.sideName, r.sideName);
            Text_Copy(e.gameTime, sizeof e.gameTime, r.duration);
            e.valid = r.playable;
            Text_Copy(e.reason, sizeof e.reason, r.reason);
            Text_Format(e.summary, sizeof e.summary, "%s  %s  %s", r.date, r.mapName, r.players);
        }
        b.count = b.entries ? n : 0;
        Mem_Free(list);
    } else {
        SaveListEntry *list = nullptr;
        int n = std::max(0, SaveList_ListSaves(&list));
        b.entries = n > 0 ? static_cast<Entry *>(Mem_Alloc(sizeof(Entry) * size_t(n))) : nullptr;
        for (int i = 0; b.entries && i < n; ++i) {
            const SaveListEntry &s = list[i];
            Entry &e = b.entries[i];
            e = {};
            Text_Copy(e.name, sizeof e.name, s.name);
            Text_Copy(e.path, sizeof e.path, s.path);
            Text_Copy(e.mapName, sizeof e.mapName, s.mapName);
            Text_Copy(e.sideName, sizeof e.sideName, s.sideName);
            Text_Copy(e.gameTime, sizeof e.gameTime, s.playedTime);
            e.valid = s.readable != 0;
            Text_Copy(e.reason, sizeof e.reason, s.error);
        }
        b.count = b.entries ? n : 0;
        Mem_FreeIfSet(list);
    }
    // A selection past the end moves to the last entry.
    if (b.selected >= b.count) b.selected = b.count - 1;
    if (b.count == 0) b.selected = -1;
    ClampFirst();
    ShowDetails();
}

// The path a typed save name is written to; 0 when there is one.
int SavePath(const char *name, char *out, size_t size)
{
    const InGameLinks &l = InGame_Links();
    const char *folder = l.savesFolder ? l.savesFolder() : "";
    // Separators, a colon and ".." are refused so that the name cannot lead out of the saves
    // folder.
    if (!folder || !folder[0] || !name[0] || std::strpbrk(name, "/\\:") || std::strstr(name, "..")) return -1;
    // Nothing is put between folder and name, so the folder has to end with its own separator. A
    // result of size or more means the path was cut, and it is refused rather than written to a
    // shortened name.
    const int n = std::snprintf(out, size, "%s%s.qvsave", folder, name);
    return n > 0 && size_t(n) < size ? 0 : -1;
}

// Opens the selected replay or loads the selected save. Returns the code that ends the browser, or
// 0 after showing why it could not.
int OpenSelected()
{
    if (b.selected < 0 || b.selected >= b.count) {
        ShowTranslated("NO_SAVED_GAMES");
        return 0;
    }
    const Entry &e = b.entries[b.selected];
    if (!e.valid) {
        ShowMessage(e.reason[0] ? e.reason : "The saved game file is corrupted.");
        return 0;
    }
    char err[256] = "";
    if (b.mode == SAVE_BROWSER_REPLAYS) {
        if (Replay_Open(e.path, err, sizeof err) == 0) {
            b.replayOpened = 1;
            return SAVE_BROWSER_REPLAY;
        }
        ShowMessage(err[0] ? err : "The replay could not be opened.");
        return 0;
    }
    BattleSave *save = BattleSave_LoadFile(e.path, err, sizeof err);
    if (!save) {
        ShowMessage(err[0] ? err : "The saved game file is corrupted.");
        // The file failed although the list called it readable, so the list is read again to match
        // the disk.
        Refresh();
        return 0;
    }
    if (!Expansion_IsPresent()) {
        if (const BattleSaveSummary *setup = BattleSave_GetSetup(save)) {
            // A save needs the expansion if its sunwakeBalance is set or one of its eight slots is
            // in use with side 7. It is freed here, as it has not yet been handed to b.loaded.
            bool needs = setup->setup.sunwakeBalance != 0;
            for (int i = 0; i < 8 && !needs; ++i)
                needs = setup->setup.slots[i].kind != 0 && setup->setup.slots[i].side == 7;
            if (needs) {
                BattleSave_Free(save);
                ShowTranslated("NEED_EXPANSION_TO_PLAY");
                return 0;
            }
        }
    }
    if (b.loaded) BattleSave_Free(b.loaded);
    b.loaded = save;
    return SAVE_BROWSER_LOADED;
}

// Writes the battle under the typed name, whose path was checked.
int WriteSave(const char *path)
{
    // Static because 128 x 128 x 3 is 49152 bytes, a lot to put on the stack.
    static uint8_t thumb[128 * 128 * 3];
    // On failure the thumbnail is cleared, so that one set for an earlier save is not written into
    // this one.
    if (Minimap_RenderThumbnail(thumb, 128, 128) == 0) BattleSave_SetThumbnail(thumb, 128, 128);
    else BattleSave_SetThumbnail(nullptr, 0, 0);
    char err[256] = "";
    if (BattleSave_SaveFile(path, err, sizeof err) != 0) {
        ShowMessage(err[0] ? err : "The game could not be saved.");
        Refresh();
        return 0;
    }
    return SAVE_BROWSER_SAVED;
}

// Save: a name that names an existing save asks first, and only Yes
// replaces it.
int Save()
{
    const int check = BattleSave_CheckName(b.name);
    char path[1200];
    if (check == SAVE_NAME_EMPTY) {
        ShowTranslated("YOU_MUST_ENTER_A_GAME_NAME");
        return 0;
    }
    if (check != SAVE_NAME_VALID || SavePath(b.name, path, sizeof path) != 0) {
        char text[sizeof g_MsgBox.message];
        Translate_Message("ENTER_VALID_FILENAME", text, sizeof text);
        Text_Format(text + std::strlen(text), sizeof text - std::strlen(text), " %s", kNameLetters);
        ShowMessage(text);
        return 0;
    }
    if (Fs_Exists(path)) {
        char question[96];
        Text_Format(question, sizeof question, "Replace '%s'?", b.name);
        // The question does not pass through ShowMessage, so the closing flag is cleared here.
        // Saving goes on in ReplaceAnswered once the box has been answered.
        b.closeWithMessage = 0;
        if (MsgBox_ShowYesNo(question) == 0) {
            b.askingReplace = 1;
            return 0;
        }
        // No question could be shown: nothing is replaced unasked.
        ShowMessage("The game could not be saved.");
        return 0;
    }
    return WriteSave(path);
}

// The answer to the replace question: Yes writes the save.
int ReplaceAnswered(int answer)
{
    // Cleared first, because WriteSave may open a message of its own, whose closing must not count
    // as another answer. The path is built again from b.name, which cannot change meanwhile: a
    // frame with a message open returns before it reads typing.
    b.askingReplace = 0;
    char path[1200];
    if (answer != MSGBOX_CONFIRMED || SavePath(b.name, path, sizeof path) != 0) return 0;
    return WriteSave(path);
}

int Delete()
{
    if (b.selected < 0 || b.selected >= b.count) return 0;
    // Kept aside because Refresh may move b.selected. The entry that slides into the gap is
    // selected next, or the new last one: deleting index 4 of 5 selects 3.
    const int at = b.selected;
    if (std::remove(b.entries[at].path) != 0) {
        ShowMessage("That saved game could not be deleted.");
        return 0;
    }
    Refresh();
    if (b.count == 0) {
        // Select(-1) would leave the deleted save's name in the field.
        b.name[0] = '\0';
        Select(-1);
    } else {
        Select(std::min(at, b.count - 1));
    }
    return 0;
}

// Acts only on names the dialog really has, so a key bound to an absent button does nothing.
// Returns 0 to stay open, or the code that ends the browser.
int Press(const char *name)
{
    if (!name || !name[0] || Find(name) < 0) return 0;
    const GUIWidget *w = W(Find(name));
    if (w && w->sound[0]) Sound_PlayNameDefault(w->sound);
    if (Text_EqualNoCase(name, "Cancel")) return SAVE_BROWSER_CLOSE;
    if (Text_EqualNoCase(name, "SaveGame")) return Save();
    if (Text_EqualNoCase(name, "LoadGame")) return OpenSelected();
    if (Text_EqualNoCase(name, "DeleteGame")) return Delete();
    return 0;
}

// ---- drawing ---------------------------------------------------------------

void Fill(SDL_Surface *c, const Box &r, uint8_t R, uint8_t G, uint8_t B)
{
    SDL_Rect rect{r.x, r.y, r.w, r.h};
    SDL_FillRect(c, &rect, SDL_MapRGBA(c->format, R, G, B, 255));
}

// How far the knob's top can travel: the slider's height less the knob's own.
int TrackLength()
{
    const GUIWidget *s = W(b.slider), *k = W(b.knob);
    return s && k ? s->h - k->h : 0;
}

// Derives the knob's place from the top row: with 4 rows to scroll and a track of 100, top row 1
// puts it at 25. During a drag the frame places it under the pointer, and moving it here would
// make it jump from row to row.
void PlaceKnob()
{
    GUIWidget *s = W(b.slider), *k = W(b.knob);
    if (!s || !k || b.knobDrag) return;
    const int span = b.count - VisibleRows();
    k->y = s->y + (span > 0 ? b.first * TrackLength() / span : 0);
}

// Later drawing covers earlier: the dialog first, then the picture, the list and the name field
// over it, and a message box on top.
void Draw(SDL_Surface *c, int mx, int my)
{
    (void)mx;
    (void)my;
    PlaceKnob();
    if (b.runtime) GUIRuntime_Draw(b.runtime);
    if (b.thumb && b.radar >= 0) {
        const Box r = RectOf(b.radar);
        const GUIRect rect{r.x, r.y, r.w, r.h};
        GUIRuntime_BlitScaled(c, &rect, b.thumb, b.thumbW, b.thumbH, r.w);
    }
    const Box list = ListBox();
    const int rowH = RowHeight();
    Fill(c, list, 16, 12, 8);
    for (int i = 0; i < VisibleRows(); ++i) {
        const int row = b.first + i;
        if (row >= b.count) break;
        const int y = list.y + i * rowH;
        if (row == b.selected) Fill(c, Box{list.x, y, list.w, rowH}, 60, 50, 35);
        if (b.listFont) Font_DrawText(b.listFont, c, list.x + 6, y + 2, b.entries[row].name);
    }
    if (b.mode == SAVE_BROWSER_SAVE) {
        const int field = Find("GameName");
        if (field >= 0) {
            const Box r = RectOf(field);
            Fill(c, r, 16, 12, 8);
            // Room for the longest name, the underscore that serves as cursor, and the terminator.
            char text[kMaxName + 2];
            Text_Format(text, sizeof text, "%s_", b.name);
            if (b.listFont) Font_DrawText(b.listFont, c, r.x + 4, r.y + 3, text);
        }
    }
    const GUIWidget *hovered = b.runtime ? GUIRuntime_GetHovered(b.runtime) : nullptr;
    // One help line, in order of preference: the hovered widget's help, the selected replay's
    // summary, then the note about letters that cannot be typed.
    const char *help = hovered && hovered->help[0] ? hovered->help : nullptr;
    if (!help && b.mode == SAVE_BROWSER_REPLAYS && b.selected >= 0 && b.selected < b.count)
        help = b.entries[b.selected].summary;
    if (!help && b.lettersDropped) help = kTypedLetters;
    const int helpWidget = Find("HelpText");
    if (help && b.helpFont && helpWidget >= 0) {
        const Box r = RectOf(helpWidget);
        const int x = r.x + (r.w - Font_TextWidth(b.helpFont, help)) / 2;
        Font_DrawText(b.helpFont, c, x, Font_CentreY(b.helpFont, r.y, r.h), help);
    }
    if (MsgBox_IsOpen()) MsgBox_Draw();
}

}  // namespace

int SaveBrowser_Open(int mode)
{
    // Has to come before b.mode is set, since closing zeroes the whole state.
    SaveBrowser_Close();
    b.mode = mode;
    const char *path = mode == SAVE_BROWSER_SAVE ? "data/guis/savegame.gui" : "data/guis/loadgame.gui";
    if (GUIDialog_Load(&b.dialog, path) != 0) {
        std::fprintf(stderr, "SaveBrowser: failed to load %s\n", path);
        b = {};
        return -1;
    }
    b.dialogLoaded = 1;
    b.runtime = GUIRuntime_Create(&b.dialog);
    if (!b.runtime) {
        GUIDialog_Free(&b.dialog);
        b = {};
        return -1;
    }
    b.open = 1;
    ReadKeyPairs();
    // These lookups must precede Refresh, which uses the list's box to work out the visible rows.
    b.list = Find("GameList");
    b.slider = Find("slider");
    b.knob = Find("sbutton");
    b.inc = Find("incbutton");
    b.dec = Find("decbutton");
    b.radar = Find("RadarView");
    int ax = 0, ay = 0, aw = 640, ah = 480;
    HUD_GetScreenArea(&ax, &ay, &aw, &ah);
    GUIDialog_CentreIn(&b.dialog, ax, ay, aw, ah, &b.originX, &b.originY);
    GUIRuntime_SetOrigin(b.runtime, b.originX, b.originY);
    b.listFont = Font_Load("data/fonts/b_times new roman (100)", UI_GetPixelFormat());
    b.helpFont = Font_Load("data/fonts/b_times new roman (100b)", UI_GetPixelFormat());
    GUIRuntime_SetTextByName(b.runtime, "HelpText", "");
    b.selected = -1;
    b.lastRow = -1;
    // The key or click that opened the browser does nothing in it: keys count
    // from their next press, the mouse from a press made in the browser.
    b.prevEnter = b.prevEscape = b.prevBackspace = 1;
    Pointer_Forget(&b.left);
    Refresh();
    // An empty list ends the browser after its message when loading or watching, as there is
    // nothing to pick. When saving it stays open for a new name.
    if (b.count > 0) Select(0);
    else if (mode == SAVE_BROWSER_LOAD) ShowTranslated("NO_SAVED_GAMES", 1);
    else if (mode == SAVE_BROWSER_REPLAYS) ShowMessage(kNoReplays, 1);
    if (mode == SAVE_BROWSER_SAVE) {
        SDL_StartTextInput();
        b.textInput = 1;
    }
    return 0;
}

// Takes "Enter" or "Esc" by name. With a message open, whatever key is named closes it, and only
// Enter says yes to the replace question.
int SaveBrowser_PressKey(const char *keyName)
{
    if (!b.open || !keyName) return 0;
    if (MsgBox_IsOpen()) {
        MsgBox_Close();
        if (b.askingReplace)
            return ReplaceAnswered(Text_EqualNoCase(keyName, "Enter") ? MSGBOX_CONFIRMED : MSGBOX_DECLINED);
        const int closes = b.closeWithMessage;
        b.closeWithMessage = 0;
        return closes ? SAVE_BROWSER_CLOSE : 0;
    }
    if (Text_EqualNoCase(keyName, "Enter")) return Press(b.enterButton);
    if (Text_EqualNoCase(keyName, "Esc")) return Press(b.escapeButton);
    return 0;
}

int SaveBrowser_Frame(AppContext *app)
{
    if (!b.open) return SAVE_BROWSER_CLOSE;
    const bool focus = app && app->focused;
    // Without focus no key is read as held, and the pointer gets no input either.
    const uint8_t *keys = focus ? app->input.keys : nullptr;
    PointerButton mouse;
    Pointer_Read(focus ? app : nullptr, INPUT_LEFT, &b.left, &mouse);
    const int mx = mouse.x, my = mouse.y, left = mouse.down;
    const int enter = keys && (keys[SDL_SCANCODE_RETURN] || keys[SDL_SCANCODE_KP_ENTER]);
    const int escape = keys && keys[SDL_SCANCODE_ESCAPE];
    const int backspace = keys && keys[SDL_SCANCODE_BACKSPACE];
    const int enterPressed = enter && !b.prevEnter, escapePressed = escape && !b.prevEscape;
    // A tap shorter than a frame is never seen held: the key's press of
    // the frame counts too.
    const int backspacePressed = (backspace && !b.prevBackspace) || (focus && app->backspacePressed);
    const int released = mouse.released;
    // Stored before the message branch can return, so the Enter that closes a message does not
    // count as a new press in the next frame.
    b.prevEnter = enter, b.prevEscape = escape, b.prevBackspace = backspace;
    SDL_Surface *canvas = UI_GetCanvasSurface();

    if (MsgBox_IsOpen()) {
        // When the message will close the browser, only the message is drawn, without the empty
        // list behind it.
        if (canvas && !b.closeWithMessage) Draw(canvas, -1, -1);
        else if (canvas && MsgBox_IsOpen()) MsgBox_Draw();
        const int answer = MsgBox_Update(mx, my, left, enterPressed, escapePressed);
        if (MsgBox_IsOpen()) return 0;
        if (b.askingReplace) return ReplaceAnswered(answer);
        const int closes = b.closeWithMessage;
        b.closeWithMessage = 0;
        return closes ? SAVE_BROWSER_CLOSE : 0;
    }

    int result = 0;
    if (b.mode == SAVE_BROWSER_SAVE && app) {
        if (backspacePressed && b.name[0]) b.name[std::strlen(b.name) - 1] = '\0';
        // The note stays until the next backspace or letter that could be typed.
        if (app->textDropped) b.lettersDropped = 1;
        else if (backspacePressed || app->text[0]) b.lettersDropped = 0;
        for (const char *p = app->text; *p; ++p) {
            const size_t n = std::strlen(b.name);
            if (n >= size_t(kMaxName)) break;
            b.name[n] = *p;
            b.name[n + 1] = '\0';
        }
    }
    // The knob.
    const GUIWidget *slider = W(b.slider);
    GUIWidget *knob = W(b.knob);
    if (slider && knob) {
        const Box k = RectOf(b.knob);
        if (mouse.pressed && In(k, mx, my)) {
            b.knobDrag = 1;
            // Remembering where the knob was taken keeps it from jumping its top edge to the
            // pointer.
            b.grab = my - k.y;
        }
        if (b.knobDrag && left) {
            const int l = TrackLength();
            const int rows = b.count - VisibleRows();
            const int t = std::clamp(my - b.grab - (slider->y + b.originY), 0, std::max(0, l));
            // Rounds to the nearest row: on a track of 100 with 4 rows to scroll, 30 gives 170 /
            // 100 = 1 and 38 gives 202 / 100 = 2. The knob itself follows the pointer exactly.
            if (l > 0 && rows > 0) b.first = (t * rows + l / 2) / l;
            knob->y = slider->y + t;
            ClampFirst();
        }
        if (!left) b.knobDrag = 0;
    }
    char name[GUI_NAME_SIZE];
    int index = -1;
    bool pressedButton = false;
    if (b.runtime && GUIRuntime_ClickEx(b.runtime, mx, my, left, name, sizeof name, &index) && !b.knobDrag) {
        // As in every other list: "incbutton" steps up a row, "decbutton" down.
        if (index >= 0 && index == b.inc) {
            --b.first;
            ClampFirst();
        } else if (index >= 0 && index == b.dec) {
            ++b.first;
            ClampFirst();
        } else {
            result = Press(name);
            pressedButton = result != 0;
        }
    }
    if (released && !pressedButton && !b.knobDrag) {
        const Box list = ListBox();
        if (slider && !In(list, mx, my) && In(RectOf(b.slider), mx, my)) {
            const Box k = RectOf(b.knob);
            // A click above the knob goes back a page, below it forward a page, and level with it
            // nowhere.
            b.first += my < k.y ? -VisibleRows() : (my >= k.y + k.h ? VisibleRows() : 0);
            ClampFirst();
        } else if (In(list, mx, my)) {
            // Pixels to entry: 40 pixels down at 19 a row is visible row 2, so with b.first at 3
            // it is entry 5. The space under the last entry is ruled out next.
            const int row = (my - list.y) / RowHeight() + b.first;
            if (row >= 0 && row < b.count) {
                const uint32_t now = s_clock();
                // The unsigned subtraction stays right when the millisecond counter wraps.
                // Comparing entries rather than screen rows means a scroll between two clicks does
                // not make a pair of different entries.
                const bool twice = row == b.lastRow && now - b.lastClick <= kDoubleClickMs;
                b.lastRow = row;
                b.lastClick = now;
                // When saving, a double click only selects, which fills in the name.
                if (twice && b.mode != SAVE_BROWSER_SAVE) {
                    Select(row);
                    result = OpenSelected();
                } else {
                    Select(row);
                }
            }
        }
    }
    if (app && app->wheel && In(ListBox(), mx, my)) {
        b.first -= app->wheel;
        ClampFirst();
    }
    // A click that already ended the browser or opened a message takes the frame; a key in the
    // same frame must not start a second action.
    if (!result && !MsgBox_IsOpen()) {
        if (enterPressed) result = Press(b.enterButton);
        if (!result && escapePressed) result = Press(b.escapeButton);
    }
    if (canvas && !(MsgBox_IsOpen() && b.closeWithMessage)) Draw(canvas, mx, my);
    return result;
}

// Guards each release by what was really made, so it also serves as the reset at the start of
// SaveBrowser_Open. The runtime goes before the dialog it was created on.
void SaveBrowser_Close(void)
{
    if (b.textInput) SDL_StopTextInput();
    if (b.replayOpened && !Replay_IsPlaying()) Replay_StopPlayback();
    // The message box is shared with other screens, so it is closed only if this browser was open.
    if (b.open && MsgBox_IsOpen()) MsgBox_Close();
    if (b.runtime) GUIRuntime_Free(b.runtime);
    if (b.dialogLoaded) GUIDialog_Free(&b.dialog);
    if (b.listFont) Font_Free(b.listFont);
    if (b.helpFont) Font_Free(b.helpFont);
    Mem_Free(b.entries);
    FreeThumb();
    if (b.loaded) BattleSave_Free(b.loaded);
    b = {};
}

// Passes ownership to the caller, who then has to free the save. A second call returns null.
BattleSave *SaveBrowser_TakeLoadedSave(void)
{
    BattleSave *save = b.loaded;
    b.loaded = nullptr;
    return save;
}

int SaveBrowser_IsOpen(void) { return b.open; }

// Test seams.
int SaveBrowser_Selected(void) { return b.selected; }
int SaveBrowser_Count(void) { return b.count; }
int SaveBrowser_FirstRow(void) { return b.first; }
// Once closed, the zeroed widget indexes read as widget 0 rather than as missing, so the list must
// not be measured then.
int SaveBrowser_VisibleRows(void) { return b.open ? VisibleRows() : 0; }
const char *SaveBrowser_TypedName(void) { return b.name; }
int SaveBrowser_HasThumbnail(void) { return b.thumb != nullptr; }
void SaveBrowser_SetClock(uint32_t (*clock)(void)) { s_clock = clock ? clock : SDL_GetTicks; }
// Gives the list's canvas box and returns the row height, or returns 0 and leaves the outputs
// untouched when closed.
int SaveBrowser_ListRect(int *x, int *y, int *w, int *h)
{
    if (!b.open) return 0;
    const Box r = ListBox();
    *x = r.x, *y = r.y, *w = r.w, *h = r.h;
    return RowHeight();
}
