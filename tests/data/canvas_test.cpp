// The UI canvas: kit sprites drawn into it pixel for pixel (clipped at every
// edge, the transparent key left alone), resizing, palettes for it, and the
// hand-off to the platform's canvas texture, and texts on the window layer.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <array>
#include <climits>
#include <cstring>

#include "base/appcontext.h"
#include "base/platform.h"
#include "base/window_layer.h"
#include "core/mem.h"
#include "data/canvas.h"
#include "data/font.h"
#include "data/palette.h"
#include "data/sprite.h"
#include "data/surface.h"
#include "datakit/font.h"
#include "datakit/pcx.h"
#include "datakit/pxa.h"
#include "support/mount_game.h"

namespace {

// In the canvas format the value reads alpha, blue, green, red from the top byte down: this is
// opaque, with red 0x30, green 0x20 and blue 0x10.
constexpr uint32_t kBackground = 0xFF102030u;

// Writes the raw pixel value without mapping it, so the surface must have 32-bit pixels. Rows are
// reached through the pitch, which counts bytes and may be more than the width times four.
void Fill(SDL_Surface *s, uint32_t value)
{
    for (int y = 0; y < s->h; y++)
        for (int x = 0; x < s->w; x++)
            ((uint32_t *)((uint8_t *)s->pixels + y * s->pitch))[x] = value;
}

// Reads a raw value the same way as Fill writes it. Nothing checks the coordinates, so callers
// keep them inside the surface.
uint32_t At(SDL_Surface *s, int x, int y) { return ((uint32_t *)((uint8_t *)s->pixels + y * s->pitch))[x]; }

// A 7 x 5 sprite: a frame of index 1, the transparent index 9 inside, the key
// colour's index in one corner and a gradient elsewhere.
std::vector<uint8_t> SpritePicture()
{
    // The gradient gives each inner pixel its own index, such as 31 at (2, 1), so a picture
    // shifted by a row or column does not match. The special indices are then written over three
    // of them.
    std::vector<uint8_t> p(7 * 5);
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 7; x++)
            p[y * 7 + x] = (x == 0 || y == 0 || x == 6 || y == 4) ? 1 : (uint8_t)(20 + x * 5 + y);
    p[2 * 7 + 3] = KIT_PAL_TRANSPARENT;
    p[1 * 7 + 1] = KIT_PAL_TRANSPARENT;
    p[3 * 7 + 5] = KIT_PAL_KEY;
    return p;
}

// Gives each test its own canvas. A failed UI_Init in SetUp is fatal, so the test body does not
// run without one.
struct CanvasFixture : testing::Test {
    void SetUp() override { ASSERT_EQ(UI_Init(), 0); }
    // The resizing test has already shut the canvas down when this runs, so a second UI_Shutdown
    // must do no harm.
    void TearDown() override { UI_Shutdown(); }
};

}  // namespace

TEST_F(CanvasFixture, IsA640By480SurfaceWithBytesRedGreenBlueAlpha)
{
    SDL_Surface *canvas = UI_GetCanvasSurface();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->w, 640);
    EXPECT_EQ(canvas->h, 480);
    // SDL names packed formats from the top bits down, so on a little-endian machine ABGR8888 lies
    // in memory as red, green, blue, alpha. The byte checks below confirm that order.
    EXPECT_EQ(UI_GetPixelFormat()->format, (Uint32)SDL_PIXELFORMAT_ABGR8888);
    EXPECT_EQ(UI_Init(), 0);  // a second call keeps the canvas
    EXPECT_EQ(UI_GetCanvasSurface(), canvas);
    uint32_t v = SDL_MapRGBA(UI_GetPixelFormat(), 1, 2, 3, 4);
    uint8_t bytes[4];
    memcpy(bytes, &v, 4);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 2);
    EXPECT_EQ(bytes[2], 3);
    EXPECT_EQ(bytes[3], 4);
}

// Works backwards from the canvas: for each pixel of it the expected value is computed from the
// sprite picture, so a stray write anywhere fails as surely as a missing one.
TEST_F(CanvasFixture, KitSpritesDrawPixelForPixelClippedAtEveryEdge)
{
    KitPalette kitPal = Kit_DefaultPalette();
    std::vector<uint8_t> pic = SpritePicture();
    // "raw" and "rle" get the same picture in two encodings and must draw the same. "none" stays
    // empty for the failing calls at the end.
    std::vector<KitPxaSequence> seqs = {{"raw", {}}, {"rle", {}}, {"none", {}}};
    KitPxaFrame frame;
    frame.width = 7;
    frame.height = 5;
    frame.transparentIndex = KIT_PAL_TRANSPARENT;
    frame.indices = pic;
    seqs[0].frames.push_back(frame);
    // push_back stored a copy, so changing the format now leaves the frame of "raw" as it was.
    frame.format = KIT_PXA_RLE;
    seqs[1].frames.push_back(frame);
    MountedGame game({{"anims/pic.pxa", Kit_WritePxa(seqs)}, {"palettes/pic.pcx", Kit_WritePcxPalette(kitPal)}});
    ASSERT_TRUE(game.ok());

    PxaFile *file = nullptr;
    uint32_t pal[256];
    ASSERT_EQ(UI_LoadPXAWithPalette("anims/pic.pxa", "palettes/pic.pcx", &file, pal), 0);
    SDL_Surface *canvas = UI_GetCanvasSurface();
    // The first four spots hang over the four corners and (300, 200) lies inside. At x = -7 and x
    // = 640 the sprite only touches the canvas, so nothing may be drawn; an edge test off by one
    // would show here.
    const int spots[][2] = {{-3, -2}, {636, -4}, {-6, 477}, {637, 478}, {300, 200}, {-7, 10}, {640, 10}};
    for (int seqIndex = 0; seqIndex < 2; seqIndex++) {
        // The offsets start at 99 so that the 0 expected below must have been written by the call.
        int w = 0, h = 0, xo = 99, yo = 99;
        uint32_t *pixels = UI_PxaFirstFrameRGBA(file, seqIndex, pal, &w, &h, &xo, &yo);
        ASSERT_NE(pixels, nullptr);
        ASSERT_EQ(w, 7);
        ASSERT_EQ(h, 5);
        EXPECT_EQ(xo, 0);
        for (const auto &spot : spots) {
            SCOPED_TRACE(testing::Message() << "sequence " << seqIndex << " at " << spot[0] << "," << spot[1]);
            // The whole canvas is compared, so the sprite of the previous spot has to go first.
            Fill(canvas, kBackground);
            Surface_BlitPixels(canvas, spot[0], spot[1], pixels, w, h);
            for (int y = 0; y < canvas->h; y++)
                for (int x = 0; x < canvas->w; x++) {
                    // At the spot (636, -4), canvas pixel (636, 0) comes from sprite pixel (0, 4),
                    // part of the frame of index 1.
                    int sx = x - spot[0], sy = y - spot[1];
                    uint32_t expected = kBackground;
                    if (sx >= 0 && sx < 7 && sy >= 0 && sy < 5) {
                        uint8_t idx = pic[sy * 7 + sx];
                        // Two ways to be transparent: the index itself, or a palette colour equal
                        // to the key. Other pixels are opaque with red in the low byte.
                        if (idx != KIT_PAL_TRANSPARENT && idx != KIT_PAL_KEY)
                            expected = 0xFF000000u | kitPal.rgb[idx][0] | (kitPal.rgb[idx][1] << 8) |
                                       (kitPal.rgb[idx][2] << 16);
                    }
                    ASSERT_EQ(At(canvas, x, y), expected) << "canvas " << x << "," << y;
                }
        }
        // The pixels belong to the caller and are freed with Mem_Free, apart from the file itself.
        Mem_Free(pixels);
    }
    EXPECT_EQ(UI_PxaFirstFrameRGBA(file, 2, pal, nullptr, nullptr, nullptr, nullptr), nullptr);  // no frames
    // The file has sequences 0 to 2, so 3 and -1 are just outside on either side.
    EXPECT_EQ(UI_PxaFirstFrameRGBA(file, 3, pal, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(UI_PxaFirstFrameRGBA(file, -1, pal, nullptr, nullptr, nullptr, nullptr), nullptr);
    int w = 0, h = 0;
    uint32_t *again = UI_PxaFrameRGBA(file, Pxa_FindSequence(file, "rle"), 0, pal, &w, &h);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(w * h, 35);
    Mem_Free(again);
    // The sequence has a single frame, so frame 1 is the first one past its end.
    EXPECT_EQ(UI_PxaFrameRGBA(file, Pxa_FindSequence(file, "rle"), 1, pal, &w, &h), nullptr);
    Pxa_Close(file);
}

TEST(Surface, BlitsWithoutAlphaMaskCopyEverything)
{
    // The format has 32-bit pixels, which Fill and At need, but no alpha mask. Zero therefore
    // cannot mean transparent to the plain blit, and the source's first pixel, 0, has to replace
    // the fill.
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, 4, 3, 32, SDL_PIXELFORMAT_XBGR8888);
    ASSERT_NE(s, nullptr);
    Fill(s, 0x00ABCDEF);
    const uint32_t px[] = {0, 0xFF000001u, 0x00000002u, 3};
    Surface_BlitPixels(s, 3, 2, px, 2, 2);  // only (0, 0) of the source lands
    EXPECT_EQ(At(s, 3, 2), 0u);
    EXPECT_EQ(At(s, 2, 2), 0x00ABCDEFu);
    // Scaled, a pixel is written when it is nonzero, whatever its alpha.
    SDL_Rect dest = {0, 0, 2, 1};
    const uint32_t pair[] = {0u, 0x00000002u};
    Surface_BlitPixelsScaled(s, &dest, pair, 1, 1);  // doubled: the one pixel is 0
    EXPECT_EQ(At(s, 0, 0), 0x00ABCDEFu);
    // This pixel has an alpha of 0 and is still written, to both columns of the 2 x 1 rectangle.
    Surface_BlitPixelsScaled(s, &dest, pair + 1, 1, 1);
    EXPECT_EQ(At(s, 0, 0), 0x00000002u);
    EXPECT_EQ(At(s, 1, 0), 0x00000002u);
    Fill(s, 0x00ABCDEF);
    Surface_BlitPixels(s, 0, 0, px, 0, 2);  // nothing for an empty source
    Surface_BlitPixels(nullptr, 0, 0, px, 2, 2);
    EXPECT_EQ(At(s, 0, 0), 0x00ABCDEFu);
    SDL_FreeSurface(s);
}

TEST(Surface, FarOffPositionsDrawNothing)
{
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, 4, 4, 32, SDL_PIXELFORMAT_ABGR8888);
    ASSERT_NE(s, nullptr);
    Fill(s, kBackground);
    const uint32_t px[9] = {0xFF000001u, 0xFF000001u, 0xFF000001u, 0xFF000001u, 0xFF000001u,
                            0xFF000001u, 0xFF000001u, 0xFF000001u, 0xFF000001u};
    // INT_MAX - 1 plus a width of 3 does not fit an int, so a right or bottom edge computed as a
    // plain int sum would overflow and could defeat the clipping.
    const int far[][2] = {{INT_MAX - 1, 0}, {0, INT_MAX - 1}, {INT_MIN, 0}, {0, INT_MIN}, {INT_MIN + 1, INT_MIN + 1}};
    for (const auto &p : far) {
        Surface_BlitPixels(s, p[0], p[1], px, 3, 3);
        // Twice the source's size, so that this goes through scaling and not the plain blit used
        // for equal sizes.
        SDL_Rect dest = {p[0], p[1], 6, 6};
        Surface_BlitPixelsScaled(s, &dest, px, 3, 3);
    }
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(At(s, x, y), kBackground) << x << "," << y;
    SDL_FreeSurface(s);
}

TEST(Surface, ScaledBlitIsNearestNeighbour)
{
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_ABGR8888);
    Fill(s, kBackground);
    const uint32_t px[] = {0xFF000001u, 0xFF000002u,  //
                           0xFF000003u, 0u};          // the last one is transparent
    SDL_Rect dest = {-1, 1, 4, 4};  // doubled, one column off the left edge
    Surface_BlitPixelsScaled(s, &dest, px, 2, 2);
    // Doubled, source column 0 covers x = -1 and 0, and column 1 covers 1 and 2. With x = -1 cut
    // off, the first value appears once and the second twice. A blit that clipped before scaling
    // would begin with the first value twice.
    const uint32_t row1[] = {0xFF000001u, 0xFF000002u, 0xFF000002u, kBackground};
    const uint32_t row3[] = {0xFF000003u, kBackground, kBackground, kBackground};
    for (int x = 0; x < 4; x++) {
        EXPECT_EQ(At(s, x, 1), row1[x]) << x;
        EXPECT_EQ(At(s, x, 2), row1[x]) << x;
        EXPECT_EQ(At(s, x, 3), row3[x]) << x;
        EXPECT_EQ(At(s, x, 4), row3[x]) << x;
        // The rectangle covers rows 1 to 4, so row 5 must be untouched.
        EXPECT_EQ(At(s, x, 5), kBackground) << x;
    }
    // The source's own size is the plain blit at the rectangle's corner.
    SDL_Rect same = {6, 6, 2, 2};
    Surface_BlitPixelsScaled(s, &same, px, 2, 2);
    EXPECT_EQ(At(s, 7, 6), 0xFF000002u);
    // The source's last pixel is 0, so this spot keeps the background although the rectangle
    // covers it.
    EXPECT_EQ(At(s, 7, 7), kBackground);
    SDL_FreeSurface(s);
}

TEST_F(CanvasFixture, ResizesAndHandsItselfToThePlatform)
{
    // A software renderer on a surface stands in for the window.
    SDL_Surface *target = SDL_CreateRGBSurfaceWithFormat(0, 800, 600, 32, SDL_PIXELFORMAT_ABGR8888);
    // The renderer draws into the target's memory, so the test can read the result with At. The
    // target must outlive it.
    SDL_Renderer *renderer = SDL_CreateSoftwareRenderer(target);
    ASSERT_NE(renderer, nullptr);
    // The test sets just the renderer and the window size. The canvas size and the texture are for
    // UI_SetCanvasSize to fill in.
    AppContext app{};
    app.renderer = renderer;
    app.windowW = 800;
    app.windowH = 600;

    SDL_Surface *before = UI_GetCanvasSurface();
    EXPECT_EQ(UI_SetCanvasSize(&app, 640, 480), 0);  // same size: same surface, texture still made
    EXPECT_EQ(UI_GetCanvasSurface(), before);
    EXPECT_EQ(app.canvasW, 640);
    ASSERT_NE(app.canvasTexture, nullptr);
    EXPECT_EQ(UI_SetCanvasSize(&app, 0, 480), -1);

    EXPECT_EQ(UI_SetCanvasSize(&app, 320, 200), 0);
    // A new size means a new surface, so the pointer has to be fetched again; the one in before no
    // longer stands for the canvas.
    SDL_Surface *canvas = UI_GetCanvasSurface();
    EXPECT_EQ(canvas->w, 320);
    EXPECT_EQ(canvas->h, 200);
    EXPECT_EQ(app.canvasW, 320);
    EXPECT_EQ(app.canvasH, 200);
    // A size the platform cannot make (its row pitch overflows) keeps the
    // old canvas, and the texture is left alone.
    testing::internal::CaptureStderr();
    // A row of 2^30 pixels at four bytes each is 2^32 bytes, more than an int pitch can hold.
    EXPECT_EQ(UI_SetCanvasSize(&app, 1 << 30, 10), -1);
    std::string err = testing::internal::GetCapturedStderr();
    // rfind from position 0 tests for a prefix. What follows the colon is not compared, as its
    // wording is not fixed here.
    EXPECT_EQ(err.rfind("UI_SetCanvasSize: 1073741824x10 failed: ", 0), 0u) << err;
    EXPECT_EQ(UI_GetCanvasSurface(), canvas);
    EXPECT_EQ(app.canvasW, 320);

    Fill(canvas, 0xFF0000FFu);  // red
    ((uint32_t *)canvas->pixels)[0] = 0xFF00FF00u;  // green top-left
    UI_PresentCanvasSurface(&app);
    // Without rectangles the 320 x 200 texture is stretched over the 800 x 600 target, 2.5 times
    // across and 3 times down. Target pixel (400, 300) thus shows canvas pixel (160, 100), well
    // away from the green corner.
    SDL_RenderCopy(renderer, app.canvasTexture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    EXPECT_EQ(At(target, 0, 0), 0xFF00FF00u);
    EXPECT_EQ(At(target, 400, 300), 0xFF0000FFu);

    // The order matters: a texture belongs to its renderer, and the renderer draws into the
    // target.
    SDL_DestroyTexture(app.canvasTexture);
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(target);
    UI_Shutdown();
    EXPECT_EQ(UI_GetCanvasSurface(), nullptr);
    EXPECT_EQ(UI_GetPixelFormat(), nullptr);
    EXPECT_EQ(UI_SetCanvasSize(nullptr, 10, 10), -1);  // never creates one
}

// A text on the window layer gets a texture of the part of its ink that
// lies in the window: whole inside it, cut at an edge, none far off it. A
// test's recorder sees it where it was drawn, in window pixels.
TEST_F(CanvasFixture, ATextOnTheWindowLayerIsCutToTheWindow)
{
    KitFileList files;
    Kit_AddFont(files, "data/anims/font12", KitFontDesc{});
    MountedGame game(files);
    ASSERT_TRUE(game.ok());
    // The font is loaded for the canvas's pixel format, which exists because the fixture has run
    // UI_Init.
    Font *font = Font_Load("data/anims/font12", UI_GetPixelFormat());
    ASSERT_NE(font, nullptr);
    SDL_Surface *target = SDL_CreateRGBSurfaceWithFormat(0, 200, 100, 32, SDL_PIXELFORMAT_ABGR8888);
    AppContext app{};
    app.renderer = SDL_CreateSoftwareRenderer(target);
    ASSERT_NE(app.renderer, nullptr);
    app.windowW = 200;
    app.windowH = 100;
    // Canvas and window get the same size, so the pixel comparison below needs no scaling.
    ASSERT_EQ(UI_SetCanvasSize(&app, 200, 100), 0);
    Fill(UI_GetCanvasSurface(), 0);  // clear: the layer alone shows

    struct Recorded {
        int calls = 0, x = 0, y = 0;
    } recorded;
    // The lambda captures nothing, so the record is reached through the user pointer. It is a
    // local of this test, so the recorder must be taken off again before the test returns.
    Font_SetDrawRecorder(
        [](void *user, const char *, int, int x, int y, int, int) {
            auto *r = static_cast<Recorded *>(user);
            ++r->calls, r->x = x, r->y = y;
        },
        &recorded);
    const char *text = "Waiting for Ruler2.";
    SDL_Rect ink{};
    // Measured with the text at (0, 0), so ink.x and ink.y are the distances from the drawing
    // position to the ink. The cases below build on them.
    ASSERT_EQ(Font_InkBox(font, text, 0, 0, &ink), 0);
    struct Case {
        const char *what;
        int x, y;
        // If the ink were 100 wide and began 1 pixel in, the right-hand case would keep 200 - 190
        // - 1 = 9 columns. The left-hand one, drawn at -50, would end at 51 and keep 100 - 50 + 1
        // = 51.
        int64_t area;  // of the layer's texture
    } const cases[] = {
        {"inside", 8, 8, int64_t(ink.w) * ink.h},
        {"cut at the right edge", 190, 8, int64_t(200 - 190 - ink.x) * ink.h},
        {"cut at the left edge", -ink.w / 2, 8, int64_t(ink.w - ink.w / 2 + ink.x) * ink.h},
        {"far off", 1 << 20, 8, 0},
    };
    SDL_Surface *direct = SDL_CreateRGBSurfaceWithFormat(0, 200, 100, 32, SDL_PIXELFORMAT_ABGR8888);
    for (const Case &c : cases) {
        recorded = Recorded{};
        EXPECT_EQ(UI_WindowLayerText(&app, font, c.x, c.y, text), 0) << c.what;
        // The text counts as shown after this call. The count below stays at one from case to
        // case, so each present replaces the items of the one before.
        UI_PresentCanvasSurface(&app);
        int64_t area = 0;
        EXPECT_EQ(WindowLayer_ShownItems(&area), c.area ? 1 : 0) << c.what;
        EXPECT_EQ(area, c.area) << c.what;
        // The recorder hears of the text even when it is far off and gets no texture.
        EXPECT_EQ(recorded.calls, 1) << c.what;
        EXPECT_EQ(recorded.x, c.x) << c.what;
        // The recorded x is the drawing position itself, while the recorded y is moved down to the
        // top of the ink.
        EXPECT_EQ(recorded.y, c.y + ink.y) << c.what;
        // The window shows what the text drawn straight into a window-sized
        // surface shows, pixel for pixel.
        SDL_SetRenderDrawColor(app.renderer, 0, 0, 0, 255);
        SDL_RenderClear(app.renderer);
        Platform_ComposeWindow(&app);
        // SDL may hold drawing commands back in a batch; flushing runs them, so that the target
        // can be read.
        SDL_RenderFlush(app.renderer);
        Fill(direct, 0);
        Font_DrawText(font, direct, c.x, c.y, text);
        int differ = 0, inked = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) {
                // A pixel of the direct drawing without alpha counts as black, the colour the
                // window was cleared to. Alpha is dropped from the others, since only the colour
                // is compared.
                const uint32_t want = At(direct, x, y) >> 24 ? At(direct, x, y) & 0x00FFFFFFu : 0;
                inked += want != 0;
                differ += (At(target, x, y) & 0x00FFFFFFu) != want;
            }
        EXPECT_EQ(differ, 0) << c.what << ": " << differ << " pixels differ of " << inked << " inked";
        // Guards the comparison above: two empty pictures would also agree, so there must be ink
        // exactly where the case expects some.
        EXPECT_EQ(inked > 0, c.area > 0) << c.what;
    }
    SDL_FreeSurface(direct);
    Font_SetDrawRecorder(nullptr, nullptr);
    // The layer is emptied and released while the renderer is still there, as its textures belong
    // to that renderer.
    UI_DropWindowLayer();
    UI_PresentCanvasSurface(&app);
    WindowLayer_Release(&app);
    Font_Free(font);
    SDL_DestroyTexture(app.canvasTexture);
    SDL_DestroyRenderer(app.renderer);
    SDL_FreeSurface(target);
}

TEST_F(CanvasFixture, SpritePaletteFallsBackByNameThenToGrey)
{
    KitPalette fx = Kit_DefaultPalette();
    // Marks this palette: a red of 77 in entry 1 shows later that fx.pcx was the one loaded.
    fx.rgb[1][0] = 77;
    KitPxaSequence seq{"s", {Kit_PxaSolidFrame(1, 1, 1)}};
    std::vector<uint8_t> pxa = Kit_WritePxa({seq});
    // Both sprites hold the same bytes, so their names alone decide that smoke gets the fx palette
    // and knight the grey ramp.
    MountedGame game({{"data/anims/smoke.pxa", pxa},
                      {"data/anims/knight.pxa", pxa},
                      {"data/palettes/fx.pcx", Kit_WritePcxPalette(fx)}});
    ASSERT_TRUE(game.ok());
    PxaFile *file = nullptr;
    uint32_t pal[256];
    testing::internal::CaptureStderr();
    ASSERT_EQ(UI_LoadPXAWithPalette("data/anims/smoke.pxa", "data/anims/missing.pcx", &file, pal), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("UI_LoadPXAWithPalette: data/anims/smoke.pxa -> data/palettes/fx.pcx (lookup)"),
              std::string::npos)
        << err;
    EXPECT_EQ(pal[1], 0xFF000000u | 77 | (fx.rgb[1][1] << 8) | (fx.rgb[1][2] << 16));
    EXPECT_EQ(pal[UI_TRANSPARENT_INDEX], 0u);
    Pxa_Close(file);

    testing::internal::CaptureStderr();
    ASSERT_EQ(UI_LoadPXAWithPalette("data/anims/knight.pxa", "data/anims/missing.pcx", &file, pal), 0);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("failed to load palette data/anims/missing.pcx (using greyscale ramp)"), std::string::npos);
    // In the ramp each colour channel equals the index: 200 is 0xC8.
    EXPECT_EQ(pal[200], 0xFFC8C8C8u);
    Pxa_Close(file);

    testing::internal::CaptureStderr();
    EXPECT_EQ(UI_LoadPXAWithPalette("data/anims/none.pxa", nullptr, &file, pal), -1);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Unable to read pxa file at: data/anims/none.pxa\n"
                   "UI_LoadPXAWithPalette: failed to open data/anims/none.pxa\n");
    // The variable still held the closed file from before, so a failed load has to set it to null.
    EXPECT_EQ(file, nullptr);
}

TEST(UIArtBudget, FrameAndTotalLimits)
{
    // Frames of 1280 x 960 are exactly four canvases: the largest a frame may be.
    struct Step {
        // The steps share one budget and depend on their order. Seven full frames take 8601600
        // pixels and 1280 x 959 brings that to 9829120, which leaves 1280 of 9830400. The two
        // oversized frames at the start take nothing, or the sum would not come out.
        int width, height;
        int result;
        const char *line;  // what the step prints, "" for nothing
    } steps[] = {
        {1280, 961, -1, "T: glyph of x.pxa is 1280 x 961 pixels, more than the 1228800 a frame may have; left out\n"},
        {4096, 4096, -1, "T: glyph of x.pxa is 4096 x 4096 pixels, more than the 1228800 a frame may have; left out\n"},
        {0, 5, 0, ""},
        {1280, 960, 0, ""}, {1280, 960, 0, ""}, {1280, 960, 0, ""}, {1280, 960, 0, ""},
        {1280, 960, 0, ""}, {1280, 960, 0, ""}, {1280, 960, 0, ""},
        {1280, 959, 0, ""},  // 32 canvases less 1280 pixels taken so far
        {40, 32, 0, ""},     // exactly the 1280 left
        {1, 1, -1, "T: the art of x.pxa passes 9830400 pixels at glyph; it and the art after it are left out\n"},
        {1, 1, -1, ""},      // once passed, silently
        {0, 0, -1, ""},
        {5000, 5000, -1, "T: glyph of x.pxa is 5000 x 5000 pixels, more than the 1228800 a frame may have; left out\n"},
    };
    UIArtBudget budget;
    // The two names are the ones that return in the messages, as the prefix and as the art's file.
    UI_ArtBudgetInit(&budget, "T", "x.pxa");
    for (const Step &s : steps) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(UI_ArtBudgetTake(&budget, s.width, s.height, "glyph"), s.result) << s.width << "x" << s.height;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), s.line) << s.width << "x" << s.height;
    }
}

