#include "platform/stack.h"
#include "platform/fs.h"

#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// The program file's own function symbols. The dynamic symbol table only
// names exported functions; the full table also names the static ones, which
// a crash report would otherwise show as "?". Loaded once, before any crash,
// and only read afterwards.

struct ExeSymbol {
    uintptr_t start;  // relative to the load base
    uintptr_t size;
    uint32_t name;    // offset into g_exeNames
};

std::vector<ExeSymbol> g_exeSymbols;
std::string g_exeNames;
uintptr_t g_exeBase;
const void *g_exeLoadBase;  // what dladdr reports as the program's base
bool g_exeLoaded;

int FindProgramBase(struct dl_phdr_info *info, size_t, void *data) {
    // The first object reported is the program itself.
    *static_cast<uintptr_t *>(data) = uintptr_t(info->dlpi_addr);
    return 1;
}

void LoadExeSymbols() {
    if (g_exeLoaded) return;
    g_exeLoaded = true;
    int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    Elf64_Ehdr eh;
    bool ok = File_ReadExact(fd, &eh, sizeof eh, 0) && memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
              eh.e_ident[EI_CLASS] == ELFCLASS64 && eh.e_shentsize == sizeof(Elf64_Shdr) && eh.e_shnum > 0;
    std::vector<Elf64_Shdr> sections;
    if (ok) {
        sections.resize(eh.e_shnum);
        ok = File_ReadExact(fd, sections.data(), sections.size() * sizeof(Elf64_Shdr), eh.e_shoff);
    }
    const Elf64_Shdr *symtab = nullptr;
    for (size_t i = 0; ok && i < sections.size(); ++i)
        if (sections[i].sh_type == SHT_SYMTAB && sections[i].sh_link < sections.size()) symtab = &sections[i];
    // A table beyond any real program's size means a file we do not understand.
    constexpr uint64_t kMaxTable = uint64_t(256) << 20;
    if (symtab && symtab->sh_entsize == sizeof(Elf64_Sym) && symtab->sh_size <= kMaxTable &&
        sections[symtab->sh_link].sh_size <= kMaxTable) {
        const Elf64_Shdr &strtab = sections[symtab->sh_link];
        std::vector<Elf64_Sym> syms(symtab->sh_size / sizeof(Elf64_Sym));
        std::string strings(strtab.sh_size, '\0');
        if (File_ReadExact(fd, syms.data(), syms.size() * sizeof(Elf64_Sym), symtab->sh_offset) &&
            File_ReadExact(fd, strings.data(), strings.size(), strtab.sh_offset)) {
            for (const Elf64_Sym &s : syms) {
                if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_shndx == SHN_UNDEF || s.st_size == 0 ||
                    s.st_name >= strings.size())
                    continue;
                const char *name = strings.data() + s.st_name;
                size_t len = strnlen(name, strings.size() - s.st_name);
                if (len == 0 || len == strings.size() - s.st_name) continue;
                g_exeSymbols.push_back({uintptr_t(s.st_value), uintptr_t(s.st_size), uint32_t(g_exeNames.size())});
                g_exeNames.append(name, len);
                g_exeNames.push_back('\0');
            }
            std::sort(g_exeSymbols.begin(), g_exeSymbols.end(),
                      [](const ExeSymbol &a, const ExeSymbol &b) { return a.start < b.start; });
        }
        if (eh.e_type == ET_DYN) dl_iterate_phdr(FindProgramBase, &g_exeBase);
        Dl_info info;
        if (dladdr(reinterpret_cast<void *>(&LoadExeSymbols), &info)) g_exeLoadBase = info.dli_fbase;
    }
    close(fd);
}

// The program-table name of an address, or NULL. No allocation.
const char *ExeSymbolName(const void *address, const void *objectBase) {
    if (g_exeSymbols.empty() || objectBase != g_exeLoadBase) return nullptr;
    uintptr_t at = uintptr_t(address) - g_exeBase;
    size_t lo = 0, hi = g_exeSymbols.size();
    while (lo < hi) {  // the first symbol starting above the address
        size_t mid = lo + (hi - lo) / 2;
        if (g_exeSymbols[mid].start <= at)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0) return nullptr;
    const ExeSymbol &s = g_exeSymbols[lo - 1];
    return at - s.start < s.size ? g_exeNames.c_str() + s.name : nullptr;
}

// ---------------------------------------------------------------------------
// A small demangler for function names in crash reports: the qualified name
// only, as a reader wants it. Anything outside the common forms is left to
// the caller, who prints the mangled name instead.

struct Out {
    char *text;
    size_t size;
    size_t len = 0;
    bool full = false;
    void Put(const char *s, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (len + 1 >= size) {
                full = true;
                break;
            }
            text[len++] = s[i];
        }
        text[len] = 0;
    }
    void Put(const char *s) { Put(s, strlen(s)); }
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A <source-name>: decimal length, then that many characters.
bool SourceName(const char *&p, const char **name, size_t *len) {
    if (!IsDigit(*p)) return false;
    size_t n = 0;
    while (IsDigit(*p)) {
        n = n * 10 + size_t(*p++ - '0');
        if (n > 4096) return false;
    }
    if (strnlen(p, n) < n) return false;
    *name = p;
    *len = n;
    p += n;
    return true;
}

// Skips a run of template arguments "I ... E" without reading them.
bool SkipTemplateArgs(const char *&p) {
    if (*p != 'I') return false;
    int depth = 0;
    while (*p) {
        char c = *p;
        if (IsDigit(c)) {
            const char *name;
            size_t len;
            if (!SourceName(p, &name, &len)) return false;
            continue;
        }
        ++p;
        if (c == 'I' || c == 'N' || c == 'X' || c == 'J') {
            ++depth;
        } else if (c == 'E') {
            if (--depth == 0) return true;
        } else if (c == 'L') {  // a literal: type, value, 'E'
            while (*p && *p != 'E') ++p;
            if (!*p) return false;
            ++p;
        } else if (c == 'S' || c == 'T') {  // substitutions and template parameters
            if (c == 'S' && *p && strchr("tabsiod", *p)) {
                ++p;
                continue;
            }
            while (*p && *p != '_') ++p;
            if (!*p) return false;
            ++p;
        } else if (c == 'D' && *p) {
            ++p;
        }
    }
    return false;
}

// One component of a name into out; remembers it for constructors.
bool Component(const char *&p, Out &out, const char **last, size_t *lastLen, bool first) {
    const char *name;
    size_t len;
    if (p[0] == 'S' && p[1] == 't') {
        p += 2;
        if (!first) out.Put("::");
        out.Put("std");
        *last = "std";
        *lastLen = 3;
        return true;
    }
    if (!first) out.Put("::");
    if ((p[0] == 'C' && p[1] >= '1' && p[1] <= '4') || (p[0] == 'D' && p[1] >= '0' && p[1] <= '4')) {
        if (!*last) return false;
        if (p[0] == 'D') out.Put("~");
        out.Put(*last, *lastLen);
        p += 2;
        return true;
    }
    if (!SourceName(p, &name, &len)) return false;
    if (len >= 10 && memcmp(name, "_GLOBAL__N", 10) == 0) {
        out.Put("(anonymous namespace)");
    } else {
        out.Put(name, len);
        *last = name;
        *lastLen = len;
    }
    while (p[0] == 'B') {  // ABI tags such as B5cxx11 are not part of the name a reader wants
        ++p;
        if (!SourceName(p, &name, &len)) return false;
    }
    if (*p == 'I') {
        if (!SkipTemplateArgs(p)) return false;
        out.Put("<...>");
    }
    return true;
}

}  // namespace

int Stack_Demangle(const char *mangled, char *out, size_t size) {
    if (!mangled || !out || size == 0) return 0;
    out[0] = 0;
    if (mangled[0] != '_' || mangled[1] != 'Z') return 0;
    const char *p = mangled + 2;
    if (*p == 'L') ++p;
    Out o{out, size};
    const char *last = nullptr;
    size_t lastLen = 0;
    if (*p == 'N') {
        ++p;
        while (*p == 'r' || *p == 'V' || *p == 'K' || *p == 'R' || *p == 'O') ++p;
        bool first = true;
        while (*p && *p != 'E') {
            if (!Component(p, o, &last, &lastLen, first)) return 0;
            first = false;
        }
        if (*p != 'E' || first) return 0;
    } else {
        if (p[0] == 'S' && p[1] == 't') {
            p += 2;
            o.Put("std::");
        }
        if (!Component(p, o, &last, &lastLen, true)) return 0;
    }
    return o.full ? 0 : 1;
}

void Stack_Prepare(void) {
    // The first backtrace loads libgcc's unwinder, which allocates; do it now,
    // not inside a signal handler.
    void *frames[4];
    backtrace(frames, 4);
    LoadExeSymbols();
}

__attribute__((noinline)) int Stack_Capture(void **frames, int max) {
    if (!frames || max <= 0) return 0;
    enum { kMaxTaken = 256, kOwnFrames = 4 };
    void *all[kMaxTaken + kOwnFrames];
    if (max > kMaxTaken) max = kMaxTaken;
    int total = backtrace(all, max + kOwnFrames);
    // Start at the caller's frame: a sanitizer's wrapper around backtrace can
    // add frames of its own in front of it.
    void *caller = __builtin_return_address(0);
    int first = 1;
    for (int i = 0; i < total && i < kOwnFrames; ++i)
        if (all[i] == caller) {
            first = i;
            break;
        }
    int n = total - first;
    if (n > max) n = max;
    for (int i = 0; i < n; ++i) frames[i] = all[first + i];
    return n < 0 ? 0 : n;
}

int Stack_SymbolName(const void *address, char *out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    Dl_info info;
    if (!address || !dladdr(address, &info)) return 0;
    const char *name = info.dli_sname;
    if (!name) name = ExeSymbolName(address, info.dli_fbase);
    if (!name) return 0;
    if (Stack_Demangle(name, out, size)) return 1;
    size_t n = strlen(name);
    if (n >= size) n = size - 1;
    memcpy(out, name, n);
    out[n] = 0;
    return 1;
}
