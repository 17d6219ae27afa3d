/*
 * Writes a TRQ map from a description and paints minimaps from its terrain. KitTrq_Build appends
 * the sections one after another, notes their offsets, applies the chosen damage and fills in the
 * header last. The painting side goes from heights to a ground class for each cell, then to
 * palette indices, then to two sampled pictures stored back in the description.
 * KitTrq_PaintMinimaps therefore has to run before KitTrq_Build for its pictures to reach the
 * file.
 */
#include "datakit/trq.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "core/text.h"
#include "datakit/pcx.h"

static void PutU32(std::vector<uint8_t> &b, size_t at, uint32_t v) { Bytes_PutU32(&b[at], v); }

// Returns the offset where the data starts. The data must not lie inside b itself, as the insert
// may move its storage.
static uint32_t Append(std::vector<uint8_t> &b, const void *data, size_t n)
{
    uint32_t at = (uint32_t)b.size();
    const uint8_t *p = (const uint8_t *)data;
    b.insert(b.end(), p, p + n);
    return at;
}

std::vector<uint8_t> KitTrq_Build(const KitTrqDesc &s, KitTrqLayout *layout)
{
    // Room for the 13 header words, filled in at the end once the offsets are known.
    std::vector<uint8_t> b(52, 0);
    const size_t cells = (size_t)s.width * s.height;
    // A block covers 2 x 2 cells, and an odd size rounds down: width 5 gives 2 blocks across.
    const size_t bw = s.width / 2, bh = s.height / 2, blocks = bw * bh;
    KitTrqLayout l{};

    std::vector<uint8_t> heights = s.heights;
    if (heights.empty())
        for (size_t i = 0; i < cells; ++i) heights.push_back((uint8_t)(20 + (i % s.width) / 2 + (i / s.width) / 3));
    // A height list that is too short is padded with zeros, not with the slope, and one that is
    // too long is cut.
    heights.resize(cells, 0);
    l.heights = Append(b, heights.data(), heights.size());

    // Bytes of 0xFF make every cell 0xFFFF, no feature, until the given layer overwrites it.
    std::vector<uint8_t> layer(cells * 2, 0xFF);
    for (size_t i = 0; i < s.featureLayer.size() && i < cells; ++i) Bytes_PutU16(&layer[i * 2], s.featureLayer[i]);
    l.featureLayer = Append(b, layer.data(), layer.size());

    l.featureNames = (uint32_t)b.size();
    for (const std::string &name : s.featureNames) {
        uint8_t entry[132] = {};
        // The name starts after 4 zero bytes and is cut at 127 characters, so the 128-byte field
        // keeps a closing zero.
        std::memcpy(entry + 4, name.data(), name.size() < 127 ? name.size() : 127);
        Append(b, entry, sizeof entry);
    }

    std::vector<uint8_t> ids(blocks * 4), cols(blocks), rows(blocks);
    for (size_t i = 0; i < blocks; ++i) {
        uint32_t id = i < s.chunkIds.size() ? s.chunkIds[i] : 1;
        Bytes_PutU32(&ids[i * 4], id);
        // Columns and rows repeat after 16: block column 17 is stored as 1.
        cols[i] = i < s.blockColumns.size() ? s.blockColumns[i] : (uint8_t)((i % bw) & 15);
        rows[i] = i < s.blockRows.size() ? s.blockRows[i] : (uint8_t)((i / bw) & 15);
    }
    l.chunkIds = Append(b, ids.data(), ids.size());
    l.blockColumns = Append(b, cols.data(), cols.size());
    l.blockRows = Append(b, rows.data(), rows.size());

    // Appends a picture as width, height and pixels, and returns the offset of its width. Pixels
    // are padded or cut to w x h, so the size and the data agree until damage is applied.
    auto image = [&](uint32_t w, uint32_t h, const std::vector<uint8_t> &px) {
        uint8_t head[8];
        Bytes_PutU32(head, w);
        Bytes_PutU32(head + 4, h);
        uint32_t at = Append(b, head, 8);
        std::vector<uint8_t> pixels = px;
        if (pixels.empty())
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) pixels.push_back((uint8_t)((x + y) & 255));
        pixels.resize((size_t)w * h, 0);
        Append(b, pixels.data(), pixels.size());
        return at;
    };
    l.minimap = image(s.minimapWidth, s.minimapHeight, s.minimap);
    l.minimapBg = image(s.minimapBgWidth, s.minimapBgHeight, s.minimapBg);

    uint32_t width = s.width, height = s.height, nameCount = (uint32_t)s.featureNames.size();
    uint32_t magic = 0x4000;
    // Taken before any damage, so the cases below can place a section relative to the true end.
    // They change header values or a picture's size words and leave the section data alone.
    const uint32_t end = (uint32_t)b.size();
    switch (s.damage) {
    case KitTrqDamage::None: break;
    case KitTrqDamage::BadMagic: magic = 0x4001; break;
    case KitTrqDamage::Truncate: break;
    case KitTrqDamage::HeightsPastEnd: l.heights = end + 16; break;
    // With 16 cells this is 0xFFFFFFF1, and adding the 16 bytes of heights wraps to 1, which a
    // 32-bit check would take as inside the file.
    case KitTrqDamage::HeightsWrapOffset: l.heights = 0xFFFFFFFFu - (uint32_t)cells + 2; break;
    // The layer needs two bytes a cell, so half of it runs past the end.
    case KitTrqDamage::FeatureLayerPastEnd: l.featureLayer = end - (uint32_t)cells; break;
    // A count of zero would make the offset irrelevant, so at least one name is claimed.
    case KitTrqDamage::NamesOffsetZero: l.featureNames = 0; if (!nameCount) nameCount = 1; break;
    case KitTrqDamage::NamesCountHuge: nameCount = 32537632u; break;  // x 132 = 2^32 + 128: wraps in 32 bits
    // Leaves the entries one byte short: two names need 264 bytes and find 263.
    case KitTrqDamage::NamesPastEnd: l.featureNames = end - 132 * nameCount + 1; break;
    case KitTrqDamage::BlocksPastEnd: l.chunkIds = end - 2; break;
    // One byte is left here, so the map needs two or more blocks for the array to run over; the
    // default 4 x 4 map has four.
    case KitTrqDamage::BlockColumnsPastEnd: l.blockColumns = end - 1; break;
    case KitTrqDamage::BlockRowsPastEnd: l.blockRows = end - 1; break;
    // The width can still be read, but the height lies past the end.
    case KitTrqDamage::MinimapHeaderPastEnd: l.minimap = end - 4; break;
    case KitTrqDamage::MinimapTooWide: PutU32(b, l.minimap, 513); break;
    // At the default width of 8 this claims 3200 pixels where 64 were written.
    case KitTrqDamage::MinimapTruncated: PutU32(b, l.minimap + 4, 400); break;
    case KitTrqDamage::MinimapBgHeaderPastEnd: l.minimapBg = end; break;
    case KitTrqDamage::MinimapZeroHigh: PutU32(b, l.minimap + 4, 0); break;
    case KitTrqDamage::MinimapBgTooLarge: PutU32(b, l.minimapBg, 4097); break;
    case KitTrqDamage::MinimapBgTruncated: PutU32(b, l.minimapBg + 4, 4000); break;
    case KitTrqDamage::HugeSize: width = 0x10000; height = 0x10000; break;
    }
    PutU32(b, 0, magic);
    PutU32(b, 4, width);
    PutU32(b, 8, height);
    PutU32(b, 12, s.seaLevel);
    PutU32(b, 16, l.heights);
    PutU32(b, 20, l.featureLayer);
    PutU32(b, 24, l.featureNames);
    PutU32(b, 28, nameCount);
    PutU32(b, 32, l.chunkIds);
    PutU32(b, 36, l.blockColumns);
    PutU32(b, 40, l.blockRows);
    PutU32(b, 44, l.minimap);
    PutU32(b, 48, l.minimapBg);
    // Cuts after the header is written and never lengthens the file.
    if (s.damage == KitTrqDamage::Truncate && s.truncateTo < b.size()) b.resize(s.truncateTo);
    l.length = (uint32_t)b.size();
    // The caller gets the offsets as damaged, the same ones the header holds, and the length after
    // any cut.
    if (layout) *layout = l;
    return b;
}

uint8_t KitTrq_MinimapIndex(KitMinimapGround ground)
{
    // Colours a player reads at once: blue water, light green low banks, a
    // green plain, brown hills and dark green woods.
    static const uint8_t rgb[][3] = {{51, 102, 204}, {153, 204, 102}, {102, 153, 51}, {153, 102, 51}, {0, 102, 0}};
    // The rows of rgb must stay in the order of KitMinimapGround.
    const uint8_t *c = rgb[int(ground)];
    return Kit_PaletteNearest(Kit_DefaultPalette(), c[0], c[1], c[2]);
}

// The battle's height query over the corner grid: the last row and column
// of corners repeat the cells' last ones.
int KitTrq_HeightAt(const KitTrqDesc &s, int x, int z)
{
    // Reads s.heights directly, so it must hold width x height values; the slope KitTrq_Build
    // makes up for an empty list does not exist here.
    const int w = int(s.width), h = int(s.height);
    auto corner = [&](int cx, int cz) {
        return int(s.heights[size_t(std::min(cz, h - 1)) * w + size_t(std::min(cx, w - 1))]);
    };
    // The upper bound equals w * 16 - 1, the last unit on the map: 63 for a width of 4.
    x = std::clamp(x, 0, (w + 1) * 16 - 17);
    z = std::clamp(z, 0, (h + 1) * 16 - 17);
    const int cx = std::min(x / 16, w - 1), cz = std::min(z / 16, h - 1), fx = x % 16, fz = z % 16;
    // Blends along x on both edges of the cell, then along z between them. Division drops the
    // fraction towards zero: from 28 to 21 at fx 8 the step is -3, giving 25.
    const int top = corner(cx, cz) + (corner(cx + 1, cz) - corner(cx, cz)) * fx / 16;
    const int bottom = corner(cx, cz + 1) + (corner(cx + 1, cz + 1) - corner(cx, cz + 1)) * fx / 16;
    return top + (bottom - top) * fz / 16;
}

bool KitTrq_IsWater(const KitTrqDesc &s, int x, int z)
{
    // Ground exactly at sea level is dry, and a sea level of 0 means no water at all.
    return int(s.seaLevel) > 0 && KitTrq_HeightAt(s, x, z) < int(s.seaLevel);
}

namespace {

bool IsTree(const KitTrqDesc &s, size_t cell)
{
    // The 0xFFFF of an empty cell fails the name check, and a cell beyond a short layer counts as
    // empty.
    if (cell >= s.featureLayer.size() || s.featureLayer[cell] >= s.featureNames.size()) return false;
    std::string name;
    for (char c : s.featureNames[s.featureLayer[cell]]) name += char(Text_FoldChar(c));
    return name.find("tree") != std::string::npos;
}

}  // namespace

std::vector<KitMinimapGround> KitTrq_GroundClasses(const KitTrqDesc &s)
{
    const int w = int(s.width), h = int(s.height);
    std::vector<int> centre(size_t(w) * h);
    std::vector<bool> wet(centre.size());
    for (int z = 0; z < h; ++z)
        for (int x = 0; x < w; ++x) {
            centre[size_t(z) * w + x] = KitTrq_HeightAt(s, x * 16 + 8, z * 16 + 8);
            wet[size_t(z) * w + x] = KitTrq_IsWater(s, x * 16 + 8, z * 16 + 8);
        }
    // The usual land height: the median of the dry cells.
    std::vector<int> land;
    // Wet cells are left out so that a deep sea does not pull the usual height down.
    for (size_t i = 0; i < centre.size(); ++i)
        if (!wet[i]) land.push_back(centre[i]);
    int usual = 0;
    if (!land.empty()) {
        std::nth_element(land.begin(), land.begin() + land.size() / 2, land.end());
        // For an even count this is the upper of the two middle values: 20, 22, 24, 30 gives 24.
        // With no dry land it stays 0, which is never used, as every cell is then water.
        usual = land[land.size() / 2];
    }
    // Ground is banded by its mean height two cells around, so that the
    // ripples of rolling ground read as one plain.
    std::vector<KitMinimapGround> out(centre.size());
    for (int z = 0; z < h; ++z)
        for (int x = 0; x < w; ++x) {
            const size_t cell = size_t(z) * w + x;
            KitMinimapGround g = KitMinimapGround::Plain;
            // Water is tested first, so a tree standing in it shows as water.
            if (wet[cell]) g = KitMinimapGround::Water;
            else if (IsTree(s, cell)) g = KitMinimapGround::Wood;
            else {
                int sum = 0, n = 0;
                for (int dz = -2; dz <= 2; ++dz)
                    for (int dx = -2; dx <= 2; ++dx)
                        if (x + dx >= 0 && x + dx < w && z + dz >= 0 && z + dz < h) {
                            // Wet neighbours count too, so land beside deep water leans towards
                            // Low. The cell itself is always among them, which keeps n above zero.
                            sum += centre[size_t(z + dz) * w + x + dx];
                            ++n;
                        }
                const int mean = sum / n;
                // With a usual height of 24, means from 20 to 30 are Plain, 19 is Low and 31 is
                // High.
                if (mean < usual - 4) g = KitMinimapGround::Low;
                else if (mean > usual + 6) g = KitMinimapGround::High;
            }
            out[cell] = g;
        }
    return out;
}

// One index a cell, row by row.
static std::vector<uint8_t> TerrainPicture(const KitTrqDesc &s)
{
    uint8_t index[5];
    // Looked up once for each class, so the palette search is not repeated for every cell.
    for (int g = 0; g < 5; ++g) index[g] = KitTrq_MinimapIndex(KitMinimapGround(g));
    std::vector<uint8_t> out;
    for (KitMinimapGround g : KitTrq_GroundClasses(s)) out.push_back(index[int(g)]);
    return out;
}

// Every step-th cell of the picture, the fewest steps that keep both sides
// within limit.
static void Sampled(const std::vector<uint8_t> &picture, uint32_t w, uint32_t h, uint32_t limit, uint32_t *outW,
                    uint32_t *outH, std::vector<uint8_t> *out)
{
    // Rounds up: 1000 x 600 with limit 512 gives step 2 and a picture of 500 x 300. Both sides
    // must be above zero, or step could be 0 and the divisions below would fail.
    const uint32_t step = (std::max(w, h) + limit - 1) / limit;
    *outW = (w + step - 1) / step;
    *outH = (h + step - 1) / step;
    out->clear();
    for (uint32_t y = 0; y < *outH; ++y)
        for (uint32_t x = 0; x < *outW; ++x) out->push_back(picture[size_t(y * step) * w + x * step]);
}

// The previews read the small picture as square art with the map in its
// top-left corner (the map's proportions say how much of it is map): the
// picture grows to a square of its longer side, the rest filled dark.
static void SquaredTopLeft(uint32_t *w, uint32_t *h, std::vector<uint8_t> *pixels)
{
    const uint32_t side = std::max(*w, *h);
    // A 500 x 300 picture becomes 500 x 500 with its lower 200 rows black.
    std::vector<uint8_t> square(size_t(side) * side, KIT_PAL_BLACK);
    for (uint32_t y = 0; y < *h; ++y)
        std::copy_n(pixels->begin() + ptrdiff_t(size_t(y) * *w), *w, square.begin() + ptrdiff_t(size_t(y) * side));
    *w = *h = side;
    *pixels = std::move(square);
}

void KitTrq_PaintMinimaps(KitTrqDesc &s)
{
    // Without a full height map the description is left unchanged, including any minimaps it
    // already has.
    if (s.width == 0 || s.height == 0 || s.heights.size() < size_t(s.width) * s.height) return;
    const std::vector<uint8_t> picture = TerrainPicture(s);
    Sampled(picture, s.width, s.height, 4096, &s.minimapBgWidth, &s.minimapBgHeight, &s.minimapBg);
    Sampled(picture, s.width, s.height, 512, &s.minimapWidth, &s.minimapHeight, &s.minimap);
    // Works on the sampled result, so it must come after it; the large picture keeps the map's
    // proportions.
    SquaredTopLeft(&s.minimapWidth, &s.minimapHeight, &s.minimap);
}
