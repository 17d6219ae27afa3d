// Test helper for the mission runtime: the unit API's kit world (see
// tests/units/api_fixture.h) with a mission runtime active and no script.
#pragma once
#include "battle/mission_script.h"
#include "units/api_fixture.h"

class MissionTest : public UnitApiTest {
protected:
    void SetUp() override
    {
        UnitApiTest::SetUp();
        Mission_LoadMapScript(nullptr, 1, 0);
    }
    void TearDown() override
    {
        Mission_ResetMapScript();
        UnitApiTest::TearDown();
    }
    static void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) Mission_Tick();
    }
    static const MissionOrderProgram *ProgramOf(int slot)
    {
        int ref = g_MapScript.programRef[slot];
        return ref > 0 ? &g_MapScript.programs[ref - 1] : nullptr;
    }
};
