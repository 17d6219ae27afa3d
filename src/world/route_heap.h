// The binary min-heap of packed 64-bit keys (cost in the high half, cell or
// window index in the low half) that the route searches and goal fields
// share, so that the least cost comes first and the lower index among equals.
#pragma once
#include <cstdint>

inline uint64_t RouteHeap_Key(int32_t cost, int32_t index)
{
    return ((uint64_t)(uint32_t)cost << 32) | (uint32_t)index;
}

// The caller has made room for one more key.
inline void RouteHeap_Push(uint64_t *heap, int64_t *count, uint64_t key)
{
    int64_t i = (*count)++;
    while (i > 0) {
        const int64_t up = (i - 1) / 2;
        if (heap[up] <= key) break;
        heap[i] = heap[up];
        i = up;
    }
    heap[i] = key;
}

// The least key; the heap must not be empty.
inline uint64_t RouteHeap_Pop(uint64_t *heap, int64_t *count)
{
    const uint64_t top = heap[0];
    const uint64_t last = heap[--(*count)];
    const int64_t n = *count;
    int64_t i = 0;
    for (;;) {
        int64_t c = 2 * i + 1;
        if (c >= n) break;
        if (c + 1 < n && heap[c + 1] < heap[c]) ++c;
        if (last <= heap[c]) break;
        heap[i] = heap[c];
        i = c;
    }
    if (n > 0) heap[i] = last;
    return top;
}
