// The program's own WebSocket client (RFC 6455, client role, binary
// messages, one connection at a time) carrying relay frames to and from the
// match session. It takes fragmented messages up to the message limit, with
// control frames between the fragments, and a connection it fails gets a
// Close frame with the reason's code first. Main thread only; the connect blocks at most 10 s, all else
// is non-blocking and bounded by the two buffers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/match.h"

constexpr size_t WEBSOCKET_RECV_SIZE = 65550;   // one whole frame of 65536 payload bytes and its header
constexpr size_t WEBSOCKET_MESSAGE_LIMIT = 65536;  // a message, whole or in fragments
constexpr size_t WEBSOCKET_SEND_SIZE = 131072;
constexpr uint64_t WEBSOCKET_STALL_MS = 10000;  // unsent bytes with no progress this long: the peer is not reading

enum : int32_t {  // WebSocketConn.state
    WS_RECORD_WAITING = 0,
    WS_RECORD_OPEN = 1,
    WS_RECORD_CLOSING = 2,
    WS_RECORD_FAILED = 3,
};

enum : int {  // WebSocket_GetState
    WS_NONE = 0,
    WS_CONNECTING = 1,
    WS_OPEN = 2,
    WS_FAILED = 3,
};

struct WebSocketConn {
    int32_t state;
    uint8_t closeSent;
    uint8_t closeReceived;
    char key[25];
    uint8_t recv[WEBSOCKET_RECV_SIZE];
    uint64_t stored;
    uint64_t consumed;
    uint8_t send[WEBSOCKET_SEND_SIZE];
    uint64_t queued;
    const uint8_t *lastMessage;
    uint64_t lastLength;
    const char *error;
    // A frame taken from the session that did not fit the send buffer yet.
    uint8_t pending[65536];
    uint64_t pendingSize;
    uint64_t lastProgressMs;  // UINT64_MAX until the first pump
    uint8_t maskPool[64];
    uint32_t maskUsed;
    // A fragmented message being gathered: its opcode (0 when none) and bytes.
    uint8_t messageOpcode;
    uint64_t messageLength;
    uint8_t message[WEBSOCKET_MESSAGE_LIMIT];
    // The close code this end fails the connection with (0: it ends without a Close).
    uint16_t failCode;
};

extern WebSocketConn g_WebSocket;

// Parsed parts of a ws:// address. 0, or -1 with the error text.
struct WebSocketAddress {
    char host[128];
    uint16_t port;
    char path[128];
};
int WebSocket_ParseAddress(const char *address, WebSocketAddress *out, const char **error);

int WebSocket_Connect(const char *address);
void WebSocket_Pump(MatchSession *session, uint64_t now);
void WebSocket_Close(void);
int WebSocket_GetState(void);
const char *WebSocket_GetError(void);
size_t WebSocket_GetSendQueued(void);
void WebSocket_Fail(const char *text);
