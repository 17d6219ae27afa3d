// Test helper: a battle world on a generated map (datakit/route_maps.h) with
// the map's features standing as the loading sequence leaves them (records
// written straight into the world's array, the feature caches then reset),
// its feature definitions in the table and its occupancy grid made.
#pragma once
#include <cstdlib>
#include <string>

#include "datakit/route_maps.h"
#include "kit_world.h"
#include "world/occupancy.h"

// Generates the map, builds the plain world from its terrain, then fills the global feature table
// and the world's instance array by hand. A feature layer value below the number of definitions is
// a slot, and `defs` turns slots into table indices. The cache resets and the occupancy setup come
// after the array is full. On destruction the definitions are released first, while the world
// still exists.
class KitRouteWorld {
public:
    KitRouteWorld(KitMapKind kind, uint32_t side, uint32_t seed)
        : map_(KitMap_Generate(kind, side, seed)), world_(map_.trq)
    {
        GameWorld *w = world_.get();
        std::vector<int> defs;
        for (const KitFeatureDef &s : map_.featureDefs) {
            FeatureDef d = KitDef(s.name.c_str(), Key(s, "footprintx"), Key(s, "footprintz"));
            d.height = Key(s, "height");
            d.blocking = Key(s, "blocking");
            defs.push_back(KitAddFeatureDef(d));
        }
        // The first pass only counts, so the array can be allocated once at its final size. The
        // second pass applies the same test, which makes featureCount end equal to
        // featureCapacity.
        int count = 0;
        for (uint32_t z = 0; z < side; ++z)
            for (uint32_t x = 0; x < side; ++x) count += map_.trq.featureLayer[(size_t)z * side + x] < defs.size();
        if (count > 0) {
            w->features = (FeatureInstance *)Mem_Calloc((size_t)count, sizeof(FeatureInstance));
            w->featureCapacity = count;
        }
        for (uint32_t z = 0; z < side; ++z)
            for (uint32_t x = 0; x < side; ++x) {
                const uint16_t slot = map_.trq.featureLayer[(size_t)z * side + x];
                if (slot >= defs.size()) continue;
                const FeatureDef *d = Features_GetDef(defs[slot]);
                FeatureInstance &f = w->features[w->featureCount++];
                f.nameSlot = slot;
                f.cellX = (uint16_t)x;
                f.cellZ = (uint16_t)z;
                f.definition = defs[slot];
                // The position is the centre of the footprint, at 16 units a cell: a feature 2
                // cells wide at x = 5 gets 80 + 16 = 96, the edge between its two cells.
                f.x = (int)x * 16 + 8 * d->footprintX;
                f.z = (int)z * 16 + 8 * d->footprintZ;
                f.colour = -1;
                f.decayCountdown = -1;
            }
        Features_ResetCellMap(w);
        Features_BumpGeneration();
        Occupancy_Init(w);
    }
    ~KitRouteWorld() { Features_FreeDefs(); }
    KitRouteWorld(const KitRouteWorld &) = delete;
    KitRouteWorld &operator=(const KitRouteWorld &) = delete;

    GameWorld *get() const { return world_.get(); }
    GameWorld *operator->() const { return world_.get(); }
    const KitGeneratedMap &map() const { return map_; }

private:
    static int Key(const KitFeatureDef &s, const char *key)
    {
        // The first matching key wins. A missing key reads as 0, and so does text that is not a
        // number.
        for (const auto &k : s.keys)
            if (k.first == key) return std::atoi(k.second.c_str());
        return 0;
    }
    // Must stay declared before world_, which is constructed from map_.trq.
    KitGeneratedMap map_;
    KitWorld world_;
};
