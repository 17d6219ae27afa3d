/*
 * Speaks just enough WebSocket to drive the relay from a test. Connecting sends a fixed upgrade
 * request and checks the answer; after that, sends wrap a relay frame in one masked message and
 * receives cut messages back out of the byte stream. What has arrived but not yet been used waits
 * in the client's buffer, so a message may come in pieces and a wait that ran out loses nothing.
 * Receiving also answers pings, so a client that is never read from sends no pongs.
 */
#include "relay/relay_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "relay/relay.h"

namespace {

// The monotonic clock keeps deadlines right when the system time is changed; only differences
// between two values mean anything.
uint64_t NowMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000;
}

// Reads what arrives within the time; false on close or time-out.
bool ReadMore(RelayClient *c, uint64_t deadline)
{
    uint64_t now = NowMs();
    // This test also guards the subtraction below: the times are unsigned, so a deadline already
    // past would wrap to a huge wait.
    if (c->fd < 0 || now >= deadline) return false;
    pollfd p{c->fd, POLLIN, 0};
    int n = poll(&p, 1, int(deadline - now));
    if (n <= 0) return false;
    uint8_t buf[16384];
    ssize_t got = recv(c->fd, buf, sizeof buf, 0);
    if (got <= 0) return false;
    c->in.insert(c->in.end(), buf, buf + got);
    return true;
}

}  // namespace

int RelayClient_Connect(RelayClient *c, uint16_t port, int timeoutMs)
{
    c->fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (c->fd < 0) return -1;
    int one = 1;
    setsockopt(c->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(c->fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0) return RelayClient_Close(c), -1;
    std::string key = "c2NyaXB0ZWQgY2xpZW50IQ==";
    std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: " + key + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (RelayClient_SendRaw(c, RelayBytes(request.begin(), request.end())) != 0) return RelayClient_Close(c), -1;
    uint64_t deadline = NowMs() + uint64_t(timeoutMs);
    for (;;) {
        std::string text(c->in.begin(), c->in.end());
        size_t end = text.find("\r\n\r\n");
        if (end != std::string::npos) {
            // Only the accept value is searched for, not its header name, so a lower-case name
            // passes while a value one character short fails.
            if (text.rfind("HTTP/1.1 101", 0) != 0 || text.find(RelayWs_Accept(key)) == std::string::npos) break;
            // The relay's first frames may arrive together with the upgrade answer, so only the
            // header goes and the rest stays for RelayClient_Receive.
            c->in.erase(c->in.begin(), c->in.begin() + long(end + 4));
            return 0;
        }
        if (!ReadMore(c, deadline)) break;
    }
    RelayClient_Close(c);
    return -1;
}

int RelayClient_SendRaw(RelayClient *c, const RelayBytes &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error instead of a SIGPIPE that would end the test process.
        ssize_t n = send(c->fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        done += size_t(n);
    }
    return 0;
}

int RelayClient_Send(RelayClient *c, const RelayBytes &frame)
{
    static const uint8_t kMask[4] = {0x12, 0x34, 0x56, 0x78};
    return RelayClient_SendRaw(c, RelayWs_Frame(2, frame.data(), frame.size(), kMask));
}

RelayBytes RelayClient_Receive(RelayClient *c, int timeoutMs)
{
    uint64_t deadline = NowMs() + uint64_t(timeoutMs);
    for (;;) {
        if (c->in.size() >= 2) {
            const uint8_t *p = c->in.data();
            uint64_t length = p[1] & 127;
            size_t header = 2;
            // WebSocket lengths are big-endian, unlike those of relay frames: bytes 1 and 44 after
            // the marker 126 give 300.
            if (length == 126 && c->in.size() >= 4) length = uint64_t(p[2]) << 8 | p[3], header = 4;
            else if (length == 127 && c->in.size() >= 10) {
                length = 0;
                for (int i = 0; i < 8; i++) length = length << 8 | p[2 + i];
                header = 10;
            }
            // A marker of 126 or 127 with header still 2 means the extended length has not fully
            // arrived, so length holds only the marker and more must be read first.
            if ((p[1] & 127) < 126 || header > 2) {
                if (c->in.size() >= header + length) {
                    uint8_t opcode = p[0] & 15;
                    RelayBytes payload(p + header, p + header + length);
                    c->in.erase(c->in.begin(), c->in.begin() + long(header + length));
                    if (opcode == 2) return payload;
                    if (opcode == 8) return {};
                    if (opcode == 9) {  // a ping: its pong, as RFC 6455 asks
                        static const uint8_t kMask[4] = {0x21, 0x43, 0x65, 0x07};
                        RelayClient_SendRaw(c, RelayWs_Frame(10, payload.data(), payload.size(), kMask));
                    }
                    continue;  // pings and pongs
                }
            }
        }
        if (!ReadMore(c, deadline)) return {};
    }
}

// One deadline covers all the frames skipped, and those are gone for good. With a time of 0 it
// returns empty even when a frame is already buffered.
RelayBytes RelayClient_Expect(RelayClient *c, uint8_t type, int timeoutMs)
{
    uint64_t deadline = NowMs() + uint64_t(timeoutMs);
    for (;;) {
        uint64_t now = NowMs();
        if (now >= deadline) return {};
        RelayBytes f = RelayClient_Receive(c, int(deadline - now));
        if (f.empty() || f[0] == type) return f;
    }
}

// Reads the socket directly and throws the bytes away, so later frames are lost and pings go
// unanswered. A WebSocket close message alone does not count; the connection itself must end or
// fail.
bool RelayClient_Closed(RelayClient *c, int timeoutMs)
{
    uint64_t deadline = NowMs() + uint64_t(timeoutMs);
    for (;;) {
        uint64_t now = NowMs();
        if (now >= deadline) return false;
        pollfd p{c->fd, POLLIN, 0};
        if (poll(&p, 1, int(deadline - now)) <= 0) return false;
        uint8_t buf[4096];
        ssize_t n = recv(c->fd, buf, sizeof buf, 0);
        if (n <= 0) return true;
    }
}

void RelayClient_Close(RelayClient *c)
{
    if (c->fd >= 0) close(c->fd);
    c->fd = -1;
    c->in.clear();
}
