// The world-loading sequence over the kit battle map, headless: the nine
// steps with their progress and texts, the features captured, the dealt
// seats, the camera, mission or not by folder, placements, the restoring
// flag and the setup errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "battle/battle_tick.h"
#include "ai/ai.h"
#include "base/platform.h"
#include "battle/loading.h"
#include "battle/mission_script.h"
#include "battle/scenario.h"
#include "core/text.h"
#include "datakit/battle_map.h"
#include "datakit/mission.h"
#include "support/mount_game.h"
#include "units/selection.h"
#include "units/unit_defs.h"
#include "units/unit_queries.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/mana.h"
#include "world/route_layers.h"
#include "world/unit_facts.h"
#include "world/world.h"

namespace {

// Gives a test the mounted kit files and a lineup of two human seats, but no world. Changes to
// lineup_ must come before Create or Load, because World_Create is handed the lineup.
class LoadingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Battle_RegisterHooks();
        KitFileList files = KitBattle_Files();
        KitMission_AddDemo(files);
        game_ = std::make_unique<MountedGame>(files);
        ASSERT_TRUE(game_->ok());
        Lineup_SetDefaults(&lineup_);
        lineup_.seed = 7;
        for (int i = 0; i < LINEUP_SEATS; ++i) lineup_.slots[i].kind = LINEUP_EMPTY;
        for (int i = 0; i < 2; ++i) {
            // Clears the whole slot first, so the kind has to be set after it. Seat numbers run
            // from 1 while slots run from 0: slot 0 is seat 1, "Ruler1", colour 3.
            lineup_.slots[i] = {};
            lineup_.slots[i].kind = LINEUP_HUMAN;
            lineup_.slots[i].side = i;
            lineup_.slots[i].colour = i + 3;
            std::snprintf(lineup_.slots[i].name, sizeof lineup_.slots[i].name, "Ruler%d", i + 1);
        }
    }
    // The world is destroyed while the game files are still mounted; game_ goes last. The watcher
    // query is not reset here, so a test that sets one must remove it itself.
    void TearDown() override
    {
        Loading_SetHooks(nullptr);
        World_Destroy(nullptr);
        World_SetUnitQueries(nullptr);
        game_.reset();
    }
    // Makes the world and rewinds the loading sequence to step 0 without running a step, for tests
    // that watch the steps or change something before them. The rewind matters because progress is
    // kept outside the world and would still stand at the end of an earlier load.
    GameWorld *Create(const char *map)
    {
        Text_Copy(lineup_.mapName, sizeof lineup_.mapName, map);
        EXPECT_EQ(World_Create(nullptr, &lineup_, map, KIT_BATTLE_WORLD), 0);
        Loading_ResetState();
        return World_Get();
    }
    GameWorld *Load(const char *map)
    {
        GameWorld *w = Create(map);
        Loading_RunAll(nullptr);
        return w;
    }
    // Counts by walking the whole unit table, as a slot may be free or hold a dying unit; such
    // slots do not count for the seat.
    static int AliveUnits(int seat)
    {
        int32_t count = 0;
        const Unit *t = Units_GetTable(&count);
        int n = 0;
        for (int i = 0; i < count; ++i) n += t[i].state == UNIT_ALIVE && t[i].owner == seat;
        return n;
    }

    BattleLineup lineup_;
    std::unique_ptr<MountedGame> game_;
};

TEST_F(LoadingTest, NineStepsShowTheirProgressAndTexts)
{
    struct Seen {
        int step;
        std::string status;
        float progress;
    };
    GameWorld *w = Create(KIT_BATTLE_MAP);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(Loading_GetProgress()->status, "Loading...");
    std::vector<Seen> seen;
    // The limit of 20 ends the loop if a step never advances; the sequence needs eleven calls.
    while (Loading_GetProgress()->step < LOADING_DONE && seen.size() < 20) {
        // Taken before the call, since the call may move on to the next step while the status and
        // progress it leaves belong to this one.
        const int step = Loading_GetProgress()->step;
        Loading_RunStep(nullptr);
        seen.push_back({step, Loading_GetProgress()->status, Loading_GetProgress()->progress});
    }
    const std::vector<Seen> expected = {
        {0, "Loading map info...", 0.10f},
        {1, "Building palette...", 0.25f},
        {2, "Loading terrain...", 0.55f},
        // Twelve chunks, five a call: 5, 5, 2.
        {3, "Loading terrain textures...", 0.55f + 0.20f * 5 / 12},
        {3, "Loading terrain textures...", 0.55f + 0.20f * 10 / 12},
        {3, "Loading terrain textures...", 0.75f},
        {4, "Loading unit textures...", 0.76f},
        {5, "Loading units...", 0.78f},
        {6, "Initializing world...", 0.80f},
        {7, "Positioning view...", 0.90f},
        {8, "Starting battle...", 1.00f},
    };
    // Must stop the test on a mismatch, as the loop below indexes both lists by the same counter.
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].step, expected[i].step) << i;
        EXPECT_EQ(seen[i].status, expected[i].status) << i;
        EXPECT_NEAR(seen[i].progress, expected[i].progress, 1e-4) << i;
    }
    // Plain figures beside the computed ones: the terrain textures fill the span from 0.55 to
    // 0.75, so 5 of 12 chunks give 0.55 + 0.0833 and 10 of 12 give 0.55 + 0.1667.
    EXPECT_NEAR(seen[3].progress, 0.633f, 1e-3);
    EXPECT_NEAR(seen[4].progress, 0.717f, 1e-3);
    EXPECT_EQ(w->ready, 1);
    // A further call changes nothing.
    Loading_RunStep(nullptr);
    EXPECT_EQ(Loading_GetProgress()->step, LOADING_DONE);
}

TEST_F(LoadingTest, TheKitMapBecomesABattleOfTwoMonarchs)
{
    GameWorld *w = Load(KIT_BATTLE_MAP);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->mapWidth, 1600);
    EXPECT_EQ(w->mapHeight, 1280);
    EXPECT_EQ(w->viewWidth, 640);
    EXPECT_EQ(w->viewHeight, 480);
    EXPECT_EQ(w->seaLevel, 12);
    EXPECT_EQ(w->wind.minSpeed, 200);
    EXPECT_EQ(w->wind.maxSpeed, 1500);
    EXPECT_FALSE(Mission_IsLoaded(&w->mission));
    EXPECT_EQ(w->battleOver, 0);
    // The features palette is its own file, not the terrain's copy.
    EXPECT_NE(std::memcmp(&w->featurePalette, &w->terrainPalette, sizeof w->terrainPalette), 0);

    // Four positions, dealt to the two seats by their numbers; the rest 0.
    ASSERT_EQ(w->startPositionCount, 4);
    EXPECT_EQ(w->startPositions[0].number, 1);
    EXPECT_EQ(w->startPositions[1].number, 2);
    EXPECT_EQ(w->startPositions[2].number, 0);
    EXPECT_EQ(w->startPositions[3].number, 0);
    // Seat 1 starts at cell (12, 12): (-128, -48) before the clamp.
    EXPECT_EQ(w->cameraX, 0);
    EXPECT_EQ(w->cameraZ, 0);

    // One monarch a seat at its position, the local human's selected.
    EXPECT_EQ(AliveUnits(1), 1);
    EXPECT_EQ(AliveUnits(2), 1);
    // The units spawn in seat order, so record 0 is seat 1's monarch; its colour 3 comes from
    // lineup slot 0.
    const Unit *first = Units_GetRecord(0);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(Units_GetDef(first->defIndex)->unitname, "SELMONARCH");
    EXPECT_EQ(first->colour, 3);
    int selected = 0;
    const int32_t *sel = Units_GetSelection(&selected);
    ASSERT_EQ(selected, 1);
    EXPECT_EQ(sel[0], 0);
    // Fog maps are indexed by seat number, from 1.
    EXPECT_TRUE(w->fogMaps[1] && w->fogMaps[2]);
    RouteStats stats{};
    Route_GetStats(&stats);
    EXPECT_GT(stats.builds, 0) << "the route layers are built before the battle";
}

TEST_F(LoadingTest, FeatureCellsBecomeInstancesRowByRow)
{
    GameWorld *w = Load(KIT_BATTLE_MAP);
    const KitTrqDesc t = KitBattle_Terrain();
    int cells = 0;
    // Values from 0xFFF0 up mark cells without a feature; each lower value is a name slot and must
    // give exactly one instance. The capacity is checked too, so the array is sized to the count
    // with no spare room.
    for (uint16_t v : t.featureLayer) cells += v < 0xFFF0;
    ASSERT_EQ(w->featureCount, cells);
    ASSERT_EQ(w->featureCapacity, cells);
    int previous = -1, unresolved = 0, walls = 0;
    for (int i = 0; i < w->featureCount; ++i) {
        const FeatureInstance &f = w->features[i];
        const int order = f.cellZ * KIT_BATTLE_WIDTH + f.cellX;
        // A strictly rising cell index proves both the row-by-row order and that no cell is
        // captured twice.
        EXPECT_GT(order, previous);
        previous = order;
        EXPECT_EQ(f.nameSlot, t.featureLayer[size_t(order)]);
        EXPECT_EQ(f.colour, -1);
        EXPECT_EQ(f.decayCountdown, -1);
        if (f.nameSlot == 3) {
            ++unresolved;
            EXPECT_EQ(f.definition, -1) << "a name without a definition";
            // The centre of a single 16-wide cell: cell 3 gives 8 * 7 = 56. A feature without a
            // definition is thus placed as one cell wide.
            EXPECT_EQ(f.x, 8 * (1 + 2 * f.cellX));
        }
        if (f.nameSlot == 2) {
            ++walls;
            EXPECT_GE(f.definition, 0);
            // Two cells wide moves the centre half a cell to the right: cell 3 gives 8 * 8 = 64.
            // The depth is one cell, so z keeps the single-cell formula.
            EXPECT_EQ(f.x, 8 * (2 + 2 * f.cellX)) << "the wall is two cells wide";
            EXPECT_EQ(f.z, 8 * (1 + 2 * f.cellZ));
        }
    }
    EXPECT_EQ(unresolved, 1);
    EXPECT_EQ(walls, 8);
}

TEST_F(LoadingTest, TheMissionsFolderMakesAMission)
{
    // The same header as a map and as a mission.
    GameWorld *w = Load(KIT_BATTLE_MISSION);
    ASSERT_TRUE(Mission_IsLoaded(&w->mission));
    // A mission's positions are not dealt: their numbers stay the seats.
    ASSERT_EQ(w->startPositionCount, 4);
    // On the skirmish map this same entry has number 0, because only two seats are dealt positions
    // there.
    EXPECT_EQ(w->startPositions[2].number, 3);
    World_Destroy(nullptr);
    w = Load(KIT_BATTLE_MAP);
    EXPECT_FALSE(Mission_IsLoaded(&w->mission));
}

TEST_F(LoadingTest, MissionPlacementsSpawnAtTheirCellsAndAngles)
{
    lineup_.slots[1].kind = LINEUP_COMPUTER;
    GameWorld *w = Load("kitmission");
    ASSERT_TRUE(Mission_IsLoaded(&w->mission));
    EXPECT_EQ(Mission_HasMapScript(), 1);
    EXPECT_EQ(w->battleOver, 0);
    int32_t count = 0;
    const Unit *t = Units_GetTable(&count);
    // Just the two placed units: a mission does not add the monarchs that a skirmish gives its
    // seats.
    ASSERT_EQ(count, 2);
    // The hero at cell (3, 3) for seat 1, the guard at (12, 12) turned by 90.
    EXPECT_EQ(t[0].owner, 1);
    // Cell 3 begins at 3 * 16 = 48; the tolerance of one cell also admits a spawn at the cell's
    // centre, 56.
    EXPECT_NEAR(t[0].x, 48, 16);
    EXPECT_NEAR(t[0].z, 48, 16);
    EXPECT_EQ(t[1].owner, 2);
    EXPECT_NEAR(t[1].x, 192, 16);
    EXPECT_NEAR(t[1].z, 192, 16);
    // The placement's 90 degrees become a heading of 270 degrees, 3 * pi / 2, and not pi / 2; the
    // two angles are not measured alike.
    EXPECT_NEAR(t[1].heading, 3 * M_PI / 2, 1e-4);
    int selected = 0;
    const int32_t *sel = Units_GetSelection(&selected);
    ASSERT_EQ(selected, 1) << "the local seat's first unit";
    EXPECT_EQ(sel[0], 0);
}

TEST_F(LoadingTest, RestoringSpawnsNothingAndClearsTheFlag)
{
    Create(KIT_BATTLE_MAP);
    // Has to be set between creating the world and running the steps, which is why Load cannot be
    // used here. The last step clears the flag again.
    World_SetRestoring(1);
    Loading_RunAll(nullptr);
    EXPECT_EQ(World_IsRestoring(), 0);
    EXPECT_EQ(World_Get()->ready, 1);
    // No monarchs stand, yet this is no setup error: a restored battle gets its units elsewhere.
    EXPECT_EQ(World_Get()->battleOver, 0);
    EXPECT_EQ(AliveUnits(1) + AliveUnits(2), 0);
}

TEST_F(LoadingTest, WithoutAWorldStepZeroSaysSo)
{
    World_Destroy(nullptr);
    Loading_ResetState();
    Loading_RunStep(nullptr);
    EXPECT_EQ(Loading_GetProgress()->noWorld, 1);
    // The step does not advance without a world, so a loop that runs until LOADING_DONE would not
    // end here; the test makes a single call.
    EXPECT_EQ(Loading_GetProgress()->step, 0);
    Loading_ClearNoWorld();
    EXPECT_EQ(Loading_GetProgress()->noWorld, 0);
}

// A battle that cannot place two monarchs starts as ended, with the
// reason in the log.
TEST_F(LoadingTest, SetupErrors)
{
    struct Case {
        const char *what;
        const char *map;
        // A plain function pointer, so the edits below must be lambdas without captures.
        void (*edit)(BattleLineup &);
        bool error;
    };
    const Case cases[] = {
        {"two seats", KIT_BATTLE_MAP, [](BattleLineup &) {}, false},
        {"one seat", KIT_BATTLE_MAP, [](BattleLineup &l) { l.slots[1].kind = LINEUP_EMPTY; }, true},
        {"a side without a table entry", KIT_BATTLE_MAP, [](BattleLineup &l) { l.slots[1].side = 9; }, true},
        // An unreadable header leaves no start positions: no battle can start.
        {"no header", "NoSuchMap", [](BattleLineup &) {}, true},
    };
    for (const Case &c : cases) {
        // The edit changes the fixture's own lineup, so it is put back before the checks;
        // otherwise the empty seat of one case would carry over into the next.
        BattleLineup saved = lineup_;
        c.edit(lineup_);
        testing::internal::CaptureStderr();
        GameWorld *w = Load(c.map);
        const std::string log = testing::internal::GetCapturedStderr();
        lineup_ = saved;
        ASSERT_NE(w, nullptr) << c.what;
        // A setup error does not stop the loading: the world still becomes ready, with the battle
        // already over.
        EXPECT_EQ(w->ready, 1) << c.what;
        EXPECT_EQ(w->battleOver, c.error ? 1 : 0) << c.what;
        EXPECT_STREQ(w->outcomeText, c.error ? "Setup Error" : "") << c.what;
        // The reason the end screen shows is the log's.
        EXPECT_EQ(w->setupError[0] != 0, c.error) << c.what;
        if (c.error) {
            EXPECT_NE(log.find(std::string("LS_FINALIZE: setup error, ") + w->setupError + "\n"), std::string::npos)
                << log;
        }
        // An equality in both directions: a failing case must log one of the two wordings, and the
        // good case must log neither.
        EXPECT_EQ(log.find("LS_FINALIZE: skirmish setup error") != std::string::npos ||
                      log.find("LS_FINALIZE: setup error") != std::string::npos,
                  c.error)
            << c.what;
        // Each case loads into a new world, so this one goes before the next is created.
        World_Destroy(nullptr);
    }
}

// A map or mission whose terrain cannot be read skips the terrain and unit
// steps and starts as a setup error, whose end screen comes after the
// usual delay and takes the player back, rather than as an empty battle
// of no size that never ends. Its reason names the header when that did
// not read either: the first file at fault.
TEST_F(LoadingTest, AMissingTerrainIsASetupError)
{
    struct Case {
        const char *what, *map;
        bool mission;
        const char *reason;
    } const cases[] = {{"a map without header or terrain", "NoSuchMap", false,
                        "the file 'NoSuchMap.mqh' could not be read"},
                       {"a mission without its terrain", "kitmission", true,
                        "the terrain of map 'kitmission' could not be loaded"}};
    KitFileList files = KitBattle_Files();
    KitMission_AddDemo(files);
    // Takes away just the terrain; the mission's header still reads, so the reason has to name the
    // terrain and not the header.
    std::erase_if(files, [](const KitFile &f) { return f.path == "missions/missions/kitmission.trq"; });
    // Unmounts the fixture's files first. Assigning directly would build the new mount while the
    // old one was still in place.
    game_.reset();
    game_ = std::make_unique<MountedGame>(files);
    ASSERT_TRUE(game_->ok());
    lineup_.slots[1].kind = LINEUP_COMPUTER;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Create(c.map);
        std::vector<int> steps;
        testing::internal::CaptureStderr();
        while (Loading_GetProgress()->step < LOADING_DONE) {
            steps.push_back(Loading_GetProgress()->step);
            Loading_RunStep(nullptr);
        }
        const std::string log = testing::internal::GetCapturedStderr();
        // Steps 4 and 5, the unit textures and units, are left out, and step 3 takes a single call
        // because there are no terrain chunks to work through.
        EXPECT_EQ(steps, (std::vector<int>{0, 1, 2, 3, 6, 7, 8}));
        GameWorld *w = World_Get();
        EXPECT_EQ(Mission_IsLoaded(&w->mission), c.mission);
        EXPECT_EQ(w->ready, 1);
        EXPECT_EQ(w->battleOver, 1);
        EXPECT_STREQ(w->outcomeText, "Setup Error");
        EXPECT_NE(log.find("LS_FINALIZE: setup error, " + std::string(c.reason) + "\n"), std::string::npos) << log;
        EXPECT_STREQ(w->setupError, c.reason);
        EXPECT_EQ(AliveUnits(1) + AliveUnits(2), 0);
        for (int t = 0; t < BATTLE_END_SCREEN_DELAY; ++t) {
            // Checked before each tick, so the flag may rise on the last tick of the delay and no
            // earlier.
            EXPECT_EQ(w->showEndScreen, 0);
            Battle_RunTick();
        }
        EXPECT_EQ(w->showEndScreen, 1) << "the end screen does not come";
        World_Destroy(nullptr);
    }
}

TEST_F(LoadingTest, HooksOfTheScriptAndTheScenario)
{
    GameWorld *w = Load(KIT_BATTLE_MAP);
    Mana_AddStorage(w->manaPools, 2, 300, 1.0f);
    EXPECT_EQ(Loading_HookGetMana(2), 300);
    EXPECT_EQ(Loading_HookGetMana(3), 0);

    // Static so that the lambda below can reach it without a capture and still convert to a plain
    // function pointer. It outlives the test, hence the clear.
    static std::vector<std::string> shown;
    shown.clear();
    LoadingHooks hooks{};
    hooks.showScenarioMessage = [](int, const char *line) { shown.push_back(line); };
    Loading_SetHooks(&hooks);
    Units_SetLocalPlayer(1);
    // The first number is the seat addressed, the second the sender. Seat 1 is local, so the line
    // for seat 2 is dropped. Sender 2 is shown by its lineup name, and 12, beyond the seats, gets
    // an empty name before the "> ".
    Loading_HookScenarioMessage(1, 2, "hold the bridge");
    Loading_HookScenarioMessage(2, 1, "not for this seat");
    Loading_HookScenarioMessage(1, 12, "from no seat");
    EXPECT_EQ(shown, (std::vector<std::string>{"Ruler2> hold the bridge", "> from no seat"}));
    // A match watcher is not shown any.
    Loading_SetWatcherQuery([] { return 1; });
    Loading_HookScenarioMessage(1, 2, "unseen");
    // Put back before the check, because a failing ASSERT or a later test must not inherit a
    // watcher.
    Loading_SetWatcherQuery(nullptr);
    EXPECT_EQ(shown.size(), 2u);

    // Out of the table or without a definition: nothing.
    Loading_HookUnitCreated(-1);
    // Neither index reaches a unit, so the call must return without touching the table, and seat
    // 1's mana stays at 0.
    Loading_HookUnitCreated(4000);
    EXPECT_EQ(Mana_Get(w->manaPools, 1), 0);
}

}  // namespace
