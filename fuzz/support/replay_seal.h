// What the replay targets share: a replay's stored hashes recomputed, so
// that inputs reach the checks and records behind them.
#pragma once
#include <cstdint>
#include <vector>

#include "battle/replay.h"
#include "core/bytes.h"

// Recomputes the stored hashes the way the writer does, as far as the
// records can be walked: a sync or end record stores the hash of every
// record before it, not of its own bytes.
inline void FuzzReplay_Reseal(std::vector<uint8_t> &f)
{
    Bytes_PutU32(f.data() + 572, ReplayFile_Fnv1a(REPLAY_FNV_BASIS, f.data(), 572));
    size_t p = REPLAY_HEADER_SIZE;
    auto varint = [&](uint32_t &v) {
        v = 0;
        for (int i = 0; i < 5 && p < f.size(); i++) {
            v |= uint32_t(f[p] & 0x7f) << (7 * i);
            if (!(f[p++] & 0x80)) return true;
        }
        return false;
    };
    while (p < f.size()) {
        const size_t start = p;
        uint8_t type = f[p++];
        uint32_t v = 0;
        if (!varint(v)) return;
        if (type == REPLAY_RECORD_ORDER) {
            if (++p > f.size() || !varint(v) || f.size() - p < v) return;
            p += v;
        } else if (type == REPLAY_RECORD_SYNC || type == REPLAY_RECORD_END) {
            if (type == REPLAY_RECORD_SYNC) p += 4;
            if (p + 4 > f.size()) return;
            uint32_t hash = ReplayFile_Fnv1a(REPLAY_FNV_BASIS, f.data() + REPLAY_HEADER_SIZE, start - REPLAY_HEADER_SIZE);
            Bytes_PutU32(f.data() + p, hash);
            p += 4;
        } else {
            return;
        }
    }
}
