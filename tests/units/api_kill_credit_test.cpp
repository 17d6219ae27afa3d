// Kill credit over cargo, allies, nanoframes and dead killers, and the
// computer player's attack that keeps the attacker's state.
#include <gtest/gtest.h>

#include <vector>

#include "api_fixture.h"
#include "units/ai_hooks.h"
#include "units/kill_credit.h"
#include "units/unit_api.h"
#include "world/mana.h"

namespace {

// Checks who gains what when Units_CreditKill is called: the killer's own count and experience,
// the tallies of its player, the scenario hook and the AI's damage hook. The two hooks write into
// globals, which lets a test tell a kill that only the scenario hears of from one that is credited
// in full. The last test covers Units_AttackNoReset, which sets an attack and leaves the goal and
// the queue count alone.
std::vector<int> g_Gained;
std::vector<std::pair<int, int>> g_Damaged;

class KillCredit : public UnitApiTest {
protected:
    void SetUp() override
    {
        UnitApiTest::SetUp();
        g_Gained.clear();
        g_Damaged.clear();
        // Packs player and def into one number, which stays unambiguous while def indices are
        // below 1000: player 2 killing def 3 gives 2003.
        Units_SetScenarioGainHook([](int player, int def) { g_Gained.push_back(player * 1000 + def); });
        const UnitsAiHooks hooks = {nullptr, [](int victim, int attacker) { g_Damaged.push_back({victim, attacker}); },
                                    nullptr, nullptr};
        Units_SetAiHooks(&hooks);
        Mana_Init(world()->manaPools);
        // Different values let a sum show which victims were counted. The edits last for one test,
        // since the base class frees the defs and loads them again.
        Units_GetDef(Def("FIGHTER"))->experiencepoints = 100;
        Units_GetDef(Def("CARRIER"))->experiencepoints = 300;
    }
    void TearDown() override
    {
        // The hooks come out before the base class tears the units down.
        Units_SetScenarioGainHook(nullptr);
        Units_SetAiHooks(nullptr);
        UnitApiTest::TearDown();
    }
};

}  // namespace

TEST_F(KillCredit, OwnUnitCreditsNothingAnAllyOneDoes)
{
    GameWorld *w = world();
    w->alliance[1][2] = w->alliance[2][1] = 1;
    const int killer = Spawn("FIGHTER", 1, 10, 10);
    const int own = Spawn("FIGHTER", 1, 20, 20);
    const int ally = Spawn("FIGHTER", 2, 30, 30);
    Units_CreditKill(killer, 1, own);
    EXPECT_EQ(U(killer).killCount, 0);
    EXPECT_TRUE(g_Gained.empty());
    // The alliance does not matter here, only that the victim belongs to another player.
    Units_CreditKill(killer, 1, ally);
    EXPECT_EQ(U(killer).killCount, 1);
    EXPECT_EQ(U(killer).experience, 100);
    EXPECT_EQ(w->seatTallies[1].kills, 1);
    EXPECT_EQ(w->seatTallies[1].score, 100);
    ASSERT_EQ(g_Damaged.size(), 1u);
    EXPECT_EQ(g_Damaged[0], std::make_pair(ally, killer));
    Units_CreditKill(killer, 0, ally);  // no player: nothing
    Units_CreditKill(killer, 9, ally);
    EXPECT_EQ(w->seatTallies[1].kills, 1);
}

TEST_F(KillCredit, TransportWithThreeInsideGivesFourKills)
{
    const int killer = Spawn("FIGHTER", 2, 10, 10);
    const int carrier = Spawn("CARRIER", 1, 100, 100);
    for (int i = 0; i < 3; i++) ASSERT_EQ(Transport_LoadUnit(Spawn("FIGHTER", 1, 100, 100), carrier), 1);
    // Shares the position of the carrier and its cargo, so a credit by distance would give five
    // kills.
    Spawn("FIGHTER", 1, 100, 100);  // standing beside it: not credited
    Units_CreditKill(killer, 2, carrier);
    EXPECT_EQ(U(killer).killCount, 4);
    // The carrier's 300 and 100 for each of the three fighters make 600.
    EXPECT_EQ(U(killer).experience, 300 + 3 * 100);
    EXPECT_EQ(world()->seatTallies[2].kills, 4);
    EXPECT_EQ(g_Gained.size(), 4u);
}

TEST_F(KillCredit, NanoframeCountsForTheScenarioOnly)
{
    const int killer = Spawn("FIGHTER", 2, 10, 10);
    // The switch applies to later spawns too, so it is set back to 0 right after the frame is
    // made.
    Units_SetSpawnNanoframe(1);
    const int frame = Spawn("FIGHTER", 1, 50, 50);
    Units_SetSpawnNanoframe(0);
    // A bounty is set so that the unchanged mana below means it was withheld, not that there was
    // none to pay.
    Units_GetDef(Def("FIGHTER"))->vethritebounty = 40.0f;
    const float manaBefore = world()->manaPools[1].mana;
    Units_CreditKill(killer, 2, frame);
    EXPECT_EQ(g_Gained, std::vector<int>{2000 + Def("FIGHTER")});
    EXPECT_EQ(U(killer).killCount, 0);
    EXPECT_EQ(U(killer).experience, 0);
    EXPECT_EQ(world()->seatTallies[2].kills, 0);
    EXPECT_FLOAT_EQ(world()->manaPools[1].mana, manaBefore);
}

TEST_F(KillCredit, BountyAndDeadKiller)
{
    const int killer = Spawn("FIGHTER", 2, 10, 10);
    const int victim = Spawn("FIGHTER", 1, 50, 50);
    Units_GetDef(Def("FIGHTER"))->vethritebounty = 40.0f;
    U(killer).state = UNIT_DYING;  // died in the same tick
    Units_CreditKill(killer, 2, victim);
    EXPECT_EQ(U(killer).killCount, 0);
    // The player's tally goes up even though the dying unit gets nothing.
    EXPECT_EQ(world()->seatTallies[2].kills, 1);
    EXPECT_TRUE(g_Damaged.empty());  // no killer unit: the AI hears nothing
    EXPECT_GT(world()->manaPools[1].totalProduced, 0.0);

    // A live unit of another player in the killer slot is no killer either.
    const int bystander = Spawn("FIGHTER", 3, 10, 10);
    Units_CreditKill(bystander, 2, victim);
    EXPECT_EQ(U(bystander).killCount, 0);
    EXPECT_EQ(world()->seatTallies[2].kills, 2);
}

TEST_F(KillCredit, AttackNoResetKeepsTheRestOfTheMission)
{
    const int a = Spawn("FIGHTER", 1, 10, 10);
    const int enemy = Spawn("FIGHTER", 2, 50, 50);
    const int cloaked = Spawn("CLOAKER", 2, 60, 60);
    const int friendUnit = Spawn("FIGHTER", 1, 70, 70);
    U(cloaked).cloaked = 1;
    // Marker values: an order that reset the unit would wipe the goal and the queue count.
    U(a).goalX = 333;
    U(a).orderCount = 2;
    // With 1 as the last argument a cloaked enemy is refused; the same target is accepted at the
    // end with 0.
    Units_AttackNoReset(a, cloaked, 1);
    EXPECT_EQ(U(a).missionKind, 0);
    Units_AttackNoReset(a, friendUnit, 0);
    EXPECT_EQ(U(a).missionKind, 0);
    Units_AttackNoReset(a, a, 0);
    EXPECT_EQ(U(a).missionKind, 0);
    Units_AttackNoReset(a, enemy, 1);
    EXPECT_EQ(U(a).missionKind, 2);
    EXPECT_EQ(U(a).targetSlot, enemy);
    EXPECT_EQ(U(a).attackOrigin, 1);
    EXPECT_EQ(U(a).goalX, 333);
    EXPECT_EQ(U(a).orderCount, 2);
    Units_AttackNoReset(a, cloaked, 0);
    EXPECT_EQ(U(a).targetSlot, cloaked);
}
