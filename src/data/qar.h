// QAR archives: one file holding a directory tree of named members, each
// stored raw or as a run of compressed chunks. Only the virtual file system
// (vfs.h) opens them; received map packs use the same format.
//
// Archives come from other players and from downloaded mods, so the reader
// trusts nothing in them: every offset, count and name is checked against
// its block, and a damaged archive opens with the members that are sound.
#pragma once
#include <cstdint>

#include "platform/fs.h"  // File_OpenRead and the positioned reads

// Written into the first header word by every writer of ours (the data kit,
// the map-pack writer). The reader keeps it but never compares it.
constexpr uint32_t QAR_FORMAT_MARKER = 0x52415651u;  // bytes "QVAR"
constexpr uint32_t QAR_VERSION = 0x00020000u;
constexpr uint32_t QAR_HEADER_SIZE = 32;
constexpr uint32_t QAR_DIR_RECORD_SIZE = 20;
constexpr uint32_t QAR_FILE_RECORD_SIZE = 24;
constexpr uint32_t QAR_CHUNK_HEADER_SIZE = 19;
constexpr uint32_t QAR_LZ77_WINDOW = 4096;
constexpr int QAR_METHOD_LZ77 = 1;
constexpr int QAR_METHOD_ZLIB = 2;
constexpr int QAR_MAX_PATH = 511;       // longer member paths are cut
constexpr int QAR_MAX_DIR_DEPTH = 64;   // deeper directories are left out

// One member of an opened archive.
struct VfsEntry {
    char *path;           // normalised full path, owned by the table
    uint32_t dataOffset;  // where its data (or first chunk) starts in the file
    uint32_t size;        // size once read
    uint32_t storedSize;  // 0: stored raw
    uint32_t date;        // date stamp, compared as unsigned between archives
    uint8_t compressed;   // storedSize != 0
};

struct VfsArchive {
    int file;             // open handle (positioned reads only), -1 for none
    uint8_t header[8];    // format marker and version as read
    uint64_t fileSize;    // size of the file when opened
    char *name;           // path the archive was opened with, for messages
    VfsEntry *entries;    // sorted by VfsArchive_ComparePaths
    uint32_t count;
};

// Opens an archive. NULL only when the file cannot be opened or the record
// cannot be allocated; another version or an unreadable directory opens with
// no members, and members whose records are unsound are left out.
VfsArchive *VfsArchive_Open(const char *path);
void VfsArchive_Close(VfsArchive *archive);

// 1 when the archive holds a member of that path, else 0.
int VfsArchive_Exists(const VfsArchive *archive, const char *path);
// 1 and the member's date stamp, or 0 with the stamp set to 0.
int VfsArchive_FileDate(const VfsArchive *archive, const char *path, uint32_t *outDate);
// Paths of all members (table order) that match the wildcard pattern; each
// name and the list are Mem_Free'd by the caller. No match: NULL, 0, result 0.
int VfsArchive_List(const VfsArchive *archive, const char *pattern, char ***outNames, int *outCount);
// The whole member in a new block of exactly its size (free with
// VFS_FreeData / Mem_Free). 0, or -1 leaving the outputs untouched.
int VfsArchive_ReadFile(VfsArchive *archive, const char *path, uint8_t **outBytes, uint32_t *outLength);

// One directory or names block: decoded when it is a chunk, else raw.
uint8_t *VfsArchive_ReadChunk(int file, uint64_t offset, uint32_t storedSize, uint32_t *outLength);
// Decodes one chunk (header included) into out; returns the bytes produced
// (may be fewer than declared) or -1.
// For tests.
int64_t VfsArchive_DecodeChunk(const uint8_t *chunk, uint64_t chunkCount, uint8_t *out, uint64_t capacity);
// Table order: ASCII case-insensitive, other bytes compared unsigned.
int VfsArchive_ComparePaths(const char *a, const char *b);
