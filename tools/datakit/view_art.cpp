#include "datakit/view_art.h"

#include <cstdio>

#include "datakit/pxa.h"

std::vector<uint8_t> KitViewArt_Blips()
{
    std::vector<KitPxaSequence> kinds;
    for (int k = 1; k <= 5; ++k) {
        char name[24];
        std::snprintf(name, sizeof name, "radblips0%d", k);
        KitPxaSequence seq{name, {}};
        for (int team = 0; team < 10; ++team) {
            KitPxaFrame f = Kit_PxaSolidFrame(KIT_BLIP_SIZE, KIT_BLIP_SIZE, KitBlipIndex(team));
            f.xOffset = KIT_BLIP_SIZE / 2;
            f.yOffset = KIT_BLIP_SIZE / 2;
            f.transparentIndex = 9;
            f.indices[0] = 9;  // a transparent corner
            seq.frames.push_back(f);
        }
        kinds.push_back(seq);
    }
    return Kit_WritePxa(kinds);
}

std::vector<uint8_t> KitViewArt_UnitShadows()
{
    KitPxaSequence seq{"tankshadow", {}};
    for (int k = 0; k < 2; ++k) {
        KitPxaFrame f = Kit_PxaSolidFrame(20, 12, 200);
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
