/*
 * Extends the kit battle with a second map of its size that has a hill, a lake and a row of
 * features, and with three units of special abilities. The terrain starts as a copy of the
 * battle's and is reshaped, while the new definitions, art, models and scripts are appended to the
 * battle's file list. Names tie the parts together: a placed feature needs its entry in the
 * terrain's name table and its definition, and a definition needs its art under the same name.
 */
#include "datakit/battle_sights.h"

#include <cstdlib>

#include "datakit/battle_map.h"
#include "datakit/features.h"
#include "datakit/maps.h"
#include "datakit/pcx.h"
#include "datakit/pxa.h"
#include "datakit/q3m.h"
#include "datakit/qsbasm.h"
#include "datakit/sides.h"
#include "datakit/textures.h"
#include "datakit/units_demo.h"
#include "datakit/uvd.h"

// Row 70 is free of the battle terrain's wood, rocks and wall, so nothing of theirs is replaced.
std::vector<KitSight> KitSights_Features()
{
    return {{"tree01", 20, 70}, {"pyre01", 24, 70}, {"manawell01", 28, 70}, {"statue01", 32, 70}};
}

// AddUnits spells these names out again, so a new unit has to be entered in both places.
std::vector<std::string> KitSights_UnitNames() { return {"SELLANCER", "SELJAMMER", "SELSHADE"}; }

KitTrqDesc KitSights_Terrain()
{
    KitTrqDesc s = KitBattle_Terrain();
    const int w = int(s.width), h = int(s.height);
    for (int z = 0; z < h; ++z)
        for (int x = 0; x < w; ++x) {
            // The hill is set before the lake, so a cell within reach of both ends up as lake.
            uint8_t &v = s.heights[size_t(z) * w + x];
            // A round hill, steep enough that a ring around a unit on its
            // side meets ground far above and below the unit.
            const int hx = x - KIT_SIGHTS_HILL_X, hz = z - KIT_SIGHTS_HILL_Z;
            const int d2 = hx * hx + hz * hz;
            // Falls with the squared distance from the top to about 40, near the surrounding
            // ground of 36 to 42. At an offset of 4, 4 the square is 32, half of 64, so the cell
            // lies halfway between top and 40. Multiplying before dividing matters: d2 / 64 alone
            // would be 0 all over the hill.
            if (d2 < 64) v = uint8_t(KIT_SIGHTS_HILL_TOP - d2 * (KIT_SIGHTS_HILL_TOP - 40) / 64);
            const int lx = x - KIT_SIGHTS_LAKE_X, lz = z - KIT_SIGHTS_LAKE_Z;
            // Height 4 lies 8 below the battle terrain's sea level of 12.
            if (lx * lx + lz * lz < 36) v = 4;
        }
    // Names 4.. of the table: the new features (0 is the tree).
    s.featureNames.insert(s.featureNames.end(), {"pyre01", "manawell01", "statue01"});
    for (const KitSight &f : KitSights_Features()) {
        // The battle's table holds four names, so the pyre gets index 4, the well 5 and the statue
        // 6. A name missing from the table would keep index 0 and place a tree.
        uint16_t index = 0;
        for (size_t i = 0; i < s.featureNames.size(); ++i)
            if (s.featureNames[i] == f.name) index = uint16_t(i);
        s.featureLayer[size_t(f.cellZ) * w + f.cellX] = index;
    }
    // The battle terrain came with minimaps painted from its old heights and features, so they are
    // painted anew after the last change.
    KitTrq_PaintMinimaps(s);
    return s;
}

// The pyre, the well and the statue: definitions, their art and the model.
static void AddSights(KitFileList &files)
{
    using Keys = std::vector<std::pair<std::string, std::string>>;
    // The pyre and the well name a picture file and sequences in it, the statue a model through
    // "object".
    std::vector<KitFeatureDef> defs = {
        {"pyre01", Keys{{"description", "Pyre"}, {"category", "fires"}, {"filename", "sights"}, {"seqname", "pyre01"},
                        {"seqnameburn", "pyre01burn"}, {"seqnamefrontflame", "fire1"},
                        {"seqnamebackflame", "fire2"}, {"flamable", "1"}, {"damage", "60"}, {"height", "20"}}},
        {"manawell01", Keys{{"description", "Mana well"}, {"category", "MANA"}, {"filename", "sights"},
                            {"seqname", "manawell01"}, {"indestructible", "1"}, {"footprintx", "2"},
                            {"footprintz", "2"}}},
        {"statue01", Keys{{"description", "Statue"}, {"category", "statues"}, {"object", "statue01"},
                          {"blocking", "1"}, {"indestructible", "1"}, {"height", "30"}}},
    };
    files.push_back({"features/selvane/sights.kvt", Kit_Bytes(KitFeatures_Text(defs))});
    auto frame = [](int w, int h, uint8_t index) {
        KitPxaFrame f = Kit_PxaSolidFrame(w, h, index);
        // Centred, with the offset two rows above the bottom edge: 16 x 12 gives 8, 10. The
        // burning frames are 20, 22 and 20 high, and this keeps their foot in one place.
        f.xOffset = w / 2;
        f.yOffset = h - 2;
        return f;
    };
    KitPxaSequence pyre{"pyre01", {frame(16, 12, 9)}};
    KitPxaSequence burn{"pyre01burn", {frame(16, 20, 10), frame(16, 22, 11), frame(16, 20, 12)}};
    KitPxaSequence well{"manawell01", {frame(24, 16, 13)}};
    files.push_back({"data/anims/sights.pxa", Kit_WritePxa({pyre, burn, well})});
    const int32_t u = 65536;
    files.push_back({"objects3d/statue01.q3m", KitQ3m_Write(KitQ3m_ViewBox("base", 6 * u, 15 * u, 6 * u, "", KIT_PAL_BLUE))});
}

// The lightning thrower, the jammer and the cloaker, and the sides' build
// palettes.
static void AddUnits(KitFileList &files)
{
    KitUvd lancer = KitUvd_Preset(KitUvdKind::Ranged, "SELLANCER", "SEL");
    // Replaces all the preset's weapon sections, so the bolt is the lancer's one weapon.
    lancer.sections = {KitUvd_Weapon("WEAPON1", "sellancer_bolt", "line of sight",
                                     {KitKvtNode::Key("subtype", "LIGHTNING"), KitKvtNode::Key("range", "300"),
                                      KitKvtNode::Key("innercolor", "255 240 96")})};
    KitUvd jammer = KitUvd_Preset(KitUvdKind::Melee, "SELJAMMER", "SEL");
    KitUvd_Set(jammer, "sightdistancejam", "200");
    KitUvd shade = KitUvd_Preset(KitUvdKind::Melee, "SELSHADE", "SEL");
    KitUvd_Set(shade, "cancloak", "1");
    KitUvd_Set(shade, "cloakcost", "5");
    KitUvd_Set(shade, "mincloakdistance", "90");
    int size = 7;
    for (const KitUvd *uvd : {&lancer, &jammer, &shade}) {
        // The three file names come from the unit's own "objectname" key, so the model's path
        // agrees with what the definition asks for. The preset must supply that key, or the names
        // stay empty.
        std::string name;
        for (const KitKvtNode &n : uvd->unitinfo)
            if (n.name == "objectname") name = n.value;
        files.push_back({"units/" + name + ".uvd", Kit_Bytes(KitUvd_Text(*uvd))});
        files.push_back({"scripts/" + name + ".qsb",
                         KitQsb_Write(KitQsb_MustAssemble(KitDemo_UnitScript(KitUvdKind::Melee)))});
        files.push_back({"objects3d/" + name + ".q3m", KitQ3m_Write(KitQ3m_UnitModel(size++, ""))});
    }
    KitPalette pal = Kit_DefaultPalette();
    // Recolours the lower 128 entries and leaves the upper half at the default colours.
    for (int i = 0; i < 128; ++i) pal.rgb[i][0] = 240, pal.rgb[i][1] = 200, pal.rgb[i][2] = 40;
    // These are the sides' data prefixes: the second side uses GVD here, though its units begin
    // with VRN.
    for (const char *prefix : {"SEL", "GVD"})
        files.push_back({std::string("palettes/") + prefix + "build.pal", Kit_WritePcxPalette(pal)});
}

KitFileList KitSights_Files()
{
    KitFileList files = KitBattle_Files();
    // Start positions, size and world stay the battle's, which fits because the terrain keeps its
    // 100 x 80 cells.
    KitMapHeader header = KitBattle_Header();
    header.missionName = KIT_SIGHTS_MAP;
    header.description = "A hill, a lake and a pyre between two realms.";
    KitMap_Add(files, "maps/", KIT_SIGHTS_MAP, header, KitTrq_Build(KitSights_Terrain()));
    AddSights(files);
    AddUnits(files);
    return files;
}
