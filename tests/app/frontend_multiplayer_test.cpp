// Two players meet through the test relay, as people would: the real
// program twice, in processes of their own, driven by posted SDL events.
// One hosts from the main menu ("Play an Opponent", then HostGame) on a map
// only it has; the other starts with --join <code>, receives the map from
// the host in 16 KiB blocks, says it is ready, and both play 600 ticks of the
// match with equal sync hashes.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <map>
#include <thread>

#include "core/text.h"
#include "datakit/demo.h"
#include "datakit/lobby_kit.h"
#include "datakit/mods.h"
#include "datakit/qar_writer.h"
#include "datakit/skirmish_kit.h"
#include "ingame/messages.h"
#include "net/match.h"
#include "net/modregistry.h"
#include "net/modsets.h"
#include "screens/ingame_menu.h"
#include "screens/main_menu.h"
#include "screens/multiplayer.h"
#include "screens/options_screen.h"
#include "screens/select_game.h"
#include "relay/relay.h"
#include "relay/relay_client.h"
#include "relay/relay_codec.h"
#include "screens/drawn_text.h"
#include "support/frontend_walk.h"
#include "support/long_proofs.h"
#include "support/program_run.h"
#include "support/walk_battle.h"
#include "support/walk_build.h"
#include "support/walk_loading.h"
#include "support/walk_relay.h"
#include "support/tempdir.h"
#include "support/walk_drawn.h"
#include "units/unit_table.h"
#include "world/world.h"

namespace {

// The kit dialogs' buttons (the main menu's "Play an Opponent" and HostGame are
// support/walk_relay.h's).
constexpr int kPlayX = 570, kPlayY = 428;
constexpr int kReadyX = 260, kReadyY = 58 + 22 + 10;  // slot 1's ready mark
constexpr int kMapX = 460, kMapY = 282, kOptionsX = 180, kPreviousX = 70, kRoomButtonY = 428;
constexpr int kMainMenuX = 90, kMainMenuY = 352;
constexpr int kCreditsX = 159, kCreditsY = 107, kMenuOptionsX = 553, kMenuOptionsY = 434;
constexpr int kAdventureX = 320, kAdventureY = 301;
constexpr int kJoinX = 420, kJoinY = 352, kFirstRowX = 60, kFirstRowY = 126;
constexpr int kTicks = 600;
constexpr const char *kHostMap = "aaa frontier";  // first by name: the map a host is given

// The main menu's version line is that text.
FrontendWalk::Step VersionLineIs(const std::string &text)
{
    return [text](FrontendWalk &, std::string &why) {
        char line[128];
        MainMenu_VersionLine(line, sizeof line);
        why = std::string("the version line is \"") + line + "\"";
        return text == line ? 1 : -1;
    };
}

// Once the room has its code, writes it into the file (for the other
// program's walk).
FrontendWalk::Step WriteRoomCode(const std::string &path)
{
    return [path](FrontendWalk &, std::string &) {
        const MatchSession *s = Match_GetSession();
        if (!s || s->state != MATCH_SESSION_ROOM || !s->room.gameCode[0]) return 0;
        FILE *f = std::fopen(path.c_str(), "w");
        if (!f) return -1;
        std::fputs(s->room.gameCode, f);
        std::fclose(f);
        return 1;
    };
}

// True once the file has something in it (within the time).
bool WaitForFile(const std::string &path, int seconds)
{
    for (int i = 0; i < seconds * 10; ++i) {
        if (!ReadWholeFile(path).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

const RoomSlot *OwnSlot()
{
    const MatchSession *s = Match_GetSession();
    return s && s->state == MATCH_SESSION_ROOM && s->ownSlot < 8 ? &s->room.slots[s->ownSlot] : nullptr;
}

// The join requests the relay has read so far.
int CountJoins(RelayServer *relay)
{
    int n = 0;
    for (const RelayLogEntry &e : Relay_Log(relay)) n += !e.frame.empty() && e.frame[0] == MSG_JOIN;
    return n;
}

// The client of the first join request the relay read (0 when none).
uint32_t JoinerId(RelayServer *relay)
{
    for (const RelayLogEntry &e : Relay_Log(relay))
        if (!e.frame.empty() && e.frame[0] == MSG_JOIN) return e.clientId;
    return 0;
}

// The ready marks (room action 6, value 1) that client sent.
int ReadyMarksSent(RelayServer *relay, uint32_t clientId)
{
    int n = 0;
    for (const RelayLogEntry &e : Relay_Log(relay)) {
        RelayRoomAction a;
        if (e.clientId == clientId && e.frame.size() > 3 && e.frame[0] == MSG_ROOM_ACTION &&
            RelayCodec_DecodeRoomAction(RelayBytes(e.frame.begin() + 3, e.frame.end()), &a))
            n += a.action == 6 && a.value == 1;
    }
    return n;
}

std::map<uint32_t, uint64_t> SyncHashes(RelayServer *relay, uint32_t clientId)
{
    std::map<uint32_t, uint64_t> out;
    for (const RelayLogEntry &e : Relay_Log(relay)) {
        RelaySync sync;
        if (e.clientId != clientId || e.frame.empty() || e.frame[0] != MSG_SYNC) continue;
        if (RelayCodec_DecodeSync(RelayBytes(e.frame.begin() + 3, e.frame.end()), &sync) && sync.hashTick != 0xFFFFFFFFu)
            out[sync.hashTick] = sync.hash;
    }
    return out;
}

// Waits until the room's slots 1 to count hold joiners that have the map
// and are ready.
FrontendWalk::Step JoinersReady(int count)
{
    return Until([count] {
        const MatchSession *s = Match_GetSession();
        if (s->state != MATCH_SESSION_ROOM) return false;
        for (int k = 1; k <= count; ++k) {
            const RoomSlot &j = s->room.slots[k];
            if (j.kind != 1 || !(j.flags & 2) || !j.ready) return false;
        }
        return true;
    });
}

// Starts the host's walk (with these arguments and time) and answers the
// room's code it writes down; "" when none came (the host's run is then
// waited for and the relay stopped, and the caller fails).
std::string StartHostForCode(FrontendWalk &host, const std::vector<std::string> &args, int seconds,
                             const std::string &codeFile, WalkResult &hostResult, RelayServer *relay)
{
    host.Start(args, seconds);
    const std::string code = WaitForFile(codeFile, 60) ? ReadWholeFile(codeFile) : "";
    if (code.empty()) {
        hostResult = host.Finish();
        StopRelay(relay);
    }
    return code;
}

// Compares two clients' sync hashes wherever both have a tick: the number
// compared, and the last such tick.
int CompareSyncHashes(RelayServer *relay, uint32_t a, uint32_t b, uint32_t *last = nullptr)
{
    const auto ha = SyncHashes(relay, a), hb = SyncHashes(relay, b);
    int compared = 0;
    for (const auto &[tick, hash] : ha) {
        auto it = hb.find(tick);
        if (it == hb.end()) continue;
        EXPECT_EQ(it->second, hash) << "tick " << tick;
        ++compared;
        if (last) *last = std::max(*last, tick);
    }
    return compared;
}

// The host's way into a match with one joiner: a room of its own, its
// code written down for the joiner, the joiner in and ready, Play.
FrontendWalk &HostAMatchOfTwo(FrontendWalk &host, const std::string &codeFile)
{
    return HostFromMainMenu(host)
        .Then("the room's code is written down", WriteRoomCode(codeFile))
        .Then("the joiner is in, has the map and is ready", JoinersReady(1), 90)
        .Click(kPlayX, kPlayY)
        .WaitScreen(SCREEN_IN_GAME, 90);
}

// The joiner's way in, once the room is open (--join <code>): the map is
// there, the ready mark, and the battle.
FrontendWalk &ReadyAndPlay(FrontendWalk &joiner)
{
    return joiner.WaitScreen(SCREEN_MULTIPLAYER, 60)
        .Then("the room knows it has the map", Until([] { return OwnSlot() && (OwnSlot()->flags & 2); }), 90)
        .Click(kReadyX, kReadyY)
        .WaitScreen(SCREEN_IN_GAME, 90);
}

TEST(FrontendMultiplayer, HostAndJoinerPlayTheMatchTheHostsMapCameTo)
{
    std::string address, err;
    RelayServer *relay = StartRelay(&address);
    ASSERT_NE(relay, nullptr);
    // The host's game folder: the demo and an add-on archive with a map the
    // joiner lacks.
    TempDir shared;
    std::string hostGame = shared.Path("hostgame");
    ASSERT_EQ(KitDemo_Make(hostGame, &err), 0) << err;
    KitFileList extra;
    KitLobby_AddHostOnlyMap(extra, kHostMap);
    ASSERT_EQ(KitQar_Write(hostGame + "/extra.qub", KitQar_FromFiles(extra, KIT_QAR_RAW)), 0);
    const std::string codeFile = shared.Path("code.txt");

    FrontendWalk host;
    host.UseGameDir(hostGame);
    HostFromMainMenu(host)
        .Then("the room names the host's map", Check([](std::string &why) {
                  why = std::string("the room's map is ") + Match_GetSession()->room.mapName;
                  return std::string(Match_GetSession()->room.mapName) == kHostMap;
              }))
        .Then("the room's code is written down", WriteRoomCode(codeFile))
        .Then("the joiner is in, has the map and is ready", JoinersReady(1), 90)
        .Click(kPlayX, kPlayY)
        .WaitScreen(SCREEN_IN_GAME, 90)
        .Then("600 ticks played", BattleReaches(kTicks + 30), 120)
        .CloseWindow();

    WalkResult hostResult;
    const std::string code = StartHostForCode(host, {"--relay", address}, 300, codeFile, hostResult, relay);
    if (code.empty()) FAIL() << "the host made no game: " << hostResult.failure << "\n" << hostResult.err;

    FrontendWalk joiner;
    ReadyAndPlay(joiner)
        .Then("600 ticks played", BattleReaches(kTicks + 30), 120)
        .CloseWindow();
    const WalkResult joinerResult = joiner.Run({"--relay", address, "--join", code}, 300);
    hostResult = host.Finish();

    EXPECT_TRUE(hostResult.passed) << hostResult.failure << "\n" << hostResult.err;
    EXPECT_TRUE(joinerResult.passed) << joinerResult.failure << "\n" << joinerResult.err;
    // The map's pack landed in the joiner's "maps" folder.
    EXPECT_FALSE(ReadWholeFile(joiner.ConfigDir() + "/maps/" + kHostMap + ".qmp").empty());

    // The relay's log: the joiner asked for 16 KiB blocks, the host sent
    // them, and both played the same battle.
    std::vector<uint32_t> clients;
    uint32_t hostId = 0, joinerId = 0;
    for (const RelayLogEntry &e : Relay_Log(relay)) {
        if (e.frame.empty() || !e.clientId) continue;
        if (e.frame[0] == MSG_CREATE_GAME) hostId = e.clientId;
        if (e.frame[0] == MSG_JOIN) joinerId = e.clientId;
    }
    ASSERT_NE(hostId, 0u);
    ASSERT_NE(joinerId, 0u);
    int requests = 0, chunks = 0;
    for (const RelayLogEntry &e : Relay_Log(relay)) {
        if (e.frame.empty()) continue;
        if (e.frame[0] == MSG_MAP_REQUEST && e.clientId == joinerId) {
            MapRequestRecord r{};
            ASSERT_EQ(MatchMsg_DecodeMapRequest(&r, e.frame.data() + 3, e.frame.size() - 3), 0);
            EXPECT_EQ(r.offset % MATCHMSG_CHUNK, 0u);
            ++requests;
        }
        if (e.frame[0] == MSG_MAP_CHUNK && e.clientId == hostId) {
            MapChunkRecord c{};
            ASSERT_EQ(MatchMsg_DecodeMapChunk(&c, e.frame.data() + 3, e.frame.size() - 3), 0);
            EXPECT_GT(c.total, 0u);
            EXPECT_LE(c.length, MATCHMSG_CHUNK);
            ++chunks;
        }
    }
    EXPECT_GE(requests, 2);  // more than one block
    EXPECT_GE(chunks, requests);
    uint32_t last = 0;
    EXPECT_GT(CompareSyncHashes(relay, hostId, joinerId, &last), 0);
    EXPECT_GE(last, uint32_t(kTicks));
    StopRelay(relay);
}

// A line of the battle's message log holds the text.
FrontendWalk::Step MessageShows(const std::string &text)
{
    return [text](FrontendWalk &, std::string &why) {
        why = "no message line holds \"" + text + "\"";
        for (int i = 0; i < Messages_LiveCount(); ++i) {
            const MessageEntry *e = Messages_GetEntry(i);
            if (e && std::string(e->text).find(text) != std::string::npos) return 1;
        }
        return 0;
    };
}

// The battle has run this many ticks more than when the step first looked.
FrontendWalk::Step BattleRunsOn(int ticks)
{
    auto from = std::make_shared<int>(-1);
    return [from, ticks](FrontendWalk &, std::string &why) {
        const GameWorld *w = World_Get();
        if (!w) return 0;
        const int now = w->skirmishTick + w->missionTick;
        if (*from < 0) *from = now;
        why = "the battle is at tick " + std::to_string(now) + ", from " + std::to_string(*from);
        return now >= *from + ticks ? 1 : 0;
    };
}

// Writes the program's process id into the file, then sends the program
// the signal (SIGKILL: gone as a crash; SIGSTOP: hung with its line open).
FrontendWalk::Step ProgramGoes(const std::string &pidFile, int signal)
{
    return [pidFile, signal](FrontendWalk &, std::string &) {
        FILE *f = std::fopen(pidFile.c_str(), "w");
        if (f) {
            std::fprintf(f, "%d", int(getpid()));
            std::fclose(f);
        }
        kill(getpid(), signal);
        return 0;
    };
}

// Another player's game on the relay, made by a plain client of it (not
// ready to play: it only stands in the list). False when the relay did not
// take it.
bool MakeOtherGame(RelayClient *c, RelayServer *relay, const char *gameName)
{
    if (RelayClient_Connect(c, Relay_Port(relay)) != 0) return false;
    uint8_t buf[4096];
    HelloRecord hello{};
    Match_BuildHello(&hello, "Other");
    size_t n = MatchMsg_EncodeHello(&hello, buf, sizeof buf);
    if (!n || RelayClient_Send(c, RelayBytes(buf, buf + n)) != 0 || RelayClient_Expect(c, MSG_WELCOME).empty())
        return false;
    HostGameRequest game{};
    Text_Copy(game.gameName, sizeof game.gameName, gameName);
    Text_Copy(game.mapName, sizeof game.mapName, "green vale");
    game.always102 = 102;
    game.maxPlayers = 8;
    game.unitLimit = 2000;
    game.always60 = 60;
    n = MatchMsg_EncodeCreateGame(&game, buf, sizeof buf);
    return n && RelayClient_Send(c, RelayBytes(buf, buf + n)) == 0 && !RelayClient_Expect(c, MSG_ROOM_STATE).empty();
}

// The maker of a room is gone before the start (its program killed) while
// the joiner is ready in it. The relay closes the room and tells the joiner
// why; the joiner is not left in a room nobody can start: it is back on
// Select Game with the sentence, which the next list does not wipe, and
// the list names only the other game that is still open.
TEST(FrontendMultiplayer, AJoinerWhoseMakerIsKilledIsBackOnSelectGameAndToldWhy)
{
    RelayOptions options;
    options.silenceLimitMs = 600000;  // the other game's plain client answers no pings
    std::string address;
    RelayServer *relay = StartRelay(&address, options);
    ASSERT_NE(relay, nullptr);
    TempDir shared;
    const std::string codeFile = shared.Path("code.txt"), goneFile = shared.Path("gone.txt");

    FrontendWalk host;
    HostFromMainMenu(host)
        .Then("the room's code is written down", WriteRoomCode(codeFile))
        .Then("the joiner is in, has the map and is ready", JoinersReady(1), 90)
        .Then("the program goes", ProgramGoes(goneFile, SIGKILL));
    WalkResult hostResult;
    const std::string code = StartHostForCode(host, {"--relay", address}, 200, codeFile, hostResult, relay);
    if (code.empty()) FAIL() << "the host made no game: " << hostResult.failure << "\n" << hostResult.err;
    RelayClient other;
    const bool otherGame = MakeOtherGame(&other, relay, "Other's game");
    EXPECT_TRUE(otherGame) << "the other game was not made";

    FrontendWalk joiner;
    joiner.WaitScreen(SCREEN_MULTIPLAYER, 60)
        .Then("the room knows it has the map", Until([] { return OwnSlot() && (OwnSlot()->flags & 2); }), 90)
        .Click(kReadyX, kReadyY)
        // The host goes as soon as it sees the mark, so on a busy machine the
        // mark and the room's end can come in one frame: either shows the
        // click was taken (the relay's log is checked after the run).
        .Then("the room shows the joiner ready, or has already ended", [](FrontendWalk &w, std::string &why) {
                  if (w.App()->screen == SCREEN_SELECT_GAME) return 1;
                  why = OwnSlot() ? "in the room, not ready" : "not in a room";
                  return OwnSlot() && OwnSlot()->ready ? 1 : 0;
              }, 30)
        .Then("back on Select Game", [](FrontendWalk &w, std::string &why) {
                  if (w.App()->screen == SCREEN_SELECT_GAME) return 1;
                  const MatchSession *s = Match_GetSession();
                  why = std::string("still in a room that lists \"") + (s ? s->room.slots[0].name : "") +
                        "\" first, its help line \"" + Multiplayer_HelpText() + "\"";
                  return 0;
              }, 30)
        .Then("the list came", Until([] { return Match_GetSession() && Match_GetSession()->gameList.count > 0; }), 30)
        .Then("the list names only the other game", Check([](std::string &why) {
                  const GameListRecord &list = Match_GetSession()->gameList;
                  why = std::to_string(list.count) + " games, the first \"" + list.games[0].gameName + "\" of \"" +
                        list.games[0].hostName + "\"";
                  return list.count == 1 && std::string(list.games[0].gameName) == "Other's game";
              }))
        .Then("the status line says why", Check([](std::string &why) {
                  why = std::string("the status line shows \"") + SelectGame_StatusText() + "\"";
                  return std::string(SelectGame_StatusText()) == "The player who made the game has left.";
              }))
        .Frames(30)
        .Then("and keeps saying it", UntilStatus("The player who made the game has left."), 1)
        .CloseWindow();
    const WalkResult joinerResult = joiner.Run({"--relay", address, "--join", code}, 200);
    hostResult = host.Finish();
    RelayClient_Close(&other);

    EXPECT_EQ(hostResult.signal, SIGKILL) << hostResult.failure << "\n" << hostResult.err;
    EXPECT_TRUE(joinerResult.passed) << joinerResult.failure << "\n" << joinerResult.err;
    EXPECT_EQ(ReadyMarksSent(relay, JoinerId(relay)), 1) << "the joiner's one click sends one ready mark";
    StopRelay(relay);
}

// The joiner that came back plays seat 2 again, as a human.
FrontendWalk::Step OwnSeatTwoBack()
{
    return [](FrontendWalk &, std::string &why) {
        const GameWorld *w = World_Get();
        if (!w) return 0;
        why = "the local player is " + std::to_string(Units_GetLocalPlayer()) + ", seat 2 of kind " +
              std::to_string(w->lineup.slots[1].kind);
        if (Units_GetLocalPlayer() != 2) return -1;
        return w->lineup.slots[1].kind == LINEUP_HUMAN ? 1 : 0;
    };
}

// From the relay's log: the host (who made the game), the first joiner and
// the client that came back (a third that sent syncs; 0 when none).
uint32_t ComeBackId(RelayServer *relay, uint32_t *hostId, uint32_t *firstId)
{
    uint32_t againId = 0;
    for (const RelayLogEntry &e : Relay_Log(relay)) {
        if (e.frame.empty() || !e.clientId) continue;
        if (e.frame[0] == MSG_CREATE_GAME) *hostId = e.clientId;
        if (e.frame[0] == MSG_JOIN && !*firstId) *firstId = e.clientId;
        if (e.frame[0] == MSG_SYNC && e.clientId != *hostId && e.clientId != *firstId) againId = e.clientId;
    }
    return againId;
}

// A joiner's program goes in the match and the player runs the same
// command again: killed (as a crash would end it), or hung with its line
// still open, so that the relay has not seen it go when the new program
// says hello. The relay knows the device token, gives the seat back (the
// newest connection is the player) and the battle is rebuilt from the
// host's snapshot. The host reads in the message log that the player left
// and that the player is back, and both battles agree. The loading screen
// between Select Game and the rebuilt battle hides Select Game and reads
// one text a place in every frame (support/walk_loading.h).
//
// Alone: the host leaves first, so the joiner plays on with the computer
// before it hangs. With no other player to take a snapshot of, the relay
// writes the whole catch-up at once: the setup, the go of turn 0 and every
// past turn, many more than the session keeps events, so the setup's event
// is pushed out before Select Game pops it. The battle is rebuilt from the
// turn log and agrees with the host's and with the hung run's.
struct RejoinCase {
    int how;     // SIGKILL or SIGSTOP
    bool alone;  // the host left before
};

class RejoinWalk : public ::testing::TestWithParam<RejoinCase> {};

TEST_P(RejoinWalk, TheJoinerComesBackWithTheSameCommand)
{
    const RejoinCase c = GetParam();
    const int ticks = Qv_ProofLength(120, 600);
    std::string address;
    RelayServer *relay = StartRelay(&address);
    ASSERT_NE(relay, nullptr);
    TempDir shared;
    const std::string codeFile = shared.Path("code.txt"), goneFile = shared.Path("gone.txt");

    FrontendWalk host;
    HostAMatchOfTwo(host, codeFile);
    if (!c.alone)
        host.Then("the log says the joiner left", MessageShows("The computer takes over from "), 120)
            .Then("the log says the joiner is back", MessageShows(" takes over from the computer."), 120);
    host.Then("the match plays on", BattleRunsOn(ticks), 120).CloseWindow();
    WalkResult hostResult;
    const std::string code = StartHostForCode(host, {"--relay", address}, 400, codeFile, hostResult, relay);
    if (code.empty()) FAIL() << "the host made no game: " << hostResult.failure << "\n" << hostResult.err;

    FrontendWalk joiner;
    ReadyAndPlay(joiner);
    if (c.alone) joiner.Then("the log says the host left", MessageShows("The computer takes over from "), 180);
    joiner.Then("the battle runs", BattleRunsOn(ticks), 120).Then("the program goes", ProgramGoes(goneFile, c.how));
    joiner.Start({"--relay", address, "--join", code}, 400);
    const std::string pid = WaitForFile(goneFile, 240) ? ReadWholeFile(goneFile) : "";
    EXPECT_FALSE(pid.empty()) << "the joiner never played";
    if (c.alone) hostResult = host.Finish();
    const size_t turnBundles = Relay_TurnLog(relay).size();

    // The same command in the same settings folder.
    FrontendWalk again(joiner.ConfigDir());
    again.Then("the loading screen into the rebuilt battle", LoadingScreenIsClean(), 120)
        .Then("its own seat back from the computer", OwnSeatTwoBack(), 60)
        .Then("the battle runs on", BattleRunsOn(ticks), 120)
        .CloseWindow();
    const WalkResult back = pid.empty() ? WalkResult{} : again.Run({"--relay", address, "--join", code}, 300);
    if (!pid.empty()) kill(std::atoi(pid.c_str()), SIGKILL);  // the hung one, at last
    const WalkResult gone = joiner.Finish();
    if (!c.alone) hostResult = host.Finish();
    EXPECT_EQ(gone.signal, SIGKILL) << gone.failure << "\n" << gone.err;
    EXPECT_TRUE(back.passed) << back.failure << "\n" << back.err;
    const char *rebuilt = c.alone ? "Match: rebuilding the world from the server's turn log"
                                  : "Match: rebuilding the world from a snapshot of tick ";
    EXPECT_NE(back.err.find(rebuilt), std::string::npos) << back.err;
    EXPECT_TRUE(hostResult.passed) << hostResult.failure << "\n" << hostResult.err;
    if (c.alone) {
        EXPECT_GT(turnBundles, size_t(MATCH_EVENTS));
    }

    // Both battles agree after the return: the relay compared the hashes,
    // and so does the test.
    uint32_t hostId = 0, firstId = 0;
    const uint32_t againId = ComeBackId(relay, &hostId, &firstId);
    ASSERT_NE(againId, 0u) << "the program that came back sent no sync";
    EXPECT_GT(CompareSyncHashes(relay, hostId, againId), 0);
    if (c.alone) {
        EXPECT_GT(CompareSyncHashes(relay, firstId, againId), 0);
    }
    StopRelay(relay);
}

INSTANTIATE_TEST_SUITE_P(Gone, RejoinWalk,
                         ::testing::Values(RejoinCase{SIGKILL, false}, RejoinCase{SIGSTOP, false},
                                           RejoinCase{SIGSTOP, true}),
                         [](const ::testing::TestParamInfo<RejoinCase> &p) {
                             return std::string(p.param.how == SIGKILL ? "Killed" : "Hung") + (p.param.alone ? "Alone" : "");
                         });

// The orders each client sent the relay: client id to order kind to count.
std::map<uint32_t, std::map<int, int>> OrdersSent(RelayServer *relay)
{
    std::map<uint32_t, std::map<int, int>> out;
    for (const RelayLogEntry &e : Relay_Log(relay)) {
        RelayOrderBundle bundle;
        if (e.frame.size() < 3 || e.frame[0] != MSG_ORDER_BUNDLE ||
            !RelayCodec_DecodeOrderBundle(RelayBytes(e.frame.begin() + 3, e.frame.end()), &bundle))
            continue;
        for (const RelayBytes &bytes : bundle.orders) {
            Order order{};
            size_t used = 0;
            if (Order_Decode(&order, bytes.data(), bytes.size(), &used) == 0) ++out[e.clientId][order.kind];
        }
    }
    return out;
}

// The relay's connection of the latest join request (0 when none).
int JoinerConnection(RelayServer *relay)
{
    int connection = 0;
    for (const RelayLogEntry &e : Relay_Log(relay))
        if (!e.frame.empty() && e.frame[0] == MSG_JOIN) connection = e.connection;
    return connection;
}

// A joiner arms its monarch's Mana Well in the match and, before placing
// it, loses its line (the relay drops the connection). The program goes
// back to Select Game, rejoins on its own and rebuilds the battle: from the
// host's snapshot, or, when every snapshot arrives damaged, from the
// server's turn log. The rebuilt battle opens with nothing armed: no ghost
// over open ground where the well fits, and a click there with the monarch
// selected sends the relay the monarch's move and no build order.
struct RebuildCase {
    const char *name;
    bool damageSnapshots;
    const char *rebuilt;  // the program's line for the rebuild
};

class MatchRebuild : public ::testing::TestWithParam<RebuildCase> {};

TEST_P(MatchRebuild, OpensWithNothingArmed)
{
    const RebuildCase c = GetParam();
    RelayOptions options;
    options.damageSnapshots = c.damageSnapshots;
    std::string address;
    RelayServer *relay = StartRelay(&address, options);
    ASSERT_NE(relay, nullptr);
    TempDir shared;
    const std::string codeFile = shared.Path("code.txt"), armedFile = shared.Path("armed.txt"),
                      doneFile = shared.Path("done.txt");

    // The host stays in the match until the joiner's walk is over.
    FrontendWalk host;
    HostAMatchOfTwo(host, codeFile)
        .Then("the log says the joiner is back", MessageShows(" takes over from the computer."), 180)
        .Then("the joiner's walk is over", Until([doneFile] { return !ReadWholeFile(doneFile).empty(); }), 180)
        .CloseWindow();
    WalkResult hostResult;
    const std::string code = StartHostForCode(host, {"--relay", address}, 400, codeFile, hostResult, relay);
    if (code.empty()) FAIL() << "the host made no game: " << hostResult.failure << "\n" << hostResult.err;

    FrontendWalk joiner;
    ReadyAndPlay(joiner);
    ArmTheWell(joiner);
    RestOnOpenGround(joiner, true)
        .Then("tell the test the well is armed",
              [armedFile](FrontendWalk &, std::string &) {
                  FILE *f = std::fopen(armedFile.c_str(), "w");
                  if (!f) return -1;
                  std::fputs("armed", f);
                  std::fclose(f);
                  return 1;
              })
        .Then("the line is lost and the battle left",
              [](FrontendWalk &w, std::string &) { return w.App()->screen != SCREEN_IN_GAME ? 1 : 0; }, 60)
        .WaitScreen(SCREEN_IN_GAME, 120)
        .Then("its own seat back from the computer", OwnSeatTwoBack(), 60);
    SelectTheMonarch(joiner);
    RestOnOpenGround(joiner, false);
    ClickWhereItRests(joiner, ClickOrders::Match).Then("the battle runs on", BattleRunsOn(60), 60).CloseWindow();
    joiner.Start({"--relay", address, "--join", code}, 400);
    const bool armed = WaitForFile(armedFile, 240);
    EXPECT_TRUE(armed) << "the joiner never armed the well";
    if (armed) Relay_Drop(relay, JoinerConnection(relay));
    const WalkResult joinerResult = joiner.Finish();
    if (FILE *f = std::fopen(doneFile.c_str(), "w")) {
        std::fputs("done", f);
        std::fclose(f);
    }
    hostResult = host.Finish();
    EXPECT_TRUE(hostResult.passed) << hostResult.failure << "\n" << hostResult.err;
    EXPECT_TRUE(joinerResult.passed) << joinerResult.failure << "\n" << joinerResult.err;
    EXPECT_NE(joinerResult.err.find(c.rebuilt), std::string::npos) << joinerResult.err;
    ExpectAnUnarmedClick(joinerResult);

    // What reached the match: the one move of the rebuilt battle's click,
    // not from the host, and no build order from anyone.
    uint32_t hostId = 0;
    for (const RelayLogEntry &e : Relay_Log(relay))
        if (!e.frame.empty() && e.frame[0] == MSG_CREATE_GAME) hostId = e.clientId;
    int moves = 0, builds = 0;
    for (const auto &[client, kinds] : OrdersSent(relay)) {
        builds += kinds.count(ORDER_BUILD) ? kinds.at(ORDER_BUILD) : 0;
        if (client != hostId && kinds.count(ORDER_MOVE)) moves += kinds.at(ORDER_MOVE);
    }
    EXPECT_EQ(builds, 0);
    EXPECT_EQ(moves, 1);
    StopRelay(relay);
}

INSTANTIATE_TEST_SUITE_P(Ways, MatchRebuild,
                         ::testing::Values(RebuildCase{"FromTheHostsSnapshot", false,
                                                       "Match: rebuilding the world from a snapshot of tick "},
                                           RebuildCase{"FromTheTurnLog", true,
                                                       "Match: rebuilding the world from the server's turn log"}),
                         [](const ::testing::TestParamInfo<RebuildCase> &p) { return std::string(p.param.name); });

// In a match the game menu's dialogs keep what the host types: in the menu
// the host opens Options and closes it with Enter, then types "q7" and
// presses Enter, then Escape closes the menu. The chat line never opens,
// and the relay is sent no chat line (the joiner would have read it).
TEST(FrontendMultiplayer, TypingInTheGameMenuSendsNoChat)
{
    std::string address;
    RelayServer *relay = StartRelay(&address);
    ASSERT_NE(relay, nullptr);
    TempDir shared;
    const std::string codeFile = shared.Path("code.txt"), doneFile = shared.Path("done.txt");

    FrontendWalk host;
    HostAMatchOfTwo(host, codeFile).Then("the match runs", BattleRunsOn(30), 60);
    PressGameMenuKey(host);
    host.Frames(2);
    ClickMenuButton(host, "Options");
    host.Then("the options open over the battle", Until([] { return Options_IsOpen() != 0; }), 5)
        .Frames(2)
        .Key(SDL_SCANCODE_RETURN)
        .Then("Enter closes them onto the menu", Until([] { return !Options_IsOpen() && InGameMenu_IsOpen(); }), 5)
        .Frames(2)
        .Then("the chat stays closed", ChatStaysClosed("Enter in the options"))
        .Type("q7")
        .Frames(1)
        .Key(SDL_SCANCODE_RETURN)
        .Frames(2)
        .Then("the chat is still closed", ChatStaysClosed("typing \"q7\" and Enter in the menu"))
        .Key(SDL_SCANCODE_ESCAPE)
        .Then("Escape closes the menu", Until([] { return !InGameMenu_IsOpen(); }), 5)
        .Frames(2)
        .Then("with the chat closed", ChatStaysClosed("Escape in the menu"))
        .Then("the match runs on", BattleRunsOn(60), 60)
        .CloseWindow();
    WalkResult hostResult;
    const std::string code = StartHostForCode(host, {"--relay", address}, 300, codeFile, hostResult, relay);
    if (code.empty()) FAIL() << "the host made no game: " << hostResult.failure << "\n" << hostResult.err;

    // The joiner plays on until the host's walk is over.
    FrontendWalk joiner;
    ReadyAndPlay(joiner)
        .Then("the host's walk is over", Until([doneFile] { return !ReadWholeFile(doneFile).empty(); }), 180)
        .CloseWindow();
    joiner.Start({"--relay", address, "--join", code}, 300);
    hostResult = host.Finish();
    if (FILE *f = std::fopen(doneFile.c_str(), "w")) {
        std::fputs("done", f);
        std::fclose(f);
    }
    const WalkResult joinerResult = joiner.Finish();
    EXPECT_TRUE(hostResult.passed) << hostResult.failure << "\n" << hostResult.err;
    EXPECT_TRUE(joinerResult.passed) << joinerResult.failure << "\n" << joinerResult.err;
    for (const RelayLogEntry &e : Relay_Log(relay)) {
        if (e.frame.empty() || e.frame[0] != MSG_CHAT) continue;
        RelayChat chat;
        if (e.frame.size() > 3) RelayCodec_DecodeChat(RelayBytes(e.frame.begin() + 3, e.frame.end()), &chat);
        ADD_FAILURE() << "client " << e.clientId << " sent the chat line \"" << chat.text << "\"";
    }
    StopRelay(relay);
}

// Where the battle's view stands against the local player's start position
// and army: 1 when the view holds both, -1 (with why) when not.
int ViewHoldsOwnStart(std::string &why)
{
    const GameWorld *w = World_Get();
    const int seat = Units_GetLocalPlayer();
    if (!w) return 0;
    int32_t count = 0;
    const Unit *table = Units_GetTable(&count);
    int64_t sx = 0, sz = 0, own = 0;
    for (int i = 0; i < count; ++i)
        if (Units_GetAliveRecord(i) && table[i].owner == seat) sx += table[i].x, sz += table[i].z, ++own;
    if (own == 0) return 0;  // the army is not placed yet
    sx /= own, sz /= own;
    int startX = -1, startZ = -1;
    for (int i = 0; i < w->startPositionCount; ++i)
        if (w->startPositions[i].number == seat) startX = 16 * w->startPositions[i].x, startZ = 16 * w->startPositions[i].z;
    auto inView = [w](int64_t x, int64_t z) {
        return x >= w->cameraX && x < w->cameraX + w->viewWidth && z >= w->cameraZ && z < w->cameraZ + w->viewHeight;
    };
    why = "seat " + std::to_string(seat) + ": the view is " + std::to_string(w->viewWidth) + "x" +
          std::to_string(w->viewHeight) + " at (" + std::to_string(w->cameraX) + ", " + std::to_string(w->cameraZ) +
          "), its start at (" + std::to_string(startX) + ", " + std::to_string(startZ) + "), its army around (" +
          std::to_string(sx) + ", " + std::to_string(sz) + ")";
    return startX >= 0 && inView(startX, startZ) && inView(sx, sz) ? 1 : -1;
}

// Four programs in one match on a map of four start positions: the host
// and three joiners, each in a seat of its own, in windows larger than the
// rooms' 640x480 canvas. Each starts the battle with its view over its own
// start position and army, and still has it there once the battle ran a
// little (nothing moves the camera away).
TEST(FrontendMultiplayer, EverySeatStartsLookingAtItsOwnArmy)
{
    std::string address, err;
    RelayServer *relay = StartRelay(&address);
    ASSERT_NE(relay, nullptr);
    TempDir shared;
    const std::string game = shared.Path("game");
    ASSERT_EQ(KitDemo_Make(game, &err), 0) << err;
    KitFileList extra;
    KitSkirmish_AddProbeMap(extra, KitSkirmish_ProbeMaps()[0], "aaa fourfold");  // four starts, first by name
    ASSERT_EQ(KitSkirmish_ProbeMaps()[0].starts, 4);
    ASSERT_EQ(KitQar_Write(game + "/extra.qub", KitQar_FromFiles(extra, KIT_QAR_RAW)), 0);
    const std::string codeFile = shared.Path("code.txt");
    const char *kWide = "1280", *kHigh = "1024";
    auto checkView = [](FrontendWalk &walk) -> FrontendWalk & {
        return walk.WaitScreen(SCREEN_IN_GAME, 120)
            .Then("the view starts over its own army",
                  [](FrontendWalk &, std::string &why) { return ViewHoldsOwnStart(why); }, 30)
            .Then("the battle runs", BattleRunsOn(30), 60)
            .Then("the view is still there", [](FrontendWalk &, std::string &why) { return ViewHoldsOwnStart(why); })
            .CloseWindow();
    };

    FrontendWalk host;
    host.UseGameDir(game);
    HostFromMainMenu(host)
        .Then("the room is on the four-seat map", Check([](std::string &why) {
                  why = std::string("the room's map is ") + Match_GetSession()->room.mapName;
                  return std::string(Match_GetSession()->room.mapName) == "aaa fourfold";
              }))
        .Then("the room's code is written down", WriteRoomCode(codeFile))
        .Then("three joiners are in, have the map and are ready", JoinersReady(3), 120)
        .Click(kPlayX, kPlayY);
    checkView(host);
    WalkResult hostResult;
    const std::string code = StartHostForCode(host, {"--relay", address, "--width", kWide, "--height", kHigh}, 300,
                                              codeFile, hostResult, relay);
    if (code.empty()) FAIL() << "the host made no game: " << hostResult.failure << "\n" << hostResult.err;

    // The joiners come one after another, so that joiner k takes slot k and
    // knows its ready mark.
    std::vector<std::unique_ptr<FrontendWalk>> joiners;
    std::vector<WalkResult> results(3);
    for (int k = 1; k <= 3; ++k) {
        joiners.push_back(std::make_unique<FrontendWalk>());
        FrontendWalk &j = *joiners.back();
        j.UseGameDir(game);
        j.WaitScreen(SCREEN_MULTIPLAYER, 90)
            .Then("in its slot, with the map", Check([k](std::string &why) {
                      why = "own slot " + std::to_string(Match_GetSession()->ownSlot);
                      return OwnSlot() && Match_GetSession()->ownSlot == k;
                  }))
            .Then("the room knows it has the map", Until([] { return OwnSlot() && (OwnSlot()->flags & 2); }), 60)
            .Click(kReadyX, kReadyY + 22 * (k - 1));
        checkView(j);
        j.Start({"--relay", address, "--join", code, "--width", kWide, "--height", kHigh}, 300);
        // The next one starts once this one asked to join (the relay seats a
        // join at once).
        for (int i = 0; i < 900 && CountJoins(relay) < k; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int k = 0; k < 3; ++k) results[size_t(k)] = joiners[size_t(k)]->Finish();
    hostResult = host.Finish();
    EXPECT_TRUE(hostResult.passed) << hostResult.failure << "\n" << hostResult.err;
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(results[size_t(k)].passed) << "joiner " << k + 1 << ": " << results[size_t(k)].failure;
    StopRelay(relay);
}

// The walk through the network screens with the relay: Select Game, the
// room, the map chooser and the options overlay over the room, and back out
// the way a player goes.
// Writes the text into the file; false when it cannot.
bool WriteText(const std::string &path, const std::string &text)
{
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const bool ok = std::fputs(text.c_str(), f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// A joiner scripted in the test's own process: a plain client of the relay
// that says hello with the host's data (as the host's own hello gave it),
// joins by the room's code, says it has the room's map and is ready.
struct ScriptedJoiner {
    RelayClient c;
    uint8_t buf[4096];
    bool Send(size_t n) { return n > 0 && RelayClient_Send(&c, RelayBytes(buf, buf + n)) == 0; }
    // Empty on success, else what went wrong.
    std::string JoinReady(RelayServer *relay, const std::string &code, const char *name, uint8_t token)
    {
        RelayHello host;
        bool found = false;
        for (const RelayLogEntry &e : Relay_Log(relay))
            if (!found && !e.frame.empty() && e.frame[0] == MSG_HELLO)
                found = RelayCodec_DecodeHello(RelayBytes(e.frame.begin() + 3, e.frame.end()), &host);
        if (!found) return "no hello of the host";
        if (RelayClient_Connect(&c, uint16_t(Relay_Port(relay))) != 0) return "no connection";
        HelloRecord h{};
        Match_BuildHello(&h, name);
        std::memcpy(h.dataFingerprint, host.fingerprint, sizeof h.dataFingerprint);
        Text_Copy(h.modSetName, sizeof h.modSetName, host.modSetName.c_str());
        Text_Copy(h.modSetVersion, sizeof h.modSetVersion, host.modSetVersion.c_str());
        h.flags = 2;
        std::memset(h.deviceToken, token, sizeof h.deviceToken);
        if (!Send(MatchMsg_EncodeHello(&h, buf, sizeof buf)) || RelayClient_Expect(&c, MSG_WELCOME).empty())
            return "no welcome";
        JoinRequest j{};
        Text_Copy(j.gameCode, sizeof j.gameCode, code.c_str());
        if (!Send(MatchMsg_EncodeJoin(&j, buf, sizeof buf))) return "the join did not go";
        const RelayBytes f = RelayClient_Expect(&c, MSG_ROOM_STATE);
        RoomStateRecord room{};
        if (f.empty() || MatchMsg_DecodeRoomState(&room, f.data() + 3, f.size() - 3) != 0) return "no room";
        RoomActionRecord a{};
        a.action = 7;  // has the map
        a.slot = 255;
        std::memcpy(a.mapFingerprint, room.mapFingerprint, sizeof a.mapFingerprint);
        if (!Send(MatchMsg_EncodeRoomAction(&a, buf, sizeof buf))) return "the map check did not go";
        a = RoomActionRecord{};
        a.action = 6;  // ready
        a.slot = 255;
        a.value = 1;
        if (!Send(MatchMsg_EncodeRoomAction(&a, buf, sizeof buf))) return "the ready mark did not go";
        return "";
    }
};

// The Play frames the host's program sent to the relay.
int CountStarts(RelayServer *relay)
{
    int n = 0;
    for (const RelayLogEntry &e : Relay_Log(relay)) n += !e.frame.empty() && e.frame[0] == MSG_START;
    return n;
}

// Green Vale has two start positions. A host whose room seats four players
// there is refused by its Play, the sentence in the help line at once while
// the pointer is still on Play, and no match starts; once two of the four
// have left, Play starts the match.
TEST(FrontendMultiplayer, TheRoomRefusesMorePlayersThanTheMapHasStarts)
{
    RelayOptions options;
    options.silenceLimitMs = 0;  // the scripted joiners say nothing while they wait
    std::string address;
    RelayServer *relay = StartRelay(&address, options);
    ASSERT_NE(relay, nullptr);
    TempDir shared;
    const std::string codeFile = shared.Path("code.txt"), refusedFile = shared.Path("refused.txt");
    const std::string sentence = "This map takes at most 2 players.";
    auto drawn = std::make_shared<drawntext::Recorder>();  // the walk's program is a fork: it records too

    FrontendWalk host;
    ASSERT_TRUE(WriteText(host.ConfigDir() + "/options.cfg", "LobbyMap=Greenvale\n"));
    HostFromMainMenu(host)
        .Then("the room is on Green Vale", Check([](std::string &why) {
                  why = std::string("the room's map is ") + Match_GetSession()->room.mapName;
                  return Text_EqualNoCase(Match_GetSession()->room.mapName, "Greenvale");
              }))
        .Then("the room's code is written down", WriteRoomCode(codeFile))
        .Then("three joiners are in, have the map and are ready", JoinersReady(3), 90);
    ClickThenRecordAnew(host, kPlayX, kPlayY, drawn)
        .Then("the help line says so at once", [drawn, sentence](FrontendWalk &, std::string &why) {
            why = std::string("the help text is \"") + Multiplayer_HelpText() + "\"; drew:";
            for (const drawntext::Drawn &d : drawn->lines) why += " \"" + d.text + "\"";
            return Multiplayer_HelpText() == sentence && drawn->Find(sentence) && !drawn->Find("Start the battle") ? 1 : -1;
        })
        .Frames(30)
        .Then("the room stays", Check([](std::string &why) {
                  why = "session state " + std::to_string(Match_GetSession()->state);
                  return Match_GetSession()->state == MATCH_SESSION_ROOM;
              }))
        .Then("tell the test", [refusedFile](FrontendWalk &, std::string &) {
            return WriteText(refusedFile, "refused") ? 1 : -1;
        })
        .Then("two joiners have left", Until([] {
                  const MatchSession *s = Match_GetSession();
                  return s->state == MATCH_SESSION_ROOM && s->room.slots[1].kind == 1 && s->room.slots[1].ready &&
                         s->room.slots[2].kind == 0 && s->room.slots[3].kind == 0;
              }), 60)
        .Click(kPlayX, kPlayY)
        .Then("the match begins", [](FrontendWalk &w, std::string &why) {
            why = "screen " + std::to_string(w.App()->screen);
            return w.App()->screen == SCREEN_LOADING || w.App()->screen == SCREEN_IN_GAME ? 1 : 0;
        }, 60)
        .CloseWindow();
    WalkResult hostResult;
    const std::string code = StartHostForCode(host, {"--relay", address}, 240, codeFile, hostResult, relay);
    if (code.empty()) FAIL() << "the host made no game: " << hostResult.failure << "\n" << hostResult.err;

    ScriptedJoiner joiners[3];
    const char *names[3] = {"Bram", "Cael", "Dorn"};
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(joiners[k].JoinReady(relay, code, names[k], uint8_t(0x51 + k)), "") << names[k];
    const bool refused = WaitForFile(refusedFile, 90);
    for (int k = 1; k < 3; ++k) RelayClient_Close(&joiners[k].c);
    hostResult = host.Finish();
    RelayClient_Close(&joiners[0].c);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(hostResult.passed) << hostResult.failure << "\n" << hostResult.err;
    EXPECT_EQ(CountStarts(relay), 1);  // the refused Play sent nothing
    StopRelay(relay);
}

TEST(FrontendMultiplayer, TheWalkReachesTheNetworkScreensAndComesBack)
{
    std::string address;
    RelayServer *relay = StartRelay(&address);
    ASSERT_NE(relay, nullptr);
    FrontendWalk walk;
    HostFromMainMenu(walk)
        .Then("in the room as its host", Until([] { return Multiplayer_IsHost() == 1; }))
        .Click(kMapX, kMapY)
        .Then("the chooser is open", Until([] { return Multiplayer_MapDialogOpen() == 1; }))
        .Frames(3)
        .Key(SDL_SCANCODE_ESCAPE)
        .Then("the chooser closed", Until([] { return Multiplayer_MapDialogOpen() == 0; }))
        .Frames(5)
        .Then("still in the room", [](FrontendWalk &w, std::string &why) {
            if (w.App()->screen == SCREEN_MULTIPLAYER) return 1;
            why = "left the room for screen " + std::to_string(w.App()->screen);
            return -1;
        })
        .Click(kOptionsX, kRoomButtonY)
        .Then("the options overlay is open", Until([] { return Multiplayer_OverlayOpen() == 1 && Options_IsOpen(); }))
        .Frames(3)
        .Key(SDL_SCANCODE_ESCAPE)
        .Then("the overlay closed", Until([] { return Multiplayer_OverlayOpen() == 0; }))
        .Frames(5)
        .Then("still in the room", [](FrontendWalk &w, std::string &why) {
            if (w.App()->screen == SCREEN_MULTIPLAYER) return 1;
            why = "left the room for screen " + std::to_string(w.App()->screen);
            return -1;
        })
        .Click(kPreviousX, kRoomButtonY)
        .WaitScreen(SCREEN_SELECT_GAME)
        .Then("out of the room", Until([] { return Match_GetSession() && Match_GetSession()->state == MATCH_SESSION_LOBBY; }))
        .Click(kMainMenuX, kMainMenuY)
        .WaitScreen(SCREEN_MAIN_MENU)
        .Then("the connection closed", Until([] { return Match_GetConnectState() == MATCH_CONNECT_NONE; }))
        .CloseWindow();
    const WalkResult r = walk.Run({"--relay", address});
    ExpectPassed(r);
    StopRelay(relay);
}

// The new player browsing mods: Select Game lists a relay game on a mod set
// this player lacks, with the set's label and advice; Join looks the set up
// in the relay's registry and Join again fetches and installs it. After a
// restart the program plays the set and joins that game by the code it
// remembered (at the address it remembered), and the main menu's version
// line names the set.
TEST(FrontendMultiplayer, AGameOnAModSetIsJoinedAfterARestartWithTheSet)
{
    TempDir shared;
    const std::string registry = shared.Path("registry");
    std::string err;
    ASSERT_EQ(KitMod_WriteRegistry(registry, &err), 0) << err;
    RelayOptions options;
    options.modsFolder = registry;
    std::string address;
    RelayServer *relay = StartRelay(&address, options);
    ASSERT_NE(relay, nullptr);
    // The host has the set already, installed from the registry.
    const std::string hostGame = shared.Path("hostgame"), joinerGame = shared.Path("joinergame");
    ASSERT_EQ(KitDemo_Make(hostGame, &err), 0) << err;
    ASSERT_EQ(KitDemo_Make(joinerGame, &err), 0) << err;
    {
        ProgramRun install;
        const RunResult r = install.Run({"--game-dir", hostGame, "--relay", address, "--install-mod", "fine-pack"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    const std::string codeFile = shared.Path("code.txt"), doneFile = shared.Path("done.txt"),
                      seenFile = shared.Path("seen.txt");

    FrontendWalk host;
    host.UseGameDir(hostGame);
    HostFromMainMenu(host)
        .Then("the room's code is written down", WriteRoomCode(codeFile))
        .Then("the joiner came back with the set", Until([] { return Match_GetSession()->room.slots[1].kind == 1; }),
              110)
        .Then("tell the joiner", [seenFile](FrontendWalk &, std::string &) { return WriteText(seenFile, "seen") ? 1 : -1; })
        .Then("the joiner is done", Until([doneFile] { return !ReadWholeFile(doneFile).empty(); }), 60)
        .CloseWindow();
    WalkResult hostResult;
    host.Start({"--relay", address, "--mods", "fine-pack"}, 240);
    auto finish = [&] {
        FILE *f = std::fopen(doneFile.c_str(), "w");
        if (f) {
            std::fputs("done", f);
            std::fclose(f);
        }
        hostResult = host.Finish();
        StopRelay(relay);
    };
    if (!WaitForFile(codeFile, 60)) {
        finish();
        FAIL() << "the host made no game: " << hostResult.failure << "\n" << hostResult.err;
    }
    const std::string code = ReadWholeFile(codeFile);
    // The registry lists the set with the data fingerprint it makes on this
    // game data, which is what the host declared.
    uint64_t declared = 0;
    for (const RelayLogEntry &e : Relay_Log(relay)) {
        RelayHello hello;
        if (e.frame.size() > 3 && e.frame[0] == MSG_HELLO &&
            RelayCodec_DecodeHello(RelayBytes(e.frame.begin() + 3, e.frame.end()), &hello) &&
            hello.modSetName == "Fine Pack")
            declared = hello.fingerprint[1];
    }
    EXPECT_NE(declared, 0u);
    EXPECT_EQ(KitMod_WriteRegistry(registry, &err, declared), 0) << err;

    FrontendWalk first;
    first.UseGameDir(joinerGame);
    first.WaitScreen(SCREEN_MAIN_MENU)
        .Then("the version line names no set", VersionLineIs("Quorvane v 0.7.1"))
        .Click(kOpponentX, kOpponentY)
        .WaitScreen(SCREEN_SELECT_GAME)
        .Then("the list shows the host's game", Until([] {
                  const MatchSession *s = Match_GetSession();
                  return s && s->gameList.count == 1;
              }))
        .Then("its row carries the set's label", Check([](std::string &why) {
                  const GameListEntry &g = Match_GetSession()->gameList.games[0];
                  char label[64], full[128], row[128];
                  ModSets_FormatLabel(g.modSetName, g.modSetVersion, label, sizeof label);
                  std::snprintf(full, sizeof full, "%s (%s)", g.gameName, label);
                  SelectGame_RowText(&g, row, sizeof row);
                  why = std::string("label \"") + label + "\", row \"" + row + "\", reason " + std::to_string(g.joinReason);
                  std::string shown = row;
                  if (shown.size() >= 3 && shown.compare(shown.size() - 3, 3, "...") == 0) shown.resize(shown.size() - 3);
                  return std::string(label) == "Fine Pack 1.0" && g.joinReason == 16 && !shown.empty() &&
                         std::string(full).rfind(shown, 0) == 0;
              }))
        .Click(kFirstRowX, kFirstRowY)
        .Then("selected, with the set's advice", Until([] {
                  const GameListEntry &g = Match_GetSession()->gameList.games[0];
                  char advice[192];
                  ModSets_JoinAdvice(g.modSetName, g.modSetVersion, g.modSetFingerprint, advice, sizeof advice);
                  return SelectGame_Selected() == 0 && std::string(SelectGame_StatusText()) == advice;
              }))
        .Click(kJoinX, kJoinY)
        .Then("the registry offers the set",
              UntilStatus(std::string("That game plays Fine Pack 1.0 by Ann. Press Join again to fetch it from the "
                                      "mod registry, ") +
                          ModRegistry_FormatSize(KitMod_FinePackZip().size()) + "."))
        .Click(kJoinX, kJoinY)
        .Then("fetched, checked and installed",
              UntilStatus("Fine Pack 1.0 is installed and checked. Restart Quorvane and it joins the game with it."), 30)
        .CloseWindow();
    WalkResult r = first.Run({"--relay", address});
    EXPECT_TRUE(r.passed) << r.failure << "\n" << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string settings = ReadWholeFile(first.ConfigDir() + "/options.cfg");
    EXPECT_NE(settings.find("ModSet=fine-pack\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("JoinAfterRestart=" + code + "\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("ServerAddress=" + address + "\n"), std::string::npos) << settings;
    EXPECT_FALSE(ReadWholeFile(joinerGame + "/Mods/Fine Pack/fine.qar").empty());

    // The restart: no command line but the game folder.
    FrontendWalk second(first.ConfigDir());
    second.UseGameDir(joinerGame);
    second.WaitScreen(SCREEN_MULTIPLAYER, 60)
        .Then("in the host's game by the remembered code", Check([code](std::string &why) {
                  const MatchSession *s = Match_GetSession();
                  why = std::string("room ") + s->room.gameCode + ", own slot " + std::to_string(s->ownSlot);
                  return s->room.gameCode == code && s->ownSlot == 1;
              }))
        // It stays until the host's room showed it: a busy machine could
        // otherwise bring the host its coming and going in one frame.
        .Then("the host saw it come", Until([seenFile] { return !ReadWholeFile(seenFile).empty(); }), 60)
        .Key(SDL_SCANCODE_ESCAPE)
        .WaitScreen(SCREEN_MAIN_MENU)
        .Then("the version line names the set", VersionLineIs("Quorvane v 0.7.1 with Fine Pack 1.0"))
        .CloseWindow();
    r = second.Run({}, 90);
    EXPECT_TRUE(r.passed) << r.failure << "\n" << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The code was used once: the next start opens the main menu.
    EXPECT_EQ(ReadWholeFile(first.ConfigDir() + "/options.cfg").find("JoinAfterRestart=" + code), std::string::npos);
    finish();
    EXPECT_TRUE(hostResult.passed) << hostResult.failure << "\n" << hostResult.err;
}

// One walk through all nine screens of the screen machine, each entered the
// way a player enters it: the credits (the movie screen), the options, the
// campaign through its intro movie, Select Game and the battle room with the
// relay, back to the menu, and the skirmish lobby into loading and the
// battle.
TEST(FrontendMultiplayer, TheWalkReachesAllNineScreens)
{
    std::string address;
    RelayServer *relay = StartRelay(&address);
    ASSERT_NE(relay, nullptr);
    FrontendWalk walk;
    walk.WaitScreen(SCREEN_MAIN_MENU)
        .Click(kCreditsX, kCreditsY)
        .WaitScreen(SCREEN_MOVIE)
        .WaitScreen(SCREEN_MAIN_MENU, 30)
        .Click(kMenuOptionsX, kMenuOptionsY)
        .WaitScreen(SCREEN_OPTIONS)
        .Key(SDL_SCANCODE_ESCAPE)
        .WaitScreen(SCREEN_MAIN_MENU)
        .Click(kAdventureX, kAdventureY)
        .WaitScreen(SCREEN_CAMPAIGN, 30)
        .Key(SDL_SCANCODE_ESCAPE)
        .WaitScreen(SCREEN_MAIN_MENU);
    HostFromMainMenu(walk)
        .Click(kPreviousX, kRoomButtonY)
        .WaitScreen(SCREEN_SELECT_GAME)
        .Click(kMainMenuX, kMainMenuY)
        .WaitScreen(SCREEN_MAIN_MENU);
    PlaySkirmishUntil(walk, "a second of battle", 60)
        .Then("all nine screens were on",
              [](FrontendWalk &w, std::string &why) {
                  const uint32_t all = (1u << SCREEN_COUNT) - 1;
                  if (w.ScreensSeen() == all) return 1;
                  why = "never on screen(s)";
                  for (int n = 0; n < SCREEN_COUNT; ++n)
                      if (!(w.ScreensSeen() & (1u << n))) why += " " + std::to_string(n);
                  return -1;
              })
        .CloseWindow();
    const WalkResult r = walk.Run({"--relay", address}, 110);
    ExpectPassed(r);
    StopRelay(relay);
}

}  // namespace
