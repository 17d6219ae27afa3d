/*
 * Plays one or two queued movies on the 640 by 480 canvas and then names the screen that follows.
 * The setters fill a queue in the shared state; Credits_Init moves it into the open screen's
 * fields and puts the default credits back, so a queue has to be set before the opening it is
 * meant for. While open, a frame looks at the skip keys first, then advances and draws the movie,
 * and starts the second one when the first has finished. Music stays paused from a successful
 * opening to the close.
 */
#include "screens/credits.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "base/platform.h"
#include "core/text.h"
#include "data/canvas.h"
#include "data/surface.h"
#include "media/movie.h"
#include "media/music.h"

namespace {

constexpr const char *kCredits = "Movies/Credits.bik";
constexpr const char *kCreditsFallback = "Movies/PostVgrCredits.bik";
constexpr size_t kPathSize = 128;

// The queue and the open screen have separate fields, so queueing during playback leaves the
// running movie and its next screen as they are.
struct MovieScreenState {
    // The queue, kept until the screen opens.
    char movie[kPathSize];   // empty: a path too long to hold was queued
    char second[kPathSize];
    ScreenId queuedNext;
    // The open screen.
    int open;
    BinkPlayerState *player;
    ScreenId next;
    int skipLatch;
    char pendingSecond[kPathSize];
    int taken;  // an opening took the queue since it was last set
};

MovieScreenState s = {"Movies/Credits.bik", "", SCREEN_MAIN_MENU, 0, nullptr, SCREEN_MAIN_MENU, 0, "", 0};
// The record the keys are read from: the one the screen was last handed.
const AppContext *s_input;

int KeyHeld(int scancode)
{
    // With no record, before an opening or after a close, the platform is asked directly.
    // Otherwise scancodes outside 1..511 count as not held and never index the key array.
    if (!s_input) return Platform_KeyHeld(scancode);
    return scancode > 0 && scancode < 512 && s_input->input.keys[scancode] ? 1 : 0;
}

// A path too long to hold is not kept cut short: that would name another
// file. It queues nothing that opens.
void QueuePath(char (&slot)[kPathSize], const char *path, const char *none)
{
    if (!path || !path[0]) path = none;
    // The terminator needs a byte too: 127 characters fit, 128 queue the empty path.
    Text_Copy(slot, sizeof slot, std::strlen(path) < sizeof slot ? path : "");
}

void ResetQueue()
{
    Text_Copy(s.movie, sizeof s.movie, kCredits);
    s.second[0] = '\0';
    s.queuedNext = SCREEN_MAIN_MENU;
}

BinkPlayerState *OpenQueued(const char *path) { return path[0] ? Credits_OpenMovie(path) : nullptr; }

void Draw(AppContext *app)
{
    SDL_Surface *canvas = UI_GetCanvasSurface();
    if (!canvas) return;
    SDL_FillRect(canvas, nullptr, SDL_MapRGBA(canvas->format, 0, 0, 0, 255));
    const uint8_t *pixels = BinkPlayer_Pixels(s.player);
    // Centres the movie over the black fill: one of 640x360 starts at y = (480 - 360) / 2 = 60.
    const int w = BinkPlayer_Width(s.player), h = BinkPlayer_Height(s.player);
    // The player's R, G, B, A bytes are the canvas's ABGR8888 words on this
    // little-endian target.
    if (pixels && w > 0 && h > 0)
        Surface_BlitPixels(canvas, (640 - w) / 2, (480 - h) / 2, reinterpret_cast<const uint32_t *>(pixels), w, h);
    UI_PresentCanvasSurface(app);
}

}  // namespace

int Credits_AnyKeyDown(void)
{
    // SDL scancodes 4 (A) to 56 (slash) are contiguous; Caps Lock is 57 and so does not skip.
    for (int sc = 4; sc <= 56; ++sc)
        if (KeyHeld(sc)) return 1;
    for (int sc = 84; sc <= 99; ++sc)
        if (KeyHeld(sc)) return 1;
    return KeyHeld(SDL_SCANCODE_LALT) || KeyHeld(SDL_SCANCODE_RALT) || KeyHeld(SDL_SCANCODE_F10);
}

BinkPlayerState *Credits_OpenMovie(const char *path)
{
    BinkPlayerState *player = BinkPlayer_OpenGameFile(path);
    if (player)
        std::fprintf(stderr, "Credits: playing %s %dx%d @ %.3fs/frame, %d frames\n", path, BinkPlayer_Width(player),
                     BinkPlayer_Height(player), BinkPlayer_FrameInterval(player), BinkPlayer_FrameCount(player));
    return player;
}

int Credits_Init(AppContext *app)
{
    Credits_Close();
    s_input = app;
    char path[kPathSize];
    // Copied out because ResetQueue overwrites the queued path before it is opened.
    Text_Copy(path, sizeof path, s.movie);
    Text_Copy(s.pendingSecond, sizeof s.pendingSecond, s.second);
    s.next = s.queuedNext;
    s.taken = 1;
    ResetQueue();

    s.player = OpenQueued(path);
    if (!s.player && std::strcmp(path, kCredits) == 0) s.player = OpenQueued(kCreditsFallback);
    if (!s.player) {
        // A first movie that will not open gives way to the second. On failure s.next is already
        // set, so Credits_GetNextScreen still answers.
        if (!s.pendingSecond[0]) {
            std::fprintf(stderr, "Credits: could not open %s\n", path);
            return -1;
        }
        Text_Copy(path, sizeof path, s.pendingSecond);
        s.pendingSecond[0] = '\0';
        s.player = OpenQueued(path);
        if (!s.player) {
            std::fprintf(stderr, "Credits: could not open %s\n", path);
            return -1;
        }
    }
    // A key already held at the opening must be released before it can skip.
    s.skipLatch = Credits_AnyKeyDown();
    Music_SetPaused(1);
    s.open = 1;
    return 0;
}

ScreenId Credits_Frame(AppContext *app, float seconds)
{
    if (!s.open) return SCREEN_MAIN_MENU;
    if (app) s_input = app;
    if (!s.player) return s.next;
    const int key = Credits_AnyKeyDown();
    if (key && !s.skipLatch) {
        s.skipLatch = 1;
        return s.next;
    }
    s.skipLatch = key;
    BinkPlayer_Advance(s.player, seconds);
    Draw(app);
    if (!BinkPlayer_IsFinished(s.player)) return SCREEN_MOVIE;
    if (s.pendingSecond[0]) {
        BinkPlayer_Close(s.player);
        s.player = OpenQueued(s.pendingSecond);
        // Cleared even when the opening failed, so the second movie is tried once.
        s.pendingSecond[0] = '\0';
        if (s.player) return SCREEN_MOVIE;
    }
    return s.next;
}

// Leaves the queue, s.next and s.taken alone, so the next screen can still be asked for
// afterwards.
void Credits_Close(void)
{
    if (s.player) BinkPlayer_Close(s.player);
    s.player = nullptr;
    // Credits_Init calls this first too; without the test it would resume music this screen had
    // not paused.
    if (s.open) Music_SetPaused(0);
    s.open = 0;
    s.skipLatch = 0;
    s.pendingSecond[0] = '\0';
    s_input = nullptr;
}

void Credits_SetMovie(const char *moviePath, ScreenId next) { Credits_SetMovies(moviePath, nullptr, next); }

void Credits_SetMovies(const char *moviePath, const char *secondPath, ScreenId next)
{
    QueuePath(s.movie, moviePath, kCredits);
    QueuePath(s.second, secondPath, "");
    s.queuedNext = next;
    s.taken = 0;
}

ScreenId Credits_GetNextScreen(void) { return s.taken ? s.next : s.queuedNext; }
