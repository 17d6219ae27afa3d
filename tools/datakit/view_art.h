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

// Pieces of the battle scene the classic view is tested and measured on:
// - KIT_SHADED_TREE, a tree (features/selvane/viewtrees.kvt) 16 x 48 of
//   KIT_SHADED_TREE_INDEX whose shadow sequence, drawn translucent black,
//   reaches 20 units right of its trunk (data/anims/viewtrees.pxa);
// - KIT_SHOT_MODEL, a shot model (objects3d/kitshell.q3m): a red box 6 units
//   wide;
// - the sides' build sparkles, the glowing effect animation (see
//   KitEffects_AddSideSparkles).
constexpr const char *KIT_SHADED_TREE = "tree02";
constexpr uint8_t KIT_SHADED_TREE_INDEX = 3;
constexpr const char *KIT_SHOT_MODEL = "kitshell";
void KitViewArt_AddScenePieces(KitFileList &files);
// The bytes of KIT_SHOT_MODEL.
std::vector<uint8_t> KitViewArt_ShotModel();
