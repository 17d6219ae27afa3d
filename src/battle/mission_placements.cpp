// The units a mission header places at the start.
#include <cstdio>

#include "battle/mission.h"
#include "battle/mission_script.h"
#include "units/factory.h"
#include "units/orders.h"
#include "units/placement.h"
#include "units/spawn.h"
#include "units/unit_api.h"
#include "units/unit_defs.h"
#include "world/world.h"

// Spawns one placed unit, then sets its heading, health, mana, name and first orders. An unknown
// type, a player outside 1..MISSION_PLAYERS or a cell off the map is logged and skipped with -1,
// before anything is spawned. On success it returns the slot.
int Mission_SpawnPlacement(const MissionPlacement *p)
{
    const GameWorld *w = World_Get();
    if (!p || !w) return -1;
    const int def = Units_FindDefByName(p->unitType);
    if (def < 0) {
        fprintf(stderr, "LS_FINALIZE: missing mission unit def '%s' in %s; skipping\n", p->unitType, p->section);
        return -1;
    }
    if (p->player < 1 || p->player > MISSION_PLAYERS) {
        fprintf(stderr, "LS_FINALIZE: mission unit '%s' in %s is for player %d; skipping\n", p->unitType, p->section,
                p->player);
        return -1;
    }
    // Cells become world units in 64 bits, so a huge cell number can't wrap round and pass the map
    // check; cell 10 gives 160.
    const int64_t x = int64_t(p->x) * 16, z = int64_t(p->z) * 16;
    if (x < 0 || z < 0 || x >= w->mapWidth || z >= w->mapHeight) {
        fprintf(stderr, "LS_FINALIZE: mission unit '%s' in %s lies off the map at cell (%d, %d); skipping\n",
                p->unitType, p->section, p->x, p->z);
        return -1;
    }
    int px = int(x), pz = int(z);
    Units_AlignDefPosition(def, 0, &px, &pz);
    const int slot = Units_SpawnUncapped(def, p->player, unsigned(Units_GetPlayerColour(p->player)), px, pz);
    if (slot < 0) return -1;
    Units_SetHeading(slot, Mission_AngleToHeading(p->angle));
    Units_SetHealthPercent(slot, p->healthPercent);
    float mana = 0, maximum = 0;
    // Mana is given as a share of the maximum: 50 percent of 200 sets 100.
    if (Units_GetMana(slot, &mana, &maximum)) Units_SetMana(slot, float(p->manaPercent) * maximum / 100.0f);
    if (p->ident[0]) Mission_BindNamedUnit(p->ident, slot);
    Mission_SetUnitOrders(slot, p->initialOrders);
    return slot;
}
