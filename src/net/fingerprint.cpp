#include "net/fingerprint.h"

#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "core/sha256.h"
#include "core/text.h"
#include "data/vfs.h"

namespace {

struct DataFileEntry {
    char name[DATAFP_NAME_MAX + 1];  // normalised
    char path[DATAFP_NAME_MAX + 1];  // as found
    int fromGameFolder;              // read from the game folder on disk
};

struct DataFileList {
    DataFileEntry *entries;
    int count;
    int capacity;
    bool lost;  // a found file found no memory: the list is not whole
};

// Why the last computation failed, a sentence; "" after one that worked.
char s_error[DATAFP_NAME_MAX + 96];

struct GroupPatterns {
    const char *name;
    const char *patterns[6];
};

const GroupPatterns kGroups[DATAFP_GROUP_COUNT] = {
    {"units",
     {"units/*.uvd", "unitscb/*.uvd", "canbuild/*/*.kvt", "gamedata/sidedata.kvt", "gamedata/moveinfo.kvt",
      "objects3d/*.q3m"}},
    {"weapons", {"gamedata/explosions/*.kvt", "weapons/*.kvt"}},
    {"features", {"features/*/*.kvt"}},
    {"scripts", {"scripts/*.qsb"}},
    {"ai", {"ai/*.txt"}},
};

struct Cache {
    DataFingerprint value;
    bool cached;
    uint32_t generation;
} g_DataFingerprint;

uint64_t FirstEightBigEndian(const uint8_t digest[32])
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | digest[i];
    return v;
}

void List_Free(DataFileList *list)
{
    Mem_FreeIfSet(list->entries);
    std::memset(list, 0, sizeof *list);
}

// Adds a found path unless its name is listed already; an entry that finds no
// memory marks the list as not whole.
void List_Add(DataFileList *list, const char *path, int fromGameFolder)
{
    char name[DATAFP_NAME_MAX + 1];
    DataFingerprint_NormalizeName(path, name);
    for (int i = 0; i < list->count; ++i)
        if (std::strcmp(list->entries[i].name, name) == 0) return;
    if (list->count == list->capacity) {
        int capacity = list->capacity ? list->capacity * 2 : 256;
        void *grown = Mem_Realloc(list->entries, sizeof(DataFileEntry) * size_t(capacity));
        if (!grown) {
            list->lost = true;
            return;
        }
        list->entries = (DataFileEntry *)grown;
        list->capacity = capacity;
    }
    DataFileEntry &e = list->entries[list->count++];
    std::memcpy(e.name, name, sizeof e.name);
    Text_Copy(e.path, sizeof e.path, path);
    e.fromGameFolder = fromGameFolder;
}

int CompareEntries(const void *a, const void *b)
{
    return std::strcmp(((const DataFileEntry *)a)->name, ((const DataFileEntry *)b)->name);
}

void List_Sort(DataFileList *list)
{
    if (list->count > 1) std::qsort(list->entries, size_t(list->count), sizeof(DataFileEntry), CompareEntries);
}

void AddPattern(DataFileList *list, const char *pattern)
{
    if (!std::strchr(pattern, '*')) {
        uint8_t *bytes = nullptr;
        uint32_t length = 0;
        if (VFS_ReadFile(pattern, &bytes, &length) != 0) return;
        VFS_FreeData(bytes);
        List_Add(list, pattern, 0);
        return;
    }
    char **names = nullptr;
    int count = 0;
    if (VFS_ListFiles(pattern, &names, &count) != 0) return;
    for (int i = 0; i < count; ++i) {
        List_Add(list, names[i], 0);
        Mem_Free(names[i]);
    }
    Mem_FreeIfSet(names);
}

void BuildGroupList(int group, DataFileList *list)
{
    for (const char *pattern : kGroups[group].patterns) {
        if (!pattern) break;
        char withData[DATAFP_NAME_MAX + 1];
        Text_Format(withData, sizeof withData, "data/%s", pattern);
        AddPattern(list, pattern);
        AddPattern(list, withData);
    }
    List_Sort(list);
}

// 0 and the bytes as read (an empty file may give none), or -1 when the
// file cannot be read.
int ReadEntry(const DataFileEntry &e, uint8_t **bytes, uint32_t *length)
{
    *bytes = nullptr;
    *length = 0;
    if (e.fromGameFolder && VFS_ReadLooseFile(e.path, bytes, length) == 0) return 0;
    if (VFS_ReadFile(e.path, bytes, length) == 0) return 0;
    *bytes = nullptr;
    *length = 0;
    return -1;
}

// A computation that failed leaves nothing that looks like a fingerprint.
int Failed(DataFingerprint *out)
{
    std::memset(out, 0, sizeof *out);
    return -1;
}

// Text files are taken without carriage returns, so line ends do not count;
// compiled scripts and models are binary and are taken as read.
uint32_t TakeBytes(const char *name, uint8_t *bytes, uint32_t length)
{
    if (Text_EndsWithNoCase(name, ".qsb") || Text_EndsWithNoCase(name, ".q3m")) return length;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < length; ++i)
        if (bytes[i] != 0x0D) bytes[kept++] = bytes[i];
    return kept;
}

void ReportFileLine(FILE *report, const char *group, const char *name, const uint8_t digest[32], const char *tail)
{
    char hex[65];
    Sha256_ToHex(digest, hex);
    std::fprintf(report, "%-8s %-48s %.16s%s\n", group, name, hex, tail);
}

// Feeds one file to a context: its name with the NUL, then its length and
// taken bytes (data files) or the digest of its bytes (game-folder models).
// With own, the digest of the taken bytes goes there too. A listed file
// that cannot be read fails (-1, the sentence kept): hashed as empty, two
// machines could agree on data neither of them has.
int HashEntry(Sha256Context *ctx, const DataFileEntry &e, bool digestOnly, uint8_t *own)
{
    uint32_t length = 0;
    uint8_t *bytes = nullptr;
    if (ReadEntry(e, &bytes, &length) != 0) {
        Text_Format(s_error, sizeof s_error, "The data file %s could not be read.", e.path);
        return -1;
    }
    length = bytes ? TakeBytes(e.name, bytes, length) : 0;
    uint8_t digest[32];
    if (own || digestOnly) Sha256_Digest(bytes, length, digest);
    if (own) std::memcpy(own, digest, 32);
    Sha256_Update(ctx, e.name, std::strlen(e.name) + 1);
    if (digestOnly) {
        Sha256_Update(ctx, digest, 32);
    } else {
        uint8_t lengthBytes[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
        Sha256_Update(ctx, lengthBytes, 4);
        if (length) Sha256_Update(ctx, bytes, length);
    }
    VFS_FreeData(bytes);
    return 0;
}

// The list failed to grow: a sentence, and -1.
int ListLost(const char *what)
{
    Text_Format(s_error, sizeof s_error, "There was no memory to list the %s files.", what);
    return -1;
}

// Hashes one group's files into a fresh context: its digest and file count;
// -1 when a file of it could not be read or listed.
int HashGroup(int group, uint8_t digest[32], int32_t *fileCount, FILE *report)
{
    DataFileList list = {};
    BuildGroupList(group, &list);
    int rc = list.lost ? ListLost(kGroups[group].name) : 0;
    Sha256Context ctx;
    Sha256_Init(&ctx);
    for (int i = 0; i < list.count && rc == 0; ++i) {
        uint8_t own[32];
        rc = HashEntry(&ctx, list.entries[i], false, report ? own : nullptr);
        if (report && rc == 0) ReportFileLine(report, kGroups[group].name, list.entries[i].name, own, "");
    }
    Sha256_Final(&ctx, digest);
    *fileCount = list.count;
    List_Free(&list);
    return rc;
}

// The game folder's own loose models: their count, and their value in out;
// -1 when one could not be read.
int HashGameFolderModels(uint64_t *outValue, FILE *report)
{
    *outValue = 0;
    DataFileList list = {};
    char **names = nullptr;
    int count = 0;
    if (VFS_ListGameDirFolder("objects3d", ".q3m", &names, &count) == 0) {
        for (int i = 0; i < count; ++i) {
            char path[DATAFP_NAME_MAX + 1];
            int n = Text_Format(path, sizeof path, "objects3d/%s", names[i]);
            if (n >= 0 && size_t(n) < sizeof path) List_Add(&list, path, 1);
            Mem_Free(names[i]);
        }
        Mem_FreeIfSet(names);
    }
    List_Sort(&list);
    Sha256Context ctx;
    Sha256_Init(&ctx);
    if (list.lost) {
        List_Free(&list);
        return ListLost("model");
    }
    for (int i = 0; i < list.count; ++i) {
        uint8_t own[32];
        if (HashEntry(&ctx, list.entries[i], true, own) != 0) {  // models are taken as read
            List_Free(&list);
            return -1;
        }
        if (report) ReportFileLine(report, "models", list.entries[i].name, own, " game folder, not read in a match");
    }
    int models = list.count;
    if (models > 0) {
        uint8_t digest[32];
        Sha256_Final(&ctx, digest);
        *outValue = FirstEightBigEndian(digest);
    }
    List_Free(&list);
    return models;
}

}  // namespace

void DataFingerprint_NormalizeName(const char *path, char out[DATAFP_NAME_MAX + 1])
{
    out[0] = 0;
    if (!path) return;
    if (Text_CompareNoCaseN(path, "data", 4) == 0 && (path[4] == '/' || path[4] == '\\')) path += 5;
    int n = 0;
    for (; path[n] && n < DATAFP_NAME_MAX; ++n) {
        char c = path[n];
        out[n] = c == '\\' ? '/' : char(Text_FoldChar((unsigned char)c));
    }
    out[n] = 0;
}

const char *DataFingerprint_GroupName(int group)
{
    return group >= 0 && group < DATAFP_GROUP_COUNT ? kGroups[group].name : "";
}

int DataFingerprint_Compute(DataFingerprint *out, FILE *report)
{
    s_error[0] = 0;
    if (!out || !VFS_IsReady()) {
        Text_Copy(s_error, sizeof s_error, "The game data are not mounted.");
        return -1;
    }
    std::memset(out, 0, sizeof *out);
    Sha256Context content;
    Sha256_Init(&content);
    for (int g = 0; g < DATAFP_GROUP_COUNT; ++g) {
        uint8_t digest[32];
        if (HashGroup(g, digest, &out->fileCounts[g], report) != 0) return Failed(out);
        out->groups[g] = FirstEightBigEndian(digest);
        Sha256_Update(&content, digest, 32);
    }
    uint8_t digest[32];
    Sha256_Final(&content, digest);
    out->content = FirstEightBigEndian(digest);
    out->gameFolderModelCount = HashGameFolderModels(&out->gameFolderModelValue, report);
    if (out->gameFolderModelCount < 0) return Failed(out);
    char schema[64];
    int n = Text_Format(schema, sizeof schema, "Quorvane data schema %d", DATAFP_SCHEMA);
    Sha256_Digest(schema, size_t(n), digest);
    out->schema = FirstEightBigEndian(digest);
    if (report) {
        for (int g = 0; g < DATAFP_GROUP_COUNT; ++g)
            std::fprintf(report, "group %-8s %4d files %016llx\n", kGroups[g].name, out->fileCounts[g],
                         (unsigned long long)out->groups[g]);
        std::fprintf(report, "content %016llx schema %016llx\n", (unsigned long long)out->content,
                     (unsigned long long)out->schema);
        if (out->gameFolderModelCount > 0)
            std::fprintf(report, "game folder models %d %016llx\n", out->gameFolderModelCount,
                         (unsigned long long)out->gameFolderModelValue);
    }
    return 0;
}

int DataFingerprint_Report(FILE *out)
{
    DataFingerprint scratch;
    if (DataFingerprint_Compute(&scratch, out ? out : stdout) == 0) return 0;
    std::fprintf(stderr, "Data fingerprint: %s\n", s_error);
    return -1;
}

const char *DataFingerprint_Error(void) { return s_error; }

const DataFingerprint *DataFingerprint_Get(void)
{
    if (!VFS_IsReady()) return nullptr;
    uint32_t generation = VFS_Generation();
    if (g_DataFingerprint.cached && g_DataFingerprint.generation == generation) return &g_DataFingerprint.value;
    g_DataFingerprint.cached = false;
    if (DataFingerprint_Compute(&g_DataFingerprint.value, nullptr) != 0) {
        std::fprintf(stderr, "Data fingerprint: %s\n", s_error);
        return nullptr;
    }
    g_DataFingerprint.cached = true;
    g_DataFingerprint.generation = generation;
    std::fprintf(stderr, "Data fingerprint: content %016llx, %d unit files, %d scripts\n",
                 (unsigned long long)g_DataFingerprint.value.content, g_DataFingerprint.value.fileCounts[DATAFP_GROUP_UNITS],
                 g_DataFingerprint.value.fileCounts[DATAFP_GROUP_SCRIPTS]);
    return &g_DataFingerprint.value;
}

int DataFingerprint_GameFolderModels(uint64_t *outValue)
{
    uint64_t value = 0;
    int count = VFS_IsReady() ? HashGameFolderModels(&value, nullptr) : 0;
    if (count < 0) count = 0, value = 0;
    if (outValue) *outValue = value;
    return count;
}
