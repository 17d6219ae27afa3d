// The pending-order queue of the battle.
// Stand-in until the battle-flow module is built: the queue's reset and tick.
#pragma once
#include <cstdint>

// Empties the queue and the order being built; tick and next sequence 0,
// input delay := the argument.
void Orders_Reset(int inputDelay);
uint32_t Orders_GetTick();
int Orders_GetInputDelay();
