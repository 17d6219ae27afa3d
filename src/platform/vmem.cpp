#include "platform/vmem.h"

#include <cstdint>
#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#define QV_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_LEAK_CHECKER 1
#endif
#endif
#ifdef QV_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace {

size_t RoundUp(size_t size) { return (size + PLATFORM_LARGE_PAGE - 1) & ~(PLATFORM_LARGE_PAGE - 1); }

}  // namespace

void *Platform_MapLarge(size_t size)
{
    if (size == 0 || size > SIZE_MAX - 2 * PLATFORM_LARGE_PAGE) return nullptr;
    const size_t length = RoundUp(size);
    // One large page more than needed, so that an aligned start lies inside;
    // the ends beyond it go back at once.
    const size_t span = length + PLATFORM_LARGE_PAGE;
    void *raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = uintptr_t(raw), aligned = (start + PLATFORM_LARGE_PAGE - 1) & ~(PLATFORM_LARGE_PAGE - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t end = start + span, used = aligned + length;
    if (end > used) munmap(reinterpret_cast<void *>(used), end - used);
#ifdef MADV_HUGEPAGE
    // Before any page is touched, so that the first touch of each 2 MiB
    // takes a large page; refused where the system has none: small pages.
    madvise(reinterpret_cast<void *>(aligned), length, MADV_HUGEPAGE);
#endif
#ifdef QV_LEAK_CHECKER
    // The leak checker does not look into mappings of our own: without this,
    // whatever only such a block points to would read as leaked.
    __lsan_register_root_region(reinterpret_cast<void *>(aligned), length);
#endif
    return reinterpret_cast<void *>(aligned);
}

void Platform_UnmapLarge(void *block, size_t size)
{
    if (!block || !size) return;
#ifdef QV_LEAK_CHECKER
    __lsan_unregister_root_region(block, RoundUp(size));
#endif
    munmap(block, RoundUp(size));
}
