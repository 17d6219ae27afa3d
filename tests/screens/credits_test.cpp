// The movie screen plays the queued kit movie over the canvas, scaled to
// fit, and moves on at its end, on a key press or on a click; with nothing
// to play its init fails.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "core/paths.h"
#include "data/canvas.h"
#include "datakit/movie.h"
#include "datakit/wav.h"
#include "media/music.h"
#include "media/sound.h"
#include "screens/credits.h"
#include "support/envguard.h"
#include "support/tempdir.h"

namespace {

constexpr int kFrames = 12;

class MovieScreen : public testing::Test {
protected:
    void SetUp() override
    {
        // 2:1, so the fitted picture leaves black bands above and below.
        KitMovieOptions opts;
        opts.width = 64;
        opts.height = 32;
        opts.frames = kFrames;
        std::string err;
        ASSERT_TRUE(dir.Write("Movies/.keep", ""));
        ASSERT_EQ(KitMovie_Write(dir.Path("Movies/logo.bik"), opts, &err), 0) << err;
        Paths_SetGameDir(dir.path().c_str());
        ASSERT_EQ(UI_Init(), 0);
        app.windowW = app.canvasW = 640;
        app.windowH = app.canvasH = 480;
    }
    void TearDown() override
    {
        Credits_Close();
        Credits_SetMovie(nullptr, SCREEN_MAIN_MENU);
        Music_Shutdown();
        Sound_Shutdown();
        UI_Shutdown();
        Paths_SetGameDir(nullptr);
    }
    uint32_t Pixel(int x, int y) const
    {
        SDL_Surface *canvas = UI_GetCanvasSurface();
        return static_cast<const uint32_t *>(canvas->pixels)[size_t(y) * (canvas->pitch / 4) + x];
    }
    void ExpectColour(int x, int y, KitRgb want) const
    {
        uint8_t r, g, b, a;
        SDL_GetRGBA(Pixel(x, y), UI_GetCanvasSurface()->format, &r, &g, &b, &a);
        EXPECT_NEAR(r, want.r, 2) << x << "," << y;
        EXPECT_NEAR(g, want.g, 2) << x << "," << y;
        EXPECT_NEAR(b, want.b, 2) << x << "," << y;
        EXPECT_EQ(a, 255);
    }

    TempDir dir;
    AppContext app = {};
};

}  // namespace

TEST_F(MovieScreen, PlaysToTheEndScaledToFitAndMovesOn)
{
    Credits_SetMovie("Movies/logo.bik", SCREEN_CAMPAIGN);
    EXPECT_EQ(Credits_GetNextScreen(), SCREEN_CAMPAIGN);
    ASSERT_EQ(Credits_Init(&app), 0);
    int frames = 0;
    ScreenId next = SCREEN_MOVIE;
    while (next == SCREEN_MOVIE && frames < 100) {
        next = Credits_Frame(&app, 1.0f / 15);
        frames++;
        if (frames == 3) {
            // 64 x 32 fills the width: 640 x 320 between bands of 80 rows.
            ExpectColour(320, 240, KitMovie_FrameColour(frames));
            ExpectColour(1, 81, KitMovie_FrameColour(frames));
            ExpectColour(638, 398, KitMovie_FrameColour(frames));
            ExpectColour(320, 78, {0, 0, 0});
            ExpectColour(320, 402, {0, 0, 0});
        }
    }
    EXPECT_EQ(next, SCREEN_CAMPAIGN);
    EXPECT_EQ(frames, kFrames);  // the first picture is shown at once, the last advance ends it
    ExpectColour(320, 240, KitMovie_FrameColour(kFrames - 1));
    Credits_Close();

    // The queue was taken: the next visit has nothing to play.
    testing::internal::CaptureStderr();
    EXPECT_NE(Credits_Init(&app), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Credits_GetNextScreen(), SCREEN_CAMPAIGN);
}

TEST_F(MovieScreen, AKeyOrAClickEndsItEarly)
{
    const struct {
        const char *what;
        void (*press)(AppContext *);
    } cases[] = {
        {"escape", [](AppContext *a) { a->escapePressed = 1; }},
        {"enter", [](AppContext *a) { a->enterPressed = 1; }},
        {"space", [](AppContext *a) { a->text[0] = ' ', a->textLen = 1; }},
        {"arrow", [](AppContext *a) { a->downCount = 1; }},
        {"click", [](AppContext *a) { a->clickPending = 1, a->clickX = 10, a->clickY = 10; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Credits_SetMovie("Movies/logo.bik", SCREEN_MAIN_MENU);
        ASSERT_EQ(Credits_Init(&app), 0);
        EXPECT_EQ(Credits_Frame(&app, 1.0f / 15), SCREEN_MOVIE);
        AppContext pressed = app;
        c.press(&pressed);
        EXPECT_EQ(Credits_Frame(&pressed, 1.0f / 15), SCREEN_MAIN_MENU);
        Credits_Close();
    }
}

TEST_F(MovieScreen, NothingToPlayFailsTheInit)
{
    const struct {
        const char *movie;
        const char *message;
    } cases[] = {
        {nullptr, ""},
        {"", ""},
        {"Movies/absent.bik", "Credits: could not open Movies/absent.bik\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.movie ? c.movie : "none");
        Credits_SetMovie(c.movie, SCREEN_OPTIONS);
        testing::internal::CaptureStderr();
        EXPECT_NE(Credits_Init(&app), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        // The screen machine then goes where the movie would have led.
        EXPECT_EQ(Credits_GetNextScreen(), SCREEN_OPTIONS);
        EXPECT_EQ(Credits_Frame(&app, 1.0f / 15), SCREEN_OPTIONS);
    }
    // A path too long to hold is refused rather than cut to another name.
    std::string longPath = "Movies/" + std::string(2000, 'a') + ".bik";
    Credits_SetMovie(longPath.c_str(), SCREEN_MAIN_MENU);
    EXPECT_NE(Credits_Init(&app), 0);
}

TEST_F(MovieScreen, TheMusicWaitsWhileTheMovieIsOpen)
{
    EnvGuard env;
    env.Set("SDL_AUDIODRIVER", "dummy");  // whatever runs the test
    ASSERT_EQ(VGR_Sound_Init(), 0);
    ASSERT_EQ(KitMusic_WriteTrack(dir.path(), "track1.wav", 440, 1.0), 0);
    ASSERT_EQ(Music_Init(dir.path().c_str()), 0);
    Music_SetMode(1);
    Music_Update();
    ASSERT_EQ(Music_GetState()->playing, 1);
    Credits_SetMovie("Movies/logo.bik", SCREEN_MAIN_MENU);
    ASSERT_EQ(Credits_Init(&app), 0);
    EXPECT_EQ(Music_GetState()->paused, 1);
    EXPECT_EQ(Credits_Frame(&app, 1.0f / 15), SCREEN_MOVIE);
    Credits_Close();
    EXPECT_EQ(Music_GetState()->paused, 0);
    // A movie that cannot open leaves the music alone.
    Credits_SetMovie("Movies/absent.bik", SCREEN_MAIN_MENU);
    testing::internal::CaptureStderr();
    EXPECT_NE(Credits_Init(&app), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Music_GetState()->paused, 0);
}
