// Features: the map's non-unit objects (trees, rocks, ruins, walls, corpses,
// wrecks). Their definitions come from KVT files and are found by name; the
// die, burn and flame animations are read from sprite files into a small
// registry of frame durations. The features standing on the map are 64-byte
// records in one array of the world; every change keeps the blocking grid of
// the terrain, the route layers and the feature cell map current. Damage,
// burning, fire spread and the wind run inside simulation ticks and draw only
// from the simulation generator, so every machine computes the same fires.
#pragma once
#include <cstdint>

struct GameWorld;

// One placed feature of the map (64 bytes, saved with battles).
struct FeatureInstance {
    uint16_t nameSlot;        // TRQ name-table index, 0xFFFF when placed in battle
    uint16_t cellX, cellZ;
    uint16_t reserved0;
    int32_t definition;       // -1 when the name was not found
    int32_t x, z;             // world units, footprint centre
    uint16_t angles[3];
    int16_t colour;           // -1 none
    int32_t decayCountdown;   // -1 none
    int16_t fade;
    uint8_t flags;            // bit 0 rotated, bit 1 kept from placement
    uint8_t reserved1;
    uint16_t damageTaken;
    uint8_t state;            // FEATURE_STANDING, FEATURE_DYING, FEATURE_BURNING
    uint8_t sparkTimer;
    uint8_t channelActive[3];
    uint8_t reserved2;
    struct { uint16_t frame; int16_t delay; } channel[3];
    int32_t sequence;
    uint8_t rubble;
    uint8_t spreadRetries;
    uint8_t reserved3[2];
};
static_assert(sizeof(FeatureInstance) == 64, "FeatureInstance is a 64-byte record");

constexpr uint8_t FEATURE_STANDING = 0;
constexpr uint8_t FEATURE_DYING = 1;
constexpr uint8_t FEATURE_BURNING = 2;
constexpr uint8_t FEATURE_FLAG_ROTATED = 0x01;
constexpr uint16_t FEATURE_PLACED_SLOT = 0xFFFF;
constexpr int FEATURE_FADE_LIMIT = 120;

// Labels of feature changes.
constexpr int FEATURE_EVENT_DYING_DONE = 2;
constexpr int FEATURE_EVENT_BURNT = 4;
constexpr int FEATURE_EVENT_DESTROYED = 5;
constexpr int FEATURE_EVENT_REMOVED = 7;

// Per 16-unit cell the height of the tallest feature on it (+1, 0 none).
struct FeatureCellMap {
    uint16_t *cells;
    int32_t width, height;
    int32_t valid;
    int32_t builtCount;
    const FeatureInstance *builtArray;
    int32_t largestSide;
};

// A feature definition (one section of a features file).
struct FeatureDef {
    char name[40];
    char description[40];
    uint8_t noDisplayInfo;
    char world[16];
    char category[24];
    char spriteFile[40];
    char sequence[40];
    char shadowSequence[40];
    int32_t shadowTransparency;
    int32_t noShadow;
    int32_t noDrawUnderGrey;
    char object[40];                  // a 3D model: a model feature; empty: a sprite feature
    int32_t footprintX, footprintZ;   // 16-unit cells; below 1 counts as 1
    int32_t height;
    int32_t blocking;
    int32_t reclaimable;
    int32_t indestructible;
    int32_t damage;                   // low 16 bits: hit points
    float sacredSite;
    float energy;
    int32_t autoReclaimable;
    int32_t decomposeTime;            // seconds x 30
    int32_t resurrectable;
    int32_t animatable;
    int32_t isBuilding;
    uint8_t isStone, isFrozen;
    char deadFeature[40];
    char soundClass[24];              // empty when the sound delay is below 1
    int32_t soundDelay;               // ticks
    int32_t soundVariance;            // ticks, 0 when none
    char burntFeature[40];
    char dieSequence[40], dieShadowSequence[40];
    char burnSequence[40], burnShadowSequence[40];
    char frontFlameSequence[40], backFlameSequence[40];
    int32_t flammable;
    int32_t spreadChance;             // percent, 0..255
    int32_t sparkTime;                // seconds x 30
};

struct FeatureDefTable {
    FeatureDef *defs;
    int32_t count;
    int32_t capacity;
};
extern FeatureDefTable g_FeatureDefs;

// Animation channels of a definition's set and of an instance.
constexpr int FEATURE_ANIM_DIE = 0;
constexpr int FEATURE_ANIM_BURN = 1;
constexpr int FEATURE_ANIM_FRONT_FLAME = 2;
constexpr int FEATURE_ANIM_BACK_FLAME = 3;
constexpr int FEATURE_ANIM_MAX_FRAMES = 512;

struct FeatureAnimSet {
    uint8_t built;
    int16_t anims[4];        // registry indices by FEATURE_ANIM_*, -1 none
    int32_t deadDef;         // definition index of the dead successor, -1 none
    int32_t burntDef;        // of the burnt successor, -1 none
};

struct FeatureAnim {
    char fileKey[48];        // the sprite file's name, or "*" and a flame sequence's name
    char sequence[40];
    uint16_t frameCount;     // at most 512
    uint32_t firstDuration;  // index into the duration list
};

// ---- Definitions and animations ----

// Frees everything and loads every definition under "features/" (or else
// "data/features/"); the number of definitions.
int Features_LoadAll();
// Appends the sections of one KVT file; the number read.
int Features_ReadDef(const char *path);
// Frees definitions, animation sets and the registry; a new feature generation.
void Features_FreeDefs();
// Order of definition files: by folder, a shorter folder first, then by file name.
int Features_ComparePaths(const char *a, const char *b);
// First definition of that name (ASCII case ignored), or -1 (also for NULL).
int Features_FindDef(const char *name);
const FeatureDef *Features_GetDef(int index);
int Features_GetDefCount();
// Built on first use; NULL for a bad index.
const FeatureAnimSet *Features_GetAnimSet(int defIndex);
// Total ticks of one channel's animation (frames of 0 count as 1); 0 without
// frames; -1 without an animation set or an animation on that channel.
int Features_AnimDuration(int defIndex, int channel);  // for tests and fuzzers

// Playback of one channel, once per tick.
void FeatureAnim_Start(int anim, uint8_t *active, uint16_t *frame, int16_t *delay);
void FeatureAnim_Step(int anim, int loop, uint8_t *active, uint16_t *frame, int16_t *delay);
// Registry lookups, loading a file on first need: index or -1.
int FeatureAnims_Find(const char *file, const char *sequence);
int FeatureAnims_FindFlame(const char *sequence);
// Registers the sequences of one sprite file under key: their number, or -1
// when the file cannot be read.
int FeatureAnims_LoadFile(const char *path, const char *key);
const FeatureAnim *FeatureAnims_Get(int anim);
// Duration in ticks of one registered frame, 0 outside.
int FeatureAnims_FrameDuration(int anim, int frame);  // for tests
// Files the registry tried to read since the definitions were last freed.
int FeatureAnims_LoadAttempts();  // for tests

// ---- Instances, lookups and decay ----

// New index or -1. flags: the caller's rotation 0..3, kept as the instance's
// flags; an odd rotation swaps the footprint.
int Features_Place(GameWorld *world, int def, int cellX, int cellZ, int x, int z, int angle, int colour, int flags);
int Features_Remove(GameWorld *world, int index);
int Features_Destroy(GameWorld *world, int index);
void Features_RemoveWithEvent(GameWorld *world, int index, int kind);
// Turns a dying or burnt feature into its successor (an invalid def removes it).
void Features_Replace(GameWorld *world, int index, int def, int kind);
void Features_StartDecay(GameWorld *world, int index);
// Once per simulation tick.
void Features_TickDecay(GameWorld *world);
int Features_Blocks(GameWorld *world, int index);
// Footprint in cells (swapped when rotated); 1 x 1 for a bad index.
void Features_GetFootprint(GameWorld *world, int index, int *outWidth, int *outHeight);
int Features_GetCentre(GameWorld *world, int index, int *outX, int *outZ);
// kind 0 reclaimable, 1 resurrectable, 2 animatable.
int Features_FindAt(GameWorld *world, int x, int z, int kind);
int Features_FindReclaimableAt(GameWorld *world, int x, int z);
int Features_FindResurrectableAt(GameWorld *world, int x, int z);
int Features_FindAnimatableAt(GameWorld *world, int x, int z);
int Features_FindInfoAt(GameWorld *world, int x, int z);
int Features_FindByOriginCell(GameWorld *world, int cellX, int cellZ);
int Features_GetHealth(GameWorld *world, int index, int *outLeft, int *outMax);
int Features_BattlefieldHealth(const FeatureDef *def);
int Features_IsShownToViewer(GameWorld *world, int index);
int Features_GetFade(GameWorld *world, int index);

int Features_CellHeightAt(GameWorld *world, int cellX, int cellZ);
void Features_BuildCellMap(GameWorld *world);
// Raises the cells of the feature's footprint inside x0..x1, z0..z1 (inclusive).
void Features_StampCellMap(GameWorld *world, int index, int x0, int z0, int x1, int z1);
int Features_CellMapValid(GameWorld *world);
// Marks the cell map stale and drops the blocking cache.
void Features_ResetCellMap(GameWorld *world);

// Generation of the feature set: rises on every placement, removal and
// replacement and on definition reloads. BumpGeneration also drops the
// blocking cache.
void Features_BumpGeneration();
uint32_t Features_GetGeneration();

// ---- Damage, fire and wind ----

// Damage of one explosion or hit around a point.
void Features_DamageInRadius(GameWorld *world, int x, int z, float height, int radius, int damage, int fire);
void Features_ApplyDamage(GameWorld *world, int index, int damage, int fire);
void Features_StartDying(GameWorld *world, int index);
void Features_Ignite(GameWorld *world, int index);
// Every second simulation tick: dying and burning features, then the wind.
void Features_Tick(GameWorld *world);
void Features_SpreadFireClassic(GameWorld *world, int cellX, int cellZ);
// 1 when the per-call ignition cap stopped it, else 0.
int Features_SpreadFireWide(GameWorld *world, int cellX, int cellZ, int sweep);
int Features_CanCatchFire(GameWorld *world, int index);
void Features_TryIgniteCell(GameWorld *world, int cellX, int cellZ);

// The running damage or fire pass (NULL when none); removals fix it up.
const int *Features_PassIndices(int *outCount);
// 0, or -1 (no pass begun) when the indices cannot be kept.
int Features_PassBegin(const int *indices, int count);
// Ends the pass; its block is kept for the next until Features_PassFree.
void Features_PassEnd();
void Features_PassFree();
// Frees what the damage and fire passes keep from one to the next (the pass
// list, the origin grid, their lists); the battle's teardown calls it.
void Features_FreeFireBlocks();

// Burning features hurt the units near them under the battlefield rules; the
// unit module installs its area damage here at start-up (NULL: none).
using FeatureUnitDamageFn = void (*)(int x, int z, int radius, int damage);
void Features_SetUnitDamageHook(FeatureUnitDamageFn fn);
