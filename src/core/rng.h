// The one simulation random generator (Park-Miller minimal standard).
// Only the simulation draws from it; it is seeded per battle and saved.
#pragma once
#include <cstdint>

extern uint32_t g_SimRandom;

void Rng_Seed(uint32_t seed);
// A number in [0, n); n < 2 gives 0 without a step.
int Rng_Below(int n);
// The same as Rng_Below, in the form the unit-script machine takes.
int Rng_BelowCallback(void *context, int n);
uint32_t Rng_GetState(void);
// For tests that check the order of the draws: called after every step of
// the generator with the bound and the answer; NULL (the default) for none.
typedef void (*RngDrawObserver)(int n, int value);
void Rng_SetDrawObserver(RngDrawObserver fn);  // for tests
void Rng_SetState(uint32_t state);
