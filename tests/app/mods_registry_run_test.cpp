// The registry commands as a new user runs them: the whole program against
// the test relay on 127.0.0.1, listing, installing, playing and removing.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "datakit/mods.h"
#include "relay/relay.h"
#include "support/one_request_server.h"
#include "support/program_run.h"
#include "support/relay_program.h"
#include "support/tempdir.h"

namespace {

// Every file under a folder with its size and a hash of its bytes (short
// enough to show when two differ).
std::map<std::string, std::string> Snapshot(const std::string &root)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto &e : std::filesystem::recursive_directory_iterator(root, ec)) {
        if (e.is_directory()) continue;
        std::string bytes = ReadWholeFile(e.path().string());
        files[std::filesystem::relative(e.path(), root, ec).string()] =
            std::to_string(bytes.size()) + "/" + std::to_string(std::hash<std::string>{}(bytes));
    }
    return files;
}

// The test relay serving a registry folder, for the run of a test.
struct RegistryRelay {
    RelayServer *relay = nullptr;
    std::string address;
    explicit RegistryRelay(const std::string &folder)
    {
        RelayOptions options;
        options.modsFolder = folder;
        std::string err;
        relay = Relay_Start(options, &err);
        EXPECT_NE(relay, nullptr) << err;
        if (relay) address = "ws://127.0.0.1:" + std::to_string(Relay_Port(relay)) + "/relay";
    }
    ~RegistryRelay() { Relay_Stop(relay); }
};

// A web server on 127.0.0.1 that answers one request with a status 200 and
// the given body, then closes the connection.
struct OneAnswerServer : OneRequestServer {
    explicit OneAnswerServer(const std::string &body)
        : OneRequestServer(
              [answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body](int c) {
                  send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
              })
    {
    }
};

}  // namespace

TEST(ModsRegistryRun, InstallPlayAndRemoveAgainstTheRelay)
{
    TempDir fixtures;
    std::string err;
    ASSERT_EQ(KitMod_WriteRegistry(fixtures.path(), &err), 0) << err;
    RegistryRelay registry(fixtures.path());
    ASSERT_NE(registry.relay, nullptr);
    const std::string &address = registry.address;

    ProgramRun run;
    std::string game = run.MakeGameDir();
    auto before = Snapshot(game);

    RunResult r = run.Run({"--game-dir", game, "--relay", address, "--registry"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("fine-pack"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("by-hand"), std::string::npos) << r.out;

    r = run.Run({"--game-dir", game, "--relay", address, "--install-mod", "fine-pack"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

    r = run.Run({"--game-dir", game, "--list-mods"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\nfine-pack                Fine Pack 1.0 (folder, 2)\n"), std::string::npos) << r.out;

    r = run.Run({"--game-dir", game, "--mods", "fine-pack", "--skip-logo"}, "Renderer: ");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Mods: Fine Pack 1.0, 2 archive(s) and folder(s)\n"), std::string::npos) << r.err;
    EXPECT_NE(run.Settings().find("ModSet=fine-pack\n"), std::string::npos) << run.Settings();

    r = run.Run({"--game-dir", game, "--remove-mod", "fine-pack"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // Every file as before; the emptied "Mods" folder itself stays.
    EXPECT_EQ(Snapshot(game), before);
    EXPECT_FALSE(std::filesystem::exists(game + "/Mods/Fine Pack"));
}

// An entry the registry lists but this build leaves out is named with the
// reason, not as a mod the registry lacks.
TEST(ModsRegistryRun, AnEntryLeftOutSaysWhy)
{
    TempDir fixtures;
    std::string err;
    ASSERT_EQ(KitMod_WriteRegistry(fixtures.path(), &err), 0) << err;
    std::string index = fixtures.Read("index.json");
    const std::string sha(64, 'a');
    const std::string more =
        ",{\"id\":\"huge-pack\",\"name\":\"Huge\",\"version\":\"1\",\"author\":\"Cy\",\"page\":\"https://example.org/h\","
        "\"modset\":\"huge-pack\",\"url\":\"https://example.org/h.zip\",\"size\":83886080,\"sha256\":\"" + sha +
        "\",\"fingerprint\":\"00000000000000aa\"}"
        ",{\"id\":\"plain-page\",\"name\":\"Plain\",\"version\":\"1\",\"author\":\"Di\",\"page\":\"http://example.org/p\","
        "\"manual\":\"Unpack it.\"}";
    size_t end = index.rfind("]}");
    ASSERT_NE(end, std::string::npos);
    index.insert(end, more);
    ASSERT_TRUE(fixtures.Write("index.json", index));
    RegistryRelay registry(fixtures.path());
    ASSERT_NE(registry.relay, nullptr);
    const std::string &address = registry.address;
    ProgramRun run;
    std::string game = run.MakeGameDir();
    struct Case {
        const char *id;
        const char *said;
    } cases[] = {
        {"huge-pack", "The registry lists huge-pack, but at 80.0 MB it is larger than the 64.0 MB a mod download may "
                      "be, so it cannot be installed from here.\n"},
        {"plain-page", "The registry lists plain-page, but its entry cannot be used: page must be an https address.\n"},
        {"no-such", "The registry has no mod no-such. --registry lists them.\n"},
    };
    for (const Case &c : cases) {
        RunResult r = run.Run({"--game-dir", game, "--relay", address, "--install-mod", c.id});
        EXPECT_EQ(r.exitCode, 1) << c.id;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
}

// A server that answers 200 with something other than a registry document:
// the player is told what is wrong with it, not only that it failed.
TEST(ModsRegistryRun, AnAnswerThatIsNoRegistrySaysWhy)
{
    struct Case {
        const char *body, *why;
    } cases[] = {
        {"<html><body>It works!</body></html>", "The answer is not a registry document: it is not a JSON object."},
        {"", "The answer is not a registry document: it is empty."},
        {"{\"registry\":2,\"mods\":[]}", "The answer is not a registry document: its \"registry\" version is not 1."},
        {"{\"registry\":1}", "The answer is not a registry document: it has no \"mods\" list."},
        {"{\"registry\":1,\"mods\":[{\"id\":", "The answer is not a registry document: its JSON breaks at byte 28."},
    };
    ProgramRun run;
    std::string game = run.MakeGameDir();
    for (const Case &c : cases) {
        OneAnswerServer server(c.body);
        const std::string address = "ws://127.0.0.1:" + std::to_string(server.port);
        RunResult r = run.Run({"--game-dir", game, "--relay", address, "--registry"});
        EXPECT_EQ(r.exitCode, 1) << c.body;
        EXPECT_EQ(r.err, "The mod registry could not be read from " + address + ". " + c.why + "\n") << c.body;
    }
}

// A mod the size of a real one, far more than the relay keeps unsent at
// once, comes whole from qv-relay and installs.
TEST(ModsRegistryRun, AModOfThreeMegabytesInstallsFromTheRelayProgram)
{
    TempDir fixtures;
    std::string err;
    const size_t bulk = 3u << 20;
    ASSERT_EQ(KitMod_WriteRegistry(fixtures.path(), &err, 0xc0ffee01u, bulk), 0) << err;
    ASSERT_GT(fixtures.Read("fine-pack.zip").size(), size_t(3u << 20));
    RelayProgram relay({"--mods-folder", fixtures.path()});
    ASSERT_NE(relay.port, 0) << "qv-relay did not start";
    ProgramRun run;
    const std::string game = run.MakeGameDir();
    RunResult r = run.Run({"--game-dir", game, "--relay", relay.Address(), "--install-mod", "fine-pack"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Fetching Fine Pack 1.0 by Ann, 3.0 MB\n"), std::string::npos) << r.out;
    EXPECT_TRUE(ReadWholeFile(game + "/Mods/Fine Pack/fine.qar") == KitMod_FinePackArchive(bulk))
        << "the installed archive is not the one served";
}

// A server that takes the request and closes the connection with no byte
// sent is said to have done so.
TEST(ModsRegistryRun, AServerThatClosesWithoutAnsweringIsSaidSo)
{
    OneRequestServer server([](int) {});
    const std::string address = "ws://127.0.0.1:" + std::to_string(server.port);
    ProgramRun run;
    const std::string game = run.MakeGameDir();
    RunResult r = run.Run({"--game-dir", game, "--relay", address, "--registry"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "The mod registry could not be read from " + address +
                         ". The server closed the connection without answering.\n");
}
