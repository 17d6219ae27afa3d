// The computer players: every record and constant table they share, and the
// entry points of the AI module.
// The seat state with its saved payload and hash, the profiles, the common
// queries, the influence maps, the decision machinery (the two planners,
// the goal choice and the mode tables), the driver, the think, the
// assessments, the reach tests, the threat grid, the production picks and
// jobs, the siting, the weapon switching, the army facts, the groups and
// waves, the fighter orders, the fleets, the ferries, the rides and the
// monarch's safety.
//
// Layout: one section per kind of record, in the order the AI uses them
// (seat state, profiles, common queries, influence, measurements, planner
// records, goals, modes). New records go
// into their section; nothing here depends on its neighbours' sizes.
#pragma once
#include <cstddef>
#include <cstdint>

struct GameWorld;
struct Unit;
struct UnitDef;
struct MoveClass;

// ---------------------------------------------------------------------------
// Seat state

enum {
    AI_SEATS = 9,           // seats 1..8; entry 0 is kept like the others but is never a player
    AI_GROUPS = 8,          // attack groups per seat
    AI_FERRIES = 3,         // ferry slots per seat
    AI_UNIT_SLOTS = 8192,   // unit slots with a group tag
    AI_SITE_RING = 16,      // recent build sites per seat
    AI_COORD_LIMIT = 1 << 20,  // saved coordinates are held to this, either sign
};

// One seat's record: 74 fields whose order the saved state and the hash follow.
struct AIPlayer {
    int32_t isComputer;
    int32_t homeValid;
    int32_t homeX, homeZ;
    int32_t waveTargetPlayer;      // 0 none
    int32_t waveTargetSlot;        // -1 none
    int32_t waveTargetHandle;
    int32_t waveTargetX, waveTargetZ;
    int32_t waveTargetReachable;
    int32_t targetStrength;
    int32_t targetStrengthHandle;
    int32_t targetStrengthTick;    // -1 none
    int32_t attackerPlayer;        // 0 none
    int32_t attackerSlot;          // -1 none
    int32_t attackerHandle;
    int32_t attackerX, attackerZ;
    int32_t attackerTick;          // -1 none
    int32_t attackerFresh;
    int32_t attackerFromScan;
    int32_t monarchHoldUntil;
    int32_t monarchHit;
    int32_t siteX[AI_SITE_RING], siteZ[AI_SITE_RING], siteUntil[AI_SITE_RING];
    int32_t siteNext;              // low 4 bits: the next entry to overwrite
    int32_t lastWarships;
    int32_t navalRestUntil;
};
static_assert(sizeof(AIPlayer) == 74 * 4);

struct AIOrderCount {
    int32_t attacks;
    int32_t moves;
};

enum AIGroupState { GROUP_FREE = 0, GROUP_MASSING = 1, GROUP_UNDER_WAY = 2, GROUP_FALLING_BACK = 3 };
enum AIGroupKind { GROUP_WAVE = 0, GROUP_RAID = 1, GROUP_ESCORT = 2, GROUP_LANDING = 3 };

struct AIGroup {
    int32_t state;         // AIGroupState
    int32_t kind;          // AIGroupKind
    int32_t size;
    int32_t targetPlayer;
    int32_t targetSlot;    // -1 none
    int32_t targetHandle;
    int32_t targetX, targetZ;
    int32_t tick;
};
static_assert(sizeof(AIGroup) == 9 * 4);

enum AIFerryState { FERRY_FREE = 0, FERRY_GATHERING = 1, FERRY_LOADING = 2, FERRY_SAILING = 3, FERRY_UNLOADING = 4 };

struct AIFerry {
    int32_t state;             // AIFerryState
    int32_t group;             // 0..7, -1 for a ride
    int32_t transport;         // -1 free
    uint32_t transportHandle;
    int32_t pickupX, pickupZ;
    int32_t waitX, waitZ;
    int32_t landX, landZ;
    int32_t unloadX, unloadZ;
    int32_t lastX, lastZ;
    int32_t stepTick;
    int32_t attempts;
    int32_t nextFerryTick;     // slot 0 only
    int32_t nextShipyardTick;  // slot 0 only
    int32_t savedAggro;
    int32_t rider;             // -1 none
    uint32_t riderHandle;
    int32_t siteX, siteZ;
};
static_assert(sizeof(AIFerry) == 23 * 4);

// The state that outlives a think: reset per battle, saved and hashed.
extern uint32_t g_AISeed;
extern uint32_t g_AIRandState;
extern int32_t g_AILastTick;
extern AIPlayer g_AIPlayers[AI_SEATS];
extern AIOrderCount g_AIOrderCounts[AI_SEATS][AI_SEATS];
extern int32_t g_AIOrdersGiven[AI_SEATS];
extern AIGroup g_AIGroups[AI_SEATS][AI_GROUPS];
extern uint8_t g_AIUnitGroup[AI_UNIT_SLOTS];
extern AIFerry g_AIFerries[AI_SEATS][AI_FERRIES];
// Raised at the start of every think; never reset, not saved.
extern int32_t g_AIThinkSerial;
// -1 until first asked, then 1 while VGR_AI_TRACE is set, else 0.
extern int32_t g_AITraceOn;
// The last assessment's cut-off verdict per seat and the island assessment's
// crossing flag; not saved, cleared with the state.
extern int32_t g_AICutOff[AI_SEATS];
extern int32_t g_AICrossingReady[AI_SEATS];

// Percent by which amounts scale for difficulty 0..3.
extern const int32_t g_AIDifficultyPercent[4];

// Clears every computer player, seeds the players' own generator from the
// battle seed and marks the profile for reloading.
void AI_Reset(uint32_t seed);
// The computer players' one entry from the simulation tick, after the
// scenario rules and before the mission triggers: each computer seat thinks
// once a second on its own tick of the second.
void AI_Tick(GameWorld *world);
// Zeroes the saved state and writes its reset values; the generator restarts
// from g_AISeed.
void AI_ClearState();
// The players' own generator: 0 without a draw for n <= 0, else one step and
// (state >> 8) mod n.
int32_t AI_NextRandom(int32_t n);
// The level clamped to 0..3.
int AI_ClampDifficulty(int level);
// ceil(max(minimum, value) x 50, 100, 150 or 200 percent for difficulty 0..3);
// 0 when that maximum is 0 or less.
int AI_ScaleByDifficulty(int minimum, int value, int difficulty);
// Floor of the distance between two points, exact over the whole i32 range.
int64_t AI_IntDistance(int32_t x1, int32_t z1, int32_t x2, int32_t z2);
// Attack orders (and move orders unless attacksOnly) the computer seat gave
// against the other seat's units; 0 for seats outside 1..8.
int AI_GetOrdersAgainst(int computer, int other, int attacksOnly);
// The unit code frees a slot: its group tag and every seat's reference to it go.
void AI_ForgetUnit(int slot);
// The unit code reports a weapon hit: a computer monarch stops building to
// fight back, and a hit near a seat's home names the seat's home attacker.
void AI_OnUnitDamaged(int victim, int attacker);
// The unit code's building steps: a computer seat's builder on a build
// mission remembers its site.
void AI_OnBuildSiteEvent(int slot);
// Hands the unit code the calls above; run once at start-up.
void AI_RegisterUnitHooks();
// 1 when the unit runs orders a mission gave it. The mission code lies above
// the AI and registers its answer; until it does every unit answers 0.
using AIMissionOrdersFn = int (*)(int slot);
void AI_SetMissionOrdersTest(AIMissionOrdersFn fn);
// 1 while a mission is loaded and the unit runs orders it gave.
int AI_RunsMissionOrders(const GameWorld *world, int slot);
// A fighter factory (AI_CanMakeFighters); read by the performance probe.
int AI_IsFactoryDef(int def);

// Remembers a tried build site of the seat (1..8) for 3600 ticks: an active
// entry at the same point is renewed, else the ring's oldest is overwritten.
void AI_RecordBuildSite(int seat, int32_t x, int32_t z, int32_t tick);
// 1 when a remembered site of the seat still active at tick lies within 128.
int AI_IsRecentSite(int seat, int32_t x, int32_t z, int32_t tick);

// The saved state ("AIST"): 16624 bytes; older, shorter payloads from 1376
// bytes up read with reset values for what they lack.
enum { AI_STATE_SIZE = 16624, AI_STATE_MIN_SIZE = 1376 };
int AI_GetStateSize();
// Writes the payload. -1 (nothing written) for a null buffer or one under
// AI_STATE_SIZE bytes.
int AI_WriteState(uint8_t *buffer, size_t size);
// Restores the state from a payload, holding every slot, seat, tag, state and
// coordinate to its range. -1 (nothing changed) for null or under 1376 bytes.
int AI_ReadState(const uint8_t *bytes, uint32_t size);
// Continues an FNV-1a hash over the state and the group tags of the unit
// table's used slots.
uint32_t AI_HashState(uint32_t hash);

// ---------------------------------------------------------------------------
// Profiles: how much the computer likes to build each definition and how
// many it may keep. Lives for the run; reloaded at each world creation.

enum { AI_PROFILE_DEFS = 512, AI_PROFILE_NAME = 64 };

struct AIProfile {
    int32_t loaded;                        // 1 once a name was taken (0 again after AI_Reset)
    char name[AI_PROFILE_NAME];
    float weight[AI_PROFILE_DEFS];         // 0..100
    int32_t limit[AI_PROFILE_DEFS];        // negative: no limit
    uint8_t listed[AI_PROFILE_DEFS];
    float derivedWeight[AI_PROFILE_DEFS];
    uint8_t derived[AI_PROFILE_DEFS];
};
extern AIProfile g_AIProfile;

// What a definition can build: count written to out (at most max).
typedef int (*AIBuildablesFn)(int def, int32_t *out, int max);

// Loads the profile the world wants (the mission's, else "default") unless
// it is the one loaded.
void AI_LoadProfile();
// Loads the named profile unless it is the one loaded (names compared
// without case). A name that could leave the profile folders loads "default".
void AI_LoadProfileNamed(const char *wanted);
// Applies a profile text (lines by CR or LF) to g_AIProfile; counts the lines
// applied. The text need not be terminated.
void AI_ApplyProfileText(const char *text, size_t length, int *weights, int *limits);
// 1 for a name that stays inside the profile folders.
int AI_ProfileNameSafe(const char *name);
// Gives unlisted fighters the mean weight of the listed fighters of the first
// builder that makes them.
void AI_DeriveWeights();
void AI_DeriveWeightsWith(AIBuildablesFn buildables);
// The weight production uses; 50 beyond the profile's definitions.
float AI_GetDefWeight(int def);

// ---------------------------------------------------------------------------
// Common queries: hostility, home, economy definitions, the census of what
// definitions can do for ferrying and naval war, unit counts and landing
// spots. Pure answers over the world and the unit table; the caches below
// only save work.

enum {
    AI_CENSUS_DEFS = 512,
    AI_BUILDABLES_READ = 32,  // entries of a builder's list the AI looks at
    AI_LANDING_CACHE = 8,     // remembered landing spots per seat
};

// Census bits of a definition.
enum : uint8_t {
    CENSUS_FERRY = 0x01,           // mobile transport that flies or swims
    CENSUS_MAKES_FERRY = 0x02,     // builds a CENSUS_FERRY
    CENSUS_FERRY_YARD = 0x04,      // immobile builder of a CENSUS_FERRY
    CENSUS_MAKES_YARD = 0x08,      // builds a CENSUS_FERRY_YARD
    CENSUS_WARSHIP = 0x10,         // naval, armed, no builder
    CENSUS_MAKES_WARSHIP = 0x20,   // builds a CENSUS_WARSHIP
    CENSUS_ONLY_NAVAL = 0x40,      // every mobile buildable is naval
    CENSUS_NAVAL_FOUNDER = 0x80,   // mobile builder of a yard or of a mobile ferry maker
};

struct AICensus {
    int32_t done;
    uint8_t flags[AI_CENSUS_DEFS];
};
extern AICensus g_AIDefCensus;

// Counts of one seat's units per definition, valid inside one think.
struct AICountCache {
    const Unit *units;  // the keys the think opened it for
    int32_t seat;
    int32_t count;
    int32_t open;
    int32_t builtFor;   // -1 until built, then the unit count it was built for
    int32_t total[AI_CENSUS_DEFS];
    int32_t finished[AI_CENSUS_DEFS];
    int32_t economyUnderWay;
    int32_t factoryUnderWay;
};
extern AICountCache g_AICountCache;

struct AILandingEntry {
    int32_t key;         // definition index + 1; 0 never matches
    int32_t refX, refZ;  // the wave target point asked about
    int32_t x, z;
    int32_t found;
};
struct AILandingCache {
    AILandingEntry entries[AI_LANDING_CACHE];
    int32_t cursor;
};
extern AILandingCache g_AILandingCache[AI_SEATS];

// 1 when the seats are enemies and b is not a mission's neutral seat.
int AI_IsHostile(int a, int b);
// 1 while the world runs a mission: its record holds a placement or a
// condition.
int AI_MissionLoaded(const GameWorld *world);
// A computer seat: the setup's slot is the computer's and, in a mission, the
// mission has the seat take part as a computer.
int AI_IsComputerSeat(const GameWorld *world, int seat);
// A seat in play: its setup slot is not empty, or the mission lists it.
int AI_IsSeatInPlay(const GameWorld *world, int seat);
// Economy definition: stores or makes mana or vethrite, or names a lodestone
// or mana building; never a monarch or a builder.
int AI_IsEconomyDef(const UnitDef *def);
// Fighter definition: mobile, and armed or of an "ATTACK" category.
int AI_IsFighterDef(const UnitDef *def);
// Monarch definition: "Monarch" category, or "KING" or "QUEEN" in the name.
int AI_IsMonarchDef(const UnitDef *def);
// 1 when the point counts as the seat's home: no home known, within 480, or
// within radius and no live enemy home lies less than twice as far.
int AI_IsNearHome(int seat, int32_t x, int32_t z, int32_t radius);
// Computes the census once per battle (until AI_ClearState).
void AI_CensusDefs();
void AI_CensusDefsWith(AIBuildablesFn buildables);
// 1 when the census byte of the definition has a bit of the mask.
int AI_DefHasCensusFlag(int def, int mask);
// A fighter factory: a stationary builder, no economy definition, with a
// fighter among its allowed buildables.
int AI_CanMakeFighters(int def);
// Where the AI reads builders' lists from: NULL puts the unit code's back
// (everything a def builds, and that less the mission's bans).
void AI_SetBuildablesSource(AIBuildablesFn all, AIBuildablesFn allowed);  // for tests and benchmarks
int AI_BuildablesAll(int def, int32_t *out, int max);
int AI_BuildablesAllowed(int def, int32_t *out, int max);
// The definition an alive unit on a build mission is about to start (build
// flag set, no nanoframe yet); else -1.
int AI_PendingBuildDef(const Unit *unit);
// The think opens the count cache and forgets the landing spots at its start
// and closes the cache at its end.
void AI_OpenThinkCaches(const Unit *units, int count, int seat);
void AI_CloseThinkCaches();
// 1 when the count cache is open for these keys and built (built now on
// first use).
int AI_CountOwnDefsCache(const Unit *units, int count, int seat);
// The seat's units of the definition (alive or carried) and pending builds
// of it; finished leaves out those under construction.
void AI_CountDefs(const Unit *units, int count, int seat, int def, int32_t *total, int32_t *finished);
// 1 when the seat may have one more of the definition.
int AI_UnderLimit(const Unit *units, int count, int seat, int def);
// An open spot for the definition near the seat's wave target point: 1 with
// it, else 0 and (0, 0).
int AI_FindLandingSpot(GameWorld *world, int seat, int def, int32_t *x, int32_t *z);
// 1 while VGR_AI_TRACE is set (read once).
int AI_TraceEnabled();

// ---------------------------------------------------------------------------
// Influence maps: per computer seat five integer layers over cells of 256
// world units, rebuilt from the unit table and the features before the
// seats think. Not saved: a pure function of the world.

enum InfluenceLayer {
    INF_OWN_STRENGTH = 0,
    INF_ENEMY_STRENGTH = 1,
    INF_OWN_ASSETS = 2,
    INF_ENEMY_ASSETS = 3,
    INF_ECONOMY = 4,
};
enum { AI_INF_LAYERS = 5, AI_INF_SIDE = 128, AI_INF_SHIFT = 8 };

extern int32_t g_AIInfluence[AI_SEATS][AI_INF_LAYERS][AI_INF_SIDE][AI_INF_SIDE];

void AI_RebuildInfluence(GameWorld *world);
// Zeroes every layer; the grid is 0 x 0 until the next rebuild.
void AI_ClearInfluence();
void AI_InfluenceSize(int *width, int *height);
// The point's cell, clamped to the grid; 0 when the grid is empty.
int AI_InfluenceCellOf(int32_t x, int32_t z, int *cx, int *cz);
int32_t AI_InfluenceAt(int seat, int layer, int32_t x, int32_t z);
int32_t AI_InfluenceAtCell(int seat, int layer, int cx, int cz);
// Own assets plus how far the enemy outguns the seat, where both hold.
int32_t AI_DangerAt(int seat, int32_t x, int32_t z);
// Enemy assets minus enemy strength.
int32_t AI_SoftSpotAt(int seat, int32_t x, int32_t z);
// Adds value, value >> 1 around it and value >> 2 on the outer ring of the
// 5 x 5 cells; cells saturate.
void AI_StampInfluence(int seat, int layer, int cx, int cz, int32_t value);
// Fighting strength 1..100; 0 for no definition.
int32_t AI_WeaponValue(const UnitDef *def);
// Worth as an asset or target; fighters are worth 0.
int32_t AI_AssetValue(const UnitDef *def, int monarchExpendable);
// Names the hostile unit in the seat's most endangered cell its home attacker.
int AI_FindThreatInBase(GameWorld *world, const Unit *units, int count, int seat, int32_t tick);

// ---------------------------------------------------------------------------
// Measurements of one seat, made once per think

// The numbers the goal priorities and the goal planner's start state come
// from; zeroed at the start of each assessment. Fields 24 on are the
// crossing figures, filled only while the seat is cut off.
struct AIGoalInputs {
    int32_t manaFill;             // mana held x 100 / storage
    int32_t efficiency;           // mana efficiency in percent, 0..100
    int32_t stalled;              // 1 when spending outruns income
    int32_t economyUnits;         // finished economy units
    int32_t economyPending;       // economy units under way or planned
    int32_t economyTarget;        // economy units aimed at
    int32_t fighterMakers;
    int32_t fighterMakersPending;
    int32_t freeWorkers;
    int32_t idleFighterMakers;
    int32_t workers;
    int32_t workersPending;
    int32_t bestWorkerScore;
    int32_t armyStrength;
    int32_t homeGuard;            // the part of armyStrength near home
    int32_t enemyAtHome;
    int32_t enemyStrength;        // visible enemy strength
    int32_t peakDanger;
    int32_t freeSites;
    int32_t freeSitesNearHome;
    int32_t hasWaveTarget;
    int32_t peakSoftSpot;
    int32_t rubbleCount;
    int32_t cutOff;               // the wave target cannot be reached on foot
    int32_t transports;
    int32_t transportMakers;
    int32_t freeTransportMakers;
    int32_t yardsPending;
    int32_t transportsNeeded;
    int32_t warships;
    int32_t warshipsNeeded;
    int32_t freeWarshipMakers;
    int32_t navalRest;
    int32_t walkersCanReach;
};
static_assert(sizeof(AIGoalInputs) == 34 * 4);

// Which goal-planner actions the seat can carry out now and at what price,
// indexed like the goal planner's actions (AIGoalAction).
enum { AI_GOAL_ACTION_COUNT = 10 };
struct AIPlanCosts {
    int32_t costs[AI_GOAL_ACTION_COUNT];
    uint8_t enabled[AI_GOAL_ACTION_COUNT];
    int32_t trainYield;  // strength one "train" adds
    int32_t towerYield;  // strength one "build tower" adds
};

// Facts about a seat's fighters and wave target, from which the army mode
// is planned.
struct AIArmyFacts {
    int32_t hasTarget;
    int32_t targetSeen;
    int32_t fighterOut;
    int32_t fighters;
    int32_t gathered;
    int32_t waveSize;
    int32_t beat30;
    int32_t gatheredStrength;
    int32_t targetStrength;
    int32_t groupAway;
    int32_t groupOwnStrength;
    int32_t groupEnemyStrength;
    int32_t raidTarget;
    int32_t beat90;
    int32_t cutOff;
    int32_t ferryReady;
    int32_t crossingPossible;
    int32_t ferryLoad;
};
static_assert(sizeof(AIArmyFacts) == 18 * 4);

// ---------------------------------------------------------------------------
// The two planners: conditions and effects over a vector of int32 state
// variables, a goal-oriented search and a hierarchical task planner.

enum {
    PLAN_MAX_VARS = 40,
    PLAN_MAX_ACTIONS = 24,  // also the most tasks of a hierarchical domain
    PLAN_SLOTS = 6,         // conditions, effects, methods per record
    GOAP_MAX_NODES = 384,
    GOAP_MAX_DEPTH = 6,
    GOAP_PLAN_ROOM = 8,
    HTN_MAX_EXPANSIONS = 256,
    HTN_PLAN_ROOM = 8,
    HTN_LIST_ROOM = 16,
    HTN_TRACE_ROOM = 16,
    HTN_MAX_SUBTASKS = 4,
    PLAN_NO_GUARD = 255,
};

enum PlanCondOp : uint8_t { COND_EQ, COND_NE, COND_LT, COND_LE, COND_GT, COND_GE };
enum PlanRhsKind : uint8_t { RHS_CONST, RHS_VAR, RHS_PARAM };
enum PlanEffectOp : uint8_t { EFF_SET, EFF_ADD, EFF_SUB, EFF_SET_VAR, EFF_ADD_VAR, EFF_SUB_VAR };

// lhsScale x state[var] op rhsScale x (constant | state[rhs] | params[rhs]),
// in 64 bits; a scale of 0 means 1. An unused slot always holds.
struct PlanCond {
    uint8_t used;
    uint8_t var;
    uint8_t op;       // PlanCondOp; any other value never holds
    uint8_t rhsKind;  // PlanRhsKind
    int32_t rhs;
    int32_t lhsScale;
    int32_t rhsScale;
};

struct PlanEffect {
    uint8_t used;
    uint8_t var;
    uint8_t op;     // PlanEffectOp; any other value does nothing
    uint8_t guard;  // variable that must be 1 or more, PLAN_NO_GUARD for none
    int32_t value;  // constant or source variable
};

struct GoapAction {
    const char *name;
    PlanCond pre[PLAN_SLOTS];
    PlanEffect effects[PLAN_SLOTS];
    uint8_t firstOnly;  // may only be the first step of a plan
    uint8_t kind;       // the class a caller may demand for the first step
};

struct GoapDomain {
    const GoapAction *actions;
    int32_t actionCount;  // 1..24
    int32_t varCount;     // 1..40
};

struct GoapGoal {
    PlanCond conds[PLAN_SLOTS];  // on the end state; parameters = the start state
    uint8_t acceptPartial;
};

struct GoapQuery {
    const int32_t *start;    // varCount values
    const int32_t *costs;    // per action; negative counts as 0
    const uint8_t *enabled;  // per action
    int32_t firstKind;       // demanded kind of the first step, below 0 = any
    int32_t depth;           // taken as 1..6
};

struct GoapResult {
    int32_t actions[GOAP_PLAN_ROOM];
    int32_t length;
    int32_t cost;
    int32_t reached;   // 1 the plan meets the goal, 0 the best partial plan
    int32_t distance;  // left to the goal, 0 for a reaching plan
    int32_t nodes;     // nodes created
};

struct GoapNode {
    int32_t vars[PLAN_MAX_VARS];
    int32_t g;
    int32_t h;
    uint8_t actions[GOAP_MAX_DEPTH];
    uint8_t count;
    uint8_t open;
};

// The search's node pool, reused by every search: one search at a time.
extern GoapNode g_AIGoapNodes[GOAP_MAX_NODES];

struct HtnMethod {
    const char *name;
    PlanCond conds[PLAN_SLOTS];
    uint8_t subtasks[HTN_MAX_SUBTASKS];
    uint8_t subtaskCount;
};

struct HtnTask {
    const char *name;
    uint8_t compound;
    PlanCond pre[PLAN_SLOTS];         // primitive
    PlanEffect effects[PLAN_SLOTS];   // primitive
    HtnMethod methods[PLAN_SLOTS];    // compound
    uint8_t methodCount;              // compound; at most 6 are looked at
};

struct HtnDomain {
    const HtnTask *tasks;
    int32_t taskCount;  // 1..24
    int32_t varCount;   // 1..40
};

struct HtnResult {
    int32_t plan[HTN_PLAN_ROOM];  // primitive task indices
    int32_t planLength;
    int32_t traceTask[HTN_TRACE_ROOM];    // compound tasks in the order decomposed
    int32_t traceMethod[HTN_TRACE_ROOM];  // the method chosen for each
    int32_t traceLength;
    int32_t expansions;
};

// One hierarchical planning run.
struct HtnContext {
    const HtnDomain *domain;
    const int32_t *params;
    HtnResult out;
};

// 1 when the condition holds; an empty or missing condition holds. A
// missing parameter vector reads 0.
int AI_CondHolds(const PlanCond *cond, const int32_t *state, const int32_t *params);  // for tests
// 1 when every used condition of the array holds.
int AI_CondsHold(const PlanCond *conds, int count, const int32_t *state, const int32_t *params);  // for tests
// At most 6 effects; every guard is judged on the state before any runs.
void AI_ApplyEffects(const PlanEffect *effects, int count, int32_t *state);  // for tests
// 0 when the condition holds, else how far it is from holding (1..0x3fffffff).
int32_t AI_CondDistance(const PlanCond *cond, const int32_t *state, const int32_t *params);  // for tests
// The six distances summed, capped at 0x3fffffff.
int32_t AI_GoalDistance(const PlanCond conds[PLAN_SLOTS], const int32_t *state, const int32_t *params);  // for tests
// 1 when a's action list sorts before b's: shorter first, then by the
// first differing action index.
int AI_PlanBefore(const GoapNode *a, const GoapNode *b);
// The cheapest plan of one action or more that meets the goal (or the best
// partial plan when the goal accepts one). 1 with a plan, else 0.
int AI_GoapSearch(const GoapDomain *domain, const GoapGoal *goal, const GoapQuery *query, GoapResult *out);
// Decomposes the root task into primitive tasks. 1 when it decomposes.
int AI_HtnPlan(const HtnDomain *domain, int root, const int32_t *state, HtnResult *out);
// Decomposes a task list on a state, recording into the context.
int AI_HtnDecompose(HtnContext *ctx, const uint8_t *list, int n, const int32_t *state);

// ---------------------------------------------------------------------------
// Goals and goal choice

enum AIGoalKind {
    GOAL_NONE = 0,
    GOAL_ECONOMY = 1,
    GOAL_DEFEND = 2,
    GOAL_ARMY = 3,
    GOAL_SITES = 4,
    GOAL_ATTACK = 5,
    GOAL_RUBBLE = 6,
    GOAL_TRANSPORTS = 7,
    GOAL_WARSHIPS = 8,
};

// The goal planner's actions (indices into AIPlanCosts).
enum AIGoalAction {
    GACT_BUILD_LODESTONE,
    GACT_BUILD_FACTORY,
    GACT_BUILD_TOWER,
    GACT_TRAIN,
    GACT_HOLD,
    GACT_WAVE,
    GACT_SWEEP_RUBBLE,
    GACT_BUILD_YARD,
    GACT_TRAIN_TRANSPORT,
    GACT_TRAIN_WARSHIP,
};

// The kinds of first step a caller can take.
enum { GOAL_STEP_WORKER = 0, GOAL_STEP_FIGHTER_MAKER = 1, GOAL_STEP_ARMY = 2 };

enum { AI_GOAL_VARS = 24, AI_GOAL_DEPTH = 5 };

// The answer for one goal.
struct AIGoalPlan {
    int32_t kind;
    int32_t priority;
    int32_t steps[5];  // action index + 1, 0 for empty entries
    int32_t stepCount;
    int32_t cost;
    int32_t complete;  // 1 the plan meets the goal, 0 a partial plan
    int32_t nodes;
};
static_assert(sizeof(AIGoalPlan) == 11 * 4);

// The goal planner's domain and its goals, indexed by goal kind (0 unused).
extern const GoapDomain g_AIGoalDomain;
extern const GoapGoal g_AIGoals[9];

// 0..100, 0 when the goal is not pursued (also for a missing record or an
// unknown kind).
int AI_GoalPriority(const AIGoalInputs *in, int kind);
// The goal planner's start state for a seat.
void AI_GoalStartState(const AIGoalInputs *in, const AIPlanCosts *costs, int32_t state[AI_GOAL_VARS]);
// Plans one goal for an actor of the given first-step kind. 1 with a plan.
int AI_PlanGoal(const AIGoalInputs *in, const AIPlanCosts *costs, int kind, int firstKind, AIGoalPlan *plan);
// The first step (action index + 1) of the plan for the highest-priority
// goal that has one; 0 when none. *kindOut gets the goal (0 none).
int AI_PickGoal(const AIGoalInputs *in, const AIPlanCosts *costs, int firstKind, int *kindOut);

// ---------------------------------------------------------------------------
// Mode tables: modes picked by the hierarchical planner over six small
// constant domains

enum AIMode {
    MODE_NONE = 0,
    MODE_HOLD = 1,
    MODE_MASS = 2,
    MODE_SCOUT = 3,
    MODE_STRIKE = 4,
    MODE_FALL_BACK = 5,
    MODE_RAID = 6,
    MODE_EVADE = 7,
    MODE_ESCORT = 8,
    MODE_HOLD_THE_GROUND = 9,
    MODE_DEFEND = 10,
    MODE_FERRY = 11,
    MODE_HUNT = 12,
    MODE_SHELL = 13,
    MODE_STAND = 14,
    MODE_GO_HOME = 15,
    MODE_ON_ITS_WAY_HOME = 16,
    MODE_KEEP_TO_HEART = 17,
    MODE_BUILD_OR_GO_HOME = 18,
    MODE_PRIMARY = 19,
    MODE_SECONDARY = 20,
    MODE_SPECIAL = 21,
    MODE_KEEP = 22,
    MODE_LET_GO = 23,
};

// The reasons given when no plan was made.
extern const char *const kAIReasonNoState;  // "no state"
extern const char *const kAIReasonNoPlan;   // "no plan"

// The domains, with their task-to-mode maps (indexed by task).
enum { AI_ARMY_VARS = 17, AI_GROUP_VARS = 8, AI_FLEET_VARS = 7, AI_FOOTING_VARS = 2, AI_MONARCH_VARS = 9,
       AI_ARMS_VARS = 7 };
extern const HtnDomain g_AIArmyDomain, g_AIGroupDomain, g_AIFleetDomain, g_AIFootingDomain, g_AIMonarchDomain,
    g_AIArmsDomain;

struct AIArmyPlan {
    int32_t modes[4];
    int32_t modeCount;
    const char *reason;
};

// The mode's name, "none" for other codes.
const char *AI_ModeName(int mode);
void AI_PlanArmy(const AIArmyFacts *facts, AIArmyPlan *plan);
int AI_PlanGroup(const int32_t facts[AI_GROUP_VARS], const char **reason);
int AI_PlanFleet(const int32_t facts[AI_FLEET_VARS], const char **reason);
int AI_PlanFooting(const int32_t facts[AI_FOOTING_VARS]);
int AI_PlanMonarch(const int32_t facts[AI_MONARCH_VARS], const char **reason);
int AI_PlanArms(const int32_t facts[AI_ARMS_VARS], const char **reason);

// ---------------------------------------------------------------------------
// The driver and the think

// The tick within each second (0..59) at which the seat thinks: b x 60 / c
// with c computer seats, b of them numbered below the seat.
int AI_GetThinkSlot(const GameWorld *world, int seat);
// Rewrites isComputer and the home point of seats 1..8.
void AI_FindHome(GameWorld *world, const Unit *units, int count);
// A mission seat's home: its builder structure nearest the centre of its
// finished structures. 1 with a point.
int AI_FindMissionHome(const Unit *units, int count, int seat, int32_t *x, int32_t *z);
// Keeps the seat's home attacker current, or drops it when it died, turned
// friendly or is older than 600 ticks.
void AI_RefreshAttacker(GameWorld *world, const Unit *units, int count, int seat, int32_t tick);
// One decision pass of one computer seat.
void AI_Think(GameWorld *world, const Unit *units, int count, int seat, int32_t tick);

// The record whose home attacker the seat's fighters answer: its own, else
// the first team-mate's (ally 1); NULL for none.
const AIPlayer *AI_FindAttackerRecord(const GameWorld *world, int seat, int32_t *ally);
// The first idle loaded transport of the seat outside its ferries, -1 none.
int AI_FindLoadedTransport(const GameWorld *world, const Unit *units, int count, int seat);
// 1 on the thinks where such a transport sets its riders down (every 30 s).
int AI_IsIdleTransportBeat(const GameWorld *world, int seat, int32_t tick);
// What the think asks of a builder job; AI_RunBuilderJob unless a test
// puts its own in (NULL puts it back).
typedef int (*AIBuilderJobFn)(GameWorld *world, const Unit *units, int count, int slot, const UnitDef *def, int job);
void AI_SetBuilderJobRunner(AIBuilderJobFn fn);  // for tests

enum { AI_FIRE_MAX = 256 };
// The centres of the burning features the last think listed.
struct AIFireList {
    int32_t x[AI_FIRE_MAX], z[AI_FIRE_MAX];
    int32_t count;
};
extern AIFireList g_AIFires;

// The seat whose builder's sites must stay at home (0 none) and the radius.
extern int32_t g_AIHomeBoundPlayer;
extern int32_t g_AIHomeBoundRadius;
// Set while an armed builder guarding the heart of home engages.
extern int32_t g_AINarrowChase;

// ---------------------------------------------------------------------------
// Assessment: classing, pricing, sites and rubble

enum { AI_PLANNED_MAX = 32, AI_RUBBLE_MAX = 32, AI_SITE_DEFS = 4 };

// Builds the seat's builders are about to start: definition and point.
struct AIPlannedBuild {
    int32_t def;
    int32_t x, z;
};
struct AIPlannedBuilds {
    AIPlannedBuild items[AI_PLANNED_MAX];
    int32_t count;
};

// Wrecks blocking the thinking seat's units (feature indices, -1 swept).
struct AIRubbleList {
    int32_t features[AI_RUBBLE_MAX];
    int32_t count;
};
extern AIRubbleList g_AIRubble;

// Fills both records for one think of the seat (and the crossing figures
// when it is cut off).
void AI_Assess(GameWorld *world, const Unit *units, int count, int seat, int32_t tick, AIGoalInputs *in,
               AIPlanCosts *costs);
// 1 when the seat spends more mana than it makes.
int AI_IsStalled(const GameWorld *world, int seat);
// A builder on the move whose list holds a fighter that is no builder.
int AI_IsMobileFighterMaker(int def);
// A mobile, non-commander, non-monarch fighter or builder.
int AI_IsFighterOrWorkerDef(const UnitDef *def);
// A structure bound to sacred sites (a sacred cell in its yard map).
int AI_IsSiteBoundDef(const UnitDef *def);
// weight x need / 100; 0 when the weight is 0 or less.
int AI_ProductionScore(const Unit *units, int count, int seat, int def);
// Price per weight; -1 when the seat should not build it.
int AI_DefPrice(const Unit *units, int count, int seat, int def);
// Raises bestWorkerScore by the worker definitions of the list.
void AI_BestWorkerScore(const Unit *units, int count, int seat, const int32_t *list, int n, AIGoalInputs *in);
// 1 and the placement point when the definition may go on that sacred site now.
int AI_FindSiteAtFeature(GameWorld *world, const Unit *units, int count, int seat, const AIPlannedBuilds *planned,
                         int feature, int def, int32_t *x, int32_t *z);
// Fills g_AIRubble for the seat.
void AI_FindRubble(GameWorld *world, const Unit *units, int count, int seat);

// ---------------------------------------------------------------------------
// Island assessment: what a cut-off seat has for the crossing

struct AIReservedTransports {
    int32_t count;  // 0..3
    int32_t slots[3];
};
extern AIReservedTransports g_AIReservedTransports[AI_SEATS];
// The best preference level of the seat's yard builders (0 best, 2 none).
extern int32_t g_AIFerryBuildLevel[AI_SEATS];

void AI_AssessIsland(GameWorld *world, const Unit *units, int count, int seat, int32_t tick, AIGoalInputs *in,
                     AIPlanCosts *costs);

// ---------------------------------------------------------------------------
// Wave target and reach tests

enum { AI_MOVER_SAMPLES = 4 };

// The target a cut-off seat lands its army nearest to; slot -1 none.
struct AILandingTarget {
    int32_t slot;
    int32_t player;
    uint32_t handle;
    int32_t x, z;
    int32_t threat;
};
extern AILandingTarget g_AILandingTargets[AI_SEATS];

// Chooses the seat's wave target anew.
void AI_PickWaveTarget(GameWorld *world, const Unit *units, int count, int seat);
// The best hostile unit for an army at centre coming from the from point:
// its slot, or -1; reachable 1 when a sample can get at it.
int AI_ChooseTarget(GameWorld *world, const Unit *units, int count, int seat, int32_t centreX, int32_t centreZ,
                    int32_t fromX, int32_t fromZ, const int32_t *samples, int sampleCount, int32_t *reachable);
// Appends the slot when its kind of ground movement is not listed yet.
void AI_AddMoverSample(const Unit *units, int slot, const UnitDef *def, int32_t *samples, int32_t *count);
// max(|dx|, |dz|) + min(|dx|, |dz|) / 2, at most 2^31 - 1.
int32_t AI_ApproxDistance(int64_t dx, int64_t dz);
int AI_CanReachPoint(GameWorld *world, const MoveClass *mc, int slope, int slot, int32_t fromX, int32_t fromZ,
                     int32_t toX, int32_t toZ);
int AI_CanReachTarget(GameWorld *world, const Unit *units, int slot, const UnitDef *def, const Unit *target);
int AI_CanSeeTarget(GameWorld *world, int seat, const Unit *target);
// 1 when the seat's ground army cannot walk from home to the point.
int AI_IsCutOff(GameWorld *world, const Unit *units, int count, int seat, int32_t x, int32_t z);
void AI_PickLandingTarget(GameWorld *world, const Unit *units, int count, int seat);
// The def's movement class, NULL when it names none or the class is unknown.
const MoveClass *AI_DefMoveClass(const GameWorld *world, const UnitDef *def);

// ---------------------------------------------------------------------------
// The threat grid: enemy weapon strength of one seat over cells of 256

enum { AI_THREAT_SIDE = 128 };
extern int32_t g_AIThreatGrid[AI_THREAT_SIDE][AI_THREAT_SIDE];
extern int32_t g_AIThreatWidth, g_AIThreatHeight;

void AI_BuildThreatGrid(GameWorld *world, const Unit *units, int count, int seat);
int32_t AI_ThreatAt(int32_t x, int32_t z);
// The largest value along the line, its ends left out.
int32_t AI_ThreatAlongLine(int32_t x1, int32_t z1, int32_t x2, int32_t z2);

// ---------------------------------------------------------------------------
// Production classing and picks

// 1..100: how much one more of the definition is needed (0 for none).
int AI_NeedFactor(const Unit *units, int count, int seat, int def);
// Flies not, and its movement class needs water.
int AI_IsNavalDef(const UnitDef *def);
// Immobile, armed, no builder.
int AI_IsDefenceDef(int def);
// A transport that is under way, ferrying, or free and sound.
int AI_CountsAsTransport(int seat, int slot, const Unit *unit);
// 1 when a unit of the seat in slots from..count-1 is, or is about to
// start, an economy structure (a factory: a non-economy immobile builder).
int AI_EconomyBuildPending(const Unit *units, int from, int count, int seat);
int AI_FactoryBuildPending(const Unit *units, int from, int count, int seat);
int AI_PickTransportDef(const Unit *units, int count, int seat, int builderDef);
int AI_PickWarshipDef(const Unit *units, int count, int seat, int builderDef, int weighted);
int AI_PickFerryYardDef(const Unit *units, int count, int seat, int builderDef);
// The buildable that founds a crossing soonest; level gets the best level.
int AI_PickFerryBuild(const Unit *units, int count, int seat, int builderDef, int *level);

// ---------------------------------------------------------------------------
// Production jobs: what a free builder or factory builds for a planner step

// The definition most recently ordered, and whether the last AI_StartBuild
// was refused for want of mana or army size.
extern int32_t g_AILastBuildDef;
extern int32_t g_AIEconomyRefused;

typedef int (*AIDefTest)(int def);

// Gives the builder an order for the goal-planner step (1..10); 1 when it
// took one. def is the unit's own definition.
int AI_RunBuilderJob(GameWorld *world, const Unit *units, int count, int slot, const UnitDef *def, int job);
// The gates and the order for one definition.
int AI_StartBuild(int slot, int def);
// One weighted draw among the definitions the test accepts, then the others
// in order.
int AI_BuildWeighted(int slot, const int32_t *defs, int n, AIDefTest test);
int AI_BuildFactory(const Unit *units, int count, int slot, const UnitDef *def);
int AI_BuildDefence(const Unit *units, int count, int slot, const UnitDef *def);
int AI_ClaimSacredSite(GameWorld *world, const Unit *units, int count, int slot, const UnitDef *def);
int AI_BuildWithWaterCheck(int slot, int def, int seat);
// One step of a weighted draw: draws one value and makes def the choice with
// probability share / (running sum); nothing for a share of 0 or less.
void AI_OfferWeighted(int64_t *sum, int *choice, int def, int64_t share);
// The seat's units, alive or carried (cached per think and table).
int32_t AI_SeatUnitCount(const Unit *units, int count, int seat);

// ---------------------------------------------------------------------------
// Weapon switching

// Switches a unit with weapon switching to the weapon its situation wants.
void AI_ChooseWeapon(GameWorld *world, const Unit *units, int count, int slot, int seat, const UnitDef *def);
// 1 when weapon slot k of the unit suits the target.
int AI_WeaponSlotUsable(GameWorld *world, const Unit *units, int count, int slot, int seat, const UnitDef *def,
                        int k, int target, int desperate);

// ---------------------------------------------------------------------------
// Structure siting: where a builder puts a structure and shore sites for yards

enum {
    AI_SITE_REJECTED = 12,      // spots whose path test failed, per search
    AI_SITE_NEAR_MISSES = 6,    // spots refused only for spacing
    AI_SITE_SACRED = 64,        // sacred-site rectangles
    AI_SITE_STRUCTURES = 1024,  // structures and planned structures
    AI_SITE_PATH_TRIES = 12,    // path searches per site search
};

// The block grid a seat's base grows in, in 16-unit cells.
struct AIBaseGrid {
    int32_t periodX, periodZ;
    int32_t offsetX, offsetZ;
    int32_t gap;
};

struct AISitePoint {
    int32_t x, z;
};
struct AISiteRect {
    int32_t x0, z0, x1, z1;
};

// One site search; lives for one call of AI_FindBuildSite.
struct AISiteSearch {
    const Unit *units;
    int32_t count;
    int32_t builder;
    int32_t def;
    int32_t tick;     // the world's two tick counters summed
    int32_t budget;   // path searches left
    int32_t spacing, nearMiss;
    AISitePoint rejected[AI_SITE_REJECTED];
    int32_t rejectedCount;
    AISitePoint nearMisses[AI_SITE_NEAR_MISSES];
    int32_t nearMissCount;
    AIPlannedBuilds planned;
    AISiteRect sacred[AI_SITE_SACRED];
    int32_t sacredCount;
};

// The site-centre overrides the production jobs set for one job.
extern int32_t g_AIDefenceSiting, g_AIHomeSiting;
extern int32_t g_AISiteCentreX, g_AISiteCentreZ;

// A spot for the builder to put the definition up: 1 with it, else 0.
int AI_FindBuildSite(const Unit *units, int builder, int def, int32_t *x, int32_t *z);
// A shore spot for a yard whose ships reach the seat's wave target.
int AI_FindShipyardSite(const Unit *units, int builder, int seat, int yardDef, int shipDef, int32_t *x, int32_t *z);
void AI_BaseGrid(const GameWorld *world, int seat, int water, AIBaseGrid *out);
// Zeroes the search and fills builder, definition, tick, a budget of 12 and
// the builder owner's planned builds.
void AI_BeginSiteSearch(AISiteSearch *search, const Unit *units, int count, int builder, int def);
// The sacred-site rectangles and the structure list; spacing on.
void AI_CollectObstacles(AISiteSearch *search, GameWorld *world);
int AI_SampleSites(AISiteSearch *search, int32_t cx, int32_t cz, int32_t radius, int32_t *x, int32_t *z);
// 1 taken, 0 refused, -1 the search's path tries are spent (nothing tested).
int AI_TrySite(AISiteSearch *search, int32_t x, int32_t z, int32_t *outX, int32_t *outZ);
int AI_AcceptSite(AISiteSearch *search, int32_t x, int32_t z, int32_t *outX, int32_t *outZ);
// Whether the builder can walk to build there (1 for fliers and structures).
int AI_CanReachSite(const Unit *units, int builder, int def, int32_t x, int32_t z);
int AI_BuilderCanReach(const Unit *units, int builder, int def, int32_t x, int32_t z);
void AI_CollectPlannedBuilds(const Unit *units, int count, int seat, AIPlannedBuilds *out);
int AI_OverlapsPlanned(const AIPlannedBuilds *list, int def, int32_t x, int32_t z);
// The home point is known and lies more than 1280 away.
int AI_IsFarFromHome(int seat, int32_t x, int32_t z);
// Floor of the square root; 0 for values of 0 or less.
int64_t AI_ISqrt64(int64_t value);
// Path searches the AI's site searches ran (never read by a decision).
extern int32_t g_AIPathSearches;

// ---------------------------------------------------------------------------
// Army facts and unit tactics

// The army's picks for this think.
struct AIArmyPicks {
    int32_t nearest;      // gathered fighter nearest the wave target, -1 none
    int32_t fastest[2];
    int32_t fastCount;
    int32_t raidX, raidZ;
};

// Fighters held back and units stepped out of fire: for the trace only,
// neither saved nor hashed.
extern int32_t g_AIHoldBacks, g_AIEvades;
// -1 until first asked, then 1 while QV_CHECK_AI_INDEXES is set: the
// indexed searches also run the plain scan and stop on a difference.
extern int32_t g_AICheckIndexes;
int AI_CheckIndexes();

// min(8, max(0, fighters) / 3 + 1).
int AI_WaveSize(int fighters);
void AI_MeasureArmy(GameWorld *world, const Unit *units, int count, int seat, int32_t tick, int group,
                    AIArmyFacts *facts, AIArmyPicks *picks);
// Fills groupAway, groupOwnStrength and groupEnemyStrength for the group
// (-1: the fighters of no group).
void AI_GroupCellStrength(const Unit *units, int count, int seat, int group, AIArmyFacts *facts);
// The softest visible enemy structure outside the wave target's cell.
int AI_FindRaidTarget(GameWorld *world, const Unit *units, int count, int seat, const AIPlayer *player, int32_t *x,
                      int32_t *z);
// role: 0 none, 1 scout candidate, 2 raider candidate.
int AI_UnitModeFromPlan(const AIArmyPlan *plan, int role, int atHome);
// 1 when the unit must wait for its wave (a moving one is stopped).
int AI_HoldBackLeader(const Unit *units, int count, int slot, int seat, int group);
int AI_IsAheadOfGroup(int64_t distance, int64_t sum, int64_t members, int moving);
// Listed fires within radius + 32 of the point.
int AI_CountFiresNear(int32_t x, int32_t z, int32_t radius);
// The think lists its fires anew.
void AI_FireListChanged();
// 1 when the unit is (or stays) on its way out of burning ground.
int AI_StepOutOfFire(GameWorld *world, const Unit *units, int count, int slot, const UnitDef *def, int seat);

// ---------------------------------------------------------------------------
// Fleets

struct FleetPlan {
    int32_t nearestEnemyShip;  // -1 none
    int32_t shoreTarget;       // -1 none
    int32_t shoreX, shoreZ;
    int32_t ferryShip;         // -1 none
    int32_t ferryThreat;       // -1 none
};

// The fleet mode of this think (14 "stand" unless cut off with warships).
int AI_AssessFleet(GameWorld *world, const Unit *units, int count, int seat, FleetPlan *plan);
int AI_OrderFleetShip(GameWorld *world, const Unit *units, int count, int slot, int seat, const UnitDef *def, int mode,
                      const FleetPlan *plan);
int32_t AI_MaxWeaponRange(const UnitDef *def);

// ---------------------------------------------------------------------------
// Fighter orders and the unit tests and routines they share

// The slot is the transport of one of the seat's ferry slots in use.
int AI_IsFerryShip(int seat, int slot);
int AI_IsReservedTransport(int seat, int slot, const Unit *unit);
int AI_IsFleetShip(int seat, int slot, const Unit *unit);
// Defends home against the record's attacker; 1 when the unit's turn is taken.
int AI_DefendHome(GameWorld *world, const Unit *units, int count, int slot, int seat, const AIPlayer *rec, int ally);
void AI_AttackOrApproach(GameWorld *world, const Unit *units, int count, int slot, int seat, const UnitDef *def,
                         int targetSeat, int targetSlot, int32_t x, int32_t z);
int AI_EngageNearest(GameWorld *world, const Unit *units, int count, int slot, const UnitDef *def);
// The largest range among the def's first three weapons.
int32_t AI_LongestOfFirstWeapons(const UnitDef *def);
void AI_SendHome(const Unit *units, int slot, int seat);
// Two draws: a move within 160 of home on each axis.
void AI_MoveNearHome(int slot, int seat);
int AI_BuilderFlee(const Unit *units, int slot, int seat, const UnitDef *def);
void AI_StartEscort(const Unit *units, int count, int seat, int builder, int group, int32_t tick);
int AI_PickSpotNearHome(GameWorld *world, const Unit *units, int slot, int seat, int32_t *x, int32_t *z);
int AI_FindParkingSpot(GameWorld *world, const Unit *units, int count, int seat, int slot, int avoid, int32_t *x,
                       int32_t *z);
int AI_IsGoodParkingSpot(GameWorld *world, const Unit *units, int count, int seat, int slot);
void AI_MoveToParkingSpot(GameWorld *world, const Unit *units, int count, int seat, int slot, int avoid);
// A boat heading for or lying within 160 of the point, or a ferry yard
// within 384 (self left out).
int AI_IsMooringCrowded(const Unit *units, int count, int self, int32_t x, int32_t z);
// A ferry yard of the seat within the squared distance.
int AI_YardNear(const Unit *units, int count, int seat, int32_t x, int32_t z, int64_t squared);
// The fighter branch of the unit walk.
struct AIFighterContext {
    const AIPlayer *attacker;  // the home-attacker record, NULL none
    int32_t allyAttacker;
    int32_t fleetMode;
    const FleetPlan *fleet;
    int32_t brokeOff;
    int32_t armyStep;
    int32_t massing;
    const AIArmyPlan *plan;
    const AIArmyPicks *picks;
};
void AI_FighterStep(GameWorld *world, const Unit *units, int count, int slot, int seat, const UnitDef *def,
                    const AIFighterContext *ctx);

// ---------------------------------------------------------------------------
// Attack groups and waves

// The thinking seat's members of each group, taken by every group update;
// read only by the same seat in the same think.
struct AIGroupCensusEntry {
    int64_t sumX, sumZ;
    int32_t count;
    int32_t worth;
};
struct AIGroupCensus {
    int32_t seat;
    int32_t serial;  // g_AIThinkSerial when taken
    AIGroupCensusEntry groups[AI_GROUPS];
};
extern AIGroupCensus g_AIGroupCensus;

// Membership, stragglers, census, every group's course and new members;
// the massing group (-1 none).
int AI_UpdateGroups(GameWorld *world, const Unit *units, int count, int seat, int32_t tick, int crossingAllowed);
void AI_SteerGroup(GameWorld *world, const Unit *units, int count, int seat, int group, int32_t now, int review,
                   int defend);
int AI_TrimStragglers(const Unit *units, int count, int seat, int group, int members);
int AI_PickGroupToReinforce(int seat, const int32_t members[AI_GROUPS]);
// Groups of the seat near the point (the fighter branch asks with 1536).
int AI_FindNearbyGroup(int seat, int32_t x, int32_t z, int32_t radius);
int AI_IsFreeFighter(const AIPlayer *p, const Unit *units, int slot, int seat);
// Untags the members and clears the record.
void AI_DisbandGroup(const Unit *units, int count, int seat, int group);
// The census centre of this think's group: 1 with it.
int AI_GroupCentre(int seat, int group, int32_t *x, int32_t *z);
// The wave step of one think: groups, army facts, landing target, the plan,
// the launches and the break-off check. Gives the massing group (-1 none).
int AI_WaveStep(GameWorld *world, const Unit *units, int count, int seat, int32_t tick, const AIGoalInputs *in,
                AIArmyFacts *facts, AIArmyPicks *picks, AIArmyPlan *plan, int *brokeOff);
// The wave, group and soft-corner lines of the think's trace block.
void AI_TraceWave(int seat, const AIArmyFacts *facts, const AIArmyPicks *picks, const AIArmyPlan *plan);

// ---------------------------------------------------------------------------
// The monarch's safety

// The nine facts of the monarch domain for the seat's monarch.
void AI_MonarchFacts(GameWorld *world, const Unit *units, int count, int slot, int seat, const UnitDef *def,
                     int32_t facts[AI_MONARCH_VARS]);
// The monarch's guard: 0 free, 1 turn taken, 2 keep to the heart of home,
// 3 build or go home.
int AI_GuardMonarch(GameWorld *world, const Unit *units, int count, int slot, int seat, const UnitDef *def);
// Drops a build not started, any mission beyond a move, and walks within
// 160 of home on each axis (two draws).
void AI_SendMonarchHome(const Unit *units, int slot, int seat);

// ---------------------------------------------------------------------------
// Ferries and builder rides

int AI_PickFerryTransport(GameWorld *world, const Unit *units, int count, int seat);
// 1 when a ferry landing of the massing group started.
int AI_StartFerry(GameWorld *world, const Unit *units, int count, int seat, int group, int32_t tick);
void AI_StepFerry(GameWorld *world, const Unit *units, int count, int seat, int ferry, int32_t tick);
// Frees the slot; no new ferry of the seat starts before tick + cooldown.
void AI_EndFerry(int seat, int ferry, int32_t tick, int32_t cooldown);
// Sends the transport off: a flier unloads at the landing point, a boat
// sails to its unload point (and its position is noted).
void AI_SetSail(AIFerry &f, const Unit &transport, int32_t tick);
// Sets the riders of a transport outside the ferries down near home.
void AI_UnloadIdleTransport(GameWorld *world, const Unit *units, int count, int seat, int transport);
// The cheapest landing near the target that keeps clear of enemy weapons
// (a far one before a near one), with a boat's unload point; 1 with it.
// With avoid set the landing lies more than 256 from (oldX, oldZ).
int AI_PlanLanding(GameWorld *world, const Unit *units, int count, int transport, int rider, int32_t tx, int32_t tz,
                   int32_t *landX, int32_t *landZ, int32_t *unloadX, int32_t *unloadZ, int avoid, int32_t oldX,
                   int32_t oldZ);
// A landing candidate of the cost (near: closer than 448 to the target)
// beats the best far and near ones so far (-1 none): a far point always
// beats a near one, and among equals the first found stays.
int AI_LandingBeats(int32_t farCost, int32_t nearCost, int near, int64_t cost);
// How far from the landing point a boat's i-th unload point (0..23) lies.
int32_t AI_UnloadRadius(int32_t transportDistance, int i);
// The listed unit with the largest footprint (less its slope limit).
int AI_PickBulkiestRider(GameWorld *world, const Unit *units, const int32_t *slots, int n);
int AI_PickRideTransport(const Unit *units, int count, int seat, int rider);
// Gives the builder a ride to a sacred site across water; 1 when one started.
int AI_StartRide(GameWorld *world, const Unit *units, int count, int builder, int32_t x, int32_t z, int walkable,
                 int32_t tick);
void AI_StepRide(const Unit *units, int count, int seat, int ferry, int32_t tick);
