// The start markers of every map preview (the skirmish lobby, the host's
// map chooser in the battle room and the viewer's map dialog) on a map
// wider than tall and one taller than wide: each marker is drawn on the
// picture, where its start position lies on it, and a click where it is
// drawn takes it.
#include "lobby_fixture.h"

#include <climits>
#include <iterator>

#include "datakit/maps.h"
#include "datakit/pcx.h"
#include "datakit/trq.h"
#include "net/mapfp.h"
#include "screens/map_list.h"
#include "support/pixels.h"
#include "world/lineup.h"

using namespace lobbytest;

namespace {

// A map whose minimap art is square, as the format has it: the map from the
// top-left corner in green, its longer side across the whole art, the rest
// of the art blue (never shown).
struct PreviewMap {
    const char *name;
    int width, height;     // cells
    KitStartPos starts[4];  // far apart, so that no marker hides another
};

constexpr PreviewMap kWide = {"broadmarch", 96, 48, {{1, 8, 6}, {2, 88, 42}, {3, 88, 6}, {4, 8, 42}}};
constexpr PreviewMap kTall = {"tallwater", 40, 80, {{1, 6, 8}, {2, 34, 72}, {3, 34, 8}, {4, 6, 72}}};
// The wide map's shape with its starts numbered the other way round.
constexpr PreviewMap kWideTwin = {"broadmarch twin", 96, 48, {{1, 88, 42}, {2, 8, 6}, {3, 8, 42}, {4, 88, 6}}};
constexpr int kArt = 64;
constexpr Rgba kGreen = {40, 200, 60, 255};  // the kit palette's green
constexpr Rgba kOutline = {24, 16, 8, 255};

void AddPreviewMap(KitFileList &files, const PreviewMap &m)
{
    KitMapHeader header;
    header.missionName = m.name;
    header.description = "A map for the preview's markers.";
    header.width = m.width;
    header.height = m.height;
    header.numPlayers = "4";
    header.dominion = "marchland";
    header.starts.assign(std::begin(m.starts), std::end(m.starts));
    KitTrqDesc trq;
    trq.width = uint32_t(m.width);
    trq.height = uint32_t(m.height);
    trq.minimapWidth = trq.minimapHeight = kArt;
    const int longer = std::max(m.width, m.height);
    for (int y = 0; y < kArt; ++y)
        for (int x = 0; x < kArt; ++x) {
            const bool map = x * longer < m.width * kArt && y * longer < m.height * kArt;
            trq.minimap.push_back(map ? KIT_PAL_GREEN : KIT_PAL_BLUE);
        }
    KitMap_Add(files, "maps/", m.name, header, KitTrq_Build(trq));
}

enum class Preview { Lobby, Chooser, Viewer };

struct Case {
    const char *label;
    Preview preview;
    const PreviewMap *map;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.label; }

const Case kCases[] = {
    {"LobbyWide", Preview::Lobby, &kWide},     {"LobbyTall", Preview::Lobby, &kTall},
    {"ChooserWide", Preview::Chooser, &kWide}, {"ChooserTall", Preview::Chooser, &kTall},
    {"ViewerWide", Preview::Viewer, &kWide},   {"ViewerTall", Preview::Viewer, &kTall},
};

class MarkerMaps : public LobbyTest {
protected:
    void AddFiles(KitFileList &files) override
    {
        for (const PreviewMap *m : {&kWide, &kTall, &kWideTwin}) AddPreviewMap(files, *m);
        files.push_back({"data/palettes/marchland.pcx", Kit_WritePcxPalette(Kit_DefaultPalette())});
    }
    static int EntryOf(const char *name)
    {
        for (int i = 0; i < Multiplayer_MapDialogEntryCount(); ++i)
            if (strcasecmp(Multiplayer_MapDialogEntryName(i), name) == 0) return i;
        return -1;
    }
    // A frame of the battle room (and its map dialog) with the pointer there.
    void RoomFrame(int x, int y, bool down)
    {
        app.input.windowX = x;
        app.input.windowY = y;
        app.input.inWindow = 1;
        app.input.buttons[INPUT_LEFT] = down;
        Frame();
    }
};

// The 13 x 13 square of a start marker is centred there: its dark corners.
testing::AssertionResult MarkerDrawnAt(const SDL_Surface *canvas, int cx, int cy)
{
    for (int dy : {-6, 6})
        for (int dx : {-6, 6})
            if (testing::AssertionResult r = PixelIs(canvas, cx + dx, cy + dy, kOutline); !r) return r;
    return testing::AssertionSuccess();
}

class PreviewMarkers : public MarkerMaps, public testing::WithParamInterface<Case> {
protected:
    void TearDown() override
    {
        BattleSetup_Close();
        LobbyTest::TearDown();
    }

    // One frame of the preview's screen with the pointer at (x, y).
    void PointerFrame(int x, int y, bool down)
    {
        if (GetParam().preview != Preview::Lobby) return RoomFrame(x, y, down);
        app.input.windowX = x;
        app.input.windowY = y;
        app.input.inWindow = 1;
        app.input.buttons[INPUT_LEFT] = down;
        testing::internal::CaptureStderr();
        BattleSetup_Frame(&app, 1.0f / 60);
        log += testing::internal::GetCapturedStderr();
    }

    // Opens the preview of the map and draws a frame of it; the area the
    // preview is fitted into.
    void OpenPreview(const PreviewMap &m, MapRect *area)
    {
        switch (GetParam().preview) {
        case Preview::Lobby: {
            ASSERT_EQ(BattleSetup_Init(&app), 0);
            const MapList *list = BattleSetup_GetMapList();
            int entry = -1;
            for (int i = 0; i < list->entryCount; ++i)
                if (strcasecmp(list->entries[i].mapName, m.name) == 0) entry = i;
            ASSERT_GE(entry, 0);
            BattleSetup_SelectMap(entry);
            *area = {68, 277, 108, 108};  // inside the preview's frame
            break;
        }
        case Preview::Chooser:
            g_settings["LobbyMap"] = m.name;
            HostFromLobby();
            ASSERT_STRCASEEQ(Room().mapName, m.name);
            Multiplayer_HandleClick("Map", RoomWidget("Map"), 0);
            break;
        case Preview::Viewer: {
            uint8_t fp[32];
            ASSERT_EQ(MapFingerprint_Compute(m.name, fp), 0);
            JoinPeerGame(host, m.name, fp);
            ASSERT_FALSE(Multiplayer_IsHost());
            Multiplayer_HandleClick("ViewMap", RoomWidget("ViewMap"), 0);
            break;
        }
        }
        if (GetParam().preview != Preview::Lobby) {
            ASSERT_TRUE(Multiplayer_MapDialogOpen());
            ASSERT_STRCASEEQ(Multiplayer_MapDialogEntryName(Multiplayer_MapDialogSelected()), m.name);
            *area = {-1, -1, 0, 0};
            for (const KitGuiWidget &w : KitLobby_MapDialog(GetParam().preview == Preview::Chooser).widgets)
                if (w.name == "MapView") *area = {w.x, w.y, w.w, w.h};
            ASSERT_GT(area->w, 0);
        }
        PointerFrame(0, 0, false);
    }

    // What a click on start marker i did: the lobby pins the player there,
    // the battle room is asked for it.
    bool Took(int i, size_t clicks)
    {
        if (GetParam().preview == Preview::Lobby) return BattleSetup_GetLineup()->slots[0].startPosition == i + 1;
        return Until([&] { return Actions(8).size() == clicks; }, 10000) && Actions(8).back().value == i;
    }

    Peer host;
};

// The bounds of the picture's green in the area.
MapRect GreenBounds(const SDL_Surface *canvas, const MapRect &area)
{
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
    for (int y = area.y; y < area.y + area.h; ++y)
        for (int x = area.x; x < area.x + area.w; ++x)
            if (PixelAt(canvas, x, y) == kGreen) {
                x0 = std::min(x0, x), y0 = std::min(y0, y);
                x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    return x1 < 0 ? MapRect{0, 0, 0, 0} : MapRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

TEST_P(PreviewMarkers, EachMarkerStandsOnThePictureAtItsStartAndAClickThereTakesIt)
{
    const PreviewMap &m = *GetParam().map;
    MapRect area{};
    ASSERT_NO_FATAL_FAILURE(OpenPreview(m, &area));
    const SDL_Surface *canvas = UI_GetCanvasSurface();
    ASSERT_NE(canvas, nullptr);

    // The picture keeps the map's proportions, fitted whole and centred.
    const MapRect picture = GreenBounds(canvas, area);
    ASSERT_GT(picture.w, 0);
    EXPECT_TRUE(picture.w == area.w || picture.h == area.h);
    EXPECT_NEAR(double(picture.w) / picture.h, double(m.width) / m.height, 0.05);
    EXPECT_NEAR(picture.x - area.x, area.x + area.w - (picture.x + picture.w), 1);
    EXPECT_NEAR(picture.y - area.y, area.y + area.h - (picture.y + picture.h), 1);

    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("marker " + std::to_string(i + 1));
        // The start position through the picture's rectangle.
        const int cx = picture.x + picture.w * m.starts[i].x / m.width;
        const int cy = picture.y + picture.h * m.starts[i].z / m.height;
        EXPECT_TRUE(cx >= picture.x && cx < picture.x + picture.w && cy >= picture.y && cy < picture.y + picture.h);
        EXPECT_TRUE(MarkerDrawnAt(canvas, cx, cy));
        PointerFrame(cx, cy, true);
        PointerFrame(cx, cy, false);
        EXPECT_TRUE(Took(i, size_t(i + 1)));
        PointerFrame(0, 0, false);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPreview, PreviewMarkers, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.label); });

// A player who looks at another map than the room's sees that map's
// markers; a click on one of them takes no start of the room's map.
TEST_F(MarkerMaps, AMarkerOfAnotherMapThanTheRoomsTakesNoStart)
{
    uint8_t fp[32];
    ASSERT_EQ(MapFingerprint_Compute(kWide.name, fp), 0);
    Peer host;
    JoinPeerGame(host, kWide.name, fp);
    Multiplayer_HandleClick("ViewMap", RoomWidget("ViewMap"), 0);
    ASSERT_TRUE(Multiplayer_MapDialogOpen());
    const int twin = EntryOf(kWideTwin.name);
    ASSERT_GE(twin, 0);
    Multiplayer_MapDialogSelect(twin);
    RoomFrame(0, 0, false);
    int px, py, pw, ph, mapW, mapH;
    ASSERT_TRUE(Multiplayer_PreviewGeometry(&px, &py, &pw, &ph, &mapW, &mapH));
    // Its marker 1 stands where the room map's marker 2 would.
    const int cx = px + pw * kWideTwin.starts[0].x / mapW, cy = py + ph * kWideTwin.starts[0].z / mapH;
    EXPECT_TRUE(MarkerDrawnAt(UI_GetCanvasSurface(), cx, cy));
    RoomFrame(cx, cy, true);
    RoomFrame(cx, cy, false);
    Settle(10);
    EXPECT_TRUE(Actions(8).empty());
    // Back on the room's map, the same click takes its marker 2 there.
    Multiplayer_MapDialogSelect(EntryOf(kWide.name));
    RoomFrame(0, 0, false);
    RoomFrame(cx, cy, true);
    RoomFrame(cx, cy, false);
    ASSERT_TRUE(Until([this] { return Actions(8).size() == 1; }, 10000));
    EXPECT_EQ(Actions(8)[0].value, 1);
}

}  // namespace
