// PXA sprite files: named sequences of frames, each raw, run-length coded,
// composed of sub-frames, or (in the 16-bit variant files) 16-bit colour.
// Files can come from downloaded mods, so every offset, size and run is
// checked against the file. What lies past the end of the file (or past the
// end of its row) stays background, silently: real files end that way. A frame
// that breaks the limits below decodes to nothing with one line on standard
// error.
#pragma once
#include <cstdint>

constexpr uint32_t PXA_VERSION = 0x00010100u;
constexpr int PXA_FRAME_HEADER_SIZE = 20;
constexpr int PXA_SEQUENCE_HEADER_SIZE = 40;  // frame table follows
constexpr int PXA_SEQUENCE_NAME_SIZE = 32;
// Composed frames may nest; deeper nesting (or a cycle) is damage.
constexpr int PXA_MAX_NESTING = 8;
// Sub-frames pasted while decoding one frame, nested ones included.
constexpr int PXA_MAX_SUBFRAMES_PER_DECODE = 4096;
// Largest frame area accepted (pixels); a bigger claim is damage.
constexpr uint32_t PXA_MAX_FRAME_PIXELS = 16u * 1024u * 1024u;

// Frame formats.
constexpr uint8_t PXA_FORMAT_RAW = 0;
constexpr uint8_t PXA_FORMAT_ARGB4444 = 4;  // 16-bit files
constexpr uint8_t PXA_FORMAT_ARGB1555 = 5;  // 16-bit files

// A whole file in memory; made by Pxa_Open, released by Mem_FreeWithData
// (the data block, then the record) or Pxa_Close.
struct PxaFile {
    uint8_t *data;
    uint32_t length;
    uint32_t sequenceCount;
    char path[128];  // for diagnostics only; cut when longer
};

// A frame header, read from the file. headerOffset is where it lies.
struct PxaFrame {
    uint16_t width;
    uint16_t height;
    int16_t xOffset;  // hot spot from the left edge
    int16_t yOffset;  // hot spot from the top edge
    uint8_t transparentIndex;
    uint8_t format;         // 0 raw, 4/5 16-bit, anything else run-length
    int16_t subFrameCount;  // > 0: composed
    uint32_t dataOffset;
    uint32_t headerOffset;
};

// Reads the whole file through the VFS. 0 or -1 (messages on stderr).
int Pxa_Open(PxaFile **out, const char *path);
// Wraps bytes already in memory (the record takes ownership of data, an
// allocator block, also on failure). Same checks and messages as Pxa_Open.
int Pxa_OpenMemory(PxaFile **out, uint8_t *data, uint32_t length, const char *name);
// Frees the data and the record; NULL is ignored.
void Pxa_Close(PxaFile *file);

// Offset of the first sequence named so (ASCII case-insensitive), or -1.
int32_t Pxa_FindSequence(const PxaFile *file, const char *name);
// Offset of the sequence at that position of the file's table, or -1.
int32_t Pxa_SequenceAt(const PxaFile *file, int index);
// Frame count of the sequence at that offset (0 when it does not fit the file).
int Pxa_SequenceFrameCount(const PxaFile *file, int32_t sequenceOffset);
// 0, or -1 for a NULL file, a bad index or a frame header outside the file.
int Pxa_GetFrame(const PxaFile *file, int32_t sequenceOffset, int frameIndex, PxaFrame *out);
// The frame's duration, 65535 when stored as 65536 or more; 0 for a negative
// index or a field beyond the file's end.
int Pxa_FrameDuration(const PxaFile *file, int32_t sequenceOffset, int frameIndex);

// width x height palette indices, rows top to bottom, or NULL. Free with Mem_Free.
uint8_t *Pxa_DecodeFrame(const PxaFile *file, const PxaFrame *frame);
// width x height 32-bit pixels through an opaque palette; the frame's
// transparent index and the key pixel 0xFF800080 become 0. Free with Mem_Free.
uint32_t *Pxa_DecodeFrameRGBA(const PxaFile *file, const PxaFrame *frame, const uint32_t palette[256]);
// 32-bit ABGR8888 pixels from a 16-bit frame (format 4 or 5), or NULL.
uint32_t *Pxa_DecodeFrame16(const PxaFile *file, const PxaFrame *frame);

// Palette file name that belongs to a sprite file, or NULL when the file
// brings its own.
const char *Pxa_PaletteFor(const char *spritePath);
// The side's texture palette file name for a sprite file, or NULL.
const char *Pxa_SideTexturePalette(const char *spritePath);

// An index chosen in proportion to the weights (weights below 2 count as 1).
int Math_WeightedPick(const uint16_t *weights, int count, uint32_t randomValue);
