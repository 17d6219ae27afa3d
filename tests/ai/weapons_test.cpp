// Weapon switching with the kit's mage (a bolt, a fireball of area 250 and a
// charm that costs 30 mana) against swords and a golem nobody can charm:
// the splash table of friends and foes, the desperate monarch, the charm's
// target and mana rules, and letting go of a dear weapon.
#include <gtest/gtest.h>

#include <cstdint>

#include "ai/ai.h"
#include "support/kit_ai_world.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/mana.h"

namespace {

uint32_t Step(uint32_t s) { return s * 1664525u + 1013904223u; }
Unit &U(int slot) { return KitAIWorld::U(slot); }
UnitDef &D(const char *name) { return *Units_GetDef(KitAIWorld::Def(name)); }

class AIWeapons : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world_.ok());
        world_.Seat(1, LINEUP_COMPUTER);
        world_.Seat(2, LINEUP_HUMAN);
        mage_ = KitAIWorld::Place("SELMAGE", 1, 300, 300, [](Unit &u) { u.mana = 100; });
        ASSERT_EQ(D("SELMAGE").weaponCount, 3);
        ASSERT_TRUE(D("SELMAGE").capabilities & UNITCAP_WEAPONSWITCH);
    }
    int Usable(int k, int target, int desperate = 0)
    {
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        return AI_WeaponSlotUsable(world_.get(), units, count, mage_, 1, &D("SELMAGE"), k, target, desperate);
    }
    void Choose()
    {
        int32_t count = 0;
        const Unit *units = Units_GetTable(&count);
        AI_ChooseWeapon(world_.get(), units, count, mage_, 1, &D("SELMAGE"));
    }
    KitAIWorld world_;
    int mage_ = -1;
};

}  // namespace

TEST_F(AIWeapons, SplashNeedsACrowdOfFoesWithoutFriends)
{
    ASSERT_EQ(D("SELMAGE").weapons[1].areaofeffect, 250);
    const int target = KitAIWorld::Place("SELSWORD", 2, 1000, 1000);
    EXPECT_EQ(Usable(1, target), 0) << "one foe";
    KitAIWorld::Place("SELSWORD", 2, 1100, 1000);
    EXPECT_EQ(Usable(1, target), 0) << "two foes";
    KitAIWorld::Place("SELSWORD", 2, 1000, 1240);
    EXPECT_EQ(Usable(1, target), 1) << "three foes, no friend";
    KitAIWorld::Place("SELSWORD", 2, 1300, 1000);  // out of reach
    const int friendly = KitAIWorld::Place("SELSWORD", 1, 900, 1000);
    EXPECT_EQ(Usable(1, target), 0) << "3 x 1 friend is not below 3 foes";
    EXPECT_EQ(Usable(1, target, 1), 1) << "desperate";

    // Area 100: five foes per friend are not enough, six are.
    D("SELMAGE").weapons[1].areaofeffect = 100;
    U(friendly).x = 1000;
    U(friendly).z = 1080;
    for (const int dx : {-60, 60}) KitAIWorld::Place("SELSWORD", 2, 1000 + dx, 1000);
    KitAIWorld::Place("SELSWORD", 2, 1000, 940);  // with (1100, 1000) at 100: five
    EXPECT_EQ(Usable(1, target), 0) << "5 foes, 1 friend";
    KitAIWorld::Place("SELSWORD", 2, 1050, 950);
    EXPECT_EQ(Usable(1, target), 1) << "6 foes, 1 friend";
    // Unfinished units count for nobody.
    U(friendly).underConstruction = 1;
    KitAIWorld::Place("SELSWORD", 1, 950, 1050, [](Unit &u) { u.underConstruction = 1; });
    EXPECT_EQ(Usable(1, target), 1);
    D("SELMAGE").weapons[1].areaofeffect = 250;
}

TEST_F(AIWeapons, CharmNeverOnWhatCannotBeCapturedAndCosts30Mana)
{
    const int golem = KitAIWorld::Place("SELGOLEM", 2, 600, 300);
    const int sword = KitAIWorld::Place("SELSWORD", 2, 300, 600);
    EXPECT_EQ(Usable(2, golem), 0);
    EXPECT_EQ(Usable(2, sword), 1);
    // The unit's own pool.
    U(mage_).mana = 29;
    EXPECT_EQ(Usable(2, sword), 0);
    U(mage_).mana = 30;
    EXPECT_EQ(Usable(2, sword), 1);
    // Without a pool of its own, the seat's.
    D("SELMAGE").maxmana = 0;
    Mana_AddStorage(world_->manaPools, 1, 100, 0.0f);
    world_->manaPools[0].mana = 29;
    EXPECT_EQ(Usable(2, sword), 0);
    world_->manaPools[0].mana = 30;
    EXPECT_EQ(Usable(2, sword), 1);
    D("SELMAGE").maxmana = 200;
    EXPECT_EQ(Usable(3, sword), 0) << "no fourth weapon";

    // Aimed at the golem the charm is never taken, whatever the generator.
    U(mage_).targetSlot = int16_t(golem);
    U(mage_).missionKind = 2;
    for (uint32_t s = 1; s < 40; s++) {
        g_AIRandState = s * 7919u;
        Choose();
        EXPECT_NE(U(mage_).weaponSlot, 2);
    }
}

TEST_F(AIWeapons, LettingGoOnlyOnADrawDivisibleByTen)
{
    // The fireball in hand and nothing to shoot: its shots are dear.
    U(mage_).weaponSlot = 1;
    g_AIRandState = 1;
    while ((Step(g_AIRandState) >> 8) % 10 == 0) g_AIRandState++;
    uint32_t want = Step(g_AIRandState);
    Choose();
    EXPECT_EQ(U(mage_).weaponSlot, 1);
    EXPECT_EQ(g_AIRandState, want);
    while ((Step(g_AIRandState) >> 8) % 10 != 0) g_AIRandState++;
    want = Step(g_AIRandState);
    Choose();
    EXPECT_EQ(U(mage_).weaponSlot, 0);
    EXPECT_EQ(g_AIRandState, want);
    // With the bolt in hand nothing changes and nothing is drawn.
    Choose();
    EXPECT_EQ(U(mage_).weaponSlot, 0);
    EXPECT_EQ(g_AIRandState, want);
    // A unit without switching keeps its weapon.
    const int archer = KitAIWorld::Place("SELARCHER", 1, 800, 800);
    U(archer).weaponSlot = 1;
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    AI_ChooseWeapon(world_.get(), units, count, archer, 1, &D("SELARCHER"));
    EXPECT_EQ(U(archer).weaponSlot, 1);
}
