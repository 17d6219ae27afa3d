// Dialogs and the GUI runtime. Input: the .gui file, then optionally the art
// file "dialogs.pxa" and its palette, joined by the kit's file mark (absent
// art files fall back to the kit's own). The dialog is loaded through the VFS,
// made into a runtime, drawn, hovered and clicked, as a screen does.
#include <cstdint>
#include <cstring>

#include "data/canvas.h"
#include "gui/dialog.h"
#include "gui/runtime.h"
#include "support/fuzz_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    static int canvas = UI_Init();
    if (canvas != 0) return 0;
    std::vector<std::vector<uint8_t>> files = Fuzz_Files(data, size, 3);
    static const char *const kPaths[] = {"data/guis/fuzz.gui", "data/anims/dialogs.pxa", "data/anims/dialogs.pcx"};
    for (size_t i = 0; i < files.size(); i++) FuzzGame_Put(kPaths[i], files[i]);
    GUIDialog dialog;
    memset(&dialog, 0, sizeof dialog);
    char err[256];
    if (GUIDialog_Load(&dialog, kPaths[0], err, sizeof err) == 0) {
        GUIDialog_FindWidget(&dialog, "Skirmish");
        GUIRuntime *runtime = GUIRuntime_Create(&dialog);
        if (runtime) {
            int count = GUIRuntime_WidgetCount(runtime);
            for (int i = 0; i < count && i < 64; i++) {
                GUIRect rect;
                GUIRuntime_GetFrameRect(runtime, i, &rect);
                GUIRuntime_GetTextRect(runtime, i, &rect);
                GUIRuntime_SetState(runtime, i, i % 3);
            }
            GUIRuntime_SetOrigin(runtime, 40, 30);
            GUIRuntime_Draw(runtime);
            if (count > 0) {
                GUIWidget *w = GUIRuntime_GetWidget(runtime, 0);
                GUIRuntime_SetTextWrapped(runtime, w->name, "A longer text that wraps\nover lines");
                GUIRuntime_SetFill(runtime, 0, 0.5f);
                GUIRuntime_SetTiled(runtime, 0, 1);
                GUIRuntime_TextWidth(runtime, w->name, "width");
                GUIRuntime_DrawWidget(runtime, 0);
            }
            char name[GUI_NAME_SIZE];
            for (int y = 0; y < 480; y += 37)
                for (int x = 0; x < 640; x += 53) {
                    GUIRuntime_Click(runtime, x, y, 1, name, sizeof name);
                    GUIRuntime_Click(runtime, x, y, 0, name, sizeof name);
                }
            GUIRuntime_Draw(runtime);
            GUIRuntime_Free(runtime);
        }
    }
    GUIDialog_Free(&dialog);
    FuzzGame_Clear();
    return 0;
}
