// The battle room's map dialog: preselection, a choice the search hides, the
// viewer's OK, the preview's proportions, the description's lines and the
// filter boxes.
#include "lobby_fixture.h"

#include "datakit/pcx.h"
#include "net/mapfp.h"

using namespace lobbytest;

namespace {

// Drives the map dialog from both sides of a room, once as a guest in a peer's game and otherwise
// as the host, over the fixture's relay. The dialog is opened by a click on a room widget, entries
// are picked by their index in the whole list, and what OK sent is read back from the relay's log.
// A choice shows in Room() only after the relay has answered, so the tests wait with Until before
// they read it. The two text tests need no fixture and call the line breaking and box layout
// directly.
class MapChooser : public LobbyTest {
protected:
    void AddFiles(KitFileList &files) override
    {
        KitMapSampleOptions wide;
        wide.width = 64;
        wide.height = 32;
        // With no blank in it the text offers no place to break, so the limit on a line's length
        // alone decides where it is cut.
        wide.description = std::string(100, 'W');
        KitMap_AddFiles(files, "maps/", KitMap_Sample("Widefield", wide));
        files.push_back({"data/palettes/selvane.pcx", Kit_WritePcxPalette(Kit_DefaultPalette())});
    }
    // Compares names without regard to case and gives the index in the full list, or -1 when the
    // map is not there; callers assert on that before they select.
    int EntryOf(const char *name)
    {
        for (int i = 0; i < Multiplayer_MapDialogEntryCount(); ++i)
            if (strcasecmp(Multiplayer_MapDialogEntryName(i), name) == 0) return i;
        return -1;
    }
};

TEST_F(MapChooser, TheRoomsMapIsPreselectedElseTheFirst)
{
    HostFromLobby();
    uint8_t fp[32];
    ASSERT_EQ(MapFingerprint_Compute("pale mere", fp), 0);
    // Sent through the session and not the dialog, so the dialog opened below has to take its
    // selection from the room's map.
    RoomActionRecord choose{};
    choose.action = 32;
    choose.slot = 255;
    strcpy(choose.text, "Pale Mere");  // another letter case than the list's
    memcpy(choose.mapFingerprint, fp, 32);
    ASSERT_EQ(MatchSession_SendRoomAction(Match_GetSession(), &choose), 0);
    ASSERT_TRUE(Until([] { return strcmp(Room().mapName, "Pale Mere") == 0; }));
    Multiplayer_HandleClick("Map", RoomWidget("Map"), 0);
    ASSERT_TRUE(Multiplayer_MapDialogOpen());
    EXPECT_STREQ(Multiplayer_MapDialogEntryName(Multiplayer_MapDialogSelected()), "pale mere");
    // Entry 0 is also the fallback for an unknown map, so a match there would not tell the two
    // cases apart.
    EXPECT_NE(Multiplayer_MapDialogSelected(), 0);
}

TEST_F(MapChooser, AMapNotInstalledPreselectsTheFirstEntryAndTheViewersOkOnlyCloses)
{
    uint8_t fp[32];
    memset(fp, 0x44, sizeof fp);
    Peer host;
    JoinPeerGame(host, "nowhere map", fp);
    Multiplayer_HandleClick("ViewMap", RoomWidget("ViewMap"), 0);
    ASSERT_TRUE(Multiplayer_MapDialogOpen());
    EXPECT_EQ(Multiplayer_MapDialogSelected(), 0);
    // A viewer browses and previews other maps.
    Multiplayer_MapDialogSelect(2);
    EXPECT_EQ(Multiplayer_MapDialogSelected(), 2);
    // Counted before OK, because the claim is that nothing is added; the ten frames after it give
    // a wrongly sent action time to reach the relay's log.
    const size_t before = Actions(32).size();
    Multiplayer_MapDialogClick("OK");
    EXPECT_FALSE(Multiplayer_MapDialogOpen());
    Settle(10);
    EXPECT_EQ(Actions(32).size(), before);
}

TEST_F(MapChooser, ASelectionTheSearchHidesIsStillSent)
{
    HostFromLobby();
    Multiplayer_HandleClick("Map", RoomWidget("Map"), 0);
    const int fen = EntryOf("mirrow fen");
    ASSERT_GE(fen, 0);
    Multiplayer_MapDialogSelect(fen);
    Multiplayer_MapDialogSetSearch("pale");
    EXPECT_EQ(Multiplayer_MapDialogVisibleCount(), 1);
    // The selection is an index into all entries, not a row of the filtered list, so it stays the
    // same while only one other map is visible.
    EXPECT_EQ(Multiplayer_MapDialogSelected(), fen);
    Multiplayer_MapDialogClick("OK");
    EXPECT_FALSE(Multiplayer_MapDialogOpen());
    ASSERT_TRUE(Until([this] { return Actions(32).size() == 1; }));
    const RoomActionRecord a = Actions(32)[0];
    EXPECT_EQ(a.slot, 255);
    EXPECT_STREQ(a.text, "mirrow fen");
    uint8_t fp[32];
    ASSERT_EQ(MapFingerprint_Compute("mirrow fen", fp), 0);
    EXPECT_EQ(memcmp(a.mapFingerprint, fp, 32), 0);
    // The room shows the new map once the server sends it.
    ASSERT_TRUE(Until([] { return strcmp(Room().mapName, "mirrow fen") == 0; }));
    // And the choice is kept for the next game this player hosts.
    EXPECT_EQ(g_settings["LobbyMap"], "mirrow fen");
}

TEST_F(MapChooser, AMapTwiceAsWideAsTallPreviewsTwoToOneCentred)
{
    HostFromLobby();
    Multiplayer_HandleClick("Map", RoomWidget("Map"), 0);
    const int wide = EntryOf("widefield");
    ASSERT_GE(wide, 0);
    Multiplayer_MapDialogSelect(wide);
    Frame();
    int x, y, w, h, mapW, mapH;
    // A 64 x 32 map at the full height of 150 is 300 wide, which leaves 30 of the 330 across: x is
    // 290 + 30 / 2 = 305.
    ASSERT_TRUE(Multiplayer_PreviewGeometry(&x, &y, &w, &h, &mapW, &mapH));
    // "MapView" is 330 x 150 at (290, 50): the full height, centred across.
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 150);
    EXPECT_EQ(x, 305);
    EXPECT_EQ(y, 50);
    EXPECT_EQ(mapW, 64);
    EXPECT_EQ(mapH, 32);
    // The description without blanks is cut every max(16, 330 / 6) = 55.
    ASSERT_EQ(Multiplayer_MapDialogDescriptionLines(), 2);
    EXPECT_EQ(std::string(Multiplayer_MapDialogDescriptionLine(0)), std::string(55, 'W'));
    EXPECT_EQ(std::string(Multiplayer_MapDialogDescriptionLine(1)), std::string(45, 'W'));
}

TEST(MapChooserText, DescriptionLinesBreakAtBlanks)
{
    char lines[8][160];
    // Width 60: at most 16 characters a line.
    ASSERT_EQ(Multiplayer_BreakDescription("one two three four five six", 60, lines, 8), 2);
    // The first three words take 13 characters and " four" would make it 18, over the limit of 16.
    EXPECT_STREQ(lines[0], "one two three");
    EXPECT_STREQ(lines[1], "four five six");
    // Width 0 still gets the least line of 16, so 40 letters fall into 16, 16 and 8.
    ASSERT_EQ(Multiplayer_BreakDescription(std::string(40, 'x').c_str(), 0, lines, 8), 3);
    EXPECT_EQ(strlen(lines[0]), 16u);
    EXPECT_EQ(strlen(lines[2]), 8u);
    // At most 159 a line however wide.
    ASSERT_EQ(Multiplayer_BreakDescription(std::string(200, 'y').c_str(), 2000, lines, 8), 2);
    // 2000 / 6 would allow 333, but a line's buffer holds 160 with its terminator; the other 41
    // letters go to the second line.
    EXPECT_EQ(strlen(lines[0]), 159u);
}

TEST(MapChooserText, FilterBoxesForAWidth)
{
    // Each rect is x, y, width, height. The margins are 8 and the gaps 4, so width 280 leaves 280
    // - 16 - 12 = 252 for the boxes and 400 leaves 372. The first three widths agree with 32, 21
    // and 17 per cent of that rounded down, and the last box takes the rest, so the row ends
    // exactly 8 before the edge.
    struct Case {
        int width;
        int rects[4][4];
    } cases[] = {
        {280, {{8, 3, 80, 18}, {92, 3, 52, 18}, {148, 3, 42, 18}, {194, 3, 78, 18}}},
        {400, {{8, 3, 119, 18}, {131, 3, 78, 18}, {213, 3, 63, 18}, {280, 3, 112, 18}}},
    };
    for (const Case &c : cases) {
        int rects[4][4];
        Multiplayer_MapDialogFilterRects(c.width, rects);
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k) EXPECT_EQ(rects[i][k], c.rects[i][k]) << c.width << " box " << i << " " << k;
    }
}

}  // namespace
