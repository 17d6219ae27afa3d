// Installs a downloaded mod zip below the mod root and removes it again.
// The zip comes from someone else, so nothing may land outside the root:
// every name passes the path rule, every folder on the way is checked not
// to be a link, files open without following links, and an install either
// puts every file in place or leaves the root as it was, also when the
// process is killed part-way (the next start finishes or undoes the change
// by its journal).
#include "net/modinstall.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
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
void Step();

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
        Step();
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

// Reads a plain file (not through a link) of at most limit bytes whole.
bool ReadSmallFile(const std::string &full, uint64_t limit, std::string *text)
{
    int f = open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (f < 0) return false;
    struct stat st;
    bool ok = fstat(f, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= limit;
    if (ok) {
        text->resize(size_t(st.st_size));
        ok = read(f, text->data(), text->size()) == ssize_t(text->size());
    }
    close(f);
    return ok;
}

// Reads a list file: its "file=" paths in the rule's spelling and the last
// version. false when it cannot be read whole.
bool ReadList(const std::string &full, std::vector<std::string> *files, std::string *version)
{
    std::string text;
    if (!ReadSmallFile(full, kMaxListFile, &text)) return false;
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

// A test may stop the process (SIGSTOP) just before the nth change to the
// disk from now on, to kill it there; 0 never stops.
int s_stopAt = 0;

// Called before every change an install, an upgrade or their recovery makes
// to the disk: each folder made or removed, file created, piece written,
// rename and removal.
void Step()
{
    if (s_stopAt > 0 && --s_stopAt == 0) raise(SIGSTOP);
}

bool LExists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Creates a file that must not exist yet, without following a link.
int CreateNew(const std::string &path)
{
    Step();
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

// A temporary's name beside target: ".qvpart-<pid>-<n>", n counting up over
// the run until nothing of that name is there.
std::string FreeSuffix(const std::string &target)
{
    static unsigned s_counter;
    for (;;) {
        char suffix[48];
        Text_Format(suffix, sizeof suffix, ".qvpart-%ld-%u", long(getpid()), ++s_counter);
        if (!LExists(target + suffix)) return suffix;
    }
}

// 1 when name ends in a temporary's suffix, with the pid that made it.
bool TempSuffixPid(const char *name, long *pid)
{
    const char *at = std::strstr(name, ".qvpart-");
    if (!at) return false;
    const char *p = at + 8;
    long v = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9' && digits < 10; ++p, ++digits) v = v * 10 + (*p - '0');
    if (digits == 0 || *p != '-') return false;
    ++p;
    int more = 0;
    for (; *p >= '0' && *p <= '9' && more < 10; ++p) ++more;
    if (more == 0 || *p != '\0') return TempSuffixPid(at + 1, pid);
    *pid = v;
    return true;
}

bool IsTempSuffix(const std::string &s)
{
    long pid;
    return s.compare(0, 8, ".qvpart-") == 0 && TempSuffixPid(s.c_str(), &pid) && s.find('.', 1) == std::string::npos;
}

bool WriteAll(int f, const void *bytes, size_t n)
{
    const char *p = static_cast<const char *>(bytes);
    while (n > 0) {
        Step();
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

bool Rename(const std::string &from, const std::string &to)
{
    Step();
    return rename(from.c_str(), to.c_str()) == 0;
}

bool Unlink(const std::string &path)
{
    Step();
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

// Flushes the folder holding path, so that a rename in it lasts.
void SyncFolderOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    int d = open(path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) return;
    fsync(d);
    close(d);
}

// Writes bytes to the new file path (which must not exist), flushed to disk.
int WriteNew(const std::string &path, const void *bytes, size_t n)
{
    int f = CreateNew(path);
    if (f < 0) return -1;
    bool ok = WriteAll(f, bytes, n);
    ok = fsync(f) == 0 && ok;
    ok = close(f) == 0 && ok;
    return ok ? 0 : -1;
}

enum { STREAM_OK = 0, STREAM_DAMAGED = -1, STREAM_WRITE = -2 };

// Streams the current zip member into the new file path in pieces, never
// past its declared size, with the CRC checked at the end.
int StreamMember(unzFile zip, uint64_t declared, const std::string &path)
{
    int f = CreateNew(path);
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

// The folder "Mods" or "Corvelpack/Presets" in the root's letter case.
std::string TopFolder(const char *root, const char *relative)
{
    std::string full = FullPath(root, std::string(relative) + "/x");
    full.resize(full.size() - 2);
    return full;
}

void PruneFolders(const char *modRoot, const std::string &full);

// The names of the files (not folders) in a folder.
std::vector<std::string> FilesIn(const std::string &folder)
{
    std::vector<std::string> names;
    Fs_ListDir(
        folder.c_str(),
        [](void *c, const char *name, bool isDir) {
            if (!isDir) static_cast<std::vector<std::string> *>(c)->push_back(name);
            return 0;
        },
        &names);
    return names;
}

// ---- the change in progress ----
//
// An install or upgrade first writes its plan beside the mod, in
// Mods/<id>.registry.journal: every file it puts in place with the
// temporary it writes first and, where an older file of the mod is there,
// the name that older file steps aside to; every older file that goes; and
// the folders it makes. "state=prepare" while the temporaries are written
// (undoing it loses nothing of the version in place), "state=swap" once
// every one of them is whole (from then on the change is finished), and
// "state=undo" when putting them in place failed. Each step of finishing or
// undoing can be done again, so a change cut off at any point, its recovery
// included, is finished or undone by the next start or mod command.
//
// A removal writes "state=remove" before it deletes anything: from then on
// it is finished, by the list file that stays until every file only it
// names is gone (the next start deletes those still there, then the list).

enum { CHANGE_PREPARE = 0, CHANGE_SWAP = 1, CHANGE_UNDO = 2, CHANGE_REMOVE = 3 };
const char *const kStateNames[] = {"prepare", "swap", "undo", "remove"};
constexpr const char *kJournalEnd = ".registry.journal";
constexpr uint64_t kMaxJournal = 4u << 20;

struct Put {
    std::string relative;  // in the path rule's spelling
    std::string temp;      // suffix of the temporary
    std::string backup;    // suffix the older file steps aside to; "" when none is there
};

struct Drop {
    std::string relative;
    std::string backup;
};

struct Change {
    std::string id, name, version;
    int state = CHANGE_PREPARE;
    std::vector<std::string> dirs;  // made folders below the root, as spelled there, shallowest first
    std::vector<Put> puts;          // the list file last
    std::vector<Drop> drops;
};

std::string JournalRel(const std::string &id) { return "Mods/" + id + kJournalEnd; }

// A folder the journal names: below the root, in Mods or Corvelpack, no
// part empty, "." or "..".
bool IsChangeFolder(const std::string &rel)
{
    if (rel.empty() || rel[0] == '/' || rel.find(':') != std::string::npos || rel.find('\\') != std::string::npos)
        return false;
    std::string first = rel.substr(0, rel.find('/'));
    if (!Text_EqualNoCase(first.c_str(), "Mods") && !Text_EqualNoCase(first.c_str(), "Corvelpack")) return false;
    size_t start = 0;
    for (;;) {
        size_t slash = rel.find('/', start);
        std::string part = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        for (char c : part)
            if ((unsigned char)c < 0x20) return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

bool WriteJournal(const char *root, const Change &c)
{
    std::string text = "# A change of this mod in progress: the next start finishes or undoes it.\n";
    text += "id=" + c.id + "\nname=" + c.name + "\nversion=" + c.version + "\nstate=" + kStateNames[c.state] + "\n";
    for (const std::string &d : c.dirs) text += "dir=" + d + "\n";
    for (size_t i = 0; i + 1 < c.puts.size(); ++i)
        text += "put=" + c.puts[i].temp + "|" + c.puts[i].backup + "|" + c.puts[i].relative + "\n";
    for (const Drop &d : c.drops) text += "drop=" + d.backup + "|" + d.relative + "\n";
    if (!c.puts.empty()) text += "list=" + c.puts.back().temp + "|" + c.puts.back().backup + "\n";
    std::string full = FullPath(root, JournalRel(c.id));
    std::string temp = full + FreeSuffix(full);
    if (WriteNew(temp, text.data(), text.size()) != 0 || !Rename(temp, full)) {
        unlink(temp.c_str());
        return false;
    }
    SyncFolderOf(full);
    return true;
}

// Splits "a|b|rest" into n - 1 fields and the rest.
bool SplitBars(const std::string &s, int n, std::string *out)
{
    size_t at = 0;
    for (int i = 0; i + 1 < n; ++i) {
        size_t bar = s.find('|', at);
        if (bar == std::string::npos) return false;
        out[i] = s.substr(at, bar - at);
        at = bar + 1;
    }
    out[n - 1] = s.substr(at);
    return true;
}

bool ReadJournal(const std::string &full, const std::string &id, Change *c)
{
    std::string text;
    if (!ReadSmallFile(full, kMaxJournal, &text)) return false;
    *c = Change();
    c->id = id;
    bool idSeen = false, stateSeen = false, listSeen = false;
    Put list;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) return false;  // cut short: not a whole journal
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        std::string v[3];
        char mapped[MODINSTALL_MAX_PATH + 1];
        if (line.compare(0, 3, "id=") == 0) {
            idSeen = line.substr(3) == id;
        } else if (line.compare(0, 5, "name=") == 0) {
            c->name = line.substr(5);
        } else if (line.compare(0, 8, "version=") == 0) {
            c->version = line.substr(8);
        } else if (line.compare(0, 6, "state=") == 0) {
            for (int s = 0; s < 4; ++s)
                if (line.substr(6) == kStateNames[s]) c->state = s, stateSeen = true;
        } else if (line.compare(0, 4, "dir=") == 0) {
            if (!IsChangeFolder(line.substr(4))) return false;
            c->dirs.push_back(line.substr(4));
        } else if (line.compare(0, 4, "put=") == 0) {
            if (!SplitBars(line.substr(4), 3, v) || !IsTempSuffix(v[0]) || (!v[1].empty() && !IsTempSuffix(v[1])) ||
                ModInstall_MapZipPath(v[2].c_str(), mapped, sizeof mapped) != 1 || v[2] != mapped)
                return false;
            c->puts.push_back({v[2], v[0], v[1]});
        } else if (line.compare(0, 5, "drop=") == 0) {
            if (!SplitBars(line.substr(5), 2, v) || !IsTempSuffix(v[0]) ||
                ModInstall_MapZipPath(v[1].c_str(), mapped, sizeof mapped) != 1 || v[1] != mapped)
                return false;
            c->drops.push_back({v[1], v[0]});
        } else if (line.compare(0, 5, "list=") == 0) {
            if (!SplitBars(line.substr(5), 2, v) || !IsTempSuffix(v[0]) || (!v[1].empty() && !IsTempSuffix(v[1])))
                return false;
            list = {ListFilePath(id.c_str()), v[0], v[1]};
            listSeen = true;
        }
    }
    if (!idSeen || !stateSeen || (!listSeen && c->state != CHANGE_REMOVE)) return false;
    if (listSeen) c->puts.push_back(list);
    return true;
}

// What failed while finishing a change: the file, and whether it was an
// older file stepping aside.
struct ChangeFault {
    std::string relative;
    bool aside = false;
};

// Finishes a change whose new files are whole: the older files step aside,
// the new ones take their places (the list last), and only then are the
// older ones deleted. false (with the fault) when a file could not be put
// in place; the change can then still be undone.
bool Finish(const char *root, const Change &c, ChangeFault *fault)
{
    for (const Drop &d : c.drops) {
        if (!PrepareFolders(root, d.relative, false, nullptr)) continue;
        std::string full = FullPath(root, d.relative);
        if (LExists(full) && !LExists(full + d.backup) && (!RenameAllowed() || !Rename(full, full + d.backup))) {
            *fault = {d.relative, true};
            return false;
        }
    }
    for (const Put &p : c.puts) {
        std::string full = FullPath(root, p.relative);
        if (!PrepareFolders(root, p.relative, false, nullptr)) {
            *fault = {p.relative, false};
            return false;
        }
        if (LExists(full + p.temp)) {
            if (!p.backup.empty() && LExists(full) && !LExists(full + p.backup) &&
                (!RenameAllowed() || !Rename(full, full + p.backup))) {
                *fault = {p.relative, true};
                return false;
            }
            if (!RenameAllowed() || !Rename(full + p.temp, full)) {
                *fault = {p.relative, false};
                return false;
            }
        } else if (!LExists(full)) {
            *fault = {p.relative, false};
            return false;
        }
    }
    // Every new file is in place: the older ones go.
    for (const Put &p : c.puts)
        if (!p.backup.empty() && LExists(FullPath(root, p.relative) + p.backup))
            Unlink(FullPath(root, p.relative) + p.backup);
    for (const Drop &d : c.drops) {
        if (!PrepareFolders(root, d.relative, false, nullptr)) continue;
        std::string full = FullPath(root, d.relative);
        if (LExists(full + d.backup)) Unlink(full + d.backup);
        // Also when the older file went before a cut: its folder may not have.
        PruneFolders(root, full);
    }
    return true;
}

// Undoes a change: temporaries deleted, older files back in their places,
// new files that had no older one deleted (only once they may have been put
// in place, in "undo"), the folders it made removed, the journal last.
// false when an older file could not be put back.
bool Undo(const char *root, const Change &c)
{
    bool ok = true;
    for (auto it = c.puts.rbegin(); it != c.puts.rend(); ++it) {
        if (!PrepareFolders(root, it->relative, false, nullptr)) continue;
        std::string full = FullPath(root, it->relative);
        if (!it->backup.empty() && LExists(full + it->backup)) {
            ok = Rename(full + it->backup, full) && ok;
            if (LExists(full + it->temp)) Unlink(full + it->temp);
        } else if (LExists(full + it->temp)) {
            Unlink(full + it->temp);
        } else if (it->backup.empty() && c.state == CHANGE_UNDO && LExists(full)) {
            Unlink(full);
        }
    }
    for (const Drop &d : c.drops) {
        if (!PrepareFolders(root, d.relative, false, nullptr)) continue;
        std::string full = FullPath(root, d.relative);
        if (LExists(full + d.backup)) ok = Rename(full + d.backup, full) && ok;
    }
    if (!ok) return false;
    std::string rootText = root;
    auto removeFolders = [&] {
        for (auto it = c.dirs.rbegin(); it != c.dirs.rend(); ++it) {
            std::string full = rootText + "/" + *it;
            struct stat st;
            if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                Step();
                rmdir(full.c_str());
            }
        }
    };
    // The folders first (the journal's own stays while it is in it), then
    // the journal, then its folder when the change made that too.
    removeFolders();
    if (!Unlink(FullPath(root, JournalRel(c.id)))) return false;
    removeFolders();
    return true;
}

bool FinishRemoval(const char *root, const std::string &id);

// Holds the mod root for one change at a time, across processes; a killed
// holder lets go with its process. false only when another holds it: a
// file system without locks does not stop a change.
struct RootLock {
    int fd = -1;
    bool Take(const char *root)
    {
        fd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        bool busy = errno == EWOULDBLOCK;
        close(fd);
        fd = -1;
        return !busy;
    }
    ~RootLock()
    {
        if (fd >= 0) close(fd);
    }
};

// Deletes the temporaries that no running process writes any more: those
// of installs cut off before they kept a journal.
void SweepTemps(const std::string &folder, int depth)
{
    if (depth > 16) return;
    DIR *d = opendir(folder.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
    for (const std::string &name : names) {
        std::string full = folder + "/" + name;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            SweepTemps(full, depth + 1);
            continue;
        }
        long pid;
        if (!S_ISREG(st.st_mode) || !TempSuffixPid(name.c_str(), &pid)) continue;
        if (pid == long(getpid()) || (pid > 0 && (kill(pid_t(pid), 0) == 0 || errno != ESRCH))) continue;
        Unlink(full);
    }
}

// Finishes or undoes every change left in the root; the caller holds the
// lock. The count of changes dealt with, or -1 with a sentence when one
// could not be.
int RecoverLocked(const char *root, char *out, size_t size)
{
    std::string mods = TopFolder(root, "Mods");
    std::vector<std::string> names = FilesIn(mods);
    std::sort(names.begin(), names.end());
    int dealt = 0, result = 0;
    const size_t endLen = std::strlen(kJournalEnd);
    for (const std::string &name : names) {
        if (name.size() <= endLen || name.compare(name.size() - endLen, endLen, kJournalEnd) != 0) continue;
        std::string id = name.substr(0, name.size() - endLen);
        if (!ModInstall_IsModId(id.c_str(), 47)) continue;
        Change c;
        if (!ReadJournal(mods + "/" + name, id, &c)) {
            // Journals are renamed into place whole; one that does not read
            // names nothing that can be trusted.
            Unlink(mods + "/" + name);
            continue;
        }
        ++dealt;
        if (c.state == CHANGE_REMOVE) {
            if (FinishRemoval(root, id)) {
                Text_Format(out, size, "The removal of %s was cut off; it is finished now.", id.c_str());
            } else {
                Text_Format(out, size, "The removal of %s was cut off and could not be finished; it is tried again "
                                       "at the next start.", id.c_str());
                result = -1;
            }
            continue;
        }
        char label[80];
        ModSets_FormatLabel(c.name.c_str(), c.version.c_str(), label, sizeof label);
        ChangeFault fault;
        if (c.state == CHANGE_SWAP && Finish(root, c, &fault)) {
            Unlink(mods + "/" + name);
            Text_Format(out, size, "The install of %s was cut off; it is finished now.", label);
            continue;
        }
        if (c.state == CHANGE_SWAP) {
            c.state = CHANGE_UNDO;
            WriteJournal(root, c);
        }
        if (Undo(root, c)) {
            Text_Format(out, size, "The install of %s was cut off; it is undone, and what was there before is back.",
                        label);
        } else {
            Text_Format(out, size, "The install of %s was cut off and could not be undone; it is tried again at the "
                                   "next start.", label);
            result = -1;
        }
    }
    SweepTemps(mods, 0);
    SweepTemps(TopFolder(root, "Corvelpack/Presets"), 0);
    return result < 0 ? -1 : dealt;
}

constexpr const char *kBusy = "Another Quorvane is changing the mods in %s. Try again when it is done.";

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

}  // namespace

void ModInstall_FailWriteForTest(int nth) { s_failWriteIn = nth; }
void ModInstall_FailRenameForTest(int nth) { s_failRenameIn = nth; }
void ModInstall_StopAtStepForTest(int nth) { s_stopAt = nth; }

int ModInstall_IsModId(const char *id, size_t maxLength)
{
    if (!id || !id[0] || id[0] == '-') return 0;
    size_t n = 0;
    for (; id[n]; ++n)
        if (!((id[n] >= 'a' && id[n] <= 'z') || (id[n] >= '0' && id[n] <= '9') || id[n] == '-')) return 0;
    return n <= maxLength ? 1 : 0;
}

namespace {

// The path rule; record is set when a name is refused only for being one of
// the names the installer keeps for its own records.
int MapPath(const char *name, char *out, size_t size, bool *record)
{
    *record = false;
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
    // A planted list file would turn a later removal against another mod,
    // and a planted journal the next start's recovery.
    if (prefix == "Mods/" && (Text_EndsWithNoCase(rest.c_str(), ".registry.txt") ||
                              Text_EndsWithNoCase(rest.c_str(), kJournalEnd))) {
        *record = true;
        return -1;
    }
    std::string result = prefix + rest;
    if (!out || result.size() + 1 > size) return -1;
    std::memcpy(out, result.c_str(), result.size() + 1);
    return 1;
}

}  // namespace

int ModInstall_MapZipPath(const char *name, char *out, size_t size)
{
    bool record;
    return MapPath(name, out, size, &record);
}

void ModInstall_RemoveFile(const char *modRoot, const char *relative)
{
    if (!modRoot || !relative) return;
    std::string rel = relative;
    if (!PrepareFolders(modRoot, rel, false, nullptr)) return;
    std::string full = FullPath(modRoot, rel);
    struct stat st;
    if (lstat(full.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return;
        Step();
        if (unlink(full.c_str()) != 0) return;
    } else if (errno != ENOENT) {
        return;
    }
    // Also when the file went before: a removal cut off between the file
    // and its folder is finished alike.
    PruneFolders(modRoot, full);
}

namespace {

// Removes the emptied folders above a removed file, up to Mods or
// Corvelpack/Presets.
void PruneFolders(const char *modRoot, const std::string &full)
{
    std::string stopMods = TopFolder(modRoot, "Mods");
    std::string stopPresets = TopFolder(modRoot, "Corvelpack/Presets");
    size_t rootLen = std::strlen(modRoot);
    for (size_t at = full.rfind('/'); at != std::string::npos && at > rootLen; at = full.rfind('/', at - 1)) {
        std::string folder = full.substr(0, at);
        if (folder == stopMods || folder == stopPresets) break;
        Step();
        if (rmdir(folder.c_str()) != 0) break;
    }
}

// The files that the other mods' lists (all but id's) name.
std::vector<std::string> OtherModsFiles(const char *modRoot, const char *id)
{
    std::string modsDir = TopFolder(modRoot, "Mods");
    std::string own = std::string(id) + ".registry.txt";
    std::vector<std::string> others;
    for (const std::string &name : FilesIn(modsDir)) {
        if (name.size() <= 13 || name.compare(name.size() - 13, 13, ".registry.txt") != 0 || name == own) continue;
        ReadList(modsDir + "/" + name, &others, nullptr);
    }
    return others;
}

// Removes the files that only id's list names, then the list, then the
// journal of the removal; each step can be done again. false when the list
// could not be removed (the journal then stays, to try again).
bool FinishRemoval(const char *root, const std::string &id)
{
    std::string rel = ListFilePath(id.c_str());
    std::vector<std::string> mine;
    if (PrepareFolders(root, rel, false, nullptr) && ReadList(FullPath(root, rel), &mine, nullptr)) {
        std::vector<std::string> others = OtherModsFiles(root, id.c_str());
        for (const std::string &path : mine)
            if (!Names(others, path)) ModInstall_RemoveFile(root, path.c_str());
        if (!Unlink(FullPath(root, rel))) return false;
    }
    Unlink(FullPath(root, JournalRel(id)));
    return true;
}

// What stands in the way of writing root/relative, for a refusal: a link
// on the way (or the file itself being one), else the thing in its place.
std::string InTheWay(const char *root, const std::string &relative, bool *isLink)
{
    std::string full = FullPath(root, relative);
    size_t rootLen = std::strlen(root);
    *isLink = false;
    for (size_t at = full.find('/', rootLen + 1);; at = full.find('/', at + 1)) {
        std::string part = at == std::string::npos ? full : full.substr(0, at);
        struct stat st;
        if (lstat(part.c_str(), &st) != 0) break;
        if (S_ISLNK(st.st_mode)) {
            *isLink = true;
            return part.substr(rootLen + 1);
        }
        if (!S_ISDIR(st.st_mode) || at == std::string::npos) return part.substr(rootLen + 1);
    }
    return relative;
}

// The first part of root/relative below "Mods" or "Corvelpack/Presets"
// that is not there as spelled but is there in another letter case, as the
// mod sets would read it: its path relative to the root as spelled there, or
// "" when every part is there as spelled or is not there at all.
std::string CaseTwin(const char *root, const std::string &relative)
{
    const char *top = StartsNoCase(relative, "Mods/") ? "Mods" : "Corvelpack/Presets";
    std::string folder = TopFolder(root, top);
    const size_t rootLen = std::strlen(root);
    for (size_t start = std::strlen(top) + 1;;) {
        size_t slash = relative.find('/', start);
        std::string part = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        std::string path = folder + "/" + part;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            struct Look {
                const std::string *part;
                std::string found;
            } look = {&part, ""};
            Fs_ListDir(
                folder.c_str(),
                [](void *c, const char *name, bool) {
                    auto *l = static_cast<Look *>(c);
                    if (l->found.empty() && Text_EqualNoCase(name, l->part->c_str())) l->found = name;
                    return 0;
                },
                &look);
            return look.found.empty() ? "" : (folder + "/" + look.found).substr(rootLen + 1);
        }
        // A link or a file in the way is refused by the checks after this.
        if (slash == std::string::npos || !S_ISDIR(st.st_mode)) return "";
        folder = path;
        start = slash + 1;
    }
}

// true when path, or a file below the folder path, is on the list.
bool NamesOrHolds(const std::vector<std::string> &list, const std::string &path)
{
    for (const std::string &p : list)
        if (SamePath(p, path) ||
            (p.size() > path.size() && p[path.size()] == '/' && SamePath(p.substr(0, path.size()), path)))
            return true;
    return false;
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

int ModInstall_Recover(const char *modRoot, char *out, size_t size)
{
    Text_Clear(out, size);
    if (!modRoot) return 0;
    RootLock lock;
    // A change another process is making is that process's to finish.
    if (!lock.Take(modRoot)) return 0;
    return RecoverLocked(modRoot, out, size);
}

int ModInstall_Remove(const char *modRoot, const char *id, char *out, size_t size)
{
    Text_Clear(out, size);
    if (!modRoot || !ModInstall_IsModId(id, 47)) {
        Text_Format(out, size, "%s was not installed from the registry.", id ? id : "");
        return -1;
    }
    RootLock lock;
    if (!lock.Take(modRoot)) {
        Text_Format(out, size, kBusy, modRoot);
        return -1;
    }
    char note[400];
    if (RecoverLocked(modRoot, note, sizeof note) < 0) {
        Text_Copy(out, size, note);
        return -1;
    }
    std::string rel = ListFilePath(id);
    std::string version;
    if (!PrepareFolders(modRoot, rel, false, nullptr) || !ReadList(FullPath(modRoot, rel), nullptr, &version)) {
        Text_Format(out, size, "%s was not installed from the registry.", id);
        return -1;
    }
    // The journal first: a removal cut off after it is finished by the next
    // start, and one cut off before it has removed nothing.
    Change change;
    change.id = change.name = id;
    change.version = version;
    change.state = CHANGE_REMOVE;
    if (!WriteJournal(modRoot, change)) {
        Text_Format(out, size, "Could not write %s into the game folder.", JournalRel(id).c_str());
        return -1;
    }
    if (!FinishRemoval(modRoot, id)) {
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
        bool record = false;
        int m = info.size_filename > MODINSTALL_MAX_PATH ? -1 : MapPath(zipName, mapped, sizeof mapped, &record);
        if (m < 0) {
            std::string shown(zipName, std::min<size_t>(info.size_filename, MODINSTALL_MAX_PATH));
            for (char &c : shown)
                if ((unsigned char)c < 0x20 || c == 0x7f) c = '?';
            if (record)
                Text_Format(out, size,
                            "The download of %s holds %s, a name the game keeps for its records of installed mods. "
                            "It was not installed.",
                            name, shown.c_str());
            else
                Text_Format(out, size,
                            "The download of %s holds a file that would land outside the game folder (%s). It was "
                            "not installed.",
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
        Text_Format(out, size, "The download of %s has no mod set %s in it. It was not installed.", name,
                    entry->modset);
        return fail(-1);
    }

    RootLock lock;
    if (!lock.Take(modRoot)) {
        Text_Format(out, size, kBusy, modRoot);
        return fail(-1);
    }
    // A change cut off earlier is finished or undone first, so that this one
    // starts from one whole version.
    char note[400];
    if (RecoverLocked(modRoot, note, sizeof note) < 0) {
        Text_Copy(out, size, note);
        return fail(-1);
    }

    // This id's own earlier list names what it may replace; a regular file
    // another installed mod lists is shared, and written over too.
    std::string listRel = ListFilePath(entry->id);
    std::vector<std::string> ownFiles;
    int listThere = Exists(modRoot, listRel);
    if (listThere == 1) ReadList(FullPath(modRoot, listRel), &ownFiles, nullptr);
    const std::vector<std::string> others = OtherModsFiles(modRoot, entry->id);
    Change change;
    change.id = entry->id;
    change.name = entry->name;
    change.version = entry->version;
    for (const Member &m : members)
        if (!SamePath(m.relative, kvtPath)) change.puts.push_back({m.relative, "", ""});
    change.puts.push_back({kvtPath, "", ""});
    change.puts.push_back({listRel, "", ""});
    for (size_t i = 0; i + 1 < change.puts.size(); ++i) {
        const std::string &rel = change.puts[i].relative;
        // The mod sets read names in any letter case: a file or folder beside
        // one spelled otherwise would join it, unless that one is this mod's
        // own older spelling, which the change then removes.
        std::string twin = CaseTwin(modRoot, rel);
        if (!twin.empty() && !NamesOrHolds(ownFiles, twin)) {
            Text_Format(out, size,
                        "The download of %s would put %s beside %s, which differs from it only in letter case. It "
                        "was not installed.",
                        name, rel.substr(0, twin.size()).c_str(), twin.c_str());
            return fail(-1);
        }
        int there = Exists(modRoot, rel);
        if (there == 0 || (there == 1 && Names(ownFiles, rel))) continue;
        struct stat st;
        if (there == 1 && Names(others, rel) && lstat(FullPath(modRoot, rel).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            continue;
        bool isLink = false;
        std::string way = InTheWay(modRoot, rel, &isLink);
        if (isLink)
            Text_Format(out, size,
                        "The download of %s would write through the link %s, which may lead outside the game folder. "
                        "It was not installed.",
                        name, way.c_str());
        else
            Text_Format(out, size, "The download of %s would replace %s, which it did not bring. It was not installed.",
                        name, way.c_str());
        return fail(-1);
    }
    if (listThere < 0) {
        Text_Format(out, size, "Could not write the list of %s's files.", name);
        return fail(-1);
    }

    // The plan: a temporary for every new file, a place aside for every
    // older file of this mod that is there, and the folders to make.
    size_t rootLen = std::strlen(modRoot);
    auto noteFolders = [&](const std::string &rel) {
        std::string full = FullPath(modRoot, rel);
        for (size_t at = full.find('/', rootLen + 1); at != std::string::npos; at = full.find('/', at + 1)) {
            std::string folder = full.substr(rootLen + 1, at - rootLen - 1);
            if (!LExists(full.substr(0, at)) && std::find(change.dirs.begin(), change.dirs.end(), folder) == change.dirs.end())
                change.dirs.push_back(folder);
        }
    };
    noteFolders(JournalRel(entry->id));
    for (Put &p : change.puts) {
        std::string full = FullPath(modRoot, p.relative);
        p.temp = FreeSuffix(full);
        struct stat st;
        if (lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) p.backup = FreeSuffix(full);
        noteFolders(p.relative);
    }
    // An older file that the new version does not bring as spelled goes,
    // unless another mod lists it too.
    for (const std::string &old : ownFiles) {
        bool brought = false;
        for (const Put &p : change.puts) brought = brought || p.relative == old;
        if (brought || Names(others, old) || !PrepareFolders(modRoot, old, false, nullptr)) continue;
        std::string full = FullPath(modRoot, old);
        struct stat st;
        if (lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        change.drops.push_back({old, FreeSuffix(full)});
    }

    // The journal first: from here on a cut-off change is finished or undone.
    std::vector<std::string> made;
    auto abandon = [&](int result) {
        change.state = CHANGE_PREPARE;
        Undo(modRoot, change);
        for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());
        return fail(result);
    };
    if (!PrepareFolders(modRoot, JournalRel(entry->id), true, &made) || !WriteJournal(modRoot, change)) {
        for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());
        Text_Format(out, size, "Could not write %s into the game folder.", JournalRel(entry->id).c_str());
        return fail(-1);
    }
    size_t written = 0;
    for (const Member &m : members) {
        if (SamePath(m.relative, kvtPath)) continue;
        Put &p = change.puts[written++];
        std::string full = FullPath(modRoot, p.relative);
        int srt = !WriteAllowed() || !PrepareFolders(modRoot, p.relative, true, nullptr) ? STREAM_WRITE
                  : unzGoToFilePos64(zip, &m.pos) != UNZ_OK                           ? STREAM_DAMAGED
                                                                                       : StreamMember(zip, m.size, full + p.temp);
        if (srt == STREAM_DAMAGED) {
            Text_Format(out, size, "The download of %s is a damaged zip.", name);
            return abandon(-1);
        }
        if (srt != STREAM_OK) {
            Text_Format(out, size, "Could not write %s into the game folder.", p.relative.c_str());
            return abandon(-1);
        }
    }
    char kvt[512];
    int kvtLen = Text_Format(kvt, sizeof kvt, "[MOD]\n{\nname=%s;\nversion=%s;\nfingerprint=%016" PRIx64 ";\n}\n",
                             entry->name, entry->version, entry->fingerprint);
    Put &kp = change.puts[change.puts.size() - 2];
    if (kvtLen < 0 || !WriteAllowed() || !PrepareFolders(modRoot, kp.relative, true, nullptr) ||
        WriteNew(FullPath(modRoot, kp.relative) + kp.temp, kvt, std::min<size_t>(size_t(kvtLen), sizeof kvt - 1)) != 0) {
        Text_Format(out, size, "Could not write %s into the game folder.", kp.relative.c_str());
        return abandon(-1);
    }
    std::string list = "# Installed from the Quorvane mod registry. Removing it deletes these files.\n";
    list += std::string("id=") + entry->id + "\nversion=" + entry->version + "\n";
    for (size_t i = 0; i + 1 < change.puts.size(); ++i) list += "file=" + change.puts[i].relative + "\n";
    Put &lp = change.puts.back();
    if (!WriteAllowed() || WriteNew(FullPath(modRoot, lp.relative) + lp.temp, list.data(), list.size()) != 0) {
        Text_Format(out, size, "Could not write the list of %s's files.", name);
        return abandon(-1);
    }

    // Every new file is whole: from here the change is finished, also by
    // the next start when this process is cut off.
    change.state = CHANGE_SWAP;
    if (!WriteJournal(modRoot, change)) {
        Text_Format(out, size, "Could not write %s into the game folder.", JournalRel(entry->id).c_str());
        return abandon(-1);
    }
    ChangeFault fault;
    if (!Finish(modRoot, change, &fault)) {
        if (fault.aside)
            Text_Format(out, size, "Could not replace %s, so %s stays as it was.", fault.relative.c_str(), name);
        else
            Text_Format(out, size, "Could not write %s into the game folder.", fault.relative.c_str());
        change.state = CHANGE_UNDO;
        WriteJournal(modRoot, change);
        Undo(modRoot, change);
        return fail(-1);
    }
    Unlink(FullPath(modRoot, JournalRel(entry->id)));
    unzClose(zip);
    return 0;
}
