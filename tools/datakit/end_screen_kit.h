// The end screen's data: a victory dialog for each demo side (and the one a
// side without a short name takes), the defeat dialog, the team logos and
// the decorative font. The fonts the rows use come with the pictures
// (pictures_demo.h); the Proceed button's skirmish help text is the message
// SKIRMISH_BATTLE_ROOM (gui_demo.h).
#pragma once
#include <string>
#include <vector>

#include "datakit/gui.h"
#include "datakit/kit_files.h"

// The side short names that get their own victory dialog, in lower case.
inline const std::vector<std::string> &KitEndScreen_Sides()
{
    static const std::vector<std::string> sides = {"slv", "sel", "gvd"};
    return sides;
}
constexpr const char *KIT_END_TITLE_VICTORY = "Victory";
constexpr const char *KIT_END_TITLE_DEFEAT = "Defeat";
constexpr const char *KIT_SKIRMISH_BATTLE_ROOM = "Set up the next battle";
// Team logo frame n of every sequence is a pennant (KIT_TEAM_LOGO_BASE_W + n) x
// KIT_TEAM_LOGO_H, so a test can tell which frame was taken. "SLVteam",
// "SELteam", "OBRteam" and "IXTteam" have 10 frames, "GVDteam" 12. The kit's
// side data names this art and these sequences for the lobby's logos and the
// battle's message log too: the log draws a logo in the 21 pixels before a
// player's line, so the widest frame is 18 pixels.
constexpr int KIT_TEAM_LOGO_BASE_W = 7;
constexpr int KIT_TEAM_LOGO_H = 16;
// A frame's inside (within a gold border) is the seat colour it stands for
// (KitTex_TeamIndex); the two frames a 12-frame sequence starts with, which
// stand for none, are KIT_TEAM_LOGO_FILL.
constexpr int KIT_TEAM_LOGO_FILL = 16;
uint8_t KitEndScreen_LogoFill(int frame, int frames);
// The logo art alone ("data/anims/teamlogos.pxa" and its palette).
void KitEndScreen_AddTeamLogos(KitFileList &files);

// The dialog: root help "Enter#Proceed#Esc#MainMenu", a decorative title,
// the "Winner" line, a bold heading over the names and each of the five
// figures, row panels "0".."7" each followed by its seven labels,
// the "Proceed" and "MainMenu" buttons and "HelpText".
KitGuiDialog Kit_EndScreenDialog(bool victory);
void KitDemo_AddEndScreen(KitFileList &files, const std::string &gameDir);
