#include "relay/relay.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <ctime>
#include <fcntl.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "core/sha1.h"
#include "core/text.h"

namespace {

constexpr size_t kHeaderLimit = 8192;
constexpr size_t kFrameLimit = 65536;
constexpr uint16_t kProtocol = 11;
// How long a connection whose end is shut may take to close its own.
constexpr uint64_t kLingerMs = 1000;
// How long a connection may stay after the relay's Close, its bytes sent or
// not: a peer that neither reads nor closes is not waited for.
constexpr uint64_t kCloseWaitMs = 5000;
// How much of a registry answer waits in a connection's unsent bytes at a
// time: a mod of any size is served within the unsent limit.
constexpr size_t kAnswerPiece = 65536;

uint64_t NowMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000;
}

struct Held {
    uint64_t due;
    RelayBytes bytes;
};

// So many actions in a burst, then so many a second.
struct Bucket {
    double tokens = -1;  // -1: full, not yet used
    uint64_t at = 0;
    bool Take(int burst, int perSecond, uint64_t now)
    {
        if (tokens < 0) tokens = burst, at = now;
        tokens = std::min<double>(burst, tokens + double(now - at) * perSecond / 1000.0);
        at = now;
        if (tokens < 1) return false;
        tokens -= 1;
        return true;
    }
};

struct Conn {
    int fd = -1;
    int number = 0;
    bool upgraded = false;
    bool closing = false;  // drop once the unsent bytes are out (after the peer closes its end)
    bool closeSent = false;  // its WebSocket Close is queued: nothing but a test's raw bytes follows
    uint64_t lingerUntil = 0;  // its end shut: what still comes is read away until the peer closes, or then
    uint64_t closeBy = 0;      // its WebSocket Close queued: gone by then however it stands
    uint64_t lastHeardAt = 0;  // the last byte read from it
    uint64_t pingSentAt = 0;   // the relay's last WebSocket ping, 0 none
    Bucket chat, roomChanges;  // what it may still send before it counts as flooding
    RelayBytes message;        // a fragmented message being gathered
    uint8_t messageOpcode = 0;  // its opcode, 0 when none
    int dripMs = 0;        // >0: one byte at a time, this far apart
    std::string answer;    // a registry answer, queued a piece at a time as the peer takes it
    size_t answerAt = 0;   // how much of it is queued
    uint64_t nextDripAt = 0;
    RelayFaults faults;
    std::string request;
    RelayBytes in;
    RelayBytes out;
    std::vector<Held> held;  // delayed or merged messages
    // The protocol side.
    uint32_t clientId = 0;
    bool welcomed = false;
    RelayHello hello;
    uint32_t roomId = 0;
    int slot = -1;  // in the room, or -1
    bool watching = false;
    // The match.
    uint64_t nextPingAt = 0;
    uint32_t pingSequence = 0;
    bool loaded = false;
    uint64_t loadedHash = 0;
    int64_t lastTurn = -1;  // the last turn its syncs reported taken
    int dropOrders = 0;     // player orders still to leave out of its turns (a test's fault)
};

// One seat of a running match.
struct MatchSeat {
    uint32_t clientId = 0;  // 0: a computer seat or nobody
    bool present = false;   // still playing this seat
    bool resigned = false;
    uint8_t status = 0;     // the seat status last sent: 1 slowing, 2 waiting
    uint64_t waitingSince = 0;
    uint64_t statusSentAt = 0;
    std::vector<RelayBytes> pending;  // orders waiting for a turn
    uint8_t token[16] = {};           // the seat's player's device token, to know it again
    bool resyncing = false;           // its battle is being rebuilt: no uploads, no hashes
    uint64_t letGoAt = 0;             // its player's connection was let go for silence then (0: not)
    uint32_t ignoreHashesBelow = 0;   // hashes of earlier ticks may come from its old battle
};

// A client catching up with a running match: a snapshot of another
// client's battle relayed to it, then a go and the turns from there; or a
// go of turn 0 and the whole turn log.
struct CatchUp {
    uint32_t joinerId = 0, uploaderId = 0, snapshotId = 0;
    uint32_t tick = 0;
    bool chunkSeen = false;
    int rejoinSlot = -1;  // the seat a dropped player takes back at its go
};

struct Room {
    uint32_t id = 0;
    std::string code, name, mapName;
    uint8_t mapFingerprint[32] = {};
    uint32_t hostId = 0;
    uint32_t optionBits = 0;
    uint16_t unitLimit = 0;
    uint8_t phase = 0;
    uint32_t revision = 0;
    uint8_t mapClass = 0;
    RelaySlot slots[8];
    std::vector<uint32_t> watchers;  // client ids
    uint64_t hostFingerprint[7] = {};
    std::string hostModSet, hostModVersion;
    uint32_t matchId = 0;
    // The match, from the setup on.
    bool going = false;
    uint8_t ticksPerTurn = 3;
    uint32_t nextTurn = 0;
    uint64_t nextTurnAt = 0;
    MatchSeat seats[8];
    std::vector<RelayBytes> events;  // the relay's own events for the next turn
    // The hashes reported for each tick, by slot, and the ticks settled.
    std::map<uint32_t, std::vector<std::pair<int, uint64_t>>> reports;
    std::map<uint32_t, bool> settled;
    bool desync = false;
    RelayMatchSetup setup;           // as sent, own slot aside
    std::vector<RelayBytes> log;     // every turn of the match
    uint32_t snapshotCounter = 0;
    std::vector<CatchUp> catchUps;
};

}  // namespace

struct RelayServer {
    RelayOptions options;
    int listener = -1;
    int wake = -1;
    uint16_t port = 0;
    std::thread thread;
    std::mutex lock;
    std::atomic<bool> running{false};  // the thread has started and reached its loop
    bool stop = false;
    int accepted = 0;
    uint32_t nextClientId = 1;
    uint32_t nextRoomId = 1;
    uint32_t nextMatchId = 1;
    uint64_t codeState = 0;  // the join codes' generator, when a seed is given
    RelayFaults nextFaults;
    std::vector<Conn> conns;
    std::vector<Room> rooms;
    std::vector<RelayLogEntry> log;
    // The room of the latest match: its turns are the room's own, and go
    // with the room.
    uint32_t latestMatchRoom = 0;
    std::vector<RelayResult> results;
    bool holdTurns = false;  // a test's pause: no turns leave while set
    int64_t holdAfter = -1;  // a benchmark's stop: no turn past this one leaves (-1: none)
};

RelayBytes RelayWs_Frame(uint8_t opcode, const uint8_t *payload, size_t length, const uint8_t *mask)
{
    RelayBytes f;
    f.push_back(uint8_t(0x80 | opcode));
    uint8_t m = mask ? 0x80 : 0;
    if (length <= 125) {
        f.push_back(uint8_t(m | length));
    } else if (length <= 65535) {
        f.push_back(m | 126);
        f.push_back(uint8_t(length >> 8));
        f.push_back(uint8_t(length));
    } else {
        f.push_back(m | 127);
        for (int i = 7; i >= 0; i--) f.push_back(uint8_t(uint64_t(length) >> (8 * i)));
    }
    if (mask) f.insert(f.end(), mask, mask + 4);
    for (size_t i = 0; i < length; i++) f.push_back(mask ? uint8_t(payload[i] ^ mask[i & 3]) : payload[i]);
    return f;
}

std::string RelayWs_Accept(const std::string &key)
{
    std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    uint8_t digest[20];
    Sha1_Digest(text.data(), text.size(), digest);
    char out[29];
    Base64_Encode(digest, 20, out, sizeof out);
    return out;
}

namespace {

Conn *FindConn(RelayServer *r, int number)
{
    for (Conn &c : r->conns)
        if (c.number == number && c.fd >= 0) return &c;
    return nullptr;
}

Conn *FindClient(RelayServer *r, uint32_t clientId)
{
    for (Conn &c : r->conns)
        if (c.clientId == clientId && c.fd >= 0) return &c;
    return nullptr;
}

Room *FindRoom(RelayServer *r, uint32_t id)
{
    for (Room &room : r->rooms)
        if (room.id == id) return &room;
    return nullptr;
}

void Drop(Conn &c)
{
    if (c.fd >= 0) close(c.fd);
    c.fd = -1;
}

// Raw bytes toward the connection; a peer that lets 1 MiB pile up is dropped.
void Queue(Conn &c, const RelayBytes &bytes)
{
    if (c.fd < 0) return;
    if (c.out.size() + bytes.size() > RELAY_UNSENT_LIMIT) {
        Drop(c);
        return;
    }
    c.out.insert(c.out.end(), bytes.begin(), bytes.end());
}

// Tops the unsent bytes up from a registry answer, so that a piece of it
// waits there while the rest stays until the peer has taken that.
void FeedAnswer(Conn &c)
{
    if (c.answerAt >= c.answer.size() || c.out.size() >= kAnswerPiece) return;
    const size_t n = std::min(kAnswerPiece - c.out.size(), c.answer.size() - c.answerAt);
    const auto from = c.answer.begin() + long(c.answerAt);
    Queue(c, RelayBytes(from, from + long(n)));
    c.answerAt += n;
    if (c.answerAt == c.answer.size()) {
        std::string().swap(c.answer);
        c.answerAt = 0;
    }
}

// Ends the WebSocket from this side: its Close with the code, then nothing
// more; whatever the peer still sends is not read as frames.
void CloseWs(Conn &c, uint16_t code)
{
    if (!c.closeSent) {
        const uint8_t status[2] = {uint8_t(code >> 8), uint8_t(code)};
        Queue(c, RelayWs_Frame(8, status, 2, nullptr));
        c.closeSent = true;
    }
    if (!c.closeBy) c.closeBy = NowMs() + kCloseWaitMs;
    c.closing = true;
    c.in.clear();
    c.message.clear();
    c.messageOpcode = 0;
}

void SendMessage(Conn &c, RelayBytes frame)
{
    const RelayFaults &f = c.faults;
    if (c.closeSent || f.silent || f.dropFrames || frame.size() < 3) return;
    if (f.truncate && frame.size() > 3) frame.pop_back();
    if (f.wrongLength) {
        uint16_t n = uint16_t(frame[1] | frame[2] << 8);
        n++;
        frame[1] = uint8_t(n), frame[2] = uint8_t(n >> 8);
    }
    if (f.oversize) frame.resize(kFrameLimit + 1, 0);
    RelayBytes ws = RelayWs_Frame(2, frame.data(), frame.size(), nullptr);
    int copies = f.duplicate ? 2 : 1;
    for (int i = 0; i < copies; i++) {
        if (f.delayMs > 0 || f.mergeWrites || f.splitWrites)
            c.held.push_back({NowMs() + uint64_t(f.delayMs > 0 ? f.delayMs : f.mergeWrites ? 20 : 0), ws});
        else
            Queue(c, ws);
    }
}

// A start index of actions 8 and 42 (-1 none) as the room shows it: 1-based,
// 0 for none (and for an index past the eighth start).
uint8_t StartOf(int32_t index) { return index < 0 || index > 7 ? 0 : uint8_t(index + 1); }

void Log(RelayServer *r, const Conn &c, const RelayBytes &frame)
{
    if (r->options.logFrames) r->log.push_back({c.number, c.clientId, frame});
}

// ---- lobby and rooms ----

// Thirty bits for a join code: from the kernel's random bytes, or, when the
// relay was given a seed, from a generator seeded with it (the same codes in
// the same order every run).
uint32_t CodeBits(RelayServer *r)
{
    if (r->options.matchSeed == 0) {
        uint32_t v = 0;
        if (getrandom(&v, sizeof v, 0) == sizeof v) return v;
        // No kernel bytes: the clock and the room count, unpredictable enough for a test relay.
        r->codeState += NowMs() | 1;
    }
    if (r->codeState == 0) r->codeState = 0x9E3779B97F4A7C15ull * (uint64_t(r->options.matchSeed) + 1);
    uint64_t z = (r->codeState += 0x9E3779B97F4A7C15ull);  // SplitMix64
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return uint32_t(z ^ (z >> 31));
}

// A six-character code no room has.
std::string NewCode(RelayServer *r)
{
    static const char kChars[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    for (;;) {
        uint32_t v = CodeBits(r);
        std::string code;
        for (int i = 0; i < 6; i++) code += kChars[(v >> (5 * i)) % 32];
        bool taken = false;
        for (const Room &room : r->rooms) taken |= room.code == code;
        if (!taken) return code;
    }
}

int PlayerCount(const Room &room)
{
    int n = 0;
    for (const RelaySlot &s : room.slots) n += s.kind == 1;
    return n;
}

int OpenSeats(const Room &room)
{
    int n = 0;
    for (const RelaySlot &s : room.slots) n += s.kind == 0;
    return n;
}

// The first data group that differs between two hellos' fingerprints
// (words 2..6: units, weapons, features, scripts, ai), or -1.
int DifferingGroup(const uint64_t *a, const uint64_t *b)
{
    for (int g = 0; g < 5; g++)
        if (a[2 + g] != b[2 + g]) return g;
    if (a[0] != b[0] || a[1] != b[1]) return 5;  // none named
    return -1;
}

uint8_t JoinReason(const Room &room, const Conn &c)
{
    if (room.phase != 0) return 3;
    if (OpenSeats(room) == 0) return 5;
    if (DifferingGroup(room.hostFingerprint, c.hello.fingerprint) >= 0 || room.hostModSet != c.hello.modSetName) return 16;
    return 0;
}

void SendRoomState(RelayServer *r, Room &room)
{
    RelayRoomState s;
    s.roomId = room.id;
    s.revision = room.revision;
    s.code = room.code;
    s.name = room.name;
    s.mapName = room.mapName;
    memcpy(s.mapFingerprint, room.mapFingerprint, 32);
    s.hostId = room.hostId;
    s.optionBits = room.optionBits;
    s.phase = room.phase;
    s.unitLimit = room.unitLimit;
    s.slots.assign(room.slots, room.slots + 8);
    for (uint32_t id : room.watchers) {
        Conn *w = FindClient(r, id);
        s.watchers.push_back(w ? w->hello.name : "");
    }
    s.mapClass = room.mapClass;
    RelayBytes frame = RelayCodec_RoomState(s);
    for (Conn &c : r->conns)
        if (c.fd >= 0 && c.roomId == room.id) SendMessage(c, frame);
}

void Changed(RelayServer *r, Room &room)
{
    room.revision++;
    SendRoomState(r, room);
}

void Notice(Conn &c, uint8_t reason, uint8_t detail = 0) { SendMessage(c, RelayCodec_Notice(reason, detail, "")); }


// ---- the match ----

constexpr int kSlowingLag = 20;   // turns a seat may lag before the others hear of it
constexpr int kWaitingLag = 60;   // turns a seat may lag before the turns wait for it
constexpr uint64_t kPingEveryMs = 2000;

void ToMembers(RelayServer *r, const Room &room, const RelayBytes &frame)
{
    for (Conn &o : r->conns)
        if (o.fd >= 0 && o.roomId == room.id) SendMessage(o, frame);
}

bool HasWork(const Room &room)
{
    if (!room.events.empty()) return true;
    for (const MatchSeat &seat : room.seats)
        if (!seat.pending.empty()) return true;
    return false;
}

// Takes orders from the front of a queue into a turn entry, within the
// turn's limits: 64 a seat, 32768 bytes a turn.
void TakeInto(std::vector<RelayBytes> &queue, uint8_t slot, size_t *bytes, std::vector<RelayTurnEntry> *entries)
{
    RelayTurnEntry entry{slot, {}};
    size_t taken = 0;
    while (taken < queue.size() && entry.orders.size() < 64 && *bytes + queue[taken].size() <= 32768) {
        *bytes += queue[taken].size();
        entry.orders.push_back(queue[taken++]);
    }
    queue.erase(queue.begin(), queue.begin() + long(taken));
    if (!entry.orders.empty()) entries->push_back(std::move(entry));
}

// A member's copy of a turn with orders: a test may have it miss some.
RelayBytes CopyFor(Conn &o, uint32_t turn, std::vector<RelayTurnEntry> entries, const RelayBytes &frame)
{
    bool changed = false;
    for (size_t i = 0; i < entries.size() && o.dropOrders > 0;) {
        RelayTurnEntry &e = entries[i];
        if (e.slot >= 8 || e.orders.empty()) {
            i++;
            continue;
        }
        e.orders.erase(e.orders.begin());
        o.dropOrders--;
        changed = true;
        if (e.orders.empty()) entries.erase(entries.begin() + long(i));
    }
    return changed ? RelayCodec_TurnBundle(turn, 1, entries) : frame;
}

// Sends the turns up to and including `last`: turns with orders one by one
// (seats by rising slot, the relay's events last), runs of empty turns as
// one bundle.
void EmitTurns(RelayServer *r, Room &room, uint32_t last)
{
    if (r->holdAfter >= 0) last = uint32_t(std::min<int64_t>(last, r->holdAfter));
    while (room.nextTurn <= last) {
        RelayBytes frame;
        std::vector<RelayTurnEntry> entries;
        const uint32_t turn = room.nextTurn;
        if (!HasWork(room)) {
            uint32_t run = std::min<uint32_t>(last - room.nextTurn + 1, 65535);
            frame = RelayCodec_TurnBundle(room.nextTurn, uint16_t(run), {});
            room.nextTurn += run;
        } else {
            size_t bytes = 0;
            for (int slot = 0; slot < 8; slot++) TakeInto(room.seats[slot].pending, uint8_t(slot), &bytes, &entries);
            TakeInto(room.events, 255, &bytes, &entries);
            frame = RelayCodec_TurnBundle(room.nextTurn, 1, entries);
            room.nextTurn++;
        }
        for (Conn &o : r->conns) {
            if (o.fd < 0 || o.roomId != room.id) continue;
            SendMessage(o, entries.empty() || o.dropOrders == 0 ? frame : CopyFor(o, turn, entries, frame));
        }
        room.log.push_back(frame);
    }
}

// The logged turns from `from` on, a run of empty turns cut where it begins
// earlier.
void SendLogFrom(Conn &c, const Room &room, uint32_t from)
{
    for (const RelayBytes &frame : room.log) {
        if (frame.size() < 9) continue;
        uint32_t turn = uint32_t(frame[3] | frame[4] << 8 | frame[5] << 16 | uint32_t(frame[6]) << 24);
        uint32_t repeat = uint32_t(frame[7] | frame[8] << 8);
        if (uint64_t(turn) + repeat <= from) continue;
        if (turn < from) SendMessage(c, RelayCodec_TurnBundle(from, uint16_t(turn + repeat - from), {}));
        else SendMessage(c, frame);
    }
}

// A seat's player left the match or its connection went: the computer takes
// over, and a seat the others were told to wait for no longer holds them.
void SeatGone(RelayServer *r, Room &room, int slot)
{
    MatchSeat &seat = room.seats[slot];
    if (!seat.present) return;
    seat.present = false;
    if (!seat.resigned) room.events.push_back({1, uint8_t(slot), 0});
    if (seat.status != 0) {
        seat.status = 0;
        ToMembers(r, room, RelayCodec_SeatStatus(uint8_t(slot), 0, 0));
    }
}

void StartMatchSeats(RelayServer *r, Room &room)
{
    room.going = false;
    room.nextTurn = 0;
    room.events.clear();
    room.reports.clear();
    room.settled.clear();
    room.desync = false;
    room.log.clear();
    room.catchUps.clear();
    r->latestMatchRoom = room.id;
    for (int i = 0; i < 8; i++) {
        room.seats[i] = MatchSeat{};
        if (room.slots[i].kind == 1) {
            room.seats[i].clientId = room.slots[i].clientId;
            room.seats[i].present = true;
            if (const Conn *c = FindClient(r, room.slots[i].clientId)) memcpy(room.seats[i].token, c->hello.token, 16);
        }
    }
    for (Conn &o : r->conns) {
        if (o.roomId != room.id) continue;
        o.loaded = false;
        o.loadedHash = 0;
        o.lastTurn = -1;
        o.nextPingAt = 0;
    }
}

void Desync(RelayServer *r, Room &room, uint8_t slot)
{
    if (room.desync) return;
    room.desync = true;
    ToMembers(r, room, RelayCodec_MatchStatus(0, 4, slot));
}

// Go with turn 0 once every seated player has loaded; their loaded worlds
// must agree.
void MaybeGo(RelayServer *r, Room &room, uint64_t now)
{
    if (room.going || room.phase != 1) return;
    const Conn *first = nullptr;
    for (int i = 0; i < 8; i++) {
        const MatchSeat &seat = room.seats[i];
        if (!seat.present) continue;
        const Conn *c = FindClient(r, seat.clientId);
        if (!c || !c->loaded) return;
        if (!first) first = c;
        else if (c->loadedHash != first->loadedHash) Desync(r, room, uint8_t(i));
    }
    room.going = true;
    room.nextTurn = 0;
    room.nextTurnAt = now;
    ToMembers(r, room, RelayCodec_Go(0));
    if (r->options.fastTurns) EmitTurns(r, room, 7);
}

// The slowest present seat's last turn, or -1 when one has taken none.
int64_t SlowestTurn(RelayServer *r, const Room &room)
{
    int64_t slowest = INT64_MAX;
    for (const MatchSeat &seat : room.seats) {
        if (!seat.present) continue;
        const Conn *c = FindClient(r, seat.clientId);
        slowest = std::min(slowest, c ? c->lastTurn : -1);
    }
    return slowest;
}

// Fast turns: turn T + 8 once every present seat took T.
void FastTurns(RelayServer *r, Room &room)
{
    if (!room.going || room.desync || r->holdTurns) return;
    int64_t slowest = SlowestTurn(r, room);
    if (slowest != INT64_MAX && slowest + 8 >= int64_t(room.nextTurn)) EmitTurns(r, room, uint32_t(slowest + 8));
}

// ---- catching up ----

// The go of a catch-up and the turns from its start turn; a dropped player
// takes its seat back from the computer in the next turn.
void GoFor(RelayServer *r, Room &room, CatchUp &cu, uint32_t startTurn)
{
    Conn *j = FindClient(r, cu.joinerId);
    if (!j || j->roomId != room.id) return;
    SendMessage(*j, RelayCodec_Go(startTurn));
    SendLogFrom(*j, room, startTurn);
    j->lastTurn = int64_t(startTurn) - 1;
    const int slot = cu.rejoinSlot >= 0 ? cu.rejoinSlot : j->slot;
    if (slot < 0) return;
    MatchSeat &seat = room.seats[slot];
    seat.ignoreHashesBelow = room.nextTurn * room.ticksPerTurn;
    seat.resyncing = false;
    if (cu.rejoinSlot >= 0 && !seat.present) {
        seat.present = true;
        seat.clientId = j->clientId;
        seat.letGoAt = 0;
        seat.status = 0;
        room.events.push_back({2, uint8_t(slot), 0, 0, 0, 0});
        cu.rejoinSlot = -1;
    }
}

// Starts a catch-up for the client: a present seat's client (not the
// joiner, not itself being rebuilt) is asked for a snapshot; without one the
// go of turn 0 and the whole log follow at once.
void StartCatchUp(RelayServer *r, Room &room, Conn &j, int rejoinSlot)
{
    std::erase_if(room.catchUps, [&](const CatchUp &x) { return x.joinerId == j.clientId; });
    CatchUp cu;
    cu.joinerId = j.clientId;
    cu.rejoinSlot = rejoinSlot;
    Conn *uploader = nullptr;
    for (const MatchSeat &seat : room.seats) {
        if (!seat.present || seat.resyncing || seat.clientId == j.clientId) continue;
        Conn *u = FindClient(r, seat.clientId);
        if (u && u->roomId == room.id) {
            uploader = u;
            break;
        }
    }
    if (!uploader) {
        room.catchUps.push_back(cu);
        GoFor(r, room, room.catchUps.back(), 0);
        return;
    }
    cu.uploaderId = uploader->clientId;
    cu.snapshotId = ++room.snapshotCounter;
    room.catchUps.push_back(cu);
    SendMessage(*uploader, RelayCodec_SnapshotNotice(cu.snapshotId, 0));
    SendMessage(j, RelayCodec_SnapshotNotice(cu.snapshotId, 1));
}

// A snapshot chunk from an uploader goes on to its joiner, in order; "no
// snapshot" (total 0) brings the joiner the go of turn 0 and the log.
void SnapshotChunk(RelayServer *r, Conn &c, const RelayBytes &payload, const RelaySnapshotChunk &chunk)
{
    Room *room = FindRoom(r, c.roomId);
    if (!room || !room->going) return;
    for (CatchUp &cu : room->catchUps) {
        if (cu.uploaderId != c.clientId || cu.snapshotId != chunk.id || chunk.id == 0) continue;
        if (chunk.total == 0) {
            cu.uploaderId = 0;
            GoFor(r, *room, cu, 0);
            return;
        }
        Conn *j = FindClient(r, cu.joinerId);
        if (!j) return;
        cu.tick = chunk.tick;
        cu.chunkSeen = true;
        RelayBytes copy = payload;
        if (r->options.damageSnapshots && copy.size() > 18) copy[18 + (copy.size() - 18) / 2] ^= 0x5A;
        SendMessage(*j, RelayCodec_Frame(54, copy));
        // The whole snapshot is on its way: the uploader may leave now (a
        // peer at its last tick) without costing the joiner its catch-up.
        if (uint64_t(chunk.offset) + chunk.data.size() >= chunk.total) cu.uploaderId = 0;
        return;
    }
}

// The joiner's answer: 1 the snapshot was read (the go of its turn and the
// turns from there), 0 it was not (the go of turn 0 and the whole log),
// also after an earlier go.
void SnapshotAck(RelayServer *r, Conn &c, uint32_t id, uint8_t received)
{
    Room *room = FindRoom(r, c.roomId);
    if (!room || !room->going) return;
    for (CatchUp &cu : room->catchUps) {
        if (cu.joinerId != c.clientId || cu.snapshotId != id || id == 0) continue;
        const uint32_t p = room->ticksPerTurn ? room->ticksPerTurn : 3;
        const bool usable = received && cu.chunkSeen && cu.tick % p == 0;
        cu.uploaderId = 0;
        GoFor(r, *room, cu, usable ? cu.tick / p : 0);
        return;
    }
}

// The hashes of one tick disagree and every seat reported it: the seats off
// the majority (on a tie, off the lowest slot's hash), or the seat the test
// names, are rebuilt from a majority client's snapshot.
void Resync(RelayServer *r, Room &room, const std::vector<std::pair<int, uint64_t>> &reports)
{
    std::map<uint64_t, int> votes;
    for (const auto &[slot, hash] : reports) votes[hash]++;
    // By rising slot, not by arrival: which seat reported first is a matter
    // of timing, and on a tie the lowest slot's hash must stand, or a sound
    // seat could be rebuilt from the diverged one's snapshot.
    std::vector<std::pair<int, uint64_t>> bySlot = reports;
    std::sort(bySlot.begin(), bySlot.end());
    uint64_t majority = bySlot.front().second;
    int best = 0;
    for (const auto &[slot, hash] : bySlot) {
        if (votes[hash] > best) best = votes[hash], majority = hash;
    }
    std::vector<int> minority;
    for (const auto &[slot, hash] : reports) {
        if (slot == r->options.resyncSlot) minority = {slot};
    }
    if (minority.empty())
        for (const auto &[slot, hash] : reports)
            if (hash != majority) minority.push_back(slot);
    for (int slot : minority) room.seats[slot].resyncing = true;
    for (int slot : minority) {
        Conn *m = FindClient(r, room.seats[slot].clientId);
        if (m) StartCatchUp(r, room, *m, -1);
    }
}

void Sync(RelayServer *r, Conn &c, const RelaySync &sync)
{
    Room *room = FindRoom(r, c.roomId);
    if (!room || !room->going || c.slot < 0 || !room->seats[c.slot].present) return;
    c.lastTurn = std::max<int64_t>(c.lastTurn, sync.lastTurn);
    const MatchSeat &seat = room->seats[c.slot];
    if (sync.hashTick != 0xFFFFFFFFu && !seat.resyncing && sync.hashTick >= seat.ignoreHashesBelow &&
        !room->settled[sync.hashTick]) {
        auto &reports = room->reports[sync.hashTick];
        reports.push_back({c.slot, sync.hash});
        bool differ = false;
        for (const auto &[slot, hash] : reports) differ |= hash != reports.front().second;
        int seats = 0;
        for (const MatchSeat &s : room->seats) seats += s.present && !s.resyncing;
        if (differ && !r->options.resyncOnDesync) {
            Desync(r, *room, uint8_t(c.slot));
        } else if (differ && int(reports.size()) >= seats) {
            room->settled[sync.hashTick] = true;
            Resync(r, *room, reports);
        }
    }
    if (r->options.fastTurns) FastTurns(r, *room);
}

void Orders(RelayServer *r, Conn &c, const RelayOrderBundle &bundle)
{
    Room *room = FindRoom(r, c.roomId);
    if (!room || !room->going || c.slot < 0) return;  // only seated players send orders
    MatchSeat &seat = room->seats[c.slot];
    if (!seat.present || seat.resigned) return;
    for (const RelayBytes &o : bundle.orders) seat.pending.push_back(o);
}

void Resign(Room &room, int slot)
{
    if (room.phase != 1 || slot < 0) return;
    MatchSeat &seat = room.seats[slot];
    if (!seat.present || seat.resigned) return;
    seat.resigned = true;
    room.events.push_back({1, uint8_t(slot), 1});
}

bool AnyoneIn(const RelayServer *r, uint32_t id);
bool MayComeBack(const RelayServer *r, const Room &room, uint64_t now);

// Once a poll round: pings, and in real time the turns that are due, held
// while a seat lags too far, with the seat statuses that say so. A match
// nobody is connected to waits (for a player the relay let go), and is
// erased once nobody may come back.
void MatchTick(RelayServer *r, uint64_t now)
{
    std::erase_if(r->rooms, [&](const Room &x) { return x.phase == 1 && !AnyoneIn(r, x.id) && !MayComeBack(r, x, now); });
    for (Room &room : r->rooms) {
        if (room.phase != 1) continue;
        if (!AnyoneIn(r, room.id)) {
            room.nextTurnAt = now + std::max<uint64_t>(1, uint64_t(room.ticksPerTurn) * 1000 / 60);
            continue;
        }
        for (Conn &c : r->conns) {
            if (c.fd < 0 || c.roomId != room.id || !c.welcomed) continue;
            if (c.nextPingAt == 0) c.nextPingAt = now + kPingEveryMs;
            if (now >= c.nextPingAt) {
                SendMessage(c, RelayCodec_Ping(4, ++c.pingSequence, now));
                c.nextPingAt = now + kPingEveryMs;
            }
        }
        // A seat that left no longer holds the others back.
        if (r->options.fastTurns) FastTurns(r, room);
        if (!room.going || r->options.fastTurns || room.desync) continue;
        bool waiting = false;
        for (int i = 0; i < 8; i++) {
            MatchSeat &seat = room.seats[i];
            if (!seat.present) continue;
            const Conn *c = FindClient(r, seat.clientId);
            int64_t lag = int64_t(room.nextTurn) - 1 - (c ? c->lastTurn : -1);
            uint8_t status = lag > kWaitingLag ? 2 : lag > kSlowingLag ? 1 : 0;
            if (status == 2 && seat.status != 2) seat.waitingSince = now;
            waiting |= status == 2;
            if (status != seat.status || (status == 2 && now >= seat.statusSentAt + 1000)) {
                uint16_t seconds = status == 2 ? uint16_t(std::min<uint64_t>((now - seat.waitingSince) / 1000, 65535)) : 0;
                ToMembers(r, room, RelayCodec_SeatStatus(uint8_t(i), status, seconds));
                seat.status = status;
                seat.statusSentAt = now;
            }
        }
        uint64_t period = std::max<uint64_t>(1, uint64_t(room.ticksPerTurn) * 1000 / 60);
        if (waiting || r->holdTurns) {
            room.nextTurnAt = now + period;
            continue;
        }
        if (now < room.nextTurnAt) continue;
        uint64_t due = (now - room.nextTurnAt) / period + 1;
        EmitTurns(r, room, room.nextTurn + uint32_t(std::min<uint64_t>(due, 1000)) - 1);
        room.nextTurnAt += due * period;
    }
}

bool AnyMatchGoing(const RelayServer *r)
{
    for (const Room &room : r->rooms)
        if (room.phase == 1) return true;
    return false;
}

bool AnyoneIn(const RelayServer *r, uint32_t id)
{
    for (const Conn &o : r->conns)
        if (o.fd >= 0 && o.roomId == id) return true;
    return false;
}

// A seat whose player the relay let go for silence, still in its time to
// come back.
bool MayComeBack(const RelayServer *r, const Room &room, uint64_t now)
{
    for (const MatchSeat &seat : room.seats)
        if (seat.letGoAt && !seat.present && !seat.resigned && now < seat.letGoAt + uint64_t(r->options.rejoinWindowMs))
            return true;
    return false;
}

// A match room with no connection left is erased, unless a player the
// relay let go may still come back to it.
void EraseIfNobody(RelayServer *r, uint32_t id)
{
    if (AnyoneIn(r, id)) return;
    const uint64_t now = NowMs();
    std::erase_if(r->rooms, [&](const Room &x) { return x.id == id && x.phase == 1 && !MayComeBack(r, x, now); });
}

// keepEmptyMatch: a match whose last connection leaves stays (for a rejoin
// that lets a hung connection go); the caller erases it if nobody comes.
void LeaveRoom(RelayServer *r, Conn &c, bool keepEmptyMatch = false)
{
    Room *room = FindRoom(r, c.roomId);
    c.roomId = 0;
    int slot = c.slot;
    c.slot = -1;
    bool watched = c.watching;
    c.watching = false;
    if (!room) return;
    if (room->phase == 1) {
        std::erase_if(room->catchUps, [&](const CatchUp &x) { return x.joinerId == c.clientId; });
        for (CatchUp &cu : room->catchUps) {
            if (cu.uploaderId != c.clientId) continue;
            cu.uploaderId = 0;
            GoFor(r, *room, cu, 0);
        }
        // In a match nobody's leaving ends it: the seat goes to the computer.
        if (slot >= 0) SeatGone(r, *room, slot);
        if (watched) std::erase(room->watchers, c.clientId);
        else if (slot >= 0) room->slots[slot] = RelaySlot{};
        if (!AnyoneIn(r, room->id)) {
            if (!keepEmptyMatch) EraseIfNobody(r, room->id);
            return;
        }
        Changed(r, *room);
        // The seats still loading no longer wait for this one.
        if (slot >= 0) MaybeGo(r, *room, NowMs());
        return;
    }
    if (room->hostId == c.clientId) {
        // The host leaving ends the room for everyone in it.
        uint32_t id = room->id;
        for (Conn &o : r->conns) {
            if (o.fd < 0 || o.roomId != id) continue;
            Notice(o, 10);
            o.roomId = 0;
            o.slot = -1;
            o.watching = false;
        }
        for (size_t i = 0; i < r->rooms.size(); i++)
            if (r->rooms[i].id == id) r->rooms.erase(r->rooms.begin() + long(i));
        return;
    }
    if (watched) {
        std::erase(room->watchers, c.clientId);
    } else if (slot >= 0) {
        room->slots[slot] = RelaySlot{};
    }
    Changed(r, *room);
}

void SendGameList(RelayServer *r, Conn &c)
{
    std::vector<RelayGameEntry> games;
    for (const Room &room : r->rooms) {
        if (games.size() == 32) break;
        RelayGameEntry g;
        g.id = room.id;
        g.code = room.code;
        g.name = room.name;
        // The host's name as the room shows it (a rename reaches its slot),
        // not the one its hello gave before it made the room.
        for (const RelaySlot &slot : room.slots)
            if (slot.clientId == room.hostId) g.hostName = slot.name;
        g.mapName = room.mapName;
        g.players = uint8_t(PlayerCount(room));
        g.seats = 8;
        g.watchers = uint8_t(room.watchers.size());
        g.status = room.phase == 0 ? 0 : 2;
        g.flags = r->options.allowWatching ? 4 : 0;
        g.optionBits = room.optionBits;
        g.joinReason = JoinReason(room, c);
        g.modSetName = room.hostModSet;
        g.modSetVersion = room.hostModVersion;
        g.modSetFingerprint = room.hostFingerprint[1];
        games.push_back(g);
    }
    SendMessage(c, RelayCodec_GameList(0, games, 2));
}

void Create(RelayServer *r, Conn &c, const RelayCreate &req)
{
    if (c.roomId) LeaveRoom(r, c);
    Room room;
    room.id = r->nextRoomId++;
    room.code = NewCode(r);
    room.name = req.gameName;
    room.mapName = req.mapName;
    memcpy(room.mapFingerprint, req.mapFingerprint, 32);
    room.hostId = c.clientId;
    room.optionBits = req.optionBits;
    room.unitLimit = req.unitLimit;
    memcpy(room.hostFingerprint, c.hello.fingerprint, sizeof room.hostFingerprint);
    room.hostModSet = c.hello.modSetName;
    room.hostModVersion = c.hello.modSetVersion;
    RelaySlot &host = room.slots[0];
    host.kind = 1;
    host.colour = 0;
    host.clientId = c.clientId;
    host.name = c.hello.name;
    host.flags = 2;  // the host has the map it chose
    c.roomId = room.id;
    c.slot = 0;
    r->rooms.push_back(room);
    Changed(r, r->rooms.back());
}

// The setup of a running match for a client that catches up with it.
void SendLateSetup(Conn &c, const Room &room)
{
    RelayMatchSetup setup = room.setup;
    setup.ownSlot = c.slot >= 0 ? uint8_t(c.slot) : 255;
    setup.flags = 1;
    SendMessage(c, RelayCodec_MatchSetup(setup));
}

// A watcher joining a match under way: the setup, then the catch-up.
void WatchMatch(RelayServer *r, Conn &c, Room &target)
{
    const uint32_t id = target.id;
    if (c.roomId) LeaveRoom(r, c);  // may move the rooms
    Room *found = FindRoom(r, id);
    if (!found) return;
    Room &room = *found;
    c.roomId = room.id;
    c.watching = true;
    room.watchers.push_back(c.clientId);
    Changed(r, room);
    SendLateSetup(c, room);
    StartCatchUp(r, room, c, -1);
}

bool TakeSeatBack(RelayServer *r, Conn &c);

// A player whose connection went, known again by its device token, takes
// its seat back: the setup, the catch-up, and at its go the seat returns
// from the computer. True when the client had such a seat.
bool Rejoin(RelayServer *r, Conn &c)
{
    static const uint8_t kNone[16] = {};
    if (memcmp(c.hello.token, kNone, 16) == 0) return false;
    // The same device's earlier connection still in a match (a program that
    // hung, or a line whose end the relay has not seen yet): the newest
    // connection is the player, so the old one is let go and its seat opens
    // for this one. Its match stays even when that was its last connection.
    std::vector<uint32_t> letGo;
    for (Conn &old : r->conns) {
        if (&old == &c || old.fd < 0 || !old.welcomed || !old.roomId || old.slot < 0 ||
            memcmp(old.hello.token, c.hello.token, 16) != 0)
            continue;
        const Room *room = FindRoom(r, old.roomId);
        if (!room || room->phase != 1 || !room->going) continue;
        letGo.push_back(old.roomId);
        Drop(old);
        LeaveRoom(r, old, true);
    }
    const bool back = TakeSeatBack(r, c);
    for (uint32_t id : letGo) EraseIfNobody(r, id);
    return back;
}

// The seat of a going match that c's device token held, if any.
bool TakeSeatBack(RelayServer *r, Conn &c)
{
    for (Room &room : r->rooms) {
        if (room.phase != 1 || !room.going) continue;
        for (int i = 0; i < 8; i++) {
            const MatchSeat &seat = room.seats[i];
            if (seat.present || seat.resigned || seat.clientId == 0 || memcmp(seat.token, c.hello.token, 16) != 0)
                continue;
            c.roomId = room.id;
            c.slot = i;
            const RelaySetupSlot &from = room.setup.slots[i];
            RelaySlot &slot = room.slots[i];
            slot = RelaySlot{};
            slot.kind = 1;
            slot.side = from.side;
            slot.colour = from.colour;
            slot.team = from.team;
            slot.clientId = c.clientId;
            slot.name = c.hello.name;
            slot.flags = 2;
            Changed(r, room);
            SendLateSetup(c, room);
            StartCatchUp(r, room, c, i);
            return true;
        }
    }
    return false;
}

void Join(RelayServer *r, Conn &c, const RelayJoin &req)
{
    Room *room = nullptr;
    for (Room &candidate : r->rooms) {
        if (req.gameId != 0 ? candidate.id == req.gameId : (!req.code.empty() && candidate.code == req.code)) room = &candidate;
    }
    if (!room) return Notice(c, 22);
    if (c.hello.name.empty()) return Notice(c, 23);
    if (room->phase != 0 && req.watch && room->going && r->options.allowWatching) return WatchMatch(r, c, *room);
    if (room->phase != 0) return Notice(c, 3);
    if (req.watch) {
        if (!r->options.allowWatching) return Notice(c, 9);
    } else if (OpenSeats(*room) == 0) {
        return Notice(c, 5);
    }
    int group = DifferingGroup(room->hostFingerprint, c.hello.fingerprint);
    if (group >= 0 || room->hostModSet != c.hello.modSetName) return Notice(c, 16, uint8_t(group >= 0 ? group : 5));
    if (c.roomId) LeaveRoom(r, c);
    room = FindRoom(r, room->id);
    c.roomId = room->id;
    if (req.watch) {
        c.watching = true;
        room->watchers.push_back(c.clientId);
    } else {
        for (int i = 0; i < 8; i++) {
            if (room->slots[i].kind != 0) continue;
            RelaySlot &s = room->slots[i];
            s = RelaySlot{};
            s.kind = 1;
            s.colour = uint8_t(i);
            s.clientId = c.clientId;
            s.name = c.hello.name;
            c.slot = i;
            break;
        }
    }
    Changed(r, *room);
}

void RoomAction(RelayServer *r, Conn &c, const RelayRoomAction &a)
{
    Room *room = FindRoom(r, c.roomId);
    if (!room) return Notice(c, 25);
    bool host = room->hostId == c.clientId;
    int target = a.slot < 8 ? a.slot : -1;
    if (a.action >= 1 && a.action <= 9) {
        // Actions of a player's own slot: the relay's record says which slot that is.
        bool otherSlot = target >= 0 && target != c.slot;
        if (otherSlot && !(host && a.action <= 3 && room->slots[target].kind == 2)) return Notice(c, 25);
        if (!otherSlot) target = c.slot;
        if (target < 0) return Notice(c, 25);
        RelaySlot &s = room->slots[target];
        switch (a.action) {
        case 1: s.side = uint8_t(a.value); break;
        case 2: s.colour = uint8_t(a.value); break;
        case 3: s.team = uint8_t(a.value); break;
        case 4: s.name = a.text.substr(0, 15); break;
        case 5:
            if (a.value == 1) Resign(*room, target);
            return;  // the seat stays in the room record
        case 6: s.ready = a.value ? 1 : 0; break;
        case 7:
            s.flags = memcmp(a.mapFingerprint, room->mapFingerprint, 32) == 0 ? uint8_t(s.flags | 2) : uint8_t(s.flags & ~2);
            break;
        case 8: s.startPosition = StartOf(a.value); break;
        case 9: s.progress = uint8_t(a.value); break;
        }
        return Changed(r, *room);
    }
    if (!host) return Notice(c, 25);
    switch (a.action) {
    case 32:
        room->mapName = a.text;
        memcpy(room->mapFingerprint, a.mapFingerprint, 32);
        for (RelaySlot &s : room->slots) s.flags = uint8_t(s.flags & ~2), s.progress = 0;
        room->slots[c.slot >= 0 ? c.slot : 0].flags |= 2;
        room->mapClass = 0;
        break;
    case 33: room->optionBits = uint32_t(a.value); break;
    case 34: room->unitLimit = uint16_t(a.value); break;
    case 37:
    case 38:
    case 39:
    case 40:
    case 41: {
        // Slot kinds: 37 cycle open/computer/closed, 38 computer, 39 closed,
        // 40 and 41 remove the player (who is told) and open the slot.
        if (target < 0 || target == c.slot) return Notice(c, 25);
        RelaySlot &s = room->slots[target];
        const bool remove = a.action == 40 || a.action == 41;
        if (s.kind == 1 && !remove) return Notice(c, 25);
        if (remove) {
            if (s.kind == 1) {
                if (Conn *o = FindClient(r, s.clientId)) {
                    Notice(*o, 30);
                    o->roomId = 0;
                    o->slot = -1;
                }
            }
            s = RelaySlot{};
        } else {
            uint8_t kind = a.action == 38 ? 2 : a.action == 39 ? 3 : uint8_t(s.kind == 0 ? 2 : s.kind == 2 ? 3 : 0);
            s = RelaySlot{};
            s.kind = kind;
            if (kind == 2) s.name = "Computer", s.colour = uint8_t(target), s.flags = 2;
        }
        break;
    }
    case 42:
        if (target < 0) return Notice(c, 25);
        room->slots[target].startPosition = StartOf(a.value);
        break;
    case 43: room->mapClass = uint8_t(a.value); break;
    default: return Notice(c, 25);
    }
    Changed(r, *room);
}

void Start(RelayServer *r, Conn &c)
{
    Room *room = FindRoom(r, c.roomId);
    if (!room || room->hostId != c.clientId) return Notice(c, 25);
    int seated = 0;
    bool allReady = true, allHaveMap = true;
    int firstTeam = -1;
    bool oneTeam = true;
    for (const RelaySlot &s : room->slots) {
        if (s.kind != 1 && s.kind != 2) continue;
        seated++;
        if (s.kind == 1 && s.clientId != room->hostId && !s.ready) allReady = false;
        if (s.kind == 1 && !(s.flags & 2)) allHaveMap = false;
        if (firstTeam < 0) firstTeam = s.team;
        else if (s.team != firstTeam) oneTeam = false;
    }
    if (seated < 2) return Notice(c, 27);
    if (!allReady) return Notice(c, 26);
    if (!allHaveMap) return Notice(c, 29);
    if (oneTeam && firstTeam != 0) return Notice(c, 28);
    room->phase = 1;
    room->matchId = r->nextMatchId++;
    Changed(r, *room);
    RelayMatchSetup setup;
    setup.matchId = room->matchId;
    setup.seed = r->options.matchSeed ? r->options.matchSeed : room->matchId * 2654435761u;
    setup.ticksPerTurn = room->ticksPerTurn;
    StartMatchSeats(r, *room);
    setup.mapName = room->mapName;
    setup.optionBits = room->optionBits;
    setup.unitLimit = room->unitLimit;
    setup.withStarts = true;
    for (int i = 0; i < 8; i++) {
        const RelaySlot &s = room->slots[i];
        setup.slots[i] = {uint8_t(s.kind == 1 || s.kind == 2 ? s.kind : 0), s.side, s.colour, s.team, s.name};
        setup.starts[i] = s.startPosition;
    }
    room->setup = setup;
    for (Conn &o : r->conns) {
        if (o.fd < 0 || o.roomId != room->id) continue;
        setup.ownSlot = o.slot >= 0 ? uint8_t(o.slot) : 255;
        SendMessage(o, RelayCodec_MatchSetup(setup));
    }
}

void MapRequest(RelayServer *r, Conn &c, RelayBytes payload)
{
    Room *room = FindRoom(r, c.roomId);
    if (!room) return;
    Conn *host = FindClient(r, room->hostId);
    if (!host || host == &c) return;
    for (int i = 0; i < 4; i++) payload[size_t(i)] = uint8_t(c.clientId >> (8 * i));
    SendMessage(*host, RelayCodec_Frame(25, payload));
}

void MapChunk(RelayServer *r, Conn &c, const RelayBytes &payload)
{
    Room *room = FindRoom(r, c.roomId);
    if (!room || room->hostId != c.clientId) return;
    uint32_t requester = uint32_t(payload[0] | payload[1] << 8 | payload[2] << 16 | uint32_t(payload[3]) << 24);
    Conn *to = FindClient(r, requester);
    if (!to || to->roomId != room->id) return;
    SendMessage(*to, RelayCodec_Frame(26, payload));
}

// A chat line goes to every member of the sender's room: past its share
// (RELAY_CHAT_BURST, then RELAY_CHAT_PER_SECOND) the sender is closed with
// 1008, so that nobody else pays for its flood.
void Chat(RelayServer *r, Conn &c, const RelayChat &chat)
{
    if (!c.chat.Take(RELAY_CHAT_BURST, RELAY_CHAT_PER_SECOND, NowMs())) return CloseWs(c, 1008);
    uint8_t slot = c.slot >= 0 ? uint8_t(c.slot) : 255;  // the sender's true slot, whatever it claims
    RelayBytes frame = RelayCodec_Chat(chat.kind, slot, c.watching || c.slot < 0 ? c.hello.name : chat.name, chat.text);
    for (Conn &o : r->conns) {
        if (o.fd < 0 || !o.welcomed) continue;
        if (c.roomId ? o.roomId == c.roomId : o.roomId == 0) SendMessage(o, frame);
    }
}

// One relay frame from a client. false drops the connection.
bool HandleFrame(RelayServer *r, Conn &c, const RelayBytes &frame)
{
    Log(r, c, frame);
    if (frame.size() < 3 || RelayCodec_FrameSize(frame.data(), frame.size()) != frame.size()) return false;
    uint8_t type = frame[0];
    RelayBytes p(frame.begin() + 3, frame.end());
    int fixed = RelayCodec_ClientPayloadSize(type);
    if (fixed >= 0 && p.size() != size_t(fixed) && type != 1) return false;
    if (c.faults.silent) return true;
    // Room changes reach every member of a room (a watcher's join even asks
    // a player for a snapshot): past its share the sender is closed.
    if (c.welcomed && (type == 18 || type == 19 || type == 20 || type == 21 || type == 24) &&
        !c.roomChanges.Take(RELAY_ROOM_BURST, RELAY_ROOM_PER_SECOND, NowMs())) {
        CloseWs(c, 1008);
        return true;
    }
    if (!c.welcomed) {
        RelayHello hello;
        if (type != 1 || p.size() < 2) return false;
        uint16_t protocol = uint16_t(p[0] | p[1] << 8);
        if (protocol != kProtocol || !RelayCodec_DecodeHello(p, &hello)) {
            Notice(c, 21);
            CloseWs(c, 1008);
            return true;
        }
        c.hello = hello;
        c.clientId = r->nextClientId++;
        c.welcomed = true;
        SendMessage(c, RelayCodec_Welcome(c.clientId, r->options.serverName, "Welcome"));
        Rejoin(r, c);
        return true;
    }
    switch (type) {
    case 4: {
        RelayPing ping;
        RelayCodec_DecodePing(p, &ping);
        SendMessage(c, RelayCodec_Ping(5, ping.sequence, ping.millis));
        return true;
    }
    case 5: return true;
    case 16: SendGameList(r, c); return true;
    case 18: {
        RelayCreate req;
        if (!RelayCodec_DecodeCreate(p, &req)) return false;
        Create(r, c, req);
        return true;
    }
    case 19: {
        if (c.faults.ignoreJoins) return true;  // logged, never answered
        RelayJoin req;
        if (!RelayCodec_DecodeJoin(p, &req)) return false;
        Join(r, c, req);
        return true;
    }
    case 20: LeaveRoom(r, c); return true;
    case 21: {
        RelayRoomAction a;
        if (!RelayCodec_DecodeRoomAction(p, &a)) return false;
        RoomAction(r, c, a);
        return true;
    }
    case 23: {
        RelayChat chat;
        if (!RelayCodec_DecodeChat(p, &chat)) return false;
        Chat(r, c, chat);
        return true;
    }
    case 24: Start(r, c); return true;
    case 25:
        if (!RelayCodec_CheckMapRequest(p)) return false;
        MapRequest(r, c, p);
        return true;
    case 26:
        if (!RelayCodec_CheckMapChunk(p)) return false;
        MapChunk(r, c, p);
        return true;
    case 33: return true;  // load progress: the relay shows none
    case 35: {
        Room *room = FindRoom(r, c.roomId);
        if (!room || room->phase != 1 || c.slot < 0) return true;
        RelayCodec_DecodeLoaded(p, &c.loadedHash);
        c.loaded = true;
        MaybeGo(r, *room, NowMs());
        return true;
    }
    case 48: {
        RelayOrderBundle bundle;
        if (!RelayCodec_DecodeOrderBundle(p, &bundle)) return false;
        Orders(r, c, bundle);
        return true;
    }
    case 50: {
        RelaySync sync;
        if (!RelayCodec_DecodeSync(p, &sync)) return false;
        Sync(r, c, sync);
        return true;
    }
    case 64: {
        RelayResult result;
        if (!RelayCodec_DecodeResult(p, &result)) return false;
        Room *room = FindRoom(r, c.roomId);
        if (room && room->phase == 1 && result.matchId == room->matchId) r->results.push_back(result);
        return true;
    }
    case 54: {
        RelaySnapshotChunk chunk;
        if (!RelayCodec_DecodeSnapshotChunk(p, &chunk)) return false;
        SnapshotChunk(r, c, p, chunk);
        return true;
    }
    case 55: {
        uint32_t id = 0;
        uint8_t received = 0;
        if (!RelayCodec_DecodeSnapshotAck(p, &id, &received)) return false;
        SnapshotAck(r, c, id, received);
        return true;
    }
    default: return true;
    }
}

// ---- the mod registry over plain HTTP ----

std::string HttpAnswer(int status, const char *reason, const std::string &type, std::string body, RelayHttpFault fault)
{
    if (fault == RELAY_HTTP_NOT_HTTP) return "Hello there\r\n\r\n" + body;
    if (fault == RELAY_HTTP_REDIRECT)
        return "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/elsewhere\r\nContent-Length: 0\r\n\r\n";
    if (fault == RELAY_HTTP_BYTE_CHANGED && !body.empty()) body.back() = char(body.back() ^ 0x20);
    size_t length = body.size();
    if (fault == RELAY_HTTP_LENGTH_LONG) ++length;
    if (fault == RELAY_HTTP_LENGTH_SHORT && length > 0) --length;
    if (fault == RELAY_HTTP_OVER_LIMIT) body.append(300 * 1024, ' '), length = body.size();
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
                       "\r\nConnection: close\r\n";
    if (fault == RELAY_HTTP_CHUNKED) {
        char size[32];
        snprintf(size, sizeof size, "%zx", body.size());
        return head + "Transfer-Encoding: chunked\r\n\r\n" + size + "\r\n" + body + "\r\n0\r\n\r\n";
    }
    if (fault != RELAY_HTTP_NO_LENGTH) head += "Content-Length: " + std::to_string(length) + "\r\n";
    return head + "\r\n" + body;
}

bool ReadFixture(const std::string &path, std::string *out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// GET /api/mods and /api/mods/<id>/download from the fixtures folder; ids
// are lower-case letters, digits and dashes, so no request reaches outside it.
std::string ServeRegistry(const RelayServer *r, const std::string &target)
{
    const std::string json = "application/json";
    std::string body;
    const std::string prefix = "/api/mods/", suffix = "/download";
    if (target == "/api/mods" && ReadFixture(r->options.modsFolder + "/index.json", &body))
        return HttpAnswer(200, "OK", json, body, r->options.httpFault);
    if (target.size() > prefix.size() + suffix.size() && target.compare(0, prefix.size(), prefix) == 0 &&
        target.compare(target.size() - suffix.size(), suffix.size(), suffix) == 0) {
        std::string id = target.substr(prefix.size(), target.size() - prefix.size() - suffix.size());
        bool ok = !id.empty() && id[0] != '-';
        for (char ch : id) ok = ok && ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-');
        if (ok && ReadFixture(r->options.modsFolder + "/" + id + ".zip", &body))
            return HttpAnswer(200, "OK", "application/zip", body, r->options.httpFault);
    }
    return HttpAnswer(404, "Not Found", json, "{\"error\":\"no such mod\"}", RELAY_HTTP_NORMAL);
}

// ---- WebSocket server side ----

// The header lines of a request by lower-case name, repeated lines joined
// with commas as HTTP allows.
std::map<std::string, std::string> RequestHeaders(const std::string &request, size_t end)
{
    std::map<std::string, std::string> headers;
    size_t pos = request.find("\r\n") + 2;
    while (pos < end) {
        size_t eol = request.find("\r\n", pos);
        std::string line = request.substr(pos, eol - pos);
        pos = eol + 2;
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        for (char &ch : name) ch = char(tolower(ch));
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        std::string &to = headers[name];
        to += (to.empty() ? "" : ", ") + value;
    }
    return headers;
}

// True when the comma list holds the token, ASCII case ignored.
bool HasToken(const std::string &list, const char *token)
{
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t comma = std::min(list.find(',', pos), list.size());
        std::string item = list.substr(pos, comma - pos);
        item.erase(0, item.find_first_not_of(" \t"));
        item.erase(item.find_last_not_of(" \t") + 1);
        if (strcasecmp(item.c_str(), token) == 0) return true;
        pos = comma + 1;
    }
    return false;
}

// A key is 16 bytes in base64: 22 characters of the alphabet and "==".
bool IsWsKey(const std::string &key)
{
    if (key.size() != 24 || key.compare(22, 2, "==") != 0) return false;
    for (size_t i = 0; i < 22; i++)
        if (!isalnum(static_cast<unsigned char>(key[i])) && key[i] != '+' && key[i] != '/') return false;
    return true;
}

// "GET <target> HTTP/1.1" or a later version; false for anything else.
bool RequestLine(const std::string &request, std::string *method, std::string *target)
{
    size_t eol = request.find("\r\n");
    std::string line = request.substr(0, eol);
    size_t a = line.find(' '), b = line.rfind(' ');
    if (a == std::string::npos || b == a) return false;
    *method = line.substr(0, a);
    *target = line.substr(a + 1, b - a - 1);
    std::string version = line.substr(b + 1);
    unsigned major = 0, minor = 0;
    char tail;
    if (sscanf(version.c_str(), "HTTP/%u.%u%c", &major, &minor, &tail) != 2) return false;
    return major > 1 || (major == 1 && minor >= 1);
}

void Refuse(Conn &c, const std::string &status, const std::string &extra = "")
{
    std::string no = "HTTP/1.1 " + status + "\r\n" + extra + "Content-Length: 0\r\nConnection: close\r\n\r\n";
    Queue(c, RelayBytes(no.begin(), no.end()));
    c.closing = true;
}

// The opening handshake as a server must check it: a GET of HTTP/1.1 or
// later with Host, the upgrade to websocket, a key of 16 bytes and version
// 13 (another version is told which one this server speaks).
void Upgrade(RelayServer *r, Conn &c)
{
    size_t end = c.request.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (c.request.size() >= kHeaderLimit) Drop(c);
        return;
    }
    std::map<std::string, std::string> headers = RequestHeaders(c.request, end);
    std::string method, target;
    bool lineOk = RequestLine(c.request, &method, &target);
    bool websocket = HasToken(headers["upgrade"], "websocket");
    std::string rest = c.request.substr(end + 4);
    c.request.clear();
    if (lineOk && !websocket && !r->options.modsFolder.empty() && method == "GET") {
        c.answer = ServeRegistry(r, target);
        c.answerAt = 0;
        FeedAnswer(c);
        c.closing = true;
        if (r->options.httpFault == RELAY_HTTP_SLOW_DRIP) c.dripMs = std::max(1, r->options.httpDripMs);
        return;
    }
    std::string key = headers["sec-websocket-key"];
    if (!lineOk || method != "GET" || !websocket || !HasToken(headers["connection"], "upgrade") ||
        headers.count("host") == 0 || !IsWsKey(key))
        return Refuse(c, "400 Bad Request");
    if (headers["sec-websocket-version"] != "13") return Refuse(c, "426 Upgrade Required", "Sec-WebSocket-Version: 13\r\n");
    std::string accept = RelayWs_Accept(key);
    std::string answer;
    const std::string ok = "HTTP/1.1 101 Switching Protocols\r\n";
    switch (c.faults.handshake) {
    case RELAY_HS_STATUS_200: answer = "HTTP/1.1 200 OK\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n"; break;
    case RELAY_HS_NO_ACCEPT: answer = ok + "Upgrade: websocket\r\nConnection: Upgrade\r\n\r\n"; break;
    case RELAY_HS_ACCEPT_27:
        answer = ok + "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + accept.substr(0, 27) + "\r\n\r\n";
        break;
    case RELAY_HS_LOWER_CASE:
        answer = ok + "upgrade: websocket\r\nconnection: upgrade\r\nsec-websocket-accept: " + accept + "\r\n\r\n";
        break;
    case RELAY_HS_ENDLESS_HEADER:
        answer = ok;
        while (answer.size() < kHeaderLimit + 100) answer += "X-Filler: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";
        break;
    case RELAY_HS_NO_UPGRADE: answer = ok + "Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n"; break;
    case RELAY_HS_NO_CONNECTION: answer = ok + "Upgrade: websocket\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n"; break;
    case RELAY_HS_EXTENSION:
        answer = ok + "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Extensions: permessage-deflate\r\n"
                      "Sec-WebSocket-Accept: " + accept + "\r\n\r\n";
        break;
    default: answer = ok + "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n";
    }
    Queue(c, RelayBytes(answer.begin(), answer.end()));
    c.upgraded = true;
    c.in.assign(rest.begin(), rest.end());
}

// A close code a peer may send: the defined ones less those that only name
// a local event, and the ranges for libraries and applications.
bool IsSendableCloseCode(uint16_t code)
{
    if (code >= 3000 && code <= 4999) return true;
    return code >= 1000 && code <= 1014 && code != 1004 && code != 1005 && code != 1006;
}

// Client frames: masked, of at most 65,536 payload bytes a message, whole
// or in fragments with control frames between them; one relay frame a
// binary message. A protocol error gets a Close with its code.
void ReadFrames(RelayServer *r, Conn &c)
{
    size_t pos = 0;
    while (c.fd >= 0 && !c.closing && c.in.size() - pos >= 2) {
        const uint8_t *p = c.in.data() + pos;
        size_t have = c.in.size() - pos;
        bool fin = p[0] & 0x80;
        uint8_t opcode = p[0] & 15;
        bool control = opcode & 8;
        uint64_t length = p[1] & 127;
        size_t header = 2;
        if ((p[0] & 0x70) || !(p[1] & 0x80)) return CloseWs(c, 1002);
        if (opcode != 0 && opcode != 1 && opcode != 2 && opcode != 8 && opcode != 9 && opcode != 10) return CloseWs(c, 1002);
        if (control && !fin) return CloseWs(c, 1002);
        if ((opcode == 0) != (c.messageOpcode != 0) && !control) return CloseWs(c, 1002);
        if (length == 126) {
            if (have < 4) break;
            length = uint64_t(p[2]) << 8 | p[3];
            header = 4;
        } else if (length == 127) {
            if (have < 10) break;
            if (p[2] & 0x80) return CloseWs(c, 1002);
            length = 0;
            for (int i = 0; i < 8; i++) length = length << 8 | p[2 + i];
            header = 10;
        }
        if (control && length > 125) return CloseWs(c, 1002);
        if (length > kFrameLimit || (!control && c.message.size() + length > kFrameLimit)) return CloseWs(c, 1009);
        if (have < header + 4 + length) break;
        const uint8_t *mask = p + header;
        RelayBytes payload(static_cast<size_t>(length));
        for (size_t i = 0; i < length; i++) payload[i] = p[header + 4 + i] ^ mask[i & 3];
        pos += header + 4 + size_t(length);
        if (!control) {
            if (opcode != 0) c.messageOpcode = opcode;
            c.message.insert(c.message.end(), payload.begin(), payload.end());
            if (!fin) continue;
            RelayBytes whole;
            whole.swap(c.message);
            uint8_t kind = c.messageOpcode;
            c.messageOpcode = 0;
            // Text is well-formed or a protocol error; well-formed, it is
            // still not what this binary protocol takes.
            if (kind == 1) return CloseWs(c, Text_IsUtf8(whole.data(), whole.size()) ? 1003 : 1007);
            // An empty message or one that is no relay frame this relay
            // reads breaks its policy: the Close says so, as the engine's does.
            if (!HandleFrame(r, c, whole)) return CloseWs(c, 1008);
            if (c.closing) return;
            continue;
        }
        if (opcode == 8) {
            uint16_t code = 0;
            if (length == 1) return CloseWs(c, 1002);
            if (length >= 2) {
                code = uint16_t(payload[0] << 8 | payload[1]);
                if (!IsSendableCloseCode(code)) return CloseWs(c, 1002);
                if (!Text_IsUtf8(payload.data() + 2, payload.size() - 2)) return CloseWs(c, 1007);
            }
            // The answer echoes the code, or has no body when the Close had none.
            if (!c.closeSent) {
                const uint8_t status[2] = {uint8_t(code >> 8), uint8_t(code)};
                Queue(c, RelayWs_Frame(8, status, code ? 2 : 0, nullptr));
                c.closeSent = true;
            }
            return CloseWs(c, 0);
        }
        if (opcode == 9 && !c.closeSent) Queue(c, RelayWs_Frame(10, payload.data(), payload.size(), nullptr));
    }
    if (c.fd >= 0 && !c.closing) c.in.erase(c.in.begin(), c.in.begin() + long(pos));
}

// Reads at most RELAY_READ_PER_PASS bytes of one connection: the others
// are read and written between, so one that never stops sending cannot keep
// the relay from them (what it sent waits in its own socket).
void ReadConn(RelayServer *r, Conn &c, uint64_t now)
{
    uint8_t buf[16384];
    for (size_t taken = 0; taken < RELAY_READ_PER_PASS;) {
        ssize_t n = recv(c.fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            Drop(c);
            if (c.roomId) LeaveRoom(r, c);
            return;
        }
        taken += size_t(n);
        c.lastHeardAt = now;
        if (c.closing) continue;  // answered and closing: what still comes is read away
        if (!c.upgraded) {
            c.request.append(reinterpret_cast<char *>(buf), size_t(n));
            Upgrade(r, c);
        } else {
            c.in.insert(c.in.end(), buf, buf + n);
        }
        if (c.upgraded) ReadFrames(r, c);
        // A frame can be no longer than its limit and header: more means a fault.
        if (c.in.size() > kFrameLimit + 14) Drop(c);
        if (c.fd < 0 || c.faults.stopReading) return;
    }
}

// A closing connection whose last byte went: its sending end is shut, so
// the peer reads everything up to the end, and the socket closes when the
// peer closes its end (or after kLingerMs). Closing at once with unread
// bytes could reset the line and lose what was sent.
void EndWhenSent(Conn &c)
{
    if (c.fd < 0 || !c.out.empty() || c.answerAt < c.answer.size() || !c.closing || c.lingerUntil) return;
    shutdown(c.fd, SHUT_WR);
    c.lingerUntil = NowMs() + kLingerMs;
}

void WriteConn(Conn &c)
{
    if (c.dripMs > 0) {
        uint64_t now = NowMs();
        if (c.out.empty() || now < c.nextDripAt) return;
        ssize_t n = send(c.fd, c.out.data(), 1, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) return Drop(c);
        c.out.erase(c.out.begin());
        c.nextDripAt = now + uint64_t(c.dripMs);
        FeedAnswer(c);
        EndWhenSent(c);
        return;
    }
    while (!c.out.empty() && c.fd >= 0) {
        size_t chunk = c.faults.splitWrites ? 1 : c.out.size();
        ssize_t n = send(c.fd, c.out.data(), chunk, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) return Drop(c);
        c.out.erase(c.out.begin(), c.out.begin() + n);
        // A registry answer being taken is the peer's sign of life.
        if (!c.upgraded) c.lastHeardAt = NowMs();
        FeedAnswer(c);
        if (c.faults.splitWrites) return;  // one byte a round
    }
    EndWhenSent(c);
}

void ReleaseHeld(Conn &c, uint64_t now)
{
    if (c.closeSent) c.held.clear();  // nothing follows a Close
    if (c.held.empty()) return;
    if (c.faults.mergeWrites) {
        if (c.held.front().due > now) return;
        for (const Held &h : c.held) Queue(c, h.bytes);
        c.held.clear();
        return;
    }
    size_t i = 0;
    while (i < c.held.size() && c.held[i].due <= now) Queue(c, c.held[i++].bytes);
    c.held.erase(c.held.begin(), c.held.begin() + long(i));
}

// A connection that said nothing for the silence limit: a Close of 1001
// (the relay lets it go) and the line closes. A seated player's seat goes
// to the computer, and the match waits for it to come back even when it
// was the last connection.
void LetGo(RelayServer *r, Conn &c, uint64_t now)
{
    if (Room *room = FindRoom(r, c.roomId)) {
        if (room->phase == 1 && c.slot >= 0 && room->seats[c.slot].present && room->seats[c.slot].clientId == c.clientId)
            room->seats[c.slot].letGoAt = now;
    }
    if (c.upgraded && !c.closeSent) {
        CloseWs(c, 1001);
        WriteConn(c);
    }
    Drop(c);
    if (c.roomId) LeaveRoom(r, c);
}

// Once a pass, before the poll: a connection past its Close's wait goes; a
// silent one gets a WebSocket ping after a third of the limit (again each
// third) and is let go at the limit. Any byte read is an answer. Not
// watched: a connection the relay does not read (a test's fault) and a
// registry answer dripping out.
void WatchConn(RelayServer *r, Conn &c, uint64_t now)
{
    if (c.closeBy && now >= c.closeBy) return Drop(c);
    if (c.lastHeardAt == 0) c.lastHeardAt = now;
    if (r->options.silenceLimitMs <= 0 || c.dripMs > 0 || (c.upgraded && c.faults.stopReading)) return;
    const uint64_t limit = uint64_t(r->options.silenceLimitMs);
    const uint64_t quiet = now - std::min(now, c.lastHeardAt);
    if (quiet >= limit) return LetGo(r, c, now);
    const uint64_t pingAfter = std::max<uint64_t>(1, limit / 3);
    if (c.upgraded && !c.closeSent && !c.faults.silent && quiet >= pingAfter &&
        (c.pingSentAt < c.lastHeardAt || now - c.pingSentAt >= pingAfter)) {
        uint8_t payload[8];
        for (int i = 0; i < 8; i++) payload[i] = uint8_t(now >> (8 * (7 - i)));
        Queue(c, RelayWs_Frame(9, payload, sizeof payload, nullptr));
        c.pingSentAt = now;
    }
}

void Run(RelayServer *r)
{
    std::vector<pollfd> fds;
    std::vector<int> which;
    r->running = true;
    for (;;) {
        fds.clear();
        which.clear();
        int timeout = 200;
        {
            std::lock_guard<std::mutex> hold(r->lock);
            if (r->stop) break;
            uint64_t now = NowMs();
            MatchTick(r, now);
            if (AnyMatchGoing(r)) timeout = 5;
            fds.push_back({r->wake, POLLIN, 0});
            which.push_back(-2);
            fds.push_back({r->listener, POLLIN, 0});
            which.push_back(-1);
            for (size_t i = 0; i < r->conns.size(); i++) {
                Conn &c = r->conns[i];
                if (c.fd >= 0) WatchConn(r, c, now);
                if (c.fd < 0) continue;
                if (c.lingerUntil && now >= c.lingerUntil) {
                    Drop(c);
                    continue;
                }
                if (c.lingerUntil) timeout = std::min<int>(timeout, int(c.lingerUntil - now) + 1);
                ReleaseHeld(c, now);
                if (!c.held.empty()) timeout = std::min<int>(timeout, int(c.held.front().due > now ? c.held.front().due - now : 0) + 1);
                short events = 0;
                if (!(c.upgraded && c.faults.stopReading)) events |= POLLIN;
                bool dripWaits = c.dripMs > 0 && c.nextDripAt > now;
                if (!c.out.empty() && !dripWaits) events |= POLLOUT;
                if (c.faults.splitWrites && !c.out.empty()) timeout = 1;
                if (dripWaits && !c.out.empty()) timeout = std::min<int>(timeout, int(c.nextDripAt - now));
                fds.push_back({c.fd, events, 0});
                which.push_back(int(i));
            }
        }
        int n = poll(fds.data(), fds.size(), timeout);
        if (n < 0 && errno != EINTR) break;
        std::lock_guard<std::mutex> hold(r->lock);
        for (size_t k = 0; k < fds.size(); k++) {
            if (!fds[k].revents) continue;
            if (which[k] == -2) {
                uint64_t v;
                (void)!read(r->wake, &v, sizeof v);
            } else if (which[k] == -1) {
                for (;;) {
                    int fd = accept4(r->listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (fd < 0) break;
                    int one = 1;
                    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    Conn c;
                    c.fd = fd;
                    c.number = ++r->accepted;
                    c.faults = r->nextFaults;
                    c.lastHeardAt = NowMs();
                    r->conns.push_back(std::move(c));
                }
            } else {
                Conn &c = r->conns[size_t(which[k])];
                if (c.fd < 0) continue;
                if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) ReadConn(r, c, NowMs());
                if (c.fd >= 0 && (fds[k].revents & POLLOUT)) WriteConn(c);
            }
        }
        for (Conn &c : r->conns)
            if (c.fd >= 0 && !c.out.empty()) WriteConn(c);
        // However a connection went (a failed write, too much unsent), it
        // leaves its room: in a match its seat goes to the computer.
        for (Conn &c : r->conns)
            if (c.fd < 0 && c.roomId) LeaveRoom(r, c);
        std::erase_if(r->conns, [](const Conn &c) { return c.fd < 0; });
    }
}

void Wake(RelayServer *r)
{
    uint64_t one = 1;
    (void)!write(r->wake, &one, sizeof one);
}

}  // namespace

RelayServer *Relay_Start(const RelayOptions &options, std::string *error)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = "The relay could not make a socket.";
        return nullptr;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(options.port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only, always
    socklen_t len = sizeof at;
    if (bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 || listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&at), &len) != 0) {
        if (error) *error = "The relay could not listen on 127.0.0.1 port " + std::to_string(options.port) + ": " + strerror(errno) + ".";
        close(fd);
        return nullptr;
    }
    RelayServer *r = new RelayServer;
    r->options = options;
    r->listener = fd;
    r->port = ntohs(at.sin_port);
    r->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    r->thread = std::thread(Run, r);
    // Only once the thread runs its loop does Relay_Pause hold all it does:
    // its start (the threads library's own allocations) is not.
    while (!r->running) usleep(1000);
    return r;
}

void Relay_Pause(RelayServer *r) { r->lock.lock(); }

void Relay_Resume(RelayServer *r) { r->lock.unlock(); }

void Relay_Stop(RelayServer *r)
{
    if (!r) return;
    {
        std::lock_guard<std::mutex> hold(r->lock);
        r->stop = true;
    }
    Wake(r);
    r->thread.join();
    for (Conn &c : r->conns) Drop(c);
    close(r->listener);
    close(r->wake);
    delete r;
}

uint16_t Relay_Port(const RelayServer *r) { return r ? r->port : 0; }

void Relay_SetNextFaults(RelayServer *r, const RelayFaults &faults)
{
    std::lock_guard<std::mutex> hold(r->lock);
    r->nextFaults = faults;
}

void Relay_SetFaults(RelayServer *r, int connection, const RelayFaults &faults)
{
    {
        std::lock_guard<std::mutex> hold(r->lock);
        if (Conn *c = FindConn(r, connection)) c->faults = faults;
    }
    Wake(r);
}

void Relay_SendRaw(RelayServer *r, int connection, const RelayBytes &bytes)
{
    {
        std::lock_guard<std::mutex> hold(r->lock);
        if (Conn *c = FindConn(r, connection)) Queue(*c, bytes);
    }
    Wake(r);
}

void Relay_SendFrame(RelayServer *r, int connection, const RelayBytes &frame)
{
    {
        std::lock_guard<std::mutex> hold(r->lock);
        if (Conn *c = FindConn(r, connection)) SendMessage(*c, frame);
    }
    Wake(r);
}

void Relay_Drop(RelayServer *r, int connection)
{
    {
        std::lock_guard<std::mutex> hold(r->lock);
        if (Conn *c = FindConn(r, connection)) {
            // A TCP drop: a reset, not an orderly close.
            linger l{1, 0};
            setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            uint32_t room = c->roomId;
            Drop(*c);
            if (room) LeaveRoom(r, *c);
        }
    }
    Wake(r);
}

std::vector<RelayLogEntry> Relay_Log(RelayServer *r)
{
    std::lock_guard<std::mutex> hold(r->lock);
    return r->log;
}

int Relay_Connections(RelayServer *r)
{
    std::lock_guard<std::mutex> hold(r->lock);
    return r->accepted;
}

void Relay_DropOrdersFor(RelayServer *r, int slot, int n)
{
    std::lock_guard<std::mutex> hold(r->lock);
    for (Room &room : r->rooms) {
        if (room.phase != 1 || slot < 0 || slot > 7) continue;
        if (Conn *c = FindClient(r, room.seats[slot].clientId)) c->dropOrders += n;
    }
}

void Relay_HoldTurns(RelayServer *r, bool hold)
{
    {
        std::lock_guard<std::mutex> lock(r->lock);
        r->holdTurns = hold;
    }
    Wake(r);
}

std::vector<RelayBytes> Relay_TurnLog(RelayServer *r)
{
    std::lock_guard<std::mutex> hold(r->lock);
    const Room *room = FindRoom(r, r->latestMatchRoom);
    return room ? room->log : std::vector<RelayBytes>{};
}

std::vector<RelayResult> Relay_Results(RelayServer *r)
{
    std::lock_guard<std::mutex> hold(r->lock);
    return r->results;
}

void Relay_HoldTurnsAfter(RelayServer *r, int64_t lastTurn)
{
    {
        std::lock_guard<std::mutex> lock(r->lock);
        r->holdAfter = lastTurn < 0 ? -1 : lastTurn;
    }
    Wake(r);
}

uint32_t Relay_TurnsSent(RelayServer *r)
{
    std::lock_guard<std::mutex> hold(r->lock);
    uint32_t sent = 0;
    for (const Room &room : r->rooms)
        if (room.going) sent = std::max(sent, room.nextTurn);
    return sent;
}
