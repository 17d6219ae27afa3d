/*
 * Turns the relay's messages into bytes and back. Encoders build a payload in an Out and pass it
 * to RelayCodec_Frame, which puts the type and length in front; decoders take the payload alone
 * and read it through an In in the same fixed field order. Numbers are little-endian and texts
 * fill a fixed width. A decoder writes its output while it reads, so the output counts only when
 * it returned true, which needs the payload to be used up to its last byte.
 */
#include "relay/relay_codec.h"

#include <cstring>

namespace {

// Appends fields to a payload. It has no error state; a payload grown too long is caught in
// RelayCodec_Frame.
struct Out {
    RelayBytes b;
    void U8(uint8_t v) { b.push_back(v); }
    void U16(uint16_t v) { U8(uint8_t(v)), U8(uint8_t(v >> 8)); }
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; i++) U8(uint8_t(v >> (8 * i)));
    }
    void U64(uint64_t v)
    {
        for (int i = 0; i < 8; i++) U8(uint8_t(v >> (8 * i)));
    }
    void Raw(const uint8_t *p, size_t n) { b.insert(b.end(), p, p + n); }
    void Zero(size_t n) { b.insert(b.end(), n, 0); }
    void Text(const std::string &s, size_t width)
    {
        // The last byte of the width is kept for a zero, so a 7-byte code field carries at most
        // six characters and longer text is cut. The width must be at least 1, or the subtraction
        // wraps.
        size_t n = std::min(s.size(), width - 1);
        b.insert(b.end(), s.begin(), s.begin() + long(n));
        Zero(width - n);
    }
};

// Reads fields from a payload it only refers to, so the payload must outlive it. The first read
// past the end sets bad for good; later reads then give zeros or empty text and move nothing,
// which lets decoders read on and check once at the end.
struct In {
    const RelayBytes &b;
    size_t pos = 0;
    bool bad = false;
    bool Have(size_t n)
    {
        // pos never passes the size, so the subtraction cannot wrap; writing it as pos + n could
        // overflow for a large n.
        if (bad || b.size() - pos < n) bad = true;
        return !bad;
    }
    uint8_t U8() { return Have(1) ? b[pos++] : 0; }
    uint16_t U16()
    {
        // The low byte is read in a statement of its own because the operands of | have no fixed
        // order, and both reads move pos.
        uint16_t lo = U8();
        return uint16_t(lo | U8() << 8);
    }
    uint32_t U32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) v |= uint32_t(U8()) << (8 * i);
        return v;
    }
    uint64_t U64()
    {
        uint64_t v = U32();
        return v | uint64_t(U32()) << 32;
    }
    void Raw(uint8_t *out, size_t n)
    {
        if (!Have(n)) return;
        memcpy(out, b.data() + pos, n);
        pos += n;
    }
    std::string Text(size_t width)
    {
        if (!Have(width)) return {};
        // The search stops one byte before the end of the field, so a field without a zero still
        // gives at most width - 1 characters.
        size_t n = strnlen(reinterpret_cast<const char *>(b.data() + pos), width - 1);
        std::string s(reinterpret_cast<const char *>(b.data() + pos), n);
        pos += width;
        return s;
    }
    void Skip(size_t n)
    {
        if (Have(n)) pos += n;
    }
    // Leftover bytes fail as well as missing ones, so a payload of another layout is refused.
    bool Exact() const { return !bad && pos == b.size(); }
};

}  // namespace

RelayBytes RelayCodec_Frame(uint8_t type, const RelayBytes &payload)
{
    // With the three header bytes the largest frame is 65,536 bytes. A longer payload gives an
    // empty result, which every encoder below passes on, so callers must take empty as a failure.
    if (payload.size() > 65533) return {};
    RelayBytes f = {type, uint8_t(payload.size()), uint8_t(payload.size() >> 8)};
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

// Gives the size of the frame at the start of the bytes, or 0 when it is incomplete, has type 0 or
// is too large. Bytes after the frame are allowed, so a caller that wants exactly one frame must
// compare the result with size. Length bytes 44 and 1 mean 300, a frame of 303.
size_t RelayCodec_FrameSize(const uint8_t *bytes, size_t size)
{
    if (size < 3 || bytes[0] == 0) return 0;
    size_t whole = 3 + size_t(bytes[1] | bytes[2] << 8);
    return whole <= size && whole <= 65536 ? whole : 0;
}

// The payload size of types with a fixed layout, -1 for the others. Each size is the sum of the
// fields its decoder reads, such as 4 + 7 + 32 + 1 = 44 for a join, so changing a field means
// changing both places.
int RelayCodec_ClientPayloadSize(uint8_t type)
{
    switch (type) {
    case 1: return 187;
    case 4:
    case 5: return 12;
    case 16: return 4;
    case 18: return 173;
    case 19: return 44;
    case 20:
    case 24: return 0;
    case 21: return 102;
    case 23: return 280;
    case 25: return 40;
    case 33: return 1;
    case 35: return 8;
    case 50: return 16;
    case 55: return 5;
    default: return -1;
    }
}

bool RelayCodec_DecodeHello(const RelayBytes &p, RelayHello *out)
{
    In in{p};
    out->protocol = in.U16();
    out->build = in.U32();
    out->kind = in.U8();
    in.Skip(1);
    out->flags = in.U8();
    for (uint64_t &w : out->fingerprint) w = in.U64();
    in.Raw(out->token, 16);
    out->name = in.Text(16);
    // Fields the relay has no use for are still read, here and in the other decoders, to keep the
    // position right for what follows.
    in.Text(32);
    // Older protocols send shorter hellos; the relay reads what each carries.
    if (out->protocol > 3) {
        out->modSetName = in.Text(32);
        out->modSetVersion = in.Text(16);
    }
    // Ten more bytes from protocol 8 on. The protocol alone decides what is read, so a hello that
    // claims protocol 7 but carries them fails the exact check.
    if (out->protocol > 7) {
        in.U16();
        in.U64();
    }
    return in.Exact();
}

bool RelayCodec_DecodePing(const RelayBytes &p, RelayPing *out)
{
    In in{p};
    out->sequence = in.U32();
    out->millis = in.U64();
    return in.Exact();
}

bool RelayCodec_DecodeCreate(const RelayBytes &p, RelayCreate *out)
{
    In in{p};
    out->gameName = in.Text(32);
    in.Text(32);
    out->mapName = in.Text(64);
    in.Raw(out->mapFingerprint, 32);
    in.U32();
    out->optionBits = in.U32();
    in.U8();
    out->unitLimit = in.U16();
    in.U16();
    return in.Exact();
}

bool RelayCodec_DecodeJoin(const RelayBytes &p, RelayJoin *out)
{
    In in{p};
    out->gameId = in.U32();
    out->code = in.Text(7);
    in.Text(32);
    out->watch = in.U8();
    return in.Exact();
}

bool RelayCodec_DecodeRoomAction(const RelayBytes &p, RelayRoomAction *out)
{
    In in{p};
    out->action = in.U8();
    out->slot = in.U8();
    // The value is signed: four bytes of 255 give -1.
    out->value = int32_t(in.U32());
    out->text = in.Text(64);
    in.Raw(out->mapFingerprint, 32);
    return in.Exact();
}

bool RelayCodec_DecodeChat(const RelayBytes &p, RelayChat *out)
{
    In in{p};
    out->kind = in.U8();
    out->slot = in.U8();
    in.U8();
    in.U32();
    out->name = in.Text(16);
    out->text = in.Text(257);
    return in.Exact();
}

bool RelayCodec_DecodeLoadProgress(const RelayBytes &p, uint8_t *percent)
{
    In in{p};
    *percent = in.U8();
    return in.Exact();
}

bool RelayCodec_DecodeLoaded(const RelayBytes &p, uint64_t *worldHash)
{
    In in{p};
    *worldHash = in.U64();
    return in.Exact();
}

// Takes at most 64 orders, none empty and 4,096 bytes together, each behind its own 16-bit length.
// A count of 0 is valid and leaves the list empty.
bool RelayCodec_DecodeOrderBundle(const RelayBytes &p, RelayOrderBundle *out)
{
    In in{p};
    out->sequence = in.U32();
    int count = in.U8();
    if (count > 64) return false;
    size_t total = 0;
    out->orders.clear();
    for (int i = 0; i < count && !in.bad; i++) {
        uint16_t n = in.U16();
        total += n;
        // The bytes must be known to be there before the iterators below are formed. A length that
        // is itself cut off also ends here, since it reads as 0 or leaves nothing to follow.
        if (n == 0 || total > 4096 || !in.Have(n)) return false;
        out->orders.emplace_back(p.begin() + long(in.pos), p.begin() + long(in.pos + n));
        in.pos += n;
    }
    return in.Exact();
}

bool RelayCodec_DecodeSync(const RelayBytes &p, RelaySync *out)
{
    In in{p};
    out->lastTurn = in.U32();
    out->hashTick = in.U32();
    out->hash = in.U64();
    return in.Exact();
}

bool RelayCodec_DecodeSnapshotChunk(const RelayBytes &p, RelaySnapshotChunk *out)
{
    In in{p};
    out->id = in.U32();
    out->tick = in.U32();
    out->total = in.U32();
    out->offset = in.U32();
    uint16_t n = in.U16();
    // The sum is made in 64 bits because an offset near the top of 32 bits would wrap:
    // 4,294,967,295 + 2 would become 1 and pass. Unlike a map chunk, the offset need not be a
    // multiple of 16,384.
    if (n > 16384 || out->total > (32u << 20) || uint64_t(out->offset) + n > out->total || !in.Have(n)) return false;
    out->data.assign(p.begin() + long(in.pos), p.begin() + long(in.pos + n));
    in.pos += n;
    return in.Exact();
}

bool RelayCodec_DecodeSnapshotAck(const RelayBytes &p, uint32_t *id, uint8_t *received)
{
    In in{p};
    *id = in.U32();
    *received = in.U8();
    return in.Exact() && *received <= 1;
}

// Ten bytes of head and 23 for each seat, so a result of two seats is 56 bytes. The count is
// limited before the seats are allocated, and a payload that ends early leaves zeros in the rest
// and fails at the end.
bool RelayCodec_DecodeResult(const RelayBytes &p, RelayResult *out)
{
    In in{p};
    out->matchId = in.U32();
    out->endTick = in.U32();
    in.U8();
    int count = in.U8();
    if (count > 8) return false;
    out->seats.assign(size_t(count), {});
    for (RelayResultSeat &s : out->seats) {
        s.slot = in.U8();
        s.survived = in.U8();
        s.defeated = in.U8();
        s.built = in.U32();
        s.kills = in.U32();
        s.losses = in.U32();
        s.score = in.U32();
        s.lastTick = in.U32();
    }
    return in.Exact();
}

// Checks a request without decoding it. The 36 bytes skipped are the requester and fingerprint
// that RelayCodec_MapRequest writes; the offset must be a multiple of 16,384 below 4 MiB.
bool RelayCodec_CheckMapRequest(const RelayBytes &p)
{
    In in{p};
    in.Skip(36);
    uint32_t offset = in.U32();
    return in.Exact() && offset % 16384 == 0 && offset < (4u << 20);
}

bool RelayCodec_CheckMapChunk(const RelayBytes &p)
{
    In in{p};
    in.Skip(36);
    uint32_t total = in.U32(), offset = in.U32(), length = in.U16();
    in.Skip(length);
    if (!in.Exact() || total > (4u << 20) || offset % 16384 != 0 || offset >= (4u << 20)) return false;
    // A total of 0 is accepted only without data, whatever the offset, and must be settled before
    // the next line, where no offset is below 0.
    if (total == 0) return length == 0;
    // Every chunk but the last must be full: a map of 40,000 bytes comes as 16,384, 16,384 and, at
    // offset 32,768, 7,232.
    return offset < total && length == std::min<uint32_t>(total - offset, 16384);
}

RelayBytes RelayCodec_Welcome(uint32_t clientId, const std::string &serverName, const std::string &motd)
{
    Out o;
    o.U32(clientId);
    o.U32(1);
    o.U16(2);
    o.U16(3);
    o.U32(4);
    o.Text(serverName, 32);
    o.Text(motd, 256);
    return RelayCodec_Frame(2, o.b);
}

RelayBytes RelayCodec_Notice(uint8_t reason, uint8_t detail, const std::string &text)
{
    Out o;
    o.U8(reason);
    o.U8(detail);
    o.Text(text, 64);
    return RelayCodec_Frame(3, o.b);
}

RelayBytes RelayCodec_Ping(uint8_t type, uint32_t sequence, uint64_t millis)
{
    Out o;
    o.U32(sequence);
    o.U64(millis);
    return RelayCodec_Frame(type, o.b);
}

// Each game takes 175 bytes in the main list. Later additions follow as tails, each a run over all
// games in the same order, so the main entries keep their size and place whatever tails says.
// Tails add up: 2 sends the first and the second.
RelayBytes RelayCodec_GameList(uint8_t flags, const std::vector<RelayGameEntry> &games, int tails)
{
    Out o;
    o.U8(flags);
    o.U8(uint8_t(games.size()));
    for (const RelayGameEntry &g : games) {
        o.U32(g.id);
        o.Text(g.code, 7);
        o.Text(g.name, 32);
        o.Text(g.hostName, 16);
        o.Text(g.mapName, 64);
        for (int i = 0; i < 32; i++) o.U8(uint8_t(0x80 + i));
        o.U8(g.players);
        o.U8(g.seats);
        o.U8(g.watchers);
        o.U8(g.status);
        o.U32(g.flags);
        o.U32(g.optionBits);
        o.U16(11);
        o.U32(12);
        o.U8(13);
        o.U8(g.joinReason);
    }
    if (tails >= 1)
        for (const RelayGameEntry &g : games) o.U16(g.figure);
    if (tails >= 2)
        for (const RelayGameEntry &g : games) {
            o.Text(g.modSetName, 32);
            o.Text(g.modSetVersion, 16);
            o.U64(g.modSetFingerprint);
        }
    if (tails >= 3)
        for (size_t i = 0; i < games.size(); i++) o.U16(21), o.U64(22);
    return RelayCodec_Frame(17, o.b);
}

RelayBytes RelayCodec_RoomState(const RelayRoomState &r)
{
    Out o;
    o.U32(r.roomId);
    o.U32(r.revision);
    o.Text(r.code, 7);
    o.Text(r.name, 32);
    o.Text(r.mapName, 64);
    o.Raw(r.mapFingerprint, 32);
    o.U32(r.hostId);
    o.U32(0);
    o.U32(r.optionBits);
    o.U8(r.phase);
    // The count goes out even when the names further down do not: nine watchers give a count of 9
    // and no names, and the next tail follows directly.
    o.U8(uint8_t(r.watchers.size()));
    o.U16(r.unitLimit);
    o.U16(0);
    o.U8(uint8_t(r.slots.size()));
    for (const RelaySlot &s : r.slots) {
        o.U8(s.kind);
        o.U8(s.side);
        o.U8(s.colour);
        o.U8(s.team);
        o.U8(s.ready);
        o.U8(s.pingShown);
        o.U8(0);
        o.U8(s.flags);
        o.U16(s.ping);
        o.U32(s.clientId);
        o.Text(s.name, 16);
    }
    if (r.tails >= 1)
        for (const RelaySlot &s : r.slots) o.U8(s.startPosition);
    // Watcher names travel only for up to eight watchers.
    if (r.tails >= 2 && r.watchers.size() <= 8)
        for (const std::string &w : r.watchers) o.Text(w, 16);
    if (r.tails >= 3) {
        for (const RelaySlot &s : r.slots) o.U8(s.progress);
        o.U8(r.mapClass);
    }
    return RelayCodec_Frame(22, o.b);
}

RelayBytes RelayCodec_Chat(uint8_t kind, uint8_t slot, const std::string &name, const std::string &text)
{
    Out o;
    o.U8(kind);
    o.U8(slot);
    o.U8(255);
    o.U32(0);
    o.Text(name, 16);
    o.Text(text, 257);
    return RelayCodec_Frame(23, o.b);
}

RelayBytes RelayCodec_MatchSetup(const RelayMatchSetup &s)
{
    Out o;
    o.U32(s.matchId);
    o.U32(s.seed);
    o.U8(s.ownSlot);
    o.U8(s.ticksPerTurn);
    o.U8(s.flags);
    o.U64(0);
    o.U64(0);
    o.Text(s.mapName, 64);
    o.Zero(32);
    o.U32(s.optionBits);
    o.U16(s.unitLimit);
    o.U16(0);
    // The slots go out without a count in front, so the reader must know how many there are.
    for (const RelaySetupSlot &slot : s.slots) {
        o.U8(slot.kind);
        o.U8(slot.side);
        o.U8(slot.colour);
        o.U8(slot.team);
        o.Text(slot.name, 16);
    }
    if (s.withStarts) o.Raw(s.starts, 8);
    return RelayCodec_Frame(32, o.b);
}

RelayBytes RelayCodec_Go(uint32_t startTurn)
{
    Out o;
    o.U32(startTurn);
    return RelayCodec_Frame(36, o.b);
}

RelayBytes RelayCodec_MapRequest(uint32_t requester, const uint8_t fingerprint[32], uint32_t offset)
{
    Out o;
    o.U32(requester);
    o.Raw(fingerprint, 32);
    o.U32(offset);
    return RelayCodec_Frame(25, o.b);
}

// The layout RelayCodec_CheckMapChunk accepts. The sizes and offset are written as given, with no
// check here, so the caller must cut the map into chunks by that function's rules.
RelayBytes RelayCodec_MapChunk(uint32_t requester, const uint8_t fingerprint[32], uint32_t total, uint32_t offset,
                               const RelayBytes &data)
{
    Out o;
    o.U32(requester);
    o.Raw(fingerprint, 32);
    o.U32(total);
    o.U32(offset);
    o.U16(uint16_t(data.size()));
    o.Raw(data.data(), data.size());
    return RelayCodec_Frame(26, o.b);
}

RelayBytes RelayCodec_SlotList(const std::vector<std::array<uint8_t, 3>> &entries)
{
    Out o;
    o.U8(uint8_t(entries.size()));
    for (const auto &e : entries) o.Raw(e.data(), 3);
    return RelayCodec_Frame(34, o.b);
}

RelayBytes RelayCodec_TurnBundle(uint32_t turn, uint16_t repeat, const std::vector<RelayTurnEntry> &entries)
{
    Out o;
    o.U32(turn);
    // The repeat count is used only for a bundle without entries; one with orders goes out with 1
    // whatever the caller passed.
    o.U16(entries.empty() ? repeat : 1);
    o.U8(uint8_t(entries.size()));
    for (const RelayTurnEntry &e : entries) {
        o.U8(e.slot);
        o.U8(uint8_t(e.orders.size()));
        for (const RelayBytes &order : e.orders) {
            // Orders keep the form they have in a client's order bundle, a 16-bit length and then
            // the bytes, so they pass through without being interpreted.
            o.U16(uint16_t(order.size()));
            o.Raw(order.data(), order.size());
        }
    }
    return RelayCodec_Frame(49, o.b);
}

RelayBytes RelayCodec_MatchStatus(uint8_t waiting, uint8_t kind, uint8_t slot)
{
    Out o;
    o.U8(0);
    o.U8(waiting);
    o.U8(kind);
    o.U8(slot);
    o.U16(0);
    return RelayCodec_Frame(51, o.b);
}

RelayBytes RelayCodec_SeatStatus(uint8_t slot, uint8_t status, uint16_t seconds)
{
    Out o;
    o.U8(slot);
    o.U8(status);
    o.U16(seconds);
    return RelayCodec_Frame(52, o.b);
}

RelayBytes RelayCodec_SnapshotNotice(uint32_t id, uint8_t direction)
{
    Out o;
    o.U32(id);
    o.U8(direction);
    return RelayCodec_Frame(53, o.b);
}

// Writes the fields in the order RelayCodec_DecodeSnapshotChunk reads them, so a decoded chunk can
// be sent on with the same payload. The data length has 16 bits, and a chunk that passed the
// decoder holds at most 16,384 bytes.
RelayBytes RelayCodec_SnapshotChunk(const RelaySnapshotChunk &c)
{
    Out o;
    o.U32(c.id);
    o.U32(c.tick);
    o.U32(c.total);
    o.U32(c.offset);
    o.U16(uint16_t(c.data.size()));
    o.Raw(c.data.data(), c.data.size());
    return RelayCodec_Frame(54, o.b);
}
