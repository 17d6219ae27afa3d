// A battle world built from a lineup over the demo game folder's world data,
// then torn down without leaving anything behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "data/kvt_open.h"
#include "data/palette.h"
#include "datakit/trq.h"
#include "datakit/world_demo.h"
#include "support/mount_game.h"
#include "world/lineup.h"
#include "world/maplist.h"
#include "world/moveclass.h"
#include "world/sides.h"
#include "world/world.h"

namespace {

// What the loading sequence reads from a map header: the terrain world and
// the start positions in file order.
int ReadHeader(const char *map, std::string *dominion, std::vector<MapStartPosition> *starts)
{
    char path[128];
    if (Maps_GetPartPath(map, "mqh", path, sizeof path) != 0) return -1;
    KvtReader *r = Kvt_Open(path);
    if (!r || Kvt_Parse(r) != 0 || Kvt_Enter(r, "GlobalHeader") != 0) {
        Kvt_Close(r);
        return -1;
    }
    *dominion = Kvt_GetString(r, "Dominion", "");
    if (Kvt_Enter(r, "Map Data") == 0 && Kvt_Enter(r, "specials") == 0) {
        for (int i = 0; Kvt_EnterIndex(r, i) == 0; ++i) {
            const char *what = Kvt_GetString(r, "specialwhat", "");
            if (std::strncmp(what, "StartPos", 8) == 0 && what[8] >= '1' && what[8] <= '9')
                starts->push_back({what[8] - '0', Kvt_GetInt(r, "XPos", 0), Kvt_GetInt(r, "ZPos", 0)});
            Kvt_Leave(r);
        }
    }
    Kvt_Close(r);
    return 0;
}

struct SetupCase {
    const char *map;
    int seats;
    int random;
    int width, height;
    KitMinimapGround middle;  // the ground of the top row's middle cell
};

TEST(BattleSetup, BuildsAWorldFromALineupAndDestroysItCleanly)
{
    KitFileList files;
    KitDemo_AddWorld(files, "");
    MountedGame game(files);
    ASSERT_TRUE(game.ok());
    Sides_Reset();
    ASSERT_EQ(Sides_GetCount(), 4);

    MapListEntry *list = nullptr;
    int count = 0;
    ASSERT_EQ(Maps_List(&list, &count), 0);
    ASSERT_EQ(count, 2);
    Mem_Free(list);

    const SetupCase cases[] = {{"Greenvale", 2, 0, 64, 64, KitMinimapGround::Plain},
                                {"TwinFords", 4, 1, 96, 64, KitMinimapGround::Water}};
    for (const SetupCase &c : cases) {
        uint32_t liveBefore = g_MemStats.liveBlocks;
        BattleLineup lineup;
        Lineup_SetDefaults(&lineup);
        std::strcpy(lineup.mapName, c.map);
        for (int i = 2; i < c.seats; ++i) {
            lineup.slots[i].kind = LINEUP_COMPUTER;
            lineup.slots[i].side = i % Sides_GetCount();
            lineup.slots[i].team = i + 1;
            std::strcpy(lineup.slots[i].name, "Computer");
        }
        lineup.randomStartPositions = c.random;
        lineup.seed = 4242;
        // The lineup travels as bytes, as a match setup or replay header would carry it.
        uint8_t wire[LINEUP_BYTES];
        std::memcpy(wire, &lineup, LINEUP_BYTES);
        BattleLineup received;
        std::memcpy(&received, wire, LINEUP_BYTES);
        char err[160];
        ASSERT_EQ(Lineup_Check(&received, err, sizeof err), 0) << err;
        for (int i = 0; i < c.seats; ++i) EXPECT_EQ(Sides_IsPlayable(received.slots[i].side), 1) << c.map;

        std::string dominion;
        std::vector<MapStartPosition> starts;
        ASSERT_EQ(ReadHeader(received.mapName, &dominion, &starts), 0) << c.map;
        ASSERT_EQ((int)starts.size(), c.seats);

        ASSERT_EQ(World_Create(nullptr, &received, received.mapName, dominion.c_str()), 0);
        GameWorld *w = World_Get();
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->terrainWorldName, "selvane");

        char trq[128];
        ASSERT_EQ(Maps_GetPartPath(w->mapName, "trq", trq, sizeof trq), 0) << c.map;
        // The loading sequence hands the terrain palette's opaque pixels to the minimap.
        Palette_GreyRamp(&w->terrainPalette);
        uint32_t pixels[256];
        Palette_ToArgb(&w->terrainPalette, pixels, nullptr);
        ASSERT_EQ(TRQ_Load(&w->terrainMap, trq, pixels), 0) << trq;
        EXPECT_EQ(w->terrainMap.width, c.width);
        EXPECT_EQ(w->terrainMap.height, c.height);
        ASSERT_NE(w->terrainMap.minimap, nullptr);
        // The demo's minimap shows the terrain, a pixel a cell: the ford's river
        // runs down the middle column, the vale is an open plain.
        ASSERT_EQ(w->terrainMap.minimapWidth, c.width);
        EXPECT_EQ(w->terrainMap.minimap[c.width / 2], pixels[KitTrq_MinimapIndex(c.middle)]);
        w->seaLevel = w->terrainMap.seaLevel;
        w->mapWidth = w->terrainMap.width * 16;
        w->mapHeight = w->terrainMap.height * 16;

        ASSERT_EQ(MoveClass_LoadTable(&w->moveClasses, "data/gamedata/moveinfo.kvt"), 0);
        const MoveClass *tank = MoveClass_Find(&w->moveClasses, "tank2");
        ASSERT_NE(tank, nullptr);
        EXPECT_EQ(tank->FootprintX, 2);

        // Deal the start positions, ordered by their number, to the seats.
        std::vector<int> order(starts.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = (int)i;
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return starts[a].number < starts[b].number; });
        int dealt[8];
        Lineup_AssignStartPositions(&w->lineup, (int)starts.size(), dealt);
        std::vector<bool> used(starts.size(), false);
        for (int seat = 0; seat < c.seats; ++seat) {
            ASSERT_GE(dealt[seat], 0) << c.map << " seat " << seat;
            ASSERT_FALSE(used[dealt[seat]]);
            used[dealt[seat]] = true;
            MapStartPosition &p = starts[order[dealt[seat]]];
            w->startPositions[w->startPositionCount++] = {seat + 1, p.x, p.z};
        }
        for (int seat = c.seats; seat < 8; ++seat) EXPECT_EQ(dealt[seat], -1);
        World_MarkReady();
        EXPECT_EQ(w->ready, 1);

        World_Destroy(nullptr);
        EXPECT_EQ(World_Get(), nullptr);
        EXPECT_EQ(g_MemStats.liveBlocks, liveBefore) << c.map << ": the world left blocks behind";
    }
}

}  // namespace
