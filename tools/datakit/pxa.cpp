/*
 * Writes sequences of frames into one binary file whose parts point to each other by offsets from
 * the file's start. The sequence tables are reserved first and filled in as the frames find their
 * places. Frames then go in by one of two routes: data followed by header, frame by frame, or all
 * headers first and the data in a second pass. Both routes share the code that writes headers and
 * pixel data, and row compression is used for formats that are neither raw nor 16-bit.
 */
#include "datakit/pxa.h"

#include <cstring>

#include "core/bytes.h"

namespace {

// Put16 and Put32 overwrite bytes that must already be there, so callers resize first; Append16
// grows the buffer.
void Put16(std::vector<uint8_t> &out, size_t at, uint32_t v) { Bytes_PutU16(&out[at], (uint16_t)v); }
void Put32(std::vector<uint8_t> &out, size_t at, uint32_t v) { Bytes_PutU32(&out[at], v); }
void Append16(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

// Writes a 20-byte frame header at an offset.
void PutHeader(std::vector<uint8_t> &out, uint32_t header, const KitPxaFrame &f, uint32_t dataOffset)
{
    Put16(out, header + 0, (uint32_t)f.width);
    Put16(out, header + 2, (uint32_t)f.height);
    // Goes through int16_t so that a negative offset keeps its two's complement form: -3 is stored
    // as 0xFFFD.
    Put16(out, header + 4, (uint16_t)(int16_t)f.xOffset);
    Put16(out, header + 6, (uint16_t)(int16_t)f.yOffset);
    out[header + 8] = f.transparentIndex;
    out[header + 9] = f.format;
    Put16(out, header + 10, (uint32_t)f.subFrames.size());
    // Bytes 12 to 15 are not written and keep the zeros from the resize that made room for the
    // header.
    Put32(out, header + 16, dataOffset);
}

// Appends a frame's data: its pixels, or the table of its sub-frames' headers.
uint32_t AppendData(std::vector<uint8_t> &out, const KitPxaFrame &f, const std::vector<uint32_t> &subHeaders)
{
    uint32_t dataOffset = (uint32_t)out.size();
    // A frame with sub-frames stores only their header offsets, four bytes each; pixels of its own
    // are not written.
    if (!f.subFrames.empty()) {
        for (uint32_t h : subHeaders) {
            out.resize(out.size() + 4);
            Put32(out, out.size() - 4, h);
        }
    } else if (f.format == KIT_PXA_ARGB4444 || f.format == KIT_PXA_ARGB1555) {
        for (uint16_t v : f.pixels16)
            Append16(out, v);
    } else if (f.format == KIT_PXA_RAW) {
        out.insert(out.end(), f.indices.begin(), f.indices.end());
    } else {
        // Each row carries its length in front, so a reader can step over rows. A wholly
        // transparent row is just a length of 0.
        for (int y = 0; y < f.height; y++) {
            std::vector<uint8_t> row = Kit_PxaEncodeRow(f.indices.data() + (size_t)y * f.width, f.width,
                                                        f.transparentIndex);
            Append16(out, (uint32_t)row.size());
            out.insert(out.end(), row.begin(), row.end());
        }
    }
    // A frame without data still needs a data offset inside the file.
    if (out.size() == dataOffset)
        out.push_back(0);
    return dataOffset;
}

// Appends a frame's data and header (sub-frames first); returns where the
// header went and, through dataOffset, where its data went.
uint32_t AppendFrame(std::vector<uint8_t> &out, const KitPxaFrame &f, uint32_t *dataOffsetOut)
{
    std::vector<uint32_t> subHeaders;
    // Sub-frames go first because the parent's table needs their header offsets. Their data
    // offsets are dropped, as each sub-frame's own header holds one.
    for (const KitPxaFrame &sub : f.subFrames) {
        uint32_t ignored;
        subHeaders.push_back(AppendFrame(out, sub, &ignored));
    }
    uint32_t dataOffset = AppendData(out, f, subHeaders);
    uint32_t header = (uint32_t)out.size();
    out.resize(out.size() + 20, 0);
    PutHeader(out, header, f, dataOffset);
    *dataOffsetOut = dataOffset;
    return header;
}

// Headers-first layout: reserves the headers of a frame and its sub-frames
// (in that order), remembering each one for the data pass.
struct PendingFrame {
    // Points into the caller's sequences, which must stay unchanged until the data pass is done.
    const KitPxaFrame *frame;
    uint32_t header;
    std::vector<uint32_t> subHeaders;
};

uint32_t ReserveHeaders(std::vector<uint8_t> &out, const KitPxaFrame &f, std::vector<PendingFrame> &pending)
{
    uint32_t header = (uint32_t)out.size();
    out.resize(out.size() + 20, 0);
    // Keeps an index, not a reference, because the recursive calls push to pending and may move
    // its entries.
    size_t at = pending.size();
    pending.push_back({&f, header, {}});
    std::vector<uint32_t> subs;
    // A frame at offset 100 with two plain sub-frames gets headers at 100, 120 and 140.
    for (const KitPxaFrame &sub : f.subFrames)
        subs.push_back(ReserveHeaders(out, sub, pending));
    pending[at].subHeaders = subs;
    return header;
}

}  // namespace

// Packs one row into skips, repeats and literals, told apart by the low bits of each code byte:
// odd is a skip, 2 a repeat, 0 a literal. With transparent index 9, the row 9 9 5 5 5 7 9 9
// becomes 5, 10, 5, 0, 7: skip two, repeat 5 three times, one literal 7.
std::vector<uint8_t> Kit_PxaEncodeRow(const uint8_t *row, int width, uint8_t transparentIndex)
{
    std::vector<uint8_t> out;
    int end = width;
    // Transparent pixels at the end are left out, so a reader must treat what is missing as
    // transparent. An all-transparent row gives an empty result.
    while (end > 0 && row[end - 1] == transparentIndex)
        end--;
    int x = 0;
    while (x < end) {
        if (row[x] == transparentIndex) {
            int n = 1;
            // The count has seven bits; 127 gives the code byte 255, the largest that fits.
            while (n < 127 && x + n < end && row[x + n] == transparentIndex)
                n++;
            out.push_back((uint8_t)((n << 1) | 1));
            x += n;
            continue;
        }
        int same = 1;
        while (same < 64 && x + same < end && row[x + same] == row[x])
            same++;
        // A repeat takes two bytes, so a pair gains nothing over literals and is left to them.
        // Lengths are stored less one, which lets six bits reach 64.
        if (same >= 3) {
            out.push_back((uint8_t)(((same - 1) << 2) | 2));
            out.push_back(row[x]);
            x += same;
            continue;
        }
        // Literal bytes up to the next skip or repeat of three.
        int n = 0;
        while (n < 64 && x + n < end && row[x + n] != transparentIndex &&
               !(x + n + 2 < end && row[x + n] == row[x + n + 1] && row[x + n] == row[x + n + 2]))
            n++;
        if (n == 0)
            n = 1;
        out.push_back((uint8_t)((n - 1) << 2));
        // The literal bytes follow their code byte unchanged, up to 64 of them.
        out.insert(out.end(), row + x, row + x + n);
        x += n;
    }
    return out;
}

std::vector<uint8_t> Kit_WritePxa(const std::vector<KitPxaSequence> &sequences, KitPxaLayout *layout, KitPxaOrder order)
{
    std::vector<uint8_t> out(12 + 4 * sequences.size(), 0);
    Put32(out, 0, 0x00010100u);
    Put32(out, 4, (uint32_t)sequences.size());
    KitPxaLayout local;
    // Lets the code below fill in offsets without checking whether the caller wanted them.
    KitPxaLayout &lay = layout ? *layout : local;
    // Clears offsets left from an earlier call, since everything below appends.
    lay = KitPxaLayout{};
    for (size_t s = 0; s < sequences.size(); s++) {
        const KitPxaSequence &seq = sequences[s];
        uint32_t at = (uint32_t)out.size();
        lay.sequenceOffsets.push_back(at);
        Put32(out, 12 + 4 * s, at);
        // All sequence tables are reserved before any frame is written, so they lie together ahead
        // of the frame data. With one sequence of two frames, its table starts at 16, the frame
        // entries are at 56 and 64, and frames begin at 72.
        out.resize(out.size() + 40 + 8 * seq.frames.size(), 0);
        Put16(out, at, (uint32_t)seq.frames.size());
        // The name field is bytes 8 to 39. Copying at most 31 bytes leaves its last byte zero, so
        // a long name is cut but still ends.
        memcpy(&out[at + 8], seq.name.c_str(), seq.name.size() < 31 ? seq.name.size() : 31);
    }
    std::vector<PendingFrame> pending;
    for (size_t s = 0; s < sequences.size(); s++) {
        const KitPxaSequence &seq = sequences[s];
        lay.frameHeaderOffsets.emplace_back();
        lay.frameDataOffsets.emplace_back();
        for (size_t i = 0; i < seq.frames.size(); i++) {
            // In the headers-first order data stays 0 here, and the true offset is set after the
            // data pass.
            uint32_t data = 0, header = 0;
            if (order == KIT_PXA_HEADERS_FIRST)
                header = ReserveHeaders(out, seq.frames[i], pending);
            else
                header = AppendFrame(out, seq.frames[i], &data);
            size_t entry = lay.sequenceOffsets[s] + 40 + 8 * i;
            Put32(out, entry, header);
            Put32(out, entry + 4, seq.frames[i].duration);
            lay.frameHeaderOffsets.back().push_back(header);
            lay.frameDataOffsets.back().push_back(data);
        }
    }
    if (order != KIT_PXA_HEADERS_FIRST)
        return out;
    for (const PendingFrame &p : pending)
        PutHeader(out, p.header, *p.frame, AppendData(out, *p.frame, p.subHeaders));
    for (size_t s = 0; s < lay.frameHeaderOffsets.size(); s++)
        for (size_t i = 0; i < lay.frameHeaderOffsets[s].size(); i++)
            lay.frameDataOffsets[s][i] = Bytes_GetU32(&out[lay.frameHeaderOffsets[s][i] + 16]);
    return out;
}

KitPxaFrame Kit_PxaSolidFrame(int width, int height, uint8_t index, uint8_t format)
{
    KitPxaFrame f;
    f.width = width;
    f.height = height;
    f.format = format;
    // Only indices is filled; a frame in a 16-bit format takes its pixels from pixels16, which the
    // caller has to set.
    f.indices.assign((size_t)width * height, index);
    return f;
}
