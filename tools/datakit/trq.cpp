#include "datakit/trq.h"

#include <cstring>

#include "core/bytes.h"

static void PutU32(std::vector<uint8_t> &b, size_t at, uint32_t v) { Bytes_PutU32(&b[at], v); }

static uint32_t Append(std::vector<uint8_t> &b, const void *data, size_t n)
{
    uint32_t at = (uint32_t)b.size();
    const uint8_t *p = (const uint8_t *)data;
    b.insert(b.end(), p, p + n);
    return at;
}

std::vector<uint8_t> KitTrq_Build(const KitTrqDesc &s, KitTrqLayout *layout)
{
    std::vector<uint8_t> b(52, 0);
    const size_t cells = (size_t)s.width * s.height;
    const size_t bw = s.width / 2, bh = s.height / 2, blocks = bw * bh;
    KitTrqLayout l{};

    std::vector<uint8_t> heights = s.heights;
    if (heights.empty())
        for (size_t i = 0; i < cells; ++i) heights.push_back((uint8_t)(20 + (i % s.width) / 2 + (i / s.width) / 3));
    heights.resize(cells, 0);
    l.heights = Append(b, heights.data(), heights.size());

    std::vector<uint8_t> layer(cells * 2, 0xFF);
    for (size_t i = 0; i < s.featureLayer.size() && i < cells; ++i) Bytes_PutU16(&layer[i * 2], s.featureLayer[i]);
    l.featureLayer = Append(b, layer.data(), layer.size());

    l.featureNames = (uint32_t)b.size();
    for (const std::string &name : s.featureNames) {
        uint8_t entry[132] = {};
        std::memcpy(entry + 4, name.data(), name.size() < 127 ? name.size() : 127);
        Append(b, entry, sizeof entry);
    }

    std::vector<uint8_t> ids(blocks * 4), cols(blocks), rows(blocks);
    for (size_t i = 0; i < blocks; ++i) {
        uint32_t id = i < s.chunkIds.size() ? s.chunkIds[i] : 1;
        Bytes_PutU32(&ids[i * 4], id);
        cols[i] = i < s.blockColumns.size() ? s.blockColumns[i] : (uint8_t)((i % bw) & 15);
        rows[i] = i < s.blockRows.size() ? s.blockRows[i] : (uint8_t)((i / bw) & 15);
    }
    l.chunkIds = Append(b, ids.data(), ids.size());
    l.blockColumns = Append(b, cols.data(), cols.size());
    l.blockRows = Append(b, rows.data(), rows.size());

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
    const uint32_t end = (uint32_t)b.size();
    switch (s.damage) {
    case KitTrqDamage::None: break;
    case KitTrqDamage::BadMagic: magic = 0x4001; break;
    case KitTrqDamage::Truncate: break;
    case KitTrqDamage::HeightsPastEnd: l.heights = end + 16; break;
    case KitTrqDamage::HeightsWrapOffset: l.heights = 0xFFFFFFFFu - (uint32_t)cells + 2; break;
    case KitTrqDamage::FeatureLayerPastEnd: l.featureLayer = end - (uint32_t)cells; break;
    case KitTrqDamage::NamesOffsetZero: l.featureNames = 0; if (!nameCount) nameCount = 1; break;
    case KitTrqDamage::NamesCountHuge: nameCount = 32537632u; break;  // x 132 = 2^32 + 128: wraps in 32 bits
    case KitTrqDamage::NamesPastEnd: l.featureNames = end - 132 * nameCount + 1; break;
    case KitTrqDamage::BlocksPastEnd: l.chunkIds = end - 2; break;
    case KitTrqDamage::BlockColumnsPastEnd: l.blockColumns = end - 1; break;
    case KitTrqDamage::BlockRowsPastEnd: l.blockRows = end - 1; break;
    case KitTrqDamage::MinimapHeaderPastEnd: l.minimap = end - 4; break;
    case KitTrqDamage::MinimapTooWide: PutU32(b, l.minimap, 513); break;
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
    if (s.damage == KitTrqDamage::Truncate && s.truncateTo < b.size()) b.resize(s.truncateTo);
    l.length = (uint32_t)b.size();
    if (layout) *layout = l;
    return b;
}
