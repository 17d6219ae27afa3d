// "battle_map": the kit battle map loaded through the whole loading
// sequence for two human seats, three more kit units beside each monarch,
// scripted orders of both seats for 3,000 ticks.
#include "battle/loading.h"
#include "datakit/battle_map.h"
#include "determinism/scenarios.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/world.h"

static int Run(DetChain *chain, std::string *err)
{
    DetGame game(KitBattle_Files());
    if (!game.ok()) {
        *err = "The kit game folder could not be mounted.";
        return -1;
    }
    if (Det_CreateKitBattle(90210, 500, err) != 0) return -1;
    Loading_ResetState();
    Loading_RunAll(nullptr);
    GameWorld *w = World_Get();
    int rc = w && w->ready && !w->battleOver ? 0 : -1;
    if (rc != 0) *err = "The kit battle map did not load into a battle.";
    // Three more units beside each monarch (slots 0 and 1 after loading).
    static const char *const kinds[] = {"BUILDER", "SWORD", "ARCHER"};
    for (int seat = 1; seat <= 2 && rc == 0; ++seat) {
        const Unit *monarch = Units_GetRecord(seat - 1);
        for (int k = 0; k < 3 && monarch; ++k) {
            const std::string name = std::string(seat == 1 ? "SEL" : "VRN") + kinds[k];
            if (Units_Spawn(Units_FindDefByName(name.c_str()), seat, unsigned(seat - 1), monarch->x + 48 * (k + 1),
                            monarch->z) < 0)
                rc = -1;
        }
        if (rc != 0) *err = "A kit unit could not be spawned.";
    }
    if (rc == 0) Det_RunTicks(3000, [](int t) { Det_ScriptedOrders(t, 4); }, chain);
    World_Destroy(nullptr);
    return rc;
}

static const int registered = Det_Register({"battle_map", "the kit battle map through the loading sequence", Run});
