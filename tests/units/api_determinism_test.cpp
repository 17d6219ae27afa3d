// The unit actions change the simulation: the same calls on the same table
// must leave the same records on every run. A chain of hashes over the
// records after each step of a mixed sequence (orders, queue work, spot
// searches, ownership changes, kills) must come out the same twice.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api_fixture.h"
#include "units/kill_credit.h"
#include "units/orders.h"
#include "units/ownership.h"
#include "units/placement.h"
#include "units/unit_api.h"

namespace {

// Plays one fixed sequence of unit calls twice and compares the unit records byte by byte through
// running FNV-1a hashes. Each snapshot is seeded with the hash of the one before, so a difference
// at one step carries into the later ones and the first mismatch shows where the runs parted. The
// table is reset before each run, while the defs and the world from the fixture stay in place
// between the two.
uint32_t HashTable(uint32_t h)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int s = 0; s < count; s++) {
        // Works on a copy, so that clearing the pointer leaves the live record its script.
        Unit copy = units[s];
        copy.script = nullptr;  // an address, not state
        const auto *bytes = reinterpret_cast<const uint8_t *>(&copy);
        for (size_t i = 0; i < sizeof copy; i++) h = (h ^ bytes[i]) * 16777619u;
    }
    return h;
}

class UnitApiDeterminism : public UnitApiTest {
protected:
    std::vector<uint32_t> Run()
    {
        // Without this the second run would spawn behind the units of the first and hash different
        // records.
        Units_Reset();
        std::vector<uint32_t> chain;
        uint32_t h = 2166136261u;
        auto step = [&]() { chain.push_back(h = HashTable(h)); };
        std::vector<int> own, foe;
        for (int i = 0; i < 12; i++) {
            own.push_back(Spawn(i % 3 ? "FIGHTER" : "BUILDER", 1, 100 + 37 * i, 200 + 11 * i));
            foe.push_back(Spawn(i % 2 ? "ARCHER" : "FIGHTER", 2, 600 - 29 * i, 500 + 7 * i));
        }
        const int carrier = Spawn("CARRIER", 1, 300, 300);
        step();
        for (size_t i = 0; i < own.size(); i++) {
            UnitOrder o{};
            o.type = UNIT_ORDER_MOVE;
            o.x = 50 * int(i);
            o.z = 900 - 40 * int(i);
            o.moveGroup = int(i % 4);
            Units_QueueOrder(own[i], &o, QUEUE_APPEND);
            Units_QueueOrder(own[i], &o, QUEUE_APPEND);
            o.type = UNIT_ORDER_ATTACK;
            o.targetHandle = U(foe[i]).handle;
            // The mode runs through 0 to 3, so with twelve units each mode is tried on three of
            // them, behind two moves already appended.
            Units_QueueOrder(own[i], &o, int(i % 4));
        }
        step();
        for (int s : own) {
            U(s).missionKind = MISSION_NONE;
            Units_PopQueuedOrders(&U(s), s);
        }
        step();
        int x = 0, z = 0;
        // Odd i searches with the tower and even i with the fighter, but a tower is ordered at
        // whatever spot is found, with i as its rotation.
        for (int i = 0; i < 4; i++)
            if (Units_FindBuildSpotNear(Def(i % 2 ? "TOWER" : "FIGHTER"), 300 + 20 * i, 300, 160, &x, &z))
                Units_OrderBuild(own[0], Def("TOWER"), x, z, i, 0);
        step();
        Units_OrderLoadUnits(carrier, own.data() + 1, 3, 0);
        Units_AiOrderAttackLeashed(own[5], foe[5]);
        Units_TransferOwnership(foe[2], 1);
        Units_CreditKill(own[4], 1, foe[3]);
        Units_Damage(foe[4], 700);
        step();
        Units_KillPlayerUnits(2);
        Units_EliminatePlayer(1, own[0]);
        step();
        return chain;
    }
};

}  // namespace

TEST_F(UnitApiDeterminism, SameCallsSameRecords)
{
    const std::vector<uint32_t> first = Run();
    const std::vector<uint32_t> second = Run();
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); i++) EXPECT_EQ(first[i], second[i]) << "step " << i;
}
