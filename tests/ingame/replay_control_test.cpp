// Replay control over a temporary saves folder: when a battle is recorded,
// its names (never replacing a file), pruning, playback's gate and pace, the
// map check and the browser's listing.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/time.h>
#include <unistd.h>
#include <fcntl.h>

#include <cstring>
#include <string>
#include <vector>

#include "battle/replay.h"
#include "ingame/battle_keys.h"
#include "ingame/ingame_fixture.h"
#include "ingame/ingame_state.h"
#include "world/world.h"
#include "ingame/replay_control.h"
#include "support/tempdir.h"

namespace {

// Records battles into a temporary folder, then lists, prunes and plays back the files. The
// fixture replaces the engine's links for the saves folder and the two fingerprints, pins the
// clock to one second and hooks the replay functions into Battle_RunTick, so stepping the battle
// is what records or plays. Many tests get their file from Record and open it with Replay_Open
// followed by Replay_StartPlayback. The link functions cannot capture anything, so they read
// globals that SetUp sets again for each test.
constexpr int64_t kNow = 1765000000;  // 2025-12-06 05:46:40 UTC
std::string g_saves;
// While this is set, the map fingerprint link fails as if the map could not be read.
int g_mapFingerprintFails = 0;
// Fills all 32 bytes of the map fingerprint, so changing it makes the same map name stand for a
// different map.
uint8_t g_mapByte = 7;

// Recording and playback both get their game data fingerprint from here, so they agree until a
// test links a function that changes a field.
const ReplayFingerprint kData = {4, 11, 21, 22, 23, 24, 25};

// Starts from the kit's fake links and replaces three of them. Tests also call it to get back to
// these links after changing one.
InGameLinks ReplayLinks()
{
    InGameLinks l = FakeLinks();
    l.savesFolder = [] { return g_saves.c_str(); };
    l.dataFingerprint = [](ReplayFingerprint *out, uint64_t *models) {
        *out = kData;
        *models = 0;
        return 0;
    };
    l.mapFingerprint = [](const char *, uint8_t *out) {
        if (g_mapFingerprintFails) return -1;
        std::memset(out, g_mapByte, 32);
        return 0;
    };
    return l;
}

// The entries are positional and must keep the order of the members of BattleTickHooks; a null
// entry leaves that hook unused.
const BattleTickHooks kReplayHooks = {
    nullptr, Replay_FeedOrders, nullptr, Replay_WantsHash,
    [](uint32_t t, uint32_t hash, int hashed) {
        // Hashes of ticks that were not hashed are not passed on, so the replay neither stores nor
        // compares them.
        if (hashed) Replay_TickHash(t, hash);
    },
    nullptr, nullptr, nullptr, nullptr,
};

// Listing and pruning order files by modification time, so the tests set it by hand. A failed
// ASSERT in here leaves this helper but not the test that called it.
void SetTime(const std::string &path, int64_t modified)
{
    struct timeval times[2] = {{time_t(modified), 0}, {time_t(modified), 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
}

// A sparse file of that size and modification time.
void MakeFile(const std::string &path, uint64_t size, int64_t modified)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(ftruncate(fd, off_t(size)), 0);
    close(fd);
    // Comes last, because creating and resizing the file stamp it with the real time.
    SetTime(path, modified);
}

// Lists the folder through the replay browser's own function, so files that are not replays do not
// appear.
std::vector<std::string> Replays()
{
    std::vector<std::string> names;
    std::vector<ReplayListEntry> entries(REPLAY_LIST_MAX);
    const int n = Replay_ListFolder(g_saves.c_str(), entries.data(), REPLAY_LIST_MAX);
    // Skips the folder at the front of the path, which leaves the bare file name.
    for (int i = 0; i < n; ++i) names.push_back(entries[i].path + g_saves.size());
    return names;
}

class ReplayControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(battle_.ok());
        // The slash matters: file names are appended to this string as they are.
        g_saves = saves_.path() + "/";
        g_mapFingerprintFails = 0;
        g_mapByte = 7;
        links_ = ReplayLinks();
        InGame_SetLinks(&links_);
        // With the clock standing still, all recordings fall in the same second and their names
        // can be predicted.
        Replay_SetClock([] { return kNow; });
        Battle_SetTickHooks(&kReplayHooks);
    }
    void TearDown() override
    {
        // Recording and playback end while the hooks and the fixed clock are still in place; a
        // recording left open by a test is closed here.
        Replay_StopRecording();
        Replay_StopPlayback();
        Battle_SetTickHooks(nullptr);
        Replay_SetClock(nullptr);
    }
    void Run(uint32_t ticks)
    {
        for (uint32_t i = 0; i < ticks; ++i) Battle_RunTick();
    }
    // The name expected for kNow. The suffix is empty for the first file of that second and "-2"
    // for the next.
    std::string Named(const char *suffix) const { return g_saves + "20251206-054640" + suffix + ".qvreplay"; }

    KitBattle battle_;
    TempDir saves_;
    InGameLinks links_{};
};

TEST_F(ReplayControl, FiftyNineTicksLeaveNoFileSixtyOne)
{
    // 60 ticks is the shortest battle whose recording is kept; one of 59 is deleted when it stops.
    for (uint32_t ticks : {59u, 60u}) {
        SCOPED_TRACE(ticks);
        // Back to tick 0, since a battle that has already begun is not recorded.
        Orders_Reset(0);
        testing::internal::CaptureStderr();
        Replay_BeginRecording();
        ASSERT_TRUE(Replay_IsRecording());
        Run(ticks);
        Replay_StopRecording();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Fs_Exists(Named("").c_str()), ticks == 60) << err;
        if (ticks == 60) {
            EXPECT_NE(err.find("Replay: recorded " + Named("")), std::string::npos) << err;
        }
    }
}

TEST_F(ReplayControl, NamesOfOneSecondNeverReplaceAFile)
{
    ASSERT_TRUE(saves_.Write("20251206-054640.qvreplay", "someone else's file"));
    Replay_BeginRecording();
    // The plain name is taken, so the recording moves on to the next free suffix and leaves the
    // existing file alone.
    EXPECT_STREQ(Replay_RecordingPath(), Named("-2").c_str());
    Replay_StopRecording();  // tick 0: deleted again
    EXPECT_EQ(saves_.Read("20251206-054640.qvreplay"), "someone else's file");

    // With the plain name and the suffixes 2 to 99 all taken no name is left, so the recording
    // must give up instead of overwriting one.
    for (int i = 2; i <= 99; ++i) ASSERT_TRUE(saves_.Write("20251206-054640-" + std::to_string(i) + ".qvreplay", "x"));
    testing::internal::CaptureStderr();
    Replay_BeginRecording();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(Replay_IsRecording());
    EXPECT_NE(err.find("Replay: not recording: "), std::string::npos) << err;
    EXPECT_EQ(saves_.Read("20251206-054640.qvreplay"), "someone else's file");
    EXPECT_EQ(saves_.Read("20251206-054640-99.qvreplay"), "x");
}

TEST_F(ReplayControl, NoRecordingWhereTheBattleIsNotFresh)
{
    struct Case {
        const char *what;
        // Each condition is set and undone on its own, so a refusal has a single possible cause.
        void (*set)();
        void (*undo)();
    } cases[] = {
        {"a save is restored", [] { World_SetRestoring(1); }, [] { World_SetRestoring(0); }},
        {"the battle has begun", [] { Battle_RunTick(); }, [] { Orders_Reset(0); }},
        {"a mission is loaded", [] { Text_Copy(World_Get()->mission.missionName, 96, "sv01"); },
         [] { World_Get()->mission.missionName[0] = 0; }},
    };
    // Turns off just this option; other settings keep their fallback values.
    links_.getSettingInt = [](const char *key, int fallback) { return std::strcmp(key, "RecordReplays") == 0 ? 0 : fallback; };
    InGame_SetLinks(&links_);
    Replay_BeginRecording();
    EXPECT_FALSE(Replay_IsRecording()) << "the option is off";
    links_ = ReplayLinks();
    InGame_SetLinks(&links_);
    for (size_t i = 0; i < std::size(cases); ++i) {
        cases[i].set();
        Replay_BeginRecording();
        EXPECT_FALSE(Replay_IsRecording()) << cases[i].what;
        cases[i].undo();
    }
    // With all the conditions undone a recording starts, which shows that the refusals above did
    // not come from something left behind.
    Replay_BeginRecording();
    EXPECT_TRUE(Replay_IsRecording());
}

TEST_F(ReplayControl, PruningKeepsThirtyWithinTheBudget)
{
    constexpr uint64_t MiB = 1 << 20;
    // Thirty of 1 MiB: the new recording is one of the thirty, so the oldest goes.
    for (int i = 0; i < 30; ++i) MakeFile(g_saves + "old" + std::to_string(100 + i) + ".qvreplay", MiB, kNow - 1000 + i);
    // Starting a recording prunes the folder: 30 old files and the new one make 31, so old100, the
    // one with the earliest time, is removed.
    Replay_BeginRecording();
    ASSERT_TRUE(Replay_IsRecording());
    std::vector<std::string> names = Replays();
    EXPECT_EQ(names.size(), 30u);
    EXPECT_FALSE(saves_.Exists("old100.qvreplay"));
    EXPECT_TRUE(saves_.Exists("old101.qvreplay"));
    // Still at tick 0, so the recording deletes itself. The loop below clears the other 29 files
    // for the size test.
    Replay_StopRecording();
    for (int i = 101; i < 130; ++i) Fs_Remove((g_saves + "old" + std::to_string(i) + ".qvreplay").c_str());

    // Three of 16 MiB survive the start: the new one holds only its header.
    for (int i = 0; i < 3; ++i) MakeFile(g_saves + "big" + std::to_string(i) + ".qvreplay", 16 * MiB, kNow - 100 + i);
    Orders_Reset(0);
    Replay_BeginRecording();
    ASSERT_TRUE(Replay_IsRecording());
    EXPECT_EQ(Replays().size(), 4u);
    // At the battle's end the recording counts in full: with it the oldest
    // no longer fits.
    Run(60);
    // Copied while the recording is on, because the path is needed after it has stopped.
    const std::string current = Replay_RecordingPath();
    Replay_StopRecording();
    ASSERT_TRUE(Fs_Exists(current.c_str()));
    // The three big files fill the 48 MiB budget by themselves, so any finished recording pushes
    // the oldest one out.
    EXPECT_FALSE(saves_.Exists("big0.qvreplay"));
    EXPECT_TRUE(saves_.Exists("big1.qvreplay"));
    EXPECT_TRUE(saves_.Exists("big2.qvreplay"));
    // Three of 16 MiB make exactly the budget, which still fits.
    ASSERT_EQ(truncate(current.c_str(), off_t(16 * MiB)), 0);
    // The return value is the number of files removed. Two big files and the enlarged recording
    // come to 3 * 16 = 48 MiB, so nothing goes.
    EXPECT_EQ(Replay_PruneFolder(g_saves.c_str(), REPLAY_KEEP_COUNT, REPLAY_KEEP_BYTES, nullptr), 0);
    EXPECT_EQ(Replays().size(), 3u);
    // Other files of the folder are never touched.
    ASSERT_TRUE(saves_.Write("notes.txt", "keep"));
    // Limits of zero remove all three replays that are left.
    EXPECT_EQ(Replay_PruneFolder(g_saves.c_str(), 0, 0, nullptr), 3);
    EXPECT_TRUE(saves_.Exists("notes.txt"));
}

// A stop order of seat 1's first unit, for tick 5.
Order StopOfSeatOneAtTick5()
{
    Order o{};
    o.seat = 1;
    o.tick = 5;
    o.kind = ORDER_STOP;
    o.unitCount = 1;
    // The handle is looked up in the current world, so this has to be called after the battle's
    // units exist.
    o.units[0] = Units_GetHandle(KitBattle::FirstUnitOf(1));
    return o;
}

// A recording of 120 ticks with an order of seat 1 at tick 5.
std::string Record(ReplayControl *)
{
    // Recording starts only at tick 0, so the order counter goes back first. This also lets a test
    // record twice.
    Orders_Reset(0);
    Replay_BeginRecording();
    const std::string path = Replay_RecordingPath();
    const Order o = StopOfSeatOneAtTick5();
    // Queued at tick 0 for tick 5, so it runs, and is recorded, within the loop below.
    EXPECT_EQ(Orders_QueueRemote(&o), 0);
    // 120 ticks are two seconds at 60 ticks a second, which the status line and the listing show
    // as 00:00:02. It is also more than the 60 ticks a recording needs to be kept.
    for (int i = 0; i < 120; ++i) Battle_RunTick();
    Replay_StopRecording();
    return path;
}

// Opens the recording and starts its playback in a new world, built as the
// demo battle builds it.
void StartPlayback(const std::string &path)
{
    char err[256] = "";
    ASSERT_EQ(Replay_Open(path.c_str(), err, sizeof err), 0) << err;
    // Playback brings its own world, so World_Get is called again below for the terrain and the
    // units.
    ASSERT_EQ(Replay_StartPlayback(nullptr), 0);
    ASSERT_TRUE(DemoBattle_LoadTerrain(World_Get()));
    const int starts[2][2] = {{8, 8}, {54, 54}};
    // Both seats must stand where they stood during the recording, or the hashes would differ from
    // the recorded ones.
    for (int seat = 1; seat <= 2; ++seat) ASSERT_TRUE(DemoBattle_SpawnSeat(World_Get(), seat, starts[seat - 1][0], starts[seat - 1][1]));
    World_MarkReady();
}

TEST_F(ReplayControl, SpeedAndPause)
{
    const std::string path = Record(this);
    char err[256] = "";
    ASSERT_EQ(Replay_Open(path.c_str(), err, sizeof err), 0) << err;
    // Terrain and units are not needed here, because this test never runs a tick.
    ASSERT_EQ(Replay_StartPlayback(nullptr), 0);
    // While a replay plays, orders from the player are blocked; stopping it lifts the block.
    EXPECT_TRUE(Orders_IsBlocked());
    uint8_t keys[512] = {}, previous[512] = {};
    std::vector<int> speeds;
    for (int i = 0; i < 4; ++i) {
        // A step of 1 doubles the speed up to 8, so four presses from normal speed give 2, 4, 8
        // and 8. A step of 2, used below, halves it to 4.
        Replay_HandleKeys(keys, previous, 1);
        speeds.push_back(Replay_GetSpeed());
    }
    EXPECT_EQ(speeds, (std::vector<int>{2, 4, 8, 8}));
    Replay_HandleKeys(keys, previous, 2);
    EXPECT_EQ(Replay_GetClockSpeed(), 4.0);
    keys[SDL_SCANCODE_SPACE] = 1;
    Replay_HandleKeys(keys, previous, 0);
    // A pause sets the clock speed to 0 but remembers the chosen speed, which returns as 4 when
    // play resumes.
    EXPECT_EQ(Replay_GetClockSpeed(), 0.0);
    char line[128];
    ASSERT_TRUE(Replay_StatusText(line, sizeof line));
    EXPECT_STREQ(line, "Replay paused at 00:00:00 of 00:00:02. Space plays.");
    Replay_HandleKeys(keys, keys, 0);  // still held: nothing
    EXPECT_EQ(Replay_GetClockSpeed(), 0.0);
    keys[SDL_SCANCODE_SPACE] = 0;
    keys[SDL_SCANCODE_PAUSE] = 1;
    // Pause toggles just as Space does. Space is released first, so that Pause is the one key
    // newly down.
    Replay_HandleKeys(keys, previous, 0);
    EXPECT_EQ(Replay_GetClockSpeed(), 4.0);
    ASSERT_TRUE(Replay_StatusText(line, sizeof line));
    EXPECT_STREQ(line, "Replay 4x, 00:00:00 of 00:00:02. Space pauses, - and = set the speed.");
    Replay_StopPlayback();
    EXPECT_FALSE(Orders_IsBlocked());
    // Stopping also drops the replay's speed, so the next battle runs at normal pace.
    EXPECT_EQ(Replay_GetClockSpeed(), 1.0);
}

// The battle's key handling hands the replay its keys while one plays, and
// only with the pointer in the window.
TEST_F(ReplayControl, BattleKeysReachTheReplayWhileItPlays)
{
    const std::string path = Record(this);
    char err[256] = "";
    ASSERT_EQ(Replay_Open(path.c_str(), err, sizeof err), 0) << err;
    ASSERT_EQ(Replay_StartPlayback(nullptr), 0);
    // Keys act when they go down, so Space must count as up before the first call.
    std::memset(g_InGame.previousKeys, 0, sizeof g_InGame.previousKeys);
    uint8_t keys[512] = {};
    keys[SDL_SCANCODE_SPACE] = 1;
    // The first argument is 0 for a pointer outside the window, and the press is ignored.
    InGame_HandleKeys(0, World_Get(), keys);
    EXPECT_EQ(Replay_GetClockSpeed(), 1.0);
    // The ignored call must not have marked Space as held, or this one would see no new press.
    InGame_HandleKeys(1, World_Get(), keys);
    EXPECT_EQ(Replay_GetClockSpeed(), 0.0);
    Replay_StopPlayback();
}

TEST_F(ReplayControl, PlaysBackWithTheSameHashesAndStopsAtItsEnd)
{
    const std::string path = Record(this);
    StartPlayback(path);
    // An ASSERT that fails inside StartPlayback ends only that function, so the test has to stop
    // itself.
    if (HasFatalFailure()) return;
    testing::internal::CaptureStderr();
    while (Replay_MayStep()) Battle_RunTick();
    const std::string out = testing::internal::GetCapturedStderr();
    // The gate closes at the recording's last tick, which is what ends the loop above.
    EXPECT_EQ(Orders_GetTick(), 120u);
    EXPECT_EQ(out.find("drifted"), std::string::npos) << out;
    EXPECT_EQ(out.find("refused"), std::string::npos) << out;
    // A drift tick of 0 means that no hash differed.
    EXPECT_EQ(Replay_DriftTick(), 0u);
    char line[128];
    ASSERT_TRUE(Replay_StatusText(line, sizeof line));
    EXPECT_STREQ(line, "Replay ended at 00:00:02.");
    EXPECT_FALSE(Replay_WarningText(line, sizeof line));
}

// A replay recorded in a match plays to the battle's end: only a match played
// now clears the rejoin setting and saves the settings; its replay leaves
// both alone.
std::vector<std::string> g_settingsWritten;

TEST_F(ReplayControl, TheEndOfAMatchsReplayLeavesTheSettingsAlone)
{
    // The match is active only while recording, so the file is marked as a match's but no live
    // match runs during playback.
    g_FakeMatch.active = 1;
    const std::string path = Record(this);
    g_FakeMatch.active = 0;
    // Cleared after the recording, so that only what playback writes is checked.
    g_settingsWritten.clear();
    links_.setSetting = [](const char *key, const char *) { g_settingsWritten.push_back(key); };
    links_.saveSettings = [] {
        g_settingsWritten.push_back("saved");
        return 0;
    };
    InGame_SetLinks(&links_);
    StartPlayback(path);
    if (HasFatalFailure()) return;
    // The answer comes from the replay here, because the fake match is already off. Without it the
    // test would not reach the case it is about.
    ASSERT_TRUE(InGame_IsMatchBattle()) << "the replay of a match";
    BattleTickHooks hooks = kReplayHooks;
    // The shared hooks have no end rules, so a copy gets them; otherwise the battle would never be
    // decided.
    hooks.endRules = InGame_RunEndRules;
    Battle_SetTickHooks(&hooks);
    Run(10);
    // With seat 2 wiped out, the next tick's end rules find team 1 the winner.
    KitBattle::WipeOut(2);
    testing::internal::CaptureStderr();
    Run(1);
    const std::string err = testing::internal::GetCapturedStderr();
    // Shows that the end rules did run; an empty list of settings would prove nothing without
    // this.
    ASSERT_NE(err.find("Skirmish ended: winner_team=1"), std::string::npos) << err;
    EXPECT_EQ(g_settingsWritten, std::vector<std::string>{});
}

// A replay the engine never wrote: 600 orders at one tick, more than the
// order queue holds. The playback refuses what does not fit with four
// lines and one more, not a line each, and plays on to its end.
TEST_F(ReplayControl, RefusedOrdersOfAFloodedReplayPrintFewLines)
{
    Orders_Reset(0);
    Replay_BeginRecording();
    const std::string path = Replay_RecordingPath();
    const Order o = StopOfSeatOneAtTick5();
    // Written straight into the recording, past the order queue, which would not have held them
    // all.
    for (int i = 0; i < 600; ++i) Replay_RecordOrder(&o, nullptr);
    for (int i = 0; i < 120; ++i) Battle_RunTick();
    Replay_StopRecording();
    StartPlayback(path);
    if (HasFatalFailure()) return;
    testing::internal::CaptureStderr();
    while (Replay_MayStep()) Battle_RunTick();
    // The orders the queue took were never run while recording, so the
    // battle drifts from its recording there: the player plays on.
    EXPECT_EQ(Orders_GetTick(), 60u);
    uint8_t keys[512] = {}, previous[512] = {};
    keys[SDL_SCANCODE_SPACE] = 1;
    // The drift paused the replay, which ended the first loop at tick 60. This press resumes it,
    // and the second loop goes on to tick 120.
    Replay_HandleKeys(keys, previous, 0);
    while (Replay_MayStep()) Battle_RunTick();
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Orders_GetTick(), 120u);
    std::string want;
    for (int i = 0; i < 4; ++i) want += "Replay: the queue refused a stop at tick 5\n";
    want += "Replay: further refused orders of this replay are not printed\n";
    EXPECT_NE(out.find(want), std::string::npos) << out;
    // Searches behind the expected block, so a fifth refusal line printed later would be found.
    EXPECT_EQ(out.find("Replay: the queue refused", out.find(want) + want.size()), std::string::npos) << out;
}

TEST_F(ReplayControl, DamagedRecordClosesTheGate)
{
    const std::string path = Record(this);
    char err[256] = "";
    ASSERT_EQ(Replay_Open(path.c_str(), err, sizeof err), 0) << err;
    ASSERT_EQ(Replay_StartPlayback(nullptr), 0);
    // Damaged after the open verified it: the first record's type.
    const int fd = open(path.c_str(), O_WRONLY);
    const uint8_t bad = 9;
    // Overwrites the first byte after the header, where the first record begins, with a type that
    // playback does not accept.
    ASSERT_EQ(pwrite(fd, &bad, 1, REPLAY_HEADER_SIZE), 1);
    close(fd);
    // The gate is still open, since the damage is noticed when the record is read and not before.
    EXPECT_TRUE(Replay_MayStep());
    testing::internal::CaptureStderr();
    // Called directly instead of through a battle tick, so the battle stays at tick 0 and the
    // messages name that tick.
    Replay_FeedOrders();
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("Replay: a damaged record at tick 0\n"), std::string::npos) << out;
    EXPECT_FALSE(Replay_MayStep());
    char line[128];
    ASSERT_TRUE(Replay_WarningText(line, sizeof line));
    EXPECT_STREQ(line, "The replay is damaged past this point.");
    ASSERT_TRUE(Replay_StatusText(line, sizeof line));
    EXPECT_STREQ(line, "Replay ended at 00:00:00.");
}

TEST_F(ReplayControl, MapCheckFollowsTheFingerprintFlag)
{
    // Recorded where the map fingerprint could not be computed: any map of
    // that name plays.
    g_mapFingerprintFails = 1;
    // The failing fingerprint is stored as a flag in the header, and that flag later switches the
    // map check off.
    const std::string unchecked = Record(this);
    g_mapFingerprintFails = 0;
    const std::string checked = Record(this);
    // Both were recorded in the same pinned second, so the second one must have received a suffix.
    ASSERT_NE(unchecked, checked);
    ReplayHeader h{};
    char err[256] = "";
    ASSERT_EQ(ReplayFile_ReadHeader(unchecked.c_str(), &h, err, sizeof err), 0) << err;
    EXPECT_TRUE(h.flags & REPLAY_FLAG_NO_MAP_FINGERPRINT);

    g_mapByte = 8;  // another map of the same name
    EXPECT_EQ(Replay_Open(unchecked.c_str(), err, sizeof err), 0) << err;
    EXPECT_EQ(Replay_StartPlayback(nullptr), 0);
    Replay_StopPlayback();
    // This file holds a fingerprint of 7s while the map now gives 8s, so the open fails before any
    // playback starts.
    EXPECT_EQ(Replay_Open(checked.c_str(), err, sizeof err), -1);
    EXPECT_STREQ(err, "Your copy of Greenvale is not the map this replay was recorded on.");
    // When the fingerprint cannot be computed at all, the message says that the map is missing
    // instead of different.
    g_mapFingerprintFails = 1;
    EXPECT_EQ(Replay_Open(checked.c_str(), err, sizeof err), -1);
    EXPECT_STREQ(err, "This replay was played on Greenvale, which is not installed.");
    EXPECT_FALSE(Replay_IsPlaying());
}

TEST_F(ReplayControl, ListingOverOwnAndDamagedFiles)
{
    const std::string good = Record(this);
    MakeFile(g_saves + "cut.qvreplay", 100, kNow + 50);  // newest, not a whole header
    const std::string bytes = ReadWholeFile(good);
    // The same header resealed without the finished flag.
    ReplayHeader header{};
    char err[256] = "";
    ASSERT_EQ(ReplayFile_DecodeHeader(reinterpret_cast<const uint8_t *>(bytes.data()), &header, err, sizeof err), 0)
        << err;
    header.flags &= uint8_t(~REPLAY_FLAG_FINISHED);
    std::string unfinished = bytes;
    // Encoding the header again seals it for the changed flag. It goes into a copy, so the good
    // recording stays as it was.
    ReplayFile_EncodeHeader(&header, reinterpret_cast<uint8_t *>(unfinished.data()));
    ASSERT_TRUE(saves_.Write("unfinished.qvreplay", unfinished));
    SetTime(good, kNow);
    SetTime(saves_.Path("unfinished.qvreplay"), kNow);
    std::vector<ReplayListEntry> list(REPLAY_LIST_MAX);
    links_.dataFingerprint = [](ReplayFingerprint *out, uint64_t *models) {
        *out = kData;
        // Flipping one bit is enough to make the weapons differ from the recorded data.
        out->weapons ^= 1;
        *models = 0;
        return 0;
    };
    // The changed data link is not in effect yet. It counts once InGame_SetLinks is called below,
    // so this listing still compares with the original data.
    const int n = Replay_ListFolder(g_saves.c_str(), list.data(), REPLAY_LIST_MAX);
    ASSERT_EQ(n, 3);
    const ReplayListEntry &cut = list[0];
    EXPECT_STREQ(cut.path, (g_saves + "cut.qvreplay").c_str());
    EXPECT_FALSE(cut.playable);
    // A file that cannot be played is still listed, newest first, and has to say why.
    EXPECT_NE(cut.reason[0], 0);
    EXPECT_STREQ(cut.duration, "--:--:--");
    for (int i = 1; i < 3; ++i) {
        const ReplayListEntry &e = list[i];
        // The unfinished recording is playable too; what it lacks is a known duration.
        EXPECT_TRUE(e.playable) << e.path << ": " << e.reason;
        EXPECT_STREQ(e.mapName, "Greenvale");
        EXPECT_STREQ(e.players, "Lord1, Lord2");
        EXPECT_EQ(e.recordTime, kNow);
        // The two files differ only in their headers, so they have the same size.
        EXPECT_EQ(e.size, bytes.size());
        EXPECT_NE(e.sideName[0], 0);
        EXPECT_EQ(std::strlen(e.date), 16u) << e.date;
    }
    // Ties in time go by path: the recording's digits sort first.
    EXPECT_STREQ(list[1].duration, "00:00:02");
    EXPECT_STREQ(list[2].duration, "--:--:--");
    // Other game data: listed, not playable, with the reason.
    InGame_SetLinks(&links_);
    ASSERT_EQ(Replay_ListFolder(g_saves.c_str(), list.data(), REPLAY_LIST_MAX), 3);
    EXPECT_FALSE(list[1].playable);
    // The reason has to name the part of the game data that differs.
    EXPECT_NE(std::string(list[1].reason).find("weapons"), std::string::npos) << list[1].reason;
}

}  // namespace
