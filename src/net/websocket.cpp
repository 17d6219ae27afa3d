#include "net/websocket.h"

#include <cstdio>
#include <cstring>

#include "core/sha1.h"
#include "core/text.h"
#include "net/netsock.h"
#include "platform/socket.h"

WebSocketConn g_WebSocket;

namespace {

const char kNotAddress[] = "that is not a WebSocket address";
const char kSendQueueFull[] = "the send queue filled, so the peer is not reading";
const char kGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr size_t kHeaderLimit = 8192;
constexpr size_t kReadChunk = 16384;
constexpr int kReadsPerPump = 64;  // bounds one pump's work against a peer that never stops sending

int s_socket = NET_INVALID_SOCKET;
int s_clientState = WS_NONE;
const char *s_clientError = nullptr;

void RecordFail(WebSocketConn *c, const char *text, uint16_t closeCode = 0)
{
    if (c->state != WS_RECORD_FAILED && closeCode && !c->closeSent) c->failCode = closeCode;
    c->state = WS_RECORD_FAILED;
    if (!c->error) c->error = text;
}

void MaskKey(WebSocketConn *c, uint8_t key[4])
{
    if (c->maskUsed + 4 > sizeof c->maskPool) {
        if (Socket_Random(c->maskPool, sizeof c->maskPool) != 0) {
            // The kernel would not give bytes: mix the clock in rather than send the same keys.
            uint64_t t = Net_NowMs() * 6364136223846793005ull + 1442695040888963407ull;
            for (size_t i = 0; i < sizeof c->maskPool; i++) c->maskPool[i] ^= uint8_t(t >> (8 * (i % 8))) + uint8_t(i * 151);
        }
        c->maskUsed = 0;
    }
    memcpy(key, c->maskPool + c->maskUsed, 4);
    c->maskUsed += 4;
}

// One masked frame into the send buffer; -1 when it does not fit or is too long.
int QueueFrame(WebSocketConn *c, uint8_t opcode, const uint8_t *payload, size_t length)
{
    if (length > 65536) return -1;
    uint8_t header[14];
    size_t h = 0;
    header[h++] = uint8_t(0x80 | opcode);
    if (length <= 125) {
        header[h++] = uint8_t(0x80 | length);
    } else if (length <= 65535) {
        header[h++] = 0x80 | 126;
        header[h++] = uint8_t(length >> 8);
        header[h++] = uint8_t(length);
    } else {
        header[h++] = 0x80 | 127;
        for (int i = 7; i >= 0; i--) header[h++] = uint8_t(uint64_t(length) >> (8 * i));
    }
    uint8_t key[4];
    MaskKey(c, key);
    memcpy(header + h, key, 4);
    h += 4;
    if (h + length > WEBSOCKET_SEND_SIZE - c->queued) return -1;
    uint8_t *out = c->send + c->queued;
    memcpy(out, header, h);
    for (size_t i = 0; i < length; i++) out[h + i] = payload[i] ^ key[i & 3];
    c->queued += h + length;
    return 0;
}

// The one Close this end sends: with the code, or with no body when the
// code is 0 (the answer to a Close that carried none).
void QueueClose(WebSocketConn *c, uint16_t code)
{
    if (c->closeSent) return;
    const uint8_t status[2] = {uint8_t(code >> 8), uint8_t(code)};
    if (QueueFrame(c, 8, status, code ? 2 : 0) == 0) c->closeSent = 1;
    if (c->state != WS_RECORD_FAILED) c->state = WS_RECORD_CLOSING;
}

// A close code a peer may send: the defined ones less those that only name
// a local event, and the ranges for libraries and applications.
bool IsSendableCloseCode(uint16_t code)
{
    if (code >= 3000 && code <= 4999) return true;
    return code >= 1000 && code <= 1014 && code != 1004 && code != 1005 && code != 1006;
}

// Calls visit(value, length) for every header line of the name (ASCII case
// ignored); stops early when visit returns false. The value is cut at its
// line and trimmed of blanks and tabs.
template <typename Visit>
void ForEachHeader(const char *block, size_t size, const char *name, Visit visit)
{
    size_t nameLength = strlen(name);
    size_t pos = 0;
    while (pos < size) {
        size_t end = pos;
        while (end < size && block[end] != '\n') end++;
        size_t lineEnd = end;
        if (lineEnd > pos && block[lineEnd - 1] == '\r') lineEnd--;
        const char *colon = static_cast<const char *>(memchr(block + pos, ':', lineEnd - pos));
        if (colon && size_t(colon - (block + pos)) == nameLength && Text_CompareNoCaseN(block + pos, name, nameLength) == 0) {
            size_t v = size_t(colon - block) + 1, ve = lineEnd;
            while (v < ve && (block[v] == ' ' || block[v] == '\t')) v++;
            while (ve > v && (block[ve - 1] == ' ' || block[ve - 1] == '\t')) ve--;
            if (!visit(block + v, ve - v)) return;
        }
        pos = end + 1;
    }
}

// The first value of the header, or false when there is none.
bool FindHeader(const char *block, size_t size, const char *name, const char **value, size_t *valueLength)
{
    bool found = false;
    ForEachHeader(block, size, name, [&](const char *v, size_t n) {
        *value = v;
        *valueLength = n;
        found = true;
        return false;
    });
    return found;
}

// True when some line of the header holds the token in its comma list.
bool HeaderHasToken(const char *block, size_t size, const char *name, const char *token)
{
    size_t tokenLength = strlen(token);
    bool found = false;
    ForEachHeader(block, size, name, [&](const char *v, size_t n) {
        size_t i = 0;
        while (i <= n && !found) {
            size_t e = i;
            while (e < n && v[e] != ',') e++;
            size_t a = i, b = e;
            while (a < b && (v[a] == ' ' || v[a] == '\t')) a++;
            while (b > a && (v[b - 1] == ' ' || v[b - 1] == '\t')) b--;
            found = b - a == tokenLength && Text_CompareNoCaseN(v + a, token, tokenLength) == 0;
            i = e + 1;
        }
        return !found;
    });
    return found;
}

// The upgrade answer: 1 accepted, 0 wait, -1 refused. Besides the accept
// value it must name the upgrade to WebSocket, and it may agree to no
// extension or subprotocol, since this end asked for none.
int CheckUpgrade(WebSocketConn *c)
{
    const char *data = reinterpret_cast<const char *>(c->recv + c->consumed);
    size_t have = size_t(c->stored - c->consumed);
    size_t blockEnd = 0;
    for (size_t i = 0; i + 1 < have; i++) {
        if (data[i] == '\n' && data[i + 1] == '\n') {
            blockEnd = i + 2;
            break;
        }
        if (i + 3 < have && memcmp(data + i, "\r\n\r\n", 4) == 0) {
            blockEnd = i + 4;
            break;
        }
    }
    if (blockEnd == 0) {
        if (have >= kHeaderLimit) return -1;
        return 0;
    }
    if (blockEnd < 13 || memcmp(data, "HTTP/1.1 101", 12) != 0) return -1;
    if (data[12] != ' ' && data[12] != '\r' && data[12] != '\n') return -1;
    const char *value;
    size_t valueLength;
    if (!FindHeader(data, blockEnd, "Upgrade", &value, &valueLength) || valueLength != 9 ||
        Text_CompareNoCaseN(value, "websocket", 9) != 0)
        return -1;
    if (!HeaderHasToken(data, blockEnd, "Connection", "Upgrade")) return -1;
    bool agreedToMore = false;
    auto named = [&](const char *, size_t n) {
        agreedToMore = agreedToMore || n > 0;
        return true;
    };
    ForEachHeader(data, blockEnd, "Sec-WebSocket-Extensions", named);
    ForEachHeader(data, blockEnd, "Sec-WebSocket-Protocol", named);
    if (agreedToMore) return -1;
    if (!FindHeader(data, blockEnd, "Sec-WebSocket-Accept", &value, &valueLength) || valueLength != 28) return -1;
    char text[24 + sizeof kGuid];
    memcpy(text, c->key, 24);
    memcpy(text + 24, kGuid, sizeof kGuid);
    uint8_t digest[20];
    Sha1_Digest(text, 24 + strlen(kGuid), digest);
    char expected[29];
    Base64_Encode(digest, 20, expected, sizeof expected);
    if (memcmp(value, expected, 28) != 0) return -1;
    c->consumed += blockEnd;
    c->state = WS_RECORD_OPEN;
    return 1;
}

// A whole binary message to the session; -1 when it could not be read.
int Deliver(WebSocketConn *c, MatchSession *session, const uint8_t *payload, uint64_t length, uint64_t now)
{
    if (c->state == WS_RECORD_CLOSING) return 0;  // after a Close, data is dropped
    c->lastMessage = payload;
    c->lastLength = length;
    const int r = MatchSession_Dispatch(session, payload, size_t(length), now);
    if (r == -2) {
        RecordFail(c, kSendQueueFull);
        return -1;
    }
    if (r != 0) {
        RecordFail(c, "a message this build could not read", 1008);
        return -1;
    }
    return 0;
}

// One step: 1 a frame was handled, 0 more bytes are needed, -1 the record failed.
int Step(WebSocketConn *c, MatchSession *session, uint64_t now, bool *ended, const char **endText)
{
    c->lastMessage = nullptr;
    c->lastLength = 0;
    if (c->state == WS_RECORD_FAILED) return -1;
    if (c->state == WS_RECORD_WAITING) {
        int r = CheckUpgrade(c);
        if (r < 0) RecordFail(c, "the server did not accept the upgrade");
        return r;
    }
    const uint8_t *p = c->recv + c->consumed;
    size_t have = size_t(c->stored - c->consumed);
    if (have < 2) return 0;
    uint8_t b0 = p[0], b1 = p[1];
    uint8_t opcode = b0 & 0x0F;
    bool fin = (b0 & 0x80) != 0;
    bool control = (opcode & 0x08) != 0;
    uint64_t length = b1 & 0x7F;
    size_t header = 2;
    auto invalid = [&](uint16_t code) {
        RecordFail(c, "a frame this end will not accept", code);
        return -1;
    };
    if ((b0 & 0x70) != 0 || (b1 & 0x80) != 0) return invalid(1002);
    if (opcode != 0 && opcode != 1 && opcode != 2 && opcode != 8 && opcode != 9 && opcode != 10) return invalid(1002);
    if (control && !fin) return invalid(1002);
    // A continuation needs a message begun; a new message may not begin inside one.
    if (opcode == 0 && c->messageOpcode == 0) return invalid(1002);
    if ((opcode == 1 || opcode == 2) && c->messageOpcode != 0) return invalid(1002);
    if (length == 126) {
        if (have < 4) return 0;
        length = uint64_t(p[2]) << 8 | p[3];
        header = 4;
        if (length < 126) return invalid(1002);
    } else if (length == 127) {
        if (have < 10) return 0;
        length = 0;
        for (int i = 0; i < 8; i++) length = length << 8 | p[2 + i];
        header = 10;
        if (length < 65536 || (p[2] & 0x80)) return invalid(1002);
    }
    if (control && length > 125) return invalid(1002);
    if (length > WEBSOCKET_MESSAGE_LIMIT) return invalid(1009);
    if (opcode == 0 && c->messageLength + length > WEBSOCKET_MESSAGE_LIMIT) return invalid(1009);
    if (have < header + length) return 0;
    const uint8_t *payload = p + header;
    c->consumed += header + length;
    switch (opcode) {
    case 0:
        memcpy(c->message + c->messageLength, payload, size_t(length));
        c->messageLength += length;
        if (fin) {
            c->messageOpcode = 0;
            if (Deliver(c, session, c->message, c->messageLength, now) != 0) return -1;
        }
        break;
    case 2:
        if (!fin) {
            c->messageOpcode = 2;
            memcpy(c->message, payload, size_t(length));
            c->messageLength = length;
        } else if (Deliver(c, session, payload, length, now) != 0) {
            return -1;
        }
        break;
    case 1:
        RecordFail(c, "a text frame, and this protocol is binary", 1003);
        return -1;
    case 8: {
        // The code is echoed; a body of one byte, a code no peer may send or
        // a reason that is not UTF-8 is a protocol error.
        uint16_t code = 0;
        if (length == 1) return invalid(1002);
        if (length >= 2) {
            code = uint16_t(payload[0] << 8 | payload[1]);
            if (!IsSendableCloseCode(code)) return invalid(1002);
            if (!Text_IsUtf8(payload + 2, size_t(length - 2))) return invalid(1007);
        }
        c->closeReceived = 1;
        QueueClose(c, code);
        c->state = WS_RECORD_CLOSING;
        *ended = true;
        *endText = "the connection ended";
        return -1;
    }
    case 9:
        if (c->state == WS_RECORD_OPEN) QueueFrame(c, 10, payload, size_t(length));
        break;
    default:
        break;  // a pong
    }
    return 1;
}

// Writes what the socket takes: 0, or -1 on a send error.
int Flush(WebSocketConn *c, uint64_t now)
{
    if (c->queued == 0) {
        c->lastProgressMs = now;
        return 0;
    }
    long n = Net_Send(s_socket, c->send, size_t(c->queued));
    if (n == -2) return 0;
    if (n < 0) return -1;
    if (n > 0) c->lastProgressMs = now;
    if (uint64_t(n) < c->queued) {
        memmove(c->send, c->send + n, size_t(c->queued - uint64_t(n)));
        c->queued -= uint64_t(n);
    } else {
        c->queued = 0;
    }
    return 0;
}

// Fails the connection from inside the pump: the session hears it as lost.
// A connection this end gives up on for what the peer sent gets a Close
// with the reason's code first, so the peer hears why rather than a line
// that just went.
void FailConnection(MatchSession *session, const char *text, uint64_t now)
{
    WebSocketConn *c = &g_WebSocket;
    if (c->failCode && !c->closeSent && s_socket != NET_INVALID_SOCKET) {
        QueueClose(c, c->failCode);
        Flush(c, now);
        // What already arrived is read away: closing a socket with unread
        // bytes resets the line, and the peer could lose the Close with it.
        uint8_t scrap[4096];
        for (int i = 0; i < 64 && Net_Recv(s_socket, scrap, sizeof scrap) > 0; i++) {
        }
    }
    WebSocket_Fail(text);
    if (session) MatchSession_MarkLost(session);
}

}  // namespace

int WebSocket_ParseAddress(const char *address, WebSocketAddress *out, const char **error)
{
    *out = {};
    *error = kNotAddress;
    if (!address) return -1;
    const char *p = address;
    if (strncmp(p, "wss://", 6) == 0) {
        *error = "wss needs a proxy in front, not this build";
        return -1;
    }
    if (strncmp(p, "ws://", 5) == 0) p += 5;
    size_t h = strcspn(p, ":/");
    if (h == 0 || h >= sizeof out->host) return -1;
    memcpy(out->host, p, h);
    p += h;
    out->port = 80;
    if (*p == ':') {
        p++;
        if (*p < '0' || *p > '9') return -1;
        unsigned long port = 0;
        while (*p >= '0' && *p <= '9') {
            port = port * 10 + unsigned(*p - '0');
            if (port > 65535) return -1;
            p++;
        }
        if (port == 0) return -1;
        out->port = uint16_t(port);
        while (*p && *p != '/') p++;  // characters after the digits are ignored
    }
    if (*p == '/') {
        if (strlen(p) >= sizeof out->path) return -1;
        strcpy(out->path, p);
    } else {
        strcpy(out->path, "/");
    }
    *error = nullptr;
    return 0;
}

int WebSocket_Connect(const char *address)
{
    memset(&g_WebSocket, 0, sizeof g_WebSocket);
    g_WebSocket.lastProgressMs = UINT64_MAX;
    g_WebSocket.maskUsed = sizeof g_WebSocket.maskPool;
    if (s_socket != NET_INVALID_SOCKET) Net_CloseSocket(s_socket);
    s_socket = NET_INVALID_SOCKET;
    s_clientError = nullptr;
    s_clientState = WS_NONE;

    WebSocketAddress where;
    const char *error;
    if (WebSocket_ParseAddress(address, &where, &error) != 0) {
        WebSocket_Fail(error);
        return -1;
    }
    if (Net_Startup() != 0) {
        WebSocket_Fail("the network layer would not start");
        return -1;
    }
    const NetLayer *net = Net_GetLayer();
    s_socket = net->open();
    if (s_socket == NET_INVALID_SOCKET) {
        WebSocket_Fail("no socket");
        return -1;
    }
    uint32_t ip = 0;
    if (net->resolve(where.host, where.port, &ip) != 0) {
        WebSocket_Fail("that name did not resolve");
        return -1;
    }
    if (net->connect(s_socket, ip, where.port, NET_CONNECT_TIMEOUT_MS) != 0) {
        WebSocket_Fail("nothing answered there");
        return -1;
    }
    if (Net_SetNonBlocking(s_socket) != 0) {
        WebSocket_Fail("the socket would not stop blocking");
        return -1;
    }
    net->setNoDelay(s_socket);

    // The key is a nonce: the kernel's random bytes, or the clock if it has none.
    uint8_t nonce[16];
    if (Socket_Random(nonce, sizeof nonce) != 0) {
        uint64_t ms = Net_NowMs();
        for (int i = 0; i < 16; i++) nonce[i] = uint8_t(ms >> (8 * (i % 8))) ^ uint8_t(0x5B + 37 * i);
    }
    WebSocketConn *c = &g_WebSocket;
    Base64_Encode(nonce, sizeof nonce, c->key, sizeof c->key);
    // The Host names the port unless it is the default one.
    char host[sizeof where.host + 8];
    if (where.port == 80)
        snprintf(host, sizeof host, "%s", where.host);
    else
        snprintf(host, sizeof host, "%s:%u", where.host, unsigned(where.port));
    int n = snprintf(reinterpret_cast<char *>(c->send), WEBSOCKET_SEND_SIZE,
                     "GET %s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n",
                     where.path, host, c->key);
    if (n < 0 || size_t(n) >= WEBSOCKET_SEND_SIZE) {
        RecordFail(c, "upgrade request did not fit");
        WebSocket_Fail("the upgrade request would not fit");
        return -1;
    }
    c->queued = uint64_t(n);
    c->state = WS_RECORD_WAITING;
    s_clientState = WS_CONNECTING;
    return 0;
}

void WebSocket_Pump(MatchSession *session, uint64_t now)
{
    if (s_clientState != WS_CONNECTING && s_clientState != WS_OPEN) return;
    WebSocketConn *c = &g_WebSocket;
    if (c->lastProgressMs == UINT64_MAX) c->lastProgressMs = now;

    // Read at most the free room, consuming whole frames between reads, so a
    // burst of many frames passes and only one oversized frame can fill it.
    for (int reads = 0; reads < kReadsPerPump; reads++) {
        if (c->consumed > 0) {
            size_t left = size_t(c->stored - c->consumed);
            memmove(c->recv, c->recv + c->consumed, left);
            c->stored = left;
            c->consumed = 0;
        }
        size_t room = WEBSOCKET_RECV_SIZE - size_t(c->stored);
        if (room == 0) {
            FailConnection(session, c->error ? c->error : "more bytes than a whole frame can hold", now);
            return;
        }
        size_t ask = room < kReadChunk ? room : kReadChunk;
        long n = Net_Recv(s_socket, c->recv + c->stored, ask);
        if (n == 0) {
            FailConnection(session, "the server closed the connection", now);
            return;
        }
        if ((n < 0 && n != -2) || (n > 0 && size_t(n) > ask)) {
            FailConnection(session, "the connection went while reading", now);
            return;
        }
        if (n == -2) break;
        c->stored += uint64_t(n);
        for (;;) {
            bool ended = false;
            const char *endText = nullptr;
            int r = Step(c, session, now, &ended, &endText);
            if (r == 0) break;
            if (r < 0) {
                if (ended) Flush(c, now);  // the close answer leaves before the socket goes
                FailConnection(session, endText ? endText : (c->error ? c->error : "the connection ended"), now);
                return;
            }
        }
        if (size_t(n) < ask) break;
    }

    if (s_clientState == WS_CONNECTING && c->state == WS_RECORD_OPEN) s_clientState = WS_OPEN;

    if (s_clientState == WS_OPEN) {
        // A session frame moves only when it fits whole; otherwise it waits.
        for (;;) {
            if (c->pendingSize == 0) {
                c->pendingSize = MatchSession_PopOutgoing(session, c->pending, sizeof c->pending);
                if (c->pendingSize == 0) break;
            }
            if (c->state != WS_RECORD_OPEN) {
                FailConnection(session, kSendQueueFull, now);
                return;
            }
            if (QueueFrame(c, 2, c->pending, size_t(c->pendingSize)) != 0) break;
            c->pendingSize = 0;
        }
    }

    if (Flush(c, now) != 0) {
        FailConnection(session, "the connection went while writing", now);
        return;
    }
    if ((c->queued > 0 || c->pendingSize > 0) && now >= c->lastProgressMs && now - c->lastProgressMs >= WEBSOCKET_STALL_MS)
        FailConnection(session, kSendQueueFull, now);
}

void WebSocket_Close(void)
{
    WebSocketConn *c = &g_WebSocket;
    if (s_clientState == WS_OPEN && s_socket != NET_INVALID_SOCKET) {
        if (c->state != WS_RECORD_FAILED) QueueClose(c, 1000);
        if (c->queued > 0) Net_Send(s_socket, c->send, size_t(c->queued));
        c->queued = 0;
    }
    Net_CloseSocket(s_socket);
    s_socket = NET_INVALID_SOCKET;
    s_clientState = WS_NONE;
}

int WebSocket_GetState(void) { return s_clientState; }

const char *WebSocket_GetError(void) { return s_clientError ? s_clientError : ""; }

size_t WebSocket_GetSendQueued(void) { return size_t(g_WebSocket.queued); }

void WebSocket_Fail(const char *text)
{
    Net_CloseSocket(s_socket);
    s_socket = NET_INVALID_SOCKET;
    s_clientState = WS_FAILED;
    if (!s_clientError) s_clientError = text;
}
