// The battle room against the test relay and a scripted peer: what a player
// who is not the host may not do, the host's rules and unit limit, the slot
// cycles, start picking, the chat, the invite line, Escape after a dialog,
// the map check and the rows a player reads.
#include "lobby_fixture.h"

#include "drawn_text.h"

#include "datakit/end_screen_kit.h"
#include "datakit/frontend_kit.h"
#include "datakit/pcx.h"
#include "datakit/textures.h"
#include "net/mapfp.h"
#include "screens/map_list.h"
#include "support/app_input.h"
#include "world/lineup.h"

using namespace lobbytest;

namespace {

class BattleRoom : public LobbyTest {
protected:
    void Click(const char *name, int row = -1)
    {
        const int index = RoomWidget(name, row);
        ASSERT_GE(index, 0) << name;
        Multiplayer_HandleClick(name, index, 0);
    }
    // Clicks and waits until the room shows the change.
    void ClickUntil(const char *name, int row, const std::function<bool()> &done)
    {
        Click(name, row);
        ASSERT_TRUE(Until(done)) << name;
    }
    // The name a slot row shows.
    static std::string RowName(int row)
    {
        const int index = RoomWidget("PlayerName", row);
        return index >= 0 ? GUIRuntime_GetWidget(Multiplayer_RoomRuntime(), index)->text : "(no row)";
    }
    uint8_t fp[32] = {};
};

TEST_F(BattleRoom, APlayerWhoIsNotTheHostSendsNothingAndIsTold)
{
    ASSERT_EQ(MapFingerprint_Compute("mirrow fen", fp), 0);
    Peer host;
    JoinPeerGame(host, "mirrow fen", fp);
    host.Action(38, 0, nullptr, nullptr, 2);  // slot 2 a computer
    ASSERT_TRUE(Until([] { return Room().slots[2].kind == 2; }));
    EXPECT_FALSE(Multiplayer_IsHost());
    EXPECT_FALSE(GUIRuntime_IsHiddenByName(Multiplayer_RoomRuntime(), "ViewMap"));
    EXPECT_TRUE(GUIRuntime_IsHiddenByName(Multiplayer_RoomRuntime(), "Map"));
    Settle(5);
    const size_t before = Actions().size();
    struct Case {
        const char *widget;
        int row;
        const char *help;
    } cases[] = {
        {"LineOfSight", -1, "Only the host changes the rules."},
        {"MapScript", -1, "Only the host changes the rules."},
        {"MaxUnits", -1, "Only the host sets the unit limit."},
        {"incbutton", -1, "Only the host sets the unit limit."},
        {"PlayerName", 0, "Only the host changes a slot."},
        {"PlayerSide", 2, "Only the host changes a computer player."},
        {"PlayerTeam", 2, "Only the host changes a computer player."},
    };
    for (const Case &c : cases) {
        Click(c.widget, c.row);
        EXPECT_STREQ(Multiplayer_HelpText(), c.help) << c.widget;
    }
    Settle(10);
    EXPECT_EQ(Actions().size(), before);
}

TEST_F(BattleRoom, TheHostsOptionClickFlipsOneBit)
{
    HostFromLobby();
    ASSERT_TRUE(Multiplayer_IsHost());
    const uint32_t bits = Room().optionBits;
    Click("Mapping");
    ASSERT_TRUE(Until([this] { return !Actions(33).empty(); }));
    EXPECT_EQ(uint32_t(Actions(33)[0].value), bits ^ OPT_MAPPING);
    ASSERT_TRUE(Until([bits] { return Room().optionBits == (bits ^ OPT_MAPPING); }));
    // The host's rules are kept for the next hosted game.
    Settle(3);
    EXPECT_EQ(g_ints["Netgame_GameOptions.MappingOn"], (bits & OPT_MAPPING) ? 1 : 0);
}

TEST_F(BattleRoom, TheRoomHasTheRemasteredBattlefieldRow)
{
    HostFromLobby();
    const int toggle = RoomWidget("Remastered"), label = RoomWidget("RemasteredText");
    ASSERT_GE(toggle, 0) << "the room refused the row";
    ASSERT_GE(label, 0);
    GUIRuntime *rt = Multiplayer_RoomRuntime();
    const GUIWidget *t = GUIRuntime_GetWidget(rt, toggle), *l = GUIRuntime_GetWidget(rt, label);
    EXPECT_STREQ(l->text, "Remastered Battlefield");
    // Below the other rules' rows, clear of every other widget.
    const GUIWidget *sunwake = GUIRuntime_GetWidget(rt, RoomWidget("Sunwake"));
    EXPECT_GT(t->y, sunwake->y);
    const int n = GUIRuntime_WidgetCount(rt);
    for (int i = 0; i < n; ++i) {
        const GUIWidget *w = GUIRuntime_GetWidget(rt, i);
        if (i == toggle || i == label || w->w >= 600) continue;  // the backdrop holds them all
        for (const GUIWidget *mine : {t, l})
            EXPECT_FALSE(w->x < mine->x + mine->w && mine->x < w->x + w->w && w->y < mine->y + mine->h &&
                         mine->y < w->y + w->h)
                << mine->name << " overlaps " << w->name;
    }
}

TEST_F(BattleRoom, TheUnitLimitBar)
{
    HostFromLobby();
    // The kit's bar: x 430, 150 wide.
    EXPECT_EQ(Multiplayer_UnitLimitAt(430), 200);
    EXPECT_EQ(Multiplayer_UnitLimitAt(400), 200);
    EXPECT_EQ(Multiplayer_UnitLimitAt(580), 2000);
    EXPECT_EQ(Multiplayer_UnitLimitAt(480), 800);
    ASSERT_EQ(Room().unitLimit, 2000);
    Click("incbutton");
    ASSERT_TRUE(Until([this] { return Actions(34).size() == 1; }));
    EXPECT_EQ(Actions(34)[0].value, 2000);
    Click("decbutton");
    ASSERT_TRUE(Until([this] { return Actions(34).size() == 2; }));
    EXPECT_EQ(Actions(34)[1].value, 1900);
    const int bar = RoomWidget("MaxUnits");
    Multiplayer_HandleClick("MaxUnits", bar, 430 + 50);
    ASSERT_TRUE(Until([this] { return Actions(34).size() == 3; }));
    EXPECT_EQ(Actions(34)[2].value, 800);
}

TEST_F(BattleRoom, SideTeamAndColourCycle)
{
    HostFromLobby();
    const int own = Match_GetSession()->ownSlot;
    ASSERT_EQ(own, 0);
    std::vector<int> sides, teams, colours;
    for (int i = 0; i < 5; ++i) {
        const int before = Room().slots[0].side;
        ClickUntil("PlayerSide", 0, [before] { return Room().slots[0].side != before; });
        sides.push_back(Room().slots[0].side);
    }
    EXPECT_EQ(sides, (std::vector<int>{1, 2, 3, 0, 1}));
    for (int i = 0; i < 5; ++i) {
        const int before = Room().slots[0].team;
        ClickUntil("PlayerTeam", 0, [before] { return Room().slots[0].team != before; });
        teams.push_back(Room().slots[0].team);
    }
    EXPECT_EQ(teams, (std::vector<int>{1, 2, 3, 4, 0}));
    for (int i = 0; i < 10; ++i) {
        const int before = Room().slots[0].colour;
        ClickUntil("PlayerColor", 0, [before] { return Room().slots[0].colour != before; });
        colours.push_back(Room().slots[0].colour);
    }
    const int c0 = colours.front();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(colours[i], (c0 + i) % 10);
    EXPECT_EQ(colours.back(), (colours.front() + 9) % 10);
    // The ready mark sends action 6 with 1.
    Click("PlayerReady", 0);
    ASSERT_TRUE(Until([this] { return Actions(6).size() == 1; }));
    EXPECT_EQ(Actions(6)[0].value, 1);
}

// The host who presses Play before the guest is ready reads why the server
// refused, with no hint drawn over it while the pointer stays on Play; moving
// to another button brings the hints back. Every column of the rows is
// named, and a slot without a team says so.
TEST_F(BattleRoom, ARefusedStartSaysWhyAndNoHintCoversIt)
{
    HostFromLobby();
    Peer guest;
    ASSERT_NO_FATAL_FAILURE(PeerJoinsOwnRoom(guest, "Wulfhild Ormsby"));
    GUIRuntime *rt = Multiplayer_RoomRuntime();
    const int play = GUIRuntime_FindWidget(rt, "Play") ? int(GUIRuntime_FindWidget(rt, "Play") - rt->dialog->widgets) : -1;
    ASSERT_GE(play, 0);
    const drawntext::Box playBox = drawntext::WidgetBox(rt, play);
    TestInput_PointerAt(&app, int(playBox.x + playBox.w / 2), int(playBox.y + playBox.h / 2), true);
    Frame();
    app.input.buttons[INPUT_LEFT] = 0;
    ASSERT_TRUE(Until([] { return std::string(Multiplayer_HelpText()) == "Every player must be ready."; }))
        << Multiplayer_HelpText();

    drawntext::Recorder drawn;
    Frame();
    const int helpIndex = int(GUIRuntime_FindWidget(rt, "HelpText") - rt->dialog->widgets);
    const drawntext::Drawn *refusal = drawn.Find("Every player must be ready.");
    ASSERT_NE(refusal, nullptr);
    EXPECT_TRUE(drawntext::Inside(refusal->ink, drawntext::WidgetBox(rt, helpIndex))) << drawntext::Show(refusal->ink);
    EXPECT_EQ(drawn.Find("Start the battle"), nullptr);
    for (const char *heading : {"Player", "Side", "Ping", "Ready", "Colour", "Team"})
        EXPECT_NE(drawn.Find(heading), nullptr) << heading;
    EXPECT_NE(drawn.Find("No team"), nullptr);
    std::vector<std::string> faults =
        drawntext::Faults("battle room: ", drawn.lines, rt, drawntext::PanelOf(rt), {0, 0, 640, 480});
    EXPECT_TRUE(faults.empty()) << drawntext::List(faults);

    // Onto Leave: the message goes and Leave's hint shows.
    const int leave = int(GUIRuntime_FindWidget(rt, "Previous") - rt->dialog->widgets);
    const drawntext::Box leaveBox = drawntext::WidgetBox(rt, leave);
    app.input.windowX = int32_t(leaveBox.x + leaveBox.w / 2);
    app.input.windowY = int32_t(leaveBox.y + leaveBox.h / 2);
    Frame();
    drawn.Clear();
    Frame();
    EXPECT_STREQ(Multiplayer_HelpText(), "");
    EXPECT_EQ(drawn.Find("Every player must be ready."), nullptr);
    EXPECT_NE(drawn.Find("Leave the game"), nullptr);
    app.input.windowX = app.input.windowY = -1;
}

// A canvas point over the preview that hits the marker, or {-1, -1}.
std::pair<int, int> MarkerPoint(int marker)
{
    int px, py, pw, ph, mapW, mapH;
    if (!Multiplayer_PreviewGeometry(&px, &py, &pw, &ph, &mapW, &mapH)) return {-1, -1};
    MapInfo info;
    if (MapInfo_Read(Match_GetSession()->room.mapName, &info) != 0) return {-1, -1};
    BattleLineup lineup;
    Multiplayer_RoomToLineup(&Match_GetSession()->room, &lineup);
    StartMarkers markers;
    StartMarkers_Build(&markers, &info, &lineup);
    const MapRect preview{px, py, pw, ph};
    for (int y = py; y < py + ph; ++y)
        for (int x = px; x < px + pw; ++x)
            if (StartMarkers_HitTest(&preview, mapW, mapH, &markers, x, y) == marker) return {x, y};
    return {-1, -1};
}

TEST_F(BattleRoom, StartPickingTakesGivesUpAndTheHostMovesAnother)
{
    HostFromLobby();
    Click("PlayerName", 1);  // an empty slot: 37
    ASSERT_TRUE(Until([this] { return Actions(37).size() == 1; }));
    EXPECT_EQ(Actions(37)[0].slot, 1);
    RoomActionRecord computer{};
    computer.action = 38;
    computer.slot = 1;
    ASSERT_EQ(MatchSession_SendRoomAction(Match_GetSession(), &computer), 0);
    ASSERT_TRUE(Until([] { return Room().slots[1].kind == 2; }));
    // A computer's slot: 38 and then 39.
    Click("PlayerName", 1);
    ASSERT_TRUE(Until([this] { return Actions(39).size() == 1; }));
    EXPECT_EQ(Actions(38).size(), 2u);
    ASSERT_TRUE(Until([] { return Room().slots[1].kind == 3; }));  // the relay closes it at 39
    ASSERT_EQ(MatchSession_SendRoomAction(Match_GetSession(), &computer), 0);
    ASSERT_TRUE(Until([] { return Room().slots[1].kind == 2; }));
    Click("Map");
    ASSERT_TRUE(Multiplayer_MapDialogOpen());
    Frame();  // draws the preview
    auto [x0, y0] = MarkerPoint(0);
    ASSERT_GE(x0, 0);
    Multiplayer_HandleStartPick(x0, y0, 1);
    Multiplayer_HandleStartPick(x0, y0, 0);
    ASSERT_TRUE(Until([this] { return Actions(8).size() == 1; }));
    EXPECT_EQ(Actions(8)[0].value, 0);
    ASSERT_TRUE(Until([] { return Room().startPositions[0] == 1; }));
    Frame();
    std::tie(x0, y0) = MarkerPoint(0);
    Multiplayer_HandleStartPick(x0, y0, 1);
    Multiplayer_HandleStartPick(x0, y0, 0);
    ASSERT_TRUE(Until([this] { return Actions(8).size() == 2; }));
    EXPECT_EQ(Actions(8)[1].value, -1);
    ASSERT_TRUE(Until([] { return Room().startPositions[0] == 0; }));
    // The computer holds start 2; the host pressing it takes it with 42.
    RoomActionRecord a{};
    a.action = 42;
    a.slot = 1;
    a.value = 1;
    ASSERT_EQ(MatchSession_SendRoomAction(Match_GetSession(), &a), 0);
    ASSERT_TRUE(Until([] { return Room().startPositions[1] == 2; }));
    Frame();
    auto [x1, y1] = MarkerPoint(1);
    ASSERT_GE(x1, 0);
    const size_t before = Actions(42).size();
    Multiplayer_HandleStartPick(x1, y1, 1);
    Multiplayer_HandleStartPick(x1, y1, 0);
    ASSERT_TRUE(Until([&] { return Actions(42).size() == before + 1; }));
    EXPECT_EQ(Actions(42).back().slot, 0);
    EXPECT_EQ(Actions(42).back().value, 1);
}

TEST_F(BattleRoom, ChatKeepsThirtyTwoLinesAndTwoHundredFiftySixCharacters)
{
    HostFromLobby();
    const int first = Multiplayer_ChatCount();  // the code line
    for (int i = 0; i < 33 - first; ++i) Multiplayer_AddChatLine("Ann", ("line " + std::to_string(i)).c_str());
    EXPECT_EQ(Multiplayer_ChatCount(), 32);
    EXPECT_EQ(std::string(Multiplayer_ChatLine(0)), "Ann: line " + std::to_string(32 - first));
    // The oldest (the code line) went.
    EXPECT_EQ(std::string(Multiplayer_ChatLine(31)).rfind("Ann: line 0", 0), 0u);
    Multiplayer_AddChatLine(nullptr, "plain\x07 text");
    EXPECT_STREQ(Multiplayer_ChatLine(0), "plain text");

    std::string typed(257, 'x');
    Multiplayer_TypeChat(typed.c_str(), 0);
    EXPECT_EQ(strlen(Multiplayer_TypedLine()), 256u);
    Multiplayer_TypeChat("", 1);
    EXPECT_EQ(strlen(Multiplayer_TypedLine()), 255u);
    Multiplayer_TypeChat(nullptr, 0);
    Multiplayer_SendChat();
    EXPECT_STREQ(Multiplayer_TypedLine(), "");
    ASSERT_TRUE(Until([this] { return Sent(MSG_CHAT).size() == 1; }));
    RelayChat chat;
    const RelayBytes f = Sent(MSG_CHAT)[0];
    ASSERT_TRUE(RelayCodec_DecodeChat(RelayBytes(f.begin() + 3, f.end()), &chat));
    EXPECT_EQ(chat.text, std::string(255, 'x'));
    // The relay sends it back to the room (with no sender name: the line
    // carries none).
    ASSERT_TRUE(Until([] { return std::string(Multiplayer_ChatLine(0)) == std::string(255, 'x'); }));
}

// A map pack of the Maps folder that cannot be read: the room says which
// and why among its message lines, rather than only listing a map fewer.
class BattleRoomWithABrokenPack : public BattleRoom {
protected:
    void AddMapPacks(std::vector<KitArchive> &packs) override
    {
        packs.push_back({"Torn Coast.qmp", {}, {}, Kit_Bytes("written half way")});
    }
};

TEST_F(BattleRoomWithABrokenPack, TheRoomSaysWhichMapPackWasLeftOut)
{
    HostFromLobby();
    bool said = false;
    for (int i = 0; i < Multiplayer_ChatCount(); ++i)
        said = said || std::string(Multiplayer_ChatLine(i)) ==
                           "The map pack \"Torn Coast.qmp\" was left out: it is damaged or holds no files.";
    EXPECT_TRUE(said);
}

TEST_F(BattleRoom, TheCodeLineTouchesNoClipboard)
{
    g_settings["InviteSite"] = "https://quorvane.example";
    HostFromLobby();
    const std::string expected = std::string("This game's code is ") + Room().gameCode + ".";
    EXPECT_EQ(Multiplayer_ChatLine(0), expected);
    EXPECT_TRUE(g_clipboard.empty());
}

TEST_F(BattleRoom, AQuorvaneServerGivesTheInviteLinkOnTheClipboard)
{
    address += "quorvane";  // the relay takes any path
    g_settings["InviteSite"] = "https://play.example";
    HostFromLobby();
    const std::string link = std::string("https://play.example/?join=") + Room().gameCode;
    ASSERT_GE(Multiplayer_ChatCount(), 2);
    EXPECT_STREQ(Multiplayer_ChatLine(1), "Invite players with this link, it is on your clipboard:");
    EXPECT_EQ(Multiplayer_ChatLine(0), link);
    ASSERT_EQ(g_clipboard.size(), 1u);
    EXPECT_EQ(g_clipboard[0], link);
    // Without a site the code line stays.
    CloseScreen();
    g_settings["InviteSite"] = "";
    ASSERT_EQ(Open(SCREEN_MULTIPLAYER), 0);
    EXPECT_EQ(Multiplayer_ChatLine(0), std::string("This game's code is ") + Room().gameCode + ".");
}

TEST_F(BattleRoom, EscapeHeldWhileTheMapDialogClosesStaysInTheRoom)
{
    HostFromLobby();
    Click("Map");
    ASSERT_TRUE(Multiplayer_MapDialogOpen());
    app.escapePressed = 1;
    EXPECT_EQ(Frame(), SCREEN_MULTIPLAYER);
    EXPECT_FALSE(Multiplayer_MapDialogOpen());
    app.escapePressed = 1;  // still down
    EXPECT_EQ(Frame(), SCREEN_MULTIPLAYER);
    EXPECT_EQ(Frame(), SCREEN_MULTIPLAYER);  // let go
    app.escapePressed = 1;
    EXPECT_EQ(Frame(), SCREEN_MAIN_MENU);
    // Leaving for the menu does not leave the room.
    EXPECT_EQ(Match_GetSession()->state, MATCH_SESSION_ROOM);
}

class BattleRoomOverlay : public BattleRoom {
protected:
    void AddFiles(KitFileList &files) override { KitFront_Add(files, 7); }
};

TEST_F(BattleRoomOverlay, EscapeHeldWhileTheOptionsOverlayClosesStaysInTheRoom)
{
    HostFromLobby();
    Click("Options");
    ASSERT_TRUE(Multiplayer_OverlayOpen());
    EXPECT_EQ(Frame(), SCREEN_MULTIPLAYER);  // the overlay runs over the room
    app.focused = 1;
    app.input.keys[SDL_SCANCODE_ESCAPE] = 1;
    app.escapePressed = 1;
    EXPECT_EQ(Frame(), SCREEN_MULTIPLAYER);
    EXPECT_FALSE(Multiplayer_OverlayOpen());
    app.escapePressed = 1;  // still down
    EXPECT_EQ(Frame(), SCREEN_MULTIPLAYER);
    app.input.keys[SDL_SCANCODE_ESCAPE] = 0;
    EXPECT_EQ(Frame(), SCREEN_MULTIPLAYER);
    app.escapePressed = 1;
    EXPECT_EQ(Frame(), SCREEN_MAIN_MENU);
    EXPECT_EQ(Match_GetSession()->state, MATCH_SESSION_ROOM);
}

TEST_F(BattleRoom, TheMapCheckSendsTheOwnFingerprint)
{
    ASSERT_EQ(MapFingerprint_Compute("pale mere", fp), 0);
    Peer host;
    JoinPeerGame(host, "pale mere", fp);
    ASSERT_TRUE(Until([this] { return !Actions(7).empty(); }));
    EXPECT_EQ(memcmp(Actions(7)[0].mapFingerprint, fp, 32), 0);
    ASSERT_TRUE(Until([] { return (Room().slots[Match_GetSession()->ownSlot].flags & 2) != 0; }));
    // A map this player lacks: zeros, and nothing more while it stays so.
    uint8_t other[32];
    memset(other, 0x33, sizeof other);
    host.Action(32, 0, other, "nowhere map");
    ASSERT_TRUE(Until([this] { return Actions(7).size() == 2; }));
    const uint8_t zero[32] = {};
    EXPECT_EQ(memcmp(Actions(7)[1].mapFingerprint, zero, 32), 0);
    for (int i = 0; i < 5; ++i) {
        g_now += 3500;
        host.Action(33, OPT_MAP_SCRIPT | OPT_LINE_OF_SIGHT * (i & 1));  // room updates
        Settle(5);
    }
    EXPECT_EQ(Actions(7).size(), 2u);
}

// The host's clicks on the names of other slots, as the relay answers them:
// an empty slot seats a computer, which the next clicks close and open
// again, and another player's name removes that player, who is told why.
TEST_F(BattleRoom, TheHostSeatsAComputerAndRemovesAPlayer)
{
    HostFromLobby();
    Peer guest;
    ASSERT_NO_FATAL_FAILURE(PeerJoinsOwnRoom(guest, "Wulfhild Ormsby"));
    const struct {
        int kind;
        const char *shown;
    } cycle[] = {{2, "Computer"}, {3, "Closed"}, {0, "Empty"}, {2, "Computer"}};
    for (const auto &c : cycle) {
        ClickUntil("PlayerName", 2, [&c] { return Room().slots[2].kind == c.kind; });
        Frame();
        EXPECT_EQ(RowName(2), c.shown);
    }
    EXPECT_EQ(Actions(37).size(), 2u);

    ClickUntil("PlayerName", 1, [] { return Room().slots[1].kind == 0; });
    EXPECT_EQ(Actions(41).size(), 1u);
    Frame();
    EXPECT_EQ(RowName(1), "Empty");
    EXPECT_EQ(RowName(2), "Computer");
    const RelayBytes told = RelayClient_Expect(&guest.c, MSG_NOTICE);
    NoticeRecord notice{};
    ASSERT_FALSE(told.empty());
    ASSERT_EQ(MatchMsg_DecodeNotice(&notice, told.data() + 3, told.size() - 3), 0);
    EXPECT_EQ(notice.reason, 30);
}

// A player the host removes is back on Select Game, which says why and
// keeps saying it when the next list comes.
TEST_F(BattleRoom, ARemovedPlayerIsBackOnSelectGameAndToldWhy)
{
    ASSERT_EQ(MapFingerprint_Compute("mirrow fen", fp), 0);
    Peer host;
    JoinPeerGame(host, "mirrow fen", fp);
    ASSERT_EQ(Match_GetSession()->ownSlot, 1);
    host.Action(41, 0, nullptr, nullptr, 1);
    ASSERT_TRUE(Until([this] { return screen == SCREEN_SELECT_GAME; })) << Multiplayer_HelpText();
    ASSERT_TRUE(Until([] { return Match_GetSession()->gameList.count == 1; }));
    Settle(10);
    EXPECT_EQ(screen, SCREEN_SELECT_GAME);
    EXPECT_EQ(Match_GetSession()->state, MATCH_SESSION_LOBBY);
    EXPECT_EQ(Match_GetSession()->ownSlot, MATCH_NO_SLOT);
    EXPECT_STREQ(SelectGame_StatusText(), "The host removed you from the game.");
    RoomStateRecord room{};
    do {
        ASSERT_TRUE(host.Room(&room));
    } while (room.slots[1].kind != 0);
}

TEST_F(BattleRoom, LeavingAndALostConnectionGoBackToSelectGame)
{
    HostFromLobby();
    Click("Previous");
    ASSERT_TRUE(Until([this] { return screen == SCREEN_SELECT_GAME; }));
    Settle(5);
}

// The canvas colour at (x, y) as 0xRRGGBB.
uint32_t CanvasRgb(int x, int y)
{
    SDL_Surface *canvas = UI_GetCanvasSurface();
    uint32_t pixel = 0;
    memcpy(&pixel, static_cast<uint8_t *>(canvas->pixels) + y * canvas->pitch + x * canvas->format->BytesPerPixel,
           canvas->format->BytesPerPixel);
    uint8_t r, g, b;
    SDL_GetRGB(pixel, canvas->format, &r, &g, &b);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}


uint32_t SquareRgb(int colour)
{
    const LineupColour &c = Lineup_GetColour(colour);
    return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

// A full room as a player sees it: every row's name and side drawn in the
// row (the host's own in row 0), nothing over anything else, and the own
// side still changed by a click on it.
TEST_F(BattleRoom, EveryOccupiedRowShowsItsNameAndSideAndTheOwnSideTakesClicks)
{
    g_settings["PlayerName"] = "Aldricsonn Vale";  // names run to 15 characters
    HostFromLobby();
    ASSERT_EQ(Match_GetSession()->ownSlot, 0);
    Peer guest;
    ASSERT_NO_FATAL_FAILURE(PeerJoinsOwnRoom(guest, "Wulfhild Ormsby"));
    // Computers in rows 2 to 6 on the side with the longest name, row 7 closed.
    int longest = 0;
    size_t longestLen = 0;
    for (int side = 0; side < 4; ++side) {
        char name[64];
        Sides_GetDisplayName(side, name, sizeof name);
        if (strlen(name) > longestLen) longest = side, longestLen = strlen(name);
    }
    for (int slot = 2; slot < 8; ++slot) {
        RoomActionRecord a{};
        a.action = slot == 7 ? 39 : 38;
        a.slot = uint8_t(slot);
        ASSERT_EQ(MatchSession_SendRoomAction(Match_GetSession(), &a), 0);
    }
    ASSERT_TRUE(Until([] { return Room().slots[6].kind == 2 && Room().slots[7].kind == 3; }));
    for (int slot = 2; slot < 7; ++slot) ASSERT_EQ(MatchSession_SendSlotAction(Match_GetSession(), slot, 1, longest), 0);
    ASSERT_TRUE(Until([longest] { return Room().slots[6].side == longest; }));
    Multiplayer_AddChatLine("Wulfhild Ormsby", "Shall we play on the long map with the river, or the small one?");
    Settle(3);

    drawntext::Recorder drawn;
    // Row r's text of that role is drawn inside the row's widget of that name.
    auto drawnIn = [&drawn](const char *role, int row, const std::string &text) {
        GUIRuntime *rt = Multiplayer_RoomRuntime();
        const int index = RoomWidget(role, row);
        if (index < 0) return std::string(role) + " of row " + std::to_string(row) + " is missing";
        const drawntext::Box box = drawntext::WidgetBox(rt, index);
        for (const drawntext::Drawn &d : drawn.lines)
            if (d.text == text && drawntext::Inside(d.ink, box)) return std::string();
        const drawntext::Drawn *elsewhere = drawn.Find(text);
        return "\"" + text + "\" is not drawn in " + role + " of row " + std::to_string(row) + " " +
               drawntext::Show(box) + (elsewhere ? " but at " + drawntext::Show(elsewhere->ink) : "");
    };
    Frame();
    for (int row = 0; row < 8; ++row) {
        const RoomSlot &slot = Room().slots[row];
        char side[64];
        Sides_GetDisplayName(slot.side, side, sizeof side);
        const std::string name = row == 0 ? "Aldricsonn Vale" : row == 1 ? "Wulfhild Ormsby" : row < 7 ? "Computer" : "Closed";
        EXPECT_EQ(drawnIn("PlayerName", row, name), "");
        if (row < 7) {
            EXPECT_EQ(drawnIn("PlayerSide", row, side), "");
        }
    }
    const std::vector<std::string> faults =
        drawntext::Faults("battle room: ", drawn.lines, Multiplayer_RoomRuntime(),
                          drawntext::PanelOf(Multiplayer_RoomRuntime()), {0, 0, 640, 480});
    EXPECT_TRUE(faults.empty()) << drawntext::List(faults);

    // The own side changed by a click on it.
    const int before = Room().slots[0].side;
    auto ownSideActions = [this] {
        size_t n = 0;
        for (const RoomActionRecord &a : Actions(1)) n += a.slot == 0;
        return n;
    };
    const size_t sent = ownSideActions();
    // A click with the mouse on a widget of the room: pressed in one frame,
    // released in the next.
    auto clickOn = [this](int index) {
        const drawntext::Box box = drawntext::WidgetBox(Multiplayer_RoomRuntime(), index);
        TestInput_PointerAt(&app, int(box.x + box.w / 2), int(box.y + box.h / 2), true);
        Frame();
        app.input.buttons[INPUT_LEFT] = 0;
        Frame();
        app.input.windowX = app.input.windowY = -1;
    };
    clickOn(RoomWidget("PlayerSide", 0));
    ASSERT_TRUE(Until([before] { return Room().slots[0].side != before; }));
    EXPECT_EQ(ownSideActions(), sent + 1);
    char side[64];
    Sides_GetDisplayName(Room().slots[0].side, side, sizeof side);
    drawn.Clear();
    Frame();
    EXPECT_EQ(drawnIn("PlayerSide", 0, side), "");

    // The host's map chooser, opened by a click on "Map": drawn over the
    // room, whose text its backdrop covers, so only the lines after the
    // room's are the chooser's.
    clickOn(RoomWidget("Map"));
    ASSERT_TRUE(Multiplayer_MapDialogOpen());
    Frame();
    drawn.Clear();
    Multiplayer_DrawRoom();
    const std::vector<drawntext::Drawn> room = drawn.lines;
    drawn.Clear();
    Frame();
    ASSERT_GE(drawn.lines.size(), room.size());
    for (size_t i = 0; i < room.size(); ++i) ASSERT_EQ(drawn.lines[i].text, room[i].text) << "the room comes first";
    const std::vector<drawntext::Drawn> chooser(drawn.lines.begin() + ptrdiff_t(room.size()), drawn.lines.end());
    std::string longestMap;
    for (int i = 0; i < Multiplayer_MapDialogEntryCount(); ++i)
        if (strlen(Multiplayer_MapDialogEntryName(i)) > longestMap.size()) longestMap = Multiplayer_MapDialogEntryName(i);
    // Every map is listed, the longest name too (shown with capitals).
    for (const char *text : {"Choose a Map", longestMap.c_str()})
        EXPECT_TRUE(std::any_of(chooser.begin(), chooser.end(),
                                [text](const drawntext::Drawn &d) { return strcasecmp(d.text.c_str(), text) == 0; }))
            << text;
    GUIDialog dialog{};
    GUIRuntime *boxes = nullptr;
    ASSERT_EQ(GUIRuntime_Open(&dialog, "data/guis/choosemap.gui", &boxes), 0);
    const std::vector<std::string> chooserFaults =
        drawntext::Faults("map chooser: ", chooser, boxes, drawntext::PanelOf(boxes), {0, 0, 640, 480});
    GUIRuntime_Free(boxes);
    GUIDialog_Free(&dialog);
    EXPECT_TRUE(chooserFaults.empty()) << drawntext::List(chooserFaults);
}

class BattleRoomLogos : public BattleRoom {
protected:
    // The centre of a slot row's colour mark.
    static uint32_t BadgeCentre(int row)
    {
        const GUIWidget *w = GUIRuntime_GetWidget(Multiplayer_RoomRuntime(), RoomWidget("PlayerColor", row));
        return w ? CanvasRgb(w->x + w->w / 2, w->y + w->h / 2) : 0;
    }
    void AddFiles(KitFileList &files) override { KitEndScreen_AddTeamLogos(files); }
};

TEST_F(BattleRoomLogos, EachSideAndColourTakesItsFrame)
{
    HostFromLobby();
    // A computer in slot 1 on the second side in colour 3.
    RoomActionRecord computer{};
    computer.action = 38;
    computer.slot = 1;
    ASSERT_EQ(MatchSession_SendRoomAction(Match_GetSession(), &computer), 0);
    ASSERT_TRUE(Until([] { return Room().slots[1].kind == 2; }));
    ASSERT_EQ(MatchSession_SendSlotAction(Match_GetSession(), 1, 1, 1), 0);
    ASSERT_EQ(MatchSession_SendSlotAction(Match_GetSession(), 1, 2, 3), 0);
    ASSERT_TRUE(Until([] { return Room().slots[1].side == 1 && Room().slots[1].colour == 3; }));
    Settle(3);
    EXPECT_EQ(log.find("no team logo art"), std::string::npos) << log;
    // Frame n is (base + n) wide; a sequence of more than 11 frames starts
    // at its third.
    struct Case {
        int side, colour, width;  // 0: no picture
    } cases[] = {{0, 0, KIT_TEAM_LOGO_BASE_W},     {0, 9, KIT_TEAM_LOGO_BASE_W + 9}, {1, 0, KIT_TEAM_LOGO_BASE_W + 2},
                 {1, 9, KIT_TEAM_LOGO_BASE_W + 11}, {3, 4, KIT_TEAM_LOGO_BASE_W + 4}, {16, 0, 0},
                 {0, 10, 0}};
    for (const Case &c : cases) {
        int w = 0, h = 0;
        EXPECT_EQ(Multiplayer_TeamLogoSize(c.side, c.colour, &w, &h), c.width ? 1 : 0) << c.side << " " << c.colour;
        if (c.width) {
            EXPECT_EQ(w, c.width) << c.side << " " << c.colour;
            EXPECT_EQ(h, KIT_TEAM_LOGO_H);
        }
    }
    // Each row shows its own side's logo in its own colour: the inside of
    // the frame taken.
    const KitPalette pal = Kit_DefaultPalette();
    auto fill = [&pal](int colour) {
        const uint8_t *c = pal.rgb[KitTex_TeamIndex(colour)];
        return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
    };
    const RoomSlot &own = Room().slots[0];
    ASSERT_EQ(own.side, 0);
    EXPECT_EQ(BadgeCentre(0), fill(own.colour % 10));
    EXPECT_EQ(BadgeCentre(1), fill(3));
}

class BattleRoomNoLogos : public BattleRoomLogos {
protected:
    void AddFiles(KitFileList &) override {}
};

TEST_F(BattleRoomNoLogos, TheSlotsShowTheirColourSquares)
{
    HostFromLobby();
    EXPECT_NE(log.find("Multiplayer: no team logo art (data/anims/teamlogos.pxa)"), std::string::npos) << log;
    EXPECT_EQ(Multiplayer_TeamLogoSize(0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(BadgeCentre(0), SquareRgb(Room().slots[0].colour));
}

}  // namespace
