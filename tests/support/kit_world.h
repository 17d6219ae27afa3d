// Test helper: a battle world built straight from a kit TRQ map, without the
// loading sequence (map size, view and wind set as loading would), and
// feature definitions added to the table by hand.
#pragma once
#include <cstring>
#include <vector>

#include "core/mem.h"
#include "datakit/trq.h"
#include "world/features.h"
#include "world/occupancy.h"
#include "world/route_layers.h"
#include "world/terrain.h"
#include "world/wind.h"
#include "world/world.h"

class KitWorld {
public:
    explicit KitWorld(const KitTrqDesc &desc, int battlefieldRules = 0)
    {
        world_ = (GameWorld *)Mem_Calloc(1, sizeof(GameWorld));
        std::vector<uint8_t> bytes = KitTrq_Build(desc);
        uint8_t *copy = (uint8_t *)Mem_Alloc(bytes.size());
        std::memcpy(copy, bytes.data(), bytes.size());
        static const uint32_t palette[256] = {};
        ok_ = TRQ_LoadBytes(&world_->terrainMap, "kit.trq", copy, (uint32_t)bytes.size(), palette) == 0;
        world_->mapWidth = world_->terrainMap.width * 16;
        world_->mapHeight = world_->terrainMap.height * 16;
        world_->seaLevel = world_->terrainMap.seaLevel;
        world_->viewWidth = 640;
        world_->viewHeight = 480;
        world_->lineup.battlefieldRules = battlefieldRules;
        Wind_Init(world_, 100, 2000);
    }
    ~KitWorld()
    {
        // Layers are keyed by the world's address: none may outlive it.
        Route_FreeLayers();
        Occupancy_Free(world_);
        Terrain_FreeChunks(world_->terrainGrid, nullptr);
        Mem_FreeIfSet(world_->features);
        Mem_FreeIfSet(world_->featureCellMap.cells);
        Features_FreeFireBlocks();
        TRQ_Free(&world_->terrainMap);
        Terrain_DropFeatureCache();
        Mem_Free(world_);
    }
    KitWorld(const KitWorld &) = delete;
    KitWorld &operator=(const KitWorld &) = delete;

    bool ok() const { return ok_; }
    GameWorld *get() const { return world_; }
    GameWorld *operator->() const { return world_; }
    void SetCorner(int x, int z, uint8_t height)
    {
        world_->terrainMap.cornerHeights[(size_t)z * world_->terrainMap.cornerWidth + x] = height;
    }

private:
    GameWorld *world_ = nullptr;
    bool ok_ = false;
};

// The world is the current one for the scope, gone before the KitWorld is.
struct WorldInUse {
    explicit WorldInUse(GameWorld *w) { g_World = w; }
    ~WorldInUse() { g_World = nullptr; }
};

// A flat map of w x h cells with no features.
inline KitTrqDesc KitFlatMap(uint32_t w, uint32_t h)
{
    KitTrqDesc d;
    d.width = w;
    d.height = h;
    d.heights.assign((size_t)w * h, 40);
    return d;
}

// Appends a definition to the feature table; its index.
inline int KitAddFeatureDef(const FeatureDef &def)
{
    FeatureDefTable &t = g_FeatureDefs;
    if (t.count == t.capacity) {
        const int capacity = t.capacity ? t.capacity * 2 : 16;
        t.defs = (FeatureDef *)Mem_Realloc(t.defs, (size_t)capacity * sizeof(FeatureDef));
        t.capacity = capacity;
    }
    t.defs[t.count] = def;
    return t.count++;
}

inline FeatureDef KitDef(const char *name, int footprintX = 1, int footprintZ = 1)
{
    FeatureDef d{};
    std::strncpy(d.name, name, sizeof d.name - 1);
    d.footprintX = footprintX;
    d.footprintZ = footprintZ;
    d.autoReclaimable = 1;
    d.soundDelay = -60;
    return d;
}
