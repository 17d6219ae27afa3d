// The relay message codec against the golden frames, which are written field
// by field from the protocol's tables (datakit/relay_frames), and its refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "datakit/relay_frames.h"
#include "net/matchmsg.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes 32 rising bytes, by default 0x30 to 0x4F, so the target must hold at least 32. Since no
// two bytes are alike, a fingerprint copied from the wrong offset or cut short differs from the
// golden frame.
void Fp(uint8_t *out, uint8_t first = 0x30)
{
    for (int i = 0; i < 32; i++) out[i] = uint8_t(first + i);
}

// Copies just the n bytes the encoder reported, so leftovers of an earlier case in the shared
// buffer do not count. A refusal (n = 0) gives an empty vector, which cannot equal a non-empty
// golden frame.
Bytes Encoded(size_t n, const uint8_t *buf) { return Bytes(buf, buf + n); }

// The returned message does not own its payload: it points 3 bytes into the frame, so the frame
// must outlive the message and any record decoded from it. A failed parse is recorded, but the
// test goes on, because gtest's ASSERT macros cannot be used in a function that returns a value.
MatchMessage Parse(const Bytes &frame)
{
    MatchMessage m{};
    EXPECT_EQ(MatchMsg_ParseFrame(frame.data(), frame.size(), &m), 0);
    return m;
}

// These values have to stay equal to those in the c01-hello frame. The other hello tests start
// from the same record and then change one field.
HelloRecord GoldenHello()
{
    // Zeroing first matters: strcpy stops at the terminator, and the rest of each text field has
    // to be zero to match a frame byte for byte.
    HelloRecord h{};
    h.protocolVersion = MATCHMSG_PROTOCOL;
    h.buildNumber = MATCHMSG_BUILD;
    h.clientKind = MatchMsg_ClientKind();
    h.flags = 2;
    // Seven 64-bit numbers that differ only in the last byte, from ...0700 to ...0706. A swapped
    // order, either of the numbers or of the bytes within one, changes the encoded frame.
    for (int i = 0; i < 7; i++) h.dataFingerprint[i] = 0x0102030405060700ull + uint64_t(i);
    for (int i = 0; i < 16; i++) h.deviceToken[i] = uint8_t(0xA0 + i);
    strcpy(h.playerName, "Aldric");
    strcpy(h.modSetName, "Fine Pack");
    strcpy(h.modSetVersion, "1.2");
    return h;
}

// Every client message the engine encodes, byte for byte.
TEST(WireCodec, ClientMessagesMatchTheGoldenFrames)
{
    // Static, because the lambdas below may not capture anything and can still name objects of
    // static storage.
    static uint8_t order1[] = {1, 2, 3}, order2[] = {9};
    uint8_t buf[MATCHMSG_MAX_FRAME];
    struct Case {
        const char *name;
        // A plain function pointer: a lambda converts to it only while it captures nothing, so
        // each case builds its whole record itself.
        size_t (*encode)(uint8_t *, size_t);
    };
    const Case cases[] = {
        {"c01-hello", [](uint8_t *b, size_t c) { HelloRecord h = GoldenHello(); return MatchMsg_EncodeHello(&h, b, c); }},
        {"c04-ping", [](uint8_t *b, size_t c) { PingRecord p{7, 0x123456789ull}; return MatchMsg_EncodePing(MSG_PING, &p, b, c); }},
        {"c05-pong", [](uint8_t *b, size_t c) { PingRecord p{8, 0xABCDEF01ull}; return MatchMsg_EncodePing(MSG_PONG, &p, b, c); }},
        {"c16-game-list-request", [](uint8_t *b, size_t c) { return MatchMsg_EncodeGameListRequest(b, c); }},
        {"c18-create-game",
         [](uint8_t *b, size_t c) {
             HostGameRequest r{};
             strcpy(r.gameName, "Evening Skirmish");
             // Filled on purpose although the frame has no place for it: if the encoder wrote it,
             // the comparison with the golden frame would fail.
             strcpy(r.secondText, "never sent");
             strcpy(r.mapName, "Twin Rivers");
             Fp(r.mapFingerprint);
             r.optionBits = OPT_LINE_OF_SIGHT | OPT_MONARCH_DEATH | OPT_MAP_SCRIPT;
             r.unitLimit = 1500;
             return MatchMsg_EncodeCreateGame(&r, b, c);
         }},
        {"c19-join",
         [](uint8_t *b, size_t c) {
             JoinRequest r{};
             strcpy(r.gameCode, "QX7K2M");
             r.watch = 1;
             return MatchMsg_EncodeJoin(&r, b, c);
         }},
        {"c20-leave", [](uint8_t *b, size_t c) { return MatchMsg_EncodeEmpty(MSG_LEAVE, b, c); }},
        {"c21-room-action",
         [](uint8_t *b, size_t c) {
             RoomActionRecord r{};
             r.action = 32;
             // A negative value shows that the sign survives the encoding.
             r.value = -2;
             strcpy(r.text, "Twin Rivers");
             Fp(r.mapFingerprint);
             return MatchMsg_EncodeRoomAction(&r, b, c);
         }},
        {"c23-chat",
         [](uint8_t *b, size_t c) {
             ChatLine r{};
             r.kind = 1;
             r.slot = 2;
             r.reserved = 99;  // always sent as 0
             strcpy(r.senderName, "Aldric");
             strcpy(r.text, "good luck");
             return MatchMsg_EncodeChat(&r, b, c);
         }},
        {"c24-start", [](uint8_t *b, size_t c) { return MatchMsg_EncodeEmpty(MSG_START, b, c); }},
        {"c25-map-request",
         [](uint8_t *b, size_t c) {
             MapRequestRecord r{};
             Fp(r.fingerprint);
             r.offset = 32768;
             return MatchMsg_EncodeMapRequest(&r, b, c);
         }},
        {"c26-map-chunk",
         [](uint8_t *b, size_t c) {
             MapChunkRecord r{};
             r.requesterId = 9;
             Fp(r.fingerprint);
             // Total and length are both 5 at offset 0, so this one chunk is the whole map. A
             // chunk shorter than the full size is accepted here because it reaches the total.
             r.total = 5;
             r.length = 5;
             r.data = reinterpret_cast<const uint8_t *>("ABCDE");
             return MatchMsg_EncodeMapChunk(&r, b, c);
         }},
        {"c33-load-progress", [](uint8_t *b, size_t c) { return MatchMsg_EncodeLoadProgress(42, b, c); }},
        {"c35-loaded", [](uint8_t *b, size_t c) { return MatchMsg_EncodeLoaded(0xDEADBEEFull, b, c); }},
        {"c48-order-bundle",
         [](uint8_t *b, size_t c) {
             OrderBundle r{};
             // Lengths and orders are parallel arrays: order i is lengths[i] bytes at orders[i],
             // and count says how many pairs are used.
             r.sequence = 3;
             r.count = 2;
             r.lengths[0] = 3;
             r.orders[0] = order1;
             r.lengths[1] = 1;
             r.orders[1] = order2;
             return MatchMsg_EncodeOrderBundle(&r, b, c);
         }},
        {"c50-sync", [](uint8_t *b, size_t c) { SyncRecord r{41, 120, 0x1122334455667788ull}; return MatchMsg_EncodeSync(&r, b, c); }},
        {"c54-snapshot-chunk",
         [](uint8_t *b, size_t c) {
             // In order after the first number: tick 300, total 6, offset 2, length 4 and the
             // bytes. 2 + 4 = 6 ends exactly at the total, the furthest a chunk may reach.
             SnapshotChunkRecord r{5, 300, 6, 2, 4, reinterpret_cast<const uint8_t *>("WXYZ")};
             return MatchMsg_EncodeSnapshotChunk(&r, b, c);
         }},
        {"c55-snapshot-ack", [](uint8_t *b, size_t c) { return MatchMsg_EncodeSnapshotAck(5, 7, b, c); }},
        {"c64-result",
         [](uint8_t *b, size_t c) {
             MatchResult r{};
             r.matchId = 77;
             r.endTick = 9000;
             r.seatCount = 2;
             r.seats[0] = {0, 1, 0, 10, 4, 2, 500, 9000};
             r.seats[1] = {1, 0, 1, 3, 1, 6, 120, 4321};
             return MatchMsg_EncodeResult(&r, b, c);
         }},
    };
    size_t clientFrames = 0;
    // fromClient adds 1 or 0. A client frame added to the golden table without a case here
    // therefore makes the two counts differ.
    for (const KitRelayFrame &g : KitRelay_GoldenFrames()) clientFrames += g.fromClient;
    EXPECT_EQ(std::size(cases), clientFrames) << "every client frame of the table has a case";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes golden = KitRelay_Frame(c.name);
        // Has to stop the test and not merely report: with an empty frame, golden.size() - 1 below
        // would wrap round to a huge capacity.
        ASSERT_FALSE(golden.empty());
        size_t n = c.encode(buf, sizeof buf);
        EXPECT_EQ(Encoded(n, buf), golden);
        // One byte short of room: nothing, never a partial frame.
        EXPECT_EQ(c.encode(buf, golden.size() - 1), 0u);
    }
    // 3 header bytes and 187 of payload. This pins the size itself, which the comparison above
    // would not notice if the table and the encoder changed together.
    EXPECT_EQ(KitRelay_Frame("c01-hello").size(), 190u);
}

// The payload grows in two steps: 129 bytes at version 3, 48 more from version 4 and 10 more from
// version 8. The rows stand on both sides of each step (3 and 4, 7 and 8), so a limit moved by one
// version is caught.
TEST(WireCodec, HelloShrinksWithOlderProtocols)
{
    uint8_t buf[256];
    HelloRecord h = GoldenHello();
    const struct {
        uint16_t version;
        size_t payload;
    } rows[] = {{3, 129}, {4, 177}, {7, 177}, {8, 187}, {11, 187}};
    for (auto row : rows) {
        h.protocolVersion = row.version;
        // The encoder returns the size of the whole frame, so the 3 header bytes (the type and a
        // 16-bit length) come on top of the payload.
        EXPECT_EQ(MatchMsg_EncodeHello(&h, buf, sizeof buf), row.payload + 3) << row.version;
    }
}

// Texts keep at most width - 1 characters and always end in zero.
TEST(WireCodec, TextsAreCutToTheirField)
{
    uint8_t buf[512];
    HelloRecord h = GoldenHello();
    // The record's field is wider than the 16 bytes on the wire, so the cut happens in the
    // encoder: 15 letters, A to O, and a zero.
    strcpy(h.playerName, "ABCDEFGHIJKLMNOPQRST");  // 20
    ASSERT_EQ(MatchMsg_EncodeHello(&h, buf, sizeof buf), 190u);
    // The length travels low byte first and leaves out the header: 190 - 3 = 187. The shift binds
    // tighter than the |, so no brackets are needed.
    EXPECT_EQ(buf[1] | buf[2] << 8, 187);
    // The name starts at payload byte 81. Reading it as a C string ends at the first zero, so a
    // missing terminator would show as a longer text.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf + 3 + 81)), "ABCDEFGHIJKLMNO");

    RoomActionRecord a{};
    memset(a.text, 'y', sizeof a.text);  // a 70-character text fills the record's field unterminated
    // 3 header bytes, 6 bytes before the text, 64 of text and 32 of fingerprint make 105. The text
    // therefore keeps 63 characters and gives its last byte to the zero.
    ASSERT_EQ(MatchMsg_EncodeRoomAction(&a, buf, sizeof buf), 105u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf + 3 + 6)), std::string(63, 'y'));

    ChatLine c{};
    // The chat text starts at payload byte 23 of 280, which leaves 257 bytes: 256 characters and
    // the zero. This text fits exactly and must not lose a character.
    memset(c.text, 'c', 256);
    ASSERT_EQ(MatchMsg_EncodeChat(&c, buf, sizeof buf), 283u);
    EXPECT_EQ(strlen(reinterpret_cast<char *>(buf + 3 + 23)), 256u);
    memset(c.text, 'c', 257);  // no terminator in the record: the field still ends in zero
    ASSERT_EQ(MatchMsg_EncodeChat(&c, buf, sizeof buf), 283u);
    EXPECT_EQ(strlen(reinterpret_cast<char *>(buf + 3 + 23)), 256u);

    // Decoding forces the last byte of a field to zero.
    Bytes notice = KitRelay_Frame("s03-notice");
    // Overwrites the whole 64-byte text after the reason and detail bytes, its final zero
    // included, as a peer that never terminates its texts would send it.
    memset(notice.data() + 3 + 2, 'n', 64);
    NoticeRecord n;
    ASSERT_EQ(MatchMsg_DecodeNotice(&n, notice.data() + 3, 66), 0);
    EXPECT_EQ(strlen(n.text), 63u);
}

// An encoder refuses by returning 0. The records are changed step by step and each check builds on
// what the one before left behind, so moving or removing a step changes what the later ones test.
TEST(WireCodec, EncodersRefuseBrokenRecords)
{
    // One byte longer than a chunk, so that the oversized length at the end of this test still
    // points at real memory.
    static uint8_t data[MATCHMSG_CHUNK + 1];
    uint8_t buf[MATCHMSG_MAX_FRAME];
    OrderBundle b{};
    b.count = 65;
    // All 64 orders are valid, which leaves the count of 65 as the reason for the refusal.
    for (int i = 0; i < 64; i++) b.lengths[i] = 1, b.orders[i] = data;
    EXPECT_EQ(MatchMsg_EncodeOrderBundle(&b, buf, sizeof buf), 0u) << "65 orders";
    b.count = 2;
    // Each order alone is within the limit, but the limit is on the sum: 4096 + 1 = 4097.
    b.lengths[0] = 4096;
    b.lengths[1] = 1;
    EXPECT_EQ(MatchMsg_EncodeOrderBundle(&b, buf, sizeof buf), 0u) << "4097 order bytes";
    b.lengths[1] = 0;
    EXPECT_EQ(MatchMsg_EncodeOrderBundle(&b, buf, sizeof buf), 0u) << "an empty order";
    // The zero left in lengths[1] no longer matters, since entries from count onwards are not
    // looked at.
    b.count = 1;
    // 4106 is 3 header bytes, 7 for the sequence, the count and the order's length, and the 4096
    // bytes themselves.
    EXPECT_EQ(MatchMsg_EncodeOrderBundle(&b, buf, sizeof buf), 4106u) << "4096 bytes pass";
    b.orders[0] = nullptr;
    EXPECT_EQ(MatchMsg_EncodeOrderBundle(&b, buf, sizeof buf), 0u) << "an order without bytes";

    // The last chunk of a 20000-byte map carries exactly 3616 bytes.
    MapChunkRecord m{};
    m.total = 20000;
    m.offset = 16384;
    m.data = data;
    // A full chunk from 16384 would end at 32768, past the total of 20000. What is left is 20000 -
    // 16384 = 3616, and a last chunk must have exactly that length.
    m.length = 16384;
    EXPECT_EQ(MatchMsg_EncodeMapChunk(&m, buf, sizeof buf), 0u);
    m.length = 3616;
    // The 46 bytes before the data are requester (4), fingerprint (32), total (4), offset (4) and
    // length (2).
    EXPECT_EQ(MatchMsg_EncodeMapChunk(&m, buf, sizeof buf), 3u + 46 + 3616);
    m.offset = 100;
    EXPECT_EQ(MatchMsg_EncodeMapChunk(&m, buf, sizeof buf), 0u) << "offset off the chunk grid";
    // An all-zero record is a valid message of its own: total 0 with no data and a null pointer
    // gives the bare 3 + 46 bytes. One byte of data with total 0, as tried next, contradicts
    // itself and is refused.
    m = {};
    EXPECT_EQ(MatchMsg_EncodeMapChunk(&m, buf, sizeof buf), 49u) << "total 0: the host cannot send";
    m.length = 1;
    m.data = data;
    EXPECT_EQ(MatchMsg_EncodeMapChunk(&m, buf, sizeof buf), 0u);

    MapRequestRecord r{};
    // 4 MiB is a multiple of the 16384-byte chunk, so it is refused for its range and not for its
    // alignment. The offset 1 after it is the opposite case.
    r.offset = 4u << 20;
    EXPECT_EQ(MatchMsg_EncodeMapRequest(&r, buf, sizeof buf), 0u);
    r.offset = 1;
    EXPECT_EQ(MatchMsg_EncodeMapRequest(&r, buf, sizeof buf), 0u);

    // Length 0 with null data is allowed, as the 21-byte result at the exact maximum shows (3 +
    // 18), so only the total is at fault here.
    SnapshotChunkRecord s{1, 0, MATCHMSG_SNAPSHOT_MAX + 1, 0, 0, nullptr};
    EXPECT_EQ(MatchMsg_EncodeSnapshotChunk(&s, buf, sizeof buf), 0u) << "32 MiB + 1";
    s.total = MATCHMSG_SNAPSHOT_MAX;
    EXPECT_EQ(MatchMsg_EncodeSnapshotChunk(&s, buf, sizeof buf), 21u);
    // 8 + 4 = 12 runs past the total of 10, although offset and length are each below it.
    s = {1, 0, 10, 8, 4, data};
    EXPECT_EQ(MatchMsg_EncodeSnapshotChunk(&s, buf, sizeof buf), 0u) << "past the total";
    // The total leaves plenty of room, so the refusal comes from the chunk being one byte too
    // long.
    s = {1, 0, MATCHMSG_SNAPSHOT_MAX, 0, MATCHMSG_CHUNK + 1, data};
    EXPECT_EQ(MatchMsg_EncodeSnapshotChunk(&s, buf, sizeof buf), 0u);

    MatchResult res{};
    res.seatCount = 9;
    EXPECT_EQ(MatchMsg_EncodeResult(&res, buf, sizeof buf), 0u);
    // Type 0 is no message, and the parser turns it away as well. The next line shows that a null
    // buffer is refused even when a capacity is given.
    EXPECT_EQ(MatchMsg_EncodeEmpty(0, buf, sizeof buf), 0u);
    EXPECT_EQ(MatchMsg_EncodeEmpty(MSG_LEAVE, nullptr, 100), 0u);
}

// The two calls belong together: MatchMsg_FrameLength gives 0 until a whole frame has arrived and
// then its size, and MatchMsg_ParseFrame wants exactly that size. Bytes of a following frame must
// not be handed to the parser.
TEST(WireCodec, FramesAreFoundAndParsedWhole)
{
    Bytes f = KitRelay_Frame("c04-ping");
    // Two bytes are not yet a header, so the length cannot be known.
    EXPECT_EQ(MatchMsg_FrameLength(f.data(), 2), 0u);
    EXPECT_EQ(MatchMsg_FrameLength(f.data(), f.size() - 1), 0u);
    EXPECT_EQ(MatchMsg_FrameLength(f.data(), f.size() + 10), f.size());
    MatchMessage m;
    EXPECT_EQ(MatchMsg_ParseFrame(f.data(), f.size(), &m), 0);
    EXPECT_EQ(m.type, MSG_PING);
    // 4 bytes of sequence and 8 of milliseconds, without the header.
    EXPECT_EQ(m.length, 12);
    EXPECT_EQ(m.payload, f.data() + 3);
    EXPECT_EQ(MatchMsg_ParseFrame(f.data(), f.size() + 0 - 1, &m), -1) << "length field disagrees";
    Bytes zero = f;
    zero[0] = 0;
    EXPECT_EQ(MatchMsg_ParseFrame(zero.data(), zero.size(), &m), -1) << "type 0";
    Bytes big(65537, 0);
    big[0] = 4;
    EXPECT_EQ(MatchMsg_ParseFrame(big.data(), big.size(), &m), -1);
    Bytes leave = KitRelay_Frame("c20-leave");
    ASSERT_EQ(MatchMsg_ParseFrame(leave.data(), leave.size(), &m), 0);
    // A frame without a payload gives a null pointer, not one just past the header, so callers
    // must not read through it without looking at the length.
    EXPECT_EQ(m.payload, nullptr);
    // The largest frame: 3 + 65533 bytes, where 65533 is 0xFFFD and is stored as FD FF.
    Bytes full(65536, 0);
    full[0] = 17;
    full[1] = 0xFD;
    full[2] = 0xFF;
    EXPECT_EQ(MatchMsg_FrameLength(full.data(), full.size()), 65536u);
    EXPECT_EQ(MatchMsg_ParseFrame(full.data(), full.size(), &m), 0);
    full[1] = 0xFE;  // 65534 payload bytes: more than any frame holds
    // The answer is 0, the same as for a frame still on its way, although all the bytes are there.
    // A caller cannot tell the two apart by this result alone.
    EXPECT_EQ(MatchMsg_FrameLength(full.data(), full.size()), 0u);
}

// Every server message the engine decodes, field by field from the golden frames.
TEST(WireCodec, ServerMessagesDecodeFromTheGoldenFrames)
{
    MatchMessage m;
    std::deque<Bytes> held;  // the records point into their frames
    // emplace_back returns a reference to the new element, and a deque keeps such references valid
    // while it grows at its end. A vector could move its elements and leave earlier references
    // dangling.
    auto Golden = [&](const char *name) -> const Bytes & { return held.emplace_back(KitRelay_Frame(name)); };

    WelcomeRecord w;
    m = Parse(Golden("s02-welcome"));
    // Asserted, because the record is not initialised: after a failed decode the checks below
    // would read fields nobody wrote.
    ASSERT_EQ(MatchMsg_DecodeWelcome(&w, m.payload, m.length), 0);
    EXPECT_EQ(w.clientId, 42u);
    EXPECT_EQ(w.number4, 4u);
    EXPECT_STREQ(w.text1, "Test relay");
    EXPECT_STREQ(w.text2, "Welcome");

    NoticeRecord n;
    m = Parse(Golden("s03-notice"));
    ASSERT_EQ(MatchMsg_DecodeNotice(&n, m.payload, m.length), 0);
    EXPECT_EQ(n.reason, 16);
    EXPECT_EQ(n.detail, 2);
    EXPECT_STREQ(n.text, "Units differ");

    PingRecord p;
    m = Parse(Golden("s05-pong"));
    ASSERT_EQ(MatchMsg_DecodePing(&p, m.payload, m.length), 0);
    EXPECT_EQ(p.sequence, 7u);
    EXPECT_EQ(p.millis, 0x123456789ull);

    static GameListRecord gl;
    m = Parse(Golden("s17-game-list"));
    ASSERT_EQ(MatchMsg_DecodeGameList(&gl, m.payload, m.length), 0);
    ASSERT_EQ(gl.count, 1);
    // All three optional parts follow the entry. The figure comes from the first and the mod set
    // name from the second.
    EXPECT_EQ(gl.tailParts, 3);
    const GameListEntry &g = gl.games[0];
    EXPECT_EQ(g.gameId, 5u);
    EXPECT_STREQ(g.gameCode, "QX7K2M");
    EXPECT_STREQ(g.gameName, "Evening Skirmish");
    EXPECT_STREQ(g.hostName, "Aldric");
    EXPECT_STREQ(g.mapName, "Twin Rivers");
    // The last of 32 rising bytes from 0x80, so a field copied short or shifted is noticed.
    EXPECT_EQ(g.opaque[31], 0x80 + 31);
    EXPECT_EQ(g.players, 2);
    EXPECT_EQ(g.seats, 8);
    EXPECT_EQ(g.flags, 12u);
    EXPECT_EQ(g.optionBits, 0x105u);
    EXPECT_EQ(g.number3, 13);
    EXPECT_EQ(g.joinReason, 16);
    EXPECT_EQ(g.figure, 1234);
    EXPECT_STREQ(g.modSetName, "Fine Pack");
    EXPECT_STREQ(g.modSetVersion, "1.2");
    EXPECT_EQ(g.modSetFingerprint, 0x0F1E2D3C4B5A6978ull);
    EXPECT_EQ(g.tailNumber16, 21);
    EXPECT_EQ(g.tailNumber64, 22u);

    static RoomStateRecord rs;
    m = Parse(Golden("s22-room-state"));
    ASSERT_EQ(MatchMsg_DecodeRoomState(&rs, m.payload, m.length), 0);
    EXPECT_EQ(rs.roomId, 5u);
    EXPECT_EQ(rs.revision, 3u);
    EXPECT_EQ(rs.mapFingerprint[0], 0x30);
    EXPECT_EQ(rs.hostId, 42u);
    EXPECT_EQ(rs.unitLimit, 1500);
    ASSERT_EQ(rs.slotCount, 2);
    EXPECT_EQ(rs.slots[0].kind, 1);
    EXPECT_EQ(rs.slots[0].colour, 3);
    EXPECT_EQ(rs.slots[0].flags, 2);
    EXPECT_EQ(rs.slots[0].ping, 25);
    EXPECT_EQ(rs.slots[0].clientId, 42u);
    EXPECT_STREQ(rs.slots[0].name, "Aldric");
    EXPECT_EQ(rs.slots[1].kind, 2);
    EXPECT_STREQ(rs.slots[1].name, "Computer");
    // With two slots and one watcher the full tail is 21 bytes: 2 start positions, a 16-byte name,
    // 2 progress values and the map class.
    EXPECT_EQ(rs.tailParts, 3);
    EXPECT_EQ(rs.startPositions[0], 1);
    EXPECT_EQ(rs.startPositions[1], 4);
    EXPECT_STREQ(rs.watcherNames[0], "Birgit");
    EXPECT_EQ(rs.progress[0], 100);
    EXPECT_EQ(rs.progress[1], 37);
    EXPECT_EQ(rs.mapClass, 3);

    ChatLine c;
    m = Parse(Golden("s23-chat"));
    ASSERT_EQ(MatchMsg_DecodeChat(&c, m.payload, m.length), 0);
    EXPECT_EQ(c.slot, 1);
    EXPECT_STREQ(c.text, "hello");

    MapRequestRecord mr;
    m = Parse(Golden("s25-map-request"));
    ASSERT_EQ(MatchMsg_DecodeMapRequest(&mr, m.payload, m.length), 0);
    EXPECT_EQ(mr.requesterId, 9u);

    MapChunkRecord mc;
    m = Parse(Golden("s26-map-chunk"));
    ASSERT_EQ(MatchMsg_DecodeMapChunk(&mc, m.payload, m.length), 0);
    EXPECT_EQ(mc.total, 5u);
    ASSERT_EQ(mc.length, 5);
    // Compared by length, since chunk data has no terminator. The pointer leads into the held
    // frame.
    EXPECT_EQ(memcmp(mc.data, "ABCDE", 5), 0);

    MatchSetupRecord ms;
    m = Parse(Golden("s32-match-setup"));
    ASSERT_EQ(MatchMsg_DecodeMatchSetup(&ms, m.payload, m.length), 0);
    EXPECT_EQ(ms.matchId, 77u);
    EXPECT_EQ(ms.seed, 0xC0FFEEu);
    EXPECT_EQ(ms.ownSlot, 1);
    EXPECT_EQ(ms.ticksPerTurn, 3);
    EXPECT_STREQ(ms.mapName, "Twin Rivers");
    EXPECT_EQ(ms.optionBits, 0x105u);
    EXPECT_EQ(ms.slots[1].colour, 4);
    EXPECT_STREQ(ms.slots[2].name, "Computer");
    EXPECT_EQ(ms.slots[3].kind, 0);
    // Start positions are the last 8 bytes of the 299-byte setup; the shorter 291-byte form does
    // not carry them.
    EXPECT_EQ(ms.startPositions[2], 3);

    SlotListRecord sl;
    m = Parse(Golden("s34-slot-list"));
    ASSERT_EQ(MatchMsg_DecodeSlotList(&sl, m.payload, m.length), 0);
    EXPECT_EQ(sl.count, 2);
    EXPECT_EQ(sl.entries[1][0], 7);

    uint32_t go;
    m = Parse(Golden("s36-go"));
    ASSERT_EQ(MatchMsg_DecodeGo(&go, m.payload, m.length), 0);
    EXPECT_EQ(go, 100u);

    static TurnBundle tb;
    m = Parse(Golden("s49-turn-bundle"));
    ASSERT_EQ(MatchMsg_DecodeTurnBundle(&tb, m.payload, m.length), 0);
    EXPECT_EQ(tb.turn, 12u);
    ASSERT_EQ(tb.entryCount, 2);
    EXPECT_EQ(tb.entries[0].slot, 1);
    EXPECT_EQ(tb.entries[0].lengths[0], 2);
    EXPECT_EQ(tb.entries[0].orders[0][1], 6);
    // Slot 255 is not a seat: its orders are server events and go through a second decoder. The
    // other entries hold players' orders as plain bytes.
    EXPECT_EQ(tb.entries[1].slot, 255);
    ServerEvent ev;
    ASSERT_EQ(MatchMsg_DecodeServerEvent(&ev, tb.entries[1].orders[0], tb.entries[1].lengths[0]), 0);
    EXPECT_EQ(ev.kind, 1);
    EXPECT_EQ(ev.slot, 2);
    EXPECT_EQ(ev.value, 1);

    MatchStatusRecord st;
    m = Parse(Golden("s51-match-status"));
    ASSERT_EQ(MatchMsg_DecodeMatchStatus(&st, m.payload, m.length), 0);
    EXPECT_EQ(st.waiting, 1);
    EXPECT_EQ(st.kind, 3);
    EXPECT_EQ(st.slot, 2);

    SeatStatusRecord ss;
    m = Parse(Golden("s52-seat-status"));
    ASSERT_EQ(MatchMsg_DecodeSeatStatus(&ss, m.payload, m.length), 0);
    EXPECT_EQ(ss.seconds, 15);

    SnapshotNoticeRecord sn;
    m = Parse(Golden("s53-snapshot-notice"));
    ASSERT_EQ(MatchMsg_DecodeSnapshotNotice(&sn, m.payload, m.length), 0);
    EXPECT_EQ(sn.id, 9u);
    EXPECT_EQ(sn.direction, 1);

    SnapshotChunkRecord sc;
    m = Parse(Golden("s54-snapshot-chunk"));
    ASSERT_EQ(MatchMsg_DecodeSnapshotChunk(&sc, m.payload, m.length), 0);
    EXPECT_EQ(sc.tick, 300u);
    EXPECT_EQ(memcmp(sc.data, "WXYZ", 4), 0);
}

// Each fixed-size server message fails one byte short and one byte long.
TEST(WireCodec, ServerMessagesDemandTheirExactSize)
{
    const struct {
        const char *name;
        // The record is local to the lambda and thrown away, since only the return code counts
        // here.
        int (*decode)(const uint8_t *, size_t);
    } rows[] = {
        {"s02-welcome", [](const uint8_t *p, size_t n) { WelcomeRecord r; return MatchMsg_DecodeWelcome(&r, p, n); }},
        {"s03-notice", [](const uint8_t *p, size_t n) { NoticeRecord r; return MatchMsg_DecodeNotice(&r, p, n); }},
        {"s04-ping", [](const uint8_t *p, size_t n) { PingRecord r; return MatchMsg_DecodePing(&r, p, n); }},
        {"s23-chat", [](const uint8_t *p, size_t n) { ChatLine r; return MatchMsg_DecodeChat(&r, p, n); }},
        {"s25-map-request", [](const uint8_t *p, size_t n) { MapRequestRecord r; return MatchMsg_DecodeMapRequest(&r, p, n); }},
        {"s26-map-chunk", [](const uint8_t *p, size_t n) { MapChunkRecord r; return MatchMsg_DecodeMapChunk(&r, p, n); }},
        {"s32-match-setup", [](const uint8_t *p, size_t n) { MatchSetupRecord r; return MatchMsg_DecodeMatchSetup(&r, p, n); }},
        {"s34-slot-list", [](const uint8_t *p, size_t n) { SlotListRecord r; return MatchMsg_DecodeSlotList(&r, p, n); }},
        {"s36-go", [](const uint8_t *p, size_t n) { uint32_t t; return MatchMsg_DecodeGo(&t, p, n); }},
        {"s49-turn-bundle", [](const uint8_t *p, size_t n) { static TurnBundle r; return MatchMsg_DecodeTurnBundle(&r, p, n); }},
        {"s51-match-status", [](const uint8_t *p, size_t n) { MatchStatusRecord r; return MatchMsg_DecodeMatchStatus(&r, p, n); }},
        {"s52-seat-status", [](const uint8_t *p, size_t n) { SeatStatusRecord r; return MatchMsg_DecodeSeatStatus(&r, p, n); }},
        {"s53-snapshot-notice", [](const uint8_t *p, size_t n) { SnapshotNoticeRecord r; return MatchMsg_DecodeSnapshotNotice(&r, p, n); }},
        {"s54-snapshot-chunk", [](const uint8_t *p, size_t n) { SnapshotChunkRecord r; return MatchMsg_DecodeSnapshotChunk(&r, p, n); }},
    };
    for (auto row : rows) {
        SCOPED_TRACE(row.name);
        Bytes f = KitRelay_Frame(row.name);
        ASSERT_FALSE(f.empty());
        // Takes off the 3-byte header, because the decoders expect the payload alone. It is a copy
        // so that a byte can be added for the long case.
        Bytes p(f.begin() + 3, f.end());
        EXPECT_EQ(row.decode(p.data(), p.size()), 0);
        // Messages with a count or length inside have one right size too: the map chunk's 46 + 5 =
        // 51 bytes fail at 50 and at 52.
        EXPECT_EQ(row.decode(p.data(), p.size() - 1), -1);
        if (strcmp(row.name, "s32-match-setup") != 0) {  // 291 bytes are a setup of their own
            p.push_back(0);
            EXPECT_EQ(row.decode(p.data(), p.size()), -1);
        }
    }
    // The setup: 291 or 299 bytes, never 292.
    Bytes setup = KitRelay_Frame("s32-match-setup");
    MatchSetupRecord ms;
    EXPECT_EQ(MatchMsg_DecodeMatchSetup(&ms, setup.data() + 3, 291), 0);
    // The golden setup has 3 here. The record was not initialised, so the decoder itself must set
    // the positions to zero when they are not sent.
    EXPECT_EQ(ms.startPositions[2], 0);
    EXPECT_EQ(MatchMsg_DecodeMatchSetup(&ms, setup.data() + 3, 292), -1);
    WelcomeRecord w;
    // 304 is the right size for a welcome, so the null pointer alone is the reason for the
    // refusal.
    EXPECT_EQ(MatchMsg_DecodeWelcome(&w, nullptr, 304), -1);
}

// Game list: three games, then a tail chosen by the bytes left.
TEST(WireCodec, GameListTailsByRemainder)
{
    Bytes one = KitRelay_Frame("s17-game-list");
    // One 175-byte entry, cut out after the 3 header bytes and the 2 bytes that open the list, the
    // second of which is the count.
    Bytes entry(one.begin() + 5, one.begin() + 5 + 175);
    // The tail has up to three parts of 2, 56 and 10 bytes per game. For three games that gives 6,
    // then 6 + 168 = 174, then 174 + 30 = 204 bytes. A remainder between these is refused. 2 and
    // 58 would be whole tails for a single game, so they show that the count is taken into
    // account.
    const struct {
        size_t extra;
        int result;
        int tailParts;
    } rows[] = {{0, 0, 0}, {6, 0, 1}, {174, 0, 2}, {204, 0, 3}, {7, -1, 0}, {2, -1, 0}, {58, -1, 0}};
    static GameListRecord gl;
    for (auto row : rows) {
        SCOPED_TRACE(row.extra);
        Bytes p = {0, 3};
        for (int i = 0; i < 3; i++) p.insert(p.end(), entry.begin(), entry.end());
        // The first six bytes are 1 to 6, read as one 16-bit figure per game, low byte first:
        // 0x0201, 0x0403, 0x0605. Letters follow, and byte 6 is 'a' + 6 = 'g', the first of part
        // B.
        for (size_t i = 0; i < row.extra; i++) p.push_back(uint8_t(i < 6 ? i + 1 : 'a' + i % 26));
        ASSERT_EQ(MatchMsg_DecodeGameList(&gl, p.data(), p.size()), row.result);
        if (row.result != 0) continue;
        EXPECT_EQ(gl.count, 3);
        EXPECT_EQ(gl.tailParts, row.tailParts);
        if (row.tailParts >= 1) {
            EXPECT_EQ(gl.games[2].figure, 0x0605);
        }
        if (row.tailParts >= 2) {
            EXPECT_EQ(gl.games[0].modSetName[0], 'g');  // part B begins after 6 bytes
        }
    }
    Bytes many = {0, 33};
    EXPECT_EQ(MatchMsg_DecodeGameList(&gl, many.data(), many.size()), -1) << "33 games";
    // With no games each part of the tail is empty, so even one byte left over is an error.
    Bytes none = {0, 0, 1};
    EXPECT_EQ(MatchMsg_DecodeGameList(&gl, none.data(), none.size()), -1);

    // The reader is given 100 of the entry's 175 bytes. It reports this through its failed flag,
    // and the entry comes out zeroed: the golden game id is 5, but 0 is expected here.
    MatchMsgReader r{entry.data(), 100, 0, 0};
    GameListEntry e;
    MatchMsg_ReadGameEntry(&r, &e);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(e.gameId, 0u);
    EXPECT_EQ(e.gameCode[0], 0);
}

// Room state: two slots and one watcher, then a tail by the bytes left.
TEST(WireCodec, RoomStateTailsByRemainder)
{
    Bytes golden = KitRelay_Frame("s22-room-state");
    // The first 222 payload bytes run up to the tail, and the golden frame's 21 tail bytes follow
    // them.
    Bytes fixed(golden.begin() + 3, golden.begin() + 3 + 222);
    static RoomStateRecord rs;
    // For two slots and one watcher: 2 start positions, plus a 16-byte name makes 18, plus 2
    // progress values and the map class makes 21. 3 and 20 fall between these sums.
    const struct {
        size_t left;
        int result;
        int tailParts;
    } rows[] = {{0, 0, 0}, {2, 0, 1}, {18, 0, 2}, {21, 0, 3}, {3, -1, 0}, {20, -1, 0}};
    for (auto row : rows) {
        SCOPED_TRACE(row.left);
        Bytes p = fixed;
        // Takes at most the 21 tail bytes the golden frame has. The resize below would fill a
        // longer row with zeros; with the present rows it changes nothing.
        p.insert(p.end(), golden.begin() + 3 + 222, golden.begin() + 3 + 222 + std::min<size_t>(row.left, 21));
        p.resize(222 + row.left, 0);
        ASSERT_EQ(MatchMsg_DecodeRoomState(&rs, p.data(), p.size()), row.result);
        if (row.result != 0) continue;
        EXPECT_EQ(rs.tailParts, row.tailParts);
        // Parts that were not sent read as zero or as empty text, so callers can use the fields
        // without looking at tailParts first.
        EXPECT_EQ(rs.startPositions[1], row.tailParts >= 1 ? 4 : 0);
        EXPECT_STREQ(rs.watcherNames[0], row.tailParts >= 2 ? "Birgit" : "");
        EXPECT_EQ(rs.mapClass, row.tailParts >= 3 ? 3 : 0);
    }
    // Nine watchers: no names (t = 0), so 2 s + 1 bytes are the whole tail.
    Bytes nine = fixed;
    // Byte 156 is the number of watchers. The tail added next is two start positions, two progress
    // values and the map class, and it still counts as three parts.
    nine[156] = 9;
    nine.insert(nine.end(), {1, 4, 50, 60, 2});
    ASSERT_EQ(MatchMsg_DecodeRoomState(&rs, nine.data(), nine.size()), 0);
    EXPECT_EQ(rs.tailParts, 3);
    EXPECT_EQ(rs.progress[1], 60);
    EXPECT_EQ(rs.watcherNames[0][0], 0);
    // 18 bytes were a valid tail with one watcher. With nine there are no names, so only 0, 2 or 5
    // bytes fit.
    nine.resize(222 + 18);
    EXPECT_EQ(MatchMsg_DecodeRoomState(&rs, nine.data(), nine.size()), -1);
    Bytes slots = fixed;
    slots[161] = 9;
    EXPECT_EQ(MatchMsg_DecodeRoomState(&rs, slots.data(), slots.size()), -1);
}

// Turn bundles: the seat entries' order, counts and byte limits.
TEST(WireCodec, TurnBundleRules)
{
    struct Entry {
        uint8_t slot;
        std::vector<uint16_t> lengths;
    };
    // Builds a payload without checking it, so broken bundles can be made as easily as good ones:
    // turn 12 in four bytes, repeat in two, the number of entries, then for each entry its slot,
    // its number of orders, and each order as a 16-bit length and that many filler bytes.
    auto bundle = [](uint16_t repeat, const std::vector<Entry> &entries) {
        Bytes p = {12, 0, 0, 0, uint8_t(repeat), uint8_t(repeat >> 8), uint8_t(entries.size())};
        for (const Entry &e : entries) {
            p.push_back(e.slot);
            p.push_back(uint8_t(e.lengths.size()));
            for (uint16_t n : e.lengths) {
                p.push_back(uint8_t(n));
                p.push_back(uint8_t(n >> 8));
                p.insert(p.end(), n, 0x55);
            }
        }
        return p;
    };
    // Round brackets make 65 orders of one byte; braces would make a list of the two numbers 65
    // and 1.
    std::vector<uint16_t> many(65, 1);
    std::vector<uint16_t> sixtyFour(64, 1);
    // 8 × 4096 = 32768, exactly the limit for a bundle with each order at its own limit.
    std::vector<uint16_t> big(8, 4096);
    // Slots must rise strictly from 0 to 7, with 255 allowed only as the last. Repeat is at least
    // 1, and above 1 only without entries. An entry has 1 to 64 orders of 1 to 4096 bytes. The
    // last row puts its extra byte in a second entry, which shows that the 32768 limit runs over
    // the whole bundle.
    const struct {
        const char *what;
        Bytes payload;
        int result;
    } rows[] = {
        {"slots 1, 2, 255", bundle(1, {{1, {3}}, {2, {1, 2}}, {255, {3}}}), 0},
        {"slots 2 then 1", bundle(1, {{2, {3}}, {1, {3}}}), -1},
        {"slot twice", bundle(1, {{3, {3}}, {3, {3}}}), -1},
        {"slot 8", bundle(1, {{8, {3}}}), -1},
        {"slot 255 not last", bundle(1, {{255, {3}}, {4, {3}}}), -1},
        {"repeat 2 with an entry", bundle(2, {{1, {3}}}), -1},
        {"repeat 0", bundle(0, {}), -1},
        {"no entries, repeat 5", bundle(5, {}), 0},
        {"no orders in an entry", bundle(1, {{1, {}}}), -1},
        {"64 orders", bundle(1, {{1, sixtyFour}}), 0},
        {"65 orders", bundle(1, {{1, many}}), -1},
        {"an order of 0 bytes", bundle(1, {{1, {0}}}), -1},
        {"an order of 4097 bytes", bundle(1, {{1, {4097}}}), -1},
        {"32768 order bytes", bundle(1, {{0, big}}), 0},
        {"32769 order bytes", bundle(1, {{0, big}, {1, {1}}}), -1},
    };
    static TurnBundle tb;
    for (const auto &row : rows) {
        EXPECT_EQ(MatchMsg_DecodeTurnBundle(&tb, row.payload.data(), row.payload.size()), row.result) << row.what;
    }
    Bytes empty = bundle(5, {});
    ASSERT_EQ(MatchMsg_DecodeTurnBundle(&tb, empty.data(), empty.size()), 0);
    EXPECT_EQ(tb.repeat, 5);
    EXPECT_EQ(tb.entryCount, 0);
    Bytes cut = bundle(1, {{1, {3}}});
    // The order still claims 3 bytes while 2 are left.
    cut.pop_back();
    EXPECT_EQ(MatchMsg_DecodeTurnBundle(&tb, cut.data(), cut.size()), -1) << "an order past the payload";
    Bytes extra = bundle(1, {{1, {3}}});
    extra.push_back(0);
    EXPECT_EQ(MatchMsg_DecodeTurnBundle(&tb, extra.data(), extra.size()), -1);
}

TEST(WireCodec, ServerEventsAndOtherRefusals)
{
    // The first byte is the kind, and it fixes the size: 3 bytes for kind 1, 6 for kinds 2 and 4,
    // 2 for kind 3. A known kind of another size, an unknown kind and an empty order are refused.
    const struct {
        Bytes order;
        int result;
    } events[] = {
        {{1, 2, 0}, 0}, {{1, 2, 0, 0}, -1}, {{2, 3, 1, 2, 3, 4}, 0}, {{4, 3, 1, 2, 3, 4}, 0},
        {{2, 3, 1, 2, 3}, -1}, {{3, 7}, 0}, {{3}, -1}, {{5, 0, 0}, -1}, {{}, -1},
    };
    ServerEvent ev;
    // For the empty order data() may be null, so the decoder has to look at the size before it
    // reads the kind.
    for (const auto &e : events) EXPECT_EQ(MatchMsg_DecodeServerEvent(&ev, e.order.data(), e.order.size()), e.result);

    SnapshotNoticeRecord sn;
    // Five bytes are the right size and the id is fine, so only the direction can be refused.
    Bytes sn2 = {9, 0, 0, 0, 2};
    EXPECT_EQ(MatchMsg_DecodeSnapshotNotice(&sn, sn2.data(), sn2.size()), -1) << "direction 2";
    SlotListRecord sl;
    Bytes sl8 = {1, 8, 0, 0};
    EXPECT_EQ(MatchMsg_DecodeSlotList(&sl, sl8.data(), sl8.size()), -1);
    Bytes sl9 = {9};
    EXPECT_EQ(MatchMsg_DecodeSlotList(&sl, sl9.data(), sl9.size()), -1);

    Bytes chunk = KitRelay_Frame("s26-map-chunk");
    MapChunkRecord mc;
    // The length at byte 44 and the data are shortened together, so the message still agrees with
    // its own size. It is refused because 4 bytes from offset 0 neither fill a chunk nor reach the
    // total of 5.
    Bytes wrong(chunk.begin() + 3, chunk.end());
    wrong[44] = 4;  // four of five bytes
    wrong.pop_back();
    EXPECT_EQ(MatchMsg_DecodeMapChunk(&mc, wrong.data(), wrong.size()), -1);
    Bytes snap = KitRelay_Frame("s54-snapshot-chunk");
    Bytes over(snap.begin() + 3, snap.end());
    // Byte 8 is the low byte of the total. The chunk still ends at 2 + 4 = 6, now one past the
    // total, while the message size stays correct.
    over[8] = 5;  // total below offset + length
    SnapshotChunkRecord sc;
    EXPECT_EQ(MatchMsg_DecodeSnapshotChunk(&sc, over.data(), over.size()), -1);
}

// Codes without a text of their own, zero and negative ones included, get the fallback and not a
// null pointer, so the result can be shown directly.
TEST(WireCodec, ReasonTexts)
{
    EXPECT_STREQ(MatchMsg_ReasonText(3), "The game is closed.");
    EXPECT_STREQ(MatchMsg_ReasonText(10), "The player who made the game has left.");
    EXPECT_STREQ(MatchMsg_ReasonText(21), "The server is on another version. Reload or update to play.");
    EXPECT_STREQ(MatchMsg_ReasonText(29), "A player does not have this map.");
    EXPECT_STREQ(MatchMsg_ReasonText(30), "The host removed you from the game.");
    EXPECT_STREQ(MatchMsg_ReasonText(11), "Unknown reason.");
    EXPECT_STREQ(MatchMsg_ReasonText(0), "Unknown reason.");
    EXPECT_STREQ(MatchMsg_ReasonText(-1), "Unknown reason.");
    // Codes 8, 17 and 24 share one text. The wording is pinned once below for 8 and so holds for
    // the other two.
    EXPECT_STREQ(MatchMsg_ReasonText(8), MatchMsg_ReasonText(17));
    EXPECT_STREQ(MatchMsg_ReasonText(8), MatchMsg_ReasonText(24));
    EXPECT_STREQ(MatchMsg_ReasonText(8), "That game is on another version. Reload or update to join.");
}

}  // namespace
