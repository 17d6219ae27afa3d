/*
 * Produces the side data text and the palette files that go with each side. KitSide_Make fills an
 * ordered key list from a name, a prefix and a commander, and KitSides_Text turns such lists into
 * numbered sections. The palette functions work from the prefix alone: KitSide_ModelPalette
 * derives the colours, and the picture and the shade ramp are both written from that one result,
 * so they agree.
 */
#include "datakit/sides.h"

#include "datakit/kvt_writer.h"
#include "datakit/textures.h"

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
        // An explicit number does not shift the others: sections -1, 5, -1 become SIDE0, SIDE5,
        // SIDE2. Nothing here checks for duplicates.
        int n = sides[i].section >= 0 ? sides[i].section : (int)i;
        top.push_back(KitKvtNode::Section("SIDE" + std::to_string(n), std::move(keys)));
    }
    return KitKvt_Write(top);
}

KitPalette KitSide_ModelPalette(const std::string &prefix)
{
    static const struct {
        const char *prefix;
        uint8_t tint[3];
    } kTints[] = {{"SEL", {40, 90, 230}}, {"GVD", {230, 50, 40}}, {"OBR", {150, 60, 200}}, {"IXT", {230, 190, 40}}};
    // Used when no table entry matches; the comparison is exact, case included.
    uint8_t tint[3] = {120, 200, 200};
    for (const auto &t : kTints)
        if (prefix == t.prefix)
            for (int c = 0; c < 3; c++) tint[c] = t.tint[c];
    KitPalette pal = Kit_DefaultPalette();
    for (int i = 0; i < 256; i++) {
        if (i == KIT_PAL_TRANSPARENT || i == KIT_PAL_KEY) continue;
        // The sum is taken as int, so it cannot wrap before halving: 255 and 230 give 485 / 2 =
        // 242, rounded down.
        for (int c = 0; c < 3; c++) pal.rgb[i][c] = uint8_t((pal.rgb[i][c] + tint[c]) / 2);
    }
    return pal;
}

void KitSides_AddModelPalettes(KitFileList &files, const std::vector<std::string> &prefixes)
{
    for (const std::string &prefix : prefixes)
        files.push_back({"data/palettes/" + prefix + ".pcx", Kit_WritePcxPalette(KitSide_ModelPalette(prefix))});
    // The ramps are added here as well, so a caller that also calls KitSides_AddModelRamps with
    // the same prefixes lists each .shd file twice.
    KitSides_AddModelRamps(files, prefixes);
}

void KitSides_AddModelRamps(KitFileList &files, const std::vector<std::string> &prefixes)
{
    for (const std::string &prefix : prefixes)
        files.push_back({"data/palettes/" + prefix + ".shd", KitShd_Ramp(KitSide_ModelPalette(prefix))});
}
