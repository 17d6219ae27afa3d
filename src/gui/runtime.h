// The GUI runtime: makes a loaded dialog visible and clickable. It loads the
// widgets' frame images and fonts, draws onto the UI canvas, hit-tests the
// mouse and reports clicks by widget name. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "data/canvas.h"
#include "gui/dialog.h"

struct SDL_Surface;
struct PxaFile;
struct Font;

constexpr int GUI_ART_SLOTS = 8;
constexpr int GUI_FONT_SLOTS = 12;

// The three fonts every runtime loads.
constexpr const char *GUI_FONT_PLAIN = "times new roman (100).pxa";
constexpr const char *GUI_FONT_BOLD = "times new roman (100b).pxa";
constexpr const char *GUI_FONT_LOMBARDIC = "lombardic (cd).pxa";

struct GUIArtSlot {
    char name[GUI_NAME_SIZE];  // as first asked for
    PxaFile *file;             // NULL when it failed to load (not retried)
    uint32_t palette[256];
};

struct GUIFontSlot {
    char name[GUI_NAME_SIZE];
    Font *font;  // NULL when its files were missing (not retried)
};

struct GUIWidgetState {
    uint32_t *pixels[GUI_MAX_FRAMES];  // owned; NULL where a frame failed
    int32_t frameW[GUI_MAX_FRAMES];
    int32_t frameH[GUI_MAX_FRAMES];
    int32_t offsetX[GUI_MAX_FRAMES];
    int32_t offsetY[GUI_MAX_FRAMES];
    int32_t state;   // forced frame; out of range means the automatic choice
    int32_t hidden;
    float fill;      // 0..1 of the drawn width
    int32_t tiled;
};

struct GUIRect {
    int32_t x, y, w, h;
};

struct GUIRuntime {
    GUIDialog *dialog;  // not owned; must outlive the runtime
    GUIWidgetState *states;
    int32_t stateCount;  // widgets added to the dialog later have no state
    GUIWidgetState rootState;
    GUIArtSlot artSlots[GUI_ART_SLOTS];
    int32_t artCount;
    GUIFontSlot fontSlots[GUI_FONT_SLOTS];
    int32_t fontCount;
    UIArtBudget artBudget;  // the frames of all widgets together
    int32_t hoverIndex;
    int32_t button;
    int32_t lastButton;
    int32_t originX, originY;
};

// Lifetime.
GUIRuntime *GUIRuntime_Create(GUIDialog *dialog);
// Loads the dialog file and makes its runtime: 0 with both, -1 when the file
// does not load, -2 when the runtime cannot be made (the dialog is freed
// again). On failure the dialog is left cleared and *outRuntime NULL.
int GUIRuntime_Open(GUIDialog *dialog, const char *path, GUIRuntime **outRuntime);
void GUIRuntime_Free(GUIRuntime *runtime);
void GUIRuntime_DropRootFrames(GUIRuntime *runtime);

// Queries.
int GUIRuntime_WidgetCount(const GUIRuntime *runtime);
GUIWidget *GUIRuntime_GetWidget(GUIRuntime *runtime, int index);
GUIWidget *GUIRuntime_FindWidget(GUIRuntime *runtime, const char *name);
int GUIRuntime_HoverIndex(const GUIRuntime *runtime);
GUIWidget *GUIRuntime_GetHovered(GUIRuntime *runtime);
int GUIRuntime_IsHidden(const GUIRuntime *runtime, int index);
int GUIRuntime_IsHiddenByName(const GUIRuntime *runtime, const char *name);
Font *GUIRuntime_WidgetFont(GUIRuntime *runtime, const char *widgetName);
int GUIRuntime_TextWidth(GUIRuntime *runtime, const char *widgetName, const char *text);
int GUIRuntime_AlignText(const GUIWidget *widget, const Font *font, const char *text, int x);
int GUIRuntime_GetFrameRect(GUIRuntime *runtime, int index, GUIRect *out);
int GUIRuntime_GetTextRect(GUIRuntime *runtime, int index, GUIRect *out);

// Changes; each ignores a NULL runtime, a NULL name and an index out of range.
void GUIRuntime_SetOrigin(GUIRuntime *runtime, int x, int y);
void GUIRuntime_SetText(GUIRuntime *runtime, int index, const char *text);
void GUIRuntime_SetTextByName(GUIRuntime *runtime, const char *name, const char *text);
void GUIRuntime_SetTextWrapped(GUIRuntime *runtime, const char *name, const char *text);
void GUIRuntime_SetVisible(GUIRuntime *runtime, int index, int visible);
void GUIRuntime_SetVisibleByName(GUIRuntime *runtime, const char *name, int visible);
void GUIRuntime_SetState(GUIRuntime *runtime, int index, int value);
void GUIRuntime_SetStateByName(GUIRuntime *runtime, const char *name, int value);
void GUIRuntime_SetFill(GUIRuntime *runtime, int index, float fraction);
void GUIRuntime_SetTiled(GUIRuntime *runtime, int index, int tiled);

// Drawing and input. x and y are canvas coordinates.
void GUIRuntime_Draw(GUIRuntime *runtime);
void GUIRuntime_DrawOn(GUIRuntime *runtime, SDL_Surface *surface);
void GUIRuntime_DrawWidget(GUIRuntime *runtime, int index);
void GUIRuntime_DrawWidgetOn(GUIRuntime *runtime, SDL_Surface *surface, int index);
void GUIRuntime_DrawWidgetText(GUIRuntime *runtime, int index);
int GUIRuntime_ClickEx(GUIRuntime *runtime, int x, int y, int buttonDown, char *outName, size_t nameSize,
                       int *outIndex);
int GUIRuntime_Click(GUIRuntime *runtime, int x, int y, int buttonDown, char *outName, size_t nameSize);

// Loading and drawing steps.
void GUIRuntime_LoadWidgetFrames(GUIRuntime *runtime, const GUIWidget *widget, GUIWidgetState *state);
GUIArtSlot *GUIRuntime_LoadArt(GUIRuntime *runtime, const char *name);
Font *GUIRuntime_LoadFont(GUIRuntime *runtime, const char *fontName);
GUIFontSlot *GUIRuntime_FindFont(GUIRuntime *runtime, const char *fontName);
Font *GUIRuntime_FontFor(GUIRuntime *runtime, const char *fontName);
int GUIRuntime_SelectFrame(const GUIWidget *widget, int state, int hovered, int pressed);
void GUIRuntime_BlitScaled(SDL_Surface *surface, const GUIRect *rect, const uint32_t *pixels, int srcW, int srcH,
                           int columnLimit);
// A help line: the text centred across the box and centred in its height.
void GUIRuntime_DrawHelpLine(SDL_Surface *surface, const Font *font, const GUIRect &box, const char *text);
// The text broken into lines ('\n' between them) no wider than the limit
// in that font: at blanks, and inside a word wider than the limit.
void GUIRuntime_WrapText(const Font *font, const char *text, int64_t limit, char *out, size_t size);
// 1 + the line breaks of a label text.
int GUIRuntime_LineCount(const char *text);
// Top of a label's first line inside a widget drawn at y.
// Positions are 64-bit: file numbers plus the origin may pass the int range.
int64_t GUIRuntime_PlaceText(const GUIWidget *widget, const Font *font, int64_t y);
void GUIRuntime_DrawTextLines(SDL_Surface *surface, const GUIWidget *widget, const Font *font, int64_t x,
                              int64_t y);
