// Spawning: thousands of map units over kit definitions (slots, handles,
// map rebuilds, scripts bound to the model's pieces), the limits, slot
// reuse, "SetMaxReloadTime", the binding cases, and the reset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "datakit/q3m.h"
#include "datakit/qsb_program.h"
#include "datakit/uvd.h"
#include "support/kit_world.h"
#include "support/mount_game.h"
#include "support/qsb_rig.h"
#include "units/mesh.h"
#include "units/qsb_vm.h"
#include "units/script_effects.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_grid.h"
#include "units/unit_table.h"

namespace {

KitFile Bytes(const std::string &path, std::vector<uint8_t> data) { return {path, std::move(data)}; }
KitFile Text(const std::string &path, const std::string &t) { return {path, {t.begin(), t.end()}}; }

// Assembles a listing whose lines are parted by "|" and returns the bytes of a script file, ready
// to be mounted.
std::vector<uint8_t> Script(const std::string &source)
{
    return KitQsb_Write(KitQsb_MustAssemble(QsbRig_Source(source)));
}

// The two names lead to different files: the def's name picks the script, objectname picks the
// model. That is how RIDER shares WALKER's model while running its own script file.
KitUvd Def(const std::string &name, const std::string &object)
{
    KitUvd u = KitUvd_Preset(KitUvdKind::Melee, name, "SELVANE");
    KitUvd_Set(u, "objectname", object);
    return u;
}

// Three nodes with one untextured triangle each.
KitQ3mNode ThreeNodes()
{
    auto node = [](const char *name) {
        KitQ3mNode n;
        n.name = name;
        n.vertices = {{0, 0, 0}, {65536, 0, 0}, {0, 65536, 0}};
        n.prims = {{4, "", {0, 1, 2}}};
        return n;
    };
    // The base counts as a piece too, so the model has three, the number the tests expect as
    // nodeCount and pieceCount.
    KitQ3mNode root = node("base");
    root.children = {node("arm"), node("head")};
    return root;
}

// A Create that sets port 5 and starts "walk", which loops for ever.
const char *kWalker = "script Create:|push #5|push #1|set-unit-value|start-script walk 0|return|"
                      "script walk:|loop:|push #100|sleep|jump loop";

// Starts and ends each test with an empty unit table. On the way out the units go before the
// definitions, so no unit is left with a defIndex into a freed table.
class Spawning : public ::testing::Test {
protected:
    void SetUp() override { Units_Reset(); }
    void TearDown() override
    {
        Units_Reset();
        Units_FreeDefs();
        g_World = nullptr;
    }
};

}  // namespace

// Spawns 7000 units in turn for seats 1 and 2, checks each one's slot, handle and running script,
// then checks that a reset brings the counters back to their starting values.
TEST_F(Spawning, SevenThousandMapUnitsForTwoSeats)
{
    std::string walker = kWalker;
    KitUvd stat = Def("TOWER", "tower");
    KitUvd_Set(stat, "maxvelocity", "0");
    KitUvd_Set(stat, "bmcode", "0");
    MountedGame game({
        Text("units/walker.uvd", KitUvd_Text(Def("WALKER", "walker"))),
        Text("units/rider.uvd", KitUvd_Text(Def("RIDER", "walker"))),
        Text("units/tower.uvd", KitUvd_Text(stat)),
        Bytes("scripts/walker.qsb", Script(walker)),
        Bytes("scripts/rider.qsb", Script(walker)),
        Bytes("objects3d/walker.q3m", KitQ3m_Write(ThreeNodes())),
    });
    ASSERT_TRUE(game.ok());
    ASSERT_EQ(Units_LoadDefs(0), 3);
    int rider = Units_FindDefByName("RIDER"), walkerDef = Units_FindDefByName("WALKER");
    // Indices come out by name, not in the order the files are listed: RIDER 0, TOWER 1, WALKER 2.
    ASSERT_EQ(rider, 0);
    ASSERT_EQ(walkerDef, 2);

    // The world's limit of 2000 does not bind map units.
    KitWorld world(KitFlatMap(8, 8));
    ASSERT_TRUE(world.ok());
    world->lineup.unitLimit = 2000;
    WorldInUse inUse(world.get());

    for (int i = 0; i < 7000; i++) {
        int seat = 1 + i % 2;
        int slot = Units_SpawnUncapped(i % 3 == 0 ? rider : walkerDef, seat, unsigned(seat), 32 * (i % 50), 32 * (i / 50));
        // Nothing is freed in this loop, so slots are handed out in sequence and each handle is
        // one more than its slot.
        ASSERT_EQ(slot, i);
        ASSERT_EQ(Units_GetHandle(slot), uint32_t(i + 1));
    }
    int32_t count = 0;
    Unit *units = Units_GetTable(&count);
    EXPECT_EQ(count, 7000);
    EXPECT_EQ(Units_GetNextHandle(), 7001);
    EXPECT_EQ(world->seatTallies[1].unitsBuilt, 3500);
    EXPECT_EQ(world->seatTallies[2].unitsBuilt, 3500);
    EXPECT_EQ(Units_GetSpawnFailures(), 0);
    EXPECT_EQ(UnitHandleMap_Count(), 7000);  // rebuilt from the live slots past 6144
    for (int s = 0; s < count; s++) {
        ASSERT_EQ(Units_FindByHandle(units[s].handle), s);
        const Unit &u = units[s];
        // The test itself never runs a script, so port 5 being set and "walk" being alive show
        // that Create ran during the spawn.
        EXPECT_EQ(u.buildReady, 1) << s;
        ASSERT_NE(u.script, nullptr) << s;
        EXPECT_EQ(u.script->nodeCount, 3);
        bool walking = false;
        // Looks through all the threads, so the test does not depend on which one start-script
        // picked.
        for (int t = 0; t < QSB_THREADS; t++)
            walking = walking || (Qsb_IsThreadActive(u.script, t) && Qsb_ThreadInScript(u.script, t, "walk"));
        EXPECT_TRUE(walking) << s;
        // One broken unit is enough; stopping here avoids thousands of repeated failures.
        if (!walking || !u.buildReady) break;
    }
    ASSERT_NE(Units_GetDef(walkerDef)->bakedMeshes[1], nullptr);
    EXPECT_EQ(Units_GetDef(walkerDef)->bakedMeshes[1]->pieceCount, 3);
    // Slot 1 was spawned with i = 1, so its seat is 1 + 1 % 2 = 2, and the colour was passed as
    // the seat.
    EXPECT_EQ(units[1].colour, 2);
    EXPECT_EQ(units[1].owner, 2);
    EXPECT_FLOAT_EQ(units[0].heading, 3.1415927f);

    // These values are set away from their defaults first; otherwise the checks after the reset
    // could pass without it doing anything.
    Units_SetTick(500);
    g_killCause = 5;
    g_EffectsRandomSeed = 99;
    Units_Reset();
    Units_GetTable(&count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Units_GetNextHandle(), 1);
    EXPECT_EQ(Units_GetTick(), 0);
    EXPECT_EQ(Units_GetSpawnFailures(), 0);
    EXPECT_EQ(UnitHandleMap_Count(), 0);
    EXPECT_EQ(Units_GridPendingCount(), 0);
    EXPECT_EQ(Units_GridOverflowed(), 0);
    EXPECT_EQ(Qsb_GetClock(), 1);
    EXPECT_EQ(g_EffectsRandomSeed, 1u);
    EXPECT_EQ(g_killCause, 0);
    EXPECT_EQ(Units_FindByHandle(1), -1);
}

namespace {

// Records the argument "SetMaxReloadTime" receives in static 0.
const char *kReload = ".statics 1|script Create:|return|script SetMaxReloadTime:|push local[0]|pop static[0]|return";

// Adds one section per reload time, numbered from WEAPON1 in the order given, so the list's order
// is also the order of the weapons.
KitUvd WithReloads(const std::string &name, std::vector<std::string> reloads)
{
    KitUvd u = Def(name, "walker");
    int n = 1;
    for (const std::string &r : reloads) {
        std::string sec = "WEAPON" + std::to_string(n++);
        u.sections.push_back(KitUvd_Weapon(sec, "w" + sec, "cannon", {KitKvtNode::Key("reloadtime", r)}));
    }
    return u;
}

// Folds chosen fields of each slot, then the slot count and the next handle, into one number.
// Order matters, so the same units in other slots hash differently. The script pointer is left out
// because its address may change from run to run.
uint64_t TableHash()
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    uint64_t h = 1469598103934665603ull;
    for (int s = 0; s < count; s++) {
        const Unit &u = units[s];
        const uint32_t words[] = {u.handle, uint32_t(u.x), uint32_t(u.z), uint32_t(u.hp), u.defIndex, u.owner,
                                  u.colour, u.state, u.buildReady, u.footprintW, u.footprintH};
        for (uint32_t w : words) h = (h ^ w) * 1099511628211ull;
    }
    return (h ^ uint32_t(count)) * 1099511628211ull ^ uint32_t(Units_GetNextHandle());
}

}  // namespace

// The steps build on each other: the limit checks rely on how many units player 1 already has, and
// the reuse check on the slots filled before it. Adding or moving a spawn shifts the counts that
// follow.
TEST_F(Spawning, LimitsReuseAndBinding)
{
    KitUvd capped = Def("CAPPED", "walker");
    KitUvd_Set(capped, "totalallowed", "2");
    KitUvd none = Def("NONE", "walker");
    KitUvd_Set(none, "totalallowed", "0");  // the reader: none allowed
    KitUvd noModel = Def("NOMODEL", "missing");
    KitUvd noObject = Def("NOOBJECT", "x");
    KitUvd_Remove(noObject, "objectname");
    MountedGame game({
        Text("units/a.uvd", KitUvd_Text(capped)),
        Text("units/b.uvd", KitUvd_Text(none)),
        Text("units/c.uvd", KitUvd_Text(noModel)),
        Text("units/d.uvd", KitUvd_Text(noObject)),
        Text("units/e.uvd", KitUvd_Text(WithReloads("RELOADER", {"3", "1.5"}))),
        Text("units/f.uvd", KitUvd_Text(Def("WALKER", "walker"))),
        Bytes("scripts/nomodel.qsb", Script(kWalker)),
        Bytes("scripts/noobject.qsb", Script(".piece hull gun|script Create:|return")),
        Bytes("scripts/reloader.qsb", Script(kReload)),
        Bytes("objects3d/walker.q3m", KitQ3m_Write(ThreeNodes())),
    });
    ASSERT_TRUE(game.ok());
    ASSERT_EQ(Units_LoadDefs(0), 6);
    const int cappedDef = Units_FindDefByName("CAPPED"), noneDef = Units_FindDefByName("NONE"),
              noModelDef = Units_FindDefByName("NOMODEL"), noObjectDef = Units_FindDefByName("NOOBJECT"),
              reloadDef = Units_FindDefByName("RELOADER"), walker = Units_FindDefByName("WALKER");

    KitWorld world(KitFlatMap(8, 8));
    world->lineup.unitLimit = 200;
    WorldInUse inUse(world.get());

    // The def's own limit, per player.
    EXPECT_GE(Units_Spawn(cappedDef, 1, 0, 0, 0), 0);
    EXPECT_GE(Units_Spawn(cappedDef, 1, 0, 0, 0), 0);
    EXPECT_EQ(Units_DefLimitReached(1, cappedDef), 1);
    EXPECT_EQ(Units_Spawn(cappedDef, 1, 0, 0, 0), -1);
    // The two units of player 1 do not use up player 2's allowance.
    EXPECT_GE(Units_Spawn(cappedDef, 2, 0, 0, 0), 0);
    EXPECT_EQ(Units_Spawn(noneDef, 3, 0, 0, 0), -1);
    EXPECT_EQ(Units_DefLimitReached(3, noneDef), 1);
    EXPECT_EQ(Units_DefLimitReached(3, 999), 0);
    // One refusal for CAPPED and one for NONE. Asking about the limit does not count as a failure,
    // nor does the unknown def 999 below.
    EXPECT_EQ(Units_GetSpawnFailures(), 2);
    EXPECT_EQ(Units_Spawn(999, 1, 0, 0, 0), -1);  // not counted
    EXPECT_EQ(Units_GetSpawnFailures(), 2);

    // The battle's unit limit; a nanoframe counts; uncapped passes.
    Units_SetSpawnNanoframe(1);
    int frame = Units_Spawn(walker, 1, 0, 0, 0);
    // Switched off again so that the units spawned from here on are ordinary ones.
    Units_SetSpawnNanoframe(0);
    ASSERT_GE(frame, 0);
    EXPECT_EQ(Units_GetRecord(frame)->hp, 1);
    EXPECT_EQ(Units_GetRecord(frame)->underConstruction, 1);
    // Starts at 3 because player 1 already owns two CAPPED and the nanoframe; 197 more make 200.
    // Player 2's unit is not counted, or the last spawn of the loop would be refused.
    for (int i = 3; i < 200; i++) ASSERT_GE(Units_Spawn(walker, 1, 0, 0, 0), 0) << i;
    EXPECT_EQ(Units_Spawn(walker, 1, 0, 0, 0), -1);
    EXPECT_EQ(Units_GetSpawnFailures(), 3);
    EXPECT_GE(Units_SpawnUncapped(walker, 1, 0, 0, 0), 0);
    EXPECT_EQ(Units_Spawn(walker, 1, 0, 0, 0), -1);
    // With a mission path set, the mission's maxUnits of 300 replaces the lineup's 200, so player
    // 1 can go beyond the 201 units it now has.
    Text_Copy(world->mission.path, sizeof world->mission.path, "missions/m.mqh");
    world->mission.maxUnits = 300;
    EXPECT_GE(Units_Spawn(walker, 1, 0, 0, 0), 0);
    world->mission.path[0] = 0;
    // A def barred by the mission is refused even by the uncapped spawn. The flag is cleared again
    // because the spawns below use the same def.
    Units_GetDef(walker)->barredByMission = 1;
    EXPECT_EQ(Units_SpawnUncapped(walker, 4, 0, 0, 0), -1);
    Units_GetDef(walker)->barredByMission = 0;

    // Slot reuse: the lowest free slot, references to it erased.
    Units_GetRecord(5)->state = UNIT_FREE;
    Units_GetRecord(9)->targetSlot = 5;
    // Read before the spawn, which gives the slot a new handle.
    uint32_t old = Units_GetRecord(5)->handle;
    int slot = Units_Spawn(walker, 2, 12, 10, 20);
    EXPECT_EQ(slot, 5);
    EXPECT_EQ(Units_GetRecord(9)->targetSlot, -1);
    EXPECT_EQ(Units_FindByHandle(old), -1);
    EXPECT_EQ(Units_FindByHandle(Units_GetHandle(5)), 5);
    EXPECT_EQ(Units_GetRecord(5)->colour, 0);  // colour 12 is 0
    // The patrol starts from the spawn position, x = 10.
    EXPECT_EQ(Units_GetRecord(5)->patrolFromX, 10);

    // Binding: a model that does not bake gets no script; no objectname
    // binds to the script's own pieces.
    int a = Units_SpawnUncapped(noModelDef, 3, 0, 0, 0), b = Units_SpawnUncapped(noObjectDef, 3, 0, 0, 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(Units_GetRecord(a)->script, nullptr);
    ASSERT_NE(Units_GetRecord(b)->script, nullptr);
    EXPECT_EQ(Units_GetRecord(b)->script->nodeCount, 2);

    // "SetMaxReloadTime": the longest of reloads of 90 and 61 ticks, halved,
    // in milliseconds: 90 / 2 x 1000 / 30. Set by hand: the ticks come from
    // the weapon reader.
    ASSERT_EQ(Units_GetDef(reloadDef)->weaponCount, 2);
    Units_GetDef(reloadDef)->weapons[0].reloadTicks = 61;
    // The longer reload sits in the second weapon, so taking the first one's would give 61 ticks
    // and the wrong result.
    Units_GetDef(reloadDef)->weapons[1].reloadTicks = 90;
    int r = Units_SpawnUncapped(reloadDef, 3, 0, 0, 0);
    ASSERT_GE(r, 0);
    ASSERT_NE(Units_GetRecord(r)->script, nullptr);
    // Lets the script's ready threads run, so that SetMaxReloadTime has stored its argument before
    // static 0 is read.
    Qsb_RunReady(Units_GetRecord(r)->script);
    EXPECT_EQ(Units_GetRecord(r)->script->statics[0], 1500);
}

TEST_F(Spawning, FullTableRefusesAndHandlesWrap)
{
    MountedGame game({Text("units/a.uvd", KitUvd_Text(Def("PLAIN", "none")))});
    ASSERT_TRUE(game.ok());
    ASSERT_EQ(Units_LoadDefs(0), 1);
    // Starts at the largest 32-bit handle, so the second spawn has to wrap. It gets 1 and not 0,
    // because 0 stands for no unit.
    ASSERT_EQ(Units_ResetTable(0, 0xFFFFFFFFu), 0);
    EXPECT_EQ(Units_SpawnUncapped(0, 1, 0, 0, 0), 0);
    EXPECT_EQ(Units_SpawnUncapped(0, 1, 0, 0, 0), 1);
    EXPECT_EQ(Units_GetHandle(0), 0xFFFFFFFFu);
    EXPECT_EQ(Units_GetHandle(1), 1u);
    for (int i = 2; i < UNIT_MAX; i++) ASSERT_EQ(Units_SpawnUncapped(0, 1, 0, 0, 0), i);
    // Even the uncapped spawn is refused once all UNIT_MAX slots are taken, and the refusal is
    // counted. Freeing a single slot below is enough to make room again.
    EXPECT_EQ(Units_SpawnUncapped(0, 1, 0, 0, 0), -1);
    EXPECT_EQ(Units_GetSpawnFailures(), 1);
    EXPECT_EQ(Units_GridOverflowed(), 1);  // more than 512 waited for the grid
    Units_GetRecord(5)->state = UNIT_FREE;
    EXPECT_EQ(Units_SpawnUncapped(0, 1, 0, 0, 0), 5);
}

// Plays one sequence of spawns and frees twice from a reset and compares the table after every
// step, so the first differing entry tells at which spawn the runs parted.
TEST_F(Spawning, SameSequenceTwiceGivesTheSameTable)
{
    MountedGame game({
        Text("units/a.uvd", KitUvd_Text(Def("WALKER", "walker"))),
        Text("units/b.uvd", KitUvd_Text(Def("OTHER", "walker"))),
        Bytes("scripts/walker.qsb", Script(kWalker)),
        Bytes("objects3d/walker.q3m", KitQ3m_Write(ThreeNodes())),
    });
    ASSERT_TRUE(game.ok());
    ASSERT_EQ(Units_LoadDefs(0), 2);
    std::vector<uint64_t> chains[2];
    for (auto &chain : chains) {
        Units_Reset();
        for (int i = 0; i < 300; i++) {
            // The remainders mix two defs, three owners and the colours 0 to 13, two of which lie
            // beyond the last valid colour, 11.
            Units_SpawnUncapped(i % 2, 1 + i % 3, unsigned(i % 14), i * 7, i * 3);
            // Frees a slot in the middle so that a later spawn reuses it: at i = 17 slot 8 goes
            // free, and the spawn at i = 18 takes it.
            if (i % 17 == 0) Units_GetRecord(i / 2)->state = UNIT_FREE;
            chain.push_back(TableHash());
        }
    }
    EXPECT_EQ(chains[0], chains[1]);
}
