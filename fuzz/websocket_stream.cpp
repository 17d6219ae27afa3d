// The bytes a relay server sends, into the WebSocket client's pump over a
// fake socket. Input: a flag byte (bit 0: the target puts a correct upgrade
// answer in front, so the frames behind it are reached), a read-size byte
// (each read hands over at most 1 + that many bytes), then the stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/sha1.h"
#include "net/match.h"
#include "net/netsock.h"
#include "net/websocket.h"

namespace {

const uint8_t *s_data;
size_t s_left;
size_t s_readSize;
std::string s_prefix;
std::string s_sent;

int Open() { return 5; }
int Resolve(const char *, uint16_t, uint32_t *a) { return *a = 0x0100007F, 0; }
int Connect(int, uint32_t, uint16_t, int) { return 0; }
int Ok(int) { return 0; }
long Recv(int, void *buffer, size_t size)
{
    size_t limit = size < s_readSize ? size : s_readSize;
    if (!s_prefix.empty()) {
        size_t n = s_prefix.size() < limit ? s_prefix.size() : limit;
        memcpy(buffer, s_prefix.data(), n);
        s_prefix.erase(0, n);
        return long(n);
    }
    if (s_left == 0) return -2;
    size_t n = s_left < limit ? s_left : limit;
    memcpy(buffer, s_data, n);
    s_data += n;
    s_left -= n;
    return long(n);
}
long Send(int, const void *bytes, size_t count)
{
    if (s_sent.size() < 4096) s_sent.append(static_cast<const char *>(bytes), count < 4096 ? count : 4096);
    return long(count);
}
void Close(int) {}

const NetLayer kFake = {Open, Resolve, Connect, Ok, Ok, Recv, Send, Close};
MatchSession s_session;
int Swallow(const uint8_t *, size_t, void *) { return 1; }  // the stream alone is under test

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    Net_SetLayer(&kFake);
    MatchSession_Clear(&s_session);
    MatchSession_SetTap(Swallow, nullptr);
    s_sent.clear();
    s_prefix.clear();
    s_data = data + 2;
    s_left = size - 2;
    if (WebSocket_Connect("ws://fuzz.test:7000/") != 0) abort();
    s_readSize = size_t(data[1]) * 97 + 1;
    size_t keep = s_left;
    s_left = 0;
    WebSocket_Pump(&s_session, 1);  // the request leaves; nothing arrives yet
    s_left = keep;
    if (data[0] & 1) {
        std::string key = std::string(g_WebSocket.key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        uint8_t digest[20];
        Sha1_Digest(key.data(), key.size(), digest);
        char accept[29];
        Base64_Encode(digest, 20, accept, sizeof accept);
        s_prefix = std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ") +
                   accept + "\r\n\r\n";
    }
    static const uint8_t kHello[6] = {1, 3, 0, 1, 2, 3};
    uint64_t now = 1;
    for (int i = 0; i < 4096 && (WebSocket_GetState() == 1 || WebSocket_GetState() == 2); i++) {
        if (i % 7 == 0) MatchSession_Queue(&s_session, kHello, sizeof kHello);
        WebSocket_Pump(&s_session, now += 50);
        if (s_left == 0 && s_prefix.empty()) break;
    }
    if (WebSocket_GetState() == 3 && WebSocket_GetError()[0] == 0) abort();  // a failure always says why
    WebSocket_Close();
    Net_SetLayer(nullptr);
    return 0;
}
