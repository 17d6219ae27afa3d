// The game data fingerprint: the data files that decide the simulation
// (units and what they build on, weapons, features, unit scripts, computer
// player profiles) condensed into 64-bit values, one a group, one over all of
// them and one for the way the data are read. Read through the file system,
// so mods count exactly as the simulation sees them; cached until the set of
// mounted data changes.
#pragma once
#include <cstdint>
#include <cstdio>

enum {
    DATAFP_GROUP_UNITS = 0,
    DATAFP_GROUP_WEAPONS = 1,
    DATAFP_GROUP_FEATURES = 2,
    DATAFP_GROUP_SCRIPTS = 3,
    DATAFP_GROUP_AI = 4,
    DATAFP_GROUP_COUNT = 5,
};

// Raised whenever the way the data are read changes what a match computes.
constexpr int DATAFP_SCHEMA = 4;
constexpr int DATAFP_NAME_MAX = 255;

struct DataFingerprint {
    uint64_t schema;
    uint64_t content;                      // over the five group digests
    uint64_t groups[DATAFP_GROUP_COUNT];   // units, weapons, features, scripts, ai
    int32_t fileCounts[DATAFP_GROUP_COUNT];
    int32_t gameFolderModelCount;          // loose models of the game folder,
    uint64_t gameFolderModelValue;         // never read in a match; 0 without any
};

// The cached fingerprint, recomputed when the file system was mounted again;
// NULL when it is not mounted or could not be computed (the reason goes to
// standard error once a computation).
const DataFingerprint *DataFingerprint_Get(void);
// 0, or -1 when the file system is not mounted, or a listed file could not
// be read (or listed); then DataFingerprint_Error names it and *out is all
// zero. With a stream the computation is also written there file by file.
int DataFingerprint_Compute(DataFingerprint *out, FILE *report);
// The report on the stream (standard output for NULL); never cached. On a
// failure the sentence goes to standard error and the result is -1.
int DataFingerprint_Report(FILE *out);
// Why the last computation failed, e.g. "The data file units/a.uvd could
// not be read."; "" after one that worked.
// For tests.
const char *DataFingerprint_Error(void);
// "units", "weapons", "features", "scripts", "ai"; "" for any other index.
const char *DataFingerprint_GroupName(int group);
// The number of loose models in the game folder and their value (0 and 0
// when the file system is not mounted).
int DataFingerprint_GameFolderModels(uint64_t *outValue);  // for tests
// A found path as the fingerprint names it: a leading "data/" dropped, '/'
// separators, small letters, at most 255 characters.
void DataFingerprint_NormalizeName(const char *path, char out[DATAFP_NAME_MAX + 1]);
