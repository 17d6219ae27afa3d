// Writer of movement-class files (moveinfo.kvt).
#pragma once
#include <string>
#include <utility>
#include <vector>

struct KitMoveClass {
    std::string section;  // e.g. "CLASS0"
    // Keys in file order, written as given ("Name", "MaxSlope", ...).
    std::vector<std::pair<std::string, std::string>> keys;
};

KitMoveClass KitMoveClass_Make(const std::string &section, const std::string &name, int footprint, int maxSlope,
                               int minWaterDepth, int maxWaterDepth);
std::string KitMoveClass_Text(const std::vector<KitMoveClass> &classes);
