#include "datakit/route_maps.h"

#include <algorithm>
#include <random>

namespace {

constexpr uint8_t kGround = 60;
constexpr uint8_t kWall = 200;     // a raised cell: both cells around its edge are too steep
constexpr uint8_t kSeabed = 20;
constexpr uint32_t kSeaLevel = 50;

uint16_t FeatureIndex(const KitGeneratedMap &m, const char *name)
{
    for (size_t i = 0; i < m.trq.featureNames.size(); ++i)
        if (m.trq.featureNames[i] == name) return (uint16_t)i;
    return 0xFFFF;
}

void AddFeatureNames(KitGeneratedMap &m)
{
    m.trq.featureNames = {"kit_tree", "kit_rock"};
    // The names a player reads when the pointer rests on them: the maps that
    // place these draw them as a pine and a boulder.
    m.featureDefs.push_back({"kit_tree", {{"description", "Pine"}, {"footprintx", "1"}, {"footprintz", "1"},
                                          {"height", "40"}, {"blocking", "1"}}});
    m.featureDefs.push_back({"kit_rock", {{"description", "Boulder"}, {"footprintx", "2"}, {"footprintz", "2"},
                                          {"height", "20"}, {"blocking", "1"}}});
}

// Gentle ground: a few height units of swell, never steeper than 6 a cell.
void Rolling(KitGeneratedMap &m, uint32_t side)
{
    for (uint32_t z = 0; z < side; ++z)
        for (uint32_t x = 0; x < side; ++x)
            m.trq.heights[(size_t)z * side + x] = (uint8_t)(kGround + ((x / 7 + z / 5) % 4));
}

void OpenField(KitGeneratedMap &m, uint32_t side, std::mt19937 &rng)
{
    Rolling(m, side);
    // A few steep hills: one raised cell each.
    const uint32_t hills = std::max<uint32_t>(1, side * side / 400);
    for (uint32_t i = 0; i < hills; ++i) m.trq.heights[rng() % ((size_t)side * side)] = kWall;
}

// Corridors 6 cells wide between walls of raised cells, carved as a maze.
void CorridorMaze(KitGeneratedMap &m, uint32_t side, std::mt19937 &rng)
{
    const int pitch = 7;
    const int cells = std::max(1, (int)side / pitch);
    std::fill(m.trq.heights.begin(), m.trq.heights.end(), kGround);
    auto wall = [&](int x0, int z0, int x1, int z1) {
        for (int z = std::max(0, z0); z <= std::min((int)side - 1, z1); ++z)
            for (int x = std::max(0, x0); x <= std::min((int)side - 1, x1); ++x) m.trq.heights[(size_t)z * side + x] = kWall;
    };
    // Every wall first, then knock through where the maze goes.
    for (int k = 0; k <= cells; ++k) {
        wall(k * pitch, 0, k * pitch, (int)side - 1);
        wall(0, k * pitch, (int)side - 1, k * pitch);
    }
    std::vector<uint8_t> seen((size_t)cells * cells, 0);
    std::vector<int> stack = {0};
    seen[0] = 1;
    while (!stack.empty()) {
        const int c = stack.back();
        const int cx = c % cells, cz = c / cells;
        int options[4], n = 0;
        const int dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (int d = 0; d < 4; ++d) {
            const int nx = cx + dirs[d][0], nz = cz + dirs[d][1];
            if (nx >= 0 && nz >= 0 && nx < cells && nz < cells && !seen[(size_t)nz * cells + nx]) options[n++] = d;
        }
        if (n == 0) {
            stack.pop_back();
            continue;
        }
        const int d = options[rng() % n];
        const int nx = cx + dirs[d][0], nz = cz + dirs[d][1];
        // The wall between the two maze cells.
        if (dirs[d][0] != 0) {
            const int wx = std::max(cx, nx) * pitch;
            for (int z = cz * pitch + 1; z < (cz + 1) * pitch && z < (int)side; ++z) m.trq.heights[(size_t)z * side + wx] = kGround;
        } else {
            const int wz = std::max(cz, nz) * pitch;
            for (int x = cx * pitch + 1; x < (cx + 1) * pitch && x < (int)side; ++x) m.trq.heights[(size_t)wz * side + x] = kGround;
        }
        seen[(size_t)nz * cells + nx] = 1;
        stack.push_back(nz * cells + nx);
    }
}

// Round islands of dry land in a shallow sea.
void Islands(KitGeneratedMap &m, uint32_t side, std::mt19937 &rng)
{
    m.trq.seaLevel = kSeaLevel;
    std::fill(m.trq.heights.begin(), m.trq.heights.end(), kSeabed);
    const uint32_t count = std::max<uint32_t>(2, side * side / 2500);
    for (uint32_t i = 0; i < count; ++i) {
        const int cx = (int)(rng() % side), cz = (int)(rng() % side);
        const int r = 3 + (int)(rng() % std::max<uint32_t>(1, side / 12));
        for (int z = std::max(0, cz - r); z <= std::min((int)side - 1, cz + r); ++z)
            for (int x = std::max(0, cx - r); x <= std::min((int)side - 1, cx + r); ++x)
                if ((x - cx) * (x - cx) + (z - cz) * (z - cz) <= r * r) m.trq.heights[(size_t)z * side + x] = kGround;
    }
}

void Forest(KitGeneratedMap &m, uint32_t side, std::mt19937 &rng)
{
    Rolling(m, side);
    const uint16_t tree = FeatureIndex(m, "kit_tree"), rock = FeatureIndex(m, "kit_rock");
    // Clumps of trees with clearings between them, and scattered rocks.
    for (uint32_t z = 0; z < side; ++z)
        for (uint32_t x = 0; x < side; ++x) {
            const bool clump = ((x / 16) * 7 + (z / 16) * 3) % 5 == 0;
            const uint32_t r = rng() % 100;
            uint16_t &f = m.trq.featureLayer[(size_t)z * side + x];
            if (clump && r < 25) f = tree;
            else if (!clump && r < 1 && x + 1 < side && z + 1 < side) f = rock;
        }
}

void GatedBase(KitGeneratedMap &m, uint32_t side, std::mt19937 &rng)
{
    Rolling(m, side);
    // Rows of 4 x 4 buildings two cells apart around the middle, each with a
    // gate on one side; some solid.
    const int span = std::min<int>((int)side - 4, 96);
    const int x0 = ((int)side - span) / 2, z0 = x0;
    static const char *kYards[] = {"oooo oooo oooo oooo", "occo occo oooo oooo", "oooo oooc oooc oooo", "oOOo oOOo oooo oooo"};
    for (int z = z0; z + 4 <= z0 + span; z += 6)
        for (int x = x0; x + 4 <= x0 + span; x += 6) {
            const int kind = (int)(rng() % 4);
            m.buildings.push_back({x, z, 4, 4, kYards[kind], kind == 1 || kind == 2 ? 1 : 0});
        }
}

}  // namespace

KitGeneratedMap KitMap_Generate(KitMapKind kind, uint32_t side, uint32_t seed)
{
    side = std::clamp<uint32_t>(side, 8, 8192);
    KitGeneratedMap m;
    m.trq.width = m.trq.height = side;
    m.trq.heights.assign((size_t)side * side, kGround);
    m.trq.featureLayer.assign((size_t)side * side, 0xFFFF);
    AddFeatureNames(m);
    std::mt19937 rng(seed);
    switch (kind) {
    case KitMapKind::OpenField: OpenField(m, side, rng); break;
    case KitMapKind::CorridorMaze: CorridorMaze(m, side, rng); break;
    case KitMapKind::Islands: Islands(m, side, rng); break;
    case KitMapKind::Forest: Forest(m, side, rng); break;
    case KitMapKind::GatedBase: GatedBase(m, side, rng); break;
    }
    return m;
}

const char *KitMap_KindName(KitMapKind kind)
{
    switch (kind) {
    case KitMapKind::OpenField: return "open field";
    case KitMapKind::CorridorMaze: return "corridor maze";
    case KitMapKind::Islands: return "islands";
    case KitMapKind::Forest: return "forest";
    case KitMapKind::GatedBase: return "gated base";
    }
    return "?";
}
