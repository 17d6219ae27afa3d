// Unit missions: ending one (the kinds are in units/orders.h).
// Stand-in until the per-tick unit step is built: only Units_ClearMission.
#pragma once

// Ends a live unit's mission without a result: no target, nothing being
// built, the goal where it stands, no speed, the route forgotten. Other
// slots are left alone.
void Units_ClearMission(int slot);
