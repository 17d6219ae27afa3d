// Test helper: a small unit table behind the world's unit queries
// (world/unit_facts.h), for world tests and benchmarks until the units module
// registers the real ones. Slots hold the unit record's fields under their
// own names, definitions the values the world reads; the queries follow the
// units' rules for the sight anchor, the vertical extent, hostility and the
// players with units.
//
//   FakeUnits units(world);          // registers itself, unregisters after
//   int d = units.AddDef({...});
//   int s = units.Add(d, owner, x, z);
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "world/fog.h"
#include "world/lineup.h"
#include "world/terrain.h"
#include "world/unit_facts.h"
#include "world/world.h"

struct FakeUnitDef {
    int32_t sightdistance = 0;
    int32_t sightdistancejam = 0;
    uint8_t onoffable = 0;
    uint8_t commander = 0;
    uint8_t isfeature = 0;
    int32_t bmcode = 1;
    int32_t buildcost = 0;
    float vethriteincome = 0.0f;
    uint32_t capabilities = 0;
    int32_t modelHeight = 32;  // the model's extent; 0..32 without a model
};

struct FakeUnit {
    uint32_t handle = 0;
    int32_t x = 0, z = 0;
    uint16_t defIndex = 0;
    uint8_t owner = 0;
    uint8_t state = 0;
    uint8_t underConstruction = 0;
    uint8_t activated = 0;
    int32_t experience = 0;
    int16_t killCount = 0;
    float lift = 0.0f;
    int32_t anchorX = 0, anchorZ = 0;
    int16_t anchorKey = 0;
    uint8_t anchorValid = 0;
};

class FakeUnits {
public:
    explicit FakeUnits(GameWorld *world)
    {
        world_ = world;
        units_.clear();
        defs_.clear();
        nextHandle_ = 1;
        Register();
    }
    ~FakeUnits()
    {
        World_SetUnitQueries(nullptr);
        world_ = nullptr;
    }
    // Hands the world this table's queries again (after a test put others in).
    static void Register()
    {
        // The owners present are read from the facts.
        static const WorldUnitQueries queries = {QueryCount,  Facts,           CellAnchor, VerticalExtent,
                                                 AreEnemies, PlayersWithUnits, nullptr,   nullptr};
        World_SetUnitQueries(&queries);
    }
    FakeUnits(const FakeUnits &) = delete;
    FakeUnits &operator=(const FakeUnits &) = delete;

    int AddDef(const FakeUnitDef &def)
    {
        defs_.push_back(def);
        return (int)defs_.size() - 1;
    }
    // A finished, alive unit in the lowest free slot; its slot.
    int Add(int def, int owner, int x, int z)
    {
        FakeUnit u;
        u.handle = nextHandle_++;
        u.defIndex = (uint16_t)def;
        u.owner = (uint8_t)owner;
        u.state = 1;
        u.x = x;
        u.z = z;
        for (size_t i = 0; i < units_.size(); ++i)
            if (units_[i].state == 0) {
                units_[i] = u;
                return (int)i;
            }
        units_.push_back(u);
        return (int)units_.size() - 1;
    }
    // The slot becomes free; the high-water count stays.
    void Remove(int slot) { units_[slot] = FakeUnit{}; }
    FakeUnit &operator[](int slot) { return units_[slot]; }
    FakeUnitDef &Def(int def) { return defs_[def]; }
    int Count() const { return (int)units_.size(); }

private:
    static inline GameWorld *world_ = nullptr;
    static inline std::vector<FakeUnit> units_;
    static inline std::vector<FakeUnitDef> defs_;
    static inline uint32_t nextHandle_ = 1;

    static int QueryCount() { return (int)units_.size(); }
    static bool Valid(int slot) { return slot >= 0 && slot < (int)units_.size(); }
    static const FakeUnitDef *DefOf(const FakeUnit &u)
    {
        return u.defIndex < defs_.size() ? &defs_[u.defIndex] : nullptr;
    }

    static int Facts(int slot, WorldUnitFacts *out)
    {
        std::memset(out, 0, sizeof *out);
        out->defIndex = -1;
        if (!Valid(slot)) return 0;
        const FakeUnit &u = units_[slot];
        out->handle = u.handle;
        out->x = u.x;
        out->z = u.z;
        out->owner = u.owner;
        out->state = u.state;
        out->underConstruction = u.underConstruction;
        out->activated = u.activated;
        out->killCount = u.killCount;
        out->experience = u.experience;
        out->anchorValid = u.anchorValid;
        out->anchorX = u.anchorX;
        out->anchorZ = u.anchorZ;
        if (const FakeUnitDef *d = DefOf(u)) {
            out->defIndex = u.defIndex;
            out->hasDef = 1;
            out->sightDistance = d->sightdistance;
            out->sightDistanceJam = d->sightdistancejam;
            out->onOffable = d->onoffable;
            out->commander = d->commander;
            out->isFeature = d->isfeature;
            out->bmcode = d->bmcode;
            out->buildCost = d->buildcost;
            out->vethriteIncome = d->vethriteincome;
            out->capabilities = d->capabilities;
        }
        return 1;
    }

    // The anchor moves only when the unit leaves its 32-unit cell or the key changes.
    static void CellAnchor(int slot, int key, int32_t *x, int32_t *z)
    {
        if (!Valid(slot)) return;
        FakeUnit &u = units_[slot];
        if (!u.anchorValid || u.anchorKey != (int16_t)key || u.x / 32 != u.anchorX / 32 || u.z / 32 != u.anchorZ / 32) {
            u.anchorX = u.x;
            u.anchorZ = u.z;
            u.anchorKey = (int16_t)key;
            u.anchorValid = 1;
        }
        *x = u.anchorX;
        *z = u.anchorZ;
    }

    // Ground plus lift, floored; top = model height + max(base, sea level).
    static void VerticalExtent(int slot, int32_t *top, int32_t *height)
    {
        if (!Valid(slot)) return;
        const FakeUnit &u = units_[slot];
        const FakeUnitDef *d = DefOf(u);
        const int ground = world_ ? Terrain_GetHeight(world_, u.x, u.z) : 0;
        const int base = (int)((float)ground + u.lift);
        const int sea = world_ ? world_->seaLevel : 0;
        *height = d && d->modelHeight > 1 ? d->modelHeight : 1;
        *top = *height + (base > sea ? base : sea);
    }

    static int Team(int p)
    {
        if (!world_ || p < 1 || p > 8) return p;
        const LineupSlot &s = world_->lineup.slots[p - 1];
        if (s.kind == LINEUP_EMPTY) return 0;
        return s.team > 0 ? s.team : p + 8;
    }

    static int AreEnemies(int a, int b)
    {
        if (a == b) return 0;
        if (world_ && a >= 1 && a <= 8 && b >= 1 && b <= 8 && world_->alliance[a][b] && world_->alliance[b][a]) return 0;
        const int ta = Team(a), tb = Team(b);
        return ta <= 0 || tb <= 0 ? 1 : ta != tb;
    }

    static uint32_t PlayersWithUnits()
    {
        uint32_t mask = 0;
        for (const FakeUnit &u : units_)
            if ((u.state == 1 || u.state == 3) && u.owner >= 1 && u.owner <= 31) mask |= 1u << u.owner;
        return mask;
    }
};

// A two-seat battle's fog as the fog tests start it: seat 1 human and seat 2
// computer without teams, line of sight on, seat 1's eyes on the screen and
// the fog maps made. 0 or Fog_Init's -1.
inline int StartFakeBattleFog(GameWorld *world)
{
    world->lineup.lineOfSight = 1;
    world->lineup.slots[0].kind = LINEUP_HUMAN;
    world->lineup.slots[1].kind = LINEUP_COMPUTER;
    Fog_SetRevealAll(0);
    Fog_SetLocalSeat(1);
    return Fog_Init(world);
}
