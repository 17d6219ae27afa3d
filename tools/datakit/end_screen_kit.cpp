/*
 * Builds the dialogs shown when a battle ends and the art they need, and appends them to a file
 * list. One function lays out both outcomes, which differ only in the title, and the victory
 * version is stored once per side under its own file name. The team logos are drawn pixel by pixel
 * as pennants whose width and fill follow from the frame number. Names tie the parts together: the
 * title's font and the widget names in the root help must match what is added here.
 */
#include "datakit/end_screen_kit.h"

#include <cstdlib>

#include "datakit/font.h"
#include "datakit/pcx.h"
#include "datakit/pxa.h"
#include "datakit/textures.h"

namespace {

// The labels refer to these fonts by file name, but only the title's decorative font is added
// here.
constexpr const char *kPlain = "times new roman (100).pxa";
constexpr const char *kBold = "times new roman (100b).pxa";

// A pennant: the colour inside a gold border, with a notch cut into its foot.
KitPxaFrame Pennant(int width, int height, uint8_t fill)
{
    constexpr int kNotch = 4;
    auto inside = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= width || y >= height) return false;
        // Counts the notch's rows from 1 to 4 downwards; 0 or less is the plain body. At width 7
        // the cut takes column 3 in the first row, then 2 to 4, then 1 to 5, and the last row
        // again leaves only columns 0 and 6.
        const int depth = y - (height - kNotch) + 1;
        return depth <= 0 || 5 * std::abs(2 * x + 1 - width) > depth * width;
    };
    KitPxaFrame f = Kit_PxaSolidFrame(width, height, KIT_PAL_TRANSPARENT);
    // A pixel is gold when any of its four neighbours lies outside the shape. Points beyond the
    // picture count as outside, so the border follows the picture's edges as well as the notch.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (inside(x, y))
                f.indices[size_t(y) * width + x] =
                    inside(x - 1, y) && inside(x + 1, y) && inside(x, y - 1) && inside(x, y + 1) ? fill : KIT_PAL_GOLD;
    return f;
}

KitPxaSequence LogoSequence(const std::string &name, int frames)
{
    KitPxaSequence s{name, {}};
    for (int n = 0; n < frames; ++n)
        s.frames.push_back(Pennant(KIT_TEAM_LOGO_BASE_W + n, KIT_TEAM_LOGO_H, KitEndScreen_LogoFill(n, frames)));
    return s;
}

}  // namespace

uint8_t KitEndScreen_LogoFill(int frame, int frames)
{
    // A 12-frame sequence is shifted by two: frames 0 and 1 become -2 and -1 and take the neutral
    // fill, and frame 2 stands for colour 0. In a 10-frame sequence the frame number is the
    // colour.
    const int colour = frame - (frames > 11 ? 2 : 0);
    return colour >= 0 && colour < 10 ? KitTex_TeamIndex(colour) : uint8_t(KIT_TEAM_LOGO_FILL);
}

KitGuiDialog Kit_EndScreenDialog(bool victory)
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 640, 480, "", "");
    d.root.name = "root";
    // Proceed and MainMenu here are the names of the two buttons below; rename them together.
    d.root.help = "Enter#Proceed#Esc#MainMenu";
    d.widgets.push_back(Kit_GuiLabel("Title", 120, 8, 400, 46, victory ? KIT_END_TITLE_VICTORY : KIT_END_TITLE_DEFEAT,
                                     "decorativesm"));
    // The end screen writes who won into this line, or why the battle could
    // not be set up (a sentence naming the map: the panels' whole width).
    d.widgets.push_back(Kit_GuiLabel("Winner", 40, 56, 560, 18, "", kBold));
    // One heading over each column of the rows below.
    const char *columns[] = {"UnitsBuilt", "Kills", "Losses", "Time", "Score"};
    const char *headings[] = {"Built", "Kills", "Losses", "Time", "Score"};
    d.widgets.push_back(Kit_GuiLabel("PlayerHeading", 90, 78, 150, 20, "Player", kBold));
    for (int c = 0; c < 5; ++c)
        d.widgets.push_back(Kit_GuiLabel(std::string(columns[c]) + "Heading", 250 + c * 70, 78, 66, 20, headings[c], kBold));
    for (int n = 0; n < 8; ++n) {
        // Rows are 32 high with a gap of 4: the last starts at 352 and ends at 384, clear of the
        // buttons at 400.
        const int y = 100 + n * 36;
        KitGuiWidget panel = Kit_GuiPanel(40, y, 560, 32, "", "");
        panel.type = 9;
        panel.name = std::to_string(n);
        // The panel goes in before its labels. Label names repeat in all eight rows, so their
        // place after a numbered panel shows which row they belong to.
        d.widgets.push_back(panel);
        d.widgets.push_back(Kit_GuiLabel("Logo", 48, y, 32, 32, ""));
        d.widgets.push_back(Kit_GuiLabel("PlayerName", 90, y, 150, 32, "", kPlain, 1));
        for (int c = 0; c < 5; ++c) d.widgets.push_back(Kit_GuiLabel(columns[c], 250 + c * 70, y, 66, 32, ""));
    }
    KitGuiWidget proceed = Kit_GuiButton("Proceed", 140, 400, 100, 24, "dialogs", "Button", "Go on");
    proceed.sound = "button1";
    KitGuiWidget menu = Kit_GuiButton("MainMenu", 400, 400, 100, 24, "dialogs", "Button", "Back to the main menu");
    menu.sound = "button2";
    d.widgets.push_back(proceed);
    d.widgets.push_back(menu);
    // Captions are separate labels with the buttons' exact rectangles, so move each pair together.
    d.widgets.push_back(Kit_GuiLabel("ProceedCaption", 140, 400, 100, 24, "Proceed", kBold));
    d.widgets.push_back(Kit_GuiLabel("MainMenuCaption", 400, 400, 100, 24, "Main menu", kBold));
    d.widgets.push_back(Kit_GuiLabel("HelpText", 120, 440, 400, 24, "", kPlain));
    return d;
}

void KitEndScreen_AddTeamLogos(KitFileList &files)
{
    files.push_back({"data/anims/teamlogos.pxa",
                     Kit_WritePxa({LogoSequence("SLVteam", 10), LogoSequence("SELteam", 10), LogoSequence("GVDteam", 12),
                                   LogoSequence("OBRteam", 10), LogoSequence("IXTteam", 10)})});
    // The pennants hold indices into the default palette, so that palette is stored beside them.
    files.push_back({"data/anims/teamlogos.pcx", Kit_WritePcxPalette(Kit_DefaultPalette())});
}

void KitDemo_AddEndScreen(KitFileList &files, const std::string &)
{
    for (const std::string &side : KitEndScreen_Sides())
        files.push_back({"data/guis/victory" + side + ".gui", Kit_WriteGui(Kit_EndScreenDialog(true))});
    files.push_back({"data/guis/defeat.gui", Kit_WriteGui(Kit_EndScreenDialog(false))});
    KitEndScreen_AddTeamLogos(files);
    KitFontDesc decorative;
    decorative.scale = 3;
    decorative.ink = KIT_PAL_GOLD;
    // This path's last part must stay the font name the Title label asks for.
    Kit_AddFont(files, "data/fonts/decorativesm", decorative);
}
