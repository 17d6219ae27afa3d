// The HUD in the battle frame: the kit battle map at 800x600 under the
// dummy video driver, the kit builder of 13 types selected. The HUD art
// stands at its moved rectangles, the build menu records its entries in
// two rows, two clicks on MOVE arm and disarm the Move mode, and a message's
// box and the on-screen clock are drawn at their computed places. The texts
// over the battle view (speed banner, timed message, status lines) stand
// one a line, none over another, and the message log starts below them.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/platform.h"
#include "base/window_layer.h"
#include "data/canvas.h"
#include "datakit/canbuild.h"
#include "datakit/cursor.h"
#include "datakit/hud_kit.h"
#include "datakit/pcx.h"
#include "gui/runtime.h"
#include "ingame/hud.h"
#include "ingame/hud_cursors.h"
#include "ingame/hud_modes.h"
#include "ingame/ingame.h"
#include "ingame/ingame_fixture.h"
#include "ingame/keys.h"
#include "ingame/messages.h"
#include "ingame/overlay.h"
#include "render/classic_view.h"
#include "screens/drawn_text.h"
#include "units/selection.h"
#include "units/unit_api.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/world.h"

namespace {

int g_ShowClock = 0;

int SettingInt(const char *key, int fallback)
{
    if (std::strcmp(key, "DisplayOnScreenClock") == 0) return g_ShowClock;
    return fallback;
}

struct Rgb {
    int r, g, b, a;
};

Rgb Pixel(int x, int y)
{
    SDL_Surface *canvas = UI_GetCanvasSurface();
    uint8_t r = 0, g = 0, b = 0, a = 0;
    SDL_LockSurface(canvas);
    const uint32_t p = reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(canvas->pixels) +
                                                          size_t(y) * size_t(canvas->pitch))[x];
    SDL_UnlockSurface(canvas);
    SDL_GetRGBA(p, canvas->format, &r, &g, &b, &a);
    return {r, g, b, canvas->format->Amask ? a : 255};
}

// The box colour at alpha 188 over what was there (written as it is over
// a pixel without alpha).
Rgb Boxed(Rgb under)
{
    if (under.a == 0) return {14, 11, 8, 188};
    return {(14 * 188 + under.r * 67) / 255, (11 * 188 + under.g * 67) / 255, (8 * 188 + under.b * 67) / 255, 255};
}

void ExpectNear(Rgb got, Rgb want, const char *what)
{
    EXPECT_NEAR(got.r, want.r, 3) << what;
    EXPECT_NEAR(got.g, want.g, 3) << what;
    EXPECT_NEAR(got.b, want.b, 3) << what;
}

InGameLinks ClockLinks()
{
    InGameLinks links = FakeLinks();
    links.getSettingInt = SettingInt;
    return links;
}

class HudBattle : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_ShowClock = 0;
        ASSERT_TRUE(battle_.ok());
    }
    void Frame() { battle_.Frame(); }

    InGameLinks links_ = ClockLinks();
    HudKitBattle battle_{&links_};
    AppContext &app_ = *battle_.app();
};

TEST_F(HudBattle, TheHudOfTheKitBuilderAt800x600)
{
    const int builderDef = Units_FindDefByName("SELBUILDER");
    ASSERT_GE(builderDef, 0);
    const int builder = Units_Spawn(builderDef, 1, 3, 40 * 16, 40 * 16);
    ASSERT_GE(builder, 0);
    Units_SelectOne(builder);
    Frame();
    ASSERT_NE(HUD_GetRuntime(), nullptr);
    ASSERT_EQ(UI_GetCanvasSurface()->w, 800);
    ASSERT_EQ(UI_GetCanvasSurface()->h, 600);

    // The unit menu's fill, moved by (160, 120); the bottom bar's fill, moved
    // down by 120 and tiled past its 512 pixels.
    const KitPalette pal = Kit_DefaultPalette();
    const auto colour = [&](int index) { return Rgb{pal.rgb[index][0], pal.rgb[index][1], pal.rgb[index][2], 255}; };
    ExpectNear(Pixel(780, 560), colour(KIT_HUD_MENU_INDEX), "unit menu");
    ExpectNear(Pixel(5, 590), colour(KIT_HUD_BAR_INDEX), "bottom bar");
    ExpectNear(Pixel(600, 590), colour(KIT_HUD_BAR_INDEX), "bottom bar, tiled");

    // 13 entries over a 672-pixel view of 64 x 48 cells: 10 + 3, the first
    // row on the bottom bar.
    int count = 0;
    const BuildMenuItem *items = HUD_GetBuildMenuItems(&count);
    ASSERT_EQ(count, 13);
    EXPECT_EQ(items[0].cy, 551 - 48);
    EXPECT_EQ(items[9].cx, 9 * 64);
    EXPECT_EQ(items[10].cy, 551 - 96);
    EXPECT_EQ(items[12].cx, 128);

    // Two clicks on MOVE arm and disarm the Move mode.
    const OrderButtonHit *move = FindOrderButton(ORDER_MODE_MOVE);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->x, 516 + 160);
    EXPECT_EQ(HUD_Click(move->x + 2, move->y + 2, &app_, 0), 1);
    EXPECT_EQ(HUD_GetOrderMode(), ORDER_MODE_MOVE);
    Frame();
    EXPECT_EQ(HUD_Click(move->x + 2, move->y + 2, &app_, 0), 1);
    EXPECT_EQ(HUD_GetOrderMode(), ORDER_MODE_NONE);
    EXPECT_TRUE(HUD_HitTest(move->x + 2, move->y + 2, &app_));
    EXPECT_FALSE(HUD_HitTest(300, 100, &app_));
}

// The build list of a selected builder is made once: the frames after keep
// it, and its line is printed once, until another builder type is selected.
TEST_F(HudBattle, TheBuildListIsMadeOnceForABuilder)
{
    const int builder = Units_Spawn(Units_FindDefByName("SELBUILDER"), 1, 3, 40 * 16, 40 * 16);
    ASSERT_GE(builder, 0);
    Units_SelectOne(builder);
    auto lines = [](const std::string &log) {
        int n = 0;
        for (size_t at = log.find("HUD: build list for def="); at != std::string::npos;
             at = log.find("HUD: build list for def=", at + 1))
            ++n;
        return n;
    };
    testing::internal::CaptureStderr();
    for (int i = 0; i < 20; ++i) Frame();
    EXPECT_EQ(lines(testing::internal::GetCapturedStderr()), 1);
    int count = 0;
    HUD_GetBuildMenuItems(&count);
    EXPECT_EQ(count, 13);
    // A unit that builds nothing, then the builder again: the list is made anew.
    const int other = Units_Spawn(Units_FindDefByName("SELSWORD"), 1, 3, 44 * 16, 40 * 16);
    ASSERT_GE(other, 0);
    testing::internal::CaptureStderr();
    Units_SelectOne(other);
    for (int i = 0; i < 5; ++i) Frame();
    HUD_GetBuildMenuItems(&count);
    EXPECT_EQ(count, 0);
    Units_SelectOne(builder);
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(lines(testing::internal::GetCapturedStderr()), 1);
    HUD_GetBuildMenuItems(&count);
    EXPECT_EQ(count, 13);
}

TEST_F(HudBattle, AMessageBoxAndTheClockAtTheirRows)
{
    Frame();
    // Scale 5 at 600 rows: the first entry's box spans rows 23..44 from x 7.
    const Rgb inBox0 = Pixel(9, 30), above0 = Pixel(9, 20), clock0 = Pixel(800 - 138 + 3, 15);
    Messages_Add("The gates are open", MESSAGE_SYSTEM, MESSAGE_NO_PLAYER, uint32_t(g_TestNow));
    g_ShowClock = 1;
    Frame();
    ExpectNear(Pixel(9, 30), Boxed(inBox0), "message box");
    ExpectNear(Pixel(9, 20), above0, "above the box");
    ExpectNear(Pixel(800 - 138 + 3, 15), Boxed(clock0), "clock box");
}

}  // namespace

namespace {

FrameInput g_HoverInput;
void HoverInput(AppContext *, FrameInput *out) { *out = g_HoverInput; }

}  // namespace

// The unit under the pointer is what the HUD describes. The frame sets it
// after the HUD has loaded; the next frame's load keeps it, so the HUD shows
// the same unit until the frame sets the next one.
TEST_F(HudBattle, TheHoveredUnitStaysTheSubjectUntilTheFrameSetsTheNext)
{
    const int def = Units_FindDefByName("SELBUILDER");
    ASSERT_GE(def, 0);
    GameWorld *world = World_Get();
    const int unit = Units_Spawn(def, 2, 3, world->cameraX + 300, world->cameraZ + 260);
    ASSERT_GE(unit, 0);
    Units_ClearSelection();
    Frame();
    // A point of the view on the unit, found by the view's own pick.
    int px = -1, py = -1;
    for (int y = 0; y < 480 && px < 0; ++y)
        for (int x = 0; x < 640 && px < 0; ++x)
            if (ClassicView_PickUnit(world, &app_, x, y) == unit) px = x, py = y;
    ASSERT_GE(px, 0) << "the unit is not in the view";
    // The window is the canvas at this size, and the view its top left.
    g_HoverInput = FrameInput{};
    g_HoverInput.inWindow = 1;
    g_HoverInput.windowX = px;
    g_HoverInput.windowY = py;
    InGame_SetInputSource(HoverInput);
    Frame();
    EXPECT_FALSE(GUIRuntime_IsHiddenByName(HUD_GetRuntime(), "UnitText")) << "the hovered unit is described";
    // The next frame's load, then a drawing of the HUD before the frame
    // looks under the pointer again.
    HUD_Load(&app_, world, world->lineup.slots[0].side, 800, 600);
    HUD_Draw(&app_);
    EXPECT_FALSE(GUIRuntime_IsHiddenByName(HUD_GetRuntime(), "UnitText")) << "the load kept the hovered unit";
    // The pointer leaves the unit: the frame sets no hover, nothing is described.
    ASSERT_LT(ClassicView_PickUnit(world, &app_, 20, 20), 0);
    g_HoverInput.windowX = 20;
    g_HoverInput.windowY = 20;
    Frame();
    EXPECT_TRUE(GUIRuntime_IsHiddenByName(HUD_GetRuntime(), "UnitText"));
    InGame_SetInputSource(nullptr);
}

// ---- The second panel's veteran badge ----

namespace {

// The kit's side dialogs with a veteran badge in the second panel too,
// beside its kill count.
void AddSecondPanelBadge(KitFileList &files)
{
    for (KitFile &f : files) {
        const bool inner = f.path == "data/guis/slvingame.gui";
        if (!inner && f.path != "data/guis/gvdingame.gui") continue;
        KitGuiDialog dialog = Kit_HudDialog(inner);
        std::vector<KitGuiWidget> &w = dialog.widgets;
        const auto badge =
            std::find_if(w.begin(), w.end(), [](const KitGuiWidget &x) { return x.name == "Experience"; });
        ASSERT_NE(badge, w.end());
        KitGuiWidget second = *badge;
        second.x = 410;  // inside "UnitInfo2" (270, 432, 200 x 46), left of its kill count
        w.push_back(second);
        f.data = Kit_WriteGui(dialog);
    }
}

FrameInput g_NoPointer;
void NoPointer(AppContext *, FrameInput *out) { *out = g_NoPointer; }

}  // namespace

// One own unit selected and attacking another: the first badge is the
// selected unit's tier, the second panel's the target's.
TEST(HudSecondPanel, TheBadgeOfTheSecondPanelIsTheSecondUnits)
{
    InGameLinks links = FakeLinks();
    HudKitBattle battle(&links, 0, 800, 600, AddSecondPanelBadge);
    ASSERT_TRUE(battle.ok());
    int items = 0;
    const HudPanelItem *panel2 = HUD_GetPanelItems(1, &items);
    int badge2 = -1;
    for (int i = 0; i < items; ++i)
        if (panel2[i].isExperience) badge2 = panel2[i].widget;
    ASSERT_GE(badge2, 0) << "the dialog's second panel has a badge";
    GUIRuntime *runtime = HUD_GetRuntime();
    const GUIWidget *first = GUIRuntime_FindWidget(runtime, "Experience");  // panel 1's comes first
    ASSERT_NE(first, nullptr);
    const int badge1 = int(first - runtime->dialog->widgets);
    ASSERT_GE(badge1, 0);
    ASSERT_NE(badge1, badge2);

    GameWorld *world = World_Get();
    const int def = Units_FindDefByName("SELSWORD");
    const int veteran = Units_Spawn(def, 1, 3, world->cameraX + 200, world->cameraZ + 200);
    const int target = Units_Spawn(def, 1, 3, world->cameraX + 260, world->cameraZ + 200);
    ASSERT_GE(veteran, 0);
    ASSERT_GE(target, 0);
    g_NoPointer = FrameInput{};
    InGame_SetInputSource(NoPointer);
    struct Case {
        int levelSelected, levelTarget;
        int tier1, tier2;  // -1: the badge is hidden
    };
    for (const Case c : {Case{10, 4, 2, 0}, Case{4, 10, 0, 2}, Case{7, 0, 1, -1}}) {
        SCOPED_TRACE(std::to_string(c.levelSelected) + " and " + std::to_string(c.levelTarget));
        Units_SetVeteranLevel(veteran, c.levelSelected);
        Units_SetVeteranLevel(target, c.levelTarget);
        int32_t count = 0;
        Units_GetTable(&count)[veteran].targetSlot = target;
        Units_SelectOne(veteran);
        battle.Frame();
        const GUIRuntime *rt = HUD_GetRuntime();
        EXPECT_EQ(rt->states[badge1].state, c.tier1);
        if (c.tier2 < 0) {
            EXPECT_TRUE(rt->states[badge2].hidden);
        } else {
            EXPECT_FALSE(rt->states[badge2].hidden);
            EXPECT_EQ(rt->states[badge2].state, c.tier2);
        }
    }
    InGame_SetInputSource(nullptr);
}

// ---- The texts over the battle view ----

namespace {

// What shows over the view in one case, set up through the frame.
struct ViewTexts {
    const char *what;
    int w, h;
    bool speedUp;           // the speed key pressed
    bool view3D;            // the 3D view entered by its key
    int watching;           // 0 playing, 1 the whole map, 2 a seat's view
    const char *lockstep;   // the lockstep's status text, or null
    bool takeover;          // a computer's seat taken over by a player
    std::vector<std::string> shown;  // top to bottom
    int chat = 0;           // chat lines received just before, "Ruler2: Line 1" on (20 at most)
};

FrameInput g_ViewInput;
void ViewInput(AppContext *, FrameInput *out) { *out = g_ViewInput; }
int g_Watching = 0;
const char *g_LockstepText = nullptr;
int g_ChatSent = 0, g_ChatPopped = 0;

// What the message overlay drew: its texts (own glyphs, which the font's
// recorder does not see) and its boxes.
class OverlayDrawn {
public:
    OverlayDrawn() { MsgOverlay_SetDrawRecorder(&OverlayDrawn::Take, this); }
    ~OverlayDrawn() { MsgOverlay_SetDrawRecorder(nullptr, nullptr); }
    OverlayDrawn(const OverlayDrawn &) = delete;
    OverlayDrawn &operator=(const OverlayDrawn &) = delete;
    void Clear() { texts.clear(), boxes.clear(); }
    std::vector<drawntext::Drawn> texts;
    std::vector<drawntext::Box> boxes;

private:
    static void Take(void *user, const char *text, int length, int x, int y, int w, int h)
    {
        auto *self = static_cast<OverlayDrawn *>(user);
        if (text) self->texts.push_back({std::string(text, size_t(length)), {x, y, w, h}});
        else self->boxes.push_back({x, y, w, h});
    }
};

std::string ChatLine(int k) { return "Ruler2: Line " + std::to_string(k); }

// The message log with the texts over the view: its boxes cover no other
// text nor each other and end above the row where the chat line opens; it
// starts right below the last text over the view (at its own first row with
// none); it shows the newest chat lines, and when it drops older ones it
// fills the room down to the chat line.
std::vector<std::string> LogFaults(const std::string &where, const ViewTexts &c, const drawntext::Recorder &drawn,
                                   const OverlayDrawn &overlay)
{
    using drawntext::Show;
    std::vector<std::string> faults;
    const int s = MsgOverlay_ScaleForHeight(c.h);
    const drawntext::Box screen{0, 0, c.w, c.h}, chatRow{0, c.h - 8 * s - 8, c.w, 8 * s + 8};
    const auto &boxes = overlay.boxes;
    for (size_t a = 0; a < boxes.size(); ++a) {
        const std::string name = where + "the log's box " + Show(boxes[a]);
        if (!drawntext::Inside(boxes[a], screen) || drawntext::Overlap(boxes[a], chatRow))
            faults.push_back(name + " runs into the chat line's row " + Show(chatRow));
        for (const drawntext::Drawn &d : drawn.lines)
            if (drawntext::Overlap(boxes[a], d.ink))
                faults.push_back(name + " covers \"" + d.text + "\" " + Show(d.ink));
        for (size_t b = a + 1; b < boxes.size(); ++b)
            if (drawntext::Overlap(boxes[a], boxes[b])) faults.push_back(name + " and " + Show(boxes[b]) + " overlap");
    }
    if (c.chat == 0) return faults;
    if (boxes.empty()) return {where + "the log is not drawn"};
    int64_t top = boxes[0].y, bottom = 0, textsEnd = 0;
    for (const drawntext::Box &b : boxes) top = std::min(top, b.y), bottom = std::max(bottom, b.y + b.h);
    for (const std::string &text : c.shown)
        if (const drawntext::Drawn *d = drawn.Find(text)) textsEnd = std::max(textsEnd, d->ink.y + d->ink.h);
    const int64_t ownTop = 19 * s / 4;
    if (c.shown.empty() ? top != ownTop : top > std::max(ownTop, textsEnd + 18))
        faults.push_back(where + "the log starts at row " + std::to_string(top) + ", not at " +
                         (c.shown.empty() ? "its own first row " + std::to_string(ownTop)
                                          : "the line below the texts over the view, which end at row " +
                                                std::to_string(textsEnd)));
    // The newest lines shown, each older one (if any) dropped.
    std::vector<bool> shown(size_t(c.chat) + 1, false);
    for (const drawntext::Drawn &d : overlay.texts)
        for (int k = 1; k <= c.chat; ++k) shown[size_t(k)] = shown[size_t(k)] || d.text == ChatLine(k);
    if (!shown[size_t(c.chat)]) faults.push_back(where + "the newest line \"" + ChatLine(c.chat) + "\" is not drawn");
    for (int k = 1; k < c.chat; ++k)
        if (shown[size_t(k)] && !shown[size_t(k) + 1])
            faults.push_back(where + "\"" + ChatLine(k + 1) + "\" is dropped, the older \"" + ChatLine(k) +
                             "\" is not");
    if (!shown[1] && chatRow.y - bottom >= 5 * s)
        faults.push_back(where + "the log drops \"" + ChatLine(1) + "\" but ends at row " + std::to_string(bottom) +
                         ", a line or more above the chat line's row " + std::to_string(chatRow.y));
    return faults;
}

std::vector<std::string> ViewTextFaults(const ViewTexts &c)
{
    const std::string where = std::string(c.what) + " at " + std::to_string(c.w) + "x" + std::to_string(c.h) + ": ";
    g_Watching = c.watching != 0;
    g_LockstepText = c.lockstep;
    InGameLinks links = FakeLinks();
    links.lockstepWatching = [] { return g_Watching; };
    links.lockstepStatusText = [](char *out, size_t size) {
        if (!g_LockstepText) return 0;
        Text_Copy(out, size, g_LockstepText);
        return 1;
    };
    // The log keeps its most entries, so the room under the texts is what
    // limits it.
    links.getSettingInt = [](const char *key, int fallback) {
        return std::strcmp(key, "MaxTextLines") == 0 ? 20 : fallback;
    };
    g_ChatSent = g_ChatPopped = 0;
    links.lockstepPopChat = [](char *name, size_t nameSize, char *text, size_t size, int *senderSlot) {
        if (g_ChatPopped >= g_ChatSent) return 0;
        Text_Copy(name, nameSize, "Ruler2");
        Text_Copy(text, size, ("Line " + std::to_string(++g_ChatPopped)).c_str());
        *senderSlot = 1;
        return 1;
    };
    HudKitBattle battle(&links, 0, c.w, c.h);
    if (!battle.ok()) return {where + "no battle"};
    Keys_ClearAllCustom();
    Keys_SetScheme(0);
    InGame_SetView3DBackend(&kQuiet3D);
    Fog_SetRevealAll(c.watching == 1);
    g_ViewInput = FrameInput{};
    g_ViewInput.inWindow = 1;
    g_ViewInput.windowX = c.w / 3;
    g_ViewInput.windowY = c.h / 3;
    InGame_SetInputSource(ViewInput);
    auto tap = [&](SDL_Scancode key) {
        g_ViewInput.keys[key] = 1;
        battle.Frame();
        g_ViewInput.keys[key] = 0;
        battle.Frame();
    };
    battle.Frame(1);  // the seat kinds are known from the first tick on
    if (c.takeover) {
        World_Get()->lineup.slots[1].kind = LINEUP_HUMAN;
        battle.Frame(1);
        // Past the log's time: only the status line still tells of it.
        g_TestNow += 7000;
        battle.Frame();
    }
    if (c.view3D) tap(SDL_SCANCODE_V);
    if (c.speedUp) tap(SDL_SCANCODE_EQUALS);
    g_ChatSent = c.chat;  // received by the next frame
    drawntext::Recorder drawn;
    OverlayDrawn overlay;
    battle.Frame();
    drawn.Clear();
    overlay.Clear();
    battle.Frame();
    InGame_SetInputSource(nullptr);
    InGame_SetView3DBackend(nullptr);
    Fog_SetRevealAll(0);
    g_Watching = 0;
    g_LockstepText = nullptr;

    // Every text, the log's lines with the others, stands alone and whole.
    std::vector<drawntext::Drawn> texts = drawn.lines;
    texts.insert(texts.end(), overlay.texts.begin(), overlay.texts.end());
    const drawntext::Box screen{0, 0, c.w, c.h};
    std::vector<std::string> faults = drawntext::Faults(where, texts, nullptr, drawntext::Box{}, screen);
    CanvasRect view{};
    HUD_GetViewRect(&view);
    const drawntext::Box viewBox{view.x, view.y, view.w, view.h};
    int64_t above = -1;
    for (const std::string &text : c.shown) {
        const auto n = std::count_if(drawn.lines.begin(), drawn.lines.end(),
                                     [&](const drawntext::Drawn &d) { return d.text == text; });
        const drawntext::Drawn *d = drawn.Find(text);
        if (n != 1) {
            faults.push_back(where + "\"" + text + "\" is drawn " + std::to_string(n) + " times");
            continue;
        }
        if (!drawntext::Inside(d->ink, viewBox))
            faults.push_back(where + "\"" + text + "\" " + drawntext::Show(d->ink) + " is not whole in the view " +
                             drawntext::Show(viewBox));
        if (d->ink.y <= above) faults.push_back(where + "\"" + text + "\" is not below the text before it");
        above = d->ink.y;
    }
    std::vector<std::string> logFaults = LogFaults(where, c, drawn, overlay);
    faults.insert(faults.end(), logFaults.begin(), logFaults.end());
    return faults;
}

// Each text over the view that shows takes a line of its own, in the order
// the frame draws them: the speed banner, the timed message, then the
// status lines. None is written over another, and each is drawn whole. The
// message log starts below them and still ends above the chat line.
TEST(HudViewText, EachShownTextTakesTheNextFreeLine)
{
    const char *banner = "Speed +1", *view3D = "3D view, experimental. Press V for the classic view.",
               *wholeMap = "Watching the whole map. Tab shows each player's view.",
               *seat = "Watching Ruler1's view. Tab for the next.", *lockstep = "Waiting for Ruler2.",
               *takeover = "A player takes over from the computer.";
    const std::vector<std::string> five = {banner, view3D, wholeMap, lockstep, takeover};
    const ViewTexts cases[] = {
        {"watching, 3D view entered, faster", 800, 600, true, true, 1, nullptr, false, {banner, view3D, wholeMap}},
        {"all five", 640, 480, true, true, 1, lockstep, true, five},
        {"all five", 1280, 1024, true, true, 1, lockstep, true, five},
        {"no banner", 800, 600, false, true, 2, lockstep, false, {view3D, seat, lockstep}},
        {"no timed message", 800, 600, true, false, 0, lockstep, true, {banner, lockstep, takeover}},
        {"the status lines alone", 800, 600, false, false, 2, nullptr, true, {seat, takeover}},
        // With the message log showing too.
        {"all five and a chat line", 640, 480, true, true, 1, lockstep, true, five, 1},
        {"all five and a chat line", 1280, 1024, true, true, 1, lockstep, true, five, 1},
        {"all five under a full log", 640, 480, true, true, 1, lockstep, true, five, 20},
        {"the status lines alone and two chat lines", 800, 600, false, false, 2, nullptr, true, {seat, takeover}, 2},
        {"a chat line alone", 800, 600, false, false, 0, nullptr, false, {}, 1},
        {"a full log alone", 640, 480, false, false, 0, nullptr, false, {}, 20},
    };
    std::vector<std::string> faults;
    for (const ViewTexts &c : cases) {
        const std::vector<std::string> found = ViewTextFaults(c);
        faults.insert(faults.end(), found.begin(), found.end());
    }
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults over the battle view:\n" << drawntext::List(faults);
}

}  // namespace

// ---- What stands over the canvas in window pixels ----

namespace {

struct Shape {
    const char *what;
    int w, h;
    int fit;  // the canvas stretched over the window
};
void PrintTo(const Shape &c, std::ostream *os) { *os << c.what; }

Rgb WindowPixel(SDL_Surface *s, int x, int y)
{
    const uint32_t p = reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(s->pixels) +
                                                          size_t(y) * size_t(s->pitch))[x];
    uint8_t r = 0, g = 0, b = 0, a = 0;
    SDL_GetRGBA(p, s->format, &r, &g, &b, &a);
    return {r, g, b, a};
}

// The kit battle in a window of the case's shape and scale.
class OverCanvas : public testing::TestWithParam<Shape> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(battle.ok());
        app->battleScale = GetParam().fit ? 0 : 1;
    }
    InGameLinks links = FakeLinks();
    HudKitBattle battle{&links, 0, GetParam().w, GetParam().h};
    AppContext *app = battle.app();
};

}  // namespace

// The yellow frame round the armed order's button and round the building
// armed for placement shows in the window, on all four sides, though the
// bottom bar's art lies under it; the first build entry stands at the
// window's left edge, and its frame's left side on the edge.
TEST_P(OverCanvas, TheArmedOrdersFrameIsSeen)
{
    const Shape &c = GetParam();
    const int builder = Units_Spawn(Units_FindDefByName("SELBUILDER"), 1, 3, 40 * 16, 40 * 16);
    ASSERT_GE(builder, 0);
    Units_SelectOne(builder);
    battle.Frame();
    battle.Frame();

    struct Armed {
        const char *what;
        int x, y, w, h;  // window
    };
    std::vector<Armed> armed;
    const OrderButtonHit *move = FindOrderButton(ORDER_MODE_MOVE);
    ASSERT_NE(move, nullptr);
    ASSERT_EQ(HUD_Click(move->x + 2, move->y + 2, app, 0), 1);
    ASSERT_EQ(HUD_GetOrderMode(), ORDER_MODE_MOVE);
    battle.Frame();
    armed.push_back({"the Move button", move->x, move->y, move->w, move->h});
    SDL_Surface *moveShot = ComposedWindow(app);
    ASSERT_NE(moveShot, nullptr) << SDL_GetError();

    int items = 0;
    const BuildMenuItem *item = HUD_GetBuildMenuItems(&items);
    ASSERT_GT(items, 0);
    const Armed entry{"the first build entry", item[0].wx, item[0].wy, item[0].ww, item[0].wh};
    ASSERT_EQ(HUD_Click(entry.x + entry.w / 2, entry.y + entry.h / 2, app, 0), 1);
    ASSERT_EQ(HUD_GetOrderMode(), ORDER_MODE_BUILD);
    battle.Frame();
    SDL_Surface *buildShot = ComposedWindow(app);
    ASSERT_NE(buildShot, nullptr) << SDL_GetError();

    const Rgb yellow{240, 220, 90, 255};
    for (int k = 0; k < 2; ++k) {
        const Armed &a = k == 0 ? armed[0] : entry;
        SDL_Surface *shot = k == 0 ? moveShot : buildShot;
        // The middle of each side of the frame 2 pixels round the rectangle.
        const int sides[4][2] = {{a.x + a.w / 2, a.y - 2},
                                 {a.x + a.w / 2, a.y + a.h + 1},
                                 {a.x - 2, a.y + a.h / 2},
                                 {a.x + a.w + 1, a.y + a.h / 2}};
        static const char *kSide[4] = {"top", "bottom", "left", "right"};
        for (int side = 0; side < 4; ++side) {
            // A side past the window's edge stands on the edge's pixels.
            const int x = std::clamp(sides[side][0], 0, c.w - 1), y = std::clamp(sides[side][1], 0, c.h - 1);
            const Rgb got = WindowPixel(shot, x, y);
            EXPECT_TRUE(got.r == yellow.r && got.g == yellow.g && got.b == yellow.b)
                << a.what << ": the frame's " << kSide[side] << " side at " << x << ", " << y << " is " << got.r
                << ", " << got.g << ", " << got.b;
        }
    }
    SDL_FreeSurface(moveShot);
    SDL_FreeSurface(buildShot);
}

// A text over the view stands in window pixels at the font's own size, 8
// pixels in from the view's corner, however the canvas is stretched: the
// 3D view's notice (that view drawing nothing here, so the text's ink is
// all that is not black there).
TEST_P(OverCanvas, TheTextOverTheViewHasItsOwnSize)
{
    const Shape &c = GetParam();
    Keys_ClearAllCustom();
    Keys_SetScheme(0);
    InGame_SetView3DBackend(&kQuiet3D);
    g_ViewInput = FrameInput{};
    g_ViewInput.inWindow = 1;
    g_ViewInput.windowX = c.w / 3;
    g_ViewInput.windowY = c.h / 3;
    InGame_SetInputSource(ViewInput);
    battle.Frame();
    g_ViewInput.keys[SDL_SCANCODE_V] = 1;
    battle.Frame();
    g_ViewInput.keys[SDL_SCANCODE_V] = 0;
    battle.Frame();
    const char *notice = "3D view, experimental. Press V for the classic view.";
    drawntext::Recorder drawn;
    SDL_SetRenderDrawColor(app->renderer, 0, 0, 0, 255);
    SDL_RenderClear(app->renderer);
    battle.Frame();
    InGame_SetInputSource(nullptr);
    InGame_SetView3DBackend(nullptr);
    SDL_Surface *shot = ComposedWindow(app);
    ASSERT_NE(shot, nullptr) << SDL_GetError();
    const drawntext::Drawn *line = drawn.Find(notice);
    ASSERT_NE(line, nullptr) << "the notice is not drawn";
    CanvasRect view{};
    ASSERT_TRUE(HUD_GetViewWindowRect(app, &view));

    // The ink's box in the window, over the view's top band.
    int left = c.w, top = c.h, right = -1, bottom = -1;
    for (int y = view.y; y < view.y + 80 && y < c.h; ++y)
        for (int x = view.x; x < view.x + view.w; ++x) {
            const Rgb p = WindowPixel(shot, x, y);
            if (p.r + p.g + p.b < 60) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    SDL_FreeSurface(shot);
    ASSERT_GE(right, 0) << "no text over the view";
    // Drawn at the view's corner + 8 in window pixels, its ink as tall as
    // the font draws it and no wider than the line.
    EXPECT_EQ(line->ink.x, view.x + 8);
    EXPECT_EQ(top, line->ink.y) << "the ink starts at row " << top;
    EXPECT_EQ(bottom - top + 1, line->ink.h) << "the ink is " << bottom - top + 1 << " rows tall in the window";
    EXPECT_GE(left, line->ink.x);
    EXPECT_LE(right - left + 1, line->ink.w) << "the ink is " << right - left + 1 << " columns wide in the window";
    EXPECT_GE(right - left + 1, line->ink.w * 3 / 4) << "the ink is " << right - left + 1 << " columns wide";
    // Over the canvas stand only the text, on a texture of about its ink's
    // size, and the cursor: nothing of the window's size.
    int64_t area = 0;
    WindowLayer_ShownItems(&area);
    EXPECT_LE(area, int64_t(line->ink.w + 16) * (line->ink.h + 16) + 32 * 32)
        << "the window layer covers " << area << " pixels";
}

// The battle's cursor with the Move order armed, the pointer 4 pixels
// inside the view's edge beside the side panel and beside the bottom bar:
// the cursor is seen whole in the window, its arms over the HUD too. Whole
// with the cursor art (the kit's cross, in a colour of its own here) and
// with the plain cross drawn when the art lacks the Move cursor. When the
// battle lets its cursors go (its end), a present draws none of them.
struct CursorCase {
    Shape shape;
    bool art;
};
void PrintTo(const CursorCase &c, std::ostream *os) { *os << c.shape.what << (c.art ? " art" : " cross"); }

const uint8_t kMoveCursorColour[3] = {255, 0, 255};

// The battle's cursor file with the Move cursor in its own colour.
void MoveCursorOwnColour(KitFileList &files)
{
    std::vector<KitPxaSequence> battle = Kit_CursorSequences();
    const KitPalette palette = Kit_DefaultPalette();
    const uint8_t index = Kit_PaletteNearest(palette, kMoveCursorColour[0], kMoveCursorColour[1], kMoveCursorColour[2]);
    battle[6].frames = {Kit_CursorFrame(6, 0, index)};  // "cursormove", the Move button's
    for (int k = 20; k < 23; k++) battle.push_back({"cursorextra" + std::to_string(k), {Kit_CursorFrame(0, 0, 1)}});
    for (KitFile &f : files)
        if (f.path == "data/anims/cursors.pxa") f.data = Kit_WritePxa(battle);
}

// No cursor art where the battle looks for it (its own path, and the
// front end's, which the game folder also answers for it).
void NoBattleCursors(KitFileList &files)
{
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const KitFile &f) {
                                   return f.path == "data/anims/cursors.pxa" || f.path == "anims/cursors.pxa";
                               }),
                files.end());
}

class CursorOverCanvas : public testing::TestWithParam<CursorCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(battle.ok());
        app->battleScale = GetParam().shape.fit ? 0 : 1;
    }
    void TearDown() override { InGame_SetInputSource(nullptr); }
    InGameLinks links = FakeLinks();
    HudKitBattle battle{&links, 0, GetParam().shape.w, GetParam().shape.h,
                        GetParam().art ? MoveCursorOwnColour : NoBattleCursors};
    AppContext *app = battle.app();
};

TEST_P(CursorOverCanvas, TheCursorIsSeenWhole)
{
    const CursorCase &c = GetParam();
    const int sword = Units_Spawn(Units_FindDefByName("SELSWORD"), 1, 3, 40 * 16, 40 * 16);
    ASSERT_GE(sword, 0);
    Units_SelectOne(sword);
    g_ViewInput = FrameInput{};
    InGame_SetInputSource(ViewInput);
    battle.Frame();
    battle.Frame();
    const OrderButtonHit *move = FindOrderButton(ORDER_MODE_MOVE);
    ASSERT_NE(move, nullptr);
    ASSERT_EQ(HUD_Click(move->x + 2, move->y + 2, app, 0), 1);
    ASSERT_EQ(HUD_GetOrderMode(), ORDER_MODE_MOVE);
    CanvasRect view{};
    ASSERT_TRUE(HUD_GetViewWindowRect(app, &view));

    // The art's cross has arms of 6 pixels past a gap of 1 round its hot
    // spot, the plain cross arms of 8 from it.
    const int from = c.art ? 2 : 1, to = c.art ? 7 : 8;
    const Rgb want = c.art ? Rgb{kMoveCursorColour[0], kMoveCursorColour[1], kMoveCursorColour[2], 255}
                           : Rgb{240, 220, 90, 255};
    struct Edge {
        const char *what;
        int x, y;
    };
    const Edge edges[] = {{"beside the side panel", view.x + view.w - 4, view.y + view.h / 2},
                          {"above the bottom bar", view.x + view.w / 2, view.y + view.h - 4}};
    for (const Edge &edge : edges) {
        g_ViewInput.inWindow = 1;
        g_ViewInput.windowX = edge.x;
        g_ViewInput.windowY = edge.y;
        battle.Frame();
        SDL_Surface *shot = ComposedWindow(app);
        ASSERT_NE(shot, nullptr) << SDL_GetError();
        std::vector<std::string> faults;
        static const int kArms[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        static const char *kArm[4] = {"right", "left", "lower", "upper"};
        for (int arm = 0; arm < 4; ++arm)
            for (int d = from; d <= to; ++d) {
                const int x = edge.x + kArms[arm][0] * d, y = edge.y + kArms[arm][1] * d;
                const Rgb got = WindowPixel(shot, x, y);
                if (got.r != want.r || got.g != want.g || got.b != want.b)
                    faults.push_back(std::string(kArm[arm]) + " arm at " + std::to_string(x) + ", " +
                                     std::to_string(y) + " is " + std::to_string(got.r) + ", " +
                                     std::to_string(got.g) + ", " + std::to_string(got.b));
            }
        SDL_FreeSurface(shot);
        EXPECT_TRUE(faults.empty()) << "the cursor " << edge.what << " at " << edge.x << ", " << edge.y
                                    << " (view " << view.x << ", " << view.y << ", " << view.w << " x " << view.h
                                    << "):\n" << drawntext::List(faults);
    }

    // The battle's end lets the cursor art go while it still shows.
    HUD_ReleaseCursors();
    SDL_SetRenderDrawColor(app->renderer, 0, 0, 0, 255);
    SDL_RenderClear(app->renderer);
    SDL_Surface *after = ComposedWindow(app);
    ASSERT_NE(after, nullptr) << SDL_GetError();
    const Edge &last = edges[1];
    const Rgb upper = WindowPixel(after, last.x, last.y - to);
    SDL_FreeSurface(after);
    if (c.art) {
        EXPECT_FALSE(upper.r == want.r && upper.g == want.g && upper.b == want.b) << "a cursor let go is drawn";
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, CursorOverCanvas,
                         testing::Values(CursorCase{{"Original800x600", 800, 600, 0}, true},
                                         CursorCase{{"Original800x600", 800, 600, 0}, false},
                                         CursorCase{{"Original1280x1024", 1280, 1024, 0}, true},
                                         CursorCase{{"Original1280x1024", 1280, 1024, 0}, false},
                                         CursorCase{{"Fit1280x1024", 1280, 1024, 1}, true},
                                         CursorCase{{"Fit800x600", 800, 600, 1}, false}),
                         [](const testing::TestParamInfo<CursorCase> &info) {
                             return std::string(info.param.shape.what) + (info.param.art ? "Art" : "Cross");
                         });

INSTANTIATE_TEST_SUITE_P(Windows, OverCanvas,
                         testing::Values(Shape{"Original800x600", 800, 600, 0}, Shape{"Fit1280x1024", 1280, 1024, 1},
                                         Shape{"FitWide1280x720", 1280, 720, 1}),
                         [](const testing::TestParamInfo<Shape> &info) { return std::string(info.param.what); });
