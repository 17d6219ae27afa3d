#include "datakit/load_screen_kit.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "datakit/movie.h"
#include "datakit/painting.h"
#include "datakit/pcx.h"
#include "datakit/pxa.h"

namespace {

constexpr const char *kArt = "loadscreen";
constexpr int kW = 640, kH = 480;

// Colours of the colour cube (multiples of 51), so the dither leaves them
// flat: the plaques the texts stand on, their gold rims and the stone.
const KitPaintColour kPlaque{0, 0, 51};
const KitPaintColour kGold{204, 153, 51};
const KitPaintColour kDarkGold{102, 51, 0};
const KitPaintColour kStone{51, 51, 51};
const KitPaintColour kMortar{0, 0, 0};

// The text and bar places of the dialog; each plaque reaches a few pixels
// past them.
struct Place {
    int x, y, w, h;
};
constexpr Place kMapName{20, 296, 600, 28};
constexpr Place kStatus{20, 400, 500, 20};
constexpr Place kPercent{560, 400, 60, 20};
constexpr Place kBar{20, 440, 600, 12};

// A framed plaque: a gold rim `rim` wide around a flat ground.
void Plaque(KitPainting &p, int x, int y, int w, int h, int rim, KitPaintColour ground)
{
    p.Rect(x, y, w, h, kGold);
    p.Rect(x + rim, y + rim, w - 2 * rim, h - 2 * rim, ground);
}

// The clip's scene at one stage (0 the foundation .. the last, finished
// with its banner): a keep going up on a hill at dawn, in a scaffold while
// it is built, the stone blocks beside it running out as it rises.
KitPainting KeepScene(int stage)
{
    const int last = KIT_LOAD_CLIP_FRAMES - 1;
    KitPainting p(KIT_LOAD_CLIP_W, KIT_LOAD_CLIP_H);
    p.Gradient(0, 150, {70, 90, 150}, {235, 180, 120});
    p.Disc(236, 104, 14, {255, 230, 160});
    p.Land({{0, 118}, {60, 100}, {120, 112}, {200, 94}, {300, 110}}, {100, 110, 140});
    p.Land({{0, 164}, {80, 144}, {150, 138}, {220, 144}, {300, 160}}, {86, 126, 62});
    // The road up to the door.
    for (int y = 150; y < p.H; ++y) {
        const int half = 6 + (y - 150) * 18 / 75, centre = 150 - (y - 150) * 50 / 75;
        for (int x = centre - half; x <= centre + half; ++x) p.Put(x, y, {170, 150, 110});
    }
    constexpr int kFoot = 150, kLeft = 122, kWidth = 56, kFull = 104;
    const int built = 8 + (kFull - 8) * stage / last, top = kFoot - built;
    // Courses of blocks, staggered, lit from the sun on the right.
    for (int y = top; y < kFoot; ++y) {
        const int course = (kFoot - 1 - y) / 8;
        for (int x = kLeft; x < kLeft + kWidth; ++x) {
            const bool mortar = (kFoot - 1 - y) % 8 == 7 || (x - kLeft + (course % 2) * 7) % 14 == 13;
            const int light = (x - kLeft) * 40 / kWidth;
            p.Put(x, y, mortar ? KitPaintColour{104, 94, 82} : KitPaintColour{140 + light, 128 + light, 108 + light});
        }
    }
    if (stage < last) {
        // The scaffold around the top, and the blocks still to lay.
        const KitPaintColour wood{140, 100, 50};
        p.Rect(kLeft - 6, top - 12, 3, built + 12, wood);
        p.Rect(kLeft + kWidth + 3, top - 12, 3, built + 12, wood);
        for (int y = top - 10; y < kFoot; y += 16) p.Rect(kLeft - 8, y, kWidth + 16, 2, {160, 118, 64});
        for (int b = 0; b < last - stage; ++b) {
            const int row = b / 4, col = b % 4;
            p.Rect(206 + col * 12 + row * 6, 156 - row * 7, 11, 6, {150, 138, 116});
        }
    } else {
        // Battlements, a door, a window with a light, and the banner.
        for (int m = 0; m < 4; ++m) p.Rect(kLeft + m * 16, top - 8, 8, 8, {160, 148, 124});
        p.Rect(kLeft + kWidth - 8, top - 8, 8, 8, {176, 164, 140});
        p.Rect(143, kFoot - 22, 14, 22, {60, 40, 30});
        p.Disc(150, kFoot - 22, 7, {60, 40, 30});
        p.Rect(147, top + 24, 6, 12, {250, 200, 80});
        p.Rect(149, top - 38, 2, 30, {90, 70, 40});
        p.Rect(151, top - 36, 24, 15, {200, 40, 40});
        p.Disc(162, top - 29, 4, {230, 190, 70});
    }
    return p;
}

// A tower of a castle wall at the screen's edge, with its battlements, a lit
// window and a pennant.
void Tower(KitPainting &p, int x, int top, int w)
{
    const KitPaintColour stone{58, 56, 72};
    p.Rect(x, top, w, kH - top, stone);
    for (int m = 0; m < w; m += 10) p.Rect(x + m, top - 8, 6, 8, stone);
    p.Rect(x + w / 2 - 3, top + 30, 6, 12, {250, 200, 80});
    p.Rect(x + w / 2, top - 34, 2, 26, {90, 70, 40});
    p.Rect(x + w / 2 + 2, top - 32, 16, 9, {180, 36, 36});
}

// The backdrop: a castle's hills at dusk with the clip's frame in the middle
// (the keep's foundation inside it, for a screen without the clip), and
// below a stone panel with dark plaques for the map's name, the status
// line and the percentage, and a gold-rimmed groove for the bar.
KitPxaFrame Backdrop()
{
    KitPainting p(kW, kH);
    p.Gradient(0, 250, {20, 24, 56}, {150, 96, 90});
    uint32_t seed = 12345;
    for (int i = 0; i < 90; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int x = int(seed >> 8) % kW, y = int(seed >> 20) % 150;
        p.Put(x, y, {230, 230, 255});
    }
    p.Disc(580, 64, 18, {236, 232, 210});
    p.Land({{0, 190}, {70, 140}, {130, 175}, {210, 120}, {300, 170}, {380, 130}, {460, 165}, {540, 110}, {640, 160}},
           {64, 68, 100});
    p.Land({{0, 244}, {120, 218}, {260, 238}, {400, 212}, {520, 234}, {640, 220}}, {44, 76, 48});
    for (int k = 0; k < 9; ++k) {
        p.Tree(70 + k * 10, 262 + (k * 5) % 4 * 6, 40 + (k * 7) % 5 * 8, {24, 56 + (k % 3) * 8, 32});
        p.Tree(490 + k * 10, 262 + (k * 3) % 4 * 6, 40 + (k * 11) % 5 * 8, {24, 56 + (k % 3) * 8, 32});
    }
    Tower(p, 10, 150, 44);
    Tower(p, kW - 54, 150, 44);

    // The stone panel: blocks in courses under a gold rule.
    for (int y = 284; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int course = (y - 284) / 16;
            const bool joint = (y - 284) % 16 == 15 || (x + course % 2 * 20) % 40 == 39;
            p.Put(x, y, joint ? kMortar : kStone);
        }
    p.Rect(0, 282, kW, 3, kGold);

    // The clip's frame, and the scene's first stage inside it.
    p.Rect(KIT_LOAD_CLIP_X - 10, KIT_LOAD_CLIP_Y - 10, KIT_LOAD_CLIP_W + 20, KIT_LOAD_CLIP_H + 20, kDarkGold);
    p.Rect(KIT_LOAD_CLIP_X - 7, KIT_LOAD_CLIP_Y - 7, KIT_LOAD_CLIP_W + 14, KIT_LOAD_CLIP_H + 14, kGold);
    p.Rect(KIT_LOAD_CLIP_X - 3, KIT_LOAD_CLIP_Y - 3, KIT_LOAD_CLIP_W + 6, KIT_LOAD_CLIP_H + 6, kMortar);
    const KitPainting scene = KeepScene(0);
    for (int y = 0; y < scene.H; ++y)
        for (int x = 0; x < scene.W; ++x) p.Put(KIT_LOAD_CLIP_X + x, KIT_LOAD_CLIP_Y + y, scene.At(x, y));

    // The plaques, and a rule with a diamond between them where the
    // per-player rows would stand.
    Plaque(p, kMapName.x - 4, kMapName.y - 4, kMapName.w + 8, kMapName.h + 8, 2, kPlaque);
    Plaque(p, kStatus.x - 4, kStatus.y - 4, kStatus.w + 8, kStatus.h + 8, 2, kPlaque);
    Plaque(p, kPercent.x - 4, kPercent.y - 4, kPercent.w + 8, kPercent.h + 8, 2, kPlaque);
    Plaque(p, kBar.x - 4, kBar.y - 4, kBar.w + 8, kBar.h + 8, 2, kMortar);
    p.Rect(60, 362, kW - 120, 2, kGold);
    for (int k = 0; k <= 10; ++k) p.Rect(kW / 2 - k, 353 + k, 2 * k + 1, 1, kGold);
    for (int k = 0; k < 10; ++k) p.Rect(kW / 2 - 9 + k, 363 + k, 19 - 2 * k, 1, kGold);
    return p.Frame();
}

}  // namespace

KitGuiDialog KitLoadScreen_Dialog()
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, kW, kH, kArt, "Backdrop");
    d.root.name = "LoadScreen";
    KitGuiWidget movie = Kit_GuiPanel(KIT_LOAD_CLIP_X, KIT_LOAD_CLIP_Y, KIT_LOAD_CLIP_W, KIT_LOAD_CLIP_H, "", "");
    movie.name = "AnimatedControl";
    d.widgets.push_back(movie);
    d.widgets.push_back(Kit_GuiLabel("LoadMap", kMapName.x, kMapName.y, kMapName.w, kMapName.h, "", "lombardic (cd).pxa"));
    d.widgets.push_back(Kit_GuiLabel("LoadText", kStatus.x, kStatus.y, kStatus.w, kStatus.h, ""));
    d.widgets.push_back(Kit_GuiLabel("Percent", kPercent.x, kPercent.y, kPercent.w, kPercent.h, ""));
    KitGuiWidget bar = Kit_GuiPanel(kBar.x, kBar.y, kBar.w, kBar.h, "", "");
    bar.name = "MainProgress";
    d.widgets.push_back(bar);
    for (int i = 0; i < 8; ++i) {
        d.widgets.push_back(Kit_GuiLabel("PlayerName" + std::to_string(i), 20, 330 + 8 * i, 200, 8, ""));
        d.widgets.push_back(Kit_GuiLabel("PlayerPercent" + std::to_string(i), 230, 330 + 8 * i, 40, 8, ""));
        KitGuiWidget p = Kit_GuiPanel(280, 330 + 8 * i, 200, 6, "", "");
        p.name = "PlayerProgress" + std::to_string(i);
        d.widgets.push_back(p);
    }
    return d;
}

void KitLoadScreen_Add(KitFileList &files)
{
    files.push_back({"data/guis/loadscreen.gui", Kit_WriteGui(KitLoadScreen_Dialog())});
    KitPxaFrame backdrop = Backdrop();
    backdrop.format = KIT_PXA_RLE;
    files.push_back({std::string("data/anims/") + kArt + ".pxa", Kit_WritePxa({{"Backdrop", {backdrop}}})});
    files.push_back({std::string("data/anims/") + kArt + ".pcx", Kit_WritePcxPalette(Kit_DefaultPalette())});
}

int KitLoadScreen_WriteClip(const std::string &gameDir, std::string *err)
{
    mkdir((gameDir + "/Movies").c_str(), 0755);
    mkdir((gameDir + "/Movies/Gui").c_str(), 0755);
    std::vector<KitPainting> stages;
    for (int s = 0; s < KIT_LOAD_CLIP_FRAMES; ++s) stages.push_back(KeepScene(s));
    KitMovieOptions o = KitMovie_SilentClip(KIT_LOAD_CLIP_W, KIT_LOAD_CLIP_H, KIT_LOAD_CLIP_FRAMES);
    o.paint = [&stages](int frame, int x, int y) {
        const KitPaintColour c = stages[size_t(frame)].At(x, y);
        return KitRgb{uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2])};
    };
    return KitMovie_Write(gameDir + "/Movies/Gui/Loadscreen.bik", o, err);
}

void KitDemo_AddLoadScreenClip(KitFileList &files, const std::string &gameDir)
{
    (void)files;  // a loose file only
    if (gameDir.empty()) return;
    std::string err;
    if (KitLoadScreen_WriteClip(gameDir, &err) != 0)
        std::fprintf(stderr, "datakit: loading screen clip not written: %s\n", err.c_str());
}
