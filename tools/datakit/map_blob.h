// Writer of map-transfer blobs: the parts of a map as records of an inner
// form, compressed as one zlib stream behind an 8-byte outer header. Options
// damage each thing a receiver checks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "datakit/maps.h"

struct KitBlobRecord {
    uint8_t id;  // 0 TRQ, 1 MQH, 2 cmt, 3 KVT, 4 txt (anything for damaged blobs)
    std::vector<uint8_t> bytes;
};

struct KitBlobOptions {
    int countDelta = 0;              // added to the true record count
    uint8_t version = 1;
    std::vector<uint8_t> trailing;   // bytes after the last record, inside the inner form
    int64_t statedSizeDelta = 0;     // added to the true inner size in the outer header
    std::vector<uint8_t> afterStream;// bytes after the compressed stream
    std::string magic = "QVMZ";
    std::string innerMagic = "QVMS";
};

// The records of a map's parts in id order (the parts that are set).
std::vector<KitBlobRecord> KitBlob_Records(const KitMapFiles &map);
std::vector<uint8_t> KitBlob_Inner(const std::vector<KitBlobRecord> &records, const KitBlobOptions &options = {});
std::vector<uint8_t> KitBlob_Build(const std::vector<KitBlobRecord> &records, const KitBlobOptions &options = {});
