// The battle's wind and the fire bookkeeping that shares its update: the
// feature tick and sequence counters, the wind speed and direction, and the
// schedule of the next change, drawn from a generator of its own.
#pragma once
#include <cstdint>

struct GameWorld;

struct WindState {
    uint32_t featureTick;     // counts Features_Tick calls
    int32_t sequence;         // last order stamp given to a dying/burning feature
    int32_t minSpeed, maxSpeed;
    int32_t speed;
    int16_t direction;        // 16-bit angle, 65536 to a turn
    int32_t windX, windZ;
    uint32_t nextChange;      // a feature tick
    uint8_t changed;          // the wind changed in this Features_Tick call
    uint32_t scheduleSeed;
};

constexpr uint32_t WIND_SCHEDULE_SEED = 1234;

// The first Features_Tick afterwards draws the first wind.
void Wind_Init(GameWorld *world, int minSpeed, int maxSpeed);
// Sets the changed flag and the feature tick of the next change.
void Wind_ScheduleNext(GameWorld *world);
// Fixed-point sine and cosine of a 16-bit angle, scaled by m.
int Wind_Sin(int angle, int m);
int Wind_Cos(int angle, int m);
