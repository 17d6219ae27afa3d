// Stand-in until the occupancy module is built.
#include "world/occupancy.h"
#include "core/mem.h"
#include "world/world.h"

void Occupancy_Free(GameWorld *world)
{
    if (!world) return;
    Mem_FreeIfSet(world->occupancyCells);
    world->occupancyCells = nullptr;
    world->occupancyWidth = world->occupancyHeight = 0;
}
