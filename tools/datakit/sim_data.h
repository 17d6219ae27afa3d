// Data files of the five groups that decide a battle's simulation (units and
// what they build on, weapons, features, unit scripts, computer player
// profiles), as the data fingerprint lists them. The bytes stand in for the
// real formats: only their paths, line ends and sameness matter here.
#pragma once
#include <string>

#include "datakit/kit_files.h"

struct KitSimDataOptions {
    bool crlf = false;        // text files with CR LF line ends
    bool twins = false;       // a unit file and a weapon file again under "data/", with other bytes;
                              // the unit twin's path written with capitals and back slashes
    std::string archerUnit;   // replaces the bytes of units/archer.uvd when not empty
    std::string archerScript; // replaces the bytes of scripts/archer.qsb when not empty
    bool emptyFeatures = false;  // no feature files at all
};

KitFileList KitSimData_Files(const KitSimDataOptions &options = {});
// Loose models for the game folder's own "objects3d" folder (any case).
KitFileList KitSimData_LooseModels();
