/*
 * Composes replay files as a 576-byte header followed by order (1), sync (2) and end (3) records,
 * and can patch a finished one. Each record stores its tick as the distance from the record before
 * it, and sync and end records carry a running hash of the record bytes ahead of them.
 * KitReplay_Build lays out the records first, then the header with their totals, and applies the
 * requested damage last, so that the hashes no longer fit. KitReplay_PatchSyncHash walks the same
 * layout and renews the running hashes.
 */
#include "datakit/replay.h"

#include <algorithm>
#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;

// Overwrites in place, low byte first; the buffer must already reach at + width. Push is the
// appending counterpart.
void Le(Bytes &b, size_t at, uint64_t v, int width)
{
    for (int i = 0; i < width; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

void Push(Bytes &b, uint64_t v, int width)
{
    for (int i = 0; i < width; i++) b.push_back(uint8_t(v >> (8 * i)));
}

// Seven bits a byte, lowest first, with the top bit set while more follow: 819 becomes B3 06.
void Varint(Bytes &b, uint32_t v)
{
    while (v >= 0x80) {
        b.push_back(uint8_t(v | 0x80));
        v >>= 7;
    }
    b.push_back(uint8_t(v));
}

Bytes Header(uint8_t flags, uint32_t endTick, uint32_t orderCount)
{
    Bytes h(576, 0);
    std::memcpy(h.data(), "QVREPLAY", 8);
    Le(h, 8, 1, 2);
    Le(h, 10, 576, 2);
    Le(h, 12, 96, 4);
    for (int i = 0; i < 7; i++) Le(h, 16 + size_t(i) * 8, 0x0101010101010101ull * uint64_t(i + 1), 8);
    for (int i = 0; i < 32; i++) h[72 + size_t(i)] = uint8_t(i);
    h[104] = flags;
    h[105] = 1;  // local seat
    Le(h, 108, 951782400, 8);
    std::memcpy(&h[116], "Twin Rivers", 11);
    std::memcpy(&h[212], "greenworld", 10);
    Le(h, 244, 12345, 4);
    Le(h, 248, 500, 4);
    h[252] = 1;  // line of sight
    const char *names[2] = {"Ada", "Computer"};
    for (int s = 0; s < 2; s++) {
        // Seats are 38 bytes apart from 260; the zeros after the second leave room for eight
        // before offset 564.
        size_t at = 260 + size_t(s) * 38;
        h[at] = uint8_t(s + 1);     // human, computer
        h[at + 1] = uint8_t(s);     // side
        h[at + 2] = uint8_t(s + 1); // team
        h[at + 3] = uint8_t(s * 3); // colour
        h[at + 4] = uint8_t(s);     // difficulty
        std::memcpy(&h[at + 6], names[s], std::strlen(names[s]));
    }
    Le(h, 564, endTick, 4);
    Le(h, 568, orderCount, 4);
    // Must come last: it covers the 572 bytes before it, so a field set later would break the
    // hash.
    Le(h, 572, KitReplay_Fnv(0x811c9dc5u, h.data(), 572), 4);
    return h;
}

// The fixed part is 19 bytes, plus 4 for each unit. Kind 33 adds another 4 per unit, a pair of
// signed 16-bit values, so four units make 19 + 16 + 16 = 51 bytes.
Bytes Payload(const KitReplayOrder &o)
{
    Bytes p;
    Push(p, o.kind, 1);
    Push(p, o.units.size(), 2);
    Push(p, uint32_t(o.x), 4);
    Push(p, uint32_t(o.z), 4);
    Push(p, 0, 4);   // target
    Push(p, 7, 2);   // type
    Push(p, 0, 2);   // argument
    for (uint32_t u : o.units) Push(p, u, 4);
    if (o.kind == 33)
        for (size_t i = 0; i < o.units.size(); i++) {
            Push(p, uint16_t(int16_t(-int(i))), 2);
            Push(p, uint16_t(int16_t(i * 2)), 2);
        }
    return p;
}

}  // namespace

// Passing an earlier result back in as hash continues it, so hashing piece by piece gives the same
// value as hashing the whole at once.
uint32_t KitReplay_Fnv(uint32_t hash, const uint8_t *bytes, size_t length)
{
    for (size_t i = 0; i < length; i++) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

std::vector<uint8_t> KitReplay_Build(const KitReplayDesc &desc)
{
    Bytes records;
    uint32_t last = 0;
    size_t firstPayload = 0, lastRecord = 0;
    auto hashOf = [&]() { return KitReplay_Fnv(0x811c9dc5u, records.data(), records.size()); };
    size_t next = 0;
    for (uint32_t tick = 0; tick <= desc.endTick; tick++) {
        // Orders must be sorted by tick and lie within endTick: the cursor waits at an order whose
        // tick does not come up, and holds back those behind it.
        for (; next < desc.orders.size() && desc.orders[next].tick == tick; next++) {
            const KitReplayOrder &o = desc.orders[next];
            lastRecord = records.size();
            records.push_back(1);
            Varint(records, tick - last);
            records.push_back(o.seat);
            Bytes p = Payload(o);
            Varint(records, uint32_t(p.size()));
            // Zero can stand for "none yet", since a type, a tick distance, a seat and a size
            // precede any payload.
            if (!firstPayload) firstPayload = records.size();
            records.insert(records.end(), p.begin(), p.end());
            last = tick;
        }
        // Syncs follow the orders of their own tick. Tick 0 and the last tick get none: an endTick
        // of 180 gives syncs at 60 and 120.
        if (tick % 60 == 0 && tick > 0 && tick < desc.endTick) {
            // Taken before the record's first byte is added, because a record's hash does not
            // cover the record itself.
            uint32_t h = hashOf();
            lastRecord = records.size();
            records.push_back(2);
            Varint(records, tick - last);
            Push(records, 0x5EED0000u + tick, 4);
            Push(records, h, 4);
            last = tick;
        }
    }
    uint32_t h = hashOf();
    size_t endRecord = records.size();
    records.push_back(3);
    Varint(records, desc.endTick - last);
    Push(records, h, 4);

    uint32_t count = uint32_t(desc.orders.size());
    bool finished = desc.finished && desc.damage != KitReplayDamage::CutUnfinished;
    if (desc.damage == KitReplayDamage::CountOffByOne) count++;
    // An unfinished recording has its flag, end tick and order count all zero.
    Bytes file = Header(uint8_t(finished ? 4 : 0), finished ? desc.endTick : 0, finished ? count : 0);
    file.insert(file.end(), records.begin(), records.end());
    switch (desc.damage) {
    case KitReplayDamage::AppendedByte: file.push_back(0); break;
    case KitReplayDamage::FlippedPayload:
        // Offset 4 is the second byte of x, so lengths stay intact and only the contents change: x
        // = 512 becomes 8704.
        if (firstPayload) file[576 + firstPayload + 4] ^= 0x20;
        break;
    case KitReplayDamage::CutFinished:
    case KitReplayDamage::CutUnfinished:
        // Into the record before the end record.
        file.resize(576 + (endRecord > lastRecord ? lastRecord + (endRecord - lastRecord) / 2 : endRecord));
        break;
    case KitReplayDamage::HeaderHash: file[250] ^= 1; break;
    case KitReplayDamage::Oversize: file.resize(16777217, 0); break;
    default: break;
    }
    return file;
}

KitReplayDesc KitReplay_Sample()
{
    KitReplayDesc d;
    // Orders at 59 and 61 lie on either side of the sync at 60, and the 200 units of the last one
    // push its payload size into a two-byte varint.
    d.orders = {
        {0, 1, 1, 512, -256, {1, 2, 3}},
        {0, 2, 3, 1024, 2048, {4}},
        {59, 1, 33, -16, 16, {1, 2, 3, 5}},
        {61, 2, 25, 0, 0, {}},
        {130, 1, 31, 65536, 0, {}},
        {170, 2, 4, 0, 0, std::vector<uint32_t>(200, 9)},
    };
    d.endTick = 180;
    return d;
}

namespace {

bool ReadVarint(const Bytes &b, size_t &at, uint32_t &out)
{
    out = 0;
    // At most five bytes are read; a fifth that still announces more is refused.
    for (int shift = 0; shift < 35; shift += 7) {
        if (at >= b.size()) return false;
        const uint8_t byte = b[at++];
        out |= uint32_t(byte & 0x7f) << shift;
        if (!(byte & 0x80)) return true;
    }
    return false;
}

}  // namespace

int KitReplay_PatchSyncHash(std::vector<uint8_t> &b, uint32_t tick, uint32_t worldHash)
{
    size_t at = 576;
    uint32_t t = 0, running = 0x811c9dc5u;
    bool found = false;
    while (at < b.size()) {
        const size_t start = at;
        const uint8_t type = b[at++];
        uint32_t delta = 0, length = 0;
        if (!ReadVarint(b, at, delta)) return -1;
        t += delta;
        if (type == 1) {
            ++at;  // seat
            // The seat byte was skipped unchecked, but ReadVarint fails when at is past the end,
            // so a cut record ends the walk here.
            if (!ReadVarint(b, at, length) || length > b.size() - std::min(at, b.size())) return -1;
            at += length;
        } else if (type == 2 || type == 3) {
            if (b.size() - at < (type == 2 ? 8u : 4u)) return -1;
            if (type == 2) {
                if (t == tick) {
                    Le(b, at, worldHash, 4);
                    found = true;
                }
                at += 4;
            }
            // The running hash still covers only the records before this one, including those
            // already rewritten, which is how a patch carries on to the later hashes.
            Le(b, at, running, 4);
            at += 4;
        } else {
            return -1;
        }
        // Done after the record's own bytes are final, so the next hash sees the patched values.
        running = KitReplay_Fnv(running, &b[start], at - start);
        if (type == 3) break;
    }
    return found ? 0 : -1;
}
