// The battle HUD's data: the side dialogs "data/guis/slvingame.gui" (every
// named widget at the built-in 640x480 rectangles) and "gvdingame.gui" (a
// second side's, without an inner bar), their art (a glyph on each order
// button, whose help text names it), the HUD and overlay text font, the side
// logos, the portraits and weapon pictures of the demo units and the
// unit-mission texts (the HUD's own help texts are in the dialogs' messages
// file).
#pragma once
#include <string>

#include "datakit/gui.h"
#include "datakit/kit_files.h"

// Palette indices of the art, for probe pixels.
constexpr int KIT_HUD_MENU_INDEX = 4;    // KIT_PAL_BLUE: the unit menu's fill
constexpr int KIT_HUD_BAR_INDEX = 3;     // KIT_PAL_GREEN: the bottom bar's fill
constexpr int KIT_HUD_BALL_FRAMES = 5;
// Widgets of the overhanging and the real panel-1 health bars, by index, in
// a dialog with the overhanging bar.
constexpr int KIT_HUD_OVERHANG_BAR = 6;
constexpr int KIT_HUD_PANEL_BAR = 7;
// The portrait widget: the build pictures' size (KitHud_BuildPictureOf), so
// they are drawn unscaled.
constexpr int KIT_HUD_PORTRAIT_W = 64;
constexpr int KIT_HUD_PORTRAIT_H = 48;

// withInnerBar: the "UnitInfoGroup" widget is there; overhangingBar: a
// "HealthBar" that sticks out of panel 1 by a pixel comes before the panel's
// own (for the layout's tests: the demo's dialogs have none).
KitGuiDialog Kit_HudDialog(bool withInnerBar, bool overhangingBar = false);
void KitDemo_AddHud(KitFileList &files, const std::string &gameDir);
// The overlay's regular and bold fonts (the demo's come with its pictures).
void Kit_AddHudOverlayFonts(KitFileList &files);
// Eleven more structures the demo builder raises, so its menu lists 13.
void KitDemo_AddBuildMenuUnits(KitFileList &files);
