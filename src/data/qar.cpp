#include "data/qar.h"
#include "core/bytes.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/mem.h"
#include "core/paths.h"
#include "core/text.h"

// No chunk decodes to more than this many times its stored bytes (zlib's
// limit is about 1032, the LZ77 coding's 8.5): a larger claim is damage, and
// believing it would make a small received pack allocate gigabytes.
constexpr uint64_t kMaxExpansion = 1100;

static inline bool IsChunkMarker(const uint8_t *p) {
    return p[0] == 'S' && p[1] == 'Q' && p[2] == 'S' && p[3] == 'H';
}

int VfsArchive_ComparePaths(const char *a, const char *b) {
    return Text_CompareNoCase(a, b);
}

// ---------------------------------------------------------------------------
// Chunk decoding

// LZ77 over a 4096-byte window whose write position starts at 1. The window
// is the last 4096 bytes of this chunk's output, so window slot o maps to an
// output distance; slots never written read as zero bytes.
static int64_t DecodeLz77(const uint8_t *in, uint64_t length, uint8_t *out, uint64_t capacity) {
    uint64_t n = 0;
    uint64_t p = 1;
    if (length == 0) return 0;
    unsigned flags = in[0];
    int bit = 0;
    while (p < length && n < capacity) {
        if (flags & (1u << bit)) {
            if (p + 1 >= length) break;  // no room left for a match word
            unsigned word = unsigned(in[p]) | (unsigned(in[p + 1]) << 8);
            p += 2;
            if (word < 16) break;  // end marker
            unsigned o = word >> 4;
            uint64_t len = (word & 15u) + 2;
            unsigned w = unsigned((n + 1) & (QAR_LZ77_WINDOW - 1));
            uint64_t dist = (w - o) & (QAR_LZ77_WINDOW - 1);
            if (dist == 0) dist = QAR_LZ77_WINDOW;
            if (len > capacity - n) len = capacity - n;
            if (n >= dist) {
                uint8_t *dst = out + n;
                const uint8_t *src = dst - dist;
                for (uint64_t k = 0; k < len; k++) dst[k] = src[k];
                n += len;
            } else {
                for (uint64_t k = 0; k < len; k++, n++) out[n] = n >= dist ? out[n - dist] : 0;
            }
        } else {
            out[n++] = in[p++];
        }
        if (++bit == 8) {
            bit = 0;
            if (p >= length) break;
            flags = in[p++];
        }
    }
    return int64_t(n);
}

static int64_t DecodeZlib(const uint8_t *in, uint64_t length, uint8_t *out, uint64_t capacity) {
    if (length > 0xFFFFFFFFu || capacity > 0xFFFFFFFFu) return -1;
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    if (inflateInit(&zs) != Z_OK) return -1;
    zs.next_in = const_cast<Bytef *>(in);
    zs.avail_in = uInt(length);
    // An empty chunk still needs room to show zlib that nothing more comes.
    uint8_t spare = 0;
    zs.next_out = capacity ? out : &spare;
    zs.avail_out = capacity ? uInt(capacity) : 1;
    int rc = inflate(&zs, Z_FINISH);
    uint64_t produced = zs.total_out;
    inflateEnd(&zs);
    return rc == Z_STREAM_END && produced <= capacity ? int64_t(produced) : -1;
}

// Decodes a chunk whose bytes the caller lets us change (scrambled data is
// de-scrambled in place).
static int64_t DecodeChunkInPlace(uint8_t *chunk, uint64_t chunkCount, uint8_t *out, uint64_t capacity) {
    if (!chunk || chunkCount < QAR_CHUNK_HEADER_SIZE || !IsChunkMarker(chunk)) return -1;
    int method = chunk[5];
    bool scrambled = chunk[6] != 0;
    uint64_t length = Bytes_GetU32(chunk + 7);
    uint64_t declared = Bytes_GetU32(chunk + 11);
    uint32_t checksum = Bytes_GetU32(chunk + 15);
    if (QAR_CHUNK_HEADER_SIZE + length > chunkCount || declared > capacity) return -1;
    if (declared > length * kMaxExpansion) return -1;  // damage, not a short chunk
    uint8_t *data = chunk + QAR_CHUNK_HEADER_SIZE;
    uint32_t sum = 0;
    if (scrambled) {
        for (uint64_t i = 0; i < length; i++) {
            uint8_t e = data[i];
            sum += e;
            uint8_t k = uint8_t(i);
            data[i] = uint8_t(uint8_t(e - k) ^ k);
        }
    } else {
        for (uint64_t i = 0; i < length; i++) sum += data[i];
    }
    if (sum != checksum) return -1;
    if (method == QAR_METHOD_LZ77) return DecodeLz77(data, length, out, declared);
    if (method == QAR_METHOD_ZLIB) return DecodeZlib(data, length, out, declared);
    return -1;
}

int64_t VfsArchive_DecodeChunk(const uint8_t *chunk, uint64_t chunkCount, uint8_t *out, uint64_t capacity) {
    if (!chunk || chunkCount < QAR_CHUNK_HEADER_SIZE) return -1;
    uint64_t length = Bytes_GetU32(chunk + 7);
    if (QAR_CHUNK_HEADER_SIZE + length > chunkCount) return -1;
    std::vector<uint8_t> work(chunk, chunk + QAR_CHUNK_HEADER_SIZE + length);
    return DecodeChunkInPlace(work.data(), work.size(), out, capacity);
}

uint8_t *VfsArchive_ReadChunk(int file, uint64_t offset, uint32_t storedSize, uint32_t *outLength) {
    if (file < 0 || !outLength) return nullptr;
    uint8_t head[QAR_CHUNK_HEADER_SIZE];
    bool isChunk = storedSize >= QAR_CHUNK_HEADER_SIZE && File_ReadExact(file, head, sizeof head, offset) &&
                   IsChunkMarker(head);
    if (!isChunk) {
        uint8_t *raw = static_cast<uint8_t *>(Mem_Alloc(storedSize ? storedSize : 1));
        if (!raw) return nullptr;
        if (!File_ReadExact(file, raw, storedSize, offset)) {
            Mem_Free(raw);
            return nullptr;
        }
        *outLength = storedSize;
        return raw;
    }
    uint32_t declared = Bytes_GetU32(head + 11);
    if (declared > uint64_t(storedSize) * kMaxExpansion) return nullptr;
    uint8_t *stored = static_cast<uint8_t *>(Mem_Alloc(storedSize));
    uint8_t *decoded = static_cast<uint8_t *>(Mem_Alloc(declared ? declared : 1));
    int64_t got = -1;
    if (stored && decoded && File_ReadExact(file, stored, storedSize, offset))
        got = DecodeChunkInPlace(stored, storedSize, decoded, declared);
    Mem_Free(stored);
    if (got < 0) {
        Mem_Free(decoded);
        return nullptr;
    }
    // A block that decodes short reads as zeros past its end, like a member.
    memset(decoded + got, 0, size_t(declared - uint64_t(got)));
    *outLength = declared;
    return decoded;
}

// ---------------------------------------------------------------------------
// Opening: the directory walk

namespace {
struct DirWalk {
    const uint8_t *dir;
    uint64_t dirLength;
    const uint8_t *names;
    uint64_t namesLength;
    uint64_t fileSize;
    std::vector<uint8_t> visited;  // one flag per directory-block offset
    uint64_t fileCap;              // a tree cannot hold more file records than fit
    VfsEntry *entries;
    uint64_t count;
    bool failed;
};
}  // namespace

// The name at an offset of the names block, or NULL when it does not lie
// wholly (with its terminating zero) inside the block or is empty.
static const char *NameAt(const DirWalk &w, uint64_t offset) {
    if (offset >= w.namesLength) return nullptr;
    const void *end = memchr(w.names + offset, 0, size_t(w.namesLength - offset));
    if (!end || end == w.names + offset) return nullptr;
    return reinterpret_cast<const char *>(w.names + offset);
}

static bool RangeInside(uint64_t offset, uint64_t count, uint64_t recordSize, uint64_t blockLength) {
    return offset <= blockLength && count <= (blockLength - offset) / recordSize;
}

// Enters a directory record once; one too deep is left out. A record
// outside the block or a directory already seen (a loop or a shared subtree)
// is a damaged table: the walk fails, and the archive keeps no members
// rather than those that came before the fault.
static bool EnterDirectory(DirWalk &w, uint64_t recordOffset, int depth) {
    if (w.failed || depth > QAR_MAX_DIR_DEPTH) return false;
    if (!RangeInside(recordOffset, 1, QAR_DIR_RECORD_SIZE, w.dirLength) || w.visited[recordOffset]) {
        w.failed = true;
        return false;
    }
    w.visited[recordOffset] = 1;
    return true;
}

// The name of a record, or NULL (and the walk failed) when it is damaged.
static const char *RecordName(DirWalk &w, const uint8_t *record) {
    const char *name = NameAt(w, Bytes_GetU32(record));
    if (!name) w.failed = true;
    return name;
}

// A record's list of files or subdirectories lies inside the block, or the walk fails.
static bool ListInside(DirWalk &w, uint64_t offset, uint64_t count, uint64_t recordSize) {
    if (RangeInside(offset, count, recordSize, w.dirLength)) return true;
    w.failed = true;
    return false;
}

// True when a compressed member whose chunks start inside the file declares
// more than any run of chunks in the rest of the file could produce.
static bool ClaimsImpossibleExpansion(uint64_t fileSize, uint64_t offset, uint64_t size) {
    if (offset + QAR_CHUNK_HEADER_SIZE > fileSize) return false;
    return size > MEM_MAX_SIZE || size > (fileSize - offset) * kMaxExpansion;
}

// Every member is an entry, also one whose data lies past the end of the file
// (it still has its date and takes part in precedence; only its read fails),
// except a compressed one that claims an impossible expansion.
static bool MemberListed(const DirWalk &w, const uint8_t *rec) {
    uint64_t offset = Bytes_GetU32(rec + 4), size = Bytes_GetU32(rec + 8), stored = Bytes_GetU32(rec + 12);
    return stored == 0 || !ClaimsImpossibleExpansion(w.fileSize, offset, size);
}

// True when the member's data can lie in the file, checked before its
// buffer is allocated.
static bool MemberDataInFile(const VfsArchive *archive, const VfsEntry &e) {
    uint64_t offset = e.dataOffset, size = e.size;
    if (!e.compressed) return offset + size <= archive->fileSize;
    if (size == 0) return true;
    return offset + QAR_CHUNK_HEADER_SIZE <= archive->fileSize &&
           !ClaimsImpossibleExpansion(archive->fileSize, offset, size);
}

static uint64_t VfsArchive_CountFiles(DirWalk &w, uint64_t recordOffset, int depth) {
    if (!EnterDirectory(w, recordOffset, depth)) return 0;
    const uint8_t *rec = w.dir + recordOffset;
    uint64_t subOff = Bytes_GetU32(rec + 4), subCount = Bytes_GetU32(rec + 8);
    uint64_t fileOff = Bytes_GetU32(rec + 12), fileCount = Bytes_GetU32(rec + 16);
    uint64_t total = 0;
    if (ListInside(w, fileOff, fileCount, QAR_FILE_RECORD_SIZE)) total = fileCount;
    if (ListInside(w, subOff, subCount, QAR_DIR_RECORD_SIZE)) {
        for (uint64_t i = 0; i < subCount && total <= w.fileCap && !w.failed; i++) {
            uint64_t sub = subOff + i * QAR_DIR_RECORD_SIZE;
            if (RecordName(w, w.dir + sub)) total += VfsArchive_CountFiles(w, sub, depth + 1);
        }
    }
    return w.failed ? 0 : total;
}

static void JoinPath(char *out, const char *prefix, const char *name) {
    if (prefix[0])
        snprintf(out, QAR_MAX_PATH + 1, "%s/%s", prefix, name);
    else
        snprintf(out, QAR_MAX_PATH + 1, "%s", name);
}

static void VfsArchive_WalkDirectory(DirWalk &w, uint64_t recordOffset, const char *prefix, int depth) {
    if (w.failed || !EnterDirectory(w, recordOffset, depth)) return;
    const uint8_t *rec = w.dir + recordOffset;
    uint64_t subOff = Bytes_GetU32(rec + 4), subCount = Bytes_GetU32(rec + 8);
    uint64_t fileOff = Bytes_GetU32(rec + 12), fileCount = Bytes_GetU32(rec + 16);
    char path[QAR_MAX_PATH + 1];
    if (ListInside(w, fileOff, fileCount, QAR_FILE_RECORD_SIZE)) {
        for (uint64_t i = 0; i < fileCount && w.count < w.fileCap; i++) {
            const uint8_t *f = w.dir + fileOff + i * QAR_FILE_RECORD_SIZE;
            const char *name = RecordName(w, f);
            if (!name) return;
            if (!MemberListed(w, f)) continue;
            JoinPath(path, prefix, name);
            char *normal = Paths_Normalize(path);
            if (!normal) {
                w.failed = true;
                return;
            }
            VfsEntry &e = w.entries[w.count++];
            e.path = normal;
            e.dataOffset = Bytes_GetU32(f + 4);
            e.size = Bytes_GetU32(f + 8);
            e.storedSize = Bytes_GetU32(f + 12);
            e.date = Bytes_GetU32(f + 16);
            e.compressed = e.storedSize != 0;
        }
    }
    if (!ListInside(w, subOff, subCount, QAR_DIR_RECORD_SIZE)) return;
    for (uint64_t i = 0; i < subCount && !w.failed; i++) {
        uint64_t sub = subOff + i * QAR_DIR_RECORD_SIZE;
        const char *name = RecordName(w, w.dir + sub);
        if (!name) return;
        JoinPath(path, prefix, name);
        VfsArchive_WalkDirectory(w, sub, path, depth + 1);
    }
}

static void FreeEntries(VfsEntry *entries, uint64_t count) {
    if (!entries) return;
    for (uint64_t i = 0; i < count; i++) Mem_Free(entries[i].path);
    Mem_Free(entries);
}

// Fills the member table from the directory and names blocks; on any failure
// the archive keeps no members.
static void LoadDirectory(VfsArchive *archive, const uint8_t *dir, uint32_t dirLength, const uint8_t *names,
                          uint32_t namesLength) {
    if (dirLength < QAR_DIR_RECORD_SIZE) return;
    DirWalk w{};
    w.dir = dir;
    w.dirLength = dirLength;
    w.names = names;
    w.namesLength = namesLength;
    w.fileSize = archive->fileSize;
    w.fileCap = dirLength / QAR_FILE_RECORD_SIZE;
    w.visited.assign(dirLength, 0);
    uint64_t total = std::min<uint64_t>(VfsArchive_CountFiles(w, 0, 0), w.fileCap);
    if (total == 0 || w.failed) return;
    w.entries = static_cast<VfsEntry *>(Mem_Calloc(size_t(total), sizeof(VfsEntry)));
    if (!w.entries) return;
    w.fileCap = total;
    w.visited.assign(dirLength, 0);
    VfsArchive_WalkDirectory(w, 0, "", 0);
    if (w.failed || w.count == 0) {
        FreeEntries(w.entries, w.count);
        return;
    }
    // Stable, so that of two records with the same normalised path the first
    // in directory order serves it on every machine.
    std::stable_sort(w.entries, w.entries + w.count,
              [](const VfsEntry &a, const VfsEntry &b) { return VfsArchive_ComparePaths(a.path, b.path) < 0; });
    archive->entries = w.entries;
    archive->count = uint32_t(w.count);
}

VfsArchive *VfsArchive_Open(const char *path) {
    int file = File_OpenRead(path);
    if (file == FILE_INVALID) return nullptr;
    VfsArchive *archive = static_cast<VfsArchive *>(Mem_Calloc(1, sizeof(VfsArchive)));
    char *name = Mem_Strdup(path);
    if (!archive || !name) {
        Mem_Free(archive);
        Mem_Free(name);
        File_Close(file);
        return nullptr;
    }
    archive->file = file;
    archive->name = name;
    int64_t fileSize = File_Size(file);
    if (fileSize > 0) archive->fileSize = uint64_t(fileSize);

    uint8_t header[QAR_HEADER_SIZE];
    if (archive->fileSize < QAR_HEADER_SIZE || !File_ReadExact(file, header, sizeof header, 0)) return archive;
    memcpy(archive->header, header, sizeof archive->header);
    if (Bytes_GetU32(header + 4) != QAR_VERSION) return archive;

    uint64_t dirOffset = Bytes_GetU32(header + 8), dirStored = Bytes_GetU32(header + 12);
    uint64_t namesOffset = Bytes_GetU32(header + 16), namesStored = Bytes_GetU32(header + 20);
    if (dirOffset + dirStored > archive->fileSize || namesOffset + namesStored > archive->fileSize) return archive;
    uint32_t dirLength = 0, namesLength = 0;
    uint8_t *dir = VfsArchive_ReadChunk(file, dirOffset, uint32_t(dirStored), &dirLength);
    uint8_t *names = dir ? VfsArchive_ReadChunk(file, namesOffset, uint32_t(namesStored), &namesLength) : nullptr;
    if (dir && names) LoadDirectory(archive, dir, dirLength, names, namesLength);
    Mem_Free(dir);
    Mem_Free(names);
    return archive;
}

void VfsArchive_Close(VfsArchive *archive) {
    if (!archive) return;
    FreeEntries(archive->entries, archive->count);
    File_Close(archive->file);
    Mem_Free(archive->name);
    Mem_Free(archive);
}

// ---------------------------------------------------------------------------
// Lookups

static const VfsEntry *FindEntry(const VfsArchive *archive, const char *path) {
    if (!archive || !path || archive->count == 0) return nullptr;
    char *normal = Paths_Normalize(path);
    if (!normal) return nullptr;
    const VfsEntry *first = archive->entries, *last = archive->entries + archive->count;
    const VfsEntry *it = std::lower_bound(first, last, normal, [](const VfsEntry &e, const char *key) {
        return VfsArchive_ComparePaths(e.path, key) < 0;
    });
    const VfsEntry *found = (it != last && VfsArchive_ComparePaths(it->path, normal) == 0) ? it : nullptr;
    Mem_Free(normal);
    return found;
}

int VfsArchive_Exists(const VfsArchive *archive, const char *path) {
    return FindEntry(archive, path) ? 1 : 0;
}

int VfsArchive_FileDate(const VfsArchive *archive, const char *path, uint32_t *outDate) {
    const VfsEntry *e = FindEntry(archive, path);
    if (outDate) *outDate = e ? e->date : 0;
    return e ? 1 : 0;
}

int VfsArchive_List(const VfsArchive *archive, const char *pattern, char ***outNames, int *outCount) {
    if (!archive || !pattern || !outNames || !outCount) return -1;
    *outNames = nullptr;
    *outCount = 0;
    char *normal = Paths_Normalize(pattern);
    if (!normal) return -1;
    char **names = nullptr;
    int count = 0, cap = 0;
    int result = 0;
    for (uint32_t i = 0; i < archive->count; i++) {
        if (!Wildcard_Match(normal, archive->entries[i].path)) continue;
        if (Mem_Grow(names, cap, int64_t(count) + 1, 16) != 0) {
            result = -1;
            break;
        }
        names[count] = Mem_Strdup(archive->entries[i].path);
        if (!names[count]) {
            result = -1;
            break;
        }
        count++;
    }
    Mem_Free(normal);
    if (result < 0) {
        for (int i = 0; i < count; i++) Mem_Free(names[i]);
        Mem_Free(names);
        return -1;
    }
    *outNames = names;
    *outCount = count;
    return 0;
}

// ---------------------------------------------------------------------------
// Reading a member

static bool ReadChunks(VfsArchive *archive, const VfsEntry &e, uint8_t *buffer) {
    std::vector<uint8_t> work;
    uint64_t position = e.dataOffset, produced = 0;
    while (produced < e.size) {
        uint8_t head[QAR_CHUNK_HEADER_SIZE];
        if (position + QAR_CHUNK_HEADER_SIZE > archive->fileSize ||
            !File_ReadExact(archive->file, head, sizeof head, position))
            return false;
        uint64_t length = Bytes_GetU32(head + 7), declared = Bytes_GetU32(head + 11);
        uint64_t whole = QAR_CHUNK_HEADER_SIZE + length;
        if (!IsChunkMarker(head) || declared > e.size - produced || position + whole > archive->fileSize)
            return false;
        work.resize(whole);
        if (!File_ReadExact(archive->file, work.data(), whole, position)) return false;
        int64_t got = DecodeChunkInPlace(work.data(), whole, buffer + produced, declared);
        if (got < 0) return false;
        // Every machine must read the same member, so a chunk that decodes
        // short reads as zeros past its end.
        if (uint64_t(got) < declared) memset(buffer + produced + got, 0, size_t(declared - uint64_t(got)));
        produced += declared;
        position += whole;
    }
    return true;
}

int VfsArchive_ReadFile(VfsArchive *archive, const char *path, uint8_t **outBytes, uint32_t *outLength) {
    if (!outBytes || !outLength) return -1;
    const VfsEntry *e = FindEntry(archive, path);
    if (!e || !MemberDataInFile(archive, *e)) return -1;
    uint8_t *buffer = static_cast<uint8_t *>(Mem_Alloc(e->size ? e->size : 1));
    if (!buffer) return -1;
    bool ok;
    if (!e->compressed)
        ok = File_ReadExact(archive->file, buffer, e->size, e->dataOffset);
    else
        ok = ReadChunks(archive, *e, buffer);
    if (!ok) {
        Mem_Free(buffer);
        return -1;
    }
    *outBytes = buffer;
    *outLength = e->size;
    return 0;
}
