// Replay recording and playback control.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/appcontext.h"

void Replay_BeginRecording(void);
void Replay_StopRecording(void);
double Replay_GetClockSpeed(void);  // 0 while paused
int Replay_IsPlaying(void);
// 1 while a replay recorded in a match plays.
int Replay_IsMatchReplay(void);
int Replay_Restart(AppContext *app);  // 0 when a restart was set up for loading
void Replay_StopPlayback(void);
// The tick steps: playback queues this tick's orders; 1 when the world hash
// of tick t is recorded or checked; the hash itself.
void Replay_FeedOrders(void);
int Replay_WantsHash(uint32_t tick);
void Replay_TickHash(uint32_t tick, uint32_t hash);
// The tick gate: 1 when no replay plays.
int Replay_MayStep(void);
// The status lines during playback; 1 when a line was written.
int Replay_StatusText(char *out, size_t size);
int Replay_WarningText(char *out, size_t size);
