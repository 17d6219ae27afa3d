/*
 * Passes noted names to the one installed callback, otherwise drops them.
 */
#include "world/trace.h"

static WorldTraceFn g_WorldTraceHook = nullptr;

void WorldTrace_SetHook(WorldTraceFn fn) { g_WorldTraceHook = fn; }

void WorldTrace_Note(const char *name)
{
    if (g_WorldTraceHook && name) g_WorldTraceHook(name);
}
