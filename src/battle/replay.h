// Replay files ".qvreplay": a 576-byte header (builds, data and map
// fingerprints, the battle lineup) and a stream of order, sync and end
// records under a running FNV-1a hash. The writer records a battle; the
// reader verifies a whole file before playback and then feeds it record by
// record. Replay files come from other players: every count and length is
// checked against what remains, and no file passes 16 MiB.
#pragma once
#include <cstddef>
#include <cstdint>

#include "battle/orders.h"
#include "world/lineup.h"

constexpr size_t REPLAY_HEADER_SIZE = 576;
constexpr uint16_t REPLAY_FORMAT_VERSION = 1;
constexpr uint32_t REPLAY_ENGINE_BUILD = 96;
constexpr uint64_t REPLAY_MAX_FILE_SIZE = 16777216;
constexpr uint32_t REPLAY_MAX_TICK = 1728000;  // eight hours
constexpr uint32_t REPLAY_SYNC_INTERVAL = 60;
constexpr size_t REPLAY_MAX_RECORD = 2079;
constexpr size_t REPLAY_END_RESERVE = 10;
constexpr size_t REPLAY_BUFFER_SIZE = 8192;
constexpr int REPLAY_MAP_FINGERPRINT_SIZE = 32;

enum : uint8_t {
    REPLAY_FLAG_MATCH = 1 << 0,
    REPLAY_FLAG_NO_MAP_FINGERPRINT = 1 << 1,  // playback skips the map check
    REPLAY_FLAG_FINISHED = 1 << 2,
    REPLAY_FLAG_NO_LOOSE_MODELS = 1 << 3,     // content stored without the models hash
    REPLAY_FLAG_LAST_OPTION = 1 << 4,         // the lineup's scenario flag
};

enum : uint8_t { REPLAY_RECORD_ORDER = 1, REPLAY_RECORD_SYNC = 2, REPLAY_RECORD_END = 3 };

// The data fingerprint as a replay stores it, in file order.
struct ReplayFingerprint {
    uint64_t schema;
    uint64_t content;
    uint64_t units, weapons, features, scripts, ai;
};

struct ReplayHeader {
    uint16_t formatVersion;
    uint32_t engineBuild;
    ReplayFingerprint fingerprint;
    uint8_t mapFingerprint[REPLAY_MAP_FINGERPRINT_SIZE];  // zero with the flag above
    uint8_t flags;
    uint8_t localSeat;   // 1..8
    uint8_t turnLength;  // 0 outside a match
    uint64_t recordTime;  // Unix seconds, UTC
    char terrainWorld[32];
    BattleLineup setup;  // its map name finds the map
    uint32_t endTick;
    uint32_t orderCount;
};

struct ReplayWriter;
struct ReplayReader;

struct ReplayRecord {
    uint8_t type;
    uint32_t tick;
    uint32_t worldHash;   // sync records
    const Order *order;   // order records: the reader's own, valid until the next read
};

// FNV-1a over bytes, continuing from hash (start with REPLAY_FNV_BASIS).
constexpr uint32_t REPLAY_FNV_BASIS = 0x811c9dc5u;
uint32_t ReplayFile_Fnv1a(uint32_t hash, const uint8_t *bytes, size_t length);

// Control bytes in seat and terrain names become spaces; option flags 0/1.
void ReplayFile_SanitizeHeader(ReplayHeader *header);
// 1 when every field is in range and both names are plain file names.
int ReplayFile_IsHeaderValid(const ReplayHeader *header);
void ReplayFile_EncodeHeader(const ReplayHeader *header, uint8_t out[REPLAY_HEADER_SIZE]);
// 0, or -1 with a sentence; out is zero-filled first.
int ReplayFile_DecodeHeader(const uint8_t in[REPLAY_HEADER_SIZE], ReplayHeader *out, char *err, size_t errSize);

// ---- Writing ----
// A new replay file; NULL with a sentence on failure, and for a path where
// anything exists already: a recording never replaces another file. End
// tick, order count, the finished flag and the format version of the given
// header are ignored.
ReplayWriter *ReplayFile_CreateNew(const char *path, const ReplayHeader *header, char *err, size_t errSize);
// 0 or -1; the order carries its seat and tick. A refusal that stops the
// recording shows in ReplayFile_IsFull.
int ReplayFile_WriteOrder(ReplayWriter *writer, const Order *order);
int ReplayFile_WriteSync(ReplayWriter *writer, uint32_t tick, uint32_t worldHash);
// Writes the buffer and flushes the file to disk, so a crash later leaves a
// replay that plays to here.
int ReplayFile_Flush(ReplayWriter *writer);
int ReplayFile_IsFull(const ReplayWriter *writer);
// Ends the stream and marks the header finished only when every record
// reached the disk. Always closes and frees the writer. 0 or -1.
int ReplayFile_Finish(ReplayWriter *writer, uint32_t endTick);
// "YYYYMMDD-hhmmss" of the time in UTC; nothing for a NULL or empty buffer.
void ReplayFile_DefaultName(int64_t unixSeconds, char *out, size_t size);

// ---- Reading ----
int ReplayFile_ReadHeader(const char *path, ReplayHeader *out, char *err, size_t errSize);
// Verifies the whole stream first. playableTicks: the end record's tick of a
// finished file, the last sync record's tick of an unfinished one.
ReplayReader *ReplayFile_OpenReader(const char *path, ReplayHeader *outHeader, uint32_t *playableTicks, char *err,
                                    size_t errSize);
// 1 for an order or sync record, 0 at the end, -1 when damaged.
int ReplayFile_NextRecord(ReplayReader *reader, ReplayRecord *out);
void ReplayFile_Close(ReplayReader *reader);
// 0 when the replay plays the same battle here, else -1 with the reason.
// current may be NULL (all zeros); its content is the plain content
// fingerprint, and currentModels the game folder's models hash.
int ReplayFile_CheckCompatible(const ReplayHeader *header, uint32_t engineBuild, const ReplayFingerprint *current,
                               uint64_t currentModels, char *err, size_t errSize);
