// What the world reads of the unit table. The world lies below the units
// module and may not include it, so the units module hands the world a table
// of query functions at start-up (`World_SetUnitQueries`). Until it does the
// world sees an empty unit table. Tests fill the same table with a fake unit
// table (tests/support/fake_units.h).
#pragma once
#include <cstdint>

// The facts of one unit slot and of its definition that the fog of war and
// the statistics use. Field names follow the unit record and definition.
struct WorldUnitFacts {
    uint32_t handle;
    int32_t x, z;               // world units
    int32_t defIndex;           // -1 when the slot has no definition
    uint8_t owner;              // 0..10
    uint8_t state;              // 0 free, 1 alive, 2 dying, 3 carried
    uint8_t underConstruction;
    uint8_t activated;
    int16_t killCount;
    int32_t experience;
    uint8_t anchorValid;        // the sight anchor (Units_GetCellAnchor)
    int32_t anchorX, anchorZ;
    // Definition values; all 0 without a definition.
    uint8_t hasDef;
    int32_t sightDistance;      // "sightdistance"
    int32_t sightDistanceJam;   // "sightdistancejam"
    uint8_t onOffable;          // "onoffable"
    uint8_t commander;          // "commander"
    uint8_t isFeature;          // "isfeature"
    int32_t bmcode;             // 0 a structure, else mobile
    int32_t buildCost;          // "buildcost"
    float vethriteIncome;       // "vethriteincome"
    uint32_t capabilities;      // capability bits (builder 0x80, ...)
};

// What the fog reads of every slot to tell whether it needs the slot's full
// facts: a sight source of the seat or a jammer.
struct WorldUnitSightKey {
    uint8_t state;              // as in the facts
    uint8_t owner;
    uint8_t underConstruction;
    uint8_t jams;               // has a definition with "sightdistancejam" above 0
};

struct WorldUnitQueries {
    // The unit table's high-water slot count.
    int (*count)();
    // Fills the facts of a slot; 0 (and zeroed facts) for a slot outside
    // the table.
    int (*facts)(int slot, WorldUnitFacts *out);
    // The unit's sight anchor for a key, re-taken when the unit left its
    // 32-unit cell or the key changed (the unit's Units_GetCellAnchor).
    void (*cellAnchor)(int slot, int key, int32_t *x, int32_t *z);
    // Absolute height of the model's top and the model's own height
    // (the unit's Units_GetVerticalExtent).
    void (*verticalExtent)(int slot, int32_t *top, int32_t *height);
    // Hostility between two owners (Units_AreEnemies).
    int (*areEnemies)(int a, int b);
    // Bit p for every owner p of a unit alive or carried
    // (Units_GetPlayersWithUnits).
    uint32_t (*playersWithUnits)();
    // Bit p for every owner p below 32 of an occupied slot (alive, dying or
    // carried): what the facts of every slot tell, asked every tick. Left
    // NULL, it is read from the facts.
    uint32_t (*ownersPresent)();
    // Fills the sight key of a slot; 0 (and a zeroed key) for a slot outside
    // the table. Left NULL, it is read from the facts.
    int (*sightKey)(int slot, WorldUnitSightKey *out);
};

// Registers the units module's queries; NULL (or a table with a NULL entry)
// puts the empty defaults back for the missing entries. The table is copied.
void World_SetUnitQueries(const WorldUnitQueries *queries);
// The queries in force, never NULL and with no NULL entry.
const WorldUnitQueries *World_GetUnitQueries();
