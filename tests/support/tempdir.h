// A temporary folder for one test, removed with everything in it at the end.
#pragma once
#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    // The folder, without a trailing separator.
    const std::string &path() const { return path_; }
    // path() + "/" + relative.
    std::string Path(const std::string &relative) const;
    // Writes a file (making its folders); true on success.
    bool Write(const std::string &relative, const std::string &content) const;
    // The whole file, or "" when it cannot be read.
    std::string Read(const std::string &relative) const;
    bool Exists(const std::string &relative) const;

private:
    std::string path_;
};

// Reads a whole file by its full path ("" when it cannot be read).
std::string ReadWholeFile(const std::string &path);
