// The separation steer and the step's cell tests answer exactly as the plain
// reading of their rules: every moving unit of crowds of soldiers and of
// ships, and every short step around units beside the wall, in water and in
// each other's cells.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/mathx.h"
#include "movement_fixture.h"
#include "units/unit_ground.h"
#include "units/unit_measures.h"
#include "world/occupancy.h"
#include "world/world.h"

namespace {

constexpr float kPi = 3.14159265f;

// The steer as its rule reads: the first 16 other units met cell by cell over
// the block, each tested and pushed in turn, with no shortcut.
void PlainSteer(const Unit *u, int slot, float s, float *outDx, float *outDz)
{
    *outDx = *outDz = 0;
    GameWorld *world = g_World;
    if (!world->occupancyCells || !(u->speedPerTick > 0)) return;
    const UnitDef *cap = Units_GetCollisionDef(u->defIndex);
    int f = 0, b = 0;
    Units_CapsuleDims(cap, &f, &b, nullptr);
    const int e = cap ? (std::max(f, b) + 15) / 16 + 4 : 4;
    const int fx = u->footprintW ? u->footprintW : 1, fz = u->footprintH ? u->footprintH : 1;
    const int cx = Map_CellOf(u->x - 8 * fx) - e, cz = Map_CellOf(u->z - 8 * fz) - e;
    std::vector<int> found;
    for (int z = cz; z < cz + fz + 2 * e && found.size() < 16; z++)
        for (int x = cx; x < cx + fx + 2 * e && found.size() < 16; x++) {
            if (x < 0 || z < 0 || x >= world->occupancyWidth || z >= world->occupancyHeight) continue;
            const OccupancyCell &c = world->occupancyCells[z * world->occupancyWidth + x];
            if (c.object == 0 || !(c.flags & OCCUPANCY_UNIT)) continue;
            const int h = int(c.object) - 1;
            if (h != slot && std::find(found.begin(), found.end(), h) == found.end()) found.push_back(h);
        }
    float uSin = 0, uCos = 0;
    Math_SinCos(u->heading, &uSin, &uCos);
    const float vx = u->speedPerTick * uSin, vz = -u->speedPerTick * uCos;
    float sx = 0, sz = 0;
    for (int h : found) {
        const Unit *o = Units_GetRecord(h);
        if (!o || o->state != UNIT_ALIVE) continue;
        float oSin = 0, oCos = 0;
        Math_SinCos(o->heading, &oSin, &oCos);
        const float rx = o->speedPerTick * oSin - vx, rz = -o->speedPerTick * oCos - vz;
        const float r2 = rx * rx + rz * rz;
        if (r2 < 0.0001f) continue;
        const float dx = float(o->x - u->x), dz = float(o->z - u->z);
        const float P = -(dx * rx + dz * rz) / r2;
        if (!(P > 0 && P <= 150)) continue;
        const float qx = dx + P * rx, qz = dz + P * rz, V = std::sqrt(qx * qx + qz * qz);
        const float centre = std::sqrt(dx * dx + dz * dz);
        float U = 8.0f * float(fx) + 8.0f * float(o->footprintW ? o->footprintW : 1) + 20;
        const UnitDef *oCap = Units_GetCollisionDef(o->defIndex);
        if (cap && Units_CapsuleDims(oCap, nullptr, nullptr, nullptr)) {
            float nx = 1, nz = 0;
            if (V > 1) {
                nx = qx / V;
                nz = qz / V;
            } else if (centre >= 1) {
                nx = -dz / centre;
                nz = dx / centre;
            }
            U = std::max(U, Units_CapsuleReachSinCos(oCap, oSin, oCos, nx, nz) +
                                Units_CapsuleReachSinCos(cap, uSin, uCos, nx, nz) + 20);
        }
        if (!(V < U && P * u->speedPerTick >= 4)) continue;
        const float push = std::min(1.0f, (U - V) / (P * u->speedPerTick)) * s;
        if (V > 1) {
            sx -= push * qx / V;
            sz -= push * qz / V;
        } else if (centre >= 1) {
            sx += push * -dz / centre;
            sz += push * dx / centre;
        }
    }
    const float len = std::sqrt(sx * sx + sz * sz);
    if (len > s && len > 0) {
        sx *= s / len;
        sz *= s / len;
    }
    *outDx = sx;
    *outDz = sz;
}

uint32_t Bits(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// A small generator of the test's own (the simulation's is not needed here).
struct Lcg {
    uint32_t state;
    uint32_t Next() { return state = state * 1664525u + 1013904223u; }
    int Range(int lo, int hi) { return lo + int(Next() >> 8) % (hi - lo + 1); }
    float Unit() { return float(Next() >> 8) / 16777216.0f; }
};

struct Crowd {
    const char *def;
    int cellX0, cellZ0, cells, spacing;  // a square of cells, one unit every `spacing` cells
};

}  // namespace

// Soldiers packed one to a cell (more than 16 in every block) and ships a
// hull apart in the basin: headings, speeds, standing and dying units vary,
// and between rounds some move, turn or change pace, so that the per-slot
// sine and angle caches are asked again.
TEST_F(MovementTest, SeparationSteerEqualsThePlainRuleInCrowds)
{
    const Crowd crowds[] = {{"SOLDIER", 3, 12, 12, 1},
                            {"SOLDIER", 22, 20, 14, 2},
                            {"SHIP", KIT_MOVE_BASIN_X0 + 2, 6, 20, 3}};
    for (const Crowd &c : crowds) {
        SCOPED_TRACE(c.def);
        Mount({});
        Lcg rng{uint32_t(c.cellX0 * 977 + c.spacing)};
        std::vector<int> slots;
        for (int j = 0; j < c.cells; j += c.spacing)
            for (int i = 0; i < c.cells; i += c.spacing) {
                const int x = (c.cellX0 + i) * 16 + 8 + rng.Range(-6, 6), z = (c.cellZ0 + j) * 16 + 8 + rng.Range(-6, 6);
                const int s = Spawn(c.def, 1 + int(rng.Next() >> 31), x, z, (rng.Unit() * 2 - 1) * kPi);
                if (s >= 0) slots.push_back(s);
            }
        ASSERT_GT(slots.size(), 40u);
        int pushed = 0, compared = 0;
        for (int round = 0; round < 6; round++) {
            for (int s : slots) {
                Unit *u = U(s);
                const uint32_t roll = rng.Next() >> 24;
                if (round > 0 && roll < 96) {
                    // Most keep their heading and pace from round to round.
                    continue;
                }
                u->heading = (rng.Unit() * 2 - 1) * kPi;
                u->speedPerTick = roll < 140 ? 0.0f : rng.Unit() * 3.0f;
                u->state = roll < 150 ? UNIT_DYING : UNIT_ALIVE;
                if (roll > 230) {
                    u->x += rng.Range(-12, 12);
                    u->z += rng.Range(-12, 12);
                    Units_UpdateMobileOccupancy(s);
                }
            }
            for (int s : slots) {
                const Unit *u = U(s);
                for (float strength : {16.0f, 80.0f}) {
                    float ax = 0, az = 0, bx = 0, bz = 0;
                    Units_SeparationSteer(g_World, u, s, strength, &ax, &az);
                    PlainSteer(u, s, strength, &bx, &bz);
                    ASSERT_EQ(Bits(ax), Bits(bx)) << "slot " << s << " round " << round;
                    ASSERT_EQ(Bits(az), Bits(bz)) << "slot " << s << " round " << round;
                    compared++;
                    pushed += ax != 0 || az != 0;
                }
            }
        }
        // The crowds are dense enough that many units are pushed and many not.
        EXPECT_GT(pushed, compared / 10);
        EXPECT_LT(pushed, compared);
    }
}

// Around a soldier short of the wall with another just ahead, one spawned
// onto another's cells, one standing in the wall's blocked band and a ship
// by the basin's shore: every short step gets the same answer from the test
// that knows the unit's own cells as from the full test.
TEST_F(MovementTest, AStepFromHereIsBlockedExactlyAsTheFullTestSays)
{
    const int wallEdge = KIT_MOVE_WALL_X * 16;
    const int nearWall = Spawn("SOLDIER", 1, wallEdge - 30, 400);
    Spawn("SOLDIER", 2, wallEdge - 30, 418);
    Spawn("SOLDIER", 1, 200, 200);
    const int onOther = Spawn("SOLDIER", 1, 205, 203);
    const int inWall = Spawn("SOLDIER", 1, 200, 700);
    U(inWall)->x = wallEdge + 4;
    Units_UpdateMobileOccupancy(inWall);
    const int ship = Spawn("SHIP", 1, KIT_MOVE_BASIN_X0 * 16 + 40, 500, kPi / 2);
    int seen[4] = {};
    for (int s : {nearWall, onOther, inWall, ship}) {
        const Unit *u = U(s);
        const UnitDef *d = Units_GetDef(u->defIndex);
        const MoveClass *mc = Units_DefMoveClass(g_World, d);
        const int allowance = Units_BlockedCellsAt(g_World, u, d, mc, u->x, u->z);
        const int skip = Units_FootprintBlockedAt(g_World, u, s, u->x, u->z) != 0;
        EXPECT_EQ(allowance, s == inWall ? 1 : 0);
        EXPECT_EQ(skip, s == onOther ? 1 : 0);
        for (int dz = -27; dz <= 27; dz += 3)
            for (int dx = -27; dx <= 27; dx += 3) {
                const int x = u->x + dx, z = u->z + dz;
                const int want = Units_StepBlocked(g_World, d, mc, u, s, allowance, skip, x, z);
                int known = skip, unknown = -1;
                ASSERT_EQ(Units_StepBlockedFromHere(g_World, d, mc, u, s, allowance, &known, x, z), want)
                    << "slot " << s << " step " << dx << ", " << dz;
                ASSERT_EQ(Units_StepBlockedFromHere(g_World, d, mc, u, s, allowance, &unknown, x, z), want)
                    << "slot " << s << " step " << dx << ", " << dz;
                EXPECT_TRUE(unknown == -1 || unknown == skip);
                seen[want]++;
            }
    }
    // Free steps, steps into the wall and steps onto the soldier ahead all occur.
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[2], 0);
}

// The road or water multiplier on land and in the basin, for multipliers
// that count (2, 0.5) and that count as 1 (1, 0, negative).
TEST_F(MovementTest, TheTerrainMultiplierIsTheWaterOneOnlyInWater)
{
    UnitDef *d = Units_GetDef(Def("SOLDIER"));
    const int s = Spawn("SOLDIER", 1, 200, 400);
    Unit *u = U(s);
    const int land = 200, water = (KIT_MOVE_BASIN_X0 + 10) * 16;
    for (float w : {2.0f, 0.5f, 1.0f, 0.0f, -3.0f})
        for (int x : {land, water}) {
            d->watermultiplier = w;
            u->x = x;
            const float plain = Units_IsOnRoad(g_World, u) ? d->roadmultiplier
                                : Units_IsInWater(g_World, u) ? d->watermultiplier
                                                              : 1.0f;
            EXPECT_EQ(Units_TerrainFactor(g_World, u, d), plain > 0 ? plain : 1.0f) << w << " at " << x;
        }
    u->x = water;
    d->watermultiplier = 0.5f;
    EXPECT_EQ(Units_TerrainFactor(g_World, u, d), 0.5f);
    u->x = land;
    EXPECT_EQ(Units_TerrainFactor(g_World, u, d), 1.0f);
}

// The slot's atan2 of whole differences is Math_Atan2's, to the bit, the
// first time and when asked again, for differences inside the shared table,
// on its edges and beyond it (where the slot's own memo answers), and for a
// slot outside the table.
TEST(MovementHeading, SlotAtan2IsMathAtan2ToTheBit)
{
    auto bits = [](float v) {
        uint32_t b;
        memcpy(&b, &v, sizeof b);
        return b;
    };
    int wrong = 0;
    for (int pass = 0; pass < 2; pass++)
        for (int dz = -140; dz <= 140; dz++)
            for (int dx = -140; dx <= 140; dx++) {
                const uint32_t want = bits(Math_Atan2(float(dx), -float(dz)));
                const int slot = (dx * 7 + dz * 13 + 4000) % 50;
                wrong += bits(Units_SlotAtan2(slot, dx, dz)) != want;
                wrong += bits(Units_SlotAtan2(-1, dx, dz)) != want;
            }
    EXPECT_EQ(wrong, 0);
    for (int32_t big : {1000, -70000, 16777216, INT32_MAX / 2})
        for (int32_t other : {0, 1, -3, big})
            for (int slot : {0, 3}) {
                EXPECT_EQ(bits(Units_SlotAtan2(slot, big, other)), bits(Math_Atan2(float(big), -float(other)))) << big;
                EXPECT_EQ(bits(Units_SlotAtan2(slot, other, big)), bits(Math_Atan2(float(other), -float(big)))) << big;
            }
}
