/*
 * Runs the campaign book: finds the campaigns, shows one chapter per page with its picture, and
 * starts missions or saved battles. Story_ScanBooks fills the shared g_story with books and
 * progress, and Story_Init builds the dialog on top of them. Story_Frame then gives each frame to
 * the unsaved-progress notice, the player box, the save browser or the book itself, in that order.
 * Play and Return both end in Story_LaunchMission, which creates the world and picks a movie or
 * the loading screen to follow. Story_AdvanceChapter moves the progress mark after a win; books
 * and marks stay in g_story when the screen closes.
 */
#include "screens/story.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/platform.h"
#include "battle/battle_save.h"
#include "battle/mission.h"
#include "core/mem.h"
#include "core/sha256.h"
#include "core/text.h"
#include "data/canvas.h"
#include "data/font.h"
#include "data/kvt_open.h"
#include "data/sprite.h"
#include "data/vfs.h"
#include "gui/dialog.h"
#include "gui/msgbox.h"
#include "gui/runtime.h"
#include "gui/translate.h"
#include "ingame/ingame_links.h"
#include "ingame/report.h"
#include "media/movie.h"
#include "screens/credits.h"
#include "screens/loading_screen.h"
#include "screens/save_browser.h"
#include "screens/story_internal.h"
#include "world/lineup.h"
#include "world/sides.h"
#include "world/world.h"

namespace {

constexpr const char *kBookGui = "data/guis/boh.gui";
constexpr const char *kBoldFont = "data/fonts/b_times new roman (100b)";
// Compared byte for byte with text that went through Text_FoldChar, so it has to be spelled in
// folded form.
constexpr const char *kSecretWord = "plumbo";
constexpr const char *kTranslations[] = {
    "english/translate/gui_text.kvt", "english/translate/guiexpansion.kvt", "english/translate/missions.kvt",
    "english/translate/ashmissions.kvt"};

// Room kept beside the book list for the translations of this screen.
void LoadTranslations()
{
    if (g_story.translationsLoaded) return;
    for (const char *path : kTranslations) Translate_Load(&g_story.text, path);
    g_story.translationsLoaded = 1;
}

void DropTranslations()
{
    Translate_Free(&g_story.text);
    // Leaves an empty table after the free, so the next load does not add to released entries.
    g_story.text = TranslationTable{};
    g_story.translationsLoaded = 0;
}

// The selection is 0 even when no book was found, so the count has to be checked too. Code that
// needs a book calls Selected() and stops on null.
bool ValidBook() { return g_story.selected >= 0 && g_story.selected < g_story.bookCount; }

CampaignBook *Selected() { return ValidBook() ? &g_story.books[g_story.selected] : nullptr; }

// The file name without ".kvt", at most 47 characters.
void BookBase(const char *fileName, char *out, size_t size)
{
    char base[48];
    Text_Copy(base, sizeof base, fileName);
    const size_t n = std::strlen(base);
    // For example "ash.kvt" becomes "ash". The length test keeps n - 4 from going below zero.
    if (n >= 4 && Text_EndsWithNoCase(base, ".kvt")) base[n - 4] = 0;
    Text_Copy(out, size, base);
}

// Uses g_story.playerName as it stands, so ReadPlayerName must have run first; Story_ScanBooks
// does that before it loads the progress.
void ProgressKeyOf(const CampaignBook &book, char *out, size_t size)
{
    char base[48];
    BookBase(book.fileName, base, sizeof base);
    Story_ProgressKey(g_story.playerName, base, out, size);
}

void ReadPlayerName()
{
    const char *name = InGame_Links().getSetting("PlayerName", "");
    // A missing name is kept as "", for which Story_ProgressKey builds a key without a player
    // part.
    Text_Copy(g_story.playerName, sizeof g_story.playerName, name ? name : "");
}

// Returns the number of chapters kept; 0 means the file could not be opened or parsed, or held no
// usable chapter, and AddBook then drops the book.
int ReadBook(CampaignBook *book)
{
    char path[96];
    Text_Format(path, sizeof path, "camps/%s", book->fileName);
    KvtReader *r = Kvt_Open(path);
    if (!r) return 0;
    if (Kvt_Parse(r) != 0) {
        Kvt_Close(r);
        return 0;
    }
    book->chapterCount = 0;
    for (int i = 0; i < STORY_MAX_CHAPTERS; ++i) {
        char section[16];
        Text_Format(section, sizeof section, "MISSION%d", i);
        // Sections are read from MISSION0 upwards and the first missing number ends the book, so a
        // gap in the numbering hides what follows it.
        if (Kvt_Enter(r, section) != 0) break;
        const char *file = Kvt_GetString(r, "missionfile", nullptr);
        const char *name = Kvt_GetString(r, "missionname", nullptr);
        // An entry without a file or a name is skipped and leaves no hole: if MISSION1 is blank,
        // MISSION2 becomes chapter index 1.
        if (file && name && file[0] && name[0]) {
            CampaignChapter &c = book->chapters[book->chapterCount++];
            Text_Copy(c.missionFile, sizeof c.missionFile, file);
            Text_Copy(c.missionName, sizeof c.missionName, name);
            // The map name is the mission file without ".mqh"; Story_FindChapter matches on it.
            Text_Copy(c.mapName, sizeof c.mapName, file);
            const size_t n = std::strlen(c.mapName);
            if (n >= 4 && Text_EndsWithNoCase(c.mapName, ".mqh")) c.mapName[n - 4] = 0;
        }
        Kvt_Leave(r);
    }
    Kvt_Close(r);
    return book->chapterCount;
}

void AddBook(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    const char *back = std::strrchr(path, '\\');
    // Whichever separator comes last decides, so "camps/x\ash.kvt" gives "ash.kvt".
    const char *base = slash && back ? std::max(slash, back) + 1 : slash ? slash + 1 : back ? back + 1 : path;
    char name[80];
    Text_Copy(name, sizeof name, base);
    for (char *p = name; *p; ++p) *p = char(Text_FoldChar(*p));
    // Five characters is the shortest usable name: one letter and ".kvt".
    if (std::strlen(name) < 5 || !Text_EndsWithNoCase(name, ".kvt")) return;
    // The first copy accepted wins. As camps/ is scanned before data/camps/, a book there hides
    // one of the same name in the other folder.
    for (int i = 0; i < g_story.bookCount; ++i)
        if (Text_EqualNoCase(g_story.books[i].fileName, name)) return;
    if (g_story.bookCount >= STORY_MAX_BOOKS) return;
    // Without the expansion only the first book is offered.
    if (!Text_EqualNoCase(name, STORY_FIRST_BOOK) && !Expansion_IsPresent()) return;
    // The folded file name is itself the translation key for the title. The translations must
    // therefore be loaded before the scan, and a book without a title is left out.
    const char *display = Translate_Find(&g_story.text, name);
    if (!display || !display[0]) return;
    // The book is built in the first free slot and counted only if a chapter was read, so a failed
    // book's slot is simply used again by the next one.
    CampaignBook &book = g_story.books[g_story.bookCount];
    book = CampaignBook{};
    Text_Copy(book.fileName, sizeof book.fileName, name);
    Text_Copy(book.displayName, sizeof book.displayName, display);
    if (ReadBook(&book) > 0) ++g_story.bookCount;
}

void AddBooksOf(const char *pattern)
{
    char **names = nullptr;
    int count = 0;
    if (VFS_ListFiles(pattern, &names, &count) != 0) return;
    // Listing order depends on the archives: sort so that "a name twice"
    // always keeps the same one.
    std::sort(names, names + count, [](const char *a, const char *b) { return std::strcmp(a, b) < 0; });
    for (int i = 0; i < count; ++i) {
        AddBook(names[i]);
        // AddBook works on its own copy of the name, so each entry can be freed straight away, and
        // the array after the loop.
        Mem_Free(names[i]);
    }
    Mem_Free(names);
}

// Brings the page in line with g_story. The chapter is put back in range even when the dialog is
// closed; the widgets are touched only when there is both a runtime and a book.
void RefreshPage()
{
    const CampaignBook *book = Selected();
    const int count = book ? book->chapterCount : 0;
    g_story.chapter = std::clamp(g_story.chapter, 0, count > 0 ? count - 1 : 0);
    GUIRuntime *rt = g_story.runtime;
    if (!rt || !book) return;
    GUIRuntime_SetTextByName(rt, "BookName", g_story.playerName);
    char number[16];
    Text_Format(number, sizeof number, "%d", g_story.chapter + 1);
    GUIRuntime_SetTextByName(rt, "ChapterNumber", number);
    GUIRuntime_SetTextWrapped(rt, "ChapterText",
                              Translate_Get(&g_story.text, book->chapters[g_story.chapter].missionName));
    GUIRuntime_SetStateByName(rt, "PreviousPage", g_story.chapter > 0 ? -1 : 0);
    // Turning forward needs a next chapter that is also open. With a mark of 2 in a book of ten,
    // indexes 0 and 1 get -1 and index 2 gets 0.
    GUIRuntime_SetStateByName(
        rt, "NextPage", g_story.chapter < book->highWater && g_story.chapter < count - 1 ? -1 : 0);
}

// Also resets the index and the loaded flag, so the next opening loads the art again and decodes
// its first picture afresh.
void FreeChapterImage()
{
    Mem_Free(g_story.picture);
    g_story.picture = nullptr;
    g_story.pictureIndex = -1;
    Pxa_Close(g_story.art);
    g_story.art = nullptr;
    g_story.artLoaded = 0;
}

void DrawChapterImage(SDL_Surface *canvas)
{
    const GUIWidget *spot = GUIDialog_FindWidget(&g_story.dialog, "ChapterImage");
    const CampaignBook *book = Selected();
    if (!spot || !book) return;
    if (!g_story.artLoaded) {
        // Set before the attempt, so art that fails to load is not read again on each frame;
        // FreeChapterImage allows a new try.
        g_story.artLoaded = 1;
        if (UI_LoadPXAWithPalette("data/anims/story1.pxa", "data/anims/story1.pcx", &g_story.art,
                                  g_story.palette) == 0 &&
            g_story.art) {
            g_story.sequence = Pxa_FindSequence(g_story.art, "Story1");
            g_story.frameCount = g_story.sequence >= 0 ? Pxa_SequenceFrameCount(g_story.art, g_story.sequence) : 0;
        }
    }
    if (!g_story.art || g_story.sequence < 0) return;
    // Frame 49 serves books other than the two known ones. The fifth chapter, index 4, shows frame
    // 5 in the first book and frame 54 in the second; an index past the end of the sequence falls
    // back to frame 0.
    int index = 49;
    if (Text_EqualNoCase(book->fileName, STORY_SECOND_BOOK)) index = g_story.chapter + 50;
    else if (Text_EqualNoCase(book->fileName, STORY_FIRST_BOOK)) index = g_story.chapter + 1;
    if (g_story.frameCount >= 1 && index >= g_story.frameCount) index = 0;
    // The decoded picture is kept until the page asks for another frame. The index is stored
    // before decoding, so a frame that fails is left blank instead of being decoded again on each
    // draw.
    if (index != g_story.pictureIndex) {
        Mem_Free(g_story.picture);
        g_story.picture = nullptr;
        g_story.pictureIndex = index;
        PxaFrame frame{};
        if (Pxa_GetFrame(g_story.art, g_story.sequence, index, &frame) == 0) {
            g_story.picture = Pxa_DecodeFrameRGBA(g_story.art, &frame, g_story.palette);
            g_story.pictureW = frame.width;
            g_story.pictureH = frame.height;
            g_story.pictureX = frame.xOffset;
            g_story.pictureY = frame.yOffset;
        }
    }
    if (!g_story.picture || g_story.pictureW <= 0 || g_story.pictureH <= 0) return;
    // The frame's offset is taken off the widget's position: a widget at x 100 with an offset of
    // 12 draws at 88. The 64-bit subtraction cannot overflow before the clamp.
    const GUIRect rect = {GUIDialog_ClampCoord(int64_t(spot->x) - g_story.pictureX),
                          GUIDialog_ClampCoord(int64_t(spot->y) - g_story.pictureY), g_story.pictureW,
                          g_story.pictureH};
    GUIRuntime_BlitScaled(canvas, &rect, g_story.picture, g_story.pictureW, g_story.pictureH, g_story.pictureW);
}

}  // namespace

// Story_Close releases the dialog, font and pictures held here but keeps the books, the selection,
// the page and the progress marks, so a later opening goes on from them.
StoryState g_story;

// Later steps paint over earlier ones: background, widgets, chapter picture, then the help line of
// the hovered widget. Callers pass 0 for withHelp while a box or the save browser lies over the
// book.
void Story_DrawBook(int withHelp)
{
    SDL_Surface *canvas = UI_GetCanvasSurface();
    if (!canvas) return;
    SDL_Rect all = {0, 0, UI_CANVAS_WIDTH, UI_CANVAS_HEIGHT};
    SDL_FillRect(canvas, &all, SDL_MapRGBA(canvas->format, 12, 12, 18, 255));
    GUIRuntime_Draw(g_story.runtime);
    DrawChapterImage(canvas);
    const GUIWidget *hovered = withHelp ? GUIRuntime_GetHovered(g_story.runtime) : nullptr;
    if (!hovered || !hovered->help[0] || !g_story.boldFont) return;
    const GUIWidget *box = GUIDialog_FindWidget(&g_story.dialog, "HelpText");
    const GUIRect rect = box ? GUIRect{box->x, box->y, box->w, box->h} : GUIRect{208, 452, 224, 30};
    GUIRuntime_DrawHelpLine(canvas, g_story.boldFont, rect, hovered->help);
}

// Builds the settings key of a player's progress in a book: "Ann" and "ash" give
// "HighWater.Ann.ash", and no player gives "HighWater.ash". Any change to this scheme loses sight
// of progress already stored under the old keys.
void Story_ProgressKey(const char *player, const char *bookBase, char *out, size_t size)
{
    if (!out || !size) return;
    char key[256];
    if (player && player[0]) Text_Format(key, sizeof key, "HighWater.%s.%s", player, bookBase ? bookBase : "");
    else Text_Format(key, sizeof key, "HighWater.%s", bookBase ? bookBase : "");
    // A key that would not read back from options.cfg: "=" ends a key there,
    // control bytes break its line, and blanks at the end are trimmed.
    for (char *p = key; *p; ++p)
        if (*p == '=' || (unsigned char)*p < 32 || *p == 127) *p = '_';
    size_t n = std::strlen(key);
    while (n > 0 && (key[n - 1] == ' ' || key[n - 1] == '\t')) key[--n] = '_';
    // Longer keys are cut to exactly 79 characters: the first 70, a "~" and eight hex digits. The
    // digest is taken before the cut, so long names that differ only near the end still get
    // different keys.
    if (n > 79) {
        uint8_t digest[32];
        Sha256_Digest(key, n, digest);
        char hex[65];
        Sha256_ToHex(digest, hex);
        key[70] = '~';
        std::memcpy(key + 71, hex, 8);
        key[79] = 0;
        // A cut that ends in a blank would be trimmed away on reading.
        for (int i = 69; i >= 0 && key[i] == ' '; --i) key[i] = '_';
    }
    Text_Copy(out, size, key);
}

// Clearing booksRead makes the next Story_ScanBooks read everything again, even if the file
// system's generation has not changed.
void Story_ForgetBooks(void)
{
    g_story.booksRead = 0;
    g_story.bookCount = 0;
    g_story.selected = 0;
    g_story.chapter = 0;
    g_story.unsavedChapter = 0;
    DropTranslations();
}

// Cheap to call again: it returns at once until the file system's generation changes, so functions
// that need the books call it first. A real scan starts over with the selection and page, which
// Story_LoadProgress then restores.
void Story_ScanBooks(void)
{
    if (g_story.booksRead && g_story.generation == VFS_Generation()) return;
    g_story.bookCount = 0;
    g_story.selected = 0;
    g_story.chapter = 0;
    g_story.generation = VFS_Generation();
    g_story.booksRead = 1;
    DropTranslations();
    if (!VFS_IsReady()) return;
    LoadTranslations();
    AddBooksOf("camps/*.kvt");
    AddBooksOf("data/camps/*.kvt");
    // Must come before Story_LoadProgress, which stores the favourite as an index into this order.
    // Books with equal titles keep the order they were found in.
    std::stable_sort(g_story.books, g_story.books + g_story.bookCount, [](const CampaignBook &a, const CampaignBook &b) {
        return Text_CompareNoCase(a.displayName, b.displayName) < 0;
    });
    ReadPlayerName();
    Story_LoadProgress();
}

void Story_LoadProgress(void)
{
    const InGameLinks &links = InGame_Links();
    for (int i = 0; i < g_story.bookCount; ++i) {
        CampaignBook &book = g_story.books[i];
        char key[96];
        ProgressKeyOf(book, key, sizeof key);
        // A listed book has at least one chapter, so the upper bound is never negative. A stored
        // mark of 12 in a book of ten chapters becomes 9.
        book.highWater = std::clamp(links.getSettingInt(key, 0), 0, book.chapterCount - 1);
    }
    const char *favourite = links.getSetting("FavoriteCampaign", "");
    for (int i = 0; favourite && favourite[0] && i < g_story.bookCount; ++i)
        if (Text_EqualNoCase(g_story.books[i].fileName, favourite)) g_story.selected = i;
    // The book opens at the furthest chapter reached, not at the first page.
    if (const CampaignBook *book = Selected()) g_story.chapter = book->highWater;
}

int Story_BookCount(void)
{
    Story_ScanBooks();
    return g_story.bookCount;
}

// Does not scan, unlike Story_BookCount, and returns null outside the list. The pointer leads into
// g_story.books, which a later scan overwrites.
const CampaignBook *Story_Book(int index)
{
    return index >= 0 && index < g_story.bookCount ? &g_story.books[index] : nullptr;
}

int Story_SelectedBook(void) { return g_story.selected; }
int Story_CurrentChapter(void) { return g_story.chapter; }

void Story_GoToPage(int chapter)
{
    const CampaignBook *book = Selected();
    if (!book) return;
    // The progress mark is the furthest page allowed: with a mark of 3, asking for 4 stays on 3,
    // and -1 gives 0.
    g_story.chapter = std::clamp(std::min(chapter, book->highWater), 0, book->chapterCount - 1);
    RefreshPage();
}

void Story_TypeText(const char *text)
{
    for (const char *p = text; p && *p; ++p) {
        size_t n = std::strlen(g_story.typed);
        if (n >= 15) n = 0;
        g_story.typed[n] = char(Text_FoldChar(*p));
        g_story.typed[n + 1] = 0;
        // Drops characters from the front until what is left begins the word, so a false start
        // does not spoil the next try: "pp" shrinks to "p", and typing on with "lumbo" still
        // completes it. The move takes the terminator along.
        while (g_story.typed[0] && std::strncmp(kSecretWord, g_story.typed, std::strlen(g_story.typed)) != 0)
            std::memmove(g_story.typed, g_story.typed + 1, std::strlen(g_story.typed));
        if (std::strcmp(g_story.typed, kSecretWord) == 0) {
            // Every chapter opens for this visit; the settings keep the real mark.
            if (CampaignBook *book = Selected()) book->highWater = book->chapterCount - 1;
            g_story.typed[0] = 0;
        }
    }
}

namespace {

// Over the book that follows a won chapter: its progress could not be
// written, so the player learns it lasts only this run. Shown once.
void TellUnsavedProgress()
{
    // Zero means there is nothing to tell; otherwise it is the chapter's number counted from one,
    // as the message prints it.
    if (!g_story.unsavedChapter) return;
    // As long as the box takes: the box wraps it whole, a long folder too.
    char text[sizeof g_MsgBox.message];
    Text_Format(text, sizeof text,
                "Your progress to chapter %d could not be saved and holds only until you quit: options.cfg in %s "
                "could not be written.",
                int(g_story.unsavedChapter), InGame_SettingsFolderName());
    g_story.unsavedChapter = 0;
    if (MsgBox_ShowOk(text) != 0) return;
    // From now on Story_Frame hands its frames to UnsavedProgressFrame until the box has closed.
    g_story.unsavedShown = 1;
    Pointer_Forget(&g_story.boxLeft);
}

// Only the box answers (Ok, Enter or Escape); the key that answers it does
// not act on the book.
ScreenId UnsavedProgressFrame(AppContext *app)
{
    int x = -1, y = -1;
    // Without focus a null app is passed on, so the pointer is not read from the window.
    const int down = Pointer_DialogButton(app && app->focused ? app : nullptr, &g_story.boxLeft, &x, &y);
    const int escape = Platform_KeyHeld(SDL_SCANCODE_ESCAPE) || (app && app->escapePressed);
    const int enter = Platform_KeyHeld(SDL_SCANCODE_RETURN) || Platform_KeyHeld(SDL_SCANCODE_KP_ENTER);
    MsgBox_Update(x, y, down, enter && !g_story.returnHeld, escape && !g_story.escapeHeld);
    // Recorded even in the frame that closes the box; a key still down then does not look newly
    // pressed to Story_Frame.
    g_story.returnHeld = enter;
    g_story.escapeHeld = escape;
    if (!MsgBox_IsOpen()) g_story.unsavedShown = 0;
    RefreshPage();
    Story_DrawBook(0);
    if (MsgBox_IsOpen()) MsgBox_Draw();
    UI_PresentCanvasSurface(app);
    return SCREEN_CAMPAIGN;
}

}  // namespace

// Returns 0 once the book is up, or -1 with the dialog freed when there are no books, the dialog
// does not load or its runtime cannot be made. The open flag is set only near the end, so after a
// failure Story_Frame leads back to the main menu.
int Story_Init(AppContext *app)
{
    Story_Close();
    Story_ScanBooks();
    if (g_story.bookCount == 0) {
        std::fputs("Story: no campaigns found under camps/\n", stderr);
        return -1;
    }
    if (GUIDialog_Load(&g_story.dialog, kBookGui) != 0) {
        std::fputs("Story: failed to parse boh.gui\n", stderr);
        GUIDialog_Free(&g_story.dialog);
        return -1;
    }
    LoadTranslations();
    Translate_Dialog(&g_story.text, &g_story.dialog);
    g_story.runtime = GUIRuntime_Create(&g_story.dialog);
    if (!g_story.runtime) {
        GUIDialog_Free(&g_story.dialog);
        return -1;
    }
    // The widget only marks the place; DrawChapterImage paints the picture there itself.
    GUIRuntime_SetVisibleByName(g_story.runtime, "ChapterImage", 0);
    GUIRuntime_SetTextByName(g_story.runtime, "HelpText", "");
    if (const SDL_PixelFormat *format = UI_GetPixelFormat()) g_story.boldFont = Font_Load(kBoldFont, format);
    const char *help = Translate_Find(&g_story.text, "CHANGE_USER_CAMPAIGN_BUTTON_HELP");
    // With several books the button's help is replaced by the campaign wording; the same count is
    // passed to StoryPlayer_Open when it is clicked.
    if (g_story.bookCount > 1 && help)
        for (int i = 0; i < g_story.dialog.count; ++i)
            if (Text_EqualNoCase(g_story.dialog.widgets[i].name, "ChangeUser"))
                Text_Copy(g_story.dialog.widgets[i].help, sizeof g_story.dialog.widgets[i].help, help);
    // Read again because the scan above may have returned early, with the name from an earlier
    // visit.
    ReadPlayerName();
    g_story.typed[0] = 0;
    g_story.pictureIndex = -1;
    g_story.open = 1;
    // The key that opened the screen must not act on it.
    g_story.returnHeld = 1;
    g_story.escapeHeld = 1;
    // Needed for the typed text that Story_Frame passes to Story_TypeText. Story_Close stops it
    // again, guarded by the open flag.
    SDL_StartTextInput();
    RefreshPage();
    TellUnsavedProgress();
    (void)app;
    return 0;
}

void Story_Close(void)
{
    // Closes the message box only when this screen put it up, so a box opened elsewhere stays.
    if (g_story.unsavedShown && MsgBox_IsOpen()) MsgBox_Close();
    g_story.unsavedShown = 0;
    StoryPlayer_Close();
    if (g_story.browser) SaveBrowser_Close();
    g_story.browser = 0;
    if (g_story.open) SDL_StopTextInput();
    if (g_story.runtime) GUIRuntime_Free(g_story.runtime);
    g_story.runtime = nullptr;
    GUIDialog_Free(&g_story.dialog);
    Font_Free(g_story.boldFont);
    g_story.boldFont = nullptr;
    FreeChapterImage();
    g_story.open = 0;
}

ScreenId Story_PlaySelected(AppContext *app, int shift)
{
    const CampaignBook *book = Selected();
    if (!book || g_story.chapter < 0 || g_story.chapter >= book->chapterCount) return SCREEN_CAMPAIGN;
    const CampaignChapter &chapter = book->chapters[g_story.chapter];
    // With Shift held this one chapter starts a different mission. The page does not move, so
    // Story_AdvanceChapter still counts from the chapter shown.
    if (shift && Text_EqualNoCase(chapter.missionName, "vgrx25_dh")) return Story_LaunchMission(app, "vgrx26_dh.mqh");
    return Story_LaunchMission(app, chapter.missionFile);
}

// Returns the screen to go to, with SCREEN_CAMPAIGN meaning stay. Opening the save browser or the
// player box also stays, since both run inside Story_Frame.
ScreenId Story_HandleClick(AppContext *app, const char *name, int shift)
{
    if (Text_EqualNoCase(name, "Play")) return Story_PlaySelected(app, shift);
    if (Text_EqualNoCase(name, "NextPage")) {
        Story_GoToPage(g_story.chapter + 1);
        return SCREEN_CAMPAIGN;
    }
    if (Text_EqualNoCase(name, "PreviousPage")) {
        Story_GoToPage(g_story.chapter - 1);
        return SCREEN_CAMPAIGN;
    }
    if (Text_EqualNoCase(name, "LoadGame")) {
        if (SaveBrowser_Open(SAVE_BROWSER_LOAD) == 0) g_story.browser = 1;
        return SCREEN_CAMPAIGN;
    }
    if (Text_EqualNoCase(name, "ChangeUser")) {
        StoryPlayer_Open(g_story.bookCount > 1);
        return SCREEN_CAMPAIGN;
    }
    if (Text_EqualNoCase(name, "Previous") || Text_EqualNoCase(name, "Cancel") || Text_EqualNoCase(name, "Return"))
        return SCREEN_MAIN_MENU;
    std::fprintf(stderr, "Story: unhandled click '%s'\n", name ? name : "");
    return SCREEN_CAMPAIGN;
}

// Takes the browser's result: 0 means it is still running, 3 that a save was loaded, and other
// values that it is done. A save that cannot be started leaves the player on the book with the
// browser closed.
ScreenId Story_LoadSavedBattle(int result, AppContext *app)
{
    if (result == 0) return SCREEN_CAMPAIGN;
    // The key that answered the browser may still be down and must not act on the book behind it.
    g_story.returnHeld = g_story.escapeHeld = 1;
    if (result == 3) {
        // The save taken here has to be passed on or freed: Loading_SetPendingSave gets it once
        // the world exists, and the failure path below frees it.
        BattleSave *save = SaveBrowser_TakeLoadedSave();
        const BattleSaveSummary *summary = save ? BattleSave_GetSetup(save) : nullptr;
        if (summary && World_Create(app, &summary->setup, summary->mapName, summary->terrainWorldName) == 0) {
            World_SetRestoring(1);
            Loading_SetPendingSave(save);
            Report_SetMode("load", "campaign");
            SaveBrowser_Close();
            g_story.browser = 0;
            return SCREEN_LOADING;
        }
        if (save) BattleSave_Free(save);
        std::fputs("Story: could not begin the saved battle\n", stderr);
    }
    SaveBrowser_Close();
    g_story.browser = 0;
    return SCREEN_CAMPAIGN;
}

ScreenId Story_Frame(AppContext *app, float)
{
    if (!g_story.open) return SCREEN_MAIN_MENU;
    if (g_story.unsavedShown) return UnsavedProgressFrame(app);
    if (StoryPlayer_IsOpen()) {
        StoryPlayer_Frame(app);
        RefreshPage();
        return SCREEN_CAMPAIGN;
    }
    if (g_story.browser) {
        Story_DrawBook(0);
        int result = SaveBrowser_Frame(app);
        // A browser that closed without a result counts as finished; otherwise the browser flag
        // would stay set and the book would get no more frames.
        if (result == 0 && !SaveBrowser_IsOpen()) result = 1;
        const ScreenId next = Story_LoadSavedBattle(result, app);
        UI_PresentCanvasSurface(app);
        return next;
    }
    int x = -1, y = -1;
    const int down = app ? Platform_GetMouse(app, &x, &y) : 0;
    const int shift = Platform_KeyHeld(SDL_SCANCODE_LSHIFT) || Platform_KeyHeld(SDL_SCANCODE_RSHIFT);
    if (app && app->textLen > 0) Story_TypeText(app->text);
    char clicked[GUI_NAME_SIZE] = "";
    ScreenId byClick = SCREEN_CAMPAIGN;
    if (GUIRuntime_Click(g_story.runtime, x, y, down, clicked, sizeof clicked) && clicked[0])
        byClick = Story_HandleClick(app, clicked, shift);
    // Return wins over Escape; each acts on the frame it goes down.
    const int escape = Platform_KeyHeld(SDL_SCANCODE_ESCAPE) || (app && app->escapePressed);
    const int enter = Platform_KeyHeld(SDL_SCANCODE_RETURN) || Platform_KeyHeld(SDL_SCANCODE_KP_ENTER);
    ScreenId byKeys = SCREEN_CAMPAIGN;
    if (escape && !g_story.escapeHeld) byKeys = SCREEN_MAIN_MENU;
    // Skipped when a click in the same frame already leads elsewhere, so a mission is not launched
    // on top of it.
    if (enter && !g_story.returnHeld && byClick == SCREEN_CAMPAIGN) byKeys = Story_PlaySelected(app, shift);
    g_story.escapeHeld = escape;
    g_story.returnHeld = enter;
    if (g_story.open) {
        RefreshPage();
        Story_DrawBook(1);
    }
    UI_PresentCanvasSurface(app);
    return byKeys != SCREEN_CAMPAIGN ? byKeys : byClick;
}

// Creates the world for a mission file and returns the screen that follows: a movie, the loading
// screen, or the book again if the world could not be made.
ScreenId Story_LaunchMission(AppContext *app, const char *missionFile)
{
    char file[80], name[80];
    Text_Copy(file, sizeof file, missionFile ? missionFile : "");
    Text_Copy(name, sizeof name, file);
    const size_t n = std::strlen(name);
    if (n >= 4 && Text_EndsWithNoCase(name, ".mqh")) name[n - 4] = 0;
    BattleLineup lineup;
    Lineup_SetDefaults(&lineup);
    Text_Copy(lineup.mapName, sizeof lineup.mapName, name);
    char worldName[32] = "";
    int missionSide = 0;
    char path[128];
    Text_Format(path, sizeof path, "missions/missions/%s", file);
    MissionState *mission = static_cast<MissionState *>(Mem_Calloc(1, sizeof(MissionState)));
    // A mission that cannot be read does not stop the launch here: the default lineup, side 0 for
    // the movie and the fallback world name are used.
    if (mission && Mission_Load(path, mission) == 0) {
        Text_Copy(worldName, sizeof worldName, mission->dominion);
        for (char *p = worldName; *p; ++p) *p = char(Text_FoldChar(*p));
        const int side = Sides_FindNamedIn(mission->playerText[1]);
        missionSide = side >= 0 ? side : 0;
        for (int player = 1; player <= LINEUP_SEATS; ++player) {
            const int named = Sides_FindNamedIn(mission->playerText[player]);
            // Player texts count from 1 and slots from 0, so player 3's side goes to slots[2].
            // Seats whose text names no side keep their default.
            if (named >= 0) lineup.slots[player - 1].side = Sides_AllowedForMode(named, 1, 0);
        }
        Mission_Free(mission);
    }
    // Mission_Free releases what the mission holds; the block itself was allocated here and is
    // freed separately.
    Mem_Free(mission);
    if (!worldName[0]) Text_Copy(worldName, sizeof worldName, "selvane");
    if (World_Create(app, &lineup, name, worldName) != 0) {
        std::fprintf(stderr, "Story: failed to begin mission %s\n", name);
        Report_Error("a campaign mission could not begin");
        return SCREEN_CAMPAIGN;
    }
    Report_SetMode("campaign", nullptr);
    const CampaignBook *book = Selected();
    Report_SetCampaign(book ? book->displayName : nullptr, name);
    std::fprintf(stderr, "Story: launching %s (%s) as side %d\n", name, worldName, lineup.slots[0].side);
    char sideMovie[160] = "", missionMovie[160] = "";
    const SideRecord *side = Sides_Get(missionSide);
    if (side && side->name[0]) {
        Text_Format(sideMovie, sizeof sideMovie, "Movies/%s.bik", side->name);
        if (!BinkPlayer_FileExists(sideMovie)) sideMovie[0] = 0;
    }
    // Story_MoviePath writes the path even when there is no such file, so the buffer is emptied to
    // mean no movie.
    if (!Story_MoviePath(name, 0, missionMovie, sizeof missionMovie)) missionMovie[0] = 0;
    // The side's movie plays first and the mission's second, then loading follows. If only one
    // exists it plays alone.
    if (sideMovie[0]) {
        Credits_SetMovies(sideMovie, missionMovie[0] ? missionMovie : nullptr, SCREEN_LOADING);
        return SCREEN_MOVIE;
    }
    if (missionMovie[0]) {
        Credits_SetMovies(missionMovie, nullptr, SCREEN_LOADING);
        return SCREEN_MOVIE;
    }
    return SCREEN_LOADING;
}

ScreenId Story_LaunchFromCommandLine(AppContext *app, const char *missionPath)
{
    if (!missionPath || !missionPath[0]) return SCREEN_CAMPAIGN;
    // Reads the books first so that the launch can report the selected campaign's title.
    Story_ScanBooks();
    return Story_LaunchMission(app, missionPath);
}

// Searches only the selected book and returns 1 for the first chapter on that map. Either title
// may be left out by passing null or size 0, and both buffers stay untouched when 0 is returned.
int Story_FindChapter(const char *mapName, char *chapterTitle, size_t chapterSize, char *missionTitle,
                      size_t missionSize)
{
    Story_ScanBooks();
    const CampaignBook *book = Selected();
    if (!book || !mapName) return 0;
    for (int i = 0; i < book->chapterCount; ++i) {
        if (!Text_EqualNoCase(book->chapters[i].mapName, mapName)) continue;
        if (chapterTitle && chapterSize)
            Text_Format(chapterTitle, chapterSize, "%s %d", Translate_Get(&g_story.text, "CHAPTER"), i + 1);
        if (missionTitle && missionSize)
            Text_Copy(missionTitle, missionSize, Translate_Get(&g_story.text, book->chapters[i].missionName));
        return 1;
    }
    return 0;
}

// Does nothing after a loss, without a book or on the last chapter. Winning index 2 with a mark of
// 2 moves mark and page to 3; winning an earlier chapter again only turns the page and writes no
// settings.
void Story_AdvanceChapter(int won)
{
    Story_ScanBooks();
    CampaignBook *book = Selected();
    if (!won || !book || g_story.chapter >= book->chapterCount - 1) return;
    const int next = g_story.chapter + 1;
    if (book->highWater < next) {
        book->highWater = next;
        char key[96];
        ProgressKeyOf(*book, key, sizeof key);
        const InGameLinks &links = InGame_Links();
        links.setSettingInt(key, next);
        // The store keeps the mark for this run either way; a mark that did
        // not reach the file is told on the next opening of the book.
        if (links.saveSettings() != 0) {
            g_story.unsavedChapter = next + 1;
            std::fprintf(stderr, "Story: chapter %d is open only until quitting: its progress was not saved\n",
                         next + 1);
        }
    }
    g_story.chapter = next;
}

// For "m01" the path is "Movies/m01.bik", or "Movies/Postm01.bik" with post set. The result is 1
// only when a name was given and the file exists.
int Story_MoviePath(const char *name, int post, char *out, size_t size)
{
    if (!out || !size) return 0;
    Text_Format(out, size, "Movies/%s%s.bik", post ? "Post" : "", name ? name : "");
    return name && name[0] && BinkPlayer_FileExists(out) ? 1 : 0;
}

// Reads the setting afresh and returns the shared buffer, so the text changes with the next read.
// Marks already loaded stay as they are until Story_LoadProgress runs.
const char *Story_PlayerName(void)
{
    ReadPlayerName();
    return g_story.playerName;
}
