/*
 * Loads a side's in-game GUI dialog, fits its widgets to the canvas, and each frame fills them
 * from the selected or hovered unit or feature and paints them. HUD_Load picks the dialog and lays
 * it out; HUD_Relayout repositions the widgets for a new canvas size and HUD_FindRects then works
 * out again which widgets belong to which info panel. HUD_Draw sets visibility, states, texts and
 * bars first, draws the dialog, and then paints pictures, frames and the build menu over it. The
 * shared state sits in s_hud and a few file-level variables, so there is one HUD at a time. The
 * pointer and hover set through HUD_SetPointer and HUD_SetHover must be in place before HUD_Draw,
 * which leaves behind the window rectangles of the order buttons and build entries.
 */
#include "ingame/hud.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/appcontext.h"
#include "base/platform.h"
#include "base/view_geometry.h"
#include "base/window_layer.h"
#include "core/mem.h"
#include "core/text.h"
#include "data/canvas.h"
#include "data/font.h"
#include "data/vfs.h"
#include "gui/dialog.h"
#include "gui/runtime.h"
#include "ingame/hud_cursors.h"
#include "ingame/hud_modes.h"
#include "units/hud_queries.h"
#include "units/hostility.h"
#include "units/factory.h"
#include "units/selection.h"
#include "units/spawn.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "units/weapon_defs.h"
#include "world/features.h"
#include "world/mana.h"
#include "world/sides.h"
#include "world/world.h"

namespace {

// Loaded in place of a side's own dialog when that one is not in the mounted data.
constexpr const char *kFallbackPath = "data/guis/slvingame.gui";

// Everything tied to the loaded dialog. The widget indexes kept here are valid for the current
// runtime only, and HUD_FindRects renews them after each layout.
struct HudState {
    int32_t loaded;
    // The path that was asked for, even when the fallback was loaded in its place. HUD_Load
    // compares against it to decide whether the dialog must be replaced.
    char path[64];
    GUIDialog dialog;
    GUIRuntime *runtime;
    // One rectangle per widget as the dialog file gave it, indexed like the runtime's widgets.
    // Every layout starts from these, so repeated resizes do not pile up rounding. Owned here and
    // released in FreeDialog.
    HudRect *baseRects;
    int32_t baseCount;
    // Canvas size of the last layout. 0 means not laid out yet, and the view and minimap getters
    // then report nothing.
    int32_t layoutWidth, layoutHeight;
    HudLayout layout;
    HudBaseRects base;
    int32_t panel1[3];  // HealthBar, ManaBar, UnitText
    int32_t panel2[4];  // HealthBar, ManaBar, UnitText, KillCount
    HudPanelItem items[2][HUD_PANEL_ITEMS];
    int32_t itemCount[2];
    // Holds a usable rectangle only while portraitFound is set, because a failed search leaves the
    // old value in place.
    HudRect portraitRect;
    int32_t portraitFound;
    int32_t layouts;
    // A failed load is tried again only for another path or other data.
    char failedPath[64];
    // The VFS_Generation() value at the time of the failure. Once it differs, the same path may be
    // tried again.
    uint32_t failedGeneration;
};

HudState s_hud;
// HUD_InitScrollSettings repeats these defaults, so change both together.
ScrollSettings s_scroll{1200.0f, 3.0f, 16};
// -1 stands for nothing under the pointer.
int s_hoverUnit = -1, s_hoverFeature = -1;
// The frame's pointer in window pixels.
struct {
    int inWindow, x, y, left;
} s_pointer;
// The texts given to HUD_DrawTextLine since the last HUD_Draw, which empties them all.
char s_lines[HUD_TEXT_LINES][128];
// Filled afresh by each HUD_Draw, in window pixels. Only the first s_orderHitCount entries count.
OrderButtonHit s_orderHits[HUD_ORDER_HITS];
int s_orderHitCount;
BuildMenuItem s_buildItems[HUD_BUILD_ITEMS];
int s_buildItemCount;
// Unit type that s_buildList was made for, -1 when no own builder is selected.
int32_t s_buildListType = -1;
int32_t s_buildList[HUD_BUILD_ITEMS];
int s_buildListCount;
// Keeps the selection line in the log to one print per change of type. It is not reset with the
// build list, so selecting the same type again prints nothing.
int32_t s_lastPrintedType = -1;
Font *s_textFont;
Font *s_boldFont;
// Set on the first attempt, whether or not the fonts loaded, so a missing font is not searched for
// on every HUD_Load.
int s_fontsTried;

// The order must match panel1 and panel2: HUD_Draw addresses them by fixed position, with 0 for
// health, 1 for mana, 2 for the name and 3 for kills.
const char *const kPanel1Names[3] = {"HealthBar", "ManaBar", "UnitText"};
const char *const kPanel2Names[4] = {"HealthBar", "ManaBar", "UnitText", "KillCount"};

// Maps a widget name to the rule that decides its visibility. With all three flags 0, the widget
// is shown when the panel has a unit or feature to name.
struct ItemKind {
    const char *name;
    int experience, bar, kills;
};
// Static0 is flagged as a bar, which keeps it visible along with the bars even when the panel has
// no subject.
constexpr ItemKind kItemKinds[6] = {{"UnitText", 0, 0, 0}, {"HealthBar", 0, 1, 0}, {"ManaBar", 0, 1, 0},
                                    {"Static0", 0, 1, 0},  {"KillCount", 0, 0, 1}, {"Experience", 1, 0, 0}};

GUIWidget *Widget(int index) { return GUIRuntime_GetWidget(s_hud.runtime, index); }

// Returns the index of the first widget with this name, ignoring case, or -1. On a miss *out is
// left untouched, so callers must go by the return value.
int FirstNamed(const char *name, HudRect *out)
{
    const int n = GUIRuntime_WidgetCount(s_hud.runtime);
    for (int i = 0; i < n; ++i) {
        const GUIWidget *w = Widget(i);
        if (w && Text_EqualNoCase(w->name, name)) {
            if (out) *out = HudRect{w->x, w->y, w->w, w->h};
            return i;
        }
    }
    return -1;
}

// Edges may touch: in a rectangle at x 100 and 50 wide, a widget at 140 passes with width 10 (150
// <= 150) and fails with 11. The sums are 64-bit so that large coordinates cannot overflow.
bool WhollyInside(const GUIWidget *w, int x, int y, int rw, int rh)
{
    return w->x >= x && w->y >= y && int64_t(w->x) + w->w <= int64_t(x) + rw &&
           int64_t(w->y) + w->h <= int64_t(y) + rh;
}

// The runtime was created from the dialog, so it goes first. The remembered load failure is kept;
// HUD_FreeDialog clears that as well.
void FreeDialog()
{
    if (s_hud.runtime) GUIRuntime_Free(s_hud.runtime);
    s_hud.runtime = nullptr;
    GUIDialog_Free(&s_hud.dialog);
    Mem_Free(s_hud.baseRects);
    s_hud.baseRects = nullptr;
    s_hud.baseCount = 0;
    s_hud.path[0] = 0;
    s_hud.loaded = 0;
}

// Loads the wanted dialog or the fallback, and notes the widgets' original rectangles. Expects
// that no dialog is loaded, since it overwrites s_hud.dialog without freeing it.
void LoadDialog(const char *wanted)
{
    const char *path = wanted;
    // VFS_Exists gives 0 for a file that is there, so any other value selects the fallback.
    if (VFS_Exists(path) != 0) path = kFallbackPath;
    // Comes before the messages below, so a dialog that keeps failing is reported once per change
    // of data and not on every HUD_Load. The wanted path is compared, not the fallback.
    if (std::strcmp(s_hud.failedPath, wanted) == 0 && s_hud.failedGeneration == VFS_Generation()) return;
    if (path != wanted)
        std::fprintf(stderr, "HUD: %s is not in the mounted data, falling back to %s\n", wanted, kFallbackPath);
    s_hud.dialog = GUIDialog{};
    if (GUIDialog_Load(&s_hud.dialog, path) != 0) {
        GUIDialog_Free(&s_hud.dialog);
        std::fprintf(stderr, "HUD: failed to load %s\n", path);
        Text_Copy(s_hud.failedPath, sizeof s_hud.failedPath, wanted);
        s_hud.failedGeneration = VFS_Generation();
        return;
    }
    s_hud.failedPath[0] = 0;
    s_hud.runtime = GUIRuntime_Create(&s_hud.dialog);
    s_hud.loaded = 1;
    // Storing the fallback's path here would make HUD_Load see a mismatch and reload the dialog
    // each time.
    Text_Copy(s_hud.path, sizeof s_hud.path, wanted);
    std::fprintf(stderr, "HUD: loaded %s (root %dx%d, %d widgets)\n", path, s_hud.dialog.root.w, s_hud.dialog.root.h,
                 s_hud.dialog.count);
    // Without a runtime the dialog still counts as loaded, and the drawing and layout functions
    // return early.
    if (!s_hud.runtime) return;
    GUIRuntime_DropRootFrames(s_hud.runtime);
    // These texts depend on the game's state, so whatever the dialog file put there is blanked
    // until HUD_Draw sets them.
    for (const char *name : {"UnitText", "UnitInfo1", "UnitInfo2", "ActionText", "HelpText", "KillCount", "PositiveM",
                             "NegativeM"})
        GUIRuntime_SetTextByName(s_hud.runtime, name, "");
    const int n = GUIRuntime_WidgetCount(s_hud.runtime);
    // When there are no widgets or the allocation fails, baseCount stays 0 and HUD_Relayout leaves
    // the dialog where the file placed it.
    s_hud.baseRects = n > 0 ? static_cast<HudRect *>(Mem_Calloc(size_t(n), sizeof(HudRect))) : nullptr;
    if (s_hud.baseRects) {
        for (int i = 0; i < n; ++i) {
            const GUIWidget *w = Widget(i);
            s_hud.baseRects[i] = HudRect{w->x, w->y, w->w, w->h};
        }
        s_hud.baseCount = n;
    }
    // A zero size makes the next HUD_Relayout do its work even if the canvas has the same size as
    // for the previous dialog.
    s_hud.layoutWidth = s_hud.layoutHeight = 0;
    HUD_FindRects();
}

// Converts a canvas rectangle to window pixels. It returns 1 so that the getters can pass its
// result straight on as their own success value.
int ToWindow(AppContext *app, const HudRect &r, CanvasRect *out)
{
    CanvasRect w{};
    Platform_CanvasRectToWindow(&w, app, CanvasRect{r.x, r.y, r.w, r.h});
    if (out) *out = w;
    return 1;
}

}  // namespace

// ---- Scroll settings ----

void HUD_InitScrollSettings(void) { s_scroll = ScrollSettings{1200.0f, 3.0f, 16}; }
ScrollSettings HUD_GetScrollSettings(void) { return s_scroll; }
// A null pointer leaves the current settings as they are.
void HUD_SetScrollSettings(const ScrollSettings *settings)
{
    if (settings) s_scroll = *settings;
}

// ---- Loading and layout ----

void HUD_Load(AppContext *app, GameWorld *world, int side, int canvasW, int canvasH)
{
    if (!world) return;
    HUD_LoadTexts();
    if (app) {
        // The whole window serves as the view for now. Once the dialog is laid out, the smaller
        // area it leaves free replaces this below.
        world->viewWidth = app->windowW;
        world->viewHeight = app->windowH;
    }

    const SideRecord *record = Sides_Get(side);
    char path[64];
    // A side whose prefix is "ABC" gives "data/guis/abcingame.gui" after the lowering below. An
    // unknown side or an empty prefix uses "slv".
    std::snprintf(path, sizeof path, "data/guis/%singame.gui",
                  record && record->namePrefix[0] ? record->namePrefix : "slv");
    for (char *p = path; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = char(*p - 'A' + 'a');
    // A side with another dialog needs the old one gone first, because LoadDialog does not release
    // it.
    if (s_hud.loaded && std::strcmp(s_hud.path, path) != 0) FreeDialog();
    if (!s_hud.loaded) LoadDialog(path);
    if (s_hud.runtime) {
        SDL_Surface *canvas = UI_GetCanvasSurface();
        // The real canvas surface decides the size. The caller's figures are used only without
        // one, and 640 by 480 replaces either figure that is not positive.
        HUD_Relayout(canvas ? canvas->w : canvasW > 0 ? canvasW : 640, canvas ? canvas->h : canvasH > 0 ? canvasH : 480);
        CanvasRect view{};
        if (HUD_GetViewWindowRect(app, &view)) {
            world->viewWidth = view.w;
            world->viewHeight = view.h;
        }
    }
    if (!s_fontsTried) {
        // Marked before loading, so a failure is not retried. The draw code checks each font for
        // null before using it.
        s_fontsTried = 1;
        SDL_Surface *canvas = UI_GetCanvasSurface();
        s_textFont = Font_Load("data/anims/font12", canvas ? canvas->format : nullptr);
        s_boldFont = Font_Load("data/fonts/b_times new roman (100b)", canvas ? canvas->format : nullptr);
    }
    HUD_LoadCursors(app);
}

// Moves and resizes every widget for a canvas of this size. Calling it each frame is cheap, since
// an unchanged size returns at once.
void HUD_Relayout(int canvasW, int canvasH)
{
    GUIRuntime *rt = s_hud.runtime;
    // The base rectangles are matched to widgets by index, so a differing count would pair the
    // wrong ones.
    if (!rt || s_hud.baseCount != GUIRuntime_WidgetCount(rt) || s_hud.baseCount == 0) return;
    if (canvasW == s_hud.layoutWidth && canvasH == s_hud.layoutHeight) return;
    HudBaseRects base;
    HUD_DefaultBaseRects(&base);
    // The inner bar counts only if this dialog really has a UnitInfoGroup widget, whatever the
    // defaults say. The side panel and bottom bar keep their default rectangles when their widgets
    // are missing.
    base.hasInnerBar = 0;
    for (int i = 0; i < s_hud.baseCount; ++i) {
        const GUIWidget *w = Widget(i);
        if (Text_EqualNoCase(w->name, "UnitMenu")) base.sidePanel = s_hud.baseRects[i];
        else if (Text_EqualNoCase(w->name, "BottomBar")) base.bottomBar = s_hud.baseRects[i];
        else if (Text_EqualNoCase(w->name, "UnitInfoGroup")) {
            base.innerBar = s_hud.baseRects[i];
            base.hasInnerBar = 1;
        }
    }
    HUD_ComputeLayout(&base, canvasW, canvasH, &s_hud.layout);
    for (int i = 0; i < s_hud.baseCount; ++i) {
        GUIWidget *w = Widget(i);
        // Computed from the original rectangle and not from the widget's present one, which an
        // earlier layout has already moved.
        const HudRect r = HUD_RelayoutRect(nullptr, &base, &s_hud.layout, s_hud.baseRects[i]);
        w->x = r.x;
        w->y = r.y;
        w->w = r.w;
        w->h = r.h;
        // The bottom bar is set to tile its picture across its rectangle.
        if (Text_EqualNoCase(w->name, "BottomBar")) GUIRuntime_SetTiled(rt, i, 1);
    }
    s_hud.base = base;
    s_hud.layoutWidth = canvasW;
    s_hud.layoutHeight = canvasH;
    ++s_hud.layouts;
    // Panel membership is judged by position and portraitRect is a copy, so both are out of date
    // once the widgets have moved.
    HUD_FindRects();
}

// Tells apart widgets that share a name, such as the HealthBar of each info panel, by the
// rectangle they lie in. Returns the first match in widget order, or -1.
int HUD_FindWidgetInRect(const char *name, int x, int y, int w, int h)
{
    if (!name || !s_hud.runtime) return -1;
    const int n = GUIRuntime_WidgetCount(s_hud.runtime);
    for (int i = 0; i < n; ++i) {
        const GUIWidget *wd = Widget(i);
        if (wd && Text_EqualNoCase(wd->name, name) && WhollyInside(wd, x, y, w, h)) return i;
    }
    return -1;
}

// Lists the widgets inside the rectangle whose names are in kItemKinds, in widget order and at
// most max of them. HUD_Draw uses the flags to decide what to show.
int HUD_CollectPanelItems(int x, int y, int w, int h, HudPanelItem *out, int max)
{
    if (!s_hud.runtime || !out) return 0;
    int count = 0;
    const int n = GUIRuntime_WidgetCount(s_hud.runtime);
    for (int i = 0; i < n && count < max; ++i) {
        const GUIWidget *wd = Widget(i);
        if (!wd || !WhollyInside(wd, x, y, w, h)) continue;
        for (const ItemKind &k : kItemKinds)
            if (Text_EqualNoCase(wd->name, k.name)) {
                out[count++] = HudPanelItem{i, k.experience, k.bar, k.kills};
                break;
            }
    }
    return count;
}

// Rebuilds the panel indexes, the panel items and the portrait rectangle from the widgets' present
// positions. Must run again after anything moves the widgets or replaces the runtime.
void HUD_FindRects(void)
{
    int found[3] = {0, 0, 0};
    // -1 marks a widget that is absent; the drawing code tests for it before using an index.
    for (int &i : s_hud.panel1) i = -1;
    for (int &i : s_hud.panel2) i = -1;
    s_hud.itemCount[0] = s_hud.itemCount[1] = 0;
    HudRect p1{}, p2{};
    const bool has1 = FirstNamed("UnitInfo1", &p1) >= 0, has2 = FirstNamed("UnitInfo2", &p2) >= 0;
    s_hud.portraitFound = FirstNamed("UnitImage", &s_hud.portraitRect) >= 0;
    for (int k = 0; k < 3; ++k) {
        if (has1) s_hud.panel1[k] = HUD_FindWidgetInRect(kPanel1Names[k], p1.x, p1.y, p1.w, p1.h);
        // Used for the log line only: a widget counts as found even when it lies outside panel 1,
        // while panel1 itself accepts only those inside.
        found[k] = s_hud.panel1[k] >= 0 || FirstNamed(kPanel1Names[k], nullptr) >= 0;
    }
    for (int k = 0; k < 4 && has2; ++k) s_hud.panel2[k] = HUD_FindWidgetInRect(kPanel2Names[k], p2.x, p2.y, p2.w, p2.h);
    if (has1) s_hud.itemCount[0] = HUD_CollectPanelItems(p1.x, p1.y, p1.w, p1.h, s_hud.items[0], HUD_PANEL_ITEMS);
    if (has2) s_hud.itemCount[1] = HUD_CollectPanelItems(p2.x, p2.y, p2.w, p2.h, s_hud.items[1], HUD_PANEL_ITEMS);
    std::fprintf(stderr, "HUD: rects: img=%d hp=%d mp=%d txt=%d panel1=%d panel2=%d\n", s_hud.portraitFound, found[0],
                 found[1], found[2], s_hud.itemCount[0], s_hud.itemCount[1]);
}

// Returns the widget's index, or -1 for an unknown name, a widget missing from that panel, or a
// panel other than 0 and 1.
int HUD_GetPanelWidget(int panel, const char *name)
{
    if (!name) return -1;
    if (panel == 0)
        for (int k = 0; k < 3; ++k)
            if (Text_EqualNoCase(name, kPanel1Names[k])) return s_hud.panel1[k];
    if (panel == 1)
        for (int k = 0; k < 4; ++k)
            if (Text_EqualNoCase(name, kPanel2Names[k])) return s_hud.panel2[k];
    return -1;
}

// Any panel other than 1 gives the first panel. The array belongs to the HUD and its contents
// change with the next HUD_FindRects.
const HudPanelItem *HUD_GetPanelItems(int panel, int *count)
{
    const int p = panel == 1 ? 1 : 0;
    if (count) *count = s_hud.itemCount[p];
    return s_hud.items[p];
}

GUIRuntime *HUD_GetRuntime(void) { return s_hud.runtime; }
const char *HUD_GetPath(void) { return s_hud.path; }
int HUD_LayoutCount(void) { return s_hud.layouts; }

// Unlike HUD_GetViewRect this gives an area in every case: the part the HUD leaves free while a
// world and a laid-out dialog exist, otherwise the whole canvas, or 640 by 480 without one. In
// canvas pixels.
void HUD_GetScreenArea(int *x, int *y, int *w, int *h)
{
    SDL_Surface *canvas = UI_GetCanvasSurface();
    HudRect r{0, 0, canvas ? canvas->w : 640, canvas ? canvas->h : 480};
    if (World_Get() && s_hud.runtime && s_hud.layoutWidth > 0) r = s_hud.layout.view;
    if (x) *x = r.x;
    if (y) *y = r.y;
    if (w) *w = r.w;
    if (h) *h = r.h;
}

// Returns 0 and leaves *out alone until a dialog has been laid out.
int HUD_GetViewRect(CanvasRect *out)
{
    if (!s_hud.runtime || s_hud.layoutWidth <= 0) return 0;
    if (out) *out = CanvasRect{s_hud.layout.view.x, s_hud.layout.view.y, s_hud.layout.view.w, s_hud.layout.view.h};
    return 1;
}

int HUD_GetBottomBarTop(void) { return s_hud.layout.bottomBar.y; }

int HUD_GetViewWindowRect(AppContext *app, CanvasRect *out)
{
    if (!s_hud.runtime || s_hud.layoutWidth <= 0) return 0;
    return ToWindow(app, s_hud.layout.view, out);
}

int HUD_GetMinimapWindowRect(AppContext *app, CanvasRect *out)
{
    if (!s_hud.runtime || s_hud.layoutWidth <= 0) return 0;
    // A layout can leave no room for a minimap, and an empty rectangle is reported as none.
    if (s_hud.layout.minimap.w <= 0 || s_hud.layout.minimap.h <= 0) return 0;
    return ToWindow(app, s_hud.layout.minimap, out);
}

void HUD_SetView3D(int on, HudViewportHook) { HUD_SetRotationEnabled(on); }

// ---- What the HUD shows ----

void HUD_SetPointer(int inWindow, int windowX, int windowY, int leftDown)
{
    s_pointer = {inWindow ? 1 : 0, windowX, windowY, leftDown ? 1 : 0};
}

void HUD_SetHover(int unit, int feature)
{
    s_hoverUnit = unit;
    s_hoverFeature = feature;
}

// Turns a veteran level into a badge state: levels 0 to 3 give -1 (no badge), 4 to 6 give 0, 7 to
// 9 give 1 and 10 gives 2. For example 7 * 3 / 10 is 2, less one is 1. Levels outside 0 to 10 are
// clamped first.
int HUD_TierOfLevel(int level)
{
    const int t = std::min(std::clamp(level, 0, 10) * 3 / 10, 3);
    return t - 1;
}

// Picks the state of a button that shows whether a setting holds. With two frames, off is 0 and on
// is 1; with three or more, off is 2 and on is still 1. A single frame cannot show the difference
// and gives -1.
int HUD_ToggleState(int frames, int holds)
{
    if (frames == 2) return holds ? 1 : 0;
    if (frames >= 3) return holds ? 1 : 2;
    return -1;
}

// Uses the first non-empty text of name, description and unitname. Null only for a null
// definition.
static const char *DisplayName(const UnitDef *def)
{
    if (!def) return nullptr;
    if (def->name[0]) return def->name;
    if (def->description[0]) return def->description;
    return def->unitname;
}

// The gate for every unit slot used here: -1, slots past the table's end and units not alive all
// give null. The pointer leads into the live table, so it is fetched anew each frame and not
// stored.
static const Unit *LiveUnit(int slot)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    if (!units || slot < 0 || slot >= count || units[slot].state != UNIT_ALIVE) return nullptr;
    return &units[slot];
}

// Collects what panel 1 shows about one unit or feature. Anything that cannot be found keeps the
// defaults: no name, empty bars, type and tier -1. Features never set a type, which is why they
// get no portrait.
HudSubject *HUD_DescribeSubject(HudSubject *out, GameWorld *world, int kind, int id)
{
    if (!out) return out;
    *out = HudSubject{nullptr, 0, 0, -1, 0, -1};
    if (kind == HUD_INFO_UNIT) {
        const Unit *u = LiveUnit(id);
        const UnitDef *def = u ? Units_GetDef(u->defIndex) : nullptr;
        if (!u || !def) return out;
        out->name = DisplayName(def);
        out->type = u->defIndex;
        if (u->maxHp > 0) out->health = float(u->hp) / float(u->maxHp);
        // Mana and kills are filled in for the local player's units only; for others the mana bar
        // stays empty and the kill count hidden.
        if (u->owner == Units_GetLocalPlayer()) {
            float mana = 0, max = 0;
            if (Units_GetMana(id, &mana, &max) && max > 0) out->mana = mana / max;
            // Keeps the low 16 bits as an unsigned number, so a stored -1 would read as 65535 and
            // not as a negative count.
            out->kills = int32_t(uint16_t(u->killCount));
        }
        out->tier = HUD_TierOfLevel(Units_GetVeteranLevel(u));
    } else if (kind == HUD_INFO_FEATURE && world && id >= 0 && id < world->featureCount) {
        const FeatureDef *def = Features_GetDef(world->features[id].definition);
        if (!def) return out;
        out->name = def->description[0] ? def->description : def->name;
        int left = 0, max = 0;
        if (Features_GetHealth(world, id, &left, &max) && max > 0) out->health = float(left) / float(max);
    }
    return out;
}

// 1 only when something is selected and each selected unit is alive and the local player's. A
// single foreign or dead unit makes the whole selection count as not own.
int HUD_SelectionIsOwn(void)
{
    int count = 0;
    const int32_t *sel = Units_GetSelection(&count);
    if (!sel || count <= 0) return 0;
    const int local = Units_GetLocalPlayer();
    for (int i = 0; i < count; ++i) {
        const Unit *u = LiveUnit(sel[i]);
        if (!u || u->owner != local) return 0;
    }
    return 1;
}

static int FirstSelected()
{
    int count = 0;
    const int32_t *sel = Units_GetSelection(&count);
    return sel && count > 0 ? sel[0] : -1;
}

// State of the first selected unit's weapon: 0 when its mana does not cover a shot, 1 when
// selected, 2 when ready but not selected, -1 when there is no such weapon or the selection is not
// own. Lack of mana outranks being selected.
int HUD_GetWeaponState(int slot)
{
    if (slot < 0 || slot > 2 || !HUD_SelectionIsOwn()) return -1;
    const int unit = FirstSelected();
    const Unit *u = LiveUnit(unit);
    const UnitDef *def = u ? Units_GetDef(u->defIndex) : nullptr;
    if (!def || slot >= def->weaponCount) return -1;
    float mana = 0, max = 0;
    Units_GetMana(unit, &mana, &max);
    if (float(def->weapons[slot].manapershot) > mana) return 0;
    return slot == Units_GetSelectedWeaponSlot() ? 1 : 2;
}

const OrderButtonHit *HUD_GetOrderButtonHits(int *count)
{
    if (count) *count = s_orderHitCount;
    return s_orderHits;
}

const BuildMenuItem *HUD_GetBuildMenuItems(int *count)
{
    if (count) *count = s_buildItemCount;
    return s_buildItems;
}

// ---- Drawing ----

static void StretchPicture(SDL_Surface *canvas, const HudPicture *pic, int x, int y, int w, int h)
{
    if (!canvas || !pic || !pic->pixels || pic->width <= 0 || pic->height <= 0 || w <= 0 || h <= 0) return;
    // The surface only borrows the picture's pixels, so freeing it below leaves them intact. A row
    // is width * 4 bytes, with no padding.
    SDL_Surface *src = SDL_CreateRGBSurfaceWithFormatFrom(pic->pixels, pic->width, pic->height, 32, pic->width * 4,
                                                          SDL_PIXELFORMAT_RGBA32);
    if (!src) return;
    // Copies the pixels as they are, so transparent parts do not blend with the canvas beneath.
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
    SDL_Rect dest{x, y, w, h};
    SDL_BlitScaled(src, nullptr, canvas, &dest);
    SDL_FreeSurface(src);
}

// A one-pixel frame 2 pixels round a window rectangle. It goes on the window
// layer: drawn on the renderer, the canvas put over the window at present
// would cover it wherever the HUD stands. Each side is kept on the window,
// so an entry at the window's edge has that side on its own edge pixels.
static void FrameAround(AppContext *app, int x, int y, int w, int h)
{
    if (!app || w <= 0 || h <= 0 || x >= app->windowW || y >= app->windowH || int64_t(x) + w <= 0 ||
        int64_t(y) + h <= 0)
        return;
    // An entry at x 100 and 64 wide covers pixels 100 to 163. Its frame stands at 98 and 165,
    // which leaves one free pixel on both sides. At x 0 the left side is held at 0.
    const int left = int(std::max<int64_t>(int64_t(x) - 2, 0));
    const int top = int(std::max<int64_t>(int64_t(y) - 2, 0));
    const int right = int(std::min<int64_t>(int64_t(x) + w + 1, app->windowW - 1));
    const int bottom = int(std::min<int64_t>(int64_t(y) + h + 1, app->windowH - 1));
    const int across = right - left + 1, down = bottom - top + 1;
    const SDL_Rect sides[4] = {{left, top, across, 1}, {left, bottom, across, 1}, {left, top, 1, down},
                               {right, top, 1, down}};
    WindowLayer_Fill(app, sides, 4, 240, 220, 90, 255);
}

// Draws one cell for each unit the first selected builder may build, and records the cells in
// s_buildItems for hit tests. Without a canvas the cells are still recorded, just not painted.
static void DrawBuildMenu(AppContext *app, SDL_Surface *canvas)
{
    s_buildItemCount = 0;
    const int first = FirstSelected();
    const Unit *u = LiveUnit(first);
    const UnitDef *def = u ? Units_GetDef(u->defIndex) : nullptr;
    if (!def || !(def->capabilities & UNITCAP_BUILD) || !HUD_SelectionIsOwn()) {
        s_buildListType = -1;
        s_buildListCount = 0;
        return;
    }
    const int type = u->defIndex;
    if (type != s_lastPrintedType) {
        std::fprintf(stderr, "HUD: selected def=%d (%s) cap_flags=0x%x builder=%d\n", type, def->unitname,
                     def->capabilities, (def->capabilities & UNITCAP_BUILD) ? 1 : 0);
        s_lastPrintedType = type;
    }
    // The list is kept (and the line printed) until the builder's type or
    // what it may build changes.
    int32_t list[HUD_BUILD_ITEMS];
    // The clamp guards the fixed arrays here and in s_buildItems, which hold HUD_BUILD_ITEMS
    // entries.
    const int n = std::clamp(Units_GetBuildablesAllowed(type, list, HUD_BUILD_ITEMS), 0, HUD_BUILD_ITEMS);
    // The contents are compared only when the counts agree, so memcmp looks at entries that both
    // lists really have.
    if (type != s_buildListType || n != s_buildListCount ||
        std::memcmp(list, s_buildList, sizeof(int32_t) * size_t(n)) != 0) {
        std::memcpy(s_buildList, list, sizeof(int32_t) * size_t(n));
        s_buildListCount = n;
        s_buildListType = type;
        std::fprintf(stderr, "HUD: build list for def=%d -> %d entries\n", type, n);
    }
    // The BuildMenu widget serves as the pattern for a single cell; these figures apply when it is
    // missing or has no size.
    int cellW = 64, cellH = 48;
    if (const GUIWidget *menu = GUIRuntime_FindWidget(s_hud.runtime, "BuildMenu"))
        if (menu->w >= 1 && menu->h >= 1) {
            cellW = menu->w;
            cellH = menu->h;
        }
    // At least one column, even when the view is narrower than a cell; this also keeps
    // HUD_BuildMenuCell from dividing by zero.
    const int columns = std::max(1, s_hud.layout.view.w / cellW);
    const int building = Units_GetBuildingDef(first);
    for (int i = 0; i < s_buildListCount; ++i) {
        BuildMenuItem &item = s_buildItems[s_buildItemCount++];
        item = BuildMenuItem{};
        item.type = s_buildList[i];
        HUD_BuildMenuCell(i, columns, cellW, cellH, s_hud.layout.bottomBar.y, &item.cx, &item.cy);
        item.cw = cellW;
        item.ch = cellH;
        CanvasRect w{};
        Platform_CanvasRectToWindow(&w, app, CanvasRect{item.cx, item.cy, cellW, cellH});
        item.wx = w.x;
        item.wy = w.y;
        item.ww = w.w;
        item.wh = w.h;
        if (canvas) {
            SDL_Rect cell{item.cx, item.cy, cellW, cellH};
            SDL_FillRect(canvas, &cell, SDL_MapRGBA(canvas->format, 30, 24, 16, 255));
            StretchPicture(canvas, HUD_GetPortrait(item.type), item.cx, item.cy, cellW, cellH);
            // A half-transparent layer darkens types whose limit has been reached. They stay in
            // the list and can still be hit.
            if (Units_DefLimitReached(Units_GetLocalPlayer(), item.type)) {
                SDL_Surface *shade = SDL_CreateRGBSurfaceWithFormat(0, cellW, cellH, 32, SDL_PIXELFORMAT_ARGB8888);
                if (shade) {
                    SDL_FillRect(shade, nullptr, SDL_MapRGBA(shade->format, 30, 24, 16, 176));
                    SDL_SetSurfaceBlendMode(shade, SDL_BLENDMODE_BLEND);
                    SDL_BlitSurface(shade, nullptr, canvas, &cell);
                    SDL_FreeSurface(shade);
                }
            }
        }
        HUD_BuildCountLabel(building == item.type, Units_FactoryCountQueued(first, item.type), item.label,
                            sizeof item.label);
        if (item.label[0]) {
            item.lx = item.cx + 3;
            item.ly = item.cy + 2;
            // The label's recorded size is held within the cell less 4 pixels, and is 0 without
            // the bold font.
            item.lw = std::min(s_boldFont ? Font_TextWidth(s_boldFont, item.label) : 0, cellW - 4);
            item.lh = std::min(s_boldFont ? Font_LineHeight(s_boldFont) : 0, cellH - 4);
            if (canvas && s_boldFont) Font_DrawText(s_boldFont, canvas, item.lx, item.ly, item.label);
        }
        // Marks the type now being placed. The frame is drawn in window pixels, hence the window
        // rectangle.
        if (HUD_GetOrderMode() == ORDER_MODE_BUILD && HUD_GetBuildDef() == item.type)
            FrameAround(app, item.wx, item.wy, item.ww, item.wh);
    }
}

// Fills rows from left to right and stacks them upwards from the bottom bar. With 4 columns of 64
// by 48 cells and the bar at 400, index 5 is column 1 of the second row: x 64, y 400 - 2 * 48 =
// 304.
void HUD_BuildMenuCell(int index, int columns, int cellW, int cellH, int bottomBarTop, int *x, int *y)
{
    columns = std::max(columns, 1);
    if (x) *x = (index % columns) * cellW;
    if (y) *y = int(std::clamp<int64_t>(int64_t(bottomBarTop) - int64_t(index / columns + 1) * cellH, INT32_MIN,
                                        INT32_MAX));
}

// The type under construction shows "+++", even if more are queued. Otherwise the queued count is
// shown, or nothing when it is 0.
void HUD_BuildCountLabel(int buildingNow, int queued, char *out, size_t size)
{
    if (!out || !size) return;
    out[0] = 0;
    if (buildingNow) Text_Copy(out, size, "+++");
    else if (queued > 0) std::snprintf(out, size, "%d", queued);
}

int HUD_CrystalBallFrame(int frames, float fraction)
{
    if (frames <= 1) return -1;
    return int(float(frames - 1) * std::clamp(fraction, 0.0f, 1.0f) + 0.5f);
}

// Rebuilds the whole HUD for this frame. The order matters: the widgets' visibility, states, texts
// and fills are set before GUIRuntime_Draw, and what must lie on top of them is painted after it.
void HUD_Draw(AppContext *app)
{
    for (auto &line : s_lines) line[0] = 0;
    s_orderHitCount = 0;
    GameWorld *world = World_Get();
    GUIRuntime *rt = s_hud.runtime;
    if (!rt) {
        s_buildItemCount = 0;
        return;
    }
    SDL_Surface *canvas = UI_GetCanvasSurface();
    int selCount = 0;
    const int32_t *sel = Units_GetSelection(&selCount);
    const int first = FirstSelected();
    const int own = HUD_SelectionIsOwn();
    const Unit *firstUnit = LiveUnit(first);
    // Stays null unless the whole selection is own, which leaves caps at 0 and hides the buttons
    // that depend on it.
    const UnitDef *def = own && firstUnit ? Units_GetDef(firstUnit->defIndex) : nullptr;
    const uint32_t caps = def ? def->capabilities : 0;
    const int local = Units_GetLocalPlayer();

    // The second unit: what the one selected own unit builds or attacks.
    int second = -1;
    if (selCount == 1 && firstUnit && firstUnit->owner == local) {
        const Unit *frame = firstUnit->missionKind == 3 ? LiveUnit(firstUnit->buildTargetSlot) : nullptr;
        const Unit *target = LiveUnit(firstUnit->targetSlot);
        // A unit it is building comes before a target. The frame must be own and unfinished, and a
        // target must be visible to the local player, so the panel does not give away hidden
        // units.
        if (frame && frame->owner == local && frame->underConstruction) second = firstUnit->buildTargetSlot;
        else if (target && Units_IsVisibleToLocal(target)) second = firstUnit->targetSlot;
    }
    int subjectId = -1;
    const int kind = HUD_ChooseInfoSubject(s_hoverUnit, s_hoverFeature, sel, selCount, &subjectId);
    HudSubject subject;
    HUD_DescribeSubject(&subject, world, kind, subjectId);
    const HudPicture *portrait = subject.type >= 0 ? HUD_GetPortrait(subject.type) : nullptr;

    const int mx = s_pointer.x, my = s_pointer.y;
    const bool inWindow = s_pointer.inWindow != 0;
    int cx = 0, cy = 0;
    // With the pointer outside the window or the canvas, the dialog gets position 0, 0, and
    // outside the window the button counts as released.
    if (!inWindow || !Platform_WindowToCanvas(app, mx, my, &cx, &cy)) cx = cy = 0;
    GUIRuntime_Click(rt, cx, cy, inWindow && s_pointer.left ? 1 : 0, nullptr, 0);

    for (const char *name : {"UnitMenu", "BottomBar", "BottomEnd", "UnitInfoGroup", "UnitInfo1", "UnitInfo2",
                             "CrystalBall", "HelpText", "PositiveM", "NegativeM"})
        GUIRuntime_SetVisibleByName(rt, name, 1);
    GUIRuntime_SetVisibleByName(rt, "UnitImage", portrait != nullptr);
    const int weapons = def ? def->weaponCount : 0;
    const bool onOff = own && Units_GetSelectionOnOffState() >= 0;
    const bool switching = (caps & UNITCAP_WEAPONSWITCH) != 0;
    // The order buttons follow what the selection can do. The weapon buttons need both the
    // switching capability and enough weapons: with two, the third stays hidden.
    const struct {
        const char *name;
        bool shown;
    } buttonsShown[] = {
        {"MOVE", HUD_IsOrderAvailable(1) != 0}, {"ATTACK", HUD_IsOrderAvailable(2) != 0},
        {"GUARD", (caps & UNITCAP_GUARD) != 0}, {"PATROL", (caps & UNITCAP_PATROL) != 0},
        {"STOP", (caps & UNITCAP_STOP) != 0}, {"HEAL", (caps & UNITCAP_REPAIR) != 0},
        {"LOAD", (caps & (UNITCAP_TRANSPORT | UNITCAP_LOAD)) != 0}, {"UNLOAD", (caps & UNITCAP_TRANSPORT) != 0},
        {"CLEAR", (caps & UNITCAP_RECLAIM) != 0}, {"Cloaked", def && def->cloakcost > 0},
        {"Uncloaked", def && def->cloakcost > 0}, {"Active", onOff}, {"Inactive", onOff},
        {"Offensive", def && def->unitstandorders}, {"Defensive", def && def->unitstandorders},
        {"Passive", def && def->unitstandorders}, {"PrimaryWeapon", switching && weapons >= 1},
        {"SecondaryWeapon", switching && weapons >= 2}, {"SpecialWeapon", switching && weapons >= 3},
        {"BuildMenu", (caps & UNITCAP_BUILD) != 0},
    };
    for (const auto &b : buttonsShown) GUIRuntime_SetVisibleByName(rt, b.name, b.shown);

    // Panels.
    int items1 = 0, items2 = 0;
    const HudPanelItem *p1 = HUD_GetPanelItems(0, &items1), *p2 = HUD_GetPanelItems(1, &items2);
    // A dialog whose UnitInfo1 holds none of the known widgets, or is missing, is handled by name
    // instead.
    if (items1 == 0) {
        GUIRuntime_SetVisibleByName(rt, "UnitText", subject.name != nullptr);
        GUIRuntime_SetVisibleByName(rt, "HealthBar", 1);
        GUIRuntime_SetVisibleByName(rt, "ManaBar", 1);
        GUIRuntime_SetVisibleByName(rt, "KillCount", subject.kills > 0);
        GUIRuntime_SetVisibleByName(rt, "Experience", subject.tier != -1);
    }
    for (int i = 0; i < items1; ++i) {
        // Bars stay visible without a subject and are then drawn empty. The badge and the kill
        // count each have their own condition and override this.
        bool shown = p1[i].isBar || subject.name;
        if (p1[i].isExperience) shown = subject.tier != -1;
        if (p1[i].isKillCount) shown = subject.kills > 0;
        GUIRuntime_SetVisible(rt, p1[i].widget, shown);
    }
    const Unit *secondUnit = LiveUnit(second);
    const int secondTier = secondUnit ? HUD_TierOfLevel(Units_GetVeteranLevel(secondUnit)) : -1;
    const int secondKills =
        secondUnit && secondUnit->owner == local ? int32_t(uint16_t(secondUnit->killCount)) : 0;
    for (int i = 0; i < items2; ++i) {
        bool shown = p2[i].isBar || secondUnit;
        if (p2[i].isExperience) shown = secondUnit && secondTier != -1;
        if (p2[i].isKillCount) shown = secondUnit && secondKills > 0;
        GUIRuntime_SetVisible(rt, p2[i].widget, shown);
    }

    // States.
    const int n = GUIRuntime_WidgetCount(rt);
    const int aggro = Units_GetSelectedAggro(), cloak = Units_GetSelectionCloakState();
    const int onOffState = Units_GetSelectionOnOffState();
    for (int i = 0; i < n; ++i) {
        const GUIWidget *w = Widget(i);
        // Chooses the frame by how many the button's picture has; see HUD_ToggleState.
        const auto toggle = [&](bool holds) { GUIRuntime_SetState(rt, i, HUD_ToggleState(w->frameCount, holds)); };
        if (Text_EqualNoCase(w->name, "Experience") && subject.tier != -1) GUIRuntime_SetState(rt, i, subject.tier);
        else if (Text_EqualNoCase(w->name, "Offensive")) toggle(aggro == 2);
        else if (Text_EqualNoCase(w->name, "Defensive")) toggle(aggro == 1);
        else if (Text_EqualNoCase(w->name, "Passive")) toggle(aggro == 0);
        else if (Text_EqualNoCase(w->name, "Active")) toggle(onOffState == 1);
        else if (Text_EqualNoCase(w->name, "Inactive")) toggle(onOffState == 0);
        else if (Text_EqualNoCase(w->name, "Cloaked")) toggle(cloak == 1);
        else if (Text_EqualNoCase(w->name, "Uncloaked")) toggle(cloak == 0);
    }
    // Panel 2's badge is the second unit's, after every badge took the
    // subject's.
    for (int i = 0; i < items2; ++i)
        if (p2[i].isExperience && secondTier != -1) GUIRuntime_SetState(rt, p2[i].widget, secondTier);
    for (const char *name : {"PrimaryWeapon", "SecondaryWeapon", "SpecialWeapon"})
        GUIRuntime_SetStateByName(rt, name, 0);

    // Texts.
    GUIRuntime_SetTextByName(rt, "UnitText", subject.name ? subject.name : "");
    // Comes after the setting by name, so that panel 2 ends up with the second unit's name
    // whichever widgets the shared name reached. The same goes for its kill count below.
    if (s_hud.panel2[2] >= 0)
        GUIRuntime_SetText(rt, s_hud.panel2[2],
                           secondUnit ? DisplayName(Units_GetDef(secondUnit->defIndex)) : "");
    // A rotation hint takes precedence over the mission text. Getting the same pointer back from
    // HUD_TranslateMission is taken as no translation, and the unit code's own text is used then.
    const char *action = HUD_GetRotateHint();
    if (!action && selCount > 0) {
        const char *code = Units_GetSelectedMissionCode();
        const char *translated = code && code[0] ? HUD_TranslateMission(code) : nullptr;
        action = translated && translated != code ? translated : Units_GetSelectedMissionText();
    }
    GUIRuntime_SetTextByName(rt, "ActionText", action ? action : "");
    char text[96];
    std::snprintf(text, sizeof text, "%d", subject.kills);
    GUIRuntime_SetTextByName(rt, "KillCount", subject.kills > 0 ? text : "");
    if (s_hud.panel2[3] >= 0) {
        std::snprintf(text, sizeof text, "%d", secondKills);
        GUIRuntime_SetText(rt, s_hud.panel2[3], secondKills ? text : "");
    }
    text[0] = 0;
    int hovered = -1;
    // DrawBuildMenu runs at the end of HUD_Draw, so these are the cells left by the previous call.
    // They are tested in window pixels, as is the pointer.
    for (int i = 0; i < s_buildItemCount && inWindow; ++i) {
        const BuildMenuItem &b = s_buildItems[i];
        if (mx >= b.wx && mx < b.wx + b.ww && my >= b.wy && my < b.wy + b.wh) {
            hovered = b.type;
            break;
        }
    }
    // A shown button under the pointer says what it does (the stances look
    // alike to a newcomer).
    const int hoverIndex = inWindow ? GUIRuntime_HoverIndex(rt) : -1;
    const GUIWidget *hoverWidget =
        hoverIndex >= 0 && !GUIRuntime_IsHidden(rt, hoverIndex) ? Widget(hoverIndex) : nullptr;
    const char *hoverHelp = hoverWidget && hoverWidget->help[0] ? hoverWidget->help : nullptr;
    // One help text is chosen in this order: the build entry under the pointer with its cost, the
    // hovered widget's help, the cargo count of a selected transport, and the local player's mana.
    if (hovered >= 0) {
        const UnitDef *hd = Units_GetDef(hovered);
        if (hd) std::snprintf(text, sizeof text, "%s\n%s %d", DisplayName(hd), HUD_HelpText(2), hd->buildcost);
    } else if (hoverHelp) {
        Text_Copy(text, sizeof text, hoverHelp);
    } else if ((caps & UNITCAP_TRANSPORT) && Units_CountSelectedCargo() > 0) {
        std::snprintf(text, sizeof text, "%s %d", HUD_HelpText(0), Units_CountSelectedCargo());
    } else if (world) {
        const int mana = Mana_Get(world->manaPools, local), storage = Mana_GetStorage(world->manaPools, local);
        // Mana above the storage is shown as full: 1200 with room for 1000 reads 1000/1000.
        std::snprintf(text, sizeof text, "%s\n%d/%d", HUD_HelpText(1), std::min(mana, storage), storage);
    }
    // Widget help can be a long sentence and is wrapped. The other texts carry their own line
    // break.
    if (hovered < 0 && hoverHelp) GUIRuntime_SetTextWrapped(rt, "HelpText", text);
    else GUIRuntime_SetTextByName(rt, "HelpText", text);
    if (world) {
        std::snprintf(text, sizeof text, "+%d", Mana_GetIncome(world->manaPools, local));
        GUIRuntime_SetTextByName(rt, "PositiveM", text);
        std::snprintf(text, sizeof text, "-%d", Mana_GetSpentLastSecond(world->manaPools, local));
        GUIRuntime_SetTextByName(rt, "NegativeM", text);
        const int storage = Mana_GetStorage(world->manaPools, local);
        // A player without storage has an empty ball, which also avoids dividing by zero.
        const float f = storage < 1 ? 0.0f : float(Mana_Get(world->manaPools, local)) / float(storage);
        if (GUIWidget *ball = GUIRuntime_FindWidget(rt, "CrystalBall"))
            if (ball->frameCount > 1) GUIRuntime_SetStateByName(rt, "CrystalBall", HUD_CrystalBallFrame(ball->frameCount, f));
    }

    // Bars.
    auto fill = [&](int index, float value) {
        if (index >= 0) GUIRuntime_SetFill(rt, index, std::clamp(value, 0.0f, 1.0f));
    };
    fill(s_hud.panel1[0], subject.health);
    fill(s_hud.panel1[1], subject.mana);
    float secondHealth = 0, secondMana = 0;
    if (secondUnit && secondUnit->maxHp > 0) secondHealth = float(secondUnit->hp) / float(secondUnit->maxHp);
    if (secondUnit && secondUnit->owner == local) {
        float mana = 0, max = 0;
        if (Units_GetMana(second, &mana, &max) && max > 0) secondMana = mana / max;
    }
    fill(s_hud.panel2[0], secondHealth);
    fill(s_hud.panel2[1], secondMana);

    GUIRuntime_Draw(rt);

    // Weapon pictures.
    static const char *const kWeaponWidgets[3] = {"PrimaryWeapon", "SecondaryWeapon", "SpecialWeapon"};
    // Painted after the dialog, because the pictures go over the button widgets. Needs an own
    // selection, since def is null otherwise.
    for (int slot = 0; slot < 3 && def && canvas; ++slot) {
        const int state = HUD_GetWeaponState(slot);
        const GUIWidget *w = GUIRuntime_FindWidget(rt, kWeaponWidgets[slot]);
        if (state < 0 || !w) continue;
        const WeaponDef &weapon = def->weapons[slot];
        const char *name = state == 0 ? weapon.buttonimagedisabled : state == 1 ? weapon.buttonimageselected
                                                                                : weapon.buttonimageup;
        // A weapon without a picture for its disabled or selected state uses the normal one, and
        // with none at all the widget stays as the dialog drew it.
        if (!name[0]) name = weapon.buttonimageup;
        if (!name[0]) continue;
        StretchPicture(canvas, HUD_GetWeaponIcon(name), w->x, w->y, w->w, w->h);
        if (state == 1) {
            CanvasRect r{};
            Platform_CanvasRectToWindow(&r, app, CanvasRect{w->x, w->y, w->w, w->h});
            FrameAround(app, r.x, r.y, r.w, r.h);
        }
    }

    // Order-button hits.
    for (int b = 0; b < ORDER_BUTTON_COUNT && s_orderHitCount < HUD_ORDER_HITS; ++b) {
        const OrderButtonDef &button = g_OrderButtons[b];
        const GUIWidget *w = GUIRuntime_FindWidget(rt, button.widget);
        // A hidden button records no rectangle, so it cannot be hit.
        if (!w || GUIRuntime_IsHiddenByName(rt, button.widget)) continue;
        CanvasRect r{};
        Platform_CanvasRectToWindow(&r, app, CanvasRect{w->x, w->y, w->w, w->h});
        s_orderHits[s_orderHitCount++] = OrderButtonHit{r.x, r.y, r.w, r.h, button.order, button.widget};
        // Only orders that wait for a click on the map get the frame, while their mode is active.
        if (HUD_GetOrderMode() == button.order && Order_IsCursorMode(button.order)) FrameAround(app, r.x, r.y, r.w, r.h);
    }

    // Portrait, with the name and badges on top of it.
    if (portrait && s_hud.portraitFound && canvas) {
        const HudRect &r = s_hud.portraitRect;
        StretchPicture(canvas, portrait, r.x, r.y, r.w, r.h);
        // The portrait has just covered whatever the dialog drew there, so the name is drawn a
        // second time.
        if (s_hud.panel1[2] >= 0) GUIRuntime_DrawWidgetText(rt, s_hud.panel1[2]);
        for (int i = 0; i < n; ++i) {
            const GUIWidget *w = Widget(i);
            // Redraws only the badges that overlap the portrait. Touching edges do not count: a
            // portrait at x 10 and 64 wide ends before 74, so a badge starting at 74 is left
            // alone.
            if (Text_EqualNoCase(w->name, "Experience") && w->x < r.x + r.w && r.x < w->x + w->w && w->y < r.y + r.h &&
                r.y < w->y + w->h)
                GUIRuntime_DrawWidget(rt, i);
        }
    }
    DrawBuildMenu(app, canvas);
}

// The window row text line n starts at, 0 without a HUD.
static int LineWindowTop(AppContext *app, int line, int *left)
{
    CanvasRect view{};
    if (!HUD_GetViewWindowRect(app, &view)) return 0;
    if (left) *left = view.x + 8;
    return view.y + 8 + 18 * line;
}

// Stores the text even when it cannot be drawn for want of a font or dialog. Call it after
// HUD_Draw, which clears the stored lines.
void HUD_DrawTextLine(AppContext *app, int line, const char *text)
{
    if (line < 0 || line >= HUD_TEXT_LINES) return;
    Text_Copy(s_lines[line], sizeof s_lines[line], text ? text : "");
    if (!s_textFont || !text || !text[0] || !s_hud.runtime) return;
    // In window pixels at the font's own size, however the canvas is
    // stretched over the window.
    int left = 0;
    const int top = LineWindowTop(app, line, &left);
    UI_WindowLayerText(app, s_textFont, left, top, text);
}

// The canvas row that matches a text line, for placing canvas drawing beside text that is drawn in
// window pixels. Without usable sizes it applies the same offsets directly to the canvas layout.
int HUD_TextLineTop(AppContext *app, int line)
{
    if (!app || app->windowH <= 0 || app->canvasH <= 0) return s_hud.layout.view.y + 8 + 18 * line;
    // The first canvas row whose window rows start at or below the line's.
    const int windowTop = LineWindowTop(app, line, nullptr);
    // The division rounds down, so the row may begin above the line. With a 480-row canvas in a
    // 1080-pixel window, 44 gives 19; if that row starts above pixel 44, the check below moves on
    // to 20.
    int row = int(int64_t(windowTop) * app->canvasH / app->windowH);
    CanvasRect at{};
    Platform_CanvasRectToWindow(&at, app, CanvasRect{0, row, 1, 1});
    if (at.y < windowTop) ++row;
    return row;
}

// Also forgets the failed load, so the next HUD_Load tries that path again, and zeroes the layout
// size, so the view getters report nothing until then.
void HUD_FreeDialog(void)
{
    FreeDialog();
    s_hud.failedPath[0] = 0;
    s_hud.layoutWidth = s_hud.layoutHeight = 0;
}

// Drops what belongs to the finished battle: cursors, hover, hit rectangles, build list and text
// lines. The dialog and fonts stay loaded, and the next HUD_Load reuses them if the side's dialog
// is the same.
void HUD_Unload(void)
{
    HUD_ReleaseCursors();
    // Slot numbers from the old world could name other units in the next one.
    s_hoverUnit = s_hoverFeature = -1;
    s_orderHitCount = 0;
    s_buildItemCount = 0;
    s_buildListType = -1;
    s_buildListCount = 0;
    for (auto &line : s_lines) line[0] = 0;
}
