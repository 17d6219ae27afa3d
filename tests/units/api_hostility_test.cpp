// Hostility over teams, alliances and mission seats, and which units a
// player or the local screen sees.
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "units/hostility.h"

namespace {

// Mission seats as a test mission gives them: seat 3 an ally of player 1,
// seat 9 an opponent, seat 10 neutral, seat 4 absent.
int g_MissionLoaded = 1;
int TestSeats(int seat, UnitMissionSeat *out)
{
    if (!g_MissionLoaded) return 0;
    *out = {};
    out->colour = -1;
    if (seat == 3) *out = {1, 0, MISSION_SEAT_ALLY, 5};
    if (seat == 9) *out = {1, 1, MISSION_SEAT_OPPONENT, 7};
    if (seat == 10) *out = {1, 0, MISSION_SEAT_NEUTRAL, -1};
    return 1;
}

class Hostility : public UnitApiTest {};

}  // namespace

TEST_F(Hostility, TeamsOfPlayersAndSeats)
{
    GameWorld *w = world();
    w->lineup.slots[2].kind = LINEUP_COMPUTER;
    w->lineup.slots[2].team = 2;
    w->lineup.slots[3].kind = LINEUP_COMPUTER;
    w->lineup.slots[3].team = 2;
    struct Case {
        int player, team;
    } cases[] = {{1, 17}, {2, 18}, {3, 2}, {4, 2}, {5, 0}, {9, 9}, {10, 10}, {0, 0}, {11, 11}, {-1, -1}};
    for (const Case &c : cases) EXPECT_EQ(Units_GetPlayerTeam(c.player), c.team) << c.player;
    g_World = nullptr;
    EXPECT_EQ(Units_GetPlayerTeam(1), 1);
    EXPECT_EQ(Units_GetPlayerTeam(3), 3);
}

TEST_F(Hostility, EnemiesTable)
{
    GameWorld *w = world();
    for (int i = 2; i < 6; i++) w->lineup.slots[i].kind = LINEUP_COMPUTER;
    w->lineup.slots[2].team = 2;  // players 3 and 4 share team 2
    w->lineup.slots[3].team = 2;
    w->lineup.slots[6].kind = LINEUP_EMPTY;  // player 7 empty
    w->alliance[1][5] = w->alliance[5][1] = 1;  // 1 and 5 allied both ways
    w->alliance[2][6] = 1;                      // 2 -> 6 only
    Units_SetMissionSeatSource(TestSeats);
    g_MissionLoaded = 1;
    struct Case {
        int a, b, enemies;
    } cases[] = {
        {1, 1, 0},  {1, 2, 1},  {3, 4, 0},  {4, 3, 0},  {2, 4, 1},   {1, 5, 0},  {5, 1, 0},
        {2, 6, 1},  {6, 2, 1},  {7, 7, 0},  {7, 1, 1},  {1, 7, 1},   {0, 1, 1},  {0, 0, 0},
        // Mission seats: 9 and 10 never share a team with players 1 and 2.
        {1, 9, 1},  {9, 1, 1},  {2, 10, 1}, {10, 2, 1}, {9, 10, 1},
        // Seat 3 is an ally of player 1 only (its team 2 still makes player
        // 4 a friend and player 2 an enemy).
        {1, 3, 0},  {3, 1, 0},  {3, 2, 1},  {2, 3, 1},  {3, 4, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(Units_AreEnemies(c.a, c.b), c.enemies) << c.a << " vs " << c.b;

    // Without a loaded mission seat 3 is only team 2.
    g_MissionLoaded = 0;
    EXPECT_EQ(Units_AreEnemies(1, 3), 1);
    // Without a world the numbers are their own teams.
    g_World = nullptr;
    g_MissionLoaded = 1;
    EXPECT_EQ(Units_AreEnemies(1, 3), 1);
    EXPECT_EQ(Units_AreEnemies(2, 2), 0);
    EXPECT_EQ(Units_AreEnemies(0, 2), 1);
}

TEST_F(Hostility, UncontrolledSeats)
{
    Units_SetMissionSeatSource(TestSeats);
    g_MissionLoaded = 1;
    struct Case {
        int a, b, uncontrolled;
    } cases[] = {{1, 10, 1}, {2, 10, 1}, {10, 10, 0}, {1, 9, 0}, {1, 3, 0}, {1, 4, 0}, {10, 1, 0}, {1, 11, 0}};
    for (const Case &c : cases) EXPECT_EQ(Units_IsUncontrolledSeat(c.a, c.b), c.uncontrolled) << c.a << " " << c.b;
    g_MissionLoaded = 0;
    EXPECT_EQ(Units_IsUncontrolledSeat(1, 10), 0);
    Units_SetMissionSeatSource(nullptr);
    EXPECT_EQ(Units_IsUncontrolledSeat(1, 10), 0);
    EXPECT_EQ(Units_GetMissionSeat(1, nullptr), 0);
}

TEST_F(Hostility, SeenByCentreOrFootprintCorner)
{
    GameWorld *w = world();
    w->lineup.lineOfSight = 1;
    ASSERT_EQ(Fog_Init(w), 0);
    const int tower = Spawn("TOWER", 2, 200, 200);  // 3 x 2 cells: corners 24 and 16 units out
    const int fighter = Spawn("FIGHTER", 2, 200, 200);
    auto sight = [&](int x, int z) { w->fogMaps[1][(z / 32) * w->fogWidth + x / 32] = FOG_IN_SIGHT; };
    EXPECT_EQ(Units_IsSeenBy(w, 1, &U(tower)), 0);
    sight(224, 176);  // (x + hx, z - hz)
    EXPECT_EQ(Units_IsSeenBy(w, 1, &U(tower)), 1);
    // The fighter's 2 x 2 corners are 16 units out and stay in the dark.
    EXPECT_EQ(Units_IsSeenBy(w, 1, &U(fighter)), 0);
    sight(200, 200);
    EXPECT_EQ(Units_IsSeenBy(w, 1, &U(fighter)), 1);
    EXPECT_EQ(Units_IsSeenBy(w, 1, nullptr), 0);
    EXPECT_EQ(Units_IsSeenBy(nullptr, 1, nullptr), 1);

    // Explored cells do not count while line of sight is on, but do when off.
    memset(w->fogMaps[3], FOG_EXPLORED, (size_t)w->fogWidth * w->fogHeight);
    EXPECT_EQ(Units_IsSeenBy(w, 3, &U(fighter)), 0);
    w->lineup.lineOfSight = 0;
    EXPECT_EQ(Units_IsSeenBy(w, 3, &U(fighter)), 1);
}

TEST_F(Hostility, RotatedFootprintSwapsCorners)
{
    GameWorld *w = world();
    w->lineup.lineOfSight = 1;
    ASSERT_EQ(Fog_Init(w), 0);
    const int tower = Spawn("TOWER", 2, 300, 300);  // 3 x 2 cells: corners 24 and 16 units out
    w->fogMaps[1][(284 / 32) * w->fogWidth + 324 / 32] = FOG_IN_SIGHT;  // only (x + 24, z - 16)
    EXPECT_EQ(Units_IsSeenBy(w, 1, &U(tower)), 1);
    U(tower).rotation = 1;  // now 16 across and 24 along: no corner in that cell
    EXPECT_EQ(Units_IsSeenBy(w, 1, &U(tower)), 0);
}

TEST_F(Hostility, VisibleToPlayerAndToLocal)
{
    GameWorld *w = world();
    w->lineup.lineOfSight = 1;
    ASSERT_EQ(Fog_Init(w), 0);
    const int own = Spawn("FIGHTER", 1, 500, 500);
    const int enemy = Spawn("FIGHTER", 2, 600, 600);
    const int cloaked = Spawn("CLOAKER", 2, 100, 100);
    U(cloaked).cloaked = 1;
    memset(w->fogMaps[1], FOG_IN_SIGHT, (size_t)w->fogWidth * w->fogHeight);
    memset(w->fogMaps[2], FOG_UNSEEN, (size_t)w->fogWidth * w->fogHeight);

    EXPECT_EQ(Units_IsVisibleToPlayer(1, own), 1);
    EXPECT_EQ(Units_IsVisibleToPlayer(1, enemy), 1);
    EXPECT_EQ(Units_IsVisibleToPlayer(1, cloaked), 0);  // in sight, yet cloaked
    EXPECT_EQ(Units_IsVisibleToPlayer(2, cloaked), 1);
    EXPECT_EQ(Units_IsVisibleToPlayer(2, own), 0);      // out of player 2's sight
    EXPECT_EQ(Units_IsVisibleToPlayer(1, -1), 0);
    EXPECT_EQ(Units_IsVisibleToPlayer(1, 9999), 0);
    w->lineup.lineOfSight = 0;
    EXPECT_EQ(Units_IsVisibleToPlayer(2, own), 1);      // without line of sight all show
    EXPECT_EQ(Units_IsVisibleToPlayer(1, cloaked), 0);  // but never a foreign cloaked one
    w->lineup.lineOfSight = 1;

    EXPECT_EQ(Units_IsVisibleToLocal(&U(own)), 1);
    EXPECT_EQ(Units_IsVisibleToLocal(&U(enemy)), 1);
    EXPECT_EQ(Units_IsVisibleToLocal(&U(cloaked)), 0);
    EXPECT_EQ(Units_IsVisibleToLocal(nullptr), 0);
    Fog_SetRevealAll(1);
    EXPECT_EQ(Units_IsVisibleToLocal(&U(cloaked)), 1);
    Fog_SetRevealAll(0);
    memset(w->fogMaps[1], FOG_UNSEEN, (size_t)w->fogWidth * w->fogHeight);
    EXPECT_EQ(Units_IsVisibleToLocal(&U(enemy)), 0);
    EXPECT_EQ(Units_IsVisibleToLocal(&U(own)), 1);
    g_World = nullptr;
    EXPECT_EQ(Units_IsVisibleToLocal(&U(enemy)), 1);
}
