/*
 * Turns match messages into byte frames and back. A frame is a type byte, a 16-bit payload length
 * and the payload. An encoder opens a Writer with Begin, appends its fields in wire order and lets
 * Finish fill in the length; it returns the frame size, or 0 on failure. A decoder puts a
 * MatchMsgReader over the payload, reads the same way and returns 0 or -1. Both cursors keep a
 * failure flag that stays set, so long runs of fields need no check of their own. Order and chunk
 * data is not copied when decoded: those pointers lead into the caller's buffer, which must
 * outlive the record.
 */
#include "net/matchmsg.h"

#include <cstring>

#include "core/bytes.h"

namespace {

// Bounded frame writer: any field that does not fit spoils the frame, so no
// caller ever sees a partial one.
struct Writer {
    uint8_t *out;
    size_t cap;
    // Never exceeds cap, so cap - pos cannot wrap below zero.
    size_t pos;
    bool ok;

    // Tests for n more bytes without advancing pos. Once a request fails, later ones fail too:
    // with cap 10 and pos 8, Room(3) fails, and a following Room(1) fails as well although one
    // byte would fit. That keeps a short field from landing where a longer one was skipped.
    bool Room(size_t n)
    {
        if (!ok || n > cap - pos) ok = false;
        return ok;
    }
    void U8(uint8_t v)
    {
        if (Room(1)) out[pos++] = v;
    }
    void U16(uint16_t v)
    {
        // The comma ties the advance to the same condition as the write, so pos stays put when the
        // room check fails.
        if (Room(2)) Bytes_PutU16(out + pos, v), pos += 2;
    }
    void U32(uint32_t v)
    {
        if (Room(4)) Bytes_PutU32(out + pos, v), pos += 4;
    }
    void U64(uint64_t v)
    {
        if (Room(8)) Bytes_PutU64(out + pos, v), pos += 8;
    }
    void Raw(const void *p, size_t n)
    {
        // Zero bytes is a valid request that leaves the frame intact, and p may then be null, as
        // it can be for an empty chunk.
        if (n == 0 || !Room(n)) return;
        memcpy(out + pos, p, n);
        pos += n;
    }
    // At most width - 1 characters, zero-filled.
    void Text(const char *text, size_t width)
    {
        // The room test covers the full width, because a short text still takes up its whole
        // field. Width must be at least 1, or width - 1 would wrap.
        if (!Room(width)) return;
        memset(out + pos, 0, width);
        if (text) {
            // The bounded scan allows a source array with no terminator, and the last byte of the
            // field stays zero. A text of exactly width characters loses its final one; a null
            // text leaves the field all zeros.
            size_t n = strnlen(text, width - 1);
            memcpy(out + pos, text, n);
        }
        pos += width;
    }
};

// Starts a frame with its type byte and a two-byte gap for the length. Capacity is cut to
// MATCHMSG_MAX_FRAME, so a larger buffer does not permit a larger frame. A null buffer starts with
// ok false, which stops every later write.
Writer Begin(uint8_t type, uint8_t *out, size_t capacity)
{
    Writer w{out, capacity > MATCHMSG_MAX_FRAME ? MATCHMSG_MAX_FRAME : capacity, 0, out != nullptr};
    w.U8(type);
    w.Room(2);
    if (w.ok) w.pos += 2;  // length written last
    return w;
}

// Fills in the length gap and returns the size of the whole frame. A ping has 4 + 8 payload bytes,
// so 12 is stored and 15 returned. On 0 the buffer may already hold some bytes; only the return
// value says whether there is a frame.
size_t Finish(Writer &w)
{
    // The ok test must come first: only a frame that got past Begin has pos of at least 3, which
    // keeps pos - 3 from wrapping.
    if (!w.ok || w.pos - 3 > MATCHMSG_MAX_PAYLOAD) return 0;
    Bytes_PutU16(w.out + 1, uint16_t(w.pos - 3));
    return w.pos;
}

// The fixed-width readers share one pattern: when bytes run out, the comma expression sets failed
// and yields 0 without moving pos. Zero is also a legal value, so callers must look at failed
// before trusting what they read.
uint8_t R8(MatchMsgReader *r)
{
    if (r->failed || r->size - r->pos < 1) return r->failed = 1, 0;
    return r->data[r->pos++];
}
uint16_t R16(MatchMsgReader *r)
{
    if (r->failed || r->size - r->pos < 2) return r->failed = 1, 0;
    uint16_t v = Bytes_GetU16(r->data + r->pos);
    r->pos += 2;
    return v;
}
uint32_t R32(MatchMsgReader *r)
{
    if (r->failed || r->size - r->pos < 4) return r->failed = 1, 0;
    uint32_t v = Bytes_GetU32(r->data + r->pos);
    r->pos += 4;
    return v;
}
uint64_t R64(MatchMsgReader *r)
{
    if (r->failed || r->size - r->pos < 8) return r->failed = 1, 0;
    uint64_t v = Bytes_GetU64(r->data + r->pos);
    r->pos += 8;
    return v;
}
// On failure out is left untouched, so callers rely on having zeroed the record beforehand.
void RRaw(MatchMsgReader *r, void *out, size_t n)
{
    if (r->failed || r->size - r->pos < n) {
        r->failed = 1;
        return;
    }
    // With n of zero the data pointer may be null, so memcpy is skipped.
    if (n) memcpy(out, r->data + r->pos, n);
    r->pos += n;
}
// The whole field, last byte forced to zero: received texts are data only.
void RText(MatchMsgReader *r, char *out, size_t width)
{
    // RRaw writes nothing on failure, which is why the field is wiped afterwards rather than left
    // with only its last byte set. Width must be at least 1.
    RRaw(r, out, width);
    out[width - 1] = 0;
    if (r->failed) memset(out, 0, width);
}
// Hands out a pointer into the payload instead of copying, and null on failure.
const uint8_t *RSpan(MatchMsgReader *r, size_t n)
{
    if (r->failed || r->size - r->pos < n) return r->failed = 1, nullptr;
    const uint8_t *p = r->data + r->pos;
    r->pos += n;
    return p;
}

// A null payload with length 0 is a valid empty message, which is what MatchMsg_ParseFrame
// produces for a bare header. A null payload with a nonzero length starts out failed, with size 0
// so nothing is read through it.
MatchMsgReader Reader(const uint8_t *payload, size_t length)
{
    return MatchMsgReader{payload, payload ? length : 0, 0, payload == nullptr && length > 0};
}

// The reader used up exactly the payload.
int Done(const MatchMsgReader &r) { return (!r.failed && r.pos == r.size) ? 0 : -1; }

// Map chunks lie on a fixed grid of MATCHMSG_CHUNK bytes, and every chunk but the last must be
// full. For a total of two and a half chunks, the offset of two chunks is accepted only with a
// length of half a chunk. A total of 0 goes only with a length of 0. The encoder and decoder share
// this test, so both ends hold to the same rule.
bool MapGeometryOk(uint32_t total, uint32_t offset, uint32_t length)
{
    if (total > MATCHMSG_MAP_MAX || offset % MATCHMSG_CHUNK != 0 || offset >= MATCHMSG_MAP_MAX) return false;
    if (total == 0) return length == 0;
    if (offset >= total) return false;
    uint32_t left = total - offset;
    return length == (left < MATCHMSG_CHUNK ? left : MATCHMSG_CHUNK);
}

// Looser than the map rule: offsets need no alignment and a short or empty chunk may stand
// anywhere within total. The sum is made in 64 bits because offset 4294967295 plus length 2 would
// wrap to 1 in 32 bits and pass.
bool SnapshotGeometryOk(uint32_t total, uint32_t offset, uint32_t length)
{
    return length <= MATCHMSG_CHUNK && total <= MATCHMSG_SNAPSHOT_MAX && uint64_t(offset) + length <= total;
}

}  // namespace

// ---- frame ----

size_t MatchMsg_FrameLength(const uint8_t *bytes, size_t available)
{
    // Returns 0 both when the frame has not fully arrived and when its declared size is over the
    // limit. A length field of 12 means 15 bytes, so with 10 available the result is 0.
    if (!bytes || available < 3) return 0;
    size_t whole = size_t(Bytes_GetU16(bytes + 1)) + 3;
    if (whole > MATCHMSG_MAX_FRAME || whole > available) return 0;
    return whole;
}

// Expects exactly one frame, with size matching the declared length, so a stream must first be cut
// with MatchMsg_FrameLength. Type 0 is refused here, though not there. The output is written only
// on success, and its payload points into bytes.
int MatchMsg_ParseFrame(const uint8_t *bytes, size_t size, MatchMessage *out)
{
    if (!bytes || !out || size < 3 || size > MATCHMSG_MAX_FRAME) return -1;
    if (bytes[0] == 0 || size_t(Bytes_GetU16(bytes + 1)) != size - 3) return -1;
    out->type = bytes[0];
    out->length = uint16_t(size - 3);
    out->payload = size > 3 ? bytes + 3 : nullptr;
    return 0;
}

// ---- encoders ----

uint8_t MatchMsg_ClientKind(void) { return 2; }

size_t MatchMsg_EncodeHello(const HelloRecord *rec, uint8_t *out, size_t capacity)
{
    if (!rec) return 0;
    Writer w = Begin(MSG_HELLO, out, capacity);
    w.U16(rec->protocolVersion);
    w.U32(rec->buildNumber);
    w.U8(rec->clientKind);
    w.U8(rec->reserved);
    w.U8(rec->flags);
    for (uint64_t word : rec->dataFingerprint) w.U64(word);
    w.Raw(rec->deviceToken, sizeof rec->deviceToken);
    w.Text(rec->playerName, sizeof rec->playerName);
    w.Text(rec->reservedText, sizeof rec->reservedText);
    // The declared version decides the layout: above 3 adds the mod set texts, above 7 also adds
    // the two reserved numbers. Version 5 therefore sends the first group but not the second.
    if (rec->protocolVersion > 3) {
        w.Text(rec->modSetName, sizeof rec->modSetName);
        w.Text(rec->modSetVersion, sizeof rec->modSetVersion);
    }
    if (rec->protocolVersion > 7) {
        w.U16(rec->reserved16);
        w.U64(rec->reserved64);
    }
    return Finish(w);
}

size_t MatchMsg_EncodePing(uint8_t type, const PingRecord *rec, uint8_t *out, size_t capacity)
{
    // Both types share one layout, so the caller picks the type and anything else is refused.
    if (!rec || (type != MSG_PING && type != MSG_PONG)) return 0;
    Writer w = Begin(type, out, capacity);
    w.U32(rec->sequence);
    w.U64(rec->millis);
    return Finish(w);
}

size_t MatchMsg_EncodeGameListRequest(uint8_t *out, size_t capacity)
{
    Writer w = Begin(MSG_GAME_LIST_REQUEST, out, capacity);
    w.U32(0);
    return Finish(w);
}

size_t MatchMsg_EncodeCreateGame(const HostGameRequest *rec, uint8_t *out, size_t capacity)
{
    if (!rec) return 0;
    Writer w = Begin(MSG_CREATE_GAME, out, capacity);
    w.Text(rec->gameName, sizeof rec->gameName);
    // Sent blank at full width whatever the record holds, so the fields after it keep their
    // offsets.
    w.Text("", sizeof rec->secondText);
    w.Text(rec->mapName, sizeof rec->mapName);
    w.Raw(rec->mapFingerprint, sizeof rec->mapFingerprint);
    w.U32(102);
    w.U32(rec->optionBits);
    w.U8(8);
    w.U16(rec->unitLimit);
    w.U16(60);
    return Finish(w);
}

size_t MatchMsg_EncodeJoin(const JoinRequest *rec, uint8_t *out, size_t capacity)
{
    if (!rec) return 0;
    Writer w = Begin(MSG_JOIN, out, capacity);
    w.U32(rec->gameId);
    w.Text(rec->gameCode, sizeof rec->gameCode);
    // As in the create message, a blank field of the record's width holds the place.
    w.Text("", sizeof rec->text);
    w.U8(rec->watch);
    return Finish(w);
}

size_t MatchMsg_EncodeEmpty(uint8_t type, uint8_t *out, size_t capacity)
{
    // Type 0 would be refused by MatchMsg_ParseFrame, so it is not sent. A successful result is
    // the bare 3-byte header.
    if (type == 0) return 0;
    Writer w = Begin(type, out, capacity);
    return Finish(w);
}

size_t MatchMsg_EncodeRoomAction(const RoomActionRecord *rec, uint8_t *out, size_t capacity)
{
    if (!rec) return 0;
    Writer w = Begin(MSG_ROOM_ACTION, out, capacity);
    w.U8(rec->action);
    w.U8(rec->slot);
    // The cast keeps the bit pattern, so -1 travels as 4294967295.
    w.U32(uint32_t(rec->value));
    w.Text(rec->text, sizeof rec->text);
    w.Raw(rec->mapFingerprint, sizeof rec->mapFingerprint);
    return Finish(w);
}

size_t MatchMsg_EncodeChat(const ChatLine *rec, uint8_t *out, size_t capacity)
{
    if (!rec) return 0;
    Writer w = Begin(MSG_CHAT, out, capacity);
    w.U8(rec->kind);
    w.U8(rec->slot);
    // This and the next number fill the places MatchMsg_DecodeChat reads as target and reserved;
    // the record's own values for them are not sent.
    w.U8(255);
    w.U32(0);
    w.Text(rec->senderName, sizeof rec->senderName);
    w.Text(rec->text, sizeof rec->text);
    return Finish(w);
}

size_t MatchMsg_EncodeMapRequest(const MapRequestRecord *rec, uint8_t *out, size_t capacity)
{
    // The same offset rule is applied in MatchMsg_DecodeMapRequest; change both together.
    if (!rec || rec->offset % MATCHMSG_CHUNK != 0 || rec->offset >= MATCHMSG_MAP_MAX) return 0;
    Writer w = Begin(MSG_MAP_REQUEST, out, capacity);
    w.U32(rec->requesterId);
    w.Raw(rec->fingerprint, sizeof rec->fingerprint);
    w.U32(rec->offset);
    return Finish(w);
}

size_t MatchMsg_EncodeMapChunk(const MapChunkRecord *rec, uint8_t *out, size_t capacity)
{
    if (!rec || !MapGeometryOk(rec->total, rec->offset, rec->length)) return 0;
    // Raw copies without looking at the pointer, so null data with a nonzero length has to be
    // stopped here.
    if (rec->length > 0 && !rec->data) return 0;
    Writer w = Begin(MSG_MAP_CHUNK, out, capacity);
    w.U32(rec->requesterId);
    w.Raw(rec->fingerprint, sizeof rec->fingerprint);
    w.U32(rec->total);
    w.U32(rec->offset);
    w.U16(rec->length);
    w.Raw(rec->data, rec->length);
    return Finish(w);
}

size_t MatchMsg_EncodeLoadProgress(uint8_t percent, uint8_t *out, size_t capacity)
{
    Writer w = Begin(MSG_LOAD_PROGRESS, out, capacity);
    w.U8(percent);
    return Finish(w);
}

size_t MatchMsg_EncodeLoaded(uint64_t worldHash, uint8_t *out, size_t capacity)
{
    Writer w = Begin(MSG_LOADED, out, capacity);
    w.U64(worldHash);
    return Finish(w);
}

size_t MatchMsg_EncodeOrderBundle(const OrderBundle *rec, uint8_t *out, size_t capacity)
{
    if (!rec || rec->count > MATCHMSG_MAX_ORDERS) return 0;
    uint32_t total = 0;
    // A first pass checks every order and adds up the sizes before a byte is written. The sum
    // counts order bytes only, not their length prefixes.
    for (int i = 0; i < rec->count; i++) {
        if (rec->lengths[i] == 0 || !rec->orders[i]) return 0;
        total += rec->lengths[i];
    }
    if (total > MATCHMSG_BUNDLE_BYTES) return 0;
    Writer w = Begin(MSG_ORDER_BUNDLE, out, capacity);
    w.U32(rec->sequence);
    w.U8(rec->count);
    // Three orders of 10, 20 and 30 bytes give a payload of 4 + 1 + 3 * 2 + 60 = 71 and a frame of
    // 74.
    for (int i = 0; i < rec->count; i++) {
        w.U16(rec->lengths[i]);
        w.Raw(rec->orders[i], rec->lengths[i]);
    }
    return Finish(w);
}

size_t MatchMsg_EncodeSync(const SyncRecord *rec, uint8_t *out, size_t capacity)
{
    if (!rec) return 0;
    Writer w = Begin(MSG_SYNC, out, capacity);
    w.U32(rec->lastTurn);
    w.U32(rec->hashTick);
    w.U64(rec->hash);
    return Finish(w);
}

size_t MatchMsg_EncodeSnapshotChunk(const SnapshotChunkRecord *rec, uint8_t *out, size_t capacity)
{
    if (!rec || !SnapshotGeometryOk(rec->total, rec->offset, rec->length)) return 0;
    if (rec->length > 0 && !rec->data) return 0;
    Writer w = Begin(MSG_SNAPSHOT_CHUNK, out, capacity);
    w.U32(rec->id);
    w.U32(rec->tick);
    w.U32(rec->total);
    w.U32(rec->offset);
    w.U16(rec->length);
    w.Raw(rec->data, rec->length);
    return Finish(w);
}

size_t MatchMsg_EncodeSnapshotAck(uint32_t id, uint8_t received, uint8_t *out, size_t capacity)
{
    Writer w = Begin(MSG_SNAPSHOT_ACK, out, capacity);
    w.U32(id);
    // Any nonzero value is sent as 1.
    w.U8(received ? 1 : 0);
    return Finish(w);
}

size_t MatchMsg_EncodeResult(const MatchResult *rec, uint8_t *out, size_t capacity)
{
    if (!rec || rec->seatCount > 8) return 0;
    Writer w = Begin(MSG_RESULT, out, capacity);
    w.U32(rec->matchId);
    w.U32(rec->endTick);
    w.U8(1);
    w.U8(rec->seatCount);
    // A seat takes 23 bytes after a 10-byte head, so two seats make a payload of 56 and a frame of
    // 59.
    for (int i = 0; i < rec->seatCount; i++) {
        const MatchResultSeat &s = rec->seats[i];
        w.U8(s.slot);
        w.U8(s.survived);
        w.U8(s.defeated);
        w.U32(s.unitsBuilt);
        w.U32(s.kills);
        w.U32(s.losses);
        w.U32(s.score);
        w.U32(s.lastTickAlive);
    }
    return Finish(w);
}

// ---- decoders ----

int MatchMsg_DecodeWelcome(WelcomeRecord *out, const uint8_t *payload, size_t length)
{
    *out = {};
    // The pattern of the simple decoders: clear the record, read every field without checks, and
    // let Done judge at the end. It refuses both short payloads and leftover bytes. After -1 the
    // record may hold the fields read before the failure, so it should be discarded. The out
    // pointer must not be null.
    MatchMsgReader r = Reader(payload, length);
    out->clientId = R32(&r);
    out->number1 = R32(&r);
    out->number2 = R16(&r);
    out->number3 = R16(&r);
    out->number4 = R32(&r);
    RText(&r, out->text1, sizeof out->text1);
    RText(&r, out->text2, sizeof out->text2);
    return Done(r);
}

int MatchMsg_DecodeNotice(NoticeRecord *out, const uint8_t *payload, size_t length)
{
    *out = {};
    MatchMsgReader r = Reader(payload, length);
    out->reason = R8(&r);
    out->detail = R8(&r);
    RText(&r, out->text, sizeof out->text);
    return Done(r);
}

int MatchMsg_DecodePing(PingRecord *out, const uint8_t *payload, size_t length)
{
    *out = {};
    MatchMsgReader r = Reader(payload, length);
    out->sequence = R32(&r);
    out->millis = R64(&r);
    return Done(r);
}

// Works on a caller's reader and reports failure only through its failed flag. A partly read entry
// is cleared whole, and since the flag stays set, later entries read from the same reader come out
// empty too.
void MatchMsg_ReadGameEntry(MatchMsgReader *r, GameListEntry *e)
{
    *e = {};
    e->gameId = R32(r);
    RText(r, e->gameCode, sizeof e->gameCode);
    RText(r, e->gameName, sizeof e->gameName);
    RText(r, e->hostName, sizeof e->hostName);
    RText(r, e->mapName, sizeof e->mapName);
    RRaw(r, e->opaque, sizeof e->opaque);
    e->players = R8(r);
    e->seats = R8(r);
    e->watchers = R8(r);
    e->status = R8(r);
    e->flags = R32(r);
    e->optionBits = R32(r);
    e->number1 = R16(r);
    e->number2 = R32(r);
    e->number3 = R8(r);
    e->joinReason = R8(r);
    if (r->failed) *e = {};
}

int MatchMsg_DecodeGameList(GameListRecord *out, const uint8_t *payload, size_t length)
{
    *out = {};
    MatchMsgReader r = Reader(payload, length);
    out->flags = R8(&r);
    out->count = R8(&r);
    // The count must be checked before the loop, as it bounds the writes into games. After -1 it
    // still holds the refused number, so it must not be used as a loop limit.
    if (r.failed || out->count > MATCHMSG_MAX_GAMES) return -1;
    int k = out->count;
    for (int i = 0; i < k; i++) MatchMsg_ReadGameEntry(&r, &out->games[i]);
    if (r.failed) return -1;
    size_t left = r.size - r.pos;
    if (left == 0) return 0;
    if (k == 0) return -1;
    // The tail carries no marker; its size alone tells which parts are present. Per game it is 2
    // bytes, then 56 more, then 10 more. For three games the accepted sizes are 6, 174 and 204,
    // and no tail leaves tailParts at 0.
    if (left == size_t(2 * k)) out->tailParts = 1;
    else if (left == size_t(58 * k)) out->tailParts = 2;
    else if (left == size_t(68 * k)) out->tailParts = 3;
    else return -1;
    // The tail is stored part by part, not game by game: all figures, then all mod set fields,
    // then all closing numbers. The loops therefore cannot be merged.
    for (int i = 0; i < k; i++) out->games[i].figure = R16(&r);
    if (out->tailParts >= 2) {
        for (int i = 0; i < k; i++) {
            GameListEntry &e = out->games[i];
            RText(&r, e.modSetName, sizeof e.modSetName);
            RText(&r, e.modSetVersion, sizeof e.modSetVersion);
            e.modSetFingerprint = R64(&r);
        }
    }
    if (out->tailParts >= 3) {
        for (int i = 0; i < k; i++) {
            out->games[i].tailNumber16 = R16(&r);
            out->games[i].tailNumber64 = R64(&r);
        }
    }
    return Done(r);
}

int MatchMsg_DecodeRoomState(RoomStateRecord *out, const uint8_t *payload, size_t length)
{
    *out = {};
    MatchMsgReader r = Reader(payload, length);
    out->roomId = R32(&r);
    out->revision = R32(&r);
    RText(&r, out->gameCode, sizeof out->gameCode);
    RText(&r, out->gameName, sizeof out->gameName);
    RText(&r, out->mapName, sizeof out->mapName);
    RRaw(&r, out->mapFingerprint, sizeof out->mapFingerprint);
    out->hostId = R32(&r);
    out->number1 = R32(&r);
    out->optionBits = R32(&r);
    out->phase = R8(&r);
    out->watcherCount = R8(&r);
    out->unitLimit = R16(&r);
    out->number2 = R16(&r);
    out->slotCount = R8(&r);
    // Checked before the loop because slotCount bounds the writes into slots.
    if (r.failed || out->slotCount > 8) return -1;
    int s = out->slotCount;
    for (int i = 0; i < s; i++) {
        RoomSlot &slot = out->slots[i];
        slot.kind = R8(&r);
        slot.side = R8(&r);
        slot.colour = R8(&r);
        slot.team = R8(&r);
        slot.ready = R8(&r);
        slot.pingShown = R8(&r);
        slot.number = R8(&r);
        slot.flags = R8(&r);
        slot.ping = R16(&r);
        slot.clientId = R32(&r);
        RText(&r, slot.name, sizeof slot.name);
    }
    if (r.failed) return -1;
    // A watcherCount above 8 is kept in the record, but the tail is then measured and read as if
    // it held no names.
    int w = out->watcherCount <= 8 ? out->watcherCount : 0;
    size_t t = size_t(16 * w);
    size_t left = r.size - r.pos;
    if (left == 0) return 0;
    // The form is again found by size, with 16 bytes for each watcher name. With 4 slots and 2
    // watchers, 4 bytes is form 1, 4 + 32 = 36 is form 2 and 8 + 32 + 1 = 41 is form 3. Without
    // watchers, form 2 would be as long as form 1, so it is reported as 1.
    if (left == size_t(s)) out->tailParts = 1;
    else if (t > 0 && left == size_t(s) + t) out->tailParts = 2;
    else if (left == size_t(2 * s) + t + 1) out->tailParts = 3;
    else return -1;
    RRaw(&r, out->startPositions, size_t(s));
    if (out->tailParts >= 2) {
        for (int i = 0; i < w; i++) RText(&r, out->watcherNames[i], sizeof out->watcherNames[i]);
    }
    if (out->tailParts >= 3) {
        RRaw(&r, out->progress, size_t(s));
        out->mapClass = R8(&r);
    }
    return Done(r);
}

int MatchMsg_DecodeChat(ChatLine *out, const uint8_t *payload, size_t length)
{
    *out = {};
    MatchMsgReader r = Reader(payload, length);
    out->kind = R8(&r);
    out->slot = R8(&r);
    out->target = R8(&r);
    out->reserved = R32(&r);
    RText(&r, out->senderName, sizeof out->senderName);
    RText(&r, out->text, sizeof out->text);
    return Done(r);
}

int MatchMsg_DecodeMapRequest(MapRequestRecord *out, const uint8_t *payload, size_t length)
{
    *out = {};
    MatchMsgReader r = Reader(payload, length);
    out->requesterId = R32(&r);
    RRaw(&r, out->fingerprint, sizeof out->fingerprint);
    out->offset = R32(&r);
    // The range test means something only once the payload is known to be complete, since a failed
    // read also gives offset 0.
    if (Done(r) != 0) return -1;
    return (out->offset % MATCHMSG_CHUNK == 0 && out->offset < MATCHMSG_MAP_MAX) ? 0 : -1;
}

int MatchMsg_DecodeMapChunk(MapChunkRecord *out, const uint8_t *payload, size_t length)
{
    *out = {};
    MatchMsgReader r = Reader(payload, length);
    out->requesterId = R32(&r);
    RRaw(&r, out->fingerprint, sizeof out->fingerprint);
    out->total = R32(&r);
    out->offset = R32(&r);
    out->length = R16(&r);
    // Failed reads give zeros, and an all-zero geometry is accepted, so the flag is tested as
    // well.
    if (r.failed || !MapGeometryOk(out->total, out->offset, out->length)) return -1;
    // Points into the payload, or null for an empty chunk.
    out->data = out->length ? RSpan(&r, out->length) : nullptr;
    return Done(r);
}

int MatchMsg_DecodeMatchSetup(MatchSetupRecord *out, const uint8_t *payload, size_t length)
{
    *out = {};
    MatchMsgReader r = Reader(payload, length);
    out->matchId = R32(&r);
    out->seed = R32(&r);
    out->ownSlot = R8(&r);
    out->ticksPerTurn = R8(&r);
    out->flags = R8(&r);
    out->number1 = R64(&r);
    out->number2 = R64(&r);
    RText(&r, out->mapName, sizeof out->mapName);
    RRaw(&r, out->opaque, sizeof out->opaque);
    out->optionBits = R32(&r);
    out->unitLimit = R16(&r);
    out->number3 = R16(&r);
    // No count is sent: every slot in the array is present on the wire, used or not.
    for (MatchSetupSlot &slot : out->slots) {
        slot.kind = R8(&r);
        slot.side = R8(&r);
        slot.colour = R8(&r);
        slot.team = R8(&r);
        RText(&r, slot.name, sizeof slot.name);
    }
    if (r.failed) return -1;
    // The start positions are optional. They are read only when exactly their size remains; with
    // nothing left they stay zero, and any other remainder makes Done fail.
    if (r.size - r.pos == sizeof out->startPositions) RRaw(&r, out->startPositions, sizeof out->startPositions);
    return Done(r);
}

int MatchMsg_DecodeSlotList(SlotListRecord *out, const uint8_t *payload, size_t length)
{
    *out = {};
    MatchMsgReader r = Reader(payload, length);
    out->count = R8(&r);
    if (r.failed || out->count > 8) return -1;
    for (int i = 0; i < out->count; i++) {
        RRaw(&r, out->entries[i], 3);
        // The first byte of an entry must be below 8. The other two bytes are passed on unchecked,
        // and repeated entries are accepted.
        if (!r.failed && out->entries[i][0] >= 8) return -1;
    }
    return Done(r);
}

// A short payload leaves startTurn at 0, but one that is too long stores the value read and still
// returns -1, so the result must be checked.
int MatchMsg_DecodeGo(uint32_t *startTurn, const uint8_t *payload, size_t length)
{
    *startTurn = 0;
    MatchMsgReader r = Reader(payload, length);
    *startTurn = R32(&r);
    return Done(r);
}

int MatchMsg_DecodeTurnBundle(TurnBundle *out, const uint8_t *payload, size_t length)
{
    // Only the head is reset, unlike the full clear in other decoders. Entries past entryCount,
    // and orders past an entry's orderCount, may hold values from earlier use, so the counts must
    // bound every loop.
    out->turn = 0;
    out->repeat = 0;
    out->entryCount = 0;
    MatchMsgReader r = Reader(payload, length);
    out->turn = R32(&r);
    out->repeat = R16(&r);
    out->entryCount = R8(&r);
    // Nine entries are eight seats plus MATCHMSG_SERVER_SLOT. A repeat of 0 is refused.
    if (r.failed || out->repeat == 0 || out->entryCount > 9) return -1;
    // Only an empty bundle may have a repeat above 1, so orders cannot come with a repeat count.
    if (out->entryCount > 0 && out->repeat != 1) return -1;
    int previous = -1;
    uint32_t total = 0;
    for (int i = 0; i < out->entryCount; i++) {
        TurnSeatEntry &e = out->entries[i];
        e.slot = R8(&r);
        e.orderCount = R8(&r);
        if (r.failed) return -1;
        if (e.slot >= 8 && e.slot != MATCHMSG_SERVER_SLOT) return -1;
        // Ranks must rise strictly, which forces one fixed order and rules out duplicates, with
        // the server slot last. Slots 0, 3 and server give 0, 3, 8 and pass; 3 after 3 fails, and
        // so does 5 after the server slot.
        int rank = e.slot == MATCHMSG_SERVER_SLOT ? 8 : e.slot;
        if (rank <= previous) return -1;
        previous = rank;
        // A seat without orders must be left out of the bundle rather than listed with a count of
        // 0.
        if (e.orderCount == 0 || e.orderCount > MATCHMSG_MAX_ORDERS) return -1;
        for (int k = 0; k < e.orderCount; k++) {
            uint16_t n = R16(&r);
            if (r.failed || n == 0 || n > 4096) return -1;
            // The running total spans all seats, so the limit applies to the bundle as a whole, on
            // top of the 4096-byte limit for one order.
            total += n;
            if (total > MATCHMSG_TURN_BYTES) return -1;
            e.lengths[k] = n;
            e.orders[k] = RSpan(&r, n);
            if (r.failed) return -1;
        }
    }
    return Done(r);
}

int MatchMsg_DecodeMatchStatus(MatchStatusRecord *out, const uint8_t *payload, size_t length)
{
    *out = {};
    MatchMsgReader r = Reader(payload, length);
    out->unused = R8(&r);
    out->waiting = R8(&r);
    out->kind = R8(&r);
    out->slot = R8(&r);
    out->number = R16(&r);
    return Done(r);
}

int MatchMsg_DecodeSeatStatus(SeatStatusRecord *out, const uint8_t *payload, size_t length)
{
    *out = {};
    MatchMsgReader r = Reader(payload, length);
    out->slot = R8(&r);
    out->status = R8(&r);
    out->seconds = R16(&r);
    return Done(r);
}

int MatchMsg_DecodeSnapshotNotice(SnapshotNoticeRecord *out, const uint8_t *payload, size_t length)
{
    *out = {};
    MatchMsgReader r = Reader(payload, length);
    out->id = R32(&r);
    out->direction = R8(&r);
    if (Done(r) != 0) return -1;
    // Only 0 and 1 are accepted as directions.
    return out->direction <= 1 ? 0 : -1;
}

int MatchMsg_DecodeSnapshotChunk(SnapshotChunkRecord *out, const uint8_t *payload, size_t length)
{
    *out = {};
    MatchMsgReader r = Reader(payload, length);
    out->id = R32(&r);
    out->tick = R32(&r);
    out->total = R32(&r);
    out->offset = R32(&r);
    out->length = R16(&r);
    // A full set of zeros from failed reads would pass the geometry test, hence the flag check
    // beside it.
    if (r.failed || !SnapshotGeometryOk(out->total, out->offset, out->length)) return -1;
    out->data = out->length ? RSpan(&r, out->length) : nullptr;
    return Done(r);
}

int MatchMsg_DecodeServerEvent(ServerEvent *out, const uint8_t *order, size_t length)
{
    *out = {};
    MatchMsgReader r = Reader(order, length);
    out->kind = R8(&r);
    // The kind fixes the exact size of the order: 3 bytes for kind 1, 6 for kinds 2 and 4, 2 for
    // kind 3. Fields a kind does not carry stay zero. An empty order reads as kind 0 and ends in
    // the default case.
    switch (out->kind) {
    case 1:
        out->slot = R8(&r);
        out->value = R8(&r);
        break;
    case 2:
    case 4:
        out->slot = R8(&r);
        out->number = R32(&r);
        break;
    case 3:
        out->value = R8(&r);
        break;
    default:
        return -1;
    }
    return Done(r);
}

// Returns a constant string for any code, never null, and the caller must not free it. Codes
// without a case get the default text.
const char *MatchMsg_ReasonText(int code)
{
    static const char *const kOtherVersion = "That game is on another version. Reload or update to join.";
    switch (code) {
    case 3: return "The game is closed.";
    case 4: return "The password is not correct.";
    case 5: return "The game is full.";
    case 6: return "The connection was lost.";
    case 7: return "A unit is missing from your data.";
    case 8:
    case 17:
    case 24: return kOtherVersion;
    case 9: return "Watching is not allowed here.";
    case 10: return "The player who made the game has left.";
    case 16: return "Your game data does not match.";
    case 18: return "The server key is not correct.";
    case 19: return "You are banned from this server.";
    case 20: return "Too many requests. Try again shortly.";
    case 21: return "The server is on another version. Reload or update to play.";
    case 22: return "There is no game with that code.";
    case 23: return "You must enter your name.";
    case 25: return "You are not allowed to do that.";
    case 26: return "Every player must be ready.";
    case 27: return "Another player must join first.";
    case 28: return "Not everyone can be on one team.";
    case 29: return "A player does not have this map.";
    case 30: return "The host removed you from the game.";
    default: return "Unknown reason.";
    }
}
