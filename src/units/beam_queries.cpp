// What the 3D view asks of beams.
#include "units/projectiles.h"

int Projectiles_GetBeamFade(int first, int last)
{
    // The inclusive count is halved, rounding down: first 0 and last 4 make five, half of that is
    // 2, and 108 results.
    switch ((last - first + 1) / 2) {
    case 1: return 84;
    case 2: return 108;
    case 3: return 169;
    default: return 256;
    }
}

float Projectiles_GetDrawHeight(const Projectile *p)
{
    if (!p) return 0.0f;
    const float base = float(p->spawnGround) + 12.0f;
    return p->height > base ? p->height : base;
}
