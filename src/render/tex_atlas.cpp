// Stand-in until the rendering module is built: nothing is loaded yet.
#include "render/tex_atlas.h"

void TexAtlas_FreeAll(AppContext *app)
{
    (void)app;
}
