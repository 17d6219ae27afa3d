/*
 * Makes a uniquely named folder, reads and writes files by paths relative to it, and deletes the
 * tree in the destructor.
 */
#include "support/tempdir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

TempDir::TempDir() {
    const char *base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qvtest-XXXXXX";
    // mkdtemp replaces the X's in place, so tmpl then holds the real name; on failure path_ stays
    // empty and the destructor removes nothing.
    if (mkdtemp(tmpl.data())) path_ = tmpl;
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    // The error_code overload reports a failed removal without throwing from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Path(const std::string &relative) const { return path_ + "/" + relative; }

bool TempDir::Write(const std::string &relative, const std::string &content) const {
    std::filesystem::path full(Path(relative));
    std::error_code ec;
    // Its error is not looked at: if the folder is missing, opening the file fails and the result
    // is false.
    std::filesystem::create_directories(full.parent_path(), ec);
    std::ofstream out(full, std::ios::binary);
    out << content;
    return bool(out);
}

std::string TempDir::Read(const std::string &relative) const { return ReadWholeFile(Path(relative)); }

bool TempDir::Exists(const std::string &relative) const { return std::filesystem::exists(Path(relative)); }

std::string ReadWholeFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
