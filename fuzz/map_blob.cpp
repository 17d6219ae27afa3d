// Map-transfer blobs, as a host in a battle room sends them: the checks of
// opening, then the fingerprint of what they accept, which must open the same
// blob, and a repacked blob of the same parts must open with it too.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "net/mapxfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t none[MAP_FINGERPRINT_SIZE] = {};
    MapParts parts;
    int opened = MapTransfer_OpenBlob(data, size, none, &parts);
    if (opened == 0) MapTransfer_FreeParts(&parts);
    if (MapTransfer_UnpackBlob(data, size, &parts) != 0) return 0;
    uint8_t fp[MAP_FINGERPRINT_SIZE];
    if (MapFingerprint_FromParts(&parts, fp) != 0) abort();  // TRQ and MQH are there
    MapParts again;
    if (MapTransfer_OpenBlob(data, size, fp, &again) != 0) abort();
    MapTransfer_FreeParts(&again);
    uint8_t *blob = nullptr;
    uint32_t blobSize = 0;
    if (MapTransfer_PackBlob(&parts, &blob, &blobSize) == 0) {
        if (MapTransfer_OpenBlob(blob, blobSize, fp, &again) != 0) abort();
        MapTransfer_FreeParts(&again);
        Mem_Free(blob);
    }
    MapTransfer_FreeParts(&parts);
    return 0;
}
