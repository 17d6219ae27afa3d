// Stand-in until the rendering module is built: nothing is loaded yet.
#include "render/tex_atlas.h"
#include "world/trace.h"

void TexAtlas_FreeAll(AppContext *app)
{
    (void)app;
    WorldTrace_Note("TexAtlas_FreeAll");
}
