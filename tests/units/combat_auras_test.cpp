// Auras, self-healing and abandoned build frames.
#include <gtest/gtest.h>

#include "combat_fixture.h"
#include "units/orders.h"
#include "world/mana.h"

namespace {

class Auras : public CombatTest {};

TEST_F(Auras, ArmourAurasFallOffToTheEdgeAndMultiply)
{
    World();
    const int v = Spawn("VICTIM", 1, 400, 400);
    const int a = Spawn("ARMOURER", 1, 400, 400);  // on the victim: E of the adjustment
    Units_ApplyAuras();
    EXPECT_FLOAT_EQ(U(v).auraB, 1.125f);
    EXPECT_FLOAT_EQ(U(v).auraA, 1.0f);
    U(a).x = 600;  // at the edge of the radius: the full adjustment
    Units_ApplyAuras();
    EXPECT_FLOAT_EQ(U(v).auraB, 1.5f);
    const int b = Spawn("ARMOURER", 1, 400, 400);
    Units_ApplyAuras();
    EXPECT_FLOAT_EQ(U(v).auraB, 1.5f * 1.125f);
    U(a).x = U(b).x = 2000;  // both gone: back to 1 the next tick
    Units_ApplyAuras();
    EXPECT_FLOAT_EQ(U(v).auraB, 1.0f);
    // An aura that spares enemies leaves them alone.
    const int foe = Spawn("VICTIM", 2, 2000, 420);
    Units_ApplyAuras();
    EXPECT_FLOAT_EQ(U(foe).auraB, 1.0f);
    EXPECT_FLOAT_EQ(U(a).auraB, 1.125f);  // the two sources strengthen each other
}

TEST_F(Auras, JoyHealsForManaOnlyEverySixtyTicks)
{
    World();
    ManaPool *pools = g_World->manaPools;
    Mana_Init(pools);
    Mana_AddStorage(pools, 1, 1000, 0.0f);
    Mana_Drain(pools, 1, 5000.0f);  // storage without mana
    const int v = Spawn("VICTIM", 1, 400, 400);
    Spawn("HEALER", 1, 450, 400);
    U(v).hp = 100;
    Units_SetTick(59);
    Units_ApplyAuras();
    EXPECT_EQ(U(v).hp, 100);  // no mana, and not the tick anyway
    Units_SetTick(60);
    Units_ApplyAuras();
    EXPECT_EQ(U(v).hp, 100);  // no mana: no healing
    Mana_Add(pools, 1, 500.0f);
    Units_SetTick(120);
    Units_ApplyAuras();
    EXPECT_GT(U(v).hp, 100);
    EXPECT_LT(Mana_Get(pools, 1), 500);
    // Out of range: nothing drained.
    Units_Reset();
    Spawn("HEALER", 1, 450, 400);
    const int before = Mana_Get(pools, 1);
    Units_SetTick(180);
    Units_ApplyAuras();
    EXPECT_EQ(Mana_Get(pools, 1), before);
}

TEST_F(Auras, SelfHealingRestoresHealtimeOverBuildtimeASecond)
{
    World();
    const int v = Spawn("VICTIM", 1, 400, 400);  // healtime = buildtime: the whole maximum a second
    const int max = U(v).maxHp;
    U(v).hp = 1;
    const UnitDef *d = Units_GetDef(U(v).defIndex);
    for (int t = 1; t <= 48; ++t) {
        Units_SetTick(t);
        Units_SelfHeal(&U(v), d);
    }
    // Three heals of 4/15 of the maximum each, fractions carried.
    EXPECT_NEAR(U(v).hp, 1 + max * 12 / 15, 1);
    for (int t = 49; t <= 64; ++t) {
        Units_SetTick(t);
        Units_SelfHeal(&U(v), d);
    }
    EXPECT_EQ(U(v).hp, max);
}

TEST_F(Auras, AnAbandonedFrameDecaysOrIsRemoved)
{
    World();
    Mana_Init(g_World->manaPools);
    Mana_AddStorage(g_World->manaPools, 1, 100000, 0.0f);
    Units_SetSpawnNanoframe(1);
    const int empty = Spawn("TOWER", 1, 300, 300), built = Spawn("TOWER", 1, 600, 600);
    Units_SetSpawnNanoframe(0);
    ASSERT_EQ(U(empty).underConstruction, 1);
    U(built).hp = 20;
    U(built).workFraction = 0.5f;
    for (int t = 0; t < 600; ++t) Units_TrackBuildTargets();
    EXPECT_EQ(U(empty).state, UNIT_ALIVE);
    EXPECT_EQ(U(built).hp, 20);
    Units_TrackBuildTargets();  // tick 601 after it was last cared for
    EXPECT_EQ(U(empty).state, UNIT_FREE);
    EXPECT_EQ(U(built).state, UNIT_ALIVE);
    EXPECT_GT(Mana_Get(g_World->manaPools, 1), 0);  // decay gives mana back
    int ticks = 0;
    while (U(built).state == UNIT_ALIVE && ticks < 100000) {
        Units_TrackBuildTargets();
        ++ticks;
    }
    EXPECT_NE(U(built).state, UNIT_ALIVE);
    EXPECT_GT(ticks, 0);
}

TEST_F(Auras, ABuilderComingCloserKeepsItsFrameCaredFor)
{
    World();
    Units_SetSpawnNanoframe(1);
    const int f = Spawn("TOWER", 1, 600, 600);
    Units_SetSpawnNanoframe(0);
    const int b = Spawn("SHOOTER", 1, 100, 600);
    U(b).missionKind = MISSION_BUILD;
    U(b).buildTargetSlot = int16_t(f);
    U(f).nanoframeIdle = 500;
    Units_TrackBuildTargets();
    EXPECT_EQ(U(b).buildScratch, 500);
    EXPECT_EQ(U(f).nanoframeIdle, 1);
    U(b).x = 120;  // only 20 closer: not enough
    Units_TrackBuildTargets();
    EXPECT_EQ(U(f).nanoframeIdle, 2);
    U(b).x = 200;
    Units_TrackBuildTargets();
    EXPECT_EQ(U(b).buildScratch, 400);
    EXPECT_EQ(U(f).nanoframeIdle, 1);
}

}  // namespace
