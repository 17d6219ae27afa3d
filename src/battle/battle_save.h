// Battle saves: the whole simulation state of a running battle written into
// the save container, as a file (".qvsave", with camera and picture) or as a
// match snapshot in memory, and read back onto a world that the loading
// sequence built for the save's setup, so that every later tick computes the
// same world hash as the uninterrupted battle would have.
//
// Definitions are never stored by local index: a save names them by text in
// DEFS with a fingerprint of their simulation fields, and a save whose
// definitions this installation lacks or changed is refused. Every value a
// later tick uses as an index is checked as it is read.
#pragma once
#include <cstddef>
#include <cstdint>

#include "world/lineup.h"

struct BattleSave;
struct FeatureInstance;
struct GameWorld;
struct ManaPool;
struct SaveReader;
struct SaveWriter;
struct StrTable;
struct Unit;

// ---- Format ----

constexpr uint32_t BATTLE_SAVE_LAYOUT = 7;
constexpr uint8_t BATTLE_SAVE_SKIRMISH = 1;
constexpr uint8_t BATTLE_SAVE_MISSION = 2;

constexpr size_t BATTLE_SAVE_SETUP_SIZE = 557;
constexpr size_t BATTLE_SAVE_SETUP_MIN = 548;
constexpr size_t BATTLE_SAVE_WORLD_SIZE = 1045;
constexpr size_t BATTLE_SAVE_WORLD_MIN = 829;
constexpr size_t BATTLE_SAVE_MANA_SIZE = 324;
constexpr uint16_t BATTLE_SAVE_DEF_RECORD = 12;
constexpr uint16_t BATTLE_SAVE_FEATURE_RECORD = 56;
// Shot records: the older layout, and ours, which carries it at its front.
constexpr uint16_t BATTLE_SAVE_UNIT_RECORD = 1473;
constexpr uint16_t BATTLE_SAVE_UNIT_VERSION = 23;
constexpr uint16_t BATTLE_SAVE_SHOT_RECORD = 281;
constexpr uint16_t BATTLE_SAVE_SHOT_RECORD_FULL = 374;
constexpr int BATTLE_SAVE_MAX_SHOTS = 4096;
constexpr uint16_t BATTLE_SAVE_NO_NAME = 0xFFFF;

// Kinds of BattleSave_Build.
enum : int { BATTLE_SAVE_SNAPSHOT = 0, BATTLE_SAVE_FILE = 1 };

// The part of a loaded save that the front end needs before a world exists.
struct BattleSaveSummary {
    BattleLineup setup;
    char mapName[96];
    char terrainWorldName[32];
    uint32_t stateLayout;
    uint32_t tick;
    uint32_t worldHash;
    uint64_t saveTime;
    uint8_t battleKind;
    char buildText[64];
    uint8_t mapFingerprint[32];
    int32_t cameraX, cameraZ;
    int32_t hasCamera;
};

// ---- Saving and loading ----

// 0, or -1 with a sentence.
int BattleSave_SaveFile(const char *path, char *err, size_t errSize);
// A new block of the program's allocator (free with Mem_Free) holding the
// finished snapshot, or NULL with a sentence; *outLength its size.
uint8_t *BattleSave_SaveMemory(size_t *outLength, char *err, size_t errSize);
BattleSave *BattleSave_LoadFile(const char *path, char *err, size_t errSize);
// The bytes are copied; the caller keeps its own.
BattleSave *BattleSave_LoadMemory(const uint8_t *bytes, size_t size, char *err, size_t errSize);
void BattleSave_Free(BattleSave *save);
const BattleSaveSummary *BattleSave_GetSetup(const BattleSave *save);

// kind BATTLE_SAVE_FILE or BATTLE_SAVE_SNAPSHOT; a writer the caller
// finishes and frees, or NULL with a sentence.
SaveWriter *BattleSave_Build(int kind, char *err, size_t errSize);
// Takes the container save in every case (frees it on failure).
BattleSave *BattleSave_Parse(SaveReader *file, char *err, size_t errSize);
// Restores the save onto the current world. A failure before the world
// section leaves the world untouched; a later one leaves it part restored
// with its ready word 0.
int BattleSave_Apply(BattleSave *save, char *err, size_t errSize);

// The picture the next file save carries (RGB, row by row); NULL or a size
// of 0 drops it. A snapshot leaves it in place.
void BattleSave_SetThumbnail(const uint8_t *pixels, int width, int height);
// The save's picture (owned by the save), or NULL with width and height 0.
const uint8_t *BattleSave_GetThumbnail(BattleSave *save, int *outWidth, int *outHeight);

// ---- Outside services ----

// Seconds since 1970 for the saving time; tests replace it (NULL: the wall clock).
using BattleSaveClockFn = uint64_t (*)();
// For tests.
void BattleSave_SetClock(BattleSaveClockFn clock);
// The map fingerprint lives with the network code above the battle; start-up
// registers it. Without it a save carries an all-zero fingerprint (the map is
// not checked on load) and a save that carries one is refused.
using BattleSaveMapFingerprintFn = int (*)(const char *mapName, uint8_t out[32]);
void BattleSave_SetMapFingerprintSource(BattleSaveMapFingerprintFn fn);

// ---- Names and definitions ----

constexpr int BATTLE_SAVE_DEF_UNIT = 0;
constexpr int BATTLE_SAVE_DEF_FEATURE = 1;

struct DefRefList {
    struct Pair {
        int32_t kind;
        int32_t index;
    } *pairs;
    int32_t count, capacity;
};

// Adds the pair once; negative indexes are ignored. -1 when the list cannot grow.
int DefRefList_Add(DefRefList *list, int kind, int index);
void DefRefList_Free(DefRefList *list);
// Every definition the world's state refers to, in first-reference order.
int BattleSave_CollectDefs(DefRefList *list, const GameWorld *world);

struct UnitDef;
struct WeaponDef;
struct FeatureDef;
struct QsbProgram;
uint64_t Fnv64_String(uint64_t hash, const char *text);
uint64_t DefHash_Unit(const UnitDef *def);
uint64_t DefHash_Weapon(uint64_t hash, const WeaponDef *weapon);
uint64_t DefHash_Script(uint64_t hash, const QsbProgram *program);
uint64_t DefHash_Feature(const FeatureDef *def);
// The fingerprint of the whole unit definition list in load order.
uint64_t DefHash_UnitList();

// Fills the save's definition map. 0, or -1 with a sentence (world untouched).
int BattleSave_ResolveDefs(BattleSave *save, char *err, size_t errSize);
// The local definition of a saved reference, or -1 when it is not valid for
// that kind.
int BattleSave_LocalDef(const BattleSave *save, int ref, int kind);
// A name field of at most 32 characters: the unit definition or -1.
int BattleSave_FindUnitDef32(const char *name32);

// ---- Section codecs ----

// A growing byte buffer: a failed allocation marks it failed and every later
// append does nothing, so a builder checks the flag once at the end.
struct SaveBuf {
    uint8_t *bytes;
    size_t length, capacity;
    int failed;
};
// Zeroed space of n bytes at the end, or NULL once failed.
uint8_t *SaveBuf_Reserve(SaveBuf *buf, size_t n);
// Room for n more bytes without adding them; 0, or -1 once failed.
int SaveBuf_Grow(SaveBuf *buf, size_t n);
void SaveBuf_Free(SaveBuf *buf);

// A bounded reader over one section: reads past the end give 0 and set the
// failed flag for good.
struct SaveCursor {
    const uint8_t *bytes;
    size_t length, pos;
    int failed;
};
const uint8_t *SaveCursor_Take(SaveCursor *c, size_t n);
uint32_t SaveCursor_U32(SaveCursor *c);

void BattleSave_WriteSetup(uint8_t out[BATTLE_SAVE_SETUP_SIZE], const BattleLineup *setup);
// length at least BATTLE_SAVE_SETUP_MIN; the setup is not checked here.
void BattleSave_ReadSetup(const uint8_t *bytes, size_t length, BattleLineup *out);
void BattleSave_WriteWorld(uint8_t out[BATTLE_SAVE_WORLD_SIZE], const GameWorld *world);
// Checks what the world section holds before anything of it is applied:
// 0, or -1 with a sentence.
int BattleSave_CheckWorld(const uint8_t *bytes, size_t length, char *err, size_t errSize);
// The first 829 bytes.
void BattleSave_ReadWorld(const uint8_t *bytes, GameWorld *world);
// Offsets 833 to 972 as far as the section holds them.
void BattleSave_ReadWorldTail(const uint8_t *bytes, size_t length, GameWorld *world);

void BattleSave_WriteFeature(uint8_t out[BATTLE_SAVE_FEATURE_RECORD], const FeatureInstance *feature,
                             const int32_t *featureDefToSaved, int featureDefCount);
void BattleSave_ReadFeature(const uint8_t *record, uint16_t recordSize, FeatureInstance *out, const BattleSave *save);

struct ProjectileTable;
// count records of BATTLE_SAVE_SHOT_RECORD_FULL bytes (free slots all zero):
// count, or -1 when a name could not be interned.
int BattleSave_WriteProjectiles(uint8_t *out, const ProjectileTable *table, int count, StrTable *names,
                                const int32_t *unitDefToSaved, int unitDefCount);
// Restores one record into the slot of the projectile table (reset to the
// record count before) and its shooter columns: 0 (a free record changes
// nothing), or -1 with a sentence when a slot, owner or float is damaged.
int BattleSave_ReadProjectile(int slot, const uint8_t *record, uint16_t recordSize, const StrTable *names,
                              const BattleSave *save, int unitCount, char *err, size_t errSize);

// Units (UNIT): the fixed record of older versions, then this version's
// field list. BATTLE_SAVE_UNIT_RECORD bytes of the front are the older
// layout; BattleSave_UnitRecordSize() is the whole record.
size_t BattleSave_UnitRecordSize();
// Packs one slot into BattleSave_UnitRecordSize() bytes.
void BattleSave_WriteUnit(uint8_t *out, const Unit *unit, const int32_t *unitDefToSaved, int unitDefCount);
// Unpacks one zero-padded record of BattleSave_UnitRecordSize() bytes (the
// field list read only when withFields) into a zeroed unit and checks it
// against a table of unitCount slots: 0, or -1 with the sentence. targetPoint
// tells that the goal came from the record's target point.
int BattleSave_ReadUnit(Unit *out, const uint8_t *record, uint16_t version, bool withFields, const BattleSave *save,
                        int unitCount, bool *targetPoint, char *err, size_t errSize);
// UPTH and UQSB over the table as it stands (records read before).
int BattleSave_WriteRoutes(SaveBuf *buf, const Unit *units, int count);
int BattleSave_ReadRoutes(SaveCursor *c, int unitCount, char *err, size_t errSize);
int BattleSave_WriteScripts(SaveBuf *buf, const Unit *units, int count);
int BattleSave_ReadScripts(SaveCursor *c, int unitCount, char *err, size_t errSize);
struct BattleSaveUnitSections {
    int32_t count;
    uint16_t recordSize;
    SaveBuf records, routes, scripts;
};
// The three sections of the unit table: 0, or -1 when memory ran out.
int BattleSave_WriteUnitSections(BattleSaveUnitSections *out, const int32_t *unitDefToSaved, int unitDefCount);
// The same in two steps, the UNIT records, then UPTH and UQSB, so that the
// records can be packed while the rest is written.
int BattleSave_WriteUnitRecords(BattleSaveUnitSections *out, const int32_t *unitDefToSaved, int unitDefCount);
int BattleSave_WriteUnitExtras(BattleSaveUnitSections *out);
void BattleSave_FreeUnitSections(BattleSaveUnitSections *sections);
// Resets the unit table to the UNIT records and reads them, then UPTH and
// UQSB: 0 with the record count, or -1 with the sentence.
int BattleSave_ReadUnits(BattleSave *save, int32_t *outCount, char *err, size_t errSize);

int BattleSave_WriteFog(SaveBuf *buf, const GameWorld *world);
int BattleSave_ReadFog(SaveCursor *c, GameWorld *world, char *err, size_t errSize);
int BattleSave_WriteOccupancy(SaveBuf *buf, const GameWorld *world);
int BattleSave_ReadOccupancy(SaveCursor *c, GameWorld *world, int unitCount, char *err, size_t errSize);
int BattleSave_WriteOrders(SaveBuf *buf);
int BattleSave_ReadOrders(SaveCursor *c, char *err, size_t errSize);
void BattleSave_WriteMana(uint8_t out[BATTLE_SAVE_MANA_SIZE], const ManaPool *pools);
// -1 (nothing changed) when a value is not finite.
int BattleSave_ReadMana(const uint8_t *bytes, ManaPool *pools);
int BattleSave_WriteStats(SaveBuf *buf, const GameWorld *world);
// Never refuses: damage leaves the statistics cleared.
void BattleSave_ReadStats(const uint8_t *bytes, size_t length, GameWorld *world);
