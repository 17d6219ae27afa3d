// The demo's feature art: a pine (standing, falling, burning, fallen and
// burnt), boulders, a wall segment and its rubble, sacred ground, a
// campfire, and the flames that burn on a tree. Every frame's hot spot is the footprint's
// centre on the ground, so a picture stands on its cells in both views;
// colours are the default palette's (flames are 16-bit) and keep clear of
// every seat's colour.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "datakit/pxa.h"

// One frame each, duration 1.
KitPxaSequence KitFeatureArt_Pine(const std::string &name);
KitPxaSequence KitFeatureArt_FallenPine(const std::string &name);
KitPxaSequence KitFeatureArt_BurntPine(const std::string &name);
// A boulder `cells` wide and deep.
KitPxaSequence KitFeatureArt_Boulder(const std::string &name, int cells = 1);
// Sacred ground of 2 x 2 cells: a round violet floor ringed by standing stones.
KitPxaSequence KitFeatureArt_Shrine(const std::string &name);
// A 2 x 1 segment: neighbours side by side join into one wall.
KitPxaSequence KitFeatureArt_Wall(const std::string &name);
KitPxaSequence KitFeatureArt_Rubble(const std::string &name);
// A frame per duration: the pine leaning over until it lies on the ground;
// the pine charred and glowing, its embers flickering from frame to frame.
KitPxaSequence KitFeatureArt_FallingPine(const std::string &name, const std::vector<uint32_t> &durations);
KitPxaSequence KitFeatureArt_BurningPine(const std::string &name, const std::vector<uint32_t> &durations);
// A campfire of 2 x 2 cells, a frame per duration: logs crossed in a ring
// of stones, its flames licking up a little differently in each frame.
KitPxaSequence KitFeatureArt_Campfire(const std::string &name, const std::vector<uint32_t> &durations);
// Flames in ARGB4444, a frame per duration: the tall back flame behind the
// crown, or the low front flame at the trunk.
KitPxaSequence KitFeatureArt_Flames(const std::string &name, const std::vector<uint32_t> &durations, bool front);
