// Writer of campaign mission headers (MQH, a KVT text): the map header of
// datakit/maps.h plus the mission's keys (player roles, unit limit, the
// victory and defeat conditions, the AI profile) and the placed units with
// their idents and initial orders; and the sibling unit list (".kvt").
#pragma once
#include <cstdint>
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

// The mission state payload ("MSC1".."MSC3"), written by hand from a
// description, for the reader's tests and fuzz seeds.
struct KitMissionStep {
    uint8_t kind = 1;
    int16_t ref = -1, a = 0, b = 0, c = 0;
};
struct KitMissionProgram {
    int16_t slot = 0;
    uint8_t started = 0, takesControl = 1;
    uint32_t handle = 1;
    uint16_t current = 0;
    int16_t watched = -1;
    int32_t countdown = 0, hp = 0;
    std::vector<KitMissionStep> steps = std::vector<KitMissionStep>(1);  // one default step
};
struct KitMissionThread {
    uint32_t pc = 0;
    int32_t sleep = 0;
    int16_t waitNode = -1;
    uint8_t callee = 255, waitAxis = 0, waitKind = 0, depth = 0, active = 0;
};
struct KitMissionState {
    int version = 3;
    int32_t outcome = 0, tick = 0;
    std::vector<std::pair<std::string, int16_t>> named;       // name, slot (handle 1)
    std::vector<std::pair<uint32_t, uint8_t>> tracked;        // handle, owner, from slot 0
    std::vector<KitMissionProgram> programs;
    std::vector<std::pair<uint16_t, uint32_t>> scripted;      // slot, handle
    bool engine = false;
    std::vector<int32_t> statics;
    std::vector<KitMissionThread> threads;                    // the first of 16; the rest free
};
std::vector<uint8_t> KitMission_State(const KitMissionState &state);
// A map script of 3 statics whose "Start" sleeps in a loop: the engine
// that the state payloads with an engine part expect.
std::string KitMission_StateScriptSource();
