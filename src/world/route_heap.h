// The min-heap of packed 64-bit keys (cost in the high half, cell or window
// index in the low half) that the route searches and goal fields share, so
// that the least cost comes first and the lower index among equals. Four
// children a node: half the levels of a binary heap, and the four siblings
// share a cache line. Keys are unique (a cell is pushed again only with a
// lower cost), so the order of pops is the same for any correct heap.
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
        const int64_t up = (i - 1) / 4;
        if (heap[up] <= key) break;
        heap[i] = heap[up];
        i = up;
    }
    heap[i] = key;
}

// The least key; the heap must not be empty. The hole at the top goes down
// along the least children to a leaf, then the last key rises from there:
// the last key mostly belongs near the bottom, so this compares less than
// sinking it from the top.
inline uint64_t RouteHeap_Pop(uint64_t *heap, int64_t *count)
{
    const uint64_t top = heap[0];
    const int64_t n = --(*count);
    const uint64_t last = heap[n];
    if (n == 0) return top;
    int64_t i = 0;
    for (;;) {
        const int64_t first = 4 * i + 1;
        int64_t c;
        if (first + 4 <= n) {
            // Four children: the least of two pairs, then of the two.
            const int64_t a = heap[first + 1] < heap[first] ? first + 1 : first;
            const int64_t b = heap[first + 3] < heap[first + 2] ? first + 3 : first + 2;
            c = heap[b] < heap[a] ? b : a;
        } else if (first < n) {
            c = first;
            for (int64_t k = first + 1; k < n; ++k)
                if (heap[k] < heap[c]) c = k;
        } else {
            break;
        }
        heap[i] = heap[c];
        i = c;
    }
    while (i > 0) {
        const int64_t up = (i - 1) / 4;
        if (heap[up] <= last) break;
        heap[i] = heap[up];
        i = up;
    }
    heap[i] = last;
    return top;
}
