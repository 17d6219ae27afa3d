// The save container as a save or a match snapshot arrives. A save carries
// a hash over its bytes, which every change of the fuzzer breaks: each input
// is read as it is and once more resealed, so the reader's later checks are
// reached too. A text table that decodes must encode and decode back to the
// same texts, or a save would not restore the names it stored.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/mem.h"
#include "core/savefile.h"

static void CheckTable(const void *bytes, uint32_t length)
{
    StrTable *table = StrTable_Decode(bytes, length);
    if (!table) return;
    size_t encodedLength = 0;
    uint8_t *encoded = StrTable_Encode(table, &encodedLength);
    StrTable *again = encoded ? StrTable_Decode(encoded, encodedLength) : nullptr;
    bool same = again && again->count == table->count;
    for (uint32_t i = 0; same && i < table->count; i++)
        same = strcmp(StrTable_Get(table, int(i)), StrTable_Get(again, int(i))) == 0;
    if (!same) {
        fprintf(stderr, "savefile: a text table did not read back the same after writing\n");
        abort();
    }
    StrTable_Free(again);
    Mem_FreeIfSet(encoded);
    StrTable_Free(table);
}

static void Read(const uint8_t *data, size_t size)
{
    char err[256];
    SaveReader *reader = SaveFile_Parse(data, size, err, sizeof err);
    if (!reader) return;
    SaveFile_GetHeader(reader);
    SaveFile_CheckVersions(reader, err, sizeof err);
    char first[5] = {};
    if (size >= SAVEFILE_HEADER_SIZE + 4) memcpy(first, data + SAVEFILE_HEADER_SIZE, 4);
    for (const char *tag : {"STRT", "UNIT", "STRS", "RECS", static_cast<const char *>(first)}) {
        uint16_t version = 0, recordSize = 0;
        uint32_t length = 0, count = 0;
        const void *bytes = SaveFile_GetSection(reader, tag, &version, &length);
        if (bytes && strcmp(tag, "STRS") == 0) CheckTable(bytes, length);
        SaveFile_GetTable(reader, tag, &version, &count, &recordSize);
        SaveFile_RequireSection(reader, tag, 2);
    }
    SaveFile_FreeReader(reader);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Read(data, size);
    if (size >= SAVEFILE_HEADER_SIZE) {
        std::vector<uint8_t> sealed(data, data + size);
        SaveFile_ComputeHash(sealed.data(), sealed.size(), sealed.data() + 32);
        Read(sealed.data(), sealed.size());
    }
    return 0;
}
