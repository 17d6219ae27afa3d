// Ownership changes, elimination and script re-creation. Part of the
// simulation: everything runs in slot order.
#include "units/death.h"
#include "units/ownership.h"

#include <cstdio>

#include "units/mesh.h"
#include "units/buildables.h"
#include "units/movement.h"
#include "units/footprints.h"
#include "units/qsb_vm.h"
#include "units/selection.h"
#include "units/spawn.h"
#include "units/unit_api.h"
#include "units/transport.h"
#include "units/construction.h"
#include "units/unit_queries.h"
#include "units/unit_defs.h"
#include "units/unit_removal.h"
#include "units/unit_table.h"
#include "world/mana.h"
#include "world/world.h"

namespace {

// A carried unit leaves its carrier: the carrier's cargo counts drop.
void LeaveCarrier(Unit &c)
{
    // The carrier may already be gone; then only the link is cut. Both totals stop at zero: a
    // cargoSize of 5 less a unit of size 3 leaves 2, less one of size 7 leaves 0. The unit's state
    // is left to the caller.
    if (Unit *t = Units_GetRecord(c.carrierSlot); t && t->state != UNIT_FREE) {
        const int size = Units_TransportedSize(c.defIndex);
        t->cargoCount = int16_t(t->cargoCount > 0 ? t->cargoCount - 1 : 0);
        t->cargoSize = int16_t(t->cargoSize > size ? t->cargoSize - size : 0);
    }
    c.carrierSlot = -1;
}

}  // namespace

// Makes a new unit for the new owner and removes the old one, so the unit changes slot and callers
// must go on with the returned one. Only the fields copied below survive; mission, target and
// queue are not among them.
int Units_TransferOwnership(int unit, int newPlayer)
{
    Unit *old = Units_GetRecord(unit);
    if (!old || old->state != UNIT_ALIVE || old->owner == newPlayer) return -1;
    const Unit kept = *old;

    // The old unit still stands on the spot, so its footprint is lifted first or it would block
    // its own replacement. If the spawn fails the footprint and occupancy are put back, and the
    // old unit stays in play.
    Units_UnmarkFootprint(unit);
    const int slot = Units_SpawnRotated(kept.defIndex, newPlayer, unsigned(Units_GetPlayerColour(newPlayer)), kept.x,
                                        kept.z, kept.rotation);
    if (slot < 0) {
        Units_MarkFootprint(unit);
        Units_UpdateMobileOccupancy(unit);
        return -1;
    }
    Unit &u = *Units_GetRecord(slot);
    u.heading = kept.heading;
    u.pitch = kept.pitch;
    u.roll = kept.roll;
    // The new unit's maximum may be lower than the old health.
    u.hp = kept.hp < u.maxHp ? kept.hp : u.maxHp;
    u.attackPercent = kept.attackPercent;
    u.armorPercent = kept.armorPercent;
    u.underConstruction = kept.underConstruction;
    u.workFraction = kept.workFraction;
    u.lift = kept.lift;
    u.airborne = kept.airborne;
    // The spawn ran before the airborne flag was copied, so the occupancy is brought up to date
    // afterwards.
    if (u.airborne) Units_UpdateMobileOccupancy(slot);

    // Asked while the old unit and its cargo still exist, because the next two calls destroy what
    // the answer depends on. The elimination check waits until the old unit is gone.
    const int commander = Units_IsOrCarriesMonarch(Units_GetRecord(unit), unit);
    Transport_KillCargo(Units_GetRecord(unit), unit);
    Units_Remove(unit);
    if (commander) Units_CheckMonarchElimination(Units_GetRecord(unit), unit);
    return slot;
}

// Gives the target's side of the rule only. Whether the two players are enemies is not asked here;
// Units_OrderCapture gets that from the attack order.
int Units_MayBeTakenOver(int unit, int newPlayer)
{
    const Unit *u = Units_GetRecord(unit);
    const UnitDef *d = u && u->state == UNIT_ALIVE ? Units_GetDef(u->defIndex) : nullptr;
    if (!d || u->owner == newPlayer || d->bmcode == 0 || d->commander || u->underConstruction || d->cantbecaptured)
        return 0;
    return 1;
}

void Units_EliminatePlayer(int player, int sparedSlot)
{
    if (player < 1 || player > 8) return;
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; s++) {
        Unit &u = units[s];
        // A sparedSlot of -1 matches no slot, so nothing is spared.
        if (s == sparedSlot || u.state == UNIT_FREE || u.owner != player) continue;
        // A carrier of another player must not keep counting the unit.
        if (u.state == UNIT_CARRIED) LeaveCarrier(u);
        // The units are removed directly, not put through Units_Kill as in Units_KillPlayerUnits.
        Units_Remove(s);
    }
    if (GameWorld *world = World_Get()) world->seatTallies[player].defeated = 1;
    if (player == Units_GetLocalPlayer()) Units_ClearSelection();
    fprintf(stderr, "Units: player %d eliminated\n", player);
}

int Units_KillPlayerUnits(int player)
{
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    // Player 0 stands for all players.
    auto owned = [&](const Unit &u) { return player == 0 || u.owner == player; };
    // Every carried unit is set down first, so that a transport in a lower
    // slot cannot take its cargo along before the cargo's own death.
    for (int s = 0; s < count; s++) {
        Unit &u = units[s];
        if (u.state != UNIT_CARRIED || !owned(u)) continue;
        if (const Unit *t = Units_GetRecord(u.carrierSlot); t && t->state != UNIT_FREE) {
            // The cargo is set down where its carrier stands; if the carrier is gone it keeps its
            // last position.
            u.x = t->x;
            u.z = t->z;
        }
        LeaveCarrier(u);
        u.state = UNIT_ALIVE;
    }
    int killed = 0;
    for (int s = 0; s < count; s++) {
        Unit &u = units[s];
        // The state is read afresh for each slot, so a unit that an earlier death in this loop
        // took along is neither killed nor counted twice.
        if (u.state != UNIT_ALIVE || !owned(u)) continue;
        u.hp = 0;
        Units_Kill(&u, s, 0);
        killed++;
    }
    return killed;
}

// Answers -1 for a missing unit or def, the binding's own result when that is zero or less, and
// otherwise the number of active threads.
int Units_InitScript(int unit)
{
    Unit *u = Units_GetRecord(unit);
    if (!u) return -1;
    if (u->script) Qsb_EngineDelete(u->script);
    // Cleared before the early returns below, so the unit never keeps a pointer to the deleted
    // engine.
    u->script = nullptr;
    UnitDef *d = Units_GetDef(u->defIndex);
    if (!d) return -1;
    // Must come before the mesh is baked, which uses the colour.
    if (u->colour > 11) u->colour = 0;
    ensure_mesh_baked(d, u->colour);
    const int bound = Units_BindScript(u, 0);
    if (bound <= 0) return bound;
    return Qsb_ActiveThreadCount(u->script);
}

void Units_RecountScriptThreads(int unit)
{
    Unit *u = Units_GetRecord(unit);
    if (u) Qsb_AdoptRestoredThreads(u->script);
}

void Units_UpdateVethriteTotals(GameWorld *world)
{
    if (!world) return;
    // Indexed by player number 1 to 8; entry 0 stays unused.
    int32_t storage[9] = {};
    float income[9] = {};
    bool hasUnits[9] = {};
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; s++) {
        const Unit &u = units[s];
        // Carried units still count, unfinished ones do not.
        if ((u.state != UNIT_ALIVE && u.state != UNIT_CARRIED) || u.underConstruction) continue;
        if (u.owner < 1 || u.owner > 8) continue;
        const UnitDef *d = Units_GetDef(u.defIndex);
        if (!d) continue;
        storage[u.owner] += d->vethritestorage;
        hasUnits[u.owner] = true;
        income[u.owner] += Units_FeatureIncome(world, &u, d);
    }
    // A player who has just lost the last unit still has storage on record and must be written
    // once more, with zeros. Players with neither units nor storage are left alone.
    for (int p = 1; p <= 8; p++)
        if (hasUnits[p] || Mana_GetStorage(world->manaPools, p) > 0)
            Mana_SetStorageAndIncome(world->manaPools, p, storage[p], income[p]);
}
