// Replay recording and playback control.
#pragma once
#include "base/appcontext.h"

void Replay_BeginRecording(void);
double Replay_GetClockSpeed(void);  // 0 while paused
int Replay_IsPlaying(void);
int Replay_Restart(AppContext *app);  // 0 when a restart was set up for loading
void Replay_StopPlayback(void);
