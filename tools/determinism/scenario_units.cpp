// "units_skirmish": four kit units a seat on the kit battle map's terrain,
// the world set up by hand (no loading sequence), scripted orders for
// 3,000 ticks.
#include <cstring>

#include "battle/orders.h"
#include "datakit/battle_map.h"
#include "determinism/scenarios.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/mana.h"
#include "world/maplist.h"
#include "world/wind.h"
#include "world/world.h"

static int Run(DetChain *chain, std::string *err)
{
    // Declared first so that it is destroyed last: World_Destroy at the end still runs with the
    // game folder mounted.
    DetGame game(KitBattle_Files());
    if (!game.ok()) {
        *err = "The kit game folder could not be mounted.";
        return -1;
    }
    if (Det_CreateKitBattle(4242, 2000, err) != 0) return -1;
    GameWorld *w = World_Get();
    // This fails when there is no current world, so w can be used without a check once rc is 0.
    int rc = Det_LoadKitBattleWorld(err);
    if (rc == 0) {
        static const char *const kinds[] = {"MONARCH", "BUILDER", "SWORD", "ARCHER"};
        for (int seat = 1; seat <= 2; ++seat) {
            Mana_AddStorage(w->manaPools, seat, 1000, 5.0f);
            for (int k = 0; k < 4; ++k) {
                const std::string name = std::string(seat == 1 ? "SEL" : "VRN") + kinds[k];
                // Seat 1 stands at x 300, 340, 380, 420 on z 300, and seat 2 at 1200, 1160, 1120,
                // 1080 on z 950, so the archers are the nearest to the other seat.
                const int x = seat == 1 ? 300 + 40 * k : 1200 - 40 * k, z = seat == 1 ? 300 : 950;
                if (Units_SpawnUncapped(Units_FindDefByName(name.c_str()), seat, unsigned(seat), x, z) < 0) rc = -1;
            }
        }
        if (rc != 0) *err = "A kit unit could not be spawned.";
        // Fog was set up before a unit existed, so each seat's view is brought up to date before
        // the first tick.
        for (int seat = 1; seat <= 2; ++seat) Fog_Update(w, seat);
    }
    if (rc == 0) Det_RunTicks(3000, [](int t) { Det_ScriptedOrders(t, 4); }, chain);
    World_Destroy(nullptr);
    return rc;
}

static const int registered = Det_Register({"units_skirmish", "four kit units a seat, scripted orders", Run});
