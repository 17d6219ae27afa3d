// The computer players' saved state as a save or a relay snapshot brings it,
// read into a kit battle of two computer seats that has run for 20 ticks,
// which then runs 60 more: the plans, groups and memories it holds steer
// the computer players' orders.
#include <cstdint>
#include <vector>

#include "ai/ai.h"
#include "support/fuzz_battle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzBattle_Start();
    for (const KitFile &f : FuzzBattle_Files()) FuzzGame_Put(f.path, f.data);
    if (FuzzBattle_New(5, true) != 0) abort();
    FuzzBattle_SpawnSeats({KIT_FIGHT_MELEE, KIT_FIGHT_RANGED});
    FuzzBattle_Run(20, nullptr);
    // An exact copy, so a read past the payload shows.
    std::vector<uint8_t> copy(data, data + size);
    if (AI_ReadState(copy.empty() ? nullptr : copy.data(), uint32_t(size > UINT32_MAX ? UINT32_MAX : size)) == 0)
        FuzzBattle_Run(60, nullptr);
    FuzzBattle_End();
    return 0;
}
