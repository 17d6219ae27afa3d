#include "datakit/main_menu_kit.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "datakit/movie.h"
#include "datakit/pcx.h"
#include "datakit/pxa.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_easy_font.h>
#pragma GCC diagnostic pop

namespace {

constexpr int kW = 640, kH = 480;

// The menu's places: each choice's region, where its clip is drawn, its
// caption, and the clip's name (none for Options and Exit, whose pictures
// the main screen art carries).
struct KitMenuChoice {
    int x, y, w, h;
    int movieX, movieY;
    const char *caption;
    const char *clip;
};
const KitMenuChoice kChoices[] = {
    {71, 219, 101, 158, 40, 192, "Skirmish", "machine"},
    {289, 217, 62, 168, 242, 202, "Cam-\npaign", "girl"},
    {487, 216, 63, 157, 419, 136, "Multi-\nplayer", "knight"},
    {124, 42, 71, 130, 67, 20, "Credits", "snort"},
    {524, 406, 58, 56, 0, 0, "Options", nullptr},
    {68, 407, 39, 51, 0, 0, "Exit", nullptr},
};
constexpr int kReplaysX = 114, kReplaysY = 407, kReplaysW = 70, kReplaysH = 26;

struct Quad {
    float x, y, z;
    unsigned char colour[4];
};

// Width in pixels of one line of the built-in quad font at a scale.
int LineWidth(const std::string &line, int scale)
{
    return stb_easy_font_width(const_cast<char *>(line.c_str())) * scale;
}

std::vector<std::string> Lines(const char *caption)
{
    std::vector<std::string> out(1);
    for (const char *c = caption; *c; ++c)
        if (*c == '\n') out.emplace_back();
        else out.back() += *c;
    return out;
}

// Paints a caption centred in the box, each line of the quad font at the
// largest scale (up to 2) that keeps every line 3 pixels inside the border.
void PaintCaption(KitPxaFrame &f, int bx, int by, int bw, int bh, const char *caption, uint8_t ink)
{
    const std::vector<std::string> lines = Lines(caption);
    int scale = 2;
    for (const std::string &l : lines)
        while (scale > 1 && LineWidth(l, scale) > bw - 6) --scale;
    const int lineH = 8 * scale;
    int y = by + (bh - lineH * int(lines.size())) / 2;
    static Quad quads[4 * 256];
    for (const std::string &l : lines) {
        const int x = bx + (bw - LineWidth(l, scale)) / 2;
        const int count = stb_easy_font_print(0, 0, const_cast<char *>(l.c_str()), nullptr, quads, sizeof quads);
        for (int q = 0; q < count; ++q) {
            const Quad *v = &quads[q * 4];
            for (int py = int(v[0].y) * scale; py < int(v[2].y) * scale; ++py)
                for (int px = int(v[0].x) * scale; px < int(v[2].x) * scale; ++px) {
                    const int fx = x + px, fy = y + py;
                    if (fx >= 0 && fy >= 0 && fx < f.width && fy < f.height) f.indices[size_t(fy) * f.width + fx] = ink;
                }
        }
        y += lineH;
    }
}

// A framed panel painted into a frame.
void PaintPanel(KitPxaFrame &f, int bx, int by, int bw, int bh, uint8_t fill, uint8_t border)
{
    for (int y = by; y < by + bh; ++y)
        for (int x = bx; x < bx + bw; ++x) {
            if (x < 0 || y < 0 || x >= f.width || y >= f.height) continue;
            const bool edge = x < bx + 2 || y < by + 2 || x >= bx + bw - 2 || y >= by + bh - 2;
            f.indices[size_t(y) * f.width + x] = edge ? border : fill;
        }
}

// A choice's button: a cream panel with a dark caption, yellow when hovered.
void PaintButton(KitPxaFrame &f, int bx, int by, const KitMenuChoice &c, bool hovered)
{
    PaintPanel(f, bx, by, c.w, c.h, hovered ? KIT_PAL_YELLOW : KIT_PAL_CREAM, KIT_PAL_GOLD);
    PaintCaption(f, bx, by, c.w, c.h, c.caption, KIT_PAL_DARK);
}

// A painted scene of flat bands (run-length coding keeps it small): sky,
// ground and the bottom bar the Options, Exit and "Replays" sit on, with
// every choice's button painted where its region lies, so the menu reads
// the same with clips or without.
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
    for (const KitMenuChoice &c : kChoices) PaintButton(f, c.x, c.y, c, false);
    // "Replays" is drawn by the menu in its font; the art frames it.
    PaintPanel(f, kReplaysX, kReplaysY, kReplaysW, kReplaysH, KIT_PAL_DARK, KIT_PAL_GOLD);
    return f;
}

KitPxaFrame ButtonFrame(const KitMenuChoice &c, bool hovered)
{
    KitPxaFrame f = Kit_PxaSolidFrame(c.w, c.h, KIT_PAL_CREAM);
    PaintButton(f, 0, 0, c, hovered);
    return f;
}

void AddPalette(KitFileList &files, const std::string &name)
{
    files.push_back({"data/anims/" + name + ".pcx", Kit_WritePcxPalette(Kit_DefaultPalette())});
}

// A button's art: idle picture in sequence 0, hover picture in sequence 6.
void AddButtonArt(KitFileList &files, const std::string &name, const KitMenuChoice &c)
{
    std::vector<KitPxaSequence> seqs;
    for (int i = 0; i < 7; ++i) seqs.push_back({"frame" + std::to_string(i), {ButtonFrame(c, i == 6)}});
    files.push_back({"data/anims/" + name + ".pxa", Kit_WritePxa(seqs)});
    AddPalette(files, name);
}

// A choice's clip k (4 click, 5 enter, 6 loop, 7 leave): the main screen
// from the clip's place to the far corner of the region, so it sits on its
// button; the enter and loop clips show the button hovered, its border
// pulsing frame by frame.
int WriteChoiceClip(const std::string &path, const KitMenuChoice &c, int k, std::string *err)
{
    static const KitPxaFrame background = Background();
    const KitPalette pal = Kit_DefaultPalette();
    KitPxaFrame picture;
    picture.width = c.x + c.w - c.movieX;
    picture.height = c.y + c.h - c.movieY;
    picture.indices.resize(size_t(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.indices[size_t(y) * picture.width + x] =
                background.indices[size_t(c.movieY + y) * kW + (c.movieX + x)];
    const bool hovered = k == 5 || k == 6;
    PaintButton(picture, c.x - c.movieX, c.y - c.movieY, c, hovered);
    KitMovieOptions o = KitMovie_SilentClip(picture.width, picture.height, 4);
    o.paint = [&](int frame, int x, int y) {
        uint8_t index = picture.indices[size_t(y) * picture.width + x];
        const int bx = x - (c.x - c.movieX), by = y - (c.y - c.movieY);
        const bool border = bx >= 0 && by >= 0 && bx < c.w && by < c.h &&
                            (bx < 2 || by < 2 || bx >= c.w - 2 || by >= c.h - 2);
        if (hovered && border && frame % 2 == 1) index = KIT_PAL_RED;
        return KitRgb{pal.rgb[index][0], pal.rgb[index][1], pal.rgb[index][2]};
    };
    return KitMovie_Write(path, o, err);
}

int WriteClip(const std::string &path, int w, int h, int frames, std::string *err)
{
    return KitMovie_Write(path, KitMovie_SilentClip(w, h, frames), err);
}

}  // namespace

KitMenuPlace KitMenu_Place(int choice)
{
    const KitMenuChoice &c = kChoices[choice < 0 || choice >= KIT_MENU_CHOICES ? 0 : choice];
    return {c.x, c.y, c.w, c.h, c.caption};
}

void KitMenu_AddArt(KitFileList &files)
{
    std::vector<KitPxaSequence> seqs = {
        {"MainBG", {Background()}},
        {"OptionsButton", {ButtonFrame(kChoices[4], false), ButtonFrame(kChoices[4], true)}},
        {"ExitButton", {ButtonFrame(kChoices[5], false), ButtonFrame(kChoices[5], true)}},
    };
    files.push_back({"data/anims/mainscreen.pxa", Kit_WritePxa(seqs)});
    AddPalette(files, "mainscreen");
    AddButtonArt(files, "singlemachine", kChoices[0]);
    AddButtonArt(files, "bohgirl", kChoices[1]);
    AddButtonArt(files, "multiknight", kChoices[2]);
}

int KitMenu_WriteClips(const std::string &gameDir, bool withCredits, std::string *err)
{
    mkdir((gameDir + "/Movies").c_str(), 0755);
    mkdir((gameDir + "/Movies/Gui").c_str(), 0755);
    for (const KitMenuChoice &c : kChoices) {
        if (!c.clip) continue;
        for (int k = 4; k <= 7; ++k) {
            if (std::string(c.clip) == "knight" && k == 5) continue;  // a button without its enter clip
            std::string path = gameDir + "/Movies/Gui/" + c.clip + std::to_string(k) + ".bik";
            if (WriteChoiceClip(path, c, k, err) != 0) return -1;
        }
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
