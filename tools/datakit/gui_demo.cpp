/*
 * Builds the demo's menu and message boxes, draws the art they use and appends both to the
 * caller's file list, along with the English texts. Dialogs and art are tied only by names and
 * sizes: a widget names a sequence, and the art step has to write one of that name, drawn at the
 * size the dialog gives. Changing a panel or button therefore means changing both places. Sizes
 * and positions are plain numbers, and nothing checks that they agree.
 */
#include "datakit/gui_demo.h"
#include "datakit/main_menu_kit.h"

#include <utility>

#include "datakit/end_screen_kit.h"
#include "datakit/hud_pictures.h"
#include "datakit/pcx.h"
#include "datakit/translate.h"

namespace {

// The base name of the .pxa and .pcx files that Kit_AddDialogArt writes under data/anims; renaming
// one means renaming the others.
constexpr const char *kArt = "dialogs";
constexpr const char *kPlain = "times new roman (100).pxa";
constexpr const char *kBold = "times new roman (100b).pxa";
constexpr const char *kHeading = "lombardic (cd).pxa";

// A button with its caption drawn over it (labels are not clickable, so
// clicks reach the button underneath).
void AddButton(KitGuiDialog &d, const std::string &name, int x, int y, const std::string &caption,
               const std::string &help, int width = 100)
{
    // The art has one sequence per button width.
    d.widgets.push_back(Kit_GuiMenuButton(kArt, name, x, y, width, 24, help, width == 100 ? "Button" : "MenuButton"));
    // The suffix keeps the two names apart, as in "Ok" and "OkCaption". Any width but 100 takes
    // the "MenuButton" art, which is drawn 120 wide, so those two widths are the ones that fit.
    d.widgets.push_back(Kit_GuiLabel(name + "Caption", x, y, width, 24, caption, kBold));
}

// The common base of the message boxes. The empty message label ends at y 106, which leaves room
// for buttons at 118 to 142 and the help line at 150 within the panel's 180.
KitGuiDialog BoxDialog()
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 320, 180, kArt, "Panel");
    d.widgets.push_back(Kit_GuiLabel("Message", 20, 16, 280, 90, "", kPlain));
    return d;
}

}  // namespace

KitGuiDialog Kit_DemoMainMenuDialog()
{
    KitGuiDialog d;
    // Centred on a 640 x 480 screen: 120 + 400 + 120 and 60 + 360 + 60. The widgets below count
    // from the same origin as the panel, not from its corner, so the title's x of 120 is the
    // panel's left edge and the buttons at 260, 120 wide, are centred on 320.
    d.root = Kit_GuiPanel(120, 60, 400, 360, kArt, "MenuPanel");
    d.widgets.push_back(Kit_GuiLabel("Title", 120, 80, 400, 40, "Velgard Realms", kHeading));
    AddButton(d, "Skirmish", 260, 140, "Skirmish", "Battle against computer players", 120);
    AddButton(d, "Campaign", 260, 180, "Campaign", "Play the campaign missions", 120);
    AddButton(d, "Multiplayer", 260, 220, "Multiplayer", "Join a battle over the relay server", 120);
    AddButton(d, "Options", 260, 260, "Options", "Sound, display and game settings", 120);
    AddButton(d, "Exit", 260, 320, "Exit", "Leave the game", 120);
    d.widgets.push_back(Kit_GuiLabel("HelpText", 140, 380, 360, 24, "", kPlain));
    return d;
}

KitGuiDialog Kit_DemoOkDialog()
{
    KitGuiDialog d = BoxDialog();
    // Centred in the 320 wide panel, with 110 pixels on either side of the 100 wide button.
    AddButton(d, "Ok", 110, 118, "OK", "Close this message");
    d.widgets.push_back(Kit_GuiLabel("HelpText", 20, 150, 280, 20, "", kPlain));
    return d;
}

KitGuiDialog Kit_DemoYesNoDialog()
{
    KitGuiDialog d = BoxDialog();
    // The pair covers 45 to 145 and 175 to 275, which leaves equal margins of 45 and a gap of 30.
    AddButton(d, "Yes", 45, 118, "Yes", "Agree");
    AddButton(d, "No", 175, 118, "No", "Decline");
    d.widgets.push_back(Kit_GuiLabel("HelpText", 20, 150, 280, 20, "", kPlain));
    return d;
}

namespace {

// The sizes of the campaign's and the battle menus' dialogs.
constexpr int kPanelSizes[][2] = {{320, 280}, {480, 220}, {480, 360}, {200, 320}, {200, 160}, {640, 480}};

}  // namespace

std::string Kit_DialogPanel(int w, int h)
{
    // Gives a name such as "Panel480x220" without checking it. Only sizes listed in kPanelSizes
    // are drawn, so a dialog of a new size needs an entry there first.
    return "Panel" + std::to_string(w) + "x" + std::to_string(h);
}

void Kit_AddDialogArt(KitFileList &files)
{
    // These two match the roots of BoxDialog and of the main menu in name and size.
    KitPxaSequence panel{"Panel", {Kit_GuiBoxFrame(320, 180, KIT_PAL_DARK, KIT_PAL_GOLD, 2)}};
    KitPxaSequence menu{"MenuPanel", {Kit_GuiBoxFrame(400, 360, KIT_PAL_DARK, KIT_PAL_GOLD, 3)}};
    // Frame 0 idle, 1 pressed, 2 normal (what a 3-frame button shows).
    auto buttonArt = [](const char *name, int width) {
        return KitPxaSequence{name,
                              {Kit_GuiBoxFrame(width, 24, 232 + 4, KIT_PAL_GOLD),
                               Kit_GuiBoxFrame(width, 24, 16 + 52, KIT_PAL_CREAM),
                               Kit_GuiBoxFrame(width, 24, 16 + 9, KIT_PAL_GOLD)}};
    };
    // The widths 100 and 120 are the ones AddButton chooses between, and the names must match its
    // choice.
    std::vector<KitPxaSequence> seqs = {panel, menu, buttonArt("Button", 100), buttonArt("MenuButton", 120)};
    // Scroll arrows and knobs.
    seqs.push_back({"Small",
                    {Kit_GuiBoxFrame(16, 16, 232 + 4, KIT_PAL_GOLD), Kit_GuiBoxFrame(16, 16, 16 + 52, KIT_PAL_CREAM),
                     Kit_GuiBoxFrame(16, 16, 16 + 9, KIT_PAL_GOLD)}});
    // The small scroll buttons with their arrows, and the game information
    // page's scroll bar.
    for (const auto &[name, glyph] :
         {std::pair<const char *, const KitGlyph *>{KIT_DIALOG_UP, &KitGlyph_Up()}, {KIT_DIALOG_DOWN, &KitGlyph_Down()}})
        seqs.push_back({name,
                        {KitGlyph_BoxFrame(*glyph, 16, 16, 232 + 4, KIT_PAL_GOLD, KIT_PAL_CREAM),
                         KitGlyph_BoxFrame(*glyph, 16, 16, 16 + 52, KIT_PAL_CREAM, KIT_PAL_WHITE),
                         KitGlyph_BoxFrame(*glyph, 16, 16, 16 + 9, KIT_PAL_GOLD, KIT_PAL_CREAM)}});
    for (KitPxaSequence &art : KitGlyph_ScrollArt(16, 204, 16, 20)) seqs.push_back(std::move(art));
    // Uses the same naming function as the dialogs, so name and picture size cannot drift apart.
    for (const auto &size : kPanelSizes)
        seqs.push_back({Kit_DialogPanel(size[0], size[1]),
                        {Kit_GuiBoxFrame(size[0], size[1], KIT_PAL_DARK, KIT_PAL_GOLD, 2)}});
    // The sequences are packed into one file here, so a new one has to be added to the list before
    // this line.
    files.push_back({"data/anims/dialogs.pxa", Kit_WritePxa(seqs)});
    files.push_back({"data/anims/dialogs.pcx", Kit_WritePcxPalette(Kit_DefaultPalette())});
}

void KitDemo_AddDialogs(KitFileList &files, const std::string &gameDir)
{
    (void)gameDir;  // everything goes into the archive
    Kit_AddDialogArt(files);
    KitMenu_AddArt(files);
    // The path comes from the header's constant, while the two boxes below have theirs written
    // out.
    files.push_back({KIT_DEMO_MAIN_MENU_GUI, Kit_WriteGui(Kit_DemoMainMenuDialog())});
    files.push_back({"data/guis/ok.gui", Kit_WriteGui(Kit_DemoOkDialog())});
    files.push_back({"data/guis/yesno.gui", Kit_WriteGui(Kit_DemoYesNoDialog())});
    files.push_back({"english/translate/messages.kvt",
                     Kit_WriteTranslations({{"QUIT_CONFIRM", "Leave Velgard Realms?"},
                                            {"NO_SAVED_GAMES", "There are no saved games."},
                                            {"NEED_EXPANSION_TO_PLAY", "This battle needs the expansion."},
                                            {"YOU_MUST_ENTER_A_GAME_NAME", "Enter a name for the saved game."},
                                            {"ENTER_VALID_FILENAME", "That name cannot be used for a file."},
                                            {"TRANSPORT_CARRYING_HELPTEXT", "Carrying"},
                                            {"CRYSTALBALL_VETHRITE_MESSAGE", "Vethrite"},
                                            {"UNIT_COST_HELPTEXT", "Cost"},
                                            {"SKIRMISH_BATTLE_ROOM", KIT_SKIRMISH_BATTLE_ROOM}})});
}
