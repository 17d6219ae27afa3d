#include "datakit/campaign_kit.h"
#include "datakit/ground_pictures.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "datakit/gui_demo.h"
#include "datakit/hud_pictures.h"
#include "datakit/kvt_writer.h"
#include "datakit/mission.h"
#include "datakit/movie.h"
#include "datakit/painting.h"
#include "datakit/pcx.h"
#include "datakit/pxa.h"
#include "datakit/qar_writer.h"
#include "datakit/translate.h"
#include "datakit/trq.h"

const char *const KIT_FIRST_BRIEFING =
    "The hollow road is cut.\r\n\r\nA lone swordsman of the enemy holds the ford to the east. Strike him down "
    "and the way to the hollows lies open.\r\n";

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

// A chapter: the hero at the west end of a long valley, the lone enemy
// swordsman at the ford in the east, as the briefing tells it. He is a
// swordsman like the hero, a little worn: a hero who fights him wins, one
// who walks on into his blade without striking back falls. The header wins
// the chapter when he falls and loses it when the hero does.
void AddMission(KitFileList &files, const std::string &name, const std::string &title, bool namesSide)
{
    KitMissionDesc d = KitMission_Sample(KIT_MISSION_MAP_W, KIT_MISSION_MAP_H);
    d.map.missionName = title;
    d.map.dominion = "greenworld";
    d.players = {namesSide ? "selvane" : "passive", "strategic opponent logo 2"};
    // The player's start stands on the hero, so that the view opens on him
    // rather than on the middle of the valley. Only player 1's: the enemy
    // keeps no home, as before.
    d.map.starts = {{1, KIT_MISSION_HERO_X, KIT_MISSION_HERO_Z}};
    d.units[0].unitName = "SELSWORD";
    d.units[0].x = std::to_string(KIT_MISSION_HERO_X);
    d.units[0].z = std::to_string(KIT_MISSION_HERO_Z);
    d.units[1].unitName = "SELSWORD";
    d.units[1].x = std::to_string(KIT_MISSION_FOE_X);
    d.units[1].z = std::to_string(KIT_MISSION_FOE_Z);
    d.units[1].health = "75";  // wounded: the hero who fights wins, the one who walks on does not
    d.units[1].initialMission.clear();
    const std::string base = "missions/missions/" + name;
    files.push_back({base + ".mqh", Kit_Bytes(KitMission_HeaderText(d))});
    files.push_back({base + ".kvt", Kit_Bytes(KitMission_UnitListText({"SELMONARCH", "SELBUILDER", "SELSWORD"}))});
    KitTrqDesc t;
    t.width = KIT_MISSION_MAP_W;
    t.height = KIT_MISSION_MAP_H;
    t.heights.assign(size_t(KIT_MISSION_MAP_W) * KIT_MISSION_MAP_H, 40);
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
    d.widgets.push_back(Kit_GuiLabel("PlayerName", 180, 226, 240, 20, "Name", kPlain));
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

void KitCampaign_AddBooks(KitFileList &files, bool withExpansion)
{
    files.push_back({std::string("camps/") + KIT_FIRST_BOOK, Kit_Bytes(BookText(kFirstBook, KIT_BOOK_CHAPTERS))});
    KitTranslations names = {{KIT_FIRST_BOOK, KIT_FIRST_BOOK_NAME},
                             {"CHAPTER", KIT_CHAPTER_WORD},
                             {"CHANGE_USER_CAMPAIGN_BUTTON_HELP", "Change the player or the campaign"}};
    for (const KitChapter &c : kFirstBook) names.push_back({c.key, c.title});
    files.push_back({"english/translate/missions.kvt", Kit_WriteTranslations(names)});
    for (int i = 0; i < KIT_BOOK_CHAPTERS; ++i)
        AddMission(files, BaseName(kFirstBook[i].file), kFirstBook[i].title, i == 0);
    files.push_back({std::string("missions/missions/") + KIT_FIRST_MISSION + ".txt", Kit_Bytes(KIT_FIRST_BRIEFING)});
    if (!withExpansion) return;
    files.push_back({std::string("camps/") + KIT_SECOND_BOOK, Kit_Bytes(BookText(kSecondBook, 2))});
    // The expansion's alternative book: its presence marks the expansion.
    files.push_back({"camps/ashalt.kvt", Kit_Bytes(BookText(kSecondBook, 1))});
    KitTranslations ash = {{KIT_SECOND_BOOK, KIT_SECOND_BOOK_NAME}};
    for (const KitChapter &c : kSecondBook) ash.push_back({c.key, c.title});
    files.push_back({"english/translate/ashmissions.kvt", Kit_WriteTranslations(ash)});
    for (const KitChapter &c : kSecondBook) AddMission(files, BaseName(c.file), c.title, false);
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
