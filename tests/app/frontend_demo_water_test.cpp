// Open water is no building ground: on every map of the skirmish lobby that
// has water, a player who arms the monarch's Mana Well sees its ghost red
// where the well would stand wholly in water deeper than a ford, and a click
// there orders nothing; beside a ford, its ghost on the shallow bank is
// green.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/text.h"
#include "data/vfs.h"
#include "render/classic_view.h"
#include "support/frontend_walk.h"
#include "support/walk_battle.h"
#include "support/walk_build.h"
#include "support/water_depth.h"
#include "units/picking.h"
#include "world/maplist.h"
#include "world/terrain.h"
#include "world/trq.h"

namespace {

// The lobby's maps whose ground lies anywhere deeper than a ford below
// their sea, as the program lists and loads them (file names, lower case).
std::vector<std::string> MapsWithOpenWater()
{
    std::vector<std::string> out;
    VFS_SetModList(nullptr, 0);
    VFS_SetReceivedMapDir(nullptr);
    if (VFS_Init(Walk_DemoFolder().c_str()) != 0) return out;
    MapListEntry *maps = nullptr;
    int count = 0;
    const int ford = FordDepth();
    if (ford > 0 && Maps_List(&maps, &count) == 0)
        for (int i = 0; i < count; ++i) {
            char path[256];
            TRQMap m{};
            const uint32_t palette[256] = {};
            if (Maps_GetPartPath(maps[i].name, "trq", path, sizeof path) != 0 || TRQ_Load(&m, path, palette) != 0)
                continue;
            bool deep = false;
            for (int k = 0; k < m.cornerWidth * m.cornerHeight && !deep; ++k)
                deep = m.seaLevel - int(m.cornerHeights[k]) > ford;
            std::string name;
            for (const char *c = maps[i].name; *c; ++c) name += char(Text_FoldChar(*c));
            if (deep) out.push_back(name);
            TRQ_Free(&m);
        }
    Mem_Free(maps);
    VFS_Shutdown();
    return out;
}

// A Mana Well's site and the water under it.
struct Site {
    int x = 0, z = 0;
    FootprintWater water;
};

// Every site of the well on the map, away from its edges, in row order.
template <typename Take>
void ForEachSite(GameWorld *world, Take take)
{
    int fw = 1, fh = 1;
    Units_GetDefFootprint(WellDef(), 0, &fw, &fh);
    const int cells = world->mapWidth / 16, rows = world->mapHeight / 16;
    for (int r = 2; r + fh + 2 < rows; ++r)
        for (int c = 2; c + fw + 2 < cells; ++c)
            take(Site{c * 16 + 8 * fw, r * 16 + 8 * fh, WaterOver(world, c, r, fw, fh)});
}

// The site whose shallowest corner stands deepest in the water.
bool DeepestSite(GameWorld *world, Site *site)
{
    bool found = false;
    ForEachSite(world, [&](const Site &s) {
        if (found && s.water.least <= site->water.least) return;
        *site = s;
        found = true;
    });
    const int ford = FordDepth();
    return found && ford > 0 && site->water.least > ford;
}

// The first site on a shallow shelf: water under it, none deeper than a
// ford, and no feature in its way.
bool ShelfSite(GameWorld *world, Site *site)
{
    bool found = false;
    const int ford = FordDepth();
    if (ford <= 0) return false;
    ForEachSite(world, [&](const Site &s) {
        if (found || s.water.most == 0 || s.water.most > ford) return;
        for (int dz = -8; dz <= 8; dz += 16)
            for (int dx = -8; dx <= 8; dx += 16)
                if (!Terrain_IsWalkable(world, s.x + dx, s.z + dz, 255)) return;
        *site = s;
        found = true;
    });
    return found;
}

// The pointer on the view over the site: the canvas point whose ground the
// placement snaps to it, clear of units and the build squares.
bool PointerOver(GameWorld *world, int def, int x, int z, int *px, int *py)
{
    CanvasRect v{};
    if (!HUD_GetViewRect(&v)) return false;
    for (int y = v.y; y < v.y + v.h; y += 2)
        for (int cx = v.x; cx < v.x + v.w; cx += 2) {
            if (!InView(cx, y) || OnBuildMenu(cx, y) || ClassicView_PickUnit(world, nullptr, cx - v.x, y - v.y) >= 0)
                continue;
            int gx = 0, gz = 0;
            Units_ScreenToGround(world->cameraX + cx - v.x, world->cameraZ + y - v.y, &gx, &gz);
            Units_SnapBuildPosition(def, 0, &gx, &gz);
            if (gx == x && gz == z) {
                *px = cx;
                *py = y;
                return true;
            }
        }
    return false;
}

// The lobby's maps with open water, each played below, and whether a ford's
// shallow bank lies beside it (a mere's rim drops too steeply for a well).
struct WaterMap {
    const char *name;
    bool shelf;
};
const WaterMap kWaterMaps[] = {{"TwinFords", true},
                                {"Mirrow Fen", false},
                                {"Gulvardian Plain", false},
                                {"Pale Mere", false},
                                {"Cinder Ring", false}};

// How gtest prints a row: its map.
void PrintTo(const WaterMap &map, std::ostream *out) { *out << map.name; }

// The line the program's log gets just before the click.
constexpr const char *kWaterClickLine = "walk: a click over open water";

std::string Squeezed(const std::string &name)
{
    std::string out;
    for (char c : name)
        if (c != ' ') out += c;
    return out;
}

// The camera over the site the finder gives, the pointer resting there for
// three frames with the well armed; its ghost stands there, green
// (placeable 1) or red (0).
FrontendWalk &RestOverSite(FrontendWalk &walk, const std::string &where, bool (*find)(GameWorld *, Site *),
                           int placeable)
{
    auto site = std::make_shared<Site>();
    return walk
        .Then("rest the pointer where the well stands " + where,
              [site, find, where](FrontendWalk &w, std::string &why) {
                  GameWorld *world = World_Get();
                  why = "no site " + where;
                  if (!find(world, site.get())) return -1;
                  world->cameraX =
                      ClassicView_ClampScroll(site->x - world->viewWidth / 2, world->mapWidth, world->viewWidth);
                  world->cameraZ =
                      ClassicView_ClampScroll(site->z - world->viewHeight / 2, world->mapHeight, world->viewHeight);
                  int px = 0, py = 0;
                  why = "the site (" + std::to_string(site->x) + ", " + std::to_string(site->z) +
                        ") is not under the view";
                  if (!PointerOver(world, WellDef(), site->x, site->z, &px, &py)) return -1;
                  if (Units_ModelDrawer() != RecordGhost) {
                      g_GhostForward = Units_ModelDrawer();
                      Units_SetModelDrawer(RecordGhost);
                  }
                  g_GhostRecord = GhostRecord{};
                  std::fprintf(stderr, "walk: the well %s, over water %d to %d deep at (%d, %d)\n", where.c_str(),
                               site->water.least, site->water.most, site->x, site->z);
                  w.PointAt(px, py);
                  return 1;
              })
        .Frames(3)
        .Then(std::string("its ghost stands there, ") + (placeable ? "green" : "red"),
              Check([site, placeable](std::string &why) {
                  const GhostRecord &g = g_GhostRecord;
                  why = g.drawn ? "the ghost of building " + std::to_string(g.def) + " at (" + std::to_string(g.x) +
                                      ", " + std::to_string(g.z) + "), " + (g.placeable ? "green" : "red")
                                : "no ghost is drawn";
                  return g.drawn && g.def == WellDef() && g.x == site->x && g.z == site->z &&
                         g.placeable == placeable;
              }));
}

class OpenWater : public ::testing::TestWithParam<WaterMap> {};

}  // namespace

// The maps played below are every map of the lobby with open water.
TEST(FrontendDemoWater, ThePlayedMapsAreTheLobbysMapsWithOpenWater)
{
    std::vector<std::string> found = MapsWithOpenWater(), played;
    for (const WaterMap &map : kWaterMaps) {
        std::string name;
        for (const char *c = map.name; *c; ++c) name += char(Text_FoldChar(*c));
        played.push_back(name);
    }
    std::sort(found.begin(), found.end());
    std::sort(played.begin(), played.end());
    EXPECT_EQ(found, played);
}

TEST_P(OpenWater, TheWellIsGreenOnAShelfAndRedOverItWhereAClickOrdersNothing)
{
    const std::string map = GetParam().name;
    FrontendWalk walk;
    // Nobody builds on ground never seen.
    ASSERT_TRUE(StartExplored(walk));
    walk.WaitScreen(SCREEN_IN_GAME, 60).Then("the map is explored", Check([](std::string &why) {
        why = "the map starts unexplored";
        return World_Get()->lineup.noMapping == 1;
    }));
    ArmTheWell(walk);
    PauseBattle(walk, true);
    // Beside a ford, first the ghost over its shallow bank: green.
    if (GetParam().shelf) RestOverSite(walk, "on a shallow shelf", ShelfSite, 1);
    RestOverSite(walk, "in open water", DeepestSite, 0)
        .Then("click there",
              [](FrontendWalk &w, std::string &) {
                  std::fprintf(stderr, "%s\n", kWaterClickLine);
                  w.ButtonNow(true);
                  return 1;
              })
        .Frames(1)
        .Button(false)
        .Frames(1)
        .Then("no building is ordered", Check([](std::string &why) {
                  int builds = 0;
                  for (int slot = 0; slot < ORDER_QUEUE_SLOTS; ++slot) {
                      Order o;
                      if (Orders_GetSlot(slot, &o, nullptr) && o.kind == ORDER_BUILD) ++builds;
                  }
                  why = std::to_string(builds) + " build orders queued";
                  return builds == 0;
              }))
        .CloseWindow();
    const WalkResult r = walk.Run({"--skirmish", "--map", map, "--seed", "7", "--los", "off"});
    ExpectPassed(r);
    // The program's own account of the click: the site refused.
    const size_t click = r.err.rfind(kWaterClickLine);
    ASSERT_NE(click, std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Build: site refused at (", click), std::string::npos) << r.err.substr(click);
    EXPECT_EQ(r.err.find("Build: ordered", click), std::string::npos) << r.err.substr(click);
}

INSTANTIATE_TEST_SUITE_P(FrontendDemoWater, OpenWater, ::testing::ValuesIn(kWaterMaps),
                         [](const ::testing::TestParamInfo<WaterMap> &info) { return Squeezed(info.param.name); });
