// Stand-in until construction is built: the least the unit actions need
// of it, under their real names. Each goes when
// its real one lands.
#pragma once
#include <cstdint>

struct Unit;

// ---- Construction ----
// The placement test: inside the map by 16 units and, with checkUnits, no
// alive unit on the ground in the footprint (else only structures).
int Units_CanPlaceAt(int def, int x, int z, int rotation, int checkUnits, int player);
int Units_InBuildReach(const Unit *unit, int siteDef, int x, int z);
int Units_DefIsRepeatable(const Unit *unit, int def);
int Units_IsBuildingDef(const Unit *unit, int def);
int Units_GetPendingBuildDef(const Unit *unit);
// Starts a build mission at the site; the last call is kept for tests.
int Units_StartBuildMission(int slot, int def, int x, int z, int rotation, int repeat);
struct UnitsStandInBuildCall {
    int slot, def, x, z, rotation, repeat, calls;
};
const UnitsStandInBuildCall *UnitsStandIn_LastBuild();
// Places a nanoframe for the builder at the point: the new slot or -1.
int Build_PlaceNanoframe(int builder, int def, int x, int z, int rotation);
