// A scenario's saved state (SCN1) as a save or a relay snapshot brings it,
// read into a loaded kit scenario, hashed, written again and read back,
// which must give the same bytes.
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
    static const std::vector<uint8_t> cmt = KitScenario_Write(KitScenario_StateFixture());
    FuzzGame_Put("maps/fuzz.mqh", reinterpret_cast<const uint8_t *>(header.data()), header.size());
    FuzzGame_Put("maps/fuzz.cmt", cmt);
    if (Scenario_Load("fuzz") != 1) abort();
    // An exact copy, so a read past the payload shows.
    std::vector<uint8_t> copy(data, data + size);
    if (Scenario_ReadState(copy.empty() ? nullptr : copy.data(), copy.size()) == 0) {
        Scenario_HashState(2166136261u);
        std::vector<uint8_t> first(Scenario_StateSize()), second(first.size());
        Scenario_WriteState(first.data());
        if (first != copy) abort();
        if (Scenario_ReadState(first.data(), first.size()) != 0) abort();
        Scenario_WriteState(second.data());
        if (first != second) abort();
    }
    Scenario_Reset();
    FuzzGame_Clear();
    return 0;
}
