// PXA sprite decoding: every encoding the kit writes decodes back to the
// picture it encoded; files cut short keep what they hold, and damaged files
// never read outside their bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "core/mem.h"
#include "data/palette.h"
#include "data/sprite.h"
#include "datakit/pxa.h"

namespace {

constexpr uint8_t T = 9;    // transparent index of the fixtures
constexpr uint8_t K = 200;  // index that holds the key colour in TestPalette

// Opens bytes as a PXA file (the record owns a copy in an allocator block,
// exactly as long as the file so that ASan sees any over-read).
PxaFile *OpenBytes(const std::vector<uint8_t> &bytes)
{
    uint8_t *data = (uint8_t *)Mem_Alloc(bytes.size() ? bytes.size() : 1);
    if (!bytes.empty())
        memcpy(data, bytes.data(), bytes.size());
    PxaFile *file = nullptr;
    if (Pxa_OpenMemory(&file, data, (uint32_t)bytes.size(), "test.pxa") != 0)
        return nullptr;
    return file;
}

struct FileCloser {
    void operator()(PxaFile *f) const { Pxa_Close(f); }
};
using FilePtr = std::unique_ptr<PxaFile, FileCloser>;

// A 13 x 7 picture with every kind of run: transparent gaps, repeats,
// literals, the key index, and content touching every edge.
std::vector<uint8_t> Picture(int w = 13, int h = 7)
{
    std::vector<uint8_t> p((size_t)w * h, T);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int v = (x * 7 + y * 3) % 11;
            if (v < 3)
                p[(size_t)y * w + x] = T;
            else if (v < 6)
                p[(size_t)y * w + x] = 40;  // repeats
            else if (v == 6)
                p[(size_t)y * w + x] = K;
            else
                p[(size_t)y * w + x] = (uint8_t)(50 + x + y);
        }
    p[0] = 1;
    p[(size_t)w * h - 1] = 2;
    return p;
}

KitPxaFrame FrameOf(const std::vector<uint8_t> &pic, int w, int h, uint8_t format)
{
    KitPxaFrame f;
    f.width = w;
    f.height = h;
    f.xOffset = 3;
    f.yOffset = -2;
    f.transparentIndex = T;
    f.format = format;
    f.indices = pic;
    return f;
}

// A composed frame made of the picture's four quadrants.
KitPxaFrame ComposedOf(const std::vector<uint8_t> &pic, int w, int h)
{
    KitPxaFrame whole = FrameOf(pic, w, h, KIT_PXA_RAW);
    whole.indices.clear();
    int hw = w / 2, hh = h / 2;
    int xs[2] = {0, hw}, ys[2] = {0, hh}, ws[2] = {hw, w - hw}, hs[2] = {hh, h - hh};
    for (int qy = 0; qy < 2; qy++)
        for (int qx = 0; qx < 2; qx++) {
            KitPxaFrame sub;
            sub.width = ws[qx];
            sub.height = hs[qy];
            sub.transparentIndex = T;
            sub.format = (qx + qy) % 2 ? KIT_PXA_RLE : KIT_PXA_RAW;
            // Placed by offsets: (frame x + k - sub x) = xs[qx] + k.
            sub.xOffset = whole.xOffset - xs[qx];
            sub.yOffset = whole.yOffset - ys[qy];
            for (int y = 0; y < sub.height; y++)
                for (int x = 0; x < sub.width; x++)
                    sub.indices.push_back(pic[(size_t)(ys[qy] + y) * w + xs[qx] + x]);
            whole.subFrames.push_back(sub);
        }
    return whole;
}

std::array<uint32_t, 256> TestPalette()
{
    std::array<uint32_t, 256> pal{};
    for (int i = 0; i < 256; i++)
        pal[i] = 0xFF000000u | (uint32_t)i | ((uint32_t)(255 - i) << 8) | ((uint32_t)(i * 3 & 255) << 16);
    pal[K] = PALETTE_KEY_PIXEL;
    return pal;
}

std::vector<KitPxaSequence> EveryEncoding(int w, int h)
{
    std::vector<uint8_t> pic = Picture(w, h);
    KitPxaSequence seq;
    seq.name = "cursors";
    seq.frames = {FrameOf(pic, w, h, KIT_PXA_RAW), FrameOf(pic, w, h, KIT_PXA_RLE), ComposedOf(pic, w, h),
                  FrameOf(pic, w, h, 7) /* any other format byte is run-length too */};
    seq.frames[1].duration = 70000;
    KitPxaSequence other;
    other.name = "walk";
    other.frames = {Kit_PxaSolidFrame(2, 2, 5)};
    return {other, seq};
}

}  // namespace

TEST(PxaDecode, EveryEncodingDecodesToThePictureItEncoded)
{
    const int w = 13, h = 7;
    std::vector<uint8_t> pic = Picture(w, h);
    FilePtr file(OpenBytes(Kit_WritePxa(EveryEncoding(w, h))));
    ASSERT_TRUE(file);
    int32_t seq = Pxa_FindSequence(file.get(), "Cursors");  // name compared without case
    ASSERT_GE(seq, 0);
    ASSERT_EQ(Pxa_SequenceFrameCount(file.get(), seq), 4);
    auto pal = TestPalette();
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        PxaFrame frame;
        ASSERT_EQ(Pxa_GetFrame(file.get(), seq, i, &frame), 0);
        EXPECT_EQ(frame.width, w);
        EXPECT_EQ(frame.height, h);
        EXPECT_EQ(frame.xOffset, 3);
        EXPECT_EQ(frame.yOffset, -2);
        uint8_t *indices = Pxa_DecodeFrame(file.get(), &frame);
        ASSERT_NE(indices, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(indices, indices + w * h), pic);
        Mem_Free(indices);
        uint32_t *rgba = Pxa_DecodeFrameRGBA(file.get(), &frame, pal.data());
        ASSERT_NE(rgba, nullptr);
        for (int p = 0; p < w * h; p++) {
            uint32_t expected = (pic[p] == T || pic[p] == K) ? 0u : pal[pic[p]];
            ASSERT_EQ(rgba[p], expected) << "pixel " << p;
        }
        Mem_Free(rgba);
    }
    EXPECT_EQ(Pxa_FrameDuration(file.get(), seq, 0), 1);
    EXPECT_EQ(Pxa_FrameDuration(file.get(), seq, 1), 65535);  // stored 70000
    EXPECT_EQ(Pxa_FrameDuration(file.get(), seq, -1), 0);
    EXPECT_EQ(Pxa_FrameDuration(file.get(), seq, 100000), 0);  // beyond the file
    PxaFrame frame;
    EXPECT_EQ(Pxa_GetFrame(file.get(), seq, 4, &frame), -1);
    EXPECT_EQ(Pxa_GetFrame(file.get(), seq, -1, &frame), -1);
    EXPECT_EQ(Pxa_GetFrame(nullptr, seq, 0, &frame), -1);
    EXPECT_EQ(Pxa_FindSequence(file.get(), "cursor"), -1);
    EXPECT_EQ(Pxa_FindSequence(nullptr, "walk"), -1);
    EXPECT_EQ(Pxa_SequenceAt(file.get(), 1), seq);
}

TEST(PxaDecode, SixteenBitFormats)
{
    struct Case {
        uint8_t format;
        uint16_t value;
        uint32_t expected;  // ABGR8888: bytes R, G, B, A
    } cases[] = {
        {5, 0x0000, 0x00000000u},  // transparent
        {5, 0x8000, 0xFF000000u},  // only the alpha bit: opaque black
        {5, 0x7C00, 0x000000FFu},  // red without alpha
        {5, 0xFFFF, 0xFFFFFFFFu},
        {5, 0x8000 | (16 << 5), 0xFF008300u},  // green 16 -> floor(16 * 255 / 31) = 131
        {4, 0xF00F, 0xFFFF0000u},  // alpha and blue
        {4, 0x1234, 0x11443322u},  // a 1, r 2, g 3, b 4, each times 17
        {4, 0x0000, 0x00000000u},
    };
    KitPxaSequence seq{"sixteen", {}};
    for (const Case &c : cases) {
        KitPxaFrame f;
        f.width = 1;
        f.height = 1;
        f.format = c.format;
        f.pixels16 = {c.value};
        seq.frames.push_back(f);
    }
    FilePtr file(OpenBytes(Kit_WritePxa({seq})));
    ASSERT_TRUE(file);
    int32_t s = Pxa_FindSequence(file.get(), "sixteen");
    for (size_t i = 0; i < std::size(cases); i++) {
        PxaFrame frame;
        ASSERT_EQ(Pxa_GetFrame(file.get(), s, (int)i, &frame), 0);
        uint32_t *px = Pxa_DecodeFrame16(file.get(), &frame);
        ASSERT_NE(px, nullptr);
        EXPECT_EQ(px[0], cases[i].expected) << "case " << i;
        Mem_Free(px);
    }
    // An 8-bit frame is not a 16-bit one.
    FilePtr eight(OpenBytes(Kit_WritePxa({{"x", {Kit_PxaSolidFrame(1, 1, 3)}}})));
    PxaFrame frame;
    ASSERT_EQ(Pxa_GetFrame(eight.get(), Pxa_FindSequence(eight.get(), "x"), 0, &frame), 0);
    EXPECT_EQ(Pxa_DecodeFrame16(eight.get(), &frame), nullptr);
}

// Hand-made files for the cases the kit's encoder never produces.
namespace {
std::vector<uint8_t> OneFrameFile(int w, int h, uint8_t format, const std::vector<uint8_t> &data, int16_t subFrames = 0)
{
    std::vector<uint8_t> f(12 + 4 + 48 + 20, 0);
    auto put16 = [&](size_t at, uint32_t v) { f[at] = (uint8_t)v, f[at + 1] = (uint8_t)(v >> 8); };
    auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
    put32(0, PXA_VERSION);
    put32(4, 1);
    put32(12, 16);            // sequence at 16
    put16(16, 1);             // one frame
    memcpy(&f[24], "s", 1);
    put32(56, 64);            // frame header at 64
    put32(60, 1);
    put16(64, (uint32_t)w);
    put16(66, (uint32_t)h);
    f[72] = T;
    f[73] = format;
    put16(74, (uint16_t)subFrames);
    put32(80, 84);            // data right behind the header
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

std::vector<uint8_t> Decode(const std::vector<uint8_t> &bytes, bool *ok)
{
    FilePtr file(OpenBytes(bytes));
    *ok = false;
    if (!file)
        return {};
    PxaFrame frame;
    if (Pxa_GetFrame(file.get(), Pxa_FindSequence(file.get(), "s"), 0, &frame) != 0)
        return {};
    uint8_t *px = Pxa_DecodeFrame(file.get(), &frame);
    if (!px)
        return {};
    *ok = true;
    std::vector<uint8_t> out(px, px + frame.width * frame.height);
    Mem_Free(px);
    return out;
}
}  // namespace

TEST(PxaDecode, RunLengthRows)
{
    struct Case {
        const char *what;
        int w, h;
        std::vector<uint8_t> data;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"row wider than the frame drops the excess; the next row starts right",
         4, 2, {4, 0, (5 << 2) | 2, 7, 0, 1, 3, 0, 0x05, 0, 8}, {7, 7, 7, 7, T, T, 8, T}},
        {"skip, copy, repeat", 6, 1, {6, 0, 0x03, (1 << 2), 1, 2, (1 << 2) | 2, 3}, {T, 1, 2, 3, 3, T}},
        {"an empty row is all background", 2, 2, {0, 0, 2, 0, (1 << 2) | 2, 5}, {T, T, 5, 5}},
        {"rows missing at the end keep the rows before", 2, 2, {2, 0, (1 << 2) | 2, 5}, {5, 5, T, T}},
        {"a row longer than the file stops there", 2, 2, {2, 0, (1 << 2) | 2, 5, 9, 0, 3}, {5, 5, T, T}},
        {"a row without its whole length stops there", 2, 2, {2, 0, (1 << 2) | 2, 5, 9}, {5, 5, T, T}},
        {"a copy past its row keeps what the row holds", 4, 2, {2, 0, (3 << 2), 1, 2, 0, 6, 6}, {1, T, T, T, 6, 6, T, T}},
        {"a repeat without its byte ends its row", 4, 2, {2, 0, 0x03, (3 << 2) | 2, 2, 0, 0x02, 4}, {T, T, T, T, 4, T, T, T}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bool ok = false;
        testing::internal::CaptureStderr();
        std::vector<uint8_t> got = Decode(OneFrameFile(c.w, c.h, 1, c.data), &ok);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(ok);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(PxaDecode, FramesCutShortKeepWhatTheFileHolds)
{
    // Each case decodes silently; parts past the end of the file stay background.
    struct Case {
        const char *what;
        std::vector<uint8_t> file;
        std::vector<uint8_t> expected;
    };
    std::vector<uint8_t> bg(16, T);
    std::vector<uint8_t> rawStart = bg;
    rawStart[0] = 1, rawStart[1] = 2, rawStart[2] = 3;
    Case cases[] = {
        {"raw data shorter than the frame", OneFrameFile(4, 4, 0, {1, 2, 3}), rawStart},
        {"sub-frame table past the end", OneFrameFile(4, 4, 0, {0, 0}, 2), bg},
        {"sub-frame header outside the file", OneFrameFile(4, 4, 0, {0xF0, 0xFF, 0, 0}, 1), bg},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bool ok = false;
        testing::internal::CaptureStderr();
        EXPECT_EQ(Decode(c.file, &ok), c.expected);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(ok);
    }

    // A composed frame whose second sub-frame header lies past the end shows
    // the first; a sub-frame whose data lies outside the file shows nothing.
    KitPxaFrame whole;
    whole.width = 3;
    whole.height = 1;
    whole.transparentIndex = T;
    KitPxaFrame left = Kit_PxaSolidFrame(1, 1, 4), right = Kit_PxaSolidFrame(1, 1, 5), middle = Kit_PxaSolidFrame(1, 1, 6);
    left.transparentIndex = right.transparentIndex = middle.transparentIndex = T;
    right.xOffset = -2;
    middle.xOffset = -1;
    whole.subFrames = {left, middle, right};
    KitPxaLayout layout;
    std::vector<uint8_t> bytes = Kit_WritePxa({{"c", {whole}}}, &layout, KIT_PXA_HEADERS_FIRST);
    const uint32_t header = layout.frameHeaderOffsets[0][0];
    const uint32_t table = layout.frameDataOffsets[0][0];
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            bytes[at + i] = (uint8_t)(v >> (8 * i));
    };
    const uint32_t middleHeader = header + 2 * PXA_FRAME_HEADER_SIZE;
    put32(middleHeader + 16, 0xFFFFFF00u);  // its data outside the file
    put32(table + 8, (uint32_t)bytes.size() - 10);  // the right one's header cut by the end
    FilePtr file(OpenBytes(bytes));
    PxaFrame frame;
    ASSERT_EQ(Pxa_GetFrame(file.get(), Pxa_FindSequence(file.get(), "c"), 0, &frame), 0);
    testing::internal::CaptureStderr();
    uint8_t *px = Pxa_DecodeFrame(file.get(), &frame);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(px, px + 3), (std::vector<uint8_t>{4, T, T}));
    Mem_Free(px);
}

TEST(PxaDecode, FramesOutsideTheFileOrBeyondTheLimitsGiveNothing)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> file;
        int lines;  // what goes to standard error
    };
    std::vector<uint8_t> dataOutside = OneFrameFile(1, 1, 0, {5});
    dataOutside[80] = dataOutside[81] = 0xFF;
    std::vector<uint8_t> headerOutside = OneFrameFile(1, 1, 0, {5});
    headerOutside[57] = 0x40;
    Case cases[] = {
        {"data offset outside the file", dataOutside, 0},
        {"a frame claiming to be enormous", OneFrameFile(65535, 65535, 1, {0, 0}), 1},
        {"frame header outside the file: no frame at all", headerOutside, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bool ok = true;
        testing::internal::CaptureStderr();
        Decode(c.file, &ok);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.lines) << err;
        if (c.lines) {
            EXPECT_EQ(err.rfind("Pxa: damaged frame at offset ", 0), 0u) << err;
        }
    }
    // 16-bit pixels short of width x height x 2 bytes: nothing, silently.
    FilePtr file(OpenBytes(OneFrameFile(2, 2, PXA_FORMAT_ARGB4444, {1, 0, 2, 0, 3, 0, 4})));
    PxaFrame frame;
    ASSERT_EQ(Pxa_GetFrame(file.get(), Pxa_FindSequence(file.get(), "s"), 0, &frame), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Pxa_DecodeFrame16(file.get(), &frame), nullptr);
    frame.format = PXA_FORMAT_ARGB1555;
    EXPECT_EQ(Pxa_DecodeFrame16(file.get(), &frame), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PxaDecode, ComposedFrames)
{
    // A 4 x 3 frame whose one sub-frame (3 x 3 of index 6) sticks out to the
    // right and above: only the inside part shows.
    KitPxaFrame whole;
    whole.width = 4;
    whole.height = 3;
    whole.transparentIndex = T;
    KitPxaFrame sub = Kit_PxaSolidFrame(3, 3, 6);
    sub.transparentIndex = T;
    sub.indices[4] = T;  // a hole in its middle keeps the background
    sub.xOffset = -2;    // lands at x = 0 - (-2) = 2
    sub.yOffset = 1;     // lands at y = 0 - 1 = -1
    whole.subFrames = {sub};
    KitPxaLayout layout;
    std::vector<uint8_t> bytes = Kit_WritePxa({{"c", {whole}}}, &layout);
    {
        FilePtr file(OpenBytes(bytes));
        PxaFrame frame;
        ASSERT_EQ(Pxa_GetFrame(file.get(), Pxa_FindSequence(file.get(), "c"), 0, &frame), 0);
        uint8_t *px = Pxa_DecodeFrame(file.get(), &frame);
        ASSERT_NE(px, nullptr);
        // Sub row 0 lies above the frame; the hole at sub (1, 1) lands at (3, 0).
        std::vector<uint8_t> expected = {T, T, 6, T,  //
                                         T, T, 6, 6,  //
                                         T, T, T, T};
        EXPECT_EQ(std::vector<uint8_t>(px, px + 12), expected);
        Mem_Free(px);
    }
    // A composed frame that names itself as its own sub-frame ends, as damage.
    uint32_t header = layout.frameHeaderOffsets[0][0];
    uint32_t table = layout.frameDataOffsets[0][0];
    for (int i = 0; i < 4; i++)
        bytes[table + i] = (uint8_t)(header >> (8 * i));
    FilePtr file(OpenBytes(bytes));
    PxaFrame frame;
    ASSERT_EQ(Pxa_GetFrame(file.get(), Pxa_FindSequence(file.get(), "c"), 0, &frame), 0);
    EXPECT_EQ(Pxa_DecodeFrame(file.get(), &frame), nullptr);
}

TEST(PxaDecode, NestedComposedFramesAndTheirDepthLimit)
{
    // A 6 x 4 frame holding a composed 3 x 2 sub-frame at (1, 1), which holds
    // a 2 x 1 run of index 7 at its own (1, 0): the run lands at (2, 1).
    KitPxaFrame leaf = Kit_PxaSolidFrame(2, 1, 7);
    leaf.transparentIndex = T;
    leaf.xOffset = -2;  // inner x offset -1, minus 1
    leaf.yOffset = -1;
    KitPxaFrame inner;
    inner.width = 3;
    inner.height = 2;
    inner.transparentIndex = T;
    inner.xOffset = -1;
    inner.yOffset = -1;
    inner.subFrames = {leaf};
    KitPxaFrame outer;
    outer.width = 6;
    outer.height = 4;
    outer.transparentIndex = T;
    outer.subFrames = {inner};

    // Chains of 1 x 1 composed frames around one pixel: as deep as the
    // decoder allows, and one level deeper.
    auto chain = [](int levels) {
        KitPxaFrame f = Kit_PxaSolidFrame(1, 1, 5);
        f.transparentIndex = T;
        for (int i = 0; i < levels; i++) {
            KitPxaFrame up;
            up.width = up.height = 1;
            up.transparentIndex = T;
            up.subFrames = {f};
            f = up;
        }
        return f;
    };
    FilePtr file(OpenBytes(Kit_WritePxa({{"n", {outer, chain(PXA_MAX_NESTING), chain(PXA_MAX_NESTING + 1)}}})));
    ASSERT_TRUE(file);
    int32_t seq = Pxa_FindSequence(file.get(), "n");
    PxaFrame frame;
    ASSERT_EQ(Pxa_GetFrame(file.get(), seq, 0, &frame), 0);
    uint8_t *px = Pxa_DecodeFrame(file.get(), &frame);
    ASSERT_NE(px, nullptr);
    std::vector<uint8_t> expected(24, T);
    expected[1 * 6 + 2] = expected[1 * 6 + 3] = 7;
    EXPECT_EQ(std::vector<uint8_t>(px, px + 24), expected);
    Mem_Free(px);

    ASSERT_EQ(Pxa_GetFrame(file.get(), seq, 1, &frame), 0);
    px = Pxa_DecodeFrame(file.get(), &frame);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px[0], 5);
    Mem_Free(px);

    ASSERT_EQ(Pxa_GetFrame(file.get(), seq, 2, &frame), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Pxa_DecodeFrame(file.get(), &frame), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("nest too deeply"), std::string::npos);
}

namespace {

// Every frame of the file, decoded: 32-bit pixels for 16-bit frames, palette
// indices for the others; an empty entry when a frame gives nothing.
std::vector<std::vector<uint32_t>> DecodeAll(const std::vector<uint8_t> &bytes, const std::vector<KitPxaSequence> &seqs)
{
    std::vector<std::vector<uint32_t>> out;
    FilePtr file(OpenBytes(bytes));
    for (const KitPxaSequence &seq : seqs) {
        int32_t s = file ? Pxa_FindSequence(file.get(), seq.name.c_str()) : -1;
        for (size_t i = 0; i < seq.frames.size(); i++) {
            out.emplace_back();
            PxaFrame frame;
            if (Pxa_GetFrame(file.get(), s, (int)i, &frame) != 0)
                continue;
            size_t area = (size_t)frame.width * frame.height;
            if (frame.format == PXA_FORMAT_ARGB4444 || frame.format == PXA_FORMAT_ARGB1555) {
                if (uint32_t *px = Pxa_DecodeFrame16(file.get(), &frame)) {
                    out.back().assign(px, px + area);
                    Mem_Free(px);
                }
            } else if (uint8_t *px = Pxa_DecodeFrame(file.get(), &frame)) {
                out.back().assign(px, px + area);
                Mem_Free(px);
            }
        }
    }
    return out;
}

std::vector<KitPxaSequence> EveryEncodingAndSixteenBit()
{
    std::vector<KitPxaSequence> seqs = EveryEncoding(9, 5);
    KitPxaFrame f16;
    f16.width = 3;
    f16.height = 2;
    f16.format = KIT_PXA_ARGB4444;
    f16.pixels16 = {1, 2, 3, 4, 5, 6};
    seqs.push_back({"sixteen", {f16}});
    return seqs;
}

}  // namespace

TEST(PxaDecode, EveryCutOfAFileKeepsWhatItHolds)
{
    // Headers first, so that cuts fall inside frame data. At every length the
    // 8-bit frames decode, silently, to their own pixels or background, never
    // losing a pixel as the cut moves on; 16-bit frames need all their bytes.
    const std::vector<KitPxaSequence> seqs = EveryEncodingAndSixteenBit();
    KitPxaLayout layout;
    const std::vector<uint8_t> good = Kit_WritePxa(seqs, &layout, KIT_PXA_HEADERS_FIRST);
    const auto whole = DecodeAll(good, seqs);
    uint32_t firstData = UINT32_MAX;
    for (const auto &offsets : layout.frameDataOffsets)
        for (uint32_t d : offsets)
            firstData = std::min(firstData, d);
    std::vector<size_t> kept(whole.size(), 0);
    std::vector<bool> seenPartial(whole.size(), false);
    testing::internal::CaptureStderr();
    for (size_t n = firstData; n <= good.size(); n++) {
        auto got = DecodeAll(std::vector<uint8_t>(good.begin(), good.begin() + n), seqs);
        size_t frameNo = 0;
        for (size_t s = 0; s < seqs.size(); s++)
            for (size_t i = 0; i < seqs[s].frames.size(); i++, frameNo++) {
                SCOPED_TRACE(testing::Message() << "length " << n << ", frame " << seqs[s].name << " " << i);
                const auto &want = whole[frameNo];
                const auto &have = got[frameNo];
                const KitPxaFrame &kit = seqs[s].frames[i];
                const uint32_t dataOffset = layout.frameDataOffsets[s][i];
                if (n <= dataOffset || n < dataOffset + 2 * kit.pixels16.size()) {
                    EXPECT_TRUE(have.empty());
                    continue;
                }
                ASSERT_EQ(have.size(), want.size());
                size_t same = 0;
                for (size_t p = 0; p < want.size(); p++) {
                    ASSERT_TRUE(have[p] == want[p] || have[p] == kit.transparentIndex) << "pixel " << p;
                    same += have[p] == want[p] && want[p] != kit.transparentIndex;
                }
                EXPECT_GE(same, kept[frameNo]);
                kept[frameNo] = same;
                size_t full = (size_t)std::count_if(want.begin(), want.end(),
                                                    [&](uint32_t v) { return v != kit.transparentIndex; });
                if (same > 0 && same < full)
                    seenPartial[frameNo] = true;
            }
        if (n == good.size()) {
            EXPECT_EQ(got, whole);
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The raw, run-length and composed frames were each seen half decoded.
    for (size_t f = 0; f < 4; f++)
        EXPECT_TRUE(seenPartial[f + seqs[0].frames.size()]) << "frame " << f;
}

TEST(PxaDecode, CorruptedBytesChangeOnlyTheFramesThatHoldThem)
{
    // Random corruption of frame bytes: decoding stays inside the file (the
    // sanitizers watch) and ends, and every frame whose own bytes (its
    // sub-frames, data and header, laid out in turn) were not touched decodes
    // exactly as before.
    const std::vector<KitPxaSequence> seqs = EveryEncodingAndSixteenBit();
    KitPxaLayout layout;
    const std::vector<uint8_t> good = Kit_WritePxa(seqs, &layout);
    const auto whole = DecodeAll(good, seqs);
    std::vector<std::pair<uint32_t, uint32_t>> regions;  // [begin, end) per frame, in file order
    uint32_t begin = layout.sequenceOffsets.back() + 40 + 8 * (uint32_t)seqs.back().frames.size();
    for (const auto &headers : layout.frameHeaderOffsets)
        for (uint32_t h : headers) {
            regions.push_back({begin, h + PXA_FRAME_HEADER_SIZE});
            begin = h + PXA_FRAME_HEADER_SIZE;
        }
    ASSERT_EQ(begin, good.size());
    const uint32_t dataStart = regions.front().first;
    std::mt19937 rng(12345);
    int unchanged = 0;
    testing::internal::CaptureStderr();
    for (int round = 0; round < 3000; round++) {
        std::vector<uint8_t> bytes = good;
        std::vector<uint32_t> hits(1 + rng() % 4);
        for (uint32_t &at : hits) {
            at = dataStart + rng() % (uint32_t)(bytes.size() - dataStart);
            bytes[at] = (uint8_t)rng();
        }
        auto got = DecodeAll(bytes, seqs);
        for (size_t f = 0; f < regions.size(); f++) {
            bool touched = std::any_of(hits.begin(), hits.end(),
                                       [&](uint32_t at) { return at >= regions[f].first && at < regions[f].second; });
            if (touched)
                continue;
            ASSERT_EQ(got[f], whole[f]) << "round " << round << ", frame " << f;
            unchanged++;
        }
    }
    testing::internal::GetCapturedStderr();
    EXPECT_GT(unchanged, 3000);
}

TEST(PxaOpen, RejectsShortAndWrongVersionFiles)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(OpenBytes({0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}), nullptr);
    EXPECT_EQ(OpenBytes({0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unable to read pxa file at: test.pxa"), std::string::npos);
    EXPECT_NE(err.find("Invalid pxa file version at: test.pxa"), std::string::npos);
    // A file claiming more sequences than it holds finds none of them.
    FilePtr file(OpenBytes({0, 1, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
    ASSERT_TRUE(file);
    EXPECT_EQ(Pxa_FindSequence(file.get(), "x"), -1);
    EXPECT_EQ(Pxa_SequenceAt(file.get(), 0), -1);
    // A file without sequences finds nothing; of two names equal but for
    // case, the first in the table is found.
    FilePtr empty(OpenBytes(Kit_WritePxa({})));
    ASSERT_TRUE(empty);
    EXPECT_EQ(Pxa_FindSequence(empty.get(), ""), -1);
    FilePtr twice(OpenBytes(Kit_WritePxa({{"other", {}}, {"Dup", {}}, {"dup", {}}})));
    ASSERT_TRUE(twice);
    EXPECT_EQ(Pxa_FindSequence(twice.get(), "DUP"), Pxa_SequenceAt(twice.get(), 1));
}

TEST(PxaNames, PaletteForSpriteFiles)
{
    struct Case {
        const char *path;
        const char *palette;
    } cases[] = {
        {"data/anims/SMOKE.pxa", "fx.pcx"},
        {"data/anims/mainmenu.pxa", nullptr},
        {"anims\\cursors.pxa", "cursors.pcx"},
        {"cursors_tex", "cursors.pcx"},
        {"data/anims/TeamLogos.pxa", "colorlogos.pcx"},
        {"data/anims/commongui.pxa", "guipal.pcx"},
        {"data/anims/slvknight.pxa", "selvane_features.pcx"},
        {"TSLtower.pxa", "thessel_features.pcx"},
        {"gvdx", "gulvard_features.pcx"},
        {"obr1", "ombrith_features.pcx"},
        {"ixtwall", "ixtra_features.pcx"},
        {"npcsheep", "npc_textures.pcx"},
        {"monbat", "mon_textures.pcx"},
        {"menubipal.pxa", "guipal.pcx"},
        {"treeSHADOWS.pxa", "fx.pcx"},
        {"unitshadow", "fx.pcx"},
        {"bigFont.pxa", "guipal.pcx"},
        {"TimesNew", "guipal.pcx"},
        {"xLombardicx", "guipal.pcx"},
        {"xFONTx", "gameart.pcx"},  // the word matches in two spellings only
        {"mainmenu.font.pxa", nullptr},  // the name ends at its first dot
        {"knight", "gameart.pcx"},
    };
    for (const Case &c : cases) {
        const char *got = Pxa_PaletteFor(c.path);
        if (!c.palette)
            EXPECT_EQ(got, nullptr) << c.path;
        else
            EXPECT_STREQ(got, c.palette) << c.path;
    }
    EXPECT_STREQ(Pxa_SideTexturePalette("data/anims/PRNguard.pxa"), "prn_textures.pcx");
    EXPECT_STREQ(Pxa_SideTexturePalette("slv"), "slv_textures.pcx");
    EXPECT_EQ(Pxa_SideTexturePalette("knight.pxa"), nullptr);
}

TEST(PxaNames, WeightedPick)
{
    const uint16_t weights[] = {0, 0, 3};
    int expected[] = {0, 1, 2, 2, 2, 0};
    for (uint32_t r = 0; r < 6; r++)
        EXPECT_EQ(Math_WeightedPick(weights, 3, r), expected[r]) << r;
    EXPECT_EQ(Math_WeightedPick(weights, 1, 7), 0);
    EXPECT_EQ(Math_WeightedPick(nullptr, 3, 7), 0);
    const uint16_t big[] = {65535, 65535, 65535, 65535};
    EXPECT_EQ(Math_WeightedPick(big, 4, 65535 * 3 + 1), 3);
    // A sum past 32 bits: 65538 weights of 65535. The largest random value
    // lands exactly on the start of the second-to-last weight.
    std::vector<uint16_t> many(65538, 65535);
    EXPECT_EQ(Math_WeightedPick(many.data(), (int)many.size(), 0xFFFFFFFFu), 65537);
    EXPECT_EQ(Math_WeightedPick(many.data(), (int)many.size(), 65535u * 60000u), 60000);
}

TEST(PxaDecode, LongRunsSplitAtEachTokensLimit)
{
    // Rows longer than one token can hold: the kit splits them at the
    // largest skip (127), repeat (64) and copy (64), and the decoder joins
    // them again. Raw and run-length frames must agree with the picture.
    const int w = 400;
    struct Row {
        const char *what;
        uint8_t largestToken;  // 255 skip 127, 254 repeat 64, 252 copy 64
        std::vector<uint8_t> pixels;
    };
    auto run = [](std::vector<uint8_t> &row, int n, int value) {
        for (int i = 0; i < n; i++)
            row.push_back(value < 0 ? (uint8_t)(20 + i % 200) : (uint8_t)value);
    };
    std::vector<Row> rows(4);
    rows[0] = {"a long gap, a long repeat and a long literal", 255, {}};
    run(rows[0].pixels, 300, T), run(rows[0].pixels, 70, 40), run(rows[0].pixels, 30, -1);
    rows[1] = {"a literal of 400", 252, {}};
    run(rows[1].pixels, 400, -1);
    rows[2] = {"gaps of exactly 127 and 128 between single pixels", 255, {}};
    run(rows[2].pixels, 127, T), run(rows[2].pixels, 1, 5), run(rows[2].pixels, 128, T), run(rows[2].pixels, 1, 6);
    run(rows[2].pixels, 143, T);
    rows[3] = {"repeats of exactly 64 and 65", 254, {}};
    run(rows[3].pixels, 64, 7), run(rows[3].pixels, 65, 8), run(rows[3].pixels, 271, 9 + 1);
    std::vector<uint8_t> pic;
    for (const Row &r : rows) {
        ASSERT_EQ((int)r.pixels.size(), w) << r.what;
        pic.insert(pic.end(), r.pixels.begin(), r.pixels.end());
        std::vector<uint8_t> coded = Kit_PxaEncodeRow(r.pixels.data(), w, T);
        EXPECT_NE(std::find(coded.begin(), coded.end(), r.largestToken), coded.end()) << r.what;
    }
    const int h = (int)rows.size();
    FilePtr file(OpenBytes(Kit_WritePxa({{"long", {FrameOf(pic, w, h, KIT_PXA_RAW), FrameOf(pic, w, h, KIT_PXA_RLE)}}})));
    ASSERT_TRUE(file);
    int32_t seq = Pxa_FindSequence(file.get(), "long");
    for (int i = 0; i < 2; i++) {
        PxaFrame frame;
        ASSERT_EQ(Pxa_GetFrame(file.get(), seq, i, &frame), 0);
        uint8_t *px = Pxa_DecodeFrame(file.get(), &frame);
        ASSERT_NE(px, nullptr);
        for (int y = 0; y < h; y++)
            EXPECT_EQ(std::vector<uint8_t>(px + y * w, px + (y + 1) * w), rows[y].pixels) << rows[y].what << ", frame " << i;
        Mem_Free(px);
    }
}
