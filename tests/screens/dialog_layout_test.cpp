// Every dialog of the demo folder, opened the way the screens open them
// (loaded into a runtime and centred on the screen), read from the runtime's
// own text and widget rectangles: no text over another text, no text outside
// its box, its panel or the screen, no widget outside its panel, and a
// caption on every button, at the smallest and a large screen size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/text.h"
#include "data/canvas.h"
#include "data/font.h"
#include "datakit/demo.h"
#include "gui/dialog.h"
#include "gui/runtime.h"
#include "support/mount_game.h"

namespace {

struct Box {
    int64_t x = 0, y = 0, w = 0, h = 0;
};

std::string Show(const Box &b)
{
    return "(" + std::to_string(b.x) + ", " + std::to_string(b.y) + ", " + std::to_string(b.w) + " x " +
           std::to_string(b.h) + ")";
}

bool Overlap(const Box &a, const Box &b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool Inside(const Box &in, const Box &out)
{
    return in.x >= out.x && in.y >= out.y && in.x + in.w <= out.x + out.w && in.y + in.h <= out.y + out.h;
}

// The inked rectangle of a label's text, every line as the runtime places it
// (the runtime's own rectangle for one line).
bool TextBox(GUIRuntime *runtime, int index, Box *out)
{
    GUIRect one{};
    if (GUIRuntime_GetTextRect(runtime, index, &one) != 0) return false;
    const GUIWidget *w = GUIRuntime_GetWidget(runtime, index);
    if (GUIRuntime_LineCount(w->text) == 1) {
        *out = {one.x, one.y, one.w, one.h};
        return true;
    }
    const Font *font = GUIRuntime_FontFor(runtime, w->fontName);
    const int64_t left = int64_t(runtime->originX) + w->x;
    int64_t lineTop = GUIRuntime_PlaceText(w, font, int64_t(runtime->originY) + w->y);
    bool any = false;
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const char *p = w->text;
    while (true) {
        const char *end = std::strchr(p, '\n');
        std::string line(p, end ? size_t(end - p) : std::strlen(p));
        int inkTop = 0, inkBottom = 0;
        if (!line.empty() && Font_InkExtent(font, line.c_str(), &inkTop, &inkBottom) == 0) {
            const int64_t x = GUIRuntime_AlignText(w, font, line.c_str(), int(left));
            const int64_t width = Font_TextWidth(font, line.c_str());
            x0 = any ? std::min(x0, x) : x;
            x1 = any ? std::max(x1, x + width) : x + width;
            y0 = any ? std::min(y0, lineTop + inkTop) : lineTop + inkTop;
            y1 = any ? std::max(y1, lineTop + inkBottom) : lineTop + inkBottom;
            any = true;
        }
        lineTop += Font_LineHeight(font);
        if (!end) break;
        p = end + 1;
    }
    *out = {x0, y0, x1 - x0, y1 - y0};
    return any;
}

struct Text {
    std::string name;
    Box ink, box;
};

// The faults of one dialog on a screen of that size, one line each.
std::vector<std::string> Faults(const std::string &path, int screenW, int screenH)
{
    std::vector<std::string> faults;
    GUIDialog dialog{};
    GUIRuntime *runtime = nullptr;
    if (GUIRuntime_Open(&dialog, path.c_str(), &runtime) != 0) return {path + " does not open"};
    int ox = 0, oy = 0;
    GUIDialog_CentreIn(&dialog, 0, 0, screenW, screenH, &ox, &oy);
    GUIRuntime_SetOrigin(runtime, ox, oy);
    // The key screen draws its own rows and shows only these two of the dialog.
    if (path == "data/guis/diplomacy.gui")
        for (int i = 0; i < dialog.count; ++i)
            if (!Text_EqualNoCase(dialog.widgets[i].name, "Ok") && !Text_EqualNoCase(dialog.widgets[i].name, "Cancel"))
                GUIRuntime_SetVisible(runtime, i, 0);

    const std::string where = path + " at " + std::to_string(screenW) + "x" + std::to_string(screenH) + ": ";
    const Box screen{0, 0, screenW, screenH};
    // The panel is what the root draws: its image, at the image's size (a
    // root image of a few pixels is a mark, as the battle screen's is, and
    // the root's own rectangle is the panel).
    Box panel{int64_t(ox) + dialog.root.x, int64_t(oy) + dialog.root.y, dialog.root.w, dialog.root.h};
    if (const GUIWidgetState &root = runtime->rootState; root.pixels[0] && root.frameW[0] >= 32 && root.frameH[0] >= 32)
        panel = {panel.x - root.offsetX[0], panel.y - root.offsetY[0], root.frameW[0], root.frameH[0]};
    const bool hasPanel = panel.w > 0 && panel.h > 0;

    std::vector<Text> texts;
    for (int i = 0; i < dialog.count; ++i) {
        if (GUIRuntime_IsHidden(runtime, i)) continue;
        const GUIWidget &w = dialog.widgets[i];
        const Box own{int64_t(ox) + w.x, int64_t(oy) + w.y, w.w, w.h};
        GUIRect frame{};
        const bool drawn = GUIRuntime_GetFrameRect(runtime, i, &frame) == 0;
        const Box art = drawn ? Box{frame.x, frame.y, frame.w, frame.h} : own;
        if (hasPanel && (drawn || w.type == GUI_TYPE_LABEL) && art.w > 0 && art.h > 0 && !Inside(art, panel))
            faults.push_back(where + "widget '" + w.name + "' " + Show(art) + " leaves the panel " + Show(panel));
        Box ink;
        if (!TextBox(runtime, i, &ink)) continue;
        if (!Inside(ink, screen))
            faults.push_back(where + "text '" + w.name + "' \"" + w.text + "\" " + Show(ink) + " leaves the screen");
        if (hasPanel && !Inside(ink, panel))
            faults.push_back(where + "text '" + w.name + "' \"" + w.text + "\" " + Show(ink) + " leaves the panel " +
                             Show(panel));
        // Across its box (up and down, a line may reach past a short box
        // where nothing else is: other texts and the panel are checked).
        if (w.w > 0 && (ink.x < own.x || ink.x + ink.w > own.x + own.w))
            faults.push_back(where + "text '" + w.name + "' \"" + w.text + "\" " + Show(ink) + " leaves its box " +
                             Show(own));
        texts.push_back({w.name, ink, own});
    }
    for (size_t a = 0; a < texts.size(); ++a)
        for (size_t b = a + 1; b < texts.size(); ++b)
            if (Overlap(texts[a].ink, texts[b].ink))
                faults.push_back(where + "texts '" + texts[a].name + "' " + Show(texts[a].ink) + " and '" +
                                 texts[b].name + "' " + Show(texts[b].ink) + " overlap");
    // A button wide enough for a word shows one over it; narrower ones are
    // arrows, knobs and the like, which the art itself explains. The player
    // rows and the typed fields show what their screens draw into them.
    static const char *const kScreenDrawn[] = {"PlayerName", "PlayerSide", "PlayerTeam", "Name", "EnterTCPIPAddress"};
    for (int i = 0; i < dialog.count; ++i) {
        const GUIWidget &w = dialog.widgets[i];
        if (w.type != GUI_TYPE_BUTTON || GUIRuntime_IsHidden(runtime, i) || w.w < 40 || w.h < 12) continue;
        if (std::any_of(std::begin(kScreenDrawn), std::end(kScreenDrawn),
                        [&](const char *n) { return Text_EqualNoCase(w.name, n); }))
            continue;
        const Box own{int64_t(ox) + w.x, int64_t(oy) + w.y, w.w, w.h};
        const bool captioned = std::any_of(texts.begin(), texts.end(), [&](const Text &t) {
            return t.ink.w > 0 && Inside(Box{t.ink.x + t.ink.w / 2, t.ink.y + t.ink.h / 2, 0, 0}, own);
        });
        if (!captioned) faults.push_back(where + "button '" + std::string(w.name) + "' " + Show(own) + " has no caption");
    }
    GUIRuntime_Free(runtime);
    GUIDialog_Free(&dialog);
    return faults;
}

TEST(DemoDialogLayout, EveryDialogReadsCleanlyAtBothScreenSizes)
{
    KitFileList files;
    std::string err;
    ASSERT_EQ(KitDemo_Files(files, "", &err), 0) << err;
    std::vector<std::string> dialogs;
    for (const KitFile &f : files)
        if (Text_EndsWithNoCase(f.path.c_str(), ".gui")) dialogs.push_back(f.path);
    std::sort(dialogs.begin(), dialogs.end());
    // The screens open at least these (a kit that stopped writing them fails here).
    for (const char *wanted : {"data/guis/mainmenu.gui", "data/guis/diplomacy.gui", "data/guis/briefing.gui",
                               "data/guis/gameinformation.gui", "data/guis/selectgame.gui", "data/guis/choosemap.gui"})
        EXPECT_NE(std::find(dialogs.begin(), dialogs.end(), wanted), dialogs.end()) << wanted;

    MountedGame game(files);
    ASSERT_TRUE(game.ok());
    ASSERT_EQ(UI_Init(), 0);
    std::vector<std::string> faults;
    for (const std::string &path : dialogs)
        for (const auto &size : {std::pair{640, 480}, std::pair{1280, 1024}}) {
            std::vector<std::string> found = Faults(path, size.first, size.second);
            faults.insert(faults.end(), found.begin(), found.end());
        }
    UI_Shutdown();
    std::string list;
    for (const std::string &f : faults) list += f + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " layout faults in " << dialogs.size() << " dialogs:\n" << list;
}

}  // namespace
