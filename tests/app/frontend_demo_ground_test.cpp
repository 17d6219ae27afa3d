// The demo's ground as a player sees it in the classic view, through the real
// program: on a map with water, explored and with line of sight off, the
// frame shows water where the battle's ground lies below the sea, and
// nowhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/mem.h"
#include "data/vfs.h"
#include "datakit/ground_pictures.h"
#include "ingame/hud.h"
#include "render/classic_view.h"
#include "support/frontend_walk.h"
#include "support/walk_battle.h"
#include "units/unit_table.h"
#include "world/terrain.h"
#include "world/trq.h"
#include "world/world.h"

namespace {

std::string Squeezed(const std::string &name)
{
    std::string out;
    for (char c : name)
        if (c != ' ') out += c;
    return out;
}

// The middle of the map's water, in world units (-1 when it has none).
std::pair<int, int> WaterMiddle(GameWorld *w)
{
    int64_t sx = 0, sz = 0, n = 0;
    for (int z = 8; z < w->mapHeight; z += 16)
        for (int x = 8; x < w->mapWidth; x += 16)
            if (w->seaLevel > 0 && Terrain_GetHeight(w, x, z) < w->seaLevel) {
                sx += x;
                sz += z;
                ++n;
            }
    if (n == 0) return {-1, -1};
    return {int(sx / n), int(sz / n)};
}

struct GroundSamples {
    int water = 0, land = 0;  // samples checked of each
    std::string wrong;        // the first sample that shows the other
};

// The battle view of the presented frame, sampled every fourth window pixel.
// A sample whose ground, and the ground a bank's width (a cell) around it,
// lies all below the sea must look like water; all above it, must not.
// Samples where units and features stand (their sprites and bars reach up
// from their feet), under the build squares and near the pointer are left out.
GroundSamples SampleGround(AppContext *app, SDL_Surface *frame, std::pair<int, int> pointer)
{
    GroundSamples out;
    GameWorld *w = World_Get();
    CanvasRect win{}, view{};
    if (!w || !HUD_GetViewWindowRect(app, &win) || !HUD_GetViewRect(&view) || win.w <= 0 || win.h <= 0) {
        out.wrong = "no battle view";
        return out;
    }
    constexpr int kBank = 16;
    auto wet = [w](int x, int z) { return w->seaLevel > 0 && Terrain_GetHeight(w, x, z) < w->seaLevel; };
    std::vector<std::pair<int, int>> standing;  // world points
    int32_t count = 0;
    const Unit *table = Units_GetTable(&count);
    for (int32_t i = 0; i < count; ++i)
        if (table[i].state != 0) standing.push_back({table[i].x, table[i].z});
    for (int32_t i = 0; i < w->featureCount; ++i) standing.push_back({w->features[i].x, w->features[i].z});
    const SDL_Rect menu = BuildSquaresArea();
    for (int sy = win.y + 2; sy < win.y + win.h - 2; sy += 4)
        for (int sx = win.x + 2; sx < win.x + win.w - 2; sx += 4) {
            const int x = w->cameraX + int(int64_t(2 * (sx - win.x) + 1) * view.w / (2 * win.w));
            const int z = w->cameraZ + int(int64_t(2 * (sy - win.y) + 1) * view.h / (2 * win.h));
            if (x < 0 || z < 0 || x >= w->mapWidth || z >= w->mapHeight) continue;
            const bool here = wet(x, z);
            bool bank = false;
            for (int dz = -kBank; dz <= kBank && !bank; dz += kBank)
                for (int dx = -kBank; dx <= kBank && !bank; dx += kBank) bank = wet(x + dx, z + dz) != here;
            if (bank) continue;
            if (std::abs(sx - pointer.first) <= 40 && std::abs(sy - pointer.second) <= 40) continue;
            const SDL_Point at{sx, sy};
            if (SDL_PointInRect(&at, &menu)) continue;
            bool covered = false;
            for (const auto &s : standing)
                covered = covered || (std::abs(x - s.first) <= 40 && z - s.second >= -72 && z - s.second <= 32);
            if (covered) continue;
            uint8_t p[3];
            FrontendWalk::Pixel(frame, sx, sy, &p[0], &p[1], &p[2]);
            const bool looksWet = KitGround_LooksWet(p[0], p[1], p[2]);
            (here ? out.water : out.land)++;
            if (out.wrong.empty() && looksWet != here)
                out.wrong = std::string(here ? "water" : "land") + " at (" + std::to_string(x) + ", " +
                            std::to_string(z) + "), window (" + std::to_string(sx) + ", " + std::to_string(sy) +
                            "), shows (" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " +
                            std::to_string(p[2]) + ")";
        }
    return out;
}

}  // namespace

// Explored, with line of sight off, the classic view centred on the map's
// water shows water over every part of the view that lies below the sea and
// land everywhere else, over at least 200 samples of each.
class ClassicGround : public testing::TestWithParam<const char *> {};

TEST_P(ClassicGround, ShowsWaterWhereTheGroundLiesBelowTheSea)
{
    const std::string map = GetParam();
    FrontendWalk walk;
    // The lobby's "Map explored" option, as a player leaves it set.
    {
        std::string path = walk.ConfigDir() + "/options.cfg";
        FILE *f = std::fopen(path.c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs("Skirmish_GameOptions.MappingOn=0\n", f);
        std::fclose(f);
    }
    walk.WaitScreen(SCREEN_IN_GAME, 60).Then("the battle runs", BattleReaches(30), 60);
    walk.Then("explored, line of sight off", Check([](std::string &why) {
                  const GameWorld *w = World_Get();
                  why = "line of sight " + std::to_string(w->lineup.lineOfSight) + ", explored " +
                        std::to_string(w->lineup.noMapping);
                  return w->lineup.lineOfSight == 0 && w->lineup.noMapping == 1;
              }));
    auto pointer = std::make_shared<std::pair<int, int>>(0, 0);
    walk.Then("the view on the water, the pointer in its corner", [pointer](FrontendWalk &fw, std::string &why) {
        GameWorld *w = World_Get();
        CanvasRect win{};
        const std::pair<int, int> middle = WaterMiddle(w);
        if (middle.first < 0 || !HUD_GetViewWindowRect(fw.App(), &win)) {
            why = "no water or no battle view";
            return -1;
        }
        w->cameraX = ClassicView_ClampScroll(middle.first - w->viewWidth / 2, w->mapWidth, w->viewWidth);
        w->cameraZ = ClassicView_ClampScroll(middle.second - w->viewHeight / 2, w->mapHeight, w->viewHeight);
        *pointer = {win.x + win.w - 20, win.y + win.h - 20};
        fw.PointAtWindow(pointer->first, pointer->second);
        return 1;
    });
    walk.Frames(3);
    walk.Then("water where the ground lies below the sea, and nowhere else", [pointer, map](FrontendWalk &fw,
                                                                                             std::string &why) {
        SDL_Surface *frame = ReadPresentedFrame(fw.App());
        if (!frame) {
            why = SDL_GetError();
            return -1;
        }
        SDL_SaveBMP(frame, (std::string(QV_BINARY_DIR) + "/walk/ground_" + Squeezed(map) + ".bmp").c_str());
        const GroundSamples s = SampleGround(fw.App(), frame, *pointer);
        SDL_FreeSurface(frame);
        why = (s.wrong.empty() ? std::string("") : s.wrong + "; ") + "water samples " + std::to_string(s.water) +
              ", land samples " + std::to_string(s.land);
        return s.wrong.empty() && s.water >= 200 && s.land >= 200 ? 1 : -1;
    });
    walk.CloseWindow();
    ExpectPassed(walk.Run({"--skirmish", "--map", map, "--seed", "7", "--los", "off"}));
}

// A river across the middle, and a lake between the starts.
INSTANTIATE_TEST_SUITE_P(FrontendDemoGround, ClassicGround, testing::Values("TwinFords", "Cinder Ring"),
                         [](const testing::TestParamInfo<const char *> &info) { return Squeezed(info.param); });

// Every map and mission the demo offers, as the program loads it, draws its
// ground from pictures painted for it: no block shows one of the shared flat
// squares, and every picture a block names is in the folder.
TEST(FrontendDemoGround, EveryMapDrawsItsOwnPaintedGround)
{
    VFS_SetModList(nullptr, 0);
    VFS_SetReceivedMapDir(nullptr);
    ASSERT_EQ(VFS_Init(Walk_DemoFolder().c_str()), 0);
    uint32_t palette[256] = {};
    std::vector<std::string> checked;
    for (const char *pattern : {"maps/*.trq", "missions/missions/*.trq"}) {
        char **names = nullptr;
        int count = 0;
        ASSERT_EQ(VFS_ListFiles(pattern, &names, &count), 0) << pattern;
        for (int i = 0; i < count; ++i) {
            const std::string path = names[i];
            Mem_Free(names[i]);
            TRQMap map{};
            if (TRQ_Load(&map, path.c_str(), palette) != 0) {
                ADD_FAILURE() << path << " does not load";
                continue;
            }
            std::string wrong;
            for (int bz = 0; bz < map.blocksDown && wrong.empty(); ++bz)
                for (int bx = 0; bx < map.blocksAcross && wrong.empty(); ++bx) {
                    const uint32_t id = TRQ_BlockChunkId(&map, bx, bz);
                    char picture[32];
                    std::snprintf(picture, sizeof picture, "terrain/%08x.jpg", id);
                    if (id < KIT_GROUND_FIRST_ID)
                        wrong = "block (" + std::to_string(bx) + ", " + std::to_string(bz) + ") shows the shared " +
                                picture;
                    else if (VFS_Exists(picture) != 0)
                        wrong = std::string(picture) + " is missing";
                }
            EXPECT_EQ(wrong, "") << path;
            checked.push_back(path);
            TRQ_Free(&map);
        }
        Mem_Free(names);
    }
    VFS_Shutdown();
    for (const char *map : {"maps/ironmarch.trq", "maps/kingsfield.trq", "maps/thornmoor.trq", "maps/twinfords.trq",
                            "missions/missions/kitmission.trq"})
        EXPECT_NE(std::find(checked.begin(), checked.end(), map), checked.end()) << map << " not offered";
    EXPECT_GE(checked.size(), 8u);
}
