// The classic 2D battle view.
#pragma once

// Fog clouds drift by simulation ticks instead of wall-clock time.
void ClassicView_SetFogSimClock(int flag);
