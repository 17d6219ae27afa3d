// Kit writer for .gui dialog files: a root panel and a flat list of widgets,
// written as the engine's reader expects them. Everything the reader skips is
// written as zeros and empty strings.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct KitGuiFrame {
    std::string art;       // PXA file under data/anims (with or without ".pxa")
    std::string sequence;
    int frameIndex = 0;
};

struct KitGuiWidget {
    int type = 1;
    int version = 0;  // only type 21 reads it
    int x = 0, y = 0, w = 0, h = 0;
    bool active = true;
    std::string name;
    std::string font;
    std::string text;
    int textFlags = 0;
    std::string help;
    std::string sound;
    std::vector<KitGuiFrame> frames;
};

struct KitGuiDialog {
    KitGuiWidget root;
    std::vector<KitGuiWidget> widgets;
};

// A string token: its length, one space and the bytes ("0" when empty).
std::string Kit_GuiString(const std::string &text);
// One widget's tokens, ending with a line break.
std::string Kit_GuiWidgetText(const KitGuiWidget &widget);
std::string Kit_GuiText(const KitGuiDialog &dialog);
std::vector<uint8_t> Kit_WriteGui(const KitGuiDialog &dialog);

// Shorthands for fixtures.
KitGuiWidget Kit_GuiPanel(int x, int y, int w, int h, const std::string &art, const std::string &sequence);
KitGuiWidget Kit_GuiButton(const std::string &name, int x, int y, int w, int h, const std::string &art,
                           const std::string &sequence, const std::string &help = "");
// A front-end button of the art's "Wide" sequence (60 pixels wide or more)
// or "Small" one, unless a sequence is named, that clicks with "button1".
KitGuiWidget Kit_GuiMenuButton(const std::string &art, const std::string &name, int x, int y, int w, int h,
                               const std::string &help = "", const char *sequence = nullptr);
KitGuiWidget Kit_GuiLabel(const std::string &name, int x, int y, int w, int h, const std::string &text,
                          const std::string &font = "times new roman (100).pxa", int textFlags = 0);
// A 16x16 check box drawn from the art's five-frame "Toggle" sequence: 3
// shows off, 4 shows on, 0 disabled.
KitGuiWidget Kit_GuiToggle(const std::string &name, int x, int y, const std::string &art, const std::string &help);

#include "datakit/pxa.h"

// A filled rectangle frame with a border, for panels and buttons.
KitPxaFrame Kit_GuiBoxFrame(int width, int height, uint8_t fill, uint8_t border, int borderWidth = 1);
