// Named battle scenarios whose world-hash chain must be the same on every
// build: each sets up a battle, gives scripted orders and runs its ticks
// through Battle_RunTick, recording the world hash every 60 ticks. The
// runner qv-determinism prints a chain; scripts/determinism compares the
// chains of a gcc and a clang build, and tests compare chains of one
// process and of separate processes.
//
// A scenario lives in a file of its own in this folder and registers itself:
//   static const int registered = Det_Register({"name", "what it plays", Run});
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "datakit/kit_files.h"

struct BattleLineup;

struct DetSample {
    uint32_t tick;
    uint32_t hash;
    bool operator==(const DetSample &) const = default;
};
using DetChain = std::vector<DetSample>;

struct DetScenario {
    const char *name;
    const char *about;
    // Plays the scenario from a clean process state and leaves it clean: 0,
    // or -1 with a sentence in err.
    int (*run)(DetChain *chain, std::string *err);
    // A whole battle too long for the sanitizer suite: the tests play it
    // only as a long proof (scripts/determinism always plays it).
    bool longProof = false;
};

// Registers a scenario (at static initialisation); always 1.
int Det_Register(const DetScenario &scenario);
// Every registered scenario, sorted by name.
std::vector<DetScenario> Det_Scenarios();
const DetScenario *Det_Find(const std::string &name);
// What start-up registers before any battle (the unit queries of the
// world, the mission's, computer player's and scenario's unit hooks).
void Det_RegisterStartupHooks();
// Runs a scenario by name (with the start-up hooks registered, and the
// world's unit queries taken back after): 0, or -1 with a sentence in err.
int Det_Run(const std::string &name, DetChain *chain, std::string *err);
// One line per sample: "<tick> <hash as 8 hex digits>".
std::string Det_Format(const DetChain &chain);

// The game folder of a scenario: the files written into a temporary
// folder as one archive and mounted; unmounted and removed at the end.
class DetGame {
public:
    explicit DetGame(const KitFileList &files);
    ~DetGame();
    DetGame(const DetGame &) = delete;
    DetGame &operator=(const DetGame &) = delete;
    bool ok() const { return ok_; }
    const std::string &dir() const { return dir_; }

private:
    std::string dir_;
    bool ok_ = false;
};

// A new world on the kit battle map for two human seats (sides 0 and 1,
// colours 0 and 1, the other seats empty): 0, or -1 with a sentence in err.
int Det_CreateKitBattle(uint32_t seed, int unitLimit, std::string *err);
// The kit battle map's terrain, the unit definitions, the map measures,
// wind and fog set into the current world by hand (no loading sequence):
// 0, or -1 with a sentence in err.
int Det_LoadKitBattleWorld(std::string *err);

// Creates the lineup's world with the named terrain world and loads it
// through the whole loading sequence into a battle: 0, or -1 with a
// sentence in err.
int Det_LoadLineup(const BattleLineup &lineup, const char *world, std::string *err);
// Two seats on a map of the kit battle's terrain world, loaded as above:
// seat 1 of kind1 on side 0, seat 2 of kind2 on side2 (colours 0 and 1,
// teams 1 and 2), the other seats empty, the seed given and a unit limit of
// 500. 0, or -1 with a sentence in err.
int Det_StartTwoSeats(const char *map, uint32_t seed, int kind1, int kind2, int side2, std::string *err);

// Runs ticks battle ticks of the current world; before each, orders (when
// not NULL) gets the number of ticks run so far. The hash of every 60th
// tick goes into the chain.
void Det_RunTicks(int ticks, void (*orders)(int tick), DetChain *chain);

// Scripted orders of seats 1 and 2 through the order builders, as input
// would give them: every 30 ticks one order (move, attack, patrol, a mana
// gift, an aggression change) by the seat whose turn it is, to one of its
// first n alive units. The local seat is switched to the giver.
void Det_ScriptedOrders(int tick, int n);

// A mission of the mounted folder by its map name, for a human seat 1 and a
// computer seat 2, created and loaded through the whole loading sequence:
// 0, or -1 with a sentence in err. The demo mission's folder:
// KitDemo_AddUnits and KitMission_AddDemo.
int Det_StartMission(const char *map, std::string *err);
int Det_StartDemoMission(std::string *err);
// The demo mission's enemies fall between ticks as the kit's units carry
// no weapons: the guard before tick 451, every other live unit of player 2
// before tick 601 (an orders function for Det_RunTicks).
void Det_MissionKills(int tick);
// The demo scenario map "Kingsfield" (its folder: KitDemo_AddWorld,
// KitDemo_AddUnits and KitDemo_AddScenarioMap) for two human seats, with
// the scenario option as given, created and loaded the same way.
int Det_StartScenarioMap(uint32_t seed, int scenarioOption, std::string *err);
