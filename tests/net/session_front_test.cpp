// The match connection front end over the fake socket layer: connecting,
// the quiet watch, refusals, the snapshot stall watch, the hello and the
// device token.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "datakit/relay_frames.h"
#include "net/netsock.h"
#include "net/websocket.h"
#include "session_support.h"
#include "support/fake_net.h"

using namespace sessiontest;

namespace {

// The settings calls are plain function pointers that carry no state, so what they share lives at
// file scope. SetUp clears both variables, or a token made in one test would be found by the next.
std::map<std::string, std::string> g_settings;
int g_saves;

const char *GetSetting(const char *key)
{
    // A missing key reads as an empty string, never null. The pointer leads into the map's own
    // string, so it goes stale once that key is written again or the map is cleared.
    auto it = g_settings.find(key);
    return it == g_settings.end() ? "" : it->second.c_str();
}
void SetSetting(const char *key, const char *text) { g_settings[key] = text; }
int SaveSettings() { return ++g_saves, 0; }

// Runs the front end with no real socket or clock. Connect takes it as far as an answered upgrade,
// Arrive delivers further relay frames, and SentRelayFrames reads back what went out. Time is the
// value handed to Match_Poll, in milliseconds, so a wait of a minute costs a test nothing.
class FrontEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakenet::Reset();
        Net_SetLayer(fakenet::Layer());
        g_settings.clear();
        g_saves = 0;
        static const MatchSettingsCalls calls = {GetSetting, SetSetting, SaveSettings};
        Match_SetSettingsCalls(&calls);
    }
    void TearDown() override
    {
        Match_Reset();
        Net_SetLayer(nullptr);
        Match_SetSettingsCalls(nullptr);
    }
    // Connects and answers the upgrade; the frames arrive with the answer.
    void Connect(const std::vector<RelayBytes> &frames)
    {
        // Starting from scratch here lets one test connect several times, as Refusals does.
        Match_Reset();
        fakenet::Reset();
        Net_SetLayer(fakenet::Layer());
        ASSERT_EQ(Match_Connect("ws://relay.test:7000/", "Ada"), 0);
        EXPECT_EQ(Match_GetConnectState(), MATCH_CONNECT_CONNECTING);
        Match_Poll(now);  // the upgrade request goes out
        // The answer can be made only after the request has gone out, because a WebSocket server
        // derives its accept value from the key in that request.
        std::string answer = fakenet::UpgradeAnswer();
        RelayBytes chunk(answer.begin(), answer.end());
        fakenet::reads.push_back(chunk);
        Match_Poll(now += 10);
        // The frames form a read of their own, taken by a poll 10 ms after the one that took the
        // upgrade answer.
        Arrive(frames);
    }
    void Arrive(const std::vector<RelayBytes> &frames)
    {
        RelayBytes chunk;
        for (auto &f : frames) {
            // Each relay frame gets its own WebSocket frame with opcode 2, binary. They are then
            // joined into one read, so the receiver has to find the borders itself.
            RelayBytes ws = KitRelay_WsFrame(2, f);
            chunk.insert(chunk.end(), ws.begin(), ws.end());
        }
        // With no frames nothing is queued, but the poll still runs and the clock still moves.
        if (!chunk.empty()) fakenet::reads.push_back(chunk);
        Match_Poll(now += 10);
    }
    std::vector<RelayBytes> SentRelayFrames(uint8_t type)
    {
        std::vector<RelayBytes> out;
        for (auto &f : fakenet::SentFrames())
            if (f.first == 2 && !f.second.empty() && f.second[0] == type) out.push_back(f.second);
        return out;
    }
    uint64_t now = 5000;
};

TEST_F(FrontEnd, EmptyAddressThenAGoodOneStartsOver)
{
    EXPECT_EQ(Match_Connect("", "Ada"), -1);
    EXPECT_EQ(Match_GetConnectState(), MATCH_CONNECT_FAILED);
    EXPECT_STREQ(Match_GetErrorText(), "No server address.");
    EXPECT_EQ(Match_Connect(nullptr, "Ada"), -1);
    Connect({RelayCodec_Welcome(5, "relay", "hi")});
    EXPECT_EQ(Match_GetConnectState(), MATCH_CONNECT_CONNECTED);
    EXPECT_STREQ(Match_GetErrorText(), "");
    ASSERT_NE(Match_GetSession(), nullptr);
    EXPECT_EQ(Match_GetSession()->ownClientId, 5u);
    EXPECT_EQ(SentRelayFrames(MSG_HELLO).size(), 1u);
}

TEST_F(FrontEnd, UnansweredHelloStaysConnecting)
{
    Connect({});
    // The upgrade was answered but no welcome came. These polls span 100 s, ten times the limit of
    // the quiet watch, which therefore does not apply yet.
    for (int i = 0; i < 5; i++) Match_Poll(now += 20000);
    EXPECT_EQ(Match_GetConnectState(), MATCH_CONNECT_CONNECTING);
}

TEST_F(FrontEnd, QuietAtTenSecondsNotBefore)
{
    Connect({RelayCodec_Welcome(5, "relay", "hi"), RelayCodec_MatchSetup(MatchSetupFor(0)), RelayCodec_Go(0)});
    ASSERT_EQ(Match_GetSession()->state, MATCH_SESSION_PLAYING);
    // The wait is measured from the last frame received, not from the last poll. The limit is
    // inclusive: 9999 ms of silence still passes and 10000 ms fails.
    uint64_t last = Match_GetSession()->lastReceivedAt;
    Match_Poll(last + 9999);
    EXPECT_EQ(Match_GetConnectState(), MATCH_CONNECT_CONNECTED);
    Match_Poll(last + 10000);
    EXPECT_EQ(Match_GetConnectState(), MATCH_CONNECT_FAILED);
    EXPECT_STREQ(Match_GetErrorText(), "The game server went quiet.");
    // The failure closes the session but does not remove it: its state can still be read.
    EXPECT_EQ(Match_GetSession()->state, MATCH_SESSION_CLOSED);
}

TEST_F(FrontEnd, Refusals)
{
    // A refusal without words gets the front end's own sentence. When the notice carries text, as
    // in the next connection, that text is shown instead.
    Connect({RelayCodec_Notice(21, 0, "")});
    EXPECT_EQ(Match_GetConnectState(), MATCH_CONNECT_FAILED);
    EXPECT_STREQ(Match_GetErrorText(), "The server would not let you in.");
    Connect({RelayCodec_Notice(21, 0, "Update to join.")});
    EXPECT_STREQ(Match_GetErrorText(), "Update to join.");
    // A peer that closes: the connection's own text.
    Connect({RelayCodec_Welcome(5, "relay", "hi")});
    fakenet::peerClosed = true;
    Match_Poll(now += 10);
    EXPECT_EQ(Match_GetConnectState(), MATCH_CONNECT_FAILED);
    EXPECT_STRNE(Match_GetErrorText(), "");
}

// A snapshot that stops coming: after more than 60 s without progress the
// log is asked for; each chunk restarts the wait.
TEST_F(FrontEnd, SnapshotStallAsksForTheLog)
{
    // The chunk gives a total of three chunks and offset 0, so after it one third is in and the
    // snapshot stays pending.
    Connect({RelayCodec_Welcome(5, "relay", "hi"), RelayCodec_MatchSetup(MatchSetupFor(0)), RelayCodec_Go(10),
             RelayCodec_SnapshotNotice(4, 1), RelayCodec_SnapshotChunk({4, 30, 3 * MATCHMSG_CHUNK, 0, RelayBytes(MATCHMSG_CHUNK, 1)})});
    MatchSession *s = Match_GetSession();
    ASSERT_EQ(s->downloadReceived, MATCHMSG_CHUNK);
    EXPECT_EQ(Match_SnapshotPending(), 1);
    // Keep the server talking so the quiet watch stays away.
    auto ping = [&](uint64_t step) {
        // Steps of 5 s stay well under the 10 s of the quiet watch.
        now += step;
        Arrive({RelayCodec_Ping(MSG_PING, 1, now)});
    };
    // Arrive adds 10 ms, so a ping moves the clock by 5010 ms. Counted from the first ping, the
    // other eleven make 55110 ms, just short of the limit.
    for (int i = 0; i < 12; i++) ping(5000);  // 55 s since the watch began
    Arrive({RelayCodec_SnapshotChunk({4, 30, 3 * MATCHMSG_CHUNK, MATCHMSG_CHUNK, RelayBytes(MATCHMSG_CHUNK, 2)})});
    ASSERT_EQ(s->downloadReceived, 2 * MATCHMSG_CHUNK) << "the watch gave up too early";
    EXPECT_TRUE(SentRelayFrames(MSG_SNAPSHOT_ACK).empty());
    testing::internal::CaptureStderr();
    // Counted the same way, the thirteenth ping passes the limit with 60120 ms. The fourteenth
    // comes after the watch gave up, so the single ack below also shows that the request is not
    // repeated.
    for (int i = 0; i < 14; i++) ping(5000);  // the chunk restarted the wait: past 60 s only now
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Match: the snapshot never came whole, asking for the log"), std::string::npos) << err;
    auto acks = SentRelayFrames(MSG_SNAPSHOT_ACK);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].back(), 0);
    EXPECT_EQ(Match_SnapshotPending(), 0);
}

// A whole snapshot this build cannot read: the log is asked for.
TEST_F(FrontEnd, UnreadableSnapshotIsAnsweredWithAckZero)
{
    // The capture starts before Connect because the snapshot is already complete in the frames
    // Connect delivers: 100 bytes of 100, at offset 0.
    testing::internal::CaptureStderr();
    Connect({RelayCodec_Welcome(5, "relay", "hi"), RelayCodec_MatchSetup(MatchSetupFor(0)), RelayCodec_Go(10),
             RelayCodec_SnapshotChunk({4, 30, 100, 0, RelayBytes(100, 1)})});
    Match_Poll(now += 10);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Match: the snapshot cannot be read: "), std::string::npos) << err;
    auto acks = SentRelayFrames(MSG_SNAPSHOT_ACK);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].back(), 0);
    // The 9 is there to be overwritten: with no snapshot to hand out, the call returns null and
    // still sets the tick to 0.
    uint32_t tick = 9;
    EXPECT_EQ(Match_TakeSnapshot(&tick), nullptr);
    EXPECT_EQ(tick, 0u);
}

TEST_F(FrontEnd, HelloNameAndToken)
{
    static HelloRecord h;
    Match_BuildHello(&h, "  Twenty characters!");
    // The name is cut to 15 characters. The leading blanks are kept and count towards them.
    EXPECT_STREQ(h.playerName, "  Twenty charac");
    EXPECT_EQ(h.flags, 2);
    EXPECT_EQ(h.protocolVersion, 11);
    EXPECT_EQ(h.buildNumber, 96u);
    EXPECT_EQ(h.clientKind, 2);
    const std::string token = g_settings["DeviceToken"];
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Two hex digits make one byte, the high digit first: the pair at 2 * i belongs to byte i.
    for (int i = 0; i < 16; i++) EXPECT_EQ(h.deviceToken[i], std::stoul(token.substr(2 * i, 2), nullptr, 16));
    // The second hello finds the stored token and uses it again, so the save count stays at 1.
    Match_BuildHello(&h, nullptr);
    EXPECT_STREQ(h.playerName, "");
    EXPECT_EQ(g_settings["DeviceToken"], token);  // kept
    EXPECT_EQ(g_saves, 1);
}

TEST_F(FrontEnd, BadTokensAreReplaced)
{
    const char *rows[] = {
        "0123456789abcdef0123456789abcde",    // 31 characters
        "01234567g9abcdef0123456789abcdef",   // the fifth pair starts beyond f
        "0123456789abcdef0123456789abcde ",   // a blank
        "",
    };
    for (const char *bad : rows) {
        SCOPED_TRACE(bad);
        g_settings["DeviceToken"] = bad;
        g_saves = 0;
        uint8_t token[16];
        Match_LoadDeviceToken(token);
        // This local hides the fixture's clock of the same name inside the loop.
        std::string now = g_settings["DeviceToken"];
        EXPECT_NE(now, bad);
        EXPECT_EQ(now.size(), 32u);
        EXPECT_EQ(g_saves, 1);
    }
    // Capital digits are valid, and the stored text stays as it was written instead of being
    // turned into small letters.
    g_settings["DeviceToken"] = "00112233445566778899AABBCCDDEEFF";
    uint8_t token[16];
    Match_LoadDeviceToken(token);
    EXPECT_EQ(token[0], 0x00);
    EXPECT_EQ(token[15], 0xFF);
    EXPECT_EQ(g_settings["DeviceToken"], "00112233445566778899AABBCCDDEEFF");
    // Two new tokens are never the same.
    g_settings.clear();
    uint8_t a[16], b[16];
    Match_LoadDeviceToken(a);
    // Without this clearing the second load would return the stored token and the two would be
    // equal.
    g_settings.clear();
    Match_LoadDeviceToken(b);
    EXPECT_NE(memcmp(a, b, 16), 0);
}

TEST_F(FrontEnd, RememberedText)
{
    // Longer text is cut to 159 characters, and null empties it.
    Match_SetRememberedText(std::string(200, 'a').c_str());
    EXPECT_EQ(strlen(Match_GetRememberedText()), 159u);
    Match_SetRememberedText(nullptr);
    EXPECT_STREQ(Match_GetRememberedText(), "");
}

TEST_F(FrontEnd, LeaveSendsTheLeaveAndClears)
{
    Connect({RelayCodec_Welcome(5, "relay", "hi"), RelayCodec_MatchSetup(MatchSetupFor(0))});
    ASSERT_EQ(Match_GetSession()->state, MATCH_SESSION_LOADING);
    // No poll follows, so the leave frame has to go out within this call, before the session is
    // gone.
    Match_Leave();
    EXPECT_EQ(Match_GetConnectState(), MATCH_CONNECT_NONE);
    EXPECT_EQ(Match_GetSession(), nullptr);
    EXPECT_EQ(SentRelayFrames(MSG_LEAVE).size(), 1u);
}

}  // namespace
