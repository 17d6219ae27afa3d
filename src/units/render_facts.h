// What the classic model drawing asks of the units, and the drawing calls
// the units reach through registration (the drawing lives above them).
#pragma once

struct AppContext;

// 0 without a renderer, else whether the depth-tested model path runs.
int Units_CanDrawModelDepth(AppContext *app);

// The drawing registers these at start-up; until then the depth path is
// never available and there are no draw buffers to free.
void Units_SetModelDepthQuery(int (*available)(AppContext *app));
void Units_SetDrawBufferRelease(void (*release)());
// Frees the drawing's model buffers and cached triangle orders (called
// when the definitions and their meshes go).
void Units_ReleaseDrawBuffers();
