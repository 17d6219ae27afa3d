// The canonical form of any MQH header or KVT definitions text a received map
// may carry: parsed, written back, and hashed as both text parts of a map.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/mapfp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CanonText text;
    if (CanonKvt_Canonicalize(data, size, &text) == 0) {
        // The canonical text is made of whole lines and never holds a NUL.
        if (text.length && (text.bytes[text.length - 1] != '\n' || std::memchr(text.bytes, 0, text.length))) abort();
        CanonText_Free(&text);
    }
    static uint8_t trq[12] = {0x00, 0x40, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    MapParts parts = {};
    parts.part[MAP_PART_TRQ] = {trq, sizeof trq};
    parts.part[MAP_PART_MQH] = {const_cast<uint8_t *>(data), size};
    parts.part[MAP_PART_KVT] = {const_cast<uint8_t *>(data), size};
    uint8_t fp[MAP_FINGERPRINT_SIZE];
    MapFingerprint_FromParts(&parts, fp);
    return 0;
}
