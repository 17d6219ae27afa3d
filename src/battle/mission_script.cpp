// The mission runtime state and the map script host: the script's engine,
// its area triggers, the units it has been told about, and the functions
// and commands it calls.
#include <cstdio>
#include <cstring>

#include "battle/mission_script.h"
#include "core/rng.h"
#include "core/text.h"
#include "data/vfs.h"
#include "units/hostility.h"
#include "units/factory.h"
#include "units/orders.h"
#include "units/placement.h"
#include "units/ownership.h"
#include "units/spawn.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "world/world.h"

// Holds the state of the running mission and connects its map script to the game.
// Mission_LoadMapScript resets this state and binds the script engine; Mission_Tick then reports
// unit events to the script, runs the engine and steps the order programs. The script acts back
// through MapScript_CallFunction for queries and MapScript_Command for actions. Scripts see units
// as slot + 1 and seats as 0..9, while the game uses slots from 0 and owners from 1, so values are
// shifted at this border.
MapScriptState g_MapScript;

namespace {

// Outside the reset: installed by the loading sequence.
MissionSoundHook g_SoundHook;
MissionUnitCreatedHook g_CreatedHook;
MissionPlayerValueHook g_PlayerValueHook;

// The unit whose destruction the "UnitDestroyed" script is being told of.
int g_ReportSlot = -1;
// Handle the reported unit had, used to tell whether the unit table still holds it.
uint32_t g_ReportHandle;

// Slots and type indices start at 0, so the zeroed fields that mean "none" have to be set to -1
// afterwards.
void ClearState()
{
    std::memset(&g_MapScript, 0, sizeof g_MapScript);
    for (MissionOrderProgram &p : g_MapScript.programs) {
        p.unitSlot = -1;
        p.watchedSlot = -1;
    }
    for (int16_t &d : g_MapScript.trackedDef) d = -1;
}

int16_t Clamp16(int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// Starts an event script and runs it at once, so that it sees this moment.
void Notify(const char *script, const int32_t *args, int32_t argc)
{
    if (Qsb_StartScript(&g_MapScript.engine, script, args, argc) >= 0) Qsb_RunReady(&g_MapScript.engine);
}

// Works in cells. A circle uses the octagonal distance: dx 12 and dz 8 give 12 + 2 = 14, a hit at
// radius 14. A rectangle includes its edges and needs its smaller corner first.
bool TriggerHit(const MapTrigger &t, int32_t x, int32_t z)
{
    if (t.circle) {
        int32_t dx = x - t.x, dz = z - t.z;
        if (dx < 0) dx = -dx;
        if (dz < 0) dz = -dz;
        const int32_t big = dx > dz ? dx : dz, small = dx > dz ? dz : dx;
        return int64_t(big) + (small >> 2) <= t.radius;
    }
    return t.x <= x && x <= t.x2 && t.z <= z && z <= t.z2;
}

// The command word and the text after it; NULL when the word does not start the text.
const char *MatchCommand(const char *text, const char *word)
{
    size_t n = std::strlen(word);
    if (Text_CompareNoCaseN(text, word, n) != 0) return nullptr;
    const char *rest = text + n;
    // The word must end here, so "killall" does not match "kill". A command without further text
    // yields an empty string, not NULL.
    if (*rest && *rest != ' ' && *rest != '\t') return nullptr;
    while (*rest == ' ' || *rest == '\t') ++rest;
    return rest;
}

// Takes x, z or seat, x, z in cells; the caller has made sure of 2 or 3 arguments. Returns the new
// unit's number, or 0 if nothing was created.
int32_t Create(const char *rest, int32_t argc, const int32_t *args)
{
    int player;
    int64_t x, z;
    if (argc == 2) {
        player = 1;  // the mission's own player, the same on every machine
        x = args[0];
        z = args[1];
    } else {
        if (args[0] < 0 || args[0] > 9) return 0;
        player = args[0] + 1;
        x = args[1];
        z = args[2];
    }
    char type[32];
    size_t n = 0;
    for (; rest[n] && rest[n] != ' ' && rest[n] != '\t' && n < sizeof type - 1; ++n) type[n] = rest[n];
    type[n] = 0;
    const int def = Units_FindDefByName(type);
    const GameWorld *w = World_Get();
    if (def < 0 || !w) return 0;
    // Done in 64 bits so that a large script value can't wrap into the map; cell 100 becomes 1600.
    x *= 16;
    z *= 16;
    if (x < 0 || z < 0 || x >= w->mapWidth || z >= w->mapHeight) return 0;
    int px = int(x), pz = int(z);
    Units_AlignDefPosition(def, 1, &px, &pz);
    const int slot = Units_Spawn(def, player, unsigned(Units_GetPlayerColour(player)), px, pz);
    if (slot < 0) return 0;
    if (g_CreatedHook) g_CreatedHook(slot);
    return slot + 1;
}

// The first three names take the percentage as it is, mana is worked out from the maximum. Names
// not listed here are ignored.
void SetAttribute(int slot, const char *name, int32_t value)
{
    if (Text_EqualNoCase(name, "HealthPercentage")) Units_SetHealthPercent(slot, value);
    else if (Text_EqualNoCase(name, "ArmorPercentage")) Units_SetArmorPercent(slot, value);
    else if (Text_EqualNoCase(name, "AttackPercentage")) Units_SetAttackPercent(slot, value);
    else if (Text_EqualNoCase(name, "ManaPercentage")) {
        float mana = 0, maximum = 0;
        // 50 with a maximum of 80 sets 40.
        if (Units_GetMana(slot, &mana, &maximum)) Units_SetMana(slot, float(value) * maximum * 0.01f);
    }
}

// Unit number 0 means no unit. The -1 given for numbers out of range is turned away by
// Mission_GetLiveUnit, so callers may pass it straight on.
int SlotOfNumber(int32_t number) { return number >= 1 && number <= UNIT_MAX ? number - 1 : -1; }

}  // namespace

int Mission_IsActive() { return g_MapScript.active; }
int Mission_HasMapScript() { return g_MapScript.running; }
void Mission_SetSoundHook(MissionSoundHook fn) { g_SoundHook = fn; }
void Mission_SetUnitCreatedHook(MissionUnitCreatedHook fn) { g_CreatedHook = fn; }
void Mission_SetPlayerValueHook(MissionPlayerValueHook fn) { g_PlayerValueHook = fn; }
// The limit lives in g_MapScript, so it must be set after Mission_LoadMapScript, whose reset would
// wipe it.
void Mission_SetUnitLimit(int32_t value) { g_MapScript.unitLimit = value; }
int32_t Mission_GetScriptOutcome() { return g_MapScript.outcome; }

// The engine is released before the program it refers to, and the program only if it is owned.
// ClearState comes last because it wipes the pointers needed for both.
void Mission_ResetMapScript()
{
    if (g_MapScript.engine.program) Qsb_EngineFree(&g_MapScript.engine);
    if (g_MapScript.ownsProgram && g_MapScript.program) Qsb_Free(g_MapScript.program);
    ClearState();
    g_ReportSlot = -1;
    g_ReportHandle = 0;
}

// The mission becomes active even without a script, so unit orders run all the same. Returns 0
// also when the script is absent or does not load, and -1 only when the engine can't be set up.
int Mission_LoadMapScript(const char *name, int localSeat, int32_t startArgument)
{
    Mission_ResetMapScript();
    g_MapScript.active = 1;
    g_MapScript.localSeat = localSeat;
    if (!name || !name[0]) return 0;
    char path[256];
    Text_Format(path, sizeof path, "missions/missions/%s.qsb", name);
    QsbProgram *program = nullptr;
    // Most missions have no script: only a file that is there is loaded.
    if (VFS_Exists(path) != 0 || Qsb_Load(&program, path) != 0) return 0;
    if (MapScript_BindEngine(program, 1, startArgument) != 0) {
        // MapScript_BindEngine has already stored the pointer; clearing it with the ownership flag
        // keeps the next reset from freeing the program twice.
        Qsb_Free(program);
        g_MapScript.program = nullptr;
        g_MapScript.ownsProgram = 0;
        return -1;
    }
    fprintf(stderr, "Mission: map script %s, %u scripts\n", path, unsigned(program->scriptCount));
    return 0;
}

// With owns set, the reset frees the program later. On failure it is not freed here and remains
// the caller's to release. The callbacks are installed before "Start" is queued, so the script
// finds its host in place.
int MapScript_BindEngine(QsbProgram *program, int owns, int32_t startArgument)
{
    g_MapScript.program = program;
    g_MapScript.ownsProgram = owns ? 1 : 0;
    if (Qsb_EngineInit(&g_MapScript.engine, program, 0, nullptr) != 0) return -1;
    g_MapScript.running = 1;
    QsbEngine *e = &g_MapScript.engine;
    Qsb_SetHost(e, nullptr, nullptr, MapScript_CallFunction);
    Qsb_SetSetValueFn(e, MapScript_SetValue);
    Qsb_SetSoundFn(e, MapScript_PlaySound);
    Qsb_SetRandomFn(e, Rng_BelowCallback);
    Qsb_SetCommandFn(e, MapScript_Command);
    Qsb_StartScript(e, "Start", &startArgument, 1);
    return 0;
}

// Events come first, then the engine, then the order programs, so orders a script gives in this
// tick are already stepped in it.
void Mission_Tick()
{
    if (!g_MapScript.active) return;
    g_MapScript.tick = int32_t(uint32_t(g_MapScript.tick) + 1u);  // a restored counter may sit at the top
    if (g_MapScript.running) {
        MapScript_RunEvents();
        Qsb_Tick(&g_MapScript.engine);
    }
    Mission_RunOrderPrograms();
}

// For each slot it reports a loss, then a new unit, then trigger hits. Units under construction
// are passed over, so "UnitCreated" comes when they are finished. A slot reused between two ticks
// gives both a loss and a creation.
void MapScript_RunEvents()
{
    for (int slot = 0; slot < UNIT_MAX; ++slot) {
        // Scripts run below may spawn units: the high-water count is read anew.
        Unit *u = Mission_GetLiveUnit(slot);
        if (g_MapScript.scriptedHandle[slot] && (!u || u->handle != g_MapScript.scriptedHandle[slot]))
            g_MapScript.scriptedHandle[slot] = 0;
        const uint32_t h = g_MapScript.trackedHandle[slot];
        if (h && (!u || u->handle != h)) {
            // The handle is cleared before the script runs, but type and owner stay until
            // afterwards, because the script may still ask for them through functions 30 and 31.
            g_MapScript.trackedHandle[slot] = 0;
            g_MapScript.triggerMask[slot] = 0;
            g_ReportSlot = slot;
            g_ReportHandle = h;
            const int32_t number = slot + 1;
            Notify("UnitDestroyed", &number, 1);
            g_MapScript.trackedDef[slot] = -1;
            g_MapScript.trackedOwner[slot] = 0;
            g_ReportSlot = -1;
            // The script may have filled or emptied the slot, so the unit is looked up again.
            u = Mission_GetLiveUnit(slot);
        }
        if (!u || Units_IsUnderConstruction(slot)) continue;
        g_MapScript.trackedDef[slot] = int16_t(u->defIndex);
        g_MapScript.trackedOwner[slot] = u->owner;
        if (!g_MapScript.trackedHandle[slot]) {
            g_MapScript.trackedHandle[slot] = u->handle;
            g_MapScript.triggerMask[slot] = 1u << 31;
            const int32_t args[2] = {slot + 1, int32_t(u->owner) - 1};
            Notify("UnitCreated", args, 2);
        }
        for (int k = 0; k < MISSION_TRIGGERS; ++k) {
            const MapTrigger &t = g_MapScript.triggers[k];
            // A script run above may have ended the unit or taken its slot.
            if (!t.active || (g_MapScript.triggerMask[slot] & (1u << k)) || g_MapScript.trackedHandle[slot] != u->handle ||
                !Mission_GetLiveUnit(slot))
                continue;
            // World units to cells, the measure triggers are stored in.
            if (!TriggerHit(t, u->x / 16, u->z / 16)) continue;
            // The bit lets a trigger fire once per unit, even if the unit leaves and returns. It
            // is set before the script runs: if the script removes this trigger and sets another
            // under the same number, the bit is cleared and the new one can fire.
            g_MapScript.triggerMask[slot] |= 1u << k;
            const int32_t args[3] = {k, slot + 1, int32_t(u->owner) - 1};
            Notify("TriggerHit", args, 3);
        }
    }
}

// While a loss is being reported, the raw record is returned even though the unit is no longer
// live, so its position can still be read.
Unit *MapScript_GetUnitByNumber(int32_t number)
{
    const int slot = SlotOfNumber(number);
    if (slot < 0) return nullptr;
    if (slot == g_ReportSlot) return Units_GetRecord(slot);
    return Mission_GetLiveUnit(slot);
}

// The query's parameter is args[1] and reads as 0 when absent. Unknown function numbers return 0.
int32_t MapScript_CallFunction(void *, int32_t function, int32_t argc, const int32_t *args)
{
    const int32_t p = argc >= 2 && args ? args[1] : 0;
    switch (function) {
    case 1:
        // Whole seconds at 60 ticks each: tick 150 gives 2.
        return int32_t(uint32_t(g_MapScript.tick) / 60u);
    case 5: {
        if (p < 0 || p > 9) return 0;
        int32_t count = 0;
        Unit *table = Units_GetTable(&count);
        int32_t n = 0;
        for (int32_t i = 0; table && i < count && i < UNIT_MAX; ++i)
            if (table[i].state != UNIT_FREE && table[i].owner == p + 1) ++n;
        // The unit being reported still counts for its owner. It is added only if the table no
        // longer holds it, so it is not counted twice.
        if (g_ReportSlot >= 0 && g_MapScript.trackedOwner[g_ReportSlot] == p + 1) {
            const Unit *r = Units_GetRecord(g_ReportSlot);
            if (!r || r->state == UNIT_FREE || r->handle != g_ReportHandle) ++n;
        }
        return n;
    }
    case 7:
        return g_MapScript.unitLimit;
    case 30: {
        const int slot = SlotOfNumber(p);
        // Type index + 1, the same numbering "getutype" returns, with 0 for no unit.
        if (slot >= 0 && slot == g_ReportSlot) return g_MapScript.trackedDef[slot] + 1;
        const Unit *u = Mission_GetLiveUnit(slot);
        return u ? int32_t(u->defIndex) + 1 : 0;
    }
    case 31: {
        const int slot = SlotOfNumber(p);
        if (slot >= 0 && slot == g_ReportSlot && g_MapScript.trackedOwner[slot]) return g_MapScript.trackedOwner[slot] - 1;
        const Unit *u = Mission_GetLiveUnit(slot);
        // 10 lies just past the last seat and stands for no owner.
        return u ? int32_t(u->owner) - 1 : 10;
    }
    case 35:
    case 36: {
        const Unit *u = MapScript_GetUnitByNumber(p);
        return u ? (function == 35 ? u->x : u->z) / 16 : 0;
    }
    case 40:
        return g_PlayerValueHook && p >= 0 && p <= 9 ? g_PlayerValueHook(p + 1) : 0;
    default:
        return 0;
    }
}

// Tries the command words in turn. An unknown command or unsuitable arguments do nothing and
// return 0.
int32_t MapScript_Command(void *, const char *text, int32_t argc, const int32_t *args)
{
    if (!text || argc < 0 || (argc > 0 && !args)) return 0;
    const char *rest;
    if ((rest = MatchCommand(text, "create"))) {
        return argc == 2 || argc == 3 ? Create(rest, argc, args) : 0;
    }
    if ((rest = MatchCommand(text, "setmission"))) {
        if (argc == 1 && Mission_GetLiveUnit(SlotOfNumber(args[0]))) Mission_SetUnitOrders(args[0] - 1, rest);
        return 0;
    }
    if (MatchCommand(text, "settrigger")) {
        if (argc != 4 && argc != 5) return 0;
        const int32_t k = args[0];
        // An active trigger is not overwritten; it has to be removed first.
        if (k < 0 || k >= MISSION_TRIGGERS || g_MapScript.triggers[k].active) return 0;
        MapTrigger &t = g_MapScript.triggers[k];
        t = MapTrigger{};
        t.active = 1;
        t.x = Clamp16(args[1]);
        t.z = Clamp16(args[2]);
        // Four arguments make a circle, five a rectangle: 3, 10, 20, 5 is trigger 3 around cell
        // (10, 20) with radius 5.
        if (argc == 4) {
            t.circle = 1;
            t.radius = args[3];
        } else {
            t.x2 = Clamp16(args[3]);
            t.z2 = Clamp16(args[4]);
        }
        return k;
    }
    if (MatchCommand(text, "removetrigger")) {
        if (argc < 1) return 0;
        const int32_t k = args[0];
        if (k < 0 || k >= MISSION_TRIGGERS || !g_MapScript.triggers[k].active) return 0;
        g_MapScript.triggers[k].active = 0;
        // Forgets which units have hit this trigger, so a later one with the same number starts
        // afresh.
        for (uint32_t &mask : g_MapScript.triggerMask) mask &= ~(1u << k);
        return 0;
    }
    if ((rest = MatchCommand(text, "getutype"))) return Units_FindDefByName(rest) + 1;
    if (MatchCommand(text, "capture")) {
        if (argc != 2 || args[1] < 0 || args[1] > 9 || !Mission_GetLiveUnit(SlotOfNumber(args[0]))) return 0;
        return Units_TransferOwnership(args[0] - 1, args[1] + 1) + 1;
    }
    if (MatchCommand(text, "screenshake")) {
        if (argc != 2) return 0;
        // Milliseconds to ticks: 500 gives 30. The product is taken in 64 bits so that long times
        // don't overflow.
        int64_t ticks = int64_t(args[1]) * 60 / 1000;
        g_MapScript.shakeAmplitude = args[0];
        g_MapScript.shakeTicks = int32_t(ticks);
        return 0;
    }
    if ((rest = MatchCommand(text, "setattribute"))) {
        if (argc == 2 && Mission_GetLiveUnit(SlotOfNumber(args[0]))) SetAttribute(args[0] - 1, rest, args[1]);
        return 0;
    }
    if (MatchCommand(text, "kill")) {
        if (argc >= 1 && Mission_GetLiveUnit(SlotOfNumber(args[0]))) Units_DebugKillHandle(args[0] - 1);
        return 0;
    }
    if (MatchCommand(text, "attack")) {
        if (argc == 2 && Mission_GetLiveUnit(SlotOfNumber(args[0])) && Mission_GetLiveUnit(SlotOfNumber(args[1])))
            Units_OrderScriptedAttack(args[0] - 1, args[1] - 1);
        return 0;
    }
    return 0;
}

void MapScript_SetValue(void *, int32_t port, int32_t value)
{
    // The first result stands: 1 for a nonzero value, -1 for zero. While outcome is 0 the mission
    // is undecided.
    if (port == 2 && g_MapScript.outcome == 0) g_MapScript.outcome = value ? 1 : -1;
}

int32_t MapScript_PlaySound(void *, const char *name, int32_t argument)
{
    if (g_SoundHook && name) g_SoundHook(name, argument);
    return 0;
}

// Hands over a pending shake once and clears it, so a second call returns 0 until the script asks
// again. Either out pointer may be null.
int Mission_TakeScreenShake(int32_t *outAmplitude, int32_t *outTicks)
{
    if (g_MapScript.shakeAmplitude <= 0 || g_MapScript.shakeTicks <= 0) return 0;
    if (outAmplitude) *outAmplitude = g_MapScript.shakeAmplitude;
    if (outTicks) *outTicks = g_MapScript.shakeTicks;
    g_MapScript.shakeAmplitude = 0;
    g_MapScript.shakeTicks = 0;
    return 1;
}

// Registers the reset as a world step, so script state from one mission does not carry over when
// that step runs.
WORLD_STEP_REGISTRAR(kMapScriptStep, WORLD_STEP_MAP_SCRIPT_RESET, [](GameWorld *, AppContext *) {
    Mission_ResetMapScript();
});
