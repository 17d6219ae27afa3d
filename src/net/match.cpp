// Stand-in until network play is built: no connection is ever started.
#include "net/match.h"
#include "core/text.h"

static char s_rememberedText[160];

int Match_GetConnectState(void) { return MATCH_CONNECT_NONE; }
MatchSession *Match_GetSession(void) { return nullptr; }
int Match_Rejoin(AppContext *app) { return -1; }
int Match_RejoinedFromSnapshot(void) { return 0; }
void Match_SetRememberedText(const char *text) { Text_Copy(s_rememberedText, sizeof s_rememberedText, text); }
const char *Match_GetRememberedText(void) { return s_rememberedText; }
