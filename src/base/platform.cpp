#include "base/platform.h"
#include <SDL.h>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include "base/appcontext.h"
#include "base/canvas_scale.h"
#include "base/window_layer.h"

// Counts renderers over the whole run, so textures made for an earlier
// renderer can be told apart.
static int32_t s_nextRendererGeneration = 1;

// What the platform starts and quits; audio belongs to the sound engine.
static const Uint32 kPlatformSubsystems = SDL_INIT_TIMER | SDL_INIT_VIDEO;

// The platform part of AppContext runs from the window to the DPI mode; the
// clock follows directly after it.
static void ClearPlatformPart(AppContext *app) { std::memset(app, 0, offsetof(AppContext, clock)); }

// The keys really held between frames; the record shows a key that went
// down and up inside one frame as held for that frame.
static uint8_t s_heldKeys[512];
static uint8_t s_pressedKeys[512];

static const AppContext *s_lastPumped;

// The buttons' presses and releases wait here, in the order they came over
// all three buttons, until a frame's record shows them: one edge a frame, so
// a left click finished before a right press shows as finished before it,
// two clicks in consecutive frames stay two clicks, and a press and release
// inside one frame show as down in that frame and up in the next, each at
// its own point. A press cut short by focus loss is followed by a release
// marked cut, which readers let go of nowhere.
struct ButtonEdgeEvent {
    int32_t x, y;  // window pixels
    uint8_t button;
    uint8_t down;
    uint8_t inWindow;
    uint8_t cut;
};
enum { kButtonEdgeCapacity = 16 };
static ButtonEdgeEvent s_buttonEdges[kButtonEdgeCapacity];
static int s_buttonEdgeCount;
static uint8_t s_buttonQueuedDown[3];  // each button's state after the last waiting edge

int Platform_KeyHeld(int scancode)
{
    return s_lastPumped && scancode > 0 && scancode < 512 && s_lastPumped->input.keys[scancode] ? 1 : 0;
}

static void QueueButtonEdge(int index, bool down, int x, int y, bool inWindow, bool cut);

// The focus went: keys let go of elsewhere never come back as key-ups, and a
// button held now is let go of nowhere.
static void ForgetHeldInput(const AppContext *app)
{
    std::memset(s_heldKeys, 0, sizeof s_heldKeys);
    for (int i = 0; i < 3; ++i)
        if (s_buttonQueuedDown[i]) QueueButtonEdge(i, false, app->input.windowX, app->input.windowY, false, true);
}

static bool InsideWindow(const AppContext *app, int x, int y)
{
    // Without a known size (no window yet) every point counts as inside.
    if (!app || app->windowW <= 0 || app->windowH <= 0) return true;
    return x >= 0 && y >= 0 && x < app->windowW && y < app->windowH;
}

static int ButtonIndex(uint8_t sdlButton)
{
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return INPUT_LEFT;
    case SDL_BUTTON_RIGHT: return INPUT_RIGHT;
    case SDL_BUTTON_MIDDLE: return INPUT_MIDDLE;
    default: return -1;
    }
}

static void KeyEdge(FrameInputRecord &in, SDL_Scancode code, bool down)
{
    int sc = int(code);
    if (sc <= 0 || sc >= 512) return;
    s_heldKeys[sc] = down;
    if (down) {
        s_pressedKeys[sc] = 1;
        in.keys[sc] = 1;
    } else if (!s_pressedKeys[sc]) {
        in.keys[sc] = 0;
    }
}

static void QueueButtonEdge(int index, bool down, int x, int y, bool inWindow, bool cut)
{
    if (bool(s_buttonQueuedDown[index]) == down) {
        // A release with the button already up (one let go of after the
        // focus loss cut its press, or after its press found no room) means
        // nothing. A press with the button still down lost its release
        // somewhere: that press was never finished here.
        if (!down) return;
        QueueButtonEdge(index, false, x, y, false, true);
    }
    if (down) {
        // Far more edges than any hand makes between two frames. A press is
        // taken only while room is left for the release of every button
        // then down, its own included: one that finds none goes with its
        // release, so only whole clicks are lost, and no press is ever
        // paired with a later click's release.
        int held = 1;
        for (int i = 0; i < 3; ++i) held += s_buttonQueuedDown[i];
        if (s_buttonEdgeCount + 1 + held > kButtonEdgeCapacity) return;
    }
    s_buttonQueuedDown[index] = down ? 1 : 0;
    s_buttonEdges[s_buttonEdgeCount++] = ButtonEdgeEvent{x, y, uint8_t(index), uint8_t(down ? 1 : 0),
                                                         uint8_t(inWindow ? 1 : 0), uint8_t(cut ? 1 : 0)};
}

static void ButtonEdge(const AppContext *app, int index, bool down, int x, int y)
{
    if (index < 0) return;
    QueueButtonEdge(index, down, x, y, InsideWindow(app, x, y), false);
}

// This frame's edge, the first one waiting; the other buttons keep their
// state and point at the pointer.
static void ShowButtonEdge(FrameInputRecord &in)
{
    for (int i = 0; i < 3; ++i) {
        in.buttons[i] = in.previousButtons[i];
        in.abandoned[i] = 0;
        in.edgeX[i] = in.windowX;
        in.edgeY[i] = in.windowY;
        in.edgeInWindow[i] = uint8_t(in.inWindow ? 1 : 0);
    }
    if (s_buttonEdgeCount == 0) return;
    const ButtonEdgeEvent e = s_buttonEdges[0];
    --s_buttonEdgeCount;
    std::memmove(&s_buttonEdges[0], &s_buttonEdges[1], sizeof s_buttonEdges[0] * size_t(s_buttonEdgeCount));
    in.buttons[e.button] = e.down;
    in.abandoned[e.button] = e.cut;
    in.edgeX[e.button] = e.x;
    in.edgeY[e.button] = e.y;
    in.edgeInWindow[e.button] = e.inWindow;
}

static void MovePointer(AppContext *app, int x, int y)
{
    app->input.windowX = x;
    app->input.windowY = y;
    // While a button is held the window keeps getting motion from outside it;
    // such a pointer is not in the window.
    app->input.inWindow = InsideWindow(app, x, y) ? 1 : 0;
}

// The window or canvas changed size: scale, offsets and the sampling filter
// follow.
static void Rescale(AppContext *app)
{
    Platform_UpdateScale(app);
    Platform_UpdateCanvasFilter(app);
}

void Platform_DefaultConfig(DisplayConfig *config)
{
    if (!config) return;
    config->windowW = 1280;
    config->windowH = 720;
    config->canvasW = 640;
    config->canvasH = 480;
    config->fullscreen = 0;
    config->vsync = 1;
    config->integerScaling = 0;
    config->softwareRenderer = 0;
    config->rendererName = "opengl";
    config->battleScale = 1;
    config->pixelSize = 0;
}

// A new canvas texture: streaming ABGR8888, blended, and cleared so that a
// screen that has not drawn yet shows black rather than stale memory.
static SDL_Texture *CreateCanvasTexture(SDL_Renderer *renderer, int w, int h)
{
    SDL_Texture *tex = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!tex) return nullptr;
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    void *pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(tex, nullptr, &pixels, &pitch) == 0) {
        for (int y = 0; y < h; ++y) std::memset(static_cast<uint8_t *>(pixels) + size_t(y) * pitch, 0, size_t(w) * 4);
        SDL_UnlockTexture(tex);
    }
    return tex;
}

int VGR_Platform_Init(AppContext *app, const DisplayConfig *config)
{
    if (!app || !config) {
        std::fprintf(stderr, "VGR_Platform_Init: null args\n");
        return -1;
    }
    ClearPlatformPart(app);
    // Per-monitor DPI awareness is a Windows hint; SDL on Linux reports real
    // pixels already, so only the mode is kept.
    app->dpiMode = config->battleScale;

    if (SDL_Init(kPlatformSubsystems) != 0) {
        SDL_Log("SDL_Init: %s", SDL_GetError());
        return -1;
    }

    Uint32 windowFlags = SDL_WINDOW_RESIZABLE;
    if (config->fullscreen) windowFlags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    const char *rendererName = config->softwareRenderer ? nullptr : config->rendererName;
    if (rendererName && !rendererName[0]) rendererName = nullptr;
    // Only the desktop OpenGL driver gets an OpenGL window (with a depth
    // buffer for the 3D view); the name is matched whole, so "opengles2" is
    // left to SDL.
    bool glWindow = rendererName && std::strcmp(rendererName, "opengl") == 0;
    if (glWindow) {
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        windowFlags |= SDL_WINDOW_OPENGL;
    }

    SDL_Window *window = SDL_CreateWindow("Velgard Realms", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          config->windowW, config->windowH, windowFlags);
    if (!window && glWindow) {
        std::fprintf(stderr, "No OpenGL window (%s), starting without the 3D view\n", SDL_GetError());
        windowFlags &= ~Uint32(SDL_WINDOW_OPENGL);
        rendererName = nullptr;
        window = SDL_CreateWindow("Velgard Realms", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, config->windowW,
                                  config->windowH, windowFlags);
    }
    if (!window) {
        std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", SDL_GetError());
        SDL_QuitSubSystem(kPlatformSubsystems);
        return -1;
    }

    if (rendererName) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, rendererName);
        SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    }
    Uint32 flags = config->softwareRenderer ? SDL_RENDERER_SOFTWARE : SDL_RENDERER_ACCELERATED;
    if (config->vsync) flags |= SDL_RENDERER_PRESENTVSYNC;
    SDL_Renderer *renderer = SDL_CreateRenderer(window, -1, flags);
    if (!renderer && rendererName) {
        std::fprintf(stderr, "Renderer %s unavailable (%s), falling back\n", rendererName, SDL_GetError());
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "");
        renderer = SDL_CreateRenderer(window, -1, flags);
    }
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, flags & ~Uint32(SDL_RENDERER_PRESENTVSYNC));
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        std::fprintf(stderr, "SDL_CreateRenderer failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(kPlatformSubsystems);
        return -1;
    }
    app->rendererGeneration = s_nextRendererGeneration++;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) == 0)
        std::fprintf(stderr, "Renderer: %s (flags=0x%08x)\n", info.name ? info.name : "?", unsigned(info.flags));

    SDL_Texture *canvas = CreateCanvasTexture(renderer, config->canvasW, config->canvasH);
    if (!canvas) {
        std::fprintf(stderr, "SDL_CreateTexture(canvas) failed: %s\n", SDL_GetError());
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(kPlatformSubsystems);
        return -1;
    }

    std::memset(s_heldKeys, 0, sizeof s_heldKeys);
    s_buttonEdgeCount = 0;
    std::memset(s_buttonQueuedDown, 0, sizeof s_buttonQueuedDown);
    app->window = window;
    app->renderer = renderer;
    app->canvasTexture = canvas;
    app->windowW = config->windowW;
    app->windowH = config->windowH;
    app->canvasW = config->canvasW;
    app->canvasH = config->canvasH;
    app->fullscreen = config->fullscreen ? 1 : 0;
    app->focused = 1;
    app->input.focused = 1;
    app->input.pointerX = app->input.pointerY = -1;
    app->softwareRenderer = config->softwareRenderer ? 1 : 0;
    app->integerScaling = config->integerScaling ? 1 : 0;
    app->vsync = config->vsync ? 1 : 0;
    app->battleScale = config->battleScale;
    app->pixelSize = config->pixelSize < 0 ? 0 : config->pixelSize;
    SDL_GetWindowSize(window, &app->windowW, &app->windowH);
    Rescale(app);
    SDL_StopTextInput();
    app->textLen = 0;
    return 0;
}

void Platform_Shutdown(AppContext *app)
{
    if (!app) return;
    WindowLayer_Release(app);
    if (app->canvasTexture) SDL_DestroyTexture(app->canvasTexture);
    if (app->renderer) SDL_DestroyRenderer(app->renderer);
    if (app->window) SDL_DestroyWindow(app->window);
    if (s_lastPumped == app) s_lastPumped = nullptr;
    ClearPlatformPart(app);
    // The sound engine shuts down after the platform.
    SDL_QuitSubSystem(kPlatformSubsystems);
}

static void ToggleFullscreen(AppContext *app)
{
    app->fullscreen = !app->fullscreen;
    if (app->window) {
        SDL_SetWindowFullscreen(app->window, app->fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        SDL_GetWindowSize(app->window, &app->windowW, &app->windowH);
    }
    Rescale(app);
}

static void CountKey(uint8_t *counter)
{
    if (*counter < 255) ++*counter;
}

static void HandleKeyDown(AppContext *app, const SDL_KeyboardEvent &key)
{
    if (key.keysym.sym == SDLK_RETURN && (key.keysym.mod & KMOD_ALT)) {
        ToggleFullscreen(app);
        return;
    }
    switch (key.keysym.scancode) {
    case SDL_SCANCODE_UP: CountKey(&app->upCount); break;
    case SDL_SCANCODE_DOWN: CountKey(&app->downCount); break;
    case SDL_SCANCODE_PAGEUP: CountKey(&app->pageUpCount); break;
    case SDL_SCANCODE_PAGEDOWN: CountKey(&app->pageDownCount); break;
    case SDL_SCANCODE_HOME: CountKey(&app->homeCount); break;
    case SDL_SCANCODE_END: CountKey(&app->endCount); break;
    default: break;
    }
    if (key.repeat) return;
    switch (key.keysym.scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: app->enterPressed = 1; break;
    case SDL_SCANCODE_ESCAPE: app->escapePressed = 1; break;
    case SDL_SCANCODE_BACKSPACE: app->backspacePressed = 1; break;
    default: break;
    }
}

static void AppendText(AppContext *app, const char *text)
{
    for (const char *p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c > 126) app->textDropped = 1;
        if (c < 32 || c > 126) continue;
        if (app->textLen >= 63) break;
        app->text[app->textLen++] = char(c);
    }
    app->text[app->textLen] = '\0';
}

int Platform_PumpEvents(AppContext *app)
{
    if (!app) return 1;
    app->text[0] = '\0';
    app->textLen = 0;
    app->textDropped = 0;
    app->enterPressed = app->escapePressed = app->backspacePressed = 0;
    app->upCount = app->downCount = app->pageUpCount = app->pageDownCount = app->homeCount = app->endCount = 0;
    app->wheel = 0;
    s_lastPumped = app;
    FrameInputRecord &in = app->input;
    std::memcpy(in.previousKeys, in.keys, sizeof in.keys);
    std::memcpy(in.previousButtons, in.buttons, sizeof in.buttons);
    std::memcpy(in.keys, s_heldKeys, sizeof in.keys);
    std::memset(s_pressedKeys, 0, sizeof s_pressedKeys);
    in.wheel = 0;
    in.text[0] = '\0';

    SDL_Event ev;
    int quit = 0;
    while (!quit && SDL_PollEvent(&ev)) {
        switch (ev.type) {
        case SDL_QUIT: quit = 1; break;
        case SDL_WINDOWEVENT:
            switch (ev.window.event) {
            case SDL_WINDOWEVENT_RESIZED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                app->windowW = ev.window.data1;
                app->windowH = ev.window.data2;
                Rescale(app);
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED: app->focused = 1; break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                app->focused = 0;
                ForgetHeldInput(app);
                break;
            case SDL_WINDOWEVENT_ENTER: in.inWindow = 1; break;
            case SDL_WINDOWEVENT_LEAVE: in.inWindow = 0; break;
            default: break;
            }
            break;
        case SDL_KEYDOWN:
            KeyEdge(in, ev.key.keysym.scancode, true);
            HandleKeyDown(app, ev.key);
            break;
        case SDL_KEYUP: KeyEdge(in, ev.key.keysym.scancode, false); break;
        case SDL_TEXTINPUT: AppendText(app, ev.text.text); break;
        case SDL_MOUSEMOTION: MovePointer(app, ev.motion.x, ev.motion.y); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            MovePointer(app, ev.button.x, ev.button.y);
            ButtonEdge(app, ButtonIndex(ev.button.button), ev.type == SDL_MOUSEBUTTONDOWN, ev.button.x, ev.button.y);
            break;
        case SDL_MOUSEWHEEL:
            app->wheel += ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev.wheel.y : ev.wheel.y;
            break;
        default: break;
        }
    }
    in.wheel = app->wheel;
    std::memcpy(in.text, app->text, sizeof in.text);
    ShowButtonEdge(in);
    in.focused = app->focused;
    if (!Platform_WindowToCanvas(app, in.windowX, in.windowY, &in.pointerX, &in.pointerY) || !in.inWindow)
        in.pointerX = in.pointerY = -1;
    return quit ? 0 : 1;
}

void Platform_Clear(AppContext *app)
{
    if (!app || !app->renderer) return;
    SDL_SetRenderDrawColor(app->renderer, 0, 0, 0, 255);
    SDL_RenderClear(app->renderer);
}

void Platform_ComposeWindow(AppContext *app)
{
    if (!app || !app->renderer) return;
    // The canvas covers the whole window: mouse mapping and rectangles map
    // window to canvas over the full window size, so no bars are left.
    if (app->canvasTexture) SDL_RenderCopy(app->renderer, app->canvasTexture, nullptr, nullptr);
    WindowLayer_Draw(app);
}

void Platform_Present(AppContext *app)
{
    if (!app || !app->renderer) return;
    Platform_ComposeWindow(app);
    SDL_RenderPresent(app->renderer);
}

int Platform_GetWindowSize(AppContext *app, int *outW, int *outH)
{
    int w = app ? app->windowW : 0;
    int h = app ? app->windowH : 0;
    if (outW) *outW = w;
    if (outH) *outH = h;
    return h;
}

int Platform_WindowToCanvas(AppContext *app, int x, int y, int *outX, int *outY)
{
    if (!app) return 0;
    return Canvas_WindowToCanvas(app->windowW, app->windowH, app->canvasW, app->canvasH, x, y, outX, outY);
}

int Platform_GetMouse(AppContext *app, int *outX, int *outY)
{
    int cx = -1, cy = -1, down = 0;
    if (app) {
        // A click pressed and released within one frame counts as down (the
        // record keeps it so) at the press's point, and its release comes the
        // next frame at the release's point. A press dropped by focus loss is
        // let go nowhere, so nothing acts on it.
        down = app->input.buttons[INPUT_LEFT] != 0;
        int x = 0, y = 0;
        if (!Platform_ButtonPoint(app, INPUT_LEFT, &x, &y) || !Platform_WindowToCanvas(app, x, y, &cx, &cy))
            cx = cy = -1;
    }
    if (outX) *outX = cx;
    if (outY) *outY = cy;
    return down;
}

int Platform_ButtonPoint(const AppContext *app, int button, int *outX, int *outY)
{
    int x = -1, y = -1, inside = 0;
    if (app && button >= 0 && button < 3) {
        const FrameInputRecord &in = app->input;
        const bool edge = in.buttons[button] != in.previousButtons[button];
        x = edge ? in.edgeX[button] : in.windowX;
        y = edge ? in.edgeY[button] : in.windowY;
        inside = !in.abandoned[button] && (edge ? in.edgeInWindow[button] : in.inWindow) ? 1 : 0;
    }
    if (outX) *outX = x;
    if (outY) *outY = y;
    return inside;
}

void Platform_CanvasRectToWindow(CanvasRect *out, AppContext *app, CanvasRect rect)
{
    if (!out) return;
    if (!app) {
        *out = rect;
        return;
    }
    Rect_ScaleRoundUp(app->windowW, app->windowH, app->canvasW, app->canvasH, rect.x, rect.y, rect.w, rect.h, out);
}

void Platform_BattleViewSize(AppContext *app, int *outW, int *outH)
{
    InGame_ChooseCanvasSize(app ? app->battleScale : 1, app ? app->windowW : 0, app ? app->windowH : 0, outW, outH);
}

void Platform_SetCanvasSize(AppContext *app, int w, int h)
{
    if (!app || w <= 0 || h <= 0 || (w == app->canvasW && h == app->canvasH)) return;
    if (app->renderer) {
        SDL_Texture *tex = CreateCanvasTexture(app->renderer, w, h);
        if (!tex) {
            std::fprintf(stderr, "Canvas %dx%d: %s\n", w, h, SDL_GetError());
            return;
        }
        if (app->canvasTexture) SDL_DestroyTexture(app->canvasTexture);
        app->canvasTexture = tex;
    }
    app->canvasW = w;
    app->canvasH = h;
    Rescale(app);
}

void Platform_UploadCanvas(AppContext *app, SDL_Surface *surface)
{
    if (!app || !app->renderer || !app->canvasTexture || !surface) return;
    if (surface->w != app->canvasW || surface->h != app->canvasH) {
        Platform_SetCanvasSize(app, surface->w, surface->h);
        // A texture of another size would be filled from past the surface.
        if (surface->w != app->canvasW || surface->h != app->canvasH) return;
    }
    if (SDL_LockSurface(surface) != 0) return;
    SDL_UpdateTexture(app->canvasTexture, nullptr, surface->pixels, surface->pitch);
    SDL_UnlockSurface(surface);
}

void Platform_SetBattleScale(AppContext *app, int original, int pixelSize)
{
    if (!app) return;
    app->battleScale = original ? 1 : 0;
    app->pixelSize = pixelSize < 0 ? 0 : pixelSize;
    Platform_UpdateCanvasFilter(app);
}

static int WindowDisplay(AppContext *app)
{
    int display = SDL_GetWindowDisplayIndex(app->window);
    return display < 0 ? 0 : display;
}

int Platform_ApplyResolution(AppContext *app, int w, int h)
{
    if (!app || !app->window || w <= 0 || h <= 0) return -1;
    int display = WindowDisplay(app);
    if (app->fullscreen) {
        SDL_DisplayMode desktop;
        if (SDL_GetDesktopDisplayMode(display, &desktop) != 0) return -1;
        if (w == desktop.w && h == desktop.h) {
            if (SDL_SetWindowFullscreen(app->window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return -1;
        } else {
            SDL_DisplayMode want{};
            want.w = w;
            want.h = h;
            SDL_DisplayMode closest;
            if (!SDL_GetClosestDisplayMode(display, &want, &closest)) return -1;
            if (SDL_SetWindowDisplayMode(app->window, &closest) != 0) return -1;
            if (SDL_SetWindowFullscreen(app->window, SDL_WINDOW_FULLSCREEN) != 0) return -1;
        }
    } else {
        SDL_SetWindowSize(app->window, w, h);
        SDL_SetWindowPosition(app->window, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                              SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    }
    SDL_GetWindowSize(app->window, &app->windowW, &app->windowH);
    Rescale(app);
    return 0;
}

int Platform_ListDisplayModes(AppContext *app, DisplayModeEntry *out, int capacity)
{
    if (!app || !out || capacity <= 0) return 0;
    int count = 0;
    if (app->window) {
        int display = WindowDisplay(app);
        SDL_Rect usable;
        bool bounded = !app->fullscreen && SDL_GetDisplayUsableBounds(display, &usable) == 0;
        int modes = SDL_GetNumDisplayModes(display);
        for (int i = 0; i < modes; ++i) {
            SDL_DisplayMode mode;
            if (SDL_GetDisplayMode(display, i, &mode) != 0) continue;
            if (bounded && (mode.w > usable.w || mode.h > usable.h)) continue;
            count = Platform_AddDisplayMode(out, count, capacity, mode.w, mode.h, 0);
        }
    }
    return Platform_AddDisplayMode(out, count, capacity, app->windowW, app->windowH, 0);
}

int Platform_AddDisplayMode(DisplayModeEntry *entries, int count, int capacity, int w, int h, int value)
{
    if (!entries || w < 640 || h < 480 || count >= capacity) return count;
    int at = 0;
    while (at < count && (entries[at].width < w || (entries[at].width == w && entries[at].height < h))) ++at;
    if (at < count && entries[at].width == w && entries[at].height == h) return count;
    std::memmove(&entries[at + 1], &entries[at], sizeof(DisplayModeEntry) * size_t(count - at));
    entries[at] = DisplayModeEntry{w, h, value};
    return count + 1;
}

void Platform_UpdateScale(AppContext *app)
{
    if (!app || app->canvasW <= 0 || app->canvasH <= 0) return;
    float sx = float(app->windowW) / float(app->canvasW);
    float sy = float(app->windowH) / float(app->canvasH);
    float scale = sx < sy ? sx : sy;
    if (scale <= 0.0f) scale = 1.0f;
    if (app->integerScaling) {
        float whole = std::floor(scale);
        if (whole >= 1.0f) scale = whole;
    }
    app->scale = scale;
    app->offsetX = (app->windowW - int(float(app->canvasW) * scale + 0.5f)) / 2;
    app->offsetY = (app->windowH - int(float(app->canvasH) * scale + 0.5f)) / 2;
}

void Platform_UpdateCanvasFilter(AppContext *app)
{
    if (!app || !app->canvasTexture) return;
    bool nearest;
    if (app->windowW == app->canvasW && app->windowH == app->canvasH)
        nearest = true;
    else if (app->integerScaling)
        nearest = app->scale >= 1.0f && app->scale == std::floor(app->scale);
    else
        nearest = false;
    SDL_SetTextureScaleMode(app->canvasTexture, nearest ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
}

int Platform_UiScale(void) { return 1; }

int Platform_SetClipboardText(const char *text) { return SDL_SetClipboardText(text ? text : "") == 0 ? 0 : -1; }
