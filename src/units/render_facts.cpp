/*
 * Holds the three function pointers through which unit code reaches the model drawing. Until they
 * are registered the depth query answers 0 and the release does nothing, but users of
 * Units_ModelDrawer must test for NULL themselves.
 */
#include "units/render_facts.h"

#include "base/appcontext.h"

namespace {
int (*g_DepthQuery)(AppContext *app);
void (*g_ReleaseBuffers)();
UnitsModelDrawer g_Drawer;
}  // namespace

int Units_CanDrawModelDepth(AppContext *app)
{
    if (!app || !app->renderer || !g_DepthQuery) return 0;
    return g_DepthQuery(app) ? 1 : 0;
}

void Units_SetModelDepthQuery(int (*available)(AppContext *app)) { g_DepthQuery = available; }
void Units_SetDrawBufferRelease(void (*release)()) { g_ReleaseBuffers = release; }
void Units_SetModelDrawer(UnitsModelDrawer drawer) { g_Drawer = drawer; }
UnitsModelDrawer Units_ModelDrawer() { return g_Drawer; }

void Units_ReleaseDrawBuffers()
{
    if (g_ReleaseBuffers) g_ReleaseBuffers();
}
