// The battle screen's data: the death announcements, the speed-banner
// texts, the victory and defeat words, the big 48-pixel font, the HUD and
// the end screen.
#pragma once
#include <string>

#include "datakit/kit_files.h"

// Three death texts; the second names the fallen player with "%s".
constexpr const char *KIT_DEATH_TEXT_1 = "A realm has fallen.";
constexpr const char *KIT_DEATH_TEXT_2 = "%s has been vanquished.";
constexpr const char *KIT_DEATH_TEXT_3 = "Another banner is lowered.";
// The words the demo's dialogs carry (the built-in ones are "Victory" and
// "Defeat").
constexpr const char *KIT_VICTORY_WORD = "Triumph";
constexpr const char *KIT_DEFEAT_WORD = "Fallen";

void KitDemo_AddBattleScreen(KitFileList &files, const std::string &gameDir);
