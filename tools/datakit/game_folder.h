// A game folder on disk, laid out as the virtual file system mounts it:
// *.qar and *.qub archives in the folder, Maps/*.qmp packs, a folder of
// received map packs, and mods (archives and folders) in mod-list order.
#pragma once
#include <string>
#include <vector>

#include "datakit/kit_files.h"
#include "datakit/qar_writer.h"

struct KitArchive {
    std::string name;                  // file name, e.g. "data.qar"
    std::vector<KitQarMember> members;
    KitQarOptions options;
    std::vector<uint8_t> rawFile;      // when not empty, written instead (a corrupt file)
};

// One entry of the mod list: an archive file or a folder of loose files.
struct KitMod {
    std::string name;                  // file or folder name under the mods folder
    bool folder = false;
    std::vector<KitQarMember> members; // archive mods
    KitFileList files;                 // folder mods; paths keep their letter case on disk
};

struct KitGameFolder {
    std::vector<KitArchive> archives;  // in the game folder (.qar, .qub, or anything)
    std::vector<KitArchive> maps;      // in <game>/<mapsFolderName>
    std::string mapsFolderName = "Maps";
    std::vector<KitArchive> received;  // in <root>/received when not empty
    std::vector<KitMod> mods;          // in <root>/mods, in mod-list order
    KitFileList looseFiles;            // the game folder's own files on disk
};

struct KitGamePaths {
    std::string gameDir;
    std::string receivedDir;           // empty without received packs
    std::vector<std::string> modList;  // full paths in mod-list order
};

// Writes the layout under root: the game folder is root/game. 0 or -1.
int KitGame_Write(const std::string &root, const KitGameFolder &layout, KitGamePaths *out);
