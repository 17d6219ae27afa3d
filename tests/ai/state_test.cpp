// The computer players' seat state: reset values and the generator, the
// difficulty scaling and distances as tables, the slot hook, the saved
// payload at every length (kit payloads, hostile ones) and the hash.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "ai/ai.h"
#include "datakit/aist.h"
#include "units/unit_table.h"
#include "world/world.h"

namespace {

// Checks the AI's global seat arrays by changing them directly or through the AI calls and then
// looking at single fields. Where a call must change nothing, the tests compare the whole
// serialized state before and after, so a stray write to a saved field shows up. The fixture
// resets the AI before each of its tests, because these arrays are globals that outlive a test.
// Loading is tested by cutting, extending or patching kit payloads, and hashing by altering one
// value at a time.
std::vector<uint8_t> Written()
{
    std::vector<uint8_t> b(AI_STATE_SIZE);
    EXPECT_EQ(AI_WriteState(b.data(), b.size()), 0);
    return b;
}

// The table is reset to the given slot count first, because that count decides how many unit tags
// enter the hash. The AI's own tags survive this reset, so a test can set a tag and then hash with
// different counts.
uint32_t HashWithCount(int32_t count)
{
    Units_ResetTable(count, 1);
    return AI_HashState(2166136261u);
}

class AIState : public ::testing::Test {
protected:
    // An empty unit table and seed 0 give a fixed starting point, on which the golden generator
    // and hash values depend.
    void SetUp() override
    {
        Units_ResetTable(0, 1);
        AI_Reset(0);
    }
    void TearDown() override { Units_Reset(); }
};

}  // namespace

TEST_F(AIState, ResetSeedsTheGeneratorAndDrawsTheGoldenSequence)
{
    EXPECT_EQ(g_AIRandState, 0x2A5F19C7u);
    EXPECT_EQ(AI_NextRandom(0), 0);
    EXPECT_EQ(AI_NextRandom(-5), 0);
    EXPECT_EQ(g_AIRandState, 0x2A5F19C7u) << "n <= 0 draws nothing";
    // The generator steps its state as s * 1664525 + 1013904223 and returns (state >> 8) % n. With
    // n = 1 << 24 the modulo removes nothing, so these values show all 24 upper bits: 0x2A5F19C7
    // steps to 3421998202, and shifted right by 8 that is 13367180.
    for (int32_t want : {13367180, 15852465, 9758653, 11085949, 4299770}) EXPECT_EQ(AI_NextRandom(1 << 24), want);

    AI_Reset(12345);
    EXPECT_EQ(g_AIRandState, 0x8B7451AEu);
    // Reseeding with the same number must replay the same draws, even after the state has moved
    // on.
    std::vector<int32_t> a, b;
    for (int i = 0; i < 8; i++) a.push_back(AI_NextRandom(1000));
    AI_Reset(12345);
    for (int i = 0; i < 8; i++) b.push_back(AI_NextRandom(1000));
    EXPECT_EQ(a, b);
}

TEST_F(AIState, ResetValuesOfEverySeat)
{
    // One value in each kind of state is made dirty first, so the checks below can't pass merely
    // because the globals started out that way.
    g_AIPlayers[3].homeX = 7;
    g_AIGroups[2][5].state = GROUP_MASSING;
    g_AIUnitGroup[100] = 3;
    g_AIFerries[8][2].state = FERRY_SAILING;
    g_AILastTick = 99;
    AI_Reset(0);
    EXPECT_EQ(g_AILastTick, -1);
    for (const AIPlayer &p : g_AIPlayers) {
        EXPECT_EQ(p.homeX, 0);
        EXPECT_EQ(p.waveTargetSlot, -1);
        EXPECT_EQ(p.waveTargetReachable, 1);
        EXPECT_EQ(p.targetStrengthTick, -1);
        EXPECT_EQ(p.attackerSlot, -1);
        EXPECT_EQ(p.attackerTick, -1);
    }
    EXPECT_EQ(g_AIGroups[2][5].state, GROUP_FREE);
    EXPECT_EQ(g_AIUnitGroup[100], 0);
    for (const auto &seat : g_AIFerries)
        for (const AIFerry &f : seat) {
            EXPECT_EQ(f.state, FERRY_FREE);
            EXPECT_EQ(f.transport, -1);
            EXPECT_EQ(f.rider, -1);
        }
}

TEST(AIDifficulty, ClampAndScale)
{
    struct Case {
        int minimum, value, difficulty, want;
    };
    // The larger of minimum and value is scaled by the level's percentage, with halves rounded up:
    // 7 at 150% is 10.5, giving 11, and minimum 5 over value 0 at 50% is 2.5, giving 3. Negative
    // amounts give 0, levels outside 0 to 3 are clamped first, and doubling INT_MAX saturates
    // instead of wrapping.
    const Case cases[] = {
        {0, 7, 2, 11}, {5, 0, 0, 3},  {0, 0, 3, 0},   {-5, -3, 1, 0}, {0, 7, 9, 14},
        {0, 7, -4, 4}, {0, 1, 0, 1},  {0, 100, 1, 100}, {0, INT_MAX, 3, INT_MAX}, {0, INT_MAX, 0, 1073741824},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AI_ScaleByDifficulty(c.minimum, c.value, c.difficulty), c.want)
            << c.minimum << ", " << c.value << ", " << c.difficulty;
    const int levels[][2] = {{-7, 0}, {0, 0}, {2, 2}, {3, 3}, {4, 3}, {INT_MAX, 3}, {INT_MIN, 0}};
    for (auto &l : levels) EXPECT_EQ(AI_ClampDifficulty(l[0]), l[1]);
    EXPECT_EQ(g_AIDifficultyPercent[0], 50);
    EXPECT_EQ(g_AIDifficultyPercent[3], 200);
}

TEST(AIDistance, ExactOverTheWholeRange)
{
    struct Case {
        int32_t x1, z1, x2, z2;
        int64_t want;
    };
    // Distances are rounded down, so (1, 1) gives 1 and not 1.41. Across the full range each
    // difference is 4294967295, and the sum of two such squares is close to 2^65, so neither the
    // differences nor the sum may be held in ordinary 32-bit or 64-bit steps.
    const Case cases[] = {
        {0, 0, 3, 4, 5},
        {0, 0, 1, 1, 1},
        {10, 10, 10, 10, 0},
        {0, 0, INT_MAX, INT_MAX, 3037000498LL},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 6074000998LL},  // beyond 64-bit squares
        {INT_MAX, 0, INT_MIN, 0, 4294967295LL},
    };
    for (const Case &c : cases) EXPECT_EQ(AI_IntDistance(c.x1, c.z1, c.x2, c.z2), c.want) << c.x2;
}

TEST_F(AIState, OrdersAgainstOtherSeats)
{
    g_AIOrderCounts[2][3] = {4, 5};
    EXPECT_EQ(AI_GetOrdersAgainst(2, 3, 1), 4);
    // A zero last argument adds both counts, 4 + 5 = 9, while a nonzero one returns just the
    // first.
    EXPECT_EQ(AI_GetOrdersAgainst(2, 3, 0), 9);
    EXPECT_EQ(AI_GetOrdersAgainst(0, 3, 1), 0);
    // Seat numbers outside the table, 9 as well as -1, answer 0 instead of indexing past the
    // array.
    EXPECT_EQ(AI_GetOrdersAgainst(2, 9, 0), 0);
    EXPECT_EQ(AI_GetOrdersAgainst(-1, 3, 0), 0);
}

TEST_F(AIState, ForgetUnitClearsTagsAndReferences)
{
    for (AIPlayer &p : g_AIPlayers) {
        // Slot 9000 lies beyond the 8192 unit tags, so forgetting it must clear the references
        // without touching the tag array.
        p.waveTargetSlot = 9000;
        p.waveTargetHandle = 77;
        p.attackerSlot = 9000;
        p.attackerHandle = 78;
        p.attackerPlayer = 2;
        p.attackerTick = 40;
        p.attackerFromScan = 1;
    }
    g_AIUnitGroup[17] = 2;
    // The snapshot covers all saved fields, so the call with -1 is shown to leave both the
    // references and the tags alone.
    std::vector<uint8_t> before = Written();
    AI_ForgetUnit(-1);
    EXPECT_EQ(Written(), before);

    AI_ForgetUnit(9000);
    for (const AIPlayer &p : g_AIPlayers) {
        EXPECT_EQ(p.waveTargetSlot, -1);
        EXPECT_EQ(p.waveTargetHandle, 0);
        EXPECT_EQ(p.attackerSlot, -1);
        EXPECT_EQ(p.attackerHandle, 0);
        EXPECT_EQ(p.attackerPlayer, 0);
        EXPECT_EQ(p.attackerTick, -1);
        EXPECT_EQ(p.attackerFromScan, 0);
    }
    // Forgetting one unit must not disturb another unit's group tag.
    EXPECT_EQ(g_AIUnitGroup[17], 2);
    AI_ForgetUnit(17);
    EXPECT_EQ(g_AIUnitGroup[17], 0);
}

TEST_F(AIState, RecentBuildSitesRing)
{
    AI_RecordBuildSite(2, 1000, 2000, 500);
    // A site recorded at tick 500 expires at 500 + 3600 = 4100. Tick 4099 is still blocked and
    // tick 4100 is free.
    EXPECT_EQ(AI_IsRecentSite(2, 1000, 2000, 500 + 3599), 1);
    EXPECT_EQ(AI_IsRecentSite(2, 1000, 2000, 500 + 3600), 0) << "blocks until tick + 3599";
    // The radius is 128 inclusive: 128^2 = 16384 is near enough, whereas the diagonal offset below
    // gives 16562 and is not.
    EXPECT_EQ(AI_IsRecentSite(2, 1128, 2000, 600), 1);
    EXPECT_EQ(AI_IsRecentSite(2, 1091, 2091, 600), 0) << "91^2 + 91^2 = 16562";
    EXPECT_EQ(AI_IsRecentSite(3, 1000, 2000, 600), 0) << "another seat's ring";

    AI_RecordBuildSite(2, 1000, 2000, 900);  // the same active spot is renewed
    // Renewal reuses the existing entry and moves its expiry to 900 + 3600 = 4500, so the cursor
    // stays where the first record left it.
    EXPECT_EQ(g_AIPlayers[2].siteNext, 1);
    EXPECT_EQ(g_AIPlayers[2].siteUntil[0], 4500);
    // These spots are 16 apart, well inside the blocking radius, yet each takes its own entry,
    // since renewal needs the same spot and not just a near one. Starting at cursor 1, i = 14
    // fills entry 15 and i = 15 wraps to entry 0, replacing the first site.
    for (int i = 0; i < 16; i++) AI_RecordBuildSite(2, 16 * i, 0, 1000);
    EXPECT_EQ(g_AIPlayers[2].siteNext, 1) << "the cursor wraps at 16";
    EXPECT_EQ(g_AIPlayers[2].siteX[0], 16 * 15);
    EXPECT_EQ(AI_IsRecentSite(2, 1000, 2000, 1000), 0) << "overwritten";

    const std::vector<uint8_t> before = Written();
    // Seats 0 and 9 have no ring to record into, so both calls must be ignored.
    AI_RecordBuildSite(0, 1, 1, 1);
    AI_RecordBuildSite(9, 1, 1, 1);
    EXPECT_EQ(Written(), before);
    AI_RecordBuildSite(4, INT32_MIN, INT32_MAX, INT32_MAX);
    // The expiry saturates at INT32_MAX. A wrapped sum would be negative and the site would count
    // as expired at once.
    EXPECT_EQ(g_AIPlayers[4].siteUntil[0], INT32_MAX);
    // The entry is still active at tick 0, so the answer rests on the distance alone, which must
    // not overflow between opposite corners of the range.
    EXPECT_EQ(AI_IsRecentSite(4, INT32_MAX, INT32_MIN, 0), 0);
}

TEST_F(AIState, PayloadRoundTripsByteForByte)
{
    std::vector<uint8_t> kit = KitAist_Valid();
    ASSERT_EQ(AI_ReadState(kit.data(), uint32_t(kit.size())), 0);
    EXPECT_EQ(Written(), kit) << "a state in range is kept exactly";
    EXPECT_EQ(g_AIPlayers[0].homeValid, 1) << "seat 0 travels too";
    EXPECT_EQ(g_AIFerries[4][2].riderHandle, 904u);
    EXPECT_EQ(g_AIPlayers[8].navalRestUntil, 7200);

    // The 0xAB filling makes even a partial write into the short buffer visible.
    std::vector<uint8_t> small(AI_STATE_SIZE - 1, 0xAB), big(AI_STATE_SIZE, 0xAB);
    EXPECT_EQ(AI_WriteState(small.data(), small.size()), -1);
    EXPECT_EQ(small, std::vector<uint8_t>(AI_STATE_SIZE - 1, 0xAB)) << "a short buffer is left alone";
    EXPECT_EQ(AI_WriteState(nullptr, AI_STATE_SIZE), -1);
    EXPECT_EQ(AI_GetStateSize(), 16624);
}

TEST_F(AIState, ShorterPayloadsReadWithResetValues)
{
    std::vector<uint8_t> kit = KitAist_Valid();
    // The sizes are mostly points where a further block is complete. The first 1376 bytes are an
    // 8-byte start, nine seats of 80 bytes and 9 x 9 order counts of 8 bytes; the site rings add 9
    // x 196 and reach 3140. 7000 ends inside the tags, and 17000 runs past the end.
    const uint32_t sizes[] = {1376, 3140, 3176, 3284, 6628, 7000, 13456, 16624, 17000};
    for (uint32_t size : sizes) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> payload(kit);
        payload.resize(size, 0xEE);  // bytes beyond the payload are ignored
        AI_Reset(0);
        ASSERT_EQ(AI_ReadState(payload.data(), size), 0);
        const AIPlayer &p = g_AIPlayers[2];
        EXPECT_EQ(g_AIRandState, 0x1234ABCDu);
        EXPECT_EQ(p.homeX, 2000);
        EXPECT_EQ(g_AIOrderCounts[2][3].attacks, 5);
        EXPECT_EQ(p.siteNext, size >= 3140 ? 21 : 0);
        EXPECT_EQ(p.siteUntil[15], size >= 3140 ? 3615 : 0);
        EXPECT_EQ(p.waveTargetReachable, size >= 3176 ? 0 : 1);
        EXPECT_EQ(p.targetStrengthTick, size >= 3284 ? 1200 : -1);
        EXPECT_EQ(g_AIGroups[2][1].state, size >= 6628 ? 1 : 0);
        EXPECT_EQ(g_AIGroups[2][5].state, size >= 16624 ? 2 : 0);
        // Tags start at byte 4580, one byte each, and are expected from size 6628 on, which holds
        // 2048 of them. At 13456 the subtraction gives 8876, so the cap of 8192 applies.
        int tags = size < 6628 ? 0 : int(std::min<uint32_t>(size - 4580, 8192));
        // 7000 bytes: the first 2420 tags.
        if (tags > 0) {
            EXPECT_EQ(g_AIUnitGroup[tags - 1], (tags - 1) % 9);
        }
        if (tags < 8192) {
            // The first tag past the cut must keep its reset value. At 7000 bytes that is tag
            // 2420, which the full kit payload would set to 2420 % 9 = 8.
            EXPECT_EQ(g_AIUnitGroup[tags], 0);
        }
        EXPECT_EQ(g_AIFerries[2][0].transport, size >= 13456 ? 206 : -1);
        EXPECT_EQ(g_AIFerries[2][1].transport, size >= 16624 ? 207 : -1);
        EXPECT_EQ(g_AIFerries[2][2].rider, size >= 16624 ? 302 : -1);
        EXPECT_EQ(p.lastWarships, size >= 16624 ? 4 : 0);
    }

    AI_Reset(0);
    std::vector<uint8_t> before = Written();
    // One byte below the smallest accepted size is refused, and the comparison afterwards shows
    // that a refused payload changes nothing, not even in part.
    EXPECT_EQ(AI_ReadState(kit.data(), 1375), -1);
    EXPECT_EQ(AI_ReadState(nullptr, 16624), -1);
    EXPECT_EQ(Written(), before);
}

TEST_F(AIState, HostilePayloadsReadClamped)
{
    for (size_t size : {size_t(1376), size_t(7000), size_t(16624)}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> hostile = KitAist_Hostile(size);
        AI_Reset(0);
        ASSERT_EQ(AI_ReadState(hostile.data(), uint32_t(size)), 0);
        for (const AIPlayer &p : g_AIPlayers) {
            // Seat references may go up to 10, past the nine computer seats, because a mission's
            // seats are valid targets and attackers.
            for (int32_t seat : {p.waveTargetPlayer, p.attackerPlayer}) EXPECT_TRUE(seat >= 0 && seat <= 10);
            for (int32_t slot : {p.waveTargetSlot, p.attackerSlot}) EXPECT_TRUE(slot >= -1 && slot < 8192);
            for (int32_t c : {p.homeX, p.homeZ, p.waveTargetX, p.attackerZ, p.siteX[3], p.siteZ[15]})
                EXPECT_TRUE(c >= -(1 << 20) && c <= (1 << 20)) << c;
        }
        for (const auto &seat : g_AIGroups)
            for (const AIGroup &g : seat) {
                EXPECT_TRUE(g.state >= 0 && g.state <= 3);
                EXPECT_TRUE(g.targetSlot >= -1 && g.targetSlot < 8192);
            }
        for (const auto &seat : g_AIFerries)
            for (const AIFerry &f : seat) {
                EXPECT_TRUE(f.state >= 0 && f.state <= 4);
                EXPECT_TRUE(f.transport >= -1 && f.transport < 8192);
                EXPECT_TRUE(f.rider >= -1 && f.rider < 8192);
            }
        for (uint8_t t : g_AIUnitGroup) ASSERT_LE(t, 8);
        // The hash value is not compared; the call runs the hash over all 8192 tags of a state
        // that came from hostile input.
        HashWithCount(8192);
        // Clamping must settle in one pass: once written, the clamped state has to read back
        // unchanged, or a second save would differ from the first.
        std::vector<uint8_t> clean = Written();
        ASSERT_EQ(AI_ReadState(clean.data(), uint32_t(clean.size())), 0);
        EXPECT_EQ(Written(), clean);
    }
    // One out-of-range field each, against the valid payload.
    std::vector<uint8_t> kit = KitAist_Valid();
    // Offsets follow the payload layout, for instance 8 + 80 * 3 + 4 * 5 = 268 for field 5 of seat
    // 3. memcpy writes the value without needing an aligned address.
    auto put = [&](size_t at, int32_t v) { memcpy(&kit[at], &v, 4); };
    put(8 + 80 * 3 + 4 * 5, 8192);        // seat 3 waveTargetSlot
    put(8 + 80 * 3 + 4 * 6, 1234);        // its handle
    put(8 + 80 * 4 + 4 * 9, 11);          // seat 4 attackerPlayer: past the mission's seats
    put(8 + 80 * 5 + 4 * 9, 10);          // seat 5 attackerPlayer: a mission's seat
    put(8 + 80 * 6 + 4 * 4, 9);           // seat 6 waveTargetPlayer: a mission's seat
    put(8 + 80 * 5 + 4 * 2, 1 << 21);     // seat 5 homeX
    put(3284 + 144 * 1 + 36 * 2, 4);      // seat 1 group 2: unknown state
    put(12772 + 76 * 6 + 4 * 1, 8);       // seat 6 ferry 0: unknown group
    kit[4580 + 12] = 9;
    ASSERT_EQ(AI_ReadState(kit.data(), uint32_t(kit.size())), 0);
    // An invalid slot takes its handle with it, although the handle itself was not out of range.
    // Otherwise a handle would remain with no slot to belong to.
    EXPECT_EQ(g_AIPlayers[3].waveTargetSlot, -1);
    EXPECT_EQ(g_AIPlayers[3].waveTargetHandle, 0);
    EXPECT_EQ(g_AIPlayers[4].attackerPlayer, 0);
    EXPECT_EQ(g_AIPlayers[5].attackerPlayer, 10);
    EXPECT_EQ(g_AIPlayers[6].waveTargetPlayer, 9);
    // Coordinates are pulled to the nearest limit, unlike slots and seats, which fall back to
    // their reset value.
    EXPECT_EQ(g_AIPlayers[5].homeX, 1 << 20);
    // An unknown state frees the whole group, including its target, and a ferry with an unknown
    // group is likewise reset as a whole.
    EXPECT_EQ(g_AIGroups[1][2].state, 0);
    EXPECT_EQ(g_AIGroups[1][2].targetX, 0);
    EXPECT_EQ(g_AIFerries[6][0].state, 0);
    EXPECT_EQ(g_AIFerries[6][0].transport, -1);
    EXPECT_EQ(g_AIUnitGroup[12], 0);
    // The neighbouring tag keeps its kit value of 4, so just the bad byte was replaced.
    EXPECT_EQ(g_AIUnitGroup[13], 13 % 9);
}

TEST_F(AIState, HashFoldsTheStateAndTheUsedTags)
{
    EXPECT_EQ(HashWithCount(0), 0x29FDDA39u) << "the reset state";

    // With 5 slots the hashed tags are rounded up to 8, indexes 0 to 7. Tag 7 therefore changes
    // the hash and tag 8 does not.
    uint32_t base = HashWithCount(5);
    g_AIUnitGroup[7] = 1;
    uint32_t tag7 = HashWithCount(5);
    EXPECT_NE(tag7, base) << "tags up to the next multiple of four count";
    g_AIUnitGroup[8] = 1;
    EXPECT_EQ(HashWithCount(5), tag7) << "a tag beyond the used slots does not";
    g_AIUnitGroup[8191] = 2;
    uint32_t all = HashWithCount(8192);
    g_AIUnitGroup[8191] = 0;
    EXPECT_NE(HashWithCount(8192), all);

    // The base is taken again before each change, since the tags set above are still in place and
    // each comparison must differ in one value.
    uint32_t before = HashWithCount(5);
    g_AIFerries[3][2].siteZ = 1;  // in the ferry's tail form
    EXPECT_NE(HashWithCount(5), before);
    before = HashWithCount(5);
    g_AIPlayers[0].navalRestUntil = 1;
    EXPECT_NE(HashWithCount(5), before);
    before = HashWithCount(5);
    // A draw alters nothing but the generator's state, so this shows that the state is part of the
    // hash.
    AI_NextRandom(3);
    EXPECT_NE(HashWithCount(5), before);
}

TEST_F(AIState, ClearingForgetsWhatIsRebuiltAndReadingClearsTheMaps)
{
    std::unique_ptr<GameWorld> world = std::make_unique<GameWorld>();
    world->mapWidth = world->mapHeight = 1024;
    world->lineup.slots[0].kind = LINEUP_COMPUTER;
    // Gives each rebuilt map and cache a nonzero value, so that clearing is visible. It runs
    // twice, because the full clear and the payload read are expected to leave different things
    // behind.
    auto fill = [&] {
        AI_RebuildInfluence(world.get());
        AI_StampInfluence(1, INF_ECONOMY, 1, 1, 40);
        g_AILandingCache[2].entries[3] = {5, 1, 2, 3, 4, 1};
        g_AILandingCache[2].cursor = 4;
        g_AICutOff[3] = 1;
        g_AICrossingReady[4] = 1;
        g_AIDefCensus.done = 1;
        g_AIDefCensus.flags[7] = CENSUS_FERRY;
    };
    fill();
    AI_ClearState();
    // Starting at -1 proves that the zeros are written by the size call.
    int w = -1, h = -1;
    AI_InfluenceSize(&w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(g_AIInfluence[1][INF_ECONOMY][1][1], 0);
    EXPECT_EQ(g_AILandingCache[2].entries[3].key, 0);
    EXPECT_EQ(g_AILandingCache[2].cursor, 0);
    EXPECT_EQ(g_AICutOff[3], 0);
    EXPECT_EQ(g_AICrossingReady[4], 0);
    EXPECT_EQ(g_AIDefCensus.done, 0) << "computed again on next use";

    // A saved state clears the maps only: a load follows AI_Reset anyway.
    fill();
    std::vector<uint8_t> kit = KitAist_Valid();
    ASSERT_EQ(AI_ReadState(kit.data(), uint32_t(kit.size())), 0);
    AI_InfluenceSize(&w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(AI_InfluenceAt(1, INF_ECONOMY, 300, 300), 0);
    EXPECT_EQ(g_AIInfluence[1][INF_ECONOMY][1][1], 0);
    // The census and the landing cache survive a payload read, so a caller that needs them
    // forgotten too must also clear or reset the AI.
    EXPECT_EQ(g_AIDefCensus.done, 1);
    EXPECT_EQ(g_AILandingCache[2].entries[3].key, 5);
}
