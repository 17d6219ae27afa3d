// The drawing calls the unit code hands to the classic view, which lies
// above the units and registers them at start-up: the feature sprites of a
// frame, and the release of the view's per-battle texture caches at the
// battle reset. Until registered these do nothing.
#pragma once

struct AppContext;
struct GameWorld;

using UnitsFeatureDrawer = void (*)(GameWorld *world, AppContext *app);
void Units_SetFeatureDrawer(UnitsFeatureDrawer drawer);
// The map features of the classic view; nothing without both.
void Units_DrawFeatures(GameWorld *world, AppContext *app);

void Units_SetDrawCacheRelease(void (*release)());
// Destroys the view's textures of battle art (the battle reset).
void Units_ReleaseDrawCaches();
