// Replay files played as the replay browser plays them: the input's header
// is made to match this build and game files (engine build, fingerprints,
// no map check) and its hashes are resealed, so that Replay_Open accepts
// what reads; Replay_StartPlayback makes the world of its setup, which gets
// the kit's flat map and battle units of seats 1 and 2, and the battle runs
// with the replay feeding its orders until playback ends or 300 ticks.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <SDL.h>

#include "battle/battle_tick.h"
#include "battle/orders.h"
#include "ingame/replay_control.h"
#include "support/fuzz_battle.h"
#include "support/replay_seal.h"

namespace {

const BattleTickHooks kReplayHooks = {
    nullptr, Replay_FeedOrders, nullptr, Replay_WantsHash,
    [](uint32_t t, uint32_t hash, int hashed) {
        if (hashed) Replay_TickHash(t, hash);
    },
    nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzBattle_Start();
    if (size < REPLAY_HEADER_SIZE) return 0;
    std::vector<uint8_t> file(data, data + size);
    ReplayHeader header{};
    char err[256] = "";
    if (ReplayFile_DecodeHeader(file.data(), &header, err, sizeof err) == 0) {
        header.engineBuild = REPLAY_ENGINE_BUILD;
        header.fingerprint = ReplayFingerprint{};
        header.flags |= REPLAY_FLAG_NO_MAP_FINGERPRINT | REPLAY_FLAG_NO_LOOSE_MODELS;
        ReplayFile_EncodeHeader(&header, file.data());
    }
    FuzzReplay_Reseal(file);
    const std::string path = FuzzGame_ScratchPath("input.qvreplay");
    if (Fuzz_WriteDiskFile(path, file.data(), file.size()) != 0) return 0;
    for (const KitFile &f : FuzzBattle_Files()) FuzzGame_Put(f.path, f.data);
    if (Replay_Open(path.c_str(), err, sizeof err) != 0 || Replay_StartPlayback(nullptr) != 0) {
        fprintf(stderr, "replay_play: %s\n", err[0] ? err : "the replay's world could not be made");
        Replay_StopPlayback();
        FuzzGame_Clear();
        return 0;
    }
    if (FuzzBattle_Furnish() == 0) {
        FuzzBattle_SpawnSeats({KIT_FIGHT_MELEE, KIT_FIGHT_RANGED});
        Battle_SetTickHooks(&kReplayHooks);
        int ticks = 0;
        for (; ticks < 300; ++ticks) {
            // A resealed replay drifts at once: play on past it, as the
            // player may, so that the rest of its orders are fed too.
            if (!Replay_MayStep()) {
                uint8_t keys[512] = {}, previous[512] = {};
                keys[SDL_SCANCODE_SPACE] = 1;
                Replay_HandleKeys(keys, previous, 0);
            }
            if (!Replay_MayStep()) break;
            Battle_RunTick();
        }
        Battle_SetTickHooks(nullptr);
        fprintf(stderr, "replay_play: %d ticks played, %d orders pending\n", ticks, Orders_PendingCount());
        Replay_StopPlayback();
        FuzzBattle_End();
    } else {
        Replay_StopPlayback();
        FuzzGame_Clear();
    }
    return 0;
}
