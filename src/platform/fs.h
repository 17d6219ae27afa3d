// Files and folders on POSIX: safe replacement, folder creation and listing,
// and name lookup that ignores letter case where the game expects that.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Writes the bytes to tmpPath, flushes them to disk, then renames tmpPath over
// finalPath and flushes the folder. On failure the temporary file is removed.
// Returns 0, -1 when tmpPath cannot be created, -2 when writing or closing
// fails, -3 when the rename fails; errno then holds the cause.
int Fs_WriteReplace(const char *tmpPath, const char *finalPath, const void *bytes, size_t length);
// Flushes an already written tmpPath to disk and renames it over finalPath
// (then flushes the folder). 0 or -1; the temporary file is left to the caller.
int Fs_SyncAndReplace(const char *tmpPath, const char *finalPath);
// Creates or empties a file that only its owner may read or write (mode
// 0600, also when it existed with another mode) and opens it for writing.
FILE *Fs_OpenPrivateWrite(const char *path);

// mkdir with mode 0755; 0 when made or already a folder.
int Fs_MakeDir(const char *path);
bool Fs_IsDir(const char *path);
bool Fs_IsFile(const char *path);
// A symbolic link itself (whatever it points at).
bool Fs_IsLink(const char *path);
// Anything at all by that name, a dangling link included.
bool Fs_Exists(const char *path);
// Size and modification time (seconds since 1970) of a plain file, not
// followed through a link. 0 or -1.
int Fs_FileInfo(const char *path, uint64_t *outSize, int64_t *outModified);
// Removes a file (a link itself, never what it points at). 0 or -1.
int Fs_Remove(const char *path);

// Calls fn for each entry of a folder (not "." or ".."), in name order
// without regard to the case of A-Z (names equal but for case by their
// bytes), stopping when it returns nonzero. Returns that value, 0, or -1
// when the folder cannot be read.
int Fs_ListDir(const char *dir, int (*fn)(void *ctx, const char *name, bool isDir), void *ctx);

// Resolves a relative path ('/' or '\\' separated) below base, matching each
// component without regard to the case of A-Z. Writes "base/<real names>" into
// out; 0 when found, -1 otherwise.
int Fs_FindNoCase(const char *base, const char *relative, char *out, size_t size);

// Positioned reads on a read-only handle that other readers may share: no
// file position is moved, so one handle serves every read of an archive.
constexpr int FILE_INVALID = -1;
// Opens an existing plain file (not a folder, pipe or device) for reading;
// FILE_INVALID for a NULL path or a file that cannot be opened.
int File_OpenRead(const char *path);
// Bytes read at a 64-bit offset (fewer only at the end of the file), or -1
// for the invalid handle, a NULL buffer, a zero count or a failed read.
int64_t File_ReadAt(int file, void *buffer, uint32_t count, uint64_t offset);
// Reads exactly count bytes (any size; 0 reads nothing and succeeds), or fails.
bool File_ReadExact(int file, void *buffer, uint64_t count, uint64_t offset);
// Closes a handle; the invalid one is ignored.
void File_Close(int file);
// Creates a new plain file for writing; FILE_INVALID when anything exists by
// that name already (a link included), so nothing is ever replaced.
int File_CreateNew(const char *path);
// Writes exactly count bytes at the offset (0 writes nothing), or fails.
bool File_WriteAt(int file, const void *bytes, uint64_t count, uint64_t offset);
// Flushes what was written to the disk. 0 or -1.
int File_Sync(int file);
// The size of an open file in bytes, or -1.
int64_t File_Size(int file);
