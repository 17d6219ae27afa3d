// One simulation tick of the battle, in the one order every machine of a
// match and every replay playback runs it. The battle frame calls
// Battle_RunTick once per granted tick; tests and benchmarks call it
// directly.
//
// The steps that belong to modules above the battle (replay playback, the
// lockstep's sync messages, the in-game end rules, the performance probe)
// are reached through hooks those modules register; an empty hook is
// skipped, so a bare battle ticks without them.
#pragma once
#include <cstdint>

struct GameWorld;

// At least this many ticks pass between the end of a battle and its end
// screen.
constexpr int BATTLE_END_SCREEN_DELAY = 180;
constexpr uint32_t BATTLE_HASH_INTERVAL = 60;

struct BattleTickHooks {
    // First of all (performance probe).
    void (*tickStart)();
    // Replay playback queues the recorded orders of this tick.
    void (*feedOrders)();
    // After the due orders ran: announce seats changing hands.
    void (*noteSeatKinds)(GameWorld *world);
    // 1 when the world hash is wanted at tick t (a lockstep sync tick, or a
    // recording or playing replay at a multiple of 60).
    int (*wantsHash)(uint32_t t);
    // The sync point of every tick: t and the hash, hashed 0 (hash 0) when
    // none was computed.
    void (*syncPoint)(uint32_t t, uint32_t hash, int hashed);
    // The end rules after the battle counters advanced: a mission battle
    // checks seats and conditions and takes the map script's outcome
    // (missionBattle 1), any other the skirmish end (0).
    void (*endRules)(GameWorld *world, int missionBattle);
    // 1 to keep the end screen back (a player going on after defeat).
    int (*holdEndScreen)(GameWorld *world);
    // Last of all (probe end, the match snapshot).
    void (*tickEnd)();
    // Just before the computer players' tick, after the scenario rules: where
    // the tick time the probe reports starts (it ends with tickEnd).
    void (*simStart)();
};

// Copies the hooks; NULL clears them all.
void Battle_SetTickHooks(const BattleTickHooks *hooks);

// 1 when the battle is a mission battle (the mission has conditions or a
// map script runs): its ticks count on the mission clock.
int Battle_IsMissionBattle(const GameWorld *world);

// One simulation tick of the current world; nothing without a world.
void Battle_RunTick();

// What the unit, world and computer-player code reach above themselves
// (missions, scenarios, the computer player's unit calls): registered once at
// start-up, and by anything else that runs battles (tests, tools).
void Battle_RegisterHooks();

// The tick's steps as a probe sees them, in their order.
enum BattleTickStep {
    BATTLE_STEP_ORDERS,    // replay feed, due orders, seats changing hands
    BATTLE_STEP_SYNC,      // the sync point and its hash
    BATTLE_STEP_SCENARIO,  // vethrite totals and the map's scenario
    BATTLE_STEP_AI,
    BATTLE_STEP_MISSION,
    BATTLE_STEP_UNITS,     // the unit engines and ambient sounds
    BATTLE_STEP_MANA,
    BATTLE_STEP_FOG,
    BATTLE_STEP_END,       // battle clocks, end rules, end screen
    BATTLE_STEP_STATS,
    BATTLE_STEP_COUNT
};
const char *Battle_TickStepName(int step);  // for tests and benchmarks
// Called at the end of each step (benchmarks time the steps with it);
// NULL for none.
void Battle_SetStepProbe(void (*probe)(int step));
