// Installs a downloaded mod zip below the mod root and removes it again.
// The zip comes from someone else, so nothing may land outside the root:
// every name passes the path rule, every folder on the way is checked not
// to be a link, files open without following links, and an install either
// puts every file in place or leaves the root as it was.
#include "net/modinstall.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <minizip/unzip.h>

#include "core/text.h"
#include "net/modregistry.h"
#include "net/modsets.h"
#include "platform/fs.h"

namespace {

constexpr size_t kPiece = 64 * 1024;
constexpr uint64_t kMaxListFile = 1048575;
int s_failWriteIn;

// ---- zip over memory ----

struct MemZip {
    const uint8_t *bytes;
    uint64_t length;
    uint64_t pos;
};

voidpf MemOpen(voidpf opaque, const void *, int) { return opaque; }
uLong MemRead(voidpf, voidpf stream, void *buf, uLong size)
{
    auto *m = static_cast<MemZip *>(stream);
    uint64_t left = m->pos < m->length ? m->length - m->pos : 0;
    uLong n = uLong(std::min<uint64_t>(left, size));
    std::memcpy(buf, m->bytes + m->pos, n);
    m->pos += n;
    return n;
}
uLong MemWrite(voidpf, voidpf, const void *, uLong) { return 0; }
ZPOS64_T MemTell(voidpf, voidpf stream) { return static_cast<MemZip *>(stream)->pos; }
long MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto *m = static_cast<MemZip *>(stream);
    uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? m->pos : m->length;
    if (offset > m->length || base > m->length - offset) return -1;
    m->pos = base + offset;
    return 0;
}
int MemClose(voidpf, voidpf) { return 0; }
int MemError(voidpf, voidpf) { return 0; }

unzFile OpenMemZip(MemZip *m)
{
    zlib_filefunc64_def f = {MemOpen, MemRead, MemWrite, MemTell, MemSeek, MemClose, MemError, m};
    return unzOpen2_64("memory", &f);
}

// The current member read whole into memory, at most limit bytes, CRC checked.
bool ReadMember(unzFile zip, uint64_t declared, uint64_t limit, std::string *out)
{
    if (declared > limit || unzOpenCurrentFile(zip) != UNZ_OK) return false;
    out->clear();
    char buf[4096];
    bool ok = true;
    for (;;) {
        int n = unzReadCurrentFile(zip, buf, sizeof buf);
        if (n < 0 || out->size() + size_t(n) > declared) ok = false;
        if (n <= 0 || !ok) break;
        out->append(buf, size_t(n));
    }
    if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
    return ok && out->size() == declared;
}

// ---- paths below the root ----

bool StartsNoCase(const std::string &s, const char *prefix)
{
    return Text_CompareNoCaseN(s.c_str(), prefix, std::strlen(prefix)) == 0;
}

// The full path of a relative path in the rule's spelling: "Mods" and
// "Corvelpack/Presets" take whatever letter case the root already has.
std::string FullPath(const char *root, const std::string &relative)
{
    const char *prefix = StartsNoCase(relative, "Mods/") ? "Mods" :
                         StartsNoCase(relative, "Corvelpack/Presets/") ? "Corvelpack/Presets" : nullptr;
    if (!prefix) return std::string(root) + "/" + relative;
    char found[1100];
    std::string head = std::string(root) + "/" + prefix;
    if (Fs_FindNoCase(root, prefix, found, sizeof found) == 0) head = found;
    return head + relative.substr(std::strlen(prefix));
}

// Checks the folders of root/relative below the root: none may be a link or
// a non-folder. Missing ones are made when make is set (and recorded in
// made, deepest last). false when the path cannot be used.
bool PrepareFolders(const char *root, const std::string &relative, bool make, std::vector<std::string> *made)
{
    std::string full = FullPath(root, relative);
    size_t rootLen = std::strlen(root);
    for (size_t at = full.find('/', rootLen + 1); at != std::string::npos; at = full.find('/', at + 1)) {
        std::string folder = full.substr(0, at);
        struct stat st;
        if (lstat(folder.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return false;
            continue;
        }
        if (errno != ENOENT || !make) return false;
        if (mkdir(folder.c_str(), 0755) != 0) return false;
        if (made) made->push_back(folder);
    }
    return true;
}

// 1 when something (of any kind) is at root/relative, 0 when nothing is, -1
// when it cannot be told.
int Exists(const char *root, const std::string &relative)
{
    if (!PrepareFolders(root, relative, false, nullptr)) {
        // A missing folder means nothing is there; a link or a file in the
        // way makes the path unusable.
        std::string full = FullPath(root, relative);
        for (size_t at = full.find('/', std::strlen(root) + 1); at != std::string::npos; at = full.find('/', at + 1)) {
            struct stat st;
            if (lstat(full.substr(0, at).c_str(), &st) != 0) return errno == ENOENT ? 0 : -1;
            if (!S_ISDIR(st.st_mode)) return -1;
        }
        return -1;
    }
    struct stat st;
    if (lstat(FullPath(root, relative).c_str(), &st) == 0) return 1;
    return errno == ENOENT ? 0 : -1;
}

std::string ListFilePath(const char *id) { return std::string("Mods/") + id + ".registry.txt"; }

// Reads a list file: its "file=" paths in the rule's spelling and the last
// version. false when it cannot be read whole.
bool ReadList(const std::string &full, std::vector<std::string> *files, std::string *version)
{
    int f = open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (f < 0) return false;
    struct stat st;
    std::string text;
    bool ok = fstat(f, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= kMaxListFile;
    if (ok) {
        text.resize(size_t(st.st_size));
        ok = read(f, text.data(), text.size()) == ssize_t(text.size());
    }
    close(f);
    if (!ok) return false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= 416) continue;
        if (line.compare(0, 5, "file=") == 0) {
            char mapped[MODINSTALL_MAX_PATH + 1];
            if (ModInstall_MapZipPath(line.c_str() + 5, mapped, sizeof mapped) == 1 && files) files->push_back(mapped);
        } else if (line.compare(0, 8, "version=") == 0 && version) {
            *version = line.substr(8);
        }
    }
    return true;
}

bool SamePath(const std::string &a, const std::string &b) { return Text_EqualNoCase(a.c_str(), b.c_str()); }

bool Names(const std::vector<std::string> &list, const std::string &path)
{
    for (const std::string &p : list)
        if (SamePath(p, path)) return true;
    return false;
}

// One file to put in place: where it goes and the temporary written first.
struct Placed {
    std::string relative;
    std::string full;
    std::string temp;
};

// Opens a fresh temporary beside target; -1 when it cannot be made.
int OpenTemp(const std::string &target, std::string *temp)
{
    static unsigned s_counter;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[48];
        Text_Format(suffix, sizeof suffix, ".qvpart-%ld-%u", long(getpid()), ++s_counter);
        *temp = target + suffix;
        int f = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (f >= 0) return f;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

bool WriteAll(int f, const void *bytes, size_t n)
{
    const char *p = static_cast<const char *>(bytes);
    while (n > 0) {
        ssize_t w = write(f, p, n);
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

int s_failRenameIn = 0;

// Counts a rename of an install for the test hook; false when this one is to fail.
bool RenameAllowed()
{
    if (s_failRenameIn <= 0) return true;
    return --s_failRenameIn != 0;
}

// Counts a write for the test hook; false when this one is to fail.
bool WriteAllowed()
{
    if (s_failWriteIn <= 0) return true;
    return --s_failWriteIn != 0;
}

// Writes bytes to a temporary beside root/relative. 0, or -1.
int WriteTemp(const char *root, Placed *p, const void *bytes, size_t n, std::vector<std::string> *made)
{
    if (!WriteAllowed() || !PrepareFolders(root, p->relative, true, made)) return -1;
    int f = OpenTemp(p->full, &p->temp);
    if (f < 0) return -1;
    bool ok = WriteAll(f, bytes, n);
    ok = fsync(f) == 0 && ok;
    ok = close(f) == 0 && ok;
    return ok ? 0 : -1;
}

enum { STREAM_OK = 0, STREAM_DAMAGED = -1, STREAM_WRITE = -2 };

// Streams the current zip member into a temporary beside root/relative in
// pieces, never past its declared size, with the CRC checked at the end.
int StreamMember(unzFile zip, uint64_t declared, const char *root, Placed *p, std::vector<std::string> *made)
{
    if (!WriteAllowed() || !PrepareFolders(root, p->relative, true, made)) return STREAM_WRITE;
    int f = OpenTemp(p->full, &p->temp);
    if (f < 0) return STREAM_WRITE;
    int rc = STREAM_OK;
    if (unzOpenCurrentFile(zip) != UNZ_OK) rc = STREAM_DAMAGED;
    std::vector<char> piece(kPiece);
    uint64_t total = 0;
    while (rc == STREAM_OK) {
        int n = unzReadCurrentFile(zip, piece.data(), unsigned(piece.size()));
        if (n < 0 || total + uint64_t(n) > declared) rc = STREAM_DAMAGED;
        if (n <= 0 || rc != STREAM_OK) break;
        if (!WriteAll(f, piece.data(), size_t(n))) rc = STREAM_WRITE;
        total += uint64_t(n);
    }
    if (unzCloseCurrentFile(zip) != UNZ_OK && rc == STREAM_OK) rc = STREAM_DAMAGED;
    if (rc == STREAM_OK && total != declared) rc = STREAM_DAMAGED;
    if (fsync(f) != 0 && rc == STREAM_OK) rc = STREAM_WRITE;
    if (close(f) != 0 && rc == STREAM_OK) rc = STREAM_WRITE;
    return rc;
}

struct Member {
    unz64_file_pos pos;
    uint64_t size;
    std::string relative;
};

// Where the generated mod.kvt goes, "" when the zip holds no set of that id.
std::string FindModSetFile(unzFile zip, const std::vector<Member> &members, const char *modset)
{
    const char *presets = "Corvelpack/Presets/";
    for (const Member &m : members) {
        if (m.relative.compare(0, 19, presets) != 0) continue;
        std::string file = m.relative.substr(19);
        if (file.find('/') != std::string::npos || file.size() <= 5 || !Text_EndsWithNoCase(file.c_str(), ".json"))
            continue;
        std::string text;
        if (unzGoToFilePos64(zip, &m.pos) != UNZ_OK || !ReadMember(zip, m.size, MODSET_MAX_FILE, &text)) continue;
        ModSetEntry e;
        if (ModSets_ParsePreset(text.data(), text.size(), "Mods", &e) != 0 || !Text_EqualNoCase(e.id, modset))
            continue;
        size_t base = file.size() - 5;
        if (file.size() >= 13 && Text_EndsWithNoCase(file.c_str(), ".preset.json")) base = file.size() - 12;
        return presets + file.substr(0, base) + ".mod.kvt";
    }
    for (const Member &m : members) {
        if (m.relative.compare(0, 5, "Mods/") != 0) continue;
        size_t slash = m.relative.find('/', 5);
        if (slash == std::string::npos) continue;
        char id[64];
        ModSets_FolderId(m.relative.c_str() + 5, slash - 5, id, sizeof id);
        if (std::strcmp(id, modset) == 0) return m.relative.substr(0, slash) + "/mod.kvt";
    }
    return "";
}

void RemoveTemps(const std::vector<Placed> &placed, std::vector<std::string> &made)
{
    for (const Placed &p : placed)
        if (!p.temp.empty()) unlink(p.temp.c_str());
    for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());
}

void PruneFolders(const char *modRoot, const std::string &full);

}  // namespace

void ModInstall_FailWriteForTest(int nth) { s_failWriteIn = nth; }
void ModInstall_FailRenameForTest(int nth) { s_failRenameIn = nth; }

int ModInstall_IsModId(const char *id, size_t maxLength)
{
    if (!id || !id[0] || id[0] == '-') return 0;
    size_t n = 0;
    for (; id[n]; ++n)
        if (!((id[n] >= 'a' && id[n] <= 'z') || (id[n] >= '0' && id[n] <= '9') || id[n] == '-')) return 0;
    return n <= maxLength ? 1 : 0;
}

int ModInstall_MapZipPath(const char *name, char *out, size_t size)
{
    if (out && size) out[0] = '\0';
    if (!name) return -1;
    size_t n = std::strlen(name);
    if (n == 0 || n > MODINSTALL_MAX_PATH) return -1;
    std::string s(name);
    std::replace(s.begin(), s.end(), '\\', '/');
    if (s[0] == '/' || s.find(':') != std::string::npos) return -1;
    size_t start = 0;
    while (start < s.size()) {
        size_t slash = s.find('/', start);
        size_t end = slash == std::string::npos ? s.size() : slash;
        std::string part = s.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return -1;
        for (char c : part)
            if ((unsigned char)c < 0x20) return -1;
        if (slash == std::string::npos || slash + 1 == s.size()) break;
        start = slash + 1;
    }
    if (s.back() == '/') return 0;
    std::string prefix;
    if (StartsNoCase(s, "Mods/")) prefix = "Mods/";
    else if (StartsNoCase(s, "Corvelpack/Presets/")) prefix = "Corvelpack/Presets/";
    else return 0;
    std::string rest = s.substr(prefix.size());
    if (rest.empty()) return 0;
    // A planted list file would turn a later removal against another mod.
    if (prefix == "Mods/" && Text_EndsWithNoCase(rest.c_str(), ".registry.txt")) return -1;
    std::string result = prefix + rest;
    if (!out || result.size() + 1 > size) return -1;
    std::memcpy(out, result.c_str(), result.size() + 1);
    return 1;
}

void ModInstall_RemoveFile(const char *modRoot, const char *relative)
{
    if (!modRoot || !relative) return;
    std::string rel = relative;
    if (!PrepareFolders(modRoot, rel, false, nullptr)) return;
    std::string full = FullPath(modRoot, rel);
    struct stat st;
    if (lstat(full.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
    if (unlink(full.c_str()) != 0) return;
    PruneFolders(modRoot, full);
}

namespace {

// Removes the emptied folders above a removed file, up to Mods or
// Corvelpack/Presets.
void PruneFolders(const char *modRoot, const std::string &full)
{
    std::string stopMods = FullPath(modRoot, "Mods/x");
    stopMods.resize(stopMods.size() - 2);
    std::string stopPresets = FullPath(modRoot, "Corvelpack/Presets/x");
    stopPresets.resize(stopPresets.size() - 2);
    size_t rootLen = std::strlen(modRoot);
    for (size_t at = full.rfind('/'); at != std::string::npos && at > rootLen; at = full.rfind('/', at - 1)) {
        std::string folder = full.substr(0, at);
        if (folder == stopMods || folder == stopPresets || rmdir(folder.c_str()) != 0) break;
    }
}

// The files that the other mods' lists (all but id's) name.
std::vector<std::string> OtherModsFiles(const char *modRoot, const char *id)
{
    struct Ctx {
        std::vector<std::string> names;
    } ctx;
    std::string modsDir = FullPath(modRoot, "Mods/x");
    modsDir.resize(modsDir.size() - 2);
    Fs_ListDir(
        modsDir.c_str(),
        [](void *c, const char *name, bool isDir) {
            if (!isDir) static_cast<Ctx *>(c)->names.push_back(name);
            return 0;
        },
        &ctx);
    std::string own = std::string(id) + ".registry.txt";
    std::vector<std::string> others;
    for (const std::string &name : ctx.names) {
        if (name.size() <= 13 || name.compare(name.size() - 13, 13, ".registry.txt") != 0 || name == own) continue;
        ReadList(modsDir + "/" + name, &others, nullptr);
    }
    return others;
}

// A file of the version in place, moved aside during an upgrade.
struct Aside {
    std::string relative;
    std::string full;
    std::string backup;
};

void PutBack(std::vector<Aside> &aside)
{
    for (auto it = aside.rbegin(); it != aside.rend(); ++it) rename(it->backup.c_str(), it->full.c_str());
    aside.clear();
}

}  // namespace

int ModInstall_GetInstalledVersion(const char *modRoot, const char *id, char *out, size_t size)
{
    if (out && size) out[0] = '\0';
    if (!modRoot || !ModInstall_IsModId(id, 47)) return 0;
    std::string version;
    std::string rel = ListFilePath(id);
    if (!PrepareFolders(modRoot, rel, false, nullptr) || !ReadList(FullPath(modRoot, rel), nullptr, &version))
        return 0;
    Text_Copy(out, size, version.c_str());
    return 1;
}

int ModInstall_Remove(const char *modRoot, const char *id, char *out, size_t size)
{
    Text_Clear(out, size);
    if (!modRoot || !ModInstall_IsModId(id, 47)) {
        Text_Format(out, size, "%s was not installed from the registry.", id ? id : "");
        return -1;
    }
    std::string rel = ListFilePath(id);
    std::vector<std::string> mine;
    if (!PrepareFolders(modRoot, rel, false, nullptr) || !ReadList(FullPath(modRoot, rel), &mine, nullptr)) {
        Text_Format(out, size, "%s was not installed from the registry.", id);
        return -1;
    }
    std::vector<std::string> others = OtherModsFiles(modRoot, id);
    for (const std::string &path : mine)
        if (!Names(others, path)) ModInstall_RemoveFile(modRoot, path.c_str());
    if (unlink(FullPath(modRoot, rel).c_str()) != 0) {
        Text_Format(out, size, "Could not remove the list of %s's files.", id);
        return -1;
    }
    return 0;
}

int ModInstall_FromZip(const char *modRoot, const ModRegistryEntry *entry, const void *bytes, size_t length,
                       char *out, size_t size)
{
    Text_Clear(out, size);
    if (!modRoot || !entry || !ModInstall_IsModId(entry->id, 47)) {
        Text_Copy(out, size, "That mod cannot be installed.");
        return -1;
    }
    const char *name = entry->name;
    MemZip mem = {static_cast<const uint8_t *>(bytes), bytes ? length : 0, 0};
    unzFile zip = bytes ? OpenMemZip(&mem) : nullptr;
    if (!zip) {
        Text_Format(out, size, "The download of %s is not a zip.", name);
        return -1;
    }
    auto fail = [&](int rc) {
        unzClose(zip);
        return rc;
    };
    unz_global_info64 gi;
    if (unzGetGlobalInfo64(zip, &gi) != UNZ_OK || gi.number_entry < 1 || gi.number_entry > MODINSTALL_MAX_FILES) {
        Text_Format(out, size, "The download of %s holds no files or too many.", name);
        return fail(-1);
    }

    // Collect what to write; nothing is written before every name passed.
    std::vector<Member> members;
    uint64_t total = 0;
    int rc = unzGoToFirstFile(zip);
    for (uint64_t i = 0; i < gi.number_entry; ++i) {
        unz_file_info64 info;
        char zipName[MODINSTALL_MAX_PATH + 2];
        if (rc != UNZ_OK || unzGetCurrentFileInfo64(zip, &info, zipName, sizeof zipName, nullptr, 0, nullptr, 0) != UNZ_OK) {
            Text_Format(out, size, "The download of %s is a damaged zip.", name);
            return fail(-1);
        }
        // A name longer than the buffer arrives cut; the rule refuses it by length.
        if (info.size_filename >= sizeof zipName) zipName[sizeof zipName - 1] = 'x';
        char mapped[MODINSTALL_MAX_PATH + 1];
        int m = info.size_filename > MODINSTALL_MAX_PATH ? -1 : ModInstall_MapZipPath(zipName, mapped, sizeof mapped);
        if (m < 0) {
            std::string shown(zipName, std::min<size_t>(info.size_filename, MODINSTALL_MAX_PATH));
            for (char &c : shown)
                if ((unsigned char)c < 0x20 || c == 0x7f) c = '?';
            Text_Format(out, size,
                        "The download of %s holds a file that would land outside the game folder (%s). It was not "
                        "installed.",
                        name, shown.c_str());
            return fail(-1);
        }
        bool folder = (info.external_fa & 0x10) != 0;
        if (m == 1 && !folder) {
            total += info.uncompressed_size;
            if (info.uncompressed_size > MODINSTALL_MAX_UNPACKED || total > MODINSTALL_MAX_UNPACKED) {
                Text_Format(out, size, "The download of %s unpacks larger than a mod should.", name);
                return fail(-1);
            }
            bool dup = false;
            for (const Member &o : members) dup = dup || SamePath(o.relative, mapped);
            if (!dup) {
                Member mm;
                unzGetFilePos64(zip, &mm.pos);
                mm.size = info.uncompressed_size;
                mm.relative = mapped;
                members.push_back(mm);
            }
        }
        rc = unzGoToNextFile(zip);
    }
    std::string kvtPath = members.empty() ? "" : FindModSetFile(zip, members, entry->modset);
    if (kvtPath.empty()) {
        Text_Format(out, size, "The download of %s has no mod set %s in it.", name, entry->modset);
        return fail(-1);
    }

    // This id's own earlier list names what it may replace.
    std::string listRel = ListFilePath(entry->id);
    std::vector<std::string> ownFiles;
    int listThere = Exists(modRoot, listRel);
    if (listThere == 1) ReadList(FullPath(modRoot, listRel), &ownFiles, nullptr);
    std::vector<Placed> placed;
    for (const Member &m : members)
        if (!SamePath(m.relative, kvtPath)) placed.push_back({m.relative, FullPath(modRoot, m.relative), ""});
    placed.push_back({kvtPath, FullPath(modRoot, kvtPath), ""});
    for (const Placed &p : placed) {
        int there = Exists(modRoot, p.relative);
        if (there != 0 && !(there == 1 && Names(ownFiles, p.relative))) {
            Text_Format(out, size, "The download of %s would replace %s, which it did not bring. It was not installed.",
                        name, p.relative.c_str());
            return fail(-1);
        }
    }
    if (listThere < 0) {
        Text_Format(out, size, "Could not write the list of %s's files.", name);
        return fail(-1);
    }

    std::vector<std::string> made;
    auto rollBack = [&](int result) {
        RemoveTemps(placed, made);
        return fail(result);
    };
    size_t written = 0;
    for (const Member &m : members) {
        if (SamePath(m.relative, kvtPath)) continue;
        Placed &p = placed[written++];
        int srt = unzGoToFilePos64(zip, &m.pos) == UNZ_OK ? StreamMember(zip, m.size, modRoot, &p, &made)
                                                          : STREAM_DAMAGED;
        if (srt == STREAM_DAMAGED) {
            Text_Format(out, size, "The download of %s is a damaged zip.", name);
            return rollBack(-1);
        }
        if (srt != STREAM_OK) {
            Text_Format(out, size, "Could not write %s into the game folder.", p.relative.c_str());
            return rollBack(-1);
        }
    }
    char kvt[512];
    int kvtLen = Text_Format(kvt, sizeof kvt, "[MOD]\n{\nname=%s;\nversion=%s;\nfingerprint=%016" PRIx64 ";\n}\n",
                             entry->name, entry->version, entry->fingerprint);
    Placed &kp = placed.back();
    if (kvtLen < 0 || WriteTemp(modRoot, &kp, kvt, std::min<size_t>(size_t(kvtLen), sizeof kvt - 1), &made) != 0) {
        Text_Format(out, size, "Could not write %s into the game folder.", kp.relative.c_str());
        return rollBack(-1);
    }
    std::string list = "# Installed from the Quorvane mod registry. Removing it deletes these files.\n";
    list += std::string("id=") + entry->id + "\nversion=" + entry->version + "\n";
    for (const Placed &p : placed) list += "file=" + p.relative + "\n";
    Placed lp = {listRel, FullPath(modRoot, listRel), ""};
    placed.push_back(lp);
    if (WriteTemp(modRoot, &placed.back(), list.data(), list.size(), &made) != 0) {
        Text_Format(out, size, "Could not write the list of %s's files.", name);
        return rollBack(-1);
    }
    // An upgrade replaces the version in place as a whole: its files step
    // aside first (each renamed beside itself), so that a failure puts every
    // one of them back, and success leaves none of them behind. A file that
    // another mod lists too stays where it is unless the new version brings it.
    std::vector<std::string> others = ownFiles.empty() ? std::vector<std::string>() : OtherModsFiles(modRoot, entry->id);
    std::vector<Aside> aside;
    for (const std::string &old : ownFiles) {
        bool brought = false;
        for (const Placed &p : placed) brought = brought || SamePath(p.relative, old);
        if ((!brought && Names(others, old)) || !PrepareFolders(modRoot, old, false, nullptr)) continue;
        std::string full = FullPath(modRoot, old);
        struct stat st;
        if (lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        std::string backup;
        int f = OpenTemp(full, &backup);
        if (f >= 0) close(f);
        if (f < 0 || !RenameAllowed() || rename(full.c_str(), backup.c_str()) != 0) {
            if (f >= 0) unlink(backup.c_str());
            PutBack(aside);
            Text_Format(out, size, "Could not replace %s, so %s stays as it was.", old.c_str(), name);
            return rollBack(-1);
        }
        aside.push_back({old, full, backup});
    }
    // Every file is whole: put them in place, the list last.
    for (size_t i = 0; i < placed.size(); ++i) {
        if (!RenameAllowed() || rename(placed[i].temp.c_str(), placed[i].full.c_str()) != 0) {
            for (size_t j = 0; j < i; ++j) ModInstall_RemoveFile(modRoot, placed[j].relative.c_str());
            for (size_t j = 0; j < i; ++j) placed[j].temp.clear();
            PutBack(aside);
            Text_Format(out, size, "Could not write %s into the game folder.", placed[i].relative.c_str());
            return rollBack(-1);
        }
        placed[i].temp.clear();
    }
    for (const Aside &a : aside) {
        unlink(a.backup.c_str());
        PruneFolders(modRoot, a.full);
    }
    unzClose(zip);
    return 0;
}
