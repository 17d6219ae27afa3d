/*
 * Builds the parts of a map in memory and hands them on as file list entries or as a whole
 * archive. Header fields become a tree of KVT nodes first, which the plain and the styled writer
 * both turn into text, so the two layouts cannot differ in content. KitMap_Sample fills a complete
 * KitMapFiles from a few options, KitMap_AddFiles names its parts as files, and KitMap_Archive
 * packs those.
 */
#include "datakit/maps.h"

#include "datakit/kvt_writer.h"
#include "datakit/qar_writer.h"
#include "datakit/trq.h"

// Rounds up by adding 31 before the division: 32 cells give 1 block, 33 give 64 / 32 = 2. Zero and
// negative sizes pass through unchanged and so reach the header text as they are.
int KitMap_SizeBlocks(int cells)
{
    return cells > 0 ? (cells + KIT_MAP_SIZE_BLOCK - 1) / KIT_MAP_SIZE_BLOCK : cells;
}

std::vector<KitKvtNode> KitMap_HeaderNodes(const KitMapHeader &h)
{
    using N = KitKvtNode;
    std::vector<N> specials;
    // Sections are numbered by list position from 0, but the StartPos value uses the start's own
    // number, so a first start numbered 1 is written as "special0" with "StartPos1".
    for (size_t i = 0; i < h.starts.size(); ++i) {
        const KitStartPos &s = h.starts[i];
        specials.push_back(N::Section("special" + std::to_string(i),
                                      {N::Key("specialwhat", "StartPos" + std::to_string(s.number)),
                                       N::Key("XPos", std::to_string(s.x)), N::Key("ZPos", std::to_string(s.z))}));
    }
    std::vector<N> global = {
        N::Key("missionname", h.missionName),
        N::Key("missiondescription", h.description),
        N::Key("size", std::to_string(KitMap_SizeBlocks(h.width)) + " x " + std::to_string(KitMap_SizeBlocks(h.height))),
        N::Key("numplayers", h.numPlayers),
    };
    if (!h.dominion.empty()) global.push_back(N::Key("Dominion", h.dominion));
    global.push_back(N::Key("nosealeveltrigger", std::to_string(h.noSeaLevelTrigger)));
    global.push_back(N::Key("minwindspeed", std::to_string(h.minWindSpeed)));
    global.push_back(N::Key("maxwindspeed", std::to_string(h.maxWindSpeed)));
    if (h.hasScenario) global.push_back(N::Key("hasscenario", std::to_string(h.hasScenario)));
    // Extra keys go in as further nodes after the standard ones; a name used twice is not merged
    // or replaced here.
    for (const auto &kv : h.extraGlobalKeys) global.push_back(N::Key(kv.first, kv.second));
    // Written even without any starts, as an empty "specials" section.
    global.push_back(N::Section("Map Data", {N::Section("specials", std::move(specials))}));
    return {N::Section("GlobalHeader", std::move(global))};
}

std::string KitMap_HeaderText(const KitMapHeader &h) { return KitKvt_Write(KitMap_HeaderNodes(h)); }

std::string KitMap_HeaderTextStyled(const KitMapHeader &h, const KitKvtStyle &style)
{
    return KitKvt_WriteStyled(KitMap_HeaderNodes(h), style);
}

void KitMap_Add(KitFileList &files, const std::string &folder, const std::string &name, const KitMapHeader &header,
                const std::vector<uint8_t> &trq)
{
    // The header is added in every case, so an empty trq gives a map that has a header but no
    // terrain file.
    files.push_back({folder + name + ".mqh", Kit_Bytes(KitMap_HeaderText(header))});
    if (!trq.empty()) files.push_back({folder + name + ".trq", trq});
}

static void PutU32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> KitMap_Scenario(const std::string &areaName, int maxX, int maxZ)
{
    std::vector<uint8_t> out;
    PutU32(out, 0x3F800000u);  // the float 1.0 that marks a scenario file
    PutU32(out, 0);            // unit modifiers
    PutU32(out, 0);            // start units
    PutU32(out, 0);            // rule groups
    PutU32(out, 1);            // areas
    // An area takes 272 bytes: 256 for the name field, then four 4-byte bounds at offsets 256,
    // 260, 264 and 268. With the 20 bytes before it, the whole scenario is 292 bytes.
    std::vector<uint8_t> area(272, 0);
    // Stopping at 63 bytes leaves at least one zero after the name, however long it is.
    for (size_t i = 0; i < areaName.size() && i < 63; ++i) area[i] = uint8_t(areaName[i]);
    const int32_t bounds[4] = {0, 0, maxX, maxZ};
    // Bounds are stored lowest byte first; a maxX of 300 (0x12C) becomes 2C 01 00 00.
    for (int b = 0; b < 4; ++b)
        for (int i = 0; i < 4; ++i) area[256 + size_t(b) * 4 + size_t(i)] = uint8_t(uint32_t(bounds[b]) >> (8 * i));
    out.insert(out.end(), area.begin(), area.end());
    return out;
}

std::vector<KitKvtNode> KitMap_DefinitionNodes()
{
    using N = KitKvtNode;
    return {
        N::Section("MapDefinitions", {N::Key("Weather", "Clear"), N::Key("TideLevel", "12"), N::Key("Ambience", "Meadow"),
                                      N::Section("Beacon", {N::Key("XPos", "20"), N::Key("ZPos", "24")}),
                                      N::Section("Shrine", {N::Key("XPos", "100"), N::Key("ZPos", "96")})}),
        N::Section("Lighting", {N::Key("Sun", "0.7"), N::Key("Shade", "Dusk")}),
    };
}

std::string KitMap_Readme(const std::string &mapName, size_t size)
{
    std::string line = mapName + ": a map made by the data kit for tests.\n";
    std::string out;
    while (out.size() < size) out += line;
    // The loop overshoots to whole lines, so the text is cut back to the exact size, possibly in
    // mid-line.
    out.resize(size);
    // The last byte becomes a line end wherever the cut fell. Size 0 has no last byte, and calling
    // back() on an empty string is undefined.
    if (size) out.back() = '\n';
    return out;
}

KitMapFiles KitMap_Sample(const std::string &name, const KitMapSampleOptions &o)
{
    KitMapFiles map;
    map.name = name;
    KitMapHeader header;
    header.missionName = o.missionName;
    header.description = o.description;
    header.width = int(o.width);
    header.height = int(o.height);
    header.dominion = "selvane";
    // Each start is number, x, z. The second lies two cells in from the last one: a width of 16
    // gives x = 13.
    header.starts = {{1, 2, 2}, {2, int(o.width) - 3, int(o.height) - 3}};
    map.mqh = KitMap_HeaderTextStyled(header, o.style);
    KitTrqDesc terrain;
    terrain.width = o.width;
    terrain.height = o.height;
    // The name shapes the ground too, so that two sample maps differ.
    uint32_t salt = 0;
    // Unsigned arithmetic wraps by definition, so long names are fine. "ab" gives 97 * 31 + 98 =
    // 3105.
    for (char c : name) salt = salt * 31 + uint8_t(c);
    // Heights climb from groundLevel to groundLevel + 6 and repeat, with the salt choosing where
    // the cycle begins: 3105 % 7 = 4, so "ab" at level 40 starts with 44.
    for (uint32_t i = 0; i < o.width * o.height; ++i) terrain.heights.push_back(uint8_t(o.groundLevel + (i + salt) % 7));
    map.trq = KitTrq_Build(terrain);
    if (o.cmt) map.cmt = KitMap_Scenario("Centre", int(o.width) - 1, int(o.height) - 1);
    if (o.kvt) map.kvt = KitKvt_WriteStyled(KitMap_DefinitionNodes(), o.style);
    if (o.txt) map.txt = KitMap_Readme(name, o.txtSize);
    return map;
}

void KitMap_AddFiles(KitFileList &files, const std::string &folder, const KitMapFiles &map)
{
    std::string base = folder + map.name + ".";
    // Terrain is skipped when empty, while an optional part that is set but empty still adds an
    // empty file.
    if (!map.trq.empty()) files.push_back({base + "trq", map.trq});
    files.push_back({base + "mqh", Kit_Bytes(map.mqh)});
    if (map.cmt) files.push_back({base + "cmt", *map.cmt});
    if (map.kvt) files.push_back({base + "kvt", Kit_Bytes(*map.kvt)});
    if (map.txt) files.push_back({base + "txt", Kit_Bytes(*map.txt)});
}

KitArchive KitMap_Archive(const std::string &archiveName, const KitMapFiles &map)
{
    KitFileList files;
    KitMap_AddFiles(files, "maps/", map);
    return {archiveName, KitQar_FromFiles(files, KIT_QAR_RAW), {}, {}};
}
