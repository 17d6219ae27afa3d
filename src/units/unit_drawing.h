// Entry points of the views that draw a definition's model (build ghosts,
// portraits) and the shade-band planning after a map loads. The drawing and
// the texture atlas lie above the units and are reached through what they
// register (units/render_facts.h, Mesh_SetAtlasCalls); without them these
// do nothing.
#pragma once

struct AppContext;
struct GameWorld;

// The def's model standing at a world point, without grid snapping: alpha
// 0..255, placement mode 0 red, 1 green, 2 its own colours.
void Units_DrawDefModel(AppContext *app, GameWorld *world, int def, int colour, int x, int z, int alpha, int mode,
                        int rotation);
// The same at the point snapped to the build grid (the build cursor ghost
// and queued builds).
void Units_DrawDefModelSnapped(AppContext *app, GameWorld *world, int def, int colour, int x, int z, int alpha,
                               int mode, int rotation);
// Once after a map has loaded, while the atlas still wants its shade bands
// trimmed: notes the highest shade row each unit, weapon and feature model
// is drawn at, then trims the bands.
void Units_PlanShadeBands();
