// Stand-in until the front-end screens are built: plays the one queued movie
// over the whole canvas, scaled to fit, and moves on at its end, on a key
// press or on a click. With no movie queued, or one that cannot open, the
// init fails and the screen machine moves on to the screen that follows.
#include "screens/credits.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/text.h"
#include "data/canvas.h"
#include "data/surface.h"
#include "media/movie.h"
#include "media/music.h"

namespace {

constexpr size_t kMoviePathSize = BINK_PATH_MAX;

struct MovieScreen {
    char queued[kMoviePathSize];  // empty: nothing queued
    char second[kMoviePathSize];  // played after the first; empty for none
    ScreenId next;
    BinkPlayerState *player;
    int open;
    int clickSeen;  // a click skips once its button is up again
};

MovieScreen s_movie = {{0}, {0}, SCREEN_MAIN_MENU, nullptr, 0, 0};

// Any key the platform reported this frame.
bool KeyPressed(const AppContext *app)
{
    return app->enterPressed || app->escapePressed || app->backspacePressed ||
           app->upCount || app->downCount || app->pageUpCount || app->pageDownCount || app->homeCount ||
           app->endCount || app->textLen > 0;
}

// The current picture scaled to fit the canvas, keeping its shape, on black.
void DrawFrame(SDL_Surface *canvas, const BinkPlayerState *player)
{
    SDL_FillRect(canvas, nullptr, SDL_MapRGBA(canvas->format, 0, 0, 0, 255));
    const uint8_t *pixels = BinkPlayer_Pixels(player);
    int w = BinkPlayer_Width(player), h = BinkPlayer_Height(player);
    if (!pixels || w <= 0 || h <= 0)
        return;
    SDL_Rect dest;
    if (int64_t(canvas->w) * h <= int64_t(canvas->h) * w) {
        dest.w = canvas->w;
        dest.h = std::max(1, int(int64_t(h) * canvas->w / w));
    } else {
        dest.h = canvas->h;
        dest.w = std::max(1, int(int64_t(w) * canvas->h / h));
    }
    dest.x = (canvas->w - dest.w) / 2;
    dest.y = (canvas->h - dest.h) / 2;
    // The player's R, G, B, A bytes are the canvas's ABGR8888 words on this
    // little-endian target.
    Surface_BlitPixelsScaled(canvas, &dest, reinterpret_cast<const uint32_t *>(pixels), w, h);
}

}  // namespace

int Credits_Init(AppContext *app)
{
    (void)app;
    Credits_Close();
    // The queue is taken whether or not it opens: a movie plays once.
    char path[kMoviePathSize];
    Text_Copy(path, sizeof path, s_movie.queued);
    s_movie.queued[0] = '\0';
    if (!path[0])
        return -1;
    s_movie.player = BinkPlayer_OpenGameFile(path);
    if (!s_movie.player) {
        fprintf(stderr, "Credits: could not open %s\n", path);
        return -1;
    }
    Music_SetPaused(1);
    s_movie.open = 1;
    s_movie.clickSeen = 0;
    return 0;
}

ScreenId Credits_Frame(AppContext *app, float seconds)
{
    if (!s_movie.open || !s_movie.player)
        return s_movie.next;
    if (app && KeyPressed(app))
        return s_movie.next;
    // Leaving while the button is still down would hand its release to the
    // next screen as a click on whatever lies under the pointer.
    if (app && app->clickPending)
        s_movie.clickSeen = 1;
    if (s_movie.clickSeen && !(SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK))
        return s_movie.next;
    BinkPlayer_Advance(s_movie.player, seconds);
    if (SDL_Surface *canvas = UI_GetCanvasSurface()) {
        DrawFrame(canvas, s_movie.player);
        UI_PresentCanvasSurface(app);
    }
    if (!BinkPlayer_IsFinished(s_movie.player))
        return SCREEN_MOVIE;
    // A second movie that will not open ends the sequence.
    if (!s_movie.second[0])
        return s_movie.next;
    BinkPlayer_Close(s_movie.player);
    s_movie.player = BinkPlayer_OpenGameFile(s_movie.second);
    s_movie.second[0] = '\0';
    return s_movie.player ? SCREEN_MOVIE : s_movie.next;
}

void Credits_Close(void)
{
    if (s_movie.player)
        BinkPlayer_Close(s_movie.player);
    s_movie.player = nullptr;
    if (s_movie.open)
        Music_SetPaused(0);
    s_movie.open = 0;
}

void Credits_SetMovie(const char *moviePath, ScreenId next)
{
    // A path too long to hold is not queued cut short: that would name
    // another file.
    bool fits = moviePath && strlen(moviePath) < sizeof s_movie.queued;
    Text_Copy(s_movie.queued, sizeof s_movie.queued, fits ? moviePath : "");
    s_movie.second[0] = '\0';
    s_movie.next = next;
}

void Credits_SetMovies(const char *moviePath, const char *secondPath, ScreenId next)
{
    Credits_SetMovie(moviePath, next);
    bool fits = secondPath && strlen(secondPath) < sizeof s_movie.second;
    Text_Copy(s_movie.second, sizeof s_movie.second, fits ? secondPath : "");
}

ScreenId Credits_GetNextScreen(void) { return s_movie.next; }
