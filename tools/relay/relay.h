// The test relay: a relay server of the match protocol on 127.0.0.1 only,
// for tests, benchmarks and trying the client by hand. It runs its lobby and
// room rules (README.md) on one thread of its own and gives tests a control
// side: a log of every client frame, and faults per connection. The engine
// never links it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "relay/relay_codec.h"

// How the relay answers the WebSocket upgrade.
enum RelayHandshake {
    RELAY_HS_NORMAL,
    RELAY_HS_STATUS_200,       // "HTTP/1.1 200 OK"
    RELAY_HS_NO_ACCEPT,        // no Sec-WebSocket-Accept header
    RELAY_HS_ACCEPT_27,        // the accept value one character short
    RELAY_HS_LOWER_CASE,       // the header name in lower case (still right)
    RELAY_HS_ENDLESS_HEADER,   // header lines past 8 KiB and no empty line
    RELAY_HS_NO_UPGRADE,       // no Upgrade header
    RELAY_HS_NO_CONNECTION,    // no Connection header
    RELAY_HS_EXTENSION,        // an extension the client did not ask for
};

// Faults of one connection. Frame faults act on the relay frames the relay
// sends (each in one binary WebSocket message).
struct RelayFaults {
    RelayHandshake handshake = RELAY_HS_NORMAL;
    bool stopReading = false;   // after the upgrade, never read the connection again
    bool silent = false;        // read and log, but answer nothing
    bool dropFrames = false;    // send no relay frames
    bool duplicate = false;     // send every relay frame twice
    bool truncate = false;      // cut the last payload byte, the length field unchanged
    bool wrongLength = false;   // the length field one more than the payload
    bool oversize = false;      // pad every message past 65,536 payload bytes
    bool splitWrites = false;   // write every message one byte at a time
    bool mergeWrites = false;   // hold messages and write them together every 20 ms
    int delayMs = 0;            // hold every message this long before it leaves
    bool ignoreJoins = false;   // log join requests, answer none and join nobody
};

// How the relay answers the mod registry's HTTP requests.
enum RelayHttpFault {
    RELAY_HTTP_NORMAL,
    RELAY_HTTP_LENGTH_LONG,    // Content-Length one more than the body
    RELAY_HTTP_LENGTH_SHORT,   // Content-Length one less than the body
    RELAY_HTTP_NO_LENGTH,      // no Content-Length header
    RELAY_HTTP_OVER_LIMIT,     // 300 KiB of blanks after the body
    RELAY_HTTP_NOT_HTTP,       // an answer that is not HTTP
    RELAY_HTTP_CHUNKED,        // the body in chunks
    RELAY_HTTP_REDIRECT,       // 302 to another address
    RELAY_HTTP_BYTE_CHANGED,   // the body's last byte changed
    RELAY_HTTP_SLOW_DRIP,      // the whole answer a byte at a time, httpDripMs apart
};

struct RelayOptions {
    uint16_t port = 0;  // 0: any free port
    // A folder of registry fixtures: "index.json" answers GET /api/mods and
    // "<id>.zip" answers GET /api/mods/<id>/download. Empty: no registry.
    std::string modsFolder;
    RelayHttpFault httpFault = RELAY_HTTP_NORMAL;
    // The pause between two bytes of a slow-drip answer.
    int httpDripMs = 2;
    bool allowWatching = true;
    std::string serverName = "Quorvane test relay";
    // The match's seed; 0 derives one from the match id.
    uint32_t matchSeed = 0;
    // Turns as fast as the slowest seated client (turn T + 8 once every seat
    // took T) instead of one every ticks-per-turn of wall time.
    bool fastTurns = false;
    // On a hash disagreement: false stops the match (match status kind 4 to
    // everyone, no more turns); true rebuilds the minority's battles (or
    // resyncSlot's, when it names a seat that reported) from a snapshot of a
    // majority client.
    bool resyncOnDesync = false;
    int resyncSlot = -1;
    // Every snapshot chunk relayed to a joiner arrives with a byte of its
    // data changed: a snapshot that reads wrong or loads as another battle.
    bool damageSnapshots = false;
    // A connection that sends nothing for this long is let go (a WebSocket
    // ping goes to it after a third of the time, so a live client always
    // has one to answer); a seated player's seat then goes to the computer.
    int silenceLimitMs = 30000;
    // How long a match whose connections all went stays for a player whose
    // connection the relay let go for silence, so that it can rejoin.
    int rejoinWindowMs = 300000;
    // The record of every client frame (Relay_Log), for tests. The program
    // keeps none: a relay serving round after round would only grow.
    bool logFrames = true;
};

struct RelayLogEntry {
    int connection;     // 1, 2, ... in accept order
    uint32_t clientId;  // 0 before the welcome
    RelayBytes frame;   // the whole relay frame as it came
};

struct RelayServer;

// Listens on 127.0.0.1 and starts the relay's thread; NULL with a sentence.
RelayServer *Relay_Start(const RelayOptions &options, std::string *error);
void Relay_Stop(RelayServer *relay);
uint16_t Relay_Port(const RelayServer *relay);

// Test control; connection numbers count accepted connections from 1.
void Relay_SetNextFaults(RelayServer *relay, const RelayFaults &faults);  // connections accepted from now on
void Relay_SetFaults(RelayServer *relay, int connection, const RelayFaults &faults);
// Bytes written to the connection as they stand, in one write.
void Relay_SendRaw(RelayServer *relay, int connection, const RelayBytes &bytes);
// A relay frame in one binary WebSocket message, faults applied.
void Relay_SendFrame(RelayServer *relay, int connection, const RelayBytes &frame);
void Relay_Drop(RelayServer *relay, int connection);  // a TCP drop
std::vector<RelayLogEntry> Relay_Log(RelayServer *relay);
int Relay_Connections(RelayServer *relay);  // accepted so far
// The next n player orders of the turns sent to the client seated at the
// slot are left out of its copy (the turn log keeps them): a client that
// runs another battle than the others.
void Relay_DropOrdersFor(RelayServer *relay, int slot, int n);
// While held, no turn leaves for any room: every seat stops at the end of
// the turns it has, where a watcher can be served a snapshot however slowly
// it starts. Releasing sends what is due.
void Relay_HoldTurns(RelayServer *relay, bool hold);
// Holds the relay's thread between two of its passes until released (a
// test forking a process meanwhile: the child must not inherit a lock the
// relay's thread held).
void Relay_Pause(RelayServer *relay);
void Relay_Resume(RelayServer *relay);
// No turn past lastTurn leaves for any room (-1 lifts it): every seat stops
// at the same turn whatever its pace, so what happens next (a seat that goes)
// falls in the next turn in every run. Lifting it sends what is due.
void Relay_HoldTurnsAfter(RelayServer *relay, int64_t lastTurn);
// The turns sent so far in the match under way (0 when none).
uint32_t Relay_TurnsSent(RelayServer *relay);
// Every turn bundle of the latest match, as the relay sent it, in order;
// none once its room is gone (a room's turns go with it).
std::vector<RelayBytes> Relay_TurnLog(RelayServer *relay);
// The results accepted (their match id was the room's).
std::vector<RelayResult> Relay_Results(RelayServer *relay);
// Unsent bytes are at most this many, then the connection is dropped. A
// registry answer is queued a piece at a time as the peer takes it, so it
// may be of any size.
constexpr size_t RELAY_UNSENT_LIMIT = 1u << 20;
// What one connection may do before the relay closes it with 1008: chat
// lines, and room changes (create, join, leave, room actions, start), each a
// burst of so many and then so many a second.
constexpr int RELAY_CHAT_BURST = 30;
constexpr int RELAY_CHAT_PER_SECOND = 5;
constexpr int RELAY_ROOM_BURST = 60;
constexpr int RELAY_ROOM_PER_SECOND = 20;
// The bytes read from one connection in one pass over all of them.
constexpr size_t RELAY_READ_PER_PASS = 65536;

// ---- WebSocket framing, shared with the scripted client ----

// One frame; masked with the key when mask is non-null.
RelayBytes RelayWs_Frame(uint8_t opcode, const uint8_t *payload, size_t length, const uint8_t *mask);
// The accept value of a key.
std::string RelayWs_Accept(const std::string &key);
