// The world hash: what changes it and what must not, the fold primitives,
// and the free-slot rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "ai/ai.h"
#include "battle/world_hash.h"
#include "core/mem.h"
#include "core/rng.h"
#include "units/particles.h"
#include "units/qsb_vm.h"
#include "units/selection.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/lineup.h"
#include "world/world.h"

namespace {

// A small battle: two seats, fog maps, one feature, three unit slots of
// which the middle one is free.
class WorldHashTest : public ::testing::Test {
protected:
    // Googletest calls SetUp and TearDown around each test, so every TEST_F here starts from the
    // same freshly built battle.
    void SetUp() override { Build(); }
    void TearDown() override { World_Destroy(nullptr); }

    // Static and separate from SetUp because the case loop below builds the battle again for each
    // case. An ASSERT that fails in here returns from Build only; the caller runs on.
    static void Build()
    {
        BattleLineup lineup;
        Lineup_SetDefaults(&lineup);
        // A fixed seed gives every build the same generator state; without it, two builds could
        // not be expected to hash alike.
        lineup.seed = 77;
        ASSERT_EQ(World_Create(nullptr, &lineup, "Hashfield", nullptr), 0);
        GameWorld *w = World_Get();
        w->mapWidth = 1024;
        w->mapHeight = 768;
        // The map size is set before this call, and the viewer map below is sized from fogWidth
        // and fogHeight only after it.
        ASSERT_EQ(Fog_Init(w), 0);
        w->viewerFogMap = (uint8_t *)Mem_Calloc(size_t(w->fogWidth) * w->fogHeight, 1);
        // Zeroed memory keeps each field that is not set below at a known value, so the feature
        // adds the same to the hash in every build.
        w->features = (FeatureInstance *)Mem_Calloc(1, sizeof(FeatureInstance));
        w->featureCount = w->featureCapacity = 1;
        w->features[0].definition = 3;
        w->features[0].x = 200;
        w->features[0].decayCountdown = -1;
        w->manaPools[0].mana = 500.0f;
        w->manaPools[1].mana = 250.0f;

        ASSERT_EQ(Units_ResetTable(3, 10), 0);
        Unit *units = Units_GetTable(nullptr);
        // Slot 0 gets handle 1, owner 1 and x 100; slot 2 gets handle 3, owner 2 and x 700.
        for (int slot : {0, 2}) {
            Unit &u = units[slot];
            u.state = UNIT_ALIVE;
            u.handle = uint32_t(slot + 1);
            u.owner = uint8_t(slot == 0 ? 1 : 2);
            u.x = 100 + slot * 300;
            u.z = 120;
            u.hp = u.maxHp = 400;
            // 1.5 is exact in a float, so the heading case can move it by one last bit with
            // nextafter.
            u.heading = 1.5f;
        }
        // Slot 1 is never set to UNIT_ALIVE and so stays free. Its handle and place are filled in
        // all the same, because those are the parts of a free slot that the hash takes in.
        units[1].handle = 2;
        units[1].x = 40;
        units[1].z = 50;
    }
};

// One row of the table below: a single change made to a fresh battle, and whether the hash has to
// notice it.
struct HashCase {
    const char *what;
    // Gets the world and the start of the unit table, not one unit: u[1] is the free slot, u[0]
    // and u[2] are the live ones.
    std::function<void(GameWorld *, Unit *)> change;
    bool changesHash;
};

// Each row runs on its own rebuilt battle, so rows do not add up and their order does not matter.
// Some fields appear twice to show the free-slot rule: route.goalX = 300 leaves the hash alone in
// slot 1 but changes it in slot 0.
const HashCase kCases[] = {
    // Presentation and the local player's view.
    {"camera", [](GameWorld *w, Unit *) { w->cameraX += 64, w->cameraZ += 32; }, false},
    {"view size", [](GameWorld *w, Unit *) { w->viewWidth = 1920; }, false},
    {"selection", [](GameWorld *, Unit *) { Units_SelectOne(0); }, false},
    {"viewer fog", [](GameWorld *w, Unit *) { w->viewerFogMap[7] = 2; }, false},
    {"particle",
     [](GameWorld *, Unit *) {
         // ASSERT_NE returns from the function around it, which is why this lambda must return
         // void. A failure ends only the change; the loop still compares the hashes afterwards.
         Particle *p = Particles_Alloc();
         ASSERT_NE(p, nullptr);
         p->x = 40, p->z = 40, p->lifetime = 30;
     },
     false},
    {"effects generator", [](GameWorld *, Unit *) { g_EffectsRandomSeed = 12345; }, false},
    {"battle result", [](GameWorld *w, Unit *) { w->outcome = 1; }, false},
    {"mission seconds", [](GameWorld *w, Unit *) { w->missionSeconds = 9; }, false},
    {"mana base income", [](GameWorld *w, Unit *) { w->manaPools[0].baseIncome = 3.0f; }, false},
    // A free slot only through its handle and place: what its unit left is
    // not folded.
    {"free slot hit points", [](GameWorld *, Unit *u) { u[1].hp = 99; }, false},
    {"free slot owner", [](GameWorld *, Unit *u) { u[1].owner = 4; }, false},
    {"free slot definition", [](GameWorld *, Unit *u) { u[1].defIndex = 1; }, false},
    {"free slot footprint", [](GameWorld *, Unit *u) { u[1].footprintMarked = 1; }, false},
    {"free slot route", [](GameWorld *, Unit *u) { u[1].route.goalX = 300; }, false},
    {"free slot handle", [](GameWorld *, Unit *u) { u[1].handle = 9; }, true},
    {"free slot x", [](GameWorld *, Unit *u) { u[1].x += 1; }, true},
    {"free slot z", [](GameWorld *, Unit *u) { u[1].z += 1; }, true},
    // Simulation state.
    {"unit hit points", [](GameWorld *, Unit *u) { u[2].hp -= 1; }, true},
    {"unit heading bit", [](GameWorld *, Unit *u) { u[0].heading = std::nextafter(u[0].heading, 2.0f); }, true},
    {"unit route goal", [](GameWorld *, Unit *u) { u[0].route.goalX = 300; }, true},
    {"waypoint past the count", [](GameWorld *, Unit *u) { u[0].route.x[5] = 300; }, false},
    {"unit order count", [](GameWorld *, Unit *u) { u[0].orderCount = 1; }, true},
    {"generator", [](GameWorld *, Unit *) { Rng_Below(100); }, true},
    {"seat mana", [](GameWorld *w, Unit *) { w->manaPools[1].mana += 1.0f; }, true},
    {"seat fog", [](GameWorld *w, Unit *) { w->fogMaps[3][5] = 1; }, true},
    {"feature damage", [](GameWorld *w, Unit *) { w->features[0].damageTaken = 5; }, true},
    {"feature burning", [](GameWorld *w, Unit *) { w->features[0].state = FEATURE_BURNING; }, true},
    {"alliance", [](GameWorld *w, Unit *) { w->alliance[1][2] = 1; }, true},
    {"verdict", [](GameWorld *w, Unit *) { w->scenarioResult[2] = -1; }, true},
    {"battle tick", [](GameWorld *w, Unit *) { w->skirmishTick = 5; }, true},
    {"unit clock", [](GameWorld *, Unit *) { Units_SetTick(Units_GetTick() + 1); }, true},
    {"computer player generator", [](GameWorld *, Unit *) { AI_NextRandom(50); }, true},
};

}  // namespace

// Takes the hash of the battle from SetUp as the base, then for every row rebuilds, checks that
// the base comes back, applies the change and compares again.
TEST_F(WorldHashTest, CoversTheSimulationAndNothingElse)
{
    const uint32_t base = WorldHash_Compute();
    // Zero is the answer for no world at all, so a built battle must not give it.
    ASSERT_NE(base, 0u);
    for (const HashCase &c : kCases) {
        SCOPED_TRACE(c.what);
        // The rebuild has to undo whatever the row before did, including state kept outside the
        // world such as the unit clock. Anything left over would fail the base check of the next
        // row.
        World_Destroy(nullptr);
        Units_Reset();
        Build();
        // With this check passed, a different hash further down can only come from the change
        // itself. ASSERT stops the whole test, since no later row could be judged against a base
        // that does not repeat.
        ASSERT_EQ(WorldHash_Compute(), base) << "the same state hashes alike every time";
        // Both pointers are fetched again for each row, because Build has just replaced the world
        // and reset the table.
        c.change(World_Get(), Units_GetTable(nullptr));
        const uint32_t after = WorldHash_Compute();
        if (c.changesHash)
            EXPECT_NE(after, base);
        else
            EXPECT_EQ(after, base);
    }
}

TEST_F(WorldHashTest, NoWorldIsZero)
{
    // TearDown destroys the world once more after this, so a destroy without a world has to be
    // accepted too.
    World_Destroy(nullptr);
    EXPECT_EQ(WorldHash_Compute(), 0u);
}

TEST_F(WorldHashTest, UnitScriptAbsentIsFourFFBytes)
{
    uint32_t manual = WORLD_HASH_START;
    // Four steps of 0xFF are the same as folding the 32-bit value -1, so an absent script still
    // moves the hash on.
    for (int i = 0; i < 4; ++i) manual = (manual ^ 0xFFu) * WORLD_HASH_PRIME;
    EXPECT_EQ(WorldHash_UnitScript(WORLD_HASH_START, nullptr), manual);
}

TEST(WorldHashFold, ValuesAreFourBytesLowFirst)
{
    uint32_t manual = WORLD_HASH_START;
    // The prime is written out as a number here, so the test also fails if the header's constant
    // changes.
    for (uint8_t b : {0x01, 0x02, 0x03, 0x04}) manual = (manual ^ b) * 16777619u;
    EXPECT_EQ(WorldHash_FoldValue(WORLD_HASH_START, 0x04030201u), manual);
    // FNV-1a 32 of "a".
    EXPECT_EQ(WorldHash_FoldByte(WORLD_HASH_START, 'a'), 0xe40c292cu);
}

TEST(WorldHashFold, ShortcutsEqualSingleSteps)
{
    // The shortcuts rest on zero bytes: xor with 0 does nothing, so such a step is only a
    // multiplication. A value below 0x100 folds as (h ^ v) * PRIME4, and one below 0x10000 as ((h
    // ^ low) * PRIME ^ high) * PRIME3, all modulo 2^32.
    EXPECT_EQ(WORLD_HASH_PRIME4, WORLD_HASH_PRIME * WORLD_HASH_PRIME * WORLD_HASH_PRIME * WORLD_HASH_PRIME);
    EXPECT_EQ(WORLD_HASH_PRIME3, WORLD_HASH_PRIME * WORLD_HASH_PRIME * WORLD_HASH_PRIME);
    // The four byte steps the hash is defined by, against every shortcut.
    auto bytewise = [](uint32_t h, uint32_t v) {
        for (int i = 0; i < 4; ++i) h = (h ^ ((v >> (8 * i)) & 0xFFu)) * WORLD_HASH_PRIME;
        return h;
    };
    for (uint32_t h : {0u, 1u, WORLD_HASH_START, 0xdeadbeefu, 0xffffffffu}) {
        // The values here and below sit on both sides of each byte boundary. 0x80 and 0x8000 would
        // show a sign extension, which would fold FF into the upper bytes instead of zeros.
        for (uint32_t b : {0u, 1u, 0x7fu, 0x80u, 0xffu})
            EXPECT_EQ(WorldHash_FoldU8(h, uint8_t(b)), bytewise(h, b)) << h << " " << b;
        for (uint32_t v : {0u, 0xffu, 0x100u, 0x8000u, 0xabcdu, 0xffffu})
            EXPECT_EQ(WorldHash_FoldU16(h, uint16_t(v)), bytewise(h, v)) << h << " " << v;
        for (uint32_t v : {0u, 0x7fu, 0xffu, 0x100u, 0xffffu, 0x10000u, 0xffffffu, 0x1000000u, 0x80000000u, 0xfffffffeu,
                           0xffffffffu})
            EXPECT_EQ(WorldHash_FoldValue(h, v), bytewise(h, v)) << h << " " << v;
    }
}

TEST(WorldHashFold, ScriptThreadFoldsEveryStackValueInOrder)
{
    auto bytewise = [](uint32_t h, uint32_t v) {
        for (int i = 0; i < 4; ++i) h = (h ^ ((v >> (8 * i)) & 0xFFu)) * WORLD_HASH_PRIME;
        return h;
    };
    // Runs of zeros of every length up to the whole stack, between values.
    for (int pattern = 0; pattern < 4; ++pattern) {
        QsbThread t{};
        // Negative and large values show how each field widens to 32 bits. The fields not set here
        // stay zero from the braces and are folded all the same.
        t.pc = 0x1234;
        t.sleep = -3;
        t.waitNode = -1;
        t.signalMask = 0x80000001u;
        t.callee = 255;
        // The stack pointer does not limit the fold: the expected hash below takes every stack
        // slot, whatever sp says.
        t.sp = 7;
        t.active = 1;
        t.returnValue = 65536;
        for (int i = 0; i < QSB_STACK_SLOTS; ++i) {
            // Pattern 0 leaves the stack all zero. Pattern 1 has values at 3, 10, 17 and so on
            // with six zeros between, pattern 2 only a 1 in the last slot, and pattern 3 a zero in
            // slot 0 alone.
            if (pattern == 1) t.stack[i] = i % 7 == 3 ? -i : 0;
            if (pattern == 2) t.stack[i] = i == QSB_STACK_SLOTS - 1 ? 1 : 0;
            if (pattern == 3) t.stack[i] = i * 1000003;
        }
        // A quiet engine: the thread's counter lags behind by the engine's
        // lazy ticks, and the hash folds what the thread still sleeps.
        auto engine = std::make_unique<QsbEngine>();
        engine->threads[3] = t;
        engine->threads[3].sleep = 9;
        // Bit 3 marks thread slot 3 as in use, matching the index passed to WorldHash_ScriptThread
        // below.
        engine->threadSlots = 1u << 3;
        engine->lazyTicks = 4;
        if (pattern == 0) {
            // Awake or not counted: the thread's own counter.
            engine->threads[3].sleep = -3;
        }
        // From here t is the expected thread, so this must come after its copy into the engine. A
        // counter of 9 with 4 lazy ticks folds as 5, while -3 stays -3 and does not become -7.
        t.sleep = pattern == 0 ? -3 : 9 - 4;
        uint32_t h = WORLD_HASH_START;
        // The order of this list is part of the hash. The cast through int32_t makes a waitNode of
        // -1 fold as 0xFFFFFFFF.
        for (uint32_t v : {t.pc, uint32_t(t.sleep), uint32_t(int32_t(t.waitNode)), t.signalMask, uint32_t(t.callee),
                           uint32_t(t.waitAxis), uint32_t(t.waitKind), uint32_t(t.sp), uint32_t(t.active),
                           uint32_t(t.hasReturnValue), uint32_t(t.returnValue)})
            h = bytewise(h, v);
        for (int32_t v : t.stack) h = bytewise(h, uint32_t(v));
        EXPECT_EQ(WorldHash_ScriptThread(WORLD_HASH_START, engine.get(), 3), h) << "pattern " << pattern;
    }
}
