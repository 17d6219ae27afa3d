// "units_battle": two seats of ten melee and ten ranged kit units fight on
// a flat map for 3,000 ticks, without orders (the computer seats hunt).
#include <cstring>

#include "core/mem.h"
#include "datakit/trq.h"
#include "datakit/battle_units.h"
#include "determinism/scenarios.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/lineup.h"
#include "world/trq.h"
#include "world/wind.h"
#include "world/world.h"

static int Run(DetChain *chain, std::string *err)
{
    DetGame game(KitBattleUnits_Files());
    if (!game.ok()) {
        *err = "The kit game folder could not be mounted.";
        return -1;
    }
    BattleLineup lineup;
    Lineup_SetDefaults(&lineup);
    lineup.seed = 20261214;
    lineup.unitLimit = 2000;
    // Just these two slots are changed; the others keep what Lineup_SetDefaults gave them.
    for (int i = 0; i < 2; ++i) {
        lineup.slots[i].kind = LINEUP_COMPUTER;
        lineup.slots[i].difficulty = 1;
        lineup.slots[i].team = i + 1;
    }
    if (World_Create(nullptr, &lineup, "kit", nullptr) != 0) {
        *err = "The world could not be created.";
        return -1;
    }
    GameWorld *w = World_Get();
    KitTrqDesc flat;
    flat.width = flat.height = 256;
    flat.heights.assign(size_t(256) * 256, 40);
    const std::vector<uint8_t> bytes = KitTrq_Build(flat);
    uint8_t *copy = static_cast<uint8_t *>(Mem_Alloc(bytes.size()));
    std::memcpy(copy, bytes.data(), bytes.size());
    static const uint32_t palette[256] = {};
    // The steps run in this order and stop at the first failure. The counts are exact: a kit
    // folder that gains or loses a unit or feature definition fails here instead of quietly
    // playing another battle.
    int rc = TRQ_LoadBytes(&w->terrainMap, "flat.trq", copy, uint32_t(bytes.size()), palette) == 0 &&
                     Units_LoadDefs(0) == 4 && Features_LoadAll() == 2
                 ? 0
                 : -1;
    if (rc == 0) {
        // Each terrain cell counts 16 map units, so a width of 256 cells gives 4096.
        w->mapWidth = w->terrainMap.width * 16;
        w->mapHeight = w->terrainMap.height * 16;
        w->viewWidth = 640;
        w->viewHeight = 480;
        Wind_Init(w, 100, 2000);
        const int melee = Units_FindDefByName(KIT_FIGHT_MELEE), ranged = Units_FindDefByName(KIT_FIGHT_RANGED);
        for (int seat = 1; seat <= 2 && rc == 0; ++seat)
            for (int i = 0; i < 10; ++i) {
                // The ranged rows stand at x 1600 and 2020, the melee rows 60 further in at 1660
                // and 1960, which leaves 300 between the melee rows. Each row runs from z 1700 to
                // 2132 in steps of 48.
                const int x = seat == 1 ? 1600 : 2020, z = 1700 + i * 48;
                // Melee spawns before ranged for each i. Keep this order: it decides the order in
                // which units are created, and a changed order can change the recorded chain.
                if (Units_SpawnUncapped(melee, seat, unsigned(seat), x + (seat == 1 ? 60 : -60), z) < 0 ||
                    Units_SpawnUncapped(ranged, seat, unsigned(seat), x, z) < 0)
                    rc = -1;
            }
        if (rc != 0) *err = "A kit unit could not be spawned.";
    } else {
        *err = "The kit units could not be loaded.";
    }
    if (rc == 0) Det_RunTicks(3000, nullptr, chain);
    // Reached after a failed load or spawn too, so both paths release the feature definitions and
    // then the world.
    Features_FreeDefs();
    World_Destroy(nullptr);
    return rc;
}

static const int registered = Det_Register({"units_battle", "ten melee and ten ranged kit units a seat fight", Run});
