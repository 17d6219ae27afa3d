/*
 * Turns a map name into file paths and lists the maps found on the virtual file system. Each path
 * lookup first passes the name through Maps_CheckName, since the name is pasted into a path
 * unchanged. Maps_GetPartPath lets the map's header decide whether its other parts come from a
 * received pack or not, then leaves the search to Maps_FindPart. Maps_List applies the same name
 * check and returns a sorted list without duplicates that the caller owns.
 */
#include "world/maplist.h"

#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "core/text.h"
#include "data/vfs.h"

// The order is the search priority: the first folder with a match wins.
static const char *const kPartFolders[] = {"qmap/", "maps/Maps/", "maps/", "missions/missions/"};
// An earlier pattern wins for a repeated name: a map in both "qmap/" and "maps/" is listed once,
// with origin 0.
static const struct {
    const char *pattern;
    int origin;
} kHeaderPatterns[] = {{"qmap/*.mqh", 0}, {"maps/*.mqh", 1}, {"maps/Maps/*.mqh", 1}};

int Maps_CheckName(const char *name, char *err, size_t errSize)
{
    Text_Clear(err, errSize);
    if (!name || !name[0]) {
        Text_Format(err, errSize, "The map has no name.");
        return -1;
    }
    size_t len = std::strlen(name);
    // 95 characters and the terminator fill the 96 bytes of MapListEntry::name.
    if (len > 95) {
        Text_Format(err, errSize, "The map name is longer than 95 characters.");
        return -1;
    }
    for (size_t i = 0; i < len; ++i) {
        // Unsigned, so that bytes from 128 up don't compare as negative and get refused as control
        // characters.
        unsigned char c = (unsigned char)name[i];
        if (c == '/' || c == '\\' || c == ':') {
            Text_Format(err, errSize, "The map name \"%s\" holds a path separator or drive colon and is refused.", name);
            return -1;
        }
        if (c < 32 || c == 127) {
            Text_Format(err, errSize, "The map name holds control characters and is refused.");
            return -1;
        }
    }
    // Without separators the whole name is the one component.
    if (std::strcmp(name, "..") == 0 || std::strcmp(name, ".") == 0) {
        // Only the exact names are refused here; "a..b" passes, as it can't leave the folder.
        Text_Format(err, errSize, "The map name \"%s\" names a folder and is refused.", name);
        return -1;
    }
    return 0;
}

// Tries each folder with the extension as given, then in capitals. A file counts only when its
// source, received pack or other, matches fromReceivedPack; one from the wrong source is passed
// over and the search goes on.
int Maps_FindPart(const char *name, const char *ext, int fromReceivedPack, char *out, size_t size)
{
    if (!name || !ext || !out || size == 0) return -1;
    if (Maps_CheckName(name, nullptr, 0) != 0) {
        out[0] = 0;
        return -1;
    }
    char upper[16];
    size_t i = 0;
    for (; ext[i] && i < sizeof upper - 1; ++i) {
        char c = ext[i];
        upper[i] = (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
    }
    upper[i] = 0;
    const char *exts[2] = {ext, upper};
    for (const char *folder : kPartFolders) {
        for (const char *e : exts) {
            int n = Text_Format(out, size, "%s%s.%s", folder, name, e);
            if (n < 0 || (size_t)n >= size) continue;  // a cut path would name another file
            if (VFS_Exists(out) != 0) continue;
            bool received = VFS_WhichSource(out, nullptr, 0) == VFS_SOURCE_RECEIVED;
            if (received == (fromReceivedPack != 0)) return 0;
        }
    }
    // The buffer still holds the last path tried, which must not be taken for a result.
    out[0] = 0;
    return -1;
}

int Maps_GetPartPath(const char *name, const char *ext, char *out, size_t size)
{
    if (!name || !ext || !out || size == 0) return -1;
    if (Maps_CheckName(name, nullptr, 0) != 0) {
        out[0] = 0;
        return -1;
    }
    char probe[256];
    // Received only when no other source has the header, so a player's own copy of a map wins over
    // a received one and parts of the two are not mixed.
    bool received = Maps_FindPart(name, "mqh", 0, probe, sizeof probe) != 0 &&
                    Maps_FindPart(name, "mqh", 1, probe, sizeof probe) == 0;
    if (Maps_FindPart(name, ext, received ? 1 : 0, out, size) == 0) return 0;
    Text_Format(out, size, "maps/Maps/%s.%s", name, ext);
    return -1;
}

int Maps_CompareNames(const MapListEntry *a, const MapListEntry *b)
{
    return Text_CompareNoCase(a->name, b->name);
}

static int CompareEntries(const void *a, const void *b)
{
    return Maps_CompareNames((const MapListEntry *)a, (const MapListEntry *)b);
}

int Maps_List(MapListEntry **entries, int *count)
{
    if (!entries || !count) return -1;
    *entries = nullptr;
    *count = 0;
    // used counts the filled records; capacity is the room, raised by Mem_Grow.
    int capacity = 64, used = 0;
    MapListEntry *list = (MapListEntry *)Mem_Alloc(sizeof(MapListEntry) * capacity);
    if (!list) return -1;
    for (const auto &hp : kHeaderPatterns) {
        char **names = nullptr;
        int n = 0;
        if (VFS_ListFiles(hp.pattern, &names, &n) != 0) continue;
        bool failed = false;
        for (int k = 0; k < n; ++k) {
            const char *full = names[k];
            const char *base = VFS_LastComponent(full);
            if (!base) base = full;
            // Cut at the last dot: "a.b.mqh" becomes "a.b".
            const char *dot = std::strrchr(base, '.');
            size_t len = dot ? (size_t)(dot - base) : std::strlen(base);
            if (len > 95) len = 95;
            char entry[96];
            std::memcpy(entry, base, len);
            entry[len] = 0;
            if (!entry[0] || failed || Maps_CheckName(entry, nullptr, 0) != 0) continue;
            bool seen = false;
            // Case is ignored, so "Lake" and "lake" count as one map and the first found stays.
            for (int j = 0; j < used && !seen; ++j) seen = Text_EqualNoCase(list[j].name, entry);
            if (seen) continue;
            // Must succeed before list[used] is written; on failure the remaining names are only
            // skipped, so the clean-up below still frees them all.
            if (Mem_Grow(list, capacity, int64_t(used) + 1, 64) != 0) {
                failed = true;
                continue;
            }
            std::memset(&list[used], 0, sizeof list[used]);
            Text_Copy(list[used].name, sizeof list[used].name, entry);
            list[used].origin = hp.origin;
            ++used;
        }
        // The strings go before the array that holds their pointers.
        for (int k = 0; k < n; ++k) Mem_Free(names[k]);
        Mem_FreeIfSet(names);
        if (failed) {
            Mem_Free(list);
            return -1;
        }
    }
    std::qsort(list, (size_t)used, sizeof(MapListEntry), CompareEntries);
    *entries = list;
    *count = used;
    // With no maps this is still a success: count is 0 and the list is allocated, so the caller
    // frees it all the same.
    return 0;
}
