/*
 * Wraps POSIX file calls for replacing whole files, querying paths, listing folders in a fixed
 * order, finding paths without regard to case, and reading or writing at given offsets. A
 * replacement syncs a temporary file, renames it over the target, then syncs the folder. The
 * case-blind lookup walks a path part by part and falls back on the sorted listing where the exact
 * spelling is missing. Descriptors from File_OpenRead and File_CreateNew belong to the caller
 * until File_Close.
 */
#include "platform/fs.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>


namespace {

// Flushes the folder holding path so a rename inside it survives a power cut.
void SyncParentDir(const char *path) {
    std::string dir(path);
    size_t slash = dir.find_last_of('/');
    // "saves/a.dat" gives "saves", "/a.dat" gives "/" and a bare "a.dat" gives ".".
    dir = (slash == std::string::npos) ? std::string(".") : (slash == 0 ? std::string("/") : dir.substr(0, slash));
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: the rename has already happened, so a failure here is not reported.
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

// Returns -1 for bad arguments or a failed open, -2 when writing, syncing or closing failed, -3
// when the rename did. After -2 or -3 the temporary file is unlinked and the old target is still
// in place. Both paths must lie on one file system, since rename does not cross between them.
int Fs_WriteReplace(const char *tmpPath, const char *finalPath, const void *bytes, size_t length) {
    if (!tmpPath || !finalPath || (!bytes && length)) return -1;
    int fd = open(tmpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    const char *p = static_cast<const char *>(bytes);
    size_t left = length;
    bool ok = true;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so the caller is given a cause here.
            if (n == 0) errno = EIO;
            ok = false;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    // The bytes must reach the disk before the rename, or a power cut could leave the final name
    // on a partial file.
    if (ok && fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    // errno keeps the failure's cause, not the clean-up's.
    if (!ok) {
        const int cause = errno;
        unlink(tmpPath);
        errno = cause;
        return -2;
    }
    if (rename(tmpPath, finalPath) != 0) {
        const int cause = errno;
        unlink(tmpPath);
        errno = cause;
        return -3;
    }
    SyncParentDir(finalPath);
    return 0;
}

// For a temporary file that is already written: fsync flushes the file's data whichever descriptor
// wrote it. Unlike Fs_WriteReplace, a failure leaves the temporary file where it is.
int Fs_SyncAndReplace(const char *tmpPath, const char *finalPath) {
    if (!tmpPath || !finalPath) return -1;
    int fd = open(tmpPath, O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    int rc = fsync(fd);
    if (close(fd) != 0) rc = -1;
    if (rc != 0 || rename(tmpPath, finalPath) != 0) return -1;
    SyncParentDir(finalPath);
    return 0;
}

int Fs_MakeDir(const char *path) {
    if (!path || !*path) return -1;
    if (mkdir(path, 0755) == 0) return 0;
    // A folder that already exists counts as success; missing parents are not created.
    return Fs_IsDir(path) ? 0 : -1;
}

bool Fs_IsDir(const char *path) {
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool Fs_IsFile(const char *path) {
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool Fs_IsLink(const char *path) {
    struct stat st;
    return path && lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

// True for a link whose target is gone as well, since lstat does not follow it.
bool Fs_Exists(const char *path) {
    struct stat st;
    return path && lstat(path, &st) == 0;
}

// Links are refused even when they lead to a regular file. Either output may be null, and neither
// is written on failure.
int Fs_FileInfo(const char *path, uint64_t *outSize, int64_t *outModified) {
    struct stat st;
    if (!path || lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    if (outSize) *outSize = uint64_t(st.st_size);
    if (outModified) *outModified = int64_t(st.st_mtime);
    return 0;
}

int Fs_Remove(const char *path) { return path && unlink(path) == 0 ? 0 : -1; }

namespace {

// ASCII letters only, as names in the game's archives compare: the locale
// plays no part.
int FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Name order without regard to the case of A-Z; names that differ only in
// case keep their bytes' order, so the order is total.
bool NameBefore(const std::string &a, const std::string &b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int x = FoldAscii((unsigned char)a[i]), y = FoldAscii((unsigned char)b[i]);
        if (x != y) return x < y;
    }
    // "map" sorts before "Maps" by length; "Maps" and "maps" tie in both tests, so the bytes put
    // "Maps" first.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

}  // namespace

// The whole listing is gathered and the folder closed before the first call of fn, so fn may list
// folders itself. A nonzero result from fn stops the walk and is returned as it is.
int Fs_ListDir(const char *dir, int (*fn)(void *ctx, const char *name, bool isDir), void *ctx) {
    if (!dir || !fn) return -1;
    DIR *d = opendir(*dir ? dir : ".");
    if (!d) return -1;
    // The file system's own order is its hash order on most of them: every
    // listing comes out in name order instead, the same on every machine.
    struct Entry {
        std::string name;
        bool isDir;
    };
    std::vector<Entry> entries;
    std::string full;
    while (struct dirent *e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        bool isDir;
        if (e->d_type == DT_DIR) {
            isDir = true;
        } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            // The entry's type is not enough here, so stat decides: a link to a folder counts as a
            // folder, a broken link does not.
            full.assign(dir);
            if (!full.empty() && full.back() != '/') full.push_back('/');
            full += e->d_name;
            isDir = Fs_IsDir(full.c_str());
        } else {
            isDir = false;
        }
        entries.push_back({e->d_name, isDir});
    }
    closedir(d);
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return NameBefore(a.name, b.name); });
    for (const Entry &e : entries)
        if (int rc = fn(ctx, e.name.c_str(), e.isDir)) return rc;
    return 0;
}

namespace {

// a is a slice without a NUL, so alen bounds it. Both must end together: "ab" does not match
// "abc".
bool EqualNoCase(const char *a, size_t alen, const char *b) {
    size_t i = 0;
    for (; i < alen && b[i]; ++i) {
        if (FoldAscii((unsigned char)a[i]) != FoldAscii((unsigned char)b[i])) return false;
    }
    return i == alen && b[i] == 0;
}

struct FindCtx {
    const char *want;
    size_t len;
    // A copy, because the names Fs_ListDir passes die when it returns.
    std::string found;
};

// Returning 1 ends the listing at the first match, and Fs_FindNoCase takes that 1 as its sign of
// success.
int FindEntry(void *p, const char *name, bool) {
    FindCtx *c = static_cast<FindCtx *>(p);
    if (EqualNoCase(c->want, c->len, name)) {
        c->found = name;
        return 1;
    }
    return 0;
}

}  // namespace

// With "Data/a.txt" on disk under "game", the relative path "data\A.TXT" gives "game/Data/a.txt".
// Either slash separates parts, and repeated ones count as one. On failure out is left empty.
int Fs_FindNoCase(const char *base, const char *relative, char *out, size_t size) {
    if (!base || !relative || !out || size == 0) return -1;
    out[0] = 0;
    std::string path(base);
    const char *p = relative;
    while (*p) {
        while (*p == '/' || *p == '\\') ++p;
        if (!*p) break;
        const char *start = p;
        while (*p && *p != '/' && *p != '\\') ++p;
        size_t len = size_t(p - start);
        if (!path.empty() && path.back() != '/' && path.back() != '\\') path.push_back('/');
        std::string exact = path + std::string(start, len);
        struct stat st;
        if (stat(exact.c_str(), &st) == 0) {
            path = exact;  // the common case: the name is spelled right
            continue;
        }
        // If several names differ only in case, the first in name order wins, so the choice is the
        // same on every machine.
        FindCtx ctx{start, len, {}};
        if (Fs_ListDir(path.empty() ? "." : path.c_str(), FindEntry, &ctx) != 1) return -1;
        path += ctx.found;
    }
    if (path.size() + 1 > size) return -1;
    memcpy(out, path.c_str(), path.size() + 1);
    return 0;
}

int File_OpenRead(const char *path) {
    if (!path) return FILE_INVALID;
    int fd;
    // Non-blocking only for the open itself: a named pipe would otherwise
    // wait for a writer forever.
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return FILE_INVALID;
    struct stat st;
    // Folders, pipes and devices open on POSIX but are no files to read whole.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return FILE_INVALID;
    }
    return fd;
}

// Returns fewer bytes than asked only at the end of the file; an error gives -1 even after some
// bytes were read.
int64_t File_ReadAt(int file, void *buffer, uint32_t count, uint64_t offset) {
    if (file < 0 || !buffer || count == 0 || offset > uint64_t(INT64_MAX) - count) return -1;
    uint64_t done = 0;
    while (done < count) {
        ssize_t got = pread(file, static_cast<uint8_t *>(buffer) + done, count - done, off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += uint64_t(got);
    }
    return int64_t(done);
}

bool File_ReadExact(int file, void *buffer, uint64_t count, uint64_t offset) {
    uint8_t *out = static_cast<uint8_t *>(buffer);
    while (count > 0) {
        // File_ReadAt takes a 32-bit count, so long reads go in parts of 1 GiB: 2.5 GiB is read as
        // 1, 1 and 0.5.
        uint32_t part = count > 0x40000000u ? 0x40000000u : uint32_t(count);
        if (File_ReadAt(file, out, part, offset) != int64_t(part)) return false;
        out += part;
        offset += part;
        count -= part;
    }
    return true;
}

void File_Close(int file) {
    if (file >= 0) close(file);
}

int File_CreateNew(const char *path) {
    if (!path) return FILE_INVALID;
    int fd;
    do {
        // O_EXCL makes the open fail when the name is taken, even by a dangling link, so no
        // existing file is overwritten.
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? FILE_INVALID : fd;
}

// False can still leave the first part of the bytes written. A count of 0 succeeds and may come
// with null bytes.
bool File_WriteAt(int file, const void *bytes, uint64_t count, uint64_t offset) {
    if (file < 0 || (!bytes && count) || offset > uint64_t(INT64_MAX) - count) return false;
    uint64_t done = 0;
    while (done < count) {
        ssize_t put = pwrite(file, static_cast<const uint8_t *>(bytes) + done, size_t(count - done), off_t(offset + done));
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // No progress and no error: going on could loop forever.
        if (put == 0) return false;
        done += uint64_t(put);
    }
    return true;
}

int File_Sync(int file) {
    if (file < 0) return -1;
    return fsync(file) == 0 ? 0 : -1;
}

int64_t File_Size(int file) {
    struct stat st;
    if (file < 0 || fstat(file, &st) != 0) return -1;
    return int64_t(st.st_size);
}

FILE *Fs_OpenPrivateWrite(const char *path)
{
    if (!path) return nullptr;
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    // The mode given to open applies only to a file it creates, so fchmod narrows one that already
    // existed. Once fdopen succeeds the stream owns the descriptor, and fclose closes both.
    FILE *f = fchmod(fd, 0600) == 0 ? fdopen(fd, "w") : nullptr;
    if (!f) close(fd);
    return f;
}
