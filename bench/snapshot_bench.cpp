// What a match snapshot costs: the kit battle map with 2,000 units of two
// seats at tick 600 saved in memory (bytes; save time with the compression,
// aim under 50 ms, and its CPU time: the unit table packs on a second
// thread), read and applied into a fresh world that must give the same world
// hash (aim under 100 ms), and its upload at the front end's pace of 16 KiB
// per 50 ms. The host's figure below is its own wall time, on the two cores
// the rejoining engine shares while it loads. Then a loopback rejoin through
// the program's own path: two engines (qv-netpeer) play a battle of 2,000
// units (a scenario's start units, 1,000 a seat, no scripted orders) over the
// test relay on 127.0.0.1 with a fixed seed; one is killed at tick 600 in
// every run (waiting at that tick, its line dropped at once) and is started
// again with --rejoin. The host waits at tick 720 until it has made the
// rejoining player's snapshot (--hold-at), so the snapshot is of that tick
// and of the same size in every run; the line gives both. The figure runs
// from the restart to its first sync hash equal to the host's: the snapshot
// made by the host, uploaded at the fixed pace, applied, and the turns since
// caught up (aim under 3 s), by wall time and by the rejoining program's CPU
// time; a rejoin not rebuilt from that snapshot gives no figure. Release
// build.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/appcontext.h"
#include "battle/battle_save.h"
#include "battle/battle_tick.h"
#include "battle/loading.h"
#include "battle/world_hash.h"
#include "core/clock.h"
#include "core/mem.h"
#include "datakit/battle_map.h"
#include "datakit/demo.h"
#include "datakit/maps.h"
#include "datakit/qar_writer.h"
#include "datakit/save_image.h"
#include "datakit/scenario.h"
#include "datakit/trq.h"
#include "determinism/scenarios.h"
#include "relay/relay.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_table.h"
#include "world/world.h"

extern char **environ;

namespace {

constexpr int kUnitsPerSeat = 1000;
constexpr int kTicks = 600;
constexpr int kRuns = 5;
// The rejoin's host waits here for the rejoining player: past the leave and
// the computer's take-over, a tick snapshots are made at.
constexpr int kHoldAt = 720;
// The turns stop here while the player is killed: a few turns past tick 600
// (3 ticks a turn), fewer than the 8 the relay sends ahead of the slower
// engine, so both engines always get that far.
constexpr int kLastTurnBeforeKill = kTicks / 3 + 5;

// CPU time of the whole process: the save packs on two threads.
double ProcessCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The kit battle with 1,000 units a seat, played to the tick.
bool BuildBattle()
{
    std::string err;
    if (Det_CreateKitBattle(31337, 2000, &err) != 0) return false;
    Loading_ResetState();
    Loading_RunAll(nullptr);
    if (!World_Get() || !World_Get()->ready) return false;
    const char *kinds[2][3] = {{"SELSWORD", "SELARCHER", "SELBUILDER"}, {"VRNSWORD", "VRNARCHER", "VRNBUILDER"}};
    for (int seat = 1; seat <= 2; ++seat) {
        for (int i = 0; i < kUnitsPerSeat; ++i) {
            const int def = Units_FindDefByName(kinds[seat - 1][i % 3]);
            const int x = (seat == 1 ? 120 : 900) + (i % 40) * 16, z = 120 + (i / 40) * 16;
            if (def < 0 || Units_Spawn(def, seat, unsigned(seat - 1), x, z) < 0) return false;
        }
    }
    for (int t = 0; t < kTicks; ++t) Battle_RunTick();
    return true;
}

void SnapshotFigures()
{
    if (!BuildBattle()) {
        printf("snapshot: the kit battle of 2,000 units could not be built\n");
        return;
    }
    std::vector<double> saves, saveCpu;
    std::vector<uint8_t> image;
    char err[192] = "";
    for (int i = 0; i < kRuns; ++i) {
        size_t length = 0;
        const double t0 = Time_NowMs(), c0 = ProcessCpuMs();
        uint8_t *bytes = BattleSave_SaveMemory(&length, err, sizeof err);
        saves.push_back(Time_NowMs() - t0);
        saveCpu.push_back(ProcessCpuMs() - c0);
        if (!bytes) {
            printf("snapshot: no snapshot of 2,000 units at tick %d: %s\n", kTicks, err);
            World_Destroy(nullptr);
            return;
        }
        image.assign(bytes, bytes + length);
        Mem_Free(bytes);
    }
    const uint32_t hash = WorldHash_Compute();
    World_Destroy(nullptr);
    printf("snapshot: 2,000 units at tick %d: %zu bytes, saved in %.1f ms, %.1f ms of CPU on all threads (medians of "
           "%d; aim under 50 ms)\n",
           kTicks, image.size(), Median(saves), Median(saveCpu), kRuns);
    printf("snapshot: upload at 16 KiB per 50 ms: %.0f ms\n", double((image.size() + 16383) / 16384) * 50.0);

    std::vector<double> loads, loadCpu;
    bool equal = true;
    for (int i = 0; i < kRuns; ++i) {
        const double t0 = Time_NowMs(), c0 = ProcessCpuMs();
        BattleSave *save = BattleSave_LoadMemory(image.data(), image.size(), err, sizeof err);
        const BattleSaveSummary *s = save ? BattleSave_GetSetup(save) : nullptr;
        bool ok = s && World_Create(nullptr, &s->setup, s->mapName, s->terrainWorldName) == 0;
        if (ok) {
            World_SetRestoring(1);
            Loading_ResetState();
            Loading_RunAll(nullptr);
            World_SetRestoring(0);
            ok = BattleSave_Apply(save, err, sizeof err) == 0;
        }
        loads.push_back(Time_NowMs() - t0);
        loadCpu.push_back(ProcessCpuMs() - c0);
        equal = equal && ok && WorldHash_Compute() == hash;
        BattleSave_Free(save);
        World_Destroy(nullptr);
        if (!ok) {
            printf("snapshot: the snapshot would not apply: %s\n", err);
            return;
        }
    }
    printf("snapshot: read and applied into a fresh world in %.1f ms, %.1f ms of CPU (medians of %d; aim under 100 "
           "ms), hash %s\n",
           Median(loads), Median(loadCpu), kRuns, equal ? "equal" : "DIFFERENT");
}

// ---- the loopback rejoin ----

std::string Read(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

pid_t Spawn(const std::string &program, std::vector<std::string> args, const std::string &config, const std::string &out)
{
    args.insert(args.begin(), program);
    // These replace the inherited variables of the same names: a lookup takes
    // the first match, and an outside VGR_CONFIG_DIR would give the host and
    // the player one settings folder.
    const std::vector<std::string> own = {"VGR_CONFIG_DIR=" + config, "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string v = *e;
        const bool replaced = std::any_of(own.begin(), own.end(), [&](const std::string &o) {
            return v.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0;
        });
        if (!replaced) env.push_back(v);
    }
    env.insert(env.end(), own.begin(), own.end());
    std::vector<char *> argv, envp;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    mkdir(config.c_str(), 0755);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(out.c_str(), "w", stdout) || !freopen((out + ".err").c_str(), "w", stderr)) _exit(126);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

std::string Field(const std::string &text, const std::string &word)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(word + " ", 0) == 0) return line.substr(word.size() + 1);
    return "";
}

// The first hash the watcher printed that the host printed for the same tick.
bool SharedSync(const std::string &host, const std::string &watcher)
{
    std::istringstream in(watcher);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("hash ", 0) == 0 && host.find(line + "\n") != std::string::npos) return true;
    return false;
}

// Polls the condition every 20 ms for up to the seconds.
template <class Cond> bool WaitUntil(int seconds, Cond cond)
{
    for (int i = 0; i < seconds * 50; i++, usleep(20000))
        if (cond()) return true;
    return cond();
}

// A battle of the kit map with 1,000 start units a seat: swordsmen in a block
// of 40 x 25 cells on each half.
void AddMassMap(const std::string &gameDir)
{
    KitFileList files;
    KitMapHeader header = KitBattle_Header();
    header.missionName = "Massfield";
    header.hasScenario = 1;
    KitMap_Add(files, "maps/", "Massfield", header, KitTrq_Build(KitBattle_Terrain()));
    KitScenarioDesc scenario = KitSave_RulesOnlyScenario();
    for (int start = 0; start < 2; ++start)
        for (int i = 0; i < kUnitsPerSeat; ++i)
            scenario.startUnits.push_back(
                {"SELSWORD", int16_t((start == 0 ? 6 : 54) + i % 40), int16_t(8 + i / 40), uint8_t(start)});
    files.push_back({"maps/Massfield.cmt", KitScenario_Write(scenario)});
    KitQar_Write(gameDir + "/mass.qar", KitQar_FromFiles(files, KIT_QAR_RAW));
}

void RejoinFigure(const char *self)
{
    std::string dir = std::string("/tmp/qv-snapshot-bench-") + std::to_string(getpid());
    std::string tools = std::string(self);
    tools = tools.substr(0, tools.rfind('/'));
    tools = tools.substr(0, tools.rfind('/')) + "/tools/qv-netpeer";
    std::string err;
    if (KitDemo_Make(dir + "/game", &err) != 0) {
        printf("rejoin: no game folder: %s\n", err.c_str());
        return;
    }
    AddMassMap(dir + "/game");
    RelayOptions options;
    options.fastTurns = true;
    options.matchSeed = 2027;  // the same battle in every run
    RelayServer *relay = Relay_Start(options, &err);
    if (!relay) return;
    const std::string address = "ws://127.0.0.1:" + std::to_string(Relay_Port(relay)) + "/";
    // No scripted orders: when an order lands depends on the turns' pace, and
    // the battle must be the same in every run.
    const std::vector<std::string> common = {"--relay", address, "--game-dir", dir + "/game", "--stop-at", "100000",
                                             "--max-seconds", "120", "--no-orders"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = common;
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    pid_t host = Spawn(tools,
                       with({"--name", "Ada", "--host", "Massfield", "--options", "256", "--unit-limit", "1000",
                             "--team", "1", "--hold-at", std::to_string(kHoldAt)}),
                       dir + "/c1", dir + "/ada.out");
    std::string code;
    for (int i = 0; i < 500 && code.empty(); i++, usleep(20000)) code = Field(Read(dir + "/ada.out"), "code");
    const std::vector<std::string> boArgs = {"--name", "Bo", "--side", "1", "--team", "2"};
    // Bo stops at tick 600 and the turns stop a few past it, so both engines
    // end up at the same turn whatever their pace; Bo is then killed and its
    // line dropped at once, and the computer takes its seat in the next turn
    // in every run.
    Relay_HoldTurnsAfter(relay, kLastTurnBeforeKill);
    std::vector<std::string> joinArgs = with({"--join", code, "--hold-at", std::to_string(kTicks)});
    joinArgs.insert(joinArgs.end(), boArgs.begin(), boArgs.end());
    pid_t bo = Spawn(tools, joinArgs, dir + "/c2", dir + "/bo.out");
    const std::string boHeld = "holding " + std::to_string(kTicks) + "\n";
    const bool stopped = WaitUntil(60, [&] {
        return Read(dir + "/bo.out").find(boHeld) != std::string::npos &&
               Relay_TurnsSent(relay) == uint32_t(kLastTurnBeforeKill + 1);
    });
    const int boConnection = Relay_Connections(relay);  // the last to connect
    kill(bo, SIGKILL);
    waitpid(bo, nullptr, 0);
    Relay_Drop(relay, boConnection);
    Relay_HoldTurnsAfter(relay, -1);
    // The host shows the take-over and stops at the held tick.
    const std::string held = "holding " + std::to_string(kHoldAt) + "\n";
    const bool waits = stopped && WaitUntil(30, [&] {
        const std::string out = Read(dir + "/ada.out");
        return out.find("line The computer takes over from Bo.") != std::string::npos &&
               out.find(held) != std::string::npos;
    });
    if (!waits) {
        printf("rejoin: %s\n", stopped ? "the host never showed the take-over and waited at the held tick"
                                       : "the player never stopped at its tick with the turns sent");
        kill(host, SIGKILL);
        waitpid(host, nullptr, 0);
        Relay_Stop(relay);
        if (!getenv("QV_KEEP")) (void)!system(("rm -rf '" + dir + "'").c_str());
        return;
    }
    const unsigned killedAt = kTicks;
    // The same settings folder: the same device token takes the seat back.
    std::vector<std::string> rejoinArgs = with({"--rejoin"});
    rejoinArgs.insert(rejoinArgs.end(), boArgs.begin(), boArgs.end());
    const double t0 = Time_NowMs();
    pid_t back = Spawn(tools, rejoinArgs, dir + "/c2", dir + "/bo2.out");
    double took = -1;
    for (int i = 0; i < 12000; i++, usleep(5000)) {
        if (SharedSync(Read(dir + "/ada.out"), Read(dir + "/bo2.out"))) {
            took = Time_NowMs() - t0;
            break;
        }
    }
    rusage usage{};
    kill(back, SIGKILL);
    wait4(back, nullptr, 0, &usage);
    const double backCpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    kill(host, SIGKILL);
    waitpid(host, nullptr, 0);
    Relay_Stop(relay);
    const std::string backErr = Read(dir + "/bo2.out.err");
    // The host's own account of the snapshot it made for the rejoin.
    const std::string hostErr = Read(dir + "/ada.out.err");
    const size_t made = hostErr.find("Match: snapshot of tick ");
    unsigned snapTick = 0, snapBytes = 0;
    bool snapshot = false;
    if (made == std::string::npos ||
        sscanf(hostErr.c_str() + made, "Match: snapshot of tick %u, %u bytes", &snapTick, &snapBytes) != 2)
        printf("rejoin: the host made no snapshot\n");
    else if (snapTick != unsigned(kHoldAt))
        printf("rejoin: the host's snapshot is of tick %u, not the held tick %d\n", snapTick, kHoldAt);
    else {
        snapshot = true;
        printf("rejoin: the host: %s\n", hostErr.substr(made + 7, hostErr.find('\n', made) - made - 7).c_str());
    }
    const bool rebuilt = backErr.find("rebuilding the world from a snapshot") != std::string::npos;
    const char *how = rebuilt                                         ? "a snapshot"
                      : backErr.find("turn log") != std::string::npos ? "the turn log"
                                                                      : "an unknown way";
    // The figure is the time of a rejoin by snapshot: any other rejoin is
    // another measure, and gives none.
    if (!snapshot || !rebuilt)
        printf("rejoin: no time: the rejoining player was not rebuilt from the host's snapshot of tick %d (it came "
               "back by %s)\n",
               kHoldAt, how);
    else if (took < 0)
        printf("rejoin: the rejoining player never shared a sync hash with the host (host at tick %u)\n", killedAt);
    else
        printf("rejoin: a player of a 2,000-unit battle gone at tick %u, from its restart to a shared sync hash, "
               "rebuilt from a snapshot of tick %u, %u bytes: %.0f ms, %.0f ms of its CPU (aim under 3 s)\n",
               killedAt, snapTick, snapBytes, took, backCpu);
    if (!getenv("QV_KEEP")) (void)!system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace

int main(int argc, char **argv)
{
    (void)argc;
    Det_RegisterStartupHooks();
    {
        DetGame game(KitBattle_Files());
        if (game.ok()) SnapshotFigures();
    }
    RejoinFigure(argv[0]);
    return 0;
}
