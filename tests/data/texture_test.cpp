// Textures on SDL's software renderer (drawn into a surface and read back),
// the recording layer of the GPU calls, and JPEG decoding of kit pictures.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/appcontext.h"
#include "core/mem.h"
#include "data/texture.h"
#include "datakit/jpeg.h"
#include "support/gpu_recorder.h"
#include "support/pixels.h"
#include "support/soft_renderer.h"
#include "support/dirs.h"

namespace {

// A picture of four flat quadrants (JPEG keeps flat areas close).
std::vector<uint8_t> Quadrants(int w, int h)
{
    // The order is top left, top right, bottom left, bottom right, which the index built in the
    // loop depends on.
    static const uint8_t colours[4][3] = {{220, 30, 30}, {30, 200, 40}, {40, 60, 220}, {240, 240, 240}};
    std::vector<uint8_t> rgba((size_t)w * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // The lower half adds 2 and the right half adds 1. In a 32 x 24 picture the pixel (20,
            // 15) gives 1 * 2 + 1 = 3, the light grey of the bottom right quarter.
            const uint8_t *c = colours[(y >= h / 2) * 2 + (x >= w / 2)];
            // The cast comes first so that the whole offset is worked out in size_t and not in
            // int.
            uint8_t *p = &rgba[((size_t)y * w + x) * 4];
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
    return rgba;
}

}  // namespace

TEST_F(SoftRendererTest, JpegRoundTripThroughATexture)
{
    const int w = 32, h = 24;
    std::vector<uint8_t> picture = Quadrants(w, h);
    std::vector<uint8_t> jpeg = Kit_EncodeJpeg(picture.data(), w, h, 95);
    ASSERT_FALSE(jpeg.empty());
    uint8_t *pixels = nullptr;
    int dw = 0, dh = 0;
    ASSERT_EQ(JPG_DecodeRGBA(jpeg.data(), jpeg.size(), &pixels, &dw, &dh), 0);
    ASSERT_EQ(dw, w);
    ASSERT_EQ(dh, h);
    GpuTexture *texture = GPU_UploadRGBA(&app, pixels, dw, dh);
    // The decoder's buffer belongs to the caller and goes back through Mem_Free. It is released
    // before the texture is drawn, so the checks below hold only if the upload no longer needs it.
    Mem_Free(pixels);
    ASSERT_NE(texture, nullptr);
    int tw = 0, th = 0;
    EXPECT_EQ(GPU_GetTextureSize(texture, &tw, &th), 0);
    EXPECT_EQ(tw, w);
    EXPECT_EQ(th, h);
    EXPECT_EQ(GPU_GetSdlTexture(texture), texture->handle);

    // The target has the size of the picture, so nothing is scaled and picture pixel (x, y) lands
    // at (16 + x, 12 + y).
    SDL_Rect dest = {16, 12, w, h};
    GPU_DrawTexture(&app, texture, nullptr, &dest);
    SDL_RenderPresent(app.renderer);
    // Quadrant centres, away from the block edges where JPEG rings.
    const int probes[4][2] = {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
    // With w = 32 and h = 24 the probes are (8, 6), (24, 6), (8, 18) and (24, 18). The first is
    // therefore read back at (24, 18) on the surface.
    for (const auto &p : probes) {
        SCOPED_TRACE(testing::Message() << p[0] << "," << p[1]);
        // The wanted colour comes from the picture before encoding, not from the decoded pixels,
        // so one comparison covers encoding, decoding, upload and drawing.
        const uint8_t *want = &picture[((size_t)p[1] * w + p[0]) * 4];
        EXPECT_TRUE(PixelIs(16 + p[0], 12 + p[1], {want[0], want[1], want[2], 255}, 12));
    }
    // (5, 5) lies left of and above the target, which starts at (16, 12), so it must still have
    // the black background. A sum of 0 means that all three channels are 0.
    auto outside = Pixel(5, 5);
    EXPECT_EQ(outside[0] + outside[1] + outside[2], 0);
    GPU_DestroyTexture(&app, texture);
}

TEST_F(SoftRendererTest, GeometryWithAndWithoutTexture)
{
    // A 2 x 2 texture stretched over a quad: its four texels land in the
    // four quarters of the quad.
    const uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};  // red, green, blue, white
    // On a little-endian machine 0xFF0000FF lies in memory as FF 00 00 FF, which is red with full
    // alpha in the R, G, B, A byte order that the upload takes.
    GpuTexture *texture = GPU_UploadRGBA(&app, texels, 2, 2);
    ASSERT_NE(texture, nullptr);
    // Mode 0 is nearest sampling, as the read-back at the end of this test shows. Linear sampling
    // would mix neighbouring texels, and the exact colours expected below would not hold.
    GPU_SetTextureScaleMode(texture, 0);
    const float xy[] = {0, 0, 40, 0, 40, 40, 0, 40};
    // Vertex colours multiply the texels, so white at full alpha leaves them as they are.
    const uint8_t colours[] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    const float uv[] = {0, 0, 1, 0, 1, 1, 0, 1};
    // Two triangles share the diagonal from corner 0 to corner 2 and together cover the quad.
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(GPU_DrawGeometryRaw(&app, texture, xy, colours, uv, 4, indices, 6), 0);
    SDL_RenderPresent(app.renderer);
    // (10, 10) is a quarter of the way along both sides of the 40 pixel quad, so u = v = 0.25,
    // which falls in the first texel, red. For (30, 10) u is 0.75, which gives the second texel,
    // green.
    EXPECT_EQ(Pixel(10, 10), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(30, 10), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(10, 30), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(Pixel(30, 30), (std::array<int, 4>{255, 255, 255, 255}));

    // Untextured: the vertex colours (texture coordinates still required).
    const uint8_t yellow[] = {255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255};
    // This quad starts at x = 44, clear of the first one, which ends at 40. The yellow at (54, 10)
    // can therefore come from this draw alone.
    const float right[] = {44, 0, 64, 0, 64, 20, 44, 20};
    ASSERT_EQ(GPU_DrawGeometryRaw(&app, nullptr, right, yellow, uv, 4, indices, 6), 0);
    SDL_RenderPresent(app.renderer);
    EXPECT_EQ(Pixel(54, 10), (std::array<int, 4>{255, 255, 0, 255}));

    // Refused without drawing.
    EXPECT_EQ(GPU_DrawGeometryRaw(&app, texture, xy, colours, uv, 0, indices, 6), -1);
    EXPECT_EQ(GPU_DrawGeometryRaw(&app, texture, xy, colours, nullptr, 4, indices, 6), -1);
    EXPECT_EQ(GPU_DrawGeometryRaw(&app, texture, xy, colours, uv, 4, indices, 0), -1);
    EXPECT_EQ(GPU_DrawGeometryRaw(nullptr, texture, xy, colours, uv, 4, indices, 6), -1);

    // Colour modulation and blending on the texture.
    GPU_SetTextureColorMod(texture, 128, 128, 128, 255);
    GPU_SetTextureBlendMode(texture, GPU_BLEND_NONE);
    SDL_BlendMode mode;
    // The mode is read back from the SDL texture itself, so the test sees what SDL will use and
    // not a value kept beside it.
    SDL_GetTextureBlendMode(texture->handle, &mode);
    EXPECT_EQ(mode, SDL_BLENDMODE_NONE);
    GPU_SetTextureBlendMode(texture, GPU_BLEND_ADD);
    SDL_GetTextureBlendMode(texture->handle, &mode);
    EXPECT_EQ(mode, SDL_BLENDMODE_ADD);
    Uint8 r, g, b, a;
    // The colour was set before the two blend mode changes. Finding 128 here also shows that
    // changing the blend mode leaves the modulation alone.
    SDL_GetTextureColorMod(texture->handle, &r, &g, &b);
    EXPECT_EQ(r, 128);
    // Four different values, so that swapped channels would show. SDL keeps alpha apart from the
    // colour, hence the two getters.
    GPU_SetTextureColorMod(texture, 1, 2, 3, 40);
    SDL_GetTextureColorMod(texture->handle, &r, &g, &b);
    SDL_GetTextureAlphaMod(texture->handle, &a);
    EXPECT_EQ((std::array<int, 4>{r, g, b, a}), (std::array<int, 4>{1, 2, 3, 40}));

    SDL_ScaleMode scale;
    // The texture has been on nearest since the start of the test, so reading linear here proves a
    // change. Mode 7 is accepted and gives linear; 0 then brings nearest back.
    EXPECT_EQ(GPU_SetTextureScaleMode(texture, 7), 0);
    SDL_GetTextureScaleMode(texture->handle, &scale);
    EXPECT_EQ(scale, SDL_ScaleModeLinear);
    EXPECT_EQ(GPU_SetTextureScaleMode(texture, 0), 0);
    SDL_GetTextureScaleMode(texture->handle, &scale);
    EXPECT_EQ(scale, SDL_ScaleModeNearest);
    GPU_DestroyTexture(&app, texture);
}

TEST_F(SoftRendererTest, DrawBlendModes)
{
    // GPU_SetDrawBlendMode returns the mode in force before the call, so each expectation checks
    // the step before it. The first sees the ADD set here directly through SDL, the second sees
    // the alpha mode that 1 has set.
    SDL_SetRenderDrawBlendMode(app.renderer, SDL_BLENDMODE_ADD);
    EXPECT_EQ(GPU_SetDrawBlendMode(&app, 1), GPU_BLEND_ADD);
    EXPECT_EQ(GPU_SetDrawBlendMode(&app, 5), GPU_BLEND_ALPHA);  // 5 sets none
    SDL_BlendMode mode;
    SDL_GetRenderDrawBlendMode(app.renderer, &mode);
    EXPECT_EQ(mode, SDL_BLENDMODE_NONE);
    EXPECT_EQ(GPU_SetDrawBlendMode(&app, 2), GPU_BLEND_NONE);
    SDL_SetRenderDrawBlendMode(app.renderer, SDL_BLENDMODE_MOD);  // another mode reads as 0
    EXPECT_EQ(GPU_SetDrawBlendMode(&app, 0), GPU_BLEND_NONE);
    // Without an app the answer is 0 and not -1, so a caller cannot tell it from a previous mode
    // of GPU_BLEND_NONE.
    EXPECT_EQ(GPU_SetDrawBlendMode(nullptr, 1), 0);
}

TEST_F(SoftRendererTest, RecorderKeepsTheCallOrderAndStillDraws)
{
    const uint32_t white = 0xFFFFFFFFu;
    // The recorder has to exist before the upload, or the upload would be missing at the head of
    // the list compared below.
    GpuRecorder recorder;
    GpuTexture *texture = GPU_UploadRGBA(&app, &white, 1, 1);
    ASSERT_NE(texture, nullptr);
    GPU_SetTextureColorMod(texture, 0, 255, 0, 255);
    GPU_SetDrawBlendMode(&app, GPU_BLEND_ALPHA);
    SDL_Rect dest = {4, 4, 8, 8};
    GPU_DrawTexture(&app, texture, nullptr, &dest);
    EXPECT_EQ(recorder.Ops(), (std::vector<GpuOp>{GPU_OP_UPLOAD, GPU_OP_COLOUR_MOD, GPU_OP_BLEND, GPU_OP_TEXTURE}));
    // The entry for the upload carries the texture that the upload returned, so later draws can be
    // matched to it.
    EXPECT_EQ(recorder.Calls()[0].texture, texture);
    EXPECT_EQ(recorder.Of(GPU_OP_COLOUR_MOD)[0]->colour[1], 255);
    EXPECT_EQ(recorder.Of(GPU_OP_TEXTURE)[0]->dest.w, 8);
    // A recorder made without kOnly lets the calls through. The white texel times the modulation
    // (0, 255, 0) gives pure green, and (6, 6) lies inside the 8 x 8 target at (4, 4).
    EXPECT_TRUE(PixelIs(6, 6, {0, 255, 0, 255}));
    GPU_DestroyTexture(&app, texture);
}

TEST_F(SoftRendererTest, RecorderAloneDrawsNothing)
{
    const float xy[] = {0, 0, 40, 0, 40, 40};
    const uint8_t colours[] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    // All zero, yet it must be passed: a null array of texture coordinates is refused even when no
    // texture is used.
    const float uv[6] = {};
    const uint16_t indices[] = {0, 1, 2};
    {
        // The inner block ends the recorder's life before the last draw of the test, which needs
        // normal drawing again.
        GpuRecorder recorder(GpuRecorder::kOnly);
        const uint32_t white = 0xFFFFFFFFu;
        GpuTexture *texture = GPU_UploadRGBA(&app, &white, 1, 1);
        ASSERT_NE(texture, nullptr);
        int w = 0, h = 0;
        // With kOnly the upload still hands out a texture that knows its size, so code that asks
        // for it keeps working while nothing is drawn.
        EXPECT_EQ(GPU_GetTextureSize(texture, &w, &h), 0);
        EXPECT_EQ(w, 1);
        EXPECT_EQ(GPU_DrawGeometryRaw(&app, nullptr, xy, colours, uv, 3, indices, 3), 0);
        // The blend mode is still tracked: this call reports NONE, and the next one reports the
        // ADD set here.
        EXPECT_EQ(GPU_SetDrawBlendMode(&app, GPU_BLEND_ADD), GPU_BLEND_NONE);
        EXPECT_EQ(GPU_SetDrawBlendMode(&app, GPU_BLEND_NONE), GPU_BLEND_ADD);
        GPU_DestroyTexture(&app, texture);
        // An assertion and not an expectation, because the next line takes element 0, which an
        // empty list does not have.
        ASSERT_EQ(recorder.Of(GPU_OP_GEOMETRY).size(), 1u);
        const GpuCall &draw = *recorder.Of(GPU_OP_GEOMETRY)[0];
        EXPECT_EQ(draw.positions, std::vector<float>(xy, xy + 6));
        EXPECT_EQ(draw.colours[0], 255);
        // (30, 5) lies inside the triangle (0, 0), (40, 0), (40, 40), where y is at most x. It
        // stays black here and turns red after the block, so the same pixel shows both cases.
        EXPECT_TRUE(PixelIs(30, 5, {0, 0, 0, 255}));
    }
    // Gone with the recorder: the same call draws again.
    ASSERT_EQ(GPU_DrawGeometryRaw(&app, nullptr, xy, colours, uv, 3, indices, 3), 0);
    EXPECT_TRUE(PixelIs(30, 5, {255, 0, 0, 255}));
}

TEST(Texture, NullArguments)
{
    // Arbitrary starting values: finding them again after the call shows that a failure leaves the
    // outputs untouched.
    int w = 7, h = 9;
    EXPECT_EQ(GPU_GetTextureSize(nullptr, &w, &h), -1);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 9);
    EXPECT_EQ(GPU_GetSdlTexture(nullptr), nullptr);
    EXPECT_EQ(GPU_SetTextureScaleMode(nullptr, 0), -1);
    uint32_t px = 0;
    AppContext app{};
    EXPECT_EQ(GPU_UploadRGBA(&app, &px, 1, 1), nullptr);  // no renderer
    EXPECT_EQ(GPU_UploadRGBA(nullptr, &px, 1, 1), nullptr);
    // These four calls are checked only by coming back without a crash.
    GPU_DestroyTexture(&app, nullptr);
    GPU_DrawTexture(&app, nullptr, nullptr, nullptr);
    GPU_SetTextureColorMod(nullptr, 1, 2, 3, 4);
    GPU_SetTextureBlendMode(nullptr, 1);
}

TEST(Jpeg, SizeIsCheckedBeforeAnythingIsAllocated)
{
    std::vector<uint8_t> picture = Quadrants(16, 16);
    // One small valid JPEG serves for all the cases; only the size it claims is changed from case
    // to case.
    std::vector<uint8_t> jpeg = Kit_EncodeJpeg(picture.data(), 16, 16);
    ASSERT_FALSE(jpeg.empty());
    struct Case {
        int width, height;
        int result;
    } cases[] = {
        {JPG_MAX_SIDE, 16, 0},  // the rest of the picture is missing: it decodes with grey
        {16, JPG_MAX_SIDE, 0},
        {JPG_MAX_SIDE + 1, 16, -1},
        {16, JPG_MAX_SIDE + 1, -1},
        {16952, 21328, -1},  // 1.4 GB of pixels asked for by a few bytes
        {65535, 65535, -1},
        {0, 16, -1},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> sized = Kit_JpegWithSize(jpeg, c.width, c.height);
        ASSERT_FALSE(sized.empty());
        uint8_t *pixels = nullptr;
        // Starting at -1 makes the 0 expected after a refusal a value that the decoder must have
        // written.
        int w = -1, h = -1;
        MemStats before, after;
        // The counters are read right around the decoding, after the kit has built its bytes, so
        // that just the decoder's own use of Mem is compared.
        Mem_GetStats(&before);
        EXPECT_EQ(JPG_DecodeRGBA(sized.data(), sized.size(), &pixels, &w, &h), c.result) << c.width << "x" << c.height;
        Mem_GetStats(&after);
        if (c.result == 0) {
            ASSERT_NE(pixels, nullptr);
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
            EXPECT_EQ(pixels[size_t(w) * h * 4 - 1], 255);  // alpha, also at the very end
            Mem_Free(pixels);
        } else {
            // An equal count shows that the size was refused before memory was asked for. For
            // 65535 x 65535 the pixels would need 17,179,344,900 bytes, more than 32 bits can
            // count.
            EXPECT_EQ(after.allocations, before.allocations) << c.width << "x" << c.height;
            EXPECT_EQ(pixels, nullptr);
            EXPECT_EQ(w, 0);
            EXPECT_EQ(h, 0);
        }
    }
}

TEST(Jpeg, DamagedTablesFailCleanly)
{
    std::vector<uint8_t> bogus = Kit_JpegOverfullHuffman();
    std::vector<uint8_t> picture = Quadrants(16, 16);
    std::vector<uint8_t> jpeg = Kit_EncodeJpeg(picture.data(), 16, 16);
    // The overfull table in front of a real picture, on its own, and cut
    // to its first 9 bytes.
    std::vector<uint8_t> spliced = bogus;
    // The 2 skips the picture's own start-of-image marker, FF D8, so that it does not turn up
    // again in the middle of the stream.
    spliced.insert(spliced.end(), jpeg.begin() + 2, jpeg.end());
    std::vector<uint8_t> cut(bogus.begin(), bogus.begin() + 9);
    // The list holds pointers because a list of vectors would copy all three.
    for (const std::vector<uint8_t> *bytes : {&bogus, &spliced, &cut}) {
        uint8_t *pixels = nullptr;
        int w = 0, h = 0;
        EXPECT_EQ(JPG_DecodeRGBA(bytes->data(), bytes->size(), &pixels, &w, &h), -1);
        EXPECT_EQ(pixels, nullptr);
    }
}

TEST(Jpeg, OnlyJpegDecodes)
{
    std::vector<uint8_t> picture = Quadrants(8, 8);
    std::vector<uint8_t> png = Kit_EncodePng(picture.data(), 8, 8);
    ASSERT_FALSE(png.empty());
    // A junk address, never followed or freed. It shows that a failed decode sets the pointer to
    // null instead of leaving the caller's old value.
    uint8_t *pixels = (uint8_t *)1;
    int w = 5, h = 5;
    EXPECT_EQ(JPG_DecodeRGBA(png.data(), png.size(), &pixels, &w, &h), -1);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);

    std::vector<uint8_t> jpeg = Kit_EncodeJpeg(picture.data(), 8, 8);
    // Refused in turn: a length of zero, no data, and no place for the pixels.
    EXPECT_EQ(JPG_DecodeRGBA(jpeg.data(), 0, &pixels, &w, &h), -1);
    EXPECT_EQ(JPG_DecodeRGBA(nullptr, 10, &pixels, &w, &h), -1);
    EXPECT_EQ(JPG_DecodeRGBA(jpeg.data(), jpeg.size(), nullptr, &w, &h), -1);
    // Cut short or damaged, the decoder must fail or stay inside the bytes.
    for (size_t n = 2; n < jpeg.size(); n += 7) {
        // Both results are allowed for a cut file, at lengths 2, 9, 16 and so on. When it does
        // decode, the buffer is ours and must be freed.
        if (JPG_DecodeRGBA(jpeg.data(), n, &pixels, &w, &h) == 0)
            Mem_Free(pixels);
    }
    // The whole file still decodes after the many failed attempts, so they leave nothing behind
    // that disturbs a later call.
    ASSERT_EQ(JPG_DecodeRGBA(jpeg.data(), jpeg.size(), &pixels, &w, &h), 0);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(pixels[3], 255);
    Mem_Free(pixels);
}

// A pixel that differs where the test wants it to: the EXPECT_FALSE passes,
// the test passes, and no failure picture is written for it (the next test
// looks, since the picture would be written as this one ends).
TEST(FailurePictures, AnExpectedDifferenceWritesNoPicture)
{
    const std::string path = std::string(QV_BINARY_DIR) + "/test-pictures/FailurePictures.AnExpectedDifferenceWritesNoPicture.bmp";
    // A picture left by an earlier run would make the next test fail, so it is removed first.
    std::remove(path.c_str());
    SDL_Surface *picture = SDL_CreateRGBSurfaceWithFormat(0, 2, 2, 32, SDL_PIXELFORMAT_ABGR8888);
    ASSERT_NE(picture, nullptr);
    SDL_FillRect(picture, nullptr, SDL_MapRGBA(picture->format, 10, 20, 30, 255));
    EXPECT_TRUE(PixelIs(picture, 1, 1, {10, 20, 30, 255}));
    // Only red differs, 200 against the 10 that fills the surface.
    EXPECT_FALSE(PixelIs(picture, 1, 1, {200, 20, 30, 255}));
    SDL_FreeSurface(picture);
}

// Has meaning only after the test above has ended. GoogleTest runs the tests of a suite in the
// order they are defined unless shuffling is switched on, so the two must stay in this order.
TEST(FailurePictures, NoPictureOfThePassingTestIsThere)
{
    // The name is made of the suite and the test above, so renaming either means changing both
    // paths.
    const std::string path = std::string(QV_BINARY_DIR) + "/test-pictures/FailurePictures.AnExpectedDifferenceWritesNoPicture.bmp";
    FILE *f = std::fopen(path.c_str(), "rb");
    EXPECT_EQ(f, nullptr) << path;
    // Reached with an open file only when the test has failed; fclose must not be given null.
    if (f) std::fclose(f);
}
