// Ambient sounds of the features in view.
#pragma once

struct GameWorld;
struct FeatureDef;

void AmbientSound_Reset();
void AmbientSound_Update(GameWorld *world);
int AmbientSound_Interval(const FeatureDef *def);
// Countdown of the ambient entry of a feature at (xCell, yCell) with that
// definition index; -1 when it has none (diagnostics and tests).
int AmbientSound_Countdown(int xCell, int yCell, int defIndex);
