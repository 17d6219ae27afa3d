// Activity changes of a unit reaching its script: the order of the stop and
// start scripts, the walk thread, death severity and causes, the Activate
// gate and the saturating event counters.
#include <gtest/gtest.h>

#include <string>

#include "datakit/qsb_program.h"
#include "datakit/uvd.h"
#include "support/mount_game.h"
#include "support/qsb_rig.h"
#include "units/qsb_vm.h"
#include "units/script_events.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"

namespace {

KitFile Text(const std::string &path, const std::string &t) { return {path, {t.begin(), t.end()}}; }

// Appends the digit n to static[0], a decimal log: with 12 there, n = 3 leaves 12 * 10 + 3 = 123,
// so the digits read in the order the scripts ran. The text ends without a return, so the caller
// adds one after any further code.
std::string Logged(const std::string &name, int n)
{
    return "script " + name + ":|push static[0]|push #10|mul|push #" + std::to_string(n) + "|add|pop static[0]|";
}

KitFile Script(const std::string &path, const std::string &source)
{
    return {path, KitQsb_Write(KitQsb_MustAssemble(QsbRig_Source(source)))};
}

// Static 0 is the log. Killed also keeps its first argument in static 1 and Dying in static 2,
// where the tests read severity and cause. Create starts no walk here, so a walk thread can only
// come from the activity change, and walk loops over a sleep so that its thread stays alive to be
// checked.
const std::string kEvents = ".statics 3|script Create:|return|" + Logged("StartMoving", 1) + "return|" +
                            Logged("StopMoving", 2) + "return|" + Logged("StartBuilding", 3) + "return|" +
                            Logged("StopBuilding", 4) + "return|" + Logged("Killed", 5) +
                            "push local[0]|pop static[1]|return|" + Logged("Dying", 6) +
                            "push local[0]|pop static[2]|return|" + Logged("Activate", 7) +
                            "return|script walk:|loop:|push #100|sleep|jump loop";

// Mounts two unit definitions, each with its own script, and spawns one EVENTS unit as u. OWNWALK,
// whose Create starts walk itself, is spawned only by the tests that need it.
class ActivityEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        KitUvd plain = KitUvd_Preset(KitUvdKind::Melee, "EVENTS", "SELVANE");
        KitUvd_Remove(plain, "objectname");
        KitUvd own = KitUvd_Preset(KitUvdKind::Melee, "OWNWALK", "SELVANE");
        KitUvd_Remove(own, "objectname");
        game = new MountedGame({
            Text("units/a.uvd", KitUvd_Text(plain)),
            Text("units/b.uvd", KitUvd_Text(own)),
            Script("scripts/events.qsb", kEvents),
            Script("scripts/ownwalk.qsb", "script Create:|start-script walk 0|return|"
                                          "script walk:|loop:|push #100|sleep|jump loop"),
        });
        ASSERT_TRUE(game->ok());
        Units_Reset();
        ASSERT_EQ(Units_LoadDefs(0), 2);
        int slot = Units_SpawnUncapped(Units_FindDefByName("EVENTS"), 1, 0, 0, 0);
        ASSERT_GE(slot, 0);
        u = Units_GetRecord(slot);
        ASSERT_NE(u->script, nullptr);
    }
    void TearDown() override
    {
        // The kill cause is a global that the death test changes; left set, it would carry over
        // into the next test of the same process.
        g_killCause = 0;
        Units_Reset();
        Units_FreeDefs();
        delete game;
    }
    // Lets the ready threads run before reading, so the digits of scripts just started are in. It
    // does not clear the log, which keeps growing through a test.
    int32_t Log()
    {
        Qsb_RunReady(u->script);
        return u->script->statics[0];
    }
    MountedGame *game = nullptr;
    Unit *u = nullptr;
};

}  // namespace

TEST_F(ActivityEvents, MovingThenWorking)
{
    Units_OnActivityChange(u, 1);
    EXPECT_EQ(Log(), 1);
    ASSERT_NE(u->walkThread, UNIT_NO_THREAD);
    EXPECT_TRUE(Qsb_ThreadInScript(u->script, u->walkThread, "walk"));
    uint8_t walk = u->walkThread;
    Units_OnActivityChange(u, 1);  // no change: nothing runs
    EXPECT_EQ(Log(), 1);
    EXPECT_EQ(u->walkThread, walk);

    Units_OnActivityChange(u, 3);
    EXPECT_EQ(Log(), 123);  // StopMoving before StartBuilding
    EXPECT_EQ(u->walkThread, UNIT_NO_THREAD);
    EXPECT_EQ(u->eventCounts[Units_EventIndex("StartMoving")], 1);
    EXPECT_EQ(u->eventCounts[Units_EventIndex("StopMoving")], 1);
    EXPECT_EQ(u->eventCounts[Units_EventIndex("StartBuilding")], 1);
    // Going idle has no start script to log, so only StopBuilding's 4 joins the 123.
    Units_OnActivityChange(u, 0);
    EXPECT_EQ(Log(), 1234);
    EXPECT_EQ(u->buildThread, UNIT_NO_THREAD);

    // A counter with all bits set stays there.
    u->eventCounts[Units_EventIndex("StartMoving")] = -1;
    // The unit is at activity 0, so this is a real change that counts StartMoving again; a plain
    // increment would wrap the counter from -1 to 0.
    Units_OnActivityChange(u, 1);
    EXPECT_EQ(u->eventCounts[Units_EventIndex("StartMoving")], -1);
}

TEST_F(ActivityEvents, LeavingEngagingResetsTheWeapons)
{
    // Written straight into the unit, so no event runs and the weapon values below are the test's
    // own, each different from its reset value.
    u->activity = 2;
    for (WeaponState &w : u->weapons) {
        w.aimThread = 3;
        w.aimTarget = 4;
        w.burstTimer = 5;
        w.burstShotsLeft = 6;
        w.burstTarget = 7;
    }
    u->attackRunState = 1;
    Units_OnActivityChange(u, 1);  // an attack run keeps them
    EXPECT_EQ(u->weapons[0].burstTarget, 7);
    // The call above moved the unit to activity 1, so engaging is set again. Leaving it for 0 must
    // clear every weapon.
    u->activity = 2;
    Units_OnActivityChange(u, 0);
    for (const WeaponState &w : u->weapons) {
        EXPECT_EQ(w.aimThread, 255);
        EXPECT_EQ(w.aimTarget, -1);
        EXPECT_EQ(w.burstTimer, 0);
        EXPECT_EQ(w.burstShotsLeft, 0);
        EXPECT_EQ(w.burstTarget, -1);
    }
}

TEST_F(ActivityEvents, DeathSeverityAndCauses)
{
    struct Case {
        int hp, maxHp, cause, log, severity;
    };
    // With cause 0 Killed runs before Dying (56) and receives the severity: 50 below zero of 200
    // gives 12, exactly zero still gives 1, and 1000 below gives 100. Cause 5 runs Dying alone, so
    // the severity stays at its cleared 0; causes 14 and 15 run neither.
    const Case cases[] = {
        {-50, 200, 0, 56, 12}, {0, 200, 0, 56, 1}, {-1000, 200, 0, 56, 100},
        {-50, 200, 5, 6, 0},   {-50, 200, 14, 0, 0}, {-50, 200, 15, 0, 0},
    };
    for (const Case &c : cases) {
        // The case before left activity 4, and a call that changes nothing would run no script.
        u->activity = 0;
        u->hp = c.hp;
        u->maxHp = c.maxHp;
        u->script->statics[0] = u->script->statics[1] = u->script->statics[2] = 0;
        u->killedThread = UNIT_NO_THREAD;
        g_killCause = c.cause;
        Units_OnActivityChange(u, 4);
        // Log comes before the severity check because it runs the threads that fill static 1.
        EXPECT_EQ(Log(), c.log) << c.hp << " cause " << c.cause;
        EXPECT_EQ(u->script->statics[1], c.severity) << c.hp << " cause " << c.cause;
        if (c.log == 56) {
            EXPECT_EQ(u->script->statics[2], c.cause);
        }
        EXPECT_EQ(u->activity, 4);
    }
}

TEST_F(ActivityEvents, ActivateGate)
{
    EXPECT_EQ(Units_TryActivate(u), 0);
    EXPECT_EQ(u->activated, 1);
    EXPECT_EQ(Log(), 7);
    EXPECT_EQ(u->eventCounts[Units_EventIndex("Activate")], 1);
    // This script's Activate only logs, so the test raises the flag by hand.
    u->buildReady = 1;
    EXPECT_EQ(Units_TryActivate(u), 1);  // already active: only reads the flag
    EXPECT_EQ(Log(), 7);
    EXPECT_EQ(u->eventCounts[Units_EventIndex("Activate")], 1);

    Unit bare{};
    EXPECT_EQ(Units_TryActivate(&bare), 1);  // no script
    int own = Units_SpawnUncapped(Units_FindDefByName("OWNWALK"), 1, 0, 0, 0);
    ASSERT_GE(own, 0);
    EXPECT_EQ(Units_TryActivate(Units_GetRecord(own)), 1);  // no "Activate"
}

TEST_F(ActivityEvents, ScriptThatWalksByItself)
{
    int own = Units_SpawnUncapped(Units_FindDefByName("OWNWALK"), 1, 0, 0, 0);
    ASSERT_GE(own, 0);
    Unit *w = Units_GetRecord(own);
    ASSERT_EQ(Units_GetDef(w->defIndex)->scriptStartsOwnWalk, 1);
    Units_OnActivityChange(w, 1);
    EXPECT_EQ(w->walkThread, UNIT_NO_THREAD);
    // Asking for the thread directly is refused too, so the walk that Create started is not
    // doubled.
    EXPECT_EQ(Units_EnsureScriptThread(w, "walk", &w->walkThread, nullptr, 0), -1);
    Unit bare{};
    EXPECT_EQ(Units_EnsureScriptThread(&bare, "walk", &bare.walkThread, nullptr, 0), -1);
}
