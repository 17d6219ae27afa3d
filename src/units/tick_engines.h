// One simulation tick of everything in the unit tables, in a fixed order:
// the clock, the spatial indexes, the auras, every unit's step, aircraft
// crowding, projectiles, build-target bookkeeping, footprints, feature
// decay, every unit's script (and the end of dying units), attached
// particles, burning features.
#pragma once
#include <cstdint>

void Units_TickEngines();
// The tick counter halved: the in-game screen's game clock.
uint32_t Units_GetHalfTick();  // for tests

// Milliseconds spent in the phases of the tick, summed while timing is on
// (the performance probe and the benchmark); never read by the simulation.
struct EngineTiming {
    double prepare, step, projectiles, middle, scripts;
};
void Units_SetEngineTiming(int on);  // for benchmarks
const EngineTiming *Units_GetEngineTiming();  // for benchmarks
void Units_ClearEngineTiming();  // for benchmarks
