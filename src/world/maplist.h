// Map parts (header, terrain and the further parts of a map) and the list of
// maps the file system offers.
#pragma once
#include <cstddef>
#include <cstdint>

struct MapListEntry {
    char name[96];   // file name without folder and extension
    int32_t origin;  // 0 "qmap/", 1 "maps/" or "maps/Maps/"
};
static_assert(sizeof(MapListEntry) == 100, "MapListEntry is 100 bytes");

// Map names become file paths: a name that is empty, too long, or holds a
// path separator, a drive colon, a control byte or a ".." component is
// refused with a sentence (-1).
int Maps_CheckName(const char *name, char *err, size_t errSize);

int Maps_FindPart(const char *name, const char *ext, int fromReceivedPack, char *out, size_t size);
// 0 when found; -1 otherwise, the out buffer then holding the fallback path
// (empty for a refused name).
int Maps_GetPartPath(const char *name, const char *ext, char *out, size_t size);
// The caller frees *entries with Mem_Free.
int Maps_List(MapListEntry **entries, int *count);
int Maps_CompareNames(const MapListEntry *a, const MapListEntry *b);
