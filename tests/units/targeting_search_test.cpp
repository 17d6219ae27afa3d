// Hostility and sight as the searches use them, the two target searches
// (filter, ties, radius edges, weighted draws worked by hand), the scan
// pacing, the small mission and retarget rules, and the nearest search
// against a brute-force scan over many seeded layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "core/rng.h"
#include "targeting_fixture.h"
#include "units/combat_upkeep.h"
#include "units/hostility.h"
#include "units/unit_api.h"
#include "units/unit_ground.h"
#include "units/weapon_rules.h"
#include "world/fog.h"

namespace {

UnitMissionSeat g_Seats[11];
int Seats(int seat, UnitMissionSeat *out)
{
    if (seat < 1 || seat > 10 || !g_Seats[seat].present) return 0;
    *out = g_Seats[seat];
    return 1;
}

class TargetingSearch : public TargetingTest {
protected:
    void TearDown() override
    {
        Units_SetMissionSeatSource(nullptr);
        for (UnitMissionSeat &s : g_Seats) s = {};
        if (g_World) Fog_Free(g_World);
        TargetingTest::TearDown();
    }
    // Fog of the seat, every 32-unit cell set to v.
    void FogAll(int seat, uint8_t v)
    {
        if (!g_World->fogMaps[seat]) {
            ASSERT_EQ(Fog_Init(g_World), 0);
        }
        memset(g_World->fogMaps[seat], v, size_t(g_World->fogWidth) * size_t(g_World->fogHeight));
    }
    uint8_t &FogAt(int seat, int x, int z)
    {
        return g_World->fogMaps[seat][size_t(z / 32) * size_t(g_World->fogWidth) + size_t(x / 32)];
    }
    const WeaponDef *W(const char *def, int slot) { return &Units_GetDef(Def(def))->weapons[slot]; }
};

}  // namespace

TEST_F(TargetingSearch, HostilityEdgesAsTheSearchesSeeThem)
{
    GameWorld *w = World();
    EXPECT_EQ(Units_AreEnemies(3, 3), 0);
    w->lineup.slots[1].team = w->lineup.slots[4].team = 1;
    EXPECT_EQ(Units_AreEnemies(2, 5), 0);
    w->lineup.slots[1].team = w->lineup.slots[4].team = 0;
    EXPECT_EQ(Units_AreEnemies(2, 5), 1);
    w->alliance[2][5] = 1;
    EXPECT_EQ(Units_AreEnemies(2, 5), 1);
    w->alliance[5][2] = 1;
    EXPECT_EQ(Units_AreEnemies(2, 5), 0);
    w->alliance[2][5] = w->alliance[5][2] = 0;

    // A mission: seat 4 an ally of player 1 only, seat 6 neutral.
    strcpy(w->mission.path, "missions/test.mqh");
    g_Seats[1] = {1, 0, MISSION_SEAT_ALLY, -1};
    g_Seats[4] = {1, 1, MISSION_SEAT_ALLY, -1};
    g_Seats[6] = {1, 1, MISSION_SEAT_NEUTRAL, -1};
    Units_SetMissionSeatSource(Seats);
    EXPECT_EQ(Units_AreEnemies(4, 1), 0);
    EXPECT_EQ(Units_AreEnemies(1, 4), 0);
    EXPECT_EQ(Units_AreEnemies(4, 2), 1);
    EXPECT_EQ(Units_AreEnemies(1, 6), 1);

    int me = -1;
    Unit *u = Spawn("ARCHER", 1, 500, 500, &me);
    Unit *neutral = Spawn("SWORDSMAN", 6, 520, 500);
    Units_RebuildGrid();
    const UnitDef *d = Units_GetDef(u->defIndex);
    EXPECT_EQ(Units_WeaponCanAttack(u, d, 0, neutral), 0);
    EXPECT_EQ(Units_FindNearestTarget(u, me, 300, &d->weapons[0]), -1);
    EXPECT_EQ(Units_FindNearestTarget(u, me, 300, nullptr), -1);
    EXPECT_EQ(Units_PickTargetWeighted(u, me, 300, &d->weapons[0]), -1);
    int foe = -1;
    Unit *enemy = Spawn("SWORDSMAN", 2, 560, 500, &foe);
    Units_RebuildGrid();
    EXPECT_EQ(Units_WeaponCanAttack(u, d, 0, enemy), 1);
    EXPECT_EQ(Units_FindNearestTarget(u, me, 300, &d->weapons[0]), foe);
    w->mission.path[0] = 0;
}

TEST_F(TargetingSearch, QuarterTurnedHutSeenByOneCornerAndCloakedNeverSeen)
{
    GameWorld *w = World();
    w->lineup.lineOfSight = 1;
    FogAll(1, 1);  // explored, nothing in sight
    int hutSlot = -1;
    // Placed so that each corner falls in a fog cell of its own.
    Unit *hut = Spawn("HUT", 2, 816, 816, &hutSlot);
    hut->rotation = 1;
    EXPECT_EQ(Units_IsSeenBy(w, 1, hut), 0);
    FogAt(1, hut->x - 16, hut->z - 24) = 2;
    EXPECT_EQ(Units_IsSeenBy(w, 1, hut), 1);
    FogAt(1, hut->x - 16, hut->z - 24) = 1;
    FogAt(1, hut->x - 24, hut->z - 16) = 2;  // where the corner lies unturned
    EXPECT_EQ(Units_IsSeenBy(w, 1, hut), 0);

    // A cloaked enemy: never visible, never a target, with sight on or off.
    int me = -1, sneak = -1;
    Unit *u = Spawn("ARCHER", 1, 500, 500, &me);
    Unit *c = Spawn("SWORDSMAN", 2, 550, 500, &sneak);
    FogAll(1, 2);
    Units_RebuildGrid();
    const WeaponDef *bow = W("ARCHER", 0);
    EXPECT_EQ(Units_FindNearestTarget(u, me, 300, bow), sneak);
    c->cloaked = 1;
    for (int los = 1; los >= 0; --los) {
        w->lineup.lineOfSight = los;
        EXPECT_EQ(Units_IsVisibleToPlayer(1, sneak), 0) << los;
        EXPECT_EQ(Units_IsVisibleToPlayer(2, sneak), 1) << los;
        EXPECT_EQ(Units_FindNearestTarget(u, me, 300, bow), -1) << los;
        EXPECT_EQ(Units_FindNearestTarget(u, me, 300, nullptr), -1) << los;
        EXPECT_EQ(Units_PickTargetWeighted(u, me, 300, bow), -1) << los;
        EXPECT_EQ(Units_WeaponCanAttack(u, Units_GetDef(u->defIndex), 0, c), 0) << los;
    }
    // Out of sight with line of sight on: not found; off: found.
    c->cloaked = 0;
    FogAll(1, 1);
    w->lineup.lineOfSight = 1;
    EXPECT_EQ(Units_FindNearestTarget(u, me, 300, bow), -1);
    w->lineup.lineOfSight = 0;
    EXPECT_EQ(Units_FindNearestTarget(u, me, 300, bow), sneak);
}

TEST_F(TargetingSearch, TiesRadiusEdgesAndDamage)
{
    World();
    int me = -1;
    Unit *u = Spawn("ARCHER", 1, 640, 640, &me);  // the corner of four grid cells
    const WeaponDef *bow = W("ARCHER", 0);        // range 400
    // Four at distance 100: the first row of cells, then the first column,
    // then the higher slot of a cell wins.
    int s1 = -1, s2 = -1, s3 = -1, s4 = -1;
    Spawn("SWORDSMAN", 2, 640, 740, &s1);  // row 5, column 5
    Spawn("SWORDSMAN", 2, 740, 640, &s2);  // row 5, column 5
    Spawn("SWORDSMAN", 2, 540, 640, &s3);  // row 5, column 4
    Spawn("SWORDSMAN", 2, 640, 540, &s4);  // row 4, column 5
    Units_RebuildGrid();
    EXPECT_EQ(Units_FindNearestTarget(u, me, 400, bow), s4);
    Units_GetRecord(s4)->state = UNIT_DYING;
    EXPECT_EQ(Units_FindNearestTarget(u, me, 400, bow), s3);
    Units_GetRecord(s3)->state = UNIT_FREE;  // freed since the rebuild
    EXPECT_EQ(Units_FindNearestTarget(u, me, 400, bow), s2);

    // Exactly at the radius: weighted yes, nearest no.
    Units_Reset();
    u = Spawn("WILD", 1, 640, 640, &me);
    int edge = -1;
    Spawn("SWORDSMAN", 2, 640 + 300, 640, &edge);
    Units_RebuildGrid();
    const WeaponDef *wildBow = W("WILD", 1);  // range 300
    EXPECT_EQ(Units_FindNearestTarget(u, me, 300, wildBow), -1);
    EXPECT_EQ(Units_PickTargetWeighted(u, me, 300, wildBow), edge);
    EXPECT_EQ(Units_FindNearestTarget(u, me, 301, wildBow), edge);
    EXPECT_EQ(Units_FindNearestTarget(u, me, 0, wildBow), -1);
    // However far a radius from data reaches, the walk covers each grid cell
    // once and finds what lies in it.
    int far = -1;
    Spawn("SWORDSMAN", 2, 640 + 8000, 640 + 8000, &far);
    Units_RebuildGrid();
    EXPECT_EQ(Units_FindNearestTarget(u, me, INT64_MAX, nullptr), edge);
    Units_GetRecord(edge)->state = UNIT_DYING;
    EXPECT_EQ(Units_FindNearestTarget(u, me, INT64_MAX, nullptr), far);
    EXPECT_EQ(Units_PickTargetWeighted(u, me, INT64_MAX, wildBow), -1);  // holds its ground: beyond reach
    u->standingOrder = 2;
    EXPECT_EQ(Units_PickTargetWeighted(u, me, INT64_MAX, wildBow), far);
    u->standingOrder = 1;
    Units_GetRecord(edge)->state = UNIT_ALIVE;
    EXPECT_EQ(Units_PickTargetWeighted(u, me, 300, nullptr), -1);

    // A boat the weapon does no damage to: never the nearest, but it takes a
    // draw in the weighted choice.
    Units_Reset();
    u = Spawn("WILD", 1, 640, 640, &me);
    int boat = -1;
    Spawn("BOAT", 2, 700, 640, &boat);
    Units_RebuildGrid();
    EXPECT_EQ(Units_FindNearestTarget(u, me, 300, wildBow), -1);
    EXPECT_EQ(Units_FindNearestTarget(u, me, 300, nullptr), boat);
    Rng_Seed(5);
    uint32_t before = Rng_GetState();
    EXPECT_EQ(Units_PickTargetWeighted(u, me, 300, wildBow), -1);
    EXPECT_EQ(Rng_GetState(), before);  // one candidate: Rng_Below(1) does not advance
    int foe = -1;
    Spawn("SWORDSMAN", 2, 580, 640, &foe);
    Units_RebuildGrid();
    for (int seed = 1; seed < 20; ++seed) {
        Rng_Seed(uint32_t(seed));
        EXPECT_EQ(Units_PickTargetWeighted(u, me, 300, wildBow), foe) << seed;
    }
}

TEST_F(TargetingSearch, MeleeReachAndHoldingGround)
{
    World();
    int me = -1;
    Unit *u = Spawn("KINDS1", 1, 640, 640, &me);
    const UnitDef *d = Units_GetDef(u->defIndex);
    int near = -1;
    Spawn("ARCHER", 2, 640, 640 + 45, &near);
    Units_RebuildGrid();
    // "Melee" with range 100 searches within 40.
    EXPECT_EQ(Units_SearchTarget(u, me, d, 0), -1);
    Units_GetRecord(near)->z = 640 + 39;
    Units_RebuildGrid();
    EXPECT_EQ(Units_SearchTarget(u, me, d, 0), near);

    // Slot 1 reaches 300. Searching 500 around: a defensive unit standing
    // still keeps to its reach; moving or patrolling it takes what it sees.
    Units_GetRecord(near)->z = 640 + 400;
    Units_RebuildGrid();
    u->standingOrder = 1;
    u->missionKind = 0;
    EXPECT_EQ(Units_FindNearestTarget(u, me, 500, &d->weapons[1]), -1);
    u->missionKind = 1;
    EXPECT_EQ(Units_FindNearestTarget(u, me, 500, &d->weapons[1]), near);
    u->missionKind = 4;
    EXPECT_EQ(Units_FindNearestTarget(u, me, 500, &d->weapons[1]), near);
    u->missionKind = 2;
    EXPECT_EQ(Units_FindNearestTarget(u, me, 500, &d->weapons[1]), -1);
    u->standingOrder = 2;
    EXPECT_EQ(Units_FindNearestTarget(u, me, 500, &d->weapons[1]), near);

    // Engage radius: defensive and not patrolling keeps to the first
    // weapon's reach, for a blade as far as the farthest centre of a mobile
    // foe whose footprint touches (3/2 of 8 x (its cells + 8) + 16); others
    // look as far as they see.
    u->standingOrder = 1;
    u->missionKind = 0;
    const int own = std::max(u->footprintW, u->footprintH);
    EXPECT_EQ(Units_EngageRadius(u, d), 3 * (8 * (own + 8) + 16) / 2);
    // Within it the defensive blade takes what touches its footprint, from
    // where it stands, however far beyond 40 the centres; one step further
    // it takes nothing.
    int last = -1;
    for (int z = 640 + 40; z < 640 + 200; ++z) {
        Units_GetRecord(near)->z = z;
        if (Units_FootprintGapSq(u, Units_GetRecord(near)) == 0) last = z;
    }
    ASSERT_GT(last, 640 + 40);
    for (int z : {last, last + 1}) {
        SCOPED_TRACE(z);
        Units_GetRecord(near)->z = z;
        Units_RebuildGrid();
        EXPECT_EQ(Units_FindNearestTarget(u, me, Units_EngageRadius(u, d), &d->weapons[0]), z == last ? near : -1);
    }
    u->missionKind = 4;
    EXPECT_EQ(Units_EngageRadius(u, d), 300);  // sightdistance 300 beats range 100
    u->standingOrder = 2;
    u->missionKind = 0;
    EXPECT_EQ(Units_EngageRadius(u, d), 300);
}

TEST_F(TargetingSearch, WeightedChoiceWorkedByHand)
{
    World();
    int me = -1;
    Unit *u = Spawn("WILD", 1, 640, 640, &me);  // turn rate 1000: no turn cost
    const WeaponDef *bow = W("WILD", 1);        // range 300, damage 100
    int a = -1, b = -1, c = -1;
    Spawn("SWORDSMAN", 2, 640, 540, &a);                      // row 4: first in walk order
    Unit *bu = Spawn("SWORDSMAN", 2, 600, 700, &b);           // row 5, column 4
    Spawn("BOAT", 2, 700, 700, &c);                           // row 5, column 5; no damage
    bu->underConstruction = 1;
    Units_RebuildGrid();
    // The walk gives [a, b, c]. Each draw takes list[k] and moves the last
    // entry into its place.
    const int64_t q = int64_t(INT32_MAX) / 100;
    Rng_Seed(1234);
    const uint32_t start = Rng_GetState();
    std::vector<int> list = {a, b, c};
    int64_t lowest = INT64_MAX;
    int choice = -1;
    while (!list.empty()) {
        int k = Rng_Below(int(list.size()));
        int o = list[size_t(k)];
        list[size_t(k)] = list.back();
        list.pop_back();
        if (o == c) continue;  // no damage: the draw ends
        int64_t cost = int64_t(Rng_Below(int(q)) >> 1);
        cost += Rng_Below(int(q));
        if (o == b) cost *= 10;  // under construction (in reach)
        if (cost < lowest) {
            lowest = cost;
            choice = o;
        }
    }
    const uint32_t end = Rng_GetState();
    Rng_SetState(start);
    EXPECT_EQ(Units_PickTargetWeighted(u, me, 300, bow), choice);
    EXPECT_EQ(Rng_GetState(), end);

    // Over many seeds the unfinished one wins rarely if ever, the boat never.
    int wins[2] = {};
    for (int seed = 1; seed <= 200; ++seed) {
        Rng_Seed(uint32_t(seed));
        int pick = Units_PickTargetWeighted(u, me, 300, bow);
        ASSERT_TRUE(pick == a || pick == b) << seed;
        ++wins[pick == a ? 0 : 1];
    }
    EXPECT_GT(wins[0], 180);
}

TEST_F(TargetingSearch, ScanPacingAt67And200Units)
{
    GameWorld *w = World();
    w->lineup.unitLimit = 2000;  // q = 66
    for (int i = 0; i < 200; ++i) Spawn("SWORDSMAN", 1, 16 * (i % 60), 16 * (i / 60));
    Unit *probe = Units_GetRecord(0);
    auto period = [&](int ticks = 12) {
        std::vector<int> due;
        for (int t = 0; t < ticks; ++t) {
            Units_SetTick(t);
            if (Units_TargetScanDue(probe)) due.push_back(t);
        }
        return due;
    };
    for (int i = 67; i < 200; ++i) Units_GetRecord(i)->underConstruction = 1;
    Units_RecountByPlayer();
    EXPECT_EQ(Units_GetCountByPlayer(1), 67);
    std::vector<int> due = period();
    ASSERT_EQ(due.size(), 6u);  // every second tick
    for (size_t i = 1; i < due.size(); ++i) EXPECT_EQ(due[i] - due[i - 1], 2);
    for (int i = 67; i < 200; ++i) Units_GetRecord(i)->underConstruction = 0;
    Units_RecountByPlayer();
    EXPECT_EQ(Units_GetCountByPlayer(1), 200);
    due = period();
    ASSERT_EQ(due.size(), 2u);  // every sixth tick
    EXPECT_EQ(due[1] - due[0], 6);
    EXPECT_EQ((probe->handle + uint32_t(due[0])) % 6, 0u);
    // Handle plus tick is taken modulo 2^32, also where it wraps.
    const uint32_t handle = probe->handle;
    for (const uint32_t h : {0u, 1u, 5u, 0x7FFFFFFFu, 0xFFFFFFF9u, 0xFFFFFFFAu, 0xFFFFFFFFu}) {
        probe->handle = h;
        for (int t = 0; t < 14; ++t) {
            Units_SetTick(t);
            EXPECT_EQ(Units_TargetScanDue(probe), (h + uint32_t(t)) % 6 == 0 ? 1 : 0) << h << " at tick " << t;
        }
    }
    probe->handle = handle;
    // A mission's unit limit counts instead of the setup's.
    strcpy(w->mission.path, "m");
    w->mission.maxUnits = 300;  // q = 10: (10 + 200) / 11 = 19
    due = period(76);
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(due[1] - due[0], 38);
    w->mission.path[0] = 0;
}

TEST_F(TargetingSearch, GivenUpTargetsMissionsAndRetargeting)
{
    GameWorld *w = World();
    int me = -1, t = -1;
    Unit *u = Spawn("ARCHER", 1, 500, 500, &me);
    Unit *v = Spawn("SWORDSMAN", 2, 600, 500, &t);
    Units_SetTick(100);
    u->gaveUpHandle = v->handle;
    u->gaveUpUntil = 160;
    u->gaveUpX = INT32_MIN;
    u->gaveUpTargetX = 600 + 32;
    u->gaveUpTargetZ = 500;
    EXPECT_EQ(Units_IsGivenUpTarget(u, v), 1);
    Units_RebuildGrid();
    EXPECT_EQ(Units_FindNearestTarget(u, me, 300, W("ARCHER", 0)), -1);
    EXPECT_EQ(Units_FindNearestTarget(u, me, 300, nullptr), t);  // without a weapon it counts
    v->x -= 1;  // 33 from where it was given up
    EXPECT_EQ(Units_IsGivenUpTarget(u, v), 0);
    v->x += 1;
    u->gaveUpX = 500 + 40;
    u->gaveUpZ = 500;
    EXPECT_EQ(Units_IsGivenUpTarget(u, v), 0);  // the unit moved away since
    u->gaveUpX = 500 + 32;
    EXPECT_EQ(Units_IsGivenUpTarget(u, v), 1);
    Units_SetTick(160);
    EXPECT_EQ(Units_IsGivenUpTarget(u, v), 0);

    u->targetSlot = int16_t(t);
    u->missionKind = 2;
    EXPECT_EQ(Units_IsAttackingEnemy(u), 1);
    u->missionKind = 1;
    EXPECT_EQ(Units_IsAttackingEnemy(u), 0);
    u->missionKind = 4;
    v->owner = 1;
    EXPECT_EQ(Units_IsAttackingEnemy(u), 0);
    u->targetSlot = 9000;
    EXPECT_EQ(Units_IsAttackingEnemy(u), 0);

    w->lineup.slots[1].kind = LINEUP_COMPUTER;
    struct Case {
        uint8_t origin, owner;
        int may;
    } cases[] = {{0, 1, 1}, {3, 1, 1}, {1, 1, 0}, {1, 2, 1}, {2, 2, 0}, {7, 2, 0}};
    for (const Case &c : cases) {
        u->attackOrigin = c.origin;
        u->owner = c.owner;
        EXPECT_EQ(Units_MayAutoRetarget(u), c.may) << int(c.origin) << " " << int(c.owner);
    }
    EXPECT_EQ(Players_IsHuman(1), 1);
    EXPECT_EQ(Players_IsHuman(2), 0);
    EXPECT_EQ(Players_IsHuman(9), 0);
}

// An idle unit of a computer seat takes an enemy within its weapon's reach,
// and sends itself toward one within its hunt radius (twice the sight or
// reach at the hardest level) when it may hunt; a leashed unit never hunts.
// Both the nearest and the weighted choice go the same way.
TEST_F(TargetingSearch, IdleUnitsTakeOrHuntTheEnemyTheyMay)
{
    GameWorld *w = World();
    w->lineup.slots[0].kind = LINEUP_COMPUTER;
    w->lineup.slots[0].difficulty = 3;
    struct Case {
        const char *def;
        int enemyX;
        uint8_t leash;
        int16_t mission;  // after the step: 0 stays idle, 1 hunts, 2 attacks
    } cases[] = {
        {"ARCHER", 500, 0, 2}, {"ARCHER", 800, 0, 1}, {"ARCHER", 800, 1, 0}, {"ARCHER", 500, 1, 2},
        {"WILD", 500, 0, 2},   {"WILD", 800, 0, 1},   {"WILD", 800, 1, 0},   {"WILD", 500, 1, 2},
    };
    for (const Case &c : cases) {
        Units_Reset();
        int me = -1, foe = -1;
        Unit *u = Spawn(c.def, 1, 200, 500, &me);
        Unit *e = Spawn("SWORDSMAN", 2, c.enemyX, 500, &foe);
        ASSERT_EQ(Units_EngageRadius(u, Units_GetDef(u->defIndex)), 400) << c.def;
        u->leashState = c.leash;
        u->leashX = u->x;
        u->leashZ = u->z;
        Units_RebuildGrid();
        Units_AcquireOrHuntIdle(u, me, Units_GetDef(u->defIndex));
        const auto label = testing::Message() << c.def << " enemy at " << c.enemyX << " leash " << int(c.leash);
        EXPECT_EQ(u->missionKind, c.mission) << label;
        EXPECT_EQ(u->targetSlot, c.mission == 2 ? foe : -1) << label;
        if (c.mission == 1) {
            EXPECT_EQ(u->goalX, e->x) << label;
        }
    }
}

// The nearest search against a scan of every slot with the same filter,
// ties broken by walk order, over 50 seeded layouts; twice, with the same
// answers.
namespace {

struct Layout {
    std::vector<int> answers;
};

bool BruteFilter(const Unit *u, int own, int o, const WeaponDef *w)
{
    const Unit *c = Units_GetRecord(o);
    if (o == own || c->state != UNIT_ALIVE || !Units_AreEnemies(u->owner, c->owner)) return false;
    const UnitDef *cd = Units_GetDef(c->defIndex);
    if (cd && cd->isfeature) return false;
    if (w) {
        if (!Weapon_CanAffect(w, c)) return false;
        if (w->paralyzer && (c->stunTimer || (cd && cd->immunetoparalyzer))) return false;
        if (Units_IsGivenUpTarget(u, c)) return false;
        const UnitDef *ud = Units_GetDef(u->defIndex);
        bool hold = (ud && !(ud->maxvelocity > 0)) || (u->standingOrder == 1 && u->missionKind != 1 && u->missionKind != 4);
        // Holding its ground, what the weapon's firing test reaches.
        int slot = -1;
        for (int k = 0; k < UNIT_WEAPONS; ++k)
            if (ud && &ud->weapons[k] == w) slot = k;
        if (hold && !(slot >= 0 ? Units_WeaponSlotInRange(u, ud, slot, c) : Units_WeaponInRange(u, w, c))) return false;
        if (Weapon_DamageFor(w, cd) <= 0) return false;
    }
    if (c->owner != u->owner) {
        if (c->cloaked) return false;
        if (World_Get()->lineup.lineOfSight && !Units_IsSeenBy(World_Get(), u->owner, c)) return false;
    }
    return true;
}

int BruteNearest(const Unit *u, int own, int64_t r, const WeaponDef *w)
{
    if (r < 1) return -1;
    int32_t count = 0;
    Units_GetTable(&count);
    int best = -1;
    std::tuple<int64_t, int64_t, int64_t, int> bestKey;
    const int64_t r0 = (int64_t(u->z) - r) >> 7, c0 = (int64_t(u->x) - r) >> 7;
    for (int o = 0; o < count; ++o) {
        const Unit *c = Units_GetRecord(o);
        int64_t dx = int64_t(c->x) - u->x, dz = int64_t(c->z) - u->z, d = dx * dx + dz * dz;
        if (d >= r * r || !BruteFilter(u, own, o, w)) continue;
        auto key = std::make_tuple(d, (int64_t(c->z) >> 7) - r0, (int64_t(c->x) >> 7) - c0, -o);
        if (best < 0 || key < bestKey) {
            best = o;
            bestKey = key;
        }
    }
    return best;
}

}  // namespace

TEST_F(TargetingSearch, NearestSearchEqualsBruteForceOverFiftyLayouts)
{
    const char *kinds[] = {"ARCHER", "SWORDSMAN", "TANK", "FLIER", "BOAT", "WILD", "PROUD", "KINDS1",
                           "KINDS2", "KINDS3", "BARRACKS", "RADAR", "GIANT"};
    std::vector<int> firstRun;
    for (int run = 0; run < 2; ++run) {
        std::vector<int> answers;
        for (int layout = 0; layout < 50; ++layout) {
            Units_Reset();
            GameWorld *w = World(64, 64);
            std::srand(unsigned(1000 + layout));
            auto roll = [](int n) { return std::rand() % n; };
            w->lineup.lineOfSight = roll(2);
            if (w->lineup.lineOfSight) {
                ASSERT_EQ(Fog_Init(w), 0);
                for (int p = 1; p <= 2; ++p)
                    for (int i = 0; i < w->fogWidth * w->fogHeight; ++i) w->fogMaps[p][i] = uint8_t(roll(3));
            }
            Units_SetTick(50);
            for (int i = 0; i < 40; ++i) {
                int slot = -1;
                Unit *u = Spawn(kinds[roll(13)], 1 + roll(2), 8 + roll(1008), 8 + roll(1008), &slot);
                ASSERT_NE(u, nullptr);
                u->heading = float(roll(628)) / 100.0f;
                u->rotation = uint8_t(roll(4));
                u->standingOrder = uint8_t(roll(3));
                u->missionKind = int16_t(roll(5));
                if (roll(8) == 0) u->cloaked = 1;
                if (roll(8) == 0) u->underConstruction = 1;
                if (roll(6) == 0) u->airborne = 1;
                if (roll(8) == 0) u->stunTimer = 30;
                if (roll(10) == 0) u->state = UNIT_DYING;
            }
            int32_t count = 0;
            Unit *units = Units_GetTable(&count);
            for (int s = 0; s < count; ++s)  // given-up records naming other units
                if (roll(6) == 0) {
                    const Unit &o = units[roll(count)];
                    units[s].gaveUpHandle = o.handle;
                    units[s].gaveUpUntil = 100;
                    units[s].gaveUpX = roll(2) ? INT32_MIN : units[s].x;
                    units[s].gaveUpZ = units[s].z;
                    units[s].gaveUpTargetX = o.x;
                    units[s].gaveUpTargetZ = o.z;
                }
            Units_RebuildGrid();
            for (int s = 0; s < count; ++s) {
                const Unit *u = &units[s];
                const UnitDef *d = Units_GetDef(u->defIndex);
                for (int k = -1; k < 3; ++k) {
                    const WeaponDef *wpn = k < 0 ? nullptr : &d->weapons[k];
                    int64_t r = wpn ? Weapon_Range(wpn) : d->sightdistance;
                    int got = Units_FindNearestTarget(u, s, r, wpn);
                    ASSERT_EQ(got, BruteNearest(u, s, r, wpn)) << "layout " << layout << " unit " << s << " weapon " << k;
                    answers.push_back(got);
                }
                Rng_Seed(uint32_t(layout * 100 + s));
                answers.push_back(Units_PickTargetWeighted(u, s, 400, &d->weapons[0]));
            }
            Fog_Free(w);
        }
        int found = 0;
        for (int a : answers) found += a >= 0;
        EXPECT_GT(found, int(answers.size()) / 5);  // the layouts do find targets
        if (run == 0)
            firstRun = answers;
        else
            EXPECT_EQ(answers, firstRun);
    }
}

TEST_F(TargetingSearch, OwnersSetAfterTheRebuildAreStillSearched)
{
    // The searches pass over grid cells holding no owner they want: a unit
    // spawned by an enemy into a freed slot, or given to one, since the
    // rebuild must still be found where the plain walk finds it.
    int me = -1, first = -1, second = -1;
    Unit *u = Spawn("ARCHER", 1, 500, 500, &me);
    Unit *friendly = Spawn("SWORDSMAN", 1, 560, 500, &first);
    Spawn("SWORDSMAN", 1, 700, 640, &second);  // alone in its cell
    Units_RebuildGrid();
    const WeaponDef *bow = W("ARCHER", 0);
    EXPECT_EQ(Units_FindNearestTarget(u, me, 600, nullptr), -1);

    friendly->state = UNIT_FREE;
    int reused = -1;
    Spawn("SWORDSMAN", 2, 560, 500, &reused);
    ASSERT_EQ(reused, first);
    EXPECT_EQ(Units_FindNearestTarget(u, me, 600, bow), first);
    EXPECT_EQ(Units_FindNearestTarget(u, me, 600, nullptr), first);

    Units_GetRecord(first)->state = UNIT_FREE;
    Units_GiveToPlayer(second, 2, 1);
    EXPECT_EQ(Units_FindNearestTarget(u, me, 600, nullptr), second);
    EXPECT_EQ(Units_FindNearestTarget(u, me, 600, bow), second);
    Rng_Seed(7);
    EXPECT_EQ(Units_PickTargetWeighted(u, me, 600, bow), second);
}

// The plain cell walk the searches must answer as: rows, then columns, of
// the window (cut to 128 cells a side), each cell's list in order, the first
// of the nearest kept.
namespace {

int PlainWalkNearest(const Unit *u, int own, int64_t r, const WeaponDef *w)
{
    const int64_t r0 = (int64_t(u->z) - r) >> 7, c0 = (int64_t(u->x) - r) >> 7;
    const int64_t r1 = std::min((int64_t(u->z) + r) >> 7, r0 + 127), c1 = std::min((int64_t(u->x) + r) >> 7, c0 + 127);
    int best = -1;
    int64_t bestD = r * r;
    for (int64_t row = r0; row <= r1; ++row)
        for (int64_t col = c0; col <= c1; ++col)
            for (int o = Units_GridCellHead(int(row), int(col)); o >= 0; o = Units_GridNext(o)) {
                const Unit *c = Units_GetRecord(o);
                const int64_t dx = int64_t(c->x) - u->x, dz = int64_t(c->z) - u->z, d = dx * dx + dz * dz;
                if (d >= bestD || !BruteFilter(u, own, o, w) || Units_IsUncontrolledSeat(u->owner, c->owner)) continue;
                best = o;
                bestD = d;
            }
    return best;
}

}  // namespace

TEST_F(TargetingSearch, NearestSearchesEqualThePlainWalkAcrossTheWrapAndAfterMoves)
{
    // Units over more than the grid's span (it wraps every 16,384), owners
    // past 30 sharing one owner bit, windows wider than the grid, and units
    // moved far or handed to another owner after the rebuild: still listed
    // in their old cells, so found where the plain walk finds them.
    const char *kinds[] = {"ARCHER", "SWORDSMAN", "TANK", "BOAT", "WILD"};
    const int owners[] = {1, 2, 3, 9, 31, 40};
    const int spans[] = {600, 20000, 40000};
    World(64, 64);
    int compared = 0, found = 0;
    for (int layout = 0; layout < 12; ++layout) {
        Units_Reset();
        std::srand(unsigned(7000 + layout));
        auto roll = [](int n) { return std::rand() % n; };
        const int span = spans[layout % 3];
        for (int i = 0; i < 60; ++i) {
            Unit *u = Spawn(kinds[roll(5)], 1 + roll(3), 500, 500);
            ASSERT_NE(u, nullptr);
            u->owner = uint8_t(owners[roll(6)]);
            u->x = roll(span) - span / 4;
            u->z = roll(span) - span / 4;
            u->standingOrder = uint8_t(roll(3));
        }
        Units_RebuildGrid();
        int32_t count = 0;
        Unit *units = Units_GetTable(&count);
        for (int s = 0; s < count; ++s) {
            if (roll(5) == 0) {  // moved since the rebuild
                units[s].x = roll(span) - span / 4;
                units[s].z = roll(span) - span / 4;
            }
            if (roll(8) == 0) {  // handed over since the rebuild
                units[s].owner = uint8_t(owners[roll(6)]);
                Units_GridNoteOwner(s);
            }
        }
        for (int s = 0; s < count; ++s) {
            const Unit *u = &units[s];
            const UnitDef *d = Units_GetDef(u->defIndex);
            const int64_t radii[] = {Weapon_Range(&d->weapons[0]), 900, span};
            for (int64_t r : radii) {
                for (const WeaponDef *wpn : {static_cast<const WeaponDef *>(nullptr), &d->weapons[0]}) {
                    const int got = Units_FindNearestTarget(u, s, r, wpn);
                    ASSERT_EQ(got, PlainWalkNearest(u, s, r, wpn)) << "layout " << layout << " unit " << s << " r " << r;
                    ++compared;
                    found += got >= 0;
                }
            }
            // Two searches in one walk (the idle unit's acquire and hunt):
            // each answer as the search gives it alone, whichever is wider.
            for (int64_t r1 : radii)
                for (int64_t r2 : radii) {
                    int a = -2, b = -2;
                    Units_FindNearestTargets(u, s, r1, &d->weapons[0], r2, nullptr, &a, &b);
                    ASSERT_EQ(a, Units_FindNearestTarget(u, s, r1, &d->weapons[0])) << layout << " " << s << " " << r1;
                    ASSERT_EQ(b, Units_FindNearestTarget(u, s, r2, nullptr)) << layout << " " << s << " " << r2;
                }
        }
    }
    EXPECT_GT(found, compared / 4);  // the layouts do find targets
}
