/*
 * Runs the screen where a player picks a server, sees its games and joins, watches or hosts one.
 * SelectGame_Init loads the dialog and starts connecting; after that each SelectGame_Frame polls
 * the network, acts on its events, reads keys and mouse, and draws. Handlers do not switch screens
 * themselves: they write s.next, and Frame returns it. Everything that lasts one visit sits in s,
 * which Init and SelectGame_Close wipe, while the join code, last address and held status are
 * separate statics that outlive it. The game list is read from the match session whenever it is
 * needed, so nothing here keeps a copy.
 */
#include "screens/select_game.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/platform.h"
#include "core/mem.h"
#include "core/text.h"
#include "data/canvas.h"
#include "data/font.h"
#include "gui/dialog.h"
#include "gui/pointer.h"
#include "gui/runtime.h"
#include "ingame/report.h"
#include "net/fingerprint.h"
#include "net/mapfp.h"
#include "net/match.h"
#include "net/modfetch.h"
#include "net/modsets.h"
#include "screens/battle_setup.h"
#include "screens/lobby_links.h"
#include "world/lineup.h"
#include "world/maplist.h"

namespace {

constexpr const char *kGui = "data/guis/selectgame.gui";
constexpr const char *kListFont = "data/fonts/b_times new roman (100)";
constexpr const char *kStatusFont = "data/fonts/b_times new roman (100b)";
constexpr const char *kOptionsSection = "Netgame_GameOptions";
// Retries go on for 150 seconds after the screen opens, each one 3 seconds after the failure
// before it is noticed.
constexpr uint64_t kRejoinWindowMs = 150000, kReconnectMs = 3000;
// Width SelectGame_RowText cuts a row to. DrawList starts that text 4 pixels in and the host name
// 158 pixels in, so the text ends at 154 at most and a gap of 4 stays between the columns.
constexpr int kRowTextWidth = 150;

constexpr const char *kTypeAddress = "Type the address of a server to join.";
constexpr const char *kNoServer = "No game server is running at this address. Type the address of one to join it.";
constexpr const char *kChooseFirst = "Choose a game first.";
constexpr const char *kLookingForGames = "Looking for games.";
constexpr const char *kOtherVersionWatch =
    "That game is on another version of Quorvane. Reload the page or update the game, and have the host do the "
    "same, to watch it.";
constexpr const char *kOtherVersionJoin =
    "That game is on another version of Quorvane. Everyone needs the same one: reload the page or update the game, "
    "and have the host do the same.";

// One visit's state. It is wiped by assigning a fresh value, so zero has to be a good starting
// value for each member, or Init has to set it, as it does for selected, next and the widget
// indexes.
struct SelectGameState {
    int initialised, dialogLoaded;
    GUIDialog dialog;
    GUIRuntime *runtime;
    Font *listFont, *statusFont;
    // Indexes into the runtime's widgets, -1 for one the dialog lacks. Widget turns -1 into null,
    // which the callers test.
    int wList, wSlider, wThumb, wInc, wDec;
    // scroll is the index of the game on the top row; selected is an index into the list, -1 for
    // none.
    int32_t scroll, selected;
    char address[96];
    char status[192];
    char name[16];
    int editAddress, editName;
    // Both are times on the Lobby_NowMs clock. A reconnectAt of 0 means no retry is planned.
    uint64_t rejoinDeadline, reconnectAt;
    // prevCount is the size of the last list; the others hold last frame's key state so that Frame
    // can act on the press and not on the hold.
    uint8_t prevCount, prevEnter, prevEscape, prevBackspace;
    // grab is how far below the thumb's top edge the pointer took hold of it.
    int dragging, grab;
    // SCREEN_SELECT_GAME here means stay; another value makes Frame leave.
    ScreenId next;
    // messageHeld protects a message from the routine status lines until the next game list
    // arrives. catchUp marks a match setup that has come but whose battle waits for the go.
    int nameChanged, firstConnect, failureShown, listRequested, messageHeld, catchUp;
    uint32_t setupsSeen;  // the connection's match setups acted on
    char advice[192];
    char ping[64];
    AppContext *app;
};

SelectGameState s;
// Six characters and the terminator. It lies outside s because Init wipes s, and the code has to
// last until the server's welcome.
char s_joinCode[7];
int s_watch;
// The address outlives the screen: the battle room reads it for the invite.
char s_lastAddress[96];
// Why the battle room sent the player back, for the next entry.
char s_heldStatus[192];

void SetStatus(const char *text) { Text_Copy(s.status, sizeof s.status, text ? text : ""); }

// Null without a session. The pointer leads into the session, so ask again after anything that may
// end or replace it.
const GameListRecord *List()
{
    const MatchSession *session = Match_GetSession();
    return session ? &session->gameList : nullptr;
}

// The count comes from the received record, so it is capped at the size of the array it indexes.
int GameCount()
{
    const GameListRecord *list = List();
    return list ? std::min<int>(list->count, MATCHMSG_MAX_GAMES) : 0;
}

// The bounds check for the whole screen: a selection or row past the end, or -1, gives null.
const GameListEntry *Game(int index)
{
    return index >= 0 && index < GameCount() ? &List()->games[index] : nullptr;
}

GUIWidget *Widget(int index) { return index >= 0 && s.runtime ? GUIRuntime_GetWidget(s.runtime, index) : nullptr; }

// The last widget of that name wins, as the dialog's author lays them out.
int FindLast(const char *name)
{
    int found = -1;
    const int n = s.runtime ? GUIRuntime_WidgetCount(s.runtime) : 0;
    for (int i = 0; i < n; ++i)
        if (Text_EqualNoCase(GUIRuntime_GetWidget(s.runtime, i)->name, name)) found = i;
    return found;
}

GUIRect ListRect()
{
    const GUIWidget *w = Widget(s.wList);
    GUIRect r = w ? GUIRect{w->x, w->y, w->w, w->h} : GUIRect{40, 120, 380, 200};
    const GUIWidget *track = Widget(s.wSlider);
    // The rows stop at the slider's left edge, which keeps the right-aligned figure and the Watch
    // label from being drawn under it.
    if (track && track->x > r.x) r.w = track->x - r.x;
    return r;
}

// The answer is above zero even if the template is missing or has no height, because VisibleRows
// and SelectGame_PressList divide by it.
int RowHeight()
{
    const GUIWidget *t = s.runtime ? GUIRuntime_FindWidget(s.runtime, "GameInfoTemplate") : nullptr;
    return t && t->h > 0 ? t->h : 16;
}

int VisibleRows() { return std::max(1, ListRect().h / RowHeight()); }
int MaxScroll() { return std::max(0, GameCount() - VisibleRows()); }
// With 10 games and 6 visible rows scroll stays within 0 to 4; when all the games fit it is 0.
void ClampScroll() { s.scroll = std::clamp(s.scroll, 0, MaxScroll()); }

// Shared by drawing and hit testing, so the label and its clickable area stay together. The box
// ends 36 pixels before the list's right edge: tw + 44 back from the edge, then tw + 8 wide. That
// strip is left for the figure.
GUIRect WatchRect(int row)
{
    const GUIRect list = ListRect();
    const int tw = s.listFont ? Font_TextWidth(s.listFont, "Watch") : 36;
    return {list.x + list.w - tw - 44, list.y + row * RowHeight(), tw + 8, RowHeight()};
}

bool Inside(const GUIRect &r, int x, int y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

void SetField(const char *widget, const char *text)
{
    char plain[256];
    Lobby_PlainText(plain, sizeof plain, text);
    if (s.runtime) GUIRuntime_SetTextByName(s.runtime, widget, plain);
}

void ModAdvice(const GameListEntry *g, char *out, size_t size)
{
    ModSets_JoinAdvice(g->modSetName, g->modSetVersion, g->modSetFingerprint, out, size);
}

// Status 3 is the one ShowGameInfo labels "Playing".
bool UnderWay(const GameListEntry *g) { return g->status == 3; }

// Fills the info fields for the selected game, or blanks them when there is none, and then may
// replace the status line with advice about that game. A caller with its own message to show must
// set it after this call.
void ShowGameInfo()
{
    static const char *const kFields[] = {"Game",    "Host",      "MapName",    "MonarchDeath",   "LOS",
                                          "Mapping", "NumPlayers", "GameStatus", "ScriptedStatus", "Pyrran"};
    const GameListEntry *g = Game(s.selected);
    if (!g) {
        for (const char *f : kFields) SetField(f, "");
        return;
    }
    SetField("Game", g->gameName);
    SetField("Host", g->hostName);
    SetField("MapName", g->mapName);
    SetField("MonarchDeath", g->optionBits & OPT_MONARCH_DEATH ? "Expendable" : "Fatal");
    SetField("LOS", g->optionBits & OPT_LINE_OF_SIGHT ? "Yes" : "No");
    SetField("Mapping", g->optionBits & OPT_MAPPING ? "Yes" : "No");
    char text[192];
    Text_Format(text, sizeof text, "%u/%u", unsigned(g->players), unsigned(g->seats));
    SetField("NumPlayers", text);
    static const char *const kStatus[] = {"Open", "Locked", "Loading", "Playing", "Ended"};
    const char *status = g->status < 5 ? kStatus[g->status] : "";
    // A running game that still accepts a join has a computer's seat to hand over, so it does not
    // read as plain "Playing".
    if (g->status == 3 && g->joinReason == 0) status = "Drop in";
    SetField("GameStatus", status);
    SetField("ScriptedStatus", "No");
    SetField("Pyrran", g->flags & 8 ? "Yes" : "No");

    // The order matters: a mod mismatch is explained before the game's progress is looked at, and
    // the last two branches are reached only by games not under way. If no branch fits, the status
    // stays as it was.
    if (g->joinReason == 16) {
        ModAdvice(g, text, sizeof text);
        SetStatus(text);
    } else if (UnderWay(g) && g->joinReason == 0) {
        SetStatus("That game is under way. Join takes over a computer's seat.");
    } else if (UnderWay(g)) {
        // Empty advice means nothing stands in the way of watching.
        SelectGame_WatchAdvice(g, text, sizeof text);
        SetStatus(text[0] ? text : "That game is under way. Join watches it.");
    } else if (g->joinReason == 0 && !ModSets_IsVanilla()) {
        char label[64];
        ModSets_FormatLabel(g->modSetName, g->modSetVersion, label, sizeof label);
        char plain[64];
        Lobby_PlainText(plain, sizeof plain, label[0] ? label : ModSets_GetCurrentLabel());
        Text_Format(text, sizeof text, "That game plays %s, the same as you.", plain);
        SetStatus(text);
    } else if (g->joinReason == 0 && (g->optionBits & OPT_REMASTERED)) {
        SetStatus("That game plays the remastered battlefield rules.");
    }
}

void HoldListRequest()
{
    if (!s.messageHeld) SetStatus(kLookingForGames);
}

// listRequested tells OnGameList that the "Looking for games." line is waiting to be cleared.
// Without a session, or if the request fails, nothing changes.
void RequestList()
{
    MatchSession *session = Match_GetSession();
    if (session && MatchSession_RequestGameList(session) == 0) {
        s.listRequested = 1;
        HoldListRequest();
    }
}

// Starts a connection to s.address under the player's name. The catch-up flag and the count of
// setups belong to the previous connection, so both start again. An immediate failure shows its
// text here; a later one is noticed by Frame.
void Connect()
{
    if (!s.address[0]) {
        SetStatus(kTypeAddress);
        return;
    }
    s.catchUp = 0;
    s.setupsSeen = 0;
    if (Match_Connect(s.address, s.name[0] ? s.name : "Player") != 0) SetStatus(Match_GetErrorText());
    else SetStatus("Connecting.");
}

void StopTextEntry()
{
    s.editAddress = s.editName = 0;
    SDL_StopTextInput();
}

void ClearRejoin()
{
    Lobby_SetSetting("RejoinMatch", "");
    Lobby_SaveSettings();
}

// A game is named either by id with an empty code, as the list does, or by code with id 0, as the
// welcome event does. Answers 0 when the request was sent and -1 without a session.
int SendJoin(uint32_t gameId, const char *code, int watch)
{
    MatchSession *session = Match_GetSession();
    if (!session) return -1;
    JoinRequest join{};
    join.gameId = gameId;
    Text_Copy(join.gameCode, sizeof join.gameCode, code ? code : "");
    join.watch = uint8_t(watch ? 1 : 0);
    return MatchSession_SendJoin(session, &join);
}

// The game must be under way and SelectGame_WatchAdvice must have no objection; otherwise the
// status says why and nothing is sent.
void Watch(int index)
{
    const GameListEntry *g = Game(index);
    if (!Match_GetSession() || !g) {
        SetStatus(kChooseFirst);
        return;
    }
    if (!UnderWay(g)) {
        SetStatus("Only a game under way can be watched.");
        return;
    }
    char advice[192];
    SelectGame_WatchAdvice(g, advice, sizeof advice);
    if (advice[0]) SetStatus(advice);
    else SetStatus(SendJoin(g->gameId, "", 1) == 0 ? "Joining the game to watch it." : "Could not ask to watch that game.");
}

void Join()
{
    const GameListEntry *g = Game(s.selected);
    if (!g) {
        SetStatus(kChooseFirst);
        return;
    }
    // A running game the player cannot enter is handed to Watch, mod mismatches included. From
    // here on, a game under way has joinReason 0 and joining it takes over a seat.
    if (UnderWay(g) && g->joinReason != 0) {
        Watch(s.selected);
        return;
    }
    switch (g->joinReason) {
    case 0:
        if (SendJoin(g->gameId, "", 0) != 0) SetStatus("Could not ask to join that game.");
        else SetStatus(UnderWay(g) ? "Joining the game under way..." : "Joining.");
        break;
    case 16: {
        // When the fetch is taken up, its progress text is shown now if it changed, and Frame
        // shows later changes. When it is not, the player gets the written advice instead.
        if (ModRegistry_JoinFetch(s.address, g->gameCode, g->modSetName, g->modSetVersion, g->modSetFingerprint)) {
            if (ModRegistry_JoinFetchChanged()) SetStatus(ModRegistry_JoinFetchText());
        } else {
            char text[192];
            ModAdvice(g, text, sizeof text);
            SetStatus(text);
        }
        break;
    }
    case 5: SetStatus("That game is full."); break;
    case 8:
    case 21:
    case 24: SetStatus(kOtherVersionJoin); break;
    default: SetStatus(MatchMsg_ReasonText(g->joinReason)); break;
    }
}

// Exactly one of the two flags is set, so typed text has a single place to go.
void StartEditing(int address)
{
    s.editAddress = address;
    s.editName = !address;
    SDL_StartTextInput();
    SetStatus(address ? "Type an address, then press Enter." : "Type the name other players will see.");
}

// Saves an edited name and passes it on. With a seat in a room it goes out as a room action;
// connected without one, the screen connects again, because the name is handed over in
// Match_Connect. The flag is cleared first, so a second call does nothing until the name is edited
// again.
void CommitName()
{
    if (!s.nameChanged) return;
    s.nameChanged = 0;
    Lobby_SetSetting("PlayerName", s.name);
    Lobby_SaveSettings();
    MatchSession *session = Match_GetSession();
    if (session && session->ownSlot != MATCH_NO_SLOT) {
        RoomActionRecord action{};
        action.action = 4;
        Text_Copy(action.text, sizeof action.text, s.name[0] ? s.name : "Player");
        MatchSession_SendRoomAction(session, &action);
    } else if (Match_GetConnectState() == MATCH_CONNECT_CONNECTED && s.address[0]) {
        Connect();
    }
}

// Leaves the room the player is in, or asks for the list again in the lobby.
void StayOrLeave(MatchSession *session)
{
    if (!session) return;
    if (session->state == MATCH_SESSION_LOBBY) RequestList();
    else MatchSession_Leave(session);
}

// Builds the battle that OnMatchSetup put off. Both the go event and Frame's check of the session
// state lead here, and clearing catchUp first lets only one of them act.
void BeginCatchUp()
{
    if (!s.catchUp) return;
    s.catchUp = 0;
    if (Match_Rejoin(s.app) != 0) {
        SetStatus("That game could not be built here.");
        ClearRejoin();
        MatchSession_Leave(Match_GetSession());
        return;
    }
    s.next = SCREEN_LOADING;
}

// Acts on a match setup for a player returning to a seat, one dropping in, or a watcher. Slots
// below 8 are players. A player with a stored RejoinMatch counts as returning, so that setting
// must not be cleared before this runs.
void OnMatchSetup(MatchSession *session)
{
    const bool player = session->setup.ownSlot < 8;
    const bool rejoin = player && Lobby_GetSetting("RejoinMatch")[0];
    Report_SetMode("multiplayer", rejoin ? "rejoin" : player ? "dropin" : "watch");
    const char *text = rejoin ? "Rejoining your game..." : player ? "Joining the game under way..." : "Catching up with the game...";
    // This flag means the battle is not built yet: the setup is remembered through catchUp, and
    // BeginCatchUp builds it later.
    if (session->setup.flags & 1) {
        s.catchUp = 1;
        SetStatus(text);
        return;
    }
    if (Match_BuildBattle(s.app, &session->setup) != 0) {
        Report_Error("a multiplayer battle could not be built here");
        SetStatus(player ? "Your game could not be rebuilt here." : "That game could not be built here.");
        // The stored rejoin is dropped on failure; left in place, it would have Frame go on
        // reconnecting to a match that cannot be built here.
        ClearRejoin();
        MatchSession_Leave(session);
        return;
    }
    SetStatus(text);
    s.next = SCREEN_LOADING;
}

void OnNotice(MatchSession *session)
{
    const NoticeRecord &n = session->notice;
    // The relay gives a returning player its seat back as soon as it knows
    // the device token, so a join by code (the same --join again) can cross
    // it and be refused as the match is under way: the rejoin goes on.
    if (s.catchUp && n.reason == 3 && n.detail == 0) {
        s_joinCode[0] = '\0';
        s_watch = 0;
        return;
    }
    char text[192];
    if (n.reason == 16) {
        if (n.detail <= 4)
            Text_Format(text, sizeof text,
                        "Your game data does not match that game: the %s differ. One of you has a mod or another release.",
                        DataFingerprint_GroupName(n.detail));
        else
            Text_Copy(text, sizeof text, "Your game data does not match that game. One of you has a mod or another release.");
    } else if (n.text[0]) {
        Lobby_PlainText(text, sizeof text, n.text);
    } else {
        Text_Copy(text, sizeof text, "The server said no.");
    }
    SetStatus(text);
    // Keeps the refusal readable: the "Connected." and "Looking for games." lines and OnGameList's
    // own texts give way until a list has arrived.
    s.messageHeld = 1;
    if (s.catchUp) {
        s.catchUp = 0;
        ClearRejoin();
        StayOrLeave(session);
    }
    // The welcome event sends a join code instead of asking for the list. Once that join is
    // refused in the lobby the code is spent and the list is requested after all. Reason 23 leaves
    // the code in place.
    if (s_joinCode[0] && n.reason != 23 && session->state == MATCH_SESSION_LOBBY) {
        s_joinCode[0] = '\0';
        s_watch = 0;
        RequestList();
    }
}

// Takes in a newly arrived list. A list also ends any rejoin still stored, so a later lost
// connection no longer triggers the retries in Frame.
void OnGameList(MatchSession *session)
{
    if (Lobby_GetSetting("RejoinMatch")[0]) ClearRejoin();
    const int count = GameCount();
    if (count > 0) {
        // An unasked refresh leaves the status alone; it is cleared only if the player was waiting
        // for the list or the previous one was empty.
        if ((s.listRequested || s.prevCount == 0) && !s.messageHeld) SetStatus("");
        // The selection is an index and not a game id. With row 4 selected, a list of 3 games
        // drops the selection.
        if (s.selected >= count) s.selected = -1;
    } else if (!s.messageHeld) {
        SetStatus("No games yet. Host one.");
    }
    (void)session;
    // Cleared only after the tests above have used them; from here on routine lines may replace
    // the message.
    s.listRequested = s.messageHeld = 0;
    s.prevCount = uint8_t(count);
    ClampScroll();
    ShowGameInfo();
}

void HandleNetEvents()
{
    MatchSession *session = Match_GetSession();
    // A setup whose event a burst pushed out still starts the game.
    if (session && MatchSession_TakeSetup(session, &s.setupsSeen, 0)) OnMatchSetup(session);
    // Fetched again because handling the setup may have left the match.
    session = Match_GetSession();
    int32_t event;
    // Drains all waiting events in one frame. The session is looked up again after each, since a
    // handler may have left or replaced it.
    while (session && MatchSession_PopEvent(session, &event)) {
        switch (event) {
        case MATCH_EVENT_WELCOME:
            if (!s.messageHeld) SetStatus("Connected.");
            s.firstConnect = 0;
            // Asking for a list or sending a join here would disturb a seat that has just been
            // restored.
            if (session->state != MATCH_SESSION_LOBBY) {
                // Already given its seat back (the room state came with the welcome).
            } else if (s_joinCode[0]) {
                char text[64];
                if (SendJoin(0, s_joinCode, s_watch) != 0) Text_Copy(text, sizeof text, "Could not ask to join that game.");
                else Text_Format(text, sizeof text, s_watch ? "Joining game %s to watch it." : "Joining game %s.", s_joinCode);
                SetStatus(text);
            } else {
                RequestList();
            }
            break;
        case MATCH_EVENT_NOTICE: OnNotice(session); break;
        case MATCH_EVENT_GAME_LIST: OnGameList(session); break;
        case MATCH_EVENT_ROOM_STATE:
            // The join by code has succeeded, so the code is dropped; kept, it would be sent again
            // at the next welcome.
            s_joinCode[0] = '\0';
            s_watch = 0;
            // A room whose match is loading or running does not lead to the battle room; the setup
            // and go events take the player to the loading screen.
            if (session->state != MATCH_SESSION_LOADING && session->state != MATCH_SESSION_PLAYING &&
                session->room.phase != 3)
                s.next = SCREEN_MULTIPLAYER;
            break;
        case MATCH_EVENT_MATCH_SETUP:
            // Uses the same counter as the check before the loop, so a setup already acted on
            // there is not started a second time.
            if (MatchSession_TakeSetup(session, &s.setupsSeen, 1)) OnMatchSetup(session);
            break;
        case MATCH_EVENT_GO: BeginCatchUp(); break;
        case MATCH_EVENT_LOST:
            SetStatus("The connection closed.");
            s.catchUp = 0;
            break;
        default: break;
        }
        session = Match_GetSession();
    }
}

void ScrollBy(int rows)
{
    s.scroll += rows;
    ClampScroll();
}

void Select(int index)
{
    s.selected = index;
    ShowGameInfo();
}

// Follows the pointer while the button is down and turns the thumb's position into a scroll row.
// The drag starts only with a press inside the thumb, but then goes on wherever the pointer moves.
void DragThumb(int x, int y, int down, int pressed)
{
    GUIWidget *track = Widget(s.wSlider), *thumb = Widget(s.wThumb);
    if (!track || !thumb) return;
    if (!down) {
        s.dragging = 0;
        return;
    }
    GUIRect frame;
    if (GUIRuntime_GetFrameRect(s.runtime, s.wThumb, &frame) != 0) frame = {thumb->x, thumb->y, thumb->w, thumb->h};
    if (pressed && Inside(frame, x, y)) {
        s.dragging = 1;
        s.grab = y - thumb->y;
    }
    if (!s.dragging) return;
    const int travel = track->h - std::max(1, thumb->h);
    const int m = MaxScroll();
    if (travel > 0 && m > 0) {
        const int p = std::clamp(y - track->y - s.grab, 0, travel);
        // Adding half the travel rounds to the nearest row. With a travel of 100 and 7 scroll
        // steps, a thumb at 50 gives (350 + 50) / 100 = row 4.
        s.scroll = (m * p + travel / 2) / travel;
        ClampScroll();
        thumb->y = track->y + p;
    }
}

// The reverse of DragThumb: puts the thumb where scroll says, or at the top when all games fit.
// During a drag it does nothing, otherwise the thumb would jump from the pointer to the exact
// place of a row.
void PlaceThumb()
{
    GUIWidget *track = Widget(s.wSlider), *thumb = Widget(s.wThumb);
    if (!track || !thumb || s.dragging) return;
    const int m = MaxScroll();
    thumb->y = track->y + (m > 0 ? (track->h - thumb->h) * s.scroll / m : 0);
}

// ---- Drawing ----

void FillRect(SDL_Surface *canvas, const GUIRect &r, uint8_t red, uint8_t green, uint8_t blue)
{
    SDL_Rect rect{r.x, r.y, r.w, r.h};
    SDL_FillRect(canvas, &rect, SDL_MapRGB(canvas->format, red, green, blue));
}

// Every pixel of the row averaged with the row's colour: a game the player
// cannot join.
void DimRow(SDL_Surface *canvas, const GUIRect &r, uint8_t red, uint8_t green, uint8_t blue)
{
    if (SDL_LockSurface(canvas) != 0) return;
    // The loops are clipped to the canvas because they write pixels directly, without SDL's own
    // clipping.
    for (int y = std::max(0, r.y); y < std::min(canvas->h, r.y + r.h); ++y) {
        // Treats each pixel as 32 bits, so the canvas must have a four-byte format.
        uint32_t *row = (uint32_t *)((uint8_t *)canvas->pixels + size_t(y) * canvas->pitch);
        for (int x = std::max(0, r.x); x < std::min(canvas->w, r.x + r.w); ++x) {
            uint8_t pr, pg, pb, pa;
            SDL_GetRGBA(row[x], canvas->format, &pr, &pg, &pb, &pa);
            row[x] = SDL_MapRGBA(canvas->format, uint8_t((pr + red) / 2), uint8_t((pg + green) / 2),
                                 uint8_t((pb + blue) / 2), pa);
        }
    }
    SDL_UnlockSurface(canvas);
}

// Draws the visible rows from s.scroll on and stops at the first missing game, which leaves plain
// background below a short list.
void DrawList(SDL_Surface *canvas)
{
    const GUIRect list = ListRect();
    FillRect(canvas, list, 16, 12, 8);
    const int rh = RowHeight();
    for (int row = 0; row < VisibleRows(); ++row) {
        const int index = s.scroll + row;
        const GameListEntry *g = Game(index);
        if (!g) break;
        const GUIRect band{list.x, list.y + row * rh, list.w, rh};
        const bool selected = index == s.selected;
        if (selected) FillRect(canvas, band, 60, 50, 35);
        char text[128], plain[64];
        SelectGame_RowText(g, text, sizeof text);
        if (s.listFont) {
            Font_DrawText(s.listFont, canvas, list.x + 4, band.y + 2, text);
            Lobby_PlainText(plain, sizeof plain, g->hostName);
            Font_DrawText(s.listFont, canvas, list.x + 158, band.y + 2, plain);
            if (SelectGame_IsWatchable(g)) Font_DrawText(s.listFont, canvas, WatchRect(row).x + 4, band.y + 2, "Watch");
            // A figure of 0 is left out instead of being drawn as "0".
            if (g->figure) {
                Text_Format(plain, sizeof plain, "%u", unsigned(g->figure));
                Font_DrawText(s.listFont, canvas, list.x + list.w - 4 - Font_TextWidth(s.listFont, plain), band.y + 2, plain);
            }
        }
        // Done after the text, so that the text fades too. Averaging with the colour already
        // behind the row leaves the background as it is. Watchable games stay bright although they
        // cannot be joined.
        if (g->joinReason != 0 && !SelectGame_IsWatchable(g)) {
            if (selected) DimRow(canvas, band, 60, 50, 35);
            else DimRow(canvas, band, 16, 12, 8);
        }
    }
}

// Paints over what the dialog drew for the widget, then shows the text with a trailing "_" as the
// cursor while it is being edited.
void DrawField(SDL_Surface *canvas, const char *widget, const char *text, int editing)
{
    const GUIWidget *w = s.runtime ? GUIRuntime_FindWidget(s.runtime, widget) : nullptr;
    if (!w) return;
    FillRect(canvas, {w->x, w->y, w->w, w->h}, 16, 12, 8);
    char shown[128];
    Text_Format(shown, sizeof shown, "%s%s", text, editing ? "_" : "");
    if (s.listFont) Font_DrawText(s.listFont, canvas, w->x + 4, w->y + 3, shown);
}

void DrawStatus(SDL_Surface *canvas)
{
    const char *text = s.status;
    const MatchSession *session = Match_GetSession();
    // The ping appears only when there is no message to show and a ping has been measured.
    if (!text[0] && session && (session->state == MATCH_SESSION_LOBBY || session->state == MATCH_SESSION_ROOM) &&
        session->pingMs) {
        Text_Format(s.ping, sizeof s.ping, "Your ping to the server is %u ms.", unsigned(session->pingMs));
        text = s.ping;
    }
    const GUIWidget *w = s.runtime ? GUIRuntime_FindWidget(s.runtime, "HelpText") : nullptr;
    if (!s.statusFont || !w || !text[0]) return;
    const int tw = Font_TextWidth(s.statusFont, text);
    // A line that fits with 8 pixels to spare is centred and does not move.
    if (tw <= w->w - 8) {
        Font_DrawText(s.statusFont, canvas, w->x + (w->w - tw) / 2, w->y + 2, text);
        return;
    }
    // A long line scrolls: it rests a moment, then moves a pixel every 16 ms,
    // two copies half the widget's width apart.
    SDL_Surface *strip = SDL_CreateRGBSurfaceWithFormat(0, std::max(1, w->w), std::max(1, w->h), 32, canvas->format->format);
    if (!strip) return;
    SDL_Rect area{w->x, w->y, w->w, w->h};
    // Copies the canvas behind the widget into the strip, so the text is drawn over the dialog's
    // own background. Drawing in the strip also cuts the moving text off at the widget's edges.
    SDL_SetSurfaceBlendMode(canvas, SDL_BLENDMODE_NONE);
    SDL_BlitSurface(canvas, &area, strip, nullptr);
    const int period = tw + w->w / 2;
    // Taking off a third of the width makes the rest at the start. For a 300 pixel widget and a
    // 400 pixel text the period is 550 steps, and shift stays 0 for the first 100 of them, about
    // 1.6 seconds.
    const int shift = std::max<int>(0, int((Lobby_NowMs() / 16) % uint64_t(std::max(1, period))) - w->w / 3);
    Font_DrawText(s.statusFont, strip, 4 - shift, 2, text);
    Font_DrawText(s.statusFont, strip, tw + w->w / 2 - shift + 4, 2, text);
    SDL_SetSurfaceBlendMode(strip, SDL_BLENDMODE_NONE);
    SDL_BlitSurface(strip, nullptr, canvas, &area);
    SDL_FreeSurface(strip);
}

void Draw(AppContext *app)
{
    SDL_Surface *canvas = UI_GetCanvasSurface();
    if (!canvas) return;
    // The dialog goes first; the list, the fields and the status are painted over it.
    GUIRuntime_Draw(s.runtime);
    DrawList(canvas);
    DrawField(canvas, "Name", s.name[0] ? s.name : "Player", s.editName);
    DrawField(canvas, "EnterTCPIPAddress", s.address, s.editAddress);
    DrawStatus(canvas);
    UI_PresentCanvasSurface(app);
}

// Applies this frame's backspace and then its typed characters. limit does not count the
// terminator, so the buffer needs limit + 1 bytes. changed is only ever set to 1, so the caller
// must clear it first.
void TypeInto(char *text, size_t limit, const AppContext *app, int backspace, int *changed)
{
    size_t n = std::strlen(text);
    if (backspace && n > 0) {
        text[--n] = '\0';
        *changed = 1;
    }
    for (int i = 0; app && i < app->textLen && i < int(sizeof app->text); ++i) {
        const char c = app->text[i];
        // Control characters are skipped, and so are bytes above 127 where char is signed, as they
        // are then negative. Characters beyond the limit are dropped.
        if (c < 32 || c == 127 || n >= limit) continue;
        text[n++] = c;
        text[n] = '\0';
        *changed = 1;
    }
}

}  // namespace

// ---- Codes from the command line ----

const char *SelectGame_GetJoinCode(void) { return s_joinCode; }
int SelectGame_GetWatchFlag(void) { return s_watch; }

// Keeps letters and digits, raises letters to capitals and stops after six: "ab-12cd9" becomes
// "AB12CD". Null or a text without such characters clears the code. The watch flag is reset as
// well, so a plain join never inherits it.
void SelectGame_SetJoinCode(const char *code)
{
    int n = 0;
    for (const char *p = code ? code : ""; *p && n < 6; ++p) {
        char c = *p;
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) s_joinCode[n++] = c;
    }
    s_joinCode[n] = '\0';
    s_watch = 0;
}

void SelectGame_SetWatchCode(const char *code)
{
    SelectGame_SetJoinCode(code);
    // Must follow SelectGame_SetJoinCode, which clears the flag. An empty code leaves it off.
    s_watch = s_joinCode[0] != '\0';
}

// While the screen is open this is the address as typed so far; after SelectGame_Close it is the
// copy kept there.
const char *SelectGame_GetServerAddress(void) { return s.initialised ? s.address : s_lastAddress; }

// ---- Rules of the list ----

int SelectGame_IsWatchable(const GameListEntry *g)
{
    // Flag 4 is the host's leave to watch, and 8 watchers is the limit. SelectGame_WatchAdvice
    // tests the same reasons, flag and limit to explain a refusal, so change the two together.
    return g && g->status == 3 && (g->joinReason == 0 || g->joinReason == 3) && (g->flags & 4) && g->watchers < 8;
}

// Writes why the game cannot be watched, and an empty text when it can; the callers test for that.
// It does not look at the game's status, which they check themselves.
void SelectGame_WatchAdvice(const GameListEntry *g, char *out, size_t size)
{
    if (!out || size == 0) return;
    out[0] = '\0';
    if (!g) return;
    if (g->joinReason == 0 || g->joinReason == 3) {
        if (!(g->flags & 4)) Text_Copy(out, size, "That game is under way and its host does not allow watching.");
        else if (g->watchers >= 8) Text_Copy(out, size, "That game has as many watchers as it takes.");
    } else if (g->joinReason == 16) {
        ModAdvice(g, out, size);
    } else {
        Text_Copy(out, size, kOtherVersionWatch);
    }
}

// Builds "name (mod label, Remastered)" with the absent parts left out. The result depends on
// s.listFont: without a font the text is not cut to the row's width. g must not be null.
void SelectGame_RowText(const GameListEntry *g, char *out, size_t size)
{
    if (!out || size == 0) return;
    char name[32], label[50], text[128];
    Lobby_PlainText(name, sizeof name, g->gameName[0] ? g->gameName : "(no name)");
    char rawLabel[64];
    ModSets_FormatLabel(g->modSetName, g->modSetVersion, rawLabel, sizeof rawLabel);
    Lobby_PlainText(label, sizeof label, rawLabel);
    const bool remastered = (g->optionBits & OPT_REMASTERED) != 0;
    if (label[0] && remastered) Text_Format(text, sizeof text, "%s (%s, %s)", name, label, "Remastered");
    else if (label[0]) Text_Format(text, sizeof text, "%s (%s)", name, label);
    else if (remastered) Text_Format(text, sizeof text, "%s (%s)", name, "Remastered");
    else Text_Copy(text, sizeof text, name);
    // Cut a character at a time until the text and its "..." fit.
    size_t n = std::strlen(text);
    if (s.listFont && Font_TextWidth(s.listFont, text) > kRowTextWidth) {
        // Room for the 127 characters text can hold, the three dots and the terminator.
        char cut[132];
        do {
            // Ends the loop when even "..." alone is too wide.
            if (n == 0) break;
            --n;
            Text_Format(cut, sizeof cut, "%.*s...", int(n), text);
        } while (Font_TextWidth(s.listFont, cut) > kRowTextWidth);
        Text_Copy(out, size, cut);
        return;
    }
    Text_Copy(out, size, text);
}

// ---- Actions ----

void SelectGame_HoldStatus(const char *text) { Text_Copy(s_heldStatus, sizeof s_heldStatus, text ? text : ""); }

// Asks the server for a new game built from the default lineup, the saved game options and an
// installed map. The room itself opens later, when the room state event arrives.
void SelectGame_HostGame(void)
{
    MatchSession *session = Match_GetSession();
    if (!session) {
        SetStatus("Connect to a server first.");
        return;
    }
    HostGameRequest request{};
    Text_Format(request.gameName, sizeof request.gameName, "%s's game", s.name[0] ? s.name : "Player");
    BattleLineup lineup;
    Lineup_SetDefaults(&lineup);
    // Set before the saved options are loaded, so that it serves as the starting value for them.
    lineup.unitLimit = 2000;
    GameOptions_Load(&lineup, kOptionsSection, 0);
    uint32_t bits = OPT_MAP_SCRIPT;
    // The lineup words several options as "no ...", and the bit is set when that is true:
    // OPT_MONARCH_DEATH means the death is not fatal, which ShowGameInfo shows as "Expendable".
    if (lineup.lineOfSight) bits |= OPT_LINE_OF_SIGHT;
    if (lineup.noMapping) bits |= OPT_MAPPING;
    if (lineup.noMonarchDeath) bits |= OPT_MONARCH_DEATH;
    if (lineup.randomStartPositions) bits |= OPT_START_LOCATIONS;
    if (lineup.cheatCodesAllowed) bits |= OPT_CHEAT_CODES;
    if (lineup.sunwakeBalance) bits |= OPT_SUNWAKE;
    MapListEntry *maps = nullptr;
    int count = 0;
    bool found = false;
    if (Maps_List(&maps, &count) == 0 && maps) {
        // Sorting decides which map counts as the first one when no kept map can be used.
        std::sort(maps, maps + count,
                  [](const MapListEntry &a, const MapListEntry &b) { return Maps_CompareNames(&a, &b) < 0; });
        // The map last chosen in a room, while it is installed; else the first.
        const char *kept = Lobby_GetSetting("LobbyMap");
        // Pass 0 accepts only the kept map and is skipped if there is none; pass 1 accepts any. A
        // map whose fingerprint cannot be computed is passed over. The fingerprint goes straight
        // into the request, so the search must stop at the first success to keep it matched with
        // the name.
        for (int pass = kept[0] ? 0 : 1; pass < 2 && !found; ++pass)
            for (int i = 0; i < count && !found; ++i)
                if ((pass == 1 || Text_EqualNoCase(maps[i].name, kept)) &&
                    MapFingerprint_Compute(maps[i].name, request.mapFingerprint) == 0) {
                    Text_Copy(request.mapName, sizeof request.mapName, maps[i].name);
                    found = true;
                }
    }
    // The name has been copied into the request by now, so the list can go before the early return
    // below.
    Mem_Free(maps);
    if (!found) {
        SetStatus("No maps installed to host a game on.");
        return;
    }
    request.always102 = 102;
    request.optionBits = bits;
    request.maxPlayers = 8;
    // The clamp also makes the value fit the 16-bit field.
    request.unitLimit = uint16_t(std::clamp(lineup.unitLimit, 200, 2000));
    request.always60 = 60;
    SetStatus(MatchSession_SendCreateGame(session, &request) == 0 ? "Making a game." : "Could not ask for a game.");
}

// Carries out a button by its widget name, ignoring case; names it does not know do nothing.
void SelectGame_HandleClick(const char *name)
{
    if (!name) return;
    // The "inc" button moves towards the start of the list and the "dec" button towards its end.
    if (Text_EqualNoCase(name, "incbutton")) ScrollBy(-1);
    else if (Text_EqualNoCase(name, "decbutton")) ScrollBy(1);
    else if (Text_EqualNoCase(name, "MainMenu")) {
        StopTextEntry();
        Match_Reset();
        s.next = SCREEN_MAIN_MENU;
    } else if (Text_EqualNoCase(name, "Update")) {
        RequestList();
    } else if (Text_EqualNoCase(name, "Join")) {
        Join();
    } else if (Text_EqualNoCase(name, "HostGame")) {
        SelectGame_HostGame();
    } else if (Text_EqualNoCase(name, "Gravemoot")) {
        const char *remembered = Match_GetRememberedText();
        if (remembered && remembered[0]) {
            Text_Copy(s.address, sizeof s.address, remembered);
            // Marks an address the player did not type, so that a failure shows the "no game
            // server" text with its hint instead of the raw network error.
            s.firstConnect = 1;
            Connect();
        } else {
            SetStatus("This build has no server of its own. Type an address.");
        }
    } else if (Text_EqualNoCase(name, "EnterTCPIPAddress")) {
        StartEditing(1);
    } else if (Text_EqualNoCase(name, "Name")) {
        StartEditing(0);
    }
}

// A press on a new row selects it, and a press on the row already selected joins, with no time
// limit between the two. A press on the Watch label selects and watches at once.
void SelectGame_PressList(int x, int y)
{
    const GUIRect list = ListRect();
    if (!Inside(list, x, y)) return;
    const int row = (y - list.y) / RowHeight();
    const int index = s.scroll + row;
    const GameListEntry *g = Game(index);
    if (!g) return;
    const bool onWatch = SelectGame_IsWatchable(g) && Inside(WatchRect(row), x, y);
    if (index != s.selected || onWatch) {
        // Selecting comes first because it may write advice to the status line, which the result
        // of Watch then replaces.
        Select(index);
        if (onWatch) Watch(index);
    } else {
        Join();
        ShowGameInfo();
    }
}

// ---- The screen ----

int SelectGame_Init(AppContext *app)
{
    s = SelectGameState{};
    s.selected = -1;
    s.next = SCREEN_SELECT_GAME;
    s.app = app;
    // 0 is a real widget index, so "not found" has to be -1.
    s.wList = s.wSlider = s.wThumb = s.wInc = s.wDec = -1;
    // A setup the battle room or the loading screen already acted on is not
    // taken again here.
    if (const MatchSession *session = Match_GetSession()) s.setupsSeen = session->setupsTaken;
    if (GUIDialog_Load(&s.dialog, kGui) != 0) {
        std::fprintf(stderr, "SelectGame: could not load %s\n", kGui);
        // Leaves initialised at 0: Close then has nothing to free, and Frame answers with the main
        // menu.
        s = SelectGameState{};
        return -1;
    }
    s.runtime = GUIRuntime_Create(&s.dialog);
    if (!s.runtime) {
        GUIDialog_Free(&s.dialog);
        s = SelectGameState{};
        return -1;
    }
    s.dialogLoaded = 1;
    s.wList = FindLast("GameList");
    s.wSlider = FindLast("slider");
    s.wThumb = FindLast("sbutton");
    s.wInc = FindLast("incbutton");
    s.wDec = FindLast("decbutton");
    s.listFont = Font_Load(kListFont, UI_GetPixelFormat());
    s.statusFont = Font_Load(kStatusFont, UI_GetPixelFormat());
    Text_Copy(s.name, sizeof s.name, Lobby_GetSetting("PlayerName"));
    SDL_StopTextInput();
    s.initialised = 1;
    ShowGameInfo();
    const char *remembered = Match_GetRememberedText();
    // The remembered address comes before the one saved in the settings.
    Text_Copy(s.address, sizeof s.address,
              remembered && remembered[0] ? remembered : Lobby_GetSetting("ServerAddress"));
    if (Lobby_GetSetting("RejoinMatch")[0]) s.rejoinDeadline = Lobby_NowMs() + kRejoinWindowMs;
    if (s.address[0]) {
        s.firstConnect = 1;
        Connect();
    } else {
        SetStatus(kTypeAddress);
    }
    // The reason for being sent back replaces "Connecting." and is held until a list arrives. If
    // no connection is being made, the more urgent status stays and the reason is dropped.
    if (s_heldStatus[0] && Match_GetConnectState() == MATCH_CONNECT_CONNECTING) {
        SetStatus(s_heldStatus);
        s.messageHeld = 1;
    }
    s_heldStatus[0] = '\0';
    return 0;
}

void SelectGame_Close(void)
{
    if (!s.initialised) return;
    // Has to run before the state is wiped, since it saves s.name and may send it through the
    // session.
    CommitName();
    if (std::strcmp(Lobby_GetSetting("ServerAddress"), s.address) != 0) {
        Lobby_SetSetting("ServerAddress", s.address);
        Lobby_SaveSettings();
    }
    Text_Copy(s_lastAddress, sizeof s_lastAddress, s.address);
    SDL_StopTextInput();
    // The runtime was created on the dialog, so it goes first.
    if (s.runtime) GUIRuntime_Free(s.runtime);
    GUIDialog_Free(&s.dialog);
    Font_Free(s.listFont);
    Font_Free(s.statusFont);
    s = SelectGameState{};
}

ScreenId SelectGame_Frame(AppContext *app, float seconds)
{
    (void)seconds;
    // Also covers a failed SelectGame_Init, so that the player is not left on a screen without a
    // dialog.
    if (!s.initialised) return SCREEN_MAIN_MENU;
    s.app = app;
    const uint64_t now = Lobby_NowMs();
    Match_Poll(now);
    HandleNetEvents();
    const MatchSession *session = Match_GetSession();
    // Covers a match that is already running by the time the setup has been put off.
    if (s.catchUp && session && session->state == MATCH_SESSION_PLAYING) BeginCatchUp();

    if (Match_GetConnectState() == MATCH_CONNECT_FAILED) {
        // While a rejoin is stored and its window is open, a failure is not reported but retried.
        // A failure noticed at 10,000 ms plans a try for 13,000 ms; if that fails too, the next
        // one is planned the same way.
        if (s.address[0] && now < s.rejoinDeadline && Lobby_GetSetting("RejoinMatch")[0]) {
            if (!s.reconnectAt) {
                SetStatus("Reconnecting to your game...");
                s.reconnectAt = now + kReconnectMs;
            } else if (now >= s.reconnectAt) {
                s.reconnectAt = 0;
                Connect();
            }
        } else if (!s.failureShown) {
            // The failure is reported once, so other messages can replace it while the state stays
            // failed. It is armed again when the state changes.
            s.failureShown = 1;
            if (s.firstConnect) {
                SetStatus(kNoServer);
                s.firstConnect = 0;
            } else if (Match_GetErrorText()[0]) {
                SetStatus(Match_GetErrorText());
            }
        }
    } else {
        s.failureShown = 0;
    }
    if (ModRegistry_JoinFetchChanged()) SetStatus(ModRegistry_JoinFetchText());
    // Leaves before any input is read, so a key pressed in this frame cannot start something on a
    // screen that is closing. s.next is set back so the change is answered once.
    if (s.next != SCREEN_SELECT_GAME) {
        const ScreenId next = s.next;
        s.next = SCREEN_SELECT_GAME;
        return next;
    }

    const uint8_t *keys = app ? app->input.keys : nullptr;  // this frame's record
    const int focused = app && app->focused;
    // Without focus no key counts as held.
    auto held = [&](SDL_Scancode a, SDL_Scancode b) {
        return focused && keys && (keys[a] || (b != SDL_SCANCODE_UNKNOWN && keys[b]));
    };
    const int enter = Lobby_KeyWentDown(held(SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER), &s.prevEnter,
                                        app && app->enterPressed);
    const int escape = Lobby_KeyWentDown(held(SDL_SCANCODE_ESCAPE, SDL_SCANCODE_UNKNOWN), &s.prevEscape,
                                         app && app->escapePressed);
    const int backspace = Lobby_KeyWentDown(held(SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_UNKNOWN), &s.prevBackspace,
                                            app && app->backspacePressed);
    // Tested before the text fields, so Escape leaves the screen in the middle of typing as well.
    if (escape) {
        StopTextEntry();
        Match_Reset();
        return SCREEN_MAIN_MENU;
    }
    if (s.editAddress || s.editName) {
        int changed = 0;
        // One less than the size of the address buffer, as 15 is for the name below.
        if (s.editAddress) TypeInto(s.address, 95, app, backspace, &changed);
        else {
            TypeInto(s.name, 15, app, backspace, &changed);
            if (changed) s.nameChanged = 1;
        }
        if (enter) {
            const int wasAddress = s.editAddress;
            StopTextEntry();
            if (wasAddress) {
                // For a typed address a failure should show the network's own error text and not
                // the first-connection message.
                s.firstConnect = 0;
                Connect();
            } else {
                CommitName();
            }
        }
    } else if (enter) {
        Join();
    }

    PointerButton mouse;
    Pointer_Read(app, INPUT_LEFT, nullptr, &mouse);
    const int x = mouse.x, y = mouse.y, left = mouse.down, pressed = mouse.pressed;
    // Runs before the list sees the press, so that s.dragging already keeps a grab of the thumb
    // from selecting a row.
    DragThumb(x, y, left, pressed);
    char clicked[GUI_NAME_SIZE] = "";
    const int hit = GUIRuntime_Click(s.runtime, x, y, left, clicked, sizeof clicked);
    if (pressed && !s.dragging) {
        SelectGame_PressList(x, y);
        // The name field is also tested by its rectangle on the press itself, apart from what
        // GUIRuntime_Click reports.
        const GUIWidget *nameField = GUIRuntime_FindWidget(s.runtime, "Name");
        if (nameField && Inside({nameField->x, nameField->y, nameField->w, nameField->h}, x, y))
            SelectGame_HandleClick("Name");
    }
    if (hit && clicked[0]) SelectGame_HandleClick(clicked);
    // A click may have chosen another screen; it is answered now, without drawing this one again.
    if (s.next != SCREEN_SELECT_GAME) {
        const ScreenId next = s.next;
        s.next = SCREEN_SELECT_GAME;
        return next;
    }
    // Comes after all scrolling of this frame, so the thumb is drawn where the list is.
    PlaceThumb();
    Draw(app);
    return SCREEN_SELECT_GAME;
}

// ---- What tests look at ----

const char *SelectGame_StatusText(void) { return s.status; }
int SelectGame_Selected(void) { return s.selected; }
int SelectGame_EditingAddress(void) { return s.editAddress; }
int SelectGame_EditingName(void) { return s.editName; }
const char *SelectGame_PlayerName(void) { return s.name; }

// The text belongs to the widget, so it must not be kept past SelectGame_Close. An unknown widget
// or a closed screen gives an empty text.
const char *SelectGame_InfoText(const char *widgetName)
{
    const GUIWidget *w = s.runtime ? GUIRuntime_FindWidget(s.runtime, widgetName) : nullptr;
    return w ? w->text : "";
}
