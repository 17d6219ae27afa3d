// Orders that a unit takes are carried out or end, through the engines
// tick: a capture takes its target over unharmed, a load the unit cannot
// carry out ends where it stands, and a unit without a weapon refuses to
// attack; what a capture can never take is refused up front.
#include "missions_fixture.h"

#include "units/orders.h"
#include "units/ownership.h"
#include "units/tick_engines.h"
#include "units/unit_api.h"

namespace {

class OrderOutcomes : public MissionTestBase {
protected:
    static UnitDef &DefOf(int slot) { return *Units_GetDef(U(slot).defIndex); }
    // The player's alive units of the def; the first of them into *first.
    static int CountOwnedBy(int owner, int def, int *first = nullptr)
    {
        int32_t count = 0;
        int n = 0;
        const Unit *units = Units_GetTable(&count);
        for (int s = count - 1; s >= 0; --s) {
            if (units[s].state != UNIT_ALIVE || units[s].owner != owner || units[s].defIndex != def) continue;
            ++n;
            if (first) *first = s;
        }
        return n;
    }
    static std::string Status(int slot)
    {
        UnitMissionStatus st{};
        Units_GetMissionStatus(&st, &U(slot));
        return st.text ? st.text : "";
    }
    static UnitOrder TargetOrder(int type, int target)
    {
        UnitOrder o{};
        o.type = uint8_t(type);
        o.x = U(target).x;
        o.z = U(target).z;
        o.targetHandle = U(target).handle;
        return o;
    }
};

TEST_F(OrderOutcomes, ACaptureTakesItsTargetOverUnharmedAndEnds)
{
    const int archer = Spawn("ARCHER", 1, 200, 200);
    const int prey = Spawn("TROOPER", 2, 350, 200);
    U(prey).standingOrder = 0;  // it holds its fire and its ground
    const int def = U(prey).defIndex, hp = U(prey).hp, px = U(prey).x, pz = U(prey).z;
    ASSERT_EQ(Units_OrderCapture(archer, prey), 1);
    EXPECT_EQ(U(archer).attackOrigin, ATTACK_ORIGIN_CAPTURE);
    // Put aside by an interrupting order, it comes back as a capture.
    UnitOrder saved{};
    ASSERT_EQ(Units_MissionToOrder(&U(archer), &saved), 1);
    EXPECT_EQ(saved.type, UNIT_ORDER_CAPTURE);

    int tick = 0;
    while (tick < 600 && CountOwnedBy(2, def) > 0) {
        Units_TickEngines();
        ++tick;
        ASSERT_EQ(U(archer).state, UNIT_ALIVE);
    }
    EXPECT_EQ(CountOwnedBy(2, def), 0) << "still the enemy's after " << tick << " ticks";
    int taken = -1;
    ASSERT_EQ(CountOwnedBy(1, def, &taken), 1) << "the trooper is gone, not taken";
    EXPECT_EQ(U(taken).hp, hp) << "it was hurt";
    EXPECT_EQ(U(taken).x, px);
    EXPECT_EQ(U(taken).z, pz);
    EXPECT_EQ(U(archer).missionKind, MISSION_NONE);
    EXPECT_EQ(U(archer).targetSlot, -1);
    for (int i = 0; i < 120; ++i) Units_TickEngines();
    EXPECT_EQ(U(taken).hp, hp) << "its captor went on shooting";
    EXPECT_EQ(Status(archer), "Standby");
}

// What the capture cannot take is refused, given directly or queued, and the
// capturer is left as it was.
TEST_F(OrderOutcomes, ACaptureIsRefusedForWhatCannotBeTakenOver)
{
    struct Case {
        const char *what;
        const char *def;
        void (*change)(Unit &, UnitDef &);
        int taken;
    } cases[] = {
        {"a trooper", "TROOPER", [](Unit &, UnitDef &) {}, 1},
        {"a trooper that cannot be captured", "TROOPER", [](Unit &, UnitDef &d) { d.cantbecaptured = 1; }, 0},
        {"a commander", "TROOPER", [](Unit &, UnitDef &d) { d.commander = 1; }, 0},
        {"a nanoframe", "TROOPER", [](Unit &u, UnitDef &) { u.underConstruction = 1; }, 0},
        {"a structure", "TOWER", [](Unit &, UnitDef &) {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Units_Reset();
        const int archer = Spawn("ARCHER", 1, 200, 200);
        const int target = Spawn(c.def, 2, 350, 200);
        const UnitDef kept = DefOf(target);
        c.change(U(target), DefOf(target));
        EXPECT_EQ(Units_MayBeTakenOver(target, 1), c.taken);
        EXPECT_EQ(Units_OrderCapture(archer, target), c.taken);
        EXPECT_EQ(U(archer).missionKind, c.taken ? MISSION_ATTACK : MISSION_NONE);
        ASSERT_EQ(Units_OrderMove(archer, 100, 100), 1);
        const UnitOrder capture = TargetOrder(UNIT_ORDER_CAPTURE, target);
        EXPECT_EQ(Units_QueueOrder(archer, &capture, QUEUE_APPEND), c.taken);
        EXPECT_EQ(U(archer).orderCount, c.taken);
        DefOf(target) = kept;
    }
}

// A unit that loads others, sent to load a transport, which nothing can
// carry: the load ends once it stands by the transport.
TEST_F(OrderOutcomes, ALoadTheUnitCannotCarryOutEnds)
{
    const int loader = Spawn("BUILDER", 1, 200, 200);
    DefOf(loader).capabilities |= UNITCAP_LOAD;
    const int hauler = Spawn("HAULER", 1, 400, 200);
    const int32_t list[] = {loader};
    ASSERT_EQ(Units_OrderLoad(list, 1, hauler, 0), 1);
    ASSERT_EQ(U(loader).missionKind, MISSION_LOAD);
    EXPECT_EQ(Status(loader), "Loading");
    int tick = 0;
    while (tick < 900 && U(loader).missionKind == MISSION_LOAD) {
        Units_TickEngines();
        ++tick;
    }
    EXPECT_EQ(U(loader).missionKind, MISSION_NONE) << "still loading after " << tick << " ticks";
    EXPECT_EQ(U(loader).targetSlot, -1);
    EXPECT_LT(U(loader).x, U(hauler).x) << "it went past the transport";
    EXPECT_GT(U(loader).x, 250) << "it never went to the transport";
    EXPECT_EQ(U(hauler).state, UNIT_ALIVE);
    EXPECT_EQ(U(loader).state, UNIT_ALIVE);
    EXPECT_EQ(U(loader).cargoCount, 0);
    EXPECT_EQ(Status(loader), "Standby");
}

// Attack orders, direct, scripted or queued, need a weapon: without one the
// unit would stand by its target "Attacking" for ever.
TEST_F(OrderOutcomes, AnAttackNeedsAWeapon)
{
    struct Case {
        const char *def;
        int armed;
    } cases[] = {{"BUILDER", 0}, {"FIGHTER", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.def);
        Units_Reset();
        const int u = Spawn(c.def, 1, 200, 200);
        const int enemy = Spawn("TROOPER", 2, 260, 200);
        U(enemy).standingOrder = 0;
        ASSERT_EQ(Units_DefHasWeapons(&DefOf(u)), c.armed);
        EXPECT_EQ(Units_OrderAttack(u, enemy), c.armed);
        EXPECT_EQ(Units_OrderScriptedAttack(u, enemy), c.armed);
        ASSERT_EQ(Units_OrderMove(u, 200, 260), 1);
        const UnitOrder attack = TargetOrder(UNIT_ORDER_ATTACK, enemy);
        EXPECT_EQ(Units_QueueOrder(u, &attack, QUEUE_APPEND), c.armed);
        EXPECT_EQ(Units_QueueOrder(u, &attack, QUEUE_REPLACE), c.armed);
        int strikes = 0;
        for (int i = 0; i < 300; ++i) {
            const int reload = U(u).weapons[0].reloadTimer;
            Units_TickEngines();
            strikes += U(u).weapons[0].reloadTimer > reload;
        }
        if (c.armed) {
            EXPECT_GT(strikes, 0) << "the armed one never struck";
            EXPECT_EQ(Status(u), "Attacking");
        } else {
            EXPECT_EQ(U(u).missionKind, MISSION_NONE);
            EXPECT_EQ(Status(u), "Standby");
        }
    }
}

}  // namespace
