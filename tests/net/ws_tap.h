// What the WebSocket's tests share: one session, and a tap that keeps the
// relay frames as they arrive, in order, so that the session reads only
// those that are no relay frame (and refuses them).
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "net/match.h"
#include "net/matchmsg.h"
#include "net/websocket.h"

inline MatchSession g_session;
inline std::deque<std::vector<uint8_t>> g_received;

inline int KeepFrame(const uint8_t *frame, size_t size, void *)
{
    MatchMessage m;
    if (MatchMsg_ParseFrame(frame, size, &m) != 0) return 0;
    g_received.emplace_back(frame, frame + size);
    return 1;
}

// Before a test: a clear session and the tap on.
inline void WsTap_Begin()
{
    MatchSession_Clear(&g_session);
    g_received.clear();
    MatchSession_SetTap(KeepFrame, nullptr);
}

// After it: the tap off and the connection closed.
inline void WsTap_End()
{
    MatchSession_SetTap(nullptr, nullptr);
    WebSocket_Close();
}
