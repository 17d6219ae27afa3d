// Art of the classic battle view: the minimap's radar blips
// ("data/anims/blips.pxa": "radblips01".."radblips05", one frame per team
// colour 0..9) and a unit shadow animation ("data/anims/unitshadows.pxa",
// sequence "tankshadow", two frames), read with the fx palette.
#pragma once
#include <cstdint>
#include <vector>

#include "datakit/kit_files.h"

constexpr int KIT_BLIP_SIZE = 5;
// The palette index of team colour k's blips (index 9 is transparent).
constexpr uint8_t KitBlipIndex(int team) { return uint8_t(32 + team); }

std::vector<uint8_t> KitViewArt_Blips();
std::vector<uint8_t> KitViewArt_UnitShadows();
// Appends the blips and the shadow art (the fx palette comes with the
// effects).
void KitViewArt_AddDemo(KitFileList &files);
