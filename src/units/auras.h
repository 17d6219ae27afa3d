// Auras, self-healing and abandoned build frames: the per-tick passes that
// change hit points or damage multipliers without a shot being fired.
#pragma once
#include <cstdint>

struct Unit;
struct UnitAura;
struct UnitDef;

// Resets every attack and armour multiplier to 1.0, then multiplies in
// every armour and attack aura in reach, in slot order; every 60 ticks the
// healing auras heal at their owner's mana cost. Once a tick, before the
// unit steps.
void Units_ApplyAuras();
// Frees the table the aura passes read (battle reset).
void Units_FreeAuraSlots();
// Every 16 ticks a damaged unit with a healtime regains max x healtime /
// buildtime hit points a second (16.16 with the carried fraction).
void Units_SelfHeal(Unit *unit, const UnitDef *def);
// Once a tick: builders that get closer keep their frame cared for; frames
// left alone for 600 ticks decay, and an empty one is removed.
void Units_TrackBuildTargets();
