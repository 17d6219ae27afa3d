/*
 * Lets the player rebind keys on top of a borrowed dialog, editing the live key table through the
 * Keys_ functions so that each change counts at once. KeyScreen_Open loads the dialog and takes a
 * snapshot of the keys; KeyScreen_Frame then runs once per frame and hands the input to an open
 * message box, to a key capture, or to the ordinary page. KeyScreen_Close puts the snapshot back
 * unless Keep has cleared the restore flag first. Everything lives in the one static state s, and
 * drawing and hit tests share the same rectangle functions, so a change of layout moves both
 * together.
 */
#include "screens/keybind_screen.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/platform.h"
#include "core/mem.h"
#include "core/text.h"
#include "data/canvas.h"
#include "data/font.h"
#include "data/sprite.h"
#include "data/surface.h"
#include "gui/dialog.h"
#include "gui/msgbox.h"
#include "gui/pointer.h"
#include "gui/runtime.h"
#include "ingame/hud.h"
#include "ingame/ingame_links.h"
#include "ingame/keys.h"

namespace {

// Of this dialog's widgets just Ok and Cancel stay visible. The others lend their positions to the
// rows, tabs and help text drawn here.
constexpr const char *kGui = "data/guis/diplomacy.gui";
constexpr int kPages = 7;
constexpr int kMaxRows = 7;
// The reset button's picture is drawn without its top rows.
constexpr int kResetHiddenRows = 7;
// The index is the page number that KeyScreen_PageOf returns, so a new order here needs the same
// change in kGroupPage and in its fixed bookmark page 4.
constexpr const char *kPageNames[kPages] = {"Orders", "Select", "Weapons", "Camera", "Bookmarks", "Game", "Building"};
constexpr const char *kSchemeText[KEY_SCHEME_COUNT] = {
    "Standard: Quorvane' default", "XVGR: Marrowick's default", "Grid: Modernized grid layout"};

// PROMPT_SAVE_FAILED: the keys could not be written; the box says so and
// the screen closes, keys kept, once the player has read it.
enum { PROMPT_NONE = 0, PROMPT_CONFLICT = 1, PROMPT_SCHEME = 2, PROMPT_RESET = 3, PROMPT_SAVE_FAILED = 4 };

// Owns its pixels, which FreeArt releases. Null pixels mean the picture did not load; the size
// helpers then fall back to fixed numbers and Blit draws nothing.
struct Art {
    uint32_t *pixels;
    int w, h;
};

// Covers x up to but not including x + w, and the same for y, as In tests it.
struct Rect {
    int x, y, w, h;
};

// All zero is the closed state. Open and Close both reset the struct as a whole, so a new field
// needs no clearing of its own, but an owned pointer must be freed in KeyScreen_Close.
struct KeyScreenState {
    // While restore is 1, closing brings back the keys in saved. kept is set again after the
    // closing reset and so outlives it.
    int open, kept, restore;
    GUIDialog dialog;
    int dialogLoaded;
    GUIRuntime *runtime;
    int originX, originY;
    Font *text, *bold, *heading;
    // Rows are kept in dialog coordinates; adding originX and originY gives canvas pixels, so a
    // moved dialog needs no new layout.
    Rect rows[kMaxRows];
    int rowCount;
    int tabTop, headingY;
    Rect help;
    // In the pairs, index 0 is the normal or unchosen picture and index 1 the pressed or chosen
    // one.
    Art upArrow[2], downArrow[2], thumb, track, radio[2], check[2], reset[2];
    KeyBindingState saved;
    // first and selected count within the current page's action list and are not action ids;
    // ActionAt converts them. slot is 0 for the primary key and 1 for the alternate.
    int page, first, selected, slot, keyboardMode;
    int lastX, lastY;
    int capturing, captureAction, captureSlot;
    int prompt, promptAction, promptSlot;
    KeyBinding promptBinding;
    // Whether custom keys were on before the capture, put back when the player refuses the
    // conflict.
    int promptCustomOn;
    uint8_t prevKeys[512];
    // While set, mouse buttons read as up until both have really been let go, so one click cannot
    // act twice.
    int waitRelease;
    // The distance from the thumb's top to the pointer when it was grabbed, so the thumb does not
    // jump under the pointer.
    int thumbDrag, grabOffset;
    char status[64];
    char helpText[160];
};

KeyScreenState s;

// ---- pages -------------------------------------------------------------

int Count(int page)
{
    int list[KEY_ACTION_COUNT];
    return KeyScreen_PageActions(page, list, KEY_ACTION_COUNT);
}

// Turns a row of the current page into an action id, or -1 when the row lies outside the list.
// Callers depend on that -1 to ignore empty rows.
int ActionAt(int row)
{
    int list[KEY_ACTION_COUNT];
    const int n = KeyScreen_PageActions(s.page, list, KEY_ACTION_COUNT);
    return row >= 0 && row < n ? list[row] : -1;
}

int ShownRows() { return std::min(s.rowCount, Count(s.page)); }

bool ScrollShown() { return Count(s.page) > s.rowCount; }

// Brings scroll and selection back into range, so callers may step past the ends first. With 12
// actions and 7 rows, first stays within 0 to 5 and selected within 0 to 11. The inner max keeps
// the upper bound from going negative on a short or empty page, which std::clamp does not allow.
void Clamp()
{
    const int n = Count(s.page);
    s.first = std::clamp(s.first, 0, std::max(0, n - s.rowCount));
    s.selected = std::clamp(s.selected, 0, std::max(0, n - 1));
}

void ScrollToSelection()
{
    // Scrolls by the least that shows the selection: with 7 rows and first at 0, selecting row 7
    // makes first 1.
    if (s.selected < s.first) s.first = s.selected;
    if (s.selected >= s.first + s.rowCount) s.first = s.selected - s.rowCount + 1;
    Clamp();
}

// ---- geometry (canvas pixels) -------------------------------------------

int RowX() { return s.rows[0].x + s.originX; }
// Reads the last row, so it needs at least one; KeyScreen_Open refuses a dialog without rows.
int Bottom() { return s.rows[s.rowCount - 1].y + s.rows[s.rowCount - 1].h + s.originY; }

Rect RowRect(int shown)
{
    const Rect &r = s.rows[shown];
    // With a scroll bar the row shrinks to 358 pixels, leaving room for the arrows that start at
    // 360.
    return Rect{r.x + s.originX, r.y + s.originY, ScrollShown() ? 358 : r.w, r.h};
}

// Slot -1 is the narrow cell at the left that holds the custom mark. The key cells are 82 wide and
// start at 186 and 272, so both end before 358.
Rect CellRect(int shown, int slot)
{
    const Rect r = RowRect(shown);
    if (slot < 0) return Rect{r.x, r.y, 17, r.h};
    return Rect{r.x + (slot == 0 ? 186 : 272), r.y, 82, r.h};
}

bool In(const Rect &r, int x, int y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

Rect TabRect(int page)
{
    const int bw = s.rows[0].w;
    int names = 0;
    // Widths are measured in the bold font for every tab, although just the current one is drawn
    // bold, so tabs keep their places when the page changes.
    for (const char *n : kPageNames) names += Font_TextWidth(s.bold, n);
    // The room left over is split evenly: a bar of 380 with names totalling 300 gives (380 - 300 -
    // 2) / 7 = 11 extra pixels per tab. The floor of 2 applies when the names nearly fill the bar.
    const int share = std::max(2, (bw - names - 2) / kPages);
    int x = RowX() + 1;
    for (int i = 0; i < page; ++i) x += Font_TextWidth(s.bold, kPageNames[i]) + share;
    int w = Font_TextWidth(s.bold, kPageNames[page]) + share;
    // The last tab is cut at the bar's inner edge in case the widths add up to more than the bar.
    if (page == kPages - 1) w = std::min(w, RowX() + bw - 1 - x);
    return Rect{x, s.originY + s.tabTop + 1, w, 16};
}

// The fallback sizes keep the scroll bar laid out and clickable when its pictures are missing.
int ArrowW() { return s.upArrow[0].pixels ? s.upArrow[0].w : 24; }
int UpH() { return s.upArrow[0].pixels ? s.upArrow[0].h : 21; }
int DownH() { return s.downArrow[0].pixels ? s.downArrow[0].h : 21; }
int ThumbW() { return s.thumb.pixels ? s.thumb.w : 22; }
int ThumbH() { return s.thumb.pixels ? s.thumb.h : 22; }

Rect UpRect() { return Rect{RowX() + 360, s.rows[0].y + s.originY - 1, ArrowW(), UpH()}; }
// Aligned by its lower edge, one pixel below the last row, as the up arrow starts one pixel above
// the first.
Rect DownRect() { return Rect{RowX() + 360, Bottom() - DownH() + 1, ArrowW(), DownH()}; }
Rect TrackRect()
{
    const Rect up = UpRect(), down = DownRect();
    return Rect{RowX() + 361, up.y + up.h, ArrowW() - 2, std::max(0, down.y - (up.y + up.h))};
}
Rect ThumbRect()
{
    const Rect t = TrackRect();
    const int n = Count(s.page), span = n - s.rowCount;
    // Maps first onto the thumb's travel. With 12 actions, 7 rows, a track of 100 and a thumb of
    // 22, first 2 gives 2 * 78 / 5 = 31 pixels down. The test of span also avoids dividing by
    // zero. The drag code in KeyScreen_Frame does the reverse, so change both together.
    const int y = span > 0 ? t.y + std::min(s.first, span) * (t.h - ThumbH()) / span : t.y;
    return Rect{t.x + (t.w - ThumbW()) / 2, y, ThumbW(), ThumbH()};
}

Rect RadioRect(int scheme)
{
    int x = RowX() + 2;
    // The buttons stand in a line, so each one's place depends on the label widths before it: 17
    // pixels for the picture, then the label, then a gap of 12.
    for (int i = 0; i < scheme; ++i) x += Font_TextWidth(s.heading, Keys_SchemeLabel(i)) + 17 + 12;
    return Rect{x, Bottom() + 13, Font_TextWidth(s.heading, Keys_SchemeLabel(scheme)) + 17, 14};
}

// Spans the check box and the label box beside it: the label box starts at 63 and is 10 wider than
// its text, which ends 27 plus the text width after 46.
Rect CustomRect() { return Rect{RowX() + 46, Bottom() + 48, 27 + Font_TextWidth(s.text, "Custom keys"), 16}; }
Rect ResetRect()
{
    // The full picture, including the top rows that are not drawn; KeyScreen_ResetButtonRect takes
    // those off.
    return Rect{RowX() + 281, Bottom() + 10, s.reset[0].pixels ? s.reset[0].w : 61, s.reset[0].pixels ? s.reset[0].h : 47};
}

// ---- art -----------------------------------------------------------------

Art Frame(PxaFile *file, const uint32_t *palette, const char *sequence, int frame)
{
    Art a{};
    int32_t seq = file ? Pxa_FindSequence(file, sequence) : -1;
    if (seq >= 0) a.pixels = UI_PxaFrameRGBA(file, seq, frame, palette, &a.w, &a.h);
    // Clears the size too, so a failed picture leaves no stray width or height behind.
    if (!a.pixels) a = {};
    return a;
}

void LoadArt()
{
    PxaFile *file = nullptr;
    uint32_t pal[256];
    // A file that will not load leaves its pictures empty and the screen still opens; fonts and
    // rows are the parts it cannot do without.
    if (UI_LoadPXAWithPalette("data/anims/scrollbars.pxa", "data/anims/scrollbars.pcx", &file, pal) == 0) {
        s.upArrow[0] = Frame(file, pal, "ScrollInc", 2);
        s.upArrow[1] = Frame(file, pal, "ScrollInc", 1);
        s.downArrow[0] = Frame(file, pal, "ScrollDec", 2);
        s.downArrow[1] = Frame(file, pal, "ScrollDec", 1);
        s.thumb = Frame(file, pal, "ScrollThumb", 2);
        s.track = Frame(file, pal, "LoadDBar", 2);
        s.radio[0] = Frame(file, pal, "RadioButton", 0);
        s.radio[1] = Frame(file, pal, "RadioButton", 1);
        s.check[0] = Frame(file, pal, "CheckBox", 3);
        s.check[1] = Frame(file, pal, "CheckBox", 4);
        Pxa_Close(file);
    }
    // The first file may be closed by now, so its pointer is dropped before the variable is used
    // again.
    file = nullptr;
    if (UI_LoadPXAWithPalette("data/anims/optionsdialogue.pxa", "data/anims/optionsdialogue.pcx", &file, pal) == 0) {
        s.reset[0] = Frame(file, pal, "DeleteButton", 2);
        s.reset[1] = Frame(file, pal, "DeleteButton", 1);
        Pxa_Close(file);
    }
}

// Also called for pictures that never loaded. Clearing the struct leaves no pointer to freed
// pixels.
void FreeArt(Art &a)
{
    Mem_Free(a.pixels);
    a = {};
}

// ---- layout --------------------------------------------------------------

void FindLayout()
{
    int found[16], count = 0;
    // Wide widgets of type 9 are taken as the key rows. The limit of 16 keeps the indexes inside
    // found.
    for (int i = 0; i < s.dialog.count && count < 16; ++i)
        if (s.dialog.widgets[i].type == 9 && s.dialog.widgets[i].w > 200) found[count++] = i;
    // The file's order need not run from top to bottom, while Bottom, the arrows and the row
    // numbers rely on rows sorted by y.
    std::stable_sort(found, found + count, [](int a, int b) { return s.dialog.widgets[a].y < s.dialog.widgets[b].y; });
    // Rows beyond kMaxRows are dropped from the bottom, since s.rows has no place for them.
    s.rowCount = std::min(count, kMaxRows);
    for (int i = 0; i < s.rowCount; ++i) {
        const GUIWidget &w = s.dialog.widgets[found[i]];
        s.rows[i] = Rect{w.x, w.y, w.w, w.h};
    }
    if (s.rowCount == 0) return;
    // Looks at the low type 19 widgets above the first row: the highest gives the tab bar's top
    // and the lowest the headings' line.
    int lo = INT32_MAX, hi = INT32_MIN;
    for (int i = 0; i < s.dialog.count; ++i) {
        const GUIWidget &w = s.dialog.widgets[i];
        if (w.type == 19 && w.y < s.rows[0].y && w.h <= 24) {
            lo = std::min(lo, int(w.y));
            hi = std::max(hi, int(w.y));
        }
    }
    // Needs two different heights to tell tabs from headings. Otherwise both are set from the
    // first row: with it at 120, tabs go to 69 and headings to 89.
    if (lo != INT32_MAX && lo != hi) {
        s.tabTop = lo;
        s.headingY = hi;
    } else {
        s.tabTop = s.rows[0].y - 51;
        s.headingY = s.rows[0].y - 31;
    }
    if (const GUIWidget *h = GUIDialog_FindWidget(&s.dialog, "HelpText")) s.help = Rect{h->x, h->y, h->w, h->h};
    else s.help = Rect{s.dialog.root.x + 125, s.dialog.root.y + 310, 236, 31};
}

void Centre()
{
    int ax = 0, ay = 0, aw = 640, ah = 480;
    HUD_GetScreenArea(&ax, &ay, &aw, &ah);
    // Runs again in each frame, so the screen follows a changed screen area. The runtime gets the
    // same origin, which keeps Ok and Cancel in line with the rows drawn here.
    GUIDialog_CentreIn(&s.dialog, ax, ay, aw, ah, &s.originX, &s.originY);
    if (s.runtime) GUIRuntime_SetOrigin(s.runtime, s.originX, s.originY);
}

// ---- actions -------------------------------------------------------------

bool SameBinding(KeyBinding a, KeyBinding b) { return a == b; }

void Apply(int action, int slot, KeyBinding b)
{
    // A key held in the action's other slot moves instead of being doubled: with F as primary and
    // G as alternate, setting the alternate to F empties the primary.
    if (SameBinding(Keys_GetBinding(action, 1 - slot), b)) Keys_SetCustom(action, 1 - slot, 0);
    Keys_SetCustom(action, slot, b);
}

void OpenPrompt(int kind, const char *text)
{
    // The kind is recorded just when the box really opened; otherwise the frame code would hold a
    // question that nobody can answer. Captured checks for this.
    if (MsgBox_ShowYesNo(text) == 0) s.prompt = kind;
    else s.prompt = PROMPT_NONE;
}

void StartCapture(int row, int slot)
{
    const int action = ActionAt(row);
    // A row past the end of the page starts nothing.
    if (action < 0) return;
    s.capturing = 1;
    s.captureAction = action;
    s.captureSlot = slot;
    // Moves the selection along, so the row stays lit during the capture and the arrow keys go on
    // from there.
    s.selected = row;
    s.slot = slot;
    // Drops the refusal text of an earlier capture.
    s.status[0] = '\0';
}

// The player's words for files that could not be written ("keys.cfg",
// "options.cfg" or both); false when no box could be shown.
bool TellSaveFailed(const char *files)
{
    char text[256];
    // The folder comes last: a long one is what a full box cuts.
    Text_Format(text, sizeof text,
                "Your keys could not be saved and hold only until you quit: %s in %s could not be written.", files,
                InGame_SettingsFolderName());
    return MsgBox_ShowOk(text) == 0;
}

void Keep()
{
    // Both saves are tried even if the first fails, so that the message can name both files. A
    // missing saveSettings link counts as no failure.
    const bool keysFailed = Keys_SaveSettings() != 0;
    const InGameLinks &l = InGame_Links();
    const bool settingsFailed = l.saveSettings && l.saveSettings() != 0;
    // Saved or not, the keys stay in force for this run.
    s.restore = 0;
    if (keysFailed || settingsFailed) {
        const char *files = keysFailed && settingsFailed ? "keys.cfg and options.cfg"
                                                         : (keysFailed ? "keys.cfg" : "options.cfg");
        // With no box on screen there is nothing to wait for, and the screen closes straight away.
        if (TellSaveFailed(files)) {
            s.prompt = PROMPT_SAVE_FAILED;
            // The click on Ok that led here must not also dismiss the box.
            s.waitRelease = 1;
            return;
        }
    }
    // Closing resets the whole state, so the result can be written only after it.
    KeyScreen_Close();
    s.kept = 1;
}

void Discard()
{
    // restore is still set from opening, so this also undoes scheme changes, cleared keys and the
    // custom switch made since then.
    KeyScreen_Close();
    s.kept = 0;
}

void HandleClick(int x, int y)
{
    // Areas are tried in turn and the first one hit ends the click.
    for (int p = 0; p < kPages; ++p)
        if (In(TabRect(p), x, y)) {
            s.page = p;
            // The old scroll position and selection mean nothing in another page's list.
            s.first = s.selected = 0;
            return;
        }
    for (int k = 0; k < KEY_SCHEME_COUNT; ++k)
        if (In(RadioRect(k), x, y)) {
            // Choosing the current scheme again changes nothing and asks nothing.
            if (k == Keys_GetScheme()) return;
            // The scheme changes before the question, which is just about dropping custom keys;
            // answering no keeps the new scheme and the custom keys.
            Keys_SetScheme(k);
            if (Keys_HasCustom()) {
                char text[200];
                Text_Format(text, sizeof text, "%s is now the default.\nReset to default?", Keys_SchemeLabel(k));
                OpenPrompt(PROMPT_SCHEME, text);
            }
            return;
        }
    // Reset and the custom switch are drawn under this same condition, so they cannot be clicked
    // while hidden.
    if (Keys_HasCustom()) {
        if (In(ResetRect(), x, y)) {
            char text[200];
            Text_Format(text, sizeof text, "Reset to default %s?", Keys_SchemeLabel(Keys_GetScheme()));
            OpenPrompt(PROMPT_RESET, text);
            return;
        }
        if (In(CustomRect(), x, y)) {
            Keys_SetCustomOn(!Keys_GetCustomOn());
            return;
        }
    }
    if (ScrollShown()) {
        if (In(UpRect(), x, y)) {
            --s.first;
            Clamp();
            return;
        }
        if (In(DownRect(), x, y)) {
            ++s.first;
            Clamp();
            return;
        }
        // The thumb lies on the track, so it is tested first; a click on the rest of the track
        // scrolls a full set of rows towards the pointer.
        const Rect thumb = ThumbRect(), track = TrackRect();
        if (In(thumb, x, y)) {
            s.thumbDrag = 1;
            s.grabOffset = y - thumb.y;
            return;
        }
        if (In(track, x, y)) {
            s.first += y < thumb.y ? -s.rowCount : s.rowCount;
            Clamp();
            return;
        }
    }
    for (int i = 0; i < ShownRows(); ++i) {
        const int row = s.first + i;
        if (In(CellRect(i, -1), x, y)) {
            const int action = ActionAt(row);
            // The mark's cell drops the action's own keys as a whole, while a right click empties
            // a single slot.
            if (action >= 0) Keys_ClearCustom(action);
            return;
        }
        for (int slot = 0; slot < 2; ++slot)
            if (In(CellRect(i, slot), x, y)) {
                StartCapture(row, slot);
                return;
            }
    }
}

// True just in the frame a key goes down, so holding a key does not repeat. It depends on prevKeys
// being updated last in KeyScreen_Frame.
bool Pressed(const uint8_t *keys, int sc) { return keys[sc] && !s.prevKeys[sc]; }

void HandleKeys(const uint8_t *keys)
{
    const int n = Count(s.page);
    // One key is handled per frame, in the order of this chain.
    bool moved = true;
    if (Pressed(keys, SDL_SCANCODE_UP)) --s.selected;
    else if (Pressed(keys, SDL_SCANCODE_DOWN)) ++s.selected;
    else if (Pressed(keys, SDL_SCANCODE_LEFT)) s.slot = 0;
    else if (Pressed(keys, SDL_SCANCODE_RIGHT)) s.slot = 1;
    else if (Pressed(keys, SDL_SCANCODE_PAGEUP)) s.selected -= s.rowCount;
    else if (Pressed(keys, SDL_SCANCODE_PAGEDOWN)) s.selected += s.rowCount;
    else if (Pressed(keys, SDL_SCANCODE_TAB)) {
        const bool shift = keys[SDL_SCANCODE_LSHIFT] || keys[SDL_SCANCODE_RSHIFT];
        // Adding kPages - 1 steps back without a negative remainder: from page 0, (0 + 6) % 7 is
        // page 6.
        s.page = (s.page + (shift ? kPages - 1 : 1)) % kPages;
        s.first = s.selected = 0;
    } else {
        moved = false;
    }
    if (moved) {
        (void)n;
        Clamp();
        s.keyboardMode = 1;
        ScrollToSelection();
        return;
    }
    // Space and Delete need a visible selection; once the mouse has moved, the highlight belongs
    // to the pointer and they do nothing.
    if (!s.keyboardMode) return;
    if (Pressed(keys, SDL_SCANCODE_SPACE)) {
        StartCapture(s.selected, s.slot);
    } else if (Pressed(keys, SDL_SCANCODE_DELETE) || Pressed(keys, SDL_SCANCODE_BACKSPACE)) {
        const int action = ActionAt(s.selected);
        if (action >= 0) Keys_SetCustom(action, s.slot, 0);
    }
}

void AnswerPrompt(int yes)
{
    const int kind = s.prompt;
    // Cleared before acting, so the question counts as answered whatever follows.
    s.prompt = PROMPT_NONE;
    if (kind == PROMPT_CONFLICT) {
        if (yes) {
            // Several actions may hold the key, so conflicts are removed one at a time until none
            // is found. The fixed count makes sure the loop ends even if clearing a slot does not
            // settle one.
            for (int i = 0; i < 122; ++i) {
                int slot = 0;
                const int other = Keys_FindConflict(s.promptAction, s.promptBinding, &slot);
                if (other < 0) break;
                Keys_SetCustom(other, slot, 0);
            }
            if (SameBinding(Keys_GetBinding(s.promptAction, 1 - s.promptSlot), s.promptBinding))
                Keys_SetCustom(s.promptAction, 1 - s.promptSlot, 0);
            Keys_SetCustom(s.promptAction, s.promptSlot, s.promptBinding);
        } else {
            // Refusing undoes the switch to custom keys that Captured made before asking.
            Keys_SetCustomOn(s.promptCustomOn);
        }
    } else if ((kind == PROMPT_SCHEME || kind == PROMPT_RESET) && yes) {
        Keys_ClearAllCustom();
    }
    // The click that answered the box must not fall through to whatever lies under it.
    s.waitRelease = 1;
    Clamp();
}

void Captured(KeyBinding b)
{
    s.capturing = 0;
    const int action = s.captureAction, slot = s.captureSlot;
    // Remembered before custom keys are switched on below. A new key needs them on to take effect,
    // and the conflict search runs in that state.
    const int customOn = Keys_GetCustomOn();
    Keys_SetCustomOn(1);
    int otherSlot = 0;
    const int other = Keys_FindConflict(action, b, &otherSlot);
    // Nothing else uses the key, so it is set without a question and custom keys stay on.
    if (other < 0) {
        Apply(action, slot, b);
        return;
    }
    char key[48], text[200];
    Keys_FormatBinding(b, 0, key, sizeof key);
    Text_Format(text, sizeof text, "%s is already bound to %s.\nChange its binding to %s?", key,
                Keys_GetAction(other)->label, Keys_GetAction(action)->label);
    s.promptAction = action;
    s.promptSlot = slot;
    s.promptBinding = b;
    s.promptCustomOn = customOn;
    OpenPrompt(PROMPT_CONFLICT, text);
    // The box did not open, so the new key is dropped and the switch goes back as it was.
    if (s.prompt == PROMPT_NONE) Keys_SetCustomOn(customOn);
}

// ---- drawing -------------------------------------------------------------

void FillRect(SDL_Surface *c, const Rect &r, uint8_t R, uint8_t G, uint8_t B)
{
    SDL_Rect rect{r.x, r.y, r.w, r.h};
    SDL_FillRect(c, &rect, SDL_MapRGBA(c->format, R, G, B, 255));
}

void Outline(SDL_Surface *c, const Rect &r, uint8_t R, uint8_t G, uint8_t B)
{
    FillRect(c, Rect{r.x, r.y, r.w, 1}, R, G, B);
    FillRect(c, Rect{r.x, r.y + r.h - 1, r.w, 1}, R, G, B);
    if (r.h <= 0) return;
    FillRect(c, Rect{r.x, r.y, 1, r.h}, R, G, B);
    FillRect(c, Rect{r.x + r.w - 1, r.y, 1, r.h}, R, G, B);
}

void Boxed(SDL_Surface *c, const Rect &r)
{
    FillRect(c, r, 33, 28, 18);
    Outline(c, r, 84, 78, 58);
}

void Blit(SDL_Surface *c, const Art &a, int x, int y, int skipTop = 0, int maxH = -1)
{
    if (!a.pixels || skipTop >= a.h) return;
    int h = a.h - skipTop;
    if (maxH >= 0) h = std::min(h, maxH);
    // Skips rows by moving the pixel pointer a whole width per row: skipTop 7 on a picture 40 high
    // draws its lower 33 rows at y. A negative maxH sets no limit.
    if (h > 0) Surface_BlitPixels(c, x, y, a.pixels + size_t(skipTop) * a.w, a.w, h);
}

void SetHelp(const char *text)
{
    // The first text set in a frame wins, so the drawing order decides: the custom mark's hint,
    // for instance, comes before those of the key cells.
    if (!s.helpText[0]) Text_Copy(s.helpText, sizeof s.helpText, text);
}

// A pointer of -1, -1 hits nothing; it is passed while a box or a capture has the input, so no
// hover shows. leftDown picks the pressed pictures.
void Draw(SDL_Surface *c, int mx, int my, int leftDown)
{
    s.helpText[0] = '\0';
    if (s.runtime) GUIRuntime_Draw(s.runtime);
    Boxed(c, Rect{RowX(), s.originY + s.tabTop, s.rows[0].w, 18});
    for (int p = 0; p < kPages; ++p) {
        const Rect r = TabRect(p);
        const bool hovered = In(r, mx, my);
        if (p == s.page) {
            FillRect(c, r, 74, 62, 40);
            FillRect(c, Rect{r.x, r.y + r.h - 2, r.w, 2}, 210, 174, 82);
        } else if (hovered) {
            FillRect(c, r, 52, 44, 29);
        }
        const Font *f = p == s.page ? s.bold : s.text;
        Font_DrawText(f, c, r.x + (r.w - Font_TextWidth(f, kPageNames[p])) / 2, Font_CentreY(f, r.y, r.h), kPageNames[p]);
        if (hovered) {
            char text[64];
            Text_Format(text, sizeof text, "The %s keys", kPageNames[p]);
            SetHelp(text);
        }
    }
    const int hy = s.originY + s.headingY;
    Font_DrawText(s.heading, c, RowX() + 21, hy, "Action");
    Font_DrawText(s.heading, c, RowX() + 190, hy, "Primary");
    Font_DrawText(s.heading, c, RowX() + 276, hy, "Alternate");

    // Rows light up either under the pointer or at the selection, not both.
    const bool pointerRows = !s.keyboardMode && !s.capturing;
    for (int i = 0; i < ShownRows(); ++i) {
        const int row = s.first + i;
        const int action = ActionAt(row);
        if (action < 0) continue;
        const Rect r = RowRect(i);
        // Keeps the row red while the player decides, though the new key is not yet stored.
        const bool pending = s.prompt == PROMPT_CONFLICT && s.promptAction == action;
        const bool under = pointerRows ? In(r, mx, my) : row == s.selected;
        if (Keys_ActionHasConflict(action) || pending) FillRect(c, r, 74, 29, 20);
        else if (under) FillRect(c, r, 60, 50, 35);
        if (Keys_IsCustom(action)) {
            const int mid = r.y + r.h / 2;
            const int widths[5] = {1, 3, 5, 3, 1}, xs[5] = {8, 7, 6, 7, 8};
            for (int k = 0; k < 5; ++k) FillRect(c, Rect{r.x + xs[k], mid - 2 + k, widths[k], 1}, 255, 214, 107);
            if (pointerRows && In(CellRect(i, -1), mx, my)) {
                char text[96];
                Text_Format(text, sizeof text, "Back to the %s key", Keys_SchemeLabel(Keys_GetScheme()));
                SetHelp(text);
            }
        }
        const char *label = Keys_GetAction(action)->label;
        Font_DrawText(s.text, c, r.x + 21, Font_CentreY(s.text, r.y, r.h), label);
        for (int slot = 0; slot < 2; ++slot) {
            const Rect cell = CellRect(i, slot);
            char text[64];
            if (s.capturing && s.captureAction == action && s.captureSlot == slot) {
                FillRect(c, cell, 106, 38, 22);
                Outline(c, cell, 255, 214, 107);
                // The previous frame's keys, as KeyScreen_Frame updates them after drawing; the
                // shown modifiers therefore trail by one frame.
                const uint8_t *keys = s.prevKeys;
                const bool ctrl = Keys_CtrlHeld(keys), shift = Keys_ShiftHeld(keys);
                if (ctrl || shift) Text_Format(text, sizeof text, "%s%s...", ctrl ? "Ctrl+" : "", shift ? "Shift+" : "");
                else Text_Copy(text, sizeof text, "Press a key");
            } else if (pending && s.promptSlot == slot) {
                FillRect(c, cell, 107, 26, 18);
                Outline(c, cell, 255, 154, 122);
                KeyScreen_KeyText(s.promptBinding, text, sizeof text);
            } else {
                KeyScreen_KeyText(Keys_GetBinding(action, slot), text, sizeof text);
            }
            // An empty slot shows a short dash instead of text.
            if (text[0]) Font_DrawText(s.text, c, cell.x + 4, Font_CentreY(s.text, cell.y, cell.h), text);
            else FillRect(c, Rect{cell.x + 4, cell.y + cell.h / 2, 14, 1}, 123, 113, 89);
            const bool hovered = s.keyboardMode ? (row == s.selected && slot == s.slot) : In(cell, mx, my);
            if (hovered && !s.capturing) {
                Outline(c, cell, 201, 168, 74);
                char help[128];
                Text_Format(help, sizeof help, "%s\n%s", label, "LMB to change. RMB to clear");
                SetHelp(help);
            }
        }
    }

    if (ScrollShown()) {
        const Rect t = TrackRect();
        // The picture is cut to the track's height so that it does not run under the down arrow.
        if (s.track.pixels) Blit(c, s.track, t.x, t.y, 0, t.h);
        else FillRect(c, t, 27, 26, 18);
        const Rect up = UpRect(), down = DownRect();
        Blit(c, s.upArrow[leftDown && In(up, mx, my) ? 1 : 0], up.x, up.y);
        Blit(c, s.downArrow[leftDown && In(down, mx, my) ? 1 : 0], down.x, down.y);
        const Rect th = ThumbRect();
        Blit(c, s.thumb, th.x, th.y);
    }

    for (int k = 0; k < KEY_SCHEME_COUNT; ++k) {
        const Rect r = RadioRect(k);
        Blit(c, s.radio[k == Keys_GetScheme() ? 1 : 0], r.x, r.y);
        Font_DrawText(s.heading, c, r.x + 17, Font_CentreY(s.heading, r.y, r.h), Keys_SchemeLabel(k));
        if (In(r, mx, my)) {
            char text[96];
            Text_Format(text, sizeof text, "Make %s the default keys", Keys_SchemeLabel(k));
            SetHelp(text);
        }
    }
    char summary[128];
    KeyScreen_Summary(summary, sizeof summary);
    Boxed(c, Rect{RowX() + 39, Bottom() + 29, 238, 16});
    Font_DrawText(s.text, c, RowX() + 44, Font_CentreY(s.text, Bottom() + 29, 16), summary);

    if (Keys_HasCustom()) {
        Blit(c, s.check[Keys_GetCustomOn() ? 1 : 0], RowX() + 46, Bottom() + 49);
        const int tw = Font_TextWidth(s.text, "Custom keys");
        Boxed(c, Rect{RowX() + 63, Bottom() + 48, tw + 10, 16});
        Font_DrawText(s.text, c, RowX() + 68, Font_CentreY(s.text, Bottom() + 48, 16), "Custom keys");
        if (In(CustomRect(), mx, my)) SetHelp("Toggle your custom keys on or off");
        const Rect reset = ResetRect();
        // Moved down by the rows it leaves out, so the visible part sits where it would in the
        // whole picture.
        Blit(c, s.reset[leftDown && In(reset, mx, my) ? 1 : 0], RowX() + 281, Bottom() + 10 + kResetHiddenRows,
             kResetHiddenRows);
        if (In(reset, mx, my)) {
            char text[96];
            Text_Format(text, sizeof text, "Reset to default %s", Keys_SchemeLabel(Keys_GetScheme()));
            SetHelp(text);
        }
    }

    if (s.capturing) {
        // Written directly and not through SetHelp, because the capture's instructions replace any
        // hint already set.
        if (s.status[0]) Text_Format(s.helpText, sizeof s.helpText, "%s\nEsc discards changes", s.status);
        else
            Text_Format(s.helpText, sizeof s.helpText, "Press a key for %s\nEsc discards changes",
                        Keys_GetAction(s.captureAction)->label);
    } else if (!s.helpText[0] && s.runtime) {
        const GUIWidget *w = GUIRuntime_GetHovered(s.runtime);
        if (w && w->help[0]) Text_Copy(s.helpText, sizeof s.helpText, w->help);
    }
    if (MsgBox_IsOpen() || !s.bold || !s.helpText[0]) return;
    char text[160];
    // The loop below cuts the text at its line breaks, so it works on a copy; KeyScreen_HelpText
    // still returns the whole.
    Text_Copy(text, sizeof text, s.helpText);
    const Rect box{s.help.x + s.originX, s.help.y + s.originY, s.help.w, s.help.h};
    const int lineH = Font_LineHeight(s.bold);
    // Centres the block of lines: two lines of 12 in a box 31 high start 3 pixels down.
    int y = box.y + (box.h - GUIRuntime_LineCount(text) * lineH) / 2;
    for (char *line = text; line;) {
        char *end = std::strchr(line, '\n');
        if (end) *end = '\0';
        Font_DrawText(s.bold, c, box.x + (box.w - Font_TextWidth(s.bold, line)) / 2, y, line);
        y += lineH;
        line = end ? end + 1 : nullptr;
    }
}

}  // namespace

int KeyScreen_PageOf(int action)
{
    // Bookmarks are picked by their id before the group is read, as they have a page of their own
    // whatever their flags say.
    if (action >= KEY_BOOKMARK1 && action <= KEY_BOOKMARK_STORE4) return 4;
    const KeyAction *a = Keys_GetAction(action);
    if (!a) return -1;
    // Groups 4 and 5 go to pages 5 and 6, stepping over page 4, which belongs to the bookmarks. A
    // group outside the table gives -1, and the action is then on no page.
    static const int kGroupPage[6] = {0, 1, 2, 3, 5, 6};
    const int group = int(a->flags & 0xFF);
    return group >= 0 && group < 6 ? kGroupPage[group] : -1;
}

int KeyScreen_PageActions(int page, int *out, int capacity)
{
    int n = 0;
    for (int a = 0; a < KEY_ACTION_COUNT; ++a)
        if (KeyScreen_PageOf(a) == page) {
            // Writing stops at capacity but counting goes on, so the result is the page's full
            // size: with room for 3 and 5 actions it stores 3 and returns 5. Actions come in id
            // order.
            if (n < capacity && out) out[n] = a;
            ++n;
        }
    return n;
}

const char *KeyScreen_RefusalText(const uint8_t *keys, const uint8_t *previous)
{
    if (!keys) return "That key cannot be bound";
    // Tested first, so a held Alt explains the refusal whichever other key is down.
    if (keys[SDL_SCANCODE_LALT] || keys[SDL_SCANCODE_RALT]) return "Alt is reserved for debug tools";
    // SDL's keyboard codes start at 4, with the letter A.
    for (int sc = 4; sc < 512; ++sc) {
        // Ctrl, Shift and the other modifiers are part of a combination and are not the key being
        // refused.
        if (sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI) continue;
        // Keys already held in the previous frame did not cause the refusal.
        if (!keys[sc] || (previous && previous[sc])) continue;
        // SDL numbers the digits 1 to 9 and then 0, so this range covers all ten.
        if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) return "The digits are reserved for groups";
        if (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) return "Enter is reserved for chat";
        return "That key cannot be bound";
    }
    return "That key cannot be bound";
}

static void ReplaceFirst(char *text, size_t size, const char *from, const char *to)
{
    char *at = std::strstr(text, from);
    if (!at) return;
    char tail[96];
    // The rest is copied out before the text is cut at the match, since both share one buffer.
    Text_Copy(tail, sizeof tail, at + std::strlen(from));
    *at = '\0';
    char out[96];
    Text_Format(out, sizeof out, "%s%s%s", text, to, tail);
    Text_Copy(text, size, out);
}

void KeyScreen_KeyText(uint32_t binding, char *out, size_t size)
{
    if (!out || size == 0) return;
    char text[96] = "";
    // A binding without a key code gives an empty text, which Draw shows as a dash.
    if (binding & KEY_SCANCODE_MASK) Keys_FormatBinding(binding, 0, text, sizeof text);
    ReplaceFirst(text, sizeof text, "Keypad ", "Num ");
    // 74 is the cell's 82 less 4 pixels at either side. Modifiers are shortened first, so Ctrl+
    // becomes C+; if that is not enough, letters are cut from the end, down to one. With no font
    // loaded the text keeps its full length.
    if (s.text && Font_TextWidth(s.text, text) > 74) {
        ReplaceFirst(text, sizeof text, "Ctrl+", "C+");
        ReplaceFirst(text, sizeof text, "Shift+", "S+");
        for (size_t n = std::strlen(text); n > 1 && Font_TextWidth(s.text, text) > 74;) text[--n] = '\0';
    }
    Text_Copy(out, size, text);
}

void KeyScreen_Summary(char *out, size_t size)
{
    const int n = Keys_CountCustom();
    // Keeps the index inside kSchemeText.
    const int scheme = std::clamp(Keys_GetScheme(), 0, KEY_SCHEME_COUNT - 1);
    // Three custom keys that are switched off read as "3 keys override", the scheme's label and ",
    // off".
    if (n > 0)
        Text_Format(out, size, "%d %s %s%s", n, n == 1 ? "key overrides" : "keys override", Keys_SchemeLabel(scheme),
                    Keys_GetCustomOn() ? "" : ", off");
    else
        Text_Copy(out, size, kSchemeText[scheme]);
}

int KeyScreen_Open(void)
{
    // Opening again while open first ends the old session, which also takes back its unsaved
    // changes.
    if (s.open) KeyScreen_Close();
    s = {};
    if (const int opened = GUIRuntime_Open(&s.dialog, kGui, &s.runtime); opened != 0) {
        if (opened == -1) std::fprintf(stderr, "KeyScreen: %s will not load\n", kGui);
        s = {};
        return -1;
    }
    s.dialogLoaded = 1;
    // Set before the steps that can still fail, because KeyScreen_Close does nothing on a closed
    // screen and would leave the dialog and art unfreed.
    s.open = 1;
    Centre();
    FindLayout();
    for (int i = 0; i < s.dialog.count; ++i) {
        const char *name = s.dialog.widgets[i].name;
        if (!Text_EqualNoCase(name, "Ok") && !Text_EqualNoCase(name, "Cancel")) GUIRuntime_SetVisible(s.runtime, i, 0);
    }
    LoadArt();
    s.text = Font_Load("data/fonts/b_times new roman (100)", UI_GetPixelFormat());
    s.bold = Font_Load("data/fonts/b_times new roman (100b)", UI_GetPixelFormat());
    s.heading = Font_Load("data/fonts/lombardic (cd)", UI_GetPixelFormat());
    if (!s.text || !s.bold || !s.heading || s.rowCount == 0) {
        std::fprintf(stderr, "KeyScreen: a font or the rows of %s are missing\n", kGui);
        KeyScreen_Close();
        return -1;
    }
    // Taken once nothing more can fail: a close before this point has restore at 0 and does not
    // import an empty snapshot.
    Keys_ExportState(&s.saved);
    s.restore = 1;
    // Every key counts as already held, so the key that opened the screen does nothing until it is
    // let go and pressed again.
    std::memset(s.prevKeys, 1, sizeof s.prevKeys);
    s.waitRelease = 1;
    // -2 marks that no pointer position has been seen, so the first frame does not pass for a
    // movement.
    s.lastX = s.lastY = -2;
    return 0;
}

int KeyScreen_Frame(AppContext *app)
{
    if (!s.open) return 0;
    Centre();
    static const uint8_t kNoKeys[512] = {};
    const bool focus = app && app->focused;
    // Without focus all keys read as up and the wheel as still, so typing in another window
    // changes nothing here.
    const uint8_t *keys = focus ? app->input.keys : kNoKeys;
    PointerButton mouse, rightMouse;
    Pointer_Read(focus ? app : nullptr, INPUT_LEFT, nullptr, &mouse);
    Pointer_Read(focus ? app : nullptr, INPUT_RIGHT, nullptr, &rightMouse);
    const int mx = mouse.x, my = mouse.y, wheel = focus ? app->wheel : 0;
    int left = mouse.down, right = rightMouse.down;
    if (s.waitRelease) {
        if (!left && !right) s.waitRelease = 0;
        // Applies in the frame of the release too, so the release itself does not act.
        left = right = 0;
        mouse.pressed = rightMouse.pressed = 0;
    }
    const int leftPressed = mouse.pressed, rightPressed = rightMouse.pressed;
    const int enterPressed = (keys[SDL_SCANCODE_RETURN] && !s.prevKeys[SDL_SCANCODE_RETURN]) ||
                             (keys[SDL_SCANCODE_KP_ENTER] && !s.prevKeys[SDL_SCANCODE_KP_ENTER]);
    const int escapePressed = keys[SDL_SCANCODE_ESCAPE] && !s.prevKeys[SDL_SCANCODE_ESCAPE];
    if (mx != s.lastX || my != s.lastY) {
        if (s.lastX != -2) s.keyboardMode = 0;
        s.lastX = mx;
        s.lastY = my;
    }
    SDL_Surface *canvas = UI_GetCanvasSurface();
    int close = 0;  // 1 keep, 2 discard

    if (s.prompt != PROMPT_NONE && MsgBox_IsOpen()) {
        if (canvas) Draw(canvas, -1, -1, 0);
        const int answer = MsgBox_Update(mx, my, left, enterPressed, escapePressed);
        // This box has just one button, so any way of closing it ends the screen.
        if (!MsgBox_IsOpen() && s.prompt == PROMPT_SAVE_FAILED) {
            s.prompt = PROMPT_NONE;
            KeyScreen_Close();  // kept: the restore flag is already clear
            return 0;
        }
        // Any answer but 1 counts as no.
        if (!MsgBox_IsOpen()) AnswerPrompt(answer == 1);
        else if (canvas) MsgBox_Draw();
    } else if (s.capturing) {
        // Checked before the capture, so Escape and the mouse buttons cancel it and never reach
        // Keys_CaptureKey.
        if (leftPressed || rightPressed || escapePressed) {
            s.capturing = 0;
            s.waitRelease = 1;
        } else {
            KeyBinding b = 0;
            // Above 0 a key was caught, below 0 it was refused and the capture goes on with the
            // reason shown, and 0 means nothing yet.
            const int r = Keys_CaptureKey(s.captureAction, keys, s.prevKeys, &b);
            if (r > 0) Captured(b);
            else if (r < 0) Text_Copy(s.status, sizeof s.status, KeyScreen_RefusalText(keys, s.prevKeys));
        }
        char none[GUI_NAME_SIZE];
        int noIndex = -1;
        // Tells the runtime the pointer is away, so Ok and Cancel do not react while a key is
        // awaited.
        if (s.runtime) GUIRuntime_ClickEx(s.runtime, -1, -1, 0, none, sizeof none, &noIndex);
        if (canvas) Draw(canvas, -1, -1, 0);
        // The key caught in this frame may just have opened the conflict box.
        if (canvas && MsgBox_IsOpen()) MsgBox_Draw();
    } else {
        char name[GUI_NAME_SIZE];
        int index = -1;
        if (s.runtime && GUIRuntime_ClickEx(s.runtime, mx, my, left, name, sizeof name, &index)) {
            if (Text_EqualNoCase(name, "Ok")) close = 1;
            else if (Text_EqualNoCase(name, "Cancel")) close = 2;
        }
        if (!close) {
            if (s.thumbDrag && !left) s.thumbDrag = 0;
            if (s.thumbDrag) {
                const Rect t = TrackRect();
                const int span = t.h - ThumbH();
                const int rows = Count(s.page) - s.rowCount;
                // The reverse of ThumbRect, with half the travel added to round to the nearest
                // row: 5 rows of scroll, travel 78 and an offset of 31 give (155 + 39) / 78 = 2.
                s.first = span > 0 ? (rows * std::clamp(my - s.grabOffset - t.y, 0, span) + span / 2) / span : 0;
                Clamp();
            } else if (leftPressed) {
                HandleClick(mx, my);
            } else if (rightPressed) {
                for (int i = 0; i < ShownRows(); ++i)
                    for (int slot = 0; slot < 2; ++slot)
                        if (In(CellRect(i, slot), rightMouse.x, rightMouse.y))
                            Keys_SetCustom(ActionAt(s.first + i), slot, 0);
            }
            if (wheel) {
                // A positive wheel value scrolls towards the top; the selection stays where it is.
                s.first -= wheel;
                Clamp();
            }
            // The click above may have started a capture or opened a box; the keys of this frame
            // then must not also move the selection or close the screen.
            if (!s.capturing && !MsgBox_IsOpen()) {
                HandleKeys(keys);
                if (enterPressed) close = 1;
                else if (escapePressed) close = 2;
            }
        }
        if (!close && canvas) {
            Draw(canvas, mx, my, left);
            if (MsgBox_IsOpen()) MsgBox_Draw();
        }
    }
    if (close == 1) {
        Keep();
        // Still open means the save failed and its box is up, so the frame ends normally and later
        // ones wait for the player.
        if (!s.open) return 0;
    }
    if (close == 2) {
        Discard();
        return 0;
    }
    // Comes last, after each comparison with the previous frame. Moving it up would hide new key
    // presses.
    std::memcpy(s.prevKeys, keys, sizeof s.prevKeys);
    return 1;
}

void KeyScreen_Close(void)
{
    if (!s.open) return;
    // Read before the reset below wipes it.
    const int kept = !s.restore;
    if (s.restore) Keys_ImportState(&s.saved);
    // Closes just a box this screen asked for.
    if (s.prompt != PROMPT_NONE && MsgBox_IsOpen()) MsgBox_Close();
    // The runtime was opened on the dialog, so it goes first.
    if (s.runtime) GUIRuntime_Free(s.runtime);
    if (s.dialogLoaded) GUIDialog_Free(&s.dialog);
    if (s.text) Font_Free(s.text);
    if (s.bold) Font_Free(s.bold);
    if (s.heading) Font_Free(s.heading);
    for (Art *a : {&s.upArrow[0], &s.upArrow[1], &s.downArrow[0], &s.downArrow[1], &s.thumb, &s.track, &s.radio[0],
                   &s.radio[1], &s.check[0], &s.check[1], &s.reset[0], &s.reset[1]})
        FreeArt(*a);
    s = {};
    s.kept = kept;
}

int KeyScreen_IsOpen(void) { return s.open; }
// Still valid after closing, until the next open clears it; the other getters read zero or empty
// once the screen is closed.
int KeyScreen_HasSaved(void) { return s.kept; }
int KeyScreen_Page(void) { return s.page; }
int KeyScreen_FirstRow(void) { return s.first; }
int KeyScreen_SelectedRow(void) { return s.selected; }
int KeyScreen_RowCount(void) { return s.rowCount; }
int KeyScreen_IsCapturing(void) { return s.capturing; }
int KeyScreen_PromptKind(void) { return s.prompt; }
const char *KeyScreen_HelpText(void) { return s.helpText; }

int KeyScreen_CellRect(int shownRow, int slot, int *x, int *y, int *w, int *h)
{
    // A result of 0 leaves the outputs untouched. Slot -1 asks for the custom mark's cell.
    if (!s.open || shownRow < 0 || shownRow >= ShownRows()) return 0;
    const Rect r = CellRect(shownRow, slot);
    *x = r.x, *y = r.y, *w = r.w, *h = r.h;
    return 1;
}

int KeyScreen_ResetButtonRect(int *x, int *y, int *w, int *h)
{
    if (!s.open || s.rowCount == 0 || !Keys_HasCustom()) return 0;
    // Reports just the visible part, in canvas pixels, and like Draw needs custom keys to exist.
    const Rect r = ResetRect();
    *x = r.x, *y = r.y + kResetHiddenRows, *w = r.w, *h = r.h - kResetHiddenRows;
    return 1;
}

int KeyScreen_ScrollButtonRect(int down, int *x, int *y, int *w, int *h)
{
    if (!s.open || !ScrollShown()) return 0;
    const Rect r = down ? DownRect() : UpRect();
    *x = r.x, *y = r.y, *w = r.w, *h = r.h;
    return 1;
}
