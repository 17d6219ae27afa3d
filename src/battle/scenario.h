// Map scenarios: a skirmish map's own rules (the map's cmt part). Units
// placed per player at the start, settings per unit type, named areas, and
// rules of conditions and actions grouped by player that the battle tests
// once a second. One global record, alive from Scenario_Load to
// Scenario_Reset; its runtime part is saved (SCN1) and folded into the
// world hash.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t SCENARIO_FILE_MARK = 0x3F800000u;  // the float 1.0
constexpr int SCENARIO_MAX_COUNT = 4096;              // per table and per group
constexpr int SCENARIO_MAX_RULES = 65536;             // rules of all groups together
// A cmt part is at most what a map transfer carries.
constexpr uint32_t SCENARIO_MAX_FILE_BYTES = 16777216;
constexpr int SCENARIO_SEATS = 8;
constexpr int SCENARIO_MAX_TIMERS = 64;
constexpr int SCENARIO_MAX_TALLY = 128;
constexpr int SCENARIO_VARIABLES = 256;
constexpr int SCENARIO_NAME_SIZE = 64;
constexpr int SCENARIO_TEXT_SIZE = 136;
constexpr int SCENARIO_SUFFIX_SIZE = 64;

constexpr size_t SCENARIO_MODIFIER_BYTES = 272;
constexpr size_t SCENARIO_START_UNIT_BYTES = 568;
constexpr size_t SCENARIO_ENTRY_BYTES = 324;
constexpr size_t SCENARIO_AREA_BYTES = 272;

// Unit types of the tables: a definition index, or any type (the name was
// empty or names no type this installation has).
constexpr int16_t SCENARIO_ANY_TYPE = -1;

// A seat that was dealt no start position.
constexpr uint8_t SCENARIO_NO_START = 255;

struct ScenarioUnitModifier {
    int16_t unitType;
    int32_t armorPercent, attackPercent, veteranLevel;
};

struct ScenarioStartUnit {
    int16_t unitType;
    uint8_t startIndex;  // 0: the player at start position 1
    int32_t cellX, cellZ;
    int32_t healthPercent, armorPercent, attackPercent, veteranLevel;
};

// Cells of 16 world units, bounds included.
struct ScenarioArea {
    int32_t minX, minZ, maxX, maxZ;
    char name[SCENARIO_NAME_SIZE];
};

struct ScenarioRule {
    int32_t group;  // 0 every seat, k the seat with start index k - 1
    int32_t firstCondition, conditionCount;
    int32_t firstAction, actionCount;
};

struct ScenarioCondition {
    int32_t kind;
    int32_t value, value2;
    int32_t area;      // -1 none
    int16_t unitType;  // a definition or SCENARIO_ANY_TYPE
    uint8_t variable;  // a character code
};

struct ScenarioAction {
    int32_t kind;
    int32_t value, value2;
    int32_t area, area2;  // -1 none
    int32_t recipient;    // -1 every seat, k the seat with start index k
    int16_t unitType;
    uint8_t variable;
    char text[SCENARIO_TEXT_SIZE];
    char suffix[SCENARIO_SUFFIX_SIZE];
};

struct ScenarioTimer {
    int32_t id;
    uint8_t countingUp;
    int32_t value;
};

struct ScenarioVariable {
    uint8_t set;
    int32_t value;
};

struct ScenarioTally {
    int16_t unitType;
    int32_t count;
};

struct ScenarioSeat {
    uint8_t takesPart;
    uint8_t startIndex;  // SCENARIO_NO_START when none was dealt
    uint8_t out;
    int32_t incomeHold;
    uint8_t *ruleFlags;  // one per rule, 1: may still fire
    ScenarioTimer timers[SCENARIO_MAX_TIMERS];
    int32_t timerCount;
    ScenarioVariable variables[SCENARIO_VARIABLES];
    ScenarioTally gained[SCENARIO_MAX_TALLY];
    int32_t gainedCount;
    ScenarioTally lost[SCENARIO_MAX_TALLY];
    int32_t lostCount;
};

struct ScenarioState {
    int32_t active;
    ScenarioUnitModifier *modifiers;
    ScenarioStartUnit *startUnits;
    ScenarioArea *areas;  // area 0 is "Anywhere"
    ScenarioRule *rules;
    ScenarioCondition *conditions;
    ScenarioAction *actions;
    int32_t modifierCount, startUnitCount, areaCount, ruleCount, conditionCount, actionCount;
    uint32_t tickCounter;
    uint32_t seconds;
    uint8_t startPass;
    uint8_t showClock;
    uint32_t lastHandleSeen;
    ScenarioSeat seats[SCENARIO_SEATS];  // seat s at index s - 1
};

extern ScenarioState g_Scenario;

// ---- The scenario file ----

// 1 when the map's header sets "hasscenario" in its "GlobalHeader".
int Scenario_MapHasScenario(const char *mapName);
// 1 loaded, 0 the map has no scenario, -1 its scenario file does not read.
int Scenario_Load(const char *mapName);
// Frees the tables and zeroes the state; the host hooks stay.
void Scenario_Reset();
void Scenario_Clear();
// Pass 0 checks the whole file and counts; pass 1 fills the allocated
// tables. 0 or -1.
int Scenario_ParseFile(const uint8_t *bytes, size_t length, int pass);
void Scenario_ParseCondition(ScenarioCondition *out, int32_t kind, const char *const texts[5]);
void Scenario_ParseAction(ScenarioAction *out, int32_t kind, const char *const texts[5]);
// First area whose name equals the text (ASCII letters without case); -1.
int Scenario_FindArea(const char *name);
// -1 every seat, else a start index (which may name no seat).
int Scenario_ParseRecipient(const char *text);

// ---- Running the rules ----

using ScenarioMessageHook = void (*)(int seat, int fromSeat, const char *text);
using ScenarioSpawnHook = void (*)(int slot);

void Scenario_SetMessageHook(ScenarioMessageHook hook);
void Scenario_SetSpawnHook(ScenarioSpawnHook hook);
// Once, at the end of loading a fresh battle: start units and the start pass.
void Scenario_Start();
// Once per simulation tick.
void Scenario_Tick();
int Scenario_ShowsGameClock();
int Scenario_IsActive();
// The unit code's reports: a seat took over a unit of a type, a seat's unit
// was destroyed or removed.
void Scenario_NoteUnitGained(int seat, int unitType);
void Scenario_NoteUnitLost(int seat, int unitType);
// Hands the unit code the reports it makes (at start-up).
void Scenario_RegisterUnitHooks();

int Scenario_SeatInPlay(int seat);
int Scenario_UnitInArea(int slot, int area);
int Scenario_CountUnitsInArea(int seat, int unitType, int area, int finishedOnly);
int Scenario_GainedCount(int seat, int unitType);
int Scenario_LostCount(int seat, int unitType);
// The slot, or -1.
int Scenario_SpawnUnit(int seat, int unitType, int cellX, int cellZ);
void Scenario_ApplyUnitModifiers(int slot, int unitType);
void Scenario_RunRules();
int Scenario_TestCondition(int seat, const ScenarioCondition *condition);
void Scenario_RunAction(int seat, int rule, const ScenarioAction *action);

// ---- Saved and hashed state (SCN1) ----

constexpr uint32_t SCENARIO_STATE_MAGIC = 0x314E4353u;  // "SCN1"

// Lays the payload out into buf (NULL: only counts); its length. A hash,
// when given, has every byte folded in as it is laid out.
size_t Scenario_SerializeState(uint8_t *buf, uint32_t *hash);
// 0 without an active scenario.
size_t Scenario_StateSize();
void Scenario_WriteState(uint8_t *buf);
// All or nothing: 0, or -1 with the live state untouched.
int Scenario_ReadState(const uint8_t *payload, size_t length);
uint32_t Scenario_HashState(uint32_t hash);
