// Art of the classic battle view: the radar's blips (radar_pictures.h) and a
// unit shadow animation ("data/anims/unitshadows.pxa", sequence
// "tankshadow", two frames), read with the fx palette.
#pragma once
#include <cstdint>
#include <vector>

#include "datakit/kit_files.h"
#include "datakit/radar_pictures.h"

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
