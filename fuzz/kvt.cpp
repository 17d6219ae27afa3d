// KVT text definitions: parse, then walk the whole tree with every getter,
// as the readers of side data, sound classes and translations do.
#include <cstdint>

#include "core/kvt.h"

static void Walk(KvtReader *reader)
{
    int keys = 0;
    for (const char *key = Kvt_FirstKey(reader); key && keys < 64; key = Kvt_NextKey(reader), keys++) {
        Kvt_GetString(reader, key, "");
        Kvt_GetInt(reader, key, 0);
        Kvt_GetFloat(reader, key, 0.0f);
    }
    for (const char *name = Kvt_FirstSection(reader); name; name = Kvt_NextSection(reader)) {
    }
    for (int i = 0; i < 64 && Kvt_EnterIndex(reader, i) == 0; i++) {
        Walk(reader);
        Kvt_Leave(reader);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KvtReader *reader = Kvt_OpenText("fuzz.kvt", reinterpret_cast<const char *>(data), size);
    if (!reader) return 0;
    if (Kvt_Parse(reader) == 0) {
        Walk(reader);
        if (Kvt_Enter(reader, "Top") == 0) Kvt_Leave(reader);
    }
    Kvt_Close(reader);
    return 0;
}
