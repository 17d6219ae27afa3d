// Stand-in until replays are built: nothing records or plays.
#include "ingame/replay_control.h"

void Replay_BeginRecording(void) {}
double Replay_GetClockSpeed(void) { return 0.0; }
int Replay_IsPlaying(void) { return 0; }
int Replay_Restart(AppContext *app) { return -1; }
void Replay_StopPlayback(void) {}
