#include "base/battle_scale.h"
#include "core/text.h"

const char *BattleScale_Name(int mode) { return mode == 0 ? "fit" : "original"; }

int BattleScale_ParseArg(const char *text) { return Text_EqualNoCase(text, "fit") ? 0 : 1; }

int BattleScale_ParseOption(const char *settingText, int settingsFileExisted)
{
    // A settings file from before the choice existed keeps the stretched view
    // its player knew; a first run gets the original's view.
    if (!settingText || !settingText[0]) return settingsFileExisted ? 0 : 1;
    return Text_EqualNoCase(settingText, "fit") ? 0 : 1;
}
