// Unit questions of the battle HUD that no other part of the unit API asks.
#pragma once

// The type of the unfinished frame the unit is building now, else -1.
int Units_GetBuildingDef(int unit);
