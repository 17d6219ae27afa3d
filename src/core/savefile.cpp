/*
 * Builds and reads saved games as one run of bytes: a fixed-size header, then sections one after
 * another, each with a tag, version, flags and its stored and raw sizes. Sections are packed
 * straight into a writer, or on their own and attached later; the first finish puts the header in
 * front and fills in the hash. One failed add makes the writer refuse all later work. Parsing
 * checks header, hash and section bounds and builds an index, while sections are inflated only
 * when asked for. Readable versions must be registered before they are checked. A string table
 * with its own byte form closes the code.
 */
#include "core/savefile.h"
#include "core/bytes.h"

#include <cstdio>
#include <cstring>
#include <zlib.h>
#include "core/simd.h"

#include "core/mem.h"
#include "core/sha256.h"
#include "core/text.h"
#include "platform/fs.h"

namespace {

const uint8_t kMagic[8] = {'Q', 'V', 'S', 'A', 'V', 'E', 0x1A, 0x0A};
const char kDefaultBuild[] = "0.7.1+v0.7.1";

// Mixed into every save hash. It only detects damage: it is no secret and a
// passing hash is no proof of who wrote the file. Changing it makes every
// earlier save unreadable.
const uint8_t kIntegrity[32] = {
    0x51, 0x56, 0x73, 0x61, 0x76, 0x65, 0x2d, 0x69, 0x6e, 0x74, 0x65, 0x67, 0x72, 0x69, 0x74, 0x79,
    0x9e, 0x37, 0x79, 0xb9, 0x7f, 0x4a, 0x7c, 0x15, 0xf3, 0x9c, 0xc0, 0x60, 0x5c, 0xed, 0xc8, 0x35,
};

// Must hold the save path, the four characters of ".tmp" and the terminator, so a path may have at
// most 1195 characters; a longer one is refused, not cut.
constexpr size_t kTempPathSize = 1200;
constexpr uint32_t kNoCompressBelow = 64;  // raw sizes up to this are stored raw
// Packing must save more than this many bytes: a section of 1000 raw bytes is stored packed at 935
// bytes or fewer, and raw at 936.
constexpr uint32_t kMinGain = 64;
// zlib cannot expand data by more than about 1032:1; anything claiming more is damaged.
constexpr uint64_t kMaxInflateRatio = 1032;

// A growing byte array that owns its block. All zero is its valid empty state, which is why the
// structs that hold one can come straight from Mem_Calloc.
struct SaveBuf {
    uint8_t *data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
};

// Makes room for extra more bytes without changing size. Capacity doubles from 1024, so a need of
// 5000 bytes gives 8192. Growing can move the block, so pointers into data must not be kept across
// a call. On failure the old block and its contents stay as they were.
bool Buf_Reserve(SaveBuf *b, size_t extra) {
    if (extra > SIZE_MAX - b->size) return false;
    const size_t need = b->size + extra;
    if (need > size_t(INT32_MAX)) return false;
    return Mem_Grow(b->data, b->capacity, int64_t(need), 1024) == 0;
}

bool Buf_Append(SaveBuf *b, const void *bytes, size_t length) {
    if (!Buf_Reserve(b, length)) return false;
    // A length of 0 may come with a null pointer, as the lead of a blob does, and memcpy must not
    // be given one.
    if (length) memcpy(b->data + b->size, bytes, length);
    b->size += length;
    return true;
}

void Buf_Free(SaveBuf *b) {
    Mem_FreeIfSet(b->data);
    *b = SaveBuf{};
}


// The hash covers everything but the hash field itself.
void ComputeHash(const uint8_t *file, size_t length, uint8_t out[32]) {
    // The constant takes the place of the hash field at bytes 32 to 63, so the result is the same
    // whether that field is still zero or already filled in. The length must be at least 64, or
    // length - 64 would wrap; the callers pass no less than a whole header.
    Sha256Context ctx;
    Sha256_Init(&ctx);
    Sha256_Update(&ctx, file, 32);
    Sha256_Update(&ctx, kIntegrity, sizeof kIntegrity);
    Sha256_Update(&ctx, file + 64, length - 64);
    Sha256_Final(&ctx, out);
}

// The tag as four printable characters for a sentence.
void PrintableTag(const uint8_t *tag, char out[5]) {
    for (int i = 0; i < 4; ++i) out[i] = (tag[i] >= 32 && tag[i] <= 126) ? char(tag[i]) : '?';
    out[4] = 0;
}

// Compares exactly four characters: a shorter or null tag matches nothing, and of a longer one
// only the first four count.
bool TagEquals(const uint8_t *stored, const char *tag) {
    return tag && strnlen(tag, 4) == 4 && memcmp(stored, tag, 4) == 0;
}

// Writes each field at its fixed offset, independent of the struct's layout in memory. Bytes 32 to
// 63 stay zero here, because the hash can only be computed once everything else is in place;
// Finish copies it in afterwards.
void PackHeader(const SaveFileHeaderRecord &h, uint8_t *p) {
    memset(p, 0, SAVEFILE_HEADER_SIZE);
    memcpy(p, kMagic, 8);
    Bytes_PutU32(p + 8, h.format);
    Bytes_PutU32(p + 12, SAVEFILE_HEADER_SIZE);
    Bytes_PutU64(p + 16, h.fileSize);
    Bytes_PutU32(p + 24, h.contentVersion);
    Bytes_PutU32(p + 28, h.flags);
    Bytes_PutU32(p + 64, h.sectionCount);
    Bytes_PutU32(p + 68, h.tick);
    Bytes_PutU32(p + 72, h.worldHash);
    Bytes_PutU32(p + 76, h.aiWord);
    p[80] = h.byte80;
    p[81] = h.ticksPerSecond;
    p[82] = h.battleKind;
    p[83] = h.byte83;
    Bytes_PutU32(p + 84, h.nextHandle);
    Bytes_PutU32(p + 88, h.unitCount);
    Bytes_PutU64(p + 92, h.saveTime);
    memcpy(p + 100, h.buildText, 64);
    // The build text fills bytes 100 to 163; the last one is forced to zero so the stored text is
    // terminated.
    p[163] = 0;
    memcpy(p + 164, h.fingerprint, 32);
}

// The reverse of PackHeader. The magic and the header size have no field in the record, so
// SaveFile_Parse checks those in the raw bytes before it calls this.
void UnpackHeader(const uint8_t *p, SaveFileHeaderRecord *h) {
    memset(h, 0, sizeof *h);
    h->format = Bytes_GetU32(p + 8);
    h->fileSize = Bytes_GetU64(p + 16);
    h->contentVersion = Bytes_GetU32(p + 24);
    h->flags = Bytes_GetU32(p + 28);
    memcpy(h->hash, p + 32, 32);
    h->sectionCount = Bytes_GetU32(p + 64);
    h->tick = Bytes_GetU32(p + 68);
    h->worldHash = Bytes_GetU32(p + 72);
    h->aiWord = Bytes_GetU32(p + 76);
    h->byte80 = p[80];
    h->ticksPerSecond = p[81];
    h->battleKind = p[82];
    h->byte83 = p[83];
    h->nextHandle = Bytes_GetU32(p + 84);
    h->unitCount = Bytes_GetU32(p + 88);
    h->saveTime = Bytes_GetU64(p + 92);
    memcpy(h->buildText, p + 100, 64);
    h->buildText[63] = 0;
    memcpy(h->fingerprint, p + 164, 32);
}

}  // namespace

// One deflate stream for every section it packs, reset between them, and
// the buffer it packs into: a snapshot has a few sections of megabytes.
struct Packer {
    // Null until the first section is packed. It has a block of its own because zlib's internal
    // state points back at its stream, which therefore must not move or be copied once
    // initialised.
    z_stream *zs;
    SaveBuf packed;
};

// Sections collect back to back in one buffer while the header gathers flags; file receives the
// final image when the writer is finished. Once failed is set nothing clears it, so a caller may
// make a series of adds and look only at the result of the finish.
struct SaveWriter {
    SaveFileHeaderRecord header;
    SaveBuf sections;
    SaveBuf file;
    uint32_t sectionCount;
    bool failed;
    bool finished;
    Packer packer;
};

// A section made without a writer. Its bytes already have the form they take in the file, so
// attaching it is a plain append.
struct SavePackedSection {
    SaveBuf bytes;  // section header and stored bytes
    bool compressed;
};

// Where one section lies in the reader's copy of the file. dataOffset counts from the start of the
// file and points just behind the section header.
struct SaveSectionIndex {
    uint8_t tag[4];
    uint16_t version;
    uint16_t flags;
    uint32_t dataOffset;
    uint32_t storedSize;
    uint32_t rawSize;
    uint8_t *inflated;  // the decompressed bytes, kept once made
};

// The tag has no terminator, so it may only be compared with memcmp over four bytes.
struct SaveRegistered {
    char tag[4];
    uint16_t highestVersion;
};

// Owns a private copy of the file's bytes and every inflated section. The pointers handed out by
// the section and table lookups lead into these blocks and end with SaveFile_FreeReader.
struct SaveReader {
    uint8_t *bytes;
    size_t length;
    SaveFileHeaderRecord header;
    SaveSectionIndex *sections;
    // The sections indexed so far, which during parsing is less than the count the header claims.
    // Clean-up and lookups go by this one, so they do not touch entries that were not filled.
    uint32_t sectionCount;
    SaveRegistered *registered;
    uint32_t registeredCount;
    uint32_t registeredCapacity;
};

// ---------------------------------------------------------------- writer

void SaveFile_DefaultHeader(SaveFileHeaderRecord *header) {
    if (!header) return;
    memset(header, 0, sizeof *header);
    header->format = SAVEFILE_FORMAT;
    header->ticksPerSecond = 60;
    header->battleKind = 1;
    Text_Copy(header->buildText, sizeof header->buildText, kDefaultBuild);
}

SaveWriter *SaveFile_NewWriter(const SaveFileHeaderRecord *header) {
    SaveWriter *w = static_cast<SaveWriter *>(Mem_Calloc(1, sizeof(SaveWriter)));
    if (!w) return nullptr;
    if (header)
        w->header = *header;
    else
        SaveFile_DefaultHeader(&w->header);
    // A given header may carry another format number or an unterminated text, so both are set here
    // whatever the caller passed.
    w->header.format = SAVEFILE_FORMAT;
    w->header.buildText[63] = 0;
    return w;
}

// The zlib stream's Adler-32 of its raw bytes, 16 bytes a step: zlib's own
// goes a byte at a time, and a snapshot has megabytes. The sums stay below
// 2^32 within 5552 bytes, as in zlib.
static uint32_t Adler32(uint32_t adler, const uint8_t *p, size_t n) {
    constexpr uint32_t kBase = 65521;
    constexpr size_t kMaxRun = 5552;
    // The low half of the checksum is a, one plus the sum of all bytes; the high half is b, the
    // sum of the values a took after each byte.
    uint64_t a = adler & 0xFFFF, b = adler >> 16;
    while (n) {
        size_t run = n < kMaxRun ? n : kMaxRun;
        n -= run;
#if QV_SSE2
        const size_t blocks = run / 16;
        if (blocks) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i w0 = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9), w1 = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
            __m128i sum = zero, before = zero, weighted = zero;
            for (size_t k = 0; k < blocks; ++k, p += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                // The running sum is added before this block's bytes join it, so 'before' collects
                // what all earlier blocks contributed. Swapping this with the next line would
                // count the block's own bytes 16 times too often. A full run has 347 blocks and
                // brings 'before' to at most 244,926,480 over its lanes, well inside 32 bits.
                before = _mm_add_epi32(before, sum);
                sum = _mm_add_epi32(sum, _mm_sad_epu8(v, zero));
                // Bytes are widened to 16 bits, weighted and added in pairs. The first byte of a
                // block weighs 16 because it is part of a at all 16 steps, the last weighs 1.
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), w0));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), w1));
            }
            uint32_t s[4], bs[4], ws[4];
            _mm_storeu_si128(reinterpret_cast<__m128i *>(s), sum);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(bs), before);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(ws), weighted);
            // Each block adds 16 times the byte sum before it, then its bytes weighted 16..1.
            b += 16 * a * blocks + 16 * (uint64_t(bs[0]) + bs[1] + bs[2] + bs[3]) + (uint64_t(ws[0]) + ws[1] + ws[2] + ws[3]);
            // Only now may a change, since the line for b needs its value from before the run.
            // With a = 1 and one block of sixteen ones, b grows by 16 + 0 + 136 = 152 and a
            // becomes 17, just as adding the values 2 to 17 one by one would give.
            a += uint64_t(s[0]) + s[1] + s[2] + s[3];
            run -= blocks * 16;
        }
#endif
        // Takes what is left after the 16-byte blocks, or the whole run where SSE2 is not
        // available.
        for (; run; --run) {
            a += *p++;
            b += a;
        }
        a %= kBase;
        b %= kBase;
    }
    return uint32_t(b << 16 | a);
}

// Packs lead then body as one zlib stream at level 1, the same bytes as
// compress2 on the two joined: deflate holds input back until it has a full
// look-ahead, so where the input is split changes nothing. The stream's
// head (78 01 at level 1) and its Adler-32 are written here around raw
// deflate. The packed bytes are left in the packer's buffer; false when
// they cannot be made.
static bool Pack(Packer *w, const uint8_t *lead, uint32_t leadSize, const uint8_t *body, uint32_t bodySize,
                 uLong *outSize) {
    const uLong rawSize = uLong(leadSize) + bodySize;
    const uLong bound = compressBound(rawSize);  // the zlib stream's bound, head and check included
    if (bound > uLong(UINT32_MAX) || !Buf_Reserve(&w->packed, size_t(bound))) return false;
    if (!w->zs) {
        w->zs = static_cast<z_stream *>(Mem_Calloc(1, sizeof(z_stream)));
        if (!w->zs) return false;
        // Negative window bits ask zlib for raw deflate, without head or check. When this fails
        // the stream is dropped again, so that a non-null zs means an initialised one and a later
        // call can start over.
        if (deflateInit2(w->zs, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            Mem_Free(w->zs);
            w->zs = nullptr;
            return false;
        }
    } else if (deflateReset(w->zs) != Z_OK) {
        return false;
    }
    z_stream *zs = w->zs;
    uint8_t *out = w->packed.data;
    out[0] = 0x78;  // deflate, 32 KiB window
    out[1] = 0x01;  // the fastest level, no dictionary; the two bytes a multiple of 31
    zs->next_out = out + 2;
    // Six bytes of the bound are held back: two for the head already written and four for the
    // checksum that follows the data.
    zs->avail_out = uInt(bound - 6);
    int rc = Z_OK;
    if (leadSize) {
        zs->next_in = const_cast<Bytef *>(lead);
        zs->avail_in = leadSize;
        // With a body to come the stream stays open and the result is Z_OK, which lets the next
        // step run. Without one the lead has to finish the stream itself.
        rc = deflate(zs, bodySize ? Z_NO_FLUSH : Z_FINISH);
    }
    if (bodySize && rc == Z_OK) {
        zs->next_in = const_cast<Bytef *>(body);
        zs->avail_in = bodySize;
        rc = deflate(zs, Z_FINISH);
    }
    // Anything but a completed stream counts as failure. Two empty inputs also end here, as
    // deflate is then not called at all.
    if (rc != Z_STREAM_END) return false;
    // total_out starts from 0 after each reset and counts only deflate's own bytes, so the two
    // head bytes are added to find where the checksum goes.
    const uLong size = 2 + zs->total_out;
    const uint32_t check = Adler32(Adler32(1, lead, leadSize), body, bodySize);
    for (int i = 0; i < 4; ++i) out[size + i] = uint8_t(check >> (24 - 8 * i));  // most significant first
    *outSize = size + 4;
    return true;
}

static void FreePacker(Packer *p) {
    Buf_Free(&p->packed);
    // The stream is null when nothing was ever packed. Otherwise deflateEnd must come before
    // Mem_Free, because it finds zlib's internal state through the stream.
    if (p->zs) {
        deflateEnd(p->zs);
        Mem_Free(p->zs);
        p->zs = nullptr;
    }
}

// Appends a section of lead then body (a table's count and record size, then
// its records) to out: its header, then its bytes, packed when that pays.
// False when out of memory.
static bool WriteSection(Packer *pk, SaveBuf *out, const char *tag, uint16_t version, uint16_t flags,
                         const uint8_t *lead, uint32_t leadSize, const uint8_t *body, uint32_t bodySize,
                         bool *compressed) {
    // The reader picks its path by this flag, so a caller's setting is removed and the flag is put
    // back only when the bytes really are packed.
    flags = uint16_t(flags & ~SAVESECTION_COMPRESSED);
    // Cannot wrap: the blob and table checks have already held the total to 32 bits.
    const uint32_t rawSize = leadSize + bodySize;
    bool packed = false;
    uLong packedSize = 0;
    // The cheap tests come first, so small sections and SUMM never reach deflate. A failed Pack is
    // no error here, even for lack of memory: the section is then stored raw.
    if (rawSize > kNoCompressBelow && memcmp(tag, "SUMM", 4) != 0 &&
        Pack(pk, lead, leadSize, body, bodySize, &packedSize) && uint64_t(packedSize) + kMinGain < rawSize) {
        packed = true;
        flags = uint16_t(flags | SAVESECTION_COMPRESSED);
    }
    *compressed = packed;
    const uint32_t storedSize = packed ? uint32_t(packedSize) : rawSize;
    uint8_t head[SAVEFILE_SECTION_HEADER_SIZE];
    memcpy(head, tag, 4);
    Bytes_PutU16(head + 4, version);
    Bytes_PutU16(head + 6, flags);
    Bytes_PutU32(head + 8, storedSize);
    Bytes_PutU32(head + 12, rawSize);
    // Room for header and data is reserved in one go, so the appends that follow cannot fail. A
    // section is therefore added whole or not at all, and out keeps its earlier contents on
    // failure.
    bool ok = Buf_Reserve(out, sizeof head + size_t(storedSize)) && Buf_Append(out, head, sizeof head);
    if (packed) return ok && Buf_Append(out, pk->packed.data, storedSize);
    return ok && Buf_Append(out, lead, leadSize) && Buf_Append(out, body, bodySize);
}

static int AddSection(SaveWriter *w, const char *tag, uint16_t version, uint16_t flags, const uint8_t *lead,
                      uint32_t leadSize, const uint8_t *body, uint32_t bodySize) {
    bool compressed = false;
    if (!WriteSection(&w->packer, &w->sections, tag, version, flags, lead, leadSize, body, bodySize, &compressed)) {
        // The section is counted only after its bytes are in the buffer, so the count in the
        // header agrees with what the file holds.
        w->failed = true;
        return -1;
    }
    if (compressed) w->header.flags |= SAVEFILE_FLAG_COMPRESSED;
    w->sectionCount += 1;
    return 0;
}

// The checks of a blob or table section before it is written.
static bool ValidBlob(const char *tag, const void *bytes, size_t length) {
    // Sizes are stored in 32 bits, which sets the limit on length. A null pointer is accepted for
    // an empty section only.
    return tag && strnlen(tag, 4) >= 4 && uint64_t(length) <= 0xFFFFFFFFull && (!length || bytes);
}

static bool ValidTable(const char *tag, uint32_t count, uint16_t recordSize, const void *records) {
    // Multiplied in 64 bits, where a 32-bit count times a 16-bit size cannot overflow. The 6 added
    // below are the bytes of the table's lead: 3 records of 20 bytes make 66 raw bytes.
    const uint64_t payload = uint64_t(count) * recordSize;
    return tag && strnlen(tag, 4) >= 4 && payload + 6 <= 0xFFFFFFFFull && (!payload || records);
}

static void TableLead(uint8_t head[6], uint32_t count, uint16_t recordSize) {
    Bytes_PutU32(head, count);
    Bytes_PutU16(head + 4, recordSize);
}

// Packs with a packer of its own that lives only for this call, so no writer is touched. The price
// is a fresh deflate stream for each section, where a writer reuses one.
static SavePackedSection *PackAlone(const char *tag, uint16_t version, uint16_t flags, const uint8_t *lead,
                                    uint32_t leadSize, const uint8_t *body, uint32_t bodySize) {
    auto *section = static_cast<SavePackedSection *>(Mem_Calloc(1, sizeof(SavePackedSection)));
    if (!section) return nullptr;
    Packer packer{};
    const bool ok = WriteSection(&packer, &section->bytes, tag, version, flags, lead, leadSize, body, bodySize,
                                 &section->compressed);
    FreePacker(&packer);
    if (!ok) {
        SaveFile_FreePacked(section);
        return nullptr;
    }
    return section;
}

SavePackedSection *SaveFile_PackBlob(const char *tag, uint16_t version, uint16_t flags, const void *bytes,
                                     size_t length) {
    if (!ValidBlob(tag, bytes, length)) return nullptr;
    return PackAlone(tag, version, flags, nullptr, 0, static_cast<const uint8_t *>(bytes), uint32_t(length));
}

SavePackedSection *SaveFile_PackTable(const char *tag, uint16_t version, uint16_t flags, uint32_t count,
                                      uint16_t recordSize, const void *records) {
    if (!ValidTable(tag, count, recordSize, records)) return nullptr;
    uint8_t head[6];
    TableLead(head, count, recordSize);
    return PackAlone(tag, version, uint16_t(flags | SAVESECTION_TABLE), head, sizeof head,
                     static_cast<const uint8_t *>(records), uint32_t(uint64_t(count) * recordSize));
}

// Takes over the section in every case, also when it returns -1, so the caller must not use or
// free it afterwards. A null section marks the writer failed, so the result of a pack call can be
// passed on unchecked and its failure still shows at the finish.
int SaveFile_AddPacked(SaveWriter *writer, SavePackedSection *section) {
    int rc = -1;
    if (writer && !writer->failed) {
        if (section && Buf_Append(&writer->sections, section->bytes.data, section->bytes.size)) {
            if (section->compressed) writer->header.flags |= SAVEFILE_FLAG_COMPRESSED;
            writer->sectionCount += 1;
            rc = 0;
        } else {
            writer->failed = true;
        }
    }
    SaveFile_FreePacked(section);
    return rc;
}

void SaveFile_FreePacked(SavePackedSection *section) {
    if (!section) return;
    Buf_Free(&section->bytes);
    Mem_Free(section);
}

int SaveFile_AddBlob(SaveWriter *writer, const char *tag, uint16_t version, uint16_t flags, const void *bytes,
                     size_t length) {
    if (!writer || writer->failed) return -1;
    // A bad argument fails the writer just as lack of memory does; otherwise a save lacking this
    // section could still be finished.
    if (!ValidBlob(tag, bytes, length)) {
        writer->failed = true;
        return -1;
    }
    return AddSection(writer, tag, version, flags, nullptr, 0, static_cast<const uint8_t *>(bytes), uint32_t(length));
}

int SaveFile_AddTable(SaveWriter *writer, const char *tag, uint16_t version, uint16_t flags, uint32_t count,
                      uint16_t recordSize, const void *records) {
    if (!writer || writer->failed) return -1;
    if (!ValidTable(tag, count, recordSize, records)) {
        writer->failed = true;
        return -1;
    }
    uint8_t head[6];
    TableLead(head, count, recordSize);
    return AddSection(writer, tag, version, uint16_t(flags | SAVESECTION_TABLE), head, sizeof head,
                      static_cast<const uint8_t *>(records), uint32_t(uint64_t(count) * recordSize));
}

static bool Finish(SaveWriter *w) {
    // A failed writer stays failed, even after its bytes were finished once.
    if (w->failed) return false;
    // The first finish fixes the bytes, and later calls hand out the same ones. Every section has
    // to be added before it.
    if (w->finished) return true;
    SaveBuf &f = w->file;
    if (!Buf_Reserve(&f, SAVEFILE_HEADER_SIZE + w->sections.size)) {
        w->failed = true;
        return false;
    }
    // Steps over the header's space so the sections land behind it. Those bytes are unset until
    // PackHeader clears and fills them below.
    f.size = SAVEFILE_HEADER_SIZE;
    if (!Buf_Append(&f, w->sections.data, w->sections.size)) {
        w->failed = true;
        return false;
    }
    // Size, count and hash depend on each other in this order: the hash covers the packed header,
    // so the two fields must be set before packing, and the hash goes in last.
    w->header.fileSize = f.size;
    w->header.sectionCount = w->sectionCount;
    PackHeader(w->header, f.data);
    ComputeHash(f.data, f.size, w->header.hash);
    memcpy(f.data + 32, w->header.hash, 32);
    w->finished = true;
    return true;
}

// The returned bytes belong to the writer and are gone after SaveFile_FreeWriter. On failure the
// length is 0 and the result null.
const uint8_t *SaveFile_FinishToMemory(SaveWriter *writer, size_t *outLength) {
    if (outLength) *outLength = 0;
    if (!writer || !Finish(writer)) return nullptr;
    if (outLength) *outLength = writer->file.size;
    return writer->file.data;
}

int SaveFile_WriteFile(SaveWriter *writer, const char *path, char *err, size_t errSize) {
    Text_Clear(err, errSize);
    if (!writer || !path || !Finish(writer)) {
        Text_Format(err, errSize, "The save could not be built.");
        return -1;
    }
    char tmp[kTempPathSize];
    // The temporary name is the target's with a suffix, which puts both in the same folder.
    int n = snprintf(tmp, sizeof tmp, "%s.tmp", path);
    if (n < 0 || size_t(n) >= sizeof tmp) {
        Text_Format(err, errSize, "That save path is too long.");
        return -1;
    }
    int rc = Fs_WriteReplace(tmp, path, writer->file.data, writer->file.size);
    if (rc == -1) {
        Text_Format(err, errSize, "Could not open %s for writing.", tmp);
        return -1;
    }
    if (rc == -2) {
        Text_Format(err, errSize, "Could not write %s.", tmp);
        return -1;
    }
    if (rc != 0) {
        Text_Format(err, errSize, "Could not replace %s.", path);
        return -1;
    }
    return 0;
}

// Too short an input or a null argument leaves out untouched.
void SaveFile_ComputeHash(const uint8_t *file, size_t length, uint8_t out[32]) {
    if (!file || !out || length < SAVEFILE_HEADER_SIZE) return;
    ComputeHash(file, length, out);
}

void SaveFile_FreeWriter(SaveWriter *writer) {
    if (!writer) return;
    Buf_Free(&writer->sections);
    Buf_Free(&writer->file);
    FreePacker(&writer->packer);
    Mem_Free(writer);
}

// ---------------------------------------------------------------- reader

SaveReader *SaveFile_Load(const char *path, char *err, size_t errSize) {
    Text_Clear(err, errSize);
    // Only a plain file is a save: a folder or a named pipe under that name
    // is reported as missing instead of read (or waited on).
    int file = File_OpenRead(path);
    if (file == FILE_INVALID) {
        Text_Format(err, errSize, "There is no saved game at %s.", path ? path : "(null)");
        return nullptr;
    }
    int64_t size = File_Size(file);
    if (size < 0) {
        File_Close(file);
        Text_Format(err, errSize, "Could not read %s.", path);
        return nullptr;
    }
    // Mem_Alloc gives null for 0 bytes, so an empty file asks for one. It then reaches the parser
    // and is reported as too short, not as a lack of memory.
    uint8_t *bytes = static_cast<uint8_t *>(Mem_Alloc(size ? size_t(size) : 1));
    if (!bytes) {
        File_Close(file);
        Text_Format(err, errSize, "Out of memory reading %s.", path);
        return nullptr;
    }
    bool read = File_ReadExact(file, bytes, uint64_t(size), 0);
    File_Close(file);
    if (!read) {
        Mem_Free(bytes);
        Text_Format(err, errSize, "Could not read %s.", path);
        return nullptr;
    }
    // The parser makes its own copy, so this buffer is freed whether it succeeds or not. For a
    // moment the file is in memory twice.
    SaveReader *r = SaveFile_Parse(bytes, size_t(size), err, errSize);
    Mem_Free(bytes);
    return r;
}

SaveReader *SaveFile_Parse(const void *bytes, size_t length, char *err, size_t errSize) {
    Text_Clear(err, errSize);
    const uint8_t *in = static_cast<const uint8_t *>(bytes);
    if (!in || length < SAVEFILE_HEADER_SIZE) {
        Text_Format(err, errSize, "This file is too short to be a saved game.");
        return nullptr;
    }
    // These checks run before the hash so that each case gets its own message. A file in a newer
    // format, for instance, is named as such and not called damaged.
    if (memcmp(in, kMagic, 8) != 0) {
        Text_Format(err, errSize, "This is not a saved game.");
        return nullptr;
    }
    uint32_t format = Bytes_GetU32(in + 8);
    if (format >= 2) {
        Text_Format(err, errSize,
                    "This save was written by a newer version of the game (format %u, this build reads %u).", format,
                    SAVEFILE_FORMAT);
        return nullptr;
    }
    if (Bytes_GetU32(in + 12) != SAVEFILE_HEADER_SIZE) {
        Text_Format(err, errSize, "This save has an unreadable header.");
        return nullptr;
    }
    uint64_t declared = Bytes_GetU64(in + 16);
    if (declared != uint64_t(length)) {
        Text_Format(err, errSize, "This save is incomplete: it says %llu bytes and holds %llu.",
                    (unsigned long long)declared, (unsigned long long)length);
        return nullptr;
    }
    SaveReader *r = static_cast<SaveReader *>(Mem_Calloc(1, sizeof(SaveReader)));
    uint8_t *copy = static_cast<uint8_t *>(Mem_Alloc(length));
    // One test serves both allocations; either may have succeeded alone and is then released.
    if (!r || !copy) {
        Mem_FreeIfSet(r);
        Mem_FreeIfSet(copy);
        Text_Format(err, errSize, "Out of memory reading the save.");
        return nullptr;
    }
    memcpy(copy, in, length);
    r->bytes = copy;
    r->length = length;
    UnpackHeader(copy, &r->header);

    uint8_t hash[32];
    ComputeHash(copy, length, hash);
    if (memcmp(hash, copy + 32, 32) != 0) {
        SaveFile_FreeReader(r);
        Text_Format(err, errSize, "This save is damaged and cannot be loaded.");
        return nullptr;
    }
    uint32_t count = r->header.sectionCount;
    if (count == 0) return r;
    // The claimed count is held against the bytes present before it sizes an allocation. Each
    // section needs at least its own header, so a count beyond that cannot be true.
    if (uint64_t(count) * SAVEFILE_SECTION_HEADER_SIZE > uint64_t(length - SAVEFILE_HEADER_SIZE)) {
        SaveFile_FreeReader(r);
        Text_Format(err, errSize, "This save is incomplete.");
        return nullptr;
    }
    r->sections = static_cast<SaveSectionIndex *>(Mem_Calloc(count, sizeof(SaveSectionIndex)));
    if (!r->sections) {
        SaveFile_FreeReader(r);
        Text_Format(err, errSize, "Out of memory reading the save.");
        return nullptr;
    }
    uint64_t offset = SAVEFILE_HEADER_SIZE;
    while (offset + SAVEFILE_SECTION_HEADER_SIZE <= length) {
        const uint8_t *h = copy + offset;
        SaveSectionIndex &s = r->sections[r->sectionCount];
        memcpy(s.tag, h, 4);
        s.version = Bytes_GetU16(h + 4);
        s.flags = Bytes_GetU16(h + 6);
        s.storedSize = Bytes_GetU32(h + 8);
        s.rawSize = Bytes_GetU32(h + 12);
        // offset is 64 bits wide, so even the largest stored size cannot wrap this sum.
        if (offset + SAVEFILE_SECTION_HEADER_SIZE + s.storedSize > length) {
            char tag[5];
            // The tag is copied out first, because s lives in the reader that the next line frees.
            PrintableTag(s.tag, tag);
            SaveFile_FreeReader(r);
            Text_Format(err, errSize, "This save is incomplete: section %s runs past the end of the file.", tag);
            return nullptr;
        }
        // The copy came from Mem_Alloc, which caps it at 2^31 bytes, so an offset within it fits
        // 32 bits.
        s.dataOffset = uint32_t(offset + SAVEFILE_SECTION_HEADER_SIZE);
        offset += SAVEFILE_SECTION_HEADER_SIZE + uint64_t(s.storedSize);
        // Returning at the claimed count also keeps the index from being written past its end.
        if (++r->sectionCount == count) return r;
    }
    SaveFile_FreeReader(r);
    Text_Format(err, errSize, "This save is incomplete.");
    return nullptr;
}

const SaveFileHeaderRecord *SaveFile_GetHeader(const SaveReader *reader) { return reader ? &reader->header : nullptr; }

// Returns null for an absent section as well as for one whose data does not hold up; in the second
// case the version is already set. When a tag occurs twice the first section is taken.
const void *SaveFile_GetSection(SaveReader *reader, const char *tag, uint16_t *outVersion, uint32_t *outLength) {
    if (outVersion) *outVersion = 0;
    if (outLength) *outLength = 0;
    if (!reader) return nullptr;
    SaveSectionIndex *s = nullptr;
    for (uint32_t i = 0; i < reader->sectionCount && !s; ++i)
        if (TagEquals(reader->sections[i].tag, tag)) s = &reader->sections[i];
    if (!s) return nullptr;
    if (outVersion) *outVersion = s->version;
    const uint8_t *stored = reader->bytes + s->dataOffset;
    if (!(s->flags & SAVESECTION_COMPRESSED)) {
        // Raw data must have equal sizes, or the reported length could reach beyond the stored
        // bytes. An empty raw section gives a non-null pointer with length 0, which sets it apart
        // from an absent one.
        if (s->storedSize != s->rawSize) return nullptr;
        if (outLength) *outLength = s->rawSize;
        return stored;
    }
    if (s->rawSize == 0) return nullptr;
    if (!s->inflated) {
        // Checked before allocating, so a false raw size cannot claim a large block: 100 stored
        // bytes may claim at most 103,264.
        if (uint64_t(s->rawSize) > uint64_t(s->storedSize) * kMaxInflateRatio + 64) return nullptr;
        uint8_t *out = static_cast<uint8_t *>(Mem_Alloc(s->rawSize));
        if (!out) return nullptr;
        uLongf outSize = s->rawSize;
        // uncompress also succeeds when the stream yields fewer bytes than the buffer holds, so
        // the size is compared too; otherwise the end of the block would be handed out unset.
        if (uncompress(out, &outSize, stored, s->storedSize) != Z_OK || outSize != s->rawSize) {
            Mem_Free(out);
            return nullptr;
        }
        // Kept in the index, so later calls return the same pointer without inflating again. This
        // is also why the reader is not const here.
        s->inflated = out;
    }
    if (outLength) *outLength = s->rawSize;
    return s->inflated;
}

const void *SaveFile_GetTable(SaveReader *reader, const char *tag, uint16_t *outVersion, uint32_t *outCount,
                              uint16_t *outRecordSize) {
    if (outCount) *outCount = 0;
    if (outRecordSize) *outRecordSize = 0;
    uint32_t length = 0;
    const uint8_t *raw = static_cast<const uint8_t *>(SaveFile_GetSection(reader, tag, outVersion, &length));
    if (!raw || length <= 5) return nullptr;
    uint32_t count = Bytes_GetU32(raw);
    uint16_t recordSize = Bytes_GetU16(raw + 4);
    // Count and record size must account for the length exactly: 3 records of 20 bytes need 66.
    // The product is taken in 64 bits so that large values cannot wrap into a match.
    if (uint64_t(count) * recordSize + 6 != length) return nullptr;
    if (outCount) *outCount = count;
    if (outRecordSize) *outRecordSize = recordSize;
    // The records start 6 bytes in and so have no alignment a caller may count on.
    return raw + 6;
}

// Records the highest version of a section that the caller can read. It does not demand that the
// section be present: the version check walks the sections in the file, so a registered tag that
// is absent there passes.
int SaveFile_RequireSection(SaveReader *reader, const char *tag, uint16_t highestVersion) {
    if (!reader || !tag || strnlen(tag, 4) < 4) return -1;
    if (Mem_Grow(reader->registered, reader->registeredCapacity, int64_t(reader->registeredCount) + 1, 16) != 0)
        return -1;
    SaveRegistered &e = reader->registered[reader->registeredCount++];
    memcpy(e.tag, tag, 4);
    e.highestVersion = highestVersion;
    return 0;
}

int SaveFile_CheckVersions(const SaveReader *reader, char *err, size_t errSize) {
    Text_Clear(err, errSize);
    if (!reader) return -1;
    for (uint32_t i = 0; i < reader->sectionCount; ++i) {
        const SaveSectionIndex &s = reader->sections[i];
        const SaveRegistered *reg = nullptr;
        for (uint32_t k = 0; k < reader->registeredCount && !reg; ++k)
            if (memcmp(reader->registered[k].tag, s.tag, 4) == 0) reg = &reader->registered[k];
        if (reg && s.version <= reg->highestVersion) continue;
        // A section that is unknown or too new is passed over unless its flag says it must be
        // understood. With version 2 registered, a section of version 3 is refused with the flag
        // and ignored without it.
        if (!(s.flags & SAVESECTION_MUST_UNDERSTAND)) continue;
        char tag[5];
        PrintableTag(s.tag, tag);
        if (reg)
            Text_Format(err, errSize,
                        "This save needs a newer version of the game: section %s is version %u and this build reads "
                        "up to %u.",
                        tag, unsigned(s.version), unsigned(reg->highestVersion));
        else
            Text_Format(err, errSize,
                        "This save needs a newer version of the game: it carries a section this build does not know "
                        "(%s).",
                        tag);
        return -1;
    }
    return 0;
}

// Also used by the parser on a half-built reader, which works because unset pointers are null. The
// inflated blocks go first, since they are reached through the index freed after them.
void SaveFile_FreeReader(SaveReader *reader) {
    if (!reader) return;
    for (uint32_t i = 0; i < reader->sectionCount; ++i) Mem_FreeIfSet(reader->sections[i].inflated);
    Mem_FreeIfSet(reader->sections);
    Mem_FreeIfSet(reader->registered);
    Mem_FreeIfSet(reader->bytes);
    Mem_Free(reader);
}

// ---------------------------------------------------------------- string table

StrTable *StrTable_New(void) { return static_cast<StrTable *>(Mem_Calloc(1, sizeof(StrTable))); }

// The count moves only after both allocations succeed, so a failure leaves the table as it was,
// perhaps with spare capacity. Equal texts are not looked for here.
static int AppendText(StrTable *t, const char *text, size_t length) {
    if (Mem_Grow(t->texts, t->capacity, int64_t(t->count) + 1, 32) != 0) return -1;
    char *copy = static_cast<char *>(Mem_Alloc(length + 1));
    if (!copy) return -1;
    if (length) memcpy(copy, text, length);
    copy[length] = 0;
    t->texts[t->count] = copy;
    return int(t->count++);
}

int StrTable_Intern(StrTable *table, const char *text) {
    if (!table || !text) return -1;
    size_t length = strlen(text);
    // The encoded form keeps each length in 16 bits, so a longer text could not be written.
    if (length > 65535) return -1;
    for (uint32_t i = 0; i < table->count; ++i)
        if (strcmp(table->texts[i], text) == 0) return int(i);
    return AppendText(table, text, length);
}

const char *StrTable_Get(const StrTable *table, int index) {
    if (!table || index < 0 || uint32_t(index) >= table->count) return nullptr;
    return table->texts[index];
}

// Writes a 32-bit count, then for each text a 16-bit length and its characters without a
// terminator: "ab" and "c" take 4 + 4 + 3 = 11 bytes. The caller owns the result and releases it
// with Mem_Free.
uint8_t *StrTable_Encode(const StrTable *table, size_t *outLength) {
    if (outLength) *outLength = 0;
    if (!table) return nullptr;
    SaveBuf b;
    uint8_t word[4];
    Bytes_PutU32(word, table->count);
    bool ok = Buf_Append(&b, word, 4);
    for (uint32_t i = 0; ok && i < table->count; ++i) {
        size_t n = strlen(table->texts[i]);
        Bytes_PutU16(word, uint16_t(n));
        ok = Buf_Append(&b, word, 2) && Buf_Append(&b, table->texts[i], n);
    }
    if (!ok) {
        Buf_Free(&b);
        return nullptr;
    }
    if (outLength) *outLength = b.size;
    return b.data;
}

StrTable *StrTable_Decode(const void *bytes, size_t length) {
    const uint8_t *p = static_cast<const uint8_t *>(bytes);
    if (!p || length < 4) return nullptr;
    uint32_t count = Bytes_GetU32(p);
    // Each entry needs at least its two length bytes.
    if (uint64_t(count) * 2 > length - 4) return nullptr;
    StrTable *t = StrTable_New();
    if (!t) return nullptr;
    size_t at = 4;
    for (uint32_t i = 0; i < count; ++i) {
        // at does not pass length, so the subtraction cannot wrap, whereas a sum on the other side
        // might.
        if (length - at < 2) {
            StrTable_Free(t);
            return nullptr;
        }
        uint16_t n = Bytes_GetU16(p + at);
        at += 2;
        // Appended without looking for duplicates, so each text keeps the index it had when
        // encoded, even if two are equal.
        if (length - at < n || AppendText(t, reinterpret_cast<const char *>(p + at), n) < 0) {
            StrTable_Free(t);
            return nullptr;
        }
        at += n;
    }
    // Left-over bytes mean the count and the data disagree, so the whole table is refused.
    if (at != length) {
        StrTable_Free(t);
        return nullptr;
    }
    return t;
}

void StrTable_Free(StrTable *table) {
    if (!table) return;
    for (uint32_t i = 0; i < table->count; ++i) Mem_Free(table->texts[i]);
    Mem_FreeIfSet(table->texts);
    Mem_Free(table);
}
