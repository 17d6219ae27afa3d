/*
 * Builds movement classes as ordered key lists and turns a list of them into one text, with a
 * section per class in the order given.
 */
#include "datakit/moveclass.h"

#include "datakit/kvt_writer.h"

KitMoveClass KitMoveClass_Make(const std::string &section, const std::string &name, int footprint, int maxSlope,
                               int minWaterDepth, int maxWaterDepth)
{
    KitMoveClass c;
    c.section = section;
    // One footprint value serves both axes, so classes made here are square: 2 gives FootprintX 2
    // and FootprintZ 2.
    c.keys = {
        {"Name", name},
        {"FootprintX", std::to_string(footprint)},
        {"FootprintZ", std::to_string(footprint)},
        {"MinWaterDepth", std::to_string(minWaterDepth)},
        {"MaxWaterDepth", std::to_string(maxWaterDepth)},
        {"MaxSlope", std::to_string(maxSlope)},
    };
    return c;
}

std::string KitMoveClass_Text(const std::vector<KitMoveClass> &classes)
{
    std::vector<KitKvtSection> sections;
    for (const KitMoveClass &c : classes) sections.push_back({c.section, c.keys});
    return KitKvt_WriteSections(sections);
}
