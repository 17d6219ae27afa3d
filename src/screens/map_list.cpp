/*
 * Builds the list of maps from their headers, filters and sorts it, and draws a map's picture with
 * its start markers. MapList_Build fills entries in name order, while visible holds the entry
 * indexes that pass the filter, in the chosen order. The click and typing handlers change the
 * filter and refill visible, so a position in it holds only until the next change, but an entry
 * index stays good until a rebuild. Drawing and hit testing take marker positions from the same
 * function, so a click lands on what is seen. The last functions check a lineup's seats against
 * the map's number of starts.
 */
#include "screens/map_list.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/appcontext.h"
#include "core/kvt.h"
#include "core/mem.h"
#include "core/text.h"
#include "data/font.h"
#include "data/kvt_open.h"
#include "gui/translate.h"
#include "world/lineup.h"
#include "world/maplist.h"

namespace {

// The index is the size class, so the order has to match MapList_SizeClass; 0 means no filter.
const char *const kSizeLabels[] = {"Any size", "Small", "Medium", "Large", "Huge"};
// The index is the sort order of MapList_Compare: each even entry is followed by its reverse.
const char *const kSortLabels[] = {"Name, A to Z",   "Name, Z to A", "Fewest players",
                                   "Most players",   "Smallest",     "Largest"};

// Digits from p on as a number that stops growing at INT32_MAX.
int32_t ReadSaturated(const char *&p)
{
    int64_t n = 0;
    while (*p >= '0' && *p <= '9') {
        // Capped at each digit, so n * 10 fits easily in 64 bits however long the number is. The
        // digits after the cap are still consumed.
        n = std::min<int64_t>(n * 10 + (*p - '0'), INT32_MAX);
        ++p;
    }
    return int32_t(n);
}

// "W x H": two whole numbers above 0 around one x (any case); 0 when not.
int ParseSize(const char *text, int32_t *w, int32_t *h)
{
    const char *p = text;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '+') ++p;
    // A digit has to follow directly, so "+12 x 8" is read and "-12 x 8" is refused.
    if (*p < '0' || *p > '9') return 0;
    const int32_t a = ReadSaturated(p);
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != 'x' && *p != 'X') return 0;
    ++p;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '+') ++p;
    if (*p < '0' || *p > '9') return 0;
    const int32_t b = ReadSaturated(p);
    // The outputs are written only after both numbers passed. Text behind the second one is
    // ignored: "8 x 8 tiles" gives 8 and 8.
    if (a <= 0 || b <= 0) return 0;
    *w = a;
    *h = b;
    return 1;
}

// The highest number in a free text: "2-4" gives 4, and a text without digits gives 0.
// ReadSaturated moves p past the digits, so the loop itself steps only over other characters.
int32_t LargestNumber(const char *text)
{
    int32_t best = 0;
    for (const char *p = text; *p;) {
        if (*p >= '0' && *p <= '9') best = std::max(best, ReadSaturated(p));
        else ++p;
    }
    return best;
}

// Fills the info from a parsed header. A missing section is no error: the result is still 0 and
// the fields keep their defaults. Each section entered is left again, so the reader ends where it
// began.
int ReadInfo(KvtReader *r, MapInfo *out, int32_t *sizeW, int32_t *sizeH)
{
    if (Kvt_Enter(r, "GlobalHeader") != 0) return 0;
    int32_t w = 0, h = 0;
    if (ParseSize(Kvt_GetString(r, "size", ""), &w, &h)) {
        out->width = w;
        out->height = h;
    }
    if (sizeW) *sizeW = out->width;
    if (sizeH) *sizeH = out->height;
    out->playerCount = LargestNumber(Kvt_GetString(r, "numplayers", ""));
    int numbers[8];
    if (Kvt_Enter(r, "Map Data") == 0) {
        if (Kvt_Enter(r, "specials") == 0) {
            // Stops after 8 starts, the size of numbers, or at the first index that does not
            // exist.
            for (int i = 0; out->startCount < 8 && Kvt_EnterIndex(r, i) == 0; ++i) {
                const char *what = Kvt_GetString(r, "specialwhat", "");
                // The comparison proves that 8 characters are there, so what[8] can be read, if
                // only as the closing zero. A single digit from 1 to 9 is taken.
                if (std::strncmp(what, "StartPos", 8) == 0 && what[8] >= '1' && what[8] <= '9') {
                    const int k = out->startCount++;
                    numbers[k] = what[8] - '0';
                    out->startX[k] = Kvt_GetInt(r, "XPos", 0);
                    out->startZ[k] = Kvt_GetInt(r, "ZPos", 0);
                }
                Kvt_Leave(r);
            }
            Kvt_Leave(r);
        }
        Kvt_Leave(r);
    }
    // Stable: equal numbers keep their file order.
    for (int i = 1; i < out->startCount; ++i)
        for (int j = i; j > 0 && numbers[j - 1] > numbers[j]; --j) {
            // The number and both coordinates have to move together. File order 3, 1, 2 becomes 1,
            // 2, 3; with just 1 and 3 present, StartPos3 ends up at index 1.
            std::swap(numbers[j - 1], numbers[j]);
            std::swap(out->startX[j - 1], out->startX[j]);
            std::swap(out->startZ[j - 1], out->startZ[j]);
        }
    Kvt_Leave(r);
    return 0;
}

// Compares without regard to case. Bytes count as unsigned, so those above 127 sort after the
// plain letters.
int FoldedCompare(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        const int ca = Text_FoldChar(*a), cb = Text_FoldChar(*b);
        if (ca != cb || !ca) return (unsigned char)ca - (unsigned char)cb;
    }
}

// In 64 bits, because a header may give sides up to INT32_MAX.
int64_t Area(const MapListItem *e) { return int64_t(e->width) * e->height; }

// A remainder that stays within 0 to m - 1 for negative values too: Mod(-1, 8) is 7, which lets
// the filters step backwards past 0.
int Mod(int v, int m) { return ((v % m) + m) % m; }

int Inside(const MapRect &r, int x, int y) { return r.w > 0 && r.h > 0 && x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

void Refilter(MapList *list)
{
    // An empty list has no visible array, and then nothing is shown.
    list->visibleCount = list->visible ? MapList_Filter(list->entries, list->entryCount, &list->filter, list->visible) : 0;
}

uint32_t Rgb(SDL_Surface *s, uint8_t r, uint8_t g, uint8_t b) { return SDL_MapRGB(s->format, r, g, b); }

}  // namespace

// Reduces a text to lower-case letters and digits with single blanks between words: "King's
// Cross-Road!" becomes "kings cross road". Names and search text both pass through it, so they can
// be compared directly.
void MapList_Normalise(const char *text, char *out, size_t size)
{
    if (!out || size == 0) return;
    size_t n = 0;
    bool space = false;
    for (const char *p = text ? text : ""; *p && n + 1 < size; ++p) {
        char c = *p;
        // Apostrophes vanish instead of splitting the word, so "kings" finds "King's".
        if (c == '\'') continue;
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            if (space && n > 0) {
                // The blank and the next character have to fit together with the closing zero.
                // With size 5 and 3 characters written they do not, and stopping here avoids a
                // trailing blank.
                if (n + 2 >= size) break;
                out[n++] = ' ';
            }
            space = false;
            out[n++] = c;
        } else {
            space = true;
        }
    }
    out[n] = '\0';
}

const char *MapList_SizeLabel(int sizeClass) { return kSizeLabels[sizeClass >= 0 && sizeClass < 5 ? sizeClass : 0]; }
const char *MapList_SortLabel(int sortOrder) { return kSortLabels[sortOrder >= 0 && sortOrder < 6 ? sortOrder : 0]; }

// The limits are areas: 8 x 8 is still Small, 12 x 12 Medium and 16 x 16 Large. A map whose size
// could not be read has area 0 and counts as Small.
int MapList_SizeClass(const MapListItem *e)
{
    const int64_t area = Area(e);
    if (area <= 64) return 1;
    if (area <= 144) return 2;
    if (area <= 256) return 3;
    return 4;
}

// Reads a header already in memory. It fails when there is no out, or when the text cannot be
// opened or parsed; sizeW and sizeH are not written when GlobalHeader is missing.
int MapInfo_ReadText(const char *text, size_t length, MapInfo *out, int32_t *sizeW, int32_t *sizeH)
{
    if (!out) return -1;
    *out = MapInfo{};
    KvtReader *r = Kvt_OpenText("header", text, length);
    if (!r) return -1;
    const int result = Kvt_Parse(r) == 0 ? ReadInfo(r, out, sizeW, sizeH) : -1;
    Kvt_Close(r);
    return result;
}

int MapInfo_Read(const char *mapName, MapInfo *out)
{
    if (!out) return -1;
    *out = MapInfo{};
    char path[256];
    if (!mapName || Maps_GetPartPath(mapName, "mqh", path, sizeof path) != 0) return -1;
    KvtReader *r = Kvt_Open(path);
    if (!r) return -1;
    const int result = Kvt_Parse(r) == 0 ? ReadInfo(r, out, nullptr, nullptr) : -1;
    Kvt_Close(r);
    return result;
}

// Leaves the filter as it is, so a rebuilt list is filtered as before.
void MapList_Free(MapList *list)
{
    if (!list) return;
    Mem_Free(list->entries);
    Mem_Free(list->visible);
    list->entries = nullptr;
    list->visible = nullptr;
    list->entryCount = list->visibleCount = 0;
}

// Reads the maps anew. On failure the list is empty, as the old content is released first; finding
// no maps is a success with null arrays.
int MapList_Build(MapList *list, const TranslationTable *table)
{
    if (!list) return -1;
    MapList_Free(list);
    MapListEntry *names = nullptr;
    int count = 0;
    if (Maps_List(&names, &count) != 0) return -1;
    list->entries = count > 0 ? (MapListItem *)Mem_Calloc(size_t(count), sizeof(MapListItem)) : nullptr;
    list->visible = count > 0 ? (int32_t *)Mem_Calloc(size_t(count), sizeof(int32_t)) : nullptr;
    if (count > 0 && (!list->entries || !list->visible)) {
        Mem_Free(names);
        MapList_Free(list);
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        MapListItem &e = list->entries[i];
        Text_Copy(e.mapName, sizeof e.mapName, names[i].name);
        if (table) Translate_Text(table, e.mapName, e.displayName, sizeof e.displayName);
        else Text_Copy(e.displayName, sizeof e.displayName, e.mapName);
        // The key comes from the displayed name, so the search finds a map by the name the player
        // reads.
        MapList_Normalise(e.displayName, e.searchKey, sizeof e.searchKey);
        MapInfo info;
        // A map with an unreadable header stays in the list, with size and player count 0 from
        // Mem_Calloc.
        if (MapInfo_Read(e.mapName, &info) == 0) {
            e.width = info.width;
            e.height = info.height;
            // The start positions found in the file count before the number the header claims.
            e.playerCount = info.startCount > 0 ? info.startCount : info.playerCount;
        }
    }
    Mem_Free(names);
    list->entryCount = count;
    // Entries are kept in name order, so indexes mean the same after a rebuild.
    if (count > 1) {
        int32_t *order = (int32_t *)Mem_Calloc(size_t(count), sizeof(int32_t));
        MapListItem *sorted = (MapListItem *)Mem_Calloc(size_t(count), sizeof(MapListItem));
        if (order && sorted) {
            // Without a filter no entry is rejected and the order is by name, so this yields the
            // sorted indexes of the whole list. If memory is short, the entries keep the order of
            // Maps_List.
            const int n = MapList_Filter(list->entries, count, nullptr, order);
            for (int i = 0; i < n; ++i) sorted[i] = list->entries[order[i]];
            Mem_Free(list->entries);
            list->entries = sorted;
            // The list owns this array now; the null keeps the Mem_Free below from releasing it.
            sorted = nullptr;
        }
        Mem_Free(order);
        Mem_Free(sorted);
    }
    Refilter(list);
    return 0;
}

// Odd orders swap the two sides and reuse the even comparison, so ties are reversed too: with
// "Most players", maps with equal counts run from Z to A. Equal display names are decided by the
// map name, which keeps the order steady.
int MapList_Compare(const MapListItem *a, const MapListItem *b, int sortOrder)
{
    const int order = sortOrder >= 0 && sortOrder < 6 ? sortOrder : 0;
    const MapListItem *x = order % 2 == 0 ? a : b;
    const MapListItem *y = order % 2 == 0 ? b : a;
    if (order == 2 || order == 3) {
        if (x->playerCount != y->playerCount) return x->playerCount < y->playerCount ? -1 : 1;
    } else if (order == 4 || order == 5) {
        if (Area(x) != Area(y)) return Area(x) < Area(y) ? -1 : 1;
    }
    const int byDisplay = FoldedCompare(x->displayName, y->displayName);
    return byDisplay ? byDisplay : FoldedCompare(x->mapName, y->mapName);
}

// Writes the indexes of the matching entries to out, in sorted order, and returns how many. out
// needs room for count indexes, since all of them may match.
int MapList_Filter(const MapListItem *entries, int count, const MapFilter *filter, int32_t *out)
{
    if (!entries || !out || count <= 0) return 0;
    char words[MAPLIST_SEARCH_SIZE] = "";
    if (filter) MapList_Normalise(filter->search, words, sizeof words);
    const int order = filter ? filter->sortOrder : 0;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const MapListItem &e = entries[i];
        if (filter) {
            if (filter->players != 0 && filter->players != e.playerCount) continue;
            if (filter->sizeClass != 0 && filter->sizeClass != MapList_SizeClass(&e)) continue;
            bool all = true;
            // Each word has to occur somewhere in the key, in no set order and also inside a word:
            // "ro ki" finds "kings road".
            for (const char *w = words; *w && all;) {
                const char *end = std::strchr(w, ' ');
                const size_t len = end ? size_t(end - w) : std::strlen(w);
                char word[MAPLIST_SEARCH_SIZE];
                std::memcpy(word, w, len);
                word[len] = '\0';
                all = std::strstr(e.searchKey, word) != nullptr;
                w += len;
                if (*w == ' ') ++w;
            }
            if (!all) continue;
        }
        // Insertion after every entry that does not sort later.
        int at = n;
        while (at > 0 && MapList_Compare(&entries[out[at - 1]], &e, order) > 0) --at;
        // Makes room at the insertion point by moving the later indexes up by one.
        std::memmove(out + at + 1, out + at, size_t(n - at) * sizeof(int32_t));
        out[at] = i;
        ++n;
    }
    return n;
}

int MapList_HandleFilterClick(MapList *list, const MapRect rects[4], int x, int y, int direction)
{
    if (!list || !rects) return 0;
    MapFilter &f = list->filter;
    if (Inside(rects[1], x, y)) {
        // The choices are any and 2 to 8 players, that is 8 steps with no 1. From any, forwards
        // gives 2 and backwards Mod(-1, 8) = 7, so 8; from 8, forwards wraps to any.
        const int v = Mod(f.players > 0 ? direction + f.players - 1 : direction, 8);
        f.players = v == 0 ? 0 : v + 1;
    } else if (Inside(rects[2], x, y)) {
        f.sizeClass = Mod(f.sizeClass + direction, 5);
    } else if (Inside(rects[3], x, y)) {
        f.sortOrder = Mod(f.sortOrder + direction, 6);
    } else if (Inside(rects[0], x, y) && direction < 0) {
        // Only a step backwards clears the search; a click forwards on it changes nothing and
        // returns 0.
        f.search[0] = '\0';
    } else {
        return 0;
    }
    Refilter(list);
    return 1;
}

// Applies one frame's typing to the search text and refilters if it changed. Backspace goes first,
// so it removes from the text of earlier frames and not from what was typed in this one.
int MapList_HandleTyping(MapList *list, const AppContext *app, int backspace)
{
    if (!list) return 0;
    char *s = list->filter.search;
    size_t len = std::strlen(s);
    const size_t before = len;
    bool changed = false;
    if (backspace && len > 0) {
        s[--len] = '\0';
        changed = true;
    }
    for (int i = 0; app && i < app->textLen && i < int(sizeof app->text) && app->text[i]; ++i) {
        // Keeps one byte for the closing zero; further characters are dropped.
        if (len + 1 >= MAPLIST_SEARCH_SIZE) break;
        s[len++] = app->text[i];
        s[len] = '\0';
        changed = true;
    }
    (void)before;
    if (changed) Refilter(list);
    return changed ? 1 : 0;
}

// Returns the new position in visible, or -1 when the selection does not move; in that case scroll
// is left alone too.
int MapList_HandleKeys(MapList *list, const AppContext *app, int current, int visibleRows, int32_t *scroll)
{
    if (!list || !app) return -1;
    const int c = list->visibleCount;
    const int up = app->upCount, down = app->downCount, pageUp = app->pageUpCount, pageDown = app->pageDownCount;
    const int home = app->homeCount, end = app->endCount;
    if (c <= 0 || (up | down | pageUp | pageDown | home | end) == 0) return -1;
    const int d = std::max(1, visibleRows);
    int pos;
    if (current < 0 || current >= c) {
        // With the selection hidden by the filter there is nothing to count from, so End goes to
        // the last row and the other keys to the first.
        pos = end ? c - 1 : 0;
    } else {
        // The counts add up within a frame: from position 3, two steps down and one page of 10
        // give 15. Home and End override the sum, and End wins if both were pressed.
        pos = current + down - up + (pageDown - pageUp) * d;
        if (home) pos = 0;
        if (end) pos = c - 1;
        pos = std::clamp(pos, 0, c - 1);
    }
    if (pos == current) return -1;
    if (scroll) {
        const bool page = (pageUp || pageDown) && !home && !end;
        // Paging puts the new position at the top of the list, except near the end, where the last
        // full page is shown: with 25 maps and 10 rows, position 18 gives scroll 15. Other keys
        // scroll just far enough.
        if (page) *scroll = pos + d > c ? std::max(0, c - d) : pos;
        else if (pos >= *scroll + d) *scroll = std::max(0, pos - d + 1);
        else if (pos < *scroll) *scroll = pos;
    }
    return pos;
}

int MapList_VisibleIndexOf(const MapList *list, int entryIndex)
{
    if (!list) return -1;
    for (int i = 0; i < list->visibleCount; ++i)
        if (list->visible[i] == entryIndex) return i;
    return -1;
}

void Ui_FillRect(SDL_Surface *surface, const MapRect *rect, uint8_t r, uint8_t g, uint8_t b)
{
    if (!surface || !rect) return;
    SDL_Rect sr{rect->x, rect->y, rect->w, rect->h};
    // SDL clips the fill to the surface, so the rectangle may reach past its edges.
    SDL_FillRect(surface, &sr, Rgb(surface, r, g, b));
}

void Ui_DrawBox(SDL_Surface *surface, const MapRect *rect)
{
    if (!surface || !rect || rect->w <= 0 || rect->h <= 0) return;
    // The border is what remains of this fill once the inner one covers it. A box less than 3
    // pixels wide or high stays in the border colour.
    Ui_FillRect(surface, rect, 90, 70, 40);
    const MapRect inner{rect->x + 1, rect->y + 1, rect->w - 2, rect->h - 2};
    if (inner.w > 0 && inner.h > 0) Ui_FillRect(surface, &inner, 16, 12, 8);
}

void Ui_DrawCentredLabel(SDL_Surface *surface, const Font *font, const MapRect *rect, const char *text)
{
    if (!surface || !font || !rect || !text) return;
    // A text wider than its field sticks out evenly on both sides: 80 pixels in a field of 68
    // start 6 to the left.
    const int x = rect->x + (rect->w - Font_TextWidth(font, text)) / 2;
    Font_DrawText(font, surface, x, Font_CentreY(font, rect->y, rect->h), text);
}

void MapList_DrawFilterLine(const MapList *list, const MapRect rects[4], SDL_Surface *surface, const Font *font)
{
    if (!list || !rects || !surface || !font) return;
    for (int i = 0; i < 4; ++i) Ui_DrawBox(surface, &rects[i]);
    char text[64];
    // The underscore stands for the cursor; an empty search shows the prompt instead.
    Text_Format(text, sizeof text, "%s_", list->filter.search[0] ? list->filter.search : "Search maps ");
    Font_DrawText(font, surface, rects[0].x + 4, Font_CentreY(font, rects[0].y, rects[0].h), text);
    if (list->filter.players > 0) Text_Format(text, sizeof text, "%d players", list->filter.players);
    else Text_Copy(text, sizeof text, "Any players");
    Ui_DrawCentredLabel(surface, font, &rects[1], text);
    Ui_DrawCentredLabel(surface, font, &rects[2], MapList_SizeLabel(list->filter.sizeClass));
    Ui_DrawCentredLabel(surface, font, &rects[3], MapList_SortLabel(list->filter.sortOrder));
}

// ---- Map preview ----

// The columns and rows of the minimap art that hold the map.
static void UsedPart(int mw, int mh, int mapW, int mapH, int *usedW, int *usedH)
{
    // At least 1, because both are used as divisors below.
    const int64_t w = std::max(1, mapW), h = std::max(1, mapH);
    *usedW = mw;
    *usedH = mh;
    // The map's longer side fills the art and the shorter side takes its share, rounded. For a map
    // of 64 x 128 on art of 256 x 256, usedW is (256 * 64 + 64) / 128 = 128, and the columns to
    // the right of it hold no map.
    if (h > w) *usedW = int(std::clamp<int64_t>((int64_t(mw) * w + h / 2) / h, 1, std::max(1, mw)));
    else *usedH = int(std::clamp<int64_t>((int64_t(mh) * h + w / 2) / w, 1, std::max(1, mh)));
}

// Fits the used part of the art into the area. 128 x 256 in an area of 200 x 100 gives a picture
// 50 wide and 100 high, 75 from the left.
void MapPreview_PictureRect(MapRect *out, const MapRect *area, int minimapW, int minimapH, int mapW, int mapH)
{
    if (!out || !area) return;
    int usedW, usedH;
    UsedPart(minimapW, minimapH, mapW, mapH, &usedW, &usedH);
    Rect_FitAspect(out, area, usedW, usedH);
}

void MapPreview_Draw(SDL_Surface *surface, const MapRect *area, const uint32_t *minimap, int minimapW, int minimapH,
                     int mapW, int mapH, MapRect *picture)
{
    if (!area) return;
    MapRect fit;
    MapPreview_PictureRect(&fit, area, minimapW, minimapH, mapW, mapH);
    // Reported before the checks, so the caller gets the picture's place even when there is
    // nothing to draw.
    if (picture) *picture = fit;
    if (!surface || !minimap || minimapW <= 0 || minimapH <= 0 || fit.w <= 0 || fit.h <= 0) return;
    int usedW, usedH;
    UsedPart(minimapW, minimapH, mapW, mapH, &usedW, &usedH);
    if (SDL_LockSurface(surface) != 0) return;
    for (int y = 0; y < fit.h; ++y)
        for (int x = 0; x < fit.w; ++x) {
            const int px = fit.x + x, py = fit.y + y;
            // The pixels are written directly, without SDL's clipping, so points outside the
            // surface have to be skipped here.
            if (px < 0 || py < 0 || px >= surface->w || py >= surface->h) continue;
            // Takes the nearest art pixel at or before the point. For 128 columns on 50 pixels the
            // last one, x 49, reads column 125, so the index stays below usedW.
            const int sx = int(int64_t(x) * usedW / fit.w), sy = int(int64_t(y) * usedH / fit.h);
            ((uint32_t *)((uint8_t *)surface->pixels + size_t(py) * surface->pitch))[px] =
                minimap[size_t(sy) * minimapW + sx];
        }
    SDL_UnlockSurface(surface);
}

// ---- Start markers ----

void StartMarkers_Build(StartMarkers *out, const MapInfo *info, const BattleLineup *lineup)
{
    if (!out) return;
    *out = StartMarkers{};
    if (!info) return;
    // The marker arrays are used for 8 starts at most, so a larger or negative count is cut.
    out->count = std::clamp(info->startCount, 0, 8);
    for (int i = 0; i < out->count; ++i) {
        out->x[i] = info->startX[i];
        out->z[i] = info->startZ[i];
        // -1 marks a start without a player, and it stays so unless a seat is dealt to it below.
        out->colour[i] = -1;
    }
    if (!lineup) return;
    int dealt[LINEUP_SEATS];
    Lineup_AssignStartPositions(lineup, out->count, dealt);
    for (int slot = 0; slot < LINEUP_SEATS; ++slot) {
        const int p = dealt[slot];
        if (p < 0 || p >= out->count || lineup->slots[slot].kind == LINEUP_EMPTY) continue;
        // startPosition counts from 1 with 0 for no choice, while p counts from 0: a seat that
        // asks for 3 is pinned when it was dealt 2.
        const int pinned = lineup->slots[slot].startPosition == p + 1;
        // With random starts the dealt place is not settled yet, so only places the players picked
        // are coloured.
        if (!pinned && lineup->randomStartPositions) continue;
        out->colour[p] = lineup->slots[slot].colour;
        out->pinned[p] = pinned;
    }
}

// Positions come from outside headers: kept in 64 bits until clamped.
static void MarkerCentre(const MapRect *r, int mapW, int mapH, const StartMarkers *m, int i, int *cx, int *cy)
{
    // The lower limit of 1 avoids a division by zero. A map width of 256 on a picture 200 wide at
    // x 100 puts the start at 64 on 150.
    const int64_t w = std::max(1, mapW), h = std::max(1, mapH);
    *cx = int(std::clamp<int64_t>(r->x + int64_t(r->w) * m->x[i] / w, -100000, 100000));
    *cy = int(std::clamp<int64_t>(r->y + int64_t(r->h) * m->z[i] / h, -100000, 100000));
}

void StartMarkers_Draw(SDL_Surface *surface, const MapRect *preview, int mapW, int mapH, const StartMarkers *markers,
                       const Font *font)
{
    if (!surface || !preview || !markers) return;
    for (int i = 0; i < markers->count && i < 8; ++i) {
        int cx, cy;
        MarkerCentre(preview, mapW, mapH, markers, i, &cx, &cy);
        // Odd sizes put the point exactly in the middle: a rim of 13, a field of 11 and a centre
        // of 7.
        const MapRect outer{cx - 6, cy - 6, 13, 13}, inner{cx - 5, cy - 5, 11, 11}, centre{cx - 3, cy - 3, 7, 7};
        Ui_FillRect(surface, &outer, 24, 16, 8);
        if (markers->colour[i] >= 0) {
            const LineupColour &c = Lineup_GetColour(markers->colour[i]);
            Ui_FillRect(surface, &inner, c.r, c.g, c.b);
            // A dealt but unpinned start keeps a pale centre in the player's colour, a pinned one
            // is solid, and a free one is wholly pale.
            if (!markers->pinned[i]) Ui_FillRect(surface, &centre, 232, 214, 170);
        } else {
            Ui_FillRect(surface, &inner, 232, 214, 170);
        }
        if (font) {
            char number[4];
            // The number shown counts from 1, like startPosition.
            Text_Format(number, sizeof number, "%d", i + 1);
            Font_DrawText(font, surface, cx - Font_TextWidth(font, number) / 2, Font_CentreY(font, outer.y, 13), number);
        }
    }
}

// Returns the index from 0 of the marker nearest to the point, or -1 when none is close enough.
int StartMarkers_HitTest(const MapRect *preview, int mapW, int mapH, const StartMarkers *markers, int x, int y)
{
    if (!preview || !markers) return -1;
    int best = -1;
    // A squared distance of up to 64 hits, that is 8 pixels: 6 across and 5 down make 61 and hit,
    // 6 and 6 make 72 and miss. Equal distances keep the lower index.
    int64_t bestD = 65;
    for (int i = 0; i < markers->count && i < 8; ++i) {
        int cx, cy;
        MarkerCentre(preview, mapW, mapH, markers, i, &cx, &cy);
        const int64_t d = int64_t(x - cx) * (x - cx) + int64_t(y - cy) * (y - cy);
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return best;
}

void Rect_FitAspect(MapRect *out, const MapRect *rect, int width, int height)
{
    if (!out || !rect) return;
    // Without a usable shape the whole rectangle is taken.
    if (width <= 0 || height <= 0) {
        *out = *rect;
        return;
    }
    int64_t w, h;
    // Compares the two aspect ratios by cross-multiplying, so nothing is lost to rounding. If the
    // shape is narrower than the rectangle the height limits it, otherwise the width: 100 x 50 in
    // 80 x 80 becomes 80 x 40, moved down by 20.
    if (int64_t(width) * rect->h < int64_t(height) * rect->w) {
        h = rect->h;
        w = (int64_t(width) * rect->h + height / 2) / height;
    } else {
        w = rect->w;
        h = (int64_t(height) * rect->w + width / 2) / width;
    }
    // A very thin shape could round to 0 and disappear.
    w = std::max<int64_t>(1, w);
    h = std::max<int64_t>(1, h);
    out->w = int32_t(w);
    out->h = int32_t(h);
    out->x = rect->x + int32_t((rect->w - w) / 2);
    out->y = rect->y + int32_t((rect->h - h) / 2);
}

// Resets start choices the map cannot honour. Seats are taken in order, so the first to ask for a
// start keeps it: on a map with 4 starts, requests for 2, 2 and 5 become 2, 0 and 0.
void Lineup_ClearStaleStarts(BattleLineup *lineup, int startCount)
{
    if (!lineup) return;
    int taken = 0;
    for (int slot = 0; slot < LINEUP_SEATS; ++slot) {
        LineupSlot &s = lineup->slots[slot];
        const int p = s.startPosition;
        // The limits of 1 and 8 also keep the shift within the bits of taken. An empty seat loses
        // its choice and does not block a start.
        const bool keep = s.kind != LINEUP_EMPTY && p >= 1 && p <= 8 && p <= startCount && !(taken & (1 << p));
        if (keep) taken |= 1 << p;
        else s.startPosition = 0;
    }
}

int Lineup_TooManyForMap(const BattleLineup *lineup, int startCount, char *out, size_t size)
{
    // Without known starts there is no limit to check, so the lineup passes.
    if (!lineup || startCount <= 0) return 0;
    int seated = 0;
    for (const LineupSlot &s : lineup->slots) seated += s.kind != LINEUP_EMPTY;
    if (seated <= startCount) return 0;
    // A seat beyond the last start would be dropped from the battle unseen.
    if (out && size) {
        if (startCount == 1) Text_Copy(out, size, "This map takes at most 1 player.");
        else Text_Format(out, size, "This map takes at most %d players.", startCount);
    }
    return 1;
}

// The seat that picked this start, or -1. position counts from 0 as the markers do, hence the + 1
// against startPosition.
int Lineup_SlotAtStart(const BattleLineup *lineup, int position)
{
    if (!lineup) return -1;
    for (int slot = 0; slot < LINEUP_SEATS; ++slot)
        if (lineup->slots[slot].kind != LINEUP_EMPTY && lineup->slots[slot].startPosition == position + 1) return slot;
    return -1;
}
