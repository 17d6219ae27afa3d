// The world-loading sequence: fills the world that World_Create made, one
// step per call, so that the loading screen can draw its progress between
// steps. Steps 0..8 while loading, 9 (LOADING_DONE) when the world is ready.
// Every battle goes through it: a skirmish, a mission, a match, a replay's
// battle, and the fresh world a save is then applied to (the world's
// restoring flag, World_SetRestoring, keeps step 8 from spawning anything).
#pragma once
#include <cstdint>

struct AppContext;
struct CanvasRect;

constexpr int LOADING_DONE = 9;
constexpr int LOADING_CHUNKS_PER_STEP = 5;

struct LoadingProgress {
    int32_t step;        // the step the next call runs
    char status[96];
    float progress;      // 0..1
    int32_t noWorld;     // step 0 found no world
    int32_t chunkCursor; // next terrain chunk of step 3
};

// What modules above the battle answer. An empty hook has its default.
struct LoadingHooks {
    // The performance probe's map repeat factor (default 1).
    int (*mapScale)();
    // The battle view's rectangle in a canvas of that size (the HUD
    // layout); default the whole canvas.
    void (*battleViewRect)(int canvasW, int canvasH, CanvasRect *out);
    // Shows a scenario message line to the local player (the in-game
    // messages). Default: nothing.
    void (*showScenarioMessage)(int seat, const char *line);
};
// Copies the hooks; NULL clears them.
void Loading_SetHooks(const LoadingHooks *hooks);
// 1 while this client only watches a match (the lockstep answers);
// scenario messages are not shown then. NULL: never watching.
void Loading_SetWatcherQuery(int (*isWatching)());

// Clears the loading state: step 0, status "Loading...", progress 0.
void Loading_ResetState();
const LoadingProgress *Loading_GetProgress();
void Loading_ClearNoWorld();
// Runs the current step once and sets the next one.
void Loading_RunStep(AppContext *app);
// Runs every step to the end (tests, benchmarks and tools): the steps run.
int Loading_RunAll(AppContext *app);

// The hooks step 8 gives the map script and the scenario.
void Loading_HookPlaySound(const char *name, int32_t flags);
int32_t Loading_HookGetMana(int seat);
void Loading_HookUnitCreated(int slot);
void Loading_HookScenarioMessage(int seat, int fromSeat, const char *text);
