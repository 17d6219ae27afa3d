// Small services of the unit table around orders: the pickup list, the
// patrol cycle and the help patrolling builders give, the next feature of
// an area reclaim, the feature a unit could raise, factory queue editing,
// feature missions and a few accessors. Simulation, but for the name
// compare and the ground-height callback of the views.
#pragma once
#include <cstdint>

#include "units/patrol.h"
#include "units/transport.h"

struct GameWorld;
struct Unit;
struct UnitDef;
struct UnitOrder;

// The one live, finished transport among the slots, -1 for none or several.
int Units_SingleTransport(const int32_t *slots, int count);  // for tests
// The unit when the slot is alive and finished, else NULL.
Unit *Units_GetFinishedUnit(int slot);
// Area reclaim: starts on the nearest feature in the order's area and puts
// the order back at the front of the queue; 1 when a feature was started.
int Units_SweepNext(int slot, const UnitOrder *order);
// A feature at the point that the def could raise: resurrect first (kind
// 0), then animate (kind 1); the feature index or -1 with kind 0.
int Units_FindRaiseTarget(GameWorld *world, const UnitDef *def, int x, int z, int *outKind);
// Removes factory queue entry index; an index outside the queue changes nothing.
void Units_RemoveQueueEntry(Unit *unit, int index);
// The def index of an alive unit, else -1.
int Units_GetDefIndex(int slot);  // for tests
// Turns the unit toward the feature for a feature mission (reclaim, sweep,
// raise) with the mission mode given.
void Units_StartFeatureMission(Unit *unit, GameWorld *world, int feature, int missionKind, int mode);
// The height source of the classic view's ground search (Units_ScreenToGround).
int32_t Units_GroundHeightCallback(void *world, int32_t x, int32_t z);
// 0 when equal with a..z taken as A..Z; else the difference of the first
// unequal pair (or of the terminators).
int Units_CompareNames(const char *a, const char *b);  // for tests
// The plain colours of a side's model palette (the side whose name prefix
// is the text, else the first side), through the texture atlas; NULL before
// the game folder and the canvas are up, or without a palette.
const uint32_t *Mesh_GetSidePalette(const char *side);
