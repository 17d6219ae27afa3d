// The skirmish lobby's data and the probe battles' fixture: the lobby dialog
// "data/guis/battlemenusingle.gui", the map names' translations, the four
// probe maps with their terrain worlds, and the four sides' armies, builders,
// factories and mana wells.
#pragma once
#include <string>
#include <vector>

#include "datakit/gui.h"
#include "datakit/kit_files.h"
#include "datakit/maps.h"

constexpr const char *KIT_SETUP_GUI = "data/guis/battlemenusingle.gui";
// The lobbies' art ("setupart") sequences of the small step and scroll
// buttons, a sign on each.
constexpr const char *KIT_SETUP_MINUS = "Minus";
constexpr const char *KIT_SETUP_PLUS = "Plus";
constexpr const char *KIT_SETUP_UP = "Up";
constexpr const char *KIT_SETUP_DOWN = "Down";

// The lobby's widgets: "Previous", "Play", "Options", "LoadSkirmish", eight
// player rows (top y = 61 + 22 row) of "PlayerName", "PlayerSide",
// "PlayerTeam" and "PlayerColor", seven option toggles with their labels,
// the unit-limit slider ("MaxUnits" track with "sbutton", "incbutton" and
// "decbutton" at y 200..240), "NumberOfUnits", "MapDescription", "MapList"
// with its scrollbar ("slider", "sbutton", "incbutton", "decbutton" outside
// 200..240) and "HelpText".
KitGuiDialog KitSkirmish_SetupDialog();

// One probe map: its name, size in cells, terrain world and start positions
// (1, 4, 5, or else 8); a terraced map (8 starts) is four bands across the
// map between cliffs, each cliff open at one end only, the ends taking
// turns, so the way from the first start to the second runs the map's
// width four times.
struct KitProbeMap {
    const char *name;
    int width, height;
    const char *world;
    int starts;
    bool terraces = false;
};
// "Mirrow Fen" (4 starts), "Gulvardian Plain" (5), "Pale Mere" and
// "Cinder Ring" (8, terraced: the lobby's first map, so a newcomer's first
// skirmish leaves time to build), each 128 to 256 cells.
const std::vector<KitProbeMap> &KitSkirmish_ProbeMaps();
KitMapHeader KitSkirmish_ProbeHeader(const KitProbeMap &map);

// The demo sides in side order, and each side's army prefix (the probe's
// SLV, GVD, OBR, IXT).
struct KitDemoSide {
    const char *name;    // side name, "SELVANE", ...
    const char *prefix;  // the side data's name prefix (picks its build sparkles)
    const char *units;   // prefix of its monarch, builder, barracks and well
    const char *army;    // prefix of its three armed land units
};
const std::vector<KitDemoSide> &KitSkirmish_Sides();
// The unit names of a side's army (three armed land units).
std::vector<std::string> KitSkirmish_ArmyNames(int side);

// One probe map's header and terrain under another name (in "maps/").
void KitSkirmish_AddProbeMap(KitFileList &files, const KitProbeMap &map, const std::string &name);

// Everything above, for the demo folder.
void KitSkirmish_AddDemo(KitFileList &files);
