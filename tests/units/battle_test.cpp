// Two seats of kit melee and ranged units fight on a flat map through the
// whole unit tick: the same seed gives the same table hash every 60 ticks,
// and units die through their Killed scripts into corpses.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/mathx.h"
#include "core/perf_timers.h"
#include "core/rng.h"
#include "datakit/battle_units.h"
#include "datakit/qsb_program.h"
#include "datakit/qsbasm.h"
#include "datakit/units_demo.h"
#include "support/kit_world.h"
#include "support/mount_game.h"
#include "units/aiming.h"
#include "units/death.h"
#include "units/footprints.h"
#include "units/hostility.h"
#include "units/orders.h"
#include "units/particles.h"
#include "units/projectiles.h"
#include "units/unit_queries.h"
#include "units/streams.h"
#include "units/weapon_firing.h"
#include "units/weapon_rules.h"
#include "units/weapon_scripts.h"
#include "units/qsb_vm.h"
#include "units/spawn.h"
#include "units/tick_engines.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/features.h"
#include "world/fog.h"

namespace {

uint32_t Fnv(uint32_t h, const void *p, size_t n)
{
    const uint8_t *b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 16777619u;
    return h;
}

// The simulation fields of the live slots and the generator state.
uint32_t TableHash()
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    uint32_t h = 2166136261u;
    for (int s = 0; s < count; ++s) {
        const Unit &u = units[s];
        if (u.state == UNIT_FREE) continue;
        const int32_t fields[] = {s, u.state, u.x, u.z, u.hp, u.missionKind, u.targetSlot, u.activity, u.goalX,
                                  u.goalZ, u.speed, u.retargetTimer, u.meleeFlags, u.leashState};
        h = Fnv(h, fields, sizeof fields);
        h = Fnv(h, &u.heading, sizeof u.heading);
        for (const WeaponState &w : u.weapons) h = Fnv(h, &w, sizeof w);
    }
    const uint32_t rng = Rng_GetState();
    return Fnv(h, &rng, sizeof rng);
}

struct BattleRun {
    std::vector<uint32_t> hashes;
    int dyingSeen = 0;   // units seen in state 2 that ended in state 0
    int corpses = 0;     // features placed during the battle
    int killedEachSide[3] = {};
};

class UnitsBattle : public ::testing::Test {
protected:
    // The game folder's files.
    virtual KitFileList Files() const { return KitBattleUnits_Files(); }
    void SetUp() override
    {
        Units_Reset();
        game_ = std::make_unique<MountedGame>(Files());
        ASSERT_TRUE(game_->ok());
        ASSERT_EQ(Units_LoadDefs(0), 4);
        ASSERT_EQ(Features_LoadAll(), 2);
    }
    void TearDown() override
    {
        Units_Reset();
        g_World = nullptr;
        Units_FreeDefs();
        Features_FreeDefs();
        game_.reset();
    }

    static BattleRun Run(uint32_t seed, int ticks)
    {
        Units_Reset();
        KitWorld world(KitFlatMap(256, 256));
        EXPECT_TRUE(world.ok());
        GameWorld *w = world.get();
        w->lineup.unitLimit = 2000;
        for (int i = 0; i < 2; i++) {
            w->lineup.slots[i].kind = LINEUP_COMPUTER;
            w->lineup.slots[i].difficulty = 1;
            w->lineup.slots[i].colour = i;
            w->lineup.slots[i].team = i + 1;
        }
        WorldInUse use(w);
        Rng_SetState(seed);
        const int melee = Units_FindDefByName(KIT_FIGHT_MELEE), ranged = Units_FindDefByName(KIT_FIGHT_RANGED);
        for (int seat = 1; seat <= 2; ++seat)
            for (int i = 0; i < 10; ++i) {
                const int x = 1600 + (seat == 1 ? 0 : 420), z = 1700 + i * 48;
                EXPECT_GE(Units_SpawnUncapped(melee, seat, unsigned(seat), x + (seat == 1 ? 60 : -60), z), 0);
                EXPECT_GE(Units_SpawnUncapped(ranged, seat, unsigned(seat), x, z), 0);
            }
        BattleRun run;
        std::vector<uint8_t> wasDying(UNIT_MAX, 0);
        for (int t = 1; t <= ticks; ++t) {
            Units_TickEngines();
            int32_t count = 0;
            const Unit *units = Units_GetTable(&count);
            for (int s = 0; s < count; ++s) {
                if (units[s].state == UNIT_DYING) {
                    if (!wasDying[s]) run.killedEachSide[units[s].owner <= 2 ? units[s].owner : 0]++;
                    wasDying[s] = 1;
                } else if (units[s].state == UNIT_FREE && wasDying[s]) {
                    wasDying[s] = 0;
                    run.dyingSeen++;
                }
            }
            if (t % 60 == 0) run.hashes.push_back(TableHash());
        }
        run.corpses = w->featureCount;
        Units_Reset();
        return run;
    }

private:
    std::unique_ptr<MountedGame> game_;
};

TEST_F(UnitsBattle, SameSeedSameHashesAndKillsLeaveCorpses)
{
    const BattleRun a = Run(20261214u, 3000);
    const BattleRun b = Run(20261214u, 3000);
    ASSERT_EQ(a.hashes.size(), 50u);
    EXPECT_EQ(a.hashes, b.hashes);
    EXPECT_GE(a.dyingSeen, 1) << "no unit went from dying to free";
    EXPECT_GE(a.corpses, 1) << "no corpse was left";
    EXPECT_GT(a.killedEachSide[1] + a.killedEachSide[2], 1);
}

TEST_F(UnitsBattle, AnotherSeedTakesAnotherCourse)
{
    const BattleRun a = Run(1u, 600);
    const BattleRun b = Run(2u, 600);
    EXPECT_NE(a.hashes, b.hashes);
}

// The probe's unit detail fills the unit-step and walk totals and changes
// nothing the battle does; without it those totals stay as they were.
TEST_F(UnitsBattle, ProbeUnitDetailFillsItsTotalsAndOnlyObserves)
{
    g_PerfPhaseTimers.detail_units = 0;
    const PerfPhaseTimers start = g_PerfPhaseTimers;
    const BattleRun plain = Run(7u, 600);
    const PerfPhaseTimers before = g_PerfPhaseTimers;
    // upkeep .. wstep: the ten detail totals lie side by side.
    EXPECT_EQ(std::memcmp(&start.upkeep, &before.upkeep, sizeof(double) * 10), 0);

    g_PerfPhaseTimers.detail_units = 1;
    const BattleRun detailed = Run(7u, 600);
    g_PerfPhaseTimers.detail_units = 0;
    const PerfPhaseTimers &after = g_PerfPhaseTimers;
    EXPECT_EQ(detailed.hashes, plain.hashes);
    EXPECT_GT(after.walkCalls - before.walkCalls, 100.0) << "twenty units walked toward each other";
    const double step = (after.upkeep - before.upkeep) + (after.acquire - before.acquire) +
                        (after.decide - before.decide) + (after.act - before.act) + (after.tail - before.tail);
    EXPECT_GT(step, 0.0);
    EXPECT_GT(after.wstep - before.wstep, 0.0);
    for (double PerfPhaseTimers::*f : {&PerfPhaseTimers::upkeep, &PerfPhaseTimers::acquire, &PerfPhaseTimers::decide,
                                       &PerfPhaseTimers::act, &PerfPhaseTimers::tail, &PerfPhaseTimers::wplan,
                                       &PerfPhaseTimers::wroute, &PerfPhaseTimers::waim, &PerfPhaseTimers::wstep})
        EXPECT_GE(after.*f, before.*f);
    // Route time inside walks is part of the route requests' total.
    EXPECT_LE(after.wroute - before.wroute, after.path - before.path + 1e-9);
}

// A world of its own for the single-unit cases below.
class UnitsTickCases : public UnitsBattle {
protected:
    void SetUp() override
    {
        UnitsBattle::SetUp();
        world_ = std::make_unique<KitWorld>(KitFlatMap(64, 64));
        ASSERT_TRUE(world_->ok());
        GameWorld *w = world_->get();
        w->lineup.unitLimit = 2000;
        for (int i = 0; i < 2; i++) w->lineup.slots[i].kind = LINEUP_HUMAN;
        g_World = w;
    }
    void TearDown() override
    {
        Units_Reset();
        g_World = nullptr;
        world_.reset();
        UnitsBattle::TearDown();
    }
    GameWorld *world() { return world_->get(); }
    static int Spawn(const char *name, int x, int z)
    {
        const int s = Units_SpawnUncapped(Units_FindDefByName(name), 1, 1u, x, z);
        EXPECT_GE(s, 0);
        return s;
    }
    // The WindChange thread's second argument, or nothing.
    static bool WindArgument(const Unit &u, int32_t *out)
    {
        for (int t = 0; t < QSB_THREADS; ++t)
            if (Qsb_IsThreadActive(u.script, t) && Qsb_ThreadInScript(u.script, t, "WindChange"))
                return Qsb_GetThreadLocal(u.script, t, 1, out) != 0;
        return false;
    }

    std::unique_ptr<KitWorld> world_;
};

TEST_F(UnitsTickCases, WindChangeArgumentIsTheUnwrappedDifference)
{
    struct Case {
        float heading;
        int16_t direction;
        int32_t want;
    } cases[] = {{1.5707964f, 0, -16384}, {0.0f, 16384, 16384}, {0.0f, 0, 0}};
    for (const Case &c : cases) {
        Units_Reset();
        const int s = Spawn(KIT_FIGHT_LINGERER, 300, 300);
        Unit &u = *Units_GetRecord(s);
        u.heading = c.heading;
        world()->wind.direction = c.direction;
        world()->wind.speed = 700;
        world()->wind.changed = 1;
        Units_TickEngines();
        int32_t arg = 12345;
        ASSERT_TRUE(WindArgument(u, &arg)) << c.direction;
        EXPECT_EQ(arg, c.want);
        EXPECT_EQ(world()->wind.changed, 0) << "the change reaches the scripts once";
    }
}

TEST_F(UnitsTickCases, CorpseLevelWalksTheDeadChain)
{
    const int bones = Features_FindDef(KIT_FIGHT_BONES), corpse = Features_FindDef(KIT_FIGHT_CORPSE);
    ASSERT_GE(bones, 0);
    struct Case {
        int level;
        int want;  // feature def left, -1 none
    } cases[] = {{1, corpse}, {2, bones}, {3, -1}, {0, -1}};
    int x = 200;
    for (const Case &c : cases) {
        Units_Reset();
        const int before = world()->featureCount;
        const int s = Spawn(KIT_FIGHT_MELEE, x += 100, 400);  // a free cell for each corpse
        Unit &u = *Units_GetRecord(s);
        u.hp = -30;
        Units_Kill(&u, s, 1);
        ASSERT_EQ(u.state, UNIT_DYING);
        EXPECT_EQ(u.corpseLevel, 1) << "Killed left its level in local 1";
        u.corpseLevel = uint8_t(c.level);
        for (int t = 0; t < 200 && u.state == UNIT_DYING; ++t) Units_TickEngines();
        EXPECT_EQ(u.state, UNIT_FREE);
        if (c.want < 0) {
            EXPECT_EQ(world()->featureCount, before) << c.level;
        } else {
            ASSERT_EQ(world()->featureCount, before + 1) << c.level;
            EXPECT_EQ(world()->features[before].definition, c.want) << c.level;
        }
    }
}

TEST_F(UnitsTickCases, AScriptThatNeverEndsStillEndsTheDeath)
{
    const int s = Spawn(KIT_FIGHT_LINGERER, 500, 500);
    Unit &u = *Units_GetRecord(s);
    Units_Kill(&u, s, 1);
    ASSERT_EQ(u.state, UNIT_DYING);
    for (int t = 1; t < UNIT_DYING_LIMIT_TICKS; ++t) Units_TickEngines();
    EXPECT_EQ(u.state, UNIT_DYING);
    Units_TickEngines();
    EXPECT_EQ(u.state, UNIT_FREE);
}

TEST_F(UnitsTickCases, KilledGetsTheSeverityOfTheLoss)
{
    struct Case {
        int hp, want;
    } cases[] = {{-30, 15}, {0, 1}, {-500, 100}, {-1, 1}};
    int x = 200;
    for (const Case &c : cases) {
        const int s = Spawn(KIT_FIGHT_MELEE, x += 64, 300);
        Unit &u = *Units_GetRecord(s);
        u.maxHp = 100;
        u.hp = c.hp;
        Units_Kill(&u, s, 1);
        ASSERT_NE(u.killedThread, UNIT_NO_THREAD);
        int32_t severity = 0;
        ASSERT_TRUE(Qsb_GetThreadLocal(u.script, u.killedThread, 0, &severity));
        EXPECT_EQ(severity, c.want) << c.hp;
    }
}

TEST_F(UnitsTickCases, AreaFalloffByBodyDistance)
{
    struct Case {
        int gap;   // from the impact to the body box
        int loss;  // damage 100, area 64, edge 0.5
    } cases[] = {{16, 62}, {32, 0}, {0, 100}, {40, 0}};
    int z = 200;
    for (const Case &c : cases) {
        const int s = Units_SpawnUncapped(Units_FindDefByName(KIT_FIGHT_MELEE), 2, 2u, 600, z += 200);
        ASSERT_GE(s, 0);
        Unit &u = *Units_GetRecord(s);
        int32_t lo[3], hi[3];
        Units_GetBoundingBox(&u, lo, hi);
        Projectile p{};
        p.x = hi[0] + c.gap;
        p.z = u.z;
        p.height = float(lo[1] + 1);
        p.damage = 100;
        p.area = 64;
        p.edge = 0.5f;
        p.shooter = -1;
        p.owner = 1;
        const int before = u.hp;
        Projectiles_ApplyAreaDamage(&p, -1);
        EXPECT_EQ(before - u.hp, c.loss) << c.gap;
    }
}

TEST_F(UnitsTickCases, SprayComesFromTheHashAlone)
{
    EXPECT_EQ(Units_SprayHash(7, 9, 0, 0), Units_SprayHash(7, 9, 0, 0));
    EXPECT_NE(Units_SprayHash(7, 9, 0, 0), Units_SprayHash(7, 9, 1, 0));
    EXPECT_NE(Units_SprayHash(7, 9, 0, 0), Units_SprayHash(7, 9, 0, 1));
    EXPECT_NE(Units_SprayHash(7, 9, 0, 0), Units_SprayHash(9, 7, 0, 0));
}

TEST_F(UnitsTickCases, StreamHeadMovesFiftyEightTimes)
{
    const int s = Spawn(KIT_FIGHT_STREAM, 300, 300);
    const UnitDef *d = Units_GetDef(Units_GetRecord(s)->defIndex);
    const WeaponDef *w = &d->weapons[0];
    ASSERT_EQ(w->beamKind, 2);
    const int ps = Projectiles_Spawn(300, 300, 300, 900, float(w->weaponvelocity), 0, 0, 0, w, 0, -1, s, 1, 1);
    ASSERT_GE(ps, 0);
    Projectile *p = Projectiles_Get(ps);
    p->kind = PROJECTILE_KIND_FLAME_BEAM;
    p->ticksLeft = 60;
    ASSERT_EQ(Projectiles_StartStream(p, ps, w, -1), 1);
    int moves = 0, last = 0;
    for (int t = 1; t <= 70; ++t) {
        --p->ticksLeft;
        if (!(p->speed > 0) && p->verticalSpeed == 0) continue;
        const int z = p->z;
        Projectiles_StepStream(p, ps);
        if (p->z != z) {
            ++moves;
            last = t;
        }
    }
    EXPECT_EQ(moves, 58);
    EXPECT_EQ(last, 61);
}

TEST_F(UnitsTickCases, StreamParticlesPourFromAShooterTheViewerDoesNotSee)
{
    // Seat 1's flamer burns a swordsman of seat 2. The screen is seat 2's,
    // with line of sight on: it sees its swordsman, never the flamer. The
    // flames must still reach what it sees (the particle pass hides what
    // stands in fog): one every second tick while the stream lasts.
    GameWorld *w = world();
    w->lineup.lineOfSight = 1;
    ASSERT_EQ(Fog_Init(w), 0);
    const size_t cells = size_t(w->fogWidth) * size_t(w->fogHeight);
    memset(w->fogMaps[1], FOG_IN_SIGHT, cells);
    memset(w->fogMaps[2], FOG_UNSEEN, cells);
    Units_SetLocalPlayer(2);
    Fog_SetLocalSeat(2);
    const int flamer = Spawn(KIT_FIGHT_STREAM, 300, 300);
    const int target = Units_SpawnUncapped(Units_FindDefByName(KIT_FIGHT_MELEE), 2, 2u, 300, 400);
    ASSERT_GE(target, 0);
    w->fogMaps[2][size_t(400 / FOG_CELL_SIZE) * w->fogWidth + 300 / FOG_CELL_SIZE] = FOG_IN_SIGHT;
    ASSERT_FALSE(Units_IsVisibleToLocal(Units_GetRecord(flamer)));
    ASSERT_TRUE(Units_IsVisibleToLocal(Units_GetRecord(target)));
    ASSERT_EQ(Units_OrderAttack(flamer, target), 1);
    int stream = -1, made = 0, ticks = 0;
    for (int t = 0; t < 240 && (stream < 0 || ticks < 20); ++t) {
        Units_TickEngines();
        for (int i = 0; stream < 0 && i < PROJECTILE_MAX; ++i) {
            const Projectile *p = Projectiles_Get(i);
            if (p && p->inUse && p->kind == PROJECTILE_KIND_FLAME_BEAM && p->ticksLeft > 20) stream = i;
        }
        if (stream < 0) continue;
        ++ticks;
        const ParticleTable *table = Particles_Table();
        int linked = 0;
        for (int i = 0; i < table->count; ++i) linked += table->slots[i].inUse && table->slots[i].flameLink == stream + 1;
        made = linked;
    }
    ASSERT_GE(stream, 0) << "the flamer never poured";
    EXPECT_EQ(made, 10) << "twenty ticks of the stream";
    Fog_SetLocalSeat(1);
    Units_SetLocalPlayer(1);
    Fog_Free(w);
}

TEST_F(UnitsTickCases, MeleeParalyserTakesNoHitPoints)
{
    const int a = Spawn(KIT_FIGHT_MELEE, 300, 300);
    const int v = Units_SpawnUncapped(Units_FindDefByName(KIT_FIGHT_MELEE), 2, 2u, 320, 300);
    UnitDef *d = Units_GetDef(Units_GetRecord(a)->defIndex);
    WeaponDef w = d->weapons[0];
    w.paralyzer = 1;
    const int before = Units_GetRecord(v)->hp;
    Units_FireWeaponAt(Units_GetRecord(a), a, 0, &w, v, 0, 0);
    EXPECT_EQ(Units_GetRecord(v)->hp, before);
    EXPECT_GT(Units_GetRecord(v)->stunTimer, 0);
}

TEST_F(UnitsTickCases, KillingTheOwnTargetEndsTheAttackAndFiringBlocksTheCloak)
{
    const int a = Spawn(KIT_FIGHT_MELEE, 300, 300);
    const int v = Units_SpawnUncapped(Units_FindDefByName(KIT_FIGHT_RANGED), 2, 2u, 320, 300);
    Unit &u = *Units_GetRecord(a);
    UnitDef *d = Units_GetDef(u.defIndex);
    d->cloakcost = 5;
    u.targetSlot = int16_t(v);
    u.missionKind = 2;
    Units_GetRecord(v)->hp = 1;
    Units_FireWeaponAt(&u, a, 0, &d->weapons[0], v, 0, 0);
    EXPECT_NE(Units_GetRecord(v)->state, UNIT_ALIVE);
    EXPECT_EQ(u.targetSlot, -1);
    EXPECT_EQ(u.missionKind, 0);
    EXPECT_EQ(u.cloakCooldown, 1200);
    d->cloakcost = 0;
}

TEST_F(UnitsTickCases, TheFirstTickStepsWithTickOne)
{
    Units_SetTick(0);
    Spawn(KIT_FIGHT_MELEE, 300, 300);
    Units_TickEngines();
    EXPECT_EQ(Units_GetTick(), 1);
    EXPECT_EQ(Units_GetHalfTick(), 0u);
}

}  // namespace

namespace {

struct Draw {
    int tick, n, value;
    bool operator==(const Draw &) const = default;
};
std::vector<Draw> g_Draws;
int g_DrawTick = 0;
void NoteDraw(int n, int value) { g_Draws.push_back({g_DrawTick, n, value}); }

}  // namespace

TEST_F(UnitsTickCases, DrawOrderOfASmallMeleeFight)
{
    // Two swordsmen of seats 1 and 2 (human: no hunting), 20 apart, so in
    // reach of their blades (24) from the start: nobody moves or flanks.
    // Worked out from the rules: tick 1 draws nothing (each unit's retarget
    // timer runs before it takes its target). From then on only the melee
    // retarget timer draws, in slot order: on expiry (timer 0, or 1 with
    // the target in reach) Rng_Below(5) twice, a and b, and the timer
    // becomes 8 + 2 (a + b), so the next pair comes 8 + 2 (a + b) - 1
    // ticks later. The hits of ticks 2 and 62 draw nothing. The one other
    // draw is the wind's change in the feature tick (tick 2 here): its speed
    // over the 1,900 between 100 and 2,000, then its turn.
    Rng_Seed(5);
    const int melee = Units_FindDefByName(KIT_FIGHT_MELEE);
    ASSERT_EQ(Units_SpawnUncapped(melee, 1, 1u, 400, 400), 0);
    ASSERT_EQ(Units_SpawnUncapped(melee, 2, 2u, 420, 400), 1);
    g_Draws.clear();
    Rng_SetDrawObserver(NoteDraw);
    for (g_DrawTick = 1; g_DrawTick <= 70; ++g_DrawTick) Units_TickEngines();
    Rng_SetDrawObserver(nullptr);
    const std::vector<Draw> expected = {
        {2, 5, 4},  {2, 5, 2},          // slot 0: timer 20, next at 21
        {2, 5, 4},  {2, 5, 1},          // slot 1: timer 18, next at 19
        {2, 1900, 511}, {2, 16384, 11811},  // the wind
        {19, 5, 3}, {19, 5, 1},         // slot 1: 16, next at 34
        {21, 5, 1}, {21, 5, 0},         // slot 0: 10, next at 30
        {30, 5, 4}, {30, 5, 2},         // slot 0: 20, next at 49
        {34, 5, 0}, {34, 5, 4},         // slot 1: 16, next at 49
        {49, 5, 3}, {49, 5, 0},         // slot 0: 14, next at 62
        {49, 5, 4}, {49, 5, 1},         // slot 1: 18, next at 66
        {62, 5, 0}, {62, 5, 0},         // slot 0: 8, next at 69
        {66, 5, 4}, {66, 5, 1},         // slot 1: 18, next at 83
        {69, 5, 2}, {69, 5, 2},         // slot 0: 16, next at 84
    };
    EXPECT_EQ(g_Draws, expected);
    EXPECT_EQ(Units_GetRecord(0)->hp, 220);  // two hits each, on ticks 2 and 62
    EXPECT_EQ(Units_GetRecord(1)->hp, 220);
    EXPECT_EQ(Units_GetRecord(0)->retargetTimer, 15);  // 16 set on tick 69
    EXPECT_EQ(Units_GetRecord(1)->retargetTimer, 14);  // 18 set on tick 66
}

// Pairs: a melee or a ranged unit of seat 1 ordered to attack a swordsman of
// seat 2 that holds its fire, from eight directions, starting far away, at
// the farthest point its weapon reaches and just beyond it, facing away.
// Once with the kit's script, which reports its weapon aimed at once, and
// once with the demo soldiers' script, which turns the turret first.
namespace {

KitFileList PairFiles(bool demoScript)
{
    KitFileList files = KitBattleUnits_Files();
    if (!demoScript) return files;
    for (KitFile &f : files)
        if (f.path == "scripts/swordsman.qsb" || f.path == "scripts/bowman.qsb")
            f.data = KitQsb_Write(KitQsb_MustAssemble(
                KitDemo_UnitScript(f.path == "scripts/bowman.qsb" ? KitUvdKind::Ranged : KitUvdKind::Melee)));
    return files;
}

// The farthest distance along (dx, dz) from the target at which the
// attacker's weapon reaches, found by placing it there.
int LastReachingDistance(Unit &a, const Unit &t, float dx, float dz)
{
    const UnitDef *d = Units_GetDef(a.defIndex);
    int last = 0;
    for (int r = 0; r <= 400; ++r) {
        a.x = t.x + int32_t(std::lround(dx * float(r)));
        a.z = t.z + int32_t(std::lround(dz * float(r)));
        if (Units_WeaponSlotInRange(&a, d, 0, &t)) last = r;
    }
    return last;
}

}  // namespace

TEST(UnitsPairs, MeleeAndRangedFightToAKillFromEveryAngleAndStart)
{
    constexpr int kLimit = 3000;
    for (const bool demoScript : {false, true}) {
        Units_Reset();
        MountedGame game(PairFiles(demoScript));
        ASSERT_TRUE(game.ok());
        ASSERT_EQ(Units_LoadDefs(0), 4);
        ASSERT_EQ(Features_LoadAll(), 2);
        KitWorld world(KitFlatMap(96, 96));
        ASSERT_TRUE(world.ok());
        GameWorld *w = world.get();
        w->lineup.unitLimit = 2000;
        for (int i = 0; i < 2; i++) {
            w->lineup.slots[i].kind = LINEUP_HUMAN;
            w->lineup.slots[i].team = i + 1;
        }
        WorldInUse use(w);
        for (const char *attacker : {KIT_FIGHT_MELEE, KIT_FIGHT_RANGED})
            for (int dir = 0; dir < 8; ++dir)
                for (int start = 0; start < 3; ++start) {  // far, farthest reaching, just beyond
                    Units_Reset();
                    const float angle = float(dir) * 0.7853982f;
                    const float dx = Math_Sin(angle), dz = -Math_Cos(angle);
                    const int t = Units_SpawnUncapped(Units_FindDefByName(KIT_FIGHT_MELEE), 2, 2u, 768, 768);
                    const int a = Units_SpawnUncapped(Units_FindDefByName(attacker), 1, 1u, 768, 768 - 300);
                    ASSERT_GE(t, 0);
                    ASSERT_GE(a, 0);
                    Unit &target = *Units_GetRecord(t);
                    Unit &u = *Units_GetRecord(a);
                    target.standingOrder = 0;
                    const int reach = LastReachingDistance(u, target, dx, dz);
                    const int r = start == 0 ? reach + 200 : start == 1 ? reach : reach + 1;
                    u.x = target.x + int32_t(std::lround(dx * float(r)));
                    u.z = target.z + int32_t(std::lround(dz * float(r)));
                    u.heading = angle;  // facing away from the target
                    Units_UpdateMobileOccupancy(a);
                    SCOPED_TRACE(std::string(demoScript ? "demo script, " : "kit script, ") + attacker +
                                 " from direction " + std::to_string(dir) + " at " + std::to_string(r) +
                                 " (reach " + std::to_string(reach) + ")");
                    ASSERT_EQ(Units_OrderAttack(a, t), 1);
                    int tick = 0;
                    while (tick < kLimit && target.state == UNIT_ALIVE) {
                        Units_TickEngines();
                        ++tick;
                    }
                    EXPECT_NE(target.state, UNIT_ALIVE) << "the target lives after " << kLimit << " ticks with "
                                                        << target.hp << " hit points";
                    EXPECT_EQ(u.state, UNIT_ALIVE);
                }
        Units_Reset();
        Units_FreeDefs();
        Features_FreeDefs();
    }
}

namespace {

// The kit battle with the swordsman's script replaced by a mod's.
class SwordsmanScript : public UnitsTickCases {
protected:
    virtual const char *Source() const = 0;
    KitFileList Files() const override
    {
        KitFileList files = KitBattleUnits_Files();
        for (KitFile &f : files)
            if (f.path == "scripts/swordsman.qsb") f.data = KitQsb_Write(KitQsb_MustAssemble(Source()));
        return files;
    }
};

// Scripts from a mod that never rest: every thread runs its whole budget in
// every run, and the engine's threads together no more than that.
class HostileScripts : public SwordsmanScript {
protected:
    // "Create" restarts itself forever and counts its loops (six
    // instructions after one alloc-local) in its local 0 (a shared count
    // would lose the stores of others between a thread's read and its
    // write); "SweetSpot" counts its loops (five) in static 1 and never
    // returns.
    const char *Source() const override
    {
        return ".statics 2\n"
               "script Create:\nalloc-local\nloop:\npush local[0]\npush #1\nadd\npop local[0]\n"
               "start-script Create, 0\njump loop\n"
               "script SweetSpot:\nagain:\npush static[1]\npush #1\nadd\n"
               "pop static[1]\njump again\n";
    }
};

// Two threads that never rest beside one that sleeps between beats, and a
// weapon query that takes 10,000 instructions to answer.
class BusyScripts : public SwordsmanScript {
protected:
    // "Spin" counts its loops (five instructions) in its local 0; "Beat"
    // counts its wakes in static 0. "QueryWeapon": one alloc-local, then
    // nine instructions a loop until local 0 is 1111 (the last loop skips
    // its jump), then return: 1 + 9 x 1111 = 10,000 instructions.
    const char *Source() const override
    {
        return ".statics 1\n"
               "script Create:\npush #0\nstart-script Spin, 1\npush #0\nstart-script Spin, 1\n"
               "start-script Beat, 0\nreturn\n"
               "script Spin:\nloop:\npush local[0]\npush #1\nadd\npop local[0]\njump loop\n"
               "script Beat:\nagain:\npush static[0]\npush #1\nadd\npop static[0]\npush #0\nsleep\n"
               "jump again\n"
               "script QueryWeapon:\nalloc-local\nloop2:\npush local[0]\npush #1\nadd\npop local[0]\n"
               "push local[0]\npush #1111\nlt\njump-if-false done\njump loop2\ndone:\nreturn\n";
    }
};

int Count(const std::string &text, const std::string &part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// The script restarts itself into every free slot: each of the sixteen
// threads runs exactly its budget at the spawn's ready run and in every tick
// after, and not one instruction more.
TEST_F(HostileScripts, SelfRestartingScriptRunsEveryThreadItsBudgetAndNoMore)
{
    const int melee = Units_FindDefByName(KIT_FIGHT_MELEE), ranged = Units_FindDefByName(KIT_FIGHT_RANGED);
    int hostile[2];
    testing::internal::CaptureStderr();
    for (int seat = 1; seat <= 2; ++seat) {
        const int at = seat == 1 ? 120 : 880;  // out of each other's reach
        hostile[seat - 1] = Units_SpawnUncapped(melee, seat, unsigned(seat), at, at);
        ASSERT_GE(hostile[seat - 1], 0);
        ASSERT_GE(Units_SpawnUncapped(ranged, seat, unsigned(seat), at + 40, at), 0);
    }
    const int ticks = 150;
    for (int t = 0; t < ticks; ++t) Units_TickEngines();
    const std::string log = testing::internal::GetCapturedStderr();
    for (int s : hostile) {
        const Unit &u = *Units_GetRecord(s);
        ASSERT_EQ(u.state, UNIT_ALIVE);
        EXPECT_EQ(Qsb_ActiveThreadCount(u.script), QSB_THREADS) << "every thread is kept";
        // Each thread: 16384 instructions at the spawn and in each tick, a
        // store at the fifth and then at every sixth.
        const int32_t each = int32_t((int64_t(QSB_RUN_BUDGET) * (ticks + 1) + 1) / 6);
        for (int slot = 0; slot < QSB_THREADS; ++slot) {
            int32_t loops = 0;
            Qsb_GetThreadLocal(u.script, slot, 0, &loops);
            EXPECT_EQ(loops, each) << "slot " << slot;
        }
    }
    // Each engine prints its fault lines up to the limit, then one more line.
    EXPECT_EQ(Count(log, "Qsb: no free thread slots (script "), 2 * QSB_FAULT_LINES) << log;
    EXPECT_EQ(Count(log, "Qsb: this script's further faults are not printed"), 2);

    // A synchronous call (it needs a free thread slot) runs the whole budget
    // each time, however many come at one clock.
    Unit &u = *Units_GetRecord(hostile[0]);
    Qsb_StopAllThreads(u.script);
    for (int call = 0; call < 40; ++call) Units_GetSweetSpot(world(), u.x, u.z, hostile[0]);
    EXPECT_EQ(u.script->statics[1], 40 * ((QSB_RUN_BUDGET + 1) / 5));
    EXPECT_EQ(Qsb_ActiveThreadCount(u.script), 0) << "the calls' slot was borrowed and given back";
}

// Two endless threads take nothing from the third: in every tick each runs
// its 16384 instructions, and the sleeper wakes every second tick.
TEST_F(BusyScripts, EndlessThreadsLeaveTheOthersTheirTurn)
{
    const int s = Spawn(KIT_FIGHT_MELEE, 300, 300);
    Unit &u = *Units_GetRecord(s);
    ASSERT_NE(u.script, nullptr);
    std::vector<int32_t> beats;
    for (int t = 1; t <= 40; ++t) {
        Units_TickEngines();
        ASSERT_EQ(u.state, UNIT_ALIVE);
        for (int slot : {1, 2}) {
            int32_t loops = 0;
            ASSERT_TRUE(Qsb_ThreadInScript(u.script, slot, "Spin")) << "slot " << slot;
            Qsb_GetThreadLocal(u.script, slot, 0, &loops);
            // A store at the fourth of every five, 16384 at the spawn and a tick.
            EXPECT_EQ(loops, (int64_t(QSB_RUN_BUDGET) * (t + 1) + 1) / 5) << "slot " << slot << ", tick " << t;
        }
        beats.push_back(u.script->statics[0]);
    }
    for (size_t t = 3; t < beats.size(); ++t) EXPECT_EQ(beats[t] - beats[t - 2], 1) << "tick " << t + 1;
    EXPECT_GE(beats[0], 1) << "the sleeper ran at the spawn";

    // The weapon's query of 10,000 instructions answers, with the endless
    // threads still running beside it.
    int32_t piece = -1;
    ASSERT_EQ(Units_QueryWeapon(&u, 0, &piece), 1);
    EXPECT_EQ(piece, 1111);
    EXPECT_EQ(Qsb_ActiveThreadCount(u.script), 3);
}

}  // namespace
