// Raising the dead: a resurrector turns a corpse back into its unit, an
// animator turns a feature into the unit type its def names. Simulation.
#pragma once

struct Unit;
struct UnitDef;

// One tick of a raise mission next to its feature: 0 while it goes on, 1
// when the mission has ended (finished or abandoned).
int Units_RaiseFromCorpse(Unit *raiser, const UnitDef *def);
// The ticks a raise takes in 16.16: the raised def's build time over the
// raiser's work time, three tenths of it for a resurrect, 1..30000 ticks
// of work done at half a tick a tick.
int Units_RaiseProgressStart(const UnitDef *raised, const UnitDef *raiser, int animate);
