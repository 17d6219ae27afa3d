// Stand-in until the combat module is built: references among units are
// erased from the table's own link fields only.
#include "units/unit_removal.h"

#include "units/ai_hooks.h"
#include "units/footprints.h"
#include "units/qsb_vm.h"
#include "units/unit_table.h"

void Units_ForgetSlot(int slot)
{
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; s++) {
        Unit &u = units[s];
        if (u.state == UNIT_FREE) continue;
        if (u.targetSlot == slot) u.targetSlot = -1;
        if (u.buildTargetSlot == slot) u.buildTargetSlot = -1;
        if (u.carrierSlot == slot) u.carrierSlot = -1;
        if (u.transportSlot == slot) u.transportSlot = -1;
        for (WeaponState &w : u.weapons) {
            if (w.burstTarget == slot) w.burstTarget = -1;
            if (w.aimTarget == slot) w.aimTarget = -1;
            if (w.scriptTarget == slot) w.scriptTarget = -1;
        }
        int kept = 0;
        for (int i = 0; i < u.loadListCount; i++)
            if (u.loadList[i] != slot) u.loadList[kept++] = u.loadList[i];
        u.loadListCount = uint8_t(kept);
    }
    Units_AiForgetUnit(slot);
}

void Units_Remove(int slot)
{
    Unit *u = Units_GetRecord(slot);
    if (!u || u->state == UNIT_FREE) return;
    if (u->footprintMarked) Units_UnmarkFootprint(slot);
    if (u->script) Qsb_EngineDelete(u->script);
    u->script = nullptr;
    u->state = UNIT_FREE;
}
