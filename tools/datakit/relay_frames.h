// Relay protocol frames written field by field at the offsets of the
// protocol's tables, never by a codec: the golden table that both the
// engine's codec and the test relay's are checked against, and the fuzz
// targets' seeds. The values of each frame are listed in relay_frames.cpp.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct KitRelayFrame {
    std::string name;   // e.g. "c01-hello" (c client, s server) and the type
    bool fromClient;
    std::vector<uint8_t> bytes;  // the whole frame: type, length, payload
};

std::vector<KitRelayFrame> KitRelay_GoldenFrames();
// The one frame of that name; empty bytes when there is none.
std::vector<uint8_t> KitRelay_Frame(const std::string &name);

// An unmasked WebSocket frame as a server sends it (FIN set, shortest length).
std::vector<uint8_t> KitRelay_WsFrame(uint8_t opcode, const std::vector<uint8_t> &payload);

// Hand builder: a frame of the type with a zero payload of the size; the
// offsets below count from the first payload byte.
struct KitFrameBuilder {
    std::vector<uint8_t> b;
    KitFrameBuilder(uint8_t type, size_t payload);
    KitFrameBuilder &U8(size_t off, uint8_t v);
    KitFrameBuilder &U16(size_t off, uint16_t v);
    KitFrameBuilder &U32(size_t off, uint32_t v);
    KitFrameBuilder &U64(size_t off, uint64_t v);
    KitFrameBuilder &Text(size_t off, const char *text);  // the characters only
    KitFrameBuilder &Fill(size_t off, size_t n, uint8_t first, uint8_t step = 1);
};
