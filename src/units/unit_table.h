// The unit table of the battle.
// Stand-in until the units module is built: its reset, the local player and
// the script fields of the Unit record.
#pragma once
#include <cstdint>

struct QsbEngine;

constexpr int UNIT_EVENT_COUNT = 8;

// One live unit. The table core fills in the rest of the record; these are
// the fields the script events use.
struct Unit {
    uint8_t activated;                      // on/off state of onoffable units
    int16_t eventCounts[UNIT_EVENT_COUNT];  // raised counted events; all bits set stays
    QsbEngine *script;                      // the unit's script instance, or NULL
};

// Clears all per-battle unit state: units, script instances, projectiles,
// particles and the handle map.
void Units_Reset();
// 1..8; the setter ignores values outside 1..8.
int Units_GetLocalPlayer();
void Units_SetLocalPlayer(int player);

// The handle of a used slot, else 0 (the stand-in table has no used slots).
uint32_t Units_GetHandle(int slot);
// The slot that holds a handle, or -1.
int Units_FindByHandle(uint32_t handle);
