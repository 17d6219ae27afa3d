// Stand-in until the rendering module is built: nothing is loaded yet.
#include "render/minimap.h"

void Minimap_Free(AppContext *app)
{
    (void)app;
}
