// The match connection to the relay server, as the screen machine sees it.
#pragma once
#include <cstdint>
#include "base/appcontext.h"

struct MatchStatusRecord {
    uint8_t unused;
    uint8_t waiting;
    uint8_t kind;  // 3 held for a slot, 4 the battles no longer agree
    uint8_t slot;
    uint16_t number;
};

struct MatchSession {
    int32_t state;  // 4 or 5 while a match battle runs
    MatchStatusRecord matchStatus;
};

int Match_GetConnectState(void);      // 0 none, 1 connecting, 2 connected, 3 failed
MatchSession *Match_GetSession(void);  // NULL when no connection was started
int Match_Rejoin(AppContext *app);     // 0 when a rebuild is under way
int Match_RejoinedFromSnapshot(void);
void Match_SetRememberedText(const char *text);  // the --relay text, at most 159 characters
const char *Match_GetRememberedText(void);
