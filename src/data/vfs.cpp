/*
 * Finds, reads and lists game files across mod folders on disk and mounted archives, with separate
 * calls for loose files in the game folder. VFS_SetModList and VFS_SetReceivedMapDir store
 * settings in g_Vfs that the next VFS_Init turns into mod folders and mounts, and reads and
 * listings fail until that start has succeeded. Reads and source queries share Resolve, so they
 * agree on which copy of a file wins. Listings try the same places and give names that can be read
 * back. Map packs can also be mounted and unmounted while running. File blocks and name lists
 * handed out belong to the caller.
 */
#include "data/vfs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/mem.h"
#include "core/paths.h"
#include "core/text.h"
#include "platform/fs.h"

namespace {

// Holds the archive as a plain pointer with no destructor, so whoever removes a Mount from the
// table must close the archive first.
struct Mount {
    std::string path;
    int kind;
    VfsArchive *archive;
    bool readFailed;  // a member could not be read: said once on the log
};

// Two kinds of state live here. modList and receivedDir are settings and survive ForgetAll;
// mounts, modFolders, gameDir and skippedMaps are built by a start and cleared by it.
struct VfsState {
    std::vector<Mount> mounts;  // table order is the mount order precedence refers to
    std::vector<std::string> modList;
    std::vector<std::string> modFolders;
    std::string receivedDir;
    std::string gameDir;
    std::vector<std::string> skippedMaps;  // a sentence for each map pack left out
    bool ready = false;
    // Goes up by one with each VFS_Init that succeeds; it is not reset by a shutdown, so a restart
    // can be told from the start before it.
    uint32_t generation = 0;
};

VfsState g_Vfs;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }
// Mounts of these kinds answer only for paths under qmap/, and their archive names can't be used
// as a path prefix.
bool IsMapPackKind(int kind) { return kind == VFS_KIND_MAPS || kind == VFS_KIND_RECEIVED; }

// Paths that reach the disk come from game data, map packs received from
// other players and mods: refuse anything that could leave the folder.
bool RelativePathIsSafe(const char *path) {
    if (!path || !path[0] || IsSeparator(path[0])) return false;
    // "c:file" has no leading separator, yet on Windows it names a place on another drive.
    if (((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':') return false;
    const char *p = path;
    while (*p) {
        const char *start = p;
        while (*p && !IsSeparator(*p)) p++;
        size_t len = size_t(p - start);
        // Only a component of exactly two dots is refused; "..." and "a..b" are ordinary names and
        // pass.
        if (len == 2 && start[0] == '.' && start[1] == '.') return false;
        if (len > size_t(VFS_COMPONENT_MAX)) return false;
        if (*p) p++;
    }
    return true;
}

// "Maps/a.qmp" gives "a.qmp", and a name without a separator comes back whole. The result points
// into path.
const char *FileNamePart(const char *path) {
    const char *last = VFS_LastComponent(path);
    return last ? last : path;
}

// Adds a separator only where one is missing: "data" and "data/" with "x" both give "data/x". An
// empty folder gives the name alone.
std::string JoinDisk(const std::string &folder, const std::string &name) {
    if (folder.empty() || IsSeparator(folder.back())) return folder + name;
    return folder + "/" + name;
}

// Reads a whole file from disk into one allocator block of at least one
// byte; files larger than maxSize fail.
int ReadDiskFile(const char *path, uint64_t maxSize, uint8_t **outBytes, uint32_t *outLength) {
    int fd = File_OpenRead(path);
    if (fd == FILE_INVALID) return -1;
    int64_t fileSize = File_Size(fd);
    // The sign is tested before the cast, since a negative size would turn into a huge unsigned
    // one.
    if (fileSize < 0 || uint64_t(fileSize) > maxSize) {
        File_Close(fd);
        return -1;
    }
    uint64_t size = uint64_t(fileSize);
    // An empty file still gets a one-byte block, so success comes with a real pointer and a length
    // of 0.
    uint8_t *bytes = static_cast<uint8_t *>(Mem_Alloc(size ? size_t(size) : 1));
    if (!bytes) {
        File_Close(fd);
        return -1;
    }
    bool read = File_ReadExact(fd, bytes, size, 0);
    // Closed before the result is looked at, so a failed read doesn't leave the file open.
    File_Close(fd);
    if (!read) {
        Mem_Free(bytes);
        return -1;
    }
    *outBytes = bytes;
    *outLength = uint32_t(size);
    return 0;
}

// Copies collected names into one allocator list; NULL and 0 for none.
int HandOutNames(const std::vector<std::string> &found, char ***outNames, int *outCount) {
    *outNames = nullptr;
    *outCount = 0;
    // Finding nothing counts as success, with the outputs already NULL and 0.
    if (found.empty()) return 0;
    char **list = static_cast<char **>(Mem_Alloc(found.size() * sizeof(char *)));
    if (!list) return -1;
    for (size_t i = 0; i < found.size(); i++) {
        list[i] = Mem_Strdup(found[i].c_str());
        if (!list[i]) {
            // Only the entries before i were filled, so only those are freed before the list
            // itself.
            for (size_t k = 0; k < i; k++) Mem_Free(list[k]);
            Mem_Free(list);
            return -1;
        }
    }
    *outNames = list;
    *outCount = int(found.size());
    return 0;
}

// Takes the shape HandOutNames builds: one block for each name and one for the array, which must
// go last because it holds the pointers.
void FreeNameList(char **names, int count) {
    for (int i = 0; i < count; i++) Mem_Free(names[i]);
    Mem_Free(names);
}

std::string LowerAscii(const char *text) {
    std::string s(text);
    // The cast to unsigned char keeps bytes above 127 from reaching the fold as negative numbers.
    for (char &c : s) c = char(Text_FoldChar((unsigned char)c));
    return s;
}

// A listing that keeps the first source to report each path (any case).
struct NameCollector {
    std::vector<std::string> names;
    // Holds the folded names for comparing, while names keeps the spelling and the order of
    // arrival.
    std::unordered_set<std::string> seen;
    void Add(const std::string &name) {
        // insert reports whether the key was new. After "Units/A.tga", a later "units/a.tga" folds
        // to the same key and is dropped.
        if (seen.insert(LowerAscii(name.c_str())).second) names.push_back(name);
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Small helpers named by the file system's design

int VFS_CaseCompareN(const char *a, const char *b, size_t n) { return Text_CompareNoCaseN(a, b, n); }

// Null means there is no separator at all. A path ending in one, such as "a/b/", gives an empty
// string instead, so callers can tell the two apart.
const char *VFS_LastComponent(const char *path) {
    if (!path) return nullptr;
    const char *last = nullptr;
    for (const char *p = path; *p; p++)
        if (IsSeparator(*p)) last = p + 1;
    return last;
}

// The word matches in any case but must be followed by a forward slash: "QMAP/x" counts, "qmap\x"
// doesn't. Reading path[4] is in bounds because four characters have matched by then.
int VFS_IsMapPackPath(const char *path) {
    return path && Text_CompareNoCaseN(path, "qmap", 4) == 0 && path[4] == '/';
}

// Lookups in mod folders and in the game folder go through this function, which is where their
// relative paths are checked. The output is emptied before that check, so a refused path leaves an
// empty string.
int VFS_ResolveOnDisk(const char *folder, const char *relPath, char *out, size_t outSize) {
    if (!folder || !folder[0] || !out || outSize == 0) return -1;
    out[0] = 0;
    if (!RelativePathIsSafe(relPath)) return -1;
    // Never longer than the disk-path limit, whatever room the caller has.
    return Fs_FindNoCase(folder, relPath, out, std::min<size_t>(outSize, VFS_DISK_PATH_MAX + 1)) == 0 ? 0 : -1;
}

// The plain files (anything but folders) of one folder whose names end with
// the suffix, as full paths, sorted by name.
static int VFS_ListFolderBySuffix(const char *folder, const char *suffix, std::vector<std::string> *outPaths) {
    struct Ctx {
        const char *suffix;
        std::vector<std::string> names;
    } ctx{suffix, {}};
    // The callback is a plain function that can't capture, so the suffix and the list travel
    // through the void pointer.
    int rc = Fs_ListDir(folder, [](void *p, const char *name, bool isDir) {
        Ctx *c = static_cast<Ctx *>(p);
        if (!isDir && strlen(name) <= size_t(VFS_COMPONENT_MAX) && Text_EndsWithNoCase(name, c->suffix))
            c->names.push_back(name);
        return 0;
    }, &ctx);
    if (rc < 0) return -1;
    // Sorting makes the result independent of the order the disk reports. That matters because
    // these lists become mounts, and mount order settles equal dates in VFS_Lookup.
    std::sort(ctx.names.begin(), ctx.names.end(),
              [](const std::string &a, const std::string &b) { return Text_CompareNoCase(a.c_str(), b.c_str()) < 0; });
    outPaths->clear();
    for (const std::string &n : ctx.names) {
        std::string full = JoinDisk(folder, n);
        // A path over the limit is dropped without failing the listing.
        if (full.size() <= size_t(VFS_DISK_PATH_MAX)) outPaths->push_back(full);
    }
    return 0;
}

// 0 when the game folder holds a folder of that name (any case).
static int VFS_GameSubfolder(const char *gameDir, const char *name, char *out, size_t size) {
    if (VFS_ResolveOnDisk(gameDir, name, out, size) != 0 || !Fs_IsDir(out)) return -1;
    return 0;
}

static void VFS_ForgetModFolders() { g_Vfs.modFolders.clear(); }

// Closes every archive and forgets the folders: a failed start and a shutdown
// leave the same empty state.
static void ForgetAll() {
    // The archives are closed while the table still holds their pointers. modList and receivedDir
    // are left alone, so a later VFS_Init uses them again.
    for (Mount &m : g_Vfs.mounts) VfsArchive_Close(m.archive);
    g_Vfs.mounts.clear();
    g_Vfs.gameDir.clear();
    g_Vfs.skippedMaps.clear();
    VFS_ForgetModFolders();
}

// The sentence naming an archive that opens with no members.
static std::string DamagedArchive(const std::string &path) {
    return "the archive " + path + " could not be read: it is damaged or holds no files";
}

// Tries an archive without mounting it: 0 when it opens and has at least one member. On failure
// why gets the sentence, except for a null path, where it stays empty.
int VFS_CheckArchive(const char *path, char *why, size_t size) {
    if (why && size) why[0] = 0;
    if (!path) return -1;
    VfsArchive *archive = VfsArchive_Open(path);
    // Worked out before the close, after which the archive's count must not be read.
    const bool sound = archive && archive->count > 0;
    VfsArchive_Close(archive);
    if (sound) return 0;
    if (why) Text_Copy(why, size, DamagedArchive(path).c_str());
    return -1;
}

// A map pack left out says which and why, on the log and to the lobby.
static void SkipMapPack(const std::string &path, const char *why) {
    // Only the file name goes into the sentence: "recv/a.qmp" is shown as "a.qmp".
    size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    g_Vfs.skippedMaps.push_back("The map pack \"" + name + "\" was left out: " + why);
    fprintf(stderr, "%s\n", g_Vfs.skippedMaps.back().c_str());
}

int VFS_SkippedMapPackCount() { return int(g_Vfs.skippedMaps.size()); }

// The text belongs to g_Vfs; the pointer must not be kept across a shutdown or a new start. An
// index out of range gives null.
const char *VFS_SkippedMapPack(int index) {
    return index >= 0 && index < VFS_SkippedMapPackCount() ? g_Vfs.skippedMaps[size_t(index)].c_str() : nullptr;
}

// ---------------------------------------------------------------------------
// Set-up and mounting

void VFS_SetModList(const char *const *paths, int count) {
    // Replaces the whole list, so null or a zero count removes the mods. Order matters: among mod
    // folders, and likewise among mod archives, a later entry wins over an earlier one. It takes
    // effect at the next VFS_Init.
    g_Vfs.modList.clear();
    if (!paths || count <= 0) return;
    for (int i = 0; i < count; i++)
        if (paths[i] && paths[i][0]) g_Vfs.modList.emplace_back(paths[i]);
}

void VFS_SetReceivedMapDir(const char *folder) {
    g_Vfs.receivedDir.clear();
    if (!folder || !folder[0]) return;
    // Trailing separators are cut, but a lone "/" is kept. "recv//" becomes "recv", so a pack
    // mounts as "recv/a.qmp", and FindReceived compares that full path text.
    g_Vfs.receivedDir = folder;
    while (g_Vfs.receivedDir.size() > 1 && IsSeparator(g_Vfs.receivedDir.back())) g_Vfs.receivedDir.pop_back();
}

// Lists the archives, opens them in precedence order, then adds the mods. A game archive that
// can't be opened fails the start, while a map pack or mod archive is only left out. Failures
// after the argument checks go through ForgetAll, and ready is set last, so a failed start can be
// tried again.
int VFS_Init(const char *gameDir) {
    if (g_Vfs.ready) {
        fprintf(stderr, "VFS_Init called multiple times without shutdown!\n");
        return -1;
    }
    if (!gameDir || !gameDir[0]) return -1;
    g_Vfs.gameDir = gameDir;
    VFS_ForgetModFolders();
    // Entries that are folders are kept here; the others are tried as archives once the game's own
    // are mounted.
    for (const std::string &m : g_Vfs.modList)
        if (Fs_IsDir(m.c_str())) g_Vfs.modFolders.push_back(m);

    std::vector<std::string> qar, qub, maps, received;
    // This listing also proves the game folder can be read. The later ones may fail, which just
    // leaves their lists empty.
    if (VFS_ListFolderBySuffix(gameDir, ".qar", &qar) != 0) {
        fprintf(stderr, "VFS_Init: cannot open game directory: %s\n", gameDir);
        ForgetAll();
        return -1;
    }
    VFS_ListFolderBySuffix(gameDir, ".qub", &qub);
    char mapsDir[VFS_DISK_PATH_MAX + 1];
    if (VFS_GameSubfolder(gameDir, "Maps", mapsDir, sizeof mapsDir) == 0)
        VFS_ListFolderBySuffix(mapsDir, ".qmp", &maps);
    if (!g_Vfs.receivedDir.empty()) VFS_ListFolderBySuffix(g_Vfs.receivedDir.c_str(), ".qmp", &received);
    // One archive from any of the four places is enough. Mods are not counted, so a mod alone
    // can't start the file system.
    if (qar.empty() && qub.empty() && maps.empty() && received.empty()) {
        fprintf(stderr, "VFS_Init: no archives found in %s\n", gameDir);
        ForgetAll();
        return -1;
    }

    // The order here becomes the mount order, with mod archives added behind it. VFS_Lookup keeps
    // the earlier mount on equal dates, so a .qar file beats a .qub file of the same date.
    struct Planned {
        const std::vector<std::string> *list;
        int kind;
    } plan[] = {{&qar, VFS_KIND_GAME}, {&qub, VFS_KIND_GAME2}, {&maps, VFS_KIND_MAPS}, {&received, VFS_KIND_RECEIVED}};
    for (const Planned &p : plan) {
        const bool mapPacks = p.kind == VFS_KIND_MAPS || p.kind == VFS_KIND_RECEIVED;
        for (const std::string &path : *p.list) {
            VfsArchive *archive = VfsArchive_Open(path.c_str());
            // A map pack that cannot be read costs its maps only, and says so.
            if (mapPacks && !archive) {
                SkipMapPack(path, "it could not be opened.");
                continue;
            }
            if (mapPacks && archive->count == 0) {
                VfsArchive_Close(archive);
                SkipMapPack(path, "it is damaged or holds no files.");
                continue;
            }
            if (!archive) {
                fprintf(stderr, "VFS_Init: failed to open archive: %s\n", path.c_str());
                // Closes the archives mounted earlier in this loop; the one that failed has
                // nothing to close.
                ForgetAll();
                return -1;
            }
            // It mounts with nothing in it; whatever the game then misses
            // is traced back to this archive on the log.
            if (archive->count == 0) fprintf(stderr, "VFS_Init: %s\n", DamagedArchive(path).c_str());
            g_Vfs.mounts.push_back({path, p.kind, archive, false});
        }
    }
    int modArchives = 0;
    for (const std::string &m : g_Vfs.modList) {
        // Already taken up in modFolders above.
        if (Fs_IsDir(m.c_str())) continue;
        VfsArchive *archive = VfsArchive_Open(m.c_str());
        if (!archive) {
            fprintf(stderr, "VFS_Init: mod archive left out: %s\n", m.c_str());
            continue;
        }
        // A damaged mod archive would be counted as played while it changes
        // nothing: it is named and left out.
        if (archive->count == 0) {
            VfsArchive_Close(archive);
            fprintf(stderr, "VFS_Init: %s; the mod archive is left out\n", DamagedArchive(m).c_str());
            continue;
        }
        g_Vfs.mounts.push_back({m, VFS_KIND_MOD, archive, false});
        modArchives++;
    }
    if (modArchives > 0 || !g_Vfs.modFolders.empty())
        fprintf(stderr, "VFS_Init: %d mod archive(s) and %d mod folder(s) over the game's own\n", modArchives,
                int(g_Vfs.modFolders.size()));
    g_Vfs.generation++;
    g_Vfs.ready = true;
    return 0;
}

// A call without a successful start does nothing. Clearing ready is what allows the next VFS_Init.
void VFS_Shutdown() {
    if (!g_Vfs.ready) return;
    ForgetAll();
    g_Vfs.ready = false;
}

int VFS_IsReady() { return g_Vfs.ready ? 1 : 0; }
uint32_t VFS_Generation() { return g_Vfs.generation; }
int VFS_MountCount() { return g_Vfs.ready ? int(g_Vfs.mounts.size()) : 0; }

// ---------------------------------------------------------------------------
// Finding a path

int VFS_Lookup(const char *path) {
    // Gives an index into mounts, or -1. Mounting or unmounting a map pack can shift the table, so
    // the index should be used at once and not stored.
    if (!g_Vfs.ready || !path) return -1;
    bool mapPacks = VFS_IsMapPackPath(path);
    int candidate = -1;
    uint32_t candidateDate = 0;
    for (size_t i = 0; i < g_Vfs.mounts.size(); i++) {
        const Mount &m = g_Vfs.mounts[i];
        // A map pack therefore can't replace a file outside qmap/, whatever its date.
        if (IsMapPackKind(m.kind) && !mapPacks) continue;
        uint32_t date = 0;
        if (!VfsArchive_FileDate(m.archive, path, &date)) continue;
        // Among the game's archives the newest copy wins: dates 100, 300, 200 leave the one with
        // 300. A mod archive wins whatever its date, and a later mod replaces an earlier one, so a
        // mod dated 50 still beats that 300.
        if (candidate < 0 || m.kind == VFS_KIND_MOD ||
            (g_Vfs.mounts[size_t(candidate)].kind != VFS_KIND_MOD && date > candidateDate)) {
            candidate = int(i);
            candidateDate = date;
        }
    }
    return candidate;
}

int VFS_FindInModFolders(const char *path, char *outFullPath, size_t size) {
    if (!path || !outFullPath || size == 0) return 0;
    // Runs backwards so the last mod folder in the list wins.
    for (size_t i = g_Vfs.modFolders.size(); i-- > 0;) {
        // A folder of that name doesn't count, and the search goes on to the next mod folder.
        if (VFS_ResolveOnDisk(g_Vfs.modFolders[i].c_str(), path, outFullPath, size) == 0 && Fs_IsFile(outFullPath))
            return 1;
    }
    // A failed try may have left a path in the buffer, so it is emptied before returning.
    outFullPath[0] = 0;
    return 0;
}

// Reads the first component as an archive name without its extension. With "data/Game.qar"
// mounted, "Game/units/a.tga" gives that mount and the rest "units/a.tga", which points into path.
// If two mounts share a stem, the first in the table is returned.
int VFS_SplitArchivePrefix(const char *path, int *outMount, const char **outRest) {
    if (!path) return -1;
    const char *sep = path;
    while (*sep && !IsSeparator(*sep)) sep++;
    size_t firstLen = size_t(sep - path);
    if (!*sep || firstLen == 0) return -1;
    for (size_t i = 0; i < g_Vfs.mounts.size(); i++) {
        const Mount &m = g_Vfs.mounts[i];
        if (IsMapPackKind(m.kind)) continue;
        const char *name = FileNamePart(m.path.c_str());
        const char *dot = strrchr(name, '.');
        size_t stemLen = dot ? size_t(dot - name) : strlen(name);
        // The lengths must agree first, or "Gam/x" would match "Game.qar" on its three letters.
        if (stemLen == firstLen && Text_CompareNoCaseN(name, path, firstLen) == 0) {
            if (outMount) *outMount = int(i);
            if (outRest) *outRest = sep + 1;
            return 0;
        }
    }
    return -1;
}

namespace {

enum class Found { None, ModFolder, Archive };

// The three read steps; for an archive the mount and the member path to read.
struct Resolution {
    Found where = Found::None;
    // Holds a file path only when where is ModFolder.
    char diskPath[VFS_DISK_PATH_MAX + 1];
    int mount = -1;
    // Points into the path given to Resolve, so that string must outlive the Resolution.
    const char *member = nullptr;
};

// Takes the first hit in a fixed order. For "Game/units/a.tga" it tries the full path in the mod
// folders, then in the archives, then "units/a.tga" in the archives, and last "a.tga" in the
// archive named Game alone.
void Resolve(const char *path, Resolution *r) {
    r->where = Found::None;
    if (VFS_FindInModFolders(path, r->diskPath, sizeof r->diskPath)) {
        r->where = Found::ModFolder;
        return;
    }
    int mount = VFS_Lookup(path);
    if (mount >= 0) {
        r->where = Found::Archive;
        r->mount = mount;
        r->member = path;
        return;
    }
    int named = -1;
    const char *rest = nullptr;
    if (VFS_SplitArchivePrefix(path, &named, &rest) != 0) return;
    // Searches the whole table and not just the named archive, so a mod archive can still replace
    // a file asked for with a prefix.
    mount = VFS_Lookup(rest);
    if (mount >= 0) {
        r->where = Found::Archive;
        r->mount = mount;
        r->member = rest;
        return;
    }
    // Null when rest has no folder; the bare name has then just been looked up, and there is
    // nothing shorter to try.
    const char *last = VFS_LastComponent(rest);
    if (last && VfsArchive_Exists(g_Vfs.mounts[size_t(named)].archive, last)) {
        r->where = Found::Archive;
        r->mount = named;
        r->member = last;
    }
}

}  // namespace

// The winning copy is the only one read: if it can't be read the call fails, and no lower source
// is tried. The bytes belong to the caller, to be released with VFS_FreeData.
int VFS_ReadFile(const char *path, uint8_t **outBytes, uint32_t *outLength) {
    if (!g_Vfs.ready || !path || !outBytes || !outLength) return -1;
    Resolution r;
    Resolve(path, &r);
    if (r.where == Found::ModFolder) return ReadDiskFile(r.diskPath, MEM_MAX_SIZE, outBytes, outLength);
    if (r.where != Found::Archive) return -1;
    Mount &m = g_Vfs.mounts[size_t(r.mount)];
    if (VfsArchive_ReadFile(m.archive, r.member, outBytes, outLength) == 0) return 0;
    // The reader that wanted the file names only the file: the archive is
    // named here, once.
    if (!m.readFailed)
        fprintf(stderr, "VFS: the archive %s could not be read: its file %s is damaged\n", m.path.c_str(), r.member);
    // The flag belongs to the mount, so a pack mounted anew may report once more.
    m.readFailed = true;
    return -1;
}

// Returns 0 for found and -1 for missing, so the result must not be used as a truth value. Nothing
// is read, so a damaged member still counts as found.
int VFS_Exists(const char *path) {
    if (!g_Vfs.ready || !path) return -1;
    Resolution r;
    Resolve(path, &r);
    return r.where == Found::None ? -1 : 0;
}

// Needs no ready test, because the table is empty after a shutdown and each index is then out of
// range. VFS_SourcePath passes no name buffer when it wants the kind alone.
int VFS_SourceOfMount(int mount, char *outName, size_t nameSize) {
    if (outName && nameSize) outName[0] = 0;
    if (mount < 0 || size_t(mount) >= g_Vfs.mounts.size()) return VFS_SOURCE_NONE;
    const Mount &m = g_Vfs.mounts[size_t(mount)];
    Text_Copy(outName, nameSize, FileNamePart(m.path.c_str()));
    switch (m.kind) {
        case VFS_KIND_GAME: return VFS_SOURCE_GAME;
        case VFS_KIND_GAME2: return VFS_SOURCE_GAME2;
        case VFS_KIND_MAPS: return VFS_SOURCE_MAPS;
        case VFS_KIND_RECEIVED: return VFS_SOURCE_RECEIVED;
        default: return VFS_SOURCE_MOD;
    }
}

int VFS_SourcePath(const char *path, char *out, size_t size) {
    if (out && size) out[0] = 0;
    if (!g_Vfs.ready || !path) return VFS_SOURCE_NONE;
    Resolution r;
    Resolve(path, &r);
    if (r.where == Found::ModFolder) {
        // The mod folder whose file it is: the last one holding it.
        char found[VFS_DISK_PATH_MAX + 1];
        // Resolve keeps the full file path but not its folder, so the search is repeated. Order
        // and tests must stay the same as in VFS_FindInModFolders, or the wrong mod would be
        // named.
        for (size_t i = g_Vfs.modFolders.size(); i-- > 0;) {
            const std::string &folder = g_Vfs.modFolders[i];
            if (VFS_ResolveOnDisk(folder.c_str(), path, found, sizeof found) == 0 && Fs_IsFile(found)) {
                Text_Copy(out, size, folder.c_str());
                break;
            }
        }
        return VFS_SOURCE_MOD;
    }
    if (r.where != Found::Archive) return VFS_SOURCE_NONE;
    Text_Copy(out, size, g_Vfs.mounts[size_t(r.mount)].path.c_str());
    return VFS_SourceOfMount(r.mount, nullptr, 0);
}

// For a mod folder the name stays empty; only an archive has a file name to give.
int VFS_WhichSource(const char *path, char *outName, size_t nameSize) {
    if (outName && nameSize) outName[0] = 0;
    if (!g_Vfs.ready || !path) return VFS_SOURCE_NONE;
    Resolution r;
    Resolve(path, &r);
    if (r.where == Found::ModFolder) return VFS_SOURCE_MOD;
    if (r.where == Found::Archive) return VFS_SourceOfMount(r.mount, outName, nameSize);
    return VFS_SOURCE_NONE;
}

// ---------------------------------------------------------------------------
// Listing

namespace {

bool HasWildcard(const std::string &s) { return s.find_first_of("*?") != std::string::npos; }

// Walks every folder below dir (not following linked folders), matching each
// file's path relative to the mod folder.
void VFS_WalkFolder(const std::string &dir, const std::string &rel, int depth, const char *pattern,
                    bool bareNames, NameCollector *out) {
    // The starting folder has depth 0, so that folder and up to VFS_MOD_WALK_DEPTH levels below it
    // are read.
    if (depth > VFS_MOD_WALK_DEPTH) return;
    struct Entry {
        std::string name;
        bool isDir;
    };
    std::vector<Entry> entries;
    Fs_ListDir(dir.c_str(), [](void *p, const char *name, bool isDir) {
        static_cast<std::vector<Entry> *>(p)->push_back({name, isDir});
        return 0;
    }, &entries);
    // Gives the same order on each disk, whatever order the folder reports.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
    for (const Entry &e : entries) {
        if (e.name.size() > size_t(VFS_COMPONENT_MAX)) continue;
        std::string full = JoinDisk(dir, e.name);
        std::string relPath = rel.empty() ? e.name : rel + "/" + e.name;
        if (relPath.size() > size_t(VFS_LIST_PATH_MAX) || full.size() > size_t(VFS_DISK_PATH_MAX)) continue;
        if (e.isDir) {
            if (Fs_IsLink(full.c_str())) continue;  // a linked folder may loop
            VFS_WalkFolder(full, relPath, depth + 1, pattern, bareNames, out);
            continue;
        }
        std::string normal = LowerAscii(relPath.c_str());
        std::string bare = LowerAscii(e.name.c_str());
        // The pattern arrives folded, so both forms of the name are folded too. With bareNames,
        // "a*.tga" also finds "units/a1.tga" by its last part, though the whole path is what gets
        // listed.
        if (Wildcard_Match(pattern, normal.c_str()) || (bareNames && Wildcard_Match(pattern, bare.c_str())))
            out->Add(normal);
    }
}

void VFS_ListFolderInto(const std::string &modFolder, const char *pattern, NameCollector *out) {
    std::string normal = LowerAscii(pattern);
    for (char &c : normal)
        if (c == '\\') c = '/';
    if (!RelativePathIsSafe(normal.c_str())) return;
    size_t lastSep = normal.rfind('/');
    std::string dir = modFolder, rel;
    if (lastSep != std::string::npos) {
        size_t pos = 0;
        // Only components before the last separator are entered; what follows it is the file
        // pattern.
        while (pos < lastSep) {
            size_t next = normal.find('/', pos);
            std::string comp = normal.substr(pos, next - pos);
            if (HasWildcard(comp) || comp.empty()) break;
            char found[VFS_DISK_PATH_MAX + 1];
            // When a folder named outright is missing, this mod can have no match.
            if (VFS_ResolveOnDisk(dir.c_str(), comp.c_str(), found, sizeof found) != 0 || !Fs_IsDir(found)) return;
            dir = found;
            rel = rel.empty() ? std::string(FileNamePart(found)) : rel + "/" + FileNamePart(found);
            pos = next + 1;
        }
    }
    VFS_WalkFolder(dir, rel, 0, normal.c_str(), lastSep == std::string::npos, out);
}

// Lists one archive into the collector, each name with a prefix in front;
// rootOnly keeps members without a folder.
void ListArchive(VfsArchive *archive, const char *pattern, const std::string &prefix, bool rootOnly,
                 NameCollector *out) {
    char **names = nullptr;
    int count = 0;
    if (VfsArchive_List(archive, pattern, &names, &count) != 0) return;
    for (int i = 0; i < count; i++)
        if (!rootOnly || !strchr(names[i], '/')) out->Add(prefix + names[i]);
    // The collector holds copies by now, so the archive's list can go.
    FreeNameList(names, count);
}

}  // namespace

int VFS_ListFiles(const char *pattern, char ***outNames, int *outCount) {
    if (outNames) *outNames = nullptr;
    if (outCount) *outCount = 0;
    if (!g_Vfs.ready || !pattern || !outNames || !outCount) return -1;
    NameCollector found;
    // Sources are visited from the last to the first, mod folders before archives, and the
    // collector keeps the first spelling it meets.
    for (size_t i = g_Vfs.modFolders.size(); i-- > 0;) VFS_ListFolderInto(g_Vfs.modFolders[i], pattern, &found);
    bool mapPacks = VFS_IsMapPackPath(pattern);
    for (size_t i = g_Vfs.mounts.size(); i-- > 0;) {
        if (IsMapPackKind(g_Vfs.mounts[i].kind) && !mapPacks) continue;
        ListArchive(g_Vfs.mounts[i].archive, pattern, "", false, &found);
    }
    int named = -1;
    const char *rest = nullptr;
    if (found.names.empty() && VFS_SplitArchivePrefix(pattern, &named, &rest) == 0) {
        std::string head(pattern, size_t(rest - pattern));  // first component and its separator
        for (size_t i = g_Vfs.mounts.size(); i-- > 0;) {
            if (IsMapPackKind(g_Vfs.mounts[i].kind)) continue;
            ListArchive(g_Vfs.mounts[i].archive, rest, head, false, &found);
        }
        const char *last = VFS_LastComponent(rest);
        // Matches the last step of Resolve: "*.tga" is tried in the named archive only. Root
        // members alone qualify, because that step looks up a bare name; "a.tga" is listed as
        // "Game/units/a.tga".
        if (found.names.empty() && last) {
            std::string before(pattern, size_t(last - pattern));
            ListArchive(g_Vfs.mounts[size_t(named)].archive, last, before, true, &found);
        }
    }
    return HandOutNames(found.names, outNames, outCount);
}

// ---------------------------------------------------------------------------
// The game folder on disk

int VFS_ReadLooseFile(const char *path, uint8_t **outBytes, uint32_t *outLength) {
    if (!g_Vfs.ready || !path || !outBytes || !outLength) return -1;
    char full[VFS_DISK_PATH_MAX + 1];
    // Looks in the game folder alone: neither mods nor archives can stand in for the file.
    if (VFS_ResolveOnDisk(g_Vfs.gameDir.c_str(), path, full, sizeof full) != 0) return -1;
    return ReadDiskFile(full, VFS_LOOSE_FILE_MAX, outBytes, outLength);
}

// A missing folder is an empty list and 0. A result of -1 means bad arguments, no successful start
// or no memory. The names come without their folder.
int VFS_ListGameDirFolder(const char *folderName, const char *suffix, char ***outNames, int *outCount) {
    if (outNames) *outNames = nullptr;
    if (outCount) *outCount = 0;
    if (!g_Vfs.ready || !folderName || !suffix || !outNames || !outCount) return -1;
    char folder[VFS_DISK_PATH_MAX + 1];
    std::vector<std::string> paths;
    if (VFS_ResolveOnDisk(g_Vfs.gameDir.c_str(), folderName, folder, sizeof folder) != 0 || !Fs_IsDir(folder) ||
        VFS_ListFolderBySuffix(folder, suffix, &paths) != 0)
        return 0;
    std::vector<std::string> names;
    for (const std::string &p : paths) names.emplace_back(FileNamePart(p.c_str()));
    return HandOutNames(names, outNames, outCount);
}

// ---------------------------------------------------------------------------
// Received map packs while running

static int FindReceived(const char *path) {
    // Only received packs are compared, so a pack from the game's own Maps folder can't be
    // replaced or unmounted by its path.
    for (size_t i = 0; i < g_Vfs.mounts.size(); i++)
        if (g_Vfs.mounts[i].kind == VFS_KIND_RECEIVED && Text_EqualNoCase(g_Vfs.mounts[i].path.c_str(), path))
            return int(i);
    return -1;
}

int VFS_MountMapPack(const char *path) {
    if (!g_Vfs.ready || !path || !path[0]) return -1;
    int old = FindReceived(path);
    // A pack already mounted is dropped and opened again, so its contents are read afresh. If that
    // open fails, the old mount is gone and the call returns -1.
    if (old >= 0) {
        VfsArchive_Close(g_Vfs.mounts[size_t(old)].archive);
        g_Vfs.mounts.erase(g_Vfs.mounts.begin() + old);
    }
    VfsArchive *archive = VfsArchive_Open(path);
    if (!archive) return -1;
    // Inserted before the first mod archive, so mods stay last in the table. Without mods find_if
    // gives the end, and the pack goes there.
    auto at = std::find_if(g_Vfs.mounts.begin(), g_Vfs.mounts.end(),
                           [](const Mount &m) { return m.kind == VFS_KIND_MOD; });
    g_Vfs.mounts.insert(at, Mount{path, VFS_KIND_RECEIVED, archive, false});
    return 0;
}

int VFS_UnmountMapPack(const char *path) {
    if (!g_Vfs.ready || !path) return -1;
    int i = FindReceived(path);
    if (i < 0) return -1;
    // Closed before the erase, which would drop the only pointer to it.
    VfsArchive_Close(g_Vfs.mounts[size_t(i)].archive);
    g_Vfs.mounts.erase(g_Vfs.mounts.begin() + i);
    return 0;
}

// Releases one block, such as the bytes from VFS_ReadFile. A name list needs a call for each name
// and then one for the array.
void VFS_FreeData(void *bytes) { Mem_Free(bytes); }
