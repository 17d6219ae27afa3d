// What a screen's frame drew as text, caught from the font's drawing (the
// runtime's labels and every line a screen draws itself), and the layout
// faults a player would see in it: two texts over each other, a text
// leaving the screen or the dialog's panel, a text running out of the
// widget it sits in, and a caption cut by its button's border.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/font.h"
#include "gui/dialog.h"
#include "gui/runtime.h"

namespace drawntext {

struct Box {
    int64_t x = 0, y = 0, w = 0, h = 0;
};

inline std::string Show(const Box &b)
{
    return "(" + std::to_string(b.x) + ", " + std::to_string(b.y) + ", " + std::to_string(b.w) + " x " +
           std::to_string(b.h) + ")";
}

inline bool Overlap(const Box &a, const Box &b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

inline bool Inside(const Box &in, const Box &out)
{
    return in.x >= out.x && in.y >= out.y && in.x + in.w <= out.x + out.w && in.y + in.h <= out.y + out.h;
}

struct Drawn {
    std::string text;
    Box ink;  // the pen's width, the ink's rows
};

// Records every line drawn while it lives.
class Recorder {
public:
    Recorder() { Font_SetDrawRecorder(&Recorder::Take, this); }
    ~Recorder() { Font_SetDrawRecorder(nullptr, nullptr); }
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;
    void Clear() { lines.clear(); }
    // The first line of exactly that text, or null.
    const Drawn *Find(const std::string &text) const
    {
        for (const Drawn &d : lines)
            if (d.text == text) return &d;
        return nullptr;
    }
    // Every line drawn, joined with blanks (the message box wraps its text
    // at blanks, so a sentence it shows reads whole here).
    std::string Joined() const
    {
        std::string all;
        for (const Drawn &d : lines) all += d.text + " ";
        return all;
    }
    std::vector<Drawn> lines;

private:
    static void Take(void *user, const char *line, int length, int x, int y, int w, int h)
    {
        static_cast<Recorder *>(user)->lines.push_back({std::string(line, size_t(length)), {x, y, w, h}});
    }
};

// A widget's rectangle where the runtime places it.
inline Box WidgetBox(GUIRuntime *rt, int index)
{
    const GUIWidget *w = GUIRuntime_GetWidget(rt, index);
    return {int64_t(rt->originX) + w->x, int64_t(rt->originY) + w->y, w->w, w->h};
}

// The panel a dialog's root draws: its image at the image's size (a root
// image of a few pixels is a mark, as the battle screen's is, and the
// root's own rectangle is the panel).
inline Box PanelOf(const GUIRuntime *rt)
{
    const GUIWidget &r = rt->dialog->root;
    Box panel{int64_t(rt->originX) + r.x, int64_t(rt->originY) + r.y, r.w, r.h};
    if (const GUIWidgetState &root = rt->rootState; root.pixels[0] && root.frameW[0] >= 32 && root.frameH[0] >= 32)
        panel = {panel.x - root.offsetX[0], panel.y - root.offsetY[0], root.frameW[0], root.frameH[0]};
    return panel;
}

// The smallest shown widget of the dialog under the middle of a text: the
// box the text is drawn in.
inline int BoxOf(GUIRuntime *rt, const Box &ink)
{
    const Box mid{ink.x + ink.w / 2, ink.y + ink.h / 2, 0, 0};
    int best = -1;
    int64_t bestArea = 0;
    const int n = rt ? GUIRuntime_WidgetCount(rt) : 0;
    for (int i = 0; i < n; ++i) {
        if (GUIRuntime_IsHidden(rt, i)) continue;
        const Box b = WidgetBox(rt, i);
        if (b.w <= 0 || b.h <= 0 || !Inside(mid, b)) continue;
        if (best < 0 || b.w * b.h < bestArea) best = i, bestArea = b.w * b.h;
    }
    return best;
}

// The name of the framed button a text sits on whose border cuts it (the
// text reaches within a border's width of the picture's left or right
// edge), or empty. A letter on the border line reads as cut.
inline std::string CutByBorder(GUIRuntime *rt, const Box &ink)
{
    constexpr int kBorder = 3;
    const Box mid{ink.x + ink.w / 2, ink.y + ink.h / 2, 0, 0};
    const int n = rt ? GUIRuntime_WidgetCount(rt) : 0;
    for (int i = 0; i < n; ++i) {
        const GUIWidget *w = GUIRuntime_GetWidget(rt, i);
        GUIRect frame{};
        if (w->type != GUI_TYPE_BUTTON || GUIRuntime_IsHidden(rt, i) || GUIRuntime_GetFrameRect(rt, i, &frame) != 0)
            continue;
        const Box art{frame.x, frame.y, frame.w, frame.h};
        if (art.w <= 2 * kBorder || !Inside(mid, art)) continue;
        if (ink.x < art.x + kBorder || ink.x + ink.w > art.x + art.w - kBorder) return w->name;
    }
    return {};
}

// The faults of one frame's texts, one line each, named by where. The
// panel is skipped when it is empty; the runtime, when given, gives each
// text its box (a text may reach past a short box up and down, where the
// other texts and the panel are checked, but not across it).
inline std::vector<std::string> Faults(const std::string &where, const std::vector<Drawn> &texts,
                                       GUIRuntime *rt, const Box &panel, const Box &screen)
{
    std::vector<std::string> faults;
    auto name = [](const Drawn &d) { return "\"" + d.text + "\" " + Show(d.ink); };
    for (size_t a = 0; a < texts.size(); ++a) {
        const Drawn &d = texts[a];
        if (!Inside(d.ink, screen)) faults.push_back(where + name(d) + " leaves the screen " + Show(screen));
        if (panel.w > 0 && panel.h > 0 && !Inside(d.ink, panel))
            faults.push_back(where + name(d) + " leaves the panel " + Show(panel));
        if (const int box = BoxOf(rt, d.ink); box >= 0) {
            const Box b = WidgetBox(rt, box);
            if (d.ink.x < b.x || d.ink.x + d.ink.w > b.x + b.w)
                faults.push_back(where + name(d) + " leaves its box '" + GUIRuntime_GetWidget(rt, box)->name + "' " +
                                 Show(b));
        }
        if (const std::string cut = CutByBorder(rt, d.ink); !cut.empty())
            faults.push_back(where + name(d) + " is cut by the border of '" + cut + "'");
        for (size_t b = a + 1; b < texts.size(); ++b)
            if (Overlap(d.ink, texts[b].ink))
                faults.push_back(where + name(d) + " and " + name(texts[b]) + " overlap");
    }
    return faults;
}

inline std::string List(const std::vector<std::string> &faults)
{
    std::string out;
    for (const std::string &f : faults) out += f + "\n";
    return out;
}

}  // namespace drawntext
