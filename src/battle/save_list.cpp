// Save names, the played-time text and the save list.
#include "battle/save_list.h"

#include <cstdio>
#include <cstring>

#include "battle/battle_save.h"
#include "core/mem.h"
#include "core/text.h"
#include "platform/fs.h"
#include "world/sides.h"

namespace {

// Lists the files of one folder that carry a given extension and fills an entry for each through a
// callback, which for saves loads the file to read its summary. The folder comes from a function
// that must be set first; until then every listing is empty. Name checking and time formatting
// stand apart and keep no state.
SaveListFolderFn g_folder;
constexpr const char *kSaveExtension = ".qvsave";

// Folds only A to Z, so the result does not depend on the locale and bytes of UTF-8 text pass
// unchanged.
char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

bool EndsWithNoCase(const char *name, size_t length, const char *tail, size_t tailLength)
{
    // Equal lengths fail too, so a file named just ".qvsave" is not listed and a stem has at least
    // one character.
    if (length <= tailLength) return false;
    for (size_t i = 0; i < tailLength; ++i)
        if (FoldAscii(name[length - tailLength + i]) != FoldAscii(tail[i])) return false;
    return true;
}

struct Listing {
    const char *folder;
    const char *extension;
    size_t extensionLength;
    SaveListSummaryFn callback;
    int maxCount;
    SaveListEntry *entries;
    int count, capacity;
};

int AddFile(void *ctx, const char *file, bool isDir)
{
    auto *l = static_cast<Listing *>(ctx);
    const size_t length = std::strlen(file);
    if (isDir || !EndsWithNoCase(file, length, l->extension, l->extensionLength)) return 0;
    // Returning 1 marks the list as full; 0 means carry on, also for skipped files.
    if (l->count >= l->maxCount) return 1;
    // A list that cannot grow keeps what it has.
    if (Mem_Grow(l->entries, l->capacity, int64_t(l->count) + 1, 16) != 0) return 1;
    SaveListEntry &e = l->entries[l->count++];
    // Fields the callback leaves alone read as zero, and the name copied below is always
    // terminated, even when cut to fit.
    std::memset(&e, 0, sizeof e);
    const size_t stem = length - l->extensionLength;
    std::memcpy(e.name, file, stem < sizeof e.name - 1 ? stem : sizeof e.name - 1);
    const size_t folderLength = std::strlen(l->folder);
    const bool separated = folderLength == 0 || l->folder[folderLength - 1] == '/';
    Text_Format(e.path, sizeof e.path, "%s%s%s", l->folder, separated ? "" : "/", file);
    // The entry lives in an array that may move when it grows, so the callback must not keep the
    // pointer.
    l->callback(&e);
    return 0;
}

}  // namespace

int BattleSave_CheckName(const char *text)
{
    if (!text) return SAVE_NAME_EMPTY;
    bool blank = true;
    for (const char *p = text; *p; ++p) blank = blank && (*p == ' ' || *p == '\t');
    if (blank) return SAVE_NAME_EMPTY;
    const size_t length = std::strlen(text);
    // The extension has 7 characters, so the longest valid name is 56 bytes: 56 + 7 = 63, plus the
    // terminator makes 64.
    if (length + std::strlen(kSaveExtension) >= 64) return SAVE_NAME_INVALID;
    for (const char *p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32 || c == 127 || std::strchr("<>:\"/\\|?*", c)) return SAVE_NAME_INVALID;
    }
    if (std::strstr(text, "..")) return SAVE_NAME_INVALID;
    // The blank check has already returned for an empty string, so length - 1 is in range. Windows
    // drops trailing spaces and dots from file names.
    if (text[length - 1] == ' ' || text[length - 1] == '.') return SAVE_NAME_INVALID;
    return SAVE_NAME_VALID;
}

void BattleSave_FormatTicks(uint32_t ticks, uint32_t ticksPerSecond, char *out, size_t size)
{
    if (!out || !size) return;
    // A rate of zero falls back to 60. At 60, 219660 ticks are 3661 seconds, shown as 01:01:01;
    // hours past 99 just take more digits.
    const uint32_t seconds = ticks / (ticksPerSecond ? ticksPerSecond : 60);
    Text_Format(out, size, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

void SaveList_SetFolderSource(SaveListFolderFn fn) { g_folder = fn; }

// Returns the count, or -1 for bad arguments, in which case outList is not written. The caller
// owns the array, which is NULL when nothing was added.
int SaveList_ListFolder(const char *extension, SaveListSummaryFn callback, int maxCount, SaveListEntry **outList)
{
    if (!outList || !extension || !callback || maxCount < 0) return -1;
    *outList = nullptr;
    const char *folder = g_folder ? g_folder() : nullptr;
    if (!folder) return 0;
    Listing l{folder, extension, std::strlen(extension), callback, maxCount, nullptr, 0, 0};
    // A folder that cannot be read lists nothing.
    Fs_ListDir(folder, AddFile, &l);
    *outList = l.entries;
    return l.count;
}

int SaveList_ListSaves(SaveListEntry **outList)
{
    return SaveList_ListFolder(kSaveExtension, SaveList_ReadSummary, 0x7FFFFFFF, outList);
}

void SaveList_ReadSummary(SaveListEntry *e)
{
    if (!e) return;
    char err[256] = "";
    BattleSave *save = BattleSave_LoadFile(e->path, err, sizeof err);
    const BattleSaveSummary *s = BattleSave_GetSetup(save);
    // An unreadable save stays in the list with its reason and a placeholder time, instead of
    // vanishing.
    if (!s) {
        e->readable = 0;
        Text_Copy(e->error, sizeof e->error, err[0] ? err : "This save cannot be read.");
        Text_Copy(e->playedTime, sizeof e->playedTime, "--:--:--");
        return;
    }
    e->readable = 1;
    Text_Copy(e->mapName, sizeof e->mapName, s->mapName);
    e->saveTime = s->saveTime;
    BattleSave_FormatTicks(s->tick, 60, e->playedTime, sizeof e->playedTime);
    Sides_GetDisplayName(s->setup.slots[0].side, e->sideName, sizeof e->sideName);
    // Freed last, because the summary is read through s up to this point.
    BattleSave_Free(save);
}
