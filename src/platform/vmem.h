// Large blocks straight from the system, in 2 MiB pages where it gives them.
// The route search reads its grids (several megabytes each) at scattered
// places; with 4 KiB pages most of those reads also walk the page tables.
#pragma once
#include <cstddef>

constexpr size_t PLATFORM_LARGE_PAGE = size_t(2) << 20;

// Whether the address checker watches this build's heap: pools of large
// pages would hide block ends and frees from it, so they stay on its heap.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool PLATFORM_ADDRESS_CHECKED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool PLATFORM_ADDRESS_CHECKED = true;
#else
constexpr bool PLATFORM_ADDRESS_CHECKED = false;
#endif
#else
constexpr bool PLATFORM_ADDRESS_CHECKED = false;
#endif

// A zeroed block of at least size bytes, aligned to PLATFORM_LARGE_PAGE, or
// NULL (size 0, or the system refused).
void *Platform_MapLarge(size_t size);
// Gives back a block of Platform_MapLarge, with the size asked for.
void Platform_UnmapLarge(void *block, size_t size);
