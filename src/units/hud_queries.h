// Unit questions of the battle HUD that no other part of the unit API asks.
#pragma once

// What the HUD marks as built for ever: a factory's last queue entry when
// it repeats, another builder's pending build; else -1.
int Units_GetBuildingDef(int unit);
