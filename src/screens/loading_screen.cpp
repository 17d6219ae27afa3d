/*
 * Loading_Frame does nothing useful until Loading_Init has run. Each frame polls the match and
 * then either serves an open message box or runs one loading step and draws the result. After the
 * full bar has been on screen for one frame, the pending save goes onto the world first and the
 * match handover comes second, so the hash sent to the match is that of the world with the save in
 * it. The save, its message and the key reader lie outside g, which lets the screen set itself up
 * again without losing them.
 */
#include "screens/loading_screen.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/platform.h"
#include "battle/battle_save.h"
#include "battle/loading.h"
#include "battle/world_hash.h"
#include "core/clock.h"
#include "core/paths.h"
#include "core/text.h"
#include "data/canvas.h"
#include "data/surface.h"
#include "gui/dialog.h"
#include "gui/msgbox.h"
#include "gui/pointer.h"
#include "gui/runtime.h"
#include "media/movie.h"
#include "net/lockstep.h"
#include "net/match.h"
#include "world/world.h"

namespace {

// State of one visit, all of it zeroed by TearDown. The dialog must outlive gui, which is created
// from its address.
struct LoadScreen {
    int setUp;
    GUIDialog dialog;
    int dialogLoaded;
    GUIRuntime *gui;
    BinkPlayerState *movie;
    int movieX, movieY;
    CanvasRect bar;
    // Starts at 0, so 0 percent is not reported. It changes only when a send succeeds, so a failed
    // one is tried again in the next frame.
    int lastPercentSent;
    int loadedSent;
    int fullBarShown;
    int prevConfirm, prevCancel;
    // The left button's press seen by the message: one held when it showed
    // is let go of over it in vain.
    PointerHold left;
};
LoadScreen g;
// Kept across Loading_Init: the front end sets it before the screen opens.
BattleSave *g_PendingSave;
char g_PendingMessage[256];
int (*g_KeyReader)(int scancode);

int KeyDown(int scancode)
{
    if (g_KeyReader) return g_KeyReader(scancode);
    return Platform_KeyHeld(scancode);
}

int LoadTimes()
{
    // Read at the first call and kept from then on. The variable only has to exist; its text is
    // not looked at.
    static const int on = std::getenv("VGR_LOAD_TIMES") != nullptr;
    return on;
}

void Fill(SDL_Surface *canvas, const SDL_Rect *rect, uint8_t r, uint8_t gr, uint8_t b, uint8_t a = 255)
{
    // SDL_FillRect overwrites and does not blend, so the alpha given here ends up in the canvas. A
    // null rect fills all of it.
    if (canvas) SDL_FillRect(canvas, rect, SDL_MapRGBA(canvas->format, r, gr, b, a));
}

// The setUp guard makes this harmless before the first Loading_Init and when called twice. The
// runtime goes before the dialog it was built on.
void TearDown()
{
    if (g.setUp) {
        BinkPlayer_Close(g.movie);
        if (g.gui) GUIRuntime_Free(g.gui);
        if (g.dialogLoaded) GUIDialog_Free(&g.dialog);
        Loading_ResetState();
    }
    g = {};
}

// The message dialog alone on a dark canvas; 0 once it was closed.
ScreenId MessageFrame(AppContext *app, int confirm, int cancel)
{
    SDL_Surface *canvas = UI_GetCanvasSurface();
    Fill(canvas, nullptr, 12, 10, 8);
    int x = -1, y = -1;
    const int down = Pointer_DialogButton(app && app->focused ? app : nullptr, &g.left, &x, &y);
    // A position missing on one axis is dropped on both, so the box gets either a whole point or
    // none.
    if (x < 0 || y < 0) x = y = -1;
    MsgBox_Update(x, y, down, confirm, cancel);
    MsgBox_Draw();
    UI_PresentCanvasSurface(app);
    // Closing the box leads to the main menu in the same frame, whichever button or key did it.
    return MsgBox_IsOpen() ? SCREEN_LOADING : SCREEN_MAIN_MENU;
}

void Draw(AppContext *app, float progress)
{
    SDL_Surface *canvas = UI_GetCanvasSurface();
    if (g.gui) GUIRuntime_Draw(g.gui);
    else Fill(canvas, nullptr, 20, 20, 30);
    // The drawing order matters: the movie covers the dialog, and the bar covers both.
    if (canvas && g.movie) {
        if (const uint8_t *pixels = BinkPlayer_Pixels(g.movie))
            Surface_BlitPixels(canvas, g.movieX, g.movieY, reinterpret_cast<const uint32_t *>(pixels),
                               BinkPlayer_Width(g.movie), BinkPlayer_Height(g.movie));
    }
    SDL_Rect bar = {g.bar.x, g.bar.y, g.bar.w, g.bar.h};
    Fill(canvas, &bar, 40, 40, 40);
    // Rounds down: a 597 pixel bar at 0.5 is 298 pixels wide. Below one pixel nothing is filled.
    // The caller has already clamped progress to 0..1.
    bar.w = int(float(g.bar.w) * progress);
    if (bar.w > 0) Fill(canvas, &bar, 210, 170, 60);
    UI_PresentCanvasSurface(app);
}

// The pending save on the new world. SCREEN_IN_GAME when it applied (or
// there was none), else the screen to return now.
ScreenId ApplyPendingSave(AppContext *app, int *stay)
{
    *stay = 0;
    if (!g_PendingSave) return SCREEN_IN_GAME;
    char message[256] = "";
    const int applied = BattleSave_Apply(g_PendingSave, message, sizeof message) == 0;
    // Freed whether or not it applied, and cleared before the screen can start over, so the same
    // save is not applied twice.
    BattleSave_Free(g_PendingSave);
    g_PendingSave = nullptr;
    // A match snapshot that loads with another hash asks for the turn log,
    // which replays from turn 0: its world is rebuilt fresh below.
    if (applied) Match_CheckSnapshotHash();
    *stay = 1;
    // Asked even when the save was refused, so a match gets to rebuild its battle before the
    // player sees an error.
    if (Match_SnapshotFailed(app)) {
        // The match rebuilds the battle from the turn log: start over.
        MsgBox_Close();
        TearDown();
        Loading_Init(app);
        return SCREEN_LOADING;
    }
    if (applied) {
        *stay = 0;
        return SCREEN_IN_GAME;
    }
    Text_Copy(g_PendingMessage, sizeof g_PendingMessage, message[0] ? message : "This save could not be loaded.");
    std::fprintf(stderr, "Loading: save refused: %s\n", g_PendingMessage);
    // A world that refused its save is not played. The open box then keeps Loading_Frame from
    // running further steps until the player closes it.
    World_Destroy(app);
    MsgBox_ShowOk(g_PendingMessage);
    return SCREEN_LOADING;
}

// A match waits for the server and starts the lockstep; SCREEN_IN_GAME
// when the battle may start.
ScreenId HandOver(AppContext *app)
{
    MatchSession *session = Match_GetSession();
    if (!session) return SCREEN_IN_GAME;
    switch (session->state) {
    case MATCH_SESSION_REFUSED:
    case MATCH_SESSION_CLOSED:
        // With turn timing set, a lost session ends in Select Game and the rejoin data is kept.
        // With zero ticks per turn the battle starts regardless.
        if (session->setup.ticksPerTurn != 0) {
            Match_RememberRejoin();
            World_Destroy(app);
            return SCREEN_SELECT_GAME;
        }
        return SCREEN_IN_GAME;
    case MATCH_SESSION_PLAYING:
        if (Match_AwaitingLog()) return SCREEN_LOADING;
        // An active lockstep is left as it is; a second start would go back to startTurn.
        if (!Lockstep_IsActive()) {
            Lockstep_Start(session, session->ownSlot, session->setup.ticksPerTurn, session->startTurn);
            Match_RememberRejoin();
        }
        return SCREEN_IN_GAME;
    case MATCH_SESSION_LOADING:
        // This state is met again every frame while waiting, so the flag keeps the hash from being
        // computed and sent more than once.
        if (!g.loadedSent) {
            MatchSession_SendLoaded(session, WorldHash_Compute());
            g.loadedSent = 1;
        }
        return SCREEN_LOADING;
    default: return SCREEN_IN_GAME;
    }
}

}  // namespace

int Loading_Init(AppContext *app)
{
    TearDown();
    // Needed although TearDown resets too: TearDown skips it when the screen was not set up.
    Loading_ResetState();
    if (GUIDialog_Load(&g.dialog, LOADING_SCREEN_GUI) != 0) {
        std::fprintf(stderr, "Loading: loadscreen.gui not available; using plain backdrop\n");
    } else {
        g.dialogLoaded = 1;
        g.gui = GUIRuntime_Create(&g.dialog);
    }
    if (g.gui) {
        char name[32];
        // Hides 24 widgets, PlayerName0 to PlayerProgress7, since nothing on this screen fills
        // them in.
        for (int i = 0; i < 8; ++i)
            for (const char *row : {"PlayerName%d", "PlayerPercent%d", "PlayerProgress%d"}) {
                std::snprintf(name, sizeof name, row, i);
                GUIRuntime_SetVisibleByName(g.gui, name, 0);
            }
        const GameWorld *w = World_Get();
        GUIRuntime_SetTextByName(g.gui, "LoadMap", w ? w->mapName : "");
        GUIRuntime_SetTextByName(g.gui, "LoadText", "");
        GUIRuntime_SetTextByName(g.gui, "Percent", "0%");
    }
    const GUIWidget *movie = g.gui ? GUIRuntime_FindWidget(g.gui, "AnimatedControl") : nullptr;
    // The fixed positions here and for the bar serve when the dialog or the named widget is
    // missing.
    g.movieX = movie ? movie->x : 168;
    g.movieY = movie ? movie->y : 46;
    const GUIWidget *bar = g.gui ? GUIRuntime_FindWidget(g.gui, "MainProgress") : nullptr;
    g.bar = bar ? CanvasRect{bar->x, bar->y, bar->w, bar->h} : CanvasRect{19, 444, 597, 10};
    g.movie = BinkPlayer_OpenGameFile(LOADING_SCREEN_MOVIE);
    if (g.movie)
        std::fprintf(stderr, "Loading: Loadscreen.bik opened (%dx%d, %d frames)\n", BinkPlayer_Width(g.movie),
                     BinkPlayer_Height(g.movie), BinkPlayer_FrameCount(g.movie));
    else
        std::fprintf(stderr, "Loading: no Loadscreen.bik under %s, backdrop will be plain\n",
                     Paths_GetGameDir() ? Paths_GetGameDir() : ".");
    // Set even without dialog and movie, because Loading_Frame and TearDown both go by it.
    g.setUp = 1;
    return 0;
}

ScreenId Loading_Frame(AppContext *app, float seconds)
{
    (void)seconds;
    if (!g.setUp) return SCREEN_LOADING;
    Match_Poll(SDL_GetTicks64());
    const LoadingProgress *load = Loading_GetProgress();
    MatchSession *session = Match_GetSession();
    if (session && session->state == MATCH_SESSION_LOADING) {
        // Rounds down, while the label on screen rounds to nearest: 0.996 is sent as 99 and shown
        // as 100%. The value is from before this frame's step.
        const int percent = std::min(100, int(load->progress * 100.0f));
        if (percent != g.lastPercentSent && MatchSession_SendLoadProgress(session, percent) == 0)
            g.lastPercentSent = percent;
    }
    // Confirm and cancel count only when pressed since the last frame.
    const int confirmDown = KeyDown(SDL_SCANCODE_RETURN) || KeyDown(SDL_SCANCODE_KP_ENTER);
    const int cancelDown = KeyDown(SDL_SCANCODE_ESCAPE);
    // The previous states are updated even while no box is open, so a key already held when the
    // box appears does not close it.
    const int confirm = confirmDown && !g.prevConfirm, cancel = cancelDown && !g.prevCancel;
    g.prevConfirm = confirmDown;
    g.prevCancel = cancelDown;
    if (MsgBox_IsOpen()) return MessageFrame(app, confirm, cancel);

    // Copied first, because the step may have moved on by the time the timing line is printed.
    const int step = load->step;
    const double t0 = LoadTimes() ? Time_NowMs() : 0;
    Loading_RunStep(app);
    if (LoadTimes()) std::fprintf(stderr, "load-time step %d: %.1f ms\n", step, Time_NowMs() - t0);
    // The world may also vanish under a later step: nothing is left to load.
    if (load->noWorld || (load->step >= LOADING_DONE && !World_Get())) {
        std::fprintf(stderr, "Loading: no world to load, going back to the menu\n");
        Loading_ClearNoWorld();
        return SCREEN_MAIN_MENU;
    }
    const float progress = std::clamp(load->progress, 0.0f, 1.0f);
    if (g.movie) {
        const double t1 = LoadTimes() ? Time_NowMs() : 0;
        const int n = BinkPlayer_FrameCount(g.movie);
        // With 100 frames, progress 0.5 gives frame 49 and 1.0 gives 99, the last one. At 0 the
        // result would be -1 and is raised to 0.
        const int frame = std::max(0, std::min(n, int(float(n) * progress)) - 1);
        BinkPlayer_SeekFrame(g.movie, frame);
        if (LoadTimes()) std::fprintf(stderr, "load-time clip seek to %d: %.1f ms\n", frame, Time_NowMs() - t1);
    }
    if (g.gui) {
        char percent[8];
        std::snprintf(percent, sizeof percent, "%d%%", int(progress * 100.0f + 0.5f));
        GUIRuntime_SetTextByName(g.gui, "Percent", percent);
        GUIRuntime_SetTextByName(g.gui, "LoadText", load->status);
    }
    Draw(app, progress);
    if (progress < 1.0f) return SCREEN_LOADING;
    // The first full frame returns right after drawing, so the player sees a full bar while the
    // save is applied in the next one.
    if (!g.fullBarShown) {
        g.fullBarShown = 1;
        return SCREEN_LOADING;
    }
    int stay = 0;
    const ScreenId afterSave = ApplyPendingSave(app, &stay);
    // The screen id alone would not do: stay also tells a finished save from one that restarts or
    // refuses.
    if (stay) return afterSave;
    const ScreenId next = HandOver(app);
    if (next != SCREEN_IN_GAME) return next;
    // Alpha 0 leaves the canvas fully transparent, so the loading picture does not carry over into
    // the battle.
    Fill(UI_GetCanvasSurface(), nullptr, 0, 0, 0, 0);
    return SCREEN_IN_GAME;
}

void Loading_Shutdown(void)
{
    BattleSave_Free(g_PendingSave);
    g_PendingSave = nullptr;
    g_PendingMessage[0] = 0;
    MsgBox_Close();
    TearDown();
}

void Loading_SetPendingSave(BattleSave *save)
{
    // This module owns the save from here on. Passing the same pointer again must not free it, or
    // g_PendingSave would dangle.
    if (save != g_PendingSave) BattleSave_Free(g_PendingSave);
    g_PendingSave = save;
    g_PendingMessage[0] = 0;
}

int Loading_HasPendingSave(void) { return g_PendingSave != nullptr; }

void Loading_SetKeyReader(int (*isDown)(int scancode)) { g_KeyReader = isDown; }

const BinkPlayerState *Loading_GetBackdropMovie(void) { return g.movie; }

GUIRuntime *Loading_GetDialog(void) { return g.gui; }
