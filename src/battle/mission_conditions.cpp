// Victory and defeat conditions: pure tests over a snapshot of the unit
// table, run inside the tick.
#include <cstdint>

#include "battle/mission.h"
#include "core/str.h"

// LoadInto walks these rows, so their order is also the order of the stored conditions and of the
// met flags. A new kind needs a row here, a case in Mission_EvalCondition and room in that
// function's 1..18 range check.
const MissionConditionKey MissionConditionKinds[MISSION_MAX_CONDITIONS] = {
    {"KillEnemyCommander", MC_KILL_ENEMY_COMMANDER, 0},
    {"DestroyAllUnits", MC_DESTROY_ALL_UNITS, 0},
    {"KillAllMobileUnits", MC_KILL_ALL_MOBILE, 0},
    {"BuildUnitType", MC_BUILD_UNIT_TYPE, 0},
    {"CaptureUnitType", MC_CAPTURE_UNIT_TYPE, 0},
    {"KillAllOfType", MC_KILL_ALL_OF_TYPE, 0},
    {"KillUnitType", MC_KILL_UNIT_TYPE, 0},
    {"MoveUnitToRadius", MC_MOVE_UNIT_TO_RADIUS, 0},
    {"UnitTypePassesX", MC_UNIT_TYPE_PASSES_X, 0},
    {"UnitTypePassesZ", MC_UNIT_TYPE_PASSES_Z, 0},
    {"VictoryTimerRunsOut", MC_VICTORY_TIMER, 0},
    {"CommanderKilled", MC_COMMANDER_KILLED, 1},
    {"AllUnitsKilled", MC_ALL_UNITS_KILLED, 1},
    {"AllUnitsKilledOfType", MC_ALL_UNITS_KILLED_OF_TYPE, 1},
    {"UnitTypeKilled", MC_UNIT_TYPE_KILLED, 1},
    {"DeathTimerRunsOut", MC_DEATH_TIMER, 1},
    {"AnyUnitPassesX", MC_ANY_UNIT_PASSES_X, 1},
    {"AnyUnitPassesZ", MC_ANY_UNIT_PASSES_Z, 1},
};

namespace {

// The enemy is seat 2, whichever seat a condition is tested for.
constexpr int32_t kEnemySeat = 2;

// A condition without a unit type matches every unit.
bool Matches(const MissionCondition *c, const MissionUnitView &v)
{
    return !c->unitType[0] || Str_CaseCompare(c->unitType, v.typeName) == 0;
}

// Some view passes the filter, and none of those is alive (by the test given).
template <typename Filter, typename Alive>
int NoneLeft(const MissionUnitView *views, int32_t count, Filter filter, Alive alive)
{
    // Without this a side that never had such a unit would count as wiped out. Dead slots must
    // therefore be in the views: one dead enemy commander gives 1, no commander at all gives 0.
    bool some = false;
    for (int32_t i = 0; i < count; ++i) {
        if (!filter(views[i])) continue;
        some = true;
        if (alive(views[i])) return 0;
    }
    return some ? 1 : 0;
}

// Carried units count here, as their alive flag is set; a filter that does not want them must test
// carried itself.
template <typename Filter>
int AnyAlive(const MissionUnitView *views, int32_t count, Filter filter)
{
    for (int32_t i = 0; i < count; ++i)
        if (views[i].alive && filter(views[i])) return 1;
    return 0;
}

// A line is passed within two cells on either side: target 50 accepts 48..52. The difference is
// taken in 64 bits because two int32 values far apart would overflow.
bool Near(int32_t coord, int32_t target)
{
    int64_t d = int64_t(coord) - target;
    return d >= -2 && d <= 2;
}

// A missing number (-1) means one kill, while 0 stays 0 and is refused in Mission_EvalCondition.
int32_t KillTarget(const MissionCondition *c) { return c->num1 < 0 ? 1 : c->num1; }
// Unlike KillTarget, 0 also becomes 1 here, so a loss condition needs at least one death.
int32_t LossTarget(const MissionCondition *c) { return c->num1 > 1 ? c->num1 : 1; }

}  // namespace

int Mission_EvalCondition(const MissionCondition *c, const MissionUnitView *views, int32_t count, int32_t seat,
                          int32_t elapsedSeconds)
{
    // Null views are accepted with a count of 0; the scans then find nothing, while timers and
    // death counters still work.
    if (!c || count < 0 || (!views && count > 0) || c->kind < 1 || c->kind > 18) return 0;
    if (seat < 1) seat = 1;
    auto alive = [](const MissionUnitView &v) { return v.alive != 0; };
    // enemy and own include the type filter; cases that ignore the condition's type compare the
    // owner directly.
    auto enemy = [c](const MissionUnitView &v) { return v.owner == kEnemySeat && Matches(c, v); };
    auto own = [c, seat](const MissionUnitView &v) { return v.owner == seat && Matches(c, v); };
    switch (c->kind) {
    case MC_KILL_ENEMY_COMMANDER:
        // A type in the condition narrows this to commanders of that type.
        return NoneLeft(views, count, [&](const MissionUnitView &v) { return enemy(v) && v.commander; }, alive);
    case MC_DESTROY_ALL_UNITS:
        return NoneLeft(views, count, [](const MissionUnitView &v) { return v.owner == kEnemySeat; }, alive);
    case MC_KILL_ALL_MOBILE:
        return NoneLeft(views, count, [](const MissionUnitView &v) { return v.owner == kEnemySeat && v.mobile; },
                        alive);
    case MC_BUILD_UNIT_TYPE:
    case MC_CAPTURE_UNIT_TYPE:
        // With an empty type, own would accept every unit and the condition would hold as soon as
        // the seat had one.
        if (!c->unitType[0]) return 0;
        return AnyAlive(views, count, own);
    case MC_KILL_ALL_OF_TYPE:
        return NoneLeft(views, count, enemy, alive);
    case MC_KILL_UNIT_TYPE:
        // Rests on the counter kept by Mission_CountUnitDeath, not on the views.
        return c->num1 != 0 && c->counter >= KillTarget(c) ? 1 : 0;
    case MC_MOVE_UNIT_TO_RADIUS:
        // num1 and num2 are the centre and num3 the radius, in cells. With centre 10, 20 and
        // radius 5, a unit at 13, 24 gives 9 + 16 = 25, so the edge counts as inside. A carried
        // unit does not count until it is set down.
        return AnyAlive(views, count, [&](const MissionUnitView &v) {
            if (v.carried || !own(v)) return false;
            // Differences of two i32 reach 2^32: their squares need more than 64 bits.
            __int128 dx = int64_t(v.x) - c->num1, dz = int64_t(v.z) - c->num2, r = c->num3;
            return dx * dx + dz * dz <= r * r;
        });
    case MC_UNIT_TYPE_PASSES_X:
        return AnyAlive(views, count, [&](const MissionUnitView &v) { return own(v) && Near(v.x, c->num1); });
    case MC_UNIT_TYPE_PASSES_Z:
        return AnyAlive(views, count, [&](const MissionUnitView &v) { return own(v) && Near(v.z, c->num1); });
    case MC_VICTORY_TIMER:
    case MC_DEATH_TIMER:
        return elapsedSeconds >= c->num1 ? 1 : 0;
    case MC_COMMANDER_KILLED:
        return NoneLeft(views, count, [&](const MissionUnitView &v) { return own(v) && v.commander; }, alive);
    case MC_ALL_UNITS_KILLED:
        // Carried units do not count as living here: a seat whose last units are all being carried
        // meets the condition.
        return NoneLeft(views, count, [seat](const MissionUnitView &v) { return v.owner == seat; },
                        [](const MissionUnitView &v) { return v.alive && !v.carried; });
    case MC_ALL_UNITS_KILLED_OF_TYPE:
        // The enemy's units of the type count too: losing them all loses.
        return NoneLeft(views, count,
                        [&](const MissionUnitView &v) {
                            return (v.owner == seat || v.owner == kEnemySeat) && Matches(c, v);
                        },
                        alive);
    case MC_UNIT_TYPE_KILLED:
        return c->counter >= LossTarget(c) ? 1 : 0;
    case MC_ANY_UNIT_PASSES_X:
        return AnyAlive(views, count,
                        [&](const MissionUnitView &v) { return v.owner == kEnemySeat && Near(v.x, c->num1); });
    case MC_ANY_UNIT_PASSES_Z:
        return AnyAlive(views, count,
                        [&](const MissionUnitView &v) { return v.owner == kEnemySeat && Near(v.z, c->num1); });
    }
    return 0;
}

// Advances the counters that Mission_EvalCondition compares with their targets, so it must run
// once per death. One death can advance several conditions.
void Mission_CountUnitDeath(MissionState *mission, const char *typeName, int32_t owner)
{
    if (!mission || !typeName || !typeName[0]) return;
    for (int32_t i = 0; i < mission->conditionCount; ++i) {
        MissionCondition *c = &mission->conditions[i];
        int32_t cap;
        // The loss condition counts a death whoever owned the unit; the kill condition counts only
        // those of seat 2.
        if (c->kind == MC_UNIT_TYPE_KILLED) cap = LossTarget(c);
        else if (c->kind == MC_KILL_UNIT_TYPE && owner == kEnemySeat) cap = c->num1 < 0 ? 1 : c->num1;
        else continue;
        if (Str_CaseCompare(c->unitType, typeName) != 0) continue;
        // Stops at the target, so the counter cannot run on: with num1 3, a fourth death leaves it
        // at 3.
        if (c->counter < cap) ++c->counter;
    }
}

// These two can stop holding, for example when the side gains a new unit, so they count only while
// true. A latched one survives the change, such as a unit leaving the radius it reached.
int Mission_ConditionLatches(int32_t kind) { return kind == MC_ALL_UNITS_KILLED || kind == MC_DESTROY_ALL_UNITS ? 0 : 1; }

// metFlags runs parallel to the conditions array, so both must keep the same order.
int Mission_CheckOutcome(const MissionState *mission, const uint8_t *metFlags, int32_t which)
{
    if (!mission || !metFlags || (which != 0 && which != 1)) return 0;
    int32_t n = mission->conditionCount < MISSION_MAX_CONDITIONS ? mission->conditionCount : MISSION_MAX_CONDITIONS;
    // One met defeat condition is enough, while victory below needs all of its own.
    if (which == 1) {
        for (int32_t i = 0; i < n; ++i)
            if (mission->conditions[i].defeat && metFlags[i]) return 1;
        return 0;
    }
    // Keeps a mission that has only defeat conditions from being won at once. With two victory
    // conditions, flags 1, 0 give 0 and flags 1, 1 give 1.
    bool any = false;
    for (int32_t i = 0; i < n; ++i) {
        if (mission->conditions[i].defeat) continue;
        any = true;
        if (!metFlags[i]) return 0;
    }
    return any ? 1 : 0;
}
