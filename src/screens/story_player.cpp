// The campaign screen's player dialog: the player's name and, with more
// than one book, the book to play.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/platform.h"
#include "core/text.h"
#include "data/canvas.h"
#include "data/font.h"
#include "gui/pointer.h"
#include "ingame/ingame_links.h"
#include "screens/story_internal.h"

namespace {

constexpr const char *kWithCampaigns = "data/guis/playercampaigndialogue.gui";
constexpr const char *kPlayerOnly = "data/guis/playerdialogue.gui";
constexpr const char *kFont = "data/fonts/b_times new roman (100)";

// The edited name and the selection stay provisional here until OK copies them into g_story, so
// Cancel and Escape only have to drop this record. The four widget indexes are -1 when the dialog
// has no such widget.
struct PlayerDialog {
    int open;
    int withCampaigns;
    GUIDialog dialog;
    GUIRuntime *runtime;
    Font *font;
    int list, up, down, edit;
    int scroll;
    int selection;
    char name[STORY_PLAYER_NAME_SIZE];
};

PlayerDialog s_player;

int IndexOf(const char *name)
{
    for (int i = 0; i < s_player.dialog.count; ++i)
        if (Text_EqualNoCase(s_player.dialog.widgets[i].name, name)) return i;
    return -1;
}

// Turns the -1 of a failed lookup into a null pointer, so callers test the pointer and skip an
// absent widget.
const GUIWidget *At(int index) { return index >= 0 ? &s_player.dialog.widgets[index] : nullptr; }

// The list's arrow: a widget of that name beside the list's right edge.
int FindArrow(const char *name)
{
    const GUIWidget *list = At(s_player.list);
    if (!list) return -1;
    // The sum is made in 64 bits so that extreme widget coordinates cannot overflow it.
    const int64_t right = int64_t(list->x) + list->w;
    for (int i = 0; i < s_player.dialog.count; ++i) {
        const GUIWidget &w = s_player.dialog.widgets[i];
        if (!Text_EqualNoCase(w.name, name)) continue;
        // Arrow names may occur more than once in a dialog, so position decides. With a list at x
        // 100 and 200 wide, an arrow must start at x 260..340, and no more than 4 pixels above or
        // below the list's span.
        if (w.x >= right - 40 && w.x <= right + 40 && w.y >= int64_t(list->y) - 4 &&
            w.y <= int64_t(list->y) + list->h + 4)
            return i;
    }
    return -1;
}

// The hidden template widget sets the row height, else it is 19. The result is always above 0,
// which the divisions in Rows and StoryPlayer_Frame rely on.
int RowHeight()
{
    const int t = IndexOf("ListCampaignTemplate");
    return t >= 0 && s_player.dialog.widgets[t].h > 0 ? s_player.dialog.widgets[t].h : 19;
}

// Counts whole rows only: a list 100 high with rows of 19 shows 5. At least 1 is returned, even
// for a list lower than one row.
int Rows()
{
    const GUIWidget *list = At(s_player.list);
    const int rows = list ? list->h / RowHeight() : 1;
    return rows > 0 ? rows : 1;
}

void Scroll(int delta)
{
    // With 12 books and 5 rows the scroll runs from 0 to 7; when all books fit, the upper bound is
    // 0 and the arrows do nothing.
    s_player.scroll = std::clamp(s_player.scroll + delta, 0, std::max(0, g_story.bookCount - Rows()));
}

// Paints back to front on one canvas: the book page, the dialog's widgets, then the rows and the
// name, which would be covered if they came earlier.
void Draw()
{
    Story_DrawBook(0);
    GUIRuntime_Draw(s_player.runtime);
    SDL_Surface *canvas = UI_GetCanvasSurface();
    if (!canvas || !s_player.font) return;
    if (const GUIWidget *list = At(s_player.list); list && s_player.withCampaigns) {
        const int rowH = RowHeight();
        for (int r = 0; r < Rows() && s_player.scroll + r < g_story.bookCount; ++r) {
            const int book = s_player.scroll + r;
            const int top = list->y + r * rowH;
            if (book == s_player.selection) {
                SDL_Rect bar = {list->x, top, list->w, rowH};
                SDL_FillRect(canvas, &bar, SDL_MapRGBA(canvas->format, 90, 70, 40, 255));
            }
            Font_DrawText(s_player.font, canvas, list->x + 10, top + 2, g_story.books[book].displayName);
        }
    }
    if (const GUIWidget *edit = At(s_player.edit)) {
        SDL_Rect box = {edit->x, edit->y, edit->w, edit->h};
        // The fill covers what the runtime drew in the edit field, so the name does not show
        // twice.
        SDL_FillRect(canvas, &box, SDL_MapRGBA(canvas->format, 16, 12, 8, 255));
        // Room for a name of 31 characters, the "_" that serves as cursor, and the terminator.
        char shown[STORY_PLAYER_NAME_SIZE + 2];
        Text_Format(shown, sizeof shown, "%s_", s_player.name);
        Font_DrawText(s_player.font, canvas, edit->x + 4, edit->y + 3, shown);
    }
}

}  // namespace

// Returns 0 with the dialog open, or -1 with everything released again. Closing first frees an
// earlier dialog and resets the record, so a second opening leaks nothing.
int StoryPlayer_Open(int withCampaigns)
{
    StoryPlayer_Close();
    const char *path = withCampaigns ? kWithCampaigns : kPlayerOnly;
    if (GUIDialog_Load(&s_player.dialog, path) != 0 || !(s_player.runtime = GUIRuntime_Create(&s_player.dialog))) {
        std::fprintf(stderr, "Story: failed to load %s\n", path);
        StoryPlayer_Close();
        return -1;
    }
    Translate_Dialog(&g_story.text, &s_player.dialog);
    // The font is optional: without it the dialog still opens and takes input, but Draw leaves out
    // the rows and the name.
    if (const SDL_PixelFormat *format = UI_GetPixelFormat()) s_player.font = Font_Load(kFont, format);
    s_player.withCampaigns = withCampaigns;
    s_player.list = IndexOf("CampaignList");
    s_player.edit = IndexOf("PlayerEditName");
    // FindArrow measures from the list's position, so s_player.list must be set before this.
    s_player.up = FindArrow("incbutton");
    s_player.down = FindArrow("decbutton");
    // Draw paints the rows and the name itself, so these placeholders are hidden;
    // ListCampaignTemplate is still measured by RowHeight.
    for (const char *hidden : {"ListCampaignTemplate", "CampaignName", "ListNameTemplate", "PlayerName"})
        GUIRuntime_SetVisibleByName(s_player.runtime, hidden, 0);
    Text_Copy(s_player.name, sizeof s_player.name, Story_PlayerName());
    if (s_player.edit >= 0) GUIRuntime_SetText(s_player.runtime, s_player.edit, s_player.name);
    s_player.selection = g_story.selected;
    s_player.open = 1;
    return 0;
}

int StoryPlayer_IsOpen(void) { return s_player.open; }

// Handles "OK" and "Cancel"; other names do nothing. After either one the dialog is closed, so a
// caller must check s_player.open before it uses the runtime again.
void StoryPlayer_Click(const char *name)
{
    if (!s_player.open || !name) return;
    if (Text_EqualNoCase(name, "OK")) {
        const InGameLinks &links = InGame_Links();
        links.setSetting("PlayerName", s_player.name);
        Text_Copy(g_story.playerName, sizeof g_story.playerName, s_player.name);
        // The selection can be out of range, since Story_PlayerDialogPress stores it unchecked;
        // the old book and chapter then stay.
        if (s_player.withCampaigns && s_player.selection >= 0 && s_player.selection < g_story.bookCount) {
            g_story.selected = s_player.selection;
            g_story.chapter = 0;
        }
        if (g_story.selected >= 0 && g_story.selected < g_story.bookCount)
            links.setSetting("FavoriteCampaign", g_story.books[g_story.selected].fileName);
        // Marks are kept per player and book, so both must already be in g_story when the progress
        // is loaded.
        Story_LoadProgress();
        links.saveSettings();
        // Closing comes last because it wipes the name and selection used above.
        StoryPlayer_Close();
        return;
    }
    if (Text_EqualNoCase(name, "Cancel")) StoryPlayer_Close();
}

void StoryPlayer_Frame(AppContext *app)
{
    if (!s_player.open) return;
    PointerButton mouse;
    Pointer_Read(app && app->focused ? app : nullptr, INPUT_LEFT, nullptr, &mouse);
    const int x = mouse.x, y = mouse.y, down = mouse.down;
    if (app && app->escapePressed) {
        StoryPlayer_Close();
        return;
    }
    // Backspace is handled before this frame's typed text and removes one byte; on an empty name
    // it does nothing.
    if (app && app->backspacePressed) {
        const size_t n = std::strlen(s_player.name);
        if (n > 0) s_player.name[n - 1] = 0;
    }
    for (int i = 0; app && i < app->textLen; ++i) {
        const size_t n = std::strlen(s_player.name);
        // The name holds at most 31 bytes; the rest of the typed text is dropped.
        if (n >= STORY_PLAYER_NAME_SIZE - 1) break;
        s_player.name[n] = app->text[i];
        s_player.name[n + 1] = 0;
    }
    if (const GUIWidget *list = At(s_player.list); list && mouse.pressed && x >= list->x &&
                                                  x < list->x + list->w && y >= list->y && y < list->y + list->h) {
        // With rows of 19 and a scroll of 3, a click 40 pixels below the list's top gives 40 / 19
        // = 2, plus 3, so book 5. A click under the last book keeps the selection.
        const int row = (y - list->y) / RowHeight() + s_player.scroll;
        if (row >= 0 && row < g_story.bookCount) s_player.selection = row;
    }
    char clicked[GUI_NAME_SIZE] = "";
    int index = -1;
    if (GUIRuntime_ClickEx(s_player.runtime, x, y, down, clicked, sizeof clicked, &index) && clicked[0]) {
        // The arrows are matched by index, not name, because FindArrow chose them by place. The
        // test for index >= 0 keeps an unknown index of -1 from matching an absent arrow.
        if (index >= 0 && index == s_player.up) Scroll(-1);
        else if (index >= 0 && index == s_player.down) Scroll(1);
        else StoryPlayer_Click(clicked);
    }
    // The click may have closed the dialog, and then the runtime is already freed.
    if (!s_player.open) return;
    if (s_player.edit >= 0) GUIRuntime_SetText(s_player.runtime, s_player.edit, s_player.name);
    Draw();
    UI_PresentCanvasSurface(app);
}

// Can be called with nothing open, as StoryPlayer_Open does. The indexes are set to -1 after the
// wipe because 0 is a valid widget.
void StoryPlayer_Close(void)
{
    if (s_player.runtime) GUIRuntime_Free(s_player.runtime);
    GUIDialog_Free(&s_player.dialog);
    Font_Free(s_player.font);
    s_player = PlayerDialog{};
    s_player.list = s_player.up = s_player.down = s_player.edit = -1;
}

int Story_PlayerDialogOpen(void) { return StoryPlayer_IsOpen(); }

// Takes the same path as a mouse click, so the name and the selection must be set before the
// button is handled.
void Story_PlayerDialogPress(const char *name, const char *editedName, int listSelection)
{
    if (!s_player.open) return;
    if (editedName) Text_Copy(s_player.name, sizeof s_player.name, editedName);
    if (listSelection >= 0) s_player.selection = listSelection;
    StoryPlayer_Click(name);
}
