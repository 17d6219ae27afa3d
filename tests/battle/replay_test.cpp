/*
 * Writes replay files through the engine's writer or the kit's own builder, reads them back, and
 * checks the records, the header and the sentence given on refusal. One recording with a fixed
 * seed serves both the round trip and the damage cases: the first compares it record for record,
 * the second copies its bytes and alters one thing per case. Comparisons are made on whole
 * structs, so headers and orders start zeroed, padding included. Ticks must never go backwards
 * within a file, and sync records set how far playback may run. The later tests cover the writer's
 * limits, setups it refuses, default names and the check that a replay fits the running build and
 * game files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "battle/replay.h"
#include "datakit/replay.h"
#include "support/tempdir.h"

namespace {

// A header the writer accepts, with two seats filled and the rest empty. It leaves formatVersion,
// flags, endTick and orderCount at zero, so a test that expects them back from a file sets them
// itself.
ReplayHeader KitHeader()
{
    ReplayHeader h;
    // The round-trip test compares headers with memcmp, so padding and unset fields need a known
    // value too.
    std::memset(&h, 0, sizeof h);
    h.engineBuild = REPLAY_ENGINE_BUILD;
    h.fingerprint = {4, 0x1111, 2, 3, 4, 5, 6};
    for (int i = 0; i < REPLAY_MAP_FINGERPRINT_SIZE; i++) h.mapFingerprint[i] = uint8_t(i * 7);
    h.localSeat = 1;
    h.recordTime = 951782400;
    std::strcpy(h.terrainWorld, "greenworld");
    BattleLineup &s = h.setup;
    std::strcpy(s.mapName, "Twin Rivers");
    s.slots[0] = {LINEUP_HUMAN, 1, 1, 2, 0, "Ada", 1};
    // No further slot is filled, which is what makes localSeat 3 an empty seat in the refusal
    // cases.
    s.slots[1] = {LINEUP_COMPUTER, 3, 2, 5, 2, "Computer", 0};
    s.unitLimit = 500;
    s.lineOfSight = 1;
    s.seed = 0xC0FFEE;
    s.fixedStartPositions = 1;
    s.scenario = 1;
    return h;
}

std::vector<uint8_t> ReadAll(const std::string &path)
{
    std::string s = ReadWholeFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

void WriteAll(const std::string &path, const std::vector<uint8_t> &bytes)
{
    // Mode "wb" empties an existing file, so a test can write one case after another to the same
    // path.
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// Draws an order from the caller's generator, so the same seed and the same sequence of calls give
// the same orders. How many numbers it draws depends on the kind and the unit count, and adding a
// draw shifts whatever the caller draws afterwards.
std::unique_ptr<Order> RandomOrder(std::mt19937 &rng, uint32_t tick)
{
    auto o = std::make_unique<Order>();
    // The tail of the unit arrays beyond unitCount stays zero, as the memcmp of whole orders on
    // reading back needs.
    std::memset(o.get(), 0, sizeof(Order));
    o->seat = uint8_t(1 + rng() % 8);
    o->tick = tick;
    o->kind = uint8_t(1 + rng() % 36);
    // About one order in five gets 0 to 256 units and the others 0 to 3, so empty, small and large
    // payloads all turn up.
    o->unitCount = uint16_t(rng() % 5 == 0 ? rng() % 257 : rng() % 4);
    o->x = int32_t(rng());
    o->z = int32_t(rng());
    o->target = rng();
    o->type = uint16_t(rng());
    o->argument = uint16_t(rng());
    for (int i = 0; i < o->unitCount; i++) {
        o->units[i] = rng();
        // Orders of another kind keep zero offsets, and the comparison expects them back as zero.
        if (o->kind == ORDER_MOVE_FORMATION) {
            o->formationDx[i] = int16_t(rng());
            o->formationDz[i] = int16_t(rng());
        }
    }
    return o;
}

// What Record handed to the writer, in file order, as the reference for reading back.
struct Recorded {
    std::vector<std::unique_ptr<Order>> orders;
    std::vector<std::pair<uint32_t, uint32_t>> syncs;  // tick, hash
};

// 200 random orders over 600 ticks with a sync every 60 ticks.
Recorded Record(const std::string &path)
{
    Recorded rec;
    // Using the raw output of mt19937, with no distribution, gives the same numbers on each
    // standard library.
    std::mt19937 rng(29);
    std::vector<uint32_t> ticks;
    for (int i = 0; i < 200; i++) ticks.push_back(rng() % 600);
    // The writer refuses an order whose tick lies before the last record, so the random ticks have
    // to ascend.
    std::sort(ticks.begin(), ticks.end());
    char err[256] = "";
    ReplayHeader h = KitHeader();
    ReplayWriter *w = ReplayFile_CreateNew(path.c_str(), &h, err, sizeof err);
    EXPECT_NE(w, nullptr) << err;
    // EXPECT does not leave the function, so a failed creation needs its own return; the caller
    // then gets an empty recording.
    if (!w) return rec;
    size_t next = 0;
    for (uint32_t tick = 0; tick <= 600; tick++) {
        // Several orders may share a tick, hence the loop. They go in ahead of that tick's sync.
        while (next < ticks.size() && ticks[next] == tick) {
            rec.orders.push_back(RandomOrder(rng, tick));
            EXPECT_EQ(ReplayFile_WriteOrder(w, rec.orders.back().get()), 0);
            next++;
        }
        // Ticks 0, 60 and so on up to 600 give 11 sync records; 600 is included because the outer
        // loop runs to its bound.
        if (tick % 60 == 0) {
            uint32_t hash = rng();
            rec.syncs.push_back({tick, hash});
            EXPECT_EQ(ReplayFile_WriteSync(w, tick, hash), 0);
        }
    }
    EXPECT_EQ(ReplayFile_Finish(w, 600), 0);
    return rec;
}

TEST(Replay, RecordsAndReadsBackRecordForRecord)
{
    TempDir dir;
    std::string path = dir.Path("battle.qvreplay");
    Recorded rec = Record(path);
    char err[256] = "";
    ReplayHeader h;
    uint32_t playable = 0;
    ReplayReader *r = ReplayFile_OpenReader(path.c_str(), &h, &playable, err, sizeof err);
    ASSERT_NE(r, nullptr) << err;
    EXPECT_EQ(playable, 600u);
    EXPECT_EQ(h.orderCount, 200u);
    EXPECT_EQ(h.endTick, 600u);
    EXPECT_TRUE(h.flags & REPLAY_FLAG_FINISHED);
    // The expected header is the one given to the writer plus what the writing fills in: the
    // format, the end tick, the order count and two flags that KitHeader does not set.
    ReplayHeader want = KitHeader();
    want.formatVersion = 1;
    want.flags = REPLAY_FLAG_FINISHED | REPLAY_FLAG_LAST_OPTION;
    want.endTick = 600;
    want.orderCount = 200;
    // h was never cleared here, so this also requires the reader to set each byte of it, padding
    // included.
    EXPECT_EQ(std::memcmp(&want, &h, sizeof h), 0);
    size_t order = 0, sync = 0;
    ReplayRecord record;
    int got;
    while ((got = ReplayFile_NextRecord(r, &record)) == 1) {
        if (record.type == REPLAY_RECORD_ORDER) {
            ASSERT_LT(order, rec.orders.size());
            EXPECT_EQ(std::memcmp(record.order, rec.orders[order].get(), sizeof(Order)), 0) << order;
            EXPECT_EQ(record.tick, rec.orders[order]->tick);
            order++;
        } else {
            ASSERT_EQ(record.type, REPLAY_RECORD_SYNC);
            ASSERT_LT(sync, rec.syncs.size());
            EXPECT_EQ(record.tick, rec.syncs[sync].first);
            EXPECT_EQ(record.worldHash, rec.syncs[sync].second);
            sync++;
        }
    }
    // The loop ends on whatever is not 1; 0 is the plain end of the records, as opposed to an
    // error.
    EXPECT_EQ(got, 0);
    EXPECT_EQ(order, 200u);
    EXPECT_EQ(sync, 11u);
    ReplayFile_Close(r);
    // A null header pointer just checks that the header is good.
    EXPECT_EQ(ReplayFile_ReadHeader(path.c_str(), nullptr, err, sizeof err), 0);
}

// Offsets of the records of a file, found by reading it.
std::vector<size_t> RecordStarts(const std::vector<uint8_t> &f)
{
    // Takes a whole, undamaged file. A record is a type byte, the tick delta as a varint, then its
    // body: for type 1 a seat byte, a varint length and that many bytes, for type 2 eight bytes,
    // otherwise four. An order with bytes 1, 0, 2, 19 at offset 576 thus spans 4 + 19 = 23 bytes,
    // and the next record starts at 599.
    std::vector<size_t> at;
    size_t p = REPLAY_HEADER_SIZE;
    // Seven bits a byte, lowest first, with the top bit set while more bytes follow. 0xC8 0x01
    // gives 72 + (1 << 7) = 200. The position is taken by reference and ends up just past the
    // number.
    auto varint = [&](size_t &q) {
        uint32_t v = 0;
        for (int i = 0;; i++) {
            v |= uint32_t(f[q] & 0x7f) << (7 * i);
            if (!(f[q++] & 0x80)) return v;
        }
    };
    while (p < f.size()) {
        at.push_back(p);
        uint8_t type = f[p++];
        varint(p);
        if (type == 1) {
            p++;
            // The call moves p past the length bytes, and the length must then be added to that
            // moved p. This relies on the right operand of += being evaluated first, as C++17
            // orders it.
            p += varint(p);
        } else
            p += type == 2 ? 8 : 4;
    }
    return at;
}

TEST(Replay, DamagedFilesEachGiveTheirSentence)
{
    TempDir dir;
    std::string path = dir.Path("good.qvreplay"), unfinished = dir.Path("open.qvreplay");
    Record(path);
    const std::vector<uint8_t> good = ReadAll(path);
    std::vector<size_t> starts = RecordStarts(good);
    // Guards the index starts.size() - 3 used below, and shows that the walk found real records.
    ASSERT_GT(starts.size(), 20u);
    // The file may begin with the sync of tick 0, so the first order has to be searched for.
    size_t firstOrder = 0;
    for (size_t s : starts)
        if (good[s] == 1) {
            firstOrder = s;
            break;
        }
    // The unfinished twin: header without the finished flag.
    std::vector<uint8_t> open = good;
    {
        ReplayHeader h;
        // Changing a decoded header and encoding it again keeps it acceptable to the reader, which
        // a plain byte patch would not; compare badHeader below.
        ASSERT_EQ(ReplayFile_DecodeHeader(good.data(), &h, nullptr, 0), 0);
        h.flags &= uint8_t(~REPLAY_FLAG_FINISHED);
        h.endTick = h.orderCount = 0;
        ReplayFile_EncodeHeader(&h, open.data());
    }
    // The good recording with its header's order count off by delta. The header itself stays
    // valid, so the refusal has to come from counting the records.
    auto withCount = [&](int delta) {
        std::vector<uint8_t> f = good;
        ReplayHeader h;
        ReplayFile_DecodeHeader(good.data(), &h, nullptr, 0);
        h.orderCount = uint32_t(int(h.orderCount) + delta);
        ReplayFile_EncodeHeader(&h, f.data());
        return f;
    };
    auto headerOnly = [&](const std::vector<uint8_t> &f) { return std::vector<uint8_t>(f.begin(), f.begin() + 576); };
    auto cut = [&](const std::vector<uint8_t> &f, size_t n) { return std::vector<uint8_t>(f.begin(), f.begin() + long(n)); };
    std::vector<uint8_t> appended = good;
    appended.push_back(0);
    std::vector<uint8_t> flipped = good;
    // With syncs 60 ticks apart the delta fits one byte, so type, delta, seat and even a five-byte
    // length end by offset 7. Offset 8 is therefore payload.
    flipped[firstOrder + 8] ^= 0x10;
    std::vector<uint8_t> badHeader = good;
    badHeader[300] ^= 1;
    std::vector<uint8_t> unitLimit = good;
    {
        ReplayHeader h;
        ReplayFile_DecodeHeader(good.data(), &h, nullptr, 0);
        // Encoded anew, so the header is refused for the value and not for its hash.
        h.setup.unitLimit = 2001;
        ReplayFile_EncodeHeader(&h, unitLimit.data());
    }
    std::vector<uint8_t> huge = good;
    // One byte over the limit, padded with zeros. The expected sentence names the size, so that
    // check has to speak before the trailing bytes count as damage.
    huge.resize(REPLAY_MAX_FILE_SIZE + 1);
    std::vector<uint8_t> otherFormat = good;
    // The format version sits at byte 8. The header is not encoded again, so the reader must judge
    // the format before the header hash to give the sentence expected below.
    otherFormat[8] = 2;
    // The last two records are the end record and the sync of tick 600, so this is an order after
    // the sync of tick 540. Three bytes in, its length is missing, and an unfinished file then
    // plays up to 540.
    const size_t halfLast = starts[starts.size() - 3] + 3;  // inside a late record

    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        const char *sentence;  // "" plays
        uint32_t playable;
    } cases[] = {
        {"whole", good, "", 600},
        {"one byte appended", appended, "This replay is damaged.", 0},
        {"payload byte flipped", flipped, "This replay is damaged.", 0},
        {"order count one more", withCount(1), "This replay is damaged.", 0},
        {"order count one less", withCount(-1), "This replay is damaged.", 0},
        {"finished, cut short", cut(good, halfLast), "This replay is cut short.", 0},
        {"unfinished, cut short", cut(open, halfLast), "", 540},
        {"unfinished, header only", headerOnly(open), "This replay holds no play.", 0},
        {"finished, header only", headerOnly(good), "This replay is cut short.", 0},
        {"truncated header", cut(good, 300), "This replay is cut short.", 0},
        {"not a replay", cut(good, 7), "This is not a replay file.", 0},
        {"header hash", badHeader, "This replay's header is damaged.", 0},
        {"unit limit 2001", unitLimit, "This replay's header is damaged.", 0},
        {"format 2", otherFormat, "This replay is in format 2, and this build reads format 1.", 0},
        {"16 MiB + 1", huge, "This replay is larger than any recording this build writes.", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(unfinished, c.bytes);
        char err[256] = "";
        // A value no case expects, so a refusal must actively set the count to 0.
        uint32_t playable = 77;
        ReplayReader *r = ReplayFile_OpenReader(unfinished.c_str(), nullptr, &playable, err, sizeof err);
        EXPECT_STREQ(err, c.sentence);
        EXPECT_EQ(playable, c.playable);
        // A reader comes back exactly when no sentence does.
        EXPECT_EQ(r != nullptr, c.sentence[0] == 0);
        if (!r) continue;
        // Playback never passes the last sync record of an unfinished file.
        ReplayRecord rec;
        uint32_t last = 0;
        while (ReplayFile_NextRecord(r, &rec) == 1) last = rec.tick;
        // The last record handed out is the sync at the playable tick. In the cut file, whole
        // orders after tick 540 are held back, since no later sync vouches for them.
        EXPECT_EQ(last, c.playable);
        ReplayFile_Close(r);
    }
    char err[64] = "";
    // Null header and tick pointers are accepted here as well.
    EXPECT_EQ(ReplayFile_OpenReader(dir.Path("missing").c_str(), nullptr, nullptr, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "The replay file could not be opened.");
}

// The kit writes its files byte by byte, apart from the engine's writer.
TEST(Replay, ReadsTheKitsRecordingsAndRefusesItsDamage)
{
    TempDir dir;
    std::string path = dir.Path("kit.qvreplay");
    struct Case {
        KitReplayDamage damage;
        const char *sentence;
        uint32_t playable;
    } cases[] = {
        {KitReplayDamage::None, "", 180},
        {KitReplayDamage::AppendedByte, "This replay is damaged.", 0},
        {KitReplayDamage::FlippedPayload, "This replay is damaged.", 0},
        {KitReplayDamage::CountOffByOne, "This replay is damaged.", 0},
        {KitReplayDamage::CutFinished, "This replay is cut short.", 0},
        {KitReplayDamage::CutUnfinished, "", 120},
        {KitReplayDamage::HeaderHash, "This replay's header is damaged.", 0},
        {KitReplayDamage::Oversize, "This replay is larger than any recording this build writes.", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.damage));
        // A fresh sample for each case, so one case's damage does not carry into the next.
        KitReplayDesc d = KitReplay_Sample();
        d.damage = c.damage;
        WriteAll(path, KitReplay_Build(d));
        char err[256] = "";
        uint32_t playable = 0;
        ReplayReader *r = ReplayFile_OpenReader(path.c_str(), nullptr, &playable, err, sizeof err);
        EXPECT_STREQ(err, c.sentence);
        EXPECT_EQ(playable, c.playable);
        if (!r) continue;
        ReplayRecord rec;
        size_t orders = 0;
        while (ReplayFile_NextRecord(r, &rec) == 1) {
            if (rec.type != REPLAY_RECORD_ORDER) continue;
            ASSERT_LT(orders, d.orders.size());
            const KitReplayOrder &want = d.orders[orders++];
            EXPECT_EQ(rec.tick, want.tick);
            EXPECT_EQ(rec.order->seat, want.seat);
            EXPECT_EQ(rec.order->kind, want.kind);
            EXPECT_EQ(rec.order->x, want.x);
            EXPECT_EQ(rec.order->unitCount, want.units.size());
        }
        // The cut recording plays to its sync at 120, and four of the sample's orders lie before
        // that point.
        EXPECT_EQ(orders, c.damage == KitReplayDamage::None ? d.orders.size() : 4u);
        ReplayFile_Close(r);
    }
}

TEST(Replay, WriterDeltasWindowAndRefusals)
{
    TempDir dir;
    std::string path = dir.Path("w.qvreplay");
    ReplayHeader h = KitHeader();
    // A caller that wants no sentence may pass a null buffer of size 0.
    ReplayWriter *w = ReplayFile_CreateNew(path.c_str(), &h, nullptr, 0);
    ASSERT_NE(w, nullptr);
    std::mt19937 rng(1);
    auto order = RandomOrder(rng, 0);
    order->kind = ORDER_STOP;
    // With no units the payload has its smallest size, the 19 bytes checked further down.
    order->unitCount = 0;
    order->seat = 2;
    EXPECT_EQ(ReplayFile_WriteOrder(w, order.get()), 0);  // delta 0
    EXPECT_EQ(ReplayFile_WriteSync(w, 60, 1), 0);
    order->tick = 59;
    EXPECT_EQ(ReplayFile_WriteOrder(w, order.get()), -1);  // before the last record
    order->tick = 100;
    order->seat = 9;
    EXPECT_EQ(ReplayFile_WriteOrder(w, order.get()), -1);
    order->seat = 1;
    // The delta counts from the sync at 60, so the two refused orders left the writer's last tick
    // alone and did not stop it.
    EXPECT_EQ(ReplayFile_WriteOrder(w, order.get()), 0);  // delta 40
    EXPECT_EQ(ReplayFile_WriteSync(w, 120, 2), 0);
    EXPECT_EQ(ReplayFile_WriteSync(w, 180, 3), 0);
    EXPECT_FALSE(ReplayFile_IsFull(w));
    // The last sync is at 180 and the window reaches 60 ticks past it, to 240. An order at 241
    // falls outside, and that refusal marks the writer full.
    order->tick = 241;
    EXPECT_EQ(ReplayFile_WriteOrder(w, order.get()), -1);
    EXPECT_TRUE(ReplayFile_IsFull(w));
    // Once full, the writer refuses further records too, even a tick that lies within the window.
    EXPECT_EQ(ReplayFile_WriteSync(w, 200, 0), -1);
    EXPECT_EQ(ReplayFile_Finish(w, 500), 0);
    ReplayHeader got;
    ASSERT_EQ(ReplayFile_ReadHeader(path.c_str(), &got, nullptr, 0), 0);
    // Finish was asked for 500 but the end is held to the window: 180 + 60 = 240.
    EXPECT_EQ(got.endTick, 240u);
    // Refused orders are not counted.
    EXPECT_EQ(got.orderCount, 2u);
    std::vector<uint8_t> f = ReadAll(path);
    // type 1, delta 0, seat 2, length 19
    EXPECT_EQ(f[576], 1);
    EXPECT_EQ(f[577], 0);
    EXPECT_EQ(f[578], 2);
    EXPECT_EQ(f[579], 19);
    // Finish below the last record tick writes the last record tick.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    w = ReplayFile_CreateNew(path.c_str(), &h, nullptr, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(ReplayFile_WriteSync(w, 60, 9), 0);
    EXPECT_EQ(ReplayFile_WriteSync(w, 120, 9), 0);
    // 248 lies beyond 120 + 60 = 180.
    order->tick = 128 + 120;
    EXPECT_EQ(ReplayFile_WriteOrder(w, order.get()), -1);  // beyond the window
    EXPECT_EQ(ReplayFile_Finish(w, 3), 0);
    ASSERT_EQ(ReplayFile_ReadHeader(path.c_str(), &got, nullptr, 0), 0);
    EXPECT_EQ(got.endTick, 120u);
}

TEST(Replay, NearTheSizeLimitTheEndRecordStillFits)
{
    TempDir dir;
    std::string path = dir.Path("big.qvreplay");
    ReplayHeader h = KitHeader();
    ReplayWriter *w = ReplayFile_CreateNew(path.c_str(), &h, nullptr, 0);
    ASSERT_NE(w, nullptr);
    std::mt19937 rng(5);
    auto order = RandomOrder(rng, 0);
    order->kind = ORDER_MOVE_FORMATION;
    // As many units as RandomOrder can draw, with formation offsets, so the file grows quickly.
    order->unitCount = 256;
    uint32_t tick = 0;
    int written = 0;
    // The tick bound merely keeps the loop finite; the assertion after it checks that the writer
    // filled up first.
    while (!ReplayFile_IsFull(w) && tick < REPLAY_MAX_TICK) {
        order->tick = tick;
        for (int i = 0; i < 100 && ReplayFile_WriteOrder(w, order.get()) == 0; i++) written++;
        // Without a sync each 60 ticks the orders would leave the window, and the writer would be
        // full for that reason instead of the file's size. The result is ignored because the final
        // call may be refused.
        ReplayFile_WriteSync(w, tick, tick);
        tick += 60;
    }
    ASSERT_TRUE(ReplayFile_IsFull(w));
    // Finishing must still succeed on a full writer, so room for the end record has to be kept
    // back while orders are written.
    EXPECT_EQ(ReplayFile_Finish(w, tick + 10), 0);
    std::vector<uint8_t> f = ReadAll(path);
    EXPECT_LE(f.size(), REPLAY_MAX_FILE_SIZE);
    // Within two of the largest records of the limit, which shows that the writer did not give up
    // early.
    EXPECT_GT(f.size(), REPLAY_MAX_FILE_SIZE - 2 * REPLAY_MAX_RECORD);
    char err[128] = "";
    ReplayHeader got;
    ReplayReader *r = ReplayFile_OpenReader(path.c_str(), &got, nullptr, err, sizeof err);
    ASSERT_NE(r, nullptr) << err;
    EXPECT_EQ(got.orderCount, uint32_t(written));
    ReplayFile_Close(r);
}

TEST(Replay, SetupsAReplayCannotHold)
{
    TempDir dir;
    std::string path = dir.Path("r.qvreplay");
    struct Case {
        const char *what;
        // Lambdas without captures convert to this plain function pointer.
        void (*change)(ReplayHeader &);
    } cases[] = {
        {"every seat empty", [](ReplayHeader &h) { h.setup.slots[0].kind = h.setup.slots[1].kind = 0; }},
        {"local seat empty", [](ReplayHeader &h) { h.localSeat = 3; }},
        {"local seat 0", [](ReplayHeader &h) { h.localSeat = 0; }},
        {"map name slash", [](ReplayHeader &h) { std::strcpy(h.setup.mapName, "maps/x"); }},
        {"map name dots", [](ReplayHeader &h) { std::strcpy(h.setup.mapName, "a..b"); }},
        {"map name colon", [](ReplayHeader &h) { std::strcpy(h.setup.mapName, "C:x"); }},
        {"map name empty", [](ReplayHeader &h) { h.setup.mapName[0] = 0; }},
        {"map name dot", [](ReplayHeader &h) { std::strcpy(h.setup.mapName, "."); }},
        {"world name backslash", [](ReplayHeader &h) { std::strcpy(h.terrainWorld, "..\\x"); }},
        {"unit limit 199", [](ReplayHeader &h) { h.setup.unitLimit = 199; }},
        {"team 5", [](ReplayHeader &h) { h.setup.slots[0].team = 5; }},
        {"negative side", [](ReplayHeader &h) { h.setup.slots[1].side = -1; }},
        {"turn length 61", [](ReplayHeader &h) { h.turnLength = 61; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a header that is accepted, so its single change is what causes the
        // refusal.
        ReplayHeader h = KitHeader();
        c.change(h);
        char err[128] = "";
        EXPECT_EQ(ReplayFile_CreateNew(path.c_str(), &h, err, sizeof err), nullptr);
        EXPECT_STREQ(err, "This battle's setup is outside what a replay can hold.");
    }
    char err[128] = "";
    EXPECT_EQ(ReplayFile_CreateNew(nullptr, nullptr, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "No replay to write.");
    ReplayHeader h = KitHeader();
    EXPECT_EQ(ReplayFile_CreateNew(dir.Path("no/such/folder.qvreplay").c_str(), &h, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "The replay file could not be created.");
    // A tab in a seat name is recorded as a space; option flags as 0/1.
    std::strcpy(h.setup.slots[1].name, "Tab\there");
    h.setup.noMapping = 7;
    ReplayWriter *w = ReplayFile_CreateNew(path.c_str(), &h, err, sizeof err);
    ASSERT_NE(w, nullptr) << err;
    // A recording without orders or syncs can still be finished and its header read, although a
    // replay with no play would not open for playback.
    ReplayFile_Finish(w, 0);
    ReplayHeader got;
    ASSERT_EQ(ReplayFile_ReadHeader(path.c_str(), &got, err, sizeof err), 0) << err;
    EXPECT_STREQ(got.setup.slots[1].name, "Tab here");
    EXPECT_EQ(got.setup.noMapping, 1);
    EXPECT_EQ(got.setup.scenario, 1);
}

TEST(Replay, DefaultNames)
{
    struct Case {
        // Seconds since 1970 in UTC, written out as year, month, day, a dash, then hours, minutes
        // and seconds.
        int64_t t;
        const char *name;
    } cases[] = {{0, "19700101-000000"}, {951782400, "20000229-000000"}, {951868799, "20000229-235959"},
                 {4107542400, "21000301-000000"}};
    for (const Case &c : cases) {
        char out[32] = "";
        ReplayFile_DefaultName(c.t, out, sizeof out);
        EXPECT_STREQ(out, c.name);
    }
    char one[1] = {'x'};
    // With size 0 not even a terminator may be written, so the x has to survive.
    ReplayFile_DefaultName(0, one, 0);
    EXPECT_EQ(one[0], 'x');
    ReplayFile_DefaultName(0, nullptr, 10);
}

TEST(Replay, Compatibility)
{
    ReplayHeader h = KitHeader();
    // The recorded content value is the game files' value XORed with that of the loose models:
    // 0x1111 ^ 0xABCD = 0xBADC.
    h.fingerprint.content = 0x1111 ^ 0xABCD;  // recorded with loose models
    ReplayFingerprint here = h.fingerprint;
    here.content = 0x1111;
    char err[256] = "";
    // The local files give 0x1111 and the loose models 0xABCD, which combine to the recorded
    // 0xBADC. The literal 96 must equal REPLAY_ENGINE_BUILD, which KitHeader puts in the header,
    // so the two change together.
    EXPECT_EQ(ReplayFile_CheckCompatible(&h, 96, &here, 0xABCD, err, sizeof err), 0);
    // One model value off gives 0x1111 ^ 0xABCE = 0xBADF, and the loose models get the blame.
    EXPECT_EQ(ReplayFile_CheckCompatible(&h, 96, &here, 0xABCE, err, sizeof err), -1);
    EXPECT_STREQ(err, "The models in your game folder's objects3d differ from the ones this replay was recorded with, "
                      "so it would not play the same battle.");
    EXPECT_EQ(ReplayFile_CheckCompatible(&h, 97, &here, 0xABCD, err, sizeof err), -1);
    EXPECT_STREQ(err, "This replay was recorded on engine build 96 and this is build 97. A replay plays only on the "
                      "build that recorded it.");
    here.scripts++;
    EXPECT_EQ(ReplayFile_CheckCompatible(&h, 96, &here, 0xABCD, err, sizeof err), -1);
    EXPECT_STREQ(err, "The scripts in your game files differ from the ones this replay was recorded with, so it would "
                      "not play the same battle.");
    // Null stands for a build with no fingerprint to compare, which is refused with a sentence of
    // its own.
    EXPECT_EQ(ReplayFile_CheckCompatible(&h, 96, nullptr, 0, err, sizeof err), -1);
    EXPECT_STREQ(err, "This replay was recorded by a build that reads the game files differently.");
    // With this flag the recording had no loose models, so a content difference is put down to the
    // game files themselves.
    h.flags |= REPLAY_FLAG_NO_LOOSE_MODELS;
    // Copying the whole fingerprint also undoes the scripts change from above, leaving content as
    // the one difference.
    here = h.fingerprint;
    here.content ^= 1;
    EXPECT_EQ(ReplayFile_CheckCompatible(&h, 96, &here, 0, err, sizeof err), -1);
    EXPECT_STREQ(err, "Your game files differ from the ones this replay was recorded with.");
    EXPECT_EQ(ReplayFile_CheckCompatible(nullptr, 96, &here, 0, err, sizeof err), -1);
    EXPECT_STREQ(err, "No replay.");
}

}  // namespace
