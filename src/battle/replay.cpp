// The replay header and the writer.
#include "battle/replay.h"

#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/text.h"
#include "platform/fs.h"

// State of one replay being written. Records collect in the buffer and reach the file when it
// fills, on a flush or at the finish; the header is written at creation and once more at the end.
struct ReplayWriter {
    int file;
    ReplayHeader header;
    uint8_t buffer[REPLAY_BUFFER_SIZE];
    size_t buffered;
    uint64_t written;   // bytes already in the file
    uint64_t fileSize;  // header and every record appended, buffered or not
    // Covers every record appended so far, in order, but not the header. Sync and end records
    // store its value from just before they are appended themselves.
    uint32_t runningHash;
    // Records hold ticks as differences from lastTick. lastSyncTick sets how far the next record
    // may reach, see TickBound.
    uint32_t lastTick, lastSyncTick;
    uint32_t orderCount;
    // Set together with full; the finished replay may not claim to last beyond this tick.
    uint32_t stopTick;
    // Full refuses further orders and syncs but still allows a proper finish. A writeError is
    // final: nothing more is appended and the header is never marked finished.
    int full;
    int writeError;
    uint64_t capacity;
    uint8_t scratch[REPLAY_MAX_RECORD];
};

// Takes the hash so far and returns the continued one, so hashing two pieces in turn gives the
// same result as hashing them joined. Start from REPLAY_FNV_BASIS.
uint32_t ReplayFile_Fnv1a(uint32_t hash, const uint8_t *bytes, size_t length)
{
    for (size_t i = 0; i < length; i++) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

namespace {

// Lets the seven on/off options be handled as an array. This relies on them being int32_t fields
// that follow one another in BattleLineup from lineOfSight on; moving or inserting a field there
// breaks the header.
int32_t *SevenOptions(BattleLineup *l) { return &l->lineOfSight; }

int Bit(int32_t v) { return v != 0; }

void Blank(char *text, size_t size)
{
    // The casts matter where char is signed: bytes above 127, as in UTF-8 names, would otherwise
    // be negative and count as control characters.
    for (size_t i = 0; i < size && text[i]; i++)
        if ((unsigned char)text[i] < 32 || (unsigned char)text[i] == 127) text[i] = ' ';
}

int HasControl(const char *text, size_t size)
{
    for (size_t i = 0; i < size && text[i]; i++)
        if ((unsigned char)text[i] < 32 || (unsigned char)text[i] == 127) return 1;
    return 0;
}

// Both names become paths on playback: no separator, drive colon, "..".
int IsPlainName(const char *text, size_t size, int mayBeEmpty)
{
    size_t n = strnlen(text, size);
    // No terminator within the array. This has to be ruled out first, because the string functions
    // below read until they find one.
    if (n == size) return 0;
    if (n == 0) return mayBeEmpty;
    if (HasControl(text, size) || strpbrk(text, "/\\:") || strstr(text, "..") || strcmp(text, ".") == 0) return 0;
    return 1;
}

// The highest tick a record may carry after the given sync. The sum is made in 64 bits so that it
// cannot wrap before it is cut to REPLAY_MAX_TICK.
uint32_t TickBound(uint32_t lastSync)
{
    uint64_t b = uint64_t(lastSync) + REPLAY_SYNC_INTERVAL;
    return b > REPLAY_MAX_TICK ? REPLAY_MAX_TICK : uint32_t(b);
}

// Writes seven bits per byte, lowest first, with the top bit set on all but the last byte. 300
// becomes AC 02: the low seven bits 2C with 80 added, then 300 >> 7 = 2. A 32-bit value needs at
// most five bytes.
size_t PutVarint(uint8_t *out, uint32_t v)
{
    size_t n = 0;
    while (v >= 0x80) {
        out[n++] = uint8_t(v | 0x80);
        v >>= 7;
    }
    out[n++] = uint8_t(v);
    return n;
}

void Message(char *err, size_t errSize, const char *text)
{
    if (err && errSize) Text_Format(err, errSize, "%s", text);
}

// Writes the buffer at the end of what is already in the file. On failure the counters stay as
// they were and writeError stops all later appends.
int FlushBuffer(ReplayWriter *w)
{
    if (w->buffered == 0) return 0;
    if (!File_WriteAt(w->file, w->buffer, w->buffered, w->written)) {
        w->writeError = 1;
        return -1;
    }
    w->written += w->buffered;
    w->buffered = 0;
    return 0;
}

// The only way records enter the replay, so file size and running hash stay in step with the
// bytes. A record is never split across two flushes, hence n must not exceed the buffer size.
int Append(ReplayWriter *w, const uint8_t *bytes, size_t n)
{
    if (w->writeError) return -1;
    if (w->buffered + n > sizeof w->buffer && FlushBuffer(w) != 0) return -1;
    std::memcpy(w->buffer + w->buffered, bytes, n);
    w->buffered += n;
    w->fileSize += n;
    w->runningHash = ReplayFile_Fnv1a(w->runningHash, bytes, n);
    return 0;
}

void Stop(ReplayWriter *w, uint32_t tick)
{
    w->full = 1;
    w->stopTick = tick;
}

}  // namespace

// Brings small flaws into the form ReplayFile_IsHeaderValid accepts, so it must run first. The map
// name is only cut, not blanked: a control character in it still gets the header refused.
void ReplayFile_SanitizeHeader(ReplayHeader *h)
{
    // The header holds at most 95, 31 and 31 characters: cut, never run on.
    h->setup.mapName[sizeof h->setup.mapName - 1] = 0;
    h->terrainWorld[sizeof h->terrainWorld - 1] = 0;
    for (LineupSlot &s : h->setup.slots) s.name[sizeof s.name - 1] = 0;
    for (LineupSlot &s : h->setup.slots) Blank(s.name, sizeof s.name);
    Blank(h->terrainWorld, sizeof h->terrainWorld);
    int32_t *seven = SevenOptions(&h->setup);
    // Any non-zero option becomes 1, the only non-zero value the check lets through.
    for (int i = 0; i < 7; i++) seven[i] = Bit(seven[i]);
    h->setup.fixedStartPositions = Bit(h->setup.fixedStartPositions);
    h->setup.battlefieldRules = Bit(h->setup.battlefieldRules);
}

int ReplayFile_IsHeaderValid(const ReplayHeader *h)
{
    if (!h) return 0;
    int anySeat = 0;
    for (const LineupSlot &s : h->setup.slots) {
        // The casts turn negative values into huge ones, so one comparison covers both ends of
        // each range.
        if (uint32_t(s.kind) > 2 || uint32_t(s.side) > 15 || uint32_t(s.team) > 4 || uint32_t(s.colour) > 9 ||
            uint32_t(s.difficulty) > 3 || uint32_t(s.startPosition) > 8)
            return 0;
        if (strnlen(s.name, sizeof s.name) == sizeof s.name || HasControl(s.name, sizeof s.name)) return 0;
        if (s.kind != LINEUP_EMPTY) anySeat = 1;
    }
    if (!anySeat) return 0;
    // A copy, because SevenOptions wants a lineup it may change.
    BattleLineup setup = h->setup;
    const int32_t *seven = SevenOptions(&setup);
    for (int i = 0; i < 7; i++)
        if (uint32_t(seven[i]) > 1) return 0;
    if (uint32_t(setup.fixedStartPositions) > 1 || uint32_t(setup.battlefieldRules) > 1) return 0;
    if (h->flags >= 32 || h->turnLength > 60 || setup.unitLimit < 200 || setup.unitLimit > 2000 ||
        h->endTick > REPLAY_MAX_TICK)
        return 0;
    if (!IsPlainName(setup.mapName, sizeof setup.mapName, 0)) return 0;
    if (!IsPlainName(h->terrainWorld, sizeof h->terrainWorld, 1)) return 0;
    // The local seat counts from 1 and must be one that is taken in the lineup.
    if (h->localSeat < 1 || h->localSeat > LINEUP_SEATS || setup.slots[h->localSeat - 1].kind == LINEUP_EMPTY)
        return 0;
    return 1;
}

// Lays the fields out at fixed offsets. Expects a sanitized header; changing any offset or size
// changes the file format.
void ReplayFile_EncodeHeader(const ReplayHeader *h, uint8_t out[REPLAY_HEADER_SIZE])
{
    // The zeroes also end the strings: each name is copied without its terminator and at most one
    // byte short of its field.
    std::memset(out, 0, REPLAY_HEADER_SIZE);
    std::memcpy(out, "QVREPLAY", 8);
    Bytes_PutU16(out + 8, h->formatVersion);
    Bytes_PutU16(out + 10, uint16_t(REPLAY_HEADER_SIZE));
    Bytes_PutU32(out + 12, h->engineBuild);
    const uint64_t fp[7] = {h->fingerprint.schema,   h->fingerprint.content,  h->fingerprint.units,
                            h->fingerprint.weapons,  h->fingerprint.features, h->fingerprint.scripts,
                            h->fingerprint.ai};
    for (int i = 0; i < 7; i++) Bytes_PutU64(out + 16 + 8 * i, fp[i]);
    std::memcpy(out + 72, h->mapFingerprint, REPLAY_MAP_FINGERPRINT_SIZE);
    const BattleLineup &s = h->setup;
    // The scenario setting alone decides this flag; whatever h->flags holds for it is masked out.
    out[104] = uint8_t((h->flags & ~REPLAY_FLAG_LAST_OPTION) | (s.scenario ? REPLAY_FLAG_LAST_OPTION : 0));
    out[105] = h->localSeat;
    out[106] = h->turnLength;
    out[107] = uint8_t(Bit(s.battlefieldRules));
    Bytes_PutU64(out + 108, h->recordTime);
    std::memcpy(out + 116, s.mapName, strnlen(s.mapName, 95));
    std::memcpy(out + 212, h->terrainWorld, strnlen(h->terrainWorld, 31));
    Bytes_PutU32(out + 244, s.seed);
    Bytes_PutU32(out + 248, uint32_t(s.unitLimit));
    const int32_t *seven = &s.lineOfSight;
    for (int i = 0; i < 7; i++) out[252 + i] = uint8_t(Bit(seven[i]));
    out[259] = uint8_t(Bit(s.fixedStartPositions));
    for (int i = 0; i < LINEUP_SEATS; i++) {
        // Each seat takes 38 bytes: six single-byte values, then a name of up to 31 characters and
        // its zero. The third seat (i = 2) starts at 260 + 76 = 336, and eight seats end at 564,
        // where the end tick follows.
        uint8_t *p = out + 260 + 38 * i;
        const LineupSlot &slot = s.slots[i];
        p[0] = uint8_t(slot.kind);
        p[1] = uint8_t(slot.side);
        p[2] = uint8_t(slot.team);
        p[3] = uint8_t(slot.colour);
        p[4] = uint8_t(slot.difficulty);
        p[5] = uint8_t(slot.startPosition);
        std::memcpy(p + 6, slot.name, strnlen(slot.name, 31));
    }
    Bytes_PutU32(out + 564, h->endTick);
    Bytes_PutU32(out + 568, h->orderCount);
    // Has to come last, since it hashes all 572 bytes before it.
    Bytes_PutU32(out + 572, ReplayFile_Fnv1a(REPLAY_FNV_BASIS, out, 572));
}

static ReplayWriter *Create(const char *path, const ReplayHeader *header, char *err, size_t errSize)
{
    if (!path || !header) {
        Message(err, errSize, "No replay to write.");
        return nullptr;
    }
    // The counters, ticks and error flags not set below rely on starting at zero.
    auto *w = static_cast<ReplayWriter *>(Mem_Calloc(1, sizeof(ReplayWriter)));
    if (!w) {
        Message(err, errSize, "Out of memory for the replay.");
        return nullptr;
    }
    w->header = *header;
    w->header.formatVersion = REPLAY_FORMAT_VERSION;
    // The replay counts as unfinished until ReplayFile_Finish has stored every record.
    w->header.flags &= uint8_t(~REPLAY_FLAG_FINISHED);
    w->header.endTick = 0;
    w->header.orderCount = 0;
    ReplayFile_SanitizeHeader(&w->header);
    if (!ReplayFile_IsHeaderValid(&w->header)) {
        Message(err, errSize, "This battle's setup is outside what a replay can hold.");
        Mem_Free(w);
        return nullptr;
    }
    w->runningHash = REPLAY_FNV_BASIS;
    w->capacity = REPLAY_MAX_FILE_SIZE;
    w->file = File_CreateNew(path);
    if (w->file == FILE_INVALID) {
        Message(err, errSize,
                Fs_Exists(path) ? "A file of that name is there already." : "The replay file could not be created.");
        Mem_Free(w);
        return nullptr;
    }
    uint8_t bytes[REPLAY_HEADER_SIZE];
    ReplayFile_EncodeHeader(&w->header, bytes);
    if (!File_WriteAt(w->file, bytes, sizeof bytes, 0)) {
        Message(err, errSize, "The replay file could not be written.");
        File_Close(w->file);
        // The file was created by this very call, so removing it cannot destroy an older replay.
        std::remove(path);
        Mem_Free(w);
        return nullptr;
    }
    // The header was written directly, past the buffer, so both sizes start behind it and the
    // running hash is left alone.
    w->written = w->fileSize = REPLAY_HEADER_SIZE;
    return w;
}

ReplayWriter *ReplayFile_CreateNew(const char *path, const ReplayHeader *header, char *err, size_t errSize)
{
    return Create(path, header, err, errSize);
}

// Builds the whole record in scratch and updates the writer only after the append succeeds. Orders
// must come in tick order, since the difference is unsigned; several on the same tick are fine and
// store 0.
int ReplayFile_WriteOrder(ReplayWriter *w, const Order *order)
{
    if (!w || !order || w->writeError || w->full) return -1;
    if (order->tick < w->lastTick || order->seat < 1 || order->seat > ORDER_SEATS) return -1;
    uint32_t bound = TickBound(w->lastSyncTick);
    // Too long since the last sync: the replay is closed at the last tick it can vouch for, and
    // this order is left out.
    if (order->tick > bound) {
        Stop(w, bound);
        return -1;
    }
    uint8_t *r = w->scratch;
    size_t n = 0;
    r[n++] = REPLAY_RECORD_ORDER;
    n += PutVarint(r + n, order->tick - w->lastTick);
    // The seat is written here because the order payload does not contain it.
    r[n++] = order->seat;
    size_t length = 0;
    // Room for the length varint (at most 2 bytes for 2,067) before the payload.
    if (Order_Encode(order, r + n + 2, ORDER_PAYLOAD_MAX, &length) != 0) return -1;
    size_t lengthBytes = PutVarint(r + n, uint32_t(length));
    // A payload under 128 bytes needs only one length byte, so it moves down by one to close the
    // gap. The ranges overlap, hence memmove. The longest payload, 2067, gives 93 10 and stays
    // put.
    if (lengthBytes != 2) std::memmove(r + n + lengthBytes, r + n + 2, length);
    n += lengthBytes + length;
    // Keeps REPLAY_END_RESERVE bytes free so that a full replay can still take its end record.
    if (w->fileSize + n + REPLAY_END_RESERVE > w->capacity) {
        Stop(w, order->tick);
        return -1;
    }
    if (Append(w, r, n) != 0) return -1;
    w->orderCount++;
    w->lastTick = order->tick;
    return 0;
}

// Stores the world's hash for a tick and moves the tick bound forward. Without regular syncs the
// next order or sync past the bound stops the replay.
int ReplayFile_WriteSync(ReplayWriter *w, uint32_t tick, uint32_t worldHash)
{
    if (!w || w->writeError || w->full || tick < w->lastTick) return -1;
    uint32_t bound = TickBound(w->lastSyncTick);
    if (tick > bound) {
        Stop(w, bound);
        return -1;
    }
    // Enough for the largest case: 1 type byte, 5 for the tick and 8 for the two hashes make 14.
    uint8_t r[16];
    size_t n = 0;
    r[n++] = REPLAY_RECORD_SYNC;
    n += PutVarint(r + n, tick - w->lastTick);
    Bytes_PutU32(r + n, worldHash);
    // Read before Append adds this record, so it covers everything up to but not including the
    // sync itself.
    Bytes_PutU32(r + n + 4, w->runningHash);
    n += 8;
    if (w->fileSize + n + REPLAY_END_RESERVE > w->capacity) {
        Stop(w, tick);
        return -1;
    }
    if (Append(w, r, n) != 0) return -1;
    w->lastTick = w->lastSyncTick = tick;
    return 0;
}

int ReplayFile_Flush(ReplayWriter *w)
{
    if (!w || w->writeError || FlushBuffer(w) != 0) return -1;
    // File_Sync reports success as 0, while File_WriteAt reports it as non-zero; mind the
    // difference when changing these checks.
    if (File_Sync(w->file) != 0) {
        w->writeError = 1;
        return -1;
    }
    return 0;
}

int ReplayFile_IsFull(const ReplayWriter *w) { return w && w->full ? 1 : 0; }

// Closes the file and frees the writer whatever the result, so the pointer must not be used again,
// not even after -1. A full writer can still be finished here.
int ReplayFile_Finish(ReplayWriter *w, uint32_t endTick)
{
    if (!w) return -1;
    // The end tick is cut to the stop tick and the sync bound, then raised to the last record's
    // tick so that the difference below cannot wrap. The raise cannot pass the bound, because no
    // accepted record lies beyond it.
    if (w->full && endTick > w->stopTick) endTick = w->stopTick;
    uint32_t bound = TickBound(w->lastSyncTick);
    if (endTick > bound) endTick = bound;
    if (endTick < w->lastTick) endTick = w->lastTick;
    uint8_t r[16];
    size_t n = 0;
    r[n++] = REPLAY_RECORD_END;
    n += PutVarint(r + n, endTick - w->lastTick);
    Bytes_PutU32(r + n, w->runningHash);
    n += 4;
    int result = Append(w, r, n) == 0 && FlushBuffer(w) == 0 ? 0 : -1;
    // The records must be on the disk before the header says they are all
    // there: a crash in between leaves an unfinished replay, never a
    // finished one with records missing.
    if (result == 0 && File_Sync(w->file) != 0) result = -1;
    if (result == 0) {
        w->header.flags |= REPLAY_FLAG_FINISHED;
        w->header.orderCount = w->orderCount;
        w->header.endTick = endTick;
        uint8_t bytes[REPLAY_HEADER_SIZE];
        // The whole header is encoded again because its closing hash also covers the flags, order
        // count and end tick that just changed.
        ReplayFile_EncodeHeader(&w->header, bytes);
        if (!File_WriteAt(w->file, bytes, sizeof bytes, 0) || File_Sync(w->file) != 0) result = -1;
    }
    File_Close(w->file);
    Mem_Free(w);
    return result;
}

// Turns seconds since 1970 into a name such as 19700101-000000 for t = 0.
void ReplayFile_DefaultName(int64_t t, char *out, size_t size)
{
    if (!out || size == 0) return;
    int64_t days = t / 86400, secs = t % 86400;
    // Division rounds toward zero, so times before 1970 leave a negative rest. For t = -1 this
    // gives day -1 and second 86399, which is 19691231-235959.
    if (secs < 0) {
        secs += 86400;
        days--;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    int64_t z = days + 719468;
    // Years are counted from 1 March so that a leap day falls at the end. An era is 400 years or
    // 146097 days. For t = 0, z = 719468 gives era 4, day of era 135080, year of era 369 and day
    // of year 306.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    unsigned day = unsigned(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March = 0. Continuing with day 306: mp = 1532 / 153 = 10, the day is
    // 306 - 306 + 1 = 1 and the month 10 - 9 = 1.
    unsigned month = unsigned(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, so they add one: 369 + 1600 + 1
    // = 1970.
    int64_t year = yoe + era * 400 + (month <= 2);
    Text_Format(out, size, "%04d%02u%02u-%02u%02u%02u", int(year), month, day, unsigned(secs / 3600),
                unsigned(secs / 60 % 60), unsigned(secs % 60));
}
