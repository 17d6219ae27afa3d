// Small services of the unit table around orders. Simulation: everything
// here runs inside the tick and draws only from Rng_Below.
#include "units/housekeeping.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/rng.h"
#include "data/canvas.h"
#include "data/vfs.h"
#include "units/mesh.h"
#include "units/death.h"
#include "units/movement.h"
#include "units/hostility.h"
#include "units/orders.h"
#include "units/qsb_vm.h"
#include "units/aiming.h"
#include "units/auras.h"
#include "units/combat.h"
#include "units/hits.h"
#include "units/projectiles.h"
#include "units/shot_trace.h"
#include "units/unit_removal.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "units/unit_grid.h"
#include "units/unit_queries.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/fog.h"
#include "world/sides.h"
#include "world/terrain.h"
#include "world/world.h"

namespace {

// Edits order, load and build queues in place, chooses patrol and sweep work, starts feature
// missions and frees units whose whiteout has ended. Queues are plain arrays with a count, so
// removing an entry means shifting the rest down. Functions that set a new goal or target directly
// finish by resetting the route, since the old path no longer fits. Name comparison and side
// palettes are independent helpers.
const UnitDef *DefOf(const Unit *u) { return u ? Units_GetDef(u->defIndex) : nullptr; }
bool Has(const UnitDef *d, uint32_t cap) { return d && (d->capabilities & cap); }
bool Moves(const UnitDef *d) { return d && d->maxvelocity > 0.0f; }

}  // namespace

// Drops the head of the load list and clears the loading state. With at least two entries the
// second becomes the target and the mission goes on; otherwise the mission ends.
void Units_PopTargetList(Unit *u)
{
    if (!u) return;
    const int n = std::min<int>(u->loadListCount, UNIT_LOAD_LIST_MAX);
    if (n > 0) {
        for (int i = 1; i < n; i++) u->loadList[i - 1] = u->loadList[i];
        u->loadListCount = uint8_t(n - 1);
    }
    u->transportSlot = -1;
    u->loadDelay = 0;
    u->loadWait = 0;
    if (n > 1) {
        u->targetSlot = u->loadList[0];
    } else {
        u->missionKind = MISSION_NONE;
        u->targetSlot = -1;
    }
    Units_ResetRouteState(u);
}

// Slots that are not finished transports are ignored, and the same transport listed twice still
// counts as one. Two different ones give -1.
int Units_SingleTransport(const int32_t *slots, int count)
{
    if (!slots) return -1;
    int found = -1;
    for (int i = 0; i < count; i++) {
        const Unit *u = Units_GetFinishedUnit(slots[i]);
        if (!u || !Has(DefOf(u), UNITCAP_TRANSPORT)) continue;
        if (found >= 0 && found != slots[i]) return -1;
        found = slots[i];
    }
    return found;
}

Unit *Units_GetFinishedUnit(int slot)
{
    Unit *u = Units_GetRecord(slot);
    return u && u->state == UNIT_ALIVE && !u->underConstruction ? u : nullptr;
}

// Patrol points rotate, so the route repeats without end. Going from A to B with C and D queued,
// the unit next heads from B to C with D and A queued. With no patrol order in front it simply
// turns back, from B to A.
void Units_NextPatrolLeg(Unit *u)
{
    if (!u) return;
    const int queued = std::min<int>(u->orderCount, UNIT_ORDER_MAX);
    // Only the unbroken run of patrol orders at the front rotates; orders after it keep their
    // places.
    int k = 0;
    while (k < queued && u->orders[k].type == UNIT_ORDER_PATROL) k++;
    int32_t nx = u->patrolFromX, nz = u->patrolFromZ;
    if (k > 0) {
        UnitOrder first = u->orders[0];
        nx = first.x;
        nz = first.z;
        for (int i = 1; i < k; i++) u->orders[i - 1] = u->orders[i];
        first.x = u->patrolFromX;
        first.z = u->patrolFromZ;
        first.repeat = 0;  // a resumed patrol's mark has done its work
        u->orders[k - 1] = first;
    }
    u->patrolFromX = u->goalX;
    u->patrolFromZ = u->goalZ;
    u->goalX = nx;
    u->goalZ = nz;
    Units_ResetRouteState(u);
}

namespace {

constexpr int kAssistCandidates = 256;
constexpr int kGridCell = 128;
constexpr int kGridCells = 128;

// Rounds down for negative values too: -1 / 128 gives -1, where plain division would give 0 and
// pick the wrong grid cell.
int FloorDiv(int64_t v, int d) { return int(v >= 0 ? v / d : -((-v + d - 1) / d)); }

bool IsHuman(const GameWorld *world, int owner)
{
    return world && owner >= 1 && owner <= LINEUP_SEATS && world->lineup.slots[owner - 1].kind == LINEUP_HUMAN;
}

}  // namespace

// Looks for a damaged or unfinished unit within sight, picks one at random and orders its repair,
// leaving a leash back to the patrol goal.
void Units_PatrolAssist(Unit *u, int slot, const UnitDef *def)
{
    if (!u || !def) return;
    const bool repairMode = Has(def, UNITCAP_REPAIR) || (Has(def, UNITCAP_BUILD) && def->workertime > 0);
    if (!repairMode && !Has(def, UNITCAP_BUILD)) return;
    const int64_t reach = def->sightdistance;
    if (reach <= 0) return;
    const bool human = IsHuman(World_Get(), u->owner);

    // Each wrapping grid cell is walked once, however far the sight reaches.
    const int cx0 = FloorDiv(u->x - reach, kGridCell), cz0 = FloorDiv(u->z - reach, kGridCell);
    // At most 128 columns and rows are walked. A wider range would wrap through the & 127 below
    // and list units twice, which would skew the random pick.
    const int cx1 = std::min(FloorDiv(u->x + reach, kGridCell), cx0 + kGridCells - 1);
    const int cz1 = std::min(FloorDiv(u->z + reach, kGridCell), cz0 + kGridCells - 1);
    int32_t found[kAssistCandidates];
    int count = 0;
    for (int row = cz0; row <= cz1 && count < kAssistCandidates; row++)
        for (int col = cx0; col <= cx1 && count < kAssistCandidates; col++)
            for (int s = Units_GridCellHead(row & 127, col & 127); s >= 0 && count < kAssistCandidates;
                 s = Units_GridNext(s)) {
                const Unit *c = Units_GetRecord(s);
                const UnitDef *cd = DefOf(c);
                // Moving and flying units are passed over, as are features and the unit itself.
                if (s == slot || !c || !cd || c->state != UNIT_ALIVE || c->airborne || c->speed != 0 || cd->isfeature)
                    continue;
                const int64_t dx = int64_t(c->x) - u->x, dz = int64_t(c->z) - u->z;
                if (dx * dx + dz * dz > reach * reach) continue;
                // Human players' units mend any damaged friend; others mend only those that cannot
                // move. Unfinished units are helped only for human players.
                const bool mend = !c->underConstruction && c->hp < c->maxHp && !Units_AreEnemies(u->owner, c->owner) &&
                                  repairMode && (human || !Moves(cd));
                const bool finish = c->underConstruction && human && Units_CanAssistBuild(slot, s);
                if (mend || finish) found[count++] = s;
            }
    if (count == 0) return;
    // The draw is made only when there is a candidate, so an empty search leaves the random
    // sequence untouched.
    const int pick = found[Rng_Below(count)];
    // Saved before the repair order, which may set a goal of its own; the leash below needs the
    // patrol's goal.
    const int32_t backX = u->goalX, backZ = u->goalZ;
    // This flag is global, so it is up for this one order and must be lowered before any other
    // order is given.
    UnitQueueKeepFlag = 1;
    const int taken = Units_OrderRepair(slot, pick);
    UnitQueueKeepFlag = 0;
    if (taken) {
        u->leashState = 2;
        u->leashX = backX;
        u->leashZ = backZ;
    }
}

// Continues an area sweep: finds the usable feature nearest the unit inside the order's rectangle,
// orders the unit there and puts the area order back at the front of the queue. 0 means that the
// sweep is over.
int Units_SweepNext(int slot, const UnitOrder *o)
{
    const Unit *u = Units_GetRecord(slot);
    const UnitDef *d = DefOf(u);
    GameWorld *world = World_Get();
    if (!o || !d || !world || !world->features) return 0;
    const bool raise = Has(d, UNITCAP_RESURRECT);
    const bool animate = Has(d, UNITCAP_ANIMATE) && d->animatetype[0];
    // The order's arrivalFacing holds the half size in cells of 16 units, width in the high byte
    // and depth in the low one: 0x0302 means 48 by 32 units either side of the centre.
    const int64_t halfW = (o->arrivalFacing >> 8) * 16, halfH = (o->arrivalFacing & 0xFF) * 16;
    const int64_t ax0 = o->x - halfW, ax1 = o->x + halfW, az0 = o->z - halfH, az1 = o->z + halfH;
    int best = -1;
    int64_t bestD = 0;
    int32_t bestX = 0, bestZ = 0;
    for (int i = 0; i < world->featureCount; i++) {
        const FeatureInstance &f = world->features[i];
        const FeatureDef *fd = Features_GetDef(f.definition);
        if (!fd || f.fade > 0) continue;
        if (!fd->reclaimable && !(raise && fd->resurrectable) && !(animate && fd->animatable)) continue;
        int w = 1, h = 1;
        Features_GetFootprint(world, i, &w, &h);
        const int64_t fx0 = int64_t(f.cellX) * 16, fz0 = int64_t(f.cellZ) * 16;
        // Any overlap of the footprint with the area is enough, but edges that merely touch do not
        // count.
        if (!(fx0 < ax1 && ax0 < fx0 + w * 16 && fz0 < az1 && az0 < fz0 + h * 16)) continue;
        int cx = f.x, cz = f.z;
        Features_GetCentre(world, i, &cx, &cz);
        if (world->lineup.lineOfSight && Fog_GetCell(world, u->owner, cx, cz) == 0) continue;
        const int64_t dx = int64_t(cx) - u->x, dz = int64_t(cz) - u->z;
        // Between equally near features the lower index wins, which keeps the choice the same on
        // every machine.
        if (best < 0 || dx * dx + dz * dz < bestD) {
            best = i;
            bestD = dx * dx + dz * dz;
            bestX = cx;
            bestZ = cz;
        }
    }
    if (best < 0) return 0;
    const FeatureInstance &f = world->features[best];
    // The feature's cell becomes an id with the top bit set: cell 5, 7 gives 0x80005007. Meeting
    // the id of the previous step again means that feature is still there, so the sweep stops
    // instead of repeating it forever.
    const uint32_t id = 0x80000000u | (uint32_t(f.cellX) << 12) | f.cellZ;
    if (id == o->targetHandle) return 0;
    if (!Units_OrderSweep(slot, bestX, bestZ, -1)) return 0;
    Unit *w = Units_GetRecord(slot);
    // The order o points to is read again here, so it must outlive Units_OrderSweep. A full queue
    // drops the area order, and the sweep ends after this feature.
    if (w->orderCount < UNIT_ORDER_MAX) {
        for (int i = w->orderCount; i > 0; i--) w->orders[i] = w->orders[i - 1];
        w->orders[0] = *o;
        w->orders[0].targetHandle = id;
        w->orderCount++;
    }
    return 1;
}

// Resurrection is tried before animation. Kind 0 is also reported when nothing is found, so
// callers must test the returned index first.
int Units_FindRaiseTarget(GameWorld *world, const UnitDef *d, int x, int z, int *outKind)
{
    int kind = 0, f = -1;
    if (Has(d, UNITCAP_RESURRECT)) f = Features_FindResurrectableAt(world, x, z);
    if (f < 0 && Has(d, UNITCAP_ANIMATE) && d->animatetype[0]) {
        f = Features_FindAnimatableAt(world, x, z);
        if (f >= 0) kind = 1;
    }
    if (outKind) *outKind = kind;
    return f;
}

// Closes the gap and zeroes the freed last entry; an index outside the queue changes nothing.
void Units_RemoveQueueEntry(Unit *u, int index)
{
    if (!u) return;
    const int n = std::min<int>(u->buildQueueCount, UNIT_BUILD_QUEUE_MAX);
    if (index < 0 || index >= n) return;
    for (int i = index + 1; i < n; i++) {
        u->buildQueueDefs[i - 1] = u->buildQueueDefs[i];
        u->buildQueueCounts[i - 1] = u->buildQueueCounts[i];
    }
    u->buildQueueDefs[n - 1] = 0;
    u->buildQueueCounts[n - 1] = 0;
    u->buildQueueCount = uint8_t(n - 1);
}

int Units_GetDefIndex(int slot)
{
    const Unit *u = Units_GetRecord(slot);
    return u && u->state == UNIT_ALIVE ? u->defIndex : -1;
}

void Units_StartFeatureMission(Unit *unit, GameWorld *world, int feature, int missionKind, int mode)
{
    if (!unit) return;
    int gx = unit->goalX, gz = unit->goalZ;
    // The goal is worked out before Units_ClearOrderState runs. If the centre cannot be found, the
    // unit's present goal is put back in case the call changed the outputs.
    if (Features_GetCentre(world, feature, &gx, &gz) != 0) {
        gx = unit->goalX;
        gz = unit->goalZ;
    }
    Units_ClearOrderState(unit);
    unit->missionKind = int16_t(missionKind);
    unit->targetSlot = -1;
    unit->buildTargetSlot = -1;
    unit->goalX = gx;
    unit->goalZ = gz;
    if (world && world->features && feature >= 0 && feature < world->featureCount) {
        // The feature is remembered by its cell, not by its index in the world's list.
        unit->featureTarget = int16_t(world->features[feature].cellX);
        unit->featureTarget2 = int16_t(world->features[feature].cellZ);
    }
    unit->featureMissionCounters[0] = unit->featureMissionCounters[1] = 0;
    unit->raiseMode = uint8_t(mode);
    Units_ResetRouteState(unit);
    // The walk starts last, when goal, mission and route state are all in place.
    Units_StartWalk(unit);
}

// Counts the timer down and acts in the same call that brings it to 0, or at once if it was never
// set.
void Units_FinishWhiteout(Unit *u, int slot)
{
    if (!u) return;
    if (u->whiteoutTimer > 0) u->whiteoutTimer--;
    if (u->whiteoutTimer > 0) return;
    // The slot is freed only after the death weapon and the corpse.
    Units_FireDeathWeapon(u, slot);
    // The death weapon may change the unit's state; only one still dying is cleaned up here.
    if (u->state != UNIT_DYING) return;
    Corpses_LeaveForDeath(u);
    if (u->script) {
        Qsb_EngineDelete(u->script);
        u->script = nullptr;
    }
    Units_NoteUnitGone(u);
    u->state = UNIT_FREE;
    fprintf(stderr, "Units_TickEngines: unit %d despawned (whiteout done)\n", slot);
}

int32_t Units_GroundHeightCallback(void *world, int32_t x, int32_t z)
{
    return Terrain_GetHeight(static_cast<GameWorld *>(world), x, z);
}

// Ignores the case of ASCII letters only. NULL sorts before any name and equals another NULL, and
// a prefix sorts before the longer name.
int Units_CompareNames(const char *a, const char *b)
{
    if (!a || !b) return a == b ? 0 : a ? 1 : -1;
    auto up = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    for (;; a++, b++) {
        const int d = up((unsigned char)*a) - up((unsigned char)*b);
        if (d != 0 || !*a) return d;
    }
}

const uint32_t *Mesh_GetSidePalette(const char *side)
{
    if (!VFS_IsReady() || !UI_GetPixelFormat()) return nullptr;
    // A NULL or unknown side uses the first side's palette.
    int index = side ? Sides_FindByPrefix(side) : -1;
    if (index < 0) index = 0;
    const SideRecord *record = Sides_Get(index);
    if (!record || !record->palette[0]) return nullptr;
    char name[sizeof record->palette + 4];
    snprintf(name, sizeof name, "%s", record->palette);
    // A four-character extension ("." and three) is the picture's: ".pcx".
    char *dot = strrchr(name, '.');
    // "side.pal" becomes "side.pcx", which fits because the length does not change. Names with a
    // longer or shorter extension are passed on as they are.
    if (dot && strlen(dot) == 4) snprintf(dot, 5, ".pcx");
    const MeshAtlasCalls *calls = Mesh_AtlasCalls();
    return calls && calls->paletteColors ? calls->paletteColors(name) : nullptr;
}
