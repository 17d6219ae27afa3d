// A small battle world for the 3D view's tests: a terrain grid of 32-unit
// blocks over a flat height grid, with no units or features.
#pragma once
#include <memory>
#include <vector>

#include "world/terrain.h"
#include "world/world.h"

// A world of blocks x rows 32-unit blocks with flat height h, every block of
// chunk 0 unless a chunk function is given.
struct FakeWorld {
    std::unique_ptr<GameWorld> world = std::make_unique<GameWorld>();
    TerrainGrid grid{};
    std::vector<TerrainBlock> blocks;
    std::vector<TerrainChunk> chunks;
    std::vector<uint8_t> heights;

    FakeWorld(int columns, int rows, int chunkCount = 1, int (*chunkOf)(int c, int r) = nullptr, uint8_t h = 10)
    {
        blocks.resize(size_t(columns) * rows);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                blocks[size_t(r) * columns + c] = {uint16_t(chunkOf ? chunkOf(c, r) : 0), uint8_t(c % 16), uint8_t(r % 16)};
        chunks.resize(size_t(chunkCount));
        for (int i = 0; i < chunkCount; ++i) chunks[size_t(i)] = {uint32_t(0x1000 + i), 0, 0, nullptr};
        grid = {columns, rows, blocks.data(), chunkCount, chunks.data()};
        heights.assign(size_t(2 * columns + 1) * (2 * rows + 1), h);
        GameWorld &w = *world;
        w.ready = 1;
        w.terrainGrid = &grid;
        w.terrainMap.cornerHeights = heights.data();
        w.terrainMap.cornerWidth = 2 * columns + 1;
        w.terrainMap.cornerHeight = 2 * rows + 1;
        w.mapWidth = 32 * columns;
        w.mapHeight = 32 * rows;
        w.viewWidth = 640;
        w.viewHeight = 480;
    }
    GameWorld *operator->() { return world.get(); }
    GameWorld *get() { return world.get(); }
};

