// Shared by the session tests: a session brought to a state by encoded
// relay frames, and the frames it sent.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/mem.h"
#include "net/match.h"
#include "relay/relay_codec.h"

namespace sessiontest {

inline MatchSession *NewSession()
{
    static MatchSession *s = new MatchSession();  // 5 MB: one for the program
    MatchSession_Clear(s);
    return s;
}

inline int Feed(MatchSession *s, const RelayBytes &frame, uint64_t now = 1000)
{
    return MatchSession_Dispatch(s, frame.data(), frame.size(), now);
}

inline HelloRecord Hello(const char *name)
{
    HelloRecord h{};
    h.protocolVersion = MATCHMSG_PROTOCOL;
    h.buildNumber = MATCHMSG_BUILD;
    h.clientKind = 2;
    strncpy(h.playerName, name, 15);
    return h;
}

// A create-game request as the battle room sends it, for a map whose
// fingerprint starts with the given byte.
inline HostGameRequest KitHostRequest(const char *mapName, uint8_t fingerprint)
{
    HostGameRequest host{};
    strcpy(host.gameName, "Kit match");
    strncpy(host.mapName, mapName, sizeof host.mapName - 1);
    host.mapFingerprint[0] = fingerprint;
    host.always102 = 102;
    host.maxPlayers = 8;
    host.always60 = 60;
    return host;
}

inline RelayMatchSetup MatchSetupFor(uint8_t ownSlot, uint8_t ticksPerTurn = 3, uint8_t flags = 0)
{
    RelayMatchSetup setup;
    setup.matchId = 77;
    setup.seed = 1234;
    setup.ownSlot = ownSlot;
    setup.ticksPerTurn = ticksPerTurn;
    setup.flags = flags;
    setup.mapName = "Kit Field";
    setup.slots[0] = {1, 0, 0, 1, "Ada"};
    setup.slots[1] = {1, 1, 1, 2, "Bo"};
    setup.slots[2] = {1, 0, 2, 1, ""};
    return setup;
}

// Hello, welcome (client id 5), the setup and a go with the start turn.
inline void ToMatch(MatchSession *s, uint8_t ownSlot = 0, uint32_t startTurn = 0, uint8_t ticksPerTurn = 3)
{
    HelloRecord hello = Hello("Ada");
    MatchSession_Start(s, &hello);
    ASSERT_EQ(Feed(s, RelayCodec_Welcome(5, "relay", "hi")), 0);
    ASSERT_EQ(Feed(s, RelayCodec_MatchSetup(MatchSetupFor(ownSlot, ticksPerTurn))), 0);
    ASSERT_EQ(Feed(s, RelayCodec_Go(startTurn)), 0);
    ASSERT_EQ(s->state, MATCH_SESSION_PLAYING);
    s->outgoingBytes = 0;
    int32_t e;
    while (MatchSession_PopEvent(s, &e)) {
    }
}

// Every queued frame, oldest first, taken out of the session.
inline std::vector<RelayBytes> Sent(MatchSession *s)
{
    std::vector<RelayBytes> out;
    static uint8_t buf[MATCHMSG_MAX_FRAME];
    while (size_t n = MatchSession_PopOutgoing(s, buf, sizeof buf)) out.emplace_back(buf, buf + n);
    return out;
}

inline std::vector<RelayBytes> SentOfType(MatchSession *s, uint8_t type)
{
    std::vector<RelayBytes> out;
    for (auto &f : Sent(s))
        if (f[0] == type) out.push_back(f);
    return out;
}

inline RelayBytes Payload(const RelayBytes &frame) { return RelayBytes(frame.begin() + 3, frame.end()); }

inline RelayBytes EventBytes(uint8_t kind, uint8_t slot, uint8_t value)
{
    if (kind == 1) return {kind, slot, value};
    if (kind == 3) return {kind, value};
    return {kind, slot, value, 0, 0, 0};
}

}  // namespace sessiontest
