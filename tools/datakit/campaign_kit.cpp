#include "datakit/campaign_kit.h"
#include "datakit/ground_pictures.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "datakit/feature_pictures.h"
#include "datakit/features.h"
#include "datakit/gui_demo.h"
#include "datakit/hud_pictures.h"
#include "datakit/kvt_writer.h"
#include "datakit/mission.h"
#include "datakit/movie.h"
#include "datakit/painting.h"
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

const char *const KIT_FIRST_BRIEFING =
    "The hollow road is cut.\r\n\r\nA lone swordsman of the enemy holds the ford to the east. Strike him down "
    "and the way to the hollows lies open.\r\n";

const char *const KIT_CHAPTER_BRIEFINGS[KIT_BOOK_CHAPTERS] = {
    KIT_FIRST_BRIEFING,
    "The watch on the ridge sees every road into the hollows.\r\n\r\nTwo of the enemy keep it: a swordsman "
    "where the path comes up, and another by the watch fire further along the top. Climb the ridge and cut them "
    "down one after the other; between the two of them, you would fall.\r\n",
    "The last of our people shelter in the hollow to the south.\r\n\r\nAn enemy swordsman is coming up to "
    "their fire from the far side with a torch. Make for the fire at once and reach it before he does. Should he "
    "come to it first, or should you fall, the hollows are lost.\r\n",
};

namespace {

using N = KitKvtNode;

constexpr const char *kArt = "dialogs";
constexpr const char *kPlain = "times new roman (100).pxa";
constexpr const char *kBold = "times new roman (100b).pxa";

struct KitChapter {
    const char *file;
    const char *key;
    const char *title;
};

const KitChapter kFirstBook[KIT_BOOK_CHAPTERS] = {
    {"hollows1.mqh", "HOLLOWS1", "The ford of the hollow road"},
    {"hollows2.mqh", "HOLLOWS2", "The watch on the ridge"},
    {"hollows3.mqh", "HOLLOWS3", "The last hollow"},
};
const KitChapter kSecondBook[] = {
    {"ashtide1.mqh", "ASHTIDE1", "Ash on the water"},
    {"ashtide2.mqh", "ASHTIDE2", "The tide turns"},
};

void AddButton(KitGuiDialog &d, const std::string &name, int x, int y, const std::string &caption,
               const std::string &help)
{
    d.widgets.push_back(Kit_GuiMenuButton(kArt, name, x, y, 120, 24, help, "MenuButton"));
    d.widgets.push_back(Kit_GuiLabel(name + "Caption", x, y, 120, 24, caption, kBold));
}

KitGuiWidget Area(const std::string &name, int x, int y, int w, int h)
{
    KitGuiWidget a = Kit_GuiPanel(x, y, w, h, "", "");
    a.name = name;
    return a;
}

KitGuiWidget SmallButton(const std::string &name, int x, int y, int w, int h, const std::string &sequence = "Small")
{
    return Kit_GuiButton(name, x, y, w, h, kArt, sequence);
}

std::string BookText(const KitChapter *chapters, int count)
{
    std::vector<N> top;
    for (int i = 0; i < count; ++i)
        top.push_back(N::Section("MISSION" + std::to_string(i), {N::Key("missionfile", chapters[i].file),
                                                                 N::Key("missionname", chapters[i].key)}));
    return KitKvt_Write(top);
}

// One unit a chapter places besides the hero: its type, cell, health in
// percent and orders (neither written when empty).
struct KitChapterUnit {
    const char *unit;
    int x, z;
    std::string health, orders;
};

// What a chapter is fought on and for: its map, where the hero stands, the
// foes of player 2, the hero's own people, the fires on the ground (cells
// as KIT_CAMPFIRE takes them) and the header's conditions (the first
// chapter keeps the sample mission's: every foe dead wins, the hero dead
// loses).
struct KitChapterBattle {
    int width, height;
    int heroX, heroZ;
    std::vector<KitChapterUnit> foes;
    std::vector<std::pair<std::string, std::string>> conditions;
    uint8_t (*ground)(int x, int z);
    std::vector<KitChapterUnit> people;
    std::vector<std::pair<int, int>> fires;
    int seaLevel = 0;
};

// A foe's orders to keep his post: a patrol of the one cell he stands on.
// He stands there until an enemy comes within his sight, fights him, and
// goes back to it; the computer player leaves a unit with orders alone.
std::string Post(int x, int z) { return "p " + std::to_string(x) + " " + std::to_string(z); }

// The first chapter's valley: level meadow, and the river across it west of
// the foe's post, its bed deeper than a man can wade but at the ford, where
// it lies shallow from bank to bank. Its banks slope gently into the water.
uint8_t FordGround(int x, int z)
{
    constexpr int kMeadow = 40, kDeep = 12, kShallow = 26;
    const int d = std::abs(x - KIT_MISSION_RIVER_X);
    if (d > KIT_MISSION_RIVER_HALF + 2) return kMeadow;
    const bool ford = std::abs(z - KIT_MISSION_FORD_Z) <= KIT_MISSION_FORD_HALF;
    if (d <= KIT_MISSION_RIVER_HALF) return ford ? kShallow : kDeep;
    return d == KIT_MISSION_RIVER_HALF + 1 ? 28 : 34;  // the banks
}

// The ridge of the second chapter, along the north of its map: from the
// plain in the west its back climbs gently to a broad top, which narrows
// east into a crest four cells wide, too steep on both sides to climb,
// running on to the watch fire at its end.
uint8_t RidgeGround(int x, int z)
{
    constexpr int kTop = 76, kFootX = 6, kBackZ = 16, kNeckX = 34, kCrestX = 42, kCrestEndX = 60;
    constexpr int kCrestN = KIT_RIDGE_FIRE_Z - 2, kCrestS = KIT_RIDGE_FIRE_Z + 1;
    if (x >= kCrestX) return x <= kCrestEndX && z >= kCrestN && z <= kCrestS ? kTop : 40;
    if (x > kNeckX) {
        const int k = x - kNeckX, n = kCrestX - kNeckX;
        if (z < k * kCrestN / n || z > kBackZ - k * (kBackZ - kCrestS) / n) return 40;
    }
    const int h = std::min(40 + std::max(0, x - kFootX) * 3, kTop - std::max(0, z - kBackZ) * 3);
    return uint8_t(std::max(h, 40));
}

// The last hollow: a level floor round the fire that runs on south as a
// valley, the way the torchbearer comes; the ground rises gently to the
// north, where the hero comes from, and to either side.
uint8_t HollowGround(int x, int z)
{
    constexpr int kFloor = 32, kRim = 48, kValleyHalf = 8;
    const int rise = std::max(0, KIT_HOLLOW_FIRE_Z - 2 - z) / 2 + std::max(0, std::abs(x - KIT_HOLLOW_FIRE_X) - kValleyHalf);
    return uint8_t(std::min(kFloor + rise, kRim));
}

KitChapterBattle ChapterBattle(int chapter)
{
    switch (chapter) {
    case 0:
        // The long valley: the hero at its west end, the lone swordsman
        // keeping the ford in the east. He is a swordsman like the hero, a
        // little worn: a hero who fights him wins; one who stays away never
        // meets him.
        return {KIT_MISSION_MAP_W,
                KIT_MISSION_MAP_H,
                KIT_MISSION_HERO_X,
                KIT_MISSION_HERO_Z,
                {{"SELSWORD", KIT_MISSION_FOE_X, KIT_MISSION_FOE_Z, "75", Post(KIT_MISSION_FOE_X, KIT_MISSION_FOE_Z)}},
                {},
                FordGround,
                {},
                {},
                KIT_MISSION_SEA};
    case 1:
        // The watch: the two keep posts too far apart for one to see the
        // other's fight. Taken one after the other they fall; the hero who
        // walks past the first to the fire is stopped on the crest by the
        // second with the first at his back, and cut down.
        return {KIT_RIDGE_MAP_W,
                KIT_RIDGE_MAP_H,
                KIT_RIDGE_HERO_X,
                KIT_RIDGE_HERO_Z,
                {{"SELSWORD", KIT_RIDGE_PATH_X, KIT_RIDGE_PATH_Z, "30", Post(KIT_RIDGE_PATH_X, KIT_RIDGE_PATH_Z)},
                 {"SELSWORD", KIT_RIDGE_WATCH_X, KIT_RIDGE_WATCH_Z, "60", Post(KIT_RIDGE_WATCH_X, KIT_RIDGE_WATCH_Z)}},
                {{"DestroyAllUnits", "ANYTYPE"}, {"AllUnitsKilled", ""}},
                RidgeGround,
                {},
                {{KIT_RIDGE_FIRE_X, KIT_RIDGE_FIRE_Z}}};
    default: {
        // A race to the fire, seen whole from the start: the torchbearer
        // stands in the people's sight with his torch, waits a moment, then
        // makes for the fire at a walk; the hero sent at once gets there
        // first, one who dawdles does not. Only the hero's
        // coming counts (the people stand there already). The torchbearer
        // coming to the fire's edge loses it, as the hero falling with the
        // people does.
        const std::string fire = std::to_string(KIT_HOLLOW_FIRE_X) + " " + std::to_string(KIT_HOLLOW_FIRE_Z);
        return {KIT_HOLLOW_MAP_W,
                KIT_HOLLOW_MAP_H,
                KIT_HOLLOW_HERO_X,
                KIT_HOLLOW_HERO_Z,
                {{KIT_TORCHBEARER, KIT_HOLLOW_TORCH_X, KIT_HOLLOW_TORCH_Z, "",
                  "w " + std::to_string(KIT_HOLLOW_TORCH_WAIT) + ", m " + fire}},
                {{"MoveUnitToRadius", "SELSWORD " + fire + " " + std::to_string(KIT_HOLLOW_FIRE_RADIUS)},
                 {"AnyUnitPassesZ", std::to_string(KIT_HOLLOW_LOST_Z)},
                 {"AllUnitsKilled", ""}},
                HollowGround,
                {{"SELBUILDER", KIT_HOLLOW_FIRE_X - 4, KIT_HOLLOW_FIRE_Z + 1, "", ""},
                 {"SELBUILDER", KIT_HOLLOW_FIRE_X + 3, KIT_HOLLOW_FIRE_Z + 1, "", ""},
                 {"SELBUILDER", KIT_HOLLOW_FIRE_X, KIT_HOLLOW_FIRE_Z + 3, "", ""}},
                {{KIT_HOLLOW_FIRE_X, KIT_HOLLOW_FIRE_Z}}};
    }
    }
}

// A chapter's header, unit list and terrain. The player's start stands on
// the hero, so that the view opens on him; the enemy keeps no home.
void AddMission(KitFileList &files, const std::string &name, const std::string &title, bool namesSide,
                const KitChapterBattle &c)
{
    KitMissionDesc d = KitMission_Sample(c.width, c.height);
    d.map.missionName = title;
    d.map.dominion = "greenworld";
    d.players = {namesSide ? "selvane" : "passive", "strategic opponent logo 2"};
    if (!c.conditions.empty()) d.conditions = c.conditions;
    d.map.starts = {{1, c.heroX, c.heroZ}};
    d.units[0].unitName = "SELSWORD";
    d.units[0].x = std::to_string(c.heroX);
    d.units[0].z = std::to_string(c.heroZ);
    const KitMissionUnit guard = d.units[1];
    d.units.resize(1);
    for (size_t i = 0; i < c.foes.size(); ++i) {
        KitMissionUnit u = guard;
        if (i > 0) {
            u.section += std::to_string(i + 1);
            u.ident += std::to_string(i + 1);
        }
        u.unitName = c.foes[i].unit;
        u.x = std::to_string(c.foes[i].x);
        u.z = std::to_string(c.foes[i].z);
        u.health = c.foes[i].health;
        u.initialMission = c.foes[i].orders;
        d.units.push_back(u);
    }
    // The people after the hero, so that the hero stays the seat's first
    // unit (the one the view opens on).
    for (size_t i = 0; i < c.people.size(); ++i) {
        KitMissionUnit u = d.units[0];
        u.section = "people" + std::to_string(i + 1);
        u.ident = "People" + std::to_string(i + 1);
        u.unitName = c.people[i].unit;
        u.x = std::to_string(c.people[i].x);
        u.z = std::to_string(c.people[i].z);
        d.units.push_back(u);
    }
    const std::string base = "missions/missions/" + name;
    files.push_back({base + ".mqh", Kit_Bytes(KitMission_HeaderText(d))});
    // The mission bars every type its list does not name: the foes' types
    // are named too.
    std::vector<std::string> allowed = {"SELMONARCH", "SELBUILDER", "SELSWORD"};
    for (const std::vector<KitChapterUnit> *list : {&c.foes, &c.people})
        for (const KitChapterUnit &f : *list)
            if (std::find(allowed.begin(), allowed.end(), f.unit) == allowed.end()) allowed.push_back(f.unit);
    files.push_back({base + ".kvt", Kit_Bytes(KitMission_UnitListText(allowed))});
    KitTrqDesc t;
    t.width = uint32_t(c.width);
    t.height = uint32_t(c.height);
    t.seaLevel = uint32_t(c.seaLevel);
    t.heights.resize(size_t(c.width) * c.height);
    for (int z = 0; z < c.height; ++z)
        for (int x = 0; x < c.width; ++x) t.heights[size_t(z) * c.width + x] = c.ground(x, z);
    if (!c.fires.empty()) {
        t.featureNames = {KIT_CAMPFIRE};
        t.featureLayer.assign(t.heights.size(), 0xFFFF);
        for (const auto &f : c.fires) t.featureLayer[size_t(f.second - 1) * c.width + size_t(f.first - 1)] = 0;
    }
    KitTrq_PaintMinimaps(t);
    KitGround_AddPictures(files, t);
    files.push_back({base + ".trq", KitTrq_Build(t)});
}

// ---- Chapter pictures ----

// The chapter pictures are as big as "ChapterImage".
constexpr int kPictureW = 200, kPictureH = 150;

// The book's own picture, for a chapter without one: its cover.
KitPxaFrame CoverPicture()
{
    KitPainting p(kPictureW, kPictureH);
    p.Gradient(0, p.H, {34, 26, 20}, {18, 14, 10});
    p.Rect(50, 15, 100, 120, {110, 62, 34});
    p.Rect(54, 19, 92, 112, {140, 82, 44});
    for (int k = 0; k < 3; ++k) p.Rect(50 + k * 40 + (k == 2 ? -4 : 0), 15, 4, 120, {200, 160, 60});  // clasps
    p.Rect(94, 45, 12, 60, {220, 180, 80});  // a cross on the cover
    p.Rect(76, 63, 48, 12, {220, 180, 80});
    return p.Frame();
}

// Chapter 1: the hollow road comes down the valley to the ford, where the
// lone swordsman waits.
KitPxaFrame FordPicture()
{
    KitPainting p(kPictureW, kPictureH);
    p.Gradient(0, 92, {40, 52, 96}, {214, 160, 112});
    p.Land({{0, 40}, {40, 70}, {90, 82}, {140, 70}, {200, 36}}, {70, 86, 70});
    p.Land({{0, 88}, {200, 92}}, {84, 124, 56});
    // The road, narrowing towards the ford.
    for (int y = 92; y < p.H; ++y) {
        const int half = 4 + (y - 92) * 22 / 58, centre = 100 - (y - 92) * 40 / 58;
        for (int x = centre - half; x <= centre + half; ++x) p.Put(x, y, {176, 150, 104});
    }
    // The river across the valley, its banks a little lighter.
    for (int x = 0; x < p.W; ++x) {
        const int mid = 108 + (x - 100) * (x - 100) / 900;
        for (int y = mid - 7; y <= mid + 7; ++y) {
            const bool bank = y < mid - 5 || y > mid + 5;
            const bool ford = x > 80 && x < 108 && (x + y) % 5 == 0;
            p.Put(x, y, bank ? KitPaintColour{120, 110, 70} : ford ? KitPaintColour{196, 196, 180}
                                                                 : KitPaintColour{50, 90, 170 + (x + y) % 3 * 12});
        }
    }
    // The swordsman at the ford, his blade up.
    p.Rect(97, 92, 4, 9, {32, 26, 22});
    p.Disc(98, 89, 2, {32, 26, 22});
    p.Rect(102, 82, 1, 10, {220, 220, 230});
    return p.Frame();
}

// Chapter 2: the watchtower on the ridge under the moon.
KitPxaFrame RidgePicture()
{
    KitPainting p(kPictureW, kPictureH);
    p.Gradient(0, p.H, {16, 20, 56}, {80, 70, 110});
    p.Disc(156, 30, 12, {232, 230, 200});
    p.Land({{0, 120}, {40, 84}, {70, 56}, {110, 80}, {160, 96}, {200, 110}}, {44, 52, 44});
    p.Land({{0, 132}, {100, 124}, {200, 134}}, {30, 40, 30});
    p.Rect(64, 28, 12, 30, {60, 56, 52});  // the tower
    for (int k = 0; k < 8; ++k) p.Rect(69 - k, 20 + k, 2 + 2 * k, 1, {90, 40, 30});  // its roof
    p.Rect(68, 34, 4, 5, {250, 200, 80});  // the watch fire in its window
    return p.Frame();
}

// Chapter 3: the last hollow, a clearing deep in the firs with a fire in it.
KitPxaFrame HollowPicture()
{
    KitPainting p(kPictureW, kPictureH);
    p.Gradient(0, 60, {30, 40, 44}, {70, 84, 70});
    p.Land({{0, 50}, {200, 56}}, {40, 70, 40});
    for (int y = 78; y < 128; ++y)  // the clearing
        for (int x = 40; x < 160; ++x)
            if ((x - 100) * (x - 100) * 625 + (y - 103) * (y - 103) * 3600 <= 625 * 3600) p.Put(x, y, {96, 120, 60});
    for (int k = 0; k < 14; ++k) {
        const int x = 8 + k * 14, far = (k * 7) % 3;
        p.Tree(x, 76 + far * 4, 28 + far * 6, {24, 60 + far * 10, 34});
        p.Tree(x + 6, 146 - far * 3, 34 + far * 4, {18, 50 + far * 8, 28});
    }
    p.Disc(100, 104, 4, {250, 170, 60});
    p.Disc(100, 103, 2, {255, 240, 150});
    return p.Frame();
}

std::string BaseName(const char *file)
{
    std::string s = file;
    return s.substr(0, s.size() - 4);
}

}  // namespace

KitGuiDialog KitCampaign_BookDialog()
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 640, 480, kArt, Kit_DialogPanel(640, 480));
    d.widgets.push_back(Kit_GuiLabel("BookName", 40, 20, 560, 30, "", "lombardic (cd).pxa"));
    d.widgets.push_back(Kit_GuiLabel("ChapterNumber", 40, 60, 80, 30, "", kBold));
    d.widgets.push_back(Area("ChapterImage", 40, 100, 200, 150));
    d.widgets.push_back(Kit_GuiLabel("ChapterText", 260, 100, 340, 200, "", kPlain, 1));
    AddButton(d, "PreviousPage", 40, 330, "<", "The chapter before");
    AddButton(d, "NextPage", 480, 330, ">", "The next chapter");
    AddButton(d, "Play", 260, 330, "Play", "Play this chapter");
    AddButton(d, "LoadGame", 260, 370, "Load", "Load a saved battle");
    AddButton(d, "ChangeUser", 120, 410, "Player", "Change the player");
    AddButton(d, "Previous", 400, 410, "Back", "Back to the main menu");
    d.widgets.push_back(Kit_GuiLabel("HelpText", 120, 444, 400, 24, "", kPlain));
    return d;
}

KitGuiDialog KitCampaign_PlayerDialog(bool withCampaigns)
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(160, 100, 320, 280, kArt, Kit_DialogPanel(320, 280));
    if (withCampaigns) {
        d.widgets.push_back(Area("CampaignList", 180, 120, 240, 95));
        d.widgets.push_back(Kit_GuiLabel("ListCampaignTemplate", 180, 120, 240, 19, "", kPlain));
        d.widgets.push_back(Kit_GuiLabel("CampaignName", 180, 120, 240, 19, "", kPlain));
        d.widgets.push_back(SmallButton("incbutton", 424, 120, 16, 16, KIT_DIALOG_UP));
        d.widgets.push_back(SmallButton("decbutton", 424, 199, 16, 16, KIT_DIALOG_DOWN));
    }
    // The screen hides "PlayerName" (a template of the format), so the name
    // box's label goes by another name.
    d.widgets.push_back(Kit_GuiLabel("PlayerNameCaption", 180, 226, 240, 20, "Your name", kPlain));
    d.widgets.push_back(Area("PlayerEditName", 180, 250, 240, 22));
    AddButton(d, "OK", 180, 320, "OK", "Keep the name");
    AddButton(d, "Cancel", 320, 320, "Cancel", "Leave it as it was");
    return d;
}

KitGuiDialog KitCampaign_BriefingDialog()
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 480, 220, kArt, Kit_DialogPanel(480, 220));
    for (int i = 0; i < 8; ++i)
        d.widgets.push_back(Kit_GuiLabel("Line" + std::to_string(i), 20, 14 + 24 * i, 440, 22, "", kPlain));
    return d;
}

KitGuiDialog KitCampaign_GameInfoDialog()
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 480, 360, kArt, Kit_DialogPanel(480, 360));
    AddButton(d, "Briefing", 20, 14, "Briefing", "The mission's briefing");
    AddButton(d, "GameSettings", 150, 14, "Settings", "The battle's settings");
    d.widgets.push_back(Area("PanelPlacementGuide", 20, 48, 440, 240));
    d.widgets.push_back(Kit_GuiLabel("HelpText", 20, 292, 440, 20, "", kPlain));
    AddButton(d, "Ok", 180, 322, "OK", "Back to the menu");
    return d;
}

KitGuiDialog KitCampaign_GameInfoBriefingPage()
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 440, 240, "", "");
    d.widgets.push_back(Area("Briefing", 0, 0, 400, 240));
    d.widgets.push_back(Kit_GuiLabel("BriefingText", 6, 0, 380, 20, "", kPlain));
    d.widgets.push_back(SmallButton("incbutton", 404, 0, 16, 16, KIT_DIALOG_UP));
    d.widgets.push_back(SmallButton("slider", 404, 18, 16, 204, KitGlyph_TrackSequence(16, 204)));
    d.widgets.push_back(SmallButton("sbutton", 404, 18, 16, 20, KitGlyph_ThumbSequence(16, 20)));
    d.widgets.push_back(SmallButton("decbutton", 404, 224, 16, 16, KIT_DIALOG_DOWN));
    return d;
}

KitGuiDialog KitCampaign_GameSettingsPage()
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 440, 240, "", "");
    d.widgets.push_back(Area("SettingsListbox", 0, 0, 440, 240));
    d.widgets.push_back(Kit_GuiLabel("Attribute", 10, 0, 200, 20, "", kPlain));
    d.widgets.push_back(Kit_GuiLabel("Setting", 240, 0, 190, 20, "", kPlain));
    return d;
}

KitGuiDialog KitCampaign_F2Menu(int kind)
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 200, 320, kArt, Kit_DialogPanel(200, 320));
    d.root.sound = "Esc#Resume";
    int y = 14;
    auto add = [&](const char *name, const char *caption, const char *help) {
        AddButton(d, name, 40, y, caption, help);
        y += 32;
    };
    add("Resume", "Resume", "Back to the battle");
    if (kind != 2) {
        add("SaveGame", "Save", "Save the battle");
        add("LoadGame", "Load", "Load a saved battle");
        add("Restart", "Restart", "Begin this battle again");
    }
    add("GameInfo", "Game Info", "The briefing and the battle's settings");
    add("Options", "Options", "Sound, display and game settings");
    add("Exit", "Exit", "Leave the battle");
    d.widgets.push_back(Kit_GuiLabel("HelpText", 10, 290, 180, 20, "", kPlain));
    return d;
}

KitGuiDialog KitCampaign_ExitMenu(bool multiplayer)
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 200, 160, kArt, Kit_DialogPanel(200, 160));
    d.root.sound = "Enter#ExitToMainMenu#Esc#Cancel";
    AddButton(d, "ExitToMainMenu", 40, 14, multiplayer ? "Leave match" : "Main menu", "Back to the main menu");
    AddButton(d, "ExitToWindows", 40, 50, "Quit", "Leave Velgard Realms");
    AddButton(d, "Cancel", 40, 86, "Cancel", "Back to the menu");
    d.widgets.push_back(Kit_GuiLabel("HelpText", 10, 126, 180, 20, "", kPlain));
    return d;
}

namespace {

// The chapters' campfire: its definition, in a file that sorts after the
// demo's other definitions so that theirs keep their places, and its
// flickering picture.
void AddCampfire(KitFileList &files)
{
    using Keys = std::vector<std::pair<std::string, std::string>>;
    const std::vector<KitFeatureDef> defs = {
        {KIT_CAMPFIRE, Keys{{"description", "Campfire"}, {"category", "fires"}, {"filename", "campfire"},
                            {"seqname", KIT_CAMPFIRE}, {"footprintx", "2"}, {"footprintz", "2"}, {"height", "12"},
                            {"blocking", "1"}, {"indestructible", "1"}}},
    };
    files.push_back({"features/selvane/watchfire.kvt", Kit_Bytes(KitFeatures_Text(defs))});
    files.push_back({"data/anims/campfire.pxa", Kit_WritePxa({KitFeatureArt_Campfire(KIT_CAMPFIRE, {4, 4, 4, 4, 4, 4})})});
}

// The last chapter's torchbearer: a swordsman of the enemy's side who walks
// slower and sees less far than the hero, holding up a burning torch beside him (a pole and
// its flame, in the terrain palette's colours, which untextured parts take).
// His name sorts after every other unit's (the battle numbers the types by
// name), his files are marked "zz_" for the demo's corpse list to leave him
// out, and his corpse's definition sorts after every other feature's, so
// that the others keep their numbers in every battle.
void AddTorchbearer(KitFileList &files)
{
    std::string lower;
    for (const char *c = KIT_TORCHBEARER; *c; ++c) lower += char(*c >= 'A' && *c <= 'Z' ? *c + 32 : *c);
    KitUvd uvd = KitUvd_Preset(KitUvdKind::Melee, KIT_TORCHBEARER, "GVD");
    KitUvd_Set(uvd, "name", "Torchbearer");
    KitUvd_Set(uvd, "description", "Carries fire to burn what he finds");
    KitUvd_Set(uvd, "maxvelocity", "0.5");
    // His own flame blinds him: he sees the people only once near them.
    KitUvd_Set(uvd, "sightdistance", "150");
    KitUvd_GiveDamage(uvd);
    files.push_back({"units/zz_" + lower + ".uvd", Kit_Bytes(KitUvd_Text(uvd))});
    files.push_back(KitDemo_Corpses("features/selvane/zz_" + lower + ".kvt", {lower}));
    files.push_back(
        {"scripts/" + lower + ".qsb", KitQsb_Write(KitQsb_MustAssemble(KitDemo_UnitScript(KitUvdKind::Melee)))});
    constexpr int32_t u = 65536;
    const KitPalette pal = Kit_DefaultPalette();
    KitQ3mNode model = KitQ3m_TeamUnitModel(8, "vrn_vrnhauler");
    KitQ3mNode pole = KitQ3m_ViewBox("torch", u, 7 * u, u, "", KIT_PAL_DARK);
    pole.x = 10 * u;
    KitQ3mNode flame = KitQ3m_ViewBox("flame", 3 * u, 4 * u, 3 * u, "", Kit_PaletteNearest(pal, 255, 150, 20));
    flame.y = 14 * u;
    KitQ3mNode core = KitQ3m_ViewBox("flamecore", 2 * u, 2 * u, 2 * u, "", KIT_PAL_YELLOW);
    core.y = 8 * u;
    flame.children.push_back(std::move(core));
    pole.children.push_back(std::move(flame));
    model.children.push_back(std::move(pole));
    files.push_back({"objects3d/" + lower + ".q3m", KitQ3m_Write(model)});
}

}  // namespace

void KitCampaign_AddBooks(KitFileList &files, bool withExpansion)
{
    AddCampfire(files);
    AddTorchbearer(files);
    // The chapters' terrain world: its palette colours their ground, their
    // minimaps and the untextured parts of their units, its features palette
    // their campfire, all painted in the kit's palette.
    files.push_back({"data/palettes/greenworld.pcx", Kit_WritePcxPalette(Kit_DefaultPalette())});
    files.push_back({"data/palettes/greenworld_features.pcx", Kit_WritePcxPalette(Kit_DefaultPalette())});
    files.push_back({std::string("camps/") + KIT_FIRST_BOOK, Kit_Bytes(BookText(kFirstBook, KIT_BOOK_CHAPTERS))});
    KitTranslations names = {{KIT_FIRST_BOOK, KIT_FIRST_BOOK_NAME},
                             {"CHAPTER", KIT_CHAPTER_WORD},
                             {"CHANGE_USER_CAMPAIGN_BUTTON_HELP", "Change the player or the campaign"}};
    for (const KitChapter &c : kFirstBook) names.push_back({c.key, c.title});
    files.push_back({"english/translate/missions.kvt", Kit_WriteTranslations(names)});
    for (int i = 0; i < KIT_BOOK_CHAPTERS; ++i) {
        const std::string name = BaseName(kFirstBook[i].file);
        AddMission(files, name, kFirstBook[i].title, i == 0, ChapterBattle(i));
        files.push_back({"missions/missions/" + name + ".txt", Kit_Bytes(KIT_CHAPTER_BRIEFINGS[i])});
    }
    if (!withExpansion) return;
    files.push_back({std::string("camps/") + KIT_SECOND_BOOK, Kit_Bytes(BookText(kSecondBook, 2))});
    // The expansion's alternative book: its presence marks the expansion.
    files.push_back({"camps/ashalt.kvt", Kit_Bytes(BookText(kSecondBook, 1))});
    KitTranslations ash = {{KIT_SECOND_BOOK, KIT_SECOND_BOOK_NAME}};
    for (const KitChapter &c : kSecondBook) ash.push_back({c.key, c.title});
    files.push_back({"english/translate/ashmissions.kvt", Kit_WriteTranslations(ash)});
    for (const KitChapter &c : kSecondBook) AddMission(files, BaseName(c.file), c.title, false, ChapterBattle(0));
}

void KitCampaign_AddDialogs(KitFileList &files)
{
    auto gui = [&](const char *name, const KitGuiDialog &d) {
        files.push_back({std::string("data/guis/") + name, Kit_WriteGui(d)});
    };
    gui("boh.gui", KitCampaign_BookDialog());
    gui("playercampaigndialogue.gui", KitCampaign_PlayerDialog(true));
    gui("playerdialogue.gui", KitCampaign_PlayerDialog(false));
    gui("briefing.gui", KitCampaign_BriefingDialog());
    gui("gameinformation.gui", KitCampaign_GameInfoDialog());
    gui("gameinfobriefing.gui", KitCampaign_GameInfoBriefingPage());
    gui("gamesettings.gui", KitCampaign_GameSettingsPage());
    gui("f2menusingleplayer.gui", KitCampaign_F2Menu(0));
    gui("f2menuskirmish.gui", KitCampaign_F2Menu(1));
    gui("f2menumultiplayer.gui", KitCampaign_F2Menu(2));
    gui("singleplayerexitmenu.gui", KitCampaign_ExitMenu(false));
    gui("multiplayerexitmenu.gui", KitCampaign_ExitMenu(true));
    // The chapter pictures, as big as "ChapterImage": frame k is chapter k
    // of the first book, frame 0 the picture of a chapter without one.
    KitPxaSequence story{"Story1", {CoverPicture(), FordPicture(), RidgePicture(), HollowPicture()}};
    static_assert(KIT_BOOK_CHAPTERS == 3, "a picture for each chapter");
    files.push_back({"data/anims/story1.pxa", Kit_WritePxa({story})});
    files.push_back({"data/anims/story1.pcx", Kit_WritePcxPalette(Kit_DefaultPalette())});
}

void KitCampaign_WriteMovies(const std::string &gameDir)
{
    mkdir((gameDir + "/Movies").c_str(), 0755);
    KitMovieOptions tiny;
    tiny.width = 32;
    tiny.height = 24;
    tiny.frames = 8;
    tiny.audioChannels = 0;
    const std::string names[] = {"SELVANE", KIT_FIRST_MISSION, std::string("Post") + KIT_FIRST_MISSION};
    for (const std::string &name : names) {
        std::string err;
        if (KitMovie_Write(gameDir + "/Movies/" + name + ".bik", tiny, &err) != 0)
            std::fprintf(stderr, "datakit: movie %s not written: %s\n", name.c_str(), err.c_str());
    }
}

void KitCampaign_AddDemo(KitFileList &files, const std::string &gameDir)
{
    KitCampaign_AddBooks(files, false);
    KitCampaign_AddDialogs(files);
    KitCampaign_WriteMovies(gameDir);
}
