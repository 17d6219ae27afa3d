/*
 * Holds one callback of each kind in a static pointer, so a later registration replaces the
 * earlier one and null switches the call off.
 */
#include "units/draw_hooks.h"

static UnitsFeatureDrawer s_featureDrawer;
static void (*s_cacheRelease)();

void Units_SetFeatureDrawer(UnitsFeatureDrawer drawer) { s_featureDrawer = drawer; }

void Units_DrawFeatures(GameWorld *world, AppContext *app)
{
    if (world && app && s_featureDrawer) s_featureDrawer(world, app);
}

void Units_SetDrawCacheRelease(void (*release)()) { s_cacheRelease = release; }

void Units_ReleaseDrawCaches()
{
    if (s_cacheRelease) s_cacheRelease();
}
