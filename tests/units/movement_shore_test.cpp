// Attackers that water stops: on an islands map, through the units tick, an
// archer whose way to its target or charge point runs into the sea does not
// stand pressed against the shore for ever.
#include <gtest/gtest.h>

#include <memory>

#include "api_fixture.h"
#include "support/kit_route_world.h"
#include "units/combat_upkeep.h"
#include "units/orders.h"
#include "units/tick_engines.h"
#include "units/unit_ground.h"

namespace {

constexpr uint32_t kSide = 128;
// Open water ahead of the shore the far case needs, cells.
constexpr int kFarSea = 36;

class ShoreTest : public UnitApiTest {
protected:
    void SetUp() override
    {
        UnitApiTest::SetUp();
        if (HasFatalFailure()) return;
        // The first seed whose islands have a shore facing open water far
        // enough for both cases.
        for (uint32_t seed = 1; seed <= 64; seed++) {
            islands_ = std::make_unique<KitRouteWorld>(KitMapKind::Islands, kSide, seed);
            int x = 0, z = 0;
            if (FindShore(kFarSea, &x, &z)) break;
            islands_.reset();
        }
        ASSERT_TRUE(islands_) << "no seed gives a shore";
        GameWorld *w = islands_->get();
        ApiHumanSeats(w, 2000);
        w->lineup.lineOfSight = 0;
        flat_ = g_World;
        g_World = w;
    }
    void TearDown() override
    {
        if (islands_) {
            Units_Reset();
            Fog_Free(islands_->get());
            g_World = flat_;
            islands_.reset();
        }
        UnitApiTest::TearDown();
    }
    bool Land(int cx, int cz) const
    {
        if (cx < 0 || cz < 0 || cx >= int(kSide) || cz >= int(kSide)) return false;
        const KitTrqDesc &t = islands_->map().trq;
        return t.heights[size_t(cz) * kSide + size_t(cx)] > t.seaLevel;
    }
    // A shore cell: land with three land cells behind it (toward -x) and at
    // least `sea` cells of open water ahead (toward +x) on its row and the
    // three rows on each side.
    bool FindShore(int sea, int *outX, int *outZ) const
    {
        for (int cz = 4; cz < int(kSide) - 4; cz++)
            for (int cx = 4; cx + sea < int(kSide); cx++) {
                bool ok = true;
                for (int k = 0; k < 4 && ok; k++) ok = Land(cx - k, cz);
                for (int k = 1; k <= sea && ok; k++)
                    for (int j = -3; j <= 3 && ok; j++) ok = !Land(cx + k, cz + j);
                if (ok) {
                    *outX = cx;
                    *outZ = cz;
                    return true;
                }
            }
        return false;
    }

private:
    std::unique_ptr<KitRouteWorld> islands_;
    GameWorld *flat_ = nullptr;
};

// The archer is ordered to attack a ship out in the water and sent charging
// at a flank point in the sea; or the ship lies beyond its reach from every
// shore, so that only its plain approach runs into the water. Either way it
// must give the hopeless walk up within the time route following gives a
// stuck unit (five times 241 ticks without progress), keeping to the land:
// the charge ends and it shoots from where it stands, or, with nothing
// within its reach, the attack ends.
TEST_F(ShoreTest, AnAttackerStoppedByWaterGivesUpItsWalk)
{
    struct Case {
        const char *name;
        int shipCells;  // the ship's distance from the shore, cells
        bool charge;    // sent charging at a point in the water
    } cases[] = {{"charge at a point in the water", 12, true}, {"ship beyond reach", kFarSea - 4, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Units_Reset();
        int cx = 0, cz = 0;
        ASSERT_TRUE(FindShore(k.shipCells + 2, &cx, &cz)) << "no shore on the map";
        const int shoreX = cx * 16 + 8, z = cz * 16 + 8;
        const int archer = Spawn("ARCHER", 1, shoreX - 64, z);
        const int ship = Spawn("SHIP", 2, shoreX + k.shipCells * 16, z);
        U(ship).standingOrder = 0;
        ASSERT_EQ(Units_OrderAttack(archer, ship), 1);
        if (k.charge) {
            U(archer).meleeTargetHandle = U(ship).handle;
            U(archer).meleeFlags = uint8_t(MELEE_CHARGING | 5 << MELEE_PHASE_SHIFT);
            U(archer).goalX = shoreX + 6 * 16;
            U(archer).goalZ = z;
        }
        // Pressed against the shore (its slope) within a few hundred ticks.
        int tick = 0, atShore = 0;
        for (; tick < 600 && !atShore; tick++) {
            Units_TickEngines();
            if (U(archer).x >= shoreX - 40) atShore = tick;
        }
        ASSERT_GT(atShore, 0) << "the archer never reached the shore";
        const int limit = 5 * 241 + 60;
        bool gaveUp = false;
        for (; tick < atShore + limit && !gaveUp; tick++) {
            Units_TickEngines();
            ASSERT_EQ(U(archer).state, UNIT_ALIVE);
            gaveUp = k.charge ? !(U(archer).meleeFlags & MELEE_CHARGING) : U(archer).missionKind != MISSION_ATTACK;
        }
        EXPECT_TRUE(gaveUp) << "still pressing against the shore " << limit << " ticks after reaching it";
        if (k.charge) {
            EXPECT_EQ(U(archer).missionKind, MISSION_ATTACK) << "the attack goes on";
            EXPECT_EQ(U(archer).targetSlot, ship);
        } else {
            EXPECT_EQ(U(archer).missionKind, MISSION_NONE);
            EXPECT_LT(U(archer).targetSlot, 0);
        }
        // Afterwards it keeps to the land: the charging archer goes on with
        // its attack (fresh flank points, shooting from where it can), the
        // other stands where it gave up.
        const int x = U(archer).x, zAt = U(archer).z;
        for (int i = 0; i < 300; i++) {
            Units_TickEngines();
            ASSERT_LE(U(archer).x, shoreX + 8) << "on the land";
            if (k.charge) {
                ASSERT_EQ(U(archer).targetSlot, ship);
            }
        }
        if (!k.charge) {
            EXPECT_EQ(U(archer).x * 10000 + U(archer).z, x * 10000 + zAt) << "it no longer walks at the water";
        }
    }
}

}  // namespace
