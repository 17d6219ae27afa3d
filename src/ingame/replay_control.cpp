// Stand-in until replays are built: nothing records or plays.
#include "ingame/replay_control.h"

void Replay_BeginRecording(void) {}
void Replay_StopRecording(void) {}
double Replay_GetClockSpeed(void) { return 0.0; }
int Replay_IsPlaying(void) { return 0; }
int Replay_IsMatchReplay(void) { return 0; }
int Replay_Restart(AppContext *app) { return -1; }
void Replay_StopPlayback(void) {}
void Replay_FeedOrders(void) {}
int Replay_WantsHash(uint32_t) { return 0; }
void Replay_TickHash(uint32_t, uint32_t) {}
int Replay_MayStep(void) { return 1; }
int Replay_StatusText(char *, size_t) { return 0; }
int Replay_WarningText(char *, size_t) { return 0; }
