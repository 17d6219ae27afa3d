// Lockstep turns of a match.
// Stand-in until the network module is built: only the reset.
#pragma once

// Clears all lockstep state (no match, no connection); own slot := 255.
void Lockstep_Reset();
int Lockstep_GetOwnSlot();
