// The replay reader: the header, a verification pass over every record and
// then playback record by record.
#include <cstring>

#include "battle/replay.h"
#include "core/bytes.h"
#include "core/mem.h"
#include "core/text.h"
#include "platform/fs.h"

// Opening a replay decodes the header, then runs the record parser once over the stream to check
// hashes, ticks and lengths and to set dataEnd, the offset where playback stops. The state is then
// rewound and the same parser hands the records out again, so both passes must start from
// identical ticks, hash and offsets. Bytes pass from the file through a sliding buffer that is
// topped up before a record could run past its end. The reader owns the file handle and the one
// decoded order that records point to, and closing it ends both.
struct ReplayReader {
    int file;
    ReplayHeader header;
    uint8_t buffer[REPLAY_BUFFER_SIZE];
    size_t filled, consumed;
    int atEnd;
    uint64_t readOffset;  // file offset of buffer[filled]
    uint64_t offset;      // file offset of the next record
    uint64_t dataEnd;
    uint32_t lastTick, lastSyncTick, runningHash, orderCount;
    Order order;
};

namespace {

void Message(char *err, size_t errSize, const char *text)
{
    if (err && errSize) Text_Format(err, errSize, "%s", text);
}

// A bounded view of the buffered bytes of one record.
struct RecordCursor {
    const uint8_t *p;
    size_t size, pos;
    // Once set it stays set and later reads give 0, so a caller can make several reads and test it
    // once. pos never passes size, which keeps size - pos from wrapping.
    int failed;
    uint32_t Byte()
    {
        if (failed || pos >= size) {
            failed = 1;
            return 0;
        }
        return p[pos++];
    }
    uint32_t U32()
    {
        if (failed || size - pos < 4) {
            failed = 1;
            return 0;
        }
        uint32_t v = Bytes_GetU32(p + pos);
        pos += 4;
        return v;
    }
};

}  // namespace

static int ReplayFile_ReadVarint(RecordCursor *c, uint32_t *out)
{
    // Seven bits per byte, lowest first, with the top bit set while more follow: 0xAC 0x02 gives
    // 44 | (2 << 7) = 300.
    uint32_t v = 0;
    for (int i = 0; i < 5; i++) {
        uint32_t b = c->Byte();
        if (c->failed) return -1;
        // The fifth byte lands on bits 28 to 31, so only 0 to 15 fits in 32 bits. A set
        // continuation bit makes it at least 128, so this also refuses a sixth byte.
        if (i == 4 && b > 15) return -1;
        v |= (b & 0x7f) << (7 * i);
        if (!(b & 0x80)) {
            *out = v;
            return 0;
        }
    }
    return -1;
}

static void ReplayFile_Refill(ReplayReader *r)
{
    // Slides the unread tail to the front, with memmove because the two ranges can overlap.
    // readOffset stays as it is, since it follows the end of the filled bytes and not the start of
    // the buffer.
    if (r->consumed) {
        std::memmove(r->buffer, r->buffer + r->consumed, r->filled - r->consumed);
        r->filled -= r->consumed;
        r->consumed = 0;
    }
    // A short read does not mean the end, so reading goes on until the buffer is full or a read
    // gives nothing. A failed read counts as the end too.
    while (r->filled < sizeof r->buffer && !r->atEnd) {
        int64_t got = File_ReadAt(r->file, r->buffer + r->filled, uint32_t(sizeof r->buffer - r->filled), r->readOffset);
        if (got <= 0) {
            r->atEnd = 1;
            break;
        }
        r->filled += size_t(got);
        r->readOffset += uint64_t(got);
    }
}

// 1 read, 0 nothing left, -1 damaged, -2 cut off at the end of the file.
static int ReplayFile_ReadRecord(ReplayReader *r, ReplayRecord *out)
{
    // After a refill the buffer either holds at least one record of the largest size or atEnd is
    // set. The choice between damaged and cut off below rests on this.
    if (r->filled - r->consumed < REPLAY_MAX_RECORD) ReplayFile_Refill(r);
    if (r->filled == r->consumed) return 0;
    RecordCursor c = {r->buffer + r->consumed, r->filled - r->consumed, 0, 0};
    // Running out of bytes at the end of the file is a cut, which an unfinished recording may
    // have. Anywhere else a full record's worth of bytes was available, so the record itself is
    // bad.
    const int cut = r->atEnd ? -2 : -1;
    uint32_t type = c.Byte(), delta = 0;
    if (ReplayFile_ReadVarint(&c, &delta) != 0) return cut;
    // Ticks are stored as the distance from the previous record, so they cannot go backwards. The
    // sum is made in 64 bits so that a huge delta cannot wrap into range.
    uint64_t tick = uint64_t(r->lastTick) + delta;
    // No record may lie more than one sync interval past the last sync: after a sync at tick 120,
    // tick 180 is accepted and 181 is damage. A sync record must therefore come at least every 60
    // ticks.
    uint64_t bound = uint64_t(r->lastSyncTick) + REPLAY_SYNC_INTERVAL;
    if (bound > REPLAY_MAX_TICK) bound = REPLAY_MAX_TICK;
    if (tick > UINT32_MAX || tick > bound) return -1;
    out->type = uint8_t(type);
    out->tick = uint32_t(tick);
    out->worldHash = 0;
    out->order = nullptr;
    if (type == REPLAY_RECORD_ORDER) {
        uint32_t seat = c.Byte(), length = 0;
        if (c.failed || ReplayFile_ReadVarint(&c, &length) != 0) return cut;
        if (seat < 1 || seat > ORDER_SEATS || length < 1 || length > ORDER_PAYLOAD_MAX) return -1;
        if (c.size - c.pos < length) return cut;
        size_t used = 0;
        // The payload must decode to exactly its stated length; leftover bytes inside it count as
        // damage.
        if (Order_Decode(&r->order, c.p + c.pos, length, &used) != 0 || used != length) return -1;
        c.pos += length;
        // Seat and tick come from the record around the payload, so they are set after decoding.
        // The next order record overwrites this same Order.
        r->order.seat = uint8_t(seat);
        r->order.tick = uint32_t(tick);
        out->order = &r->order;
    } else if (type == REPLAY_RECORD_SYNC || type == REPLAY_RECORD_END) {
        if (type == REPLAY_RECORD_SYNC) out->worldHash = c.U32();
        uint32_t stored = c.U32();
        if (c.failed) return cut;
        // The stored value covers the records before this one, so it is compared before this
        // record's own bytes, stored hash included, are added below.
        if (stored != r->runningHash) return -1;
    } else {
        return -1;
    }
    // Position, hash and ticks move only here, after every check has passed, and they must move
    // together for the next record to verify.
    r->runningHash = ReplayFile_Fnv1a(r->runningHash, c.p, c.pos);
    r->consumed += c.pos;
    r->offset += c.pos;
    r->lastTick = uint32_t(tick);
    if (type == REPLAY_RECORD_SYNC) r->lastSyncTick = uint32_t(tick);
    if (type == REPLAY_RECORD_ORDER) r->orderCount++;
    return 1;
}

int ReplayFile_DecodeHeader(const uint8_t in[REPLAY_HEADER_SIZE], ReplayHeader *h, char *err, size_t errSize)
{
    std::memset(h, 0, sizeof *h);
    if (std::memcmp(in, "QVREPLAY", 8) != 0) {
        Message(err, errSize, "This is not a replay file.");
        return -1;
    }
    uint16_t version = Bytes_GetU16(in + 8);
    if (version != REPLAY_FORMAT_VERSION || Bytes_GetU16(in + 10) != REPLAY_HEADER_SIZE) {
        if (err && errSize)
            Text_Format(err, errSize, "This replay is in format %u, and this build reads format %u.", unsigned(version),
                        unsigned(REPLAY_FORMAT_VERSION));
        return -1;
    }
    // The hash covers bytes 0 to 571 and sits in the last four, 572 to 575.
    if (ReplayFile_Fnv1a(REPLAY_FNV_BASIS, in, 572) != Bytes_GetU32(in + 572)) {
        Message(err, errSize, "This replay's header is damaged.");
        return -1;
    }
    h->formatVersion = version;
    h->engineBuild = Bytes_GetU32(in + 12);
    uint64_t *fp[7] = {&h->fingerprint.schema,  &h->fingerprint.content,  &h->fingerprint.units,
                       &h->fingerprint.weapons, &h->fingerprint.features, &h->fingerprint.scripts,
                       &h->fingerprint.ai};
    // The pointer order above is the file order. Seven values of 8 bytes from offset 16 end at 72,
    // where the map fingerprint starts.
    for (int i = 0; i < 7; i++) *fp[i] = Bytes_GetU64(in + 16 + 8 * i);
    std::memcpy(h->mapFingerprint, in + 72, REPLAY_MAP_FINGERPRINT_SIZE);
    BattleLineup &s = h->setup;
    h->flags = in[104];
    s.scenario = (h->flags & REPLAY_FLAG_LAST_OPTION) ? 1 : 0;
    h->localSeat = in[105];
    h->turnLength = in[106];
    s.battlefieldRules = in[107];
    h->recordTime = Bytes_GetU64(in + 108);
    std::memcpy(s.mapName, in + 116, 95);
    // Copies one byte less than the array holds, so the zero from the memset always ends the
    // string.
    std::memcpy(h->terrainWorld, in + 212, 31);
    s.seed = Bytes_GetU32(in + 244);
    s.unitLimit = int32_t(Bytes_GetU32(in + 248));
    // Walks seven neighbouring int32_t fields from lineOfSight on, each stored as one byte.
    // Reordering or inserting fields there in BattleLineup would silently change what is loaded.
    int32_t *seven = &s.lineOfSight;
    for (int i = 0; i < 7; i++) seven[i] = in[252 + i];
    s.fixedStartPositions = in[259];
    // Each seat takes 38 bytes. Eight seats end at 260 + 304 = 564, exactly where the end tick
    // begins, so the seat count is part of the format.
    for (int i = 0; i < LINEUP_SEATS; i++) {
        const uint8_t *p = in + 260 + 38 * i;
        LineupSlot &slot = s.slots[i];
        slot.kind = p[0];
        slot.side = p[1];
        slot.team = p[2];
        slot.colour = p[3];
        slot.difficulty = p[4];
        slot.startPosition = p[5];
        std::memcpy(slot.name, p + 6, 31);
    }
    h->endTick = Bytes_GetU32(in + 564);
    h->orderCount = Bytes_GetU32(in + 568);
    // A matching hash shows only that the bytes are as written, not that the values are in range,
    // so the fields are checked as well.
    if (!ReplayFile_IsHeaderValid(h)) {
        Message(err, errSize, "This replay's header is damaged.");
        return -1;
    }
    return 0;
}

// On success the caller owns the returned handle; on every failure the file is already closed and
// err holds a sentence.
static int ReplayFile_OpenAndCheckHeader(const char *path, ReplayHeader *h, char *err, size_t errSize)
{
    int file = File_OpenRead(path);
    if (file == FILE_INVALID) {
        Message(err, errSize, "The replay file could not be opened.");
        return FILE_INVALID;
    }
    uint8_t bytes[REPLAY_HEADER_SIZE];
    int64_t got = File_ReadAt(file, bytes, sizeof bytes, 0);
    const char *fault = nullptr;
    int64_t size = -1;
    if (got < 8 || std::memcmp(bytes, "QVREPLAY", 8) != 0)
        fault = "This is not a replay file.";
    else if (got < int64_t(REPLAY_HEADER_SIZE))
        fault = "This replay is cut short.";
    else if (ReplayFile_DecodeHeader(bytes, h, err, errSize) != 0) {
        // Decoding has already written its own message, so this path returns without passing
        // through the shared fault code.
        File_Close(file);
        return FILE_INVALID;
    } else if ((size = File_Size(file)) < 0)
        fault = "The replay file could not be read.";
    else if (uint64_t(size) > REPLAY_MAX_FILE_SIZE)
        fault = "This replay is larger than any recording this build writes.";
    if (fault) {
        Message(err, errSize, fault);
        File_Close(file);
        return FILE_INVALID;
    }
    return file;
}

int ReplayFile_ReadHeader(const char *path, ReplayHeader *out, char *err, size_t errSize)
{
    // Decoded into a local, so a failure never leaves rejected values in the caller's header; it
    // is zeroed instead.
    ReplayHeader h;
    int file = ReplayFile_OpenAndCheckHeader(path, &h, err, errSize);
    if (file == FILE_INVALID) {
        if (out) std::memset(out, 0, sizeof *out);
        return -1;
    }
    File_Close(file);
    if (out) *out = h;
    return 0;
}

namespace {

// Leaves dataEnd alone, because playback needs the value that verification found.
void Rewind(ReplayReader *r)
{
    r->filled = r->consumed = 0;
    r->atEnd = 0;
    r->readOffset = r->offset = REPLAY_HEADER_SIZE;
    r->lastTick = r->lastSyncTick = 0;
    r->runningHash = REPLAY_FNV_BASIS;
    r->orderCount = 0;
}

// The whole stream once: "" when it plays, else the sentence.
const char *Verify(ReplayReader *r, uint32_t *playable)
{
    const bool finished = (r->header.flags & REPLAY_FLAG_FINISHED) != 0;
    ReplayRecord rec;
    for (;;) {
        int got = ReplayFile_ReadRecord(r, &rec);
        if (got == -1) return "This replay is damaged.";
        // Without the finished flag, a stream that just stops is accepted and plays up to its last
        // sync.
        if (got == 0 || got == -2) return finished ? "This replay is cut short." : "";
        // Orders after the last sync stay outside dataEnd, since no later hash confirms them.
        if (rec.type == REPLAY_RECORD_SYNC) {
            *playable = rec.tick;
            r->dataEnd = r->offset;
        } else if (rec.type == REPLAY_RECORD_END) {
            r->dataEnd = r->offset;
            // Refills first so that bytes still in the file show up; nothing may follow the end
            // record.
            ReplayFile_Refill(r);
            if (r->filled != r->consumed) return "This replay is damaged.";
            *playable = rec.tick;
            if (finished && (rec.tick != r->header.endTick || r->orderCount != r->header.orderCount))
                return "This replay is damaged.";
            return "";
        }
    }
}

}  // namespace

ReplayReader *ReplayFile_OpenReader(const char *path, ReplayHeader *outHeader, uint32_t *playableTicks, char *err,
                                    size_t errSize)
{
    if (playableTicks) *playableTicks = 0;
    auto *r = static_cast<ReplayReader *>(Mem_Calloc(1, sizeof(ReplayReader)));
    if (!r) {
        Message(err, errSize, "Out of memory for the replay.");
        return nullptr;
    }
    r->file = ReplayFile_OpenAndCheckHeader(path, &r->header, err, errSize);
    if (r->file == FILE_INVALID) {
        // No file is open yet, so only the memory is released; later failures go through
        // ReplayFile_Close.
        Mem_Free(r);
        return nullptr;
    }
    Rewind(r);
    r->dataEnd = REPLAY_HEADER_SIZE;
    uint32_t playable = 0;
    const char *fault = Verify(r, &playable);
    // Catches an empty stream, one cut before its first sync, and one that ends at tick 0.
    if (!fault[0] && playable == 0) fault = "This replay holds no play.";
    if (fault[0]) {
        Message(err, errSize, fault);
        ReplayFile_Close(r);
        return nullptr;
    }
    Rewind(r);
    if (outHeader) *outHeader = r->header;
    if (playableTicks) *playableTicks = playable;
    return r;
}

int ReplayFile_NextRecord(ReplayReader *r, ReplayRecord *out)
{
    if (!r || !out) return -1;
    // Stops an unfinished replay after its last verified sync, even if more bytes follow.
    if (r->offset >= r->dataEnd) return 0;
    int got = ReplayFile_ReadRecord(r, out);
    // Verification has read everything before dataEnd, so even a cut counts as damage here.
    if (got < 0) return -1;
    if (got == 0) return 0;
    return out->type == REPLAY_RECORD_END ? 0 : 1;
}

void ReplayFile_Close(ReplayReader *r)
{
    if (!r) return;
    File_Close(r->file);
    Mem_Free(r);
}

int ReplayFile_CheckCompatible(const ReplayHeader *h, uint32_t engineBuild, const ReplayFingerprint *current,
                               uint64_t currentModels, char *err, size_t errSize)
{
    if (!h) {
        Message(err, errSize, "No replay.");
        return -1;
    }
    if (h->engineBuild != engineBuild) {
        if (err && errSize)
            Text_Format(err, errSize,
                        "This replay was recorded on engine build %u and this is build %u. A replay plays only on "
                        "the build that recorded it.",
                        unsigned(h->engineBuild), unsigned(engineBuild));
        return -1;
    }
    // With no current fingerprint, only a replay whose fingerprint is all zeros can match.
    ReplayFingerprint here = {};
    if (current) here = *current;
    if (h->fingerprint.schema != here.schema) {
        Message(err, errSize, "This replay was recorded by a build that reads the game files differently.");
        return -1;
    }
    static const char *const kGroups[5] = {"units", "weapons", "features", "scripts", "ai"};
    const uint64_t recorded[5] = {h->fingerprint.units, h->fingerprint.weapons, h->fingerprint.features,
                                  h->fingerprint.scripts, h->fingerprint.ai};
    const uint64_t now[5] = {here.units, here.weapons, here.features, here.scripts, here.ai};
    // The groups come before the combined content value so that the message can name what differs.
    for (int i = 0; i < 5; i++)
        if (recorded[i] != now[i]) {
            if (err && errSize)
                Text_Format(err, errSize,
                            "The %s in your game files differ from the ones this replay was recorded with, so it "
                            "would not play the same battle.",
                            kGroups[i]);
            return -1;
        }
    const bool noModels = (h->flags & REPLAY_FLAG_NO_LOOSE_MODELS) != 0;
    // Recorded content normally has the models hash XORed in: content 0xF0 and models 0x0F must
    // match a stored 0xFF. With the flag, the plain value is compared.
    uint64_t content = noModels ? here.content : here.content ^ currentModels;
    if (content != h->fingerprint.content) {
        Message(err, errSize,
                noModels ? "Your game files differ from the ones this replay was recorded with."
                         : "The models in your game folder's objects3d differ from the ones this replay was recorded "
                           "with, so it would not play the same battle.");
        return -1;
    }
    return 0;
}
