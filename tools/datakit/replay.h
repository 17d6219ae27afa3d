// Replay files ".qvreplay" written byte by byte at the format's offsets,
// never by the engine's writer: valid recordings and damaged variants for
// the reader's tests and the fuzz seeds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum class KitReplayDamage {
    None,
    AppendedByte,    // one byte after the end record
    FlippedPayload,  // one byte of the first order payload
    CountOffByOne,   // header order count one more than the records
    CutFinished,     // last record cut in half, finished flag set
    CutUnfinished,   // the same without the finished flag
    HeaderHash,      // a header byte changed under the stored hash
    Oversize,        // zero bytes after the end record up to 16 MiB + 1
};

struct KitReplayOrder {
    uint32_t tick;
    uint8_t seat;
    uint8_t kind;
    int32_t x, z;
    std::vector<uint32_t> units;
};

struct KitReplayDesc {
    std::vector<KitReplayOrder> orders;  // in tick order
    uint32_t endTick = 180;              // a sync every 60 ticks up to here
    bool finished = true;
    KitReplayDamage damage = KitReplayDamage::None;
};

// A two-seat battle on "Twin Rivers" with the given records.
std::vector<uint8_t> KitReplay_Build(const KitReplayDesc &desc);
// A few orders of move, build, formation and seat kinds over 180 ticks.
KitReplayDesc KitReplay_Sample();
// Sets the world hash of the sync record of that tick in a replay file's
// bytes and reseals the running hash of every record after it, so the file
// still reads as whole and only that hash differs. 0, or -1 when the bytes
// hold no such record or cannot be walked.
int KitReplay_PatchSyncHash(std::vector<uint8_t> &bytes, uint32_t tick, uint32_t worldHash);
// The 32-bit FNV-1a over bytes from the basis 0x811c9dc5.
uint32_t KitReplay_Fnv(uint32_t hash, const uint8_t *bytes, size_t length);
