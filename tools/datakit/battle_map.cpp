#include "datakit/battle_map.h"

#include <cstdio>

#include "core/text.h"
#include "datakit/effects.h"
#include "datakit/features.h"
#include "datakit/ground_pictures.h"
#include "datakit/load_screen_kit.h"
#include "datakit/moveclass.h"
#include "datakit/pcx.h"
#include "datakit/q3m.h"
#include "datakit/textures.h"
#include "datakit/qsbasm.h"
#include "datakit/sides.h"
#include "datakit/units_demo.h"
#include "datakit/uvd.h"
#include "datakit/view_art.h"
#include "datakit/world_demo.h"

KitMapHeader KitBattle_Header()
{
    KitMapHeader h;
    h.missionName = KIT_BATTLE_MAP;
    h.description = "Hills, a wood and a wall between two realms.";
    h.width = KIT_BATTLE_WIDTH;
    h.height = KIT_BATTLE_HEIGHT;
    h.numPlayers = "2 3 4";
    h.dominion = KIT_BATTLE_WORLD;
    h.minWindSpeed = 200;
    h.maxWindSpeed = 1500;
    h.starts = {{1, 12, 12}, {2, 86, 66}, {3, 86, 12}, {4, 12, 66}};
    return h;
}

// With `unresolved`, the name table ends with a name no definition has,
// placed on one cell.
static KitTrqDesc Terrain(bool unresolved)
{
    const uint32_t w = KIT_BATTLE_WIDTH, h = KIT_BATTLE_HEIGHT;
    KitTrqDesc s;
    s.width = w;
    s.height = h;
    s.seaLevel = 12;
    for (uint32_t z = 0; z < h; ++z)
        for (uint32_t x = 0; x < w; ++x) s.heights.push_back(uint8_t(36 + (x * 7 + z * 5) % 19 / 3));
    // Name table: 0 tree, 1 rock, 2 wall (3 a name without a definition).
    s.featureNames = {"tree01", "rock01", "wall01"};
    s.featureLayer.assign(size_t(w) * h, 0xFFFF);
    for (uint32_t z = 30; z < 44; ++z)
        for (uint32_t x = 40; x < 58; ++x)
            if ((x * 5 + z * 3) % 4 != 0) s.featureLayer[size_t(z) * w + x] = 0;
    for (uint32_t i = 0; i < 8; ++i) s.featureLayer[size_t(20 + i * 5) * w + 24] = 1;
    for (uint32_t x = 60; x < 76; x += 2) s.featureLayer[size_t(50) * w + x] = 2;
    if (unresolved) {
        s.featureNames.push_back("lodestone_x");
        s.featureLayer[size_t(6) * w + 50] = 3;
    }
    s.featureLayer[size_t(7) * w + 50] = 0xFFF0;  // a marker value: no feature
    const uint32_t bw = w / 2, bh = h / 2;
    for (uint32_t bz = 0; bz < bh; ++bz)
        for (uint32_t bx = 0; bx < bw; ++bx) s.chunkIds.push_back(1 + (bx / 13 + 4 * (bz / 14)) % KIT_BATTLE_CHUNKS);
    KitTrq_PaintMinimaps(s);
    return s;
}

KitTrqDesc KitBattle_Terrain() { return Terrain(true); }

// A player meets no feature the game cannot show: the demo's map leaves the
// unresolved name to the tests' copy.
KitTrqDesc KitBattle_DemoTerrain() { return Terrain(false); }

static const char *const kPrefixes[] = {"SEL", "VRN"};
static const char *const kSides[] = {"SEL", "GVD"};
static const KitUvdKind kKinds[] = {KitUvdKind::Monarch, KitUvdKind::Builder, KitUvdKind::Melee, KitUvdKind::Ranged};
static const char *const kKindNames[] = {"MONARCH", "BUILDER", "SWORD", "ARCHER"};

std::vector<std::string> KitBattle_UnitNames()
{
    std::vector<std::string> names;
    for (const char *p : kPrefixes)
        for (const char *k : kKindNames) names.push_back(std::string(p) + k);
    return names;
}

static std::string Lower(const std::string &s)
{
    std::string out;
    for (char c : s) out += char(Text_FoldChar(c));
    return out;
}

// The units of one side; onlyMissing skips what the demo folder has already.
static void AddSideUnits(KitFileList &files, int side, bool onlyMissing)
{
    for (int k = 0; k < 4; ++k) {
        const std::string name = std::string(kPrefixes[side]) + kKindNames[k];
        if (onlyMissing) {
            bool known = false;
            for (const KitDemoUnit &u : KitDemo_Units()) known = known || name == u.unitname;
            if (known) continue;
        }
        const std::string lower = Lower(name);
        KitUvd uvd = KitUvd_Preset(kKinds[k], name, kSides[side]);
        // The demo's units play its economy; the test battle's keep the presets.
        if (onlyMissing) KitDemo_Economy(uvd, kKinds[k]);
        KitUvd_GiveDamage(uvd);
        files.push_back({"units/" + lower + ".uvd", Kit_Bytes(KitUvd_Text(uvd))});
        files.push_back({"scripts/" + lower + ".qsb", KitQsb_Write(KitQsb_MustAssemble(KitDemo_UnitScript(kKinds[k])))});
        // The demo's units wear their seat's colour on the turret.
        const std::string texture = Lower(kPrefixes[side]) + "_" + lower;
        files.push_back({"objects3d/" + lower + ".q3m",
                         KitQ3m_Write(onlyMissing ? KitQ3m_TeamUnitModel(8 + k, texture) : KitQ3m_UnitModel(8 + k, texture))});
    }
}

// The map with its own ground pictures, its mission copy, the chunk pictures
// beyond the demo's four (tests build maps of their own from the terrain),
// the features palette and the loading screen.
static void AddMapParts(KitFileList &files, KitTrqDesc terrain)
{
    KitGround_AddPictures(files, terrain);
    const std::vector<uint8_t> trq = KitTrq_Build(terrain);
    KitMap_Add(files, "maps/", KIT_BATTLE_MAP, KitBattle_Header(), trq);
    KitMapHeader mission = KitBattle_Header();
    mission.missionName = KIT_BATTLE_MISSION;
    KitMap_Add(files, "missions/missions/", KIT_BATTLE_MISSION, mission, trq);
    for (uint32_t id = 5; id <= KIT_BATTLE_CHUNKS; ++id) {
        char path[32];
        std::snprintf(path, sizeof path, "terrain/%08x.jpg", id);
        files.push_back({path, KitTerrain_ChunkJpeg(id, 256)});
    }
    KitPalette pal = Kit_DefaultPalette();
    files.push_back({std::string("data/palettes/") + KIT_BATTLE_WORLD + ".pcx", Kit_WritePcxPalette(pal)});
    pal.rgb[9][0] = 200;  // the features palette differs from the terrain one
    files.push_back({std::string("data/palettes/") + KIT_BATTLE_WORLD + "_features.pcx", Kit_WritePcxPalette(pal)});
    KitLoadScreen_Add(files);
}

KitFileList KitBattle_Files()
{
    KitFileList files;
    KitDemo_AddFeatures(files);
    AddMapParts(files, KitBattle_Terrain());
    files.push_back({"data/palettes/gameart.pcx", Kit_WritePcxPalette(Kit_DefaultPalette())});
    std::vector<KitSide> sides = {KitSide_Make("SELVANE", "SEL", "SELMONARCH"),
                                  KitSide_Make("VORNHOLD", "GVD", "VRNMONARCH")};
    files.push_back({"gamedata/sidedata.kvt", Kit_Bytes(KitSides_Text(sides))});
    KitSides_AddModelPalettes(files, {"SEL", "GVD"});
    std::vector<KitMoveClass> classes = {KitMoveClass_Make("CLASS0", "KBOT1", 1, 24, -10000, 12),
                                         KitMoveClass_Make("CLASS1", "TANK2", 2, 18, -10000, 10)};
    files.push_back({"data/gamedata/moveinfo.kvt", Kit_Bytes(KitMoveClass_Text(classes))});
    AddSideUnits(files, 0, false);
    AddSideUnits(files, 1, false);
    // What the classic view's scene shows beyond the map: a tree with a
    // shadow, a shot model and the glowing build sparkles.
    KitViewArt_AddScenePieces(files);
    KitEffects_AddSideSparkles(files, {"SEL", "GVD"});
    return files;
}

void KitBattle_AddDemo(KitFileList &files, const std::string &gameDir)
{
    (void)gameDir;
    AddMapParts(files, KitBattle_DemoTerrain());
    AddSideUnits(files, 0, true);
    AddSideUnits(files, 1, true);
}
