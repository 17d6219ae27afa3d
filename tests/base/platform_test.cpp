/*
 * Checks the window, input, scaling and display mode code by driving it with made-up SDL events
 * and reading back what it leaves in AppContext. The fixture starts the platform and empties SDL's
 * queue; a test then pushes events, calls Platform_PumpEvents once for each frame it plays, and
 * compares the context's fields with that frame's expected input. The context and SDL's queue
 * carry over from one pump to the next within a test, so the order of pushes and pumps is part of
 * what is tested. The tests outside the fixture cover starts that fall back or fail, the sorted
 * mode list and the plain coordinate arithmetic.
 */
#include <gtest/gtest.h>
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include "base/appcontext.h"
#include "base/canvas_scale.h"
#include "base/platform.h"
#include "support/child.h"

namespace {

// A window, renderer and canvas under SDL's dummy driver.
class PlatformTest : public testing::Test {
protected:
    void SetUp() override
    {
        app_ = AppContext{};
        Platform_DefaultConfig(&config_);
        config_.rendererName = nullptr;
        // The start's messages are caught so that a test can search them. The capture ends before
        // the assertion below, because a failed ASSERT leaves SetUp at once and would leave the
        // capture running.
        testing::internal::CaptureStderr();
        int rc = VGR_Platform_Init(&app_, &config_);
        initErr_ = testing::internal::GetCapturedStderr();
        ASSERT_EQ(rc, 0) << initErr_;
        SDL_StartTextInput();
        // Making a window queues events of its own, such as the focus gained. They are thrown away
        // so that a test's first pump sees only what the test pushed.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // GoogleTest calls this even when an assertion in SetUp failed, so the shutdown also meets a
    // context whose start did not succeed.
    void TearDown() override { Platform_Shutdown(&app_); }

    // Queues one key-down and no key-up. SDL_PushEvent gives 1 when the event was queued, 0 when a
    // filter dropped it and a negative value on an error. A failed ASSERT here returns from this
    // helper only; the calling test goes on.
    static void PushKey(SDL_Scancode sc, SDL_Keycode sym, bool repeat = false, Uint16 mod = KMOD_NONE)
    {
        SDL_Event ev{};
        ev.type = SDL_KEYDOWN;
        ev.key.state = SDL_PRESSED;
        ev.key.repeat = repeat ? 1 : 0;
        ev.key.keysym.scancode = sc;
        ev.key.keysym.sym = sym;
        ev.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&ev), 1);
    }

    AppContext app_{};
    // Kept after SetUp, because some tests shut the platform down and start it again with the same
    // or a changed configuration.
    DisplayConfig config_{};
    std::string initErr_;
};

TEST_F(PlatformTest, InitFillsThePlatformPart)
{
    EXPECT_NE(app_.window, nullptr);
    EXPECT_NE(app_.renderer, nullptr);
    EXPECT_NE(app_.canvasTexture, nullptr);
    EXPECT_EQ(app_.windowW, 1280);
    EXPECT_EQ(app_.windowH, 720);
    EXPECT_EQ(app_.canvasW, 640);
    EXPECT_EQ(app_.canvasH, 480);
    EXPECT_EQ(app_.focused, 1);
    EXPECT_EQ(app_.vsync, 1);
    EXPECT_EQ(app_.battleScale, 1);
    EXPECT_EQ(app_.dpiMode, 1);
    // The smaller of the two ratios wins: 1280 / 640 = 2 and 720 / 480 = 1.5. At 1.5 the canvas is
    // 960 wide, which leaves (1280 - 960) / 2 = 160 on each side and nothing above or below.
    EXPECT_FLOAT_EQ(app_.scale, 1.5f);
    EXPECT_EQ(app_.offsetX, 160);
    EXPECT_EQ(app_.offsetY, 0);
    EXPECT_STREQ(SDL_GetWindowTitle(app_.window), "Velgard Realms");
    EXPECT_NE(initErr_.find("Renderer: "), std::string::npos);
    Uint32 format = 0;
    int access = 0, w = 0, h = 0;
    ASSERT_EQ(SDL_QueryTexture(app_.canvasTexture, &format, &access, &w, &h), 0);
    EXPECT_EQ(format, Uint32(SDL_PIXELFORMAT_ABGR8888));
    EXPECT_EQ(access, int(SDL_TEXTUREACCESS_STREAMING));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    SDL_ScaleMode mode;
    ASSERT_EQ(SDL_GetTextureScaleMode(app_.canvasTexture, &mode), 0);
    // A scale of 1.5 is not whole, so the canvas is smoothed; ScaleAndFilterTable has the other
    // cases.
    EXPECT_EQ(mode, SDL_ScaleModeLinear);
}

TEST_F(PlatformTest, RendererGenerationCountsEveryStart)
{
    int first = app_.rendererGeneration;
    // Only a lower bound, since earlier tests in the same process may have started the platform
    // already.
    EXPECT_GE(first, 1);
    Platform_Shutdown(&app_);
    EXPECT_EQ(app_.window, nullptr);
    // The shutdown clears the number in the context, yet the next start gives first + 1. The
    // running count must therefore live outside AppContext.
    EXPECT_EQ(app_.rendererGeneration, 0);
    testing::internal::CaptureStderr();
    ASSERT_EQ(VGR_Platform_Init(&app_, &config_), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(app_.rendererGeneration, first + 1);
}

TEST_F(PlatformTest, KeyCountersSaturateAndRepeatsAreIgnoredForEnter)
{
    // Two real presses and one repeat give an upCount of 3: the counters take repeats, so a held
    // key keeps moving.
    PushKey(SDL_SCANCODE_UP, SDLK_UP);
    PushKey(SDL_SCANCODE_UP, SDLK_UP);
    PushKey(SDL_SCANCODE_UP, SDLK_UP, true);
    // One press and 299 repeats, more than a byte holds. The counter must stop at 255; one that
    // wrapped around at 256 would show 44.
    for (int i = 0; i < 300; ++i) PushKey(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, i > 0);
    // A repeat alone must not count as Enter, or a key still held from an earlier screen would
    // confirm the next one.
    PushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, true);
    PushKey(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
    PushKey(SDL_SCANCODE_HOME, SDLK_HOME);
    ASSERT_EQ(Platform_PumpEvents(&app_), 1);
    EXPECT_EQ(app_.upCount, 3);
    EXPECT_EQ(app_.pageDownCount, 255);
    EXPECT_EQ(app_.homeCount, 1);
    EXPECT_EQ(app_.downCount, 0);
    EXPECT_EQ(app_.enterPressed, 0);
    EXPECT_EQ(app_.backspacePressed, 1);
    EXPECT_EQ(app_.escapePressed, 0);

    // The next pump starts the frame's input afresh.
    PushKey(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER);
    PushKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    ASSERT_EQ(Platform_PumpEvents(&app_), 1);
    EXPECT_EQ(app_.upCount, 0);
    EXPECT_EQ(app_.pageDownCount, 0);
    EXPECT_EQ(app_.backspacePressed, 0);
    // The keypad's Enter counts the same as Return.
    EXPECT_EQ(app_.enterPressed, 1);
    EXPECT_EQ(app_.escapePressed, 1);
}

TEST_F(PlatformTest, AltReturnTogglesFullscreenAndRecordsNothing)
{
    // Either Alt key works: the left one turns fullscreen on here and the right one turns it off
    // below. Neither Return may reach enterPressed, or the switch would also confirm something on
    // the screen.
    PushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, false, KMOD_LALT);
    ASSERT_EQ(Platform_PumpEvents(&app_), 1);
    EXPECT_EQ(app_.enterPressed, 0);
    EXPECT_EQ(app_.fullscreen, 1);
    PushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, false, KMOD_RALT);
    ASSERT_EQ(Platform_PumpEvents(&app_), 1);
    EXPECT_EQ(app_.fullscreen, 0);
    EXPECT_EQ(app_.enterPressed, 0);
}

TEST_F(PlatformTest, TextKeepsPrintableAsciiUpTo63)
{
    // The two bytes of the accented letter and the tab are left out, so the pieces offer 25, 23
    // and 25 characters. The first two fill 48 of the 63 places, which leaves room for 15 of the
    // 25 digits.
    const char *pieces[] = {"abcdefghijklmnopqrstuvwxy", "\xC3\xA9\tABCDEFGHIJKLMNOPQRSTUVW", "0123456789012345678901234"};
    for (const char *p : pieces) {
        SDL_Event ev{};
        ev.type = SDL_TEXTINPUT;
        // An SDL text event holds 32 bytes, so the text comes in several events. The event was
        // zeroed and one byte is spared, which keeps the copy terminated.
        std::strncpy(ev.text.text, p, sizeof ev.text.text - 1);
        ASSERT_EQ(SDL_PushEvent(&ev), 1);
    }
    ASSERT_EQ(Platform_PumpEvents(&app_), 1);
    std::string expect = std::string("abcdefghijklmnopqrstuvwxy") + "ABCDEFGHIJKLMNOPQRSTUVW" + "012345678901234";
    EXPECT_EQ(app_.textLen, 63);
    EXPECT_EQ(std::string(app_.text), expect);
    EXPECT_EQ(app_.textDropped, 1) << "the frame says a typed letter was left out";
    // A pump without events must empty the text and take back the dropped flag; both belong to a
    // single frame.
    ASSERT_EQ(Platform_PumpEvents(&app_), 1);
    EXPECT_EQ(app_.textLen, 0);
    EXPECT_STREQ(app_.text, "");
    EXPECT_EQ(app_.textDropped, 0);
}

TEST_F(PlatformTest, ClickWithinOneFrameIsReportedDownAtThePressPoint)
{
    SDL_Event ev{};
    ev.type = SDL_MOUSEBUTTONDOWN;
    ev.button.button = SDL_BUTTON_LEFT;
    ev.button.state = SDL_PRESSED;
    ev.button.x = 640;
    ev.button.y = 360;
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
    // SDL_PushEvent copies the event into the queue, so the same struct can be changed and pushed
    // again.
    ev.type = SDL_MOUSEBUTTONUP;
    ev.button.state = SDL_RELEASED;
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
    ASSERT_EQ(Platform_PumpEvents(&app_), 1);
    int x = 0, y = 0;
    // Both edges came before one pump, but the frame still shows the button down. The release
    // waits for the next pump; otherwise a quick click would never be seen.
    EXPECT_EQ(Platform_GetMouse(&app_, &x, &y), 1);
    // The canvas is stretched over the whole window: 640 * 640 / 1280 = 320 and 360 * 480 / 720 =
    // 240.
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 240);
    ASSERT_EQ(Platform_PumpEvents(&app_), 1);
    EXPECT_EQ(Platform_GetMouse(&app_, &x, &y), 0);
    // Without a context the button counts as up and both coordinates are set to -1.
    EXPECT_EQ(Platform_GetMouse(nullptr, &x, &y), 0);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
}

// What a player does between two frames, as the window reports it.
enum EventKind { PRESS, RELEASE, MOTION, FOCUS_LOST, FOCUS_GAINED };
// The default button lets the tables write {PRESS, 200, 300} for the left one and add a fourth
// value for another. The focus events use neither the point nor the button.
struct PlayerEvent {
    EventKind kind;
    int x, y;                  // window pixels (PRESS, RELEASE, MOTION)
    int button = INPUT_LEFT;   // PRESS, RELEASE
};

// Turns one table entry into the SDL event for it. Nothing is pumped here, so several calls in a
// row make up one frame's events.
void PushPlayerEvent(const PlayerEvent &e)
{
    SDL_Event ev{};
    if (e.kind == FOCUS_LOST || e.kind == FOCUS_GAINED) {
        ev.type = SDL_WINDOWEVENT;
        ev.window.event = e.kind == FOCUS_LOST ? SDL_WINDOWEVENT_FOCUS_LOST : SDL_WINDOWEVENT_FOCUS_GAINED;
    } else if (e.kind == MOTION) {
        ev.type = SDL_MOUSEMOTION;
        ev.motion.x = e.x;
        ev.motion.y = e.y;
    } else {
        ev.type = e.kind == PRESS ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        // SDL numbers its buttons left, middle, right, while the record's order is left, right,
        // middle, so the number is looked up and not computed. The button must be 0 to 2.
        const Uint8 sdlButtons[3] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE};
        ev.button.button = sdlButtons[e.button];
        ev.button.state = e.kind == PRESS ? SDL_PRESSED : SDL_RELEASED;
        ev.button.x = e.x;
        ev.button.y = e.y;
    }
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
}

// The buttons as one frame's record shows them: "press x,y" or "release
// x,y" at the edge's window point ("outside" when it lies out of the
// window), "cut" for a press the focus loss dropped, each named "right " or
// "middle " but the left's, and joined by "; " when a frame shows more than
// one; "held" when the left is held with no edge, else "-".
std::string Shown(const AppContext &app)
{
    const FrameInputRecord &in = app.input;
    const char *const names[3] = {"", "right ", "middle "};
    std::string out;
    for (int i = 0; i < 3; ++i) {
        const bool down = in.buttons[i] != 0;
        // An edge is a difference between this frame and the one before; a button that stayed as
        // it was adds nothing to the text.
        if (down == (in.previousButtons[i] != 0)) continue;
        std::string edge;
        // A cut press has no release point to show, so the record's edge coordinates are left out
        // of the text.
        if (!down && in.abandoned[i]) {
            edge = "cut";
        } else {
            edge = std::string(down ? "press " : "release ") + std::to_string(in.edgeX[i]) + "," +
                   std::to_string(in.edgeY[i]);
            if (!in.edgeInWindow[i]) edge += " outside";
        }
        out += (out.empty() ? "" : "; ") + std::string(names[i]) + edge;
    }
    // Edges come before "held". A right or middle button that is merely held shows as "-", since
    // the last line looks at the left button alone.
    if (!out.empty()) return out;
    return in.buttons[INPUT_LEFT] ? "held" : "-";
}

// Each press and release reaches the record once, in the order they came
// over all buttons, at its own point and in a frame of its own; a press the
// focus loss cut short is let go of as cut, and a finished click is never
// cut.
TEST_F(PlatformTest, EveryPressAndReleaseShowsOnceInOrderAtItsPoint)
{
    using Frame = std::vector<PlayerEvent>;
    // One scenario: frames[f] is pushed before pump f, and Shown must then give shown[f], with
    // edges of the right button included. An empty frame is a pump without new events, which lets
    // a waiting edge come out.
    struct Row {
        const char *what;
        std::vector<Frame> frames;           // the events before each pump
        std::vector<std::string> shown;      // the left button in each frame
    };
    const int R = INPUT_RIGHT;
    // In the two consecutive clicks the second one arrives at pump 2, while the first release is
    // still waiting; it therefore shows at pumps 3 and 4. A focus loss cuts only a press that is
    // still open. After a finished click the waiting release shows as usual, and a real release
    // that comes after a cut shows nothing.
    std::vector<Row> rows = {
        {"a click inside one frame",
         {{{PRESS, 200, 300}, {RELEASE, 204, 302}, {MOTION, 600, 150}}, {}, {}},
         {"press 200,300", "release 204,302", "-"}},
        {"a click, then a press in the next frame",
         {{{PRESS, 200, 300}, {RELEASE, 200, 300}}, {{PRESS, 600, 150}}, {}, {{RELEASE, 600, 150}}},
         {"press 200,300", "release 200,300", "press 600,150", "release 600,150"}},
        {"two clicks in consecutive frames",
         {{{PRESS, 200, 300}, {RELEASE, 200, 300}}, {{PRESS, 600, 150}, {RELEASE, 600, 150}}, {}, {}, {}},
         {"press 200,300", "release 200,300", "press 600,150", "release 600,150", "-"}},
        {"the focus lost mid-press",
         {{{PRESS, 200, 300}}, {{FOCUS_LOST, 0, 0}}, {{FOCUS_GAINED, 0, 0}}, {{RELEASE, 200, 300}}, {}},
         {"press 200,300", "cut", "-", "-", "-"}},
        {"the focus lost after a finished click",
         {{{PRESS, 200, 300}, {RELEASE, 200, 300}, {FOCUS_LOST, 0, 0}}, {{FOCUS_GAINED, 0, 0}}, {}},
         {"press 200,300", "release 200,300", "-"}},
        {"the focus lost and a new press in one frame",
         {{{PRESS, 200, 300}}, {{FOCUS_LOST, 0, 0}, {FOCUS_GAINED, 0, 0}, {PRESS, 600, 150}}, {}, {{RELEASE, 600, 150}}},
         {"press 200,300", "cut", "press 600,150", "release 600,150"}},
        {"the focus lost with a press inside the frame",
         {{{PRESS, 200, 300}, {FOCUS_LOST, 0, 0}}, {{FOCUS_GAINED, 0, 0}, {RELEASE, 200, 300}}, {}},
         {"press 200,300", "cut", "-"}},
        {"a release outside the window",
         {{{PRESS, 200, 300}}, {{MOTION, 1400, 300}, {RELEASE, 1400, 300}}, {{MOTION, 600, 150}}},
         {"press 200,300", "release 1400,300 outside", "-"}},
        {"a click, then a right press, in one frame",
         {{{PRESS, 200, 300}, {RELEASE, 204, 302}, {PRESS, 600, 150, R}}, {}, {{RELEASE, 600, 150, R}}, {}},
         {"press 200,300", "release 204,302", "right press 600,150", "right release 600,150"}},
        {"a right click inside one frame while the left is held, then its release",
         {{{PRESS, 200, 300}}, {{PRESS, 600, 150, R}, {RELEASE, 600, 150, R}, {RELEASE, 210, 300}}, {}, {}},
         {"press 200,300", "right press 600,150", "right release 600,150", "release 210,300"}},
        {"the focus lost with both buttons held",
         {{{PRESS, 200, 300}, {PRESS, 600, 150, R}}, {}, {{FOCUS_LOST, 0, 0}}, {{FOCUS_GAINED, 0, 0}}},
         {"press 200,300", "right press 600,150", "cut", "right cut"}},
    };
    // More clicks in one frame than the record keeps edges for: the first
    // ones show whole, each press with its own release, and the rest are
    // dropped whole. A button held meanwhile keeps room for its release.
    for (int left : {0, 1}) {
        // The row starts with one empty frame, so that frames.back() below has a frame to fill.
        Row row{left ? "ten right clicks in one frame while the left is held" : "ten clicks in one frame", {{}}, {}};
        if (left) {
            // The left press gets a frame of its own and is shown before the flood of right clicks
            // is pushed in the second frame.
            row.frames = {{{PRESS, 50, 50}}, {}};
            row.shown = {"press 50,50"};
        }
        for (int i = 0; i < 10; ++i) {
            // Each click has its own x, and y is 300 for the press and 302 for the release, so a
            // lost or swapped edge shows in the text.
            row.frames.back().push_back({PRESS, 100 + 10 * i, 300, left ? R : INPUT_LEFT});
            row.frames.back().push_back({RELEASE, 100 + 10 * i, 302, left ? R : INPUT_LEFT});
        }
        // Pushed after all twenty right edges, when the queue has long been full. Were this
        // release dropped, the left button would stay down for good.
        if (left) row.frames.back().push_back({RELEASE, 60, 50});
        // Sixteen edges wait at most; the held left's release keeps its room.
        const int shownClicks = left ? 7 : 8;
        // Sixteen places make eight whole clicks. With the left held one place is kept back, so
        // fifteen are left for the clicks: seven of them take fourteen, and the eighth is dropped
        // whole because its release would not fit.
        for (int i = 0; i < shownClicks; ++i) {
            const std::string at = std::to_string(100 + 10 * i);
            row.shown.push_back(std::string(left ? "right " : "") + "press " + at + ",300");
            row.shown.push_back(std::string(left ? "right " : "") + "release " + at + ",302");
        }
        if (left) row.shown.push_back("release 60,50");
        row.shown.push_back("-");
        // Adds empty frames until there is one pump for each expected text. Both rows end up with
        // 17: 16 edges and a rest, or the left press, 14 right edges, the left release and a rest.
        row.frames.resize(row.shown.size());
        rows.push_back(row);
    }
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The loop below uses one index for both lists.
        ASSERT_EQ(row.frames.size(), row.shown.size());
        for (size_t f = 0; f < row.frames.size(); ++f) {
            for (const PlayerEvent &e : row.frames[f]) PushPlayerEvent(e);
            ASSERT_EQ(Platform_PumpEvents(&app_), 1);
            EXPECT_EQ(Shown(app_), row.shown[f]) << "frame " << f + 1;
        }
        // Nothing is left over for the next row.
        for (int i = 0; i < 3; ++i) ASSERT_EQ(Platform_PumpEvents(&app_), 1);
        // An ASSERT, because the rows share one context and one queue: an edge still waiting here
        // would shift the frames of the rows that follow.
        ASSERT_EQ(Shown(app_), "-");
        // Shown speaks of a held button only for the left, so a right button stuck down would pass
        // as "-". The buttons are therefore looked at one by one.
        for (int i = 0; i < 3; ++i) ASSERT_EQ(app_.input.buttons[i], 0) << "button " << i;
    }
}

// Platform_GetMouse gives the point where the left button went down or up,
// not where the pointer went next; a press the focus loss cut short goes
// nowhere, and a frame without an edge gives the pointer.
TEST_F(PlatformTest, GetMouseGivesTheEdgesPointNotThePointers)
{
    // The steps build on each other: one without events still has the pointer, the held button and
    // the waiting edge of those before. Window points map by x / 2 and y * 2 / 3, so 200,300
    // becomes 100,200. In the step with a whole click the press is given first, and the empty step
    // after it gives the release at 300,100, although the pointer is already at 1000,600.
    struct Step {
        std::vector<PlayerEvent> events;
        int down, x, y;  // Platform_GetMouse's answer, canvas pixels
    };
    // The window is 1280x720 over a 640x480 canvas.
    const Step steps[] = {
        {{{PRESS, 200, 300}, {MOTION, 600, 150}}, 1, 100, 200},    // the press, not the pointer
        {{{MOTION, 1000, 600}}, 1, 500, 400},                      // held: the pointer
        {{{RELEASE, 600, 150}, {MOTION, 1000, 600}}, 0, 300, 100}, // the release, not the pointer
        {{}, 0, 500, 400},
        {{{PRESS, 200, 300}, {RELEASE, 600, 150}, {MOTION, 1000, 600}}, 1, 100, 200},
        {{}, 0, 300, 100},
        {{{PRESS, 200, 300}, {MOTION, 1000, 600}}, 1, 100, 200},
        {{{FOCUS_LOST, 0, 0}}, 0, -1, -1},                         // cut: nowhere
        {{{FOCUS_GAINED, 0, 0}}, 0, 500, 400},
    };
    int n = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE("step " + std::to_string(++n));
        for (const PlayerEvent &e : step.events) PushPlayerEvent(e);
        ASSERT_EQ(Platform_PumpEvents(&app_), 1);
        int x = 0, y = 0;
        EXPECT_EQ(Platform_GetMouse(&app_, &x, &y), step.down);
        // Compared as a pair, so that a failure prints both coordinates together.
        EXPECT_EQ(std::pair(x, y), std::pair(step.x, step.y));
    }
}

TEST_F(PlatformTest, WheelFollowsTheFlippedFlag)
{
    SDL_Event ev{};
    ev.type = SDL_MOUSEWHEEL;
    ev.wheel.y = 2;
    ev.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
    // A flipped wheel reports its turn with the opposite sign, so this 1 counts as -1 and the
    // frame's sum is 2 - 1 = 1.
    ev.wheel.y = 1;
    ev.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
    ASSERT_EQ(Platform_PumpEvents(&app_), 1);
    EXPECT_EQ(app_.wheel, 1);
}

TEST_F(PlatformTest, QuitReturnsAtOnceAndLeavesLaterEventsQueued)
{
    SDL_Event ev{};
    ev.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
    PushKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    // The quit ends the pump with 0 before the Escape behind it is read. The next pump finds that
    // key still in the queue.
    EXPECT_EQ(Platform_PumpEvents(&app_), 0);
    EXPECT_EQ(app_.escapePressed, 0);
    EXPECT_EQ(Platform_PumpEvents(&app_), 1);
    EXPECT_EQ(app_.escapePressed, 1);
}

TEST_F(PlatformTest, ResizeAndFocusEvents)
{
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    // For a size change data1 and data2 carry the new width and height. The window itself is not
    // resized here, so the context must take its size from the event.
    ev.window.data1 = 640;
    ev.window.data2 = 480;
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
    ev.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
    ASSERT_EQ(Platform_PumpEvents(&app_), 1);
    EXPECT_EQ(app_.windowW, 640);
    EXPECT_EQ(app_.windowH, 480);
    EXPECT_FLOAT_EQ(app_.scale, 1.0f);
    EXPECT_EQ(app_.focused, 0);
    SDL_ScaleMode mode;
    ASSERT_EQ(SDL_GetTextureScaleMode(app_.canvasTexture, &mode), 0);
    // At 640x480 the canvas is shown pixel for pixel, so the resize must also switch the filter
    // from linear to nearest.
    EXPECT_EQ(mode, SDL_ScaleModeNearest);
}

TEST_F(PlatformTest, ScaleAndFilterTable)
{
    // The scale is the smaller of windowW / 640 and windowH / 480. Integer scaling rounds it down,
    // so 1.5 becomes 1 with margins of (1280 - 640) / 2 = 320 and (720 - 480) / 2 = 120, but a
    // scale below 1 stays, as 0.5 does. At 1300x960 without integer scaling the scale is 2, yet
    // the filter is linear: 1300 is not a whole multiple of 640.
    struct Case {
        int windowW, windowH, integer;
        float scale;
        int offsetX, offsetY;
        SDL_ScaleMode filter;
    } cases[] = {
        {1280, 960, 1, 2.0f, 0, 0, SDL_ScaleModeNearest},
        {1300, 960, 1, 2.0f, 10, 0, SDL_ScaleModeNearest},
        {1300, 960, 0, 2.0f, 10, 0, SDL_ScaleModeLinear},
        {640, 480, 0, 1.0f, 0, 0, SDL_ScaleModeNearest},
        {1280, 720, 0, 1.5f, 160, 0, SDL_ScaleModeLinear},
        {1280, 720, 1, 1.0f, 320, 120, SDL_ScaleModeNearest},
        {320, 240, 1, 0.5f, 0, 0, SDL_ScaleModeLinear},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.windowW << "x" << c.windowH << " integer " << c.integer);
        app_.windowW = c.windowW;
        app_.windowH = c.windowH;
        app_.integerScaling = c.integer;
        // The size is written straight into the context, without an event, so the scale and the
        // filter have to be brought up to date by hand.
        Platform_UpdateScale(&app_);
        Platform_UpdateCanvasFilter(&app_);
        EXPECT_FLOAT_EQ(app_.scale, c.scale);
        EXPECT_EQ(app_.offsetX, c.offsetX);
        EXPECT_EQ(app_.offsetY, c.offsetY);
        SDL_ScaleMode mode;
        ASSERT_EQ(SDL_GetTextureScaleMode(app_.canvasTexture, &mode), 0);
        EXPECT_EQ(mode, c.filter);
    }
}

TEST_F(PlatformTest, CanvasSizeAndUpload)
{
    // A size with a zero in it is refused and the old canvas stays.
    Platform_SetCanvasSize(&app_, 0, 100);
    EXPECT_EQ(app_.canvasW, 640);
    Platform_SetCanvasSize(&app_, 800, 600);
    EXPECT_EQ(app_.canvasW, 800);
    EXPECT_EQ(app_.canvasH, 600);
    int w = 0, h = 0;
    // The texture has to follow the new size, not just the two fields in the context.
    ASSERT_EQ(SDL_QueryTexture(app_.canvasTexture, nullptr, nullptr, &w, &h), 0);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);

    // A surface of another size brings the texture to its size, and its
    // pixels reach the window.
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, 64, 48, 32, SDL_PIXELFORMAT_ABGR8888);
    ASSERT_NE(s, nullptr);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 10, 200, 30, 255));
    Platform_UploadCanvas(&app_, s);
    // The surface can go right after the upload, since the pixels are in the texture by then; the
    // checks below read them after it is freed.
    SDL_FreeSurface(s);
    EXPECT_EQ(app_.canvasW, 64);
    EXPECT_EQ(app_.canvasH, 48);
    Platform_Clear(&app_);
    Platform_Present(&app_);
    Platform_Clear(&app_);
    // SDL does not promise what the back buffer holds after a present, so the texture is drawn
    // once more and read before the next present.
    SDL_RenderCopy(app_.renderer, app_.canvasTexture, nullptr, nullptr);
    uint8_t pixel[4] = {};
    SDL_Rect at{600, 300, 1, 1};
    ASSERT_EQ(SDL_RenderReadPixels(app_.renderer, &at, SDL_PIXELFORMAT_ABGR8888, pixel, 4), 0);
    // In ABGR8888 red is in the lowest bits, so on a little-endian machine the bytes lie in the
    // order red, green, blue, alpha.
    EXPECT_EQ(pixel[0], 10);
    EXPECT_EQ(pixel[1], 200);
    EXPECT_EQ(pixel[2], 30);
}

// The canvas covers the whole window, and the mouse maps over the same
// rectangle: the pixel shown under a window point is the canvas pixel that
// Platform_WindowToCanvas names for it.
TEST_F(PlatformTest, PresentedCanvasAndMouseMappingAgree)
{
    // The renderer is chosen when the platform starts, so the changed configuration needs a fresh
    // start.
    Platform_Shutdown(&app_);
    config_.softwareRenderer = 1;  // its window surface keeps the presented frame
    config_.integerScaling = 1;    // nearest sampling: no blending between cells
    testing::internal::CaptureStderr();
    ASSERT_EQ(VGR_Platform_Init(&app_, &config_), 0);
    testing::internal::GetCapturedStderr();

    // 64 x 48 cells of distinct colours over a 1280 x 720 window: cells of
    // 20 x 15 window pixels.
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, 64, 48, 32, SDL_PIXELFORMAT_ABGR8888);
    ASSERT_NE(s, nullptr);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            SDL_Rect cell{x, y, 1, 1};
            // The largest values are 63 * 4 = 252 and 47 * 5 = 235. Both fit a byte, so a colour
            // names exactly one cell.
            SDL_FillRect(s, &cell, SDL_MapRGBA(s->format, uint8_t(x * 4), uint8_t(y * 5), 77, 255));
        }
    Platform_UploadCanvas(&app_, s);
    SDL_FreeSurface(s);
    ASSERT_EQ(app_.canvasW, 64);
    Platform_Clear(&app_);
    Platform_Present(&app_);

    // The four corners and two points inside. 650,361 lies in cell 32,24 and must show red 128 and
    // green 120.
    const int points[][2] = {{0, 0}, {1279, 719}, {1279, 0}, {0, 719}, {650, 361}, {10, 700}};
    for (const auto &pt : points) {
        SCOPED_TRACE(testing::Message() << pt[0] << "," << pt[1]);
        int cx = -1, cy = -1;
        ASSERT_EQ(Platform_WindowToCanvas(&app_, pt[0], pt[1], &cx, &cy), 1);
        EXPECT_EQ(cx, pt[0] / 20);
        EXPECT_EQ(cy, pt[1] / 15);
        uint8_t pixel[4] = {};
        SDL_Rect at{pt[0], pt[1], 1, 1};
        ASSERT_EQ(SDL_RenderReadPixels(app_.renderer, &at, SDL_PIXELFORMAT_ABGR8888, pixel, 4), 0);
        EXPECT_EQ(pixel[0], cx * 4);
        EXPECT_EQ(pixel[1], cy * 5);
        EXPECT_EQ(pixel[2], 77);
    }
    int cx = 0, cy = 0;
    // The last column is 1279, so 1280 is already outside.
    EXPECT_EQ(Platform_WindowToCanvas(&app_, 1280, 0, &cx, &cy), 0);
}

TEST_F(PlatformTest, BattleViewSizeAndRects)
{
    int w = 0, h = 0;
    // With a battleScale of 1 the battle is as large as the window; with 0, set below, it is as
    // large as the canvas.
    Platform_BattleViewSize(&app_, &w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    // A negative pixel size is stored as 0.
    Platform_SetBattleScale(&app_, 0, -4);
    EXPECT_EQ(app_.battleScale, 0);
    EXPECT_EQ(app_.pixelSize, 0);
    Platform_BattleViewSize(&app_, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // The call returns the window's height and also writes both sizes.
    EXPECT_EQ(Platform_GetWindowSize(&app_, &w, &h), 720);
    EXPECT_EQ(w, 1280);

    CanvasRect r{};
    // The edges are scaled and rounded up, and the size is their difference. Across, 1 and 4
    // become 2 and 8, so the width is 6; down, 1.5 rounds up to 2 and 4 becomes 6, so the height
    // is 4.
    Platform_CanvasRectToWindow(&r, &app_, CanvasRect{1, 1, 3, 3});
    EXPECT_EQ(r.x, 2);
    EXPECT_EQ(r.y, 2);
    EXPECT_EQ(r.w, 6);
    EXPECT_EQ(r.h, 4);
    // Without a context the rectangle comes back unscaled.
    Platform_CanvasRectToWindow(&r, nullptr, CanvasRect{1, 2, 3, 4});
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(r.h, 4);
}

TEST_F(PlatformTest, ResolutionChangesAndTheModeList)
{
    // A zero size and a missing context are refused with -1, before the valid change below.
    EXPECT_EQ(Platform_ApplyResolution(&app_, 0, 600), -1);
    EXPECT_EQ(Platform_ApplyResolution(nullptr, 800, 600), -1);
    ASSERT_EQ(Platform_ApplyResolution(&app_, 800, 600), 0);
    EXPECT_EQ(app_.windowW, 800);
    EXPECT_EQ(app_.windowH, 600);
    EXPECT_FLOAT_EQ(app_.scale, 1.25f);

    DisplayModeEntry modes[32];
    int n = Platform_ListDisplayModes(&app_, modes, 32);
    ASSERT_GE(n, 1);
    bool hasWindow = false;
    for (int i = 0; i < n; ++i) {
        // The window's own size must be in the list, so that a menu can show the current choice.
        hasWindow |= modes[i].width == 800 && modes[i].height == 600;
        if (i > 0) {
            // Strictly rising by width, then by height, which also rules out two equal entries.
            EXPECT_TRUE(modes[i - 1].width < modes[i].width ||
                        (modes[i - 1].width == modes[i].width && modes[i - 1].height < modes[i].height));
        }
    }
    EXPECT_TRUE(hasWindow);
    // An array without room gives a count of 0.
    EXPECT_EQ(Platform_ListDisplayModes(&app_, modes, 0), 0);
}

TEST(PlatformInit, NamedRendererFallsBackOnce)
{
    AppContext app{};
    DisplayConfig config;
    Platform_DefaultConfig(&config);
    config.rendererName = "nosuch";
    testing::internal::CaptureStderr();
    ASSERT_EQ(VGR_Platform_Init(&app, &config), 0);
    std::string err = testing::internal::GetCapturedStderr();
    // Shut down before the checks, because a failed ASSERT leaves the test at once and would leave
    // SDL running for the tests that follow.
    Platform_Shutdown(&app);
    size_t at = err.find("Renderer nosuch unavailable (");
    ASSERT_NE(at, std::string::npos) << err;
    // The search goes on just past the first hit: the failed name may be reported only once.
    EXPECT_EQ(err.find("Renderer nosuch unavailable", at + 1), std::string::npos);
    EXPECT_EQ(err.find("No OpenGL window"), std::string::npos);
    EXPECT_NE(err.find("Renderer: "), std::string::npos);
}

TEST(PlatformInit, OpenGlWindowFallsBackWithoutNamingTheDriver)
{
    // The dummy video driver has no OpenGL: the window is made without it,
    // and the driver name is forgotten, so no "unavailable" line follows.
    AppContext app{};
    DisplayConfig config;
    Platform_DefaultConfig(&config);
    testing::internal::CaptureStderr();
    ASSERT_EQ(VGR_Platform_Init(&app, &config), 0);
    std::string err = testing::internal::GetCapturedStderr();
    Platform_Shutdown(&app);
    // A driver that does have OpenGL never takes this fallback, so there is nothing to check.
    if (err.find("No OpenGL window (") == std::string::npos) GTEST_SKIP() << "this video driver has OpenGL";
    EXPECT_EQ(err.find("unavailable"), std::string::npos) << err;
    EXPECT_NE(err.find("Renderer: "), std::string::npos);
}

TEST(PlatformInit, NullArguments)
{
    DisplayConfig config;
    Platform_DefaultConfig(&config);
    testing::internal::CaptureStderr();
    EXPECT_EQ(VGR_Platform_Init(nullptr, &config), -1);
    // The whole output is compared, so the message must be the only thing written.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "VGR_Platform_Init: null args\n");
}

TEST(PlatformInit, VideoThatCannotStartFailsCleanly)
{
    // A video driver SDL does not have: SDL_Init fails, one line, -1, and
    // nothing of the platform part is left set. Run apart so the failed
    // start cannot touch this process's SDL.
    ChildResult r = RunInChild([] {
        setenv("SDL_VIDEODRIVER", "nosuchdriver", 1);
        AppContext app{};
        // A value set beforehand, to show that a failed start clears the size too: the line
        // printed below must say w=0.
        app.windowW = 99;
        DisplayConfig config;
        Platform_DefaultConfig(&config);
        int rc = VGR_Platform_Init(&app, &config);
        std::printf("rc=%d window=%d renderer=%d texture=%d w=%d\n", rc, app.window != nullptr,
                    app.renderer != nullptr, app.canvasTexture != nullptr, app.windowW);
    });
    // The child only prints what it found and the checks are made here, so it must have ended
    // normally before its text means anything.
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.out, "rc=-1 window=0 renderer=0 texture=0 w=0\n");
    EXPECT_NE(r.err.find("SDL_Init: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Renderer: "), std::string::npos) << r.err;
}

TEST(DisplayModes, SortedWithoutDuplicatesOrSmallModes)
{
    DisplayModeEntry modes[3];
    int n = 0;
    // Each call takes the current count and returns the new one, so n has to be passed on. The
    // widest mode goes in first to make the later two move it back.
    n = Platform_AddDisplayMode(modes, n, 3, 1024, 768, 0);
    n = Platform_AddDisplayMode(modes, n, 3, 640, 480, 0);
    n = Platform_AddDisplayMode(modes, n, 3, 800, 600, 1);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(modes[0].width, 640);
    EXPECT_EQ(modes[1].width, 800);
    // The value belongs to its entry and must be moved together with the size.
    EXPECT_EQ(modes[1].value, 1);
    EXPECT_EQ(modes[2].width, 1024);
    // The list is full here and the mode is already in it. The next call passes a count of 2, so
    // there is room and only the duplicate can be the reason to refuse.
    EXPECT_EQ(Platform_AddDisplayMode(modes, n, 3, 800, 600, 0), 3);
    EXPECT_EQ(Platform_AddDisplayMode(modes, 2, 3, 800, 600, 0), 2);
    // 600x400 is below 640x480 and is left out although there is room.
    EXPECT_EQ(Platform_AddDisplayMode(modes, 2, 3, 600, 400, 0), 2);
    EXPECT_EQ(Platform_AddDisplayMode(modes, 3, 3, 1280, 720, 0), 3);
    DisplayModeEntry two[2] = {{800, 600, 0}, {800, 900, 0}};
    DisplayModeEntry more[3] = {two[0], two[1], {}};
    // With equal widths the height decides: 700 goes between 600 and 900 and moves 900 to the last
    // place.
    EXPECT_EQ(Platform_AddDisplayMode(more, 2, 3, 800, 700, 0), 3);
    EXPECT_EQ(more[1].height, 700);
    EXPECT_EQ(more[2].height, 900);
    EXPECT_EQ(Platform_UiScale(), 1);
}

TEST(CanvasMapping, WindowToCanvas)
{
    int x = 7, y = 7;
    // The result is cut down, not rounded: 1279 * 640 / 1280 = 639.5 gives 639, so the last window
    // pixel stays inside the canvas.
    EXPECT_EQ(Canvas_WindowToCanvas(1280, 960, 640, 480, 1279, 959, &x, &y), 1);
    EXPECT_EQ(x, 639);
    EXPECT_EQ(y, 479);
    EXPECT_EQ(Canvas_WindowToCanvas(1280, 720, 640, 480, 3, 3, &x, &y), 1);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    x = y = 7;
    EXPECT_EQ(Canvas_WindowToCanvas(1280, 960, 640, 480, 1280, 0, &x, &y), 0);
    EXPECT_EQ(Canvas_WindowToCanvas(1280, 960, 640, 480, -1, 0, &x, &y), 0);
    EXPECT_EQ(Canvas_WindowToCanvas(0, 960, 640, 480, 0, 0, &x, &y), 0);
    EXPECT_EQ(Canvas_WindowToCanvas(1280, 960, 640, 0, 0, 0, &x, &y), 0);
    // None of the four refused calls may touch the outputs, so both still hold the 7 set before
    // them.
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 7);
    // Products past 32 bits still map exactly.
    EXPECT_EQ(Canvas_WindowToCanvas(100000, 100000, 90000, 90000, 99999, 50000, &x, &y), 1);
    // 99999 * 90000 is 8,999,910,000, past what 32 bits hold; divided by 100000 it is 89999.1, cut
    // to 89999.
    EXPECT_EQ(x, 89999);
    EXPECT_EQ(y, 45000);
}

TEST(CanvasMapping, RectScaleRoundsUp)
{
    CanvasRect r{};
    // The right and bottom edges are rounded up like the left and top ones, and the size is the
    // difference. Rectangles that touch before the scaling therefore still touch after it.
    Rect_ScaleRoundUp(1000, 700, 640, 480, 10, 10, 100, 50, &r);
    EXPECT_EQ(r.x, 16);   // ceil(15.625)
    EXPECT_EQ(r.y, 15);   // ceil(14.58)
    EXPECT_EQ(r.w, 172 - 16);  // ceil(171.875)
    EXPECT_EQ(r.h, 88 - 15);   // ceil(87.5)
    // A source size of zero cannot be divided by, so the rectangle is passed on as it is.
    Rect_ScaleRoundUp(1000, 700, 0, 480, 1, 2, 3, 4, &r);
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(r.y, 2);
    EXPECT_EQ(r.w, 3);
    EXPECT_EQ(r.h, 4);
    Rect_ScaleRoundUp(1280, 960, 640, 480, -3, 0, 2, 1, &r);
    // Rounding up also holds below zero: the left edge -3 becomes -6 and the right edge -1 becomes
    // -2, so the width is 4.
    EXPECT_EQ(r.x, -6);
    EXPECT_EQ(r.w, 4);
}

}  // namespace
