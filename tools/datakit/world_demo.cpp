/*
 * Fills the caller's file list with the demo world: features and their animations, two maps, side
 * data and movement classes. KitDemo_AddWorld starts with KitDemo_AddFeatures, then builds each
 * map through AddDemoMap, which hands DemoTerrain's description to the picture and map builders.
 * The parts are tied together by plain strings: a feature name in the terrain must match a
 * definition, and a definition's sequence names must match the animations, so a rename has to be
 * made in all of these places.
 */
#include "datakit/world_demo.h"

#include <cstdio>

#include "datakit/feature_pictures.h"
#include "datakit/features.h"
#include "datakit/ground_pictures.h"
#include "datakit/kvt_writer.h"
#include "datakit/maps.h"
#include "datakit/moveclass.h"
#include "datakit/qar_writer.h"
#include "datakit/sides.h"
#include "datakit/trq.h"

// A map of rolling ground; with a river the middle columns dip below the sea.
static KitTrqDesc DemoTerrain(uint32_t w, uint32_t h, bool river)
{
    KitTrqDesc s;
    s.width = w;
    s.height = h;
    // A dry map's sea at 0 lies under its lowest ground of 40; the river map's 30 lies between the
    // river bed at 18 and the meadows.
    s.seaLevel = river ? 30 : 0;
    // Rows outside, columns inside, so a height lands at z * w + x, the index the feature layer
    // uses too.
    for (uint32_t z = 0; z < h; ++z)
        for (uint32_t x = 0; x < w; ++x) {
            // The remainder is 0 to 22 and the whole division leaves 0 to 5, so the ground runs
            // from 40 to 45: x = 2, z = 1 gives 19 / 4 = 4, a height of 44.
            int v = 40 + (int)((x * 7 + z * 5) % 23) / 4;
            if (river) {
                // Both are made signed first; as unsigned numbers, a column left of the middle
                // would wrap round to a huge distance.
                int d = (int)x - (int)w / 2;
                if (d < 0) d = -d;
                // Seven columns dip. With w = 96, column 48 is 18, its neighbours 22, the next
                // pair 26, and columns 45 and 51 are 30, level with the sea.
                if (d < 4) v = 18 + d * 4;
            }
            s.heights.push_back((uint8_t)v);
        }
    // The layer below stores positions in this list, so reordering the names changes what stands
    // on the map.
    s.featureNames = {"tree01", "rock01", "wall01"};
    // 0xFFFF marks a cell without a feature. The layer gets its full size before cells are set by
    // index; the fixed spots below reach column 31 and row 31, so w and h must be at least 32.
    s.featureLayer.assign((size_t)w * h, 0xFFFF);
    for (uint32_t i = 0; i < 6; ++i) {
        // One column and three rows further each time: (6, 10), (7, 13) and on to (11, 25).
        s.featureLayer[(size_t)(10 + i * 3) * w + 6 + i] = 0;       // a line of trees
        // Counted from the far edges, so it moves with the map's size: at 64 by 64 it is row 56,
        // columns 52 to 57.
        s.featureLayer[(size_t)(h - 8) * w + (w - 12 + i)] = 1;    // a row of rocks
    }
    // A small wood, and a wall across its edge.
    for (uint32_t z = 20; z < 30; ++z)
        for (uint32_t x = 20; x < 32; ++x)
            if ((x * 5 + z * 3) % 4 != 0) s.featureLayer[(size_t)z * w + x] = 0;
    // Six pieces, two columns apart because wall01 has a footprintx of 2. Row 30 stays open
    // between wood and wall.
    for (uint32_t x = 20; x < 32; x += 2) s.featureLayer[(size_t)31 * w + x] = 2;
    KitTrq_PaintMinimaps(s);
    return s;
}

// The name serves as mission name and as file name under maps/. Header and terrain take the same w
// and h, so they agree on the size.
static void AddDemoMap(KitFileList &files, const char *name, const char *description, const char *players, uint32_t w,
                       uint32_t h, bool river, std::vector<KitStartPos> starts)
{
    KitMapHeader header;
    header.missionName = name;
    header.description = description;
    header.width = (int)w;
    header.height = (int)h;
    header.numPlayers = players;
    header.dominion = "selvane";
    header.starts = std::move(starts);
    KitTrqDesc terrain = DemoTerrain(w, h, river);
    KitGround_AddPictures(files, terrain);
    KitMap_Add(files, "maps/", name, header, KitTrq_Build(terrain));
}

// Trees that die, burn and spread fire, rocks that stand everything, and a
// wall that leaves rubble; their animations and the terrain chunk pictures.
void KitDemo_AddFeatures(KitFileList &files)
{
    using Keys = std::vector<std::pair<std::string, std::string>>;
    // The seqname values are sequences in the animation files below, while featuredead and
    // featureburnt name other definitions in this list. The spellings differ: tree01_dead is a
    // definition, tree01dead its sequence.
    std::vector<KitFeatureDef> trees = {
        {"tree01", Keys{{"description", "Pine"}, {"category", "trees"}, {"filename", "trees"}, {"seqname", "tree01"},
                        {"seqnamedie", "tree01die"}, {"seqnameburn", "tree01burn"},
                        {"seqnamefrontflame", "fire1"}, {"seqnamebackflame", "fire2"}, {"flamable", "1"},
                        {"spreadchance", "45"}, {"sparktime", "3"}, {"damage", "60"}, {"height", "30"},
                        {"reclaimable", "1"}, {"energy", "20"}, {"featuredead", "tree01_dead"},
                        {"featureburnt", "tree01_burnt"}}},
        {"tree01_dead", Keys{{"description", "Fallen pine"}, {"category", "trees"}, {"filename", "trees"},
                             {"seqname", "tree01dead"}, {"reclaimable", "1"}, {"energy", "10"},
                             {"decomposetime", "60"}, {"damage", "30"}}},
        {"tree01_burnt", Keys{{"description", "Burnt pine"}, {"category", "trees"}, {"filename", "trees"},
                              {"seqname", "tree01burnt"}, {"reclaimable", "1"}, {"energy", "5"},
                              {"decomposetime", "30"}}},
    };
    // The indestructible rock01 needs no damage or featuredead; wall01 has 400 damage and gives
    // way to wall01_rubble, which keeps its footprintx of 2.
    std::vector<KitFeatureDef> stones = {
        {"rock01", Keys{{"description", "Boulder"}, {"category", "rocks"}, {"filename", "rocks"},
                        {"seqname", "rock01"}, {"indestructible", "1"}, {"blocking", "1"}, {"height", "20"},
                        {"reclaimable", "1"}, {"energy", "50"}}},
        {"wall01", Keys{{"description", "Stone wall"}, {"category", "walls"}, {"filename", "rocks"},
                        {"seqname", "wall01"}, {"blocking", "1"}, {"footprintx", "2"}, {"height", "40"},
                        {"damage", "400"}, {"featuredead", "wall01_rubble"}}},
        {"wall01_rubble", Keys{{"description", "Rubble"}, {"category", "rubble"}, {"filename", "rocks"},
                               {"seqname", "wall01rubble"}, {"footprintx", "2"}, {"reclaimable", "1"},
                               {"energy", "15"}}},
    };
    files.push_back({"features/selvane/trees.kvt", Kit_Bytes(KitFeatures_Text(trees))});
    files.push_back({"features/selvane/stones.kvt", Kit_Bytes(KitFeatures_Text(stones))});

    // The frame counts and durations time the battle's dying and burning:
    // the pictures may change, these may not.
    files.push_back({"data/anims/trees.pxa",
                     Kit_WritePxa({KitFeatureArt_Pine("tree01"),
                                   KitFeatureArt_FallingPine("tree01die", {6, 6, 6, 6, 6, 6}),
                                   KitFeatureArt_BurningPine("tree01burn", {8, 8, 8, 8}),
                                   KitFeatureArt_FallenPine("tree01dead"), KitFeatureArt_BurntPine("tree01burnt")})});
    files.push_back({"data/anims/rocks.pxa", Kit_WritePxa({KitFeatureArt_Boulder("rock01"), KitFeatureArt_Wall("wall01"),
                                                           KitFeatureArt_Rubble("wall01rubble")})});
    // The front flame's six frames of 5 add up to 30, the back flame's eight frames of 4 to 32.
    files.push_back({"data/anims/fire1_4444.pxb", Kit_WritePxa({KitFeatureArt_Flames("fire1", {5, 5, 5, 5, 5, 5}, true)})});
    files.push_back(
        {"data/anims/fire2_4444.pxb", Kit_WritePxa({KitFeatureArt_Flames("fire2", {4, 4, 4, 4, 4, 4, 4, 4}, false)})});

    for (uint32_t id = 1; id <= 4; ++id) {
        // The longest path, such as terrain/00000001.jpg, takes 20 characters and the ending zero,
        // so 32 is enough.
        char path[32];
        std::snprintf(path, sizeof path, "terrain/%08x.jpg", id);
        files.push_back({path, KitTerrain_ChunkJpeg(id, 512)});
    }
}

void KitDemo_AddWorld(KitFileList &files, const std::string &gameDir)
{
    (void)gameDir;  // everything goes into the archive list
    // Both maps share these definitions, since DemoTerrain gives them the same three feature
    // names.
    KitDemo_AddFeatures(files);

    AddDemoMap(files, "Greenvale", "Two realms face each other across open meadows.", "2", 64, 64, false,
               {{1, 8, 8}, {2, 54, 54}});
    // The battle map also carries a scenario part (a single area, no rules)
    // and its own definitions, so map fingerprints and transfers see every part.
    files.push_back({"maps/Greenvale.cmt", KitMap_Scenario("Meadows", 63, 63)});
    files.push_back({"maps/Greenvale.kvt", Kit_Bytes(KitKvt_Write(KitMap_DefinitionNodes()))});
    AddDemoMap(files, "TwinFords", "A shallow river splits the land; four realms hold its banks.", "2 3 4", 96, 64,
               true, {{1, 8, 8}, {2, 86, 54}, {3, 86, 8}, {4, 8, 54}});

    std::vector<KitSide> sides = {KitSide_Make("SELVANE", "SEL", "SELMONARCH"),
                                  KitSide_Make("VORNHOLD", "GVD", "VRNMONARCH"),
                                  KitSide_Make("OMBRITH", "OBR", "OBRMONARCH"),
                                  KitSide_Make("IXTRA", "IXT", "IXTMONARCH")};
    files.push_back({"gamedata/sidedata.kvt", Kit_Bytes(KitSides_Text(sides))});
    KitSides_AddModelPalettes(files, {"SEL", "GVD", "OBR", "IXT"});

    std::vector<KitMoveClass> classes = {
        KitMoveClass_Make("CLASS0", "KBOT1", 1, 24, -10000, 12),
        KitMoveClass_Make("CLASS1", "TANK2", 2, 18, -10000, 10),
        KitMoveClass_Make("CLASS2", "BOAT3", 3, 255, 14, 10000),
        KitMoveClass_Make("CLASS3", "HOVER2", 2, 16, 0, 10000),
        KitMoveClass_Make("CLASS4", "TANK3", 2, 14, -10000, 12),
    };
    // The battle reads its movement classes from this path, which starts with data/, unlike the
    // side data's.
    files.push_back({"data/gamedata/moveinfo.kvt", Kit_Bytes(KitMoveClass_Text(classes))});
}
