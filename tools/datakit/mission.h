// Writer of campaign mission headers (MQH, a KVT text): the map header of
// datakit/maps.h plus the mission's keys (player roles, unit limit, the
// victory and defeat conditions, the AI profile) and the placed units with
// their idents and initial orders; and the sibling unit list (".kvt").
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "datakit/kit_files.h"
#include "datakit/maps.h"

struct KitMissionUnit {
    std::string section = "unit0";
    std::string unitName = "KITWALKER";
    std::string ident;
    std::string player = "1";
    std::string x = "4", y = "0", z = "4";
    std::string angle = "0";
    std::string health, mana;   // written only when set
    std::string initialMission; // written only when set
};

enum class KitMissionDamage {
    None,
    NoGlobalHeader,  // the header's section renamed
    Unparsable,      // braces that never close
    LongTexts,       // every text field far beyond its room
    HugeNumbers,     // numbers beyond 32 bits everywhere
    PlayerEleven,    // one more placement, for player 11
    OffMap,          // one more placement, outside the map
};

struct KitMissionDesc {
    KitMapHeader map;                      // map keys; missionName is the mission's name
    std::vector<std::string> players;      // "Player1".."PlayerN" texts in order
    std::string maxUnits;                  // written when set
    std::string mapping;                   // written when set
    std::string aiProfile;                 // written when set
    std::vector<std::pair<std::string, std::string>> conditions;  // key, value
    std::vector<KitMissionUnit> units;
    KitMissionDamage damage = KitMissionDamage::None;
};

std::string KitMission_HeaderText(const KitMissionDesc &desc);
// The allowed-unit list: one empty section per name.
std::string KitMission_UnitListText(const std::vector<std::string> &names);
// A small mission over a map of w x h cells: player 1 against player 2,
// a victory by killing everything of player 2.
KitMissionDesc KitMission_Sample(int w = 16, int h = 16);
// The demo's mission "kitmission": its header, unit list, terrain and map
// script under "missions/missions/".
void KitMission_AddDemo(KitFileList &files);
// The demo mission's map script source (qsbasm).
std::string KitMission_DemoScriptSource();
