// A fake socket layer for the WebSocket client: the bytes the client writes
// are kept, the bytes it reads are handed over in the chunks a test queues,
// and its upgrade request can be answered with the right accept value.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct NetLayer;

namespace fakenet {

extern std::string sent;                       // everything the client wrote
extern std::deque<std::vector<uint8_t>> reads; // each recv returns the next chunk (then -2)
extern bool peerClosed;                        // recv returns 0 when the chunks run out
extern long sendLimit;                         // bytes each send takes at most (-1: all)

const NetLayer *Layer();
void Reset();
// The accept value for the key of the upgrade request in `sent`.
std::string AcceptForSentKey();
// The whole right upgrade answer to the request in `sent`.
std::string UpgradeAnswer();
// The frames the client sent after its upgrade request, unmasked: (opcode, payload).
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> SentFrames();

}  // namespace fakenet
