// One modal message box at a time: an OK box ("data/guis/ok.gui") or a
// yes/no box ("data/guis/yesno.gui"). The owning screen calls MsgBox_Update
// every frame until it answers, and meanwhile routes no other input to itself.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gui/dialog.h"

struct GUIRuntime;
struct Font;

constexpr const char *MSGBOX_OK_GUI = "data/guis/ok.gui";
constexpr const char *MSGBOX_YESNO_GUI = "data/guis/yesno.gui";
constexpr const char *MSGBOX_HELP_FONT = "data/fonts/b_times new roman (100b)";

enum {
    MSGBOX_OPEN = 0,  // still open (or none open)
    MSGBOX_CONFIRMED = 1,
    MSGBOX_DECLINED = 2,
};

struct MsgBoxState {
    GUIDialog dialog;
    int32_t dialogLoaded;
    GUIRuntime *runtime;
    Font *helpFont;
    int32_t originX, originY;
    int32_t yesNo;
    char message[GUI_TEXT_SIZE];  // the box is open exactly while this is not empty
};

extern MsgBoxState g_MsgBox;

// 0 when shown; -1 with nothing open when the text is empty or the dialog
// cannot be shown (then err holds a sentence).
// Where the box is centred: the battle screen's area, registered by the
// program at start-up (the whole canvas until then; NULL restores that).
using MsgBoxAreaFn = void (*)(int *x, int *y, int *w, int *h);
void MsgBox_SetScreenAreaSource(MsgBoxAreaFn fn);
int MsgBox_ShowOk(const char *text, char *err = nullptr, size_t errSize = 0);
int MsgBox_ShowYesNo(const char *text, char *err = nullptr, size_t errSize = 0);
int MsgBox_Open(const char *text, const char *guiPath, int yesNo, char *err = nullptr, size_t errSize = 0);
int MsgBox_IsOpen(void);
int MsgBox_Update(int mouseX, int mouseY, int buttonDown, int enterPressed, int escapePressed);
void MsgBox_Draw(void);
void MsgBox_Close(void);
void MsgBox_FitMessage(void);
int MsgBox_WidgetIndex(const char *name);
