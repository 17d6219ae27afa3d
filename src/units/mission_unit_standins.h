// Stand-in until the unit orders, the factory queue and building placement
// land: the unit actions the mission's scripted orders issue, under their
// real names and signatures. Each sets the unit's mission and goal and
// answers 1, or refuses with 0; nothing moves them, since the unit tick is
// not built either.
#pragma once
#include <cstdint>

struct UnitOrder;

int Units_OrderMove(int unit, int x, int z);
int Units_OrderPatrol(int unit, int x, int z);
// A live, hostile target other than the unit itself.
int Units_OrderScriptedAttack(int unit, int target);
int Units_OrderAttackGround(int unit, int x, int z);
int Units_OrderUnload(int unit, int x, int z);
int Units_OrderBuild(int unit, int def, int x, int z, int rotation, int repeat);
int Units_SetAggro(int unit, int value);
int Units_SetCloak(int unit, int on);
// Modes: 0 replace, 1 append, 2 keep the queue, 3 interrupt.
int Units_QueueOrder(int unit, const UnitOrder *order, int mode);
void Units_FactoryEnqueueOne(int factory, int def);
// Queued units of the def, plus the one being built.
int Units_FactoryCountQueued(int factory, int def);
// With centre set adds half the footprint (cells x 8) to the point.
void Units_AlignDefPosition(int def, int centre, int *x, int *z);
