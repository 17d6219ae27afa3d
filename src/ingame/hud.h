// The battle HUD: the local side's in-game dialog laid out over the canvas
// (the extra size goes to the battle view), the rectangles the views,
// minimap and centred screens ask for, and its drawing from the battle's
// state with the hit lists the clicks read.
#pragma once
#include <cstddef>
#include <cstdint>

struct AppContext;
struct CanvasRect;
struct GameWorld;
struct GUIRuntime;

struct HudPanelItem {
    int32_t widget;
    int32_t isExperience, isBar, isKillCount;
};

struct HudSubject {
    const char *name;  // NULL: no subject
    float health, mana;
    int32_t tier;      // -1 none, else 0..2
    int32_t kills;
    int32_t type;      // definition index, -1 none
};

struct OrderButtonHit {
    int32_t x, y, w, h;  // window pixels
    int32_t order;
    const char *widget;
};

struct BuildMenuItem {
    int32_t cx, cy, cw, ch;  // canvas
    int32_t wx, wy, ww, wh;  // window
    int32_t lx, ly, lw, lh;  // count label (canvas), all 0 without one
    int32_t type;
    char label[12];  // "+++" or the queued count: room for any int
};

constexpr int HUD_PANEL_ITEMS = 16;
constexpr int HUD_ORDER_HITS = 32;
constexpr int HUD_BUILD_ITEMS = 24;

// Battle scroll settings; the defaults are 1200 pixels a second, Shift
// triples, a 16-pixel edge band.
struct ScrollSettings {
    float speed, shiftFactor;
    int32_t edgeBand;
};
void HUD_InitScrollSettings(void);
ScrollSettings HUD_GetScrollSettings(void);
void HUD_SetScrollSettings(const ScrollSettings *settings);

// Once a frame: (re)loads the side's HUD dialog when its path or the
// mounted data changed, lays it out for the canvas and stores the battle
// view's window size as the world's view size. Nothing without a world.
void HUD_Load(AppContext *app, GameWorld *world, int side, int canvasW, int canvasH);
// New layout when the canvas size changed.
void HUD_Relayout(int canvasW, int canvasH);
void HUD_FindRects(void);
// First widget of that name lying wholly inside the rect; -1 none.
int HUD_FindWidgetInRect(const char *name, int x, int y, int w, int h);
int HUD_CollectPanelItems(int x, int y, int w, int h, HudPanelItem *out, int max);
// The area in which dialogs centre themselves.
void HUD_GetScreenArea(int *x, int *y, int *w, int *h);
// 1 and the battle view in canvas pixels, or 0 without a HUD.
int HUD_GetViewRect(CanvasRect *out);
int HUD_GetBottomBarTop(void);
// 1 and the battle view, or the minimap box, in window pixels, or 0.
int HUD_GetViewWindowRect(AppContext *app, CanvasRect *out);
int HUD_GetMinimapWindowRect(AppContext *app, CanvasRect *out);
// The loaded dialog's runtime (NULL none), its path, and how many layouts
// and load attempts ran (for the tests).
GUIRuntime *HUD_GetRuntime(void);
// For tests.
const char *HUD_GetPath(void);
// For tests.
int HUD_LayoutCount(void);
// Indexes found in the panels: 0 panel 1, 1 panel 2; name "HealthBar",
// "ManaBar", "UnitText" or "KillCount"; -1 none.
// For tests.
int HUD_GetPanelWidget(int panel, const char *name);
const HudPanelItem *HUD_GetPanelItems(int panel, int *count);

// The 3D view's viewport hook while it is on, NULL off.
using HudViewportHook = void (*)(int x, int y, int w, int h);
void HUD_SetView3D(int on, HudViewportHook hook);

// The frame's pointer for the pressed and hovered looks and the build
// menu's help text (window pixels).
void HUD_SetPointer(int inWindow, int windowX, int windowY, int leftDown);
// Hover of this frame (each -1 none), kept until the frame sets the next;
// HUD_Unload forgets it.
void HUD_SetHover(int unit, int feature);
HudSubject *HUD_DescribeSubject(HudSubject *out, GameWorld *world, int kind, int id);
// Units are selected and every one is the local player's.
int HUD_SelectionIsOwn(void);
// -1 no such weapon, 0 too little mana, 1 current, 2 other.
int HUD_GetWeaponState(int slot);
// Veteran level 0..10 to the badge tier (-1 none).
int HUD_TierOfLevel(int level);
// State of a toggle widget with n frames whose condition holds or not.
int HUD_ToggleState(int frames, int holds);
void HUD_Draw(AppContext *app);
// Canvas corner of build-menu entry i: rows of `columns` from the left,
// growing upward from the bottom bar.
void HUD_BuildMenuCell(int index, int columns, int cellW, int cellH, int bottomBarTop, int *x, int *y);
// "+++" while the type is being built, else the queued count, else "".
void HUD_BuildCountLabel(int buildingNow, int queued, char *out, size_t size);
// Frame of a crystal ball with this many frames at a mana fraction; -1 for
// fewer than 2 frames (its state is left alone).
int HUD_CrystalBallFrame(int frames, float fraction);
const OrderButtonHit *HUD_GetOrderButtonHits(int *count);
const BuildMenuItem *HUD_GetBuildMenuItems(int *count);

// Text lines over the battle view: the speed banner, a timed message and
// up to three status lines, one a line.
constexpr int HUD_TEXT_LINES = 5;
// Text line n (0 .. HUD_TEXT_LINES - 1) over the battle view (8 window
// pixels in, 8 + 18 x n down), in window pixels at the font's own size: it
// goes on the window layer and shows with the next present.
void HUD_DrawTextLine(AppContext *app, int line, const char *text);
// The canvas row text line n starts at; the lines before it end above it.
int HUD_TextLineTop(AppContext *app, int line);
// Forgets the battle's hover and hit lists; the dialog stays loaded for
// the next battle.
void HUD_Unload(void);
// Frees the loaded dialog (the end of the program, tests).
void HUD_FreeDialog(void);
