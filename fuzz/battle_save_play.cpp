// A battle save or match snapshot applied to a world made from its map, then
// played for 60 ticks: the first input byte picks a section of a save of a
// kit battle under way (units of both seats fighting, shots in flight), the
// rest takes that section's place, and the kit's editor seals the image
// again, as the battle_save target does.
#include <cstdint>
#include <cstdio>

#include "battle/battle_save.h"
#include "battle/mission_script.h"
#include "battle/scenario.h"
#include "datakit/save_image.h"
#include "support/fuzz_battle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzBattle_Start();
    for (const KitFile &f : FuzzBattle_Files()) FuzzGame_Put(f.path, f.data);
    static std::vector<uint8_t> seedSave;
    if (seedSave.empty()) {
        if (FuzzBattle_New(11) != 0) abort();
        FuzzBattle_SpawnSeats({KIT_FIGHT_MELEE, KIT_FIGHT_RANGED, KIT_FIGHT_STREAM});
        FuzzBattle_Run(40, nullptr);
        size_t length = 0;
        char why[256] = "";
        uint8_t *bytes = BattleSave_SaveMemory(&length, why, sizeof why);
        if (!bytes) {
            fprintf(stderr, "battle_save_play: the kit battle did not save: %s\n", why);
            abort();
        }
        seedSave.assign(bytes, bytes + length);
        Mem_Free(bytes);
        FuzzBattle_End();
        for (const KitFile &f : FuzzBattle_Files()) FuzzGame_Put(f.path, f.data);
    }
    const std::vector<uint8_t> image = KitSave_SpliceFuzzInput(seedSave, data, size);
    if (FuzzBattle_New(11) != 0) abort();
    g_World->ready = 0;
    char err[256] = "";
    BattleSave *save = BattleSave_LoadMemory(image.data(), image.size(), err, sizeof err);
    if (save) {
        const int applied = BattleSave_Apply(save, err, sizeof err);
        BattleSave_Free(save);
        if (applied == 0) {
            World_MarkReady();
            FuzzBattle_Run(60, nullptr);
        }
    }
    if (!save || err[0]) fprintf(stderr, "battle_save_play: %s\n", err);
    Scenario_Reset();
    Mission_ResetMapScript();
    FuzzBattle_End();
    return 0;
}
