// The WebSocket client: addresses, the upgrade, frames and the pump, against
// a fake socket layer where the bytes must be exact and against the test
// relay on 127.0.0.1 where the socket must be real.
#include <algorithm>
#include <deque>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "datakit/relay_frames.h"
#include "net/match.h"
#include "net/matchmsg.h"
#include "net/netsock.h"
#include "net/websocket.h"
#include "relay/relay.h"
#include "support/fake_net.h"
#include "ws_tap.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Holds what the tests share: a session and a queue of received messages that live outside the
// fixture as g_session and g_received, an optional relay, and the clock handed to the pump.
// Nothing runs in the background on the client's side, so a test makes progress by calling
// WebSocket_Pump and then looks at the state, the error text and the received messages.
class WebSocketTest : public ::testing::Test {
protected:
    // Also called directly at the head of each row in two table tests, to start the row with an
    // empty fake layer and a new tap. It does not touch the relay or the layer in use.
    void SetUp() override
    {
        fakenet::Reset();
        WsTap_Begin();
    }
    // Runs after a failed ASSERT as well, so a relay started by a test that stopped early is still
    // stopped. The layer is put back because it is global and would carry over into the next test.
    void TearDown() override
    {
        WsTap_End();
        Net_SetLayer(nullptr);
        if (relay) Relay_Stop(relay);
    }

    // Connects over the fake layer and accepts the upgrade; `after` arrives in
    // the same read as the end of the answer.
    void OpenFake(const Bytes &after = {})
    {
        // The layer must be in place before the connect, and the request must be written before
        // the answer is made. The answer is left waiting as one read, so on return the connection
        // is not open yet: the caller's next pump opens it. A failed ASSERT in here leaves this
        // helper but not the test that called it.
        Net_SetLayer(fakenet::Layer());
        ASSERT_EQ(WebSocket_Connect("ws://relay.test:7000/match"), 0);
        WebSocket_Pump(&g_session, 1000);  // writes the upgrade request
        std::string answer = fakenet::UpgradeAnswer();
        Bytes chunk(answer.begin(), answer.end());
        chunk.insert(chunk.end(), after.begin(), after.end());
        fakenet::reads.push_back(chunk);
    }

    // The faults are set before any client connects, because they apply to the next connection.
    // The port is asked from the running relay and put in the address, so no test depends on a
    // fixed one.
    void StartRelay(const RelayFaults &faults = {})
    {
        std::string error;
        relay = Relay_Start(RelayOptions{}, &error);
        ASSERT_NE(relay, nullptr) << error;
        Relay_SetNextFaults(relay, faults);
        address = "ws://127.0.0.1:" + std::to_string(Relay_Port(relay)) + "/";
    }

    // The bound of a wait for the relay: real time, and generous, so that
    // only a wait that failed ends on it.
    static std::chrono::steady_clock::time_point Limit()
    {
        return std::chrono::steady_clock::now() + std::chrono::seconds(30);
    }
    static bool Before(std::chrono::steady_clock::time_point limit) { return std::chrono::steady_clock::now() < limit; }

    // Pumps (with the time going on by step ms a pump) until the state leaves
    // `while`.
    void PumpWhile(int state, uint64_t step = 5)
    {
        // Two clocks run here: the limit is real time, while the client sees just `now`, which
        // moves by step a pump. A wait that runs out returns without a word, so the caller has to
        // check the state itself. The 2 ms sleep gives the relay time to act and is skipped once
        // the state has changed.
        for (const auto limit = Limit(); Before(limit) && WebSocket_GetState() == state;) {
            now += step;
            WebSocket_Pump(&g_session, now);
            if (WebSocket_GetState() == state) usleep(2000);
        }
    }

    // Takes the oldest message off the queue, or gives an empty vector when there is none. The two
    // cannot be confused, since a message has at least its 3-byte header, and the loops that drain
    // the queue depend on that.
    Bytes Received()
    {
        if (g_received.empty()) return {};
        Bytes frame = g_received.front();
        g_received.pop_front();
        return frame;
    }

    RelayServer *relay = nullptr;
    std::string address;
    // Kept in the fixture so that successive waits in one test go on from the same time and the
    // pump's clock does not step back.
    uint64_t now = 1000;
};

// Feeds addresses to the parser alone, with no socket. A row with an error text expects -1 and
// that text; a row without one expects 0 and the three parts, with port 80 and path "/" filled in
// when the address leaves them out.
TEST(WebSocketAddress, Table)
{
    // The port rows sit on the edges of the range: 65535 passes, 0 and 65536 do not, and a colon
    // with no digits is refused. In "h:81abc" the digits up to the first letter count, which gives
    // port 81 and the path "/".
    const struct {
        const char *address;
        const char *host;
        int port;
        const char *path;
        const char *error;
    } rows[] = {
        {"ws://relay.example", "relay.example", 80, "/", nullptr},
        {"relay.example:8080/lobby/a", "relay.example", 8080, "/lobby/a", nullptr},
        {"ws://h:81abc", "h", 81, "/", nullptr},
        {"ws://h:65535/", "h", 65535, "/", nullptr},
        {"ws://h:0", nullptr, 0, nullptr, "that is not a WebSocket address"},
        {"ws://h:65536", nullptr, 0, nullptr, "that is not a WebSocket address"},
        {"ws://h:/x", nullptr, 0, nullptr, "that is not a WebSocket address"},
        {"ws://:80", nullptr, 0, nullptr, "that is not a WebSocket address"},
        {"ws://", nullptr, 0, nullptr, "that is not a WebSocket address"},
        {"wss://relay.example", nullptr, 0, nullptr, "wss needs a proxy in front, not this build"},
        {nullptr, nullptr, 0, nullptr, "that is not a WebSocket address"},
    };
    for (auto row : rows) {
        SCOPED_TRACE(row.address ? row.address : "(null)");
        WebSocketAddress a;
        const char *error = nullptr;
        int rc = WebSocket_ParseAddress(row.address, &a, &error);
        if (row.error) {
            EXPECT_EQ(rc, -1);
            EXPECT_STREQ(error, row.error);
        } else {
            ASSERT_EQ(rc, 0);
            EXPECT_STREQ(a.host, row.host);
            EXPECT_EQ(a.port, row.port);
            EXPECT_STREQ(a.path, row.path);
        }
    }
    WebSocketAddress a;
    const char *error;
    // Both parts hold at most 127 characters. The host passes with 127 and fails with 128; the
    // path counts its leading slash, so 126 letters make 127 characters and pass, while 127
    // letters make 128 and fail.
    EXPECT_EQ(WebSocket_ParseAddress(("ws://" + std::string(127, 'h')).c_str(), &a, &error), 0);
    EXPECT_EQ(WebSocket_ParseAddress(("ws://" + std::string(128, 'h')).c_str(), &a, &error), -1);
    EXPECT_EQ(WebSocket_ParseAddress(("ws://h/" + std::string(126, 'p')).c_str(), &a, &error), 0);
    EXPECT_EQ(WebSocket_ParseAddress(("ws://h/" + std::string(127, 'p')).c_str(), &a, &error), -1);
}

// Walks through the ways a connect can fail before there is a connection: the address, the lookup,
// the socket. Each leaves WS_FAILED or its own text, and the first text of an attempt survives
// later failures.
TEST_F(WebSocketTest, ConnectFailuresKeepTheirFirstText)
{
    EXPECT_EQ(WebSocket_Connect("wss://relay.example"), -1);
    EXPECT_EQ(WebSocket_GetState(), WS_FAILED);
    EXPECT_STREQ(WebSocket_GetError(), "wss needs a proxy in front, not this build");
    // The first cause is the useful one, so a second failure must not replace it. A new
    // WebSocket_Connect does start over, as the next text below shows.
    WebSocket_Fail("the connection ended");
    EXPECT_STREQ(WebSocket_GetError(), "wss needs a proxy in front, not this build");

    // A lookup that fails, through a resolver of the test's own: no name server is asked.
    NetLayer noNames = *Net_SystemLayer();
    // Starts from a copy of the system layer and replaces one call, so everything the connect
    // needs before the lookup still works as usual.
    noNames.resolve = [](const char *, uint16_t, uint32_t *) { return -1; };
    Net_SetLayer(&noNames);
    EXPECT_EQ(WebSocket_Connect("ws://nowhere.invalid:7000"), -1);
    EXPECT_STREQ(WebSocket_GetError(), "that name did not resolve");

    NetLayer nobody = *Net_SystemLayer();
    // The comma expression stores an address and then returns 0, so the lookup succeeds and the
    // failure must come from the connect that follows.
    nobody.resolve = [](const char *, uint16_t, uint32_t *a) { return *a = 0x0100007F, 0; };
    nobody.connect = [](int, uint32_t, uint16_t, int) { return -1; };
    Net_SetLayer(&nobody);
    EXPECT_EQ(WebSocket_Connect("ws://anything:7000"), -1);
    EXPECT_STREQ(WebSocket_GetError(), "nothing answered there");
    EXPECT_EQ(WebSocket_GetState(), WS_FAILED);
}

// Compares the whole request byte for byte, so a header added, dropped or moved in the client has
// to be changed here too.
TEST_F(WebSocketTest, UpgradeRequestNamesTheHostWithItsPortAndAFreshKey)
{
    Net_SetLayer(fakenet::Layer());
    ASSERT_EQ(WebSocket_Connect("ws://relay.test:7000/match"), 0);
    EXPECT_EQ(WebSocket_GetState(), WS_CONNECTING);
    WebSocket_Pump(&g_session, 1000);
    // The key is random, so the expected text is built from the client's own copy. Its 24
    // characters are the base64 form of the 16 bytes that the WebSocket protocol asks for.
    std::string key = g_WebSocket.key;
    ASSERT_EQ(key.size(), 24u);
    EXPECT_EQ(fakenet::sent, "GET /match HTTP/1.1\r\nHost: relay.test:7000\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Key: " + key + "\r\nSec-WebSocket-Version: 13\r\n\r\n");
    WebSocket_Close();
    // Empties the record of sent bytes, so that the next request is looked at without the earlier
    // one in front of it.
    fakenet::Reset();
    ASSERT_EQ(WebSocket_Connect("ws://relay.test:7000/match"), 0);
    EXPECT_NE(std::string(g_WebSocket.key), key) << "the key is a nonce";
    WebSocket_Close();
    fakenet::Reset();
    ASSERT_EQ(WebSocket_Connect("ws://relay.test/"), 0);
    WebSocket_Pump(&g_session, 1000);
    EXPECT_NE(fakenet::sent.find("\r\nHost: relay.test\r\n"), std::string::npos) << "port 80 goes unnamed";
}

// The answer must name the upgrade and agree to nothing the client did not ask for.
TEST_F(WebSocketTest, UpgradeAnswerHeaders)
{
    // Each row varies the headers alone, since the status line and the accept value are right
    // every time. A refusal is therefore due to the headers. The value "upgraded" shows that the
    // token must match as a whole and not as a prefix.
    const struct {
        const char *what;
        const char *headers;  // between the status line and the accept line
        bool accepted;
    } rows[] = {
        {"both", "Upgrade: websocket\r\nConnection: Upgrade\r\n", true},
        {"any case, in a list", "upgrade: WebSocket\r\nconnection: keep-alive, upgrade\r\n", true},
        {"on a second Connection line", "Upgrade: websocket\r\nConnection: keep-alive\r\nConnection: Upgrade\r\n", true},
        {"an empty extension list", "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Extensions:\r\n", true},
        {"no Upgrade", "Connection: Upgrade\r\n", false},
        {"Upgrade to another protocol", "Upgrade: h2c\r\nConnection: Upgrade\r\n", false},
        {"no Connection", "Upgrade: websocket\r\n", false},
        {"Connection without the token", "Upgrade: websocket\r\nConnection: keep-alive, upgraded\r\n", false},
        {"an extension not asked for",
         "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Extensions: permessage-deflate\r\n", false},
        {"a subprotocol not asked for", "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Protocol: chat\r\n", false},
    };
    Net_SetLayer(fakenet::Layer());
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        fakenet::Reset();
        ASSERT_EQ(WebSocket_Connect("ws://relay.test:7000/"), 0);
        // The request has to go out first: the accept value in the answer is worked out from the
        // key that was sent.
        WebSocket_Pump(&g_session, 1000);
        std::string answer = std::string("HTTP/1.1 101 Switching Protocols\r\n") + row.headers +
                             "Sec-WebSocket-Accept: " + fakenet::AcceptForSentKey() + "\r\n\r\n";
        fakenet::reads.push_back(Bytes(answer.begin(), answer.end()));
        WebSocket_Pump(&g_session, 1010);
        if (row.accepted) {
            EXPECT_EQ(WebSocket_GetState(), WS_OPEN) << WebSocket_GetError();
        } else {
            EXPECT_EQ(WebSocket_GetState(), WS_FAILED);
            EXPECT_STREQ(WebSocket_GetError(), "the server did not accept the upgrade");
            EXPECT_TRUE(fakenet::SentFrames().empty()) << "no Close before the connection is a WebSocket";
        }
        // Leaves the open or failed connection, so the next row connects from a clean start under
        // the same fake layer.
        WebSocket_Close();
    }
}

// A frame in the same read as the end of the answer is delivered in that pump.
TEST_F(WebSocketTest, FrameBehindTheAnswerArrivesInTheSamePump)
{
    // The bytes after the blank line that ends the answer already belong to the first frame. A
    // client that dropped the rest of that read would lose the welcome, and nothing would send it
    // again.
    Bytes welcome = KitRelay_Frame("s02-welcome");
    OpenFake(KitRelay_WsFrame(2, welcome));
    WebSocket_Pump(&g_session, 1010);
    EXPECT_EQ(WebSocket_GetState(), WS_OPEN);
    EXPECT_EQ(Received(), welcome);
}

// Queues the same message twice before the connection is open. Both go out in the pump that reads
// the answer, and since the payloads are equal, a difference on the wire can come from the mask
// alone.
TEST_F(WebSocketTest, OutgoingFramesAreMaskedWithChangingKeys)
{
    OpenFake();
    Bytes ping = KitRelay_Frame("c04-ping");
    ASSERT_EQ(MatchSession_Queue(&g_session, ping.data(), ping.size()), 0);
    ASSERT_EQ(MatchSession_Queue(&g_session, ping.data(), ping.size()), 0);
    WebSocket_Pump(&g_session, 1010);
    auto frames = fakenet::SentFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].first, 2);
    EXPECT_EQ(frames[0].second, ping);
    // Frames begin after the blank line of the request. With a payload of n bytes under 126, a
    // frame is 2 header bytes, 4 mask bytes and n bytes, so the first mask is at start + 2 and the
    // second at start + 6 + n + 2. A longer message would have a longer header and break these
    // offsets.
    size_t start = fakenet::sent.find("\r\n\r\n") + 4;
    std::string mask1 = fakenet::sent.substr(start + 2, 4), mask2 = fakenet::sent.substr(start + 2 + 4 + ping.size() + 2, 4);
    EXPECT_NE(mask1, mask2);
    // The top bit of the second byte says that a mask follows; the low seven bits are the length.
    EXPECT_EQ(uint8_t(fakenet::sent[start + 1]) & 0x80, 0x80);
}

// Each server frame the client must refuse, the texts it ends with and the
// code of the Close it sends first.
TEST_F(WebSocketTest, FramesItRefuses)
{
    // One byte more than a control frame may carry, which is 125.
    Bytes longPing(126, 1);
    // A length of 100 fits the 7-bit field, and the protocol demands the shortest form, so the
    // 16-bit form is an error even though the payload is all there.
    Bytes frame100 = {0x82, 126, 0, 100};
    frame100.resize(4 + 100, 0);
    // 0x83 in the second byte is the mask bit with length 3. The next four bytes are the mask and
    // the last three the payload. A server must not mask.
    Bytes masked = {0x82, 0x83, 1, 2, 3, 4, 5, 6, 7};
    // 0xC2 is FIN (0x80), a reserved bit (0x40) and opcode 2. Without an agreed extension the
    // reserved bits must be zero.
    Bytes reserved = {0xC2, 3, 4, 0, 0};
    Bytes opcode3 = {0x83, 0};
    // The eight length bytes say 65535, which still fits the 16-bit form. This frame and the next
    // two have no payload behind them, so the client must refuse on the header and not wait for
    // the rest.
    Bytes shortBig = {0x82, 127, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    Bytes huge = {0x82, 127, 0, 0, 0, 0, 0, 1, 0, 1};  // 65537
    // The protocol keeps the top bit of a 64-bit length at zero. Such a length is malformed rather
    // than too big, hence 1002 and not the 1009 of the frame above.
    Bytes topBit = {0x82, 127, 0x80, 0, 0, 0, 0, 1, 0, 0};
    // 0x09 is a ping with FIN clear, and control frames may not be split.
    Bytes pingInPieces = {0x09, 0};
    Bytes lonelyContinuation = {0x80, 1, 0};
    // The first frame opens a message and leaves it unfinished; 0x82 then starts another where
    // just a continuation or a control frame may stand.
    Bytes newMessageInsideOne = {0x02, 1, 54, 0x82, 2, 0, 0};
    Bytes textInPieces = {0x01, 1, 'h', 0x80, 1, 'i'};
    // Two fragments of 40,000 bytes: each fits, the message does not.
    Bytes overLimit = KitRelay_WsFrame(2, Bytes(40000, 1));
    // Clears FIN so that the message goes on. The sum, 80,000, passes the limit of 65,536 when the
    // second fragment is added, so the check must count the whole message and not each frame.
    overLimit[0] = 0x02;
    Bytes tail = KitRelay_WsFrame(0, Bytes(40000, 1));
    overLimit.insert(overLimit.end(), tail.begin(), tail.end());
    // The rows run twice, over the fake layer and then through the relay. The close bodies are the
    // code with its high byte first: 0x03EC is 1004 and 0x07D0 is 2000.
    const struct {
        const char *what;
        Bytes bytes;
        const char *error;
        int closeCode;  // the code of the Close the client sends, 0 for none
    } rows[] = {
        {"16-bit length of 100", frame100, "a frame this end will not accept", 1002},
        {"ping of 126 bytes", KitRelay_WsFrame(9, longPing), "a frame this end will not accept", 1002},
        {"masked", masked, "a frame this end will not accept", 1002},
        {"control frame in pieces", pingInPieces, "a frame this end will not accept", 1002},
        {"continuation of nothing", lonelyContinuation, "a frame this end will not accept", 1002},
        {"new message inside a fragmented one", newMessageInsideOne, "a frame this end will not accept", 1002},
        {"reserved bit", reserved, "a frame this end will not accept", 1002},
        {"opcode 3", opcode3, "a frame this end will not accept", 1002},
        {"64-bit length under 65536", shortBig, "a frame this end will not accept", 1002},
        {"64-bit length with its top bit", topBit, "a frame this end will not accept", 1002},
        {"65537 bytes", huge, "a frame this end will not accept", 1009},
        {"80,000 bytes in two fragments", overLimit, "a frame this end will not accept", 1009},
        {"close with a 1-byte body", KitRelay_WsFrame(8, {0x03}), "a frame this end will not accept", 1002},
        {"close with the reserved code 1004", KitRelay_WsFrame(8, {0x03, 0xEC}), "a frame this end will not accept", 1002},
        {"close with 1005, a local code", KitRelay_WsFrame(8, {0x03, 0xED}), "a frame this end will not accept", 1002},
        {"close with code 999", KitRelay_WsFrame(8, {0x03, 0xE7}), "a frame this end will not accept", 1002},
        {"close with code 2000", KitRelay_WsFrame(8, {0x07, 0xD0}), "a frame this end will not accept", 1002},
        {"close reason not UTF-8", KitRelay_WsFrame(8, {0x03, 0xE8, 0xC3, 0x28}), "a frame this end will not accept", 1007},
        {"text", KitRelay_WsFrame(1, {'h', 'i'}), "a text frame, and this protocol is binary", 1003},
        {"text in pieces", textInPieces, "a text frame, and this protocol is binary", 1003},
        {"unreadable message", KitRelay_WsFrame(2, {0, 0, 0}), "a message this build could not read", 1008},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        SetUp();
        OpenFake(row.bytes);
        // One pump has to do it all: read the answer, open, refuse the frame behind it, write the
        // Close and end the session.
        WebSocket_Pump(&g_session, 1010);
        EXPECT_EQ(WebSocket_GetState(), WS_FAILED);
        EXPECT_STREQ(WebSocket_GetError(), row.error);
        EXPECT_EQ(g_session.state, MATCH_SESSION_CLOSED);
        auto frames = fakenet::SentFrames();
        // Must stop the test here, since back() on an empty vector is undefined.
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back().first, 8);
        // The body is the code alone, high byte first: 1002 is 0x03EA and goes out as 03 EA.
        EXPECT_EQ(frames.back().second, Bytes({uint8_t(row.closeCode >> 8), uint8_t(row.closeCode)}));
        WebSocket_Close();
        EXPECT_EQ(fakenet::SentFrames().size(), frames.size()) << "one Close, never a second";
    }
    // The same bytes from the relay over a real socket.
    Net_SetLayer(nullptr);
    StartRelay();
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string("relay: ") + row.what);
        // The refusal before this left the session closed, so it is cleared by hand before the
        // next connect. The relay is kept and serves all the rows.
        MatchSession_Clear(&g_session);
        g_received.clear();
        ASSERT_EQ(WebSocket_Connect(address.c_str()), 0);
        PumpWhile(WS_CONNECTING);
        ASSERT_EQ(WebSocket_GetState(), WS_OPEN);
        // Connections are numbered from 1, so the count so far is the number of the newest one,
        // the one this row has just opened.
        Relay_SendRaw(relay, Relay_Connections(relay), row.bytes);
        PumpWhile(WS_OPEN);
        EXPECT_EQ(WebSocket_GetState(), WS_FAILED);
        EXPECT_STREQ(WebSocket_GetError(), row.error);
        WebSocket_Close();
    }
}

// Fragments with control frames between them arrive as one message, up to
// the whole limit of 65,536 bytes.
TEST_F(WebSocketTest, FragmentedMessagesArriveWhole)
{
    Bytes welcome = KitRelay_Frame("s02-welcome");
    Bytes pieces;
    auto add = [&](Bytes f) { pieces.insert(pieces.end(), f.begin(), f.end()); };
    // Cuts after a single byte, so even the message's own 3-byte header is split over two
    // fragments.
    Bytes first = KitRelay_WsFrame(2, Bytes(welcome.begin(), welcome.begin() + 1));
    first[0] = 0x02;  // FIN clear
    add(first);
    add(KitRelay_WsFrame(9, {'p'}));
    Bytes middle = KitRelay_WsFrame(0, Bytes(welcome.begin() + 1, welcome.begin() + 100));
    middle[0] = 0x00;
    add(middle);
    // A pong that nobody asked for. It must neither break the message apart nor get an answer,
    // which is why one sent frame is expected below.
    add(KitRelay_WsFrame(10, {}));
    // Keeps the FIN bit that KitRelay_WsFrame sets, and so ends the message.
    add(KitRelay_WsFrame(0, Bytes(welcome.begin() + 100, welcome.end())));
    OpenFake(pieces);
    WebSocket_Pump(&g_session, 1010);
    ASSERT_EQ(WebSocket_GetState(), WS_OPEN) << WebSocket_GetError();
    EXPECT_EQ(Received(), welcome);
    auto frames = fakenet::SentFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].first, 10) << "the ping between the fragments is answered";

    // 65,536 bytes in three fragments, each in a read of its own.
    Bytes big(65536, 9);
    // A message starts with its type and the length of what follows, low byte first. 0xFFFD is
    // 65,533, and with the 3 header bytes that makes 65,536, the largest that passes.
    big[0] = 17;
    big[1] = 0xFD;
    big[2] = 0xFF;
    Bytes a = KitRelay_WsFrame(2, Bytes(big.begin(), big.begin() + 30000));
    a[0] = 0x02;
    Bytes b = KitRelay_WsFrame(0, Bytes(big.begin() + 30000, big.begin() + 60000));
    b[0] = 0x00;
    fakenet::reads.push_back(a);
    fakenet::reads.push_back(b);
    fakenet::reads.push_back(KitRelay_WsFrame(0, Bytes(big.begin() + 60000, big.end())));
    // Three reads are waiting and there are four pumps, so the message is complete even if a pump
    // takes one read.
    for (int i = 0; i < 4; i++) WebSocket_Pump(&g_session, 1020 + i);
    EXPECT_EQ(WebSocket_GetState(), WS_OPEN) << WebSocket_GetError();
    EXPECT_EQ(Received(), big);
}

// 65,536 is one more than a 16-bit length can say, so the frame needs the 64-bit form: 2 bytes, 8
// length bytes and the payload make 65,546. The client must have room for the header on top of the
// largest message.
TEST_F(WebSocketTest, LargestMessagePassesWithTenByteHeader)
{
    Bytes big(65536, 0);
    big[0] = 17;
    big[1] = 0xFD;
    big[2] = 0xFF;
    Bytes frame = KitRelay_WsFrame(2, big);
    ASSERT_EQ(frame.size(), 65546u);
    OpenFake();
    WebSocket_Pump(&g_session, 1010);
    fakenet::reads.push_back(frame);
    WebSocket_Pump(&g_session, 1020);
    EXPECT_EQ(WebSocket_GetState(), WS_OPEN) << WebSocket_GetError();
    EXPECT_EQ(Received(), big);
}

// A ping gets its pong; a Close is answered with its own code (or with no
// body when it had none) and ends the connection.
TEST_F(WebSocketTest, PingIsAnsweredAndCloseIsEchoedThenEnds)
{
    // Each row gives the body of the server's Close and the body expected back. The code is echoed
    // and the reason is left out: 0F A0 "bye" comes back as 0F A0.
    const struct {
        Bytes close;
        Bytes answer;
    } rows[] = {
        {{0x03, 0xE8}, {0x03, 0xE8}},
        {{0x0F, 0xA0, 'b', 'y', 'e'}, {0x0F, 0xA0}},  // 4000 with a reason
        {{0x03, 0xE9}, {0x03, 0xE9}},                 // 1001, going away
        {{}, {}},
    };
    for (const auto &row : rows) {
        SetUp();
        OpenFake(KitRelay_WsFrame(9, {'a', 'b', 'c'}));
        WebSocket_Pump(&g_session, 1010);
        ASSERT_EQ(WebSocket_GetState(), WS_OPEN);
        fakenet::reads.push_back(KitRelay_WsFrame(8, row.close));
        WebSocket_Pump(&g_session, 1020);
        // The fake layer was reset at the head of the row, so the pong comes first and the Close
        // second, in the order in which the frames were read.
        auto frames = fakenet::SentFrames();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].first, 10);
        EXPECT_EQ(frames[0].second, Bytes({'a', 'b', 'c'}));
        EXPECT_EQ(frames[1].first, 8);
        EXPECT_EQ(frames[1].second, row.answer);
        // An orderly Close ends in WS_FAILED too; the text is what tells it from a refusal.
        EXPECT_EQ(WebSocket_GetState(), WS_FAILED);
        EXPECT_STREQ(WebSocket_GetError(), "the connection ended");
        WebSocket_Close();
    }
}

// Bursts: everything that came together passes, frame by frame.
TEST_F(WebSocketTest, BurstsOfWholeFramesPass)
{
    Bytes chunk = KitRelay_Frame("s26-map-chunk");
    Bytes big(40 * 1024, 7);
    // The header must agree with the size or the message is unreadable: 40,960 bytes less 3 is
    // 40,957, or 0x9FFD, written as FD 9F.
    big[0] = 54;
    big[1] = uint8_t(big.size() - 3);
    big[2] = uint8_t((big.size() - 3) >> 8);
    Bytes burst;
    for (int i = 0; i < 2; i++) {
        Bytes f = KitRelay_WsFrame(2, big);
        burst.insert(burst.end(), f.begin(), f.end());
    }
    Bytes mapChunk(16384 + 49, 0);
    for (int i = 0; i < 4; i++) {
        Bytes f = KitRelay_WsFrame(2, mapChunk);
        // Size of frame less size of payload is the offset of the payload, here 4, as 16,433 bytes
        // need the 16-bit length. The length written behind the type is 16,430, or 0x402E, so 2E
        // and then 40.
        f[f.size() - mapChunk.size()] = 26;
        f[f.size() - mapChunk.size() + 1] = uint8_t((mapChunk.size() - 3));
        f[f.size() - mapChunk.size() + 2] = uint8_t((mapChunk.size() - 3) >> 8);
        burst.insert(burst.end(), f.begin(), f.end());
    }
    OpenFake();
    WebSocket_Pump(&g_session, 1010);
    // The burst is 2 x 40,964 and 4 x 16,437 bytes, 147,676 in all. That is more than twice the
    // largest message, yet a single pump must hand on all six.
    fakenet::reads.push_back(burst);
    WebSocket_Pump(&g_session, 1020);
    EXPECT_EQ(WebSocket_GetState(), WS_OPEN) << WebSocket_GetError();
    int got = 0;
    while (!Received().empty()) got++;
    EXPECT_EQ(got, 6);
}

// A frame that waits for room stays whole in the session's queue; the peer
// counts as not reading only after 10 s without a byte written.
TEST_F(WebSocketTest, SendQueueWaitsThenFailsAfterTenSilentSeconds)
{
    OpenFake();
    WebSocket_Pump(&g_session, 1000);
    fakenet::sendLimit = 0;  // the peer takes nothing
    Bytes big(60000, 0);
    big[0] = 54;
    big[1] = uint8_t(big.size() - 3);
    big[2] = uint8_t((big.size() - 3) >> 8);
    for (int i = 0; i < 3; i++) ASSERT_EQ(MatchSession_Queue(&g_session, big.data(), big.size()), 0);
    WebSocket_Pump(&g_session, 1000);
    // Each client frame adds 8 bytes: 2 of header, 2 of length and 4 of mask. Two frames make
    // 120,016 bytes; the third is not cut to fit but stays in the session.
    EXPECT_EQ(WebSocket_GetSendQueued(), 2u * (60000 + 8)) << "two frames fit, the third waits whole";
    // 9,999 ms after the last progress, one short of the limit.
    WebSocket_Pump(&g_session, 10999);
    EXPECT_EQ(WebSocket_GetState(), WS_OPEN);
    fakenet::sendLimit = 1000;  // a little progress restarts the watch
    // Ten seconds are up exactly now, but this pump writes some bytes first, and that must count.
    // The watch starts again at 11000, so 20999 is still in time and 21000 is not.
    WebSocket_Pump(&g_session, 11000);
    fakenet::sendLimit = 0;
    WebSocket_Pump(&g_session, 20999);
    EXPECT_EQ(WebSocket_GetState(), WS_OPEN);
    WebSocket_Pump(&g_session, 21000);
    EXPECT_EQ(WebSocket_GetState(), WS_FAILED);
    EXPECT_STREQ(WebSocket_GetError(), "the send queue filled, so the peer is not reading");
    EXPECT_EQ(g_session.state, MATCH_SESSION_CLOSED);
}

// The server's end of the stream has a text of its own, different from the one that follows
// Relay_Drop in a later test.
TEST_F(WebSocketTest, PeerClosing)
{
    OpenFake();
    WebSocket_Pump(&g_session, 1010);
    fakenet::peerClosed = true;
    WebSocket_Pump(&g_session, 1020);
    EXPECT_STREQ(WebSocket_GetError(), "the server closed the connection");
}

// ---- against the test relay on 127.0.0.1 ----

TEST_F(WebSocketTest, HelloAndWelcomeThroughTheRelay)
{
    StartRelay();
    ASSERT_EQ(WebSocket_Connect(address.c_str()), 0) << WebSocket_GetError();
    Bytes hello = KitRelay_Frame("c01-hello");
    // Queued before the upgrade is done. It has to wait in the session and go out once the
    // connection is open, as a frame sent earlier would land in the middle of the handshake.
    ASSERT_EQ(MatchSession_Queue(&g_session, hello.data(), hello.size()), 0);
    PumpWhile(WS_CONNECTING);
    ASSERT_EQ(WebSocket_GetState(), WS_OPEN) << WebSocket_GetError();
    Bytes got;
    // Ends on the first message or on the time limit; the ASSERT after it tells which.
    for (const auto limit = Limit(); Before(limit) && got.empty();) {
        WebSocket_Pump(&g_session, now += 5);
        got = Received();
        if (got.empty()) usleep(2000);
    }
    ASSERT_FALSE(got.empty());
    MatchMessage m;
    ASSERT_EQ(MatchMsg_ParseFrame(got.data(), got.size(), &m), 0);
    ASSERT_EQ(m.type, MSG_WELCOME);
    WelcomeRecord w;
    ASSERT_EQ(MatchMsg_DecodeWelcome(&w, m.payload, m.length), 0);
    EXPECT_NE(w.clientId, 0u);
    // The relay's record holds the hello byte for byte and nothing else, so the mask was taken off
    // correctly and the client sent no message of its own.
    auto log = Relay_Log(relay);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].frame, hello);
}

// Meets real answers over a socket. The seven refused ones all end with the same text, including
// the header that never ends, which the client must give up on by itself.
TEST_F(WebSocketTest, UpgradeAnswersFromTheRelay)
{
    const struct {
        RelayHandshake handshake;
        bool accepted;
    } rows[] = {
        {RELAY_HS_NORMAL, true},     {RELAY_HS_LOWER_CASE, true}, {RELAY_HS_STATUS_200, false},
        {RELAY_HS_NO_ACCEPT, false}, {RELAY_HS_ACCEPT_27, false}, {RELAY_HS_ENDLESS_HEADER, false},
        {RELAY_HS_NO_UPGRADE, false}, {RELAY_HS_NO_CONNECTION, false}, {RELAY_HS_EXTENSION, false},
    };
    StartRelay();
    for (auto row : rows) {
        SCOPED_TRACE(int(row.handshake));
        RelayFaults f;
        f.handshake = row.handshake;
        // Set again for every row, before the connect, because the faults count for one
        // connection.
        Relay_SetNextFaults(relay, f);
        ASSERT_EQ(WebSocket_Connect(address.c_str()), 0);
        PumpWhile(WS_CONNECTING);
        if (row.accepted) {
            EXPECT_EQ(WebSocket_GetState(), WS_OPEN) << WebSocket_GetError();
        } else {
            EXPECT_EQ(WebSocket_GetState(), WS_FAILED);
            EXPECT_STREQ(WebSocket_GetError(), "the server did not accept the upgrade");
        }
        WebSocket_Close();
    }
}

TEST_F(WebSocketTest, RelayBurstAndDrop)
{
    StartRelay();
    ASSERT_EQ(WebSocket_Connect(address.c_str()), 0);
    PumpWhile(WS_CONNECTING);
    ASSERT_EQ(WebSocket_GetState(), WS_OPEN);
    // Two 40 KiB messages in one write.
    Bytes big(40 * 1024, 1);
    big[0] = 54;
    big[1] = uint8_t(big.size() - 3);
    big[2] = uint8_t((big.size() - 3) >> 8);
    Bytes two = RelayWs_Frame(2, big.data(), big.size(), nullptr);
    // The copy is needed: inserting a vector's own range into itself is undefined, as growing it
    // would invalidate the iterators being read.
    Bytes again = two;
    two.insert(two.end(), again.begin(), again.end());
    Relay_SendRaw(relay, 1, two);
    int got = 0;
    // The 81,928 bytes may arrive over several reads, so this counts messages over as many pumps
    // as it takes.
    for (const auto limit = Limit(); Before(limit) && got < 2;) {
        WebSocket_Pump(&g_session, now += 5);
        while (!Received().empty()) got++;
        if (got < 2) usleep(2000);
    }
    EXPECT_EQ(got, 2);
    EXPECT_EQ(WebSocket_GetState(), WS_OPEN) << WebSocket_GetError();

    Relay_Drop(relay, 1);
    PumpWhile(WS_OPEN);
    EXPECT_EQ(WebSocket_GetState(), WS_FAILED);
    EXPECT_STREQ(WebSocket_GetError(), "the connection went while reading");
}

// A relay that stops reading: the kernel's buffers fill, the writes stop,
// and after 10 s (of the pump's clock) the client gives up.
TEST_F(WebSocketTest, RelayThatStopsReading)
{
    RelayFaults f;
    f.stopReading = true;
    StartRelay(f);
    ASSERT_EQ(WebSocket_Connect(address.c_str()), 0);
    PumpWhile(WS_CONNECTING);
    ASSERT_EQ(WebSocket_GetState(), WS_OPEN);
    Bytes big(60000, 0);
    big[0] = 54;
    big[1] = uint8_t(big.size() - 3);
    big[2] = uint8_t((big.size() - 3) >> 8);
    // The result of the queue call is ignored on purpose here, as it may refuse once the session
    // is full. At 100 ms a pump, the 10 s pass after 100 pumps without a byte written, well inside
    // the 3000.
    for (int i = 0; i < 3000 && WebSocket_GetState() == WS_OPEN; i++) {
        MatchSession_Queue(&g_session, big.data(), big.size());
        WebSocket_Pump(&g_session, now += 100);
    }
    EXPECT_EQ(WebSocket_GetState(), WS_FAILED);
    EXPECT_STREQ(WebSocket_GetError(), "the send queue filled, so the peer is not reading");
}

// A relay that stops reading but still pings: once nothing moves, the pong
// finds the session's queue full, and the connection ends at once with the
// sentence of a full send queue (not of a message it could not read), before
// the stall's time is up.
TEST_F(WebSocketTest, RelayThatStopsReadingButPings)
{
    RelayFaults f;
    f.stopReading = true;
    StartRelay(f);
    MatchSession_SetTap(nullptr, nullptr);  // the session answers the pings itself
    ASSERT_EQ(WebSocket_Connect(address.c_str()), 0);
    PumpWhile(WS_CONNECTING);
    ASSERT_EQ(WebSocket_GetState(), WS_OPEN);
    // Set by hand, because no hello and welcome are exchanged in this test.
    g_session.state = MATCH_SESSION_PLAYING;
    // Frames until the socket, the send buffer and the session's queue hold
    // all they take: the queue stays full over a pump.
    auto fill = [] {
        // Fills the free room exactly, with frames of at most 60,000 bytes: 130,000 free become
        // 60,000, 60,000 and 10,000. It stops below 3 bytes, where not even an empty message with
        // its header fits.
        for (size_t room = MATCH_OUT_BYTES - g_session.outgoingBytes; room >= 3;) {
            Bytes frame(std::min<size_t>(room, 60000), 0);
            frame[0] = 54;
            frame[1] = uint8_t(frame.size() - 3);
            frame[2] = uint8_t((frame.size() - 3) >> 8);
            if (MatchSession_Queue(&g_session, frame.data(), frame.size()) != 0) return;
            room -= frame.size();
        }
    };
    const uint64_t from = now;
    for (int i = 0; i < 4000 && WebSocket_GetState() == WS_OPEN; i++) {
        fill();
        // One millisecond a pump keeps the whole filling, at most 4000 pumps, under the 10 s of
        // the stall, so the connection cannot end for that reason meanwhile.
        WebSocket_Pump(&g_session, ++now);
        // The queue was full before the pump and has less than 15 bytes free after it, so nothing
        // moved and the pong will not fit.
        if (g_session.outgoingBytes + 15 > MATCH_OUT_BYTES) break;
        usleep(500);
    }
    ASSERT_EQ(WebSocket_GetState(), WS_OPEN) << WebSocket_GetError();
    ASSERT_GT(g_session.outgoingBytes + 15, MATCH_OUT_BYTES);
    Relay_SendFrame(relay, 1, RelayCodec_Ping(MSG_PING, 1, now));
    // Steps of 1 ms again, so that waiting for the ping uses up little of the stall's time.
    PumpWhile(WS_OPEN, 1);
    EXPECT_EQ(WebSocket_GetState(), WS_FAILED);
    EXPECT_STREQ(WebSocket_GetError(), "the send queue filled, so the peer is not reading");
    // A stall ends with the same sentence, so the text alone proves nothing. The clock does: the
    // end came before a stall was possible.
    EXPECT_LT(now - from, WEBSOCKET_STALL_MS);
    EXPECT_EQ(g_session.state, MATCH_SESSION_CLOSED);
}

// The relay's write faults: split, merged and delayed writes still bring the
// welcome whole; a cut or mislabelled relay frame closes the connection.
TEST_F(WebSocketTest, RelayWriteFaults)
{
    StartRelay();
    // A fault in how bytes are written must not show, since the client joins them again; a fault
    // in the bytes themselves must end the connection with the text given.
    const struct {
        const char *what;
        RelayFaults faults;
        const char *error;  // null: the welcome arrives
    } rows[] = {
        {"split", [] { RelayFaults f; f.splitWrites = true; return f; }(), nullptr},
        {"merged", [] { RelayFaults f; f.mergeWrites = true; return f; }(), nullptr},
        {"delayed", [] { RelayFaults f; f.delayMs = 30; return f; }(), nullptr},
        {"duplicated", [] { RelayFaults f; f.duplicate = true; return f; }(), nullptr},
        {"truncated", [] { RelayFaults f; f.truncate = true; return f; }(), "a message this build could not read"},
        {"wrong length", [] { RelayFaults f; f.wrongLength = true; return f; }(), "a message this build could not read"},
        {"oversize", [] { RelayFaults f; f.oversize = true; return f; }(), "a frame this end will not accept"},
    };
    Bytes hello = KitRelay_Frame("c01-hello");
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // A row may leave a closed session, or a second welcome from "duplicated", behind. Both
        // would spoil the next row.
        MatchSession_Clear(&g_session);
        g_received.clear();
        Relay_SetNextFaults(relay, row.faults);
        ASSERT_EQ(WebSocket_Connect(address.c_str()), 0);
        ASSERT_EQ(MatchSession_Queue(&g_session, hello.data(), hello.size()), 0);
        PumpWhile(WS_CONNECTING);
        Bytes got;
        // Also stops when the connection fails, so the rows that expect an error do not sit out
        // the 30 seconds.
        for (const auto limit = Limit(); Before(limit) && got.empty() && WebSocket_GetState() == WS_OPEN;) {
            WebSocket_Pump(&g_session, now += 5);
            got = Received();
            if (got.empty()) usleep(1000);
        }
        if (row.error) {
            // Returns at once if the loop above already saw the failure.
            PumpWhile(WS_OPEN);
            EXPECT_EQ(WebSocket_GetState(), WS_FAILED);
            EXPECT_STREQ(WebSocket_GetError(), row.error);
        } else {
            ASSERT_FALSE(got.empty()) << WebSocket_GetError();
            EXPECT_EQ(got[0], MSG_WELCOME);
            // The whole message, with its 3 header bytes, in one piece.
            EXPECT_EQ(got.size(), 307u);
        }
        WebSocket_Close();
    }
}

// A silent relay: the upgrade completes, nothing more comes, and the
// connection stays open (the quiet watch is the match front end's).
TEST_F(WebSocketTest, SilentRelay)
{
    RelayFaults f;
    f.silent = true;
    StartRelay(f);
    Bytes hello = KitRelay_Frame("c01-hello");
    ASSERT_EQ(WebSocket_Connect(address.c_str()), 0);
    ASSERT_EQ(MatchSession_Queue(&g_session, hello.data(), hello.size()), 0);
    PumpWhile(WS_CONNECTING);
    ASSERT_EQ(WebSocket_GetState(), WS_OPEN);
    // Five seconds of the pump's clock, without a word from the relay, must not end the
    // connection.
    for (int i = 0; i < 50; i++) {
        WebSocket_Pump(&g_session, now += 100);
        usleep(1000);
    }
    EXPECT_EQ(WebSocket_GetState(), WS_OPEN);
    EXPECT_TRUE(Received().empty());
    // The relay's thread may not have read the hello yet on a loaded machine.
    for (const auto limit = Limit(); Before(limit) && Relay_Log(relay).empty();) {
        WebSocket_Pump(&g_session, now += 5);
        usleep(2000);
    }
    EXPECT_EQ(Relay_Log(relay).size(), 1u) << "the hello came and was logged";
}

}  // namespace
