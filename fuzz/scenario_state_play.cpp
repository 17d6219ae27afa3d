// A scenario's saved state (SCN1) as a save or a relay snapshot brings it,
// read into the kit's fixture scenario running in a kit battle, which then
// runs 60 ticks: its timers, counters and areas drive the scenario's rules.
#include <cstdint>
#include <vector>

#include "battle/scenario.h"
#include "datakit/scenario.h"
#include "support/fuzz_battle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzBattle_Start();
    static const std::string header = KitScenario_Header("Fuzz");
    static const std::vector<uint8_t> cmt = KitScenario_Write(KitScenario_StateFixture());
    for (const KitFile &f : FuzzBattle_Files()) FuzzGame_Put(f.path, f.data);
    FuzzGame_Put("maps/fuzz.mqh", reinterpret_cast<const uint8_t *>(header.data()), header.size());
    FuzzGame_Put("maps/fuzz.cmt", cmt);
    if (FuzzBattle_New(3) != 0) abort();
    FuzzBattle_SpawnSeats({KIT_FIGHT_MELEE, KIT_FIGHT_RANGED});
    if (Scenario_Load("fuzz") != 1) abort();
    Scenario_Start();
    // An exact copy, so a read past the payload shows.
    std::vector<uint8_t> copy(data, data + size);
    if (Scenario_ReadState(copy.empty() ? nullptr : copy.data(), copy.size()) == 0) FuzzBattle_Run(60, nullptr);
    Scenario_Reset();
    FuzzBattle_End();
    return 0;
}
