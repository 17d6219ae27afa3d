// The running mission: scripted unit orders and named units, the map script
// (a QSB program in its own engine) with its area triggers and unit
// tracking, and the one byte layout that saves and the world hash share.
// Everything runs on the main thread inside the simulation tick.
#pragma once
#include <cstddef>
#include <cstdint>

#include "units/qsb_vm.h"
#include "units/unit_table.h"
#include "world/mission_record.h"

constexpr int MISSION_TRIGGERS = 16;
constexpr int MISSION_PROGRAMS = 1024;
constexpr int MISSION_STEP_POOL = 16384;
constexpr int MISSION_NAMED_UNITS = 256;
constexpr int MISSION_STEPS_PER_TICK = 16;

enum MissionOrderKind : int32_t {
    MO_NONE = 0, MO_WAIT = 1, MO_WAIT_DAMAGED = 2, MO_MOVE = 3, MO_PATROL = 4, MO_ATTACK = 5, MO_BUILD = 6,
    MO_BOARD = 7, MO_AGGRESSION = 8, MO_CLOAK = 9, MO_DESTROY = 10, MO_RELEASE = 11, MO_VALUE = 12, MO_UNLOAD = 13,
};

enum MissionStepKind : uint8_t {
    MS_WAIT = 1, MS_WAIT_DAMAGED = 2, MS_MOVE = 3, MS_PATROL = 4, MS_ATTACK_TYPE = 5, MS_ATTACK_NAMED = 6,
    MS_ATTACK_GROUND = 7, MS_BUILD = 8, MS_BOARD = 9, MS_DESTROY = 11, MS_UNLOAD = 12, MS_NOTHING = 13,
    MS_CLOAK = 14, MS_RELEASE = 15,
};

struct MissionOrderStep {
    uint8_t kind;  // MissionStepKind
    uint8_t zero;
    int16_t ref;   // definition or named-unit index, -1 none
    int16_t a, b, c;
};
static_assert(sizeof(MissionOrderStep) == 10);

struct MissionOrderProgram {
    int16_t unitSlot;  // -1 for a free entry
    uint8_t started;
    uint8_t takesControl;
    uint32_t handle;
    uint16_t firstStep;
    uint16_t stepCount;
    uint16_t currentStep;
    int16_t watchedSlot;
    int32_t countdown;
    int32_t rememberedHp;
};

struct MissionNamedUnit {
    char name[32];
    int16_t slot;  // -1 unbound
    uint32_t handle;
};

struct MapTrigger {
    uint8_t active;
    uint8_t circle;
    int16_t x, z;    // centre or low corner, 16-unit cells
    int16_t x2, z2;  // high corner of a rectangle
    int32_t radius;  // cells, circles only
};

struct MapScriptState {
    int32_t active;
    int32_t localSeat;
    int32_t unitLimit;
    int32_t outcome;  // 0 undecided, 1 won, -1 lost
    int32_t stepsCompleted;
    int32_t shakeAmplitude, shakeTicks;
    int32_t tick;
    QsbProgram *program;
    int32_t ownsProgram;
    QsbEngine engine;
    int32_t running;
    MapTrigger triggers[MISSION_TRIGGERS];
    uint32_t trackedHandle[UNIT_MAX];
    uint32_t triggerMask[UNIT_MAX];  // bit k: hit trigger k; bit 31: tracked
    int16_t trackedDef[UNIT_MAX];    // -1 none
    uint8_t trackedOwner[UNIT_MAX];  // 0 none
    MissionOrderStep steps[MISSION_STEP_POOL];
    int32_t stepsInUse;
    MissionOrderProgram programs[MISSION_PROGRAMS];
    int16_t programRef[UNIT_MAX];      // program index + 1, 0 none
    uint32_t scriptedHandle[UNIT_MAX]; // 0 none
    MissionNamedUnit named[MISSION_NAMED_UNITS];
    int32_t namedCount;
};

extern MapScriptState g_MapScript;

// Hands the mission's tests to the unit code; once at start-up.
void Mission_RegisterHooks();

// ---- Scripted unit orders and named units ----

// Parses an order text into a new array (release with Mem_FreeIfSet). Null
// or empty text: 0 with no steps; -1 only for a null output or no memory.
int Mission_ParseOrders(const char *text, MissionParsedOrder **outSteps, int32_t *outCount);
// The integer argument rule: optional sign and decimal digits only, else 0.
int32_t Mission_ReadOrderInt(const char **cursor);
void Mission_CompileOrderStep(const MissionParsedOrder *parsed, MissionOrderStep *out);
// Number of program steps installed for the slot's unit (0 when none).
int Mission_SetUnitOrders(int slot, const char *text);
void Mission_RunOrderPrograms();
// 1 when the current step is done, 0 while it runs or the program ended.
int Mission_StepOrderProgram(MissionOrderProgram *program, int slot, Unit *unit);
int Mission_UnitHasOrders(int slot);
int Mission_FindNamedUnit(const char *name, int create);
int Mission_GetNamedUnitSlot(int index);
void Mission_BindNamedUnit(const char *ident, int slot);
// The slot's unit when alive or carried, else null.
Unit *Mission_GetLiveUnit(int slot);

// ---- Map script host ----

using MissionSoundHook = void (*)(const char *name, int32_t argument);
using MissionUnitCreatedHook = void (*)(int slot);
using MissionPlayerValueHook = int32_t (*)(int player);

int Mission_LoadMapScript(const char *name, int localSeat, int32_t startArgument);
void Mission_ResetMapScript();
int Mission_IsActive();
int Mission_HasMapScript();
void Mission_SetSoundHook(MissionSoundHook fn);
void Mission_SetUnitCreatedHook(MissionUnitCreatedHook fn);
void Mission_SetPlayerValueHook(MissionPlayerValueHook fn);
void Mission_SetUnitLimit(int32_t value);
void Mission_Tick();
int Mission_TakeScreenShake(int32_t *outAmplitude, int32_t *outTicks);
int32_t Mission_GetScriptOutcome();

int MapScript_BindEngine(QsbProgram *program, int owns, int32_t startArgument);
void MapScript_RunEvents();
int32_t MapScript_CallFunction(void *host, int32_t function, int32_t argc, const int32_t *args);
int32_t MapScript_Command(void *host, const char *text, int32_t argc, const int32_t *args);
int32_t MapScript_PlaySound(void *host, const char *name, int32_t argument);
void MapScript_SetValue(void *host, int32_t port, int32_t value);
Unit *MapScript_GetUnitByNumber(int32_t number);

// ---- Saved state and hash ----

// Appends the payload at *length; with a null buffer only advances it.
struct MissionSpan {
    uint8_t *buffer;
    size_t length;
};
void Mission_SerializeState(MissionSpan *span);
size_t Mission_GetStateSize();
void Mission_WriteState(uint8_t *buffer);
int Mission_ReadState(const uint8_t *payload, size_t length);
uint32_t Mission_HashState(uint32_t hash);
