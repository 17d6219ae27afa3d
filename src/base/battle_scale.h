// The battle scale setting: 1 "original", 0 "fit".
#pragma once

const char *BattleScale_Name(int mode);
int BattleScale_ParseArg(const char *text);
int BattleScale_ParseOption(const char *settingText, int settingsFileExisted);
