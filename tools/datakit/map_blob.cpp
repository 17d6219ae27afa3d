/*
 * Packs a map's parts for transfer: KitBlob_Records lists them, and KitBlob_Build has
 * KitBlob_Inner lay them out before it compresses the result and adds the outer header. The
 * options are applied as given, unchecked, so that damaged blobs can be built too.
 */
#include "datakit/map_blob.h"

#include <zlib.h>

#include "datakit/qar_writer.h"

// Lowest byte first: 0x01020304 becomes 04 03 02 01.
static void PutU32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

std::vector<KitBlobRecord> KitBlob_Records(const KitMapFiles &map)
{
    // Terrain and header get records even when empty; the others need only be set.
    std::vector<KitBlobRecord> records = {{0, map.trq}, {1, Kit_Bytes(map.mqh)}};
    if (map.cmt) records.push_back({2, *map.cmt});
    if (map.kvt) records.push_back({3, Kit_Bytes(*map.kvt)});
    if (map.txt) records.push_back({4, Kit_Bytes(*map.txt)});
    return records;
}

std::vector<uint8_t> KitBlob_Inner(const std::vector<KitBlobRecord> &records, const KitBlobOptions &o)
{
    std::vector<uint8_t> inner(o.innerMagic.begin(), o.innerMagic.end());
    inner.push_back(o.version);
    // One byte holds the count: five records with a delta of -1 state 4.
    inner.push_back(uint8_t(int(records.size()) + o.countDelta));
    for (const KitBlobRecord &r : records) {
        inner.push_back(r.id);
        PutU32(inner, uint32_t(r.bytes.size()));
        inner.insert(inner.end(), r.bytes.begin(), r.bytes.end());
    }
    inner.insert(inner.end(), o.trailing.begin(), o.trailing.end());
    return inner;
}

std::vector<uint8_t> KitBlob_Build(const std::vector<KitBlobRecord> &records, const KitBlobOptions &o)
{
    std::vector<uint8_t> inner = KitBlob_Inner(records, o);
    uLongf streamSize = compressBound(uLong(inner.size()));
    std::vector<uint8_t> stream(streamSize);
    if (compress2(stream.data(), &streamSize, inner.data(), uLong(inner.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    // compress2 has replaced the upper bound in streamSize with the real length.
    stream.resize(streamSize);
    std::vector<uint8_t> blob(o.magic.begin(), o.magic.end());
    PutU32(blob, uint32_t(int64_t(inner.size()) + o.statedSizeDelta));
    blob.insert(blob.end(), stream.begin(), stream.end());
    blob.insert(blob.end(), o.afterStream.begin(), o.afterStream.end());
    return blob;
}
