// The battle room's map dialog: the host's chooser (with the map list's
// search and filter line) and everyone else's viewer. Both preview the
// selected map with the room's start markers and show its description.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/platform.h"
#include "core/kvt.h"
#include "core/text.h"
#include "data/canvas.h"
#include "data/font.h"
#include "data/kvt_open.h"
#include "data/palette.h"
#include "gui/dialog.h"
#include "gui/pointer.h"
#include "gui/runtime.h"
#include "gui/translate.h"
#include "net/mapfp.h"
#include "net/match.h"
#include "net/match_battle.h"
#include "screens/lobby_links.h"
#include "screens/map_list.h"
#include "screens/multiplayer.h"
#include "world/lineup.h"
#include "world/maplist.h"
#include "world/trq.h"

namespace {

constexpr const char *kChooseGui = "data/guis/choosemap.gui";
constexpr const char *kViewGui = "data/guis/viewmap.gui";
constexpr const char *kFont = "data/fonts/b_times new roman (100)";

// There is one dialog at a time, and this is its whole state. The runtime, the dialog, the list,
// the map art and the font are owned here and released by Multiplayer_CloseMapDialog, which then
// resets the struct.
struct MapChooserState {
    int open, dialogLoaded, choosing;
    GUIDialog dialog;
    GUIRuntime *runtime;
    // Indexes of widgets in the runtime, -1 when the dialog has none; Widget turns -1 into a null
    // pointer.
    int wList, wSlider, wThumb, wInc, wDec;
    MapList list;
    // selected is an index into list.entries and survives a change of filter, while scroll counts
    // rows of list.visible. MapList_VisibleIndexOf leads from the first to the second.
    int32_t selected, scroll;
    // grab is the distance from the thumb's top to the pointer at the press, so the thumb does not
    // jump under the pointer when a drag starts.
    int dragging, grab;
    // Presses and releases count where the button moved, and only for a
    // press made in the dialog.
    PointerHold left, right;
    uint8_t prevBackspace;
    // The map that info and trq were loaded for. LoadPreview compares against it to avoid reading
    // the same map twice.
    char previewName[96];
    MapInfo info;
    int infoOk;
    TRQMap trq;
    int trqLoaded;
    uint32_t palette[256];
    // The rectangle of the drawn picture, without the black margins. It is empty until the first
    // DrawPreview, and Multiplayer_PreviewGeometry reports failure until then.
    MapRect previewRect;
    char description[512];
    Font *font;
};

MapChooserState s;

GUIWidget *Widget(int index) { return index >= 0 && s.runtime ? GUIRuntime_GetWidget(s.runtime, index) : nullptr; }
MapRect RectOf(const GUIWidget *w) { return w ? MapRect{w->x, w->y, w->w, w->h} : MapRect{0, 0, 0, 0}; }
bool Inside(const MapRect &r, int x, int y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }
const GUIWidget *Named(const char *name) { return s.runtime ? GUIRuntime_FindWidget(s.runtime, name) : nullptr; }

// The list's area, cut off where the slider starts, so that a press on the scroll bar does not
// also choose a row. A list at x 20 with width 300 and a slider at x 300 gives a width of 280.
MapRect ListRect()
{
    MapRect r = RectOf(Widget(s.wList));
    const GUIWidget *track = Widget(s.wSlider);
    if (track && track->x > r.x) r.w = track->x - r.x;
    return r;
}

int RowHeight()
{
    const GUIWidget *t = Named("MapNameEntryTemplate");
    // The fallback keeps the height above 0, since VisibleRows and the row hit test divide by it.
    return t && t->h > 0 ? t->h : 19;
}

int VisibleRows()
{
    const MapRect r = ListRect();
    // A row that fits in part is not counted: 200 pixels at 19 per row give 10. The result is at
    // least 1, so paging still moves in a tiny list.
    return r.h > 0 ? std::max(1, r.h / RowHeight()) : 1;
}

// The last scroll value that still fills the list: 25 maps in 10 rows give 15, and a list that
// fits gives 0.
int MaxScroll() { return std::max(0, s.list.visibleCount - VisibleRows()); }
void ClampScroll() { s.scroll = std::clamp(s.scroll, 0, MaxScroll()); }

// Puts the thumb where scroll says. With a track of 200, a thumb of 20 and scroll 5 of 15 it lies
// 180 * 5 / 15 = 60 below the track's top.
void PlaceThumb()
{
    GUIWidget *track = Widget(s.wSlider), *thumb = Widget(s.wThumb);
    // During a drag the frame code places the thumb by pixels; placing it here by whole rows would
    // make it jerk.
    if (!track || !thumb || s.dragging) return;
    const int m = MaxScroll();
    thumb->y = track->y + (m > 0 ? (track->h - thumb->h) * s.scroll / m : 0);
}

// Lays out search, players, size and sort from left to right. The 28 pixels of margins and gaps
// come off first, then the rest is split 32, 21 and 17 percent, and the last field takes what
// remains with the rounding. A width of 428 gives 128, 84, 68 and 120, ending 8 before the right
// edge.
void FilterRects(int x, int y, int w, MapRect out[4])
{
    const int a = (w * 32 - 896) / 100, b = (w * 21 - 588) / 100, c = (w * 17 - 476) / 100;
    out[0] = {x + 8, y + 3, a, 18};
    out[1] = {x + a + 12, y + 3, b, 18};
    out[2] = {x + a + b + 16, y + 3, c, 18};
    out[3] = {x + a + b + c + 20, y + 3, w - a - b - c - 28, 18};
}

void InfoFilterRects(MapRect out[4])
{
    const GUIWidget *w = Named("MapInfo");
    if (!w) {
        // Empty rectangles catch no clicks in MapList_HandleFilterClick.
        for (int i = 0; i < 4; ++i) out[i] = {0, 0, 0, 0};
        return;
    }
    FilterRects(w->x, w->y, w->w, out);
}

// Drops the loaded map. Clearing previewName matters as much as freeing the art, because a name
// left behind would make LoadPreview take the map for loaded.
void FreePreview()
{
    if (s.trqLoaded) TRQ_Free(&s.trq);
    s.trq = TRQMap{};
    s.trqLoaded = 0;
    s.previewName[0] = '\0';
    s.info = MapInfo{};
    s.infoOk = 0;
}

// Reads the mission description from the map's header file and translates it. When the file, the
// section or the text is missing, s.description keeps the empty string LoadPreview put there.
void LoadDescription(const char *mapName)
{
    char path[256];
    KvtReader *r = Maps_GetPartPath(mapName, "mqh", path, sizeof path) == 0 ? Kvt_Open(path) : nullptr;
    if (r && Kvt_Parse(r) == 0 && Kvt_Enter(r, "GlobalHeader") == 0) {
        const char *text = Kvt_GetString(r, "missiondescription", "");
        if (text[0]) Translate_Text(Multiplayer_Translations(), text, s.description, sizeof s.description);
        Kvt_Leave(r);
    }
    if (r) Kvt_Close(r);
}

// Brings picture, header and description in line with s.selected. The description is read again on
// each call, but the header and the art only when the map's name differs from previewName.
void LoadPreview()
{
    s.description[0] = '\0';
    const char *name = s.selected >= 0 && s.selected < s.list.entryCount ? s.list.entries[s.selected].mapName : "";
    // With no valid selection the old map is dropped, so the preview does not show a map that is
    // no longer chosen.
    if (!name[0]) {
        FreePreview();
        return;
    }
    if (!Text_EqualNoCase(name, s.previewName)) {
        FreePreview();
        // The name is noted before the loading, so a map whose art fails to load is not tried
        // again on each selection of it.
        Text_Copy(s.previewName, sizeof s.previewName, name);
        s.infoOk = MapInfo_Read(name, &s.info) == 0;
        if (!s.infoOk) s.info = MapInfo{};
        char world[32], why[160], path[256];
        Multiplayer_ReadMapWorldKind(name, world, sizeof world);
        // A world kind that is no plain name names no palette file.
        if (world[0] && Maps_CheckName(world, why, sizeof why) != 0) world[0] = '\0';
        Palette pal;
        // The art is loaded through a palette already converted to the canvas format, so the
        // palette has to come first. If a step fails, trqLoaded stays 0 and DrawPreview leaves a
        // black field.
        if (world[0] && Text_Format(path, sizeof path, "data/palettes/%s.pcx", world) > 0 &&
            Palette_LoadPcx(&pal, path) == 0 && UI_GetPixelFormat()) {
            Palette_MapToFormat(&pal, UI_GetPixelFormat(), s.palette, -1);
            if (Maps_GetPartPath(name, "trq", path, sizeof path) == 0) s.trqLoaded = TRQ_Load(&s.trq, path, s.palette) == 0;
        }
    }
    LoadDescription(name);
    if (s.runtime) GUIRuntime_SetTextByName(s.runtime, "HelpText", "");
}

// Selects an entry and scrolls just far enough to show it. With 10 rows and scroll 0, position 12
// gives scroll 3, which makes it the bottom row. An entry hidden by the filter can be selected
// too; then scroll is merely clamped.
void Select(int entry)
{
    if (entry < 0 || entry >= s.list.entryCount) return;
    s.selected = entry;
    const int p = MapList_VisibleIndexOf(&s.list, entry);
    if (p >= 0) {
        if (p < s.scroll) s.scroll = p;
        else if (p >= s.scroll + VisibleRows()) s.scroll = p - VisibleRows() + 1;
    }
    ClampScroll();
    PlaceThumb();
    LoadPreview();
}

// Used after the filter changed, when the old scroll means nothing. The list goes back to the top
// and moves down only if the selection lies past the first page; a selection the filter hides
// leaves it at the top.
void ScrollToSelection()
{
    s.scroll = 0;
    const int p = MapList_VisibleIndexOf(&s.list, s.selected);
    if (p >= VisibleRows()) s.scroll = p - VisibleRows() + 1;
    ClampScroll();
    PlaceThumb();
}

// The map's size in the units of the start positions. The loaded art file gives it directly;
// otherwise the header's size counts 32 per unit, so 8 becomes 256. The product is taken in 64
// bits and capped, because a header may hold numbers up to INT32_MAX.
void MapExtent(int *mapW, int *mapH)
{
    if (s.trqLoaded) {
        *mapW = s.trq.width;
        *mapH = s.trq.height;
    } else {
        *mapW = int(std::min<int64_t>(int64_t(s.info.width) * 32, INT32_MAX));
        *mapH = int(std::min<int64_t>(int64_t(s.info.height) * 32, INT32_MAX));
    }
}

void DrawPreview(SDL_Surface *canvas)
{
    const GUIWidget *view = Named("MapView");
    if (!view) return;
    // Until the picture is drawn the whole view stands in for it; MapPreview_Draw then narrows
    // previewRect to the part the picture covers.
    s.previewRect = RectOf(view);
    // The black goes down first, as the picture keeps its shape and may leave margins. It is also
    // what remains when the map has no art.
    Ui_FillRect(canvas, &s.previewRect, 0, 0, 0);
    if (!s.infoOk || !s.trqLoaded || !s.trq.minimap || s.trq.minimapWidth <= 0 || s.trq.minimapHeight <= 0) return;
    const int W = s.trq.width > 0 ? s.trq.width : s.trq.minimapWidth;
    const int H = s.trq.height > 0 ? s.trq.height : s.trq.minimapHeight;
    const MapRect area = s.previewRect;
    MapPreview_Draw(canvas, &area, s.trq.minimap, s.trq.minimapWidth, s.trq.minimapHeight, W, H, &s.previewRect);
    const MatchSession *session = Match_GetSession();
    BattleLineup lineup;
    // The room's seats belong to the room's map. While the host looks at another map, the slots
    // are emptied below, so its markers appear as free starts.
    const bool roomMap = session && Text_EqualNoCase(session->room.mapName, s.previewName);
    Multiplayer_RoomToLineup(roomMap ? &session->room : nullptr, &lineup);
    if (!roomMap)
        for (LineupSlot &slot : lineup.slots) slot.kind = LINEUP_EMPTY;
    StartMarkers markers;
    StartMarkers_Build(&markers, &s.info, &lineup);
    int mapW, mapH;
    MapExtent(&mapW, &mapH);
    StartMarkers_Draw(canvas, &s.previewRect, mapW, mapH, &markers, s.font);
}

void DrawDescription(SDL_Surface *canvas)
{
    const GUIWidget *w = Named("MapInfo");
    if (!w || !s.font) return;
    const int lh = Font_LineHeight(s.font) > 0 ? Font_LineHeight(s.font) : 12;
    // In the chooser the filter line covers the top of this field down to 21 pixels (3 above it,
    // 18 high), so the text starts at 24.
    int y = w->y + (s.choosing && s.list.entryCount > 0 ? 24 : 2);
    char lines[64][160];
    const int n = Multiplayer_BreakDescription(s.description, w->w, lines, 64);
    // A line is drawn only if its full height fits, so the text does not run out of the field.
    for (int i = 0; i < n && y + lh <= w->y + w->h; ++i, y += lh) Font_DrawText(s.font, canvas, w->x + 8, y, lines[i]);
}

// Paints from back to front: the room, the dialog's widgets, then rows, filter line, preview and
// description on top of them. Presenting comes last, so the player sees the finished picture.
void Draw(AppContext *app)
{
    SDL_Surface *canvas = UI_GetCanvasSurface();
    if (!canvas) return;
    Multiplayer_DrawRoom();
    GUIRuntime_Draw(s.runtime);
    const MapRect list = ListRect();
    for (int row = 0; row < VisibleRows() && s.scroll + row < s.list.visibleCount; ++row) {
        const int entry = s.list.visible[s.scroll + row];
        const MapListItem &e = s.list.entries[entry];
        const MapRect band{list.x, list.y + row * RowHeight(), list.w, RowHeight()};
        // The selection band goes under the text, and is drawn even when the font is missing.
        if (entry == s.selected) Ui_FillRect(canvas, &band, 90, 70, 40);
        if (!s.font) continue;
        Font_DrawText(s.font, canvas, band.x + 10, band.y + 2, e.displayName);
        if (e.playerCount > 0) {
            char text[16];
            Text_Format(text, sizeof text, "%d", e.playerCount);
            // The player count is right-aligned, 4 pixels from the band's end, so its width is
            // measured first.
            Font_DrawText(s.font, canvas, band.x + band.w - 4 - Font_TextWidth(s.font, text), band.y + 2, text);
        }
    }
    if (s.choosing) {
        MapRect rects[4];
        InfoFilterRects(rects);
        MapList_DrawFilterLine(&s.list, rects, canvas, s.font);
    }
    DrawPreview(canvas);
    DrawDescription(canvas);
    UI_PresentCanvasSurface(app);
}

// Finds the list and the parts of its scroll bar. Names such as "slider" may occur more than once
// in a dialog, so a part counts only if it lies near the list's right edge.
void FindScrollWidgets()
{
    s.wList = s.wSlider = s.wThumb = s.wInc = s.wDec = -1;
    const int n = GUIRuntime_WidgetCount(s.runtime);
    for (int i = 0; i < n; ++i)
        if (Text_EqualNoCase(GUIRuntime_GetWidget(s.runtime, i)->name, "MapList")) s.wList = i;
    const GUIWidget *list = Widget(s.wList);
    if (!list) return;
    const int right = list->x + list->w;
    for (int i = 0; i < n; ++i) {
        const GUIWidget *w = GUIRuntime_GetWidget(s.runtime, i);
        // Leaves x from 40 left of the edge to 39 right of it, and y within about 4 pixels of the
        // list's height. A list at x 20 with width 300 accepts x from 280 to 359.
        if (w->x < right - 40 || w->x > right + 39 || w->y < list->y - 4 || w->y > list->y + list->h + 3) continue;
        if (Text_EqualNoCase(w->name, "slider")) s.wSlider = i;
        else if (Text_EqualNoCase(w->name, "sbutton")) s.wThumb = i;
        else if (Text_EqualNoCase(w->name, "incbutton")) s.wInc = i;
        else if (Text_EqualNoCase(w->name, "decbutton")) s.wDec = i;
    }
}

// Sends the chosen map to the room. Viewers, an invalid selection and a missing session end it
// early, and then the setting is not stored either.
void SendChoice()
{
    if (!s.choosing || s.selected < 0 || s.selected >= s.list.entryCount) return;
    MatchSession *session = Match_GetSession();
    if (!session) return;
    RoomActionRecord a{};
    a.action = 32;
    a.slot = 255;
    Text_Copy(a.text, sizeof a.text, s.list.entries[s.selected].mapName);
    // If the fingerprint cannot be computed, the field is zeroed, so no half-written value is
    // sent.
    if (MapFingerprint_Compute(s.list.entries[s.selected].mapName, a.mapFingerprint) != 0)
        std::memset(a.mapFingerprint, 0, sizeof a.mapFingerprint);
    MatchSession_SendRoomAction(session, &a);
    // The next game this player hosts starts on it, as the options keep their choices.
    Lobby_SetSetting("LobbyMap", s.list.entries[s.selected].mapName);
}

// 1 when the click closed the dialog.
int Click(const char *name, int index)
{
    // The check for index >= 0 is needed because wInc is -1 when the dialog has no such button,
    // and a click without a widget index would then match it. This button moves the list towards
    // its top.
    if (index >= 0 && index == s.wInc) {
        --s.scroll;
        ClampScroll();
    } else if (index >= 0 && index == s.wDec) {
        ++s.scroll;
        ClampScroll();
    } else if (Text_EqualNoCase(name, "OK")) {
        // The choice is sent first, because closing the dialog clears the selection and the list
        // it is read from.
        SendChoice();
        Multiplayer_CloseMapDialog();
        return 1;
    } else if (Text_EqualNoCase(name, "Cancel")) {
        Multiplayer_CloseMapDialog();
        return 1;
    }
    return 0;
}

}  // namespace

int Multiplayer_BreakDescription(const char *text, int width, char lines[][160], int maxLines)
{
    // Lines are measured in characters, at about 6 pixels each: width 300 gives 50. The lower
    // limit of 16 covers narrow or unknown widths, and 159 leaves room for the closing zero.
    const size_t most = size_t(std::min(159, std::max(16, width / 6)));
    int n = 0;
    const char *p = text ? text : "";
    while (*p && n < maxLines) {
        while (*p == ' ') ++p;
        if (!*p) break;
        size_t len = std::strlen(p), take = std::min(len, most);
        if (len > most) {
            // Breaks at the last blank before the limit. At 16 characters, "The northern crossing
            // road" breaks at index 12 into "The northern" and "crossing road". A word with no
            // blank before the limit is cut at the limit, so each pass moves on.
            size_t blank = 0;
            for (size_t i = 1; i < take; ++i)
                if (p[i] == ' ') blank = i;
            if (blank) take = blank;
        }
        Text_Format(lines[n++], 160, "%.*s", int(take), p);
        p += take;
    }
    return n;
}

// Opens the chooser or the viewer and preselects the room's map. An open dialog is closed first,
// which releases its resources and gives the new one an empty filter.
void Multiplayer_OpenMapDialog(int choosing)
{
    Multiplayer_CloseMapDialog();
    const char *path = choosing ? kChooseGui : kViewGui;
    if (const int opened = GUIRuntime_Open(&s.dialog, path, &s.runtime); opened != 0) {
        // Only the result -1 is reported; other failures end the opening quietly.
        if (opened == -1) std::fprintf(stderr, "Multiplayer: failed to load %s\n", path);
        s = MapChooserState{};
        s.selected = -1;
        return;
    }
    s.dialogLoaded = 1;
    s.choosing = choosing ? 1 : 0;
    Translate_Dialog(Multiplayer_Translations(), &s.dialog);
    FindScrollWidgets();
    // These widgets are hidden because Draw paints the rows and the text itself. RowHeight still
    // takes the height of the hidden entry template.
    for (const char *hidden : {"MapNameEntryTemplate", "MapName", "LineTemplate", "TextLine"})
        GUIRuntime_SetVisibleByName(s.runtime, hidden, 0);
    // A list that cannot be built counts as empty, and the dialog opens without maps.
    if (MapList_Build(&s.list, Multiplayer_Translations()) != 0) s.list.entryCount = 0;
    s.font = Font_Load(kFont, UI_GetPixelFormat());
    // The first map is selected when the room's map is not in the list.
    int pre = 0;
    const MatchSession *session = Match_GetSession();
    for (int i = 0; session && i < s.list.entryCount; ++i)
        if (Text_EqualNoCase(s.list.entries[i].mapName, session->room.mapName)) {
            pre = i;
            break;
        }
    s.open = 1;
    s.selected = -1;
    if (s.list.entryCount > 0) Select(pre);
}

// Releases what the dialog holds and resets the state, with the held pointer buttons and the
// filter. Multiplayer_OpenMapDialog also calls it when nothing is open.
void Multiplayer_CloseMapDialog(void)
{
    FreePreview();
    if (s.runtime) GUIRuntime_Free(s.runtime);
    if (s.dialogLoaded) GUIDialog_Free(&s.dialog);
    MapList_Free(&s.list);
    Font_Free(s.font);
    s = MapChooserState{};
    s.selected = -1;
    // The reset leaves zeros, and 0 would name the first widget, so the indexes are set to -1.
    s.wList = s.wSlider = s.wThumb = s.wInc = s.wDec = -1;
}

int Multiplayer_MapDialogOpen(void) { return s.open; }

// Runs one frame: Escape, the thumb, presses in list and track, filter, wheel, keys and buttons,
// and draws last so that the changes show at once. It returns SCREEN_MULTIPLAYER in each case, as
// the dialog lies over that screen.
ScreenId Multiplayer_MapDialogFrame(AppContext *app)
{
    if (!s.open) return SCREEN_MULTIPLAYER;
    PointerButton mouse;
    Pointer_Read(app, INPUT_LEFT, &s.left, &mouse);
    const int x = mouse.x, y = mouse.y, left = mouse.down;
    const uint8_t *keys = app ? app->input.keys : nullptr;  // this frame's record
    const int focused = app && app->focused;
    // Escape closes without sending the choice. The raw key state counts only while the window has
    // the focus.
    if ((app && app->escapePressed) || (focused && keys && keys[SDL_SCANCODE_ESCAPE])) {
        Multiplayer_CloseMapDialog();
        return SCREEN_MULTIPLAYER;
    }
    const int pressed = mouse.pressed;
    const MapRect list = ListRect();
    GUIWidget *track = Widget(s.wSlider), *thumb = Widget(s.wThumb);
    if (track && thumb) {
        GUIRect frame;
        if (GUIRuntime_GetFrameRect(s.runtime, s.wThumb, &frame) != 0) frame = {thumb->x, thumb->y, thumb->w, thumb->h};
        if (pressed && Inside({frame.x, frame.y, frame.w, frame.h}, x, y)) {
            s.dragging = 1;
            s.grab = y - thumb->y;
        }
        // Letting go ends the drag wherever the pointer is, not just over the thumb.
        if (!left) s.dragging = 0;
        const int travel = track->h - std::max(1, thumb->h), m = MaxScroll();
        if (s.dragging && travel > 0 && m > 0) {
            const int p = std::clamp(y - s.grab - track->y, 0, travel);
            // Turns pixels into rows, rounded to the nearest: with travel 180 and 15 rows to
            // scroll, p 100 gives 8 and p 103 gives 9.
            s.scroll = (p * m + travel / 2) / travel;
            ClampScroll();
            // The thumb follows the pointer by pixels, even between two row positions.
            thumb->y = track->y + p;
        }
    }
    if (pressed && !s.dragging) {
        if (Inside(list, x, y)) {
            const int pos = (y - list.y) / RowHeight() + s.scroll;
            // The empty space below the last row gives a position past visibleCount and selects
            // nothing.
            if (pos >= 0 && pos < s.list.visibleCount) Select(s.list.visible[pos]);
        } else if (track && thumb && Inside(RectOf(track), x, y)) {
            // A press on the track above the thumb goes one page up, one below it a page down.
            s.scroll += y < thumb->y ? -VisibleRows() : VisibleRows();
            ClampScroll();
        }
    }
    Multiplayer_HandleStartPick(x, y, left);
    if (s.choosing) {
        PointerButton right;
        Pointer_Read(app, INPUT_RIGHT, &s.right, &right);
        MapRect rects[4];
        InfoFilterRects(rects);
        int changed = 0;
        // A left click steps a filter forwards and a right click steps it back.
        if (mouse.released) changed |= MapList_HandleFilterClick(&s.list, rects, x, y, 1);
        if (right.released) changed |= MapList_HandleFilterClick(&s.list, rects, right.x, right.y, -1);
        const int backHeld = focused && keys && keys[SDL_SCANCODE_BACKSPACE];
        const int backspace = Lobby_KeyWentDown(backHeld, &s.prevBackspace, app && app->backspacePressed);
        if (app) changed |= MapList_HandleTyping(&s.list, app, backspace);
        if (changed) ScrollToSelection();
    }
    if (app && app->wheel && (Inside(list, x, y) || (track && Inside(RectOf(track), x, y)))) {
        s.scroll -= app->wheel;
        ClampScroll();
    }
    if (app && s.list.visibleCount > 0) {
        // The keys get a copy of scroll. Select sets s.scroll by its own rule, so the value from
        // MapList_HandleKeys is stored after it; otherwise a page key would not move the list by a
        // page.
        int32_t scroll = s.scroll;
        const int pos = MapList_HandleKeys(&s.list, app, MapList_VisibleIndexOf(&s.list, s.selected), VisibleRows(), &scroll);
        if (pos >= 0) {
            Select(s.list.visible[pos]);
            s.scroll = scroll;
            ClampScroll();
        }
    }
    char name[GUI_NAME_SIZE] = "";
    int index = -1;
    // The runtime is asked before the drag test, so it sees the button's state during a drag as
    // well; only the resulting click is dropped. Once Click has closed the dialog there is no
    // runtime left to draw, hence the return.
    if (GUIRuntime_ClickEx(s.runtime, x, y, left, name, sizeof name, &index) && !s.dragging && Click(name, index))
        return SCREEN_MULTIPLAYER;
    PlaceThumb();
    Draw(app);
    return SCREEN_MULTIPLAYER;
}

// Gives the drawn picture's rectangle and the map's size, which together turn a canvas point into
// a start position. The outputs are left alone when it returns 0.
int Multiplayer_PreviewGeometry(int *x, int *y, int *w, int *h, int *mapW, int *mapH)
{
    if (!s.open || s.previewRect.w <= 0 || s.previewRect.h <= 0) return 0;
    *x = s.previewRect.x, *y = s.previewRect.y, *w = s.previewRect.w, *h = s.previewRect.h;
    MapExtent(mapW, mapH);
    return 1;
}

int Multiplayer_PreviewShowsRoomMap(void)
{
    const MatchSession *session = Match_GetSession();
    return s.open && s.previewName[0] && session && Text_EqualNoCase(session->room.mapName, s.previewName);
}

// ---- What tests look at ----

int Multiplayer_MapDialogSelected(void) { return s.selected; }
int Multiplayer_MapDialogEntryCount(void) { return s.list.entryCount; }
int Multiplayer_MapDialogVisibleCount(void) { return s.list.visibleCount; }
const char *Multiplayer_MapDialogEntryName(int entry)
{
    return entry >= 0 && entry < s.list.entryCount ? s.list.entries[entry].mapName : "";
}
void Multiplayer_MapDialogSelect(int entry) { Select(entry); }
// Clicks the first widget with this name. The index matters for the scroll buttons alone; OK and
// Cancel go by name, even with index -1.
void Multiplayer_MapDialogClick(const char *widgetName)
{
    const int n = s.runtime ? GUIRuntime_WidgetCount(s.runtime) : 0;
    int index = -1;
    for (int i = 0; i < n && index < 0; ++i)
        if (Text_EqualNoCase(GUIRuntime_GetWidget(s.runtime, i)->name, widgetName)) index = i;
    Click(widgetName, index);
}

// Filters and scrolls as typing the text would.
void Multiplayer_MapDialogSetSearch(const char *text)
{
    Text_Copy(s.list.filter.search, sizeof s.list.filter.search, text);
    s.list.visibleCount = MapList_Filter(s.list.entries, s.list.entryCount, &s.list.filter, s.list.visible);
    ScrollToSelection();
}

const char *Multiplayer_MapDialogDescriptionLine(int line)
{
    // Static, because the returned line points into it; the next call overwrites it.
    static char lines[64][160];
    const GUIWidget *w = Named("MapInfo");
    const int n = Multiplayer_BreakDescription(s.description, w ? w->w : 0, lines, 64);
    return line >= 0 && line < n ? lines[line] : "";
}

int Multiplayer_MapDialogDescriptionLines(void)
{
    char lines[64][160];
    const GUIWidget *w = Named("MapInfo");
    return Multiplayer_BreakDescription(s.description, w ? w->w : 0, lines, 64);
}

void Multiplayer_MapDialogFilterRects(int width, int rects[4][4])
{
    MapRect r[4];
    // The layout of the live filter line, with its origin at 0.
    FilterRects(0, 0, width, r);
    for (int i = 0; i < 4; ++i) {
        rects[i][0] = r[i].x;
        rects[i][1] = r[i].y;
        rects[i][2] = r[i].w;
        rects[i][3] = r[i].h;
    }
}
