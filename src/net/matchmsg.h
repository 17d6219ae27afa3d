// The relay protocol's messages: the frame (type, length, payload), an
// encoder for every message the client sends and a decoder for every message
// the relay sends. Pure: records in, bytes out and back, nothing allocated,
// no state. Numbers are little-endian; texts are fixed-width fields that
// always end in a zero byte.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t MATCHMSG_MAX_FRAME = 65536;
constexpr size_t MATCHMSG_MAX_PAYLOAD = MATCHMSG_MAX_FRAME - 3;
constexpr uint16_t MATCHMSG_PROTOCOL = 11;
constexpr uint32_t MATCHMSG_BUILD = 96;
constexpr uint32_t MATCHMSG_CHUNK = 16384;             // map and snapshot chunk size
constexpr uint32_t MATCHMSG_MAP_MAX = 4u << 20;         // map-transfer blob limit
constexpr uint32_t MATCHMSG_SNAPSHOT_MAX = 32u << 20;   // snapshot limit
constexpr int MATCHMSG_MAX_ORDERS = 64;                 // per bundle and per seat entry
constexpr uint32_t MATCHMSG_BUNDLE_BYTES = 4096;        // order bytes of one uplink bundle
constexpr uint32_t MATCHMSG_TURN_BYTES = 32768;         // order bytes of one turn bundle
constexpr uint8_t MATCHMSG_SERVER_SLOT = 255;           // the relay's own events in a turn

enum MatchMsgType : uint8_t {
    MSG_HELLO = 1,
    MSG_WELCOME = 2,
    MSG_NOTICE = 3,
    MSG_PING = 4,
    MSG_PONG = 5,
    MSG_GAME_LIST_REQUEST = 16,
    MSG_GAME_LIST = 17,
    MSG_CREATE_GAME = 18,
    MSG_JOIN = 19,
    MSG_LEAVE = 20,
    MSG_ROOM_ACTION = 21,
    MSG_ROOM_STATE = 22,
    MSG_CHAT = 23,
    MSG_START = 24,
    MSG_MAP_REQUEST = 25,
    MSG_MAP_CHUNK = 26,
    MSG_MATCH_SETUP = 32,
    MSG_LOAD_PROGRESS = 33,
    MSG_SLOT_LIST = 34,
    MSG_LOADED = 35,
    MSG_GO = 36,
    MSG_ORDER_BUNDLE = 48,
    MSG_TURN_BUNDLE = 49,
    MSG_SYNC = 50,
    MSG_MATCH_STATUS = 51,
    MSG_SEAT_STATUS = 52,
    MSG_SNAPSHOT_NOTICE = 53,
    MSG_SNAPSHOT_CHUNK = 54,
    MSG_SNAPSHOT_ACK = 55,
    MSG_RESULT = 64,
};

// Room option bits: the create-game request, the game list, the room state
// and the match setup all carry them.
enum MatchOptionBit : uint32_t {
    OPT_LINE_OF_SIGHT = 1,
    OPT_MAPPING = 2,
    OPT_MONARCH_DEATH = 4,
    OPT_START_LOCATIONS = 8,
    OPT_CHEAT_CODES = 16,
    OPT_SLOW_GAME = 32,
    OPT_SUNWAKE = 64,
    OPT_REMASTERED = 128,
    OPT_MAP_SCRIPT = 256,
};

// One parsed frame; the payload points into the parsed bytes (null when empty).
struct MatchMessage {
    uint8_t type;
    uint16_t length;
    const uint8_t *payload;
};

// ---- client messages ----

struct HelloRecord {
    uint16_t protocolVersion;
    uint32_t buildNumber;
    uint8_t clientKind;
    uint8_t reserved;
    uint8_t flags;  // 2: a device token follows
    uint64_t dataFingerprint[7];
    uint8_t deviceToken[16];
    char playerName[16];
    char reservedText[32];
    char modSetName[32];
    char modSetVersion[16];
    uint16_t reserved16;
    uint64_t reserved64;
};

struct PingRecord {
    uint32_t sequence;
    uint64_t millis;
};

struct HostGameRequest {
    char gameName[32];
    char secondText[32];  // sent empty
    char mapName[64];
    uint8_t mapFingerprint[32];
    uint32_t always102;   // sent as 102
    uint32_t optionBits;
    uint8_t maxPlayers;   // sent as 8
    uint16_t unitLimit;
    uint16_t always60;    // sent as 60
};

struct JoinRequest {
    uint32_t gameId;  // 0 when joining by code
    char gameCode[7];
    char text[32];    // sent empty
    uint8_t watch;
};

struct RoomActionRecord {
    uint8_t action;
    uint8_t slot;
    int32_t value;
    char text[64];
    uint8_t mapFingerprint[32];
};

struct ChatLine {
    uint8_t kind;  // 0 battle room, 1 running match
    uint8_t slot;  // 255 a watcher
    uint8_t target;  // 255 as sent
    uint32_t reserved;
    char senderName[16];
    char text[257];
};

struct MapRequestRecord {
    uint32_t requesterId;
    uint8_t fingerprint[32];
    uint32_t offset;
};

struct MapChunkRecord {
    uint32_t requesterId;
    uint8_t fingerprint[32];
    uint32_t total;
    uint32_t offset;
    uint16_t length;
    const uint8_t *data;
};

struct OrderBundle {
    uint32_t sequence;
    uint8_t count;
    uint16_t lengths[MATCHMSG_MAX_ORDERS];
    const uint8_t *orders[MATCHMSG_MAX_ORDERS];
};

struct SyncRecord {
    uint32_t lastTurn;
    uint32_t hashTick;  // 0xFFFFFFFF: no hash in this message
    uint64_t hash;
};

struct SnapshotChunkRecord {
    uint32_t id;
    uint32_t tick;
    uint32_t total;
    uint32_t offset;
    uint16_t length;
    const uint8_t *data;
};

struct MatchResultSeat {
    uint8_t slot;
    uint8_t survived;
    uint8_t defeated;
    uint32_t unitsBuilt;
    uint32_t kills;
    uint32_t losses;
    uint32_t score;
    uint32_t lastTickAlive;
};

// What the battle end hands to the lockstep; sent as the result message.
struct MatchResult {
    uint32_t matchId;
    uint32_t endTick;
    uint8_t seatCount;
    MatchResultSeat seats[8];
};

// ---- server messages ----

struct WelcomeRecord {
    uint32_t clientId;
    uint32_t number1;
    uint16_t number2;
    uint16_t number3;
    uint32_t number4;
    char text1[32];
    char text2[256];
};

struct NoticeRecord {
    uint8_t reason;
    uint8_t detail;
    char text[64];
};

struct GameListEntry {
    uint32_t gameId;
    char gameCode[7];
    char gameName[32];
    char hostName[16];
    char mapName[64];
    uint8_t opaque[32];
    uint8_t players;
    uint8_t seats;
    uint8_t watchers;
    uint8_t status;  // 0 open, 1 locked, 2 loading, 3 playing, 4 ended
    uint32_t flags;  // 4: watching allowed, 8: the "Pyrran" flag
    uint32_t optionBits;
    uint16_t number1;
    uint32_t number2;
    uint8_t number3;
    uint8_t joinReason;  // 0 may join, else a reason code
    // Optional tails.
    uint16_t figure;
    char modSetName[32];
    char modSetVersion[16];
    uint64_t modSetFingerprint;
    uint16_t tailNumber16;
    uint64_t tailNumber64;
};

constexpr int MATCHMSG_MAX_GAMES = 32;

struct GameListRecord {
    uint8_t flags;
    uint8_t count;
    uint8_t tailParts;  // 0..3: how many of the optional tails came
    GameListEntry games[MATCHMSG_MAX_GAMES];
};

struct RoomSlot {
    uint8_t kind;  // 0 empty, 1 human, 2 computer, 3 closed
    uint8_t side;
    uint8_t colour;
    uint8_t team;
    uint8_t ready;
    uint8_t pingShown;
    uint8_t number;
    uint8_t flags;  // 2: has the room's map
    uint16_t ping;
    uint32_t clientId;
    char name[16];
};

struct RoomStateRecord {
    uint32_t roomId;
    uint32_t revision;
    char gameCode[7];
    char gameName[32];
    char mapName[64];
    uint8_t mapFingerprint[32];
    uint32_t hostId;
    uint32_t number1;
    uint32_t optionBits;
    uint8_t phase;
    uint8_t watcherCount;
    uint16_t unitLimit;
    uint16_t number2;
    uint8_t slotCount;
    RoomSlot slots[8];
    uint8_t tailParts;  // 0..3
    uint8_t startPositions[8];
    char watcherNames[8][16];
    uint8_t progress[8];
    uint8_t mapClass;
};

struct MatchSetupSlot {
    uint8_t kind;  // 1 human, 2 computer, else empty
    uint8_t side;
    uint8_t colour;
    uint8_t team;
    char name[16];
};

struct MatchSetupRecord {
    uint32_t matchId;
    uint32_t seed;
    uint8_t ownSlot;  // 8 or more: watching
    uint8_t ticksPerTurn;  // 0 means 3
    uint8_t flags;  // 1: the game is already under way
    uint64_t number1;
    uint64_t number2;
    char mapName[64];
    uint8_t opaque[32];
    uint32_t optionBits;
    uint16_t unitLimit;  // 0 means 2000
    uint16_t number3;
    MatchSetupSlot slots[8];
    uint8_t startPositions[8];
};

struct SlotListRecord {
    uint8_t count;
    uint8_t entries[8][3];
};

struct TurnSeatEntry {
    uint8_t slot;  // 0..7, or 255 for the relay's events
    uint8_t orderCount;
    uint16_t lengths[MATCHMSG_MAX_ORDERS];
    const uint8_t *orders[MATCHMSG_MAX_ORDERS];  // into the received payload
};

struct TurnBundle {
    uint32_t turn;
    uint16_t repeat;
    uint8_t entryCount;
    TurnSeatEntry entries[9];
};

struct ServerEvent {
    uint8_t kind;
    uint8_t slot;
    uint8_t value;
    uint32_t number;
};

// Kinds of the match status message.
enum : uint8_t {
    MATCH_STATUS_HELD = 3,    // the match is held for a slot
    MATCH_STATUS_DESYNC = 4,  // the players' battles no longer agree
};

struct MatchStatusRecord {
    uint8_t unused;
    uint8_t waiting;
    uint8_t kind;  // MATCH_STATUS_*
    uint8_t slot;
    uint16_t number;
};

struct SeatStatusRecord {
    uint8_t slot;
    uint8_t status;  // 1 slowing for this slot, 2 waiting for it
    uint16_t seconds;
};

struct SnapshotNoticeRecord {
    uint32_t id;
    uint8_t direction;  // 1 one is coming here, 0 upload one
};

// A bounded reader over received bytes: every read past the end sets failed
// and yields zeros.
struct MatchMsgReader {
    const uint8_t *data;
    size_t size;
    size_t pos;
    int failed;
};

// ---- frame ----

// Size of the whole frame at the head of bytes, or 0 when it is not all there
// (or could never be a frame).
size_t MatchMsg_FrameLength(const uint8_t *bytes, size_t available);
int MatchMsg_ParseFrame(const uint8_t *bytes, size_t size, MatchMessage *out);

// ---- encoders: whole frame size, or 0 (no room, or a rule broken) ----

uint8_t MatchMsg_ClientKind(void);
size_t MatchMsg_EncodeHello(const HelloRecord *rec, uint8_t *out, size_t capacity);
size_t MatchMsg_EncodePing(uint8_t type, const PingRecord *rec, uint8_t *out, size_t capacity);
size_t MatchMsg_EncodeGameListRequest(uint8_t *out, size_t capacity);
size_t MatchMsg_EncodeCreateGame(const HostGameRequest *rec, uint8_t *out, size_t capacity);
size_t MatchMsg_EncodeJoin(const JoinRequest *rec, uint8_t *out, size_t capacity);
size_t MatchMsg_EncodeEmpty(uint8_t type, uint8_t *out, size_t capacity);
size_t MatchMsg_EncodeRoomAction(const RoomActionRecord *rec, uint8_t *out, size_t capacity);
size_t MatchMsg_EncodeChat(const ChatLine *rec, uint8_t *out, size_t capacity);
size_t MatchMsg_EncodeMapRequest(const MapRequestRecord *rec, uint8_t *out, size_t capacity);
size_t MatchMsg_EncodeMapChunk(const MapChunkRecord *rec, uint8_t *out, size_t capacity);
size_t MatchMsg_EncodeLoadProgress(uint8_t percent, uint8_t *out, size_t capacity);
size_t MatchMsg_EncodeLoaded(uint64_t worldHash, uint8_t *out, size_t capacity);
size_t MatchMsg_EncodeOrderBundle(const OrderBundle *rec, uint8_t *out, size_t capacity);
size_t MatchMsg_EncodeSync(const SyncRecord *rec, uint8_t *out, size_t capacity);
size_t MatchMsg_EncodeSnapshotChunk(const SnapshotChunkRecord *rec, uint8_t *out, size_t capacity);
size_t MatchMsg_EncodeSnapshotAck(uint32_t id, uint8_t received, uint8_t *out, size_t capacity);
size_t MatchMsg_EncodeResult(const MatchResult *rec, uint8_t *out, size_t capacity);

// ---- decoders: 0, or -1 when the payload breaks its layout ----

int MatchMsg_DecodeWelcome(WelcomeRecord *out, const uint8_t *payload, size_t length);
int MatchMsg_DecodeNotice(NoticeRecord *out, const uint8_t *payload, size_t length);
int MatchMsg_DecodePing(PingRecord *out, const uint8_t *payload, size_t length);
int MatchMsg_DecodeGameList(GameListRecord *out, const uint8_t *payload, size_t length);
int MatchMsg_DecodeRoomState(RoomStateRecord *out, const uint8_t *payload, size_t length);
int MatchMsg_DecodeChat(ChatLine *out, const uint8_t *payload, size_t length);
int MatchMsg_DecodeMapRequest(MapRequestRecord *out, const uint8_t *payload, size_t length);
int MatchMsg_DecodeMapChunk(MapChunkRecord *out, const uint8_t *payload, size_t length);
int MatchMsg_DecodeMatchSetup(MatchSetupRecord *out, const uint8_t *payload, size_t length);
int MatchMsg_DecodeSlotList(SlotListRecord *out, const uint8_t *payload, size_t length);
int MatchMsg_DecodeGo(uint32_t *startTurn, const uint8_t *payload, size_t length);
int MatchMsg_DecodeTurnBundle(TurnBundle *out, const uint8_t *payload, size_t length);
int MatchMsg_DecodeMatchStatus(MatchStatusRecord *out, const uint8_t *payload, size_t length);
int MatchMsg_DecodeSeatStatus(SeatStatusRecord *out, const uint8_t *payload, size_t length);
int MatchMsg_DecodeSnapshotNotice(SnapshotNoticeRecord *out, const uint8_t *payload, size_t length);
int MatchMsg_DecodeSnapshotChunk(SnapshotChunkRecord *out, const uint8_t *payload, size_t length);
// One order of the relay's slot 255.
int MatchMsg_DecodeServerEvent(ServerEvent *out, const uint8_t *order, size_t length);
// One game of the list; on a short read sets reader->failed, the rest zero.
void MatchMsg_ReadGameEntry(MatchMsgReader *reader, GameListEntry *out);

// The sentence for a reason code; never null.
const char *MatchMsg_ReasonText(int code);
