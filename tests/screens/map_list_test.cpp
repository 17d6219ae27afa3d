// The map list: search keys, header reading, size classes, sorting, key
// navigation and filter clicks; the start markers and the lineup's pins.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/appcontext.h"
#include "core/text.h"
#include "datakit/maps.h"
#include "datakit/translate.h"
#include "gui/translate.h"
#include "screens/map_list.h"
#include "support/mount_game.h"
#include "world/lineup.h"

namespace {

// Drives the map list and the start markers on hand-made data: small vectors of items, header
// texts put together as strings and a mounted kit game. An item here gets its search key from the
// display name, which falls back to the map name, so a search is matched against what the player
// reads. The filter yields indices into the entries, and the list tests turn these back into map
// names to check choice and order together. Keys, clicks and typing then work on a MapList whose
// filter outlives a single build.
MapListItem Item(const char *name, int players, int w, int h, const char *display = nullptr)
{
    MapListItem e{};
    Text_Copy(e.mapName, sizeof e.mapName, name);
    Text_Copy(e.displayName, sizeof e.displayName, display ? display : name);
    MapList_Normalise(e.displayName, e.searchKey, sizeof e.searchKey);
    e.playerCount = players;
    e.width = w;
    e.height = h;
    return e;
}

// MapList_Filter writes indices into out, which needs room for every item because an empty filter
// lets all of them through. The returned count says how many are valid; the rest of out is
// ignored.
std::vector<std::string> Names(const std::vector<MapListItem> &items, const MapFilter *filter)
{
    std::vector<int32_t> out(items.size());
    const int n = MapList_Filter(items.data(), int(items.size()), filter, out.data());
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back(items[size_t(out[size_t(i)])].mapName);
    return names;
}

TEST(MapList, NormalisingMakesSearchKeys)
{
    // An apostrophe vanishes and joins its neighbours ("Sand's" gives "sands"), while a run of
    // other punctuation and blanks becomes one space, dropped at either end. Text made of
    // apostrophes alone gives an empty key.
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"Sand's Edge 2", "sands edge 2"},
        {"  --Twin  Fords!! ", "twin fords"},
        {"EDGE, 2", "edge 2"},
        {"", ""},
        {"'''", ""},
    };
    for (const Case &c : cases) {
        char key[MAPLIST_KEY_SIZE];
        MapList_Normalise(c.in, key, sizeof key);
        EXPECT_STREQ(key, c.out) << c.in;
    }
    // A short buffer never ends in a separating space.
    char small[6];
    // Six bytes would hold "abcd " and the terminator, so the cut falls just behind the space,
    // which has to go as well.
    MapList_Normalise("abcd efgh", small, sizeof small);
    EXPECT_STREQ(small, "abcd");
}

TEST(MapList, SearchWordsMustAllOccur)
{
    const std::vector<MapListItem> items = {Item("sand", 2, 8, 8, "Sand's Edge 2"), Item("other", 2, 8, 8, "Other Land")};
    MapFilter f{};
    // The typed text is normalised like the names: "EDGE, 2" becomes the words "edge" and "2",
    // both found in "sands edge 2". With "edge 3" the first word still matches, but the missing
    // "3" rejects the item.
    Text_Copy(f.search, sizeof f.search, "EDGE, 2");
    EXPECT_EQ(Names(items, &f), std::vector<std::string>{"sand"});
    Text_Copy(f.search, sizeof f.search, "edge 3");
    EXPECT_TRUE(Names(items, &f).empty());
    Text_Copy(f.search, sizeof f.search, "");
    EXPECT_EQ(Names(items, &f).size(), 2u);
}

TEST(MapList, SizeClassesByArea)
{
    struct Case {
        // The areas are 64, 144, 256, 272 and 0. 256 still belongs to class 3 and 272 is already
        // class 4; a map of unknown size, 0 x 0, counts as the smallest class.
        int w, h, cls;
    } cases[] = {{8, 8, 1}, {12, 12, 2}, {16, 16, 3}, {17, 16, 4}, {0, 0, 1}};
    for (const Case &c : cases) {
        const MapListItem e = Item("m", 2, c.w, c.h);
        EXPECT_EQ(MapList_SizeClass(&e), c.cls) << c.w << "x" << c.h;
    }
}

TEST(MapList, OddOrdersReverseTheEvenOnes)
{
    const std::vector<MapListItem> items = {Item("b", 2, 8, 8), Item("a", 2, 16, 16), Item("c", 4, 8, 8),
                                            Item("B", 2, 8, 8, "b")};
    // The pairs include each item with itself, and two items that share the display name "b" and
    // differ only in map name, so the mirror rule is checked on near ties too.
    for (int order = 0; order < 6; order += 2)
        for (const MapListItem &x : items)
            for (const MapListItem &y : items)
                EXPECT_EQ(MapList_Compare(&x, &y, order + 1), MapList_Compare(&y, &x, order)) << order;
    MapFilter f{};
    f.sortOrder = 3;  // most players: equal counts put the later name first
    EXPECT_EQ(Names(items, &f), (std::vector<std::string>{"c", "b", "B", "a"}));
    f.sortOrder = 4;
    // "a" comes first by name but has the largest area, 256 against 64, so its last place shows
    // that order 4 goes by size.
    EXPECT_EQ(Names(items, &f).back(), "a");
}

TEST(MapList, KeysMoveTheSelection)
{
    MapList list{};
    std::vector<MapListItem> items;
    // Numbering from 10 keeps every name at three characters, so that sorting as text agrees with
    // the numeric order.
    for (int i = 0; i < 12; ++i) items.push_back(Item(("m" + std::to_string(10 + i)).c_str(), 2, 8, 8));
    std::vector<int32_t> visible(items.size());
    list.entries = items.data();
    list.entryCount = int(items.size());
    list.visible = visible.data();
    list.visibleCount = MapList_Filter(items.data(), list.entryCount, &list.filter, visible.data());
    AppContext app{};
    int32_t scroll = 0;
    app.endCount = 1;
    app.homeCount = 1;  // End wins over Home in the same frame
    EXPECT_EQ(MapList_HandleKeys(&list, &app, 2, 5, &scroll), 11);
    // With 12 entries and 5 rows the last full page starts at 12 - 5 = 7 and shows rows 7 to 11.
    EXPECT_EQ(scroll, 7);
    app = AppContext{};
    app.pageDownCount = 1;
    scroll = 0;
    EXPECT_EQ(MapList_HandleKeys(&list, &app, 9, 5, &scroll), 11);
    EXPECT_EQ(scroll, 7);  // a page past the end shows the last page
    app = AppContext{};
    app.upCount = 1;
    scroll = 5;
    EXPECT_EQ(MapList_HandleKeys(&list, &app, 5, 5, &scroll), 4);
    EXPECT_EQ(scroll, 4);
    // -1 reports that the selection did not move, whether a key was stopped at the edge or none
    // was pressed. It must not be stored as the new selection.
    EXPECT_EQ(MapList_HandleKeys(&list, &app, 0, 5, &scroll), -1);  // unchanged
    app = AppContext{};
    app.downCount = 1;
    EXPECT_EQ(MapList_HandleKeys(&list, &app, -1, 5, &scroll), 0);  // nothing selected yet
    app = AppContext{};
    EXPECT_EQ(MapList_HandleKeys(&list, &app, 3, 5, &scroll), -1);  // no key
}

TEST(MapList, FilterClicksCycle)
{
    MapList list{};
    // The four rectangles are, in order, search text, players, size class and sort order. The last
    // argument is the step: 1 goes forward, -1 goes back.
    const MapRect rects[4] = {{0, 0, 10, 10}, {20, 0, 10, 10}, {40, 0, 10, 10}, {60, 0, 10, 10}};
    std::vector<int> forward;
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(MapList_HandleFilterClick(&list, rects, 25, 5, 1), 1);
        forward.push_back(list.filter.players);
    }
    // The player filter skips 1: from 0, which is no filter, it goes to 2, and after 8 it wraps to
    // 0.
    EXPECT_EQ(forward, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 0}));
    MapList_HandleFilterClick(&list, rects, 25, 5, -1);
    EXPECT_EQ(list.filter.players, 8);
    list.filter.players = 2;
    MapList_HandleFilterClick(&list, rects, 25, 5, -1);
    EXPECT_EQ(list.filter.players, 0);
    MapList_HandleFilterClick(&list, rects, 45, 5, -1);
    // One step back from 0 wraps to the highest value, 4 for the size class and 5 for the sort
    // order below.
    EXPECT_EQ(list.filter.sizeClass, 4);
    MapList_HandleFilterClick(&list, rects, 65, 5, -1);
    EXPECT_EQ(list.filter.sortOrder, 5);
    Text_Copy(list.filter.search, sizeof list.filter.search, "fen");
    EXPECT_EQ(MapList_HandleFilterClick(&list, rects, 5, 5, 1), 0);  // a left click keeps the text
    EXPECT_STREQ(list.filter.search, "fen");
    EXPECT_EQ(MapList_HandleFilterClick(&list, rects, 5, 5, -1), 1);
    EXPECT_STREQ(list.filter.search, "");
    // x 95 lies right of the last rectangle, which ends at 70, so nothing is changed and 0 comes
    // back.
    EXPECT_EQ(MapList_HandleFilterClick(&list, rects, 95, 5, 1), 0);
}

TEST(MapList, TypingKeepsAtMost39Characters)
{
    MapList list{};
    AppContext app{};
    Text_Copy(app.text, sizeof app.text, "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz");
    app.textLen = int32_t(std::strlen(app.text));
    EXPECT_EQ(MapList_HandleTyping(&list, &app, 0), 1);
    EXPECT_EQ(std::strlen(list.filter.search), 39u);
    app.textLen = 0;
    // The last argument counts backspaces. With textLen at 0 no text is added, and one backspace
    // takes 39 characters down to 38.
    EXPECT_EQ(MapList_HandleTyping(&list, &app, 1), 1);
    EXPECT_EQ(std::strlen(list.filter.search), 38u);
}

// Each pair in starts is a start number and its XPos. The specials are written in the order given,
// so a test can hand them over unsorted; ZPos is fixed at 7.
std::string Header(const char *numplayers, const std::vector<std::pair<int, int>> &starts, const char *size = "8 x 8")
{
    std::string specials;
    for (size_t i = 0; i < starts.size(); ++i)
        specials += "[special" + std::to_string(i) + "]\n{\nspecialwhat=StartPos" + std::to_string(starts[i].first) +
                    ";\nXPos=" + std::to_string(starts[i].second) + ";\nZPos=7;\n}\n";
    return std::string("[GlobalHeader]\n{\nsize=") + size + ";\nnumplayers=" + numplayers +
           ";\n[Map Data]\n{\n[specials]\n{\n" + specials + "}\n}\n}\n";
}

TEST(MapInfo, StartPositionsSortByNumberAndNumbersSaturate)
{
    MapInfo info;
    int32_t w = 0, h = 0;
    std::string text = Header("2, 3, 4", {{3, 30}, {1, 10}, {2, 20}});
    ASSERT_EQ(MapInfo_ReadText(text.c_str(), text.size(), &info, &w, &h), 0);
    EXPECT_EQ(info.startCount, 3);
    EXPECT_EQ(info.startX[0], 10);
    EXPECT_EQ(info.startX[1], 20);
    EXPECT_EQ(info.startX[2], 30);
    // The reader takes 4 from the list "2, 3, 4" even though there are three starts; MapList_Build
    // is where the starts override it.
    EXPECT_EQ(info.playerCount, 4);
    EXPECT_EQ(w, 8);
    text = Header("99999999999999", {}, "99999999999 X 12");
    ASSERT_EQ(MapInfo_ReadText(text.c_str(), text.size(), &info, &w, &h), 0);
    EXPECT_EQ(info.playerCount, 2147483647);
    EXPECT_EQ(info.width, 2147483647);
    EXPECT_EQ(info.height, 12);
    // A malformed or non-positive size does not fail the read, it leaves the width at 0. As info
    // still holds 2147483647 from the read before, the zero also shows that old values are reset.
    for (const char *bad : {"0 x 5", "5 x", "x 5", "-3 x 4", "5 by 5"}) {
        text = Header("2", {}, bad);
        ASSERT_EQ(MapInfo_ReadText(text.c_str(), text.size(), &info, &w, &h), 0);
        EXPECT_EQ(info.width, 0) << bad;
    }
    text = "[Other]\n{\na=1;\n}\n";
    EXPECT_EQ(MapInfo_ReadText(text.c_str(), text.size(), &info, &w, &h), 0);
    EXPECT_EQ(info.startCount, 0);
}

TEST(MapList, BuildReadsHeadersAndTranslations)
{
    KitFileList files;
    files.push_back({"maps/three.mqh", Kit_Bytes(Header("2, 3, 4", {{1, 1}, {2, 2}, {3, 3}}))});
    files.push_back({"maps/four.mqh", Kit_Bytes(Header("2, 3, 4", {}, "17 x 16"))});
    files.push_back({"maps/broken.mqh", Kit_Bytes("{{{")});
    files.push_back({"english/translate/maps.kvt", Kit_WriteTranslations({{"four", "Sand's Edge 2"}})});
    MountedGame game(files);
    ASSERT_TRUE(game.ok());
    TranslationTable table{};
    Translate_Load(&table, "english/translate/maps.kvt");
    MapList list{};
    // Set before the build to show that building keeps the filter: of the player counts 0, 4 and
    // 3, just "three" passes.
    list.filter.players = 3;
    ASSERT_EQ(MapList_Build(&list, &table), 0);
    ASSERT_EQ(list.entryCount, 3);
    EXPECT_STREQ(list.entries[0].mapName, "broken");
    // An unreadable header does not drop the map from the list; it stays with no player count.
    EXPECT_EQ(list.entries[0].playerCount, 0);
    EXPECT_STREQ(list.entries[1].mapName, "four");
    EXPECT_STREQ(list.entries[1].searchKey, "sands edge 2");
    // This header has no start positions, so the count comes from numplayers.
    EXPECT_EQ(list.entries[1].playerCount, 4);
    EXPECT_EQ(MapList_SizeClass(&list.entries[1]), 4);
    EXPECT_STREQ(list.entries[2].displayName, "Three");
    EXPECT_EQ(list.entries[2].playerCount, 3);  // start positions win
    EXPECT_EQ(list.visibleCount, 1);  // the kept filter applies
    MapList_Free(&list);
    // Freeing the list leaves the filter alone, so the player's choice survives until the next
    // build.
    EXPECT_EQ(list.filter.players, 3);
    Translate_Free(&table);
}

TEST(StartMarkers, HitTestAndFit)
{
    MapInfo info{};
    info.startCount = 2;
    info.startX[0] = 0, info.startZ[0] = 0;
    info.startX[1] = 100, info.startZ[1] = 100;
    StartMarkers m;
    StartMarkers_Build(&m, &info, nullptr);
    const MapRect r{0, 0, 100, 100};
    // Map and rectangle are both 100 wide, so start 0 sits at pixel 0, 0. The test compares
    // squared distances: 4 and 6 give 16 + 36 = 52, a hit, while 4 and 7 give 16 + 49 = 65.
    EXPECT_EQ(StartMarkers_HitTest(&r, 100, 100, &m, 4, 6), 0);
    EXPECT_EQ(StartMarkers_HitTest(&r, 100, 100, &m, 4, 7), -1);  // 65 is not below 65
    EXPECT_EQ(StartMarkers_HitTest(&r, 100, 100, &m, 96, 96), 1);
    MapRect fit;
    Rect_FitAspect(&fit, &r, 2, 1);
    EXPECT_EQ(fit.w, 100);
    EXPECT_EQ(fit.h, 50);
    // The height left over is split evenly: (100 - 50) / 2 = 25.
    EXPECT_EQ(fit.y, 25);
    // A zero side gives no usable ratio, and the full width is kept.
    Rect_FitAspect(&fit, &r, 0, 5);
    EXPECT_EQ(fit.w, 100);
}

TEST(StartMarkers, PinsAndStaleStarts)
{
    BattleLineup lineup;
    Lineup_SetDefaults(&lineup);
    lineup.slots[1].startPosition = 4;
    // Start positions count from 1 and 0 means no pin, so 4 is stale on a map with two starts and
    // is cleared.
    Lineup_ClearStaleStarts(&lineup, 2);
    EXPECT_EQ(lineup.slots[1].startPosition, 0);
    lineup.slots[2].kind = LINEUP_COMPUTER;
    lineup.slots[1].startPosition = 2;
    lineup.slots[2].startPosition = 2;
    // Both slots claim start 2, which exists on this map; the lower slot keeps it and the later
    // one loses its pin.
    Lineup_ClearStaleStarts(&lineup, 4);
    EXPECT_EQ(lineup.slots[1].startPosition, 2);
    EXPECT_EQ(lineup.slots[2].startPosition, 0);
    // Markers and this lookup count starts from 0, so the pin on start 2 is found at index 1. A
    // start nobody has pinned gives -1.
    EXPECT_EQ(Lineup_SlotAtStart(&lineup, 1), 1);
    EXPECT_EQ(Lineup_SlotAtStart(&lineup, 0), -1);

    MapInfo info{};
    info.startCount = 4;
    StartMarkers m;
    StartMarkers_Build(&m, &info, &lineup);
    EXPECT_EQ(m.pinned[1], 1);
    EXPECT_EQ(m.colour[1], lineup.slots[1].colour);
    lineup.randomStartPositions = 1;
    StartMarkers_Build(&m, &info, &lineup);
    int coloured = 0;
    // A negative colour marks a start that shows no seat.
    for (int i = 0; i < 4; ++i) coloured += m.colour[i] >= 0;
    EXPECT_EQ(coloured, 1);  // only the pinned one shows its seat
}

}  // namespace
