// A unit definition from a mod loaded beside the kit's battle units and
// spawned for both seats among them, then 60 ticks of their battle: every
// value it holds reaches the unit step, targeting, weapons and death.
#include <cstdint>

#include "core/text.h"
#include "support/fuzz_battle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzBattle_Start();
    for (const KitFile &f : FuzzBattle_Files()) FuzzGame_Put(f.path, f.data);
    FuzzGame_Put("units/fuzz.uvd", data, size);
    if (FuzzBattle_New(size) != 0) {
        FuzzGame_Clear();
        return 0;
    }
    // The definition the kit does not have, by whatever name it gives itself.
    std::vector<const char *> defs = {KIT_FIGHT_MELEE, KIT_FIGHT_RANGED};
    for (int d = 0; d < Units_GetDefCount(); ++d) {
        const char *name = Units_GetDef(d)->unitname;
        bool kit = false;
        for (const char *k : {KIT_FIGHT_MELEE, KIT_FIGHT_RANGED, KIT_FIGHT_STREAM, KIT_FIGHT_LINGERER})
            kit = kit || Text_EqualNoCase(name, k);
        if (!kit && name[0]) defs.push_back(name);
    }
    FuzzBattle_SpawnSeats(defs);
    FuzzBattle_Run(60, nullptr);
    FuzzBattle_End();
    return 0;
}
