#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_units.h"
#include "support/kit_world.h"
#include "world/fog.h"

namespace {

// A 512 x 512 map (16 x 16 fog cells) at ground height 40, line of sight on,
// seat 1 human and seat 2 computer, no teams.
class Fog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.ok());
        ASSERT_EQ(StartFakeBattleFog(world.get()), 0);
        eye = units.AddDef({256});
    }
    void TearDown() override { Fog_Free(world.get()); }

    // One line a row: '.' never seen, '+' explored, '#' in sight.
    std::string Text(int seat)
    {
        std::string s;
        for (int r = 0; r < world->fogHeight; ++r) {
            for (int c = 0; c < world->fogWidth; ++c) s += ".+#"[world->fogMaps[seat][r * world->fogWidth + c]];
            s += '\n';
        }
        return s;
    }
    uint8_t Cell(int seat, int col, int row) { return world->fogMaps[seat][row * world->fogWidth + col]; }

    KitWorld world{KitFlatMap(32, 32)};
    FakeUnits units{world.get()};
    int eye = 0;
};

// Level ground: the model's height equals the rise, so sight reaches S = 256
// world units, 8 cells.
const char *const kFlatCentre =
    "........#.......\n"
    ".....#######....\n"
    "...###########..\n"
    "..#############.\n"
    "..#############.\n"
    ".###############\n"
    ".###############\n"
    ".###############\n"
    "################\n"
    ".###############\n"
    ".###############\n"
    ".###############\n"
    "..#############.\n"
    "..#############.\n"
    "...###########..\n"
    ".....#######....\n";

TEST_F(Fog, LevelGroundSeesTheSightDistance)
{
    units.Add(eye, 1, 8 * 32 + 5, 8 * 32 + 9);
    Fog_Update(world.get(), 1);
    EXPECT_EQ(Text(1), kFlatCentre);
    // Sight distance 0 counts as 256.
    units.Def(eye).sightdistance = 0;
    Fog_Reset(world.get());
    EXPECT_EQ(Text(1), kFlatCentre);
    // Seat 2 saw nothing.
    EXPECT_EQ(Text(2).find_first_not_of(".\n"), std::string::npos);
}

TEST_F(Fog, SightMovesOnAndLeavesExploredCells)
{
    const int u = units.Add(units.AddDef({64}), 1, 2 * 32, 2 * 32);
    Fog_Update(world.get(), 1);
    units[u].x = 10 * 32;
    Fog_Update(world.get(), 1);
    EXPECT_EQ(Text(1),
              "..+.......#.....\n"
              ".+++.....###....\n"
              "+++++...#####...\n"
              ".+++.....###....\n"
              "..+.......#.....\n"
              "................\n"
              "................\n"
              "................\n"
              "................\n"
              "................\n"
              "................\n"
              "................\n"
              "................\n"
              "................\n"
              "................\n"
              "................\n");
}

TEST_F(Fog, CliffHidesWhatLiesAboveTheUnitsTop)
{
    // Corner columns 12..14 raised to 200: fog column 6 lies above the unit's
    // top (40 + 32); column 7 keeps low ground in it and is judged on its own.
    for (int z = 0; z <= 32; ++z)
        for (int x = 12; x <= 14; ++x) world.SetCorner(x, z, 200);
    units.Add(eye, 1, 4 * 32 + 16, 8 * 32 + 16);
    Fog_Update(world.get(), 1);
    EXPECT_EQ(Text(1),
              "....#...........\n"
              ".#####.#........\n"
              "######.###......\n"
              "######.####.....\n"
              "######.####.....\n"
              "######.#####....\n"
              "######.#####....\n"
              "######.#####....\n"
              "######.######...\n"
              "######.#####....\n"
              "######.#####....\n"
              "######.#####....\n"
              "######.####.....\n"
              "######.####.....\n"
              "######.###......\n"
              ".#####.#........\n");
    // Right at the cliff the 3 x 3 block around the unit is still seen, no cliff cell beyond it.
    units[0].x = 5 * 32 + 16;
    Fog_Reset(world.get());
    EXPECT_EQ(Cell(1, 6, 7), FOG_IN_SIGHT);
    EXPECT_EQ(Cell(1, 6, 9), FOG_IN_SIGHT);
    EXPECT_EQ(Cell(1, 6, 6), FOG_UNSEEN);
    EXPECT_EQ(Cell(1, 7, 8), FOG_IN_SIGHT);
}

TEST_F(Fog, HighGroundStretchesTheReachUpToTwice)
{
    // A unit lifted by its own height sees twice as far over level ground.
    const int u = units.Add(eye, 1, 8 * 32, 8 * 32);
    units[u].lift = 32.0f;
    Fog_Update(world.get(), 1);
    EXPECT_EQ(Cell(1, 0, 8), FOG_IN_SIGHT);  // 8 cells: inside even without the lift
    int seen = 0;
    for (uint8_t v : std::string(Text(1))) seen += v == '#';
    EXPECT_EQ(seen, 256);  // the whole 16 x 16 map within 16 cells
}

TEST_F(Fog, HugeSightAndTallModelsCostNoMoreThanTheMap)
{
    FakeUnitDef giant;
    giant.sightdistance = 0x7FFFFFFF;
    giant.modelHeight = 32767;
    const int u = units.Add(units.AddDef(giant), 1, 100, 100);
    units[u].lift = 1e9f;
    Fog_Update(world.get(), 1);
    EXPECT_EQ(Text(1).find_first_not_of("#\n"), std::string::npos);
    // Far outside the map: nothing seen, nothing written past the map.
    units[u].x = -2000000000;
    units.Def(units[u].defIndex).sightdistance = 64;
    Fog_Update(world.get(), 1);
    EXPECT_EQ(Text(1).find('#'), std::string::npos);
}

TEST_F(Fog, JammersBlankSightButNotTheUnitsOwnCells)
{
    FakeUnitDef jam;
    jam.sightdistance = 32;
    jam.sightdistancejam = 96;  // 3 cells
    jam.onoffable = 1;
    const int jammer = units.Add(units.AddDef(jam), 2, 11 * 32 + 8, 8 * 32 + 8);
    units[jammer].activated = 1;
    units.Add(eye, 1, 8 * 32 + 8, 8 * 32 + 8);
    Fog_Update(world.get(), 1);
    EXPECT_EQ(Text(1),
              "........#.......\n"
              ".....#######....\n"
              "...###########..\n"
              "..#############.\n"
              "..#############.\n"
              ".##########+####\n"
              ".########+++++##\n"
              ".#########++++##\n"
              "##########+++++#\n"
              ".#########++++##\n"
              ".########+++++##\n"
              ".##########+####\n"
              "..#############.\n"
              "..#############.\n"
              "...###########..\n"
              ".....#######....\n");
    // Switched off, carried or under construction it jams nothing.
    const auto clearAt = [&] {
        Fog_Update(world.get(), 1);
        return Cell(1, 11, 8) == FOG_IN_SIGHT;
    };
    units[jammer].activated = 0;
    EXPECT_TRUE(clearAt());
    units[jammer].activated = 1;
    units[jammer].state = 3;
    EXPECT_TRUE(clearAt());
    units[jammer].state = 1;
    units[jammer].underConstruction = 1;
    EXPECT_TRUE(clearAt());
    units[jammer].underConstruction = 0;
    EXPECT_FALSE(clearAt());
    // A jammer of the seat itself, or of an ally, does not jam it.
    units[jammer].owner = 1;
    EXPECT_TRUE(clearAt());
    units[jammer].owner = 2;
    world->alliance[1][2] = world->alliance[2][1] = 1;
    EXPECT_TRUE(clearAt());
}

TEST_F(Fog, HumanTeamMatesShareSight)
{
    struct Case {
        int kind1, team1, kind2, team2;
        bool shared;
    };
    const Case cases[] = {
        {LINEUP_HUMAN, 2, LINEUP_HUMAN, 2, true},
        {LINEUP_HUMAN, 2, LINEUP_COMPUTER, 2, false},
        {LINEUP_COMPUTER, 2, LINEUP_COMPUTER, 2, false},
        {LINEUP_HUMAN, 0, LINEUP_HUMAN, 0, false},
        {LINEUP_HUMAN, 1, LINEUP_HUMAN, 2, false},
    };
    units.Add(eye, 2, 3 * 32, 3 * 32);
    for (const Case &c : cases) {
        world->lineup.slots[0].kind = c.kind1;
        world->lineup.slots[0].team = c.team1;
        world->lineup.slots[1].kind = c.kind2;
        world->lineup.slots[1].team = c.team2;
        Fog_Reset(world.get());
        EXPECT_EQ(Cell(1, 3, 3) == FOG_IN_SIGHT, c.shared) << c.kind1 << c.team1 << c.kind2 << c.team2;
        EXPECT_EQ(Cell(2, 3, 3), FOG_IN_SIGHT);
    }
}

TEST_F(Fog, UnitsThatDoNotSee)
{
    const int frame = units.Add(eye, 1, 100, 100);
    units[frame].underConstruction = 1;
    const int dying = units.Add(eye, 1, 300, 300);
    units[dying].state = 2;
    const int carried = units.Add(units.AddDef({32}), 1, 400, 100);
    units[carried].state = 3;  // carried units see
    Fog_Update(world.get(), 1);
    EXPECT_EQ(Cell(1, 3, 3), FOG_UNSEEN);
    EXPECT_EQ(Cell(1, 9, 9), FOG_UNSEEN);
    EXPECT_EQ(Cell(1, 12, 3), FOG_IN_SIGHT);
}

TEST_F(Fog, StartExploredLeavesNoCellUnseen)
{
    world->lineup.noMapping = 1;
    ASSERT_EQ(Fog_Init(world.get()), 0);
    EXPECT_EQ(Cell(3, 0, 0), FOG_EXPLORED);
    units.Add(eye, 1, 100, 100);
    world->fogMaps[1][5] = FOG_UNSEEN;
    Fog_Update(world.get(), 1);
    EXPECT_EQ(Text(1).find('.'), std::string::npos);
    EXPECT_EQ(Cell(1, 3, 3), FOG_IN_SIGHT);
}

TEST_F(Fog, WarmSightCacheGivesTheColdMaps)
{
    FakeUnitDef tall;
    tall.sightdistance = 300;
    tall.modelHeight = 50;
    const int tallDef = units.AddDef(tall);
    for (int i = 0; i < 12; ++i) units.Add(i % 2 ? eye : tallDef, 1 + i % 3, 37 * i % 512, 91 * i % 512);
    for (int z = 0; z <= 32; ++z) world.SetCorner(20, z, 90);
    for (int step = 0; step < 6; ++step) {
        for (int i = 0; i < units.Count(); ++i) units[i].x = (units[i].x + 7 * (i + step)) % 512;
        for (int seat = 1; seat <= 3; ++seat) {
            const std::vector<uint8_t> before(world->fogMaps[seat], world->fogMaps[seat] + 256);
            Fog_Update(world.get(), seat);
            const std::string warm = Text(seat);
            std::copy(before.begin(), before.end(), world->fogMaps[seat]);
            Fog_FreeSightCache();
            Fog_Update(world.get(), seat);
            EXPECT_EQ(Text(seat), warm) << "step " << step << " seat " << seat;
        }
    }
}

// The sight and jamming rules cell by cell, for the seat alone (no team-mates),
// on the map an update leaves: the anchors and the floor grid it made.
std::vector<uint8_t> RuleMap(GameWorld *w, FakeUnits &units, int seat, std::vector<uint8_t> map)
{
    using u128 = unsigned __int128;
    const WorldUnitQueries *q = World_GetUnitQueries();
    const int64_t W = w->fogWidth, H = w->fogHeight;
    for (uint8_t &v : map) v = v == FOG_IN_SIGHT ? (uint8_t)FOG_EXPLORED : v;
    for (int slot = 0; slot < units.Count(); ++slot) {
        const FakeUnit &u = units[slot];
        if ((u.state != 1 && u.state != 3) || u.underConstruction || u.owner != seat) continue;
        const int64_t sight = units.Def(u.defIndex).sightdistance;
        const int64_t S = sight >= 1 ? sight : 256, R = 2 * S / 32;
        int32_t ax = 0, az = 0, top = 0, height = 0;
        q->cellAnchor(slot, (int)S, &ax, &az);
        q->verticalExtent(slot, &top, &height);
        const int64_t h = height < 1 ? 1 : height > 32767 ? 32767 : height;
        for (int64_t row = 0; row < H; ++row)
            for (int64_t col = 0; col < W; ++col) {
                const int64_t d2 = (col - ax / 32) * (col - ax / 32) + (row - az / 32) * (row - az / 32);
                const int64_t rise = (int64_t)top - w->fogFloor[row * W + col];
                const bool seen = d2 < 3 || (d2 <= R * R && rise > 0 &&
                                             (u128)1024 * (uint64_t)d2 * (uint64_t)(h * h) <=
                                                 (u128)(uint64_t)(rise * S) * (uint64_t)(rise * S));
                if (seen) map[row * W + col] = FOG_IN_SIGHT;
            }
    }
    for (int slot = 0; slot < units.Count(); ++slot) {
        const FakeUnit &u = units[slot];
        const int64_t J = units.Def(u.defIndex).sightdistancejam;
        if (J <= 0 || u.state != 1 || !q->areEnemies(seat, u.owner)) continue;
        for (int64_t row = 0; row < H; ++row)
            for (int64_t col = 0; col < W; ++col) {
                const int64_t d2 = (col - u.x / 32) * (col - u.x / 32) + (row - u.z / 32) * (row - u.z / 32);
                if (1024 * d2 <= J * J && map[row * W + col] == FOG_IN_SIGHT) map[row * W + col] = FOG_EXPLORED;
            }
    }
    return map;
}

// Rough ground, sight distances from a cell to past the whole map, models
// from flat to tall, lifted units (a few far above the ground), units at and past the map's edges and an
// enemy jammer: every update equals the rule applied cell by cell, with the
// sight cache cold and warm. (The jammed seat's own units are kept away from
// the jammer, where the rule above would not give back their cells.)
// Run on a map whose rows are a multiple of 16 cells and on one whose rows
// are not, where the blocks of 16 the update reads and writes straddle rows
// and the map's end.
class FogRuleMaps : public testing::TestWithParam<std::pair<uint32_t, uint32_t>> {};

TEST_P(FogRuleMaps, UpdatesEqualTheCellByCellRule)
{
    const uint32_t mapW = GetParam().first, mapH = GetParam().second;
    KitWorld world{KitFlatMap(mapW, mapH)};
    ASSERT_TRUE(world.ok());
    ASSERT_EQ(StartFakeBattleFog(world.get()), 0);
    FakeUnits units{world.get()};
    uint32_t seed = 12345;
    const auto next = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int z = 0; z <= (int)mapH; ++z)
        for (int x = 0; x <= (int)mapW; ++x) world.SetCorner(x, z, (uint8_t)(40 + (x / 8 + z / 5) % 4 * 30 + next(25)));
    std::vector<int> defs;
    for (int sight : {0, 16, 100, 256, 300, 640, 2100, 5000})
        for (int height : {1, 32, 50, 300}) {
            FakeUnitDef d;
            d.sightdistance = sight;
            d.modelHeight = height;
            defs.push_back(units.AddDef(d));
        }
    for (int i = 0; i < 64; ++i) {
        const int u = units.Add(defs[next((uint32_t)defs.size())], 1, (int)next(1300) - 120, (int)next(700) - 120);
        units[u].lift = (float)(next(4) == 0 ? next(200) : 0);
        // A few stand far above any ground, past what 16-bit rises hold.
        if (i % 16 == 5) units[u].lift = 33000.0f + (float)(i * 37 % 2000);
    }
    FakeUnitDef jam;
    jam.sightdistance = 64;
    jam.sightdistancejam = 130;
    const int jammer = units.Add(units.AddDef(jam), 2, 700, 900);
    units[jammer].activated = 1;
    const size_t cells = (size_t)world->fogWidth * world->fogHeight;
    const auto check = [&](const std::string &what) {
        for (int cold = 0; cold < 2; ++cold) {
            SCOPED_TRACE(what + (cold ? " cold" : " warm"));
            const std::vector<uint8_t> before(world->fogMaps[1], world->fogMaps[1] + cells);
            if (cold) Fog_FreeSightCache();
            Fog_Update(world.get(), 1);
            const std::vector<uint8_t> after(world->fogMaps[1], world->fogMaps[1] + cells);
            ASSERT_EQ(after, RuleMap(world.get(), units, 1, before));
            if (!cold) std::copy(before.begin(), before.end(), world->fogMaps[1]);
        }
    };
    // A few units at a time see for the seat; the others belong to a seat
    // that does not look.
    for (int step = 0; step < 16; ++step) {
        for (int i = 0; i < units.Count(); ++i)
            if (i != jammer) units[i].owner = (uint8_t)(i % 8 == step % 8 ? 1 : 3);
        check("step " + std::to_string(step));
        for (int i = 0; i < units.Count(); i += 3) units[i].x += 40;
    }
    // The widest sight covers most of this map, so each unit also sees alone.
    for (int only = 0; only < units.Count(); ++only) {
        if (only == jammer) continue;
        for (int i = 0; i < units.Count(); ++i)
            if (i != jammer) units[i].owner = (uint8_t)(i == only ? 1 : 3);
        check("unit " + std::to_string(only));
    }
    Fog_Free(world.get());
}
INSTANTIATE_TEST_SUITE_P(Maps, FogRuleMaps, testing::Values(std::make_pair(64u, 64u), std::make_pair(74u, 46u)));

// Units packed around one that sees far, whose sight covers theirs: what
// such a unit keeps in the sight cache must still be its own sight when the
// crowd changes: it rises in place, it steps to the next cell and back, the
// far-sighted unit dies, a jammer turns up. Every scheduled update of the seat, the cache kept warm throughout,
// equals the rule cell by cell.
TEST(FogRule, PackedUnitsKeepTheirOwnSightWhenTheCrowdChanges)
{
    KitWorld world{KitFlatMap(64, 64)};
    ASSERT_TRUE(world.ok());
    ASSERT_EQ(StartFakeBattleFog(world.get()), 0);
    FakeUnits units{world.get()};
    for (int z = 0; z <= 64; ++z)
        for (int x = 0; x <= 64; ++x) world.SetCorner(x, z, (uint8_t)(40 + (x * 7 + z * 3) % 23));
    FakeUnitDef far, near;
    far.sightdistance = 640;
    far.modelHeight = 60;
    near.sightdistance = 100;
    near.modelHeight = 20;
    const int farDef = units.AddDef(far), nearDef = units.AddDef(near);
    const int farUnit = units.Add(farDef, 1, 500, 500);
    std::vector<int> packed;
    for (int i = 0; i < 6; ++i) packed.push_back(units.Add(nearDef, 1, 440 + 24 * i, 470 + 16 * (i % 3)));
    FakeUnitDef jam;
    jam.sightdistance = 64;
    jam.sightdistancejam = 100;
    const int jammer = units.Add(units.AddDef(jam), 2, 800, 500);
    units[jammer].state = 0;  // not there yet
    units[jammer].activated = 1;

    const size_t cells = (size_t)world->fogWidth * world->fogHeight;
    int tick = 11;  // seat 1 is due at 11, 23, 35, ...
    const auto update = [&](const std::string &what) {
        SCOPED_TRACE(what);
        const std::vector<uint8_t> before(world->fogMaps[1], world->fogMaps[1] + cells);
        Fog_UpdateScheduled(world.get(), tick);
        tick += 12;
        const std::vector<uint8_t> warm(world->fogMaps[1], world->fogMaps[1] + cells);
        ASSERT_EQ(warm, RuleMap(world.get(), units, 1, before));
    };
    update("first sight");
    update("nothing moved");
    units[packed[2]].lift = 70.0f;  // its top rises, its cell stays
    update("one rose in place");
    units[packed[3]].x += 32;
    update("one stepped on");
    units[packed[3]].x -= 32;
    update("and back");
    units[farUnit].state = 0;  // the far sight is gone
    update("the far-sighted one died");
    EXPECT_EQ(world->fogMaps[1][(size_t)(500 / 32) * world->fogWidth + 900 / 32], FOG_EXPLORED);
    units[packed[2]].lift = 0.0f;
    update("it came down");
    units[jammer].state = 1;
    update("a jammer arrived");
    units[packed[0]].state = 0;
    update("a packed one died");
    Fog_Free(world.get());
}

TEST_F(Fog, ScheduleStaggersTheSeats)
{
    for (LineupSlot &s : world->lineup.slots) s.kind = LINEUP_COMPUTER;
    const struct {
        int t;
        uint32_t due;
    } cases[] = {
        {35, 1u << 1}, {34, 1u << 2}, {28, 1u << 8}, {24, 0}, {25, 0}, {26, 0}, {27, 0}, {11, 1u << 1}, {0, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(Fog_SeatsDue(world.get(), c.t), c.due) << c.t;
    // An empty seat is due only while it owns a unit alive or carried.
    world->lineup.slots[0].kind = LINEUP_EMPTY;
    EXPECT_EQ(Fog_SeatsDue(world.get(), 35), 0u);
    const int u = units.Add(eye, 1, 10, 10);
    units[u].state = 3;
    EXPECT_EQ(Fog_SeatsDue(world.get(), 35), 1u << 1);
    Fog_UpdateScheduled(world.get(), 34);
    EXPECT_EQ(Cell(1, 0, 0), FOG_UNSEEN);
    Fog_UpdateScheduled(world.get(), 35);
    EXPECT_EQ(Cell(1, 0, 0), FOG_IN_SIGHT);
    EXPECT_EQ(Fog_SeatsDue(nullptr, 35), 0u);
}

TEST_F(Fog, QueryDefaults)
{
    GameWorld *w = world.get();
    w->fogMaps[1][0] = FOG_UNSEEN;
    w->fogMaps[1][1] = FOG_EXPLORED;
    w->fogMaps[1][2] = FOG_IN_SIGHT;
    const int never = 5, explored = 40, seen = 70, outside = -40;
    for (int los = 0; los <= 1; ++los) {
        w->lineup.lineOfSight = los;
        SCOPED_TRACE(los);
        // Cell of -5 is column 0; -40 is outside.
        EXPECT_EQ(Fog_IsVisible(w, 1, -5, 0), los ? 0 : 1);
        EXPECT_EQ(Fog_IsVisible(w, 1, never, 0), los ? 0 : 1);
        EXPECT_EQ(Fog_IsVisible(w, 1, seen, 0), 1);
        EXPECT_EQ(Fog_IsVisible(w, 1, outside, 0), los ? 0 : 1);
        EXPECT_EQ(Fog_IsSeenBy(w, 1, never, 0), 0);
        EXPECT_EQ(Fog_IsSeenBy(w, 1, explored, 0), los ? 0 : 1);
        EXPECT_EQ(Fog_IsSeenBy(w, 1, seen, 0), 1);
        EXPECT_EQ(Fog_IsSeenBy(w, 1, outside, 0), 0);
        EXPECT_EQ(Fog_IsSeenByViewer(w, explored, 0), los ? 0 : 1);
        EXPECT_EQ(Fog_IsVisibleToViewer(w, never, 0), los ? 0 : 1);
        EXPECT_EQ(Fog_GetCell(w, 1, explored, 0), FOG_EXPLORED);
        EXPECT_EQ(Fog_GetViewerCell(w, seen, 0), FOG_IN_SIGHT);
        EXPECT_EQ(Fog_GetCell(w, 1, 0, outside), 0);
        EXPECT_EQ(Fog_GetCell(w, 1, 512, 0), 0);
        EXPECT_EQ(Fog_IsFeatureShown(w, 0, never, 0), 0);
        EXPECT_EQ(Fog_IsFeatureShown(w, 0, explored, 0), 1);
        EXPECT_EQ(Fog_IsFeatureShown(w, 1, explored, 0), los ? 0 : 1);
        EXPECT_EQ(Fog_IsFeatureShown(w, 1, seen, 0), 1);
        EXPECT_EQ(Fog_IsFeatureShown(w, 1, outside, 0), 0);
        // No world, or no map for the seat: no fog.
        for (GameWorld *none : {(GameWorld *)nullptr}) {
            EXPECT_EQ(Fog_IsVisible(none, 1, never, 0), 1);
            EXPECT_EQ(Fog_IsSeenBy(none, 1, never, 0), 1);
            EXPECT_EQ(Fog_GetCell(none, 1, never, 0), 2);
            EXPECT_EQ(Fog_IsFeatureShown(none, 1, never, 0), 1);
        }
        for (int seat : {0, 9}) {
            EXPECT_EQ(Fog_IsVisible(w, seat, never, 0), 1);
            EXPECT_EQ(Fog_IsSeenBy(w, seat, never, 0), 1);
            EXPECT_EQ(Fog_GetCell(w, seat, outside, 0), 2);
        }
    }
    // Everything revealed: the viewer is seat 0 and the viewer forms see all.
    Fog_SetRevealAll(1);
    EXPECT_EQ(Fog_GetViewerSeat(), 0);
    EXPECT_EQ(Fog_IsRevealAll(), 1);
    EXPECT_EQ(Fog_GetViewerCell(w, never, 0), 2);
    EXPECT_EQ(Fog_IsSeenByViewer(w, never, 0), 1);
    Fog_SetRevealAll(0);
}

TEST_F(Fog, ViewerSeatFollowsTheWatchedSeat)
{
    Fog_SetLocalSeat(3);
    Fog_SetLocalSeat(9);  // ignored
    EXPECT_EQ(Fog_GetViewerSeat(), 3);
    world->watchedSeat[3] = 5;
    EXPECT_EQ(Fog_GetViewerSeat(), 5);
    world->fogMaps[5][0] = FOG_IN_SIGHT;
    EXPECT_EQ(Fog_GetViewerCell(world.get(), 0, 0), FOG_IN_SIGHT);
    Fog_Free(world.get());  // the world is no longer the fog's
    EXPECT_EQ(Fog_GetViewerSeat(), 3);
    EXPECT_EQ(world->fogWidth, 0);
    EXPECT_EQ(world->fogMaps[5], nullptr);
}

TEST_F(Fog, InitRefusesWhatHasNoMap)
{
    EXPECT_EQ(Fog_Init(nullptr), -1);
    world->mapWidth = 0;
    EXPECT_EQ(Fog_Init(world.get()), -1);
    world->mapWidth = 33;  // sizes round up
    world->mapHeight = 64;
    ASSERT_EQ(Fog_Init(world.get()), 0);
    EXPECT_EQ(world->fogWidth, 2);
    EXPECT_EQ(world->fogHeight, 2);
    EXPECT_EQ(world->fogCellSize, 32);
    EXPECT_EQ(world->fogMaps[0], nullptr);
    Fog_Update(world.get(), 0);
    Fog_Update(world.get(), 9);
    Fog_Update(nullptr, 1);
    Fog_Reset(nullptr);
}

TEST_F(Fog, FloorGridIsBuiltOnceFromTheLowestGround)
{
    world->seaLevel = 45;
    world.SetCorner(0, 0, 10);
    units.Add(eye, 1, 8 * 32, 8 * 32);
    Fog_Update(world.get(), 1);
    ASSERT_NE(world->fogFloor, nullptr);
    EXPECT_EQ(world->fogFloor[0], 45);  // never below the sea level
    EXPECT_EQ(world->fogFloor[17], 45);
    world->seaLevel = 0;
    world.SetCorner(5, 5, 0);
    Fog_Update(world.get(), 1);
    EXPECT_EQ(world->fogFloor[17], 45);  // not rebuilt until the next Fog_Init
}

}  // namespace
