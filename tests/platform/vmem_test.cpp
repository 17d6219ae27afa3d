#include "platform/vmem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Blocks of every size class come back aligned, zeroed and writable to
// their last byte; nothing is handed out for nothing.
TEST(VMem, LargeBlocksAreAlignedZeroedAndWholeToTheirEnd)
{
    EXPECT_EQ(Platform_MapLarge(0), nullptr);
    for (size_t size : {size_t(1), PLATFORM_LARGE_PAGE - 1, PLATFORM_LARGE_PAGE, PLATFORM_LARGE_PAGE + 1,
                        5 * PLATFORM_LARGE_PAGE + 123}) {
        SCOPED_TRACE(size);
        auto *block = static_cast<unsigned char *>(Platform_MapLarge(size));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % PLATFORM_LARGE_PAGE, 0u);
        EXPECT_EQ(block[0], 0);
        EXPECT_EQ(block[size / 2], 0);
        EXPECT_EQ(block[size - 1], 0);
        std::memset(block, 0xA5, size);
        EXPECT_EQ(block[size - 1], 0xA5);
        Platform_UnmapLarge(block, size);
    }
}

}  // namespace
