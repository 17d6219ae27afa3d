// The list of maps the front end offers: every map header of the mounted
// data with its display name, search key, player count and size, and a
// filtered, sorted view the player narrows with a search line, a player
// filter, a size class and a sort order. Also the header reader of one map
// (size and start positions) and the start markers drawn over a preview.
// Each screen owns its own MapList; rebuilding or freeing keeps the filter.
#pragma once
#include <cstddef>
#include <cstdint>

struct AppContext;
struct BattleLineup;
struct Font;
struct SDL_Surface;
struct TranslationTable;

constexpr int MAPLIST_SEARCH_SIZE = 40;  // at most 39 characters
constexpr int MAPLIST_KEY_SIZE = 128;

// One map of the list. (The world's MapListEntry is the bare file listing.)
struct MapListItem {
    char mapName[96];
    char displayName[128];
    char searchKey[MAPLIST_KEY_SIZE];
    int32_t playerCount;
    int32_t width, height;  // the header's size key; 0 when it gives none
};

struct MapFilter {
    char search[MAPLIST_SEARCH_SIZE];
    int32_t players;    // 0 any, else 2..8
    int32_t sizeClass;  // 0 any, 1 Small, 2 Medium, 3 Large, 4 Huge
    int32_t sortOrder;  // 0..5
};

struct MapList {
    MapListItem *entries;
    int32_t entryCount;
    int32_t *visible;  // indexes into entries, in display order
    int32_t visibleCount;
    MapFilter filter;
};

struct MapInfo {
    int32_t width, height, playerCount;
    int32_t startCount;  // 0..8, ordered by their number
    int32_t startX[8], startZ[8];
};

struct StartMarkers {
    int32_t count;
    int32_t x[8], z[8];
    int32_t colour[8];  // colour index, -1 none
    int32_t pinned[8];
};

struct MapRect {
    int32_t x, y, w, h;
};

// Lower case letters and digits, an apostrophe dropped, every other run of
// characters one space (none leading or trailing); at most size - 1 bytes.
void MapList_Normalise(const char *text, char *out, size_t size);
const char *MapList_SizeLabel(int sizeClass);
const char *MapList_SortLabel(int sortOrder);
// 1 Small .. 4 Huge by the area in cells; an entry without a size is Small.
int MapList_SizeClass(const MapListItem *entry);

int MapList_Build(MapList *list, const TranslationTable *table);
void MapList_Free(MapList *list);
int MapList_Filter(const MapListItem *entries, int count, const MapFilter *filter, int32_t *out);
int MapList_Compare(const MapListItem *a, const MapListItem *b, int sortOrder);
// Rectangles: search, players, size, sort. direction +1 left click, -1 right.
int MapList_HandleFilterClick(MapList *list, const MapRect rects[4], int x, int y, int direction);
int MapList_HandleTyping(MapList *list, const AppContext *app, int backspace);
// The new visible position, -1 when nothing changes.
int MapList_HandleKeys(MapList *list, const AppContext *app, int current, int visibleRows, int32_t *scroll);
int MapList_VisibleIndexOf(const MapList *list, int entryIndex);
void MapList_DrawFilterLine(const MapList *list, const MapRect rects[4], SDL_Surface *surface, const Font *font);

// Reads a map's header through its "mqh" part; -1 when it cannot be read.
int MapInfo_Read(const char *mapName, MapInfo *out);
// The same from header text already in memory.
int MapInfo_ReadText(const char *text, size_t length, MapInfo *out, int32_t *sizeW, int32_t *sizeH);  // for tests

// A map's preview: the part of its minimap art that shows the map (the art
// holds the map from its top-left corner, its longer side across the whole
// art), fitted whole and centred into the area. The picture's rectangle is
// where the start markers stand; the rest of the area stays as it was.
void MapPreview_PictureRect(MapRect *out, const MapRect *area, int minimapW, int minimapH, int mapW, int mapH);
// Draws that picture nearest-neighbour and gives its rectangle.
void MapPreview_Draw(SDL_Surface *surface, const MapRect *area, const uint32_t *minimap, int minimapW, int minimapH,
                     int mapW, int mapH, MapRect *picture);

void StartMarkers_Build(StartMarkers *out, const MapInfo *info, const BattleLineup *lineup);
void StartMarkers_Draw(SDL_Surface *surface, const MapRect *preview, int mapW, int mapH, const StartMarkers *markers,
                       const Font *font);
int StartMarkers_HitTest(const MapRect *preview, int mapW, int mapH, const StartMarkers *markers, int x, int y);

void Rect_FitAspect(MapRect *out, const MapRect *rect, int width, int height);
void Ui_FillRect(SDL_Surface *surface, const MapRect *rect, uint8_t r, uint8_t g, uint8_t b);
void Ui_DrawBox(SDL_Surface *surface, const MapRect *rect);
void Ui_DrawCentredLabel(SDL_Surface *surface, const Font *font, const MapRect *rect, const char *text);

void Lineup_ClearStaleStarts(BattleLineup *lineup, int startCount);
// 1 when the lineup seats more players than the map has start positions,
// with the sentence that says how many it takes; else 0. A map with no start
// positions is left to the battle's setup, which names what is wrong.
int Lineup_TooManyForMap(const BattleLineup *lineup, int startCount, char *out, size_t size);
int Lineup_SlotAtStart(const BattleLineup *lineup, int position);
