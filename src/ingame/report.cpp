// Stand-in until battle reports are built. This program installs no report
// callback, so the events have no visible effect.
#include "ingame/report.h"

void Report_SetMode(const char *mode, const char *subMode) {}
void Report_Start(const BattleLineup *lineup, const char *mapName, int localPlayer, int match, int replay,
                  const char *modSetName)
{
}
void Report_End(const BattleResultRecord *result, const char *reason) {}
void Report_Error(const char *text) {}
