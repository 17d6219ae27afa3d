// The computer players' saved state as a save or a relay snapshot brings it:
// read, hashed, written again and read back, which must give the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ai/ai.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    AI_Reset(1);
    uint32_t n = size > UINT32_MAX ? UINT32_MAX : uint32_t(size);
    // An exact copy, so a read past the payload shows.
    std::vector<uint8_t> copy(data, data + size);
    if (AI_ReadState(copy.empty() ? nullptr : copy.data(), n) != 0) return 0;
    AI_HashState(2166136261u);
    std::vector<uint8_t> first(AI_STATE_SIZE), second(AI_STATE_SIZE);
    if (AI_WriteState(first.data(), first.size()) != 0) abort();
    if (AI_ReadState(first.data(), uint32_t(first.size())) != 0) abort();
    if (AI_WriteState(second.data(), second.size()) != 0) abort();
    if (first != second) abort();
    for (int i = 0; i < 64; i++) AI_NextRandom(i - 1);
    return 0;
}
