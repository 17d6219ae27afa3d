// Running a scenario: start units and the start pass, the scenario clock,
// and the rule pass once a second. Part of the simulation: it reads only
// simulation state, draws only from the simulation generator and visits
// seats, rules, units and cells in fixed orders.
#include <algorithm>
#include <cstring>

#include "battle/mission.h"
#include "battle/scenario.h"
#include "core/rng.h"
#include "core/text.h"
#include "units/hostility.h"
#include "units/kill_credit.h"
#include "units/orders.h"
#include "units/ownership.h"
#include "units/spawn.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_removal.h"
#include "units/unit_table.h"
#include "world/lineup.h"
#include "world/occupancy.h"
#include "world/sides.h"
#include "world/world.h"

namespace {

// Plays a loaded scenario out on the battle. Scenario_Start deals the start positions, places the
// start units and makes one rule pass with startPass set; after that Scenario_Tick has
// Scenario_RunRules advance the timers and go through the rules once every 60 ticks. A rule whose
// conditions hold runs its actions at once, so later rules and seats see the effects in the same
// pass. The unit code's gain and loss reports fill the tallies that conditions compare. All of it
// shares g_Scenario, where lastHandleSeen separates units already dealt with from new ones that
// still need their type's modifiers.
ScenarioMessageHook g_messageHook;
ScenarioSpawnHook g_spawnHook;

ScenarioSeat *SeatOf(int seat) { return seat >= 1 && seat <= SCENARIO_SEATS ? &g_Scenario.seats[seat - 1] : nullptr; }

bool HasStart(const ScenarioSeat &s) { return s.startIndex != SCENARIO_NO_START; }

// Scenario_Tick takes units with this handle or a later one as new. It is sampled again after the
// scenario's own spawns, since those got their modifiers when they were made.
void SampleHandle() { g_Scenario.lastHandleSeen = uint32_t(Units_GetNextHandle()); }

const ScenarioArea *AreaAt(int area)
{
    return area >= 0 && area < g_Scenario.areaCount ? &g_Scenario.areas[area] : nullptr;
}

bool TypeMatches(int wanted, int defIndex)
{
    return wanted == SCENARIO_ANY_TYPE || (wanted >= 0 && wanted == defIndex);
}

// The seat's alive units of the type in the area, in slot order; fn may
// change the table (units die or change hands).
template <typename Fn>
void ForUnitsInArea(int seat, int type, int area, Fn fn)
{
    if (!AreaAt(area)) return;
    // The count is read once, so units that fn puts in slots past the old end are not visited. The
    // record is fetched anew for each slot because an earlier call of fn may have changed it.
    int32_t count = 0;
    Units_GetTable(&count);
    for (int s = 0; s < count; ++s) {
        const Unit *u = Units_GetRecord(s);
        if (u && u->owner == seat && u->state == UNIT_ALIVE && TypeMatches(type, u->defIndex) &&
            Scenario_UnitInArea(s, area))
            fn(s);
    }
}

int TallyCount(const ScenarioTally *list, int32_t length, int type)
{
    for (int32_t i = 0; i < length; ++i)
        if (type == SCENARIO_ANY_TYPE || list[i].unitType == type) return list[i].count;
    return 0;
}

// A type already listed goes on counting when the list is full; a 129th type is dropped. The
// addition is unsigned so that it wraps, where a signed overflow would be undefined.
void NoteTally(ScenarioTally *list, int32_t *length, int type)
{
    for (int32_t i = 0; i < *length; ++i)
        if (list[i].unitType == type) {
            list[i].count = int32_t(uint32_t(list[i].count) + 1u);
            return;
        }
    if (*length < SCENARIO_MAX_TALLY) list[(*length)++] = {int16_t(type), 1};
}

// Every other seat in play measures against the seat as cmp says; true when
// there is none, false on a tie.
template <typename Measure, typename Cmp>
bool AllOthers(int seat, Measure measure, Cmp cmp)
{
    // cmp gets the other seat's figure first. For kind 7, which wants the others below, a seat
    // with 5 passes against 3 and 4 but not against 3 and 5.
    int mine = measure(seat);
    for (int other = 1; other <= SCENARIO_SEATS; ++other)
        if (other != seat && Scenario_SeatInPlay(other) && !cmp(measure(other), mine)) return false;
    return true;
}

int EnemySeatsInPlay(int seat)
{
    int n = 0;
    for (int other = 1; other <= SCENARIO_SEATS; ++other)
        if (other != seat && Scenario_SeatInPlay(other) && Units_AreEnemies(seat, other)) n++;
    return n;
}

ManaPool *PoolOf(int seat)
{
    GameWorld *w = World_Get();
    return w && seat >= 1 && seat <= SCENARIO_SEATS ? &w->manaPools[seat - 1] : nullptr;
}

ScenarioTimer *FindTimer(ScenarioSeat &s, int32_t id)
{
    for (int32_t t = 0; t < s.timerCount; ++t)
        if (s.timers[t].id == id) return &s.timers[t];
    return nullptr;
}

// Setting a known id restarts that timer in place; with 64 ids in use a new one is dropped.
void SetTimer(ScenarioSeat &s, int32_t id, bool up, int32_t value)
{
    ScenarioTimer *t = FindTimer(s, id);
    if (!t && s.timerCount < SCENARIO_MAX_TIMERS) t = &s.timers[s.timerCount++];
    if (t) *t = {id, uint8_t(up), value};
}

// Timers and variables start from values in the map file, so sums may overflow; in unsigned
// arithmetic 2147483647 + 1 becomes -2147483648.
int32_t WrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

// The first result stands: a seat that already won or lost keeps it. scenarioResult is indexed by
// the seat itself, while manaPools and lineup.slots use seat - 1.
void SeatWins(int seat)
{
    GameWorld *w = World_Get();
    if (w && seat >= 1 && seat <= SCENARIO_SEATS && w->scenarioResult[seat] == 0) w->scenarioResult[seat] = 1;
}

// A seat that had already won keeps that result but is still put out and eliminated.
// Scenario_RunRules tests out when it reaches a seat, so one that loses through its own rule
// finishes its rules of that pass.
void SeatLoses(int seat)
{
    GameWorld *w = World_Get();
    ScenarioSeat *s = SeatOf(seat);
    if (!w || !s) return;
    if (w->scenarioResult[seat] == 0) w->scenarioResult[seat] = -1;
    s->out = 1;
    Units_EliminatePlayer(seat, -1);
}

// Kinds 21 to 24: the other seats in play, friend or foe, visited in order.
void DecideOthers(int seat, bool enemies, void (*decide)(int))
{
    for (int other = 1; other <= SCENARIO_SEATS; ++other)
        if (other != seat && Scenario_SeatInPlay(other) && (Units_AreEnemies(seat, other) != 0) == enemies)
            decide(other);
}

// A recipient is a start index, not a seat: 2 reaches whichever seat was dealt start index 2.
// Seats no longer in play get nothing.
void SendMessage(int fromSeat, int recipient, const char *text)
{
    if (!g_messageHook) return;
    for (int seat = 1; seat <= SCENARIO_SEATS; ++seat) {
        const ScenarioSeat &s = g_Scenario.seats[seat - 1];
        if (!s.takesPart || !Scenario_SeatInPlay(seat)) continue;
        if (recipient == -1 || (HasStart(s) && recipient == s.startIndex)) g_messageHook(seat, fromSeat, text);
    }
}

// Both ways the scenario spawns units, Scenario_SpawnUnit and SpawnCommander, end here.
void Spawned(int slot, int unitType)
{
    if (g_spawnHook) g_spawnHook(slot);
    Scenario_ApplyUnitModifiers(slot, unitType);
}

// Kind 7: the first free cell of the area clamped to the map, else its middle.
void SpawnInArea(int seat, int unitType, int area)
{
    const ScenarioArea *a = AreaAt(area);
    GameWorld *w = World_Get();
    if (!a || unitType < 0 || !w) return;
    // The area may reach far past the map, so it is cut to the map's cells first. On a map 2048
    // units wide, area 0 is searched from cell 0 to 127.
    int x0 = std::max(a->minX, 0), x1 = std::min(a->maxX, w->mapWidth / 16 - 1);
    int z0 = std::max(a->minZ, 0), z1 = std::min(a->maxZ, w->mapHeight / 16 - 1);
    if (x0 > x1 || z0 > z1) return;  // wholly off the map
    for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x)
            if (Occupancy_TestCell(w, x, z, 0, 0) == 0) {
                Scenario_SpawnUnit(seat, unitType, x, z);
                return;
            }
    // With every cell taken the unit is still tried at the middle of the cut area; cells 10 to 15
    // give 12.
    Scenario_SpawnUnit(seat, unitType, x0 + (x1 - x0) / 2, z0 + (z1 - z0) / 2);
}

void MoveUnits(int seat, const ScenarioAction *a)
{
    const ScenarioArea *to = AreaAt(a->area2);
    if (!to) return;
    // Area bounds come from the file: the middle is taken in 64 bits.
    auto middle = [](int32_t lo, int32_t hi) {
        // Cells 10 to 15 give (10 + 5 / 2) * 16 = 192 world units; the clamp keeps huge bounds
        // inside int.
        int64_t v = (int64_t(lo) + (int64_t(hi) - lo) / 2) * 16;
        return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    int x = middle(to->minX, to->maxX), z = middle(to->minZ, to->maxZ);
    ForUnitsInArea(seat, a->unitType, a->area, [&](int slot) {
        const Unit *u = Units_GetRecord(slot);
        const UnitDef *d = Units_GetDef(u->defIndex);
        if (!u->underConstruction && d && d->maxvelocity > 0) Units_OrderMove(slot, x, z);
    });
}

// A side without a commander, or one whose name has no definition, spawns nothing. The unit goes
// to the start position whose number equals the seat. It bypasses Scenario_SpawnUnit, so it has to
// call Spawned itself.
void SpawnCommander(int seat)
{
    GameWorld *w = World_Get();
    if (!w) return;
    const SideRecord *side = Sides_Get(w->lineup.slots[seat - 1].side);
    int def = side && side->commander[0] ? Units_FindDefByName(side->commander) : -1;
    if (def < 0) return;
    for (int i = 0; i < w->startPositionCount && i < 8; ++i) {
        if (w->startPositions[i].number != seat) continue;
        int slot = Units_Spawn(def, seat, unsigned(Units_GetPlayerColour(seat)), w->startPositions[i].x * 16,
                               w->startPositions[i].z * 16);
        if (slot >= 0) Spawned(slot, def);
        return;
    }
}

// A start unit's percentage times its type's modifier percentage.
int Combined(int32_t own, int32_t modifier)
{
    // A modifier of 0 or less counts as 100. Own 150 with modifier 120 gives 150 * 120 / 100 =
    // 180; own 0 gives 0 and therefore 100, whatever the modifier.
    int64_t m = modifier > 0 ? modifier : 100;
    int64_t v = int64_t(own) * m / 100;
    return v <= 0 ? 100 : int(std::min<int64_t>(v, INT32_MAX));
}

// The first entry for a type wins. Entries whose name was empty or unknown hold -1 and match no
// unit, since negative types return early.
const ScenarioUnitModifier *ModifierOf(int unitType)
{
    if (unitType < 0) return nullptr;
    for (int32_t i = 0; i < g_Scenario.modifierCount; ++i)
        if (g_Scenario.modifiers[i].unitType == unitType) return &g_Scenario.modifiers[i];
    return nullptr;
}

void PlaceStartUnits(int seat)
{
    const ScenarioSeat &s = g_Scenario.seats[seat - 1];
    if (!HasStart(s)) return;
    for (int32_t i = 0; i < g_Scenario.startUnitCount; ++i) {
        const ScenarioStartUnit &u = g_Scenario.startUnits[i];
        if (u.startIndex != s.startIndex || u.unitType < 0) continue;
        int slot = Scenario_SpawnUnit(seat, u.unitType, u.cellX, u.cellZ);
        if (slot < 0) continue;
        const ScenarioUnitModifier *m = ModifierOf(u.unitType);
        // Scenario_SpawnUnit has already applied the plain modifiers, so these calls must come
        // after it to put the combined percentages and the unit's own veteran level in their
        // place.
        Units_ScaleHealth(slot, u.healthPercent > 0 ? u.healthPercent : 100);
        Units_SetArmorPercent(slot, Combined(u.armorPercent, m ? m->armorPercent : 100));
        Units_SetAttackPercent(slot, Combined(u.attackPercent, m ? m->attackPercent : 100));
        Units_SetVeteranLevel(slot, u.veteranLevel);
    }
}

}  // namespace

void Scenario_RegisterUnitHooks()
{
    Units_SetScenarioGainHook(Scenario_NoteUnitGained);
    // A departing unit counts for the mission's conditions and the scenario.
    static const UnitsGoneHooks gone = {
        [](const char *unitname, int owner) {
            if (GameWorld *world = World_Get()) Mission_CountUnitDeath(&world->mission, unitname, owner);
        },
        Scenario_NoteUnitLost,
    };
    // The struct is static so that the pointer handed over stays valid after this returns.
    Units_SetGoneHooks(&gone);
}

void Scenario_SetMessageHook(ScenarioMessageHook hook) { g_messageHook = hook; }
void Scenario_SetSpawnHook(ScenarioSpawnHook hook) { g_spawnHook = hook; }

int Scenario_IsActive() { return g_Scenario.active ? 1 : 0; }
int Scenario_ShowsGameClock() { return g_Scenario.active && g_Scenario.showClock ? 1 : 0; }

// Reports count while a scenario is active, and for types that fit a tally's 16 bits; others are
// ignored.
void Scenario_NoteUnitGained(int seat, int unitType)
{
    ScenarioSeat *s = SeatOf(seat);
    if (g_Scenario.active && s && unitType >= 0 && unitType <= INT16_MAX) NoteTally(s->gained, &s->gainedCount, unitType);
}

void Scenario_NoteUnitLost(int seat, int unitType)
{
    ScenarioSeat *s = SeatOf(seat);
    if (g_Scenario.active && s && unitType >= 0 && unitType <= INT16_MAX) NoteTally(s->lost, &s->lostCount, unitType);
}

// Unlike takesPart, which is fixed at load, this answer changes once the seat is defeated.
int Scenario_SeatInPlay(int seat)
{
    const GameWorld *w = World_Get();
    if (!w || seat < 1 || seat > SCENARIO_SEATS) return 0;
    return w->lineup.slots[seat - 1].kind != LINEUP_EMPTY && !w->seatTallies[seat].defeated;
}

int Scenario_UnitInArea(int slot, int area)
{
    const ScenarioArea *a = AreaAt(area);
    const Unit *u = Units_GetRecord(slot);
    if (!a || !u) return 0;
    int x = Map_CellOf(u->x), z = Map_CellOf(u->z);
    return x >= a->minX && x <= a->maxX && z >= a->minZ && z <= a->maxZ;
}

int Scenario_CountUnitsInArea(int seat, int unitType, int area, int finishedOnly)
{
    int n = 0;
    ForUnitsInArea(seat, unitType, area, [&](int slot) {
        if (!finishedOnly || !Units_GetRecord(slot)->underConstruction) n++;
    });
    return n;
}

int Scenario_GainedCount(int seat, int unitType)
{
    const ScenarioSeat *s = SeatOf(seat);
    return s ? TallyCount(s->gained, s->gainedCount, unitType) : 0;
}

int Scenario_LostCount(int seat, int unitType)
{
    const ScenarioSeat *s = SeatOf(seat);
    return s ? TallyCount(s->lost, s->lostCount, unitType) : 0;
}

int Scenario_SpawnUnit(int seat, int unitType, int cellX, int cellZ)
{
    GameWorld *w = World_Get();
    const UnitDef *d = Units_GetDef(unitType);
    // Spawns stay on the map.
    if (!w || !d || cellX < 0 || cellZ < 0 || cellX >= w->mapWidth / 16 || cellZ >= w->mapHeight / 16) return -1;
    // The cell is the corner of the footprint and the unit is placed at its centre: cell 10 with a
    // footprint of 2 gives 10 * 16 + 2 * 8 = 176.
    int slot = Units_Spawn(unitType, seat, unsigned(Units_GetPlayerColour(seat)), cellX * 16 + d->footprintx * 8,
                           cellZ * 16 + d->footprintz * 8);
    if (slot >= 0) Spawned(slot, unitType);
    return slot;
}

// Percentages of 0 or less become 100, while the veteran level is passed on as it is. A type with
// no entry leaves the unit untouched.
void Scenario_ApplyUnitModifiers(int slot, int unitType)
{
    const ScenarioUnitModifier *m = ModifierOf(unitType);
    if (!m) return;
    Units_SetArmorPercent(slot, m->armorPercent > 0 ? m->armorPercent : 100);
    Units_SetAttackPercent(slot, m->attackPercent > 0 ? m->attackPercent : 100);
    Units_SetVeteranLevel(slot, m->veteranLevel);
}

// The seat must be 1 to 8, as it indexes the seats unchecked. An unknown kind is false, so a rule
// that holds one does not fire.
int Scenario_TestCondition(int seat, const ScenarioCondition *c)
{
    const ScenarioSeat &s = g_Scenario.seats[seat - 1];
    const int type = c->unitType;
    const ManaPool *pool = PoolOf(seat);
    const GameWorld *w = World_Get();
    switch (c->kind) {
    case 0: return g_Scenario.startPass;
    case 1: return g_Scenario.seconds > uint32_t(c->value);
    case 2: return g_Scenario.seconds < uint32_t(c->value);
    case 3:
    case 4: {
        // A timer that was not set fails both comparisons, and so does one equal to value2.
        ScenarioTimer *t = FindTimer(g_Scenario.seats[seat - 1], c->value);
        return t && (c->kind == 3 ? t->value > c->value2 : t->value < c->value2);
    }
    case 5: return Scenario_GainedCount(seat, type) > c->value;
    case 6: return Scenario_GainedCount(seat, type) < c->value;
    case 7: return AllOthers(seat, [&](int o) { return Scenario_GainedCount(o, type); }, [](int o, int m) { return o < m; });
    case 8: return AllOthers(seat, [&](int o) { return Scenario_GainedCount(o, type); }, [](int o, int m) { return o > m; });
    case 9: return Scenario_LostCount(seat, type) > c->value;
    case 10: return Scenario_LostCount(seat, type) < c->value;
    case 11: return AllOthers(seat, [&](int o) { return Scenario_LostCount(o, type); }, [](int o, int m) { return o < m; });
    case 12: return AllOthers(seat, [&](int o) { return Scenario_LostCount(o, type); }, [](int o, int m) { return o > m; });
    case 13:
    case 14: {
        auto count = [&](int o) { return Scenario_CountUnitsInArea(o, type, c->area, 1); };
        if (c->kind == 13) return AllOthers(seat, count, [](int o, int m) { return o < m; });
        return AllOthers(seat, count, [](int o, int m) { return o > m; });
    }
    case 15: return Scenario_CountUnitsInArea(seat, type, c->area, 1) > c->value;
    case 16: return Scenario_CountUnitsInArea(seat, type, c->area, 1) < c->value;
    // An unset variable fails kinds 17 and 18 alike; it does not act as 0.
    case 17: return s.variables[c->variable].set && s.variables[c->variable].value > c->value;
    case 18: return s.variables[c->variable].set && s.variables[c->variable].value < c->value;
    case 19: return 1;
    case 21: return EnemySeatsInPlay(seat) < c->value;
    case 22: return EnemySeatsInPlay(seat) > c->value;
    // A percentage chance: 25 puts the limit at 25 * 8192 / 25 = 8192, a quarter of the 32768
    // possible draws, and 100 covers them all. Each test takes a draw from the simulation
    // generator, so testing more or fewer conditions changes the draws that come after.
    case 23: return int64_t(Rng_Below(32768)) * 25 < int64_t(c->value) * 8192;
    case 24: return pool && pool->mana < float(c->value);
    case 25: return pool && pool->mana > float(c->value);
    case 26: return w && w->lineup.slots[seat - 1].side == c->value;
    default: return 0;
    }
}

void Scenario_RunAction(int seat, int rule, const ScenarioAction *a)
{
    ScenarioSeat &s = g_Scenario.seats[seat - 1];
    ManaPool *pool = PoolOf(seat);
    ScenarioVariable &var = s.variables[a->variable];
    switch (a->kind) {
    case 0: SetTimer(s, a->value, false, a->value2); break;
    case 1: SetTimer(s, a->value, true, a->value2); break;
    case 2: var = {1, a->value}; break;
    // Adding to or taking from a variable that is not set does nothing and leaves it unset.
    case 3: if (var.set) var.value = WrapAdd(var.value, a->value); break;
    case 4: if (var.set) var.value = WrapAdd(var.value, int32_t(0u - uint32_t(a->value))); break;
    case 5: SeatWins(seat); break;
    case 6: SeatLoses(seat); break;
    case 7: SpawnInArea(seat, a->unitType, a->area); break;
    case 8: ForUnitsInArea(seat, a->unitType, a->area, [](int slot) { Units_KillNow(slot); }); break;
    case 9:
        for (int other = 1; other <= SCENARIO_SEATS; ++other) {
            if (other == seat || !Scenario_SeatInPlay(other)) continue;
            ForUnitsInArea(other, a->unitType, a->area, [&](int slot) {
                // Read before the transfer, after which the old slot may no longer hold this unit;
                // the modifiers go to the slot that the transfer returns.
                int type = Units_GetRecord(slot)->defIndex;
                int taken = Units_TransferOwnership(slot, seat);
                if (taken >= 0) Scenario_ApplyUnitModifiers(taken, type);
            });
        }
        break;
    case 10: ForUnitsInArea(seat, a->unitType, a->area, [&](int slot) { Units_Heal(slot, a->value); }); break;
    case 11: ForUnitsInArea(seat, a->unitType, a->area, [&](int slot) { Units_Damage(slot, a->value); }); break;
    case 12: g_Scenario.showClock = 1; break;
    case 13: SendMessage(seat, a->recipient, a->text); break;
    // Stops the rule for this seat alone; the rule's remaining actions still run in this pass.
    case 14: s.ruleFlags[rule] = 0; break;
    case 15: MoveUnits(seat, a); break;
    // Above 0 it makes Scenario_Tick zero the seat's income each tick, until kind 20, or kind 16
    // with 0 or less, ends it.
    case 16: s.incomeHold = a->value; break;
    case 17: if (pool) pool->mana = float(a->value); break;
    case 18:
        if (pool) {
            pool->mana += float(a->value);
            // Given mana counts as produced, while kinds 17 and 19 leave that total alone. The
            // cast through float adds the same rounded amount as the pool got.
            pool->totalProduced += double(float(a->value));
        }
        break;
    case 19: if (pool) pool->mana -= float(a->value); break;
    case 20: s.incomeHold = 0; break;
    // DecideOthers leaves out the acting seat, so kinds 21 and 22, which cover its own side, add
    // it.
    case 21: DecideOthers(seat, false, SeatWins); SeatWins(seat); break;
    case 22: DecideOthers(seat, false, SeatLoses); SeatLoses(seat); break;
    case 23: DecideOthers(seat, true, SeatWins); break;
    case 24: DecideOthers(seat, true, SeatLoses); break;
    case 25:
        if (var.set) {
            // Holds the longest parts: 135 characters of text, a space, 11 for the number, 63 for
            // the suffix and the terminator make 211.
            char text[216];
            Text_Format(text, sizeof text, "%s %d%s", a->text, var.value, a->suffix);
            SendMessage(seat, a->recipient, text);
        }
        break;
    case 26: SpawnCommander(seat); break;
    default: break;
    }
}

void Scenario_RunRules()
{
    ScenarioState &g = g_Scenario;
    // The timers move before any rule is tested, so the conditions of all seats see the same
    // second. A countdown set to 10 in one pass reads 9 in the next.
    for (ScenarioSeat &s : g.seats) {
        if (!s.takesPart) continue;
        for (int32_t t = 0; t < s.timerCount; ++t)
            s.timers[t].value = WrapAdd(s.timers[t].value, s.timers[t].countingUp ? 1 : -1);
    }
    for (int seat = 1; seat <= SCENARIO_SEATS; ++seat) {
        ScenarioSeat &s = g.seats[seat - 1];
        if (!s.takesPart || s.out) continue;
        for (int32_t r = 0; r < g.ruleCount; ++r) {
            const ScenarioRule &rule = g.rules[r];
            // Group 3 belongs to the seat with start index 2. Without the HasStart test a seat
            // that has no start (255) would match group 256.
            bool mine = rule.group == 0 || (HasStart(s) && rule.group == s.startIndex + 1);
            if (!mine || s.ruleFlags[r] != 1) continue;
            bool holds = true;
            // Stops at the first condition that fails. A rule with no conditions holds in each
            // pass until action 14 clears its flag.
            for (int32_t c = 0; holds && c < rule.conditionCount; ++c)
                holds = Scenario_TestCondition(seat, &g.conditions[rule.firstCondition + c]) != 0;
            for (int32_t a = 0; holds && a < rule.actionCount; ++a)
                Scenario_RunAction(seat, r, &g.actions[rule.firstAction + a]);
        }
    }
}

void Scenario_Start()
{
    GameWorld *w = World_Get();
    if (!g_Scenario.active || !w) return;
    int dealt[LINEUP_SEATS];
    Lineup_AssignStartPositions(&w->lineup, w->startPositionCount, dealt);
    for (int seat = 1; seat <= SCENARIO_SEATS; ++seat) {
        ScenarioSeat &s = g_Scenario.seats[seat - 1];
        if (!s.takesPart) continue;
        // Variable 's' starts out as the seat's side, so rules can test or change it like any
        // other variable.
        s.variables['s'] = {1, w->lineup.slots[seat - 1].side};
        s.startIndex = dealt[seat - 1] >= 0 && dealt[seat - 1] < SCENARIO_NO_START ? uint8_t(dealt[seat - 1])
                                                                                    : SCENARIO_NO_START;
    }
    SampleHandle();
    for (int seat = 1; seat <= SCENARIO_SEATS; ++seat)
        if (g_Scenario.seats[seat - 1].takesPart) PlaceStartUnits(seat);
    g_Scenario.startPass = 1;
    Scenario_RunRules();
    g_Scenario.startPass = 0;
    // Moves the mark past the start units. Otherwise the first tick would take them for new and
    // replace a combined 180 percent with the plain modifier of 120.
    SampleHandle();
}

void Scenario_Tick()
{
    ScenarioState &g = g_Scenario;
    if (!g.active) return;
    // Must come before the next SampleHandle, which would make these units count as old.
    if (g.modifierCount > 0) {
        int32_t count = 0;
        Units_GetTable(&count);
        for (int slot = 0; slot < count; ++slot) {
            const Unit *u = Units_GetRecord(slot);
            // Units made since the last tick, by factories or otherwise.
            if (u && u->state == UNIT_ALIVE && u->handle >= g.lastHandleSeen)
                Scenario_ApplyUnitModifiers(slot, u->defIndex);
        }
    }
    SampleHandle();
    g.tickCounter++;
    // Tick 60 gives 1 > 0 and runs the rules; ticks 61 to 119 still give 1 and do not.
    if (g.tickCounter / 60 > g.seconds) {
        g.seconds = g.tickCounter / 60;
        Scenario_RunRules();
    }
    SampleHandle();
    // Comes after the rules, so a hold set in this pass already applies to this tick.
    for (int seat = 1; seat <= SCENARIO_SEATS; ++seat) {
        const ScenarioSeat &s = g.seats[seat - 1];
        if (s.takesPart && s.incomeHold > 0)
            if (ManaPool *pool = PoolOf(seat)) pool->income = 0;
    }
}
