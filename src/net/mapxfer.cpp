/*
 * Decides whether a map may be sent to another player, packs its parts into a compressed blob, and
 * opens, verifies and stores such a blob at the other end. For sending, MapTransfer_Classify holds
 * back shipped maps and MapTransfer_BuildBlob loads the parts and packs them. For receiving,
 * MapTransfer_OpenBlob unpacks and checks the fingerprint, after which MapTransfer_SaveAsPack can
 * write the parts as a .qmp archive and mount it. Between these steps the map is a MapParts, which
 * MapTransfer_FreeParts releases whichever way it was filled.
 */
#include "net/mapxfer.h"

#include <cstdio>
#include <cstring>
#include <vector>
#include <zlib.h>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/text.h"
#include "data/qar.h"
#include "data/vfs.h"
#include "platform/fs.h"
#include "world/maplist.h"

static const ShippedMapRow *s_shippedRows = g_ShippedMapTable;
static int s_shippedCount = g_ShippedMapCount;

// The rows are not copied, so they must outlive their use here, and they must be sorted by
// ascending key for the binary search. NULL rows bring back the built-in table, whatever the
// count.
void MapTransfer_UseShippedTable(const ShippedMapRow *rows, int count)
{
    s_shippedRows = rows ? rows : g_ShippedMapTable;
    s_shippedCount = rows ? count : g_ShippedMapCount;
}

int MapTransfer_ShippedMapClass(const uint8_t fingerprint[MAP_FINGERPRINT_SIZE])
{
    if (!fingerprint) return 0;
    uint64_t key = MapFingerprint_Key(fingerprint);
    int lo = 0, hi = s_shippedCount - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        uint64_t k = s_shippedRows[mid].key;
        if (k == key) return s_shippedRows[mid].mapClass;
        if (k < key) lo = mid + 1;
        else hi = mid - 1;
    }
    return 0;
}

int MapTransfer_ShippedMapClassByName(const char *mapName)
{
    if (!mapName) return 0;
    for (int i = 0; i < s_shippedCount; ++i)
        if (Text_EqualNoCase(s_shippedRows[i].name, mapName)) return s_shippedRows[i].mapClass;
    return 0;
}

// ---------------------------------------------------------------------------
// Names

int MapTransfer_IsValidMapName(const char *name)
{
    if (!name) return 0;
    size_t n = std::strlen(name);
    if (n < 1 || n > size_t(MAPXFER_NAME_MAX)) return 0;
    // Turns away "..", names that start with a dot, and endings that Windows strips from a file
    // name, which would leave the file under another name.
    if (name[0] == ' ' || name[0] == '.' || name[n - 1] == ' ' || name[n - 1] == '.') return 0;
    // A list of what is allowed: with no slash, backslash or colon in it, a name cannot point
    // outside the Maps folder.
    for (size_t i = 0; i < n; ++i) {
        char c = name[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  std::strchr(" '-_.,()!&+#", c) != nullptr;
        if (!ok) return 0;
    }
    // Device names that some systems give every folder, with or without an
    // extension after them.
    static const char *const kDevices[] = {"CON", "PRN", "AUX", "NUL", "COM", "LPT"};
    // After the three letters, COM and LPT may take one digit; the name is refused if it then ends
    // or goes on with a space or dot. "COM1" and "nul.old" fail, "Common" passes.
    for (int d = 0; d < 6; ++d) {
        if (!Text_StartsWithNoCase(name, kDevices[d])) continue;
        const char *rest = name + 3;
        if (d >= 4 && *rest >= '0' && *rest <= '9') ++rest;
        if (*rest == 0 || *rest == ' ' || *rest == '.') return 0;
    }
    return 1;
}

int MapTransfer_MapInstalled(const char *mapName)
{
    char path[256];
    return Maps_FindPart(mapName, "mqh", 0, path, sizeof path) == 0 ||
           Maps_FindPart(mapName, "trq", 0, path, sizeof path) == 0;
}

// ---------------------------------------------------------------------------
// Parts

void MapTransfer_FreeParts(MapParts *parts)
{
    if (!parts) return;
    // With an owner the parts point inside its block, so they are not allocations of their own and
    // must not be freed one by one.
    if (parts->owner) Mem_Free(parts->owner);
    else
        for (MapPart &p : parts->part) VFS_FreeData(p.bytes);
    std::memset(parts, 0, sizeof *parts);
}

static uint64_t TotalLength(const MapParts *parts)
{
    uint64_t total = 0;
    for (const MapPart &p : parts->part) total += p.bytes ? p.length : 0;
    return total;
}

// Returns 0 with parts the caller must free, -1 when a needed part is missing, or -3 when the
// installed map is not the one the fingerprint names. On failure out is left empty.
int MapTransfer_LoadParts(const char *mapName, const uint8_t fingerprint[MAP_FINGERPRINT_SIZE], MapParts *out)
{
    if (!out) return -1;
    std::memset(out, 0, sizeof *out);
    if (!mapName || !fingerprint) return -1;
    for (int p = MAP_PART_TRQ; p <= MAP_PART_TXT; ++p) {
        char path[256];
        if (Maps_GetPartPath(mapName, MapParts_Extension(p), path, sizeof path) != 0) continue;
        // The game's own text files stay at home: only a map's own txt travels.
        if (p == MAP_PART_TXT && VFS_WhichSource(path, nullptr, 0) == VFS_SOURCE_GAME) continue;
        uint32_t length = 0;
        uint8_t *bytes = nullptr;
        if (VFS_ReadFile(path, &bytes, &length) != 0) continue;
        if (p == MAP_PART_TXT && length > MAPXFER_TXT_MAX) {
            VFS_FreeData(bytes);
            continue;
        }
        out->part[p] = {bytes, length};
    }
    uint8_t actual[MAP_FINGERPRINT_SIZE];
    int result = 0;
    if (MapFingerprint_FromParts(out, actual) != 0) result = -1;
    else if (std::memcmp(actual, fingerprint, MAP_FINGERPRINT_SIZE) != 0) result = -3;
    if (result != 0) MapTransfer_FreeParts(out);
    return result;
}

// The order of the tests picks the answer: known digest, known name, parts found in the game's own
// archives, and then name and size. Only a map that passes all the earlier tests is read in whole.
int MapTransfer_Classify(const char *mapName, const uint8_t fingerprint[MAP_FINGERPRINT_SIZE])
{
    if (!mapName || !mapName[0] || !fingerprint) return MAPXFER_CANNOT_SEND;
    // The digest holds no map name, so a renamed copy of a shipped map is caught here. The name
    // test below then meets a different map under a shipped name.
    if (int shipped = MapTransfer_ShippedMapClass(fingerprint)) return shipped;
    if (MapTransfer_ShippedMapClassByName(mapName)) return MAPXFER_SHIPPED_NAME;
    for (int p = MAP_PART_TRQ; p <= MAP_PART_KVT; ++p) {
        char path[256], archive[256];
        if (Maps_GetPartPath(mapName, MapParts_Extension(p), path, sizeof path) != 0) continue;
        if (VFS_WhichSource(path, archive, sizeof archive) != VFS_SOURCE_GAME) continue;
        return Text_StartsWithNoCase(archive, "ash") ? MAPXFER_SHIPPED_EXPANSION : MAPXFER_SHIPPED_GAME;
    }
    if (!MapTransfer_IsValidMapName(mapName)) return MAPXFER_CANNOT_SEND;
    MapParts parts;
    if (MapTransfer_LoadParts(mapName, fingerprint, &parts) != 0) return MAPXFER_CANNOT_SEND;
    int status = MAPXFER_SENDABLE;
    if (parts.part[MAP_PART_MQH].length > MAPXFER_TEXT_PART_MAX ||
        parts.part[MAP_PART_KVT].length > MAPXFER_TEXT_PART_MAX)
        status = MAPXFER_CANNOT_SEND;
    else if (TotalLength(&parts) > MAPXFER_INNER_MAX)
        status = MAPXFER_TOO_BIG;
    MapTransfer_FreeParts(&parts);
    return status;
}

// ---------------------------------------------------------------------------
// The blob

// Whether a part goes into a blob or a pack: present, and a txt part only
// when it is small.
static bool PartTravels(const MapParts *parts, int p)
{
    // Sizing, copying and pack writing all ask this one test; if they disagreed, the record count
    // and sizes would not match the bytes written.
    const MapPart &part = parts->part[p];
    return part.bytes && (p != MAP_PART_TXT || part.length <= MAPXFER_TXT_MAX);
}

// Builds the inner form, compresses it and puts an 8-byte head before the stream. Returns 0 with a
// block the caller owns, -1 on missing parts, oversized text or a failed step, and -2 when the map
// is too big.
int MapTransfer_PackBlob(const MapParts *parts, uint8_t **outBlob, uint32_t *outSize)
{
    if (!outBlob || !outSize) return -1;
    *outBlob = nullptr;
    *outSize = 0;
    if (!parts || !parts->part[MAP_PART_TRQ].bytes || !parts->part[MAP_PART_MQH].bytes) return -1;
    if (parts->part[MAP_PART_MQH].length > MAPXFER_TEXT_PART_MAX ||
        (parts->part[MAP_PART_KVT].bytes && parts->part[MAP_PART_KVT].length > MAPXFER_TEXT_PART_MAX))
        return -1;
    // Each length is bounded before the sum, so innerSize cannot wrap.
    if (parts->part[MAP_PART_TRQ].length > MAPXFER_INNER_MAX ||
        (parts->part[MAP_PART_CMT].bytes && parts->part[MAP_PART_CMT].length > MAPXFER_INNER_MAX))
        return -2;
    // Four bytes of tag, a version and a count make 6; each record adds an id byte and a 4-byte
    // length. A terrain of 100 bytes and a header of 50 give 6 + 105 + 55 = 166.
    uint64_t innerSize = 6;
    int count = 0;
    for (int p = 0; p < MAP_PART_COUNT; ++p)
        if (PartTravels(parts, p)) {
            innerSize += 5 + parts->part[p].length;
            ++count;
        }
    if (innerSize > MAPXFER_INNER_MAX) return -2;

    uint8_t *inner = (uint8_t *)Mem_Alloc(size_t(innerSize));
    if (!inner) return -1;
    std::memcpy(inner, "QVMS", 4);
    inner[4] = 1;
    inner[5] = uint8_t(count);
    size_t at = 6;
    for (int p = 0; p < MAP_PART_COUNT; ++p) {
        if (!PartTravels(parts, p)) continue;
        const MapPart &part = parts->part[p];
        inner[at] = uint8_t(p);
        Bytes_PutU32(inner + at + 1, uint32_t(part.length));
        if (part.length) std::memcpy(inner + at + 5, part.bytes, size_t(part.length));
        at += 5 + size_t(part.length);
    }

    // compressBound is the worst case for zlib, so compress2 cannot run short of room; the extra 8
    // hold the head.
    uLong bound = compressBound(uLong(innerSize)) + 8;
    uint8_t *blob = (uint8_t *)Mem_Alloc(bound);
    if (!blob) {
        Mem_Free(inner);
        return -1;
    }
    uLongf streamSize = bound - 8;
    int z = compress2(blob + 8, &streamSize, inner, uLong(innerSize), Z_DEFAULT_COMPRESSION);
    Mem_Free(inner);
    if (z != Z_OK) {
        Mem_Free(blob);
        return -1;
    }
    if (streamSize > MAPXFER_STREAM_MAX) {
        Mem_Free(blob);
        return -2;
    }
    std::memcpy(blob, "QVMZ", 4);
    Bytes_PutU32(blob + 4, uint32_t(innerSize));
    *outBlob = blob;
    *outSize = uint32_t(streamSize + 8);
    return 0;
}

int MapTransfer_BuildBlob(const char *mapName, const uint8_t fingerprint[MAP_FINGERPRINT_SIZE], uint8_t **outBlob,
                          uint32_t *outSize)
{
    if (outBlob) *outBlob = nullptr;
    if (outSize) *outSize = 0;
    if (!outBlob || !outSize) return -1;
    MapParts parts;
    int loaded = MapTransfer_LoadParts(mapName, fingerprint, &parts);
    if (loaded != 0) return loaded == -3 ? -3 : -1;
    int result = MapTransfer_PackBlob(&parts, outBlob, outSize);
    MapTransfer_FreeParts(&parts);
    return result;
}

// The inner form's records into parts pointing into it; false when malformed.
static bool ReadRecords(uint8_t *inner, uint32_t innerSize, MapParts *out)
{
    if (std::memcmp(inner, "QVMS", 4) != 0 || inner[4] != 1) return false;
    int count = inner[5];
    if (count < 2 || count > MAP_PART_COUNT) return false;
    bool seen[MAP_PART_COUNT] = {};
    uint32_t at = 6;
    for (int i = 0; i < count; ++i) {
        // at never passes innerSize, so the subtraction cannot wrap. The length is held against
        // what is left instead of being added first: with 40 bytes left after the record head,
        // 0xFFFFFFFF is refused, where at + 5 + length would wrap.
        if (innerSize - at < 5) return false;
        int id = inner[at];
        uint32_t length = Bytes_GetU32(inner + at + 1);
        if (id >= MAP_PART_COUNT || seen[id] || length > innerSize - at - 5) return false;
        if ((id == MAP_PART_MQH || id == MAP_PART_KVT) && length > MAPXFER_TEXT_PART_MAX) return false;
        if (id == MAP_PART_TXT && length > MAPXFER_TXT_MAX) return false;
        seen[id] = true;
        out->part[id] = {inner + at + 5, length};
        at += 5 + length;
    }
    if (at != innerSize) return false;
    const MapPart &trq = out->part[MAP_PART_TRQ];
    if (!trq.bytes || trq.length < 12 || Bytes_GetU32(trq.bytes) != 0x4000) return false;
    uint32_t width = Bytes_GetU32(trq.bytes + 4), height = Bytes_GetU32(trq.bytes + 8);
    if (width < 1 || width > 2048 || height < 1 || height > 2048) return false;
    return out->part[MAP_PART_MQH].bytes != nullptr;
}

int MapTransfer_UnpackBlob(const uint8_t *blob, size_t size, MapParts *out)
{
    if (!out) return -1;
    std::memset(out, 0, sizeof *out);
    if (!blob || size < 8 || size > MAPXFER_BLOB_MAX || std::memcmp(blob, "QVMZ", 4) != 0) return -1;
    uint32_t innerSize = Bytes_GetU32(blob + 4);
    if (innerSize < 6 || innerSize > MAPXFER_INNER_MAX) return -1;
    uint8_t *inner = (uint8_t *)Mem_Alloc(innerSize);
    if (!inner) return -1;
    // uncompress2 takes these as limits and writes back what it used, so a stream that inflates
    // past the stated size fails instead of overrunning inner.
    uLongf produced = innerSize;
    uLong consumed = uLong(size - 8);
    // Exactly the stated size, and nothing after the stream.
    int z = uncompress2(inner, &produced, blob + 8, &consumed);
    if (z != Z_OK || produced != innerSize || consumed != size - 8 || !ReadRecords(inner, innerSize, out)) {
        Mem_Free(inner);
        std::memset(out, 0, sizeof *out);
        return -1;
    }
    out->owner = inner;
    return 0;
}

// Returns -1 for a malformed blob and -2 for a well-formed one that holds another map. The digest
// leaves out the txt part, so a changed txt still passes.
int MapTransfer_OpenBlob(const uint8_t *blob, size_t size, const uint8_t expected[MAP_FINGERPRINT_SIZE],
                         MapParts *out)
{
    if (!out) return -1;
    std::memset(out, 0, sizeof *out);
    if (!expected || MapTransfer_UnpackBlob(blob, size, out) != 0) return -1;
    uint8_t actual[MAP_FINGERPRINT_SIZE];
    if (MapFingerprint_FromParts(out, actual) != 0 || std::memcmp(actual, expected, MAP_FINGERPRINT_SIZE) != 0) {
        MapTransfer_FreeParts(out);
        return -2;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The received map pack

int MapTransfer_WritePack(const char *path, const char *mapName, const MapParts *parts, uint32_t date)
{
    // Writes header, part data, names and directory in that order. On failure a partial file may
    // stay at path; MapTransfer_SaveAsPack removes it.
    if (!path || !mapName || !mapName[0] || !parts) return -1;
    int ids[MAP_PART_COUNT], k = 0;
    uint64_t dataSize = 0;
    for (int p = 0; p < MAP_PART_COUNT; ++p)
        if (PartTravels(parts, p)) {
            ids[k++] = p;
            dataSize += parts->part[p].length;
        }
    // Names block: the root's empty name, "qmap", then "<map>.<ext>" per part.
    std::vector<uint8_t> names(6, 0);
    // The root's empty name is at offset 0 and "qmap" at 1, its zero at 5, so the first part's
    // name starts at 6.
    std::memcpy(names.data() + 1, "qmap", 4);
    uint32_t nameOffsets[MAP_PART_COUNT];
    for (int i = 0; i < k; ++i) {
        nameOffsets[i] = uint32_t(names.size());
        names.insert(names.end(), mapName, mapName + std::strlen(mapName));
        names.push_back('.');
        const char *ext = MapParts_Extension(ids[i]);
        names.insert(names.end(), ext, ext + 3);
        names.push_back(0);
    }
    // A map named "a" with two parts has 6 + 2 x 6 = 18 bytes of names and is filled up to 32.
    if (names.size() < 32) names.resize(32, 0);
    uint64_t dirSize = 40 + 24 * uint64_t(k);
    // Summed in 64 bits, because the file stores its offsets and sizes in 32.
    if (QAR_HEADER_SIZE + dataSize + names.size() + dirSize > 0xFFFFFFFFu) return -1;
    uint32_t namesAt = uint32_t(QAR_HEADER_SIZE + dataSize), dirAt = uint32_t(namesAt + names.size());

    uint8_t header[QAR_HEADER_SIZE];
    Bytes_PutU32(header, QAR_FORMAT_MARKER);
    Bytes_PutU32(header + 4, QAR_VERSION);
    Bytes_PutU32(header + 8, dirAt);
    Bytes_PutU32(header + 12, uint32_t(dirSize));
    Bytes_PutU32(header + 16, namesAt);
    Bytes_PutU32(header + 20, uint32_t(names.size()));
    Bytes_PutU32(header + 24, QAR_HEADER_SIZE);
    Bytes_PutU32(header + 28, 0);

    std::vector<uint8_t> dir(size_t(dirSize), 0);
    // Each row begins with its name's offset, 0 for the root and 1 for "qmap". Within dir, 20 is
    // where the second row starts and 40 where the part records start.
    const uint32_t folders[2][5] = {{0, 20, 1, 40, 0}, {1, 0, 0, 40, uint32_t(k)}};
    for (int f = 0; f < 2; ++f)
        for (int i = 0; i < 5; ++i) Bytes_PutU32(dir.data() + f * 20 + i * 4, folders[f][i]);
    // Walks the parts in the order the write loop below uses; another order there would point
    // entries at the wrong bytes.
    uint32_t dataAt = QAR_HEADER_SIZE;
    for (int i = 0; i < k; ++i) {
        uint8_t *e = dir.data() + 40 + 24 * i;
        uint32_t length = uint32_t(parts->part[ids[i]].length);
        Bytes_PutU32(e, nameOffsets[i]);
        Bytes_PutU32(e + 4, dataAt);
        Bytes_PutU32(e + 8, length);
        Bytes_PutU32(e + 12, 0);
        Bytes_PutU32(e + 16, date);
        Bytes_PutU32(e + 20, 0);
        dataAt += length;
    }

    FILE *f = std::fopen(path, "wb");
    if (!f) return -1;
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    for (int i = 0; i < k && ok; ++i) {
        const MapPart &part = parts->part[ids[i]];
        if (part.length) ok = std::fwrite(part.bytes, 1, size_t(part.length), f) == part.length;
    }
    ok = ok && std::fwrite(names.data(), 1, names.size(), f) == names.size();
    ok = ok && std::fwrite(dir.data(), 1, dir.size(), f) == dir.size();
    // fflush and fclose stand left of ok so that they run even after a failed write, and an error
    // that shows up this late still counts.
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    return ok ? 0 : -1;
}

int MapTransfer_SaveAsPack(const char *mapsFolder, const char *mapName, const MapParts *parts)
{
    if (!mapsFolder || !parts || !MapTransfer_IsValidMapName(mapName)) return -1;
    char target[1024], temp[1040];
    // mapsFolder must end in a separator, since the name is joined straight on.
    int n = Text_Format(target, sizeof target, "%s%s.qmp", mapsFolder, mapName);
    if (n < 0 || size_t(n) >= sizeof target) return -1;
    Text_Format(temp, sizeof temp, "%s.part", target);
    // Date 0 makes the file depend on the map name and parts alone, so saving the same map again
    // gives the same bytes.
    if (MapTransfer_WritePack(temp, mapName, parts, 0) != 0) {
        std::remove(temp);
        return -1;
    }
    // The new file is whole: only now does the old pack let go of its file.
    // The rename replaces it in one step, so some pack is always in place.
    bool wasMounted = VFS_UnmountMapPack(target) == 0;
    // If the swap fails, the new file is thrown away and the old pack is mounted again, provided
    // it was mounted before.
    if (Fs_SyncAndReplace(temp, target) != 0) {
        std::remove(temp);
        if (wasMounted) VFS_MountMapPack(target);
        return -1;
    }
    return VFS_MountMapPack(target);
}

// ---------------------------------------------------------------------------
// Sentences

void MapTransfer_StatusText(int status, const char *shownName, const char *mapName, char *out, size_t size)
{
    if (!out || size == 0) return;
    // The shown name wins, then the map name, then a general phrase, so no sentence has a gap.
    const char *shown = shownName && shownName[0] ? shownName : mapName && mapName[0] ? mapName : "this map";
    switch (status) {
        case MAPXFER_SENDABLE: Text_Format(out, size, "Receiving %s from the host.", shown); break;
        case MAPXFER_SHIPPED_GAME:
            Text_Format(out, size,
                        "%s comes with the game, and your game files are missing it or hold another version of it.",
                        shown);
            break;
        case MAPXFER_SHIPPED_EXPANSION:
            Text_Format(out, size, "%s comes with The Ashen Tide. Add the expansion's files to play it.", shown);
            break;
        case MAPXFER_SHIPPED_MAP_PACK:
            Text_Format(out, size, "%s is one of Marrowick's map packs. Put %s.qmp in your game's Maps folder to play it.",
                        shown, mapName && mapName[0] ? mapName : shown);
            break;
        case MAPXFER_TOO_BIG: Text_Format(out, size, "The host's %s is too big to send.", shown); break;
        case MAPXFER_CANNOT_SEND: Text_Format(out, size, "The host's %s cannot be sent.", shown); break;
        case MAPXFER_SHIPPED_NAME:
            Text_Format(out, size, "The host's %s has the name of a map the original ships, so it is not sent.", shown);
            break;
        default: Text_Format(out, size, "You do not have %s.", shown); break;
    }
}
