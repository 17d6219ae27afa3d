// Whole matches on 127.0.0.1: the test relay in this process and each engine
// a qv-netpeer process of its own on the demo game folder (the kit battle
// map Ironmarch), with turns as fast as the slowest seat. The engines print
// their world-hash chains, status lines and ends; every two chains must
// agree wherever both have a tick.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "datakit/battle_map.h"
#include "datakit/demo.h"
#include "datakit/maps.h"
#include "datakit/qar_writer.h"
#include "datakit/save_image.h"
#include "datakit/scenario.h"
#include "datakit/trq.h"
#include "net/matchmsg.h"
#include "net/match.h"
#include "relay/relay.h"
#include "relay/relay_client.h"
#include "support/long_proofs.h"
#include "support/tempdir.h"
#include "support/dirs.h"

extern char **environ;

namespace {

using Chain = std::map<uint32_t, std::string>;

// The "hash <tick> <hash>" lines of a peer's output.
Chain HashesIn(const std::string &out)
{
    Chain chain;
    std::istringstream in(out);
    std::string word, hash;
    uint32_t tick = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream l(line);
        if (l >> word >> tick >> hash && word == "hash") chain[tick] = hash;
    }
    return chain;
}

// One engine: a qv-netpeer process with its own settings folder (so its own
// device token), its standard output and error in files.
class Peer {
public:
    Peer(const TempDir &dir, const std::string &name) : name_(name)
    {
        config_ = dir.Path("config-" + name);
        dir.Write("config-" + name + "/.keep", "");
        out_ = dir.Path(name + ".out");
        err_ = dir.Path(name + ".err");
    }
    ~Peer()
    {
        Kill();
        for (pid_t hung : hung_) {
            kill(hung, SIGKILL);
            waitpid(hung, nullptr, 0);
        }
    }

    void Start(std::vector<std::string> args)
    {
        Kill();
        ++runs_;
        const std::string program = std::string(QV_BINARY_DIR) + "/tools/qv-netpeer";
        args.insert(args.begin(), {program, "--name", name_});
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e)
            if (std::string(*e).rfind("VGR_CONFIG_DIR=", 0) != 0) env.push_back(*e);
        env.push_back("VGR_CONFIG_DIR=" + config_);
        std::vector<char *> argv, envp;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string &e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string out = out_ + (runs_ > 1 ? "." + std::to_string(runs_) : ""), err = err_;
        fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (o < 0 || e < 0) _exit(126);
            dup2(o, 1);
            dup2(e, 2);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        outs_.push_back(out);
    }
    // Everything this peer printed, over all its runs.
    std::string Out() const
    {
        std::string all;
        for (const std::string &f : outs_) all += ReadWholeFile(f);
        return all;
    }
    std::string LastRunOut() const { return outs_.empty() ? "" : ReadWholeFile(outs_.back()); }
    std::string Err() const { return ReadWholeFile(err_); }
    bool Has(const std::string &text) const { return Out().find(text) != std::string::npos; }
    Chain Hashes() const { return HashesIn(Out()); }
    // Those after its battle was rebuilt.
    Chain HashesSinceRebuilt() const
    {
        const std::string out = Out();
        const size_t at = out.find("rebuilt ");
        return at == std::string::npos ? Chain{} : HashesIn(out.substr(at));
    }
    std::string End() const
    {
        std::istringstream in(Out());
        for (std::string line; std::getline(in, line);)
            if (line.rfind("end ", 0) == 0) return line;
        return "";
    }
    std::string Code() const
    {
        std::istringstream in(Out());
        for (std::string line; std::getline(in, line);)
            if (line.rfind("code ", 0) == 0) return line.substr(5);
        return "";
    }
    uint32_t LastHashTick() const
    {
        Chain c = Hashes();
        return c.empty() ? 0 : c.rbegin()->first;
    }
    // The exit: its code, or 128 + the signal; -1 while it runs past the time.
    int Wait(int seconds)
    {
        if (pid_ <= 0) return status_;
        for (int i = 0; i < seconds * 50; i++) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                return status_;
            }
            usleep(20000);
        }
        return -1;
    }
    // Freezes or thaws the process (SIGSTOP, SIGCONT): a program that hangs.
    void Signal(int sig)
    {
        if (pid_ > 0) kill(pid_, sig);
    }
    // The process freezes (SIGSTOP) with its connection still open; the
    // next Start leaves it so, and it is killed with the peer.
    void Hang()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGSTOP);
        hung_.push_back(pid_);
        pid_ = -1;
    }
    void Kill()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        int st = 0;
        waitpid(pid_, &st, 0);
        pid_ = -1;
        status_ = 128 + SIGKILL;
    }

private:
    std::string name_, config_, out_, err_;
    std::vector<std::string> outs_;
    std::vector<pid_t> hung_;
    pid_t pid_ = -1;
    int status_ = -1;
    int runs_ = 0;
};

bool WaitFor(const std::function<bool()> &cond, int seconds)
{
    for (int i = 0; i < seconds * 50; i++) {
        if (cond()) return true;
        usleep(20000);
    }
    return cond();
}

// The ticks both chains hold, and the first where they differ ("" when none).
std::string Compare(const Chain &a, const Chain &b, int *common)
{
    *common = 0;
    for (const auto &[tick, hash] : a) {
        auto it = b.find(tick);
        if (it == b.end()) continue;
        ++*common;
        if (it->second != hash) return "tick " + std::to_string(tick) + ": " + hash + " and " + it->second;
    }
    return "";
}

constexpr const char *kDesyncLine = "line The game stopped: the players' battles no longer agree.";

// A battle this build can snapshot: the kit battle map with a scenario of
// rules only (played with the map script option, 256), so no seat has units.
constexpr const char *kQuietMap = "Quietmarch";

void AddQuietMap(const std::string &gameDir)
{
    KitFileList files;
    KitMapHeader header = KitBattle_Header();
    header.missionName = kQuietMap;
    header.hasScenario = 1;
    KitMap_Add(files, "maps/", kQuietMap, header, KitTrq_Build(KitBattle_Terrain()));
    files.push_back({std::string("maps/") + kQuietMap + ".cmt", KitScenario_Write(KitSave_RulesOnlyScenario())});
    ASSERT_EQ(KitQar_Write(gameDir + "/quiet.qar", KitQar_FromFiles(files, KIT_QAR_RAW)), 0);
}

class MatchPeers : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string err;
        gameDir_ = dir_.Path("game");
        ASSERT_EQ(KitDemo_Make(gameDir_, &err), 0) << err;
        AddQuietMap(gameDir_);
    }
    void TearDown() override
    {
        peers_.clear();
        if (relay_) Relay_Stop(relay_);
    }
    void StartRelay(bool resync = false, bool damage = false, bool fastTurns = true, int silenceLimitMs = 30000)
    {
        RelayOptions options;
        options.fastTurns = fastTurns;
        options.silenceLimitMs = silenceLimitMs;
        options.matchSeed = 2027;
        options.resyncOnDesync = resync;
        options.damageSnapshots = damage;
        std::string error;
        relay_ = Relay_Start(options, &error);
        ASSERT_NE(relay_, nullptr) << error;
        address_ = "ws://127.0.0.1:" + std::to_string(Relay_Port(relay_)) + "/";
    }
    Peer &NewPeer(const std::string &name)
    {
        peers_.push_back(std::make_unique<Peer>(dir_, name));
        return *peers_.back();
    }
    std::vector<std::string> Common() { return {"--relay", address_, "--game-dir", gameDir_, "--max-seconds", "100"}; }
    std::vector<std::string> With(std::vector<std::string> extra)
    {
        std::vector<std::string> args = Common();
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    // Host Ada (seat 1, team 1) with a computer (seat 3, team 1) and Bo
    // joining (seat 2, side 1, team 2), Bo resigning at the tick.
    void StartMatch(Peer &ada, Peer &bo, const std::vector<std::string> &boExtra)
    {
        ada.Start(With({"--host", "Ironmarch", "--players", "2", "--computer", "2", "--computer-team", "1", "--team",
                        "1"}));
        ASSERT_TRUE(WaitFor([&] { return !ada.Code().empty(); }, 30)) << ada.Err();
        std::vector<std::string> args = With({"--join", ada.Code(), "--side", "1", "--team", "2"});
        args.insert(args.end(), boExtra.begin(), boExtra.end());
        bo.Start(args);
    }
    // A watcher joins a running match, or a dropped player comes back. The
    // match waits for it until it has been served (a snapshot or the turn
    // log): however slowly its process starts, the match cannot end or its
    // seats leave before a snapshot is asked of them. With a caught-up line,
    // the match waits on until the peer shows it: with fast turns the seats
    // could otherwise outrun a peer still loading to the end, and a peer
    // catching up shows nothing but "Catching up with the game...".
    void StartCatchingUp(Peer &peer, std::vector<std::string> extra, const std::string &caughtUpLine = "")
    {
        Relay_HoldTurns(relay_, true);
        peer.Start(With(extra));
        EXPECT_TRUE(WaitFor([&] { return peer.Err().find("Match: rebuilding the world from ") != std::string::npos; },
                            90))
            << peer.Err();
        if (!caughtUpLine.empty()) {
            EXPECT_TRUE(WaitFor([&] { return peer.Has(caughtUpLine); }, 90)) << peer.Out() << peer.Err();
        }
        Relay_HoldTurns(relay_, false);
    }
    void ExpectAgree(const Peer &a, const Peer &b, int minCommon)
    {
        int common = 0;
        EXPECT_EQ(Compare(a.Hashes(), b.Hashes(), &common), "");
        EXPECT_GE(common, minCommon);
    }
    TempDir dir_;
    std::string gameDir_, address_;
    RelayServer *relay_ = nullptr;
    std::vector<std::unique_ptr<Peer>> peers_;
};

// (a) Two peers and a computer seat play the kit map to its end.
TEST_F(MatchPeers, TwoPeersAndAComputerPlayToTheEnd)
{
    StartRelay();
    Peer &ada = NewPeer("Ada"), &bo = NewPeer("Bo");
    StartMatch(ada, bo, {"--resign-at", "900"});
    EXPECT_EQ(ada.Wait(100), 0) << ada.Err();
    EXPECT_EQ(bo.Wait(100), 0) << bo.Err();
    ExpectAgree(ada, bo, 10);
    EXPECT_NE(ada.End(), "");
    EXPECT_EQ(ada.End(), bo.End());
    EXPECT_EQ(ada.End().substr(ada.End().rfind(' ')), " 1");  // team 1 wins
    ASSERT_TRUE(WaitFor([&] { return Relay_Results(relay_).size() >= 2; }, 10));
    const std::vector<RelayResult> results = Relay_Results(relay_);
    EXPECT_EQ(results[0].endTick, results[1].endTick);
}

// A peer told to stop (SIGTERM) in the middle of its battle stops at once
// and leaves cleanly, however long it was allowed to run.
TEST_F(MatchPeers, APeerStopsOnSigterm)
{
    StartRelay();
    Peer &ada = NewPeer("Ada");
    ada.Start(With({"--host", "Ironmarch", "--players", "1", "--computer", "2", "--computer-team", "2", "--team", "1",
                    "--no-orders"}));
    ASSERT_TRUE(WaitFor([&] { return ada.LastHashTick() >= 120; }, 60)) << ada.Err();
    // No more turns come: the battle cannot end on its own meanwhile.
    Relay_HoldTurns(relay_, true);
    ada.Signal(SIGTERM);
    EXPECT_EQ(ada.Wait(15), 0) << ada.Err();
    EXPECT_NE(ada.Err().find("netpeer: stopped\n"), std::string::npos) << ada.Err();
    EXPECT_EQ(ada.End(), "") << "the battle was not played to its end";
}

// --host takes a map's file name: one the game folder lacks (a map's shown
// name) is refused before any room is made.
TEST_F(MatchPeers, AHostOfAMapTheGameLacksIsRefused)
{
    StartRelay();
    Peer &ada = NewPeer("Ada");
    ada.Start(With({"--host", "Green Vale", "--players", "2"}));
    EXPECT_EQ(ada.Wait(30), 1) << ada.Err();
    EXPECT_NE(ada.Err().find("netpeer: the game folder " + gameDir_ + " has no map \"Green Vale\" (--host takes a "
                             "map's file name: "),
              std::string::npos)
        << ada.Err();
    EXPECT_NE(ada.Err().find("ironmarch"), std::string::npos) << ada.Err();
    EXPECT_EQ(ada.Code(), "");
    EXPECT_EQ(Relay_Connections(relay_), 0);
}

// (b) A third peer watches from tick 1,200, rebuilt from a snapshot of the
// battle with its units, and agrees to the end.
TEST_F(MatchPeers, ALateWatcherAgrees)
{
    StartRelay();
    Peer &ada = NewPeer("Ada"), &bo = NewPeer("Bo"), &cy = NewPeer("Cy");
    StartMatch(ada, bo, {"--resign-at", "2100"});
    ASSERT_TRUE(WaitFor([&] { return ada.LastHashTick() >= 1200; }, 60)) << ada.Err();
    // Once caught up, the watcher is told that it watches.
    StartCatchingUp(cy, {"--watch", ada.Code()}, "line Watching");
    EXPECT_EQ(cy.Wait(100), 0) << cy.Err();
    EXPECT_EQ(ada.Wait(60), 0);
    EXPECT_EQ(bo.Wait(60), 0);
    ExpectAgree(ada, cy, 5);
    EXPECT_EQ(cy.End(), ada.End());
    // A battle with units is snapshotted like any other: the watcher never
    // plays the early ticks.
    EXPECT_NE(cy.Err().find("Match: rebuilding the world from a snapshot of tick "), std::string::npos) << cy.Err();
    EXPECT_GE(cy.Hashes().begin()->first, 1200u);
}

// (d) A watcher of a battle this build snapshots: a healthy snapshot
// rebuilds it; a damaged one is refused and the turn log brings equal hashes.
TEST_F(MatchPeers, ASnapshotRebuildsAWatcherAndADamagedOneFallsBackToTheLog)
{
    for (bool damage : {false, true}) {
        SCOPED_TRACE(damage ? "damaged" : "healthy");
        StartRelay(false, damage);
        Peer &ada = NewPeer(damage ? "Ada2" : "Ada"), &bo = NewPeer(damage ? "Bo2" : "Bo"),
             &cy = NewPeer(damage ? "Cy2" : "Cy");
        ada.Start(With({"--host", kQuietMap, "--options", "256", "--players", "2", "--team", "1", "--stop-at", "1500"}));
        ASSERT_TRUE(WaitFor([&] { return !ada.Code().empty(); }, 30)) << ada.Err();
        bo.Start(With({"--join", ada.Code(), "--side", "1", "--team", "2", "--stop-at", "1500"}));
        ASSERT_TRUE(WaitFor([&] { return ada.LastHashTick() >= 600; }, 60)) << ada.Err();
        StartCatchingUp(cy, {"--watch", ada.Code(), "--stop-at", "1500"});
        EXPECT_EQ(cy.Wait(100), 0) << cy.Err();
        EXPECT_EQ(ada.Wait(60), 0);
        EXPECT_EQ(bo.Wait(60), 0);
        ExpectAgree(ada, cy, 5);
        const std::string err = cy.Err();
        if (!damage) {
            EXPECT_NE(err.find("Match: rebuilding the world from a snapshot of tick "), std::string::npos) << err;
            EXPECT_EQ(err.find("turn log"), std::string::npos);
            EXPECT_EQ(cy.Hashes().begin()->first % 60, 0u);
            EXPECT_GT(cy.Hashes().begin()->first, 600u);  // it never played the early ticks
        } else {
            const bool refused = err.find("Match: the snapshot cannot be read") != std::string::npos ||
                                 err.find("Match: the snapshot would not apply") != std::string::npos ||
                                 err.find("Match: the snapshot loaded as ") != std::string::npos;
            EXPECT_TRUE(refused) << err;
            EXPECT_NE(err.find("rebuilding the world from the server's turn log"), std::string::npos);
        }
        peers_.clear();
        Relay_Stop(relay_);
        relay_ = nullptr;
    }
}

// (d2) Ada's engine waits at tick 120 (--hold-at) while the relay's turns
// run on by the clock until they wait for it, far more than a frame's
// catch-up plays at once. A watcher then comes: Ada's snapshot is of tick
// 120 all the same, the watcher is rebuilt from it, and the three play on
// in agreement (to tick 300; 900 in the long form).
TEST_F(MatchPeers, AHeldHostSnapshotsTheHeldTick)
{
    const std::string stopAt = std::to_string(Qv_ProofLength(300, 900));
    StartRelay(false, false, false);
    Peer &ada = NewPeer("Ada"), &bo = NewPeer("Bo"), &cy = NewPeer("Cy");
    ada.Start(With({"--host", kQuietMap, "--options", "256", "--players", "2", "--team", "1", "--stop-at", stopAt,
                    "--hold-at", "120"}));
    ASSERT_TRUE(WaitFor([&] { return !ada.Code().empty(); }, 30)) << ada.Err();
    bo.Start(With({"--join", ada.Code(), "--side", "1", "--team", "2", "--stop-at", stopAt}));
    ASSERT_TRUE(WaitFor([&] { return ada.Has("holding 120\n"); }, 60)) << ada.Out() << ada.Err();
    // The turns go on without Ada until they wait for it: 60 turns (180
    // ticks) past the last it took.
    ASSERT_TRUE(WaitFor([&] { return Relay_TurnsSent(relay_) >= 120 / 3 + 60; }, 60)) << Relay_TurnsSent(relay_);
    EXPECT_EQ(ada.LastHashTick(), 120u);
    EXPECT_FALSE(ada.Has("released"));
    StartCatchingUp(cy, {"--watch", ada.Code(), "--stop-at", stopAt});
    EXPECT_EQ(cy.Wait(100), 0) << cy.Err();
    EXPECT_EQ(ada.Wait(60), 0) << ada.Err();
    EXPECT_EQ(bo.Wait(60), 0) << bo.Err();
    EXPECT_NE(ada.Err().find("Match: snapshot of tick 120, "), std::string::npos) << ada.Err();
    EXPECT_TRUE(ada.Has("released 120\n")) << ada.Out();
    EXPECT_NE(cy.Err().find("Match: rebuilding the world from a snapshot of tick 120\n"), std::string::npos)
        << cy.Err();
    // Every sync tick of the run on all three past the snapshot, on Ada and
    // Bo from the start.
    const int syncTicks = std::stoi(stopAt) / 60;
    ExpectAgree(ada, cy, syncTicks - 2);
    ExpectAgree(ada, bo, syncTicks);
    EXPECT_GE(cy.LastHashTick(), uint32_t(std::stoi(stopAt)));
}

// (c) Bo's engine is killed: Ada shows the take-over; Bo comes back with
// --rejoin (the same settings, so the same device token), takes its seat
// back and agrees to the end. The turns are held while Bo restarts.
TEST_F(MatchPeers, AKilledPeerRejoinsItsSeat)
{
    StartRelay();
    Peer &ada = NewPeer("Ada"), &bo = NewPeer("Bo");
    StartMatch(ada, bo, {"--resign-at", "2100"});
    ASSERT_TRUE(WaitFor([&] { return bo.LastHashTick() >= 600; }, 60)) << bo.Err();
    bo.Kill();
    ASSERT_TRUE(WaitFor([&] { return ada.Has("line The computer takes over from Bo."); }, 30)) << ada.Out();
    // The match waits until Bo is served, however slowly it restarts: Ada
    // cannot play on to its end meanwhile.
    StartCatchingUp(bo, {"--rejoin", "--resign-at", "2100"});
    EXPECT_EQ(bo.Wait(100), 0) << bo.Err();
    EXPECT_EQ(ada.Wait(60), 0);
    EXPECT_TRUE(ada.Has("line Bo takes over from the computer."));
    int common = 0;
    const Chain rejoined = HashesIn(bo.LastRunOut());
    EXPECT_EQ(Compare(ada.Hashes(), rejoined, &common), "");
    EXPECT_GE(common, 10);
    EXPECT_EQ(bo.End(), ada.End());
}

// (c2) Ada leaves, so Bo plays on alone with the computers; then Bo's engine
// freezes with its line still open, and Bo starts it again. With no other
// player to take a snapshot of, the relay lets the frozen line go and writes
// the whole catch-up in one go: the setup, the go of turn 0 and every past
// turn, far more than the session's events hold. Bo takes its seat back from
// the turn log and its battle is the one Ada and its frozen run played.
TEST_F(MatchPeers, AFrozenPeerAloneRejoinsFromACatchUpInOneRead)
{
    StartRelay();
    Peer &ada = NewPeer("Ada"), &bo = NewPeer("Bo");
    ada.Start(With({"--host", "Ironmarch", "--players", "2", "--computer", "2", "--computer-team", "1", "--team", "1",
                    "--quit-at", "300"}));
    ASSERT_TRUE(WaitFor([&] { return !ada.Code().empty(); }, 30)) << ada.Err();
    bo.Start(With({"--join", ada.Code(), "--side", "1", "--team", "2"}));
    EXPECT_EQ(ada.Wait(60), 0) << ada.Err();
    ASSERT_TRUE(WaitFor([&] { return bo.Has("line The computer takes over from Ada."); }, 30)) << bo.Out();
    ASSERT_TRUE(WaitFor([&] { return bo.LastHashTick() >= 600; }, 60)) << bo.Err();
    bo.Hang();
    const Chain frozen = HashesIn(bo.LastRunOut());
    // More turn bundles than the session keeps events.
    EXPECT_GT(Relay_TurnLog(relay_).size(), size_t(MATCH_EVENTS));
    bo.Start(With({"--rejoin", "--side", "1", "--team", "2", "--stop-at", "1200"}));
    EXPECT_EQ(bo.Wait(100), 0) << bo.Err();
    EXPECT_NE(bo.Err().find("Match: rebuilding the world from the server's turn log"), std::string::npos) << bo.Err();
    const Chain back = HashesIn(bo.LastRunOut());
    int common = 0;
    EXPECT_EQ(Compare(frozen, back, &common), "");
    EXPECT_GE(common, 10);
    EXPECT_EQ(Compare(ada.Hashes(), back, &common), "");
    EXPECT_GE(common, 4);
    EXPECT_GE(back.empty() ? 0u : back.rbegin()->first, 1140u);
}

// After Bo's battle was rebuilt: both play to the end without the desync
// line, only Bo was rebuilt (the sound seat never takes the diverged one's
// snapshot), and from the rebuild on both agree to the end.
void ExpectRebuiltAgrees(Peer &ada, Peer &bo)
{
    EXPECT_EQ(ada.Wait(100), 0);
    EXPECT_EQ(bo.Wait(100), 0);
    EXPECT_FALSE(ada.Has(kDesyncLine));
    EXPECT_FALSE(ada.Has("rebuilt ")) << ada.Out();
    int common = 0;
    EXPECT_EQ(Compare(ada.Hashes(), bo.HashesSinceRebuilt(), &common), "");
    EXPECT_GE(common, 5);
    EXPECT_EQ(bo.End(), ada.End());
}

// (e) One order dropped for Bo alone: stopped, both show the desync line;
// with the relay resyncing instead, Bo is rebuilt and agrees again.
TEST_F(MatchPeers, ADroppedOrderStopsOrIsResynced)
{
    for (bool resync : {false, true}) {
        SCOPED_TRACE(resync ? "resync" : "stop");
        StartRelay(resync);
        Peer &ada = NewPeer(resync ? "Ada2" : "Ada"), &bo = NewPeer(resync ? "Bo2" : "Bo");
        StartMatch(ada, bo, {"--resign-at", "1800"});
        ASSERT_TRUE(WaitFor([&] { return ada.LastHashTick() >= 120; }, 60)) << ada.Err();
        Relay_DropOrdersFor(relay_, 1, 1);
        if (!resync) {
            EXPECT_TRUE(WaitFor([&] { return ada.Has(kDesyncLine) && bo.Has(kDesyncLine); }, 60)) << ada.Out();
        } else {
            ASSERT_TRUE(WaitFor([&] { return bo.Has("rebuilt "); }, 60)) << bo.Out() << "--- Ada2:\n" << ada.Out();
            ExpectRebuiltAgrees(ada, bo);
        }
        peers_.clear();
        Relay_Stop(relay_);
        relay_ = nullptr;
    }
}

// (g) Bo's engine plays out the battle otherwise from tick 300 on, as an
// engine of another simulation with the same build number would: its
// hashes differ from Ada's, and the match stops with the desync line on
// both screens instead of playing on apart; with the relay resyncing
// instead, Bo is rebuilt from Ada's battle and agrees with it again (in the
// long form: the rebuild itself is (e)'s).
TEST_F(MatchPeers, APeerOfAnotherSimulationIsStoppedOrResynced)
{
    const std::vector<bool> modes = Qv_LongProofs() ? std::vector<bool>{false, true} : std::vector<bool>{false};
    for (bool resync : modes) {
        SCOPED_TRACE(resync ? "resync" : "stop");
        StartRelay(resync);
        Peer &ada = NewPeer(resync ? "Ada2" : "Ada"), &bo = NewPeer(resync ? "Bo2" : "Bo");
        StartMatch(ada, bo, {"--other-simulation-at", "300", "--resign-at", "1800"});
        if (!resync) {
            EXPECT_TRUE(WaitFor([&] { return ada.Has(kDesyncLine) && bo.Has(kDesyncLine); }, 60))
                << ada.Out() << "--- Bo:\n" << bo.Out();
            EXPECT_TRUE(bo.Has("departs "));
            int common = 0;
            const std::string differ = Compare(ada.Hashes(), bo.Hashes(), &common);
            ASSERT_NE(differ, "") << "the hashes never differed";
            // The first sync hash that differs comes once a draw of the
            // moved generator has changed the battle: soon after tick 300,
            // when depends on the orders.
            const uint32_t at = uint32_t(std::stoul(differ.substr(5)));
            EXPECT_GT(at, 240u);
            EXPECT_LE(at, 600u);
            EXPECT_GE(common, 5) << "they agreed before";
            // Stopped: no turn comes after the desync, so neither played on
            // past the few turns already sent.
            EXPECT_LE(ada.LastHashTick(), at + 120);
            EXPECT_LE(bo.LastHashTick(), at + 120);
            EXPECT_EQ(ada.End(), "");
        } else {
            ASSERT_TRUE(WaitFor([&] { return bo.Has("rebuilt "); }, 60)) << bo.Out() << "--- Ada2:\n" << ada.Out();
            ExpectRebuiltAgrees(ada, bo);
        }
        peers_.clear();
        Relay_Stop(relay_);
        relay_ = nullptr;
    }
}

// (f) Bo's connection spoiled from tick 300 on: no crash; a sentence or a
// rejoin; and never differing hashes without the desync line.
struct FaultCase {
    const char *name;
    RelayFaults faults;
};

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class MatchFaults : public MatchPeers, public ::testing::WithParamInterface<FaultCase> {};

RelayFaults Fault(void (*set)(RelayFaults &))
{
    RelayFaults f;
    set(f);
    return f;
}

TEST_P(MatchFaults, NoCrashAndNoSilentDivergence)
{
    StartRelay();
    Peer &ada = NewPeer("Ada"), &bo = NewPeer("Bo");
    StartMatch(ada, bo, {"--resign-at", "1500"});
    ASSERT_TRUE(WaitFor([&] { return bo.LastHashTick() >= 300; }, 60)) << bo.Err();
    Relay_SetFaults(relay_, 2, GetParam().faults);  // Bo's connection
    const int adaExit = ada.Wait(100), boExit = bo.Wait(100);
    EXPECT_TRUE(adaExit >= 0 && adaExit < 128) << adaExit << ada.Err();
    EXPECT_TRUE(boExit >= 0 && boExit < 128) << boExit << bo.Err();
    const bool stopped = ada.Has(kDesyncLine) || bo.Has(kDesyncLine);
    int common = 0;
    const std::string differ = Compare(ada.Hashes(), bo.Hashes(), &common);
    if (!stopped) {
        EXPECT_EQ(differ, "");
    }
    if (boExit != 0) {
        EXPECT_NE(bo.Err().find("netpeer: "), std::string::npos) << bo.Err();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, MatchFaults,
    ::testing::Values(FaultCase{"Duplicated", Fault([](RelayFaults &f) { f.duplicate = true; })},
                      FaultCase{"Late", Fault([](RelayFaults &f) { f.delayMs = 40; })},
                      FaultCase{"Oversize", Fault([](RelayFaults &f) { f.oversize = true; })},
                      FaultCase{"Truncated", Fault([](RelayFaults &f) { f.truncate = true; })},
                      FaultCase{"WrongLength", Fault([](RelayFaults &f) { f.wrongLength = true; })},
                      FaultCase{"Dropped", Fault([](RelayFaults &f) { f.dropFrames = true; })}),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

// ---- a flooding watcher, a frozen player ----

// A watcher that knows only the game's code floods the match with chat:
// the lines as fast as its socket takes them, while it reads what comes
// back. The lines its socket took, and the code of the relay's Close (0
// when none came).
struct FloodResult {
    int linesSent = 0;
    int closeCode = 0;
};

FloodResult FloodChat(uint16_t port, const std::string &code, int lines)
{
    FloodResult result;
    RelayClient c;
    if (RelayClient_Connect(&c, port) != 0) return result;
    uint8_t buf[512];
    HelloRecord h{};
    h.protocolVersion = MATCHMSG_PROTOCOL;
    h.buildNumber = MATCHMSG_BUILD;
    h.clientKind = MatchMsg_ClientKind();
    snprintf(h.playerName, sizeof h.playerName, "Flood");
    RelayClient_Send(&c, RelayBytes(buf, buf + MatchMsg_EncodeHello(&h, buf, sizeof buf)));
    JoinRequest j{};
    snprintf(j.gameCode, sizeof j.gameCode, "%s", code.c_str());
    j.watch = 1;
    if (RelayClient_Expect(&c, MSG_WELCOME, 30000).empty()) return result;
    RelayClient_Send(&c, RelayBytes(buf, buf + MatchMsg_EncodeJoin(&j, buf, sizeof buf)));
    if (RelayClient_Expect(&c, MSG_MATCH_SETUP, 30000).empty()) return result;
    ChatLine line{};
    line.kind = 1;
    snprintf(line.text, sizeof line.text, "flood flood flood flood flood flood flood flood");
    static const uint8_t kMask[4] = {0x5A, 0xA5, 0x3C, 0xC3};
    const RelayBytes one = RelayWs_Frame(2, buf, MatchMsg_EncodeChat(&line, buf, sizeof buf), kMask);
    constexpr int kPerWrite = 500;
    RelayBytes block;
    for (int i = 0; i < kPerWrite; i++) block.insert(block.end(), one.begin(), one.end());
    // The reader: server frames until the line closes.
    std::thread reader([&] {
        RelayBytes in = c.in;
        timeval limit{60, 0};
        setsockopt(c.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        uint8_t chunk[16384];
        for (ssize_t n; (n = recv(c.fd, chunk, sizeof chunk, 0)) > 0;) {
            in.insert(in.end(), chunk, chunk + n);
            size_t at = 0;
            while (at + 2 <= in.size()) {
                size_t length = in[at + 1] & 127, header = 2;
                if (length == 126) {
                    if (at + 4 > in.size()) break;
                    length = size_t(in[at + 2]) << 8 | in[at + 3], header = 4;
                }
                if (at + header + length > in.size()) break;
                if ((in[at] & 15) == 8 && length >= 2) result.closeCode = in[at + header] << 8 | in[at + header + 1];
                at += header + length;
            }
            in.erase(in.begin(), in.begin() + long(at));
        }
    });
    for (int sent = 0; sent < lines; sent += kPerWrite) {
        if (RelayClient_SendRaw(&c, block) != 0) break;
        result.linesSent = sent + kPerWrite;
    }
    reader.join();
    RelayClient_Close(&c);
    return result;
}

// (g) A watcher floods the match with 100,000 chat lines: the relay closes
// it with 1008 (policy) and nobody else; both players play on to the end,
// seated all along, with equal hashes.
TEST_F(MatchPeers, AWatchersChatFloodCostsThePlayersNothing)
{
    StartRelay();
    Peer &ada = NewPeer("Ada"), &bo = NewPeer("Bo");
    StartMatch(ada, bo, {"--resign-at", std::to_string(Qv_ProofLength(900, 2100))});
    ASSERT_TRUE(WaitFor([&] { return ada.LastHashTick() >= 300 && bo.LastHashTick() >= 300; }, 60)) << ada.Err();
    const FloodResult flood = FloodChat(Relay_Port(relay_), ada.Code(), 100000);
    EXPECT_EQ(flood.closeCode, 1008) << flood.linesSent << " lines sent";
    EXPECT_EQ(ada.Wait(100), 0) << ada.Err();
    EXPECT_EQ(bo.Wait(100), 0) << bo.Err();
    ExpectAgree(ada, bo, 10);
    EXPECT_NE(ada.End(), "");
    EXPECT_EQ(ada.End(), bo.End());
    for (Peer *p : {&ada, &bo}) {
        EXPECT_FALSE(p->Has("takes over")) << p->Out();
        EXPECT_FALSE(p->Has("rejoining")) << p->Out();
        EXPECT_FALSE(p->Has("notice ")) << p->Out();
    }
}

// (h) Bo's program hangs (SIGSTOP). In real time Ada is told to wait for
// Bo (after 60 turns, 3 s); the relay pings Bo's silent line and, at its
// silence limit (6 s here), lets it go: the computer takes Bo's seat and Ada plays on. Then
// Bo's program wakes (SIGCONT: it finds its line closed and rejoins by
// itself) or is killed and started again with --rejoin: Bo takes its seat
// back from the computer and both agree to the end.
class FrozenPeer : public MatchPeers, public ::testing::WithParamInterface<int> {};

TEST_P(FrozenPeer, IsLetGoTheOtherPlaysOnAndItComesBack)
{
    const bool wakes = GetParam() == SIGCONT;
    const std::string resignAt = std::to_string(Qv_ProofLength(600, 2100));
    StartRelay(false, false, false, 6000);
    Peer &ada = NewPeer("Ada"), &bo = NewPeer("Bo");
    StartMatch(ada, bo, {"--resign-at", resignAt});
    ASSERT_TRUE(WaitFor([&] { return bo.LastHashTick() >= 300; }, 60)) << bo.Err();
    bo.Signal(SIGSTOP);
    ASSERT_TRUE(WaitFor([&] { return ada.Has("line Waiting for Bo, "); }, 60)) << ada.Out();
    ASSERT_TRUE(WaitFor([&] { return ada.Has("line The computer takes over from Bo."); }, 60)) << ada.Out();
    const uint32_t letGoAt = ada.LastHashTick();
    EXPECT_TRUE(WaitFor([&] { return ada.LastHashTick() >= letGoAt + 120; }, 60)) << "Ada's battle goes on";
    // Bo comes back while the turns wait, however slowly it catches up.
    Relay_HoldTurns(relay_, true);
    if (wakes) {
        bo.Signal(SIGCONT);
    } else {
        bo.Kill();
        bo.Start(With({"--rejoin", "--resign-at", resignAt}));
    }
    EXPECT_TRUE(WaitFor([&] { return bo.Err().find("Match: rebuilding the world from ") != std::string::npos; }, 90))
        << bo.Out() << bo.Err();
    Relay_HoldTurns(relay_, false);
    if (wakes) {
        EXPECT_TRUE(bo.Has("rejoining")) << bo.Out();
    }
    EXPECT_EQ(bo.Wait(100), 0) << bo.Err();
    EXPECT_EQ(ada.Wait(60), 0) << ada.Err();
    EXPECT_TRUE(ada.Has("line Bo takes over from the computer.")) << ada.Out();
    // The short battle has ten sync ticks, and Bo misses those between its
    // freeze and the tick it is rebuilt at: how many depends on the load.
    ExpectAgree(ada, bo, Qv_ProofLength(4, 10));
    EXPECT_NE(ada.End(), "");
    EXPECT_EQ(bo.End(), ada.End());
}

INSTANTIATE_TEST_SUITE_P(Hung, FrozenPeer, ::testing::Values(SIGCONT, SIGKILL),
                         [](const ::testing::TestParamInfo<int> &p) { return p.param == SIGCONT ? "Wakes" : "Restarted"; });

}  // namespace
