// The min-heap of packed 64-bit keys (cost in the high half, cell or window
// index in the low half) that the route searches and goal fields share, so
// that the least cost comes first and the lower index among equals. Four
// children a node: half the levels of a binary heap, and the four siblings
// share a cache line. Keys are unique (a cell is pushed again only with a
// lower cost), so the order of pops is the same for any correct heap.
#pragma once
#include <cstdint>
#include <cstring>

// Always inlined: the search's loop is built once per processor kind, and a
// copy built for one kind does not inline a plain inline function.
#define ROUTE_HEAP_HOT __attribute__((always_inline)) inline

ROUTE_HEAP_HOT uint64_t RouteHeap_Key(int32_t cost, int32_t index)
{
    return ((uint64_t)(uint32_t)cost << 32) | (uint32_t)index;
}

// The caller has made room for one more key.
template <typename K>
inline void RouteHeap_Push(K *heap, int64_t *count, K key)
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
template <typename K>
inline K RouteHeap_Pop(K *heap, int64_t *count)
{
    const K top = heap[0];
    const int64_t n = --(*count);
    const K last = heap[n];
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

// A set of indices below a fixed bound as bit words in levels: each bit of a
// level tells whether the word under it holds any bit, so the least index
// is found with one count of trailing zeros a level. Sets of up to 64^3
// indices get single-word levels on top to make three, and sets of three
// or four levels run as straight code.
struct RouteIndexSet {
    static constexpr int kMaxLevels = 6;  // 64^6 indices
    static constexpr int kFewestLevels = 3;
    int levels;                     // level 0 is one word; the last holds a bit an index
    uint64_t *words[kMaxLevels];
};

// Words of each level for that many indices, the last level first; the level count.
inline int RouteIndexSet_Counts(int64_t bound, int64_t counts[RouteIndexSet::kMaxLevels])
{
    int n = 0;
    do {
        bound = (bound + 63) / 64;
        counts[n++] = bound;
    } while (bound > 1 && n < RouteIndexSet::kMaxLevels);
    if (bound > 1) return 0;
    while (n < RouteIndexSet::kFewestLevels) counts[n++] = 1;
    return n;
}

// Words a set of that many indices needs (0 when too many).
inline int64_t RouteIndexSet_Words(int64_t bound)
{
    int64_t counts[RouteIndexSet::kMaxLevels];
    const int n = RouteIndexSet_Counts(bound, counts);
    int64_t total = 0;
    for (int level = 0; level < n; ++level) total += counts[level];
    return total;
}

// Lays the levels out over zeroed storage of RouteIndexSet_Words (bound) words.
inline void RouteIndexSet_Init(RouteIndexSet *s, uint64_t *storage, int64_t bound)
{
    int64_t counts[RouteIndexSet::kMaxLevels];
    const int n = RouteIndexSet_Counts(bound, counts);
    s->levels = n;
    for (int level = 0; level < n; ++level) {  // the top word first
        s->words[level] = storage;
        storage += counts[n - 1 - level];
    }
}

// For tests.
inline bool RouteIndexSet_Empty(const RouteIndexSet *s) { return s->words[0][0] == 0; }

// Sets the bit of every level on the way up, whether the word below had
// bits or not: a set bit stays set, and a branch on it is mispredicted often.
// Levels 0: the set's own level count.
template <int Levels>
ROUTE_HEAP_HOT void RouteIndexSet_InsertIn(RouteIndexSet *s, uint32_t index)
{
    const int n = Levels > 0 ? Levels : s->levels;
    for (int level = n - 1; level > 0; --level) {
        s->words[level][index >> 6] |= 1ull << (index & 63);
        index >>= 6;
    }
    s->words[0][0] |= 1ull << index;
}

ROUTE_HEAP_HOT void RouteIndexSet_Insert(RouteIndexSet *s, uint32_t index)
{
    if (s->levels == 3) return RouteIndexSet_InsertIn<3>(s, index);
    if (s->levels == 4) return RouteIndexSet_InsertIn<4>(s, index);
    RouteIndexSet_InsertIn<0>(s, index);
}

// The least index; the set must not be empty.
ROUTE_HEAP_HOT uint32_t RouteIndexSet_Least(const RouteIndexSet *s)
{
    uint32_t index = 0;
    for (int level = 0; level < s->levels; ++level)
        index = (index << 6) | (uint32_t)__builtin_ctzll(s->words[level][index]);
    return index;
}

// Levels 0: the set's own level count.
template <int Levels>
ROUTE_HEAP_HOT uint32_t RouteIndexSet_TakeLeastIn(RouteIndexSet *s)
{
    uint64_t *path[RouteIndexSet::kMaxLevels];
    uint32_t index = 0;
    const int n = Levels > 0 ? Levels : s->levels;
    for (int level = 0; level < n; ++level) {
        uint64_t *word = s->words[level] + index;
        path[level] = word;
        index = (index << 6) | (uint32_t)__builtin_ctzll(*word);
    }
    // Without a branch: a word loses its lowest bit only when the word below
    // it emptied.
    bool emptied = true;
    for (int level = n - 1; level >= 0; --level) {
        const uint64_t word = *path[level];
        const uint64_t rest = emptied ? word & (word - 1) : word;
        *path[level] = rest;
        emptied = rest == 0;
    }
    return index;
}

// Takes the least index out; the set must not be empty. Each word on the
// way down has the path's bit as its lowest, so clearing the lowest bit on
// the way back up, while a word empties, erases it.
ROUTE_HEAP_HOT uint32_t RouteIndexSet_TakeLeast(RouteIndexSet *s)
{
    if (s->levels == 3) return RouteIndexSet_TakeLeastIn<3>(s);
    if (s->levels == 4) return RouteIndexSet_TakeLeastIn<4>(s);
    return RouteIndexSet_TakeLeastIn<0>(s);
}

// For tests.
inline void RouteIndexSet_Erase(RouteIndexSet *s, uint32_t index)
{
    for (int level = s->levels - 1; level >= 0; --level) {
        uint64_t &word = s->words[level][index >> 6];
        word &= ~(1ull << (index & 63));
        if (word != 0) return;
        index >>= 6;
    }
}

// visit(index) for each index, lowest first.
template <typename Visit>
inline void RouteIndexSet_ForEach(const RouteIndexSet *s, Visit visit, int level = 0, uint32_t word = 0)
{
    for (uint64_t bits = s->words[level][word]; bits; bits &= bits - 1) {
        const uint32_t index = (word << 6) | (uint32_t)__builtin_ctzll(bits);
        if (level == s->levels - 1) visit(index);
        else RouteIndexSet_ForEach(s, visit, level + 1, index);
    }
}

// Empties the set, touching only the words that hold bits.
inline void RouteIndexSet_Clear(RouteIndexSet *s, int level = 0, uint32_t word = 0)
{
    uint64_t &w = s->words[level][word];
    if (level < s->levels - 1)
        for (uint64_t bits = w; bits; bits &= bits - 1)
            RouteIndexSet_Clear(s, level + 1, (word << 6) | (uint32_t)__builtin_ctzll(bits));
    w = 0;
}

// The open set of the coarse search: the same order as the heap (least
// cost, then lower index), for costs that mostly rise by small steps, as A*
// with a consistent estimate gives. The indices at the current cost sit in
// an index set (many cells share a cost, and each at most once, since a cell
// comes back only with a lower cost); those up to kRing above it in a ring
// of buckets (unordered lists, put into the set when their turn comes); any
// other key (below the current cost, or far above) in a heap of full keys
// that every pop compares with. So the order is exact for any keys; only the
// speed counts on the small steps.
struct RouteBucketQueue {
    static constexpr int kRing = 256;
    static constexpr int kWords = kRing / 64;
    int32_t cur;                 // the cost of the indices in `now`
    bool fresh;                  // nothing pushed since the clear: the first push sets cur
    int64_t count;               // keys held in all three parts
    int64_t capacity;            // pushes beyond it are dropped, as a full heap drops them
    RouteIndexSet now;
    int64_t nowCount;
    int64_t ringCount;           // keys in the ring's lists
    uint64_t nonEmpty[kWords];   // bit per bucket; a clear bit means an empty list whatever head says
    int32_t head[kRing];         // first node of each bucket's list, -1 none
    uint32_t *nodeIndex;         // list nodes: index and next node
    int32_t *nodeNext;
    int64_t nodeCount, nodeCapacity;
    uint64_t *far;               // (cost << 32 | index) min-heap
    int64_t farCount;
};

inline void RouteBuckets_Clear(RouteBucketQueue *q)
{
    if (q->nowCount > 0) RouteIndexSet_Clear(&q->now);
    q->count = q->nowCount = q->ringCount = q->nodeCount = q->farCount = 0;
    q->fresh = true;
    std::memset(q->nonEmpty, 0, sizeof q->nonEmpty);
}

ROUTE_HEAP_HOT void RouteBuckets_Push(RouteBucketQueue *q, int32_t cost, uint32_t index)
{
    if (q->count >= q->capacity) return;
    ++q->count;
    if (q->fresh) {
        q->cur = cost;
        q->fresh = false;
    }
    const int64_t d = (int64_t)cost - q->cur;
    if (d == 0) {
        RouteIndexSet_Insert(&q->now, index);
        ++q->nowCount;
    } else if (d > 0 && d < RouteBucketQueue::kRing && q->nodeCount < q->nodeCapacity) {
        const int b = cost & (RouteBucketQueue::kRing - 1);
        uint64_t &word = q->nonEmpty[b >> 6];
        const uint64_t bit = 1ull << (b & 63);
        const int32_t node = (int32_t)q->nodeCount++;
        q->nodeIndex[node] = index;
        q->nodeNext[node] = (word & bit) ? q->head[b] : -1;
        q->head[b] = node;
        word |= bit;
        ++q->ringCount;
    } else {
        RouteHeap_Push(q->far, &q->farCount, RouteHeap_Key(cost, (int32_t)index));
    }
}

// Makes the next non-empty bucket the current one; the ring must hold keys
// and `now` must be empty.
inline void RouteBuckets_Advance(RouteBucketQueue *q)
{
    constexpr int R = RouteBucketQueue::kRing, Words = RouteBucketQueue::kWords;
    const int at = q->cur & (R - 1);  // its bucket is empty: keys at cur live in `now`
    int pos = -1;
    for (int k = 0; k <= Words && pos < 0; ++k) {
        const int w = ((at >> 6) + k) % Words;
        uint64_t bits = q->nonEmpty[w];
        if (k == 0) bits &= ~0ull << (at & 63);
        if (k == Words) bits &= ~(~0ull << (at & 63));
        if (bits) pos = w * 64 + __builtin_ctzll(bits);
    }
    q->cur += (pos - at) & (R - 1);
    q->nonEmpty[pos >> 6] &= ~(1ull << (pos & 63));
    int64_t n = 0;
    for (int32_t node = q->head[pos]; node >= 0; node = q->nodeNext[node], ++n)
        RouteIndexSet_Insert(&q->now, q->nodeIndex[node]);
    q->nowCount = n;
    q->ringCount -= n;
}

// The least key (cost << 32 | index); the queue must not be empty.
ROUTE_HEAP_HOT uint64_t RouteBuckets_Pop(RouteBucketQueue *q)
{
    --q->count;
    if (q->nowCount == 0 && q->ringCount > 0) RouteBuckets_Advance(q);
    if (q->nowCount > 0 &&
        (q->farCount == 0 || RouteHeap_Key(q->cur, (int32_t)RouteIndexSet_Least(&q->now)) < q->far[0])) {
        --q->nowCount;
        return RouteHeap_Key(q->cur, (int32_t)RouteIndexSet_TakeLeast(&q->now));
    }
    const uint64_t key = RouteHeap_Pop(q->far, &q->farCount);
    // With the rest empty, the next keys (not below this one, as a
    // consistent estimate gives) start from here.
    if (q->nowCount + q->ringCount == 0) q->cur = (int32_t)(key >> 32);
    return key;
}

// Every index held, in no particular order (a cell may come more than once).
template <typename Visit>
inline void RouteBuckets_ForEach(const RouteBucketQueue *q, Visit visit)
{
    if (q->nowCount > 0) RouteIndexSet_ForEach(&q->now, visit);
    for (int b = 0; b < RouteBucketQueue::kRing; ++b) {
        if (!(q->nonEmpty[b >> 6] >> (b & 63) & 1)) continue;
        for (int32_t node = q->head[b]; node >= 0; node = q->nodeNext[node]) visit((int32_t)q->nodeIndex[node]);
    }
    for (int64_t i = 0; i < q->farCount; ++i) visit((int32_t)(uint32_t)q->far[i]);
}
