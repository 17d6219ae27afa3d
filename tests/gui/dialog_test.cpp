// .gui reading: kit-written dialogs, damaged files, token rules, lookups and
// option rows.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "datakit/gui.h"
#include "gui/dialog.h"

namespace {

// Holds one load's outcome. The destructor releases the dialog even when an ASSERT leaves the test
// early, so pass this by reference: a copy would share the widgets pointer and both destructors
// would release it. The result starts at -1 so that a load that did not run can't pass for a
// success, which is 0.
struct Loaded {
    GUIDialog dialog = {};
    int result = -1;
    char err[512] = {};
    ~Loaded() { GUIDialog_Free(&dialog); }
};

// The text's size goes along with its bytes, so a string cut short ends the input at exactly that
// byte. The default path matters: the damaged-file cases expect it inside the error sentence.
void LoadText(Loaded &out, const std::string &text, const char *path = "data/guis/test.gui")
{
    out.result = GUIDialog_LoadMemory(&out.dialog, path, reinterpret_cast<const uint8_t *>(text.data()),
                                      text.size(), out.err, sizeof out.err);
}

// Changes just the first match in a private copy. A missing pattern fails the test but still
// returns the text unchanged, so a change in the kit's output shows up here rather than as a
// puzzling parse result later. Callers pass a single widget's text when the pattern could also
// match elsewhere.
std::string Replace(std::string text, const std::string &from, const std::string &to)
{
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Builds the dialog for the round trip: types 1 to 19, five versions of type 21, one widget with
// most fields filled, and one whose sound has no picture frame to go with it, 26 widgets in all.
KitGuiDialog EveryKind()
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 400, 300, "panel", "Back");
    // Positions and widths grow with the type, so swapped fields or widgets out of order can't
    // compare equal by luck. Type 7, for example, gets x 70, y 35, width 37, and is the one
    // inactive widget.
    for (int type = 1; type <= 19; type++) {
        KitGuiWidget w;
        w.type = type;
        w.name = "W" + std::to_string(type);
        w.x = type * 10;
        w.y = type * 5;
        w.w = 30 + type;
        w.h = 12;
        w.active = type != 7;
        d.widgets.push_back(w);
    }
    for (int version : {0, 1, 2, 3, 7}) {
        KitGuiWidget w;
        w.type = 21;
        w.version = version;
        w.name = "V" + std::to_string(version);
        d.widgets.push_back(w);
    }
    KitGuiWidget full = Kit_GuiButton("Start", 20, 40, 120, 30, "buttons", "StartBtn", "Begin a battle");
    full.font = "times new roman (100b).pxa";
    full.text = "Start\nnow";
    full.textFlags = GUI_TEXT_LEFT | GUI_TEXT_BOTTOM;
    full.sound = "click";
    d.widgets.push_back(full);
    KitGuiWidget quiet = Kit_GuiLabel("Quiet", 1, 2, 3, 4, "");
    quiet.sound = "beep";  // carried by an empty frame record
    d.widgets.push_back(quiet);
    return d;
}

}  // namespace

TEST(GuiDialog, KitDialogLoadsEveryWidgetKindInFileOrder)
{
    KitGuiDialog kit = EveryKind();
    Loaded l;
    LoadText(l, Kit_GuiText(kit));
    ASSERT_EQ(l.result, 0) << l.err;
    EXPECT_STREQ(l.err, "");
    EXPECT_STREQ(l.dialog.path, "data/guis/test.gui");
    EXPECT_EQ(l.dialog.root.w, 400);
    ASSERT_EQ(l.dialog.root.frameCount, 1);
    EXPECT_STREQ(l.dialog.root.frames[0].artFile, "panel");
    // Must stop the test on a mismatch, because the loop below indexes the kit's widgets by the
    // loaded count.
    ASSERT_EQ(l.dialog.count, int(kit.widgets.size()));
    for (int i = 0; i < l.dialog.count; i++) {
        const KitGuiWidget &want = kit.widgets[i];
        const GUIWidget &got = l.dialog.widgets[i];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(got.type, want.type);
        EXPECT_STREQ(got.name, want.name.c_str());
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.w, want.w);
        EXPECT_EQ(got.h, want.h);
        EXPECT_EQ(got.active, want.active ? 1 : 0);
        EXPECT_STREQ(got.text, want.text.c_str());
        EXPECT_STREQ(got.sound, want.sound.c_str());
        // A frame record that holds just a sound must not be counted: "Quiet" has its sound read
        // back while its frame count still equals the kit's own list of frames.
        EXPECT_EQ(got.frameCount, int(want.frames.size()));
    }
    // The widget was written as "Start"; the lower-case name also checks that the lookup ignores
    // case.
    const GUIWidget *start = GUIDialog_FindWidget(&l.dialog, "start");
    ASSERT_NE(start, nullptr);
    EXPECT_STREQ(start->fontName, "times new roman (100b).pxa");
    EXPECT_STREQ(start->text, "Start\nnow");  // strings may hold line breaks
    EXPECT_EQ(start->textFlags, GUI_TEXT_LEFT | GUI_TEXT_BOTTOM);
    EXPECT_STREQ(start->help, "Begin a battle");
    ASSERT_EQ(start->frameCount, 3);
    EXPECT_STREQ(start->frames[2].artFile, "buttons");
    EXPECT_STREQ(start->frames[2].sequence, "StartBtn");
    EXPECT_EQ(start->frames[2].frameIndex, 2);
}

// One broken text and what must be left of it. A result of -1 means the root could not be read.
// Damage after the root still gives 0, with count telling how many widgets were read before the
// reader stopped.
struct DamagedCase {
    const char *what;
    std::string text;
    int result;
    int count;
    const char *sentence;  // expected part of the sentence; "" for none
};

TEST(GuiDialog, DamagedFilesAreRefusedWithTheirSentence)
{
    KitGuiDialog two;
    two.root = Kit_GuiPanel(0, 0, 100, 100, "", "");
    two.widgets.push_back(Kit_GuiLabel("First", 0, 0, 10, 10, "a"));
    two.widgets.push_back(Kit_GuiLabel("Second", 0, 0, 10, 10, "b"));
    // The widgets are kept as separate strings so that a case can damage one of them and leave its
    // neighbours intact.
    const std::string root = Kit_GuiWidgetText(two.root);
    const std::string first = Kit_GuiWidgetText(two.widgets[0]);
    const std::string second = Kit_GuiWidgetText(two.widgets[1]);
    // Both bad widgets are copies of "Second" with just the type changed, so nothing but the type
    // can be the cause of the stop.
    KitGuiWidget refused = two.widgets[1];
    refused.type = 20;
    KitGuiWidget unknown = two.widgets[1];
    unknown.type = 99;
    const std::string whole = root + first + second;

    // Strings are stored as a decimal length, a space and the bytes, so most cases damage a length
    // or a count. Reading ends at the first bad widget: with type 20 in second place, the good
    // widget after it is not loaded and count stays 1. The same type is accepted as the root. A
    // count of -5 is read as none and gives no message, while a huge count runs into the end of
    // the text and is reported.
    const DamagedCase cases[] = {
        {"empty file", "", -1, 0, "GUIDialog_Load: cannot read data/guis/test.gui"},
        {"white space only", " \t\r\n\v\f ", -1, 0, "GUIDialog_Load: failed to parse root widget"},
        {"root cut short", root.substr(0, root.size() / 2), -1, 0, "failed to parse root widget"},
        {"root only", root, 0, 0, ""},
        {"refused type after the root", root + first + Kit_GuiWidgetText(refused) + second, 0, 1,
         "GUIDialog_Load: widget #1 has unknown type 20"},
        {"refused type as the root", Kit_GuiWidgetText(refused) + first, 0, 1, ""},
        {"unknown type", root + Kit_GuiWidgetText(unknown), 0, 0, "widget #0 has unknown type 99"},
        {"widget cut short", whole.substr(0, whole.size() - 6), 0, 1, "widget #1 (started at offset"},
        {"no number", Replace(whole, "6 Second", "x Second"), 0, 1, "name=''"},
        {"name runs past the end", root + first + Replace(second, "6 Second", "900 Second"), 0, 1, "err=3"},
        {"text runs past the end", root + first + Replace(second, "1 b", "90 b"), 0, 1, "err=5"},
        {"skipped string runs past the end", root + Replace(first, " 0 0 0 25 times", " 500 0 0 25 times"), 0, 0, "err=6"},
        {"huge frame count", root + Replace(first, "\n 0\n 1 0", "\n 2147483647\n 1 0"), 0, 0, "err="},
        {"saturated length", root + Replace(first, "5 First", "99999999999999 First"), 0, 0, "err=3"},
        {"negative counts", root + Replace(first, "\n 0\n 1 0", "\n -5\n 1 0"), 0, 1, ""},
    };
    for (const DamagedCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh record for each case, so no sentence or widget is carried over from the one
        // before.
        Loaded l;
        LoadText(l, c.text);
        EXPECT_EQ(l.result, c.result);
        EXPECT_EQ(l.dialog.count, c.count);
        // An empty sentence needs its own branch: strstr finds "" in any string, so the search
        // would pass even if an unexpected message had been written.
        if (c.sentence[0])
            EXPECT_NE(strstr(l.err, c.sentence), nullptr) << l.err;
        else
            EXPECT_STREQ(l.err, "");
    }
}

TEST(GuiDialog, StoppedWidgetMessageNamesOffsetsTypeAndNextBytes)
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 10, 10, "", "");
    d.widgets.push_back(Kit_GuiLabel("Only", 0, 0, 10, 10, "a"));
    std::string root = Kit_GuiWidgetText(d.root);
    // The first replacement puts 'zz' in front of the 0 that follows the text; the second removes
    // that 0, so 'zz' takes the number's place instead of being an extra token.
    std::string text = root + Replace(Kit_GuiWidgetText(d.widgets[0]), "1 a", "1 a zz");
    text = Replace(text, "1 a zz 0", "1 a zz");  // 'zz' where a number belongs
    Loaded l;
    LoadText(l, text);
    EXPECT_EQ(l.result, 0);
    char want[200];
    // The failing widget starts right after the root, so its offset is the root's length. The
    // format ends before the second offset, which leaves the exact stopping position unchecked.
    snprintf(want, sizeof want, "GUIDialog_Load: widget #0 (started at offset %zu, stopped at", root.size());
    EXPECT_NE(strstr(l.err, want), nullptr) << l.err;
    EXPECT_NE(strstr(l.err, "type=19 name='Only', next='zz"), nullptr) << l.err;
    EXPECT_NE(strstr(l.err, "err=2"), nullptr) << l.err;
}

TEST(GuiDialog, TokenRules)
{
    char out[16];
    const char *data = "5  abcde 7";
    // The cursor carries its position and error from call to call, so reads continue where the
    // last one ended. Each block below builds a new one, which also clears the error.
    GUITokenCursor c = {data, 0, strlen(data), 0};
    EXPECT_EQ(GUIDialog_ReadString(&c, out, sizeof out, GUI_ERR_STRING_END), 5);
    EXPECT_STREQ(out, " abcd");  // one space skipped, the second is the string's
    GUIDialog_ReadNumber(&c);     // the 'e' is left over
    EXPECT_EQ(c.error, GUI_ERR_NOT_NUMBER);

    // Numbers too large for 32 bits are clamped to the nearest limit and raise no error that would
    // stop the next read. A leading plus is accepted, but a sign without digits is not a number.
    data = " 99999999999 -99999999999 +12 -";
    c = {data, 0, strlen(data), 0};
    EXPECT_EQ(GUIDialog_ReadNumber(&c), INT32_MAX);
    EXPECT_EQ(GUIDialog_ReadNumber(&c), INT32_MIN);
    EXPECT_EQ(GUIDialog_ReadNumber(&c), 12);
    GUIDialog_ReadNumber(&c);
    EXPECT_EQ(c.error, GUI_ERR_NOT_NUMBER);

    // The return value is the length as written, even when it is zero or negative; both of those
    // give an empty string. The last read takes two bytes, the line break and 'a', and leaves 'b'
    // unread.
    data = "0 -3 2\nab";
    c = {data, 0, strlen(data), 0};
    EXPECT_EQ(GUIDialog_ReadString(&c, out, sizeof out, 3), 0);
    EXPECT_EQ(GUIDialog_ReadString(&c, out, sizeof out, 3), -3);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(GUIDialog_ReadString(&c, out, sizeof out, 3), 2);
    EXPECT_STREQ(out, "\na");  // only a space is skipped, not a line break
}

// The name is 70 bytes long and 63 are kept. The help text and the following widget come out right
// only if the reader still moves past all 70 bytes; stopping at the cut would leave seven letters
// where a number belongs.
TEST(GuiDialog, LongNameIsCutAndReadingGoesOnAfterIt)
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 10, 10, "", "");
    KitGuiWidget w = Kit_GuiLabel(std::string(70, 'n'), 1, 2, 3, 4, "text");
    w.help = "helpful";
    d.widgets.push_back(w);
    d.widgets.push_back(Kit_GuiLabel("Next", 5, 6, 7, 8, "t"));
    Loaded l;
    LoadText(l, Kit_GuiText(d));
    ASSERT_EQ(l.result, 0);
    ASSERT_EQ(l.dialog.count, 2);
    EXPECT_EQ(strlen(l.dialog.widgets[0].name), 63u);
    EXPECT_STREQ(l.dialog.widgets[0].help, "helpful");
    EXPECT_STREQ(l.dialog.widgets[1].name, "Next");
}

// Records beyond the sixteenth must still be read past, though they are not stored. The help text
// comes after the frames and sounds in the file, so it is correct only when all twenty of each
// were consumed.
TEST(GuiDialog, TwentyFramesKeepSixteenAndTwentySoundRecordsFollow)
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 10, 10, "", "");
    KitGuiWidget w = Kit_GuiLabel("Many", 0, 0, 5, 5, "x");
    for (int i = 0; i < 20; i++)
        w.frames.push_back({"art" + std::to_string(i), "Seq", i});
    w.help = "after the sounds";
    d.widgets.push_back(w);
    // The dialog holds its own copy of the widget, so the sound reaches it only through the
    // assignment to element 0.
    w.sound = "clank";
    d.widgets[0] = w;
    std::string text = Kit_GuiText(d);
    // Makes sure the kit really wrote sound records in this form before the reader is judged on
    // them.
    ASSERT_NE(text.find("5 clank 0 0 0 0"), std::string::npos);
    Loaded l;
    LoadText(l, text);
    ASSERT_EQ(l.result, 0) << l.err;
    ASSERT_EQ(l.dialog.count, 1);
    const GUIWidget &got = l.dialog.widgets[0];
    EXPECT_EQ(got.frameCount, 16);
    EXPECT_STREQ(got.frames[15].artFile, "art15");
    EXPECT_EQ(got.frames[15].frameIndex, 15);
    EXPECT_STREQ(got.sound, "clank");
    EXPECT_STREQ(got.help, "after the sounds");
}

TEST(GuiDialog, FirstNonEmptyTextRecordWins)
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 10, 10, "", "");
    d.widgets.push_back(Kit_GuiLabel("L", 0, 0, 5, 5, "X"));
    // The kit writes a count of 1, two numbers, length 1 and "X". The replacement has three
    // records: 0 4 with an empty text, 0 8 with "second" and 0 1 with "third". The flags must come
    // from the record whose text wins, hence 8 and not 4 or 1.
    std::string text = Replace(Kit_GuiText(d), "\n 1 0 0 1 X", "\n 3 0 4 0 0 8 6 second 0 1 5 third");
    Loaded l;
    LoadText(l, text);
    ASSERT_EQ(l.result, 0) << l.err;
    ASSERT_EQ(l.dialog.count, 1);
    EXPECT_STREQ(l.dialog.widgets[0].text, "second");
    EXPECT_EQ(l.dialog.widgets[0].textFlags, 8);
}

// Letters outside ASCII are compared byte by byte. C3 89 and C3 A9 are the upper and lower case of
// the same accented letter in UTF-8, yet they do not match, while the plain letters "Caf" and
// "caf" do.
TEST(GuiDialog, FindWidgetFoldsOnlyAsciiLetters)
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 10, 10, "", "");
    d.root.name = "RootName";
    d.widgets.push_back(Kit_GuiLabel("OK_Button", 0, 0, 5, 5, ""));
    d.widgets.push_back(Kit_GuiLabel("Caf\xC3\x89", 0, 0, 5, 5, ""));
    d.widgets.push_back(Kit_GuiLabel("ok_button", 9, 0, 5, 5, ""));
    Loaded l;
    LoadText(l, Kit_GuiText(d));
    ASSERT_EQ(l.dialog.count, 3);
    EXPECT_EQ(GUIDialog_FindWidget(&l.dialog, "ok_BUTTON"), &l.dialog.widgets[0]);  // the first of two
    EXPECT_EQ(GUIDialog_FindWidget(&l.dialog, "caf\xC3\x89"), &l.dialog.widgets[1]);
    EXPECT_EQ(GUIDialog_FindWidget(&l.dialog, "CAF\xC3\xA9"), nullptr);
    EXPECT_EQ(GUIDialog_FindWidget(&l.dialog, "RootName"), nullptr);  // the root is never returned
    EXPECT_EQ(GUIDialog_FindWidget(&l.dialog, nullptr), nullptr);
    EXPECT_EQ(GUIDialog_FindWidget(nullptr, "x"), nullptr);
}

// The root's own position is subtracted from the centred one, since the root need not sit at 0, 0.
// For x that is 539 / 2 = 269, less 10, giving 259; for y it is 210 less 20, giving 190.
TEST(GuiDialog, FreeZeroesTheRecordAndCentreInUsesTheRoot)
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(10, 20, 101, 60, "", "");
    d.widgets.push_back(Kit_GuiLabel("L", 0, 0, 5, 5, ""));
    Loaded l;
    LoadText(l, Kit_GuiText(d));
    int x = 0, y = 0;
    GUIDialog_CentreIn(&l.dialog, 0, 0, 640, 480, &x, &y);
    EXPECT_EQ(x, (640 - 101) / 2 - 10);
    EXPECT_EQ(y, (480 - 60) / 2 - 20);
    // The dialog is wider than the area, so the margin is negative: -51 / 2 gives -25 and x
    // becomes -30, where rounding down would give -31. The null pointer shows that a caller may
    // ask for one coordinate alone.
    GUIDialog_CentreIn(&l.dialog, 5, 7, 50, 40, &x, nullptr);
    EXPECT_EQ(x, (50 - 101) / 2 + 5 - 10);  // truncated toward zero
    // Loaded's destructor frees the same record again when the test ends, so a second free of a
    // zeroed record has to be harmless.
    GUIDialog_Free(&l.dialog);
    EXPECT_EQ(l.dialog.widgets, nullptr);
    EXPECT_EQ(l.dialog.count, 0);
    EXPECT_STREQ(l.dialog.path, "");
}

namespace {

// Makes three 16-high toggles 20 apart, each followed by its label two pixels lower, so six
// widgets in all. A positive floorY adds a button at that height as a seventh widget, which limits
// how far down the rows may reach; 0 leaves the page open below.
KitGuiDialog OptionPage(int floorY)
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 400, 300, "", "");
    int ys[] = {120, 100, 140};  // file order is not row order
    const char *names[] = {"OptB", "OptA", "OptC"};
    for (int i = 0; i < 3; i++) {
        KitGuiWidget row;
        row.type = GUI_TYPE_TOGGLE;
        row.name = names[i];
        row.x = 200, row.y = ys[i], row.w = 16, row.h = 16;
        row.frames = {{"toggle", "Box", 0}};
        d.widgets.push_back(row);
        d.widgets.push_back(Kit_GuiLabel(std::string(names[i]) + "Text", 60, ys[i] + 2, 130, 12, names[i]));
    }
    if (floorY > 0) {
        KitGuiWidget ok = Kit_GuiButton("Ok", 150, floorY, 80, 20, "", "");
        d.widgets.push_back(ok);
    }
    return d;
}

// Listed from top to bottom and in a different letter case from the page, so the rows must be
// found without regard to case.
const char *const kOptionNames[] = {"opta", "OPTB", "OptC"};

}  // namespace

// With nothing below, the new row keeps the existing spacing: the last row is at 140 and the rows
// are 20 apart, so it lands at 160. The new row and its label are appended at indexes 6 and 7,
// with type and art taken over from the existing rows.
TEST(GuiDialog, InsertOptionRowAddsBelowTheLastRow)
{
    Loaded l;
    LoadText(l, Kit_GuiText(OptionPage(0)));
    ASSERT_EQ(GUIDialog_InsertOptionRow(&l.dialog, kOptionNames, 3, "OptD", "Fourth", "Help D"), 0);
    ASSERT_EQ(l.dialog.count, 8);
    const GUIWidget &row = l.dialog.widgets[6];
    EXPECT_STREQ(row.name, "OptD");
    EXPECT_EQ(row.y, 160);
    EXPECT_EQ(row.type, GUI_TYPE_TOGGLE);
    EXPECT_STREQ(row.help, "Help D");
    EXPECT_STREQ(row.frames[0].artFile, "toggle");
    const GUIWidget &label = l.dialog.widgets[7];
    EXPECT_STREQ(label.name, "OptDText");
    EXPECT_STREQ(label.text, "Fourth");
    EXPECT_EQ(label.y, 142 + 20);
}

// At the usual spacing the new row would end at 160 + 16 = 176, below the button at 170. All rows
// are therefore moved closer together, the first staying at 100, and each label keeps its distance
// of two from its row. The last row ends at 167.
TEST(GuiDialog, InsertOptionRowPacksRowsAboveTheFloor)
{
    Loaded l;
    LoadText(l, Kit_GuiText(OptionPage(170)));
    ASSERT_EQ(GUIDialog_InsertOptionRow(&l.dialog, kOptionNames, 3, "OptD", nullptr, nullptr), 0);
    // pitch = (170 - 16 - 100 - 2) / 3 = 17
    EXPECT_EQ(GUIDialog_FindWidget(&l.dialog, "OptA")->y, 100);
    EXPECT_EQ(GUIDialog_FindWidget(&l.dialog, "OptB")->y, 117);
    EXPECT_EQ(GUIDialog_FindWidget(&l.dialog, "OptC")->y, 134);
    EXPECT_EQ(GUIDialog_FindWidget(&l.dialog, "OptCText")->y, 136);
    EXPECT_EQ(GUIDialog_FindWidget(&l.dialog, "OptD")->y, 151);
    EXPECT_EQ(GUIDialog_FindWidget(&l.dialog, "OptDText")->y, 153);
    EXPECT_STREQ(GUIDialog_FindWidget(&l.dialog, "OptDText")->text, "");
}

// With the floor at 158 the spacing would be (158 - 16 - 100 - 2) / 3 = 13, less than the row
// height of 16, so rows would overlap. A refusal must leave the dialog as it was, with no row
// already moved.
TEST(GuiDialog, InsertOptionRowRefusesWhatCannotFit)
{
    Loaded l;
    LoadText(l, Kit_GuiText(OptionPage(158)));
    // Room for eight widgets; this page has seven. Enlarge the array if OptionPage gains more, as
    // the copy below goes by the loaded count.
    GUIWidget before[8];
    memcpy(before, l.dialog.widgets, sizeof(GUIWidget) * l.dialog.count);
    int count = l.dialog.count;
    EXPECT_EQ(GUIDialog_InsertOptionRow(&l.dialog, kOptionNames, 3, "OptD", "x", "y"), -1);
    EXPECT_EQ(l.dialog.count, count);
    EXPECT_EQ(memcmp(before, l.dialog.widgets, sizeof(GUIWidget) * count), 0);
    const char *const none[] = {"Missing"};
    EXPECT_EQ(GUIDialog_InsertOptionRow(&l.dialog, none, 1, "OptD", "x", "y"), -1);
    EXPECT_EQ(GUIDialog_InsertOptionRow(&l.dialog, kOptionNames, 3, nullptr, "x", "y"), -1);
}

namespace {

struct Box {
    int x, y, w, h;
    bool active;
};

struct RowCase {
    const char *what;
    std::vector<Box> labels;  // type-19 widgets beside the single row
    std::vector<Box> others;  // type-4 widgets (floor candidates)
    int result;
    int rowY;    // the new row's y
    int labelX;  // x of the label copied for it; -1: no label appended
    int labelY;
};

}  // namespace

// One active row "OptA" at (200, 100) of 16 x 16: pitch = 16 + 9 = 25 unless packed.
TEST(GuiDialog, InsertOptionRowFindsLabelsAndFloorsByTheirRules)
{
    // The row's centre is at y 108. A label at 110 with height 12 has its centre at 116, 8 away,
    // and is accepted; at 111 it is 9 away and is not. A floor at 143 leaves room for a row ending
    // at 141, while 142 packs it to 142 - 16 - 100 - 2 = 24, so the row moves to 124. At 130 just
    // 12 would remain, less than the row height, and the call refuses.
    const RowCase cases[] = {
        {"single row without label", {}, {}, 0, 125, -1, 0},
        {"label right edge at row x + 4", {{60, 102, 144, 12, true}}, {}, 0, 125, 60, 127},
        {"label right edge past row x + 4", {{60, 102, 145, 12, true}}, {}, 0, 125, -1, 0},
        {"label centre 8 away", {{60, 110, 100, 12, true}}, {}, 0, 125, 60, 135},
        {"label centre 9 away", {{60, 111, 100, 12, true}}, {}, 0, 125, -1, 0},
        {"inactive label", {{60, 102, 100, 12, false}}, {}, 0, 125, -1, 0},
        {"nearest label wins", {{60, 99, 100, 12, true}, {110, 101, 80, 12, true}}, {}, 0, 125, 110, 126},
        {"equal distance: the first", {{60, 99, 100, 12, true}, {110, 105, 80, 12, true}}, {}, 0, 125, 60, 124},
        {"a widget beside the span is no floor", {{60, 102, 100, 12, true}}, {{0, 120, 59, 20, true}}, 0, 125, 60, 127},
        {"a tall widget is no floor", {}, {{150, 130, 100, 76, true}}, 0, 125, -1, 0},
        {"an inactive widget is no floor", {}, {{150, 130, 100, 20, false}}, 0, 125, -1, 0},
        {"a floor with room", {}, {{150, 143, 100, 20, true}}, 0, 125, -1, 0},
        {"a floor that packs", {{60, 102, 100, 12, true}}, {{150, 142, 100, 20, true}}, 0, 124, 60, 126},
        {"a floor too close", {}, {{150, 130, 100, 20, true}}, -1, 0, -1, 0},
    };
    for (const RowCase &c : cases) {
        SCOPED_TRACE(c.what);
        KitGuiDialog d;
        d.root = Kit_GuiPanel(0, 0, 400, 300, "", "");
        KitGuiWidget row;
        row.type = GUI_TYPE_TOGGLE;
        row.name = "OptA";
        row.x = 200, row.y = 100, row.w = 16, row.h = 16;
        d.widgets.push_back(row);
        for (const Box &b : c.labels) {
            // The old text lets the later check tell a copied label that received the new text
            // from one that merely kept its own.
            KitGuiWidget label = Kit_GuiLabel("Label" + std::to_string(b.x), b.x, b.y, b.w, b.h, "old");
            label.active = b.active;
            d.widgets.push_back(label);
        }
        for (const Box &b : c.others) {
            KitGuiWidget other = Kit_GuiButton("Other", b.x, b.y, b.w, b.h, "", "");
            other.active = b.active;
            d.widgets.push_back(other);
        }
        Loaded l;
        LoadText(l, Kit_GuiText(d));
        const int before = l.dialog.count;
        const char *const names[] = {"opta"};
        ASSERT_EQ(GUIDialog_InsertOptionRow(&l.dialog, names, 1, "OptB", "New", "Help"), c.result);
        // A refused insertion adds nothing, so there is no new row to inspect and the positions in
        // the case are unused.
        if (c.result != 0) {
            EXPECT_EQ(l.dialog.count, before);
            continue;
        }
        // The label is appended only when the existing row has one, directly after the new row.
        // This check must stop the test, as the indexes below rely on it.
        ASSERT_EQ(l.dialog.count, before + (c.labelX >= 0 ? 2 : 1));
        const GUIWidget &added = l.dialog.widgets[before];
        EXPECT_STREQ(added.name, "OptB");
        EXPECT_EQ(added.y, c.rowY);
        EXPECT_EQ(added.x, 200);
        if (c.labelX >= 0) {
            const GUIWidget &label = l.dialog.widgets[before + 1];
            EXPECT_STREQ(label.name, "OptBText");
            EXPECT_STREQ(label.text, "New");
            EXPECT_STREQ(label.help, "Help");
            EXPECT_EQ(label.x, c.labelX);
            EXPECT_EQ(label.y, c.labelY);
        }
    }
    // Rows must be active toggles; an empty dialog has none.
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 400, 300, "", "");
    // Two widgets carry the wanted name, and each fails one condition: the first is active but not
    // a toggle, the second is a toggle but inactive.
    KitGuiWidget button = Kit_GuiButton("OptA", 200, 100, 16, 16, "", "");
    d.widgets.push_back(button);
    KitGuiWidget hidden = button;
    hidden.type = GUI_TYPE_TOGGLE;
    hidden.active = false;
    d.widgets.push_back(hidden);
    Loaded l;
    LoadText(l, Kit_GuiText(d));
    const char *const names[] = {"OptA"};
    EXPECT_EQ(GUIDialog_InsertOptionRow(&l.dialog, names, 1, "OptB", "", ""), -1);
    EXPECT_EQ(GUIDialog_InsertOptionRow(nullptr, names, 1, "OptB", "", ""), -1);
    EXPECT_EQ(GUIDialog_InsertOptionRow(&l.dialog, nullptr, 1, "OptB", "", ""), -1);
    Loaded empty;
    LoadText(empty, Kit_GuiWidgetText(d.root));
    EXPECT_EQ(GUIDialog_InsertOptionRow(&empty.dialog, names, 1, "OptB", "", ""), -1);
}

// Numbers at the 32-bit limits (a reader saturates there) must not overflow
// the layout arithmetic: results stay in the int range.
TEST(GuiDialog, GeometryAtTheLimitsStaysInRange)
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, "", "");
    KitGuiWidget row;
    row.type = GUI_TYPE_TOGGLE;
    row.name = "Opt";
    // The row's right and bottom edges, each a position plus a size, both lie beyond the 32-bit
    // range.
    row.x = INT32_MAX, row.y = INT32_MAX - 5, row.w = INT32_MAX, row.h = INT32_MAX;
    d.widgets.push_back(row);
    // Still counts as the row's label: its right edge is INT32_MIN + INT32_MAX = -1, well left of
    // the row, and with equal heights the centres are 5 apart. That is why two widgets are added
    // below.
    d.widgets.push_back(Kit_GuiLabel("OptText", INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX, "x"));
    Loaded l;
    LoadText(l, Kit_GuiText(d));
    ASSERT_EQ(l.dialog.count, 2);
    int x = 0, y = 0;
    GUIDialog_CentreIn(&l.dialog, 0, 0, 640, 480, &x, &y);
    EXPECT_EQ(x, INT32_MAX);  // (640 + 2^31) / 2 + 2^31: past the range, clamped
    EXPECT_EQ(y, INT32_MIN);  // (480 - (2^31 - 1)) / 2 - (2^31 - 1): below the range
    const char *const names[] = {"Opt"};
    ASSERT_EQ(GUIDialog_InsertOptionRow(&l.dialog, names, 1, "Opt2", "y", ""), 0);
    ASSERT_EQ(l.dialog.count, 4);
    // The spacing alone, height plus 9, is already past the limit, so both new positions are
    // clamped to the largest int instead of wrapping to a negative one.
    EXPECT_EQ(l.dialog.widgets[2].y, INT32_MAX);
    EXPECT_EQ(l.dialog.widgets[3].y, INT32_MAX);
}
