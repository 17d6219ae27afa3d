// Factories: the build queue a factory keeps in its own record (up to 32
// entries of a def and a stored count, copies - 1, -1 repeating for ever),
// the placing of nanoframes for factories and mobile builders, and what a
// factory does every tick: watch its nanoframe, send finished units off,
// start the next entry, retry after a refusal, switch off when idle and
// clear its yard. Simulation: the only chances come from Rng_Below.
#pragma once

struct Unit;
struct UnitDef;

// Counts of enqueue and dequeue: 1..9999 copies (10000..65534 are 9999),
// 65535 and above repeat for ever (enqueue) or all of that def (dequeue).
constexpr int FACTORY_COUNT_FOREVER = 65535;
constexpr int FACTORY_COUNT_MAX = 9999;
// Ticks a factory waits after a failed placement, and after a refused
// activation.
constexpr int FACTORY_RETRY_PLACE = 28;
constexpr int FACTORY_RETRY_ACTIVATE = 120;

// ---- The queue ----
// "factory-enqueue": an idle, empty factory starts the first copy at once.
// 0, or -1 when refused.
int Units_FactoryEnqueue(int factory, int def, int count, int allowUnfinished);
// One copy, finished factories only (mission scripts).
int Units_FactoryEnqueueOne(int factory, int def);
// "factory-dequeue": from the back of the queue, then the nanoframe in
// progress; a mobile builder ends its build of the def and drops queued
// builds of it. 0, or -1 when nothing was removed.
int Units_FactoryDequeue(int unit, int def, int count);
// Cancels the nanoframe in progress, refunding its cost in proportion to its
// hit points; a factory then starts its next entry. 0 or -1.
int Units_FactoryCancel(int unit);
// Copies of the def queued (a repeating entry counts 1), plus 1 while its
// nanoframe is in progress; 0 for a slot that is not alive.
int Units_FactoryCountQueued(int factory, int def);
// Places a nanoframe of the def for the builder (a factory making a unit at
// its script's build spot, else at the point after the strict placement
// test) and sets the builder to build it: the new slot, or -1.
int Build_PlaceNanoframe(int builder, int def, int x, int z, int rotation);

// ---- Production ----
void Units_FactoryStep(Unit *factory, int slot, const UnitDef *def);
// Starts the head of the queue: 1 when a nanoframe was placed.
int Units_FactoryNext(int slot);
// Sends a finished unit to the rally point with the waypoints, or out of
// the yard.
void Units_FactoryFinished(Unit *factory, const UnitDef *factoryDef, Unit *made, const UnitDef *madeDef);
// The factory branch of Units_QueueOrder: a rally point, or a waypoint
// appended behind it. 1, or 0 when refused.
int Units_FactoryRallyOrder(Unit *factory, int type, int x, int z, int mode);
// The unit's nanoframe in progress (alive, under construction), or -1.
int Units_GetNanoframe(const Unit *unit);
// Another live unit on the ground stands in the def's footprint at the
// point (buildings and fliers in the air aside).
int Units_SpotBlocked(int slot, int def, int x, int z);
// Idle friendly units standing on the factory's blocked yard cells leave.
void Units_ClearFactoryYard(Unit *factory, int slot, const UnitDef *def);
// Sends the unit off to a free spot around the factory (fliers to a
// random point): 1, or 0 when none was found.
int Units_MoveAsideFromFactory(Unit *factory, const UnitDef *factoryDef, Unit *unit, const UnitDef *unitDef);
