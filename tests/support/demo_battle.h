// Test helper: the demo map "Greenvale" as a battle without the loading
// sequence — its terrain under a grey palette, the unit definitions,
// occupancy and fog, and each seat's demo units in a 3-wide block.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "data/palette.h"
#include "datakit/units_demo.h"
#include "units/fx_anim.h"
#include "units/particles.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "world/fog.h"
#include "world/lineup.h"
#include "world/mana.h"
#include "world/maplist.h"
#include "world/occupancy.h"
#include "world/world.h"

// After World_Create: the terrain, map size and sea level, definitions,
// occupancy and fog. False on the first step that fails.
inline bool DemoBattle_LoadTerrain(GameWorld *w)
{
    char path[128];
    if (Maps_GetPartPath(w->mapName, "trq", path, sizeof path) != 0) return false;
    Palette_GreyRamp(&w->terrainPalette);
    uint32_t pixels[256];
    Palette_ToArgb(&w->terrainPalette, pixels, nullptr);
    if (TRQ_Load(&w->terrainMap, path, pixels) != 0) return false;
    w->mapWidth = w->terrainMap.width * 16;
    w->mapHeight = w->terrainMap.height * 16;
    w->seaLevel = w->terrainMap.seaLevel;
    return Units_LoadDefs(0) > 0 && Occupancy_Init(w) == 1 && Fog_Init(w) == 0;
}

// World_Create on the demo map with the default lineup and the seed, then
// its terrain as above; the world is left ready. False on the first step
// that fails.
inline bool DemoBattle_Create(const char *mapName, uint32_t seed)
{
    BattleLineup lineup;
    Lineup_SetDefaults(&lineup);
    std::snprintf(lineup.mapName, sizeof lineup.mapName, "%s", mapName);
    lineup.seed = seed;
    if (World_Create(nullptr, &lineup, lineup.mapName, "selvane") != 0 || !DemoBattle_LoadTerrain(World_Get())) return false;
    World_MarkReady();
    return true;
}

// Mana storage and every demo unit for the seat, from cell (cellX, cellZ)
// in rows of three, four cells apart.
inline bool DemoBattle_SpawnSeat(GameWorld *w, int seat, int cellX, int cellZ)
{
    Mana_AddStorage(w->manaPools, seat, 1000, 12.5f);
    int n = 0;
    for (const KitDemoUnit &u : KitDemo_Units()) {
        const int def = Units_FindDefByName(u.unitname);
        if (def < 0) return false;
        const int x = (cellX + (n % 3) * 4) * 16, z = (cellZ + (n / 3) * 4) * 16;
        ++n;
        if (Units_Spawn(def, seat, unsigned(seat - 1), x, z) < 0) return false;
    }
    return true;
}

// The art of the particles that belong to the unit slot, sorted: each
// particle's file, or "file/sequence" with `sequences`.
inline std::vector<std::string> DemoBattle_ArtOnSlot(int slot, bool sequences = false)
{
    std::vector<std::string> art;
    const ParticleTable *t = Particles_Table();
    for (int i = 0; i < t->count && i < PARTICLE_MAX; i++) {
        const Particle &p = t->slots[i];
        if (!p.inUse || p.anim < 0 || p.unitSlot != slot) continue;
        const FxAnim *a = FxAnim_Get(p.anim);
        art.push_back(sequences ? std::string(a->file) + "/" + a->sequence : std::string(a->file));
    }
    std::sort(art.begin(), art.end());
    return art;
}
