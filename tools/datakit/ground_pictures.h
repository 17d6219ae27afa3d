// A map's own terrain chunk pictures, painted from its terrain: water below
// the sea (darker where deeper), sandy banks, plain, woods, hills and steep
// ridges, textured and blended across cell and chunk borders, lit by the
// slope of the ground. A picture covers 16 x 16 blocks (32 x 32 cells) at a
// pixel a world unit, so the classic view and the 3D view show the ground
// where it lies.
#pragma once
#include <cstdint>

#include "datakit/kit_files.h"
#include "datakit/trq.h"

constexpr int KIT_GROUND_PICTURE = 512;  // a chunk picture's side in pixels

// The map's chunk ids: every id is at least this, above the shared pictures
// the test maps use.
constexpr uint32_t KIT_GROUND_FIRST_ID = 0x80000000u;

// Gives the map chunk pictures of its own: sets the description's chunk ids
// and tile places, and appends "terrain/<id>.jpg" for each to files. The ids
// follow from the terrain, so two maps with the same ground share pictures.
// Call after the last change to the heights, sea level or features.
void KitGround_AddPictures(KitFileList &files, KitTrqDesc &desc);

// What a pixel of the painted ground looks like: water's blue stands well
// above its red and green; no land colour has more blue than red or green.
bool KitGround_LooksWet(uint8_t r, uint8_t g, uint8_t b);
