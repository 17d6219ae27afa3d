// What every fuzz target shares: a game folder mounted through the VFS as the
// program mounts one, holding the kit's base files (palettes, fonts, cursors,
// dialog art) in an archive, with a mod folder over it. Each input's files
// are written into the mod folder, so the readers find them by path through
// the VFS exactly as they find a mod's files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Once per process (later calls do nothing): headless SDL drivers, the
// scratch folder, the game folder and the mount. Aborts when the mount fails,
// since every input would then test nothing.
void FuzzGame_Start();
// Writes a file into the mod folder (path relative to the data root, '/'
// separated). Files written for the previous input are removed first by
// FuzzGame_Clear.
void FuzzGame_Put(const std::string &path, const std::vector<uint8_t> &bytes);
void FuzzGame_Put(const std::string &path, const uint8_t *bytes, size_t size);
// Removes every file put since the last clear.
void FuzzGame_Clear();
// The folder for scratch files: TMPDIR when set and not empty, else /tmp.
std::string Fuzz_TempDir();
// A path in the process's scratch folder (outside the data), for readers
// that open files on disk themselves.
std::string FuzzGame_ScratchPath(const std::string &name);
// The files of a multi-file input (see KIT_FUZZ_FILE_MARK), at most maxParts.
std::vector<std::vector<uint8_t>> Fuzz_Files(const uint8_t *data, size_t size, size_t maxParts);
// Writes bytes to a disk path. 0 or -1.
int Fuzz_WriteDiskFile(const std::string &path, const uint8_t *bytes, size_t size);
