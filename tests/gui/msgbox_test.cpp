// Message boxes: answers from clicks, Enter and Escape; replacing; fitting
// the text; and a box whose dialog cannot load is never left open.
#include <gtest/gtest.h>

#include <cstring>

#include "data/font.h"
#include "gui/msgbox.h"
#include "gui/runtime.h"
#include "gui_fixture.h"

namespace {

// Plays the message box the way a game loop would: a test opens a box, then feeds MsgBox_Update
// one frame at a time with pointer position, button state, Enter and Escape, and checks the answer
// it returns. The open box lives in the global g_MsgBox, from which the tests read its origin,
// text and runtime. A click takes two frames, press and release, which ClickOn wraps; a key
// answers within one. Mount, used by tests that need their own dialog files, closes the box before
// it swaps the game.
class MsgBox : public GuiWorld {
protected:
    // Press and release over the centre of a widget of the open box.
    int ClickOn(const char *name)
    {
        int index = MsgBox_WidgetIndex(name);
        EXPECT_GE(index, 0) << name;
        // EXPECT_GE records the failure but does not stop, so this return keeps index -1 away from
        // the widget lookup. ASSERT_GE is no choice here, since it can only leave functions that
        // return void.
        if (index < 0)
            return -1;
        const GUIWidget *w = GUIRuntime_GetWidget(g_MsgBox.runtime, index);
        // Widget positions are relative to the box, while MsgBox_Update takes canvas positions,
        // hence the added origin. A button at 250, 20 of size 40 x 20 is clicked 270, 30 from the
        // box's corner.
        int x = g_MsgBox.originX + w->x + w->w / 2, y = g_MsgBox.originY + w->y + w->h / 2;
        // The press alone must not answer; the answer comes with the release in the next frame.
        EXPECT_EQ(MsgBox_Update(x, y, 1, 0, 0), MSGBOX_OPEN);
        return MsgBox_Update(x, y, 0, 0, 0);
    }
};

// A failing case prints the number of its input in the trace: 0 is ESCAPE, 4 is CLICK_YES.
enum Input { ESCAPE, ENTER, BOTH_KEYS, CLICK_OK, CLICK_YES, CLICK_NO, CLICK_CAPTION };

}  // namespace

TEST_F(MsgBox, AnswerTable)
{
    // A one-button box has nothing to decline, so Escape confirms it. In a yes/no box Escape
    // declines, and it wins when Enter arrives in the same frame.
    struct {
        bool yesNo;
        Input input;
        int answer;
    } cases[] = {
        {false, ESCAPE, MSGBOX_CONFIRMED},     {false, ENTER, MSGBOX_CONFIRMED},
        {false, CLICK_OK, MSGBOX_CONFIRMED},   {true, ESCAPE, MSGBOX_DECLINED},
        {true, ENTER, MSGBOX_CONFIRMED},       {true, BOTH_KEYS, MSGBOX_DECLINED},
        {true, CLICK_YES, MSGBOX_CONFIRMED},   {true, CLICK_NO, MSGBOX_DECLINED},
        {true, CLICK_CAPTION, MSGBOX_DECLINED},  // the caption is no button: the "No" under it is clicked
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "yesNo " << c.yesNo << " input " << c.input);
        char err[160];
        ASSERT_EQ(c.yesNo ? MsgBox_ShowYesNo("Self destruct the selected units?", err, sizeof err)
                          : MsgBox_ShowOk("The battle was saved.", err, sizeof err),
                  0)
            << err;
        EXPECT_EQ(MsgBox_IsOpen(), 1);
        EXPECT_EQ(MsgBox_Update(0, 0, 0, 0, 0), MSGBOX_OPEN);  // nothing happened
        int answer = -1;
        switch (c.input) {
        case ESCAPE: answer = MsgBox_Update(0, 0, 0, 0, 1); break;
        case ENTER: answer = MsgBox_Update(0, 0, 0, 1, 0); break;
        case BOTH_KEYS: answer = MsgBox_Update(0, 0, 0, 1, 1); break;
        case CLICK_OK: answer = ClickOn("Ok"); break;
        // The spelling differs from the dialog's "Yes" and "No" on purpose: widgets are looked up
        // without regard to letter case.
        case CLICK_YES: answer = ClickOn("yes"); break;
        case CLICK_NO: answer = ClickOn("NO"); break;
        case CLICK_CAPTION: answer = ClickOn("NoCaption"); break;
        }
        EXPECT_EQ(answer, c.answer);
        // An answer closes the box by itself, so the next case starts with none open.
        EXPECT_EQ(MsgBox_IsOpen(), 0);
        // MSGBOX_OPEN is thus returned both for an unanswered box and for no box; only
        // MsgBox_IsOpen tells the two apart.
        EXPECT_EQ(MsgBox_Update(0, 0, 0, 1, 1), MSGBOX_OPEN);  // no box: nothing to answer
    }
}

TEST_F(MsgBox, OpeningASecondBoxReplacesTheFirst)
{
    // The first box is neither answered nor closed before the second one opens.
    ASSERT_EQ(MsgBox_ShowYesNo("First question?"), 0);
    ASSERT_EQ(MsgBox_ShowOk("Second"), 0);
    EXPECT_STREQ(g_MsgBox.message, "Second");
    EXPECT_EQ(g_MsgBox.yesNo, 0);
    // Had the yes/no mode of the first box survived, Escape would give MSGBOX_DECLINED here.
    EXPECT_EQ(MsgBox_Update(0, 0, 0, 0, 1), MSGBOX_CONFIRMED);  // Escape on a one-button box
    EXPECT_EQ(MsgBox_IsOpen(), 0);
}

TEST_F(MsgBox, IsCentredAndShowsItsTextAndHelp)
{
    ASSERT_EQ(MsgBox_ShowOk("Hello"), 0);
    // The canvas is 640 x 480 and the dialog 320 x 180, which puts the corner at 160, 150.
    EXPECT_EQ(g_MsgBox.originX, (640 - 320) / 2);
    EXPECT_EQ(g_MsgBox.originY, (480 - 180) / 2);
    EXPECT_STREQ(GUIRuntime_FindWidget(g_MsgBox.runtime, "Message")->text, "Hello");
    const GUIWidget *help = GUIRuntime_FindWidget(g_MsgBox.runtime, "HelpText");
    ASSERT_NE(help, nullptr);
    const int hx = g_MsgBox.originX + help->x, hy = g_MsgBox.originY + help->y;
    // The fixture's plain font draws in cream and its bold font in white, so colour alone tells
    // the message from the help line.
    const uint32_t helpInk = Colour(KIT_PAL_WHITE);
    const GUIWidget *ok = GUIRuntime_FindWidget(g_MsgBox.runtime, "Ok");
    // Pointer at the canvas corner, outside the box: nothing is hovered and the help line stays
    // empty.
    MsgBox_Update(0, 0, 0, 0, 0);
    EXPECT_EQ(Count(helpInk, hx, hy, help->w, help->h), 0);
    EXPECT_EQ(Pixel(g_MsgBox.originX + 1, g_MsgBox.originY + 1), Colour(KIT_PAL_GOLD));
    EXPECT_GT(Count(Colour(KIT_PAL_CREAM), g_MsgBox.originX + 20, g_MsgBox.originY + 16, 280, 90), 0);
    MsgBox_Update(g_MsgBox.originX + ok->x + 2, g_MsgBox.originY + ok->y + 2, 0, 0, 0);  // hover
    EXPECT_GT(Count(helpInk, hx, hy, help->w, help->h), 0);
    // Clearing first proves that MsgBox_Draw paints the help again from the hover kept since the
    // last update, not that old ink is still there.
    SDL_FillRect(canvas, nullptr, 0);
    MsgBox_Draw();
    EXPECT_GT(Count(helpInk, hx, hy, help->w, help->h), 0);
    EXPECT_EQ(MsgBox_IsOpen(), 1);
}

TEST_F(MsgBox, AnEmptyTextOrAMissingDialogLeavesNoBoxOpen)
{
    char err[200];
    EXPECT_EQ(MsgBox_ShowOk("", err, sizeof err), -1);
    EXPECT_EQ(MsgBox_IsOpen(), 0);
    EXPECT_EQ(MsgBox_ShowOk(nullptr), -1);
    EXPECT_EQ(MsgBox_IsOpen(), 0);

    // A failed load is reported twice: a technical line on stderr, and a readable sentence in the
    // caller's buffer.
    testing::internal::CaptureStderr();
    EXPECT_EQ(MsgBox_Open("Really?", "data/guis/absent.gui", 1, err, sizeof err), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("GUIDialog_Load: cannot read data/guis/absent.gui"),
              std::string::npos);
    EXPECT_STREQ(err, "The message box could not be shown: its dialog data/guis/absent.gui could not be loaded.");
    EXPECT_EQ(MsgBox_IsOpen(), 0);
    // No key can answer a question that was never shown.
    EXPECT_EQ(MsgBox_Update(0, 0, 0, 1, 0), MSGBOX_OPEN);

    // Damaged: the root widget cannot be read.
    Mount({{"data/guis/broken.gui", Kit_Bytes("4 0 x")}});
    // Capturing starts after Mount, so that only the output of MsgBox_Open is searched.
    testing::internal::CaptureStderr();
    EXPECT_EQ(MsgBox_Open("Really?", "data/guis/broken.gui", 0, err, sizeof err), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("GUIDialog_Load: failed to parse root widget"),
              std::string::npos);
    EXPECT_EQ(MsgBox_IsOpen(), 0);
}

TEST_F(MsgBox, LongTextIsWrappedStretchedAndCutToFit)
{
    KitGuiDialog small = Kit_DemoOkDialog();
    // The message now spans 16 to 46, and "Ok" is moved to 50: too little room for the whole text
    // even after stretching.
    small.widgets[0].h = 30;  // Message
    for (KitGuiWidget &w : small.widgets)
        if (w.name == "Ok" || w.name == "OkCaption")
            w.y = 50;
    Mount({{"data/guis/small.gui", Kit_WriteGui(small)}});
    std::string text;
    // Stops at 242 characters, "word0" to "word35", with a space at the end.
    for (int i = 0; text.size() < 240; i++)
        text += "word" + std::to_string(i) + " ";
    ASSERT_EQ(MsgBox_Open(text.c_str(), "data/guis/small.gui", 0), 0);
    const GUIWidget *message = GUIRuntime_FindWidget(g_MsgBox.runtime, "Message");
    Font *font = GUIRuntime_WidgetFont(g_MsgBox.runtime, "Message");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(message->h, 50 - 16);  // stretched down to the top of "Ok"

    std::string shown = message->text;
    int lines = 1 + int(std::count(shown.begin(), shown.end(), '\n'));
    EXPECT_GT(lines, 1) << "line height " << Font_LineHeight(font);
    // Each line break stands in for one space, so turning breaks back into spaces must give the
    // beginning of the source text.
    std::string flat = shown;
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    EXPECT_EQ(text.compare(0, flat.size(), flat), 0) << "the lines kept are the first ones";
    // The extra 1 allows for the source's closing space: losing just that would give 241 + 1 =
    // 242, which is not less than 242, so a word must be gone.
    EXPECT_LT(flat.size() + 1, text.size()) << "lines were dropped from the end";
    // What is kept fits: its ink ends above the label's bottom.
    GUIRect rect;
    ASSERT_EQ(GUIRuntime_GetTextRect(g_MsgBox.runtime, MsgBox_WidgetIndex("Message"), &rect), 0);
    // The rectangle is taken as the ink of the first line; each further line adds one line height.
    EXPECT_GE(g_MsgBox.originY + message->y + message->h, Font_LineHeight(font) * (lines - 1) + rect.h + rect.y);
    for (size_t start = 0; start < shown.size();) {
        size_t end = shown.find('\n', start);
        std::string line = shown.substr(start, end == std::string::npos ? std::string::npos : end - start);
        EXPECT_LE(Font_TextWidth(font, line.c_str()), message->w) << line;
        start = end == std::string::npos ? shown.size() : end + 1;
    }
}

TEST_F(MsgBox, AnyClickableWidgetButNoConfirms)
{
    // A third button that is neither "Yes" nor "No", and a box without any
    // "Ok" widget: its text is limited by the panel's bottom.
    KitGuiDialog three = Kit_DemoYesNoDialog();
    three.widgets.push_back(Kit_GuiButton("Later", 250, 20, 40, 20, "", ""));
    KitGuiDialog plain = Kit_DemoOkDialog();
    // The end of the range is exclusive: widgets 1 and 2 go, and "Message" stays at index 0.
    plain.widgets.erase(plain.widgets.begin() + 1, plain.widgets.begin() + 3);  // "Ok" and its caption
    plain.widgets[0].h = 20;  // "Message": too short for the text below
    Mount({{"data/guis/three.gui", Kit_WriteGui(three)}, {"data/guis/plain.gui", Kit_WriteGui(plain)}});
    // The mode given to MsgBox_Open decides what "No" means, not the dialog file: the same file
    // appears with both modes.
    struct {
        const char *gui;
        int yesNo;
        const char *click;
        int answer;
    } cases[] = {
        {"data/guis/three.gui", 1, "Later", MSGBOX_CONFIRMED},
        {"data/guis/three.gui", 1, "no", MSGBOX_DECLINED},
        {"data/guis/three.gui", 0, "No", MSGBOX_CONFIRMED},  // a one-button box has no "No"
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.click);
        ASSERT_EQ(MsgBox_Open("Later, perhaps?", c.gui, c.yesNo), 0);
        EXPECT_EQ(ClickOn(c.click), c.answer);
        EXPECT_EQ(MsgBox_IsOpen(), 0);
    }

    std::string text;
    for (int i = 0; text.size() < 240; i++)
        text += "line" + std::to_string(i) + " ";
    ASSERT_EQ(MsgBox_Open(text.c_str(), "data/guis/plain.gui", 0), 0);
    ASSERT_EQ(MsgBox_WidgetIndex("Ok"), -1);
    const GUIWidget *message = GUIRuntime_FindWidget(g_MsgBox.runtime, "Message");
    ASSERT_NE(message, nullptr);
    EXPECT_NE(strchr(message->text, '\n'), nullptr);
    EXPECT_EQ(message->y + message->h, g_MsgBox.dialog.root.y + g_MsgBox.dialog.root.h);
}

TEST_F(MsgBox, GeometryAtTheLimitsIsHandledSafely)
{
    KitGuiDialog odd = Kit_DemoOkDialog();
    // Top plus height is 4294967284 here, far beyond 32 bits, so the limit for the message cannot
    // be computed in int.
    odd.root.y = INT32_MAX - 10;
    odd.root.h = INT32_MAX;
    odd.widgets[0].y = INT32_MAX - 20;  // Message
    odd.widgets[0].h = 5;
    for (KitGuiWidget &w : odd.widgets)
        if (w.name == "HelpText")
            w.x = w.w = INT32_MAX;
    Mount({{"data/guis/odd.gui", Kit_WriteGui(odd)}});
    ASSERT_EQ(MsgBox_Open("A long message that needs a second line and a third line to show", "data/guis/odd.gui", 0), 0);
    const int ok = MsgBox_WidgetIndex("Ok");
    ASSERT_GE(ok, 0);
    const GUIWidget *w = GUIRuntime_GetWidget(g_MsgBox.runtime, ok);
    // Hovering makes the help line appear, which forces text to be placed in a label whose x and
    // width are both INT32_MAX.
    MsgBox_Update(g_MsgBox.originX + w->x + 2, g_MsgBox.originY + w->y + 2, 0, 0, 0);  // hovered: help line
    MsgBox_Draw();
    EXPECT_EQ(MsgBox_Update(0, 0, 0, 1, 0), MSGBOX_CONFIRMED);
}
