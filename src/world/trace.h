// A tiny observation hook for the battle's start and teardown: World_Create
// and World_Destroy note the name of each service just before they call it
// (in world.cpp's step tables, the one place), so a test can check the
// order. Off (NULL) unless a test installs one; never read by the simulation.
#pragma once

using WorldTraceFn = void (*)(const char *name);

void WorldTrace_SetHook(WorldTraceFn fn);  // for tests
void WorldTrace_Note(const char *name);
