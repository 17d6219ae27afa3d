#include "datakit/lobby_kit.h"

#include "datakit/hud_pictures.h"
#include "datakit/kit_files.h"
#include "datakit/kvt_writer.h"
#include "datakit/skirmish_kit.h"

namespace {

constexpr const char *kArt = "setupart";
constexpr const char *kPlain = "times new roman (100).pxa";

KitGuiWidget Button(const std::string &name, int x, int y, int w, int h, const std::string &help = "")
{
    return Kit_GuiMenuButton(kArt, name, x, y, w, h, help);
}

// A slot row's name or side: a button without art, which the room draws
// its text on (in its own font, from the left) and which still takes clicks.
KitGuiWidget RowText(const std::string &name, int x, int y, int w, const std::string &help)
{
    KitGuiWidget t = Kit_GuiButton(name, x, y, w, 20, "", "", help);
    t.sound = "button1";
    t.textFlags = 1;
    return t;
}

// A button with its caption: the dialog format draws text only on labels,
// so the caption is a label over the button, named after it.
void Captioned(KitGuiDialog &d, const std::string &name, int x, int y, const std::string &caption,
               const std::string &help)
{
    d.widgets.push_back(Button(name, x, y, 100, 24, help));
    d.widgets.push_back(Kit_GuiLabel(name + "Caption", x, y, 100, 24, caption, kPlain));
}

KitGuiWidget Area(const std::string &name, int x, int y, int w, int h)
{
    KitGuiWidget a = Kit_GuiPanel(x, y, w, h, "", "");
    a.name = name;
    a.type = 9;
    return a;
}

// The lists' scroll bars: the up and down buttons at the ends and between
// them the track, with its thumb of 16 x 20.
constexpr int kSelectGameTop = 120, kSelectGameBottom = 320, kMapListTop = 60, kMapListBottom = 250;
// The battle room's unit-limit track and its thumb.
constexpr int kRoomTrackW = 150, kRoomTrackH = 12, kRoomThumbW = 12, kRoomThumbH = 16;

void AddScrollbar(KitGuiDialog &d, int x, int top, int bottom)
{
    const int length = bottom - top - 32;
    KitGuiWidget slider = Kit_GuiMenuButton(kArt, "slider", x, top + 16, 16, length, "",
                                            KitGlyph_TrackSequence(16, length).c_str());
    slider.type = 12;
    d.widgets.push_back(slider);
    d.widgets.push_back(Kit_GuiMenuButton(kArt, "incbutton", x, top, 16, 16, "Scroll up", KIT_SETUP_UP));
    d.widgets.push_back(Kit_GuiMenuButton(kArt, "decbutton", x, bottom - 16, 16, 16, "Scroll down", KIT_SETUP_DOWN));
    d.widgets.push_back(Kit_GuiMenuButton(kArt, "sbutton", x, top + 16, 16, 20, "", KitGlyph_ThumbSequence(16, 20).c_str()));
}

KitGuiDialog Backdrop(const char *name)
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 640, 480, kArt, "Backdrop");
    d.root.name = name;
    return d;
}

}  // namespace

KitGuiDialog KitLobby_SelectGameDialog()
{
    KitGuiDialog d = Backdrop("SelectGame");
    d.widgets.push_back(Kit_GuiLabel("Title", 40, 20, 380, 30, "Select Game", "lombardic (cd).pxa"));
    // The typed fields: the screen fills each box and writes in it, so the
    // buttons carry no picture of another size beside the box.
    KitGuiWidget address = Kit_GuiButton("EnterTCPIPAddress", 40, 64, 300, 20, "", "", "The address of the game server");
    address.sound = "button1";
    d.widgets.push_back(address);
    d.widgets.push_back(Button("Gravemoot", 350, 64, 70, 20, "This build's own server"));
    d.widgets.push_back(Kit_GuiLabel("GravemootCaption", 350, 64, 70, 20, "Server", kPlain));
    KitGuiWidget name = Kit_GuiButton("Name", 40, 90, 160, 20, "", "", "The name other players see");
    name.sound = "button1";
    d.widgets.push_back(name);
    d.widgets.push_back(Area("GameList", 40, 120, 380, 200));
    KitGuiWidget row = Kit_GuiLabel("GameInfoTemplate", 40, 120, 380, 16, "", kPlain);
    row.active = false;
    d.widgets.push_back(row);
    AddScrollbar(d, 420, kSelectGameTop, kSelectGameBottom);
    static const char *const kFields[] = {"Game",    "Host",       "MapName",    "MonarchDeath",   "LOS",
                                          "Mapping", "NumPlayers", "GameStatus", "ScriptedStatus", "Pyrran"};
    // What each field is, beside it (the screen empties the fields while no
    // game is chosen).
    static const char *const kCaptions[] = {"Game:",    "Host:",    "Map:",    "Monarch:",  "Sight:",
                                            "Mapping:", "Players:", "Status:", "Scripted:", "Pyrran:"};
    int y = 120;
    for (int f = 0; f < 10; ++f) {
        d.widgets.push_back(Kit_GuiLabel(std::string(kFields[f]) + "Label", 440, y, 70, 16, kCaptions[f], kPlain, 1));
        d.widgets.push_back(Kit_GuiLabel(kFields[f], 512, y, 124, 16, "", kPlain, 1));
        y += 20;
    }
    Captioned(d, "MainMenu", 40, 340, "Main Menu", "Back to the main menu");
    Captioned(d, "Update", 150, 340, "Update", "Ask for the list of games");
    Captioned(d, "HostGame", 260, 340, "Host", "Make a game of your own");
    Captioned(d, "Join", 370, 340, "Join", "Join the chosen game");
    d.widgets.push_back(Kit_GuiLabel("HelpText", 40, 440, 560, 24, "", kPlain));
    return d;
}

KitGuiDialog KitLobby_BattleRoomDialog()
{
    KitGuiDialog d = Backdrop("BattleMenuMulti");
    d.root.sound = "Enter#Play#Esc#Previous";
    d.widgets.push_back(Kit_GuiLabel("Title", 20, 6, 360, 30, "Battle Room", "lombardic (cd).pxa"));
    // Each column of the slot rows is named above them (above y 58, so the
    // headings belong to no row).
    static const struct {
        const char *name, *text;
        int x, w;
    } kHeadings[] = {{"NameHeading", "Player", 20, 100}, {"SideHeading", "Side", 122, 82},
                     {"PingHeading", "Ping", 206, 34},    {"ReadyHeading", "Ready", 240, 40},
                     {"ColourHeading", "Colour", 282, 34}, {"TeamHeading", "Team", 318, 70}};
    for (const auto &h : kHeadings) d.widgets.push_back(Kit_GuiLabel(h.name, h.x, 40, h.w, 14, h.text, kPlain));
    for (int r = 0; r < 8; ++r) {
        const int y = 58 + 22 * r;
        d.widgets.push_back(RowText("PlayerName", 20, y, 100, "A player of this game"));
        d.widgets.push_back(RowText("PlayerSide", 122, y, 82, "Change the side"));
        d.widgets.push_back(Kit_GuiLabel("PlayerPing", 206, y, 34, 20, "", kPlain));
        d.widgets.push_back(Kit_GuiToggle("PlayerReady", 252, y + 2, kArt, "Click when you are ready to start"));
        d.widgets.push_back(Button("PlayerColor", 288, y, 22, 20, "Change the colour"));
        d.widgets.push_back(Button("PlayerTeam", 318, y, 70, 20, "Change the team"));
    }
    // The map scenario's toggle comes first: the room adds its Remastered
    // Battlefield row below the last of the others, at their pitch, and
    // that row needs its 18 pixels clear above the unit limit, which stays
    // in the top half (the chat's scroll buttons are the lower ones). No
    // row's middle meets a player row's middle: the row's label is the
    // nearest label to its left, and a player's ping is a label too.
    static const char *const kOptions[][2] = {
        {"MapScript", "Map scenario"},    {"LineOfSight", "Line of sight"}, {"Mapping", "Map explored"},
        {"MonarchDeath", "Monarch death off"}, {"StartLocations", "Random starts"}, {"CheatCodes", "Cheat codes"},
        {"SlowGame", "Slow game"},        {"Sunwake", "Sunwake balance"},
    };
    for (int i = 0; i < 8; ++i) {
        const int y = 20 + 18 * i;
        d.widgets.push_back(Kit_GuiLabel(std::string(kOptions[i][0]) + "Text", 410, y, 170, 16, kOptions[i][1], kPlain));
        d.widgets.push_back(Kit_GuiToggle(kOptions[i][0], 596, y, kArt, ""));
    }
    d.widgets.push_back(Kit_GuiLabel("UnitLimitText", 410, 206, 146, 14, "Units per player", kPlain));
    d.widgets.push_back(Kit_GuiLabel("NumberOfUnits", 560, 206, 50, 14, "", kPlain));
    // The unit limit's track carries its own picture, so the bar between
    // "-" and "+" is not a gap, and its thumb (the skirmish lobby's) shows
    // where the limit lies: the room moves it along the track.
    KitGuiWidget track = Kit_GuiMenuButton(kArt, "MaxUnits", 430, 222, kRoomTrackW, kRoomTrackH,
                                           "How many units each player may have",
                                           KitGlyph_TrackSequence(kRoomTrackW, kRoomTrackH).c_str());
    track.type = 12;
    d.widgets.push_back(track);
    d.widgets.push_back(Kit_GuiMenuButton(kArt, "sbutton", 430, 220, kRoomThumbW, kRoomThumbH, "",
                                          KitGlyph_ThumbSequence(kRoomThumbW, kRoomThumbH).c_str()));
    d.widgets.push_back(Kit_GuiMenuButton(kArt, "decbutton", 410, 220, 16, 16, "Fewer units", KIT_SETUP_MINUS));
    d.widgets.push_back(Kit_GuiMenuButton(kArt, "incbutton", 590, 220, 16, 16, "More units", KIT_SETUP_PLUS));
    d.widgets.push_back(Kit_GuiLabel("MapName", 410, 250, 200, 16, "", kPlain));
    // One of these two shows (the host's or a guest's); each caption shares
    // its button's name, so that it shows and hides with it.
    d.widgets.push_back(Button("Map", 410, 270, 100, 24, "Choose the map"));
    d.widgets.push_back(Kit_GuiLabel("Map", 410, 270, 100, 24, "Map", kPlain));
    KitGuiWidget view = Button("ViewMap", 410, 270, 100, 24, "Look at the map");
    KitGuiWidget viewCaption = Kit_GuiLabel("ViewMap", 410, 270, 100, 24, "View Map", kPlain);
    view.active = viewCaption.active = false;  // the room shows it to guests
    d.widgets.push_back(view);
    d.widgets.push_back(viewCaption);
    d.widgets.push_back(Area("UserChat", 20, 250, 370, 150));
    d.widgets.push_back(Kit_GuiLabel("ChatTemplate", 20, 250, 370, 14, "", kPlain));
    d.widgets.push_back(Kit_GuiLabel("ChatPlayerName", 20, 250, 80, 14, "", kPlain));
    d.widgets.push_back(Kit_GuiLabel("Message", 20, 400, 370, 14, "", kPlain));
    Captioned(d, "Previous", 20, 416, "Leave", "Leave the game");
    Captioned(d, "Options", 130, 416, "Options", "Sound, display and game settings");
    Captioned(d, "Play", 520, 416, "Play", "Start the battle");
    d.widgets.push_back(Kit_GuiLabel("HelpText", 208, 452, 224, 24, "", kPlain));
    return d;
}

KitGuiDialog KitLobby_MapDialog(bool choosing)
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 640, 480, kArt, "Backdrop");
    d.root.name = choosing ? "ChooseMap" : "ViewMap";
    d.widgets.push_back(Kit_GuiLabel("Title", 20, 20, 400, 30, choosing ? "Choose a Map" : "The Map", "lombardic (cd).pxa"));
    // The list on the left; the preview and the information on the right,
    // the information wide enough for the filter line's four boxes, which
    // the chooser cuts from its width.
    d.widgets.push_back(Area("MapList", 20, 60, 240, 190));
    KitGuiWidget entry = Kit_GuiLabel("MapNameEntryTemplate", 20, 60, 240, 19, "", kPlain);
    d.widgets.push_back(entry);
    d.widgets.push_back(Kit_GuiLabel("MapName", 20, 260, 240, 16, "", kPlain));
    d.widgets.push_back(Kit_GuiLabel("LineTemplate", 290, 210, 330, 14, "", kPlain));
    d.widgets.push_back(Kit_GuiLabel("TextLine", 290, 224, 330, 14, "", kPlain));
    AddScrollbar(d, 262, kMapListTop, kMapListBottom);
    d.widgets.push_back(Area("MapView", 290, 50, 330, 150));
    d.widgets.push_back(Area("MapInfo", 290, 210, 330, 180));
    Captioned(d, "OK", 400, 416, "OK", choosing ? "Play on this map" : "Close");
    Captioned(d, "Cancel", 510, 416, "Cancel", "Close");
    d.widgets.push_back(Kit_GuiLabel("HelpText", 208, 452, 224, 24, "", kPlain));
    return d;
}

std::vector<std::array<int, 4>> KitLobby_ScrollSizes()
{
    return {{16, kSelectGameBottom - kSelectGameTop - 32, 16, 20},
            {16, kMapListBottom - kMapListTop - 32, 16, 20},
            {kRoomTrackW, kRoomTrackH, kRoomThumbW, kRoomThumbH}};
}

void KitLobby_AddDialogs(KitFileList &files)
{
    files.push_back({KIT_SELECT_GAME_GUI, Kit_WriteGui(KitLobby_SelectGameDialog())});
    files.push_back({KIT_BATTLE_ROOM_GUI, Kit_WriteGui(KitLobby_BattleRoomDialog())});
    files.push_back({KIT_CHOOSE_MAP_GUI, Kit_WriteGui(KitLobby_MapDialog(true))});
    files.push_back({KIT_VIEW_MAP_GUI, Kit_WriteGui(KitLobby_MapDialog(false))});
}

namespace {

// Noise bytes, the same every run.
std::vector<uint8_t> Noise(size_t n)
{
    std::vector<uint8_t> out(n);
    uint32_t x = 0x9E3779B9u;
    for (uint8_t &b : out) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = uint8_t(x);
    }
    return out;
}

}  // namespace

void KitLobby_AddHostOnlyMap(KitFileList &files, const std::string &name)
{
    KitSkirmish_AddProbeMap(files, KitSkirmish_ProbeMaps()[0], name);
    KitKvtSection notes{"Notes", {}};
    const std::vector<uint8_t> noise = Noise(2400 * 8);
    static const char kHex[] = "0123456789abcdef";
    for (size_t k = 0; k < 2400; ++k) {
        std::string value;
        for (size_t i = 0; i < 8; ++i) {
            value += kHex[noise[k * 8 + i] >> 4];
            value += kHex[noise[k * 8 + i] & 15];
        }
        notes.keys.push_back({"n" + std::to_string(k), value});
    }
    const std::string text = KitKvt_WriteSections({notes});
    files.push_back({"maps/" + name + ".kvt", std::vector<uint8_t>(text.begin(), text.end())});
}

KitMapFiles KitLobby_ThreeBlockMap(const std::string &name, size_t noiseBytes)
{
    KitMapFiles map = KitMap_Sample(name);
    map.cmt = Noise(noiseBytes);
    return map;
}
