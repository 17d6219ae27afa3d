// Wind and fire bookkeeping of a battle.
// Stand-in until the feature fire module is built: the record only.
#pragma once
#include <cstdint>

struct WindState {
    uint32_t featureTick;     // counts feature ticks
    int32_t sequence;         // last order stamp given to a dying/burning feature
    int32_t minSpeed, maxSpeed;
    int32_t speed;
    int16_t direction;        // 16-bit angle
    int32_t windX, windZ;
    uint32_t nextChange;      // a feature tick
    uint8_t changed;
    uint32_t scheduleSeed;
};
