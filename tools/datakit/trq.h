// Writer of TRQ terrain maps for tests and the demo game folder, with
// options to damage every section the engine checks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class KitTrqDamage {
    None,
    BadMagic,             // magic not 0x4000
    Truncate,             // file cut to KitTrqDesc::truncateTo bytes
    HeightsPastEnd,       // height map offset beyond the file
    HeightsWrapOffset,    // offset so large that a 32-bit offset + size would wrap
    FeatureLayerPastEnd,
    NamesOffsetZero,      // name count given, offset 0
    NamesCountHuge,       // count x 132 wraps in 32 bits
    NamesPastEnd,         // the last entry runs past the end
    BlocksPastEnd,        // chunk id array runs past the end
    BlockColumnsPastEnd,
    BlockRowsPastEnd,
    MinimapHeaderPastEnd,
    MinimapTooWide,       // 513 pixels wide
    MinimapTruncated,     // pixels missing
    MinimapZeroHigh,      // 0 pixels high
    MinimapBgHeaderPastEnd,
    MinimapBgTooLarge,    // 4097 wide
    MinimapBgTruncated,   // sizes in range, pixels missing
    HugeSize,             // width and height beyond the cap
};

struct KitTrqDesc {
    uint32_t width = 4, height = 4;
    uint32_t seaLevel = 0;
    std::vector<uint8_t> heights;        // width x height; empty: a gentle slope
    std::vector<uint16_t> featureLayer;  // width x height; empty: all 0xFFFF
    std::vector<std::string> featureNames;
    std::vector<uint32_t> chunkIds;      // (width/2) x (height/2); empty: all 1
    std::vector<uint8_t> blockColumns, blockRows;  // empty: derived from the block position
    uint32_t minimapWidth = 8, minimapHeight = 8;      // 0 x 0: header only
    std::vector<uint8_t> minimap;                      // empty: index = (x + y) & 255
    uint32_t minimapBgWidth = 4, minimapBgHeight = 4;
    std::vector<uint8_t> minimapBg;
    KitTrqDamage damage = KitTrqDamage::None;
    uint32_t truncateTo = 0;
};

// Section offsets of a written file, for tests that damage it by hand.
struct KitTrqLayout {
    uint32_t heights, featureLayer, featureNames, chunkIds, blockColumns, blockRows, minimap, minimapBg, length;
};

std::vector<uint8_t> KitTrq_Build(const KitTrqDesc &desc, KitTrqLayout *layout = nullptr);
