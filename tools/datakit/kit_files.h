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
