// Test helper for orders, flight, transports and raising: the unit API's
// kit units with the mission kit's fliers, transports and raisers, the
// kit's corpse features, a flat 64 x 64 map as the current world with
// seats 1 and 2 human, and a small step of fliers and ground units that
// the tests drive in place of the unit step.
#pragma once
#include <gtest/gtest.h>

#include <cmath>

#include "api_fixture.h"
#include "core/mathx.h"
#include "datakit/mission_units.h"
#include "units/flight.h"
#include "units/qsb_vm.h"
#include "world/features.h"

inline KitFileList MissionKitFiles()
{
    KitFileList files = ApiKitUnits();
    for (const KitFileList &more : {KitMissionUnits(), KitMissionFeatures()})
        files.insert(files.end(), more.begin(), more.end());
    return files;
}

class MissionTestBase : public UnitApiTest {
protected:
    void SetUp() override
    {
        UnitApiTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_GE(Features_LoadAll(), 5);
        world()->lineup.lineOfSight = 0;
    }
    void TearDown() override
    {
        Features_FreeDefs();
        UnitApiTest::TearDown();
    }
    KitFileList KitFiles() const override { return MissionKitFiles(); }
    int KitDefCount() const override { return 17; }

    static const UnitDef *D(int slot) { return Units_GetDef(U(slot).defIndex); }
    static int Static(int slot, int index)
    {
        const QsbEngine *e = U(slot).script;
        return e && e->statics ? e->statics[index] : -1;
    }
    // Places a feature of the named def with its footprint centred on the
    // point; its index.
    int PlaceFeature(const char *name, int x, int z)
    {
        const int def = Features_FindDef(name);
        EXPECT_GE(def, 0) << name;
        return Features_Place(world(), def, x / 16, z / 16, x / 16 * 16 + 8, z / 16 * 16 + 8, 0, -1, 0);
    }
};

// Straight-line motion toward a point at the def's top speed, for the tests
// that need units to get somewhere without the route machinery.
inline void MissionTest_MoveToward(Unit &u, const UnitDef *d, int32_t gx, int32_t gz)
{
    const float dx = float(gx - u.x), dz = float(gz - u.z);
    const float len = std::sqrt(dx * dx + dz * dz);
    const float step = d && d->maxvelocity > 0.0f ? d->maxvelocity : 0.0f;
    if (len < 0.5f || step <= 0.0f) {
        u.speedPerTick = 0.0f;
        u.speed = 0;
        return;
    }
    const float s = std::min(step, len);
    u.heading = Math_Atan2(dx, -dz);
    u.x += int32_t(std::lround(dx / len * s));
    u.z += int32_t(std::lround(dz / len * s));
    u.speedPerTick = s;
    u.speed = int32_t(s * 60.0f);
}
