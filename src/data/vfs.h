// The virtual file system: every module reads game data by path through
// here, never from disk directly. Paths are relative to the data root, use
// '/' or '\' and ignore letter case.
//
// Sources, in the order a read tries them: mod folders (the last of the mod
// list first), the archive chosen by precedence (VFS_Lookup), then the
// archive-prefix form ("<archive name without extension>/rest").
#pragma once
#include <cstddef>
#include <cstdint>

#include "data/qar.h"

enum VfsSourceKind {
    VFS_KIND_GAME = 0,      // *.qar of the game folder
    VFS_KIND_GAME2 = 1,     // *.qub of the game folder
    VFS_KIND_MAPS = 2,      // Maps/*.qmp of the game folder
    VFS_KIND_MOD = 3,       // mod-list paths that are not folders
    VFS_KIND_RECEIVED = 4,  // received map packs
};

// Codes of VFS_WhichSource.
enum {
    VFS_SOURCE_NONE = 0,
    VFS_SOURCE_GAME = 1,
    VFS_SOURCE_GAME2 = 2,
    VFS_SOURCE_MAPS = 3,
    VFS_SOURCE_RECEIVED = 4,
    VFS_SOURCE_MOD = 5,
};

// A whole file in one allocator block (exactly its length, no terminating
// zero), released with VFS_FreeData.
struct VfsFileData {
    uint8_t *bytes;
    uint32_t length;
};

constexpr uint32_t VFS_LOOSE_FILE_MAX = 64u * 1024u * 1024u;
constexpr int VFS_DISK_PATH_MAX = 4095;     // single files built on disk
constexpr int VFS_LIST_PATH_MAX = 259;      // paths built while listing folders
constexpr int VFS_COMPONENT_MAX = 255;
constexpr int VFS_MOD_WALK_DEPTH = 32;      // mod-folder listing depth limit

// Set before VFS_Init.
void VFS_SetModList(const char *const *paths, int count);
void VFS_SetReceivedMapDir(const char *folder);

int VFS_Init(const char *gameDir);
void VFS_Shutdown();
// The map packs of the game's Maps folder and the received maps folder that
// VFS_Init left out (unreadable, damaged or empty): one sentence each naming
// the file and why, in the order met (also printed on standard error).
int VFS_SkippedMapPackCount();
const char *VFS_SkippedMapPack(int index);
int VFS_IsReady();
uint32_t VFS_Generation();

// 0 with a new block holding the whole file, or -1.
int VFS_ReadFile(const char *path, uint8_t **outBytes, uint32_t *outLength);
// NOTE: 0 when the file exists, -1 when it does not (not a boolean).
int VFS_Exists(const char *path);
// One of the VFS_SOURCE_* codes; for archives the archive's file name
// (without folder, cut to size) goes to outName, emptied first.
int VFS_WhichSource(const char *path, char *outName, size_t nameSize);
// Every distinct path matching the pattern; free each name and the list
// with Mem_Free. No names: NULL list, count 0, result 0.
int VFS_ListFiles(const char *pattern, char ***outNames, int *outCount);
// The game folder's own file from disk, bypassing archives and mods
// (at most VFS_LOOSE_FILE_MAX bytes).
int VFS_ReadLooseFile(const char *path, uint8_t **outBytes, uint32_t *outLength);
// Bare names of the plain files directly in a folder of the game folder whose
// names end with the suffix (any case). No such folder: success, no names.
int VFS_ListGameDirFolder(const char *folderName, const char *suffix, char ***outNames, int *outCount);

// 0 when the archive at this disk path opens with at least one member; else
// -1 and, in why (when given), "the archive <path> could not be read: it is
// damaged or holds no files", as VFS_Init names a damaged archive.
int VFS_CheckArchive(const char *path, char *why, size_t size);
// Where a read of path would come from: one of the VFS_SOURCE_* codes, and in
// out the disk path of the archive, or of the mod folder holding the file
// (emptied first; cut to size).
int VFS_SourcePath(const char *path, char *out, size_t size);

int VFS_MountMapPack(const char *path);
int VFS_UnmountMapPack(const char *path);
void VFS_FreeData(void *bytes);

// Internal operations, exposed for the tests and the data report.
int VFS_Lookup(const char *path);
int VFS_FindInModFolders(const char *path, char *outFullPath, size_t size);
int VFS_SplitArchivePrefix(const char *path, int *outMount, const char **outRest);
const char *VFS_LastComponent(const char *path);
int VFS_IsMapPackPath(const char *path);
int VFS_SourceOfMount(int mount, char *outName, size_t nameSize);
int VFS_CaseCompareN(const char *a, const char *b, size_t n);  // for tests
int VFS_MountCount();  // for tests
// Resolves a relative path under a folder on disk, one component at a time
// without regard to ASCII case. Refuses "..", absolute paths and drive
// prefixes before touching the disk. 0 and the real path, or -1.
int VFS_ResolveOnDisk(const char *folder, const char *relPath, char *out, size_t outSize);
