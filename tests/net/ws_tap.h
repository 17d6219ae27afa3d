// What the WebSocket's tests share: one session, and a tap that keeps the
// relay frames as they arrive, in order, so that the session reads only
// those that are no relay frame (and refuses them).
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "net/match.h"
#include "net/matchmsg.h"

inline MatchSession g_session;
inline std::deque<std::vector<uint8_t>> g_received;

inline int KeepFrame(const uint8_t *frame, size_t size, void *)
{
    MatchMessage m;
    if (MatchMsg_ParseFrame(frame, size, &m) != 0) return 0;
    g_received.emplace_back(frame, frame + size);
    return 1;
}
