/*
 * Makes the pictures and dialogs of the options, key and save/load screens and appends them to a
 * file list as finished archive entries. KitDemo_AddFrontEnd calls KitFront_Add, which first has
 * AddArt write the picture files and then turns each dialog builder's result into a .gui file.
 * Dialogs and art meet only through names: a widget names its art file and sequence, and AddArt
 * must write a sequence of that name. Track and thumb names are made from their sizes, so a size
 * changed in a dialog must change in AddArt too.
 */
#include "datakit/frontend_kit.h"

#include <array>
#include <utility>

#include "datakit/hud_pictures.h"
#include "datakit/pcx.h"
#include "datakit/pxa.h"

namespace {

constexpr const char *kArt = "frontart";
constexpr const char *kPlain = "times new roman (100).pxa";
constexpr const char *kBold = "times new roman (100b).pxa";
// The small buttons' sequences with a sign on them.
constexpr const char *kMinus = "Minus", *kPlus = "Plus", *kUp = "Up", *kDown = "Down";
// The browser's list and its scroll bar: the track between the two buttons.
constexpr int kListX = 20, kListY = 40, kListW = 200, kListH = 114, kTrackH = kListH - 32;

// The Key Binds screen's reset button (frames as the scroll pieces': the
// screen takes 2 up and 1 held), with its caption: the screen draws it from
// its 8th row down, so "Reset" (letters twice the quad font's size) stands
// in the middle of the rows below.
KitPxaSequence ResetButton()
{
    // The caption is centred in the 40 rows that show, not in all 47. For letters 7 cells high,
    // top is 7 + (40 - 14) / 2 = 20.
    constexpr int kW = 61, kH = 47, kHiddenRows = 7, kScale = 2;
    int textW = 0, textH = 0;
    // One flag per cell, row after row, textW cells to a row. The drawing loop below does not
    // clip, so at twice the size the text may be at most 30 cells wide to fit the 61 pixels.
    const std::vector<bool> letters = KitText_QuadMask("Reset", &textW, &textH);
    auto frame = [&](uint8_t fill, uint8_t ink) {
        KitPxaFrame f = Kit_GuiBoxFrame(kW, kH, fill, KIT_PAL_GOLD);
        const int left = (kW - kScale * textW) / 2, top = kHiddenRows + (kH - kHiddenRows - kScale * textH) / 2;
        // Dividing by kScale makes each cell of the mask a block of 2 x 2 pixels.
        for (int y = 0; y < kScale * textH; ++y)
            for (int x = 0; x < kScale * textW; ++x)
                if (letters[size_t(y / kScale) * textW + x / kScale]) f.indices[size_t(top + y) * kW + left + x] = ink;
        return f;
    };
    return {"DeleteButton",
            {frame(KIT_PAL_RED, KIT_PAL_WHITE), frame(KIT_PAL_CREAM, KIT_PAL_DARK), frame(KIT_PAL_RED, KIT_PAL_WHITE)}};
}

// Ties a button to the shared front end art. Without a sequence the null pointer is passed on, and
// Kit_GuiMenuButton settles the look.
KitGuiWidget Button(const std::string &name, int x, int y, int w, int h, const std::string &help,
                    const char *sequence = nullptr)
{
    return Kit_GuiMenuButton(kArt, name, x, y, w, h, help, sequence);
}

// A button with its caption centred over it, clear of the border (labels
// take no clicks). The key screen
// hides every widget not named Ok or Cancel, so there the caption label
// shares its button's name (lookups find the button, listed first).
void Captioned(KitGuiDialog &d, const std::string &name, int x, int y, const std::string &caption,
               const std::string &help, bool sameName = false)
{
    d.widgets.push_back(Button(name, x, y, 100, 24, help));
    // A label 16 high, set 4 down, leaves 4 rows free above and below it on the button's 24.
    d.widgets.push_back(Kit_GuiLabel(sameName ? name : name + "Caption", x, y + 4, 100, 16, caption, kBold));
}

// A slider track of kind 12 with its name above it and its knob and step
// buttons; the knob is listed last so that it draws on top and is the last
// "sbutton".
void Slider(KitGuiDialog &d, const std::string &name, const std::string &valueName, int x, int y, const std::string &help)
{
    // The name spans the whole control, from the left edge of the "Less" button at x - 20 to the
    // right edge of the "More" button at x + 220, hence 240 wide. The button and knob names below
    // are fixed, so two sliders in one dialog would share them.
    d.widgets.push_back(Kit_GuiLabel(name + "Text", x - 20, y - 24, 240, 16, help, kPlain, 1));
    // The sequence is found by size, so 200 x 12 here and 12 x 16 for the knob must stay the same
    // as the entry in AddArt's scroll art list.
    KitGuiWidget track = Button(name, x, y, 200, 12, help, KitGlyph_TrackSequence(200, 12).c_str());
    track.type = 12;
    d.widgets.push_back(track);
    // At 16 high, the step buttons and the knob stand out 2 pixels above and below the 12-high
    // track. The buttons keep 4 pixels clear of its ends.
    d.widgets.push_back(Button("decbutton", x - 20, y - 2, 16, 16, "Less", kMinus));
    d.widgets.push_back(Button("incbutton", x + 204, y - 2, 16, 16, "More", kPlus));
    d.widgets.push_back(Kit_GuiLabel(valueName, x + 226, y - 2, 90, 16, "", kPlain));
    d.widgets.push_back(Button("sbutton", x, y - 2, 12, 16, "", KitGlyph_ThumbSequence(12, 16).c_str()));
}

// The text gets its own name, name + "Text", so a lookup of the plain name finds the toggle. The
// toggle's picture is 16 wide, which leaves 8 pixels before the text at x + 24.
void Labelled(KitGuiDialog &d, const std::string &name, int x, int y, const std::string &text, const std::string &help)
{
    // From the left, beside its box.
    d.widgets.push_back(Kit_GuiLabel(name + "Text", x + 24, y, 200, 16, text, kPlain, 1));
    d.widgets.push_back(Kit_GuiToggle(name, x, y, kArt, help));
}

// The width alone picks the background: 420 gets "Frame", drawn at 420 x 400, and any other width
// gets "Page", drawn at 400 x 220. A panel of a third size would need a picture of its own.
KitGuiDialog Panel(int w, int h)
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, w, h, kArt, w == 420 ? "Frame" : "Page");
    return d;
}

// Appends three animation files, each with a palette file of the same base name. The sequence
// names are what the widgets look up, so they have to match the constants and names used by the
// dialog builders.
void AddArt(KitFileList &files)
{
    auto box = [](const char *name, int w, int h, uint8_t fill) {
        return KitPxaSequence{name,
                              {Kit_GuiBoxFrame(w, h, KIT_PAL_DARK, KIT_PAL_GOLD), Kit_GuiBoxFrame(w, h, 68, KIT_PAL_CREAM),
                               Kit_GuiBoxFrame(w, h, fill, KIT_PAL_GOLD)}};
    };
    // The green picture is at index 4, as in "CheckBox" below. Frames 2 and 3 look alike, but
    // dropping one would move the green one to index 3.
    KitPxaSequence toggle{"Toggle",
                          {Kit_GuiBoxFrame(16, 16, 232 + 8, KIT_PAL_DARK), Kit_GuiBoxFrame(16, 16, 68, KIT_PAL_GOLD),
                           Kit_GuiBoxFrame(16, 16, KIT_PAL_DARK, KIT_PAL_GOLD),
                           Kit_GuiBoxFrame(16, 16, KIT_PAL_DARK, KIT_PAL_GOLD),
                           Kit_GuiBoxFrame(16, 16, KIT_PAL_GREEN, KIT_PAL_GOLD, 3)}};
    std::vector<KitPxaSequence> seqs = {
        KitPxaSequence{"Frame", {Kit_GuiBoxFrame(420, 400, 16 + 2, KIT_PAL_GOLD, 2)}},
        KitPxaSequence{"Page", {Kit_GuiBoxFrame(400, 220, 16 + 1, KIT_PAL_CREAM, 1)}},
        box("Wide", 100, 24, 25),
        box("Small", 16, 16, 25),
        toggle,
    };
    // The step buttons use the same three fills as the plain boxes, with the sign drawn on top.
    // The names are the constants that Slider and the browser pass to Button.
    for (const auto &[name, glyph] : {std::pair<const char *, const KitGlyph *>{kMinus, &KitGlyph_Minus()},
                                      {kPlus, &KitGlyph_Plus()},
                                      {kUp, &KitGlyph_Up()},
                                      {kDown, &KitGlyph_Down()}})
        seqs.push_back({name,
                        {KitGlyph_BoxFrame(*glyph, 16, 16, KIT_PAL_DARK, KIT_PAL_GOLD, KIT_PAL_CREAM),
                         KitGlyph_BoxFrame(*glyph, 16, 16, 68, KIT_PAL_CREAM, KIT_PAL_WHITE),
                         KitGlyph_BoxFrame(*glyph, 16, 16, 25, KIT_PAL_GOLD, KIT_PAL_CREAM)}});
    // The option pages' sliders and the browser's scroll bar.
    for (const auto &[trackW, trackH, thumbW, thumbH] : {std::array<int, 4>{200, 12, 12, 16}, {16, kTrackH, 16, 20}})
        for (KitPxaSequence &art : KitGlyph_ScrollArt(trackW, trackH, thumbW, thumbH)) seqs.push_back(std::move(art));
    // The file is written from the whole list at once, so every sequence must have been added to
    // it by now.
    files.push_back({"data/anims/frontart.pxa", Kit_WritePxa(seqs)});
    files.push_back({"data/anims/frontart.pcx", Kit_WritePcxPalette(Kit_DefaultPalette())});

    // Scroll bar pieces (three frames where the screens take frame 2 and 1),
    // radio buttons and check boxes.
    auto three = [](const char *name, int w, int h, uint8_t fill) {
        return KitPxaSequence{name,
                              {Kit_GuiBoxFrame(w, h, fill, KIT_PAL_GOLD), Kit_GuiBoxFrame(w, h, KIT_PAL_CREAM, KIT_PAL_GOLD),
                               Kit_GuiBoxFrame(w, h, fill, KIT_PAL_GOLD)}};
    };
    // The second frame has fill and border in the same gold, so a chosen button shows as a solid
    // block.
    KitPxaSequence radio{"RadioButton", {Kit_GuiBoxFrame(14, 14, KIT_PAL_DARK, KIT_PAL_GOLD),
                                         Kit_GuiBoxFrame(14, 14, KIT_PAL_GOLD, KIT_PAL_GOLD)}};
    KitPxaSequence check{"CheckBox", {Kit_GuiBoxFrame(14, 14, KIT_PAL_DARK, KIT_PAL_GOLD),
                                      Kit_GuiBoxFrame(14, 14, KIT_PAL_DARK, KIT_PAL_GOLD),
                                      Kit_GuiBoxFrame(14, 14, KIT_PAL_DARK, KIT_PAL_GOLD),
                                      Kit_GuiBoxFrame(14, 14, KIT_PAL_DARK, KIT_PAL_GOLD),
                                      Kit_GuiBoxFrame(14, 14, KIT_PAL_GREEN, KIT_PAL_GOLD, 3)}};
    // The scroll buttons carry the lists' arrows, in the small buttons' looks:
    // "ScrollInc" goes up the list, "ScrollDec" down.
    auto arrow = [](const char *name, const KitGlyph &glyph) {
        return KitPxaSequence{name,
                              {KitGlyph_BoxFrame(glyph, 24, 21, KIT_PAL_DARK, KIT_PAL_GOLD, KIT_PAL_CREAM),
                               KitGlyph_BoxFrame(glyph, 24, 21, 68, KIT_PAL_CREAM, KIT_PAL_WHITE),
                               KitGlyph_BoxFrame(glyph, 24, 21, 25, KIT_PAL_GOLD, KIT_PAL_CREAM)}};
    };
    files.push_back({"data/anims/scrollbars.pxa",
                     Kit_WritePxa({arrow("ScrollInc", KitGlyph_Up()), arrow("ScrollDec", KitGlyph_Down()),
                                   three("ScrollThumb", 22, 22, KIT_PAL_YELLOW), three("LoadDBar", 24, 200, 232 + 3),
                                   radio, check})});
    files.push_back({"data/anims/scrollbars.pcx", Kit_WritePcxPalette(Kit_DefaultPalette())});
    // Holds a single sequence, which ResetButton names "DeleteButton".
    files.push_back({"data/anims/optionsdialogue.pxa", Kit_WritePxa({ResetButton()})});
    files.push_back({"data/anims/optionsdialogue.pcx", Kit_WritePcxPalette(Kit_DefaultPalette())});
}

}  // namespace

// The root's help text pairs keys with button names, so "Ok" and "Cancel" there must match the
// buttons added at the end.
KitGuiDialog KitFront_OptionsDialog()
{
    KitGuiDialog d = Panel(420, 400);
    d.root.name = "Options";
    d.root.help = "Enter#Ok#Esc#Cancel";
    const char *tabs[4] = {"Interface", "Music", "Sound", "Visual"};
    // Tabs 100 wide at a step of 102 leave gaps of 2. The fourth starts at 316 and ends at 416,
    // just inside the 420 of the panel.
    for (int i = 0; i < 4; ++i) Captioned(d, tabs[i], 10 + 102 * i, 10, tabs[i], std::string("The ") + tabs[i] + " options");
    // The same 400 x 220 as the panels of KitFront_TabDialog, so a page covers this area exactly.
    // It has no art of its own.
    KitGuiWidget holder = Kit_GuiPanel(10, 40, 400, 220, "", "");
    holder.name = "PlaceHolderForOptionPages";
    d.widgets.push_back(holder);
    d.widgets.push_back(Kit_GuiLabel("HelpText", 20, 300, 380, 40, "", kPlain));
    Captioned(d, "Previous", 10, 360, "Previous", "Back without changes");
    Captioned(d, "Cancel", 160, 360, "Cancel", "Put every option back");
    Captioned(d, "Ok", 310, 360, "Ok", "Keep these options");
    return d;
}

// Tab numbers follow the order of the file names in KitFront_Add: 0 interface, 1 music, 2 sound.
// Every other number gives the visual page. Each page has at most one slider, which keeps the
// slider's fixed button names unique within it.
KitGuiDialog KitFront_TabDialog(int tab)
{
    KitGuiDialog d = Panel(400, 220);
    switch (tab) {
    case 0: d.widgets.push_back(Kit_GuiLabel("InterfaceText", 20, 20, 360, 16, "Keys of the battle", kPlain)); break;
    case 1:
        Labelled(d, "MusicOn", 20, 20, "Music", "Play music");
        Slider(d, "MusicVolume", "MusicVolumeVal", 60, 70, "Music volume");
        break;
    case 2:
        Labelled(d, "SoundOn", 20, 20, "Sound", "Play sound effects");
        Labelled(d, "UnitSounds", 20, 44, "Unit voices", "Units answer orders");
        Slider(d, "SoundVolume", "SoundVolumeVal", 60, 100, "Sound volume");
        break;
    default:
        Labelled(d, "ShowDamage", 20, 20, "Damage bars", "Show damage bars over units");
        Labelled(d, "Shadows", 20, 44, "Shadows", "Draw unit shadows");
        Slider(d, "ScreenSizeSlider", "ScreenSizeVal", 60, 100, "The size of the battle screen");
        break;
    }
    return d;
}

// Rows are 20 high at a step of 22 from y 84, and the help text starts at 314. Ten rows end at 302
// and fit, while an eleventh would end at 324 and run into it.
KitGuiDialog KitFront_KeysDialog(int rows)
{
    KitGuiDialog d = Panel(420, 400);
    d.root.name = "Diplomacy";
    d.widgets.push_back(Kit_GuiLabel("TabBar", 18, 39, 384, 18, "", kPlain));
    d.widgets.push_back(Kit_GuiLabel("Headings", 18, 61, 384, 16, "", kPlain));
    for (int i = 0; i < rows; ++i) {
        KitGuiWidget row = Kit_GuiPanel(18, 84 + 22 * i, 384, 20, "", "");
        row.type = 9;
        row.name = "PlayerRow";
        d.widgets.push_back(row);
        // Narrow rows of the same kind are not list rows.
        KitGuiWidget narrow = row;
        // The copy keeps the row's place and type 9, so only its width of 40 against 384, and its
        // name, set it apart.
        narrow.w = 40;
        narrow.name = "AllyBox";
        d.widgets.push_back(narrow);
    }
    d.widgets.push_back(Kit_GuiLabel("HelpText", 92, 314, 236, 31, "", kPlain));
    Captioned(d, "Cancel", 60, 360, "Cancel", "Put the keys back", true);
    Captioned(d, "Ok", 260, 360, "Ok", "Keep these keys", true);
    return d;
}

// Both forms share the list, scroll bar, details and the "DeleteGame" and "Cancel" buttons. Saving
// adds a name field, and the confirming button's name changes with the form, as does the name that
// Enter is paired with in the root's help text.
KitGuiDialog KitFront_BrowserDialog(bool save)
{
    KitGuiDialog d = Panel(420, 400);
    d.root.name = save ? "SaveGame" : "LoadGame";
    d.root.help = save ? "Enter#SaveGame#Esc#Cancel" : "Enter#LoadGame#Esc#Cancel";
    KitGuiWidget list = Kit_GuiPanel(kListX, kListY, kListW, kListH, "", "");  // six rows
    list.name = "GameList";
    list.type = 9;
    d.widgets.push_back(list);
    // The height of 19 is that of one row: the list's 114 divided by 19 gives its six rows.
    d.widgets.push_back(Kit_GuiLabel("GameNameTemplate", kListX, kListY, kListW, 19, "", kPlain));
    // As in the other lists, "incbutton" steps up a row and "decbutton" down.
    const int barX = kListX + kListW + 2;
    // The track fills the space between the buttons: it starts at 56, below the upper one, and its
    // 82 rows end at 138, where the lower one begins. AddArt draws a track of 16 x 82 from the
    // same constant.
    KitGuiWidget track = Button("slider", barX, kListY + 16, 16, kTrackH, "", KitGlyph_TrackSequence(16, kTrackH).c_str());
    track.type = 12;
    d.widgets.push_back(track);
    d.widgets.push_back(Button("incbutton", barX, kListY, 16, 16, "Scroll up", kUp));
    d.widgets.push_back(Button("decbutton", barX, kListY + kListH - 16, 16, 16, "Scroll down", kDown));
    // Starts at the very top of the track and is added after it and the step buttons. Its 16 x 20
    // is also the thumb size in AddArt's list.
    d.widgets.push_back(Button("sbutton", barX, kListY + 16, 16, 20, "", KitGlyph_ThumbSequence(16, 20).c_str()));
    // Ends at 168, so the first of the four detail lines, at 176, starts 8 pixels below it. The
    // lines then follow at steps of 18.
    KitGuiWidget radar = Kit_GuiPanel(260, 40, 128, 128, "", "");
    radar.name = "RadarView";
    d.widgets.push_back(radar);
    d.widgets.push_back(Kit_GuiLabel("Map", 250, 176, 160, 16, "", kPlain));
    d.widgets.push_back(Kit_GuiLabel("Side", 250, 194, 160, 16, "", kPlain));
    d.widgets.push_back(Kit_GuiLabel("GameTime", 250, 212, 160, 16, "", kPlain));
    d.widgets.push_back(Kit_GuiLabel("FileName", 250, 230, 160, 16, "", kPlain));
    if (save) {
        // Wide enough for a long name (the browser takes 48 characters).
        KitGuiWidget name = Kit_GuiPanel(20, 250, 380, 22, "", "");
        // The field fits between the "FileName" line, which ends at 246, and the help text at 300.
        name.name = "GameName";
        d.widgets.push_back(name);
        Captioned(d, "SaveGame", 310, 360, "Save", "Save the battle under this name");
    } else {
        Captioned(d, "LoadGame", 310, 360, "Open", "Open the chosen entry");
    }
    Captioned(d, "DeleteGame", 160, 360, "Delete", "Delete the chosen entry");
    Captioned(d, "Cancel", 10, 360, "Cancel", "Close without choosing");
    d.widgets.push_back(Kit_GuiLabel("HelpText", 20, 300, 380, 40, "", kPlain));
    return d;
}

// Appends the art and seven dialogs to the list and leaves what is already in it alone. keyRows
// goes unchecked to KitFront_KeysDialog, where it sets the number of rows.
void KitFront_Add(KitFileList &files, int keyRows)
{
    AddArt(files);
    files.push_back({"data/guis/options.gui", Kit_WriteGui(KitFront_OptionsDialog())});
    // The position in this array is the tab number given to KitFront_TabDialog, so reordering the
    // names would put pages under the wrong files.
    const char *tabs[4] = {"interfaceoptions", "musicoptions", "soundoptions", "visualoptions"};
    for (int i = 0; i < 4; ++i)
        files.push_back({std::string("data/guis/") + tabs[i] + ".gui", Kit_WriteGui(KitFront_TabDialog(i))});
    files.push_back({"data/guis/diplomacy.gui", Kit_WriteGui(KitFront_KeysDialog(keyRows))});
    files.push_back({"data/guis/savegame.gui", Kit_WriteGui(KitFront_BrowserDialog(true))});
    files.push_back({"data/guis/loadgame.gui", Kit_WriteGui(KitFront_BrowserDialog(false))});
}

void KitDemo_AddFrontEnd(KitFileList &files, const std::string &gameDir)
{
    (void)gameDir;  // everything goes into the archive
    // Seven rows end at 84 + 6 * 22 + 20 = 236, well above the key screen's help text.
    KitFront_Add(files, 7);
}
