// Builders' lists: one small KVT file a buildable unit,
// "data/canbuild/<builder>/<unit>.kvt" with the menu priority in [MENU], and
// the older "canbuild/<builder>/<unit>.kvt" beside it.
#pragma once
#include <string>
#include <vector>

#include "datakit/kit_files.h"

enum class KitCanbuildDamage {
    None,
    NoDef,        // a file whose base name names no unit definition
    NoMenu,       // the entry's file has no [MENU] section (priority 99)
    EmptyFolder,  // an empty "data/canbuild/<builder>/" beside the fallback "canbuild/<builder>/"
};

struct KitCanbuildEntry {
    std::string unit;  // the buildable unit's unitname
    int priority;
};

struct KitCanbuild {
    std::string builder;  // the builder's unitname
    std::vector<KitCanbuildEntry> entries;
    bool fallbackFolder = false;  // write under "canbuild/" instead of "data/canbuild/"
    KitCanbuildDamage damage = KitCanbuildDamage::None;
};

// The text of one entry file.
std::string KitCanbuild_EntryText(int priority);
// The builder's files (names lower-cased).
KitFileList KitCanbuild_Files(const KitCanbuild &desc);
