/*
 * Builds the two maps for the computer player and the feature files they need, and adds them to a
 * list of kit files. Each terrain starts from KitMap_Generate and has its cells changed before the
 * minimaps are painted. Feature cells hold an index into featureNames, and those names have to
 * match the definitions that Features writes. KitAIMaps_AddFiles and KitAIMaps_AddDemo both call
 * Features, so a list given to both would hold the feature files twice.
 */
#include "datakit/ai_maps.h"
#include "datakit/ground_pictures.h"

#include "datakit/feature_pictures.h"
#include "datakit/features.h"
#include "datakit/route_maps.h"

namespace {

constexpr const char *kWorld = "selvane";
constexpr uint8_t kLand = 60, kSeabed = 20;
constexpr uint32_t kSeaLevel = 50;

KitMapHeader Header(const char *name, const char *description, int side, std::vector<KitStartPos> starts)
{
    KitMapHeader h;
    h.missionName = name;
    h.description = description;
    h.width = h.height = side;
    h.numPlayers = "2";
    h.dominion = kWorld;
    h.starts = std::move(starts);
    return h;
}

// Clears features within r cells of (cx, cz).
void Clearing(KitTrqDesc &t, int cx, int cz, int r)
{
    // The cleared area is a square of 2r + 1 cells a side, cut off at the map's edges: r = 14
    // around 24 covers 10 to 38.
    for (int z = cz - r; z <= cz + r; ++z)
        for (int x = cx - r; x <= cx + r; ++x)
            if (x >= 0 && z >= 0 && x < int(t.width) && z < int(t.height)) t.featureLayer[size_t(z) * t.width + x] = 0xFFFF;
}

uint16_t NameIndex(KitTrqDesc &t, const char *name)
{
    for (size_t i = 0; i < t.featureNames.size(); ++i)
        if (t.featureNames[i] == name) return uint16_t(i);
    // Added at the end, so indices already stored in the feature layer keep their meaning.
    t.featureNames.push_back(name);
    return uint16_t(t.featureNames.size() - 1);
}

void Features(KitFileList &files)
{
    // The generator's trees and rocks, and the sacred site.
    std::vector<KitFeatureDef> defs = KitMap_Generate(KitMapKind::OpenField, 8, 1).featureDefs;
    defs.push_back({KIT_AI_SACRED_SITE,
                    {{"description", "Sacred ground"}, {"footprintx", "2"}, {"footprintz", "2"}, {"blocking", "0"},
                     {"indestructible", "1"}, {"sacredsite", "0.5"}}});
    // Each its own picture, named after it. Only the views read these two
    // keys: without a dying or burning sequence no animation is timed.
    for (KitFeatureDef &d : defs) {
        // These two must match the file aimaps.pxa and the picture names below; a further
        // definition needs a picture of the same name there.
        d.keys.push_back({"filename", "aimaps"});
        d.keys.push_back({"seqname", d.name});
    }
    files.push_back({"features/selvane/aimaps.kvt", Kit_Bytes(KitFeatures_Text(defs))});
    // The generator's rock is 2 x 2 cells.
    files.push_back({"data/anims/aimaps.pxa",
                     Kit_WritePxa({KitFeatureArt_Pine("kit_tree"), KitFeatureArt_Boulder("kit_rock", 2),
                                   KitFeatureArt_Shrine(KIT_AI_SACRED_SITE)})});
}

}  // namespace

KitMapHeader KitAIMaps_LandHeader()
{
    return Header(KIT_AI_LAND_MAP, "Woods and sacred stones between two realms.", KIT_AI_LAND_SIDE,
                  {{1, 24, 24}, {2, 168, 168}});
}

KitTrqDesc KitAIMaps_LandTerrain()
{
    KitTrqDesc t = KitMap_Generate(KitMapKind::Forest, KIT_AI_LAND_SIDE, 36).trq;
    Clearing(t, 24, 24, 14);
    Clearing(t, 168, 168, 14);
    const uint16_t site = NameIndex(t, KIT_AI_SACRED_SITE);
    // Sacred sites near each home, and a few in the middle ground.
    const int sites[][2] = {{34, 20}, {20, 36}, {158, 172}, {172, 156}, {70, 96}, {96, 70}, {122, 96}, {96, 122}};
    // Comes after the start clearings, which would wipe out the home sites: (34, 20) lies within
    // 10 to 38 both ways.
    for (const auto &s : sites) {
        Clearing(t, s[0], s[1], 2);
        t.featureLayer[size_t(s[1]) * t.width + s[0]] = site;
    }
    KitTrq_PaintMinimaps(t);
    return t;
}

KitMapHeader KitAIMaps_IslandHeader()
{
    return Header(KIT_AI_ISLAND_MAP, "Two islands and a deep sound between them.", KIT_AI_ISLAND_SIDE,
                  {{1, 24, 48}, {2, 72, 48}});
}

KitTrqDesc KitAIMaps_IslandTerrain()
{
    KitTrqDesc t = KitMap_Generate(KitMapKind::Islands, KIT_AI_ISLAND_SIDE, 7).trq;
    t.seaLevel = kSeaLevel;
    // Empties the layer but keeps featureNames, so index 0, used for the trees below, still refers
    // to the generator's first name.
    std::fill(t.featureLayer.begin(), t.featureLayer.end(), 0xFFFF);
    const int side = KIT_AI_ISLAND_SIDE, r = 18;
    for (int z = 0; z < side; ++z)
        for (int x = 0; x < side; ++x) {
            // Squared distances to the two island centres, compared with 18 * 18 = 324. On row 48
            // the left island ends at x = 42 and the right one begins at 54, with 11 cells of sea
            // between.
            const int dl = (x - 24) * (x - 24) + (z - 48) * (z - 48), dr = (x - 72) * (x - 72) + (z - 48) * (z - 48);
            t.heights[size_t(z) * side + x] = dl <= r * r || dr <= r * r ? kLand : kSeabed;
        }
    // A few trees on each island.
    for (int i = 0; i < 4; ++i) {
        t.featureLayer[size_t(40 + 4 * i) * side + 14] = 0;
        t.featureLayer[size_t(40 + 4 * i) * side + 82] = 0;
    }
    KitTrq_PaintMinimaps(t);
    return t;
}

void KitAIMaps_AddFiles(KitFileList &files)
{
    Features(files);
    KitMap_Add(files, "maps/", KIT_AI_LAND_MAP, KitAIMaps_LandHeader(), KitTrq_Build(KitAIMaps_LandTerrain()));
    KitMap_Add(files, "maps/", KIT_AI_ISLAND_MAP, KitAIMaps_IslandHeader(), KitTrq_Build(KitAIMaps_IslandTerrain()));
}

void KitAIMaps_AddDemo(KitFileList &files, const std::string &gameDir)
{
    (void)gameDir;  // everything goes into the archive list
    Features(files);
    // Kept in a variable so that the pictures and the map file are made from the same terrain.
    KitTrqDesc terrain = KitAIMaps_LandTerrain();
    KitGround_AddPictures(files, terrain);
    KitMap_Add(files, "maps/", KIT_AI_LAND_MAP, KitAIMaps_LandHeader(), KitTrq_Build(terrain));
}
