// Writer of TRQ terrain maps for tests and the demo game folder, with
// options to damage every section the engine checks, and the minimap
// pictures painted from a map's terrain.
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

// ---- Minimaps painted from the terrain ----

// What a minimap pixel shows of the cell under it.
enum class KitMinimapGround { Water, Low, Plain, High, Wood };
// The index of the kit's palette (every demo terrain palette) it is painted in.
uint8_t KitTrq_MinimapIndex(KitMinimapGround ground);
// The battle's ground height at a point in world units (16 a cell), from the
// map's heights as the battle reads them.
int KitTrq_HeightAt(const KitTrqDesc &desc, int x, int z);
// The point lies under water: the map has a sea and the ground there is below it.
bool KitTrq_IsWater(const KitTrqDesc &desc, int x, int z);
// What each cell shows, row by row: water where its centre is, woods where a
// tree stands, else the ground by its height around the cell against the
// map's usual land height (low banks, plain, hills).
std::vector<KitMinimapGround> KitTrq_GroundClasses(const KitTrqDesc &desc);
// Both minimap pictures from the terrain, a pixel a cell (the small one
// sampled down to at most 512 a side, then made square, its longer side,
// with the map in the top-left corner and the rest black): water where the cell's centre lies
// below the sea, woods where a tree stands, else the ground by its height
// around the cell against the map's usual land height (low banks, plain,
// hills). Call after the last change to the heights, sea level or features.
void KitTrq_PaintMinimaps(KitTrqDesc &desc);
