/*
 * Takes a save file apart into a header and tagged sections, edits them in memory and puts them
 * together again. KitSave_Read unpacks compressed sections, so the edits work on plain bytes;
 * KitSave_Write stores everything uncompressed and renews the file size, the section count and,
 * unless keepHash is set, the hash. The edits find a section by its tag and do not bring counts,
 * record sizes and contents into line with one another, so a caller can build a file whose parts
 * disagree. The last functions make fuzz inputs, whose first byte selects the section that the
 * rest replaces.
 */
#include "datakit/save_image.h"

#include <zlib.h>

#include <cstring>

#include "core/savefile.h"

namespace {

constexpr size_t kHeader = 240, kSectionHead = 16;
constexpr uint16_t kCompressed = 1u << 1;

uint32_t GetU32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void PutU32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void PutU64(uint8_t *p, uint64_t v)
{
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

// On failure *out keeps the header and the sections read so far, so its contents count only when
// the result is true.
bool KitSave_Read(const std::vector<uint8_t> &file, KitSaveImage *out)
{
    *out = {};
    if (file.size() < kHeader) return false;
    out->header.assign(file.begin(), file.begin() + kHeader);
    const uint32_t count = GetU32(file.data() + 64);
    size_t at = kHeader;
    for (uint32_t i = 0; i < count; ++i) {
        // at never passes the file's end, so this subtraction cannot wrap; comparing the remainder
        // also avoids an overflow in at + size.
        if (file.size() - at < kSectionHead) return false;
        const uint8_t *h = file.data() + at;
        KitSaveSection s;
        s.tag.assign(reinterpret_cast<const char *>(h), 4);
        s.version = uint16_t(h[4] | h[5] << 8);
        s.flags = uint16_t(h[6] | h[7] << 8);
        const uint32_t stored = GetU32(h + 8), raw = GetU32(h + 12);
        at += kSectionHead;
        if (file.size() - at < stored) return false;
        if (s.flags & kCompressed) {
            s.bytes.resize(raw);
            uLongf length = raw;
            // uncompress sets length to what it really produced; anything other than the size in
            // the section head is refused, as is a compressed section of raw size 0.
            if (raw == 0 || uncompress(s.bytes.data(), &length, file.data() + at, stored) != Z_OK || length != raw)
                return false;
            // The bytes are plain from here on, so the flag must go.
            s.flags = uint16_t(s.flags & ~kCompressed);
        } else {
            s.bytes.assign(file.begin() + long(at), file.begin() + long(at + stored));
        }
        at += stored;
        out->sections.push_back(std::move(s));
    }
    return true;
}

std::vector<uint8_t> KitSave_Write(const KitSaveImage &image)
{
    std::vector<uint8_t> out = image.header;
    // The header is cut or padded to 240 bytes, so anything patched in beyond that is not written.
    out.resize(kHeader);
    for (const KitSaveSection &s : image.sections) {
        uint8_t h[kSectionHead] = {};
        // A short tag is padded with zeros and a long one is cut to four characters.
        std::memcpy(h, s.tag.data(), s.tag.size() < 4 ? s.tag.size() : 4);
        h[4] = uint8_t(s.version);
        h[5] = uint8_t(s.version >> 8);
        const uint16_t flags = uint16_t(s.flags & ~kCompressed);
        h[6] = uint8_t(flags);
        h[7] = uint8_t(flags >> 8);
        PutU32(h + 8, uint32_t(s.bytes.size()));
        PutU32(h + 12, uint32_t(s.bytes.size()));
        out.insert(out.end(), h, h + kSectionHead);
        out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    }
    // These fields overwrite whatever the header held, so patches to the size at 16, bit 0 at 28
    // or the count at 64 do not survive. The hash comes after them because it is computed over the
    // finished buffer.
    PutU64(out.data() + 16, out.size());
    PutU32(out.data() + 28, GetU32(out.data() + 28) & ~1u);  // nothing is compressed now
    PutU32(out.data() + 64, uint32_t(image.sections.size()));
    if (!image.keepHash) SaveFile_ComputeHash(out.data(), out.size(), out.data() + 32);
    return out;
}

// Returns the first section with the tag. The pointer leads into image.sections, so appending or
// dropping a section can invalidate it.
KitSaveSection *KitSave_Find(KitSaveImage &image, const std::string &tag)
{
    for (KitSaveSection &s : image.sections)
        if (s.tag == tag) return &s;
    return nullptr;
}

// The section keeps its version and flags; only the bytes change.
bool KitSave_Replace(KitSaveImage &image, const std::string &tag, const std::vector<uint8_t> &bytes)
{
    KitSaveSection *s = KitSave_Find(image, tag);
    if (s) s->bytes = bytes;
    return s != nullptr;
}

bool KitSave_Drop(KitSaveImage &image, const std::string &tag)
{
    for (size_t i = 0; i < image.sections.size(); ++i)
        if (image.sections[i].tag == tag) {
            image.sections.erase(image.sections.begin() + long(i));
            return true;
        }
    return false;
}

// Only shortens. True means that the section exists, even when it was already short enough.
bool KitSave_Truncate(KitSaveImage &image, const std::string &tag, size_t length)
{
    KitSaveSection *s = KitSave_Find(image, tag);
    if (s && s->bytes.size() > length) s->bytes.resize(length);
    return s != nullptr;
}

bool KitSave_Patch(KitSaveImage &image, const std::string &tag, size_t offset, const std::vector<uint8_t> &bytes)
{
    KitSaveSection *s = KitSave_Find(image, tag);
    if (!s) return false;
    // Writing past the end enlarges the section, with zeros in any gap: 4 bytes at offset 10 of a
    // 6-byte section make it 14 long, with 6 to 9 zero.
    if (s->bytes.size() < offset + bytes.size()) s->bytes.resize(offset + bytes.size());
    std::memcpy(s->bytes.data() + offset, bytes.data(), bytes.size());
    return true;
}

bool KitSave_PatchU32(KitSaveImage &image, const std::string &tag, size_t offset, uint32_t value)
{
    uint8_t b[4];
    PutU32(b, value);
    return KitSave_Patch(image, tag, offset, {b, b + 4});
}

// A table starts with a 32-bit count and a 16-bit record size, and its records follow at offset 6.
// Only the count changes here; the records stay as they are.
bool KitSave_SetTableCount(KitSaveImage &image, const std::string &tag, uint32_t count)
{
    return KitSave_PatchU32(image, tag, 0, count);
}

// Changes the stated record size alone. KitSave_ResizeRecords also rebuilds the records to match.
bool KitSave_SetRecordSize(KitSaveImage &image, const std::string &tag, uint16_t size)
{
    return KitSave_Patch(image, tag, 4, {uint8_t(size), uint8_t(size >> 8)});
}

void KitSave_Append(KitSaveImage &image, const KitSaveSection &section) { image.sections.push_back(section); }

// 0 means no such table, since a record cannot start inside the 6-byte head. The index is not
// checked against the count. With records of 1473 bytes, index 1 gives 1479.
size_t KitSave_RecordAt(KitSaveImage &image, const std::string &tag, uint32_t index)
{
    const KitSaveSection *s = KitSave_Find(image, tag);
    if (!s || s->bytes.size() < 6) return 0;
    return 6 + size_t(index) * (s->bytes[4] | s->bytes[5] << 8);
}

bool KitSave_ResizeRecords(KitSaveImage &image, const std::string &tag, uint16_t size)
{
    KitSaveSection *s = KitSave_Find(image, tag);
    if (!s || s->bytes.size() < 6) return false;
    const uint32_t count = uint32_t(s->bytes[0] | s->bytes[1] << 8 | s->bytes[2] << 16 | uint32_t(s->bytes[3]) << 24);
    const size_t old = s->bytes[4] | s->bytes[5] << 8;
    std::vector<uint8_t> out(s->bytes.begin(), s->bytes.begin() + 6);
    out[4] = uint8_t(size);
    out[5] = uint8_t(size >> 8);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t from = 6 + size_t(i) * old;
        // Each record is cut or filled up with zeros: going from 4 to 6 bytes copies four and adds
        // two. Source bytes past the section's end also read as zero, and bytes after the last
        // counted record are dropped.
        for (size_t b = 0; b < size; ++b)
            out.push_back(b < old && from + b < s->bytes.size() ? s->bytes[from + b] : 0);
    }
    s->bytes = out;
    return true;
}

int KitSave_BareFreeSlots(KitSaveImage &image)
{
    // A unit record: handle, x and z first, the slot state at 240.
    constexpr size_t kKept = 12, kState = 240;
    KitSaveSection *s = KitSave_Find(image, "UNIT");
    if (!s || s->bytes.size() < 6) return 0;
    const uint32_t count = uint32_t(s->bytes[0] | s->bytes[1] << 8 | s->bytes[2] << 16 | uint32_t(s->bytes[3]) << 24);
    const size_t size = s->bytes[4] | s->bytes[5] << 8;
    int bare = 0;
    // Records too short to hold the state byte at 240 leave the loop at once, with a result of 0.
    for (uint32_t i = 0; i < count && size > kState; ++i) {
        const size_t at = 6 + size_t(i) * size;
        // Skips a record that runs past the section's end and any slot whose state is not 0; the
        // rest keep only their first 12 bytes.
        if (at + size > s->bytes.size() || s->bytes[at + kState] != 0) continue;
        for (size_t b = kKept; b < size; ++b) s->bytes[at + b] = 0;
        ++bare;
    }
    return bare;
}

namespace {

// Reads as 0 when the four bytes are not all there, so a section too short for its count appears
// empty to the lookups below.
uint32_t U32At(const std::vector<uint8_t> &b, size_t at)
{
    return at + 4 <= b.size() ? uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24) : 0;
}

}  // namespace

// Entries vary in length, so they are walked from the first at offset 4. Each has a 4-byte head,
// whose third byte counts the 8-byte items behind it: with three items it takes 28 bytes, and the
// next entry is at 32. 0 means not found.
size_t KitSave_RouteEntryAt(KitSaveImage &image, uint32_t index)
{
    const KitSaveSection *s = KitSave_Find(image, "UPTH");
    if (!s || index >= U32At(s->bytes, 0)) return 0;
    size_t at = 4;
    for (uint32_t i = 0; i < index && at + 4 <= s->bytes.size(); ++i) at += 4 + 8 * size_t(s->bytes[at + 2]);
    return at + 4 <= s->bytes.size() ? at : 0;
}

// Walks entries made of an 8-byte head, as many 100-byte items as the 16 bits at 2 say, as many
// 4-byte values as the 32 bits at 4 say, and sixteen 184-byte thread blocks. With both counts zero
// an entry takes 2952 bytes, so the second starts at 2956.
size_t KitSave_ScriptEntryAt(KitSaveImage &image, uint32_t index)
{
    const KitSaveSection *s = KitSave_Find(image, "UQSB");
    if (!s || index >= U32At(s->bytes, 0)) return 0;
    size_t at = 4;
    for (uint32_t i = 0; i < index && at + 8 <= s->bytes.size(); ++i)
        at += 8 + 100 * size_t(s->bytes[at + 2] | s->bytes[at + 3] << 8) + 4 * size_t(U32At(s->bytes, at + 4)) +
              184 * 16;
    return at + 8 <= s->bytes.size() ? at : 0;
}

size_t KitSave_ScriptThreadAt(KitSaveImage &image, uint32_t index, int thread)
{
    const size_t at = KitSave_ScriptEntryAt(image, index);
    const KitSaveSection *s = KitSave_Find(image, "UQSB");
    // A nonzero at also proves that the section exists and holds the entry's whole head, so the
    // reads below stay inside it. The thread's own offset is not checked against the section's
    // end.
    if (!at || thread < 0 || thread >= 16) return 0;
    return at + 8 + 100 * size_t(s->bytes[at + 2] | s->bytes[at + 3] << 8) + 4 * size_t(U32At(s->bytes, at + 4)) +
           184 * size_t(thread);
}

void KitSave_PatchHeader(KitSaveImage &image, size_t offset, const std::vector<uint8_t> &bytes)
{
    if (image.header.size() < offset + bytes.size()) image.header.resize(offset + bytes.size());
    std::memcpy(image.header.data() + offset, bytes.data(), bytes.size());
}

void KitSave_PatchHeaderU32(KitSaveImage &image, size_t offset, uint32_t value)
{
    uint8_t b[4];
    PutU32(b, value);
    KitSave_PatchHeader(image, offset, {b, b + 4});
}

std::vector<uint8_t> KitSave_SpliceFuzzInput(const std::vector<uint8_t> &file, const uint8_t *data, size_t size)
{
    KitSaveImage image;
    // Without input, or with a file that cannot be read or has no sections, the file comes back
    // unchanged.
    if (!size || !KitSave_Read(file, &image) || image.sections.empty()) return file;
    // The modulo makes any first byte a valid choice: 18 with 16 sections selects section 2. An
    // input of one byte empties the section.
    image.sections[data[0] % image.sections.size()].bytes.assign(data + 1, data + size);
    return KitSave_Write(image);
}

KitScenarioDesc KitSave_RulesOnlyScenario()
{
    KitScenarioDesc rules;
    rules.areas = {{"Middle", 20, 20, 40, 40}};
    KitScenarioRule greet{{KitScenario_Entry(0)},
                          {KitScenario_Entry(13, "All Players", "Hold fast."), KitScenario_Entry(1, "1", "0"),
                           KitScenario_Entry(12)}};
    KitScenarioRule later{{KitScenario_Entry(3, "1", "7")}, {KitScenario_Entry(13, "All Players", "Eight seconds.")}};
    rules.groups = {{greet}, {later}, {}};
    return rules;
}

std::vector<std::vector<uint8_t>> KitSave_FuzzSeeds()
{
    std::vector<std::vector<uint8_t>> seeds;
    // Section sizes of a small save: tables with a head, the fixed blobs at
    // their full and short lengths, the heads of the variable ones.
    const size_t sizes[] = {4, 6, 12, 548, 557, 829, 973, 1045, 16, 24, 324, 400};
    // Zero-filled contents of each size for each of 16 section numbers; the extra byte in front is
    // the selector that KitSave_SpliceFuzzInput reads.
    for (uint8_t section = 0; section < 16; ++section)
        for (size_t n : sizes) {
            std::vector<uint8_t> seed(1 + n, 0);
            seed[0] = section;
            seeds.push_back(seed);
        }
    // One shot in flight with no names, in the place of whichever section.
    std::vector<uint8_t> shots(1 + 6 + 374, 0);
    // Behind the selector comes a table head: count 1 at offset 1 and record size 374 at 5, low
    // byte first. The record itself starts at 7.
    shots[1] = 1;
    shots[5] = 374 & 0xFF;
    shots[6] = 374 >> 8;
    shots[7] = 1;
    // Each offset is the low half of a 16-bit field inside the record; both of its bytes become
    // 0xFF.
    for (size_t at : {114, 116, 118, 273, 275, 277, 330, 332, 334, 336, 338, 340, 342, 344})
        shots[7 + at] = shots[8 + at] = 0xFF;
    for (uint8_t section = 0; section < 20; ++section) {
        shots[0] = section;
        seeds.push_back(shots);
    }
    // The unit sections (the sixth to eighth of a save): one unit of the
    // first definition in the older 1,473-byte form beside a free slot, its
    // route of three waypoints, and a script entry without pieces.
    std::vector<uint8_t> units(1 + 6 + 2 * 1473, 0);
    // Section numbers count from 0, so 5, 6 and 7 mean the sixth to eighth, provided the save has
    // at least eight sections; with fewer the modulo would select others.
    units[0] = 5;
    units[1] = 2;
    units[5] = 1473 & 0xFF;
    units[6] = 1473 >> 8;
    // Points at the first record, past the selector and the table head, so the offsets below are
    // those within a unit record. The second record stays zero, which makes its state byte that of
    // a free slot.
    uint8_t *unit = units.data() + 7;
    unit[0] = 1;                              // handle
    unit[4] = 100, unit[8] = 120;             // x, z
    unit[28] = 100, unit[32] = 100;           // hit points
    unit[172] = unit[173] = 0xFF;             // no target
    unit[180] = unit[181] = 0xFF;             // no nanoframe
    unit[182] = unit[183] = unit[184] = unit[185] = 0xFF;
    unit[186] = unit[187] = 0xFF;             // no carrier
    unit[238] = 1;                            // owner
    unit[240] = 1;                            // alive
    // Must agree with the item count that the route seed below puts in its entry head.
    unit[266] = 3;                            // waypoints
    seeds.push_back(units);
    std::vector<uint8_t> route(1 + 4 + 4 + 3 * 8, 0);
    route[0] = 6;
    route[1] = 1;
    // The entry starts at 5, after the selector and the 32-bit count, so its item count at 2 falls
    // on 7 and its items begin at 9. The loop gives them first bytes of 100, 120 and 140.
    route[7] = 3;
    for (int i = 0; i < 3; ++i) route[9 + 8 * i] = uint8_t(100 + 20 * i);
    seeds.push_back(route);
    std::vector<uint8_t> script(1 + 4 + 8 + 16 * 184, 0);
    script[0] = 7;
    script[1] = 1;
    // Both counts in the entry head are zero, so the thread blocks directly follow it, at offset
    // 13.
    for (int t = 0; t < 16; ++t) script[1 + 4 + 8 + 184 * t + 18] = 0xFF;  // no callee
    seeds.push_back(script);
    // An empty input makes KitSave_SpliceFuzzInput return the save unchanged, so the untouched
    // file is tried as well.
    seeds.push_back({});
    return seeds;
}
