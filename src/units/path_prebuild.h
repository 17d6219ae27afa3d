// The route layers a battle needs, built while the map loads so that the
// first searches find them ready.
#pragma once

struct GameWorld;

// For every definition that moves and does not fly, in table order: its
// footprint layer and its footprint-free layer (the route cache keeps at
// most 12 prebuilt layers). Nothing without a world or definitions.
void Units_PrebuildPathLayers(GameWorld *world);
