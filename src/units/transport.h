// Transports: the capacity rules, loading and setting down cargo, the
// pickup step of a load mission, the unload step and the loading swirl.
// Simulation, but for the swirl's sound and particles (presentation).
#pragma once
#include <cstdint>

struct Unit;
struct UnitDef;

// Beam reach of a transport that names none.
constexpr int TRANSPORT_DEFAULT_REACH = 48;
// An unload approach ends this close to its approach point (the movement
// step's arrival distance) even when the drop point is still beyond reach - 34.
constexpr int TRANSPORT_APPROACH_SLACK = 8;
// Ticks of swirl before a pickup comes aboard or a cargo is set down.
constexpr int TRANSPORT_SWIRL_TICKS = 30;

// Drops the first entry of the pickup list: the next becomes the target,
// else the mission ends. The route state is reset in every case.
void Units_PopTargetList(Unit *unit);
// The transport may take the cargo aboard now (owner, size and room).
int Transport_CanLoad(const Unit *transport, const Unit *cargo);
// Puts the cargo aboard: carried, off the map, out of the selection.
void Transport_Attach(Unit *transport, int transportSlot, Unit *cargo, int cargoSlot);
// 1 when Transport_CanLoad held and the cargo came aboard.
int Transport_TryLoad(Unit *transport, int transportSlot, Unit *cargo, int cargoSlot);
// One tick of a load mission: 1 with the point the transport must move to.
int Transport_StepLoad(Unit *transport, int transportSlot, const UnitDef *def, int *outX, int *outZ);
// Sets the cargo down around the transport's goal.
void Transport_Detach(Unit *transport, int transportSlot, int cargoSlot);
// Set-down radius and direction (0..15) of the cargo of that handle from
// the transport of that handle, with g units left aboard and the cargo w
// cells wide: the same on every machine.
void Transport_SetDownSpot(uint32_t cargoHandle, uint32_t transportHandle, int g, int w, int *outRadius,
                           int *outDirection);
// The first of the 16 directions from direction k at radius R where the
// cargo may stand (the first one when none may); the cargo then moves there.
void Transport_PlaceUnloaded(Unit *cargo, const UnitDef *def, int radius, int direction);
// The loading (or unloading) swirl at the point and over the transport.
void Transport_EmitSwirl(const Unit *transport, int x, int z, int unloading);
// A dying transport's cargo dies with it, each counted lost for its owner.
void Transport_KillCargo(Unit *transport, int transportSlot);
// One tick of an unload mission: 1 with the point the transport must move
// to, 0 while it stands (also when the mission ends).
int Units_StepUnload(Unit *transport, int transportSlot, const UnitDef *def, int *outX, int *outZ);
// The wait before a retried drop when the spot stays blocked: 29..87 ticks.
int Transport_WaitTicks(uint32_t handle, int32_t goalX, int32_t goalZ, uint32_t draws);
