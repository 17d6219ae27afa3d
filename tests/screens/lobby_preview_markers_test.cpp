// The start markers of every map preview (the skirmish lobby, the host's
// map chooser in the battle room and the viewer's map dialog) on a map
// wider than tall and one taller than wide: each marker is drawn on the
// picture, where its start position lies on it, and a click where it is
// drawn takes it. And on maps the kit paints, the lobby's and the chooser's
// picture is the whole map.
#include "lobby_fixture.h"

#include <climits>
#include <iterator>

#include "datakit/maps.h"
#include "datakit/pcx.h"
#include "datakit/trq.h"
#include "net/mapfp.h"
#include "screens/map_list.h"
#include "support/app_input.h"
#include "support/pixels.h"
#include "world/lineup.h"
#include "world/maplist.h"
#include "world/trq.h"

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

KitMapHeader PreviewHeader(const PreviewMap &m, const char *description)
{
    KitMapHeader header;
    header.missionName = m.name;
    header.description = description;
    header.width = m.width;
    header.height = m.height;
    header.numPlayers = "4";
    header.dominion = "marchland";
    header.starts.assign(std::begin(m.starts), std::end(m.starts));
    return header;
}

void AddPreviewMap(KitFileList &files, const PreviewMap &m)
{
    const KitMapHeader header = PreviewHeader(m, "A map for the preview's markers.");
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

// The demo's wide map and a tall one painted as the kit paints every map: a
// river down its middle, a sea along its south, the starts on land either
// side of the river, clear of both.
constexpr PreviewMap kTwinFords = {"TwinFords", 96, 64, {{1, 8, 8}, {2, 86, 54}, {3, 86, 8}, {4, 8, 54}}};
constexpr PreviewMap kLongRiver = {"longriver", 64, 128, {{1, 8, 8}, {2, 52, 96}, {3, 52, 8}, {4, 8, 96}}};

void AddLongRiver(KitFileList &files)
{
    const PreviewMap &m = kLongRiver;
    const KitMapHeader header = PreviewHeader(m, "A river runs south into the sea.");
    KitTrqDesc trq;
    trq.width = uint32_t(m.width);
    trq.height = uint32_t(m.height);
    trq.seaLevel = 30;
    for (int z = 0; z < m.height; ++z)
        for (int x = 0; x < m.width; ++x) {
            const bool wet = (x >= 26 && x < 34) || z >= 112;
            trq.heights.push_back(uint8_t(wet ? 18 : 40 + (x * 7 + z * 5) % 23 / 4));
        }
    KitTrq_PaintMinimaps(trq);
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
        AddLongRiver(files);
        files.push_back({"data/palettes/marchland.pcx", Kit_WritePcxPalette(Kit_DefaultPalette())});
        // Twin Fords' world, whose palette the demo has with its battle map.
        files.push_back({"data/palettes/selvane.pcx", Kit_WritePcxPalette(Kit_DefaultPalette())});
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
        TestInput_Pointer(&app, x, y, down);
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
        TestInput_Pointer(&app, x, y, down);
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

// What each preview draws of a map painted by the kit: the whole map,
// fitted whole into the preview, every pixel the ground of the cell under it
// (so its last rows show the map's south), and each start marker on the
// ground of its start.
class PreviewTerrain : public PreviewMarkers {};

const Case kTerrainCases[] = {
    {"LobbyTwinFords", Preview::Lobby, &kTwinFords},
    {"LobbyLongRiver", Preview::Lobby, &kLongRiver},
    {"ChooserTwinFords", Preview::Chooser, &kTwinFords},
    {"ChooserLongRiver", Preview::Chooser, &kLongRiver},
};

// The kit's minimap ground whose colour is nearest the drawn pixel.
int GroundDrawn(Rgba c)
{
    static const KitPalette palette = Kit_DefaultPalette();
    int best = -1, bestD = INT_MAX;
    for (int g = 0; g < 5; ++g) {
        const uint8_t *rgb = palette.rgb[KitTrq_MinimapIndex(KitMinimapGround(g))];
        const int d = (c[0] - rgb[0]) * (c[0] - rgb[0]) + (c[1] - rgb[1]) * (c[1] - rgb[1]) +
                      (c[2] - rgb[2]) * (c[2] - rgb[2]);
        if (d < bestD) best = g, bestD = d;
    }
    return best;
}

TEST_P(PreviewTerrain, ThePictureShowsTheWholeMapAndEachMarkerStandsOnTheGroundOfItsStart)
{
    const PreviewMap &m = *GetParam().map;
    // The ground of every cell: the map's background minimap, a pixel a cell.
    char path[256];
    ASSERT_EQ(Maps_GetPartPath(m.name, "trq", path, sizeof path), 0);
    static const uint32_t kNoColours[256] = {};
    TRQMap trq{};
    ASSERT_EQ(TRQ_Load(&trq, path, kNoColours), 0);
    const bool cellsKnown = trq.minimapBg && trq.minimapBgWidth == m.width && trq.minimapBgHeight == m.height;
    std::vector<int> ground(size_t(m.width) * m.height, -1);
    for (size_t i = 0; cellsKnown && i < ground.size(); ++i)
        for (int g = 0; g < 5; ++g)
            if (trq.minimapBg[i] == KitTrq_MinimapIndex(KitMinimapGround(g))) ground[i] = g;
    TRQ_Free(&trq);
    ASSERT_TRUE(cellsKnown);
    auto groundAt = [&](int x, int z) {
        return ground[size_t(std::clamp(z, 0, m.height - 1)) * m.width + std::clamp(x, 0, m.width - 1)];
    };
    const int water = int(KitMinimapGround::Water);

    MapRect area{};
    ASSERT_NO_FATAL_FAILURE(OpenPreview(m, &area));
    const SDL_Surface *canvas = UI_GetCanvasSurface();
    ASSERT_NE(canvas, nullptr);
    // The map fitted whole into the area, centred.
    MapRect picture = area;
    if (int64_t(area.w) * m.height <= int64_t(area.h) * m.width) picture.h = (area.w * m.height + m.width / 2) / m.width;
    else picture.w = (area.h * m.width + m.height / 2) / m.height;
    picture.x += (area.w - picture.w) / 2;
    picture.y += (area.h - picture.h) / 2;
    int cx[4], cy[4];
    for (int i = 0; i < 4; ++i) {
        cx[i] = picture.x + picture.w * m.starts[i].x / m.width;
        cy[i] = picture.y + picture.h * m.starts[i].z / m.height;
    }

    // Every pixel off the markers shows the ground of its cell or of one
    // beside it (the sampling may land on either side of a border).
    int wrong = 0;
    std::string first;
    for (int y = picture.y; y < picture.y + picture.h; ++y)
        for (int x = picture.x; x < picture.x + picture.w; ++x) {
            bool onMarker = false;
            for (int i = 0; i < 4; ++i) onMarker |= std::abs(x - cx[i]) <= 7 && std::abs(y - cy[i]) <= 7;
            if (onMarker) continue;
            const int cellX = (x - picture.x) * m.width / picture.w, cellZ = (y - picture.y) * m.height / picture.h;
            const int drawn = GroundDrawn(PixelAt(canvas, x, y));
            bool near = false;
            for (int dz = -1; dz <= 1; ++dz)
                for (int dx = -1; dx <= 1; ++dx) near |= groundAt(cellX + dx, cellZ + dz) == drawn;
            if (near) continue;
            if (!wrong++)
                first = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") over cell (" +
                        std::to_string(cellX) + ", " + std::to_string(cellZ) + ") draws ground " +
                        std::to_string(drawn) + ", the cell is " + std::to_string(groundAt(cellX, cellZ));
        }
    EXPECT_EQ(wrong, 0) << "first: " << first;

    // Around each marker, just off its square, lies the ground of its start:
    // land (the kit keeps water a start's width away).
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("marker " + std::to_string(i + 1));
        EXPECT_TRUE(MarkerDrawnAt(canvas, cx[i], cy[i]));
        const bool wetStart = groundAt(m.starts[i].x, m.starts[i].z) == water;
        EXPECT_FALSE(wetStart);
        for (int dy : {-8, 0, 8})
            for (int dx : {-8, 0, 8}) {
                if (!dx && !dy) continue;
                const Rgba c = PixelAt(canvas, cx[i] + dx, cy[i] + dy);
                EXPECT_EQ(GroundDrawn(c) == water, wetStart)
                    << "at (" << dx << ", " << dy << "): " << c[0] << "," << c[1] << "," << c[2];
            }
    }
}

INSTANTIATE_TEST_SUITE_P(KitMaps, PreviewTerrain, testing::ValuesIn(kTerrainCases),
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
