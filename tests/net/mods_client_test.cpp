#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>
#include <string>

#include "core/mem.h"
#include "core/sha256.h"
#include "datakit/mods.h"
#include "net/modfetch.h"
#include "net/modregistry.h"
#include "net/modsets.h"
#include "relay/relay.h"
#include "support/one_request_server.h"
#include "support/tempdir.h"

namespace {

// A registry folder for the relay: fine-pack (one click) and by-hand.
struct Fixtures {
    TempDir dir;
    std::string zip = KitMod_FinePackZip();
    Fixtures()
    {
        std::string err;
        EXPECT_EQ(KitMod_WriteRegistry(dir.path(), &err), 0) << err;
    }
};

struct Relay {
    RelayServer *server = nullptr;
    std::string address;
    Relay(const Fixtures &f, RelayHttpFault fault = RELAY_HTTP_NORMAL, int dripMs = 2)
    {
        RelayOptions options;
        options.modsFolder = f.dir.path();
        options.httpFault = fault;
        options.httpDripMs = dripMs;
        std::string error;
        server = Relay_Start(options, &error);
        EXPECT_NE(server, nullptr) << error;
        if (server) address = "ws://127.0.0.1:" + std::to_string(Relay_Port(server)) + "/relay";
    }
    ~Relay() { Relay_Stop(server); }
};

struct Got {
    int rc;
    std::string body, err;
};

Got Get(const std::string &address, const char *path, size_t limit)
{
    char *body = nullptr;
    size_t length = 0;
    char err[300];
    Got g;
    g.rc = ModRegistry_HttpGet(address.c_str(), path, limit, &body, &length, nullptr, err, sizeof err);
    if (body) g.body.assign(body, length);
    Mem_Free(body);
    g.err = err;
    return g;
}

}  // namespace

TEST(ModsClient, Addresses)
{
    struct Case {
        const char *address;
        int rc;
        const char *host;
        uint16_t port;
    } cases[] = {
        {"ws://host:7000/relay", 0, "host", 7000}, {"http://host", 0, "host", 80}, {"host:65535", 0, "host", 65535},
        {"https://host", -1, "", 0},               {"host:0", -1, "", 0},          {"host:65536", -1, "", 0},
        {"host:x", -1, "", 0},                     {"ws://:80", -1, "", 0},        {"", -1, "", 0},
    };
    for (const Case &c : cases) {
        char host[128] = "";
        uint16_t port = 0;
        EXPECT_EQ(ModRegistry_ParseAddress(c.address, host, sizeof host, &port), c.rc) << c.address;
        if (c.rc == 0) {
            EXPECT_STREQ(host, c.host) << c.address;
            EXPECT_EQ(port, c.port) << c.address;
        }
    }
    Got g = Get("https://127.0.0.1", "/api/mods", 100);
    EXPECT_EQ(g.err, "That is not a server address this build can reach.");
}

TEST(ModsClient, HttpFaults)
{
    Fixtures f;
    {
        Relay r(f);
        Got g = Get(r.address, "/api/mods", 262144);
        ASSERT_EQ(g.rc, 0) << g.err;
        ModRegistryIndex index;
        EXPECT_EQ(ModRegistry_ParseIndex(g.body.data(), g.body.size(), &index), 2);
        g = Get(r.address, "/api/mods/nothing/download", 1000);
        EXPECT_EQ(g.err, "The server said: no such mod.");
        g = Get(r.address, "/api/mods/fine-pack/download", f.zip.size());
        EXPECT_EQ(g.rc, 0) << g.err;
        EXPECT_EQ(g.body, f.zip);
    }
    struct Case {
        RelayHttpFault fault;
        const char *err;  // "" when the request itself succeeds
    } cases[] = {
        {RELAY_HTTP_LENGTH_LONG, "The download stopped short."},
        {RELAY_HTTP_LENGTH_SHORT, "The download stopped short."},
        {RELAY_HTTP_NO_LENGTH, ""},
        {RELAY_HTTP_OVER_LIMIT, "The answer is larger than it should be."},
        {RELAY_HTTP_NOT_HTTP, "The server's answer was not HTTP."},
        {RELAY_HTTP_CHUNKED, ""},
        {RELAY_HTTP_REDIRECT, "The server answered 302."},
        {RELAY_HTTP_BYTE_CHANGED, ""},
    };
    for (const Case &c : cases) {
        Relay r(f, c.fault);
        Got g = Get(r.address, "/api/mods", 262144);
        EXPECT_EQ(g.err, c.err) << int(c.fault);
        EXPECT_EQ(g.rc, c.err[0] ? -1 : 0) << int(c.fault);
        ModRegistryIndex index;
        // A chunked body is not unwrapped, so it does not read as a registry.
        if (c.fault == RELAY_HTTP_CHUNKED) {
            EXPECT_EQ(ModRegistry_ParseIndex(g.body.data(), g.body.size(), &index), -1);
        }
    }
    // One byte changed on the way: the digest check stops it.
    std::string text = f.dir.Read("index.json");
    ModRegistryIndex index;
    ASSERT_EQ(ModRegistry_ParseIndex(text.data(), text.size(), &index), 2);
    Relay changed(f, RELAY_HTTP_BYTE_CHANGED);
    Got g = Get(changed.address, "/api/mods/fine-pack/download", f.zip.size());
    ASSERT_EQ(g.rc, 0) << g.err;
    char out[300];
    EXPECT_EQ(ModRegistry_CheckDownload(&index.entries[0], g.body.data(), g.body.size(), 0, out, sizeof out), -1);
    EXPECT_NE(std::string(out).find("does not match the registry's SHA-256 checksum"), std::string::npos) << out;
}

// An answer that comes a byte at a time, with pauses, arrives whole within
// the request's deadline; the body counter rises as it comes, never past
// what arrived.
TEST(ModsClient, SlowDripArrivesWholeAndCountsUp)
{
    Fixtures f;
    Relay r(f, RELAY_HTTP_SLOW_DRIP, 1);
    Got g = Get(r.address, "/api/mods", 262144);
    ASSERT_EQ(g.rc, 0) << g.err;
    EXPECT_EQ(g.body, f.dir.Read("index.json"));
    g = Get(r.address, "/api/mods/nothing/download", 1000);
    EXPECT_EQ(g.err, "The server said: no such mod.");

    std::atomic<uint64_t> received{0};
    std::atomic<bool> done{false};
    char *body = nullptr;
    size_t length = 0;
    char err[300] = "";
    int rc = -2;
    std::thread fetch([&] {
        rc = ModRegistry_HttpGet(r.address.c_str(), "/api/mods/fine-pack/download", f.zip.size(), &body, &length,
                                 &received, err, sizeof err);
        done = true;
    });
    std::vector<uint64_t> seen;
    while (!done) {
        uint64_t now = received.load();
        if (seen.empty() || seen.back() != now) seen.push_back(now);
        usleep(500);
    }
    fetch.join();
    ASSERT_EQ(rc, 0) << err;
    EXPECT_EQ(std::string(body, length), f.zip);
    Mem_Free(body);
    EXPECT_EQ(received.load(), f.zip.size());
    EXPECT_GT(seen.size(), 3u);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
    EXPECT_LE(seen.back(), f.zip.size());
}

// A drip that outlasts the request's deadline ends it, although every byte
// came well within the receive timeout.
TEST(ModsClient, ADripPastTheDeadlineEndsTheRequest)
{
    Fixtures f;
    Relay r(f, RELAY_HTTP_SLOW_DRIP, 20);
    ModRegistry_SetDeadlineForTest(400);
    auto start = std::chrono::steady_clock::now();
    Got g = Get(r.address, "/api/mods", 262144);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ModRegistry_SetDeadlineForTest(0);
    EXPECT_EQ(g.rc, -1);
    EXPECT_EQ(g.err, "The server took too long to answer.");
    const double wholeDrip = double(f.dir.Read("index.json").size()) * 0.020;
    ASSERT_GT(wholeDrip, 4.0);
    EXPECT_LT(seconds, wholeDrip / 2) << "the drip was not read to its end";
}

namespace {

// A server on 127.0.0.1 that answers one request with the given bytes and
// then keeps the connection open until it is stopped, as a server that
// keeps connections alive does.
struct KeepOpenServer {
    std::atomic<bool> stop{false};
    OneRequestServer server;
    uint16_t port;
    explicit KeepOpenServer(std::string answer)
        : server([this, answer = std::move(answer)](int c) {
              EXPECT_EQ(send(c, answer.data(), answer.size(), 0), ssize_t(answer.size()));
              while (!stop) usleep(1000);
          }),
          port(server.port)
    {
    }
    ~KeepOpenServer() { stop = true; }
};

}  // namespace

// An answer whose Content-Length has all arrived is whole, although the
// server keeps the connection open.
TEST(ModsClient, AnAnswerOfItsContentLengthIsWholeOnAConnectionKeptOpen)
{
    struct Case {
        std::string answer;
        int rc;
        const char *body;  // or the sentence
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: keep-alive\r\n\r\nhello world", 0, "hello world"},
        {"HTTP/1.1 200 OK\r\ncontent-length: 0\r\n\r\n", 0, ""},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 23\r\n\r\n{\"error\":\"no such mod\"}", -1,
         "The server said: no such mod."},
    };
    // Without the fix the request ran to this deadline; with it, it ends at once.
    ModRegistry_SetDeadlineForTest(10000);
    for (const Case &c : cases) {
        KeepOpenServer server(c.answer);
        Got g = Get("ws://127.0.0.1:" + std::to_string(server.port), "/api/mods", 262144);
        EXPECT_EQ(g.rc, c.rc) << c.answer << ": " << g.err;
        EXPECT_EQ(c.rc == 0 ? g.body : g.err, c.body) << c.answer;
    }
    ModRegistry_SetDeadlineForTest(0);
}

// A server that takes the request and then sends nothing more, its
// connection still open, took too long: the connection did not go.
TEST(ModsClient, AServerGoneSilentTookTooLong)
{
    const char *answers[] = {"", "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{\"registry\":1,"};
    // The whole request's deadline stays far off: the silence ends it.
    ModRegistry_SetDeadlineForTest(20000);
    ModRegistry_SetSilenceLimitForTest(300);
    for (const char *answer : answers) {
        KeepOpenServer server(answer);
        auto start = std::chrono::steady_clock::now();
        Got g = Get("ws://127.0.0.1:" + std::to_string(server.port), "/api/mods", 262144);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(g.rc, -1) << answer;
        EXPECT_EQ(g.err, "The server took too long to answer.") << answer;
        EXPECT_LT(seconds, 10.0) << answer;
    }
    ModRegistry_SetSilenceLimitForTest(0);
    ModRegistry_SetDeadlineForTest(0);
}

TEST(ModsClient, CommandLineExitCodes)
{
    Fixtures f;
    TempDir root;
    root.Write("Mods/keep.qar", "k");
    EXPECT_EQ(ModRegistry_Cli("list", "", "", root.path().c_str()), 2);
    // Nothing listens on port 1 of this machine.
    EXPECT_EQ(ModRegistry_Cli("list", "", "ws://127.0.0.1:1", root.path().c_str()), 1);
    Relay r(f);
    const char *root_ = root.path().c_str();
    EXPECT_EQ(ModRegistry_Cli("list", "", r.address.c_str(), root_), 0);
    EXPECT_EQ(ModRegistry_Cli("install", "no-such", r.address.c_str(), root_), 1);
    EXPECT_EQ(ModRegistry_Cli("install", "by-hand", r.address.c_str(), root_), 1);
    ASSERT_EQ(ModRegistry_Cli("install", "fine-pack", r.address.c_str(), root_), 0);
    EXPECT_EQ(root.Read("Mods/Fine Pack/fine.qar"), KitMod_FinePackArchive());
    EXPECT_EQ(ModRegistry_Cli("remove", "fine-pack", "", root_), 0);
    EXPECT_FALSE(root.Exists("Mods/Fine Pack"));
    EXPECT_FALSE(root.Exists("Mods/fine-pack.registry.txt"));
    EXPECT_TRUE(root.Exists("Mods/keep.qar"));
    EXPECT_EQ(ModRegistry_Cli("remove", "fine-pack", "", root_), 1);
}

namespace {

std::vector<std::string> g_written;
void RecordSettings(const char *modSet, const char *joinCode) { g_written.push_back(std::string(modSet) + "|" + joinCode); }

// Reads the text each frame until the state leaves the given one (bounded).
int WaitWhile(int state)
{
    for (int i = 0; i < 15000 && ModRegistry_JoinFetchState() == state; ++i) {
        ModRegistry_JoinFetchChanged();
        usleep(2000);
    }
    return ModRegistry_JoinFetchState();
}

}  // namespace

TEST(ModsClient, JoinFetch)
{
    Fixtures f;
    TempDir root;
    ModSets_SetGameDir(root.path().c_str());
    ModRegistry_SetSettingsWriter(RecordSettings);
    Relay r(f);
    const char *addr = r.address.c_str();
    EXPECT_EQ(ModRegistry_JoinFetch(addr, "", "Fine Pack", "1.0", 0), 0);
    // A set the registry does not list: the lobby shows its advice.
    ASSERT_EQ(ModRegistry_JoinFetch(addr, "AAAA", "Other", "1", 0), 1);
    EXPECT_EQ(WaitWhile(MODFETCH_LOOKING), MODFETCH_NOT_LISTED);
    EXPECT_EQ(ModRegistry_JoinFetch(addr, "AAAA", "Other", "1", 0), 0);

    ASSERT_EQ(ModRegistry_JoinFetch(addr, "BBBB", "Fine Pack", "1.0", 0xc0ffee01u), 1);
    std::string looking = ModRegistry_JoinFetchText();
    // The index from the first lookup serves this one, which may be done already.
    EXPECT_TRUE(looking == "Looking in the mod registry for that game's mod." ||
                ModRegistry_JoinFetchState() == MODFETCH_OFFERED)
        << looking;
    // A press while looking keeps looking. The worker may put the offer up
    // just before this press, which then starts the fetch: both are right.
    EXPECT_EQ(ModRegistry_JoinFetch(addr, "BBBB", "Fine Pack", "1.0", 0xc0ffee01u), 1);
    const int afterPress = ModRegistry_JoinFetchState();
    if (afterPress == MODFETCH_LOOKING || afterPress == MODFETCH_OFFERED) {
        ASSERT_EQ(WaitWhile(MODFETCH_LOOKING), MODFETCH_OFFERED);
        EXPECT_EQ(ModRegistry_JoinFetchChanged(), 1);
        EXPECT_STREQ(ModRegistry_JoinFetchText(),
                     "That game plays Fine Pack 1.0 by Ann. Press Join again to fetch it from the mod registry, 1 KB.");
        ASSERT_EQ(ModRegistry_JoinFetch(addr, "BBBB", "Fine Pack", "1.0", 0xc0ffee01u), 1);
        std::string first = ModRegistry_JoinFetchText();
        EXPECT_EQ(first.rfind("Fetching Fine Pack 1.0 from the mod registry", 0), 0u) << first;
    }
    ASSERT_EQ(WaitWhile(MODFETCH_FETCHING), MODFETCH_INSTALLED);
    // Both reporting calls in one frame write the settings once.
    ModRegistry_JoinFetchChanged();
    EXPECT_STREQ(ModRegistry_JoinFetchText(),
                 "Fine Pack 1.0 is installed and checked. Restart Quorvane and it joins the game with it.");
    ASSERT_EQ(g_written.size(), 1u);
    EXPECT_EQ(g_written[0], "fine-pack|BBBB");
    EXPECT_TRUE(root.Exists("Mods/Fine Pack/fine.qar"));
    EXPECT_EQ(ModRegistry_JoinFetchChanged(), 0);
    EXPECT_EQ(ModRegistry_JoinFetch(addr, "BBBB", "Fine Pack", "1.0", 0xc0ffee01u), 1);
    EXPECT_EQ(ModRegistry_JoinFetchChanged(), 1);
    ModRegistry_SetSettingsWriter(nullptr);
    ModSets_SetGameDir(nullptr);
}
