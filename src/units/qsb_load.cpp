/*
 * Turns a script program file into a QsbProgram and finds scripts in it by name. Qsb_Load reads
 * the whole file, has Check refuse a wrong version, excessive counts or tables outside the file,
 * and only then has Build copy code, script starts and names into memory the program owns. Build
 * relies on Check, because it reads those tables without testing their bounds again. Once the
 * script names are in, Qsb_KeyScripts computes a key for each and looks up the known names, so
 * that later searches rarely compare whole strings.
 */
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/text.h"
#include "data/vfs.h"
#include "units/qsb.h"

namespace {

// A view of the bytes Qsb_Load read: it owns nothing and is valid only until they are released.
// Word does no bounds check, so the length must be tested before it is called.
struct File {
    const uint8_t *bytes;
    uint64_t length;
    uint32_t Word(int index) const { return Bytes_GetU32(bytes + 4 * index); }
    // The sum is taken in 64 bits, so an offset and size that came from 32-bit header words cannot
    // wrap round and pass.
    bool Within(uint64_t offset, uint64_t size) const { return offset + size <= length; }
};

// A name starts at its offset and ends at a NUL inside the file, with at
// most QSB_MAX_NAME bytes before it. NULL when it breaks that rule or no
// memory is left.
char *ReadName(const File &f, uint32_t offset, bool *bad)
{
    *bad = true;
    // The bound is inclusive so that a name of exactly QSB_MAX_NAME bytes still finds its NUL. An
    // offset at or past the end never enters the loop, which leaves *bad true.
    for (uint64_t i = 0; i <= QSB_MAX_NAME && offset + i < f.length; ++i) {
        if (f.bytes[offset + i] != 0) continue;
        *bad = false;
        // Once the NUL is found the name is good, so a null result from here on means lack of
        // memory; i + 1 bytes take the NUL along.
        char *name = static_cast<char *>(Mem_Alloc(i + 1));
        if (name) memcpy(name, f.bytes + offset, i + 1);
        return name;
    }
    return nullptr;
}

void FreeNames(char **names, uint32_t count)
{
    if (!names) return;
    for (uint32_t i = 0; i < count; ++i) Mem_Free(names[i]);
    Mem_Free(names);
}

// Reads count names through the offset table at tableOffset. 0, -1 for a bad
// name (its index in *badIndex), -2 out of memory.
int ReadNameTable(const File &f, uint32_t tableOffset, uint32_t count, char ***out, uint32_t *badIndex)
{
    *out = nullptr;
    char **names = static_cast<char **>(Mem_Calloc(count, sizeof(char *)));
    if (!names) return -2;
    // The offset table itself is not checked here: callers must have shown that 4 * count bytes at
    // tableOffset lie in the file.
    for (uint32_t i = 0; i < count; ++i) {
        bool bad = false;
        names[i] = ReadName(f, Bytes_GetU32(f.bytes + tableOffset + 4ull * i), &bad);
        if (!names[i]) {
            // Only the first i entries hold names. *out stays null, so the caller has nothing to
            // release after a failure.
            FreeNames(names, i);
            *badIndex = i;
            return bad ? -1 : -2;
        }
    }
    *out = names;
    return 0;
}

// The optional host-name table: absent, without a word, whenever anything
// about it is wrong.
void ReadHostNames(const File &f, QsbProgram *p)
{
    // Words 10 to 12 end at byte 52, and a shorter file has no such table.
    if (f.length < 52) return;
    uint32_t start = f.Word(10);
    if (start >= f.length) return;
    uint64_t n = f.Word(12);
    // With no count given, the table's size comes from its end offset: start 100 and end 112 give
    // 3 names. An end that is not past the start, or not a whole number of words away, means no
    // table.
    if (n == 0) {
        uint32_t end = f.Word(11);
        if (end <= start || (end - start) % 4 != 0) return;
        n = (end - start) / 4;
    }
    if (n < 1 || n > QSB_MAX_HOST_NAMES || !f.Within(start, 4 * n)) return;
    uint32_t bad = 0;
    // The count is set only on success, so hostNameCount is never above 0 without names behind it.
    if (ReadNameTable(f, start, uint32_t(n), &p->hostNames, &bad) == 0) p->hostNameCount = uint16_t(n);
}

}  // namespace

// Also takes a program that Build left half filled: FreeNames skips a table that was never read,
// even where its count is already set.
void Qsb_Free(QsbProgram *p)
{
    if (!p) return;
    Mem_Free(p->code);
    Mem_Free(p->scriptStarts);
    Mem_FreeIfSet(p->scriptKeys);
    FreeNames(p->scriptNames, p->scriptCount);
    FreeNames(p->pieceNames, p->pieceCount);
    FreeNames(p->hostNames, p->hostNameCount);
    Mem_Free(p);
}

static int Check(const File &f, const char *path)
{
    // These are read before any test, so the caller must first have checked the file's length.
    uint32_t version = f.Word(0), scripts = f.Word(1), pieces = f.Word(2), words = f.Word(3), statics = f.Word(4);
    if (version != QSB_VERSION) {
        fprintf(stderr, "Qsb_Load: %s has version %u, expected %u\n", path, version, QSB_VERSION);
        return -2;
    }
    if (scripts > QSB_MAX_SCRIPTS || pieces > QSB_MAX_PIECES || statics > QSB_MAX_STATICS) {
        fprintf(stderr, "Qsb_Load: %s has implausible counts (scripts=%u, pieces=%u, statics=%u)\n", path, scripts,
                pieces, statics);
        return -2;
    }
    // 4ull widens the product: 0x40000000 words would come to 0 bytes in 32 bits and pass.
    if (!f.Within(f.Word(9), 4ull * words)) {
        fprintf(stderr, "Qsb_Load: %s code region runs past EOF (off=%u, words=%u, size=%u)\n", path, f.Word(9), words,
                uint32_t(f.length));
        return -2;
    }
    if (!f.Within(f.Word(6), 4ull * scripts)) {
        fprintf(stderr, "Qsb_Load: %s script offsets table OOB\n", path);
        return -2;
    }
    if (!f.Within(f.Word(7), 4ull * scripts) || !f.Within(f.Word(8), 4ull * pieces)) {
        fprintf(stderr, "Qsb_Load: %s name pointer table OOB\n", path);
        return -2;
    }
    return 0;
}

// Fills the program's tables; 0, or -2 after at most one line.
static int Build(const File &f, const char *path, QsbProgram *p)
{
    // On failure nothing is released here; whatever was stored in p is left for Qsb_Free.
    if (p->codeLength != 0) {
        p->code = static_cast<uint32_t *>(Mem_Alloc(4ull * p->codeLength));
        if (!p->code) return -2;
        for (uint32_t i = 0; i < p->codeLength; ++i) p->code[i] = Bytes_GetU32(f.bytes + f.Word(9) + 4ull * i);
    }
    uint32_t scripts = f.Word(1), pieces = f.Word(2), bad = 0;
    if (scripts != 0) {
        p->scriptStarts = static_cast<uint32_t *>(Mem_Alloc(4ull * scripts));
        if (!p->scriptStarts) return -2;
        // Set before the names are read because Qsb_KeyScripts loops over it. Check has already
        // limited the value.
        p->scriptCount = uint16_t(scripts);
        for (uint32_t i = 0; i < scripts; ++i) p->scriptStarts[i] = Bytes_GetU32(f.bytes + f.Word(6) + 4ull * i);
        // Each script must start inside the code. A file with scripts but no code words is
        // therefore refused at script 0.
        for (uint32_t i = 0; i < scripts; ++i)
            if (p->scriptStarts[i] >= p->codeLength) {
                fprintf(stderr, "Qsb_Load: %s script[%u] offset %u exceeds code length %u words\n", path, i,
                        p->scriptStarts[i], p->codeLength);
                return -2;
            }
        int r = ReadNameTable(f, f.Word(7), scripts, &p->scriptNames, &bad);
        if (r == -1)
            fprintf(stderr, "Qsb_Load: %s script_names[%u] @ 0x%x bad\n", path, bad,
                    Bytes_GetU32(f.bytes + f.Word(7) + 4ull * bad));
        if (r != 0) return -2;
        // Must follow the names and the count, from which the keys are made.
        if (Qsb_KeyScripts(p) != 0) return -2;
    }
    if (pieces != 0) {
        int r = ReadNameTable(f, f.Word(8), pieces, &p->pieceNames, &bad);
        if (r == -1)
            fprintf(stderr, "Qsb_Load: %s piece_names[%u] @ 0x%x bad\n", path, bad,
                    Bytes_GetU32(f.bytes + f.Word(8) + 4ull * bad));
        if (r != 0) return -2;
        p->pieceCount = uint16_t(pieces);
    }
    // A missing or faulty host-name table does not fail the load; the program just has no host
    // names.
    ReadHostNames(f, p);
    return 0;
}

// Returns 0 with the program in *out, which the caller releases with Qsb_Free. -1 means a null
// argument, a failed read or no memory for the program itself; -2 means refused contents or a
// failure while building. *out is null after any failure if out was given.
int Qsb_Load(QsbProgram **out, const char *path)
{
    if (out) *out = nullptr;
    if (!out || !path) return -1;
    uint8_t *bytes = nullptr;
    uint32_t length = 0;
    if (VFS_ReadFile(path, &bytes, &length) != 0) {
        fprintf(stderr, "Qsb_Load: failed to read %s\n", path);
        return -1;
    }
    File f{bytes, length};
    if (length < QSB_HEADER_SIZE) {
        fprintf(stderr, "Qsb_Load: %s too small (%u bytes)\n", path, length);
        VFS_FreeData(bytes);
        return -2;
    }
    int result = Check(f, path);
    QsbProgram *p = nullptr;
    if (result == 0) {
        // Zeroed memory matters: Qsb_Free and the find functions tell by null pointers and zero
        // counts what was never filled.
        p = static_cast<QsbProgram *>(Mem_Calloc(1, sizeof(QsbProgram)));
        if (!p) result = -1;
    }
    if (p) {
        p->version = QSB_VERSION;
        p->staticCount = f.Word(4);
        p->codeLength = f.Word(3);
        result = Build(f, path, p);
        if (result != 0) {
            Qsb_Free(p);
            p = nullptr;
        }
    }
    // The tables and names were copied out by Build, so the file's bytes can go whether or not it
    // succeeded.
    VFS_FreeData(bytes);
    *out = p;
    return result;
}

uint32_t Qsb_ScriptKey(const char *name)
{
    // The length and the first, middle and last letters: cheap to take, and
    // they tell apart the names a tick asks for ("AimWeapon1", "AimWeapon2",
    // "FireWeapon1", "walk").
    const size_t n = name ? strlen(name) : 0;
    if (n == 0) return 0;
    auto fold = [](char c) { return uint32_t(Text_FoldChar(static_cast<unsigned char>(c))); };
    // "walk" packs 4, then w, l (index 4 / 2) and k from the low byte up. Letters are folded so
    // that spellings differing only in case share a key; different names may share one too, so a
    // match still needs a full comparison.
    return (uint32_t(n) & 0xff) | fold(name[0]) << 8 | fold(name[n / 2]) << 16 | fold(name[n - 1]) << 24;
}

namespace {

// The index is the known-script number, so the order here must agree with the numbering callers
// use.
const char *const kKnownScripts[QSB_KNOWN_COUNT] = {
    "AimWeapon",   "AimWeapon1",   "AimWeapon2",   "AimWeapon3",   "FireWeapon",    "FireWeapon1", "FireWeapon2",
    "FireWeapon3", "QueryWeapon",  "QueryWeapon1", "QueryWeapon2", "QueryWeapon3", "TurnDirection", "MoveRate",
    "walk"};

}  // namespace

const char *Qsb_KnownScriptName(int known)
{
    return known >= 0 && known < QSB_KNOWN_COUNT ? kKnownScripts[known] : nullptr;
}

int Qsb_KeyScripts(QsbProgram *p)
{
    if (!p) return -1;
    // Cleared first, so that if the allocation fails Qsb_FindKnownScript does not use stale
    // indices.
    p->knownFilled = 0;
    Mem_FreeIfSet(p->scriptKeys);
    // The extra 4 bytes keep the request above zero for a program without scripts.
    p->scriptKeys = static_cast<uint32_t *>(Mem_Alloc(4ull * p->scriptCount + 4));
    if (!p->scriptKeys) return -1;
    for (int i = 0; i < p->scriptCount; ++i) p->scriptKeys[i] = Qsb_ScriptKey(p->scriptNames ? p->scriptNames[i] : nullptr);
    // Comes after the keys because Qsb_FindScript searches by them. A name the program lacks is
    // stored as -1.
    for (int k = 0; k < QSB_KNOWN_COUNT; ++k) p->knownScripts[k] = int16_t(Qsb_FindScript(p, Qsb_KnownScriptName(k)));
    p->knownFilled = 1;
    return 0;
}

int Qsb_FindKnownScript(const QsbProgram *program, int known)
{
    if (!program || known < 0 || known >= QSB_KNOWN_COUNT) return -1;
    // The indices are taken with the keys: a program without keys (or whose
    // keys were dropped) compares names.
    if (program->knownFilled && program->scriptKeys) return program->knownScripts[known];
    return Qsb_FindScript(program, kKnownScripts[known]);
}

// Returns the index of the first script whose name matches regardless of case, or -1.
int Qsb_FindScript(const QsbProgram *program, const char *name)
{
    if (!program || !name || !program->scriptNames) return -1;
    // Asked every tick for every unit: names are told apart by their keys
    // (or else their first letter) before they are compared whole.
    if (const uint32_t *keys = program->scriptKeys) {
        const uint32_t key = Qsb_ScriptKey(name);
        for (int i = 0; i < program->scriptCount; ++i)
            if (keys[i] == key && Text_EqualNoCase(program->scriptNames[i], name)) return i;
        return -1;
    }
    const int first = Text_FoldChar(static_cast<unsigned char>(name[0]));
    for (int i = 0; i < program->scriptCount; ++i) {
        const char *s = program->scriptNames[i];
        if (s && Text_FoldChar(static_cast<unsigned char>(s[0])) == first && Text_EqualNoCase(s, name)) return i;
    }
    return -1;
}
