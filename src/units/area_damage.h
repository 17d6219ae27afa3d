// Area damage and impacts: the units within half an impact's area of effect
// take damage falling off toward its edge (or its status effect), features
// around it are damaged or set alight, and the screen shakes. Units are
// visited in slot order and distances are integers.
#pragma once

struct Projectile;
struct Unit;

// Whole distance from the point at that height to the unit's body box (0
// inside): the integer square root of the 64-bit sum of squares.
int Units_DistanceToBody(const Unit *unit, int x, int z, float height);
// Features around an impact; hitSlot is the unit hit directly, or -1.
void Projectiles_DamageFeaturesAt(const Projectile *p, int hitSlot);
