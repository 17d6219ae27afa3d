// A unit script from a mod bound to the kit's swordsman, which both seats
// field beside a bowman, then 150 ticks of their battle: the script's
// threads, its synchronous calls (aiming, the weapon's piece, the sweet spot
// of the shots at it) and its death all run under the machine's budgets. One
// swordsman a seat: a script whose threads never rest runs its engine's
// whole budget every tick, slow under the fuzzer's instrumentation.
#include <cstdint>

#include "support/fuzz_battle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzBattle_Start();
    for (const KitFile &f : FuzzBattle_Files())
        if (f.path != "scripts/swordsman.qsb") FuzzGame_Put(f.path, f.data);
    FuzzGame_Put("scripts/swordsman.qsb", data, size);
    if (FuzzBattle_New(size) != 0) {
        FuzzGame_Clear();
        return 0;
    }
    FuzzBattle_SpawnSeats({KIT_FIGHT_MELEE, KIT_FIGHT_RANGED}, 1);
    FuzzBattle_Run(150, nullptr);
    FuzzBattle_End();
    return 0;
}
