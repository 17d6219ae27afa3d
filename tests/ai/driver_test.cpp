// The computer players' driver over the kit's AI tree: the think slots,
// which ticks think and which only rebuild homes and maps, a finished
// battle, the home fallback chain and the home attacker's refresh.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ai/ai.h"
#include "support/kit_ai_world.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"

namespace {

int Def(const char *name) { return KitAIWorld::Def(name); }
Unit &U(int slot) { return KitAIWorld::U(slot); }

class AIDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world_.ok());
        // An unready battle is ignored by AI_Tick, so without this flag the tick tests would see
        // neither a think nor a new g_AILastTick.
        world_->ready = 1;
    }
    void TearDown() override
    {
        // The home test fills in mission conditions and a seat's role; both are wiped so that no
        // later step finds a mission left over.
        world_->mission.conditionCount = 0;
        std::memset(world_->mission.roles, 0, sizeof world_->mission.roles);
    }
    // Runs AI_Tick at ticks [from, to) and lists the ticks on which a think ran.
    std::vector<int> ThinkTicks(int from, int to)
    {
        std::vector<int> ticks;
        for (int t = from; t < to; t++) {
            world_->skirmishTick = t;
            // A think shows only as a change of the serial, so it is read before the tick and
            // compared after it. A tick on which several seats think is still listed once.
            const int32_t before = g_AIThinkSerial;
            AI_Tick(world_.get());
            EXPECT_EQ(g_AILastTick, t);
            if (g_AIThinkSerial != before) ticks.push_back(t);
        }
        return ticks;
    }
    KitAIWorld world_;
};

}  // namespace

TEST_F(AIDriver, ThinkSlotsSpreadTheComputerSeatsOverTheSecond)
{
    struct Case {
        std::vector<int> computers;
        std::vector<int> slots;  // of seats 1..8
    };
    // The slot is 60 times the computer seats below, divided by all computer seats. With 2, 5 and
    // 7 seated, seat 6 has two below it: 60 * 2 / 3 = 40. Seat 8 has three and gets 60. Without
    // computer seats the result is 0, with no division by the count.
    const Case cases[] = {
        {{3, 4}, {0, 0, 0, 30, 60, 60, 60, 60}},
        {{2, 5, 7}, {0, 0, 20, 20, 20, 40, 40, 60}},
        {{6}, {0, 0, 0, 0, 0, 0, 60, 60}},
        {{}, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        // The cases share one world, so the seats of the case before must be emptied or they would
        // still count.
        for (int s = 1; s <= 8; s++) world_.Seat(s, LINEUP_EMPTY);
        for (int s : c.computers) world_.Seat(s, LINEUP_COMPUTER);
        for (int s = 1; s <= 8; s++) {
            SCOPED_TRACE(s);
            // A seat's slot counts the computer seats below it; those above
            // the last computer seat fall on the next second's first tick.
            EXPECT_EQ(AI_GetThinkSlot(world_.get(), s), c.slots[s - 1]);
        }
    }
    EXPECT_EQ(AI_GetThinkSlot(nullptr, 3), 0);
}

TEST_F(AIDriver, SeatsThreeAndFourThinkOnTheirOwnTicks)
{
    world_.Seat(3, LINEUP_COMPUTER);
    world_.Seat(4, LINEUP_COMPUTER);
    KitAIWorld::Place("SELSWORD", 3, 400, 400);
    KitAIWorld::Place("SELSWORD", 4, 1600, 1600);
    // Seat 3 has slot 0 and thinks at 0, 60 and 120; seat 4 has slot 30 and thinks at 30 and 90.
    EXPECT_EQ(ThinkTicks(0, 150), (std::vector<int>{0, 30, 60, 90, 120}));
    // The stagger follows a seat taken over at once: seat 4 alone thinks at 0.
    world_.Seat(3, LINEUP_HUMAN);
    // Had seat 4 kept its old slot of 30, the list would be 150 and 210.
    EXPECT_EQ(ThinkTicks(150, 250), (std::vector<int>{180, 240}));
}

TEST_F(AIDriver, WithoutComputerSeatsEverySecondStillRebuildsHomesAndMaps)
{
    world_.Seat(1, LINEUP_HUMAN);
    // Seat 1 starts at cell (10, 12). A cell is 16 world units wide, which gives the home point
    // (160, 192) checked at the end.
    world_->startPositions[0] = {1, 10, 12};
    world_->startPositionCount = 1;
    KitAIWorld::Place("SELSWORD", 1, 400, 400);
    for (int t : {59, 60, 61, 120}) {
        SCOPED_TRACE(t);
        // Home and maps are dropped before each tick; otherwise what tick 60 built would still be
        // there at 61 and look like a rebuild.
        g_AIPlayers[1].homeValid = 0;
        AI_ClearInfluence();
        world_->skirmishTick = t;
        AI_Tick(world_.get());
        const int rebuilt = t % 60 == 0;
        EXPECT_EQ(g_AIPlayers[1].homeValid, rebuilt);
        int w = 0, h = 0;
        AI_InfluenceSize(&w, &h);
        EXPECT_EQ(w > 0, rebuilt);
        EXPECT_EQ(g_AILastTick, t);
    }
    EXPECT_EQ(g_AIPlayers[1].homeX, 160);
    EXPECT_EQ(g_AIPlayers[1].homeZ, 192);
}

TEST_F(AIDriver, AFinishedOrUnreadyBattleLeavesTheLastTick)
{
    world_.Seat(1, LINEUP_COMPUTER);
    KitAIWorld::Place("SELSWORD", 1, 400, 400);
    world_->skirmishTick = 60;
    AI_Tick(world_.get());
    ASSERT_EQ(g_AILastTick, 60);
    const int32_t serial = g_AIThinkSerial;
    world_->battleOver = 1;
    // Tick 120 is a whole second, when this seat's think would be due, so an unchanged serial
    // shows that the refusal came first.
    world_->skirmishTick = 120;
    AI_Tick(world_.get());
    EXPECT_EQ(g_AILastTick, 60);
    // The finished flag is taken back so that the next refusal can come only from the unready
    // battle.
    world_->battleOver = 0;
    world_->ready = 0;
    AI_Tick(world_.get());
    EXPECT_EQ(g_AILastTick, 60);
    AI_Tick(nullptr);
    EXPECT_EQ(g_AILastTick, 60);
    EXPECT_EQ(g_AIThinkSerial, serial);
}

TEST_F(AIDriver, HomeFallsBackFromMissionToStartToMonarchToStructure)
{
    // The monarch definition by category.
    std::strcpy(Units_GetDef(Def("SELMONARCH"))->category, "Monarch LAND");
    struct Case {
        const char *name;
        bool mission, start, missionStructure, frameOnly, monarch, structure;
        int valid;
        int32_t x, z;
    };
    // Each source is tried with lower ones still present, so a row also shows which source
    // outranks which. Frames do not count as mission structures: the second row falls through to
    // the start position.
    const Case cases[] = {
        {"mission structures", true, true, true, false, true, true, 1, 1000, 1000},
        {"mission frames only: start", true, true, true, true, true, false, 1, 160, 192},
        {"start position", false, true, false, false, true, true, 1, 160, 192},
        {"monarch", false, false, false, false, true, true, 1, 600, 700},
        {"structure", false, false, false, false, false, true, 1, 1200, 1300},
        {"nothing: old point kept", false, false, false, false, false, false, 0, 77, 88},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Units_Reset();
        world_.Seat(2, LINEUP_COMPUTER);
        // The role and the start position are written for every row; the two counts alone decide
        // whether they are in force.
        world_->mission.conditionCount = c.mission ? 1 : 0;
        world_->mission.roles[2].takesPart = 1;
        world_->mission.roles[2].computer = 1;
        world_->startPositionCount = c.start ? 1 : 0;
        world_->startPositions[0] = {2, 10, 12};
        if (c.missionStructure) {
            // Two finished barracks around (1000, 1000) and a tower: the
            // builder nearest the centre wins.
            for (int x : {900, 1000}) KitAIWorld::Place("SELBARRACKS", 2, x, 1000, [&](Unit &u) {
                u.underConstruction = c.frameOnly;
            });
            KitAIWorld::Place("SELTOWER", 2, 1040, 1000, [&](Unit &u) { u.underConstruction = c.frameOnly; });
        }
        // The structure goes in before the monarch, so the monarch's row cannot pass just because
        // it was placed first.
        if (c.structure) KitAIWorld::Place("SELTOWER", 2, 1200, 1300);
        if (c.monarch) KitAIWorld::Place("SELMONARCH", 2, 600, 700);
        // A recognisable old point: when no source is found, homeValid must be 0 while these
        // coordinates stay untouched.
        g_AIPlayers[2].homeX = 77;
        g_AIPlayers[2].homeZ = 88;
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        AI_FindHome(world_.get(), units, count);
        EXPECT_EQ(g_AIPlayers[2].isComputer, 1);
        EXPECT_EQ(g_AIPlayers[2].homeValid, c.valid);
        EXPECT_EQ(g_AIPlayers[2].homeX, c.x);
        EXPECT_EQ(g_AIPlayers[2].homeZ, c.z);
        // An empty seat has no home.
        EXPECT_EQ(g_AIPlayers[5].homeValid, 0);
    }
}

TEST_F(AIDriver, AttackerIsKeptWhileCloakedAndDroppedAfterSixHundredTicks)
{
    world_.Seat(1, LINEUP_COMPUTER);
    world_.Seat(2, LINEUP_HUMAN);
    const int enemy = KitAIWorld::Place("SELSWORD", 2, 500, 500);
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    AIPlayer &p = g_AIPlayers[1];
    p.attackerPlayer = 2;
    p.attackerSlot = enemy;
    p.attackerHandle = int32_t(U(enemy).handle);
    p.attackerFresh = 1;
    // A fresh attack is stamped with the current tick and loses its fresh mark, and the attacker's
    // position is read from the unit table.
    AI_RefreshAttacker(world_.get(), units, count, 1, 1000);
    EXPECT_EQ(p.attackerTick, 1000);
    EXPECT_EQ(p.attackerFresh, 0);
    EXPECT_EQ(p.attackerX, 500);
    U(enemy).x = 640;
    U(enemy).cloaked = 1;
    AI_RefreshAttacker(world_.get(), units, count, 1, 1300);
    EXPECT_EQ(p.attackerX, 500);  // cloaked: the last seen point stays
    EXPECT_EQ(p.attackerSlot, enemy);
    U(enemy).cloaked = 0;
    // Exactly 600 ticks after the stamp the attacker is still kept, and being visible again it has
    // its point updated.
    AI_RefreshAttacker(world_.get(), units, count, 1, 1600);
    EXPECT_EQ(p.attackerX, 640);
    // 1601 - 1000 = 601 is past the limit. The refreshes at 1300 and 1600 did not renew the stamp,
    // or the attacker would still be held here.
    AI_RefreshAttacker(world_.get(), units, count, 1, 1601);
    EXPECT_EQ(p.attackerTick, -1);
    EXPECT_EQ(p.attackerSlot, -1);
    EXPECT_EQ(p.attackerPlayer, 0);

    // A reused slot (another handle) is dropped at once.
    p.attackerSlot = enemy;
    p.attackerHandle = int32_t(U(enemy).handle) + 1;
    // The stamp is one tick old, so the age limit cannot be what drops this attacker.
    p.attackerTick = 1600;
    AI_RefreshAttacker(world_.get(), units, count, 1, 1601);
    EXPECT_EQ(p.attackerTick, -1);
}
