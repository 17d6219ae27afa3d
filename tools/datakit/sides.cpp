#include "datakit/sides.h"

#include "datakit/kvt_writer.h"

KitSide KitSide_Make(const std::string &name, const std::string &prefix, const std::string &commander)
{
    KitSide s;
    s.keys = {
        {"name", name},
        {"nameprefix", prefix},
        {"commander", commander},
        // The end screen's team logo art, one sequence a side.
        {"logopxa", "teamlogos"},
        {"logoart", prefix + "team"},
        {"buildsparklypxa", "fx"},
        {"buildsparklyanim", prefix + "build"},
        {"resurrectsparklypxa", "fx"},
        {"resurrectsparklyanim", prefix + "raise"},
        {"buildpalette", prefix + "build.pal"},
        {"palette", prefix + ".pal"},
        {"nimbus", prefix + "nimbus"},
        {"stonepxa", "fx"},
        {"stoneanim", prefix + "stone"},
        {"frozenpxa", "fx"},
        {"frozenanim", prefix + "frozen"},
        {"underattack_sound", prefix + "alarm"},
        {"underattack_delay", "20"},
        {"musictracks", "2, 3, 4"},
        {"FogColor", "40 40 60"},
    };
    return s;
}

std::string KitSides_Text(const std::vector<KitSide> &sides)
{
    std::vector<KitKvtNode> top;
    for (size_t i = 0; i < sides.size(); ++i) {
        std::vector<KitKvtNode> keys;
        for (const auto &kv : sides[i].keys) keys.push_back(KitKvtNode::Key(kv.first, kv.second));
        int n = sides[i].section >= 0 ? sides[i].section : (int)i;
        top.push_back(KitKvtNode::Section("SIDE" + std::to_string(n), std::move(keys)));
    }
    return KitKvt_Write(top);
}
