// Battle statistics: per-seat counters, up to 64 notable events and a
// history of nine figures per seat sampled every interval into series of
// 512 samples that halve themselves when full, so that a battle of any
// length fits. The counters live in the world; the series are program-wide
// and the world's samples-taken count says how much of them is this battle.
// Units are named by their slot in the unit table (the world reads them
// through its unit queries, world/unit_facts.h).
#pragma once
#include <cstdint>

struct GameWorld;

constexpr int STATS_SAMPLES = 512;
constexpr int STATS_FIGURES = 9;
constexpr int STATS_MAX_EVENTS = 64;
constexpr int STATS_MAX_BUILT_TYPES = 48;

struct StatsHeader {
    int32_t sampleInterval;   // ticks; 0 reads as 300
    int32_t samplesTaken;     // 0..512
    int32_t aliveSeats;       // bit s for seat s
    int32_t eventCount;       // 0..64
};

enum : uint8_t {
    BATTLE_EVENT_FIRST_KILL = 1,
    BATTLE_EVENT_COMMANDER_KILLED = 2,
    BATTLE_EVENT_ELIMINATED = 3,
    BATTLE_EVENT_ELIMINATED_OUT = 4,  // the seat had resigned or was put out
};

struct BattleEvent {
    int32_t tick;             // battle tick
    uint8_t kind;             // BATTLE_EVENT_*
    uint8_t player;
    uint8_t otherPlayer;
    uint8_t zero;
    int16_t unitTypeA;        // definition index or -1
    int16_t unitTypeB;
};
static_assert(sizeof(BattleEvent) == 12, "BattleEvent is a 12-byte record");

struct PlayerStats {
    int32_t mobileBuilt, structuresBuilt;
    int32_t damageDealt, damageTaken, shotsFired;  // saturating
    int32_t eliminatedAtTick;
    uint32_t bestUnitHandle;
    int16_t bestUnitDef;
    int16_t bestUnitKills;    // at most 32767
    int32_t bestUnitExperience;
    int32_t builtTypeCount;   // 0..48
    struct { int16_t def; int16_t count; } built[STATS_MAX_BUILT_TYPES];
};
static_assert(sizeof(PlayerStats) == 232, "PlayerStats is a 232-byte record");

// The figures of the series, per seat.
enum : int {
    STAT_MOBILE_UNITS = 0,
    STAT_ARMY_VALUE = 1,
    STAT_MANA_HELD = 2,
    STAT_MANA_PRODUCED = 3,
    STAT_MANA_SPENT = 4,
    STAT_UNITS_BUILT = 5,
    STAT_KILLS = 6,
    STAT_UNITS_LOST = 7,
    STAT_INCOME_STRUCTURES = 8,
};

// The counting operations work on the current world (World_Get) and do
// nothing without one.
void Stats_CountShot(int seat);
// A unit slot whose construction has just completed.
void Stats_CountUnitBuilt(int slot);
void Stats_AddDamage(int attackingSeat, int damagedSeat, int amount);
// A credited kill: killerSlot -1 when no unit made it.
void Stats_RecordKill(int killerSeat, int killerSlot, int victimSlot);
// The 512-sample series of a seat 0..8 and figure 0..8, or NULL.
const uint32_t *Stats_GetSeries(int seat, int figure);
// A restored series: count values (0..512), the rest zero. Bad seats,
// figures or counts are ignored.
void Stats_SetSeries(int seat, int figure, const uint32_t *values, int count);

// Once per simulation tick, when the world is ready.
void Stats_Tick(GameWorld *world);
void Stats_CheckEliminations(GameWorld *world, StatsHeader *header, int tick);
void Stats_Gather(GameWorld *world, int32_t out[9][9]);
void Stats_TakeSample(GameWorld *world, StatsHeader *header);
