// Feature definitions and their animation files read through the VFS, then
// every animation set, its durations and a short playback of each channel.
// Input: the definitions file, the sprite file "trees" and the flame file
// "fire1", joined by the kit's file mark.
#include <cstdint>

#include "support/fuzz_game.h"
#include "world/features.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    std::vector<std::vector<uint8_t>> files = Fuzz_Files(data, size, 3);
    files.resize(3);
    FuzzGame_Put("features/fuzz/defs.kvt", files[0]);
    FuzzGame_Put("data/anims/trees.pxa", files[1]);
    FuzzGame_Put("data/anims/fire1_4444.pxb", files[2]);
    const int count = Features_LoadAll();
    for (int d = 0; d < count; d++) {
        Features_GetAnimSet(d);
        for (int channel = 0; channel < 4; channel++) {
            if (Features_AnimDuration(d, channel) < 0) continue;
            const int anim = Features_GetAnimSet(d)->anims[channel];
            uint8_t active = 0;
            uint16_t frame = 0;
            int16_t delay = 0;
            FeatureAnim_Start(anim, &active, &frame, &delay);
            for (int tick = 0; tick < 64 && active; tick++) FeatureAnim_Step(anim, channel == 1, &active, &frame, &delay);
        }
    }
    Features_FreeDefs();
    FuzzGame_Clear();
    return 0;
}
