/*
 * Shows the result of a battle and turns the player's choice into the next screen. EndScreen_Open
 * copies what it needs from the world into s_end, so later frames and presses do not read the
 * battle. Label texts are blanked in the GUI runtime and kept in savedTexts, because Draw paints
 * them itself with its own fonts on top of the runtime's picture. EndScreen_Frame returns
 * SCREEN_IN_GAME until a click or key has chosen a button, then keeps returning that choice.
 * EndScreen_Close frees everything and resets s_end, and Open calls it first.
 */
#include "ingame/end_screen.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "base/platform.h"
#include "battle/save_list.h"
#include "core/mem.h"
#include "core/text.h"
#include "data/canvas.h"
#include "data/font.h"
#include "data/sprite.h"
#include "data/vfs.h"
#include "gui/dialog.h"
#include "gui/pointer.h"
#include "gui/runtime.h"
#include "gui/translate.h"
#include "ingame/ingame_links.h"
#include "ingame/replay_control.h"
#include "media/soundclass.h"
#include "units/hostility.h"
#include "units/unit_table.h"
#include "world/sides.h"
#include "world/world.h"

namespace {

// The order has to match the FIELD_ constants, and from "UnitsBuilt" on also the order of
// EndScreenRow::values.
const char *const kRowFields[END_SCREEN_ROW_FIELDS] = {"Logo", "PlayerName", "UnitsBuilt", "Kills",
                                                       "Losses", "Time", "Score"};
// The five values follow from FIELD_VALUES on: the time is values[3] and so field 2 + 3 = 5.
enum { FIELD_LOGO, FIELD_NAME, FIELD_VALUES };
constexpr int kPanelType = 9;

// One seat's line in the table. panel and field hold widget indices into the dialog, -1 where the
// dialog has no such widget. The row owns logo, which stays null when no picture could be loaded.
struct EndScreenRow {
    int32_t panel;
    int32_t field[END_SCREEN_ROW_FIELDS];
    uint8_t shown;
    char name[64];
    char values[5][16];
    uint32_t *logo;
    int32_t logoW, logoH;
};

struct EndScreenState {
    uint8_t open;
    GUIDialog dialog;
    GUIRuntime *runtime;
    char path[128];
    Font *rowFont, *boldFont, *lombardic, *decorative;
    char enterButton[32], escapeButton[32];
    char lastSound[64];
    // SCREEN_IN_GAME means that nothing has been chosen yet.
    ScreenId result;
    uint8_t enterHeld, escapeHeld;
    // One text per widget, at the widget's own index. When the allocation fails savedCount is 0,
    // and the loops over the labels do nothing.
    char (*savedTexts)[128];
    int32_t savedCount;
    // Why the battle could not be set up, whole, and the line it stands in
    // (-1 none): drawn wrapped to that line's width.
    char setupReason[sizeof(GameWorld::setupError)];
    int32_t reasonLine = -1;
    EndScreenRow rows[END_SCREEN_ROWS];
    // What a press needs of the battle.
    uint8_t mission, won;
    // The left button's press seen here: the battle may end during a click,
    // whose release is no click on the end screen.
    PointerHold left;
};

EndScreenState s_end;

// Read through a pointer so that EndScreen_SetKeyReader can put another key source in its place.
int (*s_isDown)(int) = Platform_KeyHeld;

// A side's short name in lower case, "slv" when it has none.
void ShortName(int side, bool lower, char *out, size_t size)
{
    const SideRecord *record = Sides_Get(side);
    Text_Copy(out, size, record && record->namePrefix[0] ? record->namePrefix : "SLV");
    // Only the victory dialog's path asks for lower case; the logo sequence keeps the record's
    // spelling.
    for (char *p = out; lower && *p; ++p) *p = char(Text_FoldChar(*p));
}

bool IsMission(const GameWorld *world)
{
    // Either conditions or placements make the battle a mission, which decides where "Proceed"
    // leads.
    return world->mission.conditionCount > 0 || world->mission.placementCount > 0;
}

// The pair list "Enter#Proceed#Esc#MainMenu": a key word, then its button.
void ReadKeyHints(const char *help)
{
    // Splitting writes terminators into the text, so it works on a copy. words points into that
    // copy and is valid only in this function.
    char copy[GUI_HELP_SIZE];
    Text_Copy(copy, sizeof copy, help);
    char *words[GUI_HELP_SIZE / 2];
    int count = 0;
    // A leading '#' is skipped, as it would otherwise yield an empty first word and shift all the
    // pairs. The list above splits into four words and gives enterButton "Proceed" and
    // escapeButton "MainMenu".
    for (char *p = copy[0] == '#' ? copy + 1 : copy; p && count < int(std::size(words));) {
        words[count++] = p;
        char *mark = std::strchr(p, '#');
        if (mark) *mark = 0;
        p = mark ? mark + 1 : nullptr;
    }
    // A last word without a partner is ignored.
    for (int i = 0; i + 1 < count; i += 2) {
        if (Text_EqualNoCase(words[i], "Enter")) Text_Copy(s_end.enterButton, sizeof s_end.enterButton, words[i + 1]);
        else if (Text_EqualNoCase(words[i], "Esc"))
            Text_Copy(s_end.escapeButton, sizeof s_end.escapeButton, words[i + 1]);
    }
}

// Relies on the order of the widgets: a panel named "0" to "7" starts a row, and the field labels
// after it belong to that row. For panel "2" followed by the labels "Logo" and "Kills", rows[2]
// gets fields 0 and 3.
void FindRows()
{
    int current = -1;
    for (EndScreenRow &row : s_end.rows) {
        row.panel = -1;
        for (int32_t &f : row.field) f = -1;
    }
    for (int i = 0; i < s_end.dialog.count; ++i) {
        const GUIWidget &w = s_end.dialog.widgets[i];
        if (w.type == kPanelType && w.name[0] >= '0' && w.name[0] <= '7' && w.name[1] == 0) {
            current = w.name[0] - '0';
            s_end.rows[current].panel = i;
            continue;
        }
        if (w.type != GUI_TYPE_LABEL || current < 0) continue;
        int field = -1;
        for (int f = 0; f < END_SCREEN_ROW_FIELDS; ++f)
            if (Text_EqualNoCase(w.name, kRowFields[f])) field = f;
        // A label with an unknown name ends the row, so a later label that happens to be called
        // "Score" is not taken for one of its fields. Widgets of other types in between do not end
        // it.
        if (field < 0) current = -1;
        else s_end.rows[current].field[field] = i;
    }
}

// The first of anims/<name> and data/anims/<name> that exists; 0 when
// neither does.
bool FindAnim(const char *name, char *out, size_t size)
{
    for (const char *folder : {"anims/", "data/anims/"}) {
        Text_Format(out, size, "%s%s", folder, name);
        if (VFS_Exists(out) == 0) return true;  // 0 when it exists
    }
    return false;
}

// The sprites and their palette are looked up each on its own: a mod may
// bring one of them in the other folder.
PxaFile *OpenLogos(uint32_t palette[256])
{
    char pxa[64], pcx[64];
    if (!FindAnim("teamlogos.pxa", pxa, sizeof pxa)) return nullptr;
    const bool havePalette = FindAnim("teamlogos.pcx", pcx, sizeof pcx);
    PxaFile *file = nullptr;
    // When the palette file is missing a null path is passed, because pcx then holds only the last
    // path that was tried.
    if (UI_LoadPXAWithPalette(pxa, havePalette ? pcx : nullptr, &file, palette) == 0) return file;
    return nullptr;
}

// Each early return leaves row.logo null, and Draw then shows the row without a picture.
void LoadLogo(PxaFile *logos, const uint32_t palette[256], UIArtBudget *budget, const LineupSlot &slot,
              EndScreenRow &row)
{
    if (!logos) return;
    char sequence[32];
    // The name is limited to 16 bytes with its terminator, so adding "team" always fits into the
    // 32.
    ShortName(slot.side, false, sequence, 16);
    std::strcat(sequence, "team");
    const int32_t offset = Pxa_FindSequence(logos, sequence);
    if (offset < 0) return;
    const int frames = Pxa_SequenceFrameCount(logos, offset);
    // Sequences of 12 or more frames have the colours starting at frame 2: colour 3 picks frame 5
    // there, but frame 3 in a sequence of 10.
    const int index = slot.colour + (frames >= 12 ? 2 : 0);
    PxaFrame frame{};
    if (index < 0 || index >= frames || Pxa_GetFrame(logos, offset, index, &frame) != 0) return;
    // The budget is asked before decoding, so a refused picture is never decoded.
    if (UI_ArtBudgetTake(budget, frame.width, frame.height, sequence) != 0) return;
    row.logo = Pxa_DecodeFrameRGBA(logos, &frame, palette);
    if (!row.logo) return;
    row.logoW = frame.width;
    row.logoH = frame.height;
}

void FillRows(const GameWorld *world)
{
    uint32_t palette[256] = {};
    PxaFile *logos = OpenLogos(palette);
    UIArtBudget budget;
    UI_ArtBudgetInit(&budget, "EndScreen", "teamlogos.pxa");
    for (int n = 0; n < END_SCREEN_ROWS; ++n) {
        EndScreenRow &row = s_end.rows[n];
        const LineupSlot &slot = world->lineup.slots[n];
        // Lineup slots count from 0 and tallies by seat from 1: slot 0 belongs to seatTallies[1].
        const SeatTally &tally = world->seatTallies[n + 1];
        // An occupied seat that never built a unit is left out of the table.
        row.shown = slot.kind != LINEUP_EMPTY && tally.unitsBuilt > 0;
        // The runtime must not draw these labels, since Draw writes the row's own texts in their
        // places.
        for (int f = 0; f < END_SCREEN_ROW_FIELDS; ++f) GUIRuntime_SetText(s_end.runtime, row.field[f], "");
        if (!row.shown) {
            GUIRuntime_SetVisible(s_end.runtime, row.panel, 0);
            for (int32_t f : row.field) GUIRuntime_SetVisible(s_end.runtime, f, 0);
            continue;
        }
        Text_Copy(row.name, sizeof row.name, slot.name[0] ? slot.name : "Player");
        // The 0 only keeps the place of the time, whose text replaces it just below.
        const int32_t numbers[5] = {tally.unitsBuilt, tally.kills, tally.losses, 0, tally.score};
        for (int v = 0; v < 5; ++v) Text_Format(row.values[v], sizeof row.values[v], "%d", int(numbers[v]));
        // Negative ticks become 0 first; the unsigned conversion would turn them into a huge time.
        BattleSave_FormatTicks(uint32_t(tally.lastTickAlive > 0 ? tally.lastTickAlive : 0), 60, row.values[3],
                               sizeof row.values[3]);
        LoadLogo(logos, palette, &budget, slot, row);
    }
    Pxa_Close(logos);
}

// Who won, for the "Winner" line: the players of the winning team, or the
// local player after a won mission. Empty when nobody won or it is unknown.
void WinnerText(const GameWorld *world, char *out, size_t size)
{
    out[0] = '\0';
    const int local = Units_GetLocalPlayer();
    int listed = 0;
    for (int n = 0; n < END_SCREEN_ROWS; ++n) {
        const LineupSlot &slot = world->lineup.slots[n];
        if (slot.kind == LINEUP_EMPTY) continue;
        // A winning team decides when there is one. Without it only the local seat can be listed,
        // and only for an outcome of 1 or more.
        const bool winner = world->winnerTeam != 0 ? Units_GetPlayerTeam(n + 1) == world->winnerTeam
                                                   : world->outcome >= 1 && local == n + 1;
        if (!winner) continue;
        const size_t used = std::strlen(out);
        Text_Format(out + used, size - used, "%s%s", listed ? ", " : "", slot.name[0] ? slot.name : "Player");
        ++listed;
    }
    const size_t used = std::strlen(out);
    // One name reads "Red wins", several read "Red, Blue win"; with none the text stays empty.
    if (listed) Text_Copy(out + used, size - used, listed > 1 ? " win" : " wins");
}

// Centred in the widget (2 pixels in from the left for alignment 1),
// vertically by the ink of the text.
void DrawText(const GUIWidget &w, const Font *font, const char *text)
{
    SDL_Surface *canvas = UI_GetCanvasSurface();
    if (!canvas || !font || !text || !text[0]) return;
    // A text 50 wide in a widget 80 wide at x 100 starts at 100 + 15 = 115.
    const int x = w.textFlags == GUI_TEXT_LEFT ? w.x + 2 : w.x + (w.w - Font_TextWidth(font, text)) / 2;
    int top = 0, bottom = 0;
    // A text without ink is placed by the font's line height, with top still 0.
    if (!Font_InkExtent(font, text, &top, &bottom)) bottom = Font_LineHeight(font);
    // The ink begins top pixels below the drawing position, so top is taken off again. In a widget
    // 20 high, ink from 3 to 13 gives (20 - 10) / 2 - 3 = 2, and the ink covers 5 to 15.
    Font_DrawText(font, canvas, x, w.y + (w.h - (bottom - top)) / 2 - top, text);
}

bool IsRowWidget(int index)
{
    // Relies on FindRows having run. The panels are not compared, only the field labels.
    for (const EndScreenRow &row : s_end.rows)
        for (int32_t f : row.field)
            if (f == index) return true;
    return false;
}

// A battle that could not be set up was neither won nor lost: the defeat
// dialog's title (its first label with a text) reads the outcome's word
// instead, and the "Winner" line says why, in the log's words.
void ShowSetupError(const GameWorld *world)
{
    // Runs after the dialog's texts have been saved, since it changes those copies and not the
    // widgets.
    if (!s_end.savedTexts) return;
    for (int i = 0; i < s_end.savedCount; ++i) {
        if (s_end.dialog.widgets[i].type != GUI_TYPE_LABEL || IsRowWidget(i) || !s_end.savedTexts[i][0]) continue;
        Text_Copy(s_end.savedTexts[i], 128, world->outcomeText[0] ? world->outcomeText : "Setup Error");
        break;
    }
    const GUIWidget *line = GUIDialog_FindWidget(&s_end.dialog, "Winner");
    if (!line || line - s_end.dialog.widgets >= s_end.savedCount) return;
    // Draw compares this index to choose the wrapped reason over the plain text. Clearing the
    // saved text also removes whatever WinnerText put there.
    s_end.reasonLine = int32_t(line - s_end.dialog.widgets);
    s_end.savedTexts[s_end.reasonLine][0] = '\0';
    Text_Copy(s_end.setupReason, sizeof s_end.setupReason, world->setupError);
    // The cast matters: std::toupper is undefined for the negative values a plain char can have.
    s_end.setupReason[0] = char(std::toupper(static_cast<unsigned char>(s_end.setupReason[0])));
}

// The reason broken to its line's width, the lines together centred on it.
void DrawReason(const GUIWidget &w, const Font *font)
{
    if (!font || !s_end.setupReason[0]) return;
    // Twice the size of the reason leaves room for the line breaks that wrapping adds.
    char wrapped[2 * sizeof s_end.setupReason];
    // Four pixels less than the widget leave 2 on each side, the same inset DrawText uses for
    // left-aligned text.
    GUIRuntime_WrapText(font, s_end.setupReason, w.w - 4, wrapped, sizeof wrapped);
    const int lines = GUIRuntime_LineCount(wrapped), lineH = Font_LineHeight(font);
    GUIWidget one = w;
    one.h = lineH;
    // Three lines of 16 in a widget 60 high start (60 - 48) / 2 = 6 pixels below its top.
    one.y = w.y + (w.h - lines * lineH) / 2;
    for (char *line = wrapped; line; one.y += lineH) {
        // Each break becomes a terminator, so DrawText sees one line at a time; the last line has
        // no break and ends the loop.
        char *next = std::strchr(line, '\n');
        if (next) *next++ = '\0';
        DrawText(one, font, line);
        line = next;
    }
}

void Draw()
{
    // The runtime goes first, as the logos and texts are painted over its widgets.
    GUIRuntime_Draw(s_end.runtime);
    SDL_Surface *canvas = UI_GetCanvasSurface();
    for (const EndScreenRow &row : s_end.rows) {
        if (!row.shown) continue;
        if (row.logo && row.field[FIELD_LOGO] >= 0 && canvas) {
            const GUIWidget &w = s_end.dialog.widgets[row.field[FIELD_LOGO]];
            const GUIRect rect{w.x, w.y, w.w, w.h};
            GUIRuntime_BlitScaled(canvas, &rect, row.logo, row.logoW, row.logoH, -1);
        }
        if (row.field[FIELD_NAME] >= 0) DrawText(s_end.dialog.widgets[row.field[FIELD_NAME]], s_end.rowFont, row.name);
        for (int v = 0; v < 5; ++v)
            if (row.field[FIELD_VALUES + v] >= 0)
                DrawText(s_end.dialog.widgets[row.field[FIELD_VALUES + v]], s_end.rowFont, row.values[v]);
    }
    // Bounded by savedCount as well, since only that many texts were kept. Row labels are skipped
    // because the loop above has drawn them.
    for (int i = 0; i < s_end.dialog.count && i < s_end.savedCount; ++i) {
        const GUIWidget &w = s_end.dialog.widgets[i];
        if (w.type != GUI_TYPE_LABEL || IsRowWidget(i) || GUIRuntime_IsHidden(s_end.runtime, i)) continue;
        const Font *font = s_end.lombardic;
        // The widget's font name picks the font: "decorativesm" alone or with an extension, then
        // any name containing "100b" for bold, and lombardic for the rest.
        if (Text_EqualNoCase(w.fontName, "decorativesm") || Text_StartsWithNoCase(w.fontName, "decorativesm."))
            font = s_end.decorative;
        else if (std::strstr(w.fontName, "100b")) font = s_end.boldFont;
        if (i == s_end.reasonLine) DrawReason(w, font);
        else DrawText(w, font, s_end.savedTexts[i]);
    }
    const GUIWidget *hovered = GUIRuntime_GetHovered(s_end.runtime);
    const GUIWidget *help = GUIDialog_FindWidget(&s_end.dialog, "HelpText");
    if (canvas && hovered && hovered->help[0] && help && s_end.boldFont)
        GUIRuntime_DrawHelpLine(canvas, s_end.boldFont, GUIRect{help->x, help->y, help->w, help->h}, hovered->help);
}

}  // namespace

int EndScreen_Open(AppContext *app, GameWorld *world)
{
    (void)app;
    // Frees what an earlier screen still holds, so opening twice in a row does not leak.
    EndScreen_Close();
    s_end.result = SCREEN_IN_GAME;
    if (!world) return -1;
    // An outcome below 1 takes the defeat dialog, whatever the local player's side.
    if (world->outcome < 1) {
        Text_Copy(s_end.path, sizeof s_end.path, "data/guis/defeat.gui");
    } else {
        const int local = Units_GetLocalPlayer();
        char name[16];
        // A local player outside 1 to 8 has no lineup slot, so side -1 is passed instead of
        // indexing with it.
        ShortName(local >= 1 && local <= 8 ? world->lineup.slots[local - 1].side : -1, true, name, sizeof name);
        Text_Format(s_end.path, sizeof s_end.path, "data/guis/victory%s.gui", name);
    }
    if (GUIDialog_Load(&s_end.dialog, s_end.path) != 0) {
        std::fprintf(stderr, "EndScreen: failed to load %s\n", s_end.path);
        EndScreen_Close();
        return -1;
    }
    s_end.runtime = GUIRuntime_Create(&s_end.dialog);
    if (!s_end.runtime) {
        EndScreen_Close();
        return -1;
    }
    s_end.result = SCREEN_IN_GAME;
    // Without a pixel format the fonts stay null, and DrawText and DrawReason then draw nothing.
    if (const SDL_PixelFormat *format = UI_GetPixelFormat()) {
        s_end.rowFont = Font_Load("data/fonts/b_times new roman (100)", format);
        s_end.boldFont = Font_Load("data/fonts/b_times new roman (100b)", format);
        s_end.lombardic = Font_Load("data/fonts/lombardic (cd)", format);
        s_end.decorative = Font_Load("data/fonts/decorativesm", format);
    }
    ReadKeyHints(s_end.dialog.root.help);
    // Has to come before FillRows, which reaches the labels through the indices found here.
    FindRows();
    s_end.mission = IsMission(world) ? 1 : 0;
    s_end.won = world->outcome >= 1 ? 1 : 0;
    FillRows(world);
    // Outside a mission "Proceed" leads to the skirmish lobby, so its help text is replaced to say
    // so.
    if (GUIWidget *proceed = GUIDialog_FindWidget(&s_end.dialog, "Proceed"); proceed && !s_end.mission) {
        char text[GUI_HELP_SIZE];
        Translate_Message("SKIRMISH_BATTLE_ROOM", text, sizeof text);
        Text_Copy(proceed->help, sizeof proceed->help, text);
    }
    s_end.savedCount = s_end.dialog.count;
    s_end.savedTexts =
        static_cast<char (*)[128]>(Mem_Calloc(size_t(s_end.savedCount > 0 ? s_end.savedCount : 1), 128));
    for (int i = 0; i < s_end.dialog.count; ++i) {
        // Copied before the label is blanked, so that Draw still has the text to paint.
        if (s_end.savedTexts) Text_Copy(s_end.savedTexts[i], 128, s_end.dialog.widgets[i].text);
        if (s_end.dialog.widgets[i].type == GUI_TYPE_LABEL) GUIRuntime_SetText(s_end.runtime, i, "");
    }
    if (!s_end.savedTexts) s_end.savedCount = 0;
    // Comes after the copying loop, which would otherwise put the dialog's own text back over the
    // winner's names.
    if (const GUIWidget *line = GUIDialog_FindWidget(&s_end.dialog, "Winner"); line && s_end.savedTexts &&
                                                                            line - s_end.dialog.widgets < s_end.savedCount)
        WinnerText(world, s_end.savedTexts[line - s_end.dialog.widgets], 128);
    // Comes last of the text changes, because it replaces the "Winner" line just written.
    if (world->setupError[0]) ShowSetupError(world);
    s_end.open = 1;
    return 0;
}

int EndScreen_IsOpen(void) { return s_end.open; }

ScreenId EndScreen_Frame(AppContext *app, GameWorld *)
{
    if (!s_end.open) return SCREEN_MAIN_MENU;
    // Once a choice is made no further input is read. This keeps a mission's "Proceed" from
    // advancing the story again on the next frame.
    if (s_end.result != SCREEN_IN_GAME) return s_end.result;
    int x = -1, y = -1;
    const int down = Pointer_DialogButton(app, &s_end.left, &x, &y);
    char clicked[GUI_NAME_SIZE] = "";
    GUIRuntime_Click(s_end.runtime, x, y, down, clicked, sizeof clicked);
    const bool enter = s_isDown(SDL_SCANCODE_RETURN) || s_isDown(SDL_SCANCODE_KP_ENTER);
    const bool escape = s_isDown(SDL_SCANCODE_ESCAPE);
    const char *key = nullptr;
    if (enter && !s_end.enterHeld && s_end.enterButton[0]) key = s_end.enterButton;
    // Tested after Enter, so Escape wins when both go down in the same frame.
    if (escape && !s_end.escapeHeld && s_end.escapeButton[0]) key = s_end.escapeButton;
    s_end.enterHeld = enter;
    s_end.escapeHeld = escape;
    Draw();
    // A click takes precedence over a key pressed in the same frame.
    const char *chosen = clicked[0] ? clicked : key;
    if (chosen) s_end.result = EndScreen_Press(chosen);
    return s_end.result;
}

// Plays the button's sound and returns the screen it leads to, with SCREEN_IN_GAME meaning stay.
// It does not store the result; EndScreen_Frame does that. A "Proceed" in a mission advances the
// story on each call.
ScreenId EndScreen_Press(const char *buttonName)
{
    const GUIWidget *widget = buttonName ? GUIDialog_FindWidget(&s_end.dialog, buttonName) : nullptr;
    if (!s_end.open || !widget) return SCREEN_IN_GAME;
    if (widget->sound[0]) {
        Text_Copy(s_end.lastSound, sizeof s_end.lastSound, widget->sound);
        Sound_PlayNameDefault(s_end.lastSound);
    }
    if (Text_EqualNoCase(buttonName, "MainMenu")) return SCREEN_MAIN_MENU;
    if (!Text_EqualNoCase(buttonName, "Proceed")) return SCREEN_IN_GAME;
    if (!s_end.mission) return SCREEN_SKIRMISH_LOBBY;
    const InGameLinks &links = InGame_Links();
    if (!s_end.won) {
        links.storyAdvanceChapter(0);
        return SCREEN_CAMPAIGN;
    }
    links.storyAdvanceChapter(1);
    char movie[256] = "";
    if (links.storyMoviePath("Post", movie, sizeof movie) && movie[0]) {
        // The campaign screen is handed over along with the movie, while this press itself leads
        // to the movie screen.
        links.creditsSetMovie(movie, SCREEN_CAMPAIGN);
        return SCREEN_MOVIE;
    }
    return SCREEN_CAMPAIGN;
}

void EndScreen_Close(void)
{
    for (EndScreenRow &row : s_end.rows) Mem_Free(row.logo);
    Mem_Free(s_end.savedTexts);
    // The runtime was created from the dialog, so it is released before the dialog.
    GUIRuntime_Free(s_end.runtime);
    GUIDialog_Free(&s_end.dialog);
    Font_Free(s_end.rowFont);
    Font_Free(s_end.boldFont);
    Font_Free(s_end.lombardic);
    Font_Free(s_end.decorative);
    // Resets the pointers to null, so that a second close frees nothing twice, and reasonLine to
    // -1. The dialog path, the key hints and the last sound are cleared as well.
    s_end = EndScreenState{};
}

const char *EndScreen_DialogPath(void) { return s_end.path; }

// Returns 0 and fills out, or -1 with out untouched when the screen is closed, the row is out of
// range or out is null. A row without a logo reports the size 0 by 0.
int EndScreen_GetRow(int row, EndScreenRowView *out)
{
    if (!s_end.open || row < 0 || row >= END_SCREEN_ROWS || !out) return -1;
    const EndScreenRow &r = s_end.rows[row];
    *out = EndScreenRowView{r.shown, r.name, {r.values[0], r.values[1], r.values[2], r.values[3], r.values[4]},
                            r.logo ? r.logoW : 0, r.logo ? r.logoH : 0};
    return 0;
}

const char *EndScreen_EnterButton(void) { return s_end.enterButton; }
const char *EndScreen_EscapeButton(void) { return s_end.escapeButton; }
const char *EndScreen_LastSound(void) { return s_end.lastSound; }

const char *EndScreen_WidgetHelp(const char *name)
{
    // A closed screen, a null name and an unknown widget all give an empty text and not null.
    const GUIWidget *w = s_end.open && name ? GUIDialog_FindWidget(&s_end.dialog, name) : nullptr;
    return w ? w->help : "";
}

// Null puts Platform_KeyHeld back. EndScreen_Close does not reset the reader, as it lies outside
// s_end.
void EndScreen_SetKeyReader(int (*isDown)(int scancode)) { s_isDown = isDown ? isDown : Platform_KeyHeld; }
