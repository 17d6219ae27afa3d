// Battle statistics records held in the world.
// Stand-in until the statistics module is built: the records only.
#pragma once
#include <cstdint>

struct StatsHeader {
    int32_t sampleInterval;   // ticks; 0 reads as 300
    int32_t samplesTaken;     // 0..512
    int32_t aliveSeats;       // bit s for seat s
    int32_t eventCount;       // 0..64
};

struct BattleEvent {
    int32_t tick;
    uint8_t kind;             // 1 first kill, 2 commander killed, 3/4 seat eliminated
    uint8_t player;
    uint8_t otherPlayer;
    uint8_t zero;
    int16_t unitTypeA;
    int16_t unitTypeB;
};
static_assert(sizeof(BattleEvent) == 12, "BattleEvent is a 12-byte record");

struct PlayerStats {
    int32_t mobileBuilt, structuresBuilt;
    int32_t damageDealt, damageTaken, shotsFired;
    int32_t eliminatedAtTick;
    uint32_t bestUnitHandle;
    int16_t bestUnitDef;
    int16_t bestUnitKills;
    int32_t bestUnitExperience;
    int32_t builtTypeCount;
    struct { int16_t def; int16_t count; } built[48];
};
static_assert(sizeof(PlayerStats) == 232, "PlayerStats is a 232-byte record");
