// Stand-in until the rendering module is built: nothing is loaded yet.
#include "render/minimap.h"

void Minimap_Init(AppContext *) {}
void Minimap_Draw(AppContext *) {}
int Minimap_IsBlipMode(void) { return 0; }
void Minimap_Free(AppContext *) {}
