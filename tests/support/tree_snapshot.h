// Everything below a folder, for comparing a folder before and after: each
// folder as "dir", each link with its target, each file with its size and a
// hash of its bytes (short enough to show when two differ).
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "support/tempdir.h"

// How a file with these bytes shows in a snapshot.
inline std::string TreeSnapshotFile(const std::string &bytes)
{
    return std::to_string(bytes.size()) + " bytes, " + std::to_string(std::hash<std::string>{}(bytes));
}

inline std::map<std::string, std::string> TreeSnapshot(const std::string &root)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), root).string();
        if (it->is_symlink()) {
            out[rel] = "link:" + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            out[rel] = "dir";
        } else {
            out[rel] = TreeSnapshotFile(ReadWholeFile(it->path().string()));
        }
    }
    return out;
}
