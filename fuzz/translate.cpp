// Translation files read through the VFS as the screens use them: the table
// loaded, looked up, applied to a dialog, and the message scan.
#include <cstdint>
#include <cstring>

#include "datakit/gui.h"
#include "datakit/gui_demo.h"
#include "gui/dialog.h"
#include "gui/translate.h"
#include "support/fuzz_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    static std::vector<uint8_t> menu = Kit_WriteGui(Kit_DemoMainMenuDialog());
    FuzzGame_Put(TRANSLATE_MESSAGES_PATH, data, size);
    TranslationTable table = {};
    Translate_Load(&table, TRANSLATE_MESSAGES_PATH);
    char out[64];
    for (const char *key : {"QUIT_CONFIRM", "W1", "", "Skirmish"}) {
        Translate_Get(&table, key);
        Translate_Text(&table, key, out, sizeof out);
        Translate_Message(key, out, sizeof out);
        Translate_Message(key, out, 2);
    }
    if (table.count > 0) {
        Translate_Find(&table, table.items[table.count - 1].key);
        Translate_Message(table.items[0].key, out, sizeof out);
    }
    GUIDialog dialog;
    memset(&dialog, 0, sizeof dialog);
    if (GUIDialog_LoadMemory(&dialog, "data/guis/mainmenu.gui", menu.data(), menu.size()) == 0)
        Translate_Dialog(&table, &dialog);
    GUIDialog_Free(&dialog);
    Translate_Free(&table);
    FuzzGame_Clear();
    return 0;
}
