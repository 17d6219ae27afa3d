/*
 * Turns small character drawings into an animation file of radar marks. KitViewArt_Blips walks the
 * shape table, paints each drawing once per team over a transparent frame and hands the finished
 * sequences to Kit_WritePxa. KitBlipShape and KitBlipIndex give callers the same shapes and fill
 * colours that the painting uses.
 */
#include "datakit/radar_pictures.h"

#include <cstdio>
#include <cstring>

#include "datakit/pcx.h"
#include "datakit/pxa.h"
#include "datakit/textures.h"

namespace {
// A diamond for a unit on the ground, a square for a building, a hull for a
// floater, a cross for a building that builds, an arrowhead for a flier.
const std::vector<const char *> kShapes[KIT_BLIP_KINDS] = {
    {"...o...", "..oxo..", ".oxxxo.", "oxxxxxo", ".oxxxo.", "..oxo..", "...o..."},
    {"ooooooo", "oxxxxxo", "oxxxxxo", "oxxxxxo", "oxxxxxo", "oxxxxxo", "ooooooo"},
    {"ooooooooo", "oxxxxxxxo", "oxxxxxxxo", ".oxxxxxo.", "..ooooo.."},
    {"..ooooo..", "..oxxxo..", "oooxxxooo", "oxxxxxxxo", "oxxxxxxxo", "oxxxxxxxo", "oooxxxooo", "..oxxxo..",
     "..ooooo.."},
    {"....o....", "...oxo...", "..oxxxo..", ".oxxxxxo.", "oxxxxxxxo", "oxxoooxxo", "ooo...ooo"},
};
}  // namespace

uint8_t KitBlipIndex(int team) { return KitTex_TeamIndex(team); }

const std::vector<const char *> &KitBlipShape(int kind)
{
    // A kind outside the table falls back to shape 0, so the index stays in range.
    return kShapes[kind < 0 || kind >= KIT_BLIP_KINDS ? 0 : kind];
}

std::vector<uint8_t> KitViewArt_Blips()
{
    std::vector<KitPxaSequence> kinds;
    for (int k = 0; k < KIT_BLIP_KINDS; ++k) {
        char name[24];
        std::snprintf(name, sizeof name, "radblips0%d", k + 1);
        KitPxaSequence seq{name, {}};
        const std::vector<const char *> &rows = kShapes[k];
        // The first row sets the width for the whole shape, so a shorter row would be read past
        // its end.
        const int w = int(std::strlen(rows[0])), h = int(rows.size());
        for (int team = 0; team < 10; ++team) {
            KitPxaFrame f = Kit_PxaSolidFrame(w, h, KIT_PAL_TRANSPARENT);
            // Integer halves give the middle cell of an odd size: the 9 x 5 hull gets 4, 2.
            f.xOffset = w / 2;
            f.yOffset = h / 2;
            f.transparentIndex = KIT_PAL_TRANSPARENT;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const char c = rows[size_t(y)][x];
                    if (c != '.') f.indices[size_t(y) * w + x] = c == 'x' ? KitBlipIndex(team) : KIT_PAL_BLACK;
                }
            seq.frames.push_back(f);
        }
        kinds.push_back(seq);
    }
    return Kit_WritePxa(kinds);
}
