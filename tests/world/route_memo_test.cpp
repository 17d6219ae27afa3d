// Route searches keep each layer's cell masks and moves from one search to
// the next (route_memo.h), repaired from the occupancy's block-change log.
// Every answer must be the one a search that reads every cell itself gives,
// through any run of occupancy changes: units moving, parking and setting
// off, parked in two places at once, gates opening and closing, buildings
// going up and down, the grid rebuilt from cells written directly, another
// world writing in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/mem.h"
#include "support/kit_route_world.h"
#include "support/long_proofs.h"
#include "support/route_answer.h"
#include "support/route_fixture.h"
#include "world/occupancy.h"
#include "world/route_layers.h"
#include "world/route_memo.h"
#include "world/route_search.h"

namespace {

// A unit of the run: its claim (fine cells) and whether it stands parked.
struct Walker {
    int object;  // slot: the cells hold object + 1
    int x, z, side;
    bool parked;
};

// A building of the gated base, stamped open or closed.
struct Yard {
    KitMapBuilding b;
    int object, player;
    bool open;
};

void StampYard(GameWorld *world, const Yard &y, int stamp)
{
    uint8_t *bytes = YardMap_Parse(y.b.yard.c_str(), 0, y.b.w, y.b.h);
    YardMap m{y.b.x, y.b.z, y.b.w, y.b.h, bytes, 0, y.open ? 1 : 0, y.b.gate, y.object, y.player};
    Occupancy_StampYardMap(world, &m, stamp, nullptr, nullptr);
    Mem_Free(bytes);
}

struct MemoMap {
    KitMapKind kind;
    uint32_t side;
};

class RouteMemoRun : public RouteFixture, public ::testing::WithParamInterface<MemoMap> {
protected:
    void TearDown() override
    {
        RouteMemo_SetEnabled(1);
        RouteFixture::TearDown();
    }
};

// The memo's entries of the query's layer against the cells as they stand:
// a known mask is the cell's usable mask with every object blocking (a
// searcher of no seat and no unit), or a gate lies under it; a known move
// entry holds the steps those masks allow, or goes the long way on the
// border or next to a gate. Adds the known masks to known (the memo is
// empty after a change it cannot follow).
void ExpectMemoMatchesTheCells(GameWorld *world, const RouteQuery &query, const std::string &label, int *known)
{
    RouteQuery q = query;
    q.player = -1;
    q.ownObject = 0;
    RouteSearchContext ctx;
    ASSERT_GE(Route_InitSearchContext(&ctx, world, &q), 0) << label;
    const RouteMemo *m = RouteMemo_Get(&ctx);
    ASSERT_NE(m, nullptr) << label;
    const int W = ctx.coarseWidth, H = ctx.coarseHeight;
    auto gateUnder = [&](int cx, int cz) {
        const int x0 = 2 * cx + ctx.placementX - 1, z0 = 2 * cz + ctx.placementZ - 1;
        for (int z = z0; z <= z0 + ctx.fh; ++z)
            for (int x = x0; x <= x0 + ctx.fw; ++x)
                if (Occupancy_IsGateCell(world, x, z)) return true;
        return false;
    };
    auto mask = [&](int cx, int cz) { return Route_UsableCellMask(&ctx, cx, cz, 1); };
    for (int cz = 0; cz < H; ++cz)
        for (int cx = 0; cx < W; ++cx) {
            const int entry = m->mask[cz * W + cx];
            if (entry == ROUTE_MEMO_UNKNOWN) continue;
            ++*known;
            if (entry == ROUTE_MEMO_GATE) {
                ASSERT_TRUE(gateUnder(cx, cz)) << label << " cell " << cx << ", " << cz;
                continue;
            }
            ASSERT_EQ(entry, mask(cx, cz)) << label << " mask of cell " << cx << ", " << cz;
        }
    for (int cz = 0; cz < H; ++cz)
        for (int cx = 0; cx < W; ++cx) {
            const int entry = m->moves[cz * W + cx];
            if (entry == 0) continue;
            const bool border = cx == 0 || cz == 0 || cx == W - 1 || cz == H - 1;
            bool gate = false;
            for (int dz = -1; dz <= 1 && !border; ++dz)
                for (int dx = -1; dx <= 1; ++dx) gate |= gateUnder(cx + dx, cz + dz);
            if (border || gate) {
                if (border) {
                    ASSERT_EQ(entry, ROUTE_MEMO_LONG_WAY) << label << " cell " << cx << ", " << cz;
                }
                if (entry == ROUTE_MEMO_LONG_WAY) continue;
            }
            const int F = mask(cx, cz);
            int want = 0;
            for (int d = 0; d < 8 && F; ++d) {
                const int dx = ROUTE_DIRECTIONS[d][0], dz = ROUTE_DIRECTIONS[d][1];
                const int J = mask(cx + dx, cz + dz);
                const int s1 = d < 4 ? 0 : mask(cx + dx, cz), s2 = d < 4 ? 0 : mask(cx, cz + dz);
                if (J && (d < 4 || (s1 && s2)) && Route_MoveAllowed(F, J, dx, dz, s1, s2)) want |= 1 << d;
            }
            ASSERT_EQ(entry, ROUTE_MEMO_KEPT | want) << label << " moves of cell " << cx << ", " << cz;
        }
}

TEST_P(RouteMemoRun, AnswersMatchSearchesWithoutTheMemoThroughOccupancyChanges)
{
    const MemoMap mm = GetParam();
    KitRouteWorld w(mm.kind, mm.side, 7);
    GameWorld *world = w.get();
    // A second world that writes now and then, so that the log follows it.
    KitRouteWorld other(KitMapKind::OpenField, 32, 3);
    std::mt19937 rng(mm.side * 7 + (uint32_t)mm.kind);
    const int side = (int)mm.side, span = side * 16;

    std::vector<Yard> yards;
    for (const KitMapBuilding &b : w.map().buildings) {
        yards.push_back({b, 300 + (int)yards.size(), 1 + (int)(rng() % 2), false});
        StampYard(world, yards.back(), 1);
    }
    std::vector<Walker> walkers;
    for (int i = 0; i < side / 2; ++i) {
        Walker u{10 + i, (int)(rng() % (side - 3)), (int)(rng() % (side - 3)), 1 + i % 3, rng() % 4 != 0};
        Occupancy_Move(world, u.object, 1 + i % 2, 0, 0, 0, u.x, u.z, u.side, u.side);
        if (u.parked) Occupancy_SetParked(world, u.object, u.x, u.z, u.side, u.side, 1);
        walkers.push_back(u);
    }

    int compared = 0, routed = 0, ownParked = 0, known = 0;
    const int rounds = Qv_ProofLength(80, 800);
    for (int round = 0; round < rounds; ++round) {
        const int ops = 1 + (int)(rng() % 6);
        for (int k = 0; k < ops; ++k) {
            Walker &u = walkers[rng() % walkers.size()];
            const int op = (int)(rng() % 20);
            if (op < 8) {
                // A step: a moving unit's cells never block; it may park where it ends.
                const int nx = std::clamp(u.x + (int)(rng() % 5) - 2, 0, side - u.side);
                const int nz = std::clamp(u.z + (int)(rng() % 5) - 2, 0, side - u.side);
                Occupancy_SetParked(world, u.object, u.x, u.z, u.side, u.side, 0);
                Occupancy_Move(world, u.object, 1, 1, u.x, u.z, nx, nz, u.side, u.side);
                u.x = nx, u.z = nz;
                u.parked = rng() % 2 == 0;
                if (u.parked) Occupancy_SetParked(world, u.object, u.x, u.z, u.side, u.side, 1);
            } else if (op < 13) {
                u.parked = !u.parked;
                Occupancy_SetParked(world, u.object, u.x, u.z, u.side, u.side, u.parked ? 1 : 0);
            } else if (op < 15) {
                // A second claim left standing: the unit is parked in two places.
                const int nx = (int)(rng() % (side - 3)), nz = (int)(rng() % (side - 3));
                Occupancy_Move(world, u.object, 1, 0, 0, 0, nx, nz, 2, 2);
                Occupancy_SetParked(world, u.object, nx, nz, 2, 2, 1);
            } else if (op < 16) {
                Occupancy_Erase(world, u.object, 0, 0, side, side);
                u.x = (int)(rng() % (side - 3)), u.z = (int)(rng() % (side - 3));
                Occupancy_Move(world, u.object, 2, 0, 0, 0, u.x, u.z, u.side, u.side);
                u.parked = false;
            } else if (op < 18 && !yards.empty()) {
                // A gate opens or closes, or the building changes hands.
                Yard &y = yards[rng() % yards.size()];
                StampYard(world, y, 0);
                if (rng() % 2) y.open = !y.open;
                else y.player = 3 - y.player;
                StampYard(world, y, 1);
            } else if (op < 19) {
                // A cell written directly, then the bitmaps rebuilt from the cells.
                const int x = (int)(rng() % side), z = (int)(rng() % side);
                OccupancyCell &c = world->occupancyCells[(size_t)z * world->occupancyWidth + x];
                if (c.object == 0) c = {999, 2, OCCUPANCY_UNIT | OCCUPANCY_PARKED};
                Occupancy_RebuildObjectBits(world);
            } else {
                Occupancy_Move(other.get(), 5, 1, 1, round % 8, 0, (round + 1) % 8, 0, 2, 2);
            }
        }
        for (int i = 0; i < 8; ++i) {
            RouteQuery q{};
            q.slopeLimit = 20;
            q.player = 1 + (int)(rng() % 2);
            q.footprintW = q.footprintH = 1 + (int)(rng() % 3);
            q.goalMayBeOccupied = rng() % 4 == 0;
            q.simplify = 1;
            std::array<int, 4> ends{(int)(rng() % span), (int)(rng() % span), (int)(rng() % span),
                                    (int)(rng() % span)};
            if (rng() % 4 != 0) {
                // A unit's own search, from where it stands (mostly parked).
                const Walker &u = walkers[rng() % walkers.size()];
                q.ownObject = u.object + 1;
                ends[0] = u.x * 16 + 8 * u.side;
                ends[1] = u.z * 16 + 8 * u.side;
                ownParked += u.parked;
            }
            const std::string label = "round " + std::to_string(round) + " query " + std::to_string(i);
            const RouteAnswer withMemo = RouteAnswer_Find(world, q, ends);
            RouteMemo_SetEnabled(0);
            const RouteAnswer plain = RouteAnswer_Find(world, q, ends);
            RouteMemo_SetEnabled(1);
            ExpectSameRouteAnswer(withMemo, plain, label);
            if (HasFatalFailure()) return;
            ++compared;
            routed += plain.count > 0;
            if (round % 10 == 9 && i == 0) {
                ExpectMemoMatchesTheCells(world, q, label, &known);
                if (HasFatalFailure()) return;
            }
        }
    }
    EXPECT_EQ(compared, rounds * 8);
    EXPECT_GT(routed, compared / 3);
    EXPECT_GT(ownParked, compared / 4);
    EXPECT_GT(known, 0);
}

INSTANTIATE_TEST_SUITE_P(Maps, RouteMemoRun,
                         ::testing::Values(MemoMap{KitMapKind::OpenField, 96}, MemoMap{KitMapKind::CorridorMaze, 96},
                                           MemoMap{KitMapKind::GatedBase, 128}));

// The log and the parked rectangles the memo trusts, against the cells:
// every cell whose blocking changed is reported, every parked cell of an
// object lies in its rectangle, and another world's writes make the log say
// it cannot tell.
TEST(OccupancyBlockLog, ReportsEveryBlockingChangeAndBoundsEveryParkedCell)
{
    KitRouteWorld w(KitMapKind::OpenField, 48, 2);
    KitRouteWorld other(KitMapKind::OpenField, 16, 2);
    GameWorld *world = w.get();
    Occupancy_RebuildObjectBits(world);  // the log follows this world from here
    const int W = world->occupancyWidth, H = world->occupancyHeight;
    std::mt19937 rng(17);
    auto blockKey = [&](int i) {
        const OccupancyCell &c = world->occupancyCells[i];
        const bool mayBlock = c.object != 0 && (!(c.flags & OCCUPANCY_UNIT) || (c.flags & OCCUPANCY_PARKED));
        return mayBlock ? (uint32_t)c.object << 16 | (uint32_t)c.player << 8 | c.flags : 0u;
    };
    std::vector<uint32_t> before((size_t)W * H);
    for (int i = 0; i < W * H; ++i) before[(size_t)i] = blockKey(i);
    uint64_t since = Occupancy_BlockSequence();
    int x0, z0, x1, z1;
    ASSERT_GE(Occupancy_ParkedBounds(world, 1, &x0, &z0, &x1, &z1), 0);
    for (int step = 0; step < Qv_ProofLength(300, 3000); ++step) {
        const int object = (int)(rng() % 6), x = (int)(rng() % (W - 2)), z = (int)(rng() % (H - 2));
        switch (rng() % 5) {
        case 0: Occupancy_Move(world, object, 1, 0, 0, 0, x, z, 2, 2); break;
        case 1: Occupancy_SetParked(world, object, x, z, 3, 3, 1); break;
        case 2: Occupancy_SetParked(world, object, x, z, 3, 3, 0); break;
        case 3: Occupancy_Erase(world, object, x, z, 4, 4); break;
        default: {
            uint8_t *bytes = YardMap_Parse("oc", 0, 2, 2);
            YardMap y{x, z, 2, 2, bytes, 0, 0, 1, 40 + object, 1};
            Occupancy_StampYardMap(world, &y, rng() % 2, nullptr, nullptr);
            Mem_Free(bytes);
        }
        }
        std::vector<char> reported((size_t)W * H, 0);
        auto note = [](void *user, int cx, int cz) {
            auto *r = (std::pair<std::vector<char> *, int> *)user;
            (*r->first)[(size_t)cz * r->second + cx] = 1;
        };
        std::pair<std::vector<char> *, int> sink{&reported, W};
        ASSERT_EQ(Occupancy_BlockChangesSince(world, since, note, &sink), 1) << "step " << step;
        since = Occupancy_BlockSequence();
        for (int i = 0; i < W * H; ++i) {
            const uint32_t now = blockKey(i);
            if (now != before[(size_t)i]) {
                ASSERT_TRUE(reported[(size_t)i]) << "step " << step << " cell " << i;
            }
            before[(size_t)i] = now;
        }
        for (int o = 1; o <= 6; ++o) {
            int n = 0, bx0 = W, bz0 = H, bx1 = -1, bz1 = -1;
            for (int cz = 0; cz < H; ++cz)
                for (int cx = 0; cx < W; ++cx) {
                    const OccupancyCell &c = world->occupancyCells[(size_t)cz * W + cx];
                    if (c.object != o || !(c.flags & OCCUPANCY_UNIT) || !(c.flags & OCCUPANCY_PARKED)) continue;
                    ++n;
                    bx0 = std::min(bx0, cx), bz0 = std::min(bz0, cz), bx1 = std::max(bx1, cx), bz1 = std::max(bz1, cz);
                }
            const int r = Occupancy_ParkedBounds(world, o, &x0, &z0, &x1, &z1);
            ASSERT_EQ(r, n > 0 ? 1 : 0) << "step " << step << " object " << o;
            if (n > 0) {
                EXPECT_LE(x0, bx0);
                EXPECT_LE(z0, bz0);
                EXPECT_GE(x1, bx1);
                EXPECT_GE(z1, bz1);
            }
        }
    }
    // Another world writes: the log follows it and cannot tell of this one.
    Occupancy_Move(other.get(), 1, 1, 0, 0, 0, 2, 2, 2, 2);
    Occupancy_SetParked(other.get(), 1, 2, 2, 2, 2, 1);
    EXPECT_EQ(Occupancy_BlockChangesSince(world, since, [](void *, int, int) {}, nullptr), 0);
    EXPECT_EQ(Occupancy_ParkedBounds(world, 1, &x0, &z0, &x1, &z1), -1);
    EXPECT_EQ(Occupancy_ParkedBounds(other.get(), 2, &x0, &z0, &x1, &z1), 1);
    EXPECT_EQ(x0, 2);
    EXPECT_EQ(x1, 3);
    // A rebuild from the cells is a change of the whole grid.
    const uint64_t now = Occupancy_BlockSequence();
    Occupancy_RebuildObjectBits(other.get());
    EXPECT_EQ(Occupancy_BlockChangesSince(other.get(), now, [](void *, int, int) {}, nullptr), 0);
}

}  // namespace
