// A scripted order text given to each of the fuzz world's units, run for a
// while with their missions ending now and then, then the state written,
// read back and written again, which must give the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/mission_world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzMission_Start();
    FuzzMission_Reset();
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (int slot = 0; slot < 4; ++slot) Mission_SetUnitOrders(slot, text.c_str());
    for (int t = 0; t < 40; ++t) {
        Mission_Tick();
        if (t % 7 == 3)
            for (int slot = 0; slot < 4; ++slot)
                if (Unit *u = Mission_GetLiveUnit(slot)) u->missionKind = 0;
    }
    for (int slot = 0; slot < 4; ++slot) Mission_UnitHasOrders(slot);
    FuzzMission_CheckRoundTrip();
    return 0;
}
