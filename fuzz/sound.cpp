// Sound files (WAV, FLAC, MP3) loaded through the VFS with the sound engine
// running on SDL's dummy audio device, then played and stopped.
#include <cstdint>

#include "media/sound.h"
#include "support/fuzz_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    static int engine = VGR_Sound_Init();
    (void)engine;  // without a device the samples are still decoded
    FuzzGame_Put("sounds/fuzz.wav", data, size);
    SoundSample *sample = Sound_LoadSample("sounds/fuzz.wav");
    if (sample) {
        Sound_PlaySample(sample, 128, 0, 4);
        Sound_StopAll();
        Sound_ReapVoices();
        Sound_FreeSample(sample);
    }
    FuzzGame_Clear();
    return 0;
}
