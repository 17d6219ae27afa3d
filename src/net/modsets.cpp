// Mod sets: the game itself, Corvelpack presets and folders under Mods, found
// under the mod root; the current set; and the advice shown when a game plays
// other data than the player's.
#include "net/modsets.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/text.h"
#include "platform/fs.h"

namespace {

// Entry 0 of every successful enumeration and the state ModSets_Select starts from. It has no
// paths and a declared fingerprint of 0, which throughout this code means that none is declared.
constexpr ModSetEntry kVanilla = {"vanilla", "Vanilla", "", "game", 0, {}, 0, 0};

// The slice of a ModSetEntry that ModSets_JoinAdvice compares. The strings are copied in, so the
// list stays valid after the caller's entries are gone.
struct KnownSet {
    char id[64];
    char name[96];
    char version[32];
    uint64_t fingerprint;
};

char s_modRoot[260] = ".";
// Only id, name, version and declared fingerprint follow the selection; kind and paths keep the
// values of kVanilla.
ModSetEntry s_current = kVanilla;
// Cached result of ModSets_FormatLabel for s_current. Whatever changes the name or version there
// must rebuild it, as ModSets_Select does.
char s_currentLabel[128] = "Vanilla";
KnownSet s_known[MODSET_MAX_SETS];
int s_knownCount;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Copies at most n bytes of src into out (cut to fit).
void CopyN(char *out, size_t size, const char *src, size_t n)
{
    if (size == 0) return;
    // Leaves room for the terminator. The size test above has to come first, because size - 1
    // would wrap around for 0.
    if (n > size - 1) n = size - 1;
    std::memcpy(out, src, n);
    out[n] = '\0';
}

// The whole file when it is a plain file of at most 1 MiB.
bool ReadSmallFile(const char *path, std::string *out)
{
    int f = File_OpenRead(path);
    if (f == FILE_INVALID) return false;
    int64_t size = File_Size(f);
    bool ok = size >= 0 && size <= MODSET_MAX_FILE;
    // The size is checked before the resize, so a negative or oversized result never reaches the
    // allocation. The handle is closed on either outcome.
    if (ok) {
        out->resize(size_t(size));
        ok = File_ReadExact(f, out->data(), uint64_t(size), 0);
    }
    File_Close(f);
    return ok;
}

struct ListCtx {
    std::vector<std::string> names;
    bool wantDirs;
};

int CollectName(void *ctx, const char *name, bool isDir)
{
    auto *c = static_cast<ListCtx *>(ctx);
    // Skipping names with a leading dot drops "." and ".." along with hidden entries.
    if (name[0] != '.' && isDir == c->wantDirs) c->names.push_back(name);
    return 0;
}

// The plain files (or the folders) of dir, sorted without regard to case, at
// most 64 of them.
std::vector<std::string> ListSorted(const char *dir, bool wantDirs)
{
    ListCtx ctx{{}, wantDirs};
    Fs_ListDir(dir, CollectName, &ctx);
    std::sort(ctx.names.begin(), ctx.names.end(), [](const std::string &a, const std::string &b) {
        int c = Text_CompareNoCase(a.c_str(), b.c_str());
        // Names that differ only in case fall back to the exact byte order, so "Foo" and "foo"
        // come out in the same order on every run.
        return c != 0 ? c < 0 : a < b;
    });
    // Cutting after the sort makes the surviving 64 depend on the names, not on the order in which
    // the file system lists them.
    if (ctx.names.size() > 64) ctx.names.resize(64);
    return ctx.names;
}

// "root/relative" with each part of relative matched in any letter case;
// the exact spelling when nothing matches (it then simply does not exist).
std::string FindFolder(const char *root, const char *relative)
{
    char found[1024];
    if (Fs_FindNoCase(root, relative, found, sizeof found) == 0) return found;
    return std::string(root) + "/" + relative;
}

// The end (one past the closing quote) of the string starting at p, which
// points at its opening quote; end when it never closes.
const char *StringEnd(const char *p, const char *end)
{
    for (++p; p < end; ++p) {
        if (*p == '\\') {
            // Steps over the escaped character, so a backslash followed by a quote does not end
            // the string.
            if (++p >= end) return end;
        } else if (*p == '"') {
            return p + 1;
        }
    }
    return end;
}

// Decodes the quoted string at p (backslash-n, backslash-t, a backslash
// before anything else gives that character); false when it never closes.
bool ReadString(const char *p, const char *end, std::string *out)
{
    // On failure out may hold the part decoded so far, so callers use it only when the result is
    // true.
    out->clear();
    if (p >= end || *p != '"') return false;
    for (++p; p < end; ++p) {
        char c = *p;
        if (c == '"') return true;
        if (c == '\\') {
            if (++p >= end) return false;
            c = *p == 'n' ? '\n' : *p == 't' ? '\t' : *p;
        }
        out->push_back(c);
    }
    return false;
}

// The value after the first quoted key in [p, end) that is followed by a
// colon; null when there is none.
const char *FindValue(const char *p, const char *end, const char *key)
{
    std::string quoted = std::string("\"") + key + "\"";
    for (const char *at = p; at < end;) {
        // This is a plain text search that does not track nesting: the first matching key at any
        // depth wins. Callers that need a key of one object pass that object's bounds.
        const char *hit = std::search(at, end, quoted.begin(), quoted.end());
        if (hit == end) return nullptr;
        const char *q = hit + quoted.size();
        while (q < end && IsBlank(*q)) ++q;
        if (q < end && *q == ':') {
            ++q;
            while (q < end && IsBlank(*q)) ++q;
            // This may equal end when nothing follows the colon, so callers check the bound before
            // reading.
            return q;
        }
        // The hit was a string value rather than a key, as the second "name" in {"kind": "name"}
        // would be; the search resumes one character later.
        at = hit + 1;
    }
    return nullptr;
}

// The matching close bracket of the one at p (strings skipped); null when it
// is not closed before end.
const char *MatchClose(const char *p, const char *end, char open, char close)
{
    // p must point at the open bracket, which raises depth to 1. For {"a":{}} depth runs 1, 2, 1,
    // 0 and the last brace is returned. Only the given kind of bracket is counted.
    int depth = 0;
    while (p < end) {
        if (*p == '"') {
            p = StringEnd(p, end);
            continue;
        }
        if (*p == open) ++depth;
        else if (*p == close && --depth == 0) return p;
        ++p;
    }
    return nullptr;
}

// Up to 16 hexadecimal digits, blanks and tabs between them ignored; 0 for
// anything else.
uint64_t ParseFingerprint(const char *p, const char *end)
{
    uint64_t v = 0;
    int digits = 0;
    for (; p < end; ++p) {
        char c = *p;
        if (c == ' ' || c == '\t') continue;
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        // The 17th digit is refused before the shift could push the first one out of the 64 bits.
        // Leading zeros count as digits too. For "1F", v becomes 1 and then 1 * 16 + 15 = 31.
        if (d < 0 || ++digits > 16) return 0;
        v = v << 4 | uint64_t(d);
    }
    return v;
}

void Append(ModSetEntry *e, const std::string &path)
{
    // Paths beyond MODSET_MAX_PATHS are dropped silently; callers that care about a particular
    // path must keep a slot free for it.
    if (e->pathCount < MODSET_MAX_PATHS) Text_Copy(e->paths[e->pathCount++], sizeof e->paths[0], path.c_str());
}

// JSON forbids raw control bytes in strings; a NUL would also cut the text
// short once it is copied, turning it into another id or path.
bool HasControlByte(const std::string &s)
{
    // The bytes are taken as unsigned because, where char is signed, bytes from 0x80 up in UTF-8
    // names would be negative and count as control bytes.
    for (unsigned char c : s)
        if (c < 0x20) return true;
    return false;
}

bool IdTaken(const ModSetEntry *out, int count, const char *id)
{
    for (int i = 0; i < count; ++i)
        if (Text_EqualNoCase(out[i].id, id)) return true;
    return false;
}

}  // namespace

// A null folder resets the root to the current directory.
void ModSets_SetGameDir(const char *folder) { Text_Copy(s_modRoot, sizeof s_modRoot, folder ? folder : "."); }
const char *ModSets_GetGameDir(void) { return s_modRoot; }

// Fields without a usable line keep what entry already held, so callers pass a cleared entry. For
// each key the first usable value wins and later ones are ignored.
void ModSets_ReadKvt(const char *text, size_t length, ModSetEntry *entry)
{
    if (!text || !entry) return;
    const char *end = text + length;
    bool nameSet = false, versionSet = false, fpSet = false;
    for (const char *line = text; line < end;) {
        const char *lineEnd = line;
        while (lineEnd < end && *lineEnd != '\n') ++lineEnd;
        const char *p = line;
        while (p < lineEnd && (*p == ' ' || *p == '\t')) ++p;
        // Matches the prefix exactly, letter case included, after leading blanks. The value runs
        // to a semicolon, carriage return or line end, so "name=Foo;x" gives "Foo"; blanks inside
        // it are kept.
        auto valueOf = [&](const char *prefix, const char **vEnd) -> const char * {
            size_t n = std::strlen(prefix);
            if (size_t(lineEnd - p) < n || std::memcmp(p, prefix, n) != 0) return nullptr;
            const char *v = p + n, *e = v;
            while (e < lineEnd && *e != ';' && *e != '\r') ++e;
            *vEnd = e;
            return v;
        };
        const char *vEnd = nullptr;
        if (const char *v = valueOf("name=", &vEnd)) {
            // An empty value does not set the flag, so a later line with the same key can still
            // supply one.
            if (!nameSet && vEnd > v) CopyN(entry->name, sizeof entry->name, v, size_t(vEnd - v)), nameSet = true;
        } else if (const char *v2 = valueOf("version=", &vEnd)) {
            if (!versionSet && vEnd > v2)
                CopyN(entry->version, sizeof entry->version, v2, size_t(vEnd - v2)), versionSet = true;
        } else if (const char *v3 = valueOf("fingerprint=", &vEnd)) {
            uint64_t fp = ParseFingerprint(v3, vEnd);
            // A malformed fingerprint parses to 0 and is passed over in the same way, leaving the
            // field to a later valid line.
            if (!fpSet && fp != 0) entry->declaredFingerprint = fp, fpSet = true;
        }
        line = lineEnd + 1;
    }
}

// Returns 0 only for a preset with an id, mods enabled and at least one accepted path. out is
// cleared first but may be partly filled on -1. The paths are only built here; ModSets_Enumerate
// checks that they exist.
int ModSets_ParsePreset(const char *text, size_t length, const char *modsFolder, ModSetEntry *out)
{
    if (!out) return -1;
    *out = ModSetEntry{};
    if (!text || !modsFolder) return -1;
    const char *end = text + length;
    std::string s;
    const char *v = FindValue(text, end, "id");
    if (!v || !ReadString(v, end, &s) || s.empty() || HasControlByte(s)) return -1;
    Text_Copy(out->id, sizeof out->id, s.c_str());
    v = FindValue(text, end, "name");
    if (v && ReadString(v, end, &s)) Text_Copy(out->name, sizeof out->name, s.c_str());
    else Text_Copy(out->name, sizeof out->name, out->id);
    Text_Copy(out->kind, sizeof out->kind, "preset");

    const char *mods = FindValue(text, end, "mods");
    if (!mods || mods >= end || *mods != '{') return -1;
    // The bounds of the mods object confine the next two searches, so an "enabled" or
    // "selectedMods" elsewhere in the preset is not picked up.
    const char *modsEnd = MatchClose(mods, end, '{', '}');
    if (!modsEnd) return -1;
    const char *enabled = FindValue(mods, modsEnd, "enabled");
    // The length test keeps the comparison inside the mods object.
    if (!enabled || modsEnd - enabled < 4 || std::memcmp(enabled, "true", 4) != 0) return -1;
    const char *arr = FindValue(mods, modsEnd, "selectedMods");
    if (!arr || arr >= modsEnd || *arr != '[') return -1;
    const char *arrEnd = MatchClose(arr, modsEnd, '[', ']');
    if (!arrEnd) return -1;

    for (const char *p = arr + 1; p < arrEnd && out->pathCount < MODSET_MAX_PATHS;) {
        while (p < arrEnd && IsBlank(*p)) ++p;
        // Anything but a string ends the list, and the paths gathered up to there are kept.
        if (p >= arrEnd || *p != '"') break;
        if (!ReadString(p, arrEnd, &s)) break;
        // ReadString decodes but does not report where it stopped, so the end is found separately.
        p = StringEnd(p, arrEnd);
        if (s.size() > 127) s.resize(127);
        // Accepts bare names only, so that the joined path names something directly inside
        // modsFolder. The tests run after the cut to 127 bytes, on the text that is really used. A
        // rejected name is skipped without failing the preset.
        if (!s.empty() && s != "." && !HasControlByte(s) && s.find('/') == std::string::npos &&
            s.find('\\') == std::string::npos && s.find("..") == std::string::npos)
            Append(out, std::string(modsFolder) + "/" + s);
        while (p < arrEnd && IsBlank(*p)) ++p;
        if (p < arrEnd && *p == ',') ++p;
    }
    return out->pathCount > 0 ? 0 : -1;
}

// Maps byte by byte, giving at most 63 characters whatever size is. "maps_2" and "maps 2" both
// become "maps-2", and ModSets_Enumerate then keeps only the first. Each byte of a multibyte
// character is handled on its own.
void ModSets_FolderId(const char *folderName, size_t nameLength, char *out, size_t size)
{
    if (!out || size == 0) return;
    size_t n = 0;
    for (size_t i = 0; i < nameLength && folderName[i] && n + 1 < size && n < 63; ++i) {
        char c = char(Text_FoldChar((unsigned char)folderName[i]));
        out[n++] = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? c : '-';
    }
    out[n] = '\0';
}

void ModSets_ReadFolder(const char *folderPath, ModSetEntry *out)
{
    if (!out) return;
    *out = ModSetEntry{};
    if (!folderPath) return;
    const char *slash = std::strrchr(folderPath, '/');
    const char *name = slash ? slash + 1 : folderPath;
    ModSets_FolderId(name, std::strlen(name), out->id, sizeof out->id);
    Text_Copy(out->kind, sizeof out->kind, "folder");
    std::string kvt;
    if (ReadSmallFile((std::string(folderPath) + "/mod.kvt").c_str(), &kvt))
        ModSets_ReadKvt(kvt.data(), kvt.size(), out);
    // The folder's own name stands in when mod.kvt is absent or gives no name.
    if (!out->name[0]) Text_Copy(out->name, sizeof out->name, name);
    for (const std::string &file : ListSorted(folderPath, false)) {
        // Keeps the last slot for the folder itself, which is appended after the archives. Without
        // this a folder full of archives would lose its own path.
        if (out->pathCount >= MODSET_MAX_PATHS - 1) break;
        if (Text_EndsWithNoCase(file.c_str(), ".qar") || Text_EndsWithNoCase(file.c_str(), ".qub"))
            Append(out, std::string(folderPath) + "/" + file);
    }
    Append(out, folderPath);
}

// Fills out with vanilla, then presets, then folders, and returns the count. On equal ids the
// earlier entry wins, so a preset hides a folder with the same id, and a folder named "vanilla" is
// never listed.
int ModSets_Enumerate(const char *modRoot, ModSetEntry *out, int capacity)
{
    if (!out || capacity < 1) return 0;
    out[0] = kVanilla;
    int count = 1;
    if (!modRoot || !modRoot[0]) return count;

    std::string mods = FindFolder(modRoot, "Mods");
    std::string presets = FindFolder(modRoot, "Corvelpack/Presets");
    for (const std::string &file : ListSorted(presets.c_str(), false)) {
        if (count >= capacity) break;
        if (file.size() < 5 || !Text_EndsWithNoCase(file.c_str(), ".json")) continue;
        std::string text;
        if (!ReadSmallFile((presets + "/" + file).c_str(), &text)) continue;
        ModSetEntry e;
        if (ModSets_ParsePreset(text.data(), text.size(), mods.c_str(), &e) != 0) continue;
        if (Text_EqualNoCase(e.id, "vanilla") || IdTaken(out, count, e.id)) continue;

        // Strips the extension to find the companion file. "duel.json" has 9 characters and
        // "duel.preset.json" 16; less 5 and 12 both leave "duel", so both look for "duel.mod.kvt".
        size_t baseLen = file.size() - 5;
        if (Text_EndsWithNoCase(file.c_str(), ".preset.json")) baseLen = file.size() - 12;
        std::string companion;
        if (ReadSmallFile((presets + "/" + file.substr(0, baseLen) + ".mod.kvt").c_str(), &companion)) {
            // Read into a separate entry so that only the values the companion really gives
            // replace those of the preset.
            ModSetEntry given{};
            ModSets_ReadKvt(companion.data(), companion.size(), &given);
            if (given.name[0]) Text_Copy(e.name, sizeof e.name, given.name);
            if (given.version[0]) Text_Copy(e.version, sizeof e.version, given.version);
            if (given.declaredFingerprint) e.declaredFingerprint = given.declaredFingerprint;
        }
        // Closes the gaps left by missing files while keeping the order. With the second of three
        // paths missing, the third moves to slot 1, kept ends at 2 and missingCount at 1. A
        // selected name that is a folder counts as missing.
        int kept = 0;
        for (int i = 0; i < e.pathCount; ++i) {
            if (Fs_IsFile(e.paths[i])) {
                if (kept != i) std::memcpy(e.paths[kept], e.paths[i], sizeof e.paths[0]);
                ++kept;
            } else {
                ++e.missingCount;
            }
        }
        e.pathCount = kept;
        // A preset with no file left is not listed; one with some missing is, and missingCount
        // tells how many.
        if (kept == 0) continue;
        out[count++] = e;
    }
    for (const std::string &folder : ListSorted(mods.c_str(), true)) {
        if (count >= capacity) break;
        // Reads straight into the next free slot, which the capacity test has just shown to exist.
        // On a duplicate id count stays put and the next folder overwrites the slot.
        ModSets_ReadFolder((mods + "/" + folder).c_str(), &out[count]);
        if (!IdTaken(out, count, out[count].id)) ++count;
    }
    return count;
}

// The result points into the caller's array and lives only as long as it does.
const ModSetEntry *ModSets_Find(const ModSetEntry *entries, int count, const char *id)
{
    if (!entries || !id) return nullptr;
    for (int i = 0; i < count; ++i)
        if (Text_EqualNoCase(entries[i].id, id)) return &entries[i];
    return nullptr;
}

void ModSets_Select(const ModSetEntry *entry)
{
    // Resetting first makes a null entry select vanilla.
    s_current = kVanilla;
    if (entry) {
        Text_Copy(s_current.id, sizeof s_current.id, entry->id);
        Text_Copy(s_current.name, sizeof s_current.name, entry->name);
        Text_Copy(s_current.version, sizeof s_current.version, entry->version);
        s_current.declaredFingerprint = entry->declaredFingerprint;
    }
    // Must follow the copies above, since it builds the label from the new name and version.
    ModSets_FormatLabel(s_current.name, s_current.version, s_currentLabel, sizeof s_currentLabel);
}

// Replaces the whole list. Null entries or a count of 0 empty it, which puts ModSets_JoinAdvice
// back on its built-in fallback.
void ModSets_SetKnownList(const ModSetEntry *entries, int count)
{
    s_knownCount = 0;
    if (!entries) return;
    for (int i = 0; i < count && i < MODSET_MAX_SETS; ++i) {
        KnownSet &k = s_known[s_knownCount++];
        Text_Copy(k.id, sizeof k.id, entries[i].id);
        Text_Copy(k.name, sizeof k.name, entries[i].name);
        Text_Copy(k.version, sizeof k.version, entries[i].version);
        k.fingerprint = entries[i].declaredFingerprint;
    }
}

// This and the next two getters return static buffers whose text changes with the next
// ModSets_Select.
const char *ModSets_GetCurrentName(void) { return s_current.name; }
const char *ModSets_GetCurrentVersion(void) { return s_current.version; }
const char *ModSets_GetCurrentLabel(void) { return s_currentLabel; }
uint64_t ModSets_GetDeclaredFingerprint(void) { return s_current.declaredFingerprint; }
int ModSets_IsVanilla(void) { return Text_EqualNoCase(s_current.id, "vanilla"); }

// "Foo" and "1.2" give "Foo 1.2". Without a name the label is empty even if a version is given,
// and ModSets_JoinAdvice relies on that to detect a nameless game.
void ModSets_FormatLabel(const char *name, const char *version, char *out, size_t size)
{
    if (!out || size == 0) return;
    if (!name || !name[0]) out[0] = '\0';
    else if (version && version[0]) Text_Format(out, size, "%s %s", name, version);
    else Text_Copy(out, size, name);
}

// Looks for the other game's set by fingerprint, then by name and version, then by name alone, and
// words the advice by which of these succeeded and whether the set found is the current one.
void ModSets_JoinAdvice(const char *name, const char *version, uint64_t fingerprint, char *out, size_t size)
{
    if (!out || size == 0) return;
    if (!name) name = "";
    if (!version) version = "";
    char label[160];
    ModSets_FormatLabel(name, version, label, sizeof label);
    if (!label[0]) {
        Text_Format(out, size, "That game's data differs from yours (%s).", s_currentLabel);
        return;
    }
    KnownSet fallback[2];
    const KnownSet *list = s_known;
    int count = s_knownCount;
    // Until a list is set, the player is taken to have vanilla and the current set. Both carry
    // fingerprint 0, so they can match by name and version only.
    if (count == 0) {
        fallback[0] = {"vanilla", "Vanilla", "", 0};
        count = 1;
        if (!Text_EqualNoCase(s_current.id, "vanilla")) {
            KnownSet &c = fallback[count++];
            Text_Copy(c.id, sizeof c.id, s_current.id);
            Text_Copy(c.name, sizeof c.name, s_current.name);
            Text_Copy(c.version, sizeof c.version, s_current.version);
            c.fingerprint = 0;
        }
        list = fallback;
    }
    const KnownSet *match = nullptr, *namesake = nullptr;
    // A fingerprint of 0 is not searched for, as it would equal every set that declares none.
    if (fingerprint != 0)
        for (int i = 0; i < count && !match; ++i)
            if (list[i].fingerprint == fingerprint) match = &list[i];
    if (!match) {
        for (int i = 0; i < count; ++i) {
            const KnownSet &k = list[i];
            if (!Text_EqualNoCase(k.name, name)) continue;
            // Name and version settle it only if one side has no fingerprint. With Foo 1.2 on both
            // sides but fingerprints 1F and 2A, the set becomes a namesake and the advice says the
            // copies differ.
            if (Text_EqualNoCase(k.version, version) && (k.fingerprint == 0 || fingerprint == 0)) {
                match = &k;
                break;
            }
            // The first set of that name is kept unless the current set also bears it, which then
            // takes its place.
            if (!namesake || Text_EqualNoCase(k.id, s_current.id)) namesake = &k;
        }
    }
    if (match) {
        // The player already has this set selected, so telling them to choose it would not help;
        // what differs is its data.
        if (Text_EqualNoCase(match->id, s_current.id)) {
            if (Text_EqualNoCase(name, "vanilla"))
                Text_Copy(out, size, "That game plays Vanilla on game data other than yours.");
            else
                Text_Format(out, size, "That game plays %s, and your copy of it differs.", label);
        } else if (Text_EqualNoCase(match->name, name)) {
            Text_Format(out, size, "That game plays %s. Choose it as your mod set to join.", label);
        } else {
            // 128 bytes hold the longest label a KnownSet can give: 95 for the name, a space, 31
            // for the version and the terminator.
            char theirs[128];
            ModSets_FormatLabel(match->name, match->version, theirs, sizeof theirs);
            // Reached when the fingerprints agree but the names do not, so the player is shown the
            // name their own list uses for the same data.
            Text_Format(out, size, "That game plays %s, which is your %s. Choose it to join.", label, theirs);
        }
    } else if (namesake) {
        if (Text_EqualNoCase(namesake->version, version)) {
            Text_Format(out, size, "That game plays %s, and your copy of it differs.", label);
        } else {
            char theirs[128];
            ModSets_FormatLabel(namesake->name, namesake->version, theirs, sizeof theirs);
            Text_Format(out, size, "That game plays %s, and you have %s.", label, theirs);
        }
    } else {
        Text_Format(out, size, "That game plays %s, which you do not have.", label);
    }
}
