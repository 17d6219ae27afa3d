// Unit definitions: one UnitDef a unit type, read from its UVD file (a KVT
// text: a UNITINFO section with three aura subsections, then the weapon
// sections), with every derived field the simulation and the drawing read.
// The def table holds every def of the battle, sorted by unit name, then
// file path, so that def indexes agree on every machine with the same files.
#pragma once
#include <cstdint>

#include "units/weapon_defs.h"

struct BakedMesh;
struct Q3MNode;
struct QsbProgram;

// Capability bits of UnitDef::capabilities.
enum : uint32_t {
    UNITCAP_MOVE = 0x1,
    UNITCAP_STOP = 0x2,
    UNITCAP_ATTACK = 0x4,
    UNITCAP_GUARD = 0x8,
    UNITCAP_PATROL = 0x10,
    UNITCAP_CLOAK = 0x20,
    UNITCAP_TRANSPORT = 0x40,
    UNITCAP_BUILD = 0x80,
    UNITCAP_RECLAIM = 0x100,
    UNITCAP_RESURRECT = 0x200,
    UNITCAP_REPAIR = 0x400,
    UNITCAP_LOAD = 0x800,
    UNITCAP_WEAPONSWITCH = 0x1000,
    UNITCAP_ANIMATE = 0x2000,
    UNITCAP_CAPTURE = 0x4000,
};

constexpr int UNITDEF_MAX_FOOTPRINT = 255;  // cells a side
constexpr int UNITDEF_WEAPON_SLOTS = 5;     // WEAPON1..3, EXPLODEAS, SELFDESTRUCTAS
constexpr int UNITDEF_COLOURS = 12;

struct UnitAura {
    float Adjustment;         // 1.0 when the section is missing
    int32_t Radius;
    float EdgeEffectiveness;
    uint8_t AffectsEnemy;
};

struct UnitDef {
    char unitname[32];
    char side[16];
    char objectname[32];
    char corpse[32];
    int32_t corpseadjustx, corpseadjustz;
    char stone[32];
    char frozen[32];
    char animatetype[32];
    char name[64];
    char description[64];
    char category[64];
    char damagecategory[32];
    char soundclass[32];
    char bodytype[16];
    float vethritebounty;
    int32_t unitnumber;
    float buildtime;
    int32_t buildcost;
    float workertime;
    int32_t builddistance;
    uint8_t builderlimited;
    float healtime;
    int32_t experiencepoints;
    int32_t noveteran;
    int32_t commander;
    int32_t isfeature;
    int32_t maxdamage;
    int32_t sightdistance, radardistance, radardistancejam, sightdistancejam;
    int32_t canfly;
    int32_t cruisealt;
    uint8_t hoverattack;
    int16_t hoverattackdistance;
    int16_t hoverattackaltitude;
    int16_t attackrunlength;
    int32_t activatewhenbuilt;
    int32_t floater;
    uint8_t canhover, upright, ghost, amphibious;
    int32_t noshadow;
    char shadowpxa[32];
    char shadowart[32];
    int32_t waterline;
    int32_t transportsize, transportcapacity, transportsizecapacity, cantbetransported;
    uint8_t windGenerator;
    int32_t cantbecaptured;
    uint8_t cantbestoned, cantbefrozen, immunetoparalyzer;
    int32_t transportedsize, transportdistance;
    char movementclass[32];
    int32_t minwaterdepth, maxwaterdepth;
    int32_t badminwaterdepth, badmaxwaterdepth;
    int32_t badslope;
    int32_t maxwaterslope, badwaterslope;
    float maxvelocity;        // above 0: the def moves
    float watermultiplier, roadmultiplier;
    float acceleration, brakerate, turnrate, turninplacerate;
    uint32_t capabilities;    // UNITCAP_*
    uint8_t unitstandorders;
    int32_t maxmana;
    float manarechargerate;
    int32_t vethritestorage;
    float vethriteincome;
    int32_t footprintx, footprintz;  // 16-unit cells, at most 255
    int32_t maxslope;
    uint8_t *yardmap;         // owned, footprintx x footprintz bytes, or NULL
    int32_t bmcode;           // 1 mobile, 0 structure
    int32_t gate;
    int32_t onoffable;
    UnitAura armourAura, attackAura, joyAura;
    int32_t notRotatable;     // a yard cell has bit 0x80
    uint8_t floatingStructure;
    int32_t weaponCount;      // numbered weapon sections read, 0..3
    WeaponDef weapons[UNITDEF_WEAPON_SLOTS];
    uint8_t deathWeaponBits;  // 1 EXPLODEAS read, 2 SELFDESTRUCTAS read
    uint8_t selfdestructcountdown;  // seconds, 0..7
    float cloakcost, cloakcostmoving;
    int32_t mincloakdistance;
    uint8_t init_cloaked;
    BakedMesh *bakedMeshes[UNITDEF_COLOURS];  // filled by the mesh baker
    // Colours (bit c) whose model failed to load or bake: not tried again
    // until the defs are read anew.
    uint16_t bakeFailed;
    // Model measures, filled on first use from the model.
    uint8_t modelExtentComputed;
    int16_t modelBottom, modelTop;  // whole world units; 0 and 32 until measured
    int16_t modelMinX, modelMaxX, modelMinZ, modelMaxZ;
    int32_t groundPlate[4][2];      // corners (x, z), 16.16 model units
    uint8_t groundPlateValid;
    uint8_t collisionState;         // 0 not measured, 1 present, 2 none
    int16_t collisionBack, collisionFront, collisionHalfWidth;
    uint32_t maneuverleashlength;   // low 16 bits of the key
    uint8_t fireatwillrandom;
    uint8_t hasStandingUnitOrder;
    uint8_t standingUnitOrder;      // 0..2; 2 when the def gives none
    uint8_t roams;
    uint8_t scriptFiresOwnShots;    // set by the loader
    uint8_t barredByMission;        // set per battle
    uint8_t scriptStartsOwnWalk;    // set by the loader
    int16_t totalallowed;           // 0 no limit, -1 none may be built, else the cap
    QsbProgram *script;             // set by the loader
};

// Reads the UVD file at the VFS path into the zeroed record: 0, or -1 with
// one line on standard error naming the file and the fault. A refused file
// leaves an empty record with nothing allocated; a kept one owns its
// yardmap (even with an empty unitname), which the def table frees.
int Units_ParseDef(const char *path, UnitDef *out);

// Widen the extremes by every vertex that the node's and its descendants'
// polygons of three or more corners use (a node that names a selection prim
// has its first prim left out), at the node position plus the parent's
// position (x, y, z), in the model's 16.16 units.
void Units_ModelExtentXZ(const Q3MNode *node, float x, float z, float *xmin, float *xmax, float *zmin, float *zmax);
void Units_ModelBounds(const Q3MNode *node, float x, float y, float z, float min[3], float max[3]);

// Builds the table from "units/*.uvd" (with the Sunwake set, a same-named
// file under "unitscb/" replaces a listed one): the defs loaded, 0 when no
// file is listed, -1 when memory runs out (the table is then freed).
int Units_LoadDefs(int sunwake);
// Frees the table and everything hanging off it.
void Units_FreeDefs();
// The table and its count, for Units_GetDef only (asked everywhere, every tick).
extern UnitDef *g_UnitDefs;
extern int32_t g_UnitDefCount;
// NULL without a table or for an index outside it.
inline UnitDef *Units_GetDef(int def)
{
    if (!g_UnitDefs || def < 0 || def >= g_UnitDefCount) return nullptr;
    return &g_UnitDefs[def];
}
int32_t Units_GetDefCount();
// What the code asks of a def everywhere; NULL answers no.
inline bool UnitDef_Moves(const UnitDef *d) { return d && d->maxvelocity > 0.0f; }
inline bool UnitDef_Builds(const UnitDef *d) { return d && (d->capabilities & UNITCAP_BUILD); }
inline bool UnitDef_IsFactory(const UnitDef *d) { return UnitDef_Builds(d) && !UnitDef_Moves(d); }
// Grows with every def loaded and every free of the table.
int32_t Units_GetDefGeneration();
// First def in table order whose unitname equals the name (A-Z folded), -1.
int Units_FindDefByName(const char *name);
int Units_DefIsSteerable(int def);
// A structure whose yard map allows turning it.
int Units_DefIsRotatable(int def);
// rotation & 3 for a rotatable def, else 0.
int Units_DefRotation(int def, int rotation);
// The heading a new unit of the def takes at that build rotation.
float Units_DefRotationHeading(int def, int rotation);
float Units_DefDefaultHeading(int def);
// Footprint as placed in 16-unit cells: moving defs from their movement
// class (at most 8 a side), buildings from their keys (2 when unset,
// exchanged at odd rotations). Returns the height; 0 x 0 for a bad def.
int Units_GetDefFootprint(int def, int rotation, int *outW, int *outH);
// The movement footprint of any def, 1..UNIT_MOVE_FOOTPRINT_MAX a side.
constexpr int UNIT_MOVE_FOOTPRINT_MAX = 8;
void Units_GetDefFootprintCells(int def, int *outW, int *outH);
// footprintx, footprintz as stored, exchanged at odd rotations; returns w.
int Units_GetDefFootprintRaw(int def, int rotation, int *outW, int *outH);
// Sets every def's mission-barred flag from the mission's allowed-unit
// list; a side's commander is never barred. The mission code lies above
// the units and registers its test (none registered: all allowed).
using UnitsMissionAllowsFn = int (*)(const void *mission, const char *unitname);
void Units_SetMissionUnitTest(UnitsMissionAllowsFn fn);
void Units_ApplyMissionBans(const void *mission);
// Fills the buildables cache of every def below 512: the builders with at
// least one buildable.
int Units_PrecomputeBuildables();
// Everything the def builds; the same with the defs the mission bars left out.
int Units_GetBuildablesAll(int def, int32_t *out, int max);
int Units_GetBuildablesAllowed(int def, int32_t *out, int max);
int Units_DefHasStandOrders(const UnitDef *def);  // for tests
int Units_DefHasWeapons(const UnitDef *def);

// The two traits the loader reads from a def's script: the script sets unit
// value 23 from a variable somewhere (it releases its own shots), and some
// script starts "walk" itself. Every operand word is checked against the
// code length.
int Units_ScriptFiresOwnShots(const QsbProgram *program);
int Units_ScriptStartsOwnWalk(const QsbProgram *program);
