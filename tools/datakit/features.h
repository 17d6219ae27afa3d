// Kit writers for features: definition files (KVT), the die, burn and flame
// animation files under "data/anims/" with damaged variants, and terrain
// chunk images.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "datakit/kvt_writer.h"
#include "datakit/pxa.h"

using KitFeatureDef = KitKvtSection;

// A definition with every key the engine reads set to a distinct value.
KitFeatureDef KitFeature_AllKeys(const std::string &name);
std::string KitFeatures_Text(const std::vector<KitFeatureDef> &defs);

// An animation file of sequences with the given frame durations (small raw
// frames of palette index 1, or 16-bit frames for the flame files).
struct KitAnimSequence {
    std::string name;
    std::vector<uint32_t> durations;
};
std::vector<uint8_t> KitAnim_Write(const std::vector<KitAnimSequence> &sequences, bool sixteenBit = false,
                                   KitPxaLayout *layout = nullptr);

enum class KitAnimDamage {
    None,
    BadVersion,           // first word not 0x00010100
    TooShort,             // 11 bytes
    SequenceCountHuge,    // count 0xFFFFFFFF, table only as long as the file
    SequenceOffsetPastEnd,
    SequenceOffsetWraps,  // 0xFFFFFFF8: wraps a 32-bit offset + 40
    FrameTableCut,        // the file ends inside the first sequence's frame table
    FrameCountHuge,       // 0xFFFF frames claimed
};
// Applies the damage to a file written by KitAnim_Write (layout from it).
void KitAnim_Damage(std::vector<uint8_t> &file, const KitPxaLayout &layout, KitAnimDamage damage);

// A terrain chunk picture: size x size pixels of a pattern that depends on id.
std::vector<uint8_t> KitTerrain_ChunkJpeg(uint32_t id, int size, int quality = 80);
// Rewrites the frame header of a JPEG to claim another size (the data stays).
void KitJpeg_SetHeaderSize(std::vector<uint8_t> &jpeg, int width, int height);
