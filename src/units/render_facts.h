// What the classic model drawing asks of the units, and the drawing calls
// the units reach through registration (the drawing lives above them).
#pragma once

struct AppContext;
struct GameWorld;

// 0 without a renderer, else whether the depth-tested model path runs.
int Units_CanDrawModelDepth(AppContext *app);

// The drawing registers these at start-up; until then the depth path is
// never available and there are no draw buffers to free.
void Units_SetModelDepthQuery(int (*available)(AppContext *app));
void Units_SetDrawBufferRelease(void (*release)());
// A definition's model drawn at a point (build ghosts and previews: alpha
// 0..255, mode 0 invalid placement, 1 valid, 2 plain, rotation 0..3, snap
// to the build grid); the drawing registers it.
using UnitsModelDrawer = void (*)(AppContext *app, GameWorld *world, int defIndex, int colour, int x, int z,
                                  int alpha, int mode, int rotation, int snap);
void Units_SetModelDrawer(UnitsModelDrawer drawer);
UnitsModelDrawer Units_ModelDrawer();  // NULL until registered
// Frees the drawing's model buffers and cached triangle orders (called
// when the definitions and their meshes go).
void Units_ReleaseDrawBuffers();
