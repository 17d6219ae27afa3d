// Transports in the unit step: the approach of a load and an unload
// mission, and the pick-up list (the transport calls of the unit actions
// are in units/orders.h and units/unit_api.h).
#pragma once
#include <cstdint>

struct Unit;
struct UnitDef;

// The approach result of a load mission (0 stand, 1 move); may change the
// approach point.
int Transport_StepLoad(Unit *transport, int slot, const UnitDef *def, int32_t *x, int32_t *z);
// The approach result of an unload mission.
int Units_StepUnload(Unit *transport, int slot, const UnitDef *def, int32_t *x, int32_t *z);
// Drops the first pick-up, targets the next one or ends the load mission.
void Units_PopTargetList(Unit *transport);
// The transport may load the cargo now.
int Transport_CanLoad(const Unit *transport, const Unit *cargo);
