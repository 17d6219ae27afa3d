// Writer of side data (a KVT file of SIDE0, SIDE1, ... sections).
#pragma once
#include <string>
#include <utility>
#include <vector>

struct KitSide {
    int section = -1;  // the N of "SIDEN"; -1: its place in the list
    // Keys in file order; a value is written as given, so tests can put odd texts.
    std::vector<std::pair<std::string, std::string>> keys;
};

// A playable side with every key the engine reads.
KitSide KitSide_Make(const std::string &name, const std::string &prefix, const std::string &commander);
std::string KitSides_Text(const std::vector<KitSide> &sides);
