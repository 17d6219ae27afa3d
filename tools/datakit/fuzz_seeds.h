// Starting inputs for the fuzz targets under fuzz/: for every target the
// kit's valid files and damaged variants of them. Targets that read several
// files at once take them joined into one input by KIT_FUZZ_FILE_MARK, in the
// order the target documents.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "datakit/kit_files.h"

// Separates the files of a multi-file input. Chosen so that no file of the
// kit contains it.
constexpr char KIT_FUZZ_FILE_MARK[] = "\n@@qvfuzz-file@@\n";
constexpr size_t KIT_FUZZ_FILE_MARK_SIZE = sizeof KIT_FUZZ_FILE_MARK - 1;

// The files joined with the mark between them.
std::vector<uint8_t> KitFuzz_Join(const std::vector<std::vector<uint8_t>> &files);
// The parts of an input, at most maxParts (the last one keeps any further marks).
std::vector<std::vector<uint8_t>> KitFuzz_Split(const uint8_t *data, size_t size, size_t maxParts);

struct KitFuzzSeed {
    std::string target;  // fuzz target name, e.g. "sprite"
    std::string name;    // file name inside the target's seed folder
    std::vector<uint8_t> data;
};

// Unit script source whose "Create" restarts itself forever: every thread
// slot fills and runs to the machine's budget every tick.
std::string KitFuzz_SelfRestartingScript();
// Every target's seeds. Movies need FFmpeg's encoders and a scratch folder;
// when they cannot be made the movie target gets fewer seeds.
std::vector<KitFuzzSeed> KitFuzz_Seeds(const std::string &scratchDir);
// Writes <folder>/<target>/<name> for every seed. 0, or -1 with a sentence.
int KitFuzz_WriteSeeds(const std::string &folder, std::string *err);

// The files every fuzz target's game folder holds under the fuzzed ones: the
// palettes, fonts, cursors and dialog art the demo uses.
KitFileList KitFuzz_BaseFiles();
