// Replay recording and playback control: when a battle is recorded and
// where, which orders go in, how old recordings are pruned, how a replay is
// opened, checked and started, how playback is paced, its status lines and
// the summaries the replay browser lists. The file format is
// battle/replay.h's.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/appcontext.h"
#include "battle/replay.h"

constexpr int REPLAY_KEEP_COUNT = 30;
constexpr uint64_t REPLAY_KEEP_BYTES = 0x3000000;  // 48 MiB
constexpr int REPLAY_LIST_MAX = 64;
constexpr int REPLAY_PRUNE_SCAN_MAX = 4096;
constexpr size_t REPLAY_PATH_SIZE = 1200;

// ---- Recording ----
// At battle start: records a fresh skirmish or match battle into the saves
// folder, or prints why not.
void Replay_BeginRecording(void);
// Finishes a recording under way first. 0, or -1 with a sentence.
int Replay_OpenForRecording(const char *path, char *err, size_t errSize);
// The order queue's observer while recording.
void Replay_RecordOrder(const Order *order, void *user);
// Finishes the recording (a battle under 60 ticks leaves none) and prunes.
void Replay_StopRecording(void);
int Replay_IsRecording(void);  // for tests
// The file being recorded, "" when none.
const char *Replay_RecordingPath(void);  // for tests
// Keeps the newest recordings of the saves folder while fewer than keep
// count stay and their sizes add up to at most the budget; the first that
// does not fit and every older one are deleted. currentPath (may be NULL),
// a recording that holds only its header so far, is counted first as one
// file of no bytes and never deleted. The number of files removed.
int Replay_Prune(int keepCount, uint64_t byteBudget, const char *currentPath);
int Replay_PruneFolder(const char *folder, int keepCount, uint64_t byteBudget, const char *currentPath);
// The calendar clock of recording names (tests fix it); NULL restores it.
void Replay_SetClock(int64_t (*now)(void));

// ---- Playback ----
// Opens and checks a replay for playback. 0, or -1 with a sentence.
int Replay_Open(const char *path, char *err, size_t errSize);
// Creates the world of the opened replay for the loading screen. 0 or -1.
int Replay_StartPlayback(AppContext *app);
void Replay_StopPlayback(void);
void Replay_RequestRestart(void);
int Replay_Restart(AppContext *app);  // 0 when a restart was set up for loading
int Replay_IsPlaying(void);
// 1 while a replay recorded in a match plays.
int Replay_IsMatchReplay(void);
// The header of the replay being played, NULL when none.
const ReplayHeader *Replay_GetInfo(void);  // for tests
// The tick steps: playback queues this tick's orders; 1 when the world hash
// of tick t is recorded or checked; the hash itself.
void Replay_FeedOrders(void);
int Replay_WantsHash(uint32_t tick);
void Replay_TickHash(uint32_t tick, uint32_t hash);
// The tick gate: 1 when no replay plays; 0 past the end, once damaged, and
// from the first drift until the player plays on.
int Replay_MayStep(void);
double Replay_GetClockSpeed(void);  // 1 without playback, 0 while paused
// During playback: Space or Pause going down pauses or plays on; while the
// playback waits after its first drift, Escape stops it there. The input
// code passes what the SpeedUp and SpeedDown actions gave this frame
// (1 faster, 2 slower, 0 neither), as Keys_SpeedKeyPressed answers.
void Replay_HandleKeys(const uint8_t *keys, const uint8_t *previous, int speedKey);
int Replay_GetSpeed(void);  // for tests
// The first tick whose hash differed, 0 none.
uint32_t Replay_DriftTick(void);  // for tests
// The status lines during playback; 1 when a line was written.
int Replay_StatusText(char *out, size_t size);
int Replay_WarningText(char *out, size_t size);

// ---- The replay browser ----
struct ReplayListEntry {
    char path[REPLAY_PATH_SIZE];
    uint64_t size;
    int64_t recordTime;
    char duration[16];    // "--:--:--" unless finished
    uint8_t playable;
    char reason[256];     // why not playable
    char mapName[96];
    char sideName[64];    // the recorded seat's side
    char players[160];
    char date[32];        // local "%Y-%m-%d %H:%M"
};
// The replays of the saves folder, newest first (ties by path); the count.
int Replay_ListFiles(ReplayListEntry *out, int max);
int Replay_ListFolder(const char *folder, ReplayListEntry *out, int max);

