#include "datakit/skirmish_kit.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "core/text.h"
#include "datakit/canbuild.h"
#include "datakit/ground_pictures.h"
#include "datakit/gui_demo.h"
#include "datakit/hud_pictures.h"
#include "datakit/lobby_kit.h"
#include "datakit/pcx.h"
#include "datakit/pxa.h"
#include "datakit/q3m.h"
#include "datakit/qar_writer.h"
#include "datakit/qsbasm.h"
#include "datakit/textures.h"
#include "datakit/translate.h"
#include "datakit/trq.h"
#include "datakit/units_demo.h"
#include "datakit/uvd.h"

namespace {

constexpr const char *kArt = "setupart";
constexpr const char *kPlain = "times new roman (100).pxa";

std::string Lower(const std::string &s)
{
    std::string out;
    for (char c : s) out += char(Text_FoldChar(c));
    return out;
}

KitGuiWidget Button(const std::string &name, int x, int y, int w, int h, const std::string &help)
{
    return Kit_GuiMenuButton(kArt, name, x, y, w, h, help);
}

KitGuiWidget RowButton(const std::string &name, int x, int y, int w, const std::string &help)
{
    KitGuiWidget b = Kit_GuiButton(name, x, y, w, 20, "", "", help);
    b.sound = "button1";
    return b;
}

}  // namespace

KitGuiDialog KitSkirmish_SetupDialog()
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 640, 480, kArt, "Backdrop");
    d.root.name = "BattleMenuSingle";
    d.root.sound = "Enter#Play#Esc#Previous";
    d.widgets.push_back(Kit_GuiLabel("Title", 66, 20, 310, 30, "Skirmish", "lombardic (cd).pxa"));
    // The rows are art-less: the lobby draws each row's ground and text over
    // them, and a picture of another size would stick out of the table.
    for (int row = 0; row < 8; ++row) {
        const int y = 61 + 22 * row;
        d.widgets.push_back(RowButton("PlayerName", 66, y, 124, "Add or remove a computer player"));
        d.widgets.push_back(RowButton("PlayerSide", 192, y, 96, "Change this player's side"));
        d.widgets.push_back(RowButton("PlayerColor", 290, y, 22, "Change this player's colour"));
        d.widgets.push_back(RowButton("PlayerTeam", 314, y, 62, "Change this player's team"));
    }
    static const char *const kOptions[][3] = {
        {"LineOfSight", "Line of sight", "Units see only what lies in their sight"},
        {"Mapping", "Map explored", "The whole map starts explored"},
        {"MonarchDeath", "Monarch death off", "A monarch's death does not end the battle"},
        {"StartLocations", "Random starts", "Deal the start positions at random"},
        {"CheatCodes", "Cheat codes", "Allow the power codes"},
        {"SlowGame", "Slow game", "Play at a slower pace"},
        {"SunwakeBalance", "Sunwake balance", "Use the Sunwake unit balance"},
    };
    for (int i = 0; i < 7; ++i) {
        const int y = 64 + 20 * i;
        d.widgets.push_back(Kit_GuiLabel(std::string(kOptions[i][0]) + "Text", 410, y, 180, 16, kOptions[i][1], kPlain));
        d.widgets.push_back(Kit_GuiToggle(kOptions[i][0], 596, y, kArt, kOptions[i][2]));
    }
    // The unit limit: a track with its thumb and the two step buttons.
    d.widgets.push_back(Kit_GuiLabel("UnitLimitText", 410, 206, 146, 14, "Units per player", kPlain));
    d.widgets.push_back(Kit_GuiLabel("NumberOfUnits", 560, 206, 50, 14, "", kPlain));
    KitGuiWidget track = Kit_GuiMenuButton(kArt, "MaxUnits", 430, 222, 156, 12, "How many units each player may have",
                                           KitGlyph_TrackSequence(156, 12).c_str());
    track.type = 12;
    d.widgets.push_back(track);
    d.widgets.push_back(Kit_GuiMenuButton(kArt, "sbutton", 430, 220, 12, 16, "", KitGlyph_ThumbSequence(12, 16).c_str()));
    d.widgets.push_back(Kit_GuiMenuButton(kArt, "decbutton", 410, 220, 16, 16, "Fewer units", KIT_SETUP_MINUS));
    d.widgets.push_back(Kit_GuiMenuButton(kArt, "incbutton", 590, 220, 16, 16, "More units", KIT_SETUP_PLUS));
    // The map list and its scrollbar.
    KitGuiWidget list = Kit_GuiPanel(210, 275, 348, 112, "", "");
    list.name = "MapList";
    list.type = 9;
    d.widgets.push_back(list);
    KitGuiWidget slider = Kit_GuiMenuButton(kArt, "slider", 560, 291, 16, 80, "", KitGlyph_TrackSequence(16, 80).c_str());
    slider.type = 12;
    d.widgets.push_back(slider);
    // As in the other lists, "incbutton" steps up a row and "decbutton" down.
    d.widgets.push_back(Kit_GuiMenuButton(kArt, "incbutton", 560, 275, 16, 16, "Scroll up", KIT_SETUP_UP));
    d.widgets.push_back(Kit_GuiMenuButton(kArt, "decbutton", 560, 371, 16, 16, "Scroll down", KIT_SETUP_DOWN));
    d.widgets.push_back(Kit_GuiMenuButton(kArt, "sbutton", 560, 291, 16, 20, "", KitGlyph_ThumbSequence(16, 20).c_str()));
    d.widgets.push_back(Kit_GuiLabel("MapDescription", 66, 392, 500, 16, "", kPlain));
    // The format draws text only on labels: each caption is a label over its button.
    static const char *const kActions[][4] = {{"Previous", "66", "Back", "Back to the main menu"},
                                              {"Options", "176", "Options", "Sound, display and game settings"},
                                              {"LoadSkirmish", "286", "Load", "Load a saved skirmish"},
                                              {"Play", "474", "Play", "Start the battle"}};
    for (const auto &a : kActions) {
        d.widgets.push_back(Button(a[0], std::stoi(a[1]), 416, 100, 24, a[3]));
        d.widgets.push_back(Kit_GuiLabel(std::string(a[0]) + "Caption", std::stoi(a[1]), 416, 100, 24, a[2], kPlain));
    }
    d.widgets.push_back(Kit_GuiLabel("HelpText", 208, 452, 224, 26, "", kPlain));
    return d;
}

static void AddSetupArt(KitFileList &files)
{
    auto box = [](const char *name, int w, int h) {
        return KitPxaSequence{name,
                              {Kit_GuiBoxFrame(w, h, KIT_PAL_DARK, KIT_PAL_GOLD), Kit_GuiBoxFrame(w, h, 68, KIT_PAL_CREAM),
                               Kit_GuiBoxFrame(w, h, 25, KIT_PAL_GOLD)}};
    };
    KitPxaSequence toggle{"Toggle",
                          {Kit_GuiBoxFrame(16, 16, KIT_PAL_DARK, KIT_PAL_GOLD), Kit_GuiBoxFrame(16, 16, 68, KIT_PAL_GOLD),
                           Kit_GuiBoxFrame(16, 16, KIT_PAL_DARK, KIT_PAL_GOLD),
                           Kit_GuiBoxFrame(16, 16, KIT_PAL_DARK, KIT_PAL_GOLD),
                           Kit_GuiBoxFrame(16, 16, KIT_PAL_GREEN, KIT_PAL_GOLD, 3)}};
    KitPxaSequence backdrop{"Backdrop", {Kit_GuiBoxFrame(640, 480, 16 + 2, KIT_PAL_GOLD, 2)}};
    std::vector<KitPxaSequence> art = {backdrop, box("Wide", 100, 24), box("Small", 16, 16), toggle};
    // The small step and scroll buttons show what they do, in each look.
    for (const auto &[name, glyph] : {std::pair<const char *, const KitGlyph *>{KIT_SETUP_MINUS, &KitGlyph_Minus()},
                                      {KIT_SETUP_PLUS, &KitGlyph_Plus()},
                                      {KIT_SETUP_UP, &KitGlyph_Up()},
                                      {KIT_SETUP_DOWN, &KitGlyph_Down()}})
        art.push_back({name,
                       {KitGlyph_BoxFrame(*glyph, 16, 16, KIT_PAL_DARK, KIT_PAL_GOLD, KIT_PAL_CREAM),
                        KitGlyph_BoxFrame(*glyph, 16, 16, 68, KIT_PAL_CREAM, KIT_PAL_WHITE),
                        KitGlyph_BoxFrame(*glyph, 16, 16, 25, KIT_PAL_GOLD, KIT_PAL_CREAM)}});
    // The tracks and thumbs of the lobbies' sliders and scroll bars: the unit
    // limit's and the map list's here, then the network lobbies'.
    std::vector<std::array<int, 4>> scrolls = {{156, 12, 12, 16}, {16, 80, 16, 20}};
    for (const std::array<int, 4> &s : KitLobby_ScrollSizes()) scrolls.push_back(s);
    for (const auto &[trackW, trackH, thumbW, thumbH] : scrolls)
        for (KitPxaSequence &s : KitGlyph_ScrollArt(trackW, trackH, thumbW, thumbH))
            if (std::none_of(art.begin(), art.end(), [&s](const KitPxaSequence &a) { return a.name == s.name; }))
                art.push_back(std::move(s));
    files.push_back({"data/anims/setupart.pxa", Kit_WritePxa(art)});
    files.push_back({"data/anims/setupart.pcx", Kit_WritePcxPalette(Kit_DefaultPalette())});
}

// ---- The probe maps ----

const std::vector<KitProbeMap> &KitSkirmish_ProbeMaps()
{
    static const std::vector<KitProbeMap> maps = {
        {"Mirrow Fen", 128, 128, "gulvard", 4},
        {"Gulvardian Plain", 160, 128, "gulvard", 5},
        {"Pale Mere", 160, 160, "gulvard", 8},
        {"Cinder Ring", 256, 192, "selvane", 8, true},
    };
    return maps;
}

// The terraced map's cliffs: their middle rows, and where each opens. The
// top band is the deepest, so that the second band's open end, right below
// the first start, lies well outside its base.
static std::vector<int> TerraceCliffRows(const KitProbeMap &m)
{
    return {m.height / 3, m.height * 5 / 9, m.height * 7 / 9};
}
static bool TerraceCliffOpen(const KitProbeMap &m, int cliff, int x)
{
    const int gap = m.width / 8;
    return cliff % 2 == 0 ? x >= m.width - gap : x < gap;
}

static std::vector<KitStartPos> TerraceStarts(const KitProbeMap &m)
{
    // The first start at the top band's closed end, the second in the bottom
    // band at the end away from its cliff's opening.
    const int l = 14, r = m.width - 15, t = 14, b = m.height - 15, cx = m.width / 2;
    const std::vector<int> cliffs = TerraceCliffRows(m);
    return {{1, l, t}, {2, l, b}, {3, r, t}, {4, r, b}, {5, cx, t}, {6, cx, b}, {7, l, (cliffs[0] + cliffs[1]) / 2},
            {8, r, (cliffs[1] + cliffs[2]) / 2}};
}

static std::vector<KitStartPos> ProbeStarts(const KitProbeMap &m)
{
    const int l = 14, r = m.width - 15, t = 14, b = m.height - 15, cx = m.width / 2, cz = m.height / 2;
    if (m.terraces) return TerraceStarts(m);
    switch (m.starts) {
    case 1: return {{1, l, t}};
    case 4: return {{1, l, t}, {2, r, b}, {3, r, t}, {4, l, b}};
    case 5: return {{1, l, t}, {2, r, b}, {3, l, cz}, {4, r, t}, {5, r, cz}};
    default: return {{1, l, t}, {2, r, b}, {3, r, t}, {4, l, b}, {5, cx, t}, {6, cx, b}, {7, l, cz}, {8, r, cz}};
    }
}

KitMapHeader KitSkirmish_ProbeHeader(const KitProbeMap &m)
{
    KitMapHeader h;
    h.missionName = m.name;
    h.description = m.terraces ? "Eight realms on four terraces; each cliff between them opens at one end."
                               : std::string("A probe battlefield of ") + std::to_string(m.starts) + " realms.";
    h.width = m.width;
    h.height = m.height;
    h.numPlayers = m.starts == 1 ? "1" : m.starts == 4 ? "2, 3, 4" : m.starts == 5 ? "2, 3, 4, 5" : "2, 4, 6, 8";
    h.dominion = m.world;
    h.starts = ProbeStarts(m);
    // Written out of order, as some maps are: the reader sorts by number.
    if (h.starts.size() > 2) std::swap(h.starts[0], h.starts[2]);
    return h;
}

// Rolling ground with a mere (below the sea) between the starts, a ridge of
// steep slopes and woods and rocks, all kept clear of the start positions.
static KitTrqDesc ProbeTerrain(const KitProbeMap &m, const std::vector<KitStartPos> &starts)
{
    const uint32_t w = uint32_t(m.width), h = uint32_t(m.height);
    KitTrqDesc s;
    s.width = w;
    s.height = h;
    s.seaLevel = 24;
    auto nearStart = [&](int x, int z) {
        for (const KitStartPos &p : starts)
            if ((x - p.x) * (x - p.x) + (z - p.z) * (z - p.z) < 12 * 12) return true;
        return false;
    };
    for (uint32_t z = 0; z < h; ++z)
        for (uint32_t x = 0; x < w; ++x) {
            int v = 44 + int((x * 7 + z * 5) % 23) / 4;
            const int dx = int(x) - int(w) / 2 - int(w) / 8, dz = int(z) - int(h) / 2 + int(h) / 6;
            const int d2 = dx * dx + dz * dz;
            if (d2 < 100) v = 14 + d2 / 10;  // the mere
            // A ridge across the map with steep flanks and gaps to pass; on a
            // terraced map, cliffs no one climbs, each open at one end.
            const int ridge = int(z) - int(h) / 3 - int(x) / 4;
            if (m.terraces) {
                const std::vector<int> rows = TerraceCliffRows(m);
                for (int c = 0; c < int(rows.size()); ++c)
                    if (std::abs(int(z) - rows[size_t(c)]) <= 2 && !TerraceCliffOpen(m, c, int(x))) v += 60;
            } else if (ridge > -3 && ridge < 3 && (x / 16) % 3 != 1) {
                v += 24 - 8 * (ridge < 0 ? -ridge : ridge);
            }
            if (nearStart(int(x), int(z))) v = 46;
            s.heights.push_back(uint8_t(v));
        }
    s.featureNames = {"tree01", "rock01"};
    s.featureLayer.assign(size_t(w) * h, 0xFFFF);
    for (uint32_t z = 4; z + 4 < h; ++z)
        for (uint32_t x = 4; x + 4 < w; ++x) {
            if (nearStart(int(x), int(z)) || s.heights[size_t(z) * w + x] < 30) continue;
            const uint32_t cell = (x / 12 * 7 + z / 12 * 13) % 9;
            if (cell == 2 && (x * 5 + z * 3) % 3 != 0) s.featureLayer[size_t(z) * w + x] = 0;  // woods
            else if (cell == 5 && (x + z) % 11 == 0) s.featureLayer[size_t(z) * w + x] = 1;   // rocks
        }
    KitTrq_PaintMinimaps(s);
    return s;
}

// ---- The sides' units ----

const std::vector<KitDemoSide> &KitSkirmish_Sides()
{
    static const std::vector<KitDemoSide> sides = {
        {"SELVANE", "SEL", "SEL", "SLV"},
        {"VORNHOLD", "GVD", "VRN", "GVD"},
        {"OMBRITH", "OBR", "OBR", "OBR"},
        {"IXTRA", "IXT", "IXT", "IXT"},
    };
    return sides;
}

// Each side's three armed land units move by three different classes; the
// sides between them use four.
static const char *const kArmyKinds[] = {"PIKE", "BOW", "RIDER"};
// What a player reads for each: the first side's barracks also trains the
// demo's swordsman and archer, so these names must not repeat theirs.
static const char *const kArmyNames[] = {"Pikeman", "Bowman", "Rider"};
static const char *ArmyClass(int side, int k)
{
    static const char *const kClasses[] = {"KBOT1", "TANK2"};
    if (k < 2) return kClasses[k];
    return side % 2 == 0 ? "HOVER2" : "TANK3";
}

std::vector<std::string> KitSkirmish_ArmyNames(int side)
{
    std::vector<std::string> names;
    for (const char *k : kArmyKinds) names.push_back(std::string(KitSkirmish_Sides()[size_t(side)].army) + k);
    return names;
}

// The unit's files; its script is its kind's unless one is given.
static void AddUnit(KitFileList &files, KitUvd uvd, const std::string &name, KitUvdKind kind, int modelSize,
                    const std::string &script = "")
{
    const std::string lower = Lower(name);
    KitUvd_GiveDamage(uvd);
    files.push_back({"units/" + lower + ".uvd", Kit_Bytes(KitUvd_Text(uvd))});
    files.push_back({"scripts/" + lower + ".qsb",
                     KitQsb_Write(KitQsb_MustAssemble(script.empty() ? KitDemo_UnitScript(kind) : script))});
    // Every side's models share the first side's swordsman texture, and wear
    // their seat's colour on the turret.
    files.push_back({"objects3d/" + lower + ".q3m", KitQ3m_Write(KitQ3m_TeamUnitModel(modelSize, "sel_selsword"))});
}

static KitUvd Priced(KitUvdKind kind, const std::string &name, const std::string &side)
{
    KitUvd uvd = KitUvd_Preset(kind, name, side);
    KitDemo_Economy(uvd, kind);
    return uvd;
}

static void AddSideUnits(KitFileList &files, int side)
{
    const KitDemoSide &s = KitSkirmish_Sides()[size_t(side)];
    const std::string prefix = s.units;
    const std::vector<std::string> army = KitSkirmish_ArmyNames(side);
    for (int k = 0; k < 3; ++k) {
        const KitUvdKind kind = k == 1 ? KitUvdKind::Ranged : KitUvdKind::Melee;
        KitUvd uvd = KitUvd_Preset(kind, army[size_t(k)], s.prefix);
        KitDemo_Economy(uvd, kind);
        KitUvd_Set(uvd, "movementclass", ArmyClass(side, k));
        KitUvd_Set(uvd, "name", kArmyNames[k]);
        if (k == 2) KitUvd_Set(uvd, "maxvelocity", "2.0");
        AddUnit(files, uvd, army[size_t(k)], kind, 6 + k);
    }
    // Sides beyond the first two get their monarch and builder here; the
    // first two have theirs from the demo units and the battle map.
    if (side >= 2) {
        AddUnit(files, Priced(KitUvdKind::Monarch, prefix + "MONARCH", s.prefix), prefix + "MONARCH",
                KitUvdKind::Monarch, 6);
        AddUnit(files, Priced(KitUvdKind::Builder, prefix + "BUILDER", s.prefix), prefix + "BUILDER",
                KitUvdKind::Builder, 7);
    }
    if (side >= 1) {
        KitUvd barracks = Priced(KitUvdKind::Factory, prefix + "BARRACKS", s.prefix);
        KitDemo_Ashore(barracks);
        AddUnit(files, barracks, prefix + "BARRACKS", KitUvdKind::Factory, 24);
    }
    // The mana well: a small structure that makes vethrite.
    AddUnit(files, KitDemo_ManaWell(prefix + "WELL", s.prefix), prefix + "WELL", KitUvdKind::Builder, 10,
            KitDemo_StructureScript());

    // Builders' lists: the monarch and the builder raise the well (and, past
    // the first side, the barracks and builders), the barracks trains the army.
    std::vector<KitCanbuildEntry> structures = {{prefix + "WELL", 3}};
    if (side >= 1) {
        structures.push_back({prefix + "BARRACKS", 1});
        structures.push_back({prefix + "BUILDER", 2});
    }
    for (const std::string &builder : {prefix + "MONARCH", prefix + "BUILDER"})
        for (const KitFile &f : KitCanbuild_Files({builder, structures})) files.push_back(f);
    std::vector<KitCanbuildEntry> trained;
    for (int k = 0; k < 3; ++k) trained.push_back({army[size_t(k)], 4 + k});
    for (const KitFile &f : KitCanbuild_Files({prefix + "BARRACKS", trained})) files.push_back(f);
}

void KitSkirmish_AddProbeMap(KitFileList &files, const KitProbeMap &map, const std::string &name)
{
    KitMapHeader header = KitSkirmish_ProbeHeader(map);
    header.missionName = name;
    KitTrqDesc terrain = ProbeTerrain(map, ProbeStarts(map));
    KitGround_AddPictures(files, terrain);
    KitMap_Add(files, "maps/", name, header, KitTrq_Build(terrain));
}

void KitSkirmish_AddDemo(KitFileList &files)
{
    AddSetupArt(files);
    files.push_back({KIT_SETUP_GUI, Kit_WriteGui(KitSkirmish_SetupDialog())});
    KitTranslations mapNames = {{"Greenvale", "Green Vale"}, {"TwinFords", "Twin Fords"}};
    for (const KitProbeMap &m : KitSkirmish_ProbeMaps()) KitSkirmish_AddProbeMap(files, m, m.name);
    files.push_back({"english/translate/maps.kvt", Kit_WriteTranslations(mapNames)});
    // The terrain worlds: gulvard's palettes (selvane's come with the battle map).
    KitPalette pal = Kit_DefaultPalette();
    pal.rgb[10][1] = 150;
    files.push_back({"data/palettes/gulvard.pcx", Kit_WritePcxPalette(pal)});
    files.push_back({"data/palettes/gulvard_features.pcx", Kit_WritePcxPalette(pal)});
    for (int side = 0; side < 4; ++side) AddSideUnits(files, side);
}
