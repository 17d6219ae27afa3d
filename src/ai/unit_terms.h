// Small terms the computer player's files share: what a definition is, the
// squared distance in 64 bits and the eight directions of the ring searches
// (east first, then counter-clockwise).
#pragma once
#include <cstdint>

#include "units/unit_defs.h"
#include "units/unit_table.h"

namespace aiterms {

inline int IsMobile(const UnitDef *d) { return d && d->maxvelocity > 0; }
inline int IsBuilder(const UnitDef *d) { return d && (d->capabilities & UNITCAP_BUILD); }
inline const UnitDef *DefOf(const Unit &u) { return Units_GetDef(u.defIndex); }
inline int64_t SqDist(int64_t x1, int64_t z1, int64_t x2, int64_t z2)
{
    const int64_t dx = x2 - x1, dz = z2 - z1;
    return dx * dx + dz * dz;
}
constexpr int kRingDirs[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

}  // namespace aiterms
