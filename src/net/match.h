// The match session: the client's whole picture of one connection to the
// relay server (protocol state, the last record of every kind received, the
// outgoing frame queue, the screens' event queue, the buffered turns of a
// running match and the map and snapshot transfers), and the connection
// front end the screens use to reach the server. One static session, main
// thread only; a message needs no allocation beyond a map blob and a
// snapshot, whose sizes come with their first chunk.
#pragma once
#include <cstddef>
#include <cstdint>
#include "base/appcontext.h"
#include "net/matchmsg.h"

// The session's state word: where the connection stands with the server.
enum : int32_t {
    MATCH_SESSION_NONE = 0,     // cleared, no connection
    MATCH_SESSION_HELLO = 1,    // hello queued, waiting for the welcome
    MATCH_SESSION_LOBBY = 2,    // connected, not in a room
    MATCH_SESSION_ROOM = 3,     // in a battle room
    MATCH_SESSION_LOADING = 4,  // the match is set up, the battle loading
    MATCH_SESSION_PLAYING = 5,  // the battle runs
    MATCH_SESSION_REFUSED = 6,  // the server would not let the player in, or let the game go
    MATCH_SESSION_CLOSED = 7,   // the connection ended
};

// Match_GetConnectState's answers.
enum : int {
    MATCH_CONNECT_NONE = 0,
    MATCH_CONNECT_CONNECTING = 1,
    MATCH_CONNECT_CONNECTED = 2,
    MATCH_CONNECT_FAILED = 3,
};

// Events for the screens (MatchSession_PopEvent).
enum : int32_t {
    MATCH_EVENT_WELCOME = 1,
    MATCH_EVENT_NOTICE = 2,
    MATCH_EVENT_GAME_LIST = 3,
    MATCH_EVENT_ROOM_STATE = 4,
    MATCH_EVENT_CHAT = 5,
    MATCH_EVENT_LEFT_ROOM = 6,
    MATCH_EVENT_MATCH_SETUP = 7,
    MATCH_EVENT_SLOT_LIST = 8,
    MATCH_EVENT_GO = 9,
    MATCH_EVENT_TURN = 10,
    MATCH_EVENT_MATCH_STATUS = 11,
    MATCH_EVENT_SEAT_STATUS = 12,
    MATCH_EVENT_LOST = 13,
};

constexpr uint32_t MATCH_RING_TURNS = 16384;
constexpr uint32_t MATCH_RING_ORDERS = 65536;
constexpr uint32_t MATCH_RING_BYTES = 4u << 20;
constexpr uint64_t MATCH_OUT_BYTES = 256 * 1024;
constexpr uint64_t MATCH_BULK_BYTES = 128 * 1024;  // bulk senders stop here
constexpr int MATCH_EVENTS = 16;
constexpr int MATCH_CHAT_RING = 8;
constexpr int MATCH_MAP_REQUESTS = 32;
constexpr uint8_t MATCH_NO_SLOT = 255;

struct TurnHeader {
    uint32_t turn;
    uint16_t repeat;  // 1 a real turn, r a run of r empty turns
    uint8_t seatCount;
    uint8_t slots[9];
    uint8_t orderCounts[9];
    uint32_t firstOrder;
};

// Received turns not yet handed to the order queue.
struct TurnRing {
    TurnHeader headers[MATCH_RING_TURNS];
    uint32_t head, count;
    uint32_t turnsBuffered;  // sum of the buffered headers' repeats
    uint16_t orderLengths[MATCH_RING_ORDERS];
    uint32_t orderOffsets[MATCH_RING_ORDERS];
    uint32_t ordersUsed;
    uint8_t bytes[MATCH_RING_BYTES];
    uint32_t bytesUsed;
};

struct MatchSession {
    int32_t state;  // MATCH_SESSION_*
    WelcomeRecord welcome;
    NoticeRecord notice;
    GameListRecord gameList;
    RoomStateRecord room;
    ChatLine lastChat;
    ChatLine chatRing[MATCH_CHAT_RING];
    uint8_t chatCount;
    char ownName[16];
    uint8_t ownSlot;
    uint32_t ownClientId;
    uint32_t pingMs;  // 0 until the first pong
    uint64_t nextPingAt;
    uint32_t pingCounter;
    uint64_t lastReceivedAt;
    MatchSetupRecord setup;
    // Match setups taken since the connect: the event queue keeps only the
    // newest events, so a screen counts the setups it acted on against this.
    uint32_t setupsTaken;
    SlotListRecord slotList;
    MatchStatusRecord matchStatus;
    SeatStatusRecord seatStatus;
    uint8_t slotStatus[8];  // 1 slowing for that slot, 2 waiting for it
    uint32_t startTurn;     // from the go; afterwards the next turn to be popped
    uint8_t resumed;
    uint8_t resignSent;
    // Snapshot upload (this client's battle for a joiner).
    uint32_t uploadRequestId;
    uint32_t uploadId, uploadTick, uploadSize, uploadSent;
    uint8_t *uploadBytes;
    // Snapshot download.
    uint32_t downloadId, downloadTick, downloadTotal, downloadReceived;
    uint8_t *downloadBytes;
    uint8_t downloadComplete;
    uint8_t snapshotComing;
    // Map requests (host side).
    MapRequestRecord mapRequests[MATCH_MAP_REQUESTS];
    uint8_t mapRequestCount;
    // Map reception (requester side).
    uint8_t mapWanted[32];
    uint8_t mapIsWanted;
    uint8_t mapNothingSent;
    uint8_t mapFailed;
    uint8_t *mapBlob;
    uint32_t mapTotal, mapReceived;
    uint8_t mapBlocks[32];
    uint64_t mapLastChunkAt;
    uint32_t orderSequence;
    TurnRing ring;
    int32_t events[MATCH_EVENTS];
    int eventCount;
    uint8_t outgoing[MATCH_OUT_BYTES];
    uint64_t outgoingBytes;
};

// ---- lifecycle ----

// Clears the whole session (owned buffers freed), state 0.
void MatchSession_Clear(MatchSession *session);
void MatchSession_Start(MatchSession *session, const HelloRecord *hello);
void MatchSession_DropTransfers(MatchSession *session);
void MatchSession_MarkLost(MatchSession *session);
int MatchSession_IsQuiet(const MatchSession *session, uint64_t now);
void MatchSession_Ping(MatchSession *session, uint64_t now);

// ---- transport ----

// One received relay frame. 0; -1 when it could not be read or kept; -2
// when its answer (a pong) could not be queued: the send queue is full.
int MatchSession_Dispatch(MatchSession *session, const uint8_t *frame, size_t size, uint64_t now);
// The oldest whole frame to send, copied out and removed; 0 when none or it
// does not fit.
size_t MatchSession_PopOutgoing(MatchSession *session, uint8_t *buffer, size_t capacity);
int MatchSession_Queue(MatchSession *session, const uint8_t *frame, size_t size);

// Test hook: sees every frame given to MatchSession_Dispatch first; when it
// answers 1 the frame counts as handled and the session does not read it.
typedef int (*MatchSessionTap)(const uint8_t *frame, size_t size, void *user);
void MatchSession_SetTap(MatchSessionTap tap, void *user);  // for tests and fuzzers

// ---- senders: 0, or -1 with nothing queued ----

int MatchSession_RequestGameList(MatchSession *session);
int MatchSession_SendCreateGame(MatchSession *session, const HostGameRequest *request);
int MatchSession_SendJoin(MatchSession *session, const JoinRequest *request);
int MatchSession_SendLobbyChat(MatchSession *session, const ChatLine *line);
int MatchSession_Leave(MatchSession *session);
int MatchSession_SendRoomAction(MatchSession *session, const RoomActionRecord *action);
int MatchSession_SendSlotAction(MatchSession *session, int slot, int action, int32_t value);
int MatchSession_SendStart(MatchSession *session);
int MatchSession_RequestMap(MatchSession *session, uint32_t offset);
int MatchSession_CanSendMapChunk(const MatchSession *session);
int MatchSession_SendMapChunk(MatchSession *session, const MapChunkRecord *chunk);
int MatchSession_SendLoadProgress(MatchSession *session, int percent);
int MatchSession_SendLoaded(MatchSession *session, uint64_t worldHash);
int MatchSession_SendMatchChat(MatchSession *session, const ChatLine *line);
int MatchSession_SendOrders(MatchSession *session, const uint8_t *const *orders, const uint16_t *lengths, int count);
int MatchSession_SendSync(MatchSession *session, uint32_t lastTurn, uint32_t tick, uint64_t hash);
int MatchSession_SendResult(MatchSession *session, const MatchResult *result);
int MatchSession_SendResign(MatchSession *session);
int MatchSession_SendSnapshotAck(MatchSession *session, int received);

// ---- map transfer ----

void MatchSession_ExpectMap(MatchSession *session, const uint8_t fingerprint[32], uint64_t now);
void MatchSession_ResetMapTransfer(MatchSession *session);
int MatchSession_MapBlockReceived(const MatchSession *session, uint32_t offset);
int MatchSession_PopMapRequest(MatchSession *session, MapRequestRecord *out);

// ---- snapshots ----

// Takes ownership of bytes (Mem_Alloc'd) in every case.
int MatchSession_StartSnapshotUpload(MatchSession *session, uint8_t *bytes, uint32_t size, uint32_t tick);
// Frame bytes queued by this call.
uint32_t MatchSession_PumpSnapshotUpload(MatchSession *session, uint32_t budget);
void MatchSession_DropSnapshotDownload(MatchSession *session);

// ---- turns and chat ----

// Stores one decoded bundle. 0, or -1 when the ring cannot take it.
int MatchSession_StoreTurnBundle(MatchSession *session, const TurnBundle *bundle);
// The oldest buffered turn: 1 and out filled (order pointers valid until the
// next store), 0 when none. out->repeat is 1.
int MatchSession_PopTurn(MatchSession *session, TurnBundle *out);
int MatchSession_HeadTurnOrderCount(const MatchSession *session);
uint32_t MatchSession_TurnsBuffered(const MatchSession *session);
int MatchSession_PopChat(MatchSession *session, ChatLine *out);

// ---- events ----

int MatchSession_PopEvent(MatchSession *session, int32_t *out);
void MatchSession_PushEvent(MatchSession *session, int32_t event);
// For a caller that acts on match setups and keeps in *seen how many it
// acted on: 1, with *seen brought up to date, when a setup is to be acted on
// now. At the setup's event (atEvent 1): when one came that it has not acted
// on. Before popping the events (atEvent 0): only when no setup event is
// queued any more, because a burst (a catch-up's setup, go and every past
// turn in one read) pushed it out; it came before everything still queued,
// so it goes first.
int MatchSession_TakeSetup(const MatchSession *session, uint32_t *seen, int atEvent);

// ---- the connection front end ----

// What the front end needs of the program's settings store (registered at
// start-up; without it the device token lives for the run only).
struct MatchSettingsCalls {
    const char *(*getString)(const char *key);
    void (*setString)(const char *key, const char *text);
    int (*save)(void);
};
void Match_SetSettingsCalls(const MatchSettingsCalls *calls);

int Match_Connect(const char *address, const char *playerName);  // 0 / -1
void Match_Poll(uint64_t now);
void Match_Leave(void);
void Match_Reset(void);
int Match_GetConnectState(void);      // MATCH_CONNECT_*
const char *Match_GetErrorText(void);  // "" when none
MatchSession *Match_GetSession(void);  // NULL while the connect state is 0
int Match_SnapshotPending(void);
// The held snapshot (a loaded battle save) and its tick; the caller owns it.
struct BattleSave;
BattleSave *Match_TakeSnapshot(uint32_t *outTick);
void Match_SetRememberedText(const char *text);  // the --relay text, at most 159 characters
const char *Match_GetRememberedText(void);
void Match_BuildHello(HelloRecord *hello, const char *playerName);
void Match_LoadDeviceToken(uint8_t out[16]);
void Match_PrepareLeaderboardId(void);

// ---- the battle of a match, and rebuilding it ----

// Creates the world of the match from the server's setup (the loading screen
// loads it): 0, or -1 when the setup is refused or no world could be made.
int Match_BuildBattle(AppContext *app, const MatchSetupRecord *setup);
// Where a rebuilt battle's snapshot goes to be applied once the world is
// loaded (the loading screen registers it at start-up; without it a
// snapshot is never used and the turn log rebuilds the battle).
void Match_SetPendingSaveSink(void (*sink)(BattleSave *save));

// Rejoining after a lost or diverged battle.
int Match_Rejoin(AppContext *app);  // 0 when a rebuild is under way
int Match_RejoinedFromSnapshot(void);
// After a snapshot was applied: compares the rebuilt world's hash with the
// snapshot's and asks for the turn log on a mismatch (nothing outside such
// a rebuild).
void Match_CheckSnapshotHash(void);
// 1 when a refused snapshot made the match rebuild the battle from the
// server's turn log (a new world is being built), else 0.
int Match_SnapshotFailed(AppContext *app);
// 1 while a rebuild from the turn log waits for the server.
int Match_AwaitingLog(void);
// Remembers in the settings that a match is under way ("RejoinMatch"), so
// that the Select Game screen offers to rejoin it.
void Match_RememberRejoin(void);
