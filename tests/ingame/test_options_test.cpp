// The command-line test hooks: parsing and checking the options, the fog
// dump's size and bytes, and the scout that finds no monarch of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ingame/test_options.h"
#include "support/tempdir.h"
#include "world/lineup.h"
#include "world/world.h"

namespace {

// Runs the command-line test options through tables of arguments and settings, comparing return
// codes and exact error texts, then tries the fog dump and the scout on a world. Parsing handles
// one option at a time and the check judges the combination, so each table row starts from freshly
// initialised options. The hook tests work on the one global world, which their fixture creates
// and destroys around each test.
struct ParseCase {
    std::vector<const char *> args;
    int result;      // of the first argument
    const char *err;
};

// The result is 1 for an option taken, 0 for one not known here, which is no error, and -1 with a
// message. 4294967295 is the largest unsigned 32-bit value, so one more is refused, not wrapped.
// An option name is not accepted as a value, so --map followed by --seed fails.
TEST(TestOptions, ParseTable)
{
    const ParseCase cases[] = {
        {{"--seed", "4294967295"}, 1, ""},
        {{"--seed", "4294967296"}, -1, "--seed takes a whole number from 0 to 4294967295, not \"4294967296\""},
        {{"--seed", "-1"}, -1, "--seed takes a whole number from 0 to 4294967295, not \"-1\""},
        {{"--seed", "12ab"}, -1, "--seed takes a whole number from 0 to 4294967295, not \"12ab\""},
        {{"--los", "ON"}, 1, ""},
        {{"--los", "yes"}, -1, "--los takes on or off, not \"yes\""},
        {{"--map", "--seed", "5"}, -1, "--map needs a value"},
        {{"--fog-dump", ""}, -1, "--fog-dump needs a value"},
        {{"--fog-dump"}, -1, "--fog-dump needs a value"},
        {{"--scout"}, 1, ""},
        {{"--width", "5"}, 0, ""},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.args[0]);
        TestOptions o;
        TestOptions_Init(&o);
        std::vector<char *> argv;
        for (const char *a : c.args) argv.push_back(const_cast<char *>(a));
        int index = 0;
        // Left uninitialised, so Parse has to write a terminated text on success too, or the
        // comparison below would read garbage.
        char err[160];
        EXPECT_EQ(TestOptions_Parse(&o, int(argv.size()), argv.data(), &index, err, sizeof err), c.result);
        EXPECT_STREQ(err, c.err);
    }
}

TEST(TestOptions, CheckTable)
{
    // Setting los to 0 counts as giving the option, so Init must mark it as not given with another
    // value; otherwise the last row, which sets nothing, would fail as well.
    struct Case {
        void (*set)(TestOptions &);
        int skirmish, screenshot;
        const char *err;
    } cases[] = {
        {[](TestOptions &o) { o.fogDump = "f.bin"; }, 1, 0, "--scout and --fog-dump need --screenshot"},
        {[](TestOptions &o) { o.scout = 1; }, 0, 1, "--map, --seed, --los, --scout, --computers and --hash-log need --skirmish"},
        {[](TestOptions &o) { o.los = 0; }, 0, 0, "--map, --seed, --los, --scout, --computers and --hash-log need --skirmish"},
        {[](TestOptions &o) { o.computers = 1; }, 0, 0, "--map, --seed, --los, --scout, --computers and --hash-log need --skirmish"},
        {[](TestOptions &o) { o.hashLog = "h.txt"; }, 0, 0, "--map, --seed, --los, --scout, --computers and --hash-log need --skirmish"},
        {[](TestOptions &o) { o.fast = 1; }, 0, 0, ""},
        {[](TestOptions &o) { o.scout = 1; }, 1, 1, ""},
        {[](TestOptions &) {}, 0, 0, ""},
    };
    for (const Case &c : cases) {
        TestOptions o;
        TestOptions_Init(&o);
        c.set(o);
        char err[160];
        EXPECT_EQ(TestOptions_Check(&o, c.skirmish, c.screenshot, err, sizeof err), c.err[0] ? -1 : 0);
        EXPECT_STREQ(err, c.err);
    }
}

class Hooks : public testing::Test {
protected:
    void SetUp() override
    {
        BattleLineup lineup;
        Lineup_SetDefaults(&lineup);
        ASSERT_EQ(World_Create(nullptr, &lineup, "hooks", nullptr), 0);
        // The scout's state is kept outside the world, so it is reset both before and after a
        // test.
        TestOptions_ResetScout();
    }
    void TearDown() override
    {
        TestOptions_ResetScout();
        World_Destroy(nullptr);
    }
};

TEST_F(Hooks, FogDumpHasOneByteACell)
{
    GameWorld *w = World_Get();
    w->mapWidth = 1000;
    w->mapHeight = 800;
    TempDir dir;
    const std::string path = dir.path() + "/fog.bin";
    ASSERT_EQ(TestOptions_WriteFogDump(w, path.c_str()), 0);
    const std::string bytes = ReadWholeFile(path);
    // A cell is 16 map units wide and a partial cell is dropped: 1000 / 16 gives 62 and 800 / 16
    // gives 50, so 3100 bytes.
    ASSERT_EQ(bytes.size(), 62u * 50u);
    // Without fog maps every cell is in sight.
    EXPECT_EQ(bytes.find_first_not_of('\2'), std::string::npos);
    EXPECT_EQ(TestOptions_WriteFogDump(w, (dir.path() + "/no/such/folder/f.bin").c_str()), -1);
}

TEST_F(Hooks, ScoutWithoutAMonarchDoesNothing)
{
    GameWorld *w = World_Get();
    w->mapWidth = w->mapHeight = 1024;
    // Any value would do as a marker: the check at the end shows that the scout left the camera
    // where it was.
    w->cameraX = w->cameraZ = 7;
    EXPECT_EQ(TestOptions_DriveScout(w, 0, 150), 0);
    EXPECT_EQ(TestOptions_DriveScout(w, 200, 150), 0);
    EXPECT_EQ(w->cameraX, 7);
}

}  // namespace
