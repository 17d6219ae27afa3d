/*
 * Takes a live unit out of play in one pass: cargo first, then selection and grid, then targets,
 * route and timers. The script decides the end. Without one the slot is freed and the death weapon
 * fired here; with one the unit is left dying, its corpse level already read.
 */
#include "units/death.h"

#include <cstdio>

#include "units/footprints.h"
#include "units/movement.h"
#include "units/qsb_vm.h"
#include "units/script_events.h"
#include "units/selection.h"
#include "units/aiming.h"
#include "units/auras.h"
#include "units/combat.h"
#include "units/hits.h"
#include "units/projectiles.h"
#include "units/shot_trace.h"
#include "units/transport.h"
#include "units/construction.h"
#include "units/unit_defs.h"
#include "units/unit_removal.h"
#include "units/unit_table.h"
#include "world/world.h"

void Units_Kill(Unit *u, int slot, int causeFlag)
{
    if (!u || u->state != UNIT_ALIVE) return;
    const UnitDef *d = Units_GetDef(u->defIndex);
    // Asked while the cargo is still aboard, as a carried monarch counts too; the answer is used
    // at the very end.
    const bool monarch = Units_IsOrCarriesMonarch(u, slot) != 0;
    Transport_KillCargo(u, slot);
    u->cargoCount = 0;
    u->cargoSize = 0;
    Units_RemoveFromSelection(slot);
    u->deathWeaponRequest = causeFlag && !u->underConstruction && d && (d->deathWeaponBits & 1) ? 1 : 0;
    Units_UnmarkFootprint(slot);
    GameWorld *world = World_Get();
    if (world && u->owner >= 1 && u->owner <= 8) ++world->seatTallies[u->owner].losses;

    u->targetSlot = -1;
    u->missionKind = 0;
    u->buildTargetSlot = -1;
    u->attackOrigin = 0;
    u->speed = 0;
    u->speedPerTick = 0;
    u->moveRateBand = 0;
    u->turnDirection = 0;
    Units_ResetRouteState(u);
    u->corpseLevel = 0;
    u->stunTimer = 0;
    u->missionTimer = 0;  // counts the ticks of dying

    if (!u->script) {
        Units_NoteUnitGone(u);
        // Freed before the weapon fires, so a blast that comes back to this slot stops at the
        // state test.
        u->state = UNIT_FREE;
        Units_FireDeathWeapon(u, slot);
    } else {
        Qsb_StopAllThreads(u->script);
        // Cleared so that a thread found below is one started by this death.
        u->killedThread = UNIT_NO_THREAD;
        u->state = UNIT_DYING;
        Units_OnActivityChange(u, 4);
        if (!u->underConstruction && u->killedThread != UNIT_NO_THREAD && u->script) {
            const int thread = u->killedThread;
            Qsb_RunThreadNow(u->script, thread);
            int32_t level = 0;
            // Only the low four bits count: 18 gives level 2.
            u->corpseLevel = Qsb_GetThreadLocal(u->script, thread, 1, &level) ? uint8_t(level & 15) : 0;
        }
    }
    fprintf(stderr, "Units: unit %d killed (HP=%d)\n", slot, u->hp);
    if (monarch) Units_CheckMonarchElimination(u, slot);
}
