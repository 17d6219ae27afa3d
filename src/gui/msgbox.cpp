// The one modal message box.
#include "gui/msgbox.h"

#include <SDL.h>

#include <cstring>

#include "core/text.h"
#include "data/canvas.h"
#include "data/font.h"
#include "gui/runtime.h"

// Runs a single modal message box out of one shared state. Opening closes the previous box, loads
// the dialog, builds a runtime from it, places it and fits the message; the update call draws the
// box, turns a click or key into an answer and closes it. A non-empty message is what marks the
// box as open, so a failure after the message is set must close it again.
MsgBoxState g_MsgBox;

namespace {

// Until the battle screen registers its own, the box centres in the whole
// canvas.
void WholeCanvasArea(int *x, int *y, int *w, int *h)
{
    SDL_Surface *canvas = UI_GetCanvasSurface();
    *x = 0;
    *y = 0;
    *w = canvas ? canvas->w : 640;
    *h = canvas ? canvas->h : 480;
}

MsgBoxAreaFn g_AreaSource = WholeCanvasArea;

void DrawBox()
{
    MsgBoxState &box = g_MsgBox;
    GUIRuntime_Draw(box.runtime);
    SDL_Surface *canvas = UI_GetCanvasSurface();
    GUIWidget *hovered = GUIRuntime_GetHovered(box.runtime);
    const GUIWidget *help = GUIDialog_FindWidget(&box.dialog, "HelpText");
    if (!box.helpFont || !hovered || !hovered->help[0] || !help || !canvas)
        return;
    GUIRect area = {GUIDialog_ClampCoord(int64_t(box.originX) + help->x),
                    GUIDialog_ClampCoord(int64_t(box.originY) + help->y), help->w, help->h};
    GUIRuntime_DrawHelpLine(canvas, box.helpFont, area, hovered->help);
}

}  // namespace

// Null restores the whole canvas, so the source is never null and opening can call it unchecked.
void MsgBox_SetScreenAreaSource(MsgBoxAreaFn fn) { g_AreaSource = fn ? fn : WholeCanvasArea; }

int MsgBox_IsOpen(void)
{
    return g_MsgBox.message[0] != 0;
}

int MsgBox_WidgetIndex(const char *name)
{
    GUIRuntime *runtime = g_MsgBox.runtime;
    const GUIWidget *widget = runtime ? GUIRuntime_FindWidget(runtime, name) : nullptr;
    return widget ? int(widget - runtime->dialog->widgets) : -1;
}

void MsgBox_Close(void)
{
    MsgBoxState &box = g_MsgBox;
    // The runtime goes first because it refers to the dialog freed below.
    GUIRuntime_Free(box.runtime);
    box.runtime = nullptr;
    if (box.dialogLoaded)
        GUIDialog_Free(&box.dialog);
    box.dialogLoaded = 0;
    if (box.helpFont)
        Font_Free(box.helpFont);
    box.helpFont = nullptr;
    box.originX = box.originY = 0;
    box.yesNo = 0;
    box.message[0] = 0;
}

int MsgBox_Open(const char *text, const char *guiPath, int yesNo, char *err, size_t errSize)
{
    Text_Clear(err, errSize);
    // Closing empties box.message before the copy below, so text must not point to that buffer.
    MsgBox_Close();
    MsgBoxState &box = g_MsgBox;
    Text_Copy(box.message, sizeof box.message, text);
    if (!box.message[0]) {
        Text_Format(err, errSize, "The message box has no text to show.");
        return -1;
    }
    box.yesNo = yesNo ? 1 : 0;
    // A box that cannot be drawn is not left open: no key may answer a
    // question the player never saw.
    if (GUIDialog_Load(&box.dialog, guiPath) != 0) {
        // dialogLoaded is still 0 here, so MsgBox_Close would not release the dialog.
        GUIDialog_Free(&box.dialog);
        MsgBox_Close();
        Text_Format(err, errSize, "The message box could not be shown: its dialog %s could not be loaded.",
                    guiPath ? guiPath : "");
        return -1;
    }
    box.dialogLoaded = 1;
    box.runtime = GUIRuntime_Create(&box.dialog);
    if (!box.runtime) {
        MsgBox_Close();
        Text_Format(err, errSize, "The message box could not be shown: out of memory.");
        return -1;
    }
    GUIRuntime_SetTextByName(box.runtime, "HelpText", "");
    int areaX = 0, areaY = 0, areaW = 0, areaH = 0;
    g_AreaSource(&areaX, &areaY, &areaW, &areaH);
    GUIDialog_CentreIn(&box.dialog, areaX, areaY, areaW, areaH, &box.originX, &box.originY);
    GUIRuntime_SetOrigin(box.runtime, box.originX, box.originY);
    // Must come after the origin is set, since the fit compares canvas rectangles with it.
    MsgBox_FitMessage();
    box.helpFont = Font_Load(MSGBOX_HELP_FONT, UI_GetPixelFormat());
    return 0;
}

int MsgBox_ShowOk(const char *text, char *err, size_t errSize)
{
    return MsgBox_Open(text, MSGBOX_OK_GUI, 0, err, errSize);
}

int MsgBox_ShowYesNo(const char *text, char *err, size_t errSize)
{
    return MsgBox_Open(text, MSGBOX_YESNO_GUI, 1, err, errSize);
}

void MsgBox_FitMessage(void)
{
    MsgBoxState &box = g_MsgBox;
    GUIRuntime *runtime = box.runtime;
    if (!runtime)
        return;
    GUIRuntime_SetTextWrapped(runtime, "Message", box.message);
    const int index = MsgBox_WidgetIndex("Message");
    GUIWidget *widget = GUIRuntime_GetWidget(runtime, index);
    Font *font = widget ? GUIRuntime_FontFor(runtime, widget->fontName) : nullptr;
    if (!font)
        return;
    // Dialog numbers may sit at the 32-bit limits: sums are taken in 64 bits.
    int64_t lines = GUIRuntime_LineCount(widget->text);
    const int64_t lineHeight = Font_LineHeight(font);

    int64_t limit = int64_t(box.dialog.root.y) + box.dialog.root.h;
    GUIRect okRect;
    int ok = MsgBox_WidgetIndex("Ok");
    // The button's rectangle is in canvas coordinates, hence the origin taken off. Without an Ok
    // button above it, the root's bottom remains the limit.
    if (ok >= 0 && GUIRuntime_GetFrameRect(runtime, ok, &okRect) == 0 && int64_t(okRect.y) - box.originY < limit)
        limit = int64_t(okRect.y) - box.originY;

    bool stretched = false;
    for (;;) {
        GUIRect text;
        if (GUIRuntime_GetTextRect(runtime, index, &text) != 0)
            break;
        const int64_t top = int64_t(box.originY) + widget->y;
        // text.h counts as one line and the others are added. With top and text.y at 100, widget
        // height 60, and line and text heights of 16, four lines end at 48 + 16 + 100 = 164, past
        // 160, while three end at 148 and fit.
        if (text.y >= top && top + widget->h >= lineHeight * (lines - 1) + text.h + text.y)
            break;
        // Stretching is tried once, before a line is dropped; the text is then measured again, as
        // its place may depend on the height.
        if (!stretched) {
            stretched = true;
            if (int64_t(widget->y) + widget->h < limit)
                widget->h = GUIDialog_ClampCoord(limit - widget->y);
            continue;
        }
        // Drops the last line from the widget's text only; box.message stays whole. The loop ends
        // at the latest when one line is left, which is kept even if it does not fit.
        char *cut = strrchr(widget->text, '\n');
        if (!cut)
            break;
        *cut = 0;
        lines--;
    }
}

void MsgBox_Draw(void)
{
    if (MsgBox_IsOpen() && g_MsgBox.runtime)
        DrawBox();
}

int MsgBox_Update(int mouseX, int mouseY, int buttonDown, int enterPressed, int escapePressed)
{
    MsgBoxState &box = g_MsgBox;
    if (!MsgBox_IsOpen())
        return MSGBOX_OPEN;
    char clicked[GUI_NAME_SIZE] = "";
    int click = 0;
    if (box.runtime) {
        click = GUIRuntime_Click(box.runtime, mouseX, mouseY, buttonDown, clicked, sizeof clicked);
        DrawBox();
    }
    if (!click && !enterPressed && !escapePressed)
        return MSGBOX_OPEN;
    int answer = MSGBOX_CONFIRMED;
    // A click outranks the keys, and Escape outranks Enter when both are pressed. A click reported
    // under a name other than No counts as a yes. Without yesNo, a click or either key confirms.
    if (box.yesNo) {
        if (click)
            answer = Text_EqualNoCase(clicked, "No") ? MSGBOX_DECLINED : MSGBOX_CONFIRMED;
        else
            answer = escapePressed ? MSGBOX_DECLINED : MSGBOX_CONFIRMED;
    }
    MsgBox_Close();
    return answer;
}
