// Stand-in until network play is built: no connection is ever started.
#include "net/match.h"
#include "core/text.h"

#include <cstring>
#include <deque>
#include <vector>

static char s_rememberedText[160];

int Match_GetConnectState(void) { return MATCH_CONNECT_NONE; }
MatchSession *Match_GetSession(void) { return nullptr; }
int Match_Rejoin(AppContext *app) { return -1; }
int Match_RejoinedFromSnapshot(void) { return 0; }
void Match_SetRememberedText(const char *text) { Text_Copy(s_rememberedText, sizeof s_rememberedText, text); }
const char *Match_GetRememberedText(void) { return s_rememberedText; }

// The session's stand-in: whole frames in both directions, nothing read.
namespace {
constexpr size_t kQueueLimit = 256 * 1024;
std::deque<std::vector<uint8_t>> s_received, s_outgoing;
size_t s_outgoingBytes;
}  // namespace

int MatchSession_Dispatch(MatchSession *session, const uint8_t *payload, size_t length, uint64_t now)
{
    (void)now;
    MatchMessage m;
    if (!session || MatchMsg_ParseFrame(payload, length, &m) != 0) return -1;
    s_received.emplace_back(payload, payload + length);
    return 0;
}

size_t MatchSession_PopOutgoing(MatchSession *session, uint8_t *buffer, size_t capacity)
{
    if (!session || s_outgoing.empty() || s_outgoing.front().size() > capacity) return 0;
    size_t n = s_outgoing.front().size();
    memcpy(buffer, s_outgoing.front().data(), n);
    s_outgoingBytes -= n;
    s_outgoing.pop_front();
    return n;
}

void MatchSession_MarkLost(MatchSession *session)
{
    if (session) session->state = MATCH_SESSION_CLOSED;
}

int MatchSession_Queue(MatchSession *session, const uint8_t *frame, size_t size)
{
    MatchMessage m;
    if (!session || MatchMsg_ParseFrame(frame, size, &m) != 0 || s_outgoingBytes + size > kQueueLimit) return -1;
    s_outgoing.emplace_back(frame, frame + size);
    s_outgoingBytes += size;
    return 0;
}

size_t MatchSession_TakeReceived(MatchSession *session, uint8_t *buffer, size_t capacity)
{
    if (!session || s_received.empty() || s_received.front().size() > capacity) return 0;
    size_t n = s_received.front().size();
    memcpy(buffer, s_received.front().data(), n);
    s_received.pop_front();
    return n;
}

void MatchSession_ResetStandIn(MatchSession *session)
{
    if (session) *session = {};
    s_received.clear();
    s_outgoing.clear();
    s_outgoingBytes = 0;
}
