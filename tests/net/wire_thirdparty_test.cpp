// The WebSocket client and the test relay against a WebSocket implementation
// nobody on the team wrote: the ws package under Node (tools/wscheck, which
// scripts/setup installs). Our client talks to its server, its client talks
// to our relay, all on 127.0.0.1. Without Node or the package the checks
// skip, except under CI, where they fail.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "datakit/relay_frames.h"
#include "net/match.h"
#include "net/matchmsg.h"
#include "net/netsock.h"
#include "net/websocket.h"
#include "relay/relay.h"
#include "ws_tap.h"
#include "support/dirs.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::string kCheckDir = std::string(QV_SOURCE_DIR) + "/tools/wscheck";
// How long a node process may take to say what it says: generous, since a
// loaded machine starts node slowly; a process that is done ends sooner.
constexpr int kWaitMs = 60000;

std::string FindNode()
{
    const char *path = getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::string node = (dir.empty() ? "." : dir) + "/node";
        if (access(node.c_str(), X_OK) == 0) return node;
    }
    return "";
}

bool UnderCi()
{
    const char *ci = getenv("CI");
    return ci && *ci && strcmp(ci, "false") != 0 && strcmp(ci, "0") != 0;
}

// A node process: its standard output read line by line as it comes, its
// standard input held open (the server ends when it closes).
class NodeProcess {
public:
    ~NodeProcess() { Stop(); }
    bool Start(const std::string &node, const std::vector<std::string> &args)
    {
        // The arguments are laid out before the fork: the relay's thread may
        // hold the allocator's lock at that moment, and a child that allocates
        // would then wait on it for ever.
        std::vector<std::string> all = {node};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2], in[2];
        if (pipe(out) != 0 || pipe(in) != 0) return false;
        fflush(nullptr);
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(in[0], 0);
            close(out[0]);
            close(in[1]);
            execv(all[0].c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        close(in[0]);
        out_ = out[0];
        in_ = in[1];
        fcntl(out_, F_SETFL, O_NONBLOCK);
        return true;
    }
    // The next line after those taken that starts with the prefix, waiting at
    // most the time; "" when none came. Lines passed over stay passed.
    std::string Next(const std::string &prefix, int timeoutMs = kWaitMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            size_t eol;
            while ((eol = text_.find('\n', taken_)) != std::string::npos) {
                std::string line = text_.substr(taken_, eol - taken_);
                taken_ = eol + 1;
                if (line.rfind(prefix, 0) == 0) return line;
            }
            if (std::chrono::steady_clock::now() >= end || !Read(10)) return "";
        }
    }
    // Everything it printed until it ended (or the time ran out).
    std::string All(int timeoutMs = kWaitMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end && Read(10)) {
        }
        return text_;
    }
    void Stop()
    {
        if (in_ >= 0) close(in_);
        in_ = -1;
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int st;
            waitpid(pid_, &st, 0);
        }
        pid_ = -1;
        if (out_ >= 0) close(out_);
        out_ = -1;
    }

private:
    // Reads what came within the time; false once the output ended.
    bool Read(int timeoutMs)
    {
        if (out_ < 0) return false;
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return true;
        char buf[4096];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n > 0) text_.append(buf, size_t(n));
        return n > 0 || (n < 0 && errno == EAGAIN);
    }
    pid_t pid_ = -1;
    int out_ = -1, in_ = -1;
    std::string text_;
    size_t taken_ = 0;
};

class ThirdParty : public ::testing::Test {
protected:
    void SetUp() override
    {
        node = FindNode();
        struct stat st;
        bool package = stat((kCheckDir + "/node_modules/ws/package.json").c_str(), &st) == 0;
        if (node.empty() || !package) {
            std::string why = node.empty() ? "node is not installed" : "the ws package is not in tools/wscheck/node_modules";
            if (UnderCi()) FAIL() << why << "; scripts/setup installs it";
            GTEST_SKIP() << why << " (scripts/setup installs it): the checks against a third-party WebSocket did not run";
        }
        WsTap_Begin();
    }
    void TearDown() override
    {
        WsTap_End();
        if (relay) Relay_Stop(relay);
    }

    // The ws server; its port.
    void StartServer()
    {
        ASSERT_TRUE(server.Start(node, {kCheckDir + "/server.js"}));
        std::string line = server.Next("port ");
        ASSERT_FALSE(line.empty()) << "the ws server did not start";
        port = atoi(line.c_str() + 5);
        ASSERT_GT(port, 0);
    }
    // Connects our client to a path of the ws server and pumps until the
    // upgrade is decided.
    void Connect(const std::string &path)
    {
        MatchSession_Clear(&g_session);
        g_received.clear();
        std::string address = "ws://127.0.0.1:" + std::to_string(port) + path;
        ASSERT_EQ(WebSocket_Connect(address.c_str()), 0) << WebSocket_GetError();
        PumpWhile([] { return WebSocket_GetState() == WS_CONNECTING; });
    }
    template <typename Cond>
    void PumpWhile(Cond cond, int timeoutMs = kWaitMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end && cond()) {
            WebSocket_Pump(&g_session, now += 2);
            if (cond()) usleep(2000);
        }
    }
    // Runs the ws client against the relay: everything it printed.
    std::string RunClient(const std::string &what, const Bytes &frame = {})
    {
        std::string hex;
        static const char kDigits[] = "0123456789abcdef";
        for (uint8_t b : frame) hex += {kDigits[b >> 4], kDigits[b & 15]};
        NodeProcess client;
        std::vector<std::string> args = {kCheckDir + "/client.js", "ws://127.0.0.1:" + std::to_string(Relay_Port(relay)) + "/",
                                         what};
        if (!hex.empty()) args.push_back(hex);
        if (!client.Start(node, args)) return "";
        return client.All();
    }

    std::string node;
    NodeProcess server;
    int port = 0;
    uint64_t now = 1000;
    RelayServer *relay = nullptr;
};

int CountOf(const std::string &text, const std::string &part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) n++;
    return n;
}

// A relay frame of the size: type 17 (a frame the session's tap keeps).
Bytes RelayFrameOf(size_t size)
{
    Bytes b(size, 7);
    b[0] = 17;
    size_t n = size - 3 > 0xFFFF ? 0xFFFF : size - 3;
    b[1] = uint8_t(n);
    b[2] = uint8_t(n >> 8);
    return b;
}

TEST_F(ThirdParty, OurClientTakesFragmentsWithControlFramesBetween)
{
    StartServer();
    Connect("/echo");
    ASSERT_EQ(WebSocket_GetState(), WS_OPEN) << WebSocket_GetError();
    EXPECT_EQ(server.Next("host "), "host 127.0.0.1:" + std::to_string(port)) << "the Host names the port";
    // Each message comes back in three fragments with a ping and a pong between.
    for (size_t size : {size_t(307), size_t(60000)}) {
        SCOPED_TRACE(size);
        Bytes frame = RelayFrameOf(size);
        ASSERT_EQ(MatchSession_Queue(&g_session, frame.data(), frame.size()), 0);
        PumpWhile([] { return g_received.empty() && WebSocket_GetState() == WS_OPEN; });
        EXPECT_EQ(server.Next("message "), "message " + std::to_string(size));
        ASSERT_EQ(g_received.size(), 1u) << WebSocket_GetError();
        EXPECT_EQ(g_received.front(), frame);
        g_received.clear();
    }
    WebSocket_Close();
    EXPECT_EQ(server.Next("close "), "close 1000");
}

TEST_F(ThirdParty, OurClientTakesTheWholeLimitAndNotAByteMore)
{
    StartServer();
    Connect("/limit");
    PumpWhile([] { return WebSocket_GetState() == WS_OPEN; });
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received.front(), RelayFrameOf(65536));
    EXPECT_EQ(WebSocket_GetState(), WS_FAILED);
    EXPECT_STREQ(WebSocket_GetError(), "a frame this end will not accept");
    EXPECT_EQ(server.Next("close "), "close 1009") << "the server hears why";
}

// How the server's Close and the client's answer go: echoed codes, the
// malformed Close frames refused with 1002 or 1007, a text message 1003.
TEST_F(ThirdParty, OurClientAnswersEveryClose)
{
    const struct {
        const char *path;
        const char *serverHears;
        const char *error;
    } rows[] = {
        {"/close/1000", "close 1000", "the connection ended"},
        {"/close/1001", "close 1001", "the connection ended"},
        {"/close/4000", "close 4000", "the connection ended"},
        {"/close-none", "close 1005", "the connection ended"},  // ws's word for a Close without a code
        {"/close-1-byte", "close 1002", "a frame this end will not accept"},
        {"/close-1004", "close 1002", "a frame this end will not accept"},
        {"/close-bad-utf8", "close 1007", "a frame this end will not accept"},
        {"/text", "close 1003", "a text frame, and this protocol is binary"},
    };
    StartServer();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        Connect(row.path);
        PumpWhile([] { return WebSocket_GetState() == WS_OPEN; });
        EXPECT_EQ(WebSocket_GetState(), WS_FAILED);
        EXPECT_STREQ(WebSocket_GetError(), row.error);
        EXPECT_EQ(server.Next("close "), row.serverHears);
        WebSocket_Close();
    }
}

TEST_F(ThirdParty, OurClientRefusesAnUpgradeAnswerThatIsNotOne)
{
    StartServer();
    for (const char *path : {"/no-upgrade", "/no-connection", "/extension", "/protocol"}) {
        SCOPED_TRACE(path);
        Connect(path);
        EXPECT_EQ(WebSocket_GetState(), WS_FAILED);
        EXPECT_STREQ(WebSocket_GetError(), "the server did not accept the upgrade");
        WebSocket_Close();
    }
    Connect("/echo");
    EXPECT_EQ(WebSocket_GetState(), WS_OPEN) << "the same server unspoiled";
}

// The ws client against the relay: a fragmented hello with pings between
// is welcomed, and each protocol error is answered with a Close of its code.
TEST_F(ThirdParty, TheRelayIsACorrectServer)
{
    std::string error;
    relay = Relay_Start(RelayOptions{}, &error);
    ASSERT_NE(relay, nullptr) << error;
    Bytes hello = KitRelay_Frame("c01-hello");
    std::string out = RunClient("fragments", hello);
    EXPECT_NE(out.find("open\n"), std::string::npos) << out;
    EXPECT_EQ(CountOf(out, "pong\n"), 2) << out;
    EXPECT_NE(out.find("message 02 307\n"), std::string::npos) << "the welcome\n" << out;
    EXPECT_NE(out.find("close 4000\n"), std::string::npos) << "its code echoed\n" << out;
    ASSERT_FALSE(Relay_Log(relay).empty());
    EXPECT_EQ(Relay_Log(relay)[0].frame, hello);

    const struct {
        const char *what;
        const char *ends;
    } rows[] = {
        {"ping-126", "close 1002"},       {"unmasked", "close 1002"},   {"rsv1", "close 1002"},
        {"oversize", "close 1009"},       {"over-limit-in-fragments", "close 1009"},
        {"bad-utf8", "close 1007"},       {"text", "close 1003"},       {"close-1-byte", "close 1002"},
        {"close-1004", "close 1002"},     {"close-4001", "close 4001"}, {"close-none", "close 1005"},
        {"version-8", "status 426"},      {"empty", "close 1008"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        out = RunClient(row.what);
        EXPECT_NE(out.find(std::string(row.ends) + "\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("message "), std::string::npos) << "nothing but the Close\n" << out;
    }
}

// Our client answers a ping of the ws server with a pong of the same bytes.
TEST_F(ThirdParty, OurClientAnswersAPingWithItsBytes)
{
    StartServer();
    Connect("/ping");
    ASSERT_EQ(WebSocket_GetState(), WS_OPEN) << WebSocket_GetError();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    std::string line;
    while (line.empty() && std::chrono::steady_clock::now() < end && WebSocket_GetState() == WS_OPEN) {
        WebSocket_Pump(&g_session, now += 2);
        line = server.Next("pong ", 5);
    }
    EXPECT_EQ(line, "pong are you there");
    WebSocket_Close();
}

// The relay pings a client that says nothing: ws answers by itself and is
// kept past the silence limit; the same client not answering is let go with
// a Close of 1001.
TEST_F(ThirdParty, TheRelayPingsASilentClientAndLetsGoOfOneThatNeverAnswers)
{
    RelayOptions options;
    options.silenceLimitMs = 900;
    std::string error;
    relay = Relay_Start(options, &error);
    ASSERT_NE(relay, nullptr) << error;
    const Bytes hello = KitRelay_Frame("c01-hello");
    std::string out = RunClient("idle", hello);
    EXPECT_GE(CountOf(out, "ping\n"), 3) << out;
    EXPECT_NE(out.find("close 4000\n"), std::string::npos) << "kept until it closed itself\n" << out;
    out = RunClient("idle-no-pong", hello);
    EXPECT_GE(CountOf(out, "ping\n"), 1) << out;
    EXPECT_NE(out.find("close 1001\n"), std::string::npos) << "let go\n" << out;
}

}  // namespace
