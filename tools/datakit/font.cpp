#include "datakit/font.h"

#include <algorithm>
#include <cstring>

#include "datakit/kvt_writer.h"
#include "datakit/qar_writer.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_easy_font.h>
#pragma GCC diagnostic pop

namespace {

// Rasterises one character of the built-in quad font at num/den pixels a
// shape cell: a frame as wide as its advance, from the cell's top row down to
// its lowest inked row, with the hot spot on the baseline. Scaled row r shows cell row r * den / num, so the
// rows of cell c start at ceil(c * num / den).
KitPxaFrame BuiltInGlyph(int code, int num, int den, uint8_t ink)
{
    constexpr int kCell = 16;        // enough for any character of the quad font
    constexpr int kBaselineRow = 7;  // the quad font's capitals fill rows 0..6
    char text[2] = {(char)code, 0};
    struct Vertex {
        float x, y, z;
        unsigned char colour[4];
    };
    static Vertex quads[4 * 64];
    int quadCount = stb_easy_font_print(0, 0, text, nullptr, quads, sizeof quads);
    int advance = stb_easy_font_width(text);
    bool cell[kCell][kCell] = {};
    for (int q = 0; q < quadCount; q++) {
        const Vertex *v = &quads[q * 4];
        int x0 = (int)v[0].x, y0 = (int)v[0].y, x1 = (int)v[2].x, y1 = (int)v[2].y;
        for (int y = std::max(0, y0); y < std::min(kCell, y1); y++)
            for (int x = std::max(0, x0); x < std::min(kCell, x1); x++)
                cell[y][x] = true;
    }
    // Every frame starts at the cell's top row, as a real font's glyphs
    // share their ascender line: the tallest frame is then the whole line,
    // descenders included, and the line height the font reads from it
    // keeps one line's ink off the next.
    const int top = 0;
    int bottom = kBaselineRow - 1;  // the space: transparent down to the baseline
    for (int y = 0; y < kCell; y++)
        for (int x = 0; x < kCell; x++)
            if (cell[y][x])
                bottom = std::max(bottom, y);
    auto start = [num, den](int c) { return (c * num + den - 1) / den; };
    const int first = start(top);
    KitPxaFrame f;
    f.width = std::max(1, start(std::max(1, advance)));
    f.height = std::max(1, start(bottom + 1) - first);
    f.yOffset = start(kBaselineRow) - first;
    f.transparentIndex = KIT_PAL_TRANSPARENT;
    f.format = KIT_PXA_RLE;
    f.indices.assign((size_t)f.width * f.height, KIT_PAL_TRANSPARENT);
    for (int y = 0; y < f.height; y++)
        for (int x = 0; x < f.width; x++) {
            int cx = x * den / num, cy = (first + y) * den / num;
            if (cx < kCell && cy < kCell && cell[cy][cx])
                f.indices[(size_t)y * f.width + x] = ink;
        }
    return f;
}

}  // namespace

std::string Kit_FontKerningKvt(const KitFontDesc &desc)
{
    std::vector<KitKvtNode> table = {KitKvtNode::Key("Tracking", std::to_string(desc.tracking)),
                                     KitKvtNode::Key("NumeralTracking", std::to_string(desc.numeralTracking))};
    for (const auto &section : desc.pairSections) {
        std::vector<KitKvtNode> pairs;
        for (const auto &pair : section.second)
            pairs.push_back(KitKvtNode::Key(pair.first, std::to_string(pair.second)));
        table.push_back(KitKvtNode::Section(section.first, std::move(pairs)));
    }
    return KitKvt_Write({KitKvtNode::Section("Kerning Table", std::move(table))});
}

KitFontFiles Kit_MakeFont(const KitFontDesc &desc)
{
    KitPxaSequence glyphs;
    glyphs.name = "font";
    glyphs.frames.resize(256);  // frame number = character code; empty frames have no glyph
    if (desc.builtInGlyphs)
        for (int code = 32; code < 127; code++)
            glyphs.frames[code] = BuiltInGlyph(code, std::max(1, desc.scale), std::max(1, desc.scaleDivisor), desc.ink);
    for (const auto &g : desc.glyphs)
        if (g.first >= 0 && g.first < 256)
            glyphs.frames[g.first] = g.second;
    KitFontFiles files;
    files.pxa = Kit_WritePxa({glyphs});
    files.pcx = Kit_WritePcxPalette(Kit_DefaultPalette());
    if (desc.writeKerning)
        files.kvt = Kit_Bytes(Kit_FontKerningKvt(desc));
    return files;
}

void Kit_AddFont(KitFileList &files, const std::string &name, const KitFontDesc &desc)
{
    KitFontFiles font = Kit_MakeFont(desc);
    files.push_back({name + ".pxa", std::move(font.pxa)});
    files.push_back({name + ".pcx", std::move(font.pcx)});
    if (desc.writeKerning)
        files.push_back({name + ".kvt", std::move(font.kvt)});
}
