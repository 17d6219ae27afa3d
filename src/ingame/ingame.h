// The battle screen (screen 3) as the screen machine drives it: opening and
// closing it, the frame, and the rules that decide when a battle ends.
#pragma once
#include <cstdint>

#include "base/appcontext.h"

struct GameWorld;
struct ViewBackend;

int InGame_Init(AppContext *app);                   // 0, or -1 without a ready world
ScreenId InGame(AppContext *app, SimClock *clock);  // 3 to stay
void InGame_Shutdown(void);
void InGame_BeginCatchUp(uint32_t tick);
int InGame_Is3DView(void);
void InGame_SetStartIn3D(int flag);
int InGame_TakeRejoinRequest(void);  // one-shot
int InGame_TakeResyncRequest(void);  // one-shot
// Opens the running campaign mission's briefing (when it has one) and
// pauses the battle under it.
void InGame_ShowMissionBriefing(void);
// Closes an open mission briefing as the player's continue press does: the
// battle gets back the pause state it had before the briefing.
void InGame_DismissMissionBriefing(void);
int InGame_IsPaused(void);
void InGame_SetPaused(int flag);
// 1 switched (or already so), 0 when the 3D view cannot start.
int InGame_SetView3D(int on);
// Keeps battles of computer players alone running (the performance probe,
// a --computers skirmish); such a battle records no replay.
void InGame_AllowComputerOnlyBattles(int flag);
// Appends "<tick> <hash>" for every 600th battle tick and "end <tick>
// winner_team=<team>" when the battle is over to the file (NULL: none).
void InGame_SetHashLog(const char *path);
// 1 once the hash log has its end line.
int InGame_HashLogEnded(void);

// The end rules, once a tick from the battle tick.
void InGame_CheckSkirmishEnd(GameWorld *world);
void InGame_CheckMissionConditions(GameWorld *world);
void InGame_CheckSeatResults(GameWorld *world, int32_t tick);
void InGame_NoteSeatsAlive(GameWorld *world, int32_t tick);
void InGame_SetMissionOutcome(GameWorld *world, int victory, int defeat, int32_t tick);
// alive: units alive per seat, index 1..8.
void InGame_SetSkirmishOutcome(GameWorld *world, const int32_t alive[9]);
// 1 holds the end screen back (a defeated player watches the others).
int InGame_ContinueAfterDefeat(GameWorld *world);
// 1 in a lockstep match, or while a replay recorded in a match plays.
int InGame_IsMatchBattle(void);
void InGame_GiveUpSeat(int32_t tick);
void InGame_SnapshotForMatch(int atTurnEnd);

// The battle screen's steps of every tick (battle/battle_tick.h), installed
// by InGame_Init and removed by InGame_Shutdown. Tests and headless runs set
// hooks of their own that call InGame_RunEndRules, so a battle ends as a
// played one.
void InGame_InstallTickHooks(void);
// The end-rules step alone, for callers that set their own hooks: the rules
// of a mission battle (missionBattle 1) or of any other.
void InGame_RunEndRules(GameWorld *world, int missionBattle);
void InGame_RemoveTickHooks(void);
// What the world-loading sequence asks of the screens above it (the probe's
// map repeat, the battle view of the HUD layout, scenario message lines);
// installed once at start-up, before any battle loads.
void InGame_RegisterLoadingHooks(void);

// The wall clock of the rejoin limiter, the catch-up budgets and the timed
// messages; NULL restores the SDL clock.
void InGame_SetClock(uint64_t (*nowMs)(void));  // for tests
// A debug check: the world hash before a frame's drawing and input and after
// them must agree, else the program stops with both hashes. Also switched on
// by the environment variable QV_CHECK_FRAME_HASH=1 (the test run sets it).
void InGame_SetFrameHashCheck(int flag);
// The 3D backend the view switch uses; NULL restores the real one.
void InGame_SetView3DBackend(const ViewBackend *backend);  // for tests

// What the frame reads of the keyboard and the mouse, once a frame; the
// battle's key and mouse logic works on this record alone.
struct FrameInput {
    uint8_t keys[512];  // by SDL scancode, nonzero down
    int32_t inWindow;   // the window has the mouse
    int32_t windowX, windowY;
    uint8_t left, right, middle;
    int32_t wheel;
    char text[64];  // typed this frame
    // Where this frame's edge of each button (by INPUT_LEFT, INPUT_RIGHT,
    // INPUT_MIDDLE) was made, in window pixels: the press of a button that
    // went down, the release of one that came up. Presses and releases act
    // there, so a quick click stays where it was made when the pointer moved
    // on within the frame. A source that leaves edgeSet 0 gives the pointer.
    uint8_t edgeSet[3];
    uint8_t edgeInWindow[3];
    int32_t edgeX[3], edgeY[3];
    // The button shows up because the window lost the focus: the press was
    // never finished and there is no release to act on.
    uint8_t abandoned[3];
};
using FrameInputSource = void (*)(AppContext *app, FrameInput *out);
// Tests feed synthetic keys and mouse; NULL restores SDL's state.
void InGame_SetInputSource(FrameInputSource source);

// The big word over the battle this frame, or NULL when none shows.
const char *InGame_GetBigWord(void);
// The status lines over the view as this frame shows them; the count.
int InGame_ComposeStatusLines(char lines[][128], int max);
