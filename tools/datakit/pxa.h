// Kit writer for PXA sprite files (and their 16-bit variant): named sequences
// of raw, run-length coded, composed or 16-bit frames.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint8_t KIT_PXA_RAW = 0;
constexpr uint8_t KIT_PXA_RLE = 1;  // any format byte but 0, 4 and 5 reads as run-length
constexpr uint8_t KIT_PXA_ARGB4444 = 4;
constexpr uint8_t KIT_PXA_ARGB1555 = 5;

struct KitPxaFrame {
    int width = 0;
    int height = 0;
    int xOffset = 0;  // hot spot from the left edge
    int yOffset = 0;  // hot spot from the top edge
    uint8_t transparentIndex = 0;
    uint8_t format = KIT_PXA_RAW;
    std::vector<uint8_t> indices;        // width x height, raw and run-length frames
    std::vector<uint16_t> pixels16;      // width x height, formats 4 and 5
    std::vector<KitPxaFrame> subFrames;  // non-empty: a composed frame
    uint32_t duration = 1;
};

struct KitPxaSequence {
    std::string name;
    std::vector<KitPxaFrame> frames;
};

// Where things landed, so that tests can damage a file on purpose.
struct KitPxaLayout {
    std::vector<uint32_t> sequenceOffsets;
    std::vector<std::vector<uint32_t>> frameHeaderOffsets;  // per sequence, per frame
    std::vector<std::vector<uint32_t>> frameDataOffsets;
};

// How frames are laid out behind the sequence tables.
enum KitPxaOrder {
    KIT_PXA_FRAME_BY_FRAME,  // each frame's sub-frames, data, then its header
    KIT_PXA_HEADERS_FIRST,   // every header (sub-frames' too), then all the data:
                             // a file cut short keeps headers whose data is gone
};

std::vector<uint8_t> Kit_WritePxa(const std::vector<KitPxaSequence> &sequences, KitPxaLayout *layout = nullptr,
                                  KitPxaOrder order = KIT_PXA_FRAME_BY_FRAME);
// One run-length coded row (without its u16 byte count). Pixels equal to the
// transparent index become skips; trailing ones are left out.
std::vector<uint8_t> Kit_PxaEncodeRow(const uint8_t *row, int width, uint8_t transparentIndex);
// A frame of one index filled in, for quick fixtures.
KitPxaFrame Kit_PxaSolidFrame(int width, int height, uint8_t index, uint8_t format = KIT_PXA_RAW);
