// A tiny observation hook for the battle teardown: the services that
// World_Create and World_Destroy call note their name here, so a test can
// check the order. Off (NULL) unless a test installs one; never read by the
// simulation.
#pragma once

using WorldTraceFn = void (*)(const char *name);

void WorldTrace_SetHook(WorldTraceFn fn);
void WorldTrace_Note(const char *name);
