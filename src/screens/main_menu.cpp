/*
 * Runs the painted main menu: MainMenu_Init loads pictures, clips and font into the shared state
 * s, and MainMenu_Frame does the rest. A frame fits the canvas, turns the pointer into a hovered
 * region, steps the button clips, acts on a released click, draws and presents. Choose only notes
 * the next screen in s.next, which the frame hands back at its end, so drawing is complete before
 * the menu is left. The replay browser runs on top of the page and switches hovering and clicks
 * off while open. MainMenu_Close empties s, but the run-wide flags outlive it.
 */
#include "screens/main_menu.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/platform.h"
#include "core/mem.h"
#include "core/text.h"
#include "data/canvas.h"
#include "data/font.h"
#include "data/sprite.h"
#include "data/surface.h"
#include "gui/pointer.h"
#include "ingame/replay_control.h"
#include "ingame/report.h"
#include "media/movie.h"
#include "net/modsets.h"
#include "screens/credits.h"
#include "screens/options_screen.h"
#include "screens/save_browser.h"

namespace {

struct Region {
    int x, y, w, h;
    const char *label;
};

// Buttons 0..3 have clips; 4 Options, 5 Exit, 6 "Replays".
const Region kRegions[MAIN_MENU_REGIONS] = {
    {71, 219, 101, 158, "Play the Machine"},  {289, 217, 62, 168, "Play the Adventure"},
    {487, 216, 63, 157, "Play an Opponent"},  {124, 42, 71, 130, "Credits"},
    {524, 406, 58, 56, "Options"},            {68, 407, 39, 51, "Exit to Desktop"},
    {114, 407, 70, 26, "Watch a Recorded Battle"},
};

// Either name may be null, and the pair decides how MainMenu_LoadButton sets the button up. The
// movie position is separate from the clickable region, as a clip may reach beyond it.
struct ButtonSource {
    const char *art;
    const char *clip;
    int movieX, movieY;
};

const ButtonSource kButtons[MAIN_MENU_BUTTONS] = {
    {"singlemachine", "machine", 40, 192},
    {"bohgirl", "girl", 242, 202},
    {"multiknight", "knight", 419, 136},
    {nullptr, "snort", 67, 20},
};

constexpr const char *kIntroMovie = "Movies/intro.bik";
constexpr const char *kCreditsMovie = "Movies/Credits.bik";
// Stands in s.next for no choice made yet.
constexpr int kNoScreen = -2;
constexpr int kMenuW = 640, kMenuH = 480;  // the painted main screen

struct Picture {
    uint32_t *pixels;
    int w, h;
};

struct MainMenuState {
    int initialised;
    SDL_Surface *page;  // the 640x480 menu, placed on a canvas of the window's shape
    int pageX, pageY;
    Picture background;
    Picture options[2];
    Picture exit[2];
    MenuButton buttons[MAIN_MENU_BUTTONS];
    Font *font;
    int hover;
    int next;
    int browserOpen;
    // Set when the browser closes. It drops the release of the click that closed it, which would
    // otherwise press whatever menu button lies beneath, and is cleared in the first frame with
    // the button up.
    int swallow;
    PointerHold left;  // a button acts only for a press made on the menu
};

MainMenuState s;
int s_forcedHover = -3;  // -3 not read yet
// Outside s, so that leaving and re-entering the menu does not bring the intro back.
int s_introShown;

void FreePicture(Picture &p)
{
    Mem_Free(p.pixels);
    p = {};
}

// A missing sequence or frame gives an empty picture, which DrawPicture skips, so absent art does
// not stop the menu. The pixels remain in use after the file is closed and belong to the caller.
Picture FramePicture(const PxaFile *file, const uint32_t *palette, const char *sequence, int frame)
{
    Picture p{};
    int32_t seq = Pxa_FindSequence(file, sequence);
    if (seq < 0) return p;
    p.pixels = UI_PxaFrameRGBA(file, seq, frame, palette, &p.w, &p.h);
    if (!p.pixels) p = {};
    return p;
}

void DrawPicture(SDL_Surface *canvas, const Picture &p, int x, int y)
{
    if (p.pixels) Surface_BlitPixels(canvas, x, y, p.pixels, p.w, p.h);
}

int ForcedHover()
{
    if (s_forcedHover == -3) {
        const char *text = std::getenv("VGR_FORCE_HOVER");
        s_forcedHover = text ? std::atoi(text) : -1;
    }
    return s_forcedHover;
}

// States outside click to leave have no clip. Rewinding matters because the same player is used
// again each time its state returns.
void MakeCurrent(MenuButton &b, int32_t state)
{
    b.state = state;
    if (state < MENU_CLIP_CLICK || state > MENU_CLIP_LEAVE) {
        b.current = nullptr;
        b.currentClip = -1;
        return;
    }
    b.currentClip = state - MENU_CLIP_CLICK;
    b.current = b.clips[b.currentClip];
    if (b.current) BinkPlayer_Rewind(b.current);
}

void StepClips(float seconds)
{
    for (int i = 0; i < MAIN_MENU_BUTTONS; ++i) {
        MenuButton &b = s.buttons[i];
        if (!b.moviesAvailable) continue;
        // A hover change takes effect at once, cutting off the clip that plays. Otherwise the
        // state changes only when the clip has finished, or right away if its file is missing. A
        // full visit runs idle, enter, loop, leave, idle.
        int32_t next = MainMenu_ClipOnHover(&b, s.hover == i);
        if (next < 0) {
            if (b.current) {
                BinkPlayer_Advance(b.current, seconds);
                if (!BinkPlayer_IsFinished(b.current)) continue;
            }
            next = MainMenu_ClipAfterPlay(&b);
            // The loop state follows itself, so it has to be rewound here; the equality test below
            // would leave it on its last frame.
            if (next == MENU_CLIP_LOOP && b.state == MENU_CLIP_LOOP) {
                if (b.current) BinkPlayer_Rewind(b.current);
                continue;
            }
            if (next == b.state) continue;
        }
        MakeCurrent(b, next);
    }
}

void DrawButtons(SDL_Surface *canvas)
{
    for (int i = 0; i < MAIN_MENU_BUTTONS; ++i) {
        MenuButton &b = s.buttons[i];
        if (!b.moviesAvailable) continue;
        const BinkPlayerState *player = b.current;
        // In movie mode an idle button shows the first clip's present frame. A button without art
        // draws nothing when idle, and the painted background shows.
        if (!player && b.movieMode) player = b.clips[0];
        const uint8_t *pixels = player ? BinkPlayer_Pixels(player) : nullptr;
        int w = player ? BinkPlayer_Width(player) : 0, h = player ? BinkPlayer_Height(player) : 0;
        if (!pixels || w <= 0 || h <= 0) {
            b.drawn = 0;
            continue;
        }
        b.drawn = 1;
        const int x = kButtons[i].movieX, y = kButtons[i].movieY;
        // The blend reads both pictures with one width and height, so a clip of another size than
        // the still is copied plainly.
        if (b.still && w == b.stillW && h == b.stillH)
            MainMenu_BlendDelta(canvas, x, y, pixels, b.still, w, h);
        else
            Surface_BlitPixels(canvas, x, y, reinterpret_cast<const uint32_t *>(pixels), w, h);
    }
    // Buttons without clips come in a second pass and so lie above all the clips.
    for (int i = 0; i < MAIN_MENU_BUTTONS; ++i) {
        const MenuButton &b = s.buttons[i];
        if (b.moviesAvailable) continue;
        const bool hovered = s.hover == i && b.hover;
        const uint32_t *pixels = hovered ? b.hover : b.idle;
        if (!pixels) continue;
        // The frame's own offset is taken off the region's corner to place the trimmed picture.
        // Without hover art the idle picture stays.
        const int x = kRegions[i].x - (hovered ? b.hoverX : b.idleX);
        const int y = kRegions[i].y - (hovered ? b.hoverY : b.idleY);
        Surface_BlitPixels(canvas, x, y, pixels, hovered ? b.hoverW : b.idleW, hovered ? b.hoverH : b.idleH);
    }
}

void DrawCentred(SDL_Surface *canvas, const char *text, int x0, int x1, int y0, int y1)
{
    // Text 100 wide between 172 and 468 starts at 270. Text wider than the span sticks out on both
    // sides. Needs s.font, which Draw checks first.
    int x = x0 + ((x1 - x0) - Font_TextWidth(s.font, text)) / 2;
    Font_DrawText(s.font, canvas, x, Font_CentreY(s.font, y0, y1 - y0), text);
}

void Draw(SDL_Surface *canvas, int leftDown)
{
    DrawPicture(canvas, s.background, 0, 0);
    DrawButtons(canvas);
    // The pressed picture needs the button down and the pointer still on it; sliding off shows the
    // raised one again.
    DrawPicture(canvas, s.options[leftDown && s.hover == 4 ? 1 : 0], 524, 406);
    DrawPicture(canvas, s.exit[leftDown && s.hover == 5 ? 1 : 0], 68, 407);
    if (!s.font) return;
    DrawCentred(canvas, "Replays", 114, 184, 408, 422);
    char version[192];
    MainMenu_VersionLine(version, sizeof version);
    DrawCentred(canvas, version, 174, 469, 408, 422);
    if (s.hover >= 0 && s.hover < MAIN_MENU_REGIONS) DrawCentred(canvas, kRegions[s.hover].label, 172, 468, 441, 472);
}

void Choose(int region)
{
    if (region >= 0 && region < MAIN_MENU_BUTTONS && s.buttons[region].moviesAvailable)
        MakeCurrent(s.buttons[region], MENU_CLIP_CLICK);
    switch (region) {
    case 0: s.next = SCREEN_SKIRMISH_LOBBY; break;
    case 1:
        // The flag is set only when the movie exists, so without the file each choice goes
        // straight to the campaign and looks again next time.
        if (!s_introShown && BinkPlayer_FileExists(kIntroMovie)) {
            s_introShown = 1;
            Credits_SetMovie(kIntroMovie, SCREEN_CAMPAIGN);
            s.next = SCREEN_MOVIE;
        } else {
            s.next = SCREEN_CAMPAIGN;
        }
        break;
    case 2: s.next = SCREEN_SELECT_GAME; break;
    case 3: s.next = SCREEN_MOVIE; break;  // the movie screen's own queue: the credits
    case 4:
        Options_SetReturnScreen(SCREEN_MAIN_MENU);
        s.next = SCREEN_OPTIONS;
        break;
    case 5: s.next = SCREEN_EXIT; break;
    case 6:
        if (SaveBrowser_Open(SAVE_BROWSER_REPLAYS) == 0) s.browserOpen = 1;
        break;
    default: break;
    }
}

void RunBrowser(AppContext *app)
{
    int result = SaveBrowser_Frame(app);
    // 0 means the browser is still open. Any other result closes it, even when the replay cannot
    // begin, and the menu then stays.
    if (result == 0) return;
    if (result == SAVE_BROWSER_REPLAY) {
        if (Replay_StartPlayback(app) == 0) {
            s.next = SCREEN_LOADING;
        } else {
            std::fputs("MainMenu: the replay's battle could not begin\n", stderr);
            Report_Error("a replay could not begin");
        }
    }
    SaveBrowser_Close();
    s.browserOpen = 0;
    s.swallow = 1;
}

}  // namespace

void MainMenu_VersionLine(char *out, size_t size)
{
    if (ModSets_IsVanilla()) {
        Text_Copy(out, size, "Quorvane v 0.7.1");
        return;
    }
    char label[160];
    const char *current = ModSets_GetCurrentLabel();
    Text_Copy(label, sizeof label, current ? current : "");
    Text_Format(out, size, "Quorvane v 0.7.1 with %s", label);
}

int MainMenu_RegionAt(int x, int y)
{
    for (int i = 0; i < MAIN_MENU_REGIONS; ++i) {
        const Region &r = kRegions[i];
        // Right and bottom edges are outside: the first region covers x 71 to 171, and 172 misses
        // it.
        if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) return i;
    }
    return -1;
}

// Changes the button's memory as well as answering, so it must be called once per frame. The latch
// is set when the pointer arrives and cleared only when the leave clip starts. If the pointer goes
// during the enter clip, that clip still ends, the loop begins, and the next call turns it into
// leave. -1 means no change.
int32_t MainMenu_ClipOnHover(MenuButton *b, int hovered)
{
    if (hovered && !b->hoveredBefore) b->latch = 1;
    b->hoveredBefore = hovered;
    int32_t next = hovered && b->state == MENU_CLIP_IDLE ? MENU_CLIP_ENTER : b->state;
    if (b->latch && !hovered && b->state == MENU_CLIP_LOOP) {
        b->latch = 0;
        next = MENU_CLIP_LEAVE;
    }
    return next == b->state ? -1 : next;
}

int32_t MainMenu_ClipAfterPlay(const MenuButton *b)
{
    switch (b->state) {
    // A click clip returns to the loop if the latch is still set, so that the leave clip can
    // follow later; otherwise the button goes idle.
    case MENU_CLIP_CLICK: return b->latch ? MENU_CLIP_LOOP : MENU_CLIP_IDLE;
    case MENU_CLIP_ENTER: return MENU_CLIP_LOOP;
    case MENU_CLIP_LOOP: return MENU_CLIP_LOOP;
    case MENU_CLIP_LEAVE: return MENU_CLIP_IDLE;
    default: return b->state;
    }
}

// Adds the difference between frame and still to the surface, so parts of the clip that do not
// move leave the background as it is. Both pictures are tightly packed, four bytes a pixel, in the
// surface's channel order.
void MainMenu_BlendDelta(SDL_Surface *surface, int x, int y, const uint8_t *frame, const uint8_t *still, int width,
                         int height)
{
    if (!surface || !frame || !still || width <= 0 || height <= 0 || surface->format->BytesPerPixel != 4) return;
    if (SDL_LockSurface(surface) != 0) return;
    for (int j = 0; j < height; ++j) {
        // Each pixel is clipped by itself, so the picture may hang over any edge; 64 bits keep the
        // sum from overflowing.
        const int64_t sy = int64_t(y) + j;
        if (sy < 0 || sy >= surface->h) continue;
        uint8_t *row = static_cast<uint8_t *>(surface->pixels) + size_t(sy) * size_t(surface->pitch);
        for (int i = 0; i < width; ++i) {
            const int64_t sx = int64_t(x) + i;
            if (sx < 0 || sx >= surface->w) continue;
            uint8_t *dst = row + size_t(sx) * 4;
            const size_t at = (size_t(j) * size_t(width) + size_t(i)) * 4;
            // Frame 120, still 100 and surface 50 give 70. Frame 20 would give -30, which is held
            // at 0. Alpha is treated the same way, so equal alphas leave the surface's own.
            for (int c = 0; c < 4; ++c) dst[c] = uint8_t(std::clamp(frame[at + c] + dst[c] - still[at + c], 0, 255));
        }
    }
    SDL_UnlockSurface(surface);
}

// The current clip is only a pointer into clips and is not closed separately. The last two lines
// are needed because a zero currentClip would name the first clip.
void MainMenu_FreeButton(MenuButton *b)
{
    if (!b) return;
    Mem_Free(b->idle);
    Mem_Free(b->hover);
    Mem_Free(b->still);
    for (BinkPlayerState *clip : b->clips)
        if (clip) BinkPlayer_Close(clip);
    *b = {};
    b->currentClip = -1;
    b->state = MENU_CLIP_IDLE;
}

// Frees the old contents first, so b must be zeroed or loaded before. Clips with art give movie
// mode, clips without art give the blend against a still, and art alone gives idle and hover
// pictures.
void MainMenu_LoadButton(MenuButton *b, const char *artName, const char *clipName)
{
    MainMenu_FreeButton(b);
    if (clipName) {
        for (int k = 0; k < MAIN_MENU_CLIPS; ++k) {
            char path[256];
            Text_Format(path, sizeof path, "Movies/Gui/%s%d.bik", clipName, k + 4);
            b->clips[k] = BinkPlayer_FileExists(path) ? BinkPlayer_OpenGameFile(path) : nullptr;
        }
        // The first clip alone decides. Later ones may be null, and StepClips then passes through
        // their states without waiting.
        b->moviesAvailable = b->clips[0] != nullptr;
        if (b->moviesAvailable) std::fprintf(stderr, "MainMenu: Bink videos available for %s\n", clipName);
    }
    if (b->moviesAvailable && artName) {
        b->movieMode = 1;
        return;
    }
    if (b->moviesAvailable) {
        const uint8_t *first = BinkPlayer_Pixels(b->clips[0]);
        const int w = BinkPlayer_Width(b->clips[0]), h = BinkPlayer_Height(b->clips[0]);
        if (first && w > 0 && h > 0) {
            // A copy is needed because the player's pixels change as the clip plays. If it cannot
            // be made, still stays null and the clip is drawn plainly.
            b->still = static_cast<uint8_t *>(Mem_Alloc(size_t(w) * size_t(h) * 4));
            if (b->still) {
                std::memcpy(b->still, first, size_t(w) * size_t(h) * 4);
                b->stillW = w;
                b->stillH = h;
            }
        }
        return;
    }
    if (!artName) return;
    char pxa[160], pcx[160];
    Text_Format(pxa, sizeof pxa, "data/anims/%s.pxa", artName);
    Text_Format(pcx, sizeof pcx, "data/anims/%s.pcx", artName);
    PxaFile *file = nullptr;
    uint32_t palette[256];
    if (UI_LoadPXAWithPalette(pxa, pcx, &file, palette) != 0) return;
    b->idle = UI_PxaFirstFrameRGBA(file, 0, palette, &b->idleW, &b->idleH, &b->idleX, &b->idleY);
    // Without this sequence hover stays null, and DrawButtons keeps the idle picture under the
    // pointer.
    if (Pxa_SequenceAt(file, 6) >= 0)
        b->hover = UI_PxaFirstFrameRGBA(file, 6, palette, &b->hoverW, &b->hoverH, &b->hoverX, &b->hoverY);
    Pxa_Close(file);
}

int MainMenu_Init(AppContext *app)
{
    (void)app;
    // Frees an earlier visit's pictures and clips, so entering twice does not leak them.
    MainMenu_Close();
    s.hover = -1;
    s.next = kNoScreen;
    if (!UI_GetCanvasSurface()) {
        std::fputs("MainMenu: UI_Init was not called before entering menu\n", stderr);
        return -1;
    }
    PxaFile *file = nullptr;
    uint32_t palette[256];
    if (UI_LoadPXAWithPalette("data/anims/mainscreen.pxa", "data/anims/mainscreen.pcx", &file, palette) != 0) {
        std::fputs("MainMenu: failed to load background\n", stderr);
        return -1;
    }
    s.background = FramePicture(file, palette, "MainBG", 0);
    for (int k = 0; k < 2; ++k) {
        s.options[k] = FramePicture(file, palette, "OptionsButton", k);
        s.exit[k] = FramePicture(file, palette, "ExitButton", k);
    }
    Pxa_Close(file);
    for (int i = 0; i < MAIN_MENU_BUTTONS; ++i)
        MainMenu_LoadButton(&s.buttons[i], kButtons[i].art, kButtons[i].clip);
    s.font = Font_Load("data/fonts/b_times new roman (100b)", UI_GetPixelFormat());
    // If neither font loads, the menu still works and Draw leaves out the texts.
    if (!s.font) s.font = Font_Load("data/fonts/b_times new roman (100)", UI_GetPixelFormat());
    s.page = SDL_CreateRGBSurfaceWithFormat(0, kMenuW, kMenuH, 32, UI_GetPixelFormat()->format);
    // Set last: after a failed start MainMenu_Frame just returns and MainMenu_Button gives null.
    s.initialised = 1;
    return 0;
}

namespace {

// The canvas takes the window's shape, so that the window's stretch keeps
// the painted menu's aspect: the 640x480 page sits in its middle, with bars
// at the sides (or above and below). While the replay browser is open, whose
// dialog lays itself out on 640x480, the canvas is the page.
void FitCanvas(AppContext *app)
{
    int w = kMenuW, h = kMenuH;
    if (app && !s.browserOpen && app->windowW > 0 && app->windowH > 0) {
        // A 1920x1080 window is wider than 4:3, so the height stays 480 and the width becomes (480
        // * 1920 + 540) / 1080 = 853, leaving 106 pixels left of the page. A 600x800 window gets
        // 640x853 instead. The cap of four pages bounds the canvas for extremely thin windows.
        if (int64_t(app->windowW) * kMenuH > int64_t(app->windowH) * kMenuW)
            w = std::min(int((int64_t(kMenuH) * app->windowW + app->windowH / 2) / app->windowH), 4 * kMenuW);
        else
            h = std::min(int((int64_t(kMenuW) * app->windowH + app->windowW / 2) / app->windowW), 4 * kMenuH);
    }
    if (app) UI_SetCanvasSize(app, w, h);
    const SDL_Surface *canvas = UI_GetCanvasSurface();
    // Measured on the canvas as it is after resizing, since drawing and pointer both depend on
    // these offsets.
    s.pageX = canvas ? (canvas->w - kMenuW) / 2 : 0;
    s.pageY = canvas ? (canvas->h - kMenuH) / 2 : 0;
}

// The page onto the canvas, bars black.
void PlacePage(SDL_Surface *canvas)
{
    if (s.pageX > 0 || s.pageY > 0) SDL_FillRect(canvas, nullptr, SDL_MapRGB(canvas->format, 0, 0, 0));
    // SDL writes the clipped rectangle back into this one, so it is built anew each time.
    SDL_Rect at = {s.pageX, s.pageY, kMenuW, kMenuH};
    SDL_SetSurfaceBlendMode(s.page, SDL_BLENDMODE_NONE);
    SDL_BlitSurface(s.page, nullptr, canvas, &at);
}

}  // namespace

ScreenId MainMenu_Frame(AppContext *app, float seconds)
{
    if (!s.initialised) return SCREEN_MAIN_MENU;
    FitCanvas(app);
    PointerButton mouse;
    Pointer_Read(app, INPUT_LEFT, &s.left, &mouse);
    int x = mouse.x, y = mouse.y;
    const int left = mouse.down;
    // Negative values mean no pointer and stay as they are. A point on a left or top bar turns
    // negative here and so hits no region.
    if (x >= 0 && y >= 0) {
        x -= s.pageX;
        y -= s.pageY;
    }
    const int forced = ForcedHover();
    // An open browser wins over the forced hover, which wins over the pointer.
    if (s.browserOpen) s.hover = -1;
    else if (forced >= 0 && forced < MAIN_MENU_REGIONS) s.hover = forced;
    else s.hover = MainMenu_RegionAt(x, y);

    StepClips(seconds);
    if (!left) {
        // The region under the pointer at release counts, not the one where the press began.
        // PointerHold has already sorted out presses not made on the menu.
        if (mouse.released && !s.browserOpen && !s.swallow) Choose(s.hover);
        s.swallow = 0;
    }

    if (SDL_Surface *canvas = UI_GetCanvasSurface()) {
        if (s.page) {
            Draw(s.page, left);
            PlacePage(canvas);
        } else {
            Draw(canvas, left);
        }
    }
    // After the page, so that the dialog lies on top of it, and before presenting.
    if (s.browserOpen) RunBrowser(app);
    UI_PresentCanvasSurface(app);
    const int next = s.next;
    // Cleared so that a choice is reported once, even if the menu keeps running.
    s.next = kNoScreen;
    return next == kNoScreen ? SCREEN_MAIN_MENU : next;
}

void MainMenu_Close(void)
{
    if (s.browserOpen) SaveBrowser_Close();
    FreePicture(s.background);
    for (Picture &p : s.options) FreePicture(p);
    for (Picture &p : s.exit) FreePicture(p);
    for (MenuButton &b : s.buttons) MainMenu_FreeButton(&b);
    if (s.font) Font_Free(s.font);
    if (s.page) SDL_FreeSurface(s.page);
    // Also makes a second call harmless. Hover needs its own reset because 0 is a real region.
    s = {};
    s.hover = -1;
    s.next = kNoScreen;
}

// Test seam: forget the run-wide flags (the intro shown, the forced hover).
void MainMenu_ResetRun(void)
{
    s_introShown = 0;
    s_forcedHover = -3;
}

const MenuButton *MainMenu_Button(int index)
{
    // Points into s, so MainMenu_Close empties what the caller sees.
    return index >= 0 && index < MAIN_MENU_BUTTONS && s.initialised ? &s.buttons[index] : nullptr;
}
