#include "core/mem.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

#include "platform/vmem.h"

// Each block is a 48-byte prefix, then the caller's bytes. The header lives in
// the last 16 bytes of the prefix: once a chunk is freed, glibc writes its
// list pointers into the chunk's first 32 bytes (its cache and bin links,
// and for large chunks the size-sorted links too), and a header there would
// lose the freed magic that recognises a double free. So a second free is
// recognised at every size glibc serves from its heaps. Blocks that glibc
// serves by mmap (from 128 KiB, a threshold that grows with use to at most
// 32 MiB) are unmapped when freed: a second free of one reads unmapped
// memory and ends through the crash report as a segmentation fault; so does
// a second free of a block from 2 MiB on (below).
// Blocks from 2 MiB on come straight from the system in 2 MiB pages (see
// platform/vmem.h), marked in the header's first pad word; under the address
// checker they stay on its heap, where it watches their ends.
namespace {

constexpr bool kMapLarge = !PLATFORM_ADDRESS_CHECKED;
constexpr uint32_t kMappedMark = 0x4C415247u;  // "LARG"

constexpr size_t kPrefix = MEM_PREFIX_SIZE;
static_assert(kPrefix % 16 == 0 && kPrefix >= 32 + sizeof(MemHeader));

pthread_mutex_t g_memLock = PTHREAD_MUTEX_INITIALIZER;

MemHeader *HeaderOf(void *block) { return reinterpret_cast<MemHeader *>(static_cast<char *>(block) - sizeof(MemHeader)); }

void *ChunkOf(void *block) { return static_cast<char *>(block) - kPrefix; }

// Stops right here with a breakpoint trap, so the crash report's first frame
// is the allocator call that found the bad block.
#if defined(__x86_64__) || defined(__i386__)
#define MEM_BREAKPOINT() __asm__ volatile("int3" ::: "memory")
#else
#define MEM_BREAKPOINT() raise(SIGTRAP)
#endif

}  // namespace

MemStats g_MemStats;

void Mem_Init(void) {
    // The lock is statically initialised; nothing left to create.
}

void *Mem_Alloc(size_t size) {
    if (size == 0 || size > MEM_MAX_SIZE) return nullptr;
    const bool mapped = kMapLarge && size + kPrefix >= PLATFORM_LARGE_PAGE;
    void *chunk = mapped ? Platform_MapLarge(size + kPrefix) : nullptr;
    if (mapped && !chunk) return nullptr;
    pthread_mutex_lock(&g_memLock);
    if (!mapped && posix_memalign(&chunk, 16, size + kPrefix) != 0) chunk = nullptr;
    if (!chunk) {
        pthread_mutex_unlock(&g_memLock);
        return nullptr;
    }
    void *block = static_cast<char *>(chunk) + kPrefix;
    MemHeader *h = HeaderOf(block);
    h->magic = MEM_MAGIC_LIVE;
    h->size = uint32_t(size);
    h->pad[0] = mapped ? kMappedMark : 0;
    h->pad[1] = 0;
    MemStats &s = g_MemStats;
    s.allocations += 1;
    s.liveBlocks += 1;
    if (s.liveBlocks > s.peakLiveBlocks) s.peakLiveBlocks = s.liveBlocks;
    s.bytesEver += uint32_t(size);
    s.liveBytes += uint32_t(size);
    if (s.liveBytes > s.peakLiveBytes) s.peakLiveBytes = s.liveBytes;
    pthread_mutex_unlock(&g_memLock);
    return block;
}

void *Mem_AllocTagged(const char *tag, size_t size) {
    (void)tag;
    return Mem_Alloc(size);
}

void *Mem_Calloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    size_t total = count * size;
    if (total == 0) return nullptr;
    void *block = Mem_Alloc(total);
    if (block) memset(block, 0, total);
    return block;
}

// Reads a header's magic. A repeated free reads the header of a freed block
// on purpose; the address checker would report that read instead of letting
// the free report the fault itself.
__attribute__((no_sanitize_address)) static uint32_t MagicOf(const MemHeader *h) {
    return *static_cast<const volatile uint32_t *>(&h->magic);
}

void Mem_Free(void *block) {
    if (!block) return;
    MemHeader *h = HeaderOf(block);
    uint32_t magic = MagicOf(h);
    if (magic == MEM_MAGIC_LIVE) {
        pthread_mutex_lock(&g_memLock);
        MemStats &s = g_MemStats;
        if (s.liveBlocks > 0) s.liveBlocks -= 1;
        if (s.liveBytes >= h->size) s.liveBytes -= h->size;
        h->magic = MEM_MAGIC_FREED;
        const bool mapped = h->pad[0] == kMappedMark;
        const size_t size = h->size;
        if (!mapped) free(ChunkOf(block));
        pthread_mutex_unlock(&g_memLock);
        if (mapped) Platform_UnmapLarge(ChunkOf(block), size + kPrefix);
        return;
    }
    if (magic == MEM_MAGIC_FREED) {
        fprintf(stderr, "[vgr_mem] double-free detected at %p\n", block);
    } else {
        fprintf(stderr, "[vgr_mem] free of non-vgr-allocated or corrupted pointer %p (magic=0x%08x)\n", block, magic);
    }
    fflush(stderr);
    MEM_BREAKPOINT();
}

void *Mem_Realloc(void *block, size_t size) {
    if (!block) return Mem_Alloc(size);
    if (size == 0) {
        Mem_Free(block);
        return nullptr;
    }
    MemHeader *h = HeaderOf(block);
    uint32_t magic = MagicOf(h);
    if (magic != MEM_MAGIC_LIVE) {
        fprintf(stderr, "[vgr_mem] realloc on invalid pointer %p (magic=0x%08x)\n", block, magic);
        fflush(stderr);
        MEM_BREAKPOINT();
        return nullptr;
    }
    void *fresh = Mem_Alloc(size);
    if (!fresh) return nullptr;
    size_t keep = h->size < size ? h->size : size;
    memcpy(fresh, block, keep);
    Mem_Free(block);
    return fresh;
}

int64_t Mem_GrowCapacity(int64_t capacity, int64_t needed, int64_t first, size_t elemSize) {
    if (elemSize == 0 || needed > INT32_MAX) return -1;
    int64_t grown = capacity > 0 ? capacity : (first > 0 ? first : 1);
    while (grown < needed) grown *= 2;  // stays below 2^32: needed is at most INT32_MAX
    if (grown > INT32_MAX) grown = INT32_MAX;
    if (uint64_t(grown) > MEM_MAX_SIZE / elemSize) return -1;
    return grown;
}

char *Mem_Strdup(const char *text) {
    if (!text) return nullptr;
    size_t n = strlen(text) + 1;
    char *copy = static_cast<char *>(Mem_Alloc(n));
    if (copy) memcpy(copy, text, n);
    return copy;
}

void Mem_GetStats(MemStats *out) {
    if (!out) return;
    pthread_mutex_lock(&g_memLock);
    *out = g_MemStats;
    pthread_mutex_unlock(&g_memLock);
}

void Mem_FreeIfSet(void *block) {
    if (block) Mem_Free(block);
}

void Mem_FreeWithData(void *record) {
    if (!record) return;
    void *data = *static_cast<void **>(record);
    Mem_FreeIfSet(data);
    Mem_Free(record);
}
