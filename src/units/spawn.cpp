// Unit spawning. Part of the simulation: the same table and the same calls
// give the same slots and handles on every machine.
#include "units/spawn.h"

#include <algorithm>
#include <cstring>

#include "core/rng.h"
#include "units/footprints.h"
#include "units/mesh.h"
#include "units/movement.h"
#include "units/qsb_vm.h"
#include "units/script_effects.h"
#include "units/script_host.h"
#include "units/unit_defs.h"
#include "units/unit_grid.h"
#include "units/unit_removal.h"
#include "units/unit_table.h"
#include "world/moveclass.h"
#include "world/world.h"

namespace {

int g_Uncapped;
// This flag and the rotation below stay in force for later spawns until their setters are called
// again; Units_Spawn does not reset them.
int g_Nanoframe;
int g_Rotation;

// Carried units count as owned, so loading units into a transport does not make room under a
// limit.
bool Owned(const Unit &u, int player) { return u.owner == player && (u.state == UNIT_ALIVE || u.state == UNIT_CARRIED); }

// A loaded mission's positive maximum replaces the lineup's limit. Units_Spawn treats a result of
// 0 or less as no limit.
int UnitLimit(GameWorld *world)
{
    if (Mission_IsLoaded(&world->mission) && world->mission.maxUnits > 0) return world->mission.maxUnits;
    return world->lineup.unitLimit;
}

}  // namespace

// Collects the piece names in node order, builds an instance over the def's script and attaches it
// to the unit. The old script pointer is overwritten, so an earlier instance has to be released
// first.
int Units_BindScript(Unit *u, int runCreate)
{
    const UnitDef *d = u ? Units_GetDef(u->defIndex) : nullptr;
    if (!d || !d->script) return 0;
    const char *names[MESH_MAX_PIECES];
    int nodes = 0;
    const BakedMesh *mesh = u->colour < UNITDEF_COLOURS ? d->bakedMeshes[u->colour] : nullptr;
    if (mesh && mesh->pieceCount > 0) {
        nodes = std::min<int>(mesh->pieceCount, MESH_MAX_PIECES);
        for (int i = 0; i < nodes; i++) names[i] = mesh->pieces[i].name;
    } else if (!d->objectname[0]) {
        nodes = std::min<int>(d->script->pieceCount, MESH_MAX_PIECES);
        for (int i = 0; i < nodes; i++) names[i] = d->script->pieceNames[i];
    } else {
        return 0;  // the model did not bake: the scripts would move nothing
    }
    QsbEngine *e = Qsb_EngineNew();
    if (!e) return -1;
    if (Qsb_EngineInit(e, d->script, nodes, names) != 0) {
        Qsb_EngineDelete(e);
        return -1;
    }
    // Must be set before the host is installed, because Units_InstallScriptHost does nothing for a
    // unit without an instance. From here on the unit holds the engine.
    u->script = e;
    Units_InstallScriptHost(u);
    if (!runCreate) return 1;
    Qsb_StartScript(e, "Create", nullptr, 0);
    Qsb_RunReady(e);
    int longest = 0;
    for (int w = 0; w < std::min(d->weaponCount, 3); w++) longest = std::max(longest, d->weapons[w].reloadTicks / 2);
    // The longest half reload among the first three weapons, rescaled: 90 reload ticks halve to
    // 45, and 45 * 1000 / 30 gives 1500. The 64-bit product avoids overflow.
    int32_t arg = int32_t(int64_t(longest) * 1000 / 30);
    // Reads the pointer from the unit again, because "Create" has run in between and may have
    // called back into the host.
    if (u->script) Qsb_StartScript(u->script, "SetMaxReloadTime", &arg, 1);
    return 1;
}

void Units_SetSpawnNanoframe(int flag) { g_Nanoframe = flag ? 1 : 0; }
// Keeps the low two bits, so 4 wraps to 0 and -1 to 3.
void Units_SetSpawnRotation(int rotation) { g_Rotation = rotation & 3; }

void Units_InstallScriptHost(Unit *u)
{
    if (!u || !u->script) return;
    Qsb_SetHost(u->script, u, QsbHost_GetUnitValue, QsbHost_CallFunction);
    Qsb_SetSetValueFn(u->script, QsbHost_SetValue);
    Qsb_SetSoundFn(u->script, QsbHost_PlaySound);
    Qsb_SetEmitSfxFn(u->script, QsbHost_EmitSfx);
    // This one takes no engine, unlike the other setters: the explode callback is shared by the
    // script instances.
    Qsb_SetExplodeFn(QsbHost_Explode);
    Qsb_SetRandomFn(u->script, Rng_BelowCallback);
}

int Units_CountOf(int player, int def)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    int n = 0;
    for (int s = 0; s < count; s++)
        if (Owned(units[s], player) && (def < 0 || units[s].defIndex == def)) n++;
    return n;
}

// A totalallowed of 0 means no limit, a negative one forbids the def altogether, and a positive
// one is compared with the units the player owns now.
int Units_DefLimitReached(int player, int def)
{
    const UnitDef *d = Units_GetDef(def);
    if (!d || d->totalallowed == 0) return 0;
    if (d->totalallowed < 0) return 1;
    return Units_CountOf(player, def) >= d->totalallowed;
}

// Lifts just the per-player limit; the mission bar and totalallowed still apply. The flag is
// cleared after the call so that later spawns are capped again.
int Units_SpawnUncapped(int def, int player, unsigned colour, int x, int z)
{
    g_Uncapped = 1;
    int slot = Units_Spawn(def, player, colour, x, z);
    g_Uncapped = 0;
    return slot;
}

// Settles refusals first, then picks a slot, clears out its previous occupant, fills the record,
// and last enters it in the grid, the footprints and the script host. A refused spawn leaves the
// table untouched.
int Units_Spawn(int def, int player, unsigned colour, int x, int z)
{
    UnitDef *d = Units_GetDef(def);
    if (!d) return -1;
    GameWorld *world = World_Get();
    bool refused = d->barredByMission != 0;
    if (!refused && !g_Uncapped && world) {
        int limit = UnitLimit(world);
        refused = limit > 0 && Units_CountOf(player, -1) >= limit;
    }
    if (!refused) refused = Units_DefLimitReached(player, def);
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    int slot = -1;
    // The lowest free slot is reused first, and the table grows only when there is none. This
    // fixed choice gives the same slot on each machine.
    for (int s = 0; !refused && s < count && slot < 0; s++)
        if (units[s].state == UNIT_FREE) slot = s;
    if (!refused && slot < 0 && count < UNIT_MAX) slot = count;
    if (refused || slot < 0) {
        Units_CountSpawnFailure();
        return -1;
    }

    if (colour > 11) colour = 0;
    // Has to come before Units_BindScript, which takes the piece names from the baked mesh of this
    // colour.
    ensure_mesh_baked(d, int(colour));
    if (slot < count) {
        Units_ForgetSlot(slot);
        // The old footprint is unmarked while the record still describes it; the memset below
        // wipes that data.
        if (units[slot].footprintMarked) Units_UnmarkFootprint(slot);
    } else {
        Units_SetHighWater(count + 1);
    }
    Unit *u = &units[slot];
    // Deleted before the memset, which would otherwise lose the only pointer here to the old
    // engine.
    if (u->script) Qsb_EngineDelete(u->script);
    memset(u, 0, sizeof *u);
    u->handle = Units_TakeNextHandle();
    if (u->handle) {
        if (UnitHandleMap_Count() >= UNIT_HANDLE_MAP_REBUILD_AT) UnitHandleMap_Rebuild();
        UnitHandleMap_Insert(u->handle, slot);
    }

    u->x = x;
    u->z = z;
    u->heading = 3.1415927f;
    u->maxHp = d->maxdamage < 1 ? 100 : d->maxdamage;
    u->hp = g_Nanoframe ? 1 : u->maxHp;
    u->underConstruction = uint8_t(g_Nanoframe);
    u->maxMana = d->maxmana < 1 ? 0.0f : float(d->maxmana);
    u->patrolFromX = x;
    u->patrolFromZ = z;
    // After the memset these fields would read 0, which is a valid slot, so "none" has to be
    // written as -1.
    u->targetSlot = -1;
    u->featureTarget = u->featureTarget2 = -1;
    u->buildTargetSlot = u->carrierSlot = -1;
    u->transportSlot = -1;
    u->cloakWanted = d->init_cloaked;
    u->defIndex = uint16_t(def);
    u->owner = uint8_t(player);
    u->colour = uint8_t(colour);
    u->state = UNIT_ALIVE;
    // A def's own standing order is used when it has one and it is at most 2; otherwise the unit
    // starts with 2.
    u->standingOrder = d->hasStandingUnitOrder && d->standingUnitOrder <= 2 ? d->standingUnitOrder : 2;
    u->armorPercent = u->attackPercent = 100;
    u->auraA = u->auraB = 1.0f;
    u->walkThread = u->killedThread = u->buildThread = UNIT_NO_THREAD;
    u->moveRateBand = 255;
    for (WeaponState &w : u->weapons) {
        w.burstTarget = -1;
        w.aimThread = 255;
        w.aimTarget = -1;
        w.scriptTarget = -1;
    }
    Units_ResetRouteState(u);
    Units_GridAddPending(slot);
    Units_GridNoteOwner(slot);

    // The range check keeps the index within the seats being tallied. Refused spawns have already
    // returned, so they are not counted as built.
    if (world && player >= 1 && player <= 8 && !d->isfeature) world->seatTallies[player].unitsBuilt++;

    int fw = 1, fh = 1;
    if (world) Units_GetDefFootprintCells(def, &fw, &fh);
    u->footprintW = uint8_t(fw);
    u->footprintH = uint8_t(fh);
    if (g_Rotation) {
        u->rotation = uint8_t(g_Rotation);
        u->heading = Units_DefRotationHeading(def, g_Rotation);
    }
    Units_MarkFootprint(slot);
    Units_UpdateMobileOccupancy(slot);
    // Comes last because "Create" runs inside it and can query the unit through the host, which
    // needs the finished record. The result is ignored: a unit without a script is still a valid
    // spawn.
    Units_BindScript(u, 1);
    return slot;
}
