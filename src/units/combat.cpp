// Stand-in until the combat rules are built: the plain reach test.
#include "units/combat.h"

#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "units/weapon_rules.h"

int Units_CanEngage(const Unit *u, const UnitDef *def, const Unit *target)
{
    if (!u || !def || !target) return 0;
    int slot = u->weaponSlot < def->weaponCount ? u->weaponSlot : 0;
    return Units_WeaponSlotInRange(u, def, slot, target);
}
void Units_RemoveAbandonedFrame(int) {}

int Units_CurrentWeaponSlot(const Unit *u, const UnitDef *d)
{
    return u && d && u->weaponSlot < d->weaponCount ? u->weaponSlot : 0;
}
