// Whether a world's occupancy object bitmap says exactly which cells hold an
// object, and its block bitmap which hold a building or a parked unit, with
// the padding past each row clear; a failure names the first cell that
// differs.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "world/occupancy.h"
#include "world/world.h"

inline ::testing::AssertionResult OccupancyBitsMatchCells(const GameWorld *w)
{
    if (!w->occupancyObjectBits) return ::testing::AssertionFailure() << "no object bitmap";
    if (!w->occupancyBlockBits) return ::testing::AssertionFailure() << "no block bitmap";
    const int W = w->occupancyWidth, H = w->occupancyHeight, pitch = w->occupancyBitsPitch;
    if (pitch * 64 < W + 64) return ::testing::AssertionFailure() << "rows of " << pitch << " words for " << W << " cells";
    for (int z = 0; z < H; ++z)
        for (int x = 0; x < pitch * 64; ++x) {
            const bool bit = w->occupancyObjectBits[(size_t)z * pitch + x / 64] >> (x % 64) & 1;
            const bool blockBit = w->occupancyBlockBits[(size_t)z * pitch + x / 64] >> (x % 64) & 1;
            const OccupancyCell *c = x < W ? &w->occupancyCells[(size_t)z * W + x] : nullptr;
            const bool object = c && c->object != 0;
            const bool blocks = object && (!(c->flags & OCCUPANCY_UNIT) || (c->flags & OCCUPANCY_PARKED));
            if (bit != object)
                return ::testing::AssertionFailure() << "cell (" << x << ", " << z << "): bit " << bit << ", object "
                                                     << object;
            if (blockBit != blocks)
                return ::testing::AssertionFailure() << "cell (" << x << ", " << z << "): block bit " << blockBit
                                                     << ", blocks " << blocks;
        }
    return ::testing::AssertionSuccess();
}
