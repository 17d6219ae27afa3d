// The skirmish lobby (screen 1): eight player rows, the game options, the
// unit limit and the map list with its preview and start markers. Play (or
// the command line's --skirmish on the first frame) builds the battle lineup
// and creates the world; the loading screen then builds it.
#pragma once
#include <cstdint>
#include "base/appcontext.h"

struct BattleLineup;

int BattleSetup_Init(AppContext *app);
ScreenId BattleSetup_Frame(AppContext *app, float seconds);  // 1 to stay
void BattleSetup_Close(void);
void BattleSetup_SetAutostart(const char *mapName, int seedGiven, uint32_t seed, int los);
void BattleSetup_ArmAutostart(void);
int BattleSetup_AutostartFailed(void);

// The settings store, registered by the program; until then nothing is kept
// and every key reads as its default.
struct GameOptionsCalls {
    int (*getInt)(const char *key, int defaultValue);
    void (*setInt)(const char *key, int value);
    int (*save)(void);
};
void GameOptions_SetCalls(const GameOptionsCalls *calls);
// The battle options under "<section>.<key>"; withSides adds "Side" and
// "EnemySide". Callers fill the lineup with Lineup_SetDefaults first.
void GameOptions_Load(BattleLineup *lineup, const char *section, int withSides);
void GameOptions_Save(const BattleLineup *lineup, const char *section, int withSides);
int GameOptions_ReadSide(const char *key, int currentSide);

// The team logo pictures of every side and colour from the logo art the
// side data names (kept until the screen closes); the colour squares stand
// in for what is missing.
void BattleSetup_LoadTeamLogos(void);
// 1 with the picture's size when (side, colour) has a logo picture.
int BattleSetup_TeamLogoSize(int side, int colour, int *outW, int *outH);

// What tests look at and drive.
const BattleLineup *BattleSetup_GetLineup(void);
BattleLineup *BattleSetup_EditLineup(void);
// The first name of the computer player table at that row (row mod 35).
const char *BattleSetup_ComputerName(int row);
int BattleSetup_UnitLimitAt(int pointerX);
int BattleSetup_UnitLimitThumbX(int limit);
int BattleSetup_HandleClick(const char *name, int index, int pointerX);
void BattleSetup_SelectMap(int entry);
int BattleSetup_SelectedEntry(void);
struct MapList;
MapList *BattleSetup_GetMapList(void);
void BattleSetup_StartMarkerRelease(int pressed, int released);
