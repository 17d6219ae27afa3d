// Writer of map scenario files (a map's binary cmt part): unit modifiers,
// start units, rule groups of conditions and actions with their five texts,
// and areas, with knobs to damage each check the reader makes.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "datakit/kit_files.h"

enum class KitScenarioDamage {
    None,
    BadMark,          // another leading word than the float 1.0
    CountTooLarge,    // the first count (unit modifiers) says 4,097
    GroupCountTooLarge,  // the rule group count says 4,097
    CutShort,         // the last record loses its last byte
    ByteAfterAreas,   // one byte after the last area
    UnterminatedTexts,  // every text field full to its last byte, no zero
};

struct KitScenarioModifier {
    std::string unitName;
    int32_t armorPercent = 100, attackPercent = 100, veteranLevel = 0;
};

struct KitScenarioStartUnit {
    std::string unitName;
    int16_t cellX = 0, cellZ = 0;
    uint8_t startIndex = 0;  // 0: the player at start position 1
    int32_t healthPercent = 100, armorPercent = 100, attackPercent = 100, veteranLevel = 0;
};

// A condition or an action: its kind and five texts.
struct KitScenarioEntry {
    uint32_t kind = 0;  // written as a low and a high half
    std::array<std::string, 5> texts;
};

struct KitScenarioRule {
    std::vector<KitScenarioEntry> conditions, actions;
};

using KitScenarioGroup = std::vector<KitScenarioRule>;

struct KitScenarioArea {
    std::string name;
    int32_t minX = 0, minZ = 0, maxX = 0, maxZ = 0;  // cells, bounds included
};

struct KitScenarioDesc {
    std::vector<KitScenarioModifier> modifiers;
    std::vector<KitScenarioStartUnit> startUnits;
    std::vector<KitScenarioGroup> groups;  // group 0 applies to every seat
    std::vector<KitScenarioArea> areas;
    KitScenarioDamage damage = KitScenarioDamage::None;
};

std::vector<uint8_t> KitScenario_Write(const KitScenarioDesc &desc);

// A map header (MQH text) of size x size cells that offers a scenario when
// hasScenario is not 0.
std::string KitScenario_Header(const std::string &mapName, int hasScenario = 1, int size = 16);

// Shorthands for entries: a kind and up to five texts.
KitScenarioEntry KitScenario_Entry(uint32_t kind, std::string s0 = "", std::string s1 = "", std::string s2 = "",
                                   std::string s3 = "", std::string s4 = "");

// The demo map's scenario: each of two players gets its start units with
// modifiers, a timer counts, a unit appears in an area every pass, a
// message greets, and the first player wins after the given seconds.
KitScenarioDesc KitScenario_Demo(const std::string &unitName, int winAfterSeconds);

// The scenario's saved state (SCN1) written independently of the engine, for
// seeds and for checking the engine's own writer.
struct KitScenarioTimer {
    int32_t id = 0;
    uint8_t countingUp = 0;
    int32_t value = 0;
};

struct KitScenarioSeatState {
    uint8_t takesPart = 0, startIndex = 0, out = 0;
    int32_t incomeHold = 0;
    std::vector<uint8_t> ruleFlags;  // empty: one 1 per rule
    std::vector<KitScenarioTimer> timers;
    std::vector<std::pair<uint8_t, int32_t>> variables;  // code, value
    std::vector<std::pair<int16_t, int32_t>> gained, lost;  // unit type, count
};

struct KitScenarioState {
    uint32_t rules = 0, startUnits = 0, tick = 0, seconds = 0;
    uint8_t showClock = 0;
    uint32_t lastHandle = 0;
    std::array<KitScenarioSeatState, 8> seats;
};

std::vector<uint8_t> KitScenario_WriteState(const KitScenarioState &state);

// A scenario of three rules and two start units that the state fuzz target
// loads, and states that fit it.
KitScenarioDesc KitScenario_StateFixture();
KitScenarioState KitScenario_StateFixtureState(int variant);

// The demo folder's scenario map "Kingsfield" (64 x 64 cells, two start
// positions): header with "hasscenario", terrain and KitScenario_Demo with
// the demo swordsman.
void KitDemo_AddScenarioMap(KitFileList &files, const std::string &gameDir);
