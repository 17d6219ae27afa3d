// Stand-in until the weapon module is built: only the name and the type.
#include "units/weapon_defs.h"

#include "core/kvt.h"
#include "core/text.h"

void Units_ParseWeapon(KvtReader *reader, WeaponDef *out)
{
    Text_Copy(out->name, sizeof out->name, Kvt_GetString(reader, "name", ""));
    Text_Copy(out->type, sizeof out->type, Kvt_GetString(reader, "type", ""));
    Kvt_Leave(reader);
}
