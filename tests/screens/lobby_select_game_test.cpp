// Select Game against the test relay: join codes, the server address, the
// failure texts and the rejoin window, the list presses, hosting, refusals
// and the advice of the game list.
#include "lobby_fixture.h"

#include "data/font.h"
#include "datakit/mods.h"
#include "net/modfetch.h"
#include "net/modsets.h"
#include "net/mapfp.h"

using namespace lobbytest;

namespace {

// The fixture adds nothing of its own. It gives these tests a suite name, and as googletest does
// not allow TEST and TEST_F under one suite name, the tests that need no relay go under
// SelectGameCodes and SelectGameAdvice instead.
class SelectGame : public LobbyTest {};

// A port nothing listens on: a relay started and stopped again.
std::string DeadAddress()
{
    std::string err;
    RelayServer *r = Relay_Start(RelayOptions{}, &err);
    // The port is asked of the relay while it still runs, so the address has to be built before
    // Relay_Stop ends it.
    const std::string a = "ws://127.0.0.1:" + std::to_string(Relay_Port(r)) + "/";
    Relay_Stop(r);
    return a;
}

// The rejoin test tells the final failure from the connection's own error texts by comparing the
// status with exactly this string.
const char *const kNoServerText = "No game server is running at this address. Type the address of one to join it.";

TEST(SelectGameCodes, JoinAndWatchCodesAreFiltered)
{
    // The filter drops everything but letters and digits, turns the rest to upper case and keeps
    // six characters: "ab-1 c2d3e" becomes AB1C2D3E and then AB1C2D. The third case gives a watch
    // code of which nothing is left, right after one that set the watch flag, so it also shows
    // that an empty code clears the flag again.
    struct Case {
        const char *given;
        bool watch;
        const char *kept;
        int watchFlag;
    } cases[] = {
        {"ab-1 c2d3e", false, "AB1C2D", 0},
        {"zz9 9", true, "ZZ99", 1},
        {"-- !?", true, "", 0},
        {"", false, "", 0},
    };
    for (const Case &c : cases) {
        if (c.watch) SelectGame_SetWatchCode(c.given);
        else SelectGame_SetJoinCode(c.given);
        EXPECT_STREQ(SelectGame_GetJoinCode(), c.kept) << c.given;
        EXPECT_EQ(SelectGame_GetWatchFlag(), c.watchFlag) << c.given;
    }
    // The code outlives this test, and a screen opened with a code still set asks to join by it,
    // so it is emptied before the next test runs.
    SelectGame_SetJoinCode("");
}

TEST_F(SelectGame, RelayAddressWinsOverTheSavedOneAndIsSavedOnClose)
{
    // The two addresses must differ in effect for the test to tell them apart. The saved one is
    // dead and the remembered one is the live relay, so the empty list's text can only show if the
    // remembered one was used.
    g_settings["ServerAddress"] = DeadAddress();
    Match_SetRememberedText(address.c_str());
    ASSERT_EQ(Open(SCREEN_SELECT_GAME), 0);
    EXPECT_EQ(SelectGame_GetServerAddress(), address);
    ASSERT_TRUE(Until([] { return std::string(SelectGame_StatusText()) == "No games yet. Host one."; }));
    CloseScreen();
    EXPECT_EQ(g_settings["ServerAddress"], address);
}

TEST_F(SelectGame, UnreachableServerShowsItsTextOnceThenTheConnectionsOwn)
{
    g_settings["ServerAddress"] = DeadAddress();
    ASSERT_EQ(Open(SCREEN_SELECT_GAME), 0);
    const std::string noServer =
        "No game server is running at this address. Type the address of one to join it.";
    ASSERT_TRUE(Until([&] { return SelectGame_StatusText() == noServer; }));
    SelectGame_HandleClick("EnterTCPIPAddress");
    EXPECT_STREQ(SelectGame_StatusText(), "Type an address, then press Enter.");
    EXPECT_TRUE(SelectGame_EditingAddress());
    // Enter ends the edit with the address left as it was, so the second connect goes to the same
    // dead port. That failure must show the connection's error text, where the first one on
    // opening the screen showed the fixed text.
    app.enterPressed = 1;
    Frame();
    EXPECT_FALSE(SelectGame_EditingAddress());
    ASSERT_TRUE(Until([] { return std::string(SelectGame_StatusText()) != "Connecting."; }));
    EXPECT_NE(SelectGame_StatusText(), noServer);
    EXPECT_STREQ(SelectGame_StatusText(), Match_GetErrorText());
    EXPECT_STRNE(SelectGame_StatusText(), "");
}

// The test counts changes of the status text and not frames. Each change to the reconnecting text
// is one wait begun, and each change away from it, other than to the final failure text, is one
// try.
TEST_F(SelectGame, RejoinRetriesEveryThreeSecondsForOneHundredFiftySeconds)
{
    g_settings["ServerAddress"] = DeadAddress();
    g_settings["RejoinMatch"] = "1";
    // The start is taken before the screen opens, so the screen's own window cannot have begun
    // earlier than the 150 s measured here.
    const uint64_t start = g_now;
    ASSERT_EQ(Open(SCREEN_SELECT_GAME), 0);
    int reconnecting = 0, tries = 0;
    std::string last;
    uint64_t lastTryAt = 0;
    // The loop runs 10 s past the end of the 150 s window, about a hundred frames, so a try made
    // too late would be caught and the failure text has time to prove that it stays.
    while (g_now < start + 160000) {
        Frame();
        const std::string status = SelectGame_StatusText();
        if (status != last) {
            // Between the waits the status is the connect's own: "Connecting."
            // or, refused at once, the connection's error text.
            if (status == "Reconnecting to your game...") ++reconnecting;
            else if (last == "Reconnecting to your game..." && status != kNoServerText) {
                ++tries;
                EXPECT_LT(g_now - start, 150000u);
                // Zero means no try has been made yet, so the first one has no gap to check. After
                // that a wait of 3000 ms, looked at once every 100 ms, ends about 3100 ms after
                // the last try, and the tolerance allows two frames either way.
                if (lastTryAt) {
                    EXPECT_NEAR(double(g_now - lastTryAt), 3100.0, 200.0);
                }
                lastTryAt = g_now;
            }
            last = status;
        }
        g_now += 84;  // with the frame's 16: a tenth of a second a frame
    }
    // One try every 3 s (and a frame) of the 150 s, then the failure stays.
    EXPECT_GE(reconnecting, 47);
    // At about 3100 ms a round, 150000 ms hold some 48 waits, so the bounds leave one or two for
    // the rounding to frames. The lower bound for the tries is one less than that for the waits,
    // because the last wait may run into the end of the window and be followed by the failure
    // text.
    EXPECT_LE(reconnecting, 50);
    EXPECT_GE(tries, 46);
    EXPECT_EQ(last, kNoServerText);
}

TEST_F(SelectGame, EmptyListAfterConnectedAndEscapeClosesTheConnection)
{
    Connect();
    ASSERT_TRUE(Until([] { return std::string(SelectGame_StatusText()) == "No games yet. Host one."; }));
    // Escape is answered within the one frame: Frame returns the next screen, and by then the
    // connection must be gone as well.
    app.escapePressed = 1;
    EXPECT_EQ(Frame(), SCREEN_MAIN_MENU);
    EXPECT_EQ(Match_GetConnectState(), MATCH_CONNECT_NONE);
}

TEST_F(SelectGame, SelectJoinAndWatchPresses)
{
    Peer a, b;
    a.Hello(Relay_Port(relay), "Anna");
    b.Hello(Relay_Port(relay), "Bert");
    peers = {&a, &b};
    uint8_t fp[32];
    ASSERT_EQ(MapFingerprint_Compute("Mirrow Fen", fp), 0);
    a.Create("Anna's game", "Mirrow Fen", fp);
    b.Create("Bert's game", "Mirrow Fen", fp);
    Connect();
    ASSERT_TRUE(Until([] { return Match_GetSession()->gameList.count == 2; }));
    // Row 1 (y 120 + 16): a press selects it and fills the panel.
    SelectGame_PressList(60, 140);
    // Rows are 16 pixels high from y 120, so y 140 lies in row 1, which runs from 136 to 151. The
    // first press may only select; a join sent already here would make the second press
    // meaningless.
    EXPECT_EQ(SelectGame_Selected(), 1);
    EXPECT_STREQ(SelectGame_InfoText("Game"), "Bert's game");
    EXPECT_STREQ(SelectGame_InfoText("GameStatus"), "Open");
    EXPECT_TRUE(Sent(MSG_JOIN).empty());
    // The same row again joins it.
    SelectGame_PressList(60, 141);
    EXPECT_STREQ(SelectGame_StatusText(), "Joining.");
    ASSERT_TRUE(Until([this] { return Sent(MSG_JOIN).size() == 1; }));
    ASSERT_TRUE(Until([this] { return screen == SCREEN_MULTIPLAYER; }));

    // A game under way that may be watched: its Watch label watches (the
    // list record is changed by hand; the test relay has no running games).
    CloseScreen();
    ASSERT_EQ(Open(SCREEN_SELECT_GAME), 0);
    ASSERT_TRUE(Until([] { return Match_GetConnectState() == MATCH_CONNECT_CONNECTED &&
                                  Match_GetSession()->gameList.count == 2; }));
    // The list is a record that the relay's messages fill, so a few frames are run first to take
    // in what is still on its way before the record is changed by hand.
    Settle(5);
    GameListRecord &list = Match_GetSession()->gameList;
    list.count = 1;
    // This is the combination that can be watched: status 3 is a game under way, flag 4 says that
    // its host allows watching, and no watchers means that there is room for one.
    list.games[0].status = 3;
    list.games[0].joinReason = 3;
    list.games[0].flags = 4;
    list.games[0].watchers = 0;
    Font *font = Font_Load("data/fonts/b_times new roman (100)", UI_GetPixelFormat());
    const int tw = font ? Font_TextWidth(font, "Watch") : 36;
    Font_Free(font);
    // The label's place depends on the width of its text, so the press is worked out from the same
    // font. With the fallback width of 36 the sum gives x = 342.
    const int watchX = 40 + 380 - tw - 44 + 2;
    SelectGame_PressList(watchX, 122);
    // Unlike a press elsewhere in the row, one on the label both selects the row and asks to
    // watch, without a second press.
    EXPECT_EQ(SelectGame_Selected(), 0);
    EXPECT_STREQ(SelectGame_StatusText(), "Joining the game to watch it.");
    ASSERT_TRUE(Until([this] { return Sent(MSG_JOIN).size() == 1; }));
    RelayJoin join;
    const RelayBytes f = Sent(MSG_JOIN)[0];
    // The decoder takes the message body alone, so the three bytes in front of it, the first of
    // which is the message type, are skipped. The other decodes in these tests do the same.
    ASSERT_TRUE(RelayCodec_DecodeJoin(RelayBytes(f.begin() + 3, f.end()), &join));
    EXPECT_EQ(join.watch, 1);
}

TEST_F(SelectGame, ALongNameEndsInDotsAndFits)
{
    ASSERT_EQ(Open(SCREEN_SELECT_GAME), 0);
    GameListEntry g{};
    strcpy(g.gameName, "A very long game name that runs on");
    char text[128];
    SelectGame_RowText(&g, text, sizeof text);
    Font *font = Font_Load("data/fonts/b_times new roman (100)", UI_GetPixelFormat());
    ASSERT_NE(font, nullptr);
    const std::string t = text;
    // The lengths below subtract 3 from an unsigned size, so a shorter text has to stop the test
    // here, before the subtraction wraps round.
    ASSERT_GE(t.size(), 4u);
    EXPECT_EQ(t.substr(t.size() - 3), "...");
    EXPECT_LE(Font_TextWidth(font, text), 150);
    // One more character would not fit.
    std::string longer = t.substr(0, t.size() - 3) + g.gameName[t.size() - 3] + "...";
    // This proves the cut is as late as possible. The text without its dots is t.size() - 3
    // characters of the name, which is also the index of the first one dropped: with 20 kept, the
    // text has 23 and gameName[20] is put back before the dots.
    EXPECT_GT(Font_TextWidth(font, longer.c_str()), 150);
    strcpy(g.gameName, "");
    SelectGame_RowText(&g, text, sizeof text);
    EXPECT_STREQ(text, "(no name)");
    Font_Free(font);
}

TEST_F(SelectGame, RefusedAutoJoinForAMissingNameKeepsTheCode)
{
    // The relay takes no joins here; its refusal is sent by hand.
    RelayFaults faults;
    faults.ignoreJoins = true;
    // The faults must be in place before the screen connects, because the join by code goes out on
    // its own once the connection stands.
    Relay_SetNextFaults(relay, faults);
    SelectGame_SetJoinCode("QQ12ZZ");
    Connect();
    ASSERT_TRUE(Until([this] { return Sent(MSG_JOIN).size() == 1; }));
    // The number of connections so far serves as the number of the newest one, so the notice goes
    // to the screen that has just connected. The other notices sent by hand are addressed in the
    // same way.
    Relay_SendFrame(relay, Relay_Connections(relay), RelayCodec_Notice(23, 0, "You must enter your name."));
    ASSERT_TRUE(Until([] { return std::string(SelectGame_StatusText()) == "You must enter your name."; }));
    EXPECT_STREQ(SelectGame_GetJoinCode(), "QQ12ZZ");
    SelectGame_HandleClick("Name");
    EXPECT_TRUE(SelectGame_EditingName());
    strcpy(app.text, "Mara");
    app.textLen = 4;
    Frame();
    app.enterPressed = 1;
    Frame();
    EXPECT_STREQ(SelectGame_PlayerName(), "Mara");
    EXPECT_EQ(g_settings["PlayerName"], "Mara");
    // The reconnect says hello with the name and asks to join again.
    ASSERT_TRUE(Until([&] {
        // The two joins go out on different connections, so they are counted over the relay's
        // whole log. The code is compared too, so that only joins by the kept code count.
        int n = 0;
        for (const RelayLogEntry &e : Relay_Log(relay)) {
            RelayJoin j;
            if (!e.frame.empty() && e.frame[0] == MSG_JOIN &&
                RelayCodec_DecodeJoin(RelayBytes(e.frame.begin() + 3, e.frame.end()), &j) && j.code == "QQ12ZZ")
                ++n;
        }
        return n == 2;
    }));
    EXPECT_EQ(Relay_Connections(relay), 2);
}

TEST_F(SelectGame, AnotherRefusalDropsTheCodeAndAsksForTheList)
{
    SelectGame_SetJoinCode("NOSUCH");
    Connect();
    ASSERT_TRUE(Until([] { return SelectGame_GetJoinCode()[0] == '\0'; }));
    const std::string refusal = SelectGame_StatusText();
    // The relay's refusal may come with or without a text of its own; the screen shows that text,
    // or its general sentence when there is none, and both are accepted.
    EXPECT_TRUE(refusal == "The server said no." || refusal == Match_GetSession()->notice.text) << refusal;
    EXPECT_EQ(Match_GetSession()->notice.reason, 22);
    ASSERT_TRUE(Until([this] { return Sent(MSG_GAME_LIST_REQUEST).size() == 1; }));
    // The empty list does not overwrite the held refusal.
    Settle(20);
    EXPECT_EQ(SelectGame_StatusText(), refusal);
}

class SelectGameNoMaps : public LobbyTest {
protected:
    bool WithMaps() override { return false; }
};

TEST_F(SelectGameNoMaps, HostingWithoutMapsSendsNothing)
{
    Connect();
    ASSERT_TRUE(Until([] { return std::string(SelectGame_StatusText()) == "No games yet. Host one."; }));
    SelectGame_HandleClick("HostGame");
    EXPECT_STREQ(SelectGame_StatusText(), "No maps installed to host a game on.");
    // Some frames are run before looking, since a message sent by mistake would need time to reach
    // the relay.
    Settle(10);
    EXPECT_TRUE(Sent(MSG_CREATE_GAME).empty());
}

TEST_F(SelectGame, HostSendsTheFirstMapAndTheStoredRules)
{
    g_ints["Netgame_GameOptions.LosOn"] = 1;
    g_ints["Netgame_GameOptions.MappingOn"] = 0;
    g_ints["Netgame_GameOptions.FavoriteUnitsPerPlayer"] = 900;
    // A remembered map that is not installed must not stop the hosting: the first map of the list
    // is taken in its place.
    g_settings["LobbyMap"] = "a map no longer installed";
    Connect();
    // This name is stored only after the screen has connected, so it comes too late for the game
    // made here, which is still called "Player's game".
    g_settings["PlayerName"] = "Ivo";
    SelectGame_HandleClick("HostGame");
    EXPECT_STREQ(SelectGame_StatusText(), "Making a game.");
    ASSERT_TRUE(Until([this] { return Sent(MSG_CREATE_GAME).size() == 1; }));
    RelayCreate create;
    const RelayBytes f = Sent(MSG_CREATE_GAME)[0];
    ASSERT_TRUE(RelayCodec_DecodeCreate(RelayBytes(f.begin() + 3, f.end()), &create));
    EXPECT_EQ(create.gameName, "Player's game");
    EXPECT_EQ(create.mapName, "cinder ring");  // the first by name, as the file system lists it
    EXPECT_EQ(create.optionBits, uint32_t(OPT_LINE_OF_SIGHT | OPT_MAPPING | OPT_MAP_SCRIPT));
    EXPECT_EQ(create.unitLimit, 900);
    uint8_t fp[32];
    ASSERT_EQ(MapFingerprint_Compute("cinder ring", fp), 0);
    EXPECT_EQ(memcmp(fp, create.mapFingerprint, 32), 0);
    ASSERT_TRUE(Until([this] { return screen == SCREEN_MULTIPLAYER; }));
}

// A player who types a new name and hosts at once (without Enter) makes the
// room under that name: the others' list names the host as the room does,
// not as the hello before the rename did.
TEST_F(SelectGame, TheListNamesTheHostAsTheRoomDoes)
{
    Connect();
    ASSERT_TRUE(Until([] { return std::string(SelectGame_StatusText()) == "No games yet. Host one."; }));
    SelectGame_HandleClick("Name");
    strcpy(app.text, "Anna");
    app.textLen = 4;
    Frame();
    SelectGame_HandleClick("HostGame");
    // The screen is tested first, so Room() is read only once the room is open.
    ASSERT_TRUE(Until([this] { return screen == SCREEN_MULTIPLAYER && Room().slots[0].name == std::string("Anna"); }));
    EXPECT_STREQ(Room().gameName, "Anna's game");
    Peer joiner;
    joiner.Hello(Relay_Port(relay), "Bo");
    peers.push_back(&joiner);
    // The list is asked for by a separate client and decoded from the relay's own answer, so the
    // check covers what other players receive and not what the host's screen believes.
    joiner.Send(MatchMsg_EncodeGameListRequest(joiner.buf, sizeof joiner.buf));
    const RelayBytes f = RelayClient_Expect(&joiner.c, MSG_GAME_LIST);
    static GameListRecord list;
    ASSERT_FALSE(f.empty());
    ASSERT_EQ(MatchMsg_DecodeGameList(&list, f.data() + 3, f.size() - 3), 0);
    ASSERT_EQ(list.count, 1);
    EXPECT_STREQ(list.games[0].gameName, "Anna's game");
    EXPECT_STREQ(list.games[0].hostName, "Anna");
}

// The map chosen in the last room is kept: the next game is made on it.
TEST_F(SelectGame, HostSendsTheMapLastChosen)
{
    g_settings["LobbyMap"] = "Mirrow Fen";
    Connect();
    SelectGame_HandleClick("HostGame");
    ASSERT_TRUE(Until([this] { return Sent(MSG_CREATE_GAME).size() == 1; }));
    RelayCreate create;
    const RelayBytes f = Sent(MSG_CREATE_GAME)[0];
    ASSERT_TRUE(RelayCodec_DecodeCreate(RelayBytes(f.begin() + 3, f.end()), &create));
    // The stored name is matched without regard to case, and what is sent is the name as the map
    // is installed, in lower case here.
    EXPECT_EQ(create.mapName, "mirrow fen");
}

TEST_F(SelectGame, NoticesAndTheGameInfoTable)
{
    Connect();
    // A mismatch notice names the differing part when its detail is one the screen knows, such as
    // 2 for the features, and leaves the part out for the unknown 9. A notice's own text is shown
    // without its control characters, and an empty one gives the general sentence.
    struct Notice {
        uint8_t reason, detail;
        const char *text, *shown;
    } notices[] = {
        {16, 2, "", "Your game data does not match that game: the features differ. One of you has a mod or another release."},
        {16, 9, "", "Your game data does not match that game. One of you has a mod or another release."},
        {30, 0, "Gone\x01 away", "Gone away"},
        {31, 0, "", "The server said no."},
    };
    for (const Notice &n : notices) {
        Relay_SendFrame(relay, Relay_Connections(relay), RelayCodec_Notice(n.reason, n.detail, n.text));
        EXPECT_TRUE(Until([&] { return std::string(SelectGame_StatusText()) == n.shown; })) << n.shown;
    }

    GameListEntry game{}, other{};
    // A hex escape takes in every hex digit that follows it. It ends here because w is not one; a
    // name going on with a letter from a to f would change the character.
    strcpy(game.gameName, "Fen\x02war");
    game.players = 2;
    game.seats = 8;
    other.status = 1;  // locked and full: selecting it leaves the status as it is
    other.joinReason = 5;
    // Where a game has no advice the status line is left alone, which the last two rows show by
    // still expecting "unchanged". The reason outranks the flags: with reason 8 the version text
    // appears although flag 4 allows watching. An unknown status such as 9 gives an empty text.
    struct Info {
        uint8_t status, reason;
        uint32_t flags, bits;
        const char *statusText, *advice;
    } infos[] = {
        {0, 0, 0, OPT_REMASTERED, "Open", "That game plays the remastered battlefield rules."},
        {3, 0, 0, 0, "Drop in", "That game is under way. Join takes over a computer's seat."},
        {3, 3, 4, 0, "Playing", "That game is under way. Join watches it."},
        {3, 3, 0, 0, "Playing", "That game is under way and its host does not allow watching."},
        {3, 8, 4, 0, "Playing",
         "That game is on another version of Quorvane. Reload the page or update the game, and have the host do the "
         "same, to watch it."},
        {2, 5, 0, 0, "Loading", "unchanged"},
        {9, 5, 0, 0, "", "unchanged"},
    };
    for (const Info &i : infos) {
        GameListRecord &list = Match_GetSession()->gameList;
        list = GameListRecord{};
        list.count = 2;
        list.games[0] = game;
        list.games[0].status = i.status;
        list.games[0].joinReason = i.reason;
        list.games[0].flags = i.flags;
        list.games[0].optionBits = i.bits;
        list.games[1] = other;
        // The notice puts a known text in the status line, so that advice left over from the round
        // before cannot pass for this round's.
        Relay_SendFrame(relay, Relay_Connections(relay), RelayCodec_Notice(31, 0, "unchanged"));
        ASSERT_TRUE(Until([] { return std::string(SelectGame_StatusText()) == "unchanged"; }));
        // A press on the row already selected joins its game. Row 1 is therefore selected first,
        // unless it is already, so that the press on row 0 is a first press again; after each
        // round row 0 is the selected one.
        if (SelectGame_Selected() != 1) SelectGame_PressList(60, 138);
        SelectGame_PressList(60, 122);  // selects game 0 and fills the panel
        EXPECT_EQ(SelectGame_Selected(), 0);
        EXPECT_STREQ(SelectGame_InfoText("GameStatus"), i.statusText);
        EXPECT_STREQ(SelectGame_InfoText("Game"), "Fenwar");
        EXPECT_STREQ(SelectGame_InfoText("NumPlayers"), "2/8");
        EXPECT_STREQ(SelectGame_StatusText(), i.advice) << int(i.status) << " " << int(i.reason);
    }
}

// A relay game on a mod set this player lacks: listed with its label and
// the set's advice; Join looks it up in the relay's registry, Join again
// fetches and installs it, and the code is kept for the next start.
class SelectGameMods : public LobbyTest {
protected:
    RelayOptions Options() override
    {
        std::string err;
        // An ASSERT would not compile here, as googletest's fatal checks return without a value
        // and this method returns the options.
        EXPECT_EQ(KitMod_WriteRegistry(fixtures.path(), &err), 0) << err;
        RelayOptions o;
        o.modsFolder = fixtures.path();
        return o;
    }
    // This stands in for the writer that saves the settings, so the test can read the set and the
    // join code back from g_settings.
    static void Written(const char *modSet, const char *joinCode)
    {
        g_settings["ModSet"] = modSet;
        g_settings["JoinAfterRestart"] = joinCode;
    }
    // The relay's registry and the player's game folder are kept apart, so a file found in gameDir
    // can only have come there through the fetch and the install.
    TempDir fixtures, gameDir;
};

TEST_F(SelectGameMods, JoinTwiceFetchesAndInstallsTheSet)
{
    ModSets_SetGameDir(gameDir.path().c_str());
    ModRegistry_SetSettingsWriter(Written);
    Peer host;
    // The host's hello names a set the player does not have, and that difference is what gives its
    // game join reason 16 in the player's list.
    host.Hello(Relay_Port(relay), "Modder", "Fine Pack", "1.0", 0xc0ffee01u);
    peers.push_back(&host);
    uint8_t fp[32];
    ASSERT_EQ(MapFingerprint_Compute("mirrow fen", fp), 0);
    host.Create("Modded", "mirrow fen", fp);
    RoomStateRecord room{};
    ASSERT_TRUE(host.Room(&room));
    Connect();
    ASSERT_TRUE(Until([] { return Match_GetSession()->gameList.count == 1; }));
    const GameListEntry &g = Match_GetSession()->gameList.games[0];
    EXPECT_EQ(g.joinReason, 16);
    char row[128];
    SelectGame_RowText(&g, row, sizeof row);
    EXPECT_EQ(std::string(row).rfind("Modded (Fin", 0), 0u) << row;  // the label, cut to fit
    SelectGame_PressList(60, 122);
    char advice[192];
    ModSets_JoinAdvice("Fine Pack", "1.0", 0xc0ffee01u, advice, sizeof advice);
    EXPECT_STREQ(SelectGame_StatusText(), advice);
    SelectGame_HandleClick("Join");
    ASSERT_TRUE(Until([] { return ModRegistry_JoinFetchState() == MODFETCH_OFFERED; }));
    // The fetch state and the status line are waited for one after the other, since the text
    // follows the state and may come some frames later. The second Join counts as consent only
    // once the offer has been made.
    ASSERT_TRUE(Until([] { return std::string(SelectGame_StatusText()).find("Press Join again") != std::string::npos; }));
    SelectGame_HandleClick("Join");
    ASSERT_TRUE(Until([] { return ModRegistry_JoinFetchState() == MODFETCH_INSTALLED; }));
    Settle(3);
    EXPECT_STREQ(SelectGame_StatusText(),
                 "Fine Pack 1.0 is installed and checked. Restart Quorvane and it joins the game with it.");
    EXPECT_TRUE(gameDir.Exists("Mods/Fine Pack/fine.qar"));
    EXPECT_EQ(g_settings["JoinAfterRestart"], room.gameCode);
    EXPECT_EQ(g_settings["ModSet"], "fine-pack");
    // The writer and the game folder are set for the whole process, so both are put back before
    // the temporary folder goes away with the fixture.
    ModRegistry_SetSettingsWriter(nullptr);
    ModSets_SetGameDir(nullptr);
}

TEST(SelectGameAdvice, WatchAdviceByReason)
{
    GameListEntry g{};
    g.status = 3;
    struct Case {
        uint8_t reason, watchers;
        uint32_t flags;
        const char *advice;
        // Advice and watchable always go together here: the text is empty exactly when the game
        // can be watched. Being under way (reason 3) is no bar, the eighth watcher fills the game
        // (7 passes, 8 does not), and a version difference refuses even where flag 4 allows
        // watching.
        int watchable;
    } cases[] = {
        {0, 0, 4, "", 1},
        {3, 7, 4, "", 1},
        {3, 8, 4, "That game has as many watchers as it takes.", 0},
        {0, 0, 0, "That game is under way and its host does not allow watching.", 0},
        {21, 0, 4,
         "That game is on another version of Quorvane. Reload the page or update the game, and have the host do the "
         "same, to watch it.",
         0},
    };
    for (const Case &c : cases) {
        g.joinReason = c.reason;
        g.watchers = c.watchers;
        g.flags = c.flags;
        char out[192];
        SelectGame_WatchAdvice(&g, out, sizeof out);
        EXPECT_STREQ(out, c.advice) << int(c.reason);
        EXPECT_EQ(SelectGame_IsWatchable(&g), c.watchable) << int(c.reason);
    }
}

}  // namespace

// The relay gives a returning player its seat back as soon as it knows the
// device (the setup of the match under way, flag bit 0); a join by code that
// crossed it is refused as the match is under way. The refusal is no news:
// the rejoin goes on, nothing is left and no "The server said no." shows.
TEST_F(SelectGame, AJoinRefusalThatCrossesTheSeatGivenBackIsNoNews)
{
    Connect();
    ASSERT_TRUE(Until([] { return std::string(SelectGame_StatusText()) == "No games yet. Host one."; }));
    RelayMatchSetup setup;
    setup.matchId = 7;
    setup.seed = 11;
    setup.ownSlot = 1;
    setup.ticksPerTurn = 3;
    setup.flags = 1;
    setup.mapName = "Twin Rivers";
    setup.slots[0] = {1, 0, 0, 1, "Hoster"};
    setup.slots[1] = {1, 1, 1, 2, "Mara"};
    Relay_SendFrame(relay, Relay_Connections(relay), RelayCodec_MatchSetup(setup));
    const std::string catchingUp = "Joining the game under way...";
    // The refusal may be sent only once the screen has taken in the setup, or the two would not
    // cross in the order this test is about.
    ASSERT_TRUE(Until([&] { return SelectGame_StatusText() == catchingUp; })) << SelectGame_StatusText();
    Relay_SendFrame(relay, Relay_Connections(relay), RelayCodec_Notice(3, 0, ""));
    // Nothing is expected to change, so there is nothing to wait for; the frames run here give a
    // wrong reaction the time to show.
    Settle();
    EXPECT_EQ(SelectGame_StatusText(), catchingUp);
    EXPECT_TRUE(Sent(MSG_LEAVE).empty()) << "the seat given back is kept";
    ASSERT_NE(Match_GetSession(), nullptr);
    EXPECT_EQ(Match_GetSession()->state, MATCH_SESSION_LOADING);
}
