// Kit units for battles of the unit tick: a melee and a ranged unit with
// the scripts the tick runs ("Create", "walk", aiming, firing, "Killed"
// leaving its corpse level in local 1, "Dying"), corpse features with a
// dead chain, a death weapon, and a flame-stream unit with the three
// stream animations. Everything a battle of them needs but the map.
#pragma once
#include <string>

#include "datakit/kit_files.h"
#include "datakit/uvd.h"

// Unit names of the kit.
inline constexpr const char *KIT_FIGHT_MELEE = "SWORDSMAN";
inline constexpr const char *KIT_FIGHT_RANGED = "BOWMAN";
inline constexpr const char *KIT_FIGHT_STREAM = "FLAMER";
// A melee unit that generates wind and whose "Killed" never ends.
inline constexpr const char *KIT_FIGHT_LINGERER = "LINGERER";
// Corpse chain: the melee unit leaves "swordsman_dead" (level 1), whose
// featuredead is "swordsman_bones" (level 2), which names none.
inline constexpr const char *KIT_FIGHT_CORPSE = "swordsman_dead";
inline constexpr const char *KIT_FIGHT_BONES = "swordsman_bones";

// The unit script: "Killed" stores corpseLevel in local 1 at once, then
// sleeps dyingMs before it ends (never ends for a negative dyingMs);
// "WindChange" sleeps a second with its arguments in locals 0 and 1.
std::string KitBattleUnits_Script(int corpseLevel, int dyingMs);
KitUvd KitBattleUnits_Melee();
KitUvd KitBattleUnits_Ranged();
KitUvd KitBattleUnits_Stream();
KitUvd KitBattleUnits_Lingerer();
// Definitions, models, scripts, corpse features and stream animations.
KitFileList KitBattleUnits_Files();
