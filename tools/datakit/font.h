// Kit writer for bitmap fonts: the PXA file whose first sequence holds one
// frame per character code, its PCX palette and the KVT kerning file.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "datakit/kit_files.h"
#include "datakit/pcx.h"
#include "datakit/pxa.h"

struct KitFontDesc {
    int scale = 1;                      // pixel size of the built-in glyph shapes, over scaleDivisor
    int scaleDivisor = 1;               // 2 with scale 3: shapes at one and a half pixels
    uint8_t ink = KIT_PAL_CREAM;        // palette index of the glyph pixels
    bool builtInGlyphs = true;          // draw ASCII 32..126 from the built-in shapes
    std::map<int, KitPxaFrame> glyphs;  // frames by character code, over the built-in ones
    int tracking = 0;
    int numeralTracking = 0;
    bool writeKerning = true;           // false: no .kvt file at all
    // Pairs by subsection ("Uppercase Uppercase Pairs", ...), in file order.
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, int>>>> pairSections;
};

struct KitFontFiles {
    std::vector<uint8_t> pxa;
    std::vector<uint8_t> pcx;
    std::vector<uint8_t> kvt;  // empty when writeKerning is false
};

KitFontFiles Kit_MakeFont(const KitFontDesc &desc);
// The kerning file's text.
std::string Kit_FontKerningKvt(const KitFontDesc &desc);
// Adds name.pxa, name.pcx and name.kvt (name with its folder, no extension).
void Kit_AddFont(KitFileList &files, const std::string &name, const KitFontDesc &desc);
