// The network screens against the test relay on 127.0.0.1: the kit's game
// (skirmish maps, the lobby dialogs) mounted, the screens' links pointing at
// a settings map, a stepped clock and a recording clipboard, the relay
// running in the process, scripted peers (plain clients of the relay) and
// the relay's log of every frame a client sent.
#pragma once
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/canvas.h"
#include "gui/runtime.h"
#include <strings.h>
#include "datakit/gui_demo.h"
#include "datakit/lobby_kit.h"
#include "datakit/pictures_demo.h"
#include "datakit/qar_writer.h"
#include "datakit/skirmish_kit.h"
#include "datakit/world_demo.h"
#include "net/match.h"
#include "net/matchmsg.h"
#include "relay/relay.h"
#include "relay/relay_client.h"
#include "screens/battle_setup.h"
#include "screens/lobby_links.h"
#include "screens/multiplayer.h"
#include "screens/select_game.h"
#include "support/mount_game.h"
#include "world/sides.h"
#include "world/world.h"

namespace lobbytest {

inline std::map<std::string, std::string> g_settings;
inline std::map<std::string, int> g_ints;
inline uint64_t g_now = 100000;
inline std::vector<std::string> g_clipboard;
inline std::string g_mapsFolder;

inline const char *GetString(const char *key, const char *fallback)
{
    auto it = g_settings.find(key);
    return it == g_settings.end() ? fallback : it->second.c_str();
}
inline void SetString(const char *key, const char *text) { g_settings[key] = text; }
inline int Save() { return 0; }
inline const char *MapsFolder() { return g_mapsFolder.c_str(); }
inline uint64_t Now() { return g_now; }
inline void Clip(const char *text) { g_clipboard.push_back(text); }
inline int GetInt(const char *key, int def)
{
    auto it = g_ints.find(key);
    return it == g_ints.end() ? def : it->second;
}
inline void SetInt(const char *key, int value) { g_ints[key] = value; }

inline RelayBytes Bytes(size_t n, const uint8_t *buf) { return RelayBytes(buf, buf + n); }

// A scripted player: a plain client of the relay.
struct Peer {
    RelayClient c;
    uint8_t buf[32768];
    uint32_t clientId = 0;
    void Send(size_t n)
    {
        ASSERT_GT(n, 0u);
        ASSERT_EQ(RelayClient_Send(&c, Bytes(n, buf)), 0);
    }
    // Says hello with this process's data, so the relay lets it play with
    // the engine under test.
    void Hello(uint16_t port, const char *name, const char *modSet = nullptr, const char *modVersion = "",
               uint64_t contentWord = 0)
    {
        ASSERT_EQ(RelayClient_Connect(&c, port), 0);
        HelloRecord h{};
        Match_BuildHello(&h, name);
        if (modSet) {
            strcpy(h.modSetName, modSet);
            strcpy(h.modSetVersion, modVersion);
            h.dataFingerprint[1] = contentWord;
        }
        memset(h.deviceToken, 0x5A, sizeof h.deviceToken);
        Send(MatchMsg_EncodeHello(&h, buf, sizeof buf));
        RelayBytes w = RelayClient_Expect(&c, MSG_WELCOME);
        ASSERT_FALSE(w.empty());
        WelcomeRecord rec{};
        ASSERT_EQ(MatchMsg_DecodeWelcome(&rec, w.data() + 3, w.size() - 3), 0);
        clientId = rec.clientId;
    }
    void Create(const char *gameName, const char *mapName, const uint8_t *fingerprint, uint32_t bits = OPT_MAP_SCRIPT)
    {
        HostGameRequest r{};
        strcpy(r.gameName, gameName);
        strcpy(r.mapName, mapName);
        if (fingerprint) memcpy(r.mapFingerprint, fingerprint, 32);
        r.always102 = 102;
        r.optionBits = bits;
        r.maxPlayers = 8;
        r.unitLimit = 2000;
        r.always60 = 60;
        Send(MatchMsg_EncodeCreateGame(&r, buf, sizeof buf));
    }
    void Action(uint8_t action, int32_t value, const uint8_t *fingerprint = nullptr, const char *text = nullptr,
                uint8_t slot = 255)
    {
        RoomActionRecord a{};
        a.action = action;
        a.slot = slot;
        a.value = value;
        if (fingerprint) memcpy(a.mapFingerprint, fingerprint, 32);
        if (text) strcpy(a.text, text);
        Send(MatchMsg_EncodeRoomAction(&a, buf, sizeof buf));
    }
    void Join(const char *code, uint8_t watch = 0)
    {
        JoinRequest j{};
        strcpy(j.gameCode, code);
        j.watch = watch;
        Send(MatchMsg_EncodeJoin(&j, buf, sizeof buf));
    }
    // The next room state (false when none came within the time).
    bool Room(RoomStateRecord *out, int timeoutMs = 30000)
    {
        RelayBytes f = RelayClient_Expect(&c, MSG_ROOM_STATE, timeoutMs);
        return !f.empty() && MatchMsg_DecodeRoomState(out, f.data() + 3, f.size() - 3) == 0;
    }
    void Close() { RelayClient_Close(&c); }
};

class LobbyTest : public testing::Test {
protected:
    // The kit's files; a test adds its own before SetUp mounts them.
    virtual void AddFiles(KitFileList &files) { (void)files; }
    // Files of an add-on archive ("extra.qub"): maps there are no shipped
    // map of the game, so a host may send them.
    virtual void AddExtraFiles(KitFileList &files) { (void)files; }
    // Map packs for the game's Maps folder.
    virtual void AddMapPacks(std::vector<KitArchive> &packs) { (void)packs; }
    virtual bool WithMaps() { return true; }
    virtual RelayOptions Options() { return RelayOptions{}; }

    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("lobby test", 0, 0, 640, 480, 0);
        app = AppContext{};
        app.windowW = app.canvasW = 640;
        app.windowH = app.canvasH = 480;
        app.scale = 1.0f;
        KitFileList files;
        KitDemo_AddPictures(files, "");
        if (WithMaps()) {
            KitDemo_AddWorld(files, "");
            KitSkirmish_AddDemo(files);
        }
        KitLobby_AddDialogs(files);
        AddFiles(files);
        KitGameFolder layout;
        layout.archives.push_back({"data.qar", KitQar_FromFiles(files, KIT_QAR_RAW), {}, {}});
        KitFileList extra;
        AddExtraFiles(extra);
        if (!extra.empty()) layout.archives.push_back({"extra.qub", KitQar_FromFiles(extra, KIT_QAR_RAW), {}, {}});
        AddMapPacks(layout.maps);
        game = std::make_unique<MountedGame>(MountedGame::Layout{}, layout);
        ASSERT_TRUE(game->ok());
        g_mapsFolder = game->paths().receivedDir + "/";
        ASSERT_EQ(UI_Init(), 0);
        Sides_Load();
        g_settings.clear();
        g_ints.clear();
        g_clipboard.clear();
        g_now = 100000;
        static const LobbyLinks links = {GetString, SetString, Save, MapsFolder, Now, Clip};
        Lobby_SetLinks(&links);
        static const MatchSettingsCalls match = {[](const char *k) { return GetString(k, ""); }, SetString, Save};
        Match_SetSettingsCalls(&match);
        static const GameOptionsCalls options = {GetInt, SetInt, Save};
        GameOptions_SetCalls(&options);
        Match_SetRememberedText("");
        std::string err;
        relay = Relay_Start(Options(), &err);
        ASSERT_NE(relay, nullptr) << err;
        address = "ws://127.0.0.1:" + std::to_string(Relay_Port(relay)) + "/";
    }

    void TearDown() override
    {
        CloseScreen();
        Multiplayer_CloseMapDialog();
        Multiplayer_ResetMapTransfer();
        Match_Reset();
        for (Peer *p : peers) p->Close();
        if (relay) Relay_Stop(relay);
        SelectGame_SetJoinCode("");
        Match_SetRememberedText("");
        Lobby_SetLinks(nullptr);
        Match_SetSettingsCalls(nullptr);
        GameOptions_SetCalls(nullptr);
        World_Destroy(nullptr);
        UI_Shutdown();
        game.reset();
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // ---- The two screens as the program switches them ----

    int Open(ScreenId id)
    {
        CloseScreen();
        screen = id;
        testing::internal::CaptureStderr();
        const int r = id == SCREEN_SELECT_GAME ? SelectGame_Init(&app) : Multiplayer_Init(&app);
        log += testing::internal::GetCapturedStderr();
        if (r != 0) screen = -1;
        return r;
    }
    void CloseScreen()
    {
        if (screen == SCREEN_SELECT_GAME) SelectGame_Close();
        else if (screen == SCREEN_MULTIPLAYER) Multiplayer_Close();
        screen = -1;
    }
    // One frame of the open screen, 16 ms of the test clock later; a change
    // of screen between these two opens the next one (any other leaves).
    ScreenId Frame()
    {
        g_now += 16;
        testing::internal::CaptureStderr();
        ScreenId next = screen;
        if (screen == SCREEN_SELECT_GAME) next = SelectGame_Frame(&app, 1.0f / 60);
        else if (screen == SCREEN_MULTIPLAYER) next = Multiplayer_Frame(&app, 1.0f / 60);
        log += testing::internal::GetCapturedStderr();
        app.escapePressed = app.enterPressed = app.backspacePressed = 0;
        app.textLen = 0;
        lastResult = next;
        if (next != screen) {
            if ((next == SCREEN_SELECT_GAME || next == SCREEN_MULTIPLAYER) && screen >= 0) Open(next);
            else CloseScreen();
        }
        return next;
    }
    // Frames (and a little real time for the relay) until the condition
    // holds; false after thirty seconds of real time, a bound that only ends
    // a wait that failed (a loaded machine can hold the relay's thread back).
    bool Until(const std::function<bool()> &done, int realMs = 30000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Frame();
            usleep(1000);
        }
        return true;
    }
    // A few frames with time for the relay to answer.
    void Settle(int frames = 30)
    {
        for (int i = 0; i < frames; ++i) {
            Frame();
            usleep(1000);
        }
    }

    // ---- The relay's log ----

    // Every frame of that type the engine sent (its client id), in order.
    std::vector<RelayBytes> Sent(uint8_t type)
    {
        std::vector<RelayBytes> out;
        const MatchSession *session = Match_GetSession();
        const uint32_t me = session ? session->ownClientId : engineId;
        for (const RelayLogEntry &e : Relay_Log(relay))
            if (e.clientId == me && me != 0 && !e.frame.empty() && e.frame[0] == type) out.push_back(e.frame);
        return out;
    }
    std::vector<RoomActionRecord> Actions(int action = -1)
    {
        std::vector<RoomActionRecord> out;
        for (const RelayBytes &f : Sent(MSG_ROOM_ACTION)) {
            RelayRoomAction a;
            if (!RelayCodec_DecodeRoomAction(RelayBytes(f.begin() + 3, f.end()), &a)) continue;
            RoomActionRecord r{};
            r.action = a.action;
            r.slot = a.slot;
            r.value = a.value;
            Text_CopyInto(r.text, a.text);
            memcpy(r.mapFingerprint, a.mapFingerprint, 32);
            if (action < 0 || r.action == action) out.push_back(r);
        }
        return out;
    }
    static void Text_CopyInto(char (&out)[64], const std::string &text)
    {
        strncpy(out, text.c_str(), sizeof out - 1);
        out[sizeof out - 1] = '\0';
    }

    // Connects Select Game to the relay and waits for the welcome.
    void Connect()
    {
        g_settings["ServerAddress"] = address;
        ASSERT_EQ(Open(SCREEN_SELECT_GAME), 0);
        ASSERT_TRUE(Until([] { return Match_GetConnectState() == MATCH_CONNECT_CONNECTED; }));
        engineId = Match_GetSession()->ownClientId;
    }
    // The engine hosts a game from Select Game and is taken to the room.
    void HostFromLobby()
    {
        Connect();
        ASSERT_TRUE(Until([] { return std::string(SelectGame_StatusText()) == "No games yet. Host one."; }));
        SelectGame_HostGame();
        ASSERT_TRUE(Until([this] { return screen == SCREEN_MULTIPLAYER && Match_GetSession() &&
                                          Match_GetSession()->state == MATCH_SESSION_ROOM; }));
        Settle(5);
    }
    // A scripted peer joins the room the engine hosts and takes slot 2.
    void PeerJoinsOwnRoom(Peer &peer, const char *name)
    {
        peer.Hello(Relay_Port(relay), name);
        peers.push_back(&peer);
        peer.Join(Room().gameCode);
        ASSERT_TRUE(Until([] { return Room().slots[1].kind == 1; }));
    }
    // A scripted host makes a game; the engine joins it by its code.
    void JoinPeerGame(Peer &host, const char *mapName, const uint8_t *fingerprint, uint32_t bits = OPT_MAP_SCRIPT)
    {
        host.Hello(Relay_Port(relay), "Hoster");
        peers.push_back(&host);
        host.Create("Hoster's game", mapName, fingerprint, bits);
        RoomStateRecord room{};
        ASSERT_TRUE(host.Room(&room));
        SelectGame_SetJoinCode(room.gameCode);
        Connect();
        ASSERT_TRUE(Until([this] { return screen == SCREEN_MULTIPLAYER && Match_GetSession() &&
                                          Match_GetSession()->state == MATCH_SESSION_ROOM; }));
        Settle(5);
    }
    // The index of the n-th widget of that name in the room's dialog.
    static int RoomWidget(const char *name, int row = -1)
    {
        GUIRuntime *rt = Multiplayer_RoomRuntime();
        const int n = rt ? GUIRuntime_WidgetCount(rt) : 0;
        for (int i = 0; i < n; ++i) {
            const GUIWidget *w = GUIRuntime_GetWidget(rt, i);
            if (strcasecmp(w->name, name) != 0) continue;
            if (row < 0 || (w->x < 400 && w->y >= 58 && (w->y - 58) / 22 == row)) return i;
        }
        return -1;
    }
    static const RoomStateRecord &Room() { return Match_GetSession()->room; }

    SDL_Window *window = nullptr;
    AppContext app{};
    std::unique_ptr<MountedGame> game;
    RelayServer *relay = nullptr;
    std::string address;
    ScreenId screen = -1, lastResult = -1;
    std::string log;
    uint32_t engineId = 0;
    std::vector<Peer *> peers;
};

}  // namespace lobbytest
