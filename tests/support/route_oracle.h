// Test helper: a plain Dijkstra over the coarse graph of a route layer, the
// brute-force oracle of the route search and the goal fields. It reads the
// layer's free placements (Route_CellMask) and costs (Route_CellCost) and
// applies the usable reading and the move rules written out again here, so
// that a slip in the search's own rules shows as a different optimum.
#pragma once
#include <cstdint>
#include <queue>
#include <utility>
#include <vector>

#include "world/route_layers.h"
#include "world/route_search.h"

struct RouteOracle {
    int width = 0, height = 0;
    std::vector<int> mask;   // usable
    std::vector<int> cost;
    static constexpr int kNone = 0x7FFFFFFF;

    // The graph as the context sees it (occupancy counting unless ignored).
    // goalCell >= 0 with goalWithoutOccupancy: that cell's mask is read
    // without occupancy, as a goal that may be occupied is.
    RouteOracle(const RouteSearchContext &ctx, bool ignoreOccupancy, int goalCell = -1, bool goalWithoutOccupancy = false)
        : width(ctx.coarseWidth), height(ctx.coarseHeight)
    {
        mask.resize((size_t)width * height);
        cost.resize(mask.size());
        for (int z = 0; z < height; ++z)
            for (int x = 0; x < width; ++x) {
                const int c = z * width + x;
                const bool occupancy = !ignoreOccupancy && !(c == goalCell && goalWithoutOccupancy);
                mask[c] = Usable(Route_CellMask(&ctx.view, x, z, occupancy ? 1 : 0));
                cost[c] = Route_CellCost(&ctx.view, x, z);
            }
    }

    static int Usable(int m) { return m == 9 ? 1 : m == 6 ? 2 : m; }
    static bool Has(int m, int p) { return (m >> p) & 1; }

    int At(int x, int z) const { return x < 0 || z < 0 || x >= width || z >= height ? 0 : mask[(size_t)z * width + x]; }

    // The move rules between placements, as the layers define them.
    bool Step(int cx, int cz, int dx, int dz, bool escape) const
    {
        const int A = At(cx, cz), B = At(cx + dx, cz + dz);
        if (!B) return false;
        if (dx && dz) {
            const int s1 = At(cx + dx, cz), s2 = At(cx, cz + dz);
            if (!s1 || !s2) return false;
            if (escape) return true;
            const int a = (dx < 0) | ((dz < 0) << 1), b = (dx > 0) | ((dz > 0) << 1);
            return Has(A, a) && Has(B, b) && Has(s1, (dx > 0) | ((dz < 0) << 1)) && Has(s2, (dx < 0) | ((dz > 0) << 1));
        }
        if (escape) return true;
        static const int pairs[4][2][2] = {{{0, 1}, {2, 3}}, {{1, 0}, {3, 2}}, {{0, 2}, {1, 3}}, {{2, 0}, {3, 1}}};
        const int k = dx > 0 ? 0 : dx < 0 ? 1 : dz > 0 ? 2 : 3;
        for (const auto &p : pairs[k])
            if (Has(A, p[0]) && Has(B, p[1])) return true;
        return false;
    }

    // Least cost from any seed (cell, g) to every cell; escapeCell may leave
    // without the placement rules when its own mask is empty.
    std::vector<int> Run(const std::vector<std::pair<int, int>> &seeds, int escapeCell = -1) const
    {
        std::vector<int> dist(mask.size(), kNone);
        using Item = std::pair<int, int>;
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
        for (const auto &s : seeds)
            if (s.second < dist[s.first]) {
                dist[s.first] = s.second;
                open.push({s.second, s.first});
            }
        static const int dirs[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
        while (!open.empty()) {
            const auto [d, c] = open.top();
            open.pop();
            if (d != dist[c]) continue;
            const int cx = c % width, cz = c / width;
            const bool escape = c == escapeCell && mask[c] == 0;
            if (!mask[c] && !escape) continue;
            for (const auto &dir : dirs) {
                if (!Step(cx, cz, dir[0], dir[1], escape)) continue;
                const int b = (cz + dir[1]) * width + cx + dir[0];
                const int nd = d + (dir[0] && dir[1] ? 14 : 10) + cost[c] + cost[b];
                if (nd < dist[b]) {
                    dist[b] = nd;
                    open.push({nd, b});
                }
            }
        }
        return dist;
    }
};
