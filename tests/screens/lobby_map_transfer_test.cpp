// The map transfer in the battle room between the engine and a scripted
// peer through the test relay: the three-block pattern and its progress, a
// host that stops sending, another map of the same name, a map too big to
// send, a shipped map's name, a map changed mid-transfer, and the texts of a
// start refused for a missing map.
#include "lobby_fixture.h"

#include "core/mem.h"
#include "net/mapxfer.h"
#include "support/map_parts.h"

using namespace lobbytest;

namespace {

// Plays the far side of a map transfer by hand, so that each test decides which requests are
// answered, and when. HostMap packs a map into the blob that the engine's transfer carries,
// HostOffers puts the engine into a room on that map, Requests collects what the engine asks for
// and Answer sends back one block. Progress and Status then show what the engine told the server
// and its player. Time-outs run on the stepped clock, while the relay needs real time, so the
// helpers have to keep both in view.
struct Request {
    uint32_t requester, offset;
    std::vector<uint8_t> fingerprint;
};

// A map only the scripted host has, its fingerprint and its transfer blob.
struct HostMap {
    KitMapFiles files;
    std::vector<uint8_t> fingerprint, blob;
    // The blob is a copy, so the packer's buffer can be freed at once. If packing fails the blob
    // stays empty, and a test that depends on its size has to assert that itself.
    explicit HostMap(const KitMapFiles &map) : files(map)
    {
        HeldParts held(map);
        fingerprint = held.Fingerprint();
        MapParts parts = held.Parts();
        uint8_t *bytes = nullptr;
        uint32_t size = 0;
        if (MapTransfer_PackBlob(&parts, &bytes, &size) == 0) blob.assign(bytes, bytes + size);
        Mem_Free(bytes);
    }
};

class MapTransfer : public LobbyTest {
protected:
    // The shipped table belongs to the whole process, so one that a test put in is taken out here,
    // or the next test would judge its map names by it.
    void TearDown() override
    {
        MapTransfer_UseShippedTable(nullptr, 0);
        LobbyTest::TearDown();
    }
    // The scripted host makes a game on the map and says it can send it.
    void HostOffers(Peer &host, const HostMap &map, const char *name)
    {
        // The engine is already in the room when the offer goes out, so it sees the offer arrive
        // as a change to a room it knows.
        JoinPeerGame(host, name, map.fingerprint.data());
        host.Action(43, MAPXFER_SENDABLE, map.fingerprint.data());
    }
    // The map requests that came to the host: frames until the engine sent
    // `want` of them, no more frames while they are on their way (the test
    // clock would run on towards asking again), then frames for quietMs of
    // real time to catch any more. The bound only ends a wait that failed.
    std::vector<Request> Requests(Peer &host, size_t want = 1, int quietMs = 300)
    {
        // The result can hold more than `want`, since the second loop adds whatever else arrives,
        // so callers assert the exact count. With `want` 0 the first loop is skipped and the call
        // only checks that nothing comes for quietMs. A pass without a request takes about 2 ms of
        // real time and 16 ms of test clock, so 300 ms is some 150 frames or 2.4 s, well short of
        // the 15 s after which the engine asks again.
        std::vector<Request> out;
        const size_t before = Sent(MSG_MAP_REQUEST).size();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (out.size() < want && std::chrono::steady_clock::now() < limit) {
            if (Sent(MSG_MAP_REQUEST).size() < before + want) Frame();
            TakeRequest(host, &out);
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(quietMs);
        while (std::chrono::steady_clock::now() < end) {
            Frame();
            TakeRequest(host, &out);
        }
        return out;
    }
    // Waits up to 2 ms for one request. The record starts after the frame's three header bytes;
    // when nothing came or it does not decode, the list is left as it was.
    void TakeRequest(Peer &host, std::vector<Request> *out)
    {
        RelayBytes f = RelayClient_Expect(&host.c, MSG_MAP_REQUEST, 2);
        MapRequestRecord r{};
        if (f.empty() || MatchMsg_DecodeMapRequest(&r, f.data() + 3, f.size() - 3) != 0) return;
        out->push_back({r.requesterId, r.offset, std::vector<uint8_t>(r.fingerprint, r.fingerprint + 32)});
    }
    // Sends the block that starts at the requested offset, with the whole blob's size in `total`,
    // from which the engine learns how many blocks to ask for. The last block is shorter than
    // MATCHMSG_CHUNK. The offset must lie within the blob, because the subtraction is unsigned and
    // would wrap.
    void Answer(Peer &host, const HostMap &map, const Request &r)
    {
        MapChunkRecord c{};
        c.requesterId = r.requester;
        memcpy(c.fingerprint, map.fingerprint.data(), 32);
        c.total = uint32_t(map.blob.size());
        c.offset = r.offset;
        c.length = uint16_t(std::min<size_t>(MATCHMSG_CHUNK, map.blob.size() - r.offset));
        c.data = map.blob.data() + r.offset;
        host.Send(MatchMsg_EncodeMapChunk(&c, host.buf, sizeof host.buf));
    }
    // The values of the engine's action 9 in the order sent: a percentage while blocks arrive, 254
    // for another map of that name, 255 when the transfer was given up.
    std::vector<int> Progress()
    {
        std::vector<int> out;
        for (const RoomActionRecord &a : Actions(9)) out.push_back(a.value);
        return out;
    }
    std::string Status() { return Multiplayer_MapTransferStatus(); }
};

TEST_F(MapTransfer, ThreeBlocksAreAskedForAsTheSizeBecomesKnown)
{
    HostMap map(KitLobby_ThreeBlockMap("farfield"));
    // More than two blocks of 16384 and at most three, so the offsets must be 0, 16384 and 32768.
    ASSERT_GT(map.blob.size(), 32768u);
    ASSERT_LE(map.blob.size(), 49152u);
    Peer host;
    HostOffers(host, map, "farfield");
    std::vector<Request> first = Requests(host);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].offset, 0u);
    EXPECT_EQ(first[0].fingerprint, map.fingerprint);
    EXPECT_EQ(Status(), "Receiving farfield from the host.");
    EXPECT_EQ(Multiplayer_MapTransferState(), 3);
    Settle(10);
    EXPECT_TRUE(Requests(host, 0, 50).empty());  // the rest waits for the size
    Answer(host, map, first[0]);
    std::vector<Request> rest = Requests(host, 2);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].offset, 16384u);
    EXPECT_EQ(rest[1].offset, 32768u);
    // Whole-number division, as the status text shows it: for the sizes allowed above, one block
    // of three is 33 to 49 per cent.
    const int pct = int(16384 * 100 / map.blob.size());
    // The 1 was reported when the transfer began, before any block had come; the second value
    // follows the first block.
    ASSERT_TRUE(Until([&] { return Progress().size() == 2; }));
    EXPECT_EQ(Progress(), (std::vector<int>{1, pct}));
    char expect[128];
    snprintf(expect, sizeof expect, "Receiving farfield from the host, %d per cent.", pct);
    EXPECT_EQ(Status(), expect);
    Answer(host, map, rest[0]);
    Answer(host, map, rest[1]);
    ASSERT_TRUE(Until([] { return Multiplayer_MapTransferState() == 4; }));
    EXPECT_EQ(Status(), "farfield has come from the host.");
    EXPECT_EQ(std::string(Multiplayer_HelpText()), Status());
    // Kept as a pack in the maps folder, and said to the server.
    EXPECT_FALSE(ReadWholeFile(g_mapsFolder + "farfield.qmp").empty());
    // The second action 7 is the one sent for the received map, hence index 1 below.
    ASSERT_TRUE(Until([this] { return Actions(7).size() == 2; }));
    EXPECT_EQ(memcmp(Actions(7)[1].mapFingerprint, map.fingerprint.data(), 32), 0);
    // Bit 2 of a slot's flags says that the player has the room's map.
    ASSERT_TRUE(Until([] { return (Room().slots[Match_GetSession()->ownSlot].flags & 2) != 0; }));
    // The host saw the player take it.
    bool announced = false, done = false;
    // Reads the backlog of room states until none comes for 100 ms. The host holds slot 0, so the
    // engine is index 1. The results are gathered with |= because the percentage shows only in
    // some of the states, not necessarily in the last.
    for (RelayBytes f; !(f = RelayClient_Expect(&host.c, MSG_ROOM_STATE, 100)).empty();) {
        RoomStateRecord r{};
        if (MatchMsg_DecodeRoomState(&r, f.data() + 3, f.size() - 3) != 0) continue;
        announced |= r.progress[1] >= 1 && r.progress[1] <= 100;
        done |= (r.slots[1].flags & 2) != 0;
    }
    EXPECT_TRUE(announced);
    EXPECT_TRUE(done);
}

TEST_F(MapTransfer, AHostSilentForSeventyFiveSecondsEndsIt)
{
    HostMap map(KitLobby_ThreeBlockMap("farfield"));
    Peer host;
    HostOffers(host, map, "farfield");
    ASSERT_EQ(Requests(host).size(), 1u);
    // Unanswered requests are asked again after 15 s.
    g_now += 15100;
    std::vector<Request> again = Requests(host);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].offset, 0u);
    // With the 15.1 s before it this makes 75.1 s without a block, just past the limit of 75 s.
    g_now += 60000;
    Settle(3);
    EXPECT_EQ(Status(), "The host stopped sending farfield.");
    EXPECT_EQ(Multiplayer_MapTransferState(), 7);
    ASSERT_TRUE(Until([this] { return !Progress().empty() && Progress().back() == 255; }));
    // Another minute shows that the end is final: no further request goes out and the state stays
    // 7.
    g_now += 60000;
    Settle(5);
    EXPECT_TRUE(Requests(host, 0, 50).empty());
    EXPECT_EQ(Multiplayer_MapTransferState(), 7);
}

class MapTransferSameName : public MapTransfer {
protected:
    void AddFiles(KitFileList &files) override
    {
        KitMapSampleOptions mine;
        // Gives the engine's own farfield other contents than the host's, so the names agree while
        // the fingerprints do not.
        mine.groundLevel = 70;
        KitMap_AddFiles(files, "maps/", KitMap_Sample("farfield", mine));
    }
};

TEST_F(MapTransferSameName, AnotherMapOfThatNameIsNotTaken)
{
    HostMap map(KitLobby_ThreeBlockMap("farfield"));
    Peer host;
    HostOffers(host, map, "farfield");
    ASSERT_TRUE(Until([] { return Multiplayer_MapTransferState() == 6; }));
    EXPECT_EQ(Status(),
              "You have another map named farfield. Move yours out of the game's folders to take the host's.");
    ASSERT_TRUE(Until([this] { return !Progress().empty(); }));
    // Exactly one report, and no percentage before it: the transfer was refused before it began.
    EXPECT_EQ(Progress(), (std::vector<int>{254}));
    EXPECT_TRUE(Requests(host, 0, 50).empty());
}

TEST_F(MapTransfer, TheHostHearsOfAnotherMapOfThatNameOnce)
{
    HostFromLobby();
    Peer joiner;
    // An ASSERT inside a helper leaves only the helper, so this wrapper is what stops the test
    // when the join failed.
    ASSERT_NO_FATAL_FAILURE(PeerJoinsOwnRoom(joiner, "Jula"));
    joiner.Action(9, 254);
    ASSERT_TRUE(Until([] { return Multiplayer_ChatCount() >= 2; }));
    EXPECT_STREQ(Multiplayer_ChatLine(0), "Jula has another map of that name, so the host's was not sent.");
    // The joiner's 254 stays in the room while the actions below bring new room states, so a
    // notice written for every state would raise this count.
    const int count = Multiplayer_ChatCount();
    joiner.Action(3, 2);  // more room updates
    joiner.Action(1, 1);
    Settle(20);
    EXPECT_EQ(Multiplayer_ChatCount(), count);
    // A start refused for the missing map names the reason.
    joiner.Action(6, 1);
    // Waits until the room shows the joiner ready, so that the click on Play does not run ahead of
    // that state.
    ASSERT_TRUE(Until([] { return Room().slots[1].ready != 0; }));
    Multiplayer_HandleClick("Play", RoomWidget("Play"), 0);
    ASSERT_TRUE(Until([] { return strstr(Multiplayer_HelpText(), "Jula") != nullptr; }));
    char expect[160];
    snprintf(expect, sizeof expect, "Jula has another map named %s, so the host's was not sent.", Room().mapName);
    EXPECT_STREQ(Multiplayer_HelpText(), expect);
}

class MapTransferHuge : public MapTransfer {
protected:
    void AddExtraFiles(KitFileList &files) override
    {
        KitMapFiles huge = KitMap_Sample("aaa huge");  // the first by name: the hosted map
        // This one part alone is as large as the limit, and the map's other parts take it over.
        // The extra archive keeps it from counting as a shipped map, which leaves its size as the
        // reason not to send it.
        huge.trq.resize(MAPXFER_INNER_MAX, 0);
        KitMap_AddFiles(files, "maps/", huge);
    }
};

TEST_F(MapTransferHuge, AMapTooBigIsAnnouncedAndAnsweredWithEmptyChunks)
{
    HostFromLobby();
    ASSERT_STREQ(Room().mapName, "aaa huge");
    ASSERT_TRUE(Until([this] { return !Actions(43).empty(); }));
    EXPECT_EQ(Actions(43)[0].value, MAPXFER_TOO_BIG);
    ASSERT_TRUE(Until([] { return Room().mapClass == MAPXFER_TOO_BIG; }));
    Peer joiner;
    ASSERT_NO_FATAL_FAILURE(PeerJoinsOwnRoom(joiner, "Jula"));
    // Asks in spite of the announcement, as a client that missed or ignored it could.
    MapRequestRecord r{};
    memcpy(r.fingerprint, Room().mapFingerprint, 32);
    joiner.Send(MatchMsg_EncodeMapRequest(&r, joiner.buf, sizeof joiner.buf));
    RelayBytes chunk;
    // The engine answers only while its frames run, and Until runs one between polls. The
    // assignment inside the condition keeps the frame for the checks below.
    ASSERT_TRUE(Until([&] { return !(chunk = RelayClient_Expect(&joiner.c, MSG_MAP_CHUNK, 20)).empty(); }));
    MapChunkRecord c{};
    ASSERT_EQ(MatchMsg_DecodeMapChunk(&c, chunk.data() + 3, chunk.size() - 3), 0);
    // A total of 0 is still an answer: it tells the asker that there is nothing to wait for.
    EXPECT_EQ(c.total, 0u);
    EXPECT_EQ(c.length, 0u);
}

TEST_F(MapTransfer, AShippedMapsNameIsNeverAskedFor)
{
    // Static, because the table stays in use until TearDown takes it out, which is after this body
    // has returned. The row is in lower case and the map is not, so the match has to ignore case.
    static const ShippedMapRow rows[] = {{7, 2, "harbour"}};
    MapTransfer_UseShippedTable(rows, 1);
    HostMap map(KitMap_Sample("Harbour"));
    Peer host;
    HostOffers(host, map, "Harbour");
    ASSERT_TRUE(Until([] { return Multiplayer_MapTransferState() == 6; }));
    char expect[256];
    // The expected text is built by the same function, so this checks which reason was chosen and
    // not its wording.
    MapTransfer_StatusText(MAPXFER_SHIPPED_NAME, "Harbour", "Harbour", expect, sizeof expect);
    EXPECT_EQ(Status(), expect);
    EXPECT_TRUE(Requests(host, 0, 50).empty());
}

TEST_F(MapTransfer, AMapChangedMidTransferIsDecidedAfresh)
{
    HostMap first(KitLobby_ThreeBlockMap("farfield"));
    HostMap second(KitMap_Sample("nearfield"));
    Peer host;
    HostOffers(host, first, "farfield");
    ASSERT_EQ(Requests(host).size(), 1u);
    // The first map's request is left unanswered on purpose. The new map is named first and
    // offered second, in the same order as HostOffers.
    host.Action(32, 0, second.fingerprint.data(), "nearfield");
    host.Action(43, MAPXFER_SENDABLE, second.fingerprint.data());
    std::vector<Request> next = Requests(host);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].fingerprint, second.fingerprint);
    EXPECT_EQ(next[0].offset, 0u);
    // A single answer completes it, so this map fits into one block, and nothing of the first map
    // counts towards it.
    Answer(host, second, next[0]);
    ASSERT_TRUE(Until([] { return Multiplayer_MapTransferState() == 4; }));
    EXPECT_EQ(Status(), "nearfield has come from the host.");
}

TEST(MapTransferText, MissingMapTexts)
{
    RoomStateRecord room{};
    strcpy(room.mapName, "Fen");
    room.tailParts = 3;
    room.slots[0] = {1, 0, 0, 0, 0, 0, 0, 2, 0, 1, "Host"};
    // The control character must not appear in the texts, which say Boris. The escape ends at the
    // r because that is no hex digit; a letter from a to f there would be read as part of it. Slot
    // 1 is left empty, so the player without the map has to be found past it.
    room.slots[2] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 3, "Bo\x01ris"};
    // Progress is looked at before the map's class: the first three rows share class 1 and differ
    // only in progress. With progress 0 the class picks the text, and class 5, which has no text
    // of its own here, gets the plain sentence.
    struct Case {
        uint8_t progress, mapClass;
        const char *text;
    } cases[] = {
        {40, 1, "Waiting for Boris to receive the map, 40 per cent."},
        {255, 1, "Boris could not take the map."},
        {254, 1, "Boris has another map named Fen, so the host's was not sent."},
        {0, 3, "Boris does not have Fen, which comes with The Ashen Tide."},
        {0, 4, "Boris does not have Fen, one of Marrowick's map packs."},
        {0, 7, "Boris does not have Fen, which is named as a shipped map and so is not sent."},
        {0, 1, "Boris does not have Fen yet."},
        {0, 5, "Boris does not have Fen."},
    };
    char text[256];
    for (const Case &c : cases) {
        // Progress is indexed by slot, so entry 2 belongs to the player in slots[2].
        room.progress[2] = c.progress;
        room.mapClass = c.mapClass;
        Multiplayer_MissingMapText(&room, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
    room.slots[2].flags = 2;  // everyone has it: the reason's own text
    Multiplayer_MissingMapText(&room, text, sizeof text);
    EXPECT_STREQ(text, MatchMsg_ReasonText(29));
}

}  // namespace
