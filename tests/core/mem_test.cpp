#include "core/mem.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/child.h"

namespace {

TEST(Mem, StatisticsAfterTwoAllocsAndOneFree) {
    memset(&g_MemStats, 0, sizeof g_MemStats);
    void *a = Mem_Alloc(10);
    void *b = Mem_Alloc(20);
    ASSERT_TRUE(a && b);
    Mem_Free(a);
    MemStats s;
    Mem_GetStats(&s);
    EXPECT_EQ(s.allocations, 2u);
    EXPECT_EQ(s.liveBlocks, 1u);
    EXPECT_EQ(s.peakLiveBlocks, 2u);
    EXPECT_EQ(s.bytesEver, 30u);
    EXPECT_EQ(s.liveBytes, 20u);
    EXPECT_EQ(s.peakLiveBytes, 30u);
    Mem_Free(b);
    Mem_GetStats(&s);
    EXPECT_EQ(s.liveBlocks, 0u);
    EXPECT_EQ(s.liveBytes, 0u);
    Mem_GetStats(nullptr);
}

TEST(Mem, RefusedSizesLeaveStatisticsAlone) {
    MemStats before, after;
    Mem_GetStats(&before);
    EXPECT_EQ(Mem_Alloc(0), nullptr);
    EXPECT_EQ(Mem_Alloc(MEM_MAX_SIZE + 1), nullptr);
    EXPECT_EQ(Mem_Calloc(size_t(1) << 33, size_t(1) << 31), nullptr);  // 2^64 overflows
    EXPECT_EQ(Mem_Calloc(0, 5), nullptr);
    EXPECT_EQ(Mem_Calloc(5, 0), nullptr);
    Mem_GetStats(&after);
    EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);
}

TEST(Mem, LargestSizeIsAttempted) {
#ifdef QV_SANITIZE
    GTEST_SKIP() << "a 2 GiB block is too heavy under the sanitizers";
#else
    MemStats before, after;
    Mem_GetStats(&before);
    void *p = Mem_Alloc(MEM_MAX_SIZE);
    Mem_GetStats(&after);
    if (p) {
        EXPECT_EQ(after.allocations, before.allocations + 1);
        EXPECT_EQ(after.liveBytes, before.liveBytes + uint32_t(MEM_MAX_SIZE));
        Mem_Free(p);
    }
#endif
}

TEST(Mem, BlocksAreAlignedAndCarryTheirHeader) {
    for (size_t size : {1, 15, 16, 17, 1000, 100000}) {
        void *p = Mem_Alloc(size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        const MemHeader *h = static_cast<const MemHeader *>(p) - 1;
        EXPECT_EQ(h->magic, MEM_MAGIC_LIVE);
        EXPECT_EQ(h->size, size);
        memset(p, 0xAB, size);
        Mem_Free(p);
    }
    void *tagged = Mem_AllocTagged("test", 8);
    ASSERT_NE(tagged, nullptr);
    Mem_Free(tagged);
}

TEST(Mem, CallocZeroes) {
    unsigned char *p = static_cast<unsigned char *>(Mem_Calloc(3, 40));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 120; ++i) EXPECT_EQ(p[i], 0);
    EXPECT_EQ((static_cast<MemHeader *>(static_cast<void *>(p)) - 1)->size, 120u);
    Mem_Free(p);
}

TEST(Mem, ReallocCopiesTheSmallerSize) {
    char *a = static_cast<char *>(Mem_Alloc(10));
    memcpy(a, "0123456789", 10);
    char *b = static_cast<char *>(Mem_Realloc(a, 4));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(memcmp(b, "0123", 4), 0);
    EXPECT_EQ((reinterpret_cast<MemHeader *>(b) - 1)->size, 4u);
    char *c = static_cast<char *>(Mem_Alloc(10));
    memcpy(c, "abcdefghij", 10);
    char *d = static_cast<char *>(Mem_Realloc(c, 100));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(memcmp(d, "abcdefghij", 10), 0);
    Mem_Free(b);
    // NULL behaves as an allocation, size 0 frees.
    MemStats before, after;
    Mem_GetStats(&before);
    void *e = Mem_Realloc(nullptr, 8);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Mem_Realloc(e, 0), nullptr);
    EXPECT_EQ(Mem_Realloc(d, MEM_MAX_SIZE + 1), nullptr);  // failure keeps the old block
    EXPECT_EQ(memcmp(d, "abcdefghij", 10), 0);
    Mem_Free(d);
    Mem_GetStats(&after);
    EXPECT_EQ(after.liveBlocks + 1, before.liveBlocks);
}

struct GrowCase {
    int64_t capacity, needed, first;
    size_t elemSize;
    int64_t want;
};

TEST(Mem, GrowCapacityDoublesWithinTheLimits) {
    const GrowCase cases[] = {
        {0, 1, 16, 4, 16},                     // an empty array starts at first
        {0, 40, 16, 4, 64},                    // ... and doubles from there
        {16, 17, 99, 4, 32},                   // a filled one doubles itself
        {8, 100, 16, 1, 128},                  // as often as needed
        {0, 1, 0, 1, 1},                       // no first: from 1
        {1 << 30, (1 << 30) + 1, 16, 1, INT32_MAX},  // the last doubling stops at INT32_MAX
        {16, int64_t(INT32_MAX) + 1, 16, 1, -1},     // more elements than that
        {16, 1 << 20, 16, 4096, -1},           // more bytes than MEM_MAX_SIZE
        {16, 17, 16, 0, -1},
    };
    for (const GrowCase &c : cases)
        EXPECT_EQ(Mem_GrowCapacity(c.capacity, c.needed, c.first, c.elemSize), c.want)
            << c.capacity << " for " << c.needed << " of " << c.elemSize;
}

TEST(Mem, GrowKeepsTheContentsAndLeavesAFailureUnchanged) {
    int32_t *items = nullptr;
    uint32_t capacity = 0;
    ASSERT_EQ(Mem_Grow(items, capacity, 3, 4), 0);
    EXPECT_EQ(capacity, 4u);
    for (int i = 0; i < 4; ++i) items[i] = i * 7;
    int32_t *before = items;
    EXPECT_EQ(Mem_Grow(items, capacity, 4, 4), 0) << "room already";
    EXPECT_EQ(items, before);
    ASSERT_EQ(Mem_Grow(items, capacity, 5, 4), 0);
    EXPECT_EQ(capacity, 8u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(items[i], i * 7);
    before = items;
    EXPECT_EQ(Mem_Grow(items, capacity, int64_t(1) << 31, 4), -1);
    EXPECT_EQ(items, before);
    EXPECT_EQ(capacity, 8u);
    Mem_Free(items);
}

TEST(Mem, StrdupAndHelpers) {
    EXPECT_EQ(Mem_Strdup(nullptr), nullptr);
    char *s = Mem_Strdup("velgard");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "velgard");
    EXPECT_EQ((reinterpret_cast<MemHeader *>(s) - 1)->size, 8u);
    Mem_FreeIfSet(s);
    Mem_FreeIfSet(nullptr);
    Mem_Free(nullptr);

    struct Record {
        void *data;
        int length;
    };
    MemStats before, after;
    Mem_GetStats(&before);
    Record *r = static_cast<Record *>(Mem_Calloc(1, sizeof(Record)));
    r->data = Mem_Alloc(64);
    Mem_FreeWithData(r);
    Record *empty = static_cast<Record *>(Mem_Calloc(1, sizeof(Record)));
    Mem_FreeWithData(empty);
    Mem_FreeWithData(nullptr);
    Mem_GetStats(&after);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    EXPECT_EQ(after.allocations, before.allocations + 3);
}

TEST(Mem, ThreadsKeepTheCountersExact) {
    MemStats before, after;
    Mem_GetStats(&before);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 5000; ++i) Mem_Free(Mem_Alloc(size_t(1 + i % 300)));
        });
    for (auto &t : threads) t.join();
    Mem_GetStats(&after);
    EXPECT_EQ(after.allocations, before.allocations + 20000);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    EXPECT_EQ(after.liveBytes, before.liveBytes);
}

// A fake block whose "header" lies inside a buffer we own, so the check reads
// only valid memory (also under the sanitizers).
alignas(16) unsigned char g_fake[64];

TEST(Mem, ForeignFreeIsCaught) {
    memset(g_fake, 0, sizeof g_fake);
    uint32_t magic = 0x12345678;
    memcpy(g_fake + 16, &magic, 4);
    ChildResult r = RunInChild([] { Mem_Free(g_fake + 32); });
    EXPECT_EQ(r.signal, SIGTRAP);
    EXPECT_NE(r.err.find("[vgr_mem] free of non-vgr-allocated or corrupted pointer 0x"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(magic=0x12345678)\n"), std::string::npos) << r.err;

    ChildResult re = RunInChild([] { Mem_Realloc(g_fake + 32, 10); });
    EXPECT_EQ(re.signal, SIGTRAP);
    EXPECT_NE(re.err.find("[vgr_mem] realloc on invalid pointer 0x"), std::string::npos) << re.err;
    EXPECT_NE(re.err.find("(magic=0x12345678)\n"), std::string::npos) << re.err;
}

// The sizes of a second free, from glibc's per-thread cache through its small
// and large bins up to just below the size it serves by mmap.
constexpr size_t kHeapSizes[] = {1, 24, 500, 1024, 1100, 3000, 70000, 120000};

TEST(Mem, DoubleFreeIsRecognisedAtEverySize) {
    for (size_t size : kHeapSizes) {
        ChildResult r = RunInChild([size] {
            // Live blocks on both sides keep the freed one from merging with
            // a free neighbour or into the heap top, where nothing would be
            // written over its start.
            void *before = Mem_Alloc(size);
            void *p = Mem_Alloc(size);
            void *after = Mem_Alloc(size);
            Mem_Free(p);
            Mem_Free(p);
            Mem_Free(before);
            Mem_Free(after);
        });
        EXPECT_EQ(r.signal, SIGTRAP) << size;
        EXPECT_NE(r.err.find("[vgr_mem] double-free detected at 0x"), std::string::npos) << size << ": " << r.err;
    }
}

}  // namespace

// glibc's own allocator, under the one the address checker puts in its place.
extern "C" void *__libc_malloc(size_t size);
extern "C" void __libc_free(void *block);

namespace {

// What the placement of the header relies on, checked against glibc itself
// (also where the sanitizers replace malloc): freeing a chunk leaves the
// bytes where a header lies as they were.
TEST(Mem, GlibcLeavesTheHeaderBytesOfAFreedChunkAlone) {
    for (size_t size : kHeapSizes) {
        ChildResult r = RunInChild([size] {
            void *before = __libc_malloc(size + MEM_PREFIX_SIZE);
            auto *chunk = static_cast<unsigned char *>(__libc_malloc(size + MEM_PREFIX_SIZE));
            void *after = __libc_malloc(size + MEM_PREFIX_SIZE);
            unsigned char *header = chunk + MEM_PREFIX_SIZE - sizeof(MemHeader);
            memset(header, 0x5A, sizeof(MemHeader));
            __libc_free(chunk);
            for (size_t i = 0; i < sizeof(MemHeader); i++)
                if (header[i] != 0x5A) _exit(1);
            __libc_free(before);
            __libc_free(after);
        });
        EXPECT_TRUE(r.exited && r.exitCode == 0) << size;
    }
}


}  // namespace
