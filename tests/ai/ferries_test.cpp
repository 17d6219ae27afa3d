// Ferries, rides, fleets and the monarch over kit units on the flat kit
// map (no sea: boats go everywhere): the landing preference, the unload
// radii, the retries and their cooldowns, the gathering wait, the rides'
// slots and refusals, the fleet's firing point and escort point, and the
// monarch sent home.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "ai/ai.h"
#include "support/kit_ai_world.h"
#include "units/orders.h"
#include "units/unit_table.h"

namespace {

Unit &U(int slot) { return KitAIWorld::U(slot); }

class AIFerries : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world_.ok());
        world_.SeatComputerAtHome(600, 600);
        AI_CensusDefs();
        g_AIThinkSerial++;
    }
    const Unit *Table(int32_t *count) { return Units_GetTable(count); }
    // A boat ferry of seat 1 carrying one swordsman, unloading for group 0.
    void LoadedFerry(int attempts, int32_t tick)
    {
        transport_ = KitAIWorld::Place("SELFERRY", 1, 1200, 1200);
        // The rider is placed after the ferry because its carrierSlot needs the ferry's slot. The
        // cargo count is set by hand to match.
        rider_ = KitAIWorld::Place("SELSWORD", 1, 1200, 1200, [this](Unit &u) {
            u.state = UNIT_CARRIED;
            u.carrierSlot = int16_t(transport_);
        });
        U(transport_).cargoCount = 1;
        g_AIGroups[1][0] = {GROUP_UNDER_WAY, GROUP_LANDING, 1, 2, -1, 0, 3200, 3200, 0};
        // The unit's group is stored as the group index plus one, so 1 stands for group 0.
        g_AIUnitGroup[rider_] = 1;
        AIFerry &f = g_AIFerries[1][0];
        f.state = FERRY_UNLOADING;
        f.group = 0;
        f.transport = transport_;
        // Slot and handle are stored together: the handle tells this transport from another unit
        // that may later take the same slot.
        f.transportHandle = U(transport_).handle;
        f.landX = 3000;
        f.landZ = 3000;
        f.attempts = attempts;
        f.stepTick = tick;
    }
    void StepFerry(int32_t tick)
    {
        // The serial is raised first, so that each step counts as a think of its own and not as
        // one more step within the same think.
        g_AIThinkSerial++;
        int32_t count = 0;
        const Unit *units = Table(&count);
        AI_StepFerry(world_.get(), units, count, 1, 0, tick);
    }
    KitAIWorld world_{256};
    int transport_ = -1, rider_ = -1;
};

int64_t Approx(int64_t dx, int64_t dz) { return AI_ApproxDistance(dx, dz); }

}  // namespace

TEST(AIFerryRules, AFarLandingAlwaysBeatsANearOne)
{
    // A cost of -1 means that no landing of that kind has been found yet. The candidate is
    // described by near and cost.
    struct Case {
        const char *name;
        int32_t farCost, nearCost;
        int near;
        int64_t cost;
        int beats;
    };
    // Within one kind only a strictly lower cost wins: 299 beats 300, while another 300 does not.
    // Between kinds cost is ignored, so a near landing at 10 still loses to a far one at 900.
    const Case cases[] = {
        {"first near", -1, -1, 1, 300, 1},
        {"first far", -1, -1, 0, 900, 1},
        {"far 500/900 over near 300/300", -1, 300, 0, 900, 1},
        {"near after a far", 900, -1, 1, 10, 0},
        {"cheaper near", -1, 300, 1, 299, 1},
        {"equal near: the first stays", -1, 300, 1, 300, 0},
        {"equal far: the first stays", 900, -1, 0, 900, 0},
        {"cheaper far", 900, 300, 0, 899, 1},
    };
    for (const Case &c : cases) EXPECT_EQ(AI_LandingBeats(c.farCost, c.nearCost, c.near, c.cost), c.beats) << c.name;
}

TEST(AIFerryRules, UnloadRadiiGrowInThirds)
{
    // Tries 0 to 23 form three rings of eight directions at one, two and three thirds of the full
    // radius, rounded down: 86 gives 28, 57 and 86. A first argument of zero or less uses a full
    // radius of 46.
    const int32_t none[] = {15, 30, 46}, wide[] = {28, 57, 86};
    for (int ring = 0; ring < 3; ring++)
        for (int d = 0; d < 8; d++) {
            EXPECT_EQ(AI_UnloadRadius(0, ring * 8 + d), none[ring]);
            EXPECT_EQ(AI_UnloadRadius(-5, ring * 8 + d), none[ring]);
            EXPECT_EQ(AI_UnloadRadius(200, ring * 8 + d), wide[ring]);
        }
}

TEST_F(AIFerries, AFailedLandingIsRetriedTwiceAtTheTargetThenAtHomeThenGivenUp)
{
    LoadedFerry(1, 1000);
    AIFerry &f = g_AIFerries[1][0];
    int32_t tick = 1000;
    for (int attempt = 1; attempt <= 3; attempt++) {
        SCOPED_TRACE(attempt);
        tick += 60;
        // f refers to the live ferry, so the old landing must be copied before the step overwrites
        // it.
        const int32_t oldX = f.landX, oldZ = f.landZ;
        U(transport_).missionKind = MISSION_NONE;  // not unloading: the landing failed
        // The previous round left the ferry sailing. Setting the state back skips the voyage and
        // goes straight to the next failed landing.
        f.state = FERRY_UNLOADING;
        StepFerry(tick);
        ASSERT_EQ(f.attempts, attempt + 1);
        EXPECT_EQ(f.state, FERRY_SAILING);
        EXPECT_EQ(U(transport_).missionKind, MISSION_MOVE);
        EXPECT_EQ(f.stepTick, tick);
        // Away from the old landing; the first two toward the target, the
        // third toward home.
        EXPECT_GT((int64_t(f.landX) - oldX) * (f.landX - oldX) + (int64_t(f.landZ) - oldZ) * (f.landZ - oldZ), 65536);
        const int32_t aimX = attempt < 3 ? 3200 : 600, aimZ = attempt < 3 ? 3200 : 600;
        EXPECT_LE(Approx(f.landX - aimX, f.landZ - aimZ), 2560);
    }
    // A fourth failure gives up: the riders are set down near home.
    tick += 60;
    U(transport_).missionKind = MISSION_NONE;
    f.state = FERRY_UNLOADING;
    StepFerry(tick);
    EXPECT_EQ(f.state, FERRY_FREE);
    EXPECT_EQ(f.transport, -1);
    // The fourth failure comes at tick 1000 + 4 * 60 = 1240, so the next ferry may start at 3040.
    // The slot is free at once, although the transport is still unloading.
    EXPECT_EQ(f.nextFerryTick, tick + 1800);
    EXPECT_EQ(U(transport_).missionKind, MISSION_UNLOAD);
}

TEST_F(AIFerries, CooldownsAfterALandingAHomecomingAndALostTransport)
{
    struct Case {
        const char *name;
        int attempts;
        int ridersOff;
        int transportLost;
        int32_t cooldown;
    };
    // Four attempts mean that the last retry was the one toward home, so riders getting off there
    // count as a homecoming and cost 1800 ticks. With two attempts they got off at the target and
    // the next ferry may follow at once.
    const Case cases[] = {
        {"landed", 2, 1, 0, 0},
        {"came home", 4, 1, 0, 1800},
        {"transport lost", 1, 0, 1, 5400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Units and ferries are both cleared, or the cooldown and transport of the case before
        // would carry over.
        Units_Reset();
        memset(g_AIFerries, 0, sizeof g_AIFerries);
        LoadedFerry(c.attempts, 5000);
        if (c.ridersOff) {
            // The rider leaves by its own state and carrier slot; the transport's cargoCount stays
            // at 1.
            U(rider_).state = UNIT_ALIVE;
            U(rider_).carrierSlot = -1;
        }
        // The handle stored in the ferry no longer matches the slot, which is how a lost transport
        // is noticed.
        if (c.transportLost) U(transport_).handle += 1000;
        StepFerry(5060);
        EXPECT_EQ(g_AIFerries[1][0].state, FERRY_FREE);
        EXPECT_EQ(g_AIFerries[1][0].nextFerryTick, 5060 + c.cooldown);
        // The group is a wave again once its ferry ends.
        EXPECT_EQ(g_AIGroups[1][0].kind, GROUP_WAVE);
    }
}

TEST_F(AIFerries, AGatheringFerryWaits3600TicksForTwoThirdsOfItsRiders)
{
    const int t = KitAIWorld::Place("SELFERRY", 1, 1000, 1000);
    g_AIGroups[1][0] = {GROUP_UNDER_WAY, GROUP_LANDING, 3, 2, -1, 0, 3200, 3200, 0};
    // Only this rider stands at the pickup point. One of three is short of the two thirds, so the
    // ferry can leave only when the wait runs out.
    const int there = KitAIWorld::Place("SELSWORD", 1, 800, 800);
    const int late1 = KitAIWorld::Place("SELSWORD", 1, 400, 1600);
    const int late2 = KitAIWorld::Place("SELSWORD", 1, 1600, 400);
    for (int s : {there, late1, late2}) g_AIUnitGroup[s] = 1;
    AIFerry &f = g_AIFerries[1][0];
    f.state = FERRY_GATHERING;
    f.group = 0;
    f.transport = t;
    f.transportHandle = U(t).handle;
    f.pickupX = 800;
    f.pickupZ = 800;
    f.waitX = 1000;
    f.waitZ = 1000;
    f.stepTick = 0;
    // The limit itself still waits: 3600 elapsed ticks keep gathering, and 3601 start the loading
    // with the riders who are there.
    StepFerry(3600);
    EXPECT_EQ(f.state, FERRY_GATHERING);
    StepFerry(3601);
    EXPECT_EQ(f.state, FERRY_LOADING);
    EXPECT_EQ(f.stepTick, 3601);
    EXPECT_EQ(U(t).missionKind, MISSION_LOAD);
}

TEST_F(AIFerries, OneRideASeatInTheFirstFreeSlotAndNeverToAThreatenedSite)
{
    const int t = KitAIWorld::Place("SELFERRY", 1, 700, 700);
    const int b = KitAIWorld::Place("SELBUILDER", 1, 650, 650);
    // Slot 0 carries a group ferry with another transport.
    const int other = KitAIWorld::Place("SELFERRY", 1, 900, 600);
    // The busy slot 0 pushes the ride into slot 1, and its transport may not be picked. Group 0
    // marks it as a group's ferry; a ride has group -1.
    g_AIFerries[1][0].state = FERRY_SAILING;
    g_AIFerries[1][0].transport = other;
    g_AIFerries[1][0].group = 0;
    int32_t count = 0;
    const Unit *units = Table(&count);
    ASSERT_EQ(AI_StartRide(world_.get(), units, count, b, 3000, 3000, 0, 100), 1);
    const AIFerry &ride = g_AIFerries[1][1];
    EXPECT_EQ(ride.group, -1);
    EXPECT_EQ(ride.transport, t);
    EXPECT_EQ(ride.rider, b);
    EXPECT_EQ(ride.riderHandle, U(b).handle);
    EXPECT_EQ(ride.siteX, 3000);
    EXPECT_EQ(ride.state, FERRY_GATHERING);
    EXPECT_EQ(U(t).standingOrder, 0);
    // A second ride waits for the first.
    const int b2 = KitAIWorld::Place("SELBUILDER", 1, 640, 640);
    KitAIWorld::Place("SELFERRY", 1, 720, 640);
    units = Table(&count);
    EXPECT_EQ(AI_StartRide(world_.get(), units, count, b2, 3000, 3000, 0, 100), 0);
    EXPECT_EQ(g_AIFerries[1][2].state, FERRY_FREE);
    // Once it ends, an enemy archer by the site keeps the next ride off.
    AI_EndFerry(1, 1, 200, 0);
    KitAIWorld::Place("SELARCHER", 2, 3100, 3000);
    units = Table(&count);
    EXPECT_EQ(AI_StartRide(world_.get(), units, count, b2, 3000, 3000, 0, 300), 0);
    // The same builder at the same tick is accepted for a site well away from the archer, so the
    // refusal above was about the site.
    EXPECT_EQ(AI_StartRide(world_.get(), units, count, b2, 1200, 3400, 0, 300), 1);
}

TEST_F(AIFerries, AWalkableSiteIsRiddenToOnlyWhenTheLandingSaves512)
{
    const int t = KitAIWorld::Place("SELFERRY", 1, 2000, 700);
    const int b = KitAIWorld::Place("SELBUILDER", 1, 2000, 650);
    int32_t count = 0;
    const Unit *units = Table(&count);
    int32_t lx = 0, lz = 0, ux = 0, uz = 0;
    ASSERT_EQ(AI_PlanLanding(world_.get(), units, count, t, b, 2000, 3000, &lx, &lz, &ux, &uz, 0, 0, 0), 1);
    const int64_t landing = Approx(lx - 2000, lz - 3000);
    EXPECT_GE(landing, 448);  // a far landing first
    // The refused distance has to come first: once a ride starts, the seat's one ride is taken and
    // a further call would be refused for that reason.
    for (const int64_t extra : {511, 512}) {
        SCOPED_TRACE(extra);
        // The builder stands in line with the site, so its walk is the landing's distance plus
        // extra, and extra is what the ride saves. With a landing 448 away, z = 2041 is refused
        // and z = 2040 accepted.
        U(b).z = int32_t(3000 - landing - extra);
        units = Table(&count);
        EXPECT_EQ(AI_StartRide(world_.get(), units, count, b, 2000, 3000, 1, 100), extra == 512 ? 1 : 0);
    }
}

TEST_F(AIFerries, FleetShellsFromTwoThirdsOfItsRangeAndEscortsFrom448)
{
    // The fleet acts only for a seat that is cut off. The flag is a global, so the test clears it
    // again at its end.
    g_AICutOff[1] = 1;
    AIPlayer &p = g_AIPlayers[1];
    const int ship = KitAIWorld::Place("SELWARSHIP", 1, 1400, 1000);
    const int lode = KitAIWorld::Place("SELLODE", 2, 2600, 1000);
    p.waveTargetX = 2600;
    p.waveTargetZ = 1000;
    int32_t count = 0;
    const Unit *units = Table(&count);
    FleetPlan plan{};
    const int mode = AI_AssessFleet(world_.get(), units, count, 1, &plan);
    const int32_t r = AI_MaxWeaponRange(Units_GetDef(U(ship).defIndex));
    ASSERT_GT(r, 0);
    EXPECT_EQ(plan.shoreTarget, lode);
    // The firing point lies two thirds of the range from the target along x, rounded down to a
    // multiple of 16. A range of 310 would give 2600 + 206 = 2806, hence 2800.
    EXPECT_EQ(plan.shoreX, (2600 + 2 * r / 3) & ~15);
    EXPECT_EQ(plan.shoreZ, 1000 & ~15);
    EXPECT_EQ(plan.nearestEnemyShip, -1);
    EXPECT_NE(mode, 0);
    // Not cut off: the fleet stands.
    g_AICutOff[1] = 0;
    EXPECT_EQ(AI_AssessFleet(world_.get(), units, count, 1, &plan), MODE_STAND);
    // The plan still held the lode from the call before, so the assessment must also clear the
    // target when the fleet stands.
    EXPECT_EQ(plan.shoreTarget, -1);
    g_AICutOff[1] = 1;

    // An idle escort 600 from the ferry goes to the point 448 from it on
    // its own side.
    const int ferry = KitAIWorld::Place("SELFERRY", 1, 1400, 1600);
    units = Table(&count);
    // A plan made by hand that names no unit but the ferry, so the ship's order depends on the
    // escort alone.
    const FleetPlan escort{-1, -1, 0, 0, ferry, -1};
    AI_OrderFleetShip(world_.get(), units, count, ship, 1, Units_GetDef(U(ship).defIndex), MODE_ESCORT, &escort);
    EXPECT_EQ(U(ship).missionKind, MISSION_MOVE);
    EXPECT_EQ(U(ship).goalX, 1400 & ~15);
    // The ship is at z 1000, on the lower side of the ferry, so the 448 is subtracted: 1152,
    // already a multiple of 16.
    EXPECT_EQ(U(ship).goalZ, (1600 - 448) & ~15);
    // A hurt ship on the move gets no order from the fleet.
    U(ship).maxHp = 900;
    U(ship).hp = 10;
    // The goal of 100 is a marker. The ship still has its move mission, and a new escort order
    // would put 1152 back.
    U(ship).goalZ = 100;
    AI_OrderFleetShip(world_.get(), units, count, ship, 1, Units_GetDef(U(ship).defIndex), MODE_ESCORT, &escort);
    EXPECT_EQ(U(ship).goalZ, 100);
    g_AICutOff[1] = 0;
}

TEST_F(AIFerries, AMonarchFarFromHomeIsSentWithin160OfItOnEachAxis)
{
    // The monarch starts 2100 from home with a building job even farther out, so the guard has to
    // override a mission in progress.
    const int m = KitAIWorld::Place("SELMONARCH", 1, 600 + 2100, 600, [](Unit &u) {
        u.missionKind = MISSION_BUILD;
        u.goalX = 3900;
        u.goalZ = 3900;
    });
    int32_t count = 0;
    const Unit *units = Table(&count);
    const UnitDef *def = Units_GetDef(U(m).defIndex);
    int32_t facts[AI_MONARCH_VARS];
    AI_MonarchFacts(world_.get(), units, count, m, 1, def, facts);
    EXPECT_EQ(facts[0], 1);
    EXPECT_EQ(facts[1], 0);
    EXPECT_EQ(facts[2], 0);
    EXPECT_EQ(facts[7], 0);
    EXPECT_EQ(AI_GuardMonarch(world_.get(), units, count, m, 1, def), 1);
    EXPECT_EQ(U(m).missionKind, MISSION_MOVE);
    EXPECT_LE(std::abs(U(m).goalX - 600), 160);
    EXPECT_LE(std::abs(U(m).goalZ - 600), 160);
    // On its way home it is left alone; 1500 out it may build or go home.
    AI_MonarchFacts(world_.get(), units, count, m, 1, def, facts);
    EXPECT_EQ(facts[8], 1);
    U(m).x = 600 + 1500;
    // The move home is cancelled, or the monarch would still count as being on its way.
    U(m).missionKind = MISSION_NONE;
    EXPECT_EQ(AI_GuardMonarch(world_.get(), units, count, m, 1, def), 3);
    // Without a valid home there is nowhere to send the monarch, and the guard returns 0 from the
    // same spot that gave 3.
    g_AIPlayers[1].homeValid = 0;
    EXPECT_EQ(AI_GuardMonarch(world_.get(), units, count, m, 1, def), 0);
}
