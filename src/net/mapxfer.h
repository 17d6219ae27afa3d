// Map transfer: whether the host may send a map, the compressed blob that
// carries a map's parts between players, saving a received map as a map pack
// the file system mounts, the names that may become file names, and the
// sentences the joining player sees.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/mapfp.h"

// Send status: the result of MapTransfer_Classify.
enum {
    MAPXFER_SENDABLE = 1,
    MAPXFER_SHIPPED_GAME = 2,
    MAPXFER_SHIPPED_EXPANSION = 3,
    MAPXFER_SHIPPED_MAP_PACK = 4,
    MAPXFER_TOO_BIG = 5,
    MAPXFER_CANNOT_SEND = 6,
    MAPXFER_SHIPPED_NAME = 7,
};

constexpr uint32_t MAPXFER_BLOB_MAX = 4194304;        // the whole outer form
constexpr uint32_t MAPXFER_STREAM_MAX = MAPXFER_BLOB_MAX - 8;
constexpr uint32_t MAPXFER_INNER_MAX = 16777216;      // inner form, TRQ and cmt
constexpr uint32_t MAPXFER_TEXT_PART_MAX = 262144;    // MQH and KVT
constexpr uint32_t MAPXFER_TXT_MAX = 4096;
constexpr int MAPXFER_NAME_MAX = 63;

// One row of the table of the maps the game and its add-ons ship.
struct ShippedMapRow {
    uint64_t key;      // MapFingerprint_Key of the map
    uint8_t mapClass;  // 2 base game, 3 expansion, 4 map packs
    const char *name;  // lower case
};

// Host side, before building a blob: one of the send statuses.
int MapTransfer_Classify(const char *mapName, const uint8_t fingerprint[MAP_FINGERPRINT_SIZE]);
// Reads the map's parts (txt only from outside the game's archives, and only
// up to 4096 bytes). 0; -1 when the fingerprint cannot be computed; -3 when
// the files give another fingerprint. Free with MapTransfer_FreeParts.
int MapTransfer_LoadParts(const char *mapName, const uint8_t fingerprint[MAP_FINGERPRINT_SIZE], MapParts *out);
// 0 with a blob the caller frees with Mem_Free; -1 read, compress or memory
// failure; -2 too big; -3 the files do not match the fingerprint.
int MapTransfer_BuildBlob(const char *mapName, const uint8_t fingerprint[MAP_FINGERPRINT_SIZE], uint8_t **outBlob,
                          uint32_t *outSize);
// The packing step alone: 0, -1 (no TRQ or MQH, a text part too big, memory)
// or -2 (too big to send). A txt part over 4096 bytes is left out.
int MapTransfer_PackBlob(const MapParts *parts, uint8_t **outBlob, uint32_t *outSize);
// 0 when the blob is sound and gives the expected fingerprint (the parts then
// point into one block the record owns); -1 malformed; -2 another
// fingerprint. On failure the record is cleared.
int MapTransfer_OpenBlob(const uint8_t *blob, size_t size, const uint8_t expected[MAP_FINGERPRINT_SIZE],
                         MapParts *out);
// The checks of MapTransfer_OpenBlob short of the fingerprint: 0 or -1.
int MapTransfer_UnpackBlob(const uint8_t *blob, size_t size, MapParts *out);
// Frees the owning block, or each part's own block when there is none, and
// clears the record.
void MapTransfer_FreeParts(MapParts *parts);
// Writes "<folder><name>.qmp" through "<...>.qmp.part" and mounts it; the
// folder ends with a separator. 0 or -1; on -1 an older pack of that name
// stays in place and mounted.
int MapTransfer_SaveAsPack(const char *mapsFolder, const char *mapName, const MapParts *parts);
// Writes the map-pack archive to one file: 0 or -1.
int MapTransfer_WritePack(const char *path, const char *mapName, const MapParts *parts, uint32_t date);
// 1 when the name may become a file name on any system, else 0.
int MapTransfer_IsValidMapName(const char *name);
// 1 when the map's MQH or TRQ part is found anywhere but in a received pack.
int MapTransfer_MapInstalled(const char *mapName);
int MapTransfer_ShippedMapClass(const uint8_t fingerprint[MAP_FINGERPRINT_SIZE]);
int MapTransfer_ShippedMapClassByName(const char *mapName);
// The sentence of a status; nothing when out is NULL or size 0.
void MapTransfer_StatusText(int status, const char *shownName, const char *mapName, char *out, size_t size);

// The shipped-map table in use: the built-in one (sorted by key), or rows a
// test installs (NULL puts the built-in table back).
void MapTransfer_UseShippedTable(const ShippedMapRow *rows, int count);
extern const ShippedMapRow g_ShippedMapTable[];
extern const int g_ShippedMapCount;
