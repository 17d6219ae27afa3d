// The battle of a match: the setup turned into a battle setup, the rejoin's
// choice between a snapshot and the turn log, and the rebuild through the
// front end over the fake socket layer (a real snapshot of a kit battle
// arriving in chunks, the acks it sends, the log awaited until a go; one
// whose free unit slots hold only their place).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "battle/battle_save.h"
#include "battle/battle_tick.h"
#include "battle/loading.h"
#include "battle/world_hash.h"
#include "core/mem.h"
#include "datakit/battle_map.h"
#include "datakit/battle_units.h"
#include "datakit/maps.h"
#include "datakit/relay_frames.h"
#include "datakit/save_image.h"
#include "datakit/scenario.h"
#include "datakit/trq.h"
#include "net/match.h"
#include "net/match_battle.h"
#include "net/netsock.h"
#include "net/websocket.h"
#include "session_support.h"
#include "support/fake_net.h"
#include "support/mount_game.h"
#include "units/spawn.h"
#include "units/unit_defs.h"
#include "units/unit_removal.h"
#include "units/unit_table.h"
#include "world/fog.h"
#include "world/unit_facts.h"
#include "world/world.h"

using namespace sessiontest;

namespace {

// Slot values run kind, side, colour, team, name; kind 1 is a human and kind 2 a computer. ownSlot
// counts from zero, so slot 1 here is "Bo".
MatchSetupRecord KitSetup()
{
    // Value initialisation leaves the option bits, the start positions and the slots from 3 up at
    // zero, which the tables below rely on as "no options", "random" and "empty".
    MatchSetupRecord s{};
    s.matchId = 7;
    s.seed = 99;
    s.ownSlot = 1;
    s.ticksPerTurn = 3;
    strcpy(s.mapName, KIT_BATTLE_MAP);
    s.unitLimit = 500;
    s.slots[0] = {1, 0, 3, 1, "Ada"};
    s.slots[1] = {1, 1, 4, 2, "Bo"};
    s.slots[2] = {2, 0, 5, 1, "Computer"};
    return s;
}

// Each row edits a fresh KitSetup, so rows can't affect each other. The lineup is inspected only
// when the conversion is expected to succeed; a row that must be refused carries no check.
TEST(MatchSetupToLineup, Table)
{
    struct Case {
        const char *what;
        void (*edit)(MatchSetupRecord &);
        int rc;
        void (*check)(const BattleLineup &);
    };
    // The two option rows fix the bit order: 0x105 is bits 0, 2 and 8, and 0x1FF is the nine low
    // bits. In the control byte row the literal is split after \x01 because the "d" that follows
    // is itself a hex digit and would be read into the escape.
    const Case cases[] = {
        {"unit limit 0 is 2000", [](MatchSetupRecord &s) { s.unitLimit = 0; }, 0,
         [](const BattleLineup &l) { EXPECT_EQ(l.unitLimit, 2000); }},
        {"bits 0x105: sight, monarch death off, map script", [](MatchSetupRecord &s) { s.optionBits = 0x105; }, 0,
         [](const BattleLineup &l) {
             EXPECT_EQ(l.lineOfSight, 1);
             EXPECT_EQ(l.noMonarchDeath, 1);
             EXPECT_EQ(l.scenario, 1);
             // The flags whose bits are clear must stay 0, so a bit that leaks into a neighbouring
             // field is caught too.
             for (int32_t f : {l.noMapping, l.randomStartPositions, l.cheatCodesAllowed, l.sixthOption,
                               l.sunwakeBalance, l.battlefieldRules, l.fixedStartPositions})
                 EXPECT_EQ(f, 0);
         }},
        {"every bit", [](MatchSetupRecord &s) { s.optionBits = 0x1FF; }, 0,
         [](const BattleLineup &l) {
             for (int32_t f : {l.lineOfSight, l.noMapping, l.noMonarchDeath, l.randomStartPositions,
                               l.cheatCodesAllowed, l.sixthOption, l.sunwakeBalance, l.battlefieldRules, l.scenario})
                 EXPECT_EQ(f, 1);
         }},
        {"kind 5 is empty, kind 2 a computer of difficulty 0",
         [](MatchSetupRecord &s) {
             s.slots[1].kind = 5;
             // Side 16 in an occupied slot is refused further down, so 200 passing here shows that
             // the range check skips a slot that counts as empty.
             s.slots[1].side = 200;  // an empty slot's values are not taken
         },
         0,
         [](const BattleLineup &l) {
             EXPECT_EQ(l.slots[1].kind, LINEUP_EMPTY);
             EXPECT_EQ(l.slots[2].kind, LINEUP_COMPUTER);
             EXPECT_EQ(l.slots[2].difficulty, 0);
             EXPECT_EQ(l.slots[2].colour, 5);
             EXPECT_STREQ(l.slots[2].name, "Computer");
         }},
        {"no start positions: every slot random", [](MatchSetupRecord &) {}, 0,
         [](const BattleLineup &l) {
             // Start position 0 means random, and it is also what an untouched setup holds.
             for (const LineupSlot &slot : l.slots) EXPECT_EQ(slot.startPosition, 0);
             EXPECT_EQ(l.seed, 99u);
             EXPECT_STREQ(l.mapName, KIT_BATTLE_MAP);
             EXPECT_EQ(l.slots[1].side, 1);
             EXPECT_EQ(l.slots[1].team, 2);
         }},
        {"start positions", [](MatchSetupRecord &s) { s.startPositions[0] = 3, s.startPositions[2] = 8; }, 0,
         [](const BattleLineup &l) {
             // The numbers come through unchanged; slot 1 was left at 0 and stays random.
             EXPECT_EQ(l.slots[0].startPosition, 3);
             EXPECT_EQ(l.slots[2].startPosition, 8);
         }},
        {"control bytes in a name", [](MatchSetupRecord &s) { memcpy(s.slots[0].name, "A\x01" "d\x7f", 5); }, 0,
         [](const BattleLineup &l) { EXPECT_STREQ(l.slots[0].name, "A?d?"); }},
        {"a name of 16 bytes without a zero", [](MatchSetupRecord &s) { memset(s.slots[0].name, 'x', 16); }, 0,
         [](const BattleLineup &l) { EXPECT_EQ(strlen(l.slots[0].name), 16u); }},
        {"a bad side", [](MatchSetupRecord &s) { s.slots[0].side = 16; }, -1, nullptr},
        {"a bad team", [](MatchSetupRecord &s) { s.slots[2].team = 9; }, -1, nullptr},
        {"a unit limit below 200", [](MatchSetupRecord &s) { s.unitLimit = 100; }, -1, nullptr},
        {"no map name", [](MatchSetupRecord &s) { s.mapName[0] = 0; }, -1, nullptr},
        {"a map name that is a path", [](MatchSetupRecord &s) { strcpy(s.mapName, "../Ironmarch"); }, -1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MatchSetupRecord setup = KitSetup();
        c.edit(setup);
        BattleLineup lineup;
        // Emptied for every row, so a message left by an earlier refusal can't satisfy the check
        // for a later one.
        char err[192] = "";
        EXPECT_EQ(Match_SetupToLineup(&setup, &lineup, err, sizeof err), c.rc);
        if (c.rc == 0 && c.check) c.check(lineup);
        // A refusal must explain itself: the return code alone is not enough.
        if (c.rc != 0) {
            EXPECT_STRNE(err, "");
        }
    }
}

// The result is a player number counted from one, so own slot 1 gives player 2. The edits build on
// each other, taking away one candidate at a time to reach the next fallback.
TEST(MatchLocalPlayer, OwnSlotOrWhatAWatcherWatches)
{
    MatchSetupRecord s = KitSetup();
    EXPECT_EQ(Multiplayer_LocalPlayerOf(&s), 2);
    // 255 is no seat but marks a watcher, who then gets a seat chosen from the kinds in the slots.
    s.ownSlot = 255;
    s.slots[0].kind = 0;
    EXPECT_EQ(Multiplayer_LocalPlayerOf(&s), 2);  // the first human
    s.slots[1].kind = 0;
    EXPECT_EQ(Multiplayer_LocalPlayerOf(&s), 3);  // else the first computer
    // Kind 7 is neither human nor computer. With no seat left to watch, the answer falls back to
    // player 1.
    s.slots[2].kind = 7;
    EXPECT_EQ(Multiplayer_LocalPlayerOf(&s), 1);
}

// The snapshot's summary of a battle built from the setup.
BattleSaveSummary SummaryOf(const MatchSetupRecord &setup)
{
    BattleSaveSummary summary{};
    char err[192];
    // This has to be an EXPECT: the fatal ASSERT macros return without a value and don't compile
    // in a function that returns a summary.
    EXPECT_EQ(Match_SetupToLineup(&setup, &summary.setup, err, sizeof err), 0) << err;
    // The summary holds the map name twice, on its own and inside the setup. The "another map" row
    // below changes only this outer one, so the fit must compare it.
    strcpy(summary.mapName, summary.setup.mapName);
    return summary;
}

// A snapshot fits when its tick equals start turn times ticks per turn and its lineup agrees with
// the setup. 100 * 3 and 60 * 5 both give 300, while 101 * 3 gives 303 and is refused. Start turn
// 0 is refused even though 0 * 3 equals tick 0. A human seat may have passed to the computer
// since, but an occupied seat may not be empty, nor an empty one occupied.
TEST(MatchRejoinChoice, Table)
{
    struct Case {
        const char *what;
        uint32_t tick, startTurn;
        uint8_t ticksPerTurn;
        void (*edit)(BattleSaveSummary &);
        int fits;
    };
    const Case cases[] = {
        {"tick 300, p 3, start turn 100", 300, 100, 3, nullptr, 1},
        {"p 0 means 3", 300, 100, 0, nullptr, 1},
        {"start turn 101", 300, 101, 3, nullptr, 0},
        {"start turn 0", 0, 0, 3, nullptr, 0},
        {"p 5, start turn 60", 300, 60, 5, nullptr, 1},
        {"another map", 300, 100, 3, [](BattleSaveSummary &s) { strcpy(s.mapName, "Kingsfield"); }, 0},
        {"another side", 300, 100, 3, [](BattleSaveSummary &s) { s.setup.slots[1].side = 0; }, 0},
        {"another team", 300, 100, 3, [](BattleSaveSummary &s) { s.setup.slots[2].team = 2; }, 0},
        {"a seat taken over by the computer", 300, 100, 3,
         [](BattleSaveSummary &s) { s.setup.slots[1].kind = LINEUP_COMPUTER; }, 1},
        {"a seat the setup leaves empty", 300, 100, 3,
         [](BattleSaveSummary &s) { s.setup.slots[5].kind = LINEUP_COMPUTER; }, 0},
        {"a seat gone empty", 300, 100, 3, [](BattleSaveSummary &s) { s.setup.slots[2].kind = LINEUP_EMPTY; }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MatchSetupRecord setup = KitSetup();
        setup.ticksPerTurn = c.ticksPerTurn;
        // The summary is derived from the same setup, so without an edit only the tick, the start
        // turn and the ticks per turn can decide the result.
        BattleSaveSummary summary = SummaryOf(setup);
        if (c.edit) c.edit(summary);
        EXPECT_EQ(Match_SnapshotFits(&summary, c.tick, &setup, c.startTurn), c.fits);
    }
    // With no snapshot at hand the answer is a plain no, even when the setup is null as well.
    EXPECT_EQ(Match_SnapshotFits(nullptr, 300, nullptr, 100), 0);
}

// ---- rebuilding through the front end ----

BattleSave *g_pending;
// The sink owns the save it is given: it frees the one it held before keeping the new one.
// TearDown passes null to release the last.
void TakePending(BattleSave *save)
{
    BattleSave_Free(g_pending);
    g_pending = save;
}

// A setup of the kit battle's rules-only scenario map: it starts without
// units, so this build can snapshot it.
constexpr const char *kMap = "Quietmarch";

// Both the battle that gets snapshotted and the setup sent to the rejoining client come from here,
// so the two agree unless a test changes one. Option bits 0x101 set bits 0 and 8, line of sight
// and the map script.
RelayMatchSetup WireSetup(uint8_t flags)
{
    RelayMatchSetup s;
    s.matchId = 7;
    s.seed = 4242;
    s.ownSlot = 1;
    s.ticksPerTurn = 3;
    s.flags = flags;
    s.mapName = kMap;
    s.optionBits = 0x101;
    s.unitLimit = 500;
    s.slots[0] = {1, 0, 0, 1, "Ada"};
    s.slots[1] = {1, 1, 1, 2, "Bo"};
    return s;
}

// The tests share process-wide state: the mounted game, the fake socket layer, the world and the
// pending save. A typical run takes a snapshot, connects, delivers a go, calls Match_Rejoin and
// then plays the loading screen's part through ApplyPending.
class MatchRejoin : public ::testing::Test {
protected:
    void SetUp() override
    {
        Battle_RegisterHooks();
        KitFileList files = KitBattle_Files();
        for (KitFile &f : KitBattleUnits_Files()) files.push_back(f);
        KitMapHeader header = KitBattle_Header();
        header.missionName = kMap;
        // The scenario flag goes with the .cmt file added below under the same map name.
        header.hasScenario = 1;
        KitMap_Add(files, "maps/", kMap, header, KitTrq_Build(KitBattle_Terrain()));
        files.push_back({std::string("maps/") + kMap + ".cmt", KitScenario_Write(KitSave_RulesOnlyScenario())});
        // Kept in a member so that the mounted files outlive SetUp and are there for every world
        // the test loads.
        game_ = std::make_unique<MountedGame>(files);
        ASSERT_TRUE(game_->ok());
        BattleSave_SetMapFingerprintSource(nullptr);
        Match_SetPendingSaveSink(TakePending);
        fakenet::Reset();
        Net_SetLayer(fakenet::Layer());
    }
    // Undoes what SetUp and the tests set globally. The restoring flag matters most: ApplyPending
    // turns it on and leaves it on, and the next test's Snapshot loads a world that is not being
    // restored.
    void TearDown() override
    {
        TakePending(nullptr);
        Match_SetPendingSaveSink(nullptr);
        Match_Reset();
        Net_SetLayer(nullptr);
        World_Destroy(nullptr);
        World_SetRestoring(0);
        World_SetUnitQueries(nullptr);
        Fog_SetRevealAll(0);
    }
    // A snapshot of the setup's battle, loaded to its end and then played
    // (when play is set).
    std::vector<uint8_t> Snapshot(void (*play)() = nullptr)
    {
        MatchSetupRecord record{};
        // The record goes through the wire format, as it will for the client, so both battles
        // start from the same decoded values. The 3 bytes skipped are the frame header in front of
        // the payload.
        RelayBytes frame = RelayCodec_MatchSetup(WireSetup(1));
        EXPECT_EQ(MatchMsg_DecodeMatchSetup(&record, frame.data() + 3, frame.size() - 3), 0);
        EXPECT_EQ(Match_BuildBattle(nullptr, &record), 0);
        Loading_ResetState();
        Loading_RunAll(nullptr);
        EXPECT_TRUE(World_Get() && World_Get()->ready);
        // Runs only after loading has finished, since it spawns units and ticks the battle in the
        // ready world.
        if (play) play();
        size_t length = 0;
        char err[192] = "";
        uint8_t *bytes = BattleSave_SaveMemory(&length, err, sizeof err);
        EXPECT_NE(bytes, nullptr) << err;
        std::vector<uint8_t> out(bytes, bytes + length);
        Mem_FreeIfSet(bytes);
        // The world is dropped so that one found after Match_Rejoin must have been built by the
        // rejoin.
        World_Destroy(nullptr);
        return out;
    }
    // The loading screen's part of a rebuild from a snapshot: the world
    // loaded with the restoring flag, the pending snapshot applied to it.
    static void ApplyPending()
    {
        // Set before loading starts, so that the whole load runs as a restore. The save is applied
        // only once the load is done.
        World_SetRestoring(1);
        Loading_ResetState();
        Loading_RunAll(nullptr);
        char err[192] = "";
        // A fatal failure leaves only this function, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(BattleSave_Apply(g_pending, err, sizeof err), 0) << err;
    }
    // The first poll comes before the upgrade answer is made and queued, and the match frames
    // follow only after a poll has read that answer. The clock moves 10 with each later poll.
    void Connect(const std::vector<RelayBytes> &frames)
    {
        ASSERT_EQ(Match_Connect("ws://relay.test:7000/", "Bo"), 0);
        Match_Poll(now);
        std::string answer = fakenet::UpgradeAnswer();
        fakenet::reads.push_back(RelayBytes(answer.begin(), answer.end()));
        Match_Poll(now += 10);
        Arrive(frames);
    }
    // All frames are joined into one read, so the receiver has to split them again itself. An
    // empty list still polls once. Opcode 2 marks a binary WebSocket message.
    void Arrive(const std::vector<RelayBytes> &frames)
    {
        RelayBytes chunk;
        for (auto &f : frames) {
            RelayBytes ws = KitRelay_WsFrame(2, f);
            chunk.insert(chunk.end(), ws.begin(), ws.end());
        }
        if (!chunk.empty()) fakenet::reads.push_back(chunk);
        Match_Poll(now += 10);
    }
    // The snapshot acks sent so far, as their flag bytes.
    std::vector<int> Acks()
    {
        Match_Poll(now += 10);  // what is queued goes out
        std::vector<int> out;
        // An ack is 8 bytes: the 3 byte header, four more bytes, then the flag at index 7. The
        // list covers everything sent since the fake layer was reset, so a later call repeats
        // earlier acks.
        for (auto &f : fakenet::SentFrames())
            if (f.first == 2 && f.second.size() == 8 && f.second[0] == MSG_SNAPSHOT_ACK) out.push_back(f.second[7]);
        return out;
    }
    // The late joiner's frames: the setup, the snapshot in chunks for the tick.
    std::vector<RelayBytes> SnapshotFrames(const std::vector<uint8_t> &image, uint32_t tick)
    {
        // The 9 in the notice is repeated in every chunk and ties them together.
        std::vector<RelayBytes> frames = {RelayCodec_Welcome(5, "relay", "hi"), RelayCodec_MatchSetup(WireSetup(1)),
                                          RelayCodec_SnapshotNotice(9, 1)};
        for (size_t at = 0; at < image.size(); at += MATCHMSG_CHUNK) {
            // The last chunk carries just the remainder. An image of two and a half chunks goes
            // out as three, at offsets 0, MATCHMSG_CHUNK and twice that.
            size_t n = std::min<size_t>(MATCHMSG_CHUNK, image.size() - at);
            frames.push_back(RelayCodec_SnapshotChunk(
                {9, tick, uint32_t(image.size()), uint32_t(at), RelayBytes(image.begin() + long(at), image.begin() + long(at + n))}));
        }
        return frames;
    }
    std::unique_ptr<MountedGame> game_;
    uint64_t now = 5000;
};

TEST_F(MatchRejoin, SnapshotOfTheGoTickRebuildsFromIt)
{
    std::vector<uint8_t> image = Snapshot();
    ASSERT_FALSE(image.empty());
    Connect(SnapshotFrames(image, 300));
    // Flag 1 goes out once the last chunk is in, before any go: it confirms the arrival and says
    // nothing yet about whether the snapshot fits.
    EXPECT_EQ(Acks(), std::vector<int>{1});
    // Turn 100 at 3 ticks a turn is tick 300, the tick the chunks were labelled with.
    Arrive({RelayCodec_Go(100)});
    ASSERT_EQ(Match_GetSession()->state, MATCH_SESSION_PLAYING);
    testing::internal::CaptureStderr();
    ASSERT_EQ(Match_Rejoin(nullptr), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("rebuilding the world from a snapshot of tick 300"),
              std::string::npos);
    EXPECT_EQ(Match_RejoinedFromSnapshot(), 1);
    // The rejoin only hands the save to the sink; nothing is applied to the world until
    // ApplyPending.
    ASSERT_NE(g_pending, nullptr);
    ASSERT_NE(World_Get(), nullptr);
    EXPECT_STREQ(World_Get()->mapName, kMap);
    EXPECT_EQ(Units_GetLocalPlayer(), 2);
    EXPECT_EQ(Acks(), std::vector<int>{1});  // nothing more asked
    EXPECT_EQ(Match_AwaitingLog(), 0);
    // The loading screen's part: the snapshot applied, its hash compared.
    ASSERT_NO_FATAL_FAILURE(ApplyPending());
    Match_CheckSnapshotHash();
    EXPECT_EQ(Match_SnapshotFailed(nullptr), 0);
    EXPECT_EQ(Acks(), std::vector<int>{1});
}

TEST_F(MatchRejoin, SnapshotOfAnotherTickOrMapAsksForTheLog)
{
    std::vector<uint8_t> image = Snapshot();
    // Variant 0 misses on the tick, 101 * 3 = 303 against 300. Variant 1 has the right tick but a
    // setup that names another map.
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant == 0 ? "start turn 101" : "another map");
        fakenet::Reset();
        Net_SetLayer(fakenet::Layer());
        std::vector<RelayBytes> frames = SnapshotFrames(image, 300);
        if (variant == 1) {
            RelayMatchSetup other = WireSetup(1);
            other.mapName = KIT_BATTLE_MAP;
            // Index 1 is the match setup, between the welcome and the snapshot notice in
            // SnapshotFrames.
            frames[1] = RelayCodec_MatchSetup(other);
        }
        Connect(frames);
        Arrive({RelayCodec_Go(variant == 0 ? 101 : 100)});
        ASSERT_EQ(Match_Rejoin(nullptr), 0);
        EXPECT_EQ(Match_RejoinedFromSnapshot(), 0);
        EXPECT_EQ(g_pending, nullptr);
        // Flag 1 confirmed the arrival; flag 0 then turns the snapshot down and asks for the turn
        // log.
        EXPECT_EQ(Acks(), (std::vector<int>{1, 0}));
        // The log is played from the beginning, so the start turn falls back from 100 or 101 to 0.
        EXPECT_EQ(Match_GetSession()->startTurn, 0u);
        ASSERT_NE(World_Get(), nullptr);
        EXPECT_STREQ(World_Get()->mapName, variant == 0 ? kMap : KIT_BATTLE_MAP);
        // The log is awaited until the go that brings it; then the battle
        // starts and asks for no second rebuild.
        EXPECT_EQ(Match_AwaitingLog(), 1);
        Arrive({RelayCodec_TurnBundle(0, 5, {})});
        EXPECT_EQ(Match_AwaitingLog(), 1);
        Arrive({RelayCodec_Go(0)});
        EXPECT_EQ(Match_GetSession()->resumed, 1);
        // This call changes state: it sees the resumed mark, ends the wait and clears the mark.
        // The check of resumed being 1 has to stay above it and the check for 0 below.
        EXPECT_EQ(Match_AwaitingLog(), 0);
        EXPECT_EQ(Match_GetSession()->resumed, 0);
        EXPECT_EQ(Match_AwaitingLog(), 0);
        World_Destroy(nullptr);
        // The second variant needs a clean session and no world, just as the first had.
        Match_Reset();
    }
}

// At start turn 0 a fresh world already stands where the go begins, so there is neither a snapshot
// to refuse nor a log to wait for.
TEST_F(MatchRejoin, NoSnapshotAndStartTurnZeroBuildsFreshWithoutAnAck)
{
    Connect({RelayCodec_Welcome(5, "relay", "hi"), RelayCodec_MatchSetup(WireSetup(1)), RelayCodec_Go(0)});
    ASSERT_EQ(Match_Rejoin(nullptr), 0);
    EXPECT_TRUE(Acks().empty());
    EXPECT_EQ(Match_AwaitingLog(), 0);
    ASSERT_NE(World_Get(), nullptr);
    EXPECT_EQ(World_Get()->lineup.scenario, 1);
    EXPECT_EQ(World_Get()->lineup.unitLimit, 500);
}

TEST_F(MatchRejoin, SnapshotThatLoadsWithAnotherHashIsBuiltFresh)
{
    std::vector<uint8_t> image = Snapshot();
    Connect(SnapshotFrames(image, 300));
    Arrive({RelayCodec_Go(100)});
    ASSERT_EQ(Match_Rejoin(nullptr), 0);
    ASSERT_NE(g_pending, nullptr);
    ASSERT_NO_FATAL_FAILURE(ApplyPending());
    World_Get()->skirmishTick += 1;  // hashed: the world loads "as another"
    testing::internal::CaptureStderr();
    Match_CheckSnapshotHash();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Match: the snapshot loaded as "), std::string::npos);
    // The hash check itself sends the refusal, before the world is rebuilt.
    EXPECT_EQ(Acks(), (std::vector<int>{1, 0}));
    EXPECT_EQ(Match_AwaitingLog(), 1);
    // The failure is reported once: this call replaces the world and answers 1, and the second
    // call below answers 0.
    EXPECT_EQ(Match_SnapshotFailed(nullptr), 1);  // built fresh for the log
    ASSERT_NE(World_Get(), nullptr);
    // The new world is built but not loaded, so the loading screen has to run again.
    EXPECT_EQ(World_Get()->ready, 0);
    EXPECT_EQ(Match_RejoinedFromSnapshot(), 0);
    EXPECT_EQ(Acks(), (std::vector<int>{1, 0}));  // asked once
    EXPECT_EQ(Match_SnapshotFailed(nullptr), 0);
}

namespace {

// Six fighters, the first and the third taken off at once, and a fight of
// 90 ticks: slots 0 and 2 are free, before and between the live units, and
// still remember the seat and definition they had.
void FightWithFreedSlots()
{
    const int melee = Units_FindDefByName(KIT_FIGHT_MELEE), ranged = Units_FindDefByName(KIT_FIGHT_RANGED);
    const struct {
        int def, seat, x, z;
    } spawns[] = {{ranged, 2, 560, 150}, {melee, 1, 300, 150}, {ranged, 2, 560, 190},
                  {melee, 1, 300, 190},  {melee, 2, 520, 170}, {ranged, 1, 260, 210}};
    // Units fill the table in spawn order, so the first and third land in slots 0 and 2. The slot
    // checks here and in the test below depend on that order.
    for (const auto &s : spawns) ASSERT_GE(Units_SpawnUncapped(s.def, s.seat, unsigned(s.seat - 1), s.x, s.z), 0);
    Units_Remove(0);
    Units_Remove(2);
    for (int t = 0; t < 90; ++t) Battle_RunTick();
    const Unit *units = Units_GetTable(nullptr);
    ASSERT_EQ(units[0].state, UNIT_FREE);
    ASSERT_EQ(units[2].state, UNIT_FREE);
    // This is the precondition of the test below: memory still says seat 2, while a slot restored
    // from its place alone says 0. Without the leftover the two layouts would not differ here.
    ASSERT_EQ(units[0].owner, 2) << "a free slot keeps its seat in memory";
}

}  // namespace

// A snapshot laid out as a writer that stops at a free slot's state, handle
// and place lays it out (the kit's editor does it here): the match is rebuilt
// from it, the world hashes as the snapshot's header says, and no turn log is
// asked for.
TEST_F(MatchRejoin, SnapshotWhoseFreeSlotsHoldOnlyTheirPlaceHashesAsItsHeader)
{
    std::vector<uint8_t> image = Snapshot(FightWithFreedSlots);
    ASSERT_FALSE(image.empty());
    KitSaveImage img;
    ASSERT_TRUE(KitSave_Read(image, &img));
    // Written back unedited first, so the comparison below shows only what emptying the slots
    // changed and not some difference between the kit's writer and the game's.
    const std::vector<uint8_t> asSaved = KitSave_Write(img);
    // The count returned must be 2, one for each unit removed in the fight.
    ASSERT_EQ(KitSave_BareFreeSlots(img), 2);
    const std::vector<uint8_t> bare = KitSave_Write(img);
    ASSERT_NE(bare, asSaved) << "the free slots held nothing but their place already";
    Connect(SnapshotFrames(bare, 300));
    Arrive({RelayCodec_Go(100)});
    ASSERT_EQ(Match_Rejoin(nullptr), 0);
    ASSERT_NE(g_pending, nullptr);
    // Taken from the save before it is applied, then compared with a hash computed from the live
    // world at the end.
    const uint32_t headerHash = BattleSave_GetSetup(g_pending)->worldHash;
    ASSERT_NO_FATAL_FAILURE(ApplyPending());
    testing::internal::CaptureStderr();
    Match_CheckSnapshotHash();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("the snapshot loaded as"), std::string::npos) << said;
    EXPECT_EQ(Match_SnapshotFailed(nullptr), 0);
    EXPECT_EQ(Match_RejoinedFromSnapshot(), 1);
    EXPECT_EQ(Match_AwaitingLog(), 0);
    EXPECT_EQ(Acks(), std::vector<int>{1}) << "the log was asked for";
    // The free slots came back with nothing but their place, the units
    // after them whole.
    int32_t count = 0;
    const Unit *units = Units_GetTable(&count);
    // Free slots still count. Were they left out, the live units would move down and their indexes
    // would change.
    ASSERT_EQ(count, 6);
    for (int slot : {0, 2}) {
        EXPECT_EQ(units[slot].state, UNIT_FREE) << slot;
        EXPECT_EQ(units[slot].owner, 0) << slot;
    }
    EXPECT_EQ(units[1].state, UNIT_ALIVE);
    EXPECT_EQ(units[1].owner, 1);
    // Computed directly from the world, so the result doesn't rest only on Match_CheckSnapshotHash
    // staying silent.
    EXPECT_EQ(WorldHash_Compute(), headerHash);
}

// Two ways to fail, no session at all and a setup whose side is out of range. Neither may leave a
// world behind, not even a partly built one.
TEST_F(MatchRejoin, WithoutASessionNothingIsBuilt)
{
    EXPECT_EQ(Match_Rejoin(nullptr), -1);
    EXPECT_EQ(World_Get(), nullptr);
    MatchSetupRecord refused = KitSetup();
    refused.slots[0].side = 99;
    EXPECT_EQ(Match_BuildBattle(nullptr, &refused), -1);
    EXPECT_EQ(World_Get(), nullptr);
}

}  // namespace
