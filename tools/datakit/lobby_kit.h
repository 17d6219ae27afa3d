// The network screens' dialogs and the map-transfer fixtures: Select Game
// ("data/guis/selectgame.gui"), the battle room
// ("data/guis/battlemenumulti.gui", slot rows at y 58 + 22 r left of x 400),
// the host's map chooser ("data/guis/choosemap.gui") and the others' map
// viewer ("data/guis/viewmap.gui"). They are drawn with the skirmish kit's
// art ("setupart"), so a folder holding them holds KitSkirmish_AddDemo too.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "datakit/gui.h"
#include "datakit/kit_files.h"
#include "datakit/maps.h"

constexpr const char *KIT_SELECT_GAME_GUI = "data/guis/selectgame.gui";
constexpr const char *KIT_BATTLE_ROOM_GUI = "data/guis/battlemenumulti.gui";
constexpr const char *KIT_CHOOSE_MAP_GUI = "data/guis/choosemap.gui";
constexpr const char *KIT_VIEW_MAP_GUI = "data/guis/viewmap.gui";

// "GameList" (40, 120, 380, 200) with "GameInfoTemplate" rows of 16, its
// scrollbar at x 420, the info fields, "Name", "EnterTCPIPAddress", the
// buttons "MainMenu", "Update", "Join", "HostGame", "Gravemoot" and
// "HelpText".
KitGuiDialog KitLobby_SelectGameDialog();
// Eight slot rows ("PlayerName", "PlayerSide", "PlayerPing", "PlayerReady",
// "PlayerColor", "PlayerTeam"), the option toggles, the unit limit bar
// "MaxUnits" (430, 222, 150 wide) with "incbutton"/"decbutton" above y 240,
// "NumberOfUnits", "MapName", "Map", "ViewMap", "Options", "Play",
// "Previous", "UserChat", the chat templates and "HelpText".
KitGuiDialog KitLobby_BattleRoomDialog();
// "MapList" (20, 60, 240, 190) with "MapNameEntryTemplate" rows of 19 and its
// scrollbar at x 262, "MapView" (290, 50, 330, 150), "MapInfo" (290, 210,
// 330, 180), "OK", "Cancel", "HelpText"; choosing adds nothing the viewer
// lacks but its title.
KitGuiDialog KitLobby_MapDialog(bool choosing);

// The sizes (track w, h, thumb w, h) of these dialogs' scroll bars and of
// the battle room's unit-limit track, whose art ("setupart") holds a track
// and a thumb picture of each (the room's track takes the skirmish lobby's
// unit-limit thumb size; the room draws no thumb).
std::vector<std::array<int, 4>> KitLobby_ScrollSizes();

// All four dialogs.
void KitLobby_AddDialogs(KitFileList &files);

// A skirmish probe map under another name, for a host alone: with its map
// notes (a KVT part of noise the battle never reads) its transfer blob takes
// more than one 16 KiB block.
void KitLobby_AddHostOnlyMap(KitFileList &files, const std::string &name);

// A map whose transfer blob takes three 16 KiB blocks: its cmt part is
// noise of that many bytes.
KitMapFiles KitLobby_ThreeBlockMap(const std::string &name, size_t noiseBytes = 38000);
