/*
 * Appends the battle screen's texts, word dialogs and large font to the caller's file list, then
 * lets the HUD and end screen writers append theirs. The folder argument goes unused, and files
 * already in the list are left as they are.
 */
#include "datakit/battle_screen.h"

#include "datakit/end_screen_kit.h"
#include "datakit/font.h"
#include "datakit/gui.h"
#include "datakit/hud_kit.h"
#include "datakit/qar_writer.h"
#include "datakit/translate.h"

// A dialog whose root is a type-19 widget carrying the word.
static std::vector<uint8_t> WordDialog(const char *word)
{
    // The word sits on the root widget itself, which fills 640 x 480; no child widget is added.
    KitGuiDialog d;
    d.root.type = 19;
    d.root.w = 640;
    d.root.h = 480;
    d.root.name = "root";
    d.root.text = word;
    return Kit_WriteGui(d);
}

void KitDemo_AddBattleScreen(KitFileList &files, const std::string &)
{
    files.push_back({"english/translate/death.kvt", Kit_WriteTranslations({{"DEATH1", KIT_DEATH_TEXT_1},
                                                                           {"DEATH2", KIT_DEATH_TEXT_2},
                                                                           {"DEATH3", KIT_DEATH_TEXT_3}})});
    // The one writer of the screens' shared texts: the battle's and the lobby's.
    files.push_back({"english/translate/gui_text.kvt",
                     Kit_WriteTranslations({{"Game Speed Normal", "Normal speed"},
                                            {"Game Speed", "Speed"},
                                            {"No description available", "No description available."}})});
    // Both dialogs differ in their word alone, and the words differ from the built-in ones, so the
    // screen shows which source was used.
    files.push_back({"data/guis/victorytext.gui", WordDialog(KIT_VICTORY_WORD)});
    files.push_back({"data/guis/defeattext.gui", WordDialog(KIT_DEFEAT_WORD)});
    KitFontDesc big;
    big.scale = 4;
    Kit_AddFont(files, "data/fonts/font48", big);
    KitDemo_AddHud(files, "");
    KitDemo_AddEndScreen(files, "");
}
