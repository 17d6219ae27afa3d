/*
 * Builds test inputs in memory: feature definition text, small animation files and terrain
 * pictures, with ways to damage the animations and JPEGs. KitAnim_Write hands the layout to the
 * PXA writer, and KitAnim_Damage later patches or cuts the bytes at the offsets found there, so
 * both must concern the same, still unchanged file. KitJpeg_SetHeaderSize needs no layout, since
 * it finds its spot by walking the JPEG's segments.
 */
#include "datakit/features.h"

#include "core/bytes.h"
#include "datakit/jpeg.h"
#include "datakit/kvt_writer.h"

// All values are text. Some are too big for narrow fields, so a reader that truncates shows
// itself: a height of 300 kept in one byte would come back as 44, a damage of 70000 in 16 bits as
// 4464.
KitFeatureDef KitFeature_AllKeys(const std::string &name)
{
    KitFeatureDef d;
    d.name = name;
    d.keys = {
        {"description", "A test feature"},
        {"nodisplayinfo", "3"},
        {"world", "selvane"},
        {"category", "rocks"},
        {"filename", "trees"},
        {"seqname", "tree01"},
        {"seqnameshad", "tree01shadow"},
        {"shadtrans", "7"},
        {"noshadow", "1"},
        {"nodrawundergray", "1"},
        {"object", "rockmodel"},
        {"footprintx", "2"},
        {"footprintz", "3"},
        {"height", "300"},
        {"blocking", "1"},
        {"reclaimable", "1"},
        {"indestructible", "1"},
        {"damage", "70000"},
        {"sacredsite", "1.5"},
        {"energy", "12.25"},
        {"autoreclaimable", "0"},
        {"decomposetime", "2.5"},
        {"resurrectable", "1"},
        {"animatable", "1"},
        {"isbuilding", "1"},
        {"isstone", "3"},
        {"isfrozen", "2"},
        {"featuredead", "deadthing"},
        {"SoundClass", "brook"},
        {"SoundDelay", "2.5"},
        {"SoundVariance", "0.5"},
        {"featureburnt", "burntthing"},
        {"seqnamedie", "tree01die"},
        {"seqnamedieshad", "tree01dieshadow"},
        {"seqnameburn", "tree01burn"},
        {"seqnameburnshad", "tree01burnshadow"},
        {"seqnamefrontflame", "fire1"},
        {"seqnamebackflame", "fire2"},
        {"flamable", "3"},
        {"spreadchance", "300"},
        {"sparktime", "3"},
    };
    return d;
}

std::string KitFeatures_Text(const std::vector<KitFeatureDef> &defs) { return KitKvt_WriteSections(defs); }

std::vector<uint8_t> KitAnim_Write(const std::vector<KitAnimSequence> &sequences, bool sixteenBit, KitPxaLayout *layout)
{
    std::vector<KitPxaSequence> seqs;
    for (const KitAnimSequence &s : sequences) {
        KitPxaSequence seq;
        seq.name = s.name;
        for (size_t i = 0; i < s.durations.size(); ++i) {
            KitPxaFrame f;
            if (sixteenBit) {
                f.width = f.height = 4;
                f.format = KIT_PXA_ARGB4444;
                // Opaque, with one full colour channel that moves on each frame: 0xFF00, 0xF0F0,
                // 0xF00F, then red again.
                f.pixels16.assign(16, (uint16_t)(0xF000 | (0x0F00 >> (i % 3 * 4))));
            } else {
                // The palette index tells frames apart: frame 0 gets 1, frame 199 gets 200, and
                // frame 200 starts again at 1.
                f = Kit_PxaSolidFrame(4, 4, (uint8_t)(1 + i % 200));
            }
            f.duration = s.durations[i];
            seq.frames.push_back(f);
        }
        seqs.push_back(std::move(seq));
    }
    return Kit_WritePxa(seqs, layout);
}

void KitAnim_Damage(std::vector<uint8_t> &file, const KitPxaLayout &layout, KitAnimDamage damage)
{
    const uint32_t first = layout.sequenceOffsets.empty() ? 12 : layout.sequenceOffsets[0];
    switch (damage) {
    case KitAnimDamage::None:
        break;
    case KitAnimDamage::BadVersion:
        Bytes_PutU32(file.data(), 0x00010101u);
        break;
    case KitAnimDamage::TooShort:
        file.resize(11);
        break;
    case KitAnimDamage::SequenceCountHuge:
        Bytes_PutU32(file.data() + 4, 0xFFFFFFFFu);
        break;
    case KitAnimDamage::SequenceOffsetPastEnd:
        // The offset itself is inside the file, but the 40-byte sequence head that starts there
        // runs 20 bytes past the end.
        Bytes_PutU32(file.data() + 12, (uint32_t)file.size() - 20);
        break;
    case KitAnimDamage::SequenceOffsetWraps:
        // Adding 40 in 32 bits gives 32, which looks like a valid position unless the check is
        // done in a wider type.
        Bytes_PutU32(file.data() + 12, 0xFFFFFFF8u);
        break;
    case KitAnimDamage::FrameTableCut:
        // Keeps the 40-byte head and only 4 bytes of what follows it.
        file.resize(first + 40 + 4);
        break;
    case KitAnimDamage::FrameCountHuge:
        Bytes_PutU16(file.data() + first, 0xFFFF);
        break;
    }
}

std::vector<uint8_t> KitTerrain_ChunkJpeg(uint32_t id, int size, int quality)
{
    std::vector<uint8_t> rgba((size_t)size * size * 4);
    // The remainders keep each base low enough that wave and edge never leave 0..255: red stays
    // within 30..162. Id 1 gives 97, 143, 69.
    const int r0 = 60 + (int)(id * 37 % 80), g0 = 90 + (int)(id * 53 % 70), b0 = 40 + (int)(id * 29 % 50);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint8_t *p = &rgba[((size_t)y * size + x) * 4];
            // Gentle waves, and a darker line on every tile edge so tiles can be told apart.
            const int wave = ((x * 3 + y * 5) / 7) % 24;
            const int edge = (x % 32 == 0 || y % 32 == 0) ? 30 : 0;
            p[0] = (uint8_t)(r0 + wave - edge);
            p[1] = (uint8_t)(g0 + wave / 2 - edge);
            p[2] = (uint8_t)(b0 + wave / 3 - edge);
            p[3] = 255;
        }
    return Kit_EncodeJpeg(rgba.data(), size, size, quality);
}

void KitJpeg_SetHeaderSize(std::vector<uint8_t> &jpeg, int width, int height)
{
    // Starts after the two-byte start marker. If no frame header turns up, the data is left as it
    // was.
    size_t pos = 2;
    while (pos + 9 <= jpeg.size() && jpeg[pos] == 0xFF) {
        const uint8_t marker = jpeg[pos + 1];
        const size_t length = (size_t)jpeg[pos + 2] << 8 | jpeg[pos + 3];
        if (marker >= 0xC0 && marker <= 0xC3) {
            jpeg[pos + 5] = (uint8_t)(height >> 8);
            jpeg[pos + 6] = (uint8_t)height;
            jpeg[pos + 7] = (uint8_t)(width >> 8);
            jpeg[pos + 8] = (uint8_t)width;
            return;
        }
        // A segment's length counts its own two bytes but not the two of the marker.
        pos += 2 + length;
    }
}
