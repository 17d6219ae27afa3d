/*
 * Draws small solid pictures and a box model in memory and appends them to a file list as path and
 * bytes. The demo's art and the scene pieces are added by separate calls, so a caller can take
 * either. The scene's tree is split over a feature definition and an animation file, which find
 * each other by name.
 */
#include "datakit/view_art.h"

#include "datakit/effects.h"
#include "datakit/features.h"
#include "datakit/pcx.h"
#include "datakit/pxa.h"
#include "datakit/q3m.h"
#include "datakit/qar_writer.h"
#include "datakit/textures.h"

std::vector<uint8_t> KitViewArt_UnitShadows()
{
    KitPxaSequence seq{"tankshadow", {}};
    for (int k = 0; k < 2; ++k) {
        KitPxaFrame f = Kit_PxaSolidFrame(20, 12, 200);
        // Half of 20 and of 12, so the origin is the middle of the picture.
        f.xOffset = 10;
        f.yOffset = 6;
        f.duration = 2;
        seq.frames.push_back(f);
    }
    return Kit_WritePxa({seq});
}

void KitViewArt_AddDemo(KitFileList &files)
{
    files.push_back({"data/anims/blips.pxa", KitViewArt_Blips()});
    files.push_back({"data/anims/unitshadows.pxa", KitViewArt_UnitShadows()});
}

void KitViewArt_AddScenePieces(KitFileList &files)
{
    using Keys = std::vector<std::pair<std::string, std::string>>;
    // "viewtrees" must match the animation file's name, and both sequence names those written into
    // it below.
    const std::vector<KitFeatureDef> trees = {
        {KIT_SHADED_TREE, Keys{{"description", "Shaded pine"}, {"category", "trees"}, {"filename", "viewtrees"},
                               {"seqname", "tree02"}, {"seqnameshad", "tree02shad"}, {"shadtrans", "1"},
                               {"height", "30"}, {"damage", "60"}, {"reclaimable", "1"}, {"energy", "20"}}},
    };
    files.push_back({"features/selvane/viewtrees.kvt", Kit_Bytes(KitFeatures_Text(trees))});
    KitPxaFrame tree = Kit_PxaSolidFrame(16, 48, KIT_SHADED_TREE_INDEX);
    tree.xOffset = 8;
    tree.yOffset = 46;
    // The shadow lies from the trunk to the right, lower than the crown.
    KitPxaFrame shadow = Kit_PxaSolidFrame(28, 8, KIT_PAL_DARK);
    // With the origin 8 from the left, a picture 28 wide reaches 28 - 8 = 20 to the right of the
    // trunk.
    shadow.xOffset = 8;
    shadow.yOffset = 4;
    files.push_back({"data/anims/viewtrees.pxa", Kit_WritePxa({{"tree02", {tree}}, {"tree02shad", {shadow}}})});
    files.push_back({std::string("objects3d/") + KIT_SHOT_MODEL + ".q3m", KitViewArt_ShotModel()});
}

std::vector<uint8_t> KitViewArt_ShotModel()
{
    // One unit in 16.16 fixed point. The box takes half sizes, so 3 * u each way makes it 6 units
    // wide.
    const int32_t u = 65536;
    return KitQ3m_Write(KitQ3m_ViewBox("base", 3 * u, 3 * u, 3 * u, "", KIT_PAL_RED));
}
