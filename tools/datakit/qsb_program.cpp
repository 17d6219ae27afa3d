/*
 * Turns an assembled kit program into a heap QsbProgram by copying its code, script starts and
 * name lists into separate Mem_ blocks. The blocks are requested first and checked together
 * afterwards, so one cleanup path serves whichever allocation failed. Building from source runs
 * the assembler first and aborts instead of returning null.
 */
#include "datakit/qsb_program.h"

#include <cstdlib>
#include <cstring>

#include "core/mem.h"

namespace {

// The extra zeroed slot gives an empty list a real block, so null means out of memory and not "no
// names". A failed string copy leaves null in its slot, which the caller looks for.
char **CopyNames(const std::vector<std::string> &names)
{
    char **out = static_cast<char **>(Mem_Calloc(names.size() + 1, sizeof(char *)));
    for (size_t i = 0; out && i < names.size(); ++i) out[i] = Mem_Strdup(names[i].c_str());
    return out;
}

// Accepts a half-filled list: null slots are left to Mem_FreeIfSet, and the count comes from the
// source list.
void FreeNames(char **names, size_t count)
{
    if (!names) return;
    for (size_t i = 0; i < count; ++i) Mem_FreeIfSet(names[i]);
    Mem_Free(names);
}

}  // namespace

QsbProgram *KitQsb_NewProgram(const KitQsbProgram &k)
{
    QsbProgram *p = static_cast<QsbProgram *>(Mem_Calloc(1, sizeof(QsbProgram)));
    if (!p) return nullptr;
    p->version = QSB_VERSION;
    p->staticCount = k.statics;
    p->codeLength = uint32_t(k.code.size());
    if (!k.code.empty()) {
        p->code = static_cast<uint32_t *>(Mem_Alloc(4 * k.code.size()));
        if (p->code) memcpy(p->code, k.code.data(), 4 * k.code.size());
    }
    std::vector<std::string> scriptNames;
    for (const auto &s : k.scripts) scriptNames.push_back(s.first);
    p->scriptCount = uint16_t(k.scripts.size());
    p->scriptNames = CopyNames(scriptNames);
    p->scriptStarts = static_cast<uint32_t *>(Mem_Calloc(k.scripts.size() + 1, 4));
    for (size_t i = 0; p->scriptStarts && i < k.scripts.size(); ++i) p->scriptStarts[i] = k.scripts[i].second;
    p->pieceCount = uint16_t(k.pieces.size());
    p->pieceNames = CopyNames(k.pieces);
    if (!k.hosts.empty()) {
        p->hostNames = CopyNames(k.hosts);
        p->hostNameCount = uint16_t(k.hosts.size());
    }
    // Code and host names may stay null only when the source has none; the script and piece lists
    // are allocated even when empty.
    bool ok = (p->code || k.code.empty()) && p->scriptNames && p->scriptStarts && p->pieceNames &&
              (p->hostNames || k.hosts.empty());
    for (uint16_t i = 0; ok && i < p->scriptCount; ++i) ok = p->scriptNames[i] != nullptr;
    for (uint16_t i = 0; ok && i < p->pieceCount; ++i) ok = p->pieceNames[i] != nullptr;
    for (uint16_t i = 0; ok && i < p->hostNameCount; ++i) ok = p->hostNames[i] != nullptr;
    if (ok) return p;
    Mem_FreeIfSet(p->code);
    Mem_FreeIfSet(p->scriptStarts);
    FreeNames(p->scriptNames, k.scripts.size());
    FreeNames(p->pieceNames, k.pieces.size());
    FreeNames(p->hostNames, k.hosts.size());
    Mem_Free(p);
    return nullptr;
}

QsbProgram *KitQsb_MustBuild(const std::string &source)
{
    QsbProgram *p = KitQsb_NewProgram(KitQsb_MustAssemble(source));
    if (!p) abort();
    return p;
}
