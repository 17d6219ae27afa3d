// The skirmish lobby (screen 1): eight player rows, the game options, the
// unit limit and the map list with its preview and start markers. Play (or
// the command line's --skirmish on the first frame) builds the battle lineup
// and creates the world; the loading screen then builds it.
#pragma once
#include <cstdint>
#include "base/appcontext.h"
#include "world/sides.h"

struct BattleLineup;
struct SDL_Surface;

int BattleSetup_Init(AppContext *app);
ScreenId BattleSetup_Frame(AppContext *app, float seconds);  // 1 to stay
void BattleSetup_Close(void);
void BattleSetup_SetAutostart(const char *mapName, int seedGiven, uint32_t seed, int los);
// The armed skirmish gives every seat with a player to the computer (1).
void BattleSetup_SetAutostartComputers(int flag);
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
// side data names, side by colour (RGBA; null where absent). The lobby and
// the battle room each keep a set while open.
struct TeamLogoSet {
    struct Logo {
        uint32_t *pixels;
        int w, h;
    } logos[SIDES_MAX][10];
};
// Loads the set (freeing what it held); `who` names the screen in the log
// line when there is no logo art. -1 when there is none (the set is empty).
int TeamLogos_Load(TeamLogoSet *set, const char *who);
void TeamLogos_Free(TeamLogoSet *set);
// 1 with the picture's size when (side, colour) has a logo picture.
int TeamLogos_Size(const TeamLogoSet *set, int side, int colour, int *outW, int *outH);
// A slot's badge centred on (cx, cy): the side's logo in the colour, or,
// without one, a 12 x 12 square of the colour. Sides out of range use side 0.
void TeamLogos_DrawBadge(const TeamLogoSet *set, SDL_Surface *canvas, int side, int colour, int cx, int cy);

// The lobby's set (kept until the screen closes); the colour squares stand
// in for what is missing.
void BattleSetup_LoadTeamLogos(void);
// 1 with the picture's size when (side, colour) has a logo picture.
int BattleSetup_TeamLogoSize(int side, int colour, int *outW, int *outH);  // for tests

// What tests look at and drive.
const BattleLineup *BattleSetup_GetLineup(void);
BattleLineup *BattleSetup_EditLineup(void);  // for tests
// The first name of the computer player table at that row (row mod 35).
const char *BattleSetup_ComputerName(int row);
int BattleSetup_UnitLimitAt(int pointerX);
int BattleSetup_UnitLimitThumbX(int limit);
int BattleSetup_HandleClick(const char *name, int index, int pointerX);
void BattleSetup_SelectMap(int entry);
int BattleSetup_SelectedEntry(void);  // for tests
struct MapList;
MapList *BattleSetup_GetMapList(void);  // for tests
void BattleSetup_StartMarkerRelease(int pressed, int released);
// Canvas centre of the map list's shown row (0 the top one) and the map
// entry it shows; -1 when it shows none.
int BattleSetup_MapRowCentre(int row, int *x, int *y);  // for tests
// The start marker a press at that canvas point takes, or -1.
int BattleSetup_StartMarkerAt(int x, int y);  // for tests
