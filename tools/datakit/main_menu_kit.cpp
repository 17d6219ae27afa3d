#include "datakit/main_menu_kit.h"

#include <sys/stat.h>

#include <cstdio>

#include "datakit/movie.h"
#include "datakit/pcx.h"
#include "datakit/pxa.h"

namespace {

constexpr int kW = 640, kH = 480;

// A painted scene of flat bands (run-length coding keeps it small): sky,
// ground and the bottom bar the Options, Exit and "Replays" sit on.
KitPxaFrame Background()
{
    KitPxaFrame f;
    f.width = kW;
    f.height = kH;
    f.format = KIT_PXA_RLE;
    f.transparentIndex = KIT_PAL_TRANSPARENT;
    f.indices.assign(size_t(kW) * kH, KIT_PAL_BLUE);
    for (int y = 200; y < kH; ++y)
        for (int x = 0; x < kW; ++x) f.indices[size_t(y) * kW + x] = y >= 400 ? KIT_PAL_DARK : KIT_PAL_GREEN;
    return f;
}

KitPxaFrame Framed(int w, int h, uint8_t fill, uint8_t border)
{
    KitPxaFrame f = Kit_PxaSolidFrame(w, h, fill);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x < 2 || y < 2 || x >= w - 2 || y >= h - 2) f.indices[size_t(y) * w + x] = border;
    return f;
}

void AddPalette(KitFileList &files, const std::string &name)
{
    files.push_back({"data/anims/" + name + ".pcx", Kit_WritePcxPalette(Kit_DefaultPalette())});
}

// A button's art: idle picture in sequence 0, hover picture in sequence 6.
void AddButtonArt(KitFileList &files, const std::string &name, int w, int h)
{
    std::vector<KitPxaSequence> seqs;
    for (int i = 0; i < 7; ++i) {
        KitPxaFrame f = Framed(w, h, i == 6 ? KIT_PAL_YELLOW : KIT_PAL_CREAM, KIT_PAL_GOLD);
        seqs.push_back({"frame" + std::to_string(i), {f}});
    }
    files.push_back({"data/anims/" + name + ".pxa", Kit_WritePxa(seqs)});
    AddPalette(files, name);
}

int WriteClip(const std::string &path, int w, int h, int frames, std::string *err)
{
    KitMovieOptions o;
    o.width = w;
    o.height = h;
    o.fps = 15;
    o.frames = frames;
    o.audioChannels = 0;
    return KitMovie_Write(path, o, err);
}

}  // namespace

void KitMenu_AddArt(KitFileList &files)
{
    std::vector<KitPxaSequence> seqs = {
        {"MainBG", {Background()}},
        {"OptionsButton", {Framed(58, 56, KIT_PAL_CREAM, KIT_PAL_GOLD), Framed(58, 56, KIT_PAL_GOLD, KIT_PAL_CREAM)}},
        {"ExitButton", {Framed(39, 51, KIT_PAL_RED, KIT_PAL_GOLD), Framed(39, 51, KIT_PAL_GOLD, KIT_PAL_RED)}},
    };
    files.push_back({"data/anims/mainscreen.pxa", Kit_WritePxa(seqs)});
    AddPalette(files, "mainscreen");
    AddButtonArt(files, "singlemachine", 101, 158);
    AddButtonArt(files, "bohgirl", 62, 168);
    AddButtonArt(files, "multiknight", 63, 157);
}

int KitMenu_WriteClips(const std::string &gameDir, bool withCredits, std::string *err)
{
    mkdir((gameDir + "/Movies").c_str(), 0755);
    mkdir((gameDir + "/Movies/Gui").c_str(), 0755);
    struct Clip {
        const char *name;
        int w, h;
    };
    const Clip clips[] = {{"machine", 96, 64}, {"girl", 64, 64}, {"knight", 64, 64}, {"snort", 64, 48}};
    for (const Clip &c : clips)
        for (int k = 4; k <= 7; ++k) {
            if (std::string(c.name) == "knight" && k == 5) continue;  // a button without its enter clip
            std::string path = gameDir + "/Movies/Gui/" + c.name + std::to_string(k) + ".bik";
            if (WriteClip(path, c.w, c.h, 4, err) != 0) return -1;
        }
    if (WriteClip(gameDir + "/Movies/intro.bik", 64, 48, 6, err) != 0) return -1;
    return WriteClip(gameDir + (withCredits ? "/Movies/Credits.bik" : "/Movies/PostVgrCredits.bik"), 64, 48, 6, err);
}

void KitDemo_AddMenuClips(KitFileList &files, const std::string &gameDir)
{
    (void)files;  // loose files only
    if (gameDir.empty()) return;
    std::string err;
    if (KitMenu_WriteClips(gameDir, true, &err) != 0) std::fprintf(stderr, "datakit: menu clips not written: %s\n", err.c_str());
}
