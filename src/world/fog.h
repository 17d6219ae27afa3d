// Fog of war of a battle.
// Stand-in until the fog module is built: only the calls the world's
// lifecycle, the unit table and the features make.
#pragma once

struct GameWorld;

// Frees the eight seat maps, the viewer map and the scratch, zeroes the fog
// sizes. NULL world: nothing.
void Fog_Free(GameWorld *world);
// g_FogRevealAll = (flag != 0).
void Fog_SetRevealAll(int flag);
int Fog_GetRevealAll();
// Seat whose fog the local player sees; values outside 1..8 are ignored.
void Fog_SetLocalSeat(int seat);
int Fog_GetLocalSeat();
// 1 when line of sight is off (or everything is revealed) or the viewing seat
// sees the point now. Until fog is computed nothing is seen with line of sight on.
int Fog_IsVisibleToViewer(GameWorld *world, int x, int z);
// Whether a feature at the point is shown to the viewing seat; needsSight:
// only where the seat sees now. The stand-in answers as Fog_IsVisibleToViewer
// and records the last call for tests.
int Fog_IsFeatureShown(GameWorld *world, int needsSight, int x, int z);
struct FogFeatureQuery {
    int calls;
    int needsSight, x, z;
};
const FogFeatureQuery *FogStandIn_LastFeatureQuery();
