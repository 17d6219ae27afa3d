// Removing units and forgetting slots.
// Stand-in until the combat module is built.
#pragma once

// Erases every reference other units hold to the slot before it is reused.
void Units_ForgetSlot(int slot);
// Frees the slot of a live unit at once, without a death.
void Units_Remove(int slot);
