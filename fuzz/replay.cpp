// Replay files as other players hand them over. Each input is read as it is
// and once more with its header hash and running hashes resealed, so the
// checks behind them are reached too; whatever opens must play to its end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "battle/replay.h"
#include "core/bytes.h"
#include "support/fuzz_game.h"
#include "support/replay_seal.h"

static void Read(const std::string &path, const uint8_t *data, size_t size)
{
    if (Fuzz_WriteDiskFile(path, data, size) != 0) return;
    char err[256];
    ReplayHeader header;
    ReplayFile_ReadHeader(path.c_str(), &header, err, sizeof err);
    uint32_t playable = 0;
    ReplayReader *reader = ReplayFile_OpenReader(path.c_str(), &header, &playable, err, sizeof err);
    if (!reader) return;
    ReplayFile_CheckCompatible(&header, REPLAY_ENGINE_BUILD, nullptr, 0, err, sizeof err);
    ReplayRecord record;
    uint32_t last = 0;
    int got;
    while ((got = ReplayFile_NextRecord(reader, &record)) == 1) {
        if (record.tick < last || (record.type == REPLAY_RECORD_ORDER && !record.order)) abort();
        last = record.tick;
    }
    ReplayFile_Close(reader);
    // A verified file never turns out damaged during playback.
    if (got != 0 || last > playable) {
        fprintf(stderr, "replay: a verified replay failed in playback\n");
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzGame_Start();
    const std::string path = FuzzGame_ScratchPath("input.qvreplay");
    Read(path, data, size);
    if (size >= REPLAY_HEADER_SIZE) {
        std::vector<uint8_t> sealed(data, data + size);
        FuzzReplay_Reseal(sealed);
        Read(path, sealed.data(), sealed.size());
    }
    return 0;
}
