#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/rng.h"
#include "datakit/trq.h"
#include "world/features.h"
#include "world/fog.h"
#include "world/occupancy.h"
#include "world/terrain.h"
#include "world/trace.h"
#include "world/world.h"

namespace {

std::vector<std::string> g_Calls;

// What the world still held when a service was called: places the steps that
// have no service of their own (the feature cell map, the terrain map, the
// world block) in the order.
struct Held {
    bool world, cellMap, terrainMap;
};
// Runs parallel to g_Calls: entry i belongs to call i, so the two are pushed to and cleared
// together.
std::vector<Held> g_Held;

void Record(const char *name)
{
    g_Calls.push_back(name);
    const GameWorld *w = World_Get();
    g_Held.push_back({w != nullptr, w && w->featureCellMap.cells, w && w->terrainMap.fileBytes});
}

void ClearCalls()
{
    g_Calls.clear();
    g_Held.clear();
}

const Held &HeldAt(const char *name)
{
    // Searches from the newest call back, so a name recorded twice gives its last entry. The
    // comparison uses the value before the decrement, so the unsigned index stops at 0 without
    // wrapping into the loop body.
    for (size_t i = g_Calls.size(); i-- > 0;)
        if (g_Calls[i] == name) return g_Held[i];
    static const Held none{};
    ADD_FAILURE() << name << " was not called";
    return none;
}

// Feature cell map between the features and fog, terrain map between
// occupancy and the mission record, the world block last of all.
void ExpectHeldPieceOrder()
{
    EXPECT_TRUE(HeldAt("Features_BumpGeneration").cellMap);
    EXPECT_FALSE(HeldAt("Fog_Free").cellMap);
    EXPECT_TRUE(HeldAt("Occupancy_Free").terrainMap);
    EXPECT_FALSE(HeldAt("Mission_Free").terrainMap);
    EXPECT_TRUE(HeldAt("Scenario_Reset").world);
}

const std::vector<std::string> kTeardown = {
    "Lockstep_Reset",    "Orders_Reset",   "Route_FreeLayers",   "Minimap_Free",
    "Units_Reset",       "Units_FreeDefs", "TexAtlas_FreeAll",   "Terrain_FreeChunks",
    "Features_BumpGeneration", "Fog_Free", "Occupancy_Free",     "Mission_Free",
    "Mission_ResetMapScript",  "Scenario_Reset",
};
const std::vector<std::string> kCreate = {"AI_Reset", "Orders_Reset", "Route_FreeLayers"};

// This program links no module above the world, so no step of theirs is
// registered: the test stands in for them, and the world traces each stand-in
// under the step's name where the world's order puts it.
int g_LooseFileSteps = 0;
void NoStep(GameWorld *, AppContext *) {}
void CountLooseFileStep(GameWorld *, AppContext *) { ++g_LooseFileSteps; }

void RegisterStandIns(bool on)
{
    for (int s = 0; s < WORLD_STEP_COUNT; ++s) World_RegisterStep(WorldStep(s), on ? NoStep : nullptr);
    // The loop has just covered this step as well, so it is registered again afterwards to replace
    // NoStep with the counter.
    World_RegisterStep(WORLD_STEP_PREFER_LOOSE_FILES, on ? CountLooseFileStep : nullptr);
}

// Gives the world something of every kind that the teardown frees.
void FillWorld(GameWorld *w)
{
    KitTrqDesc desc;
    desc.width = 8;
    desc.height = 8;
    std::vector<uint8_t> file = KitTrq_Build(desc);
    // The blocks come from the Mem_ functions because the teardown frees them and g_MemStats
    // counts them. TRQ_LoadBytes then takes this one into the terrain map.
    uint8_t *bytes = (uint8_t *)Mem_Alloc(file.size());
    std::memcpy(bytes, file.data(), file.size());
    uint32_t palette[256] = {};
    ASSERT_EQ(TRQ_LoadBytes(&w->terrainMap, "fill.trq", bytes, (uint32_t)file.size(), palette), 0);
    w->terrainGrid = TerrainGrid_Init(&w->terrainMap);
    ASSERT_NE(w->terrainGrid, nullptr);
    w->features = (FeatureInstance *)Mem_Calloc(3, sizeof(FeatureInstance));
    w->featureCount = w->featureCapacity = 3;
    w->featureCellMap.cells = (uint16_t *)Mem_Calloc(64, 2);
    w->fogMaps[1] = (uint8_t *)Mem_Calloc(16, 1);
    w->viewerFogMap = (uint8_t *)Mem_Calloc(16, 1);
    w->fogFloor = (int16_t *)Mem_Calloc(16, 2);
    w->fogWidth = w->fogHeight = 4;
    w->fogCellSize = 32;
    w->occupancyCells = (OccupancyCell *)Mem_Calloc(64, 4);
    w->occupancyWidth = w->occupancyHeight = 8;
}

class World : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterStandIns(true);
        // Clears away a world left by an earlier test. The hook is set after this, so the cleanup
        // is not recorded.
        World_Destroy(nullptr);
        Lineup_SetDefaults(&lineup_);
        ClearCalls();
        WorldTrace_SetHook(Record);
    }
    void TearDown() override
    {
        World_Destroy(nullptr);
        WorldTrace_SetHook(nullptr);
        RegisterStandIns(false);
    }
    BattleLineup lineup_;
};

TEST_F(World, CreateTwiceThenDestroyTwiceInTheTeardownOrder)
{
    // Baseline for the leak checks: a fresh world with nothing in it adds one live block, the
    // world itself, and after the destroy the count is back here.
    uint32_t liveBefore = g_MemStats.liveBlocks;
    ASSERT_EQ(World_Create(nullptr, &lineup_, "Greenvale", "selvane"), 0);
    EXPECT_EQ(g_Calls, kCreate);  // no world before: no teardown
    GameWorld *first = World_Get();
    ASSERT_NE(first, nullptr);
    FillWorld(first);
    uint32_t generation = Features_GetGeneration();

    ClearCalls();
    ASSERT_EQ(World_Create(nullptr, &lineup_, "TwinFords", nullptr), 0);
    // Replacing a world records the old one's whole teardown first and then the new one's start,
    // in one run of calls.
    std::vector<std::string> expect = kTeardown;
    expect.insert(expect.end(), kCreate.begin(), kCreate.end());
    EXPECT_EQ(g_Calls, expect);
    ExpectHeldPieceOrder();
    EXPECT_EQ(Features_GetGeneration(), generation + 1);
    GameWorld *second = World_Get();
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->mapName, "TwinFords");
    EXPECT_EQ(second->features, nullptr);
    EXPECT_EQ(second->terrainMap.fileBytes, nullptr);
    EXPECT_EQ(second->fogMaps[1], nullptr);
    // The first world's blocks (terrain, features, cell map, fog, occupancy) are all gone.
    EXPECT_EQ(g_MemStats.liveBlocks, liveBefore + 1);

    FillWorld(second);
    ClearCalls();
    World_Destroy(nullptr);
    EXPECT_EQ(g_Calls, kTeardown);
    ExpectHeldPieceOrder();
    EXPECT_EQ(World_Get(), nullptr);
    EXPECT_EQ(g_MemStats.liveBlocks, liveBefore);

    ClearCalls();
    World_Destroy(nullptr);  // harmless twice
    EXPECT_TRUE(g_Calls.empty());
    EXPECT_EQ(World_Get(), nullptr);
}

TEST_F(World, TeardownSkipsWhatTheWorldDoesNotHold)
{
    ASSERT_EQ(World_Create(nullptr, &lineup_, "Greenvale", nullptr), 0);
    uint32_t generation = Features_GetGeneration();
    ClearCalls();
    World_Destroy(nullptr);
    std::vector<std::string> expect;
    // An empty world has no terrain grid and no features, so those two steps drop out. Fog,
    // occupancy and the others are still reported, although there is nothing to free.
    for (const std::string &s : kTeardown)
        if (s != "Terrain_FreeChunks" && s != "Features_BumpGeneration") expect.push_back(s);
    EXPECT_EQ(g_Calls, expect);
    EXPECT_EQ(Features_GetGeneration(), generation);
}

TEST_F(World, StartingValues)
{
    lineup_.seed = 77;
    // 5 goes in and 1 comes back, so the flag works as a truth value. It and reveal-all are set
    // here to give World_Create something to clear.
    World_SetRestoring(5);
    EXPECT_EQ(World_IsRestoring(), 1);
    Fog_SetRevealAll(1);
    g_LooseFileSteps = 0;
    ASSERT_EQ(World_Create(nullptr, &lineup_, "Greenvale", "selvane"), 0);
    GameWorld *w = World_Get();
    EXPECT_EQ(g_LooseFileSteps, 2);  // the old world's teardown, then the start
    EXPECT_EQ(w->ready, 0);
    EXPECT_EQ(World_IsRestoring(), 0);
    EXPECT_EQ(Fog_IsRevealAll(), 0);
    EXPECT_EQ(std::memcmp(&w->lineup, &lineup_, sizeof lineup_), 0);
    EXPECT_STREQ(w->terrainWorldName, "selvane");
    for (int s = 0; s < 9; ++s) {
        EXPECT_FLOAT_EQ(w->shareThreshold[s], 0.5f);
        EXPECT_FLOAT_EQ(w->shareRate[s], 0.01f);
    }
    for (const ManaPool &p : w->manaPools) {
        EXPECT_FLOAT_EQ(p.efficiency, 1.0f);
        EXPECT_EQ(p.storage, 0);
    }
    EXPECT_EQ(w->seatTallies[0].kills, 0);
    World_MarkReady();
    EXPECT_EQ(w->ready, 1);
    World_SetRestoring(1);
    World_Destroy(nullptr);
    EXPECT_EQ(World_IsRestoring(), 0);
    World_MarkReady();  // nothing without a world
    // Without a world the teardown still clears the flag and prefers loose models.
    World_SetRestoring(1);
    g_LooseFileSteps = 0;
    World_Destroy(nullptr);
    EXPECT_EQ(World_IsRestoring(), 0);
    EXPECT_EQ(g_LooseFileSteps, 1);
    EXPECT_EQ(World_Get(), nullptr);
}

TEST_F(World, StepsNobodyRegisteredAreSkipped)
{
    // With no step registered, the trace shows which steps the world carries out by itself. A
    // skipped step leaves no entry, not even its name.
    RegisterStandIns(false);
    ASSERT_EQ(World_Create(nullptr, &lineup_, "Greenvale", nullptr), 0);
    EXPECT_EQ(g_Calls, std::vector<std::string>{"Route_FreeLayers"});
    FillWorld(World_Get());
    ClearCalls();
    World_Destroy(nullptr);
    const std::vector<std::string> own = {"Route_FreeLayers", "Terrain_FreeChunks", "Features_BumpGeneration",
                                          "Fog_Free", "Occupancy_Free"};
    EXPECT_EQ(g_Calls, own);
    EXPECT_EQ(World_Get(), nullptr);
    // The count itself and -1 lie just outside the valid steps, and both are turned down with 0.
    EXPECT_EQ(World_RegisterStep(WORLD_STEP_COUNT, NoStep), 0);
    EXPECT_EQ(World_RegisterStep(WorldStep(-1), NoStep), 0);
}

TEST_F(World, NamesAreCut)
{
    std::string longMap(100, 'm'), longWorld(40, 'w');
    ASSERT_EQ(World_Create(nullptr, &lineup_, longMap.c_str(), longWorld.c_str()), 0);
    // One byte of each field is kept for the terminator, which leaves 95 characters for the map
    // and 31 for the terrain world.
    EXPECT_EQ(std::string(World_Get()->mapName), longMap.substr(0, 95));
    EXPECT_EQ(std::string(World_Get()->terrainWorldName), longWorld.substr(0, 31));

    BattleLineup raw = lineup_;
    // Fills the arrays to the last byte with no terminator. World_Create must put one into its own
    // copy, or the strlen calls below would run past the field.
    std::memset(raw.mapName, 'x', sizeof raw.mapName);
    std::memset(raw.slots[1].name, 'y', sizeof raw.slots[1].name);
    ASSERT_EQ(World_Create(nullptr, &raw, "Greenvale", nullptr), 0);
    EXPECT_STREQ(World_Get()->terrainWorldName, "");
    EXPECT_EQ(std::strlen(World_Get()->lineup.mapName), 95u);
    EXPECT_EQ(std::strlen(World_Get()->lineup.slots[1].name), 31u);
}

TEST_F(World, NullArgumentsLeaveTheWorldAlone)
{
    ASSERT_EQ(World_Create(nullptr, &lineup_, "Greenvale", nullptr), 0);
    GameWorld *w = World_Get();
    ClearCalls();
    EXPECT_EQ(World_Create(nullptr, nullptr, "Greenvale", nullptr), -1);
    EXPECT_EQ(World_Create(nullptr, &lineup_, nullptr, nullptr), -1);
    // The same pointer and an empty trace show that the arguments are checked before the old world
    // is touched.
    EXPECT_EQ(World_Get(), w);
    EXPECT_TRUE(g_Calls.empty());
}

TEST_F(World, RestartFromTheOldWorldsOwnRecord)
{
    // A restart hands in the lineup and names held by the world it replaces.
    lineup_.seed = 99;
    std::strcpy(lineup_.slots[1].name, "Rival");
    ASSERT_EQ(World_Create(nullptr, &lineup_, "Greenvale", "selvane"), 0);
    GameWorld *old = World_Get();
    // These pointers lead into the world that this call frees, so the lineup and names have to be
    // copied out before the teardown. Afterwards old dangles and must not be used.
    ASSERT_EQ(World_Create(nullptr, &old->lineup, old->mapName, old->terrainWorldName), 0);
    GameWorld *w = World_Get();
    EXPECT_EQ(std::memcmp(&w->lineup, &lineup_, sizeof lineup_), 0);
    EXPECT_STREQ(w->mapName, "Greenvale");
    EXPECT_STREQ(w->terrainWorldName, "selvane");
}

TEST_F(World, TerrainWorldNameHeldToTheMapNameRule)
{
    // A name with a path separator, a colon, a control character or ".." is replaced by an empty
    // string, and the world is still created. In the control character case the hex escape ends at
    // n, which is no hex digit; a letter from a to f there would become part of it.
    struct Case {
        const char *given;
        const char *kept;
    } cases[] = {{"selvane", "selvane"}, {"../secrets", ""}, {"a/b", ""}, {"a\\b", ""}, {"c:pal", ""},
                 {"bad\x01name", ""}, {"..", ""}, {"", ""}, {nullptr, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given ? c.given : "(null)");
        ASSERT_EQ(World_Create(nullptr, &lineup_, "Greenvale", c.given), 0);
        EXPECT_STREQ(World_Get()->terrainWorldName, c.kept);
    }
}

TEST_F(World, SameSeedSameSequence)
{
    // World_Create seeds the shared generator from the lineup, so equal seeds must give equal
    // draws. EXPECT is used because a fatal ASSERT cannot stand in a lambda that returns a value.
    auto draws = [&](uint32_t seed) {
        lineup_.seed = seed;
        EXPECT_EQ(World_Create(nullptr, &lineup_, "Greenvale", nullptr), 0);
        std::vector<int> v;
        for (int i = 0; i < 16; ++i) v.push_back(Rng_Below(100000));
        return v;
    };
    std::vector<int> a = draws(1234), b = draws(1234), c = draws(1240);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

}  // namespace
