// Fog of war. Every seat 1..8 has a map of one byte per 32 x 32 world-unit
// cell: 0 never seen, 1 explored, 2 in sight now. The maps belong to the
// deterministic simulation (the computer players and the unit code ask them
// what a seat sees), so every machine of a match computes the same bytes.
// Sight comes from the seat's units and those of human team-mates, with a
// height advantage rule over the lowest ground of each cell; enemy jammers
// blank part of it again. The screen side (whose eyes the player uses,
// reveal-all) and the drawing of the fog and of the jam mist live here too.
#pragma once
#include <cstdint>

struct AppContext;
struct GameWorld;
struct SDL_Vertex;

enum : uint8_t { FOG_UNSEEN = 0, FOG_EXPLORED = 1, FOG_IN_SIGHT = 2 };  // FogCellValue

constexpr int FOG_CELL_SIZE = 32;
constexpr int FOG_SIGHT_CACHE_SLOTS = 8192;

// ---- Lifecycle ----

// Allocates the eight seat maps for the world's map size, filled with the
// start value (1 when the map starts explored, else 0), and empties the sight
// cache. -1 without a world, for a map size that is not positive, or when a
// map cannot be allocated (then no map is kept).
int Fog_Init(GameWorld *world);
// Frees the maps and the floor grid, empties the sight cache and zeroes the
// fog sizes. NULL world: nothing.
void Fog_Free(GameWorld *world);
void Fog_FreeSightCache();
// Recomputes one seat's map from the units it sees with.
void Fog_Update(GameWorld *world, int seat);
// Refills every map with the start value, then updates seats 1..8.
void Fog_Reset(GameWorld *world);
// Every seat's cells in sight become explored, as an update would leave
// them with no unit to see with (the unit table's reset).
void Fog_DropSight(GameWorld *world);
// The seats whose map is due at simulation tick t (the sum of the world's two
// tick counters before this tick's increment): bit k for seat k when its
// lineup slot is used or it has a unit alive or carried, and (t + k) is a
// multiple of 12.
uint32_t Fog_SeatsDue(GameWorld *world, int t);
// Fog_Update for every seat due at tick t, seats in order.
void Fog_UpdateScheduled(GameWorld *world, int t);

// ---- Screen state ----

void Fog_SetRevealAll(int flag);
int Fog_IsRevealAll();
// The local seat 1..8; other values are ignored.
void Fog_SetLocalSeat(int seat);
// 0 when everything is revealed; else the seat the local seat watches, when
// set; else the local seat.
int Fog_GetViewerSeat();

// ---- Queries (world units; cell = coordinate / 32 truncated toward 0) ----

// 1 when the seat's cell is in sight; 1 without a world, with line of sight
// off or without a map; 0 outside the map.
int Fog_IsVisible(GameWorld *world, int seat, int x, int z);
int Fog_IsVisibleToViewer(GameWorld *world, int x, int z);
// As Fog_IsVisible, but with line of sight off an explored cell counts and a
// never-seen one does not.
int Fog_IsSeenBy(GameWorld *world, int seat, int x, int z);
int Fog_IsSeenByViewer(GameWorld *world, int x, int z);
// The cell value; 2 without a world or map, 0 outside the map.
int Fog_GetCell(GameWorld *world, int seat, int x, int z);
int Fog_GetViewerCell(GameWorld *world, int x, int z);
// Whether a feature at the point is shown to the viewing seat: never on a
// never-seen cell; where needsSight is set only as Fog_IsSeenByViewer.
int Fog_IsFeatureShown(GameWorld *world, int needsSight, int x, int z);

// ---- Drawing (classic view) ----

struct FogJamCircle {
    int32_t x, z, radius;
};

// Grows the shared geometry buffers to hold the quads; 1 or 0 on failure.
int Fog_ReserveGeometry(int quads);
// Black fog quads over the viewing seat's cells in view, explored cells at
// exploredAlpha (0 with line of sight off).
void Fog_DrawCells(GameWorld *world, AppContext *app, int exploredAlpha);
void Fog_DrawDimmed(GameWorld *world, AppContext *app);
void Fog_DrawUnexplored(GameWorld *world, AppContext *app);
// Pale mist discs over the jam circles on the viewer's side.
void Fog_DrawJamMist(GameWorld *world, AppContext *app);
// The view's overlay over the terrain: the jam mist.
void Fog_DrawOverlay(GameWorld *world, AppContext *app);
// The jam circles of active jamming units that are not enemies of the viewing
// seat (all of them when the seat is 0); 0 without a world or with line of
// sight off.
int Fog_CollectJamCircles(GameWorld *world, FogJamCircle *out, int max);
// Mist opacity at a fraction of a circle's radius.
float Fog_EdgeAlpha(float fraction);

// The geometry behind the draw calls, for tests and the 3D view.
// Fills the shared buffers with the fog quads of the view; the quad count.
int Fog_BuildCellGeometry(GameWorld *world, int exploredAlpha);
const SDL_Vertex *Fog_GeometryVertices();  // for tests
const int *Fog_GeometryIndices();  // for tests
constexpr int FOG_MIST_VERTICES = 193;
constexpr int FOG_MIST_INDICES = 960;
// One mist disc centred at canvas (sx, sy) of radius j.
void Fog_BuildMistGeometry(float sx, float sy, int radius, SDL_Vertex *vertices, int *indices);
