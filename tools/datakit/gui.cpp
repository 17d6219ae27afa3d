/*
 * Turns dialog descriptions into the space-separated text tokens of a .gui file, and offers
 * builders that fill in common widgets. Text grows from the bottom up: string tokens go into a
 * widget's text, the widgets' texts are joined behind the root's, and the result becomes bytes.
 * Nothing labels a value, so its place in the order is its meaning, and one token more or less
 * shifts all that follow. The builders return plain values that a caller may still change before
 * writing.
 */
#include "datakit/gui.h"

#include "datakit/qar_writer.h"
#include "gui/dialog.h"

// The length counts bytes, not characters, and lets the text hold spaces without quoting: "Toggle"
// becomes "6 Toggle".
std::string Kit_GuiString(const std::string &text)
{
    if (text.empty())
        return "0";
    return std::to_string(text.size()) + " " + text;
}

namespace {

void Numbers(std::string &out, int count)
{
    for (int i = 0; i < count; i++)
        out += " 0";
}

void Token(std::string &out, const std::string &token)
{
    out += ' ';
    out += token;
}

}  // namespace

std::string Kit_GuiWidgetText(const KitGuiWidget &w)
{
    std::string out = std::to_string(w.type) + " " + std::to_string(w.version);
    if (w.type == GUI_TYPE_VERSIONED) {
        // The numbers at the front grow with the version: none up to 1, one for 2, two from 3 on.
        // Version 3 thus gets 2 zeros, an empty string and 21 zeros.
        Numbers(out, w.version >= 3 ? 2 : w.version == 2 ? 1 : 0);
        Token(out, "0");
        Numbers(out, 21);
    } else {
        Numbers(out, GUIDialog_TypeNumberCount(w.type));
    }
    out += "\n ";
    // The fixed 0 is position 0 and x to active take 1 to 6, which is where the position numbers
    // in the comments below start from.
    out += "0 " + std::to_string(w.x) + " " + std::to_string(w.y) + " " + std::to_string(w.w) + " " +
           std::to_string(w.h) + " " + (w.active ? "1" : "0");
    Numbers(out, 9);         // 7 to 15
    Token(out, "0 0 0");     // 16, 17: two empty strings, 18
    Token(out, Kit_GuiString(w.font));
    Token(out, Kit_GuiString(w.name));
    Numbers(out, 2);
    // A sound travels in a sound record, which needs a frame record; an
    // empty frame record carries it when there are no frames.
    size_t records = w.frames.size();
    if (records == 0 && !w.sound.empty())
        records = 1;
    out += "\n " + std::to_string(records);
    for (size_t i = 0; i < records; i++) {
        if (i < w.frames.size()) {
            const KitGuiFrame &f = w.frames[i];
            out += " 0 " + Kit_GuiString(f.art) + " " + Kit_GuiString(f.sequence) + " " +
                   std::to_string(f.frameIndex) + " 0";
        } else {
            // Five zeros stand for a frame's five fields, two of them empty strings, so the token
            // count stays the same.
            out += " 0 0 0 0 0";
        }
    }
    // Empty text is a lone 0, and textFlags is dropped with it.
    if (w.text.empty()) {
        out += "\n 0";
    } else {
        out += "\n 1 0 " + std::to_string(w.textFlags) + " " + Kit_GuiString(w.text);
    }
    out += " 0";  // 25
    // Must run over the same count as the frame records, since that count is written only once.
    // With three frames the first record carries the sound and two empty strings follow.
    for (size_t i = 0; i < records; i++)
        out += " 0 " + (i == 0 ? Kit_GuiString(w.sound) : std::string("0"));
    Numbers(out, 2);
    Token(out, Kit_GuiString(w.help));
    out += " 0\n";
    return out;
}

std::string Kit_GuiText(const KitGuiDialog &dialog)
{
    std::string out = Kit_GuiWidgetText(dialog.root);
    for (const KitGuiWidget &w : dialog.widgets)
        out += Kit_GuiWidgetText(w);
    return out;
}

std::vector<uint8_t> Kit_WriteGui(const KitGuiDialog &dialog)
{
    return Kit_Bytes(Kit_GuiText(dialog));
}

KitGuiWidget Kit_GuiPanel(int x, int y, int w, int h, const std::string &art, const std::string &sequence)
{
    KitGuiWidget panel;
    panel.type = 1;
    panel.x = x, panel.y = y, panel.w = w, panel.h = h;
    // Without art the panel has no frames at all, and the sequence is ignored.
    if (!art.empty())
        panel.frames.push_back({art, sequence, 0});
    return panel;
}

KitGuiWidget Kit_GuiButton(const std::string &name, int x, int y, int w, int h, const std::string &art,
                           const std::string &sequence, const std::string &help)
{
    KitGuiWidget button;
    button.type = 4;
    button.name = name;
    button.x = x, button.y = y, button.w = w, button.h = h;
    button.help = help;
    if (!art.empty())
        for (int i = 0; i < 3; i++)
            button.frames.push_back({art, sequence, i});
    return button;
}

KitGuiWidget Kit_GuiMenuButton(const std::string &art, const std::string &name, int x, int y, int w, int h,
                               const std::string &help, const char *sequence)
{
    KitGuiWidget b = Kit_GuiButton(name, x, y, w, h, art, sequence ? sequence : (w >= 60 ? "Wide" : "Small"), help);
    b.sound = "button1";
    return b;
}

KitGuiWidget Kit_GuiToggle(const std::string &name, int x, int y, const std::string &art, const std::string &help)
{
    KitGuiWidget t;
    t.type = 5;
    t.name = name;
    t.x = x, t.y = y, t.w = 16, t.h = 16;
    t.help = help;
    for (int i = 0; i < 5; ++i) t.frames.push_back({art, "Toggle", i});
    return t;
}

KitGuiWidget Kit_GuiLabel(const std::string &name, int x, int y, int w, int h, const std::string &text,
                          const std::string &font, int textFlags)
{
    KitGuiWidget label;
    label.type = 19;
    label.name = name;
    label.x = x, label.y = y, label.w = w, label.h = h;
    label.text = text;
    label.font = font;
    label.textFlags = textFlags;
    return label;
}

KitPxaFrame Kit_GuiBoxFrame(int width, int height, uint8_t fill, uint8_t border, int borderWidth)
{
    KitPxaFrame frame = Kit_PxaSolidFrame(width, height, fill);
    // Repaints the outer borderWidth pixels on each side: at width 16 and border 1, columns 0 and
    // 15. A border of half the size or more leaves no fill.
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (x < borderWidth || y < borderWidth || x >= width - borderWidth || y >= height - borderWidth)
                frame.indices[size_t(y) * width + x] = border;
    return frame;
}
