// The unit table of the battle: every live unit is one Unit record in a
// fixed table of 8192 slots. Code inside one tick names a unit by its slot;
// everything that outlives a tick names it by its serial handle, which the
// handle map turns back into a slot.
#pragma once
#include <cstdint>

struct QsbEngine;

constexpr int UNIT_MAX = 8192;
constexpr int UNIT_EVENT_COUNT = 8;
constexpr int UNIT_ORDER_MAX = 32;
constexpr int UNIT_LOAD_LIST_MAX = 32;
constexpr int UNIT_BUILD_QUEUE_MAX = 32;
constexpr int UNIT_ROUTE_MAX = 96;
constexpr int UNIT_WEAPONS = 3;
constexpr int UNIT_COLOURS = 12;
constexpr int UNIT_HANDLE_MAP_CELLS = 8192;
constexpr int UNIT_HANDLE_MAP_REBUILD_AT = 6144;
constexpr uint8_t UNIT_NO_THREAD = 255;

enum UnitSlotState : uint8_t { UNIT_FREE = 0, UNIT_ALIVE = 1, UNIT_DYING = 2, UNIT_CARRIED = 3 };

// One weapon's firing and script-aiming state.
struct WeaponState {
    int32_t reloadTimer;     // ticks until the weapon may fire again
    int32_t burstTimer;      // ticks until the next shot of a burst
    int16_t burstShotsLeft;
    int16_t burstTarget;     // slot, -1 none
    uint8_t aimThread;       // script thread aiming the weapon, 255 none
    uint8_t aimPad;
    int16_t aimWait;         // ticks spent waiting for the current aim
    int16_t aimTarget;       // slot, -2 a ground point, -1 none
    int16_t aimHeading;      // relative heading the aim started with
    uint8_t aimRequest;      // the script reports the weapon on target
    uint8_t aimState;
    int16_t scriptTarget;
};

// One queued order.
struct UnitOrder {
    int32_t x, z;
    int32_t moveGroup;
    uint16_t arrivalFacing;
    uint8_t faceOnArrival;
    uint8_t matchSpeed;
    uint8_t type;            // 0..13
    uint8_t rotation;        // 0..3
    int16_t defIndex;
    uint32_t targetHandle;   // 0 none
    uint8_t repeat;
};

// The route a ground unit follows and the trackers that tell whether it gets
// anywhere (route following and the movement step keep it).
constexpr int32_t ROUTE_NONE = INT32_MAX;  // a tracker or best distance not set
constexpr uint8_t ROUTE_FLAG_CROWDED = 0x20;
struct UnitRouteState {
    int32_t goalX, goalZ;         // the goal the route was planned for
    uint8_t waypointCount;        // 0..96
    uint8_t waypointIndex;
    uint8_t noRoute;
    uint8_t deferred;             // the search waits for a later tick
    uint8_t deferredCount;        // saturating
    uint8_t spare;
    int16_t waypointStall;
    int32_t waypointBest;         // squared distance to the current waypoint
    int16_t retryCountdown;
    int16_t generation;           // counts every new route
    int32_t lastX, lastZ;
    int32_t expected, expectedMin, expectedCheckpoint;
    int32_t directMin, directCheckpoint;
    int32_t cachedLength;
    int16_t cachedGeneration;
    uint8_t cachedIndex;          // 255 none
    int32_t trackedGoalX, trackedGoalZ;
    int16_t stallTicks;
    uint8_t rerouteCount;
    int32_t segmentX, segmentZ;   // the last waypoint reached
    int16_t advanceCountdown;
    uint8_t flags;                // motion flags: 0x04, 0x08 blocked, 0x20 crowded
    int32_t x[UNIT_ROUTE_MAX], z[UNIT_ROUTE_MAX];
};

// Math_SinCos of a unit's heading, kept while the heading keeps its bits: a
// unit in a crowd is a neighbour of a dozen others every tick, and its
// heading changes far less often than it is asked for. A memo, not state:
// neither saved nor hashed, and a zeroed or copied record stays right.
struct UnitHeadingMemo {
    uint32_t bits;
    uint32_t known;  // 1 once set; with the bits, the first eight bytes
    float s, c;
};

struct alignas(64) Unit {
    // Field order is free (saves and the world hash go by name), so it is
    // chosen for the cache: what every pass over the table and a moving
    // unit's neighbours read is in the first line, and everything the tick
    // reads of a unit sits in the first five lines with the route's trackers.
    // Records start on a line, so that the first line is one line.
    uint32_t handle;
    int32_t x, z;
    float heading;
    float speedPerTick;
    int32_t moveGroup;
    QsbEngine *script;       // the unit's script instance, or NULL
    uint16_t defIndex;
    int16_t missionKind;
    int16_t claimedX, claimedZ;  // corner cell of a mobile unit's claimed block
    uint16_t standCounter;   // ticks in the claimed block, saturating
    int16_t targetSlot;
    uint8_t owner;
    uint8_t state;
    uint8_t underConstruction;
    uint8_t airborne;
    uint8_t footprintW, footprintH;
    uint8_t openMark;        // the claimed block carries the parked bit
    uint8_t footprintMarked;
    uint8_t moveGroupLead;
    uint8_t activity;        // 0 idle, 1 moving, 2 engaging, 3 working, 4 dying
    uint8_t standingOrder;
    uint8_t weaponSlot;
    uint8_t walkThread;      // 255 none
    uint8_t orderCount;  // of orders[]; here because the step asks it of every idle unit
    uint8_t leashState;
    uint8_t attackRunState;  // 0 none; hover 1..3; runs 6..8
    int32_t hp, maxHp;
    mutable UnitHeadingMemo headingMemo;  // in the line after the first: fetched with it
    int32_t speed;
    int32_t goalX, goalZ;
    float fracX, fracZ;
    float auraA, auraB;  // attack and armour multipliers, reset and multiplied every tick
    float mana, maxMana;
    float lift;
    uint32_t attackMoveHandle;
    int32_t gaveUpUntil;
    int32_t anchorX, anchorZ;
    int16_t missionTimer;
    int16_t cloakCooldown;
    int16_t stunTimer;
    int16_t selfDestructCountdown;
    int16_t featureTarget, featureTarget2;
    int16_t anchorKey;
    uint8_t attackOrigin;
    uint8_t cloakWanted, cloaked;
    uint8_t meleeFlags;
    uint8_t routeStuck;      // blocked ticks of the movement step, saturating
    int8_t turnDirection;
    uint8_t whiteout;
    uint8_t moveRateBand;    // 255 none sent yet
    uint8_t buildRepeat;
    uint8_t rotation;
    uint8_t anchorValid;
    uint8_t retargetTimer;
    uint8_t buildSitePending;
    uint8_t arrivalFacingState;
    WeaponState weapons[UNIT_WEAPONS];
    uint32_t weaponTargetHandles[UNIT_WEAPONS];
    UnitRouteState route;    // Units_ResetRouteState resets it
    // Read rarely: everything below is outside the tick's per-unit path.
    int32_t experience;
    int16_t killCount;
    int16_t buildTargetSlot;
    int32_t featureMissionCounters[2];  // zeroed when a feature mission starts
    float workProgress;
    uint8_t corpseLevel;
    uint8_t raiseMode;
    int32_t raiseProgress;   // 16.16 ticks left of the raise, 0 none
    int16_t carrierSlot;
    int16_t cargoCount;
    int16_t cargoSize;
    int16_t loadList[UNIT_LOAD_LIST_MAX];  // the transport's pickup list
    uint8_t loadListCount;
    uint8_t loadDelay;       // ticks spent loading the current pickup
    int16_t loadWait;        // ticks the current pickup was seen moving in reach
    uint8_t unloadState;     // 0 approach, 1 drop, 2 wait
    uint8_t unloadPause;     // ticks to stand before the next decision
    int16_t transportSlot;   // the current pickup slot; slot reuse clears it
    uint16_t loadCounter;    // the transport's count of loads, 0 when empty
    uint16_t loadOrder;      // cargo: the load counter when it came aboard
    uint8_t unloadSwirl;     // ticks the set-down effect has run
    uint8_t unloadAttempts;  // drops tried since the last drawn pause
    uint8_t unloadDraws;     // mixed into the wait-time hash
    uint8_t unloadApproaching;
    int32_t unloadX, unloadZ;  // the approach point
    uint8_t activated;
    uint8_t buildReady;
    uint8_t yardOpen;
    uint8_t clearYardRequest;
    uint8_t scriptScratch;
    uint8_t whiteoutTimer;
    uint8_t deathWeaponRequest;
    uint8_t airCrowding;
    uint8_t scatterRadius;   // the flier's move radius
    uint8_t scatterLimit;    // the flier's land delay, counted down on even ticks
    uint8_t flightState;     // 0 none, 1 evading, 2 to a landing spot, 3 searching, 4 braking, 5 at the spot
    uint8_t landingRetries;  // failed landing searches, saturating
    uint16_t searchAngle;    // 65536 to a turn: the last search leg
    uint8_t sfxOccupancy;    // last value handed to "setSFXoccupy"
    uint8_t arrivalRadius;   // the flight goal is reached within it
    int32_t flightGoalX, flightGoalZ;
    int32_t searchAnchorX, searchAnchorZ;
    uint8_t airTimer;        // even ticks before the air attack state may change
    uint8_t airPassCount;
    uint8_t attackRunFlags;
    int32_t airWaypointX, airWaypointZ;
    uint32_t lastAttackerHandle;
    uint32_t lastAttackedTick;
    uint32_t meleeTargetHandle;
    uint32_t gaveUpHandle;
    int32_t gaveUpX, gaveUpZ, gaveUpTargetX, gaveUpTargetZ;
    int32_t buildApproachX, buildApproachZ;
    uint8_t buildRetries;
    uint8_t buildRetryDelay;
    int16_t buildSiteDef;
    uint8_t buildSiteRotation;
    uint16_t leashLength;
    int32_t leashX, leashZ;
    uint8_t footprintConflict;
    int16_t footprintTimer;  // a structure stamps again when it reaches 0
    int16_t activationHold;  // a gate's ticks before it may switch again
    int32_t patrolFromZ;
    float workFraction;
    uint8_t workScratch;
    int16_t attackPercent, armorPercent;
    int16_t nanoframeIdle;
    int16_t buildScratch;
    int32_t patrolFromX;
    uint8_t killedThread;
    uint8_t buildThread;
    int16_t eventCounts[UNIT_EVENT_COUNT];  // all bits set stays
    int16_t buildQueueDefs[UNIT_BUILD_QUEUE_MAX];
    uint8_t buildQueueCount;
    uint8_t rallyKind;
    int32_t rallyX, rallyZ;
    int16_t buildQueueCounts[UNIT_BUILD_QUEUE_MAX];
    uint8_t buildRefusal;
    uint16_t arrivalFacing;
    uint8_t colour;
    UnitOrder orders[UNIT_ORDER_MAX];
    float pitch, roll;
};

// Why the unit being killed dies (5 self-destruct, 14 turned to stone and
// 15 frozen are silent removals for the scripts).
extern int32_t g_killCause;

// The table itself (never NULL) and its high-water slot count.
Unit *Units_GetTable(int32_t *outCount);
// The table and its high-water count, for Units_GetRecord only.
extern Unit *const g_UnitTable;
extern int32_t g_UnitTableCount;
// NULL outside 0..count-1; the state is not tested.
inline Unit *Units_GetRecord(int slot)
{
    if (slot < 0 || slot >= g_UnitTableCount) return nullptr;
    return &g_UnitTable[slot];
}
// The record of a used slot whose unit is alive, else NULL.
Unit *Units_GetAliveRecord(int slot);
// The handle of a used slot, else 0.
uint32_t Units_GetHandle(int slot);
// The live slot that holds a handle, or -1.
int Units_FindByHandle(uint32_t handle);
int32_t Units_GetNextHandle();
// Before a save is applied: -1 for a count outside 0..8192 (nothing
// changes); else Units_Reset, then the count and the next handle (1 for 0).
int Units_ResetTable(int32_t count, uint32_t nextHandle);
// Clears all per-battle unit state: units, script instances, projectiles,
// particles, the handle map and the counters.
void Units_Reset();
// Rebuilds the indexes derived from the records after a save is applied.
void Units_RebuildOccupancy();
int32_t Units_GetTick();
// Also sets the script clock to tick + 1.
void Units_SetTick(int32_t tick);
int32_t Units_GetSpawnFailures();
int Units_GetGridEnabled();
void Units_SetGridEnabled(int flag);
// 1..8; the setter ignores values outside 1..8 and the current one.
int Units_GetLocalPlayer();
void Units_SetLocalPlayer(int player);
float Units_GetModelScale();
float Units_GetHeightScale();
int Units_GetDamageBars();
void Units_SetDamageBarsShown(int flag);
void Units_SetDrawShadows(int flag);
int Units_GetDrawShadows();

// Checks a record that came from outside (a save, a rejoin snapshot) before
// it enters the table: route length, order, queue and load-list counts, def
// index, slot links, state, weapon slot and colour. 0, or -1 with one
// sentence in err.
int Units_CheckRecord(const Unit *unit, int32_t defCount, char *err, int errSize);

// The handle map: open addressing over 8192 cells, entries never removed one
// by one (lookups reject stale ones). Insert overwrites a cell holding the
// same handle; a full map keeps the handle out. Rebuild enters every used
// slot with a handle, in slot order.
void UnitHandleMap_Insert(uint32_t handle, int32_t slot);
void UnitHandleMap_Rebuild();
int32_t UnitHandleMap_Count();

// Used by spawning: the counters kept beside the table.
void Units_SetHighWater(int32_t count);
void Units_CountSpawnFailure();
uint32_t Units_TakeNextHandle();
