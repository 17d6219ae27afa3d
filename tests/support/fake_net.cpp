/*
 * Replaces sockets with namespace-wide memory: Send appends to `sent` and Recv drains `reads`.
 * Once the client has written its upgrade request, UpgradeAnswer() can be queued in `reads`, and
 * SentFrames() decodes what follows the request. Reset() clears what an earlier test left behind.
 */
#include "support/fake_net.h"

#include <cstring>

#include "core/sha1.h"
#include "net/netsock.h"  // the record only: nothing of the module is linked here

namespace fakenet {

std::string sent;
std::deque<std::vector<uint8_t>> reads;
bool peerClosed;
long sendLimit = -1;

namespace {

int Open() { return 77; }
int Resolve(const char *, uint16_t, uint32_t *address)
{
    *address = 0x0100007F;
    return 0;
}
int Connect(int, uint32_t, uint16_t, int) { return 0; }
int Ok(int) { return 0; }
long Recv(int, void *buffer, size_t size)
{
    if (reads.empty()) return peerClosed ? 0 : -2;
    std::vector<uint8_t> &front = reads.front();
    // A chunk larger than the buffer spans several calls: 10 bytes read 4 at a time give 4, 4 and
    // 2.
    size_t n = front.size() < size ? front.size() : size;
    memcpy(buffer, front.data(), n);
    front.erase(front.begin(), front.begin() + long(n));
    if (front.empty()) reads.pop_front();
    return long(n);
}
long Send(int, const void *bytes, size_t count)
{
    // With a limit of 3, a 10-byte write keeps 3 bytes and returns 3; a limit of 0 keeps nothing
    // and returns -2.
    size_t n = sendLimit >= 0 && size_t(sendLimit) < count ? size_t(sendLimit) : count;
    if (n == 0) return -2;
    sent.append(static_cast<const char *>(bytes), n);
    return long(n);
}
void Close(int) {}

const NetLayer kLayer = {Open, Resolve, Connect, Ok, Ok, Recv, Send, Close};

}  // namespace

const NetLayer *Layer() { return &kLayer; }

void Reset()
{
    sent.clear();
    reads.clear();
    peerClosed = false;
    sendLimit = -1;
}

std::string AcceptForSentKey()
{
    size_t at = sent.find("Sec-WebSocket-Key: ");
    if (at == std::string::npos) return "";
    // 19 skips the header name, colon and space; 24 is the Base64 length of a 16-byte key.
    std::string key = sent.substr(at + 19, 24) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    uint8_t digest[20];
    Sha1_Digest(key.data(), key.size(), digest);
    // 20 digest bytes encode to 28 characters, plus the terminator.
    char out[29];
    Base64_Encode(digest, 20, out, sizeof out);
    return out;
}

std::string UpgradeAnswer()
{
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           AcceptForSentKey() + "\r\n\r\n";
}

std::vector<std::pair<uint8_t, std::vector<uint8_t>>> SentFrames()
{
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> out;
    size_t pos = sent.find("\r\n\r\n");
    if (pos == std::string::npos) return out;
    pos += 4;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(sent.data());
    while (pos + 2 <= sent.size()) {
        uint64_t n = p[pos + 1] & 127;
        size_t h = 2;
        // Extended lengths are big-endian: bytes 1 and 0 after a 126 mean 256, and the mask then
        // starts at offset 4.
        if (n == 126) n = uint64_t(p[pos + 2]) << 8 | p[pos + 3], h = 4;
        else if (n == 127) {
            n = 0;
            for (int i = 0; i < 8; i++) n = n << 8 | p[pos + 2 + i];
            h = 10;
        }
        // A frame whose end has not been written yet is left out.
        if (pos + h + 4 + n > sent.size()) break;
        const uint8_t *mask = p + pos + h;
        std::vector<uint8_t> payload(static_cast<size_t>(n));
        for (size_t i = 0; i < n; i++) payload[i] = p[pos + h + 4 + i] ^ mask[i & 3];
        out.emplace_back(uint8_t(p[pos] & 15), payload);
        pos += h + 4 + size_t(n);
    }
    return out;
}

}  // namespace fakenet
