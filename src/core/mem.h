// The program's allocator: every heap block of our own code comes from here.
// A header in front of each block catches wrong and repeated frees at once,
// and running totals under one lock let a report show memory use.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t MEM_MAGIC_LIVE = 0xA110C5EDu;
constexpr uint32_t MEM_MAGIC_FREED = 0xDEAD10CCu;
constexpr size_t MEM_MAX_SIZE = size_t(1) << 31;

// Bytes in front of every block; the header takes the last 16 of them (the
// allocator's source says why).
constexpr size_t MEM_PREFIX_SIZE = 48;

// Sits in the 16 bytes directly in front of every block.
struct MemHeader {
    uint32_t magic;  // MEM_MAGIC_LIVE while live, MEM_MAGIC_FREED once freed
    uint32_t size;   // the size the caller asked for
    uint32_t pad[2];
};
static_assert(sizeof(MemHeader) == 16);

struct MemStats {
    uint32_t allocations;    // made since start
    uint32_t liveBlocks;
    uint32_t peakLiveBlocks;
    uint32_t bytesEver;      // wraps at 2^32
    uint32_t liveBytes;
    uint32_t peakLiveBytes;
};

extern MemStats g_MemStats;

void Mem_Init(void);
void *Mem_Alloc(size_t size);
void *Mem_AllocTagged(const char *tag, size_t size);  // for tests
void *Mem_Calloc(size_t count, size_t size);
void *Mem_Realloc(void *block, size_t size);
char *Mem_Strdup(const char *text);
void Mem_Free(void *block);
void Mem_GetStats(MemStats *out);

// The capacity an array must grow to for at least `needed` elements of
// elemSize bytes: doubled, from `first` when it is 0, until they fit (at most
// INT32_MAX elements). -1 when that cannot hold them or passes MEM_MAX_SIZE bytes.
int64_t Mem_GrowCapacity(int64_t capacity, int64_t needed, int64_t first, size_t elemSize);

// Grows a Mem_ array so that it holds at least `needed` elements (see
// Mem_GrowCapacity). 0, or -1 with the array and its capacity unchanged.
template <typename T, typename N>
int Mem_Grow(T *&items, N &capacity, int64_t needed, int64_t first)
{
    if (needed <= int64_t(capacity)) return 0;
    const int64_t grown = Mem_GrowCapacity(int64_t(capacity), needed, first, sizeof(T));
    if (grown < 0) return -1;
    void *block = Mem_Realloc(items, size_t(grown) * sizeof(T));
    if (!block) return -1;
    items = static_cast<T *>(block);
    capacity = N(grown);
    return 0;
}

// Frees the block when it is not NULL.
void Mem_FreeIfSet(void *block);
// Frees the data block held in the record's first field (a pointer), then the record.
void Mem_FreeWithData(void *record);
