// The save container: a 240-byte header with an integrity hash, then tagged,
// versioned sections, zlib-compressed when that pays. Battle saves and match
// snapshots decide which sections exist; the container knows nothing of battles.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t SAVEFILE_FORMAT = 1;
constexpr uint32_t SAVEFILE_HEADER_SIZE = 240;
constexpr uint32_t SAVEFILE_SECTION_HEADER_SIZE = 16;

// Header flags.
constexpr uint32_t SAVEFILE_FLAG_COMPRESSED = 1u << 0;  // any section is compressed
constexpr uint32_t SAVEFILE_FLAG_MISSION = 1u << 1;     // set by the battle save

// Section flags.
constexpr uint16_t SAVESECTION_MUST_UNDERSTAND = 1u << 0;
constexpr uint16_t SAVESECTION_COMPRESSED = 1u << 1;
constexpr uint16_t SAVESECTION_TABLE = 1u << 2;

// The unpacked header. Fields marked "caller" are free for the caller; the
// comment says what the battle save keeps there.
struct SaveFileHeaderRecord {
    uint32_t format;          // 8
    uint32_t contentVersion;  // 24
    uint32_t flags;           // 28
    uint32_t sectionCount;    // 64
    uint32_t tick;            // 68 caller: simulation tick
    uint32_t worldHash;       // 72 caller: world hash
    uint32_t aiWord;          // 76 caller: first word of the computer players' state
    uint8_t byte80;           // 80 0
    uint8_t ticksPerSecond;   // 81 60 by default
    uint8_t battleKind;       // 82 1 by default (battle save: 1 skirmish, 2 mission)
    uint8_t byte83;           // 83 0
    uint32_t nextHandle;      // 84 caller: next unit handle
    uint32_t unitCount;       // 88 caller: unit count
    uint64_t saveTime;        // 92 caller: seconds since 1970
    char buildText[64];       // 100 NUL-terminated
    uint8_t fingerprint[32];  // 164 caller: map fingerprint
    uint64_t fileSize;        // 16
    uint8_t hash[32];         // 32
};

struct SaveWriter;
struct SaveReader;

void SaveFile_DefaultHeader(SaveFileHeaderRecord *header);
SaveWriter *SaveFile_NewWriter(const SaveFileHeaderRecord *header);
// tag: four characters. 0 or -1 (a failed writer stays failed).
int SaveFile_AddBlob(SaveWriter *writer, const char *tag, uint16_t version, uint16_t flags,
                     const void *bytes, size_t length);
int SaveFile_AddTable(SaveWriter *writer, const char *tag, uint16_t version, uint16_t flags,
                      uint32_t count, uint16_t recordSize, const void *records);
// A section packed apart from any writer, so that large ones can be packed
// at the same time on other threads (the packing touches nothing shared);
// added later in its place with SaveFile_AddPacked, which takes it (NULL:
// out of memory or a bad argument, and the writer fails).
struct SavePackedSection;
SavePackedSection *SaveFile_PackBlob(const char *tag, uint16_t version, uint16_t flags, const void *bytes,
                                     size_t length);
SavePackedSection *SaveFile_PackTable(const char *tag, uint16_t version, uint16_t flags, uint32_t count,
                                      uint16_t recordSize, const void *records);
int SaveFile_AddPacked(SaveWriter *writer, SavePackedSection *section);
void SaveFile_FreePacked(SavePackedSection *section);
int SaveFile_WriteFile(SaveWriter *writer, const char *path, char *err, size_t errSize);
// The finished file bytes, owned by the writer, or NULL (length 0).
const uint8_t *SaveFile_FinishToMemory(SaveWriter *writer, size_t *outLength);
void SaveFile_FreeWriter(SaveWriter *writer);
// The integrity hash of finished file bytes (at least the 240-byte header),
// as the writer stores it at offset 32. Lets tools reseal a file they change.
void SaveFile_ComputeHash(const uint8_t *file, size_t length, uint8_t out[32]);

SaveReader *SaveFile_Load(const char *path, char *err, size_t errSize);
// The bytes are copied; the caller keeps its own.
SaveReader *SaveFile_Parse(const void *bytes, size_t length, char *err, size_t errSize);
const SaveFileHeaderRecord *SaveFile_GetHeader(const SaveReader *reader);
// Raw bytes of the first section with that tag (decompressed once and kept).
const void *SaveFile_GetSection(SaveReader *reader, const char *tag, uint16_t *outVersion,
                                uint32_t *outLength);
// The first record of a table section, or NULL.
const void *SaveFile_GetTable(SaveReader *reader, const char *tag, uint16_t *outVersion,
                              uint32_t *outCount, uint16_t *outRecordSize);
int SaveFile_RequireSection(SaveReader *reader, const char *tag, uint16_t highestVersion);
int SaveFile_CheckVersions(const SaveReader *reader, char *err, size_t errSize);
void SaveFile_FreeReader(SaveReader *reader);

// Distinct texts in insertion order, so sections store repeated names once.
struct StrTable {
    char **texts;
    uint32_t count;
    uint32_t capacity;
};

StrTable *StrTable_New(void);
// Index of the text (added when new), or -1.
int StrTable_Intern(StrTable *table, const char *text);
const char *StrTable_Get(const StrTable *table, int index);
// count u32, then per text length u16 and its bytes. Free with Mem_Free.
uint8_t *StrTable_Encode(const StrTable *table, size_t *outLength);
StrTable *StrTable_Decode(const void *bytes, size_t length);
void StrTable_Free(StrTable *table);
