/*
 * Runs the single-player battle lobby, where seats, options, unit limit, map and start positions
 * are edited into one lineup, from which a world is then made. Init loads the dialog, art and map
 * list into the shared state, Frame handles one tick of input and drawing and returns the screen
 * to show, and Close saves the options and frees what Init loaded. Clicks and drags change only
 * that state; widgets and pictures are brought into line with it near the end of each frame. A
 * change of screen is requested through the state's next field and handed out once. An armed
 * autostart uses the same state and world creation without the Play button.
 */
#include "screens/battle_setup.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/platform.h"
#include "core/kvt.h"
#include "core/mem.h"
#include "core/text.h"
#include "data/canvas.h"
#include "data/font.h"
#include "data/kvt_open.h"
#include "data/palette.h"
#include "data/sprite.h"
#include "data/vfs.h"
#include "gui/dialog.h"
#include "gui/pointer.h"
#include "gui/runtime.h"
#include "gui/translate.h"
#include "battle/battle_save.h"
#include "ingame/ingame.h"
#include "ingame/report.h"
#include "net/matchmsg.h"
#include "screens/loading_screen.h"
#include "screens/map_list.h"
#include "screens/multiplayer.h"
#include "screens/options_screen.h"
#include "screens/save_browser.h"
#include "world/lineup.h"
#include "world/maplist.h"
#include "world/sides.h"
#include "world/trq.h"
#include "world/world.h"

namespace {

constexpr const char *kGui = "data/guis/battlemenusingle.gui";
constexpr const char *kSection = "Skirmish_GameOptions";
// Seat row r starts at kRowY + kRowPitch * r, so the eight rows begin at y 61, 83 and so on down
// to 215. RowOf turns a widget's y back into a row with the same numbers, so hit testing and
// drawing depend on this pair together.
constexpr int kRowY = 61, kRowPitch = 22, kListRowH = 22;
// The frame is one pixel larger than the image on each side, which is what leaves a border when
// the image is filled over it.
constexpr MapRect kPreviewFrame{67, 276, 110, 110};
constexpr MapRect kPreviewImage{68, 277, 108, 108};
constexpr MapRect kFilterRects[4] = {{200, 244, 124, 18}, {330, 244, 76, 18}, {410, 244, 62, 18}, {476, 244, 108, 18}};

// BattleSetup_ComputerName indexes this by seat row and wraps in both directions: row 36 gives
// entry 1 and row -1 gives entry 34. The 35 in that formula must match the array's length.
const char *const kComputerNames[35] = {
    "Oda Merrin", "Bram",  "Cael",   "Dorn",  "Edda",  "Fenn",  "Garrow", "Hale",  "Isolde", "Jory",  "Kestra", "Lorn",
    "Maelis",     "Nerys", "Osric",  "Perrin", "Quill", "Rhosyn", "Sable", "Tamsin", "Ulric", "Vesna", "Wren",   "Yorick",
    "Zara",       "Alder", "Briony", "Corin", "Dagny", "Emrys", "Fiora",  "Gideon", "Hesper", "Ivo",  "Jessamy",
};

// The option rows and the lineup flag each one shows.
struct OptionRow {
    const char *widget;
    // A pointer to member, so one loop can toggle or show a flag in whichever lineup it is applied
    // to.
    int32_t BattleLineup::*flag;
};
// Some rows show a negated flag: the Mapping row is lit when noMapping is set. Order matters too,
// since Init passes the first seven names as the existing rows and inserts the eighth, Remastered,
// as a new one.
const OptionRow kOptionRows[] = {
    {"LineOfSight", &BattleLineup::lineOfSight},       {"Mapping", &BattleLineup::noMapping},
    {"MonarchDeath", &BattleLineup::noMonarchDeath},   {"StartLocations", &BattleLineup::randomStartPositions},
    {"CheatCodes", &BattleLineup::cheatCodesAllowed},  {"SlowGame", &BattleLineup::sixthOption},
    {"SunwakeBalance", &BattleLineup::sunwakeBalance}, {"Remastered", &BattleLineup::battlefieldRules},
};

struct Sliders {
    // Widget indices into the runtime, -1 for one the dialog does not have.
    int track, thumb, plus, minus;              // unit limit
    int listThumb, listUp, listDown, listTrack;  // map list
};

struct BattleSetupState {
    int initialised;
    GUIDialog dialog;
    GUIRuntime *gui;
    Font *font, *bold;
    BattleLineup lineup;
    // The screen asked for during this frame; -1 means stay in the lobby.
    ScreenId next;
    // Set while the Escape key has already been used, so that holding it does not leave the lobby
    // as well; it clears on a frame where the key is up.
    int escapeLatch;
    AppContext *app;
    MapList list;
    // Index into list.entries, or -1. It is not a row number: filtering changes the visible rows
    // while this keeps pointing at the same entry.
    int selected;
    // Position in the visible list of the top row shown, kept within 0 and MaxScroll.
    int32_t scroll;
    MapInfo info;
    int dragMarker;  // marker + 1, 0 none
    // Presses and releases count where the button moved, and only for a
    // press made on this screen (not under an overlay).
    PointerHold left, right;
    uint8_t prevBackspace;
    int32_t sizeW, sizeH;  // the header's size key
    char worldName[32];
    char description[128];
    // Colours already mapped to the canvas pixel format, used when the terrain preview is loaded.
    uint32_t palette[256];
    int paletteLoaded;
    TRQMap preview;
    int previewLoaded;
    Sliders sliders;
    // listGrab is the distance from the thumb's top to the point where it was grabbed, so the
    // thumb does not jump to the pointer.
    int limitDrag, listDrag, listGrab;
    int optionsOpen, browserOpen;  // the overlays over the lobby
    int refusalHover;              // the widget pointed at when Play refused, + 1; 0 none
};

// Init and Close reset this by assigning a fresh value, which frees nothing, so owned resources
// must be released before such a reset.
BattleSetupState s;
// Kept outside the screen state, so resetting that state neither clears nor frees it; Init and
// Close free it explicitly.
TranslationTable s_table;

// Also outside the state. Loading frees the previous set first, so it can be loaded again without
// leaking pixels.
TeamLogoSet s_logos;

// "anims/<name>.<ext>" when that file exists, else "data/anims/<name>.<ext>".
void LogoArtPath(char *out, size_t size, const char *name, const char *ext)
{
    Text_Format(out, size, "anims/%s.%s", name, ext);
    // VFS_Exists returns 0 for a file that is there, so a nonzero result selects the fallback
    // path. The fallback itself is not tested here.
    if (VFS_Exists(out) != 0) Text_Format(out, size, "data/anims/%s.%s", name, ext);
}

// Request for a battle started without the lobby's buttons. los is 0 or 1 to force line of sight,
// and another value such as the initial -1 leaves the loaded option alone.
struct Autostart {
    int armed, seedGiven, failed, los, computers;
    uint32_t seed;
    char map[96];
};
Autostart s_auto{0, 0, 0, -1, 0, 0, ""};

GameOptionsCalls s_calls;

// Without a settings store the caller's default comes back, so loading options then leaves the
// lineup's flags as they were.
int GetInt(const char *key, int def) { return s_calls.getInt ? s_calls.getInt(key, def) : def; }

// Joins section and key with a dot, for example "Skirmish_GameOptions.LosOn".
int KeyOf(char *out, size_t size, const char *section, const char *key)
{
    return Text_Format(out, size, "%s.%s", section, key);
}

// Turns a missing index (-1) into null, so callers need a single null test for absent widgets.
GUIWidget *Widget(int index) { return index >= 0 ? GUIRuntime_GetWidget(s.gui, index) : nullptr; }

MapRect RectOf(const GUIWidget *w) { return w ? MapRect{w->x, w->y, w->w, w->h} : MapRect{0, 0, 0, 0}; }

// The track's rectangle: its frame picture when it has one.
MapRect TrackRect(int index)
{
    GUIRect frame;
    if (index >= 0 && GUIRuntime_GetFrameRect(s.gui, index, &frame) == 0) return {frame.x, frame.y, frame.w, frame.h};
    return RectOf(Widget(index));
}

// The unit limit slider and the map list's scroll bar use the same widget names, so position tells
// them apart: a button with y from 200 to 240 belongs to the unit limit, one elsewhere to the
// list. Callers afterwards compare indices, never these names. If two widgets fit the same role,
// the later one is kept.
void FindSliders()
{
    // Starts from "missing" for all eight, because the loop sets only what it finds.
    s.sliders = {-1, -1, -1, -1, -1, -1, -1, -1};
    const int n = GUIRuntime_WidgetCount(s.gui);
    for (int i = 0; i < n; ++i) {
        const GUIWidget *w = GUIRuntime_GetWidget(s.gui, i);
        const bool band = w->y >= 200 && w->y <= 240;
        if (Text_EqualNoCase(w->name, "MaxUnits")) s.sliders.track = i;
        else if (Text_EqualNoCase(w->name, "sbutton")) (band ? s.sliders.thumb : s.sliders.listThumb) = i;
        else if (Text_EqualNoCase(w->name, "incbutton")) (band ? s.sliders.plus : s.sliders.listUp) = i;
        else if (Text_EqualNoCase(w->name, "decbutton")) (band ? s.sliders.minus : s.sliders.listDown) = i;
        else if (Text_EqualNoCase(w->name, "slider") && !band) s.sliders.listTrack = i;
    }
}

// ---- The map list view ----

MapRect ListRect()
{
    const GUIWidget *w = s.gui ? GUIRuntime_FindWidget(s.gui, "MapList") : nullptr;
    MapRect r = w ? RectOf(w) : MapRect{210, 275, 348, 112};
    const GUIWidget *track = Widget(s.sliders.listTrack);
    // Cuts the list off where the scroll bar begins, so rows and their hit area do not run under
    // it. With the fallback rectangle at x 210 and a track at x 540, the width drops from 348 to
    // 330.
    if (track && track->x > r.x) r.w = std::min(r.w, track->x - r.x);
    return r;
}

int VisibleRows()
{
    const GUIWidget *w = s.gui ? GUIRuntime_FindWidget(s.gui, "MapList") : nullptr;
    // Whole rows only: a height of 112 gives 112 / 22 = 5. At least one row is reported, so paging
    // always moves.
    return w ? std::max(1, ListRect().h / kListRowH) : 5;
}

// Zero when the list fits on one page; callers that divide by it must test for that first.
int MaxScroll() { return std::max(0, s.list.visibleCount - VisibleRows()); }
void ClampScroll() { s.scroll = std::clamp(s.scroll, 0, MaxScroll()); }

// Puts the selected row at the bottom of the view when it lies beyond the first page, else shows
// the top. With 5 rows, position 7 gives scroll 3, so rows 3 to 7 are shown. A selection that the
// filter hides has a negative position and also goes to the top.
void ScrollToSelection()
{
    const int p = MapList_VisibleIndexOf(&s.list, s.selected);
    const int rows = VisibleRows();
    s.scroll = p >= rows ? p - rows + 1 : 0;
    ClampScroll();
}

// Replaces the palette only when the world is named and its picture loads. Otherwise the earlier
// colours stay, at first those Init loaded, so a preview can still be drawn.
void LoadPreviewPalette(const char *world)
{
    char path[96];
    Palette pal;
    if (world[0] && Text_Format(path, sizeof path, "data/palettes/%s.pcx", world) > 0 && Palette_LoadPcx(&pal, path) == 0 &&
        UI_GetPixelFormat()) {
        Palette_MapToFormat(&pal, UI_GetPixelFormat(), s.palette, -1);
        s.paletteLoaded = 1;
    }
}

}  // namespace

// ---- Game options in the settings store ----

void GameOptions_SetCalls(const GameOptionsCalls *calls) { s_calls = calls ? *calls : GameOptionsCalls{}; }

// Returns the stored side only if it exists and is playable, passed through the mode's own
// restriction. A missing key reads as -1 and keeps the current side, as does a number beyond the
// present side count.
int GameOptions_ReadSide(const char *key, int currentSide)
{
    const int side = GetInt(key, -1);
    if (side < 0 || side >= Sides_GetCount() || !Sides_IsPlayable(side)) return currentSide;
    return Sides_AllowedForMode(side, 2, 0);
}

// Each read offers the lineup's current value as the default, so a missing key changes nothing.
// Callers therefore set the lineup's defaults before calling.
void GameOptions_Load(BattleLineup *lineup, const char *section, int withSides)
{
    if (!lineup || !section) return;
    char key[96];
    KeyOf(key, sizeof key, section, "LosOn");
    lineup->lineOfSight = GetInt(key, lineup->lineOfSight ? 1 : 0) != 0;
    KeyOf(key, sizeof key, section, "MappingOn");
    // MappingOn and MonarchDeath are stored in the positive sense while the lineup holds the
    // negative, so both the default and the result are inverted. A stored 1 gives noMapping = 0.
    lineup->noMapping = GetInt(key, lineup->noMapping ? 0 : 1) == 0;
    KeyOf(key, sizeof key, section, "MonarchDeath");
    lineup->noMonarchDeath = GetInt(key, lineup->noMonarchDeath ? 0 : 1) == 0;
    KeyOf(key, sizeof key, section, "RandomStartLocations");
    lineup->randomStartPositions = GetInt(key, lineup->randomStartPositions ? 1 : 0) != 0;
    KeyOf(key, sizeof key, section, "AllowCheating");
    lineup->cheatCodesAllowed = GetInt(key, lineup->cheatCodesAllowed ? 1 : 0) != 0;
    KeyOf(key, sizeof key, section, "SunwakeBalance");
    lineup->sunwakeBalance = GetInt(key, lineup->sunwakeBalance ? 1 : 0) != 0;
    KeyOf(key, sizeof key, section, "FavoriteUnitsPerPlayer");
    // The same range as the slider. A stored 5000 becomes 2000 here, which keeps the thumb
    // position computed from it on the track.
    lineup->unitLimit = std::clamp(GetInt(key, lineup->unitLimit), 200, 2000);
    if (withSides) {
        KeyOf(key, sizeof key, section, "Side");
        lineup->slots[0].side = GameOptions_ReadSide(key, lineup->slots[0].side);
        KeyOf(key, sizeof key, section, "EnemySide");
        lineup->slots[1].side = GameOptions_ReadSide(key, lineup->slots[1].side);
    }
}

// Mirrors GameOptions_Load, including the two inverted flags; a key or sense changed in one must
// change in the other. Does nothing when the store cannot be written.
void GameOptions_Save(const BattleLineup *lineup, const char *section, int withSides)
{
    if (!lineup || !section || !s_calls.setInt) return;
    char key[96];
    auto put = [&](const char *name, int value) {
        KeyOf(key, sizeof key, section, name);
        s_calls.setInt(key, value);
    };
    put("LosOn", lineup->lineOfSight ? 1 : 0);
    put("MappingOn", lineup->noMapping ? 0 : 1);
    put("MonarchDeath", lineup->noMonarchDeath ? 0 : 1);
    put("RandomStartLocations", lineup->randomStartPositions ? 1 : 0);
    put("AllowCheating", lineup->cheatCodesAllowed ? 1 : 0);
    put("SunwakeBalance", lineup->sunwakeBalance ? 1 : 0);
    put("FavoriteUnitsPerPlayer", lineup->unitLimit);
    if (withSides) {
        put("Side", lineup->slots[0].side);
        // A closed second seat does not overwrite the stored enemy side, so the last real choice
        // is there the next time.
        if (lineup->slots[1].kind != LINEUP_EMPTY) put("EnemySide", lineup->slots[1].side);
    }
    // Called once after all values are set, not once for each.
    if (s_calls.save) s_calls.save();
}

// ---- The selected map ----

static void LoadMapInfo()
{
    // Cleared first so that nothing of the previous map's header or description shows when the new
    // one lacks it or cannot be read.
    s.info = MapInfo{};
    s.sizeW = s.sizeH = 0;
    s.worldName[0] = '\0';
    Text_Copy(s.description, sizeof s.description, Translate_Get(&s_table, "No description available"));
    if (s.selected >= 0 && s.selected < s.list.entryCount) {
        const char *mapName = s.list.entries[s.selected].mapName;
        char path[256];
        // A part path that cannot be built leaves the reader null, and the header is then skipped;
        // the rest of the map's data is still tried.
        KvtReader *r = Maps_GetPartPath(mapName, "mqh", path, sizeof path) == 0 ? Kvt_Open(path) : nullptr;
        if (r && Kvt_Parse(r) == 0 && Kvt_Enter(r, "GlobalHeader") == 0) {
            const char *description = Kvt_GetString(r, "missiondescription", "");
            if (description[0]) Text_Copy(s.description, sizeof s.description, Translate_Get(&s_table, description));
            Text_Copy(s.worldName, sizeof s.worldName, Kvt_GetString(r, "dominion", ""));
            for (char *c = s.worldName; *c; ++c) *c = char(Text_FoldChar(*c));
            // A terrain world that is no plain name is not one.
            char why[160];
            if (s.worldName[0] && Maps_CheckName(s.worldName, why, sizeof why) != 0) s.worldName[0] = '\0';
            Kvt_Leave(r);
        }
        if (r) Kvt_Close(r);
        // Must come before the terrain is loaded below, because TRQ_Load is given this palette for
        // its colours.
        LoadPreviewPalette(s.worldName);
        // A failed read leaves a blank record. Its start count of zero then goes to the stale
        // start check, so positions from the former map are not judged by the old count.
        if (MapInfo_Read(mapName, &s.info) != 0) s.info = MapInfo{};
        s.sizeW = s.info.width;
        s.sizeH = s.info.height;
        Lineup_ClearStaleStarts(&s.lineup, s.info.startCount);
        // The previous preview is released before the flag is cleared; the flag is what marks the
        // preview as owned and usable.
        if (s.previewLoaded) TRQ_Free(&s.preview);
        s.previewLoaded = 0;
        if (Maps_GetPartPath(mapName, "trq", path, sizeof path) == 0)
            s.previewLoaded = TRQ_Load(&s.preview, path, s.palette) == 0;
    }
}

// The map last chosen, kept for the run: the setup opens on it again after
// a battle.
static char s_chosenMap[96];

// Selects by entry index, not by visible row. An index out of range becomes -1, and the lineup and
// the remembered name then keep the last valid map.
void BattleSetup_SelectMap(int entry)
{
    s.selected = entry >= 0 && entry < s.list.entryCount ? entry : -1;
    if (s.selected >= 0) {
        Text_Copy(s.lineup.mapName, sizeof s.lineup.mapName, s.list.entries[s.selected].mapName);
        Text_Copy(s_chosenMap, sizeof s_chosenMap, s.list.entries[s.selected].mapName);
    }
    LoadMapInfo();
}

// ---- Unit limit ----

int BattleSetup_UnitLimitAt(int pointerX)
{
    const MapRect track = TrackRect(s.sliders.track);
    const GUIWidget *thumb = Widget(s.sliders.thumb);
    const int thumbW = thumb ? thumb->w : 1;
    const int range = std::max(1, track.w - thumbW);
    const int offset = std::clamp(pointerX - (track.x + thumbW / 2), 0, range);
    return std::clamp(100 * ((offset * 1800 / range + 250) / 100), 200, 2000);
}

// The inverse of BattleSetup_UnitLimitAt: with the same range of 180, a limit of 1100 puts the
// thumb 180 * 900 / 1800 = 90 pixels along the track. Both must use the same minimum and span, or
// the thumb would drift from the pointer.
int BattleSetup_UnitLimitThumbX(int limit)
{
    const MapRect track = TrackRect(s.sliders.track);
    const GUIWidget *thumb = Widget(s.sliders.thumb);
    const int thumbW = thumb ? thumb->w : 1;
    return track.x + std::max(1, track.w - thumbW) * (limit - 200) / 1800;
}

// ---- Clicks ----

static int RowOf(const GUIWidget *w)
{
    for (int row = 0; row < 8; ++row) {
        const int d = w->y - (kRowY + kRowPitch * row);
        if (d >= -2 && d <= 4) return row;
    }
    return -1;
}

// Returns 0 only when the widget lies on no seat row, which lets the caller go on to its other
// cases. A click that lands on a row but changes nothing, such as the side of an empty seat, still
// counts as handled.
static int RowClick(const char *name, int index)
{
    const GUIWidget *w = Widget(index);
    const int row = w ? RowOf(w) : -1;
    if (row < 0) return 0;
    LineupSlot &slot = s.lineup.slots[row];
    if (Text_EqualNoCase(name, "PlayerName")) {
        // The first seat is the local player's and cannot be closed by a click.
        if (row == 0) return 1;
        if (slot.kind == LINEUP_EMPTY) {
            slot.kind = LINEUP_COMPUTER;
            Text_Copy(slot.name, sizeof slot.name, BattleSetup_ComputerName(row));
            // A seat that joins takes a colour no other seat wears.
            slot.colour = Lineup_PickFreeColour(&s.lineup, row, slot.colour);
        } else {
            slot.kind = LINEUP_EMPTY;
            slot.name[0] = '\0';
        }
        // Opening or closing a seat goes through the same start check as a change of map, so seats
        // do not keep positions that no longer hold.
        Lineup_ClearStaleStarts(&s.lineup, s.info.startCount);
    } else if (slot.kind != LINEUP_EMPTY) {
        if (Text_EqualNoCase(name, "PlayerSide")) slot.side = Sides_NextPlayable(slot.side, 2, 0);
        else if (Text_EqualNoCase(name, "PlayerTeam")) slot.team = slot.team >= 4 ? 0 : slot.team + 1;
        else if (Text_EqualNoCase(name, "PlayerColor"))
            slot.colour = Lineup_PickFreeColour(&s.lineup, row, (slot.colour + 1) % 10);
    }
    return 1;
}

// Sets the help line, and an empty text also ends a standing refusal. The widget under the pointer
// is remembered as index + 1, so that DrawSetup can keep the refusal in view until the pointer
// moves to something else.
static void SetHelp(const char *text)
{
    if (!s.gui) return;
    GUIRuntime_SetTextByName(s.gui, "HelpText", text);
    // The refusal is read at once, in place of the hover text of the button
    // still under the pointer.
    s.refusalHover = text && text[0] ? GUIRuntime_HoverIndex(s.gui) + 1 : 0;
}

// Asks for the loading screen only after the world exists; on failure next stays unset and the
// lobby remains open.
static int BeginBattle(const char *mapName)
{
    if (World_Create(s.app, &s.lineup, mapName, s.worldName) != 0) return -1;
    Report_SetMode("skirmish", nullptr);
    s.next = SCREEN_LOADING;
    return 0;
}

// Checks the lineup against the map and the teams before a battle starts. A refusal is shown in
// the help line and leaves the lineup as it was.
static void Play()
{
    if (s.selected < 0 || s.list.entryCount <= 0) return;
    char refusal[96];
    if (Lineup_TooManyForMap(&s.lineup, s.info.startCount, refusal, sizeof refusal)) {
        SetHelp(refusal);
        return;
    }
    // Refuses a battle in which the used seats all share one team. Teams 1 and 1 are refused, 1
    // and 2 pass, and a single seat without a team (0) settles it at once, since that seat opposes
    // the others.
    int firstTeam = -1;
    bool oneTeam = true, anyUsed = false;
    for (const LineupSlot &slot : s.lineup.slots) {
        if (slot.kind == LINEUP_EMPTY) continue;
        if (slot.team == 0) {
            oneTeam = false;
            break;
        }
        if (!anyUsed) firstTeam = slot.team;
        else if (slot.team != firstTeam) oneTeam = false;
        anyUsed = true;
    }
    if (anyUsed && oneTeam) {
        SetHelp(MatchMsg_ReasonText(28));
        return;
    }
    // A fresh seed for each press of Play, cut to 32 bits. Autostart calls BeginBattle directly,
    // so a seed given there is not replaced by this one.
    s.lineup.seed = uint32_t(SDL_GetPerformanceCounter());
    if (BeginBattle(s.list.entries[s.selected].mapName) != 0)
        std::fprintf(stderr, "BattleSetup: Unable to begin world loading\n");
}

// Acts on a clicked widget and returns 1 if it was recognised. The order of tests matters: names
// come first, then the arrow buttons by index because both sliders use the same button names, and
// last the option rows.
int BattleSetup_HandleClick(const char *name, int index, int pointerX)
{
    if (!name) return 0;
    if (Text_EqualNoCase(name, "Previous")) {
        s.next = SCREEN_MAIN_MENU;
    } else if (Text_EqualNoCase(name, "Play")) {
        Play();
    } else if (Text_EqualNoCase(name, "Options")) {
        Options_SetReturnScreen(SCREEN_SKIRMISH_LOBBY);
        // The overlay flag is set only if the options screen opened; from the next frame on,
        // OverlayFrame runs it in place of the lobby's input.
        if (Options_Init(s.app) == 0) s.optionsOpen = 1;
    } else if (Text_EqualNoCase(name, "LoadSkirmish")) {
        if (SaveBrowser_Open(SAVE_BROWSER_LOAD) == 0) s.browserOpen = 1;
    } else if ((Text_EqualNoCase(name, "PlayerName") || Text_EqualNoCase(name, "PlayerSide") ||
                Text_EqualNoCase(name, "PlayerTeam") || Text_EqualNoCase(name, "PlayerColor")) &&
               RowClick(name, index)) {
    } else if (Text_EqualNoCase(name, "MaxUnits")) {
        s.lineup.unitLimit = BattleSetup_UnitLimitAt(pointerX);
    } else if (index >= 0 && index == s.sliders.plus) {
        s.lineup.unitLimit = std::clamp(s.lineup.unitLimit + 100, 200, 2000);
    } else if (index >= 0 && index == s.sliders.minus) {
        s.lineup.unitLimit = std::clamp(s.lineup.unitLimit - 100, 200, 2000);
    } else if (index >= 0 && index == s.sliders.listUp) {
        --s.scroll;
        ClampScroll();
    } else if (index >= 0 && index == s.sliders.listDown) {
        ++s.scroll;
        ClampScroll();
    } else {
        for (const OptionRow &row : kOptionRows)
            if (Text_EqualNoCase(name, row.widget)) {
                // Applies the row's member pointer to the lineup and flips the flag between 0 and
                // 1. The widget's lit state follows in Frame.
                s.lineup.*row.flag = !(s.lineup.*row.flag);
                return 1;
            }
        return 0;
    }
    return 1;
}

// ---- Start markers ----

static void ToggleLocal(int position)
{
    LineupSlot &me = s.lineup.slots[0];
    if (me.kind == LINEUP_EMPTY) return;
    if (me.startPosition == position + 1) {
        me.startPosition = 0;
        return;
    }
    const int holder = Lineup_SlotAtStart(&s.lineup, position);
    // Swaps instead of evicting: the seat that held the start gets the local player's old one. If
    // the player held 2 and clicks the marker stored as 4, its holder moves to 2; if the player
    // had none, the holder ends with none.
    if (holder >= 0) s.lineup.slots[holder].startPosition = me.startPosition;
    me.startPosition = position + 1;
}

// Moves the seat at one marker to another, swapping with a seat already there.
static void MoveMarker(int from, int to)
{
    int mover = Lineup_SlotAtStart(&s.lineup, from);
    // No seat has chosen this start, but with fixed positions a seat may still be dealt to it. The
    // dealt seat is then the one that moves, and its choice becomes explicit. With random starts
    // there is no such seat, so the drag does nothing.
    if (mover < 0 && !s.lineup.randomStartPositions) {
        int dealt[LINEUP_SEATS];
        Lineup_AssignStartPositions(&s.lineup, s.info.startCount, dealt);
        for (int slot = 0; slot < LINEUP_SEATS && mover < 0; ++slot)
            if (dealt[slot] == from && s.lineup.slots[slot].kind != LINEUP_EMPTY) mover = slot;
    }
    if (mover < 0) return;
    const int holder = Lineup_SlotAtStart(&s.lineup, to);
    if (holder >= 0 && holder != mover) s.lineup.slots[holder].startPosition = s.lineup.slots[mover].startPosition;
    s.lineup.slots[mover].startPosition = to + 1;
}

// Press and release on the same marker count as a click for the local player, on two markers as a
// drag. If either end missed the markers, nothing changes.
void BattleSetup_StartMarkerRelease(int pressed, int released)
{
    if (pressed < 0 || released < 0) return;
    if (pressed == released) ToggleLocal(pressed);
    else MoveMarker(pressed, released);
}

// The preview's map extent: the terrain's size, else 32 per size-key cell.
static void PreviewExtent(int *w, int *h)
{
    if (s.previewLoaded && s.preview.minimap) {
        *w = s.preview.width >= 1 ? s.preview.width : s.preview.minimapWidth;
        *h = s.preview.height >= 1 ? s.preview.height : s.preview.minimapHeight;
    } else {
        // Header sizes are read saturated: keep their extent in range too.
        *w = int(std::min<int64_t>(int64_t(32) * s.sizeW, INT32_MAX));
        *h = int(std::min<int64_t>(int64_t(32) * s.sizeH, INT32_MAX));
    }
}

// ---- Autostart ----

static int FindAutostartMap()
{
    // Without a requested name the current selection is used. Otherwise file names are searched
    // through the whole list before display names, so a file name wins over another map's equal
    // title.
    if (!s_auto.map[0]) return s.selected;
    for (int i = 0; i < s.list.entryCount; ++i)
        if (Text_EqualNoCase(s.list.entries[i].mapName, s_auto.map)) return i;
    for (int i = 0; i < s.list.entryCount; ++i)
        if (Text_EqualNoCase(s.list.entries[i].displayName, s_auto.map)) return i;
    std::fprintf(stderr, "BattleSetup: no map named \"%s\"\n", s_auto.map);
    return -1;
}

static void RunAutostart()
{
    // Disarmed before anything can fail, so the attempt is made once and not repeated on later
    // frames.
    s_auto.armed = 0;
    const int found = FindAutostartMap();
    // The map is selected before the lineup is checked, because selecting it loads the start count
    // that the check uses.
    if (found >= 0 && found != s.selected) BattleSetup_SelectMap(found);
    if (s_auto.seedGiven) s.lineup.seed = s_auto.seed;
    if (s_auto.los == 0 || s_auto.los == 1) s.lineup.lineOfSight = s_auto.los;
    if (s_auto.computers) {
        // Human seats are handed to the computer, which leaves no local player, so the battle must
        // also be told to accept that.
        for (LineupSlot &slot : s.lineup.slots)
            if (slot.kind == LINEUP_HUMAN) slot.kind = LINEUP_COMPUTER;
        InGame_AllowComputerOnlyBattles(1);
    }
    char refusal[96];
    if (found >= 0 && s.selected >= 0 && Lineup_TooManyForMap(&s.lineup, s.info.startCount, refusal, sizeof refusal)) {
        std::fprintf(stderr, "BattleSetup: map \"%s\": %s\n", s.list.entries[s.selected].mapName, refusal);
    } else if (found >= 0 && s.selected >= 0 && BeginBattle(s.list.entries[s.selected].mapName) == 0) {
        return;
    }
    std::fprintf(stderr, "BattleSetup: autostart could not begin a skirmish (%d maps)\n", s.list.entryCount);
    // Read through BattleSetup_AutostartFailed; the lobby itself simply stays open.
    s_auto.failed = 1;
}

// Stores the request without starting anything: BattleSetup_ArmAutostart must also be called, and
// the next frame of an open lobby then carries it out.
void BattleSetup_SetAutostart(const char *mapName, int seedGiven, uint32_t seed, int los)
{
    s_chosenMap[0] = '\0';  // a start from the command line begins from the list's first map
    Text_Copy(s_auto.map, sizeof s_auto.map, mapName ? mapName : "");
    s_auto.seedGiven = seedGiven ? 1 : 0;
    s_auto.seed = seed;
    s_auto.los = los;
    s_auto.failed = 0;
}

void BattleSetup_ArmAutostart(void) { s_auto.armed = 1; }
void BattleSetup_SetAutostartComputers(int flag) { s_auto.computers = flag ? 1 : 0; }
int BattleSetup_AutostartFailed(void) { return s_auto.failed; }

// ---- Screen ----

const char *BattleSetup_ComputerName(int row) { return kComputerNames[((row % 35) + 35) % 35]; }
const BattleLineup *BattleSetup_GetLineup(void) { return &s.lineup; }
BattleLineup *BattleSetup_EditLineup(void) { return &s.lineup; }
int BattleSetup_SelectedEntry(void) { return s.selected; }
MapList *BattleSetup_GetMapList(void) { return &s.list; }

// A lobby that cannot open cannot begin the armed skirmish either.
static int InitFailed()
{
    if (s_auto.armed) {
        s_auto.armed = 0;
        s_auto.failed = 1;
        std::fprintf(stderr, "BattleSetup: autostart could not begin a skirmish (0 maps)\n");
    }
    return -1;
}

// Clearing each entry after freeing its pixels makes a repeated call harmless to those pixels and
// lets TeamLogos_DrawBadge fall back to plain squares.
void TeamLogos_Free(TeamLogoSet *set)
{
    for (auto &side : set->logos)
        for (TeamLogoSet::Logo &logo : side) {
            Mem_Free(logo.pixels);
            logo = {};
        }
}

// Fills the set with one decoded picture per side and colour. On missing art it returns -1 with
// the set empty, and on success single entries may still be empty, so users test the pixels of
// each entry.
int TeamLogos_Load(TeamLogoSet *set, const char *who)
{
    TeamLogos_Free(set);
    const char *art = "colorlogos2";
    const int sides = std::min(Sides_GetCount(), SIDES_MAX);
    for (int i = 0; i < sides; ++i)
        if (const SideRecord *side = Sides_Get(i); side && side->logoSpriteFile[0]) art = side->logoSpriteFile;
    char pxa[96], pcx[96];
    LogoArtPath(pxa, sizeof pxa, art, "pxa");
    LogoArtPath(pcx, sizeof pcx, art, "pcx");
    PxaFile *file = nullptr;
    uint32_t palette[256];
    if (VFS_Exists(pxa) != 0 ||
        UI_LoadPXAWithPalette(pxa, VFS_Exists(pcx) == 0 ? pcx : nullptr, &file, palette) != 0) {
        std::fprintf(stderr, "%s: no team logo art (%s)\n", who, pxa);
        return -1;
    }
    UIArtBudget budget;
    UI_ArtBudgetInit(&budget, who, pxa);
    for (int i = 0; i < sides; ++i) {
        const SideRecord *side = Sides_Get(i);
        if (!side || !side->commander[0]) continue;
        // Looks for the side's named sequence first, then for the one at the side's own index. A
        // side with neither is left without logos.
        int32_t sequence = side->logoArt[0] ? Pxa_FindSequence(file, side->logoArt) : -1;
        if (sequence < 0) sequence = Pxa_SequenceAt(file, i);
        if (sequence < 0) continue;
        const int frames = Pxa_SequenceFrameCount(file, sequence);
        // Sequences of more than 11 frames have their first two skipped. With 12 frames, colours 0
        // to 9 take frames 2 to 11; with 10 frames they take 0 to 9.
        const int first = frames > 11 ? 2 : 0;
        for (int colour = 0; colour < 10 && first + colour < frames; ++colour) {
            PxaFrame frame{};
            if (Pxa_GetFrame(file, sequence, first + colour, &frame) != 0) continue;
            char item[48];
            Text_Format(item, sizeof item, "%s frame %d", side->logoArt, first + colour);
            // Sizes come from the file, so each frame is charged to the budget before memory is
            // spent on decoding it; a refused frame is skipped and the others go on.
            if (UI_ArtBudgetTake(&budget, frame.width, frame.height, item) != 0) continue;
            TeamLogoSet::Logo &logo = set->logos[i][colour];
            logo.pixels = Pxa_DecodeFrameRGBA(file, &frame, palette);
            if (logo.pixels) {
                logo.w = frame.width;
                logo.h = frame.height;
            }
        }
    }
    Pxa_Close(file);
    return 0;
}

// Returns 1 and the size when the logo exists. On 0 the outputs are left untouched, so the caller
// must not read them.
int TeamLogos_Size(const TeamLogoSet *set, int side, int colour, int *outW, int *outH)
{
    if (side < 0 || side >= SIDES_MAX || colour < 0 || colour >= 10 || !set->logos[side][colour].pixels) return 0;
    if (outW) *outW = set->logos[side][colour].w;
    if (outH) *outH = set->logos[side][colour].h;
    return 1;
}

// Draws the logo centred on cx, cy, or a 12 by 12 square in the seat's colour when there is none.
// An invalid side uses side 0, a negative colour uses 0 and a larger one wraps, so 12 uses 2.
void TeamLogos_DrawBadge(const TeamLogoSet *set, SDL_Surface *canvas, int side, int colour, int cx, int cy)
{
    if (side < 0 || side >= SIDES_MAX) side = 0;
    const TeamLogoSet::Logo &logo = set->logos[side][std::max(colour, 0) % 10];
    if (logo.pixels) {
        const GUIRect rect{cx - logo.w / 2, cy - logo.h / 2, logo.w, logo.h};
        GUIRuntime_BlitScaled(canvas, &rect, logo.pixels, logo.w, logo.h, -1);
        return;
    }
    const LineupColour &c = Lineup_GetColour(colour);
    const MapRect badge{cx - 6, cy - 6, 12, 12};
    Ui_FillRect(canvas, &badge, c.r, c.g, c.b);
}

void BattleSetup_LoadTeamLogos(void) { TeamLogos_Load(&s_logos, "BattleSetup"); }

int BattleSetup_TeamLogoSize(int side, int colour, int *outW, int *outH)
{
    return TeamLogos_Size(&s_logos, side, colour, outW, outH);
}

int BattleSetup_Init(AppContext *app)
{
    // Freed before the reset below, which would otherwise drop the only pointers to the old list.
    MapList_Free(&s.list);
    const MapFilter kept{};
    s = BattleSetupState{};
    s.list.filter = kept;
    s.next = -1;
    s.selected = -1;
    s.app = app;
    Lineup_SetDefaults(&s.lineup);
    GameOptions_Load(&s.lineup, kSection, 1);
    uint8_t raw[1024];
    // General colours that serve previews until a map's own terrain palette replaces them. The raw
    // data is 1024 bytes, four for each of 256 entries.
    if (Palette_LoadRaw(raw, "data/palettes/gameart.pal") == 0 && UI_GetPixelFormat()) {
        Palette pal;
        std::memcpy(pal.entries, raw, sizeof raw);
        Palette_MapToFormat(&pal, UI_GetPixelFormat(), s.palette, -1);
        s.paletteLoaded = 1;
    } else {
        std::fprintf(stderr, "BattleSetup: failed to load terrain palette\n");
    }
    if (GUIDialog_Load(&s.dialog, kGui) != 0) {
        std::fprintf(stderr, "BattleSetup: failed to parse battlemenusingle.gui\n");
        // The reset leaves initialised at 0, so a later Frame or Close returns without touching
        // the missing dialog.
        s = BattleSetupState{};
        return InitFailed();
    }
    const char *rows[7];
    for (int i = 0; i < 7; ++i) rows[i] = kOptionRows[i].widget;
    // The row is added before the runtime is created from the dialog, so the runtime is built with
    // it. If there is no room, the lobby still opens and only the row is absent.
    if (GUIDialog_InsertOptionRow(&s.dialog, rows, 7, "Remastered", "Remastered Battlefield",
                                  "More scenery breaks, sweeping spells reach it, fire hurts and rubble blocks until swept") != 0)
        std::fprintf(stderr, "BattleSetup: the lobby has no room for the Remastered Battlefield row\n");
    s.gui = GUIRuntime_Create(&s.dialog);
    if (!s.gui) {
        GUIDialog_Free(&s.dialog);
        s = BattleSetupState{};
        return InitFailed();
    }
    s.font = Font_Load("data/fonts/b_times new roman (100)", UI_GetPixelFormat());
    s.bold = Font_Load("data/fonts/b_times new roman (100b)", UI_GetPixelFormat());
    // The table outlives the screen state, so old entries are released before the two files are
    // loaded into it. It must be filled before the dialog, the map list and the map descriptions
    // are translated below.
    Translate_Free(&s_table);
    Translate_Load(&s_table, "english/translate/maps.kvt");
    Translate_Load(&s_table, "english/translate/gui_text.kvt");
    BattleSetup_LoadTeamLogos();
    // Needed before the first scroll or selection, because the list's width and the thumb
    // positions depend on these indices.
    FindSliders();
    Translate_Dialog(&s_table, &s.dialog);
    SetHelp("");
    // A failed build leaves an empty list instead of closing the lobby; Play then does nothing,
    // since no map is selected.
    if (MapList_Build(&s.list, &s_table) != 0) s.list.entryCount = 0;
    std::fprintf(stderr, "BattleSetup: found %d maps\n", s.list.entryCount);
    // Falls back to the first map when the remembered name is no longer in the list.
    int chosen = 0;
    for (int i = 0; i < s.list.entryCount; ++i)
        if (Text_EqualNoCase(s.list.entries[i].mapName, s_chosenMap)) chosen = i;
    if (s.list.entryCount > 0) {
        BattleSetup_SelectMap(chosen);
        ScrollToSelection();
    }
    // Text input feeds the map filter's typing; Close stops it again.
    SDL_StartTextInput();
    // Set last, so Frame and Close act only on a lobby that opened completely.
    s.initialised = 1;
    return 0;
}

void BattleSetup_Close(void)
{
    // Makes a second call, or one after a failed Init, do nothing.
    if (!s.initialised) return;
    if (s.optionsOpen) Options_Close();
    if (s.browserOpen) SaveBrowser_Close();
    // Saved while the lineup is still intact, and whichever way the lobby is left, so going back
    // to the menu keeps the options just as Play does.
    GameOptions_Save(&s.lineup, kSection, 1);
    Translate_Free(&s_table);
    if (s.gui) GUIRuntime_Free(s.gui);
    Font_Free(s.font);
    Font_Free(s.bold);
    TeamLogos_Free(&s_logos);
    if (s.previewLoaded) TRQ_Free(&s.preview);
    // Freed after the runtime that was created from it.
    GUIDialog_Free(&s.dialog);
    MapFilter kept = s.list.filter;
    MapList_Free(&s.list);
    SDL_StopTextInput();
    s = BattleSetupState{};
    s.list.filter = kept;
}

// Drags the map list's thumb. A drag begins only with a press on the thumb and then lasts until
// the button is up, even when the pointer leaves the bar.
static void ListThumbDrag(int x, int y, int down, int pressed)
{
    GUIWidget *thumb = Widget(s.sliders.listThumb);
    const GUIWidget *track = Widget(s.sliders.listTrack);
    if (!thumb || !track) return;
    if (!down) {
        s.listDrag = 0;
        return;
    }
    if (!s.listDrag && pressed && x >= thumb->x && x < thumb->x + thumb->w && y >= thumb->y && y < thumb->y + thumb->h) {
        s.listDrag = 1;
        s.listGrab = y - thumb->y;
    }
    if (!s.listDrag) return;
    // Free travel of the thumb. It and MaxScroll are both tested before use because a short list
    // or a full-height thumb would divide by zero here or in the frame's own placement.
    const int range = track->h - thumb->h;
    if (range > 0 && MaxScroll() > 0) {
        const int pos = std::clamp(y - track->y - s.listGrab, 0, range);
        // Rounds to the nearest row: with a range of 100, 10 scroll steps and pos 37, (370 + 50) /
        // 100 gives 4. The thumb itself stays at 37 under the pointer and settles at 40 when the
        // drag ends.
        s.scroll = (pos * MaxScroll() + range / 2) / range;
        ClampScroll();
        thumb->y = track->y + pos;
    }
}

// Starts with a press on the track or within 4 pixels of it. Once started, only x matters, and
// BattleSetup_UnitLimitAt clamps it, so dragging past either end holds the limit at 200 or 2000.
static void LimitDrag(int x, int y, int down, int pressed)
{
    if (!down) {
        s.limitDrag = 0;
        return;
    }
    const MapRect t = TrackRect(s.sliders.track);
    if (!s.limitDrag && pressed && s.sliders.track >= 0 && x >= t.x - 4 && x < t.x + t.w + 4 && y >= t.y - 4 &&
        y < t.y + t.h + 4)
        s.limitDrag = 1;
    if (s.limitDrag) s.lineup.unitLimit = BattleSetup_UnitLimitAt(x);
}

// Paints the eight seat rows over the dialog. A seat without a name shows a word for its kind, and
// an empty seat gets no side, team or badge.
static void DrawRows(SDL_Surface *canvas)
{
    for (int r = 0; r < 8; ++r) {
        const int y = kRowY + kRowPitch * r;
        const LineupSlot &slot = s.lineup.slots[r];
        const MapRect back{66, y, 310, 20};
        Ui_FillRect(canvas, &back, 28, 20, 12);
        const char *name = slot.kind == LINEUP_EMPTY ? "Empty"
                           : slot.name[0]            ? slot.name
                           : slot.kind == LINEUP_HUMAN ? (r == 0 ? "Player" : "Human")
                                                       : "Computer";
        if (s.font) Font_DrawText(s.font, canvas, 70, Font_CentreY(s.font, y, 20), name);
        if (slot.kind == LINEUP_EMPTY) continue;
        char text[64];
        Sides_GetDisplayName(slot.side, text, sizeof text);
        if (s.font) Font_DrawText(s.font, canvas, 196, Font_CentreY(s.font, y, 20), text);
        if (slot.team > 0 && s.font) {
            Text_Format(text, sizeof text, "Team %d", slot.team);
            Font_DrawText(s.font, canvas, 317, Font_CentreY(s.font, y, 20), text);
        }
        // A default place for the badge; when the dialog has a colour button on this row, its
        // centre is used instead, so the badge sits where the click is taken.
        int cx = 294, cy = y + 8;
        const int n = GUIRuntime_WidgetCount(s.gui);
        for (int i = 0; i < n; ++i) {
            const GUIWidget *w = GUIRuntime_GetWidget(s.gui, i);
            if (Text_EqualNoCase(w->name, "PlayerColor") && RowOf(w) == r) {
                cx = w->x + w->w / 2;
                cy = w->y + w->h / 2;
                break;
            }
        }
        TeamLogos_DrawBadge(&s_logos, canvas, slot.side, slot.colour, cx, cy);
    }
}

static bool PreviewHasMinimap()
{
    return s.previewLoaded && s.preview.minimap && s.preview.minimapWidth > 0 && s.preview.minimapHeight > 0;
}

// Where the preview's picture lies: the minimap fitted into the image area,
// or the whole area for the checkerboard. The start markers stand on it.
static MapRect PreviewPicture()
{
    if (!PreviewHasMinimap()) return kPreviewImage;
    int mapW, mapH;
    PreviewExtent(&mapW, &mapH);
    MapRect picture;
    MapPreview_PictureRect(&picture, &kPreviewImage, s.preview.minimapWidth, s.preview.minimapHeight, mapW, mapH);
    return picture;
}

static void DrawPreview(SDL_Surface *canvas)
{
    Ui_FillRect(canvas, &kPreviewFrame, 90, 70, 40);
    Ui_FillRect(canvas, &kPreviewImage, 0, 0, 0);
    int mapW, mapH;
    PreviewExtent(&mapW, &mapH);
    if (PreviewHasMinimap()) {
        MapPreview_Draw(canvas, &kPreviewImage, s.preview.minimap, s.preview.minimapWidth, s.preview.minimapHeight, mapW,
                        mapH, nullptr);
    } else {
        // A checkerboard stands in for a map without a minimap, with one cell per size unit up to
        // 32 and 6 by 6 when the size is unknown.
        const int cw = s.sizeW < 1 ? 6 : std::min(32, s.sizeW), ch = s.sizeH < 1 ? 6 : std::min(32, s.sizeH);
        for (int r = 0; r < ch; ++r)
            for (int c = 0; c < cw; ++c) {
                // Both edges come from the full width, so the remainder is spread and the last
                // cell ends exactly at the border. For 5 columns over 108 pixels the edges are 0,
                // 21, 43, 64, 86 and 108. One pixel is left open between cells.
                const int x0 = kPreviewImage.x + kPreviewImage.w * c / cw, x1 = kPreviewImage.x + kPreviewImage.w * (c + 1) / cw;
                const int y0 = kPreviewImage.y + kPreviewImage.h * r / ch, y1 = kPreviewImage.y + kPreviewImage.h * (r + 1) / ch;
                const MapRect cell{x0, y0, x1 - x0 - 1, y1 - y0 - 1};
                if ((r + c) % 2) Ui_FillRect(canvas, &cell, 60, 50, 35);
                else Ui_FillRect(canvas, &cell, 40, 32, 22);
            }
    }
    // Built from the current lineup and drawn last, over the picture. BattleSetup_StartMarkerAt
    // repeats the same steps, and the two must agree or clicks would miss what is shown.
    StartMarkers markers;
    StartMarkers_Build(&markers, &s.info, &s.lineup);
    const MapRect picture = PreviewPicture();
    StartMarkers_Draw(canvas, &picture, mapW, mapH, &markers, s.font);
}

static void DrawList(SDL_Surface *canvas)
{
    const MapRect list = ListRect();
    Ui_FillRect(canvas, &list, 16, 12, 8);
    const int rows = VisibleRows();
    for (int j = 0; j < rows && j + s.scroll < s.list.visibleCount; ++j) {
        // Two steps of indexing: row plus scroll gives a place in the visible list, which holds
        // the index of the map's entry.
        const MapListItem &e = s.list.entries[s.list.visible[j + s.scroll]];
        const int y = list.y + kListRowH * j;
        if (s.list.visible[j + s.scroll] == s.selected) {
            const MapRect band{list.x, y, list.w, kListRowH};
            Ui_FillRect(canvas, &band, 60, 50, 35);
        }
        if (!s.font) continue;
        Font_DrawText(s.font, canvas, list.x + 6, y + 3, e.displayName);
        char text[32];
        if (e.playerCount > 0) {
            Text_Format(text, sizeof text, "%d", e.playerCount);
            // Both numbers are right-aligned by subtracting their text width, the player count 54
            // pixels and the size 4 pixels from the right edge. Unknown values (0) are left blank.
            Font_DrawText(s.font, canvas, list.x + list.w - 54 - Font_TextWidth(s.font, text), y + 3, text);
        }
        if (e.width > 0) {
            Text_Format(text, sizeof text, "%d x %d", e.width, e.height);
            Font_DrawText(s.font, canvas, list.x + list.w - 4 - Font_TextWidth(s.font, text), y + 3, text);
        }
    }
    MapList_DrawFilterLine(&s.list, kFilterRects, canvas, s.font);
}

// Paints the lobby on the canvas without presenting it, so the options overlay can use it as a
// background. The dialog goes first because rows, preview and list cover parts of it. The help
// line then shows a refusal, else hover help, else a note on skipped map packs.
static void DrawSetup(void)
{
    SDL_Surface *canvas = UI_GetCanvasSurface();
    if (!canvas) return;
    SDL_FillRect(canvas, nullptr, SDL_MapRGB(canvas->format, 12, 12, 18));
    GUIRuntime_Draw(s.gui);
    DrawRows(canvas);
    DrawPreview(canvas);
    DrawList(canvas);
    const GUIWidget *hover = GUIRuntime_GetHovered(s.gui);
    const GUIWidget *help = GUIRuntime_FindWidget(s.gui, "HelpText");
    const MapRect r = help ? RectOf(help) : MapRect{208, 452, 224, 30};
    // The refusal gives way as soon as the pointer is over a different widget or none.
    if (s.refusalHover && GUIRuntime_HoverIndex(s.gui) + 1 != s.refusalHover) s.refusalHover = 0;
    if (s.refusalHover && help && help->text[0]) {
        // Play's refusal stands in the help line (the dialog draws it) while
        // the pointer stays where it was.
    } else if (hover && hover->help[0] && s.bold) {
        Ui_FillRect(canvas, &r, 20, 14, 8);
        Font_DrawText(s.bold, canvas, r.x + (r.w - Font_TextWidth(s.bold, hover->help)) / 2, r.y + 4, hover->help);
    } else if (VFS_SkippedMapPackCount() > 0 && s.font) {
        // A map pack that could not be read would otherwise just be missing
        // from the list: say so where maps are chosen, in the help line
        // grown upward to hold the sentence.
        char text[320];
        Text_Copy(text, sizeof text, VFS_SkippedMapPack(0));
        // Appends to the first pack's message within the space that remains. With three packs
        // skipped it adds " 2 more left out."
        if (const int more = VFS_SkippedMapPackCount() - 1; more > 0)
            Text_Format(text + std::strlen(text), sizeof text - std::strlen(text), " %d more left out.", more);
        char lines[4][160];
        const int n = Multiplayer_BreakDescription(text, r.w - 8, lines, 4);
        const int lineH = Font_LineHeight(s.font);
        MapRect box = r;
        // Keeps the bottom edge fixed and moves the top up only when the lines need it. With the
        // fallback box at y 452, height 30 and three lines of 14 pixels, y becomes 482 - 42 - 4 =
        // 436; a single line leaves it at 452.
        box.y = std::min(r.y, r.y + r.h - n * lineH - 4);
        box.h = r.y + r.h - box.y;
        Ui_FillRect(canvas, &box, 20, 14, 8);
        for (int i = 0; i < n; ++i)
            Font_DrawText(s.font, canvas, box.x + (box.w - Font_TextWidth(s.font, lines[i])) / 2, box.y + 2 + i * lineH,
                          lines[i]);
    }
}

static void Draw(AppContext *app)
{
    DrawSetup();
    UI_PresentCanvasSurface(app);
}

// A saved battle chosen in the browser: its world is made and the loading
// screen restores it. The screen to go to, or -1 to stay.
static ScreenId LoadSavedBattle(int result)
{
    if (result == SAVE_BROWSER_STAY) return -1;
    if (result == SAVE_BROWSER_LOADED) {
        // Taking the save makes this function responsible for it: it goes to the loading screen on
        // success and is freed below on the other paths.
        BattleSave *save = SaveBrowser_TakeLoadedSave();
        const BattleSaveSummary *summary = save ? BattleSave_GetSetup(save) : nullptr;
        if (summary) {
            // A copy for World_Create to work on, so neither the save's own setup nor the lobby's
            // lineup is passed for change.
            BattleLineup lineup = summary->setup;
            if (World_Create(s.app, &lineup, summary->mapName, summary->terrainWorldName) == 0) {
                World_SetRestoring(1);
                Loading_SetPendingSave(save);
                Report_SetMode("load", "skirmish");
                SaveBrowser_Close();
                s.browserOpen = 0;
                return SCREEN_LOADING;
            }
        }
        if (save) BattleSave_Free(save);
        std::fputs("BattleSetup: could not begin the saved battle\n", stderr);
    }
    SaveBrowser_Close();
    s.browserOpen = 0;
    // The Escape that closed the browser may still be down; without the latch the lobby would read
    // it on the next frame and leave for the main menu.
    s.escapeLatch = 1;
    return -1;
}

// One frame of an open overlay; -2 when none is open.
static ScreenId OverlayFrame(AppContext *app, float seconds)
{
    if (s.browserOpen) {
        // The lobby's dialog stays in sight under the browser (its rows,
        // list and preview are the browser's business to cover).
        if (SDL_Surface *canvas = UI_GetCanvasSurface()) {
            SDL_FillRect(canvas, nullptr, SDL_MapRGB(canvas->format, 12, 12, 18));
            GUIRuntime_Draw(s.gui);
        }
        // Runs before presenting, and any result other than -1 leaves the lobby for the loading
        // screen.
        const ScreenId next = LoadSavedBattle(SaveBrowser_Frame(app));
        UI_PresentCanvasSurface(app);
        return next == -1 ? SCREEN_SKIRMISH_LOBBY : next;
    }
    if (s.optionsOpen) {
        DrawSetup();
        // Any other screen returned means the options were left; the lobby stays up, and the latch
        // keeps a held Escape from closing it too.
        if (Options_Frame(app, seconds) != SCREEN_OPTIONS) {
            Options_Close();
            s.optionsOpen = 0;
            s.escapeLatch = 1;
        }
        return SCREEN_SKIRMISH_LOBBY;
    }
    return -2;
}

// The right and bottom edges are outside, so adjoining rectangles never both claim a point.
static int Inside(const MapRect &r, int x, int y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

// Gives the centre of a row on screen and returns its map's entry index, or -1 for a row that is
// out of view or past the list's end. Either output may be null.
int BattleSetup_MapRowCentre(int row, int *x, int *y)
{
    if (row < 0 || row >= VisibleRows() || s.scroll + row >= s.list.visibleCount) return -1;
    const MapRect list = ListRect();
    if (x) *x = list.x + list.w / 2;
    if (y) *y = list.y + row * kListRowH + kListRowH / 2;
    return s.list.visible[s.scroll + row];
}

// Returns the 0-based marker under a point, or a negative number for none. The markers are rebuilt
// on each call, so the answer follows the lineup as it stands at that moment.
int BattleSetup_StartMarkerAt(int x, int y)
{
    int mapW, mapH;
    PreviewExtent(&mapW, &mapH);
    StartMarkers markers;
    StartMarkers_Build(&markers, &s.info, &s.lineup);
    const MapRect picture = PreviewPicture();
    return StartMarkers_HitTest(&picture, mapW, mapH, &markers, x, y);
}

// One tick of the lobby. An armed autostart runs first, and an open overlay then takes the whole
// frame. Otherwise input is applied in order (drags, dialog clicks, list and markers, keys), the
// widgets are updated from the state, and the result is drawn before the next screen is returned.
ScreenId BattleSetup_Frame(AppContext *app, float seconds)
{
    if (!s.initialised) return SCREEN_SKIRMISH_LOBBY;
    if (s_auto.armed) RunAutostart();
    if (const ScreenId overlay = OverlayFrame(app, seconds); overlay != -2) {
        Pointer_Forget(&s.left);
        Pointer_Forget(&s.right);
        return overlay;
    }
    PointerButton mouse, rightMouse;
    Pointer_Read(app, INPUT_LEFT, &s.left, &mouse);
    Pointer_Read(app, INPUT_RIGHT, &s.right, &rightMouse);
    const int x = mouse.x, y = mouse.y, left = mouse.down;
    // Both drags are updated before the dialog's click is read, so a press that has just grabbed a
    // thumb is already known when clicks are filtered below.
    LimitDrag(x, y, left, mouse.pressed);
    ListThumbDrag(x, y, left, mouse.pressed);
    char name[64];
    int index = -1;
    int handled = 0;
    if (GUIRuntime_ClickEx(s.gui, x, y, left, name, sizeof name, &index)) {
        handled = 1;
        // While a thumb is held, clicks from the dialog are swallowed, so the drag does not also
        // trigger the widget under the pointer.
        if (!s.limitDrag && !s.listDrag) BattleSetup_HandleClick(name, index, x);
    }
    if (mouse.released && !handled) {
        const MapRect list = ListRect();
        if (Inside(list, x, y)) {
            // A release 50 pixels below the list's top with scroll 3 gives 50 / 22 + 3 = 5, a
            // place in the visible list. Rows past its end are ignored.
            const int row = (y - list.y) / kListRowH + s.scroll;
            if (row >= 0 && row < s.list.visibleCount) BattleSetup_SelectMap(s.list.visible[row]);
        }
        if (MapList_HandleFilterClick(&s.list, kFilterRects, x, y, 1)) ScrollToSelection();
        const GUIWidget *track = Widget(s.sliders.listTrack), *thumb = Widget(s.sliders.listThumb);
        if (track && thumb && Inside(RectOf(track), x, y)) {
            // A release on the track above or below the thumb moves by one page; one on the thumb
            // itself moves nothing.
            if (y < thumb->y) s.scroll -= VisibleRows();
            else if (y >= thumb->y + thumb->h) s.scroll += VisibleRows();
            ClampScroll();
        }
    }
    if (rightMouse.released && MapList_HandleFilterClick(&s.list, kFilterRects, rightMouse.x, rightMouse.y, -1))
        ScrollToSelection();
    if (!handled) {
        // Stored as marker + 1, so a press that misses gives 0 and the release that follows does
        // nothing.
        if (mouse.pressed) s.dragMarker = BattleSetup_StartMarkerAt(x, y) + 1;
        if (mouse.released && s.dragMarker > 0) {
            BattleSetup_StartMarkerRelease(s.dragMarker - 1, BattleSetup_StartMarkerAt(x, y));
            s.dragMarker = 0;
        }
    }
    const int held = app->input.keys[SDL_SCANCODE_BACKSPACE] != 0;
    // Backspace comes either as the app's own event flag or as a key that has just gone down. The
    // key route requires focus and compares with the last frame, so holding it does not count
    // again on each frame.
    const int backspace = app->backspacePressed || (app->focused && held && !s.prevBackspace);
    if (MapList_HandleTyping(&s.list, app, backspace)) ScrollToSelection();
    // Works with positions in the visible list, not entry indices, and may move the scroll as
    // well. A negative result means the keys chose no map.
    const int pos = MapList_HandleKeys(&s.list, app, MapList_VisibleIndexOf(&s.list, s.selected), VisibleRows(), &s.scroll);
    if (pos >= 0) {
        BattleSetup_SelectMap(s.list.visible[pos]);
        ClampScroll();
    }
    const MapRect list = ListRect();
    const GUIWidget *track = Widget(s.sliders.listTrack);
    if (app->wheel && (Inside(list, x, y) || (track && Inside(RectOf(track), x, y)))) {
        // A positive wheel value moves toward the top of the list.
        s.scroll -= app->wheel;
        ClampScroll();
    }
    // Held, with a latch: the Escape that closed an overlay stays there.
    const int escape = app->input.keys[SDL_SCANCODE_ESCAPE] != 0 || app->escapePressed;
    if (escape && !s.escapeLatch) s.next = SCREEN_MAIN_MENU;
    // Follows the key after the test, so the latch holds exactly as long as Escape does.
    s.escapeLatch = escape;
    // Written each frame from the lineup (4 for a set flag, 3 for a clear one), so the buttons are
    // right no matter whether a click, the stored options or an autostart changed the flag.
    for (const OptionRow &row : kOptionRows) GUIRuntime_SetStateByName(s.gui, row.widget, s.lineup.*row.flag ? 4 : 3);
    if (GUIWidget *thumb = Widget(s.sliders.thumb)) thumb->x = BattleSetup_UnitLimitThumbX(s.lineup.unitLimit);
    char text[16];
    Text_Format(text, sizeof text, "%d", s.lineup.unitLimit);
    GUIRuntime_SetTextByName(s.gui, "NumberOfUnits", text);
    GUIRuntime_SetTextByName(s.gui, "MapDescription", s.description);
    GUIWidget *thumb = Widget(s.sliders.listThumb);
    // Places the thumb from the scroll unless it is being dragged, when ListThumbDrag has already
    // set it. With 100 pixels of travel, scroll 4 of 10 puts it 40 pixels down; a list that fits
    // on one page keeps it at the top.
    if (thumb && track && !s.listDrag)
        thumb->y = track->y + (MaxScroll() > 0 ? std::max(0, track->h - thumb->h) * s.scroll / MaxScroll() : 0);
    s.prevBackspace = uint8_t(held);
    Draw(app);
    // The request is read and cleared together, so it is returned once and a later frame starts
    // again with "stay".
    const ScreenId next = s.next;
    s.next = -1;
    return next == -1 ? SCREEN_SKIRMISH_LOBBY : next;
}
