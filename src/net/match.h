// The match connection to the relay server, as the screen machine sees it.
#pragma once
#include <cstddef>
#include <cstdint>
#include "base/appcontext.h"
#include "net/matchmsg.h"

// The session's state word: where the connection stands with the server.
enum : int32_t {
    MATCH_SESSION_LOBBY = 2,    // connected, not in a room
    MATCH_SESSION_ROOM = 3,     // in a battle room
    MATCH_SESSION_LOADING = 4,  // the match is set up, the battle loading
    MATCH_SESSION_PLAYING = 5,  // the battle runs
    MATCH_SESSION_REFUSED = 6,  // the server would not let the player in
    MATCH_SESSION_CLOSED = 7,   // the connection ended
};

// Match_GetConnectState's answers.
enum : int {
    MATCH_CONNECT_NONE = 0,
    MATCH_CONNECT_CONNECTING = 1,
    MATCH_CONNECT_CONNECTED = 2,
    MATCH_CONNECT_FAILED = 3,
};

struct MatchSession {
    int32_t state;  // MATCH_SESSION_*
    MatchStatusRecord matchStatus;
};

int Match_GetConnectState(void);      // MATCH_CONNECT_*
MatchSession *Match_GetSession(void);  // NULL when no connection was started
int Match_Rejoin(AppContext *app);     // 0 when a rebuild is under way
int Match_RejoinedFromSnapshot(void);
void Match_SetRememberedText(const char *text);  // the --relay text, at most 159 characters
const char *Match_GetRememberedText(void);

// What the WebSocket pump needs of the session. Until the session is built a
// stand-in keeps a plain queue each way: the frames received (taken by
// MatchSession_TakeReceived) and the frames to send (added by
// MatchSession_Queue).
// The received relay message: 0, or non-zero when it could not be read.
int MatchSession_Dispatch(MatchSession *session, const uint8_t *payload, size_t length, uint64_t now);
// The oldest whole frame to send, copied out and removed; 0 when none.
size_t MatchSession_PopOutgoing(MatchSession *session, uint8_t *buffer, size_t capacity);
void MatchSession_MarkLost(MatchSession *session);
int MatchSession_Queue(MatchSession *session, const uint8_t *frame, size_t size);
size_t MatchSession_TakeReceived(MatchSession *session, uint8_t *buffer, size_t capacity);
void MatchSession_ResetStandIn(MatchSession *session);
