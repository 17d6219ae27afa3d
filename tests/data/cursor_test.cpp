// The cursor table, tested through a stand-in for the system's colour
// cursors; real cursors once on an X display when there is one.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <vector>

#include "core/bytes.h"
#include "data/canvas.h"
#include "data/cursor.h"
#include "data/palette.h"
#include "datakit/cursor.h"
#include "datakit/pcx.h"
#include "support/mount_game.h"

namespace {

// What FakeCreate was asked to make, so that tests can check hot spots, sizes and pictures without
// real cursors.
struct MadeCursor {
    int hotX, hotY, w, h;
    uint32_t firstOpaque;  // the first nonzero pixel of its picture
};
// The three recorders are globals because the backend's plain functions have no user pointer. The
// fixture resets them before each test.
std::vector<MadeCursor> g_Made;
std::vector<int> g_Shown;
int g_Destroyed = 0;

SDL_Cursor *FakeCreate(SDL_Surface *s, int hotX, int hotY)
{
    uint32_t first = 0;
    // Both loops stop at the first nonzero pixel in reading order; a fully transparent picture
    // leaves 0.
    for (int y = 0; y < s->h && !first; y++)
        for (int x = 0; x < s->w && !first; x++)
            first = ((uint32_t *)((uint8_t *)s->pixels + y * s->pitch))[x];
    // Stored before the handle is made, so the first handle is 1 and none is null. Handle n
    // belongs to g_Made[n - 1].
    g_Made.push_back({hotX, hotY, s->w, s->h, first});
    // Handles are never dereferenced: number them.
    return reinterpret_cast<SDL_Cursor *>((uintptr_t)g_Made.size());
}
// Turns the handle back into its number, so g_Shown lists cursors by the order they were made in.
void FakeShow(SDL_Cursor *c) { g_Shown.push_back((int)reinterpret_cast<uintptr_t>(c)); }
void FakeDestroy(SDL_Cursor *) { g_Destroyed++; }
const CursorBackend kFake = {FakeCreate, FakeShow, FakeDestroy};

// A red block with a transparent top left pixel. The frame's offsets are what the loader takes as
// the hot spot.
KitPxaFrame Arrow(int w, int h, int xo, int yo)
{
    KitPxaFrame f = Kit_PxaSolidFrame(w, h, KIT_PAL_RED, KIT_PXA_RLE);
    f.transparentIndex = KIT_PAL_TRANSPARENT;
    f.indices[0] = KIT_PAL_TRANSPARENT;
    f.xOffset = xo;
    f.yOffset = yo;
    return f;
}

struct CursorFixture : testing::Test {
    void SetUp() override
    {
        g_Made.clear();
        g_Shown.clear();
        g_Destroyed = 0;
        Cursor_SetBackend(&kFake);
        ASSERT_EQ(UI_Init(), 0);
    }
    void TearDown() override
    {
        Cursor_Shutdown();
        Cursor_SetBackend(nullptr);
        UI_Shutdown();
    }
    void Mount(const std::vector<KitPxaSequence> &seqs)
    {
        Remount({{"anims/cursors.pxa", Kit_WritePxa(seqs)},
                 {"palettes/cursors.pcx", Kit_WritePcxPalette(Kit_DefaultPalette())}});
    }
    // One game mounted at a time: the old one goes first.
    void Remount(const KitFileList &files)
    {
        // Without the reset, make_unique would mount the new game before the assignment unmounted
        // the old one.
        game.reset();
        game = std::make_unique<MountedGame>(files);
        ASSERT_TRUE(game->ok());
    }
    std::unique_ptr<MountedGame> game;
};

}  // namespace

TEST_F(CursorFixture, TheKitSetLoadsEveryKind)
{
    KitFileList files;
    Kit_AddCursorSet(files);
    Remount(files);
    testing::internal::CaptureStderr();
    ASSERT_EQ(Cursor_Init(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cursor_Init: loaded 20/20 cursor types\n");
    EXPECT_TRUE(Cursor_IsLoaded());
    // Kind 1 is the animated one with four cursors. The other 19 have one each, which gives the 23
    // counted below.
    for (int k = 0; k < CURSOR_KIND_COUNT; k++)
        EXPECT_EQ(Cursor_GetSet(k)->count, k == 1 ? 4 : 1) << g_CursorSequenceNames[k];
    ASSERT_EQ(g_Shown.size(), 1u);
    EXPECT_EQ(g_Shown[0], 1);  // kind 0's first cursor
    // The picture handed over is the frame in canvas pixels.
    KitPalette pal = Kit_DefaultPalette();
    EXPECT_EQ(g_Made[0].firstOpaque, SDL_MapRGBA(UI_GetPixelFormat(), pal.rgb[KIT_PAL_DARK][0],
                                                 pal.rgb[KIT_PAL_DARK][1], pal.rgb[KIT_PAL_DARK][2], 255));
    EXPECT_EQ(Cursor_Init(), 0);  // already loaded
    // The second Cursor_Init must return without making the cursors again.
    EXPECT_EQ(g_Made.size(), 23u);
    Cursor_Shutdown();
    EXPECT_EQ(g_Destroyed, 23);
    EXPECT_FALSE(Cursor_IsLoaded());
    EXPECT_EQ(Cursor_GetSet(1)->count, 0);
}

TEST_F(CursorFixture, OnlyTheNormalCursorStillSucceedsAndAnimates)
{
    // The name is written in mixed case although the loader looks for 'cursornormal', so the
    // lookup has to ignore case.
    Mount({{"CursorNormal", {Arrow(8, 8, -3, -1), Arrow(8, 8, 20, 30), Arrow(8, 8, 4, 5)}}});
    testing::internal::CaptureStderr();
    ASSERT_EQ(Cursor_Init(), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Cursor_Init: loaded 1/20 cursor types"), std::string::npos);
    EXPECT_NE(err.find("Cursor: sequence 'cursorattack' not found in cursors.pxa"), std::string::npos);
    // Hot spots clamped into the frame.
    ASSERT_EQ(g_Made.size(), 3u);
    // In an 8 x 8 frame the valid range is 0 to 7: (-3, -1) becomes (0, 0), (20, 30) becomes (7,
    // 7) and (4, 5) stays.
    EXPECT_EQ(g_Made[0].hotX, 0);
    EXPECT_EQ(g_Made[0].hotY, 0);
    EXPECT_EQ(g_Made[1].hotX, 7);
    EXPECT_EQ(g_Made[1].hotY, 7);
    EXPECT_EQ(g_Made[2].hotX, 4);
    EXPECT_EQ(g_Made[2].hotY, 5);
    // Each frame shows for three display frames.
    std::vector<int> frames;
    for (int i = 0; i < 10; i++) {
        Cursor_Update();
        frames.push_back(Cursor_ShownFrame());
    }
    // Cursor_Init has already shown frame 0 once, so just two zeros come before the first change.
    EXPECT_EQ(frames, (std::vector<int>{0, 0, 1, 1, 1, 2, 2, 2, 0, 0}));
    // The backend is called when the frame changes and not on each update: four calls for the
    // start and ten updates.
    EXPECT_EQ(g_Shown, (std::vector<int>{1, 2, 3, 1}));
    EXPECT_EQ(Cursor_ShownKind(), 0);
}

TEST_F(CursorFixture, AtMostSixtyFourCursorsAKind)
{
    KitPxaSequence many{"cursorattack", {}};
    for (int i = 0; i < 70; i++)
        many.frames.push_back(Arrow(4, 4, 0, 0));
    Mount({many, {"cursornormal", {Arrow(4, 4, 0, 0)}}});
    testing::internal::CaptureStderr();
    ASSERT_EQ(Cursor_Init(), 0);
    testing::internal::GetCapturedStderr();
    // Kind 19 is 'cursorattack'. The six frames past the limit are dropped, and the kind still
    // loads.
    EXPECT_EQ(Cursor_GetSet(19)->count, 64);
    EXPECT_EQ(Cursor_GetSet(0)->count, 1);
    Cursor_Update();  // a single cursor never animates
    EXPECT_EQ(g_Shown.size(), 1u);
}

TEST_F(CursorFixture, DamagedFramesAreSkippedAndTheSetHasNoGaps)
{
    // Frames 0 and 3 are sound; frame 1's header lies outside the file and
    // frame 2's pixels do. Hot spots tell the cursors apart.
    KitPxaLayout layout;
    std::vector<uint8_t> pxa = Kit_WritePxa(
        {{"cursornormal", {Arrow(8, 8, 1, 1), Arrow(8, 8, 2, 2), Arrow(8, 8, 3, 3), Arrow(8, 8, 4, 4)}}}, &layout);
    // Past the end of the file by 100 bytes. The patches overwrite values in place, so the file
    // keeps its size and the offset stays outside.
    const uint32_t outside = (uint32_t)pxa.size() + 100;
    // The frame table starts 40 bytes into the sequence and has 8 bytes an entry, so frame 1's
    // entry is at 48.
    Bytes_PutU32(&pxa[layout.sequenceOffsets[0] + 40 + 8 * 1], outside);  // frame 1's table entry
    Bytes_PutU32(&pxa[layout.frameHeaderOffsets[0][2] + 16], outside);   // frame 2's data offset
    Remount({{"anims/cursors.pxa", pxa}, {"palettes/cursors.pcx", Kit_WritePcxPalette(Kit_DefaultPalette())}});
    testing::internal::CaptureStderr();
    ASSERT_EQ(Cursor_Init(), 0);
    std::string err = testing::internal::GetCapturedStderr();
    // The two kinds of damage are found at different steps: the bad header when the frame is
    // looked up, the bad data offset when it is decoded.
    EXPECT_NE(err.find("Cursor: failed to get frame 1 of 'cursornormal'"), std::string::npos) << err;
    EXPECT_NE(err.find("Cursor: failed to decode frame 2 of 'cursornormal'"), std::string::npos) << err;
    ASSERT_EQ(Cursor_GetSet(0)->count, 2);
    ASSERT_EQ(g_Made.size(), 2u);
    EXPECT_EQ(g_Made[0].hotX, 1);
    EXPECT_EQ(g_Made[1].hotX, 4);
    // Frame 3 was the second cursor made and moves up to slot 1, so animation can step through the
    // set without meeting an empty slot.
    EXPECT_EQ(Cursor_GetSet(0)->cursors[1], reinterpret_cast<SDL_Cursor *>((uintptr_t)2));
}

TEST_F(CursorFixture, CursorFramesHaveAnArtBudget)
{
    // A cursor frame of 4096 x 4096 is left out; frames of four canvases pass
    // the cursor file's total of 32 canvases at the eighth (the arrow took a
    // little), across the kinds.
    KitPxaFrame giant = Kit_PxaSolidFrame(4096, 4096, KIT_PAL_TRANSPARENT, KIT_PXA_RLE);
    giant.transparentIndex = KIT_PAL_TRANSPARENT;
    KitPxaFrame big = Kit_PxaSolidFrame(1280, 960, KIT_PAL_TRANSPARENT, KIT_PXA_RLE);
    big.transparentIndex = KIT_PAL_TRANSPARENT;
    std::vector<KitPxaSequence> seqs = {{"cursornormal", {giant, Arrow(8, 8, 1, 1)}}};
    // Kinds 1 to 10 get a big frame each. The arrow has taken 64 pixels, so seven of them fit
    // under 9830400 and the one of kind 8 does not.
    for (int k = 1; k <= 10; k++)
        seqs.push_back({g_CursorSequenceNames[k], {big}});
    Mount(seqs);
    testing::internal::CaptureStderr();
    ASSERT_EQ(Cursor_Init(), 0);
    std::string err = testing::internal::GetCapturedStderr();
    // The whole output is compared: kinds 9 and 10 are dropped without a line of their own, since
    // the budget reports passing the total once. Kinds 11 to 19 are the ones the file lacks.
    EXPECT_EQ(err,
              "Cursor_Init: frame 0 of 'cursornormal' of anims/cursors.pxa is 4096 x 4096 pixels, more than the "
              "1228800 a frame may have; left out\n"
              "Cursor_Init: the art of anims/cursors.pxa passes 9830400 pixels at frame 0 of 'cursorload'; it and "
              "the art after it are left out\n"
              "Cursor: sequence 'cursorteleport' not found in cursors.pxa\n"
              "Cursor: sequence 'cursorpickup' not found in cursors.pxa\n"
              "Cursor: sequence 'cursorpatrol' not found in cursors.pxa\n"
              "Cursor: sequence 'cursorrepair' not found in cursors.pxa\n"
              "Cursor: sequence 'cursordefend' not found in cursors.pxa\n"
              "Cursor: sequence 'cursorcapture' not found in cursors.pxa\n"
              "Cursor: sequence 'cursortoofar' not found in cursors.pxa\n"
              "Cursor: sequence 'cursorairstrike' not found in cursors.pxa\n"
              "Cursor: sequence 'cursorattack' not found in cursors.pxa\n"
              "Cursor_Init: loaded 8/20 cursor types\n");
    // The giant frame is left out without using up the budget or stopping its sequence, so the
    // arrow behind it becomes the first cursor.
    EXPECT_EQ(Cursor_GetSet(0)->count, 1);
    EXPECT_EQ(g_Made[0].hotX, 1);
    for (int k = 1; k <= 10; k++)
        EXPECT_EQ(Cursor_GetSet(k)->count, k <= 7 ? 1 : 0) << k;

}

// Four ways for Cursor_Init to fail: no known sequence, no palette, no sprite file, no canvas.
// Each returns -1 with its own message.
TEST_F(CursorFixture, FailuresLeaveTheSystemPointer)
{
    testing::internal::CaptureStderr();
    Mount({{"other", {Arrow(4, 4, 0, 0)}}});
    EXPECT_EQ(Cursor_Init(), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Cursor_Init: loaded 0/20 cursor types\nCursor_Init: no cursors loaded, falling back to OS cursor"),
              std::string::npos)
        << err;
    EXPECT_FALSE(Cursor_IsLoaded());

    Remount({{"anims/cursors.pxa", Kit_WritePxa({})}});
    testing::internal::CaptureStderr();
    EXPECT_EQ(Cursor_Init(), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cursor_Init: failed to load palettes/cursors.pcx"),
              std::string::npos);

    Remount({{"palettes/cursors.pcx", Kit_WritePcxPalette(Kit_DefaultPalette())}});
    testing::internal::CaptureStderr();
    EXPECT_EQ(Cursor_Init(), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cursor_Init: failed to open anims/cursors.pxa"),
              std::string::npos);

    Mount({{"cursornormal", {Arrow(4, 4, 0, 0)}}});
    // Both files are mounted and sound here, so the missing pixel format is the sole reason for
    // the failure. TearDown calls UI_Shutdown again afterwards.
    UI_Shutdown();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Cursor_Init(), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cursor_Init: UI not initialized (no pixel format)"),
              std::string::npos);
    // Checked after all four attempts: none of them may have replaced the system pointer on the
    // way.
    EXPECT_TRUE(g_Shown.empty());
}

TEST(CursorReal, ColourCursorsOnAnXDisplay)
{
    // An empty DISPLAY counts as none, the same as an unset one.
    if (!getenv("DISPLAY") || !*getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";
    // The driver is named so that SDL does not settle for another one. A display that cannot be
    // opened skips the test and does not fail it.
    if (SDL_VideoInit("x11") != 0)
        GTEST_SKIP() << "no x11 video: " << SDL_GetError();
    KitFileList files;
    Kit_AddCursorSet(files);
    MountedGame game(files);
    ASSERT_TRUE(game.ok());
    ASSERT_EQ(UI_Init(), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Cursor_Init(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cursor_Init: loaded 20/20 cursor types\n");
    EXPECT_EQ(SDL_GetCursor(), Cursor_GetSet(0)->cursors[0]);
    // The cursors are destroyed before the video system they were made with is closed.
    Cursor_Shutdown();
    UI_Shutdown();
    SDL_VideoQuit();
}
