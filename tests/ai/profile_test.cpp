// Profiles over the demo's unit definitions: which file loads and when, the
// line rules as a table, the C-locale numbers, refused names and the weights
// derived for fighters no line names.
#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <string>

#include "ai/ai.h"
#include "datakit/ai_profile.h"
#include "datakit/units_demo.h"
#include "datakit/uvd.h"
#include "support/mount_game.h"
#include "units/unit_defs.h"

namespace {

KitFile Text(const std::string &path, const std::string &text) { return {path, {text.begin(), text.end()}}; }

// The default profile here gives SELSWORD its weight of 60 and SELBUILDER its limit of 4, the
// values the fallback tests read back. A test's extra files are appended after this base set.
KitFileList GameFiles(const KitFileList &extra)
{
    KitFileList files;
    KitDemo_AddUnits(files, "");
    // A third fighter that no profile names.
    files.push_back(Text("units/selpike.uvd", KitUvd_Text(KitUvd_Preset(KitUvdKind::Melee, "SELPIKE", "SELVANE"))));
    files.push_back(Text("data/ai/default.txt", KitAIProfile_Demo()));
    files.insert(files.end(), extra.begin(), extra.end());
    return files;
}

class AIProfileTest : public ::testing::Test {
protected:
    // Called from the test body and not from SetUp, because the tests differ in their files. The
    // order counts: definitions are read from the mounted files, and the reset then drops any
    // profile an earlier test left loaded.
    void Mount(const KitFileList &extra = {})
    {
        game_ = std::make_unique<MountedGame>(GameFiles(extra));
        ASSERT_TRUE(game_->ok());
        ASSERT_GT(Units_LoadDefs(0), 0);
        AI_Reset(0);
    }
    // Runs too after the test that mounts an empty file list and loads no definitions, so
    // Units_FreeDefs must cope with having nothing to free.
    void TearDown() override
    {
        Units_FreeDefs();
        game_.reset();
        AI_Reset(0);
    }
    static int Def(const char *name) { return Units_FindDefByName(name); }
    std::unique_ptr<MountedGame> game_;
};

}  // namespace

TEST_F(AIProfileTest, FilesFallBackAndTheNameStays)
{
    // Three different weights, so the value read back tells which file was loaded: 12 and 13 from
    // ai/, 14 from data/ai/.
    Mount({Text("ai/camp.txt", KitAIProfile_Text({KitAIProfile_Weight("SELSWORD", "12")})),
           Text("ai/both.txt", KitAIProfile_Text({KitAIProfile_Weight("SELSWORD", "13")})),
           Text("data/ai/both.txt", KitAIProfile_Text({KitAIProfile_Weight("SELSWORD", "14")}))});
    AI_LoadProfileNamed("camp");
    EXPECT_EQ(AI_GetDefWeight(Def("SELSWORD")), 12.0f) << "ai/ when data/ai/ lacks it";
    AI_LoadProfileNamed("both");
    EXPECT_EQ(AI_GetDefWeight(Def("SELSWORD")), 14.0f) << "data/ai/ first";

    // Neither directory has this file. The default's lines are applied, but the name asked for is
    // stored, and a later load compares against that name.
    AI_LoadProfileNamed("nosuch");
    EXPECT_STREQ(g_AIProfile.name, "nosuch");
    EXPECT_EQ(AI_GetDefWeight(Def("SELSWORD")), 60.0f) << "the default profile's file";
    EXPECT_EQ(g_AIProfile.limit[Def("SELBUILDER")], 4);
    // A marker: if the next call read the file again, this 1 would turn back into 60.
    g_AIProfile.weight[Def("SELSWORD")] = 1.0f;
    AI_LoadProfileNamed("NoSuch");
    EXPECT_EQ(g_AIProfile.weight[Def("SELSWORD")], 1.0f) << "names differing in case do not reload";

    // A different argument to AI_Reset stands for a new world, which makes the already stored name
    // load again.
    AI_Reset(7);
    AI_LoadProfileNamed("nosuch");
    EXPECT_EQ(g_AIProfile.weight[Def("SELSWORD")], 60.0f) << "a new world reads the profile again";

    AI_LoadProfile();
    EXPECT_STREQ(g_AIProfile.name, "default") << "no world, no mission: the default";
}

TEST_F(AIProfileTest, WithoutAnyFileTheDefaultsStand)
{
    // Not even default.txt is mounted, and no unit definitions are loaded. The profile must still
    // count as loaded, with weight 50 and no limit (-1).
    game_ = std::make_unique<MountedGame>(KitFileList{});
    ASSERT_TRUE(game_->ok());
    AI_Reset(0);
    AI_LoadProfileNamed("default");
    EXPECT_EQ(g_AIProfile.loaded, 1);
    for (int d : {0, 100, 511}) {
        EXPECT_EQ(g_AIProfile.weight[d], 50.0f);
        EXPECT_EQ(g_AIProfile.limit[d], -1);
        EXPECT_EQ(AI_GetDefWeight(d), 50.0f);
    }
    // 512 and -1 get the plain default too, so a caller may pass an index without checking it
    // first.
    EXPECT_EQ(AI_GetDefWeight(512), 50.0f);
    EXPECT_EQ(AI_GetDefWeight(-1), 50.0f);
}

TEST_F(AIProfileTest, LineRules)
{
    Mount();
    struct Case {
        const char *line;
        float weight;  // of SELSWORD, 50 untouched
        int limit;     // of SELSWORD, -1 untouched
        // Set by a weight line that was applied; a limit line leaves it clear.
        bool listed;
    };
    // Weights are clamped to 0..100 (250 gives 100, -4 gives 0) and keep their fraction. Limits
    // are cut toward zero (3.9 gives 3, -3.9 gives -3) and stop at INT_MAX or INT_MIN. Keyword and
    // unit name ignore case, blanks or tabs separate them, and hex is read. A missing value, nan,
    // a leading comma, a leading slash or an unknown word leaves the entry as it was.
    const Case cases[] = {
        {" \t WEIGHT SelSword 250", 100.0f, -1, true},
        {"weight SELSWORD -4", 0.0f, -1, true},
        {"weight SELSWORD 30.75", 30.75f, -1, true},
        {"weight\tSELSWORD\t0x10", 16.0f, -1, true},
        {"limit SELSWORD 3.9", 50.0f, 3, false},
        {"limit SELSWORD -3.9", 50.0f, -3, false},
        {"limit SELSWORD 1e30", 50.0f, INT_MAX, false},
        {"limit SELSWORD -inf", 50.0f, INT_MIN, false},
        {"  // weight SELSWORD 10", 50.0f, -1, false},
        {"/weight SELSWORD 10", 50.0f, -1, false},
        {"weight SELSWORD", 50.0f, -1, false},
        {"weight SELSWORD nan", 50.0f, -1, false},
        {"weight SELSWORD ,5", 50.0f, -1, false},
        {"colour SELSWORD 10", 50.0f, -1, false},
        {"weight NOSUCH 10", 50.0f, -1, false},
        {"weightweightweightweight SELSWORD 10", 50.0f, -1, false},
    };
    int sword = Def("SELSWORD");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        AI_Reset(0);
        AI_LoadProfileNamed("none");  // defaults, no line of ours
        // The name "none" falls back to the default profile, which sets SELSWORD to 60. Putting
        // the entries back by hand lets an ignored line show as 50, -1 and unlisted.
        for (int i = 0; i < AI_PROFILE_DEFS; i++) {
            g_AIProfile.weight[i] = 50.0f;
            g_AIProfile.limit[i] = -1;
            g_AIProfile.listed[i] = 0;
        }
        std::string text = c.line;
        int weights = 0, limits = 0;
        AI_ApplyProfileText(text.data(), text.size(), &weights, &limits);
        EXPECT_EQ(g_AIProfile.weight[sword], c.weight);
        EXPECT_EQ(g_AIProfile.limit[sword], c.limit);
        EXPECT_EQ(g_AIProfile.listed[sword], c.listed ? 1 : 0);
        // With one line per case, the count of applied weight lines is 1 exactly when the unit
        // became listed.
        EXPECT_EQ(weights, c.listed ? 1 : 0);
    }
}

TEST_F(AIProfileTest, LineEndsBadLinesAndTheLocale)
{
    Mount();
    // These locales write a decimal comma, so a number reader that obeyed the locale would stop at
    // the point and turn "12.5" into 12. The loop keeps the first one installed; if none is,
    // setlocale changes nothing and the checks run in the current locale.
    const char *comma[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8"};
    for (const char *l : comma)
        if (setlocale(LC_NUMERIC, l)) break;
    for (KitLineEnd end : {KitLineEnd::LF, KitLineEnd::CR, KitLineEnd::CRLF}) {
        // The good lines follow the bad ones, so a bad line that ended the parsing or swallowed
        // its line end would cost one of them.
        std::vector<std::string> lines = KitAIProfile_BadLines();
        lines.push_back(KitAIProfile_Weight("SELARCHER", "12.5"));
        lines.push_back(KitAIProfile_Limit("SELARCHER", "2"));
        lines.push_back(KitAIProfile_Limit("SELARCHER", "-1"));  // a later line wins
        std::string text = KitAIProfile_Text(lines, end);
        AI_Reset(0);
        AI_LoadProfileNamed("none");
        int weights = 0, limits = 0;
        AI_ApplyProfileText(text.data(), text.size(), &weights, &limits);
        EXPECT_EQ(g_AIProfile.weight[Def("SELARCHER")], 12.5f);
        EXPECT_EQ(g_AIProfile.limit[Def("SELARCHER")], -1);
        EXPECT_EQ(g_AIProfile.weight[Def("SELSWORD")], 60.0f) << "no bad line touches the default's weight";
        EXPECT_EQ(weights, 1);
        // Lines are counted, not units: both SELARCHER limits count although the second replaces
        // the first.
        EXPECT_EQ(limits, 4) << "the huge limits apply clamped, then the two good ones";
    }
    // The locale belongs to the whole process and would otherwise reach later tests.
    setlocale(LC_NUMERIC, "C");
}

TEST_F(AIProfileTest, UnsafeMissionNamesLoadTheDefault)
{
    // The file exists and holds a weight of 1, so a name that found its way to it would show 1 in
    // place of 60.
    Mount({Text("ai/evil.txt", KitAIProfile_Text({KitAIProfile_Weight("SELSWORD", "1")}))});
    // Covers a parent path, both slashes, a drive colon, a control character and two dots in a
    // row; the single dot of "Evil.v2" below is allowed.
    for (const char *name : {"../evil", "ai/evil", "a\\evil", "c:evil", "evil\x01", "x..y"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(AI_ProfileNameSafe(name), 0);
        AI_Reset(0);
        AI_LoadProfileNamed(name);
        EXPECT_STREQ(g_AIProfile.name, name) << "kept, so the next tick does not try again";
        EXPECT_EQ(AI_GetDefWeight(Def("SELSWORD")), 60.0f);
    }
    for (const char *name : {"default", "camp-1", "Evil.v2"}) EXPECT_EQ(AI_ProfileNameSafe(name), 1) << name;
    EXPECT_EQ(AI_ProfileNameSafe(nullptr), 0);
}

namespace {
int g_factory = -1;
std::vector<int32_t> g_menu;
// Answers for one definition and gives the others an empty list, so g_menu is the sole group of
// siblings. The globals carry the data because the signature has no room for it.
int FakeMenu(int def, int32_t *out, int max)
{
    if (def != g_factory) return 0;
    int n = 0;
    for (int32_t d : g_menu)
        if (n < max) out[n++] = d;
    return n;
}
}  // namespace

TEST_F(AIProfileTest, UnlistedFightersInheritTheMeanOfTheirSiblings)
{
    Mount();
    AI_LoadProfileNamed("none");
    int sword = Def("SELSWORD"), archer = Def("SELARCHER"), pike = Def("SELPIKE"), builder = Def("SELBUILDER");
    ASSERT_GE(pike, 0);
    // The default profile's own lines have listed units already. Clearing the flags leaves the two
    // lines below as the only ones that enter the mean.
    for (int i = 0; i < AI_PROFILE_DEFS; i++) g_AIProfile.listed[i] = 0;
    std::string text = KitAIProfile_Text({KitAIProfile_Weight("SELSWORD", "30.9"), KitAIProfile_Weight("SELARCHER", "45")});
    int weights = 0, limits = 0;
    AI_ApplyProfileText(text.data(), text.size(), &weights, &limits);
    g_factory = Def("SELBARRACKS");
    // -3 and 700 lie outside the definition table and must be skipped, neither read nor counted in
    // the mean.
    g_menu = {sword, archer, pike, builder, -3, 700};
    AI_DeriveWeightsWith(FakeMenu);
    // 30.9 counts as 30, the sum is 75, and its half of 37.5 is stored as 37. The sword itself
    // keeps 30.9.
    EXPECT_EQ(AI_GetDefWeight(pike), 37.0f) << "(30 + 45) / 2, each truncated";
    EXPECT_EQ(g_AIProfile.derived[pike], 1);
    EXPECT_EQ(AI_GetDefWeight(sword), 30.9f);
    EXPECT_EQ(g_AIProfile.derived[builder], 0) << "a builder is no fighter";
    EXPECT_EQ(AI_GetDefWeight(builder), g_AIProfile.weight[builder]);

    g_menu = {pike, builder};  // no listed fighter: nothing derived
    AI_DeriveWeightsWith(FakeMenu);
    // Back to 50 and not the 37 of the first run: a new derivation drops the earlier result.
    EXPECT_EQ(AI_GetDefWeight(pike), 50.0f);
}
