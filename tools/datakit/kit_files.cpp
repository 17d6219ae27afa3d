/*
 * Merges a file list in one pass, using a map from case-folded path to index in the kept list.
 */
#include "datakit/kit_files.h"

#include <map>

#include "core/text.h"

int KitFiles_Merge(KitFileList &files, std::string *conflict)
{
    std::map<std::string, size_t> first;
    KitFileList kept;
    kept.reserve(files.size());
    for (KitFile &f : files) {
        std::string key;
        for (char c : f.path) key += char(Text_FoldChar(c));
        const auto [at, added] = first.emplace(key, kept.size());
        if (added) {
            kept.push_back(std::move(f));
        } else if (kept[at->second].data != f.data) {
            if (conflict) *conflict = f.path;
            // Entries kept so far were moved out of files, so after -1 it is incomplete.
            return -1;
        }
    }
    files = std::move(kept);
    return 0;
}
