#include "datakit/hud_kit.h"

#include <algorithm>
#include <vector>

#include "core/text.h"
#include "datakit/canbuild.h"
#include "datakit/font.h"
#include "datakit/hud_pictures.h"
#include "datakit/jpeg.h"
#include "datakit/pcx.h"
#include "datakit/pxa.h"
#include "datakit/q3m.h"
#include "datakit/textures.h"
#include "datakit/qar_writer.h"
#include "datakit/qsbasm.h"
#include "datakit/translate.h"
#include "datakit/units_demo.h"
#include "datakit/uvd.h"

namespace {

constexpr const char *kArt = "hudart";
constexpr const char *kLabelFont = "times new roman (100).pxa";
constexpr int kTextLeft = 1, kTextRight = 2;  // a label's text flags

KitGuiWidget Plain(const std::string &name, int x, int y, int w, int h)
{
    KitGuiWidget wd;
    wd.type = 1;
    wd.name = name;
    wd.x = x;
    wd.y = y;
    wd.w = w;
    wd.h = h;
    return wd;
}

KitGuiWidget Art(const std::string &name, int x, int y, int w, int h, const std::string &sequence, int frames = 1)
{
    KitGuiWidget wd = Kit_GuiPanel(x, y, w, h, kArt, sequence);
    wd.name = name;
    wd.frames.clear();
    for (int i = 0; i < frames; ++i) wd.frames.push_back({kArt, sequence, i});
    return wd;
}

// An order button: its glyph up and held, and its name as the help text.
KitGuiWidget OrderButton(const KitOrderButton &b, int x, int y)
{
    const std::string sequence = KitHud_OrderSequence(b.widget);
    KitGuiWidget wd = Kit_GuiButton(b.widget, x, y, 38, 20, kArt, sequence, b.help);
    wd.frames = {{kArt, sequence, 0}, {kArt, sequence, 1}};
    return wd;
}

// The bottom bar's picture, which the HUD tiles along a wider bar: gold along
// its top and foot only, so that the copies join without a seam.
KitPxaFrame BarFrame(int width, int height)
{
    KitPxaFrame frame = Kit_PxaSolidFrame(width, height, KIT_HUD_BAR_INDEX);
    for (int x = 0; x < width; ++x) frame.indices[size_t(x)] = frame.indices[size_t(height - 1) * width + x] = KIT_PAL_GOLD;
    return frame;
}

std::string Lower(const char *name)
{
    std::string out;
    for (const char *c = name; *c; ++c) out += char(Text_FoldChar(*c));
    return out;
}

}  // namespace

KitGuiDialog Kit_HudDialog(bool withInnerBar, bool overhangingBar)
{
    KitGuiDialog d;
    d.root = Kit_GuiPanel(0, 0, 640, 480, kArt, "root");
    d.root.name = "ingame";
    std::vector<KitGuiWidget> &w = d.widgets;
    w.push_back(Art("BottomBar", 0, 431, 512, 49, "bar"));
    w.push_back(Art("UnitMenu", 512, 128, 128, 352, "menu"));
    w.push_back(Plain("BottomEnd", 500, 431, 12, 49));
    w.push_back(Plain(withInnerBar ? "UnitInfoGroup" : "Static1", 59, 431, 453, 49));
    w.push_back(Plain("UnitInfo1", 60, 432, 200, 46));
    // The portrait is the build picture at its own size: squeezed, the name
    // along its foot would not read.
    w.push_back(Plain("UnitImage", 62, 432, KIT_HUD_PORTRAIT_W, KIT_HUD_PORTRAIT_H));
    // A bar that sticks out of the panel by a pixel is not the panel's: it is
    // never filled, so only the layout's tests carry it.
    if (overhangingBar) w.push_back(Art("HealthBar", 128, 448, 133, 4, "fill"));
    w.push_back(Art("HealthBar", 128, 452, 130, 5, "fill"));
    w.push_back(Art("ManaBar", 128, 459, 130, 5, "fill"));
    // The veteran badge and the second panel's kill count sit on the name
    // rows, so that the row under the bars is free for the action line.
    w.push_back(Kit_GuiLabel("UnitText", 128, 434, 112, 12, "name"));
    w.push_back(Kit_GuiLabel("KillCount", 128, 466, 20, 10, "0"));
    w.push_back(Art("Experience", 244, 434, 16, 10, "badge", 3));
    w.push_back(Plain("UnitInfo2", 270, 432, 200, 46));
    w.push_back(Kit_GuiLabel("UnitText", 272, 434, 150, 12, "name"));
    w.push_back(Art("HealthBar", 272, 452, 150, 5, "fill"));
    w.push_back(Art("ManaBar", 272, 459, 150, 5, "fill"));
    w.push_back(Kit_GuiLabel("KillCount", 430, 434, 38, 10, "0", kLabelFont, kTextRight));
    // What the selection is doing, beside the kill count and right of the
    // portrait (which is drawn over the texts), from the left across both
    // panels: the building's turning keys make a long line.
    w.push_back(Kit_GuiLabel("ActionText", 150, 466, 350, 10, "", kLabelFont, kTextLeft));
    // Below the last row of order buttons, which would cover the mana figure.
    w.push_back(Kit_GuiLabel("HelpText", 516, 338, 120, 40, ""));
    w.push_back(Kit_GuiLabel("PositiveM", 516, 132, 50, 12, ""));
    w.push_back(Kit_GuiLabel("NegativeM", 570, 132, 50, 12, ""));
    w.push_back(Art("CrystalBall", 600, 148, 32, 30, "ball", KIT_HUD_BALL_FRAMES));
    w.push_back(Plain("BuildMenu", 516, 400, 64, 48));
    const std::vector<KitOrderButton> &buttons = KitHud_OrderButtons();
    for (size_t i = 0; i < buttons.size(); ++i)
        w.push_back(OrderButton(buttons[i], 516 + int(i % 3) * 40, 182 + int(i / 3) * 22));
    return d;
}

void KitDemo_AddHud(KitFileList &files, const std::string &)
{
    files.push_back({"data/guis/slvingame.gui", Kit_WriteGui(Kit_HudDialog(true))});
    files.push_back({"data/guis/gvdingame.gui", Kit_WriteGui(Kit_HudDialog(false))});
    std::vector<KitPxaSequence> art = {
        {"root", {Kit_PxaSolidFrame(8, 8, KIT_PAL_BLACK)}},
        {"bar", {BarFrame(512, 49)}},
        {"menu", {Kit_GuiBoxFrame(128, 352, KIT_HUD_MENU_INDEX, KIT_PAL_GOLD)}},
        {"fill", {Kit_PxaSolidFrame(150, 5, KIT_PAL_RED)}},
        {"badge", {Kit_PxaSolidFrame(16, 10, KIT_PAL_YELLOW), Kit_PxaSolidFrame(16, 10, KIT_PAL_CREAM),
                   Kit_PxaSolidFrame(16, 10, KIT_PAL_WHITE)}},
    };
    for (const KitOrderButton &b : KitHud_OrderButtons())
        art.push_back({KitHud_OrderSequence(b.widget),
                       {KitGlyph_BoxFrame(*b.glyph, 38, 20, KIT_PAL_DARK, KIT_PAL_CREAM, KIT_PAL_CREAM, b.struck),
                        KitGlyph_BoxFrame(*b.glyph, 38, 20, KIT_PAL_CREAM, KIT_PAL_DARK, KIT_PAL_DARK, b.struck)}});
    art.push_back({"ball", KitHud_CrystalBallFrames(32, 30, KIT_HUD_BALL_FRAMES)});
    files.push_back({"data/anims/hudart.pxa", Kit_WritePxa(art)});
    files.push_back({"data/anims/hudart.pcx", Kit_WritePcxPalette(Kit_DefaultPalette())});

    Kit_AddFont(files, "data/anims/font12", KitFontDesc{});

    // One logo sequence a side, ten colour frames each.
    std::vector<KitPxaSequence> logos;
    for (const char *side : {"SELVANElogo", "VORNHOLDlogo"}) {
        KitPxaSequence s{side, {}};
        for (int c = 0; c < 10; ++c) s.frames.push_back(Kit_PxaSolidFrame(12, 12, KitTex_TeamIndex(c)));
        logos.push_back(s);
    }
    files.push_back({"data/anims/colorlogos2.pxa", Kit_WritePxa(logos)});
    files.push_back({"data/anims/colorlogos2.pcx", Kit_WritePcxPalette(Kit_DefaultPalette())});

    for (const KitDemoUnit &u : KitDemo_Units())
        files.push_back({"data/anims/buildpic/" + Lower(u.unitname) + ".jpg",
                         KitHud_BuildPictureOf(KitUvd_Text(KitUvd_Preset(u.kind, u.unitname, "SEL")))});
    // The archer's bow: ready, chosen (brighter) and short of mana (grey).
    const KitGlyph *arrow = nullptr;
    for (const KitOrderButton &b : KitHud_OrderButtons())
        if (std::string(b.widget) == "PrimaryWeapon") arrow = b.glyph;
    const struct {
        const char *name;
        uint8_t back[3], ink[3];
    } kBow[] = {{"selbowup", {120, 40, 36}, {250, 230, 190}},
                {"selbowselected", {200, 60, 60}, {255, 255, 230}},
                {"selbowdisabled", {70, 64, 60}, {140, 134, 128}}};
    for (const auto &b : kBow)
        files.push_back({std::string("data/anims/weaponpic/") + b.name + ".jpg", KitGlyph_Picture(*arrow, 32, 16, b.back, b.ink)});
    files.push_back({"english/translate/unitmissions.kvt",
                     Kit_WriteTranslations({{"MISSION_BUILD", "Raising a building"}, {"MISSION_MOVE", "Marching"}})});
}

void Kit_AddHudOverlayFonts(KitFileList &files)
{
    KitFontDesc overlay;
    overlay.scale = 2;
    overlay.ink = KIT_PAL_WHITE;
    Kit_AddFont(files, "data/fonts/ig_times new roman (100)", overlay);
    overlay.ink = KIT_PAL_CREAM;
    Kit_AddFont(files, "data/fonts/b_times new roman (100b)", overlay);
}

void KitDemo_AddBuildMenuUnits(KitFileList &files)
{
    KitCanbuild list{"SELBUILDER", {}};
    for (int i = 1; i <= 11; ++i) {
        const std::string name = "SELHALL" + std::to_string(i);
        const std::string lower = Lower(name.c_str());
        files.push_back({"units/" + lower + ".uvd", Kit_Bytes(KitUvd_Text(KitUvd_Preset(KitUvdKind::Factory, name, "SEL")))});
        files.push_back({"scripts/" + lower + ".qsb", KitQsb_Write(KitQsb_MustAssemble(KitDemo_UnitScript(KitUvdKind::Factory)))});
        files.push_back({"objects3d/" + lower + ".q3m", KitQ3m_Write(KitQ3m_TeamUnitModel(20, "sel_selbarracks"))});
        list.entries.push_back({name, 10 + i});
    }
    for (const KitFile &f : KitCanbuild_Files(list)) files.push_back(f);
}
