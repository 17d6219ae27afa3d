// Movies opened from disk as the movie screen opens them, then played a few
// frames, rewound and sought, with the sound engine on SDL's dummy device.
#include <cstdint>

#include "media/movie.h"
#include "media/sound.h"
#include "support/fuzz_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    static int engine = VGR_Sound_Init();
    (void)engine;
    static std::string path = FuzzGame_ScratchPath("fuzz.bik");
    if (Fuzz_WriteDiskFile(path, data, size) != 0) return 0;
    BinkPlayerState *player = BinkPlayer_Open(path.c_str());
    if (player) {
        double step = BinkPlayer_FrameInterval(player);
        if (!(step > 0 && step < 1)) step = 1.0 / 15;
        for (int i = 0; i < 12 && !BinkPlayer_IsFinished(player); i++) BinkPlayer_Advance(player, step);
        BinkPlayer_Pixels(player);
        BinkPlayer_Rewind(player);
        BinkPlayer_SeekFrame(player, 2);
        BinkPlayer_Advance(player, step);
        BinkPlayer_Close(player);
    }
    return 0;
}
