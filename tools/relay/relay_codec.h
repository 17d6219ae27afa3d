// The test relay's own side of the protocol: it decodes what clients send
// and encodes what a relay sends, written apart from the engine's codec so
// that the two check each other against the golden frames.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

using RelayBytes = std::vector<uint8_t>;

// A whole frame: type, 16-bit length, payload. Empty when the payload is too long.
RelayBytes RelayCodec_Frame(uint8_t type, const RelayBytes &payload);
// The frame at the head of the bytes: its size, 0 when incomplete or not a frame.
size_t RelayCodec_FrameSize(const uint8_t *bytes, size_t size);

// ---- client messages, decoded: each false unless the payload is exact ----

struct RelayHello {
    uint16_t protocol = 0;
    uint32_t build = 0;
    uint8_t kind = 0, flags = 0;
    uint64_t fingerprint[7] = {};
    uint8_t token[16] = {};
    std::string name, modSetName, modSetVersion;
};
struct RelayCreate {
    std::string gameName, mapName;
    uint8_t mapFingerprint[32] = {};
    uint32_t optionBits = 0;
    uint16_t unitLimit = 0;
};
struct RelayJoin {
    uint32_t gameId = 0;
    std::string code;
    uint8_t watch = 0;
};
struct RelayRoomAction {
    uint8_t action = 0, slot = 0;
    int32_t value = 0;
    std::string text;
    uint8_t mapFingerprint[32] = {};
};
struct RelayChat {
    uint8_t kind = 0, slot = 0;
    std::string name, text;
};
struct RelayPing {
    uint32_t sequence = 0;
    uint64_t millis = 0;
};

struct RelayOrderBundle {
    uint32_t sequence = 0;
    std::vector<RelayBytes> orders;
};
struct RelaySync {
    uint32_t lastTurn = 0, hashTick = 0;
    uint64_t hash = 0;
};
struct RelaySnapshotChunk {
    uint32_t id = 0, tick = 0, total = 0, offset = 0;
    RelayBytes data;
};
struct RelayResultSeat {
    uint8_t slot = 0, survived = 0, defeated = 0;
    uint32_t built = 0, kills = 0, losses = 0, score = 0, lastTick = 0;
};
struct RelayResult {
    uint32_t matchId = 0, endTick = 0;
    std::vector<RelayResultSeat> seats;
};

bool RelayCodec_DecodeHello(const RelayBytes &p, RelayHello *out);
bool RelayCodec_DecodePing(const RelayBytes &p, RelayPing *out);
bool RelayCodec_DecodeCreate(const RelayBytes &p, RelayCreate *out);
bool RelayCodec_DecodeJoin(const RelayBytes &p, RelayJoin *out);
bool RelayCodec_DecodeRoomAction(const RelayBytes &p, RelayRoomAction *out);
bool RelayCodec_DecodeChat(const RelayBytes &p, RelayChat *out);
bool RelayCodec_DecodeLoadProgress(const RelayBytes &p, uint8_t *percent);
bool RelayCodec_DecodeLoaded(const RelayBytes &p, uint64_t *worldHash);
// At most 64 orders of 1 byte or more, 4096 order bytes in all.
bool RelayCodec_DecodeOrderBundle(const RelayBytes &p, RelayOrderBundle *out);
bool RelayCodec_DecodeSync(const RelayBytes &p, RelaySync *out);
bool RelayCodec_DecodeSnapshotChunk(const RelayBytes &p, RelaySnapshotChunk *out);
bool RelayCodec_DecodeSnapshotAck(const RelayBytes &p, uint32_t *id, uint8_t *received);
bool RelayCodec_DecodeResult(const RelayBytes &p, RelayResult *out);
// Map requests and chunks are relayed as they came, with the requester's id
// put into their first four bytes; these only check their layout.
bool RelayCodec_CheckMapRequest(const RelayBytes &p);
bool RelayCodec_CheckMapChunk(const RelayBytes &p);
// The size a fixed-size client message must have, or -1 when variable/unknown.
int RelayCodec_ClientPayloadSize(uint8_t type);

// ---- server messages, encoded ----

struct RelayGameEntry {
    uint32_t id = 0;
    std::string code, name, hostName, mapName;
    uint8_t players = 0, seats = 0, watchers = 0, status = 0;
    uint32_t flags = 0, optionBits = 0;
    uint8_t joinReason = 0;
    uint16_t figure = 0;
    std::string modSetName, modSetVersion;
    uint64_t modSetFingerprint = 0;
};
struct RelaySlot {
    uint8_t kind = 0, side = 0, colour = 0, team = 0, ready = 0, pingShown = 0, flags = 0;
    uint16_t ping = 0;
    uint32_t clientId = 0;
    std::string name;
    uint8_t startPosition = 0, progress = 0;
};
struct RelayRoomState {
    uint32_t roomId = 0, revision = 0;
    std::string code, name, mapName;
    uint8_t mapFingerprint[32] = {};
    uint32_t hostId = 0, optionBits = 0;
    uint8_t phase = 0;
    uint16_t unitLimit = 0;
    std::vector<RelaySlot> slots;
    std::vector<std::string> watchers;
    uint8_t mapClass = 0;
    int tails = 3;  // how many optional tails to send
};
struct RelaySetupSlot {
    uint8_t kind = 0, side = 0, colour = 0, team = 0;
    std::string name;
};
struct RelayMatchSetup {
    uint32_t matchId = 0, seed = 0;
    uint8_t ownSlot = 0, ticksPerTurn = 0, flags = 0;
    std::string mapName;
    uint32_t optionBits = 0;
    uint16_t unitLimit = 0;
    RelaySetupSlot slots[8];
    bool withStarts = false;
    uint8_t starts[8] = {};
};

RelayBytes RelayCodec_Welcome(uint32_t clientId, const std::string &serverName, const std::string &motd);
RelayBytes RelayCodec_Notice(uint8_t reason, uint8_t detail, const std::string &text);
RelayBytes RelayCodec_Ping(uint8_t type, uint32_t sequence, uint64_t millis);
// tails: 0 none, 1 figures, 2 figures and mod sets, 3 all three
RelayBytes RelayCodec_GameList(uint8_t flags, const std::vector<RelayGameEntry> &games, int tails);
RelayBytes RelayCodec_RoomState(const RelayRoomState &room);
RelayBytes RelayCodec_Chat(uint8_t kind, uint8_t slot, const std::string &name, const std::string &text);
RelayBytes RelayCodec_MatchSetup(const RelayMatchSetup &setup);
RelayBytes RelayCodec_Go(uint32_t startTurn);
RelayBytes RelayCodec_MapRequest(uint32_t requester, const uint8_t fingerprint[32], uint32_t offset);
RelayBytes RelayCodec_MapChunk(uint32_t requester, const uint8_t fingerprint[32], uint32_t total, uint32_t offset,
                               const RelayBytes &data);
RelayBytes RelayCodec_SlotList(const std::vector<std::array<uint8_t, 3>> &entries);

struct RelayTurnEntry {
    uint8_t slot = 0;  // 0..7, 255 the relay's own events (last)
    std::vector<RelayBytes> orders;
};
// One turn's entries (repeat 1), or a run of `repeat` empty turns.
RelayBytes RelayCodec_TurnBundle(uint32_t turn, uint16_t repeat, const std::vector<RelayTurnEntry> &entries);
RelayBytes RelayCodec_MatchStatus(uint8_t waiting, uint8_t kind, uint8_t slot);
RelayBytes RelayCodec_SeatStatus(uint8_t slot, uint8_t status, uint16_t seconds);
RelayBytes RelayCodec_SnapshotNotice(uint32_t id, uint8_t direction);
RelayBytes RelayCodec_SnapshotChunk(const RelaySnapshotChunk &chunk);
