// The GUI runtime: frame choice, drawing onto the canvas, hit-testing,
// clicks, label placement and wrapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "data/font.h"
#include "gui/runtime.h"
#include "gui_fixture.h"

namespace {

// Exercises one dialog runtime from creation to drawing. Make turns a kit description into dialog
// text, parses it and creates the runtime, which loads art and fonts from the mounted game; Frame
// then feeds it pointer input, and GUIRuntime_Draw paints on the shared canvas, where pixels are
// counted by colour. Runtime and dialog stay linked: texts set through the runtime land in the
// dialog's widgets. Tests with their own art or fonts must therefore call Mount before Make. Frame
// choice and scaled copying are checked without a mounted game.
KitGuiWidget Clickable(const std::string &name, int type, int x, int y, int w, int h)
{
    KitGuiWidget widget;
    // The type decides whether a widget can be hit, whatever the helper's name says: it also
    // builds a label, type 19, which never is.
    widget.type = type;
    widget.name = name;
    widget.x = x, widget.y = y, widget.w = w, widget.h = h;
    return widget;
}

class Runtime : public GuiWorld {
protected:
    // The runtime points at the dialog, so it is freed first. The base class comes last because it
    // shuts down the UI and unmounts the game.
    void TearDown() override
    {
        GUIRuntime_Free(runtime);
        GUIDialog_Free(&dialog);
        GuiWorld::TearDown();
    }
    // Call it once per test, after any Mount: it overwrites both members without freeing what they
    // held, and TearDown frees just the last pair.
    void Make(const KitGuiDialog &kit)
    {
        std::string text = Kit_GuiText(kit);
        // The name given here is the one that log messages show, as in "the art of test.gui".
        ASSERT_EQ(GUIDialog_LoadMemory(&dialog, "test.gui", reinterpret_cast<const uint8_t *>(text.data()),
                                       text.size()),
                  0);
        runtime = GUIRuntime_Create(&dialog);
        ASSERT_NE(runtime, nullptr);
    }
    // One frame of input: returns the clicked name or "".
    std::string Frame(int x, int y, bool down)
    {
        char name[64];
        // Starts at -2, which is no widget index, so a click reported without an index being
        // written fails the check below.
        int index = -2;
        int clicked = GUIRuntime_ClickEx(runtime, x, y, down ? 1 : 0, name, sizeof name, &index);
        EXPECT_EQ(clicked != 0, index >= 0);
        return clicked ? std::string(name) : std::string();
    }

    GUIDialog dialog = {};
    GUIRuntime *runtime = nullptr;
};

}  // namespace

// Areas here: Big 20000, Small 400, SameA and SameB 900 each. Size beats list order; list order
// only settles ties.
TEST_F(Runtime, SmallestAreaWinsAndEqualAreasGoToTheLaterWidget)
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 300, 200, "", "");
    d.widgets = {Clickable("Big", 4, 0, 0, 200, 100),     Clickable("Small", 17, 10, 10, 20, 20),
                 Clickable("SameA", 12, 100, 50, 30, 30), Clickable("SameB", 14, 110, 60, 30, 30),
                 Clickable("Label", 19, 0, 0, 5, 5),      Clickable("Hidden", 5, 0, 0, 8, 8)};
    // An inactive widget starts hidden, and can be shown later through the runtime.
    d.widgets[5].active = false;
    Make(d);
    GUIRuntime_SetOrigin(runtime, 100, 50);
    struct {
        int x, y;
        int hover;
    } cases[] = {
        {100 + 15, 50 + 15, 1}, {100 + 50, 50 + 50, 0}, {100 + 115, 50 + 65, 3}, {100 + 105, 50 + 55, 2},
        {100 + 2, 50 + 2, 0},  // the label and the hidden toggle are never hit
        {99, 50, -1},          {100 + 200, 50, -1},
    };
    for (const auto &c : cases) {
        Frame(c.x, c.y, false);
        EXPECT_EQ(GUIRuntime_HoverIndex(runtime), c.hover) << c.x << "," << c.y;
    }
    // Once shown, the 8 x 8 toggle (area 64) beats Big at 2, 2. The label there is smaller still,
    // at 25, but does not compete.
    GUIRuntime_SetVisible(runtime, 5, 1);
    Frame(102, 52, false);
    EXPECT_EQ(GUIRuntime_HoverIndex(runtime), 5);
}

// What counts is that the button was down in the frame before and is up now over some widget;
// where the press began plays no part.
TEST_F(Runtime, AClickIsAReleaseOverAWidgetAfterAPress)
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 300, 200, "", "");
    d.widgets = {Clickable("Go", 4, 10, 10, 50, 20), Clickable("Stop", 18, 100, 10, 50, 20)};
    Make(d);
    EXPECT_EQ(Frame(20, 20, false), "");   // release without a press
    EXPECT_EQ(Frame(250, 150, true), "");  // pressed outside every widget
    EXPECT_EQ(Frame(20, 20, true), "");    // moved over Go, still held
    EXPECT_EQ(Frame(20, 20, false), "Go");
    EXPECT_EQ(Frame(20, 20, false), "");   // one click per release
    EXPECT_EQ(Frame(20, 20, true), "");
    EXPECT_EQ(Frame(110, 20, false), "Stop");  // the pressed widget need not be the released one
    EXPECT_EQ(Frame(20, 20, true), "");
    EXPECT_EQ(Frame(250, 150, false), "");     // released over nothing
}

// Needs no fixture: the choice rests on the widget's type and frame count plus the arguments, so a
// zeroed widget with those two fields is enough.
TEST(RuntimeFrames, FrameChoiceTable)
{
    struct {
        // A state within the frame count wins over everything. Otherwise types 4 and 17 show frame
        // 1 while pressed and, at rest, frame 2 if they have three, else 0. Type 5 rests on frame
        // 3 of five; with just two frames, hovering picks 1. Types 12 and 1 do not react to the
        // press. With one frame or none the result is 0.
        int type, frames, state, hovered, pressed, want;
    } cases[] = {
        {4, 3, -1, 0, 0, 2}, {4, 3, -1, 1, 1, 1}, {4, 2, -1, 1, 0, 0}, {4, 2, -1, 1, 1, 1},
        {17, 3, -1, 1, 1, 1}, {4, 3, 0, 1, 1, 0}, {4, 3, 5, 0, 0, 2},  // a state out of range is ignored
        {5, 5, -1, 0, 0, 3}, {5, 5, -1, 1, 1, 3}, {5, 2, -1, 1, 0, 1}, {5, 2, -1, 0, 0, 0},
        {5, 5, 4, 0, 0, 4},  {12, 3, -1, 1, 1, 2}, {1, 3, -1, 0, 0, 2}, {1, 2, -1, 1, 1, 0},
        {4, 1, -1, 1, 1, 0}, {4, 0, -1, 0, 0, 0},
    };
    for (const auto &c : cases) {
        GUIWidget w = {};
        w.type = c.type;
        w.frameCount = c.frames;
        EXPECT_EQ(GUIRuntime_SelectFrame(&w, c.state, c.hovered, c.pressed), c.want)
            << "type " << c.type << " frames " << c.frames << " state " << c.state << " hover " << c.hovered
            << " press " << c.pressed;
    }
}

TEST_F(Runtime, ButtonsDrawTheirFrameForHoverAndPress)
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 300, 200, "testart", "Panel");
    // The 100 x 50 box does not stretch the picture of a button; the frame keeps its own size.
    KitGuiWidget button = Kit_GuiButton("Go", 20, 30, 100, 50, "testart", "Btn");  // drawn at 40 x 20
    KitGuiWidget toggle = Clickable("Toggle", 5, 150, 30, 16, 16);
    for (int k = 0; k < 5; k++)
        toggle.frames.push_back({"TESTART", "Toggle", k});  // one art slot for either letter case
    d.widgets = {button, toggle};
    Make(d);
    // "testart" and "TESTART" name the same file, so panel, button and toggle share a slot.
    EXPECT_EQ(runtime->artCount, 1);
    GUIRuntime_SetOrigin(runtime, 10, 5);
    GUIRuntime_Draw(runtime);
    EXPECT_EQ(Pixel(10 + 1, 5 + 1), Colour(KIT_PAL_GOLD));  // the root panel's border
    // Counting over the whole canvas also proves that the frame was not drawn anywhere else or
    // larger.
    EXPECT_EQ(Count(Colour(ART_NORMAL), 0, 0, 640, 480), 40 * 20);
    EXPECT_EQ(Pixel(30, 35), Colour(ART_NORMAL));
    // An idle toggle with five frames shows frame 3, which has colour 40 + 3. Its place is 150 +
    // 10, 30 + 5.
    EXPECT_EQ(Count(Colour(ART_TOGGLE0 + 3), 160, 35, 16, 16), 16 * 16);

    // Input only records hover and press; the picture changes with the next draw.
    Frame(35, 40, true);  // held over the button
    GUIRuntime_Draw(runtime);
    EXPECT_EQ(Count(Colour(ART_PRESSED), 30, 35, 40, 20), 40 * 20);
    // A forced state beats the press that is still held, and the name matches in any letter case.
    GUIRuntime_SetStateByName(runtime, "go", 0);
    GUIRuntime_Draw(runtime);
    EXPECT_EQ(Count(Colour(ART_IDLE), 30, 35, 40, 20), 40 * 20);

    GUIRect rect;
    ASSERT_EQ(GUIRuntime_GetFrameRect(runtime, 0, &rect), 0);
    EXPECT_EQ(rect.x, 30);
    EXPECT_EQ(rect.y, 35);
    EXPECT_EQ(rect.w, 40);
    EXPECT_EQ(rect.h, 20);
    // State 9 is beyond the toggle's five frames. It is ignored, so a rectangle is still found,
    // from the frame that would be chosen without it.
    GUIRuntime_SetState(runtime, 1, 9);
    ASSERT_EQ(GUIRuntime_GetFrameRect(runtime, 1, &rect), 0);
    EXPECT_EQ(rect.w, 16);

    // Drawing does not clear the canvas, so without this the earlier pictures would still be
    // counted.
    SDL_FillRect(canvas, nullptr, 0);
    GUIRuntime_SetVisibleByName(runtime, "GO", 0);
    // Removes the root's picture only; the pixel that was gold border before must now stay empty.
    GUIRuntime_DropRootFrames(runtime);
    GUIRuntime_Draw(runtime);
    EXPECT_EQ(Count(Colour(ART_IDLE), 0, 0, 640, 480), 0);
    EXPECT_EQ(Pixel(11, 6), 0u);
    EXPECT_EQ(GUIRuntime_IsHiddenByName(runtime, "go"), 1);
}

TEST_F(Runtime, FillCutsUntiledBarsAndTilingCoversTheWidth)
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 300, 200, "", "");
    KitGuiWidget bar = Clickable("Bar", 7, 0, 10, 100, 6);
    bar.frames = {{"testart", "Bar", 0}};
    KitGuiWidget tiled = bar;
    tiled.name = "Tiled";
    tiled.y = 30;
    tiled.w = 35;
    // With a box of 0 x 0 the image is drawn at its own size, 8 x 8.
    KitGuiWidget hot = Clickable("Hot", 7, 50, 50, 0, 0);
    hot.frames = {{"testart", "Hot", 0}};
    d.widgets = {bar, tiled, hot};
    Make(d);
    // Half of 100 columns is 50: column 49 is the last one drawn.
    GUIRuntime_SetFill(runtime, 0, 0.5f);
    GUIRuntime_SetFill(runtime, 1, 0.5f);
    GUIRuntime_SetTiled(runtime, 1, 1);
    GUIRuntime_Draw(runtime);
    // The untiled bar is the 10-pixel image stretched over 100 columns, half drawn.
    EXPECT_NE(Pixel(49, 12), 0u);
    EXPECT_EQ(Pixel(50, 12), 0u);
    // Tiled: copies every 10 pixels, the last cut at 35; fill plays no part.
    for (int x : {0, 10, 20, 30})
        EXPECT_EQ(Pixel(x, 30), Colour(KIT_PAL_RED)) << x;
    // The last column and row of the tiled bar: 35 wide from 0, and 6 high from 30.
    EXPECT_EQ(Pixel(34, 35), Colour(ART_BAR));
    EXPECT_EQ(Pixel(35, 35), 0u);
    // The hot spot moves the image up and left.
    EXPECT_EQ(Pixel(47, 48), Colour(ART_HOT));
    // The hot spot 3, 2 shifts the start from 50, 50 to 47, 48, so the 8 x 8 image ends at 54, 55.
    EXPECT_EQ(Pixel(54, 55), Colour(ART_HOT));
    EXPECT_EQ(Pixel(55, 55), 0u);
    GUIRuntime_SetFill(runtime, 0, -3.0f);  // clamped to 0: nothing
    SDL_FillRect(canvas, nullptr, 0);
    // Draws this one widget, so the other bar cannot add to the count.
    GUIRuntime_DrawWidget(runtime, 0);
    EXPECT_EQ(Count(Colour(ART_BAR), 0, 0, 640, 100), 0);
}

// Files that fail to load keep their slots. Eight missing names therefore use them all up, and the
// ninth, which does exist, is skipped.
TEST_F(Runtime, NinthArtFileOverflowsItsSlots)
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 300, 200, "", "");
    for (int i = 0; i < 9; i++) {
        KitGuiWidget w = Clickable("W" + std::to_string(i), 7, i * 20, 0, 10, 6);
        w.frames = {{i == 8 ? "testart" : "missing" + std::to_string(i), "Bar", 0}};
        d.widgets.push_back(w);
    }
    testing::internal::CaptureStderr();
    Make(d);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("GUIRuntime: failed to load data/anims/missing0.pxa"), std::string::npos) << log;
    EXPECT_NE(log.find("GUIRuntime: PXA slot overflow (>8); skipping testart"), std::string::npos) << log;
    // A frame that was left out stays null in the widget's state, and drawing passes over it.
    EXPECT_EQ(runtime->states[8].pixels[0], nullptr);
    GUIRuntime_Draw(runtime);
    EXPECT_EQ(Count(Colour(ART_BAR), 0, 0, 640, 480), 0);
}

TEST_F(Runtime, WidgetFramesHaveAnArtBudget)
{
    // A few KB of art: an all-transparent 4096 x 4096 frame, and one of four
    // canvases that two widgets name in all their sixteen frames.
    KitPxaFrame giant = Kit_PxaSolidFrame(4096, 4096, KIT_PAL_TRANSPARENT, KIT_PXA_RLE);
    giant.transparentIndex = KIT_PAL_TRANSPARENT;
    // 1280 x 960 is 1228800 pixels, exactly what a single frame may have, so this one is accepted.
    KitPxaFrame big = Kit_PxaSolidFrame(1280, 960, KIT_PAL_TRANSPARENT, KIT_PXA_RLE);
    big.transparentIndex = KIT_PAL_TRANSPARENT;
    KitFileList files = {{"data/anims/huge.pxa", Kit_WritePxa({{"Giant", {giant}}, {"Big", {big}}})},
                         {"data/anims/huge.pcx", Kit_WritePcxPalette(Kit_DefaultPalette())}};
    // Guards the point of the test: a file of a few KB can unpack to 16777216 pixels, so the file
    // size is no limit on the memory needed.
    ASSERT_LT(files[0].data.size(), 64u * 1024);
    Mount(files);
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 300, 200, "huge", "Giant");
    for (const char *name : {"One", "Two"}) {
        KitGuiWidget w = Clickable(name, 4, 0, 0, 10, 10);
        // Naming the same picture again counts again: the budget adds up frames as the widgets
        // list them, not distinct images.
        for (int f = 0; f < GUI_MAX_FRAMES; f++)
            w.frames.push_back({"huge", "Big", 0});
        d.widgets.push_back(w);
    }
    d.widgets.push_back(Clickable("Small", 4, 0, 0, 10, 10));
    d.widgets.back().frames = {{"testart", "Bar", 0}};
    testing::internal::CaptureStderr();
    Make(d);
    std::string log = testing::internal::GetCapturedStderr();
    // The root has an empty name in the log. Its refused frame is not charged to the total, or
    // fewer than eight of the big frames would fit.
    EXPECT_NE(log.find("GUIRuntime: frame 0 of widget '' of test.gui is 4096 x 4096 pixels, more than the 1228800 "
                       "a frame may have; left out\n"),
              std::string::npos)
        << log;
    // 8 x 1228800 = 9830400 reaches the total exactly and is allowed; the ninth frame, index 8,
    // passes it.
    EXPECT_NE(log.find("GUIRuntime: the art of test.gui passes 9830400 pixels at frame 8 of widget 'One'; it and "
                       "the art after it are left out\n"),
              std::string::npos)
        << log;
    // One line for each of the two reports: the many frames left out afterwards are not logged one
    // by one.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    EXPECT_EQ(runtime->rootState.pixels[0], nullptr);
    for (int f = 0; f < GUI_MAX_FRAMES; f++) {
        EXPECT_EQ(runtime->states[0].pixels[f] != nullptr, f < 8) << f;
        EXPECT_EQ(runtime->states[1].pixels[f], nullptr) << f;
    }
    EXPECT_EQ(runtime->states[2].pixels[0], nullptr);  // the total is passed: even small art is left out
}

TEST_F(Runtime, LabelsArePlacedByTheirFlags)
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 300, 200, "", "");
    // Without flags a label is centred both ways. The font is given as a file name with extension,
    // in any letter case.
    d.widgets = {Kit_GuiLabel("Centre", 10, 10, 200, 40, "AB"),
                 Kit_GuiLabel("Right", 10, 60, 200, 40, "AB", "times new roman (100).pxa", GUI_TEXT_RIGHT | GUI_TEXT_TOP),
                 Kit_GuiLabel("Left", 10, 110, 200, 40, "AB\nA", "TIMES NEW ROMAN (100).PXA", GUI_TEXT_LEFT | GUI_TEXT_BOTTOM),
                 Kit_GuiLabel("NoFont", 10, 160, 200, 20, "AB", "unknown.pxa")};
    Make(d);
    Font *font = GUIRuntime_WidgetFont(runtime, "Centre");
    ASSERT_NE(font, nullptr);
    const int width = Font_TextWidth(font, "AB");
    ASSERT_GT(width, 0);
    EXPECT_EQ(GUIRuntime_TextWidth(runtime, "centre", "AB"), width);
    EXPECT_EQ(GUIRuntime_TextWidth(runtime, "nobody", "AB"), 0);
    // Ink top and bottom are offsets within the line, so the expected rectangles hug the visible
    // glyphs rather than the full line height.
    int inkTop = 0, inkBottom = 0;
    ASSERT_EQ(Font_InkExtent(font, "AB", &inkTop, &inkBottom), 0);

    GUIRect r;
    ASSERT_EQ(GUIRuntime_GetTextRect(runtime, 0, &r), 0);
    // The free width is split evenly: a text 20 wide would start at 10 + 180 / 2 = 100.
    EXPECT_EQ(r.x, 10 + (200 - width) / 2);
    // Vertical centring uses the baseline, not the ink, so texts with different letters in equal
    // boxes keep a common baseline.
    EXPECT_EQ(r.y, 10 + (40 - Font_Baseline(font)) / 2 + inkTop);
    EXPECT_EQ(r.w, width);
    EXPECT_EQ(r.h, inkBottom - inkTop);
    ASSERT_EQ(GUIRuntime_GetTextRect(runtime, 1, &r), 0);
    EXPECT_EQ(r.x, 10 + 200 - width);
    EXPECT_EQ(r.y, 60 + inkTop);
    ASSERT_EQ(GUIRuntime_GetTextRect(runtime, 2, &r), 0);
    EXPECT_EQ(r.x, 10);
    // Two lines: the last baseline sits on the bottom edge, and the first line starts one line
    // height further up.
    EXPECT_EQ(r.y, 110 + 40 - Font_Baseline(font) - Font_LineHeight(font) + inkTop);
    // A label whose font files are missing has no text to show.
    EXPECT_EQ(GUIRuntime_GetTextRect(runtime, 3, &r), -1);
    GUIRuntime_SetVisible(runtime, 0, 0);
    EXPECT_EQ(GUIRuntime_GetTextRect(runtime, 0, &r), -1);

    // The drawn ink lies inside the rectangle the runtime reports.
    GUIRuntime_SetVisible(runtime, 0, 1);
    // Draws label 0 alone. The strip counted below ends at row 60, under its box, so ink outside
    // the reported rectangle would show.
    GUIRuntime_DrawWidgetText(runtime, 0);
    ASSERT_EQ(GUIRuntime_GetTextRect(runtime, 0, &r), 0);
    int inside = Count(Colour(KIT_PAL_CREAM), r.x, r.y, r.w, r.h);
    EXPECT_GT(inside, 0);
    EXPECT_EQ(Count(Colour(KIT_PAL_CREAM), 0, 0, 640, 60), inside);
}

TEST_F(Runtime, FontNamesNeverLoadedUseTheStandardFontTheyResemble)
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 300, 200, "", "");
    Make(d);
    // The dialog names no font at all, so the three standard fonts must have been loaded by
    // creation itself.
    Font *plain = GUIRuntime_FindFont(runtime, GUI_FONT_PLAIN)->font;
    Font *bold = GUIRuntime_FindFont(runtime, GUI_FONT_BOLD)->font;
    Font *heading = GUIRuntime_FindFont(runtime, GUI_FONT_LOMBARDIC)->font;
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(bold, nullptr);
    ASSERT_NE(heading, nullptr);
    EXPECT_NE(plain, bold);
    // A name that was never tried is matched by parts of it: "100b" gives bold, then "lombardic"
    // the heading, anything else plain. An empty name gives no font.
    struct {
        const char *name;
        Font *want;
    } cases[] = {
        {"Times New Roman (100B).PXA", bold},  // a cached name, any letter case
        {"missing (100B).pxa", bold},
        {"Lombardic (big).pxa", heading},
        {"lombardic 100b.pxa", bold},  // "100b" is looked for first
        {"missing.pxa", plain},
        {"", nullptr},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GUIRuntime_FontFor(runtime, c.name), c.want) << c.name;
    // Loading tries "b_" first, then no prefix; a name without files is cached as missing.
    Font *unprefixed = GUIRuntime_LoadFont(runtime, "lombardic (cd)");
    EXPECT_NE(unprefixed, nullptr);
    EXPECT_EQ(Font_LineHeight(unprefixed), Font_LineHeight(heading));
    EXPECT_EQ(GUIRuntime_LoadFont(runtime, "absent"), nullptr);
    EXPECT_EQ(GUIRuntime_FontFor(runtime, "Absent"), nullptr);  // tried and missing: no stand-in
    int count = runtime->fontCount;
    EXPECT_EQ(GUIRuntime_LoadFont(runtime, "ABSENT"), nullptr);
    EXPECT_EQ(runtime->fontCount, count);  // not retried
    // Fills the remaining slots with missing names, since a failed load takes up a slot too.
    for (int i = runtime->fontCount; i < GUI_FONT_SLOTS; i++)
        GUIRuntime_LoadFont(runtime, ("absent" + std::to_string(i)).c_str());
    EXPECT_EQ(runtime->fontCount, GUI_FONT_SLOTS);
    // The files for this name exist; it is refused purely because the table is full.
    EXPECT_EQ(GUIRuntime_LoadFont(runtime, "times new roman (100)"), nullptr);  // no slot left
    EXPECT_EQ(runtime->fontCount, GUI_FONT_SLOTS);
}

TEST_F(Runtime, LabelsWhoseFontIsMissingShowNothing)
{
    // The standard plain font is there, but a missing font does not borrow it.
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 300, 200, "", "");
    // Creating the runtime already tried this font, so it is cached as missing. That is why no
    // standard font steps in, unlike for a name never tried.
    d.widgets = {Kit_GuiLabel("Ghost", 0, 0, 60, 100, "AB", "nowhere.pxa"),
                 Kit_GuiLabel("Shown", 100, 0, 60, 100, "AB", "times new roman (100).pxa")};
    Make(d);
    EXPECT_EQ(GUIRuntime_WidgetFont(runtime, "Ghost"), nullptr);
    EXPECT_EQ(GUIRuntime_TextWidth(runtime, "Ghost", "AB"), 0);
    EXPECT_GT(GUIRuntime_TextWidth(runtime, "Shown", "AB"), 0);
    GUIRect r;
    EXPECT_EQ(GUIRuntime_GetTextRect(runtime, 0, &r), -1);
    ASSERT_EQ(GUIRuntime_GetTextRect(runtime, 1, &r), 0);
    GUIRuntime_Draw(runtime);
    // All the ink on the canvas is the shown label's.
    const int shown = Count(Colour(KIT_PAL_CREAM), r.x, r.y, r.w, r.h);
    EXPECT_GT(shown, 0);
    EXPECT_EQ(Count(Colour(KIT_PAL_CREAM), 0, 0, 640, 480), shown);
    const char *longText = "aa bb cc dd ee ff gg hh";
    // Without a font nothing can be measured, so the text is stored as given, with no breaks.
    GUIRuntime_SetTextWrapped(runtime, "Ghost", longText);
    EXPECT_STREQ(dialog.widgets[0].text, longText);
    GUIRuntime_SetTextWrapped(runtime, "Shown", longText);
    EXPECT_NE(strchr(dialog.widgets[1].text, '\n'), nullptr);
}

TEST_F(Runtime, WrappingBreaksAtSpacesAndInsideOverWideWords)
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 300, 200, "", "");
    d.widgets = {Kit_GuiLabel("Msg", 0, 0, 60, 100, "")};
    Make(d);
    Font *font = GUIRuntime_WidgetFont(runtime, "Msg");
    ASSERT_NE(font, nullptr);
    GUIRuntime_SetTextWrapped(runtime, "msg", "aa bb cc dd ee ff gg hh");
    std::string text = dialog.widgets[0].text;
    ASSERT_NE(text.find('\n'), std::string::npos) << text;
    size_t start = 0;
    // Visits each line including the last, which has no break after it and ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        EXPECT_LE(Font_TextWidth(font, line.c_str()), 60) << line;
        // The space at a break is used up by it, so no line begins with one.
        EXPECT_NE(line.front(), ' ');
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    std::string joined = text;
    for (char &c : joined)
        if (c == '\n')
            c = ' ';
    // Breaks replaced spaces one for one: no character was lost or added.
    EXPECT_EQ(joined, "aa bb cc dd ee ff gg hh");

    // No space to break at, so breaks are put between letters. They are extra characters here,
    // which is why they are erased, not turned into spaces, before comparing.
    std::string word(40, 'W');
    GUIRuntime_SetTextWrapped(runtime, "Msg", word.c_str());
    text = dialog.widgets[0].text;
    ASSERT_NE(text.find('\n'), std::string::npos);
    std::string unbroken = text;
    unbroken.erase(std::remove(unbroken.begin(), unbroken.end(), '\n'), unbroken.end());
    EXPECT_EQ(unbroken, word);
    std::string firstLine = text.substr(0, text.find('\n'));
    EXPECT_LE(Font_TextWidth(font, firstLine.c_str()), 60);
    // Lines are filled as far as they go: one more "W" would no longer fit in 60.
    EXPECT_GT(Font_TextWidth(font, (firstLine + "W").c_str()), 60);
}

TEST_F(Runtime, WrappingInAVeryWideWidgetWithAVeryWideFont)
{
    // Each letter and space of this font is as wide as a font allows; the
    // widget is nearly as wide as the int range: the line sums must not wrap.
    KitFontDesc wide;
    // The font limits each advance to 2^24, however large the tracking.
    wide.tracking = INT_MAX;
    KitFileList files;
    Kit_AddFont(files, "data/fonts/b_wide", wide);
    Mount(files);
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 300, 200, "", "");
    d.widgets = {Kit_GuiLabel("Msg", 0, 0, INT_MAX - 16, 100, "", "wide.pxa")};
    Make(d);
    std::string words;
    for (int i = 0; i < 100; i++)
        words += "ab ";
    GUIRuntime_SetTextWrapped(runtime, "Msg", words.c_str());
    // A word and a space each measure the saturated 2^24, so a line of k
    // words takes (2k - 1) x 2^24 <= 2^31 - 17: 64 words.
    std::string text = dialog.widgets[0].text;
    size_t firstBreak = text.find('\n');
    ASSERT_NE(firstBreak, std::string::npos) << text.substr(0, 80);
    // 127 x 2^24 = 2130706432 still fits in 2147483631. A 65th word would need 129 x 2^24 =
    // 2164260864, above INT_MAX: a sum in int would turn negative and never break there. 64 words
    // of three characters, less the last space, put the break at 191.
    EXPECT_EQ(firstBreak, 64u * 3 - 1);
}

TEST_F(Runtime, SettersIgnoreBadIndexesAndNames)
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 300, 200, "", "");
    // Two names that differ only in letter case count as the same, so calls by name reach both
    // labels.
    d.widgets = {Kit_GuiLabel("A", 0, 0, 60, 10, "one"), Kit_GuiLabel("a", 0, 20, 60, 10, "two")};
    d.widgets[1].active = false;
    Make(d);
    EXPECT_EQ(GUIRuntime_IsHiddenByName(runtime, "A"), 0);  // one of the two is visible
    // An unknown name, like an index out of range, reads as not hidden.
    EXPECT_EQ(GUIRuntime_IsHiddenByName(runtime, "nobody"), 0);
    EXPECT_EQ(GUIRuntime_IsHidden(runtime, 1), 1);
    EXPECT_EQ(GUIRuntime_IsHidden(runtime, 7), 0);
    GUIRuntime_SetTextByName(runtime, "a", "both");
    EXPECT_STREQ(dialog.widgets[0].text, "both");
    EXPECT_STREQ(dialog.widgets[1].text, "both");
    std::string longText(GUI_TEXT_SIZE + 144, 'x');
    GUIRuntime_SetText(runtime, 0, longText.c_str());
    // Too long a text is cut, leaving the last byte of the buffer for the terminator.
    EXPECT_EQ(strlen(dialog.widgets[0].text), size_t(GUI_TEXT_SIZE - 1));
    // Index 2 is one past the last label, so neither this call nor the next has a widget to write
    // to.
    GUIRuntime_SetText(runtime, 2, "nothing");
    GUIRuntime_SetText(runtime, -1, "nothing");
    GUIRuntime_SetTextByName(runtime, nullptr, "nothing");
    // A null text clears the label.
    GUIRuntime_SetText(runtime, 1, nullptr);
    EXPECT_STREQ(dialog.widgets[1].text, "");
    EXPECT_EQ(GUIRuntime_GetWidget(runtime, 2), nullptr);
    EXPECT_EQ(GUIRuntime_GetHovered(runtime), nullptr);
    EXPECT_EQ(GUIRuntime_WidgetCount(runtime), 2);
    EXPECT_EQ(GUIRuntime_WidgetCount(nullptr), 0);
    EXPECT_EQ(GUIRuntime_HoverIndex(nullptr), -1);
    EXPECT_EQ(GUIRuntime_Create(nullptr), nullptr);
}

// The runtime keeps its own state for each widget, made at creation. A widget added to the dialog
// later has none, so hover, visibility and drawing skip it.
TEST_F(Runtime, WidgetsAddedAfterCreationAreLeftAlone)
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 300, 200, "", "");
    KitGuiWidget row = Clickable("Opt", 5, 100, 20, 16, 16);
    d.widgets = {row};
    Make(d);
    const char *const names[] = {"Opt"};
    // Inserting may move the widget array, so pointers to widgets taken before this call must not
    // be used after it.
    ASSERT_EQ(GUIDialog_InsertOptionRow(&dialog, names, 1, "Late", nullptr, nullptr), 0);
    runtime->dialog = &dialog;  // the array moved; the record did not
    ASSERT_EQ(dialog.count, 2);
    Frame(105, 50, true);  // over the late row: it has no state, so it is not hit
    EXPECT_EQ(GUIRuntime_HoverIndex(runtime), -1);
    // With no state to change, hiding has no effect, and the checks below still read 0.
    GUIRuntime_SetVisible(runtime, 1, 0);
    GUIRuntime_Draw(runtime);
    EXPECT_EQ(GUIRuntime_IsHidden(runtime, 1), 0);
    EXPECT_EQ(GUIRuntime_IsHiddenByName(runtime, "Late"), 0);
    // Its layout and texts are the dialog's, so they stay reachable.
    EXPECT_EQ(GUIRuntime_GetWidget(runtime, 1), &dialog.widgets[1]);
    GUIRuntime_SetTextByName(runtime, "late", "Later");
    EXPECT_STREQ(dialog.widgets[1].text, "Later");
}

TEST(RuntimeBlit, ScaledCopyWritesOnlyInkedPixelsWithinItsColumns)
{
    // Source: one transparent-looking pixel and one inked pixel, stretched 2x.
    const uint32_t kBack = 0x00123456;
    // The surface is one row of four pixels and the source two pixels wide, so each source pixel
    // covers two columns. A limit of -1 means none. From x = -1, columns -1 and 0 take the first
    // pixel, 1 and 2 the second, and column 3 keeps its background.
    struct {
        const char *what;
        uint32_t format;
        uint32_t src[2];
        GUIRect rect;
        int limit;
        uint32_t want[4];
    } cases[] = {
        {"zero pixels are skipped without alpha", SDL_PIXELFORMAT_RGB888, {0, 0x00FF0000}, {0, 0, 4, 1}, -1,
         {kBack, kBack, 0x00FF0000, 0x00FF0000}},
        {"alpha bits decide with an alpha mask", SDL_PIXELFORMAT_ARGB8888, {0x00FF0000, 0xFF00FF00}, {0, 0, 4, 1}, -1,
         {kBack, kBack, 0xFF00FF00, 0xFF00FF00}},
        {"a column limit cuts the width", SDL_PIXELFORMAT_RGB888, {0x00FF0000, 0x0000FF00}, {0, 0, 4, 1}, 3,
         {0x00FF0000, 0x00FF0000, 0x0000FF00, kBack}},
        {"a limit past the width draws it all", SDL_PIXELFORMAT_RGB888, {0x00FF0000, 0x0000FF00}, {0, 0, 4, 1}, 9,
         {0x00FF0000, 0x00FF0000, 0x0000FF00, 0x0000FF00}},
        {"a limit of 0 draws nothing", SDL_PIXELFORMAT_RGB888, {0x00FF0000, 0x0000FF00}, {0, 0, 4, 1}, 0,
         {kBack, kBack, kBack, kBack}},
        {"clipped at the left edge", SDL_PIXELFORMAT_RGB888, {0x00FF0000, 0x0000FF00}, {-1, 0, 4, 1}, -1,
         {0x00FF0000, 0x0000FF00, 0x0000FF00, kBack}},
        {"rows outside the surface are skipped", SDL_PIXELFORMAT_RGB888, {0x00FF0000, 0x0000FF00}, {0, -1, 4, 2}, -1,
         {0x00FF0000, 0x00FF0000, 0x0000FF00, 0x0000FF00}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormat(0, 4, 1, 32, c.format);
        ASSERT_NE(surface, nullptr) << SDL_GetError();
        uint32_t *px = static_cast<uint32_t *>(surface->pixels);
        // A background that is neither black nor a source colour makes a skipped column differ
        // from a written one.
        for (int i = 0; i < 4; i++)
            px[i] = kBack;
        GUIRuntime_BlitScaled(surface, &c.rect, c.src, 2, 1, c.limit);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(px[i], c.want[i]) << "column " << i;
        SDL_FreeSurface(surface);
    }
}

TEST_F(Runtime, SmallWeaponIconsListTheirDistinctColours)
{
    constexpr uint8_t kBase = 20;
    KitPxaFrame two = Kit_PxaSolidFrame(32, 32, kBase);
    // One changed pixel out of 32 x 32 gives the counts 1023 and 1 expected in the log.
    two.indices[5] = kBase + 1;
    KitPxaFrame many = Kit_PxaSolidFrame(32, 32, kBase);
    // Cycles through 20 colours, more than the 16 that are listed.
    for (size_t i = 0; i < many.indices.size(); i++)
        many.indices[i] = uint8_t(kBase + i % 20);
    KitFileList files = {
        {"data/anims/icons.pxa",
         Kit_WritePxa({{"Weapon", {two, Kit_PxaSolidFrame(32, 32, kBase)}},
                       {"weapon", {two}},
                       {"Wide", {Kit_PxaSolidFrame(33, 32, kBase)}},
                       {"Wmany", {many}}})},
        {"data/anims/icons.pcx", Kit_WritePcxPalette(Kit_DefaultPalette())},
    };
    Mount(files);
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 300, 200, "", "");
    struct {
        const char *name, *sequence;
        // The last three small cases next to "Two" each differ in one respect: "Second" takes the
        // sequence's other frame, "Lower" has a small first letter in its sequence name, and
        // "Wide" is 33 pixels across. None of them is reported.
        int frame;
    } icons[] = {{"Two", "Weapon", 0}, {"Second", "Weapon", 1}, {"Lower", "weapon", 0}, {"Wide", "Wide", 0},
                 {"Many", "Wmany", 0}};
    for (const auto &icon : icons) {
        KitGuiWidget w = Clickable(icon.name, 7, 0, 0, 32, 32);
        w.frames = {{"icons", icon.sequence, icon.frame}};
        d.widgets.push_back(w);
    }
    // The listing is written while the runtime is created, so the capture encloses just Make.
    testing::internal::CaptureStderr();
    Make(d);
    const std::string log = testing::internal::GetCapturedStderr();
    char want[160];
    // Colours are logged as canvas pixel values, so the expected text is built with Colour, not
    // with palette indices.
    snprintf(want, sizeof want, "GUI-distinct: Two frame=0  2 distinct values:\n    0x%08x x 1023\n    0x%08x x 1\n",
             Colour(kBase), Colour(kBase + 1));
    EXPECT_NE(log.find(want), std::string::npos) << log;
    EXPECT_NE(log.find("GUI-distinct: Many frame=0  16 distinct values:\n"), std::string::npos) << log;
    size_t listed = 0;
    // Each search begins one past the previous match, or the same line would be found for ever.
    for (size_t at = log.find("GUI-distinct: Many"); (at = log.find("\n    0x", at)) != std::string::npos; at++)
        listed++;
    EXPECT_EQ(listed, 16u);  // the Two lines come before it
    for (const char *quiet : {"Second", "Lower", "Wide"})
        EXPECT_EQ(log.find(std::string("GUI-distinct: ") + quiet), std::string::npos) << quiet;
}

TEST_F(Runtime, AlignTextTable)
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 300, 200, "", "");
    Make(d);
    const Font *font = GUIRuntime_FindFont(runtime, GUI_FONT_PLAIN)->font;
    ASSERT_NE(font, nullptr);
    const int width = Font_TextWidth(font, "AB");
    ASSERT_GT(width, 0);
    // The last argument of the call, 10, is the label's left edge. It comes back unchanged
    // whenever nothing can be aligned: no width, no text or no font.
    struct {
        int flags, w;
        const char *text;
        bool withFont;
        int want;
    } cases[] = {
        {0, 101, "AB", true, 10 + (101 - width) / 2},
        {GUI_TEXT_LEFT, 101, "AB", true, 10},
        {GUI_TEXT_RIGHT, 101, "AB", true, 10 + 101 - width},
        {GUI_TEXT_LEFT | GUI_TEXT_RIGHT, 101, "AB", true, 10},  // left is asked first
        {0, 0, "AB", true, 10},
        {0, -5, "AB", true, 10},
        {0, 101, "", true, 10},
        {0, 101, nullptr, true, 10},
        {0, 101, "AB", false, 10},
        {GUI_TEXT_RIGHT, INT32_MAX, "AB", true, int(std::min<int64_t>(10 + int64_t(INT32_MAX) - width, INT32_MAX))},
        {0, INT32_MAX, "AB", true, int(10 + (int64_t(INT32_MAX) - width) / 2)},
    };
    for (const auto &c : cases) {
        GUIWidget w = {};
        w.type = GUI_TYPE_LABEL;
        w.w = c.w;
        w.textFlags = c.flags;
        EXPECT_EQ(GUIRuntime_AlignText(&w, c.withFont ? font : nullptr, c.text, 10), c.want)
            << "flags " << c.flags << " w " << c.w << " text " << (c.text ? c.text : "(null)");
    }
    // Without a widget there are no flags or width to go by, so the start position is returned.
    EXPECT_EQ(GUIRuntime_AlignText(nullptr, font, "AB", 10), 10);
}

// Numbers from a damaged or modded file saturate at the 32-bit limits; such
// widgets must neither overflow the screen arithmetic nor stall a frame.
TEST_F(Runtime, ExtremeGeometryIsDrawnAndHitSafely)
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 300, 200, "", "");
    const int kMax = INT32_MAX, kMin = INT32_MIN;
    // Indices 0 to 4 in the dialog, used by the checks below; the tiled bar added afterwards is
    // index 5.
    struct {
        int type, x, y, w, h;
    } boxes[] = {
        {7, 0, 0, kMax, kMax},        // stretched over far more than the canvas
        {7, kMin, kMin, kMax, kMax},  // starts far up and left
        {7, kMax, kMax, kMax, kMax},  // starts far down and right
        {4, 100, 100, kMax, kMax},    // clickable: its area runs past the 32-bit range
        {18, kMax, 0, 10, 10},
    };
    for (const auto &b : boxes) {
        KitGuiWidget w = Clickable("Huge", b.type, b.x, b.y, b.w, b.h);
        w.frames = {{"testart", "Bar", 0}};
        d.widgets.push_back(w);
    }
    // Tiles of 10 pixels starting at INT32_MIN: stepping through them one by one would take over
    // 200 million steps before reaching the canvas.
    KitGuiWidget tiled = Clickable("Tiled", 7, kMin, 300, kMax, 6);
    tiled.frames = {{"testart", "Bar", 0}};
    d.widgets.push_back(tiled);
    Make(d);
    ASSERT_EQ(dialog.count, 6);
    // The extreme value must survive writing and parsing, or the rest would test ordinary
    // geometry.
    EXPECT_EQ(dialog.widgets[1].x, kMin);
    GUIRuntime_SetTiled(runtime, 5, 1);
    GUIRuntime_SetOrigin(runtime, 50, 40);
    GUIRuntime_Draw(runtime);
    // The first widget's 10 x 6 image stretched from (50, 40) over the rest of the canvas.
    EXPECT_EQ(Pixel(60, 60), Colour(KIT_PAL_RED));  // the image's first pixel, scaled up
    // This pixel lies between two widgets: index 1 ends at INT32_MIN + INT32_MAX + 50 = 49,
    // exclusive, and index 0 starts at 50. An edge off by one would colour it.
    EXPECT_EQ(Pixel(49, 39), 0u);
    EXPECT_EQ(Frame(300, 300, false), "");
    // Index 3 starts at 150, 140 on the canvas. Its right edge, 100 + INT32_MAX, would be negative
    // in int, and the point would then miss it.
    EXPECT_EQ(GUIRuntime_HoverIndex(runtime), 3);
    Frame(300, 300, true);
    EXPECT_EQ(Frame(300, 300, false), "Huge");
    // Adding this origin to the widgets' positions goes beyond both ends of the int range.
    GUIRuntime_SetOrigin(runtime, kMax, kMin);
    GUIRuntime_Draw(runtime);
    Frame(0, 0, false);
    GUIRect rect;
    // No particular rectangle is expected: the call only has to get through the arithmetic.
    GUIRuntime_GetFrameRect(runtime, 1, &rect);
}
