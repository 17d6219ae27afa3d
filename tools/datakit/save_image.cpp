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

bool KitSave_Read(const std::vector<uint8_t> &file, KitSaveImage *out)
{
    *out = {};
    if (file.size() < kHeader) return false;
    out->header.assign(file.begin(), file.begin() + kHeader);
    const uint32_t count = GetU32(file.data() + 64);
    size_t at = kHeader;
    for (uint32_t i = 0; i < count; ++i) {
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
            if (raw == 0 || uncompress(s.bytes.data(), &length, file.data() + at, stored) != Z_OK || length != raw)
                return false;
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
    out.resize(kHeader);
    for (const KitSaveSection &s : image.sections) {
        uint8_t h[kSectionHead] = {};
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
    PutU64(out.data() + 16, out.size());
    PutU32(out.data() + 28, GetU32(out.data() + 28) & ~1u);  // nothing is compressed now
    PutU32(out.data() + 64, uint32_t(image.sections.size()));
    if (!image.keepHash) SaveFile_ComputeHash(out.data(), out.size(), out.data() + 32);
    return out;
}

KitSaveSection *KitSave_Find(KitSaveImage &image, const std::string &tag)
{
    for (KitSaveSection &s : image.sections)
        if (s.tag == tag) return &s;
    return nullptr;
}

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

bool KitSave_SetTableCount(KitSaveImage &image, const std::string &tag, uint32_t count)
{
    return KitSave_PatchU32(image, tag, 0, count);
}

bool KitSave_SetRecordSize(KitSaveImage &image, const std::string &tag, uint16_t size)
{
    return KitSave_Patch(image, tag, 4, {uint8_t(size), uint8_t(size >> 8)});
}

void KitSave_Append(KitSaveImage &image, const KitSaveSection &section) { image.sections.push_back(section); }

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
    if (!size || !KitSave_Read(file, &image) || image.sections.empty()) return file;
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
    for (uint8_t section = 0; section < 16; ++section)
        for (size_t n : sizes) {
            std::vector<uint8_t> seed(1 + n, 0);
            seed[0] = section;
            seeds.push_back(seed);
        }
    // One shot in flight with no names, in the place of whichever section.
    std::vector<uint8_t> shots(1 + 6 + 374, 0);
    shots[1] = 1;
    shots[5] = 374 & 0xFF;
    shots[6] = 374 >> 8;
    shots[7] = 1;
    for (size_t at : {114, 116, 118, 273, 275, 277, 330, 332, 334, 336, 338, 340, 342, 344})
        shots[7 + at] = shots[8 + at] = 0xFF;
    for (uint8_t section = 0; section < 20; ++section) {
        shots[0] = section;
        seeds.push_back(shots);
    }
    seeds.push_back({});
    return seeds;
}
