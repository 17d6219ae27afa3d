/*
 * Turns one builder's description into in-memory files, one small menu text per buildable unit.
 * The folder is chosen first, then each entry adds its file, and the damage kinds bend that path
 * at different points.
 */
#include "datakit/canbuild.h"

#include "datakit/kvt_writer.h"

namespace {

std::string Lower(std::string s)
{
    // Shifts only the ASCII letters A to Z, so digits, underscores and other bytes pass through
    // unchanged.
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
}

KitFile Text(const std::string &path, const std::string &text) { return {path, {text.begin(), text.end()}}; }

}  // namespace

std::string KitCanbuild_EntryText(int priority)
{
    return KitKvt_WriteSections({{"MENU", {{"Priority", std::to_string(priority)}}}});
}

KitFileList KitCanbuild_Files(const KitCanbuild &desc)
{
    KitFileList files;
    // An empty main folder forces the entries into the fallback one, whatever fallbackFolder says.
    const bool fallback = desc.fallbackFolder || desc.damage == KitCanbuildDamage::EmptyFolder;
    const std::string folder = (fallback ? "canbuild/" : "data/canbuild/") + Lower(desc.builder) + "/";
    for (size_t i = 0; i < desc.entries.size(); i++) {
        const KitCanbuildEntry &e = desc.entries[i];
        std::string text = KitCanbuild_EntryText(e.priority);
        // Only the first entry loses its menu section; later ones stay whole.
        if (desc.damage == KitCanbuildDamage::NoMenu && i == 0) text = "[MENUENTRY1]\n{\n\tPriority=1;\n}\n";
        files.push_back(Text(folder + Lower(e.unit) + ".kvt", text));
    }
    if (desc.damage == KitCanbuildDamage::NoDef) files.push_back(Text(folder + "nosuchunit.kvt", KitCanbuild_EntryText(0)));
    // A folder is only listed through the files in it: a file of another
    // kind keeps the data folder present while it holds no entry.
    if (desc.damage == KitCanbuildDamage::EmptyFolder)
        files.push_back(Text("data/canbuild/" + Lower(desc.builder) + "/readme.txt", "no entries here\n"));
    return files;
}
