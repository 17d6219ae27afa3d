// Stand-in until the unit engines tick is built: the unit clock, the
// spatial grid and the script threads only (no unit steps, projectiles,
// footprints, feature timers, deaths or particles).
//
// One simulation tick of everything in the unit tables, in a fixed order.
#pragma once

void Units_TickEngines();
