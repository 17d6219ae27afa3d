// Sound classes read through the VFS. Input: a unit sound-class file, then
// optionally the hit classes file, joined by the kit's file mark. Every class
// and event is then picked from as units and hits do.
#include <cstdint>

#include "media/soundclass.h"
#include "support/fuzz_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    std::vector<std::vector<uint8_t>> files = Fuzz_Files(data, size, 2);
    FuzzGame_Put("gamedata/soundclasses/units.kvt", files[0]);
    if (files.size() > 1) FuzzGame_Put("gamedata/soundclasses/soundclasses.kvt", files[1]);
    SoundClass_LoadAll();
    const SoundClassTable *table = SoundClass_GetTable();
    for (int c = 0; c < table->unitCount; c++) {
        int index = SoundClass_Find(table->unitClasses[c].name);
        for (int e = 0; e < table->unitClasses[c].eventCount; e++)
            for (int k = 0; k < 4; k++) SoundClass_PickEvent(index, table->unitClasses[c].events[e].name);
        SoundClass_PickEvent(index, "no such event");
        SoundClass_PickEvent(index, nullptr);
    }
    for (int h = 0; h < table->hitCount; h++) {
        const HitSoundClass &hit = table->hitClasses[h];
        for (int k = 0; k < hit.kindCount; k++) SoundClass_PickHit(hit.name, hit.kinds[k].name);
        SoundClass_PickHit(hit.name, "no such kind");
    }
    SoundClass_Reset();
    FuzzGame_Clear();
    return 0;
}
