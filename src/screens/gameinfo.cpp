/*
 * Shows a dialog built from two GUI files: a main frame with the tabs and the help text, and a
 * page laid into it. Opening copies what the pages need out of the world into one shared state, so
 * changing pages does not need the world again. Loading a page rebuilds the line list from those
 * copies, and drawing paints the part of the list that fits over the page. Clicks become widget
 * names that GameInfo_Press turns into a page change, a scroll step or a close, and closing zeroes
 * the whole state.
 */
#include "screens/gameinfo.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/platform.h"
#include "core/text.h"
#include "data/canvas.h"
#include "data/font.h"
#include "gui/dialog.h"
#include "gui/runtime.h"
#include "gui/translate.h"
#include "ingame/hud.h"
#include "screens/briefing.h"
#include "units/unit_api.h"
#include "world/world.h"

namespace {

constexpr const char *kMainGui = "data/guis/gameinformation.gui";
constexpr const char *kBriefingPageGui = "data/guis/gameinfobriefing.gui";
constexpr const char *kSettingsPageGui = "data/guis/gamesettings.gui";
constexpr const char *kFont = "data/fonts/b_times new roman (100)";
constexpr int kRowHeight = 20;

// One row of either page. Wrapped briefing text leaves the right half empty; settings put the
// value there.
struct InfoLine {
    char left[GAMEINFO_LINE_CHARS + 1];
    char right[GAMEINFO_LINE_CHARS + 1];
};

struct GameInfoState {
    int open;
    GUIDialog main;
    GUIRuntime *mainRuntime;
    int originX, originY;
    Font *font;
    TranslationTable guiText;
    int guiTextLoaded;
    BattleLineup lineup;
    char mapName[96];
    int mission;
    int unitLimit;
    char briefing[BRIEFING_TEXT_SIZE];
    GUIDialog page;
    GUIRuntime *pageRuntime;
    char pageName[16];
    // The list box in dialog coordinates; Draw adds the origin. textX and valueX below are offsets
    // from its left edge.
    int areaX, areaY, areaW, areaH;
    int textX, textW, valueX;
    int visible;
    InfoLine lines[GAMEINFO_MAX_LINES];
    int lineCount;
    int first;
    int lastButton;
};

GameInfoState s_info;

// The runtime goes before the dialog it was made from. Also used to clean up after a page that
// loaded only in part.
void FreePage()
{
    if (s_info.pageRuntime) GUIRuntime_Free(s_info.pageRuntime);
    s_info.pageRuntime = nullptr;
    GUIDialog_Free(&s_info.page);
    s_info.page = GUIDialog{};
}

const char *Tr(const char *text)
{
    return s_info.guiTextLoaded ? Translate_Get(&s_info.guiText, text) : text;
}

// Lines beyond GAMEINFO_MAX_LINES are dropped.
void AddLine(const char *left, const char *right)
{
    if (s_info.lineCount >= GAMEINFO_MAX_LINES) return;
    InfoLine &line = s_info.lines[s_info.lineCount++];
    Text_Copy(line.left, sizeof line.left, left);
    Text_Copy(line.right, sizeof line.right, right ? right : "");
}

int MeasureFont(void *context, const char *text)
{
    return Font_TextWidth(static_cast<const Font *>(context), text);
}

int TakeLine(void *, const char *line)
{
    AddLine(line, "");
    // Returns 0 once the 64th line is in, which stops the wrapping instead of running through text
    // that AddLine would drop.
    return s_info.lineCount < GAMEINFO_MAX_LINES;
}

void WrapText(const char *text)
{
    // Without a font the width is 0, so only the limit of 95 characters breaks lines.
    Briefing_Wrap(text, GAMEINFO_LINE_CHARS, s_info.font ? s_info.textW : 0, MeasureFont, s_info.font, TakeLine,
                  nullptr);
}

void FillSettings()
{
    const BattleLineup &l = s_info.lineup;
    AddLine(Tr("Line of Sight:"), Tr(l.lineOfSight ? "On" : "Off"));
    AddLine(Tr("Map Revealed:"), Tr(l.noMapping ? "Yes" : "No"));
    // Left out for missions, whose list is one row shorter.
    if (!s_info.mission) AddLine(Tr("Monarch Expendable:"), Tr(l.noMonarchDeath ? "Yes" : "No"));
    AddLine(Tr("Start Locations:"), Tr(l.randomStartPositions ? "Random" : "Fixed"));
    AddLine(Tr("Map:"), s_info.mapName);
    char limit[16];
    Text_Format(limit, sizeof limit, "%d", s_info.unitLimit);
    AddLine(Tr("Max Units:"), limit);
}

// Moves every widget of the page so that its root sits at the guide.
void PlacePage()
{
    const GUIWidget *guide = GUIDialog_FindWidget(&s_info.main, "PanelPlacementGuide");
    if (!guide) return;
    // Widgets hold dialog coordinates, not offsets from the root, so all get the same shift: a
    // root at (10, 20) with the guide at (110, 70) moves everything by (100, 50). The 64-bit
    // difference cannot overflow before it is clamped.
    const int64_t dx = int64_t(guide->x) - s_info.page.root.x, dy = int64_t(guide->y) - s_info.page.root.y;
    s_info.page.root.x = GUIDialog_ClampCoord(s_info.page.root.x + dx);
    s_info.page.root.y = GUIDialog_ClampCoord(s_info.page.root.y + dy);
    for (int i = 0; i < s_info.page.count; ++i) {
        GUIWidget &w = s_info.page.widgets[i];
        w.x = GUIDialog_ClampCoord(w.x + dx);
        w.y = GUIDialog_ClampCoord(w.y + dy);
    }
}

// Page and main dialog share one origin, because PlacePage has put the page into the main dialog's
// coordinates.
void Centre()
{
    int ax = 0, ay = 0, aw = 640, ah = 480;
    HUD_GetScreenArea(&ax, &ay, &aw, &ah);
    GUIDialog_CentreIn(&s_info.main, ax, ay, aw, ah, &s_info.originX, &s_info.originY);
    GUIRuntime_SetOrigin(s_info.mainRuntime, s_info.originX, s_info.originY);
    GUIRuntime_SetOrigin(s_info.pageRuntime, s_info.originX, s_info.originY);
}

// The highest top line that still fills the box: 50 lines with 12 visible give 38. It is 0 when
// everything fits.
int MaxFirst() { return s_info.lineCount > s_info.visible ? s_info.lineCount - s_info.visible : 0; }

void Draw()
{
    GUIRuntime_Draw(s_info.mainRuntime);
    GUIRuntime_Draw(s_info.pageRuntime);
    SDL_Surface *canvas = UI_GetCanvasSurface();
    if (!s_info.font || !canvas) return;
    const int left = s_info.originX + s_info.areaX, top = s_info.originY + s_info.areaY;
    for (int i = 0; i < s_info.visible && s_info.first + i < s_info.lineCount; ++i) {
        const InfoLine &line = s_info.lines[s_info.first + i];
        // Rows are 20 pixels apart with the text 2 below the row's top, so row 3 is drawn at top +
        // 62.
        const int y = top + kRowHeight * i + 2;
        Font_DrawText(s_info.font, canvas, left + s_info.textX, y, line.left);
        if (line.right[0]) Font_DrawText(s_info.font, canvas, left + s_info.valueX, y, line.right);
    }
}

void SetHelp()
{
    const GUIWidget *hovered = GUIRuntime_GetHovered(s_info.mainRuntime);
    // Help on the main dialog goes first; the page is asked only when the main dialog has none
    // under the pointer.
    if (!hovered || !hovered->help[0]) hovered = GUIRuntime_GetHovered(s_info.pageRuntime);
    GUIRuntime_SetTextByName(s_info.mainRuntime, "HelpText", hovered ? hovered->help : "");
}

}  // namespace

int GameInfo_ShowPage(const char *pageName)
{
    // GameInfo_Open calls this before it sets open, so the main runtime alone is enough.
    if (!s_info.open && !s_info.mainRuntime) return -1;
    // The old page goes before the new one is loaded, so a failure leaves no page at all;
    // GameInfo_Press then loads the earlier one again.
    FreePage();
    const bool briefing = pageName && Text_EqualNoCase(pageName, "Briefing");
    if (GUIDialog_Load(&s_info.page, briefing ? kBriefingPageGui : kSettingsPageGui) != 0) {
        FreePage();
        return -1;
    }
    // Must come before the box is measured below, as areaX and areaY are kept in the moved
    // coordinates.
    PlacePage();
    s_info.pageRuntime = GUIRuntime_Create(&s_info.page);
    if (!s_info.pageRuntime) {
        FreePage();
        return -1;
    }
    GUIRuntime_SetOrigin(s_info.pageRuntime, s_info.originX, s_info.originY);
    const GUIWidget *area = GUIDialog_FindWidget(&s_info.page, briefing ? "Briefing" : "SettingsListbox");
    const GUIWidget &box = area ? *area : s_info.page.root;
    s_info.areaX = box.x;
    s_info.areaY = box.y;
    s_info.areaW = box.w;
    s_info.areaH = box.h;
    // These widgets serve only as measures for the columns. They are hidden because Draw writes
    // the lines itself.
    for (const char *name : {"BriefingLineTemplate", "BriefingText", "SettingTemplate", "Setting", "Attribute"})
        GUIRuntime_SetVisibleByName(s_info.pageRuntime, name, 0);
    // The text column comes from BriefingText, else from Attribute, else from the box: one 300
    // wide then gives text at 6, 264 wide. Without a Setting widget the values start at half the
    // width, 150.
    const GUIWidget *column = GUIDialog_FindWidget(&s_info.page, "BriefingText");
    if (!column) column = GUIDialog_FindWidget(&s_info.page, "Attribute");
    if (column) {
        s_info.textX = column->x - box.x;
        s_info.textW = column->w;
    } else {
        s_info.textX = 6;
        s_info.textW = box.w - 36;
    }
    const GUIWidget *value = GUIDialog_FindWidget(&s_info.page, "Setting");
    s_info.valueX = value ? value->x - box.x : box.w / 2;
    // Whole rows only, and at least one: a box 250 high shows 12 lines, one 15 high shows 1. The
    // text width has to be known by here, since the wrapping below uses it.
    s_info.visible = box.h / kRowHeight > 1 ? box.h / kRowHeight : 1;
    s_info.lineCount = 0;
    s_info.first = 0;
    if (!briefing) {
        FillSettings();
    } else if (!s_info.briefing[0]) {
        WrapText(Tr("WARNING: This mission does not have a briefing."));
    } else {
        WrapText(s_info.briefing);
    }
    // The scroll widgets get state 0 when all lines fit, as there is nothing to scroll then.
    const int scroll = s_info.lineCount > s_info.visible ? -1 : 0;
    for (const char *name : {"slider", "sbutton", "incbutton", "decbutton"})
        GUIRuntime_SetStateByName(s_info.pageRuntime, name, scroll);
    GUIRuntime_SetStateByName(s_info.mainRuntime, "Briefing", briefing ? 1 : -1);
    GUIRuntime_SetStateByName(s_info.mainRuntime, "GameSettings", briefing ? -1 : 1);
    // Set last, so a failed load keeps the name of the page shown before.
    Text_Copy(s_info.pageName, sizeof s_info.pageName, briefing ? "Briefing" : "GameSettings");
    return 0;
}

int GameInfo_Open(const GameWorld *world)
{
    // Starts from a zeroed state, which every failure path below returns to as well.
    GameInfo_Close();
    if (GUIRuntime_Open(&s_info.main, kMainGui, &s_info.mainRuntime) != 0) {
        GameInfo_Close();
        return -1;
    }
    Centre();
    GUIRuntime_SetTextByName(s_info.mainRuntime, "HelpText", "");
    // Without a pixel format there is no font; the dialog still opens, but Draw paints no lines.
    if (const SDL_PixelFormat *format = UI_GetPixelFormat()) s_info.font = Font_Load(kFont, format);
    Translate_Load(&s_info.guiText, "english/translate/gui_text.kvt");
    s_info.guiTextLoaded = 1;
    // With no world the copied fields stay zero, and the settings page opens.
    if (world) {
        s_info.lineup = world->lineup;
        Text_Copy(s_info.mapName, sizeof s_info.mapName, world->mapName);
        s_info.mission = Mission_IsLoaded(&world->mission) ? 1 : 0;
        s_info.unitLimit = Units_GetUnitLimit();
        if (s_info.mission) Briefing_ReadText(world->mapName, s_info.briefing, sizeof s_info.briefing);
    }
    s_info.open = 1;
    s_info.lastButton = 1;
    if (GameInfo_ShowPage(s_info.mission ? "Briefing" : "GameSettings") != 0) {
        GameInfo_Close();
        return -1;
    }
    return 0;
}

int GameInfo_Press(const char *name)
{
    if (!s_info.open || !name) return 0;
    if (Text_EqualNoCase(name, "Ok")) {
        GameInfo_Close();
        return 1;
    }
    // Pressing the tab already shown does nothing, so its scroll position is kept.
    if ((Text_EqualNoCase(name, "Briefing") || Text_EqualNoCase(name, "GameSettings")) &&
        !Text_EqualNoCase(name, s_info.pageName)) {
        // A page that will not load leaves the one shown.
        char shown[16];
        Text_Copy(shown, sizeof shown, s_info.pageName);
        // The failed load has already freed the old page, so it is built anew, from its first
        // line. If that fails too, the dialog closes.
        if (GameInfo_ShowPage(name) != 0 && GameInfo_ShowPage(shown) != 0) {
            GameInfo_Close();
            return 1;
        }
        return 0;
    }
    // incbutton moves towards the start of the list, decbutton towards its end, one line a press.
    if (Text_EqualNoCase(name, "incbutton") && s_info.first > 0) --s_info.first;
    if (Text_EqualNoCase(name, "decbutton") && s_info.first < MaxFirst()) ++s_info.first;
    return 0;
}

int GameInfo_Frame(AppContext *app)
{
    if (!s_info.open) return 0;
    // Without focus the pointer stays at (-1, -1) with the button up, so clicks meant for another
    // window are not taken.
    int x = -1, y = -1, down = 0;
    if (app && app->focused) down = Platform_GetMouse(app, &x, &y);
    Centre();
    char clicked[GUI_NAME_SIZE] = "";
    GUIRuntime_Click(s_info.mainRuntime, x, y, down, clicked, sizeof clicked);
    // The page is asked only when the main dialog reported no click, so one frame handles at most
    // one button.
    if (!clicked[0]) GUIRuntime_Click(s_info.pageRuntime, x, y, down, clicked, sizeof clicked);
    if (app && app->escapePressed) {
        GameInfo_Close();
        return 1;
    }
    // A press that closed the dialog has freed both runtimes, so nothing may be drawn after it.
    if (clicked[0] && GameInfo_Press(clicked)) return 1;
    SetHelp();
    Draw();
    return 0;
}

int GameInfo_IsOpen(void) { return s_info.open; }

// Does not test open, because GameInfo_Open also uses it to undo an opening that failed halfway.
void GameInfo_Close(void)
{
    FreePage();
    if (s_info.mainRuntime) GUIRuntime_Free(s_info.mainRuntime);
    GUIDialog_Free(&s_info.main);
    Font_Free(s_info.font);
    Translate_Free(&s_info.guiText);
    std::memset(&s_info, 0, sizeof s_info);
}

const char *GameInfo_PageName(void) { return s_info.open ? s_info.pageName : ""; }
int GameInfo_LineCount(void) { return s_info.lineCount; }
int GameInfo_VisibleLines(void) { return s_info.visible; }
int GameInfo_FirstLine(void) { return s_info.first; }
// An index outside the list gives "", not null; the same holds for the right column.
const char *GameInfo_LineLeft(int index)
{
    return index >= 0 && index < s_info.lineCount ? s_info.lines[index].left : "";
}
const char *GameInfo_LineRight(int index)
{
    return index >= 0 && index < s_info.lineCount ? s_info.lines[index].right : "";
}
