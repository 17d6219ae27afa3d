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

class PreviewMarkers : public LobbyTest, public testing::WithParamInterface<Case> {
protected:
    void AddFiles(KitFileList &files) override
    {
        AddPreviewMap(files, kWide);
        AddPreviewMap(files, kTall);
        files.push_back({"data/palettes/marchland.pcx", Kit_WritePcxPalette(Kit_DefaultPalette())});
    }
    void TearDown() override
    {
        BattleSetup_Close();
        LobbyTest::TearDown();
    }

    // One frame of the preview's screen with the pointer at (x, y).
    void PointerFrame(int x, int y, bool down)
    {
        app.input.windowX = x;
        app.input.windowY = y;
        app.input.inWindow = 1;
        app.input.buttons[INPUT_LEFT] = down;
        if (GetParam().preview == Preview::Lobby) {
            testing::internal::CaptureStderr();
            BattleSetup_Frame(&app, 1.0f / 60);
            log += testing::internal::GetCapturedStderr();
        } else {
            Frame();
        }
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
        // The 13 x 13 square is centred there: its dark corners.
        for (int dy : {-6, 6})
            for (int dx : {-6, 6}) EXPECT_TRUE(PixelIs(canvas, cx + dx, cy + dy, kOutline));
        PointerFrame(cx, cy, true);
        PointerFrame(cx, cy, false);
        EXPECT_TRUE(Took(i, size_t(i + 1)));
        PointerFrame(0, 0, false);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPreview, PreviewMarkers, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.label); });

}  // namespace
