/*
 * Turns the description of a game folder into real files under one root. The game folder is made
 * first, then come its archives, map packs, received packs, mods and loose files, while the paths
 * a caller needs are gathered on the way. A failed file write ends the work with -1 and leaves the
 * earlier files in place.
 */
#include "datakit/game_folder.h"

#include <filesystem>

static int WriteArchive(const std::string &folder, const KitArchive &a) {
    std::string path = folder + "/" + a.name;
    // Raw bytes go out untouched; the members and options then play no part.
    if (!a.rawFile.empty()) return Kit_WriteFile(path, a.rawFile);
    return KitQar_Write(path, a.members, a.options);
}

int KitGame_Write(const std::string &root, const KitGameFolder &layout, KitGamePaths *out) {
    KitGamePaths paths;
    paths.gameDir = root + "/game";
    std::error_code ec;
    std::filesystem::create_directories(paths.gameDir, ec);
    if (ec) return -1;
    for (const KitArchive &a : layout.archives)
        if (WriteArchive(paths.gameDir, a) != 0) return -1;
    for (const KitArchive &a : layout.maps)
        if (WriteArchive(paths.gameDir + "/" + layout.mapsFolderName, a) != 0) return -1;
    if (!layout.received.empty()) {
        paths.receivedDir = root + "/received";
        for (const KitArchive &a : layout.received)
            if (WriteArchive(paths.receivedDir, a) != 0) return -1;
    }
    for (const KitMod &m : layout.mods) {
        std::string path = root + "/mods/" + m.name;
        if (m.folder) {
            std::filesystem::create_directories(path, ec);
            for (const KitFile &f : m.files)
                if (Kit_WriteFile(path + "/" + f.path, f.data) != 0) return -1;
        } else if (KitQar_Write(path, m.members) != 0) {
            return -1;
        }
        paths.modList.push_back(path);
    }
    for (const KitFile &f : layout.looseFiles)
        if (Kit_WriteFile(paths.gameDir + "/" + f.path, f.data) != 0) return -1;
    // Filled only at the end, so after -1 the caller's paths keep their old values.
    if (out) *out = paths;
    return 0;
}
