// A set of files in memory, as the data kit builds them before writing an
// archive or a folder. Every writer that contributes to the demo game folder
// appends here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct KitFile {
    std::string path;           // archive path with '/' separators, e.g. "palettes/main.pcx"
    std::vector<uint8_t> data;  // whole file
};
using KitFileList = std::vector<KitFile>;

// Keeps one copy of each path (compared without regard to ASCII case, as
// the game's file system finds them): a later copy with the same bytes is
// dropped. Two copies that differ are refused (-1, with the path in
// *conflict), since an archive holding both gives the game only one of them.
int KitFiles_Merge(KitFileList &files, std::string *conflict);
