// qv-netpeer: one engine in a match, headless, for tests. It does what
// Select Game and the battle room do (hosts a game or joins one by its code,
// readies, checks the map, starts), builds the battle from the match setup
// (or rebuilds it when the match is under way), and runs the loading and
// battle screens under the dummy video driver with a stepped clock: every
// frame grants the same ticks, so a run goes as fast as the turns come.
// The local seat gives scripted orders through the order builders. Standard
// output carries what a test compares:
//   code <CODE>                 the host's game code
//   hash <tick> <hash>          the world hash of every sync tick
//   line <text>                 a new status line of the battle screen
//   rebuilt <snapshot|log>      the battle was rebuilt after going out of step
//   departs <tick>              this engine's battle took another turn here
//                               (--other-simulation-at)
//   end <tick> <winner team>    the battle is over
//   holding <tick>              the battle waits here (--hold-at)
//   released <tick>             a snapshot of the held tick went out
#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "app/app.h"
#include "app/config.h"
#include "app/match_links.h"
#include "base/platform.h"
#include "battle/battle_tick.h"
#include "battle/loading.h"
#include "battle/orders.h"
#include "core/clock.h"
#include "core/mem.h"
#include "core/paths.h"
#include "core/rng.h"
#include "core/text.h"
#include "data/canvas.h"
#include "data/vfs.h"
#include "gui/msgbox.h"
#include "ingame/hud.h"
#include "ingame/ingame.h"
#include "ingame/ingame_links.h"
#include "net/lockstep.h"
#include "net/mapfp.h"
#include "net/match.h"
#include "render/world_pass.h"
#include "render/minimap.h"
#include "render/model_raster.h"
#include "screens/loading_screen.h"
#include "units/unit_table.h"
#include "world/maplist.h"
#include "world/world.h"

namespace {

struct Options {
    const char *relay = nullptr;
    const char *gameDir = nullptr;
    const char *name = "Peer";
    const char *hostMap = nullptr;
    const char *joinCode = nullptr;
    int watch = 0;
    int rejoin = 0;
    int players = 2;           // humans the host waits for
    int computerSlot = -1;     // the host puts a computer there
    int side = 0, team = 0;    // this player's
    int computerSide = 0, computerTeam = 0;
    uint32_t resignAt = 0;     // 0: never
    int orders = 1;
    int ticksPerFrame = 4;
    int maxSeconds = 240;
    uint32_t quitAt = 0;       // 0: play to the end; else leave abruptly at this tick
    uint32_t stopAt = 0;       // 0: play to the end; else end the run here (a battle without an end)
    // 0: never; else the battle stops at this tick (a multiple of 60, where
    // snapshots are taken) until it has handed a joiner a snapshot, so that
    // the snapshot is of this tick in every run.
    uint32_t holdAt = 0;
    // 0: never; else from this tick on the battle plays out otherwise than the
    // other engines' (its random numbers move on by one step there), as an
    // engine of another simulation with the same build number would.
    uint32_t otherSimulationAt = 0;
    uint32_t optionBits = 0;   // the host's room options
    int unitLimit = 500;       // the host's units a seat
};

Options g_opt;
InGameLinks g_links;

void Out(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Out(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    printf("\n");
    fflush(stdout);
}

// --hold-at: the battle's ticks wait behind the lockstep's own gate, which
// the frame's catch-up honours too, so no tick runs past the held one
// however many turns are buffered. Waiting at the end of its turns, the
// frame serves a snapshot request with this tick; once one went out the
// battle plays on.
int g_holdReleased = 0;
int (*g_mayStep)() = nullptr;
void (*g_handSnapshot)(uint8_t *bytes, uint32_t size, uint32_t tick) = nullptr;

bool Holding()
{
    return g_opt.holdAt && !g_holdReleased && Orders_GetTick() == g_opt.holdAt;
}

int HoldMayStep()
{
    return Holding() ? 0 : g_mayStep();
}

void HoldHandSnapshot(uint8_t *bytes, uint32_t size, uint32_t tick)
{
    g_handSnapshot(bytes, size, tick);
    if (g_opt.holdAt && !g_holdReleased && tick == g_opt.holdAt) {
        g_holdReleased = 1;
        Out("released %u", tick);
    }
}

// Prints the hash of each sync tick on its way to the relay.
void SendSync(uint32_t tick, uint32_t hash)
{
    if (Lockstep_IsSyncTick(tick)) Out("hash %u %08x", tick, hash);
    Lockstep_SendSync(tick, hash);
}

// SIGTERM: the run ends at the next frame, leaving the match as a player
// closing the game would.
volatile sig_atomic_t g_stopAsked = 0;
void OnStop(int) { g_stopAsked = 1; }

int Usage(FILE *out = stderr)
{
    fprintf(out,
            "usage: qv-netpeer --relay ws://127.0.0.1:PORT/ --game-dir DIR [--name NAME]\n"
            "         (--host MAP [--players N] [--computer SLOT] [--computer-side S] [--computer-team T]\n"
            "          | --join CODE | --watch CODE | --rejoin)\n"
            "         [--side S] [--team T] [--resign-at TICK] [--quit-at TICK] [--stop-at TICK]\n"
            "         [--hold-at TICK (a multiple of 60)]\n"
            "         [--other-simulation-at TICK]\n"
            "         [--options BITS] [--unit-limit N] [--no-orders]\n"
            "         [--ticks-per-frame N] [--max-seconds N] [--help]\n"
            "  --host takes the map's file name (maps/NAME.trq in the game folder);\n"
            "  --help: prints this text and exits.\n");
    return 2;
}

// 0 to run, 1 when --help was asked (the usage is out), 2 on a wrong command line.
int ParseArgs(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        const bool more = i + 1 < argc;
        auto num = [&](int *out) {
            if (!more) return false;
            char *end = nullptr;
            long v = strtol(argv[++i], &end, 10);
            if (!end || *end) return false;
            *out = int(v);
            return true;
        };
        int v = 0;
        if (!strcmp(a, "--help")) {
            Usage(stdout);
            return 1;
        }
        if (!strcmp(a, "--relay") && more) g_opt.relay = argv[++i];
        else if (!strcmp(a, "--game-dir") && more) g_opt.gameDir = argv[++i];
        else if (!strcmp(a, "--name") && more) g_opt.name = argv[++i];
        else if (!strcmp(a, "--host") && more) g_opt.hostMap = argv[++i];
        else if (!strcmp(a, "--join") && more) g_opt.joinCode = argv[++i];
        else if (!strcmp(a, "--watch") && more) g_opt.joinCode = argv[++i], g_opt.watch = 1;
        else if (!strcmp(a, "--rejoin")) g_opt.rejoin = 1;
        else if (!strcmp(a, "--no-orders")) g_opt.orders = 0;
        else if (!strcmp(a, "--players") && num(&g_opt.players)) continue;
        else if (!strcmp(a, "--computer") && num(&g_opt.computerSlot)) continue;
        else if (!strcmp(a, "--computer-side") && num(&g_opt.computerSide)) continue;
        else if (!strcmp(a, "--computer-team") && num(&g_opt.computerTeam)) continue;
        else if (!strcmp(a, "--side") && num(&g_opt.side)) continue;
        else if (!strcmp(a, "--team") && num(&g_opt.team)) continue;
        else if (!strcmp(a, "--resign-at") && num(&v)) g_opt.resignAt = uint32_t(v);
        else if (!strcmp(a, "--quit-at") && num(&v)) g_opt.quitAt = uint32_t(v);
        else if (!strcmp(a, "--stop-at") && num(&v)) g_opt.stopAt = uint32_t(v);
        else if (!strcmp(a, "--hold-at") && num(&v) && v > 0 && v % 60 == 0) g_opt.holdAt = uint32_t(v);
        else if (!strcmp(a, "--other-simulation-at") && num(&v)) g_opt.otherSimulationAt = uint32_t(v);
        else if (!strcmp(a, "--options") && num(&v)) g_opt.optionBits = uint32_t(v);
        else if (!strcmp(a, "--unit-limit") && num(&g_opt.unitLimit)) continue;
        else if (!strcmp(a, "--ticks-per-frame") && num(&g_opt.ticksPerFrame)) continue;
        else if (!strcmp(a, "--max-seconds") && num(&g_opt.maxSeconds)) continue;
        else return Usage();
    }
    const int roles = (g_opt.hostMap ? 1 : 0) + (g_opt.joinCode ? 1 : 0) + g_opt.rejoin;
    if (!g_opt.relay || !g_opt.gameDir || roles != 1 || g_opt.ticksPerFrame < 1 || g_opt.unitLimit < 1 ||
        g_opt.unitLimit > 65535)
        return Usage();
    return 0;
}

// ---- the lobby: Select Game and the battle room ----

struct Lobby {
    int sentCreate = 0, sentJoin = 0, roomSetUp = 0, startSent = 0, codeShown = 0;
    int catchUp = 0;
    uint32_t setupsSeen = 0;  // the connection's match setups acted on
    uint32_t roomRevisionAtStart = 0;
};
Lobby g_lobby;

void SetUpRoom(MatchSession *s)
{
    const RoomStateRecord &room = s->room;
    if (s->ownSlot < 8) {
        RoomActionRecord a{};
        a.slot = s->ownSlot;
        for (auto [action, value] : {std::pair{1, g_opt.side}, std::pair{3, g_opt.team}}) {
            a.action = uint8_t(action);
            a.value = value;
            MatchSession_SendRoomAction(s, &a);
        }
    }
    if (g_opt.hostMap) {
        if (g_opt.computerSlot >= 0 && g_opt.computerSlot < 8) {
            RoomActionRecord a{};
            a.action = 38;
            a.slot = uint8_t(g_opt.computerSlot);
            MatchSession_SendRoomAction(s, &a);
            MatchSession_SendSlotAction(s, g_opt.computerSlot, 1, g_opt.computerSide);
            MatchSession_SendSlotAction(s, g_opt.computerSlot, 3, g_opt.computerTeam);
        }
        return;
    }
    if (g_opt.watch) return;
    RoomActionRecord ready{};
    ready.action = 6;
    ready.value = 1;
    MatchSession_SendRoomAction(s, &ready);
    RoomActionRecord check{};
    check.action = 7;
    char map[65];
    Text_Copy(map, sizeof map, room.mapName);
    MapFingerprint_Compute(map, check.mapFingerprint);
    MatchSession_SendRoomAction(s, &check);
}

// The host starts once every human it waits for is in, ready, with the map.
void MaybeStart(MatchSession *s)
{
    if (!g_opt.hostMap || g_lobby.startSent || s->state != MATCH_SESSION_ROOM) return;
    int humans = 0, waiting = 0;
    for (const RoomSlot &slot : s->room.slots) {
        if (slot.kind != 1) continue;
        humans++;
        if (slot.clientId != s->ownClientId && (!slot.ready || !(slot.flags & 2))) waiting++;
    }
    if (g_opt.computerSlot >= 0 && s->room.slots[g_opt.computerSlot].kind != 2) waiting++;
    if (humans < g_opt.players || waiting) return;
    if (MatchSession_SendStart(s) == 0) g_lobby.startSent = 1;
}

// The match setup: a match under way is caught up with once its go came,
// another is built now (SCREEN_LOADING); -1 when it cannot be.
int TakeSetup(AppContext *app, MatchSession *s)
{
    if (s->setup.flags & 1) {
        g_lobby.catchUp = 1;
        return 0;
    }
    if (Match_BuildBattle(app, &s->setup) != 0) {
        fprintf(stderr, "netpeer: That game could not be built here.\n");
        return -1;
    }
    return SCREEN_LOADING;
}

// One lobby frame: SCREEN_LOADING once a battle is being built, -1 on a
// failure, else 0.
int LobbyFrame(AppContext *app)
{
    Match_Poll(SDL_GetTicks64());
    MatchSession *s = Match_GetSession();
    if (Match_GetConnectState() == MATCH_CONNECT_FAILED) {
        fprintf(stderr, "netpeer: %s\n", Match_GetErrorText());
        return -1;
    }
    if (!s) return 0;
    // A setup whose event a burst pushed out still starts the battle.
    if (MatchSession_TakeSetup(s, &g_lobby.setupsSeen, 0)) {
        const int next = TakeSetup(app, s);
        if (next) return next;
    }
    int32_t event = 0;
    while (MatchSession_PopEvent(s, &event)) {
        switch (event) {
        case MATCH_EVENT_WELCOME:
            if (g_opt.hostMap && !g_lobby.sentCreate) {
                HostGameRequest host{};
                Text_Format(host.gameName, sizeof host.gameName, "%s's game", g_opt.name);
                Text_Copy(host.mapName, sizeof host.mapName, g_opt.hostMap);
                MapFingerprint_Compute(g_opt.hostMap, host.mapFingerprint);
                host.always102 = 102;
                host.maxPlayers = 8;
                host.always60 = 60;
                host.unitLimit = uint16_t(g_opt.unitLimit);
                host.optionBits = g_opt.optionBits;
                g_lobby.sentCreate = MatchSession_SendCreateGame(s, &host) == 0;
            } else if (g_opt.joinCode && !g_lobby.sentJoin) {
                JoinRequest join{};
                Text_Copy(join.gameCode, sizeof join.gameCode, g_opt.joinCode);
                join.watch = uint8_t(g_opt.watch);
                g_lobby.sentJoin = MatchSession_SendJoin(s, &join) == 0;
            }
            break;
        case MATCH_EVENT_NOTICE: Out("notice %u %s", s->notice.reason, MatchMsg_ReasonText(s->notice.reason)); break;
        case MATCH_EVENT_ROOM_STATE:
            if (s->state != MATCH_SESSION_ROOM) break;
            if (!g_lobby.codeShown && g_opt.hostMap && s->room.gameCode[0]) {
                Out("code %s", s->room.gameCode);
                g_lobby.codeShown = 1;
            }
            if (!g_lobby.roomSetUp) {
                g_lobby.roomSetUp = 1;
                SetUpRoom(s);
            }
            MaybeStart(s);
            break;
        case MATCH_EVENT_MATCH_SETUP:
            if (MatchSession_TakeSetup(s, &g_lobby.setupsSeen, 1)) {
                const int next = TakeSetup(app, s);
                if (next) return next;
            }
            break;
        case MATCH_EVENT_LOST: fprintf(stderr, "netpeer: The connection closed.\n"); return -1;
        default: break;
        }
    }
    // The go may have been pushed out of the event queue by the turns that
    // came with it: the session's state says it arrived.
    if (g_lobby.catchUp && s->state == MATCH_SESSION_PLAYING) {
        g_lobby.catchUp = 0;
        if (Match_Rejoin(app) != 0) {
            fprintf(stderr, "netpeer: Your game could not be rebuilt here.\n");
            return -1;
        }
        return SCREEN_LOADING;
    }
    return 0;
}

// ---- the battle ----

struct Battle {
    uint32_t nextOrderTick = 35;
    int resigned = 0;
    int endShown = 0;
    uint32_t catchUpTick = 0;
    int catchUpPending = 0;
    int departed = 0;
    int holdShown = 0;
    std::set<std::string> linesShown;
};
Battle g_battle;

int NthAlive(int seat, int k)
{
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    for (int s = 0, seen = 0; s < count; s++)
        if (units[s].state == UNIT_ALIVE && units[s].owner == seat && seen++ == k) return s;
    return -1;
}

// Scripted orders of the local seat through the order builders, one every
// 30 ticks: the orders' content follows from the tick they are meant for,
// so every peer's script is its own and the lockstep carries it.
void GiveOrders(const GameWorld *w)
{
    const int seat = Units_GetLocalPlayer();
    if (!g_opt.orders || Lockstep_IsWatching() || g_battle.resigned || seat < 1 || seat > 8) return;
    while (Orders_GetTick() >= g_battle.nextOrderTick) {
        const uint32_t tick = g_battle.nextOrderTick;
        g_battle.nextOrderTick += 30;
        const int a = NthAlive(seat, int(tick / 30) % 3);
        if (a < 0) continue;
        const int32_t mx = w->mapWidth > 128 ? w->mapWidth : 256, mz = w->mapHeight > 128 ? w->mapHeight : 256;
        const int32_t x = 64 + int32_t(tick * 37) % (mx - 128), z = 64 + int32_t(tick * 53) % (mz - 128);
        if ((tick / 30) % 3 == 2) Orders_IssueToUnit(ORDER_SET_AGGRO, a, 0, 0, -1, 0, uint16_t(tick % 3));
        else Orders_IssueToUnit(ORDER_MOVE, a, x, z, -1, 0, 0);
    }
}

void ShowLines()
{
    char lines[8][128];
    const int n = InGame_ComposeStatusLines(lines, 8);
    for (int i = 0; i < n; i++) {
        if (!lines[i][0] || !g_battle.linesShown.insert(lines[i]).second) continue;
        Out("line %s", lines[i]);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (const int parsed = ParseArgs(argc, argv)) return parsed == 1 ? 0 : 2;
    signal(SIGPIPE, SIG_IGN);
    // Set before SDL starts, which then leaves SIGTERM and SIGINT to us
    // instead of turning them into a quit event nothing here reads.
    struct sigaction stop = {};
    stop.sa_handler = OnStop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    Mem_Init();
    Battle_RegisterHooks();
    Config_Load();
    InGame_RegisterLoadingHooks();
    MsgBox_SetScreenAreaSource(HUD_GetScreenArea);
    Loading_SetWatcherQuery(Lockstep_IsWatching);
    Models_RegisterWithUnits();
    ClassicView_Register();
    static const MinimapHudCalls minimapHud = {HUD_GetMinimapWindowRect, HUD_GetViewWindowRect, HUD_GetViewRect};
    Minimap_SetHudCalls(&minimapHud);
    Paths_SetGameDir(g_opt.gameDir);
    if (VFS_Init(g_opt.gameDir) != 0) {
        fprintf(stderr, "netpeer: the game folder %s could not be opened\n", g_opt.gameDir);
        return 1;
    }
    // A room whose map no engine can load would only fail at its start.
    uint8_t hostFingerprint[MAP_FINGERPRINT_SIZE];
    if (g_opt.hostMap && MapFingerprint_Compute(g_opt.hostMap, hostFingerprint) != 0) {
        std::string known;
        MapListEntry *maps = nullptr;
        int count = 0;
        if (Maps_List(&maps, &count) == 0) {
            for (int i = 0; i < count; i++) known += std::string(known.empty() ? "" : ", ") + maps[i].name;
            Mem_Free(maps);
        }
        fprintf(stderr, "netpeer: the game folder %s has no map \"%s\" (--host takes a map's file name: %s)\n",
                g_opt.gameDir, g_opt.hostMap, known.empty() ? "it has none" : known.c_str());
        VFS_Shutdown();
        return 1;
    }
    AppContext &app = g_App;
    memset(&app, 0, sizeof app);
    App_LinkMatch();
    g_links = InGame_Links();
    g_links.lockstepSendSync = SendSync;
    g_mayStep = g_links.lockstepMayStep;
    g_handSnapshot = g_links.lockstepHandSnapshot;
    g_links.lockstepMayStep = HoldMayStep;
    g_links.lockstepHandSnapshot = HoldHandSnapshot;
    InGame_SetLinks(&g_links);

    DisplayConfig config;
    Platform_DefaultConfig(&config);
    config.rendererName = nullptr;
    if (VGR_Platform_Init(&app, &config) != 0 || UI_Init() != 0) {
        fprintf(stderr, "netpeer: no platform\n");
        return 1;
    }
    SimClock_Init(&app.clock);
    if (Match_Connect(g_opt.relay, g_opt.name) != 0) {
        fprintf(stderr, "netpeer: %s\n", Match_GetErrorText());
        return 1;
    }

    const uint64_t deadline = SDL_GetTicks64() + uint64_t(g_opt.maxSeconds) * 1000;
    int screen = SCREEN_SELECT_GAME, loadingOpen = 0, inGameOpen = 0, rc = 3;
    while (SDL_GetTicks64() < deadline && !g_stopAsked) {
        Platform_PumpEvents(&app);
        if (screen == SCREEN_SELECT_GAME) {
            const int next = LobbyFrame(&app);
            if (next < 0) {
                rc = 1;
                break;
            }
            if (next == SCREEN_LOADING) screen = SCREEN_LOADING;
            else usleep(2000);
            continue;
        }
        if (screen == SCREEN_LOADING) {
            if (!loadingOpen) loadingOpen = Loading_Init(&app) == 0;
            const ScreenId next = Loading_Frame(&app, 0.016f);
            if (next == SCREEN_LOADING) continue;
            Loading_Shutdown();
            loadingOpen = 0;
            if (next != SCREEN_IN_GAME) {
                if (next == SCREEN_SELECT_GAME) {  // the match went while loading: back in
                    Match_Connect(g_opt.relay, g_opt.name);
                    g_lobby = Lobby{};
                    screen = SCREEN_SELECT_GAME;
                    continue;
                }
                fprintf(stderr, "netpeer: the battle did not load\n");
                rc = 1;
                break;
            }
            if (InGame_Init(&app) != 0) {
                rc = 1;
                break;
            }
            inGameOpen = 1;
            if (g_battle.catchUpPending) InGame_BeginCatchUp(g_battle.catchUpTick);
            g_battle.catchUpPending = 0;
            screen = SCREEN_IN_GAME;
            continue;
        }
        // The battle: a stepped clock grants the same ticks every frame, but
        // none past the tick this peer leaves at, so that it leaves on the
        // same tick in every run.
        int grant = g_opt.ticksPerFrame;
        const uint32_t now = Orders_GetTick();
        if (g_opt.quitAt && g_opt.quitAt >= now) grant = std::min<int64_t>(grant, g_opt.quitAt - now);
        app.clock.catchUpLimit = 1000;
        app.clock.accumulator = app.clock.tickLength * (grant + 0.5);
        const ScreenId next = InGame(&app, &app.clock);
        GameWorld *w = World_Get();
        ShowLines();
        if (w) {
            GiveOrders(w);
            const int seat = Units_GetLocalPlayer();
            if (g_opt.resignAt && !g_battle.resigned && Orders_GetTick() >= g_opt.resignAt && !Lockstep_IsWatching()) {
                g_battle.resigned = 1;
                if (NthAlive(seat, 0) >= 0) InGame_GiveUpSeat(int32_t(Orders_GetTick()));
            }
            if (g_opt.otherSimulationAt && !g_battle.departed && Orders_GetTick() >= g_opt.otherSimulationAt) {
                g_battle.departed = 1;
                Rng_Below(2);
                Out("departs %u", Orders_GetTick());
            }
            if (w->battleOver && !g_battle.endShown) {
                g_battle.endShown = 1;
                Out("end %d %d", w->endTick, w->winnerTeam);
            }
            if (g_opt.quitAt && Orders_GetTick() >= g_opt.quitAt) _exit(0);  // gone without a word
            if (Holding() && !g_battle.holdShown) {
                g_battle.holdShown = 1;
                Out("holding %u", Orders_GetTick());
            }
            if (g_opt.stopAt && Orders_GetTick() >= g_opt.stopAt) {
                rc = 0;
                break;
            }
            if (w->showEndScreen && (Lockstep_ResultSent() || Lockstep_IsWatching() || !Lockstep_IsActive())) {
                rc = 0;
                break;
            }
        }
        if (next == SCREEN_IN_GAME) {
            // A frame that stepped nothing waits for turns: sleep a little,
            // so that peers sharing a few cores leave them to the peer that
            // has work instead of spinning.
            if (Orders_GetTick() == now) usleep(1000);
            continue;
        }
        if (InGame_TakeResyncRequest()) {
            g_battle.catchUpTick = Orders_GetTick();
            g_battle.catchUpPending = 1;
            inGameOpen = 0;
            App_RebuildAfterDesync(&app);
            if (app.screen != SCREEN_LOADING) {
                rc = 1;
                break;
            }
            Out("rebuilt %s", Match_RejoinedFromSnapshot() ? "snapshot" : "log");
            screen = SCREEN_LOADING;
            continue;
        }
        InGame_Shutdown();
        inGameOpen = 0;
        if (InGame_TakeRejoinRequest()) {
            Lockstep_Reset();
            World_Destroy(&app);
            Out("rejoining");
            g_lobby = Lobby{};
            if (Match_Connect(g_opt.relay, g_opt.name) != 0) {
                rc = 1;
                break;
            }
            screen = SCREEN_SELECT_GAME;
            continue;
        }
        rc = w && w->battleOver ? 0 : 1;
        break;
    }
    if (rc == 3 && g_stopAsked) {
        fprintf(stderr, "netpeer: stopped\n");
        rc = 0;
    } else if (rc == 3) {
        fprintf(stderr, "netpeer: out of time\n");
    }
    if (inGameOpen) InGame_Shutdown();
    if (loadingOpen) Loading_Shutdown();
    Match_Leave();
    World_Destroy(&app);
    UI_Shutdown();
    Platform_Shutdown(&app);
    VFS_Shutdown();
    SDL_Quit();
    return rc;
}
