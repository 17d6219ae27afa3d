// Map scenario files as map packs bring them: loaded through the VFS under a
// header that offers a scenario, then asked for areas and their state, which
// must lay out, read back and lay out again to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "battle/scenario.h"
#include "datakit/scenario.h"
#include "support/fuzz_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    static const std::string header = KitScenario_Header("Fuzz");
    FuzzGame_Put("maps/fuzz.mqh", reinterpret_cast<const uint8_t *>(header.data()), header.size());
    FuzzGame_Put("maps/fuzz.cmt", data, size);
    if (Scenario_Load("fuzz") == 1) {
        Scenario_FindArea("anywhere");
        for (int i = 0; i < g_Scenario.areaCount && i < 8; i++) Scenario_FindArea(g_Scenario.areas[i].name);
        std::vector<uint8_t> first(Scenario_StateSize()), second(first.size());
        Scenario_WriteState(first.data());
        if (Scenario_ReadState(first.data(), first.size()) != 0) abort();
        Scenario_WriteState(second.data());
        if (first != second) abort();
        Scenario_HashState(2166136261u);
    }
    Scenario_Reset();
    FuzzGame_Clear();
    return 0;
}
