// The movie screen plays the queued kit movies centred on the canvas, one
// or two in a row, and moves on at the end or on a key press (never on a
// held key or a click); with nothing that opens its init fails.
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
constexpr int kSecondFrames = 5;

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
        opts.frames = kSecondFrames;
        ASSERT_EQ(KitMovie_Write(dir.Path("Movies/second.bik"), opts, &err), 0) << err;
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

// Frames until the screen leaves (at most 200).
int PlayOut(AppContext *app, ScreenId *next)
{
    int frames = 0;
    *next = SCREEN_MOVIE;
    while (*next == SCREEN_MOVIE && frames < 200) {
        *next = Credits_Frame(app, 1.0f / 15);
        frames++;
    }
    return frames;
}

TEST_F(MovieScreen, PlaysCentredToTheEndAndMovesOn)
{
    Credits_SetMovie("Movies/logo.bik", SCREEN_CAMPAIGN);
    EXPECT_EQ(Credits_GetNextScreen(), SCREEN_CAMPAIGN);  // the queue, until an opening takes it
    ASSERT_EQ(Credits_Init(&app), 0);
    EXPECT_EQ(Credits_GetNextScreen(), SCREEN_CAMPAIGN);
    EXPECT_EQ(Credits_Frame(&app, 1.0f / 15), SCREEN_MOVIE);
    // 64 x 32 centred on the canvas, black around it.
    ExpectColour(320, 240, KitMovie_FrameColour(1));
    ExpectColour(288, 224, KitMovie_FrameColour(1));
    ExpectColour(287, 240, {0, 0, 0});
    ExpectColour(320, 256, {0, 0, 0});
    ScreenId next;
    EXPECT_EQ(PlayOut(&app, &next), kFrames - 1);
    EXPECT_EQ(next, SCREEN_CAMPAIGN);
}

TEST_F(MovieScreen, TwoMoviesPlayInARowThenTheQueuedScreen)
{
    Credits_SetMovies("Movies/logo.bik", "Movies/second.bik", SCREEN_LOADING);
    ASSERT_EQ(Credits_Init(&app), 0);
    ScreenId next;
    EXPECT_EQ(PlayOut(&app, &next), kFrames + kSecondFrames);
    EXPECT_EQ(next, SCREEN_LOADING);
    Credits_Close();
    // The queue went back to the credits: without them nothing opens.
    testing::internal::CaptureStderr();
    EXPECT_NE(Credits_Init(&app), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Credits: could not open Movies/Credits.bik\n");
    EXPECT_EQ(Credits_GetNextScreen(), SCREEN_MAIN_MENU);
}

TEST_F(MovieScreen, AKeyPressSkipsBothButAHeldKeyOrAClickDoesNot)
{
    const struct {
        const char *what;
        bool heldAtOpening;
        void (*input)(AppContext *);
        bool skips;
    } cases[] = {
        {"a letter pressed in the first movie", false, [](AppContext *a) { a->input.keys[SDL_SCANCODE_K] = 1; }, true},
        {"escape", false, [](AppContext *a) { a->input.keys[SDL_SCANCODE_ESCAPE] = 1; }, true},
        {"F10", false, [](AppContext *a) { a->input.keys[SDL_SCANCODE_F10] = 1; }, true},
        {"a key held since the opening", true, [](AppContext *a) { a->input.keys[SDL_SCANCODE_K] = 1; }, false},
        {"an arrow key", false, [](AppContext *a) { a->input.keys[SDL_SCANCODE_DOWN] = 1; }, false},
        {"a click", false, [](AppContext *a) { a->input.buttons[INPUT_LEFT] = 1; }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Credits_SetMovies("Movies/logo.bik", "Movies/second.bik", SCREEN_LOADING);
        AppContext pressed = app;
        c.input(&pressed);
        ASSERT_EQ(Credits_Init(c.heldAtOpening ? &pressed : &app), 0);
        if (!c.heldAtOpening) {
            EXPECT_EQ(Credits_Frame(&app, 1.0f / 15), SCREEN_MOVIE);
        }
        EXPECT_EQ(Credits_Frame(&pressed, 1.0f / 15), c.skips ? SCREEN_LOADING : SCREEN_MOVIE);
        if (c.heldAtOpening) {
            // Let go, and a new press skips.
            EXPECT_EQ(Credits_Frame(&app, 1.0f / 15), SCREEN_MOVIE);
            EXPECT_EQ(Credits_Frame(&pressed, 1.0f / 15), SCREEN_LOADING);
        }
        Credits_Close();
    }
}

TEST_F(MovieScreen, TheCreditsFallBackAndAQueueThatOpensNothingGoesToItsScreen)
{
    // Only the post-credits movie: the default queue plays it.
    KitMovieOptions opts;
    opts.frames = 3;
    std::string err;
    ASSERT_EQ(KitMovie_Write(dir.Path("Movies/PostVgrCredits.bik"), opts, &err), 0) << err;
    Credits_SetMovie(nullptr, SCREEN_MAIN_MENU);
    ASSERT_EQ(Credits_Init(&app), 0);
    ScreenId next;
    EXPECT_EQ(PlayOut(&app, &next), 3);
    EXPECT_EQ(next, SCREEN_MAIN_MENU);
    Credits_Close();

    const struct {
        const char *first, *second;
        const char *message;
    } cases[] = {
        {"Movies/absent.bik", nullptr, "Credits: could not open Movies/absent.bik\n"},
        {"Movies/absent.bik", "Movies/gone.bik", "Credits: could not open Movies/gone.bik\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        Credits_SetMovies(c.first, c.second, SCREEN_OPTIONS);
        testing::internal::CaptureStderr();
        EXPECT_NE(Credits_Init(&app), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        // The screen machine then goes where the movies would have led.
        EXPECT_EQ(Credits_GetNextScreen(), SCREEN_OPTIONS);
    }
    // A first movie that is missing gives way to the second.
    Credits_SetMovies("Movies/absent.bik", "Movies/second.bik", SCREEN_LOADING);
    ASSERT_EQ(Credits_Init(&app), 0);
    EXPECT_EQ(PlayOut(&app, &next), kSecondFrames);
    EXPECT_EQ(next, SCREEN_LOADING);
    Credits_Close();
    // A path too long to hold is refused rather than cut to another name.
    std::string longPath = "Movies/" + std::string(200, 'a') + ".bik";
    Credits_SetMovie(longPath.c_str(), SCREEN_MAIN_MENU);
    testing::internal::CaptureStderr();
    EXPECT_NE(Credits_Init(&app), 0);
    testing::internal::GetCapturedStderr();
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
