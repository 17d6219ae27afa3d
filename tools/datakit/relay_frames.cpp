/*
 * Builds relay messages byte by byte and keeps them as a named table. A frame is a 3-byte head
 * (type, then payload length, low byte first) and a payload that starts as zeros; the builder's
 * setters write at payload offsets and return the builder, so one expression can fill a frame.
 * KitRelay_GoldenFrames makes the table afresh on each call and KitRelay_Frame picks one entry
 * from it by name. KitRelay_WsFrame is separate: it puts a WebSocket head before whatever payload
 * it is given.
 */
#include "datakit/relay_frames.h"

#include <cstring>

// The payload is zeroed here, so a field that no setter touches goes out as 0, and text shorter
// than its field is padded with zeros.
KitFrameBuilder::KitFrameBuilder(uint8_t type, size_t payload) : b(3 + payload, 0)
{
    b[0] = type;
    // Only 16 bits of the length are kept, so a payload must not exceed 65535 bytes. A payload of
    // 304 gives 0x30, 0x01.
    b[1] = uint8_t(payload);
    b[2] = uint8_t(payload >> 8);
}

KitFrameBuilder &KitFrameBuilder::U8(size_t off, uint8_t v)
{
    // The 3 skips the head. at() throws when an offset lies past the payload, so a wrong offset
    // stops the build instead of writing outside the frame.
    b.at(3 + off) = v;
    return *this;
}
KitFrameBuilder &KitFrameBuilder::U16(size_t off, uint16_t v)
{
    // Low byte first: 1500 (0x05DC) is stored as DC 05.
    for (int i = 0; i < 2; i++) b.at(3 + off + i) = uint8_t(v >> (8 * i));
    return *this;
}
KitFrameBuilder &KitFrameBuilder::U32(size_t off, uint32_t v)
{
    for (int i = 0; i < 4; i++) b.at(3 + off + i) = uint8_t(v >> (8 * i));
    return *this;
}
KitFrameBuilder &KitFrameBuilder::U64(size_t off, uint64_t v)
{
    for (int i = 0; i < 8; i++) b.at(3 + off + i) = uint8_t(v >> (8 * i));
    return *this;
}
KitFrameBuilder &KitFrameBuilder::Text(size_t off, const char *text)
{
    // No terminator is written and the field's width is not known here: text longer than its field
    // would run into the next one, and at() objects only at the end of the payload.
    for (size_t i = 0; text[i]; i++) b.at(3 + off + i) = uint8_t(text[i]);
    return *this;
}
KitFrameBuilder &KitFrameBuilder::Fill(size_t off, size_t n, uint8_t first, uint8_t step)
{
    // The values wrap at 256. Fill(65, 16, 0xA0) writes A0 to AF at offsets 65 to 80.
    for (size_t i = 0; i < n; i++) b.at(3 + off + i) = uint8_t(first + i * step);
    return *this;
}

// The values, shared with the tests that build the same records:
//  map fingerprint bytes 0x30, 0x31, ... (32); data fingerprint word i =
//  0x0102030405060700 + i; device token 0xA0..0xAF.
std::vector<KitRelayFrame> KitRelay_GoldenFrames()
{
    std::vector<KitRelayFrame> out;
    auto add = [&](const char *name, bool client, const KitFrameBuilder &f) { out.push_back({name, client, f.b}); };

    {
        KitFrameBuilder f(1, 187);
        f.U16(0, 11).U32(2, 96).U8(6, 2).U8(7, 0).U8(8, 2);
        // Seven 8-byte words fill offsets 9 to 64, so the 16 bytes at 65 follow without a gap.
        for (int i = 0; i < 7; i++) f.U64(9 + 8 * i, 0x0102030405060700ull + i);
        f.Fill(65, 16, 0xA0).Text(81, "Aldric").Text(129, "Fine Pack").Text(161, "1.2");
        add("c01-hello", true, f);
    }
    add("c04-ping", true, KitFrameBuilder(4, 12).U32(0, 7).U64(4, 0x123456789ull));
    add("c05-pong", true, KitFrameBuilder(5, 12).U32(0, 8).U64(4, 0xABCDEF01ull));
    add("c16-game-list-request", true, KitFrameBuilder(16, 4));
    add("c18-create-game", true,
        KitFrameBuilder(18, 173).Text(0, "Evening Skirmish").Text(64, "Twin Rivers").Fill(128, 32, 0x30)
            .U32(160, 102).U32(164, 0x105).U8(168, 8).U16(169, 1500).U16(171, 60));
    add("c19-join", true, KitFrameBuilder(19, 44).U32(0, 0).Text(4, "QX7K2M").U8(43, 1));
    add("c20-leave", true, KitFrameBuilder(20, 0));
    add("c21-room-action", true,
        KitFrameBuilder(21, 102).U8(0, 32).U8(1, 0).U32(2, 0xFFFFFFFEu).Text(6, "Twin Rivers").Fill(70, 32, 0x30));
    add("c23-chat", true, KitFrameBuilder(23, 280).U8(0, 1).U8(1, 2).U8(2, 255).Text(7, "Aldric").Text(23, "good luck"));
    add("c24-start", true, KitFrameBuilder(24, 0));
    add("c25-map-request", true, KitFrameBuilder(25, 40).Fill(4, 32, 0x30).U32(36, 32768));
    add("c26-map-chunk", true,
        KitFrameBuilder(26, 51).U32(0, 9).Fill(4, 32, 0x30).U32(36, 5).U32(40, 0).U16(44, 5).Text(46, "ABCDE"));
    add("c33-load-progress", true, KitFrameBuilder(33, 1).U8(0, 42));
    add("c35-loaded", true, KitFrameBuilder(35, 8).U64(0, 0xDEADBEEFull));
    // Two length-prefixed entries follow the 5 leading bytes: length 3 at offset 5 with bytes 1,
    // 2, 3, then length 1 at offset 10 with byte 9. That ends at 13, the payload size.
    add("c48-order-bundle", true,
        KitFrameBuilder(48, 13).U32(0, 3).U8(4, 2).U16(5, 3).Fill(7, 3, 1).U16(10, 1).U8(12, 9));
    add("c50-sync", true, KitFrameBuilder(50, 16).U32(0, 41).U32(4, 120).U64(8, 0x1122334455667788ull));
    add("c54-snapshot-chunk", true,
        KitFrameBuilder(54, 22).U32(0, 5).U32(4, 300).U32(8, 6).U32(12, 2).U16(16, 4).Text(18, "WXYZ"));
    add("c55-snapshot-ack", true, KitFrameBuilder(55, 5).U32(0, 5).U8(4, 1));
    {
        // Ten leading bytes, then two records of 23 bytes (three single bytes and five 32-bit
        // values), at offsets 10 and 33.
        KitFrameBuilder f(64, 10 + 23 * 2);
        f.U32(0, 77).U32(4, 9000).U8(8, 1).U8(9, 2);
        f.U8(10, 0).U8(11, 1).U8(12, 0).U32(13, 10).U32(17, 4).U32(21, 2).U32(25, 500).U32(29, 9000);
        f.U8(33, 1).U8(34, 0).U8(35, 1).U32(36, 3).U32(40, 1).U32(44, 6).U32(48, 120).U32(52, 4321);
        add("c64-result", true, f);
    }

    add("s02-welcome", false,
        KitFrameBuilder(2, 304).U32(0, 42).U32(4, 1).U16(8, 2).U16(10, 3).U32(12, 4).Text(16, "Test relay").Text(48, "Welcome"));
    add("s03-notice", false, KitFrameBuilder(3, 66).U8(0, 16).U8(1, 2).Text(2, "Units differ"));
    add("s04-ping", false, KitFrameBuilder(4, 12).U32(0, 1).U64(4, 5000));
    // Carries the same two values as c04-ping, so the two frames form a matching ping and pong.
    add("s05-pong", false, KitFrameBuilder(5, 12).U32(0, 7).U64(4, 0x123456789ull));
    {
        // One game, then all three tails (68 bytes).
        KitFrameBuilder f(17, 2 + 175 + 68);
        f.U8(0, 1).U8(1, 1);
        // The game entry's offsets are counted from its own start, g. A second entry would begin
        // 175 bytes later, and the tails at t would have to move with it.
        size_t g = 2;
        f.U32(g + 0, 5).Text(g + 4, "QX7K2M").Text(g + 11, "Evening Skirmish").Text(g + 43, "Aldric").Text(g + 59, "Twin Rivers");
        f.Fill(g + 123, 32, 0x80).U8(g + 155, 2).U8(g + 156, 8).U8(g + 157, 1).U8(g + 158, 0).U32(g + 159, 4 | 8);
        f.U32(g + 163, 0x105).U16(g + 167, 11).U32(g + 169, 12).U8(g + 173, 13).U8(g + 174, 16);
        size_t t = g + 175;
        f.U16(t, 1234).Text(t + 2, "Fine Pack").Text(t + 34, "1.2").U64(t + 50, 0x0F1E2D3C4B5A6978ull);
        f.U16(t + 58, 21).U64(t + 60, 22);
        add("s17-game-list", false, f);
    }
    {
        // Two slots, one watcher, then all three tails (2 + 16 + 2 + 1 bytes).
        KitFrameBuilder f(22, 162 + 60 + 21);
        // The slot records are 30 bytes each, at 162 and 192, and the byte at 161 holds their
        // number. The tails therefore start at 222; another slot would shift them and enlarge the
        // payload.
        f.U32(0, 5).U32(4, 3).Text(8, "QX7K2M").Text(15, "Evening Skirmish").Text(47, "Twin Rivers").Fill(111, 32, 0x30);
        f.U32(143, 42).U32(147, 0).U32(151, 0x105).U8(155, 0).U8(156, 1).U16(157, 1500).U16(159, 0).U8(161, 2);
        f.U8(162, 1).U8(163, 2).U8(164, 3).U8(165, 1).U8(166, 1).U8(167, 1).U8(168, 0).U8(169, 2).U16(170, 25).U32(172, 42)
            .Text(176, "Aldric");
        f.U8(192, 2).U8(193, 1).U8(194, 5).U8(195, 2).U8(196, 0).U8(197, 0).U8(198, 0).U8(199, 0).U16(200, 0).U32(202, 0)
            .Text(206, "Computer");
        f.U8(222, 1).U8(223, 4).Text(224, "Birgit").U8(240, 100).U8(241, 37).U8(242, 3);
        add("s22-room-state", false, f);
    }
    add("s23-chat", false, KitFrameBuilder(23, 280).U8(0, 0).U8(1, 1).U8(2, 255).Text(23, "hello"));
    add("s25-map-request", false, KitFrameBuilder(25, 40).U32(0, 9).Fill(4, 32, 0x30).U32(36, 0));
    add("s26-map-chunk", false,
        KitFrameBuilder(26, 51).U32(0, 9).Fill(4, 32, 0x30).U32(36, 5).U32(40, 0).U16(44, 5).Text(46, "ABCDE"));
    {
        KitFrameBuilder f(32, 299);
        f.U32(0, 77).U32(4, 0xC0FFEE).U8(8, 1).U8(9, 3).U8(10, 0).U64(11, 0).U64(19, 0).Text(27, "Twin Rivers");
        f.U32(123, 0x105).U16(127, 1500).U16(129, 0);
        // Seat records are 20 bytes apart from offset 131. Three are filled; the zeros from 191 to
        // 290 leave room for five more before the bytes at 291.
        f.U8(131, 1).U8(132, 2).U8(133, 3).U8(134, 1).Text(135, "Aldric");
        f.U8(151, 1).U8(152, 1).U8(153, 4).U8(154, 2).Text(155, "Birgit");
        f.U8(171, 2).U8(172, 1).U8(173, 5).U8(174, 2).Text(175, "Computer");
        f.U8(291, 1).U8(292, 2).U8(293, 3);
        add("s32-match-setup", false, f);
    }
    add("s34-slot-list", false, KitFrameBuilder(34, 7).U8(0, 2).U8(1, 0).U8(2, 1).U8(3, 2).U8(4, 7).U8(5, 9).U8(6, 9));
    add("s36-go", false, KitFrameBuilder(36, 4).U32(0, 100));
    // The size is spelled out as the sum of its parts. After 7 leading bytes come two entries,
    // each with two single bytes, a 16-bit length and that many bytes: 2 bytes at offset 11 and 3
    // at offset 17, which ends at 20.
    add("s49-turn-bundle", false,
        KitFrameBuilder(49, 7 + 2 + 2 + 2 + 2 + 2 + 3).U32(0, 12).U16(4, 1).U8(6, 2)
            .U8(7, 1).U8(8, 1).U16(9, 2).U8(11, 5).U8(12, 6)
            .U8(13, 255).U8(14, 1).U16(15, 3).U8(17, 1).U8(18, 2).U8(19, 1));
    add("s51-match-status", false, KitFrameBuilder(51, 6).U8(0, 0).U8(1, 1).U8(2, 3).U8(3, 2).U16(4, 0));
    add("s52-seat-status", false, KitFrameBuilder(52, 4).U8(0, 2).U8(1, 2).U16(2, 15));
    add("s53-snapshot-notice", false, KitFrameBuilder(53, 5).U32(0, 9).U8(4, 1));
    add("s54-snapshot-chunk", false,
        KitFrameBuilder(54, 22).U32(0, 5).U32(4, 300).U32(8, 6).U32(12, 2).U16(16, 4).Text(18, "WXYZ"));
    return out;
}

std::vector<uint8_t> KitRelay_Frame(const std::string &name)
{
    // The temporary table lives until the loop ends, and the bytes are copied out on return, so
    // the caller gets its own frame. Every lookup rebuilds the table.
    for (const KitRelayFrame &f : KitRelay_GoldenFrames())
        if (f.name == name) return f.bytes;
    return {};
}

std::vector<uint8_t> KitRelay_WsFrame(uint8_t opcode, const std::vector<uint8_t> &payload)
{
    // The top bit is FIN. The opcode must fit in the low four bits, or it would spill into the
    // reserved bits.
    std::vector<uint8_t> f = {uint8_t(0x80 | opcode)};
    size_t n = payload.size();
    // Lengths up to 125 sit in the second byte itself; 126 and 127 announce a 16-bit or 64-bit
    // length. Unlike the relay's own fields these are high byte first: 300 becomes 126, 1, 44.
    if (n <= 125) {
        f.push_back(uint8_t(n));
    } else if (n <= 65535) {
        f.push_back(126);
        f.push_back(uint8_t(n >> 8));
        f.push_back(uint8_t(n));
    } else {
        f.push_back(127);
        // Widening to 64 bits first keeps the shift by 56 defined where size_t has only 32 bits.
        for (int i = 7; i >= 0; i--) f.push_back(uint8_t(uint64_t(n) >> (8 * i)));
    }
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}
