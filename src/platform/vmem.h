// Large blocks straight from the system, in 2 MiB pages where it gives them.
// The route search reads its grids (several megabytes each) at scattered
// places; with 4 KiB pages most of those reads also walk the page tables.
#pragma once
#include <cstddef>

constexpr size_t PLATFORM_LARGE_PAGE = size_t(2) << 20;

// A zeroed block of at least size bytes, aligned to PLATFORM_LARGE_PAGE, or
// NULL (size 0, or the system refused).
void *Platform_MapLarge(size_t size);
// Gives back a block of Platform_MapLarge, with the size asked for.
void Platform_UnmapLarge(void *block, size_t size);
